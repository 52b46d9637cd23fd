// Writes tests/viewer/syntax_reference.json: the tokens of every line of the
// corpus under corpus/, scanned by Node.js with each grammar rule compiled as
// an ECMAScript RegExp with the "u" and "y" flags, so that the viewer's
// scanner (PCRE2 16-bit) is compared with the language its patterns are
// written in. The grammars come from tests/viewer/syntax_grammars.json,
// which the viewer's tests write from the program's own tables:
//   VELMAR_WRITE_SYNTAX_GRAMMARS=1 build/tests/viewer/test_viewer --gtest_filter='SyntaxReference.*'
//   node tools/syntax_reference/generate.mjs
import { readFileSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const description = JSON.parse(readFileSync(join(root, 'tests/viewer/syntax_grammars.json'), 'utf8'));

function compile(grammar) {
  return grammar.modes.map((mode) => ({
    ...mode,
    rules: mode.rules.map((rule) => ({ ...rule, re: new RegExp(rule.pattern, 'uy') })),
  }));
}

const isHigh = (c) => c >= 0xd800 && c <= 0xdbff;
const isLow = (c) => c >= 0xdc00 && c <= 0xdfff;

// One line from `state`; returns [tokens, state after].
function scan(modes, state, line) {
  let mode = state % 65536;
  let depth = Math.floor(state / 65536);
  if (mode >= modes.length) { mode = 0; depth = 0; }
  const tokens = [];
  const emit = (a, b, kind) => {
    if (a >= b) return;
    const last = tokens[tokens.length - 1];
    if (last && last[2] === a && last[0] === kind) { last[2] = b; return; }
    tokens.push([kind, a, b]);
  };
  let run = null;
  let p = 0;
  while (p < line.length) {
    const current = modes[mode];
    let chosen = null;
    let end = p;
    for (const rule of current.rules) {
      rule.re.lastIndex = p;
      const m = rule.re.exec(line);
      if (m && p + m[0].length > p) { chosen = rule; end = p + m[0].length; break; }
    }
    if (!chosen) {
      if (run && run.kind !== current.kind) { emit(run.start, p, run.kind); run = null; }
      if (!run) run = { start: p, kind: current.kind };
      const c = line.charCodeAt(p);
      p += isHigh(c) && p + 1 < line.length && isLow(line.charCodeAt(p + 1)) ? 2 : 1;
      continue;
    }
    if (run) emit(run.start, p, run.kind);
    run = null;
    emit(p, end, chosen.kind);
    p = end;
    if (chosen.nest) depth += 1;
    else if (!chosen.exit) { if (chosen.enter !== null) { mode = chosen.enter; depth = 0; } }
    else if (depth === 0) mode = 0;
    else depth -= 1;
  }
  if (run) emit(run.start, line.length, run.kind);
  depth = Math.min(depth, 32767);
  return [tokens, modes[mode].spansLines ? mode + depth * 65536 : 0];
}

const grammars = new Map(description.grammars.map((g) => [g.name, compile(g)]));
const files = [];
for (const { file, grammar } of description.corpus) {
  const modes = grammars.get(grammar);
  const text = readFileSync(join(root, 'tools/syntax_reference/corpus', file), 'utf8');
  const lines = text.split(/\r\n|\r|\n/);
  if (lines[lines.length - 1] === '') lines.pop();
  let state = 0;
  const out = [];
  for (const line of lines) {
    const [tokens, next] = scan(modes, state, line);
    out.push({ tokens, state: next });
    state = next;
  }
  files.push({ file, grammar, lines: out });
}
const body = files.map((f) => JSON.stringify(f)).join(',\n');
writeFileSync(join(root, 'tests/viewer/syntax_reference.json'), `{"files": [\n${body}\n]}\n`);
console.log(`${files.length} files written`);
