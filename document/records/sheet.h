// The spreadsheet records: values [kind, payload], recalculation findings
// [code, where] and results, the calculation node record, and the grid's
// view models (GridSheet, its columns and cells, FieldEntry, selections).
// Grid columns and selections come back as command arguments and are read
// checked; results the library made itself have unchecked `_of` readers.
#pragma once

#include <cstddef>

#include "document/records/slot.h"
#include "value/runtime.h"
#include "value/value.h"

namespace velmar::records {

// A spreadsheet value: [kind, payload], the kind "blank", "number",
// "text", "boolean", "date" or "error".
namespace sheet_value {
enum Slot : size_t { kKind = 0, kPayload = 1 };
inline rt::Value kind(const rt::Value& v) { return read_slot(v, kKind); }
inline rt::Value payload(const rt::Value& v) { return read_slot(v, kPayload); }
inline rt::Value make(rt::Value kind, rt::Value payload) {
  return rt::Value::list({std::move(kind), std::move(payload)});
}
}  // namespace sheet_value

// A civil date: [year, month, day]; the empty list for a text that is no
// date.
namespace civil_date {
enum Slot : size_t { kYear = 0, kMonth = 1, kDay = 2 };
inline rt::Value year(const rt::Value& d) { return read_slot(d, kYear); }
inline rt::Value month(const rt::Value& d) { return read_slot(d, kMonth); }
inline rt::Value day(const rt::Value& d) { return read_slot(d, kDay); }
inline rt::Value make(rt::Value year, rt::Value month, rt::Value day) {
  return rt::Value::list({std::move(year), std::move(month), std::move(day)});
}
}  // namespace civil_date

// An exact decimal as a runtime record: [unscaled integer, scale].
namespace exact_decimal {
enum Slot : size_t { kUnscaled = 0, kScale = 1 };
inline rt::Value unscaled(const rt::Value& d) { return read_slot(d, kUnscaled); }
inline rt::Value scale(const rt::Value& d) { return read_slot(d, kScale); }
}  // namespace exact_decimal

// A recalculation finding: [code, where] (note the order: code first).
namespace sheet_diagnostic {
enum Slot : size_t { kCode = 0, kWhere = 1 };
inline rt::Value code(const rt::Value& d) { return read_slot(d, kCode); }
inline rt::Value where(const rt::Value& d) { return read_slot(d, kWhere); }
inline const rt::Value& code_of(const rt::Value& d) { return d.items()[kCode]; }
inline rt::Value make(rt::Value code, rt::Value where) { return rt::Value::list({std::move(code), std::move(where)}); }
}  // namespace sheet_diagnostic

// f_spreadsheet_calculate: [diagnostics, labels in evaluation order,
// outputs [label, computed values], values [value label, value]].
namespace calculation {
enum Slot : size_t { kDiagnostics = 0, kLabels = 1, kOutputs = 2, kValues = 3 };
inline rt::Value diagnostics(const rt::Value& c) { return read_slot(c, kDiagnostics); }
inline rt::Value labels(const rt::Value& c) { return read_slot(c, kLabels); }
inline rt::Value outputs(const rt::Value& c) { return read_slot(c, kOutputs); }
inline rt::Value values(const rt::Value& c) { return read_slot(c, kValues); }
inline rt::Value make(rt::Value diagnostics, rt::Value labels, rt::Value outputs, rt::Value values) {
  return rt::Value::list({std::move(diagnostics), std::move(labels), std::move(outputs), std::move(values)});
}
}  // namespace calculation

// A labelled entry of a calculation's outputs or values: [label, value].
namespace labelled {
enum Slot : size_t { kLabel = 0, kValue = 1 };
inline rt::Value label(const rt::Value& e) { return read_slot(e, kLabel); }
inline rt::Value value(const rt::Value& e) { return read_slot(e, kValue); }
inline rt::Value make(rt::Value label, rt::Value value) {
  return rt::Value::list({std::move(label), std::move(value)});
}
}  // namespace labelled

// A calculation node as f_ss_nodes gives it: [sheet, name, is column,
// position, row, rows, type, stored values, formula, ordinal].
namespace calc_node {
enum Slot : size_t {
  kSheet = 0,
  kName = 1,
  kColumn = 2,
  kPosition = 3,
  kRow = 4,
  kRows = 5,
  kType = 6,
  kStored = 7,
  kFormula = 8,
  kOrdinal = 9,
  kSlots = 10,
};
inline rt::Value make(rt::Value sheet, rt::Value name, bool column, rt::Value position, rt::Value row, rt::Value rows,
                      rt::Value type, rt::Value stored, rt::Value formula, rt::Value ordinal) {
  return rt::Value::list({std::move(sheet), std::move(name), rt::Value::boolean(column), std::move(position),
                          std::move(row), std::move(rows), std::move(type), std::move(stored), std::move(formula),
                          std::move(ordinal)});
}
inline rt::Value sheet(const rt::Value& n) { return read_slot(n, kSheet); }
inline rt::Value name(const rt::Value& n) { return read_slot(n, kName); }
inline rt::Value stored(const rt::Value& n) { return read_slot(n, kStored); }
}  // namespace calc_node

// The context of one formula evaluation: [calculation nodes, computed
// values per node (null while not computed), current node index, row (-1
// for a single cell), values computed earlier for the current node,
// arithmetic scale, rounding word].
namespace eval_context {
enum Slot : size_t { kNodes = 0, kComputed = 1, kCurrent = 2, kRow = 3, kEarlier = 4, kScale = 5, kRounding = 6 };
inline rt::Value nodes(const rt::Value& c) { return read_slot(c, kNodes); }
inline rt::Value computed(const rt::Value& c) { return read_slot(c, kComputed); }
inline rt::Value current(const rt::Value& c) { return read_slot(c, kCurrent); }
inline rt::Value row(const rt::Value& c) { return read_slot(c, kRow); }
inline rt::Value earlier(const rt::Value& c) { return read_slot(c, kEarlier); }
inline rt::Value scale(const rt::Value& c) { return read_slot(c, kScale); }
inline rt::Value rounding(const rt::Value& c) { return read_slot(c, kRounding); }
}  // namespace eval_context

// GridSheet: [key, title, columns, cells].
namespace grid_sheet {
enum Slot : size_t { kKey = 0, kTitle = 1, kColumns = 2, kCells = 3 };
inline rt::Value key(const rt::Value& s) { return read_slot(s, kKey); }
inline rt::Value title(const rt::Value& s) { return read_slot(s, kTitle); }
inline rt::Value columns(const rt::Value& s) { return read_slot(s, kColumns); }
inline rt::Value cells(const rt::Value& s) { return read_slot(s, kCells); }
inline rt::Value make(rt::Value key, rt::Value title, rt::Value columns, rt::Value cells) {
  return rt::Value::list({std::move(key), std::move(title), std::move(columns), std::move(cells)});
}
}  // namespace grid_sheet

// A grid column: [key, header, type word, calculated, display texts,
// formula text].
namespace grid_column {
enum Slot : size_t { kKey = 0, kHeader = 1, kType = 2, kCalculated = 3, kTexts = 4, kFormula = 5 };
inline rt::Value key(const rt::Value& c) { return read_slot(c, kKey); }
inline rt::Value header(const rt::Value& c) { return read_slot(c, kHeader); }
inline rt::Value type(const rt::Value& c) { return read_slot(c, kType); }
inline rt::Value calculated(const rt::Value& c) { return read_slot(c, kCalculated); }
inline rt::Value texts(const rt::Value& c) { return read_slot(c, kTexts); }
inline rt::Value formula(const rt::Value& c) { return read_slot(c, kFormula); }
inline rt::Value make(rt::Value key, rt::Value header, rt::Value type, rt::Value calculated, rt::Value texts,
                      rt::Value formula) {
  return rt::Value::list({std::move(key), std::move(header), std::move(type), std::move(calculated),
                          std::move(texts), std::move(formula)});
}
}  // namespace grid_column

// A grid cell: [key, type word, display text, calculated].
namespace grid_cell {
enum Slot : size_t { kKey = 0, kType = 1, kText = 2, kCalculated = 3 };
inline rt::Value key(const rt::Value& c) { return read_slot(c, kKey); }
inline rt::Value type(const rt::Value& c) { return read_slot(c, kType); }
inline rt::Value text(const rt::Value& c) { return read_slot(c, kText); }
inline rt::Value calculated(const rt::Value& c) { return read_slot(c, kCalculated); }
inline rt::Value make(rt::Value key, rt::Value type, rt::Value text, rt::Value calculated) {
  return rt::Value::list({std::move(key), std::move(type), std::move(text), std::move(calculated)});
}
}  // namespace grid_cell

// FieldEntry: [edit path, label, text, bold].
namespace field_entry {
enum Slot : size_t { kPath = 0, kLabel = 1, kText = 2, kBold = 3 };
inline rt::Value path(const rt::Value& f) { return read_slot(f, kPath); }
inline rt::Value label(const rt::Value& f) { return read_slot(f, kLabel); }
inline rt::Value text(const rt::Value& f) { return read_slot(f, kText); }
inline rt::Value bold(const rt::Value& f) { return read_slot(f, kBold); }
inline const rt::Value& path_of(const rt::Value& f) { return f.items()[kPath]; }
inline rt::Value make(rt::Value path, rt::Value label, rt::Value text, bool bold) {
  return rt::Value::list({std::move(path), std::move(label), std::move(text), rt::Value::boolean(bold)});
}
}  // namespace field_entry

// A grid selection: [row, column, anchor row, anchor column]; its bounds
// [top, left, bottom, right] share the form.
namespace selection {
enum Slot : size_t { kRow = 0, kColumn = 1, kAnchorRow = 2, kAnchorColumn = 3 };
inline rt::Value row(const rt::Value& s) { return read_slot(s, kRow); }
inline rt::Value column(const rt::Value& s) { return read_slot(s, kColumn); }
inline rt::Value anchor_row(const rt::Value& s) { return read_slot(s, kAnchorRow); }
inline rt::Value anchor_column(const rt::Value& s) { return read_slot(s, kAnchorColumn); }
inline rt::Value make(rt::Value row, rt::Value column, rt::Value anchor_row, rt::Value anchor_column) {
  return rt::Value::list({std::move(row), std::move(column), std::move(anchor_row), std::move(anchor_column)});
}
}  // namespace selection

// f_vm_summary: [cells, numeric cells, sum as decimal text].
namespace summary {
enum Slot : size_t { kCells = 0, kNumeric = 1, kSum = 2 };
inline rt::Value cells(const rt::Value& s) { return read_slot(s, kCells); }
inline rt::Value numeric(const rt::Value& s) { return read_slot(s, kNumeric); }
inline rt::Value sum(const rt::Value& s) { return read_slot(s, kSum); }
inline rt::Value make(rt::Value cells, rt::Value numeric, rt::Value sum) {
  return rt::Value::list({std::move(cells), std::move(numeric), std::move(sum)});
}
}  // namespace summary

}  // namespace velmar::records
