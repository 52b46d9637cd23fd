// The workspace screen's widgets. Nothing here changes a document: every
// action calls an operation of WorkspaceState, and refresh() only mirrors
// the state. The folder tree stands in a side panel in docked windows and in
// a drawer over the content otherwise; the same tree widget moves between
// the two.
#include "workspace/screen/workspace_screen.h"

#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <map>
#include <tuple>

#include "document/records/state.h"
#include "value/runtime.h"
#include "editors/host/host.h"
#include "workspace/screen/editor_area.h"
#include "workspace/screen/item_operations.h"
#include "workspace/screen/startup_logo.h"
#include "workspace/state/state.h"
#include "workspace/screen/workspace_tree.h"
#include "interface/toolbar.h"

namespace workspace {

using rt::Value;
namespace observation = velmar::records::observation;
namespace subject_row = velmar::records::subject_row;

namespace {

// Shared by the docked side panel and the drawer, so the tree keeps its width when it moves
// between them.
constexpr int kSidePanelWidth = 280;
constexpr int kStatusLineHeight = 30;

QString qs(const std::string& s) { return QString::fromStdString(s); }
// A value that is not text gives an empty string, so callers test for emptiness and need no type
// check first.
std::string textOf(const Value& v) { return v.is_text() ? std::string(v.text_view()) : std::string(); }

// A small icon drawn from one glyph in the widget's text colour.
QIcon glyphIcon(const QString& glyph, const QColor& colour, int size = 21) {
  // The pixmap has two device pixels for each logical one, and the painter works in logical units.
  // For size 21 it is 42 by 42 pixels, and the rectangle of 21 by 21 below covers all of it.
  QPixmap pixmap(size * 2, size * 2);
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  QFont font;
  // Three pixels less than the box leave the glyph a margin: 18 pixels of type in a box of 21.
  font.setPixelSize(size - 3);
  painter.setFont(font);
  painter.setPen(colour);
  painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, glyph);
  return QIcon(pixmap);
}

// The names do not match the roles one to one: "grid" gives Table, while "dataset" gives Grid. A
// name not listed here, the empty one included, gets the Document icon.
ui::IconRole treeIcon(const std::string& icon) {
  if (icon == "grid") return ui::IconRole::Table;
  if (icon == "dataset") return ui::IconRole::Grid;
  if (icon == "drawing" || icon == "picture") return ui::IconRole::Drawing;
  if (icon == "storage") return ui::IconRole::Storage;
  return ui::IconRole::Document;
}

// Two overlapping sheets, or a check mark once copied.
QIcon copyIcon(bool copied, const QColor& ink) {
  // 30 device pixels at ratio 2 make 15 logical ones, the icon size set on the copy button; all
  // coordinates below lie within 15 by 15.
  QPixmap pixmap(30, 30);
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(ink, 1.4));
  if (copied) {
    painter.drawPolyline(QPolygonF({QPointF(2.5, 8), QPointF(6, 11.5), QPointF(12.5, 4)}));
  } else {
    // The sheets are outlines without a fill, so both lines stay visible where they cross.
    painter.drawRoundedRect(QRectF(5, 1.5, 8, 9.5), 1.5, 1.5);
    painter.drawRoundedRect(QRectF(2, 4.5, 8, 9.5), 1.5, 1.5);
  }
  return QIcon(pixmap);
}

// Holds one widget over its whole area and answers the window's layout with
// that widget's hints. A new text inside lays out only the held widget, not
// the window: a label that grows or shrinks moves only its neighbours.
class Holder : public QWidget {
 public:
  // No layout is installed on the Holder itself, which is what stops a change inside from
  // travelling up to the window. The size policy is copied once, so a later change of the held
  // widget's policy is not followed.
  explicit Holder(QWidget* held) : held_(held) {
    held->setParent(this);
    setSizePolicy(held->sizePolicy());
  }
  QSize sizeHint() const override { return held_->sizeHint(); }
  QSize minimumSizeHint() const override { return held_->minimumSizeHint(); }

 protected:
  void resizeEvent(QResizeEvent*) override { held_->setGeometry(rect()); }

 private:
  QWidget* held_;
};

// The accessible name is also the key by which WorkspaceScreen::button() finds a tool button, so a
// changed label changes what finds it.
void name(QWidget* w, const QString& label) {
  w->setToolTip(label);
  w->setAccessibleName(label);
}

}  // namespace

// The keys given to the tree's place before the tree is listed wait here and
// reach the listed tree in their order, so that none is lost. A click there
// does nothing: it met no row, and the row that comes to stand under it was
// never seen.
class WorkspaceScreen::HeldTreeInput final : public QObject {
 public:
  // The waiting widget becomes the parent and so owns this filter. Only children that exist now
  // are watched, so the place must be filled before the filter is made.
  explicit HeldTreeInput(QWidget* waiting) : QObject(waiting) {
    waiting->installEventFilter(this);
    for (QWidget* child : waiting->findChildren<QWidget*>()) child->installEventFilter(this);
  }

  // Gives what waited to the listed tree, and from then on whatever still
  // reaches the waiting place (a key release after a press that waited).
  void release(QWidget* tree) {
    // The tree is set before anything is delivered, so a key that arrives during the delivery goes
    // straight on instead of joining a queue that is no longer read.
    tree_ = tree;
    // Moving the queue into a local leaves held_ empty, so handlers run by a delivered key cannot
    // disturb the loop, and a second release repeats nothing.
    std::vector<std::unique_ptr<QEvent>> held = std::move(held_);
    for (const std::unique_ptr<QEvent>& event : held) deliver(*event);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      // Returning true ends the event here; the waiting widget and its children never handle it.
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick: return true;
      case QEvent::KeyPress:
      case QEvent::KeyRelease: {
        // Qt owns the event and it is gone once the filter returns, so a copy with the same fields
        // is kept. Tab is held like any other key and therefore does not move the focus away from
        // the waiting place.
        auto* key = static_cast<QKeyEvent*>(event);
        hold(std::make_unique<QKeyEvent>(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(),
                                         ushort(key->count())));
        return true;
      }
      default:
        return false;
    }
  }

 private:
  // Before release() a key is queued; afterwards it is delivered at once, so the queue grows only
  // while there is no tree.
  void hold(std::unique_ptr<QEvent> event) {
    if (tree_) return deliver(*event);
    held_.push_back(std::move(event));
  }

  // A key goes to the widget with the focus, or the tree when the focus is
  // outside it.
  void deliver(const QEvent& event) {
    // tree_ is a QPointer and turns null if the tree is destroyed; keys are then dropped.
    if (!tree_) return;
    const auto& key = static_cast<const QKeyEvent&>(event);
    // The focus is looked up for each key anew, because one delivered key can move it before the
    // next is sent.
    QWidget* focus = QApplication::focusWidget();
    QWidget* target = focus && tree_->isAncestorOf(focus) ? focus : tree_.data();
    // sendEvent() returns only when the event has been handled, so a copy on the stack is enough
    // and the keys keep their order.
    QKeyEvent copy(key.type(), key.key(), key.modifiers(), key.text(), key.isAutoRepeat(), ushort(key.count()));
    QApplication::sendEvent(target, &copy);
  }

  QPointer<QWidget> tree_;
  std::vector<std::unique_ptr<QEvent>> held_;
};

// Lays this widget over the whole of the state's widget and builds two pages, the splash and the
// workspace. Titles, enabled buttons, tree rows and the tree's final place are left to refresh(),
// so the screen is not complete until its first run past the splash.
WorkspaceScreen::WorkspaceScreen(WorkspaceState* state) : QWidget(state), state_(state) {
  auto* outer = new QVBoxLayout(state);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(this);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  pages_ = new QStackedWidget(this);
  root->addWidget(pages_);

  splash_ = new QWidget;
  splash_->setObjectName("splash");
  splash_->setAutoFillBackground(true);
  QPalette white = splash_->palette();
  white.setColor(QPalette::Window, Qt::white);
  splash_->setPalette(white);
  // The splash takes 90 % of the width and height, centred.
  auto* splashRows = new QVBoxLayout(splash_);
  // The stretches 1, 18 and 1 share 20 parts, so the middle gets 18/20: of a width of 1000 pixels
  // the logo has 900 and each margin 50.
  splashRows->setContentsMargins(0, 0, 0, 0);
  auto* splashColumns = new QHBoxLayout;
  splashRows->addStretch(1);
  splashRows->addLayout(splashColumns, 18);
  splashRows->addStretch(1);
  // A start without the splash has no logo to decode.
  splashColumns->addStretch(1);
  // logo_ stays null when the start skips the splash; refresh() tests for that before it discards
  // the logo. The empty stretch in the other branch keeps the same proportions.
  if (!state_->welcomed()) {
    logo_ = new StartupLogo([this] { state_->welcome(); });
    splashColumns->addWidget(logo_, 18);
  } else {
    splashColumns->addStretch(18);
  }
  splashColumns->addStretch(1);
  pages_->addWidget(splash_);

  // The tree follows the item records between rebuilds: a title, a listed
  // item or a removal shows as soon as the record changes.
  connect(&state_->documents, &DocumentManager::rowsChanged, this, [this] {
    // While the start is loading, refreshTree() could only show the progress indicator, so the
    // change is left to a later refresh(). Just the tree is brought up to date here, not the title
    // or the document area.
    if (state_->shown() && !state_->loading() && state_->welcomed()) refreshTree();
  });

  main_ = new QWidget;
  auto* mainLayout = new QVBoxLayout(main_);
  mainLayout->setContentsMargins(0, 0, 0, 0);
  mainLayout->setSpacing(0);
  buildAppBar();
  mainLayout->addWidget(appBar_);
  auto* appBarDivider = new QFrame;
  appBarDivider->setFrameShape(QFrame::HLine);
  appBarDivider->setFrameShadow(QFrame::Plain);
  mainLayout->addWidget(appBarDivider);

  auto* body = new QHBoxLayout;
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  sidePanel_ = new QWidget;
  sidePanel_->setFixedWidth(kSidePanelWidth);
  auto* sideLayout = new QVBoxLayout(sidePanel_);
  sideLayout->setContentsMargins(0, 0, 0, 0);
  sideDivider_ = new QFrame;
  sideDivider_->setFrameShape(QFrame::VLine);
  sideDivider_->setFrameShadow(QFrame::Plain);
  sideDivider_->setFixedWidth(1);
  body->addWidget(sidePanel_);
  body->addWidget(sideDivider_);

  // Stands in no layout yet: placePanels() puts it into the side panel or the drawer, and moves it
  // again whenever docking changes.
  treePlace_ = new QStackedWidget;
  auto* waiting = new QWidget;
  // Takes the focus, so that keys given to the tree's place wait for it.
  waiting->setFocusPolicy(Qt::StrongFocus);
  auto* waitingLayout = new QVBoxLayout(waiting);
  treeProgress_ = new QProgressBar;
  // A range from 0 to 0 makes Qt show a busy indicator without a percentage.
  treeProgress_->setRange(0, 0);
  treeProgress_->setMaximumWidth(120);
  treeProgress_->setTextVisible(false);
  treeProgress_->setAccessibleName("Opening folders");
  waitingLayout->addStretch();
  waitingLayout->addWidget(treeProgress_, 0, Qt::AlignCenter);
  waitingLayout->addStretch();
  treePlace_->addWidget(waiting);
  // Made after the progress indicator was laid into the place, since the filter watches only the
  // children it finds at its construction.
  heldTreeInput_ = new HeldTreeInput(waiting);
  tree_ = new WorkspaceTree(nullptr, treeChange(*state_));
  treePlace_->addWidget(tree_);

  auto* content = new QWidget;
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  documentArea_ = new QStackedWidget;
  documentArea_->setAccessibleName("Document");

  // One page for two states: refreshDocumentArea() shows either the prompt text or the progress
  // indicator on it.
  centred_ = new QWidget;
  auto* centredLayout = new QVBoxLayout(centred_);
  centredText_ = new QLabel;
  centredText_->setAlignment(Qt::AlignCenter);
  centredText_->setWordWrap(true);
  centredProgress_ = new QProgressBar;
  centredProgress_->setRange(0, 0);
  centredProgress_->setMaximumWidth(160);
  centredProgress_->setTextVisible(false);
  centredProgress_->setAccessibleName("Opening");
  centredLayout->addStretch();
  centredLayout->addWidget(centredText_);
  centredLayout->addWidget(centredProgress_, 0, Qt::AlignCenter);
  centredLayout->addStretch();
  documentArea_->addWidget(centred_);

  // The page for an open item for which editorControl() gives no control: a row of subject chips
  // above a fixed notice.
  fallback_ = new QScrollArea;
  fallback_->setWidgetResizable(true);
  fallback_->setFrameShape(QFrame::NoFrame);
  auto* fallbackInner = new QWidget;
  auto* fallbackLayout = new QVBoxLayout(fallbackInner);
  fallbackLayout->setContentsMargins(20, 20, 20, 20);
  chips_ = new QWidget;
  auto* chipsLayout = new QHBoxLayout(chips_);
  chipsLayout->setContentsMargins(0, 0, 0, 0);
  chipsLayout->setSpacing(8);
  fallbackLayout->addWidget(chips_);
  fallbackLayout->addSpacing(20);
  preserved_ = new QLabel("This subject is preserved. Open Source to inspect it.");
  preserved_->setWordWrap(true);
  fallbackLayout->addWidget(preserved_);
  fallbackLayout->addStretch();
  fallback_->setWidget(fallbackInner);
  documentArea_->addWidget(fallback_);

  buildStatusLine();
  // This order is provisional; the first refreshStatusLine() puts the status line above or below
  // the document area according to the window class.
  column_->addWidget(documentArea_, 1);
  column_->addWidget(statusLine_);
  body->addWidget(content, 1);
  mainLayout->addLayout(body, 1);
  pages_->addWidget(main_);

  // A child of main_ that is in none of its layouts, so it can lie over the content without
  // pushing it aside. placePanels() therefore has to set its geometry by hand.
  drawer_ = new QFrame(main_);
  drawer_->setFrameShape(QFrame::StyledPanel);
  drawer_->setAutoFillBackground(true);
  drawer_->setAccessibleName("Folders");
  auto* drawerLayout = new QVBoxLayout(drawer_);
  drawerLayout->setContentsMargins(0, 0, 0, 0);
  drawer_->hide();
}

// ---- App bar -------------------------------------------------------------------

QToolButton* WorkspaceScreen::actionButton(const QString& label, const QString& glyph, bool showText) {
  // The button starts without a parent and gets one when it is added to the app bar's row. With an
  // empty glyph no icon is set, and the caller gives one through paintIcon().
  auto* b = new QToolButton;
  b->setText(label);
  if (!glyph.isEmpty()) paintIcon(b, [glyph](const QColor& ink) { return glyphIcon(glyph, ink); });
  b->setIconSize(QSize(21, 21));
  b->setToolButtonStyle(showText ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
  b->setAutoRaise(true);
  name(b, label);
  return b;
}

QToolButton* WorkspaceScreen::commandButton(const std::string& intent) {
  std::string tooltip = state_->workspaceCommandName(intent);
  QString glyph = intent == "undo" ? "↶" : intent == "redo" ? "↷" : intent == "download" ? "⤓" : "◉";
  QToolButton* b = actionButton(qs(tooltip), glyph, false);
  // refreshAppBar() reads the intent back from this property to ask the state whether the command
  // is enabled.
  b->setProperty("intent", qs(intent));
  connect(b, &QToolButton::clicked, this, [this, intent] { state_->runWorkspaceCommand(intent); });
  return b;
}

void WorkspaceScreen::buildAppBar() {
  appBar_ = new QWidget;
  appBar_->setMinimumHeight(56);
  auto* row = new QHBoxLayout(appBar_);
  row->setContentsMargins(4, 4, 4, 4);
  row->setSpacing(2);
  drawerButton_ = actionButton("Folders", "☰", false);
  connect(drawerButton_, &QToolButton::clicked, this, [this] { setDrawerOpen(!drawerOpen_); });
  row->addWidget(drawerButton_);
  title_ = new QLabel;
  QFont titleFont = title_->font();
  titleFont.setPixelSize(20);
  title_->setFont(titleFont);
  title_->setTextInteractionFlags(Qt::NoTextInteraction);
  row->addWidget(title_, 1);

  newButton_ = actionButton("New", "+", true);
  // This icon replaces the "+" glyph. Both makers stand in icons_, and as changeEvent() runs them
  // in their order, the later one wins after a palette change too.
  paintIcon(newButton_, [](const QColor& ink) { return ui::roleIcon(ui::IconRole::Add, ink); });
  connect(newButton_, &QToolButton::clicked, this, [this] {
    state_->attempt([this] { return newItem(*state_); });
  });
  openFileButton_ = actionButton("Open file", "", true);
  paintIcon(openFileButton_, [](const QColor& ink) { return ui::roleIcon(ui::IconRole::FolderOpen, ink); });
  connect(openFileButton_, &QToolButton::clicked, this,
          [this] { state_->attempt([this] { return state_->openFileDocument(); }); });
  filesMenu_ = actionButton("Files", "", false);
  paintIcon(filesMenu_, [](const QColor& ink) { return ui::roleIcon(ui::IconRole::FolderClosed, ink); });
  filesMenu_->setPopupMode(QToolButton::InstantPopup);
  auto* files = new QMenu(filesMenu_);
  // The entries press the real buttons, so each action is wired once. click() works on a button
  // that is hidden, as these are in compact windows, but does nothing on a disabled one.
  // refreshAppBar() addresses the entries by position: New is 0 and Open file is 1.
  files->addAction("New", newButton_, &QToolButton::click);
  files->addAction("Open file", openFileButton_, &QToolButton::click);
  filesMenu_->setMenu(files);

  downloadMenu_ = state_->downloadMenu();
  name(downloadMenu_, "Download");

  actionDivider_ = new QFrame;
  actionDivider_->setFrameShape(QFrame::VLine);
  actionDivider_->setFixedHeight(24);
  undoButton_ = commandButton("undo");
  redoButton_ = commandButton("redo");
  previewButton_ = commandButton("preview");
  sourceButton_ = actionButton("Source", "</>", true);
  connect(sourceButton_, &QToolButton::clicked, this, &WorkspaceScreen::showSource);
  documentMenu_ = actionButton("Document actions", "", false);
  paintIcon(documentMenu_, [](const QColor& ink) { return ui::roleIcon(ui::IconRole::MoreDots, ink); });
  documentMenu_->setPopupMode(QToolButton::InstantPopup);
  auto* documentActions = new QMenu(documentMenu_);
  // The order of this list must match the buttons array in refreshAppBar(), which pairs entries
  // and buttons by index.
  for (QToolButton* b : {undoButton_, redoButton_, previewButton_, sourceButton_})
    documentActions->addAction(b->text(), b, &QToolButton::click);
  documentMenu_->setMenu(documentActions);
  accountButton_ = actionButton("Account", "◯", true);
  connect(accountButton_, &QToolButton::clicked, this,
          [this] { state_->attempt([this] { return state_->storageAccount(); }); });

  for (QWidget* w : std::initializer_list<QWidget*>{newButton_, openFileButton_, filesMenu_, downloadMenu_, actionDivider_,
                                                    undoButton_, redoButton_, previewButton_, sourceButton_,
                                                    documentMenu_, accountButton_})
    row->addWidget(w);
  row->addSpacing(8);
}

// Sets the buttons' enabled states first, then what is visible, and copies the enabled states into
// the menus last. The menu part reads the buttons, so it has to stay after them.
void WorkspaceScreen::refreshAppBar() {
  bool compact = classes_.compact;
  // No title until the start has read the active item's record.
  title_->setText(state_->loading() ? QString() : qs(state_->appBarTitle()));
  title_->setAccessibleName(title_->text());
  drawerButton_->setVisible(!classes_.docked);

  // Creating, opening and the account need the store and wait for the end of loading. The source
  // and download buttons depend on the open editor instead.
  bool storeReady = state_->store && !state_->busy && !state_->loading();
  bool editorReady = state_->session() && !state_->documentBlocked() && !state_->busy;
  newButton_->setEnabled(storeReady);
  openFileButton_->setEnabled(storeReady);
  accountButton_->setEnabled(storeReady);
  sourceButton_->setEnabled(editorReady);
  downloadMenu_->setEnabled(editorReady);
  for (QToolButton* b : {undoButton_, redoButton_, previewButton_})
    b->setEnabled(state_->workspaceCommandEnabled(b->property("intent").toString().toStdString()));

  newButton_->setVisible(!compact);
  openFileButton_->setVisible(!compact);
  actionDivider_->setVisible(!compact);
  undoButton_->setVisible(!compact);
  redoButton_->setVisible(!compact);
  previewButton_->setVisible(!compact);
  sourceButton_->setVisible(!compact);
  filesMenu_->setVisible(compact);
  documentMenu_->setVisible(compact);
  accountButton_->setToolButtonStyle(compact ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);

  // A menu's entry is enabled exactly when its button would be.
  const QList<QAction*> fileEntries = filesMenu_->menu()->actions();
  fileEntries[0]->setEnabled(newButton_->isEnabled());
  fileEntries[1]->setEnabled(openFileButton_->isEnabled());
  filesMenu_->setEnabled(newButton_->isEnabled() || openFileButton_->isEnabled());
  const QList<QAction*> documentEntries = documentMenu_->menu()->actions();
  bool any = false;
  // Same order as the entries added in buildAppBar(). The menu button stays enabled as long as one
  // of the four can be used.
  QToolButton* buttons[] = {undoButton_, redoButton_, previewButton_, sourceButton_};
  for (int i = 0; i < 4; ++i) {
    documentEntries[i]->setEnabled(buttons[i]->isEnabled());
    any = any || buttons[i]->isEnabled();
  }
  documentMenu_->setEnabled(any);
}

// ---- Tree ----------------------------------------------------------------------

struct WorkspaceScreen::TreeInputs {
  std::vector<TreeEntry> rows;
  std::string activeItem;
  bool enabled = false;
  std::shared_ptr<WorkspaceOrganisation> organisation;
  std::vector<OrganisationFolder> folders;
  std::map<std::string, std::string> itemFolders;

  bool operator==(const TreeInputs& other) const {
    // Rows are compared by these four fields alone. If the tree is to show another field of
    // TreeEntry, add it here, or a change to it would not reach the rows.
    auto key = [](const TreeEntry& e) { return std::tie(e.id, e.title, e.icon, e.actions); };
    if (rows.size() != other.rows.size()) return false;
    for (size_t i = 0; i < rows.size(); ++i)
      if (key(rows[i]) != key(other.rows[i])) return false;
    // The organisation is compared by pointer, which does not notice edits inside the same object.
    // The copies of its folders and item folders are compared by value to catch those.
    return activeItem == other.activeItem && enabled == other.enabled && organisation == other.organisation &&
           folders == other.folders && itemFolders == other.itemFolders;
  }
};

// Shows the progress indicator while the items cannot be listed yet; otherwise compares a fresh
// snapshot of the inputs with the last one and gives the tree new rows only when they differ.
void WorkspaceScreen::refreshTree() {
  // The tree shows once every item is read: rows listed half-way would move
  // under the pointer as the others come.
  if (!state_->organisation || state_->loading()) {
    treePlace_->setCurrentWidget(treeProgress_->parentWidget());
    return;
  }
  // The start's first rows are given while the tree is still hidden, so
  // that it opens at its top rather than scrolled to the active item.
  const bool first = treePlace_->currentWidget() != tree_;
  if (!first) treePlace_->setCurrentWidget(tree_);
  auto inputs = std::make_shared<TreeInputs>();
  inputs->rows = state_->treeItems();
  inputs->activeItem = state_->activeItem();
  inputs->enabled = state_->store && !state_->busy;
  inputs->organisation = state_->organisation;
  inputs->folders = state_->organisation->folders();
  inputs->itemFolders = state_->organisation->itemFolders();
  // Equal inputs leave the rows untouched, but the page is still switched, as the progress
  // indicator may have been shown in between.
  if (treeInputs_ && *treeInputs_ == *inputs) return treePlace_->setCurrentWidget(tree_);
  // Tested before treeInputs_ is replaced, since it needs the previous organisation. The tree gets
  // the new organisation before the rows that belong to it.
  if (!treeInputs_ || treeInputs_->organisation != inputs->organisation) tree_->setOrganisation(inputs->organisation);
  treeInputs_ = inputs;

  std::vector<WorkspaceTreeItem> items;
  items.reserve(inputs->rows.size());
  WorkspaceState* state = state_;
  for (const TreeEntry& row : inputs->rows) {
    WorkspaceTreeItem item;
    item.id = row.id;
    item.title = qs(row.title);
    item.icon = treeIcon(row.icon);
    // The id is copied because the row may be gone by the time of the click. Busy is asked at the
    // click, not when the row is made. In windows that are not docked, opening an item also closes
    // the drawer that covers it.
    item.onOpen = [this, id = row.id] {
      if (state_->busy) return;
      state_->select(id);
      if (!classes_.docked) setDrawerOpen(false);
    };
    if (row.actions)
      item.actions = [state, id = row.id, title = row.title](QWidget* parent) {
        return itemActions(*state, id, title, parent);
      };
    items.push_back(std::move(item));
  }
  tree_->setInputs(std::move(items), inputs->activeItem);
  if (!first) return;
  // Switched only after the rows and the active item are in. The zero timer then lets the event
  // loop run first, and with heldTreeInput_ as its context it is dropped if the waiting place is
  // destroyed before that.
  treePlace_->setCurrentWidget(tree_);
  // The input that waited for the tree reaches it once its rows are placed.
  if (heldTreeInput_)
    QTimer::singleShot(0, heldTreeInput_, [held = heldTreeInput_.data(), tree = tree_] { held->release(tree); });
}

void WorkspaceScreen::setDrawerOpen(bool open) {
  // A request to open is ignored in docked windows, where the tree stands in the side panel. The
  // class is the one decided by the last refresh().
  drawerOpen_ = open && !classes_.docked;
  placePanels();
}

// Relies on classes_ being current, and can be repeated without effect when nothing has changed.
void WorkspaceScreen::placePanels() {
  sidePanel_->setVisible(classes_.docked);
  sideDivider_->setVisible(classes_.docked);
  QLayout* target = classes_.docked ? sidePanel_->layout() : drawer_->layout();
  // Adding the tree's place to a layout also takes it out of its former one. The test avoids doing
  // so on every refresh when it already stands in the right panel.
  if (treePlace_->parentWidget() != target->parentWidget()) target->addWidget(treePlace_);
  // Docking forgets an open drawer, so it stays closed when the window is made narrow again.
  if (classes_.docked) drawerOpen_ = false;
  drawer_->setVisible(drawerOpen_);
  if (drawerOpen_) {
    // QRect::bottom() is the last row inside the rectangle, hence the 1: a bar at 0 with a height
    // of 56 has its bottom at 55, and the drawer starts at 56. In a main_ 600 high it is then 544
    // high.
    int top = appBar_->geometry().bottom() + 1;
    drawer_->setGeometry(0, top, kSidePanelWidth, main_->height() - top);
    drawer_->raise();
  }
}

// ---- Document area -------------------------------------------------------------

void WorkspaceScreen::refreshDocumentArea() {
  // Chooses one of three views: the centred page when no editor is open, the editor's own control,
  // or the fallback with its subject chips.
  EditorPtr editor = state_->session();
  bool blocked = state_->documentBlocked();
  documentArea_->setEnabled(!blocked);
  // The database page shows its studio (and its welcome panel) before any
  // database item is open.
  if (!editor && state_->activeItem() != "database") {
    // An empty active item means that nothing is selected and brings the prompt. A selected item
    // without an editor is still opening and brings the progress indicator.
    bool none = state_->activeItem().empty();
    centredText_->setText(none ? "Select a document or use + to create one." : "");
    centredText_->setVisible(none);
    centredProgress_->setVisible(!none);
    // Deleting the control also removes its page from the stack. The pointer must be cleared,
    // because the next call hands editor_ to editorControl().
    delete editor_;
    editor_ = nullptr;
    documentArea_->setCurrentWidget(centred_);
    return;
  }
  // The control shown so far is passed in, and the result takes its place; null leads to the
  // fallback below. The index test keeps a control that is already in the stack from being added
  // twice.
  editor_ = editorControl(*state_, editor_);
  if (editor_) {
    if (documentArea_->indexOf(editor_) < 0) documentArea_->addWidget(editor_);
    documentArea_->setCurrentWidget(editor_);
    return;
  }
  auto* layout = static_cast<QHBoxLayout*>(chips_->layout());
  // takeAt() hands over the layout item, and deleting that does not delete its widget, so both go
  // separately. The trailing stretch has no widget, and deleting null does nothing.
  while (QLayoutItem* old = layout->takeAt(0)) {
    delete old->widget();
    delete old;
  }
  Value subjects = observation::subjects(editor->observation());
  if (subjects.is_list()) {
    for (const Value& row : subjects.items()) {
      std::string id = textOf(subject_row::id(row));
      std::string title = textOf(subject_row::title(row));
      // A subject without a title is shown by its id.
      auto* chip = new QPushButton(qs(title.empty() ? id : title));
      chip->setCheckable(true);
      chip->setChecked(id == state_->activeSubject());
      chip->setAccessibleName(chip->text());
      connect(chip, &QPushButton::clicked, this, [this, id] { state_->showSubject(id); });
      layout->addWidget(chip);
    }
  }
  // Keeps the chips together at the left; it is taken out with them on the next pass.
  layout->addStretch();
  documentArea_->setCurrentWidget(fallback_);
}

// ---- Status line ---------------------------------------------------------------

void WorkspaceScreen::buildStatusLine() {
  // The contents go into a widget kept by a Holder, so the changing status and message texts do
  // not make the whole window lay itself out. Both get the same fixed height.
  auto* line = new QWidget;
  line->setFixedHeight(kStatusLineHeight);
  statusLine_ = new Holder(line);
  statusLine_->setFixedHeight(kStatusLineHeight);
  auto* outer = new QVBoxLayout(line);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* divider = new QFrame;
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Plain);
  outer->addWidget(divider);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(12, 0, 12, 0);
  row->setSpacing(0);
  status_ = new QLabel;
  status_->setAccessibleName("Status");
  message_ = new QLabel;
  message_->setAccessibleName("Message");
  message_->setMinimumWidth(0);
  // With the Ignored policy a long message does not ask for width; the label takes what the row
  // has left, and refreshStatusLine() shortens the text to it.
  message_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  QFont small = status_->font();
  // Nine tenths of the normal size: 10 points become 9.
  small.setPointSizeF(small.pointSizeF() * 0.9);
  status_->setFont(small);
  message_->setFont(small);
  copyButton_ = new QToolButton;
  copyButton_->setObjectName("side");
  copyButton_->setAutoRaise(true);
  copyButton_->setFixedSize(28, 28);
  copyButton_->setIconSize(QSize(15, 15));
  // Copies the whole message from the property, because the label's own text may be cut short.
  connect(copyButton_, &QToolButton::clicked, this, [this] { state_->copyNotice(message_->property("full").toString().toStdString()); });
  row->addWidget(status_);
  row->addSpacing(16);
  row->addWidget(message_, 1);
  row->addWidget(copyButton_);
  outer->addLayout(row, 1);
}

void WorkspaceScreen::refreshStatusLine() {
  std::string status = state_->statusText();
  // A message equal to the status is treated as empty, so the same words do not stand twice in the
  // line.
  std::string message = state_->messageText() == status ? std::string() : state_->messageText();
  status_->setText(qs(status));
  status_->setVisible(!status.empty());
  QString full = qs(message);
  message_->setProperty("full", full);
  message_->setToolTip(full);
  message_->setAccessibleDescription(full);
  // Uses the label's present width but at least 40 pixels, so a label not yet laid out, with a
  // width of 0 say, still gets some text.
  int room = std::max(40, message_->width());
  message_->setText(message_->fontMetrics().elidedText(full, Qt::ElideRight, room));
  bool copied = state_->copyNoticeShown();
  QString copyLabel = copied ? "Copied" : "Copy message";
  const QColor ink = palette().color(QPalette::WindowText);
  // The icon is drawn again only when its state or colour differs from the last one. copyIconFor_
  // starts at -1, which is neither 0 nor 1, so the first pass draws it.
  if (copyIconFor_ != int(copied) || copyIconInk_ != ink.rgba()) {
    copyButton_->setIcon(copyIcon(copied, ink));
    copyIconFor_ = int(copied);
    copyIconInk_ = ink.rgba();
  }
  name(copyButton_, copyLabel);
  copyButton_->setEnabled(!message.empty());
  // Compact windows read the status first; a move lays the window out anew.
  const int place = classes_.compact ? 0 : 1;
  if (place != statusLinePlace_) {
    // The index counts after the removal, when the document area stands alone in the column: 0
    // puts the line above it and 1 below. statusLinePlace_ starts at -1, so the first pass always
    // places the line.
    column_->removeWidget(statusLine_);
    column_->insertWidget(place, statusLine_);
    statusLinePlace_ = place;
  }
}

// ---- Rebuild -------------------------------------------------------------------

void WorkspaceScreen::refresh() {
  // Past the splash the workspace shows while the start goes on: the tree's
  // place and the document area wait with their progress indicators.
  bool splash = !state_->welcomed();
  // Until the state is welcomed only the splash page is chosen, and the widgets of the workspace
  // page are left as they are.
  pages_->setCurrentWidget(splash ? splash_ : main_);
  if (!splash && logo_) {
    // The splash has run: its images and buffers go with it.
    logo_->deleteLater();
    logo_ = nullptr;
  }
  if (splash) return;
  // Decided before the steps below, which read it. The two classes are independent: 800 by 600 is
  // docked and compact, 1000 by 450 is neither.
  classes_ = WindowClasses::of(state_->width(), state_->height());
  refreshAppBar();
  refreshTree();
  refreshDocumentArea();
  refreshStatusLine();
  placePanels();
}

void WorkspaceScreen::paintIcon(QToolButton* button, std::function<QIcon(const QColor&)> icon) {
  button->setIcon(ui::inkedIcon(icon, palette().color(QPalette::WindowText)));
  // The maker is kept so that the icon can be drawn again in another colour. The button is held as
  // a plain pointer, so one passed here has to live as long as the screen.
  icons_.emplace_back(button, std::move(icon));
}

void WorkspaceScreen::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::PaletteChange) return;
  // Repaints just the icons made through paintIcon(). The copy icon is not among them; it follows
  // in the delayed refresh, where refreshStatusLine() notices the new ink.
  for (const auto& [button, icon] : icons_) button->setIcon(ui::inkedIcon(icon, palette().color(QPalette::WindowText)));
  // Not at once: a refresh remakes widgets that the palette change may still
  // be walking.
  QTimer::singleShot(0, this, [this] {
    if (state_->shown() && state_->welcomed()) refresh();
  });
}

void WorkspaceScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Each new size may change the window class, so everything is refreshed. During the splash its
  // stretches are enough.
  if (state_->welcomed()) refresh();
}

void WorkspaceScreen::showSource() {
  // The editor is held from the moment of the call, so the dialog concerns this one even if
  // another item becomes active before the operation runs. Without an open editor nothing happens.
  EditorPtr remembered = state_->session();
  if (!remembered) return;
  state_->attempt([this, remembered]() -> platform::Task<platform::Done> {
    return state_->sourceDialog(remembered);
  });
}

QWidget* WorkspaceScreen::drawer() const { return drawer_; }
QString WorkspaceScreen::titleText() const { return title_->text(); }
QString WorkspaceScreen::statusText() const { return status_->text(); }
// The full message, not the shortened text in the label.
QString WorkspaceScreen::messageText() const { return message_->property("full").toString(); }
QString WorkspaceScreen::documentText() const {
  // Empty while the centred page shows its progress indicator. For the other pages the result is
  // the fallback's notice.
  if (documentArea_->currentWidget() == centred_) return centredText_->text();
  return preserved_->text();
}

// Takes the first match among all tool buttons below this widget, hidden ones included, and gives
// null when there is none. The copy button's name alternates between "Copy message" and "Copied",
// so it is found only by its present one.
QToolButton* WorkspaceScreen::button(const QString& accessibleName) const {
  for (QToolButton* b : findChildren<QToolButton*>())
    if (b->accessibleName() == accessibleName) return b;
  return nullptr;
}

}  // namespace workspace
