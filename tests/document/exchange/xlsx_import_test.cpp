// The xlsx import over workbooks that openpyxl and LibreOffice Calc wrote
// (tools/xlsx_fixtures/make.py) and over small packages written here to
// show one rule or one hostile input each.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "document/exchange/exchange.h"
#include "document/exchange/sheet/sheet.h"
#include "document/kernel/kernel.h"
#include "document/records/generated/values.h"
#include "document/sheet/sheet.h"
#include "tests/document/exchange/package_rows.h"
#include "value/node.h"
#include "value/runtime.h"
#include "tests/support/values.h"

namespace {

using rt::Value;
namespace node = rt::node;

Value T(std::string_view s) { return Value::text(s); }
std::string S(const Value& v) { return std::string(v.text_view()); }

// Follows the keys one step at a time from n. A key that is not there yields an absent node, which
// is why tests can ask for "formula" on a cell without one and compare the result with Absent.
Value at(const Value& n, std::initializer_list<const char*> path) {
  Value out = n;
  for (const char* key : path) out = velmar::f_vk_get(out, T(key));
  return out;
}
// Expectations compare this displayed text, so they check how a number or date is written out as
// well as its value: "5.00" and "5.0" do not match.
std::string display(const Value& n) { return S(velmar::f_vk_display(n)); }
std::string op_of(const Value& column) { return S(velmar::f_ss_word(at(column, {"formula", "op"}))); }

std::vector<std::string> texts(const Value& list) {
  std::vector<std::string> out;
  for (const Value& v : list.items()) out.push_back(S(v));
  return out;
}

// Matches the whole line, including the count in brackets, so a test using it also fixes how many
// cells or sheets were counted. starts_any is the looser check, for when the count does not
// matter.
bool has_notice(const std::vector<std::string>& notices, const std::string& line) {
  return std::find(notices.begin(), notices.end(), line) != notices.end();
}

// What one import answers, unpacked for the tests. The subject is the "spreadsheet" entry of the
// document, and most paths given to at() start from it.
struct Imported {
  Value document, subject;
  std::vector<std::string> notices;
  int64_t rows = 0;
};

// Used only for failure output: printing every notice shows which line came instead of the
// expected one.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// Runs the import with a fixed date and file name, so that results do not depend on the day of the
// run. The answer is a record whose fields are read by index, unlike the document inside it, which
// is read by key.
Imported import(const Value& parts, const char* file = "book.xlsx") {
  Value result = velmar::f_vx_import(Value::list({T("xlsx"), parts, T("2026-12-16"), T(file)}));
  Imported out;
  namespace ia = velmar::rec::import_answer;
  out.document = rt::r_get(result, Value::native(ia::kDocument));
  out.subject = velmar::f_vk_get(out.document, T("spreadsheet"));
  out.notices = texts(rt::r_get(result, Value::native(ia::kNotices)));
  out.rows = rt::r_get(result, Value::native(ia::kNewRows)).as_native();
  return out;
}

// Gives the message of a refused import, or an empty string when the import succeeds. Only
// ArgumentError counts as a refusal: an exception of another type passes through and fails the
// test.
std::string what_fails(const Value& parts) {
  try {
    import(parts);
  } catch (const rt::ArgumentError& e) {
    return e.message();
  }
  return "";
}

// A package of worksheets given as their sheetData content.
struct Book {
  // Names and XML are pasted in without escaping, so a caller must write &quot; or &amp; where the
  // XML needs it. One test uses this to add an attribute through the sheet name.
  std::vector<std::pair<std::string, std::string>> sheets;  // name, sheetData inner XML
  // Empty styles or shared strings leave out both the part and its relationship. workbook_pr is a
  // complete element, placed before the sheets element.
  std::string styles, shared, workbook_pr;
  // May be shorter than the list of sheets; the sheets past its end get nothing extra.
  std::vector<std::string> sheet_extra;  // per sheet, XML after sheetData

  explicit Book(std::vector<std::pair<std::string, std::string>> s = {}, std::string st = "", std::string sh = "",
                std::string pr = "", std::vector<std::string> extra = {})
      : sheets(std::move(s)), styles(std::move(st)), shared(std::move(sh)), workbook_pr(std::move(pr)),
        sheet_extra(std::move(extra)) {}

  // Builds the package as a list of [path, text] rows, the form the import takes. The workbook and
  // its relationships are added last, because their text is collected while the sheets and
  // optional parts are written.
  Value parts() const {
    const std::string ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
    const std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    auto rel = [](const std::string& id, const std::string& type, const std::string& target) {
      return "<Relationship Id=\"" + id + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" +
             type + "\" Target=\"" + target + "\"/>";
    };
    // The root relationship leads to the workbook. Without it the import refuses the package, as
    // PackagesThatAreNoWorkbookAreRefused shows.
    rt::ValueList rows{Value::list({T("_rels/.rels"), T(rels + rel("r1", "officeDocument", "xl/workbook.xml") +
                                                           "</Relationships>")})};
    std::string list, book_rels = rels;
    for (size_t i = 0; i < sheets.size(); ++i) {
      // One number ties three places together: sheet 1 has r:id "s1", the relationship with Id
      // "s1" targets worksheets/sheet1.xml, and the part is stored at xl/worksheets/sheet1.xml.
      // Targets are relative to xl/, where the workbook is.
      std::string n = std::to_string(i + 1);
      list += "<sheet name=\"" + sheets[i].first + "\" sheetId=\"" + n + "\" r:id=\"s" + n + "\"/>";
      book_rels += rel("s" + n, "worksheet", "worksheets/sheet" + n + ".xml");
      std::string extra = i < sheet_extra.size() ? sheet_extra[i] : "";
      rows.push_back(Value::list({T("xl/worksheets/sheet" + n + ".xml"),
                                  T("<worksheet " + ns + "><sheetData>" + sheets[i].second + "</sheetData>" + extra +
                                    "</worksheet>")}));
    }
    if (!styles.empty()) {
      book_rels += rel("st", "styles", "styles.xml");
      rows.push_back(Value::list({T("xl/styles.xml"), T("<styleSheet " + ns + ">" + styles + "</styleSheet>")}));
    }
    if (!shared.empty()) {
      book_rels += rel("ss", "sharedStrings", "sharedStrings.xml");
      rows.push_back(Value::list({T("xl/sharedStrings.xml"), T("<sst " + ns + ">" + shared + "</sst>")}));
    }
    rows.push_back(Value::list({T("xl/_rels/workbook.xml.rels"), T(book_rels + "</Relationships>")}));
    rows.push_back(Value::list({T("xl/workbook.xml"),
                                T("<workbook " + ns + ">" + workbook_pr + "<sheets>" + list + "</sheets></workbook>")}));
    return Value::list(std::move(rows));
  }
};

// The attributes come directly after the closing quote of r, so attrs must begin with a space, as
// in " s=\"1\"".
std::string cell(const std::string& r, const std::string& inner, const std::string& attrs = "") {
  return "<c r=\"" + r + "\"" + attrs + ">" + inner + "</c>";
}
// The digits go into the XML as given and never pass through a double, so a test can store
// "-2.00000000000000050" exactly.
std::string num(const std::string& r, const std::string& v, const std::string& attrs = "") {
  return cell(r, "<v>" + v + "</v>", attrs);
}
// An inline string holds its text in the cell itself, so books made with it need no shared strings
// part.
std::string str(const std::string& r, const std::string& text) {
  return cell(r, "<is><t>" + text + "</t></is>", " t=\"inlineStr\"");
}
// Writes the formula together with the result that the writing program is supposed to have stored.
// The two may disagree, which is how tests check when a formula is dropped.
std::string formula(const std::string& r, const std::string& f, const std::string& v) {
  return cell(r, "<f>" + f + "</f><v>" + v + "</v>");
}
std::string row(int n, const std::string& cells) { return "<row r=\"" + std::to_string(n) + "\">" + cells + "</row>"; }

// A cell's s attribute is an index into cellXfs counted from 0: s="1" picks the second entry,
// whose format 14 is a built-in date format, while a cell without s gets the first, General.
const std::string kDateStyles = "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs>";

// ---- Real workbooks --------------------------------------------------------------

bool starts_any(const std::vector<std::string>& notices, const std::string& start) {
  for (const std::string& n : notices)
    if (n.starts_with(start)) return true;
  return false;
}

// Checks what both writers' fixtures must have in common on the sales sheet: three rows, three
// columns in order, a formula column with its values, and the cells around the table.
void expect_sales_table(const Imported& im, bool formulas_stored) {
  SCOPED_TRACE(joined(im.notices));
  Value sales = at(im.subject, {"sheets", "sales"});
  EXPECT_EQ(display(at(sales, {"rows"})), "3");
  Value columns = at(sales, {"columns"});
  std::vector<std::string> keys;
  // The list is held by name because a temporary in the loop header could be destroyed before the
  // first pass, before C++23. The same holds for the other loops over items() of a call's result.
  const Value pairs = velmar::f_ss_pairs(columns);
  for (const Value& pair : pairs.items()) keys.push_back(S(node::payload(node::pair_key(pair))));
  EXPECT_EQ(keys, (std::vector<std::string>{"qty", "price", "total"}));
  Value total = at(columns, {"total"});
  EXPECT_EQ(op_of(total), "multiply");
  EXPECT_EQ(display(at(total, {"type"})), "number");
  std::vector<std::string> values;
  const Value stored = at(total, {"values"});
  for (const Value& v : node::seq_items(stored)) values.push_back(display(v));
  // The trailing zeros matter: 5.00 and 5.0 are the same number, but the import is expected to
  // keep the decimal places that the exact product has.
  EXPECT_EQ(values, (std::vector<std::string>{"7.5", "5.00", "5.0"}));
  // The title above the table and the totals row are single cells below it.
  Value cells = at(sales, {"cells"});
  // The title is looked for by its value among all single cells, so the check does not depend on
  // the key it was given.
  bool title = false;
  const Value cell_pairs = velmar::f_ss_pairs(cells);
  for (const Value& pair : cell_pairs.items())
    title = title || display(at(node::pair_value(pair), {"value"})) == "Quarterly sales";
  EXPECT_TRUE(title);
  EXPECT_TRUE(has_notice(im.notices, "Table total rows are imported as single cells (1)"));
  EXPECT_TRUE(starts_any(im.notices, "Cells above a sheet's table are moved below it"));
  (void)formulas_stored;
}

// The single cell whose value displays as the text, or absent.
Value cell_showing(const Value& sheet, const std::string& text) {
  // When several cells show the same text, the first in the sheet's order is returned.
  const Value pairs = velmar::f_ss_pairs(at(sheet, {"cells"}));
  for (const Value& pair : pairs.items())
    if (display(at(node::pair_value(pair), {"value"})) == text) return node::pair_value(pair);
  return node::absent();
}

void expect_refusals(const Imported& im) {
  // Only the start of each notice is compared, since the count after it may differ between the two
  // fixtures.
  for (const char* reason : {"it uses TODAY", "Velmar has no equivalent of XLOOKUP", "it uses an array constant",
                             "it reads another workbook", "it uses whole-row references"})
    EXPECT_TRUE(starts_any(im.notices, std::string("A formula keeps only its value where ") + reason)) << reason;
}

TEST(XlsxImport, LibreOfficeWorkbookGivesTableColumnsAndFormulas) {
  Imported im = import(exchange_test::package_rows(exchange_test::fixture("xlsx-libreoffice")));
  SCOPED_TRACE(joined(im.notices));
  expect_sales_table(im, true);
  Value dates = at(im.subject, {"sheets", "dates"});
  Value when = at(dates, {"columns", "when"});
  EXPECT_EQ(display(at(when, {"type"})), "date");
  EXPECT_EQ(display(test_support::seq_copy(at(when, {"values"}))[0]), "2024-01-01");
  // Serial 60 is no day of the calendar: it stays a number.
  EXPECT_EQ(display(at(cell_showing(dates, "60"), {"type"})), "number");
  expect_refusals(im);
  // LibreOffice stored 0.3 for =0.1+0.2: the exact sum agrees.
  EXPECT_EQ(op_of(at(im.subject, {"sheets", "numbers", "cells", "d7"})), "add");
  // The first term is the sales table's three rows, checked above; a change to the fixture's
  // tables must be carried into this sum.
  EXPECT_EQ(im.rows, 3 + 2 + 6);
}

TEST(XlsxImport, OpenpyxlWorkbookKeepsFormulasWithoutStoredValues) {
  Imported im = import(exchange_test::package_rows(exchange_test::fixture("xlsx-openpyxl")));
  SCOPED_TRACE(joined(im.notices));
  expect_sales_table(im, false);
  expect_refusals(im);
  EXPECT_TRUE(has_notice(im.notices, "Numbers stored with more than Excel's 15 significant digits are read at 15 (1)"));
  Value numbers = at(im.subject, {"sheets", "numbers"});
  // Rounding to 15 digits keeps the size of the number: 17 places remain and the last two become
  // zeros.
  EXPECT_EQ(display(test_support::seq_copy(at(numbers, {"columns", "amount", "values"}))[0]), "12345678901234600");
  Value sum = at(numbers, {"cells", "d7"});
  // openpyxl writes formulas without results, so there is no stored value to compare with. The
  // formula is kept and 0.3 is the import's own result.
  EXPECT_EQ(op_of(sum), "add");
  EXPECT_EQ(display(at(sum, {"value"})), "0.3");
}

TEST(XlsxImport, OpenpyxlWorkbookIn1904System) {
  Imported im = import(exchange_test::package_rows(exchange_test::fixture("xlsx-openpyxl-1904")));
  Value when = at(im.subject, {"sheets", "dates", "columns", "when"});
  // 1904-01-01 is serial 0 of the 1904 system. Read in the 1900 system, serial 0 is no date at all
  // and would show as "0", as SerialDatesUnderADateFormat checks.
  EXPECT_EQ(display(test_support::seq_copy(at(when, {"values"}))[0]), "1904-01-01");
}

// What the import leaves out is told, as both writers store it: the comment,
// the chart on a sheet and the chart sheet, and the cells whose dates lost
// their times of day (B4 of "Q1 plan" is midnight and keeps its day whole).
TEST(XlsxImport, WhatIsLeftOutIsToldInTheNotices) {
  for (const char* name : {"xlsx-openpyxl-losses", "xlsx-libreoffice-losses"}) {
    SCOPED_TRACE(name);
    Imported im = import(exchange_test::package_rows(exchange_test::fixture(name)));
    SCOPED_TRACE(joined(im.notices));
    // The counts can be traced: the chart on a sheet and the chart sheet make 2, and the five
    // cells C2:C6 with B3 make 6. A sheet name with a space is quoted, as in an Excel reference.
    for (const char* line : {"Comments are not imported (1)", "Charts, pictures and shapes on sheets are not imported (2)",
                             "Times of day are not kept: dates are whole days, in Data!C2:C6 and 'Q1 plan'!B3 (6)"})
      EXPECT_TRUE(has_notice(im.notices, line)) << line;
    EXPECT_EQ(display(test_support::seq_copy(at(im.subject, {"sheets", "data", "columns", "when", "values"}))[0]), "2024-01-01");
  }
}

// ---- Rules shown on small packages -----------------------------------------------

// What a cell's style shows, the sheet's column widths and a hidden sheet do
// not come through: each kind is told, counted per cell or sheet; what a
// plain workbook holds (General and fixed-point formats, a bold header, the
// two fills every styles part has) is told nothing.
TEST(XlsxImport, DroppedLooksAndHiddenSheetsAreTold) {
  // The cases choose these cellXfs entries by position: 0 General, 1 the "$" format, 2 percent, 3
  // two decimals in bold, 4 three decimals, 5 italic red, 6 a solid fill with a thin border, 7
  // wrapped text, 8 bottom alignment, which is the default. Inserting an entry shifts every s
  // value used below.
  const std::string styles =
      "<numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"&quot;$&quot;#,##0.00\"/>"
      "<numFmt numFmtId=\"165\" formatCode=\"0.000\"/></numFmts>"
      "<fonts count=\"3\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
      "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/></font>"
      "<font><i/><color rgb=\"FFFF0000\"/><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
      "<fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill>"
      "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFFFF00\"/></patternFill></fill></fills>"
      "<borders count=\"2\"><border><left/><right/></border><border><left style=\"thin\"/></border></borders>"
      "<cellXfs count=\"9\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"9\"/><xf numFmtId=\"2\" fontId=\"1\"/>"
      "<xf numFmtId=\"165\"/><xf numFmtId=\"0\" fontId=\"2\"/><xf numFmtId=\"0\" fillId=\"2\" borderId=\"1\"/>"
      "<xf numFmtId=\"0\"><alignment wrapText=\"1\"/></xf><xf numFmtId=\"0\"><alignment vertical=\"bottom\"/></xf></cellXfs>";
  struct Case {
    const char* what;
    // The hidden sheet case passes a name that closes its own quote: Helper" state="hidden becomes
    // name="Helper" state="hidden" in the sheet element.
    std::string cells, sheet_name, extra;
    const char* notice;  // nullptr: none of the notices below
  };
  // Counts are per cell, not per property: B1 in the italic red case has both a fill and a border
  // but adds one, giving 2 with A1. A number format on a text cell changes nothing that is shown,
  // so that case expects no notice.
  const Case kCases[] = {
      {"currency and percent", row(1, num("A1", "2500", " s=\"1\"") + num("A2", "0.6229", " s=\"2\"")), "Data", "",
       "Number formats such as currency, percentages and thousands separators are not imported (2)"},
      {"a format on a text", row(1, str("A1", "x") + cell("A2", "<is><t>y</t></is>", " s=\"1\" t=\"inlineStr\"")), "Data",
       "", nullptr},
      {"plain formats and a bold header", row(1, num("A1", "2.5", " s=\"3\"") + num("A2", "1.125", " s=\"4\"")) +
                                              row(2, num("A3", "1", " s=\"8\"")),
       "Data", "", nullptr},
      {"italic red, a fill and a border", row(1, num("A1", "1", " s=\"5\"") + num("B1", "2", " s=\"6\"")), "Data", "",
       "Fonts, colours, fills and borders are not imported (2)"},
      {"wrapped text", row(1, num("A1", "1", " s=\"7\"")), "Data", "", "Text wrapping and alignment are not imported (1)"},
      {"column widths", row(1, num("A1", "1")), "Data", "<cols><col min=\"1\" max=\"1\" width=\"30\" customWidth=\"1\"/></cols>",
       "Column widths and hidden columns are not imported (1)"},
      {"a hidden sheet", row(1, num("A1", "1")), "Helper\" state=\"hidden", "", "Hidden sheets are imported as visible sheets (1)"},
  };
  // Each entry must be the beginning of one notice in kCases, or the check for unwanted notices
  // below would pass without testing anything.
  const char* kAll[] = {"Number formats such", "Fonts, colours", "Text wrapping", "Column widths", "Hidden sheets"};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Book book{{{c.sheet_name, c.cells}}, styles, "", "", {c.extra}};
    Imported im = import(book.parts());
    SCOPED_TRACE(joined(im.notices));
    if (c.notice) {
      EXPECT_TRUE(has_notice(im.notices, c.notice));
    }
    for (const char* start : kAll) {
      // Every kind except the expected one must be missing, so a case also fails when one dropped
      // look is reported as another. With no expected notice all five must be missing.
      if (!c.notice || !std::string(c.notice).starts_with(start)) {
        EXPECT_FALSE(starts_any(im.notices, start)) << start;
      }
    }
  }
}


TEST(XlsxImport, FormulasKeptOnlyWhereTheExactResultAgrees) {
  // The stored 0.30000000000000004 has 17 digits and reads as 0.3 at 15, equal to the exact sum,
  // so A1 keeps its formula. The exact 1/3 at 15 digits is 0.333333333333333, not the stored
  // 0.3333, so A2 keeps only its value.
  Book book{{{"Calc", row(1, formula("A1", "0.1+0.2", "0.30000000000000004")) +
                          row(2, formula("A2", "1/3", "0.3333"))}}};
  Imported im = import(book.parts());
  Value sheet = at(im.subject, {"sheets", "calc"});
  EXPECT_EQ(op_of(at(sheet, {"cells", "a1"})), "add");
  EXPECT_EQ(display(at(sheet, {"cells", "a1", "value"})), "0.3");
  EXPECT_TRUE(node::is(at(sheet, {"cells", "a2", "formula"}), node::NodeKind::Absent));
  EXPECT_EQ(display(at(sheet, {"cells", "a2", "value"})), "0.3333");
  EXPECT_TRUE(has_notice(im.notices,
                         "A formula keeps only its value where Velmar's exact result differs from the value Excel "
                         "stored (1)"));
}

// Excel's 15 significant digits: the magnitude is rounded half away from
// zero and the sign put back, so a negative number rounds as its positive
// twin does (openpyxl writes -1/3 as -0.3333333333333333).
TEST(XlsxImport, NumbersAreReadAtFifteenDigitsWhateverTheirSign) {
  // Rounding can carry through every digit: twenty nines become 1 followed by twenty zeros. Zeros
  // left at the end of a fraction are dropped, so -2.00000000000000050 reads as -2.
  struct Case {
    const char* stored;
    const char* read;
  } cases[] = {
      {"12345678901234", "12345678901234"},                  // 14 digits
      {"-0.12345678901234", "-0.12345678901234"},
      {"-123456789012345", "-123456789012345"},              // 15
      {"0.333333333333333", "0.333333333333333"},
      {"-0.3333333333333333", "-0.333333333333333"},         // 16
      {"0.6666666666666666", "0.666666666666667"},
      {"-0.6666666666666666", "-0.666666666666667"},
      {"-0.1000000000000005", "-0.100000000000001"},         // a tie goes away from zero
      {"0.1000000000000005", "0.100000000000001"},
      {"-12345678901234567", "-12345678901234600"},          // 17
      {"-1.23456789012345678", "-1.23456789012346"},         // 18
      {"-2.00000000000000050", "-2"},
      {"-123456789.0123456789", "-123456789.012346"},        // 19
      {"123456789.0123456789", "123456789.012346"},
      {"-99999999999999999999", "-100000000000000000000"},   // 20
      {"-0.10000000000000000001", "-0.1"},
      {"0.10000000000000000001", "0.1"},
  };
  // Each case gets its own row in column A, so case i is found under the key "a" plus i + 1.
  std::string data;
  int n = 0;
  for (const Case& c : cases) {
    ++n;
    data += row(n, num("A" + std::to_string(n), c.stored));
  }
  // A formula whose exact result is negative with 16 digits agrees with
  // the 15 digits that LibreOffice stored.
  data += row(n + 1, formula("A" + std::to_string(n + 1), "-10/3", "-3.33333333333333"));
  Imported im = import(Book{{{"S", data}}}.parts());
  Value cells = at(im.subject, {"sheets", "s", "cells"});
  // The pointer from c_str() is valid only until the end of the full expression, so the key must
  // be built inside the call to at() and not stored first.
  for (int i = 0; i < n; ++i)
    EXPECT_EQ(display(at(cells, {("a" + std::to_string(i + 1)).c_str(), "value"})), cases[i].read) << cases[i].stored;
  EXPECT_EQ(op_of(at(cells, {("a" + std::to_string(n + 1)).c_str()})), "divide");
  // Four of the 17 cases have 15 digits or fewer, which leaves 13. The stored result of -10/3 has
  // exactly 15 and is not counted.
  EXPECT_TRUE(has_notice(im.notices, "Numbers stored with more than Excel's 15 significant digits are read at 15 (13)"))
      << joined(im.notices);
}

TEST(XlsxImport, SerialDatesUnderADateFormat) {
  // Excel's 1900 system counts a 29 February 1900 that never existed: 59 is 28 February, 61 is 1
  // March, and 60 between them stays a number. The last case shows that "TRUE" is not an XML
  // boolean, so the 1904 system is not switched on and 0 stays a number.
  struct Case {
    std::string serial, workbook_pr, shown, notice;
  } cases[] = {
      {"45292", "", "2024-01-01", ""},
      {"45292.75", "", "2024-01-01", "Times of day are not kept: dates are whole days, in S!B1 (1)"},
      {"61", "", "1900-03-01", ""},
      {"59", "", "1900-02-28", ""},
      {"60", "", "60", ""},
      {"0", "", "0", ""},
      {"0", "<workbookPr date1904=\"true\"/>", "1904-01-01", ""},
      {"0", "<workbookPr date1904=\"TRUE\"/>", "0", ""},
  };
  for (const Case& c : cases) {
    Book book{{{"S", row(1, num("B1", c.serial, " s=\"1\""))}}, kDateStyles, "", c.workbook_pr};
    Imported im = import(book.parts());
    EXPECT_EQ(display(at(im.subject, {"sheets", "s", "cells", "b1", "value"})), c.shown) << c.serial;
    // An empty notice means that the case checks only the shown value, not that the import gave no
    // notices.
    if (!c.notice.empty()) {
      EXPECT_TRUE(has_notice(im.notices, c.notice)) << joined(im.notices);
    }
  }
}

TEST(XlsxImport, HostileCellsEndWithNotices) {
  // Ten thousand nested brackets: a reader that called itself once for each level without a limit
  // could run out of stack.
  std::string deep = std::string(10000, '(') + "1" + std::string(10000, ')');
  // The bad rows are followed by a good row 2, so the sheet still has content. In the last case A1
  // is written three times, twice in one row element and once in a repeated row 1; one is imported
  // and two are counted.
  struct Case {
    std::string sheet_data, notice;
  } cases[] = {
      {"<row r=\"99999999999\">" + num("A1", "1") + "</row>" + row(2, num("A2", "2")),
       "Rows outside Excel's 1,048,576 rows are not imported (1)"},
      {"<row r=\"0\">" + num("A1", "1") + "</row>" + row(2, num("A2", "2")),
       "Rows outside Excel's 1,048,576 rows are not imported (1)"},
      {row(1, num("A1", "1E999999999")), "Numbers beyond Excel's range are imported as #NUM! (1)"},
      {row(1, num("A1", "-1E-400")), "Numbers beyond Excel's range are imported as #NUM! (1)"},
      {row(1, formula("A1", deep, "1")), "A formula keeps only its value where it could not be read (1)"},
      {row(1, str("A1", "a_xD800_b")), "A text escape that names no character was read as U+FFFD (1)"},
      {row(1, num("A1", "1") + num("A1", "2")) + row(1, num("A1", "3")),
       "Cells written twice at one place are imported once (2)"},
  };
  for (const Case& c : cases) {
    // The limit catches work that grows with the written value, such as expanding 1E999999999 into
    // digits. It is checked after the import returns, so it reports a slow import but does not
    // stop one that hangs.
    auto start = std::chrono::steady_clock::now();
    Imported im = import(Book{{{"S", c.sheet_data}}}.parts());
    EXPECT_TRUE(has_notice(im.notices, c.notice)) << c.notice << " in:\n" << joined(im.notices);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
  // Formulas whose results no number can hold keep a value, never fail.
  for (const char* f : {"ROUND(1,-1)", "10^999999", "POWER(10,99999999)", "ROUND(1,99999999)", "1/0", "2^-99999999"}) {
    Imported im = import(Book{{{"S", row(1, formula("A1", f, "1"))}}}.parts());
    // Asks only that the cell has some value. Whether that is the stored 1, a computed number or
    // an error is left open.
    EXPECT_FALSE(node::is(at(im.subject, {"sheets", "s", "cells", "a1", "value"}), node::NodeKind::Absent)) << f;
  }
  // A cell of type "d" holds an ISO 8601 date, which needs two digits for month and day. 2024-3-5
  // is therefore no date and its text is kept unchanged.
  Imported no_date = import(Book{{{"S", row(1, cell("A1", "<v>2024-3-5</v>", " t=\"d\""))}}}.parts());
  EXPECT_EQ(display(at(no_date.subject, {"sheets", "s", "cells", "a1", "value"})), "2024-3-5");
  EXPECT_TRUE(has_notice(no_date.notices, "Dates written as text that are no dates are imported as text (1)"));
  Imported escaped = import(Book{{{"S", row(1, str("A1", "a_xD800_b"))}}}.parts());
  // The three bytes are U+FFFD in UTF-8. The literal is split before "b" because b is a hex digit
  // and would otherwise be read as part of the \xBD escape.
  EXPECT_EQ(display(at(escaped.subject, {"sheets", "s", "cells", "a1", "value"})), "a\xEF\xBF\xBD" "b");
}

TEST(XlsxImport, PackagesThatAreNoWorkbookAreRefused) {
  // A workbook part at its usual path is not enough: the import finds the workbook through the
  // package relationships.
  Value no_rels = Value::list({Value::list({T("xl/workbook.xml"), T("<workbook/>")})});
  EXPECT_EQ(what_fails(no_rels), "This is not an Excel workbook: the package has no relationships");
  // Here the relationships are in order and lead to a part, but its root element belongs to a
  // word-processing document, so the refusal comes from the content of the part.
  Value word = Value::list(
      {Value::list({T("_rels/.rels"),
                    T("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                      "<Relationship Id=\"r\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                      "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>")}),
       Value::list({T("word/document.xml"),
                    T("<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>")})});
  EXPECT_EQ(what_fails(word), "This is not an Excel workbook: its main part is not a workbook");
  // A Book without sheets still writes a valid workbook part with an empty sheets element, so this
  // reaches the check for worksheets and not the earlier ones.
  Book empty;
  EXPECT_EQ(what_fails(empty.parts()), "This Excel workbook has no worksheets");
}

// A row whose cells are written out of column order still finds each cell
// at its column, as the columns below a header row show.
TEST(XlsxImport, CellsOutOfColumnOrderStayInTheirColumns) {
  // C1 stands first in the header row. An import that counted cells by position would put "Note"
  // over the teas and shift the other headers.
  std::string data = row(1, str("C1", "Note") + str("A1", "Item") + str("B1", "Price")) +
                     row(2, num("B2", "2.5") + str("A2", "tea") + str("C2", "hot")) +
                     row(3, str("A3", "milk") + num("B3", "1.25") + str("C3", "cold"));
  Imported im = import(Book{{{"S", data}}}.parts());
  Value columns = at(im.subject, {"sheets", "s", "columns"});
  // The header gives the column its key and is not among the values, so each list has two entries
  // from three rows.
  auto values = [&](const char* key) {
    std::vector<std::string> out;
    for (const Value& v : test_support::seq_copy(at(columns, {key, "values"}))) out.push_back(display(v));
    return out;
  };
  EXPECT_EQ(values("item"), (std::vector<std::string>{"tea", "milk"}));
  EXPECT_EQ(values("price"), (std::vector<std::string>{"2.5", "1.25"}));
  EXPECT_EQ(values("note"), (std::vector<std::string>{"hot", "cold"}));
}

TEST(XlsxImport, KeysOfSheetsColumnsAndCells) {
  // Column A is a small table under its header, and the cells from D on are single cells. A number
  // with a text to its left takes its key from that text; the others are named by their place.
  std::string data = row(1, str("A1", "Unit price (€)") + str("B1", "")) + row(2, num("A2", "1") + str("D2", "Total") +
                                                                              num("E2", "5") + str("G2", "Total") +
                                                                              num("H2", "6") + num("J2", "7")) +
                     row(3, str("D3", "Total") + num("E3", "8") + str("G3", "total 2") + num("H3", "9"));
  Book book{{{"Sales", data}, {"sales", row(1, num("A1", "1"))}, {"???", row(1, num("A1", "1"))}}};
  Imported im = import(book.parts());
  std::vector<std::string> sheets, cells;
  const Value pairs = velmar::f_ss_pairs(at(im.subject, {"sheets"}));
  for (const Value& p : pairs.items()) sheets.push_back(S(node::payload(node::pair_key(p))));
  EXPECT_EQ(sheets, (std::vector<std::string>{"sales", "sales-2", "sheet-3"}));
  Value sales = at(im.subject, {"sheets", "sales"});
  // Spaces and brackets turn into single dashes with none left at the end, while the euro sign is
  // kept.
  EXPECT_FALSE(node::is(at(sales, {"columns", "unit-price-€"}), node::NodeKind::Absent));
  const Value cell_pairs = velmar::f_ss_pairs(at(sales, {"cells"}));
  for (const Value& p : cell_pairs.items()) cells.push_back(S(node::payload(node::pair_key(p))));
  // The three numbers labelled "Total" (E2, H2, E3) become total, total-2 and total-3. H3 is
  // labelled "total 2", whose own key total-2 is already taken by H2, so it becomes total-2-2. J2
  // has no label beside it and stays j2.
  EXPECT_EQ(cells, (std::vector<std::string>{"d2", "total", "g2", "total-2", "j2", "d3", "total-3", "g3", "total-2-2"}));
}

}  // namespace
