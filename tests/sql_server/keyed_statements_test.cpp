// Statements that reach their rows through an index key, prepared and run
// again as a kept plan: every condition the probe does not answer itself is
// still tested, a key of another integer type finds what equality finds,
// and what a statement of another session sees is its snapshot's version.
// The answers are PostgreSQL 15's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sql_server/wire_client.h"

namespace server_test {
namespace {

using namespace pg_library;

constexpr const char* kSetup =
    "CREATE TABLE t (a int PRIMARY KEY, b bigint, v int); CREATE INDEX t_ba ON t (b, a); "
    "INSERT INTO t VALUES (1, 10, 100), (2, 10, 200), (3, 30, 300)";

struct Keyed {
  const char* statement;
  std::vector<uint32_t> types;
  std::vector<const char*> params;
  const char* answer;  // Execute's messages, as first_values gives them
  const char* after;   // the v of each row afterwards, in key order
};

const Keyed kKeyed[] = {
    {"SELECT v FROM t WHERE a = $1", {23}, {"2"}, "2 D:200 C", "D:100 D:200 D:300"},
    {"SELECT v FROM t WHERE a = $1 AND a = $2", {23, 23}, {"1", "2"}, "2 C", "D:100 D:200 D:300"},
    {"SELECT v FROM t WHERE a = $1 AND v > $2", {23, 23}, {"3", "300"}, "2 C", "D:100 D:200 D:300"},
    {"SELECT v FROM t WHERE $1 = a", {20}, {"3"}, "2 D:300 C", "D:100 D:200 D:300"},
    {"SELECT v FROM t WHERE a = $1", {20}, {"4294967297"}, "2 C", "D:100 D:200 D:300"},
    {"SELECT v FROM t WHERE b = $1 AND a = $2", {23, 23}, {"10", "2"}, "2 D:200 C", "D:100 D:200 D:300"},
    {"SELECT v FROM t WHERE b = $1 AND a = $2", {23, 23}, {"30", "2"}, "2 C", "D:100 D:200 D:300"},
    {"UPDATE t SET v = v + 1 WHERE a = $1 AND a = $2", {23, 23}, {"1", "2"}, "2 C", "D:100 D:200 D:300"},
    {"UPDATE t SET v = v + 1 WHERE a = $1 AND v < $2", {23, 23}, {"1", "100"}, "2 C", "D:100 D:200 D:300"},
    {"UPDATE t SET v = v + $1 WHERE a = $2", {23, 23}, {"5", "1"}, "2 C", "D:105 D:200 D:300"},
    {"UPDATE t SET v = v + 1 WHERE a = $1 RETURNING v", {23}, {"3"}, "2 D:301 C", "D:100 D:200 D:301"},
    {"DELETE FROM t WHERE a = $1 AND b = $2", {23, 20}, {"2", "30"}, "2 C", "D:100 D:200 D:300"},
    {"DELETE FROM t WHERE a = $1 RETURNING v", {23}, {"2"}, "2 D:200 C", "D:100 D:300"},
};

TEST(KeyedStatements, EveryConditionTheProbeDoesNotAnswerIsStillTested) {
  for (const Keyed& k : kKeyed) {
    SCOPED_TRACE(k.statement + std::string(" with ") + k.params.front());
    Harness h;
    h.open(1);
    ASSERT_EQ(first_values(h.send(1, query(kSetup))).find("E:"), std::string::npos);
    ASSERT_EQ(first_values(h.send(1, parse("s", k.statement, k.types) + sync())), "1 Z");
    std::string run = server_test::bind("", "s", k.params) + execute("") + sync();
    std::string answer = first_values(h.send(1, run));
    EXPECT_EQ(answer, std::string(k.answer) + " Z");
    // A write runs once: the table shows what it did.
    std::string rows = first_values(h.send(1, query("SELECT v FROM t ORDER BY a")));
    EXPECT_EQ(rows, std::string("T ") + k.after + " C Z");
    // The kept plan answers a read the same the second time.
    if (std::string(k.statement).starts_with("SELECT")) {
      EXPECT_EQ(first_values(h.send(1, run)), answer);
    }
  }
}

// The versions a key probe finds are the old and new ones of each update;
// each session reads the one its snapshot sees, by key and through a kept
// plan, while the other updates the row by the same key again and again.
TEST(KeyedStatements, EachSessionReadsTheVersionItsSnapshotSees) {
  Harness h;
  h.open(1);
  h.open(2);
  ASSERT_EQ(first_values(h.send(1, query(kSetup))).find("E:"), std::string::npos);
  std::string select = "SELECT v FROM t WHERE a = $1";
  ASSERT_EQ(first_values(h.send(2, parse("r", select, {23}) + sync())), "1 Z");
  ASSERT_EQ(first_values(h.send(1, parse("u", "UPDATE t SET v = v + $1 WHERE a = $2", {23, 23}) + sync())), "1 Z");
  std::string read = server_test::bind("", "r", {"1"}) + execute("") + sync();
  ASSERT_EQ(first_values(h.send(2, query("BEGIN ISOLATION LEVEL REPEATABLE READ"))), "C Z");
  EXPECT_EQ(first_values(h.send(2, read)), "2 D:100 C Z");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(first_values(h.send(1, server_test::bind("", "u", {"1", "1"}) + execute("") + sync())), "2 C Z");
  }
  EXPECT_EQ(first_values(h.send(2, read)), "2 D:100 C Z");
  EXPECT_EQ(first_values(h.send(1, query("SELECT v FROM t WHERE a = 1"))), "T D:103 C Z");
  // Its own UPDATE by the key meets the newer committed version.
  EXPECT_EQ(first_values(h.send(2, query("UPDATE t SET v = 0 WHERE a = 1"))), "E:40001 Z");
  ASSERT_EQ(first_values(h.send(2, query("ROLLBACK"))), "C Z");
  EXPECT_EQ(first_values(h.send(2, read)), "2 D:103 C Z");
}

}  // namespace
}  // namespace server_test
