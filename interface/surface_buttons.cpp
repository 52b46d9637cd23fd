// Buttons and actions. UiButton draws every kind the kind table chooses
// (icon buttons in the standard, outlined and filled looks; text, outlined
// and filled buttons with a face) so that a panel of many buttons needs no
// style sheets. Menu items are tappable rows; the file field hands its
// request to the effects.
#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

#include <map>
#include <set>

#include "interface/internal/surface_node.h"
#include "interface/toolbar.h"

namespace ui {
namespace {

// Gate for buildAction, through isActionRole. buildAction names the first three roles and treats
// whatever is left as the file field, so a role added here without a branch there would become a
// clip button that raises "change".
const std::set<std::string> kActions = {"button", "link", "menu-item", "file-field"};
// Symbols that give an icon button when only the symbol is shown, besides those of kRoleSymbols. A
// name added here also needs a drawing in drawIcon, or the button comes out blank.
const std::set<std::string> kIconSymbols = {"save", "trash", "plus",    "lock",   "unlock",  "eye",
                                            "eye-off", "edit", "search", "close", "refresh", "gear"};
// The same in every theme. fromRgba reads alpha first, so the leading FF makes the line opaque.
const QColor kIconOutline = QColor::fromRgba(0xFF789087);

// Symbols drawn with the pictures of the program's toolbar icons; none of
// them names a glyph.
const std::map<std::string, IconRole> kRoleSymbols = {
    {"add", IconRole::Add},           {"bin", IconRole::Bin},
    {"confirm", IconRole::Check},       {"chevron-down", IconRole::ChevronDown},
    {"chevron-up", IconRole::ChevronUp}, {"download", IconRole::Download},
    {"folder-open", IconRole::FolderOpen}, {"formula", IconRole::Formula},
    {"grid", IconRole::Grid},         {"link", IconRole::Link},
    {"pencil", IconRole::Pencil},     {"storage", IconRole::Storage},
    {"sweep", IconRole::Sweep},       {"table", IconRole::Table},
    {"zoom-in", IconRole::ZoomIn},    {"power", IconRole::Power},
    {"add-box", IconRole::AddBox},    {"add-circle", IconRole::AddCircle},
    {"filter", IconRole::Filter},     {"refresh", IconRole::Refresh},
    {"bookmark", IconRole::Bookmark}, {"add-bookmark", IconRole::AddBookmark},
    {"bookmarks", IconRole::Bookmarks}, {"output", IconRole::Output},
    {"code", IconRole::Code},         {"play", IconRole::Play},         {"stop", IconRole::Stop},
    {"chevron-left", IconRole::ChevronLeft}, {"chevron-right", IconRole::ChevronRight}};

// Side of the icon in a faced button, in pixels. sizeHint measures with it and paintEvent draws
// with it.
constexpr int kFaceIcon = 16;

// The first three show a lone icon in a square of fixed size; the last three are as wide as their
// face. Icon and Text have neither ground nor border, only ink and feedback.
enum class Kind { Icon, IconOutlined, IconFilled, Text, Outlined, Filled };

// Gives the text of the property "ui_kind". With no default case, compilers that check enum
// switches can report a kind that was left out.
const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::Icon: return "icon";
    case Kind::IconOutlined: return "icon-outlined";
    case Kind::IconFilled: return "icon-filled";
    case Kind::Text: return "text";
    case Kind::Outlined: return "outlined";
    case Kind::Filled: return "filled";
  }
  return "";
}

bool isIconKind(Kind kind) { return kind == Kind::Icon || kind == Kind::IconOutlined || kind == Kind::IconFilled; }

// Line drawings of the icons that have no glyph of their own, in a 24 box.
void drawIcon(QPainter& p, const std::string& symbol, const QRectF& box, const QColor& colour) {
  // The toolbar picture wins over a line drawing of the same name. toRect rounds to whole pixels,
  // so a box starting at 9.5 is painted from 10.
  if (const std::optional<IconRole> role = symbolRole(symbol)) {
    roleIcon(*role, colour).paint(&p, box.toRect());
    return;
  }
  // Moving before scaling keeps the box's corner in widget pixels. The pen scales along with the
  // shape: its width of 2 becomes 1.75 in a 21 pixel box and about 1.33 in a 16 pixel one.
  p.save();
  p.translate(box.topLeft());
  p.scale(box.width() / 24.0, box.height() / 24.0);
  p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // The caller may have left its hover brush set, which would fill the closed shapes.
  p.setBrush(Qt::NoBrush);
  if (symbol == "save") {
    QPainterPath path;
    path.moveTo(5, 4);
    path.lineTo(16, 4);
    path.lineTo(20, 8);
    path.lineTo(20, 20);
    path.lineTo(4, 20);
    path.lineTo(4, 4);
    p.drawPath(path);
    p.drawRect(QRectF(8, 4, 7, 5));
    p.drawRect(QRectF(7, 13, 10, 7));
  } else if (symbol == "trash") {
    p.drawLine(QPointF(4, 7), QPointF(20, 7));
    p.drawLine(QPointF(9, 7), QPointF(10, 4));
    p.drawLine(QPointF(10, 4), QPointF(14, 4));
    p.drawLine(QPointF(14, 4), QPointF(15, 7));
    p.drawRoundedRect(QRectF(6, 7, 12, 13), 1.5, 1.5);
    p.drawLine(QPointF(10, 11), QPointF(10, 17));
    p.drawLine(QPointF(14, 11), QPointF(14, 17));
  } else if (symbol == "plus") {
    p.drawLine(QPointF(12, 5), QPointF(12, 19));
    p.drawLine(QPointF(5, 12), QPointF(19, 12));
  } else if (symbol == "lock" || symbol == "unlock") {
    p.drawRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
    // The open lock moves the shackle 5 to the right and ends its right leg at y 8 instead of 11.
    // The left leg then stands on the body at x 13, while the right end hangs free at x 21, beyond
    // the body's edge at 19.
    const qreal shift = symbol == "unlock" ? 5 : 0;
    QPainterPath arc;
    arc.moveTo(8 + shift, 11);
    arc.lineTo(8 + shift, 8);
    // Qt counts angles anticlockwise, so -180 from the left end runs over the top to the right
    // end.
    arc.arcTo(QRectF(8 + shift, 3, 8, 8), 180, -180);
    arc.lineTo(16 + shift, symbol == "unlock" ? 8 : 11);
    p.drawPath(arc);
  } else if (symbol == "eye" || symbol == "eye-off") {
    QPainterPath eye;
    eye.moveTo(2, 12);
    // A quadratic curve reaches only halfway to its control point: with ends at y 12 and control
    // at y 2 the upper lid peaks at y 7, and the lower one at y 17.
    eye.quadTo(12, 2, 22, 12);
    eye.quadTo(12, 22, 2, 12);
    p.drawPath(eye);
    p.drawEllipse(QPointF(12, 12), 3, 3);
    if (symbol == "eye-off") p.drawLine(QPointF(4, 4), QPointF(20, 20));
  } else if (symbol == "edit") {
    p.drawLine(QPointF(5, 19), QPointF(6, 15));
    p.drawLine(QPointF(6, 15), QPointF(16, 5));
    p.drawLine(QPointF(16, 5), QPointF(19, 8));
    p.drawLine(QPointF(19, 8), QPointF(9, 18));
    p.drawLine(QPointF(9, 18), QPointF(5, 19));
  } else if (symbol == "search") {
    p.drawEllipse(QPointF(10, 10), 6, 6);
    p.drawLine(QPointF(14.5, 14.5), QPointF(20, 20));
  } else if (symbol == "close") {
    p.drawLine(QPointF(6, 6), QPointF(18, 18));
    p.drawLine(QPointF(18, 6), QPointF(6, 18));
  } else if (symbol == "refresh") {
    p.drawArc(QRectF(5, 5, 14, 14), 60 * 16, 280 * 16);
    p.drawLine(QPointF(16, 3), QPointF(16.5, 6.9));
    p.drawLine(QPointF(16.5, 6.9), QPointF(12.6, 7.6));
  } else if (symbol == "gear") {
    p.drawEllipse(QPointF(12, 12), 3, 3);
    p.drawEllipse(QPointF(12, 12), 7, 7);
    for (int i = 0; i < 8; ++i) {
      // Saved and restored for each tooth, so that the turns do not add up; a tooth starts on the
      // outer ring, at radius 7.
      p.save();
      p.translate(12, 12);
      p.rotate(i * 45);
      p.drawLine(QPointF(0, -7), QPointF(0, -9.5));
      p.restore();
    }
  } else if (symbol == "back") {
    // "back" is in neither symbol table; button() picks it by name.
    p.drawLine(QPointF(19, 12), QPointF(5, 12));
    p.drawLine(QPointF(5, 12), QPointF(11, 6));
    p.drawLine(QPointF(5, 12), QPointF(11, 18));
  } else if (symbol == "clip") {
    // Used by the file field's button. One stroke: down the right side, round the bottom, up the
    // left side, over the top and down again outside.
    QPainterPath clip;
    clip.moveTo(15, 7);
    clip.lineTo(15, 17);
    clip.arcTo(QRectF(9, 14, 6, 6), 0, -180);
    clip.lineTo(9, 6);
    clip.arcTo(QRectF(9, 2, 8, 8), 180, -180);
    clip.lineTo(17, 16);
    p.drawPath(clip);
  }
  // Undoes the move and scale, which would otherwise distort the label drawn next. A symbol
  // without a branch above draws nothing.
  p.restore();
}

// Kind, theme and danger are fixed at construction; the face comes from setFace, and size and
// painting are worked out from these fields. sizeHint and paintEvent each add up the face's width,
// so a change to a gap or part must be made in both, or the label is cut or sits off centre.
class UiButton : public QAbstractButton {
 public:
  UiButton(Kind kind, const UiTheme& theme, bool danger) : kind_(kind), theme_(theme), danger_(danger) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Fixed both ways: a layout gives the button exactly its sizeHint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setProperty("ui_kind", kindName(kind));
    fill_ = danger ? kDangerColour : theme.primary;
    if (kind == Kind::IconFilled || kind == Kind::Filled) setProperty("ui_fill_colour", fill_.name(QColor::HexArgb));
  }
  // An icon drawn beside the label of a faced button, or alone on an icon button.
  void setFace(QString symbolText, QString label, std::string icon) {
    symbolText_ = std::move(symbolText);
    label_ = std::move(label);
    icon_ = QString::fromStdString(icon);
    setProperty("ui_symbol", icon_);
    // A symbol and a label are joined by a space, and either one alone stands by itself. An icon
    // button has both empty and so has no text; paintEvent draws from the fields, not from this
    // text.
    setText(symbolText_.isEmpty() ? label_ : label_.isEmpty() ? symbolText_ : symbolText_ + " " + label_);
    // The size hint depends on the face, so the layout has to ask again.
    updateGeometry();
  }
  // Ink for the faced kinds; paintEvent chooses the ink of icon buttons itself. On a filled ground
  // it must contrast with fill_, hence white on danger and onPrimary otherwise.
  QColor labelColour() const {
    if (danger_) return kind_ == Kind::Filled ? QColor(Qt::white) : kErrorColour;
    return kind_ == Kind::Filled ? theme_.onPrimary : palette().color(QPalette::Link);
  }
  // Face plus 16 pixels on either side, at least 48 by 36. An icon with a label 60 wide gives 16 +
  // 6 + 60 + 32 = 114; the gap of 6 counts only when something stands before the label.
  QSize sizeHint() const override {
    if (isIconKind(kind_)) return {40, 40};
    const QFontMetrics fm(font());
    int width = 0;
    if (!symbolText_.isEmpty()) width += symbolMetrics().horizontalAdvance(symbolText_);
    if (!icon_.isEmpty()) width += kFaceIcon;
    if ((!symbolText_.isEmpty() || !icon_.isEmpty()) && !label_.isEmpty()) width += 6;
    if (!label_.isEmpty()) width += fm.horizontalAdvance(label_);
    return {std::max(width + 32, 48), std::max(36, fm.height() + 16)};
  }

 protected:
  // Painted from the back forwards: ground or border, hover or press tint, focus ring, then the
  // face, so that the tint never covers the ink.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool enabled = isEnabled();
    // Half the height rounds the ends of a faced button fully.
    const qreal radius = isIconKind(kind_) ? 9 : box.height() / 2;
    QColor fill = fill_;
    if (!enabled) fill.setAlphaF(0.38f);
    if (kind_ == Kind::Filled || kind_ == Kind::IconFilled) {
      p.setPen(Qt::NoPen);
      p.setBrush(fill);
      p.drawRoundedRect(box, radius, radius);
    } else if (kind_ == Kind::Outlined) {
      p.setPen(QPen(enabled ? theme_.outline : disabledOutline(theme_.outline, theme_.surface), 1));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(box, radius, radius);
    } else if (kind_ == Kind::IconOutlined) {
      p.setPen(QPen(enabled ? kIconOutline : disabledOutline(kIconOutline, theme_.surface), 0.8));
      p.setBrush(Qt::NoBrush);
      // The inset is half the pen's width of 0.8, which keeps the whole line inside the widget.
      p.drawRoundedRect(QRectF(rect()).adjusted(0.4, 0.4, -0.4, -0.4), 9, 9);
    }
    // Pressing tints twice as strongly as hovering; a disabled button shows neither.
    if ((underMouse() || isDown()) && enabled) {
      QColor overlay = theme_.primary;
      overlay.setAlphaF(isDown() ? 0.16f : 0.08f);
      p.setPen(Qt::NoPen);
      p.setBrush(overlay);
      p.drawRoundedRect(box, radius, radius);
    }
    if (hasFocus()) {
      p.setPen(QPen(theme_.primary, 2));
      p.setBrush(Qt::NoBrush);
      // Moved in by one more pixel because the ring's pen is 2 wide.
      p.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius, radius);
    }
    // Only a filled icon button needs ink to suit its fill; the other icon kinds stand on the
    // surface, danger or not.
    QColor ink = isIconKind(kind_) ? (kind_ == Kind::IconFilled ? (danger_ ? QColor(Qt::white) : theme_.onPrimary)
                                                               : theme_.onSurface)
                                   : labelColour();
    if (!enabled) ink.setAlphaF(0.38f);
    if (isIconKind(kind_)) {
      drawIcon(p, icon_.toStdString(), QRectF((width() - 21) / 2.0, (height() - 21) / 2.0, 21, 21), ink);
      return;
    }
    const QFontMetrics fm(font());
    const QFontMetrics sm = symbolMetrics();
    int width = 0;
    if (!symbolText_.isEmpty()) width += sm.horizontalAdvance(symbolText_);
    if (!icon_.isEmpty()) width += kFaceIcon;
    if ((!symbolText_.isEmpty() || !icon_.isEmpty()) && !label_.isEmpty()) width += 6;
    if (!label_.isEmpty()) width += fm.horizontalAdvance(label_);
    // At the hinted size this leaves the 16 pixel margin: a face of 82 in a width of 114 starts at
    // x 16.
    int x = (this->width() - width) / 2;
    p.setPen(ink);
    if (!icon_.isEmpty()) {
      drawIcon(p, icon_.toStdString(), QRectF(x, (height() - kFaceIcon) / 2.0, kFaceIcon, kFaceIcon), ink);
      x += kFaceIcon + 6;
      // drawIcon may have painted through a toolbar icon, a path with no save and restore of its
      // own, so the text's pen is set again.
      p.setPen(ink);
    }
    if (!symbolText_.isEmpty()) {
      p.setFont(symbolFont());
      p.drawText(QRect(x, 0, sm.horizontalAdvance(symbolText_), height()), Qt::AlignVCenter, symbolText_);
      x += sm.horizontalAdvance(symbolText_) + 6;
    }
    if (!label_.isEmpty()) {
      p.setFont(font());
      // drawText clips to its rectangle; the spare pixel gives the last letter a little room.
      p.drawText(QRect(x, 0, fm.horizontalAdvance(label_) + 1, height()), Qt::AlignVCenter, label_);
    }
  }
  // paintEvent reads underMouse, so entering and leaving must each ask for a repaint, or the hover
  // tint would appear late or linger.
  void enterEvent(QEnterEvent* event) override {
    update();
    QAbstractButton::enterEvent(event);
  }
  void leaveEvent(QEvent* event) override {
    update();
    QAbstractButton::leaveEvent(event);
  }

 private:
  // Symbols are 15 pixels high whatever the label's font; measuring and drawing both go through
  // here.
  QFont symbolFont() const {
    QFont f = font();
    f.setPixelSize(15);
    return f;
  }
  QFontMetrics symbolMetrics() const { return QFontMetrics(symbolFont()); }

  Kind kind_;
  UiTheme theme_;
  bool danger_;
  QColor fill_;
  QString symbolText_, label_;
  QString icon_;
};

// Chooses the kind from symbol, style and role, then the face to match. For example, "trash" with
// no style is an outlined icon, with colour "danger" a filled one in the danger colour, and with
// prominence "quiet" a plain icon even if danger is set.
QWidget* button(const NodeBuild& b) {
  const Json& style = member(b.node, "style");
  const Json& symbolJson = member(b.node, "symbol");
  const std::string symbol = symbolJson.is_string() ? symbolJson.get<std::string>() : "";
  const bool hasSymbol = symbolJson.is_string();
  const bool quiet = member(style, "prominence") == "quiet";
  const bool strong = member(style, "prominence") == "strong" || member(style, "colour") == "accent";
  const bool danger = member(style, "colour") == "danger";
  const Json& labellingJson = member(style, "labelling");
  // Without a "labelling" text, a node with a symbol shows the symbol alone and one without shows
  // its name.
  const std::string labelling = labellingJson.is_string() ? labellingJson.get<std::string>()
                                : hasSymbol                ? "symbol-only"
                                                           : "name-only";
  const bool symbolOnly = labelling == "symbol-only";
  Kind kind;
  std::string icon;
  // Ahead of the general case, so a lone back arrow stays plain however strong its style is.
  if (symbol == "back" && symbolOnly) {
    kind = Kind::Icon;
    icon = "back";
  } else if ((kIconSymbols.count(symbol) || symbolRole(symbol)) && symbolOnly) {
    kind = quiet ? Kind::Icon : (!strong && !danger) ? Kind::IconOutlined : Kind::IconFilled;
    icon = symbol;
  } else {
    // A link stays a text button even when its style is strong or danger; danger then shows only
    // in the label's colour.
    kind = b.role == "link" || quiet ? Kind::Text : (!strong && !danger) ? Kind::Outlined : Kind::Filled;
  }
  auto* control = new UiButton(kind, b.builder.theme(), danger && kind != Kind::Icon);
  if (isIconKind(kind)) {
    control->setFace({}, {}, icon);
    // The icon face carries no words, so the name is offered here.
    control->setToolTip(b.nameText());
  } else {
    QString symbolText;
    // A toolbar symbol shown alone has already become an icon button, so here the name always goes
    // with it.
    if (symbolRole(symbol)) {
      control->setFace({}, b.nameText(), symbol);
    } else if (hasSymbol) {
      symbolText = symbolGlyph(symbol);
      // With no glyph for the symbol, its own name is shown as text.
      if (symbolText.isEmpty()) symbolText = QString::fromStdString(symbol);
    }
    // The name is dropped only if there is a symbol to show; "symbol-only" on a node without one
    // still shows the name, not an empty button.
    if (!symbolRole(symbol)) control->setFace(symbolText, symbolOnly && hasSymbol ? QString() : b.nameText(), {});
  }
  // Connected while disabled too: a kept button may be enabled in place.
  control->setEnabled(!b.disabled);
  // The actor is captured by value, since b is a reference from the build and the click comes
  // later. With the control as context, the connection ends with it.
  QObject::connect(control, &QAbstractButton::clicked, control, [actor = b.actor()] { actor.raise("activate"); });
  return b.kr(control);
}

// A tappable row with touch feedback, holding a layout of its own.
class TapRow : public QAbstractButton {
 public:
  explicit TapRow(const UiTheme& theme) : theme_(theme) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
  }
  // The size comes from the layout the caller installs; without one, the invalid size tells Qt
  // there is no preference.
  QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
  QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    // At rest nothing is painted and the background shows through. The row's text is never drawn
    // here; a child label has to show it.
    if (!(underMouse() || isDown() || hasFocus())) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor overlay = theme_.primary;
    // The strongest state wins: pressed, then focused, then hovered. A row both focused and
    // hovered gets 0.12.
    overlay.setAlphaF(isDown() ? 0.16f : hasFocus() ? 0.12f : 0.06f);
    p.setPen(Qt::NoPen);
    p.setBrush(overlay);
    p.drawRoundedRect(rect(), 6, 6);
  }
  void enterEvent(QEnterEvent* event) override {
    update();
    QAbstractButton::enterEvent(event);
  }
  void leaveEvent(QEvent* event) override {
    update();
    QAbstractButton::leaveEvent(event);
  }

 private:
  UiTheme theme_;
};

}  // namespace

// An empty result means there is no toolbar picture, and callers go on to a line drawing or a
// glyph; an empty symbol ends there too.
std::optional<IconRole> symbolRole(const std::string& symbol) {
  const auto found = kRoleSymbols.find(symbol);
  if (found == kRoleSymbols.end()) return std::nullopt;
  return found->second;
}

// The row has no parent yet; the caller must place it in a widget tree or delete it.
QAbstractButton* newTapRow(const UiTheme& theme) { return new TapRow(theme); }

bool isActionRole(const std::string& role) { return kActions.count(role) > 0; }

QWidget* buildAction(const NodeBuild& b) {
  if (b.role == "button" || b.role == "link") return button(b);
  if (b.role == "menu-item") {
    QAbstractButton* row = newTapRow(b.builder.theme());
    // Constructed on the row, so it becomes the row's layout, from which TapRow takes its size.
    auto* lay = new QHBoxLayout(row);
    lay->setContentsMargins(10, 5, 10, 5);
    lay->addWidget(plainLabel(b.text()));
    row->setText(b.text());
    QObject::connect(row, &QAbstractButton::clicked, row, [actor = b.actor()] { actor.raise("activate"); });
    return b.kr(row);
  }
  // Reached by the file field. It raises "change" where the others raise "activate", and "clip"
  // selects the drawing in drawIcon.
  auto* control = new UiButton(Kind::Outlined, b.builder.theme(), false);
  control->setFace({}, b.nameText(), "clip");
  control->setProperty("ui_clip", true);
  QObject::connect(control, &QAbstractButton::clicked, control, [actor = b.actor()] { actor.raise("change"); });
  return b.kr(control);
}

}  // namespace ui
