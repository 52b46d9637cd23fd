#!/usr/bin/env python3
"""Writes the record headers from the shape tables beside this script.

Usage: generate.py [repository root] [--check]

Each *.shapes file describes one record family and names the header it
becomes. Lines:
  output <path>           the header of slot names and readers
  namespace <name>        the C++ namespace of the family
  brief <text>            the header's opening, wrapped to the line width
  builders <path>         optional: a header of builders (make) beside it
  spelling <record> <ns>  an older namespace name of a record's slots, kept
                          for the code that uses it
  readers none            no reader functions: the family names positions only
  reader <function> <header>
                          readers return a copy of the slot as <function>(record,
                          slot) reads it, a checked read that <header> declares
  unchecked               every slot also gets an unchecked reader <slot>_of,
                          for records the family's own code has just made
  group <slot> <Type> <field> ...
                          a slot of that name spans one position per field and
                          becomes a constant of <Type>, a struct of the
                          fields' positions that the header defines
  record <name> ["tag" ...] [partial]: <slot> ... [| <slot> ...]
  const <record> <kName> <type> <value>
                          a further constant of a record described above
  const <kName> <type> <value>
                          a constant of the family's namespace, such as the
                          slot every tagged record keeps its tag in
A line that starts with white space continues the record above it.
A record with tags keeps the tag in slot 0; slots after "|" belong to a
longer form only. A slot written a/b has the second name as an alias; @N
places the next slot at position N (the positions between are unnamed). A
partial record names only some of its slots and has no kSize.
Every record becomes a namespace <name> with kTag (one tag) or kTags and a
constant kTagWord for each tag that is a word, a constant kSlot for each
slot, kSize (and kLongSize), one reader per slot and, in the builders
header, make(...) for the short form and each longer one but the longest,
which is make_long(...). A builders line that names the output itself puts
the builders into the slot header.
With --check nothing is written; the exit status is 1 when a committed
header differs from what the tables give.
"""

import pathlib
import re
import sys
import textwrap

KEYWORDS = set("""alignas alignof and and_eq asm auto bitand bitor bool break case catch char class compl concept
const consteval constexpr constinit const_cast continue co_await co_return co_yield decltype default delete do
double dynamic_cast else enum explicit export extern false float for friend goto if inline int long mutable
namespace new noexcept not not_eq nullptr operator or or_eq private protected public register reinterpret_cast
requires return short signed sizeof static static_assert static_cast struct switch template this thread_local
throw true try typedef typeid typename union unsigned using virtual void volatile wchar_t while xor xor_eq""".split())

RECORD = re.compile(r'^record\s+(\w+)((?:\s+"[^"]+")*)(\s+partial)?\s*(?::(.*))?$')
CONST = re.compile(r"^const\s+(\w+)\s+(k\w+)\s+(\w+)\s+(-?\w+)$")
FAMILY_CONST = re.compile(r"^const\s+(k\w+)\s+(\w+)\s+(-?\w+)$")
POSITION = re.compile(r"^@([0-9]+)$")


class Shape:
    def __init__(self, name, tags, slots, optional, doc, partial=False, positions=None, widths=None):
        self.name, self.tags, self.slots, self.optional, self.doc = name, tags, slots, optional, doc
        self.partial = partial
        every = len(slots) + len(optional)
        self.positions = positions or list(range(self.first(), self.first() + every))
        self.widths = widths or [1] * every
        self.constants = []  # (doc lines, name, type, value)

    def first(self):
        return 1 if self.tags else 0

    def end(self, count):
        """The position after the first `count` slots."""
        if not count:
            return self.first()
        return self.positions[count - 1] + self.widths[count - 1]


def ident(name):
    return name + "_" if name in KEYWORDS else name


WORD = re.compile(r"[a-z][a-z0-9_]*")


def tag_constant(tag):
    return "kTag" + constant(tag)[1:]


def constant(slot):
    return "k" + "".join(part.capitalize() for part in slot.split("_"))


def parse(path):
    family = {"path": path, "records": [], "builders": None, "brief": "", "spellings": [], "groups": {},
              "readers": "all", "constants": []}
    doc = []
    for number, line in joined(path.read_text(encoding="utf-8").splitlines()):
        if not line:
            doc = []
            continue
        if line.startswith("#"):
            doc.append(line[1:].strip())
            continue
        word, _, rest = line.partition(" ")
        if word == "spelling":
            family["spellings"].append(rest.split())
            doc = []
            continue
        if word in ("output", "namespace", "brief", "builders", "readers"):
            family[word] = rest.strip()
            doc = []
            continue
        if word == "reader":
            family["reader"] = rest.split()
            if len(family["reader"]) != 2:
                raise SystemExit(f"{path}:{number}: cannot read: {line}")
            doc = []
            continue
        if word == "unchecked":
            family["unchecked"] = True
            doc = []
            continue
        if word == "group":
            slot, type_name, *fields = rest.split()
            if not fields:
                raise SystemExit(f"{path}:{number}: group {slot} has no fields")
            family["groups"][slot] = (type_name, fields, doc)
            doc = []
            continue
        if word == "const" and FAMILY_CONST.match(line):
            family["constants"].append((doc,) + FAMILY_CONST.match(line).groups())
            doc = []
            continue
        if word == "const":
            c = CONST.match(line)
            owner = c and next((r for r in family["records"] if r.name == c.group(1)), None)
            if not owner:
                raise SystemExit(f"{path}:{number}: cannot read: {line}")
            owner.constants.append((doc, c.group(2), c.group(3), c.group(4)))
            doc = []
            continue
        m = RECORD.match(line)
        if not m:
            raise SystemExit(f"{path}:{number}: cannot read: {line}")
        name, tags, partial, body = m.group(1), re.findall(r'"([^"]+)"', m.group(2)), bool(m.group(3)), m.group(4) or ""
        required, _, longer = body.partition("|")
        at = 1 if tags else 0
        positions, widths = [], []

        def placed(words):
            nonlocal at
            result = []
            for w in words:
                jump = POSITION.match(w)
                if jump:
                    if int(jump.group(1)) < at:
                        raise SystemExit(f"{path}:{number}: {w} in {name} goes back")
                    at = int(jump.group(1))
                    continue
                width = len(family["groups"][w][1]) if w in family["groups"] else 1
                positions.append(at)
                widths.append(width)
                at += width
                result.append(w.split("/"))
            return result
        slots = placed(required.split())
        optional = placed(longer.split())
        names = [n for s in slots + optional for n in s]
        if len(set(names)) != len(names):
            raise SystemExit(f"{path}:{number}: a slot name is used twice in {name}")
        if any(r.name == name for r in family["records"]):
            raise SystemExit(f"{path}:{number}: record {name} is described twice")
        if len(tags) > 1 and {tag_constant(t) for t in tags} & {constant(n) for n in names}:
            raise SystemExit(f"{path}:{number}: a slot of {name} is named like one of its tags' constants")
        if "kSize" in {constant(n) for n in names}:
            raise SystemExit(f"{path}:{number}: a slot of {name} is named like its size constant")
        family["records"].append(Shape(name, tags, slots, optional, doc, partial, positions, widths))
        doc = []
    for key in ("output", "namespace"):
        if key not in family:
            raise SystemExit(f"{path}: no {key} line")
    return family


def joined(lines):
    """(line number, line) of each line stripped, an indented line that follows a record joined to it."""
    result = []
    for number, raw in enumerate(lines, 1):
        line = raw.strip()
        if raw[:1].isspace() and line and not line.startswith("#") and result and RECORD.match(result[-1][1]):
            result[-1] = (result[-1][0], result[-1][1] + " " + line)
        else:
            result.append((number, line))
    return result


def wrapped(head, items, tail, width=118):
    """head item, item, ...tail over as many lines as the width needs, the rest indented under the first item."""
    lines, line = [], head
    for i, item in enumerate(items):
        entry = item + (tail if i == len(items) - 1 else ",")
        if line != head and len(line) + 1 + len(entry) > width:
            lines.append(line)
            line = " " * len(head) + entry
        else:
            line += ("" if line == head else " ") + entry
    return lines + [line]


def layout(shape):
    parts = [f'"{shape.tags[0]}"' if len(shape.tags) == 1 else "tag"] if shape.tags else []
    at = shape.first()
    for i, s in enumerate(shape.slots + shape.optional):
        if shape.positions[i] > at:
            parts.append("...")
        word = s[0].replace("_", " ") + ("?" if i >= len(shape.slots) else "")
        parts.append(word if shape.widths[i] == 1 else f"{word} ({shape.widths[i]})")
        at = shape.positions[i] + shape.widths[i]
    if shape.partial:
        parts.append("...")
    return "[" + ", ".join(parts) + "]"


def slot_header(family, source):
    opening = textwrap.wrap(family["brief"], width=115, break_long_words=False) or ["Record slots."]
    readers = family["readers"] != "none"
    typed = {c[2] for r in family["records"] for c in r.constants} | {c[2] for c in family["constants"]}
    includes = ["#include <cstddef>"] + (["#include <cstdint>"] if typed & {"int64_t", "int32_t"} else [])
    tagged = any(r.tags for r in family["records"])
    inline_builders = family["builders"] == family["output"]
    reader = family.get("reader")
    includes += ["#include <string_view>"] if readers or tagged else []
    includes += ["#include <utility>"] if inline_builders else []
    quoted = ([f'#include "{reader[1]}"'] if reader else []) + (['#include "value/runtime.h"'] if readers else [])
    quoted += ['#include "value/list_moving.h"', '#include "value/value.h"'] if inline_builders else []
    includes += [""] + sorted(set(quoted)) if quoted else []
    out = [f"// {line}" for line in opening] + [
           f"// Generated by tools/shapes/generate.py from {source}; edit the table, not this file.",
           "#pragma once", ""] + includes + ["", f"namespace {family['namespace']} {{", ""]
    for doc, name, type_name, value in family["constants"]:
        out += [f"// {d}" for d in doc]
        out += [f"inline constexpr {type_name} {name} = {value};", ""]
    if readers and not reader:
        out += ["// A reader of a temporary record copies its slot out: a reference into it would dangle.", ""]
    for slot, (type_name, fields, doc) in family["groups"].items():
        out += [f"// {d}" for d in doc]
        out += [f"struct {type_name} {{", f"  size_t {', '.join(fields)};", "};", ""]
    for r in family["records"]:
        for d in r.doc:
            out.append(f"// {d}")
        tags = " or ".join(f'"{t}"' for t in r.tags)
        out += textwrap.wrap(f"{r.name}: {layout(r)}" + (f", tag {tags}" if len(r.tags) > 1 else ""), width=118,
                             initial_indent="// ", subsequent_indent="//   ", break_long_words=False)
        out.append(f"namespace {ident(r.name)} {{")
        if len(r.tags) == 1:
            out.append(f'inline constexpr std::string_view kTag = "{r.tags[0]}";')
        elif r.tags:
            listed = ", ".join(f'"{t}"' for t in r.tags)
            out.append(f"inline constexpr std::string_view kTags[] = {{{listed}}};")
            named = [f'{tag_constant(t)} = "{t}"' for t in r.tags if WORD.fullmatch(t)]
            if named:
                out += wrapped("inline constexpr std::string_view ", named, ";")
        every = r.slots + r.optional
        numbered, grouped = [], []
        for i, names in enumerate(every):
            if names[0] in family["groups"]:
                type_name, fields, _ = family["groups"][names[0]]
                spots = ", ".join(str(r.positions[i] + k) for k in range(len(fields)))
                grouped.append(f"inline constexpr {type_name} {constant(names[0])}{{{spots}}};")
            else:
                numbered += [f"{constant(n)} = {r.positions[i]}" for n in names]
        if numbered:
            out += wrapped("inline constexpr size_t ", numbered, ";")
        out += grouped
        size = r.end(len(r.slots))
        if not r.partial:
            out.append(f"inline constexpr size_t kSize = {size};" if not r.optional else
                       f"inline constexpr size_t kSize = {size}, kLongSize = {r.end(len(every))};")
        for doc, name, type_name, value in r.constants:
            out += [f"// {d}" for d in doc]
            out.append(f"inline constexpr {type_name} {name} = {value};")
        for names in every if readers else []:
            if names[0] in family["groups"]:
                continue
            for n in names:
                if reader:
                    out.append(f"inline rt::Value {ident(n)}(const rt::Value& r) "
                               f"{{ return {reader[0]}(r, {constant(names[0])}); }}")
                else:
                    out.append(f"inline const rt::Value& {ident(n)}(const rt::Value& r) "
                               f"{{ return rt::item_at(r, {constant(names[0])}); }}")
                    out.append(f"inline rt::Value {ident(n)}(const rt::Value&& r) "
                               f"{{ return rt::item_at(r, {constant(names[0])}); }}")
                if family.get("unchecked"):
                    out.append(f"inline const rt::Value& {n}_of(const rt::Value& r) "
                               f"{{ return r.items()[{constant(names[0])}]; }}")
        if inline_builders:
            out += builder_lines(r)
        out.append(f"}}  // namespace {ident(r.name)}")
        out.append("")
    out.append(f"}}  // namespace {family['namespace']}")
    for record, spelling in family["spellings"]:
        if not any(r.name == record for r in family["records"]):
            raise SystemExit(f"{family['path']}: spelling of an unknown record {record}")
        out += ["", f"namespace {spelling} {{", f"using namespace {family['namespace']}::{ident(record)};",
                f"}}  // namespace {spelling}"]
    return "\n".join(out) + "\n"


def builder_header(family, source):
    out = ["// Builders of the records whose slots " + family["output"] + " names, one per form.",
           f"// Generated by tools/shapes/generate.py from {source}; edit the table, not this file.",
           "#pragma once", "", "#include <utility>", "", f'#include "{family["output"]}"',
           '#include "value/list_moving.h"', '#include "value/value.h"', "",
           f"namespace {family['namespace']} {{", ""]
    for r in family["records"]:
        out.append(f"namespace {ident(r.name)} {{")
        out += builder_lines(r)
        out.append(f"}}  // namespace {ident(r.name)}")
        out.append("")
    out.append(f"}}  // namespace {family['namespace']}")
    return "\n".join(out) + "\n"


def builder_lines(r):
    """The builders of one record: make(...) for each form, make_long(...) for the longest."""
    out = []
    forms = [r.slots + r.optional[:k] for k in range(len(r.optional) + 1)]
    for index, slots in enumerate(forms):
        params = []
        if len(r.tags) > 1:
            params.append("rt::Value tag")
        params += [f"rt::Value {ident(s[0])}" for s in slots]
        items = []
        if len(r.tags) == 1:
            items.append("tag_value()")
        elif r.tags:
            items.append("std::move(tag)")
        items += [f"std::move({ident(s[0])})" for s in slots]
        if index == 0 and len(r.tags) == 1:
            out.append("// The tag as one shared immortal text.")
            out.append("inline const rt::Value& tag_value() {")
            out.append("  static const rt::Value made = [] {")
            out.append(f'    rt::Value v = rt::Value::text(kTag);')
            out.append("    rt::make_immortal(v);")
            out.append("    return v;")
            out.append("  }();")
            out.append("  return made;")
            out.append("}")
        name = "make_long" if index and index == len(r.optional) else "make"
        out += wrapped(f"inline rt::Value {name}(", params, ") {") if params else [f"inline rt::Value {name}() {{"]
        # The items are moved into the list, not copied out of an
        # initializer list: no count is raised and lowered again.
        out += wrapped("  rt::Value made_[] = {", items, "};")
        out.append(f"  return rt::list_moving(made_, {len(items)});")
        out.append("}")
    return out


def outputs(root):
    here = pathlib.Path(__file__).resolve().parent
    for path in sorted(here.glob("*.shapes")):
        family = parse(path)
        source = path.relative_to(here.parents[1]).as_posix() if here.parents[1] in path.parents else path.name
        yield root / family["output"], slot_header(family, source)
        if family["builders"] and family["builders"] != family["output"]:
            yield root / family["builders"], builder_header(family, source)


def main():
    args = [a for a in sys.argv[1:] if a != "--check"]
    check = "--check" in sys.argv[1:]
    root = pathlib.Path(args[0]) if args else pathlib.Path(__file__).resolve().parents[2]
    stale = []
    for path, text in outputs(root):
        if check:
            if not path.is_file() or path.read_text(encoding="utf-8") != text:
                stale.append(path)
            continue
        path.parent.mkdir(parents=True, exist_ok=True)
        if not path.is_file() or path.read_text(encoding="utf-8") != text:
            path.write_text(text, encoding="utf-8")
    for path in stale:
        print(f"{path}: differs from its shape table; run tools/shapes/generate.py")
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())
