// State, references and the exchange with the host.
#include <gtest/gtest.h>

#include <vector>

#include "interface/json.h"
#include "interface/text_controller.h"
#include "support.h"

using ui::Json;
using ui_test::J;

namespace {

// Drives a runtime without any widgets: effects and host patches go in, and state, notices, errors
// and intents are read back. The host's side is played by a recorder hung on the runtime's
// callbacks. An emitted intent is recorded at once but handed to the host through a queued call,
// so a test has to drain the queue before it looks at what arrived. Answers come back either
// inside the handler or later, from copies the recorder has kept.
constexpr const char* kDocument = R"({
  "locale": {"language": "en"},
  "state": {
    "canUndo": {"initial": false},
    "status": {"initial": "Ready"},
    "rows": {"initial": [{"name": "a"}, {"name": "b"}]},
    "list": {"initial": [1, 2]}
  }
})";

// Stands in for the host and writes down what reaches it. The callbacks set by attach hold this
// object's address, so it must stay where it is and be alive whenever the runtime may call them.
struct Host {
  std::vector<std::string> intents;
  std::vector<std::string> errors;
  // Copies of the answers, so a test can resolve or reject long after the handler has returned,
  // for example after a reset.
  std::vector<ui::IntentAnswer> pending;
  // Counts calls of onChange; tests compare it to see how many notices one action causes.
  int notices = 0;

  // With answerNow each intent is resolved inside the handler; without it the answer is put aside
  // in pending for the test to use.
  void attach(ui::UiRuntime& runtime, bool answerNow = true) {
    runtime.onChange = [this] { ++notices; };
    runtime.onError = [this](const ui::UiError& e) { errors.push_back(e.what()); };
    runtime.onIntent = [this, answerNow](const std::string& intent, const Json&, const ui::IntentAnswer& answer) {
      intents.push_back(intent);
      if (answerNow) {
        // An empty map writes no state, yet it is still an answer and brings a notice of its own.
        answer.resolve(Json::object());
      } else {
        pending.push_back(answer);
      }
    };
  }
};

}  // namespace

TEST(State, StartsFromCopiesOfTheDeclarations) {
  const ui::Document doc = ui::decodeDocument(kDocument);
  ui::UiRuntime runtime(doc);
  EXPECT_EQ(runtime.generation(), 1u);
  // Comparing the dumped text also pins the key order: keys stay in the order of their declaration
  // and are not sorted.
  EXPECT_EQ(runtime.S().dump(), R"({"canUndo":false,"status":"Ready","rows":[{"name":"a"},{"name":"b"}],"list":[1,2]})");
  runtime.runEffects(J(R"([{"do": "append", "at": {"$ref": "state.list"}, "value": 3}])"), {});
  EXPECT_EQ(runtime.S()["list"].dump(), "[1,2,3]");
  // The append went to the runtime's own copy, so the declaration still reads [1,2]. Were the two
  // shared, a reset would have nothing to go back to.
  EXPECT_EQ((*doc)["state"]["list"]["initial"].dump(), "[1,2]");
  // A second runtime over the same document starts from the declarations again.
  ui::UiRuntime other(doc);
  EXPECT_EQ(other.S()["list"].dump(), "[1,2]");
}

// Reading is lenient where writing is strict. An undeclared key, a step through null and an
// unknown item name all read as null, but stepping into a value such as false throws.
TEST(State, ReadsAndWrites) {
  auto runtime = ui_test::runtimeOver(kDocument);
  EXPECT_EQ(runtime->refRead("state.canUndo", {}), false);
  EXPECT_EQ(runtime->refRead("state.undeclared", {}), nullptr);
  EXPECT_EQ(runtime->refRead("state.none.x", {}), nullptr);  // through a null
  EXPECT_THROW(runtime->refRead("state.canUndo.x", {}), ui::UiError);
  EXPECT_EQ(runtime->refRead("row.name", {}), nullptr);

  // A write through an unknown item name fails, and marks the runtime changed all the same.
  EXPECT_FALSE(runtime->dirty());
  // Caught by hand because the text of the error is checked as well; ADD_FAILURE is reached when
  // nothing was thrown.
  try {
    runtime->refWrite("row.name", {}, "x");
    ADD_FAILURE();
  } catch (const ui::UiError& e) {
    EXPECT_STREQ(e.what(), "unwritable reference: row.name");
  }
  EXPECT_TRUE(runtime->dirty());

  // Writing through an item writes into the state's own list.
  const ui::Scope scope{{"row", "state.rows", 1}};
  // A scope entry holds the item's name, the path of its list and its index, so "row.name"
  // resolves to the "name" of state.rows[1].
  runtime->refWrite("row.name", scope, "B");
  EXPECT_EQ(runtime->S()["rows"][1]["name"], "B");
  EXPECT_THROW(runtime->refWrite("row", scope, "x"), ui::UiError);  // an item is never replaced
  // The list has two rows, so index 2 is one past the end.
  EXPECT_THROW(runtime->refWrite("row.name", {{"row", "state.rows", 2}}, "x"), ui::UiError);

  // Effects may add keys; they go last and live until the next reset.
  runtime->refWrite("state.extra", {}, 1);
  // back() is the value of the key added last, which shows that "extra" was put behind the
  // declared ones.
  EXPECT_EQ(runtime->S().back(), 1);
  // Just the last key of a path may be new. The parent must exist and be able to hold keys:
  // "missing" does not exist, and "status" is a text.
  EXPECT_THROW(runtime->refWrite("state.missing.key", {}, 1), ui::UiError);
  EXPECT_THROW(runtime->refWrite("state.status.key", {}, 1), ui::UiError);
  runtime->resetState();
  EXPECT_FALSE(runtime->S().contains("extra"));
}

TEST(State, StoredValuesAreBounded) {
  auto runtime = ui_test::runtimeOver(kDocument);
  Json deep = 1;
  // Wraps the number in 200 arrays, one inside the other. Both ways into the state, a reference
  // write and a host patch, must refuse it and leave the old value standing.
  for (int i = 0; i < 200; ++i) deep = Json::array({deep});
  EXPECT_THROW(runtime->refWrite("state.list", {}, deep), ui::UiError);
  EXPECT_THROW(runtime->applyHostState(Json::object({{"status", deep}})), ui::UiError);
  EXPECT_EQ(runtime->S()["list"].dump(), "[1,2]");
}

TEST(HostState, ChecksEveryKeyBeforeWriting) {
  auto runtime = ui_test::runtimeOver(kDocument);
  Host host;
  host.attach(*runtime);
  try {
    // The valid key comes first on purpose: if keys were written as they were checked, canUndo
    // would already be true when "busy" is refused.
    runtime->applyHostState(J(R"({"canUndo": true, "busy": 1})"));
    ADD_FAILURE();
  } catch (const ui::UiError& e) {
    EXPECT_STREQ(e.what(), "Host wrote undeclared state: busy");
    EXPECT_EQ(e.kind(), ui::UiError::Kind::Argument);
  }
  EXPECT_EQ(runtime->S()["canUndo"], false);
  EXPECT_EQ(host.notices, 0);

  runtime->applyHostState(Json::object());
  EXPECT_EQ(host.notices, 1);  // an empty patch still notifies

  // The caller's list grows after the patch, and the state must not follow it.
  Json list = J("[1]");
  runtime->applyHostState(Json::object({{"list", list}}));
  list.push_back(2);
  EXPECT_EQ(runtime->S()["list"].dump(), "[1]");
}

TEST(Intents, DeliveredAfterTheRunInOrder) {
  auto runtime = ui_test::runtimeOver(kDocument);
  Host host;
  host.attach(*runtime);
  // The payload is worked out when the effect runs: "first" carries "Ready" although the status is
  // "Busy" by the time it is delivered. The third effect has no payload and is recorded with an
  // empty map.
  runtime->runEffects(J(R"([
      {"do": "emit", "intent": "first", "payload": {"s": {"$ref": "state.status"}}},
      {"do": "set", "at": {"$ref": "state.status"}, "value": "Busy"},
      {"do": "emit", "intent": "second"}])"),
                      {});
  EXPECT_TRUE(host.intents.empty());  // not during the run
  EXPECT_EQ(host.notices, 1);         // one notice for the whole list
  EXPECT_EQ(runtime->EMITS().dump(),
            R"([{"intent":"first","payload":{"s":"Ready"}},{"intent":"second","payload":{}}])");
  ui_test::drain();
  EXPECT_EQ(host.intents, (std::vector<std::string>{"first", "second"}));
  // One notice for the run and one for each of the two answers: 1 + 2 = 3.
  EXPECT_EQ(host.notices, 3);  // and one for each answer
}

TEST(Intents, EmitThenResetNeverReachesTheHost) {
  auto runtime = ui_test::runtimeOver(kDocument);
  Host host;
  host.attach(*runtime);
  // The reset comes while the delivery is still queued; it empties the record and the queued call
  // then hands nothing over.
  runtime->runEffects(J(R"([{"do": "emit", "intent": "undo", "payload": {}}, {"do": "reset"}])"), {});
  ui_test::drain();
  EXPECT_TRUE(host.intents.empty());
  EXPECT_TRUE(runtime->EMITS().empty());
}

TEST(Intents, AnswersAfterAResetAreDropped) {
  auto runtime = ui_test::runtimeOver(kDocument);
  Host host;
  host.attach(*runtime, false);
  runtime->runEffects(J(R"([{"do": "emit", "intent": "a"}, {"do": "emit", "intent": "b"}])"), {});
  ui_test::drain();
  ASSERT_EQ(host.pending.size(), 2u);
  runtime->runEffects(J(R"([{"do": "reset"}])"), {});
  // Taken after the reset, whose own notice must not be mistaken for one caused by the late
  // answers.
  const int notices = host.notices;
  host.pending[0].resolve(J(R"({"status": "late"})"));
  host.pending[1].reject(ui::UiError("host failed"));
  EXPECT_EQ(runtime->S()["status"], "Ready");
  EXPECT_TRUE(host.errors.empty());
  EXPECT_EQ(host.notices, notices);
}

TEST(Intents, FailuresGoToTheErrorCallback) {
  auto runtime = ui_test::runtimeOver(kDocument);
  Host host;
  host.attach(*runtime, false);
  // The first emit is good; the second lacks a name and the third has null for a payload. Each bad
  // one is reported through onError, and neither stops the good one from being delivered.
  runtime->runEffects(J(R"([{"do": "emit", "intent": "a"}, {"do": "emit"},
                            {"do": "emit", "intent": "c", "payload": null}])"), {});
  ui_test::drain();
  ASSERT_EQ(host.pending.size(), 1u);
  EXPECT_EQ(host.errors, (std::vector<std::string>{"Intent has no name", "Intent payload is not a map"}));
  // The undeclared key makes the whole answer fail, canUndo included. The answer is used up all
  // the same, so the valid one that follows changes nothing.
  host.pending[0].resolve(J(R"({"canUndo": true, "nope": 1})"));
  host.pending[0].resolve(J(R"({"canUndo": true})"));  // only the first answer counts
  EXPECT_EQ(host.errors.back(), "Host wrote undeclared state: nope");
  EXPECT_EQ(runtime->S()["canUndo"], false);

  // A host whose handler throws.
  runtime->onIntent = [](const std::string&, const Json&, const ui::IntentAnswer&) {
    throw ui::UiError("Could not download");
  };
  // The exception thrown in the handler comes out through onError, not through drain.
  runtime->runEffects(J(R"([{"do": "emit", "intent": "download"}])"), {});
  ui_test::drain();
  EXPECT_EQ(host.errors.back(), "Could not download");
}

// No callbacks are attached here. The intent still enters the record, and draining the queue does
// no harm.
TEST(Intents, WithoutAHandlerOnlyRecorded) {
  auto runtime = ui_test::runtimeOver(kDocument);
  runtime->runEffects(J(R"([{"do": "emit", "intent": "undo", "payload": {}}])"), {});
  ui_test::drain();
  EXPECT_EQ(runtime->EMITS().size(), 1u);
}

TEST(Intents, DeliveriesEndWithTheRuntime) {
  auto runtime = ui_test::runtimeOver(kDocument);
  int delivered = 0;
  runtime->onIntent = [&](const std::string&, const Json&, const ui::IntentAnswer&) { ++delivered; };
  runtime->runEffects(J(R"([{"do": "emit", "intent": "undo"}])"), {});
  // Destroys the runtime while its delivery is still in the queue; draining afterwards must not
  // call the handler.
  runtime.reset();
  ui_test::drain();
  EXPECT_EQ(delivered, 0);
}

// A handler that closes the runtime and then fails: the failure is dropped
// with the runtime, and nothing touches it afterwards.
TEST(Intents, AHandlerMayEndTheRuntime) {
  auto runtime = ui_test::runtimeOver(kDocument);
  int errors = 0;
  runtime->onError = [&](const ui::UiError&) { ++errors; };
  // The runtime is captured by reference, so the handler can destroy it in the middle of its own
  // delivery. The error thrown next then has no runtime to report to, and the count stays 0.
  runtime->onIntent = [&](const std::string&, const Json&, const ui::IntentAnswer&) {
    runtime.reset();
    throw ui::UiError("Closed while downloading");
  };
  runtime->runEffects(J(R"([{"do": "emit", "intent": "download"}])"), {});
  ui_test::drain();
  EXPECT_EQ(runtime, nullptr);
  EXPECT_EQ(errors, 0);
}

// The path is the key: asking again gives the same controller, so the caret outlives the widget
// showing it. A different text replaces the content in place. The pointer stays good across a
// reset, which clears text and selection but keeps the object.
TEST(Controllers, SharedByNodePathAndClearedByReset) {
  auto runtime = ui_test::runtimeOver(kDocument);
  ui::UiTextController* a = runtime->controller("panel/name", "Ready");
  a->setSelection(1, 3);
  ui::UiTextController* b = runtime->controller("panel/name", "Ready");
  EXPECT_EQ(a, b);
  EXPECT_EQ(b->selectionStart(), 1);  // same text: the selection survives
  runtime->controller("panel/name", "Other");
  EXPECT_EQ(a->text(), "Other");
  runtime->resetState();
  EXPECT_TRUE(a->text().isEmpty());
  EXPECT_EQ(a->selectionStart(), 0);
}
