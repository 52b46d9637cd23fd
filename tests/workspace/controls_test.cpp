// The toolbar controls and the item dialogs: headings that cannot close,
// menus built on opening and forced above inside the bottom toolbar, action
// menus enabled by their handlers, sections keeping their state across
// docking, the new-document dialog's kind and title rules, the rename
// dialog's save, and the removal confirmation.
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "tests/workspace/tree_support.h"
#include "workspace/screen/new_document_dialog.h"
#include "interface/toolbar.h"

namespace workspace_test {
namespace {

using ui::ActionMenu;
using platform::Done;
using ui::IconAction;
using ui::IconRole;
using ui::ToolbarMenu;
using ui::ToolbarMenuEntry;

TEST(Controls, DialogHeadingKeepsItsCloseButton) {
  // The third argument makes the heading start as not closable: the close button is shown but
  // disabled, so the layout looks the same in either state.
  QDialog dialog;
  auto* heading = new ui::DialogHeading("Title", false, &dialog);
  dialog.show();
  ASSERT_TRUE(heading->closeButton()->isVisible());
  EXPECT_EQ(heading->closeButton()->accessibleName(), "Close dialog");
  EXPECT_FALSE(heading->closeButton()->isEnabled());
  // This has to come before the click, because QAbstractButton::click does nothing on a disabled
  // button.
  heading->setClosable(true);
  heading->closeButton()->click();
  // Rejected is 0, which is also the result a QDialog starts with, so the visibility check below
  // is what shows that the click closed it.
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_FALSE(dialog.isVisible());
}

TEST(Controls, ToolbarMenuBuildsOnOpeningAndOnlyAChoiceSelects) {
  QWidget window;
  window.resize(400, 600);
  auto* column = new QVBoxLayout(&window);
  int built = 0;
  std::vector<QVariant> chosen;
  // The first callback receives the value of a chosen entry and the second builds the entries.
  // Both capture locals by reference, so built and chosen record what the menu does and when.
  auto* menu = new ui::ToolbarMenu(
      "Insert", true, [&](const QVariant& v) { chosen.push_back(v); },
      [&] {
        ++built;
        // The leading 1 and 2 are the values handed to the choice callback. The fourth field
        // enables an entry, so "Off" is listed but cannot be chosen.
        return std::vector<ui::ToolbarMenuEntry>{{1, "One", {}, true, 48, true}, {2, "Off", {}, false, 48, true}};
      },
      &window);
  column->addWidget(menu);
  column->addStretch();
  window.show();
  EXPECT_EQ(built, 0);
  menu->click();
  ASSERT_TRUE(menu->popup());
  EXPECT_EQ(built, 1);
  EXPECT_FALSE(menu->opensAbove());
  EXPECT_FALSE(menu->popup()->entryButtons()[1]->isEnabled());
  QTest::keyClick(menu->popup(), Qt::Key_Escape);  // dismissed: nothing chosen
  // Either outcome of a dismissal passes, a popup that is gone or one that is only hidden.
  EXPECT_FALSE(menu->popup() && menu->popup()->isVisible());
  EXPECT_TRUE(chosen.empty());

  menu->click();
  // The second opening calls the builder again, so entries follow the state at that moment instead
  // of being kept from the first opening.
  EXPECT_EQ(built, 2);
  menu->popup()->entryButtons()[0]->click();
  EXPECT_EQ(chosen, std::vector<QVariant>{1});

  // A choice made after the button has left the screen is dropped.
  menu->click();
  // The pointer is taken before the button hides, so the choice can still be made on the popup
  // that was open.
  auto* popup = menu->popup();
  menu->hide();
  popup->choose(0);
  // The one value left is the 1 chosen earlier; choose(0) would have added a second.
  EXPECT_EQ(chosen.size(), 1u);
}

TEST(Controls, ActionMenuEnabledByHandlersAndUpwardInTheBottomToolbar) {
  QWidget window;
  window.resize(400, 600);
  int ran = -1;
  // Both handlers are null, so nothing in this menu could run and the whole button is disabled.
  // The menu built further down has one handler among two entries, which is enough to enable it.
  auto* none = new ui::ActionMenu("Format", ui::IconRole::Pencil,
                              {ui::IconAction{ui::IconRole::Add, "Add", nullptr}, ui::IconAction{ui::IconRole::Bin, "Bin", nullptr}}, &window);
  EXPECT_FALSE(none->isEnabled());

  auto* top = new QWidget(&window);
  auto* section = new QWidget(top);
  auto* sectionLayout = new QHBoxLayout(section);
  auto* some = new ui::ActionMenu("Insert", ui::IconRole::Add,
                              {ui::IconAction{ui::IconRole::Add, "", [&] { ran = 0; }}, ui::IconAction{ui::IconRole::Bin, "Bin", nullptr}},
                              section);
  sectionLayout->addWidget(some);
  auto* field = new QLineEdit("typed", top);
  // The sections are addressed by their place in this list: 0 is the one holding the menu, 1 is
  // the text field. The first two arguments match those of setDocked, so the column starts
  // undocked.
  ui::EditorColumn editorColumn(false, 0, {section, field});
  editorColumn.setParent(&window);
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(&editorColumn);
  window.show();
  EXPECT_TRUE(some->isEnabled());
  EXPECT_FALSE(ui::insideBottomToolbar(some));

  some->click();
  ASSERT_TRUE(some->popup());
  // The popup keeps an entry without a handler in its place but disabled, so the indexes match the
  // order in which the actions were given.
  const auto& entries = some->popup()->entryButtons();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]->accessibleName(), "");  // no tooltip, empty label
  EXPECT_FALSE(entries[1]->isEnabled());
  entries[0]->click();
  EXPECT_EQ(ran, 0);

  // Docked: the section moves into the bottom toolbar and keeps its state;
  // its menu then opens above.
  field->setText("kept");
  editorColumn.setDocked(true, 0);
  EXPECT_TRUE(ui::insideBottomToolbar(some));
  EXPECT_TRUE(some->opensAbove());
  // Docking index 1 swaps the sections: the field enters the bottom toolbar and the menu's section
  // leaves it, so only the chosen section is there.
  editorColumn.setDocked(true, 1);
  EXPECT_TRUE(ui::insideBottomToolbar(field));
  EXPECT_FALSE(ui::insideBottomToolbar(some));
  editorColumn.setDocked(false, 1);
  EXPECT_FALSE(ui::insideBottomToolbar(field));
  // The text survives being docked and undocked because the same field widget is moved, not built
  // again.
  EXPECT_EQ(field->text(), "kept");
  // The column is a local object, while a Qt parent deletes the children it still has. It is
  // therefore taken out of the layout and the window before either of them is destroyed.
  layout->removeWidget(&editorColumn);
  editorColumn.setParent(nullptr);
}

TEST(Dialogs, NewDocumentKindsAndTitles) {
  workspace::NewDocumentDialog dialog;
  dialog.show();
  EXPECT_EQ(dialog.titleField()->text(), "Untitled document");
  EXPECT_TRUE(dialog.choiceButton("Document")->selected());
  // The button can be looked up although it is hidden; the kinds of the data group show only when
  // that group is chosen.
  EXPECT_FALSE(dialog.choiceButton("Spreadsheet")->isVisible());
  screenshot(&dialog, "new_document_dialog");

  struct Step {
    const char* press;
    const char* group;
    const char* kind;
    const char* title;
  };
  // The steps share one dialog, so their order matters. "Graphics" and "Data" choose a group
  // together with its first kind, and "Pixelart" and "Database" then change the kind inside that
  // group. For example, "Data" gives data and spreadsheet, and "Database" after it keeps data but
  // makes the kind database.
  const Step steps[] = {
      {"Graphics", "graphics", "graphic", "Untitled drawing"},
      {"Pixelart", "graphics", "pixelart", "Untitled pixelart"},
      {"Data", "data", "spreadsheet", "Untitled spreadsheet"},
      {"Database", "data", "database", "Untitled database"},
      {"Document", "document", "document", "Untitled document"},
  };
  for (const Step& s : steps) {
    dialog.choiceButton(s.press)->click();
    EXPECT_EQ(dialog.group(), s.group) << s.press;
    EXPECT_EQ(dialog.kind(), s.kind) << s.press;
    // The title field still holds a default here, so each choice may replace it with the default
    // of the new kind.
    EXPECT_EQ(dialog.titleField()->text(), s.title) << s.press;
    EXPECT_TRUE(dialog.choiceButton(s.press)->selected()) << s.press;
  }
  // Returns to the graphics group, where the "Pixelart" choice used below belongs.
  dialog.choiceButton("Graphics")->click();
  screenshot(&dialog, "new_document_dialog_graphics");

  // A typed title stays through any choice; a blank one is refused.
  dialog.titleField()->setText("Quarterly plan");
  dialog.choiceButton("Pixelart")->click();
  EXPECT_EQ(dialog.titleField()->text(), "Quarterly plan");
  // Spaces and a tab count as blank, so the dialog stays open with an error and keeps the pixelart
  // kind for the next attempt.
  dialog.titleField()->setText("  \t ");
  control(&dialog, "Create")->click();
  EXPECT_EQ(dialog.error(), "Enter a title");
  EXPECT_TRUE(dialog.isVisible());
  dialog.titleField()->setText("  Sketch  ");
  control(&dialog, "Create")->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  ASSERT_TRUE(dialog.choice());
  // The kind is the one chosen before the refused attempt, and the title is "  Sketch  " without
  // its outer spaces.
  EXPECT_EQ(dialog.choice()->first, "pixelart");
  EXPECT_EQ(dialog.choice()->second, "Sketch");
}

TEST(Dialogs, RenameSavesOnceAndStaysOpenOnFailure) {
  std::vector<QString> asked;
  // The callback returns the future of whatever promise pending holds at the time of the call. The
  // test thereby decides when and how each save ends.
  platform::Promise<platform::Done> pending;
  workspace::RenameDialog dialog("Report", [&](const QString& title) {
    asked.push_back(title);
    return pending.future();
  });
  dialog.show();
  // The old title starts out selected, so typing replaces it at once.
  EXPECT_EQ(dialog.titleField()->selectedText(), "Report");

  dialog.titleField()->setText("   ");
  dialog.save();
  EXPECT_EQ(dialog.error(), "Enter a title");
  // A blank title is refused before the save callback is reached.
  EXPECT_TRUE(asked.empty());

  dialog.titleField()->setText(" Annual report ");
  QTest::keyClick(dialog.titleField(), Qt::Key_Return);
  // Return in the field saves just as save() does, and the callback gets the title without its
  // outer spaces.
  ASSERT_EQ(asked, std::vector<QString>{"Annual report"});
  EXPECT_TRUE(dialog.saving());
  EXPECT_FALSE(dialog.titleField()->isEnabled());
  EXPECT_FALSE(dialog.saveButton()->isEnabled());
  screenshot(&dialog, "rename_dialog_saving");
  dialog.save();           // ignored while saving
  dialog.reject();         // so is escape
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(asked.size(), 1u);

  pending.reject(platform::Failure::state("CONFLICT: Your edits are preserved"));
  // The rejection may reach the dialog through the event loop, so the test waits for saving to end
  // instead of checking at once.
  ASSERT_TRUE(waitUntil([&] { return !dialog.saving(); }));
  EXPECT_EQ(dialog.error(), "Bad state: CONFLICT: Your edits are preserved");
  EXPECT_TRUE(dialog.isVisible());
  screenshot(&dialog, "rename_dialog_error");

  platform::Promise<platform::Done> second;
  // The first promise has already been settled. The callback captured pending by reference, so
  // assigning to it gives the next save a fresh future, one that is already resolved.
  pending = second;
  second.resolve(platform::Done{});
  dialog.save();
  ASSERT_TRUE(waitUntil([&] { return !dialog.isVisible(); }));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(Dialogs, RemoveConfirmsOnlyByItsButton) {
  workspace::RemoveDialog dialog("Report");
  dialog.show();
  // The question is expected to be the last label that findChildren returns, so adding a label
  // after it in the dialog would break this lookup.
  auto* text = dialog.findChildren<QLabel*>().last();
  EXPECT_EQ(text->text(), "Remove “Report” from this workspace? Unsaved changes will be discarded.");
  screenshot(&dialog, "remove_dialog");
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  // The same dialog is shown again after Escape, so the accepted result below can only come from
  // the button.
  dialog.show();
  control(&dialog, "Remove document")->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace workspace_test
