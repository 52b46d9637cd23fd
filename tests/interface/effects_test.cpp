// Effects and constraints.
#include <gtest/gtest.h>

#include <vector>

#include "interface/json.h"
#include "support.h"

using ui::Json;
using ui_test::J;

namespace {

// Runs effect lists and constraint checks over a small document and looks at what they leave
// behind: state, overlays, emitted intents, messages and change notices. Effects work in list
// order on the runtime's live state, and one that throws ends the list without undoing those
// before it. Most tests build their own runtime from this text, so nothing carries over from one
// case to the next. Tests that care about notices attach a Notices object first.
constexpr const char* kDocument = R"({
  "state": {
    "status": {"initial": "Ready"},
    "flag": {},
    "items": {"initial": [1, 2, 3]},
    "mixed": {"initial": [3, 3.0, "3", 4]},
    "name": {"initial": ""}
  },
  "messages": {"short": {"text": "At least {n} letters"}}
})";

// The callbacks keep a pointer to this object, so it must stay in place after attach and still
// exist whenever the runtime calls back. Intents are recorded but never answered, so no answer
// adds to the count.
struct Notices {
  int count = 0;
  std::vector<std::string> intents;
  void attach(ui::UiRuntime& r) {
    r.onChange = [this] { ++count; };
    r.onIntent = [this](const std::string& i, const Json&, const ui::IntentAnswer&) { intents.push_back(i); };
  }
};

}  // namespace

// The host writes the starting value before the run, so that is what "changed" compares with. From
// "Ready" the set changes nothing and no intent goes out; from "Busy" it does and one goes out.
// Comparing with the declared initial "Ready" would give none in both cases.
TEST(Effects, ChangedComparesWithTheStartOfTheRun) {
  const char* effects = R"([{"do": "set", "at": {"$ref": "state.status"}, "value": "Ready"},
      {"do": "emit", "intent": "undo", "when": {"$expr": ["changed", {"$ref": "state.status"}]}}])";
  for (const char* start : {"Ready", "Busy"}) {
    auto runtime = ui_test::runtimeOver(kDocument);
    runtime->applyHostState(Json::object({{"status", start}}));
    runtime->runEffects(J(effects), {});
    EXPECT_EQ(runtime->EMITS().size(), std::string(start) == "Ready" ? 0u : 1u) << start;
  }
}

TEST(Effects, TableOfStateChanges) {
  // Some rows differ in small but deliberate ways. Toggle treats only true as on, so null and the
  // text "true" both become true. A number given to remove is a position cut to a whole number, so
  // 1.7 drops index 1 and leaves [1, 3], while the text "1" removes nothing. An expression is
  // tested on each item instead, and its loose "eq" takes out 3, 3.0 and "3". A "when" of null
  // counts as absent, but the text "true" does not count as true. Unknown effects are skipped.
  const struct {
    const char* effects;
    const char* key;
    const char* expected;
  } cases[] = {
      {R"([{"do": "toggle", "at": {"$ref": "state.flag"}}])", "flag", "true"},
      {R"([{"do": "set", "at": {"$ref": "state.flag"}, "value": "true"}, {"do": "toggle", "at": {"$ref": "state.flag"}}])",
       "flag", "true"},
      {R"([{"do": "toggle", "at": {"$ref": "state.flag"}}, {"do": "toggle", "at": {"$ref": "state.flag"}}])", "flag",
       "false"},
      {R"([{"do": "append", "at": {"$ref": "state.flag"}, "value": {"$ref": "state.status"}}])", "flag", R"(["Ready"])"},
      {R"([{"do": "append", "at": {"$ref": "state.items"}, "value": [{"$ref": "state.status"}, {"$sym": "s"}]}])",
       "items", R"([1, 2, 3, ["Ready", {"$sym": "s"}]])"},
      {R"([{"do": "remove", "at": {"$ref": "state.items"}, "value": 1.7}])", "items", "[1, 3]"},
      {R"([{"do": "remove", "at": {"$ref": "state.items"}, "value": "1"}])", "items", "[1, 2, 3]"},
      {R"([{"do": "remove", "at": {"$ref": "state.mixed"}, "value": {"$expr": ["eq", {"$ref": "it"}, 3]}}])", "mixed",
       "[4]"},
      {R"([{"do": "remove", "at": {"$ref": "state.flag"}, "value": {"$expr": ["valid"]}}])", "flag", "[]"},
      {R"([{"do": "append", "at": {"$ref": "state.items"}, "value": 9}, {"do": "clear", "at": {"$ref": "state.items"}}])",
       "items", "[1, 2, 3]"},
      {R"([{"do": "set", "at": {"$ref": "state.status"}, "value": "x", "when": "true"}])", "status", "\"Ready\""},
      {R"([{"do": "set", "at": {"$ref": "state.status"}, "value": "x", "when": null}])", "status", "\"x\""},
      {R"([{"do": "focus"}, {"do": "no-such-effect"}, {"do": "set", "at": {"$ref": "state.status"}, "value": 2}])",
       "status", "2"},
  };
  for (const auto& c : cases) {
    auto runtime = ui_test::runtimeOver(kDocument);
    runtime->runEffects(J(c.effects), {});
    // Expected texts are parsed and dumped again, so their spacing does not matter, but 2 and 2.0
    // would still differ.
    EXPECT_EQ(runtime->S()[c.key].dump(), J(c.expected).dump()) << c.effects;
  }
}

// "set" stores a copy: appending to a state list that came from a literal
// of the shared document leaves the document, other runtimes and "reset"
// untouched.
TEST(Effects, SetStoresACopyOfADocumentLiteral) {
  const ui::Document doc = ui::decodeDocument(R"({"state": {"list": {}},
      "surface": {"on": {"activate": [{"do": "set", "at": {"$ref": "state.list"}, "value": [1]}]}}})");
  // Refers into the shared document itself, so the run below reads the very literal that must not
  // change.
  const Json& activate = (*doc)["surface"]["on"]["activate"];
  ui::UiRuntime runtime(doc);
  runtime.runEffects(activate, {});
  // [1] becomes [1, 2] by the append, then removing position 0 leaves [2].
  runtime.runEffects(J(R"([{"do": "append", "at": {"$ref": "state.list"}, "value": 2},
                           {"do": "remove", "at": {"$ref": "state.list"}, "value": 0}])"), {});
  EXPECT_EQ(runtime.S()["list"].dump(), "[2]");
  EXPECT_EQ(activate[0]["value"].dump(), "[1]");
  runtime.runEffects(J(R"([{"do": "reset"}])"), {});
  // Had the first run changed the literal, this second one would store [2] instead of [1].
  runtime.runEffects(activate, {});
  EXPECT_EQ(runtime.S()["list"].dump(), "[1]");
}

TEST(Effects, ClearGivesAFreshCopyEachTime) {
  auto runtime = ui_test::runtimeOver(kDocument);
  const Json clear = J(R"([{"do": "clear", "at": {"$ref": "state.items"}}])");
  runtime->runEffects(clear, {});
  runtime->runEffects(J(R"([{"do": "append", "at": {"$ref": "state.items"}, "value": 4}])"), {});
  // The list is [1, 2, 3, 4] by now. If the first clear had handed out the document's own list,
  // the append would have altered the initial value and this clear would bring the 4 back.
  runtime->runEffects(clear, {});
  EXPECT_EQ(runtime->S()["items"].dump(), "[1,2,3]");
  EXPECT_EQ(runtime->document()["state"]["items"]["initial"].dump(), "[1,2,3]");
}

TEST(Effects, NoticesAndOverlays) {
  auto runtime = ui_test::runtimeOver(kDocument);
  Notices notices;
  notices.attach(*runtime);
  // Two changes in one list still send a single notice, and closing leaves the overlay's entry in
  // place as false. Only "reset" below empties the map.
  runtime->runEffects(J(R"([{"do": "open", "at": {"$ref": "menu"}}, {"do": "close", "at": {"$ref": "menu"}}])"), {});
  EXPECT_EQ(runtime->OPEN().at("menu"), false);
  EXPECT_EQ(notices.count, 1);
  runtime->runEffects(J(R"([{"do": "emit", "intent": "undo"}])"), {});
  EXPECT_EQ(notices.count, 1);
  // No constraints are registered here, so validating changes nothing and stays silent; the
  // Constraints test gets a notice from the same effect.
  runtime->runEffects(J(R"([{"do": "validate"}])"), {});
  EXPECT_EQ(notices.count, 1);
  runtime->runEffects(Json(), {});
  EXPECT_EQ(notices.count, 1);
  runtime->runEffects(J(R"([{"do": "open", "at": {"$ref": "menu"}}, {"do": "reset"}])"), {});
  EXPECT_TRUE(runtime->OPEN().empty());
  EXPECT_EQ(notices.count, 2);
  // Runs what is still queued while `notices` exists; it is destroyed before the runtime.
  ui_test::drain();
}

TEST(Effects, AFailureStopsTheRunAndKeepsWhatWasDone) {
  // Remove at 3 is one past the last position of a three-item list. A "do" that is not a text
  // fails, unlike an unknown name, which is skipped.
  const struct {
    const char* effect;
    const char* message;
  } cases[] = {
      {R"({"do": "set", "at": {"$ref": "row.name"}, "value": 1})", "unwritable reference: row.name"},
      {R"({"do": "remove", "at": {"$ref": "state.items"}, "value": 3})", "Position to remove is outside the list: state.items"},
      {R"({"do": "clear", "at": {"$ref": "state.undeclared"}})", "No declared state to clear: state.undeclared"},
      {R"({"do": 1})", "Effect \"do\" is not a text"},
      {R"({"do": "set", "value": 1})", "Effect has no reference under at"},
      {R"({"do": "set", "at": {"$ref": "state.status"}, "value": {"$expr": ["if", false]}})",
       "Expression \"if\" needs more operands"},
  };
  for (const auto& c : cases) {
    auto runtime = ui_test::runtimeOver(kDocument);
    Notices notices;
    notices.attach(*runtime);
    // The failing effect stands between two good ones: "status" shows that the first was kept, and
    // "flag" that the last never ran.
    const Json effects = J((std::string(R"([{"do": "set", "at": {"$ref": "state.status"}, "value": "first"}, )") +
                            c.effect + R"(, {"do": "set", "at": {"$ref": "state.flag"}, "value": 1}])").c_str());
    try {
      runtime->runEffects(effects, {});
      ADD_FAILURE() << c.effect;
    } catch (const ui::UiError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(runtime->S()["status"], "first") << c.effect;
    EXPECT_EQ(runtime->S()["flag"], nullptr) << c.effect;
    EXPECT_FALSE(runtime->inEffects());
    // The change made before the failure is still announced, once.
    EXPECT_EQ(notices.count, 1) << c.effect;
  }
}

TEST(Constraints, FirstFailingRuleGivesTheMessage) {
  auto runtime = ui_test::runtimeOver(kDocument);
  Notices notices;
  notices.attach(*runtime);
  // Form a fails both rules and reports only the first. Form b measures the empty name, and 0 is
  // below 3. Form c has no message and falls back to "invalid", since 1 does not count as true.
  runtime->registerConstraints("form/a", J(R"([{"must": false, "message": "A"}, {"must": false, "message": "B"}])"), {});
  runtime->registerConstraints("form/b", J(R"([{"must": {"$expr": ["gte", {"$expr": ["length", {"$ref": "state.name"}]}, 3]},
      "message": {"$msg": "short", "with": {"n": 3}}}])"), {});
  runtime->registerConstraints("form/c", J(R"([{"must": 1}])"), {});
  // A key with no registered rules passes.
  EXPECT_TRUE(runtime->checkConstraints("form/none"));
  runtime->runEffects(J(R"([{"do": "validate"}])"), {});
  EXPECT_EQ(runtime->INVALID().at("form/a"), "A");
  EXPECT_EQ(runtime->INVALID().at("form/b"), "At least 3 letters");
  EXPECT_EQ(runtime->INVALID().at("form/c"), "invalid");
  EXPECT_EQ(notices.count, 1);

  runtime->applyHostState(J(R"({"name": "Anna"})"));
  // "Anna" has 4 letters, so the rule holds, and passing also removes the message left by the
  // earlier check.
  EXPECT_TRUE(runtime->checkConstraints("form/b"));
  EXPECT_FALSE(runtime->INVALID().contains("form/b"));
  EXPECT_TRUE(runtime->dirty());
  // Registrations survive a reset.
  runtime->resetState();
  // The reset put the name back to its empty initial value, so the rule that is still registered
  // fails again.
  EXPECT_FALSE(runtime->checkConstraints("form/b"));
}
