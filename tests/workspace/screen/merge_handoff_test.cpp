// The merge hand-off on the workspace screen: the active item, edited here
// and on another device of the account, comes back from sync as a conflict
// the automatic merge refuses; the screen's rebuild opens the review, and
// Apply stores the chosen version and unblocks the item.
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include "editors/merge/review.h"
#include "storage/storage.h"
#include "tests/workspace/screen/support.h"
#include "tests/storage/server_support.h"

namespace shell_test {
namespace {

std::shared_ptr<storage::KelvantoClient> signIn(const storage_test::ServerProcess& server, bool registering) {
  auto client = std::make_shared<storage::KelvantoClient>(server.address(), "velmar");
  storage_test::awaitVoid(client->signIn("ada@example.com", "correct horse",
                                         registering ? std::optional<std::string>("Ada") : std::nullopt));
  return client;
}

editors::DocumentMergeDialog* shownReview(WorkspaceState& state) {
  for (auto* dialog : state.findChildren<editors::DocumentMergeDialog*>())
    if (dialog->isVisible()) return dialog;
  return nullptr;
}

TEST(MergeHandOff, TheReviewOfABlockedItemOpensFromTheRebuildAndApplyUnblocksIt) {
  storage_test::ServerProcess server;
  Profile profile;
  auto a = start();
  storage::SyncedWorkspace* synced = a->syncedStore();
  ASSERT_TRUE(synced);
  // Passes come from saves and from the test, not from the 30 s timer, which
  // a slow run (under a sanitizer) would reach in the middle of a step.
  synced->setSyncInterval(0);
  storage_test::awaitVoid(synced->connect(signIn(server, true)));
  // A first edit stores "report" and uploads it.
  typeIntoReport(*a, "Quarterly field notes", "Quarterly field notes, agreed");
  ASSERT_TRUE(waitUntil([&] { return statusOf(*a) == "Saved to Kelvanto"; })) << statusOf(*a);

  // The other device takes "report" and changes its first paragraph.
  QTemporaryDir otherFolder;
  storage::SyncedWorkspace other(storage::WorkspaceHost::openDirectory(otherFolder.path().toStdString() + "/store"),
                                 storage::WorkspaceHost::openDirectory(otherFolder.path().toStdString() + "/sync"));
  storage_test::awaitVoid(other.initialize());
  other.setSyncInterval(0);
  other.onDownloaded = [](const std::set<std::string>&) { return platform::Task<platform::Done>::resolved({}); };
  storage_test::awaitVoid(other.connect(signIn(server, false)));
  storage_test::awaitVoid(other.synchronize());
  std::optional<storage::StoredItem> theirs = storage_test::await(other.read("report"));
  ASSERT_TRUE(theirs);
  const std::string heading = "[ \"Quarterly field notes, agreed\" ]";
  ASSERT_NE(theirs->source.find(heading), std::string::npos);
  std::string edited = theirs->source;
  edited.replace(edited.find(heading), heading.size(), "[ \"Field notes from the other device\" ]");
  (void)storage_test::await(other.write("report", edited, theirs->revision));
  storage_test::awaitVoid(other.synchronize());

  // This device types into the same paragraph; its save syncs and conflicts.
  typeIntoReport(*a, "Quarterly field notes, agreed", "Field notes from this device");
  editors::DocumentMergeDialog* review = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (review = shownReview(*a)) != nullptr; }, 30000)) << a->messageText();
  EXPECT_TRUE(a->documentBlocked());
  EXPECT_TRUE(a->mergeScheduled) << "one review at a time";
  ASSERT_TRUE(waitUntil([&] { return !review->busy() && review->merge(); }));

  auto* theirsCard = review->findChild<QWidget*>("mergeCard-0-theirs");
  ASSERT_TRUE(theirsCard);
  QTest::mouseClick(theirsCard, Qt::LeftButton);
  auto* apply = review->findChild<QToolButton*>("mergeApply");
  ASSERT_TRUE(apply && apply->isEnabled());
  QTest::mouseClick(apply, Qt::LeftButton);

  ASSERT_TRUE(waitUntil([&] { return !shownReview(*a) && !a->mergeScheduled; }));
  EXPECT_TRUE(synced->conflicts().empty());
  EXPECT_FALSE(a->documentBlocked());
  EXPECT_EQ(a->activeItem(), "report") << "a resolved item stays active";
  const std::string stored = storage_test::await(synced->read("report"))->source;
  EXPECT_NE(stored.find("Field notes from the other device"), std::string::npos) << stored;
  EXPECT_EQ(stored.find("Field notes from this device"), std::string::npos) << stored;
  EXPECT_TRUE(waitUntil([&] { return !synced->isRunning(); }));
}

}  // namespace
}  // namespace shell_test
