// The grid's viewport: a scroll area whose viewport is painted by the grid
// painter, with the draft cell field and the column border handles as its
// children. Pointer events become the editor's hits; every scroll hands
// the painter the new offset.
#pragma once

#include <QtWidgets/QAbstractScrollArea>

class QHelpEvent;

#include <vector>

namespace editors {
class SpreadsheetGrid;
}

namespace editors::grid {

class GridAccess;

// A 10 by 62 handle over a column's right border in the header.
class BorderHandle : public QWidget {
  Q_OBJECT

 public:
  BorderHandle(SpreadsheetGrid& grid, QWidget* parent);
  size_t column = 0;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  SpreadsheetGrid& grid_;
  double lastX_ = 0;
  bool pressed_ = false;
};

class GridView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  GridView(SpreadsheetGrid& grid, GridAccess& access);
  SpreadsheetGrid& grid() const { return grid_; }
  // The editor as its accessible interfaces see it.
  GridAccess& access() const { return access_; }
  // The scroll ranges for content of this size.
  void setContentSize(QSizeF size);
  // One handle per column whose right border shows.
  void placeHandles(const std::vector<double>& edges, double left, double width);
  const std::vector<BorderHandle*>& handles() const { return handles_; }
  // The content position under a viewport position.
  QPointF content(QPointF viewportPosition) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent* event) override;
  void showHeaderTip(QHelpEvent* event);
  // The grid paints nothing that shows its focus, and Qt's own handlers
  // repaint the whole view with its bars when the draft takes the focus
  // and gives it back.
  void focusInEvent(QFocusEvent*) override {}
  void focusOutEvent(QFocusEvent*) override {}

 private:
  SpreadsheetGrid& grid_;
  GridAccess& access_;
  std::vector<BorderHandle*> handles_;
  QPointF pressedAt_;
  bool afterDoubleClick_ = false;
};

}  // namespace editors::grid
