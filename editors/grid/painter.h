// The grid painter: draws the visible window of one sheet (cells, column
// headers, row gutter, corner, selection, active cell) in content
// coordinates, the header pinned at the top and the gutter at the left of
// the viewport. Single-line texts are laid out once and kept in a
// TextCache that the editor owns; the cache holds at most 2048 layouts and
// drops the oldest first.
#pragma once

#include <QtCore/QHash>
#include <QtGui/QColor>
#include <QtGui/QRegion>
#include <QtGui/QFont>
#include <QtGui/QStaticText>

#include <deque>
#include <optional>
#include <vector>

#include "editors/grid/model.h"

class QPainter;

namespace editors::grid {

class TextCache {
 public:
  static constexpr int kCapacity = 2048;
  struct Line {
    QStaticText text;
    QFont font;
    QSizeF size;
  };
  // The layout of a text cut to `width` less the cell padding.
  const Line& line(const QString& text, double width, QRgb colour, int size, bool bold);
  int size() const { return static_cast<int>(lines_.size()); }
  void clear();

 private:
  struct Key {
    QString text;
    double width;
    QRgb colour;
    int size;
    bool bold;
    bool operator==(const Key& o) const {
      return text == o.text && width == o.width && colour == o.colour && size == o.size && bold == o.bold;
    }
  };
  friend size_t qHash(const Key& key, size_t seed);
  QHash<Key, Line> lines_;
  std::deque<Key> order_;
};

// What one frame is painted from; two frames with equal inputs look the
// same, so the editor repaints only when they differ.
struct PaintInputs {
  const SheetView* sheet = nullptr;
  rt::Value columns;  // compared by identity
  int64_t rows = 0;
  std::vector<double> edges;
  Selection selection{};
  double left = 0, top = 0;
  QSizeF viewport;
  bool operator==(const PaintInputs& o) const;
};

// The part of the viewport (viewport coordinates) where a frame painted
// from `after` can differ from one painted from `before`, or none when it
// may differ anywhere. Only cells whose display texts changed and the
// cells, headers and gutter rows of both selections are named; any other
// difference (geometry, scroll, columns added or renamed) is none.
std::optional<QRegion> changedRegion(const PaintInputs& before, const PaintInputs& after);

// A cell's border in the grid line colour: the pixels of a 0.6 px pen, one
// device pixel wide, drawn as filled rects where the edges are whole pixels.
void outlineCell(QPainter& painter, const QRectF& rect);

// Paints one frame; `painter` is already translated to content coordinates.
// Cells, headers and gutter rows wholly outside `dirty` (content
// coordinates) are not drawn: the paint event clips them away.
void paintGrid(QPainter& painter, const PaintInputs& inputs, TextCache& cache, const QRectF& dirty);

}  // namespace editors::grid
