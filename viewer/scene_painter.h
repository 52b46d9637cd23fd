// ScenePainter: draws one picture scene (the marks Part of the scene writer
// emits) onto a QPainter: groups with their round clips, rectangles,
// lines, ellipses, polylines, polygons, paths of quantum counts, texts on
// their baselines and decoded images cropped to cover their boxes. Fills
// follow the mark's rule (non-zero, or even-odd when the fill says so),
// theme symbols take the current theme's colours, and strokes take caps,
// joins and dashes. Named rectangles become hit targets for the scene view.
//
// Painting never raises: an unknown role paints an orange notice, missing
// numbers read as their defaults, and a malformed mark ends only itself.
// Every loop that the scene decides is bounded (nesting, items, dash
// pieces), so no scene freezes the interface.
#pragma once

#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtGui/QImage>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "viewer/prose_node.h"

class QPainter;
class QPalette;

namespace velmar::viewer {

struct HitTarget {
  QRectF rect;
  std::string name;
};

using SceneImages = std::map<std::string, QImage>;

// The colours of the twelve theme symbols a paint may name.
struct ThemeColours {
  std::map<std::string, QRgb> colours;
  static ThemeColours of(const QPalette& palette);
};

class ScenePainter {
 public:
  ScenePainter(ProseNode scene, std::shared_ptr<const SceneImages> images, ThemeColours theme);

  void paint(QPainter& canvas) const;
  bool shouldRepaint(const ScenePainter& old) const;
  const std::vector<HitTarget>& targets() const noexcept { return targets_; }
  const ProseNode& scene() const noexcept { return scene_; }

 private:
  struct Context;
  void draw(QPainter& canvas, const ProseNode& mark, const std::string& inherited, Context& context) const;
  void drawText(QPainter& canvas, const ProseNode& mark, QRgb fill) const;
  void drawImage(QPainter& canvas, const ProseNode& mark) const;

  ProseNode scene_;
  std::shared_ptr<const SceneImages> images_;
  ThemeColours theme_;
  mutable std::vector<HitTarget> targets_;
};

double number(const ProseNode& node, double fallback = 0);
std::vector<double> arrayNumbers(const ProseNode& node);
// 0 (transparent) for anything that is no colour; theme symbols through the
// theme when one is given.
QRgb paintColour(const ProseNode& node, const ThemeColours* theme = nullptr);
// The box drawn where an image cannot be drawn (not decoded, refused, or
// still decoding).
void drawImagePlaceholder(QPainter& canvas, const QRectF& box);
// The key under which the scene view keeps an image mark's decoded source:
// the source text, or for embedded bytes a key made from their content.
std::string imageKey(const ProseNode& source);

}  // namespace velmar::viewer
