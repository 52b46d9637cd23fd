// Expressions PostgreSQL 15 never evaluates for a statement are not
// evaluated here either, so that a division by zero or an overflow in them
// fails nothing: a FROM subquery's or view's columns that nothing reads,
// the operand of IN, ANY and ALL over a subquery that gives no rows, the
// FROM rows when a WHERE conjunct that reads none of them is false, and a
// query under LIMIT 0.
// Each answer is PostgreSQL 15's, the refusals included.
#include <gtest/gtest.h>

#include "tests/sql_library/cases.h"

namespace {

const char* const kDivision = "22012 division by zero";

TEST(Unevaluated, ColumnsOfFromSubqueriesThatNothingReads) {
  ex::LibraryEngine engine;
  ex::run_cases(engine, {
      {"CREATE TABLE t (a int, b int)", "[] CREATE TABLE"},
      {"INSERT INTO t VALUES (1, 0), (2, 1)", "[] INSERT 0 2"},
      {"CREATE VIEW v AS SELECT a, a / b AS q FROM t", "[] CREATE VIEW"},
      {"SELECT count(*) FROM (SELECT a, a / b FROM t) s(x, y)", "[[2]] SELECT 1"},
      {"SELECT x FROM (SELECT a, a / b FROM t) s(x, y) ORDER BY x", "[[1],[2]] SELECT 2"},
      {"SELECT s.x FROM t CROSS JOIN (SELECT a, a / b FROM t) s(x, y) ORDER BY 1", "[[1],[1],[2],[2]] SELECT 4"},
      {"SELECT a FROM v ORDER BY a", "[[1],[2]] SELECT 2"},
      {"SELECT q.x FROM (SELECT x FROM (SELECT a, a / b FROM t) s(x, y)) q ORDER BY 1", "[[1],[2]] SELECT 2"},
      {"SELECT (SELECT count(*) FROM (SELECT a, a / b FROM t) s(x, y))", "[[2]] SELECT 1"},
      {"SELECT count(*) FROM t WHERE EXISTS (SELECT 1 FROM (SELECT a, a / b FROM t) s(x, y) WHERE s.x = t.a)",
       "[[2]] SELECT 1"},
      {"SELECT x FROM t, LATERAL (SELECT t.a, t.a / t.b) s(x, y) ORDER BY 1", "[[1],[2]] SELECT 2"},
      {"SELECT g FROM (SELECT a, a / b FROM t) s(x, y), LATERAL generate_series(1, s.x) g ORDER BY 1",
       "[[1],[1],[2]] SELECT 3"},
      {"SELECT x, sum(x) FROM (SELECT a, a / b FROM t) s(x, y) GROUP BY x ORDER BY 1", "[[1,1],[2,2]] SELECT 2"},
      // A column read anywhere is evaluated for every row of the subquery,
      // and so is one the subquery's rows depend on.
      {"SELECT s FROM (SELECT a, a / b FROM t) s(x, y)", kDivision},
      {"SELECT count(*) FROM t WHERE EXISTS (SELECT 1 FROM (SELECT a, a / b FROM t) s(x, y) WHERE s.y = t.a)",
       kDivision},
      {"SELECT g FROM (SELECT a, a / b FROM t) s(x, y), LATERAL generate_series(1, s.y) g", kDivision},
      {"SELECT x FROM (SELECT a, a / b FROM t ORDER BY 2) s(x, y)", kDivision},
      {"SELECT x FROM (SELECT DISTINCT a, a / b FROM t) s(x, y)", kDivision},
      {"SELECT x FROM (SELECT a, a / (b + (random() * 0)::int) FROM t) s(x, y)", kDivision},
      {"WITH w AS MATERIALIZED (SELECT a, a / b AS y FROM t) SELECT a FROM w", kDivision},
  });
}

TEST(Unevaluated, OperandsOfSubqueryComparisonsOverNoRows) {
  ex::LibraryEngine engine;
  ex::run_cases(engine, {
      {"CREATE TABLE t (a int, b int)", "[] CREATE TABLE"},
      {"INSERT INTO t VALUES (1, 0), (2, 1)", "[] INSERT 0 2"},
      {"SELECT a FROM t WHERE a / b < ANY (SELECT a FROM t WHERE a > 5)", "[] SELECT 0"},
      {"SELECT a FROM t WHERE a / b = ANY (SELECT a FROM t WHERE a = t.b + 10)", "[] SELECT 0"},
      {"SELECT a, a / b > ALL (SELECT a FROM t WHERE a = t.b + 10) FROM t ORDER BY 1", "[[1,t],[2,t]] SELECT 2"},
      {"SELECT a FROM t WHERE a / b IN (SELECT a FROM t WHERE a > 5)", "[] SELECT 0"},
      {"SELECT a FROM t WHERE a / b NOT IN (SELECT a FROM t WHERE a > 5) ORDER BY 1", "[[1],[2]] SELECT 2"},
      {"SELECT a FROM t WHERE (a / b, a) IN (SELECT a, a FROM t WHERE a > 5)", "[] SELECT 0"},
      {"SELECT a FROM t WHERE (a / b, a) = (SELECT a, a FROM t WHERE a > 5)", "[] SELECT 0"},
      {"SELECT NULL::int = ANY (SELECT a FROM t WHERE false), NULL::int = ALL (SELECT a FROM t WHERE false)",
       "[[f,t]] SELECT 1"},
      // With a row to compare, the operand is evaluated.
      {"SELECT a FROM t WHERE a / b < ANY (SELECT a FROM t)", kDivision},
      {"SELECT a FROM t WHERE a / b IN (SELECT a FROM t)", kDivision},
      {"SELECT a FROM t WHERE a / b = ANY (ARRAY[]::int[])", kDivision},
  });
}

TEST(Unevaluated, RowsUnderAFalseConditionThatReadsNoneOfThem) {
  ex::LibraryEngine engine;
  ex::run_cases(engine, {
      {"CREATE TABLE t (a int, b int)", "[] CREATE TABLE"},
      {"CREATE TABLE u (c int)", "[] CREATE TABLE"},
      {"INSERT INTO t VALUES (1, 0), (2, 1)", "[] INSERT 0 2"},
      {"INSERT INTO u VALUES (1), (2)", "[] INSERT 0 2"},
      {"SELECT count(*) FROM t RIGHT JOIN u ON t.a / t.b = u.c WHERE (SELECT min(c) FROM u WHERE c > 5) = 1",
       "[[0]] SELECT 1"},
      {"SELECT count(*) FROM t LEFT JOIN u ON t.a / t.b = u.c WHERE (SELECT false)", "[[0]] SELECT 1"},
      {"SELECT count(*) FROM t FULL JOIN u ON t.a / t.b = u.c WHERE false", "[[0]] SELECT 1"},
      {"SELECT count(*) FROM t, u WHERE t.a / t.b = u.c AND (SELECT false)", "[[0]] SELECT 1"},
      {"SELECT (SELECT count(*) FROM t, u WHERE t.a / t.b = u.c AND x.a > 5) FROM t x", "[[0],[0]] SELECT 2"},
      {"SELECT a FROM t, u WHERE t.a = u.c AND (SELECT false) FOR UPDATE OF t", "[] SELECT 0"},
      // A FROM subquery every row needs gives none under such a condition.
      {"SELECT count(*) FROM t JOIN u ON t.a / t.b = u.c CROSS JOIN (SELECT c FROM u WHERE (SELECT false)) s",
       "[[0]] SELECT 1"},
      {"WITH w AS (SELECT c FROM u WHERE 2 = ALL (SELECT a FROM t)) "
       "SELECT count(*) FROM t JOIN u ON t.a / t.b = u.c CROSS JOIN w",
       "[[0]] SELECT 1"},
      {"SELECT count(*) FROM u WHERE 2 = ALL (SELECT a FROM t)", "[[0]] SELECT 1"},
      {"SELECT count(*) FROM t JOIN u ON t.a / t.b = u.c LEFT JOIN (SELECT c FROM u WHERE false) s ON true", kDivision},
      {"SELECT count(*) FROM t JOIN u ON t.a / t.b = u.c CROSS JOIN (SELECT count(*) FROM u WHERE false) s", kDivision},
      {"SELECT count(*) FROM t JOIN u ON t.a / t.b = u.c CROSS JOIN (SELECT c FROM u WHERE 1 / 0 = 1) s", kDivision},
      {"SELECT count(*) FROM (SELECT a / b FROM t ORDER BY 1) s WHERE false", "[[0]] SELECT 1"},
      {"SELECT count(*) FROM (SELECT a / b FROM t ORDER BY 1) s WHERE (SELECT false)", "[[0]] SELECT 1"},
      {"SELECT * FROM (SELECT a / b FROM t ORDER BY 1) s WHERE true", kDivision},
      {"SELECT a FROM t WHERE a / b > 0 AND 1 = 0", "[] SELECT 0"},
      {"SELECT a FROM t WHERE a / b > 0 AND (SELECT false)", "[] SELECT 0"},
      // The condition itself is evaluated first, whatever the rows.
      {"SELECT count(*) FROM t, u WHERE t.a / t.b = u.c AND 1 / 0 = 1", kDivision},
      {"SELECT count(*) FROM t RIGHT JOIN u ON t.a / t.b = u.c WHERE true", kDivision},
  });
}

TEST(Unevaluated, QueriesUnderLimitZero) {
  ex::LibraryEngine engine;
  ex::run_cases(engine, {
      {"CREATE TABLE t (a int, b int)", "[] CREATE TABLE"},
      {"INSERT INTO t VALUES (1, 0), (2, 1)", "[] INSERT 0 2"},
      {"SELECT a / b FROM t LIMIT 0", "[] SELECT 0"},
      {"SELECT a / b FROM t ORDER BY 1 LIMIT 0 OFFSET 1", "[] SELECT 0"},
      {"SELECT sum(a / b) FROM t LIMIT 0", "[] SELECT 0"},
      {"SELECT a / b FROM t UNION SELECT 1 LIMIT 0", "[] SELECT 0"},
      {"SELECT a / b FROM t LIMIT (SELECT 0)", "[] SELECT 0"},
      {"SELECT count(*) FROM (SELECT a / b FROM t ORDER BY 1 LIMIT 0) s", "[[0]] SELECT 1"},
      {"WITH w AS MATERIALIZED (SELECT a, a / b AS q FROM t ORDER BY 2 LIMIT 0) SELECT * FROM w", "[] SELECT 0"},
      {"SELECT a FROM t LIMIT 0 FOR UPDATE", "[] SELECT 0"},
      // LIMIT and OFFSET are still checked.
      {"SELECT a FROM t LIMIT 0 OFFSET -1", "2201X OFFSET must not be negative"},
      {"SELECT a / b FROM t LIMIT 1", kDivision},
  });
}

}  // namespace
