// A download of the open item replaces its live editor under the editor
// the user is typing in: the next keystroke reaches the new live editor, and
// keystrokes typed while the download is taken in are never dropped. The
// "download" is a newer version written to the store by a second live
// editor, then taken in as a sync run does it.
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include "editors/rich/rich.h"
#include "editors/grid/view.h"
#include "editors/rich/view.h"
#include "tests/editors/grid_support.h"
#include "workspace/hosting/live_editor.h"

namespace {

using editors::RichDocument;
using editors::SpreadsheetGrid;
using rt::Value;
using shell_test::await;
using shell_test::drain;
using shell_test::Profile;
using shell_test::waitUntil;
using workspace::EditorPtr;
using workspace::LiveEditor;
using workspace::WorkspaceState;
namespace view = editors::view;

template <class Control>
Control* shownAs(WorkspaceState& state) {
  return dynamic_cast<Control*>(state.view()->shownEditor());
}

template <class Control>
Control* open(WorkspaceState& state, const std::string& id) {
  state.show();
  state.activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&state));
  auto selected = await(state.select(id), 60000);
  EXPECT_TRUE(selected.ok()) << (selected.ok() ? "" : selected.failure().displayText());
  EXPECT_TRUE(waitUntil([&] { return shownAs<Control>(state) != nullptr; }, 60000));
  return shownAs<Control>(state);
}

// Writes a newer version of the item, made by one command on a second live
// editor over what the store holds, as another device's upload would.
void writeNewerVersion(WorkspaceState& state, const std::string& id, const std::string& command,
                       const Value& arguments) {
  auto record = await(state.readItem(id));
  ASSERT_TRUE(record.ok());
  Value source = record.value() ? Value::text(record.value()->source) : Value::text(state.assetText(id));
  Value revision = record.value() ? Value::text(record.value()->revision) : Value();
  auto opened = await(LiveEditor::open(source, revision), 60000);
  ASSERT_TRUE(opened.ok()) << opened.failure().displayText();
  EditorPtr other = opened.value();
  auto ran = await(other->command(command, arguments));
  ASSERT_TRUE(ran.ok()) << ran.failure().displayText();
  auto saved = await(other->save(state.writerFor(id)));
  ASSERT_TRUE(saved.ok()) << saved.failure().displayText();
  await(other->close());
}

// Takes the stored version in as a sync run does after its download.
void takeDownload(WorkspaceState& state, const std::string& id) {
  auto refreshed = await(state.refreshSyncedDocuments({id}, false), 60000);
  ASSERT_TRUE(refreshed.ok()) << refreshed.failure().displayText();
}

RichDocument* openReport(WorkspaceState& state) {
  RichDocument* editor = open<RichDocument>(state, "report");
  EXPECT_TRUE(editor && waitUntil([&] { return !editor->fields().empty(); }, 60000));
  return editor;
}

QString firstText(const EditorPtr& editor) {
  const Value document = editor->document("report");
  Value block = view::element(view::items(document, view::views::document::kBlocks), 0);
  return editors::proseText(block);
}

TEST(DownloadOfTheOpenItem, TheRichDocumentTakesTheNextKeystroke) {
  Profile profile;
  auto state = shell_test::start();
  RichDocument* editor = openReport(*state);
  ASSERT_NE(editor, nullptr);
  const QString before = firstText(state->session());
  EditorPtr replaced = state->session();

  writeNewerVersion(*state, "report", "doc-edit",
                    shell_test::docEdit("report", 0, before.toStdString(), "Downloaded"));
  takeDownload(*state, "report");
  ASSERT_NE(state->session(), replaced) << "the download replaced the live editor";
  ASSERT_EQ(shownAs<RichDocument>(*state), editor) << "the editor shown stays, with its caret";
  editors::ProseField* field = editor->fields().front();
  ASSERT_EQ(field->text(), "Downloaded");

  field->setFocus();
  field->setSelection(10, 10);
  QTest::keyClicks(field, "!");
  ASSERT_TRUE(waitUntil([&] { return field->pending() == 0 && !editor->busy(); }));
  EXPECT_TRUE(editor->retainedDrafts().empty()) << editor->status().toStdString();
  EXPECT_EQ(firstText(state->session()), "Downloaded!");
  EXPECT_TRUE(waitUntil([&] {
    auto record = profile.record("report");
    return record && record->source.find("Downloaded!") != std::string::npos;
  })) << "the keystroke is saved";
}

// Keys typed at every moment of taking a download in (from before its flush
// to after its new live editor has opened): each reaches the live editor
// shown afterwards, whichever it is.
TEST(DownloadOfTheOpenItem, KeysTypedWhileItArrivesAreKept) {
  for (int delay : {0, 10, 30, 80}) {
    SCOPED_TRACE(delay);
    Profile profile;
    auto state = shell_test::start();
    RichDocument* editor = openReport(*state);
    ASSERT_NE(editor, nullptr);
    const QString before = firstText(state->session());
    const QString second = editors::proseText(view::element(view::items(editor->view(), view::views::document::kBlocks), 1));
    writeNewerVersion(*state, "report", "doc-edit",
                      shell_test::docEdit("report", 1, second.toStdString(), second.toStdString() + " (new)"));

    editors::ProseField* field = editor->fields().front();
    field->setFocus();
    field->setSelection(0, 0);
    QString typed;
    auto refreshing = state->refreshSyncedDocuments({"report"}, false);
    drain(delay);
    for (char key = 'a'; key <= 'z' && (!refreshing.settled() || typed.isEmpty()); ++key) {
      QTest::keyClicks(QApplication::focusWidget(), QString(QChar(key)));
      typed += QChar(key);
      drain(2);
    }
    ASSERT_TRUE(waitUntil([&] { return refreshing.settled(); }, 60000));
    ASSERT_TRUE(waitUntil([&] { return !shownAs<RichDocument>(*state)->holdsInput(); }));
    RichDocument* shown = shownAs<RichDocument>(*state);
    EXPECT_TRUE(shown->retainedDrafts().empty()) << shown->status().toStdString();
    EXPECT_EQ(shown->fields().front()->text(), typed + before);
    EXPECT_EQ(firstText(state->session()), typed + before) << "every key reached the live editor shown";
  }
}

TEST(DownloadOfTheOpenItem, TheGridTakesTheNextCell) {
  using grid_test::press;
  Profile profile;
  auto state = shell_test::start();
  SpreadsheetGrid* grid = open<SpreadsheetGrid>(*state, "sales");
  ASSERT_NE(grid, nullptr);
  ASSERT_TRUE(waitUntil([&] { return grid->rows() > 0; }, 60000));
  const editors::grid::SheetView* sheet = grid->shownSheet();
  ASSERT_NE(sheet, nullptr);
  const std::string sheetKey = sheet->key, columnKey = sheet->columnViews[1].key;
  EditorPtr replaced = state->session();

  writeNewerVersion(*state, "sales", "cell",
                    shell_test::L({shell_test::T(state->activeSubject()), shell_test::T(sheetKey), shell_test::T("columns"),
                                   shell_test::T(columnKey), shell_test::T("0"), shell_test::T("41")}));
  takeDownload(*state, "sales");
  ASSERT_NE(state->session(), replaced);
  ASSERT_EQ(shownAs<SpreadsheetGrid>(*state), grid);
  EXPECT_EQ(grid->shownSheet()->columnViews[1].value(0), "41");

  grid->select("goto", 1, 1);
  press(grid->gridView(), Qt::Key_7, Qt::NoModifier, "7");
  press(grid->draftField(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return !grid->busy() && !grid->editing(); }));
  EXPECT_FALSE(grid->failed()) << grid->status().toStdString();
  EXPECT_EQ(grid->shownSheet()->columnViews[1].value(1), "7");
  EXPECT_EQ(grid->shownSheet()->columnViews[1].value(0), "41");
}

}  // namespace
