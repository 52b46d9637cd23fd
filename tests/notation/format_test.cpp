// The formatter: the canonical layout of documents (header, comments, key
// alignment, the one-line limit, block forms, tables, arrays), the scalar
// spellings, and its failures.
#include <gtest/gtest.h>

#include <vector>

#include "helpers.h"
#include "notation/text.h"
#include "value/node.h"
#include "value/runtime.h"

using testing_notation::failure;
using testing_notation::format_root;
using testing_notation::reformat;

namespace {

namespace node = rt::node;

std::string formatted(const rt::Value& document) { return std::string(text::f_tx_format(document).text_view()); }

rt::Value document(rt::Value version, rt::Value schema, rt::Value root, rt::Value comments = rt::Value::list()) {
  return rt::Value::list({std::move(version), std::move(schema), rt::Value::list({std::move(root), rt::Value()}),
                          std::move(comments)});
}

std::string text_of_length(size_t n) { return std::string(n, 'x'); }

// Each case: a source, its formatted text (read back and formatted again it
// must not change).
TEST(Formatter, LayoutOfParsedDocuments) {
  struct Case {
    std::string source;
    std::string text;
  };
  const Case cases[] = {
      {"", ""},
      {"%tavrel 0 velmar/workspace/v0\nk 1", "%tavrel 0 velmar/workspace/v0\n\nk 1\n"},
      {"%tavrel 0", "%tavrel 0\n"},
      {"-- a\n%tavrel 0\n-- \t \nk 1", "%tavrel 0\n\n-- a\n--\nk 1\n"},
      {"a 1\nbb 2\nccc 3", "a   1\nbb  2\nccc 3\n"},
      {"a 1\nkkkkkkkkkkkkkkkkk 2", "a 1\nkkkkkkkkkkkkkkkkk 2\n"},
      {"kkkkkkkkkkkkkkkk 1\na 2", "kkkkkkkkkkkkkkkk 1\na                2\n"},
      {"r { z 1, b 2 }", "r { z 1, b 2 }\n"},
      {"z 1\nb 2", "z 1\nb 2\n"},
      {"k [1,,2,]", "k [ 1, 2 ]\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reformat(c.source), c.text) << c.source;
    EXPECT_EQ(reformat(c.text), c.text) << c.source;
  }
}

TEST(Formatter, BlockFormsAndComments) {
  struct Case {
    std::string source;
    std::string text;
  };
  const Case cases[] = {
      // A trailing comment is written on its own line above its entry.
      {"-- one\nk 1 -- two\n-- end", "-- one\n-- two\nk 1\n-- end\n"},
      {"m { a 1 -- c\n}", "m {\n  -- c\n  a 1\n}\n"},
      {"s [1 -- c\n, 2\n-- close\n]", "s [\n  -- c\n  1\n  2\n  -- close\n]\n"},
      {"e { -- inside\n}", "e {\n  -- inside\n}\n"},
      {"e [ -- inside\n]", "e []\n"},
      {"t [ | a b\n-- c\n]", "t [\n  | a b\n]\n"},
      {"t [ |\n-- c\n]", "t []\n"},
      {"k \"a\nb\"", "k \"a\nb\"\n"},
      {"s [\"a\nb\", 1]", "s [\n  \"a\nb\"\n  1\n]\n"},
      {"\"a\nb\" 1", "\"a\nb\" 1\n"},
      {"k pt { a \"x\ny\" }", "k pt {\n  a \"x\ny\"\n}\n"},
      {"k !e [\"x\ny\"]", "k !e [\n  \"x\ny\"\n]\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reformat(c.source), c.text) << c.source;
    EXPECT_EQ(reformat(c.text), c.text) << c.source;
  }
}

TEST(Formatter, OneLineLimitIsFiftySixCodePoints) {
  // "{ a " + text + " }" is 6 code points plus the quoted text.
  std::string at_limit = "m { a \"" + text_of_length(48) + "\" }";
  std::string over = "m { a \"" + text_of_length(49) + "\" }";
  EXPECT_EQ(reformat(at_limit), at_limit + "\n");
  EXPECT_EQ(reformat(over), "m {\n  a \"" + text_of_length(49) + "\"\n}\n");
  std::string seq_at = "s [ \"" + text_of_length(50) + "\" ]";
  EXPECT_EQ(reformat(seq_at), seq_at + "\n");
  EXPECT_EQ(reformat("s [ \"" + text_of_length(51) + "\" ]"), "s [\n  \"" + text_of_length(51) + "\"\n]\n");
  std::string prefix_at = "p pt \"" + text_of_length(51) + "\"";
  EXPECT_EQ(reformat("p { q " + prefix_at.substr(2) + " }"), "p {\n  q pt \"" + text_of_length(51) + "\"\n}\n");
  // Code points, not bytes: 48 two-byte letters still fit.
  std::string wide;
  for (int i = 0; i < 48; ++i) wide += "\xC3\xA9";
  EXPECT_EQ(reformat("m { a \"" + wide + "\" }"), "m { a \"" + wide + "\" }\n");
  // A long text alone has no limit.
  EXPECT_EQ(reformat("k \"" + text_of_length(300) + "\""), "k \"" + text_of_length(300) + "\"\n");
}

TEST(Formatter, DefaultLayoutSortsOneLineValuesFirst) {
  std::string long_map = "{ k1 \"" + text_of_length(30) + "\", k2 \"" + text_of_length(30) + "\" }";
  std::string source = "z 1\nb 2\na " + long_map;
  std::string block_a = "a {\n  k1 \"" + text_of_length(30) + "\"\n  k2 \"" + text_of_length(30) + "\"\n}\n";
  EXPECT_EQ(reformat(source), "z 1\nb 2\n" + block_a);  // written order is kept
  EXPECT_EQ(format_root(source), "b 2\nz 1\n" + block_a);  // no layout: sorted
}

// Without a layout the entries of a one-line map are ordered by key bytes,
// equal keys keeping their order in the map.
TEST(Formatter, OneLineMapsOrderEntriesByKeyBytes) {
  struct Case {
    std::vector<std::pair<std::string, int64_t>> pairs;
    std::string text;
  };
  const Case cases[] = {
      {{{"b", 1}, {"a", 2}}, "m { a 2, b 1 }\n"},
      {{{"d", 1}, {"c", 2}, {"b", 3}, {"a", 4}}, "m { a 4, b 3, c 2, d 1 }\n"},
      {{{"ab", 1}, {"a", 2}, {"B", 3}, {"\xC3\xA9", 4}, {"z", 5}}, "m { B 3, a 2, ab 1, z 5, \xC3\xA9 4 }\n"},
      {{{"k", 1}, {"a", 2}, {"k", 3}, {"a", 4}, {"k", 5}}, "m { a 2, a 4, k 1, k 3, k 5 }\n"},
      {{{"a", 1}, {"b", 2}, {"c", 3}}, "m { a 1, b 2, c 3 }\n"},
  };
  for (const Case& c : cases) {
    rt::ValueList pairs;
    for (const auto& [key, value] : c.pairs) pairs.push_back(node::pair(node::text(key), node::integer(value)));
    rt::Value root = node::map({node::pair(node::text("m"), node::map(std::move(pairs)))});
    EXPECT_EQ(formatted(document(rt::Value(), rt::Value(), root)), c.text) << c.text;
  }
}

TEST(Formatter, Tables) {
  struct Case {
    std::string source;
    std::string text;
  };
  const std::string pad = text_of_length(20);
  const Case cases[] = {
      // Short enough for one line: never a table.
      {"t [{ a 1, b 2 }, { a 3, b 4 }]", "t [ { a 1, b 2 }, { a 3, b 4 } ]\n"},
      {"t [\n| b a\n| 1 2\n| 3 4\n]", "t [ { a 2, b 1 }, { a 4, b 3 } ]\n"},
      // Too long: header row, aligned columns, no trailing blanks; read columns keep their order.
      {"t [\n| name \"qty\"\n| \"" + pad + "\" 1\n| \"x\" 22\n| \"" + pad + "\" 333\n]",
       "t [\n  | name                   qty\n  | \"" + pad + "\" 1\n  | \"x\"                    22\n  | \"" +
           pad + "\" 333\n]\n"},
      // Braced maps keep their written order, so the first one orders the columns.
      {"t [{ b 1, a \"" + pad + "\" }, { a \"" + pad + "\", b 2 }]",
       "t [\n  | b a\n  | 1 \"" + pad + "\"\n  | 2 \"" + pad + "\"\n]\n"},
      // A different key, an identifier outside the last column, an identifier annotation: block form.
      {"t [{ a \"" + pad + "\", b 1 }, { a \"" + pad + "\", c 2 }]",
       "t [\n  { a \"" + pad + "\", b 1 }\n  { a \"" + pad + "\", c 2 }\n]\n"},
      {"t [{ a @x, b \"" + pad + "\" }, { a @y, b \"" + pad + "\" }]",
       "t [\n  { a @x, b \"" + pad + "\" }\n  { a @y, b \"" + pad + "\" }\n]\n"},
      {"t [{ a \"" + pad + "\", b @x }, { a \"" + pad + "\", b pt 2 }]",
       "t [\n  | a                      b\n  | \"" + pad + "\" @x\n  | \"" + pad + "\" pt 2\n]\n"},
      {"t [{ a \"" + pad + "\", b @i 1 }, { a \"" + pad + "\", b 2 }]",
       "t [\n  { a \"" + pad + "\", b @i 1 }\n  { a \"" + pad + "\", b 2 }\n]\n"},
      {"t [{ a \"" + pad + "\", b !e @i 1 }, { a \"" + pad + "\", b 2 }]",
       "t [\n  { a \"" + pad + "\", b !e @i 1 }\n  { a \"" + pad + "\", b 2 }\n]\n"},
      // A date filling its column, one space before a time, would read as one temporal.
      {"t [{ d 2024-05-06, t 12:30, x \"" + pad + "\" }, { d 2024-05-06, t 12:31, x \"" + pad + "\" }]",
       "t [\n  { d 2024-05-06, t 12:30, x \"" + pad + "\" }\n  { d 2024-05-06, t 12:31, x \"" + pad + "\" }\n]\n"},
      {"t [{ day_of_year 2024-05-06, t 12:30, x \"" + pad + "\" }, { day_of_year 2024-05-06, t 12:31, x \"" + pad + "\" }]",
       "t [\n  | day_of_year t     x\n  | 2024-05-06  12:30 \"" + pad + "\"\n  | 2024-05-06  12:31 \"" + pad + "\"\n]\n"},
      {"t [{ a \"" + pad + "\", b -> @x }, { a \"" + pad + "\", b 2 }]",
       "t [\n  | a                      b\n  | \"" + pad + "\" -> @x\n  | \"" + pad + "\" 2\n]\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reformat(c.source), c.text) << c.source;
    EXPECT_EQ(reformat(c.text), c.text) << c.source;
  }
}

// Long tables are read ahead of the row being written: nested cells, and a
// last row that makes the sequence a block sequence after all.
TEST(Formatter, LongTables) {
  std::string source = "t [\n| a b c\n", text = "t [\n  | a b         c\n";
  std::string blocks = "t [\n";
  for (int i = 0; i < 40; ++i) {
    const std::string row = std::to_string(i % 10) + " { k \"v\" } [ \"x\", " + std::to_string(i) + " ]";
    source += "| " + row + "\n";
    text += "  | " + row + "\n";
    blocks += "  { a " + std::to_string(i % 10) + ", b { k \"v\" }, c [ \"x\", " + std::to_string(i) + " ] }\n";
  }
  EXPECT_EQ(reformat(source + "]"), text + "]\n");
  // An identifier outside the last column.
  EXPECT_EQ(reformat(source + "| @x 2 3\n]"), blocks + "  { a @x, b 2, c 3 }\n]\n");
}

// Rows may hold the very same value objects (the reader shares equal
// nodes): the text is the one of rows holding equal copies, wherever the
// shared value stands.
TEST(Formatter, TablesOfSharedCells) {
  auto value_of = [](const std::string& source) {
    rt::Value doc = text::parse("v " + source);
    return rt::node::pair_value(rt::node::map_pairs(text::document_root(doc))[0]);
  };
  const std::string pad = text_of_length(30);
  auto table = [&](const std::vector<std::pair<std::string, std::string>>& rows, bool shared) {
    std::vector<rt::Value> once;
    rt::ValueList items;
    for (size_t r = 0; r < rows.size(); ++r) {
      auto cell = [&](const std::string& source) {
        if (!shared) return value_of(source);
        for (size_t i = 0; i < r; ++i) {
          if (rows[i].first == source) return rt::Value(once[2 * i]);
          if (rows[i].second == source) return rt::Value(once[2 * i + 1]);
        }
        return value_of(source);
      };
      rt::Value a = cell(rows[r].first), b = cell(rows[r].second);
      once.push_back(a);
      once.push_back(b);
      items.push_back(node::map({node::pair(node::text("a"), a), node::pair(node::text("b"), b)}));
    }
    return formatted(document(rt::Value(), rt::Value(),
                              node::map({node::pair(node::text("t"), node::seq(std::move(items)))})));
  };
  const std::string p = "\"" + pad + "\"";
  const std::vector<std::vector<std::pair<std::string, std::string>>> cases = {
      {{p, "[ \"x\", 1 ]"}, {p, "[ \"x\", 1 ]"}, {p, "{ k 2024-05-06 }"}, {p, "{ k 2024-05-06 }"}},
      {{p, "@x"}, {p, "@x"}, {p, "1.5"}},
      // An identifier first written in the last column, then met outside it.
      {{p, "@x"}, {"@x", p}},
      {{p, "pt [ 1, 2 ]"}, {"pt [ 1, 2 ]", p}, {"pt [ 1, 2 ]", p}},
      // A date filling its column, met again before a time.
      {{"2024-05-06", p}, {"2024-05-06", "12:30"}},
  };
  for (const auto& rows : cases) {
    const std::string text = table(rows, false);
    EXPECT_EQ(table(rows, true), text) << text;
    EXPECT_EQ(reformat(text), text);
  }
}

TEST(Formatter, ArraysAndScalarSpellings) {
  struct Case {
    std::string source;
    std::string text;
  };
  const Case cases[] = {
      {"a ^u8[]", "a ^u8 []\n"},
      {"a ^f32[1.5, -0, 0, -0.0, nan, inf, -inf, 1e3]", "a ^f32 [ 1.5, -0, 0, 0, nan, inf, -inf, 1000 ]\n"},
      {"a ^f16[65519, 65520, 0.1]", "a ^f16 [ 65500, inf, 0.1 ]\n"},
      {"a ^u8:2x3[1, 2, 3, 4, 5, 6]", "a ^u8:2x3 [ 1, 2, 3, 4, 5, 6 ]\n"},
      {"a ^u8:2x2[1, null, 3, 4]", "a ^u8:2x2 [ 1, null, 3, 4 ]\n"},
      {"a ^u16[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15]", "a ^u16 [\n  1, 2, 3, 4, 5, 6, 7, 8, 9, 10\n  11, 12, 13, 14, 15\n]\n"},
      {"a ^u16:3x5[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15]",
       "a ^u16:3x5 [\n  1, 2, 3, 4, 5\n  6, 7, 8, 9, 10\n  11, 12, 13, 14, 15\n]\n"},
      {"f [1f, 1e21f, 0.5f, nan, -inf, 1e400f, -0f]", "f [ 1.0f, 1e+21f, 0.5f, nan, -inf, inf, -0.0f ]\n"},
      {"f 16777217f", "f 16777217.0f\n"},
      {"f 0.1f", "f 0.1f\n"},
      {"f 0.10000000149011612f", "f 0.10000000149011612f\n"},  // the 32-bit float nearest 0.1
      {"d [1.50, 1e3, 2e0, -0.0, 0.0000015, 1.5e-7]", "d [ 1.50, 1e3, 2e0, 0.0, 0.0000015, 1.5e-7 ]\n"},
      {"t \"q\\\"b\\\\t\\tr\\r\"", "t \"q\\\"b\\\\t\\tr\\r\"\n"},
      {"s [:a, :\"null\", :\"\", :\"a b\", :\"x=y\"]", "s [ :a, :\"null\", :\"\", :\"a b\", :\"x=y\" ]\n"},
      {"i [@a:b=c, -> @x]", "i [ @a:b=c, -> @x ]\n"},
      {"h #sha256:00FF", "h #sha256:00ff\n"},
      {"b ~b64:QUI=", "b ~hex:4142\n"},
      {"\"true\" 1\n\"\" 2\n\"1a\" 3\n\"--x\" 4\n\"-1\" 5\n\"a b\" 6\n- 7\na-b 8\nx.y/z 9",
       "\"true\" 1\n\"\"     2\n\"1a\"   3\n\"--x\"  4\n\"-1\"   5\n\"a b\"  6\n-      7\na-b    8\nx.y/z  9\n"},
      {"d 2024-05-06T12:30:00.5-05:00", "d 2024-05-06T12:30:00.5-05:00\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reformat(c.source), c.text) << c.source;
    EXPECT_EQ(reformat(c.text), c.text) << c.source;
  }
}

TEST(Formatter, HeadersAndRoots) {
  rt::Value empty = node::map({});
  EXPECT_EQ(formatted(document(rt::Value(), rt::Value::text("velmar/workspace/v0"), empty)), "");
  EXPECT_EQ(formatted(document(rt::Value::text("0"), rt::Value::text(""), empty)), "%tavrel 0\n");
  EXPECT_EQ(formatted(document(rt::Value::text("0"), rt::Value(), node::map({node::pair(node::text("a"), node::integer(1))}),
                               rt::Value::list({rt::Value::text("  c  ")}))),
            "%tavrel 0\n\n-- c\na 1\n");
  EXPECT_EQ(formatted(document(rt::Value(), rt::Value(), node::seq({node::integer(1), node::integer(2)}))), "[ 1, 2 ]\n");
  EXPECT_EQ(formatted(document(rt::Value(), rt::Value(), node::integer(5))), "5\n");
}

rt::Value nested_seqs(int depth, rt::Value inner) {
  for (int i = 0; i < depth; ++i) inner = node::seq({std::move(inner)});
  return inner;
}

TEST(Formatter, Failures) {
  auto root = [](rt::Value value) { return document(rt::Value(), rt::Value(), node::map({node::pair(node::text("k"), std::move(value))})); };
  struct Case {
    rt::Value doc;
    const char* failure;
  };
  const Case cases[] = {
      {root(nested_seqs(1023, node::integer(1))), ""},
      {root(nested_seqs(1023, node::seq({}))), "format depth limit"},
      {document(rt::Value(), rt::Value(), node::map({node::pair(node::integer(1), node::integer(2))})),
       "map key has no text spelling"},
      {root(node::absent()), "no scalar spelling"},
      {root(node::tagged(5, node::integer(1))), "tag has no text spelling"},
      {root(node::tagged(node::kTagHash, node::seq({node::text("a:b"), node::bytes("")}))), "colon in hash algorithm"},
      {root(node::tagged(node::kTagTemporal, node::text(""))), "empty temporal"},
      {root(node::tagged(node::kTagTemporal, node::text("x12:30"))), "temporal must start with ASCII digit"},
      {root(node::tagged(node::kTagTemporal, node::text("12:30x"))), "unspellable temporal"},
      {root(node::tagged(node::kTagIdentifier, node::text("a b"))), "unspellable sigil payload"},
      {root(node::tagged(node::kTagExtension, node::seq({node::text(""), node::integer(1)}))), "unspellable sigil payload"},
      {root(node::tagged(node::kTagAnnotated, node::seq({node::seq({node::text("x")}), node::integer(1)}))),
       "invalid annotation"},
      {root(node::tagged(node::kTagAnnotated, node::seq({node::seq({node::symbol("1x")}), node::integer(1)}))),
       "unspellable annotation"},
      {root(node::tagged(node::kTagAnnotated,
                         node::seq({node::seq({node::tagged(node::kTagReference, node::text("r"))}), node::integer(1)}))),
       "invalid annotation tag"},
      {root(node::tagged(node::kTagShaped, node::seq({node::seq({node::integer(1), node::integer(1)}),
                                                      node::tagged(node::kTagShaped, node::bytes(""))}))),
       "unknown array tag"},
      // A shape without extents has no row width; an extent node without its text is no integer.
      {root(node::tagged(node::kTagShaped, node::seq({node::seq({}), node::tagged(64, node::bytes(""))}))),
       "index out of bounds"},
      {root(node::tagged(node::kTagShaped, node::seq({node::seq({rt::Value::list({node::kind_text(node::NodeKind::Int)}),
                                                                 node::integer(1)}),
                                                      node::tagged(64, node::bytes(""))}))),
       "expected integer"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure([&] { text::f_tx_format(c.doc); }), c.failure) << c.failure;
  // Records whose first map repeats a key: a value that no column of the
  // table takes is not written, and is still checked.
  const std::string pad(30, 'x');
  auto record = [&](const char* key, rt::Value value) {
    return node::map({node::pair(node::text("a"), node::text(pad)), node::pair(node::text(key), std::move(value))});
  };
  rt::Value records = node::seq({record("a", node::integer(1)), record("b", node::absent()), record("a", node::integer(2))});
  EXPECT_EQ(failure([&] { text::f_tx_format(root(records)); }), "no scalar spelling");
  // Rows that share their key nodes are still checked pair by pair.
  const rt::Value ka = node::text("a"), kb = node::text("b");
  auto row = [&](rt::Value second) {
    rt::ValueList pairs;
    pairs.push_back(node::pair(ka, node::text(pad)));
    pairs.push_back(std::move(second));
    return node::map(std::move(pairs));
  };
  rt::Value shared = node::seq({row(node::pair(kb, node::integer(1))), row(node::pair(kb, node::integer(2))),
                                row(rt::Value::list({kb}))});
  EXPECT_EQ(failure([&] { text::f_tx_format(root(shared)); }), "index out of bounds");
  shared = node::seq({row(node::pair(kb, node::integer(1))), row(node::pair(kb, node::absent()))});
  EXPECT_EQ(failure([&] { text::f_tx_format(root(shared)); }), "no scalar spelling");
  // The first fault in the order records are built wins: the key before the
  // values, a value before the map's own checks.
  rt::Value two_faults = node::map({node::pair(node::text("a"), node::absent()), node::pair(node::integer(1), node::null())});
  EXPECT_EQ(failure([&] { text::f_tx_format(document(rt::Value(), rt::Value(), two_faults)); }),
            "map key has no text spelling");
}

// The text value made from the output counts its code points in a fast
// pass of its own: it must agree with a full scan of the same bytes.
TEST(Formatter, OutputTextCountsItsCodePoints) {
  const std::string greek = "\xCE\xB1\xCE\xB2\xCE\xB3";
  std::vector<rt::Value> documents;
  for (const std::string& source :
       {std::string("k 1\n"), "k \"" + greek + "\"\n", "a" + greek + " \"x" + greek + greek + "\"\n",
        std::string("k [ \"\xF0\x9F\x98\x80\", \"\xE6\x97\xA5\xE6\x9C\xAC\" ]\n-- \xC3\xA9\xC3\xA9\xC3\xA9\n")}) {
    documents.push_back(text::parse(source));
  }
  // Long enough for the sixteen-byte stride and its counters of 255 blocks.
  std::string long_text;
  for (int i = 0; i < 3000; ++i) long_text += i % 3 ? "\xC3\xA9" : "e\xF0\x9F\x98\x80";
  documents.push_back(text::parse("k \"" + long_text + "\"\n"));
  // A lone surrogate in a comment, at both ends of an eight- and a sixteen-byte stride.
  for (const std::string& pad : {std::string(), std::string("abc"), std::string("abcdefg"),
                                 std::string(15, 'p'), std::string(4100, 'p')}) {
    rt::Value comment = rt::Value::text(pad + "\xED\xA0\x80");
    documents.push_back(document(rt::Value(), rt::Value(), node::map({node::pair(node::text("k"), node::integer(1))}),
                                 rt::Value::list({comment})));
  }
  for (const rt::Value& doc : documents) {
    rt::Value out = text::f_tx_format(doc);
    rt::Value scanned = rt::Value::text(out.text_view());
    EXPECT_EQ(out.text_object().points, scanned.text_object().points) << out.text_view();
    EXPECT_EQ(out.text_object().ascii, scanned.text_object().ascii) << out.text_view();
    EXPECT_EQ(out.text_object().lone_surrogate, scanned.text_object().lone_surrogate) << out.text_view();
  }
}

TEST(Formatter, NodesWithoutTheirPayloadFailOutOfBounds) {
  // A node with only its kind text fails as reading the missing slot fails,
  // through the formatter and through the "format" entry alike.
  auto bare = [](node::NodeKind kind) { return rt::Value::list({node::kind_text(kind)}); };
  auto keyed = [](rt::Value value) { return node::map({node::pair(node::text("k"), std::move(value))}); };
  const rt::Value roots[] = {
      keyed(bare(node::NodeKind::Bool)),
      keyed(bare(node::NodeKind::Int)),
      keyed(bare(node::NodeKind::Bytes)),
      keyed(bare(node::NodeKind::Map)),
      keyed(node::seq({bare(node::NodeKind::Bool), node::integer(1)})),
      node::map({node::pair(bare(node::NodeKind::Text), node::integer(1))}),
      bare(node::NodeKind::Bool),
      bare(node::NodeKind::Map),
  };
  for (const rt::Value& root : roots) {
    rt::Value doc = document(rt::Value(), rt::Value(), root);
    EXPECT_EQ(failure([&] { text::f_tx_format(doc); }), "index out of bounds") << testing_notation::show(root);
    EXPECT_NE(failure([&] { text::format(doc); }), "") << testing_notation::show(root);
  }
}

TEST(Formatter, NeverChangesTheDocument) {
  rt::Value doc = text::parse("-- c\nk 1 -- t\nm { a 2 -- u\n}\n");
  std::string before = testing_notation::show(doc);
  text::f_tx_format(doc);
  EXPECT_EQ(testing_notation::show(doc), before);
}

}  // namespace
