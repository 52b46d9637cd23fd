// The parser: documents with their layouts, every syntax failure at its
// offset, the depth limit (measured as the formatter measures it), and the
// typed-array literals.
#include <gtest/gtest.h>

#include <unordered_map>
#include <vector>

#include "helpers.h"
#include "notation/text.h"
#include "value/cbor.h"
#include "value/node.h"
#include "value/runtime.h"

using testing_notation::parse_failure;
using testing_notation::show;

namespace {

// A document prints as the header's version, the header's second word, the pair of root node and
// root layout, and the comments that lead the text.
std::string parsed(std::string_view source) { return show(text::parse(source)); }

// The root's first value node.
std::string first_value(std::string_view source) {
  // The text must hold at least one pair, since the first is taken without a check.
  rt::Value doc = text::parse(source);
  return show(rt::node::pair_value(rt::node::map_pairs(text::document_root(doc))[0]));
}

// A map layout holds its entries, its closing comments and a flag that is false for table rows. An
// entry holds the key, the layout of its value or null, the comments above it and its trailing
// comment or null. A sequence layout holds the item layouts, a comment list for each item, the
// closing comments and the table's columns or null.
TEST(Parser, Documents) {
  struct Case {
    const char* text;
    const char* document;
  };
  // Comments before the first entry belong to the document, whether they stand before or after the
  // header; later ones go to the entry below them. In the sequence row, c and d stay with items 1
  // and 2, and e, which has no item after it, becomes a closing comment. A comment between the
  // bracket and a table's header row is dropped. The version is normalized, so 007 reads as 7.
  const Case cases[] = {
      {"", "[null, null, [[\"map\", []], [\"map\", [], [], true]], []]"},
      {"\n,\r\n,", "[null, null, [[\"map\", []], [\"map\", [], [], true]], []]"},
      {"-- a\n--b", "[null, null, [[\"map\", []], [\"map\", [], [], true]], [\"a\", \"b\"]]"},
      {"%tavrel 0 velmar/workspace/v0\nitem {}",
       "[\"0\", \"velmar/workspace/v0\", [[\"map\", [[[\"text\", \"item\"], [\"map\", []]]]], [\"map\", [[\"item\", "
       "[\"map\", [], [], true], [], null]], [], true]], []]"},
      {"%tavrel 007", "[\"7\", null, [[\"map\", []], [\"map\", [], [], true]], []]"},
      {"-- a\n%tavrel 0\n-- b\n", "[\"0\", null, [[\"map\", []], [\"map\", [], [], true]], [\"a\", \"b\"]]"},
      {"k pt 12",
       "[null, null, [[\"map\", [[[\"text\", \"k\"], [\"tagged\", \"70101\", [\"seq\", [[\"seq\", [[\"tagged\", \"70100\", "
       "[\"text\", \"pt\"]]]], [\"int\", \"12\"]]]]]]], [\"map\", [[\"k\", [\"tag\", null], [], null]], [], true]], []]"},
      {"-- lead\nk 1 -- trail\n-- close",
       "[null, null, [[\"map\", [[[\"text\", \"k\"], [\"int\", \"1\"]]]], [\"map\", [[\"k\", null, [], \"trail\"]], "
       "[\"close\"], true]], [\"lead\"]]"},
      {"a 1\n-- lead\nb 2",
       "[null, null, [[\"map\", [[[\"text\", \"a\"], [\"int\", \"1\"]], [[\"text\", \"b\"], [\"int\", \"2\"]]]], [\"map\", "
       "[[\"a\", null, [], null], [\"b\", null, [\"lead\"], null]], [], true]], []]"},
      {"s [1 -- c\n, 2 -- d\n-- e\n]",
       "[null, null, [[\"map\", [[[\"text\", \"s\"], [\"seq\", [[\"int\", \"1\"], [\"int\", \"2\"]]]]]], [\"map\", [[\"s\", "
       "[\"seq\", [null, null], [[\"c\"], [\"d\"]], [\"e\"], null], [], null]], [], true]], []]"},
      {"t [\n-- dropped\n| x y\n| 1 2 -- r\n| 3 4\n]",
       "[null, null, [[\"map\", [[[\"text\", \"t\"], [\"seq\", [[\"map\", [[[\"text\", \"x\"], [\"int\", \"1\"]], [[\"text\", "
       "\"y\"], [\"int\", \"2\"]]]], [\"map\", [[[\"text\", \"x\"], [\"int\", \"3\"]], [[\"text\", \"y\"], [\"int\", "
       "\"4\"]]]]]]]]], [\"map\", [[\"t\", [\"seq\", [[\"map\", [[\"x\", null, [], null], [\"y\", null, [], null]], [], "
       "false], [\"map\", [[\"x\", null, [], null], [\"y\", null, [], null]], [], false]], [[\"r\"], []], [], [\"x\", "
       "\"y\"]], [], null]], [], true]], []]"},
      {"t [ | a b\n]",
       "[null, null, [[\"map\", [[[\"text\", \"t\"], [\"seq\", []]]]], [\"map\", [[\"t\", [\"seq\", [], [], [], [\"a\", "
       "\"b\"]], [], null]], [], true]], []]"},
      {"e !ext { a 1 }",
       "[null, null, [[\"map\", [[[\"text\", \"e\"], [\"tagged\", \"70105\", [\"seq\", [[\"text\", \"ext\"], [\"map\", "
       "[[[\"text\", \"a\"], [\"int\", \"1\"]]]]]]]]]], [\"map\", [[\"e\", [\"tag\", [\"map\", [[\"a\", null, [], null]], "
       "[], true]], [], null]], [], true]], []]"},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(c.text), c.document) << c.text;
}

TEST(Parser, ScalarValues) {
  struct Case {
    const char* text;
    const char* node;
  };
  // A word or @name followed by a value on the same line annotates it, so "k @x 5" wraps the 5.
  // With a line end or closing bracket next, @x is the value itself. Table cells do not take
  // @names as annotations: "| @x @y" is two cells. Quoting turns the reserved word true into a
  // legal key, and annotations nest to the right, as the row with pt, !e and @i shows.
  const Case cases[] = {
      {"k null", "[\"null\"]"},
      {"k false", "[\"bool\", false]"},
      {"k nan", "[\"float\", \"f16\", \"7e00\"]"},
      {"k -inf", "[\"float\", \"f16\", \"fc00\"]"},
      {"\"true\" 1", "[\"int\", \"1\"]"},
      {"k :\"null\"", "[\"tagged\", \"70100\", [\"text\", \"null\"]]"},
      {"k @x 5", "[\"tagged\", \"70101\", [\"seq\", [[\"seq\", [[\"tagged\", \"70102\", [\"text\", \"x\"]]]], [\"int\", "
                 "\"5\"]]]]"},
      {"k @x\n", "[\"tagged\", \"70102\", [\"text\", \"x\"]]"},
      {"k [@x]", "[\"seq\", [[\"tagged\", \"70102\", [\"text\", \"x\"]]]]"},
      {"k -> @x", "[\"tagged\", \"70103\", [\"text\", \"x\"]]"},
      {"k pt !e @i 5", "[\"tagged\", \"70101\", [\"seq\", [[\"seq\", [[\"tagged\", \"70100\", [\"text\", \"pt\"]]]], "
                       "[\"tagged\", \"70105\", [\"seq\", [[\"text\", \"e\"], [\"tagged\", \"70101\", [\"seq\", [[\"seq\", "
                       "[[\"tagged\", \"70102\", [\"text\", \"i\"]]]], [\"int\", \"5\"]]]]]]]]]]"},
      {"k [\n| a b\n| @x @y\n]", "[\"seq\", [[\"map\", [[[\"text\", \"a\"], [\"tagged\", \"70102\", [\"text\", \"x\"]]], "
                                 "[[\"text\", \"b\"], [\"tagged\", \"70102\", [\"text\", \"y\"]]]]]]]"},
  };
  for (const Case& c : cases) EXPECT_EQ(first_value(c.text), c.node) << c.text;
}

TEST(Parser, FailuresAtTheOffendingToken) {
  struct Case {
    const char* text;
    const char* failure;
  };
  // A row with too few cells fails where the missing cell should start, so "| 1\n" under two
  // columns fails at its line break. A row with too many is read to its end first: the third cell
  // is at 16, but the failure is at 17. When two keys are repeated, as in the b, a, b, a row, the
  // report names the a at 12 and not the repeated b at 8.
  const Case cases[] = {
      {"%tavrol 0", "invalid header at offset 0"},
      {"%tavrel x", "header needs version at offset 8"},
      {"%tavrel\n", "header needs version at offset 7"},
      {"%tavrel 0 -- c", "header needs separator at offset 10"},
      {"%tavrel 0 \"s\"", "header needs separator at offset 10"},
      {"%tavrel 0 s t", "header needs separator at offset 12"},
      {"k [", "expected value at offset 3"},
      {"[ 1", "expected text key at offset 0"},
      {"true 1", "reserved bare key at offset 0"},
      {"a 1 b 2", "map pairs need separator at offset 4"},
      {"k\n1", "expected value at offset 1"},
      {"k pt\n", "expected value at offset 4"},
      {"k -> x", "reference needs identifier at offset 5"},
      {"k }", "expected value at offset 2"},
      {"}", "unclosed or unmatched map at offset 0"},
      {"k { a 1", "unclosed or unmatched map at offset 7"},
      {"k { ]", "expected text key at offset 4"},
      {"b 1\na 1\nb 1\na 1", "duplicate map key at offset 12"},
      {"k { x 1, x 2 }", "duplicate map key at offset 9"},
      {"k [1 2]", "sequence items need separator at offset 5"},
      {"k [1 }", "sequence items need separator at offset 5"},
      {"k [1, }", "expected value at offset 6"},
      {"k !e\n", "expected value at offset 4"},
      {"k [\n| a a\n]", "duplicate table header at offset 8"},
      {"k [\n| a true\n]", "reserved bare key at offset 8"},
      {"k [\n| a\n| 1 | 2\n]", "table rows need separator at offset 12"},
      {"k [\n| a\nx\n]", "expected table row at offset 8"},
      {"k [\n| a\n| 1", "expected value at offset 11"},
      {"k [\n| a\n| 1\n", "expected table row at offset 12"},
      {"k [\n| a b\n| 1\n]", "wrong table cell count at offset 13"},
      {"k [\n| a b\n| 1 -- c\n]", "wrong table cell count at offset 14"},
      {"k [\n| a b\n| 1]", "wrong table cell count at offset 13"},
      {"k [\n| a b\n| 1 2 3\n]", "wrong table cell count at offset 17"},
      {"k %tavrel", "expected value at offset 2"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_failure(c.text), c.failure) << c.text;
}

std::string repeat(std::string_view chunk, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += chunk;
  return out;
}

// Every container counts a level, annotated values and table rows included,
// so that whatever parses can be formatted.
TEST(Parser, DepthLimitCountsEveryContainerLevel) {
  struct Case {
    std::string text;
    const char* failure;  // "" when the text parses
  };
  // The limit is 1024 levels and the root map is one of them, so 1023 brackets pass and the
  // 1024th, at 2 + 1023 = 1025, fails. An annotation is a level of its own, so "pt [" costs two
  // and the bracket of the 512th, at 2049, is one too deep. In the table row the 1022nd bracket is
  // level 1023, the row map is 1024, and the inner list at 1031 goes over.
  const Case cases[] = {
      {"k " + repeat("[", 1023) + repeat("]", 1023), ""},
      {"k " + repeat("[", 1024) + repeat("]", 1024), "text depth limit at offset 1025"},
      {"k " + repeat("!e ", 1023) + "1", ""},
      {"k " + repeat("!e ", 1024) + "1", "text depth limit at offset 3071"},
      {"k " + repeat("!e ", 511) + "{ a 1 }", ""},
      {"k " + repeat("pt [", 511) + "1" + repeat("]", 511), ""},
      {"k " + repeat("pt [", 512) + repeat("]", 512), "text depth limit at offset 2049"},
      {"k " + repeat("[", 1022) + "pt 1" + repeat("]", 1022), ""},
      {"k " + repeat("[", 1023) + "pt 1" + repeat("]", 1023), "text depth limit at offset 1025"},
      {"k " + repeat("[", 1021) + "[\n| a\n| [1]\n]" + repeat("]", 1021), "text depth limit at offset 1031"},
  };
  for (const Case& c : cases) {
    // The texts run to thousands of characters, so a failure message shows just the first 40.
    EXPECT_EQ(parse_failure(c.text), c.failure) << c.text.substr(0, 40);
    // Whatever parses must also format. If the formatter counted levels differently from the
    // parser, a text at the limit would be accepted here and then could not be written.
    if (*c.failure == '\0') {
      EXPECT_EQ(testing_notation::failure([&] { text::f_tx_format(text::parse(c.text)); }), "");
    }
  }
}

// Entries under one key, and lists without comments, may be made once and
// shared within a result: a comment placed on one of them must stay on its
// own entry, item or row, in this parse and in every later one. The written
// text of each parses to the same value and is written again unchanged.
TEST(Parser, CommentsStayOnTheirOwnEntryItemAndRow) {
  struct Case {
    const char* text;
    // The root's layout alone; the nodes are checked by the round trip further down.
    const char* layout;
  };
  // Each text repeats equal parts and puts a comment on one of them. In the table with columns m
  // and s, {a 1} stands in four rows and just the second has c inside it, so the other three must
  // keep null in its place. The 18-item list has its comment on item 17, which must not spill onto
  // its neighbours.
  const Case cases[] = {
      {"a 1 -- x\nb {a 1 -- y\n}\nc {a 1}\nd [{a 1}, {a 2 -- z\n}]",
       "[\"map\", [[\"a\", null, [], \"x\"], [\"b\", [\"map\", [[\"a\", null, [], \"y\"]], [], true], [], null], "
       "[\"c\", [\"map\", [[\"a\", null, [], null]], [], true], [], null], [\"d\", [\"seq\", [[\"map\", [[\"a\", "
       "null, [], null]], [], true], [\"map\", [[\"a\", null, [], \"z\"]], [], true]], [[], []], [], null], [], "
       "null]], [], true]"},
      {"s [1 -- c\n, 2\n]\nt [3, 4 -- d\n]\nu [[], {}]",
       "[\"map\", [[\"s\", [\"seq\", [null, null], [[\"c\"], []], [], null], [], null], [\"t\", [\"seq\", [null, "
       "null], [[], [\"d\"]], [], null], [], null], [\"u\", [\"seq\", [[\"seq\", [], [], [], null], [\"map\", [], "
       "[], true]], [[], []], [], null], [], null]], [], true]"},
      {"t [\n| x y\n| 1 2 -- r\n| 3 4\n]\nu [\n| x y\n| 5 6 -- q\n| 7 8\n]",
       "[\"map\", [[\"t\", [\"seq\", [[\"map\", [[\"x\", null, [], null], [\"y\", null, [], null]], [], false], "
       "[\"map\", [[\"x\", null, [], null], [\"y\", null, [], null]], [], false]], [[\"r\"], []], [], [\"x\", "
       "\"y\"]], [], null], [\"u\", [\"seq\", [[\"map\", [[\"x\", null, [], null], [\"y\", null, [], null]], [], "
       "false], [\"map\", [[\"x\", null, [], null], [\"y\", null, [], null]], [], false]], [[\"q\"], []], [], "
       "[\"x\", \"y\"]], [], null]], [], true]"},
      {"t [\n| m s\n| {a 1} [1]\n| {a 1 -- c\n} [1]\n| {a 1} [1]\n| {a 1} [1 -- d\n]\n]",
       "[\"map\", [[\"t\", [\"seq\", [[\"map\", [[\"m\", [\"map\", [[\"a\", null, [], null]], [], true], [], "
       "null], [\"s\", [\"seq\", [null], [[]], [], null], [], null]], [], false], [\"map\", [[\"m\", [\"map\", "
       "[[\"a\", null, [], \"c\"]], [], true], [], null], [\"s\", [\"seq\", [null], [[]], [], null], [], null]], "
       "[], false], [\"map\", [[\"m\", [\"map\", [[\"a\", null, [], null]], [], true], [], null], [\"s\", "
       "[\"seq\", [null], [[]], [], null], [], null]], [], false], [\"map\", [[\"m\", [\"map\", [[\"a\", null, "
       "[], null]], [], true], [], null], [\"s\", [\"seq\", [null], [[\"d\"]], [], null], [], null]], [], "
       "false]], [[], [], [], []], [], [\"m\", \"s\"]], [], null]], [], true]"},
      {"x {a 1}\ny {-- c\na 1}\nz {a 1, b [2]}\nw {a 1, b [2]}\nv {a 1, b [2 -- e\n]}",
       "[\"map\", [[\"x\", [\"map\", [[\"a\", null, [], null]], [], true], [], null], [\"y\", [\"map\", [[\"a\", "
       "null, [\"c\"], null]], [], true], [], null], [\"z\", [\"map\", [[\"a\", null, [], null], [\"b\", "
       "[\"seq\", [null], [[]], [], null], [], null]], [], true], [], null], [\"w\", [\"map\", [[\"a\", null, [], "
       "null], [\"b\", [\"seq\", [null], [[]], [], null], [], null]], [], true], [], null], [\"v\", [\"map\", "
       "[[\"a\", null, [], null], [\"b\", [\"seq\", [null], [[\"e\"]], [], null], [], null]], [], true], [], "
       "null]], [], true]"},
      {"s [1, 2, {a 1 -- e\n}]\nl [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17 -- f\n, 18]",
       "[\"map\", [[\"s\", [\"seq\", [null, null, [\"map\", [[\"a\", null, [], \"e\"]], [], true]], [[], [],"
       " []], [], null], [], null], [\"l\", [\"seq\", [null, null, null, null, null, null, null, null, null,"
       " null, null, null, null, null, null, null, null, null], [[], [], [], [], [], [], [], [], [], [], [],"
       " [], [], [], [], [], [\"f\"], []], [], null], [], null]], [], true]"},
      {"a 1\nb {a 1}\nt [\n| x y\n| 1 2\n]\ns [1, 2]",
       "[\"map\", [[\"a\", null, [], null], [\"b\", [\"map\", [[\"a\", null, [], null]], [], true], [], null], "
       "[\"t\", [\"seq\", [[\"map\", [[\"x\", null, [], null], [\"y\", null, [], null]], [], false]], [[]], [], "
       "[\"x\", \"y\"]], [], null], [\"s\", [\"seq\", [null, null], [[], []], [], null], [], null]], [], true]"},
  };
  // The second round parses the same texts again, so a comment left behind in anything kept
  // between parses would show up as a changed layout.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      rt::Value doc = text::parse(c.text);
      EXPECT_EQ(show(text::document_root_layout(doc)), c.layout) << c.text;
      rt::Value written = text::f_tx_format(doc);
      rt::Value again = text::f_tx_parse(written);
      // Comparing text, not layouts, checks that writing is stable: what the formatter wrote,
      // parsed and formatted again, comes out the same.
      EXPECT_EQ(text::f_tx_format(again).text_view(), written.text_view()) << c.text;
      // The encoded roots hold the nodes without the layouts, so this checks that the values
      // survive the round trip, whatever happened to comments or spacing.
      EXPECT_EQ(rt::encode(text::document_root(again)), rt::encode(text::document_root(doc))) << c.text;
    }
  }
}

// Strings, temporals and small integers repeated within one parse may share
// their nodes, and so may pairs, maps, sequences and table rows made of
// shared nodes: each still reads as the node made afresh, at the edges of
// the shared integer range, for the same bytes as a string and as a
// temporal, for the same pairs in another order, and past the number of
// texts one parse keeps.
TEST(Parser, SharedNodesReadAsFreshOnes) {
  // a and b hold equal maps and may share one node, but c has the same pairs in the other order
  // and must keep that order. e nests a copy of d's items, and g equals the table's last row. The
  // empty map and the empty sequence in h must not be confused either.
  const std::string root = show(text::document_root(text::parse(
      "a {x 1, y \"s\"}\nb {x 1, y \"s\"}\nc {y \"s\", x 1}\nd [1, \"s\", true]\ne [1, \"s\", [1, \"s\", true]]\n"
      "f [\n| x y\n| 1 \"s\"\n| 1 \"s\"\n| 2 \"s\"\n]\ng {x 2, y \"s\"}\nh {x {}, y []}")));
  EXPECT_EQ(root,
            "[\"map\", [[[\"text\", \"a\"], [\"map\", [[[\"text\", \"x\"], [\"int\", \"1\"]], [[\"text\", \"y\"], [\"text\", "
            "\"s\"]]]]], [[\"text\", \"b\"], [\"map\", [[[\"text\", \"x\"], [\"int\", \"1\"]], [[\"text\", \"y\"], [\"text\", "
            "\"s\"]]]]], [[\"text\", \"c\"], [\"map\", [[[\"text\", \"y\"], [\"text\", \"s\"]], [[\"text\", \"x\"], [\"int\", "
            "\"1\"]]]]], [[\"text\", \"d\"], [\"seq\", [[\"int\", \"1\"], [\"text\", \"s\"], [\"bool\", true]]]], [[\"text\", "
            "\"e\"], [\"seq\", [[\"int\", \"1\"], [\"text\", \"s\"], [\"seq\", [[\"int\", \"1\"], [\"text\", \"s\"], [\"bool\", "
            "true]]]]]], [[\"text\", \"f\"], [\"seq\", [[\"map\", [[[\"text\", \"x\"], [\"int\", \"1\"]], [[\"text\", \"y\"], "
            "[\"text\", \"s\"]]]], [\"map\", [[[\"text\", \"x\"], [\"int\", \"1\"]], [[\"text\", \"y\"], [\"text\", \"s\"]]]], "
            "[\"map\", [[[\"text\", \"x\"], [\"int\", \"2\"]], [[\"text\", \"y\"], [\"text\", \"s\"]]]]]]], [[\"text\", \"g\"], "
            "[\"map\", [[[\"text\", \"x\"], [\"int\", \"2\"]], [[\"text\", \"y\"], [\"text\", \"s\"]]]]], [[\"text\", \"h\"], "
            "[\"map\", [[[\"text\", \"x\"], [\"map\", []]], [[\"text\", \"y\"], [\"seq\", []]]]]]]]");

  // The same ten characters appear unquoted and quoted. A lookup by the bytes alone would give the
  // string the temporal's tag, or the date none.
  EXPECT_EQ(first_value("k [\"a\", \"a\", 2024-01-01, \"2024-01-01\", 2024-01-01, \"a\\n\"]"),
            "[\"seq\", [[\"text\", \"a\"], [\"text\", \"a\"], [\"tagged\", \"70106\", [\"text\", \"2024-01-01\"]], "
            "[\"text\", \"2024-01-01\"], [\"tagged\", \"70106\", [\"text\", \"2024-01-01\"]], [\"text\", \"a\\n\"]]]");
  // -64 and 255 are checked beside the neighbours -65 and 256, just past the shared range.
  // Different spellings meet in one node: -0 and 0 both give 0, and 007 gives 7. The decimals 1.5
  // and -1.5 share an exponent and must still keep their signs.
  EXPECT_EQ(first_value("k [255, 256, -64, -65, -0, 0, 007, -1.5, 1.5, 0.25, 2.5e-3, 1e2]"),
            "[\"seq\", [[\"int\", \"255\"], [\"int\", \"256\"], [\"int\", \"-64\"], [\"int\", \"-65\"], "
            "[\"int\", \"0\"], [\"int\", \"0\"], [\"int\", \"7\"], "
            "[\"tagged\", \"4\", [\"seq\", [[\"int\", \"-1\"], [\"int\", \"-15\"]]]], "
            "[\"tagged\", \"4\", [\"seq\", [[\"int\", \"-1\"], [\"int\", \"15\"]]]], "
            "[\"tagged\", \"4\", [\"seq\", [[\"int\", \"-2\"], [\"int\", \"25\"]]]], "
            "[\"tagged\", \"4\", [\"seq\", [[\"int\", \"-4\"], [\"int\", \"25\"]]]], "
            "[\"tagged\", \"4\", [\"seq\", [[\"int\", \"2\"], [\"int\", \"1\"]]]]]]");

  // More distinct short texts than one parse keeps, then each one again.
  std::string source = "k [";
  for (int round = 0; round < 2; ++round) {
    // Each step adds two items, a string and a date, so two rounds of 6000 make 24000. There are
    // 6000 different strings but 20 dates, from 2024-01-10 to 2024-01-29. The separator left
    // before the closing bracket is accepted.
    for (int i = 0; i < 6000; ++i) source += "\"s" + std::to_string(i) + "\", 2024-01-" + std::to_string(10 + i % 20) + ", ";
  }
  source += "]";
  rt::Value doc = text::parse(source);
  const rt::ValueList& items = rt::node::seq_items(rt::node::pair_value(rt::node::map_pairs(text::document_root(doc))[0]));
  // Stops the test on a wrong count, since the loop reads items in pairs and would run past the
  // end of an odd list.
  ASSERT_EQ(items.size(), 24000u);
  for (size_t k = 0; k < items.size(); k += 2) {
    // Undoes the order in which the text was built: k = 12000 gives 6000 % 6000 = 0, so the second
    // round begins again at s0.
    int i = static_cast<int>(k / 2 % 6000);
    // Compares with a node built here and not by the parser, so both the kept texts and those past
    // the limit have to read the same.
    ASSERT_TRUE(rt::deep_equal(items[k], rt::node::text("s" + std::to_string(i)))) << k;
    rt::Value date = rt::node::tagged(rt::node::kTagTemporal, rt::node::text("2024-01-" + std::to_string(10 + i % 20)));
    ASSERT_TRUE(rt::deep_equal(items[k + 1], date)) << k;
  }
}

// The lists that a result reaches by more than one path: each of them must
// be frozen, or an in-place change through one path would show through the
// other.
std::vector<rt::Value> lists_reached_twice(const rt::Value& root) {
  // Keyed by the object's address, so two equal lists count as different unless they are really
  // the same object. The addresses stay valid because root holds the lists during the walk.
  std::unordered_map<const rt::Object*, int> seen;
  std::vector<rt::Value> twice, stack{root};
  while (!stack.empty()) {
    // An explicit stack takes the place of recursion, so deep nesting does not use up the call
    // stack. The value is moved out before its slot is popped.
    rt::Value v = std::move(stack.back());
    stack.pop_back();
    if (!v.is_list()) continue;
    int& count = seen[v.object()];
    // Added on exactly the second visit, so a list reached five times is still returned once.
    if (++count == 2) twice.push_back(v);
    // A list reached again is not walked again. Its children therefore count as reached once
    // through it and are reported only if another path also leads to them.
    if (count > 1) continue;
    for (const rt::Value& item : v.items()) stack.push_back(item);
  }
  return twice;
}

TEST(Parser, ListsSharedInAResultAreFrozen) {
  rt::Value doc = text::parse("a [1, 2]\nb [1, 2]");
  const rt::ValueList& pairs = rt::node::map_pairs(text::document_root(doc));
  const rt::Value& a = rt::node::pair_value(pairs[0]);
  const rt::Value& b = rt::node::pair_value(pairs[1]);
  // Checks identity, not equality: both keys must lead to the same object. The refusals below mean
  // nothing if they do not, so the test stops here in that case.
  ASSERT_TRUE(a.same(b));
  const rt::Value& a_items = rt::node::payload(a);
  // The change is tried on the inner item list, not on the node around it, because freezing the
  // node alone would leave its items open. Appending and replacing are refused alike.
  EXPECT_EQ(testing_notation::failure([&] { rt::r_append(a_items, rt::node::integer(3)); }),
            "shared list cannot change");
  EXPECT_EQ(testing_notation::failure([&] { rt::r_put(a_items, rt::Value::native(0), rt::node::integer(9)); }),
            "shared list cannot change");
  // Read through the other key, to show that the refused changes left nothing behind.
  EXPECT_EQ(show(b), "[\"seq\", [[\"int\", \"1\"], [\"int\", \"2\"]]]");
  // A list used once stays open to change.
  rt::Value single = text::parse("a [1, 2]\nb [3]");
  // [3] appears once in this text, so freezing everything would fail here.
  const rt::Value& c = rt::node::pair_value(rt::node::map_pairs(text::document_root(single))[1]);
  EXPECT_FALSE(rt::is_frozen(c));

  // These cover sharing among maps, dates, table rows in two tables, nested sequences and scalars.
  // The comment in the last one means that the entries of a and b have different layouts while
  // their values are equal.
  const char* sources[] = {
      "a {x 1, y \"s\"}\nb {x 1, y \"s\"}\nc [{x 1, y \"s\"}, {x 1, y \"s\"}]\nd [2024-01-01, 2024-01-01]",
      "f [\n| x y\n| 1 \"s\"\n| 1 \"s\"\n| 2 \"s\"\n]\ng [\n| x y\n| 1 \"s\"\n]",
      "a {k [1, [2, \"t\"]]} -- note\nb {k [1, [2, \"t\"]]}\nc [\"t\", \"t\", -3, -3, 1.5, 1.5]",
  };
  for (const char* source : sources) {
    rt::Value parsed = text::parse(source);
    std::vector<rt::Value> shared = lists_reached_twice(parsed);
    // Without this the loop below could pass over an empty list and prove nothing.
    EXPECT_FALSE(shared.empty()) << source;
    for (const rt::Value& list : shared) EXPECT_TRUE(rt::is_frozen(list)) << source << ": " << show(list);
  }
}

// Elements are packed big-endian into one byte string under the tag for their type. A shape wraps
// that in a node with the two extents, and a mask wraps the result once more, so the mask is
// outermost.
TEST(TypedArrays, ReadElementsShapesAndMasks) {
  struct Case {
    const char* literal;
    const char* node;  // or the failure
  };
  // With null elements, the mask has bit i set when element i is present, lowest bit first: [1,
  // null, 3, 4] gives 1 + 4 + 8 = 0d. The data keeps a zero in the place of a null, and nine
  // elements need two mask bytes. Bad elements are reported at their own offset, while a bad type
  // or shape is reported at the literal's start. Extra separators are ignored, and type names are
  // case-sensitive.
  const Case cases[] = {
      {"^u8[1, 2, 255]", "[\"tagged\", \"64\", [\"bytes\", \"0102ff\"]]"},
      {"^i8[-128, 127, -1]", "[\"tagged\", \"72\", [\"bytes\", \"807fff\"]]"},
      {"^u16[65535, 0]", "[\"tagged\", \"65\", [\"bytes\", \"ffff0000\"]]"},
      {"^i64[-9223372036854775808, 9223372036854775807]",
       "[\"tagged\", \"75\", [\"bytes\", \"80000000000000007fffffffffffffff\"]]"},
      {"^u64[18446744073709551615]", "[\"tagged\", \"67\", [\"bytes\", \"ffffffffffffffff\"]]"},
      {"^f32[1.5, -0, 0, -0.0, nan, inf, -inf, 1e3]",
       "[\"tagged\", \"81\", [\"bytes\", \"3fc00000800000000000000000000000" "7fc000007f800000ff800000447a0000\"]]"},
      {"^f16[65519, 65520, 0.1]", "[\"tagged\", \"80\", [\"bytes\", \"7bff7c002e66\"]]"},
      {"^u8:2x3[1, 2, 3, 4, 5, 6]",
       "[\"tagged\", \"40\", [\"seq\", [[\"seq\", [[\"int\", \"2\"], [\"int\", \"3\"]]], [\"tagged\", \"64\", [\"bytes\", "
       "\"010203040506\"]]]]]"},
      {"^u8:0x5[]", "[\"tagged\", \"40\", [\"seq\", [[\"seq\", [[\"int\", \"0\"], [\"int\", \"5\"]]], [\"tagged\", \"64\", "
                    "[\"bytes\", \"\"]]]]]"},
      {"^u8:\xD9\xA2x\xD9\xA0\xD9\xA1[1, 2]",
       "[\"tagged\", \"40\", [\"seq\", [[\"seq\", [[\"int\", \"2\"], [\"int\", \"1\"]]], [\"tagged\", \"64\", [\"bytes\", "
       "\"0102\"]]]]]"},
      {"^u8[null, 1, null]",
       "[\"tagged\", \"70107\", [\"seq\", [[\"bytes\", \"02\"], [\"tagged\", \"64\", [\"bytes\", \"000100\"]]]]]"},
      {"^u8:2x2[1, null, 3, 4]",
       "[\"tagged\", \"70107\", [\"seq\", [[\"bytes\", \"0d\"], [\"tagged\", \"40\", [\"seq\", [[\"seq\", [[\"int\", \"2\"], "
       "[\"int\", \"2\"]]], [\"tagged\", \"64\", [\"bytes\", \"01000304\"]]]]]]]]"},
      {"^u8[null,null,null,null,null,null,null,null,null]",
       "[\"tagged\", \"70107\", [\"seq\", [[\"bytes\", \"0000\"], [\"tagged\", \"64\", [\"bytes\", \"000000000000000000\"]]]]]"},
      {"^u8[,1,,2,]", "[\"tagged\", \"64\", [\"bytes\", \"0102\"]]"},
      {"^u8 [ 1 -- c\n ]", "[\"tagged\", \"64\", [\"bytes\", \"01\"]]"},
      {"^u8[256]", "unsigned array element out of range at offset 6"},
      {"^u8[-1]", "unsigned array element out of range at offset 6"},
      {"^i8[128]", "signed array element out of range at offset 6"},
      {"^i8[-129]", "signed array element out of range at offset 6"},
      {"^u64[99999999999999999999999]", "unsigned array element out of range at offset 7"},
      {"^u8[1.5]", "integer array needs integers at offset 6"},
      {"^f32[1.5f]", "array type supplies float marker at offset 7"},
      {"^f32[true]", "expected float array element at offset 7"},
      {"^u8:2x2[1, 2, 3]", "shape count mismatch at offset 2"},
      {"^u8:2[1, 2]", "shape needs two extents at offset 2"},
      {"^u8:02x1[1, 2]", "leading zero extent at offset 2"},
      {"^u8:2y3[]", "invalid shape separator at offset 2"},
      {"^u8:[]", "empty extent at offset 2"},
      {"^u8:2x[]", "empty extent at offset 2"},
      {"^u9[]", "unknown typed array at offset 2"},
      {"^U8[]", "unknown typed array at offset 2"},
      {"^[]", "unknown typed array at offset 2"},
      {"^u8\n[1]", "typed array needs brackets at offset 5"},
      {"^u8[1 2]", "array elements need separators at offset 8"},
      {"^u8[1", "array elements need separators at offset 7"},
      {"^u8[1,", "integer array needs integers at offset 8"},
      {"^f32[1,", "array type supplies float marker at offset 9"},
  };
  for (const Case& c : cases) {
    std::string source = std::string("k ") + c.literal;
    // The failure is tried first; an empty result means that the text parsed, and it is then
    // parsed again for its node. One column of the table can thus hold either a node or a message.
    std::string got = parse_failure(source);
    if (got.empty()) got = first_value(source);
    EXPECT_EQ(got, c.node) << c.literal;
  }
}

}  // namespace
