// DatabaseWorkspace's table browsing, row edits and saved views. Every
// statement comes from the document library's "db-sql" and runs through
// query(), so each is followed by the checkpoint.
//
// Saved views live in the store beside every other item. One that cannot
// be read (a damaged or newer item, a sync from elsewhere) is left out of
// the list with a notice instead of failing the list of all others.
#include <QtCore/QtGlobal>

#include <algorithm>

#include "editors/database/database_workspace.h"
#include "platform/future.h"
#include "storage/storage.h"
#include "value/runtime.h"

namespace editors {

namespace {

using platform::Done;
using platform::Failure;
using platform::Task;
using rt::Value;

// hasNext compares the result against this same limit, so a result of 201 rows shows 200 of them
// and the surplus row only signals that another page exists.
constexpr size_t kPageRows = 200;
constexpr const char* kChanged = "This record changed or was removed. Refresh before trying again.";

// A row of "columns": [name, data type, nullable, default, formatted type].
namespace table_column {
inline constexpr size_t kName = 0, kDataType = 1;
}

// Keeps SQL null apart from empty text: no value becomes a null Value, while "" stays a text.
Value textOrNull(const std::optional<std::string>& v) { return v ? Value::text(*v) : Value(); }

Value texts(const std::vector<std::string>& items) {
  rt::ValueList out;
  for (const std::string& item : items) out.push_back(Value::text(item));
  return Value::list(std::move(out));
}

// Rows that are empty or start with a null cell are skipped, so the list can be shorter than the
// report's rows.
std::vector<std::string> firstColumn(const QueryReport& report) {
  std::vector<std::string> out;
  for (const auto& row : report.rows) {
    if (!row.empty() && row.front()) out.push_back(*row.front());
  }
  return out;
}

}  // namespace

// The entries are positional. saveView relies on the page and the key columns being the last two,
// so a change of this order must be made there as well.
Value DatabaseWorkspace::request() const {
  return Value::list({Value::text(table), Value::text(sortColumn), Value::boolean(descending), Value::text(filterColumn),
                      Value::text(filterCondition), Value::text(filterValue), Value::integer(page), texts(keyColumns)});
}

std::vector<DatabaseWorkspace::Row> DatabaseWorkspace::visibleRows() const {
  if (!results) return {};
  size_t shown = std::min(results->rows.size(), kPageRows);
  return std::vector<Row>(results->rows.begin(), results->rows.begin() + ptrdiff_t(shown));
}

bool DatabaseWorkspace::hasNext() const { return results && results->rows.size() > kPageRows; }

std::vector<ReportColumn> DatabaseWorkspace::columns() const { return results ? results->columns : std::vector<ReportColumn>{}; }

// Updates and deletes pass the key columns to identify the row, so a table without keys can only
// be read, as can the result of a saved view.
bool DatabaseWorkspace::editable() const { return !queryMode && !keyColumns.empty(); }

// Describes a row as [name, cell, data type] for each result column, with the type looked up by
// name in tableColumns. A column the table does not list gets an empty type, and a row shorter
// than the columns is filled up with nulls.
Value DatabaseWorkspace::pairs(const Row& row) const {
  rt::ValueList out;
  std::vector<ReportColumn> shown = columns();
  for (size_t i = 0; i < shown.size(); ++i) {
    std::string dataType;
    for (const Row& column : tableColumns) {
      if (column.size() > table_column::kDataType && column[table_column::kName] == shown[i].name) {
        dataType = column[table_column::kDataType].value_or("");
      }
    }
    out.push_back(Value::list({Value::text(shown[i].name), i < row.size() ? textOrNull(row[i]) : Value(),
                               Value::text(dataType)}));
  }
  return Value::list(std::move(out));
}

// Falls back from the preferred table to the current one, then to the first in the list. With no
// tables left, the state of the old table is cleared and nothing is queried.
Task<Done> DatabaseWorkspace::loadTables(std::optional<std::string> preferred) {
  co_await platform::guarded(life_, reloadTables());
  std::string wanted = preferred.value_or(table);
  if (tables.empty()) {
    table.clear();
    tableColumns.clear();
    keyColumns.clear();
    results.reset();
    co_return;
  }
  if (std::find(tables.begin(), tables.end(), wanted) == tables.end()) wanted = tables.front();
  co_await platform::guarded(life_, selectTable(wanted));
}

Task<Done> DatabaseWorkspace::selectTable(std::string name) {
  // Dropped before the first wait, so that the old table's rows are not shown under the new name
  // while its columns and keys load.
  results.reset();
  table = name;
  page = 0;
  queryMode = false;
  descending = false;
  resultTitle.clear();
  viewId.clear();
  filterColumn.clear();
  filterValue.clear();
  Value arguments = Value::list({Value::text(name)});
  Task<QueryReport> describing = execute("columns", arguments);
  QueryReport described = co_await platform::guarded(life_, describing);
  tableColumns = described.rows;
  Task<QueryReport> keying = execute("keys", arguments);
  QueryReport keys = co_await platform::guarded(life_, keying);
  keyColumns = firstColumn(keys);
  // The first key column sorts the table, or its first column when it has no key: keys "id" and
  // "line" give "id". This has to be settled before browse(), whose request carries both the sort
  // column and the keys.
  if (!keyColumns.empty()) {
    sortColumn = keyColumns.front();
  } else if (!tableColumns.empty() && !tableColumns.front().empty() && tableColumns.front().front()) {
    sortColumn = *tableColumns.front().front();
  } else {
    sortColumn.clear();
  }
  co_await platform::guarded(life_, browse());
}

Task<Done> DatabaseWorkspace::browse() {
  if (table.empty()) co_return;
  std::string statement = DatabaseModel::sql("browse", request());
  QueryReport report = co_await platform::guarded(life_, query(statement));
  // Assigned only once the query has succeeded; a failed one leaves the previous result, its
  // statement and the mode as they were.
  results = report;
  lastQuery = statement;
  queryMode = false;
  resultTitle.clear();
  viewId.clear();
  // Pages count from 0 inside and from 1 in the text: 201 rows fetched at page 1 read "200 records
  // · page 2".
  status = std::to_string(visibleRows().size()) + " records · page " + std::to_string(page + 1);
}

// With a shown row this updates, passing the row as it was displayed along with the keys; without
// one it inserts.
Task<Done> DatabaseWorkspace::writeRow(Values values, std::optional<Row> shown) {
  rt::ValueList entries;
  for (const auto& [column, v] : values) entries.push_back(Value::list({Value::text(column), textOrNull(v)}));
  Value given = Value::list(std::move(entries));
  Value arguments = shown ? Value::list({Value::text(table), pairs(*shown), texts(keyColumns), given})
                          : Value::list({Value::text(table), given});
  Task<QueryReport> writing = execute(shown ? "update" : "insert", arguments);
  QueryReport report = co_await platform::guarded(life_, writing);
  // The statement reports each row it wrote, and exactly one is expected. An update that no longer
  // finds its row returns none and fails here, before any reload.
  if (report.rows.size() != 1) throw Failure::state(kChanged);
  co_await platform::guarded(life_, refreshAfterWrite("Record saved"));
}

Task<Done> DatabaseWorkspace::deleteRow(Row shown) {
  Value arguments = Value::list({Value::text(table), pairs(shown), texts(keyColumns)});
  Task<QueryReport> deleting = execute("delete", arguments);
  QueryReport report = co_await platform::guarded(life_, deleting);
  if (report.rows.size() != 1) throw Failure::state(kChanged);
  co_await platform::guarded(life_, refreshAfterWrite("Record removed"));
}

// The write has already succeeded here, so a failed reload must not make it look failed: the
// outdated rows are dropped, the error says both things, and the task still completes.
Task<Done> DatabaseWorkspace::refreshAfterWrite(std::string message) {
  platform::Result<Done> reloaded = co_await platform::outcome(platform::guarded(life_, browse()));
  if (!reloaded.ok()) {
    results.reset();
    error = message + ", but the table could not reload: " + reloaded.failure().message();
  }
  // Set after browse(), which writes a status of its own.
  status = message;
}

// Runs one operation at a time; a call made meanwhile returns false and leaves the error
// untouched. The function is taken by value, so that the captures of a coroutine lambda live in
// this frame for as long as it runs.
Task<bool> DatabaseWorkspace::perform(std::function<Task<Done>()> operation) {
  if (operationRunning) co_return false;
  operationRunning = true;
  storeChecked_ = false;
  error.clear();
  changed();
  platform::Result<Done> ran = co_await platform::outcome(platform::guarded(life_, operation()));
  operationRunning = false;
  storeChecked_ = false;
  // A success does not clear the error, so the message refreshAfterWrite leaves about a failed
  // reload survives.
  if (!ran.ok()) error = ran.failure().message();
  changed();
  co_return ran.ok();
}

Task<Done> DatabaseWorkspace::saveView(std::string name) {
  if (queryMode || !host) throw Failure::state("Open a saved database table to save a view");
  const std::string id = uniqueId("view");
  Value current = request();
  rt::ValueList arguments = current.items();
  // Takes off the keys and the page, then puts back page 0 and the keys: a view saved while page 3
  // is shown still starts at the first page.
  arguments.pop_back();
  arguments.pop_back();
  arguments.push_back(Value::integer(0));
  arguments.push_back(texts(keyColumns));
  std::string viewSource = DatabaseModel::viewSource(name, Value::list(std::move(arguments)), openItemId);
  if (!store) throw Failure::state("Open workspace storage first");
  co_await platform::guarded(life_, store->write(id, viewSource, std::nullopt));
  co_await platform::guarded(life_, loadViews());
  status = "View saved";
}

Task<Done> DatabaseWorkspace::openView(View view) {
  // The stored query is checked before it runs, and a refusal leaves the current result in place.
  std::string checked = DatabaseModel::readQuery(view.query);
  QueryReport report = co_await platform::guarded(life_, query(checked));
  results = report;
  lastQuery = checked;
  // Makes editable() false and saveView refuse. The table name is kept, so browse() can return to
  // it.
  queryMode = true;
  resultTitle = view.title;
  viewId = view.id;
  status = "Saved view · first 200 records";
}

Task<Done> DatabaseWorkspace::loadViews() {
  views.clear();
  viewNotice.clear();
  if (!store || !host) co_return;
  std::vector<std::string> ids = co_await platform::guarded(life_, store->list());
  std::vector<std::string> unreadable;
  for (const std::string& id : ids) {
    // Tests the prefix only, so that other items are not read from the store at all.
    if (id.rfind("view-", 0) != 0) continue;
    std::optional<storage::StoredItem> record =
        co_await platform::guarded(life_, store->read(id));
    if (!record || record->deleted) continue;
    SavedViewFields fields;
    // Only the parsing is forgiven; a failing read of the store still ends the whole listing.
    try {
      fields = DatabaseModel::readView(record->source);
    } catch (const std::exception& e) {
      unreadable.push_back(id + ": " + Failure::of(e).message());
      continue;
    }
    // Views of other databases are left out without a notice.
    if (fields.database == openItemId) views.push_back({id, fields.title, fields.query, fields.database, record->revision});
  }
  if (!unreadable.empty()) {
    viewNotice = "Some saved views could not be read and are not listed: ";
    for (size_t i = 0; i < unreadable.size(); ++i) viewNotice += (i ? "; " : "") + unreadable[i];
    qWarning("%s", viewNotice.c_str());
  }
}

// Holds at most the 200 visible rows, titled by the saved view when one is open and otherwise by
// the table.
DatabaseResults DatabaseWorkspace::snapshot() const {
  return {resultTitle.empty() ? table : resultTitle, lastQuery, openItemId, columns(), visibleRows()};
}

}  // namespace editors
