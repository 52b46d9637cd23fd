// Outer joins under conditions that drop their null-extended rows run as
// the inner, LEFT or RIGHT joins that make the same rows. Random tables
// with nulls are joined by outer joins of two and three tables and
// filtered by WHERE conjuncts, strict and not, some raising 22012 or
// calling nextval; each query runs beside the same query with every
// conjunct and ON condition wrapped in COALESCE(…, false), which keeps the
// truth of each and rejects no null, in an engine of its own over the same
// tables. Where the wrapped query answers, the rows, in order, are the
// same; where it fails, the reduced one fails or answers only because it
// no longer tests the rows the reduction left out.
#include <gtest/gtest.h>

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

// The statements that make the table `name` (id, x, y, k) with `rows` rows.
// With `indexed`, indexes on the join keys give index joins and scans
// narrowed by a key.
std::vector<std::string> table_of(const std::string& name, size_t rows, bool indexed, Random& next) {
  std::vector<std::string> out = {"CREATE TABLE " + name + " (id int, x int, y int, k int)"};
  if (indexed) {
    out.push_back("CREATE INDEX " + name + "_x ON " + name + " (x)");
    out.push_back("CREATE INDEX " + name + "_k ON " + name + " (k)");
  }
  if (rows > 0) out.push_back(random_rows::insert_of(name, rows, next));
  return out;
}

// Replaces each `#` of the shape with the next condition.
std::string filled(std::string shape, const std::vector<std::string>& conditions) {
  for (const std::string& c : conditions) {
    size_t at = shape.find('#');
    if (at == std::string::npos) break;
    shape.replace(at, 1, c);
  }
  return shape;
}

std::string hidden(const std::string& c) { return "COALESCE((" + c + "), false)"; }

TEST(OuterJoins, RandomFiltersGiveTheRowsOfTheJoinsKept) {
  // `#` are ON conditions, `@` the WHERE; the table names are l, r and s.
  const char* kShapes[] = {
      "SELECT l.id, r.id FROM l LEFT JOIN r ON # WHERE @",
      "SELECT l.id, r.id FROM l RIGHT JOIN r ON # WHERE @",
      "SELECT l.id, r.id FROM l FULL JOIN r ON # WHERE @",
      "SELECT l.id, r.id, s.id FROM l FULL JOIN r ON # LEFT JOIN s ON # WHERE @",
      "SELECT l.id, r.id, s.id FROM l LEFT JOIN r ON # FULL JOIN s ON # WHERE @",
      "SELECT l.id, r.id, s.id FROM l FULL JOIN r ON # FULL JOIN s ON # WHERE @",
      "SELECT l.id, r.id, s.id FROM l RIGHT JOIN r ON # LEFT JOIN s ON # WHERE @",
      "SELECT l.id, r.id, s.id FROM l LEFT JOIN r ON # JOIN s ON # WHERE @",
      "SELECT l.id, r.id, s.id FROM l FULL JOIN r ON # RIGHT JOIN s ON # WHERE @",
      "SELECT l.id, r.id, s.id FROM l FULL JOIN r ON #, s WHERE @",
      "SELECT count(*), sum(l.x), max(r.y) FROM l FULL JOIN r ON # WHERE @",
      // A LATERAL item runs once per row before it: nextval counts them.
      "SELECT l.id, r.id, v.n FROM l LEFT JOIN r ON #, LATERAL (SELECT nextval('q') AS n, r.y AS w) v WHERE @",
      // The WHERE starts with a test of the merged column.
      "SELECT l.id, r.id, x FROM l FULL JOIN r USING (x) WHERE @",
      "SELECT l.id, r.id, s.id, x FROM l FULL JOIN r USING (x) LEFT JOIN s ON s.k = r.k WHERE @",
      "SELECT l.id, r.id, s.id, k FROM l FULL JOIN r USING (k) FULL JOIN s ON s.x = l.x WHERE @",
  };
  // ON conditions read the two sides they join (the tables named there).
  const char* kOn[] = {"$.x = %.x", "$.k = %.k", "$.x = %.y AND $.k <> %.k", "$.x < %.x", "true"};
  // WHERE conjuncts: `$` is any of the tables. Null-rejecting ones, and
  // ones that keep a null-extended row: IS NULL, IS DISTINCT FROM,
  // COALESCE, CASE, an OR with an arm that does not reject.
  const char* kWhere[] = {"$.x > 0",
                          "$.y = 1",
                          "$.k IN (0, 1)",
                          "$.x + $.y <> 2",
                          "$.id IS NOT NULL",
                          "($.x = 1) IS TRUE",
                          "NOT ($.y = 0)",
                          "abs($.k) < 2",
                          "$.x = 1 OR $.y = 1",
                          "$.x IS NULL",
                          "$.y IS DISTINCT FROM 1",
                          "COALESCE($.x, 0) = 0",
                          "CASE WHEN $.k > 0 THEN true ELSE $.x IS NULL END",
                          "$.x = 1 OR $.id IS NULL",
                          "($.y = 0) IS NOT TRUE",
                          "10 / {$.x} > 1",
                          "10 / {$.y - 1} <> 0",
                          // Calls of nextval last.
                          "mod(nextval('q'), 4) <> 0",
                          "$.x + nextval('q') > 2"};
  const char* kTables[] = {"l", "r", "s"};
  const size_t kSizes[] = {0, 1, 3, 8, 20};
  Random next;
  int answered = 0, failed = 0;
  for (int round = 0; round < 12; ++round) {
    LibraryEngine reduced, reference;
    // Without indexes the rows come in the same order; with them, the
    // same rows.
    bool indexed = round % 2 == 1;
    std::vector<std::string> made = {"CREATE SEQUENCE q"};
    for (const char* name : kTables) {
      for (std::string& sql : table_of(name, kSizes[next(std::size(kSizes))], indexed, next)) made.push_back(sql);
    }
    for (const std::string& sql : made) {
      ASSERT_EQ(reduced.run(sql).substr(0, 1), "[") << sql;
      ASSERT_EQ(reference.run(sql).substr(0, 1), "[") << sql;
    }
    for (int q = 0; q < 60; ++q) {
      std::string shape = kShapes[next(std::size(kShapes))];
      if (indexed && shape.find("nextval") != std::string::npos) continue;
      std::string tables = shape.find("s.id") == std::string::npos ? "lr" : "lrs";
      auto table = [&] { return std::string(1, tables[next(tables.size())]); };
      auto with = [](std::string c, const std::string& a, const std::string& b) {
        for (size_t at; (at = c.find('$')) != std::string::npos;) c.replace(at, 1, a);
        for (size_t at; (at = c.find('%')) != std::string::npos;) c.replace(at, 1, b);
        return c;
      };
      // Each join's ON reads a table of its left side and its right table.
      std::vector<std::string> on, on_hidden;
      for (size_t at = shape.find('#'); at != std::string::npos; at = shape.find('#', at + 1)) {
        bool first = on.empty();
        on.push_back(with(kOn[next(std::size(kOn))], first ? "l" : std::string(1, "lr"[next(2)]), first ? "r" : "s"));
        on_hidden.push_back(hidden(on.back()));
      }
      // The WHERE as written and hidden, dividing by each divisor `{d}` or
      // by a divisor as null as d that is never 0.
      std::string where[2], where_hidden[2];
      if (size_t at = shape.find("USING ("); at != std::string::npos) {
        std::string merged = shape.substr(at + 7, 1), key = std::to_string(int(next(4)) - 1);
        std::string test = next(2) ? merged + " = " + key : key + " = " + merged;
        for (int safe : {0, 1}) {
          where[safe] = "(" + test + ") AND ";
          where_hidden[safe] = hidden(test) + " AND ";
        }
      }
      for (size_t n = 0, count = 1 + next(3); n < count; ++n) {
        // nextval's values follow the order rows are read in, which an
        // index changes: its calls only without indexes.
        std::string c = with(kWhere[next(std::size(kWhere) - (indexed ? 2 : 0))], table(), table());
        for (int safe : {0, 1}) {
          std::string d = c;
          size_t open = d.find('{');
          if (open != std::string::npos) {
            std::string divisor = d.substr(open + 1, d.find('}') - open - 1);
            d.replace(open, divisor.size() + 2,
                      safe ? "((" + divisor + ") + ((" + divisor + ") = 0)::int * 1000)" : "(" + divisor + ")");
          }
          where[safe] += (n ? " AND (" : "(") + d + ")";
          where_hidden[safe] += (n ? " AND " : "") + hidden(d);
        }
      }
      std::string got[2], want[2], sql[2];
      for (int safe : {0, 1}) {
        std::string a = filled(shape, on), b = filled(shape, on_hidden);
        a.replace(a.find('@'), 1, where[safe]);
        b.replace(b.find('@'), 1, where_hidden[safe]);
        sql[safe] = a;
        want[safe] = reference.rows(b);
        got[safe] = reduced.rows(a);
        if (indexed) {
          want[safe] = random_rows::sorted(want[safe]);
          got[safe] = random_rows::sorted(got[safe]);
        }
      }
      EXPECT_EQ(got[1], want[1]) << sql[1];
      // A division by zero raises where the reference raises, or where a
      // conjunct runs as soon as the rows it reads are joined, as it does
      // over joins written as the reduced ones. Where the reference raises
      // and the reduced query does not, it answers the rows of the safe
      // divisions (nextval's values differ from one run to the next, but
      // a query that calls it is never reduced).
      bool answers = got[0].substr(0, 1) == "[";
      answers ? ++answered : ++failed;
      if (want[0].substr(0, 1) == "[") {
        EXPECT_TRUE(got[0] == want[0] || got[0] == "22012 division by zero") << sql[0] << ": " << got[0];
      } else if (answers) {
        EXPECT_EQ(sql[0].find("nextval"), std::string::npos) << sql[0];
        EXPECT_EQ(got[0], want[1]) << sql[0];
      } else {
        EXPECT_EQ(got[0], want[0]) << sql[0];
      }
    }
  }
  // Both kinds of answer were met.
  EXPECT_GT(answered, 0);
  EXPECT_GT(failed, 0);
}

// The reduced joins as EXPLAIN names them, and the joins a condition that
// keeps null-extended rows leaves outer. PostgreSQL 15 reduces the same
// joins to the same kinds (naming LEFT or RIGHT by the side it hashes),
// and also those under a volatile call, which stay as written here.
TEST(OuterJoins, ExplainNamesTheReducedJoin) {
  LibraryEngine e;
  for (const char* sql : {"CREATE TABLE a (id int PRIMARY KEY, x int, y int)",
                          "CREATE TABLE b (id int PRIMARY KEY, x int, y int)",
                          "CREATE TABLE c (id int PRIMARY KEY, x int, y int)",
                          "INSERT INTO a SELECT g, g % 7, g % 5 FROM generate_series(1, 300) g",
                          "INSERT INTO b SELECT g, g % 11, g % 3 FROM generate_series(1, 300) g",
                          "INSERT INTO c SELECT g, g % 13, g % 2 FROM generate_series(1, 300) g"}) {
    ASSERT_EQ(e.run(sql).substr(0, 1), "[") << sql;
  }
  struct Case {
    const char* where;
    const char* join;  // the outer join words of the plan, "" for inner joins
  };
  const char* kFull = "EXPLAIN (COSTS OFF) SELECT * FROM a FULL JOIN b ON a.id = b.id WHERE ";
  const Case full[] = {
      {"a.x = 1", "Left"},
      {"b.y > 0", "Right"},
      {"a.x = 1 AND b.y = 2", ""},
      {"a.x + b.y = 3", ""},
      {"a.x = 1 OR b.y = 2", "Full"},
      {"a.x IS NULL", "Full"},
      {"a.x IS NOT NULL", "Left"},
      {"(b.x = 1) IS TRUE", "Right"},
      {"(b.x = 1) IS NOT TRUE", "Full"},
      {"a.x IS DISTINCT FROM 1", "Full"},
      {"COALESCE(a.x, b.x) = 1", "Full"},
      {"CASE WHEN a.x = 1 THEN true ELSE false END", "Full"},
      {"NOT (a.x = 1)", "Left"},
      {"a.x IN (1, 2)", "Left"},
      {"(a.x = 1 OR a.y = 2) AND b.x IS NULL", "Left"},
  };
  // The outer join types of the plan's join nodes, outermost first.
  auto outer_joins = [&](const std::string& sql) {
    std::string plan = e.rows(sql), words;
    EXPECT_EQ(plan.substr(0, 1), "[") << sql << ": " << plan;
    for (size_t at = plan.find(" Join"); at != std::string::npos; at = plan.find(" Join", at + 1)) {
      for (std::string w : {"Full", "Left", "Right", "Anti", "Semi"}) {
        if (at >= w.size() && plan.compare(at - w.size(), w.size(), w) == 0) words += (words.empty() ? "" : " ") + w;
      }
    }
    return words;
  };
  for (const Case& c : full) {
    EXPECT_EQ(outer_joins(kFull + std::string(c.where)), c.join) << c.where;
  }
  const Case others[] = {
      {"a LEFT JOIN b ON a.id = b.id WHERE b.x = 1", ""},
      {"a LEFT JOIN b ON a.id = b.id WHERE a.x = 1", "Left"},
      {"a RIGHT JOIN b ON a.id = b.id WHERE a.y < 2", ""},
      // A volatile call anywhere in the WHERE leaves every join as written.
      {"a LEFT JOIN b ON a.id = b.id WHERE b.x = 1 AND random() < 2", "Left"},
      {"a LEFT JOIN b ON a.id = b.id, LATERAL (SELECT random() AS n, b.y) v WHERE b.x = 1", "Left"},
      {"a LEFT JOIN b ON a.id = b.id, LATERAL (SELECT b.y + 1 AS n) v WHERE b.x = 1", ""},
      // An inner join's ON rejects the nulls of the outer join below it.
      {"a LEFT JOIN b ON a.id = b.id JOIN c ON c.x = b.x", ""},
      {"a LEFT JOIN b ON a.id = b.id JOIN c ON c.x = a.x", "Left"},
      {"a FULL JOIN b ON a.id = b.id JOIN c ON c.x = b.x", "Right"},
      // A LEFT join's ON reads its preserved side: the join below stays.
      {"a LEFT JOIN b ON a.id = b.id LEFT JOIN c ON c.x = b.x", "Left Left"},
      {"a FULL JOIN b ON a.id = b.id LEFT JOIN c ON c.x = b.x WHERE c.y = 1", "Right"},
      {"a FULL JOIN b ON a.id = b.id FULL JOIN c ON c.x = b.x WHERE c.y = 1 AND a.x = 2", ""},
      {"a FULL JOIN b ON a.id = b.id FULL JOIN c ON c.x = b.x WHERE c.y = 1", "Right Right"},
      {"a FULL JOIN b ON a.id = b.id FULL JOIN c ON c.x = b.x WHERE a.y = 1", "Left Left"},
      {"a FULL JOIN b ON a.id = b.id, c WHERE c.y = a.y", "Left"},
  };
  for (const Case& c : others) {
    std::string sql = std::string("EXPLAIN (COSTS OFF) SELECT * FROM ") + c.where;
    EXPECT_EQ(outer_joins(sql), c.join) << sql;
  }
}

// A view's text keeps the joins as written, as PostgreSQL 15 prints them,
// while reading the view runs them reduced.
TEST(OuterJoins, ViewTextKeepsTheJoinsAsWritten) {
  LibraryEngine e;
  for (const char* sql :
       {"CREATE TABLE ta (id int, x int)", "CREATE TABLE tb (id int, y int)",
        "CREATE VIEW vl AS SELECT ta.id, tb.y FROM ta LEFT JOIN tb ON ta.id = tb.id WHERE tb.y = 1",
        "CREATE VIEW vf AS SELECT ta.id, tb.y FROM ta FULL JOIN tb ON ta.id = tb.id WHERE ta.x > 0"}) {
    ASSERT_EQ(e.run(sql).substr(0, 1), "[") << sql;
  }
  const char* kTexts[][2] = {
      {"vl", "[[ SELECT ta.id,\n    tb.y\n   FROM (ta\n     LEFT JOIN tb ON ((ta.id = tb.id)))\n  WHERE (tb.y = 1);]]"},
      {"vf", "[[ SELECT ta.id,\n    tb.y\n   FROM (ta\n     FULL JOIN tb ON ((ta.id = tb.id)))\n  WHERE (ta.x > 0);]]"},
  };
  for (const auto& [view, text] : kTexts) {
    EXPECT_EQ(e.rows(std::string("SELECT pg_get_viewdef('") + view + "'::regclass)"), text) << view;
  }
  std::string plan = e.rows("EXPLAIN (COSTS OFF) SELECT * FROM vl");
  EXPECT_EQ(plan.find("Left Join"), std::string::npos) << plan;
  plan = e.rows("EXPLAIN (COSTS OFF) SELECT * FROM vf");
  EXPECT_EQ(plan.find("Full Join"), std::string::npos) << plan;
  EXPECT_NE(plan.find("Left Join"), std::string::npos) << plan;
}

// A strict filter on a FULL JOIN USING's merged column narrows both sides
// to the constant, as PostgreSQL's plan does, and answers the same rows:
// both sides matched, one side only, neither, and nulls in the key.
TEST(OuterJoins, FilterOnAFullJoinUsingColumnNarrowsBothSides) {
  LibraryEngine e;
  for (const char* sql : {"CREATE TABLE a (k int, v text)", "CREATE TABLE b (k int, w text)",
                          "CREATE INDEX a_k ON a (k)", "CREATE INDEX b_k ON b (k)",
                          "INSERT INTO a VALUES (1, 'a1'), (2, 'a2'), (2, 'a2bis'), (NULL, 'an'), (4, 'a4')",
                          "INSERT INTO b VALUES (2, 'b2'), (3, 'b3'), (NULL, 'bn'), (4, 'b4'), (4, 'b4bis')"}) {
    ASSERT_EQ(e.run(sql).substr(0, 1), "[") << sql;
  }
  struct Case {
    const char* where;
    const char* rows;
  };
  const Case cases[] = {
      {"k = 1", "[[1,a1,~]]"},
      {"k = 3", "[[3,~,b3]]"},
      {"k = 2", "[[2,a2,b2],[2,a2bis,b2]]"},
      {"k = 4", "[[4,a4,b4],[4,a4,b4bis]]"},
      {"k = 5", "[]"},
      {"2 = k", "[[2,a2,b2],[2,a2bis,b2]]"},
      {"k = 2 AND w IS NOT NULL AND v <> 'a2'", "[[2,a2bis,b2]]"},
      {"k IS NULL", "[[~,an,~],[~,~,bn]]"},
  };
  for (const Case& c : cases) {
    std::string sql = std::string("SELECT k, v, w FROM a FULL JOIN b USING (k) WHERE ") + c.where;
    EXPECT_EQ(e.rows(sql), c.rows) << sql;
  }
  std::string plan = e.rows("EXPLAIN (COSTS OFF) SELECT * FROM a FULL JOIN b USING (k) WHERE k = 2");
  EXPECT_NE(plan.find("Index Scan using a_k on a"), std::string::npos) << plan;
  EXPECT_NE(plan.find("Index Scan using b_k on b"), std::string::npos) << plan;
  EXPECT_NE(plan.find("Full Join"), std::string::npos) << plan;
}

}  // namespace
}  // namespace ex
