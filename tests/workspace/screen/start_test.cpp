// The start sequence on a fresh or prepared profile: what opens, what is
// active, what lands on the disk, and how unreadable items are reported.
#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>
#include <QtTest/QTest>
#include <QtWidgets/QProgressBar>

#include <algorithm>
#include <map>

#include "tests/workspace/screen/support.h"

namespace shell_test {
namespace {

std::vector<std::string> ids(const std::vector<workspace::TreeEntry>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row.id);
  return out;
}

// Every file below the folder with its size and modification time.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  QDirIterator it(QString::fromStdString(folder), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFileInfo info(it.next());
    files[info.filePath().toStdString()] =
        std::to_string(info.size()) + "@" + std::to_string(info.lastModified().toMSecsSinceEpoch());
  }
  return files;
}

std::string newSource(const char* kind, const char* title) {
  Value source = workspace::EditorSession::newSource(T(kind), T(title), T("2026-01-01T00:00:00Z"));
  return std::string(source.text_view());
}

// A profile holding `count` stored documents, "item-…0001" onwards.
void storeItems(const Profile& profile, int count) {
  for (int i = 1; i <= count; ++i) {
    char id[32];
    std::snprintf(id, sizeof id, "item-%016x", i);
    std::string source = newSource("document", ("Note " + std::to_string(i)).c_str());
    profile.writeFile(id, storage::record(id, storage::revisionOf(source), std::nullopt, source));
  }
}

// The tree's place while the tree waits for its items, the progress
// indicator's page, once it stands in the window.
QWidget* waitingTreePlace(const WorkspaceWindow& state) {
  for (QProgressBar* bar : state.findChildren<QProgressBar*>())
    if (bar->accessibleName() == "Opening folders") return bar->parentWidget();
  return nullptr;
}

// Notes what the window's first paint shows.
class FirstPaint : public QObject {
 public:
  explicit FirstPaint(WorkspaceWindow& state) : state_(state) { qApp->installEventFilter(this); }
  ~FirstPaint() override { qApp->removeEventFilter(this); }
  bool painted = false, loading = false, splash = false, waitingTree = false, tree = false;
  std::string title;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (painted || event->type() != QEvent::Paint || !watched->isWidgetType() ||
        static_cast<QWidget*>(watched)->window() != &state_)
      return false;
    painted = true;
    loading = state_.loading();
    splash = state_.findChild<QWidget*>("splash")->isVisible();
    const QWidget* waiting = waitingTreePlace(state_);
    waitingTree = waiting && waiting->isVisible();
    tree = state_.screen()->tree()->isVisible();
    title = state_.screen()->titleText().toStdString();
    return false;
  }

 private:
  WorkspaceWindow& state_;
};

TEST(Start, FirstStartOpensTheBuiltInItemsAndStoresNothing) {
  Profile profile;
  auto state = start();

  std::vector<workspace::TreeEntry> rows = state->treeItems();
  EXPECT_EQ(ids(rows), (std::vector<std::string>{"report", "document-demo", "sales", "grid-demo", "vector-demo",
                                                 "meme-demo", "database"}));
  EXPECT_EQ(rows.back().title, "Records database");
  EXPECT_FALSE(rows.back().actions);
  EXPECT_EQ(treeRows(*state->screen()->tree()), ids(rows)) << "the tree lists them at the top level";
  EXPECT_EQ(rowTitle(*state->screen()->tree(), "database"), "Records database");

  EXPECT_EQ(state->activeItem(), "report");
  EXPECT_EQ(state->activeSubject(), "report");
  EXPECT_EQ(state->screen()->titleText().toStdString(), "Quarterly field notes");
  EXPECT_EQ(state->messageText(), "");
  EXPECT_NE(state->documents.editorFor("report"), nullptr);
  EXPECT_EQ(state->documents.openCount(), 1u) << "items other than the active one open when first selected";

  EXPECT_TRUE(QFile::exists(QString::fromStdString(profile.store() + "/owner.lock")));
  EXPECT_TRUE(QFileInfo(QString::fromStdString(profile.data() + "/velmar-sync")).isDir());
  EXPECT_FALSE(profile.hasRecord("report"));
  EXPECT_FALSE(profile.hasRecord("sales"));
}

TEST(Start, ASecondInstanceOnTheSameProfileShowsTheLockFailureAndChangesNothing) {
  Profile profile;
  auto first = start();
  auto before = snapshot(profile.data());

  auto second = start();
  EXPECT_NE(second->messageText().find("is in use by another running program"), std::string::npos) << second->messageText();
  EXPECT_FALSE(second->documents.anyOpen());
  EXPECT_EQ(second->store, nullptr);
  second.reset();
  EXPECT_EQ(snapshot(profile.data()), before);
  // The first instance still owns its store.
  EXPECT_NE(first->store, nullptr);
}

TEST(Start, ItemsFoundRemovedOrUnreadableStayClosed) {
  struct Case {
    const char* name;
    const char* reportRecord;  // the record text of "report" on the disk
    const char* message;       // how the message line begins
  };
  std::string tombstone = storage::record("report", storage::tombstoneRevision(std::nullopt, "x"), std::nullopt, "x", true);
  const Case cases[] = {
      {"tombstone", tombstone.c_str(), ""},
      {"unreadable", "%%% not a record", "Could not open 1 saved item(s): report: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Profile profile;
    profile.writeFile("report", c.reportRecord);
    auto state = start();
    EXPECT_EQ(state->documents.editorFor("report"), nullptr);
    EXPECT_NE(state->documents.editorFor("sales"), nullptr) << "the start goes on past the bad item";
    EXPECT_EQ(state->activeItem(), "sales");
    EXPECT_EQ(state->messageText().rfind(c.message, 0), 0u) << state->messageText();
    bool tombstoned = std::string(c.name) == "tombstone";
    EXPECT_EQ(state->documents.removed("report"), tombstoned);
    EXPECT_EQ(ids(state->treeItems())[0], tombstoned ? "document-demo" : "report");
  }
}

TEST(Start, StoredItemsAreListedFromTheirRecordsAndOpenOnSelection) {
  Profile profile;
  std::string source = newSource("spreadsheet", "Budget");
  profile.writeFile("item-00112233aabbccdd", storage::record("item-00112233aabbccdd", storage::revisionOf(source), std::nullopt, source));
  std::string demo = newSource("document", "My demo notes");
  profile.writeFile("document-demo", storage::record("document-demo", storage::revisionOf(demo), std::nullopt, demo));
  profile.writeFile("other-thing", storage::record("other-thing", storage::revisionOf(source), std::nullopt, source));
  std::string sales = newSource("spreadsheet", "Renamed sales");
  profile.writeFile("sales", storage::record("sales", storage::revisionOf(sales), std::nullopt, sales));
  auto state = start();
  // Listed from the records; only the active item has a live editor.
  EXPECT_EQ(state->documents.openCount(), 1u);
  EXPECT_NE(state->documents.editorFor("report"), nullptr);
  std::vector<workspace::TreeEntry> rows = state->treeItems();
  ASSERT_GE(rows.size(), 8u);
  EXPECT_EQ(rows[0].id, "item-00112233aabbccdd");
  EXPECT_EQ(rows[0].title, "Budget");
  EXPECT_EQ(rows[0].icon, "grid");
  EXPECT_EQ(state->itemTitle("document-demo", "?"), "My demo notes");
  EXPECT_EQ(state->itemTitle("sales", "?"), "Renamed sales");

  // The first selection opens the stored item from its record, once.
  ASSERT_TRUE(await(state->select("item-00112233aabbccdd")).ok());
  workspace::EditorPtr opened = state->editorFor("item-00112233aabbccdd");
  ASSERT_TRUE(opened);
  EXPECT_EQ(state->activeItem(), "item-00112233aabbccdd");
  EXPECT_EQ(state->screen()->titleText().toStdString(), "Budget");
  ASSERT_TRUE(await(state->select("report")).ok());
  ASSERT_TRUE(await(state->select("item-00112233aabbccdd")).ok());
  EXPECT_EQ(state->editorFor("item-00112233aabbccdd"), opened);
  ASSERT_TRUE(await(state->select("other-thing")).ok());
  EXPECT_EQ(state->documents.editorFor("other-thing"), nullptr) << "only built-in, demo and item- ids open";
}

TEST(Start, TheTreeKeepsOneItemOrderAcrossARestart) {
  Profile profile;
  std::vector<std::string> created, before;
  {
    auto state = start();
    for (int i = 0; i < 4; ++i) {
      state->message("");
      created.push_back(createDocument(*state));
    }
    before = treeRows(*state->screen()->tree());
  }
  std::sort(created.begin(), created.end());
  ASSERT_GE(before.size(), created.size());
  EXPECT_EQ(std::vector<std::string>(before.begin(), before.begin() + 4), created)
      << "new items take their place in id order, the order a start lists them in";
  auto state = start();
  EXPECT_EQ(treeRows(*state->screen()->tree()), before);
}

// Past the splash, the window's first frame shows the workspace while the
// items are still being read: the app bar, and the tree's place waiting;
// the tree shows once every item is listed.
TEST(Start, TheFirstFrameShowsTheWorkspaceBeforeTheItemsAreRead) {
  Profile profile;
  storeItems(profile, 200);
  WorkspaceState::Options options;
  options.skipSplash = true;
  WorkspaceWindow state(options);
  FirstPaint first(state);
  state.resize(1200, 800);
  state.show();
  ASSERT_TRUE(waitUntil([&] { return first.painted; }));
  EXPECT_TRUE(first.loading) << "the first frame comes before the start has read the items";
  EXPECT_FALSE(first.splash);
  EXPECT_TRUE(first.waitingTree);
  EXPECT_FALSE(first.tree) << "no tree listed half-way";
  EXPECT_EQ(first.title, "") << "no title before the active item's record is read";
  ASSERT_TRUE(waitUntil([&] { return !state.loading(); }));
  drain(20);
  EXPECT_TRUE(state.screen()->tree()->isVisible());
  EXPECT_FALSE(waitingTreePlace(state) && waitingTreePlace(state)->isVisible());
  EXPECT_EQ(treeRows(*state.screen()->tree()).size(), 200u + 7u);
}

// A click given to the tree's place before the tree is listed does nothing,
// not even once the tree is listed: the row that comes to stand under it was
// never seen.
TEST(Start, AClickOnTheTreesPlaceBeforeItIsListedOpensNothing) {
  Profile profile;
  storeItems(profile, 120);
  const std::string target = "item-0000000000000003";
  QPoint at;
  {
    // Where the row stands in a listed tree on the same profile.
    auto listed = start();
    listed->show();
    workspace::WorkspaceTree* tree = listed->screen()->tree();
    ASSERT_TRUE(waitUntil([&] { return tree->isVisible() && tree->rowOf(target); }));
    drain(20);
    QWidget* row = tree->rowOf(target);
    at = row->mapTo(tree, row->rect().center());
  }
  WorkspaceState::Options options;
  options.skipSplash = true;
  WorkspaceWindow state(options);
  state.resize(1200, 800);
  state.show();
  QWidget* waiting = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (waiting = waitingTreePlace(state)) && waiting->isVisible(); }));
  ASSERT_TRUE(state.loading());
  QTest::mouseClick(waiting, Qt::LeftButton, {}, at);
  ASSERT_TRUE(state.loading()) << "the click came before the listing";
  ASSERT_TRUE(waitUntil([&] { return !state.loading(); }));
  drain(50);
  EXPECT_EQ(state.activeItem(), "report");
  EXPECT_FALSE(state.editorFor(target));
}

// The widget with the focus, told by its kind, its name and those of its
// parents.
std::string focusPath() {
  std::string path;
  for (QWidget* at = QApplication::focusWidget(); at; at = at->parentWidget())
    path += std::string(at->metaObject()->className()) + ":" + at->accessibleName().toStdString() + "/";
  return path;
}

// A Tab given to the tree's place before the tree is listed waits for it,
// then moves the focus from where the listing puts it, the tree's scroll
// area, as it does in a listed tree.
TEST(Start, AKeyOnTheTreeBeforeItIsListedWaitsForTheListing) {
  Profile profile;
  storeItems(profile, 120);
  std::string tabbed;
  {
    auto listed = start();
    listed->show();
    QApplication::setActiveWindow(listed.get());
    workspace::WorkspaceTree* tree = listed->screen()->tree();
    ASSERT_TRUE(waitUntil([&] { return tree->isVisible(); }));
    drain(20);
    tree->scrollArea()->setFocus();
    QTest::keyClick(tree->scrollArea(), Qt::Key_Tab);
    tabbed = focusPath();
  }
  WorkspaceState::Options options;
  options.skipSplash = true;
  WorkspaceWindow state(options);
  state.resize(1200, 800);
  state.show();
  QApplication::setActiveWindow(&state);
  QWidget* waiting = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (waiting = waitingTreePlace(state)) && waiting->isVisible(); }));
  waiting->setFocus();
  QTest::keyClick(waiting, Qt::Key_Tab);
  ASSERT_TRUE(state.loading()) << "the key came before the listing";
  EXPECT_EQ(QApplication::focusWidget(), waiting);
  ASSERT_TRUE(waitUntil([&] { return !state.loading(); }));
  EXPECT_TRUE(waitUntil([&] { return focusPath() == tabbed; })) << focusPath() << " rather than " << tabbed;
}

}  // namespace
}  // namespace shell_test
