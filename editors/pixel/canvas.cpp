#include "editors/pixel/canvas.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>

#include <algorithm>

namespace editors::pixel {

namespace {

// Pointer id of the mouse; touch input reaches the widget as mouse events.
constexpr int kMousePointer = 1;
// How far the picture may be moved beyond each edge, in canvas units.
constexpr double kPanMargin = 1000;

}  // namespace

ViewTransform zoomed(const ViewTransform& t, double factor, QSizeF viewport) {
  const double scale = std::clamp(t.scale * factor, kMinScale, kMaxScale);
  const QPointF centre(viewport.width() / 2, viewport.height() / 2);
  const QPointF under = t.toCanvas(centre);
  return ViewTransform{scale, centre - under * scale};
}

std::optional<ViewTransform> fitted(int width, int height, QSizeF viewport) {
  if (width == 0 || height == 0 || viewport.width() <= 0 || viewport.height() <= 0) return std::nullopt;
  const double scale = std::clamp(std::min((viewport.width() - 40) / width, (viewport.height() - 40) / height),
                                  kMinScale, kMaxScale);
  return ViewTransform{scale, QPointF((viewport.width() - width * scale) / 2, (viewport.height() - height * scale) / 2)};
}

namespace {

// The samples over the checker, one image pixel per picture pixel: each
// sample blended over its checker square as a semi-transparent fill would.
QImage checkeredPicture(const PixelSamples& samples, int width, int height) {
  QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
  if (picture.isNull()) return picture;
  constexpr QRgb light = 0xFFEEEEEE, dark = 0xFFCCCCCC;
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const QRgb under = (x + y) % 2 == 0 ? light : dark;
      const size_t index = size_t(y) * size_t(width) + size_t(x);
      const int64_t s = index < samples.size() ? samples[index] : 0;
      const int a = int(s & 0xFF);
      if (a == 0) {
        line[x] = under;
        continue;
      }
      const int keep = 255 - a;
      const auto over = [a, keep](int source, int below) { return (source * a + below * keep + 127) / 255; };
      line[x] = qRgba(over(int((s >> 24) & 0xFF), qRed(under)), over(int((s >> 16) & 0xFF), qGreen(under)),
                      over(int((s >> 8) & 0xFF), qBlue(under)), 255);
    }
  }
  return picture;
}

}  // namespace

void paintPixels(QPainter& painter, const PixelSamples& samples, int width, int height, bool grid, double scale) {
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(Qt::NoPen);
  // One image drawn at the painter's scale, unsmoothed, so that every
  // picture pixel stays a sharp square: a fill per pixel costs a paint
  // engine call each, which a whole picture cannot afford at every stroke.
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(QRectF(0, 0, width, height), checkeredPicture(samples, width, height));
  painter.restore();
  if (!grid || scale < 6) return;
  QPen line(QColor(0x36, 0x5E, 0x50, 0x55));
  line.setWidthF(1 / scale);
  painter.setPen(line);
  for (int x = 0; x <= width; ++x) painter.drawLine(QPointF(x, 0), QPointF(x, height));
  for (int y = 0; y <= height; ++y) painter.drawLine(QPointF(0, y), QPointF(width, y));
}

PixelCanvas::PixelCanvas(PixelStudio& studio) : studio_(studio) {
  setMouseTracking(false);
  setFocusPolicy(Qt::ClickFocus);
  refresh();
}

QString PixelCanvas::label() const {
  return QStringLiteral("Pixel canvas, %1 by %2 pixels. %3 tool")
      .arg(studio_.pictureWidth())
      .arg(studio_.pictureHeight())
      .arg(QString::fromStdString(studio_.tool()));
}

void PixelCanvas::refresh() {
  setAccessibleName(label());
  setCursor(studio_.tool() == "pan" ? Qt::ClosedHandCursor : Qt::CrossCursor);
  update();
}

void PixelCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const auto& samples = studio_.previewSamples() ? studio_.previewSamples() : studio_.pixels();
  if (!samples) return;
  painter.setTransform(studio_.transform().matrix());
  paintPixels(painter, *samples, studio_.pictureWidth(), studio_.pictureHeight(), studio_.gridShown(),
              studio_.transform().scale);
}

void PixelCanvas::mousePressEvent(QMouseEvent* event) {
  if (studio_.tool() == "pan") {
    if (event->buttons() == Qt::LeftButton) panFrom_ = event->position();
    return;
  }
  studio_.pointerDown(kMousePointer, studio_.transform().toCanvas(event->position()), event->buttons());
}

void PixelCanvas::mouseMoveEvent(QMouseEvent* event) {
  if (panFrom_) {
    ViewTransform t = studio_.transform();
    t.offset += event->position() - *panFrom_;
    // The picture may leave the area by at most the margin on each side.
    const double w = studio_.pictureWidth() * t.scale, h = studio_.pictureHeight() * t.scale, m = kPanMargin * t.scale;
    t.offset.setX(std::clamp(t.offset.x(), -w - m + width(), m));
    t.offset.setY(std::clamp(t.offset.y(), -h - m + height(), m));
    panFrom_ = event->position();
    studio_.transform_ = t;
    update();
    return;
  }
  studio_.pointerMove(kMousePointer, studio_.transform().toCanvas(event->position()));
}

void PixelCanvas::mouseReleaseEvent(QMouseEvent*) {
  if (panFrom_) {
    panFrom_.reset();
    return;
  }
  studio_.pointerUp(kMousePointer);
}

void PixelCanvas::wheelEvent(QWheelEvent* event) {
  if (studio_.tool() != "pan" || event->angleDelta().y() == 0) return;
  studio_.zoom(event->angleDelta().y() > 0 ? 1.25 : 0.8);
}

void PixelCanvas::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  studio_.viewportLaidOut(QSizeF(size()));
}

}  // namespace editors::pixel
