"""Cases of the shape tables' reader: the size constant, continued records and tag constants."""

import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import generate  # noqa: E402

TABLE = """# A family of the server.
output sql/server/records.h
namespace pg_library
brief The server's records.

# A cache entry.
record cache_slot: text script
    hash
record constraint "notnull" "default" "+": name | detail
"""


class ShapeTables(unittest.TestCase):
    def header(self, table):
        with tempfile.TemporaryDirectory() as d:
            path = pathlib.Path(d) / "family.shapes"
            path.write_text(table, encoding="utf-8")
            return generate.slot_header(generate.parse(path), "family.shapes")

    def test_size_continuation_and_tags(self):
        text = self.header(TABLE)
        self.assertIn("inline constexpr size_t kText = 0, kScript = 1, kHash = 2;\n"
                      "inline constexpr size_t kSize = 3;\n", text)
        self.assertNotIn("kSlots", text)
        self.assertIn('kTagNotnull = "notnull", kTagDefault = "default";', text)
        self.assertIn("kSize = 2, kLongSize = 3;", text)

    def test_names_that_would_clash_are_refused(self):
        for record in ("record entry: text size", 'record c "x" "y": tag_x'):
            with self.subTest(record):
                with self.assertRaises(SystemExit) as raised:
                    self.header(TABLE + record + "\n")
                self.assertIn("named like", str(raised.exception))

    def test_a_second_size_spelling_is_refused(self):
        with self.assertRaises(SystemExit) as raised:
            self.header(TABLE.replace("namespace pg_library\n", "namespace pg_library\nsize kSlots\n"))
        self.assertIn("cannot read: size kSlots", str(raised.exception))


if __name__ == "__main__":
    unittest.main()
