// Excel formulas on import: tokens, numbers, trees (shown by their
// canonical spelling), the depth budget, row questions and the translation
// into spreadsheet expressions over a small imported workbook.
#include <gtest/gtest.h>

#include <string>

#include "../sheet/support.h"
#include "document/exchange/sheet/formulas.h"
#include "document/limits.h"
#include "document/sheet/sheet.h"
#include "value/runtime.h"
#include "value/utf8.h"

namespace {

using namespace velmar;
using sheet_test::ex;
using sheet_test::field;
using sheet_test::lit;
using sheet_test::terms;
namespace node = rt::node;

// The tokenizer and the address reader work on code points, so the UTF-8 test texts are converted
// on the way in and token texts converted back by utf8() for comparison.
std::u32string points(std::string_view s) { return rt::text_code_points(rt::Value::text(s)); }
std::string utf8(const std::u32string& p) {
  std::string out;
  for (char32_t c : p) rt::append_utf8(out, static_cast<uint32_t>(c));
  return out;
}

// Writes each token as its kind and text, parted by bars. A table reference also shows its table
// name before a semicolon, so "[@Qty]", which names no table, becomes "struct ; @Qty".
std::string tokens(std::string_view formula) {
  std::string out;
  for (const auto& t : f_vxi_tokens(points(formula))) {
    if (!out.empty()) out += " | ";
    out += t.kind;
    if (t.kind == "struct") out += " " + utf8(t.table) + ";";
    if (!t.text.empty()) out += " " + utf8(t.text);
  }
  return out;
}

TEST(ExcelFormulaTokens, CutsFormulasAndRefusesWhatCannotBeImported) {
  // A refusal replaces the tokens read so far: "'Sheet 1'A1" leaves a single "bad". An exponent
  // needs digits, so "1e+" falls apart into a number, a word and an operator. "1:3" is already
  // refused here as whole rows, while "A1:3" passes as tokens and is left for the parser to turn
  // down.
  const std::pair<const char*, const char*> cases[] = {
      {"  ", ""},
      {"SUM(A1:B2)", "word SUM | ( | word A1 | : | word B2 | )"},
      {"\"a\"\"b\"", "str a\"b"},
      {"'My ''big'' sheet'!A1", "sheet My 'big' sheet | word A1"},
      {"'Sheet 1'A1", "bad it could not be read"},
      {"#div/0!", "err #DIV/0!"},
      {"#NAME?+1", "err #NAME? | op + | num 1"},
      {".5", "num .5"},
      {".A", "word .A"},
      {"1e5", "num 1e5"},
      {"1e+", "num 1 | word e | op +"},
      {"1:3", "bad it uses whole-row references"},
      {"A1:3", "word A1 | : | num 3"},
      {"Table1[[#This Row],[Price]]", "struct Table1; [#This Row],[Price]"},
      {"[@Qty]", "struct ; @Qty"},
      {"Tab[Col", "bad it could not be read"},
      {"[Book2]Sheet1!A1", "bad it reads another workbook"},
      {"{1,2}", "bad it uses an array constant"},
      {"A1<>B1<=C1>=D1", "word A1 | op <> | word B1 | op <= | word C1 | op >= | word D1"},
      {"A1=<B1", "word A1 | op = | op < | word B1"},
      {"A1@B1", "bad it could not be read"},
  };
  for (const auto& [formula, expected] : cases) EXPECT_EQ(tokens(formula), expected) << formula;
}

TEST(ExcelFormulaTokens, ReadsAddresses) {
  // Pairs of zero-based column and row, with -1 for a part that is missing or unusable. "C" has no
  // row, "A0" comes to row -1, and lower-case "b2" gives neither part. Column 16383 and row
  // 1048575 are the last cell of an Excel sheet.
  const std::pair<const char*, std::pair<int64_t, int64_t>> cases[] = {
      {"C", {2, -1}},  {"12", {-1, 11}}, {"AAAA1", {-1, 0}}, {"A0", {0, -1}},
      {"$B$2", {1, 1}}, {"b2", {-1, -1}}, {"$XFD$1048576", {16383, 1048575}},
      {"A99999999999999999999999", {0, static_cast<int64_t>(-2)}},
  };
  for (const auto& [text, expected] : cases) {
    auto got = f_vxi_address(points(text));
    // Picks out the row number of many digits. The -2 beside it in the table is not compared; what
    // matters is that the result stays above the largest row instead of wrapping round to a small
    // or negative one.
    if (std::string(text).size() > 20) {
      EXPECT_GT(got.second, 1048576) << text;  // far beyond the sheet, and no overflow
      continue;
    }
    EXPECT_EQ(got, expected) << text;
  }
}

// Shows a number as its digits and its scale, so "[-50, 2]" is -0.50, and a refusal in words.
std::string number(std::string_view text) {
  Decimal d;
  switch (f_vxi_decimal(text, d)) {
    case NumberRead::Ok: return test_support::show(decimal_value(d));
    case NumberRead::Unreadable: return "unreadable";
    case NumberRead::OutOfRange: return "out of range";
  }
  return "";
}

TEST(ExcelNumbers, ReadExactlyAndRefuseExponentsBeyondDoubles) {
  // Digits are kept exactly, including trailing zeros. 1.5E-3 adds the exponent to the one decimal
  // and gets scale 4; 2.5e+2 would need a negative scale, so the digits grow to 250 and the scale
  // stays 0. Leading zeros in an exponent do no harm, which is why 1E+0000000308 is read while
  // 1E-309 is out of range.
  const std::pair<const char*, const char*> cases[] = {
      {"1", "[1, 0]"},          {" -0.50 ", "[-50, 2]"},  {".5", "[5, 1]"},        {"5.", "[5, 0]"},
      {"1.5E-3", "[15, 4]"},    {"2.5e+2", "[250, 0]"},   {"1,5", "unreadable"},   {"1e", "unreadable"},
      {"e5", "unreadable"},     {"--1", "unreadable"},    {"1.2.3", "unreadable"}, {"", "unreadable"},
      {"1E999999999", "out of range"}, {"1E-309", "out of range"}, {"1E+0000000308", nullptr},
      {"0.30000000000000004", "[30000000000000004, 17]"},
  };
  for (const auto& [text, expected] : cases) {
    if (!expected) {
      // 1E308 is written out as a 1 with 308 zeros, so its length is checked and not its text.
      EXPECT_EQ(number(text).size(), std::string("[1") .size() + 308 + std::string(", 0]").size()) << text;
      continue;
    }
    EXPECT_EQ(number(text), expected) << text;
  }
  // A thousand digits are the most that is read. The accepted text shows as those digits with two
  // brackets, a comma, a space and the scale 0: 1005 characters.
  EXPECT_EQ(number(std::string(1001, '7')), "out of range");
  EXPECT_EQ(number(std::string(1000, '7')).size(), 1005u);
}

// Trees shown by their spelling, written in C5 (column 2, row 4).
std::string tree(std::string_view formula) {
  // The position decides the relative offsets: A1 seen from C5 is two columns to the left and four
  // rows up.
  FormulaTree t = f_vxi_parse_formula(formula, 2, 4);
  return f_vxi_spell(&t);
}

// In the spelling, ~ marks an offset from the formula's own cell and $ a fixed zero-based index.
// Data!B$7 written in C5 is therefore ref('Data',~-1,$6), one column to the left but row index 6
// wherever the formula is copied.
TEST(ExcelFormulaParser, BuildsTreesWithRelativeOffsetsAndPrecedence) {
  // Precedence follows Excel: a minus sign binds tighter than a power, so -2^2 squares -2, and a
  // percent sign binds tighter than the minus. Subtraction groups from the left. A plus sign in
  // front leaves no trace, and a missing argument stays visible as missing().
  const std::pair<const char*, const char*> cases[] = {
      {"A1", "ref('',~-2,~-4)"},
      {"$A$1", "ref('',$0,$0)"},
      {"Data!B$7", "ref('Data',~-1,$6)"},
      {"SUM(C1:C4)+1", "op(+,call(SUM,area('',~0,~-4,~0,~-1)),num(1))"},
      {"SUM(B:B)", "call(SUM,area('',~-1,$0,~-1,$1048575))"},
      {"SUM(B:B7)", "call(SUM,bad(it could not be read))"},
      {"A1:3", "bad(it could not be read)"},
      {"B", "bad(it uses a defined name)"},
      {"-2^2", "op(^,neg(num(2)),num(2))"},
      {"1+2*3", "op(+,num(1),op(*,num(2),num(3)))"},
      {"1-2-3", "op(-,op(-,num(1),num(2)),num(3))"},
      {"A1&B1=C1", "op(=,op(&,ref('',~-2,~-4),ref('',~-1,~-4)),ref('',~0,~-4))"},
      {"50%", "pct(num(50))"},
      {"-5%", "neg(pct(num(5)))"},
      {"--1", "neg(neg(num(1)))"},
      {"+A1", "ref('',~-2,~-4)"},
      {"1.50", "num(1.50)"},
      {"1.5E+3", "num(1500)"},
      {"_xlfn.IFS(A1,1)", "call(IFS,ref('',~-2,~-4),num(1))"},
      {"IF(A1,,2)", "call(IF,ref('',~-2,~-4),missing(),num(2))"},
      {"PI()", "call(PI)"},
      {"true", "bool(T)"},
      {"Sheet1!TRUE", "bad(it uses a defined name)"},
      {"Data!SUM(A1)", "bad(it could not be read)"},
      {"Rate*2", "op(*,bad(it uses a defined name),num(2))"},
      {"(1+2", "bad(it could not be read)"},
      {"1+", "op(+,num(1),bad(it could not be read))"},
      {"1 2", "bad(it could not be read)"},
      {"F(1 2)", "bad(it could not be read)"},
      {"XFE1", "bad(it uses a defined name)"},
      {"A1048577", "bad(it uses a defined name)"},
      {"1..2", "bad(it could not be read)"},
      {"1E999999999", "bad(it holds a number beyond Excel's range)"},
      {"Sales[@Price]", "table(Sales[Price]@)"},
      {"Sales[[#This Row],[Unit price]]", "table(Sales[Unit price]@)"},
      {"Sales[[#Data],[Qty]]", "table(Sales[Qty])"},
      {"Sales[[#Headers],[Qty]]", "bad(it reads a table's headers or totals)"},
      {"Sales[[Qty]:[Price]]", "bad(it reads several table columns)"},
      {"Sales[[Qty],[Price]]", "bad(it reads several table columns)"},
      {"Sales[]", "bad(it reads a whole table)"},
      {"[@Qty]", "table([Qty]@)"},
      {"Sales[Qty'#]", "table(Sales[Qty#])"},
      {"'[Book2]Sheet1'!A1", "bad(it reads another workbook)"},
      {"TODAY()", "call(TODAY)"},
      {"", "bad(it could not be read)"},
      {"{1,2}", "bad(it uses an array constant)"},
  };
  // XFE1 and A1048577 lie one column and one row outside the sheet, so they count as names and not
  // as cells. A bad part can sit inside a larger tree, as in Rate*2; the reason then stays at its
  // place in the tree.
  for (const auto& [formula, expected] : cases) EXPECT_EQ(tree(formula), expected) << formula;
}

TEST(ExcelFormulaParser, SpellsCopiedFormulasAlike) {
  // The second formula is the first copied one row down. Its range moved along, so both have
  // offsets -4 to -1, and $C$1 is fixed in both. Equal spellings are thus how a copied formula is
  // recognised, though the texts differ.
  FormulaTree c5 = f_vxi_parse_formula("SUM(C1:C4)+$C$1", 2, 4);
  FormulaTree c6 = f_vxi_parse_formula("SUM(C2:C5)+$C$1", 2, 5);
  EXPECT_EQ(f_vxi_spell(&c5), f_vxi_spell(&c6));
  // A missing tree has a spelling too, so callers may pass a null pointer.
  EXPECT_EQ(f_vxi_spell(nullptr), "none");
}

TEST(ExcelFormulaParser, DeepFormulasEndWithANoticeInBoundedWork) {
  const std::string reason = "bad(it could not be read)";
  // Brackets leave no node of their own, which is why forty of them around a 1 still spell num(1).
  auto nested = [](size_t depth) { return std::string(depth, '(') + "1" + std::string(depth, ')'); };
  EXPECT_EQ(tree(nested(10000)), reason);
  EXPECT_EQ(tree(nested(40)), "num(1)");
  // Signs, operators and calls deepen a formula in ways of their own, so each gets its own input
  // here; a limit on brackets alone would let the others through.
  EXPECT_EQ(tree(std::string(10000, '-') + "1"), reason);
  std::string chain = "1";
  // No bracket appears in this text, but subtraction and addition group from the left, so each
  // "+1" puts the tree before it one level deeper.
  for (int i = 0; i < 10000; ++i) chain += "+1";
  EXPECT_EQ(tree(chain), reason);
  std::string calls;
  for (int i = 0; i < 10000; ++i) calls += "ABS(";
  EXPECT_EQ(tree(calls + "1" + std::string(10000, ')')), reason);
  // The brackets are not closed here, so the depth has to be noticed on the way in.
  std::string unclosed(10000, '(');
  EXPECT_EQ(tree(unclosed), reason);
}

TEST(ExcelFormulaRows, FindTotalsRowsAndSpelledValues) {
  ImportSheet sheet;
  // The tree is parsed for the cell it will stand in, because its references are stored relative
  // to that cell.
  auto formula = [](const char* text, int64_t column, int64_t row) {
    return std::make_shared<const FormulaTree>(f_vxi_parse_formula(std::string_view(text), column, row));
  };
  // Row index 10 holds four candidate totals; only the first reads rows 2 to 10.
  const char* formulas[] = {"SUM(B2:B10)", "SUM(B3:B10)", "SUM(Sheet1!B2:B10)", "SUM(B2:B9)"};
  // One entry for each sheet row from 0 to 11, telling which stretch of the cell list belongs to
  // it; {0, 0} is a row without cells.
  sheet.row_index.assign(12, {0, 0});
  for (int64_t i = 0; i < 4; ++i) {
    ImportCell c;
    c.column = i;
    c.row = 10;
    c.formula = formula(formulas[i], i, 10);
    sheet.cells.push_back(c);
    // Each candidate is also tried alone in a sheet, so that a neighbour in the same row cannot
    // answer for it.
    ImportSheet alone;
    alone.row_index.assign(11, {0, 0});
    alone.row_index[10] = {0, 1};
    alone.cells.push_back(c);
    // The data starts at row index 1 and the candidate stands at 10, so a total has to read Excel
    // rows 2 to 10. B3:B10 starts late, B2:B9 ends early and the third reads a named sheet. The
    // accepted one stands in column A and sums B: the columns need not match.
    EXPECT_EQ(f_vxi_totals_row(alone, 10, 1), i == 0) << formulas[i];
  }
  sheet.row_index[10] = {0, 4};
  // With the four cells together, one real total is enough for the row to count as a totals row.
  EXPECT_TRUE(f_vxi_totals_row(sheet, 10, 1));
  EXPECT_EQ(f_vxi_header_columns(sheet, 10), (std::vector<int64_t>{0, 1, 2, 3}));
  // One of the listed columns is enough: column 3 has a cell and column 9 has none. Row 9 has no
  // cells whatever the columns.
  EXPECT_TRUE(f_vxi_row_touches(sheet, 10, {3, 9}));
  EXPECT_FALSE(f_vxi_row_touches(sheet, 9, {0}));
  // The answer points into the sheet's own cell list and is no copy. It stays good only as long as
  // that list is not changed.
  EXPECT_EQ(f_vxi_cell_at(sheet, 2, 10), &sheet.cells[2]);
  // A negative column or row and a row past the index find nothing. These must be caught before
  // the index is used, as 12 is one past its last entry.
  EXPECT_EQ(f_vxi_cell_at(sheet, -1, 10), nullptr);
  EXPECT_EQ(f_vxi_cell_at(sheet, 0, -1), nullptr);
  EXPECT_EQ(f_vxi_cell_at(sheet, 0, 12), nullptr);

  // A text counts as a number only in the plain spelling a number would be shown in. "+12", "012"
  // or "1e3" have a value, but turning them into numbers would lose how they were written. The
  // trailing zero of "1.50" is accepted because the scale keeps it.
  const std::pair<const char*, bool> numbers[] = {{"12", true},  {"-3.5", true}, {"1.50", true}, {"+12", false},
                                                  {"012", false}, {".25", false}, {"5.", false},  {"-0", false},
                                                  {"1e3", false}, {" 1", false},  {"1.5E1", false}};
  for (const auto& [text, ok] : numbers) EXPECT_EQ(f_vxi_spelled(text, "number").has_value(), ok) << text;
  EXPECT_TRUE(f_vxi_spelled("2024-02-30", "date"));
  EXPECT_FALSE(f_vxi_spelled("2024-2-3", "date"));
  EXPECT_FALSE(f_vxi_spelled("2024-13-01", "date"));

  ImportCell a, b, n;
  a.kind = b.kind = "text";
  a.value = rt::Value::text("1.50");
  b.value = rt::Value::text("one");
  n.kind = "number";
  n.value = decimal_value(Decimal{rt::Value::integer(2), 0});
  // The null pointer stands for a row without a cell, which must not stop the others from being
  // converted.
  std::vector<ImportCell*> cells{&a, nullptr, &n, &b};
  // Conversion is all or nothing: "one" is no number, so "1.50" must stay a text as well, and the
  // list is not left half changed.
  EXPECT_FALSE(f_vxi_spelled_values(cells, "number"));
  EXPECT_EQ(a.kind, "text");
  b.value = rt::Value::text("7");
  // With "7" in place of "one" the texts can be converted, and the cell that was a number from the
  // start is no obstacle.
  EXPECT_TRUE(f_vxi_spelled_values(cells, "number"));
  EXPECT_EQ(a.kind, "number");
  EXPECT_EQ(test_support::show(a.value), "[150, 2]");
  EXPECT_FALSE(f_vxi_spelled_values(cells, "text"));
}

// ---- Translation -----------------------------------------------------------------

// A compact writing of value nodes: maps as op(key=value, …), names as
// their keys, other sheets' names as sheet.key.
std::string show(const rt::Value& v) {
  switch (node::kind_of(v)) {
    // Three keys are set apart from the rest: "op" goes in front, and "name" and "sheet" together
    // make a reference. The other pairs keep the order of the map, so the expected texts depend on
    // that order.
    case node::NodeKind::Map: {
      const auto& pairs = node::map_pairs(v);
      std::string name, sheet, op, rest;
      for (const auto& p : pairs) {
        std::string key(node::payload(node::pair_key(p)).text_view());
        const rt::Value& value = node::pair_value(p);
        if (key == "op") {
          op = std::string(node::payload(node::tag_content(value)).text_view());
        } else if (key == "name") {
          name = show(value);
        } else if (key == "sheet") {
          sheet = show(value) + ".";
        } else {
          rest += (rest.empty() ? "" : ", ") + key + "=" + show(value);
        }
      }
      // A map with a name is a reference and prints as its bare key, or as other.cost when it
      // names a sheet.
      if (!name.empty()) return sheet + name;
      return op + "(" + rest + ")";
    }
    case node::NodeKind::Seq: {
      std::string out = "[";
      for (const auto& item : node::seq_items(v)) out += (out.size() > 1 ? ", " : "") + show(item);
      return out + "]";
    }
    // Symbols print as bare words. Other tags print as their number and content, so the decimal
    // 0.1 becomes #4[-1, 1]: tag 4 with exponent -1 and digits 1.
    case node::NodeKind::Tagged:
      if (node::tag_is(v, node::kTagSymbol)) return std::string(node::payload(node::tag_content(v)).text_view());
      return "#" + std::to_string(node::tag_number(v)) + show(node::tag_content(v));
    case node::NodeKind::Text:
      return "\"" + std::string(node::payload(v).text_view()) + "\"";
    case node::NodeKind::Int:
      return std::string(node::payload(v).text_view());
    case node::NodeKind::Bool:
      return node::payload(v).as_bool() ? "true" : "false";
    case node::NodeKind::Absent:
      return "absent";
    // Kinds without a short form here fall back to the general writer of the test support.
    default:
      return test_support::show(v);
  }
}

ImportColumn column(const char* key, int64_t at, const char* header, const char* kind) {
  ImportColumn c;
  c.key = key;
  c.column = at;
  c.header = header;
  c.kind = kind;
  return c;
}
// The position is stored both in the placed cell and in the cell inside it, and the two have to
// agree.
PlacedCell placed(const char* key, int64_t at, int64_t row, const char* kind) {
  PlacedCell p;
  p.key = key;
  p.column = at;
  p.row = row;
  p.cell.column = at;
  p.cell.row = row;
  p.cell.kind = kind;
  return p;
}

// Sales: a table Sales with its header in row 1 and data rows 2 to 10 in
// columns A to F; a single number H1, a total B11 below the table. Other:
// a single number A1.
ImportWorkbook workbook() {
  ImportWorkbook book;
  ImportSheet sales;
  sales.name = "Sales";
  sales.key = "sales";
  // "Second" is a known table name, but the sheet's columns belong to "Sales". A reference to it
  // gets a reason of its own instead of being taken for an unknown name.
  sales.tables = {"Sales", "Second"};
  // The first row is a zero-based index, so nine rows from 1 are Excel rows 2 to 10.
  sales.layout.first_row = 1;
  sales.layout.rows = 9;
  sales.layout.columns = {column("name", 0, "Name", "text"),   column("qty", 1, "Qty", "number"),
                          column("price", 2, "Price", "number"), column("paid", 3, "Paid", "boolean"),
                          column("when", 4, "When", "date"),    column("due", 5, "Due", "date")};
  // The cell "total" stands at B11, under column B. It is what makes SUM(B:B) read more than the
  // column, whereas SUM(C:C) has nothing else below it and is accepted.
  sales.layout.cells = {placed("rate", 7, 0, "number"), placed("total", 1, 10, "number")};
  ImportSheet other;
  other.name = "Other";
  other.key = "other";
  other.layout.cells = {placed("a1", 0, 0, "number")};
  // This column also covers C2:C10, the same place as "price" in Sales, so only the sheet name in
  // a reference tells the two apart.
  other.layout.columns = {column("cost", 2, "Cost", "number")};
  other.layout.first_row = 1;
  other.layout.rows = 9;
  // The index is made from the cells as they are now, so it has to follow the assignments above
  // and be made again when cells are added later.
  f_vxi_index_cells(sales.layout);
  f_vxi_index_cells(other.layout);
  book.sheets = {sales, other};
  return book;
}

// The translation of a formula of the column G (or the single cell at G1
// when `cell`), or its reason.
std::string translated(ImportWorkbook& book, std::string_view formula, bool cell = false, int64_t row = 1,
                       bool first_row_differs = false) {
  // Parser and context must be given the same position. A single cell stands at G1, row 0; a
  // column formula stands by default at G2, the first data row.
  FormulaTree tree = f_vxi_parse_formula(formula, 6, cell ? 0 : row);
  TranslationContext context{&book, 0, !cell, 6, cell ? 0 : row, first_row_differs};
  FormulaTranslation t = f_vxi_translate(context, tree);
  // Either the reason or the expression with its kind comes back, which lets one table hold both
  // outcomes.
  if (!t.ok()) return t.reason;
  return show(t.expression) + " : " + t.kind;
}

TEST(ExcelFormulaTranslation, TheIssuesFormulas) {
  ImportWorkbook book = workbook();
  // The references name no table and are resolved through the sheet the formula stands in.
  FormulaTree tree = f_vxi_parse_formula(std::string_view("[@Qty]*[@Price]"), 6, 1);
  FormulaTranslation t = f_vxi_translate({&book, 0, true, 6, 1, false}, tree);
  ASSERT_TRUE(t.ok()) << t.reason;
  EXPECT_EQ(t.kind, "number");
  // Comparing with an expression made by the builders also ties the compact writing used in the
  // tables to real expressions.
  EXPECT_EQ(show(t.expression), show(ex("multiply", {{"terms", terms({field("qty"), field("price")})}})));

  // The table below keeps a bare pointer into this string, so it must be a named variable that
  // lives as long as the table.
  const std::string deep = std::string(10000, '(') + "1" + std::string(10000, ')');
  const std::pair<const char*, const char*> cases[] = {
      {"TODAY()", "it uses TODAY, whose result is not fixed by the workbook"},
      {"_xlfn.XLOOKUP(A2,A2:A10,B2:B10)", "Velmar has no equivalent of XLOOKUP"},
      {"{1,2}", "it uses an array constant"},
      {"[Book2]Sheet1!A1", "it reads another workbook"},
      {"SUM(1:3)", "it uses whole-row references"},
      {"0.1+0.2", "add(terms=[literal(value=#4[-1, 1]), literal(value=#4[-1, 2])]) : number"},
      {deep.c_str(), "it could not be read"},
      {"1E999999999", "it holds a number beyond Excel's range"},
  };
  for (const auto& [formula, expected] : cases) EXPECT_EQ(translated(book, formula), expected) << formula;
}

TEST(ExcelFormulaTranslation, ReferencesOperatorsAndLiterals) {
  ImportWorkbook book = workbook();
  // Adds the column in which the formulas stand, so that G2 in the later checks is a reference to
  // the formula's own column.
  book.sheets[0].layout.columns.push_back(column("g", 6, "G", "number"));
  // A formula that is copied down may read its own row or a fixed cell. From G2, B2 is the field
  // "qty" and $H$1 the cell "rate", but H1 would move with each row and is refused. There is one
  // order comparison, "less": B2>C2 swaps the sides, and B2<=C2 is the negation of that. Percent
  // becomes a product with 0.01, and E2-7 adds a negated number of days.
  const std::pair<const char*, const char*> cases[] = {
      {"B2*2", "multiply(terms=[field(of=qty), literal(value=2)]) : number"},
      {"B1*2", "it reads a different cell on each row"},
      {"B3*2", "it reads another row of a column"},
      {"$H$1", "cell(of=rate) : number"},
      {"H1", "it reads a different cell on each row"},
      {"B$5", "it reads one row of a column"},
      {"Other!$A$1", "cell(of=other.a1) : number"},
      {"'other'!$A$1", "cell(of=other.a1) : number"},
      {"Gone!$A$1", "it reads a sheet that is not imported"},
      {"$B$1", "it reads an empty cell, which Excel treats as zero"},
      {"-B2%", "negate(a=multiply(terms=[field(of=qty), literal(value=#4[-2, 1])])) : number"},
      {"A2&B2", "it joins a number or date to text, which Excel spells its own way"},
      {"A2&A2", "concat(terms=[field(of=name), field(of=name)]) : text"},
      {"B2>C2", "less(a=field(of=price), b=field(of=qty)) : boolean"},
      {"B2<=C2", "not(a=less(a=field(of=price), b=field(of=qty))) : boolean"},
      {"B2>=C2", "not(a=less(a=field(of=qty), b=field(of=price))) : boolean"},
      {"B2<>C2", "not(a=equal(a=field(of=qty), b=field(of=price))) : boolean"},
      {"A2=A2", "it compares text, which Excel does ignoring case"},
      {"#N/A=B2", "it compares values whose type is not known"},
      {"F2-E2", "days-between(a=field(of=when), b=field(of=due)) : number"},
      {"E2+7", "days-after(a=field(of=when), days=literal(value=7)) : date"},
      {"7+E2", "days-after(a=field(of=when), days=literal(value=7)) : date"},
      {"E2-7", "days-after(a=field(of=when), days=negate(a=literal(value=7))) : date"},
      {"#N/A", "literal(value=na) : any"},
      {"#NULL!", "it holds an error Velmar does not have"},
      {"B2:B10", "it uses a range outside a function that reads a column"},
      {"Sales[Qty]", "it uses a table column outside a function that reads one"},
      {"Second[@Qty]", "it reads a table that is not imported as columns"},
      {"Sales[@Nope]", "it reads a table column that is not imported as a column"},
      {"\"x\"", "literal(value=\"x\") : text"},
      {"TRUE", "literal(value=true) : boolean"},
  };
  for (const auto& [formula, expected] : cases) EXPECT_EQ(translated(book, formula), expected) << formula;

  // Written in G3, G2 is the row above in the same column. Such a running formula needs a start,
  // and with the first row marked as different it becomes prior with the initial value 0. B3 is
  // then the own row.
  EXPECT_EQ(translated(book, "G2+B3", false, 2, true),
            "add(terms=[prior(of=g, initial=literal(value=0)), field(of=qty)]) : number")
      << "reads G itself";
  // The initial value is the number 0, so the row before can only be read in a column of numbers.
  // Column A holds text.
  EXPECT_EQ(translated(book, "A2+B3", false, 2, true), "it reads the row before in a column that does not hold numbers");
  // The same H1 was refused in a column. A single cell is not copied down, so a relative reference
  // names one fixed cell.
  EXPECT_EQ(translated(book, "H1", true), "cell(of=rate) : number");
  EXPECT_EQ(translated(book, "[@Qty]", true), "it reads this row of a table from outside the table");
}

// The expected texts fall into two groups: an expression with its kind, or the reason a reader
// will find in the import notice. A function may fail by name, by its arguments or by the column
// it reads, and the reasons keep these apart.
TEST(ExcelFormulaTranslation, FunctionTable) {
  ImportWorkbook book = workbook();
  // The formulas stand in G2, so the sheet gets a column G for them, to the right of the imported
  // ones.
  book.sheets[0].layout.columns.push_back(column("g", 6, "G", "number"));
  // SUM over a column is an aggregate, but SUM(B2,C2) adds two values of the row. VLOOKUP counts
  // its columns from 1: in A to C, 3 is "price", while 0 and 4 fall outside. Both MATCH spellings,
  // plain and through EXACT, give the same lookup. IF without a last argument yields false, so
  // with a text before it the kind is "any". AND with one argument is that argument.
  const std::pair<const char*, const char*> cases[] = {
      {"SUM(Sales[Qty])", "sum(over=qty) : number"},
      {"SUM(B2:B10)", "sum(over=qty) : number"},
      {"SUM(B2)", "it reads something other than a column"},
      {"SUM(B2,C2)", "add(terms=[field(of=qty), field(of=price)]) : number"},
      {"SUM(B2,A2)", "it sums something other than numbers"},
      {"SUM()", "Velmar has no equivalent of SUM"},
      {"SUM(B2:B9)", "it reads part of a column"},
      {"SUM(B:B)", "it reads a whole Excel column that holds other cells"},
      {"SUM(C:C)", "sum(over=price) : number"},
      {"SUM(B2:C10)", "it reads a range of several columns"},
      {"SUM(I2:I10)", "it reads a range that is not a column"},
      {"SUM(Other!C2:C10)", "sum(over=other.cost) : number"},
      {"MIN(E2:E10)", "it aggregates a column that does not hold numbers"},
      {"COUNTA(E2:E10)", "count(over=when) : number"},
      {"ROWS(E2:E10)", "rows(over=when) : number"},
      {"COUNT(A2:A10)", "it counts numbers in a column that does not hold them"},
      {"COUNT(B2:B10)", "count(over=qty) : number"},
      {"SUMIFS(B2:B10,D2:D10,TRUE)", "sum(over=qty, where=paid) : number"},
      {"SUMIFS(B2:B10,D2:D10,FALSE)", "it uses SUMIFS with a condition other than TRUE"},
      {"SUMIFS(B2:B10,A2:A10,TRUE)", "it selects rows by something other than a true/false column"},
      {"COUNTIF(D2:D10,TRUE)", "rows(over=paid, where=paid) : number"},
      {"COUNTIF(D2:D10,1)", "Velmar has no equivalent of COUNTIF"},
      {"COUNTIFS(D2:D10,TRUE,A2:A10,\"<>\")", "count(over=name, where=paid) : number"},
      {"VLOOKUP(A2,$A$2:$C$10,3,FALSE)", "lookup(key=field(of=name), in=name, take=price) : number"},
      {"VLOOKUP(A2,$A$2:$C$10,3)", "it uses an approximate VLOOKUP"},
      {"VLOOKUP(A2,$A$2:$C$10,3,TRUE)", "it uses an approximate VLOOKUP"},
      {"VLOOKUP(A2,$A$2:$C$10,4,FALSE)", "it uses VLOOKUP beyond its table"},
      {"VLOOKUP(A2,$A$2:$C$10,0,FALSE)", "it uses VLOOKUP beyond its table"},
      {"VLOOKUP(A2,$A$2:$C$9,3,FALSE)", "it reads part of a column"},
      {"VLOOKUP(A2,Rates,3,FALSE)", "it uses VLOOKUP over something other than a fixed table"},
      {"VLOOKUP(A2,$A$2:$C$10,$H$1,FALSE)", "it uses VLOOKUP over something other than a fixed table"},
      {"INDEX(C2:C10,MATCH(A2,A2:A10,0))", "lookup(key=field(of=name), in=name, take=price) : number"},
      {"INDEX(C2:C10,3)", "it uses INDEX other than with an exact MATCH"},
      {"INDEX(C2:C10,MATCH(A2,A2:A10,1))", "it uses an approximate MATCH"},
      {"INDEX(C2:C10,MATCH(TRUE,EXACT(A2:A10,A2),0))", "lookup(key=field(of=name), in=name, take=price) : number"},
      {"INDEX(Other!C2:C10,MATCH(A2,A2:A10,0))", "it looks up in one sheet and takes from another"},
      {"DATE(2024,2,29)", "literal(value=#70106\"2024-02-29\") : date"},
      {"DATE(2024,13,1)", "it builds a date Excel would roll over"},
      {"DATE(24,1,1)", "it builds a date Excel would roll over"},
      {"DATE(A2,1,1)", "it builds a date from values that are not fixed whole numbers"},
      {"DATE(2024,1.0,1)", "it builds a date from values that are not fixed whole numbers"},
      {"ROUND(B2,2)", "round(a=field(of=qty), scale=2, rounding=half-up) : number"},
      {"ROUNDDOWN(B2,0)", "round(a=field(of=qty), scale=0, rounding=down) : number"},
      {"ROUND(B2,C2)", "it uses ROUND to a varying place"},
      {"ROUND(B2,-1)", "it uses ROUND to a place before the decimal point"},
      {"ROUNDUP(B2,1)", "Velmar has no equivalent of ROUNDUP"},
      {"TODAY()", "it uses TODAY, whose result is not fixed by the workbook"},
      {"OFFSET(B2,1,0)", "it uses OFFSET, whose result is not fixed by the workbook"},
      {"ISNUMBER(FIND(A2,A2))", "contains(a=field(of=name), find=field(of=name)) : boolean"},
      {"ISNUMBER(A2)", "Velmar has no equivalent of ISNUMBER"},
      {"IF(B2>0,A2)", "if(test=less(a=literal(value=0), b=field(of=qty)), then=field(of=name), else=literal(value=false)) : any"},
      {"IF(B2>0,1,2)", "if(test=less(a=literal(value=0), b=field(of=qty)), then=literal(value=1), else=literal(value=2)) : number"},
      {"IF(B2>0,1,2,3)", "Velmar has no equivalent of IF"},
      {"IF(Rate,1,2,3)", "it uses a defined name"},
      {"AND(B2>0)", "less(a=literal(value=0), b=field(of=qty)) : boolean"},
      {"OR(D2,D2)", "or(terms=[field(of=paid), field(of=paid)]) : boolean"},
      {"NOT(D2)", "not(a=field(of=paid)) : boolean"},
      {"IFERROR(B2/C2,0)", "on-error(a=divide(a=field(of=qty), b=field(of=price)), else=literal(value=0)) : number"},
      {"CONCAT(A2)", "it uses CONCAT with one argument"},
      {"CONCATENATE(A2,A2,A2)", "concat(terms=[field(of=name), field(of=name), field(of=name)]) : text"},
      {"CONCATENATE(A2,B2)", "it joins a number or date to text, which Excel spells its own way"},
      {"ROW()", "add(terms=[row(), literal(value=2)]) : number"},
      {"IF(A2,,2)", "it leaves out an argument"},
  };
  // ROW() shows how the rows are counted: row() starts at 0 in the first data row, which is Excel
  // row 2, hence the added 2. A single cell has no such row, which the check below covers.
  for (const auto& [formula, expected] : cases) EXPECT_EQ(translated(book, formula), expected) << formula;
  EXPECT_EQ(translated(book, "ROW()", true), "it uses ROW outside a column");
}

TEST(ExcelFormulaTranslation, WorkbookWalkWritesAcceptedFormulasAndCountsNotices) {
  ImportWorkbook book = workbook();
  // A reference into the workbook, so the columns and cells added here are those that the
  // translation walks over and rewrites.
  auto& layout = book.sheets[0].layout;
  auto parse = [](const char* text, int64_t column, int64_t row) {
    return std::make_shared<const FormulaTree>(f_vxi_parse_formula(std::string_view(text), column, row));
  };
  ImportColumn total = column("total", 6, "Total", "number");
  total.formula = parse("[@Qty]*[@Price]", 6, 1);
  // The formula itself can be translated, but it yields text where the column holds numbers, so
  // the column must keep its values and get a notice.
  ImportColumn label = column("label", 7, "Label", "number");
  label.formula = parse("A2&A2", 7, 1);  // text in a number column
  layout.columns.push_back(total);
  layout.columns.push_back(label);
  // Cell 1 is "total" at B11. It shares its key with the column added above, so two results will
  // carry the same label.
  layout.cells[1].cell.formula = parse("SUM(C2:C10)", 1, 10);
  // Two hundred cells with the same refusal, to show that the notices count them in one line.
  for (int i = 0; i < 200; ++i) {
    PlacedCell p = placed("e", 9, 20 + i, "error");
    p.cell.formula = parse("TODAY()", 9, 20 + i);
    layout.cells.push_back(p);
  }
  // The cells were appended after workbook() had made its index, so it has to be made again before
  // the walk.
  f_vxi_index_cells(layout);
  auto done = f_vxi_translate_all(book);
  ASSERT_EQ(done.size(), 2u);
  // Both results read "sales.total": first the column, then the cell B11. The flag tells them
  // apart, not the label.
  EXPECT_EQ(done[0].label, "sales.total");
  EXPECT_EQ(done[1].label, "sales.total");
  EXPECT_FALSE(done[1].column);
  EXPECT_EQ(show(layout.columns[6].expression), "multiply(terms=[field(of=qty), field(of=price)])");
  // A refused formula leaves no expression behind; a null here means that the column keeps its
  // values.
  EXPECT_TRUE(layout.columns[7].expression.is_null());
  EXPECT_EQ(show(layout.cells[1].expression), "sum(over=price)");
  // This cell came in as an error with a formula that was refused, and it leaves the walk as a
  // number.
  EXPECT_EQ(layout.cells[2].kind, "number");
  // The label column counts once although it has nine rows, because its formula was translated
  // once; the single cells count one by one.
  EXPECT_EQ(book.notices.lines(),
            (std::vector<std::string>{
                "A formula keeps only its value where Excel shows its result as another kind of value (1)",
                "A formula keeps only its value where it uses TODAY, whose result is not fixed by the workbook (200)"}));
}

// A notice reported at cells names them: rows that follow each other in one
// column make one run, sheet names that are no plain word are quoted as
// Excel quotes them, and past eight runs the rest are counted.
TEST(ImportNoticeLines, NameTheCellsTheyWereReportedAt) {
  const std::string kSentence = "Times of day are not kept: dates are whole days";
  using Places = std::vector<CellPlace>;
  // Builds one unbroken run down a column with both ends included. Rows are zero-based, so 1 to 5
  // in column 2 are C2 to C6.
  auto column = [](std::string_view sheet, int64_t c, int64_t first, int64_t last) {
    Places out;
    for (int64_t r = first; r <= last; ++r) out.push_back({sheet, c, r});
    return out;
  };
  // The places arrive row by row, switching between C and E. Runs must be found within a column,
  // not between neighbours in the order of reporting, or six single cells would be listed.
  Places interleaved;
  for (int64_t r = 1; r <= 3; ++r)
    for (int64_t c : {2, 4}) interleaved.push_back({"Data", c, r});
  // Every second row from 0 to 18 gives ten cells that do not touch, so ten runs: eight are named
  // and two are counted.
  Places scattered;
  for (int64_t r = 0; r < 20; r += 2) scattered.push_back({"S", 0, r});
  // Column 27 comes out as AB. A sheet named "2024" is quoted although it has no space, because a
  // name of digits is no plain word.
  struct Case {
    Places places;
    std::string line;
  } cases[] = {
      {{{"Data", 2, 1}}, kSentence + ", in Data!C2 (1)"},
      {column("Data", 2, 1, 5), kSentence + ", in Data!C2:C6 (5)"},
      {interleaved, kSentence + ", in Data!C2:C4 and Data!E2:E4 (6)"},
      {{{"Q1 plan", 1, 2}, {"It's", 27, 0}, {"2024", 0, 0}}, kSentence + ", in 'Q1 plan'!B3, 'It''s'!AB1 and '2024'!A1 (3)"},
      {scattered, kSentence + ", in S!A1, S!A3, S!A5, S!A7, S!A9, S!A11, S!A13, S!A15 and 2 more cells (10)"},
  };
  for (const Case& c : cases) {
    ImportNotices notices;
    // A notice added without a place shows its count and no cells, and stays ahead of the one
    // reported after it.
    notices.add("Comments are not imported");
    for (const CellPlace& at : c.places) notices.add_at(kSentence, at);
    EXPECT_EQ(notices.lines(), (std::vector<std::string>{"Comments are not imported (1)", c.line}));
  }
}

}  // namespace

namespace {

// Formulas at the depth budget translate into expressions that the
// spreadsheet itself still validates and recalculates.
TEST(ExcelFormulaTranslation, FormulasAtTheDepthBudgetRecalculate) {
  using sheet_test::entry;
  // The number itself is one level and each percent sign adds another, so one sign fewer than the
  // budget reaches it exactly.
  std::string percents = "1" + std::string(kExcelFormulaDepth - 1, '%');
  // Each "<>" is one level of the formula but becomes an "equal" inside a "not". The expression
  // grows deeper than the formula, and the spreadsheet's own limit has to leave room for that.
  std::string differs = "1";
  for (int i = 1; i < kExcelFormulaDepth; ++i) differs += "<>1";
  std::string calls;
  for (int i = 1; i < kExcelFormulaDepth; ++i) calls += "ABS(";
  calls += "1" + std::string(kExcelFormulaDepth - 1, ')');
  const std::pair<std::string, const char*> cases[] = {{percents, "number"}, {differs, "boolean"}, {calls, "number"}};
  for (const auto& [formula, kind] : cases) {
    ImportWorkbook book = workbook();
    FormulaTree tree = f_vxi_parse_formula(std::string_view(formula), 6, 0);
    // Makes sure the input really sits at the limit. If it were shallower, the test would still
    // pass but show nothing about the edge.
    ASSERT_EQ(tree.depth, kExcelFormulaDepth) << formula;
    FormulaTranslation t = f_vxi_translate({&book, 0, false, 6, 0, false}, tree);
    ASSERT_TRUE(t.ok()) << t.reason;
    // The stored result has to be of the cell's kind, so the chain of comparisons gets a boolean.
    rt::Value stored = std::string(kind) == "number" ? sheet_test::I(0) : sheet_test::B(false);
    // The smallest subject that can hold the expression: one sheet without columns and a single
    // cell, which matches the translation as a single cell above.
    rt::Value subject = sheet_test::spreadsheet(
        {entry("s", sheet_test::sheet(0, 0, {}, {entry("x", sheet_test::cell(0, 0, kind, stored, t.expression))}))});
    EXPECT_NO_THROW(f_vk_recalculate(subject)) << formula;
  }
}

}  // namespace
