// The grid editor inside the workspace: edits through the item's worker,
// a pasted block undone in one step, a column formula through its dialog,
// the flush that keeps the workspace on a bad cell, and pictures of
// "sales" and "grid-demo" in light and dark.
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include <functional>
#include <map>

#include "editors/grid/view.h"
#include "tests/editors/choices_support.h"
#include "tests/editors/grid_support.h"
#include "workspace/app/app.h"

namespace grid_test {
namespace {

using shell_test::await;
using shell_test::Profile;

SpreadsheetGrid* shownGridOf(workspace::WorkspaceState& state) {
  return dynamic_cast<SpreadsheetGrid*>(state.view()->shownEditor());
}

// Opens an item and waits until its grid shows.
SpreadsheetGrid* openGrid(workspace::WorkspaceState& state, const std::string& id) {
  auto selected = await(state.select(id), 60000);
  EXPECT_TRUE(selected.ok()) << (selected.ok() ? "" : selected.failure().displayText());
  EXPECT_TRUE(waitUntil([&] { return shownGridOf(state) && shownGridOf(state)->rows() > 0; }, 60000));
  return shownGridOf(state);
}

std::string cellText(SpreadsheetGrid& grid, int64_t row, size_t column) {
  const Value sheet = grid.sheet();
  const Value columns_list = records::grid_sheet::columns(sheet);
  const rt::ValueList& columns = columns_list.items();
  const Value texts_list = records::grid_column::texts(columns[column]);
  const rt::ValueList& texts = texts_list.items();
  return row < static_cast<int64_t>(texts.size()) ? std::string(texts[static_cast<size_t>(row)].text_view()) : "";
}

TEST(GridInWorkspace, EditPasteUndoAndTheColumnFormula) {
  Profile profile;
  auto state = shell_test::start();
  SpreadsheetGrid* grid = openGrid(*state, "sales");
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->storedRows(), 4);

  // A typed cell reaches the worker; the grid stays and takes the new model.
  grid->select("goto", 0, 1);
  press(grid->gridView(), Qt::Key_9, Qt::NoModifier, "9");
  press(grid->draftField(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return cellText(*grid, 0, 1) == "9"; }));
  EXPECT_EQ(shownGridOf(*state), grid) << "the same item and subject keep their editor";
  EXPECT_EQ(at(*grid), (std::vector<int64_t>{1, 1, 1, 1}));

  // Several rows pasted at once, growing the sheet, and one undo for all.
  grid->select("goto", 3, 1);
  QGuiApplication::clipboard()->setText("1\t2\n3\t4\n5\t6");
  grid->paste();
  ASSERT_TRUE(waitUntil([&] { return grid->storedRows() == 6 && !grid->busy(); }));
  EXPECT_EQ(cellText(*grid, 3, 1) + "," + cellText(*grid, 4, 2) + "," + cellText(*grid, 5, 1), "1,4,5");
  EXPECT_EQ(grid->status().toStdString(), "Pasted · one undo restores the entire edit");
  press(grid->gridView(), Qt::Key_Z, Qt::ControlModifier);
  ASSERT_TRUE(waitUntil([&] { return grid->storedRows() == 4 && !grid->busy(); }));
  EXPECT_EQ(cellText(*grid, 3, 1), "760");
  EXPECT_EQ(cellText(*grid, 0, 1), "9") << "the earlier cell edit stays";

  // The same text again changes no cell: no new model and no word.
  grid->select("goto", 0, 1);
  QGuiApplication::clipboard()->setText("9");
  grid->report("Bad state: before");
  Value before = grid->grids();
  grid->paste();
  ASSERT_TRUE(waitUntil([&] { return !grid->busy(); }));
  drain(50);
  EXPECT_TRUE(grid->grids().same(before));
  EXPECT_EQ(grid->status().toStdString(), "Bad state: before");

  // The column formula dialog: defaults, a refusal kept in the dialog, then
  // an apply that closes it.
  grid->select("goto", 0, 4);
  grid->formula();
  ASSERT_TRUE(waitUntil([&] { return grid->formulaDialog() != nullptr; }));
  QDialog* dialog = grid->formulaDialog();
  auto box = [&](const char* name) {
    for (QComboBox* b : dialog->findChildren<QComboBox*>())
      if (b->accessibleName() == name) return b;
    return static_cast<QComboBox*>(nullptr);
  };
  EXPECT_EQ(box("Column")->currentText().toStdString(), "E") << "the active column is the target";
  EXPECT_EQ(box("Left operand")->currentText().toStdString(), "A") << "no \"units\": the first column";
  EXPECT_EQ(box("Operation")->currentText().toStdString(), "multiply");
  EXPECT_EQ(box("Right operand")->currentText().toStdString(), "E") << "no \"price\": the last column";
  QToolButton* apply = nullptr;
  for (QToolButton* b : dialog->findChildren<QToolButton*>()) {
    if (b->toolTip() == "Apply to column") apply = b;
  }
  ASSERT_NE(apply, nullptr);
  apply->click();  // E = A × E: a text operand cannot multiply, or E refers to itself
  auto* error = dialog->findChild<QLabel*>("error");
  ASSERT_TRUE(waitUntil([&] { return error->isVisibleTo(dialog); }));
  EXPECT_FALSE(error->text().isEmpty());
  EXPECT_EQ(grid->status().toStdString(), "Bad state: before") << "a refusal stays in the dialog";
  box("Left operand")->setCurrentText("B");
  box("Operation")->setCurrentText("add");
  box("Right operand")->setCurrentText("C");
  apply->click();
  ASSERT_TRUE(waitUntil([&] { return grid->formulaDialog() == nullptr; }));
  ASSERT_TRUE(waitUntil([&] { return grid->content().startsWith("= "); }));
  EXPECT_EQ(cellText(*grid, 0, 4), std::to_string(9 + 1310));

  // A bad cell keeps the workspace where it is.
  grid->select("goto", 1, 1);
  grid->begin(QString("abc"));
  press(grid->draftField(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return grid->failed() && !grid->busy(); }));
  EXPECT_TRUE(grid->editing());
  auto switched = await(state->select("report"));
  ASSERT_TRUE(switched.ok());
  EXPECT_EQ(state->activeItem(), "sales");
  EXPECT_NE(state->messageText().find("Finish or correct the current cell before saving or switching documents."),
            std::string::npos)
      << state->messageText();
  grid->draftField()->setText("1600");
  ASSERT_TRUE(await(state->select("report")).ok());
  EXPECT_EQ(state->activeItem(), "report") << "a corrected cell lets the switch go on";
}

// The grid's one set of choices, the column formula's: each option of each
// of its four fields, picked from the field with the others at a formula
// that applies (E = B add C), either applies a formula naming it (undone
// before the next) or is refused inside the dialog, which stays.
TEST(GridInWorkspace, EveryChoiceOfTheColumnFormula) {
  Profile profile;
  auto state = shell_test::start();
  SpreadsheetGrid* grid = openGrid(*state, "sales");
  ASSERT_NE(grid, nullptr);
  EXPECT_TRUE(choices_test::choiceNames(grid).empty()) << "the panels themselves hold no choice";
  auto open = [&] {
    grid->select("goto", 0, 4);
    grid->formula();
    EXPECT_TRUE(waitUntil([&] { return grid->formulaDialog() != nullptr; }));
    return grid->formulaDialog();
  };
  QDialog* dialog = open();
  ASSERT_NE(dialog, nullptr);
  const std::vector<QString> fields = choices_test::choiceNames(dialog);
  ASSERT_EQ(fields, (std::vector<QString>{"Column", "Left operand", "Operation", "Right operand"}));
  std::vector<std::vector<choices_test::Entry>> options;
  for (const QString& field : fields) options.push_back(choices_test::entriesOf(choices_test::choiceNamed(dialog, field)));
  dialog->reject();
  ASSERT_TRUE(waitUntil([&] { return grid->formulaDialog() == nullptr; }));
  int applied = 0, refused = 0;
  for (size_t f = 0; f < fields.size(); ++f) {
    for (size_t i = 0; i < options[f].size(); ++i) {
      const QString chosen = options[f][i].label;
      SCOPED_TRACE((fields[f] + " = " + chosen).toStdString());
      dialog = open();
      ASSERT_NE(dialog, nullptr);
      const std::pair<const char*, const char*> baseline[] = {
          {"Column", "E"}, {"Left operand", "B"}, {"Operation", "add"}, {"Right operand", "C"}};
      for (auto [name, value] : baseline) static_cast<QComboBox*>(choices_test::choiceNamed(dialog, name))->setCurrentText(value);
      choices_test::pick(dialog, fields[f], static_cast<int>(i));
      const QString target = static_cast<QComboBox*>(choices_test::choiceNamed(dialog, "Column"))->currentText();
      for (QToolButton* b : dialog->findChildren<QToolButton*>())
        if (b->toolTip() == "Apply to column") b->click();
      auto* error = dialog->findChild<QLabel*>("error");
      ASSERT_TRUE(waitUntil([&] { return grid->formulaDialog() == nullptr || error->isVisibleTo(dialog); }));
      if (grid->formulaDialog()) {
        ++refused;
        EXPECT_FALSE(error->text().isEmpty());
        dialog->reject();
        ASSERT_TRUE(waitUntil([&] { return grid->formulaDialog() == nullptr; }));
        continue;
      }
      ++applied;
      grid->select("goto", 0, target.at(0).unicode() - 'A');
      ASSERT_TRUE(waitUntil([&] { return grid->content().startsWith("= ") && !grid->busy(); }));
      // The formula reads "(L op R)", the operation as its sign.
      const std::map<QString, QString> signs = {{"multiply", "*"}, {"add", "+"}, {"subtract", "-"}, {"divide", "/"}};
      if (f > 0) {
        EXPECT_TRUE(grid->content().contains(signs.count(chosen) ? signs.at(chosen) : chosen))
            << grid->content().toStdString();
      }
      press(grid->gridView(), Qt::Key_Z, Qt::ControlModifier);
      ASSERT_TRUE(waitUntil([&] { return !grid->content().startsWith("= ") && !grid->busy(); }));
    }
  }
  EXPECT_GT(applied, 0);
  EXPECT_GT(refused, 0);
}

// A refused draft's message goes once the draft is cancelled or undone back
// to the cell's value.
TEST(GridInWorkspace, ARefusalClearsWithItsDraft) {
  Profile profile;
  auto state = shell_test::start();
  SpreadsheetGrid* grid = openGrid(*state, "sales");
  ASSERT_NE(grid, nullptr);
  struct Case {
    const char* name;
    std::function<void()> leave;
  } cases[] = {
      {"Esc", [&] { press(grid->draftField(), Qt::Key_Escape); }},
      {"undone in the draft",
       [&] {
         while (grid->draftField()->isUndoAvailable()) grid->draftField()->undo();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    grid->select("goto", 0, 1);
    press(grid->gridView(), Qt::Key_Return);
    ASSERT_TRUE(grid->editing());
    QTest::keyClicks(grid->draftField(), "1,600");
    press(grid->draftField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return grid->failed() && !grid->busy(); }));
    ASSERT_NE(grid->status().toStdString().find("grouping separators"), std::string::npos)
        << grid->status().toStdString();
    c.leave();
    drain(20);
    EXPECT_FALSE(grid->failed());
    EXPECT_EQ(grid->status().toStdString().find("grouping separators"), std::string::npos);
    EXPECT_EQ(grid->statusLabel()->text().toStdString().find("grouping separators"), std::string::npos);
    if (grid->editing()) press(grid->draftField(), Qt::Key_Escape);
  }
}

// A word typed into a number column is refused in words that name the
// cell and what its column holds (pictured in light and dark), and Escape
// puts the stored value back.
TEST(GridInWorkspace, AWordInANumberColumnIsExplainedAndEscapePutsTheCellBack) {
  Profile profile;
  auto state = shell_test::start(1200, 800);
  SpreadsheetGrid* grid = openGrid(*state, "sales");
  ASSERT_NE(grid, nullptr);
  grid->select("goto", 0, 1);
  const std::string stored = cellText(*grid, 0, 1);
  press(grid->gridView(), Qt::Key_A, Qt::NoModifier, "a");
  ASSERT_TRUE(grid->editing());
  QTest::keyClicks(grid->draftField(), "pples");
  press(grid->draftField(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return grid->failed() && !grid->busy(); }));
  const std::string status = grid->status().toStdString();
  EXPECT_EQ(status.rfind("B1 is unchanged: ", 0), 0u) << status;
  EXPECT_NE(status.find("(column B holds numbers). Correct the text, or press Escape to put the cell back."),
            std::string::npos)
      << status;
  EXPECT_EQ(status.find("Bad state"), std::string::npos) << status;
  for (bool dark : {false, true}) {
    workspace::VelmarApp::applyTheme(dark);
    state->rebuild();
    drain(50);
    const std::string name = std::string("grid-refused-") + (dark ? "dark" : "light") + ".png";
    EXPECT_TRUE(state->grab().save(QCoreApplication::applicationDirPath() + "/" + QString::fromStdString(name)));
  }
  workspace::VelmarApp::applyTheme(false);
  state->rebuild();
  drain(20);
  press(grid->draftField(), Qt::Key_Escape);
  EXPECT_FALSE(grid->editing());
  EXPECT_FALSE(grid->failed());
  EXPECT_EQ(cellText(*grid, 0, 1), stored);
}

// An edit repaints only some of the viewport; what the window then shows
// must be what a paint of the whole viewport shows, every cell the
// recalculation changed included: a column formula over every row, a
// pasted block that changes many cells and their calculated ones, and a
// single typed cell; and the workspace's status line, which lays out only
// its own row, keeps the message after the whole status.
TEST(GridInWorkspace, AfterEachEditTheScreenShowsEveryRecalculatedCell) {
  Profile profile;
  auto state = shell_test::start();
  state->show();
  SpreadsheetGrid* grid = openGrid(*state, "sales");
  ASSERT_NE(grid, nullptr);
  QWidget* surface = grid->gridView()->viewport();
  auto settled = [&] {
    EXPECT_TRUE(waitUntil([&] { return !grid->busy() && !grid->editing(); }));
    drain(50);
  };
  auto shows = [&](const char* after) {
    const QRect place(surface->mapTo(state.get(), QPoint(0, 0)), surface->size());
    QImage onScreen = state->QWidget::screen()->grabWindow(state->winId(), place.x(), place.y(), place.width(),
                                                  place.height()).toImage().convertToFormat(QImage::Format_RGB32);
    QImage whole = surface->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(onScreen.size(), whole.size()) << after;
    EXPECT_TRUE(onScreen == whole) << after;
    // The status line lays out its own row: the status shows whole and the
    // message starts after it, whatever their texts became.
    QLabel* status = nullptr;
    QLabel* message = nullptr;
    for (QLabel* label : state->findChildren<QLabel*>()) {
      if (label->accessibleName() == "Status") status = label;
      if (label->accessibleName() == "Message") message = label;
    }
    ASSERT_TRUE(status && message) << after;
    QWidget* copy = nullptr;
    for (QWidget* w : message->parentWidget()->findChildren<QWidget*>())
      if (w->objectName() == "side") copy = w;
    ASSERT_TRUE(copy) << after;
    // The row ends with the copy button inside a 12 px margin.
    EXPECT_EQ(message->geometry().right() + 1, copy->x()) << after;
    EXPECT_EQ(copy->mapTo(state.get(), QPoint(copy->width(), 0)).x() + 12, state->width()) << after;
    if (!status->isVisible()) return;
    EXPECT_GE(status->width(), status->sizeHint().width()) << after;
    EXPECT_EQ(message->x(), status->geometry().right() + 1 + 16) << after;
  };
  settled();
  shows("opening");

  bool applied = false;
  grid->dispatch("formula",
                 Value::list({T("sales"), T(grid->shownSheet()->key), T("columns"), T("E"), T("add"), T("B"), T("C")}),
                 [&](bool ok) { applied = ok; });
  settled();
  ASSERT_TRUE(applied);
  shows("a column formula");

  grid->select("goto", 0, 1);
  QGuiApplication::clipboard()->setText("11\t12\n21\t22\n31\t32\n41\t42");
  grid->paste();
  settled();
  ASSERT_EQ(cellText(*grid, 3, 1) + "," + cellText(*grid, 3, 4), "41,83");
  shows("a pasted block");

  grid->select("goto", 2, 2);
  press(grid->gridView(), Qt::Key_5, Qt::NoModifier, "5");
  press(grid->draftField(), Qt::Key_Return);
  settled();
  ASSERT_EQ(cellText(*grid, 2, 4), "36");
  shows("a typed cell");
}

TEST(GridInWorkspace, PicturesOfSalesAndGridDemoInLightAndDark) {
  Profile profile;
  auto state = shell_test::start(1200, 800);
  for (const char* id : {"sales", "grid-demo"}) {
    SpreadsheetGrid* grid = openGrid(*state, id);
    ASSERT_NE(grid, nullptr) << id;
    EXPECT_EQ(grid->storedRows(), std::string(id) == "grid-demo" ? 10000 : 4);
    grid->select("goto", 1, 1);
    grid->select("goto", 3, 2, true);
    for (bool dark : {false, true}) {
      workspace::VelmarApp::applyTheme(dark);
      state->rebuild();
      drain(50);
      QImage picture = state->grab().toImage();
      std::string name = std::string("grid-") + id + (dark ? "-dark" : "-light") + ".png";
      EXPECT_TRUE(picture.save(QCoreApplication::applicationDirPath() + "/" + QString::fromStdString(name)));
      // The painted grid keeps its own light cells in both themes.
      QPoint cell = grid->gridView()->viewport()->mapTo(state.get(), QPoint(100, 62 + 36 * 5 + 18));
      EXPECT_GT(QColor(picture.pixel(cell)).lightness(), 200) << name;
    }
    workspace::VelmarApp::applyTheme(false);
  }
}

}  // namespace
}  // namespace grid_test
