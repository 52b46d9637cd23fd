// The vector painter: the desk, the page, the scene and the studio's
// overlays, or for export the scene alone clipped to the page. Connectors
// attached to dragged marks are re-routed through the document library's
// connector preview; a failure there, or an unknown path operation, is kept
// in `failure` and the stored mark is drawn (or the mark skipped), so that
// nothing thrown leaves a paint. A large scene of plain colours painted on
// a raster image is painted in horizontal bands on a few threads; each band
// computes its pixels exactly as one pass does, so the bytes are the same.
// The threads first prepare the scene's marks once for all bands (each the
// device rectangle its pixels stay within); the rows are then split so that
// the bands share the marks evenly, and each band draws only those that
// reach it. The prepared marks are only read while the bands paint.
#include <QtGui/QFontMetricsF>
#include <QtGui/QGlyphRun>
#include <QtGui/QLinearGradient>
#include <QtGui/QPaintEngine>
#include <QtGui/QPainter>
#include <QtGui/QRadialGradient>
#include <QtGui/QRawFont>
#include <QtGui/QTextLayout>
#include <QtSvg/QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "document/velmar.h"
#include "editors/vector/internal.h"
#include "platform/failure.h"
#include "value/value.h"

namespace editors::vector {

namespace {

const QColor kDesk = QColor::fromRgba(0xFFEDF0E9);
const QColor kDots = QColor::fromRgba(0xFFCBD5C6);
const QColor kPage = QColor::fromRgba(0xFFFFFEFB);
const QColor kOutline = QColor::fromRgba(0xFF537B62);

// Decimal text with four fraction digits, as the library's commands read them.
std::string fixed4(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", v);
  return std::string(text) == "-0.0000" ? "0.0000" : text;
}

// The resolved paint definition and ramp of a reference paint, or nulls.
struct Gradient {
  const Json* definition = nullptr;
  const Json* ramp = nullptr;
};

std::string referenceName(const Json& paint) {
  std::string ref = textOf(member(paint, "$ref"));
  size_t dot = ref.rfind('.');
  return dot == std::string::npos ? ref : ref.substr(dot + 1);
}

Gradient gradientOf(const Json& paint, const Json& projection) {
  Gradient g;
  if (!paint.is_object() || !paint.contains("$ref")) return g;
  const Json& def = member(member(projection, "paints"), referenceName(paint).c_str());
  if (!def.is_object()) return g;
  g.definition = &def;
  const Json& rampRef = member(def, "ramp");
  if (!rampRef.is_object() || !rampRef.contains("$ref")) return g;
  const Json& ramp = member(member(projection, "ramps"), referenceName(rampRef).c_str());
  if (ramp.is_array()) g.ramp = &ramp;
  return g;
}

QPointF pointOf(const Json& p) { return QPointF(vn(member(p, "x")), vn(member(p, "y"))); }

// The brush of a fill or stroke setting over `box`.
QBrush brushFor(const Json& ink, const QRectF& box, const Json& projection) {
  const double opacity = vn(member(ink, "opacity"), 1);
  const Json& paint = member(ink, "paint");
  QColor colour = vectorColour(paint, opacity);
  Gradient g = gradientOf(paint, projection);
  if (!g.definition || !g.ramp || g.ramp->size() < 2) return QBrush(colour);
  const Json& def = *g.definition;
  QGradientStops stops;
  for (const Json& stop : *g.ramp)
    stops.push_back({std::clamp(vn(member(stop, "at")), 0.0, 1.0),
                     vectorColour(member(stop, "colour"), opacity * vn(member(stop, "opacity"), 1))});
  QGradient gradient;
  if (textOf(member(def, "kind")) == "radial") {
    QPointF centre = pointOf(member(def, "centre"));
    const Json& focus = member(def, "focus");
    gradient = QRadialGradient(centre, vn(member(def, "radius")), focus.is_object() ? pointOf(focus) : centre, 0);
  } else {
    gradient = QLinearGradient(pointOf(member(def, "from")), pointOf(member(def, "to")));
  }
  gradient.setStops(stops);
  const std::string spread = textOf(member(def, "spread"));
  gradient.setSpread(spread == "reflect"  ? QGradient::ReflectSpread
                     : spread == "repeat" ? QGradient::RepeatSpread
                                          : QGradient::PadSpread);
  QTransform matrix;
  if (textOf(member(def, "units")) != "user") {
    matrix.translate(box.left(), box.top());
    matrix.scale(box.width(), box.height());
  }
  if (member(def, "transform").is_object()) matrix = qtransform(vectorMatrix(member(def, "transform"))) * matrix;
  QBrush brush(gradient);
  brush.setTransform(matrix);
  return brush;
}

QPen penFor(const Json& ink, const QBrush& brush) {
  QPen pen(brush, vn(member(ink, "width"), 1));
  const std::string cap = textOf(member(ink, "cap")), join = textOf(member(ink, "join"));
  pen.setCapStyle(cap == "round" ? Qt::RoundCap : cap == "square" ? Qt::SquareCap : Qt::FlatCap);
  pen.setJoinStyle(join == "round" ? Qt::RoundJoin : join == "bevel" ? Qt::BevelJoin : Qt::SvgMiterJoin);
  pen.setMiterLimit(vn(member(ink, "miter"), 4));
  return pen;
}

// Saves the painter's state on request and restores it on leaving.
struct SavedState {
  QPainter* canvas = nullptr;
  void save(QPainter& c) {
    c.save();
    canvas = &c;
  }
  ~SavedState() {
    if (canvas) canvas->restore();
  }
};

bool paints(const Json& ink) { return ink.is_object() && textOf(member(ink, "paint")) != "none"; }

// The dashes of a path: each contour walked from its start, every other
// stretch of the repeated length list drawn as its own open stroke.
void drawDashes(QPainter& canvas, const QPainterPath& path, const Json& dash, const QPen& pen) {
  std::vector<double> lengths;
  for (const Json& d : dash) lengths.push_back(std::max(0.001, vn(d)));
  // The contours of the path, one sub-path each.
  std::vector<QPainterPath> contours;
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    if (e.isMoveTo() || contours.empty()) contours.emplace_back(QPointF(e.x, e.y));
    if (e.isLineTo()) contours.back().lineTo(e.x, e.y);
    if (e.isCurveTo() && i + 2 < path.elementCount()) {
      const QPainterPath::Element c2 = path.elementAt(i + 1), end = path.elementAt(i + 2);
      contours.back().cubicTo(QPointF(e.x, e.y), QPointF(c2.x, c2.y), QPointF(end.x, end.y));
      i += 2;
    }
  }
  canvas.setPen(pen);
  canvas.setBrush(Qt::NoBrush);
  for (const QPainterPath& contour : contours) {
    const double total = contour.length();
    double g = 0;
    size_t j = 0;
    // The 0.001 floor bounds the walk; a cap keeps pathological lengths cheap.
    for (size_t steps = 0; g < total && steps < 2000000; ++steps, ++j) {
      const double f = std::min(total, g + lengths[j % lengths.size()]);
      if (j % 2 == 0) {
        QPainterPath dashPath;
        const int samples = std::max(1, static_cast<int>(std::ceil((f - g) / 2)));
        dashPath.moveTo(contour.pointAtPercent(contour.percentAtLength(g)));
        for (int s = 1; s <= samples; ++s)
          dashPath.lineTo(contour.pointAtPercent(contour.percentAtLength(g + (f - g) * s / samples)));
        canvas.drawPath(dashPath);
      }
      g = f;
    }
  }
}

// Scenes with fewer top-level marks are painted in one pass: handing bands
// to threads costs more than it saves.
constexpr size_t kBandedMarks = 64;
// At most this many bands, and no more than one for each kBandRows rows.
constexpr int kMaxBands = 4;
constexpr int kBandRows = 64;

// The threads that paint the bands of a frame, kept for the program's life:
// band 0 on the calling thread, band i always on worker i, so that a text a
// band lays out is drawn on the thread that laid it out (QTextLayout and
// the font engines under it belong to one thread). The workers sleep
// between frames and are never joined; they end with the process.
class BandThreads {
 public:
  static BandThreads& instance() {
    static BandThreads* threads = new BandThreads(
        std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kMaxBands) - 1);
    return *threads;
  }
  int count() const { return workers_ + 1; }
  // Runs job(0) here and job(1) to job(count - 1) on the workers, and returns
  // when all have finished. `job` must not throw.
  void run(const std::function<void(int)>& job) {
    std::lock_guard<std::mutex> frame(frame_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job_ = &job;
      pending_ = workers_;
      ++generation_;
    }
    wake_.notify_all();
    job(0);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return pending_ == 0; });
    job_ = nullptr;
  }

 private:
  explicit BandThreads(int workers) : workers_(workers) {
    for (int i = 1; i <= workers; ++i) std::thread([this, i] { serve(i); }).detach();
  }
  void serve(int band) {
    uint64_t seen = 0;
    for (;;) {
      const std::function<void(int)>* job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return generation_ != seen; });
        seen = generation_;
        job = job_;
      }
      (*job)(band);
      std::lock_guard<std::mutex> lock(mutex_);
      if (--pending_ == 0) done_.notify_one();
    }
  }

  const int workers_;
  std::mutex frame_;  // one banded frame at a time
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const std::function<void(int)>* job_ = nullptr;
  uint64_t generation_ = 0;
  int pending_ = 0;
};

// How far a stroke reaches past its path's control points. Round and bevel
// joins and every cap stay within half the width of the path (a square
// cap's corners within √2 times that), so the whole width is safe; a miter
// join may reach the miter limit in widths, as QPen counts it.
double strokeReach(const Json& stroke) {
  const double width = std::fabs(vn(member(stroke, "width"), 1));
  const std::string join = textOf(member(stroke, "join"));
  if (join == "round" || join == "bevel") return width;
  return width * (std::max(1.0, std::fabs(vn(member(stroke, "miter"), 4))) + 1);
}

// The ink of a laid-out line's glyphs, from each glyph's own bounds.
QRectF glyphInk(const QTextLayout& layout) {
  QRectF ink;
  for (const QGlyphRun& run : layout.glyphRuns()) {
    const QRawFont font = run.rawFont();
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i)
      ink |= font.boundingRect(glyphs[i]).translated(positions[i]);
  }
  return ink;
}

// The device rectangle of `rect` grown by `margin` and then by `pixels`
// device pixels, or nullopt when it is not finite.
std::optional<QRectF> deviceRect(const QTransform& transform, const QRectF& rect, double margin, double pixels) {
  const QRectF device = transform.mapRect(rect.adjusted(-margin, -margin, margin, margin));
  if (!std::isfinite(device.left()) || !std::isfinite(device.right()) || !std::isfinite(device.top()) ||
      !std::isfinite(device.bottom()))
    return std::nullopt;
  return device.adjusted(-pixels, -pixels, pixels, pixels);
}

// The key of a text mark's layout among the kept texts.
std::string textKey(const Json& mark) {
  std::string key;
  for (const char* k : {"content", "font", "size", "weight", "style", "direction", "anchor", "x"})
    key += member(mark, k).dump() + "\x1f";
  return key;
}

// Where line i of a laid-out text is drawn: its layout is translated to
// `origin` in the mark's units, scaled by the size over 100, and shifted by
// `offset` layout units so that its glyphs start at the box's left edge.
struct LinePlace {
  QPointF origin;
  double offset;
};

LinePlace placeLine(const TextBlock& block, size_t i, const std::string& anchor, double top, double k) {
  const QTextLayout& layout = *block.lines[i];
  const double lineWidth = layout.lineCount() ? layout.lineAt(0).naturalTextWidth() * k : 0;
  // Lines of a block share its anchor: each is shifted within the box.
  const double inner = anchor == "middle" ? (block.width - lineWidth) / 2 : anchor == "end" ? block.width - lineWidth : 0;
  return {QPointF(block.left + inner, top + block.tops[i]), -layout.lineAt(0).naturalTextRect().left()};
}

// Outlines and glyph edges may reach past the glyphs' own bounds: a quarter
// of the layout size more, and the outline's width (in layout units).
double glyphReach(const Json& ink, bool outline, double k) {
  return 25 + (outline ? std::fabs(vn(member(ink, "width"), 1)) / k : 0);
}

}  // namespace

// The top-level marks of a frame painted in bands, prepared once for all
// bands before they paint. While the bands paint, it is only read.
struct PlannedMark {
  // The record drawn (the mark or `copy`); nullptr when nothing is drawn.
  const Json* mark = nullptr;
  // The canvas background or frame resized to the canvas.
  std::optional<Json> copy;
  // The device rectangle the mark's pixels stay within; without one, every
  // band draws the mark.
  std::optional<QRectF> reach;
  std::string textKey;
  std::string failure;
};

struct ScenePlan {
  std::vector<PlannedMark> marks;
};

namespace {

// What a device row costs against a mark, for the desk and page under it,
// and the share of a mark's work that every band it reaches pays in full
// (its outline and stroke are worked out whole); the rest is split by rows.
constexpr double kRowWork = 0.2;
constexpr double kWholeMarkWork = 0.5;

// The first row of each band and the height after the last: bands whose
// work is as even as can be, a band's work being its rows and the marks
// that reach it. Marks that every band draws weigh the same in all of them.
std::vector<int> bandEdges(const ScenePlan& plan, int height, int count) {
  // begun[y]: the marks reaching a row above y; over[y]: those reaching no
  // row from y on, so the marks reaching rows [a, b) are begun[b] - over[a];
  // rows[y]: the rows' shares of the marks above y.
  std::vector<int> begun(height + 1, 0), over(height + 1, 0);
  std::vector<double> rows(height + 1, 0.0);
  for (const PlannedMark& planned : plan.marks) {
    if (!planned.mark || !planned.reach || planned.reach->isEmpty()) continue;
    const double top = std::clamp(std::floor(planned.reach->top()), 0.0, static_cast<double>(height));
    const double bottom = std::clamp(std::ceil(planned.reach->bottom()), 0.0, static_cast<double>(height));
    if (bottom <= top) continue;
    ++begun[static_cast<int>(top) + 1];
    ++over[static_cast<int>(bottom)];
    // The density of the mark's rows, as steps to be summed twice.
    rows[static_cast<int>(top) + 1] += 1 / (bottom - top);
    rows[static_cast<int>(bottom)] -= 1 / (bottom - top);
  }
  double density = 0;
  for (int y = 1; y <= height; ++y) {
    begun[y] += begun[y - 1];
    over[y] += over[y - 1];
    density += rows[y];
    rows[y] = rows[y - 1] + density;
  }
  auto work = [&](int a, int b) {
    return kRowWork * (b - a) + kWholeMarkWork * (begun[b] - over[a]) + (1 - kWholeMarkWork) * (rows[b] - rows[a]);
  };
  // The bands laid top down, each as tall as `limit` allows; none shorter
  // than a row.
  auto lay = [&](double limit) {
    std::vector<int> edges{0};
    for (int band = 1; band < count; ++band) {
      const int a = edges.back(), last = height - (count - band);
      int b = a + 1;
      while (b < last && work(a, b + 1) <= limit) ++b;
      edges.push_back(b);
    }
    edges.push_back(height);
    return edges;
  };
  // The least limit under which the last band fits too.
  double low = 0, high = work(0, height);
  for (int step = 0; step < 40; ++step) {
    const double middle = (low + high) / 2;
    const std::vector<int> edges = lay(middle);
    if (work(edges[count - 1], height) <= middle)
      high = middle;
    else
      low = middle;
  }
  return lay(high);
}

}  // namespace

TextBlock layoutText(const Json& mark, bool drawing) {
  TextBlock block;
  const std::string weight = textOf(member(mark, "weight"));
  QFont font(vectorFont(member(mark, "font")));
  if (drawing) font.setFamilies({vectorFont(member(mark, "font")), "sans-serif"});
  const double size = vn(member(mark, "size"), 18);
  // Laid out at size 100 and scaled, so sizes below one pixel still measure.
  const double base = 100;
  font.setPixelSize(static_cast<int>(base));
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setWeight(weight == "bold" ? QFont::Bold : (drawing && weight == "medium") ? QFont::Medium : QFont::Normal);
  font.setItalic(drawing && textOf(member(mark, "style")) == "italic");
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  option.setTextDirection(textOf(member(mark, "direction")) == "rtl" ? Qt::RightToLeft : Qt::LeftToRight);
  option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
  const QString content = QString::fromStdString(textOf(member(mark, "content")));
  const QStringList lines = content.split('\n');
  const double k = size / base;
  double y = 0;
  for (const QString& text : lines) {
    auto layout = std::make_unique<QTextLayout>(text, font);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    if (line.isValid()) line.setLineWidth(1e7);
    layout->endLayout();
    const double width = line.isValid() ? line.naturalTextWidth() * k : 0;
    const double height = line.isValid() ? line.height() * k : QFontMetricsF(font).height() * k;
    if (block.lines.empty()) block.ascent = line.isValid() ? line.ascent() * k : QFontMetricsF(font).ascent() * k;
    block.width = std::max(block.width, width);
    block.tops.push_back(y);
    if (drawing) block.inks.push_back(glyphInk(*layout));
    y += height;
    block.lines.push_back(std::move(layout));
  }
  block.height = y;
  const std::string anchor = textOf(member(mark, "anchor"));
  const double shift = anchor == "middle" ? block.width / 2 : anchor == "end" ? block.width : 0;
  block.left = vn(member(mark, "x")) - shift;
  return block;
}

std::shared_ptr<TextBlock> VectorPainter::textBlock(const Json& mark, const std::string* key) const {
  TextBlocks* blocks = bandTexts_ ? bandTexts_ : texts ? &texts->blocks : nullptr;
  if (!blocks) return std::make_shared<TextBlock>(layoutText(mark, true));
  std::string own;
  if (!key) key = &(own = textKey(mark));
  auto found = blocks->find(*key);
  if (found == blocks->end()) {
    if (blocks->size() > 20000) blocks->clear();
    found = blocks->emplace(*key, std::make_shared<TextBlock>(layoutText(mark, true))).first;
  }
  return found->second;
}

void VectorPainter::drawText(QPainter& canvas, const Json& mark, const Json& style, const std::string* key) const {
  const Json& stroke = member(style, "stroke");
  const Json& fill = member(style, "fill");
  if (!paints(stroke) && !paints(fill)) return;
  const std::shared_ptr<TextBlock> kept = textBlock(mark, key);
  TextBlock& block = *kept;
  const double top = vn(member(mark, "y")) - block.ascent;
  const double size = vn(member(mark, "size"), 18);
  const double k = size / 100;
  const QRectF box = vectorBounds(mark);
  const std::string anchor = textOf(member(mark, "anchor"));
  for (const Json* ink : {&stroke, &fill}) {
    if (!paints(*ink)) continue;
    const QBrush brush = brushFor(*ink, box, projection);
    for (size_t i = 0; i < block.lines.size(); ++i) {
      QTextLayout& layout = *block.lines[i];
      const LinePlace place = placeLine(block, i, anchor, top, k);
      canvas.save();
      canvas.translate(place.origin);
      canvas.scale(k, k);
      if (band_ && outsideBand(canvas, block.inks[i].translated(place.offset, 0), glyphReach(*ink, ink == &stroke, k))) {
        canvas.restore();
        continue;
      }
      QTextLayout::FormatRange range;
      range.start = 0;
      range.length = static_cast<int>(layout.text().size());
      // The brush is given in drawing units; the layout is drawn scaled.
      QBrush scaled = brush;
      scaled.setTransform(brush.transform() * QTransform::fromTranslate(-place.origin.x(), -place.origin.y()) *
                          QTransform::fromScale(1 / k, 1 / k));
      if (ink == &stroke) {
        QPen pen = penFor(*ink, scaled);
        pen.setWidthF(pen.widthF() / k);
        range.format.setTextOutline(pen);
        range.format.setForeground(Qt::transparent);
      } else {
        range.format.setForeground(scaled);
      }
      // The line's own x is 0: glyphs are placed from the box's left edge.
      layout.draw(&canvas, QPointF(place.offset, 0), {range});
      canvas.restore();
    }
  }
}

void VectorPainter::drawImage(QPainter& canvas, const Json& mark) const {
  const std::string source = textOf(member(mark, "source"));
  const QRectF target(vn(member(mark, "x")), vn(member(mark, "y")), vn(member(mark, "width")), vn(member(mark, "height")));
  if (auto found = images.find(source); found != images.end()) {
    if (band_ && outsideBand(canvas, target, 0)) return;
    canvas.save();
    canvas.setRenderHint(QPainter::SmoothPixmapTransform, true);
    canvas.drawImage(target, found->second);
    canvas.restore();
    return;
  }
  if (auto found = pictures.find(source); found != pictures.end() && found->second.renderer) {
    const QSizeF own = found->second.size;
    if (own.width() <= 0 || own.height() <= 0) return;
    canvas.save();
    canvas.translate(target.topLeft());
    canvas.scale(target.width() / own.width(), target.height() / own.height());
    found->second.renderer->render(&canvas, QRectF(QPointF(0, 0), own));
    canvas.restore();
  }
}

void VectorPainter::drawMark(QPainter& canvas, const Json& mark) const { drawMark(canvas, mark, nullptr); }

void VectorPainter::drawMark(QPainter& canvas, const Json& mark, const std::string* textKey) const {
  // Only a transform or an opacity changes the painter's state for the
  // mark; the draws below bring their own pens and brushes, so other marks
  // are drawn without saving the state (most marks, and a save costs).
  const Json& transform = member(mark, "transform");
  const double opacity = vn(member(mark, "opacity"), 1);
  const std::string role = textOf(member(mark, "role"));
  SavedState saved;
  if (transform.is_object() || opacity < 1) saved.save(canvas);
  if (transform.is_object()) canvas.setTransform(qtransform(vectorMatrix(transform)), true);
  if (opacity < 1) canvas.setOpacity(canvas.opacity() * std::clamp(opacity, 0.0, 1.0));
  if (role == "group") {
    const Json& children = member(mark, "children");
    // Groups nest no deeper than the projection does; its depth is bounded
    // by the document library's own limits.
    if (children.is_array())
      for (const Json& child : children) drawMark(canvas, child);
    return;
  }
  if (role == "image") return drawImage(canvas, mark);
  const Json& style = vectorStyle(mark, projection);
  if (role == "text") return drawText(canvas, mark, style, textKey);
  QPainterPath path = vectorPath(mark);
  const Json& fill = member(style, "fill");
  const Json& stroke = member(style, "stroke");
  path.setFillRule(textOf(member(fill, "rule")) == "evenodd" ? Qt::OddEvenFill : Qt::WindingFill);
  if (band_ && outsideBand(canvas, path.controlPointRect(), paints(stroke) ? strokeReach(stroke) : 0)) return;
  const QRectF box = path.boundingRect();
  if (paints(fill)) canvas.fillPath(path, brushFor(fill, box, projection));
  if (paints(stroke)) {
    QPen pen = penFor(stroke, brushFor(stroke, box, projection));
    const Json& dash = member(stroke, "dash");
    if (dash.is_array() && !dash.empty()) {
      drawDashes(canvas, path, dash, pen);
    } else {
      canvas.strokePath(path, pen);
    }
  }
}

QRectF VectorPainter::screenBounds(const Json& mark) const {
  QRectF r = vectorBounds(mark);
  return QRectF(pan.x() + r.left() * scale, pan.y() + r.top() * scale, r.width() * scale, r.height() * scale);
}

std::set<std::string> VectorPainter::movingMarks() const {
  std::set<std::string> out = selected;
  const Json& scene = member(projection, "scene");
  if (!scene.is_array()) return out;
  for (const Json& mark : scene) {
    const Json& link = member(mark, "connection");
    if (!link.is_object()) continue;
    if (selected.count(textOf(member(link, "from"))) || selected.count(textOf(member(link, "to"))))
      out.insert(textOf(member(mark, "id")));
  }
  return out;
}

std::optional<Json> VectorPainter::rerouted(const Json& mark) const {
  const Json& link = member(mark, "connection");
  const std::string from = textOf(member(link, "from")), to = textOf(member(link, "to"));
  auto bounds = [&](const std::string& id) -> std::optional<std::vector<std::string>> {
    const Json& scene = member(projection, "scene");
    for (const Json& m : scene) {
      if (textOf(member(m, "id")) != id) continue;
      QRectF r = vectorBounds(m);
      if (selected.count(id) && preview) {
        QPolygonF corners;
        for (QPointF p : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()}) corners << mapped(*preview, p);
        r = corners.boundingRect();
      }
      return std::vector<std::string>{fixed4(r.left()), fixed4(r.top()), fixed4(r.width()), fixed4(r.height())};
    }
    return std::nullopt;
  };
  auto a = bounds(from), b = bounds(to);
  // An end that names no mark: the stored connector is drawn.
  if (!a || !b) return std::nullopt;
  auto textOr = [&](const char* key, const std::string& fallback) {
    const Json& v = member(link, key);
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number()) return numberText(v);
    return fallback;
  };
  const std::string colour = textOr("colour", "");
  std::vector<std::string> arguments{a->at(0), a->at(1), a->at(2), a->at(3), b->at(0), b->at(1), b->at(2), b->at(3),
                                     textOr("route", "straight"), textOr("heads", "end"), colour,
                                     textOr("width", "2"), textOr("head-fill", colour)};
  std::string answer;
  if (connectorPreview) {
    answer = connectorPreview(arguments);
  } else {
    auto T = [](const std::string& s) { return rt::Value::text(s); };
    rt::Value call = rt::Value::list(
        {T("vector-connector-preview"), rt::Value(),
         rt::Value::list({rt::Value::list({T(arguments[0]), T(arguments[1]), T(arguments[2]), T(arguments[3])}),
                          rt::Value::list({T(arguments[4]), T(arguments[5]), T(arguments[6]), T(arguments[7])}),
                          T(arguments[8]), T(arguments[9]), member(link, "colour").is_null() ? rt::Value() : T(colour),
                          T(arguments[11]), T(arguments[12])})});
    answer = std::string(velmar::f_velmar(call).text_view());
  }
  Json shape = Json::parse(answer, nullptr, false);
  if (!shape.is_object()) throw PaintError("The connector preview is not a mark");
  return shape;
}

void VectorPainter::fitToCanvas(const Json& mark, const std::string& id, std::optional<Json>& copy) const {
  if (!canvasSize || id.empty()) return;
  const Json& frame = member(projection, "canvas-frame");
  auto named = [&](const char* key) {
    const Json& name = member(frame, key);
    return name.is_string() && name.get_ref<const std::string&>() == id;
  };
  if (named("background-id")) {
    copy = mark;
    (*copy)["width"] = canvasSize->width();
    (*copy)["height"] = canvasSize->height();
  } else if (named("id") && member(mark, "children").is_array()) {
    const QSizeF space = pageSize(projection);
    copy = mark;
    for (Json& child : (*copy)["children"]) {
      child["width"] = std::max(0.0001, vn(member(child, "width")) + canvasSize->width() - space.width());
      child["height"] = std::max(0.0001, vn(member(child, "height")) + canvasSize->height() - space.height());
    }
  }
}

std::optional<QRectF> VectorPainter::markReach(const Json& mark, const QTransform& view,
                                               const std::string* textKey) const {
  // What drawMark tests against the band, mapped the same way: a mark
  // outside this rectangle is outside the band there too. One pixel more
  // than those tests covers rounding between the two mappings.
  const std::string role = textOf(member(mark, "role"));
  if (role == "group" || role == "image") return std::nullopt;
  QTransform transform = view;
  const Json& own = member(mark, "transform");
  if (own.is_object()) transform = qtransform(vectorMatrix(own)) * transform;
  const Json& style = vectorStyle(mark, projection);
  const Json& stroke = member(style, "stroke");
  if (role != "text") {
    const QPainterPath path = vectorPath(mark);
    return deviceRect(transform, path.controlPointRect(), paints(stroke) ? strokeReach(stroke) : 0, 3);
  }
  const Json& fill = member(style, "fill");
  QRectF reach;
  if (!paints(stroke) && !paints(fill)) return reach;
  const std::shared_ptr<TextBlock> block = textBlock(mark, textKey);
  const double top = vn(member(mark, "y")) - block->ascent;
  const double k = vn(member(mark, "size"), 18) / 100;
  const std::string anchor = textOf(member(mark, "anchor"));
  for (const Json* ink : {&stroke, &fill}) {
    if (!paints(*ink)) continue;
    for (size_t i = 0; i < block->lines.size(); ++i) {
      const LinePlace place = placeLine(*block, i, anchor, top, k);
      QTransform line = transform;
      line.translate(place.origin.x(), place.origin.y());
      line.scale(k, k);
      const std::optional<QRectF> r =
          deviceRect(line, block->inks[i].translated(place.offset, 0), glyphReach(*ink, ink == &stroke, k), 3);
      if (!r) return std::nullopt;
      reach |= *r;
    }
  }
  return reach;
}

void VectorPainter::planScene(ScenePlan& plan, size_t from, size_t to) const {
  const Json& scene = member(projection, "scene");
  // The painter's transform for the scene, as paintWhole sets it.
  QTransform view;
  view.translate(pan.x(), pan.y());
  view.scale(scale, scale);
  for (size_t i = from; i < to; ++i) {
    PlannedMark& planned = plan.marks[i];
    const Json& mark = scene[i];
    const std::string id = textOf(member(mark, "id"));
    if ((only && !only->count(id)) || (except && except->count(id))) continue;
    try {
      fitToCanvas(mark, id, planned.copy);
      const Json& drawn = planned.copy ? *planned.copy : mark;
      if (textOf(member(drawn, "role")) == "text") planned.textKey = textKey(drawn);
      planned.reach = markReach(drawn, view, planned.textKey.empty() ? nullptr : &planned.textKey);
      planned.mark = &drawn;
    } catch (const std::exception& e) {
      planned.failure = platform::Failure::of(e).displayText();
    }
  }
}

void VectorPainter::paintPlanned(QPainter& canvas) const {
  const QRectF band(*band_);
  for (size_t i = 0; i < plan_->marks.size(); ++i) {
    const PlannedMark& planned = plan_->marks[i];
    if (!planned.mark || (planned.reach && !planned.reach->intersects(band))) continue;
    try {
      drawMark(canvas, *planned.mark, planned.textKey.empty() ? nullptr : &planned.textKey);
    } catch (const std::exception& e) {
      if (!failure.empty()) continue;
      failure = platform::Failure::of(e).displayText();
      failedAt_ = i;
    }
  }
}

void VectorPainter::paintScene(QPainter& canvas, double pageWidth, double pageHeight) const {
  const Json& scene = member(projection, "scene");
  if (!scene.is_array()) return;
  canvas.save();
  canvas.setClipRect(QRectF(0, 0, pageWidth, pageHeight), Qt::IntersectClip);
  if (plan_) {
    paintPlanned(canvas);
    canvas.restore();
    return;
  }
  for (const Json& mark : scene) {
    const std::string id = textOf(member(mark, "id"));
    if (only && !only->count(id)) continue;
    if (except && except->count(id)) continue;
    SavedState saved;
    try {
      const bool connector = member(mark, "connection").is_object();
      if (preview && selected.count(id) && !connector) {
        saved.save(canvas);
        canvas.setTransform(qtransform(*preview), true);
      }
      std::optional<Json> copy;
      fitToCanvas(mark, id, copy);
      if (preview && connector) {
        const Json& link = member(mark, "connection");
        if (selected.count(textOf(member(link, "from"))) || selected.count(textOf(member(link, "to")))) {
          try {
            copy = rerouted(mark);
          } catch (const std::exception& e) {
            if (failure.empty()) failure = platform::Failure::of(e).displayText();
            copy.reset();
          }
        }
      }
      drawMark(canvas, copy ? *copy : mark);
    } catch (const std::exception& e) {
      if (failure.empty()) failure = platform::Failure::of(e).displayText();
    }
  }
  canvas.restore();
}

void VectorPainter::paintOverlays(QPainter& canvas, double W, double H) const {
  if (canvasSelected) {
    canvas.setPen(QPen(kOutline, 1.5 / scale));
    canvas.setBrush(Qt::NoBrush);
    canvas.drawRect(QRectF(0, 0, W, H));
    const double side = 12 / scale, radius = 3 / scale;
    for (QPointF p : {QPointF(W, H / 2), QPointF(W / 2, H), QPointF(W, H)}) {
      QRectF square(p.x() - side / 2, p.y() - side / 2, side, side);
      QPainterPath handle;
      handle.addRoundedRect(square, radius, radius);
      canvas.fillPath(handle, Qt::white);
      canvas.strokePath(handle, QPen(kOutline, 1.5 / scale));
    }
  } else if (selection) {
    canvas.save();
    if (preview) canvas.setTransform(qtransform(*preview), true);
    const QPen outline(kOutline, 1.3 / scale);
    canvas.setPen(outline);
    canvas.setBrush(Qt::NoBrush);
    canvas.drawRect(*selection);
    const QPointF top((selection->left() + selection->right()) / 2, selection->top());
    const QPointF stem(top.x(), top.y() - 30 / scale);
    canvas.drawLine(top, stem);
    for (QPointF p : {selection->bottomRight(), stem}) {
      canvas.setBrush(Qt::white);
      canvas.drawEllipse(p, 6 / scale, 6 / scale);
    }
    canvas.restore();
  }
  if (trail.empty()) return;
  QPen pen(ink, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  canvas.setBrush(Qt::NoBrush);
  const QRectF r = QRectF(trail.front(), trail.back()).normalized();
  if (tool == "pen" || tool == "highlighter") {
    if (tool == "highlighter") {
      QColor faint = ink;
      faint.setAlphaF(0.35f);
      pen.setColor(faint);
      pen.setWidthF(width * 6);
    }
    canvas.setPen(pen);
    canvas.drawPolyline(QPolygonF(QList<QPointF>(trail.begin(), trail.end())));
  } else if (tool == "line" || tool == "arrow") {
    canvas.setPen(pen);
    canvas.drawLine(trail.front(), trail.back());
  } else if (tool == "ellipse") {
    canvas.setPen(pen);
    canvas.drawEllipse(r);
  } else {
    canvas.setPen(pen);
    canvas.drawRoundedRect(r, 12, 12);
  }
}

bool VectorPainter::paintsInBands() const {
  // A connector preview calls the document library and an SVG renderer
  // draws on one thread, so those frames are painted in one pass. So are
  // frames with gradients or raster images:
  // their colours are stepped along each run of pixels the rasteriser
  // hands over, and a band starting at another row splits those runs
  // elsewhere, which moves some colours by one step. Plain colours do not
  // depend on the runs.
  const Json& scene = member(projection, "scene");
  const Json& gradients = member(projection, "paints");
  return inBands && !preview && pictures.empty() && images.empty() && !(gradients.is_object() && !gradients.empty()) &&
         scene.is_array() && scene.size() >= kBandedMarks && BandThreads::instance().count() > 1;
}

QImage* VectorPainter::bandTarget(const QPainter& canvas) const {
  // Bands need the canvas's own pixels and a painter that adds nothing of
  // its own state to the frame.
  if (!paintsInBands()) return nullptr;
  QPaintDevice* device = canvas.device();
  if (!device || device->devType() != QInternal::Image || !canvas.paintEngine() ||
      canvas.paintEngine()->type() != QPaintEngine::Raster)
    return nullptr;
  auto* image = static_cast<QImage*>(device);
  const QImage::Format format = image->format();
  if (format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_RGB32 &&
      format != QImage::Format_ARGB32)
    return nullptr;
  if (image->devicePixelRatio() != 1 || image->height() < 2 * kBandRows || !canvas.combinedTransform().isIdentity() ||
      canvas.hasClipping() || canvas.opacity() != 1 ||
      canvas.compositionMode() != QPainter::CompositionMode_SourceOver || canvas.brushOrigin() != QPointF(0, 0))
    return nullptr;
  return image;
}

bool VectorPainter::outsideBand(const QPainter& canvas, const QRectF& rect, double margin) const {
  // Antialiasing touches the pixels an edge passes through and no others;
  // two pixels more keep the test on the safe side.
  const std::optional<QRectF> device = deviceRect(canvas.combinedTransform(), rect, margin, 2);
  return device && !device->intersects(QRectF(*band_));
}

void VectorPainter::paint(QPainter& canvas, QSizeF size) const {
  QImage* image = bandTarget(canvas);
  if (!image) return paintWhole(canvas, size);
  // Each band paints the whole frame into a view of the canvas's pixels
  // clipped to its rows, at the same coordinates as one pass, so every
  // pixel is computed as one pass computes it. The scene's marks are first
  // prepared once, a share on each thread, and each band then draws only
  // the marks that reach it.
  BandThreads& threads = BandThreads::instance();
  const int count = std::min(threads.count(), image->height() / kBandRows);
  // Texts are laid out while preparing and kept for the bands; a painter
  // without kept texts keeps them for this frame only.
  TextCache frameTexts;
  TextCache& kept = texts ? *texts : frameTexts;
  if (kept.bands.size() < static_cast<size_t>(count - 1)) kept.bands.resize(count - 1);
  auto textsOf = [&](int b) { return b == 0 ? &kept.blocks : &kept.bands[b - 1]; };
  ScenePlan plan;
  const size_t marks = member(projection, "scene").size();
  plan.marks.resize(marks);
  // Whatever a band raises is raised again below, on the painting thread.
  std::vector<std::exception_ptr> errors(count);
  threads.run([&](int b) {
    if (b >= count) return;
    try {
      VectorPainter slice = *this;
      slice.bandTexts_ = textsOf(b);
      slice.planScene(plan, marks * b / count, marks * (b + 1) / count);
    } catch (...) {
      errors[b] = std::current_exception();
    }
  });
  uchar* bits = image->bits();
  const int w = image->width(), h = image->height();
  const std::vector<int> edges = bandEdges(plan, h, count);
  std::vector<std::string> failures(count);
  std::vector<size_t> failedAt(count);
  const bool planned = std::none_of(errors.begin(), errors.end(), [](const std::exception_ptr& e) { return e; });
  threads.run([&](int b) {
    if (b >= count) return;
    try {
      if (planned) {
        QImage view(bits, w, h, image->bytesPerLine(), image->format());
        VectorPainter slice = *this;
        slice.band_ = QRect(0, edges[b], w, edges[b + 1] - edges[b]);
        slice.bandTexts_ = textsOf(b);
        slice.plan_ = &plan;
        slice.failure.clear();
        QPainter band(&view);
        band.setRenderHints(canvas.renderHints());
        slice.paintWhole(band, size);
        failures[b] = slice.failure;
        failedAt[b] = slice.failedAt_;
      }
      // Layouts belong to the thread that made them: this frame's go here.
      if (!texts) textsOf(b)->clear();
    } catch (...) {
      errors[b] = std::current_exception();
    }
  });
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
  // The failure of one pass is the first in scene order: a mark's failure
  // met while preparing, or the first met by a band (each band meets the
  // failures of the marks every band draws).
  size_t first = marks;
  for (size_t i = 0; i < marks && first == marks; ++i)
    if (!plan.marks[i].failure.empty()) first = i;
  std::string message = first < marks ? plan.marks[first].failure : std::string();
  for (int b = 0; b < count; ++b)
    if (!failures[b].empty() && failedAt[b] < first) {
      first = failedAt[b];
      message = failures[b];
    }
  if (failure.empty()) failure = message;
}

void VectorPainter::paintWhole(QPainter& canvas, QSizeF size) const {
  canvas.save();
  canvas.setRenderHint(QPainter::Antialiasing, true);
  canvas.setRenderHint(QPainter::TextAntialiasing, true);
  canvas.setClipRect(band_ ? QRectF(QPointF(0, 0), size) & QRectF(*band_) : QRectF(QPointF(0, 0), size));
  const QSizeF page = canvasSize ? *canvasSize : pageSize(projection);
  const double W = page.width(), H = page.height();
  if (workspace && !only) {
    // The dot grid: one 20-pixel tile with its dot in the middle, laid from
    // the first dot's position. The tile is opaque, so laying it replaces
    // what is there.
    canvas.setCompositionMode(QPainter::CompositionMode_Source);
    static const QImage tile = [] {
      QImage t(20, 20, QImage::Format_ARGB32_Premultiplied);
      t.fill(kDesk);
      QPainter p(&t);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(kDots);
      p.drawEllipse(QPointF(10, 10), 0.7, 0.7);
      return t;
    }();
    const double x0 = std::fmod(std::fmod(pan.x(), 20) + 20, 20), y0 = std::fmod(std::fmod(pan.y(), 20) + 20, 20);
    canvas.setBrushOrigin(QPointF(x0 - 10, y0 - 10));
    canvas.fillRect(QRectF(QPointF(0, 0), size), QBrush(tile));
    canvas.setBrushOrigin(QPointF(0, 0));
    canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  canvas.save();
  canvas.translate(pan);
  canvas.scale(scale, scale);
  if (workspace && !only) {
    // A soft elevation shadow: a few widening, fading rounded rectangles.
    canvas.setPen(Qt::NoPen);
    for (int i = 4; i >= 1; --i) {
      QColor shade(0, 0, 0, 0x42 / (i + 1));
      canvas.setBrush(shade);
      const double spread = i * 2 / scale;
      canvas.drawRoundedRect(QRectF(-spread / 2, 3 / scale - spread / 2, W + spread, H + spread), spread, spread);
    }
    canvas.fillRect(QRectF(0, 0, W, H), kPage);
  }
  paintScene(canvas, W, H);
  if (workspace && !except) paintOverlays(canvas, W, H);
  canvas.restore();
  canvas.restore();
}

std::vector<CanvasNode> VectorPainter::semantics(QSizeF size) const {
  std::vector<CanvasNode> nodes;
  if (!workspace) return nodes;
  const Json& scene = member(projection, "scene");
  if (!scene.is_array()) return nodes;
  for (const Json& mark : scene) {
    if (isCanvasDecoration(mark, projection)) continue;
    const QRectF r = screenBounds(mark);
    if (r.right() <= 0 || r.left() >= size.width() || r.bottom() <= 0 || r.top() >= size.height()) continue;
    QRectF grown = r.adjusted(-4, -4, 4, 4).intersected(QRectF(QPointF(0, 0), size));
    std::string label = markLabel(mark, " ");
    const std::string id = textOf(member(mark, "id"));
    nodes.push_back({id, label.empty() ? textOf(member(mark, "role")) : label, grown, selected.count(id) > 0});
  }
  return nodes;
}

}  // namespace editors::vector
