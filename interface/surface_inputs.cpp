// Text inputs: one field for six roles, differing in the value each writes
// and in the search field's submit. The field commits on every edit, and its
// text lives in the runtime's controller for the node path, so a rebuild
// hands the new field the same text, caret and selection.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>
#include <set>

#include "interface/internal/surface_node.h"
#include "interface/text_controller.h"

namespace ui {
namespace {

// Turns a text node into an editable widget and carries its text both ways. buildTextInput renders
// the state's value as text and passes it to the runtime's controller for the path; bindLine or
// bindText then fills the widget from that controller before connecting its signals. An edit goes
// to the controller and then, converted by valueFor, to the actor's commit. parseNumberText makes
// the number to commit and also tells a build whether the typed text still stands for the state's
// number.
const std::set<std::string> kInputs = {"text-field", "search-field", "number-field",
                                       "time-field", "date-field",   "colour-field"};
constexpr int kFieldWidth = 260;

// Moves i past the digits that start at it and tells whether there were any: in "12.5", from 0, it
// leaves i at 2.
bool digitsAt(const std::string& s, size_t& i) {
  const size_t start = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  return i > start;
}

// Empty text commits null in all six roles, so clearing a number field does not store the 0 that
// parseNumberText gives for it. Time and date text is wrapped unparsed: a half-typed "12:" is
// committed as {"$time": "12:"}.
Json valueFor(const std::string& role, const QString& text) {
  if (text.isEmpty()) return Json();
  const std::string t = text.toStdString();
  if (role == "number-field") return parseNumberText(t);
  if (role == "time-field" || role == "date-field") return Json{{"$time", t}};
  return t;
}

std::string shownText(const Json& value) {
  if (value.is_null()) return "";
  if (isTime(value) && value["$time"].is_string()) return value["$time"].get<std::string>();
  return display(value);
}

// Keeps the controller's text and selection in step with a one-line field.
void bindLine(QLineEdit* line, UiTextController* controller, const UiActor& actor, const std::string& role) {
  line->setText(controller->text());
  const int start = controller->selectionStart(), end = controller->selectionEnd();
  if (start == end) {
    line->setCursorPosition(start);
  } else {
    line->setSelection(start, end - start);
  }
  // A bare caret is stored as a selection whose two ends are equal, the form tested for above. The
  // controller is held by plain pointer and must outlive the line.
  auto syncSelection = [line, controller] {
    if (line->hasSelectedText()) {
      controller->setSelection(line->selectionStart(), line->selectionEnd());
    } else {
      controller->setSelection(line->cursorPosition(), line->cursorPosition());
    }
  };
  QObject::connect(line, &QLineEdit::cursorPositionChanged, line, syncSelection);
  QObject::connect(line, &QLineEdit::selectionChanged, line, syncSelection);
  QObject::connect(line, &QLineEdit::textEdited, line, [line, controller, actor, role](const QString& text) {
    if (!actor.alive()) return;
    // The controller comes before the commit, so a build that follows the commit finds the typed
    // text there.
    controller->setText(text, line->cursorPosition());
    actor.commit(valueFor(role, text));
  });
  QObject::connect(line, &QLineEdit::returnPressed, line, [actor, role] {
    if (role == "search-field") actor.raise("submit");
  });
}

void bindText(QPlainTextEdit* edit, UiTextController* controller, const UiActor& actor, const std::string& role) {
  edit->setPlainText(controller->text());
  QTextCursor cursor = edit->textCursor();
  cursor.setPosition(controller->selectionStart());
  cursor.setPosition(controller->selectionEnd(), QTextCursor::KeepAnchor);
  edit->setTextCursor(cursor);
  // textChanged also fires for formatting, and buildTextInput sets font and colour after binding;
  // comparing with the last text keeps those from committing. It is shared so that the handler can
  // update it between calls.
  auto last = std::make_shared<QString>(controller->text());
  QObject::connect(edit, &QPlainTextEdit::cursorPositionChanged, edit, [edit, controller] {
    const QTextCursor c = edit->textCursor();
    controller->setSelection(c.selectionStart(), c.selectionEnd());
  });
  QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, controller, actor, role, last] {
    const QString text = edit->toPlainText();
    if (!actor.alive() || text == *last) return;
    *last = text;
    controller->setText(text, edit->textCursor().position());
    actor.commit(valueFor(role, text));
  });
}

}  // namespace

// Checks the whole text by hand and converts it only then; text that is no complete number gives
// 0, not an error. So "", "-", "2e" and "12px" give 0, while "1." gives 1 and ".5" gives 0.5.
Json parseNumberText(const std::string& text) {
  if (text == "Infinity") return HUGE_VAL;
  if (text == "-Infinity") return -HUGE_VAL;
  if (text == "NaN") return std::nan("");
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  const bool whole = digitsAt(text, i);
  bool fraction = false, exponent = false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    fraction = digitsAt(text, i);
    if (!whole && !fraction) return 0;
    fraction = true;
  } else if (!whole) {
    return 0;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    if (!digitsAt(text, i)) return 0;
    exponent = true;
  }
  if (i != text.size()) return 0;
  // from_chars accepts a minus sign but no plus sign, so a plus is skipped. text[0] exists, since
  // empty text has already returned 0.
  const char* first = text.data() + (text[0] == '+' ? 1 : 0);
  const char* last = text.data() + text.size();
  // Whole numbers stay integers while they fit 64 bits; 9223372036854775808 is one too large and
  // goes on to be read as a double.
  if (!fraction && !exponent) {
    int64_t n = 0;
    const auto r = std::from_chars(first, last, n);
    if (r.ec == std::errc() && r.ptr == last) return n;
  }
  double x = 0;
  const auto r = std::from_chars(first, last, x);
  if (r.ptr != last) return 0;  // out of range reads as infinity below
  // from_chars leaves x as it was on a range error, so without this case "1e999" would come back
  // as 0.
  if (r.ec == std::errc::result_out_of_range) return text[0] == '-' ? -HUGE_VAL : HUGE_VAL;
  return x;
}

bool isTextInputRole(const std::string& role) { return kInputs.count(role) > 0; }

QWidget* buildTextInput(const NodeBuild& b) {
  b.valueRef();
  const Json& linesKey = member(b.node, "lines");
  if (!linesKey.is_null() && !linesKey.is_number()) fail("Field \"lines\" is not a number: " + b.path);
  const Json& placeholder = member(b.node, "placeholder");
  if (!placeholder.is_null() && !placeholder.is_string()) fail("Field \"placeholder\" is not a text: " + b.path);
  const Json value = b.readValue();
  QString shown = QString::fromStdString(shownText(value));
  // A number being typed ("-", "1.", "2e") stays as typed while it reads as
  // the number the state holds; otherwise the user could not type it at all.
  if (b.role == "number-field" && !value.is_null()) {
    // Typing "-" commits 0, and "-" reads as 0 again, so the field keeps it. If the state turns to
    // 7 from elsewhere, the two differ and "7" is shown.
    const UiTextController* typed = b.rt().existingController(b.path);
    if (typed && !typed->text().isEmpty() &&
        sameValue(parseNumberText(typed->text().toStdString()), value)) {
      shown = typed->text();
    }
  }
  UiTextController* controller = b.rt().controller(b.path, shown);
  const bool secret = isTrue(member(b.node, "secret"));
  const bool revealed = secret && isTrue(b.rt().ev(member(b.node, "reveal-when"), b.scope));
  // A secret takes one line whatever "lines" says, because the password echo mode belongs to
  // QLineEdit. Otherwise 2.7 is cut to 2, and 0 is raised to 1.
  const int lines = secret ? 1 : std::max(1, linesKey.is_number() ? static_cast<int>(floatOf(linesKey)) : 1);
  const UiTextStyle style = UiBuilder::textStyle(b.node, QFont());
  const QString hint = placeholder.is_string() ? QString::fromStdString(placeholder.get<std::string>()) : QString();
  QWidget* field;
  if (lines == 1) {
    auto* line = new QLineEdit;
    line->setPlaceholderText(hint);
    if (secret && !revealed) line->setEchoMode(QLineEdit::Password);
    if (secret) {
      line->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                                Qt::ImhNoAutoUppercase);
    }
    bindLine(line, controller, b.actor(), b.role);
    field = line;
  } else {
    auto* edit = new QPlainTextEdit;
    edit->setPlaceholderText(hint);
    edit->setTabChangesFocus(true);
    edit->setFont(style.font);
    // The height is measured in the font just set. With line spacing 16, 3 lines, frame 1 and
    // document margin 4 it is 48 + 2 + 8 = 58.
    const int height = edit->fontMetrics().lineSpacing() * lines + 2 * edit->frameWidth() +
                       static_cast<int>(2 * edit->document()->documentMargin());
    edit->setFixedHeight(height);
    bindText(edit, controller, b.actor(), b.role);
    field = edit;
  }
  field->setFont(style.font);
  if (style.colour) setTextColour(field, *style.colour);
  field->setEnabled(!b.disabled);
  field->setAccessibleName(b.accessibleName().isEmpty() ? hint : b.accessibleName());
  const bool fill = member2(b.node, "size", "inline") == "fill";
  auto* column = new QWidget;
  auto* lay = new QVBoxLayout(column);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(4);
  if (b.name) lay->addWidget(plainLabel(b.nameText(), std::nullopt, 12));
  lay->addWidget(field);
  column->setFocusProxy(field);
  if (fill) {
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  } else {
    column->setFixedWidth(kFieldWidth);
    column->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  return b.kr(b.withError(column));
}

}  // namespace ui
