// Hostile SQL and protocol bytes that once stalled or exhausted the whole
// engine, through the library entry: each case must be answered (as
// PostgreSQL 15 answers it, or refused with a clear error) and leave the
// engine answering SELECT 1. The tables grow with every fault found; the
// bridge case checks that one client that never reads holds up no other.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/sql_library/bridge.h"
#include "tests/sql_library/cases.h"
#include "tests/sql_server/wire_client.h"
#include "tests/support/slowdown.h"

namespace {

using rt::Value;

// ---- SQL through f_pg_library ------------------------------------------------------------

struct SqlCase {
  const char* why;
  std::string sql;
  const char* want;
};

TEST(Stalls, HostileSqlIsAnsweredAndTheEngineGoesOn) {
  const SqlCase cases[] = {
      // Empty matches of a lazy repetition once cost the rest of the run
      // each (quadratic); PostgreSQL 15 answers at once.
      {"empty lazy matches", "SELECT regexp_count(repeat('a', 200000), 'a*?')", "[[200001]] SELECT 1"},
      {"empty lazy matches, rows", "SELECT count(*) FROM regexp_matches(repeat('a', 200000), 'a*?', 'g')",
       "[[200001]] SELECT 1"},
      {"empty lazy matches, replaced", "SELECT length(regexp_replace(repeat('a', 200000), 'a*?', 'x', 'g'))",
       "[[400001]] SELECT 1"},
      {"empty lazy matches, split", "SELECT array_length(regexp_split_to_array(repeat('a', 200000), 'a*?'), 1)",
       "[[200000]] SELECT 1"},
      {"empty lazy matches, split rows", "SELECT count(*) FROM regexp_split_to_table(repeat('a', 200000), 'a*?')",
       "[[200000]] SELECT 1"},
      // Every match backtracks over the rest of the text: within the budget
      // of one match, far past it for the call. PostgreSQL 15 needs 88 s.
      {"one budget per call", "SELECT regexp_count(repeat('a', 200000), 'a*c|a')",
       "2201B invalid regular expression: regular expression is too complex"},
      // Code points counted or compared inside one step are paid for too:
      // a lookahead's run at every position (PostgreSQL 15: 200001 after
      // five minutes), a back-reference tried at every length (2 at once).
      {"runs counted in a lookahead", "SELECT regexp_count(repeat('a', 200000), '(?=a*$)')",
       "2201B invalid regular expression: regular expression is too complex"},
      {"back-reference compared at every length", "SELECT regexp_count(repeat('a', 20000), '(a*)\\1$')",
       "2201B invalid regular expression: regular expression is too complex"},
      {"a 100 MiB statement", "SELECT length('" + std::string(100 << 20, 'a') + "')", "[[104857600]] SELECT 1"},
  };
  ex::LibraryEngine engine;
  for (const SqlCase& c : cases) {
    EXPECT_EQ(ex::answer(engine, c.sql), c.want) << c.why;
    EXPECT_EQ(ex::answer(engine, "SELECT 1"), "[[1]] SELECT 1") << c.why;
  }
}

// ---- Protocol bytes through f_pg_server ------------------------------------------------------

using server_test::frame;
using server_test::Msg;
using server_test::query;
using server_test::split;
using server_test::summary;

Value entropy() { return Value::bytes(std::string(32, '\x2a')); }
Value clock() { return Value::integer(1765000000000000); }

// One engine and its connections, fed as a socket would feed it: the
// client's bytes arrive in reads of `chunk` bytes.
struct Wire {
  Value state;
  bool closed = false;

  Wire() {
    Value config = Value::list({Value::list({Value::text("database"), Value::text("postgres")})});
    state = pg_library::get(pg_library::f_pg_server(Value::list({Value::text("init"), Value(), config})),
                            pg_library::server_answer::kState);
  }
  Value event(const char* word, int64_t connection, const Value& data) {
    return pg_library::f_pg_server(
        Value::list({Value::text(word), state, Value::integer(connection), data, clock(), entropy()}));
  }
  std::vector<Msg> send(int64_t connection, const std::string& bytes, size_t chunk = 1 << 16) {
    std::string out;
    for (size_t at = 0; at < bytes.size(); at += chunk) {
      Value answer = event("data", connection, Value::bytes(std::string_view(bytes).substr(at, chunk)));
      for (const Value& entry : pg_library::list_items(answer, pg_library::server_answer::kMessages)) {
        out += pg_library::get(entry, pg_library::output_entry::kBytes).bytes_view();
      }
      closed = closed || !pg_library::list_items(answer, pg_library::server_answer::kClosed).empty();
    }
    return split(out);
  }
  void open(int64_t connection) {
    event("connect", connection, Value::integer(connection));
    send(connection, server_test::startup({{"user", "postgres"}, {"database", "postgres"}}));
  }
};

// The single value of a one-row answer.
std::string value_of(const std::vector<Msg>& ms) {
  for (const Msg& m : ms) {
    if (m.type == 'D' && m.body.size() >= 6) return m.body.substr(6);
  }
  return "no row: " + summary(ms);
}

std::string copy_data(const std::string& bytes) { return frame('d', bytes); }

struct WireCase {
  const char* why;
  const char* setup;                  // run first, or null
  std::function<std::string()> bytes;  // the hostile messages
  size_t chunk;                       // bytes per read
  const char* want;                   // summary of the answer
  const char* check;                  // then run, or null
  const char* value;                  // its single value
};

TEST(Stalls, HostileProtocolBytesAreAnsweredAndTheEngineGoesOn) {
  const std::string row(100 << 20, 'a');
  const WireCase cases[] = {
      // Each CopyData once copied and rescanned the incomplete line:
      // quadratic in the number of messages.
      {"a COPY row in 100,000 messages", "CREATE TABLE t (a text)",
       [] {
         std::string s = query("COPY t FROM STDIN");
         for (int i = 0; i < 100000; ++i) s += copy_data("aaaaaaaaaa");
         return s + copy_data("\n") + frame('c', "");
       },
       1 << 16, "G C:COPY 1 Z:I", "SELECT length(a) FROM t", "1000000"},
      {"a 100 MiB COPY row", "CREATE TABLE t (a text)",
       [&] {
         std::string s = query("COPY t FROM STDIN");
         for (size_t at = 0; at < row.size(); at += 1 << 20) s += copy_data(row.substr(at, 1 << 20));
         return s + copy_data("\n") + frame('c', "");
       },
       1 << 16, "G C:COPY 1 Z:I", "SELECT length(a) FROM t", "104857600"},
      // Each read once joined the message buffered so far anew.
      {"a 100 MiB Query message", nullptr, [&] { return query("SELECT length('" + row + "')"); }, 1 << 16,
       "T:27 D:15 C:SELECT 1 Z:I", nullptr, nullptr},
      // A length above the bound is refused from the header alone.
      {"a message longer than 1 GB", nullptr,
       [] {
         std::string s = "Q";
         server_test::put32(s, (1u << 30) + 1);
         return s;
       },
       1 << 16, "E:08P01", nullptr, nullptr},
  };
  for (const WireCase& c : cases) {
    Wire wire;
    wire.open(1);
    if (c.setup) wire.send(1, query(c.setup));
    EXPECT_EQ(summary(wire.send(1, c.bytes(), c.chunk)), c.want) << c.why;
    if (c.check) {
      EXPECT_EQ(value_of(wire.send(1, query(c.check))), c.value) << c.why;
    }
    // A closed connection leaves the engine to the next one.
    int64_t next = wire.closed ? 2 : 1;
    if (wire.closed) wire.open(next);
    EXPECT_EQ(value_of(wire.send(next, query("SELECT 1"))), "1") << c.why;
  }
}

#ifdef VELMAR_PG_BRIDGE

// A loopback client that sends a query for a large result and never reads
// it; psql on a second connection must still be answered.
TEST(Stalls, BridgeClientThatNeverReadsHoldsUpNoOther) {
  REQUIRE_PSQL();
  Bridge bridge("");
  ASSERT_GT(bridge.port(), 0) << bridge.first_line();
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(bridge.port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::string hello = server_test::startup({{"user", "postgres"}, {"database", "postgres"}});
  ASSERT_EQ(::send(fd, hello.data(), hello.size(), 0), static_cast<ssize_t>(hello.size()));
  // Read the login answers up to the first ReadyForQuery.
  std::string got;
  while (got.find(std::string("Z\0\0\0\5I", 6)) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1) << "no login answer";
    char buffer[4096];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    got.append(buffer, static_cast<size_t>(n));
  }
  // About 64 MB of rows, far more than the loopback socket buffers hold.
  std::string big = query("SELECT repeat('x', 1000000) FROM generate_series(1, 64)");
  ASSERT_EQ(::send(fd, big.data(), big.size(), 0), static_cast<ssize_t>(big.size()));
  Outcome other = psql(bridge.conninfo(), "-c 'SELECT 1'", "timeout " + std::to_string(60 * test_support::kSlowdown));
  EXPECT_EQ(other.status, 0) << other.err;
  EXPECT_EQ(other.out, "1\n");
  ::close(fd);
  EXPECT_TRUE(bridge.stop());
}

#endif

}  // namespace
