// The grid's accessibility interfaces. Every answer is computed from the
// editor's state at the time of the question, so an interface never holds a
// stale description; a cell's interface only remembers its row and column.
#include "editors/grid/accessible.h"

#include <QtGui/QAccessible>
#include <QtWidgets/QAccessibleWidget>

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "editors/grid/access.h"
#include "editors/grid/view.h"

namespace editors::grid {

namespace {

using CellKey = std::pair<int64_t, size_t>;

// Searches the visible cells for this row and column, so a cell that has scrolled away gives
// nullopt. The nodes come back by value and live until the loop ends, which is why the match can
// be moved out.
std::optional<CellNode> nodeAt(const GridAccess& grid, CellKey key) {
  for (CellNode& node : grid.cellNodes())
    if (node.row == key.first && node.column == key.second) return std::move(node);
  return std::nullopt;
}

// Makes a cell the active single-cell selection and gives the grid the
// focus, as a tap on it does.
void pressCell(GridView& view, CellKey key) {
  view.access().select("goto", key.first, static_cast<int64_t>(key.second));
  view.setFocus();
}

// One visible cell as a child of the table. Its label and rectangle are looked up again through
// nodeAt at each question, so they follow edits and scrolling without any update call.
class CellAccessible : public QAccessibleInterface,
                       public QAccessibleTableCellInterface,
                       public QAccessibleActionInterface {
 public:
  CellAccessible(GridView* view, CellKey key) : view_(view), key_(key) {}

  // Turns false as soon as the cell stops showing, which can be before GridAccessible::nodes drops
  // the interface.
  bool isValid() const override { return view_ && nodeAt(view_->access(), key_).has_value(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
  // Qt keeps one interface per widget, so this is the same pointer as the table that made the
  // cell; indexOfChild compares against it.
  QAccessibleInterface* parent() const override { return view_ ? QAccessible::queryAccessibleInterface(view_) : nullptr; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessible::Role role() const override { return QAccessible::Cell; }
  void setText(QAccessible::Text, const QString&) override {}

  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name || !view_) return {};
    std::optional<CellNode> node = nodeAt(view_->access(), key_);
    return node ? node->label : QString();
  }

  QRect rect() const override {
    if (!view_) return {};
    std::optional<CellNode> node = nodeAt(view_->access(), key_);
    if (!node) return {};
    const GridAccess& grid = view_->access();
    // Node rectangles are in content coordinates: scrolling is taken off first, then the result is
    // rounded outward to whole pixels. A cell from x 150.5 to 230.5 with the grid scrolled by 100
    // becomes 50 to 131 in the viewport, 81 pixels wide.
    QRect shown = node->rect.translated(-grid.left(), -grid.top()).toAlignedRect();
    return QRect(view_->viewport()->mapToGlobal(shown.topLeft()), shown.size());
  }

  QAccessible::State state() const override {
    QAccessible::State s;
    if (!view_) {
      s.invalid = true;
      return s;
    }
    s.selectable = true;
    s.focusable = true;
    s.selected = isSelected();
    const Selection& selection = view_->access().selection();
    // The first two numbers of the selection are the active cell's row and column. A cell inside a
    // larger selection is therefore selected but not focused, and no cell is focused while the
    // draft field has the keyboard.
    s.focused = view_->hasFocus() && selection[0] == key_.first && selection[1] == static_cast<int64_t>(key_.second);
    return s;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast to the exact base matters: with several bases each one sits at its own address, and
    // Qt turns the void pointer straight back into the interface type it asked for.
    if (type == QAccessible::TableCellInterface) return static_cast<QAccessibleTableCellInterface*>(this);
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
  }

  // ---- Table cell ----
  bool isSelected() const override {
    return view_ && selected(view_->access().selection(), key_.first, static_cast<int64_t>(key_.second));
  }
  QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
  QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
  int columnIndex() const override { return static_cast<int>(key_.second); }
  int rowIndex() const override { return static_cast<int>(key_.first); }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface* table() const override { return parent(); }

  // ---- Actions ----
  QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }
  void doAction(const QString& name) override {
    // Both actions do the same thing; any other name is ignored, as is a request after the view is
    // gone.
    if (view_ && (name == pressAction() || name == setFocusAction())) pressCell(*view_, key_);
  }

 private:
  // Clears itself when the view is destroyed, which is what the null checks in this class rely on.
  QPointer<GridView> view_;
  CellKey key_;
};

// Child indexes run over the visible cells first and then the base class's children. They are
// worked out afresh at each call, so an index is good only until the grid scrolls or its model
// changes.
class GridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
 public:
  explicit GridAccessible(GridView* view) : QAccessibleWidget(view, QAccessible::Table) {}
  ~GridAccessible() override {
    // Qt owns the registered interfaces and may already have deleted some, so each id is looked up
    // before it is deleted.
    for (const auto& [key, id] : cells_)
      if (QAccessible::accessibleInterface(id)) QAccessible::deleteAccessibleInterface(id);
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  int childCount() const override { return static_cast<int>(nodes().size()) + QAccessibleWidget::childCount(); }

  QAccessibleInterface* child(int index) const override {
    if (index < 0) return nullptr;
    const std::vector<CellNode> shown = nodes();
    if (static_cast<size_t>(index) < shown.size()) {
      const CellNode& node = shown[static_cast<size_t>(index)];
      return cell({node.row, node.column});
    }
    // Indexes past the cells are shifted down for the base class: with 40 visible cells, index 41
    // is its child 1.
    return QAccessibleWidget::child(index - static_cast<int>(shown.size()));
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    const std::vector<CellNode> shown = nodes();
    // Cells are matched by row and column among the visible ones; other children go on to the base
    // class below.
    if (child && child->role() == QAccessible::Cell && child->parent() == this) {
      auto* c = const_cast<QAccessibleInterface*>(child)->tableCellInterface();
      for (size_t i = 0; c && i < shown.size(); ++i)
        if (shown[i].row == c->rowIndex() && shown[i].column == static_cast<size_t>(c->columnIndex()))
          return static_cast<int>(i);
      return -1;
    }
    const int index = QAccessibleWidget::indexOfChild(child);
    // The base class's "not found" has to stay -1. Adding the 40 cells of a full viewport to it
    // would name cell 39 instead.
    return index < 0 ? -1 : index + static_cast<int>(shown.size());
  }

  QAccessibleInterface* childAt(int x, int y) const override {
    for (const CellNode& node : nodes()) {
      QAccessibleInterface* c = cell({node.row, node.column});
      // The point and the cell's rectangle are both in screen coordinates, so scrolling is already
      // accounted for.
      if (c->rect().contains(x, y)) return c;
    }
    return QAccessibleWidget::childAt(x, y);
  }

  QAccessibleInterface* focusChild() const override {
    if (!view()->hasFocus()) return QAccessibleWidget::focusChild();
    const Selection& s = grid().selection();
    // Null while the active cell is scrolled out of sight, since cellAt searches the visible
    // cells.
    return cellAt(static_cast<int>(s[0]), static_cast<int>(s[1]));
  }

  // ---- Table ----
  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }

  QAccessibleInterface* cellAt(int row, int column) const override {
    for (const CellNode& node : nodes())
      if (node.row == row && node.column == static_cast<size_t>(column)) return cell({node.row, node.column});
    return nullptr;
  }

  int selectedCellCount() const override { return static_cast<int>(selectedCells().size()); }
  QList<QAccessibleInterface*> selectedCells() const override {
    QList<QAccessibleInterface*> found;
    // Covers the visible part of the selection. A selected column of 1000 rows with 20 of them
    // showing yields 20 cells, and selectedCellCount says the same.
    for (const CellNode& node : nodes())
      if (node.selected) found.push_back(cell({node.row, node.column}));
    return found;
  }

  QString columnDescription(int column) const override {
    const SheetView* s = grid().shownSheet();
    if (!s || column < 0 || static_cast<size_t>(column) >= s->columnViews.size()) return {};
    const ColumnView& c = s->columnViews[static_cast<size_t>(column)];
    // A column without a header is described by its key, so it still has a name to be read out.
    return QString::fromStdString(c.header.empty() ? c.key : c.header);
  }
  // Rows are described counting from one: index 0 reads as "1".
  QString rowDescription(int row) const override { return QString::number(row + 1); }

  int columnCount() const override {
    const SheetView* s = grid().shownSheet();
    return s ? static_cast<int>(s->columnViews.size()) : 0;
  }
  int rowCount() const override { return static_cast<int>(grid().rows()); }

  // A whole row is selected when the selection spans every column, a whole
  // column when it spans every stored row.
  QList<int> selectedRows() const override {
    QList<int> found;
    const Span rows = span(0), columns = span(1);
    // With four columns, the selection {2, 0, 5, 3} spans columns 0 to 3 and so selects rows 2 to
    // 5 whole; ending it at column 2 selects no whole row.
    if (columns.low == 0 && columns.high == columnCount() - 1)
      for (int64_t r = rows.low; r <= rows.high; ++r) found.push_back(static_cast<int>(r));
    return found;
  }
  QList<int> selectedColumns() const override {
    QList<int> found;
    const Span rows = span(0), columns = span(1);
    // The comparison is "at least" because a selection may run past the stored rows: with 10 of
    // them, rows 0 to 9 and 0 to 12 both count, 0 to 8 does not. A sheet without stored rows is
    // treated as having one.
    if (rows.low == 0 && rows.high >= std::max<int64_t>(1, grid().storedRows()) - 1)
      for (int64_t c = columns.low; c <= columns.high; ++c) found.push_back(static_cast<int>(c));
    return found;
  }
  int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
  int selectedColumnCount() const override { return static_cast<int>(selectedColumns().size()); }
  bool isRowSelected(int row) const override { return selectedRows().contains(row); }
  bool isColumnSelected(int column) const override { return selectedColumns().contains(column); }
  bool selectRow(int row) override {
    grid().select("row", row);
    return true;
  }
  bool selectColumn(int column) override {
    grid().select("column", 0, column);
    return true;
  }
  // The selection is a single rectangle, so one row or column cannot be taken out of it; false
  // reports that nothing was done.
  bool unselectRow(int) override { return false; }
  bool unselectColumn(int) override { return false; }
  void modelChange(QAccessibleTableModelChangeEvent*) override {}

 private:
  // Both ends belong to the span.
  struct Span {
    int64_t low, high;
  };
  GridView* view() const { return static_cast<GridView*>(widget()); }
  GridAccess& grid() const { return view()->access(); }
  Span span(int axis) const {
    const Selection& s = grid().selection();
    // Axis 0 is rows and 1 is columns. The two corners come in either order, so they are sorted:
    // {7, 1, 3, 2} gives rows 3 to 7.
    return {std::min(s[axis], s[axis + 2]), std::max(s[axis], s[axis + 2])};
  }

  // The visible cells; the interfaces of cells that no longer show are
  // dropped on the way.
  std::vector<CellNode> nodes() const {
    // Nearly every question about children comes through here, and each pass may delete
    // interfaces. A cell pointer obtained earlier must not be used after this call unless its cell
    // still shows.
    std::vector<CellNode> shown = grid().cellNodes();
    for (auto it = cells_.begin(); it != cells_.end();) {
      const bool visible = std::any_of(shown.begin(), shown.end(), [&](const CellNode& n) {
        return n.row == it->first.first && n.column == it->first.second;
      });
      if (visible) {
        ++it;
        continue;
      }
      if (QAccessible::accessibleInterface(it->second)) QAccessible::deleteAccessibleInterface(it->second);
      // Erasing hands back the next entry, so the loop has no step of its own.
      it = cells_.erase(it);
    }
    return shown;
  }

  // Gives the same interface for the same cell as long as it lives, so callers can recognise a
  // cell by its pointer.
  QAccessibleInterface* cell(CellKey key) const {
    auto found = cells_.find(key);
    if (found != cells_.end()) {
      if (QAccessibleInterface* known = QAccessible::accessibleInterface(found->second)) return known;
      // Qt has dropped the interface behind this id, so the entry is stale and a new one is made.
      cells_.erase(found);
    }
    auto* made = new CellAccessible(view(), key);
    // Registering passes ownership to Qt. The id is kept rather than the pointer because it can be
    // checked later.
    cells_[key] = QAccessible::registerAccessibleInterface(made);
    return made;
  }

  // Mutable because the accessibility questions are const yet add and drop entries.
  mutable std::map<CellKey, QAccessible::Id> cells_;
};

class StatusAccessible : public QAccessibleWidget {
 public:
  explicit StatusAccessible(StatusLine* status) : QAccessibleWidget(status, QAccessible::StatusBar) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return static_cast<StatusLine*>(widget())->text();
    return QAccessibleWidget::text(t);
  }
};

// Held inside the function so that it is constructed at first use, whatever the order in which
// globals are set up.
std::function<void(QAccessibleEvent*)>& listener() {
  static std::function<void(QAccessibleEvent*)> current;
  return current;
}

// Asked before an announcement is built, so that with nobody listening no interfaces are made.
bool heard() { return listener() || QAccessible::isActive(); }

void tell(QAccessibleEvent* event) {
  // The events live on the announcer's stack: a listener may read one during the call but must not
  // keep the pointer.
  if (listener())
    listener()(event);
  else
    QAccessible::updateAccessibility(event);
}

QAccessibleInterface* factory(const QString& key, QObject* object) {
  // The key is the class name from Qt's meta-object, namespace included. Renaming or moving either
  // widget class without changing its string here loses its interface. A matching key is also what
  // makes the cast valid; null leaves the object to Qt's other factories.
  if (key == QLatin1String("editors::grid::GridView")) return new GridAccessible(static_cast<GridView*>(object));
  if (key == QLatin1String("editors::grid::StatusLine")) return new StatusAccessible(static_cast<StatusLine*>(object));
  return nullptr;
}

}  // namespace

void installAccessibility() {
  // A static's initializer runs once, so the factory is installed a single time however many
  // editors are built.
  static const bool installed = [] {
    QAccessible::installFactory(factory);
    return true;
  }();
  (void)installed;
}

void listenToAnnouncements(std::function<void(QAccessibleEvent*)> next) { listener() = std::move(next); }

void announceSelection(GridView* view) {
  if (!heard()) return;
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view);
  if (!table) return;
  QAccessibleEvent within(view, QAccessible::SelectionWithin);
  tell(&within);
  // The selection can change while the keyboard is elsewhere, and a focus event then would draw
  // the reader away from where the user is typing.
  if (!view->hasFocus()) return;
  const Selection& s = view->access().selection();
  QAccessibleInterface* active = table->tableInterface()->cellAt(static_cast<int>(s[0]), static_cast<int>(s[1]));
  if (!active) return;
  QAccessibleEvent focus(view, QAccessible::Focus);
  // The event names the cell by its child index, so it must use the same numbering as child().
  focus.setChild(table->indexOfChild(active));
  tell(&focus);
}

void announceStatus(StatusLine* status) {
  if (!heard()) return;
  QAccessibleEvent changed(status, QAccessible::NameChanged);
  tell(&changed);
}

}  // namespace editors::grid
