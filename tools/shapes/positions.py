#!/usr/bin/env python3
"""Refuses record slots read or written by a bare number outside the shape headers.

Usage: positions.py [repository root]   (exit status 1 when anything is refused)

A record's slots are named in its header, made from a shape table; everywhere
else a literal slot number is refused, read or written, whichever helper
carries it:
  - the value layer's reads: item_at(x, 3), x.items()[3], x.items().at(3) and
    r_get(x, Value::native(3));
  - any helper: a function with an integer parameter that it passes on as the
    index of a positional read, items[i] or a helper call (get(r, i),
    slot(r, i), put(r, i, v), ...). Helpers are found by reading the tree's
    definitions until no new one appears; a helper defined in a header
    (or declared in one) is seen by every file that includes it, directly
    or not, one defined in a source file by that file alone. A file that
    defines a function of the same name that is no helper keeps its own.
Exempt: value/ and tests/value/ (which define and pin item_at), and the shape
headers: every header a shape table makes and those under a generated/ or
records/ folder. No other header names or reads a record's slots by number.

positions.allowed lists the sites still to be migrated, as "path count"
lines: a file passes with exactly that many sites. More is refused, and so is
fewer, so that the list shrinks with each migration.
"""

import pathlib
import re
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path[:0] = [str(HERE), str(HERE.parent / "layers")]
import generate  # noqa: E402
import check as layers  # noqa: E402

# Where slots may be read by number: the value layer, which defines the reads,
# and its tests.
NUMBERED_READS = ["value", "tests/value"]
# The value layer's reads; their index is the second argument.
ROOTS = {"item_at": {1}, "r_get": {1}}
INTEGER_TYPES = {"size_t", "std::size_t", "int", "int64_t", "std::int64_t", "int32_t", "uint32_t", "uint64_t",
                 "unsigned", "long"}
# An index written as a number: 3, 3u, Value::native(3), N(3).
LITERAL = re.compile(r"^(?:[0-9]+[uUlLzZ]*|(?:(?:rt::)?Value::)?(?:native|integer)\(\s*[0-9]+\s*\)|N\(\s*[0-9]+\s*\))$")
SUBSCRIPT = re.compile(r"\bitems\(\)\s*(?:\[\s*([0-9]+)\s*\]|\.at\(\s*([0-9]+)\s*\))")
DEFINITION = re.compile(r"\b([A-Za-z_]\w*)\s*\(([^(){};]*)\)\s*(?:const\s*)?(?:noexcept\s*)?(?:->[^{;()]*)?([{;])")
NOT_FUNCTIONS = {"if", "for", "while", "switch", "catch", "return", "sizeof", "alignof", "decltype", "static_assert"}
# A helper is short: a longer body is not read for one, and a call's
# arguments are read only this far.
BODY_BUDGET = 1500
ARGUMENTS_BUDGET = 600
STRIP = re.compile(r"//[^\n]*|/\*.*?\*/|'(?:\\.|[^'\\\n])'|\"(?:\\.|[^\"\\\n])*\"", re.S)
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def stripped(text):
    """The text without comments and with every literal text emptied, line breaks kept."""
    def blank(m):
        s = m.group(0)
        if s.startswith('"'):
            return '""'
        if s.startswith("'"):
            return "' '"
        return "\n" * s.count("\n")
    return STRIP.sub(blank, text)


def arguments(text, opening):
    """The top-level arguments of the call whose parenthesis is at text[opening], or None past the budget."""
    depth, start, found = 0, opening + 1, []
    for i in range(opening, min(len(text), opening + ARGUMENTS_BUDGET)):
        c = text[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                found.append(text[start:i].strip())
                return found
        elif c == "," and depth == 1:
            found.append(text[start:i].strip())
            start = i + 1
    return None


CALL_PATTERNS = {}


def calls(text, names):
    """(name, arguments, offset) for each free call of one of names (member calls are another function)."""
    if not names:
        return
    key = frozenset(names)
    if key not in CALL_PATTERNS:
        CALL_PATTERNS[key] = re.compile(r"(?<![\w.>])(?:\w+::)*(" + "|".join(sorted(map(re.escape, key))) + r")\s*\(")
    for m in CALL_PATTERNS[key].finditer(text):
        args = arguments(text, m.end() - 1)
        if args is not None:
            yield m.group(1), args, m.start()


BRACES = re.compile(r"[{}]")


def body_of(text, opening):
    depth = 0
    for m in BRACES.finditer(text, opening, min(len(text), opening + BODY_BUDGET)):
        depth += 1 if m.group(0) == "{" else -1
        if depth == 0:
            return text[opening + 1:m.start()]
    return None


def integer_parameters(params):
    """{position: name} of the integer parameters."""
    found = {}
    for position, param in enumerate(params.split(",")):
        words = param.split("=")[0].replace("const ", " ").split()
        if len(words) == 2 and words[0] in INTEGER_TYPES and re.fullmatch(r"[a-z_]\w*", words[1]):
            found[position] = words[1]
    return found


def definitions(text):
    """(name, integer parameters, body, whether only declared) of the functions in text; the body, read
    only where an integer parameter may be an index, is None otherwise."""
    for m in DEFINITION.finditer(text):
        name = m.group(1)
        if name in NOT_FUNCTIONS:
            continue
        ints = integer_parameters(m.group(2))
        body = body_of(text, m.end() - 1) if ints and m.group(3) == "{" else None
        yield name, ints, body, m.group(3) == ";"


def forwards(body, param, visible):
    """Whether body uses param as the index of a positional read or of a visible helper."""
    if re.search(r"\bitems(?:\(\))?\s*(?:\[\s*" + param + r"\s*\]|\.at\(\s*" + param + r"\s*\))", body):
        return True
    index = re.compile(r"^(?:[\w:]*(?:<[\w:]+>)?\(\s*)?" + re.escape(param) + r"\s*\)?$")
    for name, args, _ in calls(body, visible):
        if any(p < len(args) and index.match(args[p]) for p in visible[name]):
            return True
    return False


def exempt(relative, shape_headers):
    if relative in shape_headers or layers.is_record_header(relative):
        return True
    return any(relative.startswith(f + "/") for f in NUMBERED_READS)


class Tree:
    def __init__(self, root):
        self.root = root
        self.texts = {}
        raw = {}
        for path, relative in layers.source_files(root, layers.CHECKED_ROOTS):
            raw[relative] = path.read_text(encoding="utf-8")
            self.texts[relative] = stripped(raw[relative])
        self.includes = {}
        for relative, text in raw.items():
            here = pathlib.PurePosixPath(relative).parent
            targets = []
            for target in INCLUDE.findall(text):
                beside = (here / target).as_posix()
                if "/" not in target and beside in self.texts:
                    targets.append(beside)
                elif target in self.texts:
                    targets.append(target)
            self.includes[relative] = targets
        self.closures = {}
        self.definitions = {relative: list(definitions(text)) for relative, text in self.texts.items()}

    def closure(self, relative):
        """The headers a file includes, directly or not, walked on an explicit stack."""
        if relative not in self.closures:
            seen, stack = set(), list(self.includes.get(relative, []))
            while stack:
                header = stack.pop()
                if header not in seen:
                    seen.add(header)
                    stack.extend(self.includes.get(header, []))
            self.closures[relative] = seen
        return self.closures[relative]


def helpers(tree):
    """{file: {name: index positions}} of the helpers each file defines or declares."""
    defined = tree.definitions
    found = {relative: {} for relative in tree.texts}
    changed = True
    while changed:
        changed = False
        for relative, functions in defined.items():
            visible = visible_helpers(tree, found, relative)
            for name, ints, body, _ in functions:
                if body is None:
                    continue
                for position, param in ints.items():
                    if position in found[relative].get(name, set()):
                        continue
                    if forwards(body, param, visible):
                        found[relative].setdefault(name, set()).add(position)
                        changed = True
    # A header that declares a helper defined in a source file exports it.
    named = {}
    for relative in tree.texts:
        if relative.endswith(".cpp"):
            for name, positions in found[relative].items():
                named.setdefault(name, set()).update(positions)
    for relative, functions in defined.items():
        if relative.endswith(".cpp"):
            continue
        for name, ints, _, declared in functions:
            if declared and name in named:
                positions = named[name] & set(ints)
                if positions:
                    found[relative].setdefault(name, set()).update(positions)
    return found


def visible_helpers(tree, found, relative):
    visible = {name: set(p) for name, p in ROOTS.items()}
    for header in tree.closure(relative):
        for name, positions in found.get(header, {}).items():
            visible.setdefault(name, set()).update(positions)
    for name, positions in found.get(relative, {}).items():
        visible.setdefault(name, set()).update(positions)
    return visible


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def sites(root):
    """{file: [line: what]} of every slot read or written by number outside the shape headers."""
    tree = Tree(root)
    shape_headers = {path.relative_to(root).as_posix() for path, _ in generate.outputs(root)}
    found = helpers(tree)
    result = {}
    for relative, text in tree.texts.items():
        if exempt(relative, shape_headers):
            continue
        visible = visible_helpers(tree, found, relative)
        own = {name for name, _, _, declared in tree.definitions[relative] if not declared}
        for name in own - set(found[relative]) - set(ROOTS):
            visible.pop(name, None)  # the file's own function of that name is no helper
        hits = []
        for name, args, offset in calls(text, visible):
            if any(p < len(args) and LITERAL.match(args[p]) for p in visible[name]):
                hits.append((offset, " ".join(f"{name}({', '.join(args)})".split())))
        for m in SUBSCRIPT.finditer(text):
            hits.append((m.start(), m.group(0)))
        if hits:
            result[relative] = [f"{line_of(text, offset)}: {what}" for offset, what in sorted(hits)]
    return result


def allowed(root):
    path = root / "tools/shapes/positions.allowed"
    counts = {}
    if path.is_file():
        for raw in path.read_text(encoding="utf-8").splitlines():
            line = raw.split("#")[0].strip()
            if line:
                relative, count = line.split()
                counts[relative] = int(count)
    return counts


def check(root, allowances):
    problems = []
    found = sites(root)
    for relative in sorted(set(found) | set(allowances)):
        lines = found.get(relative, [])
        allowance = allowances.get(relative, 0)
        if len(lines) > allowance:
            for line in lines:
                problems.append(f"{relative}:{line}: a record slot is read or written by number; "
                                "name it in the record's shape table")
            if allowance:
                problems.append(f"{relative}: {len(lines)} sites, {allowance} allowed")
        elif len(lines) < allowance:
            problems.append(f"{relative}: {len(lines)} sites, {allowance} allowed: "
                            "lower its line in tools/shapes/positions.allowed")
    return problems


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2])
    problems = check(root, allowed(root))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
