// The document manager over real editor workers: the two orders it keeps
// beside the records, and a record that follows its own editor's snapshots
// and no other's.
#include "workspace/state/document_manager.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/documents.h"
#include "tests/workspace/support.h"

namespace workspace_test {
namespace {

namespace d = test_support::documents;
using workspace::DocumentManager;
using workspace::EditorPtr;

// Opens a separate editor on a source with one rich subject named "report". A failure is recorded
// here and comes back as null, so callers assert on the pointer before using it. Callers also
// close the editor when they are done.
EditorPtr openEditor() {
  auto opened = await(workspace::LiveEditor::open(T(d::itemSource({{"report", d::richSubject(2)}})), Value()));
  EXPECT_TRUE(opened.ok()) << failureText(opened);
  return opened.ok() ? opened.value() : nullptr;
}

// Gives the ids in the order the manager reports its open editors, so a test can compare order and
// content in one step.
std::vector<std::string> openIds(const DocumentManager& manager) {
  std::vector<std::string> ids;
  for (const auto& [id, editor] : manager.openEditors()) ids.push_back(id);
  return ids;
}

// The same for the listed rows, whose order is separate from that of the open editors.
std::vector<std::string> listedIds(const DocumentManager& manager) {
  std::vector<std::string> ids;
  for (const auto& [id, row] : manager.listedItems()) ids.push_back(id);
  return ids;
}

TEST(DocumentManager, ReplacingKeepsThePlaceAndTakingOutMovesLast) {
  EditorPtr one = openEditor(), two = openEditor(), three = openEditor();
  ASSERT_TRUE(one && two && three);
  DocumentManager manager;
  manager.putEditor("a", one);
  manager.putEditor("b", two);
  manager.putEditor("c", three);
  // "b" already has a place, so only its editor changes and the order stays a, b, c. The editor
  // one now stands under both "a" and "b".
  manager.putEditor("b", one);
  EXPECT_EQ(openIds(manager), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(manager.editorFor("b"), one);
  EXPECT_EQ(manager.takeEditor("a"), one);
  // The first call removed the editor, so asking again finds none and gives null.
  EXPECT_EQ(manager.takeEditor("a"), nullptr);
  // "a" lost its place when it was taken out, so it comes back at the end: a, b, c became b, c and
  // is now b, c, a.
  manager.putEditor("a", two);
  EXPECT_EQ(openIds(manager), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(manager.firstOpen(), "b");

  // Rows are kept in id order whatever the order they are listed in.
  manager.list("y", T("row y"));
  manager.list("x", T("row x"));
  // Listing an id again replaces its row instead of adding a second one.
  manager.list("x", T("row x again"));
  EXPECT_EQ(listedIds(manager), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(text(manager.listedItems().front().second), "row x again");
  manager.unlist("x");
  manager.list("w", T("row w"));
  manager.list("x", T("row x"));
  EXPECT_EQ(listedIds(manager), (std::vector<std::string>{"w", "x", "y"}));
  manager.unlist("w");

  // A removed item stays known as removed, and its tree row goes.
  manager.setRemoved("y", true);
  manager.unlist("y");
  EXPECT_TRUE(manager.removed("y"));
  EXPECT_FALSE(manager.listed("y"));
  EXPECT_FALSE(manager.removed("z"));
  EXPECT_EQ(manager.find("z"), nullptr) << "a read makes no record";
  // Closes each editor once through the local pointers, whatever ids it was stored under; one had
  // been put under two.
  for (const EditorPtr& editor : {one, two, three}) editor->close();
}

TEST(DocumentManager, ARecordFollowsItsOwnEditorsSnapshots) {
  EditorPtr editor = openEditor();
  ASSERT_TRUE(editor);
  DocumentManager manager;
  int changes = 0;
  QObject::connect(&manager, &DocumentManager::rowsChanged, [&] { ++changes; });
  manager.putEditor("report", editor);
  EXPECT_FALSE(manager.unsaved("report"));

  // The count is read just before the edit, so signals sent by putEditor are not mistaken for the
  // edit's own.
  int before = changes;
  // Each edit names the text that the one before it left in paragraph 0: the sample text becomes
  // "Edited", then "Again", then "Once more". Changing one of them means changing the next.
  ASSERT_TRUE(await(editor->command("doc-edit", docEdit(0, d::paragraphText(0), "Edited"))).ok());
  EXPECT_TRUE(manager.unsaved("report"));
  EXPECT_GT(changes, before) << "the observers hear of the new snapshot";
  FakeStore store;
  ASSERT_TRUE(await(editor->save(store.writer())).ok());
  EXPECT_FALSE(manager.unsaved("report"));

  // Once taken out, the editor no longer reaches the record.
  ASSERT_TRUE(await(editor->command("doc-edit", docEdit(0, "Edited", "Again"))).ok());
  // The record was unsaved again after the second edit, so the false below shows that taking the
  // editor out also clears that state.
  EXPECT_EQ(manager.takeEditor("report"), editor);
  EXPECT_FALSE(manager.unsaved("report"));
  before = changes;
  // The editor is still running and accepts the edit, yet neither the record nor the change count
  // moves.
  ASSERT_TRUE(await(editor->command("doc-edit", docEdit(0, "Again", "Once more"))).ok());
  EXPECT_FALSE(manager.unsaved("report"));
  EXPECT_EQ(changes, before);
  editor->close();
}

}  // namespace
}  // namespace workspace_test
