// The grid editor on its own, over a recorded command callback: the model
// and its geometry, selection by keys and pointer, the draft cell and its
// commit, refusals and flush, copy and paste, the painter's text cache,
// column resizing, what assistive technology is told and the toolbar icons.
#include <QtGui/QAccessible>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QHelpEvent>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QToolTip>

#include <map>

#include "editors/grid/accessible.h"
#include "editors/grid/painter.h"
#include "editors/grid/view.h"
#include "interface/toolbar.h"
#include "tests/editors/grid_support.h"

namespace grid_test {
namespace {

using editors::grid::gridLetter;

// Columns count in letters without a zero digit, so the width grows at 26 and 702: 25 is Z, 26 is
// AA, 701 (26 + 26 * 26 - 1) is ZZ and 702 is AAA. The pairs sit on both sides of each step.
TEST(GridModel, LettersAddressesAndTheSummary) {
  const std::pair<int64_t, const char*> letters[] = {{0, "A"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {701, "ZZ"},
                                                     {702, "AAA"}};
  for (auto [index, expected] : letters) EXPECT_EQ(gridLetter(index), expected) << index;
  // A selection is four zero-based numbers: active row, active column, anchor row, anchor column.
  // {2, 1, 2, 1} is therefore row 3 of column B, and equal ends are written as one address.
  EXPECT_EQ(editors::grid::selectionAddress({2, 1, 2, 1}), "B3");
  EXPECT_EQ(editors::grid::selectionAddress({6, 3, 2, 1}), "D7:B3") << "the active cell comes first";

  Commands commands;
  auto grid = shownGrid(commands);
  grid->select("goto", 1, 1, false);
  // The last argument extends the selection: the anchor stays at row 1 while the active cell moves
  // to row 0. Both rows of "units" are then selected, and 1.5 + 2.25 gives the 3.75 expected
  // below.
  grid->select("goto", 0, 1, true);
  EXPECT_EQ(grid->summary().toStdString(), "2 selected  ·  Sum 3.75");
  grid->select("goto", 0, 0, false);
  EXPECT_EQ(grid->summary().toStdString(), "1 selected") << "no sum without a number";
}

TEST(GridModel, StoredRowsAndTheEmptyRowsBelow) {
  Commands commands;
  auto grid = shownGrid(commands);
  EXPECT_EQ(grid->storedRows(), 3);
  // A sheet with columns shows 100 empty rows below its stored ones, here 3 + 100. Commands such
  // as "all" stop at the stored rows, so the two counts must not be mixed up.
  EXPECT_EQ(grid->rows(), 103);
  grid->select("all");
  // "all" puts the active cell at the bottom right and the anchor at the top left, which is why
  // the address reads D3:A1 and not A1:D3.
  EXPECT_EQ(at(*grid), (std::vector<int64_t>{2, 3, 0, 0}));
  EXPECT_EQ(grid->address().toStdString(), "D3:A1");
  // Row 50 lies in the empty rows, and the gutter selects it across.
  grid->hit(QPointF(20, 62 + 36 * 50 + 10));
  // The point's y of 1872 gives (1872 - 62) / 36 = 50.3, hence row 50. That is far below the 700
  // px window, so the row comes from arithmetic on the coordinates and need not be on screen.
  EXPECT_EQ(at(*grid), (std::vector<int64_t>{50, 3, 50, 0}));
  // Edges: the gutter, then 184 for text and 148 for other columns.
  EXPECT_EQ(grid->edges(), (std::vector<double>{48, 232, 380, 528, 676}));

  grid->showSheet(1);
  // Without columns the 100 empty rows are left out as well: the count is 0, not 100, and a
  // message takes the place of the cells.
  EXPECT_EQ(grid->rows(), 0);
  EXPECT_TRUE(grid->findChild<QLabel*>() != nullptr);
  // The message may be any of the grid's labels, so the loop joins the results. The text and its
  // visibility are tested on the same label, because a hidden label with the right words must not
  // pass.
  bool shown = false;
  for (QLabel* label : grid->findChildren<QLabel*>())
    shown |= label->text() == "This sheet has no grid cells." && label->isVisible();
  EXPECT_TRUE(shown);
}

TEST(GridModel, ANewModelClampsTheSelectionAndKeepsTheSheet) {
  Commands commands;
  Value grids = model();
  auto grid = shownGrid(commands, grids);
  grid->select("goto", 90, 3);
  Value shorter = L({sheet("regions", "Regions", {column("name", "Region", "text", texts({"North"}))})});
  // The new model has one stored row and one column. Row 90 still lies inside 1 + 100 rows and
  // stays, while column 3 falls back to 0, for the active cell and the anchor alike.
  grid->setGrids(shorter);
  EXPECT_EQ(at(*grid), (std::vector<int64_t>{90, 0, 90, 0})) << "rows clamp to 101 rows, columns to one";
  grid->showSheet(0);
  auto named = std::make_unique<SpreadsheetGrid>(grids, "book", std::string("empty"), commands.callback());
  EXPECT_EQ(named->sheetIndex(), 1) << "the initial sheet is chosen by key";
  // A key that no sheet has is not an error: the grid falls back to the first sheet.
  auto unknown = std::make_unique<SpreadsheetGrid>(grids, "book", std::string("nowhere"), commands.callback());
  EXPECT_EQ(unknown->sheetIndex(), 0);
}

TEST(GridKeys, NavigationExtendsWithShiftExceptTab) {
  Commands commands;
  auto grid = shownGrid(commands);
  QWidget* view = grid->gridView();
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::vector<int64_t> expected;
  };
  // The cases are one walk, each starting where the one before ended, so they can't be reordered
  // or removed singly. Backtab arrives with Shift held and must still collapse the selection: from
  // {2, 2, 2, 2} it gives {2, 1, 2, 1}, not an anchor left at column 2.
  const Case cases[] = {
      {Qt::Key_Down, Qt::NoModifier, {1, 0, 1, 0}},
      {Qt::Key_Right, Qt::ShiftModifier, {1, 1, 1, 0}},
      {Qt::Key_Down, Qt::ShiftModifier, {2, 1, 1, 0}},
      {Qt::Key_Tab, Qt::NoModifier, {2, 2, 2, 2}},
      {Qt::Key_Backtab, Qt::ShiftModifier, {2, 1, 2, 1}},
      {Qt::Key_End, Qt::ShiftModifier, {2, 3, 2, 1}},
      {Qt::Key_Home, Qt::NoModifier, {2, 0, 2, 0}},
      {Qt::Key_End, Qt::ControlModifier, {2, 3, 2, 3}},
      {Qt::Key_Home, Qt::ControlModifier, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    press(view, c.key, c.modifiers);
    EXPECT_EQ(at(*grid), c.expected) << QKeySequence(c.key | c.modifiers).toString().toStdString();
  }
  // A page is the whole rows below the header.
  const int64_t page = std::max<int64_t>(1, static_cast<int64_t>((grid->viewport().height() - 62) / 36));
  // The last case above left the active cell at row 0, so the row reached equals the page size
  // itself. Without that start the expected row would need an offset.
  press(view, Qt::Key_PageDown);
  EXPECT_EQ(grid->selection()[0], page);
  press(view, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(at(*grid), (std::vector<int64_t>{2, 3, 0, 0}));
}

TEST(GridKeys, CommandKeysUndoRedoAndUnmappedKeys) {
  Commands commands;
  auto grid = shownGrid(commands);
  QWidget* view = grid->gridView();
  const std::pair<Qt::KeyboardModifiers, const char*> cases[] = {
      {Qt::ControlModifier, "undo"},
      {Qt::ControlModifier | Qt::ShiftModifier, "redo"},
      {Qt::MetaModifier, "undo"},
  };
  // Shift turns the undo key into redo, and Meta works like Control. The answer to each command
  // arrives on a later turn of the event loop, so the loop waits for the grid to be idle before it
  // presses the next key.
  for (auto [modifiers, expected] : cases) {
    press(view, Qt::Key_Z, modifiers);
    ASSERT_TRUE(waitUntil([&] { return !grid->busy(); }));
    EXPECT_EQ(commands.sent.back().command, expected);
  }
  press(view, Qt::Key_Y, Qt::ControlModifier);
  ASSERT_TRUE(waitUntil([&] { return !grid->busy(); }));
  EXPECT_EQ(commands.sent.back().command, "redo");
  EXPECT_EQ(commands.sent.back().arguments.items().size(), 0u);

  // The events go straight to key() because its return value is what counts: false means the grid
  // left the key alone. Control+Q carries the printable text "q", so the modifier has to be looked
  // at before the text opens a draft.
  QKeyEvent unmapped(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier, "q");
  EXPECT_FALSE(grid->key(&unmapped));
  QKeyEvent control(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, "\x1b");
  EXPECT_FALSE(grid->key(&control)) << "a control character opens nothing";
  press(view, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_TRUE(grid->editing()) << "Control+Enter opens the draft like Enter";
}

TEST(GridDraft, TypingEnterTabAndEscape) {
  Commands commands;
  auto grid = shownGrid(commands);
  QWidget* view = grid->gridView();
  QLineEdit* draft = grid->draftField();
  // A typed character replaces the stored value instead of adding to it: the cell holds "North",
  // yet the draft starts as "x". The cursor stands behind it so that the next keys append and give
  // "xyz".
  press(view, Qt::Key_X, Qt::NoModifier, "x");
  ASSERT_TRUE(grid->editing());
  EXPECT_EQ(draft->text().toStdString(), "x");
  EXPECT_EQ(draft->cursorPosition(), 1);
  // The active cell is row 0 of the first column, so the draft covers it exactly: x from the
  // gutter's 48, y from the header's 62, then the column width and the row height.
  EXPECT_EQ(draft->geometry(), QRect(48, 62, 184, 36)) << "over the active cell";
  QTest::keyClicks(draft, "yz");
  press(draft, Qt::Key_Return);
  // Return sends the command, but the draft closes when the answer comes back on a later turn, so
  // the test has to run the event loop before it looks at the result.
  ASSERT_TRUE(waitUntil([&] { return !grid->editing(); }));
  ASSERT_EQ(commands.sent.size(), 1u);
  EXPECT_EQ(commands.sent[0].command, "cell");
  // The arguments name the document, the sheet key, the word "columns", the column key, the
  // zero-based row and the typed text. Keys are sent instead of positions for the sheet and the
  // column.
  EXPECT_EQ(words(commands.sent[0].arguments), "book|regions|columns|name|0|xyz");
  EXPECT_EQ(grid->status().toStdString(), "Cell updated · calculations and undo history committed together");
  EXPECT_EQ(at(*grid), (std::vector<int64_t>{1, 0, 1, 0})) << "Enter moves down";

  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::vector<int64_t> expected;
  };
  // These moves also follow one another, from {1, 0} where Enter left the selection. The last one
  // types "q" into the number column "units" and is still committed, since the recorded callback
  // refuses nothing: the check of the value comes back as a refusal of the command.
  const Case moves[] = {{Qt::Key_Return, Qt::ShiftModifier, {0, 0, 0, 0}},
                        {Qt::Key_Tab, Qt::NoModifier, {0, 1, 0, 1}},
                        {Qt::Key_Backtab, Qt::ShiftModifier, {0, 0, 0, 0}}};
  for (const Case& c : moves) {
    press(view, Qt::Key_Q, Qt::NoModifier, "q");
    ASSERT_TRUE(grid->editing());
    press(draft, c.key, c.modifiers);
    ASSERT_TRUE(waitUntil([&] { return !grid->editing() && !grid->busy(); }));
    EXPECT_EQ(at(*grid), c.expected);
  }
  // The count is taken before the draft opens, so that the comparison after Escape shows that
  // neither opening nor cancelling sent a command.
  size_t sent = commands.sent.size();
  press(view, Qt::Key_F2);
  EXPECT_TRUE(draft->hasSelectedText()) << "without a typed text the stored value is selected";
  press(draft, Qt::Key_Escape);
  EXPECT_FALSE(grid->editing());
  EXPECT_EQ(commands.sent.size(), sent) << "Escape sends nothing";
}

// A command lays nothing out again: the busy strip runs in its place while
// the command is out, and a new model whose sheet titles and cells read the
// same keeps the tab row's and the cell band's widgets.
TEST(GridDraft, ACommandKeepsTheScreenInPlace) {
  Commands commands;
  auto grid = shownGrid(commands);
  auto* strip = grid->findChild<ui::BusyStrip*>();
  ASSERT_TRUE(strip);
  // The place is noted while the strip is idle. If the strip were shown just for the time of a
  // command, its geometry or visibility would differ at one of the checks below.
  const QRect place = strip->geometry();
  EXPECT_FALSE(strip->busy());
  press(grid->gridView(), Qt::Key_X, Qt::NoModifier, "x");
  press(grid->draftField(), Qt::Key_Return);
  // This has to be read directly after the key press, before the event loop runs: the answer waits
  // in a zero timer, and the first turn would end the busy state.
  EXPECT_TRUE(strip->busy());
  EXPECT_TRUE(strip->isVisible());
  ASSERT_TRUE(waitUntil([&] { return !grid->busy(); }));
  EXPECT_FALSE(strip->busy());
  EXPECT_TRUE(strip->isVisible());
  EXPECT_EQ(strip->geometry(), place);
  const QList<QToolButton*> buttons = grid->findChildren<QToolButton*>();
  const QList<QLabel*> labels = grid->findChildren<QLabel*>();
  // The lists hold pointers, so their equality means the same widget objects in the same order.
  // Widgets rebuilt with the same words would fail here, although the screen would look alike.
  grid->setGrids(model());  // an equal model, made anew
  drain(20);
  EXPECT_EQ(grid->findChildren<QToolButton*>(), buttons);
  EXPECT_EQ(grid->findChildren<QLabel*>(), labels);
}

// A cell edit changes no widget's size, so it lays the window out not once:
// the formula bar's new address and content lay out only their labels.
TEST(GridDraft, AnEditLaysNothingOut) {
  Commands commands;
  auto grid = shownGrid(commands);
  // The drain at the end delivers layout requests that are posted and not sent at once. Without it
  // a request caused by the edit could arrive after the filter is gone and go uncounted.
  auto edit = [&](const QString& text) {
    press(grid->gridView(), Qt::Key_X, Qt::NoModifier, text);
    press(grid->draftField(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return !grid->busy() && !grid->editing(); }));
    drain(20);
  };
  edit("x");  // the status line's first new text
  // Enter moved the selection down, so it is put back for the watched edit to start from the first
  // cell again. The drain then uses up what this move itself may have posted, before counting
  // begins.
  grid->select("goto", 0, 0);
  drain(20);
  // Installed on the application, the filter sees the events of each object in this thread and
  // counts them by receiver and type. Returning false lets them go on to their receivers, so
  // watching does not change the edit.
  struct Watch : QObject {
    std::map<QObject*, std::map<QEvent::Type, int>> seen;
    bool eventFilter(QObject* o, QEvent* e) override {
      ++seen[o][e->type()];
      return false;
    }
  } watch;
  qApp->installEventFilter(&watch);
  edit("y");
  qApp->removeEventFilter(&watch);
  // This proves that the watched edit was really committed. Without it, an edit that did nothing
  // would also give zero layout requests.
  EXPECT_EQ(commands.sent.size(), 2u);
  EXPECT_EQ(watch.seen[grid.get()][QEvent::LayoutRequest], 0);
}

TEST(GridDraft, AnUnchangedOrEmptyDraftSendsAndSaysNothing) {
  Commands commands;
  auto grid = shownGrid(commands);
  grid->report("Bad state: earlier");
  // begin() without a text fills the draft with the stored value. The commit then finds nothing
  // changed, closes the draft and answers true before it returns, which is why no wait is needed
  // here.
  grid->begin();
  bool committed = false;
  grid->commit([&](bool ok) { committed = ok; });
  EXPECT_TRUE(committed);
  EXPECT_FALSE(grid->editing());
  EXPECT_TRUE(commands.sent.empty());
  EXPECT_EQ(grid->status().toStdString(), "Bad state: earlier") << "nothing was committed, so nothing is said";
  // An empty draft in the empty rows below.
  grid->select("goto", 40, 0);
  // Row 40 has no stored value, so an empty draft counts as unchanged and sends nothing. Typing 7
  // there does send a command, with row 40, although just 3 rows are stored.
  grid->begin();
  grid->commit([](bool) {});
  EXPECT_TRUE(commands.sent.empty());
  grid->begin(QString("7"));
  grid->commit([](bool) {});
  ASSERT_TRUE(waitUntil([&] { return !grid->busy(); }));
  ASSERT_EQ(commands.sent.size(), 1u);
  EXPECT_EQ(words(commands.sent[0].arguments), "book|regions|columns|name|40|7");
}

TEST(GridDraft, CalculatedAndDateColumnsOpenNoDraft) {
  Commands commands;
  auto grid = shownGrid(commands);
  const std::pair<int64_t, const char*> cases[] = {
      {2, "Calculated value · use Column formula to change its definition."},
      {3, "Date values are preserved; date editing is not available yet."}};
  // The typed key must not open a draft in these columns, and the status says why instead. The
  // grid decides this by itself from the column's calculated flag and type, without asking the
  // callback.
  for (auto [columnIndex, status] : cases) {
    grid->select("goto", 0, columnIndex);
    press(grid->gridView(), Qt::Key_5, Qt::NoModifier, "5");
    EXPECT_FALSE(grid->editing());
    EXPECT_EQ(grid->status().toStdString(), status);
  }
  grid->select("goto", 0, 2);
  // For a calculated column the content shown is the formula behind an equals sign, not the cell's
  // stored value, which is "3" in row 0.
  EXPECT_EQ(grid->content().toStdString(), "= units * 2");
}

TEST(GridDraft, ComposingKeysStayWithTheInputMethod) {
  Commands commands;
  auto grid = shownGrid(commands);
  grid->begin(QString("k"));
  // The event carries preedit text that is not committed yet, which puts the line edit into
  // composition. Return, Escape and Tab then belong to the input method, so key() has to turn them
  // down; handling Return would commit a half-composed text.
  QInputMethodEvent composing("ka", {});
  QCoreApplication::sendEvent(grid->draftField(), &composing);
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_Tab}) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    EXPECT_FALSE(grid->key(&event));
  }
  // The flag starts as true so that a callback that never ran can't be taken for a refusal. The
  // answer false comes at once and the draft stays open.
  bool flushed = true;
  grid->commit([&](bool ok) { flushed = ok; });
  EXPECT_FALSE(flushed) << "a draft cannot be committed while composing";
  EXPECT_TRUE(grid->editing());
  // An event with a commit string and no preedit text ends the composition. From here on the grid
  // handles Return again.
  QInputMethodEvent done;
  done.setCommitString("か");
  QCoreApplication::sendEvent(grid->draftField(), &done);
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  EXPECT_TRUE(grid->key(&enter));
}

TEST(GridDraft, ARefusedCellKeepsTheDraftAndFlushFails) {
  Commands commands;
  // The refusal is set before the grid sends anything, so the callback answers with a failure. The
  // status drops the "Bad state: " prefix and adds the cell's address and the kind of value its
  // column holds.
  commands.refusal = "Bad state: Enter a number";
  auto grid = shownGrid(commands);
  grid->select("goto", 0, 1);
  grid->begin(QString("abc"));
  press(grid->draftField(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return !grid->busy(); }));
  EXPECT_TRUE(grid->editing());
  EXPECT_EQ(grid->draftField()->text().toStdString(), "abc");
  EXPECT_TRUE(grid->failed());
  EXPECT_EQ(grid->status().toStdString(),
            "B1 is unchanged: Enter a number (column B holds numbers). Correct the text, or press Escape to put "
            "the cell back.");
  EXPECT_EQ(at(*grid), (std::vector<int64_t>{0, 1, 0, 1})) << "a refused commit does not move";

  std::optional<editors::Outcome> flushed;
  // flush() first tries to commit the open draft, which is the second command sent. As that is
  // refused too, it reports a failure of its own wording, so a save or a switch of documents does
  // not go ahead and lose the text.
  grid->flush([&](const editors::Outcome& o) { flushed = o; });
  ASSERT_TRUE(waitUntil([&] { return flushed.has_value(); }));
  EXPECT_EQ(commands.sent.size(), 2u) << "flush sends the draft again";
  EXPECT_EQ(flushed->failure.value_or(""),
            "Bad state: Finish or correct the current cell before saving or switching documents.");

  // Callers that arrive while a commit is in flight share its answer.
  commands.refusal.reset();
  // Only true answers are added, so reaching 2 means both callers heard success. The second commit
  // joins the one in flight: the total rises from 2 commands to 3, not to 4.
  int answers = 0;
  grid->commit([&](bool ok) { answers += ok; });
  grid->commit([&](bool ok) { answers += ok; });
  ASSERT_TRUE(waitUntil([&] { return answers == 2; }));
  EXPECT_EQ(commands.sent.size(), 3u);
  EXPECT_FALSE(grid->failed()) << "a committed cell turns the status grey again";
}

// Hovering a column's header tells what the column holds.
TEST(GridDraft, TheHeaderTooltipSaysWhatTheColumnHolds) {
  Commands commands;
  auto grid = shownGrid(commands);
  const std::vector<double> edges = grid->edges();
  const std::pair<size_t, const char*> cases[] = {{0, "Column A · Region · holds text"},
                                                  {1, "Column B · Units · holds numbers"},
                                                  {2, "Column C · Total · calculated: units * 2"},
                                                  {3, "Column D · since · holds dates"}};
  QWidget* viewport = grid->gridView()->viewport();
  // Each point is the middle of a column at y 30, inside the 62 px header; for the first column x
  // is (48 + 232) / 2 = 140. The last column has an empty header, so its key "since" stands in for
  // the title.
  for (auto [column, expected] : cases) {
    const QPoint inHeader(static_cast<int>((edges[column] + edges[column + 1]) / 2), 30);
    QHelpEvent event(QEvent::ToolTip, inHeader, viewport->mapToGlobal(inHeader));
    QCoreApplication::sendEvent(viewport, &event);
    EXPECT_EQ(QToolTip::text().toStdString(), expected);
  }
}

// The editor's pages keep their measured heights between relayouts; a
// status line that wraps onto more lines must still grow the editor.
TEST(GridDraft, AWrappedFailureGrowsTheHeightForAWidth) {
  Commands commands;
  auto grid = shownGrid(commands);
  const int before = grid->heightForWidth(1000);
  commands.refusal = "Bad state: Enter a number";
  // The refusal is made long enough to need several lines at a width of 1000. The height is asked
  // for the same width before and after, so the longer status accounts for the growth.
  for (int i = 0; i < 12; ++i) *commands.refusal += " · the value typed stays in the draft until it is corrected";
  grid->select("goto", 0, 1);
  grid->begin(QString("abc"));
  press(grid->draftField(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return !grid->busy(); }));
  drain(20);
  ASSERT_TRUE(grid->failed());
  EXPECT_GT(grid->heightForWidth(1000), before);
}

TEST(GridCopyPaste, CopyExactValuesAndPasteAtTheTopLeft) {
  Commands commands;
  auto grid = shownGrid(commands);
  grid->select("goto", 1, 1);
  // The active cell ends up above and left of the anchor. The copy still runs from top left to
  // bottom right, with tabs between columns, line breaks between rows and each value in quotes.
  grid->select("goto", 0, 0, true);
  grid->copy();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "\"North\"\t\"1.5\"\n\"East\"\t\"2.25\"");
  EXPECT_EQ(grid->status().toStdString(), "Selection copied as exact values");

  // The anchor above and left of the active cell is where the text lands.
  grid->select("goto", 1, 1);
  grid->select("goto", 2, 2, true);
  QGuiApplication::clipboard()->setText("8\t9\n10\t11");
  grid->paste();
  // The wait asks for a sent command as well as for an idle grid, since an idle grid alone is also
  // the state before the paste has sent anything. The target is row 1, column 1: the smaller row
  // and column of the anchor {1, 1} and the active cell {2, 2}.
  ASSERT_TRUE(waitUntil([&] { return !commands.sent.empty() && !grid->busy(); }));
  EXPECT_EQ(words(commands.sent[0].arguments), "book|regions|1|1|8\t9\n10\t11");
  EXPECT_EQ(grid->status().toStdString(), "Selection copied as exact values")
      << "the callback brought no new model: the paste changed nothing";
  grid->setGrids(model());
  grid->paste();
  ASSERT_TRUE(waitUntil([&] { return commands.sent.size() == 2 && !grid->busy(); }));
  grid->setGrids(model());
  drain(10);

  // After a failed paste a copy keeps the status red.
  commands.refusal = "Bad state: Paste would extend past the last column";
  // The status text and its failed state are separate: the copy replaces the words, but the
  // failure of the paste stays marked.
  grid->paste();
  ASSERT_TRUE(waitUntil([&] { return grid->failed() && !grid->busy(); }));
  grid->copy();
  EXPECT_TRUE(grid->failed());
  EXPECT_EQ(grid->status().toStdString(), "Selection copied as exact values");
}

TEST(GridPointer, CornerHeaderGutterAndRightOfTheLastColumn) {
  Commands commands;
  auto grid = shownGrid(commands);
  struct Case {
    QPointF at;
    std::vector<int64_t> expected;
  };
  const Case cases[] = {
      {{300, 62 + 36 + 5}, {1, 1, 1, 1}},  // a cell
      {{10, 10}, {2, 3, 0, 0}},            // the corner: every stored row
      {{400, 30}, {2, 2, 0, 2}},           // a header: its column down to the last stored row
      {{10, 62 + 36 * 2 + 5}, {2, 3, 2, 0}},  // the gutter: the row across
  };
  // The positions follow from the edges and the row height: x 300 lies between 232 and 380, which
  // is column 1, and y 103 gives (103 - 62) / 36 = 1.1, which is row 1.
  for (const Case& c : cases) {
    grid->hit(c.at);
    EXPECT_EQ(at(*grid), c.expected) << c.at.x() << "," << c.at.y();
  }
  grid->select("goto", 0, 0);
  grid->begin(QString("z"));
  // The last column ends at 676, so x 900 hits no cell. The draft is committed all the same, and
  // the selection does not move down as it would after Enter.
  grid->hit(QPointF(900, 200));
  ASSERT_TRUE(waitUntil([&] { return !grid->busy() && !grid->editing(); }));
  EXPECT_EQ(commands.sent.size(), 1u) << "a hit commits the open draft";
  EXPECT_EQ(at(*grid), (std::vector<int64_t>{0, 0, 0, 0})) << "right of the last column the selection stays";
  // A widget can have the keyboard focus only in the active window, and not each platform
  // activates a test's window, so the focus is checked just when the grid's window is active.
  EXPECT_TRUE(grid->gridView()->hasFocus() || !grid->isActiveWindow());

  // A mouse drag extends from the anchor; a double click opens the draft.
  QWidget* surface = grid->gridView()->viewport();
  QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(100, 62 + 5));
  // The move event is built by hand because a drag needs the left button reported as held during
  // the move. Its point lies in column 2 and, by (139 - 62) / 36 = 2.1, in row 2, while the anchor
  // stays at the pressed cell {0, 0}.
  QMouseEvent move(QEvent::MouseMove, QPointF(400, 62 + 36 * 2 + 5), surface->mapToGlobal(QPointF(400, 62 + 77)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(surface, &move);
  QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(400, 62 + 36 * 2 + 5));
  EXPECT_EQ(at(*grid), (std::vector<int64_t>{2, 2, 0, 0}));
  EXPECT_FALSE(grid->dragging());
  QTest::mouseDClick(surface, Qt::LeftButton, {}, QPoint(100, 62 + 36 + 5));
  EXPECT_TRUE(grid->editing());
  EXPECT_EQ(at(*grid), (std::vector<int64_t>{1, 0, 1, 0}));
}

TEST(GridPointer, BorderDragsStopAt84AndLiveWithTheEditor) {
  Commands commands;
  auto grid = shownGrid(commands);
  // The distance is relative to the width so far and not to where the drag began: 184 + 30 + 10
  // gives 224. The drag by -500 below would make column B negative, so it stops at 84.
  grid->dragBorder(0, 30);
  grid->dragBorder(0, 10);
  EXPECT_EQ(grid->edges()[1], 48 + 184 + 40) << "updates add up";
  grid->dragBorder(1, -500);
  EXPECT_EQ(grid->edges()[2] - grid->edges()[1], 84);
  grid->setGrids(model());
  EXPECT_EQ(grid->edges()[1], 48 + 184 + 40) << "widths are kept per sheet and column key";
  auto& handles = grid->gridView()->handles();
  ASSERT_FALSE(handles.empty());
  // The handle is 10 px wide, centred on the column's right edge and as high as the header: with
  // the edge at 272 it starts at 267.
  EXPECT_EQ(handles[0]->geometry(), QRect(static_cast<int>(grid->edges()[1]) - 5, 0, 10, 62));
}

TEST(GridPainter, OnlyTheVisibleWindowAndABoundedTextCache) {
  Commands commands;
  auto grid = shownGrid(commands);
  grid->gridView()->viewport()->grab();
  int first = grid->textCache().size();
  EXPECT_GT(first, 0);
  // The grid has 103 * 4 = 412 cells, so a bound of 200 after one paint checks that rows outside
  // the window are not laid out.
  EXPECT_LT(first, 200);

  editors::grid::TextCache cache;
  for (int i = 0; i < editors::grid::TextCache::kCapacity; ++i) cache.line(QString::number(i), 100, 0xFF000000, 12, false);
  const editors::grid::TextCache::Line& firstLine = cache.line("0", 100, 0xFF000000, 12, false);
  EXPECT_EQ(cache.size(), editors::grid::TextCache::kCapacity) << "a cached text is not laid out again";
  (void)firstLine;
  cache.line("one more", 100, 0xFF000000, 12, false);
  EXPECT_EQ(cache.size(), editors::grid::TextCache::kCapacity) << "the 2049th text evicts the oldest";
  cache.line("1", 100, 0xFF000000, 12, false);
  EXPECT_EQ(cache.size(), editors::grid::TextCache::kCapacity) << "the second text is still there";
  cache.line("0", 100, 0xFF000000, 12, false);
  cache.line("2", 100, 0xFF000000, 12, true);
  EXPECT_EQ(cache.size(), editors::grid::TextCache::kCapacity);

  // A long text is cut with an ellipsis inside its cell.
  const auto& cut = cache.line(QString(200, 'W'), 184, 0xFF000000, 12, false);
  // The text has to end 24 px short of the cell's width, so at most 160 of 184 px are left for it,
  // ellipsis included.
  EXPECT_LE(cut.size.width(), 184 - 24);
  EXPECT_TRUE(cut.text.text().endsWith(QChar(0x2026)));
}

// A repaint of part of the viewport draws only the cells it touches; inside
// that part it must show the pixels a repaint of every cell shows.
TEST(GridPainter, APartialRepaintShowsTheFullFramesPixels) {
  Commands commands;
  auto grid = shownGrid(commands);
  grid->select("goto", 1, 1);
  const editors::grid::SheetView* s = grid->shownSheet();
  ASSERT_TRUE(s);
  const editors::grid::PaintInputs in{s, s->columns, grid->rows(), grid->edges(), grid->selection(),
                                      grid->left(), grid->top(), grid->viewport()};
  const QSize size = grid->viewport().toSize();
  // Both frames get the same clip and differ just in the dirty area told to the painter. The
  // magenta ground makes a cell that was wrongly skipped visible, and a cache made anew for each
  // frame keeps one paint from helping the next.
  auto paint = [&](const QRect& clip, const QRectF& dirty) {
    QImage frame(size, QImage::Format_ARGB32);
    frame.fill(Qt::magenta);
    QPainter painter(&frame);
    painter.setClipRect(clip);
    editors::grid::TextCache cache;
    editors::grid::paintGrid(painter, in, cache, dirty);
    return frame;
  };
  for (const QRect& part : {QRect(0, 0, 40, 40), QRect(90, 70, 130, 37), QRect(201, 95, 3, 60),
                            QRect(150, 500, 300, 11), QRect(size.width() - 7, 60, 7, 200)})
    EXPECT_EQ(paint(part, part), paint(part, QRectF(QPointF(0, 0), QSizeF(size))))
        << part.x() << "," << part.y() << " " << part.width() << "x" << part.height();
}

// An edit repaints only the cells whose texts changed and the cells,
// headers and gutter rows of the selection before and after; painted over
// the frame before, that part gives the frame a repaint of every cell
// gives. A scroll or a renamed column repaints everything.
TEST(GridPainter, AnEditRepaintsItsCellsAndTheSelectionsOnly) {
  using editors::grid::PaintInputs;
  Commands commands;
  auto grid = shownGrid(commands);
  grid->select("goto", 0, 1);
  // The inputs are gathered anew at each call, because a new model or selection changes the sheet,
  // the edges and the selected cells they describe.
  auto inputs = [&] {
    const editors::grid::SheetView* s = grid->shownSheet();
    return PaintInputs{s, s->columns, grid->rows(), grid->edges(), grid->selection(), grid->left(), grid->top(),
                       grid->viewport()};
  };
  const QSize size = grid->viewport().toSize();
  auto paint = [&](QImage& frame, const PaintInputs& in, const QRegion* part) {
    QPainter painter(&frame);
    if (part) painter.setClipRegion(*part);
    // The painter draws in the coordinates of the whole sheet, so the scroll offset is taken off
    // here. The dirty area starts in viewport coordinates and has to be moved the opposite way to
    // match.
    painter.translate(-in.left, -in.top);
    editors::grid::TextCache cache;
    QRectF dirty = part ? QRectF(part->boundingRect()) : QRectF(QPointF(0, 0), in.viewport);
    editors::grid::paintGrid(painter, in, cache, dirty.translated(in.left, in.top));
  };
  PaintInputs before = inputs();
  QImage frame(size, QImage::Format_ARGB32_Premultiplied);
  paint(frame, before, nullptr);
  // The model differs from the usual one in two texts of row 1: units goes from 2.25 to 7, and the
  // calculated total from 4.5 to 14. The header is a parameter so that the end of the test can
  // change it alone.
  auto edited = [](const char* unitsHeader) {
    Value cells = L({velmar::records::grid_cell::make(T("grand-total"), T("number"), T("4.5"), Value::boolean(true))});
    return L({sheet("regions", "Regions",
                    {column("name", "Region", "text", texts({"North", "East", "South"})),
                     column("units", unitsHeader, "number", texts({"1.5", "7", ""})),
                     column("total", "Total", "number", texts({"3", "14", ""}), true, "units * 2"),
                     column("since", "", "date", texts({"2024-01-01", "", ""}))},
                    cells),
              sheet("empty", "Empty", {})});
  };
  grid->setGrids(edited("Units"));
  grid->select("goto", 1, 1);
  PaintInputs after = inputs();
  std::optional<QRegion> part = editors::grid::changedRegion(before, after);
  ASSERT_TRUE(part.has_value());
  const std::vector<double> e = grid->edges();
  auto centre = [&](int64_t row, size_t c) {
    return QPoint(static_cast<int>((e[c] + e[c + 1]) / 2), static_cast<int>(62 + 36 * row + 18));
  };
  // Cell (1, 2) changed its text from 4.5 to 14. Cell (0, 1) kept its text but lost the selection,
  // and must be repainted to lose its highlight. The two cells after them are neither changed nor
  // selected, before or after.
  EXPECT_TRUE(part->contains(centre(1, 2))) << "a changed text";
  EXPECT_TRUE(part->contains(centre(0, 1))) << "the selection before";
  EXPECT_FALSE(part->contains(centre(0, 3)));
  EXPECT_FALSE(part->contains(centre(2, 0)));
  // The part is painted over the old frame. A cell that changed but is absent from the region
  // would keep its old pixels and make the comparison with the whole frame fail.
  paint(frame, after, &*part);
  QImage whole(size, QImage::Format_ARGB32_Premultiplied);
  paint(whole, after, nullptr);
  EXPECT_EQ(frame, whole);

  PaintInputs scrolled = after;
  scrolled.top += 36;
  // An empty result means that no part will do and the whole viewport has to be painted. Moving by
  // one row shifts each cell's pixels, even though no text changed.
  EXPECT_FALSE(editors::grid::changedRegion(after, scrolled).has_value());
  grid->setGrids(edited("Count"));
  EXPECT_FALSE(editors::grid::changedRegion(after, inputs()).has_value());
}

// A cell's border drawn as filled device pixels shows the pixels the 0.6 px
// pen strokes without a clip, over every background and in the image
// formats the screen and the tests paint into, whole or shifted by a scroll.
TEST(GridPainter, CellBordersShowThePensPixels) {
  const QRgb backgrounds[] = {0xFFFFFFFF, 0xFFE8F2EB, 0xFFF4F8F1, 0xFFF0F5ED, 0xFFE2EDE2,
                              0xFFEAF1E6, 0xFFF8FAF7, 0xFF1B1F1C, 0xFF2C7153, 0xFF000000};
  const QRectF rects[] = {QRectF(QPointF(48, 62), QPointF(232, 98)), QRectF(QPointF(0, 0), QPointF(2, 2)),
                          QRectF(QPointF(3, 7.4), QPointF(20.6, 41)), QRectF(QPointF(10, 10), QPointF(11, 40))};
  for (QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32, QImage::Format_ARGB32})
    for (QRgb background : backgrounds)
      for (const QRectF& rect : rects)
        for (QPointF shift : {QPointF(0, 0), QPointF(-17, -340), QPointF(0.5, 0)}) {
          // Both images start from the same background, since the thin pen blends with what lies
          // under it. The half-pixel shift and the fractional rectangles put borders off the pixel
          // grid, where rounding could differ between the two ways of drawing.
          QImage stroked(260, 120, format), filled(260, 120, format);
          stroked.fill(background);
          filled.fill(background);
          {
            QPainter p(&stroked);
            p.translate(shift);
            p.setPen(QPen(QColor::fromRgba(0xFFE3E9E2), 0.6));
            p.setBrush(Qt::NoBrush);
            p.drawRect(rect.translated(-shift * 2));
          }
          {
            QPainter p(&filled);
            p.translate(shift);
            editors::grid::outlineCell(p, rect.translated(-shift * 2));
          }
          EXPECT_EQ(stroked, filled) << format << " " << std::hex << background << std::dec << " " << rect.x() << ","
                                     << rect.y() << " shift " << shift.x() << "," << shift.y();
        }
}

TEST(GridPainter, SpokenCellsKeepAnEmptyHeader) {
  Commands commands;
  auto grid = shownGrid(commands);
  std::vector<editors::grid::CellNode> nodes = grid->cellNodes();
  ASSERT_FALSE(nodes.empty());
  auto labelOf = [&](int64_t row, size_t column) {
    for (const auto& node : nodes)
      if (node.row == row && node.column == column) return node.label.toStdString();
    return std::string("(none)");
  };
  // The spoken label is the address, the header and the value, and then "calculated" where it
  // applies. An empty header keeps its place between the commas, unlike in the tooltip, where the
  // key stands in for it.
  EXPECT_EQ(labelOf(0, 3), "D1, , 2024-01-01");
  EXPECT_EQ(labelOf(1, 2), "C2, Total, 4.5, calculated");
  EXPECT_EQ(labelOf(5, 0), "A6, Region, ") << "an empty row below the stored ones";
  EXPECT_TRUE(nodes[0].selected);
  EXPECT_EQ(nodes[0].rect, QRectF(48, 62, 184, 36));
}

}  // namespace
}  // namespace grid_test

namespace grid_test {
namespace {

// Records what the grid tells assistive technology while alive.
struct Announcements {
  struct Seen {
    QAccessible::Event type;
    QObject* object;
    QString childName;
  };
  std::vector<Seen> events;
  // The listener holds a pointer to this object, so the destructor has to take it off again; an
  // event after that would otherwise reach a dead object.
  Announcements() {
    editors::grid::listenToAnnouncements([this](QAccessibleEvent* event) {
      QAccessibleInterface* target = event->accessibleInterface();
      // The name is read while the event is delivered, because a cell's label may change later. An
      // event with no child index is about the object itself and is kept with an empty name, so it
      // can still be counted.
      events.push_back({event->type(), event->object(),
                        event->child() >= 0 && target ? target->text(QAccessible::Name) : QString()});
    });
  }
  ~Announcements() { editors::grid::listenToAnnouncements({}); }
  // Order and repeats are kept, so the size of the result is the number of events of that type,
  // and its contents give their sequence.
  std::vector<QString> names(QAccessible::Event type, QObject* object) const {
    std::vector<QString> found;
    for (const Seen& s : events)
      if (s.type == type && s.object == object) found.push_back(s.childName);
    return found;
  }
};

void focusGrid(SpreadsheetGrid& grid) {
  // The window has to be active before the view can hold the focus. The drain lets the events from
  // both calls arrive before the caller looks at them.
  QApplication::setActiveWindow(&grid);
  grid.gridView()->setFocus();
  drain(5);
}

TEST(GridAccessibility, TheGridIsATableOfItsVisibleCells) {
  Commands commands;
  auto grid = shownGrid(commands);
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(grid->gridView());
  ASSERT_TRUE(table);
  EXPECT_EQ(table->role(), QAccessible::Table);
  EXPECT_EQ(table->text(QAccessible::Name), "Spreadsheet grid");
  QAccessibleTableInterface* cells = table->tableInterface();
  ASSERT_TRUE(cells);
  EXPECT_EQ(cells->rowCount(), 103);
  EXPECT_EQ(cells->columnCount(), 4);
  EXPECT_EQ(cells->columnDescription(3), "since") << "an empty header reads as the key, as painted";

  // The children begin with the described cells, in their order.
  const std::vector<editors::grid::CellNode> nodes = grid->cellNodes();
  ASSERT_GT(table->childCount(), static_cast<int>(nodes.size()));
  // The first, an early and the last cell are checked in both directions: from index to child, and
  // from child back to the same index. A mismatch would send assistive technology to a different
  // cell.
  for (size_t i : {size_t{0}, size_t{5}, nodes.size() - 1}) {
    QAccessibleInterface* child = table->child(static_cast<int>(i));
    ASSERT_TRUE(child);
    EXPECT_EQ(child->role(), QAccessible::Cell);
    EXPECT_EQ(child->text(QAccessible::Name), nodes[i].label);
    EXPECT_EQ(table->indexOfChild(child), static_cast<int>(i));
    EXPECT_EQ(child->parent(), table);
  }
  QAccessibleInterface* total = cells->cellAt(1, 2);
  ASSERT_TRUE(total);
  EXPECT_EQ(total->text(QAccessible::Name), "C2, Total, 4.5, calculated");
  // The accessible rectangle is in screen coordinates, so the cell's place in the viewport, x 380
  // and y 98, is mapped to the screen first. The lookup by the centre point next has to lead back
  // to the same interface.
  EXPECT_EQ(total->rect(), QRect(grid->gridView()->viewport()->mapToGlobal(QPoint(48 + 184 + 148, 62 + 36)),
                                 QSize(148, 36)));
  EXPECT_EQ(table->childAt(total->rect().center().x(), total->rect().center().y()), total);
  EXPECT_TRUE(cells->cellAt(0, 0)->state().selected);
  EXPECT_FALSE(total->state().selected);

  // Pressing a cell makes it the active cell and focuses the grid; the
  // focus follows to that cell.
  QApplication::setActiveWindow(grid.get());
  total->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(at(*grid), (std::vector<int64_t>{1, 2, 1, 2}));
  // The focus is read after a turn of the event loop. The interface obtained before the press is
  // asked again on purpose: it has to report the present state, not the one from when it was
  // fetched.
  drain(5);
  ASSERT_TRUE(grid->gridView()->hasFocus());
  EXPECT_TRUE(total->state().selected);
  EXPECT_TRUE(total->state().focused);
  EXPECT_EQ(table->focusChild(), total);

  // Whole rows and columns.
  grid->select("row", 1);
  EXPECT_EQ(cells->selectedRows(), QList<int>{1});
  EXPECT_TRUE(cells->selectedColumns().isEmpty());
  grid->select("column", 0, 1);
  EXPECT_EQ(cells->selectedColumns(), QList<int>{1});
  // Selecting a column covers its 3 stored rows and leaves out the 100 empty ones, and it still
  // counts as a whole selected column.
  EXPECT_EQ(cells->selectedCellCount(), 3) << "the stored rows of column B";

  // A cell scrolled out of view is no longer described.
  grid->gridView()->verticalScrollBar()->setValue(36 * 40);
  drain(5);
  EXPECT_EQ(cells->cellAt(0, 0), nullptr);
  ASSERT_TRUE(cells->cellAt(45, 0));
  EXPECT_EQ(cells->cellAt(45, 0)->text(QAccessible::Name), "A46, Region, ");
}

TEST(GridAccessibility, SelectionMovesAndStatusChangesAreAnnounced) {
  Commands commands;
  auto grid = shownGrid(commands);
  focusGrid(*grid);
  ASSERT_TRUE(grid->gridView()->hasFocus());
  QAccessibleInterface* status = QAccessible::queryAccessibleInterface(grid->statusLabel());
  ASSERT_TRUE(status);
  EXPECT_EQ(status->role(), QAccessible::StatusBar) << "a status region is announced as it changes";

  // The recorder is made after the grid has the focus, so the events of setting it up are not
  // among those compared below.
  Announcements heard;
  press(grid->gridView(), Qt::Key_Down);
  press(grid->gridView(), Qt::Key_Right, Qt::ShiftModifier);
  // The focus event names the active cell, also while Shift extends the selection: after
  // Shift+Right that is B2, although the anchor stays at A2.
  EXPECT_EQ(heard.names(QAccessible::Focus, grid->gridView()),
            (std::vector<QString>{"A2, Region, East", "B2, Units, 2.25"}));
  EXPECT_EQ(heard.names(QAccessible::SelectionWithin, grid->gridView()).size(), 2u);

  grid->copy();
  EXPECT_EQ(heard.names(QAccessible::NameChanged, grid->statusLabel()).size(), 1u);
  EXPECT_EQ(status->text(QAccessible::Name), "Selection copied as exact values");
  // A refresh sets the same status text again, and the count staying at 1 shows that it is not
  // read out twice.
  grid->refresh();
  EXPECT_EQ(heard.names(QAccessible::NameChanged, grid->statusLabel()).size(), 1u) << "only a new text is announced";
}

TEST(GridToolbar, CopyPasteAndFormulaHaveIconsOfTheirOwn) {
  Commands commands;
  auto grid = shownGrid(commands);
  const std::pair<const char*, ui::IconRole> buttons[] = {
      {"Copy", ui::IconRole::Copy}, {"Paste", ui::IconRole::Paste}, {"Column formula", ui::IconRole::Formula}};
  auto picture = [](ui::IconRole role) { return ui::roleIcon(role, Qt::black).pixmap(24, 24).toImage(); };
  // The blank picture takes the size and format of a real one, so that an icon that draws nothing
  // compares equal to it and is caught.
  QImage blank(picture(ui::IconRole::Copy).size(), picture(ui::IconRole::Copy).format());
  blank.fill(Qt::transparent);
  std::vector<QImage> seen{blank, picture(ui::IconRole::Document), picture(ui::IconRole::Add),
                           picture(ui::IconRole::Grid)};
  for (const auto& [tooltip, role] : buttons) {
    ui::IconButton* found = nullptr;
    for (ui::IconButton* b : grid->findChildren<ui::IconButton*>())
      if (b->toolTip() == tooltip) found = b;
    ASSERT_TRUE(found) << tooltip;
    EXPECT_EQ(found->role(), role) << tooltip;
    const QImage drawn = picture(role);
    for (const QImage& other : seen) EXPECT_NE(drawn, other) << tooltip << " draws a picture of its own";
    // Each picture joins the list once it has been checked, so the three icons are also compared
    // with one another, not just with the four pictures the list starts with.
    seen.push_back(drawn);
  }
}

}  // namespace
}  // namespace grid_test
