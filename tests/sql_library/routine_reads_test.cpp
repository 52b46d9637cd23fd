// What a routine's statements see of the statement that calls it, as
// PostgreSQL 15 answers: a volatile routine sees the rows its caller wrote
// so far, a stable one sees what its caller sees, and the caller never sees
// what the routine wrote. Each expected answer is PostgreSQL 15's.
#include <gtest/gtest.h>

#include "tests/sql_library/cases.h"

namespace {

const char* kMaxOf = "CREATE OR REPLACE FUNCTION max_xacttest() RETURNS smallint LANGUAGE ";

TEST(RoutineReads, UpdateSeesItsRowsThroughAVolatileCall) {
  ex::LibraryEngine engine;
  struct Body {
    const char* language_and_body;
    const char* rows;
  } bodies[] = {
      {"sql AS 'SELECT max(a) FROM xacttest' STABLE", "[[0],[787],[787],[787],[787]]"},
      {"sql AS 'SELECT max(a) FROM xacttest' VOLATILE", "[[0],[787],[797],[807],[817]]"},
      {"plpgsql AS 'BEGIN RETURN max(a) FROM xacttest; END' STABLE", "[[0],[787],[787],[787],[787]]"},
      {"plpgsql AS 'BEGIN RETURN max(a) FROM xacttest; END' VOLATILE", "[[0],[787],[797],[807],[817]]"},
  };
  for (const Body& b : bodies) {
    std::string create = std::string(kMaxOf) + b.language_and_body;
    ex::run_cases(engine, {
        {"DROP TABLE IF EXISTS xacttest", "[] DROP TABLE"},
        {"CREATE TABLE xacttest (a smallint, b real)", "[] CREATE TABLE"},
        {"INSERT INTO xacttest VALUES (777, 777.777), (56, 7.8), (100, 99.097), (0, 0.09561), (42, 324.78)",
         "[] INSERT 0 5"},
        {create.c_str(), "[] CREATE FUNCTION"},
        {"UPDATE xacttest SET a = max_xacttest() + 10 WHERE a > 0", "[] UPDATE 4"},
    });
    EXPECT_EQ(ex::answer(engine, "SELECT a FROM xacttest ORDER BY a"), std::string(b.rows) + " SELECT 5")
        << b.language_and_body;
  }
}

TEST(RoutineReads, CallerReadsAsOfItsOwnCommand) {
  ex::LibraryEngine engine;
  ex::run_cases(engine, {
      {"CREATE TABLE log (n int)", "[] CREATE TABLE"},
      {"CREATE TABLE t (a int)", "[] CREATE TABLE"},
      {"INSERT INTO t VALUES (1), (2), (3)", "[] INSERT 0 3"},
      {"CREATE FUNCTION logit(x int) RETURNS int LANGUAGE plpgsql VOLATILE AS "
       "$$ BEGIN INSERT INTO log VALUES (x); RETURN (SELECT count(*) FROM log); END $$",
       "[] CREATE FUNCTION"},
      {"CREATE FUNCTION cnt() RETURNS bigint LANGUAGE sql VOLATILE AS 'SELECT count(*) FROM log'",
       "[] CREATE FUNCTION"},
      {"CREATE FUNCTION cnt_s() RETURNS bigint LANGUAGE sql STABLE AS 'SELECT count(*) FROM log'",
       "[] CREATE FUNCTION"},
      {"SELECT a, logit(a) FROM t", "[[1,1],[2,2],[3,3]] SELECT 3"},
      // Each volatile call sees the earlier calls' rows; the stable one sees
      // the statement's snapshot.
      {"SELECT a, logit(a), cnt(), cnt_s() FROM t", "[[1,4,4,3],[2,5,5,3],[3,6,6,3]] SELECT 3"},
      {"UPDATE t SET a = a + cnt() WHERE a < 10 RETURNING a", "[[7],[8],[9]] UPDATE 3"},
      {"UPDATE t SET a = a + cnt_s() WHERE a < 100 RETURNING a", "[[13],[14],[15]] UPDATE 3"},
      {"UPDATE t SET a = a - 12", "[] UPDATE 3"},
      // INSERT ... SELECT reads as of its command: the rows logit adds are
      // not read again.
      {"INSERT INTO log SELECT logit(a) FROM t", "[] INSERT 0 3"},
      {"SELECT count(*) FROM log", "[[12]] SELECT 1"},
      // A row a volatile call updated cannot be updated by its caller too.
      {"CREATE FUNCTION bump() RETURNS int LANGUAGE plpgsql VOLATILE AS "
       "$$ BEGIN UPDATE t SET a = a + 100 WHERE a = 3; RETURN 0; END $$",
       "[] CREATE FUNCTION"},
      {"UPDATE t SET a = a + bump()",
       "27000 tuple to be updated was already modified by an operation triggered by the current command"},
      {"SELECT a FROM t ORDER BY a", "[[1],[2],[3]] SELECT 3"},
      {"CREATE FUNCTION big() RETURNS bigint LANGUAGE plpgsql STABLE AS "
       "$$ BEGIN RETURN (SELECT count(*) FROM t WHERE a > 50); END $$",
       "[] CREATE FUNCTION"},
      {"UPDATE t SET a = a + 100 + big() RETURNING a", "[[101],[102],[103]] UPDATE 3"},
  });
}

// A row trigger reads the rows its statement inserted before the row.
TEST(RoutineReads, RowTriggerSeesEarlierRows) {
  ex::LibraryEngine engine;
  ex::run_cases(engine, {
      {"CREATE TABLE trg (a int)", "[] CREATE TABLE"},
      {"CREATE FUNCTION trg_f() RETURNS trigger LANGUAGE plpgsql AS "
       "$$ BEGIN RAISE NOTICE 'rows %', (SELECT count(*) FROM trg); RETURN NEW; END $$",
       "[] CREATE FUNCTION"},
      {"CREATE TRIGGER trg_t BEFORE INSERT ON trg FOR EACH ROW EXECUTE PROCEDURE trg_f()", "[] CREATE TRIGGER"},
  });
  ex::run_cases_with_notices(engine, {
      {"INSERT INTO trg VALUES (1), (2), (3)", "[] INSERT 0 3 ! rows 0 ! rows 1 ! rows 2"},
  });
}

}  // namespace
