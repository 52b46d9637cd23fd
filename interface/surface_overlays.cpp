// Disclosure, tabs and overlay cards. Their open flags and tab selections
// live in the runtime (OPEN, SEL) under the node path or the overlay's id,
// so they survive rebuilds; a tap changes them, marks the runtime changed and
// runs the node's effects, whose end sends the change notice.
#include <QAbstractButton>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <set>

#include "interface/internal/surface_node.h"

namespace ui {
namespace {

// Builds only what is open: a closed disclosure is its header alone, tabs build just the selected
// panel, and a closed card is nullptr, which callers of buildReveal must accept. A role other than
// disclosure and tabs is built as a card. The click handlers leave the widgets as they are: they
// write the new state to the runtime, then raise an event on the actor, and the changed look comes
// with the next build, which reads that state again.
const std::set<std::string> kReveal = {"disclosure", "tabs", "dialog", "sheet", "popover"};
constexpr int kCardWidth = 380;

// A key that was never set counts as closed.
bool isOpen(const UiRuntime& rt, const std::string& key) {
  const auto found = rt.OPEN().find(key);
  return found != rt.OPEN().end() && found->second;
}

QWidget* disclosure(const NodeBuild& b) {
  const bool open = isOpen(b.rt(), b.path);
  QAbstractButton* header = newTapRow(b.builder.theme());
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(4, 6, 4, 6);
  row->setSpacing(6);
  QWidget* chevron = plainLabel(open ? QStringLiteral("⌄") : QStringLiteral("›"), std::nullopt, 18);
  chevron->setFixedWidth(18);
  static_cast<QLabel*>(chevron)->setAlignment(Qt::AlignCenter);
  row->addWidget(chevron, 0, Qt::AlignVCenter);
  auto* title = static_cast<QLabel*>(plainLabel(b.nameText(), std::nullopt, 0, QFont::DemiBold));
  title->setWordWrap(true);
  row->addWidget(title, 1);
  header->setText(b.nameText());
  header->setAccessibleName(b.nameText());
  header->setProperty("ui_open", open);
  header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  QObject::connect(header, &QAbstractButton::clicked, header, [actor = b.actor(), open] {
    if (!actor.alive()) return;
    // The new state is the opposite of the one this header was built with, not of what the runtime
    // holds now. It is set before the event is raised, so the effects already see it.
    actor.rt->setOpen(actor.path, !open);
    actor.raise(open ? "close" : "open");
  });
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  column->addWidget(header);
  if (open) {
    for (QWidget* child : b.kids()) {
      // A child that wants width gets no alignment and fills the column; with an alignment it
      // would be kept to its size hint.
      column->addWidget(child, 0, wantsWidth(child) ? Qt::Alignment() : Qt::AlignLeading);
    }
  }
  box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  header->setProperty("ui_path", QString::fromStdString(b.path));
  return b.kr(box);
}

QWidget* tabs(const NodeBuild& b) {
  UiRuntime& rt = b.rt();
  // A first build stores tab 0, so the lookup below finds an entry.
  if (!rt.SEL().count(b.path)) rt.select(b.path, 0);
  const int64_t selected = rt.SEL().find(b.path)->second;
  // Tabs and panels are matched by position within their own role: with tab, panel, tab, panel,
  // selecting 1 shows the second panel. Children of other roles are passed over.
  std::vector<const Json*> tabNodes, panels;
  const Json& children = member(b.node, "children");
  if (children.is_array()) {
    for (const Json& child : children) {
      if (member(child, "role") == "tab") tabNodes.push_back(&child);
      if (member(child, "role") == "tab-panel") panels.push_back(&child);
    }
  }
  auto* strip = new QWidget;
  QLayout* flow = newFlowLayout(12, 4);
  strip->setLayout(flow);
  strip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  for (size_t i = 0; i < tabNodes.size(); ++i) {
    auto* tab = new QPushButton(QString::fromStdString(b.builder.evalText(*tabNodes[i], b.scope)));
    tab->setFlat(true);
    tab->setCursor(Qt::PointingHandCursor);
    QFont font = tab->font();
    font.setWeight(static_cast<int64_t>(i) == selected ? QFont::Bold : QFont::Normal);
    tab->setFont(font);
    tab->setProperty("ui_role", "tab");
    tab->setProperty("ui_selected", static_cast<int64_t>(i) == selected);
    tab->setAccessibleName(tab->text());
    QObject::connect(tab, &QPushButton::clicked, tab, [actor = b.actor(), i] {
      if (!actor.alive()) return;
      actor.rt->select(actor.path, static_cast<int64_t>(i));
      actor.raise("select");
    });
    flow->addWidget(tab);
  }
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(strip);
  column->addSpacing(18);
  // The stored selection outlives builds, so it may lie past the panels of this one; a 2 with two
  // panels leaves just the strip.
  if (selected >= 0 && static_cast<size_t>(selected) < panels.size()) {
    const Json& panel = *panels[static_cast<size_t>(selected)];
    std::vector<QWidget*> shown;
    const Json& inner = member(panel, "children");
    if (!inner.is_null() && !inner.is_array()) fail("Node \"children\" is not a list of maps");
    if (inner.is_array()) {
      for (const Json& child : inner) {
        // The panel itself does not go through build, so its children are built under the tabs
        // node's path and key. A null result is left out.
        if (QWidget* w = b.builder.build(child, b.scope, b.level, b.path, b.key)) shown.push_back(w);
      }
    }
    QWidget* content = flexBox(b, panel, shown);
    content->setProperty("ui_role", "tab-panel");
    column->addWidget(content);
  }
  box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  return b.kr(box);
}

// A white card with a grey border and a soft shadow.
class OverlayCard : public QWidget {
 public:
  OverlayCard(bool topOnly, qreal radius) : topOnly_(topOnly), radius_(radius) {
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(0, 0, 0, 66));
    setGraphicsEffect(shadow);
    setMaximumWidth(kCardWidth);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen of 1 is centred on its path, so moving the edge in by 0.5 keeps the whole border
    // inside the widget and on full pixels.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    if (topOnly_) {
      path.moveTo(r.left(), r.bottom());
      path.lineTo(r.left(), r.top() + radius_);
      // Qt counts arc angles anticlockwise from three o'clock, so 180 with a sweep of -90 runs
      // clockwise from the left side to the top. The next arc runs from the top to the right side;
      // the bottom corners stay square.
      path.arcTo(QRectF(r.left(), r.top(), 2 * radius_, 2 * radius_), 180, -90);
      path.lineTo(r.right() - radius_, r.top());
      path.arcTo(QRectF(r.right() - 2 * radius_, r.top(), 2 * radius_, 2 * radius_), 90, -90);
      path.lineTo(r.right(), r.bottom());
      path.closeSubpath();
    } else {
      path.addRoundedRect(r, radius_, radius_);
    }
    p.setPen(QPen(QColor::fromRgba(0xFFBDBDBD), 1));
    p.setBrush(Qt::white);
    p.drawPath(path);
  }

 private:
  bool topOnly_;
  qreal radius_;
};

QWidget* card(const NodeBuild& b) {
  const Json& id = member(b.node, "id");
  // Without a text id there is no flag to look up, so such a card does not show. Returning here
  // also spares building its children.
  if (!id.is_string() || !isOpen(b.rt(), id.get<std::string>())) return nullptr;
  const bool sheet = b.role == "sheet";
  auto* face = new OverlayCard(sheet, sheet ? 14 : 8);
  auto* inner = new QVBoxLayout(face);
  inner->setContentsMargins(14, 14, 14, 14);
  inner->addWidget(flexBox(b, b.node, b.kids()));
  // The card's content is dark on white in either theme.
  QPalette palette = face->palette();
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(role, QColor::fromRgba(0xFF1B2420));
  }
  palette.setColor(QPalette::Base, Qt::white);
  // The link colour comes from the fixed seed, not from the builder's theme, which may be dark.
  palette.setColor(QPalette::Link, UiTheme::fromSeed(kSeedColour, false).primary);
  face->setPalette(palette);
  // Margins on the face would fall inside its painted border, so the gap of 8 above and below
  // needs a widget around it.
  auto* holder = new QWidget;
  auto* margin = new QVBoxLayout(holder);
  margin->setContentsMargins(0, 8, 0, 8);
  margin->addWidget(face);
  holder->setMaximumWidth(kCardWidth);
  holder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  holder->setAccessibleName(b.nameText());
  return b.kr(holder);
}

}  // namespace

bool isRevealRole(const std::string& role) { return kReveal.count(role) > 0; }

QWidget* buildReveal(const NodeBuild& b) {
  if (b.role == "disclosure") return disclosure(b);
  if (b.role == "tabs") return tabs(b);
  return card(b);
}

}  // namespace ui
