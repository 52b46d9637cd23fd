// The spanning-table library: cells with column and row spans placed on a
// grid the way merged table cells are laid out. Each cell takes the
// leftmost free square at or after the end of the cell before it in its
// row. The squares taken are kept in an occupancy grid (one bit row per
// table row, as wide as the table has grown), so a search costs the width
// it passes over rather than a rescan of every earlier placement.
#include <algorithm>
#include <vector>

#include "presentation/generated/records.h"
#include "presentation/limits.h"
#include "presentation/presentation.h"
#include "value/budget.h"
#include "value/runtime.h"

namespace presentation_table {

namespace {

using rt::Value;

int64_t span(const Value& cell, size_t slot) {
  int64_t n = 0;
  const Value& v = rt::r_int(rt::item_at(cell, slot));
  if (!rt::to_int64(v, n) || n < 1 || n > presentation::kTableSpanMax) rt::fail("invalid table span");
  return n;
}

// Occupied squares, row by row; rows past the end are free.
class Grid {
 public:
  // The rightmost taken column inside the rectangle, or -1 when it is free.
  // Every position up to that column collides too, so a search resumes
  // right after it: the same leftmost free position as a step-by-step scan.
  int64_t collision(int64_t row, int64_t col, int64_t cols, int64_t rows, rt::Budget& work) const {
    int64_t found = -1;
    for (int64_t r = row; r < row + rows && r < static_cast<int64_t>(taken_.size()); ++r) {
      const std::vector<bool>& line = taken_[static_cast<size_t>(r)];
      int64_t end = std::min<int64_t>(col + cols, static_cast<int64_t>(line.size()));
      work.spend(std::max<int64_t>(end - col, 1));
      for (int64_t c = end - 1; c >= col && c > found; --c) {
        if (line[static_cast<size_t>(c)]) {
          found = c;
          break;
        }
      }
    }
    return found;
  }
  void take(int64_t row, int64_t col, int64_t cols, int64_t rows, rt::Budget& work) {
    work.spend(cols * rows);
    if (static_cast<int64_t>(taken_.size()) < row + rows) taken_.resize(static_cast<size_t>(row + rows));
    for (int64_t r = row; r < row + rows; ++r) {
      std::vector<bool>& line = taken_[static_cast<size_t>(r)];
      if (static_cast<int64_t>(line.size()) < col + cols) line.resize(static_cast<size_t>(col + cols));
      for (int64_t c = col; c < col + cols; ++c) line[static_cast<size_t>(c)] = true;
    }
  }
  // Rows above `row` can never be reached again.
  void forget_before(int64_t row) {
    while (first_ < row && first_ < static_cast<int64_t>(taken_.size())) {
      std::vector<bool>().swap(taken_[static_cast<size_t>(first_)]);
      ++first_;
    }
  }

 private:
  std::vector<std::vector<bool>> taken_;
  int64_t first_ = 0;
};

}  // namespace

Value f_ui_table(const Value& rows) {
  Grid grid;
  rt::Budget work(presentation::kWorkLimit, presentation::kWorkMessage);
  rt::ValueList placements;
  int64_t columns = 0, row_index = 0, row_count = 0;
  for (const Value& row : rt::r_list(rows).items()) {
    grid.forget_before(row_index);
    int64_t column = 0;
    for (const Value& cell : rt::r_list(row).items()) {
      int64_t cols = span(cell, presentation::records::table_cell::kColumnSpan),
              spans = span(cell, presentation::records::table_cell::kRowSpan);
      while (true) {
        if (column + cols > presentation::kTableColumnMax) rt::fail("table column limit");
        int64_t taken = grid.collision(row_index, column, cols, spans, work);
        if (taken < 0) break;
        column = taken + 1;
      }
      grid.take(row_index, column, cols, spans, work);
      placements.push_back(Value::list({Value::integer(row_index), Value::integer(column), Value::integer(cols),
                                        Value::integer(spans)}));
      row_count = std::max(row_count, row_index + spans);
      column += cols;
      columns = std::max(columns, column);
    }
    ++row_index;
  }
  row_count = std::max(row_count, row_index);
  return Value::list({Value::integer(columns), Value::integer(row_count), Value::list(std::move(placements))});
}

Value run(const Value& rows) { return rt::r_run(rows, f_ui_table); }

}  // namespace presentation_table
