// The interface view's elements and actions. Every element is built inside
// its own guard, so a failure (an unknown operation, a bad span) replaces
// that element by its description in deep orange and its siblings are
// drawn as usual. Actions and tab or disclosure changes redraw the whole
// view from the state once the event that caused them has returned, so no
// control is deleted inside its own handler. The element walk is bounded
// by kElementDepthLimit.
#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

#include "viewer/interface/interface.h"
#include "viewer/interface_view.h"
#include "viewer/scene_view.h"

namespace velmar::viewer {
namespace {

// The surface has depth 0; an element at depth 128 is still drawn, and one below it is replaced by
// the failure text.
constexpr int kElementDepthLimit = 128;
constexpr int kSplitBreak = 600;
constexpr const char* kDeepOrange = "#E64A19";

QLabel* failureLabel(const QString& text, const char* colour, QWidget* parent = nullptr) {
  auto* label = new QLabel(text, parent);
  label->setObjectName("viewFailure");
  label->setWordWrap(true);
  label->setStyleSheet(QString("color: %1;").arg(colour));
  return label;
}

// A wrapping row: children left to right, 12 between them and 8 between
// lines, each at most 720 wide, aligned across a line as asked.
class FlowLayout : public QLayout {
 public:
  // arrange() works on the full rectangle without subtracting margins, so they are set to zero
  // here.
  FlowLayout(QWidget* parent, Qt::Alignment across) : QLayout(parent), across_(across) {
    setContentsMargins(0, 0, 0, 0);
  }
  // Relies on takeAt(0) returning null once the list is empty. Only the layout items are deleted
  // here; the widgets belong to their parent widget.
  ~FlowLayout() override {
    while (QLayoutItem* item = takeAt(0)) delete item;
  }
  void addItem(QLayoutItem* item) override { items_.push_back(item); }
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int i) const override { return i >= 0 && i < count() ? items_[i] : nullptr; }
  QLayoutItem* takeAt(int i) override {
    if (i < 0 || i >= count()) return nullptr;
    QLayoutItem* item = items_[i];
    items_.erase(items_.begin() + i);
    return item;
  }
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  // A dry run of the same arithmetic that setGeometry() applies, so the height reported and the
  // height used agree for the same width.
  int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
  QSize sizeHint() const override { return minimumSize(); }
  // The largest single item in each direction, because in the narrowest case every item stands on
  // a line of its own.
  QSize minimumSize() const override {
    QSize size;
    for (QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
    return size;
  }
  void setGeometry(const QRect& rect) override {
    QLayout::setGeometry(rect);
    arrange(rect, true);
  }

 private:
  // Fills lines from the left and returns the total height; items are moved only when apply is
  // set. At 300 wide, items of 140, 140 and 60, each 20 high, start at 0, 152 and 304: the third
  // would end at 364, so it wraps to y = 28 and the total is 48.
  int arrange(const QRect& rect, bool apply) const {
    int x = rect.x(), y = rect.y(), lineHeight = 0;
    std::vector<std::pair<QLayoutItem*, QRect>> line;
    // A line is placed only once it is complete, since the offset of each item across the line
    // depends on the height of the tallest one.
    const auto finish = [&] {
      for (auto& [item, r] : line) {
        const int gap = lineHeight - r.height();
        const int dy = across_ == Qt::AlignTop ? 0 : across_ == Qt::AlignBottom ? gap : gap / 2;
        if (apply) item->setGeometry(QRect(r.x(), r.y() + dy, r.width(), r.height()));
      }
      line.clear();
    };
    for (QLayoutItem* item : items_) {
      // Hidden widgets report themselves empty; skipping them keeps them from leaving a gap.
      if (item->isEmpty()) continue;
      QSize hint = item->sizeHint().boundedTo(QSize(std::min(720, rect.width()), QWIDGETSIZE_MAX));
      // The width was just capped, so a wrapping text may need more height than its hint says.
      if (item->hasHeightForWidth()) hint.setHeight(item->heightForWidth(hint.width()));
      // The first item of a line never wraps, however wide it is, or an empty line would precede
      // it. QRect::right() is one less than left plus width, hence the + 1.
      if (x > rect.x() && x + hint.width() > rect.right() + 1) {
        finish();
        x = rect.x();
        y += lineHeight + 8;
        lineHeight = 0;
      }
      line.emplace_back(item, QRect(QPoint(x, y), hint));
      x += hint.width() + 12;
      lineHeight = std::max(lineHeight, hint.height());
    }
    // The last line has no successor to trigger its placement.
    finish();
    return y + lineHeight - rect.y();
  }

  std::vector<QLayoutItem*> items_;
  Qt::Alignment across_;
};

// Children side by side with their tops aligned at 600 wide and above
// (closed disclosures 160 wide, the rest by weight), one under another
// below; the choice follows every change of width.
class SplitBox : public QWidget {
 public:
  // The three vectors run in parallel: weights and fixed are read at each child's index and must
  // be as long as children. They do not change afterwards; opening a disclosure redraws the view,
  // which makes a new box.
  SplitBox(std::vector<QWidget*> children, std::vector<int> weights, std::vector<bool> fixed, QWidget* parent)
      : QWidget(parent), children_(std::move(children)), weights_(std::move(weights)), fixed_(std::move(fixed)) {
    for (QWidget* child : children_) child->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  bool sideBySide() const { return width() >= kSplitBreak; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return arrange(width, false); }
  // Width of the widest child, and the height that arrange() gives at that width, so the hint
  // follows the same 600 threshold as the real layout.
  QSize sizeHint() const override {
    int w = 0;
    for (QWidget* c : children_) w = std::max(w, c->sizeHint().width());
    return {w, arrange(w, false)};
  }

 protected:
  void resizeEvent(QResizeEvent*) override { arrange(width(), true); }
  bool event(QEvent* e) override {
    // Sent when a child's size needs change. The parent has to ask for the new height, and the
    // children are placed again at once because the width may stay the same and bring no resize.
    if (e->type() == QEvent::LayoutRequest) {
      updateGeometry();
      arrange(width(), true);
    }
    return QWidget::event(e);
  }

 private:
  static int heightAt(QWidget* child, int width) {
    // heightForWidth() may answer -1, which must not reduce the sum of the stacked heights.
    return std::max(child->hasHeightForWidth() ? child->heightForWidth(width) : child->sizeHint().height(), 0);
  }
  // Computes the height for a width and moves the children only when apply is set, so
  // heightForWidth() can use it without side effects.
  int arrange(int width, bool apply) const {
    if (width < kSplitBreak) {
      int y = 0;
      for (QWidget* child : children_) {
        const int h = heightAt(child, width);
        if (apply) child->setGeometry(0, y, width, h);
        y += h;
      }
      return y;
    }
    // Gaps of 16 and closed disclosures of 160 come off first; the weights divide what is left. If
    // nothing is left, the weighted children get no width.
    const int gaps = 16 * std::max<int>(static_cast<int>(children_.size()) - 1, 0);
    int free = width - gaps, shares = 0;
    for (size_t i = 0; i < children_.size(); ++i) {
      if (fixed_[i]) {
        free -= 160;
      } else {
        shares += weights_[i];
      }
    }
    free = std::max(free, 0);
    int x = 0, height = 0, used = 0, sharesUsed = 0;
    for (size_t i = 0; i < children_.size(); ++i) {
      int w = 160;
      if (!fixed_[i]) {
        sharesUsed += weights_[i];
        // Each child ends at its cumulative share, so rounding never loses a pixel overall. With
        // 668 free and weights 1, 1, 1 the ends are 222, 445 and 668, giving widths of 222, 223
        // and 223.
        const int end = shares ? free * sharesUsed / shares : 0;
        w = end - used;
        used = end;
      }
      const int h = heightAt(children_[i], w);
      if (apply) children_[i]->setGeometry(x, 0, w, h);
      height = std::max(height, h);
      x += w + 16;
    }
    return height;
  }

  std::vector<QWidget*> children_;
  std::vector<int> weights_;
  std::vector<bool> fixed_;
};

// An unknown symbol gives a null icon, which the callers test for in order to fall back to text.
QIcon glyphFor(const std::string& symbol, const QStyle* style) {
  if (symbol == "folder") return style->standardIcon(QStyle::SP_DirIcon);
  if (symbol == "document") return style->standardIcon(QStyle::SP_FileIcon);
  if (symbol == "branch") return style->standardIcon(QStyle::SP_ArrowRight);
  if (symbol == "tag") return style->standardIcon(QStyle::SP_FileDialogInfoView);
  return {};
}

// At most 18 digits are accepted, which always fit int64_t, so stoll cannot throw. Values such as
// 0 or 2000 pass here and are clamped by SpanningTable; a sign or a letter gives nullopt, and
// table() turns that into a failure.
std::optional<int64_t> decimalSpan(const std::string& text) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoll(text);
}

bool isOneOf(const std::string& role, std::initializer_list<const char*> roles) {
  for (const char* r : roles) {
    if (role == r) return true;
  }
  return false;
}

}  // namespace

// Made anew for each rebuild and gone after it, holding only references to the view and its state.
// Elements are returned without a parent, and whoever asked for one must put it into a layout or a
// parent widget.
class InterfaceView::Builder {
 public:
  Builder(InterfaceView& view) : view_(view), state_(view.state_) {}

  // Every nested element comes through here again, so a failure costs the innermost element that
  // threw and not its ancestors.
  QWidget* element(const ProseNode& node, const Scope& scope, int depth) {
    try {
      if (depth > kElementDepthLimit) throw UnsupportedOperation("Interface element depth limit");
      return unguarded(node, scope, depth);
    } catch (const std::exception& failure) {
      return failureLabel(QString::fromStdString(viewFailureText(failure)), kDeepOrange);
    }
  }

 private:
  // Names an element across redraws for its kept text, tab or disclosure choice. Without an
  // identifier the address of the node's list serves, which has meaning only while that tree stays
  // in memory.
  std::string key(const ProseNode& node) const {
    if (auto id = node.identifier()) return "id:" + *id;
    const rt::Value bare = node.bare();
    return "node:" + std::to_string(reinterpret_cast<uintptr_t>(bare.is_list() ? &bare.items() : nullptr));
  }

  // Handlers outlive the builder: they reach the view itself.
  static void run(InterfaceView& view, const ProseNode& actions, const Scope& scope) {
    try {
      view.state_.runActions(actions, scope);
      view.state_.error.reset();
    } catch (const std::exception& failure) {
      view.state_.error = viewFailureText(failure);
    }
    // Redraws after a failure too: the new error line has to appear, along with any values set
    // before the failing action.
    view.redraw();
  }

  QWidget* column(const std::vector<QWidget*>& children) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* child : children) layout->addWidget(child);
    return box;
  }

  std::vector<QWidget*> children(const ProseNode& node, const Scope& scope, int depth) {
    std::vector<QWidget*> out;
    for (const ProseNode& child : node.field("children").items()) out.push_back(element(child, scope, depth + 1));
    return out;
  }

  QWidget* text(const QString& shown, int size, bool strong) {
    auto* label = new QLabel(shown);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = label->font();
    font.setPixelSize(size);
    font.setWeight(strong ? QFont::DemiBold : QFont::Normal);
    label->setFont(font);
    return label;
  }

  // Conditions come first, then repetition, then the role. A "when" beside an "each" is therefore
  // evaluated once in the outer scope, where the repeated item is not bound yet.
  QWidget* unguarded(const ProseNode& node, const Scope& scope, int depth) {
    if (!node.field("when").isNull() && !InterfaceState::truth(state_.eval(node.field("when"), scope))) {
      // Callers expect one widget for each child, and split() matches weights by position, so a
      // hidden element is an empty widget and not null.
      auto* nothing = new QWidget;
      nothing->setFixedSize(0, 0);
      return nothing;
    }
    if (!node.field("each").isNull()) return repeated(node, scope, depth);
    const std::string role = node.field("role").text();
    // Evaluated before the role is looked at, so a failing name or text replaces the element even
    // where its role would not show it.
    const QString name = QString::fromStdString(state_.label(node.field("name"), scope));
    // The shown text comes from "text", else from "value", and falls back to the name when the
    // result is empty.
    const ProseNode textNode = node.field("text").isNull() ? node.field("value") : node.field("text");
    const QString textLabel = QString::fromStdString(state_.label(textNode, scope));
    const QString shown = textLabel.isEmpty() ? name : textLabel;
    const bool hasChildren = !node.field("children").items().empty();
    if (role == "figure") return figure(node, scope);
    if (isOneOf(role, {"text", "label", "badge"}) || (isOneOf(role, {"table-header", "table-cell"}) && !hasChildren)) {
      return text(shown, 14, node.field("style").field("emphasis").text() == "strong");
    }
    if (role == "heading") return text(shown, 22, true);
    if (role == "icon") return icon(node, scope, name);
    if (role == "button") return button(node, scope, shown);
    if (isOneOf(role, {"input", "text-input", "text-field", "search"})) return input(node, scope, name);
    if (role == "table") return table(node, scope, depth);
    if (role == "tabs") return tabs(node, scope, depth);
    if (role == "disclosure") return disclosure(node, scope, depth, name);
    if (role == "separator") {
      auto* line = new QFrame;
      line->setFrameShape(QFrame::HLine);
      return line;
    }
    if (role == "split" && node.field("layout").field("axis").text() == "inline") return split(node, scope, depth);
    if (isOneOf(role, {"tab-panel", "wrap", "split", "group", "stack", "list", "list-item", "table-row", "table-header",
                       "table-cell", "region", "section", "toolbar", "navigation", "panel", "surface", "form"})) {
      return container(node, scope, depth, role);
    }
    return failureLabel(QString::fromStdString("Unsupported interface element: " + role), kDeepOrange);
  }

  // Draws the node's children once per list item: three items and two children give six elements
  // in one column. The node's own role is not drawn, and a value that is not a list gives an empty
  // widget.
  QWidget* repeated(const ProseNode& node, const Scope& scope, int depth) {
    const ProseNode each = node.field("each");
    const ViewValue list = state_.eval(each.field("of"), scope);
    const auto* items = std::get_if<ViewList>(&list.v);
    if (!items) {
      auto* nothing = new QWidget;
      nothing->setFixedSize(0, 0);
      return nothing;
    }
    const std::string as = each.field("as").text();
    std::vector<QWidget*> drawn;
    for (const ViewValue& item : *items) {
      // Each item starts from a fresh copy of the outer scope, so no binding leaks into the next
      // one; an outer binding of the same name is shadowed.
      ViewValue inner{scope};
      inner.set(as, item);
      const Scope bound = std::get<ViewMap>(inner.v);
      for (const ProseNode& child : node.field("children").items()) drawn.push_back(element(child, bound, depth + 1));
    }
    return column(drawn);
  }

  // A tap on a named rectangle runs that mark's "activate" actions; a name
  // without any still ends in a redraw, which clears the error line.
  QWidget* figure(const ProseNode& node, const Scope& scope) {
    const ProseNode activated = node.field("activated");
    return new SceneView(node.field("source"), [v = &view_, activated, scope](const std::string& name) {
      run(*v, activated.field(name).field("activate"), scope);
    });
  }

  // Without a glyph, a decorative icon takes no space, while any other icon shows its name so that
  // its meaning is not lost.
  QWidget* icon(const ProseNode& node, const Scope& scope, const QString& name) {
    const bool decorative = InterfaceState::truth(state_.eval(node.field("decorative"), scope));
    const QIcon glyph = glyphFor(state_.label(node.field("symbol"), scope), view_.style());
    if (glyph.isNull()) {
      if (decorative) {
        auto* nothing = new QWidget;
        nothing->setFixedSize(0, 0);
        return nothing;
      }
      return text(name, 14, false);
    }
    auto* label = new QLabel;
    label->setPixmap(glyph.pixmap(18, 18));
    label->setAccessibleName(decorative ? QString() : name);
    return label;
  }

  QWidget* button(const ProseNode& node, const Scope& scope, const QString& caption) {
    const QIcon glyph = glyphFor(state_.label(node.field("symbol"), scope), view_.style());
    QAbstractButton* pressed = nullptr;
    if (glyph.isNull()) {
      auto* b = new QPushButton(caption);
      b->setFlat(true);
      pressed = b;
    } else {
      auto* b = new QToolButton;
      b->setIcon(glyph);
      b->setText(caption);
      b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
      b->setAutoRaise(true);
      pressed = b;
    }
    pressed->setAccessibleName(caption);
    const ProseNode actions = node.field("on").field("activate");
    // The handler keeps its own copies of the actions and the scope, so a button made by
    // repeated() acts on the item it was drawn for. With the button as context, the connection
    // ends when a redraw deletes it.
    QObject::connect(pressed, &QAbstractButton::clicked, pressed, [v = &view_, actions, scope] { run(*v, actions, scope); });
    return pressed;
  }

  QWidget* input(const ProseNode& node, const Scope& scope, const QString& name) {
    auto* field = new QLineEdit;
    field->setFixedWidth(320);
    field->setPlaceholderText(name.isEmpty() ? "Search" : name);
    field->setAccessibleName(field->placeholderText());
    const ProseNode actions = node.field("on").field("input");
    // The field is not bound to a state value: its text survives a redraw
    // only by being kept here, keyed by the element.
    const std::string k = key(node);
    // textEdited is sent for the user's typing only, so restoring the text here does not run the
    // input actions and start another redraw.
    if (auto found = view_.inputs_.find(k); found != view_.inputs_.end()) field->setText(found->second);
    if (view_.focusedInput_ == k) {
      // Each keystroke replaces the field, so the one last edited takes the focus back with the
      // cursor at the end. This waits for the event loop because the new field is not yet in the
      // page; if the field is deleted first, the call is dropped.
      QTimer::singleShot(0, field, [field] {
        field->setFocus();
        field->end(false);
      });
    }
    QObject::connect(field, &QLineEdit::textEdited, field, [v = &view_, actions, scope, k](const QString& text) {
      // Stored before the actions run, because the redraw they cause reads both values back.
      v->inputs_[k] = text;
      v->focusedInput_ = k;
      ViewValue event{ViewMap{}};
      event.set("value", ViewValue{text.toStdString()});
      ViewValue inner{scope};
      // Lets the actions read the typed text as "event.value".
      inner.set("event", std::move(event));
      run(*v, actions, std::get<ViewMap>(inner.v));
    });
    return field;
  }

  // Collects the spans first, so a bad one throws before any cell widget exists and replaces the
  // whole table. Both passes skip the same rows and cells in the same order, which pairs the k-th
  // widget with the k-th span.
  QWidget* table(const ProseNode& node, const Scope& scope, int depth) {
    std::vector<QWidget*> cells;
    SpanningTable::Spans spans;
    const auto kept = [&](const ProseNode& n) {
      return n.field("when").isNull() || InterfaceState::truth(state_.eval(n.field("when"), scope));
    };
    const auto spanOf = [](const ProseNode& cell, const char* axis) -> int64_t {
      const ProseNode field = cell.field("span").field(axis);
      if (field.isNull()) return 1;
      const std::optional<int64_t> n = decimalSpan(field.text());
      if (!n) throw UnsupportedOperation("Table span: " + field.text());
      return *n;
    };
    for (const ProseNode& row : node.field("children").items()) {
      if (!kept(row)) continue;
      auto& pairs = spans.emplace_back();
      for (const ProseNode& cell : row.field("children").items()) {
        if (!kept(cell)) continue;
        pairs.emplace_back(spanOf(cell, "columns"), spanOf(cell, "rows"));
      }
    }
    try {
      for (const ProseNode& row : node.field("children").items()) {
        if (!kept(row)) continue;
        for (const ProseNode& cell : row.field("children").items()) {
          if (!kept(cell)) continue;
          auto* box = new QFrame;
          box->setObjectName("tableCell");
          box->setStyleSheet("#tableCell { border-bottom: 1px solid palette(mid); }");
          auto* layout = new QVBoxLayout(box);
          layout->setContentsMargins(4, 4, 4, 4);
          layout->addWidget(element(cell, scope, depth + 1));
          cells.push_back(box);
        }
      }
    } catch (...) {
      // The boxes have no parent until SpanningTable takes them, so nobody else would delete them.
      for (QWidget* c : cells) delete c;
      throw;
    }
    return new SpanningTable(std::move(cells), std::move(spans));
  }

  // Tabs and panels are collected separately and matched by position: the second tab shows the
  // second panel. Children of other roles are ignored, and only the selected panel is built.
  QWidget* tabs(const ProseNode& node, const Scope& scope, int depth) {
    std::vector<ProseNode> tabList, panels;
    for (const ProseNode& child : node.field("children").items()) {
      const std::string role = child.field("role").text();
      if (role == "tab") tabList.push_back(child);
      if (role == "tab-panel") panels.push_back(child);
    }
    const std::string k = key(node);
    const int selected = state_.tabSelections.count(k) ? state_.tabSelections[k] : 0;
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* row = new QWidget;
    auto* flow = new FlowLayout(row, Qt::AlignVCenter);
    flow->setSpacing(8);
    const ProseNode actions = node.field("on").field("select");
    for (size_t j = 0; j < tabList.size(); ++j) {
      auto* b = new QPushButton(QString::fromStdString(state_.label(tabList[j].field("text"), scope)));
      b->setFlat(true);
      b->setCheckable(true);
      b->setChecked(static_cast<int>(j) == selected);
      QFont font = b->font();
      font.setWeight(static_cast<int>(j) == selected ? QFont::Bold : QFont::Normal);
      b->setFont(font);
      b->setObjectName("tab");
      QObject::connect(b, &QPushButton::clicked, b, [v = &view_, k, j, actions, scope] {
        // Recorded before the actions run, so the tab changes even if one of them fails.
        v->state_.tabSelections[k] = static_cast<int>(j);
        run(*v, actions, scope);
      });
      flow->addWidget(b);
    }
    layout->addWidget(row);
    // With fewer panels than tabs, a tab without a counterpart shows just the row of tabs.
    if (selected >= 0 && selected < static_cast<int>(panels.size())) {
      layout->addWidget(element(panels[static_cast<size_t>(selected)], scope, depth + 1));
    }
    return box;
  }

  // A choice the user made earlier wins over the declared "initially". disclosure() and split()
  // both ask here, so a disclosure drawn closed is also the one given the narrow column.
  bool openAtFirst(const ProseNode& node) {
    const std::string k = key(node);
    if (auto found = state_.disclosures.find(k); found != state_.disclosures.end()) return found->second;
    return node.field("initially").text() == "open";
  }

  QWidget* disclosure(const ProseNode& node, const Scope& scope, int depth, const QString& name) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* header = new QToolButton;
    header->setObjectName("disclosure");
    header->setText(name);
    header->setCheckable(true);
    const bool open = openAtFirst(node);
    // Set before the handler is connected: otherwise each build of an open disclosure would count
    // as a toggle and schedule the next redraw without end.
    header->setChecked(open);
    header->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header->setAutoRaise(true);
    layout->addWidget(header);
    // The children are built even while closed; only their visibility differs.
    auto* content = column(children(node, scope, depth));
    content->setVisible(open);
    layout->addWidget(content);
    const std::string k = key(node);
    QObject::connect(header, &QToolButton::toggled, header, [v = &view_, k](bool now) {
      // Goes straight to redraw() and not through run(), so an error line already shown stays.
      v->state_.disclosures[k] = now;
      v->redraw();
    });
    return box;
  }

  QWidget* split(const ProseNode& node, const Scope& scope, int depth) {
    const std::vector<ProseNode> weightItems = node.field("layout").field("divide").field("weights").items();
    std::vector<QWidget*> drawn;
    std::vector<int> weights;
    std::vector<bool> fixed;
    const std::vector<ProseNode> items = node.field("children").items();
    for (size_t i = 0; i < items.size(); ++i) {
      drawn.push_back(element(items[i], scope, depth + 1));
      int weight = 1;
      if (i < weightItems.size()) {
        const std::string t = weightItems[i].text();
        const bool digits = !t.empty() && t.find_first_not_of("0123456789") == std::string::npos;
        // Weights end up within 1 to 100: "0" becomes 1, "250" becomes 100, and a missing or
        // non-numeric weight counts as 1. Testing the length first keeps stoul away from numbers
        // it could not hold.
        weight = digits ? static_cast<int>(std::min<size_t>(t.size() > 4 ? 100 : std::stoul(t), 100)) : 1;
        weight = std::clamp(weight, 1, 100);
      }
      weights.push_back(weight);
      fixed.push_back(items[i].field("role").text() == "disclosure" && !openAtFirst(items[i]));
    }
    return new SplitBox(std::move(drawn), std::move(weights), std::move(fixed), nullptr);
  }

  // Stacks the children unless the axis is "inline" or the role is a table row. A horizontal row
  // either scrolls sideways on a single line or wraps in a FlowLayout; "overflow" has no effect on
  // a stacked container.
  QWidget* container(const ProseNode& node, const Scope& scope, int depth, const std::string& role) {
    const ProseNode layoutNode = node.field("layout");
    const bool horizontal = layoutNode.field("axis").text() == "inline" || role == "table-row";
    const std::vector<QWidget*> drawn = children(node, scope, depth);
    if (!horizontal) return column(drawn);
    if (node.field("overflow").text() == "scroll") {
      auto* inner = new QWidget;
      auto* row = new QHBoxLayout(inner);
      row->setContentsMargins(0, 0, 0, 0);
      for (QWidget* child : drawn) row->addWidget(child);
      auto* scroll = new QScrollArea;
      scroll->setWidget(inner);
      scroll->setWidgetResizable(true);
      scroll->setFrameShape(QFrame::NoFrame);
      scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      return scroll;
    }
    const std::string across = layoutNode.field("across").text();
    auto* box = new QWidget;
    // Any "across" other than "start" or "end", including none, centres the items on their line.
    auto* flow = new FlowLayout(box, across == "start" ? Qt::AlignTop : across == "end" ? Qt::AlignBottom : Qt::AlignVCenter);
    for (QWidget* child : drawn) flow->addWidget(child);
    return box;
  }

  InterfaceView& view_;
  InterfaceState& state_;
};

InterfaceView::InterfaceView(ProseNode output, QWidget* parent) : QWidget(parent), state_(std::move(output)) {
  // Must come before rebuild(), which evaluates expressions over these values and shows the error
  // line if an initial value failed.
  state_.initState();
  // Child widgets inherit the direction, so setting it once on the view also reaches the elements
  // built later.
  if (state_.output().field("locale").field("direction").text() == "rtl") setLayoutDirection(Qt::RightToLeft);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* page = new QWidget;
  column_ = new QVBoxLayout(page);
  column_->setAlignment(Qt::AlignTop);
  scroll->setWidget(page);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll);
  rebuild();
}

InterfaceView::~InterfaceView() = default;

// Several requests before the event loop runs again result in one rebuild. The timer has the view
// as its context, so a view destroyed in the meantime is not touched.
void InterfaceView::redraw() {
  if (pending_) return;
  pending_ = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared first, so that a request made during the rebuild is not swallowed.
    pending_ = false;
    rebuild();
  });
}

// Replaces the whole element tree. Whatever must survive has to live in state_ or in the view's
// members, as the input texts do, because no widget is reused.
void InterfaceView::rebuild() {
  if (content_) {
    column_->removeWidget(content_);
    // Deletion waits for the event loop, so the old content is hidden now to keep it from showing
    // beside the new one.
    content_->hide();
    content_->deleteLater();
  }
  content_ = new QWidget;
  auto* layout = new QVBoxLayout(content_);
  layout->setContentsMargins(0, 0, 0, 0);
  if (state_.error) {
    auto* error = failureLabel(QString::fromStdString(*state_.error), "red");
    error->setObjectName("viewError");
    layout->addWidget(error);
  }
  // The outermost scope is empty: at this level only "state" paths resolve, and bindings are added
  // further down by repetition and input events.
  layout->addWidget(Builder(*this).element(state_.output().field("surface"), {}, 0));
  column_->addWidget(content_);
}

}  // namespace velmar::viewer
