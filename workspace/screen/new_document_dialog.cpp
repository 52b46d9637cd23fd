/*
 * Builds the modal dialogs that ask for a new item, a new name, a removal or a target for query
 * results, and the turning ring shown during a wait. Most of them only record an answer and
 * accept, and the caller acts on it once the dialog has finished. Where there is a choice, it is
 * stored just before accept(), so it is ready when the finished signal is sent. The rename dialog
 * differs: it runs the save callback it was given and closes only when that succeeds. A blank
 * title is refused with an error line and leaves the dialog open, except where the title is not
 * used.
 */
#include "workspace/screen/new_document_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <memory>

namespace workspace {

namespace {

// Given to the title fields through setMaxLength, which also cuts a longer text that is already in
// the field.
constexpr int kTitleLimit = 160;

// One button of the new-item dialog. For a group, `id` is compared with group_; for a kind, it is
// compared with kind_ and equals `kind`.
struct Choice {
  const char* id;
  const char* label;
  ui::IconRole icon;
  const char* kind;  // the kind a group chooses
};

// The last column is the kind a group starts with: choosing Data selects a spreadsheet, choosing
// Graphics a vector drawing.
const Choice kGroups[] = {{"document", "Document", ui::IconRole::Document, "document"},
                          {"data", "Data", ui::IconRole::Table, "spreadsheet"},
                          {"graphics", "Graphics", ui::IconRole::Drawing, "graphic"}};
const Choice kDataKinds[] = {{"spreadsheet", "Spreadsheet", ui::IconRole::Table, "spreadsheet"},
                             {"database", "Database", ui::IconRole::Storage, "database"}};
const Choice kGraphicKinds[] = {{"graphic", "Vector drawing", ui::IconRole::Drawing, "graphic"},
                                {"pixelart", "Pixelart", ui::IconRole::Grid, "pixelart"}};

// A tonal choice button with its label centred under it.
ui::IconButton* addChoice(QHBoxLayout* row, const Choice& choice, QWidget* parent) {
  // Button and label share this cell, and nothing else is in it, so refreshChoices can hide both
  // by hiding the button's parent.
  auto* cell = new QWidget(parent);
  auto* column = new QVBoxLayout(cell);
  column->setContentsMargins(0, 0, 0, 0);
  auto* button = new ui::IconButton(choice.icon, choice.label, ui::IconButton::Look::Tonal, cell);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  column->addWidget(button);
  auto* label = new QLabel(choice.label, cell);
  label->setAlignment(Qt::AlignHCenter);
  column->addWidget(label);
  row->addWidget(cell, 1);
  return button;
}

QLabel* errorLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName("error");
  label->setWordWrap(true);
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, QColor(0xB3, 0x26, 0x1E));
  label->setPalette(p);
  label->hide();
  return label;
}

// An empty text hides the label, so the same call sets and clears an error.
void showError(QLabel* label, const QString& text) {
  label->setText(text);
  label->setVisible(!text.isEmpty());
}

}  // namespace

// ---- NewDocumentDialog ---------------------------------------------------------------------

NewDocumentDialog::NewDocumentDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("New");
  setModal(true);
  auto* column = new QVBoxLayout(this);
  column->addWidget(new ui::DialogHeading("New", true, this));
  auto* content = new QWidget(this);
  content->setFixedWidth(320);
  auto* inner = new QVBoxLayout(content);
  inner->setContentsMargins(0, 0, 0, 0);
  inner->setSpacing(0);

  auto* groups = new QHBoxLayout();
  for (const Choice& g : kGroups) {
    ui::IconButton* button = addChoice(groups, g, content);
    const std::string id = g.id;
    connect(button, &QToolButton::clicked, this, [this, id] { chooseGroup(id); });
    groupButtons_.emplace_back(id, button);
  }
  inner->addLayout(groups);

  kinds_ = new QWidget(content);
  auto* kindColumn = new QVBoxLayout(kinds_);
  kindColumn->setContentsMargins(0, 16, 0, 0);
  auto* kindRow = new QHBoxLayout();
  kindColumn->addLayout(kindRow);
  // The kinds of both groups are put into the same row once. refreshChoices later shows those of
  // the chosen group, so no buttons are created or deleted while the dialog is open.
  for (const auto* set : {&kDataKinds, &kGraphicKinds})
    for (const Choice& k : *set) {
      ui::IconButton* button = addChoice(kindRow, k, kinds_);
      const std::string id = k.id;
      connect(button, &QToolButton::clicked, this, [this, id] { chooseKind(id); });
      kindButtons_.emplace_back(id, button);
    }
  inner->addWidget(kinds_);

  inner->addSpacing(16);
  auto* label = new QLabel("Title", content);
  inner->addWidget(label);
  // The text must begin with "Untitled " for chooseKind to treat it as a default title and adapt
  // it to the kind.
  title_ = new QLineEdit("Untitled document", content);
  title_->setAccessibleName("Title");
  title_->setMaxLength(kTitleLimit);
  label->setBuddy(title_);
  inner->addWidget(title_);
  connect(title_, &QLineEdit::returnPressed, this, &NewDocumentDialog::create);
  error_ = errorLabel(content);
  inner->addWidget(error_);
  column->addWidget(content);

  auto* actions = new QHBoxLayout();
  actions->addStretch(1);
  auto* createButton = new ui::IconButton(ui::IconRole::Check, "Create", ui::IconButton::Look::Filled, this);
  connect(createButton, &QToolButton::clicked, this, &NewDocumentDialog::create);
  actions->addWidget(createButton);
  column->addLayout(actions);

  // Needed once here, since until then the kind buttons of both groups are visible and none is
  // marked as selected.
  refreshChoices();
  title_->setFocus();
}

// Visibility decides, not the text. isVisible() is also false while the dialog itself is not on
// screen, so the answer is empty then.
QString NewDocumentDialog::error() const { return error_->isVisible() ? error_->text() : QString(); }

// Compares tooltips, groups before kinds, and finds hidden buttons too; null when no button has
// this label.
ui::IconButton* NewDocumentDialog::choiceButton(const QString& label) const {
  for (const auto* buttons : {&groupButtons_, &kindButtons_})
    for (const auto& [id, button] : *buttons)
      if (button->toolTip() == label) return button;
  return nullptr;
}

// Choosing a group always goes back to its first kind, even if the group was chosen already: after
// Pixelart, pressing Graphics selects the vector drawing again. An unknown group changes nothing.
void NewDocumentDialog::chooseGroup(const std::string& group) {
  for (const Choice& g : kGroups)
    if (group == g.id) {
      group_ = group;
      chooseKind(g.kind);
      return;
    }
}

void NewDocumentDialog::chooseKind(const std::string& kind) {
  kind_ = kind;
  const QString prefix = "Untitled ";
  // A title that begins with the prefix counts as a default and is replaced whole. "Untitled
  // document" becomes "Untitled database" for a database and "Untitled drawing" for a graphic,
  // while "Budget" is left as typed.
  if (title_->text().startsWith(prefix))
    title_->setText(prefix + (kind == "graphic" ? QString("drawing") : QString::fromStdString(kind)));
  refreshChoices();
}

void NewDocumentDialog::refreshChoices() {
  for (auto& [id, button] : groupButtons_) {
    button->setSelected(id == group_);
    button->setAccessibleDescription(id == group_ ? "selected" : "");
  }
  // The reference binds to one of two arrays, which works only while both tables have the same
  // length; with different lengths they would decay to pointers and the loop below would not
  // compile. For the document group the graphic table is picked but not shown, as the visibility
  // test also checks the group.
  const auto& shown = group_ == "data" ? kDataKinds : kGraphicKinds;
  for (auto& [id, button] : kindButtons_) {
    bool inGroup = false;
    for (const Choice& k : shown) inGroup = inGroup || id == k.id;
    button->parentWidget()->setVisible(group_ != "document" && inGroup);
    button->setSelected(id == kind_);
    button->setAccessibleDescription(id == kind_ ? "selected" : "");
  }
  kinds_->setVisible(group_ != "document");
}

void NewDocumentDialog::create() {
  // Trimmed first, so a title of spaces alone is refused like an empty one.
  const QString title = title_->text().trimmed();
  if (title.isEmpty()) return showError(error_, "Enter a title");
  choice_ = std::make_pair(kind_, title);
  accept();
}

// ---- ProgressRing ------------------------------------------------------------------------------

ProgressRing::ProgressRing(QWidget* parent) : QWidget(parent) {
  setFixedSize(20, 20);
  // Fires every 50 ms for as long as the ring exists; timerEvent does nothing while it is hidden.
  // At 30 degrees a step, a full turn takes 12 steps or 600 ms.
  startTimer(50);
}

void ProgressRing::timerEvent(QTimerEvent*) {
  if (!isVisible()) return;
  angle_ = (angle_ + 30) % 360;
  update();
}

void ProgressRing::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(palette().color(QPalette::Highlight), 2, Qt::SolidLine, Qt::RoundCap));
  // Qt counts arc angles in sixteenths of a degree and anticlockwise, so the minus sign makes the
  // ring turn clockwise: an angle of 30 starts at -480. The span is three quarters of a circle.
  // The inset of 1 leaves room for half of the 2 wide pen.
  p.drawArc(QRectF(1, 1, 18, 18), -angle_ * 16, 270 * 16);
}

// ---- RenameDialog ------------------------------------------------------------------------------

RenameDialog::RenameDialog(const QString& title, Save save, QWidget* parent) : QDialog(parent), save_(std::move(save)) {
  setWindowTitle("Rename document");
  setModal(true);
  auto* column = new QVBoxLayout(this);
  heading_ = new ui::DialogHeading("Rename document", true, this);
  column->addWidget(heading_);
  auto* label = new QLabel("Title", this);
  column->addWidget(label);
  title_ = new QLineEdit(title, this);
  title_->setAccessibleName("Title");
  title_->setMaxLength(kTitleLimit);
  title_->setFixedWidth(360);
  // Comes after setMaxLength, because cutting an overlong text would drop the selection.
  title_->selectAll();
  label->setBuddy(title_);
  column->addWidget(title_);
  error_ = errorLabel(this);
  // Room for four lines of text, so a long failure message cannot stretch the dialog without
  // limit.
  error_->setMaximumHeight(error_->fontMetrics().lineSpacing() * 4 + 2);
  column->addWidget(error_);
  auto* actions = new QHBoxLayout();
  actions->addStretch(1);
  ring_ = new ProgressRing(this);
  ring_->hide();
  actions->addWidget(ring_);
  button_ = new ui::IconButton(ui::IconRole::Check, "Save name", ui::IconButton::Look::Filled, this);
  actions->addWidget(button_);
  column->addLayout(actions);
  connect(button_, &QToolButton::clicked, this, &RenameDialog::save);
  connect(title_, &QLineEdit::returnPressed, this, &RenameDialog::save);
  title_->setFocus();
}

QString RenameDialog::error() const { return error_->isVisible() ? error_->text() : QString(); }

// Switches everything that depends on a running save together: closing, editing and the button are
// blocked, and the ring takes the button's place.
void RenameDialog::setSaving(bool saving) {
  saving_ = saving;
  heading_->setClosable(!saving);
  title_->setEnabled(!saving);
  button_->setEnabled(!saving);
  button_->setVisible(!saving);
  ring_->setVisible(saving);
}

// Escape and closing the window end up here as well, so the dialog cannot be dismissed until the
// running save has answered.
void RenameDialog::reject() {
  if (!saving_) QDialog::reject();
}

void RenameDialog::save() {
  // Keeps a second save from starting while the first is under way.
  if (saving_) return;
  const QString title = title_->text().trimmed();
  if (title.isEmpty()) return showError(error_, "Enter a title");
  setSaving(true);
  showError(error_, {});
  // The dialog may be destroyed before the save answers, so the callback holds a QPointer and
  // returns if it has become null.
  QPointer<RenameDialog> self(this);
  // Without a callback a failed task stands in, so the error is shown in the same way as that of a
  // real save.
  platform::Task<platform::Done> done = save_ ? save_(title) : platform::Task<platform::Done>::failed(platform::Failure::state("Nothing to rename"));
  done.then([self](const platform::Result<platform::Done>& r) {
    if (!self) return;
    // The lock is lifted before the result is looked at. On success the dialog accepts; on failure
    // it stays open with the typed title and the error, ready for another try.
    self->setSaving(false);
    if (r.ok()) return self->accept();
    showError(self->error_, QString::fromStdString(r.failure().displayText()));
  });
}

// ---- RemoveDialog ------------------------------------------------------------------------------

RemoveDialog::RemoveDialog(const QString& title, QWidget* parent) : QDialog(parent) {
  setWindowTitle("Remove document?");
  setModal(true);
  auto* column = new QVBoxLayout(this);
  column->addWidget(new ui::DialogHeading("Remove document?", true, this));
  auto* text = new QLabel(QString("Remove “%1” from this workspace? Unsaved changes will be discarded.").arg(title), this);
  text->setWordWrap(true);
  text->setMaximumWidth(360);
  column->addWidget(text);
  auto* actions = new QHBoxLayout();
  actions->addStretch(1);
  button_ = new ui::IconButton(ui::IconRole::Bin, "Remove document", ui::IconButton::Look::Filled, this);
  actions->addWidget(button_);
  column->addLayout(actions);
  // Accepting is the whole answer; the removal itself is done by whoever opened the dialog.
  connect(button_, &QToolButton::clicked, this, &QDialog::accept);
}

// ---- UseResultsDialog --------------------------------------------------------------------------

UseResultsDialog::UseResultsDialog(const QString& title, std::vector<Target> targets, QWidget* parent)
    : QDialog(parent), targets_(std::move(targets)) {
  setWindowTitle("Use results");
  setModal(true);
  auto* column = new QVBoxLayout(this);
  column->addWidget(new ui::DialogHeading("Use results", true, this));
  auto* label = new QLabel("Snapshot title", this);
  column->addWidget(label);
  title_ = new QLineEdit(title, this);
  title_->setAccessibleName("Snapshot title");
  title_->setMaxLength(kTitleLimit);
  title_->setFixedWidth(360);
  label->setBuddy(title_);
  column->addWidget(title_);
  error_ = errorLabel(this);
  column->addWidget(error_);
  column->addSpacing(8);
  // One row per target in the given order. The button captures the index, which pick() uses to
  // find the target in targets_ again.
  for (size_t i = 0; i < targets_.size(); ++i) {
    const Target& target = targets_[i];
    // The snapshot is tested first, so a refresh gets its own icon whatever its subject is.
    const ui::IconRole icon = !target.snapshot.empty()          ? ui::IconRole::Sweep
                              : target.subject == "spreadsheet" ? ui::IconRole::Table
                                                                : ui::IconRole::Document;
    auto* row = new QHBoxLayout();
    auto* button = new ui::IconButton(icon, target.label, ui::IconButton::Look::Tonal, this);
    auto* text = new QLabel(target.label, this);
    text->setBuddy(button);
    row->addWidget(button);
    row->addWidget(text, 1);
    column->addLayout(row);
    connect(button, &QToolButton::clicked, this, [this, i] { pick(i); });
    buttons_.push_back(button);
  }
  title_->setFocus();
}

QString UseResultsDialog::error() const { return error_->isVisible() ? error_->text() : QString(); }

// Labels need not be unique, as two open items can have the same title; the first match is
// returned.
ui::IconButton* UseResultsDialog::targetButton(const QString& label) const {
  for (ui::IconButton* button : buttons_)
    if (button->toolTip() == label) return button;
  return nullptr;
}

void UseResultsDialog::pick(size_t target) {
  const QString title = title_->text().trimmed();
  // A refresh keeps the snapshot's own title.
  if (title.isEmpty() && targets_.at(target).snapshot.empty()) return showError(error_, "Enter a title");
  snapshotTitle_ = title;
  choice_ = targets_.at(target);
  accept();
}

}  // namespace workspace
