// Spreadsheet expressions on the way out: each value of a column or single
// cell gets the Excel formula that computes the same result in Excel, or a
// reason ("Excel has no half-to-even rounding") completing the export's
// "because" clause. Pure; nothing here fails the export.
#pragma once

#include <cstdint>
#include <string>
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

struct FormulaContext {
  const std::vector<ExportSheet>* model = nullptr;
  int64_t sheet = 0;
  int64_t row = -1;  // the row being written, -1 for a single cell
  int64_t scale = 2;
  std::string rounding = "half-even";
  int64_t column = -1;  // the own column's position, -1 for a single cell
  bool* array = nullptr;  // set when the formula must be written as an array formula
};

ExcelFormula f_vxl_expr(const FormulaContext& context, const rt::Value& expression);
ExcelFormula f_vxl_rounded(const std::string& text, int64_t scale, const std::string& rounding);
std::string f_vxl_column(int64_t index);
bool f_vxl_exact(const Decimal& number);
int64_t f_vxl_serial(std::string_view date);
std::string f_vxl_error(std::string_view word);
// The reason a value read by a formula cannot stand in Excel, or "".
std::string f_vxl_unusable(const SValue& value);

}  // namespace velmar
