// Excel formulas on the way into a spreadsheet: the tokenizer, the parser
// into formula trees, the canonical spelling that tells whether rows share
// a formula, the row questions of the block finder, and the translation of
// trees into spreadsheet expressions over the imported workbook records.
// Everything is pure; refusals are reasons ("it reads another workbook"),
// lower-case clauses that complete "A formula keeps only its value where ".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "value/decimal.h"
#include "value/value.h"

namespace velmar {

// ---- Tokens ----------------------------------------------------------------------

// kind: "num", "str", "err", "sheet", "word", "struct", "op", "(", ")", ",",
// ":" or "bad" (then text is the reason and it is the only token).
struct FormulaToken {
  std::string kind;
  std::u32string text;
  std::u32string table;  // "struct": the table name before the bracket
};

std::vector<FormulaToken> f_vxi_tokens(std::u32string_view text);
bool f_vxi_word_char(char32_t point);
bool f_vxi_error_char(char32_t point);
// [content, position after the closing quote]; nullopt when unterminated.
std::optional<std::pair<std::u32string, size_t>> f_vxi_quoted(std::u32string_view points, size_t start,
                                                               char32_t quote);
// The position of the bracket closing the one at start, or -1.
int64_t f_vxi_bracket_end(std::u32string_view points, size_t start);
// [column, row] of an A1 address, 0-based, -1 for a missing or bad component.
std::pair<int64_t, int64_t> f_vxi_address(std::u32string_view text);
std::string f_vxi_upper(std::string_view text);  // ASCII letters only

// ---- Numbers ---------------------------------------------------------------------

enum class NumberRead { Ok, Unreadable, OutOfRange };
// The number reader of the whole import. OutOfRange: an exponent beyond
// kExcelExponentLimit or more digits than kExcelNumberDigits.
NumberRead f_vxi_decimal(std::string_view text, Decimal& out);
// Optional sign and decimal digits only.
std::optional<rt::Value> f_vxi_integer(std::string_view text);

// ---- Trees -----------------------------------------------------------------------

// [absolute, value]: an index when absolute, an offset from the formula's
// own cell when relative.
struct AxisReference {
  bool absolute = false;
  int64_t value = 0;
};
int64_t f_vxi_resolve(const AxisReference& axis, int64_t base);

enum class TreeKind : uint8_t { Num, Str, Err, Bool, Ref, Area, Table, Call, Missing, Op, Neg, Pct, Bad };

struct FormulaTree {
  TreeKind kind = TreeKind::Bad;
  // str and err: the text; bad: the reason; op: the operator; call: the
  // function name; ref and area: the sheet name; table: the table name.
  std::string text;
  std::string column;  // table: the column name
  bool flag = false;   // bool: the value; table: this row
  Decimal number;      // num
  AxisReference axes[4];  // ref: column, row; area: both corners
  std::vector<FormulaTree> children;  // call arguments; op left, right; neg and pct operand
  int depth = 1;  // nesting below and including this node
};

FormulaTree bad_tree(std::string reason);
// The tree of one formula text written in the cell (base column, base row).
FormulaTree f_vxi_parse_formula(std::u32string_view text, int64_t base_column, int64_t base_row);
FormulaTree f_vxi_parse_formula(std::string_view utf8, int64_t base_column, int64_t base_row);
std::string f_vxi_function_name(std::string_view upper_name);

// The canonical spelling of a tree; nullptr spells "none".
std::string f_vxi_spell(const FormulaTree* tree);
// Whether the tree reads, as an area, the rows from at or above first_row
// down to the row above `row`.
bool f_vxi_reads_above(const FormulaTree* tree, int64_t row, int64_t first_row);

// ---- Imported workbook records ---------------------------------------------------

// kind: "number", "text", "boolean", "date", "error" or "blank"; value: an
// ExactDecimal list for a number, the text, the "YYYY-MM-DD" text of a date.
struct ImportCell {
  int64_t column = -1;
  int64_t row = -1;
  std::string kind = "blank";
  rt::Value value;
  std::shared_ptr<const FormulaTree> formula;  // shared by a shared formula's cells
};

struct ImportColumn {
  std::string key;
  int64_t column = 0;  // Excel column, 0-based
  std::string header;
  std::string kind;  // "number", "text", "boolean" or "date"
  std::shared_ptr<const FormulaTree> formula;
  rt::Value expression;  // written by the translation; null when none
  bool first_row_differs = false;
};

struct PlacedCell {
  std::string key;
  int64_t column = 0;
  int64_t row = 0;       // the Excel row, 0-based
  int64_t position = 0;  // the row in the spreadsheet, 0-based
  ImportCell cell;
  rt::Value expression;  // written by the translation
  std::string kind;      // written by the translation
};

struct SheetLayout {
  int64_t header_row = -1;  // the row of the headers, 0-based Excel row, or -1
  int64_t first_row = 0;  // first data row, 0-based Excel row
  int64_t rows = 0;       // data rows
  std::vector<ImportColumn> columns;
  std::vector<PlacedCell> cells;
  // Made from `cells` by f_vxi_index_cells once they are placed: the first
  // placed cell at each Excel (column, row), and the Excel columns that
  // hold placed cells, so that a reference costs no walk over the cells.
  std::unordered_map<uint64_t, size_t> cell_at;
  std::unordered_set<int64_t> cell_columns;
};

// One Excel Table part: its range (0-based, inclusive), header and totals
// row counts and column names.
struct ExcelTable {
  std::string name;
  int64_t first_column = 0, first_row = 0, last_column = 0, last_row = 0;
  int64_t header_rows = 1, totals_rows = 0;
  std::vector<std::string> columns;
};

struct ImportSheet {
  std::string name;  // as Excel shows it
  std::string key;
  std::vector<ImportCell> cells;                  // document order
  std::vector<std::pair<size_t, size_t>> row_index;  // [first, end) of each row's cells
  // Empty while every row's cells stand in column order (Excel writes them
  // so); otherwise the cell positions ordered by row, then column. Either
  // way a cell is found by a binary search within its row.
  std::vector<size_t> column_order;
  std::vector<std::string> tables;                // display names of its Excel tables
  std::vector<ExcelTable> excel_tables;           // the same tables, read
  int64_t column_count = 0;                       // highest kept column + 1
  SheetLayout layout;
};

// A cell as a notice names it: its Excel sheet name and 0-based place.
struct CellPlace {
  std::string_view sheet;
  int64_t column = 0, row = 0;
};

// [sentence, count] pairs, one per sentence in order of first report. A
// sentence reported at cells names them too, as runs of rows in one column
// ("Data!C2:C6"); the runs are kept as they come, so their number is
// bounded by the cells read.
struct ImportNotices {
  struct Run {
    std::string sheet;
    int64_t column = 0, first = 0, last = 0;
  };
  struct Entry {
    std::string sentence;
    int64_t count = 0;
    std::vector<Run> cells;
  };
  std::vector<Entry> entries;
  void add(const std::string& sentence);
  void add_at(const std::string& sentence, const CellPlace& at);
  // "sentence (count)", or "sentence, in Data!C2:C6 and Data!E4 (count)".
  std::vector<std::string> lines() const;
};

struct ImportWorkbook {
  ImportNotices notices;
  std::vector<ImportSheet> sheets;
  rt::Value parts;                       // the package's part rows
  std::vector<rt::Value> shared_strings;  // texts, by shared-string number
  std::vector<bool> date_styles;          // by cell style number: shows a date
  std::vector<uint8_t> style_losses;      // by cell style number: kLost* bits
  bool date1904 = false;
};

// What a cell style shows that the import does not keep.
inline constexpr uint8_t kLostNumberFormat = 1;  // currency, percent, separators, …
inline constexpr uint8_t kLostLook = 2;          // fonts, fills, borders
inline constexpr uint8_t kLostAlignment = 4;     // wrapping, alignment, rotation

// Row questions over a sheet's cells; out-of-range positions give nothing.
const ImportCell* f_vxi_cell_at(const ImportSheet& sheet, int64_t column, int64_t row);
// The index of a layout's placed cells; f_vxi_named_cell reads it: the first
// placed cell at that Excel column and row, or nullptr.
void f_vxi_index_cells(SheetLayout& layout);
const PlacedCell* f_vxi_named_cell(const SheetLayout& layout, int64_t column, int64_t row);
std::vector<const ImportCell*> f_vxi_row_cells(const ImportSheet& sheet, int64_t row);
std::vector<int64_t> f_vxi_header_columns(const ImportSheet& sheet, int64_t row);
bool f_vxi_row_touches(const ImportSheet& sheet, int64_t row, const std::unordered_set<int64_t>& columns);
bool f_vxi_totals_row(const ImportSheet& sheet, int64_t row, int64_t first_row);
// The value when the text is the canonical writing of a value of the type.
std::optional<rt::Value> f_vxi_spelled(std::string_view text, std::string_view type);
// Turns the text cells into values of the type when all of them spell one.
bool f_vxi_spelled_values(const std::vector<ImportCell*>& cells, std::string_view type);

// ---- Translation -----------------------------------------------------------------

// [expression, kind, reason]; the expression is the absent node on failure.
struct FormulaTranslation {
  rt::Value expression;
  std::string kind;
  std::string reason;
  bool ok() const { return reason.empty(); }
};
FormulaTranslation f_vxl_ok(rt::Value expression, std::string kind);
FormulaTranslation f_vxi_fail(std::string reason);

struct TranslationContext {
  ImportWorkbook* workbook = nullptr;
  int64_t sheet = 0;
  bool column_mode = true;  // false: a single cell's formula
  int64_t column = 0;       // the cell at which the tree was parsed
  int64_t row = 0;
  bool first_row_differs = false;
};

FormulaTranslation f_vxi_translate(const TranslationContext& context, const FormulaTree& tree);
FormulaTranslation f_vxi_function(const TranslationContext& context, const std::string& name,
                                  const std::vector<FormulaTree>& arguments);
FormulaTranslation f_vxi_ref(const TranslationContext& context, const FormulaTree& ref);

// A column range: the sheet index and the column, or a reason.
struct ColumnRange {
  int64_t sheet = -1;
  const ImportColumn* column = nullptr;
  std::string reason;
};
ColumnRange f_vxi_range(const TranslationContext& context, const FormulaTree& node);
ColumnRange f_vxi_table_column(const TranslationContext& context, const FormulaTree& table);
int64_t f_vxi_sheet_index(const TranslationContext& context, const std::string& name);
const ImportColumn* f_vxi_column_at(const ImportSheet& sheet, int64_t column);

// Acceptance against the kind the column or cell holds; a refusal adds the
// notice "A formula keeps only its value where …".
bool f_vxi_accept(ImportWorkbook& workbook, const FormulaTranslation& translation, const std::string& expected);

struct TranslatedFormula {
  std::string label;  // sheet key "." column or cell key
  bool column = true;
  size_t sheet = 0, index = 0;  // the sheet and its column or placed cell
};
// Translates every formula of the workbook and writes the accepted ones.
std::vector<TranslatedFormula> f_vxi_translate_all(ImportWorkbook& workbook);

}  // namespace velmar
