// The docx export: the package skeleton of a plain document, pictures,
// notes, bookmarks and run properties in the written XML, and the exports
// of imported files checked by programs this project did not write
// (xmllint, LibreOffice, pdftotext, python-docx) and read back by the import.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "document/exchange/word/word.h"
#include "document/kernel/kernel.h"
#include "document/records/generated/values.h"
#include "document/records/word_import.h"
#include "document/sheet/sheet.h"
#include "tests/document/exchange/package_rows.h"
#include "value/node.h"
#include "value/runtime.h"

namespace {

using rt::Value;
namespace node = rt::node;
namespace fs = std::filesystem;
namespace result = velmar::records::import_result;

// Exports documents and looks for expected fragments in the XML that comes out. The documents come
// from the import, run on built packages or fixtures, or are put together by hand as node maps.
// export_parts flattens an export into Part records, and from there the tests search a part by
// name, feed the parts back to the import, or write and zip them for outside programs. Round trips
// are compared after stripped has removed the annotations, since those hold identifiers and not
// content.
Value T(std::string_view s) { return Value::text(s); }
Value get(const Value& n, std::string_view key) { return velmar::f_vk_get(n, T(key)); }

// When hex is set, text holds hexadecimal digits and not the content itself, so it has to go
// through bytes_of before it is written to disk or imported again.
struct Part {
  std::string name, text;
  bool hex = false;
};

std::vector<Part> export_parts(const Value& document) {
  Value r = velmar::f_vxd_export(document, T("report"));
  std::vector<Part> out;
  // The list gets a name so that it stays alive while the loop below walks its items.
  const Value parts = rt::r_list(rt::r_get(r, Value::native(velmar::rec::export_result::kContent)));
  for (const Value& p : parts.items()) {
    const rt::ValueList& f = p.items();
    // The first field is the name. A row of exactly three fields marks a binary part, and that
    // length is the only sign of it used here.
    out.push_back(Part{std::string(f.front().text_view()), std::string(rt::r_get(p, Value::native(velmar::rec::package_part::kContent)).text_view()),
                       f.size() == 3});
  }
  return out;
}

std::string part(const std::vector<Part>& parts, std::string_view name) {
  for (const Part& p : parts)
    if (p.name == name) return p.text;
  // An unknown name gives empty text, in which no fragment is found. A test that expects something
  // to be absent should therefore also find something present in the same part, as the
  // relationships check in the first test does.
  return "";
}

// The date and file name are fixed, so the imported document does not depend on the day the test
// runs.
Value import_rows(const Value& rows) { return result::document(velmar::f_vdi_import(rows, T("2026-01-02"), T("x.docx"))); }

std::string bytes_of(const std::string& hex) {
  std::string bytes;
  // Two digits make one byte: "8950" gives 0x89 and 0x50. The bound i + 1 keeps the second digit
  // inside the string, so an odd last digit is left out.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// What the host hands the import after zipping an export and unzipping it.
Value reimport_rows(const std::vector<Part>& parts) {
  rt::ValueList rows;
  for (const Part& p : parts) {
    // Binary parts go back as raw bytes, because part_row is given file contents here and not the
    // export's hex form.
    rows.push_back(exchange_test::part_row(p.name, p.hex ? bytes_of(p.text) : p.text));
  }
  return Value::list(std::move(rows));
}

using exchange_test::have;
using exchange_test::oracle;
using exchange_test::run_command;

// Writes the parts into a folder and zips them into a docx beside it.
fs::path write_docx(const std::vector<Part>& parts, const fs::path& folder) {
  // Clearing the folder first keeps files of an earlier export out of the zip.
  fs::remove_all(folder);
  std::string order;
  for (const Part& p : parts) {
    // Part names contain folders, such as word/_rels, and an ofstream does not create them;
    // without this line the part would silently not be written.
    fs::create_directories((folder / p.name).parent_path());
    std::ofstream out(folder / p.name, std::ios::binary);
    out << (p.hex ? bytes_of(p.text) : p.text);
    order += p.name + "\n";
  }
  // The unnamed stream closes at the end of this statement, so the list of names in export order
  // is complete on disk before the zip command starts.
  std::ofstream(folder / ".order") << order;
  // The suffix is added to the folder's own path, so the file lands beside the folder: report
  // becomes report.docx.
  fs::path file = folder.string() + ".docx";
  run_command(oracle() + " zip '" + folder.string() + "' '" + file.string() + "'");
  return file;
}

// The document with every annotation (identifiers, for one) taken off.
Value stripped(const Value& n) {
  // An annotated node holds a sequence with the annotations first and the value last, so the last
  // item is kept. The call repeats on that value because it can be annotated again or hold
  // annotated nodes deeper down.
  if (node::tag_is(n, node::kTagAnnotated)) return stripped(node::seq_items(node::tag_content(n)).back());
  if (!n.is_list()) return n;
  rt::ValueList out;
  for (const Value& i : n.items()) out.push_back(stripped(i));
  return Value::list(std::move(out));
}

TEST(WordExport, PlainDocumentHasTheEightParts) {
  Value document = import_rows(Value::list(
      {Value::list({T("_rels/.rels"),
                    T("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"a\" "
                      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                      "Target=\"word/document.xml\"/></Relationships>")}),
       Value::list({T("word/document.xml"),
                    T("<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p><w:r>"
                      "<w:t>Just text</w:t></w:r></w:p></w:body></w:document>")})}));
  std::vector<Part> parts = export_parts(document);
  std::vector<std::string> names;
  for (const Part& p : parts) names.push_back(p.name);
  // The comparison covers the order of the parts as well as their names. The document has no list,
  // picture or note, so none of the parts for those may appear.
  EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "docProps/core.xml", "word/document.xml",
                                             "word/_rels/document.xml.rels", "word/styles.xml", "word/settings.xml",
                                             "word/footer1.xml"}));
  std::string rels = part(parts, "word/_rels/document.xml.rels");
  EXPECT_NE(rels.find("Id=\"rIdStyles\""), std::string::npos);
  EXPECT_NE(rels.find("Id=\"rIdSettings\""), std::string::npos);
  EXPECT_NE(rels.find("Id=\"rIdFooter\""), std::string::npos);
  EXPECT_EQ(rels.find("Id=\"rIdNumbering\""), std::string::npos);
  // The size is in twentieths of a point: 11906 by 16838 is about 595 by 842 points, an A4 page.
  EXPECT_NE(part(parts, "word/document.xml").find("<w:pgSz w:w=\"11906\" w:h=\"16838\"/>"), std::string::npos);
}

// A package of one drawing of the given width in points, with the picture
// also inside a footnote.
Value picture_package(int points) {
  std::string png = "89504e470d0a1a0a";
  // Drawing sizes are in English Metric Units, 12700 to a point. A width of 720 points is written
  // as 9144000, and the height is always 360 points.
  std::string drawing = "<w:r><w:drawing><wp:inline><wp:extent cx=\"" + std::to_string(points * 12700) + "\" cy=\"" +
                        std::to_string(360 * 12700) +
                        "\"/><wp:docPr id=\"1\" name=\"p\" descr=\"wide\"/><a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip "
                        "r:embed=\"rP\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
  std::string ns = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                   "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                   "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
                   "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                   "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"";
  auto rel = [](const char* id, const char* type, const char* target) {
    return std::string("<Relationship Id=\"") + id + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" +
           type + "\" Target=\"" + target + "\"/>";
  };
  auto rels = [](const std::string& body) {
    return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + body + "</Relationships>";
  };
  // The body and the footnotes both use the id rP, and each part has its own relationships part
  // that declares it for the same image. The media row has empty text, then the hex bytes, then a
  // field of 64 characters.
  return Value::list({
      Value::list({T("_rels/.rels"), T(rels(rel("a", "officeDocument", "word/document.xml")))}),
      Value::list({T("word/document.xml"), T("<w:document " + ns + "><w:body><w:p>" + drawing +
                                             "<w:r><w:footnoteReference w:id=\"1\"/></w:r></w:p></w:body></w:document>")}),
      Value::list({T("word/_rels/document.xml.rels"),
                   T(rels(rel("rP", "image", "media/a.png") + rel("rF", "footnotes", "footnotes.xml")))}),
      Value::list({T("word/footnotes.xml"),
                   T("<w:footnotes " + ns + "><w:footnote w:id=\"1\"><w:p>" + drawing + "</w:p></w:footnote></w:footnotes>")}),
      Value::list({T("word/_rels/footnotes.xml.rels"), T(rels(rel("rP", "image", "media/a.png")))}),
      Value::list({T("word/media/a.png"), T(""), T(png), T(std::string(64, 'a'))}),
  });
}

// Replaces a text wherever it stands in a value.
Value renamed(const Value& v, std::string_view from, std::string_view to) {
  // Map keys are texts too, so a resource key and the references that contain it change together
  // and still match. Within one text only the first occurrence is replaced.
  if (v.is_text()) {
    std::string t(v.text_view());
    size_t at = t.find(from);
    return at == std::string::npos ? v : T(t.replace(at, from.size(), to));
  }
  if (!v.is_list()) return v;
  rt::ValueList out;
  for (const Value& i : v.items()) out.push_back(renamed(i, from, to));
  return Value::list(std::move(out));
}

TEST(WordExport, PicturesAreCappedNamedByTheExportAndRelatedWhereUsed) {
  // A resource key from outside that would climb out of the media folder.
  Value document = renamed(import_rows(picture_package(720)), "picture-1", "a/b%2F");
  std::vector<Part> parts = export_parts(document);
  std::string body = part(parts, "word/document.xml");
  // The 720 by 360 point picture is 9144000 by 4572000 units, too wide for the page. It is cut to
  // 6341110 wide, and the height follows to exactly half of that, so the 2:1 shape is kept.
  EXPECT_NE(body.find("<wp:extent cx=\"6341110\" cy=\"3170555\"/>"), std::string::npos);
  std::vector<std::string> media;
  for (const Part& p : parts)
    if (p.hex) media.push_back(p.name);
  // The picture is used in the body and in the note but written once, and its file name comes from
  // the export's own numbering, with nothing of the key "a/b%2F" in it.
  EXPECT_EQ(media, std::vector<std::string>{"word/media/image1.png"});
  // The note's drawing refers to a relationship its own part declares.
  std::string note_rels = part(parts, "word/_rels/footnotes.xml.rels");
  EXPECT_NE(note_rels.find("Id=\"rIdPicture1\""), std::string::npos);
  EXPECT_NE(note_rels.find("Target=\"media/image1.png\""), std::string::npos);
  EXPECT_NE(part(parts, "word/footnotes.xml").find("r:embed=\"rIdPicture1\""), std::string::npos);
}

TEST(WordExport, ImportedFilesExportAndComeBackTheSame) {
  for (const char* name : {"pandoc", "writer"}) {
    SCOPED_TRACE(name);
    Value first = import_rows(exchange_test::package_rows(exchange_test::fixture(name)));
    std::vector<Part> parts = export_parts(first);
    // Three imports are needed because the export assigns names of its own: the first document may
    // differ from the second in those, but after one pass they have to stay put.
    Value second = import_rows(reimport_rows(parts));
    std::vector<Part> again = export_parts(second);
    Value third = import_rows(reimport_rows(again));
    // The second document is a fixed point of the round trip.
    EXPECT_TRUE(rt::deep_equal(stripped(get(second, "report")), stripped(get(third, "report"))));
    // Notes keep their text; their keys are the ids the export gave them.
    auto note_values = [](const Value& d) {
      rt::ValueList out;
      const Value notes = velmar::f_ss_pairs(get(get(d, "report"), "notes"));
      for (const Value& pair : notes.items())
        out.push_back(stripped(node::pair_value(pair)));
      return Value::list(std::move(out));
    };
    EXPECT_TRUE(rt::deep_equal(note_values(first), note_values(second)));
  }
}

TEST(WordExport, OtherProgramsOpenTheExport) {
  if (!have("xmllint") || !have("soffice") || !have("pdftotext")) GTEST_SKIP() << "xmllint, LibreOffice or pdftotext missing";
  // The process id keeps test runs at the same time out of each other's folders.
  fs::path work = fs::temp_directory_path() / ("velmar_docx_export_" + std::to_string(getpid()));
  fs::create_directories(work);
  Value document = import_rows(exchange_test::package_rows(exchange_test::fixture("pandoc")));
  std::vector<Part> parts = export_parts(document);
  fs::path file = write_docx(parts, work / "report");
  for (const Part& p : parts) {
    if (p.hex) continue;
    EXPECT_EQ(std::system(("xmllint --noout '" + (work / "report" / p.name).string() + "'").c_str()), 0) << p.name;
  }
  std::string text = run_command(oracle() + " pdf '" + file.string() + "' '" + work.string() + "' 2>&1");
  // Each search starts where the last piece was found, so the pieces have to appear in this order.
  // A missing piece leaves the position alone, and the remaining ones are still checked.
  size_t at = 0;
  for (const char* piece : {"Findings", "Plain text with", "Details", "first point", "one", "Methods", "Name", "A red square"}) {
    size_t found = text.find(piece, at);
    EXPECT_NE(found, std::string::npos) << piece << " in order in:\n" << text;
    if (found != std::string::npos) at = found;
  }
  // Error output is joined to the result, so a program that fails explains itself in the message
  // of the failing check.
  std::string read = run_command(oracle() + " read '" + file.string() + "' 2>&1");
  for (const char* line : {"paragraph Heading 1 | Findings", "paragraph Heading 2 | Details", "paragraph Heading 3 | Methods",
                           "paragraph List Paragraph | first point", "table 3 2", "row Name|Value", "pictures 1",
                           "footnotes 1"})
    EXPECT_NE(read.find(line), std::string::npos) << line << " in:\n" << read;
  fs::remove_all(work);
}

}  // namespace

namespace {

Value sym(std::string_view s) { return node::symbol(s); }
// Pairs stay in the order written. Keys become text nodes, while fixed words such as block kinds
// are passed in as symbols through sym.
Value map_of(std::initializer_list<std::pair<std::string_view, Value>> pairs) {
  rt::ValueList out;
  for (const auto& [k, v] : pairs) out.push_back(node::pair(node::text(k), v));
  return node::map(std::move(out));
}

TEST(WordExport, BookmarksOfBlocksWithoutTheirOwnParagraphAndStyleSwitches) {
  Value upright = map_of({{"format", map_of({{"slant", sym("upright")}})}, {"kind", sym("text")}, {"text", node::text("up")}});
  Value quotation = map_of({{"block", sym("quotation")},
                            {"source", node::seq({node::text("someone")})},
                            {"children", node::seq({map_of({{"block", sym("paragraph")},
                                                            {"content", node::seq({node::text("lean "), upright})}})})}});
  // This is the layout stripped takes apart: a sequence of annotations, here the identifier "q",
  // followed by the value they belong to.
  Value identified = node::tagged(node::kTagAnnotated,
                                  node::seq({node::seq({node::tagged(node::kTagIdentifier, node::text("q"))}), quotation}));
  // The link stands before the quotation it points to, so the export has to settle the bookmark's
  // name before it reaches the target.
  Value link = map_of({{"content", node::seq({node::text("see")})},
                       {"kind", sym("link")},
                       {"to", node::tagged(node::kTagReference, node::text("q"))}});
  Value document = map_of({{"report", map_of({{"conforms", node::tagged(node::kTagReference, node::text("vocab/rich-document/v0"))},
                                              {"title", node::text("t")},
                                              {"content", node::seq({map_of({{"block", sym("paragraph")},
                                                                             {"content", node::seq({link})}}),
                                                                     identified})}})}});
  std::string body = part(export_parts(document), "word/document.xml");
  EXPECT_NE(body.find("<w:hyperlink w:anchor=\"_Velmar1\""), std::string::npos);
  // The quotation writes no paragraph of its own: its first paragraph
  // carries the bookmark the link points to.
  size_t start = body.find("w:name=\"_Velmar1\"/>");
  // This has to stop the test, because the next line adds 200 to the position, and that sum would
  // wrap around if the position were npos.
  ASSERT_NE(start, std::string::npos);
  // rfind accepts matches that begin no later than start + 200. Without a match it returns npos,
  // the largest size, and the comparison fails as it should.
  EXPECT_LT(body.rfind("<w:pStyle w:val=\"Quote\"/>", start + 200), start + 200);
  // The Quote style is italic: the upright run switches it off.
  EXPECT_NE(body.find("<w:rPr><w:i w:val=\"0\"/><w:iCs w:val=\"0\"/></w:rPr><w:t xml:space=\"preserve\">up</w:t>"),
            std::string::npos);
}

}  // namespace
