// The catalogue stamp: every definition change moves it, whatever stage
// makes it, and when that change becomes visible or is undone; statements
// that only read or write rows, and settings, leave it where it was. A
// kept plan is current only as long as the stamp stays, so a change that
// fails to move it would let a plan outlive the definitions it read.
#include <gtest/gtest.h>

#include <string>

#include "tests/sql_server/wire_client.h"

namespace server_test {
namespace {

using namespace pg_library;

constexpr const char* kSetup =
    "CREATE TABLE t (a int PRIMARY KEY, b text); INSERT INTO t VALUES (1, 'x'); CREATE ROLE reader; "
    "CREATE SEQUENCE s; CREATE VIEW v AS SELECT a FROM t";

struct StampCase {
  const char* sql;
  bool moves;
};

TEST(CatalogueStamp, DefinitionChangesMoveItAndRowWorkDoesNot) {
  const StampCase cases[] = {
      {"SELECT * FROM t", false},
      {"INSERT INTO t VALUES (2, 'y')", false},
      {"UPDATE t SET b = 'z' WHERE a = 1", false},
      {"DELETE FROM t WHERE a = 1", false},
      // TRUNCATE ends every row as a DELETE of them all does, and defines nothing.
      {"TRUNCATE t", false},
      {"SELECT nextval('s')", false},
      {"SET search_path = public", false},
      {"SET ROLE reader", false},
      {"CREATE TABLE u (x int)", true},
      {"ALTER TABLE t ADD COLUMN c int", true},
      {"ALTER TABLE t RENAME COLUMN b TO bb", true},
      {"ALTER TABLE t ALTER COLUMN b SET DEFAULT 'd'", true},
      {"CREATE INDEX ON t (b)", true},
      {"DROP VIEW v", true},
      {"CREATE OR REPLACE VIEW v AS SELECT a, b FROM t", true},
      {"ALTER SEQUENCE s INCREMENT BY 5", true},
      {"CREATE FUNCTION f(int) RETURNS int LANGUAGE sql AS 'SELECT $1'", true},
      {"GRANT SELECT ON t TO reader", true},
      {"ALTER ROLE reader SUPERUSER", true},
      {"CREATE ROLE writer", true},
      {"ALTER TABLE t ENABLE ROW LEVEL SECURITY", true},
      {"CREATE POLICY p ON t USING (a > 0)", true},
      {"CREATE TYPE mood AS ENUM ('calm', 'tense')", true},
      {"CREATE DOMAIN positive AS int CHECK (VALUE > 0)", true},
  };
  for (const StampCase& c : cases) {
    Harness h;
    h.open(1);
    ASSERT_EQ(summary(h.send(1, query(kSetup))).find("E:"), std::string::npos) << "setup";
    int64_t before = f_sv_catalogue_stamp(h.state);
    std::string answer = summary(h.send(1, query(c.sql)));
    EXPECT_EQ(answer.find("E:"), std::string::npos) << c.sql << ": " << answer;
    EXPECT_EQ(f_sv_catalogue_stamp(h.state) != before, c.moves) << c.sql;
  }
}

// Inside a block the change moves the stamp when it is made and again when
// it ends: at COMMIT others start to see it, at ROLLBACK (or when a failed
// block ends) the session stops seeing it.
TEST(CatalogueStamp, MovesWhenABlockWithADefinitionEnds) {
  const char* ends[] = {"COMMIT", "ROLLBACK"};
  for (const char* end : ends) {
    Harness h;
    h.open(1);
    h.send(1, query("BEGIN"));
    int64_t begun = f_sv_catalogue_stamp(h.state);
    h.send(1, query("CREATE TABLE u (x int)"));
    int64_t made = f_sv_catalogue_stamp(h.state);
    EXPECT_GT(made, begun) << end;
    h.send(1, query("SELECT 1"));
    h.send(1, query(end));
    EXPECT_GT(f_sv_catalogue_stamp(h.state), made) << end;
  }
  // A block whose definition was followed by an error is undone at ROLLBACK.
  Harness h;
  h.open(1);
  h.send(1, query("BEGIN; CREATE TABLE u (x int)"));
  h.send(1, query("SELECT 1 / 0"));
  int64_t failed = f_sv_catalogue_stamp(h.state);
  h.send(1, query("ROLLBACK"));
  EXPECT_GT(f_sv_catalogue_stamp(h.state), failed);
  // A block that changed no definition leaves it.
  h.send(1, query("BEGIN; INSERT INTO u VALUES (1)"));
  int64_t plain = f_sv_catalogue_stamp(h.state);
  h.send(1, query("COMMIT"));
  EXPECT_EQ(f_sv_catalogue_stamp(h.state), plain);
}

// The stamp is the server's: a change in one session (here one that has
// not committed yet) moves it for every other session too, and a session
// that ends with its change undone moves it again.
TEST(CatalogueStamp, IsSharedByEverySession) {
  Harness h;
  h.open(1);
  h.open(2);
  h.send(1, query("BEGIN; CREATE TABLE u (x int)"));
  int64_t made = f_sv_catalogue_stamp(h.state);
  EXPECT_GT(made, 0);
  h.send(2, query("SELECT 1"));
  EXPECT_EQ(f_sv_catalogue_stamp(h.state), made);
  h.step("disconnect", 1, Value());
  EXPECT_GT(f_sv_catalogue_stamp(h.state), made);
}

// The foreign keys that name a table are found once per stamp, seen or
// not: a key another session has made and not committed leaves the parent
// free, and once committed (or replaced by another) it acts on the
// parent's rows in every session.
TEST(CatalogueStamp, KeysNamingATableFollowTheirDefinitions) {
  Harness h;
  h.open(1);
  h.open(2);
  auto state_of = [](const std::vector<Msg>& ms) {
    for (const Msg& m : ms) {
      if (m.type == 'E') return field(m, 'C');
    }
    return types(ms);
  };
  auto count_c = [&] {
    std::vector<Msg> ms = h.send(1, query("SELECT count(*) FROM c"));
    return ms.size() == 4 ? ms[1].body.substr(6) : types(ms);
  };
  h.send(1, query("CREATE TABLE p (a int PRIMARY KEY, n int); INSERT INTO p VALUES (1, 0), (2, 0), (3, 0)"));
  h.send(2, query("BEGIN; CREATE TABLE c (a int REFERENCES p ON DELETE CASCADE); INSERT INTO c VALUES (1)"));
  EXPECT_EQ(state_of(h.send(1, query("UPDATE p SET n = 1 WHERE a = 2"))), "CZ");
  EXPECT_EQ(state_of(h.send(1, query("DELETE FROM p WHERE a = 3"))), "CZ");
  h.send(2, query("COMMIT"));
  EXPECT_EQ(state_of(h.send(1, query("DELETE FROM p WHERE a = 1"))), "CZ");
  EXPECT_EQ(count_c(), "0");
  h.send(2, query("INSERT INTO c VALUES (2); ALTER TABLE c DROP CONSTRAINT c_a_fkey; "
                  "ALTER TABLE c ADD CONSTRAINT held FOREIGN KEY (a) REFERENCES p"));
  EXPECT_EQ(state_of(h.send(1, query("DELETE FROM p WHERE a = 2"))), "23503");
  EXPECT_EQ(count_c(), "1");
  EXPECT_EQ(state_of(h.send(2, query("ALTER TABLE c DROP CONSTRAINT held"))), "CZ");
  EXPECT_EQ(state_of(h.send(1, query("DELETE FROM p WHERE a = 2"))), "CZ");
}

}  // namespace
}  // namespace server_test
