/*
 * Builds the dialogs of a database screen: a question with one answer button, a name for a saved
 * view, a form for one record, and a table builder with its type picker. The record and table
 * dialogs share one cycle: saving_ is set, the controls are disabled, the work starts without
 * blocking, and the reply either accepts the dialog or shows the failure and enables the controls
 * again. Each reply first checks a weak pointer to life_, because the dialog may be gone by then.
 * In the table dialog the drafts in fields_ hold the truth and the widgets are rebuilt from them,
 * while the type picker hands its choice back through chosen().
 */
#include "editors/database/studio_dialogs.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

#include "value/runtime.h"

namespace editors {

using platform::Done;
using platform::Task;
using ui::IconButton;
using ui::IconRole;

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// A drop-down that the wheel changes only while it has the focus; over an
// unfocused one the wheel scrolls the form around it.
class FocusedChoice : public QComboBox {
 public:
  // StrongFocus takes focus from Tab and click but not from the wheel. Under a combo box's usual
  // policy the wheel itself would give it the focus, and the test in wheelEvent would then let the
  // value change.
  FocusedChoice() { setFocusPolicy(Qt::StrongFocus); }

 protected:
  void wheelEvent(QWheelEvent* event) override {
    if (hasFocus())
      QComboBox::wheelEvent(event);
    else
      event->ignore();
  }
};

constexpr int kQuestionWidth = 360;  // the text of a yes-or-no question

QLabel* note(const QString& text) {
  auto* shown = new QLabel(text);
  shown->setWordWrap(true);
  // Column names and database messages go through here, so text that looks like markup has to
  // appear as typed.
  shown->setTextFormat(Qt::PlainText);
  return shown;
}

QLabel* errorLine() {
  QLabel* shown = note("");
  shown->setObjectName("error");
  shown->setStyleSheet("color: #b3261e;");
  shown->hide();
  return shown;
}

// An empty message both clears the line and hides it, so showError(line, "") is the way to reset
// one.
void showError(QLabel* line, const std::string& message) {
  line->setText(q(message));
  line->setVisible(!message.empty());
}

// A descriptor of "columns": [name, data type, nullable, default, formatted type].
namespace column {
inline constexpr size_t kName = 0, kDataType = 1, kNullable = 2, kDefault = 3, kFormatted = 4;
}

// Reads a descriptor cell without failing on short rows; a missing cell and a null one both come
// back as "". Code that must tell null from empty, such as the test for a default, has to look at
// the cell itself.
std::string slot(const DatabaseWorkspace::Row& descriptor, size_t at) {
  return at < descriptor.size() ? descriptor[at].value_or("") : "";
}

// Picks the growing text box over the single line. The names are compared exactly, including the
// upper case of "ARRAY" and "USER-DEFINED", which information_schema reports instead of the
// element or custom type's own name.
bool multiLine(const std::string& type) {
  return type == "text" || type == "json" || type == "jsonb" || type == "ARRAY" || type == "USER-DEFINED";
}

bool numeric(const std::string& type) {
  return type == "integer" || type == "bigint" || type == "smallint" || type == "numeric";
}

// The hint under an input. The key test comes first, so an integer key reads "Record ID" and not
// "Whole number". Types without a hint of their own show their formatted name, e.g. "character
// varying(80) · enter a database value", or the plain data type when the descriptor has no fifth
// cell.
QString supporting(const DatabaseWorkspace::Row& descriptor, bool key) {
  const std::string type = slot(descriptor, column::kDataType);
  if (key) return "Record ID";
  if (type == "date") return "YYYY-MM-DD";
  if (type == "numeric") return "Exact decimal, e.g. 12.50";
  if (type == "integer" || type == "bigint") return "Whole number";
  const std::string formatted = descriptor.size() > column::kFormatted ? slot(descriptor, column::kFormatted) : type;
  return q(formatted) + " · enter a database value";
}

// A text field that grows from one line up to four as its text does.
class GrowingText : public QPlainTextEdit {
 public:
  explicit GrowingText(const QString& text) : QPlainTextEdit(text) {
    // Tab moves on to the next field instead of typing a tab character, as in the single-line
    // inputs beside it.
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, &GrowingText::fit);
    fit();
  }

 private:
  // The line count is held between 1 and 4: an empty text still gets one line, and a text of 9
  // lines gets the height of 4 and scrolls inside the box.
  void fit() {
    const int lines = std::clamp(int(document()->lineCount()), 1, 4);
    setFixedHeight(fontMetrics().lineSpacing() * lines + 2 * frameWidth() + 10);
  }
};

}  // namespace

// Returns the dialog without showing it; the caller opens it and reads the result code. The answer
// button is the one control wired to accept here, so Accepted means that it was clicked.
QDialog* questionDialog(const QString& title, const QString& text, IconRole icon, const QString& answer,
                        QWidget* parent) {
  auto* dialog = new QDialog(parent);
  auto* column = new QVBoxLayout(dialog);
  column->addWidget(new ui::DialogHeading(title, true));
  // A wrapping label in a top-level dialog is given the height of its
  // widest line: a set width and the height for it keep every line.
  QLabel* said = note(text);
  said->setFixedWidth(kQuestionWidth);
  said->setMinimumHeight(said->heightForWidth(kQuestionWidth));
  column->addWidget(said);
  auto* yes = new IconButton(icon, answer);
  QObject::connect(yes, &QAbstractButton::clicked, dialog, &QDialog::accept);
  column->addWidget(yes, 0, Qt::AlignRight);
  return dialog;
}

// The name travels through the shared answer and not through the dialog, so a caller can still
// read it after the dialog is deleted. The pointer must not be null, and the string is left as it
// was when the dialog is dismissed.
SaveViewDialog::SaveViewDialog(const QString& proposed, std::shared_ptr<QString> answer, QWidget* parent)
    : QDialog(parent), answer_(std::move(answer)) {
  auto* column = new QVBoxLayout(this);
  column->addWidget(new ui::DialogHeading("Save a view", true));
  column->addWidget(note("Keep these filters and sorting. Opening the view reads the latest records."));
  column->addWidget(new QLabel("View name"));
  name_ = new QLineEdit(proposed);
  name_->setAccessibleName("View name");
  // Set after the text, so this also cuts a longer proposed name to 160 characters.
  name_->setMaxLength(160);
  column->addWidget(name_);
  error_ = errorLine();
  column->addWidget(error_);
  auto* save = new IconButton(IconRole::Check, "Save view", IconButton::Look::Filled);
  connect(save, &QAbstractButton::clicked, this, &SaveViewDialog::attempt);
  connect(name_, &QLineEdit::returnPressed, this, &SaveViewDialog::attempt);
  column->addWidget(save, 0, Qt::AlignRight);
  name_->setFocus();
}

// Runs for the button and for Return. A name of blanks trims to nothing and keeps the dialog open
// with an error, while "  Paid " is stored as "Paid". The answer is written before accept(),
// because accept() emits the signals that lead a caller to read it.
void SaveViewDialog::attempt() {
  const QString name = name_->text().trimmed();
  if (name.isEmpty()) return showError(error_, "Enter a name");
  *answer_ = name;
  accept();
}

// ---- The record dialog ----

RecordDialog::RecordDialog(DatabaseWorkspace& db, std::optional<DatabaseWorkspace::Row> row, QWidget* parent)
    : QDialog(parent), db_(db), row_(std::move(row)) {
  auto* column = new QVBoxLayout(this);
  heading_ = new ui::DialogHeading(row_ ? "Edit record" : "Add a record", true);
  column->addWidget(heading_);
  auto* content = new QWidget;
  // The width is fixed because the horizontal scroll bar is switched off below: anything wider
  // could not be reached. The scroll area's minimum of 460 leaves 20 pixels beside the content.
  content->setFixedWidth(440);
  auto* blocks = new QVBoxLayout(content);
  for (size_t i = 0; i < db_.tableColumns.size(); ++i) {
    const DatabaseWorkspace::Row& descriptor = db_.tableColumns[i];
    Field field;
    // The local variable named column does not get in the way here: a name followed by :: is
    // looked up among namespaces and types, not variables.
    field.name = slot(descriptor, column::kName);
    field.dataType = slot(descriptor, column::kDataType);
    field.nullable = slot(descriptor, column::kNullable) == "YES";
    field.key = std::find(db_.keyColumns.begin(), db_.keyColumns.end(), field.name) != db_.keyColumns.end();
    // A column with a default is left to the database, but only when adding; in an edit it gets a
    // normal input. The cell is tested directly because slot() would turn a missing default into
    // "".
    field.automatic = !row_ && descriptor.size() > column::kDefault && descriptor[column::kDefault].has_value();
    std::optional<std::string> value;
    // Record cells and tableColumns match by position. A cell beyond the end of the row stays
    // without a value and is treated like null.
    if (row_ && i < row_->size()) value = (*row_)[i];
    // The field is stored before its widgets are built, so block() writes the pointers into the
    // copy that save() and enable() later use. The reference must not be kept past this call,
    // since the next push_back may move the elements.
    fields_.push_back(field);
    blocks->addWidget(block(fields_.back(), value));
  }
  error_ = errorLine();
  blocks->addWidget(error_);
  blocks->addStretch(1);
  auto* scroll = new QScrollArea;
  scroll->setWidget(content);
  // The content takes the height its blocks ask for as lines come and go.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setMinimumWidth(460);
  column->addWidget(scroll, 1);
  save_ = new IconButton(IconRole::Check, "Save record", IconButton::Look::Filled);
  connect(save_, &QAbstractButton::clicked, this, &RecordDialog::save);
  column->addWidget(save_, 0, Qt::AlignRight);
  enable();
}

// Builds the widgets of one column and records them in the field. An automatic column gets just a
// note and returns early, with no input, error line or null box, which is why the other methods
// test these pointers before use.
QWidget* RecordDialog::block(Field& field, const std::optional<std::string>& value) {
  auto* box = new QWidget;
  auto* stack = new QVBoxLayout(box);
  stack->setContentsMargins(0, 4, 0, 4);
  const QString name = q(field.name);
  if (field.automatic) {
    stack->addWidget(note(name + " · supplied automatically"));
    return box;
  }
  std::string text = value.value_or("");
  // True for a stored null and also for each nullable column of a new record, so there the null
  // box starts checked and the input starts disabled until the user unchecks it.
  const bool nulled = !value && field.nullable;
  // A drop-down has no empty state, so a boolean without a value starts at "No". A stored value
  // counts as yes when it is "t" or "true", and anything else selects "No".
  if (field.dataType == "boolean" && !value) text = "false";
  if (field.dataType == "boolean") {
    stack->addWidget(new QLabel(name));
    auto* choice = new FocusedChoice;
    choice->addItem("Yes", "true");
    choice->addItem("No", "false");
    choice->setCurrentIndex(text == "t" || text == "true" ? 0 : 1);
    field.input = choice;
  } else {
    stack->addWidget(new QLabel(name + (field.nullable ? "" : " *")));
    QWidget* input = nullptr;
    if (multiLine(field.dataType)) {
      input = new GrowingText(q(text));
    } else {
      auto* line = new QLineEdit(q(text));
      // This only suggests a keyboard layout to input methods. The typed text is not checked here;
      // a value the database refuses comes back through failed().
      if (numeric(field.dataType)) line->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
      input = line;
    }
    field.input = input;
  }
  field.input->setObjectName(name);
  field.input->setAccessibleName(name);
  stack->addWidget(field.input);
  if (field.dataType != "boolean") {
    const DatabaseWorkspace::Row* descriptor = nullptr;
    for (const DatabaseWorkspace::Row& d : db_.tableColumns)
      if (slot(d, column::kName) == field.name) descriptor = &d;
    if (descriptor) stack->addWidget(note(supporting(*descriptor, field.key)));
  }
  field.error = errorLine();
  // Replaces the general "error" name from errorLine(), so that each field's line can be told
  // apart from the dialog's own.
  field.error->setObjectName(name + " error");
  stack->addWidget(field.error);
  if (field.nullable && !field.key) {
    field.null = new QCheckBox("Leave empty (null)");
    field.null->setChecked(nulled);
    connect(field.null, &QCheckBox::toggled, this, [this] { enable(); });
    stack->addWidget(field.null);
  }
  return box;
}

// Reads any of the three input kinds as text. A drop-down gives its item data, "true" or "false",
// and not the "Yes" or "No" on screen. The subclasses declared above are found through their Qt
// base classes.
std::string RecordDialog::textOf(const Field& field) const {
  if (auto* choice = qobject_cast<QComboBox*>(field.input)) return choice->currentData().toString().toStdString();
  if (auto* line = qobject_cast<QLineEdit*>(field.input)) return line->text().toStdString();
  if (auto* text = qobject_cast<QPlainTextEdit*>(field.input)) return text->toPlainText().toStdString();
  return "";
}

// Derives what is enabled from saving_, row_ and the null boxes, so it has to run after any of
// them changes. The key of an existing record stays locked, and a checked null box disables its
// input but keeps the text, which returns when the box is unchecked.
void RecordDialog::enable() {
  heading_->setClosable(!saving_);
  save_->setEnabled(!saving_);
  for (Field& field : fields_) {
    if (field.null) field.null->setEnabled(!saving_);
    const bool nulled = field.null && field.null->isChecked();
    if (field.input) field.input->setEnabled(!saving_ && !(row_ && field.key) && !nulled);
  }
}

// Escape and the window's close button both end up in reject(), so ignoring it during a save keeps
// the dialog open until the reply arrives.
void RecordDialog::reject() {
  if (!saving_) QDialog::reject();
}

// Sends one value for each column the user can set. Automatic columns are skipped, and so is the
// key in an edit; a key without a default is sent when adding. A checked null box sends null,
// whereas an empty input sends "", which is a different value for a text column.
void RecordDialog::save() {
  if (saving_) return;
  saving_ = true;
  showError(error_, "");
  for (Field& field : fields_)
    if (field.error) showError(field.error, "");
  enable();
  DatabaseWorkspace::Values values;
  for (const Field& field : fields_) {
    if (field.automatic || (row_ && field.key)) continue;
    if (field.null && field.null->isChecked()) values.emplace_back(field.name, std::nullopt);
    else values.emplace_back(field.name, textOf(field));
  }
  // row_ tells the workspace what is being written: the original row for an edit, nothing for a
  // new record. It is passed unchanged, and the edits go separately in values.
  db_.writeRow(std::move(values), row_).then([this, life = std::weak_ptr<int>(life_)](const platform::Result<Done>& r) {
    // Must stay the first statement: once life_ has expired the dialog is destroyed and any use of
    // this would touch freed memory.
    if (life.expired()) return;
    saving_ = false;
    if (r.ok()) return accept();
    failed(r.failure().message());
  });
}

// Guesses from the wording of a failure which field it is about, first by a quoted column name and
// then by a quoted value at the end. Null means no match, and failed() then uses the dialog's
// general error line.
RecordDialog::Field* RecordDialog::concerned(const std::string& message) {
  auto shown = [](const Field& field) { return field.error && !field.automatic; };
  // The searched text is 8 characters long, so the name starts at at + 8. In 'null value in column
  // "email" violates ...' this cuts out email. A name that matches no visible field falls through
  // to the search by value.
  if (size_t at = message.find("column \""); at != std::string::npos) {
    const size_t close = message.find('"', at + 8);
    const std::string name = close == std::string::npos ? std::string() : message.substr(at + 8, close - at - 8);
    for (Field& field : fields_)
      if (shown(field) && field.name == name) return &field;
  }
  // The second form ends in a colon, a space and a quoted value, as in 'invalid input syntax for
  // type integer: "abc"'. The search for the opening quote starts at size - 2 to step over the
  // closing one.
  if (message.size() < 2 || message.back() != '"') return nullptr;
  const size_t open = message.rfind('"', message.size() - 2);
  if (open == std::string::npos || open < 2 || message.compare(open - 2, 2, ": ") != 0) return nullptr;
  // The length leaves out both quotes: for ': "abc"' the size is 7 and open is 2, which gives 7 -
  // 2 - 2 = 3 characters. An empty quoted value gives length 0 and matches a field left blank.
  const std::string value = message.substr(open + 1, message.size() - open - 2);
  for (Field& field : fields_) {
    const bool nulled = field.null && field.null->isChecked();
    // Null fields and the locked key are passed over because their text was not sent. If two
    // fields hold the same text, the first one is taken.
    if (shown(field) && !nulled && !(row_ && field.key) && textOf(field) == value) return &field;
  }
  return nullptr;
}

void RecordDialog::failed(const std::string& message) {
  Field* field = concerned(message);
  showError(field ? field->error : error_, message);
  // Has to come before setFocus(), because Qt ignores a focus request on a disabled widget and the
  // inputs were disabled for the save.
  enable();
  if (field && field->input) field->input->setFocus();
}

// ---- The type dialog ----

QString TypeDialog::category(const std::string& kind, const std::string& letter) {
  // The kind is tested before the letter, so a domain over a number (kind "d", letter "N") reads
  // "Domain" and not "Number". Letters outside the table give the general "Database type".
  if (kind == "e") return "Custom enum";
  if (kind == "d") return "Domain";
  if (kind == "c") return "Composite record";
  static const std::pair<const char*, const char*> kLetters[] = {
      {"A", "Array"}, {"N", "Number"}, {"S", "Text"},     {"D", "Date / time"}, {"T", "Duration"},
      {"B", "Boolean"}, {"G", "Geometry"}, {"R", "Range"}};
  for (const auto& [l, label] : kLetters)
    if (letter == l) return label;
  return "Database type";
}

TypeDialog::TypeDialog(DatabaseWorkspace& db, QWidget* parent) : QDialog(parent) {
  auto* column = new QVBoxLayout(this);
  column->addWidget(new ui::DialogHeading("All database types", true));
  search_ = new QLineEdit;
  search_->setAccessibleName("Find a type");
  search_->setPlaceholderText("e.g. uuid, timestamp, JSON");
  column->addWidget(new QLabel("Find a type"));
  column->addWidget(search_);
  column->addWidget(note("Choose a base type. Use “Array of values” to store a list."));
  auto* loading = new QProgressBar;
  loading->setObjectName("loading");
  loading->setRange(0, 0);
  loading->setTextVisible(false);
  column->addWidget(loading);
  list_ = new QListWidget;
  list_->setObjectName("types");
  column->addWidget(list_, 1);
  // Takes 48 percent of the parent window's height but at least 240: a window of 700 gives 336,
  // one of 450 would give 216 and is raised to 240. Without a parent it is 400.
  const int high = parent && parent->window() ? parent->window()->height() * 48 / 100 : 400;
  setFixedSize(480 + 24, std::max(high, 240));
  connect(search_, &QLineEdit::textChanged, this, [this] { fill(); });
  connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    const int at = item->data(Qt::UserRole).toInt();
    if (!rows_ || at < 0 || size_t(at) >= rows_->size()) return;
    chosen_ = (*rows_)[size_t(at)];
    accept();
  });
  // The list is requested once, when the dialog opens; later searches filter the rows already
  // held. rows_ without a value means no answer yet, whereas an empty list means an answer without
  // types, and fill() shows the two differently.
  db.execute("types", rt::Value::list()).then([this, life = std::weak_ptr<int>(life_)](const platform::Result<QueryReport>& r) {
    if (life.expired()) return;
    if (!r.ok()) {
      error_ = r.failure().message();
    } else {
      rows_.emplace();
      for (const auto& row : r.value().rows) {
        std::vector<std::string> texts;
        for (const auto& cell : row) texts.push_back(cell.value_or(""));
        // Shorter rows are dropped because fill() reads cells 0 to 3 of each row without checking.
        if (texts.size() >= 4) rows_->push_back(std::move(texts));
      }
    }
    fill();
  });
  fill();
}

// Redraws the list from the current state: the failure if there is one, nothing but the progress
// bar while waiting, and otherwise the matching types. It runs on opening, on the reply and on
// each change of the search text.
void TypeDialog::fill() {
  list_->clear();
  auto line = [this](const QString& text) {
    auto* item = new QListWidgetItem(text, list_);
    item->setFlags(Qt::ItemIsEnabled);
  };
  if (auto* loading = findChild<QProgressBar*>("loading")) loading->setVisible(!rows_ && error_.empty());
  if (!error_.empty()) return line(q(error_));
  if (!rows_) return;
  const QString wanted = search_->text().toLower();
  std::vector<size_t> kept;
  for (size_t i = 0; i < rows_->size(); ++i) {
    const auto& row = (*rows_)[i];
    // The category is part of the searched text, so typing "duration" finds types whose own names
    // do not contain the word.
    const QString all = (q(row[0]) + " " + q(row[1]) + " " + category(row[3], row[2])).toLower();
    if (all.contains(wanted)) kept.push_back(i);
  }
  if (!wanted.isEmpty()) {
    auto rank = [&](size_t i) {
      const auto& row = (*rows_)[i];
      return q(row[0]).toLower() == wanted || q(row[1]).toLower() == wanted ? 0 : 1;
    };
    // An exact match on either name goes first: a search for "int4" puts int4 ahead of int4range.
    // The rest are ordered by their shown name. Without a search text this step is skipped and the
    // rows keep the order they arrived in.
    std::stable_sort(kept.begin(), kept.end(), [&](size_t a, size_t b) {
      if (rank(a) != rank(b)) return rank(a) < rank(b);
      return q((*rows_)[a][1]) < q((*rows_)[b][1]);
    });
  }
  if (kept.empty()) return line("No matching types");
  for (size_t i : kept) {
    const auto& row = (*rows_)[i];
    auto* item = new QListWidgetItem(q(row[1]) + "\n" + category(row[3], row[2]) + " · " + q(row[0]), list_);
    // Stores the position in rows_ and not in the visible list, since filtering and sorting make
    // the two differ. The activation handler uses it to find the row.
    item->setData(Qt::UserRole, int(i));
  }
}

// ---- The table dialog ----

namespace {

struct PresetField {
  const char* name;
  const char* type;
  bool required;
};
struct Preset {
  const char* name;
  std::vector<PresetField> fields;
};
// Built on first use and kept for the life of the program, so pointers to its entries and names
// stay valid. The first entry doubles as the fallback in preset(). Each type must be a key of
// kSimpleTypes, or the form would show "Text" for it.
const std::vector<Preset>& presets() {
  static const std::vector<Preset> kPresets = {
      {"Custom", {{"name", "text", true}}},
      {"Contacts", {{"name", "text", true}, {"email", "text", false}, {"notes", "text", false}}},
      {"Inventory",
       {{"item", "text", true}, {"quantity", "integer", true}, {"price", "numeric", false}, {"in_stock", "boolean", false}}},
      {"Projects",
       {{"project", "text", true}, {"due", "date", false}, {"complete", "boolean", false}, {"notes", "text", false}}}};
  return kPresets;
}

// The simple types as key, label and catalogue name (an array of a simple
// type is written as the catalogue type, quoted).
struct SimpleType {
  const char* key;
  const char* label;
  const char* catalogue;
};
constexpr SimpleType kSimpleTypes[] = {{"text", "Text", "text"},
                                       {"numeric", "Exact decimal", "numeric"},
                                       {"integer", "Whole number (32-bit)", "int4"},
                                       {"boolean", "Yes / no", "bool"},
                                       {"date", "Date", "date"}};

// Decides only whether the parameter box can be edited. These are catalogue names, because the box
// appears just for types picked from the full list; the simple "Exact decimal" has none.
bool takesParameters(const std::string& type) {
  for (const char* t : {"numeric", "varchar", "bpchar", "time", "timestamp", "timestamptz", "interval"})
    if (type == t) return true;
  return false;
}

// Everything but the workspace is taken by value, since the coroutine can still be running after
// the caller's variables are gone. The tables are loaded after the create call, with the table's
// name passed along.
Task<Done> createAndBrowse(DatabaseWorkspace& db, rt::Value arguments, std::string table) {
  co_await db.execute("create", arguments);
  co_await db.loadTables(table);
}

}  // namespace

TableDialog::TableDialog(DatabaseWorkspace& db, QWidget* parent) : QDialog(parent), db_(db) {
  auto* column = new QVBoxLayout(this);
  heading_ = new ui::DialogHeading("Build a table", true);
  column->addWidget(heading_);
  column->addWidget(new QLabel("Starting point"));
  starting_ = new FocusedChoice;
  starting_->setAccessibleName("Starting point");
  for (const Preset& p : presets()) starting_->addItem(p.name);
  // activated comes from user choices only, and also when the current entry is picked again, so
  // choosing the same preset twice resets the form.
  connect(starting_, &QComboBox::activated, this, [this](int at) { preset(starting_->itemText(at)); });
  column->addWidget(starting_);
  column->addWidget(new QLabel("Table name"));
  name_ = new QLineEdit;
  name_->setAccessibleName("Table name");
  name_->setPlaceholderText("e.g. customers");
  column->addWidget(name_);
  column->addWidget(note("An ID is added automatically. Choose the fields you need."));
  column->addWidget(note("All database types, including custom types"));
  scroll_ = new QScrollArea;
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setMinimumSize(460, 320);
  column->addWidget(scroll_, 1);
  // The same single draft as the "Custom" preset, a required text field called name, so the form
  // never starts empty.
  fields_.push_back({"name", "", "text", std::nullopt, "", false, true});
  form();
  name_->setFocus();
}

// Replaces all drafts and the table name, including anything typed so far. "Contacts" proposes the
// name contacts, while "Custom" clears it so that the placeholder shows. An unknown name falls
// back to the first preset.
void TableDialog::preset(const QString& name) {
  fields_.clear();
  const Preset* chosen = &presets().front();
  for (const Preset& p : presets())
    if (name == p.name) chosen = &p;
  presetName_ = chosen->name;
  starting_->setCurrentText(presetName_);
  name_->setText(presetName_ == "Custom" ? QString() : presetName_.toLower());
  for (const PresetField& f : chosen->fields) fields_.push_back({f.name, "", f.type, std::nullopt, "", false, f.required});
  form();
}

// The drafts, "Add field", the error and "Create table"; built again after
// each change of the list's shape, on the next turn of the event loop, so
// that the control that asked for it is never deleted in its own signal.
void TableDialog::form() {
  auto* content = new QWidget;
  auto* stack = new QVBoxLayout(content);
  for (size_t i = 0; i < fields_.size(); ++i) stack->addWidget(draftRow(i));
  auto* add = new QPushButton("Add field");
  connect(add, &QAbstractButton::clicked, this, [this] {
    fields_.push_back({"", "", "text", std::nullopt, "", false, false});
    QTimer::singleShot(0, this, [this] { form(); });
  });
  stack->addWidget(add, 0, Qt::AlignLeft);
  QLabel* error = errorLine();
  // The message is kept in error_ because the label itself is made anew with each form.
  showError(error, error_);
  stack->addWidget(error);
  auto* createRow = new QHBoxLayout;
  createRow->addStretch(1);
  if (saving_) {
    auto* spinner = new QProgressBar;
    spinner->setRange(0, 0);
    spinner->setFixedSize(24, 24);
    spinner->setTextVisible(false);
    createRow->addWidget(spinner);
  }
  auto* create = new IconButton(IconRole::Check, "Create table", IconButton::Look::Filled);
  connect(create, &QAbstractButton::clicked, this, &TableDialog::create);
  createRow->addWidget(create);
  stack->addLayout(createRow);
  stack->addStretch(1);
  content->setEnabled(!saving_);
  // The scroll area owns its widget and deletes the earlier one here. Input therefore has to be in
  // fields_ before a rebuild, and no pointer into the old form may be kept.
  scroll_->setWidget(content);
  heading_->setClosable(!saving_);
  starting_->setEnabled(!saving_);
  name_->setEnabled(!saving_);
}

// Builds the controls of one draft, whose handlers write straight back into fields_. They know the
// draft by position, so the form must be rebuilt whenever a draft is added or removed. Only user
// edits are followed for the texts.
QWidget* TableDialog::draftRow(size_t index) {
  const Draft& draft = fields_[index];
  const QString number = QString::number(index + 1);
  auto* box = new QFrame;
  box->setFrameShape(QFrame::StyledPanel);
  auto* stack = new QVBoxLayout(box);
  auto* top = new QHBoxLayout;
  auto* name = new QLineEdit(draft.name);
  name->setAccessibleName("Field " + number);
  name->setPlaceholderText("Field " + number);
  connect(name, &QLineEdit::textEdited, this, [this, index](const QString& text) { fields_[index].name = text; });
  top->addWidget(name, 1);
  auto* remove = new IconButton(IconRole::Bin, "Remove field " + number);
  remove->setEnabled(fields_.size() >= 2);
  connect(remove, &QAbstractButton::clicked, this, [this, index] {
    // Checked again on the click because the old row stays on screen until the timer runs. At
    // least one draft is always kept by this handler.
    if (fields_.size() < 2 || index >= fields_.size()) return;
    fields_.erase(fields_.begin() + ptrdiff_t(index));
    QTimer::singleShot(0, this, [this] { form(); });
  });
  top->addWidget(remove);
  stack->addLayout(top);
  auto* typeRow = new QHBoxLayout;
  auto* type = new FocusedChoice;
  type->setAccessibleName("Type of field " + number);
  for (const SimpleType& t : kSimpleTypes) type->addItem(t.label, t.key);
  if (draft.catalogType) {
    type->addItem(draft.catalogLabel, "__catalog__");
    type->setCurrentIndex(type->count() - 1);
  } else {
    // findData returns -1 for a type that is not in the list, and max turns that into 0, the
    // "Text" entry.
    type->setCurrentIndex(std::max(0, type->findData(q(draft.type))));
  }
  connect(type, &QComboBox::activated, this, [this, index, type](int at) {
    const QString key = type->itemData(at).toString();
    // Picking the catalogue entry again changes nothing, so its parameters survive. Any simple
    // type below drops the catalogue choice, and the form is rebuilt only then, to remove the
    // extra entry and the parameter box.
    if (key == "__catalog__") return;
    Draft& d = fields_[index];
    const bool hadCatalog = d.catalogType.has_value();
    d.type = key.toStdString();
    d.catalogType.reset();
    d.catalogLabel.clear();
    d.parameters.clear();
    if (hadCatalog) QTimer::singleShot(0, this, [this] { form(); });
  });
  typeRow->addWidget(type, 1);
  auto* all = new IconButton(IconRole::MoreDots, "All database types for field " + number);
  connect(all, &QAbstractButton::clicked, this, [this, index] { chooseType(index); });
  typeRow->addWidget(all);
  auto* required = new QCheckBox("Required");
  required->setChecked(draft.required);
  connect(required, &QCheckBox::toggled, this, [this, index](bool on) { fields_[index].required = on; });
  typeRow->addWidget(required);
  stack->addLayout(typeRow);
  if (draft.catalogType) {
    auto* parameters = new QLineEdit(draft.parameters);
    parameters->setAccessibleName("Type parameters (optional)");
    parameters->setPlaceholderText("Type parameters (optional)");
    parameters->setEnabled(takesParameters(*draft.catalogType));
    connect(parameters, &QLineEdit::textEdited, this,
            [this, index](const QString& text) { fields_[index].parameters = text; });
    stack->addWidget(parameters);
    stack->addWidget(note("Where supported: length or precision, scale (80 or 12,2)"));
  }
  auto* array = new QCheckBox("Array of values");
  array->setChecked(draft.array);
  connect(array, &QCheckBox::toggled, this, [this, index](bool on) { fields_[index].array = on; });
  stack->addWidget(array);
  return box;
}

void TableDialog::chooseType(size_t index) {
  auto* types = new TypeDialog(db_, this);
  QPointer<TypeDialog> shown(types);
  // finished fires for a choice and for a dismissal, so the picker is deleted in both cases. The
  // chosen row is copied first, and a dismissal leaves the draft as it was. Its first cell becomes
  // the type sent to the database, the second the label shown.
  connect(types, &QDialog::finished, this, [this, shown, index](int answer) {
    if (!shown) return;
    const std::vector<std::string> row = shown->chosen();
    shown->deleteLater();
    if (answer != QDialog::Accepted || row.size() < 2 || index >= fields_.size()) return;
    fields_[index].catalogType = row[0];
    fields_[index].catalogLabel = q(row[1]);
    fields_[index].parameters.clear();
    form();
  });
  types->open();
}

// Packs the table name and the fields as nested lists. A plain simple type is sent as its key,
// "integer"; an array of it as the list ("int4", "", true); and a catalogue type as name,
// parameters and array flag, e.g. ("varchar", "80", false). Names and parameters are trimmed.
rt::Value TableDialog::arguments() const {
  rt::ValueList fields;
  for (const Draft& d : fields_) {
    rt::Value type;
    if (d.catalogType) {
      type = rt::Value::list({rt::Value::text(*d.catalogType), rt::Value::text(d.parameters.trimmed().toStdString()),
                              rt::Value::boolean(d.array)});
    } else if (d.array) {
      std::string catalogue = d.type;
      for (const SimpleType& t : kSimpleTypes)
        if (d.type == t.key) catalogue = t.catalogue;
      type = rt::Value::list({rt::Value::text(catalogue), rt::Value::text(""), rt::Value::boolean(true)});
    } else {
      type = rt::Value::text(d.type);
    }
    fields.push_back(rt::Value::list({rt::Value::text(d.name.trimmed().toStdString()), type, rt::Value::boolean(d.required)}));
  }
  return rt::Value::list({rt::Value::text(name_->text().trimmed().toStdString()), rt::Value::list(std::move(fields))});
}

void TableDialog::create() {
  if (saving_) return;
  saving_ = true;
  error_.clear();
  form();
  // Trimmed in the same way as in arguments(), so the table that is loaded afterwards has the name
  // that was created.
  std::string table = name_->text().trimmed().toStdString();
  createAndBrowse(db_, arguments(), table).then([this, life = std::weak_ptr<int>(life_)](const platform::Result<Done>& r) {
    if (life.expired()) return;
    saving_ = false;
    if (r.ok()) return accept();
    error_ = r.failure().message();
    form();
  });
}

// As in the record dialog, Escape and closing are ignored until the reply has cleared saving_.
void TableDialog::reject() {
  if (!saving_) QDialog::reject();
}

}  // namespace editors
