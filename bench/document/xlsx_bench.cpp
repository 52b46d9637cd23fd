// The xlsx exchange at the sizes a desktop user meets: the import of a
// 100,000-row × 10-column workbook (a header row, a text column of shared
// strings, eight number columns and a shared formula column that agrees
// with its stored values), to stay under 2 s, and the export of a
// 20,000 × 5 sheet with a formula column and dates, to stay under 500 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "document/exchange/sheet/sheet.h"
#include "document/records/generated/values.h"
#include "document/sheet/sheet.h"
#include "value/node.h"
#include "value/runtime.h"

namespace {

using rt::Value;
namespace node = rt::node;

Value T(std::string_view s) { return Value::text(s); }
Value part(const std::string& name, std::string text) { return Value::list({T(name), T(text)}); }

std::string rel(const char* id, const char* type, const char* target) {
  return std::string("<Relationship Id=\"") + id +
         "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + type + "\" Target=\"" +
         target + "\"/>";
}

// Builds the parts of a workbook with one header row and the given number of data rows. Cell texts
// are written as the file format stores them, with the formula's results already worked out.
Value workbook(int rows) {
  const std::string ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
  const std::string open = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  std::string shared = "<sst " + ns + ">";
  // The order fixes the shared string indexes: the ten headers take 0 to 9 and the items that
  // follow take 10 to 109. Header cells use their column number as index, so adding a string in
  // front would shift every label.
  for (const char* h : {"Name", "A", "B", "C", "D", "E", "F", "G", "H", "Product"})
    shared += std::string("<si><t>") + h + "</t></si>";
  for (int i = 0; i < 100; ++i) shared += "<si><t>item " + std::to_string(i) + "</t></si>";
  shared += "</sst>";
  std::string sheet = "<worksheet " + ns + "><sheetData><row r=\"1\">";
  const char* letters = "ABCDEFGHIJ";
  for (int c = 0; c < 10; ++c)
    sheet += std::string("<c r=\"") + letters[c] + "1\" t=\"s\"><v>" + std::to_string(c) + "</v></c>";
  sheet += "</row>";
  for (int r = 0; r < rows; ++r) {
    // Data starts on sheet row 2, below the header, so r = 0 is row 2 and the last row is rows +
    // 1.
    std::string n = std::to_string(r + 2);
    // The name cell points past the ten headers: r = 105 gives index 15, which is "item 5".
    sheet += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>" + std::to_string(10 + r % 100) + "</v></c>";
    for (int c = 1; c < 9; ++c)
      sheet += std::string("<c r=\"") + letters[c] + n + "\"><v>" + std::to_string(r % 97 + c) + "." +
               std::to_string(c * 5) + "</v></c>";
    // J = B * C, written as one shared formula.
    std::string b = std::to_string(r % 97 + 1) + ".5", c = std::to_string(r % 97 + 2) + ".10";
    std::string product = std::to_string((r % 97 + 1) * 10 + 5);
    // Works in whole numbers so that the stored result is exact: B in tenths times C in hundredths
    // gives thousandths. For r = 0 that is 15 * 210 = 3150. A change to the decimals of B or C
    // must be repeated here, or the stored values no longer agree with the formula.
    int64_t p = static_cast<int64_t>((r % 97 + 1) * 10 + 5) * ((r % 97 + 2) * 100 + 10);  // scale 3
    // Adding 1000 and cutting the leading 1 keeps the zeros after the point, so a remainder of 50
    // becomes "050". For 3150 this gives "3.150", and the loop below trims it to "3.15".
    std::string value = std::to_string(p / 1000) + "." + std::to_string(1000 + p % 1000).substr(1);
    while (value.back() == '0') value.pop_back();
    if (value.back() == '.') value.pop_back();
    // Only the first data row carries the formula text and the range it covers, J2 to J100001 for
    // 100,000 rows. The other cells name just the shared index 0, and a reader shifts the
    // references by row, so J3 means B3*C3.
    sheet += "<c r=\"J" + n + "\">" +
             (r == 0 ? std::string("<f t=\"shared\" ref=\"J2:J") + std::to_string(rows + 1) + "\" si=\"0\">B2*C2</f>"
                     : std::string("<f t=\"shared\" si=\"0\"/>")) +
             "<v>" + value + "</v></c></row>";
  }
  sheet += "</sheetData></worksheet>";
  // The sheet's r:id "s" must match the relationship id in xl/_rels/workbook.xml.rels, which leads
  // to the worksheet; the shared strings are found through the same part.
  return Value::list(
      {part("_rels/.rels", open + rel("r", "officeDocument", "xl/workbook.xml") + "</Relationships>"),
       part("xl/workbook.xml", "<workbook " + ns + "><sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"s\"/></sheets></workbook>"),
       part("xl/_rels/workbook.xml.rels", open + rel("s", "worksheet", "worksheets/sheet1.xml") +
                                              rel("ss", "sharedStrings", "sharedStrings.xml") + "</Relationships>"),
       part("xl/sharedStrings.xml", shared), part("xl/worksheets/sheet1.xml", sheet)});
}

void BM_XlsxImport(benchmark::State& state) {
  Value parts = workbook(static_cast<int>(state.range(0)));
  // Each result is checked for its count of new rows, which must equal the data rows without the
  // header. A mismatch marks the run as failed, so a fast but incomplete import does not pass as a
  // good time.
  for (auto _ : state) {
    Value result = velmar::f_vxi_import(parts, T("2026-12-16"), T("data.xlsx"));
    if (rt::r_get(result, Value::native(velmar::rec::import_answer::kNewRows)).as_native() != state.range(0)) state.SkipWithError("rows lost");
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_XlsxImport)->Arg(100000)->Arg(20000)->Unit(benchmark::kMillisecond);

Value entry(const char* key, Value value) { return node::pair(node::text(key), std::move(value)); }
// The formula defaults to null, in which case the entry is left out altogether and the column
// holds plain values.
Value column(int64_t at, const char* header, const char* type, rt::ValueList values, Value formula = Value()) {
  rt::ValueList pairs{entry("at", node::integer(at)), entry("header", node::text(header)),
                      entry("type", node::symbol(type)), entry("values", node::seq(std::move(values)))};
  if (!formula.is_null()) pairs.push_back(entry("formula", formula));
  return node::map(std::move(pairs));
}
// The name is the column's key in the sheet, such as "qty", not its header "Qty".
Value field(const char* name) {
  return node::map({entry("op", node::symbol("field")), entry("of", node::map({entry("name", node::symbol(name))}))});
}

// One loop fills all five value lists, so each has exactly as many entries as the sheet's "rows"
// says.
Value spreadsheet(int rows) {
  rt::ValueList names, qty, price, zero, dates;
  for (int r = 0; r < rows; ++r) {
    names.push_back(node::text("item " + std::to_string(r)));
    qty.push_back(node::integer(r % 50 + 1));
    // The second argument runs from 99 to 1098 and repeats every 1,000 rows.
    price.push_back(node::decimal(Value::native(-2), Value::native(r % 1000 + 99)));
    // The total column starts as zeros; its formula is evaluated when the finished subject is
    // recalculated at the end.
    zero.push_back(node::integer(0));
    // Month and day both come from r % 9, which keeps each to one digit after its fixed prefix: r
    // = 0 gives 2024-01-10 and r = 8 gives 2024-09-18. A larger modulus would break the two-digit
    // form.
    dates.push_back(node::tagged(node::kTagTemporal,
                                 node::text("2024-0" + std::to_string(r % 9 + 1) + "-1" + std::to_string(r % 9))));
  }
  Value total = node::map({entry("op", node::symbol("multiply")),
                           entry("terms", node::seq({field("qty"), field("price")}))});
  Value sheet = node::map(
      {entry("ordinal", node::integer(0)), entry("title", node::text("Sales")), entry("rows", node::integer(rows)),
       entry("columns", node::map({entry("name", column(0, "Name", "text", std::move(names))),
                                   entry("qty", column(1, "Qty", "number", std::move(qty))),
                                   entry("price", column(2, "Price", "number", std::move(price))),
                                   entry("total", column(3, "Total", "number", std::move(zero), total)),
                                   entry("when", column(4, "When", "date", std::move(dates)))}))});
  Value subject = node::map(
      {entry("conforms", node::tagged(node::kTagReference, node::text("vocab/spreadsheet/v0"))),
       entry("title", node::text("Sales")),
       entry("arithmetic", node::map({entry("scale", node::integer(2)), entry("rounding", node::symbol("half-up"))})),
       entry("sheets", node::map({entry("sales", sheet)}))});
  // Recalculating here, while the document is being built, keeps that work out of the export's
  // time.
  return node::map({entry("book", velmar::f_vk_recalculate(subject))});
}

// The document is made once before the loop, and "book" is the key that spreadsheet() files the
// subject under.
void BM_XlsxExport(benchmark::State& state) {
  Value document = spreadsheet(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(velmar::f_vxl_export(document, T("book")));
}
BENCHMARK(BM_XlsxExport)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
