// The spreadsheet contract: a workbook of sheets, each with columns, single
// cells and charts; values and their declared types; and formulas, records
// of the 40 operations of the `expression-keys` family that name columns and
// cells by `named-reference` and `own-reference`.
#include "document/contracts/catalog.h"
#include "document/contracts/catalog_source.h"

namespace velmar::catalog {

namespace {

// Describes a workbook and its formulas as rule text, then bundles that table with its definition
// order and diagnostic codes into one source record. Validation of a workbook enters at `keys`,
// goes down through `sheet-keys` to columns, cells and charts, and reaches `expression-keys`
// wherever a `formula` is present. Formulas are trees: most operations hold further
// `expression-keys` as operands, while literals, the row operation and references end a branch.
// `spreadsheet_source` is the one way out of this file, and it gives views of these arrays, not
// copies.
const Definition kSheet[] = {
    {"keys",
     "{closed true, type :map, fields {"
     " arithmetic {ref arithmetic-keys},"
     " at {ref timestamp},"
     " conforms {ref declaration},"
     " doc {min 1, type :text},"
     " sheets {min 1, type :map, values {ref sheet-keys}},"
     " status {enum [:draft, :provisional, :stable]},"
     " summary {min 1, type :text},"
     " title {min 1, type :text},"
     " units {min 1, type :map, values {min 1, type :text}}"
     "}, required [conforms, title, summary, status, at, arithmetic, sheets]}"},
    {"arithmetic-keys",
     "{closed true, required [scale, rounding], type :map, fields {"
     " rounding {ref rounding-mode},"
     " scale {min 0, type :int}"
     "}}"},
    {"rounding-mode", "{enum [:half-even, :half-up, :down]}"},
    {"sheet-keys",
     "{closed true, required [ordinal, title, rows], type :map, fields {"
     " cells {min 1, type :map, values {ref cell-keys}},"
     " charts {items {ref chart-keys}, min 1, type :seq},"
     " columns {min 1, type :map, values {ref column-keys}},"
     " doc {min 1, type :text},"
     " identities {items {min 1, type :text}, type :seq},"
     " ordinal {min 0, type :int},"
     " rows {min 0, type :int},"
     " title {min 1, type :text}"
     "}}"},
    {"column-keys",
     "{closed true, required [at, type, values], type :map, fields {"
     " at {min 0, type :int},"
     " doc {min 1, type :text},"
     " formula {ref expression-keys},"
     " header {min 1, type :text},"
     " type {ref value-type},"
     " unit {ref symbol},"
     " values {ref vector}"
     "}}"},
    {"cell-keys",
     "{closed true, required [at, type, value], type :map, fields {"
     " at {ref position},"
     " doc {min 1, type :text},"
     " formula {ref expression-keys},"
     " type {ref value-type},"
     " unit {ref symbol},"
     " value {ref value}"
     "}}"},
    {"chart-keys",
     "{closed true, required [view, at, span], type :map, fields {"
     " at {ref position},"
     " doc {min 1, type :text},"
     " span {ref span},"
     " view {ref reference}"
     "}}"},
    {"position", "{tuple [{min 0, type :int}, {min 0, type :int}], type :seq}"},
    {"span", "{tuple [{min 1, type :int}, {min 1, type :int}], type :seq}"},
    {"value-type", "{enum [:number, :text, :boolean, :date]}"},
    {"value",
     "{any-of [{ref number}, {type :text}, {type :bool}, {ref timestamp}, {ref error}, {type :null}]}"},
    {"error", "{enum [:div-zero, :value, :na, :num]}"},
    {"vector", "{any-of [{ref integer-array}, {items {ref value}, type :seq}]}"},
    {"named-reference",
     "{closed true, fields {"
     " name {ref symbol},"
     " sheet {ref symbol}"
     "}, required [name], type :map}"},
    {"own-reference", "{closed true, fields {name {ref symbol}, sheet {ref symbol}}, type :map}"},
    {"expression-keys",
     "{any-of [{ref expression-keys/literal}, {ref expression-keys/field}, {ref expression-keys/prior}, "
     "{ref expression-keys/cell}, {ref expression-keys/row}, {ref expression-keys/add}, "
     "{ref expression-keys/subtract}, {ref expression-keys/multiply}, {ref expression-keys/divide}, "
     "{ref expression-keys/power}, {ref expression-keys/modulo}, {ref expression-keys/negate}, "
     "{ref expression-keys/absolute}, {ref expression-keys/round}, {ref expression-keys/sum}, "
     "{ref expression-keys/product}, {ref expression-keys/min}, {ref expression-keys/max}, "
     "{ref expression-keys/mean}, {ref expression-keys/count}, {ref expression-keys/rows}, "
     "{ref expression-keys/equal}, {ref expression-keys/less}, {ref expression-keys/and}, "
     "{ref expression-keys/or}, {ref expression-keys/not}, {ref expression-keys/if}, "
     "{ref expression-keys/is-error}, {ref expression-keys/on-error}, {ref expression-keys/concat}, "
     "{ref expression-keys/length}, {ref expression-keys/slice}, {ref expression-keys/contains}, "
     "{ref expression-keys/text-of}, {ref expression-keys/days-between}, {ref expression-keys/days-after}, "
     "{ref expression-keys/year}, {ref expression-keys/month}, {ref expression-keys/day}, "
     "{ref expression-keys/lookup}]}"},
    {"expression-keys/literal",
     "{closed true, fields {"
     " op {enum [:literal]},"
     " value {ref value}"
     "}, required [op, value], type :map}"},
    {"expression-keys/row", "{closed true, fields {op {enum [:row]}}, required [op], type :map}"},
    {"expression-keys/field",
     "{closed true, fields {"
     " of {ref named-reference},"
     " op {enum [:field]}"
     "}, required [op, of], type :map}"},
    {"expression-keys/cell",
     "{closed true, fields {"
     " of {ref named-reference},"
     " op {enum [:cell]}"
     "}, required [op, of], type :map}"},
    {"expression-keys/prior",
     "{closed true, required [op, of, initial], type :map, fields {"
     " initial {ref expression-keys},"
     " of {ref own-reference},"
     " op {enum [:prior]}"
     "}}"},
    {"expression-keys/sum",
     "{closed true, required [op, over], type :map, fields {"
     " op {enum [:sum]},"
     " over {ref named-reference},"
     " where {ref named-reference}"
     "}}"},
    {"expression-keys/product",
     "{closed true, required [op, over], type :map, fields {"
     " op {enum [:product]},"
     " over {ref named-reference},"
     " where {ref named-reference}"
     "}}"},
    {"expression-keys/min",
     "{closed true, required [op, over], type :map, fields {"
     " op {enum [:min]},"
     " over {ref named-reference},"
     " where {ref named-reference}"
     "}}"},
    {"expression-keys/max",
     "{closed true, required [op, over], type :map, fields {"
     " op {enum [:max]},"
     " over {ref named-reference},"
     " where {ref named-reference}"
     "}}"},
    {"expression-keys/mean",
     "{closed true, required [op, over], type :map, fields {"
     " op {enum [:mean]},"
     " over {ref named-reference},"
     " where {ref named-reference}"
     "}}"},
    {"expression-keys/count",
     "{closed true, required [op, over], type :map, fields {"
     " op {enum [:count]},"
     " over {ref named-reference},"
     " where {ref named-reference}"
     "}}"},
    {"expression-keys/rows",
     "{closed true, required [op, over], type :map, fields {"
     " op {enum [:rows]},"
     " over {ref named-reference},"
     " where {ref named-reference}"
     "}}"},
    {"expression-keys/lookup",
     "{closed true, required [op, key, in, take], type :map, fields {"
     " in {ref named-reference},"
     " key {ref expression-keys},"
     " op {enum [:lookup]},"
     " take {ref named-reference}"
     "}}"},
    {"expression-keys/add",
     "{closed true, required [op, terms], type :map, fields {"
     " op {enum [:add]},"
     " terms {items {ref expression-keys}, min 2, type :seq}"
     "}}"},
    {"expression-keys/multiply",
     "{closed true, required [op, terms], type :map, fields {"
     " op {enum [:multiply]},"
     " terms {items {ref expression-keys}, min 2, type :seq}"
     "}}"},
    {"expression-keys/and",
     "{closed true, required [op, terms], type :map, fields {"
     " op {enum [:and]},"
     " terms {items {ref expression-keys}, min 2, type :seq}"
     "}}"},
    {"expression-keys/or",
     "{closed true, required [op, terms], type :map, fields {"
     " op {enum [:or]},"
     " terms {items {ref expression-keys}, min 2, type :seq}"
     "}}"},
    {"expression-keys/concat",
     "{closed true, required [op, terms], type :map, fields {"
     " op {enum [:concat]},"
     " terms {items {ref expression-keys}, min 2, type :seq}"
     "}}"},
    {"expression-keys/negate",
     "{closed true, fields {"
     " a {ref expression-keys},"
     " op {enum [:negate]}"
     "}, required [op, a], type :map}"},
    {"expression-keys/absolute",
     "{closed true, required [op, a], type :map, fields {"
     " a {ref expression-keys},"
     " op {enum [:absolute]}"
     "}}"},
    {"expression-keys/not",
     "{closed true, fields {"
     " a {ref expression-keys},"
     " op {enum [:not]}"
     "}, required [op, a], type :map}"},
    {"expression-keys/is-error",
     "{closed true, required [op, a], type :map, fields {"
     " a {ref expression-keys},"
     " op {enum [:is-error]}"
     "}}"},
    {"expression-keys/length",
     "{closed true, fields {"
     " a {ref expression-keys},"
     " op {enum [:length]}"
     "}, required [op, a], type :map}"},
    {"expression-keys/year",
     "{closed true, fields {"
     " a {ref expression-keys},"
     " op {enum [:year]}"
     "}, required [op, a], type :map}"},
    {"expression-keys/month",
     "{closed true, fields {"
     " a {ref expression-keys},"
     " op {enum [:month]}"
     "}, required [op, a], type :map}"},
    {"expression-keys/day",
     "{closed true, fields {"
     " a {ref expression-keys},"
     " op {enum [:day]}"
     "}, required [op, a], type :map}"},
    {"expression-keys/round",
     "{closed true, required [op, a], type :map, fields {"
     " a {ref expression-keys},"
     " op {enum [:round]},"
     " rounding {ref rounding-mode},"
     " scale {min 0, type :int}"
     "}}"},
    {"expression-keys/text-of",
     "{closed true, required [op, a, scale], type :map, fields {"
     " a {ref expression-keys},"
     " op {enum [:text-of]},"
     " scale {min 0, type :int}"
     "}}"},
    {"expression-keys/subtract",
     "{closed true, required [op, a, b], type :map, fields {"
     " a {ref expression-keys},"
     " b {ref expression-keys},"
     " op {enum [:subtract]}"
     "}}"},
    {"expression-keys/divide",
     "{closed true, required [op, a, b], type :map, fields {"
     " a {ref expression-keys},"
     " b {ref expression-keys},"
     " op {enum [:divide]}"
     "}}"},
    {"expression-keys/modulo",
     "{closed true, required [op, a, b], type :map, fields {"
     " a {ref expression-keys},"
     " b {ref expression-keys},"
     " op {enum [:modulo]}"
     "}}"},
    {"expression-keys/power",
     "{closed true, required [op, a, b], type :map, fields {"
     " a {ref expression-keys},"
     " b {ref expression-keys},"
     " op {enum [:power]}"
     "}}"},
    {"expression-keys/equal",
     "{closed true, required [op, a, b], type :map, fields {"
     " a {ref expression-keys},"
     " b {ref expression-keys},"
     " op {enum [:equal]}"
     "}}"},
    {"expression-keys/less",
     "{closed true, required [op, a, b], type :map, fields {"
     " a {ref expression-keys},"
     " b {ref expression-keys},"
     " op {enum [:less]}"
     "}}"},
    {"expression-keys/days-between",
     "{closed true, required [op, a, b], type :map, fields {"
     " a {ref expression-keys},"
     " b {ref expression-keys},"
     " op {enum [:days-between]}"
     "}}"},
    {"expression-keys/days-after",
     "{closed true, required [op, a, days], type :map, fields {"
     " a {ref expression-keys},"
     " days {ref expression-keys},"
     " op {enum [:days-after]}"
     "}}"},
    {"expression-keys/contains",
     "{closed true, required [op, a, find], type :map, fields {"
     " a {ref expression-keys},"
     " find {ref expression-keys},"
     " op {enum [:contains]}"
     "}}"},
    {"expression-keys/slice",
     "{closed true, required [op, a, start, count], type :map, fields {"
     " a {ref expression-keys},"
     " count {ref expression-keys},"
     " op {enum [:slice]},"
     " start {ref expression-keys}"
     "}}"},
    {"expression-keys/on-error",
     "{closed true, required [op, a, else], type :map, fields {"
     " a {ref expression-keys},"
     " else {ref expression-keys},"
     " op {enum [:on-error]}"
     "}}"},
    {"expression-keys/if",
     "{closed true, required [op, test, then, else], type :map, fields {"
     " else {ref expression-keys},"
     " op {enum [:if]},"
     " test {ref expression-keys},"
     " then {ref expression-keys}"
     "}}"},
};

// The order of the contract's definitions, which belongs to its value.
const std::string_view kOrder[] = {
    "error", "number", "rounding-mode", "value-type", "arithmetic-keys", "cell-keys", "chart-keys",
    "column-keys", "decimal", "declaration", "expression-keys", "expression-keys/absolute",
    "expression-keys/add", "expression-keys/and", "expression-keys/cell", "expression-keys/concat",
    "expression-keys/contains", "expression-keys/count", "expression-keys/day",
    "expression-keys/days-after", "expression-keys/days-between", "expression-keys/divide",
    "expression-keys/equal", "expression-keys/field", "expression-keys/if", "expression-keys/is-error",
    "expression-keys/length", "expression-keys/less", "expression-keys/literal", "expression-keys/lookup",
    "expression-keys/max", "expression-keys/mean", "expression-keys/min", "expression-keys/modulo",
    "expression-keys/month", "expression-keys/multiply", "expression-keys/negate", "expression-keys/not",
    "expression-keys/on-error", "expression-keys/or", "expression-keys/power", "expression-keys/prior",
    "expression-keys/product", "expression-keys/round", "expression-keys/row", "expression-keys/rows",
    "expression-keys/slice", "expression-keys/subtract", "expression-keys/sum", "expression-keys/text-of",
    "expression-keys/year", "external-reference", "integer-array", "keys", "named-reference",
    "own-reference", "position", "reference", "sheet-keys", "span", "symbol", "timestamp", "value",
    "vector",
};

// Eleven are the workbook recalculation's findings; "row-identity",
// "unit-undeclared" and "chart-view" are raised by no operation.
const std::string_view kCodes[] = {
    "sheet-ordinal", "column-position", "cell-occupied", "column-length", "row-identity", "column-type",
    "name-collision", "name-unknown", "not-a-column", "row-context", "cycle", "stale-value",
    "unit-undeclared", "chart-view",
};

}  // namespace

// Returns the same object on every call. It is built at the first call, and the language
// guarantees that concurrent first calls build it once. Building it inside the function also means
// that code running during static initialisation elsewhere can call it without depending on the
// order in which files are initialised.
const ContractSource& spreadsheet_source() {
  // This array has to be static as well. `source.groups` is a span that points at it, so an
  // ordinary local array would leave the span dangling once the function returned. It also has to
  // come before `source`, whose initialiser refers to it. The contract has one group of its own; a
  // second table would be added to this list. The shared definitions are not a group here: their
  // names appear in `kOrder`.
  static const std::span<const Definition> groups[] = {kSheet};
  // The initialisers follow the member order of `ContractSource`: vocabulary, pin, groups, order,
  // codes. The compiler cannot catch a mix-up of the first two, which are both string views, or of
  // the last two, which are both spans of string views. A swap of `kOrder` and `kCodes` would
  // compile and offer definition names as diagnostic codes. The codes matter beyond documentation:
  // the check lists the uncovered ones as open in a subject's report, so adding or removing a code
  // changes the reports.
  static const ContractSource source{
      kSpreadsheetVocabulary,
      "a0f477b0b041900b24d5941147fec4586115154256ac80dfb14502c7dfa1a5b7",
      groups, kOrder, kCodes};
  // The reference, and the views inside the record, stay valid until static objects are destroyed
  // at exit, so a caller may keep them without copying. The literals, `kSheet`, `kOrder` and
  // `kCodes` have static storage too.
  return source;
}

}  // namespace velmar::catalog
