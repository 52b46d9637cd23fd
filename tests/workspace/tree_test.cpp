// The workspace tree over a real organisation on disk: folders made,
// renamed, moved and removed through the menus and dialogs, the drop rule
// for drags and the move dialog, the order and indent of rows, revealing
// the active item, drag scrolling, one request at a time, a change dropped
// because the organisation is in conflict, and a long list whose rows get
// widgets only near the viewport.
#include <QDialog>
#include <QDragEnterEvent>
#include <QLabel>
#include <QLayout>
#include <QToolButton>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <memory>
#include <set>

#include "interface/theme.h"
#include "storage/storage.h"
#include "tests/workspace/tree_support.h"
#include "workspace/state/workspace_organisation.h"
#include "workspace/screen/workspace_tree.h"

namespace workspace_test {
namespace {

using platform::Done;
using workspace::TreeMove;
using workspace::WorkspaceTree;

struct Tree : ::testing::Test {
  std::unique_ptr<storage::WorkspaceHost> store;
  std::shared_ptr<workspace::WorkspaceOrganisation> organisation;
  std::unique_ptr<QWidget> window;
  WorkspaceTree* tree = nullptr;
  std::vector<std::vector<std::string>> requests;
  bool conflicted = false;
  std::vector<std::string> opened;

  void SetUp() override {
    store = storage::WorkspaceHost::openDirectory(
        freshStoreDirectory(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    organisation = std::make_shared<workspace::WorkspaceOrganisation>(*store);
    ASSERT_TRUE(await(organisation->reload()).ok());
    window = std::make_unique<QWidget>();
    window->resize(800, 600);
    workspace::FolderChangeSeams seams{[this](const std::string&) { return conflicted; },
                                       [](const std::string&) { return platform::Task<platform::Done>::resolved(platform::Done{}); }};
    tree = new WorkspaceTree(
        organisation,
        [this, seams](const std::string& c, const std::string& i, const std::string& f, const std::string& n) {
          requests.push_back({c, i, f, n});
          return workspace::changeFolders(organisation, seams, c, i, f, n);
        },
        window.get());
    tree->resize(800, 600);
    organisation->listen([this] { tree->rebuild(); });
    window->show();
    setItems({"item-a", "item-b"}, "item-a");
  }
  void TearDown() override {
    window.reset();
    organisation->dispose();
  }

  void setItems(const std::vector<std::string>& ids, const std::string& active) {
    std::vector<workspace::WorkspaceTreeItem> items;
    for (const std::string& id : ids)
      items.push_back({id, QString::fromStdString("Title " + id), ui::IconRole::Document,
                       [this, id] { opened.push_back(id); }, nullptr});
    tree->setInputs(items, active);
  }

  void settle() { ASSERT_TRUE(waitUntil([this] { return !tree->busy(); })); }

  void edit(const std::string& command, const std::string& id, const std::string& folder, const std::string& name = "") {
    ASSERT_TRUE(await(organisation->edit(command, id, folder, name)).ok()) << command << " " << id;
  }

  // Types a name into the open folder dialog and presses its action.
  void nameInDialog(const QString& name, const QString& action) {
    QDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = openDialog<QDialog>()) != nullptr; }));
    auto* field = dialog->findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    field->clear();
    QTest::keyClicks(field, name);
    auto* button = control(dialog, action);
    ASSERT_TRUE(button && button->isEnabled()) << action.toStdString();
    button->click();
    settle();
  }

  void chooseFromFolderMenu(const QString& folder, int entry) {
    auto* menu = control<ui::ToolbarMenu>(tree, "Folder actions for " + folder);
    ASSERT_TRUE(menu);
    menu->click();
    ASSERT_TRUE(menu->popup());
    menu->popup()->entryButtons()[entry]->click();
  }

  std::string folderNamed(const std::string& name) {
    for (const auto& f : organisation->folders())
      if (f.name == name) return f.id;
    return "(none)";
  }

  // Whether a drag of `move` hovering over the row of `target` may drop
  // there; dropped when asked.
  bool dragOver(const TreeMove& move, const std::string& target, bool drop) {
    QWidget* row = tree->rowOf(target);
    if (!row) return false;
    std::unique_ptr<QMimeData> data(WorkspaceTree::moveData(move));
    QPoint at = row->rect().center();
    QDragEnterEvent enter(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row, &enter);
    QDragMoveEvent hover(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row, &hover);
    if (!hover.isAccepted() || !drop) return hover.isAccepted();
    QDropEvent dropped(QPointF(at), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row, &dropped);
    return true;
  }
};

TEST_F(Tree, FoldersMadeRenamedMovedAndRemovedThroughTheMenus) {
  control(tree, "New folder")->click();
  nameInDialog("Plans", "Create folder");
  const std::string plans = folderNamed("Plans");
  EXPECT_EQ(plans.rfind("folder-", 0), 0u);
  ASSERT_TRUE(tree->rowOf(plans));

  chooseFromFolderMenu("Plans", 0);  // New subfolder
  nameInDialog("Drafts", "Create folder");
  const std::string drafts = folderNamed("Drafts");
  EXPECT_EQ(organisation->folders().back().parent, plans);
  EXPECT_TRUE(tree->expanded().count(plans));  // the parent of a new folder is shown open

  chooseFromFolderMenu("Drafts", 1);  // Rename
  nameInDialog("Sketches", "Rename folder");
  EXPECT_EQ(folderNamed("Sketches"), drafts);

  // The move dialog never offers the folder itself or its descendants.
  chooseFromFolderMenu("Plans", 2);
  QDialog* moveDialog = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (moveDialog = openDialog<QDialog>()) != nullptr; }));
  std::vector<std::string> candidates;
  for (auto* b : moveDialog->findChildren<QToolButton*>())
    if (b->objectName().startsWith("candidate:")) candidates.push_back(b->objectName().mid(10).toStdString());
  EXPECT_EQ(candidates, std::vector<std::string>{""});
  moveDialog->reject();

  // Sketches moves to the top level through the dialog, listed by path.
  chooseFromFolderMenu("Sketches", 2);
  ASSERT_TRUE(waitUntil([&] { return (moveDialog = openDialog<QDialog>()) != nullptr; }));
  auto* plansRow = moveDialog->findChild<QToolButton*>(QString::fromStdString("candidate:" + plans));
  ASSERT_TRUE(plansRow);
  EXPECT_EQ(plansRow->text(), "Plans");
  EXPECT_TRUE(moveDialog->findChild<QToolButton*>("candidate:"));
  moveDialog->findChild<QToolButton*>("candidate:")->click();
  settle();
  EXPECT_EQ(requests.back(), (std::vector<std::string>{"move-folder", drafts, "", ""}));
  EXPECT_EQ(organisation->folders().back().parent, "");

  // An item in a folder keeps it; "Remove empty folder" says why.
  edit("move-item", "item-b", plans);
  chooseFromFolderMenu("Plans", 3);
  settle();
  EXPECT_TRUE(tree->snackText().contains("Move the contents out before removing this folder"))
      << tree->snackText().toStdString();
  EXPECT_EQ(organisation->folders().size(), 2u);
  chooseFromFolderMenu("Sketches", 3);
  settle();
  EXPECT_EQ(folderNamed("Sketches"), "(none)");
  for (bool dark : {false, true}) {
    window->setPalette(ui::UiTheme::fromSeed(ui::kSeedColour, dark).palette());
    tree->rebuild();
    drain(50);
    screenshot(window.get(), dark ? "workspace_tree_dark" : "workspace_tree_light");
  }
  auto* menu = control<ui::ToolbarMenu>(tree, "Folder actions for Plans");
  ASSERT_TRUE(menu);
  menu->click();
  drain(50);
  screenshot(window.get(), "workspace_tree_folder_menu");
}

TEST_F(Tree, DropRuleForDragsAndTheMoveDialog) {
  edit("create", "folder-a", "", "A");
  edit("create", "folder-b", "folder-a", "B");
  edit("create", "folder-c", "folder-b", "C");
  edit("move-item", "item-a", "folder-c");  // active: reveals a, b and c
  setItems({"item-a", "item-b"}, "item-a");
  ASSERT_TRUE(tree->rowOf("folder-c"));

  const TreeMove a{"folder-a", "A", true};
  const TreeMove b{"folder-b", "B", true};
  const TreeMove item{"item-a", "Title item-a", false};
  struct Case {
    TreeMove move;
    std::string target;
    bool accepted;
  };
  const Case cases[] = {
      {a, "folder-a", false}, {a, "folder-c", false}, {a, "", true},  {b, "folder-c", false},
      {b, "folder-a", true},  {item, "folder-c", true}, {item, "", true}, {item, "folder-b", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tree->accepts(c.move, c.target), c.accepted) << c.move.id << " on " << c.target;
    EXPECT_EQ(dragOver(c.move, c.target, false), c.accepted) << c.move.id << " over " << c.target;
  }
  EXPECT_FALSE(dragOver(a, "item-b", false));  // item rows are no drop targets

  // A drop on its own parent, and an item on the folder it lies in, still ask.
  ASSERT_TRUE(dragOver(b, "folder-a", true));
  settle();
  EXPECT_EQ(requests.back(), (std::vector<std::string>{"move-folder", "folder-b", "folder-a", ""}));
  ASSERT_TRUE(dragOver(item, "folder-c", true));
  settle();
  EXPECT_EQ(requests.back(), (std::vector<std::string>{"move-item", "item-a", "folder-c", ""}));
  ASSERT_TRUE(dragOver(item, "", true));
  settle();
  EXPECT_EQ(organisation->parentOf("item-a"), "");

  EXPECT_EQ(tree->path("folder-c"), "A / B / C");
  EXPECT_EQ(tree->path(""), "Workspace");
  EXPECT_EQ(tree->path("folder-gone"), "Workspace");
  auto read = WorkspaceTree::readMove(std::unique_ptr<QMimeData>(WorkspaceTree::moveData(item)).get());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->id, "item-a");
  EXPECT_FALSE(read->isFolder);
}

TEST_F(Tree, RowsSortIndentAndRevealTheActiveItem) {
  edit("create", "folder-z", "", "zeta");
  edit("create", "folder-b", "", "Beta");
  edit("create", "folder-a", "", "alpha");
  std::string parent = "folder-a";
  for (int depth = 1; depth <= 7; ++depth) {
    std::string id = "folder-d" + std::to_string(depth);
    edit("create", id, parent, "Level " + std::to_string(depth));
    parent = id;
  }
  edit("move-item", "item-b", "folder-d7");
  setItems({"item-a", "item-b", "item-stray"}, "item-b");

  const std::vector<std::string> expected{"",          "folder-a",  "folder-d1", "folder-d2", "folder-d3",
                                          "folder-d4", "folder-d5", "folder-d6", "folder-d7", "item-b",
                                          "folder-b",  "folder-z",  "item-a",    "item-stray"};
  EXPECT_EQ(tree->shownRows(), expected);
  auto indent = [&](const std::string& id) { return tree->rowOf(id)->layout()->contentsMargins().left() - 12; };
  EXPECT_EQ(indent("folder-d5"), 60);
  EXPECT_EQ(indent("folder-d6"), 72);
  EXPECT_EQ(indent("folder-d7"), 72);
  EXPECT_EQ(indent("item-b"), 72);

  // Collapsing a revealed folder holds until the active item changes.
  QTest::mouseClick(tree->rowOf("folder-a"), Qt::LeftButton);
  EXPECT_FALSE(tree->rowOf("item-b"));
  setItems({"item-a", "item-b", "item-stray"}, "item-b");
  EXPECT_FALSE(tree->rowOf("item-b"));
  setItems({"item-a", "item-b", "item-stray"}, "item-a");
  setItems({"item-a", "item-b", "item-stray"}, "item-b");
  EXPECT_TRUE(tree->rowOf("item-b"));

  QTest::mouseClick(tree->rowOf("item-stray"), Qt::LeftButton);
  EXPECT_EQ(opened, std::vector<std::string>{"item-stray"});

  // Before the organisation is open every item lies at the top level.
  WorkspaceTree bare(nullptr, {}, window.get());
  bare.setInputs({{"item-b", "B", ui::IconRole::Document, nullptr, nullptr}}, "item-b");
  EXPECT_EQ(bare.shownRows(), (std::vector<std::string>{"", "item-b"}));
  bare.setOrganisation(organisation);
  const std::vector<std::string> placed{"",          "folder-a",  "folder-d1", "folder-d2", "folder-d3", "folder-d4",
                                        "folder-d5", "folder-d6", "folder-d7", "item-b",    "folder-b",  "folder-z"};
  EXPECT_EQ(bare.shownRows(), placed);
}

TEST_F(Tree, DragNearTheEdgesScrolls) {
  for (int i = 0; i < 30; ++i) edit("create", "folder-" + std::to_string(100 + i), "", "Folder " + std::to_string(i));
  tree->rebuild();
  QScrollBar* bar = tree->scrollArea()->verticalScrollBar();
  ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 100; }));
  bar->setValue(30);
  tree->dragScroll(10);
  EXPECT_EQ(tree->scrollStep(), -12);
  ASSERT_TRUE(waitUntil([&] { return bar->value() == 0; }, 2000));
  tree->dragScroll(tree->height() / 2);
  EXPECT_EQ(tree->scrollStep(), 0);
  tree->dragScroll(tree->height() - 10);
  EXPECT_EQ(tree->scrollStep(), 12);
  ASSERT_TRUE(waitUntil([&] { return bar->value() >= 24; }, 2000));
  tree->stopScroll();
  const int stopped = bar->value();
  drain(100);
  EXPECT_EQ(bar->value(), stopped);
}

// A thousand items: every row is listed, but widgets exist only for the
// rows in and near the viewport, wherever it is scrolled. A row off screen
// is still found and opened, made active it is scrolled into view, and Tab
// walks on past the rows that had widgets.
TEST_F(Tree, LongListMakesWidgetsOnlyNearTheViewport) {
  std::vector<std::string> ids;
  for (int i = 0; i < 1000; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "item-%04d", i);
    ids.push_back(id);
  }
  ids.push_back("item-" + std::string(300, 'w'));  // a title cut to two lines
  setItems(ids, "item-0000");
  drain(20);
  ASSERT_EQ(tree->shownRows().size(), ids.size() + 1);
  QWidget* body = tree->scrollArea()->widget();
  QScrollBar* bar = tree->scrollArea()->verticalScrollBar();
  const int viewport = tree->scrollArea()->viewport()->height();
  // Each item row is a frame, its icon, its title and its move button.
  const int bound = 4 * (viewport / WorkspaceTree::kRowHeight + 2 * WorkspaceTree::kOverscanRows + 3) + 1;
  auto widgets = [&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return int(body->findChildren<QWidget*>().size());
  };
  EXPECT_LE(widgets(), bound);
  for (int value : {bar->maximum() / 2, bar->maximum(), 0}) {
    bar->setValue(value);
    EXPECT_LE(widgets(), bound) << "scrolled to " << value;
  }
  // Narrowed and widened again at the end of the list (the heading's type
  // changes with the width), every row shown lies in its own slot across
  // the whole width.
  bar->setValue(bar->maximum());
  for (int width : {120, 800}) {
    tree->resize(width, 600);
    drain(20);
  }
  std::set<int> tops;
  for (QWidget* row : body->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!row->isVisible() || qobject_cast<QLabel*>(row)) continue;
    EXPECT_EQ(row->width(), body->width()) << row->accessibleName().toStdString();
    EXPECT_TRUE(tops.insert(row->y()).second) << row->accessibleName().toStdString() << " overlaps another row";
  }

  auto inView = [&](QWidget* row) {
    return row->geometry().top() >= bar->value() && row->geometry().bottom() < bar->value() + viewport;
  };

  QWidget* far = tree->rowOf("item-0900");
  ASSERT_TRUE(far);
  EXPECT_FALSE(inView(far));
  EXPECT_EQ(far->accessibleName(), "Title item-0900");
  QTest::mouseClick(far, Qt::LeftButton);
  EXPECT_EQ(opened, std::vector<std::string>{"item-0900"});
  QWidget* longest = tree->rowOf(ids.back());
  ASSERT_TRUE(longest);
  EXPECT_LE(longest->heightForWidth(longest->width()), WorkspaceTree::kRowHeight);

  setItems(ids, "item-0900");
  QWidget* active = tree->rowOf("item-0900");
  ASSERT_TRUE(active);
  EXPECT_GT(bar->value(), 0);
  EXPECT_TRUE(inView(active));

  bar->setValue(0);
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  control(tree, "Move Title item-0000")->setFocus(Qt::TabFocusReason);
  for (int i = 0; i < 100; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QWidget* focus = QApplication::focusWidget();
  ASSERT_TRUE(focus);
  EXPECT_EQ(focus->accessibleName(), "Move Title item-0100");
  EXPECT_TRUE(inView(focus->parentWidget()));
  QTest::keyClick(focus, Qt::Key_Backtab);
  ASSERT_TRUE(QApplication::focusWidget());
  EXPECT_EQ(QApplication::focusWidget()->accessibleName(), "Move Title item-0099");
  EXPECT_LE(widgets(), bound + 8);  // with the row rowOf made off screen
}

TEST_F(Tree, OneRequestAtATime) {
  platform::Promise<platform::Done> running;
  int calls = 0;
  auto* slow = new WorkspaceTree(
      organisation,
      [&](const std::string&, const std::string&, const std::string&, const std::string&) {
        ++calls;
        return running.future();
      },
      window.get());
  slow->change("create", "folder-1", "", "One");
  EXPECT_TRUE(slow->busy());
  EXPECT_FALSE(control(slow, "New folder")->isEnabled());
  slow->change("create", "folder-2", "", "Two");  // dropped, not queued
  EXPECT_EQ(calls, 1);
  running.resolve(platform::Done{});
  ASSERT_TRUE(waitUntil([&] { return !slow->busy(); }));
  EXPECT_TRUE(control(slow, "New folder")->isEnabled());
  EXPECT_EQ(calls, 1);
}

// A change that ends without an edit, because the organisation is still in
// conflict after the review, says so instead of passing for a success.
TEST_F(Tree, DroppedChangeSaysWhyNothingHappened) {
  conflicted = true;
  tree->change("create", "folder-x", "folder-x-parent", "X");
  settle();
  EXPECT_EQ(tree->snackText(), workspace::kFolderChangeDropped);
  EXPECT_FALSE(tree->expanded().count("folder-x-parent"));
  EXPECT_TRUE(organisation->folders().empty());
}

}  // namespace
}  // namespace workspace_test
