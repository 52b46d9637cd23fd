// Spreadsheet expressions on the way out: each value of a column or single
// cell gets the Excel formula that computes the same result in Excel, or a
// reason ("Excel has no half-to-even rounding") completing the export's
// "because" clause. Pure; nothing here fails the export.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "document/sheet/sheet.h"
#include "value/value.h"

namespace velmar {

struct ExportColumn {
  std::string key;
  int64_t at = 0;
  std::string type;  // the column's type word
  std::vector<SValue> values;
  std::string unit, header;
  rt::Value formula;  // the "formula" node, or absent
};

struct ExportCell {
  std::string key;
  int64_t column = 0, row = 0;  // from 0
  std::string type;
  SValue value;
  std::string unit;
  rt::Value formula;  // the "formula" node, or absent
};

struct ExportSheet {
  std::string key;
  std::string name;  // the Excel sheet name
  std::vector<ExportColumn> columns;
  std::vector<ExportCell> cells;
  int64_t header_rows = 0;
  std::string title;  // the display title
  int64_t rows = 0;   // the declared row count
};

// [formula text without "=", kind, reason]; the text is empty on failure.
struct ExcelFormula {
  std::string text;
  std::string kind;
  std::string reason;
  bool ok() const { return reason.empty(); }
};
ExcelFormula f_vxl_ok(std::string text, std::string kind);
ExcelFormula f_vxl_fail(std::string reason);

// Which values read by a formula Excel computes itself: a result of
// another column's or cell's formula that Excel receives. Such a value may
// have more than 15 digits, as a quotient has; Excel reads its own result
// of that formula. Kept while one worksheet is written, so each cell is
// decided once.
struct ComputedReads {
  // [sheet, is column, position, row] → whether Excel receives that formula
  std::map<std::tuple<int64_t, bool, int64_t, int64_t>, bool> cells;
  // [sheet, position, inexact allowed] → the reason a whole column cannot
  // be read, or ""
  std::map<std::tuple<int64_t, int64_t, bool>, std::string> columns;
  int depth = 0;  // nested decisions under way
  bool cut = false;  // a decision met the depth bound and was not kept
};

struct FormulaContext {
  const std::vector<ExportSheet>* model = nullptr;
  int64_t sheet = 0;
  int64_t row = -1;  // the row being written, -1 for a single cell
  int64_t scale = 2;
  std::string rounding = "half-even";
  int64_t column = -1;  // the own column's position, -1 for a single cell
  bool* array = nullptr;  // set when the formula must be written as an array formula
  int64_t cell = -1;  // the own single cell's position, -1 in a column
  ComputedReads* reads = nullptr;  // absent: every inexact number read is refused
};

ExcelFormula f_vxl_expr(const FormulaContext& context, const rt::Value& expression);
// The formula one value of a column or single cell gets: the translation of
// `formula` in the context of that value, with the reasons that its result
// (blank, an error) or the finished text's length give; `*array` tells an
// array formula.
ExcelFormula f_vxl_cell_formula(const FormulaContext& context, const rt::Value& formula, const SValue& value);
ExcelFormula f_vxl_rounded(const std::string& text, int64_t scale, const std::string& rounding);
std::string f_vxl_column(int64_t index);
bool f_vxl_exact(const Decimal& number);
int64_t f_vxl_serial(std::string_view date);
std::string f_vxl_error(std::string_view word);
// The reason a value read by a formula cannot stand in Excel, or "".
std::string f_vxl_unusable(const SValue& value);

}  // namespace velmar
