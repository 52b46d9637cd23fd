// The rich-document editor inside the workspace: a text style, a list and a
// table reach the item's worker and come back as new views, undo and redo
// walk them back and forth, and pictures of "report" and "document-demo"
// in light and dark, left-to-right and right-to-left, keep a light page.
#include <QtCore/QCoreApplication>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include "editors/rich/rich.h"
#include "editors/rich/view.h"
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
