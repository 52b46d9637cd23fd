// The database host and its engine worker: memory sessions, the order and
// failures of calls, the reply limit, and file mode's files.
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/editors/database_support.h"
#include "tests/support/slowdown.h"

namespace {

using database_test::await;
using database_test::cells;
using database_test::failure;
using database_test::value;
using editors::DatabaseHost;
using editors::QueryReport;
using Rows = std::vector<std::vector<std::string>>;

std::shared_ptr<DatabaseHost> memoryHost(DatabaseHost::Settings settings = {}) {
  return value(DatabaseHost::open(true, false, settings));
}

TEST(DatabaseHost, MemorySessionAnswersReportsAndKeepsGoingAfterSqlErrors) {
  auto host = memoryHost();
  QueryReport created = value(host->query("CREATE TABLE t (id integer PRIMARY KEY, name text)"));
  EXPECT_EQ(created.command, "CREATE TABLE");
  EXPECT_EQ(created.rowCount, "null");
  EXPECT_EQ(created.transaction, "I");
  EXPECT_EQ(value(host->query("INSERT INTO t VALUES (1, 'a'), (2, NULL)")).rowCount, "2");
  EXPECT_EQ(failure(host->query("INSERT INTO t VALUES (1, 'again')")),
            "SQL 23505: duplicate key value violates unique constraint \"t_pkey\"");
  QueryReport rows = value(host->query("SELECT id, name FROM t ORDER BY id"));
  EXPECT_EQ(rows.columns, (std::vector<editors::ReportColumn>{{"id", "23"}, {"name", "25"}}));
  EXPECT_EQ(cells(rows), (Rows{{"1", "a"}, {"2", "NULL"}}));
  EXPECT_EQ(rows.command, "SELECT 2");
  EXPECT_EQ(rows.rowCount, "2");
  // Transaction control belongs to the worker's "transaction", not to "query".
  EXPECT_NE(failure(host->query("BEGIN")).find("SQL 0A000"), std::string::npos);
  EXPECT_FALSE(host->closed());
  await(host->close());
  EXPECT_TRUE(host->closed());
  EXPECT_EQ(failure(host->query("SELECT 1")), "Database is closed");
  EXPECT_TRUE(await(host->close()).ok()) << "closing twice does nothing";
}

// A query's answer says whether it changed what the image holds: the
// workspace checkpoints only after those that did.
TEST(DatabaseHost, AQuerySaysWhetherItChangedTheImage) {
  auto host = memoryHost();
  const struct {
    const char* sql;
    bool changed;
  } cases[] = {
      {"CREATE TABLE t (id serial PRIMARY KEY, n integer)", true},
      {"SELECT * FROM t", false},
      {"INSERT INTO t (n) VALUES (1)", true},
      {"SELECT count(*) FROM t, generate_series(1, 3)", false},
      {"UPDATE t SET n = 2", true},
      {"UPDATE t SET n = 3 WHERE false", false},
      {"SELECT nextval('t_id_seq')", true},
      {"SET TimeZone = 'UTC'", false},
      {"SELECT table_name FROM information_schema.tables WHERE table_schema = 'public'", false},
      {"DELETE FROM t", true},
      {"DROP TABLE t", true},
  };
  for (const auto& c : cases) EXPECT_EQ(value(host->query(c.sql)).changed, c.changed) << c.sql;
}

TEST(DatabaseHost, CallsMadeBackToBackReachTheWorkerInOrder) {
  auto host = memoryHost();
  auto create = host->query("CREATE TABLE t (n integer)");
  auto insert = host->query("INSERT INTO t VALUES (1)");
  auto bad = host->query("SELECT nope FROM t");
  auto insertAgain = host->query("INSERT INTO t SELECT n + 1 FROM t");
  auto select = host->query("SELECT n FROM t ORDER BY n");
  EXPECT_EQ(cells(value(select)), (Rows{{"1"}, {"2"}}));
  EXPECT_TRUE(create.settled() && insert.settled() && bad.settled() && insertAgain.settled());
  EXPECT_FALSE(bad.result().ok());
}

// A statement on which the engine raises (rather than answering an SQL
// error) fails alone: the engine is rebuilt from the image last handed out
// and serves the next statements.
TEST(DatabaseHost, AStatementTheEngineRaisesOnFailsAloneAndTheSessionGoesOn) {
  auto host = memoryHost();
  value(host->query("CREATE TABLE t (n integer)"));
  value(host->query("INSERT INTO t VALUES (1)"));
  value(host->checkpoint());
  const std::string message = failure(host->query(std::string("SELECT 1\0", 9)));
  EXPECT_EQ(message.rfind("The engine failed on this statement; the database was reopened from its last saved state. ", 0),
            0u)
      << message;
  EXPECT_FALSE(host->closed());
  EXPECT_EQ(cells(value(host->query("SELECT n FROM t"))), (Rows{{"1"}}));
  value(host->query("INSERT INTO t VALUES (2)"));
  EXPECT_EQ(cells(value(host->query("SELECT count(*) FROM t"))), (Rows{{"2"}}));
}

TEST(DatabaseHost, CheckpointAndRestoreCarryTheImageUnchanged) {
  auto host = memoryHost();
  value(host->query("CREATE TABLE t (n integer)"));
  value(host->query("INSERT INTO t VALUES (7)"));
  std::string image = value(host->checkpoint());
  ASSERT_FALSE(image.empty());
  auto other = memoryHost();
  value(other->restore(image));
  EXPECT_EQ(cells(value(other->query("SELECT n FROM t"))), (Rows{{"7"}}));
  EXPECT_EQ(value(other->checkpoint()), image) << "byte for byte";
  // A restore that fails leaves the session as it was.
  EXPECT_FALSE(await(other->restore("not an image")).ok());
  EXPECT_EQ(cells(value(other->query("SELECT n FROM t"))), (Rows{{"7"}}));
  EXPECT_FALSE(other->closed());
}

// Named zones come from the zone document "open" names, for the session,
// after a restore and after a statement the engine raised on rebuilt it.
TEST(DatabaseHost, TheZoneDocumentGivesNamedTimeZonesThroughRestoresAndRebuilds) {
  DatabaseHost::Settings settings;
  settings.zonesPath = VELMAR_ZONES_FILE;
  auto host = memoryHost(settings);
  auto inBerlin = [&] {
    value(host->query("SET TimeZone = 'Europe/Berlin'"));
    return cells(value(host->query(
        "SELECT '2024-07-01 12:00:00+00'::timestamptz::text, '2024-01-01 12:00:00+00'::timestamptz::text")));
  };
  const Rows summerAndWinter{{"2024-07-01 14:00:00+02", "2024-01-01 13:00:00+01"}};
  EXPECT_EQ(inBerlin(), summerAndWinter);
  value(host->query("CREATE TABLE t (at timestamptz)"));
  std::string image = value(host->checkpoint());
  value(host->restore(image));
  EXPECT_EQ(inBerlin(), summerAndWinter) << "after a restore";
  failure(host->query(std::string("SELECT 1\0", 9)));
  EXPECT_EQ(inBerlin(), summerAndWinter) << "after a rebuild";

  // Without the document (or when the named file is missing) the database
  // still opens; a named zone is then an SQL error of that statement alone.
  settings.zonesPath = std::string(VELMAR_ZONES_FILE) + ".missing";
  for (auto bare : {memoryHost(), memoryHost(settings)}) {
    EXPECT_EQ(failure(bare->query("SET TimeZone = 'Europe/Berlin'")).rfind("SQL 22023: ", 0), 0u);
    value(bare->query("SET TimeZone = 'UTC'"));
    EXPECT_EQ(cells(value(bare->query("SELECT '2024-07-01 12:00:00+00'::timestamptz::text"))),
              (Rows{{"2024-07-01 12:00:00+00"}}));
  }
}

TEST(DatabaseHost, AnAnswerOverTheLimitClosesTheHostAndFailsQueuedCallsAtOnce) {
  DatabaseHost::Settings settings;
  settings.replyLimitMs = 300 * test_support::kSlowdown;
  auto host = memoryHost(settings);
  auto slow = host->query(
      "SELECT count(*) FROM generate_series(1, 1000000) a CROSS JOIN generate_series(1, 1000000) b");
  auto queued = host->query("SELECT 1");
  platform::Result<QueryReport> timedOut = await(slow);
  ASSERT_FALSE(timedOut.ok());
  EXPECT_EQ(timedOut.failure().kind(), platform::Failure::Kind::Connection);
  EXPECT_TRUE(host->closed());
  // Queued before the host closed, failed when its turn came without being
  // sent, so without a limit of its own to wait out.
  platform::Result<QueryReport> afterwards = await(queued);
  ASSERT_FALSE(afterwards.ok());
  EXPECT_EQ(afterwards.failure().kind(), platform::Failure::Kind::State);
  EXPECT_EQ(afterwards.failure().message(), "Database is closed");
  EXPECT_EQ(failure(host->checkpoint()), "Database is closed");
}

// A cancel ends only the statement that runs: it fails with 57014, its
// rows are gone, the host stays open, and the cancel does not reach the
// call after it.
TEST(DatabaseHost, CancelEndsTheRunningStatementAndTheSessionGoesOn) {
  auto host = memoryHost();
  value(host->query("CREATE TABLE t (n integer)"));
  EXPECT_FALSE(host->cancel()) << "nothing runs";
  // Minutes of work in little memory: a count per row over a growing series.
  const std::string rows = "FROM generate_series(1, 3000) a WHERE (SELECT count(*) FROM generate_series(1, a * 1000) b) > 0";
  for (const std::string& sql : {"INSERT INTO t SELECT a " + rows, "SELECT count(*) " + rows}) {
    auto running = host->query(sql);
    platform::runLoopUntil([] { return false; }, 100);  // the statement has started
    EXPECT_TRUE(host->cancel()) << sql;
    EXPECT_EQ(failure(running), "SQL 57014: canceling statement due to user request") << sql;
    EXPECT_FALSE(host->closed());
    EXPECT_EQ(cells(value(host->query("SELECT count(*) FROM t"))), (Rows{{"0"}}));
  }
}

long threads() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Threads:", 0) == 0) return std::stol(line.substr(8));
  return -1;
}

// Letting go of a host ends its worker's thread before the host is gone,
// even while a statement runs: nothing of the engine runs after it, so a
// program that quits with a database open destroys no table under it.
TEST(DatabaseHost, LettingGoOfTheHostEndsItsWorkersThread) {
  auto host = memoryHost();
  auto running = host->query(
      "SELECT count(*) FROM generate_series(1, 1000000) a CROSS JOIN generate_series(1, 1000000) b");
  platform::runLoopUntil([] { return false; }, 100);  // the statement has started
  const long open = threads();
  host.reset();
  EXPECT_EQ(threads(), open - 1);
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DatabaseHost, FileModeKeepsAnImageAndAJournalAcrossSessions) {
  QTemporaryDir dir;
  DatabaseHost::Settings settings;
  settings.directory = dir.path().toStdString() + "/velmar-database";
  const std::string image = *settings.directory + "/image.tvrl", journal = *settings.directory + "/journal.tvrl";
  EXPECT_EQ(failure(DatabaseHost::open(false, true, settings)), "No saved database; create it first");
  auto host = value(DatabaseHost::open(true, true, settings));
  EXPECT_FALSE(fileText(image).empty());
  EXPECT_TRUE(fileText(journal).empty());
  const std::string created = fileText(image);
  value(host->query("CREATE TABLE t (n integer)"));
  const std::string afterCreate = fileText(journal);
  EXPECT_FALSE(afterCreate.empty()) << "a catalogue change is appended to the journal";
  value(host->query("INSERT INTO t VALUES (1), (2)"));
  EXPECT_GT(fileText(journal).size(), afterCreate.size()) << "a row change is appended to the journal";
  EXPECT_EQ(fileText(image), created) << "no statement writes the image";
  EXPECT_FALSE(std::filesystem::exists(*settings.directory + "/image.pending"));
  // The directory is locked while the database is open.
  EXPECT_FALSE(await(DatabaseHost::open(false, true, settings)).ok());
  EXPECT_EQ(failure(host->restore(value(host->checkpoint()))), "Restore requires a memory session");
  await(host->close());

  EXPECT_EQ(failure(DatabaseHost::open(true, true, settings)), "Database exists; open it instead");
  auto reopened = value(DatabaseHost::open(false, true, settings));
  EXPECT_TRUE(fileText(journal).empty()) << "the replayed journal went into a fresh image";
  EXPECT_EQ(cells(value(reopened->query("SELECT n FROM t ORDER BY n"))), (Rows{{"1"}, {"2"}}));
  await(reopened->close());
}

}  // namespace
