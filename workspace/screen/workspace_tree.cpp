// The workspace tree's rows, dialogs and drag and drop. Rows are rebuilt
// from the organisation's view on every change of inputs; the walk over the
// folders runs on an explicit stack, so no folder depth reaches the call
// stack, and a folder met twice (which the library never lets through) is
// shown once.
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

const QColor kDropHighlight = QColor::fromRgba(0xFFD7E5CF);
constexpr int kMaxIndent = 72;
constexpr int kIndentStep = 12;

std::string lowerName(const QString& text) { return text.toLower().toStdString(); }

// A title of at most two lines, cut with an ellipsis, the full text as tooltip.
class TitleLabel : public QLabel {
 public:
  TitleLabel(const QString& text, QWidget* parent) : QLabel(parent), full_(text) {
    setWordWrap(true);
    setToolTip(text);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setMaximumHeight(fontMetrics().lineSpacing() * 2 + 2);
    setMinimumWidth(40);
    setText(text);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    const int room = std::max(1, width() * 2 - fontMetrics().averageCharWidth() * 2);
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
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  }
  QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }
  // Sets the type for a width; fitted before the heading is laid out, so that
  // its first resize changes nothing (a new font would lay out every row again).
  void fit(int width) {
    QFont font = this->font();
    font.setPointSizeF(kPointSize);
    const int room = width - 2 * kMargin;
    const int needed = QFontMetrics(font).horizontalAdvance(text());
    if (needed > room && room > 0) font.setPointSizeF(std::max<qreal>(8, kPointSize * room / needed));
    if (font != this->font()) setFont(font);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    fit(width());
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

  TreeRow(WorkspaceTree* tree, Kind kind, std::string id, std::optional<TreeMove> move, int depth)
      : QFrame(tree), tree_(tree), kind_(kind), id_(std::move(id)), move_(std::move(move)) {
    setMinimumHeight(40);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAcceptDrops(kind != Kind::Item);
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(12 + std::min(kIndentStep * depth, kMaxIndent), 0, 12, 0);
    layout_->setSpacing(8);
    longPress_.setSingleShot(true);
    longPress_.setInterval(WorkspaceTree::kLongPressMs);
    QObject::connect(&longPress_, &QTimer::timeout, this, [this] { dragReady_ = true; });
  }

  QHBoxLayout* row() const { return layout_; }
  void setSelected(bool selected) {
    selected_ = selected;
    update();
  }
  std::function<void()> onPress;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QFrame::paintEvent(event);
    if (!highlight_ && !selected_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QColor fill = kDropHighlight;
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
    dragReady_ = window()->width() >= WorkspaceTree::kWideDrag;
    if (!dragReady_) longPress_.start();
  }

  void mouseMoveEvent(QMouseEvent* event) override {
    if (!pressing_ || !move_ || !dragReady_ || dragged_) return;
    if ((event->position().toPoint() - pressed_).manhattanLength() < QApplication::startDragDistance()) return;
    dragged_ = true;
    longPress_.stop();
    tree_->startDrag(*move_, this, pressed_);
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton || !pressing_) return QFrame::mouseReleaseEvent(event);
    pressing_ = false;
    longPress_.stop();
    if (!dragged_ && rect().contains(event->position().toPoint()) && onPress) onPress();
  }

  void dragEnterEvent(QDragEnterEvent* event) override { hover(event); }
  void dragMoveEvent(QDragMoveEvent* event) override { hover(event); }
  void dragLeaveEvent(QDragLeaveEvent*) override { setHighlight(false); }
  void dropEvent(QDropEvent* event) override {
    setHighlight(false);
    tree_->stopScroll();
    auto move = WorkspaceTree::readMove(event->mimeData());
    if (!move || tree_->busy() || !tree_->accepts(*move, folderId())) return event->ignore();
    event->acceptProposedAction();
    tree_->change(move->isFolder ? "move-folder" : "move-item", move->id, folderId());
  }

 private:
  std::string folderId() const { return kind_ == Kind::Top ? std::string() : id_; }

  void hover(QDragMoveEvent* event) {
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
    if (highlight_ == on) return;
    highlight_ = on;
    // The drop colour is light in both themes: while it shows, the row's
    // text takes the light theme's ink.
    for (QLabel* label : findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
      QPalette ink = palette();
      if (on) ink.setColor(QPalette::WindowText, ui::UiTheme::fromSeed(ui::kSeedColour, false).onSurface);
      label->setPalette(ink);
    }
    update();
  }

  WorkspaceTree* tree_;
  Kind kind_;
  std::string id_;
  std::optional<TreeMove> move_;
  QHBoxLayout* layout_;
  QTimer longPress_;
  QPoint pressed_;
  bool pressing_ = false;
  bool dragged_ = false;
  bool dragReady_ = false;
  bool highlight_ = false;
  bool selected_ = false;
};

namespace {

// The rows' container: it takes every drag of the tree so that movements
// over rows that are no drop target still scroll, and refuses the drop.
class DragScrollBody : public QWidget {
 public:
  explicit DragScrollBody(WorkspaceTree* tree) : QWidget(tree), tree_(tree) { setAcceptDrops(true); }

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override {
    if (!event->mimeData()->hasFormat(WorkspaceTree::kMoveMime)) return event->ignore();
    event->accept();
  }
  void dragMoveEvent(QDragMoveEvent* event) override {
    tree_->dragScroll(mapTo(tree_, event->position().toPoint()).y());
    event->ignore();
  }
  void dragLeaveEvent(QDragLeaveEvent*) override {}
  void dropEvent(QDropEvent* event) override {
    tree_->stopScroll();
    event->ignore();
  }

 private:
  WorkspaceTree* tree_;
};

}  // namespace

WorkspaceTree::WorkspaceTree(std::shared_ptr<WorkspaceOrganisation> organisation, OnChange onChange, QWidget* parent)
    : QWidget(parent),
      organisation_(std::move(organisation)),
      onChange_(std::move(onChange)),
      alive_(std::make_shared<bool>(true)) {
  setAccessibleName("Workspace folders");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  body_ = new DragScrollBody(this);
  rows_ = new QVBoxLayout(body_);
  rows_->setContentsMargins(0, 0, 0, 12);
  rows_->setSpacing(0);
  scroll_->setWidget(body_);
  outer->addWidget(scroll_);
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
  rebuild();
}

WorkspaceTree::~WorkspaceTree() {
  *alive_ = false;
  stopScroll();
}

void WorkspaceTree::setInputs(std::vector<WorkspaceTreeItem> items, const std::string& activeItem) {
  items_ = std::move(items);
  activeItem_ = activeItem;
  revealActive();
  rebuild();
}

// ---- rules --------------------------------------------------------------------------------

const std::vector<OrganisationFolder>& WorkspaceTree::folders() const {
  static const std::vector<OrganisationFolder> none;
  return organisation_ ? organisation_->folders() : none;
}

std::string WorkspaceTree::parentOf(const std::string& itemId) const {
  return organisation_ ? organisation_->parentOf(itemId) : std::string();
}

void WorkspaceTree::setOrganisation(std::shared_ptr<WorkspaceOrganisation> organisation) {
  organisation_ = std::move(organisation);
  revealed_.clear();
  revealActive();
  rebuild();
}

bool WorkspaceTree::accepts(const TreeMove& move, const std::string& folderId) const {
  if (!move.isFolder || folderId.empty()) return true;
  std::map<std::string, std::string> parents;
  for (const auto& f : folders()) parents.emplace(f.id, f.parent);
  std::set<std::string> passed;
  for (std::string at = folderId; !at.empty();) {
    if (at == move.id || !passed.insert(at).second) return false;
    auto found = parents.find(at);
    at = found == parents.end() ? std::string() : found->second;
  }
  return true;
}

QString WorkspaceTree::path(const std::string& folderId) const {
  std::map<std::string, const OrganisationFolder*> byId;
  for (const auto& f : folders()) byId.emplace(f.id, &f);
  QStringList names;
  std::set<std::string> passed;
  for (std::string at = folderId; !at.empty() && passed.insert(at).second;) {
    auto found = byId.find(at);
    if (found == byId.end()) break;
    names.prepend(QString::fromStdString(found->second->name));
    at = found->second->parent;
  }
  return names.isEmpty() ? QStringLiteral("Workspace") : names.join(" / ");
}

std::vector<OrganisationFolder> WorkspaceTree::childFolders(const std::string& parent) const {
  std::vector<OrganisationFolder> children;
  for (const auto& f : folders())
    if (f.parent == parent) children.push_back(f);
  std::stable_sort(children.begin(), children.end(), [](const OrganisationFolder& a, const OrganisationFolder& b) {
    return lowerName(QString::fromStdString(a.name)) < lowerName(QString::fromStdString(b.name));
  });
  return children;
}

void WorkspaceTree::revealActive() {
  std::vector<std::string> chain;
  std::map<std::string, std::string> parents;
  for (const auto& f : folders()) parents.emplace(f.id, f.parent);
  for (std::string at = parentOf(activeItem_);
       !at.empty() && std::find(chain.begin(), chain.end(), at) == chain.end();) {
    chain.push_back(at);
    auto found = parents.find(at);
    at = found == parents.end() ? std::string() : found->second;
  }
  std::string key = activeItem_ + "/";
  for (size_t i = 0; i < chain.size(); ++i) key += (i ? "/" : "") + chain[i];
  if (key == revealed_) return;
  revealed_ = key;
  expanded_.insert(chain.begin(), chain.end());
}

// ---- rows ---------------------------------------------------------------------------------

void WorkspaceTree::addRow(QWidget* row, const std::string& id) {
  rows_->addWidget(row);
  row->show();
  shown_.emplace_back(id, row);
}

void WorkspaceTree::toggle(const std::string& folderId) {
  if (!expanded_.erase(folderId)) expanded_.insert(folderId);
  rebuild();
}

void WorkspaceTree::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange && rows_) rebuild();
}

void WorkspaceTree::rebuild() {
  shown_.clear();
  while (QLayoutItem* item = rows_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  const QColor ink = palette().color(QPalette::WindowText);

  auto* heading = new FittedHeading(QStringLiteral("velmar  فيلمار"), body_);
  heading->fit(body_->width());
  rows_->addWidget(heading);
  heading->show();

  auto* top = new TreeRow(this, TreeRow::Kind::Top, "", std::nullopt, 0);
  top->row()->addWidget(iconLabel(ui::IconRole::Home, ink, top));
  top->row()->addWidget(new TitleLabel("Workspace", top), 1);
  auto* newFolder = new ui::IconButton(ui::IconRole::NewFolder, "New folder", ui::IconButton::Look::Small, top);
  newFolder->setEnabled(!busy_);
  connect(newFolder, &QToolButton::clicked, this, [this] { nameFolder(""); });
  top->row()->addWidget(newFolder);
  top->setAccessibleName("Workspace");
  addRow(top, "");

  std::set<std::string> folderIds;
  for (const auto& f : folders()) folderIds.insert(f.id);

  auto addItems = [&](const std::string& parent, int depth) {
    for (const WorkspaceTreeItem& item : items_) {
      std::string at = parentOf(item.id);
      const bool here = at == parent || (parent.empty() && !folderIds.count(at));
      if (!here) continue;
      auto* row = new TreeRow(this, TreeRow::Kind::Item, item.id, TreeMove{item.id, item.title, false}, depth);
      row->setAccessibleName(item.title);
      row->row()->addWidget(iconLabel(item.icon, ink, row));
      row->row()->addWidget(new TitleLabel(item.title, row), 1);
      auto* move = new ui::IconButton(ui::IconRole::MoveToFolder, "Move " + item.title, ui::IconButton::Look::Small, row);
      move->setEnabled(!busy_);
      TreeMove what{item.id, item.title, false};
      connect(move, &QToolButton::clicked, this, [this, what] { chooseMove(what); });
      row->row()->addWidget(move);
      if (item.actions)
        if (QWidget* extra = item.actions(row)) row->row()->addWidget(extra);
      row->setSelected(item.id == activeItem_);
      row->onPress = item.onOpen;
      addRow(row, item.id);
    }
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
    Frame& frame = stack.back();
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
    const QString name = QString::fromStdString(folder.name);
    const bool open = expanded_.count(folder.id) > 0;
    auto* row = new TreeRow(this, TreeRow::Kind::Folder, folder.id, TreeMove{folder.id, name, true}, depth);
    row->setAccessibleName(name);
    row->row()->addWidget(iconLabel(open ? ui::IconRole::FolderOpen : ui::IconRole::FolderClosed, ink, row));
    row->row()->addWidget(new TitleLabel(name, row), 1);
    auto* menu = new ui::ToolbarMenu(
        "Folder actions for " + name, !busy_,
        [this, folder](const QVariant& value) {
          const QString choice = value.toString();
          if (choice == "new") return nameFolder(folder.id);
          if (choice == "rename") return nameFolder(folder.parent, folder);
          if (choice == "move") return chooseMove(TreeMove{folder.id, QString::fromStdString(folder.name), true});
          if (choice == "remove") change("remove", folder.id, "");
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
    row->onPress = [this, id] { toggle(id); };
    addRow(row, folder.id);
    if (open) stack.push_back({folder.id, childFolders(folder.id), 0, depth + 1});
  }
  rows_->addStretch(1);
}

QWidget* WorkspaceTree::rowOf(const std::string& id) const {
  for (const auto& [rowId, row] : shown_)
    if (rowId == id) return row;
  return nullptr;
}

std::vector<std::string> WorkspaceTree::shownRows() const {
  std::vector<std::string> ids;
  for (const auto& entry : shown_) ids.push_back(entry.first);
  return ids;
}

// ---- requests -----------------------------------------------------------------------------

void WorkspaceTree::change(const std::string& command, const std::string& identity, const std::string& folder,
                           const std::string& name) {
  if (busy_) return;
  busy_ = true;
  rebuild();
  std::weak_ptr<bool> alive = alive_;
  QPointer<WorkspaceTree> self(this);
  platform::Task<platform::Done> done = onChange_ ? onChange_(command, identity, folder, name)
                               : platform::Task<platform::Done>::failed(platform::Failure::state("Folders cannot be changed here"));
  done.then([alive, self, folder](const platform::Result<platform::Done>& r) {
    if (alive.expired() || !self) return;
    if (r.ok()) {
      self->expanded_.insert(folder);
    } else {
      self->showSnack(QString::fromStdString(r.failure().displayText()));
    }
    self->busy_ = false;
    self->rebuild();
  });
}

void WorkspaceTree::showSnack(const QString& text) {
  snack_->setText(text);
  snack_->setFixedWidth(std::max(120, width() - 24));
  snack_->adjustSize();
  snack_->move(12, std::max(0, height() - snack_->height() - 12));
  snack_->show();
  snack_->raise();
  snackTimer_->start(kSnackMs);
}

QString WorkspaceTree::snackText() const { return snack_->isVisible() ? snack_->text() : QString(); }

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
  auto pending = std::make_shared<QString>(field->text().trimmed());
  action->setEnabled(!pending->isEmpty());
  connect(field, &QLineEdit::textChanged, dialog, [pending, action](const QString& text) {
    *pending = text.trimmed();
    action->setEnabled(!pending->isEmpty());
  });
  auto submit = [dialog, pending] {
    if (!pending->isEmpty()) dialog->accept();
  };
  connect(field, &QLineEdit::returnPressed, dialog, submit);
  connect(action, &QToolButton::clicked, dialog, submit);
  QPointer<WorkspaceTree> self(this);
  connect(dialog, &QDialog::accepted, this, [self, parent, folder, pending] {
    if (!self) return;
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
  auto* fade = new QGraphicsOpacityEffect(row);
  fade->setOpacity(0.4);
  row->setGraphicsEffect(fade);

  // The card that follows the pointer: the moved thing's name.
  const QFontMetrics metrics(font());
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
  drag->setHotSpot(QPoint(std::min(grabbed.x(), card.width() - 1), std::min(grabbed.y(), card.height() - 1)));
  drag->exec(Qt::MoveAction);
  if (alive.expired()) return;
  if (dragged) dragged->setGraphicsEffect(nullptr);
  dragging_ = false;
  stopScroll();
}

void WorkspaceTree::dragScroll(int y) {
  const int step = y < kDragScrollEdge ? -kDragScrollStep : y > height() - kDragScrollEdge ? kDragScrollStep : 0;
  scrollStep_ = step;
  if (step == 0) return stopScroll();
  if (scrollTimer_) return;
  scrollTimer_ = new QTimer(this);
  scrollTimer_->setInterval(kDragScrollTick);
  connect(scrollTimer_, &QTimer::timeout, this, [this] {
    QScrollBar* bar = scroll_->verticalScrollBar();
    bar->setValue(std::clamp(bar->value() + scrollStep_, 0, bar->maximum()));
  });
  scrollTimer_->start();
}

void WorkspaceTree::stopScroll() {
  scrollStep_ = 0;
  if (!scrollTimer_) return;
  scrollTimer_->stop();
  scrollTimer_->deleteLater();
  scrollTimer_ = nullptr;
}

}  // namespace workspace
