// The named slots of documents and layouts read what the parser writes, the
// readers that accept a null layout give the default parts, and records of
// the wrong shape fail as list operations do.
#include <gtest/gtest.h>

#include <functional>

#include "helpers.h"
#include "notation/text.h"
#include "value/node.h"
#include "value/runtime.h"

using testing_notation::failure;
using testing_notation::show;

namespace {

// Copies the items into a new list value, because show takes a value while the comment readers
// give a plain list.
rt::Value list_value(const rt::ValueList& items) { return rt::Value::list(rt::ValueList(items)); }

TEST(Layouts, ReadersFindWhatTheParserWrote) {
  // Four root entries, each placing comments differently: a has one after its value, b one above
  // it, one after an item and one before the bracket, c is a table, and d has one before its
  // closing brace.
  rt::Value doc = text::parse(
      "%tavrel 0 velmar/x/v0\n-- lead\n\na 1 -- after a\n-- before b\nb [1, 2 -- on two\n-- closing\n]\n"
      "c [\n| x y\n| 1 2\n| 3 4\n]\nd {e 1\n-- end of d\n}\n");
  EXPECT_EQ(show(text::document_version(doc)), "\"0\"");
  EXPECT_EQ(show(text::document_schema(doc)), "\"velmar/x/v0\"");
  ASSERT_EQ(text::document_leading(doc).size(), 1u);
  EXPECT_EQ(rt::node::map_pairs(text::document_root(doc)).size(), 4u);

  const rt::Value& root = text::document_root_layout(doc);
  EXPECT_TRUE(text::map_block(root));
  const rt::ValueList& entries = text::map_entry_layouts(root);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(show(text::entry_key(entries[0])), "\"a\"");
  // A comment on the entry's own line is kept apart from those above it, which entry_comments
  // reads.
  EXPECT_EQ(show(text::entry_trailing(entries[0])), "\"after a\"");
  EXPECT_EQ(show(list_value(text::entry_comments(entries[1]))), "[\"before b\"]");

  const rt::Value& b = text::entry_value_layout(entries[1]);
  EXPECT_EQ(text::seq_item_layouts(b).size(), 2u);
  // One list for each item, in item order: nothing was written at 1, so its list is empty, and 2
  // holds its own comment. The comment on the next line has no item after it and so belongs to the
  // closing ones.
  EXPECT_EQ(show(list_value(text::seq_item_comments(b))), "[[], [\"on two\"]]");
  EXPECT_EQ(show(list_value(text::seq_closing_comments(b))), "[\"closing\"]");
  // Null headers tell a plain sequence from a table such as c, whose first row supplies the column
  // names.
  EXPECT_TRUE(text::seq_headers(b).is_null());

  const rt::Value& c = text::entry_value_layout(entries[2]);
  EXPECT_EQ(show(text::seq_headers(c)), "[\"x\", \"y\"]");
  // A table row becomes a map layout too, but not a block one.
  EXPECT_FALSE(text::map_block(text::seq_item_layouts(c)[0]));

  const rt::Value& d = text::entry_value_layout(entries[3]);
  // Standing on a line of its own after the last entry, the comment closes the map instead of
  // trailing e.
  EXPECT_EQ(show(list_value(text::map_closing_comments(d))), "[\"end of d\"]");
}

TEST(Layouts, NullIsTheDefaultAndWrongShapesFail) {
  // A default value is null, which stands for having no layout.
  const rt::Value none;
  EXPECT_FALSE(text::map_block(none));
  EXPECT_TRUE(text::map_closing_comments(none).empty());
  EXPECT_TRUE(text::seq_closing_comments(none).empty());
  EXPECT_TRUE(text::seq_headers(none).is_null());
  EXPECT_TRUE(text::entry_value_layout(none).is_null());
  EXPECT_TRUE(text::tag_inner_layout(none).is_null());

  // Two slots only, so reading the block flag or the closing comments runs past the end instead of
  // giving the defaults that null gets.
  const rt::Value short_map = rt::Value::list({rt::Value::text("map"), rt::Value::list()});
  const rt::Value not_a_list = rt::Value::text("map");
  struct Case {
    const char* name;
    std::function<void()> read;
    const char* failure;
  };
  // The document's root slot is its third and holds the root followed by its layout. Two slots
  // therefore fail at the document itself, while an empty third one fails a level deeper, with the
  // same message.
  const Case cases[] = {
      {"block beyond a short record", [&] { text::map_block(short_map); }, "index out of bounds"},
      {"closing beyond a short record", [&] { text::map_closing_comments(short_map); }, "index out of bounds"},
      {"entries of a text", [&] { text::map_entry_layouts(not_a_list); }, "expected list"},
      {"block that is no boolean",
       [&] { text::map_block(rt::Value::list({rt::Value::text("map"), rt::Value::list(), rt::Value::list(), rt::Value()})); },
       "expected boolean"},
      {"root of a short document", [&] { text::document_root(rt::Value::list({rt::Value(), rt::Value()})); },
       "index out of bounds"},
      {"root layout of an empty root",
       [&] { text::document_root_layout(rt::Value::list({rt::Value(), rt::Value(), rt::Value::list()})); },
       "index out of bounds"},
  };
  // The reads are stored as functions so that each throws inside failure, where its message is
  // caught.
  for (const Case& k : cases) EXPECT_EQ(failure(k.read), k.failure) << k.name;
}

}  // namespace
