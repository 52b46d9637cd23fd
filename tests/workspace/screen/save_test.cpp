// Saving without the user asking: the 500 ms autosave, the retry every 5 s
// after a failed write, a conflict that stops the retries, and the save
// before suspension. Timers are checked for their period and then made to
// fire at once, so no test sleeps for a retry.
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <vector>

#include "tests/workspace/screen/support.h"

namespace shell_test {
namespace {

// The text that a fresh profile's report starts with; typeIntoReport is given it as the text to
// replace.
constexpr const char* kFirstLine = "Quarterly field notes";

// Every status the status line showed while the condition did not hold.
std::vector<std::string> statusesUntil(WorkspaceState& state, const std::function<bool()>& condition, int ms = 10000) {
  // Starting with the current status keeps the list from being empty, so seen.back() below is
  // valid.
  std::vector<std::string> seen{statusOf(state)};
  // Listening to each rebuild catches a status as short as "Saving…", which a look at the end of
  // the wait would miss. Repeats in a row are recorded once.
  auto connection = QObject::connect(&state, &WorkspaceState::rebuilt, [&] {
    if (seen.back() != statusOf(state)) seen.push_back(statusOf(state));
  });
  waitUntil(condition, ms);
  // The slot refers to the local list, so it must be gone before the function returns. The outcome
  // of the wait is not reported; callers check the state themselves.
  QObject::disconnect(connection);
  return seen;
}

bool contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

TEST(Save, AnEditIsSavedHalfASecondLaterWithItsParentRevision) {
  Profile profile;
  auto state = start();
  typeIntoReport(*state, kFirstLine, "Quarterly field notes, first draft");
  EXPECT_EQ(statusOf(*state), "Unsaved changes");
  ASSERT_NE(state->documents.saveTimer("report"), nullptr);
  EXPECT_EQ(state->documents.saveTimer("report")->interval(), 500);

  // The record can be on disk while the save is still being finished, so both conditions are
  // needed before the status is read.
  auto seen = statusesUntil(*state, [&] { return profile.hasRecord("report") && !state->documents.anySaving(); });
  EXPECT_TRUE(contains(seen, "Saving…"));
  EXPECT_EQ(statusOf(*state), "Saved on this device");
  auto first = profile.record("report");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->parent, std::nullopt);
  // The revision is computed from the source, so it can be checked against the stored text.
  EXPECT_EQ(first->revision, storage::revisionOf(first->source));
  EXPECT_NE(first->source.find("first draft"), std::string::npos);

  // Two edits within the period lead to one save, whose parent is the first.
  typeIntoReport(*state, "Quarterly field notes, first draft", "Quarterly field notes, second");
  typeIntoReport(*state, "Quarterly field notes, second", "Quarterly field notes, second draft");
  ASSERT_TRUE(waitUntil([&] { return profile.record("report")->revision != first->revision && !state->documents.anySaving(); }));
  auto second = profile.record("report");
  // Had the two edits been saved one by one, the parent would be the revision of the save in
  // between and not the first one.
  EXPECT_EQ(second->parent, first->revision);
  EXPECT_NE(second->source.find("second draft"), std::string::npos);
  // An item nobody edited is not written.
  EXPECT_FALSE(profile.hasRecord("sales"));
}

TEST(Save, AFailedWriteIsRetriedEveryFiveSecondsUntilItSucceeds) {
  Profile profile;
  auto state = start();
  // The folder is made read-only; the superuser is kept out by a folder in
  // the place of the pending file.
  QString folder = QString::fromStdString(profile.store());
  QString blocker = folder + "/report.tvrl.pending";
  // Made while the folder can still be written to; after the next line this would fail.
  ASSERT_TRUE(QDir().mkdir(blocker));
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);

  typeIntoReport(*state, kFirstLine, "Quarterly field notes, offline");
  auto seen = statusesUntil(*state, [&] { return state->documents.saveFailure("report").has_value() && !state->documents.anySaving(); });
  EXPECT_TRUE(contains(seen, "Saving…"));
  std::string failed = statusOf(*state);
  EXPECT_EQ(failed.rfind("Not saved · retrying: ", 0), 0u) << failed;
  // Some reason must follow the prefix.
  EXPECT_GT(failed.size(), std::string("Not saved · retrying: ").size());

  // The first round fires the retry with both obstacles in place and fails again. The second
  // removes them beforehand and succeeds.
  for (int attempt = 0; attempt < 2; ++attempt) {
    ASSERT_NE(state->documents.saveTimer("report"), nullptr);
    QTimer* retry = state->documents.saveTimer("report");
    EXPECT_EQ(retry->interval(), 5000);
    EXPECT_TRUE(retry->isActive());
    if (attempt == 1) {
      // Write permission comes back first, because removing the blocker changes the folder.
      QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
      ASSERT_TRUE(QDir().rmdir(blocker));
    }
    // Setting the interval of a running QTimer restarts it, so the retry fires after 1 ms and not
    // 5 s.
    retry->setInterval(1);
    // The retry has fired once its timer is gone or another has taken its place. From here the old
    // pointer is only compared, never used.
    ASSERT_TRUE(waitUntil([&] { return !state->documents.saveTimer("report") || state->documents.saveTimer("report") != retry; }));
    ASSERT_TRUE(waitUntil([&] { return !state->documents.anySaving(); }));
    if (attempt == 0) {
      EXPECT_EQ(statusOf(*state), failed) << "the failure stays the status until a save succeeds";
    }
  }
  EXPECT_EQ(statusOf(*state), "Saved on this device");
  EXPECT_FALSE(state->documents.saveFailure("report").has_value());
  EXPECT_TRUE(state->documents.timed().empty());
  ASSERT_TRUE(profile.record("report"));
  EXPECT_NE(profile.record("report")->source.find("offline"), std::string::npos);
}

TEST(Save, AConflictStopsTheRetriesAndKeepsTheEditsForTheReview) {
  Profile profile;
  auto state = start();
  typeIntoReport(*state, kFirstLine, "Mine");
  ASSERT_TRUE(waitUntil([&] { return profile.hasRecord("report") && !state->documents.anySaving(); }));
  auto mine = profile.record("report");

  // Another writer replaces the record behind the editor's back.
  std::string theirs = mine->source + "\n";
  // The foreign record names the saved revision as its parent, as a proper successor would. The
  // added line end gives it a different revision, so the editor's next save starts from one that
  // is no longer current.
  profile.writeFile("report", storage::record("report", storage::revisionOf(theirs), mine->revision, theirs));

  typeIntoReport(*state, "Mine", "Mine again");
  // A refusal is kept apart from a failure: it sets saveRefused, leaves saveFailure empty and
  // starts no timer.
  ASSERT_TRUE(waitUntil([&] { return state->documents.saveRefused("report") && !state->documents.anySaving(); }));
  EXPECT_TRUE(state->documents.timed().empty()) << "no retry after a conflict";
  EXPECT_FALSE(state->documents.saveFailure("report").has_value());
  EXPECT_TRUE(state->documentBlocked());
  EXPECT_FALSE(state->hasPendingSave("report")) << "the download that resolves it may replace the item";
  // Longer than the 500 ms autosave period, so an autosave started by mistake would have fired by
  // now.
  drain(700);
  EXPECT_TRUE(state->documents.timed().empty()) << "no new autosave for a conflicted item";
  EXPECT_EQ(profile.record("report")->source, theirs);
  // Asks the editor and not the store, which at this point holds the other writer's text.
  auto source = await(state->editorFor("report")->inspectSource());
  ASSERT_TRUE(source.ok());
  EXPECT_NE(std::string(source.value().text_view()).find("Mine again"), std::string::npos) << "the edits stay";
}

TEST(Save, HidingTheApplicationSavesAtOnceAndRemovedItemsAreNeverSaved) {
  Profile profile;
  auto state = start();
  typeIntoReport(*state, kFirstLine, "Before the break");
  ASSERT_NE(state->documents.saveTimer("report"), nullptr);
  state->didChangeAppLifecycleState(Qt::ApplicationHidden);
  EXPECT_TRUE(state->documents.saving("report")) << "the save starts without waiting for its timer";
  // The pending timer is dropped when the save starts, so the same edit is not saved a second
  // time.
  EXPECT_TRUE(state->documents.timed().empty());
  ASSERT_TRUE(waitUntil([&] { return !state->documents.anySaving(); }));
  EXPECT_NE(profile.record("report")->source.find("Before the break"), std::string::npos);

  typeIntoReport(*state, "Before the break", "After removal");
  // Set after the typing, when the autosave timer is already running. The timer still fires, and
  // it is then that the save must be held back.
  state->documents.setRemoved("report", true);
  state->documents.saveTimer("report")->setInterval(1);
  drain(200);
  EXPECT_FALSE(state->documents.anySaving());
  // The record itself is still there with the earlier text; marking the item as removed only keeps
  // new text out of it.
  EXPECT_EQ(profile.record("report")->source.find("After removal"), std::string::npos);
}

}  // namespace
}  // namespace shell_test
