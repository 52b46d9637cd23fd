// The grid's input: the key map while moving around the sheet and while
// the draft is open, pointer hits on the corner, gutter, header and cells,
// drag selection with the primary mouse button, double click to edit, and
// the column border handles. Every selection change goes through
// `select`, every edit through `begin`, `commitAndMove`, `cancel`, `copy`,
// `paste` and `dispatch`.
#include <QtGui/QKeyEvent>
#include <QtGui/QHelpEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolTip>

#include <cmath>

#include "editors/grid/grid.h"
#include "editors/grid/view.h"

namespace editors {

using rt::Value;

namespace grid {

// A handle as high as the header and 10 px wide, so placeHandles can centre it by moving it to 5
// px left of a border. With no scrolling, a first column 184 px wide ends at 48 + 184 = 232, and
// its handle starts at 227.
BorderHandle::BorderHandle(SpreadsheetGrid& grid, QWidget* parent) : QWidget(parent), grid_(grid) {
  setCursor(Qt::SplitHCursor);
  setFixedSize(10, static_cast<int>(kHeaderHeight));
}

// Global coordinates are kept because the handle may itself be moved while the border is dragged;
// a position local to the handle would shift with it.
void BorderHandle::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
  lastX_ = event->globalPosition().x();
}

// Reports the step since the last move event rather than the distance from the press, because
// dragBorder adds each delta to the width the column has by then.
void BorderHandle::mouseMoveEvent(QMouseEvent* event) {
  if (!pressed_) return;
  double x = event->globalPosition().x();
  double delta = x - lastX_;
  lastX_ = x;
  if (delta != 0) grid_.dragBorder(column, delta);
}

void BorderHandle::mouseReleaseEvent(QMouseEvent*) { pressed_ = false; }

GridView::GridView(SpreadsheetGrid& grid, GridAccess& access) : grid_(grid), access_(access) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName("Spreadsheet grid");
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setMouseTracking(false);
}

void GridView::setContentSize(QSizeF size) {
  const QSize shown = viewport()->size();
  // A step set again repaints the bar even when it is the same.
  auto fit = [](QScrollBar* bar, int content, int page) {
    // Content of 1000 px in a page of 600 gives a range of 0 to 400; content that fits gives 0 to
    // 0. Narrowing the range can change the bar's value, which comes back through scrollContentsBy
    // as a refresh.
    bar->setRange(0, std::max(0, content - page));
    if (bar->pageStep() != page) bar->setPageStep(page);
    if (bar->singleStep() != static_cast<int>(kRowHeight)) bar->setSingleStep(static_cast<int>(kRowHeight));
  };
  fit(horizontalScrollBar(), static_cast<int>(std::ceil(size.width())), shown.width());
  fit(verticalScrollBar(), static_cast<int>(std::ceil(size.height())), shown.height());
}

// Keeps a pool of handles that only grows: visible columns take handles from the front, and the
// rest are hidden. A handle is not tied to one column, so its column must be set again on each
// call. The viewport, as parent, owns them.
void GridView::placeHandles(const std::vector<double>& edges, double left, double width) {
  size_t used = 0;
  for (size_t i = 0; i + 1 < edges.size(); ++i) {
    // The same visibility test as in visibleWindow. Scrolled to left 200, the gutter covers
    // content up to 248, so a column ending at 232 gets no handle.
    if (!(edges[i + 1] > left + kGutterWidth && edges[i] < left + width)) continue;
    if (used == handles_.size()) handles_.push_back(new BorderHandle(grid_, viewport()));
    BorderHandle* handle = handles_[used++];
    handle->column = i;
    handle->move(static_cast<int>(std::lround(edges[i + 1] - 5 - left)), 0);
    handle->show();
  }
  for (size_t i = used; i < handles_.size(); ++i) handles_[i]->hide();
}

// Turns a viewport point into content coordinates by adding the scroll offsets. Column edges and
// row positions are in content coordinates, while the header and gutter stay fixed in the
// viewport.
QPointF GridView::content(QPointF p) const {
  return p + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void GridView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  grid_.paintGrid(painter, event->rect());
}

void GridView::mousePressEvent(QMouseEvent* event) {
  // Both fields are set before the button test because the release handler reads them whichever
  // button was pressed.
  pressedAt_ = event->position();
  afterDoubleClick_ = false;
  // buttons() is the whole set held down, so a left press while another button is held starts no
  // drag.
  if (event->buttons() != Qt::LeftButton) return;
  grid_.setDragging(true);
  grid_.hit(content(event->position()), event->modifiers() & Qt::ShiftModifier);
}

void GridView::mouseMoveEvent(QMouseEvent* event) {
  // hit commits first, so without the editing test a small move after a double click would close
  // the draft it had just opened.
  if (!grid_.dragging() || grid_.editing()) return;
  grid_.hit(content(event->position()), true);
}

// A tap means less than 6 px of movement, counted as horizontal plus vertical: 3 right and 2 down
// is a tap, 3 and 3 is not. A tap runs hit again at the release point with the Shift state of that
// moment.
void GridView::mouseReleaseEvent(QMouseEvent* event) {
  grid_.setDragging(false);
  // A release where the press was is a tap; the release that ends a double
  // click is not, or it would commit the draft the double click opened.
  bool tap = !afterDoubleClick_ && (event->position() - pressedAt_).manhattanLength() < 6;
  afterDoubleClick_ = false;
  if (tap) grid_.hit(content(event->position()), event->modifiers() & Qt::ShiftModifier);
}

// Qt sends press, release, double click, release, so the flag set here is for that last release.
// Editing starts in the callback because begin must wait until hit has committed and moved the
// selection; the QPointer covers a grid destroyed in between.
void GridView::mouseDoubleClickEvent(QMouseEvent* event) {
  afterDoubleClick_ = true;
  QPointer<SpreadsheetGrid> grid(&grid_);
  grid_.hit(content(event->position()), false, [grid] {
    if (grid) grid->begin();
  });
}

void GridView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  grid_.refresh();
}

// The distances are ignored and no pixels are shifted: the header and gutter are painted at the
// scroll position, and a shift would carry them along with the cells.
void GridView::scrollContentsBy(int, int) { grid_.refresh(); }

// Over a column's header the tooltip says what the column holds, so a
// refused entry is no surprise.
void GridView::showHeaderTip(QHelpEvent* event) {
  const SheetView* sheet = grid_.shownSheet();
  const QPointF at = content(event->pos());
  // Whether the pointer is over the header is tested in viewport coordinates, since the header
  // does not scroll; the column is then looked up with the content x.
  if (sheet && event->pos().y() < kHeaderHeight && event->pos().x() >= kGutterWidth) {
    const std::vector<double> edges = grid_.edges();
    for (size_t i = 0; i + 1 < edges.size() && i < sheet->columnViews.size(); ++i)
      if (at.x() >= edges[i] && at.x() < edges[i + 1]) {
        QToolTip::showText(event->globalPos(), headerTip(sheet->columnViews[i], static_cast<int64_t>(i)), viewport());
        return;
      }
  }
  QToolTip::hideText();
}

// The draft and the handles are placed by hand, so their showing and
// hiding lays nothing out; Qt's own answer lays out the bars again and
// repaints both.
bool GridView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::LayoutRequest) return true;
  if (event->type() == QEvent::ToolTip) {
    showHeaderTip(static_cast<QHelpEvent*>(event));
    return true;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

}  // namespace grid

// ---- Keys --------------------------------------------------------------------

int64_t SpreadsheetGrid::pageHeight() const {
  // Whole rows that fit below the header, at least 1 so that the page keys still move in a tiny
  // viewport. A height of 600 gives (600 - 62) / 36 = 14.9, so 14 rows.
  return std::max<int64_t>(1, static_cast<int64_t>(std::floor((viewport().height() - grid::kHeaderHeight) / grid::kRowHeight)));
}

// Returns true when the key was used and false to leave it to the caller. An open draft is handled
// first and returns in every case, so no key can move the selection under it.
bool SpreadsheetGrid::key(QKeyEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const Qt::KeyboardModifiers modifiers = event->modifiers();
  const int k = event->key();
  const bool tab = k == Qt::Key_Tab || k == Qt::Key_Backtab;
  // Qt reports Shift+Tab as Key_Backtab, so that key counts as shifted whatever the modifiers say.
  const bool shift = (modifiers & Qt::ShiftModifier) || k == Qt::Key_Backtab;
  const bool command = modifiers & (Qt::ControlModifier | Qt::MetaModifier);
  const bool enter = k == Qt::Key_Return || k == Qt::Key_Enter;
  if (editing_) {
    // While composing_ is set, even Escape, Enter and Tab are left alone.
    if (composing_) return false;
    if (k == Qt::Key_Escape) {
      cancel();
      return true;
    }
    if (enter) {
      commitAndMove(shift ? "up" : "down");
      return true;
    }
    if (tab) {
      commitAndMove(shift ? "backtab" : "tab");
      return true;
    }
    return false;
  }
  QString move;
  bool extends = true;
  switch (k) {
    case Qt::Key_Up: move = "up"; break;
    case Qt::Key_Down: move = "down"; break;
    case Qt::Key_Left: move = "left"; break;
    case Qt::Key_Right: move = "right"; break;
    case Qt::Key_Home: move = command ? "first" : "home"; break;
    case Qt::Key_End: move = command ? "last" : "end"; break;
    case Qt::Key_PageUp: move = "page-up"; break;
    case Qt::Key_PageDown: move = "page-down"; break;
    default:
      if (tab) {
        move = shift ? "backtab" : "tab";
        // Shift gives Tab its direction, so here it must not also extend the selection.
        extends = false;
      }
  }
  if (!move.isEmpty()) {
    select(move, pageHeight(), 0, extends && shift);
    reveal();
    return true;
  }
  if (command) {
    auto ignore = [](bool) {};
    switch (k) {
      case Qt::Key_A: select("all"); return true;
      case Qt::Key_C: copy(); return true;
      case Qt::Key_V: paste(); return true;
      case Qt::Key_Z: dispatch(shift ? "redo" : "undo", Value::list(), ignore); return true;
      case Qt::Key_Y: dispatch("redo", Value::list(), ignore); return true;
      default: break;
    }
  }
  // Reached with Control or Meta held too, because the switch above lets unlisted keys fall
  // through.
  if (enter || k == Qt::Key_F2) {
    begin();
    return true;
  }
  const QString text = event->text();
  if (command || (modifiers & Qt::AltModifier) || text.isEmpty()) return false;
  // Control characters must not open a draft; Backspace, for example, arrives as text with code 8.
  for (char32_t point : text.toUcs4())
    if (point <= 31) return false;
  begin(text);
  return true;
}

// ---- Pointer -----------------------------------------------------------------

void SpreadsheetGrid::hit(QPointF position, bool extend, std::function<void()> then) {
  QPointer<SpreadsheetGrid> self(this);
  // Everything below waits for the commit: if it is refused, the selection stays put and `then`
  // does not run. The callback may run after the grid is gone, hence the QPointer.
  commit([self, position, extend, then = std::move(then)](bool committed) {
    if (!committed || !self) return;
    self->view_->setFocus();
    const std::vector<double> edges = self->edges();
    const double x = position.x(), y = position.y();
    const double left = self->left(), top = self->top();
    // Finds the first edge beyond x; the column is one less. With edges 48, 232, 380 and x = 250
    // that edge has index 2, so the column is 1. In the unscrolled gutter the column is -1, and
    // past the last edge it is -2.
    int64_t a = -1;
    for (size_t i = 0; i < edges.size(); ++i)
      if (edges[i] > x) {
        a = static_cast<int64_t>(i);
        break;
      }
    const int64_t c = a - 1;
    const auto row = static_cast<int64_t>(std::floor((y - grid::kHeaderHeight) / grid::kRowHeight));
    const auto count = static_cast<int64_t>(edges.size()) - 1;
    // The order matters once the sheet is scrolled: the gutter and header then lie over content
    // that also belongs to cells, so they are tested before the cells, and the corner before both.
    if (x < left + grid::kGutterWidth && y < top + grid::kHeaderHeight)
      self->select("all");
    else if (y < top + grid::kHeaderHeight && c >= 0)
      self->select("column", 0, c);
    else if (x < left + grid::kGutterWidth)
      self->select("row", row);
    else if (c >= 0 && c < count)
      self->select("goto", row, c, extend);
    if (then) then();
  });
}

void SpreadsheetGrid::dragBorder(size_t column, double delta) {
  const grid::SheetView* sheet = shownSheet();
  std::vector<double> e = edges();
  // Guards against an index that no longer has a right border in the current edges.
  if (!sheet || column + 1 >= e.size()) return;
  // The new width is stored by sheet and column key, where columnEdges looks it up. A 184 px
  // column dragged by -120 would be 64 wide and is held at 84.
  widths_[grid::widthKey(sheet->key, sheet->columnViews[column].key)] =
      std::max(grid::kNarrowestColumn, e[column + 1] - e[column] + delta);
  refresh();
}

}  // namespace editors
