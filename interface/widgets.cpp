// UiCombobox and the grid rows. The combobox keeps its field and the
// runtime's text controller in step both ways; its suggestions show only
// while the user types at the end of the text in a focused, enabled field,
// and the key table works on them only while they show.
#include "interface/widgets.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

#include "interface/json.h"
#include "interface/text_controller.h"

namespace ui {
namespace {

constexpr int kMaxSuggestions = 12;
constexpr int kSuggestionGap = 6;
constexpr int kSuggestionHeight = 180;
constexpr int kFieldWidth = 260;
constexpr qreal kDefaultColumnWidth = 180;
const QColor kCellLine = QColor::fromRgba(0xFFE1E7EE);

// A grid cell's box: padded, with a line on its right and bottom edges.
class CellBox : public QFrame {
 public:
  explicit CellBox(QWidget* parent) : QFrame(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(0);
  }

 protected:
  // The frame paints first so that the two lines end up on top of it.
  void paintEvent(QPaintEvent* event) override {
    QFrame::paintEvent(event);
    QPainter painter(this);
    // On a dark row the line is a little lighter than the row.
    const QColor row = palette().color(QPalette::Window);
    painter.setPen(row.lightness() < 128 ? row.lighter(190) : kCellLine);
    painter.drawLine(width() - 1, 0, width() - 1, height() - 1);
    painter.drawLine(0, height() - 1, width() - 1, height() - 1);
  }
};

// Selectable, wrapping text that stops after kCellLines lines with an
// ellipsis; the whole text stays in the tooltip.
constexpr int kCellLines = 4;

// full_ holds the whole text, while the label's own text is whatever fits the current width. Each
// resize clips again from full_, so a cell that grows gets its lost words back.
class CellText : public QLabel {
 public:
  explicit CellText(const QString& text) : full_(text) {
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Without this the label would guess the format and could render text that looks like markup
    // as rich text.
    setTextFormat(Qt::PlainText);
    setText(text);
  }

  // One line, ending in an ellipsis when it does not fit: nothing wraps,
  // so no width asks for a layout of the text.
  void setOneLine() {
    if (oneLine_) return;
    oneLine_ = true;
    setWordWrap(false);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The ignored horizontal policy, with a minimum width of 0, keeps a long text from widening
    // its cell; the text is elided to the width it gets.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }
  QSize minimumSizeHint() const override {
    return oneLine_ ? QSize(0, fontMetrics().height()) : QLabel::minimumSizeHint();
  }

  // Layouts ask the same widths again and again; a wrapped label lays its
  // text out anew for each question.
  int heightForWidth(int width) const override {
    // Cached heights belong to the text now shown, which clipping can change, so a different text
    // empties the cache. A font change empties it in changeEvent.
    if (text() != cachedText_) {
      cachedText_ = text();
      heights_.clear();
    }
    for (const auto& [w, h] : heights_) {
      if (w == width) return h;
    }
    const int height = QLabel::heightForWidth(width);
    // The oldest width makes room, so the list never holds more than four.
    if (heights_.size() == kCachedWidths) heights_.erase(heights_.begin());
    heights_.emplace_back(width, height);
    return height;
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    const QString shown = clipped(width());
    // Setting a label's text asks for a new layout, so this happens only on a real change;
    // otherwise each resize could set off another.
    if (shown != text()) {
      setText(shown);
      setToolTip(shown == full_ ? QString() : full_);
    }
  }
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::FontChange) heights_.clear();
    QLabel::changeEvent(event);
  }

 private:
  // Layouts ask a few widths in turn as a panel settles.
  static constexpr size_t kCachedWidths = 4;

  // Returns the text to show at this width. Before the label has a positive width there is nothing
  // to measure against and the whole text is returned.
  QString clipped(int width) const {
    if (width <= 0) return full_;
    if (oneLine_) {
      QString line = full_;
      line.replace(QLatin1Char('\n'), QLatin1Char(' '));
      return fontMetrics().elidedText(line, Qt::ElideRight, width);
    }
    QTextLayout layout(full_, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    int lastStart = 0;
    while (true) {
      QTextLine line = layout.createLine();
      if (!line.isValid()) break;
      line.setLineWidth(width);
      // Remembers where the fourth line starts, since only a fifth line proves that the text must
      // be cut there.
      if (++lines == kCellLines) lastStart = line.textStart();
      if (lines > kCellLines) {
        layout.endLayout();
        // The first three lines stay as they are and all the rest is squeezed into the fourth.
        // simplified() removes line breaks from that rest, and the added ellipsis marks the cut
        // even when the squeezed rest would fit.
        const QString last = fontMetrics().elidedText(full_.mid(lastStart).simplified() + QChar(0x2026),
                                                      Qt::ElideRight, width);
        return full_.left(lastStart) + last;
      }
    }
    layout.endLayout();
    return full_;
  }

  QString full_;
  bool oneLine_ = false;
  mutable std::vector<std::pair<int, int>> heights_;
  mutable QString cachedText_;
};

}  // namespace

// Items that are not maps are skipped, so positions in the result can differ from those in the
// list. A missing label or value is taken as null and reads "null".
std::vector<UiChoice> choicesFrom(const Json& list) {
  std::vector<UiChoice> out;
  if (!list.is_array()) return out;
  for (const Json& item : list) {
    if (!item.is_object()) continue;
    const Json label = item.contains("label") ? item["label"] : Json();
    const Json value = item.contains("value") ? item["value"] : Json();
    out.push_back({QString::fromStdString(display(label)), display(value)});
  }
  return out;
}

// Works out a key's effect without touching any widget. highlight is a row among the count shown
// ones, or -1 for none; accept names the row to take.
ComboboxKeyResult comboboxKey(int key, int highlight, int count) {
  ComboboxKeyResult r;
  r.highlight = highlight;
  if (count <= 0) return r;
  // The highlight may come from a longer list, so it is brought back to the last row: 5 with three
  // rows becomes 2.
  const int clamped = std::min(highlight, count - 1);
  switch (key) {
    case Qt::Key_Escape:
      r.handled = r.hide = true;
      r.highlight = -1;
      break;
    case Qt::Key_Down:
      r.handled = true;
      // With three rows, -1 moves to 0 and 2 wraps round to 0.
      r.highlight = (highlight + 1) % count;
      break;
    case Qt::Key_Up:
      r.handled = true;
      // No highlight or the first row wraps to the last; otherwise the move starts from the
      // clamped row, so 2 goes to 1.
      r.highlight = highlight <= 0 || clamped == 0 ? count - 1 : clamped - 1;
      break;
    case Qt::Key_Tab:
      r.handled = true;
      // Tab takes the first suggestion when none is highlighted.
      r.accept = highlight >= 0 ? clamped : 0;
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Without a highlight the key stays unhandled and reaches the field, where a single-line
      // field commits the typed text.
      if (highlight >= 0) {
        r.handled = true;
        r.accept = clamped;
      }
      break;
    default:
      break;
  }
  return r;
}

// Returns indexes into choices, not copies, in the order of choices and at most kMaxSuggestions of
// them. Matching ignores case, and an empty text matches every label; without the filter the text
// plays no part.
std::vector<int> matchingChoices(const std::vector<UiChoice>& choices, const QString& text, bool filter) {
  std::vector<int> shown;
  const QString wanted = text.toLower();
  for (size_t i = 0; i < choices.size() && shown.size() < kMaxSuggestions; ++i) {
    if (!filter || choices[i].label.toLower().contains(wanted)) shown.push_back(static_cast<int>(i));
  }
  return shown;
}

// ---- UiCombobox ----------------------------------------------------------------

UiCombobox::UiCombobox(UiTextController* controller, const QString& label, std::optional<QString> placeholder,
                       std::vector<UiChoice> choices, bool enabled, bool fill, bool filter, int lines,
                       const QFont& style, TextCallback onInput, TextCallback onCommit, QWidget* parent)
    : QWidget(parent), controller_(controller), choices_(std::move(choices)), enabled_(enabled), filter_(filter),
      lines_(std::max(1, lines)), onInput_(std::move(onInput)), onCommit_(std::move(onCommit)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kSuggestionGap);
  if (!label.isEmpty()) {
    label_ = new QLabel(label, this);
    layout->addWidget(label_);
  }
  // Just one of line_ and text_ is created, and the other methods tell the two modes apart by
  // testing line_.
  if (lines_ == 1) {
    line_ = new QLineEdit(this);
    line_->setFont(style);
    if (placeholder) line_->setPlaceholderText(*placeholder);
    // textEdited reports only the user's edits, not setText, so this connection needs no syncing_
    // test.
    connect(line_, &QLineEdit::textEdited, this, [this] { userEdited(); });
    connect(line_, &QLineEdit::cursorPositionChanged, this, [this] { selectionChanged(); });
    connect(line_, &QLineEdit::selectionChanged, this, [this] { selectionChanged(); });
    connect(line_, &QLineEdit::returnPressed, this, [this] {
      if (onCommit_) onCommit_(fieldText());
    });
  } else {
    text_ = new QPlainTextEdit(this);
    text_->setFont(style);
    // Tab leaves the field instead of inserting a tab; while suggestions show, the event filter
    // takes the key first.
    text_->setTabChangesFocus(true);
    if (placeholder) text_->setPlaceholderText(*placeholder);
    // Room for the wanted lines plus frame and document margins: three lines of 17 pixels, a frame
    // of 1 and a margin of 4 make 51 + 2 + 8 = 61.
    const int height = text_->fontMetrics().lineSpacing() * lines_ + 2 * text_->frameWidth() +
                       static_cast<int>(2 * text_->document()->documentMargin());
    text_->setFixedHeight(height);
    // textChanged also fires when the program sets the text, so syncing_ keeps setFieldText from
    // passing for typing.
    connect(text_, &QPlainTextEdit::textChanged, this, [this] {
      if (!syncing_) userEdited();
    });
    connect(text_, &QPlainTextEdit::cursorPositionChanged, this, [this] { selectionChanged(); });
  }
  field()->setEnabled(enabled_);
  field()->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
  // The filter sees focus and key events before the field does, which lets the suggestions claim
  // keys the field would otherwise use.
  field()->installEventFilter(this);
  layout->addWidget(field());

  list_ = new QListWidget(this);
  // A click on a suggestion must leave the focus in the field; losing it would commit the typed
  // text and hide the list before the click arrives.
  list_->setFocusPolicy(Qt::NoFocus);
  list_->setMaximumHeight(kSuggestionHeight);
  list_->setUniformItemSizes(true);
  list_->setIconSize(QSize(12, 12));
  list_->hide();
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    accept(item->data(Qt::UserRole).toInt());
  });
  layout->addWidget(list_);

  if (fill) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  } else {
    setFixedWidth(kFieldWidth);
  }
  // Skips changes that come from the field itself, and texts the field already shows, because
  // setFieldText would move the cursor to the end.
  connect(controller_, &UiTextController::changed, this, [this] {
    if (!syncing_ && fieldText() != controller_->text()) setFieldText(controller_->text());
  });
  setFieldText(controller_->text());
}

QWidget* UiCombobox::field() const { return line_ ? static_cast<QWidget*>(line_) : text_; }

QString UiCombobox::fieldText() const { return line_ ? line_->text() : text_->toPlainText(); }

// Setting text and cursor emits signals at once; syncing_ stays on throughout so that they are not
// sent back to the controller or reported as input.
void UiCombobox::setFieldText(const QString& text) {
  syncing_ = true;
  if (line_) {
    line_->setText(text);
    line_->setCursorPosition(static_cast<int>(text.size()));
  } else {
    text_->setPlainText(text);
    text_->moveCursor(QTextCursor::End);
  }
  syncing_ = false;
}

// Typing is what turns the suggestions on. The old highlight is dropped because the rows may now
// differ, and the controller is brought up to date before onInput_ runs.
void UiCombobox::userEdited() {
  const QString text = fieldText();
  syncing_ = true;
  controller_->setText(text, line_ ? line_->cursorPosition() : text_->textCursor().position());
  syncing_ = false;
  showing_ = true;
  highlight_ = -1;
  if (onInput_) onInput_(text);
  rebuild();
}

// Passes the selection on to the controller, then rebuilds, since moving the cursor away from the
// end hides the suggestions and moving it back can show them again.
void UiCombobox::selectionChanged() {
  if (syncing_) return;
  syncing_ = true;
  if (line_) {
    // QLineEdit gives -1 as the start when nothing is selected, so the cursor position serves as
    // both ends then.
    const int start = line_->hasSelectedText() ? line_->selectionStart() : line_->cursorPosition();
    const int end = line_->hasSelectedText() ? line_->selectionEnd() : line_->cursorPosition();
    controller_->setSelection(start, end);
  } else {
    const QTextCursor cursor = text_->textCursor();
    controller_->setSelection(cursor.selectionStart(), cursor.selectionEnd());
  }
  syncing_ = false;
  rebuild();
}

// Gives the indexes of the choices to show now, worked out afresh on each call. An empty result
// means that the list is hidden and keys go to the field.
std::vector<int> UiCombobox::choices() const {
  if (!showing_ || !enabled_ || !field()->hasFocus()) return {};
  const QString text = fieldText();
  bool collapsedAtEnd;
  if (line_) {
    collapsedAtEnd = !line_->hasSelectedText() && line_->cursorPosition() == text.size();
  } else {
    const QTextCursor cursor = text_->textCursor();
    collapsedAtEnd = !cursor.hasSelection() && cursor.position() == text.size();
  }
  if (!collapsedAtEnd) return {};
  return matchingChoices(choices_, text, filter_);
}

// choice is an index into choices_, not a row of the list; one out of range is ignored.
void UiCombobox::accept(int choice) {
  if (choice < 0 || static_cast<size_t>(choice) >= choices_.size()) return;
  const QString text = QString::fromStdString(choices_[static_cast<size_t>(choice)].text);
  // Switched off before the field changes and takes the focus, so that a rebuild set off on the
  // way finds nothing to show.
  showing_ = false;
  highlight_ = -1;
  controller_->setText(text);
  // The controller's signal may have filled the field already; comparing avoids writing it twice.
  if (fieldText() != text) setFieldText(text);
  if (onCommit_) onCommit_(text);
  field()->setFocus();
  rebuild();
}

// Losing the focus commits the field's text, changed or not. Regaining it does not reopen the
// suggestions, as showing_ comes back only with typing.
void UiCombobox::focusChanged(bool focused) {
  if (!focused) {
    showing_ = false;
    if (onCommit_) onCommit_(fieldText());
  }
  rebuild();
}

bool UiCombobox::eventFilter(QObject* watched, QEvent* event) {
  if (watched != field()) return QWidget::eventFilter(watched, event);
  if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
    focusChanged(event->type() == QEvent::FocusIn);
    // Focus events are only observed; returning false lets the field handle them too.
    return false;
  }
  if (event->type() != QEvent::KeyPress) return false;
  const std::vector<int> shown = choices();
  if (shown.empty()) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  const ComboboxKeyResult r = comboboxKey(key->key(), highlight_, static_cast<int>(shown.size()));
  if (r.accept >= 0) {
    // The key table answers in rows of the shown list, and shown turns the row into an index into
    // choices_.
    accept(shown[static_cast<size_t>(r.accept)]);
    return true;
  }
  if (!r.handled) return false;
  // The new highlight must be stored before rebuild, which selects the row from it.
  highlight_ = r.highlight;
  if (r.hide) showing_ = false;
  rebuild();
  return true;
}

// Fills the list from the current state. Changes to text, cursor, focus or highlight end here, so
// list and state agree.
void UiCombobox::rebuild() {
  const std::vector<int> shown = choices();
  list_->clear();
  const QIcon arrow = style()->standardIcon(QStyle::SP_ArrowRight);
  for (int i : shown) {
    auto* item = new QListWidgetItem(arrow, choices_[static_cast<size_t>(i)].label, list_);
    // The choice's index travels with the item because filtering makes it differ from the row.
    item->setData(Qt::UserRole, i);
  }
  if (!shown.empty() && highlight_ >= 0) {
    // The highlight is clamped only for showing and highlight_ itself stays; comboboxKey clamps it
    // in the same way.
    list_->setCurrentRow(std::min(highlight_, static_cast<int>(shown.size()) - 1));
  }
  if (!shown.empty()) {
    // All rows share one height, so the first one's hint stands for all: twelve rows of 20 pixels
    // want at least 240 and are held to 180, beyond which the list scrolls.
    const int rows = list_->sizeHintForRow(0) * static_cast<int>(shown.size()) + 2 * list_->frameWidth();
    list_->setFixedHeight(std::min(kSuggestionHeight, rows));
  }
  list_->setVisible(!shown.empty());
}

// ---- Grid rows -------------------------------------------------------------------

UiGridLayout::UiGridLayout(qreal columnWidth, int columns, QWidget* parent)
    : QWidget(parent), columnWidth_(columnWidth), columns_(columns) {}

void UiGridLayout::setGrid(qreal columnWidth, int columns) {
  // Unchanged values send no signal, which spares each connected row a new layout.
  if (columnWidth == columnWidth_ && columns == columns_) return;
  columnWidth_ = columnWidth;
  columns_ = columns;
  emit gridChanged();
}

// Shares the offered width among the columns but never goes below the default: 902 with three
// columns gives 300 each, 402 would give 133 and so gives 180. A count below 1 is treated as 1.
qreal UiGridLayout::tableColumnWidth(std::optional<qreal> offeredWidth, int columns) {
  const int count = std::max(1, columns);
  if (!offeredWidth) return kDefaultColumnWidth;
  return std::max(kDefaultColumnWidth, (*offeredWidth - 2) / count);
}

UiGridRow::UiGridRow(std::vector<QWidget*> cells, QWidget* parent) : QWidget(parent), cells_(std::move(cells)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  // The row becomes the parent of its cells and so deletes them with itself; relayout then moves
  // them into boxes.
  for (QWidget* cell : cells_) cell->setParent(this);
  relayout();
}

// The label has no parent yet, so the caller owns it until a row takes it in.
QWidget* UiGridRow::textCell(const QString& text) { return new CellText(text); }

void UiGridRow::setOneLineCells() {
  for (QWidget* cell : cells_) {
    // CellText declares no Q_OBJECT, so qobject_cast could not recognize it.
    if (auto* text = dynamic_cast<CellText*>(cell)) {
      text->setOneLine();
    } else if (auto* column = qobject_cast<QVBoxLayout*>(cell->layout())) {
      column->insertStretch(0, 1);  // what a cell holds stands in the middle of the row
    }
  }
}

// Finds the nearest grid above the row, or null for a row that stands outside one; its own cell
// count and the default width then apply.
UiGridLayout* UiGridRow::grid() const {
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    if (auto* grid = qobject_cast<UiGridLayout*>(w)) return grid;
  }
  return nullptr;
}

int UiGridRow::shownCells() const {
  const UiGridLayout* g = grid();
  return g ? g->columns() : static_cast<int>(cells_.size());
}

qreal UiGridRow::cellWidth() const {
  const UiGridLayout* g = grid();
  return g ? g->columnWidth() : kDefaultColumnWidth;
}

bool UiGridRow::event(QEvent* event) {
  // A new parent may lie in another grid, so the grid is looked up again.
  if (event->type() == QEvent::ParentChange) relayout();
  return QWidget::event(event);
}

void UiGridRow::relayout() {
  UiGridLayout* g = grid();
  // Reconnects only when the grid has changed. relayout also runs from the signal itself, and
  // connecting each time would pile up calls; a former grid must no longer reach this row.
  if (g != watched_) {
    if (watched_) disconnect(watched_, nullptr, this, nullptr);
    watched_ = g;
    if (g) connect(g, &UiGridLayout::gridChanged, this, [this] { relayout(); });
  }
  // The same number of boxes only changes their width.
  const int wantCount = std::max(0, shownCells());
  const int wantWidth = static_cast<int>(cellWidth());
  if (!boxes_.empty() && static_cast<int>(boxes_.size()) == wantCount) {
    // All boxes have the same fixed width, so the first one answers for them. setFixedWidth sets
    // the minimum at once, while the actual width may follow later.
    if (boxes_[0]->minimumWidth() == wantWidth) return;
    for (QFrame* box : boxes_) box->setFixedWidth(wantWidth);
    setFixedWidth(wantWidth * wantCount);
    return;
  }
  // The cells must leave their boxes first, because deleting a box deletes its children with it.
  for (QWidget* cell : cells_) {
    cell->hide();
    cell->setParent(this);
  }
  for (QFrame* box : boxes_) delete box;
  boxes_.clear();
  const int count = std::max(0, shownCells());
  const int width = static_cast<int>(cellWidth());
  auto* row = static_cast<QHBoxLayout*>(layout());
  for (int i = 0; i < count; ++i) {
    auto* box = new CellBox(this);
    box->setFixedWidth(width);
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // Columns without a cell get an empty box, so the lines run across the whole row. Cells beyond
    // the column count stay hidden under the row until a layout has room for them.
    if (static_cast<size_t>(i) < cells_.size()) {
      box->layout()->addWidget(cells_[static_cast<size_t>(i)]);
      cells_[static_cast<size_t>(i)]->show();
    }
    row->addWidget(box);
    boxes_.push_back(box);
  }
  setFixedWidth(width * count);
}

}  // namespace ui
