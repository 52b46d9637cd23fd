// The database studio inside the workspace: a database item created from
// the welcome panel, tables made from a preset or through the SQL editor,
// the table browsed in pages of 200, sorted, filtered, saved as a view,
// records added, edited and removed through their dialogs, refusals where
// they belong, and the rows again after a restart.
#include <QtCore/QCoreApplication>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTableWidget>

#include <string>

#include "editors/database/database.h"
#include "editors/database/studio_dialogs.h"
#include "tests/workspace/screen/support.h"
#include "workspace/app/app.h"

namespace {

using editors::DatabaseStudio;
using shell_test::Profile;
using shell_test::waitUntil;

DatabaseStudio* studioOf(workspace::WorkspaceState& state) {
  return dynamic_cast<DatabaseStudio*>(state.screen()->shownEditor());
}

// The studio's own controls of the present build (the replaced build is
// hidden until it goes).
QAbstractButton* button(DatabaseStudio& studio, const QString& tooltip) {
  for (QAbstractButton* b : studio.findChildren<QAbstractButton*>())
    if (b->toolTip() == tooltip && b->isVisibleTo(&studio)) return b;
  return nullptr;
}
QString text(DatabaseStudio& studio, const QString& name) {
  for (QLabel* l : studio.findChildren<QLabel*>(name))
    if (l->isVisibleTo(&studio)) return l->text();
  return "(none)";
}
bool enabled(DatabaseStudio& studio, const QString& tooltip) {
  QAbstractButton* b = button(studio, tooltip);
  return b && b->isEnabled();
}

// Presses the action once it is enabled and waits until the workspace is
// idle again and the studio has been built from its state.
void press(workspace::WorkspaceState& state, const QString& tooltip) {
  ASSERT_TRUE(waitUntil([&] { return studioOf(state) && enabled(*studioOf(state), tooltip); }))
      << tooltip.toStdString() << " busy " << state.database.operationRunning << state.database.queryRunning
      << " query mode " << state.database.queryMode << " table " << state.database.table << " error "
      << state.database.error;
  button(*studioOf(state), tooltip)->click();
  ASSERT_TRUE(waitUntil([&] {
    DatabaseStudio* studio = studioOf(state);
    return studio && !studio->busy() && !state.database.operationRunning && !state.database.checkpointPending;
  }, 60000));
  shell_test::drain(30);
}

bool idle(workspace::WorkspaceState& state) {
  DatabaseStudio* studio = studioOf(state);
  return studio && !studio->busy() && !state.database.operationRunning && !state.database.checkpointPending;
}

// Presses an action that opens a dialog and gives the dialog once it shows.
template <class Dialog>
Dialog* openDialog(workspace::WorkspaceState& state, const QString& tooltip) {
  EXPECT_TRUE(waitUntil([&] { return studioOf(state) && enabled(*studioOf(state), tooltip); })) << tooltip.toStdString();
  if (!studioOf(state) || !button(*studioOf(state), tooltip)) return nullptr;
  button(*studioOf(state), tooltip)->click();
  Dialog* shown = nullptr;
  EXPECT_TRUE(waitUntil([&] {
    for (Dialog* d : studioOf(state)->findChildren<Dialog*>())
      if (d->isVisible()) shown = d;
    return shown != nullptr;
  })) << tooltip.toStdString();
  return shown;
}

// A control of a dialog by its accessible name, tooltip or object name.
template <class Control>
Control* control(QWidget& dialog, const QString& name) {
  for (Control* c : dialog.findChildren<Control*>())
    if ((c->accessibleName() == name || c->toolTip() == name || c->objectName() == name) && c->isVisibleTo(&dialog))
      return c;
  return nullptr;
}

// Types into a record dialog's field: a line, or the growing text of a
// text column.
void fill(QWidget& dialog, const QString& name, const QString& text) {
  if (auto* line = dialog.findChild<QLineEdit*>(name)) return line->setText(text);
  auto* area = dialog.findChild<QPlainTextEdit*>(name);
  ASSERT_NE(area, nullptr) << name.toStdString();
  area->setPlainText(text);
}

void choose(QComboBox* box, const QString& text) {
  ASSERT_NE(box, nullptr) << text.toStdString();
  int at = box->findText(text);
  ASSERT_GE(at, 0) << text.toStdString();
  box->setCurrentIndex(at);
  emit box->activated(at);
}

// Presses a dialog's button and waits until the dialog closed and the
// studio is idle again.
void finish(workspace::WorkspaceState& state, QDialog* dialog, const QString& tooltip) {
  auto* pressed = control<QAbstractButton>(*dialog, tooltip);
  ASSERT_NE(pressed, nullptr) << tooltip.toStdString();
  pressed->click();
  ASSERT_TRUE(waitUntil([&] { return idle(state); }, 60000)) << tooltip.toStdString();
  shell_test::drain(30);
}

// The grid's header texts and the cells of its first column.
QStringList headers(DatabaseStudio& studio) {
  QStringList out;
  for (QTableWidget* grid : studio.findChildren<QTableWidget*>("results")) {
    if (!grid->isVisibleTo(&studio)) continue;
    for (int c = 0; c < grid->columnCount(); ++c) out << grid->horizontalHeaderItem(c)->text();
  }
  return out;
}
QString cell(DatabaseStudio& studio, int row, int column) {
  for (QTableWidget* grid : studio.findChildren<QTableWidget*>("results"))
    if (grid->isVisibleTo(&studio) && grid->item(row, column)) return grid->item(row, column)->text();
  return "(none)";
}
void tapHeader(workspace::WorkspaceState& state, int column) {
  ASSERT_TRUE(waitUntil([&] { return idle(state); }));
  for (QTableWidget* grid : studioOf(state)->findChildren<QTableWidget*>("results"))
    if (grid->isVisibleTo(studioOf(state))) emit grid->horizontalHeader()->sectionClicked(column);
  ASSERT_TRUE(waitUntil([&] { return idle(state); }, 60000));
  shell_test::drain(30);
}

// The database page's studio with a new database open.
void openNewDatabase(workspace::WorkspaceState& state) {
  ASSERT_TRUE(shell_test::await(state.select("database")).ok());
  ASSERT_TRUE(waitUntil([&] { return studioOf(state) != nullptr; }));
  press(state, "Create database");
}

void runSql(workspace::WorkspaceState& state, const std::string& sql) {
  DatabaseStudio* studio = studioOf(state);
  ASSERT_NE(studio, nullptr);
  auto* editor = studio->findChild<QPlainTextEdit*>("sql");
  if (!editor || !editor->isVisibleTo(studio)) {
    press(state, "SQL editor");
    editor = studioOf(state)->findChild<QPlainTextEdit*>("sql");
  }
  ASSERT_NE(editor, nullptr);
  editor->setPlainText(QString::fromStdString(sql));
  press(state, "Run query");
}

TEST(DatabaseStudio, CreateFillBrowseInPagesAndFindTheRowsAfterARestart) {
  Profile profile;
  std::string itemId;
  {
    auto state = shell_test::start();
    ASSERT_TRUE(shell_test::await(state->select("database")).ok());
    ASSERT_TRUE(waitUntil([&] { return studioOf(*state) != nullptr; }));
    DatabaseStudio* studio = studioOf(*state);
    EXPECT_EQ(text(*studio, "title"), "A place for your records");
    EXPECT_EQ(button(*studio, "Close database"), nullptr);
    EXPECT_EQ(button(*studio, "Next page"), nullptr) << "no footer before a database is open";

    press(*state, "Create database");
    studio = studioOf(*state);
    ASSERT_NE(studio, nullptr);
    itemId = state->database.openItemId;
    ASSERT_EQ(itemId.rfind("item-", 0), 0u) << itemId;
    EXPECT_EQ(text(*studio, "title"), "Records, made useful.");
    EXPECT_EQ(text(*studio, "toolbarTitle"), "Your tables");
    EXPECT_FALSE(enabled(*studio, "Use results"));

    runSql(*state, R"(CREATE TABLE "stock" ("id" bigserial PRIMARY KEY, "name" text, "count" integer))");
    runSql(*state, R"(INSERT INTO "stock" ("name", "count") SELECT 'item ' || g, g FROM generate_series(1, 201) g)");
    studio = studioOf(*state);
    EXPECT_EQ(text(*studio, "toolbarTitle"), "Query results");
    EXPECT_EQ(text(*studio, "status").toStdString().rfind("INSERT 0 201", 0), 0u) << text(*studio, "status").toStdString();
    EXPECT_FALSE(enabled(*studio, "Next page")) << "SQL results do not page";

    press(*state, "Refresh records");
    studio = studioOf(*state);
    EXPECT_EQ(text(*studio, "toolbarTitle"), "stock");
    EXPECT_EQ(text(*studio, "status"), "200 records · page 1");
    EXPECT_EQ(text(*studio, "page"), "1");
    EXPECT_FALSE(enabled(*studio, "Previous page"));

    press(*state, "Next page");
    studio = studioOf(*state);
    EXPECT_EQ(text(*studio, "status"), "1 records · page 2");
    EXPECT_EQ(text(*studio, "page"), "2");
    EXPECT_FALSE(enabled(*studio, "Next page"));
    EXPECT_TRUE(enabled(*studio, "Previous page"));

    // A statement the engine refuses leaves what is shown and says why;
    // the next action clears it.
    runSql(*state, "SELECT * FROM missing");
    studio = studioOf(*state);
    EXPECT_EQ(text(*studio, "error").toStdString().rfind("SQL 42P01", 0), 0u) << text(*studio, "error").toStdString();
    EXPECT_EQ(text(*studio, "toolbarTitle"), "stock");
    EXPECT_EQ(text(*studio, "status"), "1 records · page 2");
    press(*state, "Previous page");
    studio = studioOf(*state);
    EXPECT_EQ(text(*studio, "error"), "(none)");
    EXPECT_EQ(text(*studio, "status"), "200 records · page 1");
  }

  // The rows were checkpointed into the item: its source holds the
  // engine's image, and a new start finds them.
  std::optional<storage::StoredItem> stored = profile.record(itemId);
  ASSERT_TRUE(stored.has_value());
  EXPECT_NE(stored->source.find("tavrel-pg-checkpoint"), std::string::npos);
  EXPECT_GT(editors::base64Decode(editors::DatabaseModel::readItem(stored->source).image).size(), 1000u);
  auto state = shell_test::start();
  ASSERT_TRUE(shell_test::await(state->select(itemId), 60000).ok());
  ASSERT_TRUE(waitUntil([&] { return studioOf(*state) != nullptr && state->database.host; }, 60000));
  press(*state, "Refresh records");
  EXPECT_EQ(text(*studioOf(*state), "status"), "200 records · page 1");
  EXPECT_TRUE(enabled(*studioOf(*state), "Next page"));
}

// The road from a new database to a kept, filtered view of a preset table:
// the table dialog's "Inventory", 201 rows through SQL, pages, sorting by
// a header, a record added and one refused because it changed meanwhile,
// a filter, and a view saved under a trimmed name.
TEST(DatabaseStudio, InventoryPresetPagedSortedFilteredEditedAndSavedAsAView) {
  Profile profile;
  auto state = shell_test::start();
  openNewDatabase(*state);
  EXPECT_FALSE(enabled(*studioOf(*state), "Add record")) << "no table yet";
  EXPECT_FALSE(enabled(*studioOf(*state), "Filter records"));

  auto* table = openDialog<editors::TableDialog>(*state, "Create your first table");
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(state->database.operationRunning) << "the studio stays busy behind its dialog";
  EXPECT_EQ(studioOf(*state)->findChild<QWidget*>("progress"), nullptr) << "no progress strip behind a dialog";
  choose(control<QComboBox>(*table, "Starting point"), "Inventory");
  shell_test::drain(30);
  EXPECT_EQ(control<QLineEdit>(*table, "Table name")->text(), "inventory");
  EXPECT_EQ(control<QLineEdit>(*table, "Field 2")->text(), "quantity");
  EXPECT_EQ(control<QLineEdit>(*table, "Field 5"), nullptr);
  finish(*state, table, "Create table");
  DatabaseStudio* studio = studioOf(*state);
  EXPECT_EQ(text(*studio, "toolbarTitle"), "inventory");
  EXPECT_EQ(headers(*studio), QStringList({"id ↑", "item", "quantity", "price", "in_stock", ""}));

  runSql(*state, "INSERT INTO inventory (item, quantity) SELECT 'part ' || g, g % 7 FROM generate_series(1, 201) g");
  press(*state, "Refresh records");
  studio = studioOf(*state);
  EXPECT_EQ(text(*studio, "status"), "200 records · page 1");
  EXPECT_TRUE(enabled(*studio, "Next page"));
  press(*state, "Next page");
  EXPECT_EQ(text(*studioOf(*state), "status"), "1 records · page 2");
  EXPECT_TRUE(enabled(*studioOf(*state), "Edit record 1")) << "the grid's actions count from 1 on every page";
  EXPECT_EQ(button(*studioOf(*state), "Edit record 2"), nullptr);

  // A header tap sorts from the first page; a second tap turns the order.
  tapHeader(*state, 2);
  studio = studioOf(*state);
  EXPECT_EQ(text(*studio, "status"), "200 records · page 1");
  EXPECT_EQ(headers(*studio).at(2), "quantity ↑");
  EXPECT_EQ(cell(*studio, 0, 2), "0");
  tapHeader(*state, 2);
  studio = studioOf(*state);
  EXPECT_EQ(headers(*studio).at(2), "quantity ↓");
  EXPECT_EQ(cell(*studio, 0, 2), "6");
  EXPECT_EQ(cell(*studio, 0, 3), "—") << "a null shows a dash";
  tapHeader(*state, 0);

  // Adding: the key is supplied automatically, nullable fields start empty.
  auto* adding = openDialog<editors::RecordDialog>(*state, "Add record");
  ASSERT_NE(adding, nullptr);
  EXPECT_EQ(control<QWidget>(*adding, "id"), nullptr);
  auto* price = control<QLineEdit>(*adding, "price");
  ASSERT_NE(price, nullptr);
  EXPECT_FALSE(price->isEnabled()) << "a nullable field starts as null";
  fill(*adding, "item", "lamp");
  fill(*adding, "quantity", "many");
  control<QAbstractButton>(*adding, "Save record")->click();
  ASSERT_TRUE(waitUntil([&] { return !adding->saving() && control<QLabel>(*adding, "error") &&
                                     !control<QLabel>(*adding, "error")->text().isEmpty(); }));
  EXPECT_TRUE(control<QLabel>(*adding, "error")->text().startsWith("SQL 22P02")) << "the engine's refusal, in the dialog";
  EXPECT_EQ(adding->findChild<QPlainTextEdit*>("item")->toPlainText(), "lamp") << "what was entered stays";
  fill(*adding, "quantity", "3");
  QCheckBox* priceNull = nullptr;
  for (QCheckBox* box : adding->findChildren<QCheckBox*>())
    if (box->parentWidget() == price->parentWidget()) priceNull = box;
  ASSERT_NE(priceNull, nullptr);
  priceNull->setChecked(false);
  price->setText("12.50");
  finish(*state, adding, "Save record");
  EXPECT_EQ(text(*studioOf(*state), "status"), "Record saved");
  EXPECT_EQ(text(*studioOf(*state), "error"), "(none)");
  auto count = [&](const std::string& where) {
    platform::Result<editors::QueryReport> r =
        shell_test::await(state->database.query("SELECT count(*) FROM inventory WHERE " + where), 60000);
    return r.ok() && !r.value().rows.empty() ? r.value().rows[0][0].value_or("?") : "(failed)";
  };
  EXPECT_EQ(count("item = 'lamp' AND price = 12.50 AND in_stock IS NULL"), "1");

  // Editing a record that changed meanwhile is refused in the dialog.
  auto* editing = openDialog<editors::RecordDialog>(*state, "Edit record 1");
  ASSERT_NE(editing, nullptr);
  EXPECT_FALSE(control<QLineEdit>(*editing, "id")->isEnabled()) << "the key is shown, not editable";
  ASSERT_TRUE(shell_test::await(state->database.query("UPDATE inventory SET quantity = 99 WHERE id = 1"), 60000).ok());
  fill(*editing, "item", "renamed");
  control<QAbstractButton>(*editing, "Save record")->click();
  ASSERT_TRUE(waitUntil([&] { return !editing->saving() && !control<QLabel>(*editing, "error")->text().isEmpty(); }));
  EXPECT_EQ(control<QLabel>(*editing, "error")->text(), "This record changed or was removed. Refresh before trying again.");
  control<QAbstractButton>(*editing, "Close dialog")->click();
  ASSERT_TRUE(waitUntil([&] { return idle(*state); }));
  EXPECT_EQ(count("item = 'renamed'"), "0");

  // The filter reads nothing until applied, then returns to page 1.
  press(*state, "Filter records");
  studio = studioOf(*state);
  choose(studio->findChild<QComboBox*>("Field/"), "item");
  ASSERT_TRUE(waitUntil([&] { return studioOf(*state)->findChild<QComboBox*>("Field/item") != nullptr; }));
  auto* value = studioOf(*state)->findChild<QLineEdit*>("filterValue");
  ASSERT_NE(value, nullptr);
  value->setText("part 1_");
  emit value->textEdited(value->text());
  EXPECT_EQ(text(*studioOf(*state), "status"), "Record saved") << "choosing a field reads nothing";
  press(*state, "Apply filter");
  EXPECT_EQ(text(*studioOf(*state), "status"), "0 records · page 1") << "'_' is no wildcard";
  value = studioOf(*state)->findChild<QLineEdit*>("filterValue");
  value->setText("part 1");
  emit value->textEdited(value->text());
  press(*state, "Apply filter");
  EXPECT_EQ(text(*studioOf(*state), "status"), "111 records · page 1");

  auto* naming = openDialog<editors::SaveViewDialog>(*state, "Save a view");
  ASSERT_NE(naming, nullptr);
  auto* name = control<QLineEdit>(*naming, "View name");
  EXPECT_EQ(name->text(), "inventory · part 1");
  name->setText("   ");
  control<QAbstractButton>(*naming, "Save view")->click();
  EXPECT_EQ(control<QLabel>(*naming, "error")->text(), "Enter a name");
  EXPECT_TRUE(naming->isVisible());
  name->setText("  first parts ");
  finish(*state, naming, "Save view");
  EXPECT_EQ(text(*studioOf(*state), "status"), "View saved");
  ASSERT_EQ(state->database.views.size(), 1u);
  EXPECT_EQ(state->database.views[0].title, "first parts");
}

// A table without a primary key can be read but not edited: the grid
// says so and has no actions; the narrow layout's cards keep their
// actions, disabled, and number records across pages.
TEST(DatabaseStudio, ATableWithoutAKeyShowsItsNoticeAndNarrowResultsBecomeCards) {
  Profile profile;
  auto state = shell_test::start();
  openNewDatabase(*state);
  runSql(*state, "CREATE TABLE loose (word text, n integer)");
  runSql(*state, "INSERT INTO loose SELECT 'w' || g, g FROM generate_series(1, 3) g");
  press(*state, "Refresh records");
  DatabaseStudio* studio = studioOf(*state);
  EXPECT_EQ(text(*studio, "notice"),
            "This table needs a primary key to safely edit existing records. SQL remains available.");
  EXPECT_EQ(headers(*studio), QStringList({"word ↑", "n"}));
  EXPECT_EQ(button(*studio, "Edit record 1"), nullptr);
  EXPECT_FALSE(enabled(*studio, "Add record"));

  // The offscreen window keeps a width of its own below about 600, so the
  // results area's width is given as its resize would give it.
  studio->resultsResized(559);
  ASSERT_TRUE(waitUntil([&] { return studioOf(*state)->findChild<QWidget*>("cards") != nullptr; }));
  studio = studioOf(*state);
  EXPECT_EQ(text(*studio, "cardTitle"), "Record 1");
  ASSERT_NE(button(*studio, "Edit record 3"), nullptr);
  EXPECT_FALSE(enabled(*studio, "Edit record 3"));
  EXPECT_FALSE(enabled(*studio, "Remove record 3"));
  studio->resultsResized(560);
  ASSERT_TRUE(waitUntil([&] { return !headers(*studioOf(*state)).isEmpty(); }));
}

// The record dialog's fields follow the columns' types: labels, supporting
// texts, keyboards, null boxes and what a save sends.
TEST(DatabaseStudio, TheRecordDialogFollowsEachColumnsType) {
  Profile profile;
  auto state = shell_test::start();
  openNewDatabase(*state);
  runSql(*state,
         "CREATE TABLE kinds (id bigserial PRIMARY KEY, title text NOT NULL, born date, price numeric(8,2), "
         "n integer, s smallint, ok boolean, tags text[])");
  press(*state, "Refresh records");
  auto* dialog = openDialog<editors::RecordDialog>(*state, "Add record");
  ASSERT_NE(dialog, nullptr);
  struct Case {
    const char* column;
    const char* label;
    const char* help;
    bool numericKeys;
  };
  const Case cases[] = {{"title", "title *", "text · enter a database value", false},
                        {"born", "born", "YYYY-MM-DD", false},
                        {"price", "price", "Exact decimal, e.g. 12.50", true},
                        {"n", "n", "Whole number", true},
                        {"s", "s", "smallint · enter a database value", true},
                        {"tags", "tags", "text[] · enter a database value", false}};
  for (const Case& c : cases) {
    QWidget* input = dialog->findChild<QWidget*>(c.column);
    ASSERT_NE(input, nullptr) << c.column;
    QStringList texts;
    for (QLabel* l : input->parentWidget()->findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains(c.label)) << c.column << ": " << texts.join("|").toStdString();
    EXPECT_TRUE(texts.contains(c.help)) << c.column << ": " << texts.join("|").toStdString();
    EXPECT_EQ(bool(input->inputMethodHints() & Qt::ImhFormattedNumbersOnly), c.numericKeys) << c.column;
    EXPECT_EQ(input->isEnabled(), std::string(c.column) == "title") << c.column << ": only the not-null field starts editable";
  }
  EXPECT_NE(dialog->findChild<QPlainTextEdit*>("tags"), nullptr) << "arrays get a growing text field";
  auto* ok = dialog->findChild<QComboBox*>("ok");
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->currentText(), "No");
  finish(*state, dialog, "Save record");
  platform::Result<editors::QueryReport> saved = shell_test::await(
      state->database.query("SELECT title = '', born IS NULL, ok IS NULL, tags IS NULL FROM kinds"), 60000);
  ASSERT_TRUE(saved.ok());
  ASSERT_EQ(saved.value().rows.size(), 1u) << "a blank not-null text is the empty text, not null";
  for (const auto& v : saved.value().rows[0]) EXPECT_EQ(v.value_or("NULL"), "t");

  // Editing a boolean "t" shows "Yes"; a null cell shows its box ticked.
  press(*state, "Refresh records");
  auto* editing = openDialog<editors::RecordDialog>(*state, "Edit record 1");
  ASSERT_NE(editing, nullptr);
  EXPECT_EQ(editing->findChild<QLineEdit*>("id")->text(), "1");
  EXPECT_FALSE(editing->findChild<QLineEdit*>("born")->isEnabled());
  control<QAbstractButton>(*editing, "Close dialog")->click();
  ASSERT_TRUE(waitUntil([&] { return idle(*state); }));

  // Removing asks first; only its own button removes.
  auto* question = openDialog<QDialog>(*state, "Remove record 1");
  ASSERT_NE(question, nullptr);
  control<QAbstractButton>(*question, "Close dialog")->click();
  ASSERT_TRUE(waitUntil([&] { return idle(*state); }));
  EXPECT_NE(button(*studioOf(*state), "Edit record 1"), nullptr) << "declining removes nothing";
  question = openDialog<QDialog>(*state, "Remove record 1");
  ASSERT_NE(question, nullptr);
  finish(*state, question, "Remove record");
  EXPECT_EQ(text(*studioOf(*state), "status"), "Record removed");
  EXPECT_EQ(button(*studioOf(*state), "Edit record 1"), nullptr);
}

// The table dialog's refusals leave it open with the form as it was.
TEST(DatabaseStudio, TheTableDialogShowsTheLibrarysRefusalAndStaysOpen) {
  Profile profile;
  auto state = shell_test::start();
  openNewDatabase(*state);
  auto* dialog = openDialog<editors::TableDialog>(*state, "Create table");
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(control<QAbstractButton>(*dialog, "Remove field 1")->isEnabled()) << "the last field stays";
  control<QLineEdit>(*dialog, "Table name")->setText("people");
  auto* field = control<QLineEdit>(*dialog, "Field 1");
  field->setText("id");
  emit field->textEdited("id");
  control<QAbstractButton>(*dialog, "Create table")->click();
  ASSERT_TRUE(waitUntil([&] {
    QLabel* error = control<QLabel>(*dialog, "error");
    return error && !error->text().isEmpty();
  }));
  EXPECT_EQ(control<QLabel>(*dialog, "error")->text(), "Each field needs a different name; id is reserved");
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(control<QLineEdit>(*dialog, "Table name")->text(), "people");
  EXPECT_TRUE(state->database.tables.empty());

  // A catalogue type for the field: the exact name first, then by display
  // name; parameters only where the type takes them.
  control<QAbstractButton>(*dialog, "All database types for field 1")->click();
  editors::TypeDialog* types = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    types = dialog->findChild<editors::TypeDialog*>();
    auto* list = types ? types->findChild<QListWidget*>("types") : nullptr;
    return list && list->count() > 1;
  }));
  auto* list = types->findChild<QListWidget*>("types");
  auto* search = control<QLineEdit>(*types, "Find a type");
  search->setText("nothing like this");
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->item(0)->text(), "No matching types");
  search->setText("UUID");
  ASSERT_GE(list->count(), 1);
  EXPECT_EQ(list->item(0)->text(), "uuid\nDatabase type · uuid");
  search->setText("stamp");
  ASSERT_GE(list->count(), 2);
  EXPECT_LT(list->item(0)->text(), list->item(1)->text()) << "no exact match: by display name";
  QListWidgetItem* timestamp = nullptr;
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->text().endsWith("· timestamp")) timestamp = list->item(i);
  ASSERT_NE(timestamp, nullptr);
  emit list->itemActivated(timestamp);
  ASSERT_TRUE(waitUntil([&] { return control<QLineEdit>(*dialog, "Type parameters (optional)") != nullptr; }));
  EXPECT_TRUE(control<QLineEdit>(*dialog, "Type parameters (optional)")->isEnabled());
  EXPECT_EQ(control<QComboBox>(*dialog, "Type of field 1")->currentText(), "timestamp without time zone");
  auto* type = control<QComboBox>(*dialog, "Type of field 1");
  choose(type, "Date");
  ASSERT_TRUE(waitUntil([&] { return control<QLineEdit>(*dialog, "Type parameters (optional)") == nullptr; }));
  control<QAbstractButton>(*dialog, "Close dialog")->click();
  ASSERT_TRUE(waitUntil([&] { return idle(*state); }));
}

// Pictures of the studio, wide and compact, light and dark, for whoever
// changes its look: the build folder gets database-studio-*.png.
TEST(DatabaseStudio, PicturesWideAndCompactInLightAndDark) {
  // The offscreen window does not shrink once shown: each width starts its own.
  for (int width : {1200, 480}) {
    Profile profile;
    auto state = shell_test::start(width, 760);
    state->show();
    openNewDatabase(*state);
    runSql(*state,
           "CREATE TABLE inventory (id bigserial PRIMARY KEY, item text NOT NULL, quantity integer NOT NULL, price "
           "numeric, in_stock boolean)");
    runSql(*state,
           "INSERT INTO inventory (item, quantity, price, in_stock) VALUES ('Desk lamp', 12, 24.50, true), "
           "('Notebook', 140, 3.20, true), ('Stapler', 0, 8.75, false), ('Monitor arm', 4, NULL, true)");
    press(*state, "SQL editor");
    press(*state, "Refresh records");
    press(*state, "Filter records");
    const bool wide = studioOf(*state)->wide();
    EXPECT_EQ(wide, width >= 800) << "window " << state->width();
    for (bool dark : {false, true}) {
      workspace::VelmarApp::applyTheme(dark);
      state->rebuild();
      shell_test::drain(200);
      QImage picture = state->grab().toImage();
      const QString name = QString("database-studio-%1-%2.png").arg(wide ? "wide" : "compact", dark ? "dark" : "light");
      EXPECT_TRUE(picture.save(QCoreApplication::applicationDirPath() + "/" + name)) << name.toStdString();
    }
    workspace::VelmarApp::applyTheme(false);
  }
}

}  // namespace
