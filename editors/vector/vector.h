// The vector studio: the editor the workspace shows for a drawing or
// diagram. It paints the subject's projection (painter.h), turns gestures,
// keys and control intents into "vector-command"s sent through the
// workspace's command callback, and exports the drawing (conversion.h).
// It never changes the document: the changed drawing comes back as a new
// model text.
//
// One guarded operation runs at a time (`busy`); work that arrives while one
// runs is dropped, not queued. Every asynchronous step checks afterwards
// that the studio still exists and, for image loads, that its generation is
// unchanged.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "editors/host/host.h"
#include "editors/vector/conversion.h"
#include "editors/vector/painter.h"
#include "editors/vector/pictures.h"
#include "editors/vector/preferences.h"
#include "interface/json.h"

class QLabel;
class QVBoxLayout;
class QHBoxLayout;
class QScrollArea;
class QKeyEvent;

namespace ui {
class UiRuntime;
}

namespace editors {

namespace vector {
class Canvas;
class StudioControls;
// An interface document's state as option texts, in declaration order.
using Options = std::vector<std::pair<std::string, std::string>>;
// The studio's built-in interface document and icon table.
const Json& vectorInterface();
const std::map<std::string, std::string>& vectorIcons();
// A toolbar icon: the path data in a 24 by 24 view, stroked.
QIcon vectorIcon(const std::string& name, bool caps = true);
}  // namespace vector

// Imports a Tavrel text into the subject through the item's live editor.
using ImportCallback = std::function<void(const std::string& text, Completion done)>;
// The newest model text the workspace holds for the subject.
using ModelSource = std::function<std::string()>;

class VectorStudio : public EditorControl {
  Q_OBJECT

 public:
  using Args = std::vector<std::pair<std::string, rt::Value>>;
  using Work = std::function<void(Completion done)>;

  VectorStudio(std::string model, std::string subjectId, CommandCallback onCommand, ImportCallback onImport,
               ModelSource modelSource, QWidget* parent = nullptr);
  ~VectorStudio() override;

  // The workspace's rebuild: a different model text is read; the same one
  // changes nothing.
  void setModel(const std::string& model);
  void rebind(CommandCallback onCommand, ImportCallback onImport, ModelSource modelSource);
  void flush(Completion done) override { done(Outcome::success()); }
  bool holdsInput() const override { return busy_; }

  // ---- Exports ------------------------------------------------------------
  QFuture<QByteArray> renderGraphic(vector::GraphicFormat format);
  QFuture<QByteArray> raster();
  std::set<std::string> imageSources() const;

  // ---- State, for the layout, the controls and the tests ------------------
  const std::string& subjectId() const { return subjectId_; }
  const vector::Json& projection() const { return projection_; }
  const std::vector<std::string>& selected() const { return selected_; }
  const std::string& tool() const { return tool_; }
  const std::string& status() const { return status_; }
  QString statusText() const;
  bool busy() const { return busy_; }
  bool canvasSelected() const { return canvasSelected_; }
  bool multiSelect() const { return multiSelect_; }
  bool lockProportions() const { return lockProportions_; }
  double scale() const { return scale_; }
  QPointF pan() const { return pan_; }
  QSizeF viewport() const { return viewport_; }
  bool compact() const { return compact_; }
  const std::optional<vector::Matrix>& preview() const { return preview_; }
  const std::set<std::string>& enabledLibraries() const { return enabledLibraries_; }
  bool librariesLoaded() const { return librariesLoaded_; }
  const std::string& colourTarget() const { return colourTarget_; }
  const vector::Images& images() const { return images_; }
  const vector::Pictures& pictures() const { return pictures_; }
  const std::map<std::string, std::string>& imageFailures() const { return imageFailures_; }
  ui::UiRuntime& runtime() const { return *runtime_; }
  vector::Canvas* canvas() const { return canvas_; }
  QLabel* statusLabel() const { return statusLabel_; }
  QWidget* controlsRow(int index) const;
  QWidget* inspector() const;
  vector::Options options() const;
  // The colour the controls show for a key: a selected connector's own
  // head fill for "fill", otherwise the runtime's value (or the fallback).
  std::string shownColour(const std::string& key, const std::string& fallback) const;
  std::optional<QRectF> selection() const;
  std::vector<std::string> colourTargets() const;
  std::set<std::string> appearanceControls() const;
  std::string appearanceHint() const;
  QSizeF canvasDimensions() const;
  std::string canvasUnit() const;
  static std::string dimension(double x);
  // The matrix of the drag in progress (a to f).
  std::array<double, 6> transform() const;
  const vector::Json* hit(QPointF point);

  // ---- Operations ---------------------------------------------------------
  void guard(Work work);
  void command(const std::string& op, const Args& args, Completion done);
  void action(const std::string& id, Completion done);
  void changeColour(const std::string& key, const std::string& value);
  void selectObject(const std::string& id, bool preserveSelection = false);
  void setTool(const std::string& tool);
  void setColourTarget(const std::string& target);
  void fit();
  void zoom(QPointF focal, double factor);
  void containPage();
  void resizeViewport(QSizeF size);
  QPointF point(QPointF screen) const;
  bool key(QKeyEvent* event);
  void insertImage(const std::string& source, bool background, Completion done);
  void loadImages();
  // Dialogs; each completes when it has closed (the dialog is reachable
  // while open through `openDialog`).
  void caption(bool edit, QPointF position, Completion done);
  void canvasSize(Completion done);
  void librarySettings(Completion done);
  QWidget* openDialog() const { return dialog_; }
  // The preference store (a LocalShapePreferences unless replaced).
  void setPreferences(std::shared_ptr<vector::ShapePreferences> preferences);

  // Pointer input in canvas pixels (buttons: 1 primary, 4 middle).
  struct Pointer {
    int id = 0;
    QPointF position;
    int buttons = 1;
    bool touch = false;
  };
  void down(const Pointer& p);
  void move(const Pointer& p);
  void up(const Pointer& p);
  void cancel(const Pointer& p);
  // Whether Shift, Control or Meta is held, or multi-select is on.
  bool additiveSelection() const;

  // The painter of the canvas for its current state.
  vector::VectorPainter painter() const;
  // Brings every control up to date with the state.
  void refresh();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  friend class vector::Canvas;
  friend class vector::StudioControls;
  void readDocument();
  void readAppearance();
  void intent(const std::string& name, const vector::Json& payload, std::function<void()> answered);
  void finishCommand(const std::string& op, const std::set<std::string>& earlier);
  void crop(QRectF rect, Completion done);
  void loadLibraries();
  void importPicked(const std::string& source, Completion done);
  void addImage(bool background, Completion done);
  void copyArtwork(Completion done);
  void pasteImage(Completion done);
  void setStatus(const std::string& text);
  // Runs a button's effects in the runtime; a failure goes to the status line.
  void runControlEffects(const vector::Json& effects);
  void buildScreen();
  void arrange();
  std::optional<std::string> endpoint(QPointF point) const;
  bool isLibraryTool(const std::string& name) const;
  const vector::Json& scene() const;
  // The first top-level mark, in scene order, that is selected; or null.
  const vector::Json* firstSelected() const;

  std::string model_;
  std::string subjectId_;
  CommandCallback onCommand_;
  ImportCallback onImport_;
  ModelSource modelSource_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  std::shared_ptr<vector::ShapePreferences> preferences_;
  vector::Json libraries_;
  std::set<std::string> enabledLibraries_;
  bool librariesLoaded_ = false;
  std::unique_ptr<ui::UiRuntime> runtime_;
  std::vector<std::string> selected_;
  vector::Images images_;
  vector::Pictures pictures_;
  std::map<std::string, std::string> imageFailures_;
  std::set<std::string> requestedImages_;
  std::map<int, QPointF> pointers_;
  std::vector<int> pointerOrder_;
  vector::Json projection_ = vector::Json::object();
  std::string tool_ = "select";
  std::string status_ = "Drag background to pan · Shift-drag or Multi-select to select several";
  bool busy_ = false;
  bool viewPlaced_ = false;
  bool multiSelect_ = false;
  bool lockProportions_ = false;
  bool canvasSelected_ = false;
  std::string canvasEdge_ = "corner";
  double scale_ = 1.0;
  double pinchDistance_ = 0;
  QPointF pan_{0, 0};
  QPointF dragStart_, dragPoint_, lastScreenPoint_;
  QSizeF viewport_{0, 0};
  std::string dragMode_;
  std::optional<QRectF> dragBounds_;
  std::vector<QPointF> trail_;
  std::optional<vector::Matrix> preview_;
  qint64 lastTapTime_ = 0;
  std::optional<std::string> lastTapId_;
  std::string colourTarget_ = "stroke";
  // The modifier keys of the latest input event on the canvas, and whether
  // Space is held down on it.
  Qt::KeyboardModifiers held_;
  bool spaceHeld_ = false;
  bool compact_ = false;

  QPointer<QWidget> dialog_;
  QLabel* readOnly_ = nullptr;
  QWidget* editor_ = nullptr;
  vector::Canvas* canvas_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  vector::StudioControls* controls_ = nullptr;
};

}  // namespace editors
