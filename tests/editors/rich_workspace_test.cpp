// The rich-document editor inside the workspace: a text style, a list and a
// table reach the item's worker and come back as new views, undo and redo
// walk them back and forth, and pictures of "report" and "document-demo"
// in light and dark, left-to-right and right-to-left, keep a light page.
#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>

#include <functional>
#include <set>

#include "editors/rich/rich.h"
#include "editors/rich/view.h"
#include "tests/editors/choices_support.h"
#include "tests/workspace/screen/support.h"
#include "workspace/app/app.h"

namespace {

using editors::RichDocument;
using rt::Value;
using shell_test::await;
using shell_test::drain;
using shell_test::Profile;
using shell_test::waitUntil;
namespace view = editors::view;

RichDocument* shownDocument(workspace::WorkspaceState& state) {
  return dynamic_cast<RichDocument*>(state.screen()->shownEditor());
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

Value topBlock(RichDocument& editor, size_t i) { return view::slot(view::slot(editor.view(), view::kViewBlocks), i); }

bool firstRunBold(RichDocument& editor, size_t block) {
  return view::flag(view::slot(view::slot(topBlock(editor, block), view::kBlockRuns), 0), view::kRunBold);
}

// Selects a block's field and waits until the editor is idle.
editors::ProseField* selectBlock(RichDocument& editor, size_t block, int start, int end) {
  editors::ProseField* field = editor.field(view::slot(topBlock(editor, block), view::kBlockPath));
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
  const size_t blocks = view::items(editor->view(), view::kViewBlocks).size();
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
  EXPECT_EQ(view::kind(view::slot(view::slot(list, view::kBlockChildren), 0)), "list-item");
  EXPECT_EQ(view::text(view::slot(list, view::kBlockLabels), 0), "1.");

  // A table of two rows and three columns after the list.
  Value item = view::slot(view::slot(list, view::kBlockChildren), 0);
  editors::ProseField* itemField = editor->field(view::slot(item, view::kBlockPath));
  ASSERT_NE(itemField, nullptr);
  itemField->setFocus();
  ASSERT_TRUE(waitUntil([&] { return itemField->hasFocus(); }));
  editor->insertTable(2, 3, "Visits", true);
  auto kinds = [&] {
    std::string out;
    for (const Value& b : view::items(editor->view(), view::kViewBlocks)) out += view::kind(b) + " ";
    return out + "| " + editor->status().toStdString();
  };
  ASSERT_TRUE(waitUntil([&] { return view::kind(topBlock(*editor, 3)) == "table" && idle(); })) << kinds();
  Value table = topBlock(*editor, 3);
  EXPECT_EQ(view::text(table, view::kBlockName), "Visits");
  const auto& rows = view::items(table, view::kBlockChildren);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(view::items(rows[0], view::kBlockChildren).size(), 3u);
  EXPECT_EQ(view::kind(view::slot(view::slot(rows[0], view::kBlockChildren), 0)), "table-header");
  EXPECT_EQ(view::items(editor->view(), view::kViewBlocks).size(), blocks + 1);

  // Undo walks back table, list and style; redo brings the style again.
  editor->history("undo");
  ASSERT_TRUE(waitUntil([&] { return view::kind(topBlock(*editor, 3)) != "table" && idle(); }));
  editor->history("undo");
  ASSERT_TRUE(waitUntil([&] { return view::kind(topBlock(*editor, 2)) == "paragraph" && idle(); }));
  editor->history("undo");
  ASSERT_TRUE(waitUntil([&] { return !firstRunBold(*editor, 1) && idle(); }));
  EXPECT_EQ(view::items(editor->view(), view::kViewBlocks).size(), blocks);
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
    Value item = view::slot(view::slot(topBlock(*editor, 2), view::kBlockChildren), 0);
    editors::ProseField* moved = editor->field(view::slot(item, view::kBlockPath));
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
    return view::flag(view::slot(view::slot(block, view::kBlockRuns), 0), flag);
  };
  auto toggled = [&](size_t flag) {
    return [&, flag](const Value& before, const Value& after) { return run(before, flag) != run(after, flag); };
  };
  auto aligned = [](const char* word) {
    return [word](const Value&, const Value& after) { return view::text(after, view::kBlockAlign) == word; };
  };
  auto count = [](const Value& table, bool columns) {
    const auto& rows = view::items(table, view::kBlockChildren);
    return columns ? view::items(rows.back(), view::kBlockChildren).size() : rows.size();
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
      {"Text style", "Bold", toggled(view::kRunBold)},
      {"Text style", "Italic", toggled(view::kRunItalic)},
      {"Text style", "Underline", toggled(view::kRunUnderline)},
      {"Text style", "Strikethrough", toggled(view::kRunStrikethrough)},
      {"Text style", "Text colour", dialog},
      {"Alignment", "Align center", aligned("center")},
      {"Alignment", "Align right", aligned("end")},
      {"Alignment", "Justify", aligned("justify")},
      {"Alignment", "Align left", aligned("start")},
      {"Lists", "Bullet list", [](const Value&, const Value& a) { return view::kind(a) == "list"; }},
      {"Lists", "Numbered list",
       [](const Value&, const Value& a) { return view::text(view::slot(a, view::kBlockLabels), 0) == "1."; }},
      {"Lists", "Remove list", [](const Value&, const Value& a) { return view::kind(a) == "paragraph"; }},
      {"Indentation", "Increase indent",
       [](const Value& b, const Value& a) { return view::integer(a, view::kBlockIndent) > view::integer(b, view::kBlockIndent); }},
      {"Indentation", "Decrease indent",
       [](const Value& b, const Value& a) { return view::integer(a, view::kBlockIndent) < view::integer(b, view::kBlockIndent); }},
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
    if (inTable) target = view::slot(view::slot(block, view::kBlockChildren), 1);
    while (!editor->field(view::slot(target, view::kBlockPath)) && !view::items(target, view::kBlockChildren).empty())
      target = view::slot(view::slot(target, view::kBlockChildren), 0);
    editors::ProseField* field = editor->field(view::slot(target, view::kBlockPath));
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

}  // namespace
