// WITH queries as PostgreSQL 15 answers them: each expected answer below is
// PostgreSQL 15's, rows and refusals alike.
#include <gtest/gtest.h>

#include <string>

#include "tests/sql_library/cases.h"

namespace {

void make_tables(ex::LibraryEngine& engine) {
  ex::run_cases(engine, {
      {"CREATE TABLE int4_tbl (f1 int4)", "[] CREATE TABLE"},
      {"INSERT INTO int4_tbl VALUES (0), (123456), (-123456)", "[] INSERT 0 3"},
  });
}

// A WITH query is computed once per statement, however often it is read:
// volatile calls inside it give one set of rows to every reference.
TEST(WithQueries, ComputedOncePerStatement) {
  ex::LibraryEngine engine;
  make_tables(engine);
  ex::run_cases(engine, {
      {"SELECT count(*) FROM (WITH q1(x) AS (SELECT random() FROM generate_series(1, 5)) "
       "SELECT * FROM q1 UNION SELECT * FROM q1) ss",
       "[[5]] SELECT 1"},
      {"WITH q1(x) AS (SELECT random() FROM generate_series(1, 5)) SELECT count(*) FROM q1 a JOIN q1 b ON a.x = b.x",
       "[[5]] SELECT 1"},
      {"WITH q1(x) AS (SELECT random()) SELECT (SELECT x FROM q1) = (SELECT x FROM q1)", "[[t]] SELECT 1"},
      {"WITH q1(x) AS (SELECT random()) SELECT count(*) FROM q1 WHERE x = (SELECT x FROM q1)", "[[1]] SELECT 1"},
      // Once per outer row when it reads the outer row.
      {"SELECT f1, (WITH c AS (SELECT random() + f1 * 0 AS r) SELECT (SELECT r FROM c) = (SELECT r FROM c)) "
       "FROM int4_tbl",
       "[[0,t],[123456,t],[-123456,t]] SELECT 3"},
      {"SELECT f1, (WITH c AS (SELECT f1 + 1 AS r) SELECT (SELECT r FROM c) + (SELECT r FROM c)) FROM int4_tbl",
       "[[0,2],[123456,246914],[-123456,-246910]] SELECT 3"},
      // Shared by a recursive query and the query over it.
      {"WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM t WHERE n < 3), u AS (SELECT * FROM t) "
       "SELECT u.n, t.n FROM u, t WHERE u.n = t.n",
       "[[1,1],[2,2],[3,3]] SELECT 3"},
      // Each statement computes it afresh.
      {"CREATE TABLE y (a int)", "[] CREATE TABLE"},
      {"INSERT INTO y VALUES (1)", "[] INSERT 0 1"},
      {"WITH c AS (SELECT count(*) AS n FROM y) SELECT (SELECT n FROM c) + (SELECT n FROM c)", "[[2]] SELECT 1"},
      {"INSERT INTO y VALUES (2)", "[] INSERT 0 1"},
      {"WITH c AS (SELECT count(*) AS n FROM y) SELECT (SELECT n FROM c) + (SELECT n FROM c)", "[[4]] SELECT 1"},
  });
}

// A chain of WITH queries, each reading the one before it twice, costs its
// length: each is planned, walked and drawn once, not once per path to it.
TEST(WithQueries, AChainOfQueriesEachReadTwice) {
  ex::LibraryEngine engine;
  make_tables(engine);
  auto chain = [](const std::string& first, const std::string& link, int length) {
    std::string sql = "WITH a0 AS (" + first + ")";
    for (int i = 1; i < length; ++i) {
      std::string before = "a" + std::to_string(i - 1);
      std::string step = link;
      for (size_t at; (at = step.find('@')) != std::string::npos;) step.replace(at, 1, before);
      sql += ", a" + std::to_string(i) + " AS (" + step + ")";
    }
    return sql + " SELECT * FROM a" + std::to_string(length - 1);
  };
  const std::string join = "SELECT x.f1 FROM @ x JOIN @ y USING (f1)";
  const std::string exists = "SELECT f1 FROM @ x WHERE EXISTS (SELECT 1 FROM @ y WHERE y.f1 = x.f1)";
  const std::string either = "SELECT f1 FROM @ UNION SELECT f1 FROM @";
  ex::run_cases(engine, {
      {chain("SELECT f1 FROM int4_tbl ORDER BY f1", join, 40).c_str(), "[[-123456],[0],[123456]] SELECT 3"},
      {chain("SELECT f1 FROM int4_tbl WHERE f1 > 0", exists, 40).c_str(), "[[123456]] SELECT 1"},
      {chain("SELECT f1 FROM int4_tbl WHERE f1 < 0", either, 40).c_str(), "[[-123456]] SELECT 1"},
      // Reading the outer row, it runs again for each.
      {("SELECT o.f1, (" + chain("SELECT o.f1 + 1 AS f1", join, 30) + ") FROM int4_tbl o").c_str(),
       "[[0,1],[123456,123457],[-123456,-123455]] SELECT 3"},
  });
  std::string plan = ex::answer(engine, "EXPLAIN (COSTS OFF) " + chain("SELECT f1 FROM int4_tbl", join, 40));
  EXPECT_NE(plan.find("CTE a38"), std::string::npos) << plan.substr(0, 300);
  EXPECT_LT(plan.size(), size_t(20000));
}

// A WITH query of a subquery reads the columns of the query around it from
// whatever level it is referenced, and a scalar subquery is named after its
// output column (each column as [name, type, typmod]).
TEST(WithQueries, OuterColumnsInsideSubqueries) {
  ex::LibraryEngine engine;
  make_tables(engine);
  ex::Case cases[] = {
      {"SELECT (WITH cte(foo) AS (VALUES (f1)) SELECT (SELECT foo FROM cte)) FROM int4_tbl",
       "[[foo,23,-1]] [[0],[123456],[-123456]] SELECT 3"},
      {"SELECT (WITH cte(foo) AS (VALUES (f1)) VALUES ((SELECT foo FROM cte))) FROM int4_tbl",
       "[[column1,23,-1]] [[0],[123456],[-123456]] SELECT 3"},
      {"SELECT (WITH cte(foo) AS (VALUES (f1)) SELECT (SELECT foo FROM cte c1) + (SELECT foo FROM cte c2)) AS s "
       "FROM int4_tbl",
       "[[s,23,-1]] [[0],[246912],[-246912]] SELECT 3"},
      {"SELECT f1, (SELECT count(*) FROM (WITH c AS (SELECT f1 AS z) SELECT * FROM c, c c2 WHERE c.z = c2.z) s) "
       "FROM int4_tbl",
       "[[f1,23,-1],[count,20,-1]] [[0,1],[123456,1],[-123456,1]] SELECT 3"},
      {"WITH c AS (SELECT 1 AS z) SELECT (SELECT (SELECT z FROM c))", "[[z,23,-1]] [[1]] SELECT 1"},
      {"SELECT (WITH a AS (SELECT 1 AS z) SELECT * FROM a), (VALUES (2)), (SELECT 1 UNION SELECT 2 LIMIT 1)",
       "[[z,23,-1],[column1,23,-1],[?column?,23,-1]] [[1,2,1]] SELECT 1"},
  };
  for (const ex::Case& c : cases) EXPECT_EQ(engine.run(c.sql), c.want) << c.sql;
}

// What PostgreSQL refuses in a recursive query, it refuses here, with its
// SQLSTATE and words; the forms it allows still run.
TEST(WithQueries, RecursiveTermRefusals) {
  const char* kOuterJoin = "42P19 recursive reference to query \"x\" must not appear within an outer join";
  const char* kSubquery = "42P19 recursive reference to query \"x\" must not appear within a subquery";
  const char* kExcept = "42P19 recursive reference to query \"foo\" must not appear within EXCEPT";
  const char* kIntersect = "42P19 recursive reference to query \"foo\" must not appear within INTERSECT";
  const char* kTwice = "42P19 recursive reference to query \"foo\" must not appear more than once";
  const char* kAggregate = "42P19 aggregate functions are not allowed in a recursive query's recursive term";
  ex::LibraryEngine engine;
  ex::run_cases(engine, {
      {"CREATE TABLE y (a int)", "[] CREATE TABLE"},
      {"INSERT INTO y SELECT generate_series(1, 10)", "[] INSERT 0 10"},
      {"WITH RECURSIVE x(n) AS (SELECT a FROM y WHERE a = 1 UNION ALL "
       "SELECT x.n + 1 FROM y LEFT JOIN x ON x.n = y.a WHERE n < 10) SELECT * FROM x",
       kOuterJoin},
      {"WITH RECURSIVE x(n) AS (SELECT a FROM y WHERE a = 1 UNION ALL "
       "SELECT x.n + 1 FROM x RIGHT JOIN y ON x.n = y.a WHERE n < 10) SELECT * FROM x",
       kOuterJoin},
      {"WITH RECURSIVE x(n) AS (SELECT a FROM y WHERE a = 1 UNION ALL "
       "SELECT x.n + 1 FROM x FULL JOIN y ON x.n = y.a WHERE n < 10) SELECT * FROM x",
       kOuterJoin},
      {"WITH RECURSIVE x(n) AS (SELECT a FROM y WHERE a = 1 UNION ALL "
       "SELECT x.n + 1 FROM y JOIN y y2 ON true LEFT JOIN x ON x.n = y.a WHERE n < 10) SELECT * FROM x",
       kOuterJoin},
      // The preserved side of an outer join may read it.
      {"WITH RECURSIVE x(n) AS (SELECT a FROM y WHERE a = 1 UNION ALL "
       "SELECT x.n + 1 FROM x LEFT JOIN y ON x.n = y.a WHERE n < 10) SELECT count(*) FROM x",
       "[[10]] SELECT 1"},
      {"WITH RECURSIVE x(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM x WHERE n IN (SELECT * FROM x)) SELECT * FROM x",
       kSubquery},
      {"WITH RECURSIVE x(n) AS (VALUES (1) UNION ALL SELECT (SELECT * FROM x) FROM x WHERE n < 5) SELECT * FROM x",
       kSubquery},
      // A FROM subquery is no subquery expression.
      {"WITH RECURSIVE x(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM (SELECT * FROM x) s WHERE n < 3) SELECT * FROM x",
       "[[1],[2],[3]] SELECT 3"},
      {"WITH RECURSIVE x(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM x WHERE n < (SELECT 3)) SELECT * FROM x",
       "[[1],[2],[3]] SELECT 3"},
      {"WITH RECURSIVE foo(i) AS (VALUES (1) UNION ALL (SELECT i + 1 FROM foo WHERE i < 10 UNION ALL "
       "SELECT i + 1 FROM foo WHERE i < 5)) SELECT * FROM foo",
       kTwice},
      {"WITH RECURSIVE foo(i) AS (VALUES (1) UNION ALL (SELECT i + 1 FROM foo WHERE i < 10 INTERSECT "
       "SELECT i + 1 FROM foo WHERE i < 5)) SELECT * FROM foo",
       kTwice},
      {"WITH RECURSIVE foo(i) AS (VALUES (1) UNION ALL (SELECT i + 1 FROM foo WHERE i < 10 EXCEPT "
       "SELECT i + 1 FROM foo WHERE i < 5)) SELECT * FROM foo",
       kExcept},
      {"WITH RECURSIVE foo(i) AS (VALUES (1) UNION ALL (SELECT 2 EXCEPT SELECT i + 1 FROM foo WHERE i < 5)) "
       "SELECT * FROM foo",
       kExcept},
      {"WITH RECURSIVE foo(i) AS (VALUES (1) UNION ALL (SELECT i + 1 FROM foo WHERE i < 5 EXCEPT ALL SELECT 2)) "
       "SELECT * FROM foo",
       kExcept},
      {"WITH RECURSIVE foo(i) AS (VALUES (1) UNION ALL (SELECT i + 1 FROM foo WHERE i < 5 INTERSECT ALL SELECT 2)) "
       "SELECT * FROM foo",
       kIntersect},
      {"WITH RECURSIVE foo(i) AS (VALUES (1) UNION ALL (SELECT i + 1 FROM foo WHERE i < 5 INTERSECT SELECT 2)) "
       "SELECT * FROM foo",
       "[[1],[2]] SELECT 2"},
      {"WITH RECURSIVE x(n) AS (SELECT 1 UNION ALL SELECT count(*) FROM x) SELECT * FROM x", kAggregate},
      {"WITH RECURSIVE x(n) AS (SELECT 1 UNION ALL SELECT sum(n) FROM x) SELECT * FROM x", kAggregate},
      {"WITH RECURSIVE x(n) AS (SELECT 1 UNION ALL SELECT (SELECT count(*) FROM y) FROM x WHERE n < 3) "
       "SELECT * FROM x",
       "42804 recursive query \"x\" column 1 has type integer in non-recursive term but type bigint overall"},
      {"WITH RECURSIVE x(id) AS (SELECT 1 UNION ALL SELECT id + 1 FROM w WHERE id < 5), "
       "w(id) AS (SELECT 1 UNION ALL SELECT id + 1 FROM x WHERE id < 5) SELECT * FROM x",
       "0A000 mutual recursion between WITH items is not implemented"},
  });
  ex::run_cases(engine, {
      {"WITH RECURSIVE foo(i) AS (SELECT i FROM (VALUES (1), (2)) t(i) UNION ALL "
       "SELECT (i + 1)::numeric(10,0) FROM foo WHERE i < 10) SELECT * FROM foo",
       "42804 recursive query \"foo\" column 1 has type integer in non-recursive term but type numeric overall"},
      {"WITH RECURSIVE foo(i) AS (SELECT i::numeric(3,0) FROM (VALUES (1), (2)) t(i) UNION ALL "
       "SELECT (i + 1)::numeric(10,0) FROM foo WHERE i < 10) SELECT * FROM foo",
       "42804 recursive query \"foo\" column 1 has type numeric(3,0) in non-recursive term but type numeric "
       "overall"},
      {"WITH RECURSIVE foo(i) AS (SELECT 1 UNION ALL SELECT i + 1::bigint FROM foo WHERE i < 3) SELECT * FROM foo",
       "42804 recursive query \"foo\" column 1 has type integer in non-recursive term but type bigint overall"},
      {"WITH RECURSIVE foo(i) AS (SELECT 1::int2 UNION ALL SELECT i + 1 FROM foo WHERE i < 3) SELECT * FROM foo",
       "42804 recursive query \"foo\" column 1 has type smallint in non-recursive term but type integer overall"},
      {"WITH RECURSIVE foo(i, j) AS (SELECT 1, 'a'::varchar UNION ALL SELECT i + 1, j || 'b' FROM foo WHERE i < 3) "
       "SELECT * FROM foo",
       "[[1,a],[2,ab],[3,abb]] SELECT 3"},
      {"WITH RECURSIVE foo(i) AS (SELECT 1.5 UNION ALL SELECT i + 1 FROM foo WHERE i < 3) SELECT * FROM foo",
       "[[1.5],[2.5],[3.5]] SELECT 3"},
      // A recursive query whose body is a WITH of its own.
      {"WITH RECURSIVE t(j) AS (WITH RECURSIVE s(i) AS (VALUES (1) UNION ALL SELECT i + 1 FROM s WHERE i < 3) "
       "SELECT i FROM s UNION ALL SELECT j + 1 FROM t WHERE j < 3) SELECT * FROM t",
       "[[1],[2],[3],[2],[3],[3]] SELECT 6"},
  });
}

// A LIMIT over a recursion without end reads only the rows it needs.
TEST(WithQueries, LimitEndsAnEndlessRecursion) {
  ex::LibraryEngine engine;
  make_tables(engine);
  ex::run_cases(engine, {
      {"WITH RECURSIVE t(n) AS (VALUES (1) UNION ALL SELECT n + 1 FROM t) SELECT * FROM t LIMIT 10",
       "[[1],[2],[3],[4],[5],[6],[7],[8],[9],[10]] SELECT 10"},
      {"WITH RECURSIVE t(n) AS (SELECT 1 UNION SELECT n + 1 FROM t) SELECT * FROM t LIMIT 3", "[[1],[2],[3]] SELECT 3"},
      {"WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM t) SELECT * FROM t WHERE n % 3 = 0 LIMIT 4",
       "[[3],[6],[9],[12]] SELECT 4"},
      {"WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM t) SELECT * FROM t LIMIT 3 OFFSET 5",
       "[[6],[7],[8]] SELECT 3"},
      {"WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM t, int4_tbl WHERE f1 = 0) SELECT * FROM t LIMIT 5",
       "[[1],[2],[3],[4],[5]] SELECT 5"},
      // The work table read through a WITH inside the recursive term.
      {"WITH RECURSIVE q AS (SELECT * FROM (VALUES (1), (2)) v(a) UNION ALL (WITH x AS (SELECT * FROM q) "
       "SELECT * FROM x)) SELECT * FROM q LIMIT 5",
       "[[1],[2],[1],[2],[1]] SELECT 5"},
      // A recursion read whole once serves every reference.
      {"WITH RECURSIVE t(n, r) AS (SELECT 1, random() UNION ALL SELECT n + 1, random() FROM t WHERE n < 5) "
       "SELECT count(*) FROM (SELECT * FROM t UNION SELECT * FROM t) s",
       "[[5]] SELECT 1"},
  });
}

// The rows of a recursive term are made as they are wanted, even when the
// term holds an endless recursion of its own (PostgreSQL's with.sql nests
// one so): each iteration's rows come in the order a whole run gives them,
// and a LIMIT over a subquery without one, or an EXISTS, stops the
// recursion inside it.
// A recursion that nothing stops still ends at the engine's row bound.
TEST(WithQueries, LimitEndsANestedEndlessRecursion) {
  const char* kNested =
      "WITH RECURSIVE q AS (SELECT * FROM (VALUES (1), (2)) v(a) UNION ALL (WITH RECURSIVE x AS "
      "(SELECT * FROM (VALUES (7)) w(a) UNION ALL (SELECT * FROM q UNION ALL SELECT * FROM x)) SELECT * FROM x)) ";
  std::string nested = kNested;
  std::string top = nested + "SELECT * FROM q LIMIT 9";
  std::string inside = "SELECT count(*), sum(a) FROM (" + nested + "SELECT * FROM q LIMIT 40) s";
  std::string around = "SELECT * FROM (" + nested + "SELECT * FROM q) s LIMIT 4";
  std::string whole = nested + "SELECT count(*) FROM q";
  ex::LibraryEngine engine;
  ex::run_cases(engine, {
      {top.c_str(), "[[1],[2],[7],[1],[2],[7],[1],[2],[1]] SELECT 9"},
      {inside.c_str(), "[[40,93]] SELECT 1"},
      {around.c_str(), "[[1],[2],[7],[1]] SELECT 4"},
      {"SELECT * FROM (WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM t) SELECT n * 10 AS m FROM t) s "
       "WHERE m > 20 LIMIT 3",
       "[[30],[40],[50]] SELECT 3"},
      // EXISTS wants one row.
      {"SELECT EXISTS (WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM t) SELECT * FROM t WHERE n > 10)",
       "[[t]] SELECT 1"},
      {"SELECT NOT EXISTS (SELECT 1 FROM generate_series(1, 3) x WHERE x > 5), EXISTS (SELECT 1 WHERE false)",
       "[[t,f]] SELECT 1"},
      // Without ALL a row the term makes again is not new.
      {"WITH RECURSIVE t(n) AS (SELECT 1 UNION (SELECT n + 1 FROM t UNION ALL SELECT 1)) SELECT * FROM t LIMIT 4",
       "[[1],[2],[3],[4]] SELECT 4"},
      {"WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL (SELECT n + 1 FROM t UNION ALL SELECT 0 WHERE false)) "
       "SELECT count(*) FROM t",
       "54001 recursive query exceeded this engine's limit of 1000000 rows"},
      {whole.c_str(), "54001 recursive query exceeded this engine's limit of 1000000 rows"},
      // A recursion read in part by one reference and whole by another gives
      // both the same rows, volatile calls and all.
      {"WITH RECURSIVE t(n, r) AS (SELECT 1, random() UNION ALL SELECT n + 1, random() FROM t WHERE n < 5) "
       "SELECT (SELECT r FROM t LIMIT 1) = (SELECT r FROM t WHERE n = 1)",
       "[[t]] SELECT 1"},
      {"WITH RECURSIVE t(n, r) AS (SELECT 1, random() UNION ALL SELECT n + 1, random() FROM t WHERE n < 5) "
       "SELECT count(*) FROM (SELECT * FROM t LIMIT 2) a, t b WHERE a.r = b.r",
       "[[2]] SELECT 1"},
      {"WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM t WHERE n < 5) "
       "SELECT (SELECT n FROM t LIMIT 1), (SELECT count(*) FROM t)",
       "[[1,5]] SELECT 1"},
  });
}

// A WITH attached to INSERT, UPDATE or DELETE is read by the row write.
TEST(WithQueries, AttachedToARowWrite) {
  ex::LibraryEngine engine;
  ex::run_cases(engine, {
      {"CREATE TABLE y (a int)", "[] CREATE TABLE"},
      {"INSERT INTO y SELECT generate_series(1, 3)", "[] INSERT 0 3"},
      {"WITH t AS (SELECT a FROM y) INSERT INTO y SELECT a + 20 FROM t RETURNING *", "[[21],[22],[23]] INSERT 0 3"},
      {"WITH t AS (SELECT max(a) AS m FROM y) UPDATE y SET a = a + (SELECT m FROM t) WHERE a < 3 RETURNING a",
       "[[24],[25]] UPDATE 2"},
      {"WITH t AS (SELECT max(a) AS m FROM y) DELETE FROM y WHERE a = (SELECT m FROM t) RETURNING a",
       "[[25]] DELETE 1"},
      {"WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM t WHERE n < 3) INSERT INTO y SELECT n FROM t",
       "[] INSERT 0 3"},
      {"WITH a AS (SELECT 1 AS v) SELECT * FROM a", "[[1]] SELECT 1"},
      {"SELECT count(*), sum(a) FROM y", "[[8,99]] SELECT 1"},
  });
}

}  // namespace
