// The xlsx export: the package as the writers give it, then the package as
// LibreOffice Calc and openpyxl read it (tools/xlsx_fixtures/oracle.py), and
// the round trip back through the import.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../sheet/support.h"
#include "document/exchange/exchange.h"
#include "document/exchange/package/xml.h"
#include "document/exchange/sheet/internal/xlsx.h"
#include "document/exchange/sheet/sheet.h"
#include "document/kernel/kernel.h"
#include "document/records/generated/values.h"
#include "document/records/xml.h"
#include "document/sheet/sheet.h"
#include "tests/document/exchange/package_rows.h"
#include "value/node.h"
#include "value/runtime.h"
#include "tests/support/values.h"

namespace {

using rt::Value;
using namespace sheet_test;
namespace fs = std::filesystem;
using exchange_test::have;
using exchange_test::run_command;

std::string S(const Value& v) { return std::string(v.text_view()); }
// Follows the keys one level at a time, so {"formula", "op"} first takes the formula from the node
// and then the op from that formula.
Value get(const Value& n, std::initializer_list<const char*> path) {
  Value out = n;
  for (const char* key : path) out = velmar::f_vk_get(out, T(key));
  return out;
}

// Builds a column that carries a header. The position is counted from zero, so 0 is column A, and
// in the exported sheet the header takes row 1 and the first value row 2. A column with a formula
// is given zeros as values; f_vk_recalculate puts the computed results in their place, which is
// how Ratio comes to show 1.20.
Value headed(const char* header, int64_t at, const char* type, rt::ValueList values, Value formula = Value()) {
  rt::ValueList pairs{entry("at", I(at)), entry("header", node::text(header)), entry("type", sym(type)),
                      entry("values", node::seq(std::move(values)))};
  // A column without a formula has no such entry at all, rather than one holding null.
  if (!formula.is_null()) pairs.push_back(entry("formula", formula));
  return node::map(std::move(pairs));
}
Value date(const char* d) { return node::tagged(node::kTagTemporal, node::text(d)); }

// One sheet titled History: names, quantities, prices, their ratio at the
// subject's scale, dates and a 16-digit number; a second sheet of labels.
Value document(const char* rounding) {
  // The entries are not in sheet order; the positions decide: When is A, Qty B, Price C, Ratio D,
  // Name E and Big F. A decimal is given as exponent and digits, so dec(-1, 25) is 2.5 and the
  // first ratio is 3 / 2.5 = 1.20. The date in February 1900 and the 16-digit number are there to
  // trigger the notices about values written as text.
  Value history = node::map(
      {entry("ordinal", I(0)), entry("title", node::text("History")), entry("rows", I(3)),
       entry("columns",
             node::map({entry("when", headed("When", 0, "date", {date("2024-01-01"), date("2024-02-29"),
                                                                 date("1900-02-28")})),
                        entry("name", headed("Name", 4, "text", {node::text("a"), node::text("b & c"), node::text("d")})),
                        entry("qty", headed("Qty", 1, "number", {I(3), I(4), I(10)})),
                        entry("price", headed("Price", 2, "number", {dec(-1, 25), dec(-2, 125), dec(-1, 5)})),
                        entry("ratio", headed("Ratio", 3, "number", {I(0), I(0), I(0)},
                                              binary("divide", field("qty"), field("price")))),
                        entry("big", headed("Big", 5, "number",
                                            {node::integer(rt::decimal_value("1234567890123456")), I(1), I(2)}))}))});
  // The title holds a colon and a slash, which a worksheet name may not contain. The sheet has no
  // columns, just one cell at column 1, row 2, both counted from zero, which is B3 in Excel.
  Value notes = node::map({entry("ordinal", I(1)), entry("title", node::text("Notes: 2024/Q1")), entry("rows", I(0)),
                           entry("cells", node::map({entry("flag", cell(1, 2, "boolean", node::boolean(true)))}))});
  // The 2 is the scale that reappears as the second argument of ROUND in the exported formulas.
  Value subject = spreadsheet({entry("history", history), entry("notes", notes)}, 2, rounding);
  return node::map({entry("book", velmar::f_vk_recalculate(subject))});
}

struct Exported {
  std::vector<std::pair<std::string, std::string>> parts;
  std::vector<std::string> notices;
};

// Runs the export and flattens its answer into plain strings. The parts stay in the order the
// export gives them, because one test compares that order.
Exported exported(const Value& doc) {
  Value result = velmar::f_vxl_export(doc, T("book"));
  Exported out;
  // Held in a local so that the list stays alive while the loop walks its items.
  const Value parts = rt::r_get(result, N(velmar::rec::export_result::kContent));
  for (const Value& p : parts.items())
    out.parts.emplace_back(S(velmar::records::package_part::name(p)), S(velmar::records::package_part::text(p)));
  const Value notices = rt::r_get(result, N(velmar::rec::export_result::kNotices));
  for (const Value& n : notices.items()) out.notices.push_back(S(n));
  return out;
}

// A part that is missing gives an empty text, so a check that something must be found in it fails,
// while a check that something must not be found passes.
std::string part(const Exported& e, const std::string& name) {
  for (const auto& [n, text] : e.parts)
    if (n == name) return text;
  return "";
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Writes the parts as files under a temporary folder and has the oracle script zip them into a
// workbook beside it. The name becomes part of both paths, so tests that may run at the same time
// need different names.
fs::path written(const Exported& e, const std::string& name) {
  fs::path folder = fs::temp_directory_path() / ("velmar-xlsx-" + name);
  // Files left from an earlier run would otherwise be zipped into the new package.
  fs::remove_all(folder);
  for (const auto& [n, text] : e.parts) {
    // Part names carry folders, as in xl/worksheets/sheet1.xml, and opening a file for writing
    // does not create them.
    fs::create_directories((folder / n).parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the script reads the folder. Binary mode keeps the line ends as the writers gave them.
    std::ofstream(folder / n, std::ios::binary) << text;
  }
  fs::path file = folder.string() + ".xlsx";
  run_command("/usr/bin/python3 " + std::string(VELMAR_SOURCE_DIR) + "/tools/xlsx_fixtures/oracle.py zip '" +
              folder.string() + "' '" + file.string() + "'");
  return file;
}

// Accepts both kinds of line end: a carriage return before the line feed is dropped, so that whole
// lines can be compared for equality.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

// The script's error output is joined to its normal output, so a Python traceback shows up in the
// text that a failing check prints.
std::string oracle(const std::string& args) {
  return run_command("/usr/bin/python3 " + std::string(VELMAR_SOURCE_DIR) + "/tools/xlsx_fixtures/oracle.py " + args +
                     " 2>&1");
}

// A number without zeros at the end of its fraction, so that 1.20 and 1.2
// compare equal; any other text unchanged.
std::string plain(std::string field) {
  // Without the test for a point, the whole number 10 would be cut down to 1. A date or a name
  // fails one of the two tests and is returned as it is. Past this line the text holds a point, so
  // the loop below stops there at the latest and never empties the string.
  if (field.find('.') == std::string::npos || field.find_first_not_of("-0123456789.") != std::string::npos) return field;
  while (field.back() == '0') field.pop_back();
  // 20.00 has become "20." by now, and the point has to go for it to equal 20.
  if (field.back() == '.') field.pop_back();
  return field;
}

TEST(XlsxExport, PackagePartsAndNotices) {
  Exported e = exported(document("half-up"));
  std::vector<std::string> names;
  for (const auto& [n, text] : e.parts) names.push_back(n);
  // The comparison covers the order as well as the names, so a part added or moved in the writers
  // needs a change here.
  EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "docProps/core.xml",
                                              "xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/styles.xml",
                                              "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"}));
  for (const auto& [n, text] : e.parts) EXPECT_NO_THROW(velmar::f_vxp_parse(T(text))) << n;
  std::string sheet = part(e, "xl/worksheets/sheet1.xml");
  // The cached value keeps both decimals of the scale, 1.20 and not 1.2.
  EXPECT_NE(sheet.find("<f>ROUND((B2/C2),2)</f><v>1.20</v>"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"),
            std::string::npos);
  // History is a name Excel keeps for itself, so the sheet is named after its position instead.
  EXPECT_NE(part(e, "xl/workbook.xml").find("<sheet name=\"Sheet 1\" sheetId=\"1\" r:id=\"rId1\"/>"),
            std::string::npos);
  EXPECT_NE(part(e, "xl/styles.xml").find("formatCode=\"yyyy-mm-dd\""), std::string::npos);
  EXPECT_TRUE(contains(e.notices,
                       "Sheet “History” is named “Sheet 1” in Excel, which needs unique sheet names of up to 31 "
                       "characters, without : \\ / ? * [ ] and other than History."));
  EXPECT_TRUE(contains(e.notices,
                       "Sheet “Notes: 2024/Q1” is named “Notes_ 2024_Q1” in Excel, which needs unique sheet names of "
                       "up to 31 characters, without : \\ / ? * [ ] and other than History."));
  EXPECT_TRUE(contains(e.notices,
                       "“History” › Big: 1 number(s) with more than 15 significant digits are written as text, "
                       "because Excel would round them."));
  // This is 1900-02-28. Excel counts a 29 February 1900 that never existed, so its day numbers
  // agree with the real calendar from 1 March 1900 on.
  EXPECT_TRUE(contains(e.notices,
                       "“History” › When: 1 date(s) outside Excel's calendar (1 March 1900 to 9999) are written as "
                       "text."));

  // The same document with another rounding mode. None of the ratios 1.20, 3.20 and 20.00 is a tie
  // that the two modes would round differently, yet all three formulas are dropped: the mode
  // decides, not the values.
  Exported even = exported(document("half-even"));
  EXPECT_TRUE(contains(even.notices,
                       "“History” › Ratio: Excel receives values without the formula in 3 of 3 cell(s), because Excel "
                       "has no half-to-even rounding."));
  // Ratio is the one column with a formula, so no formula element may be left on the sheet.
  EXPECT_EQ(part(even, "xl/worksheets/sheet1.xml").find("<f>"), std::string::npos);
}

// A quotient at scale 15 has 16 significant digits: Excel computes it from
// the formula, so the formula stays and its value is cached as the number
// Excel holds; the import takes both back.
TEST(XlsxExport, FormulaResultsBeyondFifteenDigitsKeepTheirFormula) {
  Value sheet = node::map(
      {entry("ordinal", I(0)), entry("title", node::text("Split")), entry("rows", I(3)),
       entry("columns", node::map({entry("qty", headed("Qty", 0, "number", {I(10), I(-10), I(2)})),
                                   entry("by", headed("By", 1, "number", {I(3), I(3), I(4)})),
                                   entry("share", headed("Share", 2, "number", {I(0), I(0), I(0)},
                                                         binary("divide", field("qty"), field("by"))))}))});
  Value doc = node::map({entry("book", velmar::f_vk_recalculate(spreadsheet({entry("split", sheet)}, 15, "half-up")))});
  Exported e = exported(doc);
  std::string xml = part(e, "xl/worksheets/sheet1.xml");
  // 10 / 3 at scale 15 is 3.333333333333333, with 16 significant digits, and is cached with 15. 2
  // / 4 is 0.500000000000000, whose leading zero does not count, so it has 15 and is cached
  // unchanged.
  for (const char* c : {"<f>ROUND((A2/B2),15)</f><v>3.33333333333333</v>", "<f>ROUND((A3/B3),15)</f><v>-3.33333333333333</v>",
                        "<f>ROUND((A4/B4),15)</f><v>0.500000000000000</v>"})
    EXPECT_NE(xml.find(c), std::string::npos) << c << " in " << xml;
  // This text has one 3 more than the cached value, so it matches just the full 16-digit result,
  // and the negative one too.
  EXPECT_EQ(xml.find("3.333333333333333"), std::string::npos) << xml;  // no value as text
  for (const std::string& n : e.notices) EXPECT_EQ(n.find("Share"), std::string::npos) << n;

  rt::ValueList rows;
  // The import takes its package as rows of part name and text, so the exported parts can be
  // handed over without a zip file.
  for (const auto& [n, text] : e.parts) rows.push_back(L({T(n), T(text)}));
  Value back = velmar::f_vxi_import(Value::list(std::move(rows)), T("2026-12-16"), T("back.xlsx"));
  // The import puts the workbook under "spreadsheet", whatever key it was exported from, and the
  // keys "split" and "share" correspond to the title Split and the header Share.
  Value share = get(rt::r_get(back, N(velmar::rec::import_answer::kDocument)), {"spreadsheet", "sheets", "split", "columns", "share"});
  // The column was a plain divide before the export. The file spells out the rounding as ROUND, so
  // the formula comes back with round as its outer operation.
  EXPECT_EQ(S(velmar::f_ss_word(get(share, {"formula", "op"}))), "round");
  std::vector<std::string> values;
  for (const Value& v : test_support::seq_copy(get(share, {"values"}))) values.push_back(S(velmar::f_vk_display(v)));
  // The sixteenth digit is not in the cached values, so these results show that the import
  // computes the formula instead of taking over the cache.
  EXPECT_EQ(values, (std::vector<std::string>{"3.333333333333333", "-3.333333333333333", "0.500000000000000"}));
}

// A formula that reads such a result reads what Excel computes itself, so
// it keeps its formula too; one that reads a stored number of 16 digits,
// which Excel would hold rounded, keeps only its value.
TEST(XlsxExport, FormulasReadingResultsBeyondFifteenDigitsKeepTheirFormula) {
  Value sixteen = node::integer(rt::decimal_value("1234567890123456"));
  // The columns form two chains. Share (C) is 10 / 3, Pct (D) multiplies it by 100 and Total (E)
  // sums Pct, so all of them rest on numbers that Excel computes itself. Twice (G) reads Big (F),
  // whose first value is a stored number of 16 digits.
  Value sheet = node::map(
      {entry("ordinal", I(0)), entry("title", node::text("Split")), entry("rows", I(2)),
       entry("columns",
             node::map({entry("qty", headed("Qty", 0, "number", {I(10), I(-20)})),
                        entry("by", headed("By", 1, "number", {I(3), I(7)})),
                        entry("share", headed("Share", 2, "number", {I(0), I(0)},
                                              binary("divide", field("qty"), field("by")))),
                        entry("pct", headed("Pct", 3, "number", {I(0), I(0)},
                                            ex("multiply", {{"terms", terms({field("share"), lit(100)})}}))),
                        entry("total", headed("Total", 4, "number", {I(0), I(0)},
                                              ex("sum", {{"over", ref("pct")}}))),
                        entry("big", headed("Big", 5, "number", {sixteen, I(1)})),
                        entry("twice", headed("Twice", 6, "number", {I(0), I(0)},
                                              ex("multiply", {{"terms", terms({field("big"), lit(2)})}})))}))});
  Value doc = node::map({entry("book", velmar::f_vk_recalculate(spreadsheet({entry("split", sheet)}, 15, "half-up")))});
  Exported e = exported(doc);
  std::string xml = part(e, "xl/worksheets/sheet1.xml");
  // Cuts one cell out of the sheet's XML, from its opening tag up to its closing one. The quote
  // after the address keeps C2 from matching C20.
  auto cell_of = [&](const std::string& address) {
    size_t at = xml.find("<c r=\"" + address + "\"");
    return at == std::string::npos ? std::string() : xml.substr(at, xml.find("</c>", at) - at);
  };
  struct Case {
    const char* address;
    bool formula;
  } cases[] = {{"C2", true}, {"D2", true}, {"D3", true}, {"E2", true}, {"E3", true}, {"G2", false}};
  for (const Case& c : cases) {
    std::string xml_cell = cell_of(c.address);
    EXPECT_EQ(xml_cell.find("<f>") != std::string::npos, c.formula) << c.address << ": " << xml_cell;
    // A formula cell must not hold its value as inline text either, or the number would reach
    // Excel as a string.
    if (c.formula) {
      EXPECT_EQ(xml_cell.find("inlineStr"), std::string::npos) << c.address << ": " << xml_cell;
    }
  }
  for (const std::string& n : e.notices) {
    EXPECT_EQ(n.find("Pct"), std::string::npos) << n;
    EXPECT_EQ(n.find("Total"), std::string::npos) << n;
  }
  // One of two cells, because the decision is made per cell: the second value of Big is 1, so the
  // formula in G3 stays.
  EXPECT_TRUE(contains(e.notices, "“Split” › Twice: Excel receives values without the formula in 1 of 2 cell(s), "
                                  "because it reads a number Excel cannot hold exactly."))
      << testing::PrintToString(e.notices);

  // Placed after the checks on the XML, so that those run on machines without LibreOffice as well.
  if (!have("soffice")) GTEST_SKIP() << "LibreOffice is not installed";
  std::string read = oracle("read '" + written(e, "computed-reads").string() + "'");
  // The space at the end closes the address, so D2 cannot be satisfied by a line for D20.
  for (const char* line : {"formula Split!D2 ", "formula Split!E3 "})
    EXPECT_NE(read.find(line), std::string::npos) << line << " in:\n" << read;
}

TEST(XlsxExport, SheetsAndTextsExcelCannotHoldFailTheExport) {
  // Gives the message of the export's failure, or an empty text when the export goes through. An
  // exception of another type is not caught here and fails the test.
  auto failure_of = [](Value sheet) {
    Value doc = node::map({entry("book", spreadsheet({entry("s", sheet)}, 2, "half-up"))});
    try {
      velmar::f_vxl_export(doc, T("book"));
    } catch (const rt::ArgumentError& e) {
      return e.message();
    }
    return std::string();
  };
  auto sheet = [](int64_t rows, Value column) {
    return node::map({entry("ordinal", I(0)), entry("title", node::text("Big")), entry("rows", I(rows)),
                      entry("columns", node::map({entry("a", column)}))});
  };
  // An Excel worksheet has 1,048,576 rows. The header takes one of them, so this many rows of
  // values is one too many; the next check, with a column that is given no header, fits exactly.
  EXPECT_EQ(failure_of(sheet(1048576, headed("A", 0, "number", {I(1)}))),
            "Sheet “Big” is larger than an Excel worksheet");
  EXPECT_EQ(failure_of(sheet(1048576, column(0, "number", {I(1)}))), "");
  // Positions count from zero, so 16384 is the 16,385th column, one past Excel's last.
  EXPECT_EQ(failure_of(sheet(1, column(16384, "number", {I(1)}))), "Sheet “Big” is larger than an Excel worksheet");
  // An Excel cell holds up to 32,767 characters, and this text has one more. The address in the
  // message is A2 because the header stands in A1.
  EXPECT_EQ(failure_of(sheet(1, headed("A", 0, "text", {node::text(std::string(32768, 'x'))}))),
            "A text value at A2 is longer than an Excel cell holds");
}

TEST(XlsxExport, SheetNames) {
  // Names are compared without regard to case, so "data" clashes with "Data". A suffix counts
  // towards the 31 characters: " (2)" takes four, which leaves 27 of the letters. Reserved or
  // empty titles turn into "Sheet" and their position, and quotes at the ends are dropped, so " ''
  // " counts as empty and "'Plan'" becomes Plan.
  struct Case {
    std::vector<std::string> titles, names;
  } cases[] = {
      {{"Q1: Sales/Costs"}, {"Q1_ Sales_Costs"}},
      {{"Data", "data", "DATA"}, {"Data", "data (2)", "DATA (3)"}},
      {{std::string(40, 'a')}, {std::string(31, 'a')}},
      {{std::string(31, 'b'), std::string(31, 'b')}, {std::string(31, 'b'), std::string(27, 'b') + " (2)"}},
      {{"History", "HISTORY", "", " '' ", "'Plan'"}, {"Sheet 1", "Sheet 2", "Sheet 3", "Sheet 4", "Plan"}},
  };
  for (const Case& c : cases) {
    // The function records the names it has given in this list, and that is how a later title
    // finds a clash. It is declared inside the loop so that each case starts with none taken.
    std::vector<std::string> used, names;
    for (size_t i = 0; i < c.titles.size(); ++i)
      names.push_back(velmar::xlsx::f_vxl_sheet_name(c.titles[i], static_cast<int64_t>(i + 1), used));
    EXPECT_EQ(names, c.names);
  }
}

TEST(XlsxExport, LibreOfficeAndOpenpyxlReadTheExport) {
  if (!have("soffice")) GTEST_SKIP() << "LibreOffice is not installed";
  Value doc = document("half-up");
  fs::path file = written(exported(doc), "oracle");
  std::vector<std::string> read = lines_of(oracle("read '" + file.string() + "'"));
  // These are compared as whole lines. F2 must be read as a string in the text format, because its
  // 16 digits would not survive as a number, and A2 as a real date with its format.
  for (const char* line : {"freeze Sheet 1 A2", "formula Sheet 1!D2 ROUND((B2/C2),2)", "numfmt 164 yyyy-mm-dd",
                           "value Sheet 1!F2 s 1234567890123456 @", "value Sheet 1!A2 d 2024-01-01 00:00:00 yyyy-mm-dd",
                           "sheet Notes_ 2024_Q1", "value Notes_ 2024_Q1!B3 b True General"})
    EXPECT_TRUE(contains(read, line)) << line << " in:\n" << oracle("read '" + file.string() + "'");

  // LibreOffice computes every formula afresh and shows the spreadsheet's values.
  fs::path out = file.parent_path() / "velmar-xlsx-csv";
  std::vector<std::string> csv = lines_of(oracle("csv '" + file.string() + "' '" + out.string() + "'"));
  // The headers follow the positions of the columns, and the list of keys below has to stay in the
  // same order.
  std::vector<std::string> expected{"== Sheet 1", "When,Qty,Price,Ratio,Name,Big"};
  Value history = get(doc, {"book", "sheets", "history", "columns"});
  for (int r = 0; r < 3; ++r) {
    std::string line;
    for (const char* key : {"when", "qty", "price", "ratio", "name", "big"})
      line += (line.empty() ? "" : ",") + plain(S(velmar::f_vk_display(test_support::seq_copy(get(history, {key, "values"}))[r])));
    expected.push_back(line);
  }
  // Goes through the expected lines alone, so whatever the script prints after the first sheet is
  // not compared. The assertion stops the test before a missing line is read.
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_LT(i, csv.size()) << oracle("csv '" + file.string() + "' '" + out.string() + "'");
    std::string shown;
    // Splits at the commas and normalizes each field. For "3,2.50" the first comma is at 1, which
    // gives 3; then none is found, the end at 6 stands in for it, and 2.50 becomes 2.5. The start
    // is then 7, past the end, and the loop stops. Because the condition includes the end itself,
    // an empty last field is still seen.
    for (size_t from = 0; from <= csv[i].size();) {
      size_t comma = std::min(csv[i].find(',', from), csv[i].size());
      shown += (from ? "," : "") + plain(csv[i].substr(from, comma - from));
      from = comma + 1;
    }
    EXPECT_EQ(shown, expected[i]);
  }
  fs::remove_all(out);
}

TEST(XlsxExport, RoundTripThroughTheImport) {
  Value doc = document("half-up");
  Exported e = exported(doc);
  rt::ValueList rows;
  for (const auto& [n, text] : e.parts) rows.push_back(L({T(n), T(text)}));
  Value result = velmar::f_vxi_import(Value::list(std::move(rows)), T("2026-12-16"), T("back.xlsx"));
  // The key is "sheet-1" and not "history", because the export had to rename the sheet to Sheet 1.
  Value back = get(rt::r_get(result, N(velmar::rec::import_answer::kDocument)), {"spreadsheet", "sheets", "sheet-1", "columns"});
  Value before = get(doc, {"book", "sheets", "history", "columns"});
  // Compared as displayed text. This includes the early date and the 16-digit number, which travel
  // as text in the file and must still come back showing the same.
  for (const char* key : {"name", "qty", "price", "ratio", "when", "big"}) {
    std::vector<std::string> a, b;
    for (const Value& v : test_support::seq_copy(get(before, {key, "values"}))) a.push_back(S(velmar::f_vk_display(v)));
    for (const Value& v : test_support::seq_copy(get(back, {key, "values"}))) b.push_back(S(velmar::f_vk_display(v)));
    EXPECT_EQ(a, b) << key;
  }
  EXPECT_EQ(S(velmar::f_ss_word(get(back, {"ratio", "formula", "op"}))), "round");
}

}  // namespace

namespace {

// Each sheet's columns and cells as lines, so that two imports compare line
// by line: every column whole; every single cell in reading order by its
// column, type, value and formula. A cell's key and row follow from where it
// stands (the export keeps cells under the columns one row apart from them),
// and a blank cell without a formula is nothing to carry.
std::string sheet_lines(const Value& subject) {
  std::string out;
  for (const Value& sheet : test_support::pairs_copy(velmar::f_vk_get(subject, T("sheets")))) {
    const Value s = node::pair_value(sheet);
    const std::string title = S(velmar::f_vk_display(velmar::f_vk_get(s, T("title"))));
    for (const char* part : {"columns", "cells"}) {
      const Value items = velmar::f_vk_get(s, T(part));
      // A sheet may lack columns or cells, as the documents above do, and then adds no lines for
      // that part.
      if (!node::is(items, node::NodeKind::Map)) continue;
      const bool cells = std::string(part) == "cells";
      for (const Value& item : test_support::pairs_copy(items)) {
        const Value v = node::pair_value(item);
        const Value formula = velmar::f_vk_get(v, T("formula"));
        if (cells && node::is(formula, node::NodeKind::Absent) && node::is(velmar::f_vk_get(v, T("value")), node::NodeKind::Null))
          continue;
        // A column's line names its key, so a changed key shows as a difference. A cell's line
        // leaves the key out.
        std::string line = title + " " + part + (cells ? std::string() : " " + test_support::show(node::pair_key(item))) + ":";
        if (cells) line += " column=" + test_support::show(test_support::seq_copy(velmar::f_vk_get(v, T("at"))).front());
        for (const char* key : {"at", "header", "type", "values", "value", "formula"}) {
          // A cell's position would bring in its row, which the export may shift; its column is
          // already in the line.
          if (cells && std::string(key) == "at") continue;
          const Value field = velmar::f_vk_get(v, T(key));
          // An absent field is left out of the line, so a field that just one of the two imports
          // has makes the lines differ.
          if (!node::is(field, node::NodeKind::Absent)) line += std::string(" ") + key + "=" + test_support::show(field);
        }
        out += line + "\n";
      }
    }
  }
  return out;
}

}  // namespace

// import → export → import gives the same columns, cells, values and
// formulas for every workbook fixture.
TEST(XlsxExport, FixturesComeBackWholeThroughExportAndImport) {
  for (const char* name : {"xlsx-libreoffice", "xlsx-openpyxl", "xlsx-openpyxl-1904", "xlsx-libreoffice-losses",
                           "xlsx-openpyxl-losses"}) {
    SCOPED_TRACE(name);
    Value first = velmar::f_vx_import(
        Value::list({T("xlsx"), exchange_test::package_rows(exchange_test::fixture(name)), T("2026-12-16"), T("a.xlsx")}));
    Value doc = rt::r_get(first, N(velmar::rec::import_answer::kDocument));
    rt::ValueList ids;
    // The import reports how many rows are new and leaves their identities to the caller. Fixed
    // names from row-0 upwards keep the test repeatable.
    for (int64_t i = 0; i < rt::r_get(first, N(velmar::rec::import_answer::kNewRows)).as_native(); ++i)
      ids.push_back(T("row-" + std::to_string(i)));
    // The identities go in before the export. The second import is compared without this step,
    // since sheet_lines reads nothing but titles, columns and cells.
    doc = velmar::f_vx_import_identities(Value::list({doc, Value::list(std::move(ids))}));
    Value result = velmar::f_vxl_export(doc, T("spreadsheet"));
    Exported e;
    const Value content = rt::r_get(result, N(velmar::rec::export_result::kContent));
    for (const Value& p : content.items())
      e.parts.emplace_back(S(velmar::records::package_part::name(p)), S(velmar::records::package_part::text(p)));
    rt::ValueList rows;
    for (const auto& [n, text] : e.parts) rows.push_back(L({T(n), T(text)}));
    Value second = velmar::f_vx_import(Value::list({T("xlsx"), Value::list(std::move(rows)), T("2026-12-16"), T("a.xlsx")}));
    std::string a = sheet_lines(velmar::f_vk_get(doc, T("spreadsheet")));
    std::string b = sheet_lines(
        velmar::f_vk_get(rt::r_get(second, N(velmar::rec::import_answer::kDocument)), T("spreadsheet")));
    EXPECT_EQ(a, b);
  }
}
// A total row under the columns: one that sums the rows above is read back
// as a total where it stands; one of values alone is written one row lower,
// with a notice, so that it is not read back as a data row.
TEST(XlsxExport, CellsUnderTheColumnsAreNotReadBackAsARow) {
  for (bool summed : {true, false}) {
    SCOPED_TRACE(summed ? "summed" : "values");
    // Both variants show 17, once as the sum 3 + 4 + 10 and once as a stored number, so the
    // formula is the one difference between them. The data fills rows 0 to 2, which puts row 3
    // right under it.
    Value total = summed ? cell(1, 3, "number", I(0), ex("sum", {{"over", ref("amount")}})) : cell(1, 3, "number", I(17));
    Value s = node::map(
        {entry("ordinal", I(0)), entry("title", node::text("Sales")), entry("rows", I(3)),
         entry("columns", node::map({entry("item", headed("Item", 0, "text", {node::text("a"), node::text("b"), node::text("c")})),
                                     entry("amount", headed("Amount", 1, "number", {I(3), I(4), I(10)}))})),
         entry("cells", node::map({entry("label", cell(0, 3, "text", node::text("Total"))), entry("total", total)}))});
    Value doc = node::map({entry("book", velmar::f_vk_recalculate(spreadsheet({entry("sales", s)}, 2, "half-up")))});
    Exported e = exported(doc);
    EXPECT_EQ(contains(e.notices, "“Sales”: the cells right under the columns are written one row lower, so that they "
                                  "are not read back as a row of the columns."),
              !summed);
    rt::ValueList rows;
    for (const auto& [n, text] : e.parts) rows.push_back(L({T(n), T(text)}));
    Value back = velmar::f_vk_get(
        rt::r_get(velmar::f_vxi_import(Value::list(std::move(rows)), T("2026-12-16"), T("a.xlsx")),
                  N(velmar::rec::import_answer::kDocument)),
        T("spreadsheet"));
    Value sheet = get(back, {"sheets", "sales"});
    // A fourth row here would mean that the total had been read as data.
    EXPECT_EQ(S(velmar::f_vk_display(get(sheet, {"rows"}))), "3");
    Value amount = get(sheet, {"cells", "total"});
    EXPECT_EQ(S(velmar::f_vk_display(amount.is_null() ? Value() : get(amount, {"value"}))), "17");
    // A position is column, then row. The summed total is back at row 3, while the plain value
    // stays at row 4, where the export moved it.
    EXPECT_EQ(test_support::show(get(amount, {"at"})), summed ? "[\"seq\", [[\"int\", \"1\"], [\"int\", \"3\"]]]"
                                                              : "[\"seq\", [[\"int\", \"1\"], [\"int\", \"4\"]]]");
    EXPECT_EQ(!node::is(get(amount, {"formula"}), node::NodeKind::Absent), summed);
  }
}
