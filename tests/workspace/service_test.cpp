// The editor service on its own, as the worker runs it: snapshots judged by
// the identity of the document value, serialisation of an unedited
// document, the worker's side of saving and the rename road.
#include "workspace/hosting/editor_service.h"

#include <gtest/gtest.h>

#include "document/records/rich_view.h"
#include "editors/database/database_model.h"
#include "document/velmar.h"
#include "document/records/generated/values.h"
#include "notation/text.h"
#include "tests/support/builders.h"
#include "tests/support/documents.h"
#include "tests/workspace/support.h"
#include "workspace/hosting/notation_source.h"

#include <random>

namespace workspace_test {
namespace {

namespace d = test_support::documents;
using test_support::at_key;
using workspace::EditorService;

const std::vector<std::string> kFull = {"observation", "databaseLinks", "grids",  "fields",
                                        "documents",   "exports",       "vectors"};
const std::vector<std::string> kObservationOnly = {"observation"};

std::string twoSubjects() { return d::itemSource({{"report", d::richSubject(3)}, {"book", d::sheetSubject(3, 2)}}); }

Value openService(EditorService& service, const std::string& source, Value revision = Value()) {
  return service.call("open", L({T(source), revision}));
}

std::string failureOf(EditorService& service, std::string_view operation, const Value& arguments) {
  try {
    service.call(operation, arguments);
  } catch (const std::exception& e) {
    return platform::Failure::of(e).displayText();
  }
  return "(succeeded)";
}

TEST(EditorService, SnapshotsCarryProjectionsOnlyWhenTheDocumentValueChanged) {
  EditorService service;
  Value first = openService(service, twoSubjects());
  EXPECT_EQ(keys(first), kFull);

  struct Step {
    const char* what;
    const char* operation;
    Value arguments;
    std::vector<std::string> keys;
  } steps[] = {
      {"undo with nothing to undo keeps the value", "command", L({T("undo"), L({})}), kObservationOnly},
      {"an edit makes a new value", "command", L({T("doc-edit"), docEdit(1, d::paragraphText(1), "Changed")}), kFull},
      {"a second look at the same value", "command", L({T("redo"), L({})}), kObservationOnly},
      {"undo brings back the old value", "command", L({T("undo"), L({})}), kFull},
  };
  for (const Step& step : steps) EXPECT_EQ(keys(service.call(step.operation, step.arguments)), step.keys) << step.what;

  // Saving changes the state but not the document value.
  Value begun = service.call("save-begin", L({}));
  EXPECT_EQ(keys(platform::keyed::get(begun, "snapshot")), kObservationOnly);
  EXPECT_EQ(status(platform::keyed::get(platform::keyed::get(begun, "snapshot"), "observation")), "Saving…");
}

// A document view travels as its change from the view sent before: null
// for each top-level block that is the very value sent then.
TEST(EditorService, AnEditSendsOnlyTheViewOfItsBlock) {
  namespace rich = velmar::rich;
  EditorService service;
  Value opened = openService(service, twoSubjects());
  auto blocks = [](const Value& snapshot) {
    Value view = platform::keyed::get(platform::keyed::get(snapshot, "documents"), "report");
    return rt::item_at(view, rich::views::document::kBlocks).items();
  };
  for (const Value& block : blocks(opened)) EXPECT_TRUE(block.is_list()) << "the first view goes whole";
  rt::ValueList edited = blocks(service.call("command", L({T("doc-edit"), docEdit(1, d::paragraphText(1), "Changed")})));
  ASSERT_EQ(edited.size(), 3u);
  EXPECT_TRUE(edited[0].is_null());
  EXPECT_TRUE(edited[1].is_list());
  EXPECT_TRUE(edited[2].is_null());
  // A new session starts whole again.
  for (const Value& block : blocks(openService(service, twoSubjects()))) EXPECT_TRUE(block.is_list());
}

TEST(EditorService, ProjectionsFollowTheKindOfEachSubject) {
  EditorService service;
  Value snapshot = openService(service, twoSubjects());
  auto subjectsOf = [&](const char* key) { return keys(platform::keyed::get(snapshot, key)); };
  EXPECT_EQ(subjectsOf("grids"), std::vector<std::string>{"book"});
  EXPECT_EQ(subjectsOf("fields"), std::vector<std::string>{"report"});
  EXPECT_EQ(subjectsOf("documents"), std::vector<std::string>{"report"});
  EXPECT_EQ(subjectsOf("exports"), (std::vector<std::string>{"book", "report"}));
  EXPECT_TRUE(subjectsOf("vectors").empty());
}

TEST(EditorService, AnUneditedDocumentSerialisesAsItsOwnText) {
  // Comments and an unusual layout survive only while nothing was edited.
  std::string source = "%tavrel 0 velmar/workspace/v0\n-- kept as written\n" +
                       d::itemSource({{"report", d::richSubject(2)}}).substr(30) + "\n\n";
  {
    EditorService service;
    openService(service, source);
    EXPECT_EQ(text(service.call("source", L({}))), source);
    EXPECT_EQ(text(service.call("inspect-source", L({}))), source);
    // The save protocol records where the document stands; it edits nothing.
    Value begun = service.call("save-begin", L({}));
    service.call("save-end", L({platform::keyed::get(begun, "token"), T("rev-1"), Value::boolean(true)}));
    EXPECT_EQ(text(service.call("source", L({}))), source);
  }
  // Back at the opened value by undo, the document is still formatted anew.
  EditorService service;
  openService(service, source);
  service.call("command", L({T("doc-edit"), docEdit(0, d::paragraphText(0), "Other")}));
  service.call("command", L({T("undo"), L({})}));
  std::string again = text(service.call("source", L({})));
  EXPECT_NE(again, source);
  EXPECT_NE(again.find("-- kept as written"), std::string::npos) << "the leading comments stay";
  EXPECT_NE(again.find(d::paragraphText(0)), std::string::npos);
}

// A large database item is kept split around its image, whose bytes
// the parse holds: the text it serialises as is still the very text opened,
// wherever else the image's bytes appear and however the image is written.
TEST(EditorService, ALargeItemSerialisesAsItsOwnTextFromItsSplitSource) {
  const std::string image = std::string(3 << 19, 'A') + "QUJD";
  const std::string item = editors::DatabaseModel::itemSource(std::nullopt, "db-1", "Stock", image);
  const size_t at = item.find(image);
  ASSERT_NE(at, std::string::npos);
  const size_t body = item.find("\n\n") + 2;  // past the header
  struct Case {
    const char* name;
    std::string source;
    bool image = true;  // whether its image reads as base64
  } cases[] = {
      {"as written", item},
      {"with a comment and a layout of its own", item.substr(0, body) + "-- kept\n" + item.substr(body) + "\n\n"},
      // The image's first bytes in a text before it, and half of them in a
      // comment.
      {"its bytes met earlier", item.substr(0, body) + "-- " + image.substr(0, image.size() / 2) + "\n" +
                                    editors::DatabaseModel::itemSource(std::nullopt, image.substr(0, 300), "Stock",
                                                                       image).substr(body)},
      // With an escape the parse's text is not the source's bytes.
      {"written with an escape", item.substr(0, at) + "\\\\" + item.substr(at + 1), false},
  };
  for (const Case& c : cases) {
    EditorService service;
    openService(service, c.source);
    // Compared whole, so that a failure does not print megabytes.
    EXPECT_TRUE(text(service.call("source", L({}))) == c.source) << c.name;
    EXPECT_TRUE(text(service.call("inspect-source", L({}))) == c.source) << c.name;
    if (!c.image) continue;
    const Value read = service.call("database-item", L({}));
    EXPECT_EQ(editors::DatabaseModel::titleOf(read), "Stock") << c.name;
    EXPECT_EQ(editors::DatabaseModel::imageBytesOf(read).bytes_view().size(), image.size() / 4 * 3) << c.name;
  }
}

// The dirty family is read from the dispatcher's routes: whatever pushes a
// document, undo and redo, and a cell; never a query, the save protocol or
// a command the dispatcher does not know.
TEST(EditorService, TheDirtyFamilyIsWhatMovesTheDocument) {
  for (const char* edit : {"doc-edit", "doc-table", "edit-text", "bold", "cell", "formula", "grid-paste", "rename-item",
                           "vector-command", "vector-import", "pixel-commit", "undo", "redo"})
    EXPECT_TRUE(workspace::isDirtyingCommand(edit)) << edit;
  for (const char* other : {"open", "save", "saved", "save-failed", "observe", "grid", "vector-libraries",
                            "pixel-paint", "db-frobnicate", ""})
    EXPECT_FALSE(workspace::isDirtyingCommand(other)) << other;
  for (std::string_view name : velmar::command_names()) {
    if (velmar::command_history(name) != velmar::History::Value) continue;
    EXPECT_FALSE(workspace::isDirtyingCommand(name)) << name;
  }
}

TEST(EditorService, SaveEndRefusesAStaleTokenAndKeepsThePendingSave) {
  EditorService service;
  openService(service, twoSubjects());
  Value begun = service.call("save-begin", L({}));
  std::string token = text(platform::keyed::get(begun, "token"));
  EXPECT_TRUE(platform::keyed::get(begun, "expected").is_null());

  std::string stale = std::to_string(std::stoll(token) + 1);
  EXPECT_EQ(failureOf(service, "save-end", L({T(stale), T("rev-1"), Value::boolean(true)})),
            "Invalid argument(s): Stale save acknowledgement");
  EXPECT_EQ(failureOf(service, "save-begin", L({})), "Invalid argument(s): A save is already pending");

  Value saved = service.call("save-end", L({T(token), T("rev-1"), Value::boolean(true)}));
  Value observation = platform::keyed::get(saved, "observation");
  EXPECT_EQ(status(observation), "Saved locally");
  EXPECT_EQ(text(storedRevision(observation)), "rev-1");
  EXPECT_EQ(failureOf(service, "save-end", L({T(token), T("rev-2"), Value::boolean(true)})),
            "Invalid argument(s): No save is pending");
}

TEST(EditorService, AFailedSaveShowsItsTextAndClearsThePendingSave) {
  EditorService service;
  openService(service, twoSubjects(), T("rev-0"));
  Value begun = service.call("save-begin", L({}));
  EXPECT_EQ(text(platform::keyed::get(begun, "expected")), "rev-0");
  Value ended = service.call("save-end", L({platform::keyed::get(begun, "token"), T("Disk full"), Value::boolean(false)}));
  Value observation = platform::keyed::get(ended, "observation");
  EXPECT_EQ(status(observation), "Disk full");
  EXPECT_EQ(text(storedRevision(observation)), "rev-0");
  EXPECT_NO_THROW(service.call("save-begin", L({})));
}

TEST(EditorService, RenameIsPreviewedThenCommittedAsSaved) {
  EditorService service;
  openService(service, twoSubjects(), T("rev-0"));
  Value rename = L({T("report"), T("Quarterly")});
  Value preview = service.call("preview-command", L({T("rename-item"), rename}));
  EXPECT_NE(text(platform::keyed::get(preview, "source")).find("Quarterly"), std::string::npos);
  EXPECT_EQ(text(platform::keyed::get(preview, "expected")), "rev-0");
  EXPECT_EQ(keys(service.call("command", L({T("undo"), L({})}))), kObservationOnly) << "the preview changed nothing";

  Value committed = service.call("commit-saved-command", L({T("rename-item"), rename, T("rev-1")}));
  Value observation = platform::keyed::get(committed, "observation");
  EXPECT_EQ(title(observation, "report"), "Quarterly");
  EXPECT_EQ(status(observation), "Saved locally");
  EXPECT_EQ(text(storedRevision(observation)), "rev-1");
  EXPECT_EQ(keys(committed), kFull);
}

// The session hands a text command the record of its subject's last view:
// the command then edits as it does alone, and a fault anywhere in the
// subject refuses it as it refuses the view, leaving the state as it was.
TEST(EditorService, TextCommandsOverTheLastViewAreCheckedAsTheWholeView) {
  namespace node = rt::node;
  auto failure = [](const std::function<void()>& run) -> std::string {
    try {
      run();
    } catch (const std::exception& e) {
      return platform::Failure::of(e).displayText();
    }
    return "";
  };
  Value first = L({T("report"), T("content"), T("0"), T("content")});
  Value second = L({T("report"), T("content"), T("1"), T("content")});

  workspace::EditorSession sound(T(d::itemSource({{"report", d::richSubject(4)}})), Value());
  sound.documentView(T("report"));
  Value third = L({T("report"), T("content"), T("2"), T("content")});
  struct Step {
    const char* command;
    Value arguments;
  } steps[] = {
      {"doc-edit", L({second, T(d::paragraphText(1)), T("One")})},
      {"doc-split", L({second, T("One"), Value::native(1), Value::native(1)})},
      {"doc-join", L({third, T("ne")})},
  };
  for (const Step& step : steps) {
    Value alone = velmar::f_velmar(L({T(step.command), sound.state(), step.arguments}));
    Value expected = velmar::records::state::document(velmar::records::step::state(alone));
    // Whatever the caller puts in the record's slot, the edit is the same.
    rt::ValueList given = step.arguments.items();
    given.push_back(T("the caller's record"));
    sound.commandNative(step.command, Value::list(std::move(given)));
    EXPECT_TRUE(rt::deep_equal(sound.document(), expected)) << step.command;
    sound.documentView(T("report"));
  }

  Value broken = node::map({d::entry("block", d::sym("paragraph")), d::entry("content", node::seq({node::text("b")})),
                            d::entry("format", node::text("bold"))});
  Value content = node::seq({d::paragraph({node::text("a")}), d::paragraph({node::text("b")}), broken});
  workspace::EditorSession faulty(T(d::itemSource({{"report", d::newSubject("document", {{"content", content}})}})), Value());
  EXPECT_EQ(failure([&] { faulty.documentView(T("report")); }), "Invalid argument(s): expected map");
  Value state = faulty.state();
  EXPECT_EQ(failure([&] { faulty.commandNative("doc-edit", L({first, T("a"), T("ab")})); }), "Invalid argument(s): expected map");
  EXPECT_EQ(failure([&] { faulty.commandNative("doc-join", L({second, T("b")})); }), "Invalid argument(s): expected map");
  EXPECT_TRUE(faulty.state().same(state));
}

std::string displayedFailure(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& e) {
    return platform::Failure::of(e).displayText();
  }
  return "";
}

// The source a save writes without anything remembered from earlier saves:
// through an unfrozen copy of the document, which no memo knows.
std::string fullSource(const std::string& source, const Value& document) {
  Value parsed = text::f_tx_parse(T(source));
  Value expectations = velmar::f_velmar(L({T("expectations"), Value(), L({workspace::rootOf(parsed)})}));
  Value prepared = velmar::f_velmar(L({T("prepare-document"), Value(), L({rt::r_import(document), expectations})}));
  return text(workspace::formatWith(parsed, velmar::rec::prepared::document(prepared)));
}

// The document with the map entries along `keys` rebuilt and the last one
// given `leaf`.
Value withAt(const Value& map, std::initializer_list<std::string_view> keys, const Value& leaf) {
  std::vector<std::string_view> path(keys);
  std::vector<Value> maps{map};
  for (size_t i = 0; i + 1 < path.size(); ++i) maps.push_back(*rt::node::map_find(maps.back(), path[i]));
  Value made = leaf;
  for (size_t i = path.size(); i-- > 0;) {
    rt::ValueList pairs = rt::node::map_pairs(maps[i]);
    for (Value& pair : pairs) {
      if (rt::node::payload(rt::node::pair_key(pair)).text_view() == path[i]) pair = rt::node::pair(rt::node::pair_key(pair), made);
    }
    made = rt::node::map(std::move(pairs));
  }
  return made;
}

// Each save after an edit reuses what the saves before it checked and
// encoded; over random cell edits, undos and redos, what it writes is what a
// save with nothing remembered writes, and a document that breaks its
// contract fails the same way and leaves the session as it was.
TEST(EditorService, AnIncrementalSaveWritesWhatAFullSaveWrites) {
  const std::string source =
      d::itemSource({{"book", d::sheetSubject(40, 4)}, {"report", d::richSubject(3)}});
  workspace::EditorSession session(T(source), Value());
  std::mt19937 rng(20261229);
  for (int step = 0; step < 60; ++step) {
    switch (rng() % 8) {
      case 0: session.commandNative("undo", L({})); break;
      case 1: session.commandNative("redo", L({})); break;
      default: {
        std::string column = "c" + std::to_string(rng() % 4), row = std::to_string(rng() % 40);
        session.commandNative("cell", L({T("book"), T("s"), T("columns"), T(column), T(row), T(std::to_string(rng() % 1000))}));
      }
    }
    Value document = session.document();
    ASSERT_EQ(text(session.serialize()), fullSource(source, document)) << "step " << step;

    Value state = session.state();
    Value broken = withAt(document, {"book", "sheets", "s", "rows"}, rt::node::text("many"));
    std::string full = displayedFailure([&] { fullSource(source, broken); });
    EXPECT_NE(full, "") << "the broken document fails its check";
    EXPECT_EQ(displayedFailure([&] { session.serialize(broken); }), full) << "step " << step;
    EXPECT_TRUE(session.state().same(state));
  }
}

// The same over a sheet whose columns are longer than a run of the memos
// (sequences of 64 items and more are remembered in runs of 16 to 128), its
// cells edited at the first, the middle, the last and any row.
TEST(EditorService, AnIncrementalSaveWritesWhatAFullSaveWritesAfterEditsInsideLongColumns) {
  constexpr int kRows = 300;
  const std::string source = d::itemSource({{"book", d::sheetSubject(kRows, 3)}});
  workspace::EditorSession session(T(source), Value());
  std::mt19937 rng(20261230);
  for (int step = 0; step < 40; ++step) {
    const int rows[] = {0, kRows / 2, kRows - 1, static_cast<int>(rng() % kRows)};
    switch (rng() % 6) {
      case 0: session.commandNative("undo", L({})); break;
      default: {
        std::string column = "c" + std::to_string(rng() % 3), row = std::to_string(rows[rng() % 4]);
        session.commandNative("cell", L({T("book"), T("s"), T("columns"), T(column), T(row), T(std::to_string(rng() % 1000))}));
      }
    }
    Value document = session.document();
    ASSERT_EQ(text(session.serialize()), fullSource(source, document)) << "step " << step;

    // One cell of a column made a map, which the contract refuses.
    std::string column = "c" + std::to_string(rng() % 3);
    const Value& columns = at_key(at_key(at_key(at_key(document, "book"), "sheets"), "s"), "columns");
    Value cells = test_support::with_item(at_key(at_key(columns, column), "values"),
                                          static_cast<size_t>(rows[rng() % 4]), rt::node::map({}));
    Value broken = withAt(document, {"book", "sheets", "s", "columns", column, "values"}, cells);
    std::string full = displayedFailure([&] { fullSource(source, broken); });
    EXPECT_NE(full, "") << "the broken document fails its check";
    EXPECT_EQ(displayedFailure([&] { session.serialize(broken); }), full) << "step " << step;
  }
}

TEST(EditorService, Refusals) {
  EditorService fresh;
  EXPECT_EQ(failureOf(fresh, "source", L({})), "Bad state: No document is open in this editor");
  EXPECT_EQ(failureOf(fresh, "frobnicate", L({})), "Bad state: Unknown editor operation: frobnicate");

  EditorService service;
  openService(service, twoSubjects());
  EXPECT_NE(failureOf(service, "open", L({T("report {"), Value()})).find(" at offset "), std::string::npos);
  Value snapshot = service.snapshot();
  EXPECT_EQ(title(platform::keyed::get(snapshot, "observation"), "report"), "Report") << "a failing open keeps the session";
  EXPECT_EQ(service.call("command-entropy", L({T("doc-edit"), L({})})).as_native(), 0);
}

}  // namespace
}  // namespace workspace_test
