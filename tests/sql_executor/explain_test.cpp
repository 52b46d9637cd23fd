// EXPLAIN through the library entry: options, plan shapes, estimates and
// the renderings. Texts in the tables are PostgreSQL 15's for the same
// statements where the engine runs the same plan; where the engine runs
// another plan by design, the case says why beside it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/sql_executor/library_fixture.h"

namespace ex {
namespace {

// The plan's rows joined by "\n", or "SQLSTATE message".
std::string plan(LibraryEngine& e, const std::string& sql) {
  Value rep = e.report(sql);
  const Value& error = get(rep, report::kError);
  if (!error.is_null()) {
    return std::string(get(error, report_error::kSqlstate).text_view()) + " " +
           std::string(get(error, report_error::kMessage).text_view());
  }
  std::string out;
  for (const Value& row : record_items(get(rep, report::kRows))) {
    if (!out.empty()) out += "\n";
    const Value& cell = rt::item_at(row, kFirst);
    out += cell.is_text() ? std::string(cell.text_view()) : "~";
  }
  return out;
}

struct Case {
  const char* sql;
  const char* plan;
};

// Empty tables: the estimates are the formulas over 10 pages.
TEST(Explain, EstimatesOfEmptyTables) {
  LibraryEngine e;
  e.run("CREATE TABLE t (a int)");
  e.run("CREATE TABLE k (id int PRIMARY KEY)");
  e.run("CREATE TABLE w (a int, b text)");
  const Case cases[] = {
      // LIMIT 10 binds to a bigint through a cast: still a constant limit.
      {"SELECT * FROM t WHERE a > 1 LIMIT 10",
       "Limit  (cost=0.00..0.49 rows=10 width=4)\n"
       "  ->  Seq Scan on t  (cost=0.00..41.88 rows=850 width=4)\n"
       "        Filter: (a > 1)"},
      {"SELECT * FROM t", "Seq Scan on t  (cost=0.00..35.50 rows=2550 width=4)"},
      {"SELECT * FROM t WHERE a = 1", "Seq Scan on t  (cost=0.00..41.88 rows=13 width=4)\n  Filter: (a = 1)"},
      // An OR is one condition of selectivity 100 here; PostgreSQL charges
      // each arm (48.25) and estimates 25 rows.
      {"SELECT * FROM t WHERE a = 1 OR a = 2",
       "Seq Scan on t  (cost=0.00..41.88 rows=26 width=4)\n  Filter: ((a = 1) OR (a = 2))"},
      {"SELECT * FROM t ORDER BY a",
       "Sort  (cost=179.78..186.16 rows=2550 width=4)\n"
       "  Sort Key: a\n"
       "  ->  Seq Scan on t  (cost=0.00..35.50 rows=2550 width=4)"},
      {"SELECT * FROM t LIMIT 0",
       "Limit  (cost=0.00..0.01 rows=1 width=4)\n  ->  Seq Scan on t  (cost=0.00..35.50 rows=2550 width=4)"},
      {"SELECT * FROM t LIMIT NULL",
       "Limit  (cost=0.00..35.50 rows=2550 width=4)\n  ->  Seq Scan on t  (cost=0.00..35.50 rows=2550 width=4)"},
      {"VALUES (1), (2)", "Values Scan on \"*VALUES*\"  (cost=0.00..0.03 rows=2 width=4)"},
      {"SELECT 1", "Result  (cost=0.00..0.01 rows=1 width=4)"},
      {"SELECT a, count(*) FROM t GROUP BY a",
       "HashAggregate  (cost=48.25..50.25 rows=200 width=12)\n"
       "  Group Key: a\n"
       "  ->  Seq Scan on t  (cost=0.00..35.50 rows=2550 width=4)"},
      {"SELECT DISTINCT a FROM t",
       "HashAggregate  (cost=41.88..43.88 rows=200 width=4)\n"
       "  Group Key: a\n"
       "  ->  Seq Scan on t  (cost=0.00..35.50 rows=2550 width=4)"},
      // PostgreSQL reads only the index here (Index Only Scan); the engine
      // has no index-only scans.
      {"SELECT * FROM k WHERE id = 1", "Index Scan using k_pkey on k  (cost=0.15..8.17 rows=1 width=4)\n"
                                       "  Index Cond: (id = 1)"},
      {"SELECT * FROM w", "Seq Scan on w  (cost=0.00..22.70 rows=1270 width=36)"},
      {"INSERT INTO t VALUES (1)",
       "Insert on t  (cost=0.00..0.01 rows=0 width=0)\n  ->  Result  (cost=0.00..0.01 rows=1 width=4)"},
      // The hash join's start is PostgreSQL's (with merge joins off); it
      // also charges the key comparisons within a bucket: total 647.18.
      {"SELECT * FROM t, w WHERE w.a = t.a",
       "Hash Join  (cost=38.58..242.37 rows=16192 width=40)\n"
       "  Hash Cond: (t.a = w.a)\n"
       "  ->  Seq Scan on t  (cost=0.00..35.50 rows=2550 width=4)\n"
       "  ->  Hash  (cost=22.70..22.70 rows=1270 width=36)\n"
       "        ->  Seq Scan on w  (cost=0.00..22.70 rows=1270 width=36)"},
  };
  for (const Case& c : cases) EXPECT_EQ(plan(e, std::string("EXPLAIN ") + c.sql), c.plan) << c.sql;
  // No clock: every time is zero, the two summary lines last.
  EXPECT_EQ(plan(e, "EXPLAIN ANALYZE SELECT * FROM t WHERE a > 1 LIMIT 10"),
            "Limit  (cost=0.00..0.49 rows=10 width=4) (actual time=0.000..0.000 rows=0 loops=1)\n"
            "  ->  Seq Scan on t  (cost=0.00..41.88 rows=850 width=4) (actual time=0.000..0.000 rows=0 loops=1)\n"
            "        Filter: (a > 1)\n"
            "Planning Time: 0.000 ms\n"
            "Execution Time: 0.000 ms");
}

// Estimates count the row versions the statement sees.
TEST(Explain, EstimatesFollowTheVisibleRows) {
  LibraryEngine e;
  e.run("CREATE TABLE t (a int)");
  std::string values = "INSERT INTO t SELECT g FROM generate_series(1, 3000) g";
  e.run(values);
  // 3000 rows at 255 a page: 12 pages, 3060 rows estimated.
  EXPECT_EQ(plan(e, "EXPLAIN SELECT * FROM t"), "Seq Scan on t  (cost=0.00..42.60 rows=3060 width=4)");
  e.run("DELETE FROM t WHERE a > 100");
  EXPECT_EQ(plan(e, "EXPLAIN SELECT * FROM t"), "Seq Scan on t  (cost=0.00..35.50 rows=2550 width=4)");
}

// COSTS OFF over two tables with keys and an index.
TEST(Explain, PlanShapes) {
  LibraryEngine e;
  e.run("CREATE TABLE t (id int PRIMARY KEY, a int, b text)");
  e.run("CREATE TABLE u (id int PRIMARY KEY, t_id int, c int)");
  e.run("CREATE INDEX u_t_id ON u (t_id)");
  e.run("CREATE TABLE pt (a int, b text) PARTITION BY RANGE (a)");
  e.run("CREATE TABLE pt1 PARTITION OF pt FOR VALUES FROM (0) TO (10)");
  e.run("CREATE TABLE pt2 PARTITION OF pt FOR VALUES FROM (10) TO (20)");
  const Case cases[] = {
      {"SELECT * FROM t WHERE id = 1", "Index Scan using t_pkey on t\n  Index Cond: (id = 1)"},
      {"SELECT * FROM t WHERE a > 5", "Seq Scan on t\n  Filter: (a > 5)"},
      {"SELECT * FROM t WHERE id = 1 FOR UPDATE",
       "LockRows\n  ->  Index Scan using t_pkey on t\n        Index Cond: (id = 1)"},
      // PostgreSQL reads only the index (Index Only Scan); every index
      // probe of the engine reads the row.
      {"SELECT id FROM t WHERE id = 1", "Index Scan using t_pkey on t\n  Index Cond: (id = 1)"},

      {"SELECT * FROM t WHERE a = 1 AND b = 'x'", "Seq Scan on t\n  Filter: ((a = 1) AND (b = 'x'::text))"},
      {"SELECT * FROM t WHERE id = 1 AND b = 'x'",
       "Index Scan using t_pkey on t\n  Index Cond: (id = 1)\n  Filter: (b = 'x'::text)"},
      // PostgreSQL: a Bitmap Heap Scan over a Bitmap Index Scan; the engine
      // probes the index once per value.
      {"SELECT * FROM t WHERE id IN (1, 2, 3)",
       "Index Scan using t_pkey on t\n  Index Cond: (id = ANY ('{1,2,3}'::integer[]))"},
      {"SELECT * FROM t WHERE b IN ('x', 'a b', 'NULL', 'q\"t')",
       "Seq Scan on t\n  Filter: (b = ANY ('{x,\"a b\",\"NULL\",\"q\\\"t\"}'::text[]))"},
      {"SELECT * FROM t WHERE a NOT IN (1, 2)", "Seq Scan on t\n  Filter: (a <> ALL ('{1,2}'::integer[]))"},
      // PostgreSQL: a bitmap scan; the engine reads the range in the index.
      {"SELECT * FROM t WHERE id > 5 AND id < 10",
       "Index Scan using t_pkey on t\n  Index Cond: ((id > 5) AND (id < 10))"},
      {"SELECT * FROM t x WHERE x.a = 1", "Seq Scan on t x\n  Filter: (a = 1)"},
      {"UPDATE t SET a = 1 WHERE id = 2", "Update on t\n  ->  Index Scan using t_pkey on t\n        Index Cond: (id = 2)"},
      {"DELETE FROM t WHERE id = 3", "Delete on t\n  ->  Index Scan using t_pkey on t\n        Index Cond: (id = 3)"},
      {"DELETE FROM t WHERE a = 3", "Delete on t\n  ->  Seq Scan on t\n        Filter: (a = 3)"},
      {"INSERT INTO t VALUES (1, 2, 'x')", "Insert on t\n  ->  Result"},
      {"INSERT INTO t VALUES (1, 2, 'x'), (2, 3, 'y')", "Insert on t\n  ->  Values Scan on \"*VALUES*\""},
      {"INSERT INTO t VALUES (1, 2, 'x') RETURNING id", "Insert on t\n  ->  Result"},
      {"UPDATE t SET a = 1 WHERE id = 2 RETURNING a",
       "Update on t\n  ->  Index Scan using t_pkey on t\n        Index Cond: (id = 2)"},
      {"DELETE FROM t WHERE a = 3 RETURNING id", "Delete on t\n  ->  Seq Scan on t\n        Filter: (a = 3)"},
      // PostgreSQL renames the second reference to t "t t_1"; headings
      // here print each alias as written.
      {"INSERT INTO t SELECT * FROM t WHERE a > 1", "Insert on t\n  ->  Seq Scan on t\n        Filter: (a > 1)"},
      {"SELECT * FROM generate_series(1, 10) g WHERE g > 5", "Function Scan on generate_series g\n  Filter: (g > 5)"},

      {"SELECT * FROM generate_series(1, 10) g", "Function Scan on generate_series g"},
      {"SELECT * FROM generate_series(1, 10)", "Function Scan on generate_series"},
      {"VALUES (1), (2)", "Values Scan on \"*VALUES*\""},
      {"SELECT 1", "Result"},
      {"SELECT 1 WHERE false", "Result\n  One-Time Filter: false"},
      {"SELECT count(*) FROM t", "Aggregate\n  ->  Seq Scan on t"},
      {"SELECT a, count(*) FROM t GROUP BY a", "HashAggregate\n  Group Key: a\n  ->  Seq Scan on t"},
      {"SELECT a, count(*) FROM t GROUP BY a HAVING count(*) > 1",
       "HashAggregate\n  Group Key: a\n  Filter: (count(*) > 1)\n  ->  Seq Scan on t"},
      {"SELECT * FROM t ORDER BY a", "Sort\n  Sort Key: a\n  ->  Seq Scan on t"},
      {"SELECT a, count(*) FROM t GROUP BY a ORDER BY a",
       "Sort\n  Sort Key: a\n  ->  HashAggregate\n        Group Key: a\n        ->  Seq Scan on t"},
      {"SELECT count(DISTINCT a), sum(a + 1) FROM t", "Aggregate\n  ->  Seq Scan on t"},
      // PostgreSQL: a WindowAgg over a Sort; the engine has no window
      // functions and refuses OVER.
      {"SELECT a, row_number() OVER (ORDER BY a) FROM t", "0A000 window functions are not supported by this engine"},

      {"SELECT * FROM t ORDER BY a DESC LIMIT 5", "Limit\n  ->  Sort\n        Sort Key: a DESC\n        ->  Seq Scan on t"},
      {"SELECT * FROM t ORDER BY a NULLS FIRST", "Sort\n  Sort Key: a NULLS FIRST\n  ->  Seq Scan on t"},
      {"SELECT DISTINCT a FROM t", "HashAggregate\n  Group Key: a\n  ->  Seq Scan on t"},
      {"SELECT * FROM t LIMIT 3", "Limit\n  ->  Seq Scan on t"},
      {"SELECT * FROM t OFFSET 3", "Limit\n  ->  Seq Scan on t"},
      {"SELECT * FROM t FOR UPDATE", "LockRows\n  ->  Seq Scan on t"},
      {"SELECT generate_series(1, 3)", "ProjectSet\n  ->  Result"},
      {"SELECT a FROM t UNION ALL SELECT c FROM u", "Append\n  ->  Seq Scan on t\n  ->  Seq Scan on u"},
      {"SELECT a FROM t UNION SELECT c FROM u",
       "HashAggregate\n  Group Key: t.a\n  ->  Append\n        ->  Seq Scan on t\n        ->  Seq Scan on u"},
      // A UNION over a UNION of the same types groups by the first SELECT's
      // columns once, over one Append of the three scans, as a UNION ALL over
      // a UNION ALL appends them; a UNION under a UNION ALL, or one that cuts
      // its rows, keeps its own node.
      {"SELECT a FROM t UNION SELECT c FROM u UNION SELECT id FROM u",
       "HashAggregate\n  Group Key: t.a\n  ->  Append\n        ->  Seq Scan on t\n        ->  Seq Scan on u\n"
       "        ->  Seq Scan on u"},
      {"SELECT FROM t UNION SELECT FROM u", "HashAggregate\n  ->  Append\n        ->  Seq Scan on t\n        ->  Seq Scan on u"},
      {"SELECT a FROM t UNION ALL (SELECT c FROM u UNION ALL SELECT id FROM u)",
       "Append\n  ->  Seq Scan on t\n  ->  Seq Scan on u\n  ->  Seq Scan on u"},
      {"SELECT a FROM t UNION (SELECT c FROM u UNION ALL SELECT id FROM u)",
       "HashAggregate\n  Group Key: t.a\n  ->  Append\n        ->  Seq Scan on t\n        ->  Seq Scan on u\n"
       "        ->  Seq Scan on u"},
      {"SELECT a FROM t UNION ALL (SELECT c FROM u UNION SELECT id FROM u)",
       "Append\n  ->  Seq Scan on t\n  ->  HashAggregate\n        Group Key: u.c\n        ->  Append\n"
       "              ->  Seq Scan on u\n              ->  Seq Scan on u"},
      {"SELECT a FROM t UNION ALL (SELECT c FROM u UNION ALL SELECT id FROM u LIMIT 1)",
       "Append\n  ->  Seq Scan on t\n  ->  Limit\n        ->  Append\n              ->  Seq Scan on u\n"
       "              ->  Seq Scan on u"},
      // PostgreSQL puts a Subquery Scan on "*SELECT* n" over each branch.
      {"SELECT a FROM t EXCEPT ALL SELECT c FROM u",
       "HashSetOp Except All\n  ->  Append\n        ->  Seq Scan on t\n        ->  Seq Scan on u"},
      // The same Subquery Scans there.
      {"SELECT a FROM t INTERSECT SELECT c FROM u",
       "HashSetOp Intersect\n  ->  Append\n        ->  Seq Scan on t\n        ->  Seq Scan on u"},
      // PostgreSQL heads the second scan "on t t_1".
      {"SELECT * FROM t WHERE id = 1 UNION ALL SELECT * FROM t WHERE id = 2",
       "Append\n  ->  Index Scan using t_pkey on t\n        Index Cond: (id = 1)\n"
       "  ->  Index Scan using t_pkey on t\n        Index Cond: (id = 2)"},

      // An index join's inner side is an Index Scan probed per outer row,
      // its condition a Join Filter; PostgreSQL hashes these.
      {"SELECT * FROM t JOIN u ON u.t_id = t.id",
       "Nested Loop\n  Join Filter: (u.t_id = t.id)\n  ->  Seq Scan on t\n  ->  Index Scan using u_t_id on u\n"
       "        Index Cond: (t_id = t.id)"},
      // PostgreSQL: a Hash Right Join that hashes t.
      {"SELECT * FROM t LEFT JOIN u ON u.t_id = t.id",
       "Nested Loop Left Join\n  Join Filter: (u.t_id = t.id)\n  ->  Seq Scan on t\n"
       "  ->  Index Scan using u_t_id on u\n        Index Cond: (t_id = t.id)"},
      // An equality join hashes the later FROM item, its key printed outer
      // side first, where PostgreSQL hashes the smaller side (here t, as
      // in the next case). With two entries every column prints
      // qualified, scan filters too.
      {"SELECT * FROM t, u WHERE u.t_id = t.id AND t.a = 1",
       "Hash Join\n  Hash Cond: (t.id = u.t_id)\n  ->  Seq Scan on t\n        Filter: (t.a = 1)\n"
       "  ->  Hash\n        ->  Seq Scan on u"},
      {"SELECT * FROM u, t WHERE t.id = u.t_id AND u.c > t.a",
       "Hash Join\n  Hash Cond: (u.t_id = t.id)\n  Join Filter: (u.c > t.a)\n  ->  Seq Scan on u\n"
       "  ->  Hash\n        ->  Seq Scan on t"},
      // The ON conditions stay on the join; PostgreSQL filters t.b in t's scan.
      {"SELECT * FROM u JOIN t ON t.a = u.c AND t.b = 'x'",
       "Hash Join\n  Hash Cond: (u.c = t.a)\n  Join Filter: (t.b = 'x'::text)\n  ->  Seq Scan on u\n"
       "  ->  Hash\n        ->  Seq Scan on t"},
      // PostgreSQL: a Merge Full Join over sorts.
      {"SELECT * FROM u FULL JOIN t ON t.a = u.c",
       "Hash Full Join\n  Hash Cond: (u.c = t.a)\n  ->  Seq Scan on u\n  ->  Hash\n        ->  Seq Scan on t"},
      // Only equalities hash; PostgreSQL materialises the inner side.
      {"SELECT * FROM u, t WHERE u.c < t.a",
       "Nested Loop\n  Join Filter: (u.c < t.a)\n  ->  Seq Scan on u\n  ->  Seq Scan on t"},
      // PostgreSQL materialises the inner side.
      {"SELECT * FROM t CROSS JOIN u", "Nested Loop\n  ->  Seq Scan on t\n  ->  Seq Scan on u"},
      // PostgreSQL: an InitPlan returning $0; every sublink is a SubPlan here.
      {"SELECT * FROM t WHERE a = (SELECT max(c) FROM u)",
       "Seq Scan on t\n  Filter: (a = (SubPlan 1))\n  SubPlan 1\n    ->  Aggregate\n          ->  Seq Scan on u"},
      // An EXISTS or NOT EXISTS conjunct correlated by equalities runs its
      // subquery once without them, and each row probes its keys: a semi
      // or an anti join over the step the conjunct is placed on, its keys
      // outer side first. PostgreSQL joins t to the distinct u.t_id (a
      // HashAggregate) while u is empty, and plans a Hash Semi Join once u
      // holds rows.
      {"SELECT * FROM t WHERE EXISTS (SELECT 1 FROM u WHERE u.t_id = t.id)",
       "Hash Semi Join\n  Hash Cond: (t.id = u.t_id)\n  ->  Seq Scan on t\n  ->  Hash\n        ->  Seq Scan on u"},
      {"SELECT * FROM t WHERE NOT EXISTS (SELECT 1 FROM u WHERE u.t_id = t.id)",
       "Hash Anti Join\n  Hash Cond: (t.id = u.t_id)\n  ->  Seq Scan on t\n  ->  Hash\n        ->  Seq Scan on u"},
      // The other conjuncts filter the outer rows; PostgreSQL reads u
      // through a bitmap scan.
      {"SELECT * FROM t WHERE NOT EXISTS (SELECT 1 FROM u WHERE u.c = t.a AND u.id > 3) AND t.b = 'x'",
       "Hash Anti Join\n  Hash Cond: (t.a = u.c)\n  ->  Seq Scan on t\n        Filter: (b = 'x'::text)\n  ->  Hash\n"
       "        ->  Index Scan using u_pkey on u\n              Index Cond: (id > 3)"},
      // Under OR the EXISTS is a hashed SubPlan, as in PostgreSQL.
      {"SELECT * FROM t WHERE EXISTS (SELECT 1 FROM u WHERE u.c = t.a) OR t.a > 1",
       "Seq Scan on t\n  Filter: ((hashed SubPlan 2) OR (a > 1))\n  SubPlan 2\n    ->  Seq Scan on u"},
      // Over a join step, whose key prints outer side first where
      // PostgreSQL hashes t (as above).
      {"SELECT * FROM t, u WHERE t.id = u.t_id AND NOT EXISTS (SELECT 1 FROM u u2 WHERE u2.c = u.c + t.a)",
       "Hash Anti Join\n  Hash Cond: ((u.c + t.a) = u2.c)\n  ->  Hash Join\n        Hash Cond: (t.id = u.t_id)\n"
       "        ->  Seq Scan on t\n        ->  Hash\n              ->  Seq Scan on u\n  ->  Hash\n"
       "        ->  Seq Scan on u u2"},
      // A condition on both rows besides the key is the join's filter, as
      // in PostgreSQL's plan once u holds rows.
      {"SELECT * FROM t WHERE NOT EXISTS (SELECT 1 FROM u WHERE u.t_id = t.id AND u.c < t.a)",
       "Hash Anti Join\n  Hash Cond: (t.id = u.t_id)\n  Join Filter: (u.c < t.a)\n  ->  Seq Scan on t\n  ->  Hash\n"
       "        ->  Seq Scan on u"},
      // Two keys; PostgreSQL: a Merge Anti Join of the two indexes on one
      // key, the other a Join Filter.
      {"SELECT * FROM t WHERE NOT EXISTS (SELECT 1 FROM u WHERE u.c = t.a AND u.t_id = t.id)",
       "Hash Anti Join\n  Hash Cond: ((t.a = u.c) AND (t.id = u.t_id))\n  ->  Seq Scan on t\n  ->  Hash\n"
       "        ->  Seq Scan on u"},
      // Each conjunct joins in turn, the first innermost; PostgreSQL puts
      // the anti join on top, over a Hash Join to the distinct u.t_id.
      {"SELECT * FROM t WHERE NOT EXISTS (SELECT 1 FROM u WHERE u.c = t.a) AND EXISTS (SELECT 1 FROM u WHERE u.t_id = t.id)",
       "Hash Semi Join\n  Hash Cond: (t.id = u.t_id)\n  ->  Hash Anti Join\n        Hash Cond: (t.a = u.c)\n"
       "        ->  Seq Scan on t\n        ->  Hash\n              ->  Seq Scan on u\n  ->  Hash\n"
       "        ->  Seq Scan on u"},
      // A select list is printed only under VERBOSE, and its SubPlan is
      // then not attached (see the VERBOSE test); PostgreSQL hangs
      // SubPlan 1 under the scan.
      {"SELECT (SELECT max(c) FROM u WHERE u.t_id = t.id) FROM t", "Seq Scan on t"},
      // PostgreSQL: a Hash Join over a HashAggregate of u.c.
      {"SELECT * FROM t WHERE a IN (SELECT c FROM u)",
       "Seq Scan on t\n  Filter: (SubPlan 1)\n  SubPlan 1\n    ->  Seq Scan on u"},
      // PostgreSQL inlines the WITH query and the subquery.
      {"WITH q AS (SELECT * FROM t) SELECT * FROM q", "Subquery Scan on q\n  ->  Seq Scan on t"},
      // PostgreSQL: the filtered Seq Scan alone.
      {"SELECT * FROM (SELECT a FROM t WHERE a > 1) s", "Subquery Scan on s\n  ->  Seq Scan on t\n        Filter: (a > 1)"},
      // A WHERE conjunct over a subquery's columns alone runs inside it.
      // PostgreSQL merges this subquery into the query (no Subquery Scan)
      // and probes u with Index Cond (id = 1); the engine keeps the
      // conjunct on the join as a Filter too, as it does for a join
      // written in the query.
      {"SELECT * FROM (SELECT t.id, t.a, u.c FROM t LEFT JOIN u ON u.id = t.id) s WHERE id = 1",
       "Subquery Scan on s\n  ->  Nested Loop Left Join\n        Join Filter: (u.id = t.id)\n"
       "        Filter: (t.id = 1)\n"
       "        ->  Index Scan using t_pkey on t\n              Index Cond: (id = 1)\n"
       "        ->  Index Scan using u_pkey on u\n              Index Cond: (id = t.id)"},
      // PostgreSQL: a GroupAggregate keyed "t.a", with no Subquery Scan.
      {"SELECT * FROM (SELECT a, count(*) FROM t GROUP BY a) s WHERE a = 5",
       "Subquery Scan on s\n  ->  HashAggregate\n        Group Key: a\n        ->  Seq Scan on t\n"
       "              Filter: (a = 5)"},
      // PostgreSQL: the same HashAggregate keyed "t.a", with no Subquery Scan.
      {"SELECT * FROM (SELECT a, count(*) c FROM t GROUP BY a) s WHERE c > 1",
       "Subquery Scan on s\n  ->  HashAggregate\n        Group Key: a\n        Filter: (count(*) > 1)\n"
       "        ->  Seq Scan on t"},
      // PostgreSQL: no Subquery Scan; t through an Index Only Scan, u
      // through a bitmap scan.
      {"SELECT * FROM (SELECT id FROM t UNION SELECT t_id FROM u) s WHERE id = 3",
       "Subquery Scan on s\n  ->  HashAggregate\n        Group Key: t.id\n        ->  Append\n"
       "              ->  Index Scan using t_pkey on t\n                    Index Cond: (id = 3)\n"
       "              ->  Index Scan using u_t_id on u\n                    Index Cond: (t_id = 3)"},
      // Each branch of a LATERAL set operation names the columns it reads
      // around it. PostgreSQL: no Subquery Scan, t2 read by an Index Only
      // Scan.
      {"SELECT * FROM t, LATERAL (SELECT t.a AS x UNION ALL SELECT t.id FROM t t2) s WHERE s.x = 2",
       "Nested Loop\n  ->  Seq Scan on t\n  ->  Subquery Scan on s\n        ->  Append\n              ->  Result\n"
       "                    One-Time Filter: (t.a = 2)\n              ->  Seq Scan on t t2\n"
       "                    Filter: (t.id = 2)"},
      // A conjunct that would change the rows stays above: under LIMIT,
      // PostgreSQL qualifies the filter "(s.a = 1)".
      {"SELECT * FROM (SELECT a FROM t LIMIT 5) s WHERE a = 1",
       "Subquery Scan on s\n  Filter: (a = 1)\n  ->  Limit\n        ->  Seq Scan on t"},
      // On the null-extended side of a LEFT JOIN; PostgreSQL merges the
      // subquery into the join, its columns those of t.
      {"SELECT * FROM u LEFT JOIN (SELECT id, a FROM t) s ON s.id = u.t_id WHERE s.a IS NULL",
       "Hash Left Join\n  Hash Cond: (u.t_id = s.id)\n  Filter: (s.a IS NULL)\n  ->  Seq Scan on u\n  ->  Hash\n"
       "        ->  Subquery Scan on s\n              ->  Seq Scan on t"},
      // PostgreSQL: a CTE Scan with the Recursive Union as "CTE r" beneath
      // it, its recursive side a WorkTable Scan on r r_1.
      {"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 5) SELECT * FROM r",
       "Subquery Scan on r\n  ->  Recursive Union\n        ->  Result\n        ->  CTE Scan on r\n"
       "              Filter: (n < 5)"},
      // A WITH query read twice runs once: drawn once, as PostgreSQL draws
      // it, under the query holding it, after those it reads.
      {"WITH q AS (SELECT a FROM t WHERE a > 2) SELECT x.a FROM q x, q y WHERE x.a = y.a",
       "Hash Join\n  Hash Cond: (x.a = y.a)\n  CTE q\n    ->  Seq Scan on t\n          Filter: (a > 2)\n"
       "  ->  CTE Scan on q x\n  ->  Hash\n        ->  CTE Scan on q y"},
      // Held by the subquery, under its join. PostgreSQL: merge joins, and
      // the inner references aliased x_1, y_1.
      {"SELECT * FROM (WITH a0 AS (SELECT id FROM t), a1 AS (SELECT x.id FROM a0 x JOIN a0 y USING (id)), "
       "a2 AS (SELECT x.id FROM a1 x JOIN a1 y USING (id)) SELECT * FROM a2 x JOIN a2 y USING (id)) s",
       "Subquery Scan on s\n  ->  Hash Join\n        Hash Cond: (x.id = y.id)\n        CTE a0\n"
       "          ->  Seq Scan on t\n        CTE a1\n          ->  Hash Join\n                Hash Cond: (x.id = y.id)\n"
       "                ->  CTE Scan on a0 x\n                ->  Hash\n                      ->  CTE Scan on a0 y\n"
       "        CTE a2\n          ->  Hash Join\n                Hash Cond: (x.id = y.id)\n"
       "                ->  CTE Scan on a1 x\n                ->  Hash\n                      ->  CTE Scan on a1 y\n"
       "        ->  CTE Scan on a2 x\n        ->  Hash\n              ->  CTE Scan on a2 y"},
      // A row write holds its WITH queries under its own node.
      {"WITH q AS (SELECT id FROM t WHERE a > 2) INSERT INTO u SELECT x.id, y.id, 0 FROM q x, q y WHERE x.id = y.id",
       "Insert on u\n  CTE q\n    ->  Seq Scan on t\n          Filter: (a > 2)\n  ->  Hash Join\n"
       "        Hash Cond: (x.id = y.id)\n        ->  CTE Scan on q x\n        ->  Hash\n              ->  CTE Scan on q y"},
      // PostgreSQL: a semi-join of u and the CTE scans.
      {"WITH q AS (SELECT id FROM t WHERE a > 2) DELETE FROM u WHERE c IN (SELECT x.id FROM q x, q y)",
       "Delete on u\n  CTE q\n    ->  Seq Scan on t\n          Filter: (a > 2)\n  ->  Seq Scan on u\n"
       "        Filter: (SubPlan 1)\n        SubPlan 1\n          ->  Nested Loop\n                ->  CTE Scan on q x\n"
       "                ->  CTE Scan on q y"},
      {"SELECT * FROM pg_class", "Seq Scan on pg_class"},
      // A partitioned table's UPDATE and DELETE: PostgreSQL also lists each
      // partition as a target ("Update on pt1 pt_1") below the heading.
      {"UPDATE pt SET b = 'q' WHERE a > 1",
       "Update on pt\n  ->  Append\n        ->  Seq Scan on pt1 pt_1\n              Filter: (a > 1)\n"
       "        ->  Seq Scan on pt2 pt_2\n              Filter: (a > 1)"},
      // The same target lines, under the alias.
      {"UPDATE pt p SET b = 'q'", "Update on pt p\n  ->  Append\n        ->  Seq Scan on pt1 p_1\n        ->  Seq Scan on pt2 p_2"},
      // PostgreSQL prunes pt1 by the bound; the engine scans every partition.
      {"DELETE FROM pt WHERE a = 15",
       "Delete on pt\n  ->  Append\n        ->  Seq Scan on pt1 pt_1\n              Filter: (a = 15)\n"
       "        ->  Seq Scan on pt2 pt_2\n              Filter: (a = 15)"},
  };
  for (const Case& c : cases) EXPECT_EQ(plan(e, std::string("EXPLAIN (COSTS OFF) ") + c.sql), c.plan) << c.sql;
}

// VERBOSE qualifies the columns of conditions and lists the top node's
// outputs, as its last property; PostgreSQL lists every node's outputs,
// first among its properties.
TEST(Explain, VerboseQualifiesAndListsOutputs) {
  LibraryEngine e;
  e.run("CREATE TABLE t (a int, b text)");
  e.run("CREATE TABLE u (id int PRIMARY KEY, c int)");
  const Case cases[] = {
      {"SELECT a, b FROM t WHERE a = 1", "Seq Scan on public.t\n  Filter: (t.a = 1)\n  Output: a, b"},
      {"SELECT xmin FROM t", "Seq Scan on public.t\n  Output: xmin"},
      // PostgreSQL probes u_pkey per row of t (a Nested Loop over an Index
      // Scan) and adds "Inner Unique: true".
      {"SELECT t.a, u.c FROM t, u WHERE u.id = t.a AND t.b = 'x'",
       "Hash Join\n  Hash Cond: (t.a = u.id)\n  Output: t.a, u.c\n  ->  Seq Scan on public.t\n"
       "        Filter: (t.b = 'x'::text)\n  ->  Hash\n        ->  Seq Scan on public.u"},
      // The select list's SubPlan is numbered in the Output text and is
      // not attached: it is printed after the last point that attaches.
      // PostgreSQL hangs SubPlan 1 (an Aggregate over the key's Index
      // Scan) under the scan.
      {"SELECT (SELECT max(c) FROM u WHERE u.id = t.a) FROM t", "Seq Scan on public.t\n  Output: (SubPlan 1)"},
      // A set operation lists its first SELECT's columns; an Append, as
      // PostgreSQL's, none.
      {"SELECT a FROM t UNION SELECT c FROM u",
       "HashAggregate\n  Group Key: t.a\n  Output: t.a\n  ->  Append\n        ->  Seq Scan on public.t\n"
       "              Output: a\n        ->  Seq Scan on public.u\n              Output: c"},
      {"SELECT a FROM t UNION ALL SELECT c FROM u",
       "Append\n  ->  Seq Scan on public.t\n        Output: a\n  ->  Seq Scan on public.u\n        Output: c"},
      {"SELECT a FROM t INTERSECT SELECT c FROM u",
       "HashSetOp Intersect\n  Output: t.a\n  ->  Append\n        ->  Seq Scan on public.t\n              Output: a\n"
       "        ->  Seq Scan on public.u\n              Output: c"},
  };
  for (const Case& c : cases) EXPECT_EQ(plan(e, std::string("EXPLAIN (VERBOSE, COSTS OFF) ") + c.sql), c.plan) << c.sql;
}

TEST(Explain, Options) {
  LibraryEngine e;
  const Case cases[] = {
      {"EXPLAIN (FORMAT csv) SELECT 1", "22023 unrecognized value for EXPLAIN option \"format\": \"csv\""},
      {"EXPLAIN (FOO) SELECT 1", "42601 unrecognized EXPLAIN option \"foo\""},
      {"EXPLAIN (TIMING) SELECT 1", "22023 EXPLAIN option TIMING requires ANALYZE"},
      // PostgreSQL answers 42601 to a value that is not Boolean.
      {"EXPLAIN (COSTS maybe) SELECT 1", "22023 costs requires a Boolean value"},
      {"EXPLAIN (SETTINGS maybe) SELECT 1", "22023 settings requires a Boolean value"},
      {"EXPLAIN (TIMING off) SELECT 1", "Result  (cost=0.00..0.01 rows=1 width=4)"},
      {"EXPLAIN (COSTS 0) SELECT 1", "Result"},
      {"EXPLAIN (COSTS off, COSTS on) SELECT 1", "Result  (cost=0.00..0.01 rows=1 width=4)"},
      // Accepted and without effect. PostgreSQL 15 refuses WAL without
      // ANALYZE (22023) and knows neither GENERIC_PLAN nor MEMORY (42601).
      {"EXPLAIN (BUFFERS, WAL, SETTINGS, GENERIC_PLAN, MEMORY) SELECT 1", "Result  (cost=0.00..0.01 rows=1 width=4)"},
      // PostgreSQL's text, too, while no planner setting differs from its default.
      {"EXPLAIN (SETTINGS, COSTS OFF) SELECT 1", "Result"},
      {"EXPLAIN (SETTINGS off, FORMAT JSON, COSTS OFF) SELECT 1",
       "[\n  {\n    \"Plan\": {\n      \"Node Type\": \"Result\",\n      \"Parallel Aware\": false,\n"
       "      \"Async Capable\": false\n    }\n  }\n]"},
      {"EXPLAIN (SUMMARY) SELECT 1", "Result  (cost=0.00..0.01 rows=1 width=4)\nPlanning Time: 0.000 ms"},
      {"EXPLAIN (ANALYZE, SUMMARY off, COSTS off) SELECT 1", "Result (actual time=0.000..0.000 rows=1 loops=1)"},
      {"EXPLAIN (ANALYZE 'yes', TIMING off, COSTS off) SELECT 1",
       "Result (actual rows=1 loops=1)\nPlanning Time: 0.000 ms\nExecution Time: 0.000 ms"},
      {"EXPLAIN SELECT * FROM missing", "42P01 relation \"missing\" does not exist"},
  };
  for (const Case& c : cases) EXPECT_EQ(plan(e, c.sql), c.plan) << c.sql;
}

TEST(Explain, ResultColumnIsJsonOnlyForJson) {
  LibraryEngine e;
  const std::pair<const char*, int64_t> cases[] = {
      {"EXPLAIN (FORMAT JSON) SELECT 1", 114}, {"EXPLAIN (format Json) SELECT 1", 114},
      {"EXPLAIN (FORMAT 'JSON') SELECT 1", 114}, {"EXPLAIN (FORMAT YAML) SELECT 1", 25},
      {"EXPLAIN (FORMAT XML) SELECT 1", 25},   {"EXPLAIN SELECT 1", 25},
  };
  for (const auto& [sql, type] : cases) {
    Value rep = e.report(sql);
    ASSERT_TRUE(get(rep, report::kError).is_null()) << sql;
    const Value& columns = get(rep, report::kColumns);
    ASSERT_EQ(record_items(columns).size(), 1u);
    EXPECT_EQ(texts(columns), "[[QUERY PLAN," + std::to_string(type) + ",-1]]") << sql;
  }
}

// ANALYZE runs the statement and shows the counted rows and loops.
TEST(Explain, AnalyzeCountsRowsAndLoops) {
  LibraryEngine e;
  e.run("CREATE TABLE t (id int PRIMARY KEY, a int, b text)");
  e.run("CREATE TABLE u (id int PRIMARY KEY, t_id int, c int)");
  e.run("CREATE INDEX u_t_id ON u (t_id)");
  e.run("INSERT INTO t SELECT g, g % 3, 'x' FROM generate_series(1, 10) g");
  e.run("INSERT INTO u SELECT g, g % 5, g FROM generate_series(1, 20) g");
  e.run("CREATE TABLE one (t_id int)");
  e.run("INSERT INTO one VALUES (3)");
  e.run("CREATE TABLE pt (a int, b text) PARTITION BY RANGE (a)");
  e.run("CREATE TABLE pt1 PARTITION OF pt FOR VALUES FROM (0) TO (10)");
  e.run("CREATE TABLE pt2 PARTITION OF pt FOR VALUES FROM (10) TO (20)");
  e.run("INSERT INTO pt VALUES (1, 'x'), (5, 'y'), (15, 'z')");
  const Case cases[] = {
      {"SELECT 1", "Result (actual rows=1 loops=1)"},
      {"SELECT * FROM t WHERE a > 1", "Seq Scan on t (actual rows=3 loops=1)\n  Filter: (a > 1)\n"
                                      "  Rows Removed by Filter: 7"},
      // The scan stops at the second row that passes.
      {"SELECT * FROM t WHERE a > 1 LIMIT 2",
       "Limit (actual rows=2 loops=1)\n  ->  Seq Scan on t (actual rows=2 loops=1)\n        Filter: (a > 1)\n"
       "        Rows Removed by Filter: 5"},
      // Rows the hash key matched and the filter then dropped.
      {"SELECT * FROM t, u WHERE u.t_id = t.id AND u.c > 15",
       "Hash Join (actual rows=4 loops=1)\n  Hash Cond: (t.id = u.t_id)\n  Join Filter: (u.c > 15)\n"
       "  Rows Removed by Join Filter: 12\n  ->  Seq Scan on t (actual rows=10 loops=1)\n"
       "  ->  Hash (actual rows=20 loops=1)\n        ->  Seq Scan on u (actual rows=20 loops=1)"},
      {"SELECT * FROM u LEFT JOIN t ON t.a = u.c",
       "Hash Left Join (actual rows=25 loops=1)\n  Hash Cond: (u.c = t.a)\n"
       "  ->  Seq Scan on u (actual rows=20 loops=1)\n  ->  Hash (actual rows=10 loops=1)\n"
       "        ->  Seq Scan on t (actual rows=10 loops=1)"},
      // The anti join passes the rows its probe keeps. Beside other
      // conditions of its step, whose counters do not say which condition
      // dropped a row, an EXISTS stays a hashed SubPlan.
      {"SELECT * FROM t WHERE NOT EXISTS (SELECT 1 FROM u WHERE u.t_id = t.id)",
       "Hash Anti Join (actual rows=6 loops=1)\n  Hash Cond: (t.id = u.t_id)\n"
       "  ->  Seq Scan on t (actual rows=10 loops=1)\n  ->  Hash (actual rows=20 loops=1)\n"
       "        ->  Seq Scan on u (actual rows=20 loops=1)"},
      {"SELECT * FROM t WHERE EXISTS (SELECT 1 FROM u WHERE u.t_id = t.id) AND t.a > 0",
       "Seq Scan on t (actual rows=3 loops=1)\n  Filter: ((a > 0) AND (hashed SubPlan 2))\n"
       "  Rows Removed by Filter: 7\n  SubPlan 2\n    ->  Seq Scan on u (actual rows=20 loops=1)"},
      // A single right row is not worth a table: the join ran as a nested
      // loop, which plain EXPLAIN cannot know (below).
      {"SELECT * FROM t, one WHERE one.t_id = t.id",
       "Nested Loop (actual rows=1 loops=1)\n  Join Filter: (one.t_id = t.id)\n  Rows Removed by Join Filter: 9\n"
       "  ->  Seq Scan on t (actual rows=10 loops=1)\n  ->  Seq Scan on one (actual rows=1 loops=1)"},
      {"SELECT * FROM t JOIN one ON one.t_id = t.id",
       "Nested Loop (actual rows=1 loops=1)\n  Join Filter: (one.t_id = t.id)\n"
       "  ->  Seq Scan on t (actual rows=10 loops=1)\n  ->  Seq Scan on one (actual rows=1 loops=1)"},
      {"SELECT * FROM t JOIN u ON u.t_id = t.id",
       "Nested Loop (actual rows=16 loops=1)\n  Join Filter: (u.t_id = t.id)\n"
       "  ->  Seq Scan on t (actual rows=10 loops=1)\n  ->  Index Scan using u_t_id on u (actual rows=1 loops=10)\n"
       "        Index Cond: (t_id = t.id)"},
      // A correlated subquery runs once per outer row.
      {"SELECT * FROM t WHERE a = (SELECT max(c) FROM u WHERE u.t_id = t.id)",
       "Seq Scan on t (actual rows=0 loops=1)\n  Filter: (a = (SubPlan 1))\n  Rows Removed by Filter: 10\n"
       "  SubPlan 1\n    ->  Aggregate (actual rows=1 loops=10)\n"
       "          ->  Index Scan using u_t_id on u (actual rows=1 loops=10)\n                Index Cond: (t_id = t.id)"},
      {"SELECT * FROM t WHERE 1 = 0 AND a = (SELECT 1)",
       "Seq Scan on t (actual rows=0 loops=1)\n  Filter: ((1 = 0) AND (a = (SubPlan 1)))\n"
       "  Rows Removed by Filter: 10\n  SubPlan 1\n    ->  Result (never executed)"},
      {"SELECT a, count(*) FROM t GROUP BY a ORDER BY a",
       "Sort (actual rows=3 loops=1)\n  Sort Key: a\n  ->  HashAggregate (actual rows=3 loops=1)\n"
       "        Group Key: a\n        ->  Seq Scan on t (actual rows=10 loops=1)"},
      // A sort under a LIMIT hands on the rows it kept, those before the
      // OFFSET too.
      {"SELECT * FROM t ORDER BY a, id LIMIT 4",
       "Limit (actual rows=4 loops=1)\n  ->  Sort (actual rows=4 loops=1)\n        Sort Key: a, id\n"
       "        ->  Seq Scan on t (actual rows=10 loops=1)"},
      {"SELECT * FROM t ORDER BY a OFFSET 3 LIMIT 2",
       "Limit (actual rows=2 loops=1)\n  ->  Sort (actual rows=5 loops=1)\n        Sort Key: a\n"
       "        ->  Seq Scan on t (actual rows=10 loops=1)"},
      {"SELECT * FROM t ORDER BY a LIMIT 50",
       "Limit (actual rows=10 loops=1)\n  ->  Sort (actual rows=10 loops=1)\n        Sort Key: a\n"
       "        ->  Seq Scan on t (actual rows=10 loops=1)"},
      // The Append beneath a UNION has no counter of its own.
      {"SELECT a FROM t UNION SELECT c FROM u",
       "HashAggregate (actual rows=21 loops=1)\n  Group Key: t.a\n  ->  Append (never executed)\n"
       "        ->  Seq Scan on t (actual rows=10 loops=1)\n        ->  Seq Scan on u (actual rows=20 loops=1)"},
      {"INSERT INTO t VALUES (20, 1, 'z'), (21, 2, 'w')",
       "Insert on t (actual rows=0 loops=1)\n  ->  Values Scan on \"*VALUES*\" (actual rows=2 loops=1)"},
      {"UPDATE t SET a = 5 WHERE a = 1 RETURNING id",
       "Update on t (actual rows=5 loops=1)\n  ->  Seq Scan on t (actual rows=5 loops=1)\n        Filter: (a = 1)"},
      // Each partition's scan counts the rows its own run changed.
      // PostgreSQL adds the target lines and the rows its filters removed.
      {"UPDATE pt SET b = 'q' WHERE a > 1",
       "Update on pt (actual rows=0 loops=1)\n  ->  Append (actual rows=2 loops=1)\n"
       "        ->  Seq Scan on pt1 pt_1 (actual rows=1 loops=1)\n              Filter: (a > 1)\n"
       "        ->  Seq Scan on pt2 pt_2 (actual rows=1 loops=1)\n              Filter: (a > 1)"},
      {"DELETE FROM pt WHERE a = 15 RETURNING a",
       "Delete on pt (actual rows=1 loops=1)\n  ->  Append (actual rows=1 loops=1)\n"
       "        ->  Seq Scan on pt1 pt_1 (actual rows=0 loops=1)\n              Filter: (a = 15)\n"
       "        ->  Seq Scan on pt2 pt_2 (actual rows=1 loops=1)\n              Filter: (a = 15)"},
      // The sublinks of a write's WHERE count what they ran: once for an
      // uncorrelated IN and for an EXISTS correlated by an equality, whose
      // hashed form leaves the equality out.
      {"UPDATE u SET c = c + 1 WHERE t_id IN (SELECT id FROM t WHERE a = 0)",
       "Update on u (actual rows=0 loops=1)\n  ->  Index Scan using u_t_id on u (actual rows=4 loops=1)\n"
       "        Index Cond: (t_id = ANY (...))\n        Filter: (SubPlan 1)\n        SubPlan 1\n"
       "          ->  Seq Scan on t (actual rows=3 loops=1)\n                Filter: (a = 0)\n"
       "                Rows Removed by Filter: 9"},
      {"DELETE FROM u WHERE EXISTS (SELECT 1 FROM t WHERE t.id = u.t_id AND t.a = 2)",
       "Delete on u (actual rows=0 loops=1)\n  ->  Seq Scan on u (actual rows=4 loops=1)\n"
       "        Filter: (hashed SubPlan 2)\n        SubPlan 2\n          ->  Seq Scan on t (actual rows=4 loops=1)\n"
       "                Filter: (a = 2)\n                Rows Removed by Filter: 8"},
      // A WITH query read twice runs once, its counts under "CTE q".
      // PostgreSQL rescans the inner CTE Scan: loops=4.
      {"WITH q AS (SELECT g FROM generate_series(1, 4) g) SELECT count(*) FROM q x, q y",
       "Aggregate (actual rows=1 loops=1)\n  CTE q\n    ->  Function Scan on generate_series g (actual rows=4 loops=1)\n"
       "  ->  Nested Loop (actual rows=16 loops=1)\n        ->  CTE Scan on q x (actual rows=4 loops=1)\n"
       "        ->  CTE Scan on q y (actual rows=4 loops=1)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plan(e, std::string("EXPLAIN (ANALYZE, COSTS OFF, TIMING OFF, SUMMARY OFF) ") + c.sql), c.plan) << c.sql;
  }
  // So does a recursion read twice. (Its work table's counts are not
  // PostgreSQL's: its WorkTable Scan counts a row a loop.)
  EXPECT_NE(plan(e, "EXPLAIN (ANALYZE, COSTS OFF, TIMING OFF, SUMMARY OFF) WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL "
                    "SELECT n + 1 FROM r WHERE n < 5) SELECT * FROM r a, r b WHERE a.n = b.n")
                .find("  CTE r\n    ->  Recursive Union (actual rows=5 loops=1)\n"),
            std::string::npos);
  EXPECT_EQ(plan(e, "EXPLAIN (COSTS OFF) SELECT * FROM t JOIN one ON one.t_id = t.id"),
            "Hash Join\n  Hash Cond: (t.id = one.t_id)\n  ->  Seq Scan on t\n  ->  Hash\n        ->  Seq Scan on one");
  // ANALYZE ran the INSERT, the UPDATEs and the DELETE.
  EXPECT_EQ(e.rows("SELECT count(*) FROM t WHERE a = 5"), "[[5]]");
  EXPECT_EQ(e.rows("SELECT a, b FROM pt ORDER BY a"), "[[1,x],[5,q]]");
  EXPECT_EQ(plan(e, "EXPLAIN ANALYZE SELECT 1"),
            "Result  (cost=0.00..0.01 rows=1 width=4) (actual time=0.000..0.000 rows=1 loops=1)\n"
            "Planning Time: 0.000 ms\nExecution Time: 0.000 ms");
  EXPECT_EQ(plan(e, "EXPLAIN ANALYZE INSERT INTO t VALUES (1, 1, 'dup')"),
            "23505 duplicate key value violates unique constraint \"t_pkey\"");
}

// Plain EXPLAIN of a write runs nothing, so a read-only transaction plans
// it; ANALYZE would write and is refused.
TEST(Explain, PlansWritesInReadOnlyTransactions) {
  LibraryEngine e;
  e.run("CREATE TABLE t (id int PRIMARY KEY, a int, b text)");
  e.run("SET default_transaction_read_only = on");
  const Case cases[] = {
      {"EXPLAIN (COSTS OFF) INSERT INTO t VALUES (1, 2, 'x')", "Insert on t\n  ->  Result"},
      {"EXPLAIN (COSTS OFF) UPDATE t SET a = 1 WHERE id = 2",
       "Update on t\n  ->  Index Scan using t_pkey on t\n        Index Cond: (id = 2)"},
      {"EXPLAIN (COSTS OFF) DELETE FROM t WHERE a = 3", "Delete on t\n  ->  Seq Scan on t\n        Filter: (a = 3)"},
      {"EXPLAIN (ANALYZE, COSTS OFF) DELETE FROM t WHERE a = 3",
       "25006 cannot execute DELETE in a read-only transaction"},
      // Transactions are still read-only after them.
      {"INSERT INTO t VALUES (1, 2, 'x')", "25006 cannot execute INSERT in a read-only transaction"},
  };
  for (const Case& c : cases) EXPECT_EQ(plan(e, c.sql), c.plan) << c.sql;
  e.run("SET default_transaction_read_only = off");
  EXPECT_EQ(e.rows("SELECT count(*) FROM t"), "[[0]]");
}

// The documents PostgreSQL 15 prints for the same plans.
TEST(Explain, StructuredDocuments) {
  LibraryEngine e;
  e.run("CREATE TABLE t (a int)");
  EXPECT_EQ(plan(e, "EXPLAIN (FORMAT JSON) SELECT * FROM t WHERE a > 1 LIMIT 10"),
            "[\n  {\n    \"Plan\": {\n      \"Node Type\": \"Limit\",\n      \"Parallel Aware\": false,\n"
            "      \"Async Capable\": false,\n      \"Startup Cost\": 0.00,\n      \"Total Cost\": 0.49,\n"
            "      \"Plan Rows\": 10,\n      \"Plan Width\": 4,\n      \"Plans\": [\n        {\n"
            "          \"Node Type\": \"Seq Scan\",\n          \"Parent Relationship\": \"Outer\",\n"
            "          \"Parallel Aware\": false,\n          \"Async Capable\": false,\n"
            "          \"Relation Name\": \"t\",\n          \"Alias\": \"t\",\n          \"Startup Cost\": 0.00,\n"
            "          \"Total Cost\": 41.88,\n          \"Plan Rows\": 850,\n          \"Plan Width\": 4,\n"
            "          \"Filter\": \"(a > 1)\"\n        }\n      ]\n    }\n  }\n]");
  EXPECT_EQ(plan(e, "EXPLAIN (FORMAT XML, COSTS OFF) SELECT * FROM t WHERE a > 1 ORDER BY a"),
            "<explain xmlns=\"http://www.postgresql.org/2009/explain\">\n  <Query>\n    <Plan>\n"
            "      <Node-Type>Sort</Node-Type>\n      <Parallel-Aware>false</Parallel-Aware>\n"
            "      <Async-Capable>false</Async-Capable>\n      <Sort-Key>\n        <Item>a</Item>\n"
            "      </Sort-Key>\n      <Plans>\n        <Plan>\n          <Node-Type>Seq Scan</Node-Type>\n"
            "          <Parent-Relationship>Outer</Parent-Relationship>\n"
            "          <Parallel-Aware>false</Parallel-Aware>\n          <Async-Capable>false</Async-Capable>\n"
            "          <Relation-Name>t</Relation-Name>\n          <Alias>t</Alias>\n"
            "          <Filter>(a &gt; 1)</Filter>\n        </Plan>\n      </Plans>\n    </Plan>\n  </Query>\n"
            "</explain>");
  EXPECT_EQ(plan(e, "EXPLAIN (FORMAT YAML, COSTS OFF, ANALYZE, TIMING OFF) SELECT * FROM t ORDER BY a"),
            "- Plan: \n    Node Type: \"Sort\"\n    Parallel Aware: false\n    Async Capable: false\n"
            "    Actual Rows: 0\n    Actual Loops: 1\n    Sort Key: \n      - \"a\"\n    Plans: \n"
            "      - Node Type: \"Seq Scan\"\n        Parent Relationship: \"Outer\"\n        Parallel Aware: false\n"
            "        Async Capable: false\n        Relation Name: \"t\"\n        Alias: \"t\"\n        Actual Rows: 0\n"
            "        Actual Loops: 1\n  Planning Time: 0.000\n  Triggers: \n  Execution Time: 0.000");
}

// A document names each node as the text format does. PostgreSQL's
// documents name these "Aggregate", "SetOp" and "ModifyTable", their
// Strategy or Operation (the next key, as here) telling the kind apart.
TEST(Explain, DocumentsNameNodesAsTheTextDoes) {
  LibraryEngine e;
  e.run("CREATE TABLE t (id int PRIMARY KEY, a int)");
  const Case cases[] = {
      {"SELECT DISTINCT a FROM t", "\"Node Type\": \"HashAggregate\",\n      \"Strategy\": \"Hashed\","},
      {"SELECT a FROM t INTERSECT SELECT id FROM t", "\"Node Type\": \"HashSetOp\",\n      \"Strategy\": \"Hashed\","},
      {"UPDATE t SET a = 1 WHERE id = 1", "\"Node Type\": \"Update\",\n      \"Operation\": \"Update\","},
  };
  for (const Case& c : cases) {
    std::string document = plan(e, std::string("EXPLAIN (FORMAT JSON, COSTS OFF) ") + c.sql);
    EXPECT_NE(document.find(c.plan), std::string::npos) << c.sql << "\n" << document;
  }
}

// Every format is well-formed for its own reader: Python's json, PyYAML
// and xmllint, over a plan with lists, SubPlans, quoting and trailers.
TEST(Explain, DocumentsParse) {
  LibraryEngine e;
  e.run("CREATE TABLE t (id int PRIMARY KEY, a int, \"we\"\"ird\" text)");
  e.run("CREATE TABLE u (id int PRIMARY KEY, t_id int)");
  e.run("INSERT INTO t VALUES (1, 2, '<&>\"x')");
  std::string query =
      "SELECT a, count(*) FROM t, u WHERE u.t_id = t.id AND \"we\"\"ird\" <> '<&>\"' "
      "AND a > (SELECT count(*) FROM u) GROUP BY a ORDER BY a DESC";
  const std::pair<const char*, const char*> readers[] = {
      {"JSON", "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert d[0][\"Plan\"][\"Node Type\"]' "},
      {"YAML", "python3 -c 'import yaml,sys; d=yaml.safe_load(open(sys.argv[1])); assert d[0][\"Plan\"][\"Node Type\"]' "},
      {"XML", "xmllint --noout "},
  };
  for (const char* options : {"", ", ANALYZE, VERBOSE", ", COSTS OFF, SUMMARY"}) {
    for (const auto& [format, reader] : readers) {
      std::string document = plan(e, "EXPLAIN (FORMAT " + std::string(format) + options + ") " + query);
      ASSERT_NE(document.front(), '2') << document;  // no SQLSTATE in place of a document
      // The process id keeps runs of this test at once apart.
      std::string path = testing::TempDir() + "explain_document." + std::to_string(getpid()) + "." + format;
      std::ofstream(path) << document;
      EXPECT_EQ(std::system((std::string(reader) + path).c_str()), 0) << format << options << "\n" << document;
      std::remove(path.c_str());
    }
  }
}

// A catalogue keyed by a join is drawn as its scan, in plain EXPLAIN and
// under ANALYZE, and the engine answers the next statement.
TEST(Explain, CatalogueJoinsAreDrawnAsScans) {
  LibraryEngine e;
  e.run("CREATE TABLE t (a int)");
  const std::string join = "SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                           "WHERE c.relname = 't'";
  EXPECT_EQ(plan(e, "EXPLAIN (COSTS OFF) " + join),
            "Nested Loop\n  Join Filter: (n.oid = c.relnamespace)\n  Filter: (c.relname = 't'::name)\n"
            "  ->  Seq Scan on pg_class c\n  ->  Seq Scan on pg_namespace n");
  EXPECT_EQ(plan(e, "EXPLAIN (ANALYZE, COSTS OFF, TIMING OFF, SUMMARY OFF) " + join).substr(0, 11), "Nested Loop");
  EXPECT_EQ(plan(e, "SELECT count(*) FROM (" + join + ") j"), "1");
}

}  // namespace
}  // namespace ex
