// Containers and panes: the surface, the grouping roles with their card
// look, the split (side by side from 960 wide, stacked below, weighted
// panes), plain arrangements, the flowing wrap, layered overlays, the short
// scroll box and the bordered menu.
#include <QBoxLayout>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <set>

#include "interface/internal/surface_node.h"

namespace ui {
namespace {

constexpr int kSurfaceMargin = 16;
constexpr int kCardSpace = 16;
constexpr int kCardRadius = 18;
// Compared with the split's own width, not the window's: 960 is side by side, 959 is stacked.
constexpr int kSplitWidth = 960;
constexpr int kSplitGap = 16;
constexpr int kScrollHeight = 220;

// These roles share groupBox(). Each must also stand in kContainers, or isContainerRole() would
// turn it away.
const std::set<std::string> kGrouping = {"region", "group", "field-group", "form", "toolbar"};
// buildContainer() has a branch for every role here but "menu", which is its final case.
const std::set<std::string> kContainers = {"surface", "region", "group",   "field-group", "form",
                                           "toolbar", "split",  "stack",   "wrap",        "grid",
                                           "overlay", "scroll", "navigation", "breadcrumb", "menu"};

// A rounded or square box with a fill and a one-pixel border.
class CardFrame : public QWidget {
 public:
  CardFrame(QColor fill, QColor border, qreal radius) : fill_(fill), border_(border), radius_(radius) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(border_, 1));
    painter.setBrush(fill_);
    // The half-pixel inset centres the one-pixel pen inside the widget, so no edge of the border
    // is cut off.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
  }

 private:
  QColor fill_, border_;
  qreal radius_;
};

// Lays items from left to right and starts a new row when the next one does not fit. arrange()
// does both the measuring and the placing, so the height reported for a width always agrees with
// the rows drawn at that width.
class FlowLayout : public QLayout {
 public:
  // The margins are set to zero because arrange() works on the full rectangle and does not read
  // them.
  FlowLayout(int hGap, int vGap) : hGap_(hGap), vGap_(vGap) { setContentsMargins(0, 0, 0, 0); }
  ~FlowLayout() override {
    while (QLayoutItem* item = takeAt(0)) delete item;
  }
  // The layout owns the item from here on, until takeAt() hands it back or the destructor deletes
  // it.
  void addItem(QLayoutItem* item) override { items_.push_back(item); }
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int i) const override {
    return i >= 0 && i < count() ? items_[static_cast<size_t>(i)] : nullptr;
  }
  QLayoutItem* takeAt(int i) override {
    if (i < 0 || i >= count()) return nullptr;
    QLayoutItem* item = items_[static_cast<size_t>(i)];
    items_.erase(items_.begin() + i);
    return item;
  }
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  // A dry run of arrange() that moves nothing.
  int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
  void setGeometry(const QRect& rect) override {
    QLayout::setGeometry(rect);
    arrange(rect, true);
  }
  // The preferred size is everything in one row: widths 40 and 50 with a gap of 10 ask for 100.
  QSize sizeHint() const override {
    int width = 0, height = 0;
    for (QLayoutItem* item : items_) {
      if (item->isEmpty()) continue;
      width += item->sizeHint().width() + (width > 0 ? hGap_ : 0);
      height = std::max(height, item->sizeHint().height());
    }
    return {width, height};
  }
  // Only the largest single item sets the minimum, since the others can wrap below it.
  QSize minimumSize() const override {
    QSize size;
    for (QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
    return size;
  }

 private:
  // Collects items into a run and places the run once its full height is known. Returns the total
  // height: two rows of 30 with a vertical gap of 8 give 68, and no items give 0.
  int arrange(const QRect& rect, bool place) const {
    int x = rect.x(), y = rect.y();
    std::vector<QLayoutItem*> run;
    int runHeight = 0;
    auto flush = [&] {
      int rx = rect.x();
      for (QLayoutItem* item : run) {
        const QSize hint = item->sizeHint();
        // Centres each item in its row: an item 28 high in a row of 40 starts 6 lower.
        if (place) item->setGeometry(QRect(QPoint(rx, y + (runHeight - hint.height()) / 2), hint));
        rx += hint.width() + hGap_;
      }
    };
    for (QLayoutItem* item : items_) {
      // Empty items, such as those of hidden widgets, take neither room nor a gap.
      if (item->isEmpty()) continue;
      const QSize hint = item->sizeHint();
      // The + 1 makes up for QRect::right() being left + width - 1. In a width of 100, items of 40
      // and 50 with a gap of 10 end at exactly 100 and still share a row. The test for an empty
      // run lets an item wider than the whole row stand alone without a blank row before it.
      if (!run.empty() && x + hint.width() > rect.right() + 1) {
        flush();
        y += runHeight + vGap_;
        x = rect.x();
        run.clear();
        runHeight = 0;
      }
      run.push_back(item);
      x += hint.width() + hGap_;
      runHeight = std::max(runHeight, hint.height());
    }
    // The last run has had no later item to push it out, so it is placed here.
    flush();
    return y + runHeight - rect.y();
  }

  std::vector<QLayoutItem*> items_;
  int hGap_, vGap_;
};

// Children layered at the top start corner, each at its natural size.
class LayerBox : public QWidget {
 public:
  explicit LayerBox(std::vector<QWidget*> children) : children_(std::move(children)) {
    // Adoption follows list order, so later children lie above earlier ones.
    for (QWidget* child : children_) child->setParent(this);
  }
  // Width and height are taken separately: children of 100 by 20 and 40 by 60 ask for 100 by 60.
  QSize sizeHint() const override {
    QSize size(0, 0);
    for (QWidget* child : children_) size = size.expandedTo(child->sizeHint());
    return size;
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    for (QWidget* child : children_) child->setGeometry(QRect(QPoint(0, 0), child->sizeHint()));
  }

 private:
  std::vector<QWidget*> children_;
};

// A vertically scrolling box at most kScrollHeight high; shorter content
// makes it shorter.
// A fill block grows into the free height offered to it and shrinks to
// nothing when there is none.
class ScrollBox : public QScrollArea {
 public:
  explicit ScrollBox(bool fill) : fill_(fill) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Maximum keeps the box from growing past its hint, so short content is not given spare
    // height. Preferred lets a fill block both grow and shrink.
    setSizePolicy(QSizePolicy::Expanding, fill ? QSizePolicy::Preferred : QSizePolicy::Maximum);
    if (fill) {
      setAutoFillBackground(false);
      viewport()->setAutoFillBackground(false);
    }
  }
  QSize sizeHint() const override {
    const QSize content = widget() ? widget()->sizeHint() : QSize();
    // The scroll bar's width is added because sideways scrolling is off and the bar would
    // otherwise take its room from the content. Content 500 high asks for 220, content 90 high
    // asks for 90.
    return {content.width() + verticalScrollBar()->sizeHint().width(), std::min(content.height(), kScrollHeight)};
  }
  QSize minimumSizeHint() const override { return {0, fill_ ? 0 : std::min(sizeHint().height(), kScrollHeight)}; }

 private:
  bool fill_;
};

QScrollArea* verticalScroll(QWidget* content) {
  auto* area = new QScrollArea;
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  area->setWidget(content);
  area->setAutoFillBackground(false);
  area->viewport()->setAutoFillBackground(false);
  // Must come after setWidget(), which turns this property on for the widget it takes over;
  // otherwise the content would paint over the background behind the area.
  content->setAutoFillBackground(false);
  return area;
}

// Content at its natural height at the top of a scrolling view.
// The holder joins the view before the content joins it, so that the view
// measures the content once, when it is laid out.
QWidget* topOfScroll(QWidget* content, int margin) {
  auto* holder = new QWidget;
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(margin, margin, margin, margin);
  column->setSpacing(0);
  QScrollArea* view = verticalScroll(holder);
  column->addWidget(content);
  column->addStretch(1);
  return view;
}

// The frame of a surface that fills: its height is the host's to give, so
// what it holds does not ask the window for more.
class FillHolder : public QWidget {
 public:
  bool hasHeightForWidth() const override { return false; }
  QSize minimumSizeHint() const override { return {QWidget::minimumSizeHint().width(), 0}; }
};

// Panes side by side from kSplitWidth up and stacked below it, each in its
// own scrolling view, sharing the length by their factors.
class SplitBox : public QWidget {
 public:
  // Each pane is wrapped in its own scroll area, which takes ownership of it. A pane without a
  // weight gets the factor 1. The box starts stacked, and the first resize picks the real
  // direction.
  explicit SplitBox(std::vector<QWidget*> panes) {
    for (QWidget* pane : panes) {
      const std::optional<double> weight = paneWeightOf(pane);
      factors_.push_back(weight ? splitFactor(*weight) : 1);
      views_.push_back(verticalScroll(pane));
    }
    box_ = new QBoxLayout(QBoxLayout::TopToBottom, this);
    box_->setContentsMargins(0, 0, 0, 0);
    box_->setSpacing(kSplitGap);
    for (QScrollArea* view : views_) box_->addWidget(view, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    arrange(false);
  }
  bool sideBySide() const { return side_; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    // Only the direction and the stretches change, so the same views are kept when the width
    // crosses the limit.
    arrange(event->size().width() >= kSplitWidth);
    QWidget::resizeEvent(event);
  }

 private:
  void arrange(bool side) {
    side_ = side;
    box_->setDirection(side ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // The factors count only side by side; stacked panes all get the stretch 1.
    for (size_t i = 0; i < views_.size(); ++i) box_->setStretch(static_cast<int>(i), side ? factors_[i] : 1);
    setProperty("ui_side_by_side", side);
  }

  QBoxLayout* box_;
  std::vector<QScrollArea*> views_;
  std::vector<int> factors_;
  bool side_ = false;
};

// Only the style colour "surface" draws a card. Otherwise the flex box itself is the result, so
// kr() is applied to whichever widget ends up outermost.
QWidget* groupBox(const NodeBuild& b, std::vector<QWidget*> children) {
  const Json& style = member(b.node, "style");
  QWidget* inner = flexBox(b, b.node, children);
  if (member(style, "colour") != "surface") return b.kr(inner);
  QColor border = b.builder.theme().outlineVariant;
  border.setAlphaF(0.6f);
  auto* card = new CardFrame(b.builder.theme().surface, border, member(style, "shape") == "rounded" ? kCardRadius : 0);
  // The style's own space wins; kCardSpace is used when gapSize() yields none.
  const int space = gapSize(member(style, "space")).value_or(kCardSpace);
  auto* lay = new QVBoxLayout(card);
  lay->setContentsMargins(space, space, space, space);
  lay->addWidget(inner);
  card->setProperty("ui_space", space);
  // A hugging card prefers its natural width, while any other asks for the spare width too.
  const bool hug = member2(b.node, "size", "inline") == "hug";
  card->setSizePolicy(hug ? QSizePolicy::Preferred : QSizePolicy::Expanding, QSizePolicy::Preferred);
  return b.kr(card);
}

QWidget* menuBox(const NodeBuild& b, std::vector<QWidget*> children) {
  auto* box = new CardFrame(Qt::transparent, QColor::fromRgba(0xFFE0E0E0), 6);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(4, 4, 4, 4);
  column->setSpacing(0);
  // Leading alignment leaves each entry at its own width instead of stretching it across the menu.
  for (QWidget* child : children) column->addWidget(child, 0, Qt::AlignLeading);
  return b.kr(box);
}

}  // namespace

// The caller owns the layout until it is set on a widget, as the wrap branch does at once.
QLayout* newFlowLayout(int hGap, int vGap) { return new FlowLayout(hGap, vGap); }

bool isContainerRole(const std::string& role) { return kContainers.count(role) > 0; }

QWidget* buildContainer(const NodeBuild& b) {
  const bool fill = member2(b.node, "size", "block") == "fill";
  // Any axis other than "inline", including a missing one, counts as a column.
  const bool column = member2(b.node, "layout", "axis") != "inline";
  if (b.role == "surface") {
    // A surface decides by its own fill and does not ask b.bounded, unlike the roles below, which
    // pass a bounded height on only if they received one.
    QWidget* inner = flexBox(b, b.node, b.kids(fill && column));
    // A surface that does not fill scrolls as a whole; one that fills gives its inner box all the
    // height within the margins.
    if (!fill) return b.kr(topOfScroll(inner, kSurfaceMargin));
    auto* holder = new FillHolder;
    auto* lay = new QVBoxLayout(holder);
    lay->setContentsMargins(kSurfaceMargin, kSurfaceMargin, kSurfaceMargin, kSurfaceMargin);
    lay->addWidget(inner, 1);
    return b.kr(holder);
  }
  if (kGrouping.count(b.role)) return groupBox(b, b.kids(b.bounded && column));
  if (b.role == "split") {
    std::vector<QWidget*> panes = b.kids(b.bounded && column);
    // Without a bounded height to divide, a split is laid out as a plain flex box, with no
    // scrolling panes and no switch at kSplitWidth.
    if (!fill || !b.bounded) return flexBox(b, b.node, panes);
    return new SplitBox(std::move(panes));
  }
  // A bounded row's height is bounded too: its fill blocks take all of it.
  if (b.role == "stack") return flexBox(b, b.node, b.kids(b.bounded));
  if (b.role == "grid") return flexBox(b, b.node, b.kids(b.bounded && column));
  if (b.role == "navigation" || b.role == "breadcrumb") return b.kr(flexBox(b, b.node, b.kids()));
  if (b.role == "wrap") {
    auto* box = new QWidget;
    const int gap = gapOf(b.node);
    QLayout* flow = newFlowLayout(gap, gap);
    box->setLayout(flow);
    for (QWidget* child : b.kids()) {
      standSeparator(child);
      // Flow rows use each item's hint, so a separator needs a height of its own to be seen beside
      // its neighbours.
      if (roleOf(child) == "separator") child->setFixedHeight(28);
      flow->addWidget(child);
    }
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return box;
  }
  if (b.role == "overlay") return new LayerBox(b.kids());
  if (b.role == "scroll") {
    // Growing into free height takes both a fill size and a bounded parent; otherwise the box
    // stops at kScrollHeight.
    auto* box = new ScrollBox(fill && b.bounded);
    QWidget* content = flexBox(b, b.node, b.kids());
    if (fill && b.bounded) content->setAutoFillBackground(false);
    box->setWidget(content);
    return box;
  }
  return menuBox(b, b.kids());
}

}  // namespace ui
