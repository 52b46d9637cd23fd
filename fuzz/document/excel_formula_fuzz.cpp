// Fuzzes the Excel formula tokenizer, parser and translation. A UTF-8 text
// gives either ordinary tokens or exactly one "bad" token; its tree stays
// within the depth budget, spells, and translates over a small workbook
// without raising.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "document/exchange/sheet/formulas.h"
#include "document/limits.h"
#include "value/node.h"
#include "value/runtime.h"

namespace {

// The book has a single sheet whose layout has five columns, 0 to 4, with kinds text, number,
// number, boolean and date. Each column's key is the same text as its header.
velmar::ImportWorkbook workbook() {
  velmar::ImportWorkbook book;
  velmar::ImportSheet sheet;
  sheet.name = "Sales";
  sheet.key = "sales";
  sheet.tables = {"Sales"};
  sheet.layout.first_row = 1;
  sheet.layout.rows = 9;
  const char* kinds[] = {"text", "number", "number", "boolean", "date"};
  const char* headers[] = {"Name", "Qty", "Price", "Paid", "When"};
  for (int64_t i = 0; i < 5; ++i) {
    velmar::ImportColumn c;
    c.key = headers[i];
    c.column = i;
    c.header = headers[i];
    c.kind = kinds[i];
    sheet.layout.columns.push_back(c);
  }
  // The lone cell sits outside the table: column 7 lies past column 4, and row 0 comes before
  // first_row 1.
  velmar::PlacedCell cell;
  cell.key = "rate";
  cell.column = 7;
  cell.row = 0;
  cell.cell.kind = "number";
  sheet.layout.cells.push_back(cell);
  book.sheets.push_back(sheet);
  return book;
}

// A leaf counts 1 and a parent one more than its deepest child, so a root with one leaf gives 2.
// The function recurses once per level.
int deepest(const velmar::FormulaTree& t) {
  int d = 0;
  for (const auto& c : t.children) d = std::max(d, deepest(c));
  return d + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (!rt::utf8_valid(input)) return 0;
  std::u32string points = rt::text_code_points(rt::Value::text(input));
  auto tokens = velmar::f_vxi_tokens(points);
  for (size_t i = 0; i < tokens.size(); ++i)
    if (tokens[i].kind == "bad" && tokens.size() != 1) std::abort();
  // The pair 6 and 1 appears again in the translation context below; change both together.
  velmar::FormulaTree tree = velmar::f_vxi_parse_formula(std::u32string_view(points), 6, 1);
  if (deepest(tree) > velmar::kExcelFormulaDepth) std::abort();
  velmar::f_vxi_spell(&tree);
  // Built on the first input that gets this far and kept, because the contexts hold a pointer to
  // it.
  static velmar::ImportWorkbook book = workbook();
  for (bool column : {true, false}) {
    velmar::TranslationContext context{&book, 0, column, 6, 1, column};
    velmar::FormulaTranslation t = velmar::f_vxi_translate(context, tree);
    // Success must come with a Map expression and failure with an Absent one; either mismatch
    // aborts.
    auto kind = rt::node::kind_of(t.expression);
    if (t.ok() != (kind == rt::node::NodeKind::Map)) std::abort();
    if (!t.ok() && kind != rt::node::NodeKind::Absent) std::abort();
  }
  return 0;
}
