// The pixel studio's state and its road from pointer to document: load,
// preview, flush and commit, each a task on the interface thread whose
// awaits are guarded by the studio's life, so that nothing resumes once the
// studio is gone, and whose answers are dropped when the generation moved.
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSlider>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

#include "editors/pixel/canvas.h"
#include "editors/pixel/pixel.h"
#include "interface/toolbar.h"
#include "interface/json.h"
#include "value/value.h"

namespace editors {

using platform::Done;
using platform::Task;
using rt::Value;
using namespace pixel;

namespace {

const int kBrushes[] = {1, 2, 3, 4, 8, 16, 32};

// A missing or non-numeric entry counts as 0, a size that decoding refuses. Fractions are cut
// toward zero, so 12.9 becomes 12.
int integerAt(const ui::Json& map, const char* key) {
  if (!map.is_object()) return 0;
  auto it = map.find(key);
  if (it == map.end() || !it->is_number()) return 0;
  return int(std::trunc(it->get<double>()));
}

// Takes the picture from the first scene element alone; a scene of another shape gives an empty
// source instead of an exception.
std::string firstSource(const ui::Json& model) {
  auto scene = model.find("scene");
  if (scene == model.end() || !scene->is_array() || scene->empty()) return {};
  const ui::Json& first = (*scene)[0];
  if (!first.is_object()) return {};
  auto source = first.find("source");
  return source != first.end() && source->is_string() ? source->get<std::string>() : std::string();
}

ui::IconRole iconOf(const std::string& value) {
  static const std::pair<const char*, ui::IconRole> kIcons[] = {
      {"pencil", ui::IconRole::Pencil},        {"eraser", ui::IconRole::Eraser},
      {"fill", ui::IconRole::FloodFill},       {"eyedropper", ui::IconRole::Eyedropper},
      {"pan", ui::IconRole::Pan},              {"grid", ui::IconRole::Grid},
      {"zoom-in", ui::IconRole::ZoomIn},       {"zoom-out", ui::IconRole::ZoomOut},
      {"fit", ui::IconRole::FitScreen},        {"resize", ui::IconRole::AspectRatio},
      {"clear", ui::IconRole::Sweep},
  };
  for (const auto& [name, role] : kIcons)
    if (value == name) return role;
  return ui::IconRole::MoreDots;
}

// The brush menu's face: the size as text.
QIcon brushPicture(int brush, const QColor& ink) {
  // The pixmap is twice the 44 × 20 size that refresh() passes along with it.
  QPixmap picture(88, 40);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  QFont font = p.font();
  font.setPixelSize(24);
  p.setFont(font);
  p.setPen(ink);
  p.drawText(picture.rect(), Qt::AlignCenter, QString::number(brush) + " px");
  // Painting has to end before the pixmap is handed to the icon.
  p.end();
  return QIcon(picture);
}

// The shift drops the alpha byte: 0x365E50FF becomes "#365e50". Padding to six digits keeps the
// leading zeros of dark colours, so the text can be read back by chooseColour.
QString hexColour(int64_t colour) { return QStringLiteral("#%1").arg(uint32_t(colour >> 8) & 0xFFFFFF, 6, 16, QChar('0')); }

}  // namespace

PixelStudio::PixelStudio(std::string model, std::string subject, ProjectionCommand command, QWidget* parent)
    : EditorControl(parent), subject_(std::move(subject)), command_(std::move(command)) {
  // The order matters: buildScreen makes one button per node, and load refreshes the widgets
  // before its first await.
  nodes_ = toolbarNodes(pixelInterface());
  buildScreen();
  loadRun_ = load(std::move(model));
}

PixelStudio::~PixelStudio() { ++generation_; }

// ---- Loading --------------------------------------------------------------------

void PixelStudio::setModel(const std::string& model) {
  // Both sides are compared as re-encoded JSON, so a difference in whitespace causes no reload. A
  // projection that a commit has already loaded is recognised here too when the workspace sends it
  // again.
  ui::Json decoded = ui::Json::parse(model, nullptr, false);
  if (!decoded.is_object()) decoded = ui::Json::object();
  if (loaded_ && decoded.dump() == loadedModel_) return;
  loadRun_ = load(model);
}

Task<Done> PixelStudio::load(std::string text) {
  // Text that is no JSON object is treated as an empty projection, exactly as setModel does, so
  // the two encodings stay comparable.
  ui::Json model = ui::Json::parse(text, nullptr, false);
  if (!model.is_object()) model = ui::Json::object();
  loadedModel_ = model.dump();
  loaded_ = true;
  auto found = model.find("diagnostic");
  std::string diagnostic = found != model.end() && found->is_string() ? found->get<std::string>() : std::string();
  const ui::Json space = model.contains("space") ? model["space"] : ui::Json::object();
  const int width = integerAt(space, "width"), height = integerAt(space, "height");
  const std::string source = firstSource(model);
  // The same picture is already on show: pixels, stroke and generation stay as they are and
  // nothing is decoded again.
  if (diagnostic.empty() && pixels_ && width == width_ && height == height_ && source == source_) co_return;

  // The number is kept in the coroutine and compared after the decoding; a difference means that
  // other work has taken over meanwhile.
  const uint64_t generation = ++generation_;
  diagnostic_ = diagnostic;
  // Without pixels editable() is false, so no new stroke can begin while the picture is being
  // decoded.
  pixels_.reset();
  preview_.reset();
  activePointer_.reset();
  // A stroke the document refused stays, to be painted again on the picture
  // that replaces the one it was drawn on.
  if (!strokeRefused_) stroke_.clear();
  refresh();
  // A projection that brings its own diagnostic is not decoded. With no picture left to paint on,
  // even a refused stroke goes.
  if (!diagnostic_.empty()) {
    dropStroke();
    co_return;
  }
  width_ = width;
  height_ = height;
  source_ = source;
  platform::Result<PixelSamples> decoded = co_await platform::outcome(platform::guarded(life_, host_.decode(source, width, height)));
  // A later load may have finished first; this older picture must not replace it.
  if (generation != generation_) co_return;
  if (decoded.ok()) {
    pixels_ = std::make_shared<const PixelSamples>(decoded.value());
  } else {
    diagnostic_ = decoded.failure().displayText();
    dropStroke();
  }
  refresh();
  // A stroke that is still here is a refused one, as others were cleared above. Its preview was
  // reset with the old pixels and has to be painted again, because flushStroke commits the preview
  // and fails without one.
  if (pixels_ && !stroke_.empty()) co_await platform::guarded(life_, preview());
  co_return;
}

// ---- Pointer ----------------------------------------------------------------------

std::optional<std::array<int, 2>> PixelStudio::point(QPointF position) const {
  // Rounding down, not toward zero, keeps the edge exact: x = -0.5 becomes -1 and is outside,
  // where a plain cast would give column 0. The comparison happens on doubles, before the cast to
  // int.
  const double x = std::floor(position.x()), y = std::floor(position.y());
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return std::nullopt;
  return std::array<int, 2>{int(x), int(y)};
}

void PixelStudio::pointerDown(int pointer, QPointF position, Qt::MouseButtons buttons) {
  // The buttons must be the left one alone, and a second pointer is ignored while the first is
  // drawing.
  if (buttons != Qt::LeftButton || !editable() || tool_ == "pan" || activePointer_) return;
  // A press over a refused stroke saves that stroke again first.
  if (strokeRefused_) return safely(flushStroke());
  if (!stroke_.empty()) return;
  auto at = point(position);
  if (!at) return;
  if (tool_ == "eyedropper") {
    // Takes the whole sample, alpha included. Samples run row by row, so in a picture 16 wide the
    // pixel (3, 2) is number 2 × 16 + 3 = 35. Nothing is painted, so no stroke begins.
    colour_ = (*pixels_)[size_t((*at)[1]) * size_t(width_) + size_t((*at)[0])];
    refresh();
    return;
  }
  activePointer_ = pointer;
  stroke_.push_back(*at);
  // The version moves before preview() is called, so a run already under way can see afterwards
  // that it painted too little.
  ++strokeVersion_;
  preview();
}

void PixelStudio::pointerMove(int pointer, QPointF position) {
  // A fill keeps its single starting point, so dragging does not extend it.
  if (activePointer_ != pointer || tool_ == "fill") return;
  auto at = point(position);
  // Moves within the pixel last added and moves outside the picture add nothing. A later return to
  // an earlier pixel is recorded again.
  if (!at || (!stroke_.empty() && stroke_.back() == *at)) return;
  stroke_.push_back(*at);
  ++strokeVersion_;
  preview();
}

void PixelStudio::pointerUp(int pointer) {
  if (activePointer_ != pointer) return;
  safely(flushStroke());
}

void PixelStudio::pointerCancel(int pointer) {
  if (activePointer_ != pointer) return;
  // Moving the generation makes a preview still being painted drop its answer, so the cancelled
  // stroke does not reappear on the canvas.
  ++generation_;
  activePointer_.reset();
  dropStroke();
  refresh();
}

// ---- Preview, flush and commit ----------------------------------------------------

Task<Done> PixelStudio::preview() {
  // While a run is in flight its task is shared; that run notices the new points itself when it
  // ends.
  if (previewRun_) return *previewRun_;
  Task<Done> run = runPreview();
  // A run that has already settled has also cleared `previewRun_`. Storing it now would leave an
  // entry that nothing clears, and the waiting loop in flushStroke would not end.
  if (!run.settled()) previewRun_ = run;
  return run;
}

Task<Done> PixelStudio::runPreview() {
  // Both counters are read together with the request. If the run starts at version 1 and two more
  // points bring it to 3, the difference afterwards calls for one more run with all three points.
  const uint64_t generation = generation_, version = strokeVersion_;
  PaintRequest request{width_, height_, pixels_, tool_, stroke_, colour_, brush_};
  if (!request.pixels) co_return;
  Task<PixelSamples> painting = host_.paint(std::move(request));
  platform::Result<PixelSamples> painted = co_await platform::outcome(platform::guarded(life_, painting));
  // An answer from an older generation is ignored, its failure as well, since it belongs to a
  // picture or stroke that is gone.
  if (generation == generation_) {
    if (painted.ok()) preview_ = std::make_shared<const PixelSamples>(painted.value());
    else diagnostic_ = painted.failure().displayText();
    refresh();
  }
  // This has to come before the call below: otherwise preview() would return this very run, and it
  // would wait for itself.
  previewRun_.reset();
  // Points that arrived meanwhile, or a stroke begun after a cancel, are
  // painted by one more run with the whole stroke.
  if ((generation != generation_ || version != strokeVersion_) && !stroke_.empty() && diagnostic_.empty()) {
    co_await platform::guarded(life_, preview());
  }
  co_return;
}

Task<Done> PixelStudio::flushStroke() {
  // A commit already in flight is joined, and its failure passes on to this caller; no second one
  // is sent.
  if (commitRun_) {
    co_await platform::guarded(life_, *commitRun_);
    co_return;
  }
  if (stroke_.empty()) co_return;
  // From here on pointer moves no longer match the active pointer, so the stroke cannot grow while
  // the last preview is finished.
  activePointer_.reset();
  while (previewRun_) co_await platform::guarded(life_, *previewRun_);
  if (!preview_ || !diagnostic_.empty()) {
    throw platform::Failure::state(diagnostic_.empty() ? "Pixel stroke is not ready" : diagnostic_);
  }
  // A successful reload usually clears the stroke itself, leaving 0 points. When it keeps them,
  // because the picture was unchanged or the stroke had been refused before, the count still
  // matches below and the stroke is cleared there.
  const size_t committed = stroke_.size();
  platform::Result<Done> result = co_await platform::outcome(platform::guarded(life_, commit(preview_, width_, height_)));
  if (!result.ok()) {
    // The stroke stays on the canvas and in the studio, to go out again with
    // the next flush.
    strokeRefused_ = true;
    setStatus("This stroke was not saved: " + QString::fromStdString(result.failure().displayText()) +
              " It stays on the canvas and is saved again with your next action; Escape discards it.");
    // Throwing again lets flush() report the failure and stops choose() before it switches the
    // tool; safely() sees `strokeRefused_` and does not turn it into a diagnostic.
    throw result.failure();
  }
  if (stroke_.size() == committed) stroke_.clear();
  // The next stroke must wait for a preview of its own, not find this one and commit it.
  preview_.reset();
  strokeRefused_ = false;
  setStatus({});
  co_return;
}

Task<Done> PixelStudio::commit(std::shared_ptr<const PixelSamples> samples, int width, int height) {
  if (commitRun_) return *commitRun_;
  // The lambda captures nothing on purpose of lifetime: its closure is gone when commit() returns,
  // while the parameters are copied into the coroutine and last across its awaits.
  auto run = [](PixelStudio* self, std::shared_ptr<const PixelSamples> samples, int width, int height) -> Task<Done> {
    const std::string base = self->source_;
    // Stays set through the command and the reload that follows, so editable() is false until the
    // new picture has been dealt with.
    self->busy_ = true;
    self->refresh();
    rt::ValueList items;
    items.reserve(samples->size());
    for (int64_t s : *samples) items.push_back(Value::integer(s));
    Value arguments = Value::list({Value::text(self->subject_), Value::text(base), Value::integer(width),
                                   Value::integer(height), Value::list(std::move(items))});
    // Named before it is awaited: GCC 12 destroys the temporaries of a
    // conditional inside a co_await expression twice.
    Task<std::string> committed = self->command_ ? self->command_("pixel-commit", arguments)
                                                 : Task<std::string>::failed(platform::Failure::state("Editor is closed"));
    // The failure is taken as a value instead of an exception, so that the clean-up below runs on
    // both paths.
    platform::Result<std::string> answer = co_await platform::outcome(platform::guarded(self->life_, std::move(committed)));
    std::optional<platform::Failure> failure;
    if (answer.ok()) {
      // The reload is part of the commit: whoever awaits the task finds the new source and size in
      // place, as png() needs.
      platform::Result<Done> loaded = co_await platform::outcome(platform::guarded(self->life_, self->load(answer.value())));
      if (!loaded.ok()) failure = loaded.failure();
    } else {
      failure = answer.failure();
    }
    // The state is put back before the failure is thrown, so that a caller reacting to it can
    // start the next commit.
    self->commitRun_.reset();
    self->busy_ = false;
    self->refresh();
    if (failure) throw *failure;
    co_return;
  };
  Task<Done> task = run(this, std::move(samples), width, height);
  // With no command the run fails at once and is already settled. Stored here it would stay, and
  // later flushes would keep joining that old failure.
  if (!task.settled()) commitRun_ = task;
  return task;
}

void PixelStudio::flush(Completion done) {
  flushStroke().then([done = std::move(done)](const platform::Result<Done>& r) {
    if (!done) return;
    done(r.ok() ? Outcome::success() : Outcome::failed(r.failure().displayText()));
  });
}

Task<QByteArray> PixelStudio::png() {
  // The result is the stored `source_`, not an encoding of the samples, so a pending stroke has to
  // reach the document first. If that is refused, the failure goes to the caller.
  co_await platform::guarded(life_, flushStroke());
  // The outcome of the load is not looked at here, because the check below covers its failure.
  if (!pixels_ && loadRun_) co_await platform::outcome(platform::guarded(life_, *loadRun_));
  if (!diagnostic_.empty() || !pixels_) throw platform::Failure::state("The pixel image is not ready.");
  co_return pixelPngBytes(source_);
}

void PixelStudio::safely(Task<Done> operation) {
  // The callback may run after the studio is gone, so the life is checked before a member is
  // touched.
  std::weak_ptr<void> life = life_;
  operation.then([this, life](const platform::Result<Done>& r) {
    if (r.ok() || life.expired()) return;
    // A refused commit says so in the status line and keeps editing open.
    if (strokeRefused_) return;
    diagnostic_ = r.failure().displayText();
    refresh();
  });
}

// ---- Toolbar --------------------------------------------------------------------

void PixelStudio::press(const std::string& intent, const std::string& value) { safely(choose(intent, value)); }

Task<Done> PixelStudio::choose(std::string intent, std::string value) {
  // The pending stroke is saved under the tool it was drawn with, since a preview reads `tool_`
  // when it starts. If the commit is refused, neither the tool nor the view changes.
  co_await platform::guarded(life_, flushStroke());
  if (intent == "tool") {
    tool_ = value;
    refresh();
  } else if (intent == "action") {
    co_await platform::guarded(life_, action(value));
  }
  co_return;
}

Task<Done> PixelStudio::action(std::string value) {
  if (value == "grid") {
    grid_ = !grid_;
    refresh();
  } else if (value == "fit") {
    fit();
  } else if (value == "zoom-in") {
    zoom(2);
  } else if (value == "zoom-out") {
    zoom(0.5);
  } else if (value == "resize") {
    co_await platform::guarded(life_, resizePicture());
  } else if (value == "clear") {
    co_await platform::guarded(life_, clearPicture());
  }
  co_return;
}

Task<Done> PixelStudio::resizePicture() {
  if (!pixels_) co_return;
  auto* dialog = new PixelSizeDialog(width_, height_, this);
  sizeDialog_ = dialog;
  platform::Promise<std::optional<std::array<int, 2>>> closed;
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, closed]() mutable {
    // Closing the dialog by other means also emits finished, then with an empty answer, so the
    // waiting coroutine resumes either way. Deletion is deferred because the dialog is still
    // emitting its signal.
    closed.resolve(dialog->answer());
    dialog->deleteLater();
  });
  // open() returns at once; the coroutine waits on the promise while the event loop goes on.
  dialog->open();
  std::optional<std::array<int, 2>> size = co_await platform::guarded(life_, closed.future());
  sizeDialog_ = nullptr;
  // The picture may have been reloaded while the dialog was open. Size and pixels are therefore
  // read again below, after the wait.
  if (!size || !pixels_) co_return;
  Task<PixelSamples> resizing = host_.resize(width_, height_, pixels_, (*size)[0], (*size)[1]);
  PixelSamples resized = co_await platform::guarded(life_, resizing);
  Task<Done> committing = commit(std::make_shared<const PixelSamples>(std::move(resized)), (*size)[0], (*size)[1]);
  // A failure here ends up as a diagnostic through safely(). There is no pending stroke at this
  // point, so nothing is kept for another try.
  co_await platform::guarded(life_, committing);
  co_return;
}

Task<Done> PixelStudio::clearPicture() {
  if (!pixels_) co_return;
  // Named before the await: GCC 12 mishandles braced temporaries inside one.
  PaintRequest request{width_, height_, pixels_, "clear", {}, colour_, brush_};
  // Goes through the same host call as a stroke, with "clear" as the tool and no points; the
  // chosen tool is left alone.
  Task<PixelSamples> painting = host_.paint(std::move(request));
  PixelSamples cleared = co_await platform::guarded(life_, painting);
  Task<Done> committing = commit(std::make_shared<const PixelSamples>(std::move(cleared)), width_, height_);
  co_await platform::guarded(life_, committing);
  co_return;
}

void PixelStudio::chooseColour(const QString& value) {
  if (!editable()) return;
  bool ok = false;
  const uint rgb = value.mid(1).toUInt(&ok, 16);
  // The length check demands six digits: "#365e50" gives 0x365E50, while "#fff" is ignored and the
  // colour stays.
  if (!value.startsWith('#') || value.size() != 7 || !ok) return;
  safely(takeColour(int64_t(rgb)));
}

Task<Done> PixelStudio::takeColour(int64_t rgb) {
  // The stroke goes out before the colour changes, so a preview still to be painted uses the
  // colour it was drawn in.
  co_await platform::guarded(life_, flushStroke());
  // Replaces red, green and blue and keeps the alpha: 0x112233 over 0x365E5080 gives 0x11223380.
  colour_ = (rgb << 8) | (colour_ & 0xFF);
  refresh();
  co_return;
}

void PixelStudio::setAlpha(int alpha) {
  // Changing the colour during a stroke would alter its next preview run, so the call is ignored
  // until the stroke is done.
  if (!editable() || !stroke_.empty()) return;
  // Replaces the low byte alone: 128 turns 0x365E50FF into 0x365E5080.
  colour_ = (colour_ & ~int64_t(0xFF)) | int64_t(std::clamp(alpha, 0, 255));
  refresh();
}

void PixelStudio::setBrush(int brush) {
  if (!editable() || !stroke_.empty() || (tool_ != "pencil" && tool_ != "eraser")) return;
  brush_ = brush;
  refresh();
}

// ---- View -------------------------------------------------------------------------

void PixelStudio::zoom(double factor) {
  transform_ = zoomed(transform_, factor, viewport_);
  refresh();
}

void PixelStudio::fit() {
  // When nothing can be fitted, the present transform stays.
  if (auto t = fitted(width_, height_, viewport_)) transform_ = *t;
  refresh();
}

void PixelStudio::viewportLaidOut(QSizeF size) {
  // The picture is fitted once, when the area first gets a real size. Later resizes just record
  // the viewport, so the user's pan and zoom survive them.
  const bool first = viewport_.width() <= 0 || viewport_.height() <= 0;
  viewport_ = size;
  if (!first || size.width() <= 0 || size.height() <= 0) return;
  std::weak_ptr<void> life = life_;
  QTimer::singleShot(0, this, [this, life] {
    if (!life.expired()) fit();
  });
}

void PixelStudio::dropStroke() {
  stroke_.clear();
  preview_.reset();
  // The status line is cleared just for a refused stroke, so the flag must be read before it is
  // reset. Refreshing is left to the caller.
  if (strokeRefused_) status_.clear();
  strokeRefused_ = false;
}

void PixelStudio::discardRefusedStroke() {
  // While the refused stroke is being sent again it can no longer be withdrawn.
  if (!strokeRefused_ || busy_) return;
  ++generation_;
  dropStroke();
  refresh();
}

void PixelStudio::changeEvent(QEvent* event) {
  EditorControl::changeEvent(event);
  if (event->type() != QEvent::PaletteChange) return;
  // No offered brush has size 0, so refresh() finds a difference and draws the face anew.
  brushShown_ = 0;  // the brush face is drawn again in the new ink
  refresh();
}

void PixelStudio::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && strokeRefused_) {
    discardRefusedStroke();
    return;
  }
  EditorControl::keyPressEvent(event);
}

void PixelStudio::setStatus(QString text) {
  status_ = std::move(text);
  refresh();
}

// ---- Screen -----------------------------------------------------------------------

void PixelStudio::buildScreen() {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 8, 8, 8);

  // The height comes from the row's size hint, so a row has to be filled before it is passed in.
  auto scrolling = [this](QWidget* row) {
    auto* scroll = new ui::ScrollingRow(row->sizeHint().height() + 12, this);
    scroll->setWidget(row);
    return scroll;
  };

  auto* tools = new QWidget;
  auto* toolRow = new QHBoxLayout(tools);
  toolRow->setContentsMargins(0, 0, 0, 0);
  for (const ToolbarNode& node : nodes_) {
    auto* button = new ui::IconButton(iconOf(node.value), QString::fromStdString(node.name), ui::IconButton::Look::Tonal, tools);
    connect(button, &QToolButton::clicked, this, [this, intent = node.intent, value = node.value] { press(intent, value); });
    // Buttons are added in node order; refresh() relies on buttons_[i] belonging to nodes_[i].
    buttons_.push_back(button);
    toolRow->addWidget(button);
  }
  toolRow->addStretch();
  column->addWidget(scrolling(tools));

  auto* settings = new QWidget;
  auto* settingRow = new QHBoxLayout(settings);
  settingRow->setContentsMargins(0, 0, 0, 0);
  colourField_ = new QLineEdit(settings);
  colourField_->setAccessibleName("Pixel colour");
  colourField_->setToolTip("Pixel colour");
  colourField_->setFixedWidth(96);
  // This signal also comes when the field loses focus, so unchanged text can arrive here as well.
  connect(colourField_, &QLineEdit::editingFinished, this, [this] { chooseColour(colourField_->text().trimmed().toLower()); });
  settingRow->addWidget(new QLabel("Pixel colour", settings));
  settingRow->addWidget(colourField_);
  settingRow->addWidget(new QLabel("Opacity", settings));
  opacity_ = new QSlider(Qt::Horizontal, settings);
  opacity_->setRange(0, 255);
  opacity_->setFixedWidth(140);
  opacity_->setAccessibleName("Opacity");
  connect(opacity_, &QSlider::valueChanged, this, [this](int value) {
    if (value != int(colour_ & 0xFF)) setAlpha(value);
  });
  settingRow->addWidget(opacity_);
  opacityLabel_ = new QLabel(settings);
  settingRow->addWidget(opacityLabel_);
  settingRow->addWidget(new QLabel("Brush", settings));
  brushMenu_ = new ui::ToolbarMenu(
      "Brush", true, [this](const QVariant& value) { setBrush(value.toInt()); },
      [] {
        std::vector<ui::ToolbarMenuEntry> entries;
        for (int b : kBrushes) entries.push_back({b, QString::number(b) + " px", QIcon(), true, 40, false});
        return entries;
      },
      settings);
  settingRow->addWidget(brushMenu_);
  sizeLabel_ = new QLabel(settings);
  settingRow->addWidget(sizeLabel_);
  settingRow->addStretch();
  column->addWidget(scrolling(settings));

  diagnosticLabel_ = new QLabel(this);
  diagnosticLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  diagnosticLabel_->setWordWrap(true);
  column->addWidget(diagnosticLabel_);

  auto* area = new QWidget(this);
  area_ = new QStackedLayout(area);
  sign_ = new QLabel(area);
  sign_->setAlignment(Qt::AlignCenter);
  area_->addWidget(sign_);
  canvas_ = new PixelCanvas(*this);
  area_->addWidget(canvas_);
  column->addWidget(area, 1);

  statusLabel_ = new QLabel(this);
  statusLabel_->setWordWrap(true);
  column->addWidget(statusLabel_);
  refresh();
}

void PixelStudio::refresh() {
  // The canvas is created late in buildScreen, and the widgets used below do not all exist before
  // that.
  if (!canvas_) return;
  const bool ready = pixels_ && diagnostic_.empty() && !busy_;
  for (size_t i = 0; i < buttons_.size(); ++i) {
    buttons_[i]->setEnabled(ready);
    const ToolbarNode& node = nodes_[i];
    buttons_[i]->setSelected((node.intent == "tool" && node.value == tool_) || (node.value == "grid" && grid_));
  }
  const QString hex = hexColour(colour_);
  // Text being typed is not overwritten; once the field has lost focus, the next refresh puts the
  // current colour back over invalid input.
  if (!colourField_->hasFocus()) colourField_->setText(hex);
  colourField_->setEnabled(ready);
  {
    // Writing the state into the slider must not come back as a user's change.
    QSignalBlocker block(opacity_);
    opacity_->setValue(int(colour_ & 0xFF));
  }
  // Matches the guard in setAlpha. The colour field stays enabled during a stroke, because
  // takeColour flushes the stroke first.
  opacity_->setEnabled(ready && stroke_.empty());
  opacityLabel_->setText(QString::number(colour_ & 0xFF) + "/255");
  brushMenu_->setEnabled(ready && stroke_.empty() && (tool_ == "pencil" || tool_ == "eraser"));
  if (brushShown_ != brush_) {
    brushShown_ = brush_;
    brushMenu_->setContent(brushPicture(brush_, palette().color(QPalette::WindowText)), QSize(44, 20));
    brushMenu_->setAccessibleName("Brush, " + QString::number(brush_) + " px");
  }
  sizeLabel_->setText(QStringLiteral("%1 × %2 pixels").arg(width_).arg(height_));
  diagnosticLabel_->setText(QString::fromStdString(diagnostic_));
  diagnosticLabel_->setVisible(!diagnostic_.empty());
  statusLabel_->setText(status_);
  statusLabel_->setVisible(!status_.isEmpty());
  // The canvas stays visible with a diagnostic as long as there are pixels; the sign stands in
  // while loading or after a failed load.
  if (pixels_) {
    area_->setCurrentWidget(canvas_);
  } else {
    sign_->setText(diagnostic_.empty() ? QStringLiteral("…") : QStringLiteral("⚠"));
    sign_->setAccessibleName(diagnostic_.empty() ? "Loading the picture" : "The picture cannot be shown");
    area_->setCurrentWidget(sign_);
  }
  canvas_->refresh();
}


}  // namespace editors
