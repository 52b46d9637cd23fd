// Hostile statements that once crashed the engine or gave a wrong answer,
// through the library entry: each is answered as PostgreSQL 15 answers it
// (or refused with its error) and the engine then answers SELECT 1.
#include <gtest/gtest.h>

#include <string>

#include "tests/sql_library/cases.h"

namespace {

// WITH a0 AS (...), a1 AS (...), ... SELECT * FROM a<n-1>: each item reads
// the one before it when chained, else stands alone.
std::string with_items(int n, bool chained) {
  std::string sql = "WITH a0 AS (SELECT 0 AS n)";
  for (int i = 1; i < n; ++i) {
    std::string name = "a" + std::to_string(i);
    sql += ", " + name + (chained ? " AS (SELECT n + 1 AS n FROM a" + std::to_string(i - 1) + ")"
                                  : " AS (SELECT " + std::to_string(i) + " AS n)");
  }
  return sql + " SELECT * FROM a" + std::to_string(n - 1);
}

// A row (n, r) for n = 1 to `depth`, r nested n records deep, then `tail`.
std::string nested_rows(int depth, const std::string& tail) {
  return "WITH RECURSIVE t(n, r) AS (SELECT 1, ROW(0) UNION ALL SELECT n + 1, ROW(r) FROM t WHERE n < " +
         std::to_string(depth) + ") " + tail;
}

// Rows of one column r: a record of one int and one of one text, or of
// widths 1 and 2.
const char* kMixed = "(VALUES (ROW(1)), (ROW('a'::text))) v(r)";
const char* kWidths = "(VALUES (ROW(1)), (ROW(1, 2))) v(r)";

struct Case {
  const char* why;
  std::string sql;
  const char* want;
};

TEST(HostileStatements, AreAnsweredAndTheEngineGoesOn) {
  const std::string dissimilar = "42804 cannot compare dissimilar column types integer and text at record column 1";
  const std::string widths = "42804 cannot compare record types with different numbers of columns";
  const Case cases[] = {
      // Writing a record as text, or as JSON, recursed once per level.
      {"record text 17000 deep", nested_rows(17000, "SELECT r FROM t ORDER BY n DESC LIMIT 1"),
       "54001 stack depth limit exceeded"},
      {"record cast 17000 deep",
       nested_rows(17000, "SELECT length(r::text) FROM (SELECT r FROM t ORDER BY n DESC LIMIT 1) s"),
       "54001 stack depth limit exceeded"},
      {"record JSON 17000 deep", nested_rows(17000, "SELECT to_json(r) FROM t ORDER BY n DESC LIMIT 1"),
       "54001 stack depth limit exceeded"},
      {"records compared 17000 deep", nested_rows(17000, "SELECT count(DISTINCT r) FROM t WHERE n > 16998"),
       "54001 stack depth limit exceeded"},
      {"deep records not written", nested_rows(17000, "SELECT n FROM t ORDER BY n DESC LIMIT 1"), "[[17000]] SELECT 1"},
      {"records 8 deep", nested_rows(8, "SELECT length(r::text) FROM t ORDER BY n DESC LIMIT 1"), "[[271]] SELECT 1"},
      // Records of dissimilar columns once gave the sort an order that is
      // not one.
      {"DISTINCT", std::string("SELECT DISTINCT r FROM ") + kMixed, dissimilar.c_str()},
      {"ORDER BY", std::string("SELECT r FROM ") + kMixed + " ORDER BY r", dissimilar.c_str()},
      {"count DISTINCT", std::string("SELECT count(DISTINCT r) FROM ") + kMixed, dissimilar.c_str()},
      {"GROUP BY", std::string("SELECT r FROM ") + kMixed + " GROUP BY r", dissimilar.c_str()},
      {"UNION", "SELECT ROW(1) UNION SELECT ROW('a'::text)", dissimilar.c_str()},
      {"nested records", "SELECT ROW(ROW(1)) < ROW(ROW('a'::text))", dissimilar.c_str()},
      {"IN list", "SELECT ROW(ROW(1)) IN (ROW(ROW('a'::text)))", dissimilar.c_str()},
      {"widths", std::string("SELECT r FROM ") + kWidths + " ORDER BY r", widths.c_str()},
      {"widths, DISTINCT", std::string("SELECT DISTINCT r FROM ") + kWidths, widths.c_str()},
      {"decided before the width", "SELECT r FROM (VALUES (ROW(0)), (ROW(1, 2))) v(r) ORDER BY r",
       "[[(0)],[(1,2)]] SELECT 2"},
      {"decided before the type", "SELECT r FROM (VALUES (ROW(2, 'a'::text)), (ROW(1, NULL::int))) v(r) ORDER BY r",
       "[[(1,)],[(2,a)]] SELECT 2"},
      // The executor's recursion over nested scans had no depth guard.
      {"3000 chained WITH items", with_items(3000, true), "54001 stack depth limit exceeded"},
      {"300 chained WITH items", with_items(300, true), "[[299]] SELECT 1"},
      {"6000 plain WITH items", with_items(6000, false), "[[5999]] SELECT 1"},
      // An array's last subscript must fit int4.
      {"append past int4", "SELECT '[2147483646:2147483646]={1}'::int[] || 2",
       "54000 array lower bound is too large: 2147483646"},
      {"cat past int4", "SELECT '[2147483646:2147483646]={1}'::int[] || '{2,3}'::int[]",
       "54000 array lower bound is too large: 2147483646"},
      {"input past int4", "SELECT array_upper('[2147483647:2147483647]={1}'::int[], 1)",
       "54000 array lower bound is too large: 2147483647"},
      {"assigned past int4", "UPDATE arr SET a[2147483647] = 2", "54000 array lower bound is too large: 2147483646"},
      {"appended within int4", "SELECT array_upper('[2147483645:2147483645]={1}'::int[] || 2, 1)",
       "[[2147483646]] SELECT 1"},
      {"prepended up to int4", "SELECT array_upper(0 || '[2147483646:2147483646]={1}'::int[], 1)",
       "[[2147483647]] SELECT 1"},
      // A numeric result must fit the format: 131072 digits before the point.
      {"numeric product", "SELECT repeat('9', 100000)::numeric * repeat('9', 100000)::numeric",
       "22003 value overflows numeric format"},
      {"numeric sum", "SELECT repeat('9', 131072)::numeric + 1", "22003 value overflows numeric format"},
      {"numeric within the format", "SELECT length((repeat('9', 65000)::numeric * repeat('9', 66000)::numeric)::text)",
       "[[131000]] SELECT 1"},
      // A LIMIT, OFFSET or ORDER BY on the whole recursive body was ignored.
      {"recursive LIMIT",
       "WITH RECURSIVE t(n) AS ((SELECT 1 UNION ALL SELECT n + 1 FROM t WHERE n < 5) LIMIT 3) SELECT sum(n) FROM t",
       "0A000 LIMIT in a recursive query is not implemented"},
      {"recursive OFFSET",
       "WITH RECURSIVE t(n) AS ((SELECT 1 UNION ALL SELECT n + 1 FROM t WHERE n < 5) OFFSET 1) SELECT sum(n) FROM t",
       "0A000 OFFSET in a recursive query is not implemented"},
      {"recursive ORDER BY",
       "WITH RECURSIVE t(n) AS ((SELECT 1 UNION ALL SELECT n + 1 FROM t WHERE n < 5) ORDER BY 1 LIMIT 3) "
       "SELECT sum(n) FROM t",
       "0A000 ORDER BY in a recursive query is not implemented"},
      {"LIMIT inside the recursive term",
       "WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL (SELECT n + 1 FROM t WHERE n < 5 LIMIT 1)) SELECT sum(n) FROM t",
       "[[15]] SELECT 1"},
  };
  ex::LibraryEngine engine;
  ASSERT_EQ(ex::answer(engine, "CREATE TABLE arr (a int[])"), "[] CREATE TABLE");
  ASSERT_EQ(ex::answer(engine, "INSERT INTO arr VALUES ('[2147483646:2147483646]={1}')"), "[] INSERT 0 1");
  for (const Case& c : cases) {
    EXPECT_EQ(ex::answer(engine, c.sql), c.want) << c.why;
    EXPECT_EQ(ex::answer(engine, "SELECT 1"), "[[1]] SELECT 1") << c.why;
  }
}

}  // namespace
