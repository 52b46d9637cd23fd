// The one-pass reading of worksheet parts against the same reading over the
// XML reader's tree: the worksheets of the fixture workbooks and sheets
// written here to hit the reader's corners (references, CDATA, comments,
// stray and missing end tags, prefixes, repeated children, text cut short)
// give the same cells, row index, notices and rest of the part, and the
// same refusals; so do the worksheets of the import's fuzzing corpus.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "document/exchange/package/package.h"
#include "document/exchange/package/xml.h"
#include "document/exchange/sheet/internal/xlsx.h"
#include "document/records/xml.h"
#include "tests/document/exchange/package_rows.h"
#include "value/decimal.h"
#include "value/node.h"
#include "value/runtime.h"

namespace {

using rt::Value;
using namespace velmar;
using namespace velmar::xlsx;

// What one reading gives, flattened so that two readings compare field by field. A refused reading
// sets the error alone: the cells gathered before the throw are dropped, so a refusal leaves the
// other fields as they start.
struct Read {
  std::vector<std::string> cells;  // one line per cell
  std::vector<std::pair<size_t, size_t>> row_index;
  std::vector<std::string> notices;
  // The stream gives a root whose first sheetData is already empty, the tree gives the whole part;
  // expect_same evens this out before comparing.
  Value root;
  // Empty stands for a reading that went through, which is how expect_same decides whether there
  // is a root to compare.
  std::string error;
};

// Spells the top node of a formula as kind/text/depth/number of children, and "-" for a cell
// without one. The children themselves are not spelled, just counted.
std::string formula_line(const FormulaTree* f) {
  if (!f) return "-";
  return std::to_string(static_cast<int>(f->kind)) + "/" + f->text + "/" + std::to_string(f->depth) + "/" +
         std::to_string(f->children.size());
}

// The workbook state a sheet part refers to by index: two shared strings and two cell styles. A
// cell with t="s" and the value 1 means "one", while the value 7 in the "text escapes" case lies
// past the end of the list. A cell with s="1" points at the entry marked as a date style.
ImportWorkbook workbook() {
  ImportWorkbook w;
  w.shared_strings = {Value::text("zero"), Value::text("one")};
  w.date_styles = {false, true};
  return w;
}

Read finish(ImportWorkbook& w, ImportSheet& sheet, SheetCells& cells, Value root) {
  // Runs before anything is copied out of the sheet or the notices, so that what it adds is in the
  // result. It also runs inside the try of reading, so a refusal raised this late is recorded like
  // one raised while reading.
  cells.finish();
  Read out;
  for (const ImportCell& c : sheet.cells) {
    // Numbers are compared by their decimal spelling and booleans as true or false; a cell of any
    // other kind must hold a text for text_view to work on.
    std::string value = c.kind == "number"    ? decimal_text(decimal_of(c.value))
                        : c.kind == "boolean" ? (c.value.as_bool() ? "true" : "false")
                                              : std::string(c.value.text_view());
    // The column comes before the row, then kind, value and formula, so a mismatch printed by
    // EXPECT_EQ shows which cell differs and in what.
    out.cells.push_back(std::to_string(c.column) + "," + std::to_string(c.row) + " " + c.kind + " " + value + " " +
                        formula_line(c.formula.get()));
  }
  out.row_index = sheet.row_index;
  out.notices = w.notices.lines();
  out.root = std::move(root);
  return out;
}

// One reading of a sheet part: `read` fills the cells and gives the root.
template <typename Reading>
Read reading(Reading read) {
  // Workbook and sheet are made anew for each reading. Notices collect in the workbook and cells
  // in the sheet, so sharing either between the two readings would mix their results. Both are
  // declared before the SheetCells that works on them, and so outlive it.
  ImportWorkbook w = workbook();
  ImportSheet sheet;
  SheetCells cells(w, sheet);
  try {
    Value root = read(cells);
    return finish(w, sheet, cells, root);
  } catch (const rt::ArgumentError& e) {
    Read out;
    out.error = e.message();
    return out;
  }
}

// Reads the cells straight from the text, in one pass, and returns the root that pass leaves.
Read streamed(const std::string& text) {
  return reading([&](SheetCells& cells) { return f_vxi_stream_sheet(text, cells); });
}

// Builds the whole tree first and then walks it for the cells. A refusal may come from either
// step, and both land in the same error field.
Read from_tree(const std::string& text) {
  return reading([&](SheetCells& cells) {
    Value root = f_vxp_parse(Value::text(text));
    f_vxi_tree_sheet(root, cells);
    return root;
  });
}

// The tree's root with its first sheetData emptied, as the stream leaves it.
Value without_cells(const Value& root) {
  // A value that is not an element has no children to look through and goes back as it is.
  if (!is_element(root)) return root;
  rt::ValueList kids;
  bool emptied = false;
  for (const Value& c : children(root)) {
    // The name is the one the XML reader gives, so the prefix used in the part does not matter.
    // Just the first match among the direct children is emptied: a second sheetData keeps its
    // rows, as does one nested in another element. In "empty sheetData first" the empty one counts
    // as the first, so the rows of the next stay in the root.
    if (!emptied && is_element(c) && name_of(c) == "x:sheetData") {
      emptied = true;
      // A new element with the same name and attributes and an empty child list; the tree passed
      // in is left unchanged.
      kids.push_back(records::xml_element::make(records::xml_element::name_of(c),
                                                records::xml_element::attributes_of(c), Value::list()));
    } else {
      kids.push_back(c);
    }
  }
  return records::xml_element::make(records::xml_element::name_of(root), records::xml_element::attributes_of(root),
                                    Value::list(std::move(kids)));
}

// Asserts that both readings agree, not what they give: equal refusals pass too. A test that needs
// cells or a refusal has to check for that itself. The label goes into the trace because a failure
// is reported at the lines below, which are the same for every case.
void expect_same(const std::string& text, const std::string& label) {
  SCOPED_TRACE(label);
  Read a = streamed(text), b = from_tree(text);
  EXPECT_EQ(a.error, b.error);
  EXPECT_EQ(a.cells, b.cells);
  EXPECT_EQ(a.row_index, b.row_index);
  EXPECT_EQ(a.notices, b.notices);
  if (a.error.empty()) {
    // After a refusal there is no root, so the roots are compared just when the stream went
    // through.
    EXPECT_TRUE(rt::deep_equal(a.root, without_cells(b.root)));
  }
}

const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Wraps row markup into a complete worksheet part. The data is inserted unchecked, so a case may
// put stray or unclosed tags in it. The dimension in front of sheetData and the markup in `after`
// behind it give the root content which both readings must keep.
std::string sheet(const std::string& data, const std::string& after = "") {
  return "<?xml version=\"1.0\"?><worksheet xmlns=\"" + kMain + "\"><dimension ref=\"A1\"/><sheetData>" + data +
         "</sheetData>" + after + "</worksheet>";
}

TEST(XlsxSheetStream, FixtureWorksheetsReadAsTheTree) {
  int parts = 0;
  for (const char* name : {"xlsx-libreoffice", "xlsx-openpyxl", "xlsx-openpyxl-1904"}) {
    for (const auto& entry : std::filesystem::directory_iterator(exchange_test::fixture(name) / "xl/worksheets")) {
      if (entry.path().extension() != ".xml") continue;
      // Binary mode hands the reader the bytes as they are on disk, line ends included.
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      Read a = streamed(bytes.str());
      // Two readings that both find nothing, or both refuse, would agree; a fixture sheet must
      // therefore give at least one cell.
      EXPECT_FALSE(a.cells.empty()) << entry.path();
      expect_same(bytes.str(), entry.path().string());
      ++parts;
    }
  }
  // Guards against a loop that finds few or no parts and passes without having compared much.
  EXPECT_GE(parts, 7);
}

// The worksheets of the import's fuzzing corpus: each input's bytes
// up to the first NUL byte are the worksheet part.
TEST(XlsxSheetStream, FuzzCorpusWorksheetsReadAsTheTree) {
  int parts = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(VELMAR_SOURCE_DIR) / "fuzz/corpus/xlsx_import")) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::string text = bytes.str();
    // Without a NUL byte find gives npos, and substr then keeps the whole input.
    text = text.substr(0, text.find('\0'));
    // Inputs that are not valid UTF-8 are skipped before the count, so the minimum below is met by
    // compared worksheets alone.
    if (!rt::utf8_valid(text)) continue;
    expect_same(text, entry.path().filename().string());
    ++parts;
  }
  EXPECT_GE(parts, 20);
}

TEST(XlsxSheetStream, ReaderCornersReadAsTheTree) {
  const std::string strict = "http://purl.oclc.org/ooxml/spreadsheetml/main";
  // The cases name no expected cells; both readings just have to agree. In "references" the
  // attributes decode to r="A1" and t="s", so the value 1 is looked up as a shared string, "one".
  // In "rows and places" XFE is column 24*676 + 6*26 + 5 = 16385, one past XFD, the last column of
  // the format; the same case repeats a cell, puts row 1 after row 3 and uses row numbers 0 and
  // 99999999999.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"references", sheet("<row r=\"1\"><c r=\"A&#49;\" t=\"&#115;\"><v>1</v></c>"
                           "<c r=\"B1\" t=\"str\"><v>a &lt;&amp;&gt; &#x41;&bogus; &#xD800;</v></c></row>")},
      {"cdata and comments", sheet("<row r=\"2\"><c t=\"str\"><v><![CDATA[a<b]]>c<!-- x --><?pi?>d</v></c>"
                                   "<c><v>1<!-- -->2</v></c></row>")},
      {"nested and repeated children",
       sheet("<row><c><v>1<q>2</q></v><v>3</v><f>A1+1</f><f>B9</f></c><c><x>7</x><v>8</v></c></row>")},
      {"shared formulas", sheet("<row r=\"1\"><c r=\"C1\"><f t=\"shared\" ref=\"C1:C3\" si=\"0\">A1*2</f><v>2</v></c>"
                                "</row><row r=\"2\"><c r=\"C2\"><f t=\"shared\" si=\"0\"/><v>4</v></c></row>"
                                "<row r=\"3\"><c r=\"C3\"><f t=\"dataTable\" r1=\"A1\"/><v>9</v></c></row>")},
      {"inline strings", sheet("<row><c t=\"inlineStr\"><is><r><t>a</t></r><t>b_x0041_</t></is><is><t>no</t></is>"
                               "</c><c t=\"inlineStr\"/></row>")},
      {"stray end tags", sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></row><c r=\"B1\"><v>2</v></c></row>"
                               "<row r=\"2\"><c r=\"A2\"><v>3</c></c><c><v>4</v></c>")},
      {"text cut short", "<worksheet xmlns=\"" + kMain + "\"><sheetData><row r=\"1\"><c r=\"A1\"><v>4"},
      {"inline string cut short",
       "<worksheet xmlns=\"" + kMain + "\"><sheetData><row><c t=\"inlineStr\"><is><r><t>ab"},
      {"prefixes", "<x:worksheet xmlns:x=\"" + kMain + "\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\"><x:v>5</x:v>"
                   "</x:c><c><v>6</v></c><x:c xmlns:q=\"" + kMain + "\"><q:v>7</q:v></x:c>"
                   "<x:c xmlns:x=\"urn:other\"><x:v>8</x:v></x:c><x:c><x:v>9</x:v></x:c></x:row></x:sheetData>"
                   "<x:mergeCells><x:mergeCell ref=\"A1:B1\"/></x:mergeCells></x:worksheet>"},
      {"strict namespace", "<worksheet xmlns=\"" + strict + "\"><sheetData><row><c t=\"b\"><v>1</v></c>"
                           "<c t=\"e\"><v>#REF!</v></c><c t=\"d\"><v>2024-02-30</v></c></row></sheetData></worksheet>"},
      {"no namespace", "<worksheet><sheetData><row><c><v>1</v></c></row></sheetData></worksheet>"},
      {"second sheetData", sheet("<row><c><v>1</v></c></row>", "<sheetData><row><c><v>2</v></c></row></sheetData>")},
      {"empty sheetData first", "<worksheet xmlns=\"" + kMain + "\"><sheetData/><sheetData><row><c><v>2</v></c>"
                                "</row></sheetData></worksheet>"},
      {"sheetData deeper", "<worksheet xmlns=\"" + kMain + "\"><g><sheetData><row><c><v>1</v></c></row></sheetData>"
                           "</g></worksheet>"},
      {"second root", "<worksheet xmlns=\"" + kMain + "\"/><worksheet xmlns=\"" + kMain +
                          "\"><sheetData><row><c><v>1</v></c></row></sheetData></worksheet>"},
      {"rows and places", sheet("<row r=\"3\"><c r=\"B3\"><v>1</v></c><c r=\"B3\"><v>2</v></c></row>"
                                "<row r=\"1\"><c r=\"XFE1\"><v>3</v></c><c><v>1E999999999</v></c>"
                                "<c s=\"1\"><v>45292</v></c></row>"
                                "<row r=\"0\"><c><v>4</v></c></row><row r=\"99999999999\"><c><v>5</v></c></row>"
                                "<row><c r=\"A\xC3\xA9\"><v>6</v></c><c><v>12345678901234567</v></c></row>")},
      {"text escapes", sheet("<row><c t=\"s\"><v>1</v></c><c t=\"s\"><v>7</v></c><c t=\"str\"><v>_xD800_x_x0009_</v>"
                             "</c></row>")},
  };
  for (const auto& [label, text] : cases) expect_same(text, label);
}

TEST(XlsxSheetStream, RefusalsAsTheTree) {
  // Opens five elements, and the loop adds 800 more inside the value, so 805 are open when the
  // text ends. Missing end tags alone are no ground for refusal, as the cases cut short above rely
  // on; the depth is what must be refused here.
  std::string deep = "<worksheet xmlns=\"" + kMain + "\"><sheetData><row><c><v>";
  for (int i = 0; i < 800; ++i) deep += "<g>";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"end tag with nothing open", sheet("<row><c><v>1</v></c></row>") + "</extra>"},
      {"no element", "just text &amp; <!-- a comment -->"},
      {"too deep", deep},
  };
  for (const auto& [label, text] : cases) {
    Read a = streamed(text);
    // expect_same would also pass if neither reading refused, so the refusal itself is checked
    // first.
    EXPECT_FALSE(a.error.empty()) << label;
    expect_same(text, label);
  }
}

// A workbook subject of one sheet with one column holding `values`.
Value book_of(rt::ValueList values) {
  namespace node = rt::node;
  auto entry = [](const char* key, Value value) { return node::pair(node::text(key), std::move(value)); };
  // Taken before the values are moved into the column below, since the row count of the sheet
  // still needs it.
  auto size = static_cast<int64_t>(values.size());
  // The type stays "number" whatever the values are, so the columns tested differ in their values
  // and the row count alone.
  Value column = node::map({entry("at", node::integer(0)), entry("type", node::symbol("number")),
                            entry("values", node::seq(std::move(values)))});
  Value sheet = node::map({entry("ordinal", node::integer(0)), entry("title", node::text("S")),
                           entry("rows", node::integer(size)), entry("columns", node::map({entry("c", column)}))});
  // Everything but the sheet is constant, so a refusal of one document and not of another comes
  // from the column.
  Value subject = node::map(
      {entry("conforms", node::tagged(node::kTagReference, node::text("vocab/spreadsheet/v0"))),
       entry("title", node::text("T")), entry("summary", node::text("S")), entry("status", node::symbol("draft")),
       entry("at", node::tagged(node::kTagTemporal, node::text("2026-12-16"))),
       entry("arithmetic", node::map({entry("scale", node::integer(15)), entry("rounding", node::symbol("half-up"))})),
       entry("sheets", node::map({entry("s", sheet)}))});
  return node::map({entry("spreadsheet", subject)});
}

template <typename Check>
std::string refusal(Check check) {
  // Gives the message of a refusal and an empty string when the check passes, so that two checks
  // can be compared as strings.
  try {
    check();
  } catch (const rt::ArgumentError& e) {
    return e.message();
  }
  return "";
}

// The check that reads a column's values once per form gives what the check
// of every value gives, for columns whose later values differ from the first
// of their form in every way the vocabulary or the encoding might notice.
TEST(XlsxSheetStream, VocabularyCheckPerFormAgreesWithTheWholeCheck) {
  namespace node = rt::node;
  // A 30-digit number, beyond 64 bits, and the three bytes that would encode the lone surrogate
  // U+D800, which valid UTF-8 does not allow.
  Value big = rt::r_decimal(Value::text("-123456789012345678901234567890"));
  Value lone = Value::text("\xED\xA0\x80");
  // Each column starts with a plain value and goes on with others of the same or another form:
  // zero and odd spellings such as "-0" and "007", an empty and a very long text, tagged values
  // with the wrong content. A check that looked at the first value of a form and took the rest on
  // trust would miss these.
  const std::vector<std::pair<const char*, rt::ValueList>> columns = {
      {"numbers", {node::integer(1), node::integer(big), node::integer(0), node::integer_text("-0"),
                   node::integer_text("007")}},
      {"decimals", {node::decimal(Value::native(-1), Value::native(5)), node::decimal(Value::native(-30), big),
                    node::tagged(node::kTagDecimal, node::seq({node::integer(1)})),
                    node::tagged(node::kTagDecimal, node::seq({node::text("1"), node::integer(2)}))}},
      {"texts", {node::text("a"), node::text(""), node::text("\xC3\xA9"), node::text(std::string(5000, 'x')),
                 node::text(lone)}},
      {"dates", {node::tagged(node::kTagTemporal, node::text("2024-01-01")),
                 node::tagged(node::kTagTemporal, node::text("x")), node::tagged(node::kTagTemporal, node::text("")),
                 node::tagged(node::kTagTemporal, node::integer(3))}},
      {"errors", {node::symbol("na"), node::symbol("div-zero"), node::symbol("ref"), node::symbol("")}},
      {"mixed", {node::null(), node::boolean(true), node::boolean(false), node::integer(2), node::text("t"),
                 node::symbol("num"), node::null()}},
      {"other kinds", {node::integer(1), node::bytes("ab"), node::seq({}), node::tagged(70101, node::text("x"))}},
  };
  for (const auto& [label, values] : columns) {
    // Every start of the column: each value behind those before it.
    for (size_t n = 1; n <= values.size(); ++n) {
      // For "numbers" this makes five documents, holding the first one, two, up to all five
      // values. Growing the column one value at a time shows which value makes the two checks
      // part, and keeps an early refusal from hiding a later one in the shorter columns.
      Value document = book_of(rt::ValueList(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n)));
      std::string whole = refusal([&] {
        f_vdi_require_vocabulary(document, "The converted workbook does not satisfy the spreadsheet vocabulary");
      });
      // Compares the full message, so both checks must refuse for the same reason and in the same
      // words, or both pass.
      EXPECT_EQ(refusal([&] { f_vxi_require_vocabulary(document); }), whole) << label << " " << n;
    }
  }
  // Agreement alone would hold if both checks refused every document; a column of an integer and a
  // text has to pass.
  EXPECT_EQ(refusal([&] { f_vxi_require_vocabulary(book_of({node::integer(1), node::text("a")})); }), "");
}

}  // namespace
