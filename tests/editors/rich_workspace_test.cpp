// The rich-document editor inside the workspace: a text style, a list and a
// table reach the item's worker and come back as new views, undo and redo
// walk them back and forth, and pictures of "report" and "document-demo"
// in light and dark, left-to-right and right-to-left, keep a light page.
// Keys typed as a user types them, each to whatever holds the focus while
// the views of the keys before come back, stay in the document after
// structural commands, Tab, clicks between cells and clicks below the text.
#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtGui/QTextCursor>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLineEdit>

#include <functional>
#include <set>

#include "editors/rich/rich.h"
#include "editors/rich/view.h"
#include "interface/toolbar.h"
#include "tests/editors/choices_support.h"
#include "tests/workspace/screen/support.h"
#include "workspace/app/app.h"
#include "workspace/hosting/live_editor.h"

namespace {

using editors::RichDocument;
using rt::Value;
using shell_test::await;
using shell_test::drain;
using shell_test::Profile;
using shell_test::waitUntil;
namespace view = editors::view;

RichDocument* shownDocument(workspace::WorkspaceState& state) {
  return dynamic_cast<RichDocument*>(state.view()->shownEditor());
}

RichDocument* openDocument(workspace::WorkspaceState& state, const std::string& id) {
  state.show();
  state.activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&state));
  auto selected = await(state.select(id), 60000);
  EXPECT_TRUE(selected.ok()) << (selected.ok() ? "" : selected.failure().displayText());
  EXPECT_TRUE(waitUntil([&] { return shownDocument(state) && !shownDocument(state)->fields().empty(); }, 60000));
  return shownDocument(state);
}

Value topBlock(RichDocument& editor, size_t i) { return view::element(view::items(editor.view(), view::views::document::kBlocks), i); }

bool firstRunBold(RichDocument& editor, size_t block) {
  const Value top = topBlock(editor, block);
  return view::flag(view::element(view::items(top, view::views::block::kRuns), 0), view::views::run::kBold);
}

std::string firstLabel(const Value& block) {
  const Value label = view::element(view::items(block, view::views::block::kLabels), 0);
  return label.is_text() ? std::string(label.text_view()) : std::string();
}

// Selects a block's field and waits until the editor is idle.
editors::ProseField* selectBlock(RichDocument& editor, size_t block, int start, int end) {
  editors::ProseField* field = editor.field(view::slot(topBlock(editor, block), view::views::block::kPath));
  EXPECT_NE(field, nullptr);
  if (!field) return nullptr;
  field->setFocus();
  field->setSelection(start, end);
  return field;
}

TEST(RichInWorkspace, StylesListsTablesUndoAndRedo) {
  Profile profile;
  auto state = shell_test::start();
  RichDocument* editor = openDocument(*state, "report");
  ASSERT_NE(editor, nullptr);
  const size_t blocks = view::items(editor->view(), view::views::document::kBlocks).size();
  auto idle = [&] { return !editor->busy(); };

  // Bold on a selection: the worker's new view carries it.
  ASSERT_NE(selectBlock(*editor, 1, 0, 5), nullptr);
  editor->format("bold");
  ASSERT_TRUE(waitUntil([&] { return firstRunBold(*editor, 1) && idle(); }));
  EXPECT_EQ(editor->status().toStdString(), "Selected text formatting updated");

  // A numbered list around the third paragraph.
  ASSERT_NE(selectBlock(*editor, 2, 0, 0), nullptr);
  editor->list("number");
  ASSERT_TRUE(waitUntil([&] { return view::kind(topBlock(*editor, 2)) == "list" && idle(); }));
  Value list = topBlock(*editor, 2);
  EXPECT_EQ(view::kind(view::element(view::items(list, view::views::block::kChildren), 0)), "list-item");
  EXPECT_EQ(firstLabel(list), "1.");

  // A table of two rows and three columns after the list.
  Value item = view::element(view::items(list, view::views::block::kChildren), 0);
  editors::ProseField* itemField = editor->field(view::slot(item, view::views::block::kPath));
  ASSERT_NE(itemField, nullptr);
  itemField->setFocus();
  ASSERT_TRUE(waitUntil([&] { return itemField->hasFocus(); }));
  editor->insertTable(2, 3, "Visits", true);
  auto kinds = [&] {
    std::string out;
    for (const Value& b : view::items(editor->view(), view::views::document::kBlocks)) out += view::kind(b) + " ";
    return out + "| " + editor->status().toStdString();
  };
  ASSERT_TRUE(waitUntil([&] { return view::kind(topBlock(*editor, 3)) == "table" && idle(); })) << kinds();
  Value table = topBlock(*editor, 3);
  EXPECT_EQ(view::text(table, view::views::block::kName), "Visits");
  const auto& rows = view::items(table, view::views::block::kChildren);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(view::items(rows[0], view::views::block::kChildren).size(), 3u);
  EXPECT_EQ(view::kind(view::element(view::items(rows[0], view::views::block::kChildren), 0)), "table-header");
  EXPECT_EQ(view::items(editor->view(), view::views::document::kBlocks).size(), blocks + 1);

  // Undo walks back table, list and style; redo brings the style again.
  editor->history("undo");
  ASSERT_TRUE(waitUntil([&] { return view::kind(topBlock(*editor, 3)) != "table" && idle(); }));
  editor->history("undo");
  ASSERT_TRUE(waitUntil([&] { return view::kind(topBlock(*editor, 2)) == "paragraph" && idle(); }));
  editor->history("undo");
  ASSERT_TRUE(waitUntil([&] { return !firstRunBold(*editor, 1) && idle(); }));
  EXPECT_EQ(view::items(editor->view(), view::views::document::kBlocks).size(), blocks);
  editor->history("redo");
  ASSERT_TRUE(waitUntil([&] { return firstRunBold(*editor, 1) && idle(); }));
  EXPECT_EQ(view::kind(topBlock(*editor, 2)), "paragraph") << "one redo brings back one step";
}

// The list commands keep the caret and the selection in the text they
// moved, also when the list follows a keystroke still on its way.
TEST(RichInWorkspace, ListsKeepTheSelectionInTheMovedText) {
  Profile profile;
  auto state = shell_test::start();
  RichDocument* editor = openDocument(*state, "report");
  ASSERT_NE(editor, nullptr);
  auto idle = [&] { return !editor->busy(); };
  struct Step {
    const char* list;
    bool typeFirst;  // a key goes out just before the list command
    int start, end;  // the selection afterwards
  } steps[] = {{"bullet", false, 2, 5}, {"number", true, 3, 3}, {"bullet", false, 3, 3}};
  ASSERT_NE(selectBlock(*editor, 2, 2, 5), nullptr);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.list);
    if (step.typeFirst) QTest::keyClicks(QApplication::focusWidget(), "x");
    editor->list(step.list);
    ASSERT_TRUE(waitUntil(idle));
    drain(50);
    const Value top = topBlock(*editor, 2);
    Value item = view::element(view::items(top, view::views::block::kChildren), 0);
    editors::ProseField* moved = editor->field(view::slot(item, view::views::block::kPath));
    ASSERT_NE(moved, nullptr) << editor->status().toStdString();
    auto* focused = qobject_cast<editors::ProseField*>(QApplication::focusWidget());
    EXPECT_EQ(focused, moved) << (focused ? editors::pathKey(focused->path()) : "no field");
    EXPECT_EQ(moved->selectionStart(), step.start);
    EXPECT_EQ(moved->selectionEnd(), step.end);
  }
}

// Every entry of every toolbar menu of the compact editor, picked from its
// menu, reaches the document: the text styles, alignments, lists and indents
// on a paragraph, then the table tools in a table's body cell. An entry that
// opens a dialog counts when the dialog shows.
TEST(RichInWorkspace, EveryToolbarMenuEntryReachesTheDocument) {
  Profile profile;
  auto state = shell_test::start(640, 900);
  RichDocument* editor = openDocument(*state, "report");
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(editor->compact());
  auto idle = [&] { return !editor->busy(); };
  auto run = [&](const Value& block, size_t flag) {
    return view::flag(view::element(view::items(block, view::views::block::kRuns), 0), flag);
  };
  auto toggled = [&](size_t flag) {
    return [&, flag](const Value& before, const Value& after) { return run(before, flag) != run(after, flag); };
  };
  auto aligned = [](const char* word) {
    return [word](const Value&, const Value& after) { return view::text(after, view::views::block::kAlign) == word; };
  };
  auto count = [](const Value& table, bool columns) {
    const auto& rows = view::items(table, view::views::block::kChildren);
    return columns ? view::items(rows.back(), view::views::block::kChildren).size() : rows.size();
  };
  auto grew = [&](bool columns, int by) {
    return [&, columns, by](const Value& before, const Value& after) {
      return static_cast<int>(count(after, columns)) - static_cast<int>(count(before, columns)) == by;
    };
  };
  using Applied = std::function<bool(const Value& before, const Value& after)>;
  const Applied dialog;  // the entry opens a dialog, which is dismissed
  struct Expected {
    const char* menu;
    const char* entry;
    Applied applied;
    bool confirmed = false;  // the entry asks first, and is answered yes
  };
  // The block the entries act on: the paragraph (block 1, or the list that
  // takes it in), then the table at block 2.
  const std::vector<Expected> paragraph = {
      {"Text style", "Bold", toggled(view::views::run::kBold)},
      {"Text style", "Italic", toggled(view::views::run::kItalic)},
      {"Text style", "Underline", toggled(view::views::run::kUnderline)},
      {"Text style", "Strikethrough", toggled(view::views::run::kStrikethrough)},
      {"Text style", "Text colour", dialog},
      {"Alignment", "Align center", aligned("center")},
      {"Alignment", "Align right", aligned("end")},
      {"Alignment", "Justify", aligned("justify")},
      {"Alignment", "Align left", aligned("start")},
      {"Lists", "Bullet list", [](const Value&, const Value& a) { return view::kind(a) == "list"; }},
      {"Lists", "Numbered list",
       [](const Value&, const Value& a) { return firstLabel(a) == "1."; }},
      {"Lists", "Remove list", [](const Value&, const Value& a) { return view::kind(a) == "paragraph"; }},
      {"Indentation", "Increase indent",
       [](const Value& b, const Value& a) { return view::integer(a, view::views::block::kIndent) > view::integer(b, view::views::block::kIndent); }},
      {"Indentation", "Decrease indent",
       [](const Value& b, const Value& a) { return view::integer(a, view::views::block::kIndent) < view::integer(b, view::views::block::kIndent); }},
  };
  const std::vector<Expected> table = {
      {"Table tools", "Table name", dialog},
      {"Table tools", "Insert row above", grew(false, 1)},
      {"Table tools", "Insert row below", grew(false, 1)},
      {"Table tools", "Insert column before", grew(true, 1)},
      {"Table tools", "Insert column after", grew(true, 1)},
      {"Table tools", "Delete row", grew(false, -1), true},
      {"Table tools", "Delete column", grew(true, -1), true},
      {"Table tools", "Delete table", [](const Value&, const Value& a) { return view::kind(a) != "table"; }, true},
  };
  // Focuses the text the entries act on: the paragraph's first five
  // letters, or the first cell of the table's second row.
  auto focus = [&](bool inTable) {
    const Value block = topBlock(*editor, inTable ? 2 : 1);
    Value target = block;
    if (inTable) target = view::element(view::items(block, view::views::block::kChildren), 1);
    while (!editor->field(view::slot(target, view::views::block::kPath)) && !view::items(target, view::views::block::kChildren).empty())
      target = view::element(view::items(target, view::views::block::kChildren), 0);
    editors::ProseField* field = editor->field(view::slot(target, view::views::block::kPath));
    ASSERT_NE(field, nullptr);
    state->activateWindow();  // again, after a dialog
    ASSERT_TRUE(QTest::qWaitForWindowActive(state.get()));
    field->setFocus();
    field->setSelection(0, inTable ? 0 : 5);
    drain(20);
  };
  std::set<std::string> visited;
  auto visit = [&](const std::vector<Expected>& expected, bool inTable) {
    for (const Expected& e : expected) {
      SCOPED_TRACE(std::string(e.menu) + " · " + e.entry);
      focus(inTable);
      ASSERT_TRUE(waitUntil(idle));
      QWidget* menu = choices_test::choiceNamed(editor->toolbar(), e.menu);
      ASSERT_NE(menu, nullptr);
      const std::vector<choices_test::Entry> entries = choices_test::entriesOf(menu);
      int index = -1;
      for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].enabled) visited.insert(std::string(e.menu) + " · " + entries[i].label.toStdString());
        if (entries[i].label == e.entry) index = static_cast<int>(i);
      }
      ASSERT_GE(index, 0);
      ASSERT_TRUE(entries[static_cast<size_t>(index)].enabled);
      const Value before = topBlock(*editor, inTable ? 2 : 1);
      // A dialog runs its own event loop: a timer closes it once it shows.
      bool shown = false;
      QTimer closer;
      closer.setInterval(20);
      QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
          shown = true;
          closer.stop();
          e.confirmed ? d->accept() : d->reject();
        }
      });
      if (!e.applied || e.confirmed) closer.start();
      choices_test::pick(editor->toolbar(), e.menu, index);
      if (!e.applied) {
        EXPECT_TRUE(waitUntil([&] { return shown; }));
        continue;
      }
      EXPECT_TRUE(waitUntil([&] { return idle() && e.applied(before, topBlock(*editor, inTable ? 2 : 1)); }))
          << editor->status().toStdString();
    }
  };
  visit(paragraph, false);
  focus(false);
  editor->insertTable(2, 3, "Visits", true);
  ASSERT_TRUE(waitUntil([&] { return view::kind(topBlock(*editor, 2)) == "table" && idle(); }));
  visit(table, true);
  // Every entry that was offered was picked.
  std::set<std::string> picked;
  for (const auto* list : {&paragraph, &table})
    for (const Expected& e : *list) picked.insert(std::string(e.menu) + " · " + e.entry);
  for (const std::string& offered : visited) EXPECT_TRUE(picked.count(offered)) << offered;
  EXPECT_EQ(choices_test::choiceNames(editor->toolbar()),
            (std::vector<QString>{"Table tools", "Text style", "Alignment", "Lists", "Indentation"}));
}

TEST(RichInWorkspace, PicturesKeepALightPageInEveryThemeAndDirection) {
  Profile profile;
  auto state = shell_test::start(1200, 800);
  for (const char* id : {"report", "document-demo"}) {
    RichDocument* editor = openDocument(*state, id);
    ASSERT_NE(editor, nullptr) << id;
    for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
      QApplication::setLayoutDirection(direction);
      for (bool dark : {false, true}) {
        workspace::VelmarApp::applyTheme(dark);
        state->rebuild();
        drain(50);
        editor = shownDocument(*state);
        ASSERT_NE(editor, nullptr);
        QImage picture = state->grab().toImage();
        std::string name = std::string("rich-") + id + (dark ? "-dark" : "-light") +
                           (direction == Qt::RightToLeft ? "-rtl" : "-ltr") + ".png";
        EXPECT_TRUE(picture.save(QCoreApplication::applicationDirPath() + "/" + QString::fromStdString(name)));
        // The first field's text is dark on a light page.
        editors::ProseField* field = editor->fields().front();
        QRect box(field->mapTo(state.get(), QPoint(0, 0)), field->size());
        int lightest = 0, darkest = 255;
        for (int x = box.left(); x < box.right(); x += 2)
          for (int y = box.top(); y < box.bottom(); y += 2) {
            int l = QColor(picture.pixel(x, y)).lightness();
            lightest = std::max(lightest, l);
            darkest = std::min(darkest, l);
          }
        EXPECT_GT(lightest, 230) << name;
        EXPECT_LT(darkest, 120) << name;
      }
    }
    QApplication::setLayoutDirection(Qt::LeftToRight);
    workspace::VelmarApp::applyTheme(false);
  }
}

// ---- Keys as a user types them ---------------------------------------------

// The offscreen platform leaves no window active when a dialog closes; a
// window manager hands the activation back to the window below.
void reactivate(QWidget* window) {
  window->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(window));
}

// A new rich document made through "New" and its dialog, shown in its editor.
RichDocument* createDocument(workspace::WorkspaceState& state) {
  state.show();
  reactivate(&state);
  shell_test::createDocument(state);
  EXPECT_TRUE(waitUntil([&] { return shownDocument(state) && !shownDocument(state)->fields().empty(); }));
  reactivate(&state);
  return shownDocument(state);
}

// A block path of the editor's subject from the steps after the subject id.
Value pathOf(RichDocument& editor, std::initializer_list<const char*> steps) {
  rt::ValueList out{Value::text(editor.subjectId())};
  for (const char* step : steps) out.push_back(Value::text(step));
  return Value::list(std::move(out));
}

// The text of a block as the item's worker holds it; "<none>" without the
// block.
std::string storedText(workspace::WorkspaceState& state, const Value& path) {
  Value stored = state.session()->document(state.activeSubject());
  std::string key = editors::pathKey(path), out = "<none>";
  view::walk(view::slot(stored, view::views::document::kBlocks), [&](const Value& block) {
    if (editors::pathKey(view::slot(block, view::views::block::kPath)) != key) return true;
    out = editors::proseText(block).toStdString();
    return false;
  });
  return out;
}

std::string focusedPath() {
  auto* field = qobject_cast<editors::ProseField*>(QApplication::focusWidget());
  return field ? editors::pathKey(field->path()) : "no field has the focus";
}

// Waits until the editor is idle and its caret is placed (a frame later).
void settle(RichDocument& editor) {
  EXPECT_TRUE(waitUntil([&] { return !editor.holdsInput(); })) << editor.status().toStdString();
  drain(50);
}

// Each key goes to whatever has the keyboard focus, as from a keyboard, and
// the next one follows once the edit has come back as a new view. The focus
// stays put all the while: a move in between, even one that comes back,
// runs other widgets' focus handlers and resets the input method.
void typeAsUser(RichDocument& editor, const std::string& word) {
  int moves = 0;
  QMetaObject::Connection counting = QObject::connect(qApp, &QApplication::focusChanged, [&] { ++moves; });
  for (char c : word) {
    QTest::keyClick(static_cast<QWidget*>(nullptr), c);
    settle(editor);
  }
  QObject::disconnect(counting);
  EXPECT_EQ(moves, 0) << "the focus moved while \"" << word << "\" was typed";
}

void pressKey(RichDocument& editor, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(static_cast<QWidget*>(nullptr), key, modifiers);
  settle(editor);
}

// A control of the toolbar's present row (a redrawn row's old controls
// linger until they are deleted).
QToolButton* toolbarButton(RichDocument& editor, const QString& tip) {
  for (auto* b : editor.toolbar()->findChildren<QToolButton*>())
    if (b->toolTip() == tip && editor.toolbar()->layout()->indexOf(b) >= 0) return b;
  return nullptr;
}

void chooseFromMenu(RichDocument& editor, const QString& menu, const QString& entry) {
  auto* button = qobject_cast<ui::ToolbarMenu*>(toolbarButton(editor, menu));
  ASSERT_NE(button, nullptr) << menu.toStdString();
  ASSERT_TRUE(button->isEnabled()) << menu.toStdString();
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return button->popup() && button->popup()->isVisible(); }));
  for (QToolButton* b : button->popup()->entryButtons())
    if (b->accessibleName() == entry) {
      QTest::mouseClick(b, Qt::LeftButton);
      return settle(editor);
    }
  FAIL() << "no entry " << entry.toStdString();
}

// Presses "Insert table" and, once its dialog is shown and active, hands it
// to `answer`.
void insertTable(RichDocument& editor, const std::function<void(QDialog&)>& answer) {
  bool answered = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isActiveWindow() || answered) return;
    answered = true;
    answer(*dialog);
    for (auto* b : dialog->findChildren<QToolButton*>())
      if (b->toolTip() == "Insert table" && dialog->isVisible()) QTest::mouseClick(b, Qt::LeftButton);
  });
  poll.start(10);
  QToolButton* insert = toolbarButton(editor, "Insert table");
  ASSERT_NE(insert, nullptr);
  QTest::mouseClick(insert, Qt::LeftButton);
  EXPECT_TRUE(answered);
  reactivate(editor.window());
  settle(editor);
}

void confirmAsOffered(QDialog&) {}

// A click right of the last line of a field, as at the end of a paragraph.
void clickAtEnd(RichDocument& editor, const Value& path) {
  editors::ProseField* field = editor.field(path);
  ASSERT_NE(field, nullptr) << editors::pathKey(path);
  QTextCursor end(field->document());
  end.movePosition(QTextCursor::End);
  QPoint right(field->viewport()->width() - 2, field->cursorRect(end).center().y());
  QTest::mouseClick(field->viewport(), Qt::LeftButton, {}, right);
  settle(editor);
}

// A click where the user points: on whatever the window draws there.
void clickAt(QWidget* window, QPoint at) {
  QWidget* target = window->childAt(at);
  ASSERT_NE(target, nullptr);
  QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(window, at));
}

// Saves the cell that holds `field`, border and background included.
void savePictureOfCell(editors::ProseField* field, const std::string& name) {
  QWidget* cell = field;
  while (cell && cell->objectName() != "cell") cell = cell->parentWidget();
  ASSERT_NE(cell, nullptr);
  EXPECT_TRUE(cell->grab().save(QCoreApplication::applicationDirPath() + "/" + QString::fromStdString(name)));
}

// After each structural command the caret stands in the text it names, and
// a word typed right away, each key after the view of the last came back,
// is stored whole.
TEST(RichInWorkspace, TypingRightAfterAStructuralCommandKeepsEveryKey) {
  Profile profile;
  auto state = shell_test::start();
  RichDocument* editor = createDocument(*state);
  ASSERT_NE(editor, nullptr);
  editor->fields().front()->setFocus();
  typeAsUser(*editor, "Notes");
  ASSERT_EQ(storedText(*state, pathOf(*editor, {"content", "0", "content"})), "Notes");
  struct Step {
    const char* command;
    std::function<void()> act;
    const char* word;
    Value stored;  // the block that takes the word
    const char* text;
    const char* picture;  // saved in light and dark when not null
  } steps[] = {
      {"insert table",
       [&] {
         clickAtEnd(*editor, pathOf(*editor, {"content", "0", "content"}));
         insertTable(*editor, confirmAsOffered);
       },
       "Alpha", pathOf(*editor, {"content", "1", "children", "0", "children", "0", "content"}), "Alpha",
       "rich-typed-cell"},
      {"insert row", [&] { chooseFromMenu(*editor, "Table tools", "Insert row below"); }, "Beta",
       pathOf(*editor, {"content", "1", "children", "0", "children", "0", "content"}), "BetaAlpha", nullptr},
      {"split paragraph",
       [&] {
         clickAtEnd(*editor, pathOf(*editor, {"content", "0", "content"}));
         pressKey(*editor, Qt::Key_Return);
       },
       "Gamma", pathOf(*editor, {"content", "1", "content"}), "Gamma", nullptr},
      {"insert list", [&] { chooseFromMenu(*editor, "Lists", "Bullet list"); }, "Delta",
       pathOf(*editor, {"content", "1", "children", "0", "content"}), "GammaDelta", nullptr},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command);
    step.act();
    // The command's view comes back from the worker and its restore puts the
    // caret in the named text; on a loaded machine that may take longer than
    // settle()'s pause, and keys typed before it would go to the menu.
    ASSERT_TRUE(waitUntil([&] { return focusedPath() == editors::pathKey(step.stored); })) << focusedPath();
    typeAsUser(*editor, step.word);
    EXPECT_EQ(storedText(*state, step.stored), step.text) << editor->status().toStdString();
    EXPECT_EQ(focusedPath(), editors::pathKey(step.stored));
    if (!step.picture) continue;
    for (bool dark : {false, true}) {
      workspace::VelmarApp::applyTheme(dark);
      state->rebuild();
      drain(50);
      savePictureOfCell(editor->field(step.stored), std::string(step.picture) + (dark ? "-dark" : "-light") + ".png");
    }
    workspace::VelmarApp::applyTheme(false);
    state->rebuild();
    settle(*editor);
    EXPECT_EQ(focusedPath(), editors::pathKey(step.stored)) << "a change of scheme keeps the caret";
  }
}

// Keys typed every 30 ms, without waiting for the worker's answers, apply
// in the order typed: those after Enter land in the new paragraph. Ctrl+End
// and Ctrl+Home reach the ends of the whole document.
TEST(RichInWorkspace, FastKeysAfterEnterLandAfterTheBreak) {
  Profile profile;
  auto state = shell_test::start();
  RichDocument* editor = createDocument(*state);
  ASSERT_NE(editor, nullptr);
  editor->fields().front()->setFocus();
  typeAsUser(*editor, "notes.");
  clickAtEnd(*editor, pathOf(*editor, {"content", "0", "content"}));
  auto typeFast = [](const std::string& keys) {
    for (char c : keys) {
      if (c == '\n')
        QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return);
      else
        QTest::keyClick(static_cast<QWidget*>(nullptr), c);
      QTest::qWait(30);
    }
  };
  typeFast("\nRun2\nend");
  settle(*editor);
  const std::pair<const char*, const char*> stored[] = {{"0", "notes."}, {"1", "Run2"}, {"2", "end"}};
  for (auto [block, text] : stored) EXPECT_EQ(storedText(*state, pathOf(*editor, {"content", block, "content"})), text);

  pressKey(*editor, Qt::Key_Home, Qt::ControlModifier);
  typeFast("<");
  pressKey(*editor, Qt::Key_End, Qt::ControlModifier);
  typeFast(">");
  settle(*editor);
  EXPECT_EQ(storedText(*state, pathOf(*editor, {"content", "0", "content"})), "<notes.");
  EXPECT_EQ(storedText(*state, pathOf(*editor, {"content", "2", "content"})), "end>");
}

// Picks an entry of the dialog's chooser that shows `label` above it, with
// the arrow keys.
void choose(QDialog& dialog, const QString& label, int entry) {
  QComboBox* chooser = nullptr;
  for (QLabel* l : dialog.findChildren<QLabel*>())
    if (l->text() == label && l->isVisible()) chooser = qobject_cast<QComboBox*>(l->buddy());
  ASSERT_NE(chooser, nullptr) << "no chooser labelled " << label.toStdString();
  chooser->setFocus();
  for (int press = 0; press < chooser->count() && chooser->currentIndex() != entry; ++press)
    QTest::keyClick(chooser, chooser->currentIndex() < entry ? Qt::Key_Down : Qt::Key_Up);
  EXPECT_EQ(chooser->currentIndex(), entry) << label.toStdString();
}

// The dialog labels the name field and the two choosers; what is chosen
// through them is the table the worker stores.
TEST(RichInWorkspace, TheInsertTableDialogLabelsItsFields) {
  Profile profile;
  auto state = shell_test::start();
  RichDocument* editor = openDocument(*state, "report");
  ASSERT_NE(editor, nullptr);
  clickAtEnd(*editor, pathOf(*editor, {"content", "0", "content"}));
  insertTable(*editor, [](QDialog& dialog) {
    std::map<QString, QWidget*> labelled;
    for (QLabel* l : dialog.findChildren<QLabel*>())
      if (l->isVisible() && l->buddy()) labelled[l->text()] = l->buddy();
    ASSERT_TRUE(labelled.count("Table name"));
    auto* name = qobject_cast<QLineEdit*>(labelled["Table name"]);
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->hasFocus());
    name->selectAll();
    QTest::keyClicks(name, "Visits");
    choose(dialog, "Rows", 1);
    choose(dialog, "Columns", 3);
    dialog.grab().save(QCoreApplication::applicationDirPath() + "/rich-insert-table-dialog.png");
  });
  Value table;
  view::walk(view::slot(state->session()->document(state->activeSubject()), view::views::document::kBlocks), [&](const Value& b) {
    if (view::kind(b) == "table") table = b;
    return table.is_null();
  });
  ASSERT_FALSE(table.is_null());
  EXPECT_EQ(view::text(table, view::views::block::kName), "Visits");
  const auto& rows = view::items(table, view::views::block::kChildren);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(view::items(rows[0], view::views::block::kChildren).size(), 4u);
}

// A new document holding "Notes", a table of one row of two cells and
// "End", with the caret in the first cell.
class RichTableInWorkspace : public testing::Test {
 protected:
  void SetUp() override {
    state = shell_test::start();
    editor = createDocument(*state);
    ASSERT_NE(editor, nullptr);
    editor->fields().front()->setFocus();
    typeAsUser(*editor, "Notes");
    pressKey(*editor, Qt::Key_Return);
    typeAsUser(*editor, "End");
    clickAtEnd(*editor, pathOf(*editor, {"content", "0", "content"}));
    insertTable(*editor, [](QDialog& dialog) {
      choose(dialog, "Rows", 0);
      choose(dialog, "Columns", 1);
    });
  }
  Value cell(const char* column) {
    return pathOf(*editor, {"content", "1", "children", "0", "children", column, "content"});
  }

  Profile profile;
  std::unique_ptr<workspace::WorkspaceWindow> state;
  RichDocument* editor = nullptr;
};

// Tab and Shift+Tab go from block to block in the order of the document,
// out of the table's last cell into the paragraph after it; the last block
// keeps the focus. Each letter typed afterwards is stored where the caret
// went.
TEST_F(RichTableInWorkspace, TabMovesBetweenBlocksAndKeepsTheFocusInTheDocument) {
  const Value secondCell = cell("1");
  const Value end = pathOf(*editor, {"content", "2", "content"});
  struct Move {
    const char* what;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    Value to;
    const char* letter;
    const char* stored;
  } moves[] = {
      {"Tab to the next cell", Qt::Key_Tab, Qt::NoModifier, secondCell, "b", "b"},
      {"Tab out of the last cell", Qt::Key_Tab, Qt::NoModifier, end, "c", "cEnd"},
      {"Shift+Tab back into the cell", Qt::Key_Backtab, Qt::ShiftModifier, secondCell, "d", "bd"},
      {"Tab again", Qt::Key_Tab, Qt::NoModifier, end, "e", "ecEnd"},
      {"Tab from the last block", Qt::Key_Tab, Qt::NoModifier, end, "f", "efcEnd"},
  };
  for (const Move& move : moves) {
    SCOPED_TRACE(move.what);
    pressKey(*editor, move.key, move.modifiers);
    EXPECT_EQ(focusedPath(), editors::pathKey(move.to));
    typeAsUser(*editor, move.letter);
    EXPECT_EQ(storedText(*state, move.to), move.stored);
  }
}

// Whichever way the caret leaves a cell, the selection it had there is
// dropped: only the focused cell draws one.
TEST_F(RichTableInWorkspace, OnlyTheFocusedCellShowsASelection) {
  const Value first = cell("0"), second = cell("1");
  typeAsUser(*editor, "Alpha");
  pressKey(*editor, Qt::Key_Tab);
  typeAsUser(*editor, "Beta");
  // Pixels of a selection's highlight, focused or not, in a field.
  auto highlighted = [](editors::ProseField* field) {
    QImage picture = field->grab().toImage();
    const QRgb marks[] = {field->palette().color(QPalette::Active, QPalette::Highlight).rgb(),
                          field->palette().color(QPalette::Inactive, QPalette::Highlight).rgb()};
    int count = 0;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x)
        for (QRgb mark : marks) count += picture.pixel(x, y) == mark;
    return count;
  };
  struct Leave {
    const char* how;
    Value from, to;
    std::function<void()> go;
  } leaves[] = {
      {"a click into the other cell", second, first,
       [&] {
         editors::ProseField* target = editor->field(first);
         clickAt(state.get(), target->viewport()->mapTo(state.get(), QPoint(4, 4)));
       }},
      {"Tab", first, second, [&] { pressKey(*editor, Qt::Key_Tab); }},
  };
  for (const Leave& leave : leaves) {
    SCOPED_TRACE(leave.how);
    editors::ProseField* from = editor->field(leave.from);
    ASSERT_EQ(focusedPath(), editors::pathKey(leave.from));
    pressKey(*editor, Qt::Key_A, Qt::ControlModifier);
    ASSERT_TRUE(from->textCursor().hasSelection());
    ASSERT_GT(highlighted(from), 0) << "the selection is drawn";
    leave.go();
    settle(*editor);
    EXPECT_EQ(focusedPath(), editors::pathKey(leave.to));
    EXPECT_FALSE(from->textCursor().hasSelection());
    EXPECT_EQ(highlighted(from), 0) << "a selection is drawn in the cell the caret left";
  }
  // The texts are untouched by the moves.
  EXPECT_EQ(storedText(*state, first), "Alpha");
  EXPECT_EQ(storedText(*state, second), "Beta");
}

// A click on the page below the last block puts the caret at the end of
// that block, in a new document as in one with text; what is typed next is
// stored there.
TEST(RichInWorkspace, AClickBelowTheLastBlockPutsTheCaretAtItsEnd) {
  Profile profile;
  auto state = shell_test::start();
  RichDocument* editor = createDocument(*state);
  ASSERT_NE(editor, nullptr);
  QWidget* page = editor->findChild<QWidget*>("richPage");
  ASSERT_NE(page, nullptr);
  auto clickBelowTheText = [&] {
    size_t blocks = view::items(editor->view(), view::views::document::kBlocks).size();
    editors::ProseField* last = editor->field(view::slot(topBlock(*editor, blocks - 1), view::views::block::kPath));
    ASSERT_NE(last, nullptr);
    QPoint below = last->mapTo(page, QPoint(last->width() / 2, last->height() + 120));
    clickAt(state.get(), page->mapTo(state.get(), below));
    settle(*editor);
  };
  struct Case {
    const char* what;
    std::function<void()> before;
    const char* word;
    Value stored;
    const char* text;
  } cases[] = {
      {"a new document", [] {}, "Alpha", pathOf(*editor, {"content", "0", "content"}), "Alpha"},
      {"the caret in the first of two paragraphs",
       [&] {
         pressKey(*editor, Qt::Key_Return);
         typeAsUser(*editor, "Beta");
         editors::ProseField* first = editor->field(pathOf(*editor, {"content", "0", "content"}));
         clickAt(state.get(), first->viewport()->mapTo(state.get(), QPoint(1, 4)));
         ASSERT_EQ(focusedPath(), editors::pathKey(first->path()));
       },
       "!", pathOf(*editor, {"content", "1", "content"}), "Beta!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    clickBelowTheText();
    EXPECT_EQ(focusedPath(), editors::pathKey(c.stored));
    typeAsUser(*editor, c.word);
    EXPECT_EQ(storedText(*state, c.stored), c.text);
  }
}

}  // namespace
