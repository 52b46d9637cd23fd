// The vector studio's dialogs: caption, canvas size, shape libraries, the
// custom colour and the UML class editor; and loading the enabled shape
// libraries when a studio starts. Each dialog shows a title row with a close
// button and one check-mark action; closing it any other way changes
// nothing.
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtGui/QRegularExpressionValidator>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSlider>
#include <QtWidgets/QToolButton>

#include <cmath>

#include "document/velmar.h"
#include "document/records/generated/graphic.h"
#include "editors/vector/internal.h"
#include "editors/vector/studio_internal.h"
#include "interface/toolbar.h"
#include "platform/failure.h"

namespace editors {

using rt::Value;
using vector::Json;
using vector::member;
using vector::textOf;

namespace {

using vector::fixed;
using vector::T;

// A dialog with the heading, a content column and one check-mark action.
struct Frame {
  // All three pointers go stale once the dialog closes, because frame sets WA_DeleteOnClose.
  QDialog* dialog;
  QVBoxLayout* content;
  ui::IconButton* apply;
};

Frame frame(QWidget* parent, const QString& title, const QString& applyTip, int width) {
  auto* dialog = new QDialog(parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(title);
  auto* column = new QVBoxLayout(dialog);
  auto* heading = new ui::DialogHeading(title, true);
  // The close button rejects, so `finished` fires without the apply handler having run. Callers
  // rely on this to tell closing from applying.
  QObject::connect(heading->closeButton(), &QToolButton::clicked, dialog, &QDialog::reject);
  column->addWidget(heading);
  auto* content = new QVBoxLayout;
  column->addLayout(content);
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  // The button is returned unconnected: each caller checks its own input first and decides when to
  // accept the dialog.
  auto* apply = new ui::IconButton(ui::IconRole::Check, applyTip, ui::IconButton::Look::Filled);
  apply->setObjectName("apply");
  actions->addWidget(apply);
  column->addLayout(actions);
  dialog->setMinimumWidth(width);
  return {dialog, content, apply};
}

}  // namespace

// Call this before loadLibraries, which falls back to LocalShapePreferences when nothing is set.
// Setting preferences later does not reload the enabled libraries by itself.
void VectorStudio::setPreferences(std::shared_ptr<vector::ShapePreferences> preferences) {
  preferences_ = std::move(preferences);
}

void VectorStudio::loadLibraries() {
  try {
    if (!preferences_) preferences_ = std::make_shared<vector::LocalShapePreferences>();
    enabledLibraries_ = preferences_->load();
  } catch (const std::exception& e) {
    // A damaged file is said, not taken silently as no library.
    status_ = e.what();
  }
  // Set even when loading failed: the studio carries on with the libraries it already had and
  // shows the message as its status.
  librariesLoaded_ = true;
  refresh();
}

void VectorStudio::caption(bool edit, QPointF position, Completion done) {
  // Points into the scene's JSON. It is read only while the dialog is being built, and the
  // callback below does not capture it.
  const Json* mark = nullptr;
  if (scene().is_array())
    for (const Json& m : scene())
      if (std::find(selected_.begin(), selected_.end(), textOf(member(m, "id"))) != selected_.end()) {
        mark = &m;
        break;
      }
  // Editing needs exactly one selected mark whose "can-caption" is a JSON true; any other value
  // refuses. The refusal is a status message and still completes as a success.
  if (edit && (selected_.size() != 1 || !mark || member(*mark, "can-caption") != Json(true))) {
    setStatus("Select one shape or text to edit its caption");
    return done(Outcome::success());
  }
  std::weak_ptr<bool> alive = alive_;
  // Shared by the plain dialog and the class dialog. nullopt means the dialog was closed without
  // applying, which completes as success with no command sent; an empty string is a real caption
  // and is sent on.
  auto apply = [this, alive, edit, position, done](std::optional<std::string> text) {
    if (!alive.lock()) return;
    if (!text) return done(Outcome::success());
    // The tool returns to "select" only when the command succeeded, so after a failure the user
    // still has the same tool in hand.
    auto selectTool = [this, alive, done](const Outcome& o) {
      if (o.ok() && alive.lock()) tool_ = "select";
      done(o);
    };
    if (edit) return command("caption", {{"text", T(*text)}}, selectTool);
    Args args;
    // A new caption carries the current drawing options as arguments, followed by the text tool,
    // the position and the text.
    for (const auto& [key, value] : options()) args.emplace_back(key, T(value));
    args.emplace_back("tool", T("text"));
    args.emplace_back("x", T(fixed(position.x())));
    args.emplace_back("y", T(fixed(position.y())));
    args.emplace_back("text", T(*text));
    command("add", args, selectTool);
  };
  // A class shape keeps its members inside its caption text, so it gets the structured editor.
  // That dialog answers through the same `apply`.
  if (edit && textOf(member(*mark, "stencil")) == "uml-class") {
    try {
      dialog_ = vector::umlClassDialog(this, textOf(member(*mark, "caption")), apply);
    } catch (const std::exception& e) {
      // umlClassDialog can throw while it reads the caption. No dialog is open then, so `done` has
      // to be called here or the command would never complete.
      return done(Outcome::failed(platform::Failure::of(e).displayText()));
    }
    return;
  }
  Frame f = frame(this, edit ? "Edit caption" : "New caption", "Apply", 452);
  auto* label = new QLabel("Caption");
  auto* field = new QPlainTextEdit(QString::fromStdString(edit ? vector::markLabel(*mark, "\n") : "Your next big idea"));
  field->setObjectName("caption");
  field->setPlaceholderText("Write a little, or a lot.");
  field->setFixedWidth(420);
  // Room for three to six lines plus 12 pixels: with a line spacing of 16 the field is between 60
  // and 108 pixels high.
  field->setMinimumHeight(field->fontMetrics().lineSpacing() * 3 + 12);
  field->setMaximumHeight(field->fontMetrics().lineSpacing() * 6 + 12);
  f.content->addWidget(label);
  f.content->addWidget(field);
  // Stays empty until the check mark is clicked. `finished` fires for accept and reject alike, so
  // this value alone says which one happened.
  auto result = std::make_shared<std::optional<std::string>>();
  QObject::connect(f.apply, &QToolButton::clicked, f.dialog, [field, result, d = f.dialog] {
    *result = field->toPlainText().toStdString();
    d->accept();
  });
  QObject::connect(f.dialog, &QDialog::finished, this, [apply, result](int) { apply(*result); });
  dialog_ = f.dialog;
  f.dialog->open();
  field->setFocus();
}

void VectorStudio::canvasSize(Completion done) {
  Frame f = frame(this, "Canvas size", "Resize canvas", 352);
  const Json& space = member(projection_, "space");
  // A stored size may be a JSON number or a text; numbers go through numberText, everything else
  // through textOf.
  auto text = [](const Json& v) { return QString::fromStdString(v.is_number() ? vector::numberText(v) : textOf(v)); };
  auto* row = new QHBoxLayout;
  row->setSpacing(16);
  const QString unit = QString::fromStdString(canvasUnit());
  // Adds one labelled field to the row and returns it. The object name is the lower-cased label,
  // so "Width" becomes "width".
  auto field = [&](const char* name, const Json& value) {
    auto* box = new QVBoxLayout;
    box->addWidget(new QLabel(QString(name) + " (" + unit + ")"));
    auto* edit = new QLineEdit(text(value));
    edit->setObjectName(QString(name).toLower());
    // Allows digits with at most one point, and blanks around them, but no sign or exponent. Empty
    // text and a lone "." also match, so the text still has to be parsed on apply.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(R"(\s*[0-9]*\.?[0-9]*\s*)"), edit));
    box->addWidget(edit);
    row->addLayout(box, 1);
    return edit;
  };
  QLineEdit* width = field("Width", member(space, "width"));
  QLineEdit* height = field("Height", member(space, "height"));
  f.content->addLayout(row);
  f.content->addSpacing(16);
  f.content->addWidget(new QLabel("Artwork keeps its size and position."));
  auto* error = new QLabel;
  error->setObjectName("error");
  error->setStyleSheet("color: #b3261e;");
  error->setWordWrap(true);
  error->hide();
  f.content->addWidget(error);
  std::weak_ptr<bool> alive = alive_;
  QPointer<QDialog> dialog = f.dialog;
  ui::IconButton* apply = f.apply;
  QObject::connect(apply, &QToolButton::clicked, f.dialog, [this, alive, dialog, width, height, error, apply] {
    bool wide = false, high = false;
    const double w = width->text().trimmed().toDouble(&wide), h = height->text().trimmed().toDouble(&high);
    // Checked here only when both fields parse; otherwise the command receives the text as typed
    // and its failure is shown below. The product must exceed the limit to be refused, so a canvas
    // of exactly kMaxPixels passes this check.
    if (wide && high && w * h > static_cast<double>(vector::kMaxPixels)) {
      error->setText(QString::fromStdString(vector::refusal(vector::kCanvasLimit).failure.value_or("")));
      error->show();
      return;
    }
    // Disabled until the command answers, so a second click cannot send the resize twice. A
    // failure enables it again, so that the user can correct the numbers.
    apply->setEnabled(false);
    command("canvas-size",
            {{"width", T(width->text().trimmed().toStdString())}, {"height", T(height->text().trimmed().toStdString())}},
            [this, alive, dialog, error, apply](const Outcome& o) {
              // The answer may come after the studio or the dialog has gone. `error` and `apply`
              // are raw pointers to children of the dialog, so the QPointer has to be tested
              // before they are touched.
              if (!alive.lock() || !dialog) return;
              if (o.ok()) {
                // The view is fitted and redrawn before the dialog closes, so it already shows the
                // new canvas.
                fit();
                refresh();
                dialog->accept();
                return;
              }
              error->setText(QString::fromStdString(*o.failure));
              error->show();
              apply->setEnabled(true);
            });
  });
  // Completion reports only that the dialog has closed, always as a success; a refused size has
  // been shown inside the dialog.
  QObject::connect(f.dialog, &QDialog::finished, this, [done](int) { done(Outcome::success()); });
  dialog_ = f.dialog;
  f.dialog->open();
}

void VectorStudio::librarySettings(Completion done) {
  Frame f = frame(this, "Shape libraries", "Apply libraries", 392);
  auto* intro = new QLabel("Enable the shape sets you use. Each adds one menu to the drawing toolbar.");
  intro->setWordWrap(true);
  f.content->addWidget(intro);
  // The check boxes edit this copy, so closing the dialog without applying leaves
  // enabledLibraries_ untouched.
  auto copy = std::make_shared<std::set<std::string>>(enabledLibraries_);
  for (const Json& library : libraries_) {
    const std::string id = textOf(member(library, "id"));
    auto* box = new QCheckBox(QString::fromStdString(textOf(member(library, "title"))));
    box->setObjectName(QString::fromStdString("library-" + id));
    box->setChecked(copy->count(id) > 0);
    auto* subtitle = new QLabel(QString::fromStdString(textOf(member(library, "description"))));
    QObject::connect(box, &QCheckBox::toggled, box, [copy, id](bool on) {
      if (on)
        copy->insert(id);
      else
        copy->erase(id);
    });
    f.content->addWidget(box);
    f.content->addWidget(subtitle);
  }
  // Tells the check mark from any other way of closing, since `finished` handles both.
  auto applied = std::make_shared<bool>(false);
  QObject::connect(f.apply, &QToolButton::clicked, f.dialog, [applied, d = f.dialog] {
    *applied = true;
    d->accept();
  });
  std::weak_ptr<bool> alive = alive_;
  QObject::connect(f.dialog, &QDialog::finished, this, [this, alive, applied, copy, done](int) {
    if (!alive.lock() || !*applied) return done(Outcome::success());
    try {
      if (!preferences_) preferences_ = std::make_shared<vector::LocalShapePreferences>();
      // Saved before enabledLibraries_ changes: if saving throws, the studio keeps the old set and
      // so stays in step with what was stored.
      preferences_->save(*copy);
    } catch (const std::exception& e) {
      return done(Outcome::failed(std::string("Bad state: ") + e.what()));
    }
    enabledLibraries_ = *copy;
    // The tool in hand may belong to a library that was just switched off. It is kept only if a
    // still enabled library lists a shape whose first element is that tool's name; otherwise the
    // studio falls back to "select".
    if (isLibraryTool(tool_)) {
      bool kept = false;
      for (const Json& library : libraries_)
        if (copy->count(textOf(member(library, "id"))))
          for (const Json& shape : member(library, "shapes"))
            if (shape.is_array() && !shape.empty() && shape[0] == tool_) kept = true;
      if (!kept) tool_ = "select";
    }
    status_ = "Shape libraries updated";
    done(Outcome::success());
  });
  dialog_ = f.dialog;
  f.dialog->open();
}

namespace vector {

QWidget* pickVectorColour(QWidget* parent, const std::string& initial,
                          std::function<void(std::optional<std::string>)> done) {
  Frame f = frame(parent, "Custom colour", "Apply colour", 320);
  // The three channels are shared by the sliders, the hex field and the swatch. The starting
  // colour 54, 94, 80 is #365e50, used when `initial` is not a hex colour.
  auto channels = std::make_shared<std::array<double, 3>>(std::array<double, 3>{54, 94, 80});
  if (isHexColour(initial)) {
    QColor c(QString::fromStdString(initial));
    *channels = {double(c.red()), double(c.green()), double(c.blue())};
  }
  auto hex = [channels] {
    // Exactly enough for "#", six digits and the closing zero. It fits because every channel stays
    // within 0 to 255.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", int(std::lround((*channels)[0])), int(std::lround((*channels)[1])),
                  int(std::lround((*channels)[2])));
    return std::string(text);
  };
  auto* swatch = new QLabel;
  swatch->setPixmap(swatchIcon(hex(), 64).pixmap(64, 64));
  swatch->setAlignment(Qt::AlignCenter);
  f.content->addWidget(swatch);
  f.content->addSpacing(16);
  auto* field = new QLineEdit(QString::fromStdString(hex()));
  field->setObjectName("hex");
  field->setPlaceholderText("#365e50");
  auto* error = new QLabel;
  error->setObjectName("error");
  std::array<QSlider*, 3> sliders{};
  const char* letters[] = {"R", "G", "B"};
  for (int i = 0; i < 3; ++i) {
    auto* row = new QHBoxLayout;
    auto* letter = new QLabel(letters[i]);
    letter->setFixedWidth(18);
    row->addWidget(letter);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(QString(letters[i]));
    slider->setRange(0, 255);
    slider->setValue(int((*channels)[static_cast<size_t>(i)]));
    sliders[static_cast<size_t>(i)] = slider;
    row->addWidget(slider);
    f.content->addLayout(row);
  }
  // Redraws the swatch from the current channels, so the channels must be updated before it is
  // called.
  auto show = [swatch, hex] { swatch->setPixmap(swatchIcon(hex(), 64).pixmap(64, 64)); };
  // A slider move writes its channel first and then rebuilds the hex text from all three. setText
  // does not emit textEdited, so the field's own handler below is not triggered.
  for (size_t i = 0; i < 3; ++i)
    QObject::connect(sliders[i], &QSlider::valueChanged, f.dialog, [channels, i, field, error, hex, show](int v) {
      (*channels)[i] = v;
      field->setText(QString::fromStdString(hex()));
      error->clear();
      show();
    });
  QObject::connect(field, &QLineEdit::textEdited, f.dialog, [channels, sliders, error, show](const QString& text) {
    // Unfinished input such as "#36" is ignored, so sliders and swatch keep the last complete
    // colour while the user types.
    if (!isHexColour(text.toStdString())) return;
    QColor c(text);
    *channels = {double(c.red()), double(c.green()), double(c.blue())};
    for (size_t i = 0; i < 3; ++i) {
      // Without the blocker each setValue would run the slider handler, which rewrites the field
      // and moves the cursor while the user is typing in it.
      QSignalBlocker quiet(sliders[i]);
      sliders[i]->setValue(int((*channels)[i]));
    }
    error->clear();
    show();
  });
  f.content->addWidget(new QLabel("Hex colour"));
  f.content->addWidget(field);
  f.content->addWidget(error);
  auto result = std::make_shared<std::optional<std::string>>();
  QObject::connect(f.apply, &QToolButton::clicked, f.dialog, [field, error, result, d = f.dialog] {
    // The answer comes from the field, not from the channels, because the field may hold text that
    // never became a colour. Such text keeps the dialog open with a message. An accepted colour is
    // handed on in lower case.
    const std::string text = field->text().trimmed().toStdString();
    if (!isHexColour(text)) {
      error->setText("Use a six-digit hex colour");
      return;
    }
    *result = QString::fromStdString(text).toLower().toStdString();
    d->accept();
  });
  QObject::connect(f.dialog, &QDialog::finished, f.dialog, [done, result](int) {
    auto answer = *result;
    // `done` runs on a later turn of the event loop, once the dialog's closing code has returned,
    // so it may open another dialog or change the studio. The answer is copied because the
    // dialog's own state may be gone by then.
    QTimer::singleShot(0, [done, answer] { done(answer); });
  });
  f.dialog->open();
  return f.dialog;
}

using namespace velmar::graphic_args;

namespace {

// Runs a document command from the dialog. The request is a list of the command name, an empty
// value and the command's own argument list.
Value call(const char* command, Value arguments) {
  return velmar::f_velmar(Value::list({T(command), Value(), std::move(arguments)}));
}

// Anything that is not text counts as empty, so a missing or odd field becomes a blank input
// instead of an error.
std::string textValue(const Value& v) { return v.is_text() ? std::string(v.text_view()) : std::string(); }

// One editable member row of the class dialog.
struct Member {
  QLineEdit* name = nullptr;
  QLineEdit* type = nullptr;
  // Stays null for parameters, which have no visibility.
  QComboBox* visibility = nullptr;
  // Filled only for operations. Members live behind shared_ptr, so the address of this vector
  // stays the same when the list holding the operation grows.
  std::vector<std::shared_ptr<Member>> parameters;
  // The widget that removal deletes. It owns the member's fields, but not the rows of its
  // parameters.
  QWidget* row = nullptr;
};

// A field that takes only what "uml-input" accepts and shows "uml-field"'s
// problem under itself.
QWidget* umlField(const std::string& kind, const QString& label, const std::string& text, QLineEdit** made,
                  std::function<void()> changed) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  auto* edit = new QLineEdit(QString::fromStdString(text));
  edit->setPlaceholderText(kind == "return" ? "Optional" : label);
  edit->setAccessibleName(label);
  edit->setObjectName(QString::fromStdString(kind));
  auto* error = new QLabel;
  error->setObjectName("field-error");
  error->setWordWrap(true);
  error->setStyleSheet("color: #b3261e;");
  error->hide();
  // The last accepted text, kept so that a refused edit can be undone in full.
  auto previous = std::make_shared<QString>(edit->text());
  // An empty field never shows a problem of its own. Whether the class as a whole is acceptable is
  // decided by "uml-compose".
  auto check = [kind, edit, error] {
    const std::string problem = edit->text().isEmpty() ? std::string()
                                                       : textValue(call("uml-field", Value::list({T(kind), T(edit->text().toStdString())})));
    error->setText(QString::fromStdString(problem));
    error->setVisible(!problem.empty());
  };
  // textEdited fires only for the user's own edits, so the setText that undoes a refused one does
  // not call this handler again.
  QObject::connect(edit, &QLineEdit::textEdited, edit, [kind, edit, previous, check, changed](const QString& now) {
    Value accepted = call("uml-input", Value::list({T(kind), T(now.toStdString())}));
    if (!(accepted.is_bool() && accepted.as_bool())) {
      // Puts the cursor back where it was before the edit. If "ab" becomes "a!b", the cursor is at
      // 2 and the text grew by 1, so it returns to 1, between the two letters. It must be set
      // after setText, which moves the cursor to the end.
      const int cursor = std::max(0, int(edit->cursorPosition()) - int(now.size() - previous->size()));
      edit->setText(*previous);
      edit->setCursorPosition(std::min(cursor, int(previous->size())));
      return;
    }
    *previous = now;
    check();
    changed();
  });
  // Run once now, so a problem in the existing caption shows as soon as the dialog opens.
  check();
  column->addWidget(edit);
  column->addWidget(error);
  *made = edit;
  return box;
}

}  // namespace

QWidget* umlClassDialog(QWidget* parent, const std::string& caption,
                        std::function<void(std::optional<std::string>)> done) {
  // Read before the frame is made: if this throws, no dialog has been created yet.
  const Value fields = call("uml-fields", Value::list({T(caption)}));
  Frame f = frame(parent, "Edit class", "Apply", 672);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  scroll->setWidget(body);
  scroll->setMinimumHeight(360);
  f.content->addWidget(scroll);
  struct State {
    QLineEdit* name = nullptr;
    // Row handlers hold pointers to these two vectors, so State has to stay at one address; it
    // lives on the heap behind a shared_ptr.
    std::vector<std::shared_ptr<Member>> attributes, operations;
    QVBoxLayout* attributeRows = nullptr;
    QVBoxLayout* operationRows = nullptr;
    ui::IconButton* apply = nullptr;
    std::function<void()> refresh;
  };
  auto state = std::make_shared<State>();
  state->apply = f.apply;
  // Field handlers hold the state weakly, so a widget that outlives the state for a moment finds
  // nothing to refresh.
  std::weak_ptr<State> weak = state;
  auto changed = [weak] {
    if (auto s = weak.lock()) s->refresh();
  };
  // Collects all fields into one argument for "uml-compose": class name, attributes, operations.
  // An attribute is visibility, name, type; an operation adds a list of name and type pairs, as in
  // "+", "add", "Int", [["x", "Int"]].
  auto compose = [state]() -> Value {
    auto memberList = [](const std::vector<std::shared_ptr<Member>>& list, bool operation) {
      rt::ValueList out;
      for (const auto& m : list) {
        const Value vis = T(m->visibility ? m->visibility->currentData().toString().toStdString() : "");
        if (!operation) {
          out.push_back(Value::list({vis, T(m->name->text().toStdString()), T(m->type->text().toStdString())}));
          continue;
        }
        rt::ValueList params;
        for (const auto& p : m->parameters)
          params.push_back(Value::list({T(p->name->text().toStdString()), T(p->type->text().toStdString())}));
        out.push_back(Value::list({vis, T(m->name->text().toStdString()), T(m->type->text().toStdString()),
                                   Value::list(std::move(params))}));
      }
      return Value::list(std::move(out));
    };
    return call("uml-compose", Value::list({T(state->name->text().toStdString()), memberList(state->attributes, false),
                                            memberList(state->operations, true)}));
  };
  // The whole class is composed again after each accepted change, and Apply is enabled only when
  // the answer is complete and carries no message. This closure holds `state` and is stored in it,
  // so the two keep each other alive until the closing handler clears it.
  state->refresh = [state, compose] {
    Value composed = compose();
    const bool valid = composed.is_list() && composed.items().size() >= uml_composed::kSize && textValue(uml_composed::message(composed)).empty();
    state->apply->setEnabled(valid);
  };
  QLineEdit* nameEdit = nullptr;
  column->addWidget(umlField("name", "Class name", textValue(uml_fields::name(fields)), &nameEdit, changed));
  state->name = nameEdit;
  column->addSpacing(12);
  // Held behind a shared_ptr because the "add parameter" button of an operation row calls it
  // again. The function therefore holds itself, until the closing handler empties it.
  auto addRow = std::make_shared<std::function<std::shared_ptr<Member>(QVBoxLayout*, std::vector<std::shared_ptr<Member>>*,
                                                                         const std::string&, const std::string&,
                                                                         const std::string&, const char*)>>();
  *addRow = [changed, addRow, weak](QVBoxLayout* rows, std::vector<std::shared_ptr<Member>>* list,
                                    const std::string& visibility, const std::string& name, const std::string& type,
                                    const char* kind) {
    auto m = std::make_shared<Member>();
    // `kind` selects the shape of the row: an operation gets a "return" field and a parameter
    // button, a parameter is indented and has no visibility, and any other kind is treated as an
    // attribute.
    const bool operation = std::string(kind) == "Operation", parameter = std::string(kind) == "Parameter";
    m->row = new QWidget;
    auto* line = new QHBoxLayout(m->row);
    line->setContentsMargins(parameter ? 24 : 0, 0, 0, 8);
    if (!parameter) {
      m->visibility = new QComboBox;
      const std::pair<const char*, const char*> kVisibilities[] = {
          {"+", "Public"}, {"-", "Private"}, {"#", "Protected"}, {"~", "Package"}, {"", "Unspecified"}};
      for (const auto& [symbol, label] : kVisibilities) m->visibility->addItem(label, QString(symbol));
      // findData gives -1 for an unknown symbol, which max turns into 0, "Public"; "#" gives 2,
      // "Protected". The index is set before the signal is connected, so building a row does not
      // trigger a refresh while other fields are missing.
      m->visibility->setCurrentIndex(std::max(0, m->visibility->findData(QString::fromStdString(visibility))));
      QObject::connect(m->visibility, &QComboBox::currentIndexChanged, m->visibility, [changed](int) { changed(); });
      line->addWidget(m->visibility);
    }
    line->addWidget(umlField("name", operation ? "Operation" : parameter ? "Parameter" : "Name", name, &m->name, changed), 1);
    line->addSpacing(6);
    line->addWidget(umlField(operation ? "return" : "type", operation ? "Returns" : "Type", type, &m->type, changed), 1);
    auto* remove = new ui::IconButton(ui::IconRole::Close, QString("Remove ") + QString(kind).toLower(),
                                      ui::IconButton::Look::Small);
    // The button holds its member weakly, so erasing it from the list really releases it. When an
    // operation goes, its parameters go too; their buttons then find nothing and never touch
    // `list`, which would point into the released operation.
    std::weak_ptr<Member> self = m;
    QObject::connect(remove, &QToolButton::clicked, remove, [list, self, changed] {
      auto me = self.lock();
      if (!me) return;
      std::erase(*list, me);
      // deleteLater, because the clicked button is itself inside this row and its signal is still
      // being handled.
      me->row->deleteLater();
      // Parameter rows sit in a layout beside the operation's row, not inside it, so each has to
      // be deleted as well.
      for (const auto& p : me->parameters) p->row->deleteLater();
      changed();
    });
    line->addWidget(remove);
    rows->addWidget(m->row);
    list->push_back(m);
    if (operation) {
      auto* params = new QVBoxLayout;
      params->setContentsMargins(0, 0, 0, 0);
      // The parameter layout follows directly after the operation's row, so parameters appear
      // under their own operation. The loop that loads existing operations depends on it being the
      // last item.
      rows->addLayout(params);
      auto* add = new ui::IconButton(ui::IconRole::Add, "Add parameter to operation", ui::IconButton::Look::Small);
      // Inserted before the last item, which keeps the remove button at the right end of the row.
      line->insertWidget(line->count() - 1, add);
      Member* raw = m.get();
      QObject::connect(add, &QToolButton::clicked, add, [addRow, params, raw, changed] {
        (*addRow)(params, &raw->parameters, "", "", "", "Parameter");
        changed();
      });
    }
    return m;
  };
  auto section = [&](const char* title, const char* addTip, QVBoxLayout** rows, std::vector<std::shared_ptr<Member>>* list,
                     const char* kind) {
    auto* head = new QHBoxLayout;
    head->addWidget(new QLabel(title));
    head->addStretch(1);
    auto* add = new ui::IconButton(ui::IconRole::Add, addTip, ui::IconButton::Look::Small);
    head->addWidget(add);
    column->addLayout(head);
    *rows = new QVBoxLayout;
    column->addLayout(*rows);
    // The layout pointer is copied into a local for the button's handler, which runs long after
    // `section` and its parameters are gone.
    QVBoxLayout* target = *rows;
    // A row added by hand starts as public, with "+", and empty fields. `changed` follows at once,
    // so Apply reflects the still unnamed member.
    QObject::connect(add, &QToolButton::clicked, add, [addRow, target, list, kind, changed] {
      (*addRow)(target, list, std::string(kind) == "Parameter" ? "" : "+", "", "", kind);
      changed();
    });
  };
  section("Attributes", "Add attribute", &state->attributeRows, &state->attributes, "Attribute");
  for (const Value& a : rt::r_list(uml_fields::attributes(fields)).items())
    (*addRow)(state->attributeRows, &state->attributes, textValue(uml_attribute::visibility(a)), textValue(uml_attribute::name(a)),
              textValue(uml_attribute::type(a)), "Attribute");
  section("Operations", "Add operation", &state->operationRows, &state->operations, "Operation");
  for (const Value& o : rt::r_list(uml_fields::operations(fields)).items()) {
    auto m = (*addRow)(state->operationRows, &state->operations, textValue(uml_operation::visibility(o)),
                       textValue(uml_operation::name(o)), textValue(uml_operation::returns(o)), "Operation");
    // addRow has just appended the operation's parameter layout, so it is the last item here. It
    // must be fetched before the next operation is added.
    auto* params = static_cast<QVBoxLayout*>(state->operationRows->itemAt(state->operationRows->count() - 1)->layout());
    for (const Value& p : rt::r_list(uml_operation::parameters(o)).items())
      (*addRow)(params, &m->parameters, "", textValue(uml_parameter::name(p)), textValue(uml_parameter::type(p)), "Parameter");
  }
  column->addStretch(1);
  // The first refresh waits until the class name and all rows exist, because compose reads every
  // one of those fields.
  state->refresh();
  auto result = std::make_shared<std::optional<std::string>>();
  QObject::connect(f.apply, &QToolButton::clicked, f.dialog, [state, compose, result, d = f.dialog] {
    // Composed again from the fields at the moment of the click, so the result does not depend on
    // an earlier refresh.
    Value composed = compose();
    *result = textValue(uml_composed::text(composed));
    d->accept();
  });
  // The dialog keeps its state alive until it closes.
  QObject::connect(f.dialog, &QDialog::finished, f.dialog, [state, done, result, addRow](int) mutable {
    auto answer = *result;
    *addRow = nullptr;
    // Clearing this and `addRow` breaks the two reference cycles; without it the state and the row
    // builder would never be freed after the dialog closes.
    state->refresh = nullptr;
    // As in the colour dialog, the answer is delivered after closing has finished; nullopt means
    // nothing was applied.
    QTimer::singleShot(0, [done, answer] { done(answer); });
  });
  f.dialog->open();
  return f.dialog;
}

}  // namespace vector

}  // namespace editors
