// Menu placement, the combobox and grid rows.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

#include "interface/json.h"
#include "interface/menu_layout.h"
#include "interface/text_controller.h"
#include "interface/widgets.h"

using ui::Json;

// Each row gives an anchor button and the placement expected for it on a 400 by 800 screen. The
// popup keeps 8 from the usable edges and 4 from the button. In the first row the button ends at
// 80 and the usable area at 792, which leaves 792 - 80 - 4 = 708 for the popup.
TEST(MenuLayout, Geometry) {
  const QSizeF screen(400, 800);
  const struct {
    QRectF anchor;
    bool forceAbove;
    QMarginsF padding;
    qreal inset;
    bool above;
    qreal width, maxHeight;
    QSizeF popup;
    QPointF at;
  } cases[] = {
      // 40 from the top: below, 4 under the button.
      {{20, 40, 40, 40}, false, {}, 0, false, 300, 800 - 8 - 80 - 4, {300, 200}, {20, 84}},
      // In the bottom toolbar: always above, lower edge 4 above the button.
      {{20, 100, 40, 40}, true, {}, 0, true, 300, 100 - 4 - 8, {300, 50}, {20, 46}},
      // Near the bottom: more room above.
      {{300, 700, 40, 40}, false, {}, 0, true, 300, 700 - 4 - 8, {300, 100}, {92, 596}},
      // Equal room above and below opens below: bottom = 792, anchor 376..416.
      {{20, 376, 40, 40}, false, {}, 0, false, 300, 792 - 416 - 4, {300, 10}, {20, 420}},
      // A keyboard covers the bottom: the popup stops above it.
      {{20, 40, 40, 40}, false, {}, 300, false, 300, 800 - 300 - 8 - 80 - 4, {300, 10}, {20, 84}},
      // Safe-area padding moves the popup in.
      {{0, 40, 40, 40}, false, {10, 30, 10, 20}, 0, false, 300, 800 - 20 - 8 - 80 - 4, {300, 10}, {18, 84}},
      // Above and the button lower than the bottom limit: measured from the limit.
      {{20, 790, 40, 40}, true, {}, 0, true, 300, 786 - 8, {300, 100}, {20, 686}},
  };
  for (const auto& c : cases) {
    const ui::MenuLayout layout{c.anchor, c.forceAbove, c.padding, c.inset};
    EXPECT_EQ(layout.opensAbove(screen), c.above) << c.anchor.top();
    EXPECT_DOUBLE_EQ(layout.popupWidth(screen), c.width);
    EXPECT_DOUBLE_EQ(layout.maxPopupHeight(screen), c.maxHeight) << c.anchor.top();
    // The left edge follows the button until the popup would cross the right margin. In the third
    // row 300 is pulled back to 400 - 8 - 300 = 92, and the top is 700 - 4 - 100 = 596.
    EXPECT_EQ(layout.position(screen, c.popup), c.at) << c.anchor.top();
  }
  // A narrow screen: 200 wide without padding gives a 184-wide popup.
  const ui::MenuLayout narrow{{150, 40, 40, 40}, false, {}, 0};
  EXPECT_DOUBLE_EQ(narrow.popupWidth({200, 800}), 184);
  // The button starts at 150, but a popup 184 wide fits only at 200 - 8 - 184 = 8.
  EXPECT_EQ(narrow.position({200, 800}, {184, 10}).x(), 8);
  // No room at all: the position range is empty, the popup starts at the padding.
  EXPECT_DOUBLE_EQ(narrow.popupWidth({10, 800}), 0);
  EXPECT_EQ(narrow.position({10, 800}, {100, 10}).x(), 8);
  // Heights never go below zero.
  const ui::MenuLayout low{{20, 2, 40, 40}, true, {}, 0};
  // The button's top is at 2, so the room above would be 2 - 4 - 8 = -10, which is raised to zero.
  EXPECT_DOUBLE_EQ(low.maxPopupHeight({400, 800}), 0);

  ui::MenuLayout moved = narrow;
  EXPECT_FALSE(moved.needsRelayout(narrow));
  // A change of the inset alone, as when a keyboard appears, must be enough to ask for a new
  // layout.
  moved.bottomInset = 1;
  EXPECT_TRUE(moved.needsRelayout(narrow));
}

// Here -1 means no highlight, or in the last column that nothing is accepted. Down and Up wrap
// around: with two entries, Down goes from 1 to 0. Without a highlight Tab accepts entry 0, but
// Return stays unhandled so that the field can submit its text. With no entries Down is not
// handled either.
TEST(Combobox, KeyTable) {
  const struct {
    int key, highlight, count;
    bool handled, hide;
    int after, accept;
  } cases[] = {
      {Qt::Key_Escape, 1, 3, true, true, -1, -1},
      {Qt::Key_Down, -1, 2, true, false, 0, -1},
      {Qt::Key_Down, 0, 2, true, false, 1, -1},
      {Qt::Key_Down, 1, 2, true, false, 0, -1},
      {Qt::Key_Up, -1, 3, true, false, 2, -1},
      {Qt::Key_Up, 0, 3, true, false, 2, -1},
      {Qt::Key_Up, 2, 3, true, false, 1, -1},
      {Qt::Key_Tab, -1, 3, true, false, -1, 0},
      {Qt::Key_Tab, 2, 3, true, false, 2, 2},
      {Qt::Key_Tab, 7, 3, true, false, 7, 2},  // beyond a shrunk list: its last
      {Qt::Key_Return, 1, 3, true, false, 1, 1},
      {Qt::Key_Enter, 5, 2, true, false, 5, 1},
      {Qt::Key_Return, -1, 3, false, false, -1, -1},
      {Qt::Key_A, 1, 3, false, false, 1, -1},
      {Qt::Key_Down, -1, 0, false, false, -1, -1},
  };
  for (const auto& c : cases) {
    const ui::ComboboxKeyResult r = ui::comboboxKey(c.key, c.highlight, c.count);
    EXPECT_EQ(r.handled, c.handled) << c.key << " " << c.highlight;
    EXPECT_EQ(r.hide, c.hide) << c.key;
    EXPECT_EQ(r.highlight, c.after) << c.key << " " << c.highlight;
    // The accepted index is limited to the list while the highlight is returned unchanged: Tab at
    // 7 of 3 accepts 2 and still reports 7.
    EXPECT_EQ(r.accept, c.accept) << c.key << " " << c.highlight;
  }
}

// The label is matched anywhere and without regard to case, and the result holds indices into the
// full choice list. "in" is found in Ink and Mint, which gives 0 and 3.
TEST(Combobox, Filtering) {
  const auto choices = ui::choicesFrom(Json::parse(R"([{"value": "#263d35", "label": "Ink"},
      {"value": 1, "label": "Black"}, {"value": 2, "label": "Slate"}, {"value": 3.0, "label": "Mint"}])"));
  ASSERT_EQ(choices.size(), 4u);
  // The value 3.0 becomes the text "3", without the fraction.
  EXPECT_EQ(choices[3].text, "3");
  EXPECT_EQ(ui::matchingChoices(choices, "in", true), (std::vector<int>{0, 3}));
  EXPECT_EQ(ui::matchingChoices(choices, "IN", true), (std::vector<int>{0, 3}));
  // With filtering off, the typed text is ignored and all the choices come back.
  EXPECT_EQ(ui::matchingChoices(choices, "in", false), (std::vector<int>{0, 1, 2, 3}));
  std::vector<ui::UiChoice> many(20, ui::UiChoice{"Item", "v"});
  // All twenty labels match, but the result is cut at twelve.
  EXPECT_EQ(ui::matchingChoices(many, "it", true).size(), 12u);
}

namespace {

// Builds a shown window with a combobox and a second field to move the focus to. The controller
// and both vectors are declared before the window, so they outlive the widgets that point to them.
// The callbacks capture this, so the fixture has to stay where it was built.
struct ComboFixture {
  ui::UiTextController controller;
  std::vector<QString> inputs, commits;
  QWidget window;
  ui::UiCombobox* combo = nullptr;
  QLineEdit* other = nullptr;

  ComboFixture() {
    auto* layout = new QVBoxLayout(&window);
    combo = new ui::UiCombobox(
        &controller, "Colour", QString("Pick"),
        ui::choicesFrom(Json::parse(R"([{"value": "#263d35", "label": "Ink"}, {"value": "#000", "label": "Black"},
            {"value": "#778", "label": "Slate"}, {"value": "#3eb489", "label": "Mint"}])")),
        true, false, true, 1, QFont(), [this](const QString& t) { inputs.push_back(t); },
        [this](const QString& t) { commits.push_back(t); });
    other = new QLineEdit;
    // Adding to the layout makes the window the parent, and it deletes both widgets; the raw
    // pointers in the fixture own nothing.
    layout->addWidget(combo);
    layout->addWidget(other);
    window.show();
    // Keyboard focus goes only to a widget in the active window, and the tests rely on real focus.
    // The pending show and focus events are processed before the constructor ends.
    QApplication::setActiveWindow(&window);
    combo->field()->setFocus();
    QApplication::processEvents();
  }
  // The cast is unchecked and holds only while the combobox is built with a single-line field.
  QLineEdit* field() { return static_cast<QLineEdit*>(combo->field()); }
  // Reads the list widget itself, so a test sees what the user would, apart from what choices()
  // reports.
  std::vector<QString> shownLabels() {
    std::vector<QString> labels;
    for (int i = 0; i < combo->suggestionList()->count(); ++i) labels.push_back(combo->suggestionList()->item(i)->text());
    return labels;
  }
};

}  // namespace

TEST(Combobox, TypingShowsMatchesAndKeysChooseThem) {
  ComboFixture f;
  // The key and caret steps below mean nothing without focus, so the test stops here if it is
  // missing.
  ASSERT_TRUE(f.field()->hasFocus());
  EXPECT_TRUE(f.combo->choices().empty());  // nothing before typing
  QTest::keyClicks(f.field(), "in");
  EXPECT_EQ(f.shownLabels(), (std::vector<QString>{"Ink", "Mint"}));
  EXPECT_TRUE(f.combo->suggestionList()->isVisible());
  f.window.grab().save("combobox.png");  // for looking at, in the build folder
  EXPECT_EQ(f.inputs.back(), "in");
  EXPECT_EQ(f.controller.text(), "in");

  // Caret away from the end hides them until it comes back.
  QTest::keyClick(f.field(), Qt::Key_Left);
  EXPECT_TRUE(f.combo->choices().empty());
  QTest::keyClick(f.field(), Qt::Key_End);
  EXPECT_EQ(f.combo->choices().size(), 2u);

  QTest::keyClick(f.field(), Qt::Key_Down);
  QTest::keyClick(f.field(), Qt::Key_Down);
  QTest::keyClick(f.field(), Qt::Key_Down);
  // Three Downs over two matches go from -1 to 0, 1 and back to 0, which is Ink.
  EXPECT_EQ(f.combo->highlight(), 0);
  QTest::keyClick(f.field(), Qt::Key_Return);
  // The value, not the label, goes into the field and is committed.
  EXPECT_EQ(f.field()->text(), "#263d35");
  EXPECT_EQ(f.controller.text(), "#263d35");
  EXPECT_EQ(f.commits.back(), "#263d35");
  EXPECT_FALSE(f.combo->showing());
  EXPECT_TRUE(f.field()->hasFocus());
}

TEST(Combobox, TabEnterEscapeAndLeaving) {
  ComboFixture f;
  QTest::keyClicks(f.field(), "s");  // Slate
  // Nothing is highlighted, so Tab takes the first match, Slate, and its value lands in the field.
  QTest::keyClick(f.field(), Qt::Key_Tab);
  EXPECT_EQ(f.field()->text(), "#778");
  EXPECT_TRUE(f.field()->hasFocus());  // Tab accepted; the focus stays

  // Without this the next letters would be added to the accepted value.
  f.field()->clear();
  QTest::keyClicks(f.field(), "zz");  // no suggestion: Enter submits the text
  EXPECT_TRUE(f.combo->choices().empty());
  QTest::keyClick(f.field(), Qt::Key_Return);
  EXPECT_EQ(f.commits.back(), "zz");

  f.field()->clear();
  QTest::keyClicks(f.field(), "i");
  EXPECT_FALSE(f.combo->choices().empty());
  QTest::keyClick(f.field(), Qt::Key_Escape);
  EXPECT_TRUE(f.combo->choices().empty());
  EXPECT_EQ(f.combo->highlight(), -1);

  // The runtime replacing the controller's text shows in the field.
  f.controller.setText("from host");
  EXPECT_EQ(f.field()->text(), "from host");

  const size_t before = f.commits.size();
  f.other->setFocus();
  QApplication::processEvents();
  // Leaving the field commits exactly once, even though the text came from the controller and was
  // not typed.
  EXPECT_EQ(f.commits.size(), before + 1);
  EXPECT_EQ(f.commits.back(), "from host");
}

// A row takes its column count and cell width from the grid around it: 3 columns of 200 make it
// 600 wide. Short rows are filled up and surplus cells are hidden.
TEST(GridRow, CellsFollowTheNearestGrid) {
  ui::UiGridLayout grid(200, 3);
  auto* layout = new QVBoxLayout(&grid);
  auto* two = new ui::UiGridRow({ui::UiGridRow::textCell("a"), ui::UiGridRow::textCell("b")});
  auto* four = new ui::UiGridRow({ui::UiGridRow::textCell("1"), ui::UiGridRow::textCell("2"),
                                  ui::UiGridRow::textCell("3"), ui::UiGridRow::textCell("4")});
  layout->addWidget(two);
  layout->addWidget(four);
  grid.show();
  QApplication::processEvents();
  EXPECT_EQ(two->shownCells(), 3);   // a third, empty cell
  EXPECT_EQ(four->shownCells(), 3);  // the fourth is not shown
  grid.grab().save("grid_rows.png");
  EXPECT_EQ(two->width(), 600);
  // The surplus label is hidden and not deleted, so four children exist while three are visible.
  // That lets a wider grid bring it back.
  EXPECT_EQ(four->findChildren<QLabel*>().size(), 4);
  int visible = 0;
  for (QLabel* label : four->findChildren<QLabel*>()) visible += label->isVisible() ? 1 : 0;
  EXPECT_EQ(visible, 3);

  // The same rows must follow the new grid without being rebuilt: 4 columns of 180 give 720.
  grid.setGrid(180, 4);
  QApplication::processEvents();
  EXPECT_EQ(four->width(), 720);
  visible = 0;
  for (QLabel* label : four->findChildren<QLabel*>()) visible += label->isVisible() ? 1 : 0;
  EXPECT_EQ(visible, 4);

  // With no grid above it, a row shows just its own cells at a width of 180.
  ui::UiGridRow alone({ui::UiGridRow::textCell("x"), ui::UiGridRow::textCell("y")});
  EXPECT_EQ(alone.shownCells(), 2);
  EXPECT_EQ(alone.cellWidth(), 180);

  EXPECT_EQ(ui::UiGridLayout::tableColumnWidth(std::nullopt, 3), 180);
  // Two units are taken off the width before it is divided: (902 - 2) / 3 = 300. In the next case
  // 300 / 3 = 100 is raised to the minimum of 180, and a column count of 0 is treated as 1.
  EXPECT_EQ(ui::UiGridLayout::tableColumnWidth(902, 3), 300);
  EXPECT_EQ(ui::UiGridLayout::tableColumnWidth(302, 3), 180);
  EXPECT_EQ(ui::UiGridLayout::tableColumnWidth(402, 0), 400);
}

TEST(GridRow, TextStopsAfterFourLines) {
  ui::UiGridLayout grid(180, 1);
  auto* layout = new QVBoxLayout(&grid);
  QString words;
  // Eighty words make 400 characters, far more than four lines hold in a column 180 wide.
  for (int i = 0; i < 80; ++i) words += "word ";
  QWidget* cell = ui::UiGridRow::textCell(words);
  auto* row = new ui::UiGridRow({cell, ui::UiGridRow::textCell("short")});
  layout->addWidget(row);
  grid.show();
  QApplication::processEvents();
  // The cell comes back as a plain QWidget; the cast yields null if it is not a label, and the
  // assertion stops the test before it is used.
  auto* label = qobject_cast<QLabel*>(cell);
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->text().endsWith(QChar(0x2026)));
  EXPECT_LT(label->text().size(), words.size());
  // The shortened text ends in an ellipsis, and the tooltip keeps the full text.
  EXPECT_EQ(label->toolTip(), words);
  // Allows 4 pixels beyond four line spacings, since the label's height need not be an exact
  // multiple.
  EXPECT_LE(label->heightForWidth(label->width()), label->fontMetrics().lineSpacing() * 4 + 4);
}
