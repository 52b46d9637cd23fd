// Spreadsheet expressions into Excel formula texts over a small export model.
#include <gtest/gtest.h>

#include <string>

#include "../sheet/support.h"
#include "document/exchange/sheet/excel_formulas.h"
#include "document/exchange/sheet/formulas.h"
#include "value/runtime.h"

namespace {

using namespace velmar;
using sheet_test::binary;
using sheet_test::ex;
using sheet_test::field;
using sheet_test::lit;
using sheet_test::ref;
using sheet_test::terms;
namespace node = rt::node;

SValue num(int64_t n) { return SValue::integer(n); }

// Takes the key, the zero-based column index (1 is Excel's B), the type and the values; the
// remaining members stay empty.
ExportColumn column(const char* key, int64_t at, const char* type, std::vector<SValue> values) {
  return ExportColumn{key, at, type, std::move(values), {}, {}, {}};
}

// Sales (header row): A name text, B qty, C price, D paid (9 values), F big
// (a 16-digit number), G when (dates), E the formula's own column. Q1 '24
// (header row): B cost.
std::vector<ExportSheet> model() {
  std::vector<SValue> names, numbers, flags, dates;
  // Ten rows, but the flags stop after nine. That gap is what the filtered sum over "qty" and the
  // read of "paid" in row 9 run into.
  for (int i = 0; i < 10; ++i) {
    names.push_back(SValue::text(rt::Value::text("n" + std::to_string(i))));
    numbers.push_back(num(i + 1));
    // The remainder keeps the day to one digit, as the text already supplies a leading zero: rows
    // 0 to 8 give 01 to 09 and row 9 starts again at 01.
    dates.push_back(SValue::date(rt::Value::text("2024-01-0" + std::to_string(i % 9 + 1))));
    if (i < 9) flags.push_back(SValue::boolean(i % 2 == 0));
  }
  // Sixteen significant digits are one more than Excel keeps, so a sum over this column must be
  // refused while a count, which needs no values, still works.
  std::vector<SValue> big{SValue::of(Decimal{rt::decimal_value("1234567890123456"), 0}), num(1)};
  // The header takes Excel row 1, so index 0 is Excel row 2 for columns and single cells alike:
  // the cell "rate" at column 7, row 0 is written as $H$2, and ten values of "qty" as $B$2:$B$11.
  ExportSheet sales{"sales", "Sales",
                    {column("name", 0, "text", names), column("qty", 1, "number", numbers),
                     column("price", 2, "number", numbers), column("paid", 3, "boolean", flags),
                     column("total", 4, "number", numbers), column("big", 5, "number", big),
                     column("when", 6, "date", dates)},
                    {ExportCell{"rate", 7, 0, "number", num(3), {}, {}}},
                    1, {}, 0};
  // The space and the apostrophe in this name force quoting, with the apostrophe doubled: 'Q1
  // ''24'!$B$2.
  ExportSheet q1{"q1", "Q1 '24", {column("cost", 1, "number", numbers)}, {}, 1, {}, 0};
  return {sales, q1};
}

// The row counts data rows from zero. A refusal comes back with "because " in front, so one table
// of expected texts can hold both formulas and reasons.
std::string formula(const rt::Value& e, int64_t row = 0, const char* rounding = "half-up", bool* array = nullptr) {
  // The context holds a pointer to the sheets, so they are kept in a static that outlives the call
  // and is built once.
  static const std::vector<ExportSheet> book = model();
  // The formula is placed in sheet 0 and column 4, Excel's E. The 2 is the number of decimals that
  // divisions and means are rounded to, as in ROUND((B2/C2),2).
  FormulaContext context{&book, 0, row, 2, rounding, 4, array};
  ExcelFormula f = f_vxl_expr(context, e);
  return f.ok() ? f.text : "because " + f.reason;
}

rt::Value date(const char* text) { return lit(node::tagged(node::kTagTemporal, node::text(text))); }
rt::Value text(const std::string& t) { return lit(node::text(t)); }
// Without a filter the "where" member is left out altogether, not set to an empty value, so the
// plain and the filtered forms are different expressions.
rt::Value over(const char* op, rt::Value column, const char* where = nullptr) {
  if (where) return ex(op, {{"over", std::move(column)}, {"where", ref(where)}});
  return ex(op, {{"over", std::move(column)}});
}

TEST(ExcelFormulaExport, WritesTheFormulasExcelComputesAlike) {
  // An empty "of" refers to the column the formula stands in. In the first row there is no row
  // before, so the initial value 0 is written in its place.
  rt::Value own_prior = ex("prior", {{"of", node::map({})}, {"initial", lit(0)}});
  // These formulas stand in the first data row, Excel row 2, so a field becomes B2 and a whole
  // column $B$2:$B$11. The two dates sit on either side of the day from which Excel's serials
  // agree with the calendar, since Excel counts a 29 February 1900 that did not exist. A missing
  // expected text marks the case checked by length.
  const std::pair<rt::Value, const char*> cases[] = {
      {binary("divide", field("qty"), field("price")), "ROUND((B2/C2),2)"},
      {ex("round", {{"a", field("qty")}, {"scale", sheet_test::I(0)}, {"rounding", sheet_test::sym("down")}}),
       "ROUNDDOWN(B2,0)"},
      {ex("add", {{"terms", terms({own_prior, field("qty")})}}), "(0+B2)"},
      {over("sum", ref("qty"), "paid"), "because its columns differ in length"},
      {over("sum", ref("q1", "cost")), "SUM('Q1 ''24'!$B$2:'Q1 ''24'!$B$11)"},
      {over("count", ref("big")), "COUNTA($F$2:$F$3)"},
      {over("sum", ref("big")), "because it reads a number Excel cannot hold exactly"},
      {over("count", ref("name"), "name"), "COUNTIFS($A$2:$A$11,TRUE,$A$2:$A$11,\"<>\")"},
      {over("product", ref("qty"), "price"), "because Excel has no filtered product"},
      {over("mean", ref("qty")), "ROUND(AVERAGE($B$2:$B$11),2)"},
      {over("max", ref("cost")), "because it reads something other than a column"},
      {text("a\"b"), "\"a\"\"b\""},
      {text(std::string(255, 'x')), nullptr},
      {text(std::string(256, 'x')), "because it holds text longer than an Excel formula literal"},
      {text("a\tb"), "because it holds text with control characters"},
      {binary("equal", field("name"), text("yes")), "EXACT(A2,\"yes\")"},
      {binary("equal", field("when"), lit(3)), "because Excel treats a date as equal to its day number"},
      {binary("equal", field("qty"), lit(node::symbol("na"))), "because Excel compares values of unknown type differently"},
      {ex("lookup", {{"key", field("name")}, {"in", ref("qty")}, {"take", ref("price")}}),
       "INDEX($C$2:$C$11,MATCH(A2,$B$2:$B$11,0))"},
      {date("1900-02-28"), "because it holds a date outside Excel's calendar"},
      {date("1900-03-01"), "DATE(1900,3,1)"},
      {lit(-3), "(-3)"},
      {ex("row"), "(ROW()-2)"},
      {ex("cell", {{"of", ref("rate")}}), "$H$2"},
      {ex("cell", {{"of", ref("qty")}}), "because it reads a column as a single cell"},
      {binary("power", field("qty"), field("qty")), "because its exponent is not a fixed whole number"},
      {binary("power", field("qty"), lit(-1)), "ROUND((B2^(-1)),2)"},
      {ex("length", {{"a", field("name")}}), "because Excel measures text in UTF-16 units and truncates out-of-range slices"},
      {ex("find", {{"a", field("name")}, {"b", field("name")}}), "because Excel has no equivalent for find"},
      {ex("contains", {{"a", field("name")}, {"find", text("x")}}), "ISNUMBER(FIND(\"x\",A2))"},
      {ex("if", {{"test", field("paid")}, {"then", lit(1)}, {"else", field("qty")}}), "IF(D2,1,B2)"},
  };
  for (const auto& [e, expected] : cases) {
    if (!expected) {
      // The longest literal Excel takes in a formula is 255 characters; with its two quotes that
      // makes 257. One more character is refused by the next case.
      EXPECT_EQ(formula(e).size(), 257u);
      continue;
    }
    EXPECT_EQ(formula(e), expected) << test_support::show(e);
  }
  // Data row 3 is Excel row 5, so "qty" is B5 and the own column's row before is E4. The initial
  // value no longer appears.
  EXPECT_EQ(formula(ex("add", {{"terms", terms({own_prior, field("qty")})}}), 3), "(E4+B5)");
  // "paid" has nine values, at 0 to 8, so row 9 lies just past its end.
  EXPECT_EQ(formula(field("paid"), 9), "because it reads beyond the end of a column");
  // Excel's ROUND takes halves away from zero, so a division or a mean that must round halves to
  // even has no formula that gives the same result.
  EXPECT_EQ(formula(binary("divide", field("qty"), field("price")), 0, "half-even"),
            "because Excel has no half-to-even rounding");
  EXPECT_EQ(formula(over("mean", ref("qty")), 0, "half-even"), "because Excel has no half-to-even rounding");

  bool array = false;
  // MATCH ignores case in text, so a text key is looked up through EXACT over the whole column.
  // That works only as an array formula, which the writer reports through the flag. The number
  // column "qty" in the table above needs a plain MATCH.
  EXPECT_EQ(formula(ex("lookup", {{"key", field("name")}, {"in", ref("name")}, {"take", ref("price")}}), 0, "half-up",
                    &array),
            "INDEX($C$2:$C$11,MATCH(TRUE,EXACT($A$2:$A$11,A2),0))");
  EXPECT_TRUE(array);
}

TEST(ExcelFormulaExport, ColumnLettersExactNumbersAndSerials) {
  // Column letters count without a zero digit: Z is 25 and is followed by AA at 26, and ZZ at 701
  // by AAA at 702. 16383 is the last column of an Excel sheet.
  const std::pair<int64_t, const char*> letters[] = {{0, "A"}, {25, "Z"}, {26, "AA"}, {701, "ZZ"}, {702, "AAA"},
                                                     {16383, "XFD"}};
  for (const auto& [index, text] : letters) EXPECT_EQ(f_vxl_column(index), text);
  // Takes the digits and the scale apart, so "1" with scale 299 stands for 1E-299.
  auto exact = [](const char* unscaled, int64_t scale) { return f_vxl_exact(Decimal{rt::decimal_value(unscaled), scale}); };
  EXPECT_TRUE(exact("123456789012345", 0));
  EXPECT_FALSE(exact("1234567890123456", 0));
  // Trailing zeros do not count as significant. Without the last four zeros this number has
  // fifteen digits, as many as Excel keeps.
  EXPECT_TRUE(exact("-1234567890123450000", 2));
  // Zero has no significant digits to lose, so its scale does not matter, while a 1 is refused
  // from scale 300 on.
  EXPECT_TRUE(exact("0", 400));
  EXPECT_FALSE(exact("1", 300));
  EXPECT_TRUE(exact("1", 299));
  // Excel's count includes a 29 February 1900, which takes serial 60 and makes the first of March
  // 61.
  EXPECT_EQ(f_vxl_serial("1900-03-01"), 61);
  EXPECT_EQ(f_vxl_serial("1970-01-01"), 25569);
  // 0 is the answer for a date without a usable serial, whether it lies before March 1900 or is
  // not written with two-digit months and days.
  EXPECT_EQ(f_vxl_serial("1900-02-28"), 0);
  EXPECT_EQ(f_vxl_serial("2024-1-1"), 0);
  EXPECT_EQ(f_vxl_error("value"), "#VALUE!");
  EXPECT_EQ(f_vxl_error("div-zero"), "#DIV/0!");
}

}  // namespace

namespace {

// Excel formulas read into expressions and written back read the same.
TEST(ExcelFormulaExport, TranslatedFormulasReadBackAlike) {
  // The same sheet is described twice, once as the importer sees it and once for the exporter.
  // Keys, column positions, kinds and row counts have to agree, or the formulas would be read
  // against different columns than they were written for.
  ImportWorkbook imported;
  ImportSheet sheet;
  sheet.name = "Sales";
  sheet.key = "sales";
  sheet.tables = {"Sales"};
  // Zero-based, so the data begins in Excel row 2 and its nine rows end in row 10, which is the
  // range the formulas below name.
  sheet.layout.first_row = 1;
  sheet.layout.rows = 9;
  const char* keys[] = {"name", "qty", "price", "paid"};
  const char* kinds[] = {"text", "number", "number", "boolean"};
  std::vector<ExportColumn> columns;
  // One pass fills both descriptions, which keeps key, index and kind in step.
  for (int64_t i = 0; i < 4; ++i) {
    ImportColumn c;
    c.key = keys[i];
    c.column = i;
    c.header = keys[i];
    c.kind = kinds[i];
    sheet.layout.columns.push_back(c);
    std::vector<SValue> values;
    for (int r = 0; r < 9; ++r)
      values.push_back(i == 0 ? SValue::text(rt::Value::text("n")) : i == 3 ? SValue::boolean(true) : num(r + 1));
    columns.push_back(column(keys[i], i, kinds[i], values));
  }
  imported.sheets.push_back(sheet);
  std::vector<ExportSheet> exported{ExportSheet{"sales", "Sales", columns, {}, 1, {}, 0}};

  // The ranges cover rows 2 to 10 in full, because a range over part of a column would be refused
  // on import.
  const char* formulas[] = {"B2*C2",        "B2-C2",   "SUM(B2:B10)", "IF(D2,B2,C2)",        "NOT(D2)",
                            "ABS(-B2)",     "MOD(B2,C2)", "B2<C2",    "SUMIFS(B2:B10,D2:D10,TRUE)",
                            "COUNTA(A2:A10)", "ROUNDDOWN(B2,1)", "A2&A2"};
  for (const char* text : formulas) {
    // The formulas are read as those of a column at index 5, F, with row 1 being Excel row 2.
    // Column F lies outside the four described ones, so no formula reads itself.
    TranslationContext in{&imported, 0, true, 5, 1, false};
    FormulaTree tree = f_vxi_parse_formula(std::string_view(text), 5, 1);
    FormulaTranslation first = f_vxi_translate(in, tree);
    ASSERT_TRUE(first.ok()) << text << ": " << first.reason;
    // The exporter counts data rows, so its row 0 is the importer's row 1: both mean Excel row 2.
    FormulaContext out{&exported, 0, 0, 2, "half-up", 5, nullptr};
    ExcelFormula written = f_vxl_expr(out, first.expression);
    ASSERT_TRUE(written.ok()) << text << ": " << written.reason;
    // The written text must be read at the same position, since relative references are kept as
    // offsets from the formula's cell.
    FormulaTree again = f_vxi_parse_formula(std::string_view(written.text), 5, 1);
    FormulaTranslation second = f_vxi_translate(in, again);
    ASSERT_TRUE(second.ok()) << written.text << ": " << second.reason;
    // The expressions are compared and not the texts, which may differ: SUM(B2:B10) is written
    // back with a fixed range, SUM($B$2:$B$10).
    EXPECT_EQ(test_support::show(second.expression), test_support::show(first.expression)) << text << " → " << written.text;
  }
}

}  // namespace
