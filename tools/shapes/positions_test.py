"""Cases of the slot-number check over small planted trees: each bare read or write alone makes it fail."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import positions  # noqa: E402

# The engine's checked slots, which read through a local list of items.
SLOTS = """#pragma once
#include "value/runtime.h"
inline const rt::Value& get(const rt::Value& record, size_t i) {
  const rt::ValueList& items = record_items(record);
  return items[i];
}
inline rt::Value& ref(const rt::Value& record, size_t i) {
  rt::ValueList& items = record_items(record);
  return items[i];
}
inline void put(const rt::Value& record, size_t i, rt::Value v) { ref(record, i) = std::move(v); }
"""

# A tree the check accepts: numbers in the value layer, its tests and the
# generated and records headers; every other read by name.
CLEAN = {
    "value/runtime.h": "#pragma once\ninline int first(const Value& v) { return v.items()[0]; }\n",
    "tests/value/runtime_test.cpp": "static_assert(sizeof(rt::item_at(v, 0)) > 0);\n",
    "sql/base/slots.h": SLOTS,
    "sql/types/generated/records.h": '#pragma once\ninline auto f(const rt::Value& r) { return rt::item_at(r, 1); }\n',
    "document/records/state.h": "#pragma once\ninline auto h(const rt::Value& v) { return v.items()[4]; }\n",
    "sql/storage/journal.cpp": ('#include "sql/base/slots.h"\n'
                                "void f(const Value& r, size_t i) { put(r, seq::kLast, get(r, i)); }\n"
                                "// get(r, 3) in a comment, and in a text: \"item_at(r, 3)\"\n"),
    "sql/parser/expr.cpp": "int f() { return rt::item_at(r, tree::lit::kValue) + tree.items()[i]; }\n",
}


def planted(root, files):
    for relative, text in {**CLEAN, **files}.items():
        path = root / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")


class SlotNumbers(unittest.TestCase):
    def problems(self, files, allowances=None):
        with tempfile.TemporaryDirectory() as d:
            root = pathlib.Path(d)
            planted(root, files)
            return positions.check(root, allowances or {})

    def test_clean_tree_passes(self):
        self.assertEqual(self.problems({}), [])

    def test_bare_reads_and_writes_are_refused(self):
        slots = '#include "sql/base/slots.h"\n'
        cases = [
            ("sql/parser/select.cpp", "x = rt::item_at(tree, 3);\n"),
            ("sql/binder/bind.cpp", "x = tree.items()[2];\n"),
            ("sql/binder/write.cpp", "tree.items()[2] = Value();\n"),
            ("viewer/scene.cpp", "auto& t = bare.items().at(1);\n"),
            ("sql/types/casts.cpp", "x = rt::item_at(rt::item_at(v, kFirst), 0);\n"),
            ("tests/merge/props_test.cpp", "x = rt::item_at(kind.text_of(subject_of(base, kind)), 1);\n"),
            ("document/rich/edit.cpp", "x = rt::r_get(run, Value::native(1));\n"),
            ("workspace/state.cpp", "int g() { return rt::item_at(state, 3); }\n"),
            # A hand-written header outside the generated and records folders.
            ("notation/records.h", "#pragma once\ninline auto g(const rt::Value& t) { return rt::item_at(t, 2); }\n"),
            ("tests/sql_types/casts_test.cpp", "EXPECT_TRUE(rt::item_at(get(r, 1),  1).is_null());\n"),
            # Through the engine's checked slots, found from their bodies.
            ("sql/storage/txn_end.cpp", slots + "x = get(state, 1);\n"),
            ("sql/storage/text_list.cpp", slots + "put(list, 0, Value());\n"),
            ("sql/executor/setops.cpp", slots + "ref(state, 2) = Value();\n"),
            # A helper of a helper, through a header included on the way.
            ("tests/sql_library/client_test.cpp",
             '#include "tests/sql_library/support.h"\nEXPECT_EQ(text_at(row, 2), "x");\n'),
            # A helper defined in a source file and declared in its header.
            ("merge/library/axis.cpp", '#include "merge/library/library.h"\nx = slot(member, 2);\n'),
            # A helper beside its use, its index wrapped.
            ("document/sheet/edits.cpp", "Value arg(const Value& a, int64_t i) { return rt::r_get(a, N(i)); }\n"
                                         "Value f(const Value& a) { return arg(a, 3); }\n"),
        ]
        support = {
            "tests/sql_library/support.h": ('#pragma once\n#include "sql/base/slots.h"\n'
                                            "std::string text_at(const Value& r, size_t slot) "
                                            "{ return std::string(get(r, slot).text_view()); }\n"),
            "merge/library/library.h": "#pragma once\nconst rt::Value& slot(const rt::Value& list, size_t i);\n",
            "merge/library/values.cpp": ('#include "merge/library/library.h"\n'
                                         "const rt::Value& slot(const rt::Value& list, size_t i) "
                                         "{ return rt::item_at(list, i); }\n"),
        }
        for relative, text in cases:
            with self.subTest(relative):
                found = self.problems({**support, relative: text})
                self.assertEqual(len(found), 1, found)
                self.assertIn(f"{relative}:", found[0])
                self.assertIn("by number", found[0])

    def test_names_and_other_functions_pass(self):
        self.assertEqual(self.problems({
            # Named slots, and indexes that are not numbers.
            "sql/storage/seq.cpp": '#include "sql/base/slots.h"\nx = get(r, seq::kOid); y = get(r, i + 1);\n',
            # A function of the same name that reads no slot, in a file of its own.
            "presentation/layout.cpp": "int slot(Index row, int64_t depth) { return depth; }\nx = slot(r, 0);\n",
            # Member calls are the member's own.
            "editors/view.cpp": "x = fields().at(0); y = p.get(v, 1); z = list->item_at(v, 2);\n",
            "merge/library/library.h": "#pragma once\nconst rt::Value& slot(const rt::Value& list, size_t i);\n",
            "merge/library/values.cpp": ('#include "merge/library/library.h"\n'
                                         "const rt::Value& slot(const rt::Value& list, size_t i) "
                                         "{ return rt::item_at(list, i); }\n"),
            # The helper is not seen where its header is not included.
            "document/graphic/stencil.cpp": "x = slot(shape, 1);\n",
        }), [])

    def test_allowances_match_exactly(self):
        site = {"sql/storage/journal.cpp": '#include "sql/base/slots.h"\nx = get(e, 1) + get(e, 0);\n'}
        self.assertEqual(self.problems(site, {"sql/storage/journal.cpp": 2}), [])
        more = self.problems(site, {"sql/storage/journal.cpp": 1})
        self.assertEqual(len(more), 3, more)
        self.assertIn("2 sites, 1 allowed", more[-1])
        fewer = self.problems(site, {"sql/storage/journal.cpp": 3})
        self.assertEqual(len(fewer), 1, fewer)
        self.assertIn("lower its line", fewer[0])
        gone = self.problems({}, {"sql/storage/gone.cpp": 1})
        self.assertEqual(len(gone), 1, gone)

    def test_command_fails_on_a_sample(self):
        # The command itself, over a tree with its own allowances file.
        with tempfile.TemporaryDirectory() as d:
            root = pathlib.Path(d)
            planted(root, {"sql/binder/bind.cpp": "x = rt::item_at(tree, 3);\n",
                           "sql/types/range.cpp": "x = rt::item_at(r, 1);\n",
                           "tools/shapes/positions.allowed": "# sites to migrate\nsql/types/range.cpp 1\n"})
            run = subprocess.run([sys.executable, str(HERE / "positions.py"), str(root)],
                                 capture_output=True, text=True)
            self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
            self.assertIn("sql/binder/bind.cpp:1: item_at(tree, 3)", run.stdout)
            self.assertNotIn("range.cpp", run.stdout)
            (root / "sql/binder/bind.cpp").write_text("x = rt::item_at(tree, bind::kFrom);\n", encoding="utf-8")
            run = subprocess.run([sys.executable, str(HERE / "positions.py"), str(root)],
                                 capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)


if __name__ == "__main__":
    unittest.main()
