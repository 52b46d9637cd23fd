// Lists and tables. A table counts its columns from its rows' cells, gives
// every column the larger of 180 and (width - 2) / columns once its width is
// known, and publishes both to its rows through a UiGridLayout; rows are
// striped, a header row leads, and a header with no rows under it says so.
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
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

  VirtualRows(std::vector<QWidget*> heads, std::vector<QWidget*> first, size_t items, int rowHeight, Make make,
              const TableColours& colours)
      : heads_(std::move(heads)), rows_(items), rowHeight_(rowHeight), make_(std::move(make)), colours_(colours) {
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
  TableBox(UiGridLayout* grid, QWidget* rows, int columns, const UiTheme& theme, bool fill)
      : grid_(grid), columns_(columns), virtualRows_(dynamic_cast<VirtualRows*>(rows)), theme_(theme), fill_(fill) {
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
    grid_->setGrid(UiGridLayout::tableColumnWidth(event->size().width(), columns_), columns_);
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
  VirtualRows* virtualRows_;
  UiTheme theme_;
  bool fill_;
};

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
  const Json* row = &rowNode;
  auto make = [rt, theme, live, later, patches, itemScope, level, path, row, key = &member(each, "key")](
                  size_t item) mutable -> QWidget* {
    if (!*live) return nullptr;
    UiBuilder builder(*rt, theme, live);
    builder.setEnabledPatches(patches);
    const UiRuntime::Unlogged logged(*rt, later.get());
    itemScope.back().index = static_cast<int64_t>(item);
    try {
      const std::string itemKey = display(rt->ev(*key, itemScope));
      return builder.build(*row, itemScope, level, path, itemKey);
    } catch (const UiError& failure) {
      if (rt->onError) rt->onError(failure);
      return nullptr;
    }
  };
  auto* grid = new UiGridLayout(UiGridLayout::tableColumnWidth(std::nullopt, columns), columns);
  auto* rows = new VirtualRows(std::move(heads), std::move(first), list.size(), rowHeight, std::move(make),
                               tableColours(theme));
  rows->setParent(grid);
  return b.kr(new TableBox(grid, rows, columns, theme, fills(b)));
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
  auto* grid = new UiGridLayout(UiGridLayout::tableColumnWidth(std::nullopt, columns), columns);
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
  return b.kr(new TableBox(grid, stack, columns, b.builder.theme(), fills(b)));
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
