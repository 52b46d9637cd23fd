// Hostile statements that once crashed the engine or gave a wrong answer,
// through the library entry: each is answered as PostgreSQL 15 answers it
// (or refused with its error) and the engine then answers SELECT 1.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/sql_library/cases.h"
#include "value/cancel.h"
#include "value/stack_thread.h"
#include "value/statement_cancel.h"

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
      // Quoting doubles per level: 26 levels print 64 MB, a few more would
      // print terabytes. PostgreSQL ends the output at its largest value.
      {"records 26 deep", nested_rows(26, "SELECT length(r::text) FROM t ORDER BY n DESC LIMIT 1"),
       "[[67108915]] SELECT 1"},
      {"record text past 1GB", "SELECT length(ROW(repeat('\"', 540000000))::text)", "54000 out of memory"},
      // A regproc is held as its function's name: compared as a number it
      // raised inside the step.
      {"regproc against a number", "SELECT amname FROM pg_am WHERE amhandler = 0",
       "42883 operator does not exist: regproc = integer"},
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
      // Rounding places past the format's own once built a power of ten one
      // digit at a time (2^31 digits) or failed as an engine fault.
      {"round to 2^31 places", "SELECT length(round(1.5, 2147483647)::text)", "[[16385]] SELECT 1"},
      {"round past the scale", "SELECT length(round(1.5, 16384)::text)", "[[16385]] SELECT 1"},
      {"trunc past the scale", "SELECT length(trunc(1.5, 100000)::text)", "[[16385]] SELECT 1"},
      {"round to -2^31 places", "SELECT round(1.5, -2147483648)", "[[0]] SELECT 1"},
      {"trunc to -2^31 places", "SELECT trunc(-1.5, -2147483647)", "[[0]] SELECT 1"},
      {"round to 10^99999", "SELECT length(round(repeat('9', 100000)::numeric, -99999)::text)",
       "[[100001]] SELECT 1"},
      {"trunc to 10^99999", "SELECT length(trunc(repeat('9', 100000)::numeric, -99999)::text)",
       "[[100000]] SELECT 1"},
      {"round to tens", "SELECT round(-15, -1), trunc(-19.5, -1)", "[[-20,-10]] SELECT 1"},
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
      // A base row whose columns differ from the column definition list let
      // an integer reach the text column's writer, which ended the session.
      {"populate, other types", "SELECT * FROM json_populate_record(row(0::int, 0::int), '{\"a\":\"1\"}') q (a text, b text)",
       "42804 function return row and query-specified return row do not match | Returned type integer at ordinal "
       "position 1, but query expects text."},
      {"populate set, other types",
       "SELECT * FROM jsonb_populate_recordset(row(0::int, 0::int), '[{\"a\":\"1\"}]') q (a text, b text)",
       "42804 function return row and query-specified return row do not match | Returned type integer at ordinal "
       "position 1, but query expects text."},
      {"populate, fewer columns", "SELECT * FROM json_populate_record(row(0::int, 0::int), '{}') q (a int)",
       "42804 function return row and query-specified return row do not match | Returned row contains 2 attributes, "
       "but query expects 1."},
      {"populate, more columns", "SELECT * FROM json_populate_record(row(0::int), '{}') q (a int, b int)",
       "42804 function return row and query-specified return row do not match | Returned row contains 1 attribute, "
       "but query expects 2."},
      // An anonymous row's keys are f1, f2, ..., not the list's names.
      {"populate, the base's names",
       "SELECT * FROM json_populate_record(row(0::int, 0::int), '{\"a\":\"1\",\"f2\":\"2\"}') q (a int, b int)",
       "[[0,2]] SELECT 1"},
      // NaN orders above every number: a NaN bound or step never ended.
      {"series to NaN", "SELECT * FROM generate_series(0::numeric, 'nan'::numeric, 10::numeric) LIMIT 1",
       "22023 stop value cannot be NaN"},
      {"series from NaN", "SELECT * FROM generate_series('nan'::numeric, 10::numeric)", "22023 start value cannot be NaN"},
      {"series by NaN", "SELECT * FROM generate_series(0::numeric, 10::numeric, 'nan'::numeric)",
       "22023 step size cannot be NaN"},
      {"series by zero", "SELECT * FROM generate_series(0::numeric, 10::numeric, 0::numeric)",
       "22023 step size cannot equal zero"},
      {"numeric series", "SELECT sum(g) FROM generate_series(1::numeric, 2::numeric, 0.5) g", "[[4.5]] SELECT 1"},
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

// IN over an indexed column keeps its subquery twice, in the condition and
// in the index probe: a walk down every path to it cost 2^depth steps, so
// 20 levels took seconds and 30 did not end.
TEST(HostileStatements, NestedInOverAnIndexEnds) {
  ex::LibraryEngine engine;
  ex::run_cases(engine, {
      {"CREATE TABLE k (id int PRIMARY KEY)", "[] CREATE TABLE"},
      {"INSERT INTO k SELECT generate_series(1, 100)", "[] INSERT 0 100"},
  });
  std::string sql = "SELECT count(*) FROM k WHERE id IN ";
  for (int i = 1; i < 40; ++i) sql += "(SELECT id FROM k WHERE id % " + std::to_string(i + 1) + " <> 0 AND id IN ";
  sql += "(SELECT id FROM k)" + std::string(39, ')');
  EXPECT_EQ(ex::answer(engine, sql), "[[14]] SELECT 1");  // PostgreSQL's count
  std::string plan = ex::answer(engine, "EXPLAIN (COSTS OFF) " + sql);
  EXPECT_NE(plan.find("Index Scan using k_pkey on k"), std::string::npos) << plan.substr(0, 200);
}

// UTF-8 without overlong forms, surrogates or points past U+10FFFF.
bool well_formed(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    uint32_t point = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      point = (point << 6) | (d & 0x3F);
    }
    static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < kLeast[n] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

// Every SQL text the fuzzers keep is answered, and the engine answers the
// next statement: no text ends the session.
// The nesting budget counts levels; the stack a thread has left stops it
// too, so a thread with a small stack answers 54001 instead of overflowing.
TEST(HostileStatements, ASmallStackEndsDeepNestingWith54001) {
  std::string answer = ex::on_thread_with_stack(1024 * 1024, [] {
    ex::LibraryEngine engine;
    ex::answer(engine, "CREATE FUNCTION deeper(n int) RETURNS int AS 'SELECT deeper(n + 1)' LANGUAGE sql");
    return ex::answer(engine, "SELECT deeper(1)") + " / " + ex::answer(engine, "SELECT 1");
  });
  EXPECT_EQ(answer, "54001 stack depth limit exceeded / [[1]] SELECT 1");
}

// On a thread of the engine's stack a routine calls itself as deep as
// PostgreSQL's would (700 levels, where a usual thread stops near 50),
// while what bounds one statement's own trees stays: an endless recursion
// and a chain of 1,500 additions still end with 54001. A routine 600 calls
// deep still parses and computes the deepest expression a statement may
// hold.
TEST(HostileStatements, TheEngineStackLetsRoutinesCallThemselvesDeep) {
  const std::string chain = "SELECT " + [] {
    std::string terms = "1";
    for (int i = 1; i < 1500; ++i) terms += " + 1";
    return terms;
  }();
  std::string nested = "SELECT " + std::string(250, '(') + "1" + std::string(250, ')');
  for (int i = 0; i < 990; ++i) nested += " + 1";
  auto deep = [&](int plpgsql_depth) {
    ex::LibraryEngine e;
    std::string out;
    for (const std::string& sql : {
             std::string("CREATE FUNCTION fact(n int) RETURNS numeric LANGUAGE plpgsql AS $$ BEGIN IF n <= 1 THEN "
                         "RETURN 1; END IF; RETURN n * fact(n - 1); END $$"),
             std::string("CREATE FUNCTION sfact(n int) RETURNS numeric LANGUAGE sql AS $$ SELECT CASE WHEN n <= 1 "
                         "THEN 1::numeric ELSE n * sfact(n - 1) END $$"),
             std::string("CREATE FUNCTION forever(n int) RETURNS int AS 'SELECT forever(n + 1)' LANGUAGE sql"),
             "CREATE FUNCTION dive(n int) RETURNS int LANGUAGE plpgsql AS $$ DECLARE r int; BEGIN IF n > 0 THEN "
             "RETURN dive(n - 1); END IF; EXECUTE '" + nested + "' INTO r; RETURN r; END $$",
             "SELECT length(fact(" + std::to_string(plpgsql_depth) + ")::text), length(sfact(" +
                 std::to_string(plpgsql_depth) + ")::text)",
             std::string("SELECT forever(1)"), chain, "SELECT dive(" + std::to_string(plpgsql_depth - 100) + ")",
             std::string("SELECT 1")}) {
      out += ex::answer(e, sql) + "\n";
    }
    return out;
  };
  const std::string made = "[] CREATE FUNCTION\n[] CREATE FUNCTION\n[] CREATE FUNCTION\n[] CREATE FUNCTION\n";
  const std::string refused = "54001 stack depth limit exceeded\n";
  EXPECT_EQ(ex::on_thread_with_stack(rt::kEngineStackBytes, [&] { return deep(700); }),
            made + "[[1690,1690]] SELECT 1\n" + refused + refused + "[[991]] SELECT 1\n[[1]] SELECT 1\n");
  EXPECT_EQ(ex::on_thread_with_stack(8 << 20, [&] { return deep(700); }),
            made + refused + refused + refused + refused + "[[1]] SELECT 1\n");
}

// A SQL function is not inlined into its own body, and an inlined body is
// bound once: an endless recursion, direct or through another function,
// ends at the nesting budget after a few bindings per call. Binding each
// inlined body twice made a chain of them cost 2^depth bindings.
TEST(HostileStatements, EndlessSqlRecursionEndsAtTheNestingBudget) {
  ex::LibraryEngine engine;
  ex::run_cases(engine, {
      {"CREATE FUNCTION forever(n int) RETURNS int AS 'SELECT forever(n + 1)' LANGUAGE sql", "[] CREATE FUNCTION"},
      {"CREATE FUNCTION ping(n int) RETURNS int AS 'SELECT n' LANGUAGE sql", "[] CREATE FUNCTION"},
      {"CREATE FUNCTION pong(n int) RETURNS int AS 'SELECT ping(n + 1)' LANGUAGE sql", "[] CREATE FUNCTION"},
      {"CREATE OR REPLACE FUNCTION ping(n int) RETURNS int AS 'SELECT pong(n + 1)' LANGUAGE sql",
       "[] CREATE FUNCTION"},
      {"SELECT forever(1)", "54001 stack depth limit exceeded"},
      {"SELECT ping(1)", "54001 stack depth limit exceeded"},
      {"SELECT 1 AS after", "[[1]] SELECT 1"},
  });
}

// A chain of SQL functions each calling the one before twice: a statement
// binds each body it inlines once, so creating the 26th binds 26 bodies
// (every body was bound at each of its calls, 2^n times: the 20th took
// 16 s), and a body past the inlining budget stays a call.
TEST(HostileStatements, AChainOfFunctionsEachCallingTheOneBeforeTwice) {
  ex::LibraryEngine engine;
  ASSERT_EQ(ex::answer(engine, "CREATE FUNCTION f0(int) RETURNS int LANGUAGE sql IMMUTABLE AS 'SELECT $1 + 1'"),
            "[] CREATE FUNCTION");
  for (int i = 1; i <= 26; ++i) {
    std::string before = "f" + std::to_string(i - 1);
    ASSERT_EQ(ex::answer(engine, "CREATE FUNCTION f" + std::to_string(i) + "(int) RETURNS int LANGUAGE sql IMMUTABLE AS "
                                 "'SELECT " + before + "($1) * 2 - " + before + "($1) + 1'"),
              "[] CREATE FUNCTION")
        << i;
  }
  ex::run_cases(engine, {
      {"SELECT f1(5), f3(5), f12(0)", "[[7,9,13]] SELECT 1"},
      {"SELECT count(*) FROM generate_series(1, 20) g WHERE f6(g) = g + 7", "[[20]] SELECT 1"},
  });
}

// A body bound once is kept for the role its calls were checked as: a view
// checks as its owner, so the same function called beside it in the
// statement is checked again as the statement's own role.
TEST(HostileStatements, AnInlinedBodyIsCheckedForEachRoleItRunsAs) {
  ex::LibraryEngine engine;
  ex::run_cases(engine, {
      {"CREATE ROLE alice", "[] CREATE ROLE"},
      {"CREATE ROLE bob", "[] CREATE ROLE"},
      {"CREATE FUNCTION g(int) RETURNS int LANGUAGE sql IMMUTABLE AS 'SELECT $1 * 10'", "[] CREATE FUNCTION"},
      {"REVOKE EXECUTE ON FUNCTION g(int) FROM PUBLIC", "[] REVOKE"},
      {"GRANT EXECUTE ON FUNCTION g(int) TO alice", "[] GRANT"},
      {"CREATE FUNCTION f(int) RETURNS int LANGUAGE sql IMMUTABLE AS 'SELECT g($1) + 1'", "[] CREATE FUNCTION"},
      {"CREATE VIEW v AS SELECT f(2) AS x", "[] CREATE VIEW"},
      {"ALTER VIEW v OWNER TO alice", "[] ALTER VIEW"},
      {"GRANT SELECT ON v TO bob", "[] GRANT"},
      {"SET ROLE bob", "[] SET"},
      {"SELECT x FROM v", "[[21]] SELECT 1"},
      {"SELECT x, f(1) FROM v", "42501 permission denied for function g"},
      {"SELECT f(1), x FROM v", "42501 permission denied for function g"},
  });
}

TEST(HostileStatements, FuzzCorporaLeaveTheEngineAnswering) {
  namespace fs = std::filesystem;
  ex::LibraryEngine engine;
  for (const char* corpus : {"sql_query", "sql_parse"}) {
    fs::path dir = fs::path(VELMAR_SOURCE_DIR) / "fuzz" / "corpus" / corpus;
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    for (const fs::directory_entry& file : fs::directory_iterator(dir)) {
      std::ifstream in(file.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      std::string sql = bytes.str();
      // NUL and malformed UTF-8 are the entry's misuse: the session closes.
      if (sql.find('\0') != std::string::npos || !well_formed(sql)) continue;
      std::string answer;
      try {
        answer = ex::answer(engine, sql);
      } catch (const std::exception& e) {
        FAIL() << file.path() << ": " << e.what();
      }
      EXPECT_EQ(answer.rfind("XX000", 0), std::string::npos) << file.path() << ": " << answer;
      ASSERT_EQ(ex::answer(engine, "SELECT 1"), "[[1]] SELECT 1") << file.path();
    }
  }
}

// A host's statement cancel ends the running statement with 57014 and its
// reason's message and the session goes on; the host's own
// cancellation flag still unwinds the whole call.
TEST(HostileStatements, StatementCancelEndsOnlyTheStatement) {
  const char* kLong = "SELECT count(*) FROM generate_series(1, 3000) a, generate_series(1, 3000) b";
  struct Reason {
    rt::CancelReason reason;
    const char* want;
  };
  ex::LibraryEngine engine;
  ASSERT_EQ(ex::answer(engine, "CREATE TABLE kept (a int)"), "[] CREATE TABLE");
  for (const Reason& r : {Reason{rt::CancelReason::kUserRequest, "57014 canceling statement due to user request"},
                          Reason{rt::CancelReason::kStatementTimeout,
                                 "57014 canceling statement due to statement timeout"}}) {
    std::atomic<bool> flag{true};
    std::atomic<int> reason{int(r.reason)};
    rt::set_statement_cancellation(&flag, &reason);
    EXPECT_EQ(ex::answer(engine, kLong), r.want);
    // Served once: the rest of the call and the next ones run.
    EXPECT_EQ(ex::answer(engine, "SELECT 1"), "[[1]] SELECT 1");
    rt::set_statement_cancellation(&flag, &reason);
    // A cancelled write leaves no rows behind.
    EXPECT_EQ(ex::answer(engine, "INSERT INTO kept SELECT generate_series(1, 5000)"), r.want);
    EXPECT_EQ(ex::answer(engine, "SELECT count(*) FROM kept"), "[[0]] SELECT 1");
    rt::set_statement_cancellation(nullptr, nullptr);
  }
  std::atomic<bool> kill{true};
  rt::set_cancellation_flag(&kill);
  EXPECT_THROW(ex::answer(engine, kLong), rt::Cancelled);
  rt::set_cancellation_flag(nullptr);
}

// A cancel raised while a deeply nested record is printed ends the
// statement: the quoting, which doubles at every level, probes the cancel.
TEST(HostileStatements, CancelReachesNestedRecordText) {
  ex::LibraryEngine engine;
  for (const char* tail : {"SELECT 1 FROM t WHERE n = 28 AND r::text IS NULL", "SELECT r FROM t WHERE n = 28"}) {
    std::atomic<bool> flag{false};
    std::atomic<int> reason{int(rt::CancelReason::kUserRequest)};
    rt::set_statement_cancellation(&flag, &reason);
    std::thread raise([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      flag.store(true);
    });
    std::string answer = ex::answer(engine, nested_rows(28, tail));
    raise.join();
    rt::set_statement_cancellation(nullptr, nullptr);
    EXPECT_TRUE(answer == "57014 canceling statement due to user request") << tail << ": " << answer.substr(0, 80);
    EXPECT_EQ(ex::answer(engine, "SELECT 1"), "[[1]] SELECT 1");
  }
}

}  // namespace
