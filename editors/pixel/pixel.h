// The pixel studio: the editor of a pixel-art subject. It shows the picture
// as square pixels on a zoomable canvas and paints with a pencil, an eraser,
// a flood fill and an eyedropper, pans, zooms, fits, resizes and clears.
//
// The studio never changes a document itself. While a stroke is drawn, the
// pixel host paints a preview of the whole stroke on the committed pixels in
// a background computation (at most one at a time; points that arrive
// meanwhile are caught up by one more run). When the stroke ends it goes to
// the document once, as "pixel-commit" through the workspace's command
// callback, and the answer's projection is loaded again. At most one commit
// is in flight and no edit starts while it runs. A generation counter drops
// every answer of work started before a reload, a cancel or the studio's end.
//
// A refused commit keeps the stroke: the preview stays on the canvas, the
// status line says that the stroke was not saved, and the next flush sends
// the same stroke again.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QPointF>
#include <QtGui/QTransform>
#include <QtWidgets/QDialog>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editors/host/host.h"
#include "platform/task.h"

class QLabel;
class QLineEdit;
class QSlider;
class QHBoxLayout;
class QStackedLayout;

namespace ui {
class IconButton;
class ToolbarMenu;
}  // namespace ui

namespace editors {

// One integer per pixel, row by row from the top left, each
// red << 24 | green << 16 | blue << 8 | alpha.
using PixelSamples = std::vector<int64_t>;

namespace pixel {

// Pictures are at most this many pixels a side and in all.
inline constexpr int kMaxSide = 1024;
inline constexpr int64_t kMaxPixels = 262144;

// The painting arguments of "pixel-paint".
struct PaintRequest {
  int width = 0;
  int height = 0;
  std::shared_ptr<const PixelSamples> pixels;
  std::string tool;
  std::vector<std::array<int, 2>> stroke;
  int64_t colour = 0;
  int brush = 1;
};

// Runs the studio's heavy work off the interface thread. Each call starts one
// background computation on its own copies of the arguments; its answer
// arrives on the calling thread's event loop. The host holds no state.
class PixelHost {
 public:
  // The samples of a PNG data URL; fails with "The PNG could not be decoded
  // at its declared dimensions." when it is no PNG of that size.
  platform::Task<PixelSamples> decode(std::string source, int width, int height) const;
  // The picture with the stroke painted ("pixel-paint").
  platform::Task<PixelSamples> paint(PaintRequest request) const;
  // The picture at another size, anchored at the top left ("pixel-resize").
  platform::Task<PixelSamples> resize(int width, int height, std::shared_ptr<const PixelSamples> pixels,
                                      int newWidth, int newHeight) const;
};

// The library's integers (big integers included) as machine integers,
// clamped to the 64-bit range.
PixelSamples pixelSamples(const rt::Value& list);
// The bytes of the base64 text after the last "," of a data URL.
QByteArray pixelPngBytes(const std::string& dataUrl);
// The decoding step of PixelHost::decode, on the calling thread.
PixelSamples decodePng(const std::string& source, int width, int height);

// One button of the pixel interface document: its name (the tooltip), the
// intent of its "activate" effect and the effect's payload value.
struct ToolbarNode {
  std::string name;
  std::string intent;
  std::string value;
};
// The pixel interface document, built into the program as JSON.
const std::string& pixelInterface();
// The buttons of the document's groups in document order.
std::vector<ToolbarNode> toolbarNodes(const std::string& interfaceJson);

// The view transform: a uniform scale and a translation, canvas units to
// the canvas area.
struct ViewTransform {
  double scale = 1;
  QPointF offset;
  QTransform matrix() const { return QTransform(scale, 0, 0, scale, offset.x(), offset.y()); }
  QPointF toCanvas(QPointF area) const { return (area - offset) / scale; }
};
inline constexpr double kMinScale = 0.1;
inline constexpr double kMaxScale = 64;
// The transform that zooms by `factor` about the centre of the viewport.
ViewTransform zoomed(const ViewTransform& t, double factor, QSizeF viewport);
// The transform that fits the picture with 20 pixels around it; none when
// nothing can be fitted.
std::optional<ViewTransform> fitted(int width, int height, QSizeF viewport);

// The size dialog: [width, height] when a valid size is applied, nothing
// when it is closed otherwise.
class PixelSizeDialog : public QDialog {
  Q_OBJECT

 public:
  PixelSizeDialog(int width, int height, QWidget* parent = nullptr);
  // Reads the fields; a valid size accepts the dialog, another shows the
  // error line and keeps it open.
  void apply();
  std::optional<std::array<int, 2>> answer() const { return answer_; }
  QLineEdit* widthField() const { return w_; }
  QLineEdit* heightField() const { return h_; }
  QLabel* errorLabel() const { return error_; }
  ui::IconButton* applyButton() const { return apply_; }

 private:
  QLineEdit* w_;
  QLineEdit* h_;
  QLabel* error_;
  ui::IconButton* apply_;
  std::optional<std::array<int, 2>> answer_;
};
// Whether a size may be applied: 1 to 1024 a side, 262144 pixels at most.
bool validPixelSize(int64_t width, int64_t height);

class PixelCanvas;

}  // namespace pixel

class PixelStudio : public EditorControl {
  Q_OBJECT

 public:
  // A command through the item's live editor that answers the subject's new
  // projection text.
  using ProjectionCommand = std::function<platform::Task<std::string>(const std::string& operation, const rt::Value& arguments)>;

  PixelStudio(std::string model, std::string subject, ProjectionCommand command, QWidget* parent = nullptr);
  ~PixelStudio() override;

  // A new projection text from the workspace: loaded only when it differs
  // from what the studio shows.
  void setModel(const std::string& model);
  void rebind(ProjectionCommand command) { command_ = std::move(command); }

  void flush(Completion done) override;
  bool holdsInput() const override { return busy_ || !stroke_.empty(); }

  // Commits the pending stroke, or waits for the commit in flight.
  platform::Task<platform::Done> flushStroke();
  // The stored PNG of the picture, once the pending stroke is committed.
  platform::Task<QByteArray> png();

  // ---- State ------------------------------------------------------------------
  const std::string& subjectId() const { return subject_; }
  bool editable() const { return pixels_ && diagnostic_.empty() && !busy_; }
  const std::shared_ptr<const PixelSamples>& pixels() const { return pixels_; }
  const std::shared_ptr<const PixelSamples>& previewSamples() const { return preview_; }
  const std::vector<std::array<int, 2>>& stroke() const { return stroke_; }
  int pictureWidth() const { return width_; }
  int pictureHeight() const { return height_; }
  int64_t colour() const { return colour_; }
  int brush() const { return brush_; }
  const std::string& tool() const { return tool_; }
  const std::string& diagnostic() const { return diagnostic_; }
  const std::string& source() const { return source_; }
  bool gridShown() const { return grid_; }
  bool busy() const { return busy_; }
  const QString& status() const { return status_; }
  const pixel::ViewTransform& transform() const { return transform_; }
  uint64_t generation() const { return generation_; }

  // ---- Operations ---------------------------------------------------------
  // Pointer input in canvas units.
  void pointerDown(int pointer, QPointF position, Qt::MouseButtons buttons);
  void pointerMove(int pointer, QPointF position);
  void pointerUp(int pointer);
  void pointerCancel(int pointer);
  // A toolbar button: the "tool" or "action" intent with its value.
  void press(const std::string& intent, const std::string& value);
  // A colour chosen in the colour field ("#" and six hexadecimal digits).
  void chooseColour(const QString& value);
  void setAlpha(int alpha);
  void setBrush(int brush);
  void zoom(double factor);
  void fit();
  // Drops a stroke the document refused (Escape).
  void discardRefusedStroke();
  bool strokeRefused() const { return strokeRefused_; }
  // The size dialog shown by the resize action, while it is open.
  pixel::PixelSizeDialog* sizeDialog() const { return sizeDialog_; }

  // ---- Widgets, for the host and the tests ------------------------------------
  pixel::PixelCanvas* canvas() const { return canvas_; }
  const std::vector<ui::IconButton*>& toolbarButtons() const { return buttons_; }
  QLineEdit* colourField() const { return colourField_; }
  QSlider* opacitySlider() const { return opacity_; }
  ui::ToolbarMenu* brushMenu() const { return brushMenu_; }
  QLabel* sizeLabel() const { return sizeLabel_; }
  QLabel* diagnosticLabel() const { return diagnosticLabel_; }
  QLabel* statusLabel() const { return statusLabel_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  friend class pixel::PixelCanvas;
  platform::Task<platform::Done> load(std::string text);
  platform::Task<platform::Done> commit(std::shared_ptr<const PixelSamples> samples, int width, int height);
  platform::Task<platform::Done> preview();
  platform::Task<platform::Done> runPreview();
  platform::Task<platform::Done> action(std::string value);
  platform::Task<platform::Done> resizePicture();
  platform::Task<platform::Done> clearPicture();
  platform::Task<platform::Done> choose(std::string intent, std::string value);
  platform::Task<platform::Done> takeColour(int64_t rgb);
  // Runs the operation; a failure becomes the diagnostic.
  void safely(platform::Task<platform::Done> operation);
  std::optional<std::array<int, 2>> point(QPointF position) const;
  void setStatus(QString text);
  // Ends the pending stroke without a commit.
  void dropStroke();
  void viewportLaidOut(QSizeF size);
  void buildScreen();
  void refresh();

  std::string subject_;
  ProjectionCommand command_;
  pixel::PixelHost host_;
  std::shared_ptr<void> life_ = std::make_shared<int>(0);

  std::string loadedModel_;  // the JSON encoding of the projection last loaded
  bool loaded_ = false;
  std::shared_ptr<const PixelSamples> pixels_;
  std::shared_ptr<const PixelSamples> preview_;
  std::vector<std::array<int, 2>> stroke_;
  int width_ = 0;
  int height_ = 0;
  int64_t colour_ = 0x365E50FF;
  int brush_ = 1;
  uint64_t generation_ = 0;
  uint64_t strokeVersion_ = 0;
  std::optional<int> activePointer_;
  std::string source_;
  std::string tool_ = "pencil";
  std::string diagnostic_;
  bool grid_ = true;
  bool busy_ = false;
  bool strokeRefused_ = false;  // the pending stroke's commit was refused
  std::optional<platform::Task<platform::Done>> previewRun_;
  std::optional<platform::Task<platform::Done>> commitRun_;
  std::optional<platform::Task<platform::Done>> loadRun_;
  pixel::ViewTransform transform_;
  QSizeF viewport_;
  QString status_;

  std::vector<pixel::ToolbarNode> nodes_;
  std::vector<ui::IconButton*> buttons_;
  QLineEdit* colourField_ = nullptr;
  QSlider* opacity_ = nullptr;
  QLabel* opacityLabel_ = nullptr;
  ui::ToolbarMenu* brushMenu_ = nullptr;
  int brushShown_ = 0;  // the size the brush menu shows
  QLabel* sizeLabel_ = nullptr;
  QLabel* diagnosticLabel_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  QStackedLayout* area_ = nullptr;
  QLabel* sign_ = nullptr;
  pixel::PixelCanvas* canvas_ = nullptr;
  pixel::PixelSizeDialog* sizeDialog_ = nullptr;
};

}  // namespace editors
