// The spanning-table library through its run entry, and against an
// independent implementation of the HTML table-forming algorithm.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "presentation/generated/records.h"
#include "presentation/presentation.h"
#include "tests/presentation/helpers.h"
#include "value/runtime.h"

namespace {

namespace rec = presentation::records;
using rt::Value;
using testing_presentation::failure;

// Builds the library's input: a list of rows, each a list of [column span, row span] pairs. The
// example {{{1,2},{1,1}}, {{1,1}}} becomes [[[1,2],[1,1]], [[1,1]]]. An empty row stays in the
// outer list, because it still counts towards the table's height.
Value cells(const std::vector<std::vector<std::pair<int64_t, int64_t>>>& rows) {
  rt::ValueList out;
  for (const auto& row : rows) {
    rt::ValueList r;
    for (auto [c, s] : row) r.push_back(Value::list({Value::integer(c), Value::integer(s)}));
    out.push_back(Value::list(std::move(r)));
  }
  return Value::list(std::move(out));
}

// Each placement prints as row, column, column span, row span, so the row comes before the column.
// The random comparison below builds its expected text in exactly this layout, so the two must
// change together.
std::string placed(const Value& result) {
  // [columns, rows, placements] with every integer big: printed plainly.
  std::string s = "[" + rt::integer_text(rt::r_norm(rec::table::column_count(result))) + ", " +
                  rt::integer_text(rt::r_norm(rec::table::row_count(result))) + ", [";
  bool first = true;
  for (const Value& p : rec::table::placements(result).items()) {
    s += first ? "[" : ", [";
    first = false;
    for (size_t i = 0; i < 4; ++i) s += (i ? "," : "") + rt::integer_text(rt::r_norm(p.items()[i]));
    s += "]";
  }
  return s + "]]";
}

TEST(SpanningTable, WorkedExamples) {
  // The first cell covers column 0 of rows 0 and 1, so the only cell of row 1 is pushed to column
  // 1 and prints as [1,1,1,1].
  EXPECT_EQ(placed(presentation_table::run(cells({{{1, 2}, {1, 1}}, {{1, 1}}}))),
            "[2, 2, [[0,0,1,2], [0,1,1,1], [1,1,1,1]]]");
  EXPECT_EQ(placed(presentation_table::run(cells({}))), "[0, 0, []]");
  // Rows without cells add height but no width.
  EXPECT_EQ(placed(presentation_table::run(cells({{}, {}}))), "[0, 2, []]");
  // A row span that reaches past the last row extends the row count: one row with span 3 gives 3
  // rows.
  EXPECT_EQ(placed(presentation_table::run(cells({{{2, 3}}}))), "[2, 3, [[0,0,2,3]]]");
  EXPECT_EQ(placed(presentation_table::run(cells({{{1024, 1}, {1024, 1}, {1024, 1}, {1024, 1}}}))),
            "[4096, 1, [[0,0,1024,1], [0,1024,1024,1], [0,2048,1024,1], [0,3072,1024,1]]]");
  // Normalising in placed hides how the count is stored, so the big representation needs its own
  // check even for a small number such as 4096.
  Value wide = presentation_table::run(cells({{{1024, 1}, {1024, 1}, {1024, 1}, {1024, 1}}}));
  EXPECT_TRUE(rec::table::column_count(wide).is_big());
}

TEST(SpanningTable, Failures) {
  // Four spans of 1024 make 4096 columns and are accepted above; a fifth makes 5120 and is
  // refused.
  EXPECT_EQ(failure([] { presentation_table::run(cells({{{1024, 1}, {1024, 1}, {1024, 1}, {1024, 1}, {1024, 1}}})); }),
            "table column limit");
  EXPECT_EQ(failure([] { presentation_table::run(cells({{{0, 1}}})); }), "invalid table span");
  // A span of 1024 is still valid, as the column cases show; 0 and 1025 fall outside the range.
  EXPECT_EQ(failure([] { presentation_table::run(cells({{{1, 1025}}})); }), "invalid table span");
  EXPECT_EQ(failure([] { presentation_table::run(Value::list({Value::list({Value::list({Value::text("1"), Value::integer(1)})})})); }),
            "expected integer");
  EXPECT_EQ(failure([] { presentation_table::run(Value::list({Value::integer(1)})); }), "expected list");
  // The cell holds one number, so reading its row span runs off the end of the pair.
  EXPECT_EQ(failure([] { presentation_table::run(Value::list({Value::list({Value::list({Value::integer(1)})})})); }),
            "index out of bounds");
}

// The HTML table-forming algorithm: a cell starts at the first slot of its
// row not yet covered, at or after the previous cell's end. False when two
// cells overlap (a table model error), where the two algorithms differ.
bool html_form(const std::vector<std::vector<std::pair<int64_t, int64_t>>>& rows,
               std::vector<std::array<int64_t, 4>>& out, int64_t& width, int64_t& height) {
  // Slots are keyed column first, while the placements pushed to out have the row first.
  std::set<std::pair<int64_t, int64_t>> covered;
  width = 0;
  // Starting from the number of rows keeps trailing empty rows in the height; a row span can only
  // raise it further.
  height = static_cast<int64_t>(rows.size());
  for (int64_t y = 0; y < static_cast<int64_t>(rows.size()); ++y) {
    int64_t x = 0;
    for (auto [colspan, rowspan] : rows[static_cast<size_t>(y)]) {
      while (covered.count({x, y})) ++x;
      for (int64_t dx = 0; dx < colspan; ++dx) {
        for (int64_t dy = 0; dy < rowspan; ++dy) {
          // The insert reports a slot that is already taken. With rows {1,1},{1,2} and then {2,1},
          // the last cell starts at free column 0 but its second column meets the span hanging
          // down from row 0.
          if (!covered.insert({x + dx, y + dy}).second) return false;
        }
      }
      out.push_back({y, x, colspan, rowspan});
      x += colspan;
      width = std::max(width, x);
      height = std::max(height, y + rowspan);
    }
  }
  return true;
}

TEST(SpanningTable, AgreesWithHtmlTableForming) {
  // The fixed seed gives the same tables on each run, so a failing table can be reproduced.
  std::mt19937 random(104);
  int compared = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    // Up to five rows of up to four cells with spans from 1 to 3 keep tables small while row spans
    // often reach into later rows. No rows and empty rows are drawn too.
    std::vector<std::vector<std::pair<int64_t, int64_t>>> rows(random() % 6);
    for (auto& row : rows) {
      row.resize(random() % 5);
      for (auto& cell : row) cell = {1 + random() % 3, 1 + random() % 3};
    }
    std::vector<std::array<int64_t, 4>> expected;
    // Left unset here because html_form assigns both before any return.
    int64_t width, height;
    if (!html_form(rows, expected, width, height)) continue;
    ++compared;
    std::string want = "[" + std::to_string(width) + ", " + std::to_string(height) + ", [";
    for (size_t i = 0; i < expected.size(); ++i) {
      want += i ? ", [" : "[";
      for (size_t k = 0; k < 4; ++k) want += (k ? "," : "") + std::to_string(expected[i][k]);
      want += "]";
    }
    want += "]]";
    ASSERT_EQ(placed(presentation_table::run(cells(rows))), want);
  }
  // Overlapping tables are skipped, so this lower bound stops the test from passing with hardly
  // anything compared.
  EXPECT_GT(compared, 500);
}

}  // namespace
