// The driver of the xlsx import: the main part, the workbook part with its
// shared strings, date styles, date system and sheets, each worksheet's
// cells and row index, then the assembly of one spreadsheet subject, the
// agreement loop that keeps a translated formula only where its exact
// result agrees with the value Excel stored, the recalculation and the
// vocabulary check. Rows outside Excel's 1..1,048,576 and cells past column
// XFD are left out with a notice, so the row index is bounded before it is
// allocated.
#include <algorithm>
#include <map>
#include <unordered_set>

#include "document/contracts/contracts.h"
#include "document/exchange/package/package.h"
#include "document/exchange/sheet/internal/xlsx.h"
#include "document/exchange/sheet/sheet.h"
#include "document/kernel/kernel.h"
#include "document/limits.h"
#include "document/records/contract.h"
#include "document/records/diagnostic.h"
#include "document/records/sheet.h"
#include "document/records/xml.h"
#include "document/sheet/sheet.h"
#include "value/budget.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;
namespace node = rt::node;
namespace rel = records::package_relationship;
using namespace xlsx;

namespace {

// XFD is column 24 * 676 + 6 * 26 + 4 = 16384 counted from 1, so the last 0-based column that is
// kept is 16383.
constexpr int64_t kExcelColumns = 16384;
// The cap is 4,194,304 cells, which the 15-byte estimate reaches at about 63 million bytes of
// sheet text. Without it a long text with few cells would reserve far more than it fills.
constexpr size_t kReservedCells = size_t{1} << 22;

Value T(std::string_view s) { return Value::text(s); }
std::string S(const Value& v) { return std::string(v.text_view()); }

Value entry(const char* key, Value value) { return node::pair(node::text(key), std::move(value)); }

// The cell handler holds references to the workbook and to the local sheet and fills the sheet
// while the text is streamed. What the stream returns is a tree that is then asked only for the
// parts beside the cells: columns, merges, conditional formatting and tables.
ImportSheet read_sheet(ImportWorkbook& workbook, const std::string& name, const std::string& part) {
  Value folder = f_vdi_folder(T(part));
  ImportSheet sheet;
  sheet.name = name;
  SheetCells cells(workbook, sheet);
  const Value text = f_vdi_part(workbook.parts, T(part));
  // A well-formed cell that is read takes 15 bytes at the least
  // (<c><v>1</v></c>): room for that many, up to a bound, spares the moves
  // of a growing vector (which still grows past it). Room reserved and not
  // used is never touched.
  sheet.cells.reserve(std::min<size_t>(rt::r_text(text).text_view().size() / 15, kReservedCells));
  Value root = f_vxi_stream_sheet(rt::r_text(text).text_view(), cells);
  // This must run after the stream has ended and before anything looks a cell up, because the row
  // index is built here and not while cells arrive.
  cells.finish();

  if (const Value* cols = child(root, "x:cols")) {
    // One column is enough for the notice, so the loop stops there and the notice's count grows by
    // one for the sheet, not for each column.
    for (const Value* col : children_named(*cols, "x:col"))
      if (attr_true(*col, "customWidth") || attr_true(*col, "hidden")) {
        workbook.notices.add("Column widths and hidden columns are not imported");
        break;
      }
  }
  const Value* merges = child(root, "x:mergeCells");
  if (merges && child(*merges, "x:mergeCell")) workbook.notices.add("Merged cells are imported as separate cells");
  if (child(root, "x:conditionalFormatting") || child(root, "x:dataValidations"))
    workbook.notices.add("Conditional formatting and data validation are not imported");
  const Value relationships = f_vdi_relationships(workbook.parts, folder, T(part));
  for (const Value& r : relationships.items()) {
    std::string type = S(rel::type(r));
    if (type == "drawing") workbook.notices.add("Charts, pictures and shapes on sheets are not imported");
    if (type == "comments" || type == "threadedComment") workbook.notices.add("Comments are not imported");
    if (type == "pivotTable") workbook.notices.add("Pivot tables are imported as their values");
  }
  if (const Value* parts = child(root, "x:tableParts")) {
    for (const Value* table_part : children_named(*parts, "x:tablePart")) {
      std::string_view id = attr(*table_part, "r:id");
      // A table part names only a relationship id, and the relationship with the same id gives the
      // part to read. A table that cannot be read is passed over. Both lists are filled together,
      // so the name at an index belongs to the table at that index.
      for (const Value& r : relationships.items()) {
        if (rel::id(r).text_view() != id) continue;
        ExcelTable table;
        if (!f_vxi_read_table(workbook, S(rel::target(r)), table)) continue;
        sheet.tables.push_back(table.name);
        sheet.excel_tables.push_back(std::move(table));
      }
    }
  }
  return sheet;
}

// Turns a stored cell into the value node of the document. A missing cell and a "blank" one both
// become null. An error becomes a symbol, which is why the vocabulary check below reads a symbol
// tag as an error value.
Value value_node(const ImportCell* cell) {
  if (!cell) return node::null();
  const std::string& kind = cell->kind;
  if (kind == "number") return f_vxi_number_node(decimal_of(cell->value));
  if (kind == "text") return node::text(cell->value);
  if (kind == "boolean") return node::boolean(cell->value.as_bool());
  if (kind == "date") return node::tagged(node::kTagTemporal, node::text(cell->value));
  if (kind == "error") return node::symbol(cell->value.text_view());
  return node::null();
}

// Writes one sheet from its layout. The values written are those Excel stored, also where a
// formula stands beside them, so the later calculation has something to be compared with.
Value sheet_node(const ImportSheet& sheet, int64_t ordinal) {
  const SheetLayout& layout = sheet.layout;
  rt::ValueList pairs{entry("ordinal", node::integer(ordinal)), entry("title", node::text(sheet.name)),
                      entry("rows", node::integer(layout.rows))};
  if (!layout.columns.empty()) {
    rt::ValueList columns;
    for (const ImportColumn& column : layout.columns) {
      // The list gets exactly one value per data row, with null for a place without a cell, so
      // that position i stays Excel row first_row + i. With first_row 1 and 3 rows, the values
      // come from 0-based rows 1, 2 and 3.
      rt::ValueList values;
      values.reserve(static_cast<size_t>(layout.rows));
      for (int64_t i = 0; i < layout.rows; ++i)
        values.push_back(value_node(f_vxi_cell_at(sheet, column.column, layout.first_row + i)));
      rt::ValueList c{entry("at", node::integer(column.column))};
      if (!column.header.empty()) c.push_back(entry("header", node::text(column.header)));
      c.push_back(entry("type", node::symbol(column.kind)));
      c.push_back(entry("values", node::seq(std::move(values))));
      // A null expression leaves the formula out and keeps the values. The agreement loop depends
      // on this: it drops a formula by clearing the expression and building the subject again.
      if (!column.expression.is_null()) c.push_back(entry("formula", column.expression));
      columns.push_back(node::pair(node::text(column.key), node::map(std::move(c))));
    }
    pairs.push_back(entry("columns", node::map(std::move(columns))));
  }
  if (!layout.cells.empty()) {
    rt::ValueList cells;
    for (const PlacedCell& placed : layout.cells) {
      // The translation sets the kind only for some cells; an empty kind means that the type is
      // taken from the cell itself.
      std::string type = placed.kind.empty() ? f_vxi_cell_type(placed, "any") : placed.kind;
      // The row written is the position in the spreadsheet, not the Excel row, and the two can
      // differ. The column is the Excel column.
      rt::ValueList c{entry("at", node::seq({node::integer(placed.column), node::integer(placed.position)})),
                      entry("type", node::symbol(type)), entry("value", value_node(&placed.cell))};
      if (!placed.expression.is_null()) c.push_back(entry("formula", placed.expression));
      cells.push_back(node::pair(node::text(placed.key), node::map(std::move(c))));
    }
    pairs.push_back(entry("cells", node::map(std::move(cells))));
  }
  return node::map(std::move(pairs));
}

// Builds the whole subject anew from the workbook records and changes none of them, so it can be
// called again after expressions were cleared. The place in the sheet list is the ordinal.
Value book(const ImportWorkbook& workbook, const std::string& title, const std::string& summary,
           const std::string& date) {
  rt::ValueList sheets;
  for (size_t i = 0; i < workbook.sheets.size(); ++i)
    sheets.push_back(node::pair(node::text(workbook.sheets[i].key),
                                sheet_node(workbook.sheets[i], static_cast<int64_t>(i))));
  return node::map({entry("conforms", node::tagged(node::kTagReference, node::text("vocab/spreadsheet/v0"))),
                    entry("title", node::text(title)), entry("summary", node::text(summary)),
                    entry("status", node::symbol("draft")),
                    entry("at", node::tagged(node::kTagTemporal, node::text(date))),
                    entry("arithmetic", node::map({entry("scale", node::integer(15)),
                                                   entry("rounding", node::symbol("half-up"))})),
                    entry("sheets", node::map(std::move(sheets)))});
}

// Tells whether a computed value matches the stored cell. The kinds must match too: a computed
// true does not agree with a stored number 1. The one exception is a blank result, which agrees
// with a stored empty text as well as with no cell.
bool same(const ImportCell* stored, const SValue& computed) {
  // A formula cell without a stored value (openpyxl writes none) has
  // nothing Velmar's result could differ from.
  if (stored && stored->kind == "blank") return true;
  if (!stored) return computed.kind == VKind::Blank;
  switch (computed.kind) {
    case VKind::Number:
      // Only the computed side goes through f_vxi_fifteen. The stored number is compared as it was
      // read, and the comparison is exact after that, with no tolerance.
      return stored->kind == "number" && compare(f_vxi_fifteen(computed.number()), decimal_of(stored->value)) == 0;
    case VKind::Blank: return stored->kind == "text" && stored->value.text_view().empty();
    case VKind::Error: return stored->kind == "error" && stored->value.text_view() == computed.data.text_view();
    case VKind::Boolean: return stored->kind == "boolean" && stored->value.as_bool() == computed.truth;
    case VKind::Text: return stored->kind == "text" && stored->value.text_view() == computed.data.text_view();
    case VKind::Date: return stored->kind == "date" && stored->value.text_view() == computed.data.text_view();
  }
  return false;
}

// Returns a reference into the layout, so assigning a null value to it is what drops the formula.
// The index counts columns or placed cells depending on the flag, and is valid only while those
// lists keep their order.
Value& expression_of(ImportWorkbook& workbook, const TranslatedFormula& f) {
  SheetLayout& layout = workbook.sheets[f.sheet].layout;
  return f.column ? layout.columns[f.index].expression : layout.cells[f.index].expression;
}

// A column formula is judged as a whole: one differing row among a thousand makes the column keep
// its values only. A result with another number of values than the sheet has data rows is refused
// before any row is compared.
bool agree(const ImportWorkbook& workbook, const TranslatedFormula& f, const std::vector<SValue>& values) {
  const ImportSheet& sheet = workbook.sheets[f.sheet];
  if (!f.column) return !values.empty() && same(&sheet.layout.cells[f.index].cell, values[0]);
  const ImportColumn& column = sheet.layout.columns[f.index];
  if (static_cast<int64_t>(values.size()) != sheet.layout.rows) return false;
  for (size_t i = 0; i < values.size(); ++i)
    if (!same(f_vxi_cell_at(sheet, column.column, sheet.layout.first_row + static_cast<int64_t>(i)), values[i]))
      return false;
  return true;
}

// Drops formulas until every kept one agrees with what Excel stored. The
// formulas are found by their [sheet key, key] pair, never by a label
// joined with ".", which keys of two nodes could share. `last` and `memo`
// are left with the calculation of the subject returned.
Value agreement(ImportWorkbook& workbook, std::vector<TranslatedFormula>& formulas, Value subject,
                const std::string& title, const std::string& summary, const std::string& date, Calculation& last,
                CalcMemo& memo) {
  // The flag is part of the key because a column and a placed cell of one sheet could have the
  // same key. The map is built once, since dropping a formula clears its expression but moves no
  // entry and changes no key.
  std::map<std::tuple<std::string, std::string, bool>, size_t> by_key;
  for (size_t i = 0; i < formulas.size(); ++i) {
    const ImportSheet& sheet = workbook.sheets[formulas[i].sheet];
    const std::string& key = formulas[i].column ? sheet.layout.columns[formulas[i].index].key
                                                : sheet.layout.cells[formulas[i].index].key;
    by_key.emplace(std::make_tuple(sheet.key, key, formulas[i].column), i);
  }
  bool changed = true;
  // Dropping a formula puts stored values where computed ones stood, which can change the result
  // of formulas that read them, so everything is calculated again. A further pass follows only
  // after a formula was removed, so the loop ends. The last pass changes nothing, which is why its
  // calculation belongs to the returned subject.
  while (changed) {
    changed = false;
    // A fresh memo for each pass keeps results of the previous subject, with formulas since
    // dropped, out of this calculation.
    memo = CalcMemo{};
    last = calculate(subject, CalcOptions{false, &memo});
    const Calculation& calc = last;
    bool cycle = false;
    for (const Value& d : calc.diagnostics) {
      std::string code = S(records::sheet_diagnostic::code(d));
      if (code == "cycle") {
        // A stale value does not stop the import, because the comparison below decides what
        // happens where stored and computed values differ. Any other code except a cycle ends the
        // import with an error.
        cycle = true;
      } else if (code != "stale-value") {
        Value where = records::sheet_diagnostic::where(d);
        rt::fail("The converted workbook is not consistent (" + code + " at " +
                 (where.is_text() ? S(where) : S(f_vk_display(where))) + ")");
      }
    }
    if (cycle) {
      // A cycle drops every translated formula of the workbook, also those outside the cycle. The
      // pass then starts over without comparing, because the calculation at hand describes the
      // subject that was just replaced.
      for (const TranslatedFormula& f : formulas) expression_of(workbook, f) = Value();
      workbook.notices.add("Formulas that depend on their own results are kept as values");
      subject = book(workbook, title, summary, date);
      changed = true;
      continue;
    }
    for (int32_t index : calc.order) {
      const CalcNode& n = calc.nodes[static_cast<size_t>(index)];
      if (!has_formula(n)) continue;
      // A node is matched to its translated formula by sheet, key and kind of place. Formulas that
      // are not found, or whose expression is already cleared, are left alone.
      auto found = by_key.find(std::make_tuple(S(n.sheet), S(n.name), n.column));
      if (found == by_key.end()) continue;
      const TranslatedFormula& f = formulas[found->second];
      Value& expression = expression_of(workbook, f);
      if (expression.is_null()) continue;
      if (agree(workbook, f, *calc.computed[static_cast<size_t>(index)])) continue;
      expression = Value();
      workbook.notices.add(
          "A formula keeps only its value where Velmar's exact result differs from the value Excel stored");
      changed = true;
    }
    if (changed) subject = book(workbook, title, summary, date);
  }
  return subject;
}

// ---- The vocabulary check -------------------------------------------------------

// The forms of column values that the vocabulary's `value` rule and the
// canonical encoding treat alike: every member of one form passes or fails
// both as any other does. An error value's form is its name.
enum class Form { None, Null, Bool, Int, Decimal, Text, Date, Error };

// The number of items is checked as well as the kind, so a node with extra items gets no form. A
// lone surrogate is refused because it has no valid UTF-8 encoding.
bool text_node(const Value& n) {
  return node::kind_of(n) == node::NodeKind::Text && n.items().size() == 2 && node::payload(n).is_text() &&
         !node::payload(n).text_object().lone_surrogate;
}

bool int_node(const Value& n) {
  return node::kind_of(n) == node::NodeKind::Int && n.items().size() == 2 && node::payload(n).is_text() &&
         rt::canonical_decimal(node::payload(n).text_view());
}

// Tags stand in a node as text, so the three numbers are spelled once here and compared as strings
// for each value.
const std::string kDecimalTag = std::to_string(node::kTagDecimal);
const std::string kDateTag = std::to_string(node::kTagTemporal);
const std::string kErrorTag = std::to_string(node::kTagSymbol);

// Sorts a value into its form, or None when its structure is not exactly the expected one. For an
// error the returned view points into the value's own text, so the value must outlive the pair.
std::pair<Form, std::string_view> form_of(const Value& v) {
  switch (node::kind_of(v)) {
    case node::NodeKind::Null: return {v.items().size() == 1 ? Form::Null : Form::None, {}};
    case node::NodeKind::Bool:
      return {v.items().size() == 2 && node::payload(v).is_bool() ? Form::Bool : Form::None, {}};
    case node::NodeKind::Int: return {int_node(v) ? Form::Int : Form::None, {}};
    case node::NodeKind::Text: return {text_node(v) ? Form::Text : Form::None, {}};
    case node::NodeKind::Tagged: {
      // The tag is read as the canonical spelling of its number.
      if (v.items().size() != 3 || !node::tag_text(v).is_text()) return {Form::None, {}};
      std::string_view tag = node::tag_text(v).text_view();
      if (tag == kDecimalTag) {
        const Value& content = node::tag_content(v);
        // A decimal is a tag around a sequence of exactly two integer nodes; any other content has
        // no form.
        bool pair = node::kind_of(content) == node::NodeKind::Seq && content.items().size() == 2 &&
                    node::payload(content).is_list() && node::seq_items(content).size() == 2 &&
                    int_node(node::seq_items(content)[0]) && int_node(node::seq_items(content)[1]);
        return {pair ? Form::Decimal : Form::None, {}};
      }
      const Value& content = node::tag_content(v);
      // Dates and errors share this test: both need a text that is not empty.
      if (!text_node(content) || node::payload(content).text_view().empty()) return {Form::None, {}};
      if (tag == kDateTag) return {Form::Date, {}};
      if (tag == kErrorTag) return {Form::Error, node::payload(content).text_view()};
      return {Form::None, {}};
    }
    default: return {Form::None, {}};
  }
}

// A column's values cut to the first value of each form; false when a value
// is of none.
bool sample_values(const Value& values, rt::ValueList& sample) {
  // A linear search is enough, since the list holds one entry per form and one per distinct error
  // name. A column of 10,000 decimals, some nulls and the errors #N/A and #REF! is cut to four
  // values. An empty column gives an empty sample and passes.
  std::vector<std::pair<Form, std::string_view>> seen;
  for (const Value& v : node::seq_items(values)) {
    auto form = form_of(v);
    if (form.first == Form::None) return false;
    if (std::find(seen.begin(), seen.end(), form) != seen.end()) continue;
    seen.push_back(form);
    sample.push_back(v);
  }
  return true;
}

// A map node with the value of each entry replaced by `change` (which
// returns false to stop: the whole copy is then refused).
template <typename Change>
bool map_with(const Value& map, Value& out, Change change) {
  if (node::kind_of(map) != node::NodeKind::Map) return false;
  rt::ValueList pairs;
  for (const Value& pair : node::map_pairs(map)) {
    Value value = node::pair_value(pair);
    if (!change(node::pair_key(pair), value)) return false;
    pairs.push_back(node::pair(node::pair_key(pair), std::move(value)));
  }
  // The result is written only after the last pair was read, so callers may pass the same value as
  // input and output, as the lambdas of the sampling do. When a change is refused, the output
  // stays as it was.
  out = node::map(std::move(pairs));
  return true;
}

bool key_is(const Value& key, std::string_view name) {
  return text_node(key) && node::payload(key).text_view() == name;
}

// The document with every column's values cut to their sample; false when a
// value is of no form or the document is not shaped as the import builds it.
bool sampled(const Value& document, Value& out) {
  // Entries other than the values pass through unchanged. Values that are not a sequence are also
  // passed on as they are, which leaves the judgement on them to the vocabulary check.
  auto column = [](const Value& key, Value& value) {
    if (!key_is(key, "values") || node::kind_of(value) != node::NodeKind::Seq) return true;
    rt::ValueList sample;
    if (!sample_values(value, sample)) return false;
    value = node::seq(std::move(sample));
    return true;
  };
  auto columns = [&](const Value&, Value& value) { return map_with(value, value, column); };
  auto sheet = [&](const Value& key, Value& value) {
    return !key_is(key, "columns") || map_with(value, value, columns);
  };
  auto sheets = [&](const Value&, Value& value) { return map_with(value, value, sheet); };
  auto subject = [&](const Value& key, Value& value) {
    return !key_is(key, "sheets") || map_with(value, value, sheets);
  };
  auto subjects = [&](const Value&, Value& value) { return map_with(value, value, subject); };
  // The lambdas go down one level each: document, subject, "sheets", sheet, "columns", column,
  // "values". A refusal at the bottom is handed up through every level. Placed cells are not cut
  // and are checked in full.
  return map_with(document, out, subjects);
}

}  // namespace

// The sampled document passes exactly when the whole one does. A value of
// no form, or any finding, sends the whole document through the check, so
// that the sentence names its first finding.
void xlsx::f_vxi_require_vocabulary(const Value& document) {
  const char* sentence = "The converted workbook does not satisfy the spreadsheet vocabulary";
  Value sample;
  if (sampled(document, sample)) {
    Value checked = f_vc_check(sample, f_vc_expectations(sample));
    if (records::check_result::diagnostics_of(checked).items().empty()) return;
  }
  f_vdi_require_vocabulary(document, sentence);
}

namespace {

Value assemble(ImportWorkbook& workbook, const Value& date_argument, const Value& file_name) {
  // Every sheet gets its layout before the first formula is translated, because a formula can
  // refer to columns and cells of another sheet.
  for (ImportSheet& sheet : workbook.sheets) f_vxi_structure(workbook, sheet);
  f_vxi_names(workbook);
  std::vector<TranslatedFormula> formulas = f_vxi_translate_all(workbook);
  Value core = f_vdi_core_properties(workbook.parts);
  std::string file = S(file_name);
  // The title comes from the document properties, else from the file name's stem, else it is a
  // fixed text. The date falls back in the same way, from the modified property to the caller's
  // date.
  std::string title = S(records::core_properties::title(core));
  if (title.empty()) title = S(f_vdi_stem(file_name));
  if (title.empty()) title = "Imported workbook";
  std::string date = S(records::core_properties::modified(core));
  if (date.empty()) date = S(date_argument);
  std::string summary =
      file.empty() ? "Imported from an Excel workbook." : "Imported from the Excel workbook " + file + ".";
  Value subject = book(workbook, title, summary, date);
  CalcMemo memo;
  Calculation calc;
  // Both branches leave a calculation and a memo that belong to the current subject. The
  // recalculation below takes them over, so the subject must not be built again in between.
  if (formulas.empty()) {
    calc = calculate(subject, CalcOptions{false, &memo});
  } else {
    subject = agreement(workbook, formulas, subject, title, summary, date, calc, memo);
  }
  subject = recalculate_with(subject, calc, memo);
  Value document = node::map({entry("spreadsheet", subject)});
  f_vxi_require_vocabulary(document);
  // The lines are collected last because translation and agreement add notices of their own.
  rt::ValueList notices;
  for (const std::string& line : workbook.notices.lines()) notices.push_back(T(line));
  // The count covers the data rows of the layouts, not header rows or the rows of single placed
  // cells.
  int64_t rows = 0;
  for (const ImportSheet& sheet : workbook.sheets) rows += sheet.layout.rows;
  return Value::list({document, Value::list(std::move(notices)), Value::native(rows)});
}

}  // namespace

void SheetCells::row(std::string_view r) {
  work_.spend();
  // The number after the previous row is the fallback for a row that gives none of its own.
  number_ = int_of(r, previous_ + 1);
  // The clamp keeps the next fallback within range. After a row numbered 9999999999 the previous
  // row counts as 1,048,577, so an unnumbered row after it is skipped too. After a negative number
  // it counts as 0 and the next unnumbered row is row 1.
  previous_ = std::clamp<int64_t>(number_, 0, kMaxSheetRows + 1);
  column_ = 0;
  skipping_ = number_ < 1 || number_ > kMaxSheetRows;
  if (skipping_) workbook_.notices.add("Rows outside Excel's 1,048,576 rows are not imported");
}

void SheetCells::cell(const CellXml& c) {
  if (skipping_) return;
  work_.spend();
  // Only the column of the address is used; the row is the one of the enclosing row element.
  auto [at, unused] = address_of(c.r);
  (void)unused;
  if (at >= 0) column_ = at;
  // The counter moves on before the cell is read, so a cell that is left out still takes up its
  // place. After a cell at C2 (column 2), a cell without an address lands in column 3, which is D.
  int64_t here = column_++;
  if (here >= kExcelColumns) {
    workbook_.notices.add("Cells beyond Excel's column XFD are not imported");
    return;
  }
  ImportCell cell;
  if (!f_vxi_read_cell(workbook_, c, CellPlace{sheet_.name, here, number_ - 1}, shared_, cell)) return;
  if (!sheet_.cells.empty() && sheet_.cells.back().row > cell.row) ordered_ = false;
  sheet_.cells.push_back(std::move(cell));
  sheet_.column_count = std::max(sheet_.column_count, here + 1);
  // The highest row number, counted from 1, becomes the length of the row index. Only kept cells
  // raise it, so empty rows at the end of a sheet cost nothing.
  rows_ = std::max(rows_, number_);
}

// The steps depend on each other: sorting brings a row's cells together, then doubles are removed,
// then positions are indexed, which any later removal would shift. The sort must be stable, or the
// first of two cells written at one place might not be the one that is kept.
void SheetCells::finish() {
  std::vector<ImportCell>& cells = sheet_.cells;
  // Excel writes rows in order; rows out of order are put in order so that
  // each row's cells stand together.
  if (!ordered_)
    std::stable_sort(cells.begin(), cells.end(),
                     [](const ImportCell& a, const ImportCell& b) { return a.row < b.row; });
  // A place written twice keeps its first cell.
  size_t kept = 0;
  std::unordered_set<int64_t> taken;
  for (size_t i = 0; i < cells.size(); ++i) {
    // The previous cell may already have been moved to a lower slot, but its row is a plain
    // integer, which a move leaves readable. So the row change is still seen.
    if (i > 0 && cells[i].row != cells[i - 1].row) taken.clear();
    if (!taken.insert(cells[i].column).second) {
      workbook_.notices.add("Cells written twice at one place are imported once");
      continue;
    }
    // Kept cells close the gaps in place. With columns 0, 1, 1, 2 in a row, the third cell is
    // dropped and the fourth moves to slot 2. The test avoids moving a cell onto itself.
    if (kept != i) cells[kept] = std::move(cells[i]);
    ++kept;
  }
  cells.resize(kept);
  sheet_.row_index.assign(static_cast<size_t>(rows_), {0, 0});
  bool column_order = true;
  for (size_t i = 0; i < cells.size(); ++i) {
    auto& pair = sheet_.row_index[static_cast<size_t>(cells[i].row)];
    // An end of 0 marks a row without cells so far, as a range that has begun ends at 1 or later.
    // Three cells in row 0 and two in row 2 give [0, 3), an empty range for row 1, and [3, 5).
    if (pair.second == 0) pair.first = i;
    pair.second = i + 1;
    column_order = column_order && (i == 0 || cells[i - 1].row != cells[i].row || cells[i - 1].column < cells[i].column);
  }
  sheet_.column_order.clear();
  if (!column_order) {
    // The cells stay where they are and only their positions are sorted. Since each row's cells
    // already stand together, the sort moves positions only within their row, so the ranges of the
    // row index hold for this list too. Ties cannot occur once doubles are gone.
    sheet_.column_order.resize(cells.size());
    for (size_t i = 0; i < cells.size(); ++i) sheet_.column_order[i] = i;
    std::sort(sheet_.column_order.begin(), sheet_.column_order.end(), [&](size_t a, size_t b) {
      return cells[a].row != cells[b].row ? cells[a].row < cells[b].row : cells[a].column < cells[b].column;
    });
  }
}

Value f_vxi_main_part(const Value& parts) {
  return f_vdi_main_part(parts, "This is not an Excel workbook: the package has no relationships",
                         "This is not an Excel workbook: it names no main part");
}

Value f_vxi_import(const Value& parts, const Value& date, const Value& file_name) {
  ImportWorkbook workbook;
  workbook.parts = parts;
  Value main = f_vxi_main_part(parts);
  Value folder = f_vdi_folder(main);
  Value root = f_vxp_parse(f_vdi_part(parts, main));
  if (name_of(root) != "x:workbook") rt::fail("This is not an Excel workbook: its main part is not a workbook");
  const Value relationships = f_vdi_relationships(parts, folder, main);
  for (const Value& r : relationships.items())
    if (rel::type(r).text_view() == "vbaProject") workbook.notices.add("Macros are not imported");
  // Shared strings, date styles and the date system are read before the first sheet, because
  // reading a cell needs the workbook to hold them already.
  workbook.shared_strings = f_vxi_shared_strings(workbook, relationships);
  workbook.date_styles = f_vxi_date_styles(parts, relationships, &workbook.style_losses);
  if (const Value* properties = child(root, "x:workbookPr")) {
    workbook.date1904 = attr_true(*properties, "date1904");
  }
  const Value* names = child(root, "x:definedNames");
  if (names && child(*names, "x:definedName"))
    workbook.notices.add("Defined names are not imported; formulas that use them keep their values");
  if (const Value* sheets = child(root, "x:sheets")) {
    for (const Value* sheet : children_named(*sheets, "x:sheet")) {
      std::string_view id = attr(*sheet, "r:id");
      std::string target;
      // The loop does not stop at a match, so the last relationship with the id gives the target.
      for (const Value& r : relationships.items())
        if (rel::id(r).text_view() == id) target = S(rel::target(r));
      if (target.empty() || !target.ends_with(".xml") || f_vdi_part(parts, T(target)).text_view().empty()) {
        workbook.notices.add("Chart sheets and other sheets without cells are not imported");
        continue;
      }
      std::string_view state = attr(*sheet, "state");
      if (state == "hidden" || state == "veryHidden") workbook.notices.add("Hidden sheets are imported as visible sheets");
      // Skipped sheets leave no gap: the ordinals count imported sheets only, in workbook order.
      workbook.sheets.push_back(read_sheet(workbook, std::string(attr(*sheet, "name")), target));
    }
  }
  if (workbook.sheets.empty()) rt::fail("This Excel workbook has no worksheets");
  return assemble(workbook, date, file_name);
}

}  // namespace velmar
