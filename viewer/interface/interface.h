// The viewer's interface side: the spanning table that lays out cells over
// several rows and columns.
#pragma once

#include <QtWidgets/QWidget>

#include <cstdint>
#include <utility>
#include <vector>

class QLabel;

namespace velmar::viewer {

// A table whose cells may span rows and columns. The children, one per cell
// in row-major order, become the table's own; placement is decided once,
// here. Every column is equally wide (180 each without a width of its own),
// a row is as high as its tallest single-row cell, and a cell spanning rows
// grows them evenly when it is taller than they are together. Right to left
// puts column 0 at the right edge.
class SpanningTable : public QWidget {
  Q_OBJECT

 public:
  // Per row, each cell's [column span, row span].
  using Spans = std::vector<std::vector<std::pair<int64_t, int64_t>>>;
  struct Placement {
    int row = 0;
    int column = 0;
    int columnSpan = 1;
    int rowSpan = 1;
    bool operator==(const Placement&) const = default;
  };

  SpanningTable(std::vector<QWidget*> children, Spans spans, QWidget* parent = nullptr);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  const std::vector<Placement>& placements() const { return placements_; }
  // Empty, or what was mended: clamped spans, unmatched counts, or why the
  // table could not be laid out; shown above the cells.
  const QString& notice() const { return notice_; }

  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  struct Layout {
    std::vector<QRect> cells;
    int height = 0;
  };
  Layout layoutFor(int width) const;
  int noticeHeight(int width) const;
  void place();

  int columns_ = 0;
  int rows_ = 0;
  std::vector<Placement> placements_;
  std::vector<QWidget*> cells_;
  QString notice_;
  QLabel* noticeLabel_ = nullptr;
};

}  // namespace velmar::viewer
