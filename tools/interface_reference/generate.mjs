// Writes tests/interface/reference_cases.json: expected results of the
// interface runtime's "matches" (ECMAScript regular expressions without
// Unicode mode) and of the plain-text form of floats, computed by Node.js
// itself so that the tests compare against the language the documents'
// expressions follow. Run: node tools/interface_reference/generate.mjs
import { writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';

// Plain text of a float: the shortest form that reads back, always with a
// fraction or an exponent.
function floatPlain(x) {
  if (Object.is(x, -0)) return '-0.0';
  const s = String(x);
  if (Number.isFinite(x) && !/[.e]/.test(s)) return s + '.0';
  return s;
}

const floats = [
  0, -0, 1, -1, 2, 0.5, 0.1, 0.2, 0.1 + 0.2, 1 / 3, 2 / 3, 3.5, -2.5, 100, 123456789,
  1e20, 1e21, 1.5e21, 123456789012345680000, 1e-6, 1.5e-6, 1e-7, 1.5e-7, 0.000001234,
  5e-324, Number.MAX_VALUE, Number.MIN_VALUE, 2 ** 53, 2 ** 53 + 2, 2 ** 63, 9007199254740993,
  1e100, 1.7976931348623157e308, 4.35, 0.3, 1234.5678, -1234.5678, 1e15, 1e16, 1e17,
  123e-20, 100.125, 25.5e10, Math.PI, Math.E, -Math.PI * 1e30, NaN, Infinity, -Infinity,
];

// Pattern, subject. Subjects cover line terminators, white space outside
// ASCII, astral characters (two code units without Unicode mode) and the
// places where PCRE and ECMAScript syntax differ.
const matches = [
  ['^u', 'Undo'], ['^U', 'Undo'], ['do$', 'Undo'], ['o', 'Undo'], ['.*', ''],
  ['^.$', '\n'], ['^.$', '\r'], ['^.$', '\u2028'], ['^.$', '\u2029'], ['^.$', '\u000b'],
  ['^.$', '\u0085'], ['^.$', '\f'], ['^.$', 'x'], ['a.c', 'a\nc'], ['a[^]c', 'a\nc'],
  ['a[]c', 'ac'], ['^$', ''], ['x$', 'x\n'], ['^x', 'a\nx'], ['\\s', '\u00a0'], ['\\s', '\u2003'],
  ['\\s', '\ufeff'], ['\\s', '\u0085'], ['\\S', '\u00a0'], ['[\\s]', '\u3000'], ['^\\s+$', ' \t\n'],
  ['\\d', '\u0663'], ['\\w', '\u00e9'], ['\\bé', 'é'], ['\\u0041', 'A'], ['\\x41', 'A'],
  ['^.$', '🔒'], ['^..$', '🔒'], ['^[🔒]$', '🔒'], ['\\ud83d', '🔒'], ['(a)|\\1b', 'b'],
  ['(?:ab)+', 'xababy'], ['colou?r', 'color'], ['^[A-Z][a-z]+$', 'Ready'], ['^[A-Z][a-z]+$', 'ready'],
  ['(?<year>\\d{4})-\\d{2}', '2024-05'], ['a{2,3}', 'caab'], ['a{,2}', 'a{,2}'], ['x(?=y)', 'xy'],
  ['x(?!y)', 'xy'], ['(?<=a)b', 'ab'], ['\\.', 'a.b'], ['\\.', 'ab'], ['[.]', 'a'], ['a|b', 'c'],
  ['^\\S+@\\S+$', 'a@b'], ['^\\S+@\\S+$', 'a @b'], ['\\$', '$5'], ['[\\]]', ']'], ['\\/', '/'],
  ['^(a+)+$', 'aaaa'], ['[^\\n]', '\n'], ['\\cJ', '\n'], ['\\0', '\0'], ['[\\b]', '\b'],
];

const out = {
  floats: floats.map((x) => [Object.is(x, -0) ? '-0' : String(x), floatPlain(x)]),
  matches: matches.map(([p, s]) => [p, s, new RegExp(p).test(s)]),
};

const here = dirname(fileURLToPath(import.meta.url));
const target = join(here, '..', '..', 'tests', 'interface', 'reference_cases.json');
const lines = (cases) => cases.map((c) => '  ' + JSON.stringify(c)).join(',\n');
writeFileSync(target, '{"floats": [\n' + lines(out.floats) + '\n],\n"matches": [\n' + lines(out.matches) + '\n]}\n');
