// The live editor over real editor workers. A spy between the transport and
// each worker records the requests that reach it and can hold back the
// requests of one operation, so that a test can close an editor while a
// request is in flight.
#include "workspace/hosting/live_editor.h"

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/records/rich_view.h"
#include "document/records/sheet.h"
#include "editors/database/database_model.h"
#include "tests/support/documents.h"
#include "tests/workspace/support.h"
#include "workspace/hosting/generated/records.h"

namespace workspace_test {
namespace {

namespace d = test_support::documents;
using workspace::LiveEditor;
using platform::Message;
using platform::SendPort;

// The two messages tell apart how far a request got: kStopped is for one already sent when the
// editor closed, kClosed for one still queued or asked for afterwards.
constexpr const char* kStopped = "Bad state: Editor stopped; unconfirmed edits were not acknowledged.";
constexpr const char* kClosed = "Bad state: Editor is closed";

// Shared by the test and the ports placed in front of one worker. operations and arguments grow
// together, so the same index in both describes one request.
struct Spy {
  std::vector<std::string> operations;  // in the order they were sent
  std::vector<Value> arguments;
  std::string hold;                     // requests of this operation wait for release()
  std::vector<std::function<void()>> held;

  // Counts held requests too, since they are recorded before they are held back.
  int count(const std::string& operation) const {
    return static_cast<int>(std::count(operations.begin(), operations.end(), operation));
  }
  // Empties the list and lifts the hold before sending, so requests made from then on go straight
  // through and nothing is added to the list being walked.
  void release() {
    auto waiting = std::move(held);
    held.clear();
    hold.clear();
    for (auto& send : waiting) send();
  }
};

// Sits in front of the worker's request port; used on the interface thread.
class SpyPort : public platform::SendPort {
 public:
  SpyPort(std::shared_ptr<platform::SendPort> inner, std::shared_ptr<Spy> spy) : inner_(std::move(inner)), spy_(std::move(spy)) {}
  bool send(const platform::Message& m) override {
    std::string operation = text(workspace::rec::worker_request::operation(m.value));
    spy_->operations.push_back(operation);
    spy_->arguments.push_back(workspace::rec::worker_request::arguments(m.value));
    if (operation == spy_->hold) {
      // The closure keeps its own reference to the worker's port, so a held request can still be
      // sent after this spy port is gone.
      auto inner = inner_;
      spy_->held.push_back([inner, m] { inner->send(m); });
      // Reports success although nothing was passed on, so the editor treats the request as sent
      // and waits for its answer.
      return true;
    }
    return inner_->send(m);
  }
  void close() override { inner_->close(); }

 private:
  std::shared_ptr<platform::SendPort> inner_;
  std::shared_ptr<Spy> spy_;
};

// Swaps the worker's handshake port for a spy in front of it.
class SpyingStartup : public platform::SendPort {
 public:
  SpyingStartup(std::shared_ptr<platform::SendPort> inner, std::shared_ptr<Spy> spy) : inner_(std::move(inner)), spy_(std::move(spy)) {}
  bool send(const platform::Message& m) override {
    // The handshake message carries the port on which the worker takes requests. Replacing it
    // here, with the value unchanged, puts the spy in the path of the requests that follow.
    return inner_->send(platform::Message{m.value, std::make_shared<SpyPort>(m.port, spy_)});
  }
  void close() override { inner_->close(); }

 private:
  std::shared_ptr<platform::SendPort> inner_;
  std::shared_ptr<Spy> spy_;
};

// Runs the real serveEditor and wraps only its startup port. The entry holds the spy by shared
// pointer, so the spy lives at least as long as the options that refer to it.
workspace::TransportOptions spied(std::shared_ptr<Spy> spy) {
  workspace::TransportOptions options;
  options.entry = [spy](std::shared_ptr<platform::SendPort> startup) {
    workspace::serveEditor(std::make_shared<SpyingStartup>(startup, spy));
  };
  return options;
}

// The document used by most tests here: "report" with three text blocks and "book" with a sheet of
// three rows and two columns. The expected counts below depend on these sizes.
std::string twoSubjects() { return d::itemSource({{"report", d::richSubject(3)}, {"book", d::sheetSubject(3, 2)}}); }

// Opens an editor and waits for it, then closes it when the scope ends. If the open fails, the
// test is marked as failed and editor stays null. The default revision is null, which stands for a
// document not stored yet.
struct Opened {
  std::shared_ptr<Spy> spy = std::make_shared<Spy>();
  std::shared_ptr<LiveEditor> editor;
  explicit Opened(const std::string& source = twoSubjects(), Value revision = Value()) {
    auto r = await(LiveEditor::open(T(source), revision, spied(spy)));
    EXPECT_TRUE(r.ok()) << failureText(r);
    if (r.ok()) editor = r.value();
  }
  ~Opened() {
    if (editor) editor->close();
  }
  std::string source() { return text(await(editor->serialize()).value()); }
};

// Runs the event loop in up to 400 short turns until the condition holds. The condition is
// evaluated once more for the result, so it must be one that can be asked repeatedly.
bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 400 && !condition(); ++i) drain(10);
  return condition();
}

TEST(LiveEditor, OpensWithTheFirstSnapshotAndReadsItsCopies) {
  Opened o;
  ASSERT_TRUE(o.editor);
  // Opening costs a single request, so the title, status and copies read below came with its
  // answer.
  EXPECT_EQ(o.spy->operations, std::vector<std::string>{"open"});
  EXPECT_EQ(title(o.editor->observation(), "report"), "Report");
  EXPECT_EQ(status(o.editor->observation()), "Not saved on this device");
  Value document = o.editor->document("report");
  EXPECT_GT(document.items().size(), 0u);
  Value grid = o.editor->grid("book");
  EXPECT_GT(grid.items().size(), 0u);

  // What a subject without a projection reads.
  EXPECT_EQ(text(o.editor->vector("report")), "{}");
  // A subject that does not exist reads as an empty value from these four readers, not as an
  // error.
  for (auto read : {&LiveEditor::grid, &LiveEditor::fields, &LiveEditor::document, &LiveEditor::exportFormats})
    EXPECT_EQ(rt::r_length((o.editor.get()->*read)("missing")).as_native(), 0);

  // The source ends inside an open brace, so it cannot be parsed, and the failure says at which
  // offset.
  auto failed = await(LiveEditor::open(T("report {"), Value()));
  EXPECT_NE(failureText(failed).find(" at offset "), std::string::npos);
}

// The database item read from the document the worker holds is the one
// its source gives, its image decoded, so an open need neither parse the
// source nor decode the image again; a document without one is refused as
// its source is.
TEST(LiveEditor, ReadsTheDatabaseItemFromItsDocumentAsItsSourceGivesIt) {
  using editors::DatabaseModel;
  // The length is given because the first byte is a zero, at which a plain C string would end. The
  // zero and the 0xff byte also show that the image is carried as bytes and not as text.
  const std::string image("\0\x01 image \xff bytes", 16);
  const std::string source =
      DatabaseModel::itemSource(std::nullopt, "item-a1", "Stock", editors::base64Encode(image));
  Opened o(source);
  ASSERT_TRUE(o.editor);
  auto read = await(o.editor->databaseItem());
  ASSERT_TRUE(read.ok()) << failureText(read);
  const Value parsed = DatabaseModel::readItemImage(source);
  EXPECT_EQ(DatabaseModel::titleOf(read.value()), DatabaseModel::titleOf(parsed));
  EXPECT_EQ(DatabaseModel::imageBytesOf(read.value()).bytes_view(), DatabaseModel::imageBytesOf(parsed).bytes_view());
  EXPECT_EQ(DatabaseModel::titleOf(read.value()), "Stock");
  EXPECT_EQ(DatabaseModel::imageBytesOf(read.value()).bytes_view(), image);

  Opened other;
  ASSERT_TRUE(other.editor);
  auto refused = await(other.editor->databaseItem());
  std::string parsing;
  try {
    // Expected to throw: its message is the one the worker's refusal must contain. If it did not
    // throw, parsing would stay empty and be found in any message, hence the check that it is not
    // empty.
    DatabaseModel::readItemAnswer(twoSubjects());
  } catch (const std::exception& e) {
    parsing = platform::Failure::of(e).message();
  }
  ASSERT_FALSE(parsing.empty());
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.failure().message().find(parsing), std::string::npos) << refused.failure().message();
}

TEST(LiveEditor, QueuedCommandsReachTheWorkerInOrderPastAFailure) {
  Opened o;
  std::string p1 = d::paragraphText(1);
  // All three commands are issued before any is awaited, so the second and third have to queue.
  // The last edit names "Alpha", the text the first one leaves, and so relies on the order being
  // kept.
  auto first = o.editor->command("doc-edit", docEdit(1, p1, "Alpha"));
  auto broken = o.editor->command("no-such-command", L({}));
  auto second = o.editor->command("doc-edit", docEdit(1, "Alpha", "Beta"));
  EXPECT_TRUE(await(first).ok());
  EXPECT_EQ(failureText(await(broken)), "Bad state: Invalid argument(s): Unknown application command");
  auto last = await(second);
  EXPECT_TRUE(last.ok()) << failureText(last);
  EXPECT_EQ(status(o.editor->observation()), "Unsaved changes");
  EXPECT_TRUE(rt::truth(observation::can_undo(o.editor->observation()))) << "can undo";
  EXPECT_NE(o.source().find("\"Beta\""), std::string::npos);
}

// An edit's snapshot carries its block's view alone; the copy the editor
// reads is whole again, equal to a fresh projection, and shares every other
// block view with the copy before it.
TEST(LiveEditor, AnEditedViewSharesTheBlocksThatDidNotChange) {
  namespace rich = velmar::rich;
  Opened o;
  auto blocksOf = [&] {
    Value document = o.editor->document("report");
    return rt::ValueList(rt::item_at(document, rich::views::document::kBlocks).items());
  };
  // Taken once, before the edit and its undo. Both steps are compared with these first views, so
  // the outer blocks must survive two changes as the same values.
  rt::ValueList opened = blocksOf();
  ASSERT_EQ(opened.size(), 3u);
  struct Step {
    const char* command;
    Value arguments;
    std::string second;  // the text of the second block afterwards
  } steps[] = {
      {"doc-edit", docEdit(1, d::paragraphText(1), "Alpha"), "Alpha"},
      {"undo", L({}), d::paragraphText(1)},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command);
    Value fieldsBefore = o.editor->fields("report");
    ASSERT_TRUE(await(o.editor->command(step.command, step.arguments)).ok());
    rt::ValueList now = blocksOf();
    ASSERT_EQ(now.size(), 3u);
    // same() asks whether it is the very value held before, where deep_equal would also accept an
    // equal copy.
    EXPECT_TRUE(now[0].same(opened[0]) && now[2].same(opened[2]));
    // The field entries of the other blocks are the ones held before too.
    Value fields = o.editor->fields("report");
    ASSERT_EQ(fields.items().size(), 3u);
    std::string kept;
    for (size_t i = 0; i < fields.items().size(); ++i)
      kept += fields.items()[i].same(rt::item_at(fieldsBefore, i)) ? '1' : '0';
    // One digit for each block, 1 where the entry was kept: the first and third are shared, and
    // the edited second one is new.
    EXPECT_EQ(kept, "101");
    const Value& run = rt::item_at(now[1], rich::views::block::kRuns).items().front();
    EXPECT_EQ(text(rt::item_at(run, rich::views::run::kText)), step.second);
    // An editor opened on the present source projects the document from scratch, which gives a
    // reference for the copy put together from changes.
    Opened fresh(o.source());
    EXPECT_TRUE(rt::deep_equal(o.editor->document("report"), fresh.editor->document("report")));
    EXPECT_TRUE(rt::deep_equal(fields, fresh.editor->fields("report")));
  }
}

// A cell edit sends the grid as its change: the column it did not touch and
// the unchanged rows of the one it did are the very values held before, and
// the whole is the grid of the document opened afresh. A row added goes
// with its column whole.
TEST(LiveEditor, AnEditedGridSharesTheColumnsAndRowsThatDidNotChange) {
  namespace sheet = velmar::records::grid_sheet;
  namespace column = velmar::records::grid_column;
  Opened o;
  auto columnsOf = [&] {
    Value grid = o.editor->grid("book");
    Value columns = sheet::columns(grid.items().front());
    return rt::ValueList(columns.items());
  };
  auto cell = [](const char* row, const char* input) {
    return L({T("book"), T("s"), T("columns"), T("c0"), T(row), T(input)});
  };
  struct Step {
    const char* command;
    Value arguments;
    size_t rowsKept;  // rows of c0 whose texts are the ones held before
  } steps[] = {{"cell", cell("1", "42"), 2}, {"undo", L({}), 2}, {"cell", cell("3", "7"), 0}};
  // Rows count from zero. Editing row 1 of three leaves the texts of rows 0 and 2, so two are
  // kept, and the undo does the same. Row 3 lies one past the end, so a row is added and no text
  // of the column is kept.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command);
    // Taken anew for each step, since each is compared with the state just before it.
    rt::ValueList before = columnsOf();
    ASSERT_EQ(before.size(), 2u);
    ASSERT_TRUE(await(o.editor->command(step.command, step.arguments)).ok());
    rt::ValueList now = columnsOf();
    ASSERT_EQ(now.size(), 2u);
    // The second column is untouched by an edit in c0, but an added row makes it longer too, so it
    // is the same value only in the first two steps.
    EXPECT_EQ(now[1].same(before[1]), step.rowsKept > 0);
    Value nowTexts = column::texts(now[0]), heldTexts = column::texts(before[0]);
    const rt::ValueList& texts = nowTexts.items();
    const rt::ValueList& held = heldTexts.items();
    size_t kept = 0;
    // Stops at the shorter list, because after a row is added the two lengths differ.
    for (size_t r = 0; r < texts.size() && r < held.size(); ++r) kept += texts[r].same(held[r]) ? 1 : 0;
    EXPECT_EQ(kept, step.rowsKept);
    Opened fresh(o.source());
    EXPECT_TRUE(rt::deep_equal(o.editor->grid("book"), fresh.editor->grid("book")));
  }
}

TEST(LiveEditor, CellEditsThatAddRowsCarryFreshRowIdentities) {
  Opened o;
  auto cell = [&](const char* row, const char* input) {
    return o.editor->command("cell", L({T("book"), T("s"), T("columns"), T("c0"), T(row), T(input)}));
  };
  struct Case {
    const char* row;
    size_t sent;  // arguments of the "command" request's command
    int rows;     // rows of the sheet afterwards
  } cases[] = {{"1", 6, 3}, {"4", 7, 5}};
  for (const Case& c : cases) {
    auto r = await(cell(c.row, "42"));
    ASSERT_TRUE(r.ok()) << failureText(r);
    // The last request is the command itself, so the one before it must be the request for
    // entropy.
    EXPECT_EQ(o.spy->operations.end()[-2], "command-entropy");
    // "command-entropy" takes [command, arguments]; a cell entry that adds
    // rows gets the new row identities as its last argument.
    Value sent = o.spy->arguments.back().items().back();
    ASSERT_EQ(sent.items().size(), c.sent) << c.row;
    if (c.sent == 7) {
      const Value& fresh = sent.items().back();
      ASSERT_EQ(fresh.items().size(), 2u);
      for (const Value& id : fresh.items()) EXPECT_TRUE(std::regex_match(text(id), std::regex("row-[0-9a-f]{16}")));
      // The two added rows must not share an identity.
      EXPECT_NE(text(fresh.items().front()), text(fresh.items().back()));
    }
    EXPECT_TRUE(std::regex_search(o.source(), std::regex("rows +" + std::to_string(c.rows) + "\n"))) << c.row;
  }
  auto edit = await(o.editor->command("doc-edit", docEdit(0, d::paragraphText(0), "x")));
  EXPECT_TRUE(edit.ok());
  // Two, one for each cell edit: the edit of an existing row asked as well, although it needed no
  // new identity.
  EXPECT_EQ(o.spy->count("command-entropy"), 2) << "no entropy is asked for other commands";
}

TEST(LiveEditor, SaveHandsOutTheTextStoresItAndAcknowledges) {
  Opened o;
  FakeStore store;
  auto saved = await(o.editor->save(store.writer()));
  ASSERT_TRUE(saved.ok()) << failureText(saved);
  ASSERT_EQ(store.writes.size(), 1u);
  EXPECT_EQ(store.writes[0].text, twoSubjects()) << "an unedited document is written as it was opened";
  // The document was opened without a revision, so the store is told to expect none.
  EXPECT_TRUE(store.writes[0].expected.is_null());
  EXPECT_EQ(status(o.editor->observation()), "Saved locally");
  EXPECT_EQ(text(storedRevision(o.editor->observation())), "rev-1");

  // A failing writer: the worker hears of it first, then the caller.
  store.failWith = "Disk full";
  ASSERT_TRUE(await(o.editor->command("doc-edit", docEdit(0, d::paragraphText(0), "Edited"))).ok());
  auto failed = await(o.editor->save(store.writer()));
  EXPECT_EQ(failureText(failed), "Bad state: Disk full");
  EXPECT_EQ(status(o.editor->observation()), "Bad state: Disk full");
  EXPECT_EQ(text(storedRevision(o.editor->observation())), "rev-1");
  // The failed save had expected rev-1, and since the stored revision did not move, the next save
  // can start from it again.
  EXPECT_EQ(text(store.writes[1].expected), "rev-1");

  store.failWith.clear();
  EXPECT_TRUE(await(o.editor->save(store.writer())).ok()) << "no save was left pending";
  EXPECT_NE(store.writes[2].text.find("Edited"), std::string::npos);
  // The failed attempt is counted among the store's writes, so this one is the third.
  EXPECT_EQ(text(storedRevision(o.editor->observation())), "rev-3");
}

TEST(LiveEditor, AnEditQueuedDuringASaveWaitsForTheAcknowledgement) {
  Opened o;
  // Left unresolved, so the save stays between its beginning and its end until the test decides
  // otherwise.
  platform::Promise<Value> stored;
  auto save = o.editor->save([&](const Value&, const Value&) { return stored.future(); });
  auto edit = o.editor->command("doc-edit", docEdit(0, d::paragraphText(0), "Later"));
  ASSERT_TRUE(eventually([&] { return status(o.editor->observation()) == "Saving…"; }));
  // Gives the queued edit a further chance to slip past the save, so that the count of zero means
  // something.
  drain();
  EXPECT_EQ(o.spy->count("command"), 0);
  stored.resolve(T("rev-1"));
  EXPECT_TRUE(await(save).ok());
  EXPECT_TRUE(await(edit).ok());
  // The edit is sent after save-end, so the saved text does not contain it. That is why the status
  // ends as unsaved while the stored revision is already rev-1.
  EXPECT_EQ(o.spy->operations, (std::vector<std::string>{"open", "save-begin", "save-end", "command"}));
  EXPECT_EQ(status(o.editor->observation()), "Unsaved changes");
  EXPECT_EQ(text(storedRevision(o.editor->observation())), "rev-1");
}

TEST(LiveEditor, RenameStoresTheRenamedTextBeforeTheWorkerAppliesIt) {
  Opened o(twoSubjects(), T("rev-0"));
  FakeStore store;
  store.failWith = "Offline";
  auto refused = await(o.editor->saveCommand(L({T("report"), T("Quarterly")}), store.writer()));
  EXPECT_EQ(failureText(refused), "Bad state: Offline");
  // The commit is sent after the store has accepted the text. With the store refusing, the worker
  // was not asked to apply anything, and the old title stays.
  EXPECT_EQ(o.spy->count("commit-saved-command"), 0);
  EXPECT_EQ(title(o.editor->observation(), "report"), "Report");
  EXPECT_EQ(o.source(), twoSubjects()) << "the worker's document is unchanged";

  store.failWith.clear();
  auto renamed = await(o.editor->saveCommand(L({T("report"), T("Quarterly")}), store.writer()));
  ASSERT_TRUE(renamed.ok()) << failureText(renamed);
  EXPECT_NE(store.writes[1].text.find("\"Quarterly\""), std::string::npos);
  EXPECT_EQ(text(store.writes[1].expected), "rev-0");
  EXPECT_EQ(title(o.editor->observation(), "report"), "Quarterly");
  EXPECT_EQ(status(o.editor->observation()), "Saved locally");
  EXPECT_EQ(text(storedRevision(o.editor->observation())), "rev-2");
  EXPECT_EQ(o.source(), store.writes[1].text) << "what was stored is what the worker holds";
}

TEST(LiveEditor, RemoveHandsTheStoredRevisionToTheRemover) {
  Opened o(twoSubjects(), T("rev-7"));
  Value given;
  // The remover is given the revision the editor was opened with, and whatever it resolves to
  // becomes the result of remove().
  auto removed = await(o.editor->remove([&](const Value& revision) {
    given = revision;
    return platform::Task<Value>::resolved(T("gone"));
  }));
  EXPECT_EQ(text(removed.value()), "gone");
  EXPECT_EQ(text(given), "rev-7");
}

TEST(LiveEditor, ClosingFailsTheRequestInFlightAndEverythingQueuedBehindIt) {
  Opened o;
  o.spy->hold = "command";
  auto inFlight = o.editor->command("doc-edit", docEdit(0, d::paragraphText(0), "Lost"));
  auto queued = o.editor->command("undo", L({}));
  // The first command has to reach the spy before the close. Closed any earlier, it would still be
  // in the queue and fail with the other message.
  ASSERT_TRUE(eventually([&] { return o.spy->held.size() == 1; }));
  o.editor->close();
  // The held request goes on to the port after the close, and must not change how the command
  // ends.
  o.spy->release();
  EXPECT_EQ(failureText(await(inFlight)), kStopped);
  EXPECT_EQ(failureText(await(queued)), kClosed);
  EXPECT_EQ(failureText(await(o.editor->serialize())), kClosed);
  EXPECT_TRUE(o.editor->close().settled()) << "a second close does nothing";
  // The undo would also have been sent as a "command" request, so a count of one shows it did not
  // leave the queue.
  EXPECT_EQ(o.spy->count("command"), 1);
}

TEST(LiveEditor, OtherItemsKeepEditingWhileOneWorkerIsKilled) {
  // Each editor has its own worker and its own spy, so the hold set on b does not touch a or c.
  Opened a, b, c;
  b.spy->hold = "command";
  auto stopped = b.editor->command("doc-edit", docEdit(0, d::paragraphText(0), "Lost"));
  ASSERT_TRUE(eventually([&] { return b.spy->held.size() == 1; }));
  b.editor->close();
  b.spy->release();
  for (Opened* o : {&a, &c}) {
    auto r = await(o->editor->command("doc-edit", docEdit(0, d::paragraphText(0), "Kept")));
    ASSERT_TRUE(r.ok()) << failureText(r);
    EXPECT_EQ(status(o->editor->observation()), "Unsaved changes");
    EXPECT_NE(o->source().find("\"Kept\""), std::string::npos);
  }
  EXPECT_EQ(failureText(await(stopped)), kStopped);
  // The status is still the one from opening, as the lost edit reported nothing back.
  EXPECT_EQ(status(b.editor->observation()), "Not saved on this device") << "no event of the killed worker arrived";
}

TEST(LiveEditor, ResourceLoadsAreCachedOnlyWhenTheySucceed) {
  Opened o;
  // Both loads are asked for before either is awaited, so the second has to share the first one's
  // request and not just a finished result.
  auto first = o.editor->resource(T("report"), T("logo"));
  auto second = o.editor->resource(T("report"), T("logo"));
  EXPECT_EQ(await(first).value().bytes_view(), "PNG");
  EXPECT_EQ(await(second).value().bytes_view(), "PNG");
  EXPECT_EQ(o.spy->count("resource"), 1);

  for (int attempt = 1; attempt <= 2; ++attempt) {
    auto missing = await(o.editor->resource(T("report"), T("chart")));
    EXPECT_EQ(failureText(missing), "Bad state: Invalid argument(s): This picture is not stored in the document");
    // One successful load plus the failed attempts so far: two requests after the first try and
    // three after the second.
    EXPECT_EQ(o.spy->count("resource"), 1 + attempt) << "a failed load is tried again";
  }
  EXPECT_TRUE(await(o.editor->resource(T("report"), T("logo"), "picture-1")).ok());
  // Three requests so far and one more: the logo was loaded before, but not under the key
  // "picture-1".
  EXPECT_EQ(o.spy->count("resource"), 4) << "another key is another load";
}

}  // namespace
}  // namespace workspace_test
