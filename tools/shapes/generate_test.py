"""Cases of the shape tables' reader: the size constant, continued records, tag constants, the
grouped, placed and partial slots of a positions-only family, family constants, and checked readers
with builders in the slot header."""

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

    def test_groups_positions_partial_records_and_constants(self):
        text = self.header("""output sql/base/generated/catalogue.h
namespace pg_library
readers none
# The stamps.
group stamps StampSlots xmin cmin xmax cmax
record rel: oid stamps name
record trigger: @2 table @11 when_cache stamps
record role partial: oid @6 settings stamps
const role kFields size_t 7
const role kBuiltIn int64_t 10
# Where a tagged record keeps its tag.
const kTagSlot size_t 0
""")
        self.assertIn("struct StampSlots {\n  size_t xmin, cmin, xmax, cmax;\n};", text)
        self.assertIn("inline constexpr size_t kOid = 0, kName = 5;\ninline constexpr StampSlots kStamps{1, 2, 3, 4};\n"
                      "inline constexpr size_t kSize = 6;", text)
        self.assertIn("kTable = 2, kWhenCache = 11;\ninline constexpr StampSlots kStamps{12, 13, 14, 15};\n"
                      "inline constexpr size_t kSize = 16;", text)
        role = text[text.index("namespace role {"):]
        self.assertIn("kOid = 0, kSettings = 6;\ninline constexpr StampSlots kStamps{7, 8, 9, 10};\n"
                      "inline constexpr size_t kFields = 7;\ninline constexpr int64_t kBuiltIn = 10;", role)
        self.assertNotIn("kSize", role)
        self.assertIn("// Where a tagged record keeps its tag.\ninline constexpr size_t kTagSlot = 0;\n", text)
        self.assertLess(text.index("kTagSlot"), text.index("namespace rel {"))
        self.assertNotIn("rt::item_at", text)
        self.assertIn("#include <cstdint>", text)

    def test_checked_readers_unchecked_readers_and_builders_in_the_slot_header(self):
        text = self.header("""output document/records/state.h
namespace velmar::records
reader read_slot document/records/slot.h
unchecked
builders document/records/state.h
record step: state effects
record write "storage.write": revision
""")
        self.assertIn('#include "document/records/slot.h"', text)
        self.assertIn("inline rt::Value state(const rt::Value& r) { return read_slot(r, kState); }\n"
                      "inline const rt::Value& state_of(const rt::Value& r) { return r.items()[kState]; }", text)
        self.assertNotIn("rt::item_at", text)
        self.assertIn("inline rt::Value make(rt::Value state, rt::Value effects) {", text)
        self.assertIn("rt::Value made_[] = {tag_value(), std::move(revision)};", text)
        self.assertIn('#include "value/list_moving.h"', text)

    def test_a_position_that_goes_back_is_refused(self):
        with self.assertRaises(SystemExit) as raised:
            self.header(TABLE + "record late: a b @1 c\n")
        self.assertIn("goes back", str(raised.exception))


if __name__ == "__main__":
    unittest.main()
