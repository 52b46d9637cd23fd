// The package layer over a docx that pandoc wrote from our own Markdown
// (tools/docx_fixtures/make.py): every part reads, the main part and the
// relationships of the body and of the notes resolve, the core properties
// come through, and the host's media row shape is what the parts hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "document/exchange/package/package.h"
#include "tests/document/exchange/package_rows.h"
#include "document/exchange/package/xml.h"
#include "document/records/xml.h"
#include "value/runtime.h"

namespace {

using rt::Value;
namespace fs = std::filesystem;
namespace rel = velmar::records::package_relationship;

Value T(std::string_view s) { return Value::text(s); }
std::string S(const Value& v) { return std::string(v.text_view()); }

using exchange_test::fixture;
using exchange_test::package_rows;

TEST(RealPackages, PandocDocxReadsThroughThePackageLayer) {
  Value parts = package_rows(fixture("pandoc"));
  ASSERT_GT(parts.items().size(), 10u);
  for (const Value& row : parts.items()) {
    if (S(velmar::records::package_part::text(row)).empty()) continue;
    EXPECT_NO_THROW(velmar::f_vxp_parse(velmar::records::package_part::text(row))) << S(velmar::records::package_part::name(row));
  }

  Value main = velmar::f_vdi_main_part(parts, "no relationships", "no main part");
  ASSERT_EQ(S(main), "word/document.xml");
  Value rels = velmar::f_vdi_relationships(parts, velmar::f_vdi_folder(main), main);
  Value styles = velmar::f_vdi_related_xml(parts, rels, T("styles"));
  EXPECT_EQ(S(velmar::records::xml_element::name_of(styles)), "w:styles");
  EXPECT_EQ(S(velmar::f_vdi_related(rels, T("footnotes"))), "word/footnotes.xml");

  std::string picture = S(velmar::f_vdi_related(rels, T("image")));
  EXPECT_TRUE(picture.starts_with("word/media/")) << picture;
  bool has_bytes = false;
  for (const Value& row : parts.items())
    if (S(velmar::records::package_part::name(row)) == picture)
      has_bytes = S(velmar::records::package_part::hex(row)).starts_with("89504e47");
  EXPECT_TRUE(has_bytes);

  bool external_link = false;
  for (const Value& r : rels.items())
    if (S(rel::type(r)) == "hyperlink" && rel::external(r).as_bool())
      external_link = S(rel::target(r)) == "https://example.test/?a=1&b=2";
  EXPECT_TRUE(external_link);

  // The notes part has relationships of its own: the note's link is there.
  Value note_rels = velmar::f_vdi_relationships(parts, T("word/"), T("word/footnotes.xml"));
  ASSERT_EQ(note_rels.items().size(), 1u);
  EXPECT_EQ(S(rel::target(note_rels.items().front())), "https://example.test/?a=1&b=2");

  Value body = velmar::f_vxp_child(velmar::f_vxp_parse(velmar::f_vdi_part(parts, main)), T("w:body"));
  EXPECT_EQ(S(velmar::records::xml_element::name_of(body)), "w:body");
  std::string text = S(velmar::f_vxp_text(body));
  for (const char* words : {"Findings", "Plain text with ", "continued paragraph", "Methods"})
    EXPECT_NE(text.find(words), std::string::npos) << words;

  namespace cp = velmar::records::core_properties;
  Value core = velmar::f_vdi_core_properties(parts);
  EXPECT_EQ(S(cp::title(core)), "Field report");
  EXPECT_EQ(S(cp::creator(core)), "Ann Example");
  Value keywords_list = cp::keywords(core);
  EXPECT_EQ(keywords_list.items().size(), 2u);
  EXPECT_EQ(S(cp::modified(core)).size(), 10u);
}

}  // namespace
