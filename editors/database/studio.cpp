/*
 * Shows the workspace's state through a declarative interface and turns the interface's named
 * intents back into workspace operations. State flows one way: a change notice schedules a
 * rebuild, publish() copies the workspace into the runtime as one JSON patch, and the panel draws
 * from that patch. Actions flow the other way: intent() wraps them as tasks and hands them to
 * run(), which goes through DatabaseWorkspace::perform, so an action is dropped while another
 * runs. Clicks on rows and views carry an index into the copies the last publish() took. Dialogs
 * are awaited without blocking, so code that goes on to use the studio after a wait first checks
 * that it still exists.
 */
#include "editors/database/studio.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtWidgets/QDialog>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

#include "editors/database/studio_dialogs.h"
#include "platform/failure.h"

namespace editors {

using platform::Done;
using platform::Task;
using ui::IconRole;
using ui::Json;

namespace {

// Gives work that is done on the spot the task type that run() expects, so toggles can go through
// the same path as real operations.
Task<Done> finished() { co_return; }

constexpr int kGridWidth = 560;  // narrower results show record cards
// Used here only to number records: with db_.page at 1, the first row is titled 1 * 200 + 0 + 1,
// "Record 201". The numbers are right only while the workspace's browse() pages by the same 200
// rows.
constexpr int64_t kPageRows = 200;

// Qt's lightness runs from 0 to 255, so the window colour counts as dark in the lower half of that
// range.
bool darkScheme(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

QString q(const std::string& text) { return QString::fromStdString(text); }

// A missing value or one of another type becomes the empty text, where a direct get would throw on
// a payload that is not a string.
std::string textOf(const Json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

}  // namespace

DatabaseStudio::DatabaseStudio(DatabaseWorkspace& db, UseResults onUseResults, OpenItem onOpenItem,
                               Items databaseItems, QWidget* parent)
    : EditorControl(parent), db_(db), onUseResults_(std::move(onUseResults)), onOpenItem_(std::move(onOpenItem)),
      databaseItems_(std::move(databaseItems)) {
  runtime_ = std::make_unique<ui::UiRuntime>(databaseStudioInterface());
  // These two texts belong to the runtime from here on. publish() leaves both out of its patch, so
  // a rebuild does not overwrite what the user is typing; the code reads them back with sqlText()
  // and in applyFilter().
  runtime_->applyHostState(Json{{"sql", "SELECT 'North' AS region, 12.50::numeric AS amount"},
                                {"filterText", db_.filterValue}});
  // The callbacks below hold this token weakly and test it before they touch the studio, because a
  // copy of one may still be called after the destructor has reset life_.
  std::weak_ptr<int> life = life_;
  runtime_->onIntent = [this, life](const std::string& name, const Json& payload, const ui::IntentAnswer& answer) {
    if (life.expired()) return;
    intent(name, payload);
    // Answered as soon as the intent is accepted, not when its operation ends; progress and
    // failure reach the screen through the workspace's flags and its error text.
    answer.resolve(Json::object());
  };
  runtime_->onError = [this, life](const ui::UiError& failure) {
    if (life.expired()) return;
    db_.error = failure.displayText();
    scheduleRebuild();
  };
  dark_ = darkScheme(palette());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The state has to be in the runtime before the panel is made from it, or the first drawing
  // would lack the tables, flags and texts it refers to.
  publish();
  panel_ = new ui::UiPanel(*runtime_, databaseStudioInterface()->at("surface"), ui::UiTheme::fromSeed(ui::kSeedColour, dark_));
  layout->addWidget(panel_);
  // A text being typed (the SQL editor's, the filter value's) changes
  // nothing else on screen: a keystroke builds nothing, the field shows it.
  typed_ = typedTexts();
  // Wraps the handler the runtime holds at this moment, so this has to stay after the panel is
  // created: a handler installed later would replace the wrapper. If either text differs from the
  // last one seen, the new pair is remembered and nothing is drawn; a notice with both texts
  // unchanged goes on to the wrapped handler.
  runtime_->onChange = [this, life, draw = runtime_->onChange] {
    if (life.expired()) return;
    ui::Json typed = typedTexts();
    if (typed != typed_) {
      typed_ = std::move(typed);
      return;
    }
    if (draw) draw();
  };
  watchResults();
  db_.onChanged = [this, life] {
    if (!life.expired()) scheduleRebuild();
  };
}

// The workspace is only referenced and can outlive the studio, so its notice handler, which
// captures this object, is removed. The panel is deleted by hand because Qt would otherwise delete
// it as a child in the base class destructor, after the runtime_ member is gone.
DatabaseStudio::~DatabaseStudio() {
  life_.reset();
  db_.onChanged = nullptr;
  runtime_->onIntent = nullptr;
  runtime_->onError = nullptr;
  // The panel holds the runtime: it goes first.
  delete panel_;
  panel_ = nullptr;
}

void DatabaseStudio::setDatabaseItems(Items items) {
  if (items == databaseItems_) return;
  databaseItems_ = std::move(items);
  scheduleRebuild();
}

bool DatabaseStudio::busy() const { return db_.operationRunning || db_.queryRunning; }

void DatabaseStudio::resultsResized(int width) {
  const bool fits = width >= kGridWidth;
  // Only crossing the limit costs a rebuild: going from 600 to 580 pixels changes nothing, going
  // from 580 to 540 switches from the grid to record cards.
  if (fits == gridFits_) return;
  gridFits_ = fits;
  scheduleRebuild();
}

void DatabaseStudio::resizeEvent(QResizeEvent* event) {
  EditorControl::resizeEvent(event);
  // Compares with the value last published, so a resize that stays on the same side of the wide
  // layout's limit builds nothing.
  if (runtime_->S().value("wide", true) != wide()) scheduleRebuild();
}

// The builder draws in the theme's colours: a new scheme gets its theme.
void DatabaseStudio::changeEvent(QEvent* event) {
  EditorControl::changeEvent(event);
  if (event->type() != QEvent::PaletteChange || !panel_) return;
  const bool dark = darkScheme(palette());
  // The theme depends only on the seed colour and this flag, so a palette change within the same
  // scheme needs no new one.
  if (dark == dark_) return;
  dark_ = dark;
  panel_->setTheme(ui::UiTheme::fromSeed(ui::kSeedColour, dark_));
  watchResults();
}

bool DatabaseStudio::eventFilter(QObject* watched, QEvent* event) {
  if (watched == resultsArea_ && event->type() == QEvent::Resize) resultsResized(resultsArea_->width());
  return EditorControl::eventFilter(watched, event);
}

// Moves the resize filter to the widget that currently serves as the results area. It has to run
// again after steps that may replace the panel's controls. The area can be null, and then nothing
// is watched.
void DatabaseStudio::watchResults() {
  QWidget* area = panel_->control("resultsArea");
  if (area == resultsArea_) return;
  if (resultsArea_) resultsArea_->removeEventFilter(this);
  resultsArea_ = area;
  if (area) area->installEventFilter(this);
}

// Change notices come in bursts (each step of an operation notifies); one
// build on the next turn of the event loop shows them all.
void DatabaseStudio::scheduleRebuild() {
  if (scheduled_) return;
  scheduled_ = true;
  // Passing this as the timer's context makes Qt drop the call when the studio is destroyed first.
  QTimer::singleShot(0, this, [this] {
    // Cleared before the rebuild, so a change reported while it runs schedules another one instead
    // of being lost.
    scheduled_ = false;
    rebuild();
  });
}

void DatabaseStudio::rebuild() {
  publish();
  panel_->rebuild();
  watchResults();
}

// The result can be ignored: perform() puts a failure into the workspace's error text, which the
// next publish() shows, and an action refused because another is running needs no answer.
void DatabaseStudio::run(std::function<Task<Done>()> operation) {
  db_.perform(std::move(operation)).then([](const platform::Result<bool>&) {});
}

Json DatabaseStudio::typedTexts() const {
  return {runtime_->S().value("sql", Json()), runtime_->S().value("filterText", Json())};
}

std::string DatabaseStudio::sqlText() const { return textOf(runtime_->S().value("sql", Json())); }

// Builds the whole patch from the workspace on every call, so no part of the screen depends on an
// earlier patch. It also refreshes shownRows_ and shownViews_, which intent() uses to resolve
// indexes; the drawn lists and these copies must therefore come from the same call.
void DatabaseStudio::publish() {
  const bool open = db_.host != nullptr;
  const bool idle = !busy();
  const std::vector<ReportColumn> columns = db_.columns();
  const bool editable = db_.editable();
  const bool browsing = !db_.queryMode && !db_.table.empty();
  shownRows_ = open ? db_.visibleRows() : std::vector<DatabaseWorkspace::Row>();
  shownViews_ = db_.views;
  Json items = Json::array();
  for (const auto& [id, title] : databaseItems_) items.push_back({{"id", id}, {"title", title}, {"open", "Open " + title}});
  Json tables = Json::array(), tableChoices = Json::array();
  for (const std::string& name : db_.tables) {
    tables.push_back({{"name", name}, {"selected", name == db_.table && !db_.queryMode}});
    tableChoices.push_back({{"value", name}, {"label", name}});
  }
  // The table picker needs a value that is among its choices. If the current table is not in the
  // list, the patch below falls back to the first table, or to the empty text when there are none.
  const bool listed = std::find(db_.tables.begin(), db_.tables.end(), db_.table) != db_.tables.end();
  Json views = Json::array();
  for (size_t i = 0; i < shownViews_.size(); ++i)
    views.push_back({{"id", shownViews_[i].id}, {"title", shownViews_[i].title}, {"index", i},
                     {"selected", shownViews_[i].id == db_.viewId}});
  Json fields = Json::array({{{"value", ""}, {"label", "All records"}}});
  // A column's first entry is its name and may be null; such a column, or one without entries,
  // cannot be offered as a filter field.
  for (const DatabaseWorkspace::Row& column : db_.tableColumns)
    if (!column.empty() && column.front()) fields.push_back({{"value", *column.front()}, {"label", *column.front()}});
  Json headers = Json::array();
  for (size_t c = 0; c < columns.size(); ++c) {
    std::string title = columns[c].name;
    if (!db_.queryMode && columns[c].name == db_.sortColumn) title += db_.descending ? " ↓" : " ↑";
    headers.push_back({{"key", "h" + std::to_string(c)}, {"text", title}, {"name", columns[c].name},
                       {"sortable", !db_.queryMode}, {"actions", false}});
  }
  if (editable) {
    headers.push_back({{"key", "actions"}, {"text", ""}, {"name", ""}, {"sortable", false}, {"actions", true}});
  }
  Json rows = Json::array();
  for (size_t r = 0; r < shownRows_.size(); ++r) {
    const DatabaseWorkspace::Row& row = shownRows_[r];
    const std::string key = "r" + std::to_string(r);
    Json cells = Json::array(), card = Json::array();
    for (size_t c = 0; c < columns.size(); ++c) {
      // A row shorter than the column list is treated like one with nulls in the missing places.
      // The separate null flag tells such a cell from one whose text really is a dash.
      const bool present = c < row.size() && row[c];
      const std::string shown = present ? *row[c] : "—";
      cells.push_back({{"key", key + "c" + std::to_string(c)}, {"text", shown}, {"actions", false}, {"null", !present}});
      card.push_back({{"key", key + "c" + std::to_string(c)}, {"name", columns[c].name}, {"value", shown}});
    }
    // Matches the extra "actions" header added above, so that header and row have the same number
    // of cells when the table can be edited.
    if (editable) cells.push_back({{"key", key + "a"}, {"text", ""}, {"actions", true}, {"null", false}});
    const std::string number = std::to_string(r + 1);
    rows.push_back({{"key", key}, {"index", r}, {"cells", std::move(cells)}, {"fields", std::move(card)},
                    {"title", "Record " + std::to_string(db_.page * kPageRows + int64_t(r) + 1)},
                    {"edit", "Edit record " + number}, {"remove", "Remove record " + number}});
  }
  std::string toolbarTitle = db_.queryMode ? (db_.resultTitle.empty() ? "Query results" : db_.resultTitle)
                                           : (db_.table.empty() ? "Your tables" : db_.table);
  const bool hasTables = !db_.tables.empty();
  Json patch = {
      {"open", open},
      {"wide", wide()},
      {"idle", idle},
      {"progress", !idle && !presenting_},
      {"running", db_.queryRunning && !presenting_},
      {"error", db_.error},
      {"title", open ? "Records, made useful." : "A place for your records"},
      {"subtitle", open ? "Workspace database · changes save automatically" : "Collect · organise · bring into your work"},
      {"saveConflict", open && db_.saveConflict},
      {"conflictText", kDatabaseSaveConflict},
      {"saveNotice", open && !db_.saveConflict ? db_.saveNotice : std::string()},
      {"viewNotice", open ? db_.viewNotice : std::string()},
      {"items", std::move(items)},
      {"tables", std::move(tables)},
      {"views", std::move(views)},
      {"noViews", db_.views.empty()},
      {"hasTables", hasTables},
      {"hasViews", !db_.views.empty()},
      {"tablePick", listed ? db_.table : hasTables ? db_.tables.front() : std::string()},
      {"tableChoices", std::move(tableChoices)},
      {"viewsMenu", viewsMenu_ && !db_.views.empty()},
      {"canAdd", idle && editable},
      {"canBrowse", idle && browsing},
      {"canUse", idle && onUseResults_ && !columns.empty() && !db_.lastQuery.empty()},
      {"toolbarTitle", toolbarTitle},
      {"showFilters", showFilters_},
      {"fieldChoices", std::move(fields)},
      {"filterColumn", db_.filterColumn},
      {"filterCondition", db_.filterCondition},
      {"valueEnabled", idle && db_.filterCondition != "empty" && db_.filterCondition != "present"},
      {"showSql", showSql_},
      {"hasColumns", !columns.empty()},
      {"grid", gridFits_},
      {"notice", !db_.queryMode && !editable},
      {"headers", std::move(headers)},
      {"rows", std::move(rows)},
      {"noRows", shownRows_.empty()},
      {"canEdit", idle && editable},
      {"emptyTitle", hasTables ? "Your query is complete" : "Start with a table"},
      {"emptyText", hasTables ? "Select a table to browse or edit its records."
                              : "Contacts, inventory, projects — choose your own fields.\nAn ID is added "
                                "automatically to keep each record distinct."},
      {"status", db_.status},
      {"page", std::to_string(db_.page + 1)},
      {"canPrevious", idle && !db_.queryMode && db_.page >= 1},
      {"canNext", idle && !db_.queryMode && db_.hasNext()},
  };
  runtime_->applyHostState(patch);
}

void DatabaseStudio::intent(const std::string& name, const Json& payload) {
  using Operation = std::function<Task<Done>()>;
  // The flag is captured by reference and flipped when the operation runs, so only members may be
  // passed here, not locals. Because it goes through run(), a toggle is ignored while another
  // action is running.
  auto flip = [this](bool& flag) -> Operation {
    return [this, &flag] {
      flag = !flag;
      scheduleRebuild();
      return finished();
    };
  };
  // A payload without an index yields -1, which the range checks below refuse.
  auto index = [&payload] { return payload.value("index", int64_t(-1)); };
  // The running statement is stopped at once, past the workspace's one
  // operation at a time.
  if (name == "stop-statement") {
    db_.stopStatement();
    return;
  }
  if (name == "create-database") return run([this] { return db_.create(); });
  if (name == "open-item") {
    std::string id = textOf(payload.value("id", Json()));
    return run([this, id] { return onOpenItem_ ? onOpenItem_(id) : finished(); });
  }
  if (name == "close-database") return run([this] { return closeDatabase(); });
  if (name == "select-table") {
    std::string table = textOf(payload.value("name", Json()));
    return run([this, table] { return db_.selectTable(table); });
  }
  if (name == "open-view") {
    const int64_t at = index();
    // Closed even when the index turns out to be stale; that case still schedules a rebuild so the
    // closed menu is shown.
    viewsMenu_ = false;
    if (at < 0 || size_t(at) >= shownViews_.size()) return scheduleRebuild();
    // Copied into the operation, because the next publish() replaces shownViews_ while the
    // operation may still be waiting.
    DatabaseWorkspace::View view = shownViews_[size_t(at)];
    return run([this, view] { return db_.openView(view); });
  }
  if (name == "views-menu") {
    viewsMenu_ = !viewsMenu_;
    return scheduleRebuild();
  }
  if (name == "create-table") return run([this] { return createTable(); });
  if (name == "add-record") return run([this] { return record(std::nullopt); });
  if (name == "toggle-filters") return run(flip(showFilters_));
  if (name == "refresh") return run([this] { return refresh(); });
  if (name == "save-view") return run([this] { return saveView(); });
  if (name == "use-results") {
    if (!onUseResults_) return;
    return run([this] { return onUseResults_(db_.snapshot()); });
  }
  if (name == "toggle-sql") return run(flip(showSql_));
  if (name == "run-query") {
    std::string sql = sqlText();
    return run([this, sql] { return db_.runSql(sql); });
  }
  if (name == "sort") {
    std::string column = textOf(payload.value("column", Json()));
    if (column.empty()) return;
    return run([this, column] { return sortBy(column); });
  }
  if (name == "edit-record" || name == "remove-record") {
    const int64_t at = index();
    if (at < 0 || size_t(at) >= shownRows_.size()) return;
    DatabaseWorkspace::Row row = shownRows_[size_t(at)];
    if (name == "edit-record") return run([this, row] { return record(row); });
    return run([this, row] { return removeRecord(row); });
  }
  if (name == "filter-field" || name == "filter-condition") {
    (name == "filter-field" ? db_.filterColumn : db_.filterCondition) = textOf(payload.value("value", Json()));
    // Choosing a field or condition runs no statement; it is stored and redrawn, which also
    // updates whether the value field is enabled. The records are read again on "apply-filter".
    return scheduleRebuild();
  }
  if (name == "apply-filter") return run([this] { return applyFilter(); });
  auto turn = [this](int64_t by) {
    return [this, by] {
      // The page moves inside the operation, so a click refused because the workspace is busy
      // leaves the page number as it was.
      db_.page += by;
      return db_.browse();
    };
  };
  if (name == "previous-page") return run(turn(-1));
  if (name == "next-page") return run(turn(1));
  if (name == "reload-stored") return run([this] { return db_.reloadStored(); });
  if (name == "keep-copy") return run([this] { return db_.keepThisCopy(); });
}

// The workspace stays busy behind a dialog (the action that opened it holds
// it), but the progress strip is hidden while it shows.
Task<int> DatabaseStudio::present(QDialog* dialog) {
  std::weak_ptr<int> life = life_;
  presenting_ = true;
  scheduleRebuild();
  platform::Promise<int> closed;
  connect(dialog, &QDialog::finished, dialog, [dialog, closed](int answer) mutable {
    closed.resolve(answer);
    dialog->deleteLater();
  });
  // Covers a dialog destroyed without finishing, for instance along with its parent studio;
  // without this the waiting task would never resume. After a normal close it fires as well,
  // following deleteLater(), so the promise must tolerate a second resolve.
  connect(dialog, &QObject::destroyed, [closed]() mutable { closed.resolve(QDialog::Rejected); });
  dialog->open();
  int answer = co_await closed.future();
  // The answer and the token live in the coroutine's own frame, so both can be read even when the
  // studio is gone; its members cannot. Callers make the same check again before they go on.
  if (life.expired()) co_return answer;
  presenting_ = false;
  scheduleRebuild();
  co_return answer;
}

// "Refresh records": a shown saved view runs again; otherwise the tables are
// read again and the current one (or the first) is browsed, which also
// leaves the SQL editor's results.
Task<Done> DatabaseStudio::refresh() {
  if (!db_.resultTitle.empty()) {
    auto view = std::find_if(db_.views.begin(), db_.views.end(),
                             [&](const DatabaseWorkspace::View& v) { return v.id == db_.viewId; });
    // Thrown inside an operation started by run(), so it ends up as the error text on screen.
    if (view == db_.views.end()) throw platform::Failure::state("This saved view no longer exists");
    // openView() takes the view by value, so it keeps its own copy even if the list of views is
    // replaced while it runs.
    co_await db_.openView(*view);
    co_return;
  }
  co_await db_.loadTables();
  co_return;
}

Task<Done> DatabaseStudio::closeDatabase() {
  std::weak_ptr<int> life = life_;
  QDialog* question = questionDialog("Close database?",
                                     "Your records are saved in the workspace and sync when storage is configured.",
                                     IconRole::Power, "Close database", this);
  int answer = co_await present(question);
  if (answer != QDialog::Accepted || life.expired()) co_return;
  co_await db_.disconnect();
  co_return;
}

// A tap on a header sorts by that column, ascending, or turns the order
// of the sort column round; either way from the first page.
Task<Done> DatabaseStudio::sortBy(std::string column) {
  // Has to come before the column is overwritten, since it compares with the old one. With "name"
  // ascending, a tap on "name" gives descending; a tap on "city" then gives ascending, and so does
  // a tap back on "name".
  db_.descending = column == db_.sortColumn ? !db_.descending : false;
  db_.sortColumn = std::move(column);
  db_.page = 0;
  co_await db_.browse();
}

Task<Done> DatabaseStudio::applyFilter() {
  // The typed text becomes the workspace's filter only here. The page returns to the first because
  // the filtered result may have fewer pages than the one being shown.
  db_.filterValue = textOf(runtime_->S().value("filterText", Json()));
  db_.page = 0;
  co_await db_.browse();
}

Task<Done> DatabaseStudio::record(std::optional<DatabaseWorkspace::Row> row) {
  co_await present(new RecordDialog(db_, std::move(row), this));
}

// The row is held by value: rebuilds go on behind the question and replace shownRows_, so an index
// or reference taken at the click could by then mean another record.
Task<Done> DatabaseStudio::removeRecord(DatabaseWorkspace::Row row) {
  std::weak_ptr<int> life = life_;
  QDialog* question = questionDialog(
      "Remove record?", "This removes the record from the database. Existing document snapshots stay unchanged.",
      IconRole::Bin, "Remove record", this);
  int answer = co_await present(question);
  if (answer != QDialog::Accepted || life.expired()) co_return;
  co_await db_.deleteRow(std::move(row));
}

// The proposed name uses the applied filter value, not the one being typed.
Task<Done> DatabaseStudio::saveView() {
  std::weak_ptr<int> life = life_;
  std::string proposed = db_.filterColumn.empty() ? db_.table : db_.table + " · " + db_.filterValue;
  // Shared with the dialog, which is deleted after it closes; the coroutine's own share keeps the
  // entered name readable afterwards. An empty name is treated like a cancel.
  auto name = std::make_shared<QString>();
  int answer = co_await present(new SaveViewDialog(q(proposed), name, this));
  if (answer != QDialog::Accepted || name->isEmpty() || life.expired()) co_return;
  co_await db_.saveView(name->toStdString());
}

// The dialog creates, selects and browses the table itself; the studio
// follows from the workspace's notices.
Task<Done> DatabaseStudio::createTable() { co_await present(new TableDialog(db_, this)); }

}  // namespace editors
