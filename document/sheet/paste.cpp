// Clipboard text is tab-separated, with optional double-quoted cells that
// may hold tabs, line ends and doubled quotes. Its special characters are
// all ASCII, so the text is read byte by byte: no UTF-8 sequence holds an
// ASCII byte. A paste grows the sheet first and then writes the pasted
// rectangle column by column; any failure leaves the document as it was.
#include "document/sheet/paste.h"

#include <string>
#include <unordered_set>

#include "document/kernel/kernel.h"
#include "document/records/generated/arguments.h"
#include "document/sheet/grid.h"
#include "document/sheet/values.h"
#include "document/sheet/writeback.h"
#include "value/budget.h"
#include "value/generated/records.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;
namespace node = rt::node;
namespace nd = rt::rec::node;

namespace {

Value N(int64_t n) { return Value::native(n); }

// The rows are not empty and all have the same length once parse returns them; width() reads the
// first row and depends on that.
struct Parsed {
  std::vector<std::vector<Value>> rows;
  size_t width() const { return rows[0].size(); }
};

// Reads the text in one pass with three flags. `quoted` means inside a quoted cell, `closed` means
// its closing quote has been read and only a tab or line end may follow, and `ended` means the
// last character read finished a row.
Parsed parse(const Value& text) {
  std::string_view s = rt::r_text(text).text_view();
  if (s.empty()) rt::fail("Clipboard is empty");
  Parsed out;
  std::vector<Value> row;
  std::string cell;
  bool quoted = false, closed = false, ended = false;
  rt::Budget work = rt::Budget::unbounded();
  auto end_cell = [&] {
    work.spend();
    row.push_back(Value::text(cell));
    cell.clear();
    closed = false;
  };
  for (size_t i = 0; i < s.size(); ++i) {
    char ch = s[i];
    ended = false;
    if (quoted) {
      if (ch != '"') {
        cell += ch;
      } else if (i + 1 < s.size() && s[i + 1] == '"') {
        cell += '"';
        ++i;
      } else {
        quoted = false;
        closed = true;
      }
    } else if (ch == '"' && cell.empty() && !closed) {
      quoted = true;
    } else if (ch == '\t') {
      end_cell();
    } else if (ch == '\n' || ch == '\r') {
      end_cell();
      out.rows.push_back(std::move(row));
      // A vector that was moved from has no specified content, so it is cleared before the next
      // row uses it.
      row.clear();
      // Takes CR LF as one line end; otherwise the LF would add a row with one empty cell.
      if (ch == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
      ended = true;
    } else {
      if (closed) rt::fail("Unexpected text after a quoted clipboard cell");
      cell += ch;
    }
  }
  if (quoted) rt::fail("Unclosed clipboard quote");
  // A final line end does not start another row: "a\n" is one row and "a\n\n" is two, the second
  // with one empty cell. Text that stops without a line end, or on a tab, still has its last cell
  // to store.
  if (!ended) {
    end_cell();
    out.rows.push_back(std::move(row));
  }
  for (const std::vector<Value>& r : out.rows) {
    // Short rows are refused rather than padded, so f_vm_paste can index each row up to the width.
    if (r.size() != out.width()) rt::fail("Clipboard rows must have the same number of cells");
  }
  return out;
}

Value sheet_of(const Value& document, const Value& subject_id, const Value& sheet_key) {
  return f_vk_get(f_vk_get(f_vk_get(document, subject_id), Value::text("sheets")), sheet_key);
}

// Sorted by "at", so a paste position counts the columns in that order and not in the order the
// map stores them.
Value ordered_columns(const Value& sheet) { return f_vk_order(f_ss_pairs(vk_get(sheet, "columns")), Value::text("at")); }

// What a paste will touch, worked out before anything is written. `height` is the sheet's row
// count after the paste and is never below the current count.
struct PasteTarget {
  Parsed parsed;
  Value sheet;
  Value columns;  // ordered [key node, column] entries
  Value row, position;
  Value height;
};

// Shared by f_vm_paste_height, f_vm_entropy and f_vm_paste, so the height they report, the
// identities they ask for and the growth they perform follow from the same computation.
PasteTarget paste_target(const Value& document, const Value& arguments) {
  PasteTarget t;
  namespace pa = args::paste;
  t.parsed = parse(rt::r_get(arguments, N(pa::kText)));
  t.sheet = sheet_of(document, rt::r_get(arguments, N(pa::kSubject)), rt::r_get(arguments, N(pa::kSheet)));
  t.columns = ordered_columns(t.sheet);
  t.row = rt::r_int(rt::r_get(arguments, N(pa::kRow)));
  t.position = rt::r_int(rt::r_get(arguments, N(pa::kPosition)));
  if (rt::is_negative(t.row) || rt::is_negative(t.position)) rt::fail("Invalid paste position");
  // The paste may fill the last column but adds none: position 3 with width 2 needs 5 columns and
  // fails on a sheet with 4.
  Value right = rt::r_add(t.position, N(static_cast<int64_t>(t.parsed.width())));
  if (rt::compare_integers(right, N(static_cast<int64_t>(t.columns.items().size()))) > 0) {
    rt::fail("Paste would extend past the last column");
  }
  Value rows = node_integer(vk_get(t.sheet, "rows"));
  t.height = rows;
  rt::Budget work = rt::Budget::unbounded();
  for (size_t i = 0; i < t.parsed.rows.size(); ++i) {
    work.spend(static_cast<int64_t>(t.parsed.rows[i].size()) + 1);
    Value target = rt::r_add(t.row, N(static_cast<int64_t>(i)));
    // Only a row past the current height that has a non-empty cell raises the height. Pasting 4
    // rows at row 9 of a 10-row sheet, with text in the first two, gives height 11; the two blank
    // rows add nothing. A blank row above a filled one is still covered, because the filled row
    // raises the height past it.
    if (rt::compare_integers(target, t.height) < 0) continue;
    for (const Value& cell : t.parsed.rows[i]) {
      if (!cell.text_view().empty()) {
        t.height = rt::r_add(target, N(1));
        break;
      }
    }
  }
  if (rt::compare_integers(t.height, rows) > 0) check_sheet_rows(t.height);
  return t;
}

bool non_empty_text_node(const Value& n) {
  return node::is(n, node::NodeKind::Text) && node::payload(n).is_text() && !node::payload(n).text_view().empty();
}

// The sheet's identities followed by the fresh ones, or null without an
// identity axis.
Value grown_identities(const Value& sheet, int64_t rows, int64_t height, const Value& fresh) {
  Value axis = vk_get(sheet, "identities");
  // The null result tells f_vm_grow to leave the sheet without an axis.
  if (node::is(axis, node::NodeKind::Absent)) return Value();
  if (!node::is(axis, node::NodeKind::Seq) || static_cast<int64_t>(node::seq_items(axis).size()) != rows) {
    rt::fail("Invalid row identity axis");
  }
  const rt::ValueList& given = rt::r_list(fresh).items();
  if (static_cast<int64_t>(given.size()) != height - rows) rt::fail("New rows require host-assigned identities");
  // One set covers the sheet's own identities and the fresh ones, so a fresh identity that repeats
  // an existing one is refused as well as one given twice.
  std::unordered_set<std::string_view> seen;
  rt::ValueList items;
  for (const Value& id : node::seq_items(axis)) {
    if (!non_empty_text_node(id) || !seen.insert(node::payload(id).text_view()).second) rt::fail("Invalid row identity");
    items.push_back(id);
  }
  for (const Value& id : given) {
    if (!id.is_text() || id.text_view().empty() || !seen.insert(id.text_view()).second) {
      rt::fail("Duplicate or empty row identity");
    }
    items.push_back(node::text(id));
  }
  return node::seq(std::move(items));
}

Value step(const char* s) { return node::interned(s); }

}  // namespace

Value sheet_path(const Value& subject_id, const Value& sheet_key) {
  return Value::list({subject_id, step("sheets"), sheet_key});
}

rt::ValueList value_nodes(const Value& column) {
  Value values = vk_get(column, "values");
  // The list is returned by value, so callers can resize it and replace items without changing the
  // column.
  if (node::is(values, node::NodeKind::Seq)) return node::seq_items(values);
  rt::ValueList out;
  for (const SValue& v : read_vector(values)) out.push_back(node::integer(v.data));
  return out;
}

Value f_vm_parse_tsv(const Value& text) {
  rt::ValueList rows;
  for (std::vector<Value>& row : parse(text).rows) rows.push_back(Value::list(std::move(row)));
  return Value::list(std::move(rows));
}

Value f_vm_paste_height(const Value& document, const Value& arguments) { return paste_target(document, arguments).height; }

// Predicts how many rows a command will add to a sheet that keeps identities, and answers 0 for
// other commands, for sheets without identities and when the sheet is already tall enough. It
// writes nothing.
Value f_vm_entropy(const Value& document, const Value& command, const Value& arguments) {
  std::string_view word = command.is_text() ? command.text_view() : std::string_view();
  if (word != "cell" && word != "grid-paste") return N(0);
  // "cell" and "grid-paste" name their sheet alike.
  namespace cell = args::cell;
  static_assert(args::paste::kSheet == cell::kSheet);
  Value sheet = f_vk_path(
      document, sheet_path(rt::r_get(arguments, N(cell::kSubject)), rt::r_get(arguments, N(cell::kSheet))), N(0));
  if (node::is(vk_get(sheet, "identities"), node::NodeKind::Absent)) return N(0);
  Value rows = node_integer(vk_get(sheet, "rows"));
  Value needed = rows;
  if (word == "grid-paste") {
    needed = paste_target(document, arguments).height;
  } else {
    Value collection = rt::r_get(arguments, N(cell::kCollection));
    Value input = rt::r_get(arguments, N(cell::kInput));
    if (collection.is_text() && collection.text_view() == "columns" && !rt::r_text(input).text_view().empty()) {
      // A cell edit needs its row to exist: row 12 of a 10-row sheet needs 13 rows, so 3
      // identities. An empty input asks for none.
      needed = rt::r_add(rt::r_decimal(rt::r_get(arguments, N(cell::kRow))), N(1));
    }
  }
  Value more = rt::r_sub(needed, rows);
  if (!rt::is_positive(more)) return N(0);
  // Refuses a height beyond the limit here, before the count of new identities is handed back.
  check_sheet_rows(needed);
  return more;
}

// Lengthens the identity axis, the columns and the row count together, so they stay equal in
// length. Each vk_replace result feeds the next and the document itself is replaced last, so a
// failure on the way returns no half-grown sheet.
Value f_vm_grow(const Value& document, const Value& subject_id, const Value& sheet_key, const Value& height,
                const Value& identities) {
  Value path = sheet_path(subject_id, sheet_key);
  Value sheet = f_vk_path(document, path, N(0));
  Value rows_value = node_integer(vk_get(sheet, "rows"));
  // Growing never shrinks: a sheet that is already tall enough comes back as it is, and the given
  // identities are not looked at.
  if (rt::compare_integers(rows_value, rt::r_int(height)) >= 0) return document;
  // Must come before the height is converted to a native integer and before the columns are
  // resized to it.
  check_sheet_rows(height);
  int64_t rows = rows_value.as_native(), target = height.as_native();
  Value axis = grown_identities(sheet, rows, target, identities);
  Value grown = sheet;
  if (!axis.is_null()) grown = vk_replace(grown, Value::list({step("identities")}), axis);
  Value null_node = node::null();
  Value column_pairs = f_ss_pairs(vk_get(sheet, "columns"));
  for (const Value& entry : column_pairs.items()) {
    rt::ValueList values = value_nodes(node::pair_value(entry));
    // The new rows are appended at the end, so a column of another length would have its values
    // and the new blanks at the wrong rows.
    if (static_cast<int64_t>(values.size()) != rows) rt::fail("Column length does not match the sheet");
    values.resize(static_cast<size_t>(target), null_node);
    Value key = rt::r_get(node::pair_key(entry), N(nd::kPayload));
    grown = vk_replace(grown, Value::list({step("columns"), key, step("values")}), node::seq(std::move(values)));
  }
  grown = vk_replace(grown, Value::list({step("rows")}), node::integer(height));
  return vk_replace(document, path, grown);
}

// Validates the target, grows the sheet, writes the rectangle into copies of the columns and
// recalculates the subject once at the end.
Value f_vm_paste(const Value& document, const Value& arguments) {
  PasteTarget t = paste_target(document, arguments);
  namespace pa = args::paste;
  Value subject_id = rt::r_get(arguments, N(pa::kSubject)), sheet_key = rt::r_get(arguments, N(pa::kSheet));
  // The identities are an optional last argument: they are read only when the argument list is
  // long enough to hold them.
  Value fresh = rt::r_length(arguments).as_native() > static_cast<int64_t>(pa::kIdentities)
                    ? rt::r_get(arguments, N(pa::kIdentities))
                    : Value::list();
  Value grown_document = f_vm_grow(document, subject_id, sheet_key, t.height, fresh);
  Value path = sheet_path(subject_id, sheet_key);
  // Sheet and columns are read again, because those in the paste target are from before the growth
  // and still have the old length.
  Value sheet = f_vk_path(grown_document, path, N(0));
  Value columns = ordered_columns(sheet);
  // Rows at or below the paste height hold only empty cells and are skipped.
  int64_t height = t.height.as_native(), position = t.position.as_native();
  // A paste that starts at or below the final height contains nothing but empty cells. Setting row
  // to the height makes the write loop skip it: blank text at row 50 of a 10-row sheet changes no
  // value. A row below the height is the only one converted to a native integer.
  int64_t row = rt::compare_integers(t.row, t.height) < 0 ? t.row.as_native() : height;
  rt::Budget work = rt::Budget::unbounded();
  for (size_t j = 0; j < t.parsed.width(); ++j) {
    const Value& entry = columns.items()[static_cast<size_t>(position) + j];
    const Value& column = node::pair_value(entry);
    // Columns to the left may already be written, but only into the local sheet, so failing here
    // leaves the caller's document untouched.
    if (!node::is(vk_get(column, "formula"), node::NodeKind::Absent)) {
      rt::fail("Paste includes a calculated column; no cells were changed");
    }
    Value type = Value::text(word_of(vk_get(column, "type")));
    rt::ValueList values = value_nodes(column);
    for (size_t i = 0; i < t.parsed.rows.size() && row + static_cast<int64_t>(i) < height; ++i) {
      work.spend();
      Value& old = values[static_cast<size_t>(row) + i];
      // The column's type decides how the clipboard text is read. Empty cells inside the rectangle
      // are written too, so they replace what was there.
      old = vk_replace(old, Value::list(), f_vk_value(type, t.parsed.rows[i][j]));
    }
    Value key = rt::r_get(node::pair_key(entry), N(nd::kPayload));
    sheet = vk_replace(sheet, Value::list({step("columns"), key, step("values")}), node::seq(std::move(values)));
  }
  Value pasted = vk_replace(grown_document, path, sheet);
  Value subject = f_vk_recalculate(f_vk_get(pasted, subject_id));
  return vk_replace(pasted, Value::list({subject_id}), subject);
}

}  // namespace velmar
