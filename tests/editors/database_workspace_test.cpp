// DatabaseWorkspace over a memory item store and real engine workers: the
// checkpoint after each statement, the revision it writes under, the owed
// checkpoint after a failed write, the stale-revision conflict, following a
// newer stored revision, the reply limit and disposal.

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "editors/database/database_model.h"
#include "storage/storage.h"
#include "tests/editors/database_support.h"
#include "tests/support/slowdown.h"

namespace {

using database_test::await;
using database_test::cells;
using database_test::failure;
using database_test::value;
using editors::DatabaseWorkspace;
using Rows = std::vector<std::vector<std::string>>;

template <class T>
platform::Task<T> ready(T v) {
  return platform::Task<T>::resolved(std::move(v));
}
template <class T>
platform::Task<T> refused(const std::string& message) {
  return platform::Task<T>::failed(platform::Failure::state(message));
}

// Items in memory; every write is recorded with the revision it expected.
class MemoryStore : public storage::WorkspaceStore {
 public:
  struct Write {
    std::string id;
    std::optional<std::string> expected;
  };
  std::map<std::string, storage::StoredItem> items;
  std::vector<Write> writes;
  int failWrites = 0;                 // the next writes that fail as a full disk
  std::function<void()> beforeWrite;  // runs once, before the next write
  int counter = 0;
  int reads = 0;
  bool revisionsApart = false;  // readRevision reads no source
  int revisionReads = 0;

  std::string put(const std::string& id, const std::string& source) {
    std::string revision = "rev-" + std::to_string(++counter);
    items[id] = storage::StoredItem{id, revision, std::nullopt, source, false};
    return revision;
  }
  platform::Task<std::vector<std::string>> list() override {
    std::vector<std::string> ids;
    for (const auto& [id, item] : items) ids.push_back(id);
    return ready(ids);
  }
  platform::Task<std::optional<storage::StoredItem>> read(const std::string& id) override {
    ++reads;
    auto it = items.find(id);
    return ready(it == items.end() ? std::optional<storage::StoredItem>() : std::optional(it->second));
  }
  platform::Task<std::optional<storage::ItemRevision>> readRevision(const std::string& id) override {
    if (!revisionsApart) return WorkspaceStore::readRevision(id);
    ++revisionReads;
    auto it = items.find(id);
    if (it == items.end()) return ready(std::optional<storage::ItemRevision>());
    return ready(std::optional(storage::ItemRevision{it->second.revision, it->second.deleted}));
  }
  platform::Task<std::string> write(const std::string& id, std::string source,
                                    const std::optional<std::string>& expected) override {
    if (auto hook = std::exchange(beforeWrite, nullptr)) hook();
    writes.push_back({id, expected});
    if (failWrites > 0) {
      --failWrites;
      return refused<std::string>("The disk is full.");
    }
    auto it = items.find(id);
    std::optional<std::string> stored = it == items.end() ? std::nullopt : std::optional(it->second.revision);
    if (stored != expected || (it != items.end() && it->second.deleted)) return refused<std::string>(storage::kWriteConflict);
    return ready(put(id, source));
  }
  platform::Task<platform::Done> remove(const std::string& id, const std::optional<std::string>&) override {
    items[id].deleted = true;
    return platform::Task<platform::Done>::resolved({});
  }
  platform::Task<platform::Done> close() override { return platform::Task<platform::Done>::resolved({}); }
};

struct DatabaseWorkspaceTest : ::testing::Test {
  MemoryStore store;
  DatabaseWorkspace workspace;
  DatabaseWorkspaceTest() { workspace.store = &store; }

  Rows run(const std::string& sql) { return cells(value(workspace.query(sql))); }
  std::string storedImage() {
    return editors::base64Decode(editors::DatabaseModel::readItem(store.items.at(workspace.openItemId).source).image);
  }
};

TEST_F(DatabaseWorkspaceTest, CreateStoresTheEngineImageAndOnlyChangesWriteAgain) {
  value(workspace.create());
  ASSERT_EQ(store.writes.size(), 1u);
  EXPECT_EQ(store.writes[0].expected, std::nullopt) << "a new item";
  const std::string id = workspace.openItemId;
  EXPECT_EQ(id.size(), std::string("item-").size() + 16);
  EXPECT_EQ(workspace.status, "Database opened");
  EXPECT_NE(store.items.at(id).source.find("tavrel-pg-checkpoint"), std::string::npos);
  EXPECT_EQ(storedImage(), value(workspace.host->checkpoint()));

  run("CREATE TABLE t (id bigserial PRIMARY KEY, n integer)");
  const std::string afterCreate = store.items.at(id).revision;
  EXPECT_EQ(store.writes.back().expected, "rev-1");
  EXPECT_EQ(run("SELECT count(*) FROM t"), (Rows{{"0"}}));
  EXPECT_EQ(store.items.at(id).revision, afterCreate) << "a plain read writes nothing";
  const size_t writes = store.writes.size();
  run("INSERT INTO t (n) VALUES (1)");
  EXPECT_EQ(store.writes.size(), writes + 1);
  EXPECT_EQ(store.writes.back().expected, afterCreate) << "written under the previous revision";
  EXPECT_EQ(workspace.revision, store.items.at(id).revision);
}

TEST_F(DatabaseWorkspaceTest, AFailedCheckpointLeavesTheStatementsResultAndStaysOwed) {
  value(workspace.create());
  run("CREATE TABLE t (id bigserial PRIMARY KEY, n integer)");
  store.failWrites = 1;
  editors::QueryReport inserted = value(workspace.query("INSERT INTO t (n) VALUES (1) RETURNING id"));
  EXPECT_EQ(inserted.rowCount, "1") << "the INSERT happened and says so";
  EXPECT_TRUE(workspace.checkpointPending);
  EXPECT_EQ(workspace.saveNotice, "The database is not saved yet: The disk is full.");
  EXPECT_FALSE(workspace.queryRunning);


  // The owed checkpoint comes first; while it still fails nothing runs.
  store.failWrites = 1;
  EXPECT_EQ(failure(workspace.query("INSERT INTO t (n) VALUES (2)")), "The disk is full.");
  // A statement the builder writes runs after the owed checkpoint, its
  // text intact although the caller's copy has gone by then.
  ASSERT_TRUE(workspace.checkpointPending);
  EXPECT_EQ(cells(value(workspace.execute("tables", rt::Value::list()))), (Rows{{"t"}}));
  EXPECT_EQ(run("SELECT n FROM t ORDER BY id"), (Rows{{"1"}}));
  EXPECT_FALSE(workspace.checkpointPending);
  EXPECT_TRUE(workspace.saveNotice.empty());
  DatabaseWorkspace reader;
  reader.store = &store;
  value(reader.openItem(workspace.openItemId));
  EXPECT_EQ(cells(value(reader.query("SELECT n FROM t"))), (Rows{{"1"}})) << "the stored item has the row once";
}

TEST_F(DatabaseWorkspaceTest, AStaleRevisionStopsUntilTheUserChoosesACopy) {
  value(workspace.create());
  run("CREATE TABLE t (n integer)");
  const std::string id = workspace.openItemId;
  // Another writer stores its own image between our refresh and our write.
  DatabaseWorkspace other;
  other.store = &store;
  value(other.openItem(id));
  value(other.host->query("INSERT INTO t VALUES (100)"));
  const std::string otherImage = editors::base64Encode(value(other.host->checkpoint()));
  store.beforeWrite = [&] { store.put(id, editors::DatabaseModel::itemSource(store.items.at(id).source, id, "Records", otherImage)); };
  value(workspace.query("INSERT INTO t VALUES (1)"));
  EXPECT_TRUE(workspace.saveConflict);
  EXPECT_EQ(workspace.saveNotice, std::string("The database is not saved yet: ") + storage::kWriteConflict);
  const size_t writes = store.writes.size();
  EXPECT_EQ(failure(workspace.query("SELECT 1")), editors::kDatabaseSaveConflict);
  EXPECT_EQ(store.writes.size(), writes) << "no blind retry";

  // Keep this copy: written over the stored revision.
  value(workspace.keepThisCopy());
  EXPECT_FALSE(workspace.saveConflict);
  EXPECT_FALSE(workspace.checkpointPending);
  EXPECT_EQ(run("SELECT n FROM t"), (Rows{{"1"}}));

  // Or take the stored one, dropping this copy's change.
  store.beforeWrite = [&] { store.put(id, editors::DatabaseModel::itemSource(store.items.at(id).source, id, "Records", otherImage)); };
  value(workspace.query("INSERT INTO t VALUES (2)"));
  ASSERT_TRUE(workspace.saveConflict);
  value(workspace.reloadStored());
  EXPECT_FALSE(workspace.saveConflict);
  EXPECT_EQ(run("SELECT n FROM t"), (Rows{{"100"}}));
}

TEST_F(DatabaseWorkspaceTest, ANewerStoredRevisionIsRestoredBeforeTheNextStatement) {
  value(workspace.create());
  run("CREATE TABLE t (n integer)");
  const std::string id = workspace.openItemId;
  std::shared_ptr<editors::DatabaseHost> engine = workspace.host;
  DatabaseWorkspace other;
  other.store = &store;
  value(other.openItem(id));
  value(other.query("INSERT INTO t VALUES (5)"));
  EXPECT_EQ(run("SELECT n FROM t"), (Rows{{"5"}}));
  value(workspace.openItem(id));
  EXPECT_EQ(workspace.host, engine) << "the open item is only refreshed";
  store.items.at(id).deleted = true;
  EXPECT_EQ(failure(workspace.query("SELECT 1")), "Database was removed");
  DatabaseWorkspace late;
  late.store = &store;
  EXPECT_EQ(failure(late.openItem(id)), "Database is unavailable");
  EXPECT_EQ(failure(late.openItem("item-none")), "Database is unavailable");
}

// The workspace keeps the item's source without its image while it is open:
// every checkpoint still carries the item's other subjects, a statement that
// leaves the image as the stored item holds it writes nothing, and keeping
// this copy over an item that has vanished meanwhile writes those subjects
// too.
TEST_F(DatabaseWorkspaceTest, TheItemsOtherSubjectsOutliveEveryCheckpoint) {
  value(workspace.create());
  run("CREATE TABLE t (n integer)");
  const std::string id = workspace.openItemId;
  const std::string noted = editors::DatabaseModel::itemSource(
      std::string("%tavrel 0 velmar/workspace/v0\nnotes \"kept\"\n"), id, "Records",
      editors::base64Encode(value(workspace.host->checkpoint())));
  store.put(id, noted);
  DatabaseWorkspace opened;
  opened.store = &store;
  value(opened.openItem(id));
  EXPECT_EQ(opened.frame->find(editors::base64Encode(storedImage())), std::string::npos) << "no image kept";

  const size_t writes = store.writes.size();
  EXPECT_FALSE(failure(opened.query("INSERT INTO missing VALUES (1)")).empty());
  EXPECT_EQ(cells(value(opened.query("UPDATE t SET n = 2 WHERE n = 1"))), Rows{});
  EXPECT_EQ(store.writes.size(), writes) << "the stored item holds this image already";
  value(opened.query("INSERT INTO t VALUES (1)"));
  ASSERT_EQ(store.writes.size(), writes + 1);
  EXPECT_NE(store.items.at(id).source.find("\"kept\""), std::string::npos);
  EXPECT_EQ(store.items.at(id).source,
            editors::DatabaseModel::itemSource(noted, id, "Records", editors::base64Encode(storedImage())))
      << "as the whole source would have made it";

  // A conflict, then the stored item vanishes before this copy is kept.
  store.beforeWrite = [&] { store.put(id, editors::DatabaseModel::itemSource(store.items.at(id).source, id, "Records", "AAEC")); };
  value(opened.query("INSERT INTO t VALUES (2)"));
  ASSERT_TRUE(opened.saveConflict);
  store.items.erase(id);
  value(opened.keepThisCopy());
  EXPECT_FALSE(opened.saveConflict);
  ASSERT_EQ(store.items.count(id), 1u);
  EXPECT_NE(store.items.at(id).source.find("\"kept\""), std::string::npos);
  DatabaseWorkspace reader;
  reader.store = &store;
  value(reader.openItem(id));
  EXPECT_EQ(cells(value(reader.query("SELECT n FROM t ORDER BY n"))), (Rows{{"1"}, {"2"}}));
}

// The engine that did not answer in time is stopped and a new one starts
// from the item's last save: the next statement runs on the saved rows.
TEST_F(DatabaseWorkspaceTest, AStatementOverTheLimitReopensTheEngineFromTheLastSave) {
  workspace.opener = [] {
    editors::DatabaseHost::Settings settings;
    settings.replyLimitMs = 300 * test_support::kSlowdown;
    return editors::DatabaseHost::open(true, false, settings);
  };
  value(workspace.create());
  run("CREATE TABLE t (n integer)");
  run("INSERT INTO t VALUES (1)");
  const std::string stored = storedImage();
  std::shared_ptr<editors::DatabaseHost> first = workspace.host;
  EXPECT_EQ(failure(workspace.query(
                "SELECT count(*) FROM generate_series(1, 1000000) a CROSS JOIN generate_series(1, 1000000) b")),
            "The database did not answer in time");
  EXPECT_TRUE(first->closed());
  ASSERT_NE(workspace.host, nullptr);
  EXPECT_FALSE(workspace.host->closed());
  EXPECT_EQ(workspace.status, "Database opened again from its last save");
  EXPECT_FALSE(workspace.queryRunning);
  EXPECT_EQ(storedImage(), stored) << "the last image stays stored";
  EXPECT_EQ(run("SELECT n FROM t"), (Rows{{"1"}}));
}

TEST_F(DatabaseWorkspaceTest, DisposingWritesAnOwedCheckpoint) {
  value(workspace.create());
  run("CREATE TABLE t (n integer)");
  const std::string id = workspace.openItemId;
  store.failWrites = 1;
  value(workspace.query("INSERT INTO t VALUES (9)"));
  ASSERT_TRUE(workspace.checkpointPending);
  workspace.dispose();
  EXPECT_TRUE(workspace.disposed());
  database_test::await(platform::Task<platform::Done>::resolved({}));
  DatabaseWorkspace reader;
  reader.store = &store;
  value(reader.openItem(id));
  EXPECT_EQ(cells(value(reader.query("SELECT n FROM t"))), (Rows{{"9"}}));
}


rt::Value T(std::string_view s) { return rt::Value::text(s); }
rt::Value L(std::initializer_list<rt::Value> items) { return rt::Value::list(items); }

// Shows a table as selectTable would after reading the catalogue: the
// engine's information_schema does not list tables yet, so the tests give
// the columns and keys that "columns" and "keys" would read.
platform::Task<platform::Done> showTable(DatabaseWorkspace& workspace, std::string table, std::vector<std::string> keys,
                                         std::vector<DatabaseWorkspace::Row> columns) {
  workspace.table = table;
  workspace.keyColumns = keys;
  workspace.sortColumn = keys.empty() ? std::string() : keys.front();
  workspace.tableColumns = columns;
  workspace.page = 0;
  co_await workspace.browse();
}
const std::vector<DatabaseWorkspace::Row> kStockColumns = {
    {"id", "bigint", "NO", "nextval('stock_id_seq'::regclass)", "bigint"},
    {"name", "text", "YES", std::nullopt, "text"},
    {"count", "integer", "YES", std::nullopt, "integer"}};

// The "create" action's table of one text and one integer field.
platform::Task<platform::Done> createStock(DatabaseWorkspace& workspace) {
  rt::Value fields = L({T("stock"), L({L({T("name"), L({T("text"), T(""), rt::Value::boolean(false)}), rt::Value::boolean(false)}),
                                      L({T("count"), T("integer"), rt::Value::boolean(false)})})});
  co_await workspace.execute("create", fields);
}

TEST_F(DatabaseWorkspaceTest, BrowsingPagesThroughATableTwoHundredRowsAtATime) {
  value(workspace.create());
  value(createStock(workspace));
  run(R"(INSERT INTO "stock" ("name", "count") SELECT 'item ' || g, g FROM generate_series(1, 201) g)");
  value(showTable(workspace, "stock", {"id"}, kStockColumns));
  EXPECT_EQ(workspace.status, "200 records · page 1");
  EXPECT_TRUE(workspace.hasNext());
  EXPECT_TRUE(workspace.editable());
  workspace.page = 1;
  value(workspace.browse());
  EXPECT_EQ(workspace.status, "1 records · page 2");
  EXPECT_FALSE(workspace.hasNext());
  EXPECT_EQ(workspace.visibleRows().front().front(), "201");
  run(R"(DELETE FROM "stock" WHERE "id" = 201)");
  workspace.page = 0;
  value(workspace.browse());
  EXPECT_EQ(workspace.status, "200 records · page 1");
  EXPECT_FALSE(workspace.hasNext()) << "exactly 200 rows are one page";
  editors::DatabaseResults shown = workspace.snapshot();
  EXPECT_EQ(shown.title, "stock");
  EXPECT_EQ(shown.query, workspace.lastQuery);
  EXPECT_EQ(shown.rows.size(), 200u);
}

// A studio action of several statements reads the stored item once; a
// revision stored after it is restored before the next action's first
// statement.
TEST_F(DatabaseWorkspaceTest, AStudioActionLooksAtTheStoredItemOnce) {
  value(workspace.create());
  value(createStock(workspace));
  run(R"(INSERT INTO "stock" ("name", "count") VALUES ('bolt', 1))");
  store.reads = 0;
  EXPECT_TRUE(value(workspace.perform([&] { return workspace.loadTables(); })));
  EXPECT_EQ(workspace.visibleRows().size(), 1u);
  EXPECT_EQ(store.reads, 1) << "tables, columns, keys and the page share one look";

  // Opening reads the item once, and the listing and first page that
  // follow take that look; so does a new database after its first write.
  DatabaseWorkspace other;
  other.store = &store;
  store.reads = 0;
  value(other.openItem(workspace.openItemId));
  EXPECT_EQ(other.visibleRows().size(), 1u);
  EXPECT_EQ(store.reads, 1);
  DatabaseWorkspace fresh;
  fresh.store = &store;
  store.reads = 0;
  value(fresh.create());
  EXPECT_EQ(store.reads, 0);
  // Outside an action every statement looks again, so a copy written
  // elsewhere is taken before the next one.
  value(other.query("SELECT 1"));
  EXPECT_EQ(store.reads, 1);
  value(other.query(R"(INSERT INTO "stock" ("name", "count") VALUES ('nut', 2))"));
  EXPECT_TRUE(value(workspace.perform([&] { return workspace.browse(); })));
  EXPECT_EQ(workspace.visibleRows().size(), 2u) << "the other copy's row is there";
  EXPECT_EQ(workspace.revision, store.items.at(workspace.openItemId).revision);

  // A store that reads revisions apart: a look at an unchanged item reads
  // only its revision, a changed one its source too; and an open handed the
  // record its caller has just read reads nothing.
  store.revisionsApart = true;
  value(workspace.query(R"(INSERT INTO "stock" ("name", "count") VALUES ('washer', 3))"));
  store.reads = 0;
  store.revisionReads = 0;
  value(workspace.query("SELECT 1"));
  EXPECT_EQ(store.reads, 0);
  EXPECT_EQ(store.revisionReads, 1);
  value(other.query("SELECT 1"));
  EXPECT_EQ(store.reads, 1) << "the workspace's INSERT is taken";
  DatabaseWorkspace handed;
  handed.store = &store;
  store.reads = 0;
  value(handed.openItem(workspace.openItemId, store.items.at(workspace.openItemId)));
  EXPECT_EQ(handed.visibleRows().size(), 3u);
  EXPECT_EQ(handed.revision, store.items.at(workspace.openItemId).revision);
  EXPECT_EQ(store.reads, 0);
}

TEST_F(DatabaseWorkspaceTest, RowEditsMatchTheWholeShownRow) {
  value(workspace.create());
  value(createStock(workspace));
  value(showTable(workspace, "stock", {"id"}, kStockColumns));
  value(workspace.writeRow({{"name", "bolt"}, {"count", "3"}}, std::nullopt));
  EXPECT_EQ(workspace.status, "Record saved");
  ASSERT_EQ(workspace.visibleRows().size(), 1u);
  DatabaseWorkspace::Row shown = workspace.visibleRows().front();
  // Changed behind the form's back: the edit matches no row and writes nothing.
  run(R"(UPDATE "stock" SET "count" = 4)");
  EXPECT_EQ(failure(workspace.writeRow({{"name", "nut"}, {"count", "3"}}, shown)),
            "This record changed or was removed. Refresh before trying again.");
  EXPECT_EQ(run(R"(SELECT "name", "count" FROM "stock")"), (Rows{{"bolt", "4"}}));
  value(workspace.browse());
  shown = workspace.visibleRows().front();
  value(workspace.writeRow({{"name", "nut"}, {"count", std::nullopt}}, shown));
  EXPECT_EQ(run(R"(SELECT "name", "count" FROM "stock")"), (Rows{{"nut", "NULL"}}));
  value(workspace.deleteRow(workspace.visibleRows().front()));
  EXPECT_EQ(workspace.status, "Record removed");
  EXPECT_TRUE(workspace.visibleRows().empty());

  run(R"(CREATE TABLE "loose" ("a" integer))");
  value(showTable(workspace, "loose", {}, {{"a", "integer", "YES", std::nullopt, "integer"}}));
  EXPECT_FALSE(workspace.editable()) << "no primary key";
  EXPECT_EQ(failure(workspace.deleteRow({"1"})), "This table needs a primary key before rows can be edited");
}

TEST_F(DatabaseWorkspaceTest, PerformRunsOneActionAtATimeAndKeepsTheFailure) {
  value(workspace.create());
  auto first = workspace.perform([&] { return workspace.runSql("SELECT 1"); });
  auto second = workspace.perform([&] { return workspace.runSql("SELECT 2"); });
  EXPECT_TRUE(value(first));
  EXPECT_FALSE(value(second)) << "answered false while the first ran";
  EXPECT_EQ(workspace.status, "SELECT 1 · showing up to 200 rows");
  EXPECT_FALSE(value(workspace.perform([&] { return workspace.runSql("SELECT nope"); })));
  EXPECT_EQ(workspace.error, "SQL 42703: column \"nope\" does not exist");
  EXPECT_FALSE(workspace.operationRunning);
}

TEST_F(DatabaseWorkspaceTest, SavedViewsAreListedPerDatabaseAndUnreadableOnesSkipped) {
  value(workspace.create());
  value(createStock(workspace));
  run(R"(INSERT INTO "stock" ("name", "count") VALUES ('bolt', 1), ('nut', 2))");
  value(showTable(workspace, "stock", {"id"}, kStockColumns));
  workspace.filterColumn = "name";
  workspace.filterCondition = "contains";
  workspace.filterValue = "ol";
  value(workspace.browse());
  value(workspace.saveView("Bolts"));
  EXPECT_EQ(workspace.status, "View saved");
  store.put("view-0000000000000001", "%tavrel 0 velmar/workspace/v0\nnot a view\n");
  store.put("view-0000000000000002",
            editors::DatabaseModel::viewSource("Elsewhere", workspace.request(), "item-ffffffffffffffff"));
  value(workspace.loadViews());
  ASSERT_EQ(workspace.views.size(), 1u) << "other databases' views and unreadable items are left out";
  EXPECT_EQ(workspace.views.front().title, "Bolts");
  EXPECT_NE(workspace.viewNotice.find("view-0000000000000001"), std::string::npos);
  value(workspace.openView(workspace.views.front()));
  EXPECT_TRUE(workspace.queryMode);
  EXPECT_EQ(workspace.status, "Saved view · first 200 records");
  EXPECT_EQ(cells(*workspace.results).size(), 1u);
  EXPECT_EQ(workspace.snapshot().title, "Bolts");
  EXPECT_EQ(failure(workspace.saveView("Again")), "Open a saved database table to save a view");
}

}  // namespace
