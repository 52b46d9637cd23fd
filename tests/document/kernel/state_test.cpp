/*
 * Drives the state commands through the one entry point velmar::f_velmar and makes edits by
 * calling f_vk_push directly. A command takes the current state and gives a result holding the
 * next state and a list of effects, so the tests thread one state through successive calls and can
 * branch again from an older one. A save is the command expected to emit an effect; the results of
 * the others are checked to carry none. Refusals are compared by the message of the failing call.
 */
#include <gtest/gtest.h>

#include <vector>

#include "document/kernel/state.h"
#include "document/records/state.h"
#include "document/velmar.h"
#include "tests/document/kernel/support.h"

namespace {

using namespace kernel_test;
using namespace velmar::records;

// Documents made from the same number compare equal and those from different numbers do not, so a
// test can name an expected document by its number.
Value doc(int64_t n) { return node::map({entry("s", node::map({entry("n", node::integer(n))}))}); }

Value call(const char* command, const Value& state, Value arguments = L({})) {
  return velmar::f_velmar(L({T(command), state, std::move(arguments)}));
}
// The state of a state result, after checking that it carries no effects.
Value state_of(const Value& result) {
  Value effects_list2 = step::effects(result);
  // EXPECT rather than ASSERT: gtest's ASSERT macros need a void function. A stray effect is
  // reported and the state is still handed on.
  EXPECT_TRUE(effects_list2.items().empty());
  return step::state(result);
}
// There is no state before an open, so that slot is null. The arguments are the document and its
// stored revision, where null means it has not been stored yet.
Value opened(const Value& stored = Value()) { return state_of(call("open", Value(), L({doc(0), stored}))); }

int64_t revision(const Value& s) { return state::revision(s).as_native(); }
std::string status(const Value& s) { return std::string(state::status(s).text_view()); }
size_t undo_size(const Value& s) {
  Value undo = state::undo(s);
  return undo.items().size();
}
size_t redo_size(const Value& s) {
  Value redo = state::redo(s);
  return redo.items().size();
}
// The pending slot is a list, and an empty one means that no save is under way.
bool pending(const Value& s) {
  Value waiting = state::pending(s);
  return !waiting.items().empty();
}

TEST(ApplicationState, OpenAndObserve) {
  struct Case {
    Value stored;
    const char* status;
  } cases[] = {{Value(), "Not saved on this device"}, {T("rev-1"), "Saved locally"}};
  for (const Case& c : cases) {
    Value s = opened(c.stored);
    EXPECT_EQ(status(s), c.status);
    EXPECT_EQ(revision(s), 0);
    // The sizes are unsigned, so a sum of zero proves that both stacks are empty.
    EXPECT_EQ(undo_size(s) + redo_size(s), 0u);
    EXPECT_FALSE(pending(s));
    EXPECT_TRUE(state::last_saved(s).same(state::document(s)));  // last saved is the opened document
    Value o = call("observe", s);
    EXPECT_FALSE(observation::can_undo(o).as_bool());
    EXPECT_FALSE(observation::can_redo(o).as_bool());
    EXPECT_EQ(observation::status(o).text_view(), c.status);
    EXPECT_EQ(observation::stored_revision(o), c.stored);
  }
  // A node of another kind and a runtime text that is no node get the same refusal.
  EXPECT_EQ(failure([] { call("open", Value(), L({node::seq({}), Value()})); }), "Expected a Tavrel document");
  EXPECT_EQ(failure([] { call("open", Value(), L({T("map"), Value()})); }), "Expected a Tavrel document");
}

// Each root entry is reported as key, kind and title, in document order. The kind comes from the
// conforms reference, or from the format for a database, and falls back to source. An annotated
// subject such as t is looked through, the integer title 7 is shown as text, and a missing title
// gives an empty text.
TEST(ApplicationState, ObserveReportsSubjectKinds) {
  auto ref = [](const char* target) { return node::tagged(node::kTagReference, node::text(target)); };
  Value document = node::map({
      entry("r", node::map({entry("conforms", ref("vocab/rich-document/v0")), entry("title", node::text("Report"))})),
      entry("t", annotated("x", node::map({entry("conforms", ref("vocab/spreadsheet/v0"))}))),
      entry("g", node::map({entry("conforms", ref("vocab/graphic/v0")), entry("title", node::integer(7))})),
      entry("d", node::map({entry("format", node::text("tavrel-pg-checkpoint")), entry("title", node::text("DB"))})),
      entry("o", node::map({entry("conforms", ref("vocab/other/v0")), entry("format", node::text("other"))})),
      entry("x", node::integer(1)),
  });
  Value o = call("observe", state_of(call("open", Value(), L({document, Value()}))));
  const char* expected[][3] = {{"r", "document", "Report"}, {"t", "spreadsheet", ""}, {"g", "graphic", "7"},
                               {"d", "database", "DB"},     {"o", "source", ""},      {"x", "source", ""}};
  Value subjects_list = observation::subjects(o);
  const ValueList& subjects = subjects_list.items();
  // ASSERT, because the loop below would index past the end of a shorter list.
  ASSERT_EQ(subjects.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(subjects[i].items()[k].text_view(), expected[i][k]) << i << k;
  }
}

TEST(ApplicationState, UndoRedo) {
  Value s = opened();
  // An empty source stack returns the very same state.
  for (const char* c : {"undo", "redo"}) EXPECT_TRUE(state_of(call(c, s)).same(s));
  Value first = velmar::f_vk_push(s, doc(1));
  Value second = velmar::f_vk_push(first, doc(2));
  EXPECT_EQ(revision(second), 2);
  EXPECT_EQ(status(second), "Unsaved changes");
  // u1 is used again further down, after u2 was made from it: a command leaves the state it was
  // given intact.
  Value u1 = state_of(call("undo", second));
  Value u2 = state_of(call("undo", u1));
  EXPECT_EQ(state::document(u2), doc(0));
  EXPECT_EQ(status(u2), "Unsaved changes");  // back at the saved document, still unsaved
  EXPECT_TRUE(state_of(call("undo", u2)).same(u2));
  Value r1 = state_of(call("redo", u2));
  EXPECT_EQ(state::document(r1), doc(1));
  // Moves through the history raise the revision too: two edits give 2, two undos 3 and 4, and
  // this redo 5.
  EXPECT_EQ(revision(r1), 5);
  EXPECT_EQ(redo_size(r1), 1u);
  // An edit after an undo empties the redo stack.
  Value edited = velmar::f_vk_push(u1, doc(3));
  EXPECT_EQ(redo_size(edited), 0u);
  EXPECT_TRUE(state_of(call("redo", edited)).same(edited));
}

TEST(ApplicationState, UndoKeepsTheLatestHundredDocuments) {
  Value s = opened();
  // The 101 edits put documents 0 to 100 aside, one more than the stack keeps.
  for (int64_t i = 1; i <= 101; ++i) s = velmar::f_vk_push(s, doc(i));
  ASSERT_EQ(undo_size(s), velmar::kUndoLimit);
  // The opened document fell off; the oldest kept is the first edit.
  Value undo_list2 = state::undo(s);
  EXPECT_EQ(undo_list2.items().front(), doc(1));
  Value undo_list = state::undo(s);
  EXPECT_EQ(undo_list.items().back(), doc(100));
  for (int i = 0; i < 100; ++i) s = state_of(call("undo", s));
  EXPECT_EQ(state::document(s), doc(1));
  EXPECT_EQ(redo_size(s), 100u);
  EXPECT_TRUE(state_of(call("undo", s)).same(s));
}

// One step of the save protocol: a command with its arguments, applied to the
// state the previous step left, and what it must give.
struct SaveStep {
  const char* command;
  // A function, so that the arguments are built when the step runs; an edit step does not call it.
  std::function<Value()> arguments;
  const char* failure;  // the expected message, or nullptr
  int64_t revision;     // after the step
  const char* status;
  bool pending;
  const char* stored;   // stored revision after the step, or nullptr for null
};

// The checks after the branches run for refused steps too. Since a refusal leaves s unassigned,
// such a step lists the values of the step before it.
void run_protocol(const char* name, const std::vector<SaveStep>& steps) {
  Value s = opened();
  for (size_t i = 0; i < steps.size(); ++i) {
    const SaveStep& step = steps[i];
    SCOPED_TRACE(std::string(name) + " step " + std::to_string(i) + " " + step.command);
    // Kept because the write effect must carry the stored revision known before the save.
    Value before = s;
    // Not a dispatcher command: it pushes a document numbered by the step, so each edit differs
    // from the last.
    if (std::string(step.command) == "edit") {
      s = velmar::f_vk_push(s, doc(static_cast<int64_t>(i) + 10));
    } else if (step.failure) {
      EXPECT_EQ(failure([&] { call(step.command, s, step.arguments()); }), step.failure);
    } else {
      Value result = call(step.command, s, step.arguments());
      Value effects_list = step::effects(result);
      const ValueList& effects = effects_list.items();
      s = step::state(result);
      if (std::string(step.command) == "save") {
        // Exactly one effect: ["storage.write", revision, document, stored revision].
        ASSERT_EQ(effects.size(), 1u);
        const Value& write = effects[0];
        ASSERT_EQ(write.items().size(), 4u);
        EXPECT_EQ(read_slot(write, storage_write::kName), T("storage.write"));
        EXPECT_EQ(storage_write::revision(write), N(step.revision));
        EXPECT_TRUE(storage_write::document(write).same(state::document(s)));
        EXPECT_EQ(storage_write::stored_revision(write), state::stored_revision(before));
      } else {
        EXPECT_TRUE(effects.empty());
      }
    }
    EXPECT_EQ(revision(s), step.revision);
    EXPECT_EQ(status(s), step.status);
    EXPECT_EQ(pending(s), step.pending);
    if (step.stored) {
      EXPECT_EQ(state::stored_revision(s).text_view(), step.stored);
    } else {
      EXPECT_TRUE(state::stored_revision(s).is_null());
    }
  }
}

TEST(ApplicationState, SaveProtocol) {
  auto none = [] { return L({}); };
  // The text is the new stored revision for saved and the message for save-failed. The inner
  // lambda captures by value because it outlives this call.
  auto ack = [](int64_t r, const char* text) { return [=] { return L({N(r), T(text)}); }; };
  const char* saving = "Saving\u2026";
  // Acknowledgements for revisions 0 and 2 are refused and leave the save of revision 1 pending.
  // Once the right one has arrived, a second finds nothing to settle.
  run_protocol("save unchanged, acknowledged", {
      {"save", none, nullptr, 1, saving, true, nullptr},
      {"save", none, "A save is already pending", 1, saving, true, nullptr},
      {"saved", ack(0, "R"), "Stale save acknowledgement", 1, saving, true, nullptr},
      {"save-failed", ack(2, "x"), "Stale save acknowledgement", 1, saving, true, nullptr},
      {"saved", ack(1, "R"), nullptr, 1, "Saved locally", false, "R"},
      {"saved", ack(1, "R"), "No save is pending", 1, "Saved locally", false, "R"},
      {"save-failed", ack(1, "x"), "No save is pending", 1, "Saved locally", false, "R"},
  });
  // The acknowledgement quotes 5, the revision of the save, although the edit has moved the state
  // on to 6. It settles the save and records R, but the later edit stays unsaved.
  run_protocol("edit while saving", {
      {"edit", none, nullptr, 1, "Unsaved changes", false, nullptr},
      {"edit", none, nullptr, 2, "Unsaved changes", false, nullptr},
      {"edit", none, nullptr, 3, "Unsaved changes", false, nullptr},
      {"edit", none, nullptr, 4, "Unsaved changes", false, nullptr},
      {"save", none, nullptr, 5, saving, true, nullptr},
      {"edit", none, nullptr, 6, "Unsaved changes", true, nullptr},
      {"saved", ack(5, "R"), nullptr, 6, "Unsaved changes", false, "R"},
      {"save", none, nullptr, 7, saving, true, "R"},
  });
  // The failure message becomes the status word for word. The revision stays at 1 and the stored
  // revision null, and a new save is allowed.
  run_protocol("failed save", {
      {"save", none, nullptr, 1, saving, true, nullptr},
      {"save-failed", ack(1, "Disk full \u00b7 your edits are retained"), nullptr, 1,
       "Disk full \u00b7 your edits are retained", false, nullptr},
      {"save", none, nullptr, 2, saving, true, nullptr},
  });
}

TEST(ApplicationState, SavedKeepsTheSavedDocument) {
  // Read without state_of, which would reject the storage effect of a save.
  Value saving = step::state(call("save", opened()));
  Value later = velmar::f_vk_push(saving, doc(9));
  Value done = state_of(call("saved", later, L({N(1), T("R")})));
  EXPECT_TRUE(state::last_saved(done).same(state::document(saving)));  // the document of the save, not the later edit
  EXPECT_TRUE(state::document(done).same(state::document(later)));
}

// The message is the one for indexing a value that is neither list nor bytes, so a null state
// fails at a slot read.
TEST(ApplicationState, StateCommandsNeedAState) {
  for (const char* c : {"observe", "undo", "redo", "save"}) {
    EXPECT_EQ(failure([&] { call(c, Value()); }), "index requires list or bytes") << c;
  }
}

}  // namespace
