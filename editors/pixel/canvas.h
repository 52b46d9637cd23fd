// The pixel studio's canvas area: the picture drawn through the studio's
// view transform, pointer events handed to the studio in canvas units, and
// pan and wheel zoom while the pan tool is chosen.
#pragma once

#include <QtWidgets/QWidget>

#include "editors/pixel/pixel.h"

class QPainter;

namespace editors::pixel {

// Paints the samples as unit squares over the checker, then the grid lines
// from scale 6 up. Anti-aliasing stays off.
void paintPixels(QPainter& painter, const PixelSamples& samples, int width, int height, bool grid, double scale);

class PixelCanvas : public QWidget {
  Q_OBJECT

 public:
  explicit PixelCanvas(PixelStudio& studio);
  // The accessible label for the current picture and tool.
  QString label() const;
  void refresh();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  PixelStudio& studio_;
  std::optional<QPointF> panFrom_;
};

}  // namespace editors::pixel
