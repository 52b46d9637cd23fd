// The workspace tree's rows, dialogs and drag and drop. The list of rows is
// made again from the organisation's view on every change of inputs; the
// walk over the folders runs on an explicit stack, so no folder depth
// reaches the call stack, and a folder met twice (which the library never
// lets through) is shown once. Row widgets are made from that list only
// for the rows placeRows keeps (see the header), so a start with many items
// makes a few dozen rows, not one per item.
#include "workspace/screen/workspace_tree.h"

#include <QApplication>
#include <QDialog>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

#include "interface/interface.h"

namespace workspace {

namespace {

// The leading FF is the alpha byte, so this fill is opaque and hides the panel's own colour under
// a row.
const QColor kDropHighlight = QColor::fromRgba(0xFFD7E5CF);
constexpr int kMaxIndent = 72;
// Depth 3 indents by 36; depth 6 reaches kMaxIndent, and deeper rows stay at 72 so that their
// titles keep some width.
constexpr int kIndentStep = 12;
constexpr int kBottomMargin = 12;
// Upper bound on the loop in placeRows, so that sizes that never settle cannot keep it running.
constexpr int kPlacePasses = 4;

// Sort key for folder names. The comparison is by UTF-8 bytes, not by locale, so a name starting
// with "é" comes after one starting with "z".
std::string lowerName(const QString& text) { return text.toLower().toStdString(); }

// A title of at most two lines, cut with an ellipsis, the full text as tooltip.
class TitleLabel : public QLabel {
 public:
  TitleLabel(const QString& text, QWidget* parent) : QLabel(parent), full_(text) {
    setWordWrap(true);
    setToolTip(text);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Room for two text lines. Wrapped text could otherwise ask for more height than a row of
    // fixed height has.
    setMaximumHeight(fontMetrics().lineSpacing() * 2 + 2);
    setMinimumWidth(40);
    setText(text);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    // Two lines' width less two average characters, since wrapping at a word leaves part of the
    // first line empty. At width 200 with characters of 7 the room is 386. The lower bound of 1
    // covers a label that has almost no width yet.
    const int room = std::max(1, width() * 2 - fontMetrics().averageCharWidth() * 2);
    // Cuts from full_, not from the text now shown, so that a wider label gets its words back.
    setText(fontMetrics().elidedText(full_, Qt::ElideRight, room));
  }

 private:
  QString full_;
};

// The panel's heading: one line at 28 points, or smaller when the panel is
// narrower, so that it never widens the panel nor loses a word.
class FittedHeading : public QLabel {
 public:
  static constexpr int kMargin = 24;
  static constexpr qreal kPointSize = 28;

  FittedHeading(const QString& text, QWidget* parent) : QLabel(text, parent) {
    QFont font = this->font();
    font.setPointSizeF(kPointSize);
    font.setBold(true);
    setFont(font);
    setMargin(kMargin);
    setAccessibleName(text);
    // With Ignored the layout disregards the text's width, and Fixed holds the height to the one
    // line of the current font.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  }
  // A minimum width of 0 lets the panel shrink below the heading's text; the height is still the
  // label's own.
  QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }
  // Called after each resize: the rows below follow the heading.
  std::function<void()> resized;

  // Sets the type for a width; fitted before the heading is laid out, so that
  // its first resize changes nothing (a new font would place every row again).
  void fit(int width) {
    QFont font = this->font();
    font.setPointSizeF(kPointSize);
    const int room = width - 2 * kMargin;
    const int needed = QFontMetrics(font).horizontalAdvance(text());
    // Scales in proportion: at width 248 the room is 200, so text needing 400 gets 28 * 200 / 400
    // = 14 points. The size stops at 8 points, and a panel of 48 or less, which leaves no room
    // inside the margins, keeps the full size.
    if (needed > room && room > 0) font.setPointSizeF(std::max<qreal>(8, kPointSize * room / needed));
    // resizeEvent calls this too, so setting an equal font again would start needless layout work
    // on each resize.
    if (font != this->font()) setFont(font);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    fit(width());
    // Runs after the fit, and may be empty: the constructor of the tree sets it only once the
    // heading exists.
    if (resized) resized();
  }
};

QLabel* iconLabel(ui::IconRole role, const QColor& colour, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setPixmap(ui::roleIcon(role, colour).pixmap(20, 20));
  label->setFixedSize(20, 20);
  return label;
}

}  // namespace

// One row: the top level, a folder or an item.
class TreeRow : public QFrame {
 public:
  enum class Kind { Top, Folder, Item };

  // The row is a child of the tree's body, which owns it. An empty `move` makes a row that cannot
  // be dragged, as for the top level, and that row's id is empty as well.
  TreeRow(WorkspaceTree* tree, Kind kind, std::string id, std::optional<TreeMove> move, int depth)
      : QFrame(tree->body_), tree_(tree), kind_(kind), id_(std::move(id)), move_(std::move(move)) {
    setMinimumHeight(WorkspaceTree::kRowHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Item rows take no drops, so a drag over one goes to the body behind it, which scrolls and
    // refuses.
    setAcceptDrops(kind != Kind::Item);
    layout_ = new QHBoxLayout(this);
    // The indent is part of the left margin, so the row itself keeps the full width for painting,
    // pressing and dropping. Depth 3 gives 48, and depth 6 or more gives 84.
    layout_->setContentsMargins(12 + std::min(kIndentStep * depth, kMaxIndent), 0, 12, 0);
    layout_->setSpacing(8);
    longPress_.setSingleShot(true);
    longPress_.setInterval(WorkspaceTree::kLongPressMs);
    // Holding the button long enough only permits a drag; the drag itself starts with the next
    // movement past the drag distance.
    QObject::connect(&longPress_, &QTimer::timeout, this, [this] { dragReady_ = true; });
  }

  QHBoxLayout* row() const { return layout_; }
  void setSelected(bool selected) {
    selected_ = selected;
    update();
  }
  // Run on release of the left button inside the row, unless a drag began. It may be empty.
  std::function<void()> onPress;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QFrame::paintEvent(event);
    if (!highlight_ && !selected_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QColor fill = kDropHighlight;
    // The drop highlight wins over the selection. The selection is a faint tint of the palette's
    // highlight, so the text keeps its normal colour.
    if (!highlight_) {
      fill = palette().color(QPalette::Highlight);
      fill.setAlphaF(0.16);
    }
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(2, 1, -2, -1), 8, 8);
  }

  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return QFrame::mousePressEvent(event);
    pressed_ = event->position().toPoint();
    pressing_ = true;
    dragged_ = false;
    // In a wide window a drag may start at once; in a narrower one it must wait for the long
    // press, so a quick movement there starts none.
    dragReady_ = window()->width() >= WorkspaceTree::kWideDrag;
    if (!dragReady_) longPress_.start();
  }

  void mouseMoveEvent(QMouseEvent* event) override {
    // dragged_ stays set until the next press, so one press starts at most one drag. Rows without
    // a move, such as the top level, stop here.
    if (!pressing_ || !move_ || !dragReady_ || dragged_) return;
    if ((event->position().toPoint() - pressed_).manhattanLength() < QApplication::startDragDistance()) return;
    dragged_ = true;
    longPress_.stop();
    // Kept as the last statement: the drag runs its own event loop, and a drop in it can rebuild
    // the tree, so this row may be gone when the call returns.
    tree_->startDrag(*move_, this, pressed_);
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton || !pressing_) return QFrame::mouseReleaseEvent(event);
    pressing_ = false;
    longPress_.stop();
    // Releasing outside the row cancels the press. onPress may rebuild the tree and schedule this
    // row for deletion, so nothing follows it.
    if (!dragged_ && rect().contains(event->position().toPoint()) && onPress) onPress();
  }

  void dragEnterEvent(QDragEnterEvent* event) override { hover(event); }
  void dragMoveEvent(QDragMoveEvent* event) override { hover(event); }
  void dragLeaveEvent(QDragLeaveEvent*) override { setHighlight(false); }
  void dropEvent(QDropEvent* event) override {
    setHighlight(false);
    tree_->stopScroll();
    auto move = WorkspaceTree::readMove(event->mimeData());
    // Checked again here and not taken from the last hover, because the tree may have become busy
    // or its folders may have changed since.
    if (!move || tree_->busy() || !tree_->accepts(*move, folderId())) return event->ignore();
    event->acceptProposedAction();
    // Comes last because change rebuilds the rows, this one included. For the top row the target
    // folder is the empty id.
    tree_->change(move->isFolder ? "move-folder" : "move-item", move->id, folderId());
  }

 private:
  // The empty id stands for the top level throughout the tree's requests and checks.
  std::string folderId() const { return kind_ == Kind::Top ? std::string() : id_; }

  void hover(QDragMoveEvent* event) {
    // The scroll edges are measured against the tree's own height, so the position is mapped out
    // of the scrolled body first.
    tree_->dragScroll(mapTo(tree_, event->position().toPoint()).y());
    auto move = WorkspaceTree::readMove(event->mimeData());
    const bool accepted = move && !tree_->busy() && tree_->accepts(*move, folderId());
    setHighlight(accepted);
    if (accepted) {
      event->acceptProposedAction();
    } else {
      event->ignore();
    }
  }

  void setHighlight(bool on) {
    // hover runs on each movement of the drag; the palettes are touched only when the state really
    // changes.
    if (highlight_ == on) return;
    highlight_ = on;
    // The drop colour is light in both themes: while it shows, the row's
    // text takes the light theme's ink.
    for (QLabel* label : findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
      // Starts from the row's own palette, so switching the highlight off gives the labels their
      // normal ink again.
      QPalette ink = palette();
      if (on) ink.setColor(QPalette::WindowText, ui::UiTheme::fromSeed(ui::kSeedColour, false).onSurface);
      label->setPalette(ink);
    }
    update();
  }

  WorkspaceTree* tree_;
  Kind kind_;
  std::string id_;
  // What a drag of this row moves; empty for the top level.
  std::optional<TreeMove> move_;
  QHBoxLayout* layout_;
  QTimer longPress_;
  QPoint pressed_;
  bool pressing_ = false;
  bool dragged_ = false;
  // Whether movement may start a drag: set at the press in a wide window, else by the long press.
  bool dragReady_ = false;
  bool highlight_ = false;
  bool selected_ = false;
};

// The rows' container: it takes every drag of the tree so that movements
// over rows that are no drop target still scroll, and refuses the drop. It
// places the rows when its width changes, and moves the focus from row to
// row, since the next row may have no widgets yet.
class DragScrollBody : public QWidget {
 public:
  explicit DragScrollBody(WorkspaceTree* tree) : QWidget(tree), tree_(tree) { setAcceptDrops(true); }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    // Rows are not in a layout, so a new width reaches them only through this call.
    tree_->placeRows();
  }
  bool focusNextPrevChild(bool next) override {
    // The tree goes first, as it can make the next row's widgets; Qt's own order takes over when
    // it returns false, for example past the last row.
    return tree_->focusNextRow(next) || QWidget::focusNextPrevChild(next);
  }
  void dragEnterEvent(QDragEnterEvent* event) override {
    if (!event->mimeData()->hasFormat(WorkspaceTree::kMoveMime)) return event->ignore();
    // Accepting the entry makes the later move events arrive here, and those drive the scrolling;
    // each of them is then ignored, so no drop is offered.
    event->accept();
  }
  void dragMoveEvent(QDragMoveEvent* event) override {
    tree_->dragScroll(mapTo(tree_, event->position().toPoint()).y());
    event->ignore();
  }
  // Deliberately leaves the scrolling alone: the pointer also leaves the body when it passes onto
  // a row that takes drops.
  void dragLeaveEvent(QDragLeaveEvent*) override {}
  void dropEvent(QDropEvent* event) override {
    tree_->stopScroll();
    event->ignore();
  }

 private:
  WorkspaceTree* tree_;
};

// One entry of the list of rows.
struct WorkspaceTree::ShownRow {
  TreeRow::Kind kind;
  // Empty for the top row.
  std::string id;
  int depth = 0;
  size_t item = 0;  // index into items_ for an item row
  // A copy, filled only for folder rows, so that the row does not depend on the organisation's own
  // list.
  OrganisationFolder folder;
  bool open = false;
};

WorkspaceTree::WorkspaceTree(std::shared_ptr<WorkspaceOrganisation> organisation, OnChange onChange, QWidget* parent)
    : QWidget(parent),
      organisation_(std::move(organisation)),
      onChange_(std::move(onChange)),
      alive_(std::make_shared<bool>(true)) {
  setAccessibleName("Workspace folders");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  // The body follows the viewport's width, while its height comes from its layout, which includes
  // the room kept for rows without widgets.
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  body_ = new DragScrollBody(this);
  auto* heading = new FittedHeading(QStringLiteral("velmar  فيلمار"), body_);
  heading->resized = [this] { placeRows(); };
  heading_ = heading;
  // The layout holds the heading and the rows' room; the rows themselves
  // are placed by hand in that room. So the body's height and the heading's
  // refits follow the panel's width through one layout pass, as before the
  // rows were made lazily.
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(0, 0, 0, kBottomMargin);
  column->setSpacing(0);
  column->addWidget(heading_);
  rowsRoom_ = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
  column->addItem(rowsRoom_);
  // Takes up the spare height when there are few rows, so that the heading stays at the top.
  column->addStretch(1);
  scroll_->setWidget(body_);
  // A viewport that only grows taller may show more rows without a change of the body's width, so
  // its resizes are watched as well.
  scroll_->viewport()->installEventFilter(this);
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeRows(); });
  outer->addWidget(scroll_);
  // A child of the tree, not of the body, so the notice stays in place while the rows scroll.
  snack_ = new QLabel(this);
  snack_->setObjectName("snack");
  snack_->setWordWrap(true);
  snack_->setMargin(12);
  snack_->setStyleSheet("#snack { background: #2f3633; color: #eef2ef; border-radius: 8px; }");
  snack_->setAccessibleName("Notice");
  snack_->hide();
  snackTimer_ = new QTimer(this);
  snackTimer_->setSingleShot(true);
  connect(snackTimer_, &QTimer::timeout, snack_, &QLabel::hide);
  // Last, since it uses the heading, the rows' room and the body's layout made above.
  rebuild();
}

WorkspaceTree::~WorkspaceTree() {
  *alive_ = false;
  stopScroll();
  // The rows go with the children, after the list they are placed from.
  scroll_->verticalScrollBar()->disconnect(this);
  scroll_->viewport()->removeEventFilter(this);
  // placeRows does nothing once this is null, so resizes that reach the body or heading while the
  // children are destroyed no longer touch the rows' list.
  heading_ = nullptr;
}

void WorkspaceTree::setInputs(std::vector<WorkspaceTreeItem> items, const std::string& activeItem) {
  items_ = std::move(items);
  activeItem_ = activeItem;
  // Reads the items' new active one, and opens folders in expanded_, so it has to run after the
  // assignments and before rebuild lists the rows. It can report true even without an active item,
  // hence the test for an empty id below.
  const bool revealed = revealActive();
  rebuild();
  // A new active item is scrolled into view while the tree is shown; the
  // start-up's first one is not, so that the tree opens at its top.
  if (revealed && isVisible() && !activeItem_.empty()) scrollToRow(activeItem_);
}

// ---- rules --------------------------------------------------------------------------------

const std::vector<OrganisationFolder>& WorkspaceTree::folders() const {
  // The function returns a reference, so the empty list for a missing organisation must outlive
  // the call.
  static const std::vector<OrganisationFolder> none;
  return organisation_ ? organisation_->folders() : none;
}

std::string WorkspaceTree::parentOf(const std::string& itemId) const {
  return organisation_ ? organisation_->parentOf(itemId) : std::string();
}

void WorkspaceTree::setOrganisation(std::shared_ptr<WorkspaceOrganisation> organisation) {
  organisation_ = std::move(organisation);
  // Forgets the last reveal, so that the active item's folders are opened again even if the new
  // organisation puts it in the same place.
  revealed_.clear();
  revealActive();
  rebuild();
}

bool WorkspaceTree::accepts(const TreeMove& move, const std::string& folderId) const {
  // Only a folder put into another folder can form a loop; an item may go anywhere, and the top
  // level takes anything.
  if (!move.isFolder || folderId.empty()) return true;
  std::map<std::string, std::string> parents;
  for (const auto& f : folders()) parents.emplace(f.id, f.parent);
  std::set<std::string> passed;
  // Walks up from the target. With A holding B and B holding C, moving A into C passes C, B, A and
  // is refused, while moving C into A passes A and ends at the top, so it is accepted. Moving a
  // folder into itself fails at the first step.
  for (std::string at = folderId; !at.empty();) {
    // A folder met twice means the parents already form a loop; the move is refused and the walk
    // ends.
    if (at == move.id || !passed.insert(at).second) return false;
    auto found = parents.find(at);
    // A parent that is not in the list counts as the top level and ends the walk.
    at = found == parents.end() ? std::string() : found->second;
  }
  return true;
}

QString WorkspaceTree::path(const std::string& folderId) const {
  std::map<std::string, const OrganisationFolder*> byId;
  for (const auto& f : folders()) byId.emplace(f.id, &f);
  QStringList names;
  std::set<std::string> passed;
  // The set of passed ids ends the walk should the parents form a loop.
  for (std::string at = folderId; !at.empty() && passed.insert(at).second;) {
    auto found = byId.find(at);
    if (found == byId.end()) break;
    // The walk goes from the folder outwards, so each name goes in front: C in B in A gives "A / B
    // / C".
    names.prepend(QString::fromStdString(found->second->name));
    at = found->second->parent;
  }
  // No names means the top level or a folder that is not listed.
  return names.isEmpty() ? QStringLiteral("Workspace") : names.join(" / ");
}

std::vector<OrganisationFolder> WorkspaceTree::childFolders(const std::string& parent) const {
  std::vector<OrganisationFolder> children;
  for (const auto& f : folders())
    if (f.parent == parent) children.push_back(f);
  // Stable, so folders whose names differ only in case keep the organisation's order and do not
  // swap between rebuilds.
  std::stable_sort(children.begin(), children.end(), [](const OrganisationFolder& a, const OrganisationFolder& b) {
    return lowerName(QString::fromStdString(a.name)) < lowerName(QString::fromStdString(b.name));
  });
  return children;
}

// Opens the folders that hold the active item, once per active item and
// place; whether it did.
bool WorkspaceTree::revealActive() {
  std::vector<std::string> chain;
  std::map<std::string, std::string> parents;
  for (const auto& f : folders()) parents.emplace(f.id, f.parent);
  for (std::string at = parentOf(activeItem_);
       !at.empty() && std::find(chain.begin(), chain.end(), at) == chain.end();) {
    // Innermost folder first. The search in the loop's condition stops at a folder already in the
    // chain.
    chain.push_back(at);
    auto found = parents.find(at);
    at = found == parents.end() ? std::string() : found->second;
  }
  // Names the item and its place: item i7 in B, itself in A, gives "i7/B/A", and at the top level
  // "i7/". Moving the item or any folder around it changes the key.
  std::string key = activeItem_ + "/";
  for (size_t i = 0; i < chain.size(); ++i) key += (i ? "/" : "") + chain[i];
  // Same item in the same place: nothing is opened, so a folder the user has closed since stays
  // closed when the inputs are set again.
  if (key == revealed_) return false;
  revealed_ = key;
  expanded_.insert(chain.begin(), chain.end());
  return true;
}

// ---- rows ---------------------------------------------------------------------------------

void WorkspaceTree::toggle(const std::string& folderId) {
  // erase returns 0 when the folder was closed, and it is then opened.
  if (!expanded_.erase(folderId)) expanded_.insert(folderId);
  rebuild();
}

void WorkspaceTree::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Icons are drawn in the palette's ink when a row is made, so a change of palette needs new
  // rows. A null heading means the tree is not built yet or is being destroyed.
  if (event->type() == QEvent::PaletteChange && heading_) rebuild();
}

bool WorkspaceTree::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scroll_->viewport() && event->type() == QEvent::Resize) placeRows();
  // The event is only observed; the viewport still handles its own resize.
  return QWidget::eventFilter(watched, event);
}

void WorkspaceTree::rebuild() {
  for (auto& [index, row] : made_) {
    if (!row) continue;
    // Hidden now and deleted later, since this rebuild may have been started by a handler of this
    // very row, such as a press on a folder. Hiding at once keeps the old row from showing among
    // the new ones.
    row->hide();
    row->deleteLater();
  }
  made_.clear();
  // Pins are indexes into shown_, and mean nothing once the list is made again.
  pinned_.clear();
  listRows();
  // Fitted before the rows are placed, as their start depends on the heading's height.
  static_cast<FittedHeading*>(heading_)->fit(body_->width());
  // Reserves the height of the whole list, so the scroll bar has its full range though few rows
  // have widgets. A spacer's new size takes effect only when its layout is invalidated, hence the
  // next line.
  rowsRoom_->changeSize(0, int(shown_.size()) * kRowHeight, QSizePolicy::Minimum, QSizePolicy::Fixed);
  body_->layout()->invalidate();
  // Inside a running placement this only asks for another pass.
  placeRows();
}

// Fills shown_ from top to bottom: at each level the sorted folders, each followed by its contents
// if open, then the level's items in input order. With A open, holding closed folder B and item x,
// and item y at the top, the rows are top, A, B, x, y at depths 0, 0, 1, 1, 0.
void WorkspaceTree::listRows() {
  shown_.clear();
  shown_.push_back({TreeRow::Kind::Top, "", 0, 0, {}, false});

  std::set<std::string> folderIds;
  for (const auto& f : folders()) folderIds.insert(f.id);
  // Each item's folder, "" for one at the top level or in a folder not shown.
  std::map<std::string, std::vector<size_t>> itemsIn;
  for (size_t i = 0; i < items_.size(); ++i) {
    std::string at = parentOf(items_[i].id);
    // An item whose folder is unknown goes to the top level, so it stays reachable.
    itemsIn[folderIds.count(at) ? at : std::string()].push_back(i);
  }
  auto addItems = [&](const std::string& parent, int depth) {
    auto found = itemsIn.find(parent);
    if (found == itemsIn.end()) return;
    for (size_t i : found->second) shown_.push_back({TreeRow::Kind::Item, items_[i].id, depth, i, {}, false});
  };

  // Each frame holds one parent's sorted folders and the next to show.
  struct Frame {
    std::string parent;
    std::vector<OrganisationFolder> folders;
    size_t next = 0;
    int depth;
  };
  std::vector<Frame> stack;
  std::set<std::string> walked;
  stack.push_back({"", childFolders(""), 0, 0});
  while (!stack.empty()) {
    // This reference dies when the stack grows or shrinks, so the values needed after a push or
    // pop are copied out first.
    Frame& frame = stack.back();
    // All subfolders of this parent are listed, so its own items follow. The first frame has the
    // empty parent, which ends the list with the top level's items.
    if (frame.next == frame.folders.size()) {
      std::string parent = frame.parent;
      int depth = frame.depth;
      stack.pop_back();
      addItems(parent, depth);
      continue;
    }
    OrganisationFolder folder = frame.folders[frame.next++];
    const int depth = frame.depth;
    if (!walked.insert(folder.id).second) continue;
    const bool open = expanded_.count(folder.id) > 0;
    shown_.push_back({TreeRow::Kind::Folder, folder.id, depth, 0, folder, open});
    // A closed folder gets no frame, so neither its subfolders nor its items are listed. The frame
    // pushed here is handled before the next sibling.
    if (open) stack.push_back({folder.id, childFolders(folder.id), 0, depth + 1});
  }
}

// Makes the widgets for one entry of the list. It is const because rowOf is, and rows are made on
// demand there too; the handlers need the tree itself, hence the cast.
TreeRow* WorkspaceTree::makeRow(size_t index) const {
  auto* self = const_cast<WorkspaceTree*>(this);
  // Refers into shown_, so the list must not be rebuilt while the row is being filled. The
  // handlers below capture copies, as they run later.
  const ShownRow& entry = shown_[index];
  const QColor ink = palette().color(QPalette::WindowText);
  TreeRow* row = nullptr;
  if (entry.kind == TreeRow::Kind::Top) {
    row = new TreeRow(self, TreeRow::Kind::Top, "", std::nullopt, 0);
    row->row()->addWidget(iconLabel(ui::IconRole::Home, ink, row));
    row->row()->addWidget(new TitleLabel("Workspace", row), 1);
    auto* newFolder = new ui::IconButton(ui::IconRole::NewFolder, "New folder", ui::IconButton::Look::Small, row);
    // The enabled state is fixed when the row is made; change rebuilds the rows as it starts and
    // ends a request, which brings it up to date.
    newFolder->setEnabled(!busy_);
    connect(newFolder, &QToolButton::clicked, self, [self] { self->nameFolder(""); });
    row->row()->addWidget(newFolder);
    row->setAccessibleName("Workspace");
  } else if (entry.kind == TreeRow::Kind::Item) {
    const WorkspaceTreeItem& item = items_[entry.item];
    row = new TreeRow(self, TreeRow::Kind::Item, item.id, TreeMove{item.id, item.title, false}, entry.depth);
    row->setAccessibleName(item.title);
    row->row()->addWidget(iconLabel(item.icon, ink, row));
    row->row()->addWidget(new TitleLabel(item.title, row), 1);
    auto* move = new ui::IconButton(ui::IconRole::MoveToFolder, "Move " + item.title, ui::IconButton::Look::Small, row);
    move->setEnabled(!busy_);
    TreeMove what{item.id, item.title, false};
    connect(move, &QToolButton::clicked, self, [self, what] { self->chooseMove(what); });
    row->row()->addWidget(move);
    // Both the callback and the widget it returns are optional.
    if (item.actions)
      if (QWidget* extra = item.actions(row)) row->row()->addWidget(extra);
    row->setSelected(item.id == activeItem_);
    row->onPress = item.onOpen;
  } else {
    const OrganisationFolder& folder = entry.folder;
    const QString name = QString::fromStdString(folder.name);
    row = new TreeRow(self, TreeRow::Kind::Folder, folder.id, TreeMove{folder.id, name, true}, entry.depth);
    row->setAccessibleName(name);
    row->row()->addWidget(iconLabel(entry.open ? ui::IconRole::FolderOpen : ui::IconRole::FolderClosed, ink, row));
    row->row()->addWidget(new TitleLabel(name, row), 1);
    auto* menu = new ui::ToolbarMenu(
        "Folder actions for " + name, !busy_,
        [self, folder](const QVariant& value) {
          const QString choice = value.toString();
          if (choice == "new") return self->nameFolder(folder.id);
          // Passing the folder itself selects renaming; its present parent goes along, so the
          // request names the same place.
          if (choice == "rename") return self->nameFolder(folder.parent, folder);
          if (choice == "move") return self->chooseMove(TreeMove{folder.id, QString::fromStdString(folder.name), true});
          if (choice == "remove") self->change("remove", folder.id, "");
        },
        [ink] {
          auto option = [&](const char* value, const char* label, ui::IconRole icon) {
            return ui::ToolbarMenuEntry{QString(value), QString(label), ui::roleIcon(icon, ink), true, 48, false};
          };
          return std::vector<ui::ToolbarMenuEntry>{option("new", "New subfolder", ui::IconRole::NewFolder),
                                               option("rename", "Rename", ui::IconRole::Pencil),
                                               option("move", "Move", ui::IconRole::MoveToFolder),
                                               option("remove", "Remove empty folder", ui::IconRole::Close)};
        },
        row);
    menu->setContent(ui::roleIcon(ui::IconRole::MoreDots, ink), QSize(16, 16));
    menu->setFixedSize(28, 28);
    menu->setProperty("compact", true);
    row->row()->addWidget(menu);
    const std::string id = folder.id;
    row->onPress = [self, id] { self->toggle(id); };
  }
  // Placed by index alone: row 3 starts three row heights below the first.
  row->setGeometry(0, rowsTop() + int(index) * kRowHeight, body_->width(), kRowHeight);
  // A child added to a visible parent stays hidden until shown. Showing it may cause a layout pass
  // that asks for placeRows, which the callers hold off through placing_.
  row->show();
  return row;
}

// Where the first row starts: below the heading as the layout placed it.
int WorkspaceTree::rowsTop() const { return heading_->geometry().bottom() + 1; }

// The row at `index` of shown_, made if it has no widgets yet.
TreeRow* WorkspaceTree::rowAt(size_t index) const {
  auto found = made_.find(index);
  // The entry may have lost its widget, in which case the row is made anew.
  if (found != made_.end() && found->second) return found->second;
  // False when placeRowsOnce calls. A call from outside takes the flag itself, so that requests
  // raised by showing the new row wait until the row is entered in made_, and then runs them.
  const bool outer = !placing_;
  placing_ = true;
  TreeRow* row = makeRow(index);
  made_[index] = row;
  if (outer) {
    placing_ = false;
    if (placeAgain_) const_cast<WorkspaceTree*>(this)->placeRows();
  }
  return row;
}

// Whether a row outside the viewport keeps its widgets: it holds the focus,
// is being dragged (the drag belongs to it) or was asked for by rowOf.
bool WorkspaceTree::keeps(const TreeRow* row) const {
  // Rows pinned by rowOf are tested by placeRowsOnce, not here.
  if (row == dragged_) return true;
  QWidget* focus = QApplication::focusWidget();
  // Deleting a row that holds the focus would lose the user's place at the keyboard.
  return focus && (focus == row || row->isAncestorOf(focus));
}

void WorkspaceTree::placeRows() {
  if (!heading_) return;
  // Showing a row may resize the heading or the body, which asks again:
  // that request runs once this one ends, never inside it.
  if (placing_) {
    placeAgain_ = true;
    return;
  }
  placing_ = true;
  // Set so that the first pass runs; each pass clears it, and a request during the pass sets it
  // again.
  placeAgain_ = true;
  // A pass settles the sizes the next one reads; a few passes are enough.
  for (int pass = 0; pass < kPlacePasses && placeAgain_; ++pass) {
    placeAgain_ = false;
    placeRowsOnce();
  }
  placing_ = false;
}

void WorkspaceTree::placeRowsOnce() {
  const int width = body_->width();
  const int rowsTop = this->rowsTop();
  // The visible span measured from the first row's top; it is negative while the heading is in
  // view.
  const int top = scroll_->verticalScrollBar()->value() - rowsTop;
  const int bottom = top + scroll_->viewport()->height();
  const auto count = qsizetype(shown_.size());
  // Signed arithmetic lets the value fall below 0 before it is clamped. Were rows 40 high and the
  // overscan 5, a span of 400 to 1000 would give first = 10 - 5 = 5 and last = 25 + 1 + 5 = 31, so
  // rows 5 to 30.
  const size_t first = size_t(std::clamp<qsizetype>(top / kRowHeight - kOverscanRows, 0, count));
  const size_t last = size_t(std::clamp<qsizetype>(bottom / kRowHeight + 1 + kOverscanRows, 0, count));
  for (auto it = made_.begin(); it != made_.end();) {
    const bool wanted = it->first >= first && it->first < last;
    // Drops entries without a widget, and rows out of range unless pinned, focused or dragged.
    if (!it->second || (!wanted && !pinned_.count(it->first) && !keeps(it->second))) {
      if (it->second) {
        it->second->hide();
        it->second->deleteLater();
      }
      it = made_.erase(it);
      continue;
    }
    // Kept rows are moved as well, since the heading's height or the body's width may have
    // changed.
    it->second->setGeometry(0, rowsTop + int(it->first) * kRowHeight, width, kRowHeight);
    ++it;
  }
  // Makes the missing rows in range; those already made come back untouched.
  for (size_t i = first; i < last; ++i) rowAt(i);
}

// Tab and back-tab between rows: to the next focusable control in the row,
// else to the first (last) one of the next (previous) row, scrolled into
// view. False when the focus is in no row or leaves the tree's last row.
bool WorkspaceTree::focusNextRow(bool next) {
  QWidget* focus = QApplication::focusWidget();
  // While a request runs the buttons are disabled, so the search for a next control is left to Qt.
  if (!focus || busy_) return false;
  auto controls = [](QWidget* row) {
    std::vector<QWidget*> found;
    for (QWidget* w : row->findChildren<QWidget*>())
      if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(row)) found.push_back(w);
    return found;
  };
  for (const auto& [index, row] : made_) {
    if (!row || !row->isAncestorOf(focus)) continue;
    std::vector<QWidget*> here = controls(row);
    // The focus may be inside a composite control, which then counts as the current one.
    auto at = std::find_if(here.begin(), here.end(), [&](QWidget* w) { return w == focus || w->isAncestorOf(focus); });
    if (at != here.end()) {
      if (next && at + 1 != here.end()) return (*(at + 1))->setFocus(Qt::TabFocusReason), true;
      if (!next && at != here.begin()) return (*(at - 1))->setFocus(Qt::TabFocusReason), true;
    }
    // Every row but a busy tree's has a control; a few rows are enough.
    for (size_t step = 1; step <= size_t(kOverscanRows); ++step) {
      // The end of the list in either direction: false hands the focus on to whatever surrounds
      // the tree.
      if (next ? index + step >= shown_.size() : index < step) return false;
      const size_t target = next ? index + step : index - step;
      // This may place rows and change made_ during the loop. The current row's entry survives
      // because it holds the focus, and the function returns without stepping the outer loop
      // again.
      QWidget* other = scrollToRow(shown_[target].id);
      std::vector<QWidget*> there = other ? controls(other) : std::vector<QWidget*>();
      if (there.empty()) continue;
      (next ? there.front() : there.back())->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return true;
    }
    return false;
  }
  return false;
}

QWidget* WorkspaceTree::rowOf(const std::string& id) const {
  for (size_t i = 0; i < shown_.size(); ++i) {
    if (shown_[i].id != id) continue;
    TreeRow* row = rowAt(i);
    // Keeps the row's widgets until the next rebuild, even when it is scrolled out of range, as
    // the caller holds a pointer to it.
    pinned_.insert(i);
    return row;
  }
  return nullptr;
}

QWidget* WorkspaceTree::scrollToRow(const std::string& id) {
  for (size_t i = 0; i < shown_.size(); ++i) {
    if (shown_[i].id != id) continue;
    // Sized now rather than on the scroll area's next layout pass, so that
    // the scroll reaches a row just listed.
    const int height = body_->layout()->totalMinimumSize().height();
    if (body_->height() < height) body_->resize(body_->width(), height);
    const int y = rowsTop() + int(i) * kRowHeight;
    // Aims at the row's middle with half a row as margin, so the whole row comes into view: for a
    // row 40 high at 200, the point is 220 and the span 200 to 240.
    scroll_->ensureVisible(0, y + kRowHeight / 2, 0, kRowHeight / 2);
    return rowAt(i);
  }
  return nullptr;
}

std::vector<std::string> WorkspaceTree::shownRows() const {
  std::vector<std::string> ids;
  ids.reserve(shown_.size());
  for (const auto& entry : shown_) ids.push_back(entry.id);
  return ids;
}

// ---- requests -----------------------------------------------------------------------------

void WorkspaceTree::change(const std::string& command, const std::string& identity, const std::string& folder,
                           const std::string& name) {
  // One request at a time; a second one is dropped, not queued.
  if (busy_) return;
  busy_ = true;
  // Makes the rows again with their buttons disabled.
  rebuild();
  std::weak_ptr<bool> alive = alive_;
  // The answer may come after the tree is gone, so the handler holds no owning pointer and checks
  // before it touches a member.
  QPointer<WorkspaceTree> self(this);
  platform::Task<platform::Done> done = onChange_ ? onChange_(command, identity, folder, name)
                               : platform::Task<platform::Done>::failed(platform::Failure::state("Folders cannot be changed here"));
  done.then([alive, self, folder](const platform::Result<platform::Done>& r) {
    if (alive.expired() || !self) return;
    if (r.ok()) {
      // Opens the target folder, so that what was just moved or created there is listed by the
      // rebuild below.
      self->expanded_.insert(folder);
    } else {
      self->showSnack(QString::fromStdString(r.failure().displayText()));
    }
    // Cleared before the rebuild, otherwise the new rows would have disabled buttons.
    self->busy_ = false;
    self->rebuild();
  });
}

void WorkspaceTree::showSnack(const QString& text) {
  snack_->setText(text);
  // The width is fixed first, so that adjustSize finds the height of the wrapped text. A tree 300
  // wide gives 276; a very narrow one still gives 120.
  snack_->setFixedWidth(std::max(120, width() - 24));
  snack_->adjustSize();
  snack_->move(12, std::max(0, height() - snack_->height() - 12));
  snack_->show();
  snack_->raise();
  // Starting a running timer restarts it, so a new notice gets its full time.
  snackTimer_->start(kSnackMs);
}

// Empty also when the tree itself is not visible.
QString WorkspaceTree::snackText() const { return snack_->isVisible() ? snack_->text() : QString(); }

// One dialog for both uses: without a folder it creates one in `parent`, with a folder it renames
// that one.
void WorkspaceTree::nameFolder(const std::string& parent, const std::optional<OrganisationFolder>& folder) {
  auto* dialog = new QDialog(this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setObjectName("folderNameDialog");
  dialog->setWindowTitle(folder ? "Rename folder" : "New folder");
  auto* column = new QVBoxLayout(dialog);
  column->addWidget(new ui::DialogHeading(folder ? "Rename folder" : "New folder", true, dialog));
  auto* field = new QLineEdit(folder ? QString::fromStdString(folder->name) : QString(), dialog);
  field->setAccessibleName("Folder name");
  field->setMinimumWidth(320);
  column->addWidget(field);
  auto* action = new ui::IconButton(ui::IconRole::Check, folder ? "Rename folder" : "Create folder", ui::IconButton::Look::Filled,
                                dialog);
  auto* actions = new QHBoxLayout();
  actions->addStretch(1);
  actions->addWidget(action);
  column->addLayout(actions);
  // Shared between the handlers, since open() returns at once and they run after this function has
  // ended.
  auto pending = std::make_shared<QString>(field->text().trimmed());
  action->setEnabled(!pending->isEmpty());
  connect(field, &QLineEdit::textChanged, dialog, [pending, action](const QString& text) {
    *pending = text.trimmed();
    action->setEnabled(!pending->isEmpty());
  });
  auto submit = [dialog, pending] {
    // The Return key reaches this even while the button is disabled, so the empty name is refused
    // here too.
    if (!pending->isEmpty()) dialog->accept();
  };
  connect(field, &QLineEdit::returnPressed, dialog, submit);
  connect(action, &QToolButton::clicked, dialog, submit);
  QPointer<WorkspaceTree> self(this);
  connect(dialog, &QDialog::accepted, this, [self, parent, folder, pending] {
    if (!self) return;
    // A new folder gets its identity only on acceptance, so a cancelled dialog uses none up.
    std::string identity = folder ? folder->id : WorkspaceOrganisation::newIdentity();
    self->change(folder ? "rename" : "create", identity, parent, pending->toStdString());
  });
  dialog->open();
  field->setFocus();
}

void WorkspaceTree::chooseMove(const TreeMove& move) {
  auto* dialog = new QDialog(this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setObjectName("moveDialog");
  dialog->setWindowTitle("Move to folder");
  auto* column = new QVBoxLayout(dialog);
  column->addWidget(new ui::DialogHeading("Move to folder", true, dialog));
  auto* list = new QScrollArea(dialog);
  list->setFixedSize(360, 360);
  list->setWidgetResizable(true);
  auto* body = new QWidget(list);
  auto* entries = new QVBoxLayout(body);
  entries->setSpacing(0);
  std::vector<std::string> candidates{""};
  for (const auto& f : folders()) candidates.push_back(f.id);
  const QColor ink = palette().color(QPalette::WindowText);
  for (const std::string& candidate : candidates) {
    // The same rule as for drops: a folder is not offered itself or a folder inside it.
    if (!accepts(move, candidate)) continue;
    auto* row = new QToolButton(body);
    row->setObjectName(QString::fromStdString("candidate:" + candidate));
    row->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    row->setIcon(ui::roleIcon(ui::IconRole::FolderClosed, ink));
    row->setIconSize(QSize(20, 20));
    row->setText(path(candidate));
    row->setAccessibleName(path(candidate));
    row->setAutoRaise(true);
    row->setMinimumHeight(40);
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QPointer<WorkspaceTree> self(this);
    connect(row, &QToolButton::clicked, dialog, [self, dialog, move, candidate] {
      // Closes the dialog before the request, as change rebuilds the tree at once.
      dialog->accept();
      if (self) self->change(move.isFolder ? "move-folder" : "move-item", move.id, candidate);
    });
    entries->addWidget(row);
  }
  entries->addStretch(1);
  list->setWidget(body);
  column->addWidget(list);
  dialog->open();
}

// ---- drag and drop --------------------------------------------------------------------------

QMimeData* WorkspaceTree::moveData(const TreeMove& move) {
  auto* data = new QMimeData();
  QByteArray bytes = QByteArray(move.isFolder ? "folder\n" : "item\n") + QByteArray::fromStdString(move.id) + "\n" +
                     move.name.toUtf8();
  data->setData(kMoveMime, bytes);
  data->setText(move.name);
  return data;
}

std::optional<TreeMove> WorkspaceTree::readMove(const QMimeData* data) {
  if (!data || !data->hasFormat(kMoveMime)) return std::nullopt;
  const QByteArray bytes = data->data(kMoveMime);
  // In "item\n42\nNotes" the breaks are at 4 and 7, so the id is the 2 bytes from 5 and the name
  // starts at 8. Data with fewer than two breaks or another kind gives no move.
  const qsizetype first = bytes.indexOf('\n');
  const qsizetype second = first < 0 ? -1 : bytes.indexOf('\n', first + 1);
  if (second < 0) return std::nullopt;
  const QByteArray kind = bytes.left(first);
  if (kind != "folder" && kind != "item") return std::nullopt;
  return TreeMove{bytes.mid(first + 1, second - first - 1).toStdString(), QString::fromUtf8(bytes.mid(second + 1)),
                  kind == "folder"};
}

void WorkspaceTree::startDrag(const TreeMove& move, QWidget* row, const QPoint& grabbed) {
  if (busy_ || dragging_) return;
  dragging_ = true;
  // Makes keeps hold this row while the tree scrolls under the drag, since the drag object is its
  // child.
  dragged_ = row;
  auto* fade = new QGraphicsOpacityEffect(row);
  fade->setOpacity(0.4);
  row->setGraphicsEffect(fade);

  // The card that follows the pointer: the moved thing's name.
  const QFontMetrics metrics(font());
  // The name's width plus 12 on each side, at most 320: a name of 100 gives a card of 124, and one
  // of 400 is cut to 296 inside a card of 320.
  const QSize card(std::min(320, metrics.horizontalAdvance(move.name) + 24), metrics.height() + 24);
  QPixmap picture(card);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(palette().color(QPalette::Mid));
  p.setBrush(palette().color(QPalette::Base));
  p.drawRoundedRect(QRectF(0.5, 0.5, card.width() - 1, card.height() - 1), 8, 8);
  p.setPen(palette().color(QPalette::Text));
  p.drawText(QRect(12, 12, card.width() - 24, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
             metrics.elidedText(move.name, Qt::ElideRight, card.width() - 24));
  p.end();

  QPointer<QWidget> dragged(row);
  std::weak_ptr<bool> alive = alive_;
  auto* drag = new QDrag(row);
  drag->setMimeData(moveData(move));
  drag->setPixmap(picture);
  // Keeps the pointer on the card when the row was grabbed further right or lower than the card
  // reaches.
  drag->setHotSpot(QPoint(std::min(grabbed.x(), card.width() - 1), std::min(grabbed.y(), card.height() - 1)));
  // Blocks in an event loop of its own until the drag ends. The target row's dropEvent sends the
  // request, so the result is not used here.
  drag->exec(Qt::MoveAction);
  // The tree may have been destroyed during the drag; no member may be read before this test.
  if (alive.expired()) return;
  // Null if a rebuild during the drag deleted the row.
  if (dragged) dragged->setGraphicsEffect(nullptr);
  dragging_ = false;
  dragged_ = nullptr;
  stopScroll();
  // With dragged_ cleared, a source row that was scrolled out of range can now give up its
  // widgets.
  placeRows();
}

void WorkspaceTree::dragScroll(int y) {
  const int step = y < kDragScrollEdge ? -kDragScrollStep : y > height() - kDragScrollEdge ? kDragScrollStep : 0;
  // Stored before the checks, so that a timer already running takes the new direction.
  scrollStep_ = step;
  if (step == 0) return stopScroll();
  if (scrollTimer_) return;
  scrollTimer_ = new QTimer(this);
  scrollTimer_->setInterval(kDragScrollTick);
  connect(scrollTimer_, &QTimer::timeout, this, [this] {
    QScrollBar* bar = scroll_->verticalScrollBar();
    // Moving the bar also calls placeRows, so rows get their widgets as they scroll in under the
    // drag.
    bar->setValue(std::clamp(bar->value() + scrollStep_, 0, bar->maximum()));
  });
  scrollTimer_->start();
}

void WorkspaceTree::stopScroll() {
  scrollStep_ = 0;
  // Called from drops, the end of a drag and the destructor, so finding no timer is normal.
  if (!scrollTimer_) return;
  scrollTimer_->stop();
  scrollTimer_->deleteLater();
  scrollTimer_ = nullptr;
}

}  // namespace workspace
