// WHERE conjuncts moved into the FROM subqueries and views they read. Over
// random tables with nulls, keys and indexes, each query over a subquery or
// a view (outer joins, grouping, HAVING, DISTINCT, set operations, nested
// subqueries, a LATERAL item) gives the rows of the same query whose
// subquery is fenced by OFFSET 0, which takes no conjunct. The cases that
// must keep the conjunct above the subquery give PostgreSQL 15's answers,
// each of which a moved conjunct would change.
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "tests/sql_executor/library_fixture.h"
#include "tests/sql_executor/random_rows.h"
#include "tests/support/draws.h"

namespace ex {
namespace {

using Random = test_support::Draws;

std::vector<std::string> table_of(const std::string& name, size_t rows, bool indexed, Random& next) {
  std::vector<std::string> out = {"CREATE TABLE " + name + " (id int" + (indexed ? " PRIMARY KEY" : "") +
                                  ", x int, y int, k int)"};
  if (indexed) out.push_back("CREATE INDEX " + name + "_x ON " + name + " (x)");
  if (rows > 0) out.push_back(random_rows::insert_of(name, rows, next));
  return out;
}

std::string replaced(std::string text, char mark, const std::string& by) {
  for (size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, 1, by);
  return text;
}

TEST(PushedConjuncts, RandomSubqueriesAndViewsKeepTheirRows) {
  // Subqueries with the outputs a and b, over the tables l and r.
  const char* kSubqueries[] = {
      "SELECT l.x AS a, r.y AS b FROM l LEFT JOIN r ON l.k = r.k",
      "SELECT l.x AS a, r.x AS b FROM l FULL JOIN r ON l.x = r.x",
      "SELECT r.x AS a, l.y AS b FROM l RIGHT JOIN r ON l.id = r.id",
      "SELECT l.x AS a, r.y AS b FROM l JOIN r ON l.k = r.k WHERE l.id % 2 = 0",
      "SELECT l.id AS a, r.k AS b FROM l LEFT JOIN r ON l.id = r.id LEFT JOIN r r2 ON r2.id = r.k",
      "SELECT x AS a, count(*) AS b FROM l GROUP BY x",
      "SELECT x AS a, sum(y) AS b FROM l GROUP BY x HAVING count(*) > 1",
      "SELECT x + k AS a, max(y) AS b FROM l GROUP BY x + k HAVING x + k <> 1",
      "SELECT count(*) AS a, max(x) AS b FROM l",
      "SELECT count(*) AS a, 1 AS b FROM r WHERE x > 0",
      "SELECT DISTINCT x AS a, y AS b FROM r",
      "SELECT x AS a, y AS b FROM l UNION SELECT x, k FROM r",
      "SELECT x AS a, y AS b FROM l UNION ALL SELECT k, x FROM r WHERE y > 0",
      "SELECT x AS a, y AS b FROM l INTERSECT SELECT x, y FROM r",
      "SELECT x AS a, y AS b FROM l EXCEPT SELECT y, x FROM r",
      "SELECT x AS a, y AS b FROM l EXCEPT ALL SELECT x, y FROM r UNION ALL SELECT k, k FROM r",
      "SELECT x + y AS a, k AS b FROM l WHERE y IS NOT NULL",
      "SELECT a, b FROM (SELECT l.x AS a, r.y AS b FROM l LEFT JOIN r ON l.x = r.x) q WHERE a IS NOT NULL",
      "SELECT q.a, q.b FROM (SELECT x AS a, count(*) AS b FROM r GROUP BY x) q LEFT JOIN l ON l.x = q.a",
      "SELECT x AS a, y AS b FROM l ORDER BY x",
  };
  // The query around the subquery `#`; `@` is the WHERE, `!` an OFFSET 0
  // of the reference, which fences the other subqueries too.
  const char* kShapes[] = {
      "SELECT * FROM # s WHERE @",
      "SELECT s.a, s.b, r.id FROM r JOIN # s ON s.a = r.x WHERE @",
      "SELECT s.a, s.b, r.id FROM r LEFT JOIN # s ON s.a = r.x WHERE @",
      "SELECT s.a, s.b, r.id FROM # s RIGHT JOIN r ON s.b = r.y WHERE @",
      "SELECT s.a, s.b, r.id FROM # s FULL JOIN r ON s.a = r.k WHERE @",
      "SELECT s.a, s.b, r.id FROM r, # s WHERE s.b = r.k AND @",
      "SELECT count(*), sum(s.a), max(s.b) FROM # s WHERE @",
      "SELECT DISTINCT s.b FROM # s WHERE @",
      "SELECT r.id, s.a, s.b FROM r, LATERAL (SELECT t.a, t.b + r.k AS b FROM # t!) s WHERE @",
      "SELECT * FROM (SELECT s.a, s.b FROM # s WHERE @!) s WHERE @",
      "SELECT l.id FROM l WHERE EXISTS (SELECT 1 FROM # s WHERE s.a = l.x AND @)",
  };
  // Conjuncts over s: strict ones, ones that keep nulls, and OR.
  const char* kConjuncts[] = {"s.a > 0",
                              "s.b = 1",
                              "s.a IS NULL",
                              "s.b IS NOT NULL",
                              "s.a + s.b <> 2",
                              "COALESCE(s.a, 0) = 0",
                              "s.a IN (0, 1)",
                              "(s.a = 1) IS NOT TRUE",
                              "s.a = 1 OR s.b = 1",
                              "s.b BETWEEN -1 AND 1",
                              "NOT (s.a = s.b)",
                              "s.a IS DISTINCT FROM s.b"};
  const size_t kSizes[] = {0, 1, 3, 8, 20};
  Random next;
  for (int round = 0; round < 12; ++round) {
    LibraryEngine e;
    bool indexed = round % 2 == 1;
    std::vector<std::string> made;
    for (const char* name : {"l", "r"}) {
      for (std::string& sql : table_of(name, kSizes[next(std::size(kSizes))], indexed, next)) made.push_back(sql);
    }
    for (size_t v = 0; v < std::size(kSubqueries); ++v) {
      made.push_back("CREATE VIEW v" + std::to_string(v) + " AS " + kSubqueries[v]);
    }
    for (const std::string& sql : made) ASSERT_EQ(e.run(sql).substr(0, 1), "[") << sql;
    for (int q = 0; q < 50; ++q) {
      size_t v = next(std::size(kSubqueries));
      std::string sub = kSubqueries[v];
      std::string shape = kShapes[next(std::size(kShapes))];
      std::string where;
      for (size_t n = 0, count = 1 + next(2); n < count; ++n) {
        where += (n ? " AND (" : "(") + std::string(kConjuncts[next(std::size(kConjuncts))]) + ")";
      }
      std::string moved = replaced(shape, '@', where), fenced = moved;
      moved = replaced(moved, '#', next(2) ? "v" + std::to_string(v) : "(" + sub + ")");
      fenced = replaced(replaced(fenced, '#', "(SELECT * FROM (" + sub + ") f OFFSET 0)"), '!', " OFFSET 0");
      moved = replaced(moved, '!', "");
      std::string want = e.rows(fenced);
      ASSERT_EQ(want.substr(0, 1), "[") << fenced;
      EXPECT_EQ(random_rows::sorted(e.rows(moved)), random_rows::sorted(want)) << moved << " (round " << round << ")";
    }
  }
}

// PostgreSQL 15's answers where the conjunct must stay above its subquery,
// and where a moved conjunct gives PostgreSQL's answer rather than the one
// it would give tested on the subquery's rows.
TEST(PushedConjuncts, AnswersAsPostgres) {
  LibraryEngine e;
  for (const char* sql : {"CREATE TABLE t (k int, x int, y text)",
                          "INSERT INTO t VALUES (1, 0, 'a'), (2, 5, 'b'), (3, NULL, 'c'), (4, 2, NULL)",
                          "CREATE TABLE u (k int, z int)", "INSERT INTO u VALUES (2, 10), (4, 20), (5, 30)",
                          "CREATE TABLE n (v numeric)", "INSERT INTO n VALUES (1.0), (1.00), (2)",
                          "CREATE SEQUENCE q", "CREATE VIEW tu AS SELECT t.k, t.x, u.z FROM t LEFT JOIN u USING (k)"}) {
    ASSERT_EQ(e.run(sql).substr(0, 1), "[") << sql;
  }
  struct Case {
    const char* sql;
    const char* rows;
  };
  const Case cases[] = {
      // LIMIT and OFFSET pick rows before the conjunct.
      {"SELECT * FROM (SELECT k FROM t ORDER BY k LIMIT 2) s WHERE k > 1", "[[2]]"},
      {"SELECT * FROM (SELECT k FROM t ORDER BY k OFFSET 2) s WHERE k > 2", "[[3],[4]]"},
      // A set-returning output makes several rows of one.
      {"SELECT * FROM (SELECT k, generate_series(1, k) g FROM t) s WHERE g = 3 ORDER BY k", "[[3,3],[4,3]]"},
      {"SELECT * FROM (SELECT k, generate_series(1, k) g FROM t) s WHERE k = 2 ORDER BY g", "[[2,1],[2,2]]"},
      // A volatile output, or a volatile conjunct over a grouped subquery,
      // runs once per row it ran for.
      {"SELECT max(n) FROM (SELECT k, nextval('q') n FROM t) s WHERE n > 0", "[[4]]"},
      {"SELECT count(*) FROM (SELECT k % 2 AS p FROM t GROUP BY k % 2) s WHERE p + nextval('q') * 0 >= 0", "[[2]]"},
      {"SELECT currval('q')", "[[6]]"},
      // The null-extended side of an outer join.
      {"SELECT u.k, s.x FROM u LEFT JOIN (SELECT k, x FROM t) s ON s.k = u.k WHERE s.x IS NULL", "[[5,~]]"},
      {"SELECT u.k, s.k FROM (SELECT k, x FROM t) s FULL JOIN u ON s.k = u.k WHERE COALESCE(s.x, 7) = 7 ORDER BY 1, 2",
       "[[5,~],[~,3]]"},
      // Moved into the view, a condition that keeps nulls leaves its join
      // as it is.
      {"SELECT * FROM tu WHERE z IS NULL ORDER BY k", "[[1,0,~],[3,~,~]]"},
      // A branch giving another type than the set operation's: 1.0 and
      // 1.00 are one row of the union, the first met.
      {"SELECT * FROM (SELECT v FROM n UNION SELECT 3) s WHERE v::text = '1.00'", "[]"},
      // Grouped without GROUP BY: the one row stays or goes whole.
      {"SELECT * FROM (SELECT count(*) c, 1 AS one FROM t) s WHERE one = 2", "[]"},
      {"SELECT * FROM (SELECT count(*) c FROM t WHERE x > 100) s WHERE c = 0", "[[0]]"},
      // Over an aggregate, the conjunct filters groups.
      {"SELECT * FROM (SELECT x, count(*) c FROM t GROUP BY x) s WHERE c = 1 AND x > 0 ORDER BY x", "[[2,1],[5,1]]"},
      // Moved, the conjunct meets the rows before DISTINCT, grouping or a
      // union keeps one of equal numbers, and before a join drops them.
      {"SELECT v::text FROM (SELECT DISTINCT v FROM n) s WHERE v::text = '1.00'", "[[1.00]]"},
      {"SELECT v::text, count FROM (SELECT v, count(*) FROM n GROUP BY v) s WHERE v::text = '1.00'", "[[1.00,1]]"},
      {"SELECT v::text FROM (SELECT v FROM n UNION SELECT 3.0) s WHERE v::text = '1.00'", "[[1.00]]"},
      {"SELECT * FROM (SELECT k, 10 / x AS q FROM t) s WHERE k = 2", "[[2,2]]"},
      {"SELECT * FROM u JOIN (SELECT k, x FROM t) s ON s.k = u.k WHERE 10 / s.x > 1",
       "22012 division by zero"},
      {"SELECT * FROM tu WHERE 10 / x > 1 AND z > 0", "22012 division by zero"},
      // A HAVING condition on grouping columns runs before the moved one.
      {"SELECT * FROM (SELECT x, count(*) c FROM t GROUP BY x HAVING x <> 0) s WHERE 10 / x > 1 ORDER BY x",
       "[[2,1],[5,1]]"},
      {"SELECT * FROM (SELECT x FROM t WHERE x <> 0 UNION ALL SELECT z FROM u) s WHERE 100 / x > 5 ORDER BY x",
       "[[2],[5],[10]]"},
  };
  for (const Case& c : cases) EXPECT_EQ(e.rows(c.sql), c.rows) << c.sql;
}

}  // namespace
}  // namespace ex
