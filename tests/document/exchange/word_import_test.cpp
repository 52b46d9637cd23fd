// The docx import over files other programs wrote (pandoc from Markdown,
// LibreOffice Writer from HTML, both written by tools/docx_fixtures) and
// over small packages built here, each showing one behaviour or one fault
// that must not come back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "digest/digest.h"
#include "document/exchange/word/word.h"
#include "document/kernel/kernel.h"
#include "document/records/word_import.h"
#include "document/rich/rich.h"
#include "document/sheet/sheet.h"
#include "tests/document/exchange/package_rows.h"
#include "value/node.h"
#include "value/runtime.h"
#include "tests/support/values.h"

namespace {

using rt::Value;
namespace node = rt::node;
namespace result = velmar::records::import_result;

// Runs the docx import on lists of part rows and checks the report tree and the notices it
// returns. Rows come from fixture folders or from Package, which completes short fragments of Word
// XML into a whole package. Results are read through small helpers: get steps from key to key,
// each_block walks nested blocks, and outline, blocks_of and block_lines reduce the tree to
// something easy to compare. Notices are matched by how their sentence begins. Checks that need
// pandoc or LibreOffice are skipped or left out where the program is missing.
Value T(std::string_view s) { return Value::text(s); }
Value get(const Value& n, std::string_view key) { return velmar::f_vk_get(n, T(key)); }
// A missing key reads as empty text and not as a failure. The slant test relies on that when it
// asks for the format of a run that has none.
std::string word(const Value& n) { return std::string(velmar::f_ss_word(n).text_view()); }
std::string display(const Value& n) { return std::string(velmar::f_vk_display(n).text_view()); }
std::string ref(const Value& n) { return std::string(velmar::f_vd_reference(n).text_view()); }

// Accepts a single text node as well as a sequence of runs; anything else, an absent node
// included, gives empty text. In a sequence, a bare text node is an unformatted run and other runs
// are maps told apart by "kind". A link adds its words but not its target.
std::string plain(const Value& runs) {
  std::string out;
  if (node::is(runs, node::NodeKind::Text)) return std::string(node::payload(runs).text_view());
  if (!node::is(runs, node::NodeKind::Seq)) return out;
  for (const Value& r : node::seq_items(runs)) {
    if (node::is(r, node::NodeKind::Text)) out += node::payload(r).text_view();
    else if (word(get(r, "kind")) == "text") out += display(get(r, "text"));
    else if (word(get(r, "kind")) == "link") out += plain(get(r, "content"));
  }
  return out;
}

// Every block of a tree, depth first, with the number of sections around it.
void each_block(const Value& blocks, const std::function<void(const Value&, int)>& visit, int depth = 0) {
  // Blocks without children give an absent node here, and this is where the recursion ends.
  if (!node::is(blocks, node::NodeKind::Seq)) return;
  for (const Value& b : node::seq_items(blocks)) {
    visit(b, depth);
    // The comparison adds one for a section and nothing for other blocks, so depth counts headings
    // and not tree levels: a section inside a list inside one section is still at depth 1.
    each_block(get(b, "children"), visit, depth + (word(get(b, "block")) == "section"));
  }
}

std::vector<std::string> outline(const Value& subject) {
  std::vector<std::string> out;
  each_block(get(subject, "content"), [&](const Value& b, int depth) {
    // A section with none around it is level 1, giving a line such as "1", a tab and "Findings".
    // The lines have to match those of pandoc_outline exactly, as the two lists are compared
    // whole.
    if (word(get(b, "block")) == "section") out.push_back(std::to_string(depth + 1) + "\t" + plain(get(b, "name")));
  });
  return out;
}

// Finds blocks at any depth in document order, an outer block before those nested in it. The list
// tests depend on that order when they index the result.
std::vector<Value> blocks_of(const Value& subject, std::string_view kind) {
  std::vector<Value> out;
  each_block(get(subject, "content"), [&](const Value& b, int) {
    if (word(get(b, "block")) == kind) out.push_back(b);
  });
  return out;
}

using exchange_test::have;
using exchange_test::oracle;
using exchange_test::run_command;


std::vector<std::string> pandoc_outline(const std::filesystem::path& package) {
  std::vector<std::string> out;
  std::string text = run_command(oracle() + " outline '" + package.string() + "'");
  size_t start = 0;
  while (start < text.size()) {
    // For a last line without a line break, end is npos; substr then takes the rest of the text,
    // and the break below stops before end + 1 wraps to 0.
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end - start);
    // pandoc reads the contents heading as a heading; the import makes the
    // field one contents block instead.
    if (!line.empty() && line.find("Table of Contents") == std::string::npos) out.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// The date is fixed so that results do not change from day to day. The file name matters too: a
// package without a title of its own is called "report" after it, which several tests expect.
Value import(const Value& parts, std::string_view file = "report.docx") {
  return velmar::f_vdi_import(parts, T("2026-01-02"), T(file));
}

std::vector<std::string> notices(const Value& r) {
  std::vector<std::string> out;
  const Value notices = result::notices(r);
  for (const Value& n : notices.items()) out.emplace_back(n.text_view());
  return out;
}

// Matching the beginning lets a test leave out the rest of the sentence or the count in brackets,
// while a test that cares about the number writes it out.
bool has_notice(const Value& r, std::string_view start) {
  for (const std::string& n : notices(r))
    if (n.starts_with(start)) return true;
  return false;
}

TEST(WordImportRealFiles, PandocDocxBecomesTheReportWithItsOutline) {
  const auto folder = exchange_test::fixture("pandoc");
  Value r = import(exchange_test::package_rows(folder));
  Value subject = get(result::document(r), "report");
  EXPECT_EQ(display(get(subject, "title")), "Field report");
  EXPECT_EQ(display(get(get(subject, "metadata"), "author")), "Ann Example");
  EXPECT_EQ(word(get(get(subject, "locale"), "direction")), "ltr");

  // Numbering keys "list-<numId>-<lvl>", notes "footnote-<w:id>", one picture.
  Value numbering = get(subject, "numbering");
  const Value numbered = velmar::f_ss_pairs(numbering);
  // The single entry is required before front() is called on the list, since front() on an empty
  // list is undefined.
  ASSERT_EQ(numbered.items().size(), 1u);
  EXPECT_EQ(display(node::pair_key(numbered.items().front())), "list-1002-0");
  Value notes = velmar::f_ss_pairs(get(subject, "notes"));
  ASSERT_EQ(notes.items().size(), 1u);
  EXPECT_TRUE(display(node::pair_key(notes.items().front())).starts_with("footnote-"));
  Value picture = get(get(subject, "resources"), "picture-1");
  EXPECT_EQ(display(get(picture, "media-type")), "image/png");
  std::string bytes(node::payload(get(picture, "bytes")).text_view());
  // The digest is a tagged sequence, and its second item is the text whose length is checked
  // below.
  std::string digest(node::payload(test_support::seq_copy(node::tag_content(get(picture, "digest")))[1]).text_view());
  EXPECT_TRUE(bytes.starts_with("89504e47"));
  EXPECT_EQ(digest.size(), 64u);

  // The contents field is one block; the figure keeps its caption; the
  // link to the methods section (a bookmark pandoc puts between
  // paragraphs) still lands.
  EXPECT_EQ(blocks_of(subject, "contents").size(), 1u);
  ASSERT_EQ(blocks_of(subject, "figure").size(), 1u);
  EXPECT_EQ(ref(get(blocks_of(subject, "figure")[0], "source")), "resources.picture-1");
  ASSERT_EQ(blocks_of(subject, "table").size(), 1u);
  // The import gives this notice when a link's target cannot be found, so its absence shows that
  // the bookmark between the paragraphs was attached to a block.
  EXPECT_FALSE(has_notice(r, "Links to places Word marked"));

  // What comes before this line needs no outside program and has already been checked; a machine
  // without pandoc misses only the comparison of outlines.
  if (!have("pandoc")) GTEST_SKIP() << "pandoc is not installed";
  EXPECT_EQ(outline(subject), pandoc_outline(folder));
}

// Shared by the committed fixture and the freshly written file, so both have to satisfy the same
// checks. A failed ASSERT here leaves this function only, not the test that called it.
void expect_writer_report(const std::filesystem::path& folder) {
  Value r = import(exchange_test::package_rows(folder));
  Value subject = get(result::document(r), "report");
  EXPECT_EQ(display(get(subject, "title")), "Writer report");
  ASSERT_EQ(blocks_of(subject, "table").size(), 1u);
  std::vector<std::string> spans;
  each_block(blocks_of(subject, "table")[0], [](const Value&, int) {});
  for (const Value& row : test_support::seq_copy(get(blocks_of(subject, "table")[0], "children")))
    for (const Value& cell : test_support::seq_copy(get(row, "children"))) {
      // Only cells with a span are recorded, as columns, "x" and rows, with a missing number left
      // empty. "2x" is therefore a cell two columns wide with no row count, and "x3" one that
      // covers three rows.
      Value span = get(cell, "span");
      if (!node::is(span, node::NodeKind::Absent))
        spans.push_back(display(get(span, "columns")) + "x" + display(get(span, "rows")));
    }
  EXPECT_EQ(spans, (std::vector<std::string>{"2x", "x3"}));
  const Value notes = velmar::f_ss_pairs(get(subject, "notes"));
  EXPECT_EQ(notes.items().size(), 1u);
  EXPECT_FALSE(node::is(get(get(subject, "resources"), "picture-1"), node::NodeKind::Absent));
  EXPECT_GE(blocks_of(subject, "list").size(), 2u);
  bool external = false;
  each_block(get(subject, "content"), [&](const Value& b, int) {
    Value content = get(b, "content");
    // Blocks that hold other blocks may have no run sequence, so they are passed over here;
    // each_block visits their children separately.
    if (!node::is(content, node::NodeKind::Seq)) return;
    for (const Value& run : node::seq_items(content))
      if (word(get(run, "kind")) == "link" && display(get(run, "to")) == "https://example.test/page") external = true;
  });
  EXPECT_TRUE(external);
  // Here the comparison is left out without a skip, because the helper's other checks stand on
  // their own.
  if (have("pandoc")) {
    EXPECT_EQ(outline(subject), pandoc_outline(folder));
  }
}

TEST(WordImportRealFiles, WriterDocxKeepsSpansNotesPicturesAndLinks) {
  expect_writer_report(exchange_test::fixture("writer"));
}

// The same, from a file LibreOffice writes now (the committed fixture
// above came from the same script).
TEST(WordImportRealFiles, FreshWriterDocx) {
  if (!have("soffice")) GTEST_SKIP() << "LibreOffice is not installed";
  // The process id gives each run its own parent folder. That parent is emptied and created again,
  // while the "writer" folder inside it is left for the script to make.
  auto folder = std::filesystem::temp_directory_path() / ("velmar_docx_" + std::to_string(getpid())) / "writer";
  std::filesystem::remove_all(folder.parent_path());
  std::filesystem::create_directories(folder.parent_path());
  run_command("cd '" + folder.parent_path().string() + "' && " + oracle() + " libreoffice '" + folder.string() + "'");
  // The program can be installed and still write nothing. Stopping here gives a plain failure
  // instead of an import of a folder that is not there.
  ASSERT_TRUE(std::filesystem::exists(folder / "word/document.xml"));
  expect_writer_report(folder);
}

// ---- Small packages ------------------------------------------------------------------

constexpr const char* kW = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
// Drawings, compatibility branches and the shape namespaces Word 2010 writes.
constexpr const char* kDrawingNamespaces =
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\" "
    "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
    "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\" "
    "xmlns:cx=\"http://schemas.microsoft.com/office/drawing/2014/chartex\" "
    "xmlns:v=\"urn:schemas-microsoft-com:vml\"";

std::string rels(const std::string& body) {
  return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + body +
         "</Relationships>";
}
// Type is the last segment of the relationship type; the Transitional prefix is added here.
// Nothing is escaped, so arguments have to be ready for an XML attribute.
std::string rel(const std::string& id, const std::string& type, const std::string& target, bool external = false) {
  return "<Relationship Id=\"" + id + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" +
         type + "\" Target=\"" + target + "\"" + (external ? " TargetMode=\"External\"" : "") + "/>";
}

// Describes a small Word package by the pieces a test cares about; rows() adds the rest. Parts
// listed in more get no relationship by themselves, so a test that needs one, for a picture or the
// notes, has to declare it in main_rels.
struct Package {
  std::string body;
  std::string styles;
  std::string main_rels;
  std::vector<std::pair<std::string, std::string>> more;  // parts as [name, text], or media rows by name
  Value rows() const {
    rt::ValueList out{Value::list({T("_rels/.rels"), T(rels(rel("rId1", "officeDocument", "word/document.xml")))}),
                      Value::list({T("word/document.xml"),
                                   T(std::string("<w:document ") + kW + " " + kDrawingNamespaces + "><w:body>" + body +
                                     "</w:body></w:document>")})};
    // The copy keeps rows() const and repeatable: the styles relationship is added to the copy and
    // not to the package.
    std::string r = main_rels;
    if (!styles.empty()) {
      // Styles are linked only when there are some. The id rIdS is taken by this line, so
      // main_rels should not use it for anything else.
      r += rel("rIdS", "styles", "styles.xml");
      out.push_back(Value::list({T("word/styles.xml"), T(std::string("<w:styles ") + kW + ">" + styles + "</w:styles>")}));
    }
    // This part is written even when it declares nothing, so the import meets an empty
    // relationships list in the simplest packages.
    out.push_back(Value::list({T("word/_rels/document.xml.rels"), T(rels(r))}));
    for (const auto& [name, text] : more) out.push_back(exchange_test::part_row(name, text));
    return Value::list(std::move(out));
  }
};

// Inner is raw XML, so text has to be wrapped by run first. The paragraph properties come before
// the content, where the format requires them.
std::string para(const std::string& inner, const std::string& ppr = "") {
  return "<w:p>" + (ppr.empty() ? "" : "<w:pPr>" + ppr + "</w:pPr>") + inner + "</w:p>";
}
// The text goes in unescaped, which the entity test uses to get its references to the parser.
// xml:space="preserve" keeps outer blanks, such as the one at the end of "lean ".
std::string run(const std::string& text, const std::string& rpr = "") {
  return "<w:r>" + (rpr.empty() ? "" : "<w:rPr>" + rpr + "</w:rPr>") + "<w:t xml:space=\"preserve\">" + text +
         "</w:t></w:r>";
}

// Returns the sentence of a refused import, or empty text when the import succeeds. Only
// rt::ArgumentError is caught, so any other exception still fails the test.
std::string failure(const Value& parts) {
  try {
    import(parts);
  } catch (const rt::ArgumentError& e) {
    return e.what();
  }
  return "";
}

TEST(WordImportPackages, MalformedPackagesEndWithTheirSentence) {
  Package xlsx;
  xlsx.body = "";
  Value sheet = Value::list(
      {Value::list({T("_rels/.rels"), T(rels(rel("rId1", "officeDocument", "xl/workbook.xml")))}),
       Value::list({T("xl/workbook.xml"),
                    T("<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheets/></workbook>")})});
  // The main part begins with an end tag, and the package around it is sound. The refusal
  // therefore has to come from reading the document part and not from finding it.
  Value broken = Value::list({Value::list({T("_rels/.rels"), T(rels(rel("rId1", "officeDocument", "word/document.xml")))}),
                              Value::list({T("word/document.xml"), T("</a><w:document/>")})});
  std::string deep;
  // These elements are never closed. The expected sentence is about depth and not about
  // well-formedness, so the reader has to give up on the nesting before it reaches the end of the
  // text.
  for (int i = 0; i < 10000; ++i) deep += "<w:tbl><w:tr><w:tc>";
  Package tables;
  tables.body = deep;
  std::string nested;
  // Forty tables are 120 nested elements, and they are closed properly below. The XML reader
  // accepts that much, so the refusal comes from the import's own limit on tables and has a
  // different sentence.
  for (int i = 0; i < 40; ++i) nested += "<w:tbl><w:tblGrid><w:gridCol/></w:tblGrid><w:tr><w:tc>";
  nested += para(run("core"));
  for (int i = 0; i < 40; ++i) nested += "</w:tc></w:tr></w:tbl>";
  Package nested_tables;
  nested_tables.body = nested;

  struct Case {
    const char* name;
    Value parts;
    const char* sentence;
  } cases[] = {
      {"no relationships", Value::list(), "This is not a Word document: the package has no relationships"},
      {"end tag first", broken, "This file is not well-formed XML"},
      {"a workbook", sheet, "This Word file has no document body"},
      {"tables 10,000 deep", tables.rows(), "This file nests its elements too deeply to be read"},
      {"tables 40 deep", nested_tables.rows(), "This Word file nests tables too deeply to import"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(c.parts), c.sentence) << c.name;
}

TEST(WordImportPackages, EntitiesAndSurrogatesAreReadNotRefused) {
  Package p;
  // The parser sees both references as written. The undeclared entity "&e;" stays in the text as
  // it is, while D800 is a surrogate and no character, so it becomes U+FFFD. The notice counts
  // one, for the surrogate alone.
  p.body = para(run("a &e; b &#xD800; c"));
  Value r = import(p.rows());
  Value first = test_support::seq_copy(get(get(result::document(r), "report"), "content"))[0];
  EXPECT_EQ(plain(get(first, "content")), "a &e; b \uFFFD c");
  EXPECT_TRUE(has_notice(r, "A character reference to no character was read as U+FFFD (1)"));
}

TEST(WordImportPackages, HugeGridSpansAreCutTo63Columns) {
  Package p;
  // The first row skips a billion columns before its cell; the second has one cell that spans a
  // billion. Both ways of asking for a huge width have to be cut, or building the row would take
  // endless memory and time.
  p.body = "<w:tbl><w:tblGrid><w:gridCol/></w:tblGrid><w:tr><w:trPr><w:gridBefore w:val=\"1000000000\"/></w:trPr>"
           "<w:tc>" + para(run("x")) + "</w:tc></w:tr><w:tr><w:tc><w:tcPr><w:gridSpan w:val=\"1000000000\"/></w:tcPr>" +
           para(run("y")) + "</w:tc></w:tr></w:tbl>";
  Value r = import(p.rows());
  Value subject = get(result::document(r), "report");
  ASSERT_EQ(blocks_of(subject, "table").size(), 1u);
  for (const Value& row : test_support::seq_copy(get(blocks_of(subject, "table")[0], "children"))) {
    int64_t columns = 0;
    for (const Value& cell : test_support::seq_copy(get(row, "children"))) {
      // A cell without a span reads as empty text and counts as one column. Summing over the cells
      // checks the width of the row whichever way the import divides it.
      std::string span = display(get(get(cell, "span"), "columns"));
      columns += span.empty() ? 1 : std::stoll(span);
    }
    EXPECT_EQ(columns, 63);
  }
  EXPECT_TRUE(has_notice(r, "Table rows wider than 63 columns are cut to 63 columns"));
}

TEST(WordImportPackages, UprightRunInAnItalicStyleIsUpright) {
  Package p;
  // The style's id says nothing about headings; its name "heading 1" is what makes the paragraph a
  // section, whose runs are then read from "name". The negative line height in the defaults serves
  // the last check of this test.
  p.styles = "<w:style w:type=\"paragraph\" w:styleId=\"Slanted\"><w:name w:val=\"heading 1\"/><w:rPr><w:i/></w:rPr></w:style>"
             "<w:docDefaults><w:pPrDefault><w:pPr><w:spacing w:line=\"-240\"/></w:pPr></w:pPrDefault></w:docDefaults>";
  p.body = para(run("lean ") + run("straight", "<w:i w:val=\"0\"/>"), "<w:pStyle w:val=\"Slanted\"/>");
  Value r = import(p.rows());  // the vocabulary check passes
  Value subject = get(result::document(r), "report");
  // The heading's runs record what differs from the italic heading style.
  Value runs = get(test_support::seq_copy(get(subject, "content"))[0], "name");
  std::vector<std::string> slants;
  // The first run agrees with the style, has no slant of its own and reads as empty text. The
  // second sets italic to 0 and so differs from the style, which is recorded as "upright".
  for (const Value& run : node::seq_items(runs)) slants.push_back(word(get(get(run, "format"), "slant")));
  EXPECT_EQ(slants, (std::vector<std::string>{"", "upright"}));
  // A negative line height is dropped, not refused.
  EXPECT_TRUE(node::is(get(get(subject, "defaults"), "line-height"), node::NodeKind::Absent));
}

TEST(WordImportPackages, ListIdentifiersSkipThoseBookmarksTook) {
  Package p;
  std::string numbered = "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"7\"/></w:numPr>";
  // The bookmark "list 1" turns into the identifier "list-1", the name the first list would
  // otherwise get. The list therefore has to take "list-2", or two blocks would share one
  // identifier and links to it would be ambiguous.
  p.body = para("<w:bookmarkStart w:id=\"1\" w:name=\"list 1\"/>" + run("target")) + para(run("one"), numbered) +
           para(run("between")) + para(run("two"), numbered) +
           para("<w:hyperlink w:anchor=\"list 1\">" + run("back") + "</w:hyperlink>");
  Value r = import(p.rows());
  Value subject = get(result::document(r), "report");
  std::vector<Value> lists = blocks_of(subject, "list");
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(std::string(velmar::f_vd_identifier(lists[0]).text_view()), "list-2");
  // Both lists use numbering 7 with a plain paragraph between them. The second is a block of its
  // own that continues the first, and it has to name it by the identifier actually given.
  EXPECT_EQ(ref(get(lists[1], "continues")), "list-2");
  Value first = test_support::seq_copy(get(subject, "content"))[0];
  EXPECT_EQ(std::string(velmar::f_vd_identifier(first).text_view()), "list-1");
}

TEST(WordImportPackages, NoteLinksAndPicturesUseTheNotesPartsRelationships) {
  Package p;
  // The main part and the footnotes part both declare rId9, with different addresses. An import
  // that looked up the note's link in the main part's relationships would find an entry and
  // quietly return the wrong address.
  p.main_rels = rel("rId1", "footnotes", "footnotes.xml") + rel("rId9", "hyperlink", "https://main.test/", true);
  p.body = para(run("text") + "<w:r><w:footnoteReference w:id=\"1\"/></w:r>");
  p.more = {{"word/footnotes.xml", std::string("<w:footnotes ") + kW + "><w:footnote w:id=\"1\">" +
                                       para("<w:hyperlink r:id=\"rId9\">" + run("note link") + "</w:hyperlink>") +
                                       "</w:footnote></w:footnotes>"},
            {"word/_rels/footnotes.xml.rels", rels(rel("rId9", "hyperlink", "https://note.test/", true))}};
  Value r = import(p.rows());
  Value note = get(get(get(result::document(r), "report"), "notes"), "footnote-1");
  Value runs = get(test_support::seq_copy(get(note, "children"))[0], "content");
  EXPECT_EQ(display(get(node::seq_items(runs)[0], "to")), "https://note.test/");
}

// ---- Pictures, text boxes, cell lists and declared losses ---------------------------

// An inline picture as pandoc writes one, showing the relationship `id`.
std::string picture(const std::string& id, const std::string& descr = "A square") {
  // The size is 4 by 2 points, at 12700 units to a point. The description is what the import uses
  // as the figure's name, so different descriptions let a test tell several pictures apart.
  return "<w:drawing><wp:inline><wp:extent cx=\"50800\" cy=\"25400\"/><wp:docPr id=\"1\" name=\"Picture\" descr=\"" +
         descr + "\"/><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
                 "<pic:pic><pic:blipFill><a:blip r:embed=\"" + id + "\"/></pic:blipFill></pic:pic>"
                 "</a:graphicData></a:graphic></wp:inline></w:drawing>";
}

// A floating text box in both of Word's forms (the shape of Word 2010 and
// its VML fallback), as LibreOffice Writer writes one, holding `paragraphs`.
std::string text_box(const std::string& paragraphs) {
  // Both branches hold the same paragraphs, as Word's own files do. An import that read the two of
  // them would show the text twice, so the tests also prove that one branch is chosen.
  return "<mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:anchor><wp:extent cx=\"2879725\" "
         "cy=\"720090\"/><wp:docPr id=\"1\" name=\"Box1\"/><a:graphic><a:graphicData "
         "uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:wsp><wps:cNvSpPr txBox=\"1\"/>"
         "<wps:txbx><w:txbxContent>" + paragraphs + "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData>"
         "</a:graphic></wp:anchor></w:drawing></mc:Choice><mc:Fallback><w:pict><v:rect><v:textbox><w:txbxContent>" +
         paragraphs + "</w:txbxContent></v:textbox></v:rect></w:pict></mc:Fallback></mc:AlternateContent>";
}

// The length is given explicitly so that exactly the eight signature bytes are taken; the words
// after them are no picture data, and the tests do not need any.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "picture bytes";

// The top-level blocks as "kind: text" lines, links shown as [text](to).
std::vector<std::string> block_lines(const Value& subject) {
  // A std::function is used because the lambda calls itself for the content of links, which a
  // lambda held in auto could not do by its own name.
  std::function<std::string(const Value&)> inline_text = [&](const Value& runs) {
    std::string out;
    if (!node::is(runs, node::NodeKind::Seq)) return out;
    for (const Value& r : node::seq_items(runs)) {
      if (node::is(r, node::NodeKind::Text)) out += node::payload(r).text_view();
      else if (word(get(r, "kind")) == "text") out += display(get(r, "text"));
      else if (word(get(r, "kind")) == "link") out += "[" + inline_text(get(r, "content")) + "](" + display(get(r, "to")) + ")";
    }
    return out;
  };
  std::vector<std::string> out;
  for (const Value& b : test_support::seq_copy(get(subject, "content"))) {
    std::string kind = word(get(b, "block"));
    // A figure is shown by its name, other blocks by their runs. Nested children are not printed,
    // so a list would appear as its kind with nothing after it.
    out.push_back(kind + ": " + (kind == "figure" ? plain(get(b, "name")) : inline_text(get(b, "content"))));
  }
  return out;
}

// A picture inside a hyperlink, as pandoc writes a linked image, once with
// link text beside it: the picture is placed, the text keeps the link. Word
// writes a linked picture as a link on the drawing itself, or as the shown
// result of a HYPERLINK field: each is placed and its lost link told too.
TEST(WordImportPackages, PicturesInsideLinksArePlacedAndTheRestKeepsTheLink) {
  Package p;
  p.main_rels = rel("rIdP", "image", "media/sq.png") + rel("rIdL", "hyperlink", "https://example.test/", true);
  p.more = {{"word/media/sq.png", kPng}};
  std::string linked = picture("rIdP", "Linked");
  // The match is the end of the docPr element directly before the graphic. Replacing its two
  // characters "/>" opens the element up, puts the link inside as a child and closes it again,
  // which is how Word stores a link on a drawing.
  linked.replace(linked.find("/><a:graphic>"), 2, "><a:hlinkClick r:id=\"rIdL\"/></wp:docPr>");
  p.body = para(run("Before ") + "<w:hyperlink r:id=\"rIdL\"><w:r>" + picture("rIdP") + "</w:r></w:hyperlink>" +
                run(" after.")) +
           para("<w:hyperlink r:id=\"rIdL\">" + run("see ") + "<w:r>" + picture("rIdP", "Again") + "</w:r>" +
                run(" here") + "</w:hyperlink>") +
           para("<w:r>" + linked + "</w:r>") +
           para("<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> HYPERLINK "
                "\"https://example.test/\" </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r>" +
                picture("rIdP", "Field") + "</w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>") +
           para("<w:fldSimple w:instr=\" HYPERLINK &quot;https://example.test/&quot; \"><w:r>" + picture("rIdP", "Simple") +
                "</w:r></w:fldSimple>") +
           para("<w:fldSimple w:instr=\" REF bookmark \"><w:r>" + picture("rIdP", "Referred") + "</w:r></w:fldSimple>");
  Value r = import(p.rows());
  Value subject = get(result::document(r), "report");
  // A picture splits its paragraph. The text before and after it become paragraphs of their own,
  // and link text on either side is linked again separately. A paragraph holding nothing but a
  // picture leaves no empty paragraph behind.
  EXPECT_EQ(block_lines(subject),
            (std::vector<std::string>{"paragraph: Before ", "figure: A square", "paragraph:  after.",
                                      "paragraph: [see ](https://example.test/)", "figure: Again",
                                      "paragraph: [ here](https://example.test/)", "figure: Linked", "figure: Field",
                                      "figure: Simple", "figure: Referred"}));
  // There are six pictures, but the last sits in a REF field, which is no web link. That leaves
  // five links lost: two hyperlink elements, one on the drawing and two HYPERLINK fields, one in
  // each notation.
  EXPECT_TRUE(has_notice(r, "Links around pictures and text boxes are not kept (5)")) << testing::PrintToString(notices(r));
}

// Word 2010 and later wrap text boxes, shapes and newer drawings in
// mc:AlternateContent: the first branch that holds what the import reads
// is read, a text box's paragraphs follow the paragraph that holds it, and
// a wrapper with nothing readable is reported.
TEST(WordImportPackages, CompatibilityBranchesAreReadOrReported) {
  const std::string styles = "<w:style w:type=\"paragraph\" w:styleId=\"Title\"><w:name w:val=\"Title\"/></w:style>";
  // The first branch holds a chart, which the import cannot read, and the fallback holds a
  // picture. Taking the first branch simply because it comes first would lose the figure.
  const std::string chart_then_picture =
      "<mc:AlternateContent><mc:Choice Requires=\"cx1\"><w:drawing><wp:inline><a:graphic><a:graphicData "
      "uri=\"http://schemas.microsoft.com/office/drawing/2014/chartex\"><cx:chart r:id=\"rIdC\"/></a:graphicData>"
      "</a:graphic></wp:inline></w:drawing></mc:Choice><mc:Fallback>" + picture("rIdP", "Chart") +
      "</mc:Fallback></mc:AlternateContent>";
  // Neither branch has text or a picture, so the wrapper has to be reported. It is counted once,
  // although it contains two drawings.
  const std::string shape_only =
      "<mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:anchor><a:graphic><a:graphicData "
      "uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:wsp><wps:spPr/></wps:wsp>"
      "</a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice><mc:Fallback><w:pict><v:line/></w:pict>"
      "</mc:Fallback></mc:AlternateContent>";
  // An expected title of "report" is the file name's, used where the package has no title. An
  // empty notice means that notices are not checked for that case, not that there must be none.
  struct Case {
    const char* name;
    std::string body;
    std::string title;
    std::vector<std::string> blocks;
    std::string notice;
  } cases[] = {
      {"a title in a text box",
       para(run("Body text after.") + "<w:r>" +
            text_box(para(run("Quarterly figures"), "<w:pStyle w:val=\"Title\"/>") + para(run("Inside the box"))) +
            "</w:r>") +
           para(run("Second paragraph.")),
       "Quarterly figures",
       {"paragraph: Body text after.", "paragraph: Inside the box", "paragraph: Second paragraph."},
       "Text boxes are imported as paragraphs in the text flow (1)"},
      {"runs wrapped at paragraph level", para("<mc:AlternateContent><mc:Choice Requires=\"wps\">" +
                                                run("shown") + "</mc:Choice><mc:Fallback>" + run("fallback") +
                                                "</mc:Fallback></mc:AlternateContent>"),
       "report", {"paragraph: shown"}, ""},
      {"a chart whose fallback is a picture", para("<w:r>" + chart_then_picture + "</w:r>"), "report",
       {"figure: Chart"}, ""},
      {"a shape without text", para(run("Keep") + "<w:r>" + shape_only + "</w:r>"), "report", {"paragraph: Keep"},
       "Shapes and other drawings without text or pictures are not imported (1)"},
      {"a wrapped block", "<mc:AlternateContent><mc:Choice Requires=\"w14\">" + para(run("block")) +
                              "</mc:Choice></mc:AlternateContent>",
       "report", {"paragraph: block"}, ""},
  };
  for (const Case& c : cases) {
    // Each case gets the same title style and picture, used or not, so the cases differ in their
    // body alone.
    Package p;
    p.styles = styles;
    p.main_rels = rel("rIdP", "image", "media/sq.png");
    p.more = {{"word/media/sq.png", kPng}};
    p.body = c.body;
    Value r = import(p.rows());
    Value subject = get(result::document(r), "report");
    EXPECT_EQ(display(get(subject, "title")), c.title) << c.name;
    // In the text box case the title paragraph becomes the document's title and leaves the flow.
    // The box's other paragraph follows the one that holds the box and comes before "Second
    // paragraph.".
    EXPECT_EQ(block_lines(subject), c.blocks) << c.name;
    EXPECT_TRUE(c.notice.empty() || has_notice(r, c.notice)) << c.name << testing::PrintToString(notices(r));
  }
}

// Numbered and bulleted paragraphs in table cells become lists there, by
// the rules of the body: levels nest, and a later list of the same
// numbering continues the cell's.
TEST(WordImportPackages, ListsInTableCellsKeepTheirNumbering) {
  Package p;
  p.main_rels = rel("rIdN", "numbering", "numbering.xml");
  // A paragraph names a numId, which leads through w:num to an abstract definition: 3 to the
  // numbered one with two levels, 4 to the bullets. The two kinds of id differ, so confusing them
  // would show.
  p.more = {{"word/numbering.xml",
             std::string("<w:numbering ") + kW +
                 "><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"decimal\"/></w:lvl>"
                 "<w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"lowerLetter\"/></w:lvl></w:abstractNum>"
                 "<w:abstractNum w:abstractNumId=\"1\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"bullet\"/></w:lvl>"
                 "</w:abstractNum><w:num w:numId=\"3\"><w:abstractNumId w:val=\"0\"/></w:num>"
                 "<w:num w:numId=\"4\"><w:abstractNumId w:val=\"1\"/></w:num></w:numbering>"}};
  auto item = [](const std::string& text, int num, int level) {
    return para(run(text), "<w:numPr><w:ilvl w:val=\"" + std::to_string(level) + "\"/><w:numId w:val=\"" +
                               std::to_string(num) + "\"/></w:numPr>");
  };
  // The nested item "two a" belongs to "two", and the bullets stand in the neighbouring cell. The
  // last item comes after the table and a plain paragraph but uses numbering 3 again.
  p.body = "<w:tbl><w:tblGrid><w:gridCol/><w:gridCol/></w:tblGrid><w:tr><w:tc>" + item("one", 3, 0) +
           item("two", 3, 0) + item("two a", 3, 1) + "</w:tc><w:tc>" + item("dot", 4, 0) + "</w:tc></w:tr></w:tbl>" +
           para(run("between")) + item("three", 3, 0);
  Value r = import(p.rows());
  Value subject = get(result::document(r), "report");
  std::vector<Value> lists = blocks_of(subject, "list");
  ASSERT_EQ(lists.size(), 4u);  // the cell's, its nested one, the bullets, the one after the table
  auto items = [](const Value& list) {
    std::vector<std::string> out;
    for (const Value& it : test_support::seq_copy(get(list, "children"))) {
      Value own = get(it, "content");
      // An item with a nested list has no content of its own: its text is the first of its
      // children, before the list. "two" is read this way.
      if (node::is(own, node::NodeKind::Absent)) own = get(test_support::seq_copy(get(it, "children"))[0], "content");
      out.push_back(plain(own));
    }
    return out;
  };
  EXPECT_EQ(items(lists[0]), (std::vector<std::string>{"one", "two"}));
  // The key is built from the numId and the level, so the nested list two lines below has the key
  // for level 1.
  EXPECT_EQ(ref(get(lists[0], "numbering")), "numbering.list-3-0");
  EXPECT_EQ(items(lists[1]), (std::vector<std::string>{"two a"}));
  EXPECT_EQ(ref(get(lists[1], "numbering")), "numbering.list-3-1");
  EXPECT_EQ(items(lists[2]), (std::vector<std::string>{"dot"}));
  // Bullets count nothing, so the list has no numbering to refer to.
  EXPECT_TRUE(node::is(get(lists[2], "numbering"), node::NodeKind::Absent));
  EXPECT_EQ(items(lists[3]), (std::vector<std::string>{"three"}));
  // The continued list lies inside a table cell, so the numbering has to be followed across the
  // table's edge and not only among neighbouring blocks.
  EXPECT_EQ(ref(get(lists[3], "continues")), std::string(velmar::f_vd_identifier(lists[0]).text_view()));
}

// Rows and cells that Word wraps (a content control around rows, as a
// repeating section writes them; a custom XML element; a compatibility
// wrapper) are read in place: their text was lost without a word.
TEST(WordImportPackages, WrappedRowsAndCellsAreRead) {
  auto cell = [](const std::string& text) { return "<w:tc>" + para(run(text)) + "</w:tc>"; };
  auto sdt = [](const std::string& inner) { return "<w:sdt><w:sdtPr/><w:sdtContent>" + inner + "</w:sdtContent></w:sdt>"; };
  auto alternate = [](const std::string& choice, const std::string& fallback) {
    return "<mc:AlternateContent><mc:Choice Requires=\"w14\">" + choice + "</mc:Choice><mc:Fallback>" + fallback +
           "</mc:Fallback></mc:AlternateContent>";
  };
  Package p;
  // The table mixes plain rows with wrapped ones: two in one content control, one in a custom XML
  // element, one in a compatibility wrapper. The last row wraps its cells instead, and its second
  // cell has an unreadable first branch, so the fallback is the one to read.
  p.body = "<w:tbl><w:tblGrid><w:gridCol/><w:gridCol/></w:tblGrid><w:tr>" + cell("plain") + cell("row") + "</w:tr>" +
           sdt("<w:tr>" + cell("repeated") + cell("section") + "</w:tr>" + "<w:tr>" + cell("second") + cell("item") +
               "</w:tr>") +
           "<w:customXml w:element=\"line\"><w:tr>" + cell("custom") + cell("row") + "</w:tr></w:customXml>" +
           alternate("<w:tr>" + cell("chosen") + cell("row") + "</w:tr>", "<w:tr>" + cell("fallback") + "</w:tr>") +
           "<w:tr>" + sdt(cell("wrapped")) + alternate("<w:unknown/>", cell("cell")) + "</w:tr></w:tbl>";
  Value r = import(p.rows());
  std::vector<Value> tables = blocks_of(get(result::document(r), "report"), "table");
  ASSERT_EQ(tables.size(), 1u);
  std::vector<std::string> rows;
  for (const Value& row : test_support::seq_copy(get(tables[0], "children"))) {
    std::string line;
    for (const Value& c : test_support::seq_copy(get(row, "children"))) line += (line.empty() ? "" : " ") + plain(get(c, "content"));
    rows.push_back(line);
  }
  // The rows keep their order in the file, whatever wraps them. "fallback" must not appear,
  // because the first branch of that wrapper already holds a readable row.
  EXPECT_EQ(rows, (std::vector<std::string>{"plain row", "repeated section", "second item", "custom row", "chosen row",
                                            "wrapped cell"}));
  // Reading through a wrapper loses nothing, so it must not give a notice either.
  EXPECT_TRUE(notices(r).empty()) << testing::PrintToString(notices(r));
}

// What the import leaves out is said, also where Word says it in another
// way than the common one.
TEST(WordImportPackages, LeftOutContentIsAlwaysDeclared) {
  // Several cases share these two sentences. The count in brackets is part of them, so a case that
  // reported the same loss twice would fail.
  const std::string page = "Page size, margins, headers and footers are not imported; the document reflows (1)";
  const std::string raised = "Superscript and subscript are imported as plain text (1)";
  // The header and footer parts named in main_rels are never added to the package. The section or
  // the relationship alone has to be enough for the notice.
  struct Case {
    const char* name;
    std::string body, styles, main_rels;
    std::string notice;
  } cases[] = {
      {"a section with a header and no page size",
       para(run("x")) + "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH\"/></w:sectPr>", "",
       rel("rIdH", "header", "header1.xml"), page},
      {"an empty section beside a footer", para(run("x")) + "<w:sectPr/>", "",
       rel("rIdF", "footer", "footer1.xml"), page},
      {"margins alone", para(run("x")) + "<w:sectPr><w:pgMar w:top=\"1440\"/></w:sectPr>", "", "", page},
      {"superscript from a character style",
       para(run("E = mc") + run("2", "<w:rStyle w:val=\"Sup\"/>")),
       "<w:style w:type=\"character\" w:styleId=\"Sup\"><w:name w:val=\"Raised\"/><w:rPr><w:vertAlign "
       "w:val=\"superscript\"/></w:rPr></w:style>",
       "", raised},
      {"subscript from the paragraph style", para(run("H2O"), "<w:pStyle w:val=\"Low\"/>"),
       "<w:style w:type=\"paragraph\" w:styleId=\"Low\"><w:name w:val=\"Low\"/><w:rPr><w:vertAlign "
       "w:val=\"subscript\"/></w:rPr></w:style>",
       "", raised},
      {"a comment", para("<w:commentRangeStart w:id=\"0\"/>" + run("noted") +
                         "<w:commentRangeEnd w:id=\"0\"/><w:r><w:commentReference w:id=\"0\"/></w:r>"),
       "", "", "Comments are not imported (1)"},
      {"an EMF picture in a compatibility branch",
       para("<w:r><mc:AlternateContent><mc:Choice Requires=\"wpg\">" + picture("rIdE") +
            "</mc:Choice><mc:Fallback><w:pict/></mc:Fallback></mc:AlternateContent></w:r>"),
       "", rel("rIdE", "image", "media/image1.emf"),
       "Pictures in formats Velmar cannot show (such as EMF, WMF or TIFF) are not imported (1)"},
      {"an equation in a compatibility branch",
       para("<mc:AlternateContent><mc:Choice Requires=\"m\"><m:oMath xmlns:m=\"http://schemas.openxmlformats.org/"
            "officeDocument/2006/math\"><m:r><m:t>x=1</m:t></m:r></m:oMath></mc:Choice></mc:AlternateContent>"),
       "", "", "Equations are imported as their text (1)"},
  };
  for (const Case& c : cases) {
    Package p;
    p.body = c.body;
    p.styles = c.styles;
    p.main_rels = c.main_rels;
    // The image part is present in each case, but only the EMF case relates to it. Its content is
    // not a real EMF file, so the notice cannot depend on decoding one.
    p.more = {{"word/media/image1.emf", "emf bytes"}};
    Value r = import(p.rows());
    EXPECT_TRUE(has_notice(r, c.notice)) << c.name << testing::PrintToString(notices(r));
  }
  // A run that sets a style's superscript back to the baseline loses
  // nothing, nor does a raised note reference (the style Word gives them).
  Package p;
  p.styles = "<w:style w:type=\"character\" w:styleId=\"Sup\"><w:name w:val=\"Raised\"/><w:rPr><w:vertAlign "
             "w:val=\"superscript\"/></w:rPr></w:style>";
  // The first run names the raised style and then sets the baseline itself, and a run's own
  // property wins over its style. The second run is raised but holds a note reference and no text,
  // so nothing is flattened.
  p.body = para(run("flat", "<w:rStyle w:val=\"Sup\"/><w:vertAlign w:val=\"baseline\"/>") +
                "<w:r><w:rPr><w:rStyle w:val=\"Sup\"/></w:rPr><w:footnoteReference w:id=\"1\"/></w:r>");
  EXPECT_FALSE(has_notice(import(p.rows()), "Superscript"));
}

}  // namespace
