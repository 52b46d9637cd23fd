// Drawing a vector drawing from its decoded projection (the JSON text the
// document library's "vector" command answers): the shared readers of
// projected marks (numbers, colours, fonts, styles, matrices and outlines),
// the painter of the studio's canvas and of raster export, hit testing and
// bounds, and the SVG writer. Everything here works on the projection's
// values and QPainter; nothing needs a window, so all of it is tested
// without one.
//
// Failures: an unknown path operation raises PaintError. The painter never
// lets one out of `paint`: it skips the mark, draws the rest and keeps the
// first message in `failure`, which the studio shows in its status line and
// raster export turns into its own failure.
#pragma once

#include <QtCore/QPointF>
#include <QtCore/QRect>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QPainterPath>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "interface/values.h"
#include "platform/failure.h"

class QPainter;
class QSvgRenderer;
class QTransform;

namespace editors::vector {

using Json = ui::Json;

// Displays as its own message.
class PaintError : public platform::Failure {
 public:
  explicit PaintError(const std::string& message) : Failure(Kind::Other, message) {}
};

// A decoded SVG picture with its own size in user units.
struct Picture {
  std::shared_ptr<QSvgRenderer> renderer;
  QSizeF size;
};

using Images = std::map<std::string, QImage>;
using Pictures = std::map<std::string, Picture>;
// A 4 by 4 column-major transform.
using Matrix = std::array<double, 16>;

// ---- Readers of projected marks ---------------------------------------------
double vn(const Json& value, double fallback = 0);
// The member `key` of an object, or null.
const Json& member(const Json& object, const char* key);
std::string textOf(const Json& value);
QColor vectorColour(const Json& value, double opacity = 1);
QString vectorFont(const Json& font);
// The style whose "fill" and "stroke" apply: the named drawing style when the
// mark's style key ("styled" for text) holds a name, else the mark itself.
const Json& vectorStyle(const Json& mark, const Json& projection);
Matrix vectorMatrix(const Json& transform);
// Raises PaintError for an unknown path operation.
QPainterPath vectorPath(const Json& mark);
QRectF vectorBounds(const Json& mark);
QPointF mapped(const Matrix& m, QPointF p);

// ---- Hit testing --------------------------------------------------------------
// Whether a point in the mark's parent coordinates touches the mark. Raises
// PaintError like vectorPath.
bool vectorHit(const Json& mark, QPointF point, const Json& projection, double tolerance);
// Whether a mark is the page border or the page background of the projection.
bool isCanvasDecoration(const Json& mark, const Json& projection);
// The topmost top-level mark under a document point at a zoom, or nullptr;
// decorations are never hit. Raises PaintError like vectorHit.
const Json* hitMark(const Json& projection, QPointF point, double scale);

// ---- SVG --------------------------------------------------------------------
// The SVG text of a projection. Raises PaintError on a malformed projection.
std::string vectorSvg(const Json& projection);
// The shortest decimal text of a JSON number: integers stay integers, any
// other number keeps at least one digit after the point.
std::string numberText(const Json& number);

// ---- The painter ------------------------------------------------------------
// One accessibility node of the studio's canvas.
struct CanvasNode {
  std::string id;
  std::string label;
  QRectF rect;
  bool selected = false;
};

// Answers the connector preview command (a JSON text) for its arguments;
// by default the document library's "vector-connector-preview".
using ConnectorPreview = std::function<std::string(const std::vector<std::string>& arguments)>;

struct TextBlock;
struct ScenePlan;
using TextBlocks = std::map<std::string, std::shared_ptr<TextBlock>>;
// Laid-out texts kept between frames by their content and font settings. A
// layout is drawn only on the thread that made it: `blocks` serves the
// calling thread, `bands[i]` band thread i + 1 of a frame painted in bands
// (which lays out the texts of its share of the marks and of its band).
struct TextCache {
  TextBlocks blocks;
  std::vector<TextBlocks> bands;
};

struct VectorPainter {
  const Json& projection;
  const Images& images;
  const Pictures& pictures;
  QPointF pan{0, 0};
  double scale = 1.0;
  std::set<std::string> selected;
  std::optional<QRectF> selection;
  std::optional<Matrix> preview;
  std::vector<QPointF> trail;
  std::string tool = "select";
  QColor ink = QColor::fromRgba(0xFF365E50);
  double width = 2.0;
  bool workspace = true;
  bool canvasSelected = false;
  std::optional<QSizeF> canvasSize;
  ConnectorPreview connectorPreview;
  // Where laid-out texts are kept between frames, when set.
  TextCache* texts = nullptr;
  // Only the marks whose ids are listed, when set (a drag frame repaints the
  // dragged marks and their connectors over a cached picture of the rest).
  const std::set<std::string>* only = nullptr;
  // Left out when set: the complement of `only`.
  const std::set<std::string>* except = nullptr;
  // A large scene painted on a raster image is painted in horizontal bands
  // on a few threads at once, to the same pixels as one pass; false paints
  // in one pass.
  bool inBands = true;

  // The first failure met while painting, for the status line.
  mutable std::string failure;

  VectorPainter(const Json& projection, const Images& images, const Pictures& pictures)
      : projection(projection), images(images), pictures(pictures) {}

  void paint(QPainter& canvas, QSizeF size) const;
  // Whether a paint of this scene on a plain raster image goes in bands.
  bool paintsInBands() const;
  // Raises PaintError.
  void drawMark(QPainter& canvas, const Json& mark) const;
  QRectF screenBounds(const Json& mark) const;
  std::vector<CanvasNode> semantics(QSizeF size) const;
  // The marks that a drag of the selected marks moves on screen: the
  // selected ones and the connectors attached to them.
  std::set<std::string> movingMarks() const;

 private:
  // The device rows this copy paints when painting in bands, its texts, the
  // frame's marks prepared for all bands, and the scene index of the mark
  // that gave `failure`.
  std::optional<QRect> band_;
  TextBlocks* bandTexts_ = nullptr;
  const ScenePlan* plan_ = nullptr;
  mutable size_t failedAt_ = 0;

  void paintWhole(QPainter& canvas, QSizeF size) const;
  QImage* bandTarget(const QPainter& canvas) const;
  // Whether `rect` in the canvas's current coordinates, grown by `margin`,
  // falls wholly outside the band being painted.
  bool outsideBand(const QPainter& canvas, const QRectF& rect, double margin) const;
  // Prepares the top-level marks [from, to) of the plan.
  void planScene(ScenePlan& plan, size_t from, size_t to) const;
  // Raises PaintError like drawMark.
  std::optional<QRectF> markReach(const Json& mark, const QTransform& view, const std::string* textKey) const;
  // The canvas background or frame resized to the canvas, in `copy`.
  void fitToCanvas(const Json& mark, const std::string& id, std::optional<Json>& copy) const;
  void paintScene(QPainter& canvas, double pageWidth, double pageHeight) const;
  void paintPlanned(QPainter& canvas) const;
  void paintOverlays(QPainter& canvas, double pageWidth, double pageHeight) const;
  std::optional<Json> rerouted(const Json& mark) const;
  // `textKey`, when given, is the mark's key in the kept texts.
  void drawMark(QPainter& canvas, const Json& mark, const std::string* textKey) const;
  void drawText(QPainter& canvas, const Json& mark, const Json& style, const std::string* key) const;
  std::shared_ptr<TextBlock> textBlock(const Json& mark, const std::string* key) const;
  void drawImage(QPainter& canvas, const Json& mark) const;
};

// The page size of a projection's "space" (0 for what is not a number).
QSizeF pageSize(const Json& projection);
// The text label of a mark, its texts joined by `separator`.
std::string markLabel(const Json& mark, const std::string& separator);

}  // namespace editors::vector
