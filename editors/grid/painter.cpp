// Painting the grid: cells column by column with their header last, so a
// cell scrolled under the header is covered, then the gutter and the
// corner above everything.
#include "editors/grid/painter.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

#include "document/records/sheet.h"
#include "value/runtime.h"

namespace editors::grid {

namespace {

// These colours are fully opaque, and the painting order relies on it: a header, gutter or corner
// box must hide the cells painted before it.
constexpr QRgb kBackground = 0xFFF8FAF7;
constexpr QRgb kSelectedCell = 0xFFE8F2EB;
constexpr QRgb kCalculatedCell = 0xFFF4F8F1;
constexpr QRgb kCell = 0xFFFFFFFF;
constexpr QRgb kCellText = 0xFF334B3E;
constexpr QRgb kCalculatedText = 0xFF426D55;
constexpr QRgb kActive = 0xFF2C7153;
constexpr QRgb kSelectedHeader = 0xFFE2EDE2;
constexpr QRgb kHeader = 0xFFF0F5ED;
constexpr QRgb kLetters = 0xFF869688;
constexpr QRgb kRowNumbers = 0xFF7C9080;
constexpr QRgb kCorner = 0xFFEAF1E6;
constexpr QRgb kGridLine = 0xFFE3E9E2;
// Space between a text and its cell's sides.
constexpr double kPadding = 13;

// Without antialiasing the raster engine strokes a 0.6 px pen as one device
// pixel at 152/255 of the pen's colour (153/255 under a clip), which four
// filled rects give at a fraction of the cost; other transforms and
// fractional edges keep the pen.
constexpr int kGridLineAlpha = 152;

bool whole(double v) { return v == std::floor(v); }

}  // namespace

// Draws a cell's border by one of two routes. The four filled rects are used only for a pure
// whole-pixel translation without antialiasing, at full opacity and on whole coordinates; any
// other case takes the pen. The size test keeps opposite sides apart, since the line is
// translucent and a pixel filled twice would come out darker.
void outlineCell(QPainter& p, const QRectF& rect) {
  const QTransform& t = p.transform();
  if (t.type() > QTransform::TxTranslate || p.testRenderHint(QPainter::Antialiasing) || p.opacity() != 1.0 ||
      !whole(t.dx()) || !whole(t.dy()) || !whole(rect.left()) || !whole(rect.top()) || !whole(rect.right()) ||
      !whole(rect.bottom()) || rect.width() < 2 || rect.height() < 2) {
    p.setPen(QPen(QColor::fromRgba(kGridLine), 0.6));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect);
    return;
  }
  QColor line = QColor::fromRgba(kGridLine);
  line.setAlpha(kGridLineAlpha);
  const int x0 = static_cast<int>(rect.left()), y0 = static_cast<int>(rect.top());
  const int x1 = static_cast<int>(rect.right()), y1 = static_cast<int>(rect.bottom());
  // A QRect made from two points includes both, so a cell from 48 to 232 fills 185 pixels across.
  // The vertical sides start and stop one pixel short so that no corner is filled twice.
  p.fillRect(QRect(QPoint(x0, y0), QPoint(x1, y0)), line);
  p.fillRect(QRect(QPoint(x0, y1), QPoint(x1, y1)), line);
  p.fillRect(QRect(QPoint(x0, y0 + 1), QPoint(x0, y1 - 1)), line);
  p.fillRect(QRect(QPoint(x1, y0 + 1), QPoint(x1, y1 - 1)), line);
}

namespace {

void box(QPainter& p, const QRectF& rect, QRgb colour) {
  p.fillRect(rect, QColor::fromRgba(colour));
  outlineCell(p, rect);
}

struct TextOptions {
  bool bold = false;
  QRgb colour = kCellText;
  bool right = false;
  int size = 12;
};

// Draws one elided line, centred vertically and clipped one pixel inside the rectangle so that it
// cannot cover the border. The clip is intersected with the one already set, and save and restore
// bring the painter back to its former state.
void text(QPainter& p, TextCache& cache, const QString& content, const QRectF& rect, TextOptions o = {}) {
  if (content.isEmpty()) return;
  p.save();
  p.setClipRect(rect.adjusted(1, 1, -1, -1), Qt::IntersectClip);
  // The reference points into the cache and must not be kept past the next call to line(), which
  // may insert or remove entries.
  const TextCache::Line& line = cache.line(content, rect.width(), o.colour, o.size, o.bold);
  double x = o.right ? rect.right() - line.size.width() - kPadding : rect.left() + kPadding;
  double y = rect.top() + (rect.height() - line.size.height()) / 2;
  p.setFont(line.font);
  p.setPen(QColor::fromRgba(o.colour));
  p.drawStaticText(QPointF(x, y), line.text);
  p.restore();
}

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

// Hashes the same five values that line() puts into a key; the width and colour are among them, so
// the same text in a resized column gets an entry of its own.
size_t qHash(const TextCache::Key& key, size_t seed) {
  return qHashMulti(seed, key.text, key.width, key.colour, key.size, key.bold);
}

// Measuring, eliding and laying out happen only on a miss; a hit returns the stored line
// unchanged.
const TextCache::Line& TextCache::line(const QString& content, double width, QRgb colour, int size, bool bold) {
  Key key{content, width, colour, size, bold};
  auto found = lines_.find(key);
  if (found != lines_.end()) return found.value();
  Line line;
  line.font = QFont(QStringLiteral("Roboto"));
  line.font.setPixelSize(size);
  line.font.setWeight(bold ? QFont::DemiBold : QFont::Normal);
  QFontMetricsF metrics(line.font);
  // The 24 px leave room for the padding: a 184 px column has 160 px for its text. Below 24 px the
  // available width is held at 0.
  QString shown = metrics.elidedText(content, Qt::ElideRight, std::max(0.0, width - 24));
  line.text = QStaticText(shown);
  // Without this QStaticText guesses the format, and a cell holding markup would be drawn as rich
  // text instead of as typed.
  line.text.setTextFormat(Qt::PlainText);
  line.text.prepare(QTransform(), line.font);
  line.size = QSizeF(metrics.horizontalAdvance(shown), metrics.height());
  auto stored = lines_.insert(key, std::move(line));
  // Keys are added only on a miss, so order_ holds each cached key once, oldest first.
  order_.push_back(key);
  // Evicts by age of insertion, not by last use. Removing an entry can move others inside the
  // hash, so the new line has to be looked up again before it is returned.
  if (lines_.size() > kCapacity) {
    lines_.remove(order_.front());
    order_.pop_front();
    stored = lines_.find(key);
  }
  return stored.value();
}

// Both containers are emptied together; a key left in order_ would later count as the oldest entry
// while having no line.
void TextCache::clear() {
  lines_.clear();
  order_.clear();
}

// Columns are compared with same(), the quick test that changedRegion also tries before it looks
// at contents.
bool PaintInputs::operator==(const PaintInputs& o) const {
  return sheet == o.sheet && columns.same(o.columns) && rows == o.rows && edges == o.edges &&
         selection == o.selection && left == o.left && top == o.top && viewport == o.viewport;
}

// Works out what to repaint between two states, in viewport coordinates. No value means the
// difference cannot be narrowed down and everything must be repainted; an empty region means that
// nothing visible changed. Only changed texts and a changed selection are narrowed down.
std::optional<QRegion> changedRegion(const PaintInputs& before, const PaintInputs& after) {
  namespace column = velmar::records::grid_column;
  if (!after.sheet || !before.columns.is_list() || !after.columns.is_list() || before.rows != after.rows ||
      before.edges != after.edges || before.left != after.left || before.top != after.top ||
      before.viewport != after.viewport)
    return std::nullopt;
  const rt::ValueList& was = before.columns.items();
  const rt::ValueList& now = after.columns.items();
  // One more edge than columns is what makes edges[c + 1] valid for each column below.
  if (was.size() != now.size() || after.edges.size() != now.size() + 1) return std::nullopt;
  const double left = after.left, top = after.top;
  auto cellRect = [&](int64_t row, size_t c) {
    return QRectF(QPointF(after.edges[c], kHeaderHeight + kRowHeight * static_cast<double>(row)),
                  QPointF(after.edges[c + 1], kHeaderHeight + kRowHeight * static_cast<double>(row + 1)));
  };
  std::vector<QRectF> changed;
  Window window = visibleWindow(after.edges, after.rows, left, top, after.viewport);
  for (size_t c : window.columns) {
    if (c >= now.size() || was[c].same(now[c])) continue;
    const rt::Value& a = was[c];
    const rt::Value& b = now[c];
    // This equals the slot count only while kFormula is the last slot. If a slot were added after
    // it, each changed column would fail the size test and lead to a full repaint.
    const size_t width = column::kFormula + 1;
    if (!a.is_list() || !b.is_list() || a.items().size() != width || b.items().size() != width) return std::nullopt;
    // These slots affect the header, alignment or colours of a whole column, so a change in one of
    // them gives up on single cells.
    for (size_t slot : {column::kKey, column::kHeader, column::kType, column::kCalculated, column::kFormula})
      if (!rt::deep_equal(a.items()[slot], b.items()[slot])) return std::nullopt;
    const rt::Value& oldTexts = a.items()[column::kTexts];
    const rt::Value& newTexts = b.items()[column::kTexts];
    if (!oldTexts.is_list() || !newTexts.is_list() || oldTexts.items().size() != newTexts.items().size())
      return std::nullopt;
    // Stops at the stored texts, because the empty rows below them have no text that could change.
    for (int64_t j = window.firstRow; j < window.endRow && static_cast<size_t>(j) < newTexts.items().size(); ++j) {
      const rt::Value& x = oldTexts.items()[static_cast<size_t>(j)];
      const rt::Value& y = newTexts.items()[static_cast<size_t>(j)];
      // Texts that are equal but held in different values do not count as a change. Other values
      // that are not the same do, without a closer look.
      if (x.same(y) || (x.is_text() && y.is_text() && x.text_view() == y.text_view())) continue;
      changed.push_back(cellRect(j, c));
    }
  }
  if (before.selection != after.selection) {
    const double bottom = kHeaderHeight + kRowHeight * static_cast<double>(after.rows);
    // The old range has to lose its highlight and the new one has to gain it, so both are added.
    // For {2, 1, 0, 0} with edges 48, 232, 380 the cells run from x 48 to 380 and from y 62 to
    // 170.
    for (const Selection& s : {before.selection, after.selection}) {
      const int64_t rowLow = std::max<int64_t>(0, std::min(s[0], s[2])), rowHigh = std::max(s[0], s[2]);
      // Negative columns are raised to 0 before the cast, which would otherwise turn them into
      // huge indices.
      const auto columnLow = static_cast<size_t>(std::max<int64_t>(0, std::min(s[1], s[3])));
      const auto columnHigh = static_cast<size_t>(std::max<int64_t>(0, std::max(s[1], s[3])));
      // A range that starts beyond the last column has no cells here; one that only ends beyond it
      // is cut to the last column on the next line.
      if (columnLow >= now.size()) continue;
      const double x0 = after.edges[columnLow], x1 = after.edges[std::min(columnHigh, now.size() - 1) + 1];
      const double y0 = kHeaderHeight + kRowHeight * static_cast<double>(rowLow);
      const double y1 = std::min(bottom, kHeaderHeight + kRowHeight * static_cast<double>(rowHigh + 1));
      changed.emplace_back(QPointF(x0, y0), QPointF(x1, y1));                  // the cells
      changed.emplace_back(QPointF(x0, top), QPointF(x1, top + kHeaderHeight));  // their headers
      changed.emplace_back(QPointF(left, y0), QPointF(left + kGutterWidth, y1));  // their rows' gutter
    }
  }
  QRegion region;
  const QRectF shown(QPointF(0, 0), after.viewport);
  for (const QRectF& r : changed) {
    // Strokes on a cell's edge reach past it by a pixel or two.
    QRectF onScreen = r.translated(-left, -top).adjusted(-3, -3, 3, 3).intersected(shown);
    // Rounds outward to whole pixels, so a partly touched pixel is repainted too.
    if (!onScreen.isEmpty()) region += onScreen.toAlignedRect();
  }
  return region;
}

// Paints in content coordinates: the painter must already be shifted by the scroll position, and
// dirty must be given in the same coordinates. The edges must belong to the given sheet, since
// window indices are used on columnViews unchecked.
void paintGrid(QPainter& p, const PaintInputs& in, TextCache& cache, const QRectF& dirty) {
  const double left = in.left, top = in.top;
  // Slack for strokes that lie on a cell's edge.
  const QRectF reach = dirty.adjusted(-2, -2, 2, 2);
  // Fills the whole viewport whatever dirty says, leaving it to the painter's clip to limit the
  // effect. The viewport is marked opaque, so Qt does not erase it first, and areas without cells
  // get their colour only here.
  p.fillRect(QRectF(QPointF(left, top), in.viewport), QColor::fromRgba(kBackground));
  if (!in.sheet) return;
  const Selection& s = in.selection;
  const int64_t rowLow = std::min(s[0], s[2]), rowHigh = std::max(s[0], s[2]);
  const int64_t columnLow = std::min(s[1], s[3]), columnHigh = std::max(s[1], s[3]);
  Window window = visibleWindow(in.edges, in.rows, left, top, in.viewport);
  for (size_t i : window.columns) {
    const ColumnView& column = in.sheet->columnViews[i];
    const double x0 = in.edges[i], x1 = in.edges[i + 1];
    const auto c = static_cast<int64_t>(i);
    const bool numeric = column.type == "number";
    const QRgb ink = column.calculated ? kCalculatedText : kCellText;
    for (int64_t j = window.firstRow; j < window.endRow; ++j) {
      QRectF cell(QPointF(x0, kHeaderHeight + kRowHeight * static_cast<double>(j)),
                  QPointF(x1, kHeaderHeight + kRowHeight * static_cast<double>(j + 1)));
      if (!reach.intersects(cell)) continue;
      bool inside = j >= rowLow && j <= rowHigh && c >= columnLow && c <= columnHigh;
      box(p, cell, inside ? kSelectedCell : column.calculated ? kCalculatedCell : kCell);
      // Beyond the stored rows the value is empty and text() returns at once, so those cells show
      // only their box.
      text(p, cache, qs(column.value(j)), cell, {.colour = ink, .right = numeric});
      // Only the active cell gets the frame, not the whole range. Inset by 1, the 2 px pen stays
      // within the cell, so neighbours painted later do not cover half of it.
      if (j == s[0] && c == s[1]) {
        p.setPen(QPen(QColor::fromRgba(kActive), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(cell.adjusted(1, 1, -1, -1));
        p.fillRect(QRectF(QPointF(cell.right() - 5, cell.bottom() - 5), cell.bottomRight()), QColor::fromRgba(kActive));
      }
    }
    QRectF header(QPointF(x0, top), QPointF(x1, top + kHeaderHeight));
    // Skips only the header, the last part of this column, so a repaint of cells alone does not
    // touch it.
    if (!reach.intersects(header)) continue;
    box(p, header, c >= columnLow && c <= columnHigh ? kSelectedHeader : kHeader);
    text(p, cache, QString::fromStdString(gridLetter(c)), QRectF(QPointF(x0, top + 3), QPointF(x1, top + 26)),
         {.colour = kLetters, .size = 10});
    QString caption = qs(column.header.empty() ? column.key : column.header);
    if (column.calculated) caption.prepend(QString::fromUtf8("ƒ  "));
    text(p, cache, caption, QRectF(QPointF(x0, top + 26), QPointF(x1, top + 56)), {.bold = true});
  }
  // Runs after all the columns, so that a column scrolled partly under the gutter is covered by
  // it.
  for (int64_t j = window.firstRow; j < window.endRow; ++j) {
    QRectF gutter(QPointF(left, kHeaderHeight + kRowHeight * static_cast<double>(j)),
                  QPointF(left + kGutterWidth, kHeaderHeight + kRowHeight * static_cast<double>(j + 1)));
    if (!reach.intersects(gutter)) continue;
    box(p, gutter, j >= rowLow && j <= rowHigh ? kSelectedHeader : kHeader);
    // Row numbers start at 1, matching cellAddress, while j counts from 0.
    text(p, cache, QString::number(j + 1), gutter, {.colour = kRowNumbers, .right = true, .size = 10});
  }
  QRectF corner(QPointF(left, top), QPointF(left + kGutterWidth, top + kHeaderHeight));
  if (!reach.intersects(corner)) return;
  box(p, corner, kCorner);
  text(p, cache, QString::fromUtf8("▦"), corner, {.colour = kRowNumbers});
}

}  // namespace editors::grid
