// Grouping, aggregates, VALUES, set operations and WITH queries end to end
// through the library entry, as tables of queries with their rows or their
// "SQLSTATE message".
#include <string>

#include "tests/sql_executor/library_fixture.h"

namespace ex {
namespace {

// SQL text is run through a library engine and its whole outcome, rows or error, is compared as
// one exact string, so row order, numeric scale and message wording all count. Nulls print as "~".
// Most tests build a fresh Tables and pass their case array to check(), so the cases within a test
// share one engine and run in order. The time zone test makes its own engine because it changes a
// session setting.
struct Case {
  const char* sql;
  const char* expected;
};

// t(a, b) with a null key, a null value and a key repeated; u(c) for sublinks.
struct Tables {
  LibraryEngine e;
  Tables() {
    // Six rows, five of them with a non-null b: sum(b) is 150, so avg(b) is 30, while count(*) is
    // 6. Many expected results below follow from these totals, so changing a row changes them.
    e.table("t", {"a", "b"},
            {{I(1), I(10)}, {I(1), I(20)}, {I(2), I(30)}, {Value(), I(40)}, {I(2), Value()}, {I(3), I(50)}});
    // The null makes a comparison with u.c unknown instead of false for keys that have no match.
    e.table("u", {"c"}, {{I(1)}, {I(3)}, {Value()}});
  }
  void check(const Case* begin, const Case* end) {
    // A mismatch does not stop the loop, and the SQL is printed to show which case failed.
    for (const Case* c = begin; c != end; ++c) EXPECT_EQ(e.rows(c->sql), c->expected) << c->sql;
  }
};

// Aggregates over no input still give one row, unless GROUP BY is present, when there are no
// groups and so no rows. Nulls form one group of their own, are skipped by count(b), sum and
// string_agg, but are kept by array_agg.
TEST(Grouping, GroupsAggregatesAndHaving) {
  Tables t;
  // Worked values: avg(a) for a < 3 covers 1, 1, 2, 2, giving 6 / 4 = 1.5. FILTER (WHERE b > 15)
  // counts 20, 30, 40 and 50, since a null b does not pass. array_agg(a ORDER BY b) ends with 2
  // because that row's b is null and nulls sort last. The group a = 2 has one null b, yet its sum
  // is 30, so no group passes HAVING sum(b) IS NULL.
  const Case cases[] = {
      {"SELECT a, count(*), sum(b), min(b), max(b) FROM t GROUP BY a ORDER BY a",
       "[[1,2,30,10,20],[2,2,30,30,30],[3,1,50,50,50],[~,1,40,40,40]]"},
      // groups come out in the order their keys first appear
      {"SELECT a, count(b) FROM t GROUP BY 1", "[[1,2],[2,1],[~,1],[3,1]]"},
      {"SELECT a + 1 AS k, count(*) FROM t GROUP BY a + 1 ORDER BY k DESC", "[[~,1],[4,1],[3,2],[2,2]]"},
      {"SELECT k FROM (SELECT a AS k FROM t) s GROUP BY k ORDER BY k", "[[1],[2],[3],[~]]"},
      {"SELECT a + 1 FROM t GROUP BY a ORDER BY 1", "[[2],[3],[4],[~]]"},
      {"SELECT a FROM t GROUP BY a HAVING count(*) > 1 ORDER BY a", "[[1],[2]]"},
      {"SELECT a FROM t GROUP BY a HAVING a = ANY (SELECT c FROM u) ORDER BY a", "[[1],[3]]"},
      {"SELECT a, (SELECT t.a + 1) FROM t GROUP BY t.a ORDER BY 1", "[[1,2],[2,3],[3,4],[~,~]]"},
      {"SELECT count(*), sum(b), max(b) FROM t WHERE false", "[[0,~,~]]"},
      {"SELECT count(*) FROM t WHERE false GROUP BY a", "[]"},
      {"SELECT 1 FROM t WHERE false HAVING true", "[[1]]"},
      {"SELECT 1 FROM t ORDER BY count(*)", "[[1]]"},
      {"SELECT count(DISTINCT a), count(a), count(*) FROM t", "[[3,5,6]]"},
      {"SELECT avg(b), sum(b) FROM t", "[[30.0000000000000000,150]]"},
      {"SELECT avg(a) FROM t WHERE a < 3", "[[1.5000000000000000]]"},
      {"SELECT string_agg(b::text, ',' ORDER BY b DESC) FROM t", "[[50,40,30,20,10]]"},
      {"SELECT string_agg(DISTINCT a::text, '-' ORDER BY a::text) FROM t", "[[1-2-3]]"},
      {"SELECT array_agg(a ORDER BY b) FROM t", "[[{1,1,2,NULL,3,2}]]"},
      {"SELECT array_agg(DISTINCT a ORDER BY a) FROM t", "[[{1,2,3,NULL}]]"},
      {"SELECT count(*) FILTER (WHERE b > 15), sum(b) FILTER (WHERE a = 1) FROM t", "[[4,30]]"},
      {"SELECT bool_and(b > 5), bool_or(b > 45), every(b > 15) FROM t", "[[t,t,f]]"},
      {"SELECT sum(b::float8), sum(a::numeric), avg(b::float4) FROM t", "[[150,9,30]]"},
      {"SELECT a, sum(b) FROM t GROUP BY a HAVING sum(b) IS NULL", "[]"},
      {"SELECT DISTINCT count(*) FROM t GROUP BY a", "[[2],[1]]"},
  };
  t.check(std::begin(cases), std::end(cases));
}

// The accepted queries here pin down which query level owns an aggregate. max(t.b) uses only outer
// columns, so the outer query aggregates to a single row. sum(t.b + u.c) also uses u.c and
// count(*) has no outer column, so both belong to the subquery; the outer query then stays
// ungrouped and WHERE false leaves no rows rather than one.
TEST(Grouping, RefusesWhatPostgresRefuses) {
  Tables t;
  const Case cases[] = {
      {"SELECT sum(sum(1))", "42803 aggregate function calls cannot be nested"},
      {"SELECT b FROM t GROUP BY a",
       "42803 column \"t.b\" must appear in the GROUP BY clause or be used in an aggregate function"},
      {"SELECT a FROM t GROUP BY a + 1",
       "42803 column \"t.a\" must appear in the GROUP BY clause or be used in an aggregate function"},
      {"SELECT (SELECT t.b) FROM t GROUP BY t.a", "42803 subquery uses ungrouped column \"t.b\" from outer query"},
      {"SELECT a FROM t GROUP BY a HAVING EXISTS (SELECT 1 FROM u WHERE c = t.b)",
       "42803 subquery uses ungrouped column \"t.b\" from outer query"},
      {"SELECT a FROM t WHERE sum(b) > 0", "42803 aggregate functions are not allowed in WHERE"},
      // Aggregates of the outer query: it aggregates, and the subquery
      // gives one row per row of u.
      {"SELECT (SELECT max(t.b)) FROM t", "[[50]]"},
      {"SELECT (SELECT count(t.a) FROM u) FROM t",
       "21000 more than one row returned by a subquery used as an expression"},
      {"SELECT (SELECT sum(t.b + u.c) FROM u WHERE false) FROM t WHERE false", "[]"},
      {"SELECT (SELECT count(*) FROM u WHERE u.c = t.b) FROM t WHERE false", "[]"},
      {"SELECT a FROM t GROUP BY sum(b)", "42803 aggregate functions are not allowed in GROUP BY"},
      {"SELECT count(*) FILTER (WHERE max(b) > 1) FROM t", "42803 aggregate functions are not allowed in FILTER"},
      {"SELECT count(*) FILTER (WHERE 1) FROM t", "42804 argument of FILTER must be type boolean, not type integer"},
      {"SELECT a FROM t GROUP BY 3", "42P10 GROUP BY position 3 is not in select list"},
      {"SELECT sum(*) FROM t", "42883 function sum() does not exist"},
      {"SELECT count(a, b) FROM t", "42883 function count(integer, integer) does not exist"},
      {"SELECT sum('a'::text) FROM t", "42883 function sum(text) does not exist"},
      {"SELECT array_agg(DISTINCT a ORDER BY b) FROM t",
       "42P10 in an aggregate with DISTINCT, ORDER BY expressions must appear in argument list"},
      {"SELECT string_agg(a, ',') FROM t", "42804 expression is of type integer but text is required"},
      {"SELECT sum(b::float8 * 1e308) FROM t", "22003 value out of range: overflow"},
      {"SELECT a FROM t GROUP BY a FOR UPDATE", "0A000 FOR UPDATE is not allowed with GROUP BY clause"},
  };
  t.check(std::begin(cases), std::end(cases));
}

// A subquery written in GROUP BY and again in the select list, HAVING or an
// aggregate's ORDER BY is one expression, whether or not its tables have
// indexes.
TEST(Grouping, GroupsBySubqueryOverIndexedTable) {
  Tables t;
  // ASSERT ends the test if an index cannot be made, since the cases would otherwise run without
  // the indexes they are meant to cover.
  ASSERT_EQ(t.e.run("CREATE INDEX ON u (c)"), "[] [] CREATE INDEX");
  ASSERT_EQ(t.e.run("CREATE INDEX ON t (b)"), "[] [] CREATE INDEX");
  // In the first case the counts for a = 1, 1, 2, null, 2, 3 are 1, 1, 0, 0, 0, 1, hence two
  // groups of three. In the third, max(c) below t.a is 1 for 2, 2 and 3 and null for the rest, so
  // HAVING keeps one group of three. The last case differs from its GROUP BY only in t.b against
  // t.a and must be refused, so matching subqueries has to compare the columns they use.
  const Case cases[] = {
      {"SELECT (SELECT count(*) FROM u WHERE u.c = t.a) AS n, count(*) FROM t "
       "GROUP BY (SELECT count(*) FROM u WHERE u.c = t.a) ORDER BY n",
       "[[0,3],[1,3]]"},
      {"SELECT (SELECT min(x.b) FROM t AS x WHERE t.a > 1) FROM t GROUP BY (SELECT min(x.b) FROM t AS x WHERE t.a > 1) "
       "ORDER BY 1",
       "[[10],[~]]"},
      {"SELECT count(*) FROM t GROUP BY (SELECT max(c) FROM u WHERE c < t.a) "
       "HAVING (SELECT max(c) FROM u WHERE c < t.a) IS NOT NULL",
       "[[3]]"},
      {"SELECT count(DISTINCT (SELECT max(c) FROM u WHERE c <= t.a) ORDER BY (SELECT max(c) FROM u WHERE c <= t.a)) "
       "FROM t",
       "[[2]]"},
      {"SELECT (SELECT max(c) FROM u WHERE c < t.b) FROM t GROUP BY (SELECT max(c) FROM u WHERE c < t.a)",
       "42803 subquery uses ungrouped column \"t.b\" from outer query"},
  };
  t.check(std::begin(cases), std::end(cases));
}

// ALL variants work on counts: three 1s EXCEPT ALL one leaves two, and three INTERSECT ALL two
// gives two. Nulls count as equal here, so NULL INTERSECT NULL keeps a row. Branches are brought
// to a common type, which is why 1 UNION 2.5 works while integer with text fails. Output names
// come from the first branch, so ORDER BY b is refused when only the second branch uses that name.
TEST(SetOperations, ValuesUnionIntersectExcept) {
  Tables t;
  const Case cases[] = {
      {"SELECT 1 UNION SELECT 1", "[[1]]"},
      {"SELECT 1 UNION ALL SELECT 1", "[[1],[1]]"},
      {"VALUES (1), (1), (1), (2) EXCEPT ALL VALUES (1)", "[[1],[1],[2]]"},
      {"VALUES (1), (1), (1), (2) INTERSECT ALL VALUES (1), (1), (3)", "[[1],[1]]"},
      {"VALUES (1), (1), (2) EXCEPT VALUES (2)", "[[1]]"},
      {"VALUES (1, NULL), (1, NULL) UNION VALUES (1, NULL)", "[[1,~]]"},
      {"SELECT NULL::int INTERSECT SELECT NULL::int", "[[~]]"},
      {"SELECT NULL::int EXCEPT SELECT NULL::int", "[]"},
      {"SELECT 1 UNION SELECT 2.5 ORDER BY 1 DESC", "[[2.5],[1]]"},
      {"SELECT a FROM t UNION SELECT c FROM u ORDER BY 1 LIMIT 3", "[[1],[2],[3]]"},
      {"(SELECT a FROM t ORDER BY a LIMIT 1) UNION ALL (SELECT c FROM u ORDER BY c DESC LIMIT 1)", "[[1],[~]]"},
      {"SELECT 1 AS x UNION SELECT 2 ORDER BY x", "[[1],[2]]"},
      {"VALUES (2, 'b'), (1, 'a') ORDER BY column1", "[[1,a],[2,b]]"},
      {"VALUES (1), (1.5), ('7')", "[[1],[1.5],[7]]"},
      {"SELECT * FROM (VALUES (1, 2), (3, 4)) v(x, y) WHERE x > 1", "[[3,4]]"},
      {"VALUES (1), (2, 3)", "42601 VALUES lists must all be the same length"},
      {"SELECT 1 UNION SELECT 1, 2", "42601 each UNION query must have the same number of columns"},
      {"SELECT 1 EXCEPT SELECT 'a'::text", "42804 EXCEPT types integer and text cannot be matched"},
      {"SELECT 1 AS a UNION SELECT 2 AS b ORDER BY b", "0A000 invalid UNION/INTERSECT/EXCEPT ORDER BY clause"},
  };
  t.check(std::begin(cases), std::end(cases));
}

// Each iteration reads just the rows the previous one produced. For UNION, seeds 3 and 1 both give
// 2, then 2 gives 1, which was already seen, so the result is 3, 1, 2. In the join case 1 gives 2
// and 3, then only 2 passes n < 3 and gives 3 and 4; UNION ALL keeps the repeated 3.
TEST(WithQueries, PlainAndRecursive) {
  Tables t;
  // The row limit is inclusive: a recursion yielding exactly 1000000 rows succeeds and an endless
  // one fails. A plain WITH item sees only the items before it, so a cannot read b.
  const Case cases[] = {
      {"WITH x AS (SELECT 1 AS n), y AS (SELECT n + 1 AS m FROM x) SELECT * FROM y", "[[2]]"},
      {"WITH s AS (SELECT a FROM t WHERE a > 1) SELECT count(*) FROM s, s AS s2", "[[9]]"},
      {"WITH w(k) AS (SELECT 1, 2) SELECT * FROM w", "[[1,2]]"},
      {"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 5) SELECT n FROM r",
       "[[1],[2],[3],[4],[5]]"},
      // UNION ends a cycle once an iteration adds only rows already seen
      {"WITH RECURSIVE r(n) AS (SELECT 0 UNION SELECT (n + 1) % 3 FROM r) SELECT n FROM r", "[[0],[1],[2]]"},
      {"WITH RECURSIVE r(n) AS (SELECT 1 WHERE false UNION ALL SELECT n FROM r) SELECT * FROM r", "[]"},
      // Iterations of several rows come out level by level, whether the term
      // reads the work table row by row or joins it, or has a subquery.
      {"WITH RECURSIVE r(n, d) AS (VALUES (1, 0), (2, 0) UNION ALL SELECT n * 10, d + 1 FROM r WHERE d < 2) "
       "SELECT n FROM r",
       "[[1],[2],[10],[20],[100],[200]]"},
      {"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT r.n + s.k FROM r, (VALUES (1), (2)) s(k) WHERE r.n < 3) "
       "SELECT n FROM r",
       "[[1],[2],[3],[3],[4]]"},
      {"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + (SELECT 1) FROM r WHERE n < 3) SELECT n FROM r",
       "[[1],[2],[3]]"},
      {"WITH RECURSIVE r(n) AS (VALUES (3), (1) UNION SELECT n % 2 + 1 FROM r) SELECT n FROM r", "[[3],[1],[2]]"},
      {"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 / (2 - n) FROM r WHERE n < 5) SELECT n FROM r",
       "22012 division by zero"},
      {"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 1000000) SELECT count(*) FROM r",
       "[[1000000]]"},
      {"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT count(*) FROM r",
       "54001 recursive query exceeded this engine's limit of 1000000 rows"},
      {"WITH RECURSIVE r AS (SELECT 1 INTERSECT SELECT 1 FROM r) SELECT * FROM r",
       "42P19 recursive query \"r\" does not have the form non-recursive-term UNION [ALL] recursive-term"},
      {"WITH RECURSIVE r AS (SELECT * FROM r UNION SELECT 1) SELECT * FROM r",
       "42P19 recursive reference to query \"r\" must not appear within its non-recursive term"},
      {"WITH RECURSIVE r AS (SELECT 1 UNION SELECT 1, 2 FROM r) SELECT * FROM r",
       "42601 each UNION query must have the same number of columns"},
      {"WITH w(a, b) AS (SELECT 1) SELECT * FROM w",
       "42P10 WITH query \"w\" has 1 columns available but 2 columns specified"},
      {"WITH a AS (SELECT * FROM b), b AS (SELECT 1) SELECT * FROM a", "42P01 relation \"b\" does not exist"},
  };
  t.check(std::begin(cases), std::end(cases));
}

}  // namespace
}  // namespace ex

namespace ex {
namespace {

// Several set-returning calls in one select list advance together, and the shorter is padded with
// nulls. In FROM, a call may use columns of an earlier item and runs once per row: t has two rows
// with a = 2, so 1, 2 appears twice.
TEST(SetReturning, SeriesAndUnnestInTheSelectListAndInFrom) {
  Tables t;
  // Month steps build on the previous value: January 30 clamps to February 29, and the next is
  // March 29, not 30. The series ending at 2147483647 must stop there without stepping past the
  // integer range. For x % 3 over 1 to 10, remainder 1 has four members and the others three.
  const Case cases[] = {
      {"SELECT generate_series(1, 3)", "[[1],[2],[3]]"},
      {"SELECT generate_series(5, 1, -2), 'x'", "[[5,x],[3,x],[1,x]]"},
      {"SELECT generate_series(1, 2), generate_series(1, 3)", "[[1,1],[2,2],[~,3]]"},
      {"SELECT a, generate_series(1, a) FROM t WHERE a < 3 ORDER BY 1, 2", "[[1,1],[1,1],[2,1],[2,1],[2,2],[2,2]]"},
      {"SELECT generate_series(2147483646, 2147483647)", "[[2147483646],[2147483647]]"},
      {"SELECT generate_series(1.5, 3)", "[[1.5],[2.5]]"},
      {"SELECT generate_series('2024-01-30'::timestamp, '2024-04-01', '1 month')",
       "[[2024-01-30 00:00:00],[2024-02-29 00:00:00],[2024-03-29 00:00:00]]"},
      {"SELECT unnest('{1,NULL,3}'::int[])", "[[1],[~],[3]]"},
      {"SELECT * FROM generate_series(1, 3) AS g", "[[1],[2],[3]]"},
      {"SELECT g.g * 2 FROM generate_series(1, 2) g", "[[2],[4]]"},
      {"SELECT * FROM unnest('{1,2}'::int[], '{a}'::text[]) WITH ORDINALITY", "[[1,a,1],[2,~,2]]"},
      {"SELECT t.a, s FROM t, generate_series(1, t.a) s WHERE t.a = 2", "[[2,1],[2,2],[2,1],[2,2]]"},
      {"SELECT * FROM generate_subscripts('{5,6,7}'::int[], 1, true)", "[[3],[2],[1]]"},
      {"SELECT sum(x) FROM generate_series(1, 100) x", "[[5050]]"},
      {"SELECT count(*) FROM generate_series(1, 10) x GROUP BY x % 3 ORDER BY 1", "[[3],[3],[4]]"},
      {"SELECT generate_series(1, 3, 0)", "22023 step size cannot equal zero"},
      {"SELECT unnest('{1}')", "42725 function unnest(unknown) is not unique"},
      {"SELECT generate_series(1, 2.5::float8)", "42883 function generate_series(integer, double precision) does not exist"},
      {"SELECT a FROM t WHERE generate_series(1, 2) > 1", "0A000 set-returning functions are not allowed in WHERE"},
      {"SELECT sum(generate_series(1, 2))", "0A000 aggregate function calls cannot contain set-returning function calls"},
      {"SELECT * FROM count(*)", "42803 aggregate functions are not allowed in functions in FROM"},
      {"SELECT * FROM generate_series(DISTINCT 1, 2)", "42809 function generate_series is not an aggregate function"},
  };
  t.check(std::begin(cases), std::end(cases));
}

// A view made as CREATE VIEW stores it: its text, no parse tree yet.
void add_view(LibraryEngine& e, const char* name, std::vector<const char*> columns, const char* sql) {
  // Starts as an ordinary table without rows; setting kView below is what gives it a defining
  // query.
  Value v = e.table(name, columns, {});
  put(v, rel::kView, L({T("v"), T(sql), Value(), B(true), Value(), Value::list()}));
}

TEST(Views, ExpandAtEveryUseWithinTheNestingBudget) {
  Tables t;
  add_view(t.e, "big", {"a", "b"}, "SELECT a, b FROM t WHERE a > 1");
  // The view can name itself because only its text is stored; the self-reference matters once a
  // query expands it.
  add_view(t.e, "loop", {"a"}, "SELECT a FROM loop");
  // big holds three rows: (2,30), (2,null) and (3,50). The WITH case checks that its t does not
  // replace the table inside the view: if it did, the single row 9, 9 would give a count of 1
  // instead of 3.
  const Case cases[] = {
      {"SELECT * FROM big ORDER BY b", "[[2,30],[3,50],[2,~]]"},
      {"SELECT v.a, count(*) FROM big v GROUP BY v.a ORDER BY 1", "[[2,2],[3,1]]"},
      {"WITH t AS (SELECT 9 AS a, 9 AS b) SELECT count(*) FROM big", "[[3]]"},
      {"SELECT * FROM loop", "54001 stack depth limit exceeded"},
  };
  t.check(std::begin(cases), std::end(cases));
}

}  // namespace
}  // namespace ex

namespace ex {
namespace {

// Recursive-term values converted to the result type read the session's
// zone, as every other cast does (timestamp and timestamptz have no common
// type in a plain set operation).
TEST(SetOperations, ConvertBranchValuesInTheSessionZone) {
  LibraryEngine e;
  // Only the first five characters are compared, so the rest of the reply does not matter.
  EXPECT_EQ(e.run("SET TimeZone = '+02'").substr(0, 5), "[] []");
  // 12:00+00 prints as 14:00+02. The plain timestamp 12:00 is read as 12:00+02, which is 10:00 UTC
  // and fails the 11:00+00 condition, so recursion stops after two rows. Read as UTC it would keep
  // passing the condition and the recursion would not end by itself.
  const Case cases[] = {
      {"WITH RECURSIVE r(v) AS (SELECT '2024-01-01 12:00+00'::timestamptz UNION ALL "
       "SELECT '2024-01-01 12:00'::timestamp FROM r WHERE v > '2024-01-01 11:00+00') SELECT v FROM r",
       "[[2024-01-01 14:00:00+02],[2024-01-01 12:00:00+02]]"},
  };
  for (const Case& c : cases) EXPECT_EQ(e.rows(c.sql), c.expected) << c.sql;
}

}  // namespace
}  // namespace ex
