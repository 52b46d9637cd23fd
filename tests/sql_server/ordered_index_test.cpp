// ORDER BY over a prefix of a B-tree index's key columns with LIMIT reads
// the index in key order and stops at the limit. Its answers must be those
// of the sort over the whole table, whatever the duplicates, NULLs and row
// versions the table holds: each query is checked against the same query
// over `(SELECT * FROM t OFFSET 0) t`, which no index serves, in sessions
// that see their own and each other's changes differently.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sql_server/wire_client.h"

namespace server_test {
namespace {

using namespace pg_library;

// The first column of each data row, or the error code.
std::vector<std::string> first_column(const std::vector<Msg>& ms) {
  std::vector<std::string> out;
  for (const Msg& m : ms) {
    if (m.type == 'E') return {"E:" + field(m, 'C') + " " + field(m, 'M')};
    if (m.type != 'D' || m.body.size() < 6) continue;
    auto u32 = [&](size_t at) {
      return uint32_t(uint8_t(m.body[at])) << 24 | uint32_t(uint8_t(m.body[at + 1])) << 16 |
             uint32_t(uint8_t(m.body[at + 2])) << 8 | uint32_t(uint8_t(m.body[at + 3]));
    };
    uint32_t length = u32(2);
    out.push_back(length == 0xFFFFFFFFu ? "~" : m.body.substr(6, length));
  }
  return out;
}

// Every data row's bytes, or the error code.
std::string rows_of(const std::vector<Msg>& ms) {
  std::string out;
  for (const Msg& m : ms) {
    if (m.type == 'E') return "E:" + field(m, 'C') + " " + field(m, 'M');
    if (m.type == 'D') out += m.body + "|";
  }
  return out;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string plan_of(Harness& h, int64_t conn, const std::string& sql) {
  std::string out;
  for (const std::string& line : first_column(h.send(conn, query("EXPLAIN (COSTS OFF) " + sql)))) out += line + "\n";
  return out;
}

constexpr const char* kSetup =
    "CREATE TABLE t (id int PRIMARY KEY, a int, b text, c int); "
    "CREATE INDEX t_a ON t (a); CREATE INDEX t_ab ON t (a, b); CREATE INDEX t_c ON t (c DESC); "
    "INSERT INTO t SELECT g, CASE WHEN g % 7 = 0 THEN NULL ELSE g % 13 END, "
    "CASE WHEN g % 5 = 0 THEN NULL ELSE 'v' || (g % 4) END, g % 9 FROM generate_series(1, 400) g; "
    // Texts whose order the type's comparison decides: case, accents,
    // blanks (insignificant at the end of a char(3)), the empty text, NULL.
    "CREATE TABLE s (id int, n text, ch char(3)); CREATE INDEX s_n ON s (n); CREATE INDEX s_ch ON s (ch); "
    "INSERT INTO s SELECT g, x, x FROM unnest(ARRAY['b', 'B', 'a', 'A', 'é', 'e', '', ' a', NULL, 'a ', 'Z', '_x']) "
    "WITH ORDINALITY AS u(x, g); "
    // Runs of equal keys longer than a walk's batch.
    "CREATE TABLE u (id int, g int); CREATE INDEX u_g ON u (g); "
    "INSERT INTO u SELECT g, CASE WHEN g % 50 = 0 THEN NULL ELSE g % 2 END FROM generate_series(1, 900) g";

// The queries: those an index walk answers and those it must leave to the
// sort (other directions, NULLS FIRST, a descending index, a key the
// index does not lead with).
const char* const kQueries[] = {
    "SELECT * FROM t ORDER BY id LIMIT 20",
    "SELECT * FROM t ORDER BY id LIMIT 20 OFFSET 385",
    "SELECT * FROM t ORDER BY a LIMIT 40 OFFSET 330",
    "SELECT * FROM t ORDER BY a LIMIT 25 OFFSET 100",
    "SELECT * FROM t ORDER BY a, b LIMIT 60 OFFSET 150",
    "SELECT * FROM t ORDER BY a ASC NULLS LAST, b LIMIT 400",
    "SELECT id, a FROM t ORDER BY 2, id LIMIT 30",
    "SELECT a, id FROM t ORDER BY 1 LIMIT 30 OFFSET 7",
    "SELECT * FROM t WHERE b = 'v1' ORDER BY a LIMIT 15 OFFSET 10",
    "SELECT * FROM t WHERE b IS NULL AND c <> 3 ORDER BY id LIMIT 12 OFFSET 5",
    "SELECT * FROM t WHERE id + 0 > 200 ORDER BY a, b LIMIT 10",
    "SELECT * FROM t ORDER BY a DESC LIMIT 20",
    "SELECT * FROM t ORDER BY a NULLS FIRST LIMIT 20",
    "SELECT * FROM t ORDER BY c DESC, id LIMIT 20",
    "SELECT * FROM t ORDER BY c, id LIMIT 20",
    "SELECT * FROM t ORDER BY b LIMIT 20",
    "SELECT * FROM t ORDER BY id LIMIT 0",
    "SELECT * FROM t ORDER BY id LIMIT 5 OFFSET 1000",
    "SELECT id FROM t ORDER BY id LIMIT 1 OFFSET 399",
    "SELECT b, id FROM t WHERE a > 3 ORDER BY a, b LIMIT 7 OFFSET 33",
    "SELECT id * 2, b FROM t ORDER BY id LIMIT 10 OFFSET 5",
    // Walks from the last key down.
    "SELECT * FROM t ORDER BY id DESC LIMIT 20 OFFSET 385",
    "SELECT * FROM t ORDER BY a DESC, b DESC LIMIT 60 OFFSET 150",
    "SELECT * FROM t WHERE b = 'v1' ORDER BY a DESC LIMIT 15 OFFSET 10",
    "SELECT * FROM s ORDER BY n DESC LIMIT 20",
    "SELECT * FROM s ORDER BY ch DESC, n DESC LIMIT 8 OFFSET 2",
    "SELECT * FROM u ORDER BY g DESC LIMIT 500 OFFSET 10",
    "SELECT * FROM u ORDER BY g DESC LIMIT 30 OFFSET 440",
    "SELECT * FROM u ORDER BY g LIMIT 500 OFFSET 10",
    "SELECT count(*), sum(id) FROM (SELECT * FROM u ORDER BY g DESC LIMIT 1000) x",
    // The same walks in subqueries and WITH queries.
    "SELECT count(*), sum(id) FROM (SELECT * FROM t ORDER BY id LIMIT 20 OFFSET 385) x",
    "SELECT * FROM (SELECT * FROM t WHERE c = 4 ORDER BY a, b LIMIT 7 OFFSET 3) x ORDER BY id DESC LIMIT 5",
    "WITH w AS (SELECT id, a FROM t ORDER BY a, b LIMIT 30 OFFSET 100) SELECT * FROM w JOIN w v USING (id) ORDER BY 1",
    "SELECT id, (SELECT count(*) FROM (SELECT * FROM t ORDER BY id LIMIT 3 OFFSET 2) y WHERE y.a = t.a) "
    "FROM t ORDER BY id LIMIT 12",
    "SELECT * FROM s ORDER BY n LIMIT 20",
    "SELECT * FROM s ORDER BY ch LIMIT 20",
    "SELECT * FROM s ORDER BY ch, n LIMIT 8 OFFSET 2",
};

void expect_same_answers(Harness& h, int64_t conn, const std::string& when) {
  for (const char* q : kQueries) {
    std::string sorted = q;
    for (const char* table : {"t", "s", "u"}) {
      const std::string name = table;
      sorted = replace_all(sorted, " FROM " + name + " ", " FROM (SELECT * FROM " + name + " OFFSET 0) " + name + " ");
    }
    std::string walked = rows_of(h.send(conn, query(q)));
    EXPECT_EQ(walked.find("E:"), std::string::npos) << q << ": " << walked;
    EXPECT_EQ(walked, rows_of(h.send(conn, query(sorted)))) << when << ", session " << conn << ": " << q;
  }
}

TEST(OrderedIndexWalk, AnswersAsTheSortDoesOverEveryRowVersion) {
  Harness h;
  h.open(1);
  h.open(2);
  ASSERT_EQ(summary(h.send(1, query(kSetup))).find("E:"), std::string::npos);
  expect_same_answers(h, 1, "committed rows");
  // Session 2 commits changes, then holds more that it has not committed.
  ASSERT_EQ(summary(h.send(2, query("UPDATE t SET a = NULL WHERE id % 17 = 0; DELETE FROM t WHERE id % 19 = 0; "
                                    "INSERT INTO t SELECT g, g % 5, 'w', 1 FROM generate_series(401, 420) g")))
                .find("E:"),
            std::string::npos);
  std::string held = summary(h.send(2, query("BEGIN; UPDATE t SET a = -1, b = 'x' WHERE id BETWEEN 200 AND 260 AND id % 3 = 0; "
                                             "DELETE FROM t WHERE id BETWEEN 261 AND 300 AND id % 4 = 0; "
                                             "INSERT INTO t VALUES (500, -5, 'y', 0)")));
  ASSERT_TRUE(held.find("E:") == std::string::npos && held.ends_with("Z:T")) << held;
  // Session 1 changes rows in its own open transaction, none that session 2
  // holds (the key ranges keep either from waiting on the other).
  std::string own = summary(h.send(1, query("BEGIN; UPDATE t SET a = 2, b = NULL WHERE id BETWEEN 1 AND 120 AND id % 10 = 1; "
                                            "UPDATE t SET a = NULL WHERE id BETWEEN 121 AND 199 AND id % 7 = 3; "
                                            "DELETE FROM t WHERE id BETWEEN 301 AND 400 AND id % 11 = 0; "
                                            "INSERT INTO t VALUES (600, NULL, 'z', 4), (601, 2, NULL, 4)")));
  ASSERT_TRUE(own.find("E:") == std::string::npos && own.ends_with("Z:T")) << own;
  expect_same_answers(h, 1, "own open changes, others' uncommitted");
  expect_same_answers(h, 2, "the other session's view");
  ASSERT_EQ(summary(h.send(2, query("COMMIT"))).find("E:"), std::string::npos);
  expect_same_answers(h, 1, "the other's changes committed");
  ASSERT_EQ(summary(h.send(1, query("ROLLBACK"))).find("E:"), std::string::npos);
  expect_same_answers(h, 1, "own changes rolled back");
}

TEST(OrderedIndexWalk, ExplainShowsTheIndexScanUnderLimitWhereItServes) {
  Harness h;
  h.open(1);
  ASSERT_EQ(summary(h.send(1, query(kSetup))).find("E:"), std::string::npos);
  struct Case {
    const char* sql;
    const char* plan;
  } cases[] = {
      {"SELECT * FROM t ORDER BY id LIMIT 201 OFFSET 0", "Limit\n  ->  Index Scan using t_pkey on t\n"},
      {"SELECT * FROM t ORDER BY a, b LIMIT 5", "Limit\n  ->  Index Scan using t_ab on t\n"},
      {"SELECT * FROM t WHERE b = 'v1' ORDER BY a LIMIT 5",
       "Limit\n  ->  Index Scan using t_a on t\n        Filter: (b = 'v1'::text)\n"},
      {"SELECT * FROM t ORDER BY a DESC LIMIT 5", "Limit\n  ->  Index Scan Backward using t_a on t\n"},
      {"SELECT * FROM t ORDER BY a DESC, b DESC LIMIT 5", "Limit\n  ->  Index Scan Backward using t_ab on t\n"},
      {"SELECT * FROM t ORDER BY a DESC NULLS LAST LIMIT 5",
       "Limit\n  ->  Sort\n        Sort Key: a DESC NULLS LAST\n        ->  Seq Scan on t\n"},
      {"SELECT * FROM t ORDER BY a DESC, b LIMIT 5", "Limit\n  ->  Sort\n        Sort Key: a DESC, b\n        ->  Seq Scan on t\n"},
      {"SELECT * FROM t ORDER BY c LIMIT 5", "Limit\n  ->  Sort\n        Sort Key: c\n        ->  Seq Scan on t\n"},
      {"SELECT * FROM s ORDER BY ch LIMIT 5", "Limit\n  ->  Index Scan using s_ch on s\n"},
      {"SELECT * FROM t ORDER BY id", "Sort\n  Sort Key: id\n  ->  Seq Scan on t\n"},
      {"SELECT * FROM (SELECT * FROM t ORDER BY id LIMIT 5) x",
       "Subquery Scan on x\n  ->  Limit\n        ->  Index Scan using t_pkey on t\n"},
      {"SELECT a, count(*) FROM t GROUP BY a ORDER BY a LIMIT 3", nullptr},
  };
  for (const Case& c : cases) {
    std::string plan = plan_of(h, 1, c.sql);
    if (c.plan) {
      EXPECT_EQ(plan, c.plan) << c.sql;
    } else {
      EXPECT_EQ(plan.find("Index Scan"), std::string::npos) << c.sql << "\n" << plan;
    }
  }
  // EXPLAIN ANALYZE: the walk stops at the limit.
  std::string analyzed;
  for (const std::string& line :
       first_column(h.send(1, query("EXPLAIN (ANALYZE, COSTS OFF, TIMING OFF, SUMMARY OFF) "
                                    "SELECT * FROM t ORDER BY id LIMIT 3 OFFSET 2")))) {
    analyzed += line + "\n";
  }
  EXPECT_EQ(analyzed,
            "Limit (actual rows=3 loops=1)\n  ->  Index Scan using t_pkey on t (actual rows=5 loops=1)\n");
}

}  // namespace
}  // namespace server_test
