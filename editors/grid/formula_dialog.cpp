// The column formula dialog: turns a column of the shown sheet into a
// calculated column, one arithmetic operation over two columns chosen by
// key. It sends "formula" straight through the editor's callback, not
// through `dispatch`, so the editor's busy flag and status line stay as
// they are; a refusal stays in the dialog, in red under the fields.
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

#include "editors/grid/grid.h"
#include "interface/toolbar.h"

namespace editors {

using rt::Value;

namespace {

// The chosen entry should be among the entries: a box that is not editable ignores an unknown text
// and stays on its first entry.
QComboBox* choices(const QStringList& entries, const QString& chosen, const QString& label) {
  auto* box = new QComboBox;
  box->addItems(entries);
  box->setCurrentText(chosen);
  box->setAccessibleName(label);
  return box;
}

}  // namespace

void SpreadsheetGrid::formula(std::function<void()> closed) {
  QPointer<SpreadsheetGrid> self(this);
  // An open draft is committed first, so the dialog never opens over an unfinished cell. The
  // answer may come later, when the editor is already gone, hence the guarded pointer.
  commit([self, closed = std::move(closed)](bool committed) {
    const grid::SheetView* s = self ? self->shownSheet() : nullptr;
    // A missing editor makes the sheet null, which stops the test before the editor is touched.
    // The callback runs on this path too, so the caller hears back even when no dialog opens.
    if (!committed || !s || s->columnViews.empty() || self->formulaDialog_) {
      if (closed) closed();
      return;
    }
    QStringList keys;
    for (const grid::ColumnView& column : s->columnViews) keys << QString::fromStdString(column.key);
    // There is at least one key here, so the upper bound is never negative.
    const auto active = static_cast<size_t>(std::clamp<int64_t>(self->selection_[1], 0, keys.size() - 1));
    const QString target = keys[static_cast<qsizetype>(active)];
    // The operands start at "units" and "price" where the sheet has them, otherwise at its first
    // and last columns: keys a, b, c give a and c.
    const QString left = keys.contains("units") ? QString("units") : keys.front();
    const QString right = keys.contains("price") ? QString("price") : keys.back();

    auto* dialog = new QDialog(self);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->setWindowTitle("Calculated column");
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(new ui::DialogHeading("Calculated column", true));
    auto* scroller = new QScrollArea;
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    auto* body = new QWidget;
    body->setFixedWidth(380);
    auto* fields = new QVBoxLayout(body);
    auto* lead = new QLabel("This changes every row in the chosen column. References use stable column names.");
    lead->setWordWrap(true);
    fields->addWidget(lead);
    auto* form = new QFormLayout;
    QComboBox* columnBox = choices(keys, target, "Column");
    QComboBox* leftBox = choices(keys, left, "Left operand");
    QComboBox* operationBox = choices({"multiply", "add", "subtract", "divide"}, "multiply", "Operation");
    QComboBox* rightBox = choices(keys, right, "Right operand");
    form->addRow("Column", columnBox);
    form->addRow("Left operand", leftBox);
    form->addRow("Operation", operationBox);
    form->addRow("Right operand", rightBox);
    fields->addLayout(form);
    auto* error = new QLabel;
    error->setObjectName("error");
    error->setWordWrap(true);
    error->setStyleSheet("color: #B3261E;");
    error->hide();
    fields->addWidget(error);
    scroller->setWidget(body);
    layout->addWidget(scroller);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* apply = new ui::IconButton(ui::IconRole::Check, "Apply to column", ui::IconButton::Look::Filled);
    actions->addWidget(apply);
    layout->addLayout(actions);

    // Copied because the sheet pointer leads into the editor's sheets, which a new model replaces
    // while the dialog is open.
    const std::string sheetKey = s->key;
    // The command's answer can arrive after the dialog was closed and deleted; its fields are
    // touched only if this is still set.
    QPointer<QDialog> open(dialog);
    connect(apply, &QToolButton::clicked, dialog, [self, open, sheetKey, columnBox, leftBox, operationBox, rightBox,
                                                   error] {
      if (!self) return;
      auto text = [](QComboBox* box) { return Value::text(box->currentText().toStdString()); };
      // The order is fixed by the command: subject, sheet, part, target column, then the operation
      // ahead of its two operands.
      Value arguments = Value::list({Value::text(self->subjectId_), Value::text(sheetKey), Value::text("columns"),
                                     text(columnBox), text(operationBox), text(leftBox), text(rightBox)});
      self->onCommand_("formula", arguments, [open, error](const Outcome& outcome) {
        if (!open) return;
        // Accepting finishes the dialog, which runs the closing callback and deletes it. A refusal
        // leaves it open with its choices intact.
        if (outcome.ok()) return open->accept();
        error->setText(QString::fromStdString(*outcome.failure));
        error->show();
      });
    });
    // Finished is emitted for accepting and dismissing alike, so one connection covers both.
    connect(dialog, &QDialog::finished, self, [closed] {
      if (closed) closed();
    });
    self->formulaDialog_ = dialog;
    // Returns at once instead of waiting for the user, so what follows the dialog belongs in the
    // finished handler.
    dialog->open();
  });
}

}  // namespace editors
