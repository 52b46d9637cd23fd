// Two sessions writing the same rows and dropping the same tables: a
// statement that meets a version another running transaction ended waits
// for it and runs again when it ends; one that meets a version a committed
// transaction ended after its snapshot fails 40001.
#include <gtest/gtest.h>

#include <string>

#include "tests/sql_server/wire_client.h"

namespace server_test {
namespace {

// The SQLSTATE of the first error in the messages, else the message types.
std::string outcome(const std::vector<Msg>& ms) {
  for (const Msg& m : ms) {
    if (m.type == 'E') return field(m, 'C');
  }
  return types(ms);
}

struct TwoSessions : Harness {
  TwoSessions() {
    open(1);
    open(2);
  }
};

TEST(ConcurrentWrites, UpdateOfARowBeingUpdatedWaitsAndSeesTheCommit) {
  TwoSessions h;
  h.send(1, query("CREATE TABLE t (id int PRIMARY KEY, v int); INSERT INTO t VALUES (1, 0)"));
  h.send(1, query("BEGIN"));
  EXPECT_EQ(outcome(h.send(1, query("UPDATE t SET v = v + 1 WHERE id = 1"))), "CZ");
  EXPECT_TRUE(h.send(2, query("UPDATE t SET v = v + 10 WHERE id = 1 RETURNING v")).empty());
  EXPECT_EQ(outcome(h.send(1, query("COMMIT"))), "CZ");
  std::vector<Msg> resumed = h.others(2);
  ASSERT_EQ(outcome(resumed), "TDCZ");
  EXPECT_EQ(resumed[1].body.substr(6), "11");
}

TEST(ConcurrentWrites, RepeatableReadUpdateOfAChangedRowFails40001) {
  TwoSessions h;
  h.send(1, query("CREATE TABLE t (id int PRIMARY KEY, v int); INSERT INTO t VALUES (1, 0)"));
  h.send(2, query("BEGIN ISOLATION LEVEL REPEATABLE READ"));
  h.send(2, query("SELECT v FROM t"));
  EXPECT_EQ(outcome(h.send(1, query("DELETE FROM t"))), "CZ");
  EXPECT_EQ(outcome(h.send(2, query("UPDATE t SET v = 5"))), "40001");
}

// As PostgreSQL 15 answers: the upsert waits for the running insert of its
// key and then updates the committed row; under REPEATABLE READ a key
// committed after the snapshot can be neither updated nor skipped.
TEST(ConcurrentWrites, UpsertWaitsForAnInsertOfItsKeyThenUpdatesIt) {
  TwoSessions h;
  h.send(1, query("CREATE TABLE t (id int PRIMARY KEY, v int)"));
  h.send(1, query("BEGIN"));
  EXPECT_EQ(outcome(h.send(1, query("INSERT INTO t VALUES (1, 1)"))), "CZ");
  EXPECT_TRUE(
      h.send(2, query("INSERT INTO t VALUES (1, 5) ON CONFLICT (id) DO UPDATE SET v = t.v + excluded.v RETURNING v"))
          .empty());
  EXPECT_EQ(outcome(h.send(1, query("COMMIT"))), "CZ");
  std::vector<Msg> resumed = h.others(2);
  ASSERT_EQ(outcome(resumed), "TDCZ");
  EXPECT_EQ(resumed[1].body.substr(6), "6");
}

// A wait takes back what the statement did before it met the lock, also
// when it had written nothing yet, through the simple and the extended
// protocol alike: the statement that runs again draws the same sequence
// value, and currval is the session's as it was.
TEST(ConcurrentWrites, AWaitTakesBackTheStatementsSequenceDraws) {
  const char* upsert = "INSERT INTO t VALUES (1, nextval('s')) ON CONFLICT (id) DO UPDATE SET v = excluded.v";
  for (bool extended : {false, true}) {
    TwoSessions h;
    h.send(1, query("CREATE TABLE t (id int PRIMARY KEY, v int); CREATE SEQUENCE s"));
    h.send(1, query("BEGIN"));
    EXPECT_EQ(outcome(h.send(1, query("INSERT INTO t VALUES (1, 0)"))), "CZ");
    std::string packet = extended ? parse("", upsert) + bind("", "", {}) + execute("") + sync() : query(upsert);
    std::string before = extended ? "12" : "";
    EXPECT_EQ(types(h.send(2, packet)), before) << extended;
    EXPECT_EQ(outcome(h.send(1, query("COMMIT"))), "CZ");
    EXPECT_EQ(outcome(h.others(2)), "CZ") << extended;
    EXPECT_EQ(first_values(h.send(1, query("SELECT v FROM t"))), "T D:1 C Z") << extended;
    EXPECT_EQ(first_values(h.send(2, query("SELECT currval('s'), nextval('s')"))), "T D:1 C Z") << extended;
  }
}

// An Execute that meets a row lock runs again from the message it kept,
// after the messages its packet held before it, whether the packet came in
// one read or in two (then its messages lie in the session's buffer), and
// the messages after it in the packet run once it is done.
TEST(ConcurrentWrites, AWaitingExecuteResumesFromItsOwnMessage) {
  const std::string packet = parse("s", "UPDATE t SET v = v + $1 WHERE id = $2 RETURNING v") +
                             bind("p", "s", {"10", "1"}) + execute("p") + bind("q", "s", {"100", "1"}) +
                             execute("q") + sync();
  for (size_t split : {packet.size(), packet.size() / 3}) {
    TwoSessions h;
    h.send(1, query("CREATE TABLE t (id int PRIMARY KEY, v int); INSERT INTO t VALUES (1, 0)"));
    h.send(1, query("BEGIN"));
    EXPECT_EQ(outcome(h.send(1, query("UPDATE t SET v = v + 1 WHERE id = 1"))), "CZ");
    std::vector<Msg> seen = h.send(2, packet.substr(0, split));
    if (split < packet.size()) {
      std::vector<Msg> rest = h.send(2, packet.substr(split));
      seen.insert(seen.end(), rest.begin(), rest.end());
    }
    EXPECT_EQ(types(seen), "12") << split;
    EXPECT_EQ(outcome(h.send(1, query("COMMIT"))), "CZ");
    std::vector<Msg> resumed = h.others(2);
    ASSERT_EQ(types(resumed), "DC2DCZ") << split;
    EXPECT_EQ(resumed[0].body.substr(6), "11");
    EXPECT_EQ(resumed[3].body.substr(6), "111");
    EXPECT_EQ(first_values(h.send(1, query("SELECT v FROM t"))), "T D:111 C Z");
  }
}

// Planning at Describe meets a lock as Execute does: the parked message
// takes back the ParameterDescription it queued, so after the wait the
// client sees each answer once.
TEST(ConcurrentWrites, AParkedDescribeAnswersOnceWhenItResumes) {
  TwoSessions h;
  h.send(1, query("CREATE TABLE t (id int PRIMARY KEY, v int); INSERT INTO t VALUES (1, 0)"));
  EXPECT_EQ(types(h.send(2, parse("s", "UPDATE t SET v = $1 WHERE id = 1") + sync())), "1Z");
  h.send(1, query("BEGIN"));
  EXPECT_EQ(outcome(h.send(1, query("ALTER TABLE t ADD COLUMN w int"))), "CZ");
  EXPECT_TRUE(h.send(2, describe('S', "s") + sync()).empty());
  EXPECT_EQ(outcome(h.send(1, query("COMMIT"))), "CZ");
  EXPECT_EQ(types(h.others(2)), "tnZ");
}

// The waiting statement's rows join the write-log run of the rows the
// transaction wrote before it: the wait undoes only the statement's, and the
// statement's second run meets none of its first run's keys.
TEST(ConcurrentWrites, AWaitUndoesOnlyTheStatementsRowsOfARun) {
  TwoSessions h;
  h.send(1, query("CREATE TABLE t (id int PRIMARY KEY); CREATE TABLE u (id int)"));
  h.send(1, query("BEGIN"));
  EXPECT_EQ(outcome(h.send(1, query("INSERT INTO t VALUES (1)"))), "CZ");
  h.send(2, query("BEGIN"));
  EXPECT_EQ(outcome(h.send(2, query("INSERT INTO u VALUES (0)"))), "CZ");
  EXPECT_EQ(outcome(h.send(2, query("INSERT INTO t VALUES (10), (11)"))), "CZ");
  EXPECT_TRUE(h.send(2, query("INSERT INTO t VALUES (12), (13), (1)")).empty());
  EXPECT_EQ(outcome(h.send(1, query("ROLLBACK"))), "CZ");
  EXPECT_EQ(outcome(h.others(2)), "CZ");
  EXPECT_EQ(outcome(h.send(2, query("COMMIT"))), "CZ");
  std::vector<Msg> rows = h.send(1, query("SELECT count(*), sum(id) FROM t"));
  ASSERT_EQ(outcome(rows), "TDCZ");
  EXPECT_EQ(rows[1].body.substr(6), "5" + std::string("\0\0\0\x02", 4) + "47");
}

TEST(ConcurrentWrites, RepeatableReadUpsertOfAKeyCommittedAfterTheSnapshotFails40001) {
  TwoSessions h;
  h.send(1, query("CREATE TABLE t (id int PRIMARY KEY, v int)"));
  h.send(2, query("BEGIN ISOLATION LEVEL REPEATABLE READ"));
  h.send(2, query("SELECT v FROM t"));
  EXPECT_EQ(outcome(h.send(1, query("INSERT INTO t VALUES (1, 1)"))), "CZ");
  EXPECT_EQ(outcome(h.send(2, query("INSERT INTO t VALUES (1, 5) ON CONFLICT (id) DO UPDATE SET v = 0"))), "40001");
  h.send(2, query("ROLLBACK"));
  h.send(2, query("BEGIN ISOLATION LEVEL REPEATABLE READ"));
  h.send(2, query("SELECT v FROM t"));
  EXPECT_EQ(outcome(h.send(1, query("INSERT INTO t VALUES (2, 1)"))), "CZ");
  EXPECT_EQ(outcome(h.send(2, query("INSERT INTO t VALUES (2, 5) ON CONFLICT DO NOTHING"))), "40001");
}

TEST(ConcurrentWrites, DropOfATableAnotherTransactionDropsWaitsThenFindsNothing) {
  TwoSessions h;
  h.send(1, query("CREATE TABLE t (id int)"));
  h.send(1, query("BEGIN"));
  EXPECT_EQ(outcome(h.send(1, query("DROP TABLE t"))), "CZ");
  EXPECT_TRUE(h.send(2, query("DROP TABLE t")).empty());
  EXPECT_EQ(outcome(h.send(1, query("COMMIT"))), "CZ");
  EXPECT_EQ(outcome(h.others(2)), "42P01");
}

TEST(ConcurrentWrites, DropAfterARollbackOfAnotherDropSucceeds) {
  TwoSessions h;
  h.send(1, query("CREATE TABLE t (id int)"));
  h.send(1, query("BEGIN"));
  h.send(1, query("DROP TABLE t"));
  EXPECT_TRUE(h.send(2, query("INSERT INTO t VALUES (1)")).empty());
  EXPECT_EQ(outcome(h.send(1, query("ROLLBACK"))), "CZ");
  EXPECT_EQ(outcome(h.others(2)), "CZ");
  EXPECT_EQ(outcome(h.send(2, query("DROP TABLE t"))), "CZ");
}

TEST(ConcurrentWrites, DropOfATableDroppedAfterTheSnapshotFails40001) {
  TwoSessions h;
  h.send(1, query("CREATE TABLE t (id int)"));
  h.send(2, query("BEGIN ISOLATION LEVEL REPEATABLE READ"));
  h.send(2, query("SELECT count(*) FROM t"));
  EXPECT_EQ(outcome(h.send(1, query("DROP TABLE t"))), "CZ");
  EXPECT_EQ(outcome(h.send(2, query("DROP TABLE t"))), "40001");
}

TEST(ConcurrentWrites, CascadeWaitsForAChildRowBeingUpdated) {
  TwoSessions h;
  h.send(1, query("CREATE TABLE p (id int PRIMARY KEY); CREATE TABLE c (id int, pid int REFERENCES p ON DELETE "
                  "CASCADE); INSERT INTO p VALUES (1); INSERT INTO c VALUES (1, 1)"));
  h.send(1, query("BEGIN"));
  h.send(1, query("UPDATE c SET id = 2"));
  EXPECT_TRUE(h.send(2, query("DELETE FROM p")).empty());
  EXPECT_EQ(outcome(h.send(1, query("COMMIT"))), "CZ");
  EXPECT_EQ(outcome(h.others(2)), "CZ");
  std::vector<Msg> left = h.send(2, query("SELECT count(*) FROM c"));
  ASSERT_EQ(outcome(left), "TDCZ");
  EXPECT_EQ(left[1].body.substr(6), "0");
}

// Domains and views are versioned records like tables: a change that meets
// a version another running transaction is replacing or dropping waits for
// it, then works on what that transaction left.
TEST(ConcurrentWrites, DomainAndViewChangesWaitForAnotherReplacement) {
  struct Case {
    const char* setup;
    const char* first;
    const char* second;
    const char* after_commit;
  };
  for (const Case& c : {
           Case{"CREATE DOMAIN d AS int", "ALTER DOMAIN d SET NOT NULL", "ALTER DOMAIN d ADD CHECK (VALUE > 0)", "CZ"},
           Case{"CREATE DOMAIN d AS int", "DROP DOMAIN d", "ALTER DOMAIN d SET NOT NULL", "42704"},
           Case{"CREATE DOMAIN d AS int", "ALTER DOMAIN d DROP NOT NULL", "DROP DOMAIN d", "CZ"},
           Case{"CREATE VIEW v AS SELECT 1 AS a", "CREATE OR REPLACE VIEW v AS SELECT 2 AS a",
                "CREATE OR REPLACE VIEW v AS SELECT 3 AS a", "CZ"},
           Case{"CREATE FUNCTION f() RETURNS int AS 'SELECT 1' LANGUAGE sql",
                "CREATE OR REPLACE FUNCTION f() RETURNS int AS 'SELECT 2' LANGUAGE sql",
                "CREATE OR REPLACE FUNCTION f() RETURNS int AS 'SELECT 3' LANGUAGE sql", "CZ"},
           Case{"CREATE FUNCTION f() RETURNS int AS 'SELECT 1' LANGUAGE sql", "DROP FUNCTION f()", "DROP FUNCTION f()",
                "42883"},
           Case{"CREATE TYPE e AS ENUM ('a')", "ALTER TYPE e ADD VALUE 'b'", "ALTER TYPE e ADD VALUE 'c'", "CZ"},
           Case{"CREATE TYPE e AS ENUM ('a')", "ALTER TYPE e RENAME TO e2", "ALTER TYPE e ADD VALUE 'c'", "42704"},
       }) {
    TwoSessions h;
    h.send(1, query(c.setup));
    h.send(1, query("BEGIN"));
    EXPECT_EQ(outcome(h.send(1, query(c.first))), "CZ") << c.first;
    EXPECT_TRUE(h.send(2, query(c.second)).empty()) << c.second;
    EXPECT_EQ(outcome(h.send(1, query("COMMIT"))), "CZ");
    EXPECT_EQ(outcome(h.others(2)), c.after_commit) << c.first << " / " << c.second;
  }
}

// A definition that another transaction replaced and committed after this
// one's snapshot is changed again from the committed version, as catalogue
// lookups see the latest commit, so neither change is lost; a routine found
// through the snapshot that a commit has since replaced fails 40001.
TEST(ConcurrentWrites, DefinitionsReplacedAfterTheSnapshotKeepBothChanges) {
  struct Case {
    const char* setup;
    const char* committed;
    const char* late;
    const char* outcome;
  };
  for (const Case& c : {
           Case{"CREATE DOMAIN d AS int", "ALTER DOMAIN d SET NOT NULL", "ALTER DOMAIN d ADD CHECK (VALUE > 0)", "CZ"},
           Case{"CREATE TYPE e AS ENUM ('a')", "ALTER TYPE e ADD VALUE 'b'", "ALTER TYPE e ADD VALUE 'c'", "CZ"},
           Case{"CREATE FUNCTION f() RETURNS int AS 'SELECT 1' LANGUAGE sql",
                "CREATE OR REPLACE FUNCTION f() RETURNS int AS 'SELECT 2' LANGUAGE sql", "DROP FUNCTION f()",
                "40001"},
       }) {
    TwoSessions h;
    h.send(1, query(c.setup));
    h.send(2, query("BEGIN ISOLATION LEVEL REPEATABLE READ"));
    h.send(2, query("SELECT 1"));
    EXPECT_EQ(outcome(h.send(1, query(c.committed))), "CZ") << c.committed;
    EXPECT_EQ(outcome(h.send(2, query(c.late))), c.outcome) << c.late;
    h.send(2, query("COMMIT"));
  }
  TwoSessions h;
  h.send(1, query("CREATE DOMAIN d AS int"));
  h.send(2, query("BEGIN ISOLATION LEVEL REPEATABLE READ"));
  h.send(2, query("SELECT 1"));
  h.send(1, query("ALTER DOMAIN d SET NOT NULL"));
  h.send(2, query("ALTER DOMAIN d ADD CHECK (VALUE > 0)"));
  h.send(2, query("COMMIT"));
  EXPECT_EQ(outcome(h.send(1, query("SELECT NULL::d"))), "23502");
  EXPECT_EQ(outcome(h.send(1, query("SELECT (-1)::d"))), "23514");
}

}  // namespace
}  // namespace server_test
