// The document merge between two devices of one account on the storage
// server: the automatic merge of separate edits during sync, the review
// dialog for edits of one paragraph (choosing, applying, a version that
// changed meanwhile, a failed first round), a round past its limit, and
// screenshots of the dialog for a document and a spreadsheet conflict.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QTest>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include "tests/editors/merge_support.h"
#include "tests/storage/server_support.h"
#include "viewer/source/source.h"
#include "viewer/viewer.h"
#include "workspace/state/merge_handoff.h"

namespace {

using merge_ui_test::await;
using merge_ui_test::awaitVoid;
using merge_ui_test::report;
using merge_ui_test::sheet;
using storage::StoredItem;
using storage::SyncedWorkspace;
using storage::WorkspaceHost;

using merge_ui_test::Device;
using merge_ui_test::Pair;

QLabel* labelNamed(QWidget& dialog, const char* name) { return dialog.findChild<QLabel*>(name); }
// A missing label and an empty one both read as an empty string. Where the difference matters, as
// for mergeCombined below, the pointer from labelNamed is tested instead.
QString textOf(QWidget& dialog, const char* name) {
  QLabel* found = labelNamed(dialog, name);
  return found ? found->text() : QString();
}
// Group 0 and side theirs give the name mergeCard-0-theirs. The result is null when the dialog has
// no such card, so callers assert it before use.
QWidget* card(QWidget& dialog, int group, const char* side) {
  return dialog.findChild<QWidget*>(QString("mergeCard-%1-%2").arg(group).arg(side));
}
// A missing button counts as disabled, so a false result does not prove that the button exists.
bool applyEnabled(QWidget& dialog) {
  auto* apply = dialog.findChild<QToolButton*>("mergeApply");
  return apply && apply->isEnabled();
}

// Pending events are handled first so that the picture shows the current layout. The assertion
// leaves just this helper; the calling test is marked as failed but runs on.
void screenshot(QWidget& dialog, const char* name) {
  QCoreApplication::processEvents();
  ASSERT_TRUE(dialog.grab().save(QString(VELMAR_BUILD_DIR) + "/" + name));
}

TEST(MergeSyncTest, SeparateEditsMergeWithoutADialog) {
  struct Case {
    const char* id;
    std::string agreed, onA, onB;
    const char *fromA, *fromB;  // texts the merged source holds
  };
  // In the report, A edits the Alpha paragraph and B the Gamma one; in the sheet the two edits set
  // different figures. Since the places differ, both texts must survive in the merged source.
  const Case cases[] = {
      {"report", report(), report("Alpha on A"), report("Alpha", "Beta", "Gamma on B"), "Alpha on A", "Gamma on B"},
      {"sales", sheet(), sheet(1300), sheet(1240, 1000), "1300", "1000"},
  };
  for (const Case& c : cases) {
    Pair devices(c.id, c.agreed, c.onA, c.onB);
    // The checkpoint as the merge left it, before the pass that uploads it.
    std::vector<std::string> seen;
    // The callback below captures this reference and the vector, so both must outlive the sync.
    SyncedWorkspace& a = *devices.a.workspace;
    a.onDownloaded = [&](const std::set<std::string>&) {
      return a.checkpoint(c.id).andThen<platform::Done>([&](const std::optional<StoredItem>& agreed) {
        // A missing checkpoint is recorded as "none", so it cannot be taken for the pending mark.
        seen.push_back(agreed ? agreed->revision : "none");
        return platform::Task<platform::Done>::resolved({});
      });
    };
    devices.a.sync();
    // Comparing with a list of one entry checks two things: the callback ran exactly once, and the
    // checkpoint was marked as pending at that moment.
    EXPECT_EQ(seen, std::vector<std::string>{storage::kMergePending}) << c.id;
    // Once the pass is over, the pending mark must have given way to another revision, and nothing
    // may be left to upload.
    EXPECT_NE(devices.a.checkpointRevision(c.id), storage::kMergePending) << c.id;
    EXPECT_TRUE(a.conflicts().empty()) << c.id;
    EXPECT_TRUE(a.pending().empty()) << c.id;
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    const std::string merged = devices.a.item(c.id)->source;
    EXPECT_NE(merged.find(c.fromA), std::string::npos) << merged;
    EXPECT_NE(merged.find(c.fromB), std::string::npos) << merged;
    // The other device must receive the very same text. If it merged again for itself, the two
    // sources could drift apart.
    devices.b.sync();
    EXPECT_EQ(devices.b.item(c.id)->source, merged) << c.id;
  }
}

TEST(MergeSyncTest, ARefusedMergeIsNotTriedAgainForTheSameRevisions) {
  Pair devices("report", report(), report("Alpha on A"), report("Alpha on B"));
  // Both devices rewrite the same paragraph, so the automatic merge gives up and the item stays in
  // conflict.
  devices.a.sync();
  EXPECT_EQ(devices.a.workspace->conflicts(), std::set<std::string>{"report"});
  // The snapshot carries the revisions that were compared, and the refusal is remembered for them.
  const storage::ConflictSnapshot snapshot = await(devices.a.workspace->inspectConflict("report"));
  EXPECT_TRUE(devices.a.merger->remembersRefusal(snapshot));
  // A new revision on this device is a new pair of inputs.
  storage::ConflictSnapshot edited = snapshot;
  // Changing this one revision is enough to make the inputs count as new, so a further edit gets
  // another attempt at merging.
  edited.mine.revision = "another";
  EXPECT_FALSE(devices.a.merger->remembersRefusal(edited));
}

TEST(MergeSyncTest, ARoundPastItsLimitStopsAndWritesNothing) {
  Pair devices("report", report(), report("Alpha on A"), report("Alpha", "Beta", "Gamma on B"));
  // The test's clock stands in for the real timer, so the limit passes when passLimit() is called
  // and the test need not wait for it.
  merge_ui_test::ManualClock clock;
  clock.immediate = true;
  devices.a.merger->startTimer = clock.timer();
  // These edits would normally merge, so the files are recorded now to show that the stopped round
  // changed none of them.
  const auto before = devices.a.files();
  platform::Task<platform::Done> run = devices.a.workspace->synchronize();
  // The limit is let pass once the round has asked for its timer. Testing for a settled run as
  // well ends the wait if the round finishes without asking.
  ASSERT_TRUE(merge_ui_test::spinUntil([&] { return !clock.pending.empty() || run.settled(); }));
  clock.passLimit();
  awaitVoid(run);
  EXPECT_EQ(devices.a.workspace->conflicts(), std::set<std::string>{"report"});
  // Workers may end a little after the task does, so their count is waited for instead of being
  // read once.
  EXPECT_TRUE(merge_ui_test::spinUntil([] { return editors::MergeHost::liveWorkers() == 0; }));
  EXPECT_EQ(devices.a.files(), before);
  // Not remembered: the next pass merges.
  devices.a.merger->startTimer = nullptr;
  // With the test's timer taken away the same revisions merge, which shows that a stop at the
  // limit is not kept as a refusal.
  devices.a.sync();
  EXPECT_TRUE(devices.a.workspace->conflicts().empty());

  // The same stop inside the review reads as the dialog's error.
  Pair reviewed("report", report(), report("Alpha on A"), report("Alpha on B"), false);
  // Here both sides change one paragraph, so the sync leaves a conflict for the dialog to work on.
  reviewed.a.sync();
  editors::DocumentMergeDialog dialog(*reviewed.a.workspace, "report", merge_ui_test::assets());
  // The timer has to be set before refresh(), which starts the round that uses it.
  dialog.startTimer = clock.timer();
  QFuture<void> refreshed = dialog.refresh();
  ASSERT_TRUE(merge_ui_test::spinUntil([&] { return !clock.pending.empty() || refreshed.isFinished(); }));
  clock.passLimit();
  awaitVoid(refreshed);
  EXPECT_EQ(textOf(dialog, "mergeError").toStdString(), std::string("Bad state: ") + editors::kMergeStopped);
}

TEST(MergeReviewTest, TheOtherDevicesParagraphIsAppliedAndTheDialogCloses) {
  Pair devices("report", report(), report("Alpha on A"), report("Alpha on B"), false);
  devices.a.sync();
  ASSERT_EQ(devices.a.workspace->conflicts(), std::set<std::string>{"report"});
  QWidget window;
  window.resize(1000, 800);
  QFuture<void> closed =
      editors::showDocumentMerge(&window, *devices.a.workspace, "report", merge_ui_test::assets());
  auto* dialog = window.findChild<editors::DocumentMergeDialog*>();
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(merge_ui_test::spinUntil([&] { return !dialog->busy(); }));
  // The single conflict is still open, so applying stays disabled until a side has been chosen.
  EXPECT_EQ(textOf(*dialog, "mergeStatus"), "1 choice remaining");
  EXPECT_FALSE(applyEnabled(*dialog));
  ASSERT_TRUE(card(*dialog, 0, "theirs"));
  // The spoken number counts from one while the group index counts from zero, so group 0 is change
  // 1. The side called theirs is presented as the server's.
  EXPECT_EQ(card(*dialog, 0, "theirs")->accessibleName(), "Use server change 1");
  EXPECT_TRUE(card(*dialog, 0, "base"));
  screenshot(*dialog, "merge-review-document.png");

  QTest::mouseClick(card(*dialog, 0, "theirs"), Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_EQ(textOf(*dialog, "mergeStatus"), "Ready to apply");
  ASSERT_TRUE(applyEnabled(*dialog));
  QTest::mouseClick(dialog->findChild<QToolButton*>("mergeApply"), Qt::LeftButton);
  // The future finishes when the dialog closes, so waiting for it also proves that a successful
  // apply closes the review.
  awaitVoid(closed);
  EXPECT_EQ(devices.a.item("report")->source.find("Alpha on A"), std::string::npos);
  EXPECT_NE(devices.a.item("report")->source.find("Alpha on B"), std::string::npos);
  EXPECT_TRUE(devices.a.workspace->conflicts().empty());
}

// A side's details show its paragraph in the viewer's highlighted source view.
TEST(MergeReviewTest, DetailsShowTheSideInTheSourceView) {
  Pair devices("report", report(), report("Alpha on A"), report("Alpha on B"), false);
  devices.a.sync();
  QWidget window;
  window.resize(1000, 800);
  QFuture<void> closed = editors::showDocumentMerge(&window, *devices.a.workspace, "report", merge_ui_test::assets(), {},
                                                    workspace::sourceViewMaker());
  auto* dialog = window.findChild<editors::DocumentMergeDialog*>();
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(merge_ui_test::spinUntil([&] { return !dialog->busy(); }));
  // The button is recognised by its text, and the first match is kept. Which side it belongs to
  // does not matter, since the check below looks for "Alpha", which both versions contain.
  QToolButton* details = nullptr;
  for (QToolButton* b : dialog->findChildren<QToolButton*>()) {
    if (b->text() == "</>" && !details) details = b;
  }
  ASSERT_TRUE(details);
  QTest::mouseClick(details, Qt::LeftButton);
  QCoreApplication::processEvents();
  auto* shown = dialog->findChild<QDialog*>("mergeDetails");
  ASSERT_TRUE(shown);
  auto* view = shown->findChild<velmar::viewer::SourceView*>();
  ASSERT_TRUE(view);
  EXPECT_NE(view->source().indexOf("Alpha"), -1);
  // The inner dialog is closed before the review. Waiting for the future then lets the review end
  // while the window and the devices still exist.
  shown->reject();
  dialog->reject();
  awaitVoid(closed);
}

// The review opens centred over the window and inside it, and stays so as
// its comparison arrives and it grows.
TEST(MergeReviewTest, TheDialogOpensInsideTheWindow) {
  // One window is roomy and the other small, so the dialog has to fit itself to the space as well
  // as centre itself.
  for (QSize size : {QSize(1280, 800), QSize(800, 600)}) {
    SCOPED_TRACE(size.width());
    Pair devices("report", report(), report("Alpha on A"), report("Alpha on B"), false);
    devices.a.sync();
    QWidget window;
    window.resize(size);
    window.show();
    // Frame positions mean little before the window system has shown the window, so the test waits
    // for that first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QFuture<void> closed =
        editors::showDocumentMerge(&window, *devices.a.workspace, "report", merge_ui_test::assets());
    auto* dialog = window.findChild<editors::DocumentMergeDialog*>();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(merge_ui_test::spinUntil([&] { return !dialog->busy(); }));
    QCoreApplication::processEvents();
    const QRect outer = window.frameGeometry(), box = dialog->frameGeometry();
    EXPECT_TRUE(outer.contains(box)) << box.x() << "," << box.y() << " " << box.width() << "x" << box.height();
    // Centres are whole pixels, so an odd difference in size can shift them slightly; two pixels
    // are allowed for that.
    EXPECT_LE(std::abs(box.center().x() - outer.center().x()), 2);
    EXPECT_LE(std::abs(box.center().y() - outer.center().y()), 2);
    screenshot(*dialog, ("merge-review-" + std::to_string(size.width()) + ".png").c_str());
    dialog->reject();
    // The window and the devices are destroyed at the end of this pass of the loop, so the dialog
    // must have finished by then.
    awaitVoid(closed);
  }
}

TEST(MergeReviewTest, AVersionChangedWhileReviewingWritesNothing) {
  Pair devices("report", report(), report("Alpha on A"), report("Alpha on B"), false);
  devices.a.sync();
  editors::DocumentMergeDialog dialog(*devices.a.workspace, "report", merge_ui_test::assets());
  awaitVoid(dialog.refresh());
  dialog.choose(0, "theirs");
  // The other device changes and uploads its version after the comparison was made, so the choice
  // above rests on a version that is no longer current.
  devices.b.edit("report", report("Alpha on B, again"));
  devices.b.sync();
  // Recorded after the other device's sync and right before applying, so a difference found later
  // can come from the apply alone.
  const auto before = devices.a.files();
  // The refused apply still completes its future normally; the failure is reported through the
  // dialog's error label.
  awaitVoid(dialog.apply());
  EXPECT_EQ(textOf(dialog, "mergeError").toStdString(),
            "Bad state: A version changed while you were reviewing. Refresh the comparison.");
  EXPECT_EQ(devices.a.files(), before);
  EXPECT_TRUE(dialog.merge()->resolved());  // the session stays for another try
  // A dialog left busy could not be refreshed, which is what the message asks for.
  EXPECT_FALSE(dialog.busy());
}

TEST(MergeReviewTest, AFailedFirstRoundShowsAnErrorWithApplyDisabled) {
  // This device's source is an unclosed block that cannot be parsed, so the first round has no
  // valid version to compare on that side.
  Pair devices("report", report(), "report {", report("Alpha on B"), false);
  devices.a.sync();
  editors::DocumentMergeDialog dialog(*devices.a.workspace, "report", merge_ui_test::assets());
  awaitVoid(dialog.refresh());
  // The merge object exists even though its round failed, so its presence alone does not mean that
  // there is a result to apply.
  ASSERT_TRUE(dialog.merge());
  EXPECT_NE(textOf(dialog, "mergeError"), "");
  EXPECT_EQ(textOf(dialog, "mergeStatus"), "");
  EXPECT_EQ(labelNamed(dialog, "mergeCombined"), nullptr);
  EXPECT_FALSE(applyEnabled(dialog));
}

TEST(MergeReviewTest, ASpreadsheetConflict) {
  // Both devices change the same figure, to 1300 and 1400, so one of them has to be chosen.
  Pair devices("sales", sheet(), sheet(1300), sheet(1400), false);
  devices.a.sync();
  QWidget window;
  window.resize(1000, 800);
  // The dialog lives on the stack with the window as its parent. It is declared after the window
  // and so destroyed before it; in the other order the parent would try to delete it.
  editors::DocumentMergeDialog dialog(*devices.a.workspace, "sales", merge_ui_test::assets(), &window);
  dialog.show();
  awaitVoid(dialog.refresh());
  ASSERT_TRUE(card(dialog, 0, "ours"));
  EXPECT_EQ(textOf(dialog, "mergeSubtitle"), "Quarterly sales");
  screenshot(dialog, "merge-review-spreadsheet.png");
  dialog.choose(0, "ours");
  awaitVoid(dialog.apply());
  EXPECT_NE(devices.a.item("sales")->source.find("1300"), std::string::npos);
}

// The preview button opens the viewer's preview page over the merged
// source; the review stays busy until the page is closed.
TEST(MergeReviewTest, PreviewOpensTheViewerOverTheMergedSource) {
  Pair devices("sales", sheet(), sheet(1300), sheet(1400), false);
  devices.a.sync();
  QWidget window;
  window.resize(1000, 800);
  editors::DocumentMergeDialog dialog(*devices.a.workspace, "sales", merge_ui_test::assets(), &window,
                                      workspace::mergePreview());
  dialog.show();
  awaitVoid(dialog.refresh());
  // The conflict has to be settled first, because the preview is expected to show the merged
  // source with the chosen 1300.
  dialog.choose(0, "ours");
  // This future stays open as long as the page does, so it is kept here and awaited after the page
  // is closed; waiting at this point would never end.
  QFuture<void> previewed = dialog.preview();
  QDialog* page = nullptr;
  // The page appears while events are processed. The condition stores the pointer and tests it in
  // one step, so page is set once the wait succeeds.
  ASSERT_TRUE(merge_ui_test::spinUntil([&] { return (page = dialog.findChild<QDialog*>("previewPage")) != nullptr; }));
  auto* preview = page->findChild<velmar::viewer::DocumentPreview*>();
  ASSERT_NE(preview, nullptr);
  EXPECT_NE(preview->source().find("1300"), std::string::npos);
  // A missing failure means something only after rendering has ended, so the pending state is
  // waited out first.
  ASSERT_TRUE(merge_ui_test::spinUntil([&] { return !preview->pending(); }));
  EXPECT_EQ(preview->failure(), std::nullopt);
  EXPECT_TRUE(dialog.busy());
  page->reject();
  awaitVoid(previewed);
  EXPECT_FALSE(dialog.busy());
}

}  // namespace
