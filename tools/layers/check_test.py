"""Cases of the layer check over small planted trees: each fault alone makes it fail."""

import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import check  # noqa: E402

# A tree the check accepts: a value header, an SQL stage including a record
# through its generated header, and a test.
CLEAN = {
    "value/runtime.h": "#pragma once\ninline int first(int* v) { return v[0]; }  // items()[0] is allowed here\n",
    "sql/types/types.h": '#pragma once\n#include "sql/types/generated/records.h"\n',
    "sql/types/generated/records.h": '#pragma once\n#include "value/runtime.h"\n// item_at(r, 1)\n',
    "sql/parser/parser.h": '#pragma once\n#include "sql/types/types.h"\n#include "sql/types/generated/records.h"\n',
    "sql/parser/expr.cpp": '#include "sql/parser/parser.h"\nint f() { return rt::item_at(r, tree::lit::kValue); }\n',
    "tests/sql_parser/expr_test.cpp": '#include "sql/parser/parser.h"\n',
    "tests/value/runtime_test.cpp": "static_assert(sizeof(rt::item_at(v, 0)) > 0);\n",
}


class LayerCheck(unittest.TestCase):
    def problems(self, planted, reentries=None):
        with tempfile.TemporaryDirectory() as d:
            root = pathlib.Path(d)
            for relative, text in {**CLEAN, **planted}.items():
                path = root / relative
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_text(text, encoding="utf-8")
            return check.check(root, reentries or {})

    def test_clean_tree_passes(self):
        self.assertEqual(self.problems({}), [])

    def test_limits_header_is_below_its_area(self):
        # The kernel is below the document root, yet reads the root's limits.
        kernel = {"document/kernel/state.cpp": '#include "document/limits.h"\n'}
        self.assertEqual(self.problems({**kernel, "document/limits.h": "#pragma once\n#include <cstdint>\n"}), [])
        found = self.problems({**kernel, "document/limits.h": '#pragma once\n#include "value/runtime.h"\n'})
        self.assertEqual(len(found), 1, found)
        self.assertIn("a limits header includes no file", found[0])
        found = self.problems({"document/kernel/state.cpp": '#include "document/velmar.h"\n',
                               "document/velmar.h": "#pragma once\n"})
        self.assertEqual(len(found), 1, found)

    def test_include_cycle_is_refused(self):
        found = self.problems({
            "sql/parser/a.h": '#pragma once\n#include "sql/parser/b.h"\n',
            "sql/parser/b.h": '#pragma once\n#include "c.h"\n',
            "sql/parser/c.h": '#pragma once\n#include "sql/parser/a.h"\n',
        })
        self.assertEqual(len(found), 1, found)
        self.assertIn("include cycle", found[0])
        for name in ("a.h", "b.h", "c.h"):
            self.assertIn(f"sql/parser/{name}", found[0])

    def test_upward_include_is_refused(self):
        found = self.problems({"value/text.cpp": '#include "sql/parser/parser.h"\n'})
        self.assertEqual(len(found), 1, found)
        self.assertIn("value/ is below sql/", found[0])

    def test_planner_sits_between_binder_and_executor(self):
        below = {"sql/binder/binder.h": "#pragma once\n", "sql/planner/planner.h": "#pragma once\n"}
        self.assertEqual(self.problems({**below, "sql/planner/insert_plan.cpp": '#include "sql/binder/binder.h"\n',
                                        "sql/executor/scan.cpp": '#include "sql/planner/planner.h"\n'}), [])
        for later in ("executor", "ddl", "dml"):
            with self.subTest(later):
                found = self.problems({**below, f"sql/{later}/{later}.h": "#pragma once\n",
                                       "sql/planner/insert_plan.cpp": f'#include "sql/{later}/{later}.h"\n'})
                self.assertEqual(len(found), 1, found)
                self.assertIn(f"sql/planner/ is below sql/{later}/", found[0])

    def test_workspace_state_is_below_its_screen(self):
        main = {"workspace/state/state.h": "#pragma once\n", "workspace/screen/screen.h": "#pragma once\n",
                "workspace/hosting/hosting.h": "#pragma once\n"}
        upward = {"workspace/screen/workspace_screen.cpp": '#include "workspace/state/state.h"\n',
                  "workspace/app/app.cpp": '#include "workspace/screen/screen.h"\n',
                  "workspace/state/save.cpp": '#include "workspace/hosting/hosting.h"\n'}
        self.assertEqual(self.problems({**main, **upward}), [])
        for lower, upper in (("state", "screen"), ("state", "app"), ("screen", "app"), ("hosting", "state")):
            with self.subTest(f"{lower} -> {upper}"):
                found = self.problems({**main, f"workspace/{upper}/{upper}.h": "#pragma once\n",
                                       f"workspace/{lower}/x.cpp": f'#include "workspace/{upper}/{upper}.h"\n'})
                self.assertEqual(len(found), 1, found)
                self.assertIn(f"workspace/{lower}/ is below workspace/{upper}/", found[0])

    def test_installed_pointers_between_sql_stages_are_refused(self):
        cases = [
            ("sql/expressions/expressions.h", "void set_eval_hooks(const Value& state, const EvalHooks& h);"),
            ("sql/binder/binder.h", "void set_session_zone(SessionZone zone) noexcept;"),
            ("sql/ddl/ddl.h", "void f_dm_install_fk_check(FkCheck check) noexcept;"),
        ]
        for relative, line in cases:
            with self.subTest(relative):
                found = self.problems({relative: f"#pragma once\n{line}\n"})
                self.assertEqual(len(found), 1, found)
                self.assertIn(f"{relative}:2:", found[0])
                self.assertIn("an installed pointer joins two SQL stages", found[0])

    def test_tables_of_function_pointers_between_sql_stages_are_refused(self):
        cases = [
            ("sql/storage/services.h", "struct StorageServices {\n  int n = 0;\n"
             "  rt::Value (*parse_default)(const rt::Value& text) = nullptr;\n};"),
            ("sql/roles/roles.h", "struct GateHooks {\n  std::function<rt::Value(const rt::Value&)> tables;\n};"),
        ]
        for relative, text in cases:
            with self.subTest(relative):
                found = self.problems({relative: f"#pragma once\n{text}\n"})
                self.assertEqual(len(found), 1, found)
                self.assertIn(f"{relative}:2:", found[0])
                self.assertIn("a table of function pointers joins two SQL stages", found[0])
        # A visitor type, a struct of data and a pointer in a comment are not tables of calls.
        kept = ("#pragma once\nusing RowVisit = bool (*)(const rt::Value& row);\n"
                "struct ScanServices {\n  int budget = 0;  // not (*f)(x)\n};\nstruct Sorter { int (*less)(int, int); };\n")
        self.assertEqual(self.problems({"sql/executor/scan.h": kept}), [])

    def test_reentries_are_defined_only_in_their_stage(self):
        table = {"f_ex_run_query": ("expressions", "executor", "a subquery runs its query")}
        declared = {"sql/expressions/expressions.h": "#pragma once\nrt::Value f_ex_run_query(const rt::Value& q);\n",
                    "sql/expressions/sublink.cpp": "Value rows = f_ex_run_query(ctx, q);\n"}
        defined = "// Runs it.\nValue f_ex_run_query(const Value& q,\n                     int depth) {\n  return q;\n}\n"
        run = {**declared, "sql/executor/query.cpp": defined}
        self.assertEqual(self.problems(run, table), [])
        cases = [
            ({**declared, "sql/dml/query.cpp": defined},
             ["sql/dml/query.cpp:2: f_ex_run_query is a re-entry", "is not defined in sql/executor/"]),
            ({**run, "sql/dml/query.cpp": defined}, ["sql/dml/query.cpp:2: f_ex_run_query is a re-entry"]),
            (declared, ["is not defined in sql/executor/"]),
            ({**run, "sql/expressions/expressions.h": "#pragma once\n"}, ["not declared there"]),
        ]
        for planted, wanted in cases:
            with self.subTest(wanted[0]):
                found = self.problems(planted, table)
                self.assertEqual(len(found), len(wanted), found)
                for problem, text in zip(found, wanted):
                    self.assertIn(text, problem)
        backwards = {"f_ex_run_query": ("executor", "expressions", "")}
        self.assertIn("defined by a later stage", self.problems({}, backwards)[0])

    def test_folders_kept_apart_are_refused(self):
        found = self.problems({"storage/client.cpp": '#include "interface/values.h"\n',
                               "storage/records.cpp": '#include "platform/json.h"\n'})
        self.assertEqual(len(found), 1, found)
        self.assertIn("storage/client.cpp:1:", found[0])
        self.assertIn("not from interface/", found[0])

    def test_studio_internals_are_refused_outside_editors(self):
        studio = {"editors/vector/vector.h": '#pragma once\n#include "editors/vector/painter.h"\n',
                  "editors/vector/painter.h": "#pragma once\n"}
        self.assertEqual(self.problems({**studio, "viewer/view.cpp": '#include "editors/vector/vector.h"\n'}), [])
        found = self.problems({**studio, "viewer/view.cpp": '#include "editors/vector/painter.h"\n'})
        self.assertEqual(len(found), 1, found)
        self.assertIn("only through editors/vector/vector.h", found[0])


if __name__ == "__main__":
    unittest.main()
