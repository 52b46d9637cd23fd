// The statement memory budget through the library entry: hostile
// statements whose values, aggregate states, working tables or row sets
// grow without bound end with 54000 "out of memory" once they hold more
// than statement_mem_limit, and the engine answers the next statement; a
// LIMIT over a set-returning call stops pulling its rows. The budget is set
// low here so that no case holds more than a few megabytes.
#include <gtest/gtest.h>

#include <string>

#include "tests/sql_library/cases.h"

namespace ex {
namespace {

// The answer without the error's detail.
std::string head(LibraryEngine& e, const std::string& sql) {
  std::string out = answer(e, sql);
  return out.substr(0, out.find(" | "));
}

constexpr const char* kOutOfMemory = "54000 out of memory";
constexpr const char* kThreeDays =
    "[[2000-01-01 00:00:00],[2000-01-02 00:00:00],[2000-01-03 00:00:00]] SELECT 3";

// Each statement, under an 8MB budget; a fault found later joins the table.
const Case kHostile[] = {
    // Aggregate states.
    {"SELECT cardinality(array_agg(g)) FROM generate_series(1, 50000000) g", kOutOfMemory},
    {"SELECT length(string_agg(repeat('x', 1000), '')) FROM generate_series(1, 1200000)", kOutOfMemory},
    {"SELECT length(string_agg(g::text, ',' ORDER BY g DESC)) FROM generate_series(1, 5000000) g", kOutOfMemory},
    {"SELECT cardinality(array_agg(DISTINCT repeat(g::text, 10000))) FROM generate_series(1, 2000) g", kOutOfMemory},
    {"SELECT length(json_agg(g)::text) FROM generate_series(1, 5000000) g", kOutOfMemory},
    {"SELECT jsonb_array_length(jsonb_agg(g)) FROM generate_series(1, 5000000) g", kOutOfMemory},
    {"SELECT count(*) FROM (SELECT g, count(*) FROM generate_series(1, 5000000) g GROUP BY g) s", kOutOfMemory},
    // Recursive working tables whose values grow.
    {"WITH RECURSIVE r(n, p) AS (SELECT 1, ARRAY[1] UNION ALL SELECT n + 1, p || (n + 1) FROM r WHERE n < 100000) "
     "SELECT max(cardinality(p)) FROM r",
     kOutOfMemory},
    {"WITH RECURSIVE r(n, j) AS (SELECT 1, json_build_array(1) UNION ALL "
     "SELECT n + 1, json_build_array(j, j) FROM r WHERE n < 40) SELECT n, length(j::text) FROM r ORDER BY n DESC LIMIT 1",
     kOutOfMemory},
    {"WITH RECURSIVE r(n, j) AS (SELECT 1, jsonb_build_array(1) UNION ALL "
     "SELECT n + 1, jsonb_build_array(j, j) FROM r WHERE n < 40) SELECT n FROM r ORDER BY n DESC LIMIT 1",
     "54000 total size of jsonb array elements exceeds the maximum of 268435455 bytes"},
    {"WITH RECURSIVE r(n, j) AS (SELECT 1, jsonb_build_object('k', 1) UNION ALL "
     "SELECT n + 1, jsonb_build_object('a', j, 'b', j) FROM r WHERE n < 40) SELECT n FROM r ORDER BY n DESC LIMIT 1",
     "54000 total size of jsonb object elements exceeds the maximum of 268435455 bytes"},
    {"WITH RECURSIVE r(n, t) AS (SELECT 1, 'x'::text UNION ALL SELECT n + 1, t || t FROM r WHERE n < 40) "
     "SELECT max(length(t)) FROM r",
     kOutOfMemory},
    {"WITH RECURSIVE r(n) AS (SELECT 1 UNION SELECT n + 1 FROM r WHERE n < 900000) SELECT count(*) FROM r",
     kOutOfMemory},
    // Set-returning output, sorting, joining and de-duplicating.
    {"SELECT * FROM generate_series(1, 100000000)", kOutOfMemory},
    {"SELECT generate_series(1, 100000000)", kOutOfMemory},
    {"SELECT count(*) FROM regexp_split_to_table(repeat('x', 4000000), '')", kOutOfMemory},
    // A JSON path's items, kept whole before the first row: 900 levels
    // under three descents are 1.2e8 items (PostgreSQL refuses them at its
    // largest allocation), also where a filter holds them.
    {"SELECT count(*) FROM jsonb_path_query((repeat('[', 900) || repeat(']', 900))::jsonb, 'lax $.**.**.**')",
     kOutOfMemory},
    {"SELECT jsonb_path_exists((repeat('[', 900) || repeat(']', 900))::jsonb, '$ ? (@.**.**.** == 1)')",
     kOutOfMemory},
    {"SELECT g FROM generate_series(1, 10000000) g ORDER BY g DESC", kOutOfMemory},
    {"SELECT count(*) FROM generate_series(1, 3000) a JOIN generate_series(1, 3000000) b ON a = b", kOutOfMemory},
    {"SELECT count(*) FROM (SELECT DISTINCT g FROM generate_series(1, 3000000) g) s", kOutOfMemory},
    {"SELECT count(*) FROM (SELECT g FROM generate_series(1, 3000000) g UNION SELECT 1) s", kOutOfMemory},
    // Values that concatenate.
    {"SELECT length(repeat('x', 10000000))", kOutOfMemory},
    {"SELECT length(repeat('x', 5000000) || repeat('y', 5000000))", kOutOfMemory},
    {"SELECT length(repeat('x', 5000000)::bytea || repeat('y', 5000000)::bytea)", kOutOfMemory},
    {"SELECT cardinality(x || x) FROM (SELECT array_agg(g) x FROM generate_series(1, 200000) g) s", kOutOfMemory},
    {"SELECT length(json_build_array(repeat('x', 3000000), repeat('y', 3000000), repeat('z', 3000000))::text)",
     kOutOfMemory},
    // A LIMIT stops a series that has no end short of the timestamp range.
    {"SELECT * FROM generate_series('2000-01-01'::timestamp, 'infinity', '1 day') LIMIT 3", kThreeDays},
    {"SELECT generate_series('2000-01-01'::timestamp, 'infinity', '1 day') LIMIT 3", kThreeDays},
    {"SELECT g FROM generate_series('2000-01-01'::timestamp, 'infinity', '1 day') g WHERE g > '2000-01-01' LIMIT 2",
     "[[2000-01-02 00:00:00],[2000-01-03 00:00:00]] SELECT 2"},
    {"SELECT * FROM generate_series('2000-01-01'::timestamp, 'infinity', '1 day')", kOutOfMemory},
};

TEST(StatementMemory, HostileStatementsEndAndTheEngineAnswersTheNext) {
  LibraryEngine e;
  ASSERT_EQ(answer(e, "SET statement_mem_limit = '8MB'"), "[] SET");
  for (const Case& c : kHostile) {
    EXPECT_EQ(head(e, c.sql), c.want) << c.sql;
    EXPECT_EQ(answer(e, "SELECT 1"), "[[1]] SELECT 1") << "after " << c.sql;
  }
}

// A view is analysed afresh at each reference: a chain of views each
// reading the one before twice analyses 2^n views for the nth, and grew the
// process until the machine killed it. Each reference charges the budget.
TEST(StatementMemory, AChainOfViewsEachReadingTheOneBeforeTwice) {
  LibraryEngine e;
  ASSERT_EQ(answer(e, "SET statement_mem_limit = '8MB'"), "[] SET");
  ASSERT_EQ(answer(e, "CREATE VIEW v0 AS SELECT g AS id FROM generate_series(1, 2) g"), "[] CREATE VIEW");
  int made = 0;
  for (int i = 1; i <= 16 && made == 0; ++i) {
    std::string before = "v" + std::to_string(i - 1);
    std::string got = head(e, "CREATE VIEW v" + std::to_string(i) + " AS SELECT a.id FROM " + before + " a JOIN " +
                                  before + " b USING (id)");
    if (got != "[] CREATE VIEW") {
      EXPECT_EQ(got, kOutOfMemory) << i;
      made = i - 1;
    }
  }
  EXPECT_GE(made, 8);
  EXPECT_LT(made, 16);
  EXPECT_EQ(answer(e, "SELECT count(*) FROM v8"), "[[2]] SELECT 1");
  EXPECT_EQ(answer(e, "SELECT 1"), "[[1]] SELECT 1");
}

TEST(StatementMemory, TheSameStatementsFitTheDefaultBudgetAtASmallerScale) {
  LibraryEngine e;
  run_cases(e, {
                   {"SELECT cardinality(array_agg(g)) FROM generate_series(1, 500000) g", "[[500000]] SELECT 1"},
                   {"SELECT length(string_agg(repeat('x', 1000), '')) FROM generate_series(1, 12000)",
                    "[[12000000]] SELECT 1"},
                   {"WITH RECURSIVE r(n, p) AS (SELECT 1, ARRAY[1] UNION ALL SELECT n + 1, p || (n + 1) FROM r "
                    "WHERE n < 1000) SELECT max(cardinality(p)) FROM r",
                    "[[1000]] SELECT 1"},
                   {"SELECT length(repeat('x', 5000000) || repeat('y', 5000000))", "[[10000000]] SELECT 1"},
                   {"SELECT count(*) FROM generate_series(1, 300) a, generate_series(1, 300) b", "[[90000]] SELECT 1"},
                   {"SELECT count(*) FROM jsonb_path_query((repeat('[', 100) || repeat(']', 100))::jsonb, "
                    "'lax $.**.**.**')",
                    "[[171700]] SELECT 1"},
                   // The last doubling PostgreSQL stores (one more is refused
                   // above); each holds the one before twice.
                   {"WITH RECURSIVE r(n, j) AS (SELECT 1, jsonb_build_array(1) UNION ALL "
                    "SELECT n + 1, jsonb_build_array(j, j) FROM r WHERE n < 24) SELECT max(n) FROM r",
                    "[[24]] SELECT 1"},
               });
}

// A nested loop holds only its inner items' rows, a RIGHT or FULL join
// only its sides' rows and a mark per right row, a LATERAL join one left
// row's right rows at a time: an aggregate over a cross product or an
// outer join of millions of rows fits the 8MB budget (PostgreSQL 15's
// answers).
TEST(StatementMemory, JoinsStreamTheirRowsIntoAggregates) {
  LibraryEngine e;
  ASSERT_EQ(answer(e, "CREATE TABLE g (x int)"), "[] CREATE TABLE");
  ASSERT_EQ(answer(e, "INSERT INTO g SELECT generate_series(1, 1000)"), "[] INSERT 0 1000");
  ASSERT_EQ(answer(e, "SET statement_mem_limit = '8MB'"), "[] SET");
  run_cases(e, {
                   {"SELECT count(*) FROM generate_series(1, 3000) a, generate_series(1, 3000) b",
                    "[[9000000]] SELECT 1"},
                   {"SELECT count(*), sum(a - b) FROM generate_series(1, 3000) a CROSS JOIN generate_series(1, 2000) b",
                    "[[6000000,3000000000]] SELECT 1"},
                   {"SELECT count(*) FROM generate_series(1, 3000) a JOIN generate_series(1, 3000) b ON a < b",
                    "[[4498500]] SELECT 1"},
                   {"SELECT count(*), count(b) FROM generate_series(1, 3000) a LEFT JOIN generate_series(1, 3000) b "
                    "ON a % 1000 = b % 1000 AND b < a",
                    "[[4000,3000]] SELECT 1"},
                   {"SELECT count(*) FROM generate_series(1, 300) a, generate_series(1, 300) b, "
                    "generate_series(1, 300) c WHERE a + b > c",
                    "[[22500050]] SELECT 1"},
                   {"SELECT max(a * b) FROM generate_series(1, 3000) a, generate_series(1, 3000) b WHERE a % 2 = 0",
                    "[[9000000]] SELECT 1"},
                   {"SELECT count(*), count(a), count(b) FROM generate_series(1, 3000) a FULL JOIN "
                    "generate_series(1, 3000) b ON true",
                    "[[9000000,9000000,9000000]] SELECT 1"},
                   {"SELECT count(*), count(a), count(b) FROM generate_series(1, 3000) a RIGHT JOIN "
                    "generate_series(1, 3000) b ON a < b",
                    "[[4498501,4498500,4498501]] SELECT 1"},
                   // Two keys of thousands of rows each, hashed.
                   {"SELECT count(*), count(a), count(b) FROM generate_series(1, 4000) a FULL JOIN "
                    "generate_series(1, 4000) b ON a % 2 = b % 3 AND a < 3900",
                    "[[5200751,5199418,5200650]] SELECT 1"},
                   // An outer join over a join of a million rows, whose
                   // rows stream into it.
                   {"SELECT count(*), count(a.x), count(c.x) FROM g a FULL JOIN g b ON true "
                    "FULL JOIN g c ON a.x + b.x = c.x",
                    "[[1000001,1000000,499501]] SELECT 1"},
                   {"SELECT count(*), count(a.x), count(c.x) FROM g a FULL JOIN g b ON a.x < b.x "
                    "RIGHT JOIN g c ON a.x = c.x",
                    "[[499501,499501,499501]] SELECT 1"},
                   {"SELECT count(*), count(a.x), count(c.x) FROM g a JOIN g b ON true "
                    "FULL JOIN g c ON a.x + b.x = c.x",
                    "[[1000001,1000000,499501]] SELECT 1"},
                   {"SELECT count(*), count(b.x), count(c.x) FROM g a LEFT JOIN g b ON a.x % 2 = b.x % 2 "
                    "RIGHT JOIN g c ON b.x = c.x",
                    "[[500000,500000,500000]] SELECT 1"},
                   // A LATERAL side's rows made per left row and let go.
                   {"SELECT count(*), count(s.x), sum(s.x) FROM g a LEFT JOIN LATERAL "
                    "(SELECT b.x FROM g b WHERE b.x < a.x) s ON true",
                    "[[499501,499500,166666500]] SELECT 1"},
               });
}

TEST(StatementMemory, TheErrorNamesTheRequestAndTheLimit) {
  LibraryEngine e;
  answer(e, "SET statement_mem_limit = '1536kB'");
  Value rep = e.report("SELECT length(repeat('x', 2000000))");
  const Value& error = get(rep, report::kError);
  ASSERT_FALSE(error.is_null());
  EXPECT_EQ(std::string(get(error, report_error::kSqlstate).text_view()), "54000");
  EXPECT_EQ(std::string(get(error, report_error::kDetail).text_view()),
            "Failed on request of size 2000000 in a statement limited to 1536kB.");
}

// A SELECT without ORDER BY, DISTINCT, OFFSET or LIMIT keeps its rows as
// they come; with OFFSET 0 it keeps them as entries. Both run out of memory
// at the same row: the largest table prefix each returns is the same.
TEST(StatementMemory, RowsKeptAsTheyComeRunOutAtTheRowEntriesWould) {
  LibraryEngine e;
  ASSERT_EQ(answer(e, "CREATE TABLE wide (g int, t text)"), "[] CREATE TABLE");
  ASSERT_EQ(answer(e, "INSERT INTO wide SELECT g, repeat('x', g % 200) FROM generate_series(1, 40000) g"),
            "[] INSERT 0 40000");
  ASSERT_EQ(answer(e, "SET statement_mem_limit = '1MB'"), "[] SET");
  for (const char* select : {"SELECT t FROM wide WHERE g <= ", "SELECT g, t, g + 1 FROM wide WHERE g <= "}) {
    auto largest = [&](const std::string& tail) {
      int64_t fits = 0, fails = 40000;
      while (fails - fits > 1) {
        int64_t mid = (fits + fails) / 2;
        (head(e, select + std::to_string(mid) + tail) == kOutOfMemory ? fails : fits) = mid;
      }
      return fits;
    };
    int64_t streamed = largest("");
    EXPECT_GT(streamed, 0) << select;
    EXPECT_LT(streamed, 39999) << select;
    EXPECT_EQ(streamed, largest(" OFFSET 0")) << select;
    std::string last = select + std::to_string(streamed);
    EXPECT_EQ(answer(e, last), answer(e, last + " OFFSET 0"));
  }
}

// A SELECT sorted whole keeps its rows' values and keys flat; with a LIMIT
// above its row count (and a select list that is not plain columns) it
// keeps entries, as it did before. Both run out of memory at the same row,
// and the rows that fit are the same.
TEST(StatementMemory, WholeSortsRunOutAtTheRowEntriesWould) {
  LibraryEngine e;
  ASSERT_EQ(answer(e, "CREATE TABLE wide (g int, t text)"), "[] CREATE TABLE");
  ASSERT_EQ(answer(e, "INSERT INTO wide SELECT g, repeat('x', g % 200) FROM generate_series(1, 40000) g"),
            "[] INSERT 0 40000");
  ASSERT_EQ(answer(e, "SET statement_mem_limit = '1MB'"), "[] SET");
  const char* select = "SELECT t || 'y', g FROM wide WHERE g <= ";
  const char* order = " ORDER BY g % 7 DESC, t";
  auto largest = [&](const std::string& tail) {
    int64_t fits = 0, fails = 40000;
    while (fails - fits > 1) {
      int64_t mid = (fits + fails) / 2;
      (head(e, select + std::to_string(mid) + order + tail) == kOutOfMemory ? fails : fits) = mid;
    }
    return fits;
  };
  int64_t flat = largest("");
  EXPECT_GT(flat, 0);
  EXPECT_LT(flat, 39999);
  EXPECT_EQ(flat, largest(" LIMIT 1000000"));
  std::string last = select + std::to_string(flat) + order;
  EXPECT_EQ(answer(e, last), answer(e, last + " LIMIT 1000000"));
}

// An error inside a transaction block aborts it as any error does; the
// block's end restores the engine to the statement before it.
TEST(StatementMemory, AFailedStatementAbortsItsTransactionBlock) {
  LibraryEngine e;
  answer(e, "SET statement_mem_limit = '8MB'");
  f_pg_library(L({T("begin"), e.state, T(""), Value::list(), clock(), entropy()}));
  EXPECT_EQ(head(e, "SELECT cardinality(array_agg(g)) FROM generate_series(1, 5000000) g"), kOutOfMemory);
  EXPECT_EQ(answer(e, "SELECT 1"),
            "25P02 current transaction is aborted, commands ignored until end of transaction block");
  f_pg_library(L({T("rollback"), e.state, T(""), Value::list(), clock(), entropy()}));
  EXPECT_EQ(answer(e, "SELECT 1"), "[[1]] SELECT 1");
  EXPECT_EQ(answer(e, "SHOW statement_mem_limit"), "[[8MB]] SHOW");
}

TEST(StatementMemory, TheLimitIsASettingInMemoryUnits) {
  LibraryEngine e;
  // Each SET, then what SHOW gives after it.
  const Case kSettings[] = {
      {"SHOW statement_mem_limit", "2GB"},
      {"SET statement_mem_limit = '8192kB'", "8MB"},
      {"SET statement_mem_limit = 1024", "1MB"},
      {"SET statement_mem_limit = ' 1.5 MB '", "1536kB"},
      {"SET statement_mem_limit = '1TB'", "1TB"},
      {"SET statement_mem_limit = 'abc'", "1TB"},
      {"SET statement_mem_limit = '8mb'", "1TB"},
      {"SET statement_mem_limit = '3000GB'", "1TB"},
      {"SET statement_mem_limit = '10B'", "1TB"},
      {"SET statement_mem_limit = -1", "1TB"},
      {"RESET statement_mem_limit", "2GB"},
  };
  for (const Case& c : kSettings) {
    answer(e, c.sql);
    EXPECT_EQ(answer(e, "SHOW statement_mem_limit"), "[[" + std::string(c.want) + "]] SHOW") << c.sql;
  }
  run_cases(e, {
                   {"SET statement_mem_limit = 'abc'", "22023 invalid value for parameter \"statement_mem_limit\": \"abc\""},
                   {"SET statement_mem_limit = '8mb'", "22023 invalid value for parameter \"statement_mem_limit\": \"8mb\""},
                   {"SET statement_mem_limit = '3000GB'",
                    "22023 invalid value for parameter \"statement_mem_limit\": \"3000GB\""},
                   {"SET statement_mem_limit = '10B'",
                    "22023 0 kB is outside the valid range for parameter \"statement_mem_limit\" (64 .. 2147483647)"},
                   {"SET statement_mem_limit = -1",
                    "22023 -1 kB is outside the valid range for parameter \"statement_mem_limit\" (64 .. 2147483647)"},
               });
}

}  // namespace
}  // namespace ex
