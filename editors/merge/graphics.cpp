// Drawing previews of the merge review (graphics.h): reading the versions'
// projections, the plain-language names, the common frame, the framed SVG
// text, and the controls that draw it.
#include "editors/merge/graphics.h"

#include <QtCore/QPromise>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtSvg/QSvgRenderer>
#include <QtWidgets/QDialog>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "document/records/state.h"
#include "document/velmar.h"
#include "editors/vector/vector.h"
#include "interface/toolbar.h"
#include "notation/text.h"
#include "platform/failure.h"
#include "platform/future.h"
#include "platform/handover.h"
#include "storage/storage.h"
#include "value/value.h"

namespace editors {

using Json = ui::Json;
using rt::Value;

namespace {

// Labels are looked for no deeper than this many levels of groups.
constexpr int kMaxLabelDepth = 32;
// Drawing units left free on either side of a changed mark: a 100 by 40 mark gets a 112 by 52
// outline.
constexpr double kOutlineGap = 6;
constexpr double kPreviewHeight = 180;
// Bounds of the viewer's accumulated scale, not of a single step. The lower one must stay above
// zero, because zoom() divides by the current scale.
constexpr double kMinZoom = 0.5, kMaxZoom = 8.0;

Value T(std::string_view s) { return Value::text(s); }

// The library takes one list of command, state and arguments. "open" is sent with an empty state,
// and later commands carry the state taken from its answer.
Value dispatch(std::string_view command, const Value& state, Value arguments) {
  return velmar::f_velmar(Value::list({T(command), state, std::move(arguments)}));
}

// Runs on a pooled thread and lets exceptions out; readProjections turns them into a failed
// future.
SubjectProjections projectionsOf(const std::string& source) {
  const Value parsed = text::f_tx_parse(T(source));
  const Value root = text::document_root(parsed);
  const Value state = velmar::records::step::state(dispatch("open", Value(), Value::list({root, Value()})));
  const Value subjects = velmar::records::observation::subjects(dispatch("observe", state, Value::list()));
  SubjectProjections out;
  for (const Value& row : rt::r_list(subjects).items()) {
    const Value id = velmar::records::subject_row::id(row);
    // Other subjects are dropped here, before the costlier "vector" command would be run for them.
    if (rt::r_text(velmar::records::subject_row::kind(row)).text_view() != "graphic") continue;
    const Value text = dispatch("vector", state, Value::list({id}));
    out.emplace_back(std::string(rt::r_text(id).text_view()), std::string(rt::r_text(text).text_view()));
  }
  return out;
}

// The quoted part that starts at `at` (a double quote), unescaped, and the
// position after its closing quote; none when it is not closed.
std::optional<std::pair<std::string, size_t>> quoted(const std::string& text, size_t at) {
  // Also covers a position at or past the end of the text, so callers may pass one unchecked.
  if (at >= text.size() || text[at] != '"') return std::nullopt;
  std::string out;
  for (size_t i = at + 1; i < text.size(); ++i) {
    // A backslash gives way to the character after it, taken as it stands: "a\"b" with its outer
    // quotes yields a"b and position 6. An escaped quote therefore does not end the part.
    if (text[i] == '\\' && i + 1 < text.size()) {
      out += text[++i];
    } else if (text[i] == '"') {
      return std::pair(out, i + 1);
    } else {
      out += text[i];
    }
  }
  return std::nullopt;
}

// Once a first non-blank character is found a last one exists too, so the length cannot underflow:
// two blanks, "ab" and a blank give start 2 and length 2.
std::string trimmed(const std::string& text) {
  const char* space = " \t\r\n\f\v";
  const size_t first = text.find_first_not_of(space);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// Strings are taken out directly because dump() would put them in quotes.
std::string asText(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number()) return vector::numberText(value);
  return value.dump();
}

// Caption goes before content by presence, not by text; a blank one sends the search on to the
// children, depth first. "Shape" doubles as the sign that nothing was found, so the caller's loop
// moves on to the next child when it gets it.
std::string label(const Json* mark, int depth) {
  if (!mark || !mark->is_object()) return "Shape";
  const Json* shown = mark->contains("caption") ? &(*mark)["caption"] : mark->contains("content") ? &(*mark)["content"]
                                                                                                   : nullptr;
  const std::string text = shown ? trimmed(asText(*shown)) : "";
  // Keeps the first line: "Pump\nNorth" becomes "Pump". Without a line break find() gives npos and
  // the whole text stays. Trimming beforehand ensures that this line is not empty.
  if (!text.empty()) return text.substr(0, text.find('\n'));
  const Json& children = vector::member(*mark, "children");
  if (children.is_array() && depth < kMaxLabelDepth)
    for (const Json& child : children) {
      std::string found = label(&child, depth + 1);
      if (found != "Shape") return found;
    }
  return "Shape";
}

// The shortest text that reads back as the same double, with ".0" after an
// integral value.
std::string number(double value) {
  // Shortest double texts fit well within 64 characters. 12 is written "12" and becomes "12.0";
  // 0.5 and 1e+30 stay as they are, and the finiteness test keeps ".0" off "inf" and "nan".
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, written.ptr);
  if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::string attribute(const char* name, double value) { return std::string(name) + "=\"" + number(value) + "\""; }

// Replaces the first `name="…"` (and, when `next` is given, the attribute
// `next="…"` one blank after it) by `replacement`.
void replaceFirst(std::string& svg, const std::string& name, const std::string& next, const std::string& replacement) {
  // Text without a fitting attribute is left unchanged, and callers are not told.
  for (size_t at = svg.find(name + "=\""); at != std::string::npos; at = svg.find(name + "=\"", at + 1)) {
    // Passes over longer names that merely end in this one, such as "width" inside "stroke-width".
    if (at > 0 && (std::isalnum(static_cast<unsigned char>(svg[at - 1])) || svg[at - 1] == '-')) continue;
    // The 2 skips the equals sign and the opening quote, so the search finds the closing one.
    size_t end = svg.find('"', at + name.size() + 2);
    if (end == std::string::npos) return;
    ++end;
    if (!next.empty()) {
      const std::string follows = " " + next + "=\"";
      // Here `end` is just past a quote, hence at most the text's length, which compare() accepts.
      // A match whose neighbour differs is skipped and the search goes on.
      if (svg.compare(end, follows.size(), follows) != 0) continue;
      end = svg.find('"', end + follows.size());
      if (end == std::string::npos) return;
      ++end;
    }
    svg.replace(at, end - at, replacement);
    return;
  }
}

// Holding four sides makes a union a plain minimum and maximum per side. QRectF::united would
// instead ignore a rectangle with neither width nor height.
struct Edges {
  double left, top, right, bottom;
};

Edges edgesOf(const QRectF& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

}  // namespace

// The promise is shared between the caller's future and the pooled job. The loop handle is taken
// while the lambda is built, still on the calling thread, so the result is handed back to that
// thread's loop. `source` is copied because the job may outlive the caller's string.
QFuture<SubjectProjections> readProjections(const std::string& source) {
  auto promise = std::make_shared<QPromise<SubjectProjections>>();
  promise->start();
  QFuture<SubjectProjections> future = promise->future();
  platform::startPooled([promise, owner = platform::LoopHandle::current(), source]() mutable {
    try {
      promise->addResult(projectionsOf(source));
    } catch (const std::exception& e) {
      promise->setException(std::make_exception_ptr(
          platform::Failure(platform::Failure::Kind::Other, platform::Failure::of(e).displayText())));
    }
    // Reached after a result and after an exception alike, so the future finishes in both cases.
    platform::finishAcross(promise, owner);
  });
  return future;
}

namespace {

// The parameters are values, not references: the coroutine is suspended at its first wait while
// load() has already returned. Waiting inside the loop makes the versions load one at a time.
platform::Task<MergeGraphics> loadTask(QObject* context,
                                      std::vector<std::pair<std::string, std::optional<std::string>>> sources,
                                      ProjectionReader reader) {
  MergeGraphics graphics;
  for (const auto& [side, source] : sources) {
    if (!source || source->empty()) continue;
    QFuture<SubjectProjections> read = reader(*source);
    const SubjectProjections texts = co_await platform::after(context, read);
    std::map<std::string, Json> kept;
    for (const auto& [subject, text] : texts) {
      if (text == "{}") continue;
      // With exceptions off, malformed text parses to a discarded value, which is not an object,
      // so it meets the same failure as a well-formed text of another kind.
      Json decoded = Json::parse(text, nullptr, false);
      if (!decoded.is_object()) throw platform::Failure(platform::Failure::Kind::Other, "The drawing of this version could not be read.");
      // A projection without a scene array is left out quietly, and document() then reports the
      // subject as absent from this version.
      if (decoded.contains("scene") && decoded["scene"].is_array()) kept.emplace(subject, std::move(decoded));
    }
    graphics.versions.emplace_back(side, std::move(kept));
  }
  co_return graphics;
}

}  // namespace

QFuture<MergeGraphics> MergeGraphics::load(QObject* context,
                                           std::vector<std::pair<std::string, std::optional<std::string>>> sources,
                                           ProjectionReader reader) {
  return platform::toFuture(loadTask(context, std::move(sources), std::move(reader)));
}

// The path must begin with the quoted subject id: "d1"."fill" gives d1.
std::optional<std::string> MergeGraphics::subject(const std::string& path) {
  auto part = quoted(path, 0);
  if (!part) return std::nullopt;
  return part->first;
}

std::optional<std::string> MergeGraphics::target(const std::string& path) {
  static const std::string selector = "[name=";
  // Takes the first well-formed selector, so with nested ones the outermost element is named: in
  // "d1"."children"[name="box"]."fill" it is box. A selector that is unclosed or lacks its bracket
  // is passed over.
  for (size_t at = path.find(selector); at != std::string::npos; at = path.find(selector, at + 1)) {
    auto part = quoted(path, at + selector.size());
    if (part && part->second < path.size() && path[part->second] == ']') return part->first;
  }
  return std::nullopt;
}

std::string MergeGraphics::property(const std::string& path) {
  // Tested before the last key, so that a path ending in "transform"."x" reads as a change of
  // position and size, not as "Horizontal position".
  if (path.find(".\"transform\"") != std::string::npos) return "Position and size";
  static const std::map<std::string, std::string> names = {
      {"children", "Shape and contents"}, {"scene", "Drawing contents"}, {"x", "Horizontal position"},
      {"y", "Vertical position"},         {"transform", "Position and size"}, {"coords", "Line shape"},
      {"points", "Line shape"},           {"content", "Text"},           {"fill", "Fill colour"},
      {"stroke", "Outline"},              {"paint", "Colour"},           {"width", "Width"},
      {"height", "Height"},               {"size", "Text size"},         {"opacity", "Opacity"}};
  const std::string fallback = "Appearance or contents";
  // Four characters are the shortest usable ending, a dot and a quoted one-letter key.
  if (path.size() < 4 || path.back() != '"') return fallback;
  const size_t open = path.rfind('"', path.size() - 2);
  if (open == std::string::npos || open == 0 || path[open - 1] != '.') return fallback;
  // For "d1"."fill", 11 characters long, the opening quote is at 5, so 4 characters from 6 are
  // taken: fill, shown as "Fill colour".
  const std::string key = path.substr(open + 1, path.size() - open - 2);
  // A backslash may mean that the quote found above was an escaped one inside the key, so the key
  // is not relied on.
  if (key.empty() || key.find('\\') != std::string::npos) return fallback;
  auto found = names.find(key);
  return found == names.end() ? fallback : found->second;
}

// The result points into `projection` and lives no longer than it. Only the top level of the scene
// is searched, not the children of groups.
const Json* MergeGraphics::mark(const Json& projection, const std::optional<std::string>& id) {
  const Json& scene = vector::member(projection, "scene");
  if (!scene.is_array()) return nullptr;
  for (const Json& m : scene) {
    const Json& own = vector::member(m, "id");
    if (id ? (own.is_string() && own.get<std::string>() == *id) : !(m.is_object() && m.contains("id"))) return &m;
  }
  return nullptr;
}

// The pointer leads into `versions` and is void once that is changed. Null covers a path without a
// subject, a side that was not loaded and a version without this drawing.
const Json* MergeGraphics::document(const std::string& side, const std::string& path) const {
  const std::optional<std::string> id = subject(path);
  if (!id) return nullptr;
  for (const auto& [name, projections] : versions) {
    if (name != side) continue;
    auto found = projections.find(*id);
    return found == projections.end() ? nullptr : &found->second;
  }
  return nullptr;
}

// One version with the drawing is enough, even if the element itself is missing there.
bool MergeGraphics::supports(const std::string& path) const {
  for (const auto& version : versions)
    if (document(version.first, path)) return true;
  return false;
}

std::string MergeGraphics::title(const std::string& path) const {
  // The base comes last, so it names an element that both sides have removed, while a renamed one
  // goes by its newer text.
  for (const char* side : {"ours", "theirs", "base"}) {
    const Json* projection = document(side, path);
    if (!projection) continue;
    const Json* m = mark(*projection, target(path));
    if (!m) continue;
    const Json& link = vector::member(*m, "connection");
    // A connection is named by its two ends, looked up in the same version, such as "Pump → Tank";
    // an id that matches no mark reads "Shape".
    if (link.is_object()) {
      auto end = [&](const char* key) {
        const Json& id = vector::member(link, key);
        return label(mark(*projection, id.is_string() ? std::optional(id.get<std::string>()) : std::nullopt), 0);
      };
      return end("from") + " → " + end("to");
    }
    return label(m, 0);
  }
  return "Drawing";
}

// Unites the element's bounds over the versions, so previews share one scale and position and a
// moved shape is visibly displaced between them.
QRectF MergeGraphics::frame(const std::string& path) const {
  std::optional<Edges> all;
  const std::optional<std::string> id = target(path);
  for (const auto& version : versions) {
    const Json* projection = document(version.first, path);
    if (!projection) continue;
    const Json* m = mark(*projection, id);
    // The drawing exists here but the named element does not; falling through would widen the
    // frame to the whole page.
    if (id && !m) continue;
    const QSizeF page = vector::pageSize(*projection);
    const Edges e = m ? edgesOf(vector::vectorBounds(*m)) : Edges{0, 0, page.width(), page.height()};
    all = all ? Edges{std::min(all->left, e.left), std::min(all->top, e.top), std::max(all->right, e.right),
                      std::max(all->bottom, e.bottom)}
              : e;
  }
  const Edges u = all.value_or(Edges{0, 0, 800, 500});
  // Bounds of 100 by 50 at x 0 and x 200 unite to 300 by 50; the margin is 54 and the frame 408 by
  // 158. The minimum of 30 keeps a frame with area around a point or a straight line.
  const double margin = std::max(0.18 * std::max(u.right - u.left, u.bottom - u.top), 30.0);
  return QRectF(QPointF(u.left - margin, u.top - margin), QPointF(u.right + margin, u.bottom + margin));
}

std::optional<std::string> MergeGraphics::svg(const std::string& side, const std::string& path) const {
  const Json* projection = document(side, path);
  if (!projection) return std::nullopt;
  const QRectF box = frame(path);
  const Json* m = mark(*projection, target(path));
  std::string text;
  try {
    text = vector::vectorSvg(*projection);
  } catch (const std::exception&) {
    return std::string();  // its preview then shows kPreviewUnavailable
  }
  replaceFirst(text, "viewBox", "",
               "viewBox=\"" + number(box.left()) + " " + number(box.top()) + " " + number(box.width()) + " " +
                   number(box.height()) + "\"");
  // Size and view box are set to the same extent, so one drawing unit stays one picture unit and
  // the proportions hold.
  replaceFirst(text, "width", "height", attribute("width", box.width()) + " " + attribute("height", box.height()));
  // A version that lacks the element is still drawn in the common frame, just without an outline.
  if (m) {
    const Edges e = edgesOf(vector::vectorBounds(*m));
    const std::string outline = "<rect " + attribute("x", e.left - kOutlineGap) + " " +
                                attribute("y", e.top - kOutlineGap) + " " +
                                attribute("width", e.right - e.left + 2 * kOutlineGap) + " " +
                                attribute("height", e.bottom - e.top + 2 * kOutlineGap) +
                                " fill=\"none\" stroke=\"#bd7c18\" stroke-width=\"2\" "
                                "vector-effect=\"non-scaling-stroke\" stroke-dasharray=\"6 4\"/>";
    // Going in before the closing tag makes the outline the last thing drawn, above the marks.
    const size_t end = text.find("</svg>");
    if (end != std::string::npos) text.insert(end, outline);
  }
  return text;
}

// ---- The controls --------------------------------------------------------------

struct MergeGraphicPreview::Picture {
  // Empty means that loading failed; drawable() and paintEvent() both go by this.
  std::optional<vector::Picture> shown;
};

MergeGraphicPreview::MergeGraphicPreview(const std::string& svg, const QString& description, bool enlarged,
                                         QWidget* parent)
    : QWidget(parent), picture_(std::make_shared<Picture>()), enlarged_(enlarged) {
  setObjectName("mergeGraphicPreview");
  setAccessibleName(description);
  setToolTip(description);
  try {
    picture_->shown = vector::loadSvgPicture(QByteArray::fromStdString(svg));
  } catch (const std::exception&) {
    picture_->shown.reset();  // painted as kPreviewUnavailable
  }
  // The viewer resizes its enlarged preview freely, which a fixed height would prevent.
  setSizePolicy(QSizePolicy::Expanding, enlarged ? QSizePolicy::Expanding : QSizePolicy::Fixed);
  if (!enlarged) setFixedHeight(static_cast<int>(kPreviewHeight));
}

bool MergeGraphicPreview::drawable() const { return picture_->shown.has_value(); }

QSize MergeGraphicPreview::sizeHint() const { return QSize(320, static_cast<int>(kPreviewHeight)); }

void MergeGraphicPreview::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  if (!picture_->shown) {
    painter.setPen(QColor::fromRgba(0xFF4A5A52));
    painter.drawText(rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap, kPreviewUnavailable);
    return;
  }
  const QSizeF own = picture_->shown->size;
  // The smaller ratio makes both sides fit: 408 by 158 in a 320 by 180 box gives about 0.784,
  // hence 320 by 124 with 28 pixels above and below.
  const double k = std::min(width() / own.width(), height() / own.height());
  const QSizeF fitted = own * k;
  const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
  painter.setRenderHint(QPainter::Antialiasing);
  // The picture's frame only: the renderer draws what lies outside its view box too.
  painter.setClipRect(target.intersected(QRectF(rect())));
  picture_->shown->renderer->render(&painter, target);
}

namespace {

// Pans and zooms one preview that it holds as a child as large as itself
// times the scale; only the part in view is ever painted.
class GraphicViewer : public QWidget {
 public:
  GraphicViewer(const std::string& svg, const QString& description, QWidget* parent) : QWidget(parent) {
    setObjectName("mergeGraphicViewer");
    // The preview handles no mouse or wheel events itself, so Qt passes them on to this parent, in
    // the parent's coordinates.
    preview_ = new MergeGraphicPreview(svg, description, true, this);
    setMinimumSize(240, 180);
    setCursor(Qt::OpenHandCursor);
  }
  double scale() const { return scale_; }
  // Zooms about a point of the viewer.
  void zoom(QPointF focal, double factor) {
    const double next = std::clamp(scale_ * factor, kMinZoom, kMaxZoom);
    // Keeps the picture point under `focal` in place: from scale 1 to 2 about 100 with offset 0,
    // the offset becomes -100. Using the clamped ratio instead of `factor` means that nothing
    // shifts once a limit is reached.
    offset_ = focal - (focal - offset_) * (next / scale_);
    scale_ = next;
    place();
  }

 protected:
  void resizeEvent(QResizeEvent*) override { place(); }
  void wheelEvent(QWheelEvent* event) override {
    event->accept();
    const double dy = !event->pixelDelta().isNull() ? event->pixelDelta().y() : event->angleDelta().y();
    // The exponential makes opposite turns cancel out; an angle delta of 120 enlarges by about
    // 1.27.
    zoom(event->position(), std::exp(0.002 * dy));
  }
  void mousePressEvent(QMouseEvent* event) override { grab_ = event->position(); }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!(event->buttons() & Qt::LeftButton)) return;
    offset_ += event->position() - grab_;
    // Renewed at every step, since the offset has already taken in the movement so far.
    grab_ = event->position();
    place();
  }
  void mouseDoubleClickEvent(QMouseEvent*) override {
    scale_ = 1;
    offset_ = QPointF(0, 0);
    place();
  }

 private:
  void place() {
    // In a viewer 400 wide at scale 2 the picture is 800 wide and its offset runs from -600 to
    // 200, leaving at least 200 pixels showing.
    const QSizeF shown = QSizeF(size()) * scale_;
    // At least a quarter of the picture stays in view.
    offset_.setX(std::clamp(offset_.x(), -shown.width() * 0.75, width() - shown.width() * 0.25));
    offset_.setY(std::clamp(offset_.y(), -shown.height() * 0.75, height() - shown.height() * 0.25));
    // Rounding touches just the geometry; `offset_` keeps its fractions, so small drags add up.
    preview_->setGeometry(QRectF(offset_, shown).toRect());
  }
  MergeGraphicPreview* preview_;
  double scale_ = 1;
  QPointF offset_{0, 0}, grab_;
};

}  // namespace

QDialog* enlargeMergeGraphic(QWidget* context, const std::string& svg, const QString& description) {
  auto* dialog = new QDialog(context, Qt::Popup);
  dialog->setObjectName("mergeGraphicEnlarged");
  // The dialog deletes itself and its children on closing, so the returned pointer must not be
  // used after that.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(16, 16, 16, 16);
  auto* heading = new ui::DialogHeading(description, true, dialog);
  QObject::connect(heading->closeButton(), &QAbstractButton::clicked, dialog, &QDialog::reject);
  column->addWidget(heading);
  column->addWidget(new GraphicViewer(svg, description, dialog), 1);
  const QWidget* window = context ? context->window() : nullptr;
  // Centred, this leaves 32 pixels of the window on either side; without a window a fixed size is
  // used.
  dialog->resize(window ? QSize(window->width() - 64, window->height() - 64) : QSize(900, 640));
  ui::centreOverWindow(dialog, window);
  // Does not block: the caller gets the dialog back while it is open.
  dialog->show();
  return dialog;
}

}  // namespace editors
