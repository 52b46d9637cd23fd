// Helpers shared by the files of the vector studio and nowhere else.
#pragma once

#include <QtGui/QTextLayout>
#include <QtGui/QTransform>

#include <memory>
#include <string>
#include <vector>

#include "editors/vector/painter.h"
#include "interface/json.h"

namespace editors::vector {

bool isHexColour(const std::string& text);
QTransform qtransform(const Matrix& m);

// A text mark laid out line by line with no width limit: the box's left
// edge after the anchor shift, the distance from its top to the first
// baseline, and its size; for drawing also the ink of each line's glyphs,
// in layout units.
struct TextBlock {
  std::vector<std::unique_ptr<QTextLayout>> lines;
  std::vector<double> tops;
  std::vector<QRectF> inks;
  double width = 0, height = 0, ascent = 0, left = 0;
};
// `drawing` picks the drawing font (italic, medium weight, fallback family);
// hit testing lays out upright at weight 400 or 700 only.
TextBlock layoutText(const Json& mark, bool drawing);

}  // namespace editors::vector
