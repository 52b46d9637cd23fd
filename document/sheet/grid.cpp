// Grid selection, summary, copy and CSV. Coordinates are runtime integers;
// loops over a selection's rows stop at the rows a column actually holds
// wherever the rows beyond would add nothing, and the texts that a
// selection's size decides (Copy) are bounded by kMaxSheetRows.
#include "document/sheet/grid.h"

#include <string>

#include "document/kernel/kernel.h"
#include "document/records/generated/arguments.h"
#include "document/records/sheet.h"
#include "document/sheet/values.h"
#include "value/budget.h"
#include "value/decimal.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;

namespace {

Value N(int64_t n) { return Value::native(n); }

// Brings an index into 0 to count - 1: with a count of 5, 7 becomes 4 and -2 becomes 0. The count
// must be positive, since a count of 0 turns a non-negative index into -1; f_vm_select returns
// before it clamps when the grid has no rows or no columns.
Value clamp(const Value& index, const Value& count) {
  if (rt::is_negative(index)) return N(0);
  if (rt::compare_integers(index, count) >= 0) return rt::r_sub(count, N(1));
  return index;
}

// An inclusive rectangle with top <= bottom and left <= right, as bounds_of builds it; a single
// cell has equal corners.
struct Bounds {
  Value top, left, bottom, right;
};

// The active cell and the anchor may be any two opposite corners, so each axis is put in order on
// its own: row 5 with anchor row 2 gives top 2 and bottom 5, whatever the columns do.
Bounds bounds_of(const Value& selection) {
  namespace s = records::selection;
  Value r = rt::r_int(s::row(selection)), c = rt::r_int(s::column(selection));
  Value ar = rt::r_int(s::anchor_row(selection)), ac = rt::r_int(s::anchor_column(selection));
  bool rows_in_order = rt::compare_integers(r, ar) <= 0;
  bool columns_in_order = rt::compare_integers(c, ac) <= 0;
  return Bounds{rows_in_order ? r : ar, columns_in_order ? c : ac, rows_in_order ? ar : r, columns_in_order ? ac : c};
}

// Wraps the text in quotes and doubles each quote inside, so a"b becomes "a""b" and an empty text
// becomes "". Tabs, commas and line ends need no other escape, and the clipboard parser in
// paste.cpp undoes exactly this form.
void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (char ch : text) {
    if (ch == '"') out += '"';
    out += ch;
  }
  out += '"';
}

// The display text at a row of a grid column; "" beyond its values.
std::string_view display_at(const Value& column, const Value& row) {
  Value display = records::grid_column::texts(column);
  const rt::ValueList& texts = rt::r_list(display).items();
  int64_t r;
  // A row too large for 64 bits is treated like any row past the end. The result is a view and not
  // a copy, so it may be used only while the column's text lives.
  if (!rt::to_int64(row, r) || r < 0 || r >= static_cast<int64_t>(texts.size())) return {};
  return rt::r_text(texts[static_cast<size_t>(r)]).text_view();
}

// A filter on characters, not a parser: "-12.5" passes, "1,000" and "1e5" fail on a character, and
// "" and "-" fail for want of a digit. Where a sign or point stands is not looked at.
bool numeric(std::string_view t) {
  bool digit = false;
  for (char ch : t) {
    if (ch >= '0' && ch <= '9') {
      digit = true;
    } else if (ch != '-' && ch != '.') {
      return false;
    }
  }
  return digit;
}

// The number of rows from low to high inclusive: 2 to 4 gives 3. A bound that does not fit 64 bits
// gives INT64_MAX, so the comparison with the row limit in f_vm_copy refuses it.
int64_t span(const Value& low, const Value& high) {
  int64_t lo, hi;
  if (!rt::to_int64(low, lo) || !rt::to_int64(high, hi)) return INT64_MAX;
  return hi - lo + 1;
}

}  // namespace

// A count equal to the limit passes. The comparison is made on runtime integers, so callers can
// run it before they convert a height to a native integer, as f_vm_grow does.
void check_sheet_rows(const Value& rows) {
  if (rt::compare_integers(rows, N(kMaxSheetRows)) > 0) rt::fail("Choose a row within the first 1,048,576 rows");
}

Value f_vm_clamp(const Value& index, const Value& count) { return clamp(rt::r_int(index), rt::r_int(count)); }

// The result is again a selection record, with the top left corner in the active cell's place and
// the bottom right corner in the anchor's.
Value f_vm_bounds(const Value& selection) {
  Bounds b = bounds_of(selection);
  return records::selection::make(b.top, b.left, b.bottom, b.right);
}

// Works out the new active cell from the move word, clamps it to the grid and then decides where
// the anchor goes. The words "all", "row" and "column" build a whole range and return early,
// without reading the extend flag.
Value f_vm_select(const Value& arguments) {
  namespace sa = args::select;
  Value rows = rt::r_int(rt::r_get(arguments, N(sa::kRows)));
  Value columns = rt::r_int(rt::r_get(arguments, N(sa::kColumns)));
  if (rt::compare_integers(rows, N(0)) == 0 || rt::compare_integers(columns, N(0)) == 0) {
    return records::selection::make(N(0), N(0), N(0), N(0));
  }
  Value selection = rt::r_get(arguments, N(sa::kSelection));
  Value move = rt::r_get(arguments, N(sa::kMove));
  Value r = rt::r_int(records::selection::row(selection));
  Value c = rt::r_int(records::selection::column(selection));
  // A move that is not a text matches no word below, and neither does an unknown word: the current
  // cell is then just clamped to the grid.
  std::string_view m = move.is_text() ? move.text_view() : std::string_view();
  // Read on demand, so a move that takes no row or column does not touch those arguments.
  auto a = [&] { return rt::r_int(rt::r_get(arguments, N(sa::kRow))); };
  auto b = [&] { return rt::r_int(rt::r_get(arguments, N(sa::kColumn))); };
  Value last_row = rt::r_sub(rows, N(1)), last_column = rt::r_sub(columns, N(1));
  using records::selection::make;
  if (m == "all") return make(last_row, last_column, N(0), N(0));
  if (m == "row") return make(clamp(a(), rows), last_column, clamp(a(), rows), N(0));
  if (m == "column") return make(last_row, clamp(b(), columns), N(0), clamp(b(), columns));
  if (m == "goto") {
    r = a();
    c = b();
  } else if (m == "up") {
    r = rt::r_sub(r, N(1));
  } else if (m == "down") {
    r = rt::r_add(r, N(1));
  } else if (m == "left") {
    c = rt::r_sub(c, N(1));
  } else if (m == "right") {
    c = rt::r_add(c, N(1));
  } else if (m == "tab") {
    c = rt::r_add(c, N(1));
    // Tab past the last column wraps to the next row: with 3 columns, column 2 goes to column 0
    // one row down. From the last cell the row is clamped back, which leaves the first column of
    // the last row.
    if (rt::compare_integers(c, columns) >= 0) {
      r = rt::r_add(r, N(1));
      c = N(0);
    }
  } else if (m == "backtab") {
    c = rt::r_sub(c, N(1));
    if (rt::is_negative(c)) {
      c = last_column;
      r = rt::r_sub(r, N(1));
    }
  } else if (m == "home") {
    c = N(0);
  } else if (m == "end") {
    c = last_column;
  } else if (m == "first") {
    r = N(0);
    c = N(0);
  } else if (m == "last") {
    r = last_row;
    c = last_column;
  } else if (m == "page-up") {
    // For the page moves the row argument is a distance in rows, not a target row.
    r = rt::r_sub(r, a());
  } else if (m == "page-down") {
    r = rt::r_add(r, a());
  }
  // One clamp serves every move above, so the branches may step outside the grid, to row -1 or to
  // row `rows`.
  r = clamp(r, rows);
  c = clamp(c, columns);
  // Without extend the anchor collapses onto the new cell; with it the old anchor stays and the
  // range stretches between the two.
  if (!rt::truth(rt::r_get(arguments, N(sa::kExtend)))) return make(r, c, r, c);
  return make(r, c, records::selection::anchor_row(selection), records::selection::anchor_column(selection));
}

Value f_vm_summary(const Value& columns, const Value& selection) {
  Bounds b = bounds_of(selection);
  // Counts the whole rectangle, also rows beyond the values a column holds: rows 2 to 4 and
  // columns 1 to 2 make 3 * 2 = 6 cells.
  Value cells = rt::r_mul(rt::r_add(rt::r_sub(b.bottom, b.top), N(1)), rt::r_add(rt::r_sub(b.right, b.left), N(1)));
  int64_t numeric_count = 0;
  Decimal sum{N(0), 0};
  rt::Budget work = rt::Budget::unbounded();
  for (Value c = b.left; rt::compare_integers(c, b.right) <= 0; c = rt::r_add(c, N(1))) {
    Value column = rt::r_get(columns, c);
    Value type = records::grid_column::type(column);
    if (type.is_text() && type.text_view() == "number") {
      const Value texts = records::grid_column::texts(column);
      int64_t held = static_cast<int64_t>(rt::r_list(texts).items().size());
      // The lower of the selection's bottom and the column's last held row. A column without
      // values gives -1, so the loop does not run for a top of 0 or more.
      Value last = rt::compare_integers(b.bottom, N(held - 1)) < 0 ? b.bottom : N(held - 1);
      for (Value r = b.top; rt::compare_integers(r, last) <= 0; r = rt::r_add(r, N(1))) {
        work.spend();
        std::string_view text = display_at(column, r);
        if (!numeric(text)) continue;
        SValue number = read_value(f_vk_number(Value::text(text)));
        sum = add(sum, number.number());
        ++numeric_count;
      }
    }
  }
  return records::summary::make(cells, N(numeric_count), Value::text(decimal_text(sum)));
}

Value f_vm_numeric(const Value& text) { return Value::boolean(numeric(rt::r_text(text).text_view())); }

Value f_vm_copy(const Value& columns, const Value& selection) {
  Bounds b = bounds_of(selection);
  // Checked before any text is built, because Copy writes a quoted cell for each selected row,
  // even where the column holds no value.
  if (span(b.top, b.bottom) > kMaxSheetRows) rt::fail("Choose a row within the first 1,048,576 rows");
  std::string out;
  rt::Budget work = rt::Budget::unbounded();
  for (Value r = b.top; rt::compare_integers(r, b.bottom) <= 0; r = rt::r_add(r, N(1))) {
    if (rt::compare_integers(r, b.top) > 0) out += '\n';
    for (Value c = b.left; rt::compare_integers(c, b.right) <= 0; c = rt::r_add(c, N(1))) {
      work.spend();
      if (rt::compare_integers(c, b.left) > 0) out += '\t';
      append_quoted(out, display_at(rt::r_get(columns, c), r));
    }
  }
  return Value::text(std::move(out));
}

Value f_vm_quote(const Value& text) {
  std::string out;
  append_quoted(out, rt::r_text(text).text_view());
  return Value::text(std::move(out));
}

Value f_vm_csv(const Value& columns) {
  const rt::ValueList& list = rt::r_list(columns).items();
  // Without columns there is no header line either, and the result is the empty text.
  if (list.empty()) return Value::text("");
  std::string out;
  size_t rows = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ',';
    append_quoted(out, rt::r_text(records::grid_column::header(list[i])).text_view());
    const Value texts = records::grid_column::texts(list[i]);
    // The longest column sets the number of records; display_at fills the shorter ones with empty
    // cells.
    rows = std::max(rows, rt::r_list(texts).items().size());
  }
  out += "\r\n";
  rt::Budget work = rt::Budget::unbounded();
  for (size_t r = 0; r < rows; ++r) {
    work.spend(static_cast<int64_t>(list.size()));
    for (size_t i = 0; i < list.size(); ++i) {
      if (i > 0) out += ',';
      append_quoted(out, display_at(list[i], N(static_cast<int64_t>(r))));
    }
    out += "\r\n";
  }
  return Value::text(std::move(out));
}

}  // namespace velmar
