/*
 * Shows one picture scene in a canvas that can be panned and zoomed, and hands taps on named
 * rectangles to a callback. The constructor checks the declared size, asks for each image source
 * once and builds the tool row and the canvas. Mouse, wheel and buttons all end in setTransform,
 * which clamps scale and pan and schedules a repaint. Painting goes through paintScene, which uses
 * either the graphic projection or a fresh ScenePainter; the latter is kept because tapAt reads
 * its hit targets. Decodes finish later, add to the image map and cause another repaint.
 */
#include "viewer/scene_view.h"

#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

#include "document/graphic/projection.h"
#include "platform/task.h"
#include "value/node.h"
#include "viewer/limits.h"
#include "viewer/pictures.h"

namespace velmar::viewer {

namespace {

constexpr int kImageWalkDepth = 64;
constexpr double kBoundaryMargin = 100;

// The projection the vector studio paints, for a graphic subject that the
// document library reads as one; none for any other scene.
std::optional<editors::vector::Json> graphicProjection(const ProseNode& scene) {
  if (scene.field("conforms").text() != "vocab/graphic/v0" || scene.field("space").isNull()) return std::nullopt;
  try {
    rt::Value document = rt::node::map({rt::node::pair(rt::node::text("subject"), scene.value())});
    const std::string json = velmar::f_vg_project(document, rt::Value::text("subject"));
    editors::vector::Json projection = editors::vector::Json::parse(json);
    if (!projection.is_object()) return std::nullopt;
    return projection;
  } catch (const std::exception&) {
    return std::nullopt;  // a subject the library does not project is drawn by the scene painter instead
  }
}

// Collects image sources in document order with an explicit stack, so deep nesting does not use up
// the call stack. Children go on in reverse because the last one pushed is popped first. The
// pointers refer into marks, which must stay unchanged meanwhile.
void projectionSources(const editors::vector::Json& marks, std::vector<std::string>& out) {
  std::vector<const editors::vector::Json*> stack;
  if (marks.is_array())
    for (size_t i = marks.size(); i > 0; --i) stack.push_back(&marks[i - 1]);
  while (!stack.empty() && out.size() < 100000) {
    const editors::vector::Json* m = stack.back();
    stack.pop_back();
    const std::string role = editors::vector::textOf(editors::vector::member(*m, "role"));
    if (role == "image") out.push_back(editors::vector::textOf(editors::vector::member(*m, "source")));
    const editors::vector::Json& children = editors::vector::member(*m, "children");
    if (role == "group" && children.is_array())
      for (size_t i = children.size(); i > 0; --i) stack.push_back(&children[i - 1]);
  }
}

}  // namespace

class SceneCanvas : public QWidget {
 public:
  explicit SceneCanvas(SceneView* view) : QWidget(view), view_(view) {
    setFixedHeight(kSceneViewportHeight);
    // Qt does not clear the background under this attribute, so paintEvent has to fill the whole
    // widget before it draws the scene.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::OpenHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    try {
      view_->paintScene(painter);
    } catch (const std::exception&) {
      // Nothing may leave a paint event; the scene stays as far as it was drawn.
    }
  }
  void mousePressEvent(QMouseEvent* event) override {
    pressed_ = event->position();
    last_ = pressed_;
    moved_ = false;
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!(event->buttons() & Qt::LeftButton)) return;
    const QPointF delta = event->position() - last_;
    last_ = event->position();
    // A press that drifts a little still counts as a tap: a move of (1, 2) sums to 3 and passes,
    // (2, 2) sums to 4 and becomes a drag. Once set, the flag holds until the next press.
    if ((event->position() - pressed_).manhattanLength() > 3) moved_ = true;
    view_->setTransform(view_->scale(), view_->pan() + delta);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (moved_) return;
    try {
      view_->tapAt((event->position() - view_->pan()) / view_->scale());
    } catch (const std::exception&) {
      // Nothing may leave an event handler; the owner's handler reports its own failures.
    }
  }
  void wheelEvent(QWheelEvent* event) override {
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0) return;
    // Clamped before the pan is worked out, since a pan meant for a scale that setTransform then
    // cuts back would shift the point under the pointer.
    const double next = std::clamp(view_->scale() * std::pow(1.1, steps), kMinScale, kMaxScale);
    const QPointF at = event->position();
    const QPointF scenePoint = (at - view_->pan()) / view_->scale();
    // Keeps the scene point under the pointer in place, within the pan limits. At scale 1 and pan
    // 0, one notch with the pointer at x = 100 gives scale 1.1 and pan 100 - 110 = -10.
    view_->setTransform(next, at - scenePoint * next);
  }

 private:
  SceneView* view_;
  QPointF pressed_, last_;
  bool moved_ = false;
};

SceneView::SceneView(ProseNode scene, std::function<void(const std::string&)> onSelect, QWidget* parent,
                     bool graphicSubject)
    : QWidget(parent), scene_(std::move(scene)), onSelect_(std::move(onSelect)),
      images_(std::make_shared<SceneImages>()) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  const ProseNode space = scene_.field("space");
  width_ = number(space.field("width"), 800);
  height_ = number(space.field("height"), 500);
  usable_ = std::isfinite(width_) && std::isfinite(height_) && width_ > 0 && height_ > 0;
  if (!usable_) {
    auto* message = new QLabel(kUnusableSpace, this);
    message->setObjectName("sceneUnusable");
    column->addWidget(message);
    // No image is requested and canvas_ stays null from here on, which is why setTransform tests
    // it.
    return;
  }
  for (const ProseNode& mark : scene_.field("scene").items()) loadImages(mark, 0);
  // Only ScenePainter records hit targets, so a scene with a selection callback never takes the
  // projection.
  if (graphicSubject && !onSelect_) projection_ = graphicProjection(scene_);
  if (projection_) {
    std::vector<std::string> sources;
    projectionSources(editors::vector::member(*projection_, "scene"), sources);
    for (const std::string& source : sources) requestSource(source);
  }

  auto* tools = new QHBoxLayout;
  tools->setSpacing(0);
  auto* out = new QToolButton(this);
  out->setText("−");
  out->setToolTip("Zoom out");
  out->setAccessibleName("Zoom out");
  auto* in = new QToolButton(this);
  in->setText("+");
  in->setToolTip("Zoom in");
  in->setAccessibleName("Zoom in");
  auto* actual = new QPushButton("Actual size", this);
  auto* fit = new QPushButton("Fit whole scene", this);
  actual->setFlat(true);
  fit->setFlat(true);
  connect(out, &QToolButton::clicked, this, [this] { zoom(0.8); });
  connect(in, &QToolButton::clicked, this, [this] { zoom(1.25); });
  connect(actual, &QPushButton::clicked, this, [this] { actualSize(); });
  connect(fit, &QPushButton::clicked, this, [this] { fitWholeScene(); });
  tools->addWidget(out);
  tools->addWidget(in);
  tools->addWidget(actual);
  tools->addWidget(fit);
  tools->addWidget(new QLabel("Drag to pan; scroll or pinch to zoom", this));
  tools->addStretch(1);
  column->addLayout(tools);
  canvas_ = new SceneCanvas(this);
  column->addWidget(canvas_);
}

SceneView::~SceneView() { *alive_ = false; }

void SceneView::setTransform(double scale, QPointF pan) {
  scale_ = std::clamp(scale, kMinScale, kMaxScale);
  // The content may be panned up to the margin beyond each of its edges.
  const double viewW = canvas_ ? canvas_->width() : 0, viewH = kSceneViewportHeight;
  const double w = width_ * scale_, h = height_ * scale_;
  // A scene 800 wide in a canvas 600 wide may be panned from -300 to 100; one that fits gets -100
  // to 100. The lower bound is thus never above the upper, as std::clamp requires.
  const double minX = std::min(0.0, viewW - w) - kBoundaryMargin;
  const double minY = std::min(0.0, viewH - h) - kBoundaryMargin;
  pan_ = QPointF(std::clamp(pan.x(), minX, kBoundaryMargin), std::clamp(pan.y(), minY, kBoundaryMargin));
  if (canvas_) canvas_->update();
}

void SceneView::zoom(double factor) { setTransform(std::clamp(scale_ * factor, kMinScale, kMaxScale), QPointF()); }

void SceneView::actualSize() { setTransform(1, QPointF()); }

void SceneView::fitWholeScene() {
  const double w = width();
  // The smaller ratio wins so that both sides fit: 800 by 500 in a view 1000 wide gives min(1.25,
  // 1.04) = 1.04.
  setTransform(std::clamp(std::min(w / width_, kSceneViewportHeight / height_), kMinScale, kMaxScale), QPointF());
}

void SceneView::tapAt(QPointF p) {
  if (!painter_) return;
  const auto& targets = painter_->targets();
  // Later targets are tried first, so the last one recorded wins an overlap. Right and bottom
  // edges are excluded, so a point on the shared edge of two adjoining boxes belongs to one of
  // them.
  for (size_t i = targets.size(); i-- > 0;) {
    const QRectF& r = targets[i].rect;
    if (r.left() <= p.x() && p.x() < r.right() && r.top() <= p.y() && p.y() < r.bottom()) {
      if (onSelect_) onSelect_(targets[i].name);
      return;
    }
  }
}

void SceneView::loadImages(const ProseNode& mark, int depth) {
  if (depth > kImageWalkDepth) return;
  const std::string role = mark.field("role").text();
  if (role == "group") {
    for (const ProseNode& child : mark.field("children").items()) loadImages(child, depth + 1);
    return;
  }
  if (role == "image") requestImage(mark.field("source"));
}

void SceneView::requestImage(const ProseNode& source) {
  const std::string key = imageKey(source);
  // The key is recorded before decoding starts, so a repeated source begins no second decode,
  // neither while the first runs nor after it failed.
  if (key.empty() || !requested_.insert(key).second) return;
  std::optional<PictureBytes> bytes = embeddedPicture(source);
  if (!bytes) {
    ++settled_;  // a path or URL: never read, drawn as a placeholder
    return;
  }
  // The view may be destroyed while the decode runs; the guarded pointer then reads null and the
  // result is dropped.
  QPointer<SceneView> self(this);
  decodePicture(std::move(*bytes)).then([self, key](const platform::Result<QImage>& decoded) {
    if (!self) return;
    if (decoded.ok() && !decoded.value().isNull()) (*self->images_)[key] = decoded.value();
    ++self->settled_;
    if (self->canvas_) self->canvas_->update();
    emit self->imagesChanged();
  });
}

void SceneView::requestSource(const std::string& source) {
  requestImage(ProseNode(rt::node::text(source)));
}

void SceneView::paintScene(QPainter& painter) {
  painter.save();
  // Translating before scaling puts scene point p at p * scale + pan, which SceneCanvas inverts
  // for taps: with pan 20 and scale 2, scene x 5 lands at 30, and (30 - 20) / 2 gives 5 back.
  painter.translate(pan_);
  painter.scale(scale_, scale_);
  painter.setClipRect(QRectF(0, 0, width_, height_));
  if (projection_) {
    painter.fillRect(QRectF(0, 0, width_, height_), Qt::white);
    // The studio's painter keys images by their source text, as the
    // projection writes it.
    editors::vector::VectorPainter vector(*projection_, *images_, pictures_);
    vector.workspace = false;
    vector.canvasSize = QSizeF(width_, height_);
    vector.paint(painter, QSizeF(width_, height_));
  } else {
    // The painter gets its own copy of the map, so a decode that ends later does not alter what it
    // holds.
    auto next = std::make_unique<ScenePainter>(scene_, std::make_shared<SceneImages>(*images_),
                                               ThemeColours::of(palette()));
    painter_ = std::move(next);
    painter_->paint(painter);
  }
  painter.restore();
}

}  // namespace velmar::viewer
