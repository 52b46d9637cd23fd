// The expression evaluator, as tables of [expression, expected value]; the
// expected value is compared by its JSON text, so 2 and 2.0 differ.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "interface/json.h"
#include "interface/pattern.h"
#include "support.h"

using ui::Json;
using ui_test::J;

namespace {

// Checks the expression evaluator, references through item frames and the pattern matcher. Tables
// of JSON texts go through ev on a runtime over this document, and results are compared as text.
// Malformed expressions are expected to throw UiError, whereas many operands of the wrong type
// simply give null. The Matches tests call patternMatches directly, once against a file of
// reference results and once with a pattern made to exhaust its step limit.
constexpr const char* kDocument = R"({
  "state": {
    "canUndo": {"initial": true},
    "status": {"initial": "Ready"},
    "items": {"initial": [{"name": "a", "n": 1}, {"name": "b", "n": 2}]},
    "nothing": {},
    "nested": {"initial": {"inner": {"x": 5}}}
  }
})";

// Both members are JSON texts. Only `expr` is evaluated; `expected` is parsed as plain data, so a
// "$ref" in it stays as written.
struct Case {
  const char* expr;
  const char* expected;
};

// All rows share one runtime, so they must only read state. A wrong value is reported with its
// expression and the loop goes on, but a row that throws ends the whole table.
void check(ui::UiRuntime& runtime, const Case* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const Json value = J(cases[i].expr);
    EXPECT_EQ(runtime.ev(value, {}).dump(), J(cases[i].expected).dump()) << cases[i].expr;
  }
}

}  // namespace

// Arithmetic has its own rules here. Dividing or taking a remainder by zero gives 0, and other
// divisions give a float, so 6 by 3 is 2.0. Remainders are not negative: -7 mod 3 is 2 and 7 mod
// -3 is 1. Integer addition wraps, taking the largest 64-bit value plus 1 to the smallest. Halves
// round away from zero, so -2.5 becomes -3. Integers are compared with floats exactly: as a
// double, 9007199254740993 would round to 9007199254740992 and "gt" would be false.
TEST(Expressions, EdgeCases) {
  // Equality is loose: 2 equals "2" and null equals "null". Logic is strict: only true counts as
  // true, so "and" over true and 1 is false. Length counts the characters of a value's text, so
  // [1, 2] gives 6 and 2.0 gives 3, although "format" writes 2.0 as "2". Ordering against null is
  // false either way round.
  auto runtime = ui_test::runtimeOver(kDocument);
  const Case cases[] = {
      {R"({"$expr": ["eq", 2, "2"]})", "true"},
      {R"({"$expr": ["eq", 2, 2.0]})", "true"},
      {R"({"$expr": ["eq", null, "null"]})", "true"},
      {R"({"$expr": ["eq", {"a": 1, "b": 2}, {"b": 2, "a": 1}]})", "true"},
      {R"({"$expr": ["ne", "a", "A"]})", "true"},
      {R"({"$expr": ["not", "true"]})", "true"},
      {R"({"$expr": ["not", null]})", "true"},
      {R"({"$expr": ["and"]})", "true"},
      {R"({"$expr": ["or"]})", "false"},
      {R"({"$expr": ["and", true, 1]})", "false"},
      {R"({"$expr": ["or", false, true]})", "true"},
      {R"({"$expr": ["lt", {"$dec": "2"}, {"$dec": "10"}]})", "true"},
      {R"({"$expr": ["lt", "2", "10"]})", "false"},
      {R"({"$expr": ["lt", {"$time": "09:00"}, {"$time": "10:00"}]})", "true"},
      {R"({"$expr": ["lt", null, 1]})", "false"},
      {R"({"$expr": ["gte", 1, null]})", "false"},
      {R"({"$expr": ["lte", 2, 2.0]})", "true"},
      {R"({"$expr": ["gt", 9007199254740993, 9007199254740992.0]})", "true"},
      {R"({"$expr": ["lt", "\uff5e", "\ud83d\udd12"]})", "false"},
      {R"({"$expr": ["div", 1, 0]})", "0"},
      {R"({"$expr": ["mod", 5, 0.0]})", "0"},
      {R"({"$expr": ["div", 7, 2]})", "3.5"},
      {R"({"$expr": ["div", 6, 3]})", "2.0"},
      {R"({"$expr": ["mod", -7, 3]})", "2"},
      {R"({"$expr": ["mod", 7, -3]})", "1"},
      {R"({"$expr": ["mod", -7.5, 2]})", "0.5"},
      {R"({"$expr": ["add", 9223372036854775807, 1]})", "-9223372036854775808"},
      {R"({"$expr": ["mul", 2, 1.5]})", "3.0"},
      {R"({"$expr": ["sub", "3", 1]})", "null"},
      {R"({"$expr": ["round", -2.5]})", "-3"},
      {R"({"$expr": ["round", 2.5]})", "3"},
      {R"({"$expr": ["round", "2"]})", "null"},
      {R"({"$expr": ["min", 3, 1, 2]})", "1"},
      {R"({"$expr": ["min", 3, "1"]})", "null"},
      {R"({"$expr": ["max"]})", "null"},
      {R"({"$expr": ["max", 1, 1.0]})", "1"},
      {R"({"$expr": ["clamp", 5, 0, 3]})", "3"},
      {R"({"$expr": ["clamp", -1, 0, 3]})", "0"},
      {R"({"$expr": ["clamp", 2, 0, "3"]})", "null"},
      {R"({"$expr": ["length", "🔒"]})", "1"},
      {R"({"$expr": ["length", [1, 2]]})", "6"},
      {R"({"$expr": ["length", null]})", "null"},
      {R"({"$expr": ["length", 2.0]})", "3"},
      {R"({"$expr": ["count", [1, 2]]})", "2"},
      {R"({"$expr": ["count", "ab"]})", "null"},
      {R"({"$expr": ["sum", []]})", "0"},
      {R"({"$expr": ["sum", [1, 2.5]]})", "3.5"},
      {R"({"$expr": ["sum", [1, "2"]]})", "null"},
      {R"({"$expr": ["at", ["a", "b"], 1.9]})", "\"b\""},
      {R"({"$expr": ["at", ["a"], -1]})", "null"},
      {R"({"$expr": ["at", ["a"], -0.5]})", "\"a\""},
      {R"({"$expr": ["all", [], false]})", "true"},
      {R"({"$expr": ["none", [], true]})", "true"},
      {R"({"$expr": ["any", [], true]})", "false"},
      {R"({"$expr": ["any", [1, 2, 3], {"$expr": ["gt", {"$ref": "it"}, 2]}]})", "true"},
      {R"({"$expr": ["all", [1, 2, 3], {"$expr": ["gt", {"$ref": "it"}, 0]}]})", "true"},
      {R"({"$expr": ["filter", {"$ref": "state.items"}, {"$expr": ["gt", {"$ref": "it.n"}, 1]}]})",
       R"([{"name": "b", "n": 2}])"},
      {R"({"$expr": ["map", {"$ref": "state.items"}, {"$ref": "it.name"}]})", R"(["a", "b"])"},
      {R"({"$expr": ["map", [[1, 2]], {"$expr": ["count", {"$ref": "it"}]}]})", "[2]"},
      {R"({"$expr": ["map", "x", 1]})", "null"},
      {R"({"$expr": ["includes", [1, "2"], 2.0]})", "true"},
      {R"({"$expr": ["includes", "12", 1]})", "false"},
      {R"({"$expr": ["matches", "Undo", "^u"]})", "false"},
      {R"({"$expr": ["matches", null, ".*"]})", "false"},
      {R"({"$expr": ["matches", 12, "^\\d+$"]})", "true"},
      {R"({"$expr": ["valid"]})", "true"},
      {R"({"$expr": ["empty", ""]})", "true"},
      {R"({"$expr": ["empty", {}]})", "false"},
      {R"({"$expr": ["empty", 0]})", "false"},
      {R"({"$expr": ["present", [1]]})", "true"},
      {R"({"$expr": ["contains", "Saving…", "…"]})", "true"},
      {R"({"$expr": ["contains", null, ""]})", "false"},
      {R"({"$expr": ["starts-with", 2.5, "2."]})", "true"},
      {R"({"$expr": ["ends-with", "a", "ba"]})", "false"},
      {R"({"$expr": ["lower", "ÄBC"]})", "\"äbc\""},
      {R"({"$expr": ["upper", "straße"]})", "\"STRASSE\""},
      {R"({"$expr": ["trim", "\u00a0 x \n"]})", "\"x\""},
      {R"({"$expr": ["upper", null]})", "null"},
      {R"({"$expr": ["format", 2.0]})", "\"2\""},
      {R"({"$expr": ["format", {"$sym": "eye"}]})", "\":eye\""},
      {R"({"$expr": ["lit", {"$ref": "state.status"}]})", R"({"$ref": "state.status"})"},
      {R"({"$expr": ["if", true, "yes", {"$expr": ["nope"]}]})", "\"yes\""},
      {R"({"$expr": ["unknown-operation", 1]})", "null"},
      {R"({"$expr": ["changed", {"$ref": "state.status"}]})", "false"},
      {R"({"$ref": "it"})", "null"},
      {R"({"$ref": "state.canUndo", "$expr": ["lit", 1]})", "true"},
      {R"({"$ref": "state.status"})", "\"Ready\""},
      {R"({"$ref": "state.nothing"})", "null"},
      {R"({"$ref": "state.undeclared"})", "null"},
      {R"({"$ref": "state.nested.inner.x"})", "5"},
      {R"({"$ref": "state.nothing.deeper"})", "null"},
      {R"({"$ref": "row.name"})", "null"},
      {R"([{"$ref": "state.status"}])", R"([{"$ref": "state.status"}])"},
      {R"({"$dec": "1.50"})", R"({"$dec": "1.50"})"},
  };
  check(*runtime, cases, std::size(cases));
}

TEST(Expressions, Failures) {
  auto runtime = ui_test::runtimeOver(kDocument);
  // Several rows sit close to ones that succeed above. Reading below a null state gives null, but
  // reading below the text in "status" throws. An operation with an unknown name gives null, but
  // one whose name is not a text throws. Rounding fails on 1e308 times 10 because the product
  // overflows to infinity.
  const char* failing[] = {
      R"({"$expr": ["if", false, 1]})",
      R"({"$expr": ["eq", 1]})",
      R"({"$expr": [1, 2]})",
      R"({"$expr": []})",
      R"({"$expr": "eq"})",
      R"({"$expr": ["matches", "x", 1]})",
      R"({"$expr": ["matches", "x", "("]})",
      R"({"$expr": ["changed", "state.status"]})",
      R"({"$expr": ["lt", {"$dec": "1x"}, 1]})",
      R"({"$expr": ["lt", {"$dec": ""}, 1]})",
      R"({"$expr": ["round", {"$expr": ["mul", 1e308, 10]}]})",
      R"({"$ref": 3})",
      R"({"$ref": "state.status.length"})",
      R"({"$expr": ["eq", {"$sym": 1}, 1]})",
  };
  for (const char* text : failing) {
    EXPECT_THROW(runtime->ev(J(text), {}), ui::UiError) << text;
  }
}

TEST(Expressions, NestingHasItsOwnBound) {
  auto runtime = ui_test::runtimeOver(kDocument);
  Json expr = true;
  // Each turn adds a map and an array, so 200 turns nest 400 levels. The tree is built in memory
  // rather than decoded from text, so the evaluator's own bound is the one that stops it.
  for (int i = 0; i < 200; ++i) expr = Json::object({{"$expr", Json::array({"not", expr})}});
  try {
    runtime->ev(expr, {});
    ADD_FAILURE();
  } catch (const ui::UiError& e) {
    EXPECT_STREQ(e.what(), "Expression is nested too deeply");
  }
  // Uses the same runtime on purpose: the evaluation that was cut short must not leave any depth
  // counted against the next one.
  EXPECT_EQ(runtime->ev(J(R"({"$expr": ["not", {"$expr": ["not", true]}]})"), {}), true);
}

TEST(Expressions, ReferencesThroughFrames) {
  auto runtime = ui_test::runtimeOver(R"({"state": {"groups": {"initial": [
      {"title": "g", "rows": [{"v": 1}, {"v": 2}], "children": [{"title": "c", "children": []}]}]}}})");
  // A frame holds the item's name, the path of its list and its index, outermost first. The list
  // of `r` is found through `g`, so "r.v" reads groups[0].rows[1].v, which is 2.
  const ui::Scope scope{{"g", "state.groups", 0}, {"r", "g.rows", 1}};
  EXPECT_EQ(runtime->refRead("r.v", scope), 2);
  EXPECT_EQ(runtime->refRead("g.title", scope), "g");
  EXPECT_EQ(runtime->refRead("r", scope).dump(), R"({"v":2})");
  // A tree walked with one item name: each frame's list is found among the frames outside it.
  const ui::Scope tree{{"node", "state.groups", 0}, {"node", "node.children", 0}};
  // The read takes the innermost `node`, whose list is the children of the outer one:
  // groups[0].children[0] has the title "c". If a frame could find itself while resolving its own
  // list, this lookup would never end.
  EXPECT_EQ(runtime->refRead("node.title", tree), "c");
  // An item that is gone from its list fails the read.
  const ui::Scope stale{{"g", "state.groups", 5}};
  // Index 5 in a list of one group throws, whereas a name with no frame at all, such as "row.name"
  // in the table above, reads as null.
  EXPECT_THROW(runtime->refRead("g.title", stale), ui::UiError);
}

// Expected results computed by Node.js (tools/interface_reference/generate.mjs).
TEST(Matches, AgreeWithNode) {
  // The path starts from the source directory, so the test does not depend on where it is run. If
  // the file cannot be opened, the text stays empty and parsing it throws, so the test cannot pass
  // by comparing nothing.
  std::ifstream in(std::string(VELMAR_SOURCE_DIR) + "/tests/interface/reference_cases.json");
  std::stringstream text;
  text << in.rdbuf();
  const Json cases = Json::parse(text.str());
  // Guards against a file cut down to a few cases, with which the loop would pass while proving
  // little.
  ASSERT_GT(cases["matches"].size(), 50u);
  for (const Json& c : cases["matches"]) {
    const std::string pattern = c[0].get<std::string>();
    const std::string subject = c[1].get<std::string>();
    // Caught inside the loop, so a pattern that is refused is reported and the remaining cases
    // still run.
    try {
      EXPECT_EQ(ui::patternMatches(pattern, subject), c[2].get<bool>()) << pattern << " on " << c[1];
    } catch (const ui::UiError& e) {
      ADD_FAILURE() << pattern << ": " << e.what();
    }
  }
}

TEST(Matches, StepLimit) {
  try {
    // Each "a" can match either alternative, so 40 of them give 2^40 ways, about a million
    // million, and each fails at the final "b". Without a step limit a backtracking matcher would
    // in effect never return.
    ui::patternMatches("^(a|a)+$", std::string(40, 'a') + "b");
    ADD_FAILURE();
  } catch (const ui::UiError& e) {
    // rfind with position 0 tests for a prefix, so the message may go on after these words.
    EXPECT_EQ(std::string(e.what()).rfind("Pattern needs too many steps", 0), 0u);
  }
}
