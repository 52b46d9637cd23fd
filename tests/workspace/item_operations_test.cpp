// New item, rename and remove on the real screen state over a fresh profile:
// the new record's identity, version, parent and revision, the rename saved
// through the live editor, the removal's tombstone and forgotten placement,
// a cancelled removal, and the creation time's form.
#include <QLineEdit>
#include <QStandardPaths>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "editors/host/host.h"
#include "storage/storage.h"
#include "tests/workspace/tree_support.h"
#include "workspace/screen/item_operations.h"
#include "workspace/screen/new_document_dialog.h"
#include "workspace/state/workspace_organisation.h"
#include "workspace/screen/workspace_window.h"
#include "workspace/state/workspace_state.h"

namespace workspace_test {
namespace {

namespace fs = std::filesystem;
using workspace::WorkspaceState;
using workspace::WorkspaceWindow;

// Each test gets a window of its own over a profile of its own. SetUp returns only once loading
// has ended and the organisation is open, and a failed ASSERT there keeps the test body from
// running, so tests use state and state->organisation without checking them.
struct ItemOperations : ::testing::Test {
  std::string profile;
  std::unique_ptr<WorkspaceWindow> state;

  void SetUp() override {
    // The directory carries the running test's name, so records left by one test are not found by
    // another. This matters because createDocument expects to find exactly one new record.
    profile = freshStoreDirectory(std::string("profile_") +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(profile);
    // Must come before the window is built: on Linux Qt derives AppDataLocation from
    // XDG_DATA_HOME, and storeDir() reads the same location.
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(profile));
    // With test mode on, QStandardPaths would ignore XDG_DATA_HOME and use its own test directory
    // instead of the profile.
    QStandardPaths::setTestModeEnabled(false);
    state = std::make_unique<WorkspaceWindow>(WorkspaceState::Options{true, true});
    ASSERT_TRUE(waitUntil([&] { return !state->loading(); }, 30000)) << state->messageText();
    // The remove test edits folders through state->organisation, so it has to be open before any
    // test body starts.
    ASSERT_TRUE(await(workspace::openOrganisation(*state)).ok());
  }
  void TearDown() override { state.reset(); }

  std::string storeDir() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString() + "/velmar-workspace";
  }
  // Reads the bytes as they are on disk, with no newline translation. A file that cannot be opened
  // gives an empty string, so a missing record shows up in the caller's checks and not here.
  std::string file(const std::string& name) {
    std::ifstream in(fs::path(storeDir()) / name, std::ios::binary);
    std::stringstream data;
    data << in.rdbuf();
    return data.str();
  }
  // Returns file names with their extension, in whatever order the directory gives them. The
  // directory iterator throws if the store directory does not exist yet.
  std::vector<std::string> newRecords() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(storeDir()))
      if (entry.path().filename().string().rfind("item-", 0) == 0) names.push_back(entry.path().filename().string());
    return names;
  }
  // Waits for the message and for busy to clear, because the text alone would not show that the
  // operation has let go of the state. Gives false after 20 seconds, and callers then print the
  // message that was there instead.
  bool says(const std::string& text) {
    return waitUntil([&] { return state->messageText() == text && !state->busy; }, 20000);
  }

  // Creates a document through the dialog; its id.
  std::string createDocument() {
    workspace::newItem(*state);
    workspace::NewDocumentDialog* dialog = nullptr;
    EXPECT_TRUE(waitUntil([&] { return (dialog = openDialog<workspace::NewDocumentDialog>()) != nullptr; }));
    // EXPECT_TRUE does not leave the function, and ASSERT cannot be used in one that returns a
    // value, so a dialog that did not open has to be caught by hand before it is dereferenced.
    if (!dialog) return {};
    EXPECT_EQ(dialog->titleField()->text(), "Untitled document");
    control(dialog, "Create")->click();
    EXPECT_TRUE(says("Created and saved on this device")) << state->messageText();
    auto records = newRecords();
    // Holds only for the first document of a profile, so a test can call this once. A test that
    // needs a second item writes its record itself.
    EXPECT_EQ(records.size(), 1u);
    // Drops the five characters of ".tvrl": a 26 character name such as item-0123456789abcdef.tvrl
    // becomes the 21 character id.
    return records.empty() ? std::string() : records[0].substr(0, records[0].size() - 5);
  }
};

TEST_F(ItemOperations, NewDocumentIsSavedAsAFirstRecord) {
  const std::string id = createDocument();
  EXPECT_TRUE(std::regex_match(id, std::regex("item-[0-9a-f]{16}"))) << id;
  const std::string text = file(id + ".tvrl");
  // The newline after the 1 is part of the pattern, so a version such as 10 would not match.
  EXPECT_TRUE(std::regex_search(text, std::regex("\n  version +1\n"))) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("\n  parent +null\n"))) << text;
  storage::StoredItem record = storage::readRecord(text);
  EXPECT_FALSE(record.parent);
  EXPECT_FALSE(record.deleted);
  // The revision is computed from the source text and is not a counter, so it can be checked again
  // from the record alone.
  EXPECT_EQ(record.revision, storage::revisionOf(record.source));
  EXPECT_NE(record.source.find("Untitled document"), std::string::npos);
  EXPECT_EQ(state->activeItem(), id);
  EXPECT_NE(state->documents.editorFor(id), nullptr);
  EXPECT_TRUE(state->documents.listed(id));
}

// Enter in the title makes the item, and what is typed next goes into it.
TEST_F(ItemOperations, EnterMakesTheItemAndTheKeyboardGoesToIt) {
  workspace::newItem(*state);
  workspace::NewDocumentDialog* dialog = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (dialog = openDialog<workspace::NewDocumentDialog>()) != nullptr; }));
  QTest::keyClick(dialog->titleField(), Qt::Key_Return);
  ASSERT_TRUE(says("Created and saved on this device")) << state->messageText();
  editors::EditorControl* shown = state->view() ? state->view()->shownEditor() : nullptr;
  ASSERT_NE(shown, nullptr);
  // Asks for the window's own focus widget, which is known even when the window is not the active
  // one. The widget must lie inside the shown editor, accept input methods and not be a line edit,
  // so focus left in a title field does not pass.
  EXPECT_TRUE(waitUntil([&] {
    QWidget* focused = shown->window()->focusWidget();
    return focused && shown->isAncestorOf(focused) && qobject_cast<QLineEdit*>(focused) == nullptr &&
           focused->testAttribute(Qt::WA_InputMethodEnabled);
  }));
}

TEST_F(ItemOperations, RenameSavesThroughTheLiveEditor) {
  const std::string id = createDocument();
  // Read before the rename, because the renamed record replaces this file and must name this
  // revision as its parent.
  const std::string before = storage::readRecord(file(id + ".tvrl")).revision;
  workspace::renameItem(*state, id, "Untitled document");
  workspace::RenameDialog* dialog = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (dialog = openDialog<workspace::RenameDialog>()) != nullptr; }));
  EXPECT_EQ(dialog->titleField()->text(), "Untitled document");
  // busy is already set while the dialog waits for an answer, not just during the save.
  EXPECT_TRUE(state->busy);
  // The blanks around the title are there to be trimmed: the checks below expect exactly "Field
  // notes".
  dialog->titleField()->setText("  Field notes ");
  QTest::keyClick(dialog->titleField(), Qt::Key_Return);
  ASSERT_TRUE(says("Renamed and saved on this device")) << state->messageText();
  storage::StoredItem record = storage::readRecord(file(id + ".tvrl"));
  EXPECT_EQ(record.parent, before);
  EXPECT_NE(record.source.find("Field notes"), std::string::npos) << record.source;
  EXPECT_EQ(state->itemTitle(id, ""), "Field notes");
}

TEST_F(ItemOperations, RemoveLeavesATombstoneAndForgetsThePlacement) {
  const std::string id = createDocument();
  // The item is put in a folder first so that there is a placement to forget. Without it
  // itemFolders() would not hold the id to begin with, and the wait after the removal would prove
  // nothing.
  ASSERT_TRUE(await(state->organisation->edit("create", "folder-a", "", "Notes")).ok());
  ASSERT_TRUE(await(state->organisation->edit("move-item", id, "folder-a", "")).ok());

  // Cancelled: nothing changes and busy clears at once.
  workspace::removeItem(*state, id, "Untitled document");
  workspace::RemoveDialog* dialog = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (dialog = openDialog<workspace::RemoveDialog>()) != nullptr; }));
  dialog->reject();
  ASSERT_TRUE(waitUntil([&] { return !state->busy; }));
  EXPECT_NE(state->documents.editorFor(id), nullptr);
  EXPECT_FALSE(storage::readRecord(file(id + ".tvrl")).deleted);

  workspace::removeItem(*state, id, "Untitled document");
  ASSERT_TRUE(waitUntil([&] { return (dialog = openDialog<workspace::RemoveDialog>()) != nullptr; }));
  control(dialog, "Remove document")->click();
  ASSERT_TRUE(waitUntil([&] { return state->organisation->itemFolders().count(id) == 0 && !state->busy; }, 20000));
  EXPECT_EQ(state->messageText(), "Removed “Untitled document” from this workspace");
  // The record file is still there and readable after the removal; it is marked as deleted instead
  // of being erased.
  storage::StoredItem record = storage::readRecord(file(id + ".tvrl"));
  EXPECT_TRUE(record.deleted);
  EXPECT_TRUE(state->documents.removed(id));
  EXPECT_EQ(state->documents.editorFor(id), nullptr);
  EXPECT_FALSE(state->documents.listed(id));
  EXPECT_NE(state->activeItem(), id);

  // After a restart the removed item stays closed.
  state.reset();
  // The old window is destroyed before this one is built, so what the new one knows about the
  // removal comes from the store and not from memory.
  state = std::make_unique<WorkspaceWindow>(WorkspaceState::Options{true, true});
  ASSERT_TRUE(waitUntil([&] { return !state->loading(); }, 30000));
  EXPECT_TRUE(state->documents.removed(id));
  EXPECT_EQ(state->documents.editorFor(id), nullptr);
  EXPECT_FALSE(state->documents.listed(id));

  // The built-in records database has no actions.
  EXPECT_EQ(workspace::itemActions(*state, "database", "Records database", nullptr), nullptr);
}

// After a restart a stored item is listed from its record and has no live
// editor until it is needed: removing it works from the record's revision,
// renaming it opens its editor first.
TEST_F(ItemOperations, RenameAndRemoveReachItemsNotOpenedYet) {
  const std::string renamed = createDocument();
  const std::string removed = "item-00000000000000aa";
  {
    const std::string source = storage::readRecord(file(renamed + ".tvrl")).source;
    // Writes a second record straight into the store, with the first one's source and no parent,
    // since createDocument serves for one item. The stream is a temporary, so the file is flushed
    // and closed at the end of this statement, before the restart reads it.
    std::ofstream(fs::path(storeDir()) / (removed + ".tvrl"))
        << storage::record(removed, storage::revisionOf(source), std::nullopt, source);
  }
  auto restart = [&] {
    state.reset();
    state = std::make_unique<WorkspaceWindow>(WorkspaceState::Options{true, true});
    ASSERT_TRUE(waitUntil([&] { return !state->loading(); }, 30000));
  };
  restart();
  for (const std::string& id : {renamed, removed}) {
    EXPECT_EQ(state->documents.editorFor(id), nullptr);
    EXPECT_TRUE(state->documents.listed(id));
  }

  workspace::removeItem(*state, removed, "Untitled document");
  workspace::RemoveDialog* confirm = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (confirm = openDialog<workspace::RemoveDialog>()) != nullptr; }));
  control(confirm, "Remove document")->click();
  ASSERT_TRUE(says("Removed “Untitled document” from this workspace")) << state->messageText();
  EXPECT_TRUE(storage::readRecord(file(removed + ".tvrl")).deleted);
  // Still no editor after the removal, so the tombstone was written without one being left open.
  EXPECT_EQ(state->documents.editorFor(removed), nullptr);

  workspace::renameItem(*state, renamed, "Untitled document");
  workspace::RenameDialog* dialog = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (dialog = openDialog<workspace::RenameDialog>()) != nullptr; }))
      << state->messageText();
  // The editor is there by the time the dialog shows, so the rename that follows has a live
  // document to go through.
  EXPECT_NE(state->documents.editorFor(renamed), nullptr);
  dialog->titleField()->setText("Opened late");
  QTest::keyClick(dialog->titleField(), Qt::Key_Return);
  ASSERT_TRUE(says("Renamed and saved on this device")) << state->messageText();
  EXPECT_NE(storage::readRecord(file(renamed + ".tvrl")).source.find("Opened late"), std::string::npos);
  EXPECT_EQ(state->treeItems()[0].title, "Opened late");
}

// Takes microseconds since 1970. In 1'700'000'000'123'000 the last three digits are zero, so the
// fraction is .123; with 123'456 they are not, and six digits are written. Zero still gets its
// three digits.
TEST(CreationTime, MillisecondsUnlessMicrosecondsMatter) {
  EXPECT_EQ(workspace::creationTime(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(workspace::creationTime(1'700'000'000'123'000), "2023-11-14T22:13:20.123Z");
  EXPECT_EQ(workspace::creationTime(1'700'000'000'123'456), "2023-11-14T22:13:20.123456Z");
}

}  // namespace
}  // namespace workspace_test
