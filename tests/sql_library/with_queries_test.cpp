// WITH queries as PostgreSQL 15 answers them: each expected answer below is
// PostgreSQL 15's, rows and refusals alike.
#include <gtest/gtest.h>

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

}  // namespace
