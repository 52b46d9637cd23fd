// The folder organisation over a real store on disk: the first edit creates
// the item, edits queue one after the other, refusals leave the view and the
// chain alone, a tombstoned item gives way to a new copy, and a change asked
// for while the item is in conflict says that it was dropped.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "storage/storage.h"
#include "tests/workspace/support.h"
#include "workspace/state/workspace_organisation.h"

namespace workspace_test {
namespace {

using platform::Done;
using workspace::OrganisationFolder;
using workspace::WorkspaceOrganisation;

// Gives each test a path of its own: the process id keeps runs side by side apart, and remove_all
// clears what an earlier process with the same id left behind. With process 4321, "first" ends in
// velmar_organisation_first_4321. The directory is not created here.
std::string freshDirectory(const std::string& name) {
  std::string dir = testing::TempDir() + "velmar_organisation_" + name + "_" + std::to_string(::getpid());
  std::filesystem::remove_all(dir);
  return dir;
}

// The store is declared before the organisation, which is built on a reference to it, so the
// fixture lets go of the organisation first when it is torn down.
struct Organisation : ::testing::Test {
  std::unique_ptr<storage::WorkspaceHost> store;
  std::shared_ptr<WorkspaceOrganisation> organisation;
  // Counts the calls of the listener that open() registers.
  int published = 0;

  // Must run before anything else in a test, since both pointers are null until then. The listener
  // captures the fixture itself.
  void open(const std::string& name) {
    store = storage::WorkspaceHost::openDirectory(freshDirectory(name));
    organisation = std::make_shared<WorkspaceOrganisation>(*store);
    organisation->listen([this] { ++published; });
  }
  // Reads the store directly and not through the organisation, so it shows what was written,
  // whatever the view says. It is empty when the store has no such item.
  std::optional<storage::StoredItem> stored(const std::string& id) { return store->read(id).get(); }
  // Waits for the edit to finish before returning, so edits made through it never overlap. Tests
  // that need several edits in the queue call organisation->edit themselves and keep the tasks.
  std::string edit(const std::string& command, const std::string& id, const std::string& folder = "",
                   const std::string& name = "") {
    return failureText(await(organisation->edit(command, id, folder, name)));
  }
};

const std::string kOk = "(succeeded)";

TEST_F(Organisation, FirstEditCreatesTheItemAndQueuedEditsChain) {
  open("first");
  EXPECT_EQ(failureText(await(organisation->reload())), kOk);
  EXPECT_TRUE(organisation->folders().empty());
  EXPECT_FALSE(stored("workspace-organisation"));  // a reload writes nothing

  // Two edits asked for at once: the second reads what the first wrote.
  auto first = organisation->edit("create", "folder-a", "", "Plans");
  // The parent named here is made by the edit before it, which nobody has awaited yet. The request
  // can only succeed if its destination is checked when its turn comes, not when it is asked for.
  auto second = organisation->edit("create", "folder-b", "folder-a", "Drafts");
  EXPECT_EQ(failureText(await(first)), kOk);
  EXPECT_EQ(failureText(await(second)), kOk);
  EXPECT_EQ(organisation->folders(),
            (std::vector<OrganisationFolder>{{"folder-a", "Plans", ""}, {"folder-b", "Drafts", "folder-a"}}));

  auto record = stored("workspace-organisation");
  ASSERT_TRUE(record);
  // Searching backwards from position 0 can only match at the start, so a result of 0 means that
  // the source begins with this header.
  EXPECT_EQ(record->source.rfind("%tavrel 0 velmar/organisation/v0\n", 0), 0u) << record->source;
  ASSERT_TRUE(record->parent);  // the second write replaced the first at its revision
  // Three operations have finished by now, the reload and two edits, and one notification is
  // expected for each.
  EXPECT_EQ(published, 3);

  // Placements, the top level kept as an empty placement, and forgetting.
  EXPECT_EQ(edit("move-item", "item-1", "folder-b"), kOk);
  EXPECT_EQ(organisation->parentOf("item-1"), "folder-b");
  EXPECT_EQ(edit("move-item", "item-1", ""), kOk);
  // parentOf gives an empty string both for an item placed at the top level and for one without a
  // placement. Only the entry in itemFolders tells the two apart: it stays after the move and goes
  // with forget-item.
  EXPECT_EQ(organisation->itemFolders().count("item-1"), 1u);
  EXPECT_EQ(organisation->parentOf("item-1"), "");
  EXPECT_EQ(edit("forget-item", "item-1"), kOk);
  EXPECT_EQ(organisation->itemFolders().count("item-1"), 0u);
  EXPECT_EQ(organisation->parentOf("never-placed"), "");

  // Another handle on the same store reads the same view.
  WorkspaceOrganisation again(*store);
  EXPECT_EQ(failureText(await(again.reload())), kOk);
  EXPECT_EQ(again.folders(), organisation->folders());
}

TEST_F(Organisation, RefusalsLeaveViewAndChainIntact) {
  open("refusals");
  ASSERT_EQ(edit("create", "folder-a", "", "A"), kOk);
  ASSERT_EQ(edit("create", "folder-b", "folder-a", "B"), kOk);
  ASSERT_EQ(edit("move-item", "item-1", "folder-b"), kOk);
  auto before = organisation->folders();
  // Kept so that the end of the test can tell that the rename really was written.
  auto revision = stored("workspace-organisation")->revision;

  // The request holds command, id, folder and name in the order that edit takes them. Every row
  // needs all four strings, because the loop below indexes them without a check.
  struct Case {
    std::vector<std::string> request;
    std::string refusal;
  };
  const Case cases[] = {
      {{"remove", "folder-b", "", ""}, "Move the contents out before removing this folder"},
      {{"move-folder", "folder-a", "folder-b", ""}, "A folder cannot be placed inside itself or its children"},
      {{"rename", "folder-x", "", "New"}, "The folder no longer exists"},
      {{"create", "folder-c", "folder-x", "C"}, "The destination folder no longer exists"},
      {{"create", "folder-a", "", "Again"}, "Folder identity already exists"},
      {{"create", "folder-c", "", " \t "}, "Enter a folder name"},
      {{"shuffle", "folder-a", "", ""}, "Unknown organisation command"},
  };
  std::vector<platform::Task<platform::Done>> queued;
  // Nothing is awaited until all requests are in, so the seven refusals and the rename stand in
  // the chain together and a refusal that broke it would fail the rename too.
  for (const Case& c : cases) queued.push_back(organisation->edit(c.request[0], c.request[1], c.request[2], c.request[3]));
  auto after = organisation->edit("rename", "folder-a", "", "Renamed");  // queued behind every refusal
  for (size_t i = 0; i < queued.size(); ++i)
    EXPECT_EQ(failureText(await(queued[i])), "Invalid argument(s): " + std::string(cases[i].refusal));
  EXPECT_EQ(failureText(await(after)), kOk);
  // Only this name differs from the view taken before the refusals. The comparison therefore also
  // shows that no refused request left a folder, a name or a parent behind.
  before[0].name = "Renamed";
  EXPECT_EQ(organisation->folders(), before);
  EXPECT_NE(stored("workspace-organisation")->revision, revision);
}

TEST_F(Organisation, StoredValueThatCannotBeViewedKeepsThePreviousView) {
  open("broken");
  ASSERT_EQ(edit("create", "folder-a", "", "A"), kOk);
  auto revision = stored("workspace-organisation")->revision;
  // Each folder names the other as its parent, so the text has the form of an organisation item
  // but no tree can be built from it.
  const std::string cycle =
      "%tavrel 0 velmar/organisation/v0\nworkspace {\n  version 1\n  folders {\n"
      "    folder-a { name \"A\"\n parent \"folder-b\" }\n    folder-b { name \"B\"\n parent \"folder-a\" }\n  }\n"
      "  items {}\n  name \"velmar/organisation/v0\"\n}\n";
  // Written past the organisation, straight into the store, and at the current revision so that it
  // replaces the item.
  ASSERT_NO_THROW(store->write("workspace-organisation", cycle, revision).get());
  EXPECT_EQ(failureText(await(organisation->reload())),
            "Invalid argument(s): A folder cannot be placed inside itself or its children");
  EXPECT_EQ(organisation->folders(), (std::vector<OrganisationFolder>{{"folder-a", "A", ""}}));
}

// A tombstoned organisation item counts as none: the view is empty and the
// next edit writes a new copy instead of failing for good.
TEST_F(Organisation, TombstonedItemGivesWayToANewCopy) {
  open("tombstone");
  ASSERT_EQ(edit("create", "folder-a", "", "Old"), kOk);
  store->remove("workspace-organisation", stored("workspace-organisation")->revision).get();

  EXPECT_EQ(failureText(await(organisation->reload())), kOk);
  EXPECT_TRUE(organisation->folders().empty());
  EXPECT_EQ(edit("create", "folder-b", "", "New"), kOk);
  EXPECT_EQ(organisation->folders(), (std::vector<OrganisationFolder>{{"folder-b", "New", ""}}));
  EXPECT_EQ(organisation->liveId(), "workspace-organisation-2");
  auto copy = stored("workspace-organisation-2");
  ASSERT_TRUE(copy);
  // The copy starts a chain of its own under the new id; it does not continue from the tombstone,
  // which stays in the store.
  EXPECT_FALSE(copy->parent);
  EXPECT_TRUE(stored("workspace-organisation")->deleted);

  // A handle that saw none of the edits has to find the live copy from the store alone.
  WorkspaceOrganisation fresh(*store);
  EXPECT_EQ(failureText(await(fresh.reload())), kOk);
  EXPECT_EQ(fresh.folders(), organisation->folders());

  // The bare id and the suffixes 2 and 64 are accepted. Just outside them, 1 and 65 are refused,
  // as are a leading zero and a letter.
  for (std::string id : {"workspace-organisation", "workspace-organisation-2", "workspace-organisation-64"})
    EXPECT_TRUE(WorkspaceOrganisation::holds(id)) << id;
  for (std::string id : {"workspace-organisation-1", "workspace-organisation-02", "workspace-organisation-65",
                         "workspace-organisation-x", "item-0123456789abcdef"})
    EXPECT_FALSE(WorkspaceOrganisation::holds(id)) << id;
}

TEST_F(Organisation, ChangeWhileInConflictSaysItWasDropped) {
  open("conflict");
  bool conflicted = true;
  int reviews = 0;
  // The first function tells whether an item is in conflict, the second runs the review. Both
  // capture the locals above by reference, so a test can change the answer between calls.
  workspace::FolderChangeSeams seams{
      [&](const std::string& id) { return conflicted && id == "workspace-organisation"; },
      [&](const std::string&) {
        ++reviews;
        return platform::Task<platform::Done>::resolved(platform::Done{});
      }};
  // This review succeeds but leaves the conflict standing. The change is then dropped with its own
  // message after a single review, and nothing reaches the store.
  auto dropped = await(workspace::changeFolders(organisation, seams, "create", "folder-a", "", "A"));
  ASSERT_FALSE(dropped.ok());
  EXPECT_EQ(dropped.failure().displayText(), workspace::kFolderChangeDropped);
  EXPECT_EQ(reviews, 1);
  EXPECT_FALSE(stored("workspace-organisation"));

  // The review resolved the conflict: the change goes ahead.
  seams.review = [&](const std::string&) {
    // Cleared before the task resolves, so the conflict is already gone when the change carries
    // on.
    conflicted = false;
    return platform::Task<platform::Done>::resolved(platform::Done{});
  };
  EXPECT_EQ(failureText(await(workspace::changeFolders(organisation, seams, "create", "folder-a", "", "A"))), kOk);
  EXPECT_EQ(organisation->folders().size(), 1u);
}

TEST_F(Organisation, DisposedHandleNotifiesNobody) {
  open("disposed");
  ASSERT_EQ(edit("create", "folder-a", "", "A"), kOk);
  int before = published;
  // Asked for before dispose and awaited after it: the task still completes, but as a failure, and
  // the listener is not called.
  auto queued = organisation->edit("create", "folder-b", "", "B");
  organisation->dispose();
  EXPECT_FALSE(await(queued).ok());
  EXPECT_EQ(published, before);
  EXPECT_TRUE(WorkspaceOrganisation::newIdentity().rfind("folder-", 0) == 0);
  // The prefix "folder-" takes 7 characters, which leaves 16 for the part that follows.
  EXPECT_EQ(WorkspaceOrganisation::newIdentity().size(), 23u);
}

}  // namespace
}  // namespace workspace_test
