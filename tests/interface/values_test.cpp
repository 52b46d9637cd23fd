// Display texts, plain texts, numbers and deep copies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "interface/json.h"
#include "support.h"

using ui::Json;
using ui_test::J;

// Map keys come out sorted with a space after each, so {"b": 1, "a": [2.0]} shows as "{a [2], b
// 1}". When a map holds several markers, $sym wins over $time and $time over $dec, while $ref is
// shown like a plain key.
TEST(Display, EdgeCases) {
  const struct {
    const char* value;
    const char* shown;
  } cases[] = {
      {"2.0", "2"},
      {"0.1", "0.1"},
      {"-0.0", "0"},
      {"[1, \"a\", null, true]", "[1, a, null, true]"},
      {"{\"b\": 1, \"a\": [2.0]}", "{a [2], b 1}"},
      {"{\"$sym\": \"eye\"}", ":eye"},
      {"{\"$dec\": \"1.50\"}", "1.50"},
      {"{\"$ref\": \"state.status\"}", "{$ref state.status}"},
      {"{\"$sym\": \"a\", \"$time\": \"2024-01-01\"}", ":a"},
      {"{\"$time\": \"09:30\", \"$dec\": \"1\"}", "09:30"},
      {"[{\"$sym\": \"x\"}, {\"$dec\": \"0.10\"}]", "[:x, 0.10]"},
      {"null", "null"},
      {"-7", "-7"},
      {"2.5", "2.5"},
      {"1e21", "1e+21"},
      {"123456789.0", "123456789"},
      {"{}", "{}"},
      {"[]", "[]"},
      // Keys in UTF-16 order: U+FF5E sorts after U+1F512 in UTF-8 but before it in UTF-16.
      {"{\"\\uff5e\": 1, \"\\ud83d\\udd12\": 2, \"Z\": 3}", "{Z 3, \xf0\x9f\x94\x92 2, \xef\xbd\x9e 1}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ui::display(J(c.value)), c.shown) << c.value;
  }
}

// A marker needs a string value; any other type throws, also when the marker sits inside a list.
TEST(Display, MarkerWithoutTextFails) {
  for (const char* v : {"{\"$sym\": 1}", "{\"$time\": null}", "[{\"$dec\": [1]}]"}) {
    EXPECT_THROW(ui::display(J(v)), ui::UiError) << v;
  }
}

// Sameness follows the display text and not the JSON type: 1, "1" and 1.0 all show as 1. Letter
// case still counts.
TEST(Display, SameValue) {
  EXPECT_TRUE(ui::sameValue(J("1"), J("\"1\"")));
  EXPECT_TRUE(ui::sameValue(J("null"), J("\"null\"")));
  EXPECT_TRUE(ui::sameValue(J("1"), J("1.0")));
  EXPECT_FALSE(ui::sameValue(J("\"a\""), J("\"A\"")));
}

// Unlike display(), plainText() keeps the keys in their written order, keeps the ".0" of a whole
// float and prints a marker as an ordinary map.
TEST(PlainText, ListsMapsAndFloats) {
  EXPECT_EQ(ui::plainText(J("[1, 2.0, \"x\", null, false]")), "[1, 2.0, x, null, false]");
  EXPECT_EQ(ui::plainText(J("{\"b\": 1, \"a\": {\"$sym\": \"s\"}}")), "{b: 1, a: {$sym: s}}");
}

// Expected texts computed by Node.js (tools/interface_reference/generate.mjs).
TEST(PlainText, FloatsAgreeWithNode) {
  std::ifstream in(std::string(VELMAR_SOURCE_DIR) + "/tests/interface/reference_cases.json");
  std::stringstream text;
  text << in.rdbuf();
  const Json cases = Json::parse(text.str());
  // Stops the test when the list is short, since the loop below would pass without checking
  // anything on an empty one.
  ASSERT_GT(cases["floats"].size(), 40u);
  for (const Json& c : cases["floats"]) {
    const double x = std::strtod(c[0].get<std::string>().c_str(), nullptr);
    EXPECT_EQ(ui::plainText(Json(x)), c[1].get<std::string>()) << c[0];
  }
}

TEST(NumStr, IntegralFloatsShowWholeNumbers) {
  EXPECT_EQ(ui::numStr(Json(2.0)), "2");
  EXPECT_EQ(ui::numStr(Json(-0.0)), "0");
  EXPECT_EQ(ui::numStr(Json(1152921504606846976.0)), "1152921504606846976");
  EXPECT_EQ(ui::numStr(Json(0.5)), "0.5");
  EXPECT_EQ(ui::numStr(Json(std::nan(""))), "NaN");
  EXPECT_EQ(ui::numStr(Json(-INFINITY)), "-Infinity");
  // This integer is -(2^53 + 1), which a double cannot hold; a detour through double would change
  // the last digit.
  EXPECT_EQ(ui::numStr(Json(int64_t{-9007199254740993})), "-9007199254740993");
}

TEST(Clone, DeepCopyKeepsOrderAndShareNothing) {
  const Json original = J("{\"z\": [1, {\"b\": 2, \"a\": [3]}], \"y\": null}");
  Json copy = ui::clone(original);
  EXPECT_EQ(copy.dump(), original.dump());
  // Changes the innermost array of the copy, so a shared node at any level on that path would show
  // up in the original.
  copy["z"][1]["a"].push_back(4);
  EXPECT_EQ(original["z"][1]["a"].size(), 1u);
}

// Walks on explicit stacks: a value far deeper than any call stack allows.
TEST(Walks, DeepValuesNeedNoRecursion) {
  constexpr int kDepth = 200000;
  Json deep = Json::array();
  Json* at = &deep;
  for (int i = 0; i < kDepth; ++i) {
    // Each array gets one element and is never pushed to again, so the pointer taken on the next
    // line stays valid.
    at->push_back(Json::array());
    at = &(*at)[0];
  }
  EXPECT_EQ(ui::depthOf(deep), kDepth + 1);
  const std::string shown = ui::display(deep);
  // Each of the 200001 levels adds one "[" and one "]", 400002 characters in all.
  EXPECT_EQ(shown.size(), 2u * (kDepth + 1));
  EXPECT_EQ(ui::plainText(deep), shown);
  Json copy = ui::clone(deep);
  EXPECT_EQ(ui::depthOf(copy), kDepth + 1);
}
