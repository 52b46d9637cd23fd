// SceneView: one picture scene shown read-only in a pan-and-zoom viewport
// 520 high under a tool row (zoom out, zoom in, actual size, fit whole
// scene). Picture outputs are drawn by ScenePainter; a graphic subject
// (a drawing, a diagram, pixel art) whose projection the document library
// gives is drawn by the vector studio's painter, read-only, so that a
// preview looks like the studio.
//
// Images come only from the scene itself: data URLs and embedded bytes,
// decoded on the thread pool within the 32,000,000-pixel cap. A path or
// URL that a mark names is never opened; such an image, and one that does
// not decode, draws a placeholder. Each source is decoded at most once.
#pragma once

#include <QtCore/QPointF>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "editors/vector/vector.h"
#include "interface/json.h"
#include "viewer/scene_painter.h"

namespace velmar::viewer {

inline constexpr const char* kUnusableSpace = "The scene does not declare a usable width and height.";
inline constexpr int kSceneViewportHeight = 520;
inline constexpr double kMinScale = 0.05;
inline constexpr double kMaxScale = 8;

class SceneCanvas;

class SceneView : public QWidget {
  Q_OBJECT

 public:
  // `graphicSubject`: the scene is a graphic document shown as it is, which
  // the vector studio's painter draws when the document library reads it.
  SceneView(ProseNode scene, std::function<void(const std::string&)> onSelect = {}, QWidget* parent = nullptr,
            bool graphicSubject = false);
  ~SceneView() override;

  double sceneWidth() const noexcept { return width_; }
  double sceneHeight() const noexcept { return height_; }
  double scale() const noexcept { return scale_; }
  QPointF pan() const noexcept { return pan_; }
  void zoom(double factor);
  void actualSize();
  void fitWholeScene();
  void setTransform(double scale, QPointF pan);
  // Whether the vector studio's painter draws this scene.
  bool drawnAsGraphic() const noexcept { return projection_.has_value(); }
  const SceneImages& images() const noexcept { return *images_; }
  // Sources whose decode has ended (with an image or refused).
  size_t settledImages() const noexcept { return settled_; }
  // A tap at a point in scene units.
  void tapAt(QPointF scenePoint);

 signals:
  void imagesChanged();

 private:
  friend class SceneCanvas;
  void loadImages(const ProseNode& mark, int depth);
  void requestImage(const ProseNode& source);
  void requestSource(const std::string& source);
  void paintScene(QPainter& painter);

  ProseNode scene_;
  std::function<void(const std::string&)> onSelect_;
  double width_ = 800, height_ = 500;
  bool usable_ = true;
  double scale_ = 1;
  QPointF pan_;
  std::shared_ptr<SceneImages> images_;
  editors::vector::Pictures pictures_;
  std::set<std::string> requested_;
  size_t settled_ = 0;
  std::optional<editors::vector::Json> projection_;
  std::unique_ptr<ScenePainter> painter_;
  SceneCanvas* canvas_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmar::viewer
