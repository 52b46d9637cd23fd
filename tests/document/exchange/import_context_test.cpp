// The import context's notices, block identifiers, block builders, on/off
// properties and the report of formatting a rich document cannot hold.
#include <gtest/gtest.h>

#include <string>

#include "document/exchange/package/xml.h"
#include "document/exchange/word/context.h"
#include "document/records/word_import.h"
#include "value/node.h"
#include "value/runtime.h"
#include "tests/support/values.h"

namespace {

using rt::Value;

// Exercises the import context through its public functions, comparing results as plain strings
// and counts. State such as notices and assigned identifiers builds up inside a context value that
// successive calls share, so the order of calls decides the results. Tests therefore start from a
// new context where earlier entries would disturb the counts.
Value T(std::string_view s) { return Value::text(s); }

// Ends every text with a bar, so one string comparison checks wording, order and number of notices
// together.
std::string joined(const Value& texts) {
  std::string out;
  for (const Value& t : texts.items()) out += std::string(t.text_view()) + "|";
  return out;
}

TEST(ImportContext, NoticesCountEachSentenceOnceInFirstOrder) {
  Value context = velmar::f_vdi_context(Value::list());
  for (const char* s : {"b", "a", "b", "b"}) velmar::f_vdi_notice(context, T(s));
  // Order follows first appearance, not count or alphabet: b arrives first and totals 3, a follows
  // with 1.
  EXPECT_EQ(joined(velmar::f_vdi_notice_texts(context)), "b (3)|a (1)|");

  Value run = velmar::f_vxp_parse(T("<w:rPr xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                                    "<w:vertAlign w:val=\"superscript\"/><w:highlight w:val=\"yellow\"/><w:shd/></w:rPr>"));
  Value fresh = velmar::f_vdi_context(Value::list());
  // Highlight and shading share one sentence, and a run holding both still counts it once.
  velmar::f_vdi_lost_formatting(fresh, run);
  // A run without properties must add nothing, so the counts below stay at 1.
  velmar::f_vdi_lost_formatting(fresh, rt::node::absent());
  EXPECT_EQ(joined(velmar::f_vdi_notice_texts(fresh)),
            "Superscript and subscript are imported as plain text (1)|Highlighting and text shading are not kept (1)|");
}

TEST(ImportContext, BookmarksGetStableDistinctIdentifiers) {
  Value context = velmar::f_vdi_context(Value::list());
  struct Case {
    const char* bookmark;
    const char* identifier;
  } cases[] = {
      {"Heading 1", "heading-1"}, {"heading_1", "heading-1-2"}, {"Heading 1", "heading-1"},
      {"3rd Quarter", "b-3rd-quarter"}, {"__!!__", "bookmark"},   {"ÄÖ", "bookmark-2"},
      {"  Mixed--Case  ", "mixed-case"},
  };
  // The cases depend on their order, since one context remembers every name. heading_1 reduces to
  // the taken heading-1 and gains -2, while repeating Heading 1 returns its first identifier.
  // Names with nothing usable fall back to bookmark, numbered the same way.
  for (const Case& c : cases)
    EXPECT_EQ(velmar::f_vdi_identifier(context, T(c.bookmark)).text_view(), c.identifier) << c.bookmark;
}

TEST(ImportContext, BlocksAndFlags) {
  Value bare = velmar::f_vdi_block_node(T("para"), Value::list(), Value::list());
  // Empty formatting adds no format entry, leaving two pairs.
  EXPECT_EQ(rt::node::map_pairs(bare).size(), 2u);
  // Empty content is replaced by a single empty text node.
  EXPECT_TRUE(rt::deep_equal(test_support::seq_copy(rt::node::map_get(bare, "content")).front(), rt::node::text("")));
  Value formatted = velmar::f_vdi_block_node(
      T("heading"), Value::list({rt::node::text("x")}),
      Value::list({Value::list({T("align"), rt::node::symbol("centre")})}));
  EXPECT_TRUE(rt::node::tag_is(rt::node::map_get(formatted, "block"), rt::node::kTagSymbol));
  EXPECT_FALSE(rt::node::is(rt::node::map_get(formatted, "format"), rt::node::NodeKind::Absent));

  Value context = velmar::f_vdi_context(Value::list());
  Value placed = velmar::f_vdi_place(context, bare, T("intro"));
  EXPECT_TRUE(rt::node::tag_is(placed, rt::node::kTagAnnotated));
  Value placed_ids = velmar::records::import_context::get(context, velmar::records::import_context::kPlacedIdentifiers);
  EXPECT_EQ(placed_ids.items().size(), 1u);

  Value root = velmar::f_vxp_parse(T("<r xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                                     "<w:b/><w:i w:val=\"0\"/><w:u w:val=\"off\"/><w:strike w:val=\"true\"/></r>"));
  struct Flag {
    const char* name;
    int value;
  } flags[] = {{"w:b", 1}, {"w:i", 0}, {"w:u", 0}, {"w:strike", 1}, {"w:caps", -1}};
  // Three outcomes: a bare element or true gives 1, 0 or off gives 0, and a missing element gives
  // -1, keeping unset distinct from switched off.
  for (const Flag& f : flags) EXPECT_EQ(velmar::f_vdi_flag(velmar::f_vxp_child(root, T(f.name))), f.value) << f.name;
}

}  // namespace
