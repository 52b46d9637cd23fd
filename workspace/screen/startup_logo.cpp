// The start-up splash. The ribbon is drawn as textured triangles: each rib
// is two vertices, consecutive ribs make a strip of triangles, and each
// triangle maps its texture triangle affinely onto the screen, scaled by the
// mean opacity of its vertices. The strip layer (the straight ribbon's
// texture) goes first, the ribbon layer (the finished logo's texture) over
// it. The buffers live in RibbonPieces for the splash's whole life; a frame
// writes into them and allocates nothing.
#include "workspace/screen/startup_logo.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>

#include <algorithm>
#include <cmath>

#include "workspace/state/state.h"
#include "workspace/screen/startup_logo_ribs.h"

namespace workspace {

namespace {

// Table coordinates are fractions of the logo box: x of its width, y of its height, and kAspect is
// width over height. Lengths along the straight ribbon are in logo widths, and kRibbonCentre is
// half of kRibbonLength.
constexpr double kAspect = 1.33333;
constexpr double kRibbonLength = 3.00797;
constexpr double kRibbonCentre = 1.503985;
// Edges of the ribbon image in the same fractions; it reaches past the logo box on all four sides.
// kFrameWidth and kFrameHeight are the differences of these edges (1.06518 + 0.05739 = 1.12257)
// and must change with them.
constexpr double kFrameLeft = -0.05739, kFrameTop = -0.11154, kFrameRight = 1.06518, kFrameBottom = 1.00908;
constexpr double kFrameWidth = 1.12257, kFrameHeight = 1.12062;
constexpr double kStillMaxWidth = 480;
const char* const kLabel = "Opening Velmar";

static_assert(branding::kRibCount == RibbonPieces::kRibs);

// A cubic Bézier easing curve from (0, 0) to (1, 1): the parameter for x by
// bisection (a fixed number of halvings), then its y.
double bezier(double x1, double y1, double x2, double y2, double x) {
  // One coordinate of the curve at parameter s. The end points 0 and 1 are built in, so only the
  // two control values are passed.
  auto at = [](double a, double b, double s) {
    const double r = 1 - s;
    return 3 * r * r * s * a + 3 * r * s * s * b + s * s * s;
  };
  double low = 0, high = 1;
  // Halving works only while x rises with s, which holds for control x values within 0..1. Forty
  // halvings leave an interval of 2^-40, far finer than a pixel or an alpha step needs.
  for (int i = 0; i < 40; ++i) {
    const double mid = (low + high) / 2;
    (at(x1, x2, mid) < x ? low : high) = mid;
  }
  return at(y1, y2, (low + high) / 2);
}

double easeOutCubic(double x) { return bezier(0.215, 0.61, 0.355, 1.0, x); }
double easeInOut(double x) { return bezier(0.42, 0.0, 0.58, 1.0, x); }
double easeInOutCubic(double x) { return bezier(0.645, 0.045, 0.355, 1.0, x); }

// White at an opacity, its alpha byte rounded halves away from zero.
uint32_t whiteAt(double opacity) {
  // The clamp keeps the value within one byte before the shift; 0.5 gives 127.5, rounded to 128,
  // so the colour is 0x80FFFFFF.
  const double a = std::round(255.0 * std::clamp(opacity, 0.0, 1.0));
  return (uint32_t(a) << 24) | 0x00FFFFFFu;
}

double alphaOf(uint32_t colour) { return double(colour >> 24) / 255.0; }

QImage decodeAsset(const std::string& name) { return QImage(QString::fromStdString(assetPath(name))); }

bool systemReducesMotion() {
  // A style that reports no widget animation counts as reduced motion; without a style the
  // animation plays.
  QStyle* style = QApplication::style();
  return style && !style->styleHint(QStyle::SH_Widget_Animate);
}

int64_t steadyMs() {
  // The count begins at the first call, so only differences between two readings mean anything,
  // which is how start and advance use them.
  static QElapsedTimer clock = [] {
    QElapsedTimer c;
    c.start();
    return c;
  }();
  return clock.elapsed();
}

// The affine map taking triangle (s0, s1, s2) onto (d0, d1, d2); false for a
// degenerate source.
bool triangleMap(const float* s0, const float* s1, const float* s2, const float* d0, const float* d1, const float* d2,
                 QTransform& out) {
  // Both triangles become two edge vectors from their first corner, and det is twice the signed
  // source area. Taking (0,0), (2,0), (0,2) onto (10,10), (14,10), (10,12) gives det 4, m11 2, m22
  // 1, no shear and an offset of (10,10).
  const double ax = s1[0] - s0[0], ay = s1[1] - s0[1], bx = s2[0] - s0[0], by = s2[1] - s0[1];
  const double det = ax * by - bx * ay;
  if (std::abs(det) < 1e-9) return false;
  const double ux = d1[0] - d0[0], uy = d1[1] - d0[1], vx = d2[0] - d0[0], vy = d2[1] - d0[1];
  // [u v] · inverse([a b])
  const double m11 = (ux * by - vx * ay) / det, m21 = (vx * ax - ux * bx) / det;
  const double m12 = (uy * by - vy * ay) / det, m22 = (vy * ax - uy * bx) / det;
  // The offset is whatever remains after the linear part, so that s0 lands exactly on d0.
  const double dx = d0[0] - (m11 * s0[0] + m21 * s0[1]), dy = d0[1] - (m12 * s0[0] + m22 * s0[1]);
  out.setMatrix(m11, m12, 0, m21, m22, 0, dx, dy, 1);
  return true;
}

QBrush texture(const QImage& image) {
  QBrush brush(image);
  // With an identity transform one brush unit is one image pixel, so a shape drawn at its texture
  // coordinates picks up just the matching pixels.
  brush.setTransform(QTransform());
  return brush;
}

}  // namespace

// The two bounds must differ, as their distance is the divisor. For example, span(0.81, 0.72, 0.9)
// is 0.5.
double span(double value, double start, double end) { return std::clamp((value - start) / (end - start), 0.0, 1.0); }

SplashFrame splashFrame(double t, QSizeF size, QSizeF wordmark) {
  SplashFrame f;
  const double W = size.width(), H = size.height();
  // The tightest of three limits wins: 62 % of the width, 46 % of the height, or 460. On a 1000 by
  // 800 canvas these are 620, about 491 and 460, so the logo is 460 wide and about 345 high.
  f.logoWidth = std::min({0.62 * W, 0.46 * H * kAspect, 460.0});
  f.logoHeight = f.logoWidth / kAspect;
  f.left = (W - f.logoWidth) / 2;
  f.wordWidth = 0.92 * f.logoWidth;
  // A null wordmark has width 0 and gets height 0 instead of a division by zero.
  f.wordHeight = wordmark.width() > 0 ? wordmark.height() * f.wordWidth / wordmark.width() : 0;
  f.gap = 0.08 * f.logoHeight;
  f.reveal = easeOutCubic(span(t, 0.72, 0.9));
  const double centred = (H - f.logoHeight) / 2;
  // The logo starts centred alone and moves up until logo, gap and wordmark are centred as one
  // block, so reveal drives both this move and the wordmark's rise.
  f.top = centred + ((H - (f.logoHeight + f.gap + f.wordHeight)) / 2 - centred) * f.reveal;
  f.ribbonScale = f.logoWidth > 0 ? std::min(1.0, 0.92 * W / (kRibbonLength * f.logoWidth)) : 1.0;
  f.fadeIn = span(t, 0, 0.08);
  f.finished = easeInOut(span(t, 0.78, 0.9));
  // The ribs start fading at 0.88, when the finished image is almost fully in, so the logo never
  // thins out between the two.
  f.ribs = 1 - span(t, 0.88, 0.97);
  return f;
}

// ---- RibbonPieces ---------------------------------------------------------------

RibbonPieces::RibbonPieces(QImage ribbon, QImage strip, QImage wordmark)
    : ribbon_(std::move(ribbon)), strip_(std::move(strip)), wordmark_(std::move(wordmark)) {
  ribbonPaint_ = texture(ribbon_);
  stripPaint_ = texture(strip_);
  const double rw = ribbon_.width(), rh = ribbon_.height();
  const double sw = strip_.width(), sh = strip_.height();
  // Texture coordinates depend only on the images, so they are computed once here. Each rib takes
  // four floats: x and y of its first end, then of its second.
  for (int i = 0; i < kRibs; ++i) {
    const float* rib = branding::kRibTable[i];
    for (int end = 0; end < 2; ++end) {
      const double x = rib[2 * end], y = rib[2 * end + 1];
      ribbonCoordinates_[4 * i + 2 * end] = float((x - kFrameLeft) / kFrameWidth * rw);
      ribbonCoordinates_[4 * i + 2 * end + 1] = float((y - kFrameTop) / kFrameHeight * rh);
      // The strip image is stretched once along the ribbon, its top edge
      // along the first ends.
      stripCoordinates_[4 * i + 2 * end] = float(branding::kRibPositions[i] / kRibbonLength * sw);
      stripCoordinates_[4 * i + 2 * end + 1] = float(end == 0 ? 0 : sh);
    }
  }
}

void RibbonPieces::warmUp() {
  // A throwaway canvas: drawing once with each brush and the wordmark moves any first-use cost out
  // of the first visible frame.
  QImage scratch(4, 4, QImage::Format_ARGB32_Premultiplied);
  scratch.fill(Qt::transparent);
  QPainter p(&scratch);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.setPen(Qt::NoPen);
  const QPointF corners[4] = {{0, 0}, {0, 4}, {4, 0}, {4, 4}};
  for (const QBrush* paint : {&stripPaint_, &ribbonPaint_}) {
    p.setBrush(*paint);
    p.drawPolygon(corners, 3);
  }
  p.drawImage(QRectF(0, 0, 4, 4), wordmark_);
}

void RibbonPieces::dispose() {
  // The brushes hold the pictures' pixels as well, so clearing the images alone would not release
  // them.
  ribbonPaint_ = QBrush();
  stripPaint_ = QBrush();
  ribbon_ = QImage();
  strip_ = QImage();
  wordmark_ = QImage();
}

void RibbonPieces::layout(double t, QSizeF size) {
  const SplashFrame f = splashFrame(t, size, wordmarkSize());
  const double L = f.logoWidth, G = f.logoHeight, m = f.ribbonScale;
  const double y0 = f.top + G / 2;
  for (int i = 0; i < kRibs; ++i) {
    const float* rib = branding::kRibTable[i];
    const double p = branding::kRibPositions[i];
    // Ribs start folding one after another, from 0.06 for the first to 0.30 for the last, and each
    // takes 0.55. The last is in place at 0.85, before the fade-out begins at 0.88.
    const double s = 0.06 + 0.24 * i / (kRibs - 1);
    double v = span(t, s, s + 0.55);
    // The bisection only comes close to 0 and 1, so the ends bypass it and a folded rib sits
    // exactly on its logo position.
    if (v != 0 && v != 1) v = easeInOutCubic(v);
    const double phase = 3.4 * p - 6 * t;
    const double x = (p - kRibbonCentre) * L * m + size.width() / 2;
    // The factor (1 - v) calms the wave as the rib folds, leaving none at v = 1.
    const double y = y0 + std::sin(phase) * G * 0.022 * (1 - v);
    // Half the ribbon's height at this rib, narrowed by up to 10 % as the wave passes. The strip
    // runs from y - d to y + d.
    const double d = 0.136185 * L * m * (1 - (std::sin(phase + 1.6) + 1) * 0.05 * (1 - v));
    const double ax = f.left + rib[0] * L, ay = f.top + rib[1] * G;
    const double bx = f.left + rib[2] * L, by = f.top + rib[3] * G;
    // Each end moves in a straight line from its place on the waving ribbon to its place in the
    // logo.
    positions_[4 * i] = float(x + (ax - x) * v);
    positions_[4 * i + 1] = float((y - d) + (ay - (y - d)) * v);
    positions_[4 * i + 2] = float(x + (bx - x) * v);
    positions_[4 * i + 3] = float((y + d) + (by - (y + d)) * v);
    const uint32_t ribbon = whiteAt(v * f.fadeIn * f.ribs);
    // The strip layer stays opaque until v reaches 0.8 and then fades out (0.5 at v = 0.9), while
    // the ribbon layer above gains opacity with v.
    const uint32_t strip = whiteAt(std::min(1.0, 5 * (1 - v)) * f.fadeIn * f.ribs);
    ribbonColours_[2 * i] = ribbonColours_[2 * i + 1] = ribbon;
    stripColours_[2 * i] = stripColours_[2 * i + 1] = strip;
  }
}

void RibbonPieces::drawLayer(QPainter& painter, const Length& run, const std::array<float, 2 * kVertices>& coordinates,
                             const std::array<uint32_t, kVertices>& colours, const QBrush& paint) const {
  painter.setBrush(paint);
  // Triangle k of the strip joins vertices k, k + 1 and k + 2.
  const int firstVertex = 2 * run.first, lastVertex = 2 * (run.first + run.count);
  // A run of n ribs gives 2n - 2 triangles, 318 for all 160 ribs. The bound keeps triangles inside
  // the run, so separate runs are never joined.
  for (int k = firstVertex; k + 2 < lastVertex; ++k) {
    const double opacity = (alphaOf(colours[k]) + alphaOf(colours[k + 1]) + alphaOf(colours[k + 2])) / 3;
    if (opacity <= 0) continue;
    QTransform map;
    if (!triangleMap(&coordinates[2 * k], &coordinates[2 * k + 2], &coordinates[2 * k + 4], &positions_[2 * k],
                     &positions_[2 * k + 2], &positions_[2 * k + 4], map))
      continue;
    const QPointF triangle[3] = {{coordinates[2 * k], coordinates[2 * k + 1]},
                                 {coordinates[2 * k + 2], coordinates[2 * k + 3]},
                                 {coordinates[2 * k + 4], coordinates[2 * k + 5]}};
    // This replaces the painter's transform rather than adding to it, so a transform set by the
    // caller does not survive drawLayer.
    painter.setTransform(map);
    painter.setOpacity(opacity);
    painter.drawPolygon(triangle, 3);
  }
  painter.resetTransform();
  painter.setOpacity(1);
}

void RibbonPieces::paint(QPainter& painter, QSizeF size, double t) {
  // By default one run covers all the ribs, forming a single unbroken ribbon.
  if (lengths_.empty()) lengths_.push_back({0, kRibs});
  const SplashFrame f = splashFrame(t, size, wordmarkSize());
  const double L = f.logoWidth, G = f.logoHeight;
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setPen(Qt::NoPen);
  if (f.finished > 0) {
    painter.setOpacity(f.finished * f.fadeIn);
    painter.drawImage(QRectF(QPointF(f.left + kFrameLeft * L, f.top + kFrameTop * G),
                             QPointF(f.left + kFrameRight * L, f.top + kFrameBottom * G)),
                      ribbon_);
    painter.setOpacity(1);
  }
  if (f.ribs > 0) {
    // drawLayer reads the positions and colours written here, so layout has to run first in each
    // frame.
    layout(t, size);
    for (const Length& run : lengths_) {
      drawLayer(painter, run, stripCoordinates_, stripColours_, stripPaint_);
      drawLayer(painter, run, ribbonCoordinates_, ribbonColours_, ribbonPaint_);
    }
  }
  if (f.reveal > 0) {
    painter.setOpacity(f.reveal);
    // The wordmark begins a tenth of the logo height below its resting place and rises to it as
    // reveal reaches 1.
    const double wordTop = f.top + G + f.gap + (1 - f.reveal) * G * 0.1;
    painter.drawImage(QRectF((size.width() - f.wordWidth) / 2, wordTop, f.wordWidth, f.wordHeight), wordmark_);
    painter.setOpacity(1);
  }
}

// ---- StartupLogo ----------------------------------------------------------------

StartupLogo::StartupLogo(std::function<void()> onDone, QWidget* parent)
    : StartupLogo(std::move(onDone), Options{}, parent) {}

StartupLogo::StartupLogo(std::function<void()> onDone, Options options, QWidget* parent)
    : QWidget(parent), onDone_(std::move(onDone)), options_(std::move(options)) {
  if (!options_.clock) options_.clock = steadyMs;
  if (!options_.decode) options_.decode = decodeAsset;
  // From here on the optional holds a value, which still() relies on when it dereferences it.
  if (!options_.reduceMotion) options_.reduceMotion = systemReducesMotion();
  setAccessibleName(kLabel);
  // Qt no longer clears the background, so paintEvent must fill the whole widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  frames_.setInterval(kFrameMs);
  connect(&frames_, &QTimer::timeout, this, &StartupLogo::advance);
}

StartupLogo::~StartupLogo() {
  frames_.stop();
  if (pieces_) pieces_->dispose();
}

StartupLogo::Phase StartupLogo::phase() const {
  // The order of the checks matters: Done overrides all else, and reduced motion reports Still
  // even while images are loading.
  if (done_) return Phase::Done;
  if (still()) return Phase::Still;
  if (loading_) return Phase::Loading;
  if (!started_) return Phase::Ready;
  return holding_ ? Phase::Holding : Phase::Running;
}

bool StartupLogo::still() const { return *options_.reduceMotion || (!loading_ && !pieces_); }

void StartupLogo::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A widget can be shown repeatedly; begun_ lets the load be queued only once.
  if (begun_) return;
  begun_ = true;
  QTimer::singleShot(0, this, &StartupLogo::load);
}

void StartupLogo::load() {
  QImage ribbon = options_.decode("branding/ribbon.png");
  // A failed image stops the decoding of the next ones. pieces_ then stays null, and once loading_
  // is cleared still() turns true.
  QImage strip = ribbon.isNull() ? QImage() : options_.decode("branding/ribbon-strip.png");
  QImage wordmark = strip.isNull() ? QImage() : options_.decode("branding/wordmark.png");
  if (!ribbon.isNull() && !strip.isNull() && !wordmark.isNull()) {
    pieces_ = std::make_unique<RibbonPieces>(std::move(ribbon), std::move(strip), std::move(wordmark));
    pieces_->warmUp();
  }
  loading_ = false;
  update();
}

void StartupLogo::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  if (still()) {
    if (stillLogo_.isNull()) stillLogo_ = options_.decode("branding/velmar-logo.png");
    if (!stillLogo_.isNull()) {
      QSizeF fit = QSizeF(stillLogo_.size()).scaled(QSizeF(std::min<double>(width(), kStillMaxWidth), height()),
                                                    Qt::KeepAspectRatio);
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      painter.drawImage(QRectF(QPointF((width() - fit.width()) / 2, (height() - fit.height()) / 2), fit), stillLogo_);
    }
    // Queued so that painting ends before the callback runs. Repeated paints may queue it again,
    // which finish() ignores.
    if (!done_) QTimer::singleShot(0, this, &StartupLogo::finish);
    return;
  }
  if (loading_ || !pieces_) return;
  // Antialiased edges would let the background show through as seams between neighbouring
  // triangles.
  painter.setRenderHint(QPainter::Antialiasing, false);
  pieces_->paint(painter, QSizeF(size()), value_);
  // The play begins only after a first frame has been painted, so time spent loading is not taken
  // from the animation.
  if (!started_ && !done_) QTimer::singleShot(0, this, &StartupLogo::start);
}

void StartupLogo::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  // A press does nothing while loading, and the still logo ends by itself.
  if (pieces_ && !still()) finish();
}

void StartupLogo::start() {
  // Several paints may have queued this call, and the widget may be hidden by now; in that case a
  // later paint queues it again.
  if (started_ || done_ || !isVisible()) return;
  started_ = true;
  startedAt_ = options_.clock();
  frames_.start();
}

void StartupLogo::advance() {
  if (!started_ || done_) return;
  const int64_t now = options_.clock();
  if (!holding_) {
    // Progress follows the clock, not the number of ticks: 1600 ms gives 0.5, and late ticks skip
    // frames without slowing the play.
    value_ = std::clamp(double(now - startedAt_) / kPlayMs, 0.0, 1.0);
    if (value_ >= 1) {
      holding_ = true;
      // The hold counts from the tick that reached the end, so a late tick does not shorten it.
      holdFrom_ = now;
    }
    update();
    return;
  }
  if (now - holdFrom_ >= kHoldMs) finish();
}

void StartupLogo::finish() {
  if (done_) return;
  // Set before the callback, so that a call back into finish() returns at once and phase() already
  // reports Done.
  done_ = true;
  frames_.stop();
  if (onDone_) onDone_();
}

}  // namespace workspace
