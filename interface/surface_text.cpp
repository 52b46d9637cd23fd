// Text, media and indicators: headings by level, styled texts, status and
// alert lines, badges, inline hints, picture placeholders, symbols,
// separators, bars and the busy spinner. None of them takes input.
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "interface/internal/surface_node.h"

namespace ui {
namespace {

// isDisplayRole accepts these roles. A name added here also needs a branch in buildDisplay, or it
// is drawn as a bar.
const std::set<std::string> kDisplay = {"heading", "text",  "status", "alert", "label", "separator", "badge",
                                        "tooltip", "image", "media",  "icon",  "progress", "meter", "busy"};

// For an icon, buildDisplay turns to these glyphs only when symbolRole gives no picture. "cross"
// and "close" share one code point.
const std::map<std::string, char32_t> kGlyphs = {
    {"check", 0x2713},   {"cross", 0x2715},   {"star", 0x2605},     {"warning", 0x26A0}, {"info", 0x2139},
    {"search", 0x2315},  {"gear", 0x2699},    {"heart", 0x2665},    {"close", 0x2715},   {"refresh", 0x21BB},
    {"chevron", 0x203A}, {"document", 0x25A4}, {"back", 0x2190},    {"empty", 0x25CC},   {"plus", 0xFF0B},
    {"trash", 0x1F5D1},  {"edit", 0x270E}};

int headingSize(int level, bool displayType) {
  if (displayType) return 34;
  // Levels outside 1 to 4 are pulled in, so level 0 gives 26 and level 7 gives 15.
  switch (std::clamp(level, 1, 4)) {
    case 1: return 26;
    case 2: return 20;
    case 3: return 17;
    default: return 15;
  }
}

// Plain text that wraps, in a colour, size and weight.
QLabel* wrapping(const QString& text, std::optional<QColor> colour = std::nullopt, int pixelSize = 0) {
  QLabel* label = wrappingLabel(text);
  if (pixelSize > 0) {
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
  }
  if (colour) setTextColour(label, *colour);
  return label;
}

// A pill behind a short text.
class Badge : public QLabel {
 public:
  explicit Badge(const QString& text) : QLabel(text) {
    setTextFormat(Qt::PlainText);
    QFont f = font();
    f.setPixelSize(12);
    f.setWeight(QFont::DemiBold);
    setFont(f);
    setContentsMargins(8, 1, 8, 1);
    setTextColour(this, QColor::fromRgba(0xFF17616A));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    {
      // The inner block ends this painter before QLabel::paintEvent opens its own, since a widget
      // takes one active painter at a time. The pill must come first, or it would cover the text.
      QPainter painter(this);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor::fromRgba(0xFFE0EEF0));
      // Half the shorter side makes the ends fully round: 60 by 18 gives a radius of 9.
      const qreal radius = std::min(width(), height()) / 2.0;
      painter.drawRoundedRect(rect(), radius, radius);
    }
    QLabel::paintEvent(event);
  }
};

// A framed placeholder for a picture that is not loaded.
QWidget* placeholder(const QString& text) {
  auto* frame = new QLabel(text);
  frame->setTextFormat(Qt::PlainText);
  frame->setAlignment(Qt::AlignCenter);
  frame->setMinimumSize(96, 56);
  frame->setContentsMargins(6, 6, 6, 6);
  frame->setStyleSheet("QLabel { border: 1px solid #BDBDBD; color: #757575; font-size: 12px; }");
  frame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return frame;
}

// An 18 by 18 arc that turns while it is shown.
class Spinner : public QWidget {
 public:
  Spinner() {
    setFixedSize(18, 18);
    timer_.setInterval(50);
    connect(&timer_, &QTimer::timeout, this, [this] {
      // Twelve steps of 30 degrees at 50 ms make one turn in 600 ms; the remainder keeps the angle
      // below 360.
      angle_ = (angle_ + 30) % 360;
      update();
    });
  }

 protected:
  // The timer runs only between show and hide, so a hidden spinner asks for no repaints.
  void showEvent(QShowEvent*) override { timer_.start(); }
  void hideEvent(QHideEvent*) override { timer_.stop(); }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2, Qt::SolidLine, Qt::RoundCap));
    // drawArc counts in sixteenths of a degree, counter-clockwise when positive, so the negated
    // start turns the arc clockwise. It spans 270 degrees and leaves a quarter open. The inset of
    // 1 keeps the pen, 2 wide, inside the widget.
    painter.drawArc(QRectF(1, 1, 16, 16), -angle_ * 16, 270 * 16);
  }

 private:
  QTimer timer_;
  int angle_ = 0;
};

QWidget* bar(const NodeBuild& b) {
  // A progress bar that fills inline is a strip across the width, 3 high.
  const bool strip = b.role == "progress" && member2(b.node, "size", "inline") == "fill";
  // "value" is evaluated in the node's scope, while "max" below is read as it stands and must be a
  // plain number when given.
  const Json value = b.rt().ev(member(b.node, "value"), b.scope);
  if (!value.is_null() && !value.is_number()) fail("Bar value is not a number: " + b.path);
  const Json& maxValue = member(b.node, "max");
  if (!maxValue.is_null() && !maxValue.is_number()) fail("Bar \"max\" is not a number: " + b.path);
  auto* progress = new QProgressBar;
  if (strip) {
    progress->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  } else {
    progress->setFixedWidth(160);
  }
  progress->setTextVisible(false);
  progress->setFixedHeight(strip ? 3 : 8);
  if (value.is_null()) {
    // A range of 0 to 0 puts QProgressBar in its busy state, used when there is no value to show.
    progress->setRange(0, 0);
  } else {
    const double maximum = maxValue.is_number() ? floatOf(maxValue) : 100.0;
    // Without "max" the value counts out of 100: 25 gives 0.25 and is set as 250 of 1000, 150 is
    // clamped to full and -5 to empty. With a maximum of 0, a value of 5 gives infinity, which
    // also shows full.
    double fraction = floatOf(value) / maximum;
    if (std::isnan(fraction)) fraction = 0;  // a maximum of 0 over 0 shows empty
    progress->setRange(0, 1000);
    progress->setValue(static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 1000)));
  }
  return b.kr(progress);
}

// The text of "text" and "badge": the evaluated "value" when present.
QString valueOrText(const NodeBuild& b) {
  // Only the key is tested: a "value" of null is still evaluated and does not fall back to
  // b.text().
  if (b.node.contains("value")) return QString::fromStdString(display(b.rt().ev(b.node["value"], b.scope)));
  return b.text();
}

}  // namespace

QString symbolGlyph(const std::string& symbol) {
  const auto found = kGlyphs.find(symbol);
  if (found == kGlyphs.end()) return {};
  // UCS-4 input is needed because "trash" lies above 0xFFFF and takes two QChars.
  return QString::fromUcs4(&found->second, 1);
}

bool isDisplayRole(const std::string& role) { return kDisplay.count(role) > 0; }

QWidget* buildDisplay(const NodeBuild& b) {
  const std::string& role = b.role;
  const Json& type = member2(b.node, "style", "type");
  // This test must come before the plain heading one, which would take these nodes too. The level
  // plays no part here.
  if (role == "heading" && (type == "serif" || type == "serif-small")) {
    // A title in a serif face, 29 points (22 when small), regular weight.
    QLabel* label = wrapping(b.text());
    QFont font(QStringLiteral("serif"));
    font.setStyleHint(QFont::Serif);
    font.setPointSize(type == "serif" ? 29 : 22);
    label->setFont(font);
    return b.kr(label);
  }
  if (role == "heading") {
    QLabel* label = wrapping(b.text());
    QFont font = label->font();
    font.setPixelSize(headingSize(b.level, member2(b.node, "style", "type") == "display"));
    font.setWeight(QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.6);
    label->setFont(font);
    return b.kr(label);
  }
  if (role == "text") {
    QLabel* label = wrapping(valueOrText(b));
    const UiTextStyle style = UiBuilder::textStyle(b.node, label->font());
    label->setFont(style.font);
    if (style.colour) setTextColour(label, *style.colour);
    return b.kr(label);
  }
  if (role == "status" || role == "alert") {
    return b.kr(wrapping(b.text(), role == "status" ? kGreyText : kDangerColour, 13));
  }
  if (role == "label") {
    // A "label" node becomes an empty widget of no size, so the caller still gets a widget but its
    // text takes no room.
    auto* blank = new QWidget;
    blank->setFixedSize(0, 0);
    return blank;
  }
  if (role == "separator") {
    auto* rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Plain);
    // A plain frame draws its line in the foreground colour, which this makes the palette's Mid,
    // the theme's outline variant.
    rule->setForegroundRole(QPalette::Mid);
    rule->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return b.kr(rule);
  }
  if (role == "badge") return b.kr(new Badge(valueOrText(b)));
  if (role == "tooltip") return b.kr(wrapping(QStringLiteral("ⓘ ") + b.text(), kGreyText, 12));
  const bool decorative = isTrue(member(b.node, "decorative"));
  if (role == "image" || role == "media") {
    if (decorative) {
      auto* blank = new QWidget;
      blank->setFixedSize(40, 40);
      return blank;
    }
    QString text = b.nameText();
    if (role == "media") text += " (media)";
    return b.kr(placeholder(text));
  }
  if (role == "icon") {
    const Json& symbol = member(b.node, "symbol");
    // is_string comes first because get<std::string> throws on any other type. A symbol without a
    // picture goes on to the glyphs below.
    if (const std::optional<IconRole> picture = symbol.is_string() ? symbolRole(symbol.get<std::string>()) : std::nullopt) {
      // A display icon is drawn large, any other at the size of a heading.
      const int size = member2(b.node, "style", "type") == "display" ? 56 : 28;
      auto* label = new QLabel;
      label->setPixmap(roleIcon(*picture, b.builder.theme().onSurface).pixmap(size, size));
      label->setFixedSize(size, size);
      if (decorative) return label;
      label->setAccessibleName(b.nameText());
      return b.kr(label);
    }
    const QString glyph = symbol.is_string() ? symbolGlyph(symbol.get<std::string>()) : QString();
    if (decorative) return plainLabel(glyph);
    // A symbol with no glyph either shows the node's name in its place.
    return b.kr(plainLabel(glyph.isEmpty() ? b.nameText() : glyph));
  }
  if (role == "busy") return b.kr(new Spinner);
  // Of the display roles, only "progress" and "meter" are left at this point.
  return bar(b);
}

}  // namespace ui
