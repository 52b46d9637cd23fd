// The database studio inside the workspace: a database item created from
// the welcome panel, tables made from a preset or through the SQL editor,
// the table browsed in pages of 200, sorted, filtered, saved as a view,
// records added, edited and removed through their dialogs, refusals where
// they belong, and the rows again after a restart.
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QWheelEvent>
#include <QtNetwork/QSslCertificate>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <map>
#include <string>

#include "editors/database/database.h"
#include "editors/database/studio_dialogs.h"
#include "interface/toolbar.h"
#include "interface/widgets.h"
#include "sql/library/library.h"
#include "storage/storage.h"
#include "tests/storage/server_support.h"
#include "tests/workspace/screen/support.h"
#include "workspace/app/app.h"
#include "workspace/screen/new_document_dialog.h"

namespace {

using editors::DatabaseStudio;
using shell_test::Profile;
using shell_test::waitUntil;

DatabaseStudio* studioOf(workspace::WorkspaceState& state) {
  return dynamic_cast<DatabaseStudio*>(state.view()->shownEditor());
}

// The studio's own controls of the present build (the replaced build is
// hidden until it goes). The surface builder marks each control with its
// node's path: the node's id, and "@" and the item's key inside a list.
QAbstractButton* button(DatabaseStudio& studio, const QString& tooltip) {
  for (QAbstractButton* b : studio.findChildren<QAbstractButton*>())
    if ((b->toolTip() == tooltip || (b->toolTip().isEmpty() && b->text() == tooltip)) && b->isVisibleTo(&studio))
      return b;
  return nullptr;
}
template <class Control = QWidget>
Control* node(DatabaseStudio& studio, const QString& path) {
  for (Control* w : studio.findChildren<Control*>()) {
    const QString at = w->property("ui_path").toString();
    if ((at == path || at.startsWith(path + "@")) && w->isVisibleTo(&studio)) return w;
  }
  return nullptr;
}
QString text(DatabaseStudio& studio, const QString& name) {
  QLabel* shown = node<QLabel>(studio, name);
  return shown ? shown->text() : "(none)";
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
  // The action may start after the click returns, and may be over before
  // the first look: every change of the workspace's state is watched, so
  // its beginning is seen however late or short it is.
  bool begun = false;
  QPointer<DatabaseStudio> shown = studioOf(state);  // the studio whose callback is wrapped
  std::function<void()> told = state.database.onChanged;
  state.database.onChanged = [&begun, &state, told] {
    if (state.database.operationRunning || state.database.queryRunning) begun = true;
    if (told) told();
  };
  button(*studioOf(state), tooltip)->click();
  QCoreApplication::processEvents();  // the screen hands its intent on queued
  waitUntil([&] {
    DatabaseStudio* studio = studioOf(state);
    return begun || !studio || studio->busy() || state.database.operationRunning;
  }, 15000);
  // A studio made meanwhile has set its own callback; the first one's is
  // put back only while that studio lives.
  if (shown && studioOf(state) == shown) state.database.onChanged = told;
  ASSERT_TRUE(waitUntil([&] {
    DatabaseStudio* studio = studioOf(state);
    return studio && !studio->busy() && !state.database.operationRunning && !state.database.checkpointPending;
  }, 60000));
  shell_test::drain(30);
}

// Widgets without a parent that were never shown or hidden: made and lost.
int strayWidgets() {
  int stray = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->windowType() == Qt::Widget && !w->testAttribute(Qt::WA_WState_ExplicitShowHide)) ++stray;
  return stray;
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

// The grid's header texts, in column order, and its cells by row and
// column within the page.
QStringList headers(DatabaseStudio& studio) {
  std::map<int, QString> byColumn;
  for (QWidget* w : studio.findChildren<QWidget*>()) {
    const QString at = w->property("ui_path").toString();
    if (!at.startsWith("header@") || !w->isVisibleTo(&studio)) continue;
    const QString key = at.mid(7);
    const int column = key == "actions" ? 1 << 20 : key.mid(1).toInt();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) byColumn[column] = b->text();
    else if (auto* l = qobject_cast<QLabel*>(w)) byColumn[column] = l->text();
  }
  QStringList out;
  for (const auto& [column, title] : byColumn) out << title;
  return out;
}
// The text a grid cell shows (a null's cell holds its dash in a label).
QString cell(DatabaseStudio& studio, int row, int column) {
  const QString key = QString("@r%1c%2").arg(row).arg(column);
  QLabel* shown = node<QLabel>(studio, "cell" + key);
  if (!shown) {
    if (QWidget* null = node(studio, "nullCell" + key)) shown = null->findChild<QLabel*>();
  }
  return shown ? shown->text() : "(none)";
}
void tapHeader(workspace::WorkspaceState& state, int column) {
  ASSERT_TRUE(waitUntil([&] { return idle(state); }));
  auto* header = node<QAbstractButton>(*studioOf(state), QString("header@h%1").arg(column));
  ASSERT_NE(header, nullptr) << column;
  ASSERT_TRUE(waitUntil([&] {
    header = node<QAbstractButton>(*studioOf(state), QString("header@h%1").arg(column));
    return header && header->isEnabled();
  }));
  header->click();
  QCoreApplication::processEvents();  // the screen hands its intent on queued
  ASSERT_TRUE(waitUntil([&] { return idle(state); }, 60000));
  shell_test::drain(30);
}
// The SQL editor's text field, when it shows.
QPlainTextEdit* sqlField(DatabaseStudio& studio) {
  QWidget* field = node(studio, "sql");
  return field ? field->findChild<QPlainTextEdit*>() : nullptr;
}
QLineEdit* filterValue(DatabaseStudio& studio) {
  QWidget* field = node(studio, "filterValue");
  return field ? field->findChild<QLineEdit*>() : nullptr;
}
// The filter row's drop-down of fields, and the text it shows.
QComboBox* filterField(DatabaseStudio& studio) {
  QWidget* box = node(studio, "filterField");
  if (!box) return nullptr;
  if (auto* combo = qobject_cast<QComboBox*>(box)) return combo;
  return box->findChild<QComboBox*>();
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
  QPlainTextEdit* editor = sqlField(*studio);
  if (!editor) {
    press(state, "SQL editor");
    editor = sqlField(*studioOf(state));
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
    state->show();
    ASSERT_TRUE(shell_test::await(state->select("database")).ok());
    ASSERT_TRUE(waitUntil([&] { return studioOf(*state) != nullptr; }));
    DatabaseStudio* studio = studioOf(*state);
    EXPECT_EQ(text(*studio, "title"), "A place for your records");
    EXPECT_EQ(button(*studio, "Close database"), nullptr);
    // The welcome panel is at most 580 wide, in the middle of its view.
    QWidget* welcome = node(*studio, "welcome");
    ASSERT_NE(welcome, nullptr);
    ASSERT_GT(welcome->parentWidget()->width(), 600);
    EXPECT_EQ(welcome->width(), 580);
    EXPECT_NEAR(welcome->x() + 290, welcome->parentWidget()->width() / 2, 1);
    EXPECT_EQ(button(*studio, "Next page"), nullptr) << "no footer before a database is open";

    press(*state, "Create database");
    studio = studioOf(*state);
    ASSERT_NE(studio, nullptr);
    itemId = state->database.openItemId;
    ASSERT_EQ(itemId.rfind("item-", 0), 0u) << itemId;
    EXPECT_EQ(text(*studio, "title"), "Records, made useful.");
    EXPECT_EQ(text(*studio, "toolbarTitle"), "Your tables");
    EXPECT_FALSE(enabled(*studio, "Use results"));

    auto* table = openDialog<editors::TableDialog>(*state, "Create your first table");
    ASSERT_NE(table, nullptr);
    choose(control<QComboBox>(*table, "Starting point"), "Inventory");
    shell_test::drain(30);
    finish(*state, table, "Create table");
    EXPECT_EQ(text(*studioOf(*state), "toolbarTitle"), "inventory");
    runSql(*state, "INSERT INTO inventory (item, quantity) SELECT 'part ' || g, g FROM generate_series(1, 201) g");
    studio = studioOf(*state);
    EXPECT_EQ(text(*studio, "toolbarTitle"), "Query results");
    EXPECT_EQ(text(*studio, "status").toStdString().rfind("INSERT 0 201", 0), 0u) << text(*studio, "status").toStdString();
    EXPECT_FALSE(enabled(*studio, "Next page")) << "SQL results do not page";

    press(*state, "Refresh records");
    studio = studioOf(*state);
    EXPECT_EQ(text(*studio, "toolbarTitle"), "inventory");
    EXPECT_EQ(text(*studio, "status"), "200 records · page 1");
    EXPECT_TRUE(enabled(*studio, "Next page"));
    EXPECT_EQ(text(*studio, "page"), "1");
    EXPECT_FALSE(enabled(*studio, "Previous page"));
    // Each data column is at least 190 wide; the actions column keeps 100.
    auto* grid = node(*studio, "results") ? node(*studio, "results")->findChild<ui::UiGridLayout*>() : nullptr;
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->columns(), 6);
    EXPECT_GE(grid->columnWidth(), 190);
    EXPECT_EQ(grid->widthOf(5), 100);
    EXPECT_EQ(grid->widthOf(0), grid->columnWidth());
    // The cards are built as they come into view too, down to the last.
    studio->resultsResized(559);
    ASSERT_TRUE(waitUntil([&] { return node(*studioOf(*state), "cards") != nullptr; }));
    auto cards = [&] {
      int built = 0;
      for (QWidget* w : studioOf(*state)->findChildren<QWidget*>()) {
        const QString at = w->property("ui_path").toString();
        built += at.startsWith("card@") && !at.contains('/') && w->isVisibleTo(studioOf(*state)) ? 1 : 0;
      }
      return built;
    };
    EXPECT_GT(cards(), 0);
    EXPECT_LT(cards(), 20) << "of 200";
    auto* cardsView = node<QScrollArea>(*studioOf(*state), "cardsScroll");
    ASSERT_NE(cardsView, nullptr);
    for (int i = 0; i < 100 && cards() < 200; ++i) {
      cardsView->verticalScrollBar()->setValue(cardsView->verticalScrollBar()->maximum());
      shell_test::drain(10);
    }
    EXPECT_EQ(cards(), 200);
    EXPECT_EQ(text(*studioOf(*state), "cardTitle@r199"), "Record 200");
    studio->resultsResized(560);
    ASSERT_TRUE(waitUntil([&] { return node(*studioOf(*state), "results") != nullptr; }));
    studio = studioOf(*state);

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
    EXPECT_EQ(text(*studio, "toolbarTitle"), "inventory");
    EXPECT_EQ(text(*studio, "status"), "1 records · page 2");
    press(*state, "Previous page");
    studio = studioOf(*state);
    EXPECT_EQ(text(*studio, "error"), "(none)");
    EXPECT_EQ(text(*studio, "status"), "200 records · page 1");
    // The studio was rebuilt while busy too, and each build put all it made
    // inside itself.
    EXPECT_EQ(strayWidgets(), 0);
  }

  // The rows were checkpointed into the item: its source holds the
  // engine's image, and a new start finds them.
  std::optional<storage::StoredItem> stored = profile.record(itemId);
  ASSERT_TRUE(stored.has_value());
  EXPECT_NE(stored->source.find("tavrel-pg-checkpoint"), std::string::npos);
  // The "image" is the engine's binary image (a CBOR map, not the text
  // form), and a fresh engine restores the rows from it.
  const std::string image = editors::base64Decode(editors::DatabaseModel::readItem(stored->source).image);
  ASSERT_GT(image.size(), 1000u);
  EXPECT_EQ(uint8_t(image.front()) & 0xE0, 0xA0) << "a CBOR map";
  {
    auto opened = shell_test::await(editors::DatabaseHost::open(true, false));
    ASSERT_TRUE(opened.ok());
    std::shared_ptr<editors::DatabaseHost> engine = opened.value();
    ASSERT_TRUE(shell_test::await(engine->restore(image)).ok());
    auto counted = shell_test::await(engine->query("SELECT count(*) FROM inventory"));
    ASSERT_TRUE(counted.ok());
    EXPECT_EQ(counted.value().rows.at(0).at(0), "201");
    shell_test::await(engine->close());
  }
  auto state = shell_test::start();
  state->show();
  ASSERT_TRUE(shell_test::await(state->select(itemId), 60000).ok());
  ASSERT_TRUE(waitUntil([&] { return studioOf(*state) != nullptr && state->database.host; }, 60000));
  press(*state, "Refresh records");
  EXPECT_EQ(text(*studioOf(*state), "status"), "200 records · page 1");
  EXPECT_TRUE(enabled(*studioOf(*state), "Next page"));
}

// The engine of a database item reads the zone document the program ships.
TEST(DatabaseStudio, NamedTimeZonesWorkInTheSqlEditor) {
  Profile profile;
  auto state = shell_test::start();
  openNewDatabase(*state);
  runSql(*state, "SET TimeZone = 'Europe/Berlin'");
  EXPECT_EQ(text(*studioOf(*state), "error"), "(none)");
  runSql(*state, "SELECT '2024-07-01 12:00:00+00'::timestamptz::text AS summer, "
                 "('2024-01-01 12:00:00+00'::timestamptz AT TIME ZONE 'America/New_York')::text AS winter");
  DatabaseStudio* studio = studioOf(*state);
  EXPECT_EQ(text(*studio, "error"), "(none)");
  EXPECT_EQ(headers(*studio), (QStringList{"summer", "winter"}));
  EXPECT_EQ(cell(*studio, 0, 0), "2024-07-01 14:00:00+02");
  EXPECT_EQ(cell(*studio, 0, 1), "2024-01-01 07:00:00");
}

// The SQL editor runs a script of several statements as one transaction,
// as psql's simple query does: the last statement's rows, or its first
// failure with nothing of the script kept.
TEST(DatabaseStudio, TheSqlEditorRunsAScriptAsOneTransaction) {
  Profile profile;
  auto state = shell_test::start();
  openNewDatabase(*state);
  struct Case {
    std::string sql, error, count;
  };
  const Case cases[] = {
      {"CREATE TABLE a (n integer); INSERT INTO a VALUES (1), (2);\nSELECT count(*)::text || ';' AS n FROM a;", "",
       "2;"},
      {"INSERT INTO a VALUES (3); SELECT * FROM missing", "SQL 42P01", "2;"},
      {"INSERT INTO a VALUES (4); -- the last one\nSELECT 'é;' AS n", "", "3;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    runSql(*state, c.sql);
    const std::string error = text(*studioOf(*state), "error").toStdString();
    if (c.error.empty()) EXPECT_EQ(error, "(none)");
    else EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    runSql(*state, "SELECT count(*)::text || ';' AS n FROM a");
    EXPECT_EQ(cell(*studioOf(*state), 0, 0).toStdString(), c.count);
  }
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
  EXPECT_EQ(node(*studioOf(*state), "progress"), nullptr) << "no progress strip behind a dialog";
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
  // The grid builds the rows in view; a browse that reads the same rows
  // keeps them through the busy spell (their actions only disabled).
  int builtRows = 0;
  for (QWidget* w : studio->findChildren<QWidget*>())
    builtRows += w->property("ui_path").toString().startsWith("row@") ? 1 : 0;
  EXPECT_GT(builtRows, 0);
  EXPECT_LT(builtRows, 40) << "of 200";
  QPointer<QAbstractButton> firstEdit = button(*studio, "Edit record 1");
  ASSERT_TRUE(firstEdit);
  press(*state, "Filter records");
  press(*state, "Apply filter");
  press(*state, "Filter records");
  EXPECT_EQ(button(*studioOf(*state), "Edit record 1"), firstEdit.data());
  EXPECT_TRUE(firstEdit->isEnabled());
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
  ASSERT_TRUE(waitUntil([&] { return !adding->saving() && control<QLabel>(*adding, "quantity error") &&
                                     !control<QLabel>(*adding, "quantity error")->text().isEmpty(); }));
  EXPECT_TRUE(control<QLabel>(*adding, "quantity error")->text().startsWith("SQL 22P02"))
      << "the engine's refusal, in the dialog beside its field";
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
  choose(filterField(*studio), "item");
  ASSERT_TRUE(waitUntil([&] { return state->database.filterColumn == "item" && filterField(*studioOf(*state)) &&
                                     filterField(*studioOf(*state))->currentText() == "item"; }));
  auto* value = filterValue(*studioOf(*state));
  ASSERT_NE(value, nullptr);
  value->setText("part 1_");
  emit value->textEdited(value->text());
  EXPECT_EQ(text(*studioOf(*state), "status"), "Record saved") << "choosing a field reads nothing";
  press(*state, "Apply filter");
  EXPECT_EQ(text(*studioOf(*state), "status"), "0 records · page 1") << "'_' is no wildcard";
  value = filterValue(*studioOf(*state));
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
  runSql(*state, "INSERT INTO loose SELECT 'w' || g, nullif(g, 2) FROM generate_series(1, 3) g");
  press(*state, "Refresh records");
  DatabaseStudio* studio = studioOf(*state);
  // A null shows a dimmed dash that says what it is; an empty text is empty.
  QWidget* null = node(*studio, "nullCell");
  ASSERT_NE(null, nullptr);
  EXPECT_EQ(null->property("ui_path").toString(), "nullCell@r1c1");
  EXPECT_EQ(null->toolTip(), "Empty (null)");
  ASSERT_NE(null->findChild<QLabel*>(), nullptr);
  EXPECT_EQ(null->findChild<QLabel*>()->text(), "—");
  EXPECT_EQ(text(*studio, "notice"),
            "This table needs a primary key to safely edit existing records. SQL remains available.");
  EXPECT_EQ(headers(*studio), QStringList({"word ↑", "n"}));
  EXPECT_EQ(button(*studio, "Edit record 1"), nullptr);
  EXPECT_FALSE(enabled(*studio, "Add record"));

  // The offscreen window keeps a width of its own below about 600, so the
  // results area's width is given as its resize would give it.
  studio->resultsResized(559);
  ASSERT_TRUE(waitUntil([&] { return node(*studioOf(*state), "cards") != nullptr; }));
  studio = studioOf(*state);
  EXPECT_EQ(text(*studio, "cardTitle"), "Record 1");
  ASSERT_NE(button(*studio, "Edit record 3"), nullptr);
  EXPECT_FALSE(enabled(*studio, "Edit record 3"));
  EXPECT_FALSE(enabled(*studio, "Remove record 3"));
  studio->resultsResized(560);
  ASSERT_TRUE(waitUntil([&] { return !headers(*studioOf(*state)).isEmpty(); }));
}

// The narrow layout has no navigation: the "Table" drop-down selects a
// table and the "Saved views" menu opens a view.
TEST(DatabaseStudio, TheNarrowSelectorChoosesTablesAndOpensSavedViews) {
  Profile profile;
  auto state = shell_test::start(480, 760);
  state->show();
  openNewDatabase(*state);
  ASSERT_FALSE(studioOf(*state)->wide());
  EXPECT_EQ(node(*studioOf(*state), "navigation"), nullptr);
  EXPECT_EQ(node(*studioOf(*state), "tableChoice"), nullptr) << "no tables, no drop-down";
  EXPECT_EQ(button(*studioOf(*state), "Saved views"), nullptr) << "no views, no menu";
  runSql(*state, "CREATE TABLE a (id bigserial PRIMARY KEY, n integer)");
  runSql(*state, "CREATE TABLE b (id bigserial PRIMARY KEY, word text)");
  runSql(*state, "INSERT INTO b (word) VALUES ('one'), ('two')");
  press(*state, "Refresh records");
  EXPECT_EQ(text(*studioOf(*state), "toolbarTitle"), "a");
  // The toolbar keeps one row and scrolls sideways.
  auto* toolbar = node<QScrollArea>(*studioOf(*state), "toolbar");
  ASSERT_NE(toolbar, nullptr);
  QWidget* first = button(*studioOf(*state), "Create table");
  QWidget* title = node(*studioOf(*state), "toolbarTitle");
  ASSERT_TRUE(first && title);
  const QPoint firstAt = first->mapTo(toolbar, QPoint(0, first->height() / 2));
  const QPoint titleAt = title->mapTo(toolbar, QPoint(0, title->height() / 2));
  EXPECT_NEAR(firstAt.y(), titleAt.y(), 2);
  EXPECT_GT(titleAt.x(), firstAt.x());

  QWidget* choice = node(*studioOf(*state), "tableChoice");
  ASSERT_NE(choice, nullptr);
  choose(choice->findChild<QComboBox*>(), "b");
  ASSERT_TRUE(waitUntil([&] { return state->database.table == "b" && idle(*state); }, 60000));
  shell_test::drain(30);
  EXPECT_EQ(text(*studioOf(*state), "toolbarTitle"), "b");
  EXPECT_EQ(text(*studioOf(*state), "status"), "2 records · page 1");

  auto* naming = openDialog<editors::SaveViewDialog>(*state, "Save a view");
  ASSERT_NE(naming, nullptr);
  control<QLineEdit>(*naming, "View name")->setText("Words");
  finish(*state, naming, "Save view");
  press(*state, "Saved views");
  QAbstractButton* entry = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    entry = node<QAbstractButton>(*studioOf(*state), "savedView");
    return entry != nullptr;
  }));
  EXPECT_EQ(entry->text(), "Words");
  entry->click();
  QCoreApplication::processEvents();
  ASSERT_TRUE(waitUntil([&] { return idle(*state) && text(*studioOf(*state), "toolbarTitle") == "Words"; }, 60000));
  EXPECT_EQ(text(*studioOf(*state), "status"), "Saved view · first 200 records");
  EXPECT_EQ(node(*studioOf(*state), "savedView"), nullptr) << "the menu closes on a choice";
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

// The wheel rolled over the table dialog's drop-downs on the way down the
// field list leaves them as they were; a focused one follows the wheel.
TEST(DatabaseStudio, TheWheelChangesOnlyAFocusedDropDown) {
  Profile profile;
  auto state = shell_test::start();
  openNewDatabase(*state);
  auto* dialog = openDialog<editors::TableDialog>(*state, "Create table");
  ASSERT_NE(dialog, nullptr);
  dialog->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
  auto roll = [](QComboBox* box) {
    const QPoint at = box->rect().center();
    QWheelEvent wheel(at, box->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(box, &wheel);
  };
  for (const char* name : {"Starting point", "Type of field 1"}) {
    SCOPED_TRACE(name);
    auto* box = control<QComboBox>(*dialog, name);
    ASSERT_NE(box, nullptr);
    const int before = box->currentIndex();
    roll(box);
    EXPECT_EQ(box->currentIndex(), before) << "an unfocused drop-down keeps its value";
    box->setFocus();
    roll(box);
    EXPECT_NE(box->currentIndex(), before) << "a focused one follows the wheel";
  }
  for (bool dark : {false, true}) {
    workspace::VelmarApp::applyTheme(dark);
    shell_test::drain(30);
    EXPECT_TRUE(dialog->grab().save(QCoreApplication::applicationDirPath() + "/table-dialog-" +
                                    (dark ? "dark" : "light") + ".png"));
  }
  workspace::VelmarApp::applyTheme(false);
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

// The "Use results" dialog, shown over the workspace; null when it did not
// show in time.
workspace::UseResultsDialog* useResultsDialog(workspace::WorkspaceState& state) {
  EXPECT_TRUE(waitUntil([&] { return studioOf(state) && enabled(*studioOf(state), "Use results"); }));
  if (!studioOf(state)) return nullptr;
  button(*studioOf(state), "Use results")->click();
  QCoreApplication::processEvents();  // the screen hands its intent on queued
  workspace::UseResultsDialog* shown = nullptr;
  EXPECT_TRUE(waitUntil([&] {
    for (auto* d : state.findChildren<workspace::UseResultsDialog*>())
      if (d->isVisible()) shown = d;
    return shown != nullptr;
  }));
  return shown;
}

// Picks a target of the dialog and waits for the workspace's message.
void useResultsIn(workspace::WorkspaceState& state, workspace::UseResultsDialog& dialog, const QString& target,
                  const std::string& message) {
  ui::IconButton* pick = dialog.targetButton(target);
  ASSERT_NE(pick, nullptr) << target.toStdString();
  pick->click();
  ASSERT_TRUE(waitUntil([&] { return state.messageText() == message && !state.database.operationRunning; }, 60000))
      << state.messageText() << " · studio error " << state.database.error;
  shell_test::drain(30);
}

QStringList targetLabels(workspace::UseResultsDialog& dialog) {
  QStringList out;
  for (QLabel* l : dialog.findChildren<QLabel*>())
    if (l->buddy() && qobject_cast<ui::IconButton*>(l->buddy())) out << l->text();
  return out;
}

// The shown rows copied into a new report and a new spreadsheet, each
// saved as an item of its own; after the rows changed the same browse is
// offered as a refresh of each copy, which rewrites it in place.
TEST(DatabaseStudio, ResultsGoIntoAReportAndASpreadsheetAndRefreshAfterTheDataChanged) {
  Profile profile;
  auto state = shell_test::start();
  openNewDatabase(*state);
  const std::string database = state->database.openItemId;
  runSql(*state, "CREATE TABLE stock (id bigserial PRIMARY KEY, name text, amount numeric)");
  runSql(*state, "INSERT INTO stock (name, amount) VALUES ('bolt', 12.50), ('nut', NULL)");
  press(*state, "Refresh records");

  workspace::UseResultsDialog* dialog = useResultsDialog(*state);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->titleField()->text(), "stock");
  EXPECT_EQ(targetLabels(*dialog).mid(0, 2), QStringList({"New report", "New spreadsheet"}));
  dialog->grab().save(QCoreApplication::applicationDirPath() + "/database-use-results.png");
  useResultsIn(*state, *dialog, "New report", "Snapshot created and saved on this device");
  const std::string report = state->activeItem();
  ASSERT_EQ(report.rfind("item-", 0), 0u) << report;
  std::optional<storage::StoredItem> stored = profile.record(report);
  ASSERT_TRUE(stored.has_value());
  EXPECT_NE(stored->source.find("velmar-snapshot-snapshot1"), std::string::npos) << stored->source;
  EXPECT_NE(stored->source.find("\"12.50\""), std::string::npos);
  EXPECT_NE(stored->source.find("database-snapshots"), std::string::npos);
  QImage picture = state->grab().toImage();
  picture.save(QCoreApplication::applicationDirPath() + "/database-snapshot-report.png");

  ASSERT_TRUE(shell_test::await(state->select(database), 60000).ok());
  dialog = useResultsDialog(*state);
  ASSERT_NE(dialog, nullptr);
  dialog->titleField()->setText("  stock sheet ");
  useResultsIn(*state, *dialog, "New spreadsheet", "Snapshot created and saved on this device");
  const std::string sheet = state->activeItem();
  stored = profile.record(sheet);
  ASSERT_TRUE(stored.has_value());
  EXPECT_NE(stored->source.find("snapshot1"), std::string::npos) << stored->source;
  EXPECT_NE(stored->source.find("12.50"), std::string::npos);
  EXPECT_NE(stored->source.find("\"stock sheet\""), std::string::npos) << "the trimmed title";

  // The SQL editor's results have no query to keep: nothing to use.
  ASSERT_TRUE(shell_test::await(state->select(database), 60000).ok());
  runSql(*state, "UPDATE stock SET amount = 99.25 WHERE name = 'bolt'");
  EXPECT_FALSE(enabled(*studioOf(*state), "Use results"));
  press(*state, "Refresh records");
  dialog = useResultsDialog(*state);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(targetLabels(*dialog).contains("Refresh “stock” in stock")) << targetLabels(*dialog).join(" | ").toStdString();
  EXPECT_TRUE(targetLabels(*dialog).contains("Refresh “stock sheet” in stock sheet"));
  useResultsIn(*state, *dialog, "Refresh “stock” in stock", "Snapshot refreshed");
  EXPECT_EQ(state->activeItem(), report);
  stored = profile.record(report);
  ASSERT_TRUE(stored.has_value());
  EXPECT_NE(stored->source.find("\"99.25\""), std::string::npos) << stored->source;
  EXPECT_EQ(stored->source.find("\"12.50\""), std::string::npos);
  EXPECT_EQ(stored->source.find("snapshot2"), std::string::npos) << "rewritten in place, not added";

  ASSERT_TRUE(shell_test::await(state->select(database), 60000).ok());
  dialog = useResultsDialog(*state);
  ASSERT_NE(dialog, nullptr);
  useResultsIn(*state, *dialog, "Refresh “stock sheet” in stock sheet", "Snapshot refreshed");
  stored = profile.record(sheet);
  ASSERT_TRUE(stored.has_value());
  EXPECT_NE(stored->source.find("99.25"), std::string::npos) << stored->source;
}

// An engine image of a table with two rows, in the given checkpoint mode,
// from an engine of the test's own opened on the studio's database name.
std::string shopImage(const char* mode) {
  using rt::Value;
  auto step = [](Value request) { return pg_library::f_pg_library(std::move(request)); };
  const Value clock = Value::integer(1765000000000000), entropy = Value::bytes(std::string(32, '\x2a'));
  Value state = rt::item_at(step(Value::list({Value::text("open"), Value(), Value::text("velmar-records"), Value(), Value(), clock,
                                              entropy})),
                            pg_library::library_result::kState);
  for (const char* sql : {"CREATE TABLE t (id serial PRIMARY KEY, name text)", "INSERT INTO t (name) VALUES ('a'), (NULL)"})
    state = rt::item_at(step(Value::list({Value::text("query"), state, Value::text(sql), Value::list(), clock, entropy})),
                        pg_library::library_result::kState);
  Value image = pg_library::f_pg_server(Value::list({Value::text("checkpoint"), state, Value::text(mode)}));
  return std::string(rt::item_at(image, pg_library::library_result::kPayload).bytes_view());
}

// A database item written elsewhere with its image in the text form opens
// like one in the binary form; a text image of another schema is refused
// with the engine's message, and the studio stays usable.
TEST(DatabaseStudio, AnItemHoldingATextImageOpensAndOneWithAnotherSchemaIsRefused) {
  Profile profile;
  auto state = shell_test::start();
  const std::string textImage = shopImage("text");
  ASSERT_EQ(textImage.rfind("%tavrel 0 brastel/postgres-image/v0\n\n", 0), 0u);
  std::string otherSchema = textImage;
  otherSchema.replace(0, std::string("%tavrel 0 brastel/postgres-image/v0").size(), "%tavrel 0 brastel/other-image/v0");
  struct Item {
    std::string id, image;
  };
  const Item items[] = {{"item-00000000000000a1", textImage}, {"item-00000000000000a2", otherSchema}};
  for (const Item& item : items) {
    std::string source = editors::DatabaseModel::itemSource(std::nullopt, item.id, "Shop", editors::base64Encode(item.image));
    ASSERT_TRUE(shell_test::await(state->store->write(item.id, source, std::nullopt)).ok());
  }

  ASSERT_TRUE(shell_test::await(state->select(items[0].id), 60000).ok());
  ASSERT_TRUE(waitUntil([&] { return studioOf(*state) && state->database.results && idle(*state); }, 60000))
      << state->messageText() << " · " << state->database.error;
  EXPECT_EQ(state->database.tables, std::vector<std::string>({"t"}));
  EXPECT_EQ(text(*studioOf(*state), "status"), "2 records · page 1");
  EXPECT_EQ(cell(*studioOf(*state), 1, 1), "—");

  ASSERT_TRUE(shell_test::await(state->select(items[1].id), 60000).ok());
  ASSERT_TRUE(waitUntil([&] { return state->messageText().find("not a brastel PostgreSQL database image") != std::string::npos; }))
      << state->messageText();
  EXPECT_FALSE(state->database.host) << "nothing is left open";
  ASSERT_TRUE(shell_test::await(state->select(items[0].id), 60000).ok());
  ASSERT_TRUE(waitUntil([&] { return state->database.results && idle(*state); }, 60000));
  EXPECT_EQ(state->database.openItemId, items[0].id);
}

// An item whose image is megabytes long (its text moved to the editor, its
// image decoded there and handed on to the engine) opens with every row;
// opening writes nothing, the editor saves the very text that was stored,
// and an edit saved from it opens again with every row and the edit.
TEST(DatabaseStudio, ALargeItemOpensWithEveryRowAndSavesTheTextItWasStoredAs) {
  Profile profile;
  const char* rowsBefore =
      "SELECT count(*), md5(string_agg(id || ':' || name || ':' || count || ':' || price, ',' ORDER BY id)) "
      "FROM stock WHERE id < 40000";
  const char* lastRow = "SELECT name, (SELECT count(*) FROM stock) FROM stock WHERE id = 40000";
  std::string image;
  std::vector<std::optional<std::string>> made;
  {
    auto opened = shell_test::await(editors::DatabaseHost::open(true, false));
    ASSERT_TRUE(opened.ok());
    std::shared_ptr<editors::DatabaseHost> engine = opened.value();
    for (const char* sql : {"CREATE TABLE stock (id bigserial PRIMARY KEY, name text, count integer, price numeric)",
                            "INSERT INTO stock (name, count, price) SELECT 'item ' || g || repeat('x', g % 37), "
                            "g % 1000, g / 100.0 FROM generate_series(1, 40000) g"})
      ASSERT_TRUE(shell_test::await(engine->query(sql), 60000).ok()) << sql;
    auto digest = shell_test::await(engine->query(rowsBefore));
    ASSERT_TRUE(digest.ok());
    made = digest.value().rows.at(0);
    auto taken = shell_test::await(engine->checkpoint());
    ASSERT_TRUE(taken.ok());
    image = taken.value();
    shell_test::await(engine->close());
  }
  ASSERT_GT(image.size(), size_t(1) << 20);
  ASSERT_EQ(made.at(0), "39999");
  const std::string id = "item-00000000000000b1";
  const std::string source = editors::DatabaseModel::itemSource(std::nullopt, id, "Stock", editors::base64Encode(image));
  auto rowsOf = [](workspace::WorkspaceState& state, const char* sql) {
    auto ran = shell_test::await(state.database.query(sql), 60000);
    EXPECT_TRUE(ran.ok()) << sql;
    return ran.ok() && !ran.value().rows.empty() ? ran.value().rows.front() : std::vector<std::optional<std::string>>();
  };
  {
    auto state = shell_test::start();
    ASSERT_TRUE(shell_test::await(state->store->write(id, source, std::nullopt)).ok());
    ASSERT_TRUE(shell_test::await(state->select(id), 60000).ok());
    ASSERT_TRUE(waitUntil([&] { return studioOf(*state) && state->database.results && idle(*state); }, 60000))
        << state->messageText() << " · " << state->database.error;
    EXPECT_EQ(state->database.openItemId, id);
    EXPECT_EQ(state->database.title, "Stock");
    EXPECT_EQ(rowsOf(*state, rowsBefore), made);
    EXPECT_EQ(rowsOf(*state, lastRow), (std::vector<std::optional<std::string>>{"item 40000xxx", "40000"}));
    ASSERT_TRUE(profile.record(id).has_value());
    EXPECT_TRUE(profile.record(id)->source == source) << "opening wrote the item";
    auto saved = shell_test::await(state->documents.editorFor(id)->serialize());
    ASSERT_TRUE(saved.ok());
    EXPECT_TRUE(saved.value().is_text() && saved.value().text_view() == source) << "the editor's save is another text";

    runSql(*state, "UPDATE stock SET name = 'renamed' WHERE id = 40000");
    ASSERT_TRUE(waitUntil([&] { return idle(*state) && !state->database.checkpointPending; }, 60000));
    EXPECT_EQ(state->database.saveNotice, "");
    // The item's editor is opened again from the checkpoint just stored.
    std::optional<storage::StoredItem> written = profile.record(id);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->revision, state->database.revision.value_or(""));
    auto holds = [&] {
      auto text = shell_test::await(state->documents.editorFor(id)->serialize());
      return text.ok() && text.value().is_text() && text.value().text_view() == written->source;
    };
    EXPECT_TRUE(waitUntil(holds, 20000)) << "the editor holds another text than the stored one";
  }
  std::optional<storage::StoredItem> stored = profile.record(id);
  ASSERT_TRUE(stored.has_value());
  EXPECT_NE(stored->source, source) << "the edit was saved";
  // Only the image changed in the item's text.
  EXPECT_TRUE(stored->source ==
              editors::DatabaseModel::itemSource(source, id, "Stock", editors::DatabaseModel::readItem(stored->source).image));
  auto state = shell_test::start();
  ASSERT_TRUE(shell_test::await(state->select(id), 60000).ok());
  ASSERT_TRUE(waitUntil([&] { return state->database.results && idle(*state); }, 60000)) << state->messageText();
  EXPECT_EQ(rowsOf(*state, rowsBefore), made);
  EXPECT_EQ(rowsOf(*state, lastRow), (std::vector<std::optional<std::string>>{"renamed", "40000"}));
}

// A saved view item that cannot be read (damaged, or from a newer program)
// is left out of the list with a notice; the database opens all the same.
TEST(DatabaseStudio, ASavedViewThatCannotBeReadIsLeftOutWithANotice) {
  Profile profile;
  auto state = shell_test::start();
  const std::string source = std::string(editors::kWorkspaceHeader) + "\ndatabase-view { version 2 }\n";
  ASSERT_TRUE(shell_test::await(state->store->write("view-00000000000000bd", source, std::nullopt)).ok());
  openNewDatabase(*state);
  EXPECT_TRUE(state->database.views.empty());
  EXPECT_EQ(text(*studioOf(*state), "viewNotice"),
            "Some saved views could not be read and are not listed: view-00000000000000bd: Unsupported saved view");
  EXPECT_EQ(text(*studioOf(*state), "error"), "(none)");
}

std::shared_ptr<storage::KelvantoClient> signIn(const storage_test::ServerProcess& server,
                                                const storage_test::Certificate& certificate, bool registering) {
  auto client = std::make_shared<storage::KelvantoClient>(server.address("localhost"), "velmar");
  client->setTrustedCertificates(QSslCertificate::fromPath(certificate.cert));
  storage_test::awaitVoid(client->signIn("ada@example.com", "correct horse",
                                         registering ? std::optional<std::string>("Ada") : std::nullopt));
  return client;
}

// A view saved on one profile reaches a second one signed in to the same
// account, through the storage server, with its database, and opens there.
TEST(DatabaseStudio, AViewSyncedToASecondProfileOpensThere) {
  QTemporaryDir keys;
  const storage_test::Certificate certificate = storage_test::makeCertificate(keys.path());
  storage_test::ServerProcess server(certificate);
  Profile first;
  auto a = shell_test::start();
  Profile second;
  auto b = shell_test::start();
  b->show();
  ASSERT_TRUE(a->syncedStore() && b->syncedStore());
  storage_test::awaitVoid(a->syncedStore()->connect(signIn(server, certificate, true)));
  storage_test::awaitVoid(b->syncedStore()->connect(signIn(server, certificate, false)));

  openNewDatabase(*a);
  const std::string database = a->database.openItemId;
  runSql(*a, "CREATE TABLE fittings (id bigserial PRIMARY KEY, name text)");
  runSql(*a, "INSERT INTO fittings (name) SELECT 'fitting ' || g FROM generate_series(1, 12) g");
  press(*a, "Refresh records");
  press(*a, "Filter records");
  choose(filterField(*studioOf(*a)), "name");
  ASSERT_TRUE(waitUntil([&] { return a->database.filterColumn == "name"; }));
  auto* value = filterValue(*studioOf(*a));
  ASSERT_NE(value, nullptr);
  value->setText("fitting 1");
  emit value->textEdited(value->text());
  press(*a, "Apply filter");
  EXPECT_EQ(text(*studioOf(*a), "status"), "4 records · page 1");
  auto* naming = openDialog<editors::SaveViewDialog>(*a, "Save a view");
  ASSERT_NE(naming, nullptr);
  control<QLineEdit>(*naming, "View name")->setText("Ones");
  finish(*a, naming, "Save view");
  ASSERT_EQ(a->database.views.size(), 1u);
  const std::string view = a->database.views[0].id;
  EXPECT_TRUE(waitUntil([&] {
    return !a->syncedStore()->pending().count(view) && !a->syncedStore()->pending().count(database) &&
           !a->syncedStore()->isRunning();
  }, 60000));

  ASSERT_TRUE(waitUntil([&] {
    storage_test::awaitVoid(b->syncedStore()->synchronize());
    platform::Result<std::optional<storage::StoredItem>> arrived = shell_test::await(b->readItem(view));
    return b->documents.listed(database) && arrived.ok() && arrived.value().has_value();
  }, 60000));
  ASSERT_TRUE(shell_test::await(b->select(database), 60000).ok());
  ASSERT_TRUE(waitUntil([&] { return studioOf(*b) && b->database.host && idle(*b); }, 60000));
  ASSERT_EQ(b->database.views.size(), 1u) << b->database.viewNotice;
  EXPECT_EQ(b->database.views[0].title, "Ones");
  QAbstractButton* entry = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    entry = node<QAbstractButton>(*studioOf(*b), "viewEntry");
    return entry && entry->text() == "Ones" && entry->isEnabled();
  })) << "the view is listed in the navigation";
  entry->click();
  QCoreApplication::processEvents();  // the screen hands its intent on queued
  ASSERT_TRUE(waitUntil([&] { return idle(*b) && text(*studioOf(*b), "status") == "Saved view · first 200 records"; }, 60000))
      << text(*studioOf(*b), "status").toStdString();
  EXPECT_EQ(text(*studioOf(*b), "toolbarTitle"), "Ones");
  EXPECT_EQ(b->database.visibleRows().size(), 4u);

  for (workspace::WorkspaceState* state : {a.get(), b.get()})
    EXPECT_TRUE(waitUntil([&] { return !state->syncedStore()->isRunning(); }));
}

// The workspace's store with a failure or another writer's write put in
// front of the next write.
class InterposedStore : public storage::WorkspaceStore {
 public:
  explicit InterposedStore(storage::WorkspaceStore& inner) : inner_(inner) {}
  int failWrites = 0;  // the next writes that fail as a full disk
  std::function<platform::Task<platform::Done>()> beforeWrite;

  platform::Task<std::vector<std::string>> list() override { return inner_.list(); }
  platform::Task<std::optional<storage::StoredItem>> read(const std::string& id) override { return inner_.read(id); }
  platform::Task<std::string> write(const std::string& id, std::string source,
                                    const std::optional<std::string>& expected) override {
    return interposed(id, source, expected);
  }
  platform::Task<platform::Done> remove(const std::string& id, const std::optional<std::string>& expected) override {
    return inner_.remove(id, expected);
  }
  platform::Task<platform::Done> close() override { return platform::Task<platform::Done>::resolved({}); }

 private:
  // By value: the caller's arguments need not outlive the first wait.
  platform::Task<std::string> interposed(std::string id, std::string source, std::optional<std::string> expected) {
    if (auto hook = std::exchange(beforeWrite, nullptr)) co_await hook();
    if (failWrites > 0) {
      --failWrites;
      throw platform::Failure::state("The disk is full.");
    }
    co_return co_await inner_.write(id, source, expected);
  }

  storage::WorkspaceStore& inner_;
};

// Runs SQL whose checkpoint is expected to stay owed: waits for the
// statement, not for the checkpoint.
void runSqlLeavingItUnsaved(workspace::WorkspaceState& state, const std::string& sql) {
  QPlainTextEdit* editor = sqlField(*studioOf(state));
  ASSERT_NE(editor, nullptr);
  editor->setPlainText(QString::fromStdString(sql));
  ASSERT_TRUE(waitUntil([&] { return enabled(*studioOf(state), "Run query"); }));
  button(*studioOf(state), "Run query")->click();
  QCoreApplication::processEvents();  // the screen hands its intent on queued
  ASSERT_TRUE(waitUntil([&] { return !state.database.operationRunning && !studioOf(state)->busy(); }, 60000));
  shell_test::drain(30);
}

// A statement whose checkpoint could not be written reports its own
// outcome; the studio says apart that the database is not saved yet. A
// stored item changed elsewhere offers its two ways on.
TEST(DatabaseStudio, AnUnsavedOrConflictingCheckpointIsShownApartFromTheStatement) {
  Profile profile;
  auto state = shell_test::start();
  openNewDatabase(*state);
  runSql(*state, "CREATE TABLE t (n integer)");
  storage::WorkspaceStore* real = state->database.store;
  InterposedStore store(*real);
  state->database.store = &store;
  const std::string id = state->database.openItemId;
  auto count = [&] {
    platform::Result<editors::QueryReport> r = shell_test::await(state->database.query("SELECT count(*) FROM t"), 60000);
    return r.ok() ? r.value().rows.at(0).at(0).value_or("?") : "(failed: " + r.failure().message() + ")";
  };

  // The INSERT's checkpoint fails, and so does its retry before the tables
  // are listed again.
  store.failWrites = 2;
  runSqlLeavingItUnsaved(*state, "INSERT INTO t VALUES (1)");
  DatabaseStudio* studio = studioOf(*state);
  EXPECT_EQ(text(*studio, "status").toStdString().rfind("INSERT 0 1", 0), 0u) << text(*studio, "status").toStdString();
  EXPECT_EQ(text(*studio, "error"), "(none)");
  EXPECT_EQ(text(*studio, "saveNotice"), "The database is not saved yet: The disk is full.");
  EXPECT_EQ(count(), "1") << "the owed checkpoint is written first, then the statement runs";
  shell_test::drain(50);
  EXPECT_EQ(text(*studioOf(*state), "saveNotice"), "(none)");

  // Another writer stores the item between this statement and its checkpoint.
  auto elsewhere = [&]() -> platform::Task<platform::Done> {
    std::optional<storage::StoredItem> stored = co_await real->read(id);
    const std::string image = editors::DatabaseModel::readItem(stored->source).image;
    co_await real->write(id, editors::DatabaseModel::itemSource(stored->source, id, "Elsewhere", image), stored->revision);
  };
  store.beforeWrite = elsewhere;
  runSqlLeavingItUnsaved(*state, "INSERT INTO t VALUES (2)");
  studio = studioOf(*state);
  EXPECT_EQ(text(*studio, "saveConflict"), QString::fromUtf8(editors::kDatabaseSaveConflict));
  EXPECT_EQ(text(*studio, "saveNotice"), "(none)");
  press(*state, "Keep this copy");
  EXPECT_EQ(text(*studioOf(*state), "saveConflict"), "(none)");
  EXPECT_EQ(count(), "2");

  store.beforeWrite = elsewhere;
  runSqlLeavingItUnsaved(*state, "INSERT INTO t VALUES (3)");
  ASSERT_TRUE(state->database.saveConflict);
  press(*state, "Reload stored database");
  EXPECT_EQ(text(*studioOf(*state), "saveConflict"), "(none)");
  EXPECT_EQ(count(), "2") << "the stored database, without this copy's last row";
  EXPECT_EQ(state->database.title, "Elsewhere");
  state->database.store = real;
}

// Minutes of work in little memory: a count per row over a growing series.
constexpr const char* kLongStatement =
    "SELECT count(*) FROM generate_series(1, 3000) a WHERE (SELECT count(*) FROM generate_series(1, a * 1000) b) > 0";

// Starts the long statement from the SQL editor and gives back once it runs.
void startLongStatement(workspace::WorkspaceState& state) {
  QPlainTextEdit* editor = sqlField(*studioOf(state));
  ASSERT_NE(editor, nullptr);
  editor->setPlainText(kLongStatement);
  ASSERT_TRUE(waitUntil([&] { return enabled(*studioOf(state), "Run query"); }));
  button(*studioOf(state), "Run query")->click();
  ASSERT_TRUE(waitUntil([&] { return state.database.queryRunning && enabled(*studioOf(state), "Stop"); }, 10000));
}

// While a long statement runs the screen answers: another item opens and
// the database comes back without waiting for it. Stop then ends it with the
// engine's cancel, and the database stays open with its rows.
TEST(DatabaseStudio, StopEndsALongStatementAndSwitchingItemsDoesNotWaitForIt) {
  Profile profile;
  auto state = shell_test::start();
  state->show();
  openNewDatabase(*state);
  runSql(*state, "CREATE TABLE t (n integer)");
  runSql(*state, "INSERT INTO t VALUES (1)");
  startLongStatement(*state);

  for (const char* item : {"report", "database"}) {
    QElapsedTimer took;
    took.start();
    ASSERT_TRUE(shell_test::await(state->select(item), 5000).ok()) << item;
    EXPECT_LT(took.elapsed(), 3000) << item;
  }
  ASSERT_TRUE(waitUntil([&] { return studioOf(*state) != nullptr; }, 5000));
  EXPECT_TRUE(state->database.queryRunning) << "the statement still runs";
  ASSERT_TRUE(waitUntil([&] { return enabled(*studioOf(*state), "Stop"); }, 5000));
  shell_test::drain(50);
  state->grab().save(QCoreApplication::applicationDirPath() + "/database-statement-running.png");
  QElapsedTimer took;
  took.start();
  button(*studioOf(*state), "Stop")->click();
  ASSERT_TRUE(waitUntil([&] { return idle(*state); }, 10000));
  EXPECT_LT(took.elapsed(), 5000);
  shell_test::drain(30);
  EXPECT_EQ(text(*studioOf(*state), "error"), "SQL 57014: canceling statement due to user request");
  EXPECT_EQ(button(*studioOf(*state), "Stop"), nullptr) << "no Stop without a statement";
  ASSERT_NE(state->database.host, nullptr);
  EXPECT_FALSE(state->database.host->closed());
  runSql(*state, "SELECT n FROM t");
  EXPECT_EQ(text(*studioOf(*state), "error"), "(none)");
  EXPECT_EQ(cell(*studioOf(*state), 0, 0), "1");
}

// A statement over the host's 30 s budget (the program's own, not a
// shortened one) stops that engine; the database is opened again from the
// item's last save, so the next action works on what was saved.
TEST(DatabaseStudio, AStatementOverTheLimitReopensTheDatabaseFromItsLastSave) {
  Profile profile;
  auto state = shell_test::start();
  openNewDatabase(*state);
  const std::string id = state->database.openItemId;
  runSql(*state, "CREATE TABLE t (n integer)");
  runSql(*state, "INSERT INTO t VALUES (1)");
  std::optional<storage::StoredItem> before = profile.record(id);
  ASSERT_TRUE(before.has_value());
  std::shared_ptr<editors::DatabaseHost> first = state->database.host;

  runSqlLeavingItUnsaved(*state, kLongStatement);
  EXPECT_EQ(text(*studioOf(*state), "error"), "The database did not answer in time");
  EXPECT_EQ(text(*studioOf(*state), "status"), "Database opened again from its last save");
  EXPECT_TRUE(first->closed());
  ASSERT_NE(state->database.host, nullptr);
  EXPECT_FALSE(state->database.host->closed());
  std::optional<storage::StoredItem> after = profile.record(id);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->revision, before->revision) << "the item holds the last image";
  runSql(*state, "SELECT n FROM t");
  EXPECT_EQ(text(*studioOf(*state), "error"), "(none)");
  EXPECT_EQ(cell(*studioOf(*state), 0, 0), "1");
}

// What is wrong with the results grid as drawn: its top away from the
// toolbar's bottom, a blank band over its header row, a header, cell or
// Remove button missing or not drawn whole once scrolled into view (the
// grid scrolls sideways when its columns are wider than it).
QStringList gridFaults(DatabaseStudio& studio, const QStringList& columns, const std::vector<QStringList>& rows) {
  QWidget* toolbar = node(studio, "toolbar");
  QWidget* grid = node(studio, "results");
  QWidget* headerRow = node(studio, "headerRow");
  auto* area = grid ? grid->findChild<QScrollArea*>() : nullptr;
  if (!toolbar || !grid || !headerRow || !area) return {"no toolbar, grid or header row"};
  auto box = [&](QWidget* w) { return QRect(w->mapTo(&studio, QPoint(0, 0)), w->size()); };
  const QRect bar = box(toolbar), table = box(grid);
  QStringList faults;
  if (table.top() <= bar.bottom() || table.top() > bar.bottom() + 24)
    faults << QString("grid top %1 under a toolbar ending at %2").arg(table.top()).arg(bar.bottom());
  if (box(headerRow).top() > table.top() + 2)
    faults << QString("a band of %1 px over the header row").arg(box(headerRow).top() - table.top());
  auto drawn = [&](QWidget* w, const QString& what) {
    if (!w || !w->isVisibleTo(&studio)) return void(faults << what + " missing");
    area->ensureWidgetVisible(w, 0, 0);
    const QRect seen = w->visibleRegion().boundingRect();
    if (seen.size() != w->size())
      faults << QString("%1 drawn %2x%3 of %4x%5").arg(what).arg(seen.width()).arg(seen.height()).arg(w->width()).arg(w->height());
  };
  QStringList shown = headers(studio);
  for (int c = 0; c < columns.size(); ++c) {
    if (c >= shown.size() || !shown[c].startsWith(columns[c])) faults << "headers " + shown.join(", ");
    drawn(node(studio, QString("header@h%1").arg(c)), "header " + columns[c]);
  }
  for (int r = 0; r < int(rows.size()); ++r) {
    for (int c = 0; c < rows[size_t(r)].size(); ++c) {
      if (cell(studio, r, c) != rows[size_t(r)][c]) faults << QString("cell %1,%2 shows %3").arg(r).arg(c).arg(cell(studio, r, c));
      drawn(node(studio, QString("cell@r%1c%2").arg(r).arg(c)), QString("cell %1,%2").arg(r).arg(c));
    }
    drawn(button(studio, QString("Remove record %1").arg(r + 1)), QString("Remove button %1").arg(r + 1));
  }
  area->horizontalScrollBar()->setValue(0);
  area->verticalScrollBar()->setValue(0);
  return faults;
}

// The grid follows every change of its data, the window's size, the scheme
// and the item shown, and a start: after each it stands right under the
// toolbar with every header, cell and Remove button inside it. The build
// folder gets database-grid-*.png after each change.
TEST(DatabaseStudio, TheGridIsDrawnWholeAfterEveryChange) {
  Profile profile;
  QStringList columns = {"id", "name", "age"};
  std::vector<QStringList> rows = {{"1", "Ada", "36"}, {"2", "Brook", "41"}};
  auto look = [&](workspace::WorkspaceWindow& window, const QString& stage) {
    SCOPED_TRACE(stage.toStdString());
    ASSERT_TRUE(waitUntil([&] { return idle(window); }, 60000));
    shell_test::drain(100);
    window.grab().save(QCoreApplication::applicationDirPath() + "/database-grid-" + stage + ".png");
    const QStringList faults = gridFaults(*studioOf(window), columns, rows);
    EXPECT_TRUE(faults.empty()) << faults.join("; ").toStdString();
  };
  std::string itemId;
  {
    auto state = shell_test::start();
    state->show();
    openNewDatabase(*state);
    itemId = state->database.openItemId;
    runSql(*state, "CREATE TABLE people (id bigserial PRIMARY KEY, name text NOT NULL, age integer NOT NULL)");
    runSql(*state, "INSERT INTO people (name, age) VALUES ('Ada', 36), ('Brook', 41)");
    press(*state, "SQL editor");  // hidden: the toolbar is right above the grid
    press(*state, "Refresh records");
    look(*state, "browsed");
    runSql(*state, "INSERT INTO people (name, age) VALUES ('Cyd', 29)");
    press(*state, "SQL editor");
    press(*state, "Refresh records");
    rows.push_back({"3", "Cyd", "29"});
    look(*state, "row-added");
    ASSERT_TRUE(shell_test::await(state->select("report")).ok());
    ASSERT_TRUE(shell_test::await(state->select("database")).ok());
    ASSERT_TRUE(waitUntil([&] { return studioOf(*state) != nullptr; }));
    look(*state, "switched-back");
    state->resize(1400, 900);
    look(*state, "resized");
    workspace::VelmarApp::applyTheme(true);
    look(*state, "dark");
    ASSERT_TRUE(shell_test::await(state->select("report")).ok());
    ASSERT_TRUE(shell_test::await(state->select("database")).ok());
    ASSERT_TRUE(waitUntil([&] { return studioOf(*state) != nullptr; }));
    look(*state, "dark-switched-back");
    workspace::VelmarApp::applyTheme(false);
    look(*state, "light-again");
  }
  auto state = shell_test::start();
  state->show();
  ASSERT_TRUE(shell_test::await(state->select(itemId), 60000).ok());
  ASSERT_TRUE(waitUntil([&] { return studioOf(*state) != nullptr && state->database.host; }, 60000));
  look(*state, "restarted");
}

// An empty table says once that it holds nothing: in the grid under its
// header, in the cards as their one entry.
TEST(DatabaseStudio, AnEmptyTableSaysOnceThatItHasNoRows) {
  Profile profile;
  auto state = shell_test::start();
  state->show();
  openNewDatabase(*state);
  runSql(*state, "CREATE TABLE empty (id bigserial PRIMARY KEY, name text)");
  press(*state, "Refresh records");
  auto said = [&] {
    QStringList out;
    for (QLabel* shown : studioOf(*state)->findChildren<QLabel*>())
      if (shown->isVisibleTo(studioOf(*state)) &&
          (shown->text() == "No rows returned" || shown->text().startsWith("No records yet")))
        out << shown->text();
    return out;
  };
  for (int width : {700, 500}) {
    studioOf(*state)->resultsResized(width);
    ASSERT_TRUE(waitUntil([&] { return node(*studioOf(*state), width >= 560 ? "results" : "cards") != nullptr; }));
    shell_test::drain(50);
    EXPECT_EQ(said().size(), 1) << width << ": " << said().join(" | ").toStdString();
  }
}

// A refused save says so beside the field it concerns (the one named as
// a column, else the one whose text the message quotes), and every input
// keeps its height around the error's lines.
TEST(DatabaseStudio, ARefusedRecordShowsItsErrorBesideTheField) {
  Profile profile;
  auto state = shell_test::start();
  state->show();
  openNewDatabase(*state);
  runSql(*state, "CREATE TABLE stock (id bigserial PRIMARY KEY, item text NOT NULL, quantity integer NOT NULL, "
                 "due date NOT NULL)");
  press(*state, "Refresh records");
  struct Case {
    QString quantity, due;
    QString field, message;
  };
  const Case cases[] = {
      {"lots", "2025-01-01", "quantity", R"(SQL 22P02: invalid input syntax for type integer: "lots")"},
      {"4", "soon", "due", R"(SQL 22007: invalid input syntax for type date: "soon")"},
  };
  auto* dialog = openDialog<editors::RecordDialog>(*state, "Add record");
  ASSERT_NE(dialog, nullptr);
  fill(*dialog, "item", "Lamp");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field.toStdString());
    fill(*dialog, "quantity", c.quantity);
    fill(*dialog, "due", c.due);
    control<QAbstractButton>(*dialog, "Save record")->click();
    ASSERT_TRUE(waitUntil([&] { return control<QAbstractButton>(*dialog, "Save record")->isEnabled(); }, 60000));
    shell_test::drain(50);
    auto* beside = dialog->findChild<QLabel*>(c.field + " error");
    ASSERT_NE(beside, nullptr);
    EXPECT_TRUE(beside->isVisible());
    EXPECT_EQ(beside->text(), c.message);
    EXPECT_FALSE(dialog->findChild<QLabel*>("error")->isVisible()) << "not below the form";
    EXPECT_GE(beside->height(), beside->heightForWidth(beside->width())) << "the error shows whole";
    for (const char* name : {"item", "quantity", "due"}) {
      QWidget* input = dialog->findChild<QWidget*>(name);
      ASSERT_NE(input, nullptr) << name;
      EXPECT_GE(input->height(), std::max(input->minimumHeight(), 24)) << name << " collapsed";
    }
    dialog->grab().save(QCoreApplication::applicationDirPath() + "/database-record-error-" + c.field + ".png");
  }
  fill(*dialog, "due", "2025-01-01");
  finish(*state, dialog, "Save record");
  EXPECT_EQ(text(*studioOf(*state), "status"), "Record saved");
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
    // The wide picture keeps the SQL editor open with a query typed; the
    // compact one gives its height to the records.
    if (width >= 800) {
      sqlField(*studioOf(*state))->setPlainText(
          "SELECT item, quantity FROM inventory WHERE in_stock ORDER BY quantity DESC");
    } else {
      press(*state, "SQL editor");
    }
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

// Each action of the toolbar, the footer and the SQL row shows the picture
// named for it, no two alike; the close question's answer is not a second
// close cross, and its text shows whole.
TEST(DatabaseStudio, ActionsShowTheirOwnPicturesAndTheCloseQuestionReadsWhole) {
  Profile profile;
  auto state = shell_test::start();
  state->show();
  openNewDatabase(*state);
  press(*state, "SQL editor");
  DatabaseStudio& studio = *studioOf(*state);
  const std::vector<std::pair<QString, QString>> pictures = {
      {"Create table", "add-box"},       {"Add record", "add-circle"}, {"Filter records", "filter"},
      {"Refresh records", "refresh"},    {"Save a view", "add-bookmark"}, {"Use results", "output"},
      {"SQL editor", "code"},            {"Run query", "play"},        {"Previous page", "chevron-left"},
      {"Next page", "chevron-right"},    {"Close database", "power"},  {"Create your first table", "add-box"}};
  for (const auto& [tooltip, symbol] : pictures) {
    QAbstractButton* shown = button(studio, tooltip);
    ASSERT_NE(shown, nullptr) << tooltip.toStdString();
    EXPECT_EQ(shown->property("ui_symbol").toString(), symbol) << tooltip.toStdString();
  }
  auto alpha = [](ui::IconRole role) { return ui::roleIcon(role, Qt::black).pixmap(48).toImage(); };
  const std::vector<ui::IconRole> roles = {ui::IconRole::Power,     ui::IconRole::AddBox,      ui::IconRole::AddCircle,
                                           ui::IconRole::Filter,    ui::IconRole::Refresh,     ui::IconRole::Bookmark,
                                           ui::IconRole::AddBookmark, ui::IconRole::Bookmarks, ui::IconRole::Output,
                                           ui::IconRole::Code,      ui::IconRole::Play,        ui::IconRole::ChevronLeft,
                                           ui::IconRole::ChevronRight, ui::IconRole::Close};
  for (size_t i = 0; i < roles.size(); ++i)
    for (size_t j = i + 1; j < roles.size(); ++j) EXPECT_NE(alpha(roles[i]), alpha(roles[j])) << i << " " << j;

  auto* question = openDialog<QDialog>(*state, "Close database");
  ASSERT_NE(question, nullptr);
  shell_test::drain(50);
  auto* dismiss = control<QAbstractButton>(*question, "Close dialog");
  auto* answer = control<QAbstractButton>(*question, "Close database");
  ASSERT_NE(dismiss, nullptr);
  ASSERT_NE(answer, nullptr);
  auto face = [](QWidget* b) { return b->grab().toImage().scaled(40, 40).convertToFormat(QImage::Format_ARGB32); };
  EXPECT_NE(face(dismiss), face(answer));
  for (QLabel* shown : question->findChildren<QLabel*>()) {
    if (!shown->wordWrap() || shown->text().isEmpty()) continue;
    EXPECT_GE(shown->height(), shown->heightForWidth(shown->width())) << shown->text().toStdString();
  }
  question->grab().save(QCoreApplication::applicationDirPath() + "/database-close-question.png");
  question->reject();
  ASSERT_TRUE(waitUntil([&] { return idle(*state); }, 60000));
}


}  // namespace
