// The notation API: its operations, their results and failures, and the host
// entry run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "helpers.h"
#include "notation/text.h"
#include "value/cbor.h"
#include "value/node.h"
#include "value/runtime.h"

using testing_notation::api;
using testing_notation::failure;
using testing_notation::show;

namespace {

namespace node = rt::node;

TEST(Api, Operations) {
  // A document is version, schema, the root with its layout, and the leading comments. Empty text
  // reads as an empty map with no header.
  EXPECT_EQ(show(api("parse", "")), "[null, null, [[\"map\", []], [\"map\", [], [], true]], []]");
  EXPECT_EQ(show(api("decode_format", "a0")), "\"\"");
  EXPECT_EQ(show(api("decode_format", "A1616B01")), "\"k 1\\n\"");
  EXPECT_EQ(show(api("decode_format", "83010203")), "\"[ 1, 2, 3 ]\\n\"");
  EXPECT_EQ(show(api("inspect", "k 1")), "[\"a1616b01\", \"k 1\\n\", null, null]");
  EXPECT_EQ(show(api("inspect", "%tavrel 0 s/v0\nk 1")), "[\"a1616b01\", \"%tavrel 0 s/v0\\n\\nk 1\\n\", \"0\", \"s/v0\"]");
  // The first result is the encoded map, its keys in the order a, z. The second keeps the source
  // order and the comments, moving "-- c" below the header and the trailing "-- t" above its
  // entry. The third, with neither header nor comments, is in the key order of the bytes.
  EXPECT_EQ(show(api("roundtrip", "-- c\n%tavrel 0 velmar/workspace/v0\nz 1 -- t\na 2")),
            "[\"a2616102617a01\", \"%tavrel 0 velmar/workspace/v0\\n\\n-- c\\n-- t\\nz 1\\na 2\\n\", \"a 2\\nz 1\\n\"]");
}

TEST(Api, Failures) {
  struct Case {
    const char* operation;
    rt::Value argument;
    const char* failure;
  };
  rt::Value bad_float = rt::Value::list({rt::Value(), rt::Value(),
                                         rt::Value::list({node::map({node::pair(node::text("k"), node::float_bits("f32", "3f800000"))}),
                                                          rt::Value()}),
                                         rt::Value::list()});
  // "a1" announces a map of one entry with no byte after it, so the failure points at offset 1.
  // The two "Parse" rows show the order of checks: with readable text the unknown name fails, but
  // with "k" the text is read first and its own failure wins.
  const Case cases[] = {
      {"format", bad_float, "noncanonical float"},
      {"decode_format", rt::Value::text("a"), "invalid hexadecimal bytes"},
      {"decode_format", rt::Value::text("a1"), "declared item count exceeds remaining bytes at offset 1"},
      {"Parse", rt::Value::text("k 1"), "unknown text operation"},
      {"Parse", rt::Value::text("k"), "expected value at offset 1"},
      {"location", rt::Value::list({rt::Value::text("ab"), rt::Value::integer(3)}), "location out of range"},
      {"parse", rt::Value::integer(1), "expected text"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure([&] { api(c.operation, c.argument); }), c.failure) << c.operation;
}

// A quoted text escapes its quotes, backslashes, tabs and carriage returns
// wherever they stand, whole words of plain bytes passed at once: each
// escaped byte and the control bytes that stay as they are, at every place
// of a text longer than two scanned blocks.
TEST(Api, AQuotedTextEscapesWhatItMustWhereverItStands) {
  auto expected = [](std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
      if (c == '"' || c == '\\') out += {'\\', c};
      else if (c == '\t') out += "\\t";
      else if (c == '\r') out += "\\r";
      else out += c;
    }
    return out + "\"";
  };
  for (char c : {'"', '\\', '\t', '\r', '\n', '\x01', '\x7f'}) {
    for (size_t at = 0; at < 41; ++at) {
      std::string s(41, 'a');
      s[at] = c;
      // A second escape three bytes on checks that the scan picks up again after the first, in the
      // same block or the next. From position 38 on there is no room for it.
      if (at + 3 < s.size()) s[at + 3] = c;
      // Text already in out has to survive, since append_quoted adds to it.
      std::string out = "k ";
      text::append_quoted(out, s);
      EXPECT_EQ(out, "k " + expected(s)) << int(c) << " at " << at;
    }
  }
  for (size_t n = 0; n < 40; ++n) {
    std::string out;
    text::append_quoted(out, std::string(n, 'b'));
    EXPECT_EQ(out, '"' + std::string(n, 'b') + '"');
  }
}

TEST(Api, RunTakesAndGivesHostValues) {
  rt::Value result = text::run(rt::Value::list({rt::Value::text("location"),
                                                rt::Value::list({rt::Value::text("a\nb"), rt::Value::big_from_int64(2)})}));
  ASSERT_TRUE(result.is_list());
  // Every integer is exported as a big integer.
  EXPECT_TRUE(text::record_slot(result, text::location_slot::kLine).is_big());
  EXPECT_EQ(show(result), "[2, 1]");
}

TEST(Api, FormatKeepsHeaderAndCommentsOfAReplacedRoot) {
  rt::Value doc = api("parse", "%tavrel 0 velmar/workspace/v0\n-- note\nold 1");
  // The new root comes without a layout. The header and the note are kept because version, schema
  // and leading comments are slots of the document, apart from the root's layout.
  rt::Value replaced = text::make_document(
      text::document_version(doc), text::document_schema(doc),
      node::map({node::pair(node::text("new"), node::integer(2))}), rt::Value(),
      text::layout_item(doc, text::document_slot::kLeading));
  EXPECT_EQ(show(text::format(replaced)), "\"%tavrel 0 velmar/workspace/v0\\n\\n-- note\\nnew 2\\n\"");
}

// Texts that once failed a round trip: every seed and finding of the
// roundtrip fuzz corpus must pass.
TEST(Api, EveryCorpusTextRoundTrips) {
  std::filesystem::path corpus = std::filesystem::path(VELMAR_SOURCE_DIR) / "fuzz/corpus/notation_roundtrip";
  size_t checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream data;
    data << in.rdbuf();
    std::string source = data.str();
    if (!rt::utf8_valid(source)) continue;
    // Sources the parser rejects are skipped; what it accepts must round trip.
    if (!failure([&] { text::parse(source); }).empty()) continue;
    EXPECT_EQ(failure([&] { api("roundtrip", source); }), "") << entry.path();
    ++checked;
  }
  // A directory that is empty, or has no source that parses, must not pass as a success.
  EXPECT_GT(checked, 0u);
}

}  // namespace
