// The grid editor's state and screen: construction and new models, the
// selection, the draft cell and its commit, commands, copy and paste, and
// the sheet tabs. Keys and pointer hits are in input.cpp, the painting in
// painter.cpp, the column formula dialog in formula_dialog.cpp.
#include "editors/grid/grid.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <array>
#include <cmath>

#include "document/records/sheet.h"
#include "document/velmar.h"
#include "editors/grid/accessible.h"
#include "editors/grid/view.h"
#include "interface/toolbar.h"
#include "value/runtime.h"

namespace editors {

namespace records = velmar::records;
using rt::Value;

namespace {

const char* const kReady = "Tap to select · double-tap or Enter to edit · Shift extends selection";
const char* const kCellUpdated = "Cell updated · calculations and undo history committed together";
const char* const kFlushRefused = "Finish or correct the current cell before saving or switching documents.";

// Takes the length from the view, which need not end in a zero byte.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
Value T(const QString& s) { return Value::text(s.toStdString()); }
Value T(const std::string& s) { return Value::text(s); }
Value N(int64_t n) { return Value::integer(n); }

// The display text of a failure raised by a direct library call.
std::string failureText(const std::exception& e) {
  // This prefix is one of those explainRefusal strips again when it builds its own sentence.
  if (auto* argument = dynamic_cast<const rt::ArgumentError*>(&e)) return "Invalid argument(s): " + argument->message();
  if (auto* program = dynamic_cast<const rt::ProgramError*>(&e)) return program->toString();
  return e.what();
}

// A label that runs an action when pressed.
// Qt's stacked layout measures every page again at each question of a
// height for a width, and a relayout of the window asks at several widths
// in turn: the last few answers are kept until the layout is invalidated.
class MeasuredPages : public QStackedLayout {
 public:
  int heightForWidth(int width) const override {
    for (const Measure& m : measured_)
      if (m.width == width) return m.height;
    // The slots are reused in turn. Widths 800, 640, 800 measure the pages twice, and a fifth
    // distinct width overwrites the oldest answer.
    Measure& slot = measured_[next_];
    next_ = (next_ + 1) % measured_.size();
    slot = {width, QStackedLayout::heightForWidth(width)};
    return slot.height;
  }
  void invalidate() override {
    // Without this a page whose content has changed would keep its old height. Width -1 marks an
    // empty slot.
    measured_.fill({});
    QStackedLayout::invalidate();
  }

 private:
  struct Measure {
    int width = -1;
    int height = -1;
  };
  mutable std::array<Measure, 4> measured_{};
  mutable size_t next_ = 0;
};

class PressLabel : public QLabel {
 public:
  explicit PressLabel(std::function<void()> pressed) : pressed_(std::move(pressed)) {
    setCursor(Qt::IBeamCursor);
  }

 protected:
  void mousePressEvent(QMouseEvent*) override { pressed_(); }

 private:
  std::function<void()> pressed_;
};

// Holds one widget over its whole area. The window lays the slot out by
// its own fixed hints, so the held widget's hints changing (a label's new
// text) lay out nothing but the slot.
class Slot : public QWidget {
 public:
  explicit Slot(QWidget* held) : held_(held) {
    held->setParent(this);
    // The held widget's policy and minimum are read once, here, so they must be set before the
    // slot is built.
    setSizePolicy(held->sizePolicy());
    setMinimumSize(held->minimumSize());
  }

 protected:
  // The held widget is in no layout, so this is where it gets its size.
  void resizeEvent(QResizeEvent*) override { held_->setGeometry(rect()); }

 private:
  QWidget* held_;
};

// A row that scrolls sideways inside a fixed height.
QScrollArea* sidewaysRow(int height, QHBoxLayout*& row) {
  auto* area = new QScrollArea;
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  area->setFixedHeight(height);
  auto* inner = new QWidget;
  row = new QHBoxLayout(inner);
  row->setContentsMargins(8, 0, 8, 0);
  row->setSpacing(4);
  // The area shows the inner widget by its layout's size, so the layout has to be in place before
  // this call; the area then owns the widget.
  area->setWidget(inner);
  return area;
}

void clearRow(QHBoxLayout* row) {
  // A stretch item has no widget, and deleting null does nothing, so stretches and widgets are
  // cleared alike.
  while (QLayoutItem* item = row->takeAt(0)) {
    delete item->widget();
    delete item;
  }
}

}  // namespace

SpreadsheetGrid::SpreadsheetGrid(Value grids, std::string subjectId, std::optional<std::string> initialSheet,
                                 CommandCallback onCommand, QWidget* parent)
    : EditorControl(parent), subjectId_(std::move(subjectId)), onCommand_(std::move(onCommand)), status_(kReady) {
  // The widgets come first because setGrids ends in a refresh, and the sheets must be read before
  // the initial one can be found. An unknown initial key leaves the first sheet showing.
  buildScreen();
  setGrids(grids);
  if (initialSheet)
    for (size_t i = 0; i < sheets_.size(); ++i)
      if (sheets_[i].key == *initialSheet) {
        sheetIndex_ = static_cast<int>(i);
        break;
      }
  refresh();
}

SpreadsheetGrid::~SpreadsheetGrid() {
  painters_.clear();
  // Deleted here rather than with the other child widgets, so that it goes while the editor's
  // members still exist.
  if (formulaDialog_) delete formulaDialog_;
}

// ---- Model ---------------------------------------------------------------------

void SpreadsheetGrid::setGrids(const Value& grids) {
  // The same model again changes nothing, except that one which gave no sheets is read once more.
  if (grids.same(grids_) && !sheets_.empty()) return;
  // During an edit the failure may concern the open draft, so it stays. On the first model there
  // is no earlier failure to clear.
  if (!editing_ && !grids_.is_null()) clearFailure();
  grids_ = grids;
  try {
    sheets_ = grid::readSheets(grids);
  } catch (const std::exception& e) {
    // Emptied before reporting, because report refreshes the screen and would otherwise show the
    // previous model's sheets.
    sheets_.clear();
    report(failureText(e));
  }
  // With two sheets an index of 4 becomes 1. Without sheets the minimum is -1 and the index ends
  // at 0, which shownSheet answers with null.
  sheetIndex_ = std::max(0, std::min(sheetIndex_, static_cast<int>(sheets_.size()) - 1));
  clampSelection();
  refresh();
}

void SpreadsheetGrid::clampSelection() {
  const grid::SheetView* sheet = shownSheet();
  // Without rows or columns the upper bound would fall below the lower one, which std::clamp does
  // not allow.
  if (!sheet || sheet->columnViews.empty() || sheet->rows() <= 0) return;
  const int64_t lastRow = sheet->rows() - 1, lastColumn = static_cast<int64_t>(sheet->columnViews.size()) - 1;
  // Rows sit at 0 and 2, columns at 1 and 3. In a sheet of 10 rows and 3 columns {12, 4, 3, 1}
  // becomes {9, 2, 3, 1}.
  for (int i : {0, 2}) selection_[i] = std::clamp<int64_t>(selection_[i], 0, lastRow);
  for (int i : {1, 3}) selection_[i] = std::clamp<int64_t>(selection_[i], 0, lastColumn);
}

const grid::SheetView* SpreadsheetGrid::shownSheet() const {
  if (sheetIndex_ < 0 || static_cast<size_t>(sheetIndex_) >= sheets_.size()) return nullptr;
  // Points into sheets_, so it holds only until the next model arrives. Code that waits for a
  // commit or a command has to ask again afterwards.
  return &sheets_[static_cast<size_t>(sheetIndex_)];
}

Value SpreadsheetGrid::sheet() const {
  const grid::SheetView* s = shownSheet();
  return s ? s->record : Value();
}

int64_t SpreadsheetGrid::storedRows() const {
  const grid::SheetView* s = shownSheet();
  return s ? s->storedRows() : 0;
}

int64_t SpreadsheetGrid::rows() const {
  const grid::SheetView* s = shownSheet();
  return s ? s->rows() : 0;
}

std::vector<double> SpreadsheetGrid::edges() const {
  const grid::SheetView* s = shownSheet();
  // Column c lies between edges c and c + 1, so there is one edge more than columns. Without a
  // sheet the gutter's edge remains, and callers can still take the last one.
  return s ? grid::columnEdges(*s, widths_) : std::vector<double>{grid::kGutterWidth};
}

double SpreadsheetGrid::left() const { return view_->horizontalScrollBar()->value(); }
double SpreadsheetGrid::top() const { return view_->verticalScrollBar()->value(); }
QSizeF SpreadsheetGrid::viewport() const { return QSizeF(view_->viewport()->size()); }

QString SpreadsheetGrid::address() const { return QString::fromStdString(grid::selectionAddress(selection_)); }

QString SpreadsheetGrid::content() const {
  const grid::SheetView* s = shownSheet();
  if (!s || selection_[1] < 0 || static_cast<size_t>(selection_[1]) >= s->columnViews.size()) return {};
  const grid::ColumnView& column = s->columnViews[static_cast<size_t>(selection_[1])];
  // A calculated column shows its definition in the content bar, while other columns show the
  // value stored in the active row.
  if (column.calculated) return "= " + qs(column.formula);
  return qs(column.value(selection_[0]));
}

QString SpreadsheetGrid::summary() {
  const grid::SheetView* s = shownSheet();
  if (!s || s->columnViews.empty()) return {};
  // Names the sheet and the four selection numbers, such as "0/2,1,5,1". With the model compared
  // alongside, repeated refreshes reuse the last answer.
  std::string key = std::to_string(sheetIndex_) + "/" + std::to_string(selection_[0]) + "," +
                    std::to_string(selection_[1]) + "," + std::to_string(selection_[2]) + "," +
                    std::to_string(selection_[3]);
  if (key != summaryKey_ || !grids_.same(summaryGrids_)) {
    // The key and model are stored before the query on purpose. A failing query reports, the
    // report refreshes, and the refresh asks for the summary again; finding them already current,
    // that inner call returns instead of querying without end.
    summaryKey_ = key;
    summaryGrids_ = grids_;
    summary_ = query("grid-summary", Value::list({s->columns, selectionValue()}));
  }
  return grid::summaryLine(summary_);
}

bool SpreadsheetGrid::compact() const {
  const QWidget* w = window();
  // The window decides, not the editor, and either side is enough: 700 by 450 is compact because
  // of its height.
  return w->width() < 650 || w->height() < 500;
}

std::vector<grid::CellNode> SpreadsheetGrid::cellNodes() const {
  const grid::SheetView* s = shownSheet();
  if (!s) return {};
  return grid::cellNodes(*s, edges(), selection_, left(), top(), viewport());
}

QWidget* SpreadsheetGrid::sheetTab(int index) const {
  QLayoutItem* item = index >= 0 && index < tabRow_->count() ? tabRow_->itemAt(index) : nullptr;
  return item ? item->widget() : nullptr;
}

QDialog* SpreadsheetGrid::formulaDialog() const { return formulaDialog_; }

QLabel* SpreadsheetGrid::statusLabel() const { return statusLabel_; }

Value SpreadsheetGrid::query(const char* command, Value arguments) {
  try {
    return velmar::f_velmar(Value::list({Value::text(command), Value(), std::move(arguments)}));
  } catch (const std::exception& e) {
    // A failure becomes the status text and the caller receives a null value, so each caller has
    // to check what kind of value came back.
    report(failureText(e));
    return Value();
  }
}

Value SpreadsheetGrid::selectionValue() const {
  return records::selection::make(N(selection_[0]), N(selection_[1]), N(selection_[2]), N(selection_[3]));
}

// ---- Selection -------------------------------------------------------------------

void SpreadsheetGrid::select(const QString& move, int64_t row, int64_t column, bool extend) {
  const grid::SheetView* s = shownSheet();
  // The selection stands still during an edit because the draft is placed by it and committed to
  // it.
  if (editing_ || !s || s->columnViews.empty() || rows() == 0) return;
  const bool stored = move == "last" || move == "all" || move == "column";
  // These three moves stop at the last stored row, the others may use the full number of rows. An
  // empty sheet counts as one row, so there is still a cell to land on.
  const int64_t count = stored ? std::max<int64_t>(1, storedRows()) : rows();
  Value next = query("grid-select", Value::list({N(count), N(static_cast<int64_t>(s->columnViews.size())),
                                                 selectionValue(), T(move), N(row), N(column),
                                                 Value::boolean(extend)}));
  // A failed query gives null here, and the selection stays as it was.
  if (!next.is_list() || next.items().size() < 4) return;
  grid::Selection chosen;
  for (size_t i = 0; i < 4; ++i) chosen[i] = grid::integerOf(next.items()[i]);
  // A move that ends where it began, such as up from the first row, costs no refresh.
  if (chosen == selection_) return;
  selection_ = chosen;
  refresh();
}

void SpreadsheetGrid::reveal() {
  const std::vector<double> e = edges();
  const auto c = static_cast<size_t>(std::max<int64_t>(0, selection_[1]));
  // The column needs both its edges; without them there is nothing to scroll to.
  if (c + 1 >= e.size()) return;
  const double r = static_cast<double>(selection_[0]);
  const QSizeF shown = viewport();
  double x = left();
  // The gutter covers the left of the viewport, so a column counts as visible only to the right of
  // it.
  if (e[c] - x < grid::kGutterWidth) x = e[c] - grid::kGutterWidth;
  // Keeps 12 pixels free beyond the cell: a right edge at 900 in a viewport 600 wide scrolls to
  // 312. Coming second, this rule wins for a column too wide to fit.
  if (e[c + 1] - x > shown.width() - 12) x = e[c + 1] - shown.width() + 12;
  double y = top();
  // The header covers the top of the viewport and is also part of each row's offset, so the two
  // cancel: row r is fully below the header when scrolled to exactly its height times r.
  if (y > grid::kRowHeight * r) y = grid::kRowHeight * r;
  if (grid::kRowHeight * (r + 1) > y + shown.height() - grid::kHeaderHeight - 12)
    y = grid::kRowHeight * (r + 1) - shown.height() + grid::kHeaderHeight + 12;
  QScrollBar* horizontal = view_->horizontalScrollBar();
  QScrollBar* vertical = view_->verticalScrollBar();
  // Rounded to whole pixels and held to the range that refresh last gave the scroll bars.
  horizontal->setValue(std::clamp(static_cast<int>(std::lround(x)), 0, horizontal->maximum()));
  vertical->setValue(std::clamp(static_cast<int>(std::lround(y)), 0, vertical->maximum()));
}

// ---- The draft cell ----------------------------------------------------------------

void SpreadsheetGrid::begin(std::optional<QString> initial) {
  const grid::SheetView* s = shownSheet();
  if (editing_ || busy_ || !s || rows() == 0) return;
  if (selection_[1] < 0 || static_cast<size_t>(selection_[1]) >= s->columnViews.size()) return;
  const grid::ColumnView& column = s->columnViews[static_cast<size_t>(selection_[1])];
  if (column.calculated || column.type == "date") {
    status_ = column.calculated ? "Calculated value · use Column formula to change its definition."
                                : "Date values are preserved; date editing is not available yet.";
    refresh();
    return;
  }
  // Scrolled first, because the draft is positioned from the scroll offsets.
  reveal();
  composing_ = false;
  // A given text replaces the cell's value, with the cursor after it. Otherwise the stored value
  // is loaded and fully selected, so typing overwrites it.
  if (initial) {
    draft_->setText(*initial);
    draft_->setCursorPosition(static_cast<int>(initial->size()));
  } else {
    draft_->setText(qs(column.value(selection_[0])));
    draft_->selectAll();
  }
  // Set after the text, so that the textChanged handler ignores this filling in. The refresh then
  // shows the field, which must be visible before it can take the focus.
  editing_ = true;
  refresh();
  draft_->setFocus();
}

void SpreadsheetGrid::commit(Answer done) {
  // A second request during a commit joins the first and receives the same answer, so the draft is
  // sent once.
  if (committing_) {
    committing_->push_back(std::move(done));
    return;
  }
  if (!editing_) {
    // Without a draft there is nothing to commit, but a command still running counts as a refusal.
    done(!busy_);
    return;
  }
  // Shared with the answer below, so requests that arrive meanwhile are still seen by it.
  auto waiting = std::make_shared<std::vector<Answer>>();
  waiting->push_back(std::move(done));
  committing_ = waiting;
  QPointer<SpreadsheetGrid> self(this);
  commitDraft([self, waiting](bool committed) {
    // Cleared before the answers run: one of them may call commit again, and it must start a new
    // round rather than extend the list being walked.
    if (self && self->committing_ == waiting) self->committing_.reset();
    for (Answer& answer : *waiting) answer(committed);
  });
}

void SpreadsheetGrid::commitDraft(Answer done) {
  const grid::SheetView* s = shownSheet();
  // Text still being composed by an input method is not final, so the commit is refused and the
  // draft stays open.
  if (composing_ || !s) return done(false);
  const auto c = static_cast<size_t>(selection_[1]);
  if (c >= s->columnViews.size()) return done(false);
  const grid::ColumnView& column = s->columnViews[c];
  QPointer<SpreadsheetGrid> self(this);
  // Ends the edit. The argument tells whether something was stored, and only then are the failure
  // and status replaced.
  auto close = [self](bool said) {
    if (!self) return;
    self->editing_ = false;
    if (said) {
      self->failed_ = false;
      self->status_ = kCellUpdated;
    }
    // The grid takes the focus before the draft hides, or Qt walks the
    // whole window for the next widget to give it to.
    self->view_->setFocus();
    self->refresh();
  };
  const QString text = draft_->text();
  // An unchanged draft sends nothing and closes without a word: nothing
  // was committed.
  if (text == qs(column.value(selection_[0]))) {
    close(false);
    return done(true);
  }
  // A changed draft cannot be sent while another command runs. It is refused and stays open.
  if (busy_) return done(false);
  Value arguments = Value::list({T(subjectId_), T(s->key), Value::text("columns"), T(column.key),
                                 T(std::to_string(selection_[0])), T(text)});
  // Worked out now because the column refers into the sheets, which may have been replaced by the
  // time the answer comes.
  const std::string cell = grid::cellAddress(selection_[0], selection_[1]);
  const std::string takes = grid::columnTakes(column);
  dispatch("cell", arguments, [self, close, done, cell, takes, c](bool sent) {
    if (sent) close(true);
    // By now dispatch has put the reason into the status line, which is where explainRefusal reads
    // it from.
    if (!sent && self) self->explainRefusal(cell, c, takes);
    done(sent);
  });
}

void SpreadsheetGrid::commitAndMove(const QString& move) {
  if (busy_) return;
  QPointer<SpreadsheetGrid> self(this);
  // The move waits for the commit, since select does nothing while the draft is open. A refused
  // draft leaves the selection on its cell.
  commit([self, move](bool committed) {
    if (!committed || !self) return;
    self->select(move);
    self->reveal();
  });
}

void SpreadsheetGrid::cancel() {
  // While a command runs the draft may already be on its way, so it cannot be withdrawn.
  if (busy_) return;
  editing_ = false;
  clearFailure();
  view_->setFocus();
  refresh();
}

void SpreadsheetGrid::takeKeyboard() {
  if (!editing_) view_->setFocus();
}

void SpreadsheetGrid::flush(Completion done) {
  commit([done = std::move(done)](bool committed) {
    if (committed)
      done(Outcome::success());
    else
      done(Outcome::failed(std::string("Bad state: ") + kFlushRefused));
  });
}

// ---- Commands -----------------------------------------------------------------------

void SpreadsheetGrid::dispatch(const std::string& command, const Value& arguments, Answer done) {
  // One command runs at a time; a second is refused at once, not queued.
  if (busy_) return done(false);
  // Raised before the callback is called, because the callback may answer immediately and lower it
  // again.
  busy_ = true;
  refresh();
  QPointer<SpreadsheetGrid> self(this);
  const bool history = command == "undo" || command == "redo";
  onCommand_(command, arguments, [self, history, done = std::move(done)](const Outcome& outcome) {
    if (self) {
      if (!outcome.ok()) self->report(*outcome.failure);
      if (outcome.ok() && history) self->clearFailure();
      self->busy_ = false;
      self->refresh();
    }
    // Called last, with the busy flag already down, so it may start another command. It also runs
    // when the editor is gone, so callers must check for that themselves.
    done(outcome.ok());
  });
}

// A failure is about a draft or a command; once the draft is cancelled, or
// an undo or a new model has moved the document on, it no longer applies.
void SpreadsheetGrid::clearFailure() {
  // Other messages, such as the one after a copy, are left standing.
  if (!failed_) return;
  failed_ = false;
  status_ = kReady;
}

// A refused cell keeps its draft, so the status says that the stored value
// did not change, what the column takes and how to put the cell back.
void SpreadsheetGrid::explainRefusal(const std::string& cell, size_t column, const std::string& takes) {
  // For "Invalid argument(s): Not a number." the prefix and the closing full stop go, and "Not a
  // number" fits into the middle of the new sentence.
  std::string reason = status_.toStdString();
  for (const char* prefix : {"Bad state: ", "Invalid argument(s): "})
    if (reason.starts_with(prefix)) reason.erase(0, std::char_traits<char>::length(prefix));
  while (!reason.empty() && reason.back() == '.') reason.pop_back();
  report(cell + " is unchanged: " + reason + " (column " + grid::gridLetter(static_cast<int64_t>(column)) +
         " holds " + takes + "). Correct the text, or press Escape to put the cell back.");
}

void SpreadsheetGrid::report(const std::string& failure) {
  status_ = QString::fromStdString(failure);
  failed_ = true;
  // Before the label exists the text and flag are just stored, and the first refresh shows them.
  if (statusLabel_) refresh();
}

void SpreadsheetGrid::copy() {
  const grid::SheetView* s = shownSheet();
  if (!s) return;
  Value text = query("grid-copy", Value::list({s->columns, selectionValue()}));
  // After a failed query the clipboard keeps its content and the status line keeps the failure.
  if (!text.is_text()) return;
  QGuiApplication::clipboard()->setText(qs(text.text_view()));
  status_ = "Selection copied as exact values";
  refresh();
}

void SpreadsheetGrid::paste() {
  QPointer<SpreadsheetGrid> self(this);
  commit([self](bool committed) {
    if (!committed || !self) return;
    const grid::SheetView* s = self->shownSheet();
    const QString text = QGuiApplication::clipboard()->text();
    if (!s || text.isEmpty()) return;
    const grid::Selection& at = self->selection_;
    // The paste starts at the top left of the selection whichever way it was drawn: {5, 3, 2, 1}
    // pastes at row 2, column 1.
    Value arguments = Value::list({T(self->subjectId_), T(s->key), N(std::min(at[0], at[2])),
                                   N(std::min(at[1], at[3])), T(text)});
    // Kept for comparison. It can detect only a model that setGrids has delivered before the
    // command's answer arrives.
    Value before = self->grids_;
    self->dispatch("grid-paste", arguments, [self, before](bool pasted) {
      // A paste that changed no cell brings no new model: nothing to say.
      if (!pasted || !self || self->grids_.same(before)) return;
      self->status_ = "Pasted · one undo restores the entire edit";
      self->failed_ = false;
      self->refresh();
    });
  });
}

void SpreadsheetGrid::showSheet(int index) {
  QPointer<SpreadsheetGrid> self(this);
  commit([self, index](bool committed) {
    // The index is checked after the commit, which may have brought a model with fewer sheets.
    if (!committed || !self || index < 0 || static_cast<size_t>(index) >= self->sheets_.size()) return;
    self->sheetIndex_ = index;
    self->selection_ = {0, 0, 0, 0};
    // Scrolled back before the refresh, which reads the offsets to place and paint the new sheet.
    self->view_->horizontalScrollBar()->setValue(0);
    self->view_->verticalScrollBar()->setValue(0);
    self->refresh();
  });
}

// ---- Screen -------------------------------------------------------------------------

void SpreadsheetGrid::buildScreen() {
  // Before any widget of the screen asks for its interface.
  grid::installAccessibility();
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  pages_ = new MeasuredPages;
  outer->addLayout(pages_);

  progress_ = new ui::BusyStrip(2);
  QWidget* strip = progress_;

  QHBoxLayout* tools = nullptr;
  QScrollArea* toolbar = sidewaysRow(56, tools);
  auto button = [&](ui::IconRole role, const char* tooltip, std::function<void()> pressed) {
    auto* b = new ui::IconButton(role, tooltip);
    connect(b, &QToolButton::clicked, this, std::move(pressed));
    tools->addWidget(b);
  };
  button(ui::IconRole::Copy, "Copy", [this] { copy(); });
  button(ui::IconRole::Paste, "Paste", [this] { paste(); });
  tools->addWidget(new ui::ToolbarDivider);
  button(ui::IconRole::Pencil, "Edit cell", [this] { begin(); });
  button(ui::IconRole::Formula, "Column formula", [this] { formula(); });
  tools->addStretch(1);

  auto* bar = new QWidget;
  bar->setFixedHeight(46);
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(8, 0, 8, 0);
  address_ = new QLabel;
  // Fixed both ways, a new address lays nothing out.
  address_->setFixedSize(100, bar->height());
  address_->setAccessibleName("Selection address");
  auto* sign = new QLabel(QString::fromUtf8("ƒx"));
  QFont italic = sign->font();
  italic.setItalic(true);
  sign->setFont(italic);
  content_ = new PressLabel([this] { begin(); });
  QFont mono(QStringLiteral("monospace"));
  mono.setStyleHint(QFont::Monospace);
  mono.setPixelSize(13);
  content_->setFont(mono);
  content_->setAccessibleName("Cell content");
  content_->setMinimumWidth(1);
  // The cell's text has no say in the width, so a long value is cut short by refresh instead of
  // widening the window. Set before the label goes into its slot, which copies the policy.
  content_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  barRow->addWidget(address_);
  barRow->addWidget(sign);
  barRow->addWidget(new Slot(content_), 1);

  view_ = new grid::GridView(*this, *this);
  view_->installEventFilter(this);
  // A child of the viewport, so its geometry is in viewport coordinates and refreshDraft has to
  // take the scroll offsets off.
  draft_ = new QLineEdit(view_->viewport());
  draft_->hide();
  draft_->setAttribute(Qt::WA_InputMethodEnabled);
  QFont small = draft_->font();
  small.setPixelSize(12);
  draft_->setFont(small);
  draft_->setStyleSheet("QLineEdit { border: 1px solid #2C7153; border-radius: 0; padding: 0 6px; }");
  draft_->installEventFilter(this);
  connect(draft_, &QLineEdit::returnPressed, this, [this] { commitAndMove("down"); });
  // A draft undone back to the cell's value has nothing left to refuse.
  connect(draft_, &QLineEdit::textChanged, this, [this](const QString& text) {
    const grid::SheetView* s = shownSheet();
    if (!failed_ || !editing_ || !s || selection_[1] < 0 || static_cast<size_t>(selection_[1]) >= s->columnViews.size())
      return;
    if (text != qs(s->columnViews[static_cast<size_t>(selection_[1])].value(selection_[0]))) return;
    clearFailure();
    refresh();
  });

  auto* sheetBar = new QWidget;
  sheetBar->setFixedHeight(46);
  auto* sheetRow = new QHBoxLayout(sheetBar);
  sheetRow->setContentsMargins(0, 0, 12, 0);
  QScrollArea* tabs = sidewaysRow(46, tabRow_);
  tabs_ = tabs;
  summaryLabel_ = new QLabel;
  summaryLabel_->setAccessibleName("Selection summary");
  sheetRow->addWidget(tabs, 1);
  sheetRow->addWidget(summaryLabel_);

  band_ = sidewaysRow(82, bandRow_);

  statusLabel_ = new grid::StatusLine;
  statusLabel_->setWordWrap(true);
  statusLabel_->setContentsMargins(12, 4, 12, 6);

  column_ = new ui::EditorColumn(false, 1, {strip, toolbar, bar, view_, sheetBar, band_, statusLabel_});
  // Refresh picks pages by number: the editor must be added first as page 0 and the empty message
  // second as page 1.
  pages_->addWidget(column_);
  auto* none = new QLabel("This sheet has no grid cells.");
  none->setAlignment(Qt::AlignCenter);
  pages_->addWidget(none);
}

void SpreadsheetGrid::arrangeColumn() {
  const int docked = compact() ? 1 : 0;
  // Refresh comes here each time, so the column is rearranged only when the window crosses the
  // compact limit.
  if (docked == docked_) return;
  docked_ = docked;
  column_->setDocked(docked == 1, 1);
  // The viewport takes the height the bars leave.
  auto* layout = static_cast<QBoxLayout*>(column_->layout());
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (item->spacerItem()) layout->setStretch(i, 0);
    if (item->widget() == view_) layout->setStretch(i, 1);
  }
}

void SpreadsheetGrid::rebuildTabs() {
  std::vector<std::string> titles;
  titles.reserve(sheets_.size());
  for (const grid::SheetView& sheet : sheets_) titles.push_back(sheet.title);
  // Rebuilding deletes the buttons, so it waits until a title or the shown sheet has changed.
  if (titles == tabsFor_ && tabsIndex_ == sheetIndex_) return;
  tabsFor_ = std::move(titles);
  tabsIndex_ = sheetIndex_;
  clearRow(tabRow_);
  for (size_t i = 0; i < sheets_.size(); ++i) {
    auto* tab = new QToolButton;
    tab->setText(qs(sheets_[i].title));
    tab->setAccessibleName(tab->text());
    const bool shown = static_cast<int>(i) == sheetIndex_;
    tab->setStyleSheet(shown ? "QToolButton { background: rgba(44,113,83,0.12); border: none; "
                               "border-bottom: 3px solid #2C7153; font-weight: 600; padding: 6px 14px; }"
                             : "QToolButton { border: none; padding: 6px 14px; }");
    const int index = static_cast<int>(i);
    connect(tab, &QToolButton::clicked, this, [this, index] { showSheet(index); });
    tabRow_->addWidget(tab);
  }
  // The stretch is an item of the row too, so sheetTab finds it one past the last tab and answers
  // null for it.
  tabRow_->addStretch(1);
}

void SpreadsheetGrid::rebuildCells() {
  const grid::SheetView* s = shownSheet();
  std::vector<std::pair<std::string, std::string>> shown;
  if (s)
    for (const grid::CellView& cell : s->cells) shown.emplace_back(cell.key, cell.text);
  // The flag tells a band never built from one built for no cells; both compare as empty lists.
  if (cellsBuilt_ && shown == cellsFor_) return;
  cellsBuilt_ = true;
  cellsFor_ = std::move(shown);
  clearRow(bandRow_);
  if (!s) return;
  for (const grid::CellView& cell : s->cells) {
    auto* entry = new QWidget;
    auto* column = new QVBoxLayout(entry);
    column->setContentsMargins(10, 6, 18, 6);
    // A key such as "unit-price" is shown as "UNIT PRICE".
    QString name = qs(cell.key).replace('-', ' ').toUpper();
    auto* key = new QLabel(name);
    QFont keyFont = key->font();
    keyFont.setPixelSize(10);
    keyFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    key->setFont(keyFont);
    auto* value = new QLabel(qs(cell.text));
    QFont valueFont = value->font();
    valueFont.setPixelSize(20);
    value->setFont(valueFont);
    column->addWidget(key);
    column->addWidget(value);
    bandRow_->addWidget(entry);
  }
  bandRow_->addStretch(1);
}

void SpreadsheetGrid::refreshDraft() {
  // While a command runs the text cannot be changed, so what was sent and what is shown stay the
  // same.
  draft_->setReadOnly(busy_);
  if (!editing_) {
    if (draft_->isVisible()) draft_->hide();
    return;
  }
  const std::vector<double> e = edges();
  const auto c = static_cast<size_t>(selection_[1]);
  if (c + 1 >= e.size()) return;
  // With the column's edge at 300 and the grid scrolled by 120, the field starts at 180 in the
  // viewport.
  const double x = e[c] - left();
  const double y = grid::kHeaderHeight + grid::kRowHeight * static_cast<double>(selection_[0]) - top();
  draft_->setGeometry(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)),
                      static_cast<int>(std::lround(e[c + 1] - e[c])), static_cast<int>(grid::kRowHeight));
  draft_->setPlaceholderText("Edit " + QString::fromStdString(grid::cellAddress(selection_[0], selection_[1])));
  draft_->show();
  draft_->raise();
}

void SpreadsheetGrid::refresh() {
  // Safe to call at any change of state: the costly parts below compare with what they last showed
  // and skip themselves when nothing differs.
  if (!view_) return;
  const grid::SheetView* s = shownSheet();
  const bool empty = !s || s->columnViews.empty();
  pages_->setCurrentIndex(empty ? 1 : 0);
  arrangeColumn();
  progress_->setBusy(busy_);
  address_->setText(address());
  // Shortened to the label's present width, which is one reason a resize refreshes.
  content_->setText(content_->fontMetrics().elidedText(content(), Qt::ElideRight, std::max(0, content_->width())));
  rebuildTabs();
  rebuildCells();
  band_->setVisible(!compact() && s && !s->cells.empty());
  summaryLabel_->setText(summary());
  statusLabel_->setText(status_);
  // A style sheet set again repolishes the line and lays the window out anew.
  if (!styled_ || failedStyle_ != failed_) {
    statusLabel_->setStyleSheet(failed_ ? "color: #B3261E;" : "color: #6F7A74;");
    styled_ = true;
    failedStyle_ = failed_;
  }
  // Two lines of text in a compact window and four otherwise. The 10 pixels are the label's
  // margins, 4 above and 6 below.
  statusLabel_->setMaximumHeight(statusLabel_->fontMetrics().lineSpacing() * (compact() ? 2 : 4) + 10);

  const std::vector<double> e = edges();
  const QSizeF shown = viewport();
  // Never smaller than the viewport, so a small sheet leaves nothing to scroll.
  view_->setContentSize(QSizeF(std::max(e.back(), shown.width()),
                               std::max(grid::kRowHeight * static_cast<double>(rows()) + grid::kHeaderHeight,
                                        shown.height())));
  view_->placeHandles(empty ? std::vector<double>{grid::kGutterWidth} : e, left(), shown.width());
  refreshDraft();

  grid::PaintInputs next{s, s ? s->columns : Value(), rows(), e, selection_, left(), top(), shown};
  // The comparison is with what was last painted, not last refreshed, so a change stays pending
  // until paintGrid has recorded it.
  if (!(next == painted_)) {
    // An edit or a move of the selection repaints the cells it changed.
    std::optional<QRegion> changed = grid::changedRegion(painted_, next);
    if (changed)
      view_->viewport()->update(*changed);
    else
      view_->viewport()->update();
  }
  if (selection_ != announcedSelection_) {
    // Recorded before announcing, so that a listener which causes another refresh does not hear
    // the same selection again.
    announcedSelection_ = selection_;
    grid::announceSelection(view_);
  }
  if (status_ != announcedStatus_) {
    announcedStatus_ = status_;
    grid::announceStatus(statusLabel_);
  }
}

void SpreadsheetGrid::paintGrid(QPainter& painter, const QRect& dirty) {
  // The test on the sheet value keeps the pointer from being followed when no sheet is shown.
  painted_ = grid::PaintInputs{shownSheet(), sheet().is_list() ? shownSheet()->columns : Value(), rows(), edges(),
                               selection_, left(), top(), viewport()};
  painter.translate(-painted_.left, -painted_.top);
  // The painter and the dirty area both move into content coordinates: scrolled by 100, a dirty
  // edge at 20 is 120 in the sheet.
  grid::paintGrid(painter, painted_, painters_, QRectF(dirty).translated(painted_.left, painted_.top));
}

bool SpreadsheetGrid::eventFilter(QObject* watched, QEvent* event) {
  if (watched == draft_ && event->type() == QEvent::InputMethod) {
    // Composition is under way while the input method holds unconfirmed text, and commitDraft
    // refuses until it ends. The event still goes on to the field.
    composing_ = !static_cast<QInputMethodEvent*>(event)->preeditString().isEmpty();
    return false;
  }
  if (watched != draft_ && watched != view_) return false;
  if (event->type() == QEvent::ShortcutOverride) {
    // Keys the grid answers are not taken by the window's shortcuts.
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    // Accepting this event makes Qt deliver the combination as an ordinary key press. During an
    // edit it is not claimed here.
    if (keyEvent->modifiers() & (Qt::ControlModifier | Qt::MetaModifier) && !editing_) event->accept();
    return false;
  }
  if (event->type() == QEvent::KeyPress) return key(static_cast<QKeyEvent*>(event));
  return false;
}

void SpreadsheetGrid::resizeEvent(QResizeEvent* event) {
  EditorControl::resizeEvent(event);
  // The compact layout, the shortened content and the scroll range all depend on the size.
  refresh();
}

}  // namespace editors
