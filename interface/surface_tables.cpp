// Lists and tables. A table counts its columns from its rows' cells, gives
// every column the larger of 180 and (width - 2) / columns once its width is
// known, and publishes both to its rows through a UiGridLayout; rows are
// striped, a header row leads, and a header with no rows under it says so.
// A table's "layout"."column-width" sets that least width instead of 180,
// and a header cell's "size"."width" keeps its column at that width, the
// other columns sharing the rest.
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "interface/internal/surface_node.h"
#include "interface/widgets.h"

namespace ui {
namespace {

const std::set<std::string> kCollections = {"list", "list-item", "table", "table-row", "table-cell", "table-header"};
constexpr int kTableHeight = 420;
constexpr int kFillLeast = 160;  // the least height of a table that fills
const QColor kTableBorder = QColor::fromRgba(0xFFD8E1EA);
const QColor kHeaderRow = QColor::fromRgba(0xFFE6EEF5);
const QColor kOddRow = QColor::fromRgba(0xFFF7F9FC);
const QColor kRowText = QColor::fromRgba(0xFF1B2420);

bool isHeaderRow(const Json& child) {
  const Json& children = member(child, "children");
  if (!children.is_array() || children.empty()) return false;
  for (const Json& c : children) {
    if (member(c, "role") != "table-header") return false;
  }
  return true;
}

// A table that fills a bounded height.
bool fills(const NodeBuild& b) { return b.bounded && member2(b.node, "size", "block") == "fill"; }

// The fixed height that a "table-row" node asks for with a number as its
// "size"."block".
std::optional<int> fixedRowHeight(const Json& node) {
  const Json& block = member2(node, "size", "block");
  if (member(node, "role") != "table-row" || !block.is_number() || floatOf(block) < 1) return std::nullopt;
  return static_cast<int>(floatOf(block));
}

// How a table's width is shared: the least width of a shared column, and
// the fixed widths by position that its header cells ask for (0: shared).
struct ColumnPlan {
  qreal least = 180;
  std::vector<int> fixed;

  qreal width(std::optional<qreal> offered, int columns) const {
    return UiGridLayout::tableColumnWidth(offered, columns, least, fixed);
  }
};

ColumnPlan columnPlan(const Json& table, const std::vector<QWidget*>& rows) {
  ColumnPlan plan;
  const Json& least = member2(table, "layout", "column-width");
  if (least.is_number() && floatOf(least) >= 1) plan.least = floatOf(least);
  for (QWidget* row : rows) {
    const auto* cells = dynamic_cast<const UiGridRow*>(row);
    if (!cells || !row->property("ui_header").toBool()) continue;
    for (size_t i = 0; i < cells->cells().size(); ++i) {
      const int width = cells->cells()[i]->property("ui_column_width").toInt();
      if (width <= 0) continue;
      if (plan.fixed.size() <= i) plan.fixed.resize(i + 1, 0);
      plan.fixed[i] = width;
    }
  }
  return plan;
}

UiGridLayout* newGrid(const ColumnPlan& plan, int columns) {
  auto* grid = new UiGridLayout(plan.width(std::nullopt, columns), columns);
  grid->setFixedColumns(plan.fixed);
  return grid;
}

// A table's colours: the fixed light ones, or in a dark theme its surfaces.
struct TableColours {
  QColor border, header, odd, even, text;
};
TableColours tableColours(const UiTheme& theme) {
  if (!theme.dark) return {kTableBorder, kHeaderRow, kOddRow, QColor(Qt::white), kRowText};
  return {theme.outlineVariant, theme.surfaceContainer, theme.surfaceContainer.lighter(106), theme.surface,
          theme.onSurface};
}

// The background of the row at a position, counted from 0 over the header.
QColor rowBackground(const TableColours& colours, size_t position, bool header) {
  return position == 0 && header ? colours.header : position % 2 == 1 ? colours.odd : colours.even;
}

void paintRow(QWidget* row, const QColor& background, const QColor& text) {
  QPalette palette = row->palette();
  palette.setColor(QPalette::Window, background);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::ButtonText, text);
  row->setPalette(palette);
  row->setAutoFillBackground(true);
  row->setProperty("ui_background", background.name(QColor::HexArgb));
}

// The rows of a table whose item rows all have one fixed height: the header
// rows stand on top, and an item's row is built when it comes into view
// (the first screenful with the table's build), placed at its position.
class VirtualRows : public QWidget {
 public:
  using Make = std::function<QWidget*(size_t item)>;

  // The rows join it under the grid, so that they take its columns.
  VirtualRows(UiGridLayout* grid, std::vector<QWidget*> heads, std::vector<QWidget*> first, size_t items,
              int rowHeight, Make make, const TableColours& colours)
      : QWidget(grid),
        heads_(std::move(heads)), rows_(items), rowHeight_(rowHeight), make_(std::move(make)), colours_(colours) {
    for (size_t i = 0; i < heads_.size(); ++i) {
      heads_[i]->setParent(this);
      paintRow(heads_[i], rowBackground(colours_, i, true), colours_.text);
    }
    for (size_t i = 0; i < first.size() && i < items; ++i) place(i, first[i]);
  }
  QSize sizeHint() const override {
    int width = 0;
    for (QWidget* head : heads_) width = std::max(width, head->sizeHint().width());
    for (const QPointer<QWidget>& row : rows_) {
      if (row) width = std::max(width, row->sizeHint().width());
    }
    return {width, headHeight() + rowHeight_ * static_cast<int>(rows_.size())};
  }
  QSize minimumSizeHint() const override { return sizeHint(); }

  // Builds the rows that meet the band from top, height high, and one more
  // on either side.
  void show(int top, int height) {
    const int start = std::max(0, (top - headHeight()) / rowHeight_ - 1);
    const int end = (top + height - headHeight()) / rowHeight_ + 2;
    for (int i = start; i < end && static_cast<size_t>(i) < rows_.size(); ++i) {
      if (rows_[static_cast<size_t>(i)]) continue;
      QWidget* row = make_(static_cast<size_t>(i));
      if (!row) break;
      place(static_cast<size_t>(i), row);
      row->show();
    }
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    int y = 0;
    for (QWidget* head : heads_) {
      const int h = heightOf(head);
      head->setGeometry(0, y, std::max(head->sizeHint().width(), width()), h);
      y += h;
    }
    for (size_t i = 0; i < rows_.size(); ++i) {
      if (rows_[i]) rows_[i]->move(0, y + rowHeight_ * static_cast<int>(i));
    }
    QWidget::resizeEvent(event);
  }

 private:
  int headHeight() const {
    int h = 0;
    for (QWidget* head : heads_) h += heightOf(head);
    return h;
  }
  static int heightOf(const QWidget* row) {
    return std::clamp(row->sizeHint().height(), row->minimumHeight(), row->maximumHeight());
  }
  void place(size_t item, QWidget* row) {
    row->setParent(this);
    paintRow(row, rowBackground(colours_, item + heads_.size(), !heads_.empty()), colours_.text);
    row->setGeometry(0, headHeight() + rowHeight_ * static_cast<int>(item), row->sizeHint().width(), rowHeight_);
    rows_[item] = row;
    updateGeometry();
  }

  std::vector<QWidget*> heads_;
  std::vector<QPointer<QWidget>> rows_;
  int rowHeight_;
  Make make_;
  TableColours colours_;
};

// The bordered, rounded box of a table, clipping its scrolling rows.
class TableBox : public QWidget {
 public:
  // The rows join after the view holds the grid, so that it measures them once.
  // A table that fills grows into the free height offered to it, past 420.
  TableBox(UiGridLayout* grid, QWidget* rows, int columns, ColumnPlan plan, const UiTheme& theme, bool fill)
      : grid_(grid),
        columns_(columns),
        plan_(std::move(plan)),
        rows_(rows),
        virtualRows_(dynamic_cast<VirtualRows*>(rows)),
        theme_(theme),
        fill_(fill) {
    area_ = new QScrollArea(this);
    area_->setFrameShape(QFrame::NoFrame);
    area_->setWidgetResizable(false);
    auto* lay = new QVBoxLayout(grid);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSizeConstraint(QLayout::SetMinAndMaxSize);
    area_->setWidget(grid);
    area_->viewport()->setAutoFillBackground(false);
    lay->addWidget(rows);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 1, 1, 1);
    outer->addWidget(area_);
    setSizePolicy(QSizePolicy::Expanding, fill ? QSizePolicy::Preferred : QSizePolicy::Maximum);
    if (virtualRows_) {
      QObject::connect(area_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { showRows(); });
    }
  }
  QSize sizeHint() const override {
    const QSize content = grid_->sizeHint();
    // Rows wider than the box scroll sideways under a bar of their own.
    const bool sideways = content.width() + 2 > width();
    const int bar = sideways ? area_->horizontalScrollBar()->sizeHint().height() : 0;
    const int height = content.height() + 2 + bar;
    return {content.width() + 2, std::min(kTableHeight, height)};
  }
  QSize minimumSizeHint() const override {
    return {40, std::min(fill_ ? kFillLeast : kTableHeight, sizeHint().height())};
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    grid_->setGrid(plan_.width(event->size().width(), columns_), columns_);
    // The rows took the new widths; virtual rows stand in no layout of
    // theirs, so nothing else tells the grid that they measure anew.
    rows_->updateGeometry();
    grid_->adjustSize();
    QWidget::resizeEvent(event);
    showRows();
    if (isWindow()) return;
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 10, 10);
    setMask(QRegion(clip.toFillPolygon().toPolygon()));
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(tableColours(theme_).border, 1));
    p.setBrush(tableColours(theme_).even);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  }

 private:
  void showRows() {
    if (virtualRows_) virtualRows_->show(area_->verticalScrollBar()->value(), area_->viewport()->height());
  }

  UiGridLayout* grid_;
  QScrollArea* area_;
  int columns_;
  ColumnPlan plan_;
  QWidget* rows_;
  VirtualRows* virtualRows_;
  UiTheme theme_;
  bool fill_;
};

// The given nodes built for one item of an "each": the visible ones, each
// with the identity "item:" key ":" position when identified.
std::vector<QWidget*> itemNodes(const UiBuilder& builder, const std::vector<const Json*>& nodes, Scope& itemScope,
                                size_t item, const Json& key, int level, const std::string& path, bool identified) {
  itemScope.back().index = static_cast<int64_t>(item);
  const std::string itemKey = display(builder.runtime().ev(key, itemScope));
  std::vector<QWidget*> out;
  try {
    for (size_t j = 0; j < nodes.size(); ++j) {
      QWidget* w = builder.build(*nodes[j], itemScope, level, path, itemKey);
      if (!w) continue;
      if (identified) {
        w->setProperty("ui_identity", QString::fromStdString("item:" + itemKey + ":" + std::to_string(j)));
      }
      out.push_back(w);
    }
  } catch (const UiError&) {
    for (QWidget* w : out) delete w;
    throw;
  }
  return out;
}

// Builds the given nodes for one item of the node's "each" after the build
// returned: their reads enter the node's log for later, their
// "enabled-when" the build's patches, and their callbacks go quiet with the
// build's. Nothing once the build is replaced or a build fails (its failure
// goes to onError).
using LaterItems = std::function<std::optional<std::vector<QWidget*>>(size_t item)>;
LaterItems laterItems(const NodeBuild& b, std::vector<const Json*> nodes, Scope itemScope, bool identified) {
  std::shared_ptr<UiBuildLog> later;
  if (UiBuildLog* own = b.rt().buildLog()) {
    own->later = std::make_shared<UiBuildLog>();
    later = own->later;
  }
  std::shared_ptr<UiEnabledPatches> patches = b.builder.enabledPatches();
  std::shared_ptr<bool> live = b.builder.live();
  UiRuntime* rt = &b.rt();
  const UiTheme theme = b.builder.theme();
  const int level = b.level;
  const std::string path = b.path;
  const Json* key = &member2(b.node, "each", "key");
  return [rt, theme, live, later, patches, itemScope, level, path, nodes = std::move(nodes), key,
          identified](size_t item) mutable -> std::optional<std::vector<QWidget*>> {
    if (!*live) return std::nullopt;
    UiBuilder builder(*rt, theme, live);
    builder.setEnabledPatches(patches);
    const UiRuntime::Unlogged logged(*rt, later.get());
    try {
      return itemNodes(builder, nodes, itemScope, item, *key, level, path, identified);
    } catch (const UiError& failure) {
      if (rt->onError) rt->onError(failure);
      return std::nullopt;
    }
  };
}

// The entries of a list whose "each" has "in-view": true, built in order as
// the scrolling view around the list comes near them (the first ones, about
// kFirstEntries high, with the list's build). The entries not built yet are
// held as room of the entries' mean height, so that the view's bar tells
// about how long the list is.
constexpr int kFirstEntries = 800;

class LazyList : public QWidget {
 public:
  LazyList(size_t items, int gap, LaterItems make) : items_(items), gap_(gap), make_(std::move(make)) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(gap);
    room_ = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column_->addItem(room_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  }
  size_t built() const { return built_; }
  // What builds the entries from now on.
  void buildWith(LaterItems make) { make_ = std::move(make); }

  // Builds the next entries until they are `want` high or all are built;
  // false when a build failed.
  bool buildTo(int want) {
    while (built_ < items_ && height_ < want) {
      const std::optional<std::vector<QWidget*>> entry = make_(built_);
      if (!entry) return false;
      for (QWidget* w : *entry) {
        w->setParent(this);
        column_->insertWidget(column_->count() - 1, w, 0, wantsWidth(w) ? Qt::Alignment() : Qt::AlignLeading);
        const int width = this->width() > 0 ? this->width() : w->sizeHint().width();
        height_ += (w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height()) + gap_;
        ++shown_;
        w->show();
      }
      ++built_;
    }
    const int mean = shown_ > 0 ? height_ / static_cast<int>(shown_) : 0;
    room_->changeSize(0, static_cast<int>(items_ - built_) * mean, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column_->invalidate();
    updateGeometry();
    return true;
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    later();
  }
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    later();
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) later();
    return QWidget::eventFilter(watched, event);
  }

 private:
  void watch() {
    QScrollArea* area = nullptr;
    for (QWidget* w = parentWidget(); w && !area; w = w->parentWidget()) area = qobject_cast<QScrollArea*>(w);
    if (area == area_) return;
    if (area_) {
      QObject::disconnect(area_->verticalScrollBar(), nullptr, this, nullptr);
      area_->viewport()->removeEventFilter(this);
    }
    area_ = area;
    if (!area) return;
    QObject::connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { later(); });
    area->viewport()->installEventFilter(this);
  }
  // The view's band and one more screen below it, on the next turn.
  void later() {
    if (scheduled_ || built_ >= items_) return;
    scheduled_ = true;
    QTimer::singleShot(0, this, [this] {
      scheduled_ = false;
      watch();  // the list may have joined its view after it was first shown
      if (!area_ || !area_->widget() || !area_->widget()->isAncestorOf(this)) return;
      const int top = mapTo(area_->widget(), QPoint(0, 0)).y();
      const int view = area_->viewport()->height();
      buildTo(area_->verticalScrollBar()->value() + 2 * view - top);
    });
  }

  size_t items_;
  int gap_;
  LaterItems make_;
  QVBoxLayout* column_;
  QSpacerItem* room_;
  size_t built_ = 0;
  size_t shown_ = 0;
  int height_ = 0;
  QPointer<QScrollArea> area_;
  bool scheduled_ = false;
};

QWidget* lazyList(const NodeBuild& b) {
  const Json& each = member(b.node, "each");
  const std::string of = member2(each, "of", "$ref").get<std::string>();
  const Json list = b.rt().refRead(of, b.scope);
  if (!list.is_null() && !list.is_array()) fail("\"each\" does not refer to a list: " + of);
  std::vector<const Json*> nodes;
  const Json& children = member(b.node, "children");
  if (children.is_array()) {
    for (const Json& child : children) nodes.push_back(&child);
  }
  Scope itemScope = b.scope;
  itemScope.push_back(Frame{member(each, "as").get<std::string>(), of, 0});
  // The first entries are built with the list, their reads in its log.
  LaterItems first = [&b, &nodes, &itemScope, &each](size_t item) {
    return std::optional(itemNodes(b.builder, nodes, itemScope, item, member(each, "key"), b.level, b.path, true));
  };
  const size_t items = list.is_array() ? list.size() : 0;
  auto entries = std::make_unique<LazyList>(items, gapOf(b.node), std::move(first));
  entries->buildTo(kFirstEntries);
  entries->buildWith(laterItems(b, std::move(nodes), std::move(itemScope), true));
  return b.kr(entries.release());
}

// A table built from "each" whose only item row has a fixed height (and no
// "when"), with at least one item: its rows are built as they come into
// view. Their reads enter the table's log for later, their "enabled-when"
// the table's patches, and their callbacks go quiet with the table's.
QWidget* virtualTable(const NodeBuild& b, const Json& rowNode, int rowHeight) {
  const Json& each = member(b.node, "each");
  const Json& children = member(b.node, "children");
  std::vector<QWidget*> heads;
  for (const Json& child : children) {
    if (!isHeaderRow(child)) continue;
    if (QWidget* w = b.builder.build(child, b.scope, b.level, b.path, b.key)) heads.push_back(w);
  }
  const std::string of = member2(each, "of", "$ref").get<std::string>();
  const Json list = b.rt().refRead(of, b.scope);
  if (!list.is_array()) fail("\"each\" does not refer to a list: " + of);
  Scope itemScope = b.scope;
  itemScope.push_back(Frame{member(each, "as").get<std::string>(), of, 0});
  const size_t firstScreen = std::min(list.size(), static_cast<size_t>(kTableHeight / rowHeight + 2));
  std::vector<QWidget*> first;
  for (size_t i = 0; i < firstScreen; ++i) {
    itemScope.back().index = static_cast<int64_t>(i);
    const std::string itemKey = display(b.rt().ev(member(each, "key"), itemScope));
    QWidget* w = b.builder.build(rowNode, itemScope, b.level, b.path, itemKey);
    if (!w) fail("A table row of fixed height is hidden");
    first.push_back(w);
  }
  int columns = 1;
  for (QWidget* row : heads) {
    if (roleOf(row) == "table-row" && !isFillBlock(row) && !paneWeightOf(row)) {
      columns = std::max(columns, row->property("ui_cells").toInt());
    }
  }
  for (QWidget* row : first) columns = std::max(columns, row->property("ui_cells").toInt());
  const UiTheme theme = b.builder.theme();
  LaterItems built = laterItems(b, {&rowNode}, itemScope, false);
  auto make = [built = std::move(built)](size_t item) -> QWidget* {
    const std::optional<std::vector<QWidget*>> row = built(item);
    return row && !row->empty() ? row->front() : nullptr;
  };
  ColumnPlan plan = columnPlan(b.node, heads);
  UiGridLayout* grid = newGrid(plan, columns);
  auto* rows = new VirtualRows(grid, std::move(heads), std::move(first), list.size(), rowHeight, std::move(make),
                               tableColours(theme));
  return b.kr(new TableBox(grid, rows, columns, std::move(plan), theme, fills(b)));
}

std::vector<QWidget*> tableRows(const NodeBuild& b) {
  const Json& each = member(b.node, "each");
  if (each.is_null()) return b.kids();
  std::vector<QWidget*> rows;
  const Json& children = member(b.node, "children");
  if (!children.is_array()) return rows;
  for (const Json& child : children) {
    if (!isHeaderRow(child)) continue;
    if (QWidget* w = b.builder.build(child, b.scope, b.level, b.path, b.key)) rows.push_back(w);
  }
  const std::string of = member2(each, "of", "$ref").get<std::string>();
  const Json list = b.rt().refRead(of, b.scope);
  if (list.is_null()) return rows;
  if (!list.is_array()) fail("\"each\" does not refer to a list: " + of);
  Scope itemScope = b.scope;
  itemScope.push_back(Frame{member(each, "as").get<std::string>(), of, 0});
  for (size_t i = 0; i < list.size(); ++i) {
    itemScope.back().index = static_cast<int64_t>(i);
    const std::string itemKey = display(b.rt().ev(member(each, "key"), itemScope));
    for (const Json& child : children) {
      if (isHeaderRow(child)) continue;
      if (QWidget* w = b.builder.build(child, itemScope, b.level, b.path, itemKey)) rows.push_back(w);
    }
  }
  return rows;
}

QWidget* table(const NodeBuild& b) {
  const Json& children = member(b.node, "children");
  if (!member(b.node, "each").is_null() && children.is_array()) {
    const Json* itemRow = nullptr;
    size_t itemRows = 0;
    for (const Json& child : children) {
      if (isHeaderRow(child)) continue;
      ++itemRows;
      itemRow = &child;
    }
    const std::optional<int> height = itemRow ? fixedRowHeight(*itemRow) : std::nullopt;
    bool items = false;
    if (itemRows == 1 && height && !itemRow->contains("when")) {
      // The list is read (and logged) again by the build it chooses.
      const UiRuntime::Unlogged unlogged(b.rt());
      const Json list = b.rt().refRead(member2(member(b.node, "each"), "of", "$ref").get<std::string>(), b.scope);
      items = list.is_array() && !list.empty();
    }
    if (items) {
      return virtualTable(b, *itemRow, *height);
    }
  }
  std::vector<QWidget*> rows = tableRows(b);
  bool header = false;
  if (children.is_array()) {
    for (const Json& child : children) header = header || isHeaderRow(child);
  }
  int columns = 1;
  for (QWidget* row : rows) {
    if (roleOf(row) != "table-row" || isFillBlock(row) || paneWeightOf(row)) continue;
    columns = std::max(columns, row->property("ui_cells").toInt());
  }
  const TableColours colours = tableColours(b.builder.theme());
  // Rows find their grid when they join it, so the stack sits in it first.
  ColumnPlan plan = columnPlan(b.node, rows);
  UiGridLayout* grid = newGrid(plan, columns);
  auto* stack = new QWidget(grid);
  auto* lay = new QVBoxLayout(stack);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  for (size_t i = 0; i < rows.size(); ++i) {
    QWidget* row = rows[i];
    paintRow(row, rowBackground(colours, i, header), colours.text);
    lay->addWidget(row, 0, Qt::AlignLeading);
  }
  if (header && rows.size() < 2) {
    QWidget* none = plainLabel(QStringLiteral("No rows returned"), kGreyText);
    none->setContentsMargins(16, 16, 16, 16);
    none->setProperty("ui_no_rows", true);
    lay->addWidget(none, 0, Qt::AlignLeading);
  }
  return b.kr(new TableBox(grid, stack, columns, std::move(plan), b.builder.theme(), fills(b)));
}

// The texts of a cell's descendants in document order, skipping what "when"
// hides; "each" is not expanded.
std::string gatheredText(const NodeBuild& b) {
  std::vector<std::string> texts;
  std::vector<const Json*> stack;
  const Json& children = member(b.node, "children");
  if (children.is_array()) {
    for (size_t i = children.size(); i-- > 0;) stack.push_back(&children[i]);
  }
  while (!stack.empty()) {
    const Json& node = *stack.back();
    stack.pop_back();
    if (node.contains("when") && !isTrue(b.rt().ev(node["when"], b.scope))) continue;
    if (member(node, "role") == "text") {
      texts.push_back(node.contains("value") ? display(b.rt().ev(node["value"], b.scope))
                                             : b.builder.evalText(node, b.scope));
    }
    const Json& inner = member(node, "children");
    if (inner.is_array()) {
      for (size_t i = inner.size(); i-- > 0;) stack.push_back(&inner[i]);
    }
  }
  std::string out;
  for (const std::string& text : texts) {
    if (text.empty()) continue;
    if (!out.empty()) out += " ";
    out += text;
  }
  return out;
}

QWidget* cell(const NodeBuild& b) {
  std::vector<QWidget*> children = b.kids();
  const std::string gathered = gatheredText(b);
  const bool hasText = b.node.contains("text");
  QWidget* shown;
  QString tip;
  if (!hasText || !children.empty()) {
    shown = columnOf(children, 4);
    const std::string own = hasText ? b.builder.evalText(b.node, b.scope) : "";
    tip = QString::fromStdString(own.empty() || gathered.empty() ? own + gathered : own + " " + gathered);
  } else {
    const QString text = b.text();
    shown = UiGridRow::textCell(text);
    tip = text;
  }
  // A cell's name, when it has one, is its tooltip.
  if (b.name) tip = b.nameText();
  shown->setToolTip(tip);
  shown->setProperty("ui_tip", tip);
  return b.kr(shown);
}

QWidget* headerCell(const NodeBuild& b) {
  const QString text = b.text();
  if (!b.node.contains("sort")) return b.kr(plainLabel(text, std::nullopt, 0, QFont::DemiBold));
  b.rt().ev(b.node["sort"], b.scope);
  auto* button = new QPushButton(text);
  button->setFlat(true);
  QFont font = button->font();
  font.setWeight(QFont::DemiBold);
  button->setFont(font);
  button->setEnabled(!b.disabled);
  button->setCursor(Qt::PointingHandCursor);
  QObject::connect(button, &QPushButton::clicked, button, [actor = b.actor()] { actor.raise("activate"); });
  return b.kr(button);
}

}  // namespace

bool isCollectionRole(const std::string& role) { return kCollections.count(role) > 0; }

QWidget* buildCollection(const NodeBuild& b) {
  if (b.role == "list" && member2(b.node, "each", "in-view") == true && !member(b.node, "each").is_null()) {
    return lazyList(b);
  }
  if (b.role == "list") {
    QWidget* column = columnOf(b.kids(), gapOf(b.node));
    column->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    return b.kr(column);
  }
  if (b.role == "list-item") return b.kr(flexBox(b, b.node, b.kids()));
  if (b.role == "table") return table(b);
  if (b.role == "table-row") {
    std::vector<QWidget*> cells = b.kids();
    const int count = static_cast<int>(cells.size());
    auto* row = new UiGridRow(std::move(cells));
    row->setProperty("ui_cells", count);
    if (isHeaderRow(b.node)) row->setProperty("ui_header", true);
    if (const std::optional<int> height = fixedRowHeight(b.node)) {
      row->setFixedHeight(*height);
      row->setOneLineCells();
    }
    return b.kr(row);
  }
  if (b.role == "table-cell") return cell(b);
  return headerCell(b);
}

}  // namespace ui
