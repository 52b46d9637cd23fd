// The editor's screen: toolbar, progress strip, page and status line; the
// selection, the commands of the toolbar and the caret's moves between
// blocks. Commands go out through `perform`, which flushes the fields first
// and keeps the busy and structural flags; text edits go out from the
// fields directly.
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <utility>

#include "document/records/generated/values.h"
#include "editors/rich/internal.h"
#include "interface/toolbar.h"

namespace editors {

using namespace view;

namespace {

constexpr char kStartStatus[] = "Select words to format · Enter starts a paragraph · Shift+Enter adds a line";

// Names the commands that hold the fields locked while they run. The formatting ones, doc-format,
// doc-align and doc-indent, are absent on purpose of the flag: perform still marks the editor busy
// for them, but typing stays open.
bool isStructural(const std::string& command) {
  return command == "doc-split" || command == "doc-join" || command == "doc-list" || command == "doc-table" ||
         command == "undo" || command == "redo";
}

// Turns a path key back into a path value, reading the key as a JSON array of strings. A key that
// does not parse gives an empty list, and a step that is not a string becomes empty text, so
// callers have to cope with a short path.
rt::Value decodePath(const std::string& key) {
  QJsonArray steps = QJsonDocument::fromJson(QByteArray::fromStdString(key)).array();
  rt::ValueList out;
  for (const auto& step : steps) out.push_back(rt::Value::text(step.toString().toStdString()));
  return rt::Value::list(std::move(out));
}

size_t pathLength(const rt::Value& path) { return path.is_list() ? path.items().size() : 0; }

// Compares whole steps, never characters: with head [s, content, 2], the path [s, content, 2,
// content] matches while [s, content, 20, content] does not. An empty head matches every path.
bool startsWith(const rt::Value& path, const rt::Value& head) {
  if (pathLength(path) < pathLength(head)) return false;
  for (size_t i = 0; i < pathLength(head); ++i)
    if (!equal(path.items()[i], head.items()[i])) return false;
  return true;
}

// Drops the last step of a block's path, so [s, content, 2, content] gives [s, content, 2], the
// form that commands on tables and the ancestor tests below work with. An empty path stays empty;
// the check on n keeps the unsigned length from wrapping round.
rt::Value nodePath(const rt::Value& block) {
  rt::Value path = slot(block, views::block::kPath);
  size_t n = pathLength(path);
  return prefix(path, n ? n - 1 : 0);
}

rt::Value T(const std::string& s) { return rt::Value::text(s); }
rt::Value I(int64_t n) { return rt::Value::native(n); }

// The length is tested before the slot is read, so an empty list, such as the one the constructor
// starts with, is refused without touching its items.
bool validView(const rt::Value& v) { return v.is_list() && v.items().size() >= 2 && v.items()[views::document::kBlocks].is_list(); }

}  // namespace

// Builds the widgets once; later views only change what lies inside the page and the toolbar row.
// The order matters: the page, its layout, the status labels and both toolbar places must exist
// before setView and applyLayout run at the end, since those use them without null checks.
RichDocument::RichDocument(const rt::Value& docView, std::string subjectId, CommandCallback onCommand,
                           ResourceLoader loadResource, QWidget* parent)
    : EditorControl(parent), subjectId_(std::move(subjectId)), onCommand_(std::move(onCommand)),
      loadResource_(std::move(loadResource)), alive_(std::make_shared<bool>(true)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  toolbarHolder_ = new QWidget(this);
  new QHBoxLayout(toolbarHolder_);
  toolbarHolder_->layout()->setContentsMargins(8, 4, 8, 4);
  progress_ = new ui::BusyStrip(2, this);
  QWidget* strip = progress_;
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameStyle(QFrame::NoFrame);
  // A scroll bar that is always there keeps the viewport's width steady, so text does not wrap
  // anew when the page grows past the window's height.
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* outer = new QWidget;
  outer->setObjectName("richOuter");
  auto* outerLayout = new QHBoxLayout(outer);
  page_ = new QWidget(outer);
  page_->setObjectName("richPage");
  page_->setAttribute(Qt::WA_StyledBackground);
  page_->setAutoFillBackground(true);
  page_->setBackgroundRole(QPalette::Base);
  keepSheet();
  page_->setMaximumWidth(800);
  pageLayout_ = new QVBoxLayout(page_);
  pageLayout_->setSpacing(0);
  // The page takes all the width up to its maximum of 800, and the stretches on its two sides
  // share what is left. In an area 1000 wide, margins aside, about 100 stays free on each side.
  outerLayout->addStretch();
  outerLayout->addWidget(page_, 1);
  outerLayout->addStretch();
  // The page is at least 1000 high, and taller when its blocks need it: a
  // strut beside it keeps the row that high, while a minimum height set on
  // the page itself would hide its layout's larger minimum and squeeze the
  // blocks over one another.
  outerLayout->addSpacerItem(new QSpacerItem(0, 1000, QSizePolicy::Fixed, QSizePolicy::Fixed));
  scroll_->setWidget(outer);
  // Presses below the last block arrive at the page widget, not at a field; eventFilter turns them
  // into a caret placement.
  page_->installEventFilter(this);
  auto* statusRow = new QWidget(this);
  auto* statusLayout = new QHBoxLayout(statusRow);
  statusLayout->setContentsMargins(12, 4, 12, 4);
  status_ = new QLabel(kStartStatus, statusRow);
  status_->setWordWrap(true);
  // Together with word wrap this lets the label shrink below its text, so a long failure message
  // wraps instead of forcing the editor wider.
  status_->setMinimumWidth(1);
  status_->setAccessibleName("Editor status");
  copyDraft_ = new QToolButton(statusRow);
  copyDraft_->setText("Copy draft");
  copyDraft_->setToolTip("Copy your retained draft");
  discardDraft_ = new QToolButton(statusRow);
  discardDraft_->setText("Discard draft");
  discardDraft_->setToolTip("Discard your retained draft");
  connect(copyDraft_, &QToolButton::clicked, this, [this] { copyDrafts(); });
  connect(discardDraft_, &QToolButton::clicked, this, [this] { discardDrafts(); });
  copyDraft_->hide();
  discardDraft_->hide();
  statusLayout->addWidget(status_, 1);
  statusLayout->addWidget(copyDraft_);
  statusLayout->addWidget(discardDraft_);
  // The compact layout docks the same toolbar row at the bottom.
  bottomHolder_ = new ui::BottomToolbar(this);
  bottomHolder_->layout()->setContentsMargins(0, 0, 0, 0);
  bottomHolder_->hide();
  // The toolbar row scrolls sideways instead of widening the editor.
  auto* toolbarScroll = new QScrollArea(this);
  toolbarScroll->setWidget(toolbarHolder_);
  toolbarScroll->setWidgetResizable(true);
  toolbarScroll->setFrameStyle(QFrame::NoFrame);
  toolbarScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  toolbarScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  toolbarScroll->setFixedHeight(56);
  toolbarScroll_ = toolbarScroll;
  column->addWidget(toolbarScroll);
  column->addWidget(strip);
  column->addWidget(scroll_, 1);
  column->addWidget(statusRow);
  column->addWidget(bottomHolder_);
  // The empty list fails validView, so the setView that follows takes the whole-rebuild path and
  // never compares against a page that was not drawn.
  view_ = rt::Value::list();
  setView(docView);
  applyLayout();
}

// Callbacks here hold a weak pointer to alive_ and test it before touching members, because a
// command or a field's flush may answer after the editor is gone.
RichDocument::~RichDocument() { *alive_ = false; }

QString RichDocument::status() const { return status_->text(); }

void RichDocument::setStatus(const QString& text) { status_->setText(text); }

// Gives null when no field is shown for the path, which is normal for blocks that are not drawn as
// fields; callers test for it.
ProseField* RichDocument::field(const rt::Value& path) const {
  auto found = fields_.find(pathKey(path));
  return found == fields_.end() ? nullptr : found->second;
}

// Follows fieldOrder_ rather than the map, whose order is that of the key strings and would put
// position 10 before position 2. Keys whose field has gone are skipped.
std::vector<ProseField*> RichDocument::fields() const {
  std::vector<ProseField*> out;
  for (const std::string& key : fieldOrder_)
    if (auto found = fields_.find(key); found != fields_.end()) out.push_back(found->second);
  return out;
}

// Chooses the cheapest way to show a new view: a full rebuild when the direction, defaults, notes,
// number of blocks, or a block's path or kind changed; otherwise new texts for existing fields,
// and a redraw of just those top-level blocks whose structure changed.
void RichDocument::setView(const rt::Value& docView) {
  // This copy keeps the old tree alive for the whole call: `before` and its elements are
  // references into it, while view_ already holds the new tree.
  rt::Value old = view_;
  view_ = docView;
  if (!validView(docView)) {
    emptyPage_ = true;
    rebuildPage();
    return;
  }
  // The validity of the old view is tested before its slots are compared, and the || chain stops
  // there. Direction, defaults and notes are not part of a single block, so a change in them
  // cannot be met by redrawing some blocks.
  bool whole = emptyPage_ || !validView(old) || text(old, views::document::kDirection) != text(docView, views::document::kDirection) ||
               !equal(slot(old, views::document::kDefaults), slot(docView, views::document::kDefaults)) ||
               !equal(slot(old, views::document::kNotes), slot(docView, views::document::kNotes));
  const rt::ValueList& before = items(old, views::document::kBlocks);
  const rt::ValueList& after = items(docView, views::document::kBlocks);
  // A block view that is the very value of the old view is unchanged; only
  // the others are compared, so a keystroke costs a walk of pointers here.
  std::vector<size_t> changed;
  if (!whole && before.size() == after.size() && topBlocks_.size() == after.size()) {
    for (size_t i = 0; i < after.size() && !whole; ++i) {
      if (before[i].same(after[i])) continue;
      // A changed path would leave fields_ and the widgets filed under stale keys, and a changed
      // kind needs another sort of widget, so either one turns the whole update into a rebuild.
      if (!equal(slot(before[i], views::block::kPath), slot(after[i], views::block::kPath)) || kind(before[i]) != kind(after[i]))
        whole = true;
      else if (!equal(before[i], after[i]))
        changed.push_back(i);
    }
  } else {
    whole = true;
  }
  emptyPage_ = false;
  if (whole) {
    // The exits have to be found before rebuildPage, which reads exits_ when it marks the fields.
    exits_ = tableExits(slot(docView, views::document::kBlocks));
    return rebuildPage();
  }
  // A block whose texts alone changed keeps its widgets: its fields take the
  // new runs and its tables fit their columns again, so a keystroke touches
  // its own field and the focus stays where it is.
  std::vector<size_t> redraw;
  for (size_t i : changed)
    if (!updateTexts(before[i], after[i])) redraw.push_back(i);
  if (redraw.empty()) return;
  // Table exits lie within one top-level block: they are found again only
  // when a redrawn block has a table, before or after.
  bool tables = false;
  for (size_t i : redraw)
    tables = tables || !tableExits(rt::Value::list({before[i]})).empty() ||
             !tableExits(rt::Value::list({after[i]})).empty();
  if (tables) exits_ = tableExits(slot(docView, views::document::kBlocks));
  // The others are drawn again; their fields move into the new widgets.
  std::vector<QWidget*> moving;
  for (size_t i : redraw) moving.push_back(topBlocks_[i]);
  QPointer<ProseField> focused = holdFocus(moving);
  for (size_t i : redraw) {
    QWidget* fresh = renderBlock(after[i], "•", false, page_);
    // Rendering the new block has already moved the fields it reuses under `fresh`, by way of
    // fieldFor. What is still below the old widget ends up in `keep`: those fields are about to be
    // deleted with it, and their map entries are erased after that.
    std::vector<ProseField*> keep;
    for (auto& [key, f] : fields_)
      if (topBlocks_[i]->isAncestorOf(f) && fresh->isAncestorOf(f) == false) keep.push_back(f);
    // The layout hands back the item that held the old block.
    delete pageLayout_->replaceWidget(topBlocks_[i], fresh);
    // Deleting the old widget deletes the fields still inside it. The loop below then compares
    // their pointers without following them, so its order after this line does no harm, but
    // nothing may call into the fields of `keep` from here on.
    delete topBlocks_[i];
    topBlocks_[i] = fresh;
    fresh->show();
    // Fields of the old block that the new one did not take are gone.
    for (auto it = fields_.begin(); it != fields_.end();) {
      if (std::find(keep.begin(), keep.end(), it->second) != keep.end())
        it = fields_.erase(it);
      else
        ++it;
    }
  }
  if (tables)
    for (auto& [key, f] : fields_) f->setExitsTable(std::find(exits_.begin(), exits_.end(), key) != exits_.end());
  giveFocusBack(focused);
}

bool RichDocument::updateTexts(const rt::Value& before, const rt::Value& after) {
  // Both trees in step: every slot but the runs, the alignment and the
  // children must be equal, and the children as many; a block whose runs or
  // alignment changed must be shown in a field. The tables around a changed
  // text fit their columns again.
  struct Frame {
    rt::Value before, after;
    size_t tables;  // how many of `enclosing` hold this block
  };
  // Changes are gathered first and applied at the end. A mismatch found deep in the block can
  // therefore return false before any field has taken a text, and the caller redraws the block
  // from its view.
  std::vector<std::pair<ProseField*, rt::Value>> texts;
  std::vector<rt::Value> enclosing, refit;
  std::vector<Frame> stack{{before, after, 0}};
  while (!stack.empty()) {
    Frame frame = std::move(stack.back());
    stack.pop_back();
    // The walk goes depth first with one shared list of open tables, so each frame cuts it back to
    // the tables it lies in. A block after a table at the same level carries 0 and clears that
    // table; a cell inside it carries 1 and keeps it.
    enclosing.resize(frame.tables);
    // The same value on both sides means nothing below differs either, which lets the walk pass
    // over untouched rows and cells without comparing them.
    if (frame.before.same(frame.after)) continue;
    if (!frame.before.is_list() || !frame.after.is_list()) return false;
    const rt::ValueList& was = frame.before.items();
    const rt::ValueList& is = frame.after.items();
    if (was.size() != is.size()) return false;
    for (size_t s = 0; s < is.size(); ++s)
      if (s != views::block::kRuns && s != views::block::kAlign && s != views::block::kChildren && !equal(was[s], is[s])) return false;
    const rt::ValueList& wasChildren = items(frame.before, views::block::kChildren);
    const rt::ValueList& isChildren = items(frame.after, views::block::kChildren);
    if (wasChildren.size() != isChildren.size()) return false;
    bool runs = !equal(slot(frame.before, views::block::kRuns), slot(frame.after, views::block::kRuns));
    if (runs || text(frame.before, views::block::kAlign) != text(frame.after, views::block::kAlign)) {
      ProseField* f = field(slot(frame.after, views::block::kPath));
      if (!f) return false;
      texts.emplace_back(f, frame.after);
      // Only changed runs can alter the width a column needs; a change of alignment goes to the
      // field but leaves the tables alone. The none_of test keeps a table with several changed
      // cells from being fitted more than once.
      if (runs)
        for (const rt::Value& table : enclosing)
          if (std::none_of(refit.begin(), refit.end(), [&](const rt::Value& t) { return t.same(table); }))
            refit.push_back(table);
    }
    if (kind(frame.after) == "table") enclosing.push_back(frame.after);
    // Pushed from last to first so that they are popped in document order. The count is taken
    // after a table has added itself, so its children see it as enclosing them.
    for (size_t k = isChildren.size(); k-- > 0;) stack.push_back({wasChildren[k], isChildren[k], enclosing.size()});
  }
  for (const rt::Value& table : refit)
    if (!refitTable(table)) return false;
  for (auto& [f, block] : texts) f->takeBlock(block);
  return true;
}

// Fields moved into a redrawn block are hidden on the way, and Qt hands the
// focus of a hidden widget on along the window's focus chain, through every
// other moved field to a toolbar button, running their focus handlers. The
// focus is taken off the field before the move and given back after it; the
// field keeps its caret meanwhile. The window's own focus widget counts, so
// that a field redrawn while another window is active gets the focus back
// when this window is activated again.
QPointer<ProseField> RichDocument::holdFocus(const std::vector<QWidget*>& moving) {
  // The result is a QPointer because the redraw may delete the field; giveFocusBack then finds it
  // null and does nothing.
  auto* focused = qobject_cast<ProseField*>(window()->focusWidget());
  if (!focused || std::none_of(moving.begin(), moving.end(), [&](QWidget* w) { return w->isAncestorOf(focused); }))
    return nullptr;
  focused->clearFocus();
  return focused;
}

void RichDocument::giveFocusBack(const QPointer<ProseField>& f) {
  // If the window has a focus widget by now, something took the focus during the redraw, and it
  // keeps it. A field that was not taken into the new page is left alone as well.
  if (!f || !page_->isAncestorOf(f) || window()->focusWidget()) return;
  f->setFocus(Qt::OtherFocusReason);
}

// Draws the page anew from view_ but reuses the fields whose path key still occurs, so their state
// outlives the widgets around them. Fields go through a pool: all are detached, renderBlock claims
// them back through fieldFor, and the ones left over are deleted.
void RichDocument::rebuildPage() {
  QPointer<ProseField> focused = holdFocus(topBlocks_);
  tables_.clear();
  // Fields are kept across the rebuild by path key.
  std::map<std::string, ProseField*> old = std::move(fields_);
  fields_.clear();
  // Without a parent the fields survive the deletion of the top-level blocks just below; otherwise
  // Qt would delete them with their ancestors and the pool would hold dangling pointers.
  for (auto& [key, f] : old) f->setParent(nullptr);
  std::map<std::string, ProseField*> reusable = std::move(old);
  // Points at a local map, so it must be null again before this function returns; fieldFor takes a
  // non-null pool as the sign that a rebuild is under way.
  fieldsPool_ = &reusable;
  for (QWidget* w : topBlocks_) delete w;
  topBlocks_.clear();
  while (QLayoutItem* item = pageLayout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  page_->setLayoutDirection(text(view_, views::document::kDirection) == "rtl" ? Qt::RightToLeft : Qt::LeftToRight);
  if (emptyPage_) {
    auto* empty = new QLabel("", page_);
    empty->setAccessibleName("Empty page");
    pageLayout_->addWidget(empty);
  } else {
    for (const rt::Value& block : items(view_, views::document::kBlocks)) {
      QWidget* w = renderBlock(block, "•", false, page_);
      topBlocks_.push_back(w);
      pageLayout_->addWidget(w);
      w->show();
    }
  }
  pageLayout_->addStretch(1);
  fieldsPool_ = nullptr;
  // Whatever nobody claimed has no parent and no block in the new view, so it has to be deleted
  // here by hand.
  for (auto& [key, f] : reusable) delete f;
  std::vector<std::string> order;
  // Fields that stay keep their place in the order and keys without a field drop out. The order is
  // what fields() and flush follow.
  for (const std::string& key : fieldOrder_)
    if (fields_.count(key)) order.push_back(key);
  for (auto& [key, f] : fields_)
    if (std::find(order.begin(), order.end(), key) == order.end()) order.push_back(key);
  fieldOrder_ = std::move(order);
  for (auto& [key, f] : fields_) {
    f->setExitsTable(std::find(exits_.begin(), exits_.end(), key) != exits_.end());
    f->setLocked(structural_);
  }
  giveFocusBack(focused);
}

// Finds or makes the field for a block and files it under its path key. It looks in the rebuild's
// pool first, then among the fields on the page, and only then creates one, so there is a single
// field in fields_ for a path.
ProseField* RichDocument::fieldFor(const rt::Value& block, QWidget* parent) {
  std::string key = pathKey(slot(block, views::block::kPath));
  ProseField* f = nullptr;
  if (fieldsPool_) {
    if (auto found = fieldsPool_->find(key); found != fieldsPool_->end()) {
      f = found->second;
      fieldsPool_->erase(found);
      f->setParent(parent);
      f->takeBlock(block);
    }
  }
  if (!f) {
    // This is the way of a single-block redraw, where there is no pool: the field is pulled out of
    // the old widget by setting its new parent, and so is not deleted with that widget.
    if (auto found = fields_.find(key); found != fields_.end()) {
      f = found->second;
      f->setParent(parent);
      f->takeBlock(block);
    }
  }
  if (!f) {
    f = new ProseField(this, block, parent);
    fieldOrder_.push_back(key);
  }
  // A new field for a path with a kept draft shows the draft instead of the document's text. A
  // field that still retains its own text is not overwritten.
  if (auto draft = drafts_.find(key); draft != drafts_.end() && !f->retained()) f->setPlainText(draft->second);
  // A view can arrive while a structural command is running; fields made or moved then must be
  // locked like the others until the command answers.
  f->setLocked(structural_);
  // Setting a parent hides a widget, so a reused field has to be shown again explicitly.
  f->show();
  fields_[key] = f;
  return f;
}

// ---- Toolbar -------------------------------------------------------------------

// The page stays a light sheet in every theme: a document's own colours are
// chosen for paper, and its PDF prints dark text on white.
void RichDocument::keepSheet() {
  QPalette sheet = page_->palette();
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    bool disabled = group == QPalette::Disabled;
    sheet.setColor(group, QPalette::Base, QColor(0xff, 0xff, 0xff));
    sheet.setColor(group, QPalette::Window, QColor(0xff, 0xff, 0xff));
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
      sheet.setColor(group, role, disabled ? QColor(0x6b, 0x7a, 0x72) : QColor(0x1f, 0x2a, 0x24));
    sheet.setColor(group, QPalette::PlaceholderText, QColor(0x7a, 0x8a, 0x81));
    sheet.setColor(group, QPalette::Link, QColor(0x24, 0x73, 0x4c));
  }
  page_->setPalette(sheet);
  // A window that hands its palette to every widget reaches the page's too.
  for (QWidget* child : page_->findChildren<QWidget*>()) child->setPalette(sheet);
}

void RichDocument::changeEvent(QEvent* event) {
  EditorControl::changeEvent(event);
  if (event->type() != QEvent::PaletteChange || sheetPending_) return;
  // Several palette changes in a row lead to one refresh: the flag swallows the later ones until
  // the timer has run. Deferring also lets the window finish handing its palette to the children
  // before keepSheet sets the page's colours over it.
  sheetPending_ = true;
  QTimer::singleShot(0, this, [this] {
    sheetPending_ = false;
    keepSheet();
    rebuildToolbar();  // its pictures are drawn in the scheme's ink
  });
}

void RichDocument::resizeEvent(QResizeEvent* event) {
  EditorControl::resizeEvent(event);
  // Either side being small is enough: 700 by 480 is compact because of its height, and 640 by 900
  // because of its width.
  bool compact = event->size().width() < 650 || event->size().height() < 500;
  // Most resize events stay on one side of the limits; leaving here avoids rebuilding the toolbar
  // for each step of a drag.
  if (compact == compact_) return;
  compact_ = compact;
  applyLayout();
}

// The margins, the status line and the toolbar's place of the wide or the
// compact layout.
void RichDocument::applyLayout() {
  const bool compact = compact_;
  int h = compact ? 10 : 30, v = compact ? 16 : 32;
  scroll_->widget()->layout()->setContentsMargins(h, v, h, v);
  pageLayout_->setContentsMargins(compact ? 24 : 60, compact ? 30 : 48, compact ? 24 : 60, compact ? 30 : 48);
  // The compact layout shows at most two lines of status; QWIDGETSIZE_MAX is Qt's value for no
  // limit and lifts the cap again in the wide one.
  status_->setMaximumHeight(compact ? status_->fontMetrics().lineSpacing() * 2 : QWIDGETSIZE_MAX);
  auto* column = static_cast<QVBoxLayout*>(layout());
  // The toolbar may be in either layout, and removing a widget from a layout that does not hold it
  // has no effect, so both are asked without tracking the current place.
  column->removeWidget(toolbarScroll_);
  bottomHolder_->layout()->removeWidget(toolbarScroll_);
  if (compact)
    bottomHolder_->layout()->addWidget(toolbarScroll_);
  else
    column->insertWidget(0, toolbarScroll_);
  bottomHolder_->setVisible(compact);
  rebuildToolbar();
}

void RichDocument::refreshTools() { rebuildToolbar(); }

// Throws the row away and builds it from the present state: busy_, compact_, the selection and the
// document's direction. Nothing in the row is updated in place, so whoever changes one of these
// has to call this again.
void RichDocument::rebuildToolbar() {
  QWidget* holder = toolbarHolder_;
  while (QLayoutItem* item = holder->layout()->takeAt(0)) {
    // A rebuild can start inside the click handler of one of these very buttons, through perform
    // and refreshTools. deleteLater keeps the button alive until that handler has returned.
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  auto* row = static_cast<QHBoxLayout*>(holder->layout());
  row->setSpacing(6);
  toolbar_ = holder;
  rt::Value selected = selectedBlock();
  // Formatting needs an idle editor and an editable selected block. With no selection
  // selectedBlock is null and all formatting tools are off, though inserting a table stays
  // possible.
  bool toolOk = !busy_ && !selected.is_null() && flag(selected, views::block::kEditable);
  // Gives both branches of the conditionals below one type: a capturing lambda and nullptr have
  // none in common, while std::function accepts either. An empty function stands for an action
  // that is not available.
  auto act = [](std::function<void()> f) { return f; };
  if (!compact_) {
    auto* caption = new QLabel("WRITING", holder);
    caption->setStyleSheet("color: #526579; letter-spacing: 1.5px; font-weight: 600;");
    row->addWidget(caption);
  }
  auto* insert = new ui::IconButton(ui::IconRole::Table, "Insert table", ui::IconButton::Look::Standard, holder);
  insert->setEnabled(!busy_);
  connect(insert, &QToolButton::clicked, this, [this] { tableDialog(false); });
  row->addWidget(insert);
  rt::Value table = selectedTable();
  bool tableOk = !busy_ && !table.is_null();
  // The entries are worked out by the second callback from the table captured here by value, so
  // they describe the table selected when the row was built. A changed selection rebuilds the row
  // and with it the capture.
  auto* tools = new ui::ToolbarMenu(
      "Table tools", tableOk, [this](const QVariant& v) { editTable(v.toString().toStdString()); },
      [table] {
        bool safe = flag(table, views::block::kTableSafe);
        const rt::ValueList& rows = items(table, views::block::kChildren);
        // Children of other kinds are not counted as rows, and the first row stands for the number
        // of columns. Deleting a row or a column needs at least two of them, so the last one can
        // go only with the whole table.
        size_t rowCount = 0, firstCells = 0;
        for (const rt::Value& r : rows)
          if (kind(r) == "table-row") {
            if (rowCount == 0) firstCells = items(r, views::block::kChildren).size();
            ++rowCount;
          }
        std::vector<ui::ToolbarMenuEntry> entries;
        auto add = [&](const char* value, const char* label, bool enabled) {
          ui::ToolbarMenuEntry e;
          e.value = QString(value);
          e.label = label;
          e.enabled = enabled;
          entries.push_back(e);
        };
        add("name", "Table name", true);
        add("row-before", "Insert row above", safe);
        add("row-after", "Insert row below", safe);
        add("column-before", "Insert column before", safe);
        add("column-after", "Insert column after", safe);
        add("row-delete", "Delete row", safe && rowCount >= 2);
        add("column-delete", "Delete column", safe && firstCells >= 2);
        add("delete", "Delete table", true);
        return entries;
      },
      holder);
  tools->setContent(ui::roleIcon(ui::IconRole::Grid, palette().color(QPalette::ButtonText)), QSize(20, 20));
  tools->setToolTip("Table tools");
  tools->setAccessibleName("Table tools");
  row->addWidget(tools);
  row->addWidget(new ui::ToolbarDivider(holder));
  struct Style {
    const char* word;
    const char* tip;
    const char* letter;
    ui::IconRole icon;
  };
  const Style styles[] = {{"bold", "Bold", "B", ui::IconRole::Bold},
                          {"italic", "Italic", "I", ui::IconRole::Italic},
                          {"underline", "Underline", "U", ui::IconRole::Underline},
                          {"strikethrough", "Strikethrough", "S", ui::IconRole::Strikethrough}};
  if (compact_) {
    std::vector<ui::IconAction> actions;
    for (const Style& s : styles) {
      std::string word = s.word;
      actions.push_back({s.icon, s.tip, toolOk ? act([this, word] { format(word); }) : nullptr});
    }
    actions.push_back({ui::IconRole::TextColour, "Text colour", toolOk ? act([this] { colourDialog(); }) : nullptr});
    row->addWidget(new ui::ActionMenu("Text style", ui::IconRole::Bold, std::move(actions), holder));
  } else {
    for (const Style& s : styles) {
      auto* b = new QToolButton(holder);
      b->setText(s.letter);
      b->setToolTip(s.tip);
      b->setAccessibleName(s.tip);
      b->setEnabled(toolOk);
      std::string word = s.word;
      connect(b, &QToolButton::clicked, this, [this, word] { format(word); });
      row->addWidget(b);
    }
    auto* c = new QToolButton(holder);
    c->setText("A");
    c->setToolTip("Text colour");
    c->setAccessibleName("Text colour");
    c->setEnabled(toolOk);
    connect(c, &QToolButton::clicked, this, [this] { colourDialog(); });
    row->addWidget(c);
  }
  row->addWidget(new ui::ToolbarDivider(holder));
  bool rtl = text(view_, views::document::kDirection) == "rtl";
  // The pictures show where the lines stand on the page, so "start" is drawn
  // flush right in a right-to-left document.
  const ui::IconRole left = rtl ? ui::IconRole::AlignEnd : ui::IconRole::AlignStart;
  const ui::IconRole right = rtl ? ui::IconRole::AlignStart : ui::IconRole::AlignEnd;
  struct Alignment {
    const char* word;
    const char* tip;
    ui::IconRole icon;
  };
  const Alignment aligns[] = {{"start", rtl ? "Align right" : "Align left", left},
                              {"center", "Align center", ui::IconRole::AlignCenter},
                              {"end", rtl ? "Align left" : "Align right", right},
                              {"justify", "Justify", ui::IconRole::AlignJustify}};
  std::vector<ui::IconAction> alignActions;
  // The menu's button shows the selected block's alignment and falls back to the first entry when
  // nothing is selected or the word is not in the table.
  ui::IconRole alignIcon = aligns[0].icon;
  const std::string selectedAlign = text(selected, views::block::kAlign);
  for (const Alignment& a : aligns) {
    std::string w = a.word;
    if (w == selectedAlign) alignIcon = a.icon;
    alignActions.push_back({a.icon, a.tip, toolOk ? act([this, w] { align(w); }) : nullptr});
  }
  row->addWidget(new ui::ActionMenu("Alignment", alignIcon, std::move(alignActions), holder));
  row->addWidget(new ui::ToolbarDivider(holder));
  std::string k = kind(selected);
  bool listable = toolOk && (k == "paragraph" || k == "list-item");
  std::vector<ui::IconAction> listActions{
      {ui::IconRole::BulletList, "Bullet list", listable ? act([this] { list("bullet"); }) : nullptr},
      {ui::IconRole::NumberedList, "Numbered list", listable ? act([this] { list("number"); }) : nullptr},
      {ui::IconRole::RemoveList, "Remove list", toolOk && k == "list-item" ? act([this] { list("none"); }) : nullptr}};
  row->addWidget(new ui::ActionMenu("Lists", ui::IconRole::BulletList, std::move(listActions), holder));
  // An indent of 0 is the lowest, so the entry for decreasing it is off there.
  bool canDecrease = toolOk && integer(selected, views::block::kIndent) > 0;
  std::vector<ui::IconAction> indentActions{
      {ui::IconRole::IndentMore, "Increase indent", toolOk ? act([this] { indent(1); }) : nullptr},
      {ui::IconRole::IndentLess, "Decrease indent", canDecrease ? act([this] { indent(-1); }) : nullptr}};
  row->addWidget(new ui::ActionMenu("Indentation", ui::IconRole::IndentMore, std::move(indentActions), holder));
  row->addStretch(1);
}

// ---- Selection -----------------------------------------------------------------

void RichDocument::selectField(ProseField* f) {
  std::string key = pathKey(f->path());
  // A click or a focus change within the selected field ends here; otherwise each would rebuild
  // the toolbar.
  if (key == selectedKey_) return;
  selectedKey_ = key;
  refreshTools();
}

void RichDocument::revealCaret(ProseField* f) {
  QPointer<ProseField> field(f);
  QTimer::singleShot(0, this, [this, field] {
    // The check is made when the timer fires: by then the field may be deleted, have lost the
    // focus, or sit outside the page in the middle of a rebuild, and scrolling to it would be
    // wrong.
    if (!field || !field->hasFocus() || !scroll_->widget()->isAncestorOf(field)) return;
    // Both layouts are brought up to date first, the outer one before the page's, because the
    // caret's position is measured right after and would otherwise be that of the geometry before
    // the last edit.
    scroll_->widget()->layout()->activate();
    page_->layout()->activate();
    const QRect caret = field->cursorRect();
    const QPoint centre = field->viewport()->mapTo(scroll_->widget(), caret.center());
    scroll_->ensureVisible(centre.x(), centre.y(), 8, caret.height() / 2 + 8);
  });
}

ProseField* RichDocument::selectedField() const {
  auto found = fields_.find(selectedKey_);
  return found == fields_.end() ? nullptr : found->second;
}

rt::Value RichDocument::selectedBlock() const {
  rt::Value out;
  if (selectedKey_.empty()) return out;
  // The block is looked up in the present view each time instead of being stored, so it is never
  // older than view_. A selection whose path is gone yields null.
  walk(slot(view_, views::document::kBlocks), [&](const rt::Value& b) {
    if (pathKey(slot(b, views::block::kPath)) != selectedKey_) return true;
    out = b;
    return false;
  });
  return out;
}

rt::Value RichDocument::selectedTable() const {
  rt::Value out;
  if (selectedKey_.empty()) return out;
  rt::Value selected = decodePath(selectedKey_);
  walk(slot(view_, views::document::kBlocks), [&](const rt::Value& b) {
    if (kind(b) != "table") return true;
    rt::Value node = nodePath(b);
    // Below a table's node the steps run children, row, children, column, so only a path at least
    // four steps longer names a cell. For the node [s, content, 2] that is seven steps; the cell
    // path [s, content, 2, children, 1, children, 0, content] has eight.
    if (pathLength(selected) >= pathLength(node) + 4 && startsWith(selected, node)) {
      out = b;
      return false;
    }
    return true;
  });
  return out;
}

rt::Value RichDocument::tableFor(const rt::Value& path) const {
  rt::Value out;
  walk(slot(view_, views::document::kBlocks), [&](const rt::Value& b) {
    if (kind(b) == "table") {
      rt::Value node = nodePath(b);
      // The walk goes on after a match and the last one stays, whereas selectedTable ends at its
      // first. Null means that the path lies in no table.
      if (pathLength(node) < pathLength(path) && startsWith(path, node)) out = b;
    }
    return true;
  });
  return out;
}

// ---- Commands -------------------------------------------------------------------

void RichDocument::flush(Completion done) {
  // The fields in insertion order, one after the other; the first refusal
  // stops the walk.
  auto keys = std::make_shared<std::vector<std::string>>(fieldOrder_);
  // The walk holds itself only through the field it waits on.
  auto step = std::make_shared<std::function<void(size_t)>>();
  std::weak_ptr<std::function<void(size_t)>> self = step;
  std::weak_ptr<bool> alive = alive_;
  *step = [this, keys, self, alive, done](size_t i) {
    if (alive.expired()) return done(Outcome::success());
    while (i < keys->size() && !fields_.count((*keys)[i])) ++i;
    if (i >= keys->size()) {
      // Even when every field has flushed, a kept draft refuses the command, since running it
      // could move the paths the drafts are filed under. The user has to copy or discard them
      // first.
      if (!drafts_.empty()) return done(Outcome::failed("Bad state: Copy your retained draft before reopening the document."));
      return done(Outcome::success());
    }
    // The callback holds the step function strongly while the field is working; when the last
    // callback is gone, so is the walk. The field is looked up again by key for each step, because
    // the view may have changed in between.
    fields_[(*keys)[i]]->flush([step = self.lock(), i, done](const Outcome& outcome) {
      if (!outcome.ok()) return done(outcome);
      (*step)(i + 1);
    });
  };
  (*step)(0);
}

bool RichDocument::holdsInput() const {
  // Tells the owner whether something would be lost by dropping the editor now: a command under
  // way, a kept draft, edits not yet sent, or an unfinished input-method composition.
  if (busy_ || !drafts_.empty()) return true;
  for (const auto& [key, f] : fields_)
    if (f->pending() > 0 || f->composing() || f->retained()) return true;
  return false;
}

void RichDocument::rebind(CommandCallback onCommand, ResourceLoader loadResource) {
  onCommand_ = std::move(onCommand);
  loadResource_ = std::move(loadResource);
}

void RichDocument::fieldsLocked(bool locked) {
  for (auto& [key, f] : fields_) f->setLocked(locked);
}

// All toolbar commands and structural keys pass through here. The fields' edits go out first, so
// the command acts on a document that has them; if one is refused, the command is not sent and
// `done` gets the refusal. If the editor is gone meanwhile, `done` is not called.
void RichDocument::perform(const std::string& command, const rt::Value& arguments, Completion done) {
  std::weak_ptr<bool> alive = alive_;
  endCaretWatch();
  flush([this, alive, command, arguments, done](const Outcome& flushed) {
    if (!flushed.ok()) {
      if (done) done(flushed);
      return;
    }
    if (alive.expired()) return;
    // Set after the flush has succeeded, so a refused flush leaves no flag behind to be undone.
    busy_ = true;
    // Has to be set before the command goes out: a view that arrives during it passes through
    // fieldFor and rebuildPage, and both lock the fields by this flag.
    structural_ = isStructural(command);
    progress_->setBusy(true);
    if (structural_) fieldsLocked(true);
    refreshTools();
    onCommand_(command, arguments, [this, alive, done](const Outcome& outcome) {
      if (alive.expired()) return;
      busy_ = false;
      // The unlocking depends on structural_, so the flag may be cleared only after this line.
      if (structural_) fieldsLocked(false);
      structural_ = false;
      progress_->setBusy(false);
      refreshTools();
      if (done) done(outcome);
    });
  });
}

void RichDocument::runAction(std::function<void(Completion)> action) {
  // Actions asked for while a command runs are dropped, not queued. The failure of an accepted one
  // ends up on the status line; its success leaves the line as the action set it.
  if (busy_) return;
  std::weak_ptr<bool> alive = alive_;
  action([this, alive](const Outcome& outcome) {
    if (alive.expired() || outcome.ok()) return;
    setStatus(QString::fromStdString(*outcome.failure));
  });
}

void RichDocument::retained(ProseField* f, const std::string& failure) {
  // Filed by path key, so the text can be put into a new field for the same path after a rebuild.
  // A second failure in the same field replaces the earlier draft.
  if (f) drafts_[pathKey(f->path())] = f->text();
  setStatus(QString::fromStdString("Draft retained: " + failure));
  copyDraft_->setVisible(!drafts_.empty());
  discardDraft_->setVisible(!drafts_.empty());
}

void RichDocument::copyDrafts() {
  QString all;
  for (auto& [key, text] : drafts_) all += (all.isEmpty() ? "" : "\n\n") + text;
  QGuiApplication::clipboard()->setText(all);
  // Discarding resets the status to the start text, so the message about the copy must come after
  // it.
  discardDrafts();
  setStatus("Retained draft copied");
}

void RichDocument::discardDrafts() {
  for (auto& [key, text] : drafts_)
    if (auto found = fields_.find(key); found != fields_.end()) found->second->release();
  drafts_.clear();
  copyDraft_->hide();
  discardDraft_->hide();
  setStatus(kStartStatus);
}

// Places the caret in a field that may not exist yet: the path is kept as a key and looked up once
// control is back in the event loop. A negative `end` means a plain caret at `start`. Keys typed
// while the editor held them are replayed after the placement.
void RichDocument::restore(const rt::Value& path, int start, int end) {
  std::weak_ptr<bool> alive = alive_;
  std::string key = pathKey(path);
  auto place = [this, alive, key, start, end] {
    if (alive.expired()) return;
    auto found = fields_.find(key);
    if (found == fields_.end()) return;
    found->second->setFocus();
    found->second->setSelection(start, end < 0 ? start : end);
    // The margin of 35 per cent of the viewport's height brings the field well into view rather
    // than just to its edge; in a viewport 600 high that is 210.
    scroll_->ensureWidgetVisible(found->second, 0, int(scroll_->viewport()->height() * 0.35));
    replayKeys(found->second);
  };
  QTimer::singleShot(0, this, place);
  // A toolbar menu that closes hands the focus along the window's chain, on
  // a loaded machine after the caret was placed: for a moment, a focus that
  // falls to nothing or to the editor's own chrome goes back to the caret, so
  // the keys typed next reach the text. A field the user picks ends this.
  endCaretWatch();
  auto watch = std::make_shared<QMetaObject::Connection>();
  restoreWatch_ = watch;
  *watch = connect(qApp, &QApplication::focusChanged, this, [this, place, watch, key](QWidget*, QWidget* now) {
    if (auto* picked = qobject_cast<ProseField*>(now)) {
      // Focus on the intended field keeps the watch going, since a late hand-off may still take it
      // away; focus on another field is the user's choice and ends it.
      if (pathKey(picked->path()) != key) disconnect(*watch);
      return;
    }
    if (now == nullptr || isAncestorOf(now)) QTimer::singleShot(0, this, place);
  });
  // Long enough for a machine so loaded that the menu's hand-off comes
  // seconds after the caret was placed.
  constexpr int kRestoreWatchMs = 10000;
  // The timer holds its own connection, not restoreWatch_, so an old timer cannot end the watch of
  // a later restore.
  QTimer::singleShot(kRestoreWatchMs, this, [watch] { disconnect(*watch); });
}

// A placement still watching while a newer command runs would put back a
// caret from before the keys typed since.
void RichDocument::endCaretWatch() {
  if (restoreWatch_) disconnect(*restoreWatch_);
  restoreWatch_.reset();
}

void RichDocument::format(const std::string& word) {
  runAction([this, word](Completion done) {
    ProseField* f = selectedField();
    if (!f) return done(Outcome::failed("Bad state: Select some document text first."));
    // Read before the flush, as the selection may change while it runs. A field without a
    // selection can report negative numbers, which become 0; equal ends make the status speak of
    // the paragraph rather than of selected text.
    int start = std::max(0, f->selectionStart()), end = std::max(0, f->selectionEnd());
    f->setFocus();
    std::weak_ptr<bool> alive = alive_;
    perform("doc-format", rt::Value::list({f->path(), I(start), I(end), T(word)}),
            [this, alive, start, end, done](const Outcome& outcome) {
              if (outcome.ok() && !alive.expired())
                setStatus(start == end ? "Paragraph formatting updated" : "Selected text formatting updated");
              done(outcome);
            });
  });
}

void RichDocument::history(const std::string& word) {
  runAction([this, word](Completion done) { perform(word, rt::Value::list(), done); });
}

void RichDocument::align(const std::string& word) {
  runAction([this, word](Completion done) {
    ProseField* f = selectedField();
    if (!f) return done(Outcome::failed("Bad state: Select a paragraph first."));
    f->setFocus();
    perform("doc-align", rt::Value::list({f->path(), T(word)}), done);
  });
}

void RichDocument::indent(int delta) {
  runAction([this, delta](Completion done) {
    ProseField* f = selectedField();
    if (!f) return done(Outcome::success());
    f->setFocus();
    perform("doc-indent", rt::Value::list({f->path(), I(delta)}), done);
  });
}

// Works out beforehand where the block will stand after the command, so the caret can follow it
// there. The selection is taken along unchanged, because the text itself does not change.
void RichDocument::list(const std::string& listKind) {
  runAction([this, listKind](Completion done) {
    ProseField* f = selectedField();
    if (!f) return done(Outcome::success());
    rt::Value path = f->path();
    int start = f->selectionStart(), end = f->selectionEnd();
    bool item = f->kind() == "list-item";
    rt::ValueList steps = path.items();
    // A paragraph becomes the first item of a new list in its place: [s, content, 2, content]
    // turns into [s, content, 2, children, 0, content]. The number goes in first, then `children`
    // before it. Between the list kinds the path stays as it is.
    if (!item && listKind != "none") {
      steps.insert(steps.end() - 1, T("0"));
      steps.insert(steps.end() - 2, T("children"));
    } else if (item && listKind == "none" && steps.size() >= 5) {
      // Leaving a list lifts the item to the list's level at the sum of both numbers: item 1 of
      // the list at 2, [s, content, 2, children, 1, content], becomes [s, content, 3, content].
      // Both numbers are read from `path` because `steps` is cut right after.
      int l = stepNumber(path, steps.size() - 4), i = stepNumber(path, steps.size() - 2);
      steps.erase(steps.end() - 3, steps.end() - 1);
      steps[steps.size() - 2] = T(std::to_string(l + i));
    }
    rt::Value moved = rt::Value::list(std::move(steps));
    std::weak_ptr<bool> alive = alive_;
    perform("doc-list", rt::Value::list({path, T(listKind)}), [this, alive, moved, start, end, done](const Outcome& o) {
      if (o.ok() && !alive.expired()) restore(moved, start, end);
      done(o);
    });
  });
}

void RichDocument::colour(const std::string& value) {
  runAction([this, value](Completion done) {
    ProseField* f = selectedField();
    if (!f) return done(Outcome::success());
    rt::Value path = f->path();
    int start = f->selectionStart(), end = f->selectionEnd();
    // If either end is unknown the whole range falls back to 0, 0 instead of mixing a real end
    // with a made-up one.
    if (start < 0 || end < 0) start = end = 0;
    std::weak_ptr<bool> alive = alive_;
    perform("doc-format", rt::Value::list({path, I(start), I(end), T("colour"), T(value)}),
            [this, alive, path, start, end, done](const Outcome& o) {
              // The caret returns whether or not the command succeeded, since the block keeps its
              // path in both cases.
              if (!alive.expired()) restore(path, start, end);
              done(o);
            });
  });
}

void RichDocument::insertTable(int rows, int columns, const std::string& name, bool header) {
  runAction([this, rows, columns, name, header](Completion done) {
    rt::Value selected = selectedBlock();
    // Without a selection the table goes to the end, after the last top-level block. Otherwise it
    // follows the selected one: position 2 gives 3. The step is read at a fixed index, so for a
    // cell it is the position of the block around it.
    int position = int(items(view_, views::document::kBlocks).size());
    if (!selected.is_null()) position = stepNumber(slot(selected, views::block::kPath), velmar::rec::block_path::kPosition) + 1;
    std::weak_ptr<bool> alive = alive_;
    perform("doc-table",
            rt::Value::list({T("insert"), T(subjectId_), I(position), I(rows), I(columns), T(name),
                             rt::Value::boolean(header)}),
            [this, alive, position, done](const Outcome& o) {
              if (o.ok() && !alive.expired()) {
                // The insertion shifts the blocks behind it, so the old key could now name another
                // block. The selection is emptied until the restored field, the first cell of the
                // new table, reports itself.
                selectedKey_.clear();
                refreshTools();
                restore(rt::Value::list({T(subjectId_), T("content"), T(std::to_string(position)), T("children"),
                                         T("0"), T("children"), T("0"), T("content")}),
                        0);
              }
              done(o);
            });
  });
}

void RichDocument::editTable(const std::string& operation) {
  if (operation == "name") return tableDialog(true);
  runAction([this, operation](Completion done) {
    rt::Value table = selectedTable();
    if (table.is_null()) return done(Outcome::success());
    rt::Value node = nodePath(table);
    rt::Value selected = decodePath(selectedKey_);
    size_t n = pathLength(node);
    // The number sent is the selected row for the row operations and the selected column for the
    // rest. With a node of three steps and the cell [s, content, 2, children, 1, children, 0,
    // content], row-after sends 1 and column-after sends 0.
    int position = operation.rfind("row", 0) == 0 ? stepNumber(selected, n + 1) : stepNumber(selected, n + 3);
    auto go = [this, operation, node, position, done] {
      std::weak_ptr<bool> alive = alive_;
      perform("doc-table", rt::Value::list({T(operation), node, I(position)}),
              [this, alive, operation, node, done](const Outcome& o) {
                if (o.ok() && !alive.expired()) {
                  selectedKey_.clear();
                  refreshTools();
                  // After a change of rows or columns the caret goes to the first cell, since the
                  // old cell may be gone or renumbered. After a deletion there is no table to
                  // return to.
                  if (operation != "delete") restore(appended(node, {"children", "0", "children", "0", "content"}), 0);
                }
                done(o);
              });
    };
    if (operation == "delete" || operation == "row-delete" || operation == "column-delete") {
      std::string noun = operation == "delete" ? "table" : operation == "row-delete" ? "row" : "column";
      // Declining counts as success, so runAction writes no failure to the status line.
      if (!confirmDelete(noun)) return done(Outcome::success());
    }
    go();
  });
}

void RichDocument::afterTable(const rt::Value& table, Completion done) {
  rt::Value node = nodePath(table);
  size_t n = pathLength(node);
  // The new paragraph takes the place right behind the table: the table node [s, content, 2] gives
  // the caret path [s, content, 3, content].
  rt::Value next = appended(withStep(node, n - 1, std::to_string(stepNumber(node, n - 1) + 1)), {"content"});
  std::weak_ptr<bool> alive = alive_;
  perform("doc-table", rt::Value::list({T("paragraph-after"), node}), [this, alive, next, done](const Outcome& o) {
    if (o.ok() && !alive.expired()) restore(next, 0);
    done(o);
  });
}

void RichDocument::split(ProseField* f, Completion done) {
  rt::Value path = f->path();
  rt::Value table = tableFor(path);
  // Inside a table no block is split; a paragraph is added after the table and the caret leaves
  // it.
  if (!table.is_null()) return afterTable(table, done);
  size_t n = pathLength(path);
  // The second half becomes the next sibling, so the last number in the path goes up by one: [s,
  // content, 2, content] gives [s, content, 3, content], and the caret goes to its start.
  rt::Value next = withStep(path, n - 2, std::to_string(stepNumber(path, n - 2) + 1));
  std::weak_ptr<bool> alive = alive_;
  perform("doc-split",
          rt::Value::list({path, T(f->text().toStdString()), I(f->selectionStart()), I(f->selectionEnd())}),
          [this, alive, next, done](const Outcome& o) {
            if (o.ok() && !alive.expired()) restore(next, 0);
            done(o);
          });
}

void RichDocument::join(ProseField* f, Completion done) {
  rt::Value path = f->path();
  size_t n = pathLength(path);
  int at = stepNumber(path, n - 2);
  ProseField* previous = at > 0 ? field(withStep(path, n - 2, std::to_string(at - 1))) : nullptr;
  // Joining happens only with a paragraph directly before this block. The first block, where `at`
  // is 0, and a neighbour of another kind leave the document untouched, and the key still counts
  // as handled.
  if (!previous || previous->kind() != "paragraph") {
    setStatus("This section boundary is preserved.");
    return done(Outcome::success());
  }
  rt::Value target = previous->path();
  // Taken before the command runs, because afterwards the field also holds the joined text. This
  // length is the seam: behind a paragraph of 12 characters the caret lands at 12.
  int length = int(previous->text().size());
  std::weak_ptr<bool> alive = alive_;
  perform("doc-join", rt::Value::list({path, T(f->text().toStdString())}),
          [this, alive, target, length, done](const Outcome& o) {
            if (o.ok() && !alive.expired()) restore(target, length);
            done(o);
          });
}

bool RichDocument::holdKey(const QKeyEvent& event) {
  if (!holdingKeys_) return false;
  // The event belongs to Qt and ends with its handler, so a clone is kept; heldKeys_ owns it until
  // the replay.
  heldKeys_.emplace_back(static_cast<QKeyEvent*>(event.clone()));
  return true;
}

// A replayed Enter splits again and holds the keys after it once more.
void RichDocument::replayKeys(QWidget* target) {
  // Holding has to be off before the first key is sent, or the field would hand the keys straight
  // back to holdKey.
  holdingKeys_ = false;
  std::vector<std::unique_ptr<QKeyEvent>> keys = std::move(heldKeys_);
  heldKeys_.clear();
  QPointer<QWidget> to(target);
  for (size_t k = 0; k < keys.size(); ++k) {
    // Sending a key can start a new hold or delete the target, so both are checked before every
    // key. With a living target the rest goes back to wait in the same order; with the target gone
    // there is nowhere to send them and they are dropped.
    if (holdingKeys_ || !to) {
      for (size_t rest = k; rest < keys.size() && to; ++rest) heldKeys_.push_back(std::move(keys[rest]));
      return;
    }
    QCoreApplication::sendEvent(to, keys[k].get());
  }
}

bool RichDocument::toDocumentEdge(bool end) {
  std::vector<rt::Value> editable = editableBlocks();
  if (editable.empty()) return false;
  const rt::Value& block = end ? editable.back() : editable.front();
  // The end is the length of the block's text in the view, so the placement needs no field at this
  // moment; restore finds it later.
  restore(slot(block, views::block::kPath), end ? int(proseText(block).size()) : 0);
  return true;
}

std::vector<rt::Value> RichDocument::editableBlocks() const {
  std::vector<rt::Value> editable;
  walk(slot(view_, views::document::kBlocks), [&](const rt::Value& b) {
    if (flag(b, views::block::kEditable)) editable.push_back(b);
    return true;
  });
  return editable;
}

namespace {

// The position of the field's block among the blocks, -1 when absent.
long positionOf(const std::vector<rt::Value>& blocks, const ProseField* f) {
  std::string own = pathKey(f->path());
  for (size_t k = 0; k < blocks.size(); ++k)
    if (pathKey(slot(blocks[k], views::block::kPath)) == own) return long(k);
  return -1;
}

}  // namespace

bool RichDocument::tabFrom(ProseField* f, bool forward) {
  std::vector<rt::Value> editable = editableBlocks();
  long i = positionOf(editable, f);
  if (i < 0) return false;
  // Moves to the next block in document order that has a visible field, passing over the others.
  // Going forward puts the caret at the start, going back at the end, as if it had walked through
  // the text.
  for (long k = i + (forward ? 1 : -1); k >= 0 && k < long(editable.size()); k += forward ? 1 : -1) {
    ProseField* target = field(slot(editable[size_t(k)], views::block::kPath));
    if (!target || !target->isVisible()) continue;
    target->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    int at = forward ? 0 : int(target->text().size());
    target->setSelection(at, at);
    return true;
  }
  // With no field left in that direction the key is still reported as handled, so the focus stays
  // where it is. Only a field that is not among the editable blocks gives false.
  return true;
}

// Each field has a selection of its own, so several could look selected at once across the page;
// all but the focused one are collapsed.
void RichDocument::keepOneSelection(ProseField* focused) {
  for (auto& [key, f] : fields_)
    if (f != focused && f->textCursor().hasSelection()) f->collapseSelection();
}

bool RichDocument::eventFilter(QObject* watched, QEvent* event) {
  // A press on the page below its last block puts the caret at the end of
  // the last editable block; presses that no block took reach the page too.
  if (watched != page_ || event->type() != QEvent::MouseButtonPress || topBlocks_.empty())
    return EditorControl::eventFilter(watched, event);
  auto* press = static_cast<QMouseEvent*>(event);
  // A press beside or on a block, or with another button, is left to the page's own handling.
  if (press->button() != Qt::LeftButton || press->position().y() <= topBlocks_.back()->geometry().bottom())
    return false;
  std::vector<rt::Value> editable = editableBlocks();
  ProseField* last = editable.empty() ? nullptr : field(slot(editable.back(), views::block::kPath));
  if (!last || !last->isVisible()) return false;
  last->setFocus(Qt::MouseFocusReason);
  int end = int(last->text().size());
  last->setSelection(end, end);
  return true;
}

// Decides where the caret goes when an arrow key leaves a field. Sideways it is the next or
// previous editable block; up and down inside a table it is the same column one row on, and past
// the table's edge the block beyond it. False means there was nowhere to go.
bool RichDocument::navigate(ProseField* f, int key) {
  std::vector<rt::Value> editable = editableBlocks();
  long i = positionOf(editable, f);
  if (i < 0) return false;
  bool forward = key == Qt::Key_Right || key == Qt::Key_Down;
  bool vertical = key == Qt::Key_Up || key == Qt::Key_Down;
  rt::Value table = tableFor(f->path());
  long target = forward ? i + 1 : i - 1;
  if (vertical && !table.is_null()) {
    rt::Value node = nodePath(table);
    size_t d = pathLength(node);
    int row = stepNumber(f->path(), d + 1);
    std::string columnStep = text(f->path(), d + 3);
    long first = -1, last = -1, found = -1;
    for (size_t k = 0; k < editable.size(); ++k) {
      rt::Value p = slot(editable[k], views::block::kPath);
      if (!(pathLength(p) > d && startsWith(p, node))) continue;
      // The table's first and last editable blocks are noted in the same pass, because they give
      // the way out when there is no cell above or below.
      if (first < 0) first = long(k);
      last = long(k);
      if (found < 0 && stepNumber(p, d + 1) == row + (forward ? 1 : -1) && text(p, d + 3) == columnStep)
        found = long(k);
    }
    // With a table's cells at 3 to 6 in the list, Down from the last row leads to 7 and Up from
    // the first row to 2, whichever column the caret is in.
    target = found >= 0 ? found : forward ? last + 1 : first - 1;
  }
  if (target < 0 || target >= long(editable.size())) {
    // A table that ends the document has no block to move on to, so going forward adds a paragraph
    // after it; the caret would otherwise be unable to leave the table downwards.
    if (forward && !table.is_null()) {
      runAction([this, table](Completion done) { afterTable(table, done); });
      return true;
    }
    return false;
  }
  const rt::Value& block = editable[size_t(target)];
  int offset = forward ? 0 : int(proseText(block).size());
  ProseField* other = field(slot(block, views::block::kPath));
  if (vertical && other) {
    // For vertical moves the caret keeps its horizontal place on the screen: its point is mapped
    // through global coordinates into the other field, and the height is set to that field's first
    // line when going down or its last when going up.
    QPoint caret = f->viewport()->mapToGlobal(f->cursorRect().center());
    QPoint local = other->viewport()->mapFromGlobal(caret);
    local.setY(forward ? 1 : other->viewport()->height() - 2);
    offset = other->cursorForPosition(local).position();
  }
  restore(slot(block, views::block::kPath), offset);
  return true;
}

}  // namespace editors
