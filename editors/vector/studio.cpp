// The vector studio's core: reading the model, the guard, the command road
// with the selection and status that follow it, host intents, actions and
// appearance values; the view transform, fits, zoom and the keys; pointer
// gestures. Its screen and controls are in layout.cpp and controls.cpp.
#include <QtCore/QDateTime>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>

#include <cmath>

#include "document/records/generated/graphic.h"
#include "document/velmar.h"
#include "editors/vector/studio_internal.h"
#include "interface/interface.h"
#include "platform/failure.h"
#include "value/value.h"

namespace editors {

using rt::Value;
using vector::Json;
using vector::member;
using vector::textOf;
using vector::vn;

namespace vector {

std::string fixed(double v) {
  // Tiny negative values round to a signed zero: -0.00001 prints as "-0.0000" and is turned into
  // "0.0000", so equal positions give equal text.
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", v);
  return std::string(text) == "-0.0000" ? "0.0000" : text;
}

Value T(const std::string& text) { return Value::text(text); }

Outcome refusal(const std::string& message) { return Outcome::failed("Bad state: " + message); }

}  // namespace vector

namespace {

using vector::fixed;
using vector::T;
using vector::refusal;

constexpr double kMinZoom = 0.08, kMaxZoom = 8.0;

// Left and top edges belong to the rectangle, right and bottom do not: on a page 100 wide, x = 0
// is inside and x = 100 is outside. QRectF::contains would count both.
bool holds(const QRectF& r, QPointF p) {
  return r.left() <= p.x() && p.x() < r.right() && r.top() <= p.y() && p.y() < r.bottom();
}

double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

// A connector mark carries its diagram link; its "fill" is its heads' colour.
bool isConnector(const Json& mark) { return member(mark, "connection").is_object(); }

// The library's shape libraries as JSON {id, title, description, shapes}.
Json librariesOf(const Value& rows) {
  namespace library = velmar::graphic_args::shape_library;
  namespace shape = velmar::graphic_args::library_shape;
  // Rows and shapes shorter than their record size are skipped before a field is read. Each shape
  // becomes a pair [id, title], whose first item isLibraryTool compares with the tool name.
  Json out = Json::array();
  if (!rows.is_list()) return out;
  auto text = [](const Value& v) { return v.is_text() ? std::string(v.text_view()) : std::string(); };
  for (const Value& row : rows.items()) {
    if (!row.is_list() || row.items().size() < library::kSize) continue;
    Json shapes = Json::array();
    const Value& list = library::shapes(row);
    if (list.is_list())
      for (const Value& s : list.items())
        if (s.is_list() && s.items().size() >= shape::kSize) shapes.push_back({text(shape::id(s)), text(shape::title(s))});
    out.push_back({{"id", text(library::id(row))},
                   {"title", text(library::title(row))},
                   {"description", text(library::description(row))},
                   {"shapes", shapes}});
  }
  return out;
}

}  // namespace

VectorStudio::VectorStudio(std::string model, std::string subjectId, CommandCallback onCommand, ImportCallback onImport,
                           ModelSource modelSource, QWidget* parent)
    : EditorControl(parent),
      model_(std::move(model)),
      subjectId_(std::move(subjectId)),
      onCommand_(std::move(onCommand)),
      onImport_(std::move(onImport)),
      modelSource_(std::move(modelSource)) {
  // This runs before runtime_ and the screen exist, so a failure is put straight into status_
  // instead of going through setStatus; the refresh at the end of the constructor shows it.
  try {
    libraries_ = librariesOf(velmar::f_velmar(Value::list({T("vector-libraries"), Value(), Value::list()})));
  } catch (const std::exception& e) {
    // The studio still opens, without library shapes, and says why.
    libraries_ = Json::array();
    status_ = platform::Failure::of(e).displayText();
  }
  runtime_ = std::make_unique<ui::UiRuntime>(std::make_shared<const Json>(vector::vectorInterface()));
  buildScreen();
  readDocument();
  // The callbacks hold a weak pointer to alive_, so one that is called after the studio is gone
  // returns before it touches any member.
  std::weak_ptr<bool> alive = alive_;
  runtime_->onChange = [this, alive] {
    // The refresh waits for the event loop, so it does not run in the middle of the runtime's own
    // change.
    if (alive.lock()) QTimer::singleShot(0, this, [this] { refresh(); });
  };
  runtime_->onError = [this, alive](const ui::UiError& failure) {
    if (alive.lock()) setStatus(failure.displayText());
  };
  runtime_->onIntent = [this, alive](const std::string& name, const Json& payload, const ui::IntentAnswer& answer) {
    if (!alive.lock()) return;
    // The intent is answered with an empty object whether the work succeeded or failed; a failure
    // reaches the user through the status line that guard writes.
    intent(name, payload, [answer] { answer.resolve(Json::object()); });
  };
  QTimer::singleShot(0, this, [this] { loadLibraries(); });
  refresh();
}

VectorStudio::~VectorStudio() {
  *alive_ = false;
  if (controls_) controls_->retire();
  // The callbacks capture this, so they are taken off the runtime before the members they use are
  // destroyed.
  if (runtime_) {
    runtime_->onChange = nullptr;
    runtime_->onIntent = nullptr;
    runtime_->onError = nullptr;
  }
  if (dialog_) dialog_->deleteLater();
  // The canvas reaches into the studio from its event handlers, and closing
  // the window in ~QWidget still sends it a focus-out: it goes first.
  delete canvas_;
  canvas_ = nullptr;
}

// Changes the host callbacks and nothing else: model, selection, tool and view stay as they are.
void VectorStudio::rebind(CommandCallback onCommand, ImportCallback onImport, ModelSource modelSource) {
  onCommand_ = std::move(onCommand);
  onImport_ = std::move(onImport);
  modelSource_ = std::move(modelSource);
}

void VectorStudio::setModel(const std::string& model) {
  // After a command, finishCommand has already loaded the new text; when the host then hands over
  // the same text, this return spares a second reading. The order below matters, as readAppearance
  // needs the new projection and the pruned selection.
  if (model == model_) return;
  model_ = model;
  readDocument();
  readAppearance();
  refresh();
}

// The result need not be an array, for instance with a model that did not parse, so callers test
// is_array before they walk it.
const Json& VectorStudio::scene() const { return member(projection_, "scene"); }

void VectorStudio::readDocument() {
  // Parsing with exceptions off gives a discarded value for bad text. That is no object, so the
  // studio goes on with an empty projection and, having no ids, an empty selection.
  Json decoded = Json::parse(model_, nullptr, false);
  projection_ = decoded.is_object() ? std::move(decoded) : Json::object();
  std::set<std::string> ids;
  if (scene().is_array())
    for (const Json& mark : scene()) ids.insert(textOf(member(mark, "id")));
  // Ids whose marks have gone, after an undo for example, leave the selection here, so later
  // commands do not name them.
  std::erase_if(selected_, [&](const std::string& id) { return !ids.count(id); });
  if (canvas_) canvas_->invalidate();
  loadImages();
}

void VectorStudio::readAppearance() {
  if (canvasSelected_) {
    const Json& frame = member(projection_, "canvas-frame");
    Json patch = Json::object();
    for (const char* key : {"border", "stroke", "width", "fill"}) {
      const Json& v = member(frame, key);
      // An attribute the frame lacks is still written, as "none" for the fill and as empty text
      // for the others, so the controls do not keep the values of a mark selected earlier.
      patch[key] = v.is_string() ? v.get<std::string>() : std::string(std::string(key) == "fill" ? "none" : "");
    }
    runtime_->applyHostState(patch);
    return;
  }
  const Json* mark = firstSelected();
  // With nothing selected the state is left alone, and the last values remain as defaults for the
  // next mark.
  if (!mark) return;
  const Json& appearance = member(*mark, "appearance");
  if (!appearance.is_object()) return;
  // Only declared keys are written; the projection writes no others. The
  // values stay as the defaults of the marks drawn next, so a connector's
  // fill, the colour of its heads, is left out: it is no shape's fill.
  Json patch = Json::object();
  for (const auto& [key, value] : appearance.items())
    if (runtime_->S().contains(key) && !(key == "fill" && isConnector(*mark))) patch[key] = value;
  runtime_->applyHostState(patch);
}

// First means first in scene order, not the one clicked first. The pointer leads into projection_
// and is void once readDocument replaces it.
const Json* VectorStudio::firstSelected() const {
  if (!scene().is_array()) return nullptr;
  for (const Json& mark : scene())
    if (std::find(selected_.begin(), selected_.end(), textOf(member(mark, "id"))) != selected_.end()) return &mark;
  return nullptr;
}

std::string VectorStudio::shownColour(const std::string& key, const std::string& fallback) const {
  const Json* mark = canvasSelected_ ? nullptr : firstSelected();
  // readAppearance keeps a connector's fill out of the runtime state, so the state still holds a
  // shape's fill here; the colour of the heads has to come from the mark itself.
  if (key == "fill" && mark && isConnector(*mark)) {
    const Json& fill = member(member(*mark, "appearance"), "fill");
    if (fill.is_string()) return fill.get<std::string>();
  }
  const Json& value = member(runtime_->S(), key.c_str());
  return value.is_string() ? value.get<std::string>() : fallback;
}

void VectorStudio::setStatus(const std::string& text) {
  status_ = text;
  refresh();
}

void VectorStudio::runControlEffects(const Json& effects) {
  try {
    runtime_->runEffects(effects, {});
  } catch (const std::exception& e) {
    setStatus(platform::Failure::of(e).displayText());
  }
}

vector::Options VectorStudio::options() const {
  vector::Options out;
  // Every option becomes text, as commands take it: a string as it is, true as "true", the number
  // 2 as "2".
  for (const auto& [key, value] : runtime_->S().items())
    out.emplace_back(key, value.is_string() ? value.get<std::string>() : value.is_boolean() ? (value.get<bool>() ? "true" : "false") : value.dump());
  return out;
}

// The union of the bounds of all selected marks, in page units. An empty optional, not an empty
// rectangle, says that nothing is selected, and down relies on that to leave out the handles.
std::optional<QRectF> VectorStudio::selection() const {
  std::optional<QRectF> out;
  if (!scene().is_array()) return out;
  for (const Json& mark : scene()) {
    if (std::find(selected_.begin(), selected_.end(), textOf(member(mark, "id"))) == selected_.end()) continue;
    QRectF r = vector::vectorBounds(mark);
    out = out ? out->united(r) : r;
  }
  return out;
}

// Translates control names into the appearance keys they write: "ink" sets "stroke" and "text"
// sets "outline". The order of the result is fixed, whatever the order of the controls.
std::vector<std::string> VectorStudio::colourTargets() const {
  std::set<std::string> controls = appearanceControls();
  std::vector<std::string> out;
  if (controls.count("ink")) out.push_back("stroke");
  if (controls.count("fill")) out.push_back("fill");
  if (controls.count("text")) out.push_back("outline");
  return out;
}

// The controls that all selected marks have in common: marks with {ink, fill} and {ink, text}
// leave {ink}.
std::set<std::string> VectorStudio::appearanceControls() const {
  if (canvasSelected_) return {"border", "ink", "line", "fill"};
  auto setOf = [](const Json& list) {
    std::set<std::string> out;
    if (list.is_array())
      for (const Json& v : list) out.insert(textOf(v));
    return out;
  };
  // The optional keeps two cases apart: an unset one means no mark is selected and the tool's
  // controls apply, while an empty set means the selected marks share nothing.
  std::optional<std::set<std::string>> shared;
  if (scene().is_array())
    for (const Json& mark : scene()) {
      if (std::find(selected_.begin(), selected_.end(), textOf(member(mark, "id"))) == selected_.end()) continue;
      std::set<std::string> own = setOf(member(mark, "controls"));
      if (!shared) {
        shared = own;
      } else {
        std::set<std::string> both;
        for (const std::string& c : *shared)
          if (own.count(c)) both.insert(c);
        shared = both;
      }
    }
  if (shared) return *shared;
  return setOf(member(member(projection_, "tool-controls"), tool_.c_str()));
}

std::string VectorStudio::appearanceHint() const {
  const bool none = appearanceControls().empty();
  if (selected_.empty()) return none ? "Select an object or choose a drawing tool." : "Style for the next mark.";
  if (none) return "No shared appearance controls for this selection.";
  if (selected_.size() == 1) return "Style the selected object.";
  return "Shared styles for " + std::to_string(selected_.size()) + " objects.";
}

// ---- Guard and commands ---------------------------------------------------------

void VectorStudio::guard(Work work) {
  // Work that arrives while another is running is dropped, not queued, and its completion is not
  // called. Callers that owe someone an answer must test busy_ themselves, as intent does.
  if (busy_) return;
  busy_ = true;
  refresh();
  std::weak_ptr<bool> alive = alive_;
  QPointer<VectorStudio> self(this);
  // This is what clears busy_, so each path through a piece of work has to end in its completion;
  // a path that forgets it leaves the studio locked. On success the status stays as the work set
  // it.
  const Completion finished = [self, alive](const Outcome& outcome) {
    if (!alive.lock() || !self) return;
    if (!outcome.ok()) self->status_ = *outcome.failure;
    self->busy_ = false;
    self->refresh();
  };
  // Whatever the work raises (a bad value of an intent, a document or a
  // file) ends it like a failed command: in the status line, busy cleared.
  try {
    work(finished);
  } catch (const std::exception& e) {
    finished(Outcome::failed(platform::Failure::of(e).displayText()));
  }
}

void VectorStudio::command(const std::string& op, const Args& args, Completion done) {
  // The ids are noted before the command goes out, because finishCommand finds new marks by
  // comparing the later scene with this set.
  std::set<std::string> earlier;
  if (scene().is_array())
    for (const Json& mark : scene()) earlier.insert(textOf(member(mark, "id")));
  rt::ValueList ids, pairs;
  for (const std::string& id : selected_) ids.push_back(T(id));
  for (const auto& [key, value] : args) pairs.push_back(Value::list({T(key), value}));
  // The argument list is the subject, the operation, the selected ids and the [key, value] pairs,
  // in that order. The selection is read now, so callers that want other targets set selected_
  // first, as up does for "connect".
  Value arguments = Value::list({T(subjectId_), T(op), Value::list(std::move(ids)), Value::list(std::move(pairs))});
  if (!onCommand_) return done(refusal("The drawing is not connected to a document"));
  std::weak_ptr<bool> alive = alive_;
  QPointer<VectorStudio> self(this);
  onCommand_("vector-command", arguments, [self, alive, op, earlier, done](const Outcome& outcome) {
    if (!alive.lock() || !self) return;
    if (!outcome.ok()) return done(outcome);
    // The host may answer long after guard has returned, and guard's own catch no longer covers
    // this code then. Without the catch here an exception would skip done and leave busy_ set.
    try {
      self->finishCommand(op, earlier);
    } catch (const std::exception& e) {
      return done(Outcome::failed(platform::Failure::of(e).displayText()));
    }
    done(Outcome::success());
  });
}

void VectorStudio::finishCommand(const std::string& op, const std::set<std::string>& earlier) {
  // The model the workspace now holds; its own rebuild hands the same text.
  if (modelSource_) setModel(modelSource_());
  // These operations can create marks, and the selection moves to the new ones. With a and b
  // before and a, b, c, d after, "ungroup" selects c and d, while the others select d alone. If
  // nothing was added, the selection ends up empty.
  static const std::set<std::string> fresh = {"add", "connect", "duplicate", "branch", "group", "ungroup"};
  if (fresh.count(op)) {
    std::vector<std::string> added;
    if (scene().is_array())
      for (const Json& mark : scene()) {
        std::string id = textOf(member(mark, "id"));
        if (!earlier.count(id)) added.push_back(id);
      }
    selected_.clear();
    if (op == "ungroup")
      selected_ = added;
    else if (!added.empty())
      selected_.push_back(added.back());
  }
  if (op == "group") multiSelect_ = false;
  const size_t count = scene().is_array() ? scene().size() : 0;
  status_ = std::string(op == "style" ? "Appearance updated" : op == "branch" ? "Branch added · its connector follows"
                                                                                : "Artwork updated") +
            " · " + std::to_string(count) + " objects";
  // The preview goes once the projection holds the new geometry; dropping it before the command
  // had answered would show the marks jumping back to their old place.
  preview_.reset();
  readAppearance();
  refresh();
}

void VectorStudio::intent(const std::string& name, const Json& payload, std::function<void()> answered) {
  // guard would drop the work without a word, so the intent is answered here and the runtime is
  // not left waiting.
  if (busy_) return answered();
  const std::string value = textOf(member(payload, "value"));
  if (name == "tool") {
    setTool(value);
    return answered();
  }
  if (name == "property") {
    const std::string key = textOf(member(payload, "key"));
    const Json& v = member(payload, "value");
    // Values that are not strings are sent as their JSON text, so the number 2 travels as "2".
    const std::string text = v.is_string() ? v.get<std::string>() : v.dump();
    // Without a target there is no mark to restyle, and no command is sent.
    if (!canvasSelected_ && selected_.empty()) return answered();
    guard([this, key, text, answered](Completion done) {
      command(canvasSelected_ ? "canvas-border" : "style", {{key, T(text)}}, [done, answered](const Outcome& o) {
        answered();
        done(o);
      });
    });
    return;
  }
  // Every other intent, whatever its name, is taken as an action whose id is in "value".
  guard([this, value, answered](Completion done) {
    action(value, [done, answered](const Outcome& o) {
      answered();
      done(o);
    });
  });
}

// The selected marks stay selected when the tool changes; just the canvas selection ends.
void VectorStudio::setTool(const std::string& tool) {
  tool_ = tool;
  canvasSelected_ = false;
  status_ = tool == "line" || tool == "arrow" ? "Drag between shapes to connect them, or draw freely on the canvas"
                                              : tool + " tool · drag on the canvas";
  refresh();
}

void VectorStudio::setColourTarget(const std::string& target) {
  colourTarget_ = target;
  refresh();
}

// Handles what the studio can do by itself or has to prepare, and passes the rest on as commands.
// It is called from within guard, so each branch must call done or hand it on.
void VectorStudio::action(const std::string& id, Completion done) {
  if (id == "select-canvas") {
    tool_ = "select";
    selected_.clear();
    canvasSelected_ = true;
    fit();
    readAppearance();
    refresh();
    return done(Outcome::success());
  }
  if (id == "canvas-size") return canvasSize(done);
  if (id == "proportions") {
    lockProportions_ = !lockProportions_;
    setStatus(lockProportions_ ? "Proportions locked" : "Proportions unlocked");
    return done(Outcome::success());
  }
  if (id == "libraries") {
    // Until the libraries have been loaded the request ends quietly as a success.
    if (!librariesLoaded_) return done(Outcome::success());
    return librarySettings(done);
  }
  if (id == "fit") {
    fit();
    refresh();
    return done(Outcome::success());
  }
  if (id == "appearance") {
    // The inspector is always at hand in the side panel; in the compact
    // layout it opens as a sheet.
    busy_ = false;
    return done(Outcome::success());
  }
  if (id == "multi") {
    multiSelect_ = !multiSelect_;
    tool_ = "select";
    // Forgetting the last tap keeps the next one from counting as the second half of a double tap.
    lastTapId_.reset();
    setStatus(multiSelect_ ? std::to_string(selected_.size()) + " selected · Tap to add/remove · Group to combine"
                           : "Single selection");
    return done(Outcome::success());
  }
  // With fewer than two marks "group" turns on multi-selection instead of sending anything. With
  // two or more it falls through to command below, and finishCommand turns multi-selection off
  // again.
  if (id == "group" && selected_.size() < 2) {
    multiSelect_ = true;
    tool_ = "select";
    lastTapId_.reset();
    setStatus("Select at least two objects, then tap Group again");
    return done(Outcome::success());
  }
  if (id == "caption") return caption(!selected_.empty(), QPointF(180, 240), done);
  if (id == "image") return addImage(false, done);
  if (id == "background") return addImage(true, done);
  if (id == "import") return importPicked("", done);
  if (id == "paste") return pasteImage(done);
  if (id == "copy") return copyArtwork(done);
  if (id == "branch") {
    Args args;
    for (const auto& [key, value] : options()) args.emplace_back(key, T(value));
    args.emplace_back("text", T("New branch"));
    return command("branch", args, done);
  }
  // An id that matched nothing above is itself the operation name: "duplicate" goes to the host as
  // it is, with no arguments.
  command(id, {}, done);
}

void VectorStudio::changeColour(const std::string& key, const std::string& value) {
  guard([this, key, value](Completion done) {
    // The runtime state follows once the command has succeeded, so a refused colour does not
    // become the default for later marks. The mark is looked up in here because the command has
    // replaced the projection by then. A connector's fill is left out, as in readAppearance.
    auto write = [this, key, value, done](const Outcome& o) {
      const Json* mark = canvasSelected_ ? nullptr : firstSelected();
      if (o.ok() && !(key == "fill" && mark && isConnector(*mark))) runtime_->applyHostState(Json{{key, value}});
      done(o);
    };
    if (canvasSelected_) return command("canvas-border", {{key, T(value)}}, write);
    if (!selected_.empty()) return command("style", {{key, T(value)}}, write);
    write(Outcome::success());
  });
}

// In additive mode a click toggles the mark. Otherwise preserveSelection decides: with {a, b}
// selected, pressing b keeps both, so that they can be dragged together, and without it b alone
// remains.
void VectorStudio::selectObject(const std::string& id, bool preserveSelection) {
  canvasSelected_ = false;
  auto at = std::find(selected_.begin(), selected_.end(), id);
  if (additiveSelection()) {
    if (at != selected_.end())
      selected_.erase(at);
    else
      selected_.push_back(id);
  } else if (!preserveSelection || at == selected_.end()) {
    selected_ = {id};
  }
  status_ = std::to_string(selected_.size()) + " selected · " +
            (multiSelect_ ? "Tap to add/remove · Group to combine" : "Multi-select or Shift-click to add more");
  readAppearance();
  refresh();
}

bool VectorStudio::additiveSelection() const {
  return multiSelect_ || (held_ & (Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier));
}

bool VectorStudio::isLibraryTool(const std::string& name) const {
  for (const Json& library : libraries_)
    for (const Json& shape : member(library, "shapes"))
      if (shape.is_array() && !shape.empty() && shape[0] == name) return true;
  return false;
}

// ---- Viewport -------------------------------------------------------------------

QPointF VectorStudio::point(QPointF screen) const { return (screen - pan_) / scale_; }

void VectorStudio::fit() {
  // Before the first layout there is no area to fit into. viewPlaced_ stays false, and
  // resizeViewport calls again when a size arrives.
  if (viewport_.width() <= 0 || viewport_.height() <= 0) return;
  const QSizeF page = vector::pageSize(projection_);
  // Leaves 20 pixels on each side. A page of 1600 × 900 in a view of 840 × 640 gives 800/1600 =
  // 0.5 and 600/900 = 0.67; the smaller wins, and the pan becomes (20, 95).
  const double W = viewport_.width(), H = viewport_.height();
  const double sx = page.width() > 0 ? (W - 40) / page.width() : INFINITY;
  const double sy = page.height() > 0 ? (H - 40) / page.height() : INFINITY;
  double s = std::min(sx, sy);
  // A page with no extent on either axis makes both ratios infinite; it is shown at scale 1.
  if (!std::isfinite(s)) s = 1;
  scale_ = std::max(0.05, s);
  pan_ = QPointF((W - page.width() * scale_) / 2, (H - page.height() * scale_) / 2);
  viewPlaced_ = true;
  if (canvas_) canvas_->invalidate();
}

void VectorStudio::containPage() {
  const QSizeF page = vector::pageSize(projection_);
  // A page longer than the view may be moved until 40 pixels show beyond either end: 1000 in a
  // view of 600 allows a pan from -440 to 40. A shorter page is centred, whatever the pan was.
  // Because the first case needs extent > view, the bounds given to clamp are in order.
  auto axis = [](double extent, double view, double pan) {
    if (extent > view) return std::clamp(pan, view - extent - 40, 40.0);
    return (view - extent) / 2;
  };
  pan_ = QPointF(axis(page.width() * scale_, viewport_.width(), pan_.x()),
                 axis(page.height() * scale_, viewport_.height(), pan_.y()));
  if (canvas_) canvas_->invalidate();
}

void VectorStudio::resizeViewport(QSizeF size) {
  if (size == viewport_) return;
  // Half of the growth goes to the pan, so the point in the middle of the view stays there. It
  // needs the old viewport_ and must come before the assignment.
  if (viewPlaced_) pan_ += QPointF((size.width() - viewport_.width()) / 2, (size.height() - viewport_.height()) / 2);
  viewport_ = size;
  if (viewPlaced_) containPage();
  if (!viewPlaced_) fit();
}

void VectorStudio::zoom(QPointF focal, double factor) {
  const double s = std::clamp(scale_ * factor, kMinZoom, kMaxZoom);
  // Keeps the page point under the focal point in place: with focal 100, pan 20 and scale 1 to 2
  // the pan becomes 100 - 80 × 2 = -60, and the page position is 80 before and after. The ratio is
  // s / scale_, not factor, because the clamp may have cut the factor. containPage can still shift
  // the result at the page's ends.
  pan_ = focal - (focal - pan_) * (s / scale_);
  scale_ = s;
  containPage();
}

// While an edge handle is dragged this is the size the page would get, at least 1 on each side;
// otherwise it is the stored size. It depends on dragMode_, so up has to read it before clearing
// the mode.
QSizeF VectorStudio::canvasDimensions() const {
  QSizeF page = vector::pageSize(projection_);
  if (dragMode_ != "canvas-resize") return page;
  double w = page.width(), h = page.height();
  // "width" changes the width alone, "height" the height alone, and "corner" passes both tests and
  // changes both.
  if (canvasEdge_ != "height") w = std::max(1.0, w + dragPoint_.x() - dragStart_.x());
  if (canvasEdge_ != "width") h = std::max(1.0, h + dragPoint_.y() - dragStart_.y());
  return QSizeF(w, h);
}

std::string VectorStudio::canvasUnit() const {
  const Json& unit = member(member(projection_, "space"), "unit");
  if (unit.is_string() && unit.get<std::string>() == "user") return "units";
  return unit.is_string() ? unit.get<std::string>() : unit.is_null() ? "" : unit.dump();
}

// Two decimals without idle zeros: 12.50 becomes "12.5", 12.00 becomes "12", and -0.001 becomes
// "0".
std::string VectorStudio::dimension(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", x);
  std::string s = text;
  if (s == "-0.00") s = "0.00";
  // A point followed by zeros, or zeros after the last other fraction digit.
  size_t dot = s.find('.');
  if (dot != std::string::npos) {
    size_t end = s.size();
    while (end > dot + 1 && s[end - 1] == '0') --end;
    if (end == dot + 1) end = dot;
    s.resize(end);
  }
  return s;
}

// The first case that applies hides the ones below it: busy work, then the canvas size, then the
// live size of a resize, and last the stored status.
QString VectorStudio::statusText() const {
  if (busy_) return "Working…";
  if (canvasSelected_) {
    QSizeF page = canvasDimensions();
    return QString::fromStdString("Canvas · " + dimension(page.width()) + " × " + dimension(page.height()) + " " +
                                  canvasUnit() + " · Drag an edge handle to resize");
  }
  if (dragMode_ == "resize" && dragBounds_) {
    // Elements 0 and 3 of a resize matrix are its horizontal and vertical scale, so the text shows
    // the size the selection will have on release.
    auto m = transform();
    return QString::fromStdString(dimension(dragBounds_->width() * m[0]) + " × " +
                                  dimension(dragBounds_->height() * m[3]) + " " + canvasUnit() +
                                  (lockProportions_ ? " · Proportions locked" : ""));
  }
  return QString::fromStdString(status_);
}

// ---- Keys -----------------------------------------------------------------------

bool VectorStudio::key(QKeyEvent* event) {
  // True means the key was used. Repeats of a held key are ignored, so one press of an arrow or of
  // Delete sends one command.
  if (event->type() != QEvent::KeyPress || event->isAutoRepeat() || busy_) return false;
  const Qt::KeyboardModifiers m = event->modifiers();
  const bool commandKey = m & (Qt::ControlModifier | Qt::MetaModifier);
  const bool shift = m & Qt::ShiftModifier;
  const int k = event->key();
  auto undoRedo = [this](const char* name) {
    guard([this, name](Completion done) {
      if (!onCommand_) return done(Outcome::success());
      std::weak_ptr<bool> alive = alive_;
      onCommand_(name, Value::list(), [this, alive, done](const Outcome& o) {
        // Undo and redo do not pass through finishCommand, so the new model is fetched here;
        // setModel then drops selected ids that no longer exist.
        if (alive.lock() && o.ok() && modelSource_) setModel(modelSource_());
        done(o);
      });
    });
  };
  if (k == Qt::Key_Escape) {
    canvasSelected_ = false;
    selected_.clear();
    tool_ = "select";
    refresh();
    return true;
  }
  if (k == Qt::Key_Delete || k == Qt::Key_Backspace) {
    guard([this](Completion done) { command("delete", {}, done); });
    return true;
  }
  if (k == Qt::Key_Z && commandKey && !shift) {
    undoRedo("undo");
    return true;
  }
  if ((k == Qt::Key_Z && commandKey && shift) || (k == Qt::Key_Y && commandKey)) {
    undoRedo("redo");
    return true;
  }
  if (k == Qt::Key_D && commandKey) {
    guard([this](Completion done) { command("duplicate", {}, done); });
    return true;
  }
  // With nothing selected Tab is not taken, and the caller can use it otherwise.
  if ((k == Qt::Key_Tab || k == Qt::Key_Backtab) && !selected_.empty()) {
    guard([this](Completion done) { command("branch", {}, done); });
    return true;
  }
  if (k == Qt::Key_Left || k == Qt::Key_Right || k == Qt::Key_Up || k == Qt::Key_Down) {
    if (selected_.empty()) return false;
    // Steps are in page units, whatever the zoom: Shift and Left send dx "-10.0000" and dy
    // "0.0000".
    const double step = shift ? 10 : 1;
    const double dx = k == Qt::Key_Left ? -step : k == Qt::Key_Right ? step : 0;
    const double dy = k == Qt::Key_Up ? -step : k == Qt::Key_Down ? step : 0;
    guard([this, dx, dy](Completion done) { command("move", {{"dx", T(fixed(dx))}, {"dy", T(fixed(dy))}}, done); });
    return true;
  }
  return false;
}

// ---- Pointer gestures -------------------------------------------------------------

const Json* VectorStudio::hit(QPointF point) {
  // The pointer returned leads into projection_, so it is good until the next readDocument.
  try {
    return vector::hitMark(projection_, point, scale_);
  } catch (const std::exception& e) {
    // A mark that cannot be tested is not hit; the status line says why.
    status_ = platform::Failure::of(e).displayText();
    return nullptr;
  }
}

// The affine matrix {a, b, c, d, e, f} of the current drag, mapping x to a·x + c·y + e and y to
// b·x + d·y + f. It reads dragMode_, the two drag points and the bounds taken at the press, so it
// must be called before up clears the mode.
std::array<double, 6> VectorStudio::transform() const {
  const QPointF s = dragStart_, p = dragPoint_;
  const QRectF B = dragBounds_.value_or(QRectF());
  if (dragMode_ == "resize") {
    // Resizing holds the top left corner: with left 100, width 200 and the pointer at 400, the
    // scale is 300/200 = 1.5 and e = 100 × (1 - 1.5) = -50, which maps 100 to 100 and 300 to 400.
    // The floor of 0.05 keeps a mark from flipping or vanishing, and the divisor of at least 1
    // copes with flat bounds.
    double sx = std::max(0.05, (p.x() - B.left()) / std::max(B.width(), 1.0));
    double sy = std::max(0.05, (p.y() - B.top()) / std::max(B.height(), 1.0));
    if (lockProportions_) {
      // The axis that departs further from 1 leads: 1.5 and 0.9 both become 1.5.
      if (std::fabs(sx - 1) >= std::fabs(sy - 1))
        sy = sx;
      else
        sx = sy;
    }
    return {sx, 0, 0, sy, B.left() * (1 - sx), B.top() * (1 - sy)};
  }
  if (dragMode_ == "rotate") {
    const QPointF c = B.center();
    // The angle is the difference between the pointer's direction now and at the press, both seen
    // from the centre, so the selection does not jump when the handle is grabbed. The last two
    // elements bring the centre back onto itself.
    const double t = std::atan2(p.y() - c.y(), p.x() - c.x()) - std::atan2(s.y() - c.y(), s.x() - c.x());
    const double cs = std::cos(t), sn = std::sin(t);
    return {cs, sn, -sn, cs, c.x() - cs * c.x() + sn * c.y(), c.y() - sn * c.x() - cs * c.y()};
  }
  return {1, 0, 0, 1, p.x() - s.x(), p.y() - s.y()};
}

namespace {

// Spreads the six numbers over a 4 × 4 matrix stored column by column, with the translation in
// elements 12 and 13.
vector::Matrix matrixOf(const std::array<double, 6>& t) {
  return {t[0], t[1], 0, 0, t[2], t[3], 0, 0, 0, 0, 1, 0, t[4], t[5], 0, 1};
}

}  // namespace

// Decides what the gesture will be and stores it in dragMode_; move and up just follow that mode.
// The tests run from the most specific to the most general, so their order is the priority of
// overlapping targets.
void VectorStudio::down(const Pointer& e) {
  if (busy_ || (e.buttons != 1 && e.buttons != 4)) return;
  if (canvas_) canvas_->setFocus(Qt::MouseFocusReason);
  if (!pointers_.count(e.id)) pointerOrder_.push_back(e.id);
  pointers_[e.id] = e.position;
  // A second pointer turns whatever the first had begun into a pinch. Its preview and trail are
  // dropped, so nothing of the first gesture reaches the document.
  if (pointers_.size() == 2) {
    const QPointF a = pointers_[pointerOrder_[0]], b = pointers_[pointerOrder_[1]];
    pinchDistance_ = distance(a, b);
    lastScreenPoint_ = (a + b) / 2;
    dragMode_ = "pinch";
    preview_.reset();
    trail_.clear();
    return;
  }
  // The drag points are in page units, while lastScreenPoint_ stays in screen units for panning
  // and pinching.
  dragStart_ = dragPoint_ = point(e.position);
  lastScreenPoint_ = e.position;
  const QSizeF page = vector::pageSize(projection_);
  if (tool_ == "pan" || e.buttons == 4 || spaceHeld_) {
    dragMode_ = "pan";
    return;
  }
  dragBounds_ = selection();
  // The reach of a handle is fixed on the screen, 10 pixels or 20 for touch, so in page units it
  // shrinks with the zoom: at scale 2 it is 5 or 10.
  const double d = (e.touch ? 20 : 10) / scale_;
  if (canvasSelected_) {
    const std::pair<const char*, QPointF> handles[] = {{"corner", QPointF(page.width(), page.height())},
                                                       {"width", QPointF(page.width(), page.height() / 2)},
                                                       {"height", QPointF(page.width() / 2, page.height())}};
    for (const auto& [name, at] : handles)
      if (distance(at, dragStart_) < d) {
        canvasEdge_ = name;
        dragMode_ = "canvas-resize";
        refresh();
        return;
      }
  }
  // Handles come before the page and hit tests, because they can lie outside the page or on top of
  // another mark. The rotation handle sits 30 screen pixels above the top edge.
  if (auto s = selection()) {
    if (distance(s->bottomRight(), dragStart_) < d) {
      dragMode_ = "resize";
      return;
    }
    if (distance(QPointF(s->center().x(), s->top() - 30 / scale_), dragStart_) < d) {
      dragMode_ = "rotate";
      return;
    }
  }
  if (!holds(QRectF(QPointF(0, 0), page), dragStart_) && !additiveSelection()) {
    selected_.clear();
    canvasSelected_ = false;
    lastTapId_.reset();
    dragMode_ = "pan";
    setStatus("Nothing selected");
    return;
  }
  if (tool_ == "select") {
    const Json* m = hit(dragStart_);
    if (!m) {
      // A press on bare page selects the canvas and pans. In additive mode the selection is kept,
      // and the drag becomes a marquee that adds to it.
      if (!additiveSelection()) {
        selected_.clear();
        canvasSelected_ = true;
        readAppearance();
      }
      dragMode_ = additiveSelection() ? "marquee" : "pan";
    } else {
      const std::string id = textOf(member(*m, "id"));
      canvasSelected_ = false;
      const qint64 now = QDateTime::currentMSecsSinceEpoch();
      // A second press on the same mark within 350 ms opens its caption. The drag mode is emptied,
      // so the release that follows does nothing, and the forgotten tap id makes a third press
      // start afresh.
      if (!additiveSelection() && lastTapId_ == id && now - lastTapTime_ < 350) {
        dragMode_.clear();
        selectObject(id);
        guard([this](Completion done) { caption(true, QPointF(180, 240), done); });
        lastTapId_.reset();
        return;
      }
      lastTapTime_ = now;
      lastTapId_ = id;
      selectObject(id, true);
      dragMode_ = "move";
      // The bounds taken above belong to the selection before this press and are taken again for
      // the new one.
      dragBounds_ = selection();
      readAppearance();
    }
  } else if (tool_ == "text") {
    dragMode_.clear();
    const QPointF at = dragStart_;
    guard([this, at](Completion done) { caption(false, at, done); });
  } else {
    dragMode_ = "draw";
    trail_ = {dragStart_};
  }
  refresh();
}

void VectorStudio::move(const Pointer& e) {
  // Movement of a pointer that was not pressed on the canvas, such as plain hovering, is ignored.
  if (!pointers_.count(e.id)) return;
  pointers_[e.id] = e.position;
  if (dragMode_ == "pinch") {
    if (pointers_.size() != 2) return;
    const QPointF a = pointers_[pointerOrder_[0]], b = pointers_[pointerOrder_[1]];
    const QPointF mid = (a + b) / 2;
    const double dist = distance(a, b);
    // The pan first follows the midpoint of the two pointers, then the zoom works around that
    // midpoint, so two fingers can move and scale the page at once.
    pan_ += mid - lastScreenPoint_;
    // Two pointers on the same spot give a distance of 0, which cannot be divided by; that step
    // pans without zooming.
    if (pinchDistance_ > 0) zoom(mid, dist / pinchDistance_);
    lastScreenPoint_ = mid;
    pinchDistance_ = dist;
    refresh();
    return;
  }
  dragPoint_ = point(e.position);
  if (dragMode_ == "pan") {
    // Panning is measured in screen units, because page coordinates shift with the very pan that
    // is being changed.
    pan_ += e.position - lastScreenPoint_;
    lastScreenPoint_ = e.position;
    containPage();
  } else if (dragMode_ == "draw") {
    trail_.push_back(dragPoint_);
  } else if (dragMode_ == "marquee") {
    trail_ = {dragStart_, dragPoint_};
  } else if (dragMode_ == "move" || dragMode_ == "resize" || dragMode_ == "rotate") {
    // Moving, resizing and rotating change the preview alone; the document is changed by the one
    // command that up sends.
    preview_ = matrixOf(transform());
  }
  refresh();
}

std::optional<std::string> VectorStudio::endpoint(QPointF at) const {
  if (!scene().is_array()) return std::nullopt;
  // Marks are tried from the end of the scene, so the later of two overlapping ones is taken.
  // Decorations, connectors and line-like marks are no ends for a connector. The test uses the
  // bounds, widened by 8 screen pixels, not the outline.
  for (size_t i = scene().size(); i > 0; --i) {
    const Json& mark = scene()[i - 1];
    const std::string role = textOf(member(mark, "role"));
    if (vector::isCanvasDecoration(mark, projection_) || member(mark, "connection").is_object() || role == "line" ||
        role == "path" || role == "polyline")
      continue;
    const double m = 8 / scale_;
    if (holds(vector::vectorBounds(mark).adjusted(-m, -m, m, m), at)) return textOf(member(mark, "id"));
  }
  return std::nullopt;
}

void VectorStudio::up(const Pointer& e) {
  pointers_.erase(e.id);
  std::erase(pointerOrder_, e.id);
  // The page size and the matrix depend on dragMode_, so both are taken before the mode is cleared
  // below.
  const QSizeF page = canvasDimensions();
  const std::string mode = dragMode_;
  std::optional<std::array<double, 6>> matrix;
  if (mode == "move" || mode == "resize" || mode == "rotate") matrix = transform();
  const std::vector<QPointF> trail = trail_;
  dragMode_.clear();
  trail_.clear();
  if (mode == "pinch") {
    preview_.reset();
    refresh();
    return;
  }
  // guard would drop the work, and the preview with its cleanup would stay on the screen.
  if (busy_) {
    preview_.reset();
    refresh();
    return;
  }
  // More than one screen pixel counts as a drag, at any zoom; less is a click.
  const bool dragged = distance(dragStart_, dragPoint_) > 1 / scale_;
  const QPointF start = dragStart_, end = dragPoint_;
  guard([this, mode, matrix, trail, dragged, page, start, end](Completion finished) {
    std::weak_ptr<bool> alive = alive_;
    // Drops the preview whether the command succeeded or failed, so a refused change is seen to
    // fall back.
    auto done = [this, alive, finished](const Outcome& o) {
      if (alive.lock()) {
        preview_.reset();
        refresh();
      }
      finished(o);
    };
    if (mode == "canvas-resize") {
      if (!dragged) return done(Outcome::success());
      if (page.width() * page.height() > static_cast<double>(vector::kMaxPixels)) return done(refusal(vector::kCanvasLimit));
      return command("canvas-size", {{"width", T(fixed(page.width()))}, {"height", T(fixed(page.height()))}},
                     [this, alive, done](const Outcome& o) {
                       // The pan limits depend on the page size, which has just changed.
                       if (o.ok() && alive.lock()) containPage();
                       done(o);
                     });
    }
    if (matrix && dragged) {
      Args args;
      const char* keys[] = {"a", "b", "c", "d", "e", "f"};
      for (int i = 0; i < 6; ++i) args.emplace_back(keys[i], T(fixed((*matrix)[static_cast<size_t>(i)])));
      return command("transform", args, done);
    }
    // Pen and highlighter also accept a click, which leaves a dot; the other tools need a real
    // drag, and a click with them changes nothing.
    if (mode == "draw" && (dragged || tool_ == "pen" || tool_ == "highlighter")) {
      const std::string tool = tool_;
      auto selectTool = [this, alive, done](const Outcome& o) {
        // The tool returns to "select" after a success. After a failure it stays, so the user can
        // try again.
        if (o.ok() && alive.lock()) tool_ = "select";
        done(o);
      };
      if (tool == "crop") return crop(QRectF(start, end).normalized(), selectTool);
      if (tool == "line" || tool == "arrow") {
        auto e1 = endpoint(start), e2 = endpoint(end);
        if (e1 && e2 && *e1 != *e2) {
          // command sends the selection as its targets, so the two ends are passed by selecting
          // them, start first. Route and heads are set by the tool here, overriding the options:
          // "arrow" gives heads "end" and "line" gives "none".
          selected_ = {*e1, *e2};
          // The fill option is the shapes' fill, which on a connector would
          // paint its heads; without it the heads take the connector's ink.
          Args args;
          for (const auto& [key, value] : options())
            if (key != "fill")
              args.emplace_back(key, T(key == "route" ? "curved" : key == "heads" ? (tool == "arrow" ? "end" : "none")
                                                                                   : value));
          return command("connect", args, selectTool);
        }
      }
      // A library shape sizes its text from its box: it takes neither the
      // text size nor the default caption of the options.
      const bool library = isLibraryTool(tool);
      Args args;
      for (const auto& [key, value] : options())
        if (!library || key != "size") args.emplace_back(key, T(value));
      args.emplace_back("tool", T(tool));
      args.emplace_back("x", T(fixed(start.x())));
      args.emplace_back("y", T(fixed(start.y())));
      args.emplace_back("x2", T(fixed(end.x())));
      args.emplace_back("y2", T(fixed(end.y())));
      if (!library) args.emplace_back("text", T("New idea"));
      rt::ValueList points;
      for (QPointF p : trail) points.push_back(Value::list({T(fixed(p.x())), T(fixed(p.y()))}));
      args.emplace_back("trail", Value::list(std::move(points)));
      return command("add", args, selectTool);
    }
    if (mode == "marquee") {
      const QRectF r = QRectF(start, end).normalized();
      if (scene().is_array())
        for (const Json& mark : scene()) {
          if (vector::isCanvasDecoration(mark, projection_)) continue;
          const QRectF b = vector::vectorBounds(mark);
          const std::string id = textOf(member(mark, "id"));
          // Both corners must lie inside, so a mark that is only partly covered is not taken. The
          // marquee adds to the selection, removes nothing and sends no command.
          if (holds(r, b.topLeft()) && holds(r, b.bottomRight()) &&
              std::find(selected_.begin(), selected_.end(), id) == selected_.end())
            selected_.push_back(id);
        }
    }
    done(Outcome::success());
  });
}

// Ends the gesture without sending anything; the document stays as it was before the press.
void VectorStudio::cancel(const Pointer& e) {
  pointers_.erase(e.id);
  std::erase(pointerOrder_, e.id);
  dragMode_.clear();
  preview_.reset();
  trail_.clear();
  refresh();
}

vector::VectorPainter VectorStudio::painter() const {
  vector::VectorPainter p(projection_, images_, pictures_);
  p.pan = pan_;
  p.scale = scale_;
  p.selected = std::set<std::string>(selected_.begin(), selected_.end());
  p.selection = selection();
  p.preview = preview_;
  p.trail = trail_;
  // While a marquee is drawn it takes the tool's place, so the trail is painted as a marquee and
  // not as the current tool's stroke.
  p.tool = dragMode_ == "marquee" ? "marquee" : tool_;
  std::string stroke, width;
  for (const auto& [key, value] : options()) {
    if (key == "stroke") stroke = value;
    if (key == "width") width = value;
  }
  p.ink = vector::vectorColour(Json(stroke));
  bool ok = false;
  // Text that is no number leaves the line width at 2.
  const double w = QString::fromStdString(width).toDouble(&ok);
  p.width = ok ? w : 2;
  p.canvasSelected = canvasSelected_;
  // During an edge drag this is the live size, so the page is painted as it would be after
  // release.
  p.canvasSize = canvasDimensions();
  return p;
}

}  // namespace editors
