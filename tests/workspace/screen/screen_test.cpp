// The workspace screen: window classes by size, the app bar's titles, the
// fallback view, the status line and its copy notice, the command buttons,
// and pictures of the docked and compact windows in light and dark.
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QDialog>

#include "tests/workspace/screen/support.h"
#include "viewer/viewer.h"
#include "workspace/app/app.h"
#include "workspace/screen/startup_logo.h"
#include "workspace/state/workspace_organisation.h"

namespace shell_test {
namespace {

// The window is never shown here, so isVisible() would be false for all its children;
// isVisibleTo() tells whether a button would appear if the window did. One window goes through the
// cases in turn, which also covers moving the tree between side panel and drawer in both
// directions.
TEST(Screen, WindowClassesFollowTheSize) {
  struct Case {
    int width, height;
    bool docked, compact;
  };
  // The sizes sit on both sides of each limit. Docking takes a width above 760 and a height above
  // 500: 761x501 docks, 760x600 and 761x500 do not. A docked window stays compact up to a width of
  // 899 and stops at 900, so 761x501 is docked and compact at once.
  const Case cases[] = {
      {760, 600, false, true}, {761, 501, true, true}, {761, 500, false, true},
      {899, 700, true, true},  {900, 700, true, false}, {1400, 900, true, false},
  };
  Profile profile;
  auto state = start();
  workspace::WorkspaceScreen* screen = state->screen();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    state->resize(c.width, c.height);
    state->rebuild();
    EXPECT_EQ(screen->classes().docked, c.docked);
    EXPECT_EQ(screen->classes().compact, c.compact);
    // The tree is in the side panel when docked, else in the drawer behind
    // the app bar's folders button.
    EXPECT_EQ(screen->button("Folders")->isVisibleTo(state.get()), !c.docked);
    EXPECT_EQ(screen->drawer()->isAncestorOf(screen->tree()), !c.docked);
    EXPECT_EQ(screen->button("Document actions")->isVisibleTo(state.get()), c.compact);
    EXPECT_EQ(screen->button("Undo")->isVisibleTo(state.get()), !c.compact);
  }
  // The loop ends at 1400x900, where the tree is docked and the folders button hidden, so the
  // drawer needs an undocked size again.
  state->resize(760, 600);
  state->rebuild();
  screen->button("Folders")->click();
  EXPECT_TRUE(screen->drawerOpen());
  QTest::mouseClick(screen->tree()->rowOf("sales"), Qt::LeftButton);
  EXPECT_FALSE(screen->drawerOpen()) << "choosing an item closes the drawer";
  // The drawer has to be closed as soon as the click returns, while the item may become active
  // later and is waited for.
  ASSERT_TRUE(waitUntil([&] { return state->activeItem() == "sales"; }));
}

TEST(Screen, TitlesAndTheFallbackView) {
  Profile profile;
  auto state = start();
  workspace::WorkspaceScreen* screen = state->screen();
  EXPECT_EQ(screen->documentText().toStdString(), "This subject is preserved. Open Source to inspect it.");

  // An empty id means no active item: the title and the text fall back to general ones, and
  // commands that need a document are disabled.
  state->activateItem("");
  EXPECT_EQ(screen->titleText().toStdString(), "Workspace");
  EXPECT_EQ(screen->documentText().toStdString(), "Select a document or use + to create one.");
  EXPECT_FALSE(screen->button("Source")->isEnabled());
  EXPECT_FALSE(screen->button("Undo")->isEnabled());

  // An item that is still opening: its fallback title, the progress ring.
  state->activateItem("grid-demo");
  EXPECT_EQ(screen->titleText().toStdString(), "Atelier inventory · 10,000 rows");
  // Index 3 is "grid-demo" in the order of a fresh profile: report, document-demo, sales,
  // grid-demo. The tree's title lacks the row count that the fallback title carries.
  EXPECT_EQ(state->treeItems()[3].title, "Atelier inventory");
  // The tree follows an item's record without waiting for a rebuild.
  state->documents.setTitle("sales", "Sales, retitled");
  // No event loop turn lies between the new title and this check, so the row has to change within
  // setTitle() itself.
  EXPECT_EQ(rowTitle(*screen->tree(), "sales"), "Sales, retitled");
  // Still about "grid-demo", the active item: retitling "sales" does not touch it, and an opening
  // item shows no text.
  EXPECT_EQ(screen->documentText().toStdString(), "");
  // The fresh profile holds no record with this id, so there is no title of its own to show.
  state->activateItem("item-0123456789abcdef");
  EXPECT_EQ(screen->titleText().toStdString(), "Records database");
}

TEST(Screen, TheStatusLineHidesAMessageEqualToTheStatusAndCopiesTheRest) {
  Profile profile;
  auto state = start();
  workspace::WorkspaceScreen* screen = state->screen();
  std::string status = state->statusText();
  // With an empty status the next checks would pass without showing that an equal message is
  // hidden.
  ASSERT_FALSE(status.empty());
  state->message(status);
  EXPECT_EQ(screen->messageText().toStdString(), "");
  EXPECT_FALSE(screen->button("Copy message")->isEnabled());

  state->message("Could not open 1 saved item(s): x: y");
  QToolButton* copy = screen->button("Copy message");
  ASSERT_TRUE(copy && copy->isEnabled());
  copy->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "Could not open 1 saved item(s): x: y");
  ASSERT_TRUE(state->copyNoticeShown());
  EXPECT_NE(screen->button("Copied"), nullptr);
  QTimer* notice = state->copyNoticeTimer();
  EXPECT_EQ(notice->interval(), 2000);
  // After at least 600 of the 2000 ms about 1400 remain; the limit of 1600 leaves room for an
  // inexact timer. A value above 1800 further down can then come only from a restarted period.
  drain(600);
  EXPECT_LT(notice->remainingTime(), 1600);
  state->copyNotice("again");
  EXPECT_GT(notice->remainingTime(), 1800) << "a second copy restarts the period";
  // A period of 1 ms reaches the end of the notice without the two-second wait; the button then
  // goes back from "Copied" to its first name.
  notice->setInterval(1);
  notice->start();
  ASSERT_TRUE(waitUntil([&] { return !state->copyNoticeShown(); }));
  EXPECT_NE(screen->button("Copy message"), nullptr);
}

TEST(Screen, CommandButtonsFollowTheCommandBarState) {
  Profile profile;
  auto state = start();
  workspace::WorkspaceScreen* screen = state->screen();
  EXPECT_EQ(state->workspaceCommandName("undo"), "Undo");
  EXPECT_EQ(state->workspaceCommandName("preview"), "Preview");
  EXPECT_FALSE(screen->button("Undo")->isEnabled());
  EXPECT_TRUE(screen->button("Preview")->isEnabled());
  // The helper waits until the edit has settled, so the buttons can be read straight away.
  typeIntoReport(*state, "Quarterly field notes", "Field notes");
  EXPECT_TRUE(screen->button("Undo")->isEnabled());
  EXPECT_FALSE(screen->button("Redo")->isEnabled());

  screen->button("Undo")->click();
  // The click does not wait for the undo to finish. Redo becoming enabled is the sign that it has,
  // and only then is the source worth reading.
  ASSERT_TRUE(waitUntil([&] { return screen->button("Redo")->isEnabled(); }));
  auto source = await(state->session()->inspectSource());
  ASSERT_TRUE(source.ok());
  EXPECT_NE(std::string(source.value().text_view()).find("\"Quarterly field notes\""), std::string::npos);

  // No item operation runs; the flag is set by hand and rebuild() brings it to the buttons. Redo
  // was enabled just before, so its change is due to the flag.
  state->busy = true;
  state->rebuild();
  EXPECT_FALSE(screen->button("Redo")->isEnabled()) << "nothing runs while an item operation does";
  EXPECT_FALSE(screen->button("New")->isEnabled());
  state->busy = false;
}

// The Preview button flushes the editors and opens the preview page over
// the active item's current source; the page closes back to the screen.
TEST(Screen, PreviewOpensThePreviewPageOverTheCurrentSource) {
  Profile profile;
  auto state = start();
  workspace::WorkspaceScreen* screen = state->screen();
  typeIntoReport(*state, "Quarterly field notes", "Field notes for preview");
  screen->button("Preview")->click();
  QDialog* page = nullptr;
  // The condition stores what it finds in page, so once the wait succeeds the pointer is set.
  ASSERT_TRUE(waitUntil([&] { return (page = state->findChild<QDialog*>("previewPage")) != nullptr; }));
  auto* preview = page->findChild<velmar::viewer::DocumentPreview*>();
  ASSERT_NE(preview, nullptr);
  EXPECT_NE(preview->source().find("Field notes for preview"), std::string::npos);
  // A missing failure means something only after the preview has finished its work.
  ASSERT_TRUE(waitUntil([&] { return !preview->pending(); }));
  EXPECT_EQ(preview->failure(), std::nullopt);
  page->reject();
  // findChild() finds a hidden dialog too, so this waits for the page to leave the window's
  // children, not merely to close.
  EXPECT_TRUE(waitUntil([&] { return state->findChild<QDialog*>("previewPage") == nullptr; }));
}

// The splash stands in place of the screen until it has run once, also
// when the start has ended; a tap skips it.
TEST(Screen, TheSplashStandsUntilItHasRunAndTheStartHasEnded) {
  Profile profile;
  // Built directly, because start() skips the splash.
  auto state = std::make_unique<WorkspaceWindow>();
  state->resize(1000, 700);
  state->show();
  auto* logo = state->findChild<workspace::StartupLogo*>();
  ASSERT_TRUE(logo);
  EXPECT_TRUE(logo->isVisible());
  EXPECT_EQ(logo->accessibleName(), "Opening Velmar");
  ASSERT_TRUE(waitUntil([&] { return !state->loading(); }));
  EXPECT_FALSE(state->welcomed());
  EXPECT_TRUE(logo->isVisible()) << "the start has ended, the splash has not";
  ASSERT_TRUE(waitUntil([&] { return logo->phase() == workspace::StartupLogo::Phase::Running; }));
  // The logo is used again after this click, so the splash may be hidden by it but must not be
  // deleted inside its own handler.
  QTest::mouseClick(logo, Qt::LeftButton);
  EXPECT_TRUE(state->welcomed());
  EXPECT_FALSE(logo->isVisible());
  EXPECT_EQ(state->screen()->titleText().toStdString(), "Quarterly field notes");
  drain(50);
  EXPECT_TRUE(state->screen()->tree()->isVisible());
  // Without a running exec() loop, processEvents() can leave a deleteLater() pending, so deferred
  // deletions are sent explicitly. The logo pointer must not be used from here on.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(state->findChild<workspace::StartupLogo*>(), nullptr) << "the splash is released once it has run";
}

// Long titles and deep folders elide their titles; every row's buttons and
// the whole heading stay inside the 280-pixel panel, docked or in the drawer.
TEST(Screen, TreeRowsAndTheHeadingStayInsideThePanel) {
  Profile profile;
  workspace::VelmarApp::applyTheme(false);
  auto state = start();
  std::string parent;
  // Each folder is created inside the one before, starting from the top level (the empty parent),
  // so "sales" ends up below eight levels.
  for (int depth = 0; depth < 8; ++depth) {
    const std::string folder = workspace::WorkspaceOrganisation::newIdentity();
    ASSERT_TRUE(await(state->organisation->edit("create", folder, parent, "A folder with a rather long name")).ok());
    parent = folder;
  }
  ASSERT_TRUE(await(state->organisation->edit("move-item", "sales", parent, "")).ok());
  // The folders of the active item are shown open, which gives the deepest row a place to measure.
  ASSERT_TRUE(await(state->select("sales")).ok());
  state->show();
  for (int width : {1200, 700}) {
    SCOPED_TRACE(width);
    state->resize(width, 800);
    state->rebuild();
    // 761 is the first docked width; at 700 the tree is in the drawer and becomes visible only
    // once that opens.
    if (width < 761) state->screen()->setDrawerOpen(true);
    workspace::WorkspaceTree* tree = state->screen()->tree();
    ASSERT_TRUE(waitUntil([&] { return tree->rowOf("sales") && tree->isVisible(); }));
    drain(50);
    EXPECT_LE(tree->width(), 280);
    for (QWidget* child : tree->findChildren<QWidget*>()) {
      if (!child->isVisible() || !(qobject_cast<QAbstractButton*>(child) || qobject_cast<QLabel*>(child))) continue;
      // Buttons and labels are nested in their rows, so their corners are mapped to the tree
      // before being compared with its width.
      const QRect place(child->mapTo(tree, QPoint(0, 0)), child->size());
      EXPECT_LE(place.right(), tree->width()) << child->accessibleName().toStdString();
    }
    for (QLabel* label : tree->findChildren<QLabel*>()) {
      // The heading is picked by its exact text, both spaces included, so a new wording has to be
      // entered here as well. Unlike the row titles it may not elide.
      if (label->text() != QStringLiteral("velmar  فيلمار")) continue;
      EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
    }
  }
}

TEST(Screen, PicturesOfDockedAndCompactWindowsInLightAndDark) {
  struct Case {
    const char* name;
    int width, height;
    bool dark;
  };
  const Case cases[] = {{"docked-light", 1200, 800, false}, {"docked-dark", 1200, 800, true},
                        {"compact-light", 760, 640, false}, {"compact-dark", 760, 640, true}};
  Profile profile;
  auto state = start();
  // Folders in the tree: "sales" in one, shown open as the active item's.
  const std::string fieldWork = workspace::WorkspaceOrganisation::newIdentity();
  // The folder has to exist before "sales" can move into it, so each edit is awaited before the
  // next.
  ASSERT_TRUE(await(state->organisation->edit("create", fieldWork, "", "Field work")).ok());
  ASSERT_TRUE(await(state->organisation->edit("move-item", "sales", fieldWork, "")).ok());
  ASSERT_TRUE(await(state->organisation->edit("create", workspace::WorkspaceOrganisation::newIdentity(), "", "Archive")).ok());
  ASSERT_TRUE(await(state->select("sales")).ok());
  ASSERT_TRUE(waitUntil([&] { return state->screen()->tree()->rowOf("sales") != nullptr; }));
  for (const Case& c : cases) {
    workspace::VelmarApp::applyTheme(c.dark);
    state->resize(c.width, c.height);
    state->rebuild();
    // The case's name decides this: a new undocked case needs the "compact" prefix for its picture
    // to show the tree.
    if (std::string(c.name).rfind("compact", 0) == 0) state->screen()->setDrawerOpen(true);
    QImage picture = state->grab().toImage();
    // grab() renders the window without showing it. The image counts device pixels, so equal
    // widths assume a pixel ratio of 1.
    EXPECT_EQ(picture.width(), c.width);
    QString path = QCoreApplication::applicationDirPath() + "/workspace-" + c.name + ".png";
    EXPECT_TRUE(picture.save(path)) << path.toStdString();
    // The theme reaches the window: dark windows have a dark app bar (the
    // document area may show an editor with colours of its own).
    QColor corner = picture.pixelColor(c.width - 3, 3);
    EXPECT_EQ(corner.lightness() < 128, c.dark) << c.name;
  }
  // The theme belongs to the application, not to this window, and would carry over into later
  // tests.
  workspace::VelmarApp::applyTheme(false);
}

}  // namespace
}  // namespace shell_test
