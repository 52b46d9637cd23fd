// The prose reader's page. Every block is built at once into a tree of
// boxes (so every anchor can be scrolled to), each inside a guard that
// draws a placeholder for a block that cannot be drawn; nesting deeper than
// kBlockDepthLimit is drawn as a placeholder too. A paragraph is one text
// layout whose link and note runs are ranges resolved through the reader's
// target list. Text is laid out when it comes near the view and keeps its
// shaping, so a later width only breaks the lines again; until then a
// block's height is estimated from its length.
#include <QtCore/QPointer>
#include <QtCore/QPropertyAnimation>
#include <QtCore/QTimer>
#include <QtGui/QAccessible>
#include <QtGui/QAccessibleInterface>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextLayout>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <functional>
#include <optional>

#include "viewer/pictures.h"
#include "viewer/prose_reader.h"
#include "viewer/scene_painter.h"

namespace velmar::viewer {
namespace {

// Compared with the depth that Builder::block receives; a block beyond it is drawn as a
// placeholder in place of its content.
constexpr int kBlockDepthLimit = 128;
constexpr int kPageWidth = 880;
// A narrower page does not squeeze a table below this width; the table scrolls sideways in its own
// area.
constexpr int kTableMinWidth = 620;
// The layout width of text that does not wrap. It is a quarter of INT_MAX, which leaves room to
// add paddings without overflowing an int.
constexpr int kUnbounded = INT_MAX / 4;

// The page's named colours; each has a light and a dark value, chosen by
// the palette's window colour when painting.
enum class Ink : uint8_t {
  // The order must match the rows of kColours in colourOf, which is indexed by these values.
  // `count` stays last, because it sizes that table. The values also travel as plain ints through
  // ProseReader::styled.
  none, ink, muted, accent, line, code, headerRow, contents, caution, cautionBar, placeholder, card, count
};

QColor colourOf(Ink ink, bool dark) {
  static constexpr std::array<std::array<QRgb, 2>, static_cast<size_t>(Ink::count)> kColours = {{
      {0x00000000, 0x00000000},  // none
      {0xFF1F2328, 0xFFE6E8EB},  // ink
      {0xFF6B7280, 0xFF9AA3AE},  // muted
      {0xFF2F5D8A, 0xFF8DB8E8},  // accent
      {0xFFD8DEE4, 0xFF3A424C},  // line
      {0xFFF3F4F6, 0xFF2A2F36},  // code
      {0xFFEEF2F6, 0xFF2B333D},  // header row
      {0xFFF5F7FA, 0xFF232A31},  // contents
      {0xFFFFF7E6, 0xFF3A3122},  // caution
      {0xFFE0A100, 0xFFE0A100},  // caution bar
      {0xFFFBEAEA, 0xFF4A2A2A},  // placeholder
      {0xFFFFFFFF, 0xFF1C2127},  // card and table rows
  }};
  return QColor::fromRgba(kColours[static_cast<size_t>(ink)][dark ? 1 : 0]);
}

// Lightness runs from 0 to 255, so a window colour in its lower half makes the page dark.
bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Turns a reference such as "styles.strong" into the name "strong"; a text without a dot is
// returned whole.
std::string afterLastDot(const std::string& text) {
  const size_t dot = text.rfind('.');
  return dot == std::string::npos ? text : text.substr(dot + 1);
}

QFont fontOf(int size, int weight = 400, qreal spacing = 0) {
  QFont font = QApplication::font();
  font.setPixelSize(size);
  font.setWeight(static_cast<QFont::Weight>(weight));
  if (spacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
  return font;
}

// The width of an average character of a font, measured once per font.
qreal averageWidth(const QFont& font) {
  // Shared by all readers and not locked, so it belongs to the interface thread. After 64 fonts
  // nothing more is stored, and further fonts are measured at each call.
  static std::map<QString, qreal> widths;
  const QString key = font.key();
  auto found = widths.find(key);
  if (found != widths.end()) return found->second;
  const qreal width = QFontMetricsF(font).averageCharWidth();
  if (widths.size() < 64) widths.emplace(key, width);
  return width;
}

}  // namespace

// ---- Boxes -------------------------------------------------------------------

struct Placement {
  QRect near;          // text meeting this rectangle is laid out
  bool all = false;    // lay out every text
  bool commit = true;  // record rectangles and move embedded widgets
};

// The node type of the page. `place` runs from the root down, giving each box its corner and width
// and taking back its height, and `paint` then uses the rectangles it committed. Placing with
// `commit` off must leave the rectangles and embedded widgets alone, since it only measures.
struct ProseBox {
  virtual ~ProseBox() = default;
  // The height at `width` with the top-left corner at `origin`.
  virtual int place(const Placement& at, QPoint origin, int width) = 0;
  virtual void paint(QPainter& painter, const QRect& clip, bool dark) = 0;
  // Adds the text boxes below this one, in page order. ProseBlocks casts everything collected to
  // TextBox, so no other kind of box may add itself.
  virtual void collect(std::vector<ProseBox*>&) {}
  QRect rect;  // as last committed
};

namespace {

struct SpaceBox : ProseBox {
  explicit SpaceBox(int h) : height(h) {}
  int place(const Placement& at, QPoint origin, int width) override {
    if (at.commit) rect = QRect(origin, QSize(width, height));
    return height;
  }
  void paint(QPainter&, const QRect&, bool) override {}
  int height;
};

// Colours are kept as names, apart from the text formats, and are looked up at paint time. A
// change between light and dark thus needs a repaint but no new shaping.
struct ColourSpan {
  int start = 0, length = 0;
  Ink fg = Ink::none, bg = Ink::none;
};

struct LinkSpan {
  int start = 0, length = 0;
  QString target;
  QString label;
};

// A picture inside a paragraph, drawn over its stand-in character: a
// no-break space widened to the picture's width. Until its bytes are
// decoded, and when they do not decode, it is a small placeholder box.
struct InlinePicture {
  static constexpr int kPendingSide = 24;
  int position = 0;           // of the stand-in in the text
  std::string key;            // of the decoded picture in the reader
  std::string rotate;         // "quarter-start", "quarter-end", "half" or none
  std::optional<ProseNode> scene;  // a scene drawn as the picture
  QImage image;               // once decoded, turned as `rotate` says
  QSizeF natural{kPendingSide, kPendingSide};
  QSize drawn;                // as last laid out

  // The picture's own size, made narrower (keeping its shape) to fit.
  QSize sizeWithin(int width) const {
    // A picture of 800 by 500 in a width of 400 is scaled by 0.5 to 400 by 250. It is not
    // enlarged, each side is at least 1, and a width of 0 or less leaves it unscaled.
    const qreal w = std::max<qreal>(1, natural.width()), h = std::max<qreal>(1, natural.height());
    const qreal scale = width > 0 && w > width ? width / w : 1;
    return QSize(std::max(1, qRound(w * scale)), std::max(1, qRound(h * scale)));
  }

  void show(const QImage& decoded) {
    if (decoded.isNull()) return;  // refused: the placeholder stays
    QTransform turn;
    if (rotate == "quarter-end") turn.rotate(90);
    else if (rotate == "quarter-start") turn.rotate(-90);
    else if (rotate == "half") turn.rotate(180);
    image = turn.isIdentity() ? decoded : decoded.transformed(turn);
    // The size in layout units: 600 pixels at a device ratio of 2 count as 300. It is read from
    // the turned image, so a quarter turn has already swapped the sides.
    natural = QSizeF(image.size()) / image.devicePixelRatio();
  }

  void paint(QPainter& painter, const QRect& box) const {
    if (scene) {
      const double w = number(scene->field("space").field("width"), 800);
      const double h = number(scene->field("space").field("height"), 500);
      painter.save();
      painter.setClipRect(box);
      painter.translate(box.topLeft());
      // Maps the scene's own units onto the box: a scene 800 wide in a box 400 wide is drawn at
      // 0.5. The clip set before it keeps shapes that reach past the scene out of the text around
      // it.
      painter.scale(box.width() / w, box.height() / h);
      ScenePainter(*scene, nullptr, ThemeColours{}).paint(painter);
      painter.restore();
    } else if (!image.isNull()) {
      painter.save();
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      painter.drawImage(QRectF(box), image);
      painter.restore();
    } else {
      drawImagePlaceholder(painter, QRectF(box));
    }
  }
};

}  // namespace

// One text: shaped once, broken into lines at the width it is placed at;
// the heights of the last few widths are kept for estimates.
struct TextBox : ProseBox {
  QString key, text;
  QFont font;
  QList<QTextLayout::FormatRange> formats;
  std::vector<ColourSpan> colours;
  std::vector<LinkSpan> links;
  std::vector<InlinePicture> pictures;
  Ink fg = Ink::ink, bg = Ink::none;
  int pad = 0;
  // A multiple of the font's pixel size, and the least height of a line: 16 at 1.7 gives 27.2.
  qreal lineHeight = 1.7;
  bool wrap = true;
  bool heading = false;

  // Null means that the text must be shaped again. Resetting it is how a change of picture size
  // takes effect.
  std::unique_ptr<QTextLayout> layout;
  // `laidWidth` is the inner width of the last line breaking, without padding, and -1 before the
  // first. `laidHeight` and `naturalWidth` include the padding.
  int laidWidth = -1, laidHeight = 0, naturalWidth = 0;
  // Pairs of inner width and height, filled in turn so that the oldest is replaced. A width of -1
  // marks a free entry.
  std::array<std::pair<int, int>, 4> heights{{{-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}}};
  size_t nextHeight = 0;
  qreal charWidth = 0;  // set by the builder
  // The selected range while a paint runs, and its colours.
  int selectFrom = 0, selectTo = 0;
  QColor highlight, highlightedText;

  // Text that does not wrap has one layout for all widths, so a resize does not lay it out again.
  // For wrapped text the result is at least 1, even when the padding takes up the whole width.
  int inner(int width) const { return wrap ? std::max(1, width - 2 * pad) : kUnbounded; }
  qreal linePixels() const { return lineHeight * font.pixelSize(); }

  int estimate(int width) const {
    // A width laid out before gives its exact height back, so going back to a recent width does
    // not make the page jump.
    for (const auto& [w, h] : heights) {
      if (w == width) return h;
    }
    const qreal perLine = std::max<qreal>(1, width);
    const int breaks = static_cast<int>(text.count(QChar::LineSeparator));
    // For example, 200 characters of 8 pixels in a width of 400 make 4 lines; at 27.2 pixels a
    // line that is 108.8, rounded up to 109, plus the padding. Forced line breaks are added on
    // top.
    const int lines = wrap ? std::max(1, static_cast<int>(std::ceil(text.size() * charWidth / perLine))) + breaks
                           : breaks + 1;
    return static_cast<int>(std::ceil(lines * linePixels())) + 2 * pad;
  }

  // Pictures take the width they are drawn at as the letter spacing of
  // their stand-in; a width that changes their size shapes the text again.
  void fitPictures(int width) {
    bool changed = false;
    for (InlinePicture& picture : pictures) {
      const QSize size = picture.sizeWithin(width);
      changed = changed || size != picture.drawn;
      picture.drawn = size;
    }
    if (changed) layout.reset();
  }

  QList<QTextLayout::FormatRange> pictureFormats() const {
    QList<QTextLayout::FormatRange> out = formats;
    const qreal advance = QFontMetricsF(font).horizontalAdvance(QChar(QChar::Nbsp));
    for (const InlinePicture& picture : pictures) {
      QTextLayout::FormatRange range;
      range.start = picture.position;
      range.length = 1;
      range.format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
      range.format.setFontLetterSpacing(picture.drawn.width() - advance);
      out.push_back(range);
    }
    return out;
  }

  // The height of the tallest picture in a line.
  int pictureHeight(const QTextLine& line) const {
    int tallest = 0;
    for (const InlinePicture& picture : pictures) {
      if (picture.position >= line.textStart() && picture.position < line.textStart() + line.textLength())
        tallest = std::max(tallest, picture.drawn.height());
    }
    return tallest;
  }

  void lay(int width) {
    // Must run before the test below, because it may drop the layout that the test relies on.
    fitPictures(width);
    if (laidWidth == width && layout) return;
    if (!layout) {
      layout = std::make_unique<QTextLayout>(text, font);
      // Keeps the layout data after endLayout, which the layout would otherwise mostly discard;
      // later line breaking and drawing use it.
      layout->setCacheEnabled(true);
      QTextOption option;
      option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::ManualWrap);
      layout->setTextOption(option);
      layout->setFormats(pictures.empty() ? formats : pictureFormats());
    }
    const qreal lh = linePixels();
    qreal y = 0, natural = 0;
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
      line.setLineWidth(width);
      // A picture stands on the baseline: what rises above the text's
      // ascent makes the line taller.
      const qreal above = pictures.empty() ? 0 : std::max<qreal>(0, pictureHeight(line) - line.ascent());
      const qreal content = line.height() + above;
      const qreal h = std::max(lh, content);
      // Centres the content in a line that is taller than it: 19 pixels of text in a line of 27.2
      // start 4.1 down. The room for a picture that rises above the ascent is put on top, so the
      // text keeps its baseline below it.
      line.setPosition(QPointF(0, y + (h - content) / 2 + above));
      y += h;
      natural = std::max(natural, line.naturalTextWidth());
    }
    layout->endLayout();
    laidWidth = width;
    // At least one line is counted, so an empty text still takes up a line's height.
    laidHeight = static_cast<int>(std::ceil(std::max(y, lh))) + 2 * pad;
    naturalWidth = static_cast<int>(std::ceil(natural)) + 2 * pad;
    heights[nextHeight] = {width, laidHeight};
    nextHeight = (nextHeight + 1) % heights.size();
  }

  int place(const Placement& at, QPoint origin, int width) override {
    const int w = inner(width);
    int h = laidWidth == w && layout ? laidHeight : estimate(w);
    // The estimate decides whether the box meets the near rectangle. Only then, or when all text
    // is asked for, is the text really laid out, and the exact height replaces the estimate. Boxes
    // farther off keep the estimate and move the boxes after them by it.
    if (laidWidth != w && (at.all || QRect(origin, QSize(width, h)).intersects(at.near))) {
      lay(w);
      h = laidHeight;
    }
    if (at.commit) rect = QRect(origin, QSize(width, h));
    return h;
  }

  // With the colour spans and the selection in the highlight colours.
  void paint(QPainter& painter, const QRect& clip, bool dark) override {
    if (!rect.intersects(clip)) return;
    // Text exposed while it still had only an estimate is laid out here so that it can be drawn.
    // The rectangle keeps its estimated height until the next placement.
    lay(inner(rect.width()));
    if (bg != Ink::none) painter.fillRect(rect, colourOf(bg, dark));
    QList<QTextLayout::FormatRange> overlay;
    overlay.reserve(static_cast<qsizetype>(colours.size()) + 1);
    for (const ColourSpan& span : colours) {
      QTextLayout::FormatRange range;
      range.start = span.start;
      range.length = span.length;
      if (span.fg != Ink::none) range.format.setForeground(colourOf(span.fg, dark));
      if (span.bg != Ink::none) range.format.setBackground(colourOf(span.bg, dark));
      overlay.push_back(range);
    }
    // Added after the colour spans, so the highlight lies over them where the two overlap.
    if (selectTo > selectFrom) {
      QTextLayout::FormatRange range;
      range.start = selectFrom;
      range.length = selectTo - selectFrom;
      range.format.setBackground(highlight);
      range.format.setForeground(highlightedText);
      overlay.push_back(range);
    }
    painter.setPen(colourOf(fg, dark));
    layout->draw(&painter, rect.topLeft() + QPoint(pad, pad), overlay, clip);
    for (const InlinePicture& picture : pictures) {
      const QRect box = pictureRect(picture);
      if (!box.isEmpty() && box.intersects(clip)) picture.paint(painter, box);
    }
  }

  // Where a picture is drawn, in the widget: on the baseline of its line.
  QRect pictureRect(const InlinePicture& picture) const {
    if (!layout || picture.drawn.isEmpty()) return {};
    const QTextLine line = layout->lineForTextPosition(picture.position);
    if (!line.isValid()) return {};
    const QPointF origin = QPointF(rect.topLeft() + QPoint(pad, pad));
    const qreal x = line.cursorToX(picture.position);
    // The lower edge sits on the baseline: line top plus ascent, less the picture's height. `lay`
    // has made room above the text for this.
    return QRectF(origin + QPointF(x, line.y() + line.ascent() - picture.drawn.height()), QSizeF(picture.drawn))
        .toRect();
  }
  void collect(std::vector<ProseBox*>& out) override { out.push_back(this); }

  // The text position under a point of the widget, and the link there.
  int positionAt(QPoint point, const LinkSpan** link) const {
    if (link) *link = nullptr;
    if (!layout || layout->lineCount() == 0) return 0;
    const QPointF local = QPointF(point - rect.topLeft() - QPoint(pad, pad));
    for (int i = 0; i < layout->lineCount(); ++i) {
      const QTextLine line = layout->lineAt(i);
      const bool last = i + 1 == layout->lineCount();
      // The last line also takes the points below it, so a click under a text lands in its last
      // line.
      if (local.y() >= line.y() + line.height() && !last) continue;
      if (local.y() < 0 && i == 0 && point.y() < rect.top()) return 0;
      const int position = line.xToCursor(local.x());
      // A link counts only where its line really has text, not in the empty space after a short
      // line. The 4 pixels above and below make thin lines easier to hit.
      if (link && local.x() >= 0 && local.x() <= line.naturalTextWidth() && local.y() >= line.y() - 4 &&
          local.y() <= line.y() + line.height() + 4) {
        // The position above is the nearest gap between characters, which past the middle of a
        // letter is already the next one. A link needs the character under the point, so it is
        // asked for separately.
        const int under = line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
        for (const LinkSpan& span : links) {
          if (under >= span.start && under < span.start + span.length) *link = &span;
        }
      }
      return position;
    }
    return static_cast<int>(text.size());
  }

  QList<QRect> rangeRects(int start, int length) const {
    QList<QRect> out;
    if (!layout) return out;
    for (int i = 0; i < layout->lineCount(); ++i) {
      const QTextLine line = layout->lineAt(i);
      const int from = std::max(start, line.textStart());
      const int to = std::min(start + length, line.textStart() + line.textLength());
      if (from >= to) continue;
      // In right-to-left text the end lies left of the start, so the rectangle below is built from
      // the smaller and the larger of the two. A range that wraps gives one rectangle for each
      // line it touches.
      const qreal x1 = line.cursorToX(from), x2 = line.cursorToX(to);
      out.push_back(QRectF(QPointF(std::min(x1, x2), line.y()), QPointF(std::max(x1, x2), line.y() + line.height()))
                        .toAlignedRect()
                        .translated(rect.topLeft() + QPoint(pad, pad)));
    }
    return out;
  }
};

namespace {

enum class Decoration { none, card, bar };

struct ColumnBox : ProseBox {
  std::vector<std::unique_ptr<ProseBox>> children;
  QMargins pad;
  int maxWidth = 0;  // centred within wider widths when set
  Decoration decoration = Decoration::none;
  Ink bar = Ink::none, fill = Ink::none;

  // The column owns the box; the returned pointer is only for reaching it and ends with the
  // column.
  ProseBox* add(std::unique_ptr<ProseBox> box) {
    children.push_back(std::move(box));
    return children.back().get();
  }
  void space(int height) { add(std::make_unique<SpaceBox>(height)); }

  int place(const Placement& at, QPoint origin, int width) override {
    // With a limit of 900 in a width of 1100, the column moves 100 to the right and is placed 900
    // wide. The committed rectangle is the narrowed one, so a card or bar is drawn at that width.
    if (maxWidth > 0 && width > maxWidth) {
      origin.rx() += (width - maxWidth) / 2;
      width = maxWidth;
    }
    const int innerWidth = std::max(1, width - pad.left() - pad.right());
    int y = pad.top();
    // Each child starts where the heights before it end. A text that is laid out and differs from
    // its estimate thus moves everything below it.
    for (auto& child : children) y += child->place(at, origin + QPoint(pad.left(), y), innerWidth);
    y += pad.bottom();
    if (at.commit) rect = QRect(origin, QSize(width, y));
    return y;
  }

  void paint(QPainter& painter, const QRect& clip, bool dark) override {
    if (!rect.intersects(clip)) return;
    if (decoration == Decoration::card) {
      painter.save();
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(QPen(colourOf(Ink::line, dark), 1));
      painter.setBrush(colourOf(Ink::card, dark));
      painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
      painter.restore();
    } else if (decoration == Decoration::bar) {
      if (fill != Ink::none) painter.fillRect(rect, colourOf(fill, dark));
      painter.fillRect(QRect(rect.topLeft(), QSize(3, rect.height())), colourOf(bar, dark));
    }
    for (auto& child : children) {
      // Children are stacked from top to bottom, so once one starts below the clip, the rest do
      // too.
      if (child->rect.top() > clip.bottom()) break;
      child->paint(painter, clip, dark);
    }
  }
  void collect(std::vector<ProseBox*>& out) override {
    for (auto& child : children) child->collect(out);
  }
};

// A list row: the marker in a fixed column beside the item.
struct RowBox : ProseBox {
  std::unique_ptr<ProseBox> marker, item;
  int markerWidth = 28;
  int place(const Placement& at, QPoint origin, int width) override {
    const int a = marker->place(at, origin, markerWidth);
    const int b = item->place(at, origin + QPoint(markerWidth, 0), std::max(1, width - markerWidth));
    // The row is as high as the taller of the two; both start at the same top, so the marker
    // stands beside the first line.
    if (at.commit) rect = QRect(origin, QSize(width, std::max(a, b)));
    return std::max(a, b);
  }
  void paint(QPainter& painter, const QRect& clip, bool dark) override {
    if (!rect.intersects(clip)) return;
    marker->paint(painter, clip, dark);
    item->paint(painter, clip, dark);
  }
  void collect(std::vector<ProseBox*>& out) override {
    marker->collect(out);
    item->collect(out);
  }
};

// A child widget of the page in the flow: tables, code, the contents list
// and the header. Its height for a width comes from `heightFor`.
struct WidgetBox : ProseBox {
  // The widget belongs to its Qt parent and not to the box, and it may be gone first. The guarded
  // pointer then reads null and the box takes no height.
  QPointer<QWidget> widget;
  std::function<int(int)> heightFor;
  std::pair<int, int> last{-1, 0};
  int place(const Placement& at, QPoint origin, int width) override {
    // `heightFor` may lay out a whole table, so its answer is kept for the last width and asked
    // for again only when the width differs.
    if (last.first != width) last = {width, widget ? heightFor(width) : 0};
    if (at.commit) {
      rect = QRect(origin, QSize(width, last.second));
      if (widget) widget->setGeometry(rect);
    }
    return last.second;
  }
  // Nothing to draw here: the embedded widget paints itself as a child of the page.
  void paint(QPainter&, const QRect&, bool) override {}
};

}  // namespace

// ---- ProseBlocks --------------------------------------------------------------

namespace {
// Declared early because the constructor below installs it, while the classes it creates come
// further down.
QAccessibleInterface* proseAccessible(const QString& key, QObject* object);
}  // namespace

// `box` is an index into `texts_`, or -1 when no text lies at or above the point. `link` points
// into that text box and is meant for use at once.
struct ProseBlocks::Hit {
  int box = -1;
  int position = 0;
  const LinkSpan* link = nullptr;
};

ProseBlocks::ProseBlocks(bool lazy, QWidget* parent) : QWidget(parent), lazy_(lazy) {
  // A static initialiser runs once in the process, so the factory is installed once, however many
  // columns are made.
  static const bool installed = [] {
    QAccessible::installFactory(proseAccessible);
    return true;
  }();
  (void)installed;
  // Move events must arrive without a button held, or the cursor would not change over links.
  setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // A column that is not lazy lets its Qt layout ask for a height. A lazy one is sized by
  // `arrange`, and a height for width would have all of its text laid out.
  policy.setHeightForWidth(!lazy);
  setSizePolicy(policy);
}

ProseBlocks::~ProseBlocks() = default;

void ProseBlocks::setRoot(std::unique_ptr<ProseBox> root) {
  root_ = std::move(root);
  collectTexts();
  // No widget width equals -1, so a column that is not lazy is placed at its next paint even when
  // its size stays the same.
  placedWidth_ = -1;
  updateGeometry();
  update();
}

void ProseBlocks::collectTexts() {
  // The accessible items compare this number with the one they were built for and are made again
  // when it differs.
  ++generation_;
  // `texts_` holds plain pointers into the box tree, so it must be filled again whenever the root
  // is replaced.
  texts_.clear();
  if (root_) root_->collect(texts_);
}

int ProseBlocks::arrange(int width, const QRect& near) {
  // The resize below and the moves of embedded widgets can lead back here before the placement
  // ends. An inner call changes nothing and answers the present height.
  if (!root_ || arranging_) return height();
  arranging_ = true;
  Placement at;
  at.near = near;
  at.all = !lazy_;
  const int h = root_->place(at, QPoint(0, 0), std::max(1, width));
  placedWidth_ = width;
  // The owner leaves the size of a lazy column to this call; without it the scroll range would not
  // follow the text.
  if (lazy_ && (h != height() || width != this->width())) resize(width, h);
  arranging_ = false;
  update();
  return h;
}

int ProseBlocks::topOf(const ProseBox* box) const { return box ? box->rect.top() : 0; }

// The first text whose lower edge is at or below `y`. The reader uses it to hold the view in place
// while the width changes.
const ProseBox* ProseBlocks::textReaching(int y) const {
  for (ProseBox* box : texts_) {
    if (box->rect.bottom() >= y) return box;
  }
  return nullptr;
}

int ProseBlocks::heightForWidth(int width) const {
  if (!root_) return 0;
  Placement at;
  at.all = true;
  // Only measures, so rectangles and embedded widgets stay. The texts are still laid out at the
  // asked width, and `paint` lays them out again at the committed width when the two differ.
  at.commit = false;
  return root_->place(at, QPoint(0, 0), std::max(1, width));
}

QSize ProseBlocks::sizeHint() const {
  if (lazy_) return size();  // its owner sizes a lazy column
  int natural = 0;
  for (ProseBox* box : texts_) {
    auto* text = static_cast<TextBox*>(box);
    if (!text->wrap) {
      // Text that does not wrap asks for its full natural width, so that code can scroll sideways;
      // wrapped text has no say in the width.
      text->lay(kUnbounded);
      natural = std::max(natural, text->naturalWidth);
    }
  }
  const int width = std::max(natural, 200);
  return {width, heightForWidth(width)};
}

QSize ProseBlocks::minimumSizeHint() const { return {0, 0}; }

QList<QRect> ProseBlocks::pictureRects() const {
  QList<QRect> out;
  for (ProseBox* box : texts_) {
    auto* text = static_cast<TextBox*>(box);
    for (const InlinePicture& picture : text->pictures) {
      const QRect r = text->pictureRect(picture);
      if (!r.isEmpty()) out.push_back(r);
    }
  }
  return out;
}

void ProseBlocks::showPictures(const std::map<std::string, QImage>& decoded) {
  bool changed = false;
  for (ProseBox* box : texts_) {
    auto* text = static_cast<TextBox*>(box);
    bool shown = false;
    for (InlinePicture& picture : text->pictures) {
      auto found = decoded.find(picture.key);
      // Leaves alone a picture without a key, one that has not arrived and one already shown. The
      // same growing map can thus be passed in again for each new picture.
      if (picture.key.empty() || found == decoded.end() || !picture.image.isNull()) continue;
      picture.show(found->second);
      shown = true;
    }
    if (!shown) continue;
    // Laid out again at its next placement, with its picture's size.
    text->layout.reset();
    // The width and the remembered heights must go along with the layout. Otherwise `place` or
    // `estimate` would answer with a height from before the picture had its size.
    text->laidWidth = -1;
    text->heights.fill({-1, 0});
    changed = true;
  }
  if (!changed) return;
  ++generation_;
  placedWidth_ = -1;
  // A lazy page is placed again by its owner, which calls `reveal` after the pictures are shown.
  if (!lazy_) updateGeometry();
  update();
}

// A lazy column is skipped because its resize comes out of `arrange`, which has just placed the
// boxes.
void ProseBlocks::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!lazy_ && root_) {
    Placement at;
    at.all = true;
    root_->place(at, QPoint(0, 0), std::max(1, width()));
    placedWidth_ = width();
  }
}

void ProseBlocks::paintEvent(QPaintEvent* event) {
  if (!root_) return;
  // Catches a column whose root or pictures changed without a resize: both set `placedWidth_` to
  // -1, so the boxes are placed before they are drawn.
  if (!lazy_ && placedWidth_ != width()) {
    Placement at;
    at.all = true;
    root_->place(at, QPoint(0, 0), std::max(1, width()));
    placedWidth_ = width();
  }
  const QRect clip = event->rect();
  if (lazy_) {
    // Text placed by an estimate and exposed before its owner revealed it:
    // drawn now, placed again right after.
    for (ProseBox* box : texts_) {
      auto* text = static_cast<TextBox*>(box);
      if (text->rect.top() > clip.bottom()) break;
      if (text->rect.intersects(clip) && text->laidWidth != text->inner(text->rect.width())) {
        // Posted and not sent from within the paint, because the owner answers by placing and
        // resizing this widget. One request covers all the texts, so the loop ends here.
        QTimer::singleShot(0, this, [this] { emit stale(); });
        break;
      }
    }
  }
  // The selection, in page order, marks its texts for this paint.
  std::vector<TextBox*> marked;
  if (anchorBox_ >= 0 && focusBox_ >= 0) {
    // Pairs compare by box first and then by position, so a drag upwards gives the same ordered
    // range as one downwards. When both ends are equal, nothing is marked.
    const auto a = std::min(std::pair{anchorBox_, anchorPos_}, std::pair{focusBox_, focusPos_});
    const auto b = std::max(std::pair{anchorBox_, anchorPos_}, std::pair{focusBox_, focusPos_});
    for (int i = a.first; a != b && i <= b.first && i < static_cast<int>(texts_.size()); ++i) {
      auto* text = static_cast<TextBox*>(texts_[static_cast<size_t>(i)]);
      // The first text is marked from the start position and the last up to the end position;
      // texts in between are marked whole.
      text->selectFrom = i == a.first ? a.second : 0;
      text->selectTo = i == b.first ? b.second : static_cast<int>(text->text.size());
      text->highlight = palette().color(QPalette::Highlight);
      text->highlightedText = palette().color(QPalette::HighlightedText);
      marked.push_back(text);
    }
  }
  QPainter painter(this);
  root_->paint(painter, clip, isDark(palette()));
  // The range is lent to the text boxes for this paint only; the selection itself stays in the
  // anchor and focus members.
  for (TextBox* text : marked) text->selectFrom = text->selectTo = 0;
}

// Finds the text under a point or, failing that, the end of the last text that starts above it. A
// drag into a margin or a gap therefore still has a place to select to.
ProseBlocks::Hit ProseBlocks::hitAt(QPoint point) const {
  Hit hit;
  for (size_t i = 0; i < texts_.size(); ++i) {
    const QRect& r = texts_[i]->rect;
    if (r.isNull()) continue;
    if (r.top() > point.y()) break;
    if (point.y() <= r.bottom() && point.x() >= r.left() && point.x() <= r.right()) {
      hit.box = static_cast<int>(i);
      hit.position = static_cast<const TextBox*>(texts_[i])->positionAt(point, &hit.link);
      return hit;
    }
    // The loop goes on after this, because boxes can stand side by side. For a point in a list
    // item the marker before it is noted first, and then the item itself matches.
    hit.box = static_cast<int>(i);  // the last text above the point
    hit.position = static_cast<int>(static_cast<const TextBox*>(texts_[i])->text.size());
  }
  return hit;
}

void ProseBlocks::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  const Hit hit = hitAt(event->position().toPoint());
  // The target is copied as a string, so the release handler does not depend on a pointer into a
  // text box.
  pressedLink_ = hit.link ? hit.link->target : QString();
  // A press starts an empty selection at the point, which also clears the one before. Moving with
  // the button held then shifts only the focus end.
  anchorBox_ = focusBox_ = hit.box;
  anchorPos_ = focusPos_ = hit.position;
  update();
}

void ProseBlocks::mouseMoveEvent(QMouseEvent* event) {
  const Hit hit = hitAt(event->position().toPoint());
  if (event->buttons() & Qt::LeftButton) {
    if (hit.box >= 0 && (hit.box != focusBox_ || hit.position != focusPos_)) {
      focusBox_ = hit.box;
      focusPos_ = hit.position;
      update();
    }
    return;
  }
  setCursor(hit.link ? Qt::PointingHandCursor : Qt::IBeamCursor);
}

void ProseBlocks::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  const Hit hit = hitAt(event->position().toPoint());
  const QString pressed = pressedLink_;
  pressedLink_.clear();
  // A link opens only when press and release are on the same target and nothing was selected.
  // Dragging across a link therefore selects its text and does not follow it.
  if (!pressed.isEmpty() && hit.link && hit.link->target == pressed && selectedText().isEmpty()) {
    emit linkActivated(pressed);
  }
}

void ProseBlocks::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy) && !selectedText().isEmpty()) {
    QGuiApplication::clipboard()->setText(selectedText());
    return;
  }
  // Covers the texts of this column only. Table cells and code blocks are columns of their own in
  // embedded widgets, each with its own selection.
  if (event->matches(QKeySequence::SelectAll) && !texts_.empty()) {
    anchorBox_ = 0;
    anchorPos_ = 0;
    focusBox_ = static_cast<int>(texts_.size()) - 1;
    focusPos_ = static_cast<int>(static_cast<TextBox*>(texts_.back())->text.size());
    update();
    return;
  }
  // Keys not used here go to the base class, which lets them pass on to the parent, such as the
  // scroll area.
  QWidget::keyPressEvent(event);
}

void ProseBlocks::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* copy = menu.addAction("Copy");
  copy->setEnabled(!selectedText().isEmpty());
  // `exec` returns only after the menu is closed, so the menu on the stack is still there when the
  // action fires.
  connect(copy, &QAction::triggered, this, [this] { QGuiApplication::clipboard()->setText(selectedText()); });
  menu.exec(event->globalPos());
}

QString ProseBlocks::selectedText() const {
  if (anchorBox_ < 0 || focusBox_ < 0) return {};
  const auto a = std::min(std::pair{anchorBox_, anchorPos_}, std::pair{focusBox_, focusPos_});
  const auto b = std::max(std::pair{anchorBox_, anchorPos_}, std::pair{focusBox_, focusPos_});
  QStringList parts;
  for (int i = a.first; i <= b.first && i < static_cast<int>(texts_.size()); ++i) {
    const QString& text = static_cast<const TextBox*>(texts_[static_cast<size_t>(i)])->text;
    const int from = i == a.first ? a.second : 0;
    const int to = i == b.first ? b.second : static_cast<int>(text.size());
    parts << text.mid(from, std::max(0, to - from));
  }
  QString joined = parts.join('\n');
  // A forced line break is stored as a line separator character, so it becomes a newline here,
  // like the joint between two texts. With "abc" selected from 1 and "def" up to 2, the result is
  // "bc", a newline and "de".
  joined.replace(QChar::LineSeparator, '\n');
  return a == b ? QString() : joined;
}

std::vector<ShownText> ProseBlocks::shownTexts() const {
  std::vector<ShownText> out;
  out.reserve(texts_.size());
  for (ProseBox* box : texts_) {
    auto* text = static_cast<TextBox*>(box);
    // The last value tells whether the text is really laid out at its present width or still
    // stands on an estimate.
    out.push_back({text->key, text->text, text->font.pixelSize(), text->rect,
                   text->layout && text->laidWidth == text->inner(text->rect.width())});
  }
  return out;
}

QStringList ProseBlocks::texts(const QString& key) const {
  QStringList out;
  for (ProseBox* box : texts_) {
    auto* text = static_cast<TextBox*>(box);
    if (key.isEmpty() || text->key == key) out << text->text;
  }
  return out;
}

QList<QRect> ProseBlocks::linkRects(const std::string& target) const {
  QList<QRect> out;
  const QString wanted = qs(target);
  for (ProseBox* box : texts_) {
    auto* text = static_cast<TextBox*>(box);
    // A link that wraps adds one rectangle per line, and a text that is not laid out yet adds
    // none.
    for (const LinkSpan& link : text->links) {
      if (link.target == wanted) out << text->rangeRects(link.start, link.length);
    }
  }
  return out;
}

// ---- Accessibility -----------------------------------------------------------------

namespace {

// One text of a prose column for assistive tools: a heading or a static
// text, and after it each of its links ("Open note 2" for a note mark),
// which can be pressed.
class ProseItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  ProseItemAccessible(ProseBlocks* owner, QAccessibleInterface* parent, QString name, QAccessible::Role role,
                      QString target, QRect rect)
      : owner_(owner), parent_(parent), name_(std::move(name)), role_(role), target_(std::move(target)), rect_(rect) {}

  bool isValid() const override { return !owner_.isNull(); }
  // The item stands for a part of a widget and has no QObject of its own; Qt finds it by the
  // registered id.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return owner_ ? owner_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override { return parent_; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QString text(QAccessible::Text t) const override { return t == QAccessible::Name ? name_ : QString(); }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    // Turned into screen coordinates at each question, so the answer follows scrolling and window
    // moves.
    return owner_ ? QRect(owner_->mapToGlobal(rect_.topLeft()), rect_.size()) : QRect();
  }
  QAccessible::Role role() const override { return role_; }
  QAccessible::State state() const override {
    QAccessible::State s;
    s.readOnly = true;
    s.focusable = role_ == QAccessible::Link;
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    // Only links offer the action interface; headings and plain texts cannot be pressed.
    return type == QAccessible::ActionInterface && role_ == QAccessible::Link ? static_cast<QAccessibleActionInterface*>(this)
                                                                             : nullptr;
  }
  QStringList actionNames() const override {
    return role_ == QAccessible::Link ? QStringList{pressAction()} : QStringList{};
  }
  void doAction(const QString& name) override {
    // Sends the same signal as a click, so keyboard and assistive use take the reader's usual way
    // to the target.
    if (owner_ && role_ == QAccessible::Link && name == pressAction()) emit owner_->linkActivated(target_);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QPointer<ProseBlocks> owner_;
  QAccessibleInterface* parent_;
  QString name_;
  QAccessible::Role role_;
  QString target_;
  QRect rect_;
};

}  // namespace

class ProseBlocksAccessible : public QAccessibleWidget {
 public:
  explicit ProseBlocksAccessible(ProseBlocks* blocks) : QAccessibleWidget(blocks, QAccessible::Document) {}
  ~ProseBlocksAccessible() override { release(); }

  int childCount() const override { return static_cast<int>(items().size()); }
  QAccessibleInterface* child(int index) const override {
    const auto& list = items();
    if (index < 0 || index >= static_cast<int>(list.size())) return nullptr;
    return QAccessible::accessibleInterface(list[static_cast<size_t>(index)]);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto& list = items();
    for (size_t i = 0; i < list.size(); ++i) {
      // Items are registered by id, so each is looked up and compared by address; an interface
      // that is not among them gives -1.
      if (QAccessible::accessibleInterface(list[i]) == child) return static_cast<int>(i);
    }
    return -1;
  }

 private:
  ProseBlocks* blocks() const { return static_cast<ProseBlocks*>(widget()); }
  void release() {
    // Items were registered with Qt by hand, so each must be deleted by its id, both here on
    // rebuilding and in the destructor.
    for (QAccessible::Id id : ids_) QAccessible::deleteAccessibleInterface(id);
    ids_.clear();
  }
  // Made again whenever the column's texts change.
  const std::vector<QAccessible::Id>& items() const {
    // The accessibility questions are const, but the items are built only on the first of them, so
    // the cache is filled through this pointer.
    auto* self = const_cast<ProseBlocksAccessible*>(this);
    ProseBlocks* owner = blocks();
    // `built_` starts at -1. The ids stay the same while the generation does, so a tool that walks
    // the children sees a steady list.
    if (built_ == owner->generation_) return ids_;
    self->release();
    for (ProseBox* box : owner->texts_) {
      auto* text = static_cast<TextBox*>(box);
      self->ids_.push_back(QAccessible::registerAccessibleInterface(new ProseItemAccessible(
          owner, self, text->text, text->heading ? QAccessible::Heading : QAccessible::StaticText, {}, text->rect)));
      for (const LinkSpan& link : text->links) {
        // Links follow their text directly. Each gets the rectangle of the whole text, not that of
        // its own words.
        self->ids_.push_back(QAccessible::registerAccessibleInterface(
            new ProseItemAccessible(owner, self, link.label, QAccessible::Link, link.target, text->rect)));
      }
    }
    self->built_ = owner->generation_;
    return ids_;
  }

  std::vector<QAccessible::Id> ids_;
  int built_ = -1;
};

namespace {

QAccessibleInterface* proseAccessible(const QString& key, QObject* object) {
  if (key == "velmar::viewer::ProseBlocks") {
    if (auto* blocks = qobject_cast<ProseBlocks*>(object)) return new ProseBlocksAccessible(blocks);
  }
  // Null tells Qt that this factory does not serve the class, and Qt looks elsewhere.
  return nullptr;
}

}  // namespace

// ---- The spanning table -----------------------------------------------------------

namespace {

// The table of a prose page: rows of cells side by side, each cell a share
// of the width by its column span and as high as the tallest of its row,
// with row backgrounds and cell rules painted in the page's colours.
class ProseTable : public QFrame {
 public:
  struct Cell {
    ProseBlocks* blocks;
    // The cell's weight when the row's width is divided, taken from its column span.
    int share;
  };
  struct Row {
    bool header;
    std::vector<Cell> cells;
  };

  explicit ProseTable(QWidget* parent = nullptr) : QFrame(parent) {
    setObjectName("proseTable");
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  std::vector<Row> rows;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    int y = 1;
    // One pixel is the rule along the top and one the rule down the left side, so the rows share
    // the width less 1.
    for (const Row& row : rows) y += rowHeight(row, width - 1);
    return y;
  }
  QSize sizeHint() const override { return {kTableMinWidth, heightForWidth(kTableMinWidth)}; }

 protected:
  void resizeEvent(QResizeEvent*) override {
    int y = 1;
    for (const Row& row : rows) {
      const int h = rowHeight(row, width() - 1);
      std::vector<int> edges = edgesOf(row, width() - 1);
      for (size_t i = 0; i < row.cells.size(); ++i) {
        // The cell leaves its last pixel column and pixel row free for the rules. With edges 0 and
        // 50 it covers x from 1 to 49, and the rule is painted at 50.
        row.cells[i].blocks->setGeometry(1 + edges[i], y, edges[i + 1] - edges[i] - 1, h - 1);
      }
      y += h;
    }
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const bool dark = isDark(palette());
    const QColor line = colourOf(Ink::line, dark);
    int y = 1;
    for (const Row& row : rows) {
      // Heights and edges come from the same functions as in `resizeEvent`, so the rules fall into
      // the gaps left between the cells. A change to one of the two must be made in the other.
      const int h = rowHeight(row, width() - 1);
      painter.fillRect(QRect(1, y, width() - 1, h), colourOf(row.header ? Ink::headerRow : Ink::card, dark));
      std::vector<int> edges = edgesOf(row, width() - 1);
      for (size_t i = 1; i < edges.size(); ++i) painter.fillRect(QRect(edges[i], y, 1, h), line);
      painter.fillRect(QRect(1, y + h - 1, width() - 1, 1), line);
      y += h;
    }
    painter.fillRect(QRect(0, 0, width(), 1), line);
    painter.fillRect(QRect(0, 0, 1, y), line);
  }

 private:
  // Cell boundaries from 0 to `width`, by shares.
  static std::vector<int> edgesOf(const Row& row, int width) {
    int total = 0;
    for (const Cell& cell : row.cells) total += cell.share;
    std::vector<int> edges{0};
    int sum = 0;
    for (const Cell& cell : row.cells) {
      sum += cell.share;
      // Edges are computed from the running sum and not by adding rounded widths, so the last one
      // always meets the full width: 100 by three equal shares gives 0, 33, 66 and 100. The
      // product is made in 64 bits so that it cannot overflow an int.
      edges.push_back(total > 0 ? static_cast<int>(static_cast<long long>(width) * sum / total) : width);
    }
    return edges;
  }
  static int rowHeight(const Row& row, int width) {
    const std::vector<int> edges = edgesOf(row, width);
    int h = 0;
    for (size_t i = 0; i < row.cells.size(); ++i) {
      // Must use the same cell width as `resizeEvent`; otherwise a text could wrap into more lines
      // than the row has room for.
      h = std::max(h, row.cells[i].blocks->heightForWidth(std::max(1, edges[i + 1] - edges[i] - 1)));
    }
    return h + 1;
  }
};

}  // namespace

// ---- The builder ------------------------------------------------------------------

class ProseReader::Builder {
 public:
  // `anchors` says whether block identifiers are recorded as places to jump to. It is on for the
  // page and off for the contents of a note.
  Builder(ProseReader& reader, bool anchors) : reader_(reader), root_(reader.root_), anchors_(anchors) {}

  std::unique_ptr<ProseBox> block(const ProseNode& node, int depth, QWidget* host) {
    std::unique_ptr<ProseBox> drawn;
    try {
      drawn = depth > kBlockDepthLimit ? unsupported("nesting") : unguarded(node, depth, host);
    } catch (const std::exception& failure) {
      drawn = unsupported(failure.what());
    }
    // Recorded after the guard, so a link to a block drawn as a placeholder still has a place to
    // go. The map keeps plain pointers, so the page must keep the box; a later block with the same
    // identifier takes over the entry.
    if (auto id = node.identifier(); id && anchors_) reader_.anchors_[*id] = drawn.get();
    return drawn;
  }

  std::unique_ptr<TextBox> text(const QString& content, int size, Ink fg, int weight = 400, qreal spacing = 0,
                                qreal lineHeight = 1.2) {
    auto box = std::make_unique<TextBox>();
    box->text = content;
    // In a header row only text of normal weight is raised to 600; text that asked for another
    // weight keeps it.
    box->font = fontOf(size, strong_ && weight == 400 ? 600 : weight, spacing);
    box->fg = fg;
    box->lineHeight = lineHeight;
    // Measured from the finished font, since the height estimates are based on it. Code that
    // changes the font later must measure again.
    box->charWidth = averageWidth(box->font);
    return box;
  }

  std::unique_ptr<ProseBox> unsupported(const std::string& what) {
    auto box = text("Unsupported in this preview: " + qs(what), 14, Ink::ink);
    box->key = "unsupported";
    box->bg = Ink::placeholder;
    box->pad = 6;
    return box;
  }

  // The blocks of `nodes` in a column of their own widget (table cells, notes).
  ProseBlocks* blocksWidget(const std::vector<ProseNode>& nodes, int depth, int margin, QWidget* parent) {
    auto* widget = new ProseBlocks(false, parent);
    connect(widget, &ProseBlocks::linkActivated, &reader_,
            [r = &reader_](const QString& target) { r->navigate(target.toStdString()); });
    auto column = std::make_unique<ColumnBox>();
    column->pad = QMargins(margin, margin, margin, margin);
    // The new widget is passed on as the host, so tables and code inside these blocks become its
    // children and are placed in its coordinates.
    for (const ProseNode& child : nodes) column->add(block(child, depth, widget));
    widget->setRoot(std::move(column));
    return widget;
  }

  // Set while the cells of a header row are built, and read by `text` for the whole depth of those
  // cells.
  bool strong_ = false;

 private:
  std::unique_ptr<ProseBox> unguarded(const ProseNode& node, int depth, QWidget* host) {
    const std::string kind = node.field("block").text();
    if (kind == "contents") return contents(host);
    if (kind == "section") return section(node, depth, host);
    if (kind == "paragraph") return paragraph(node);
    if (kind == "list") return list(node, depth, host);
    // A list item adds nothing of its own; the marker beside it comes from `list`.
    if (kind == "list-item") return children(node, depth, host);
    if (kind == "table") return table(node, depth, host);
    if (kind == "quotation") return quotation(node, depth, host);
    if (kind == "code") return code(node, host);
    return unsupported(kind);
  }

  std::unique_ptr<ColumnBox> children(const ProseNode& node, int depth, QWidget* host) {
    auto column = std::make_unique<ColumnBox>();
    for (const ProseNode& child : node.field("children").items()) column->add(block(child, depth, host));
    return column;
  }

  static std::unique_ptr<WidgetBox> embedded(QWidget* widget, std::function<int(int)> heightFor) {
    auto box = std::make_unique<WidgetBox>();
    box->widget = widget;
    box->heightFor = std::move(heightFor);
    return box;
  }

  std::unique_ptr<ProseBox> contents(QWidget* host) {
    auto* box = new QFrame(host);
    box->setObjectName("contents");
    reader_.styled(box, "#contents { background: %1; border-radius: 8px; }", static_cast<int>(Ink::contents));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(0);
    auto* caption = new QLabel("IN THIS DOCUMENT");
    caption->setFont(fontOf(11, 700, 1.5));
    reader_.styled(caption, "color: %1;", static_cast<int>(Ink::muted));
    layout->addWidget(caption);
    layout->addSpacing(8);
    for (const ProseNode& top : root_.field("content").items()) {
      // Only top-level sections are listed; other blocks, and sections within sections, are passed
      // over.
      if (top.field("block").text() != "section") continue;
      auto* entry = new QPushButton(qs(top.field("name").plain()));
      entry->setFlat(true);
      reader_.styled(entry, "color: %1; text-align: left;", static_cast<int>(Ink::accent));
      const std::optional<std::string> id = top.identifier();
      entry->setObjectName(qs("toc-" + id.value_or("")));
      // The identifier is copied into the handler, so the button does not depend on the node. A
      // section without an identifier is still listed, but its button leads nowhere.
      if (id) QObject::connect(entry, &QPushButton::clicked, entry, [r = &reader_, t = *id] { r->navigate(t); });
      layout->addWidget(entry, 0, Qt::AlignLeft);
    }
    // The box asks for the same height at all widths, since its entries do not wrap.
    return embedded(box, [box](int) { return box->sizeHint().height(); });
  }

  std::unique_ptr<ProseBox> section(const ProseNode& node, int depth, QWidget* host) {
    auto column = std::make_unique<ColumnBox>();
    column->space(12);
    auto heading = text(qs(node.field("name").plain()), depth == 0 ? 27 : 23, Ink::ink, 600, -0.5, 1.3);
    heading->key = "heading";
    heading->heading = true;
    column->add(std::move(heading));
    column->space(18);
    // The deeper level is what gives a section inside a section the smaller heading of 23 in place
    // of 27.
    for (const ProseNode& child : node.field("children").items()) column->add(block(child, depth + 1, host));
    column->space(22);
    return column;
  }

  // Appends one run to `box`: its text, its font changes and its colours.
  void run(const ProseNode& node, TextBox& box) {
    const auto append = [&box](const QString& span, const QTextCharFormat& format, Ink fg, Ink bg) {
      const int start = static_cast<int>(box.text.size());
      box.text += span;
      // Spans are recorded only where they change something; plain text adds neither a format nor
      // a colour.
      if (format.propertyCount() > 0) box.formats.push_back({start, static_cast<int>(span.size()), format});
      if (fg != Ink::none || bg != Ink::none) box.colours.push_back({start, static_cast<int>(span.size()), fg, bg});
      // The start is handed back so that links and pictures can record where their characters
      // stand in the joined text.
      return start;
    };
    if (node.kind() == "text") {
      append(qs(node.text()), {}, Ink::none, Ink::none);
      return;
    }
    const std::string kind = node.field("kind").text();
    if (kind == "text") {
      QTextCharFormat format;
      Ink bg = Ink::none;
      const std::string name = afterLastDot(node.field("style").text());
      if (!name.empty()) {
        // The style reference is looked up in the document's own styles. An unknown name gives
        // null nodes, the tests below all fail, and the run stays plain.
        const ProseNode properties = root_.field("styles").field(name).field("properties");
        if (properties.field("slant").text() == "italic") format.setFontItalic(true);
        if (properties.field("weight").text() == "700") format.setFontWeight(QFont::Bold);
        if (properties.field("family").text() == "mono") {
          format.setFontFamilies({"monospace"});
          format.setFontStyleHint(QFont::Monospace);
          bg = Ink::code;
        }
      }
      append(qs(node.field("text").text()), format, Ink::none, bg);
      return;
    }
    if (kind == "link" || kind == "note") {
      const std::string target = node.field("to").text();
      // Links and notes share one count, in order of first appearance: after a link to one target,
      // a note to another shows "[2]". A target met again keeps its first number, because
      // `try_emplace` leaves an existing entry alone.
      auto [at, fresh] = reader_.numbers_.try_emplace(target, static_cast<int>(reader_.numbers_.size()) + 1);
      QTextCharFormat format;
      format.setFontUnderline(true);
      QString shown, label;
      if (kind == "link") {
        shown = label = qs(node.field("content").plain());
      } else {
        shown = QString("[%1]").arg(at->second);
        // Assistive tools read this label, since "[2]" alone does not say what pressing it does.
        label = QString("Open note %1").arg(at->second);
        format.setProperty(QTextFormat::FontPixelSize, 13);
        format.setFontWeight(QFont::DemiBold);
      }
      const int start = append(shown, format, Ink::accent, Ink::none);
      box.links.push_back({start, static_cast<int>(shown.size()), qs(target), label});
      return;
    }
    // A line break ends the line inside the paragraph; a tab advances to
    // the layout's next tab stop.
    if (kind == "break") {
      append(QString(QChar::LineSeparator), {}, Ink::none, Ink::none);
      return;
    }
    if (kind == "tab") {
      append(QString(QChar::Tabulation), {}, Ink::none, Ink::none);
      return;
    }
    if (kind == "image") {
      picture(node, box, append(QString(QChar::Nbsp), {}, Ink::none, Ink::none));
      return;
    }
    // An inline kind the reader does not know is marked in place.
    append("Unsupported in this preview: " + qs(kind.empty() ? node.kind() : kind), {}, Ink::none, Ink::placeholder);
  }

  // An image run: a scene is drawn as it is; a document resource or a
  // data URL is decoded in the background and shown when it arrives.
  void picture(const ProseNode& node, TextBox& box, int position) {
    InlinePicture picture;
    picture.position = position;
    picture.rotate = node.field("rotate").text();
    const ProseNode source = node.field("source");
    if (!source.field("scene").isNull() && !source.field("space").isNull()) {
      picture.scene = source;
      const ProseNode space = source.field("space");
      const double w = number(space.field("width"), 800), h = number(space.field("height"), 500);
      if (std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0) {
        // The sides are capped at 4096 one by one, so an extreme scene size cannot blow up the
        // layout. A missing side counts as 800 or 500.
        picture.natural = QSizeF(std::min(w, 4096.0), std::min(h, 4096.0));
      } else {
        picture.scene.reset();  // no usable size: the placeholder
      }
      box.pictures.push_back(std::move(picture));
      return;
    }
    std::optional<PictureBytes> bytes;
    const std::string named = source.text();
    if (named.starts_with("resources.")) {
      // "resources." has 10 characters; what follows is the name under the document's "resources".
      const ProseNode resource = root_.field("resources").field(named.substr(10));
      bytes = embeddedPicture(resource.field("bytes"));
      if (bytes) bytes->mediaType = resource.field("media-type").text();
      picture.key = named;
    } else {
      bytes = embeddedPicture(source);
      picture.key = imageKey(source);
    }
    // Asking twice for the same key does no harm: requestPicture lets only the first one through,
    // so a picture used in several places is decoded once.
    if (bytes && !bytes->bytes.isEmpty()) reader_.requestPicture(picture.key, std::move(*bytes));
    else picture.key.clear();  // nothing to decode: the placeholder stays
    // A picture decoded earlier, such as one repeated in a note opened later, is shown at once and
    // gets its right size at the first layout.
    if (auto found = reader_.pictures_.find(picture.key); found != reader_.pictures_.end())
      picture.show(found->second);
    box.pictures.push_back(std::move(picture));
  }

  std::unique_ptr<ProseBox> paragraph(const ProseNode& node) {
    auto box = text("", 16, Ink::ink, 400, 0, 1.7);
    box->key = "paragraph";
    for (const ProseNode& item : node.field("content").items()) run(item, *box);
    auto column = std::make_unique<ColumnBox>();
    // The caution style is drawn as a box around the text, so it is handled here and not among the
    // run formats. The padding of 11 on the left leaves room for the bar, which is 3 wide.
    if (node.field("style").text() == "styles.caution") {
      auto barred = std::make_unique<ColumnBox>();
      barred->decoration = Decoration::bar;
      barred->bar = Ink::cautionBar;
      barred->fill = Ink::caution;
      barred->pad = QMargins(11, 8, 8, 8);
      barred->add(std::move(box));
      column->add(std::move(barred));
    } else {
      column->add(std::move(box));
    }
    column->space(15);
    return column;
  }

  std::unique_ptr<ProseBox> list(const ProseNode& node, int depth, QWidget* host) {
    const bool numbered = !node.field("numbering").isNull();
    if (numbered) {
      const std::string name = afterLastDot(node.field("numbering").text());
      if (root_.field("numbering").field(name).field("style").text() != "decimal") {
        // The check comes before any item is built, so an unsupported numbering replaces the whole
        // list by one placeholder. An unknown numbering name ends here too, since its style reads
        // as "".
        return unsupported("non-decimal numbering");
      }
    }
    auto column = std::make_unique<ColumnBox>();
    int number = 0;
    for (const ProseNode& child : node.field("children").items()) {
      ++number;
      auto row = std::make_unique<RowBox>();
      auto marker = text(numbered ? QString::number(number) + "." : QString("•"), 16, Ink::accent, 400, 0, 1.7);
      // The key names the step, such as "step-3", so a single marker can be found through
      // ProseBlocks::texts.
      marker->key = numbered ? "step-" + QString::number(number) : QString("marker");
      row->marker = std::move(marker);
      row->item = block(child, depth, host);
      column->add(std::move(row));
    }
    column->space(12);
    return column;
  }

  static int spanOf(const ProseNode& cell, const char* axis) {
    const std::string text = cell.field("span").field(axis).text();
    // Nine digits are at most 999999999, which fits an int, so `stoi` cannot overflow. An absent
    // span, a sign or any other character counts as a span of 1.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return 1;
    return std::stoi(text);
  }

  std::unique_ptr<ProseBox> table(const ProseNode& node, int depth, QWidget* host) {
    auto column = std::make_unique<ColumnBox>();
    column->space(14);
    column->add(text(qs(node.field("name").plain()), 14, Ink::muted));
    column->space(10);
    auto* scroll = new QScrollArea(host);
    scroll->setObjectName("tableScroll");
    scroll->setFrameShape(QFrame::NoFrame);
    // `heightFor` below gives the area the table's full height, so only sideways scrolling is ever
    // needed.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* grid = new ProseTable;
    const bool wasStrong = strong_;
    for (const ProseNode& rowNode : node.field("children").items()) {
      ProseTable::Row row{rowNode.field("repeat").text() == "header", {}};
      // Set before the cells are built, because `text` fixes the weight when a box is made.
      strong_ = row.header;
      for (const ProseNode& cellNode : rowNode.field("children").items()) {
        const int columns = spanOf(cellNode, "columns");
        ProseBlocks* cell = nullptr;
        // A cell that spans rows becomes a placeholder with a share of 1; the other cells of its
        // row are built as usual.
        if (spanOf(cellNode, "rows") != 1) {
          cell = new ProseBlocks(false, grid);
          auto placeholder = std::make_unique<ColumnBox>();
          placeholder->add(unsupported("row spans"));
          cell->setRoot(std::move(placeholder));
          row.cells.push_back({cell, 1});
          continue;
        }
        cell = blocksWidget(cellNode.field("children").items(), depth, 8, grid);
        cell->setObjectName(columns >= 2 ? "table-span-" + QString::number(columns) : QString("tableCell"));
        // The clamp turns a span of 0 into 1 and bounds the sum of shares that edgesOf divides by.
        row.cells.push_back({cell, std::clamp(columns, 1, 255)});
      }
      grid->rows.push_back(std::move(row));
    }
    strong_ = wasStrong;
    grid->setMinimumWidth(kTableMinWidth);
    scroll->setWidget(grid);
    const int bar = scroll->horizontalScrollBar()->sizeHint().height();
    column->add(embedded(scroll, [grid, bar](int width) {
      // In a width of 500 the table is measured at its minimum of 620, and the height of the
      // scroll bar is added so that the bar does not cover the last row.
      return grid->heightForWidth(std::max(width, kTableMinWidth)) + (width < kTableMinWidth ? bar : 0);
    }));
    column->space(14);
    return column;
  }

  std::unique_ptr<ProseBox> quotation(const ProseNode& node, int depth, QWidget* host) {
    auto column = std::make_unique<ColumnBox>();
    column->decoration = Decoration::bar;
    column->bar = Ink::accent;
    column->pad = QMargins(11, 8, 8, 8);
    for (const ProseNode& child : node.field("children").items()) column->add(block(child, depth, host));
    column->add(text(qs(node.field("source").plain()), 13, Ink::muted));
    return column;
  }

  std::unique_ptr<ProseBox> code(const ProseNode& node, QWidget* host) {
    QStringList lines;
    for (const ProseNode& line : node.field("lines").items()) lines << qs(line.text());
    auto* scroll = new QScrollArea(host);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    auto* inner = new ProseBlocks(false);
    inner->setObjectName("code");
    // The lines become one text joined by line separators, so a selection can run across them and
    // the block is shaped as a whole.
    auto box = text(lines.join(QChar::LineSeparator), 13, Ink::ink, 400, 0, 1.7);
    box->font.setFamilies({"monospace"});
    box->font.setStyleHint(QFont::Monospace);
    // `text` measured the page font; the estimate needs the width of the font set just above.
    box->charWidth = averageWidth(box->font);
    box->key = "code";
    box->wrap = false;
    box->pad = 10;
    box->bg = Ink::code;
    // Stays good after the move below, because moving the owner does not move the box; it then
    // lives as long as the root of `inner`.
    TextBox* shown = box.get();
    auto column = std::make_unique<ColumnBox>();
    column->add(std::move(box));
    inner->setRoot(std::move(column));
    scroll->setWidget(inner);
    const int bar = scroll->horizontalScrollBar()->sizeHint().height();
    return embedded(scroll, [shown, inner, bar](int width) {
      shown->lay(kUnbounded);
      // The minimum width makes the scroll area scroll sideways for long lines and not squeeze
      // them. Room for the bar is added only when the text is wider than the block.
      inner->setMinimumWidth(shown->naturalWidth);
      return shown->laidHeight + (shown->naturalWidth > width ? bar : 0);
    });
  }

  ProseReader& reader_;
  const ProseNode& root_;
  bool anchors_;
};

// ---- The reader -------------------------------------------------------------------

ProseReader::ProseReader(ProseNode readable, QString output, QWidget* parent)
    : ProseReader(std::move(readable), [text = std::move(output)] { return text; }, parent) {}

ProseReader::ProseReader(ProseNode readable, std::function<QString()> output, QWidget* parent)
    : QWidget(parent), root_(std::move(readable)), output_(std::move(output)) {
  // Must run after the members are set: the builder reads `root_` all the way through.
  build();
}

ProseReader::~ProseReader() = default;

void ProseReader::build() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea;
  // `arrange` sets the page's size itself; a resizable widget would be stretched by the scroll
  // area against it.
  scroll_->setWidgetResizable(false);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(scroll_);
  message_ = new QLabel;
  message_->setObjectName("proseMessage");
  message_->setStyleSheet("background: #323232; color: white; padding: 10px;");
  message_->hide();
  outer->addWidget(message_);

  page_ = new ProseBlocks(true);
  page_->setObjectName("prosePage");
  page_->setAccessibleName(qs(root_.field("title").text()));
  connect(page_, &ProseBlocks::linkActivated, this, [this](const QString& target) { navigate(target.toStdString()); });
  // Queued, so that placing the page again does not begin inside the signal's sender.
  connect(page_, &ProseBlocks::stale, this, &ProseReader::reveal, Qt::QueuedConnection);
  scroll_->setWidget(page_);

  auto column = std::make_unique<ColumnBox>();
  // The limit covers the column with its paddings of 26 on each side, so the card is at most 848
  // wide.
  column->maxWidth = kPageWidth + 20;
  column->pad = QMargins(26, 16, 26, 16);

  auto* header = new QWidget(page_);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  auto* book = new QLabel;
  book->setPixmap(style()->standardIcon(QStyle::SP_FileDialogContentsView).pixmap(22, 22));
  row->addWidget(book);
  row->addSpacing(10);
  auto* prose = new QLabel("PROSE");
  prose->setFont(fontOf(13, 700, 2.5));
  row->addWidget(prose);
  styled(prose, "color: %1;", static_cast<int>(Ink::accent));
  row->addStretch();
  auto* view = new QToolButton;
  view->setText("View document");
  view->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
  view->setIconSize(QSize(18, 18));
  view->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  view->setAutoRaise(true);
  connect(view, &QToolButton::clicked, this, &ProseReader::showDocument);
  row->addWidget(view);
  auto headerBox = std::make_unique<WidgetBox>();
  headerBox->widget = header;
  headerBox->heightFor = [header](int) { return header->sizeHint().height(); };
  column->add(std::move(headerBox));
  column->space(18);

  Builder builder(*this, true);
  auto card = std::make_unique<ColumnBox>();
  card->decoration = Decoration::card;
  card->pad = QMargins(28, 28, 28, 28);
  card->add(builder.text("A WENDLET READING PREVIEW", 11, Ink::muted, 400, 1.4));
  card->space(14);
  auto title = builder.text(qs(root_.field("title").text()), 34, Ink::ink, 600, -1, 1.2);
  title->key = "proseTitle";
  title->heading = true;
  card->add(std::move(title));
  card->space(28);
  // The blocks are given the page as their host, so embedded tables and code are placed in page
  // coordinates and scroll along.
  for (const ProseNode& top : root_.field("content").items()) card->add(builder.block(top, 0, page_));
  column->add(std::move(card));
  column->space(20);
  column->add(builder.text("Tavrel prose · Native Wendlet widgets", 12, Ink::muted));
  page_->setRoot(std::move(column));

  // The first resize of the viewport reaches `reveal` through this filter, and that is what first
  // places the page.
  scroll_->viewport()->installEventFilter(this);
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { reveal(); });
}

void ProseReader::styled(QWidget* widget, const char* css, int ink) {
  // Remembered so that `restyle` can fill in the colour again; a style sheet holds a fixed colour
  // and does not follow the palette by itself.
  styled_.push_back({widget, css, ink});
  widget->setStyleSheet(QString(css).arg(colourOf(static_cast<Ink>(ink), isDark(palette())).name()));
}

void ProseReader::restyle() {
  const bool dark = isDark(palette());
  for (const Styled& s : styled_) {
    // A styled widget can be deleted before the reader, and its entry is then passed over.
    if (s.widget) s.widget->setStyleSheet(QString(s.css).arg(colourOf(static_cast<Ink>(s.ink), dark).name()));
  }
  update();
}

void ProseReader::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Painted text picks its colours at each paint; only the style sheets need this step.
  if (event->type() == QEvent::PaletteChange) restyle();
}

bool ProseReader::eventFilter(QObject* watched, QEvent* event) {
  // Watches only; the event goes on to the viewport as usual.
  if (watched == scroll_->viewport() && event->type() == QEvent::Resize) reveal();
  return QWidget::eventFilter(watched, event);
}

// Lays out the text near the view. When the width changes, the text at the
// top of the view stays there.
void ProseReader::reveal() {
  // 0 means idle, 1 running, and 2 that another call came in while running. Arranging the page can
  // move the scroll bar, which calls this method again; the inner call only leaves a note.
  if (revealing_ > 0) {
    revealing_ = 2;
    return;
  }
  // Real heights replace estimates and may shift the view, which brings other text near it. The
  // loop repeats until nothing moves, with four passes as the bound.
  for (int pass = 0; pass < 4; ++pass) {
    revealing_ = 1;
    QScrollBar* bar = scroll_->verticalScrollBar();
    const int width = scroll_->viewport()->width();
    const int view = scroll_->viewport()->height();
    const int top = bar->value();
    // Only a change of width needs a held text, because all heights may then differ. At the very
    // top the page simply stays at the top.
    const ProseBox* kept = page_->width() != width && top > 0 ? page_->textReaching(top) : nullptr;
    const int offset = kept ? top - page_->topOf(kept) : 0;
    // Covers half a view above and half a view below the visible part: with a view of 800 at 1000,
    // the text from 600 to 2200 is laid out.
    page_->arrange(width, QRect(0, top - view / 2, width, view * 2));
    if (kept && page_->topOf(kept) + offset != bar->value()) bar->setValue(page_->topOf(kept) + offset);
    // Runs again when a call came in meanwhile or the position changed, by the line above or by
    // the scroll range shrinking.
    const bool again = revealing_ == 2 || bar->value() != top;
    revealing_ = 0;
    if (!again) break;
  }
}

void ProseReader::requestPicture(const std::string& key, PictureBytes bytes) {
  // A key is asked for once in the reader's life, and a picture that failed to decode is not tried
  // again.
  if (!requested_.insert(key).second) return;
  QPointer<ProseReader> self(this);
  decodePicture(std::move(bytes)).then([self, key](const platform::Result<QImage>& decoded) {
    // Decoding ends later, and the reader may be closed by then.
    if (!self) return;
    // A failure is stored as an empty image, which InlinePicture::show passes over, so the
    // placeholder stays.
    self->pictures_[key] = decoded.ok() ? decoded.value() : QImage();
    self->page_->showPictures(self->pictures_);
    // Table cells and open notes are columns of their own below the reader, so each is told as
    // well.
    for (ProseBlocks* blocks : self->findChildren<ProseBlocks*>()) {
      if (blocks != self->page_) blocks->showPictures(self->pictures_);
    }
    // New picture sizes change the heights, so the page is placed again around the present
    // position.
    self->reveal();
  });
}

void ProseReader::showDocument() {
  auto* dialog = new QDialog(this);
  // The dialog deletes itself on closing; `open` below returns at once, so nothing here waits for
  // it.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle("Presentation document");
  dialog->setObjectName("presentationDocument");
  auto* layout = new QVBoxLayout(dialog);
  auto* heading = new QLabel("Presentation document");
  heading->setFont(fontOf(18, 600));
  layout->addWidget(heading);
  auto* text = new QPlainTextEdit(output_());
  text->setReadOnly(true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  QFont font("monospace");
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(12);
  text->setFont(font);
  text->setFixedWidth(700);
  layout->addWidget(text);
  auto* close = new QPushButton("Close");
  connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
  layout->addWidget(close, 0, Qt::AlignRight);
  dialog->setModal(true);
  dialog->open();
}

void ProseReader::navigate(const std::string& target) {
  if (target.starts_with("notes.")) {
    // "notes." has 6 characters, and the rest is the name under the document's "notes". All other
    // targets are looked up among the block identifiers.
    const ProseNode note = root_.field("notes").field(target.substr(6));
    if (note.isNull()) {
      showMessage(qs("Unknown note: " + target));
      return;
    }
    openNote(target, note);
    return;
  }
  auto found = anchors_.find(target);
  ProseBox* block = found == anchors_.end() ? nullptr : found->second;
  if (!block) {
    showMessage(qs("This preview cannot open: " + target));
    return;
  }
  QScrollBar* bar = scroll_->verticalScrollBar();
  const int view = scroll_->viewport()->height();
  // Lay out the text around the block first, so that its place is known.
  const auto wantedTop = [this, block, view, bar] {
    // Lays out one view above and two below the block's present top. Its place may have rested on
    // estimates, so the top is read again afterwards.
    page_->arrange(scroll_->viewport()->width(), QRect(0, page_->topOf(block) - view, page_->width(), view * 3));
    // Leaves 8 percent of the free height above the block: with a view of 800 and a block of 100
    // it stops about 56 below the upper edge. The clamp keeps the goal within the scroll range.
    const int wanted = page_->topOf(block) - static_cast<int>(0.08 * (view - block->rect.height()));
    return std::clamp(wanted, bar->minimum(), bar->maximum());
  };
  auto* animation = new QPropertyAnimation(bar, "value", this);
  animation->setDuration(350);
  animation->setEndValue(wantedTop());
  // Text laid out on the way can move the block while the animation runs towards the old goal. The
  // place is worked out again at the end and corrected when it differs.
  connect(animation, &QPropertyAnimation::finished, this, [bar, wantedTop] {
    const int wanted = wantedTop();
    if (wanted != bar->value()) bar->setValue(wanted);
  });
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ProseReader::openNote(const std::string&, const ProseNode& note) {
  auto* sheet = new QDialog(this);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->setObjectName("note-body");
  sheet->setWindowTitle("Note");
  auto* layout = new QVBoxLayout(sheet);
  auto* heading = new QLabel("Note");
  heading->setFont(fontOf(22, 600));
  layout->addWidget(heading);
  // Anchors are off because the note's boxes go away with the dialog, while the reader's map keeps
  // plain pointers.
  Builder builder(*this, false);
  // Starting at depth 1 gives sections in a note the smaller heading.
  layout->addWidget(builder.blocksWidget(note.field("children").items(), 1, 0, sheet));
  auto* back = new QPushButton("Back to reading");
  connect(back, &QPushButton::clicked, sheet, &QDialog::accept);
  layout->addWidget(back, 0, Qt::AlignRight);
  sheet->setModal(true);
  sheet->resize(std::max(width(), 320), sheet->sizeHint().height());
  sheet->open();
}

void ProseReader::showMessage(const QString& text) {
  message_->setText(text);
  message_->show();
  QTimer::singleShot(4000, message_, [m = QPointer<QLabel>(message_), text] {
    // Hides the message only if it is still the one this timer was started for, so a newer message
    // with another text is not cut short.
    if (m && m->text() == text) m->hide();
  });
}

// `isHidden` looks at the label's own state, so a message counts as shown even while the window
// itself is not on screen.
QString ProseReader::message() const { return message_->isHidden() ? QString() : message_->text(); }

}  // namespace velmar::viewer
