/*
 * Paints a scene, held as a tree of ProseNode marks, onto a QPainter. ScenePainter::paint clears
 * the target list, fills the background white and hands the top-level marks to draw, which
 * recurses through groups and paints the other marks itself or through drawText and drawImage. One
 * Context travels through the whole walk and carries the coordinate quantum, the work count and
 * the group depth. The free functions decode node values into numbers, number arrays, colours and
 * image keys, and answer a fallback, an empty array or a transparent colour for input they cannot
 * read, so a malformed field usually costs one detail and not the picture. Named rectangles met on
 * the way are recorded in targets_, which therefore describes the latest paint.
 */
#include "viewer/scene_painter.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPalette>

#include <cmath>
#include <algorithm>
#include <functional>

#include "value/generated/records.h"
#include "viewer/limits.h"

namespace velmar::viewer {

namespace {

// Bounds the recursion of draw: groups at depths 0 to 63 are drawn, and one nested deeper is
// skipped with its children.
constexpr int kGroupDepthLimit = 64;

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The whole text must be a number: "12px" leaves `end` at the "p" and gives the fallback. Empty
// text is tested first because strtod would stop at its terminator and pass for a valid 0.
double parsed(const std::string& text, double fallback) {
  if (text.empty()) return fallback;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  return end && *end == '\0' ? v : fallback;
}

// Paths of quantum counts: op 0 moves, 1 draws a line, 2 a cubic, 5 closes.
QPainterPath pathOf(const ProseNode& mark, double q) {
  // Coordinates are one flat list consumed from `c` onwards. Multiplying by `q` turns the integer
  // counts into scene units before any op reads them.
  const std::vector<double> ops = arrayNumbers(mark.field("ops"));
  std::vector<double> coords = arrayNumbers(mark.field("coords"));
  for (double& c : coords) c *= q;
  QPainterPath path;
  size_t c = 0;
  for (double op : ops) {
    // An op not listed here needs no coordinates and draws nothing, so it is passed over without
    // shifting the ones that follow.
    const size_t need = op == 0 || op == 1 ? 2 : op == 2 ? 6 : 0;
    // Too few coordinates left ends the path and keeps what was built so far. `c` never passes the
    // size, so the unsigned subtraction cannot wrap.
    if (coords.size() - c < need) break;
    if (op == 0) path.moveTo(coords[c], coords[c + 1]);
    if (op == 1) path.lineTo(coords[c], coords[c + 1]);
    if (op == 2) path.cubicTo(coords[c], coords[c + 1], coords[c + 2], coords[c + 3], coords[c + 4], coords[c + 5]);
    if (op == 5) path.closeSubpath();
    c += need;
  }
  return path;
}

// The piece of a flattened contour between two lengths along it; `at`
// holds the length at the start of each point.
QPainterPath pieceOf(const QPolygonF& contour, const std::vector<double>& at, double from, double to) {
  // Interpolates the point at `length`, moving `segment` forward only, so successive calls must
  // ask for growing lengths. It stops at the last segment, which keeps `segment + 1` a valid
  // index.
  auto pointAt = [&](double length, size_t& segment) {
    while (segment + 2 < at.size() && at[segment + 1] < length) ++segment;
    // Two equal neighbouring points make a segment of length 0; t is then 0 and nothing is divided
    // by it.
    const double span = at[segment + 1] - at[segment];
    const double t = span > 0 ? std::clamp((length - at[segment]) / span, 0.0, 1.0) : 0.0;
    const QPointF a = contour[static_cast<qsizetype>(segment)], b = contour[static_cast<qsizetype>(segment + 1)];
    return a + (b - a) * t;
  };
  // Finds the segment holding `from`: the last point at or before it. With lengths 0, 10, 25 and
  // from = 12, upper_bound gives index 2, so the segment is 1. The cap at size - 2 covers a `from`
  // at the very end, and needs at least two points.
  size_t segment = static_cast<size_t>(std::upper_bound(at.begin(), at.end(), from) - at.begin());
  segment = segment == 0 ? 0 : std::min(segment - 1, at.size() - 2);
  QPainterPath piece;
  piece.moveTo(pointAt(from, segment));
  // Adds the corners lying inside the piece, so that a dash bends with the contour. With lengths
  // 0, 10, 25, a piece from 5 to 12 starts halfway along the first segment, passes through point 1
  // and ends 2/15 along the second.
  while (segment + 1 < at.size() - 1 && at[segment + 1] < to) {
    ++segment;
    piece.lineTo(contour[static_cast<qsizetype>(segment)]);
  }
  piece.lineTo(pointAt(to, segment));
  return piece;
}

// Strokes each contour on its own with the dash pattern restarting at its
// first entry; an odd pattern swaps dashes and gaps on each repeat. A
// contour needing more than kDashPieceLimit pieces is stroked solid from
// there on, so a tiny dash cannot freeze the interface.
void strokeDashed(QPainter& canvas, const QPainterPath& path, const std::vector<double>& dash) {
  // Curves arrive here already flattened to polygons. A contour of one point has no segment to
  // measure and would break pieceOf's indexing, so it is skipped.
  for (const QPolygonF& contour : path.toSubpathPolygons()) {
    if (contour.size() < 2) continue;
    std::vector<double> at(static_cast<size_t>(contour.size()), 0.0);
    for (qsizetype k = 1; k < contour.size(); ++k)
      at[static_cast<size_t>(k)] = at[static_cast<size_t>(k - 1)] + QLineF(contour[k - 1], contour[k]).length();
    const double total = at.back();
    double d = 0;
    for (int64_t i = 0; d < total; ++i) {
      if (i >= kDashPieceLimit) {
        canvas.drawPath(pieceOf(contour, at, d, total));
        break;
      }
      // The length comes from i modulo the pattern's size, while i's parity decides between dash
      // and gap. For the pattern 5, 2, 1 the fourth piece is 5 long again, but as a gap. `dash`
      // must not be empty, and its entries must be positive or `d` would not advance; draw checks
      // both before calling.
      const double e = std::min(d + dash[static_cast<size_t>(i) % dash.size()], total);
      if (i % 2 == 0) canvas.drawPath(pieceOf(contour, at, d, e));
      d = e;
    }
  }
}

}  // namespace

// State of one paint, shared by reference through the recursion. `items` counts marks and polyline
// points together against kPaintItemLimit, so neither many small marks nor one huge outline
// escapes the bound.
struct ScenePainter::Context {
  double q = 1;
  int64_t items = 0;
  int depth = 0;
};

// Builds the table that paintColour searches for named colours. Most entries follow the palette;
// danger, warning, success and info have no palette role here, so each has a light and a dark
// value, chosen by whether the window colour's lightness is below 128.
ThemeColours ThemeColours::of(const QPalette& p) {
  const bool dark = p.color(QPalette::Window).lightness() < 128;
  ThemeColours t;
  t.colours = {{"none", 0},
               {"surface", p.color(QPalette::Base).rgba()},
               {"surface-variant", p.color(QPalette::AlternateBase).rgba()},
               {"on-surface", p.color(QPalette::Text).rgba()},
               {"muted", p.color(QPalette::PlaceholderText).rgba()},
               {"accent", p.color(QPalette::Highlight).rgba()},
               {"on-accent", p.color(QPalette::HighlightedText).rgba()},
               {"danger", dark ? 0xFFF2B8B5u : 0xFFB3261Eu},
               {"warning", dark ? 0xFFFFCC80u : 0xFF9A5B00u},
               {"success", dark ? 0xFFA5D6A7u : 0xFF2E7D32u},
               {"info", dark ? 0xFF90CAF9u : 0xFF0B5CAD},
               {"border", p.color(QPalette::Mid).rgba()}};
  return t;
}

// Reads an int, or a value tagged "4" as mantissa times a power of ten, by joining the two into
// one decimal text: exponent -2 and mantissa 314 become "314e-2", which is 3.14. Any other kind or
// shape gives the fallback.
double number(const ProseNode& node, double fallback) {
  const std::string kind = node.kind();
  if (kind == "int") return parsed(node.text(), fallback);
  if (kind == "tagged" && node.tagged("4")) {
    // The inner node of the tag: [exponent, mantissa].
    const rt::Value bare = node.bare();
    std::vector<ProseNode> inner;
    if (bare.is_list() && bare.items().size() == 3) inner = ProseNode(bare.items().back()).items();
    if (inner.size() != 2) return fallback;
    return parsed(inner.back().text() + "e" + inner.front().text(), fallback);
  }
  return fallback;
}

// Unpacks a tagged byte string, spelled in hex, into doubles. A wrong kind, shape or tag gives an
// empty vector, which callers treat as having no elements.
std::vector<double> arrayNumbers(const ProseNode& node) {
  // Each tag maps to its element width in bytes and whether its elements are read as signed.
  static const std::map<std::string, std::pair<int, bool>> kTags = {
      {"64", {1, false}}, {"65", {2, false}}, {"66", {4, false}}, {"67", {8, true}},
      {"72", {1, true}},  {"73", {2, true}},  {"74", {4, true}},  {"75", {8, true}}};
  std::vector<double> out;
  const rt::Value bare = node.bare();
  if (node.kind() != "tagged" || !bare.is_list() || bare.items().size() != 3) return out;
  const rt::Value& tag = rt::item_at(bare, rt::rec::tagged_node::kTag);
  if (!tag.is_text()) return out;
  auto found = kTags.find(std::string(tag.text_view()));
  if (found == kTags.end()) return out;
  const rt::Value& bytes = bare.items().back();
  if (!bytes.is_list() || bytes.items().size() != 2 || !bytes.items().back().is_text()) return out;
  if (ProseNode(bytes).kind() != "bytes") return out;
  const std::string_view hex = bytes.items().back().text_view();
  const auto [width, isSigned] = found->second;
  // Rounds down, so trailing bytes too few for a whole element are ignored.
  const size_t elements = hex.size() / 2 / static_cast<size_t>(width);
  out.reserve(elements);
  for (size_t e = 0; e < elements; ++e) {
    uint64_t v = 0;
    // The first digit is the most significant: with width 2, "0102" becomes 258. A character that
    // is not a hex digit ends the decoding, and the elements before it are kept.
    for (int b = 0; b < width * 2; ++b) {
      const int digit = hexDigit(hex[e * static_cast<size_t>(width) * 2 + static_cast<size_t>(b)]);
      if (digit < 0) return out;
      v = (v << 4) | static_cast<uint64_t>(digit);
    }
    // Extends the sign bit into the upper bits: with width 1, "ff" is 255 with bit 7 set, and
    // becomes -1. Width 8 fills the integer already, and shifting by 64 would be undefined.
    if (isSigned && width < 8 && (v >> (width * 8 - 1)) & 1) v |= ~uint64_t{0} << (width * 8);
    out.push_back(isSigned ? static_cast<double>(static_cast<int64_t>(v)) : static_cast<double>(v));
  }
  return out;
}

// Answers 0, fully transparent, for whatever it cannot resolve, and draw takes an alpha of 0 as
// nothing to paint. A map is first reduced to its paint, or to its colour when the paint is
// "solid"; a paint tagged "70100" is a theme name and needs `theme`.
QRgb paintColour(const ProseNode& node, const ThemeColours* theme) {
  ProseNode paint = node;
  if (node.kind() == "map") {
    paint = node.field("paint");
    if (paint.text() == "solid") paint = node.field("colour");
  }
  std::string t = paint.text();
  if (paint.tagged("70100")) {
    if (!theme) return 0;
    auto found = theme->colours.find(t);
    return found == theme->colours.end() ? 0 : found->second;
  }
  if (t.empty() || t.front() != '#') return 0;
  t.erase(0, 1);
  // Three digits are doubled and six gain an opaque alpha in front: "#1af" becomes "11aaff", then
  // "ff11aaff". Eight digits are thus read with alpha first.
  if (t.size() == 3) t = std::string{t[0], t[0], t[1], t[1], t[2], t[2]};
  if (t.size() == 6) t = "ff" + t;
  // Sixteen digits are the most that fit in `v`; only the low 32 bits are returned.
  if (t.empty() || t.size() > 16) return 0;
  uint64_t v = 0;
  for (char c : t) {
    const int digit = hexDigit(c);
    if (digit < 0) return 0;
    v = (v << 4) | static_cast<uint64_t>(digit);
  }
  return static_cast<QRgb>(v & 0xFFFFFFFFu);
}

// Whoever fills a SceneImages map must use this same key, since drawImage looks pictures up by it.
// Embedded bytes are keyed by hash and hex length to avoid holding their whole text as a key;
// std::hash promises equal results only within one run of the program, so these keys must not be
// stored.
std::string imageKey(const ProseNode& source) {
  if (source.kind() == "bytes") {
    const rt::Value bare = source.bare();
    const std::string_view hex = bare.items().back().is_text() ? bare.items().back().text_view() : std::string_view();
    return "bytes:" + std::to_string(std::hash<std::string_view>{}(hex)) + ":" + std::to_string(hex.size());
  }
  return source.text();
}

// A null `images` is replaced by an empty map, so the other methods can dereference images_
// without checking.
ScenePainter::ScenePainter(ProseNode scene, std::shared_ptr<const SceneImages> images, ThemeColours theme)
    : scene_(std::move(scene)), images_(std::move(images)), theme_(std::move(theme)) {
  if (!images_) images_ = std::make_shared<SceneImages>();
}

// Asks for a repaint when the scene value differs or when the number of images has changed, as it
// does when another picture has been added.
bool ScenePainter::shouldRepaint(const ScenePainter& old) const {
  return !old.scene_.value().same(scene_.value()) || old.images_->size() != images_->size();
}

void ScenePainter::paint(QPainter& canvas) const {
  targets_.clear();
  try {
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.fillRect(canvas.window(), QColor(0xFF, 0xFF, 0xFF));
    Context context;
    // The quantum applies only to path marks and clip paths, through pathOf; the coordinates of
    // the other marks are used as they stand.
    context.q = number(scene_.field("precision").field("coordinate"), 1.0);
    for (const ProseNode& mark : scene_.field("scene").items()) draw(canvas, mark, "", context);
    canvas.restore();
  } catch (const std::exception&) {
    canvas.restore();  // the painter never fails a paint: what was drawn stays
  }
}

// Groups pass their name down: a mark without its own name takes that of the nearest named group
// around it. Once the item budget is spent, each further call returns at once and what is already
// painted stays.
void ScenePainter::draw(QPainter& canvas, const ProseNode& mark, const std::string& inherited, Context& context) const {
  if (++context.items > kPaintItemLimit) return;
  const std::string role = mark.field("role").text();
  const std::string own = mark.field("name").text();
  const std::string name = own.empty() ? inherited : own;
  if (role == "group") {
    if (context.depth >= kGroupDepthLimit) return;
    canvas.save();
    // The clip is the union of its paths and can only narrow the one already set by outer groups.
    // It lasts for the children alone, since the restore after them brings the outer clip back.
    const ProseNode clip = mark.field("clip");
    if (!clip.isNull()) {
      QPainterPath clipPath;
      for (const ProseNode& p : clip.field("paths").items()) clipPath.addPath(pathOf(p, context.q));
      canvas.setClipPath(clipPath, Qt::IntersectClip);
    }
    ++context.depth;
    for (const ProseNode& child : mark.field("children").items()) draw(canvas, child, name, context);
    --context.depth;
    canvas.restore();
    return;
  }
  const double x = number(mark.field("x")), y = number(mark.field("y"));
  const ProseNode fillNode = mark.field("fill");
  const ProseNode strokeNode = mark.field("stroke");
  const QRgb fill = paintColour(fillNode, &theme_);
  const QRgb stroke = paintColour(strokeNode, &theme_);
  QPainterPath path;
  if (role == "rect") {
    const QRectF rect(x, y, number(mark.field("width")), number(mark.field("height")));
    const double radius = number(mark.field("radius"));
    path.addRoundedRect(rect, radius, radius);
    // A named rectangle becomes a target whether or not its fill or stroke is visible. Targets are
    // added in drawing order, so a later one lies above an earlier one.
    if (!name.empty()) targets_.push_back({rect, name});
  } else if (role == "line") {
    path.moveTo(number(mark.field("x1")), number(mark.field("y1")));
    path.lineTo(number(mark.field("x2")), number(mark.field("y2")));
  } else if (role == "ellipse") {
    const double cx = number(mark.field("cx")), cy = number(mark.field("cy"));
    const double rx = number(mark.field("rx")), ry = number(mark.field("ry"));
    path.addEllipse(QRectF(cx - rx, cy - ry, 2 * rx, 2 * ry));
  } else if (role == "polyline" || role == "polygon") {
    bool first = true;
    for (const ProseNode& point : mark.field("points").items()) {
      // Points spend the same budget as marks. Running out here leaves the function before any
      // painting, so the outline is dropped whole and not shown cut short.
      if (++context.items > kPaintItemLimit) return;
      const QPointF p(number(point.field("x")), number(point.field("y")));
      if (first) path.moveTo(p);
      else path.lineTo(p);
      first = false;
    }
    if (role == "polygon" && !first) path.closeSubpath();
  } else if (role == "path") {
    path = pathOf(mark, context.q);
  } else if (role == "text") {
    return drawText(canvas, mark, fill);
  } else if (role == "image") {
    return drawImage(canvas, mark);
  } else {
    QFont font = canvas.font();
    font.setPixelSize(13);
    canvas.save();
    canvas.setFont(font);
    canvas.setPen(QColor(0xFF, 0x57, 0x22));
    const QFontMetricsF metrics(font);
    // drawText places text by its baseline, so the ascent is added to make `y` the top of the
    // message.
    canvas.drawText(QPointF(x, y + metrics.ascent()), QString::fromStdString("Unsupported scene mark: " + role));
    canvas.restore();
    return;
  }
  // The fill goes first so that the stroke stays visible on top of it. Overlapping parts follow
  // the winding rule unless the fill asks for "evenodd".
  if (qAlpha(fill) > 0) {
    path.setFillRule(fillNode.field("rule").text() == "evenodd" ? Qt::OddEvenFill : Qt::WindingFill);
    canvas.fillPath(path, QColor::fromRgba(fill));
  }
  if (qAlpha(stroke) == 0) return;
  const std::string cap = strokeNode.field("cap").text();
  const std::string join = strokeNode.field("join").text();
  QPen pen(QColor::fromRgba(stroke));
  pen.setWidthF(number(strokeNode.field("width"), 1.0));
  pen.setCapStyle(cap == "round" ? Qt::RoundCap : cap == "square" ? Qt::SquareCap : Qt::FlatCap);
  pen.setJoinStyle(join == "round" ? Qt::RoundJoin : join == "bevel" ? Qt::BevelJoin : Qt::MiterJoin);
  canvas.save();
  canvas.setPen(pen);
  canvas.setBrush(Qt::NoBrush);
  std::vector<double> dash;
  bool dashed = true;
  // One entry that is zero, negative or not finite turns the whole pattern off, and the outline is
  // drawn solid: 4, 0 gives a plain line. strokeDashed relies on this to move forward at each
  // step.
  for (const ProseNode& entry : strokeNode.field("dash").items()) {
    const double d = number(entry, 0);
    if (!std::isfinite(d) || d <= 0) dashed = false;
    dash.push_back(d);
  }
  // Each dash is drawn as a path of its own, so the pen's cap style shows at both ends of every
  // dash.
  if (dashed && !dash.empty()) strokeDashed(canvas, path, dash);
  else canvas.drawPath(path);
  canvas.restore();
}

void ScenePainter::drawText(QPainter& canvas, const ProseNode& mark, QRgb fill) const {
  const QString content = QString::fromStdString(mark.field("content").plain());
  QFont font = canvas.font();
  // The size is held between 1 and 4096 pixels before rounding, because setPixelSize needs a
  // positive integer and an extreme value would overflow it.
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(std::clamp(number(mark.field("size"), 14), 1.0, 4096.0)))));
  const QFontMetricsF metrics(font);
  const QStringList lines = content.split('\n');
  double width = 0;
  for (const QString& line : lines) width = std::max(width, metrics.horizontalAdvance(line));
  const std::string anchor = mark.field("anchor").text();
  const double dx = anchor == "middle" ? width / 2 : anchor == "end" ? width : 0;
  const double x = number(mark.field("x")) - dx;
  // The mark's `y` is the baseline of the first line, not the top of the text; later lines follow
  // at the font's line spacing.
  double baseline = number(mark.field("y"));
  canvas.save();
  canvas.setFont(font);
  canvas.setPen(QColor::fromRgba(fill));
  for (const QString& line : lines) {
    canvas.drawText(QPointF(x, baseline), line);
    baseline += metrics.lineSpacing();
  }
  canvas.restore();
}

void ScenePainter::drawImage(QPainter& canvas, const ProseNode& mark) const {
  const double x = number(mark.field("x")), y = number(mark.field("y"));
  const double w = number(mark.field("width")), h = number(mark.field("height"));
  auto found = images_->find(imageKey(mark.field("source")));
  // A missing picture and a null one both show the placeholder. Ruling out null images here also
  // keeps the width and height divided by below from being 0.
  if (found == images_->end() || found->second.isNull()) {
    if (w > 0 && h > 0) drawImagePlaceholder(canvas, QRectF(x, y, w, h));
    return;
  }
  // Written as a negated test so that a NaN size is refused along with zero and negative ones.
  if (!(w > 0 && h > 0)) return;
  const QImage& image = found->second;
  const double iw = image.width(), ih = image.height();
  // The larger ratio makes the picture cover the box, and the excess is cropped equally on both
  // sides. A 200 by 100 picture in a 50 by 50 box gets s = 0.5, so the middle 100 by 100 pixels
  // are used, starting at x = 50.
  const double s = std::max(w / iw, h / ih);
  const QRectF sourceRect((iw - w / s) / 2, (ih - h / s) / 2, w / s, h / s);
  canvas.save();
  canvas.setRenderHint(QPainter::SmoothPixmapTransform);
  canvas.drawImage(QRectF(x, y, w, h), image, sourceRect);
  canvas.restore();
}

// Changes pen, brush and font between save and restore, so the caller's painter state is
// unaffected. The message wraps within the box and is centred in it.
void drawImagePlaceholder(QPainter& canvas, const QRectF& box) {
  canvas.save();
  canvas.setPen(QPen(QColor(0x9E, 0x9E, 0x9E), 1, Qt::DashLine));
  canvas.setBrush(QColor(0xEE, 0xEE, 0xEE));
  canvas.drawRect(box);
  QFont font = canvas.font();
  font.setPixelSize(12);
  canvas.setFont(font);
  canvas.setPen(QColor(0x61, 0x61, 0x61));
  canvas.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, "Image not shown");
  canvas.restore();
}

}  // namespace velmar::viewer
