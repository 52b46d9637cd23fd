// Package parts: target resolution, relationships (Transitional and Strict
// alike, external targets untouched), the main part's refusals, core
// properties, the three part writers, the text helpers, and the hand-over
// of row identities to an imported workbook.
#include <gtest/gtest.h>

#include <string>

#include "document/exchange/exchange.h"
#include "document/exchange/package/package.h"
#include "document/exchange/package/xml.h"
#include "document/records/xml.h"
#include "tests/support/failure.h"
#include "value/generated/records.h"
#include "value/node.h"
#include "value/runtime.h"
#include "tests/support/values.h"

namespace {

using rt::Value;
namespace rel = velmar::records::package_relationship;

// Calls the package functions directly on part lists built in memory and compares what they return
// with ordinary strings. T, L and S convert between C++ text and runtime values, so a part is
// written as a short list: name and text, with further fields on the media row. The tests share no
// state and build their own inputs. Where a call has to refuse, the call is wrapped in a lambda
// and test_support::failure hands back the message to compare. The last test passes a whole
// document tree instead of parts.
Value T(std::string_view s) { return Value::text(s); }
Value L(std::initializer_list<Value> items) { return Value::list(items); }
std::string S(const Value& v) { return std::string(v.text_view()); }

// These are macros because they are pasted between neighbouring string literals, which the
// preprocessor and compiler join into one literal; a named constant could not be joined that way.
#define REL "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
#define PACKAGE_REL "http://schemas.openxmlformats.org/package/2006/relationships"
#define STRICT_REL "http://purl.oclc.org/ooxml/officeDocument/relationships"

TEST(Package, TargetsResolveAgainstTheOwningFolder) {
  struct Case {
    const char* folder;
    const char* target;
    const char* name;
  } cases[] = {
      {"word/", "media/image1.png", "word/media/image1.png"},
      {"word/", "../customXml/item1.xml", "customXml/item1.xml"},
      {"xl/", "/xl/worksheets/sheet2.xml", "xl/worksheets/sheet2.xml"},
      {"", "../a.xml", "a.xml"},
      {"word/", "./x//y/../z.xml", "word/x/z.xml"},
      {"word/", "../../../../etc/passwd", "etc/passwd"},
  };
  // The folder is given with its closing slash. For "./x//y/../z.xml" the dot and the empty
  // segment drop out and ".." takes back "y", leaving word/x/z.xml. A ".." with nothing left to
  // take back is dropped, so four of them in front of etc/passwd still end inside the package.
  for (const Case& c : cases) EXPECT_EQ(S(velmar::f_vdi_join(T(c.folder), T(c.target))), c.name) << c.target;
  // The folder keeps its closing slash, so it can go straight into f_vdi_join. A name without a
  // slash gives empty text, which the join takes as the package root.
  EXPECT_EQ(S(velmar::f_vdi_folder(T("xl/worksheets/sheet1.xml"))), "xl/worksheets/");
  EXPECT_EQ(S(velmar::f_vdi_folder(T("[Content_Types].xml"))), "");
}

TEST(Package, RelationshipsAndTheMainDocument) {
  // The list mixes the awkward inputs on purpose: a Strict type with an absolute target, an
  // external and an internal target that both start with "../", a media row whose text is empty,
  // and two parts of the same name.
  Value parts = L({
      L({T("_rels/.rels"), T("<Relationships xmlns=\"" PACKAGE_REL "\"><Relationship Id=\"a\" Type=\"" STRICT_REL
                             "/officeDocument\" Target=\"/word/document.xml\"/></Relationships>")}),
      L({T("word/_rels/document.xml.rels"),
         T("<Relationships xmlns=\"" PACKAGE_REL "\"><Relationship Id=\"rId1\" Type=\"" REL
           "/hyperlink\" Target=\"../x?a=1&amp;b\" TargetMode=\"External\"/><Relationship Id=\"rId2\" Type=\"" REL
           "/image\" Target=\"../x.png\"/><Relationship Id=\"rId3\" Type=\"" REL
           "/styles\" Target=\"styles.xml\"/></Relationships>")}),
      L({T("word/styles.xml"), T("<w:styles xmlns:w=\"http://purl.oclc.org/ooxml/wordprocessingml/main\"/>")}),
      L({T("word/media/a.png"), T(""), T("00"), T("ab")}),
      L({T("word/document.xml"), T("<first/>")}),
      L({T("word/document.xml"), T("<second/>")}),
  });
  // The type is recognised under the Strict namespace, and the leading slash of the target goes
  // away, so the result can be used directly as a part name.
  EXPECT_EQ(S(velmar::f_vdi_main_part(parts, "no rels", "no main")), "word/document.xml");
  // When two parts share a name, the first in the list is the one that is read.
  EXPECT_EQ(S(velmar::f_vdi_part(parts, T("word/document.xml"))), "<first/>");
  // Names are matched by exact case, and a missing part gives empty text. The media row below
  // gives empty text too, so this result alone does not tell a missing part from a binary one.
  EXPECT_EQ(S(velmar::f_vdi_part(parts, T("WORD/document.xml"))), "");
  EXPECT_EQ(S(velmar::f_vdi_part(parts, T("word/media/a.png"))), "");

  // The part name leads to word/_rels/document.xml.rels, and the folder is the base for internal
  // targets: "../x.png" from word/ becomes "x.png". The external target keeps its "../" and only
  // has its &amp; decoded.
  Value rels = velmar::f_vdi_relationships(parts, T("word/"), T("word/document.xml"));
  // This has to be an ASSERT, because the lines below index into the list and would read past its
  // end if it were shorter.
  ASSERT_EQ(rels.items().size(), 3u);
  // In the order the part lists them: the hyperlink, then the picture.
  const rt::ValueList& listed = rels.items();
  const Value& link = listed.front();
  const Value& picture = listed[1];
  EXPECT_EQ(S(rel::type(link)) + " " + S(rel::target(link)), "hyperlink ../x?a=1&b");
  EXPECT_TRUE(rel::external(link).as_bool());
  EXPECT_EQ(S(rel::target(picture)), "x.png");
  EXPECT_FALSE(rel::external(picture).as_bool());
  EXPECT_EQ(S(velmar::f_vdi_related(rels, T("image"))), "x.png");
  EXPECT_EQ(S(velmar::f_vdi_related(rels, T("numbering"))), "");
  EXPECT_EQ(S(rt::item_at(velmar::f_vdi_related_xml(parts, rels, T("styles")), velmar::records::xml_element::kName)), "w:styles");
  // The relationship names x.png, but no part has that name. The result is an absent node and not
  // a failure, so callers have to be ready for one.
  EXPECT_EQ(S(rt::item_at(velmar::f_vdi_related_xml(parts, rels, T("image")), rt::rec::node::kKind)), "absent");
  Value relationships_list = velmar::f_vdi_relationships(parts, T(""), T("other.xml"));
  EXPECT_TRUE(relationships_list.items().empty());

  // A missing and an empty relationships part both give the caller's first message. A bare
  // "officeDocument" type without a namespace does not count as the main part and gives the
  // second. Malformed XML gives the parser's own sentence, whatever messages the caller passed.
  struct Refusal {
    Value parts;
    const char* message;
  } refusals[] = {
      {L({}), "no rels"},
      {L({L({T("_rels/.rels"), T("")})}), "no rels"},
      {L({L({T("_rels/.rels"), T("<Relationships xmlns=\"" PACKAGE_REL "\"><Relationship Type=\"officeDocument\" "
                                 "Target=\"a.xml\"/></Relationships>")})}),
       "no main"},
      {L({L({T("_rels/.rels"), T("</a>")})}), "This file is not well-formed XML"},
  };
  for (const Refusal& r : refusals)
    EXPECT_EQ(test_support::failure([&] { velmar::f_vdi_main_part(r.parts, "no rels", "no main"); }), r.message);
}

TEST(Package, CoreProperties) {
  auto core = [](const char* body) {
    return velmar::f_vdi_core_properties(L({L({T("docProps/core.xml"),
                                               T(std::string("<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
                                                             "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\">") +
                                                 body + "</cp:coreProperties>")})}));
  };
  namespace cp = velmar::records::core_properties;
  // The title's tab, line break and outer spaces collapse to single inner spaces. Keywords split
  // at both semicolons and commas, and empty pieces fall away: "alpha; beta,,gamma ," has five
  // pieces and gives three words. The time is cut off the modified stamp.
  Value c = core("<dc:title>  A \n\t title </dc:title><cp:keywords>alpha; beta,,gamma ,</cp:keywords>"
                 "<dcterms:modified>2024-05-17T08:30:00Z</dcterms:modified><dc:creator>Ann</dc:creator>");
  EXPECT_EQ(S(cp::title(c)), "A title");
  EXPECT_EQ(S(cp::creator(c)), "Ann");
  EXPECT_EQ(S(cp::modified(c)), "2024-05-17");
  std::string words;
  Value keywords_list2 = cp::keywords(c);
  for (const Value& w : keywords_list2.items()) words += S(w) + "|";
  EXPECT_EQ(words, "alpha|beta|gamma|");
  EXPECT_EQ(S(cp::modified(core("<dcterms:modified>2024-13-01T00:00:00Z</dcterms:modified>"))), "");
  // A day its month does not have is no date: the import falls back on the local date.
  EXPECT_EQ(S(cp::modified(core("<dcterms:modified>2024-02-31</dcterms:modified>"))), "");
  // This is the counterpart to the case above: the same month accepts day 29 in a leap year, so
  // the check works from the calendar and not from a fixed length for the month.
  EXPECT_EQ(S(cp::modified(core("<dcterms:modified>2024-02-29</dcterms:modified>"))), "2024-02-29");
  EXPECT_EQ(S(cp::modified(core("<dcterms:modified>2024-02-3</dcterms:modified>"))), "");
  // A package without docProps/core.xml still gives a full record with empty fields, so the
  // getters work on it.
  Value none = velmar::f_vdi_core_properties(L({}));
  EXPECT_EQ(S(cp::title(none)) + S(cp::modified(none)), "");
  Value keywords_list = cp::keywords(none);
  EXPECT_TRUE(keywords_list.items().empty());
}

TEST(Package, WritersEscapeAndComplete) {
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  // The apostrophe stays as it is, which is enough because the writers put attribute values in
  // double quotes.
  EXPECT_EQ(S(velmar::f_vx_xml(T("a&b<c>\"d'"))), "a&amp;b&lt;c&gt;&quot;d'");
  // A row is id, type, target and external flag. The short type "hyperlink" gets the Transitional
  // prefix, while a type that is already a full address is written unchanged. TargetMode appears
  // for the external row alone.
  EXPECT_EQ(S(velmar::f_vx_relationships(L({L({T("rId1"), T("hyperlink"), T("https://x.test/?a=1&b=2"),
                                                Value::boolean(true)}),
                                             L({T("rIdStyles"), T("http://t/custom"), T("styles.xml"),
                                                Value::boolean(false)})}))),
            declaration + "<Relationships xmlns=\"" PACKAGE_REL "\"><Relationship Id=\"rId1\" Type=\"" REL
                          "/hyperlink\" Target=\"https://x.test/?a=1&amp;b=2\" TargetMode=\"External\"/>"
                          "<Relationship Id=\"rIdStyles\" Type=\"http://t/custom\" Target=\"styles.xml\"/></Relationships>");
  // The flag has to be a real boolean; the text "yes" is refused and not taken as true.
  EXPECT_EQ(test_support::failure([] { velmar::f_vx_relationships(L({L({T("a"), T("b"), T("c"), T("yes")})})); }),
            "expected boolean");
  const std::string types_open =
      declaration + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
  EXPECT_EQ(S(velmar::f_vx_content_types(L({}))), types_open + "</Types>");
  // A name starting with "#" declares a file extension and becomes a Default entry. It comes
  // second in the input but is written ahead of the Override, so the order of the rows does not
  // decide the grouping.
  EXPECT_EQ(S(velmar::f_vx_content_types(L({L({T("/word/document.xml"), T("d")}), L({T("#png"), T("image/png")})}))),
            types_open + "<Default Extension=\"png\" ContentType=\"image/png\"/>"
                         "<Override PartName=\"/word/document.xml\" ContentType=\"d\"/></Types>");
  // XML 1.0 does not permit these two control characters, so each is replaced by a space. The
  // empty second argument leaves the description element out entirely instead of writing an empty
  // one.
  std::string core = S(velmar::f_vx_core_properties(T("\x01\x02"), T("")));
  EXPECT_NE(core.find("<dc:title>  </dc:title></cp:coreProperties>"), std::string::npos);
  EXPECT_EQ(core.find("dc:description"), std::string::npos);
  // What the writers produce, the reader takes back.
  Value back = velmar::f_vxp_parse(T(core.substr(declaration.size())));
  EXPECT_EQ(S(velmar::f_vxp_text(velmar::f_vxp_child(back, T("dc:title")))), "  ");
}

TEST(Package, TextHelpers) {
  // Twenty nines lie far above the int64 limit of about 9.2 quintillion, so the expected value is
  // made from text and not with Value::native.
  Value twenty_nines = rt::r_decimal(T("99999999999999999999"));
  struct IntCase {
    const char* text;
    Value value;
  } ints[] = {{"12", Value::native(12)}, {"", Value::native(0)},   {"-", Value::native(0)},
              {"007", Value::native(7)}, {"-0", Value::native(0)}, {"+1", Value::native(0)},
              {"1.5", Value::native(0)}, {" 1", Value::native(0)}, {"99999999999999999999", twenty_nines}};
  // The fallback passed here is 0. The rows "+1", "1.5" and " 1" show it at work, since reading
  // them as numbers would give something else: a plus sign, a fraction or a leading space makes
  // the text no integer.
  for (const IntCase& c : ints)
    EXPECT_TRUE(rt::deep_equal(velmar::f_vdi_int(T(c.text), Value::native(0)), c.value)) << c.text;
  EXPECT_EQ(S(velmar::f_vx_hex4(Value::native(65))), "0041");
  // The result is four digits wide and keeps the low ones: 65536 is hexadecimal 10000, so "0000"
  // remains.
  EXPECT_EQ(S(velmar::f_vx_hex4(Value::native(65536))), "0000");
  EXPECT_EQ(test_support::failure([] { velmar::f_vx_hex4(Value::native(-1)); }), "division domain");
  // The letter counts one unit. The four-byte character lies outside the basic plane and takes a
  // surrogate pair in UTF-16, which makes three.
  EXPECT_EQ(velmar::f_vx_utf16_length(T("a\xF0\x9F\x98\x80")).as_native(), 3);
  EXPECT_EQ(S(velmar::f_vdi_stem(T("report.final.docx"))), "report.final");
  EXPECT_EQ(S(velmar::f_vdi_stem(T(".docx"))), "");
  EXPECT_EQ(S(velmar::f_vdi_stem(T("notes"))), "notes");
  // White space runs collapse and the ends are trimmed, but the no-break space is kept as content;
  // only the plain space after it goes.
  EXPECT_EQ(S(velmar::f_vdi_clean(T(" \ta \r\n b\xC2\xA0 "))), "a b\xC2\xA0");
  EXPECT_EQ(S(velmar::f_vdi_lower(T("AbÄ"))), "abÄ");
  // The control character and U+FFFF each turn into one space. The literal is split before "b"
  // because b is a hex digit and would otherwise be read as part of the escape.
  EXPECT_EQ(S(velmar::f_vx_clean(T("a\x01\xEF\xBF\xBF" "b"))), "a  b");
  EXPECT_TRUE(velmar::f_vx_starts(T("abc"), T("")));
  EXPECT_FALSE(velmar::f_vdi_ends(T("c"), T("abc")));
  EXPECT_EQ(test_support::failure([] { velmar::f_vx_join(L({T("a"), Value::native(1)})); }), "expected text");
}

// With identities, the old entry is put in front of "rows", so the test can tell a replacement in
// place from one appended at the end.
Value sheet(int64_t rows, bool with_identities) {
  rt::ValueList pairs{rt::node::pair(rt::node::text("rows"), rt::node::integer(rows))};
  if (with_identities)
    pairs.insert(pairs.begin(), rt::node::pair(rt::node::text("identities"), rt::node::seq({rt::node::text("old")})));
  return rt::node::map(std::move(pairs));
}

TEST(Package, RowIdentitiesAreDealtOutInDocumentOrder) {
  // Sheet "a" has three rows and an outdated identity list; sheet "b" has no rows and no such key.
  // Three identities are therefore the exact number needed, and "b" still ends up with an empty
  // list.
  Value document = rt::node::map({rt::node::pair(
      rt::node::text("book"),
      rt::node::map({rt::node::pair(rt::node::text("sheets"),
                                    rt::node::map({rt::node::pair(rt::node::text("a"), sheet(3, true)),
                                                   rt::node::pair(rt::node::text("b"), sheet(0, false))}))}))});
  auto ids = [](int n) {
    rt::ValueList out;
    for (int i = 0; i < n; ++i) out.push_back(T("row-" + std::to_string(i)));
    return Value::list(std::move(out));
  };
  Value done = velmar::f_vx_import_identities(L({document, ids(3)}));
  Value sheets = rt::node::map_get(rt::node::map_get(done, "book"), "sheets");
  Value a = rt::node::map_get(sheets, "a");
  // Replaced where it stood: "identities" stays the first key.
  EXPECT_EQ(S(rt::node::payload(rt::node::pair_key(rt::node::map_pairs(a).front()))), "identities");
  EXPECT_EQ(test_support::seq_copy(rt::node::map_get(a, "identities")).size(), 3u);
  EXPECT_TRUE(test_support::seq_copy(rt::node::map_get(rt::node::map_get(sheets, "b"), "identities")).empty());
  // The count has to match the rows exactly. Two identities run out inside sheet "a", and with
  // four one is left over; both are refused.
  EXPECT_EQ(test_support::failure([&] { velmar::f_vx_import_identities(L({document, ids(2)})); }),
            "Too few row identities");
  EXPECT_EQ(test_support::failure([&] { velmar::f_vx_import_identities(L({document, ids(4)})); }),
            "Too many row identities");
  // A document without a book needs no identities, so an empty list is accepted and the tree comes
  // back equal to what went in.
  Value plain = rt::node::map({rt::node::pair(rt::node::text("doc"), rt::node::map({}))});
  EXPECT_TRUE(rt::deep_equal(velmar::f_vx_import_identities(L({plain, L({})})), plain));
}

}  // namespace
