// Table changes between sessions: ALTER TABLE waits for another
// open transaction that wrote the table's rows or replaced its record and
// run once it ends; views over a dropped or renamed column refuse the change
// with 2BP01 unless CASCADE drops them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "sql/server/server.h"
#include "tests/sql_server/wire_client.h"

namespace server_test {
namespace {

TEST(TableChanges, AlterWaitsForTheTransactionThatReplacedTheTable) {
  Harness h;
  h.open(1);
  h.open(2);
  h.send(1, query("CREATE TABLE t (a int)"));
  EXPECT_EQ(summary(h.send(2, query("BEGIN; ALTER TABLE t ADD COLUMN b int"))), "C:BEGIN C:ALTER TABLE Z:T");
  EXPECT_TRUE(h.send(1, query("ALTER TABLE t ADD COLUMN c int")).empty());
  EXPECT_EQ(summary(h.send(2, query("COMMIT"))), "C:COMMIT Z:I");
  EXPECT_EQ(summary(h.others(1)), "C:ALTER TABLE Z:I");
  EXPECT_EQ(summary(h.send(1, query("INSERT INTO t VALUES (1, 2, 3)"))), "C:INSERT 0 1 Z:I");
}

// Parse plans a row write while another transaction holds the
// table replaced: the session parks and runs the whole message once the
// holder commits, with nothing the statement does (a sequence's next value)
// done twice.
TEST(TableChanges, StatementsPlannedAtParseWaitForTheReplacedTable) {
  struct Case {
    const char* sql;
    const char* answer;
    const char* after;  // the next value the sequence hands out afterwards
  };
  const Case cases[] = {
      {"INSERT INTO t VALUES (nextval('s'), 0)", "1 2 C:INSERT 0 1 Z:I", "2"},
      {"UPDATE t SET a = nextval('s')", "1 2 C:UPDATE 1 Z:I", "2"},
      {"DELETE FROM t WHERE a = 7", "1 2 C:DELETE 1 Z:I", "1"},
  };
  for (const Case& c : cases) {
    Harness h;
    h.open(1);
    h.open(2);
    h.send(1, query("CREATE TABLE t (a int); CREATE SEQUENCE s; INSERT INTO t VALUES (7)"));
    h.send(2, query("BEGIN; ALTER TABLE t ADD COLUMN b int"));
    EXPECT_TRUE(h.send(1, parse("", c.sql) + bind("", "", {}) + execute("") + sync()).empty()) << c.sql;
    EXPECT_EQ(summary(h.send(2, query("COMMIT"))), "C:COMMIT Z:I");
    EXPECT_EQ(summary(h.others(1)), c.answer) << c.sql;
    std::vector<Msg> next = h.send(1, query("SELECT nextval('s')::text"));
    ASSERT_GE(next.size(), 2u);
    EXPECT_EQ(next[1].body.substr(6), c.after) << c.sql;
  }
}

// A table change that keeps the rows hands its new version the old one's
// row list and index trees: what later writes append and stamp there, an
// older snapshot still reading the old version does not see, whether it
// reads the rows or an index.
TEST(TableChanges, AnOlderSnapshotKeepsItsRowsAcrossAKeptRowList) {
  for (bool indexed : {false, true}) {
    for (const char* change : {"ALTER TABLE t ADD COLUMN b int", "ALTER TABLE t SET (fillfactor = 70)",
                               "ALTER TABLE t RENAME TO t2; ALTER TABLE t2 RENAME TO t"}) {
      const std::string what = std::string(change) + (indexed ? " (indexed)" : "");
      Harness h;
      h.open(1);
      h.open(2);
      h.send(1, query("CREATE TABLE t (a int); INSERT INTO t VALUES (1), (2), (3)"));
      // With the index, the range and the point reads below are index scans.
      if (indexed) h.send(1, query("CREATE INDEX t_a ON t (a)"));
      h.send(2, query("BEGIN ISOLATION LEVEL REPEATABLE READ; SELECT 1"));
      const std::string answer = std::string("C:ALTER TABLE ") + (std::strchr(change, ';') ? "C:ALTER TABLE " : "") +
                                 "C:INSERT 0 1 C:UPDATE 1 C:DELETE 1 Z:I";
      EXPECT_EQ(summary(h.send(1, query(std::string(change) + "; INSERT INTO t (a) VALUES (4); "
                                        "UPDATE t SET a = 20 WHERE a = 2; DELETE FROM t WHERE a = 3"))),
                answer)
          << what;
      EXPECT_EQ(first_values(h.send(2, query("SELECT a FROM t WHERE a >= 0 ORDER BY a"))), "T D:1 D:2 D:3 C Z")
          << what;
      EXPECT_EQ(first_values(h.send(2, query("SELECT a FROM t WHERE a = 2"))), "T D:2 C Z") << what;
      EXPECT_EQ(first_values(h.send(2, query("SELECT a FROM t WHERE a = 4"))), "T C Z") << what;
      h.send(2, query("COMMIT"));
      EXPECT_EQ(first_values(h.send(2, query("SELECT a FROM t WHERE a >= 0 ORDER BY a"))), "T D:1 D:4 D:20 C Z")
          << what;
      // A rolled-back change leaves its row in the shared list and trees,
      // unseen, and the table takes writes through them again.
      const char* undone = "BEGIN; ALTER TABLE t ADD COLUMN c int; INSERT INTO t (a) VALUES (5); ROLLBACK";
      EXPECT_EQ(summary(h.send(1, query(undone))), "C:BEGIN C:ALTER TABLE C:INSERT 0 1 C:ROLLBACK Z:I") << what;
      EXPECT_EQ(first_values(h.send(2, query("SELECT a FROM t WHERE a >= 0 ORDER BY a"))), "T D:1 D:4 D:20 C Z")
          << what;
      h.send(1, query("INSERT INTO t (a) VALUES (5), (6); DELETE FROM t WHERE a = 1"));
      EXPECT_EQ(first_values(h.send(2, query("SELECT a FROM t WHERE a >= 0 ORDER BY a"))),
                "T D:4 D:5 D:6 D:20 C Z")
          << what;
      EXPECT_EQ(first_values(h.send(2, query("SELECT a FROM t WHERE a = 5"))), "T D:5 C Z") << what;
    }
  }
}

TEST(TableChanges, RewritesWaitForUncommittedRows) {
  // The open transaction's write: a new row, or the end of the last of
  // rows that one load wrote.
  for (const char* write : {"INSERT INTO t VALUES (2)", "DELETE FROM t WHERE a = 3"}) {
    for (const char* statement :
         {"ALTER TABLE t ADD COLUMN b int", "ALTER TABLE t SET (fillfactor = 70)", "CREATE INDEX ON t (a)"}) {
      Harness h;
      h.open(1);
      h.open(2);
      h.send(1, query("CREATE TABLE t (a int); INSERT INTO t VALUES (1), (1), (3)"));
      h.send(2, query(std::string("BEGIN; ") + write));
      std::vector<Msg> ms = h.send(1, query(statement));
      if (std::string(statement).rfind("CREATE", 0) == 0) {
        // An index build reads every version and waits for nobody.
        EXPECT_EQ(summary(ms), "C:CREATE INDEX Z:I");
        continue;
      }
      EXPECT_TRUE(ms.empty()) << write << "; " << statement << ": " << summary(ms);
      h.send(2, query("COMMIT"));
      EXPECT_EQ(summary(h.others(1)).substr(0, 2), "C:") << write << "; " << statement;
    }
  }
}

// Each version of table t, oldest first: how many row versions it holds and
// whether its primary key still holds a tree.
std::vector<std::pair<size_t, bool>> table_versions(Harness& h) {
  Value db = pg_library::f_sv_db(h.state, Value::text("postgres"));
  std::vector<std::pair<size_t, bool>> out;
  for (const Value& r : pg_library::list_items(db, pg_library::db::kRelations)) {
    if (pg_library::get(r, pg_library::rel::kName).text_view() != "t") continue;
    bool tree = false;
    for (const Value& c : pg_library::list_items(r, pg_library::rel::kConstraints)) {
      tree = tree || !pg_library::get(c, pg_library::cons::kIndex).is_null();
    }
    out.emplace_back(pg_library::list_items(r, pg_library::rel::kRows).size(), tree);
  }
  return out;
}

// A table change leaves the ended version of the table in the catalogue:
// while a snapshot that can read it is held it keeps its rows and index
// tree, and that snapshot still reads them; once none is, VACUUM or the
// next change makes it let go of them, and the commit of a change takes it
// out of the catalogue; the table answers as before.
TEST(TableChanges, EndedTableVersionsLetGoOfTheirRowsOnceNoSnapshotReadsThem) {
  using Versions = std::vector<std::pair<size_t, bool>>;
  Harness h;
  h.open(1);
  h.open(2);
  h.send(1, query("CREATE TABLE t (a int PRIMARY KEY); INSERT INTO t VALUES (1), (2), (3)"));
  h.send(1, parse("p", "SELECT count(*)::text FROM t WHERE a >= 2") + sync());
  const std::string run_p = bind("", "p", {}) + execute("") + sync();
  EXPECT_EQ(first_values(h.send(1, run_p)), "2 D:2 C Z");
  EXPECT_EQ(summary(h.send(2, query("BEGIN ISOLATION LEVEL REPEATABLE READ; SELECT 1"))),
            "C:BEGIN T:29 D:7 C:SELECT 1 Z:T");
  EXPECT_EQ(summary(h.send(1, query("ALTER TABLE t ADD COLUMN b int"))), "C:ALTER TABLE Z:I");
  EXPECT_EQ(summary(h.send(1, query("ALTER TABLE t SET (fillfactor = 70)"))), "C:ALTER TABLE Z:I");
  EXPECT_EQ(table_versions(h), (Versions{{3, true}, {3, true}, {3, true}}));
  EXPECT_EQ(first_values(h.send(2, query("SELECT sum(a)::text FROM t WHERE a >= 2"))), "T D:5 C Z");
  EXPECT_EQ(summary(h.send(2, query("COMMIT"))), "C:COMMIT Z:I");
  EXPECT_EQ(summary(h.send(1, query("VACUUM t"))), "C:VACUUM Z:I");
  EXPECT_EQ(table_versions(h), (Versions{{0, false}, {0, false}, {3, true}}));
  EXPECT_EQ(first_values(h.send(1, query("SELECT sum(a)::text FROM t WHERE a >= 2"))), "T D:5 C Z");
  EXPECT_EQ(summary(h.send(1, query("BEGIN; ALTER TABLE t ADD COLUMN c int; ROLLBACK"))),
            "C:BEGIN C:ALTER TABLE C:ROLLBACK Z:I");
  EXPECT_EQ(summary(h.send(1, query("ALTER TABLE t ADD COLUMN d int"))), "C:ALTER TABLE Z:I");
  EXPECT_EQ(table_versions(h), (Versions{{3, true}}))
      << "the commit of a change takes the versions no snapshot reads, a rolled-back one's too, out of the catalogue";
  EXPECT_EQ(first_values(h.send(1, query("SELECT count(*)::text FROM t WHERE a = 3"))), "T D:1 C Z");
  EXPECT_EQ(first_values(h.send(1, run_p)), "2 D:2 C Z") << "a prepared plan reads the live version";
}

// How many versions of table t the catalogue keeps and how many
// constraints (indexes included) its newest version lists, dropped ones too.
std::pair<size_t, size_t> history_of_t(Harness& h) {
  Value db = pg_library::f_sv_db(h.state, Value::text("postgres"));
  std::pair<size_t, size_t> out{0, 0};
  for (const Value& r : pg_library::list_items(db, pg_library::db::kRelations)) {
    if (pg_library::get(r, pg_library::rel::kName).text_view() != "t") continue;
    ++out.first;
    out.second = pg_library::list_items(r, pg_library::rel::kConstraints).size();
  }
  return out;
}

std::string ask(Harness& h, int64_t conn, const std::string& sql) { return first_values(h.send(conn, query(sql))); }

const char* const kIndexNames =
    "SELECT coalesce(string_agg(indexname, ',' ORDER BY indexname), '-') FROM pg_indexes WHERE tablename = 't'";
const char* const kConstraintNames =
    "SELECT coalesce(string_agg(conname, ',' ORDER BY conname), '-') FROM pg_constraint WHERE conrelid = 't'::regclass";

// Created and dropped keys and indexes, and the table versions their
// changes ended, leave the catalogue once no snapshot can read them, so a
// table's history of DDL does not slow what comes after; a snapshot taken
// before a drop still reads the dropped ones, and a prepared plan over a
// dropped index plans again.
TEST(TableChanges, DroppedKeysAndIndexesLeaveTheCatalogueOnceNoSnapshotReadsThem) {
  Harness h;
  h.open(1);
  h.open(2);
  h.send(1, query("CREATE TABLE t (a int, b int); INSERT INTO t SELECT g, g % 3 FROM generate_series(1, 9) g"));
  for (int i = 0; i < 20; ++i) {
    for (const char* sql : {"ALTER TABLE t ADD PRIMARY KEY (a)", "ALTER TABLE t DROP CONSTRAINT t_pkey",
                            "CREATE INDEX t_b ON t (b)", "DROP INDEX t_b"}) {
      ASSERT_EQ(summary(h.send(1, query(sql))).substr(0, 2), "C:") << sql;
    }
  }
  EXPECT_EQ(history_of_t(h), (std::pair<size_t, size_t>{1, 0}));
  h.send(1, query("ALTER TABLE t ADD PRIMARY KEY (a); CREATE UNIQUE INDEX t_b ON t (b, a)"));
  h.send(1, parse("p", "SELECT count(*)::text FROM t WHERE b = 1 AND a > 0") + sync());
  const std::string run_p = bind("", "p", {}) + execute("") + sync();
  EXPECT_EQ(first_values(h.send(1, run_p)), "2 D:3 C Z");
  EXPECT_EQ(summary(h.send(2, query("BEGIN ISOLATION LEVEL REPEATABLE READ; SELECT 1"))),
            "C:BEGIN T:29 D:7 C:SELECT 1 Z:T");
  for (const char* sql : {"ALTER TABLE t DROP CONSTRAINT t_pkey", "DROP INDEX t_b", "CREATE INDEX t_c ON t (b)",
                          "DROP INDEX t_c"}) {
    ASSERT_EQ(summary(h.send(1, query(sql))).substr(0, 2), "C:") << sql;
  }
  EXPECT_EQ(ask(h, 2, kIndexNames), "T D:t_b,t_pkey C Z") << "the older snapshot reads the dropped ones";
  EXPECT_EQ(ask(h, 2, kConstraintNames), "T D:t_pkey C Z");
  EXPECT_EQ(ask(h, 2, "SELECT count(*)::text FROM t WHERE b = 1 AND a > 0"), "T D:3 C Z");
  EXPECT_EQ(ask(h, 1, kIndexNames), "T D:- C Z");
  EXPECT_GT(history_of_t(h).first, 1u);
  h.send(2, query("COMMIT"));
  EXPECT_EQ(summary(h.send(1, query("ALTER TABLE t SET (fillfactor = 70)"))), "C:ALTER TABLE Z:I");
  EXPECT_EQ(history_of_t(h), (std::pair<size_t, size_t>{1, 0})) << "no snapshot reads them any more";
  EXPECT_EQ(ask(h, 2, kIndexNames), "T D:- C Z");
  EXPECT_EQ(first_values(h.send(1, run_p)), "2 D:3 C Z") << "the prepared plan planned again";
  EXPECT_EQ(ask(h, 1, "INSERT INTO t VALUES (1, 1), (1, 1); SELECT count(*)::text FROM t"), "C T D:11 C Z");
}

// A drop that is rolled back, wholly or to a savepoint, keeps its key or
// index, enforced, through the commits that let dropped ones go; an index
// made in a rolled-back savepoint leaves its name free.
TEST(TableChanges, RolledBackDropsKeepTheirKeysThroughTheCataloguesCleaning) {
  struct Case {
    const char* change;
    const char* names;  // the index names afterwards
  };
  const Case cases[] = {
      {"BEGIN; DROP INDEX t_u; ROLLBACK", "t_pkey,t_u"},
      {"BEGIN; ALTER TABLE t DROP CONSTRAINT t_pkey; ROLLBACK", "t_pkey,t_u"},
      {"BEGIN; SAVEPOINT s; DROP INDEX t_u; ROLLBACK TO s; COMMIT", "t_pkey,t_u"},
      {"BEGIN; CREATE INDEX t_x ON t (a); SAVEPOINT s; ALTER TABLE t DROP CONSTRAINT t_pkey; ROLLBACK TO s; "
       "DROP INDEX t_x; COMMIT",
       "t_pkey,t_u"},
      {"BEGIN; SAVEPOINT s; CREATE INDEX t_v ON t (b); ROLLBACK TO s; CREATE INDEX t_v ON t (a); COMMIT",
       "t_pkey,t_u,t_v"},
  };
  for (const Case& c : cases) {
    Harness h;
    h.open(1);
    h.send(1, query("CREATE TABLE t (a int PRIMARY KEY, b int); CREATE UNIQUE INDEX t_u ON t (b); "
                    "INSERT INTO t SELECT g, g FROM generate_series(1, 5) g"));
    EXPECT_EQ(summary(h.send(1, query(c.change))).find("E:"), std::string::npos) << c.change;
    for (int i = 0; i < 3; ++i) h.send(1, query("CREATE INDEX t_y ON t (b); DROP INDEX t_y"));
    h.send(1, query("ALTER TABLE t SET (fillfactor = 70)"));
    EXPECT_EQ(ask(h, 1, kIndexNames), std::string("T D:") + c.names + " C Z") << c.change;
    const size_t indexes = std::count(c.names, c.names + std::strlen(c.names), ',') + 1;
    EXPECT_EQ(history_of_t(h), (std::pair<size_t, size_t>{1, indexes})) << c.change;
    EXPECT_EQ(ask(h, 1, "INSERT INTO t VALUES (1, 100)"), "E:23505 Z") << c.change;
    EXPECT_EQ(ask(h, 1, "INSERT INTO t VALUES (100, 1)"), "E:23505 Z") << c.change;
  }
}

// A database whose table went through a history of keys and indexes
// reopens from its image and from its image with the journal since with
// the keys and indexes that are left, enforced.
TEST(TableChanges, ATableAfterItsHistoryOfKeysReopensAsItIs) {
  Harness h;
  h.open(1);
  h.send(1, query("CREATE TABLE t (a int, b int); INSERT INTO t SELECT g, g FROM generate_series(1, 5) g"));
  for (int i = 0; i < 5; ++i) {
    h.send(1, query("ALTER TABLE t ADD PRIMARY KEY (a)"));
    h.send(1, query("ALTER TABLE t DROP CONSTRAINT t_pkey"));
  }
  h.send(1, query("ALTER TABLE t ADD PRIMARY KEY (a)"));
  Value image = pg_library::f_im_checkpoint(h.state, Value::text("binary"));
  pg_library::f_im_durable(h.state);
  std::string journal;
  for (int i = 0; i < 5; ++i) {
    for (const char* sql : {"CREATE UNIQUE INDEX t_u ON t (b)", "DROP INDEX t_u"}) {
      h.send(1, query(sql));
      Value d = pg_library::f_im_durable(h.state);
      if (d.is_list()) journal += rt::item_at(d, pg_library::durable::kJournal).bytes_view();
    }
  }
  h.send(1, query("INSERT INTO t VALUES (10, 10); CREATE UNIQUE INDEX t_u ON t (b)"));
  Value d = pg_library::f_im_durable(h.state);
  if (d.is_list()) journal += rt::item_at(d, pg_library::durable::kJournal).bytes_view();
  for (bool with_journal : {false, true}) {
    Harness again;
    Value from = with_journal ? image : pg_library::f_im_checkpoint(h.state, Value::text("binary"));
    pg_library::f_im_restore(again.state, from);
    if (with_journal) pg_library::f_im_replay(again.state, Value::bytes(journal));
    again.open(1);
    EXPECT_EQ(ask(again, 1, kIndexNames), "T D:t_pkey,t_u C Z") << with_journal;
    EXPECT_EQ(ask(again, 1, kConstraintNames), "T D:t_pkey C Z") << with_journal;
    EXPECT_EQ(ask(again, 1, "SELECT count(*)::text FROM t"), "T D:6 C Z") << with_journal;
    EXPECT_EQ(ask(again, 1, "INSERT INTO t VALUES (1, 100)"), "E:23505 Z") << with_journal;
    EXPECT_EQ(ask(again, 1, "INSERT INTO t VALUES (100, 1)"), "E:23505 Z") << with_journal;
    EXPECT_EQ(history_of_t(again), (std::pair<size_t, size_t>{1, 2})) << with_journal;
  }
}

// The lengths of the database's catalogue lists, dropped records included.
std::vector<size_t> catalogue_lengths(Harness& h) {
  namespace db = pg_library::db;
  Value database = pg_library::f_sv_db(h.state, Value::text("postgres"));
  std::vector<size_t> out;
  for (size_t list : {db::kRelations, db::kSequences, db::kTypes, db::kProcs, db::kPrivileges, db::kTriggers,
                      db::kPolicies, db::kEventTriggers}) {
    out.push_back(pg_library::list_items(database, list).size());
  }
  return out;
}

// Tables made and dropped again with their sequences, triggers, policies
// and grants, types and functions beside them, leave no record behind in
// any catalogue list once their drops are committed and unread.
TEST(TableChanges, DroppedObjectsLeaveNoRecordsBehind) {
  Harness h;
  h.open(1);
  h.send(1, query("CREATE FUNCTION seen() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NEW; END $$"));
  const char* const cycle[] = {
      "CREATE TABLE t (a serial PRIMARY KEY, b int)",
      "CREATE TRIGGER t_seen BEFORE INSERT ON t FOR EACH ROW EXECUTE FUNCTION seen()",
      "ALTER TABLE t ENABLE ROW LEVEL SECURITY",
      "CREATE POLICY p ON t USING (b > 0)",
      "GRANT SELECT ON t TO PUBLIC",
      "CREATE TYPE pair AS (x int, y int)",
      "CREATE FUNCTION f() RETURNS int LANGUAGE sql AS 'SELECT 1'",
      "CREATE EVENT TRIGGER e ON ddl_command_start EXECUTE FUNCTION seen_event()",
      "DROP EVENT TRIGGER e",
      "INSERT INTO t (b) VALUES (1)",
      "DROP TABLE t",
      "DROP TYPE pair",
      "DROP FUNCTION f()",
  };
  h.send(1, query("CREATE FUNCTION seen_event() RETURNS event_trigger LANGUAGE plpgsql AS $$ BEGIN END $$"));
  const std::vector<size_t> before = catalogue_lengths(h);
  for (int i = 0; i < 10; ++i) {
    for (const char* sql : cycle) {
      std::string got = summary(h.send(1, query(sql)));
      ASSERT_EQ(got.find("E:"), std::string::npos) << sql << ": " << got;
    }
  }
  EXPECT_EQ(catalogue_lengths(h), before);
  EXPECT_EQ(ask(h, 1, "SELECT count(*)::text FROM pg_class WHERE relname IN ('t', 't_pkey', 't_a_seq')"), "T D:0 C Z");
  EXPECT_EQ(summary(h.send(1, query(cycle[0]))), "C:CREATE TABLE Z:I");
  EXPECT_EQ(ask(h, 1, "INSERT INTO t (b) VALUES (5) RETURNING a::text"), "T D:1 C Z");
}

// VACUUM keeps the live versions in their order, after the first dead one
// as before it, and their index answers as before.
TEST(TableChanges, VacuumKeepsTheLiveVersionsInOrder) {
  using Versions = std::vector<std::pair<size_t, bool>>;
  Harness h;
  h.open(1);
  h.send(1, query("CREATE TABLE t (a int PRIMARY KEY); INSERT INTO t SELECT generate_series(1, 6)"));
  EXPECT_EQ(summary(h.send(1, query("VACUUM t"))), "C:VACUUM Z:I");
  EXPECT_EQ(table_versions(h), (Versions{{6, true}}));
  EXPECT_EQ(summary(h.send(1, query("DELETE FROM t WHERE a IN (2, 5, 6)"))), "C:DELETE 3 Z:I");
  EXPECT_EQ(summary(h.send(1, query("VACUUM t"))), "C:VACUUM Z:I");
  EXPECT_EQ(table_versions(h), (Versions{{3, true}}));
  EXPECT_EQ(first_values(h.send(1, query("SELECT string_agg(a::text, ',') FROM t"))), "T D:1,3,4 C Z");
  EXPECT_EQ(first_values(h.send(1, query("SELECT count(*)::text FROM t WHERE a = 4"))), "T D:1 C Z");
}

// A view over t's column a, as CREATE VIEW records one: the kind, its
// query text and the OIDs it depends on.
void add_view(Harness& h, const char* name, const char* text) {
  Value db = pg_library::f_sv_db(h.state, Value::text("postgres"));
  Value table;
  for (const Value& r : pg_library::list_items(db, pg_library::db::kRelations)) {
    if (pg_library::get(r, pg_library::rel::kName).text_view() == "t") table = r;
  }
  Value view = Value::list(rt::ValueList(pg_library::rel::kSize));
  pg_library::put(view, pg_library::rel::kOid, pg_library::f_mv_next_oid(db));
  pg_library::put(view, pg_library::rel::kName, Value::text(name));
  pg_library::put(view, pg_library::rel::kColumns, Value::list());
  pg_library::put(view, pg_library::rel::kRows, Value::list());
  pg_library::put(view, pg_library::rel::kConstraints, Value::list());
  pg_library::put(view, pg_library::rel::kStamps.xmin, Value::integer(pg_library::xact::kFrozen));
  for (size_t slot : {pg_library::rel::kStamps.cmin, pg_library::rel::kStamps.xmax, pg_library::rel::kStamps.cmax}) {
    pg_library::put(view, slot, Value::integer(0));
  }
  pg_library::put(view, pg_library::rel::kView,
                  Value::list({Value::text("v"), Value::text(text), Value(), Value::boolean(true), Value(),
                               Value::list({pg_library::get(table, pg_library::rel::kOid)})}));
  pg_library::list_items(db, pg_library::db::kRelations).push_back(view);
}

TEST(TableChanges, ViewsOverAColumnRefuseItsDropAndRename) {
  Harness h;
  h.open(1);
  h.send(1, query("CREATE TABLE t (a int, b int)"));
  add_view(h, "v", "SELECT a FROM t");
  add_view(h, "w", "SELECT a + 1 AS x FROM t");
  std::vector<Msg> ms = h.send(1, query("ALTER TABLE t DROP COLUMN a"));
  ASSERT_EQ(summary(ms), "E:2BP01 Z:I");
  EXPECT_EQ(field(ms[0], 'M'), "cannot drop column a of table t because other objects depend on it");
  EXPECT_EQ(field(ms[0], 'D'), "view v depends on column a of table t\nview w depends on column a of table t");
  EXPECT_EQ(field(ms[0], 'H'), "Use DROP ... CASCADE to drop the dependent objects too.");
  EXPECT_EQ(summary(h.send(1, query("ALTER TABLE t RENAME COLUMN a TO z"))), "E:2BP01 Z:I");
  EXPECT_EQ(summary(h.send(1, query("ALTER TABLE t DROP COLUMN b"))), "C:ALTER TABLE Z:I");
  ms = h.send(1, query("ALTER TABLE t DROP COLUMN a CASCADE"));
  ASSERT_EQ(summary(ms), "N:00000 C:ALTER TABLE Z:I");
  EXPECT_EQ(field(ms[0], 'M'), "drop cascades to 2 other objects");
  EXPECT_EQ(field(ms[0], 'D'), "drop cascades to view v\ndrop cascades to view w");
}

// A column a view or materialized view names keeps its type; the first of
// them made is the one reported, as PostgreSQL reports it.
TEST(TableChanges, ViewsOverAColumnKeepItsType) {
  Harness h;
  h.open(1);
  h.send(1, query("CREATE TABLE t (a int, b int, c int)"));
  h.send(1, query("CREATE MATERIALIZED VIEW m AS SELECT a, c FROM t"));
  h.send(1, query("CREATE VIEW v AS SELECT a FROM t"));
  std::vector<Msg> ms = h.send(1, query("ALTER TABLE t ALTER COLUMN a TYPE bigint"));
  ASSERT_EQ(summary(ms), "E:0A000 Z:I");
  EXPECT_EQ(field(ms[0], 'M'), "cannot alter type of a column used by a view or rule");
  EXPECT_EQ(field(ms[0], 'D'), "rule _RETURN on materialized view m depends on column \"a\"");
  EXPECT_EQ(summary(h.send(1, query("ALTER TABLE t ALTER COLUMN b TYPE bigint"))), "C:ALTER TABLE Z:I");
  h.send(1, query("DROP MATERIALIZED VIEW m"));
  ms = h.send(1, query("ALTER TABLE t ALTER COLUMN a TYPE text"));
  ASSERT_EQ(summary(ms), "E:0A000 Z:I");
  EXPECT_EQ(field(ms[0], 'D'), "rule _RETURN on view v depends on column \"a\"");
  EXPECT_EQ(summary(h.send(1, query("ALTER TABLE t ALTER COLUMN c TYPE text"))), "C:ALTER TABLE Z:I");
}

}  // namespace
}  // namespace server_test
