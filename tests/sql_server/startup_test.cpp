// Connection startup at the server step: the trust answer byte for byte,
// encryption refusals, protocol versions, parameters and refusals.
#include <gtest/gtest.h>

#include "tests/sql_server/wire_client.h"

namespace server_test {
namespace {

// Connects to a fresh server and pins the whole answer to a plain startup packet, first as raw
// bytes at both ends and then message by message.
TEST(Startup, TrustAnswerOfAFreshServer) {
  Harness h;
  // The integer passed with connect comes back as the cancel key, so the 5 here is the one in the
  // last four bytes of BackendKeyData below.
  h.step("connect", 1, Value::integer(5));
  std::vector<Msg> ms = h.send(1, startup({{"user", "postgres"}, {"database", "postgres"}}));
  std::string raw = Harness::bytes_for(h.last, 1);
  // Type byte R, a length of 8 that counts itself, then the code 0 for AuthenticationOk. The
  // explicit size 9 keeps the embedded zero bytes, at which a plain literal would end.
  EXPECT_EQ(raw.substr(0, 9), std::string("R\0\0\0\x08\0\0\0\0", 9));
  EXPECT_EQ(raw.substr(raw.size() - 6), std::string("Z\0\0\0\x05I", 6));
  // One R, fourteen S, K and Z make 17 messages, so K sits at index 15. This must be an ASSERT
  // because ms[15] is read below.
  ASSERT_EQ(types(ms), "R" + std::string(14, 'S') + "KZ");
  std::vector<std::pair<std::string, std::string>> reported;
  for (const Msg& m : ms) {
    if (m.type != 'S') continue;
    size_t zero = m.body.find('\0');
    // A body is name, zero, value, zero. For TimeZone and UTC it has 13 bytes with the first zero
    // at 8, so the value's length is 13 - 8 - 2 = 3.
    reported.emplace_back(m.body.substr(0, zero), m.body.substr(zero + 1, m.body.size() - zero - 2));
  }
  // Vector equality checks the order as well as the values: the names come alphabetically,
  // ignoring case.
  std::vector<std::pair<std::string, std::string>> expected = {
      {"application_name", ""},       {"client_encoding", "UTF8"},
      {"DateStyle", "ISO, MDY"},      {"default_transaction_read_only", "off"},
      {"in_hot_standby", "off"},      {"integer_datetimes", "on"},
      {"IntervalStyle", "postgres"},  {"is_superuser", "on"},
      {"scram_iterations", "4096"},   {"server_encoding", "UTF8"},
      {"server_version", "16.0"},     {"session_authorization", "postgres"},
      {"standard_conforming_strings", "on"}, {"TimeZone", "UTC"}};
  EXPECT_EQ(reported, expected);
  // BackendKeyData: pid 10000, cancel key 5.
  EXPECT_EQ(ms[15].body, std::string("\0\0\x27\x10\0\0\0\x05", 8));
}

TEST(Startup, EncryptionRequestsAreRefusedWithN) {
  Harness h;
  h.step("connect", 1, Value::integer(0));
  std::string ssl;
  // The length 8 covers itself and the SSLRequest code that follows.
  put32(ssl, 8);
  put32(ssl, 80877103);
  // The refusal is a bare byte without a length word, so it is compared raw and not split into
  // messages.
  EXPECT_EQ(Harness::bytes_for(h.step("data", 1, Value::bytes(ssl)), 1), "N");
  // The startup packet may follow on the same connection.
  EXPECT_EQ(types(h.send(1, startup({{"user", "postgres"}}))).back(), 'Z');
}

TEST(Startup, RefusalsAreFatalAndClose) {
  struct Case {
    std::string packet;
    std::string sqlstate;
    std::string message;
  };
  std::string short_packet;
  // A startup packet needs at least 8 bytes, the length word and the protocol version. Neither
  // this packet nor the long one has a body: the length alone must bring the refusal.
  put32(short_packet, 7);
  std::string long_packet;
  put32(long_packet, 10001);
  // The version holds the major number in its upper 16 bits: 131072 is 2 * 65536, hence 2.0 in the
  // message.
  std::vector<Case> cases = {
      {startup({{"user", "postgres"}}, 131072), "0A000",
       "unsupported frontend protocol 2.0: server supports 3.0 to 3.0"},
      {startup({{"database", "postgres"}}), "28000", "no PostgreSQL user name specified in startup packet"},
      {startup({{"user", "postgres"}, {"database", "nowhere"}}), "3D000", "database \"nowhere\" does not exist"},
      {startup({{"user", "postgres"}, {"no_such_setting", "1"}}), "42704",
       "unrecognized configuration parameter \"no_such_setting\""},
      {startup({{"user", "postgres"}, {"server_version", "1"}}), "55P02",
       "parameter \"server_version\" cannot be changed"},
      {short_packet, "08P01", "invalid length of startup packet"},
      {long_packet, "08P01", "invalid length of startup packet"},
      {startup({{"user", "nobody"}}), "28000", "role \"nobody\" does not exist"},
      // The options parameter, as PostgreSQL 15 refuses it at connect.
      {startup({{"user", "postgres"}, {"options", "-c nosuch=1"}}), "42704",
       "unrecognized configuration parameter \"nosuch\""},
      {startup({{"user", "postgres"}, {"options", "-c statement_timeout=abc"}}), "22023",
       "invalid value for parameter \"statement_timeout\": \"abc\""},
      {startup({{"user", "postgres"}, {"options", "-c statement_timeout"}}), "42601",
       "-c statement_timeout requires a value"},
      {startup({{"user", "postgres"}, {"options", "--statement_timeout"}}), "42601",
       "--statement_timeout requires a value"},
      {startup({{"user", "postgres"}, {"options", "foo"}}), "42601",
       "invalid command-line argument for server process: foo"},
      {startup({{"user", "postgres"}, {"options", "-c"}}), "42601",
       "invalid command-line argument for server process: -c"},
      {startup({{"user", "postgres"}, {"options", "-c =5"}}), "42704", "unrecognized configuration parameter \"\""},
      {startup({{"user", "postgres"}, {"options", "-c server_version=1"}}), "55P02",
       "parameter \"server_version\" cannot be changed"},
  };
  for (const Case& c : cases) {
    // A packet without a database name defaults to the user's name. A database called nobody
    // therefore has to exist, or that case could fail on the database instead of the role.
    Harness h(Value::list({Value::list({Value::text("database"), Value::text("postgres")}),
                           Value::list({Value::text("database"), Value::text("nobody")})}));
    h.step("connect", 1, Value::integer(0));
    std::vector<Msg> ms = h.send(1, c.packet);
    ASSERT_FALSE(ms.empty()) << c.message;
    const Msg& e = ms.back();
    EXPECT_EQ(e.type, 'E') << c.message;
    EXPECT_EQ(field(e, 'S'), "FATAL");
    EXPECT_EQ(field(e, 'C'), c.sqlstate);
    EXPECT_EQ(field(e, 'M'), c.message);
    // The error alone is not enough: the same step must also list the connection as closed.
    EXPECT_EQ(rt::item_at(h.last, pg_library::step_result::kClosed).items().size(), 1u) << c.message;
  }
}

TEST(Startup, NoSessionWithoutTheConfiguredMethod) {
  Harness h(Value::list({Value::list({Value::text("auth"), Value::text("ident")})}));
  h.step("connect", 1, Value::integer(0));
  std::vector<Msg> ms = h.send(1, startup({{"user", "postgres"}}));
  // Exactly one E, with no R before it: the client is never told that it was authenticated.
  ASSERT_EQ(types(ms), "E");
  EXPECT_EQ(field(ms[0], 'S'), "FATAL");
  EXPECT_EQ(field(ms[0], 'C'), "0A000");
  EXPECT_EQ(rt::item_at(h.last, pg_library::step_result::kClosed).items().size(), 1u);
}

TEST(Startup, NewerMinorVersionAndOptionsAreNegotiated) {
  Harness h;
  h.step("connect", 1, Value::integer(0));
  // 196613 is 3 * 65536 + 5, protocol 3.5. The _pq_. prefix marks a protocol option, so it is
  // reported back and not refused as an unknown setting.
  std::vector<Msg> ms = h.send(1, startup({{"user", "postgres"}, {"_pq_.x", "1"}}, 196613));
  ASSERT_EQ(ms.front().type, 'v');
  std::string expected;
  // The body carries the newest minor version supported, 0, then the count of unrecognized options
  // and their names.
  put32(expected, 0);
  put32(expected, 1);
  cstr(expected, "_pq_.x");
  EXPECT_EQ(ms.front().body, expected);
  // Negotiation does not end the startup, which still reaches ReadyForQuery.
  EXPECT_EQ(ms.back().type, 'Z');
}

TEST(Step, ConnectionIdsAndOperations) {
  Harness h;
  h.step("connect", 1, Value::integer(-5));
  h.step("connect", 2, Value::integer(2147483647));
  const rt::ValueList& sessions = rt::item_at(h.state, pg_library::server::kSessions).items();
  // Process ids count up from 10000 in the order of connecting, whatever the connection ids.
  EXPECT_EQ(rt::item_at(sessions[0], pg_library::sess::kPid).as_native(), 10000);
  EXPECT_EQ(rt::item_at(sessions[1], pg_library::sess::kPid).as_native(), 10001);
  // The key is not stored as given: -5 becomes 5, and 2147483647, the largest signed 32-bit value,
  // becomes 0.
  EXPECT_EQ(rt::item_at(sessions[0], pg_library::sess::kCancelKey).as_native(), 5);
  EXPECT_EQ(rt::item_at(sessions[1], pg_library::sess::kCancelKey).as_native(), 0);
  // A duplicate id would strand the first session's transaction and locks.
  EXPECT_THROW(h.step("connect", 1, Value::integer(0)), rt::ArgumentError);
  // Operation names are case-sensitive. Id 3 is unused, so only the name can cause this throw.
  EXPECT_THROW(h.step("Connect", 3, Value::integer(0)), rt::ArgumentError);
  // Data for an id that never connected is ignored without an exception, unlike the two calls
  // above.
  Value r = h.step("data", 99, Value::bytes("x"));
  EXPECT_TRUE(rt::item_at(r, pg_library::step_result::kOutput).items().empty());
  EXPECT_TRUE(rt::item_at(r, pg_library::step_result::kClosed).items().empty());
}

}  // namespace
}  // namespace server_test
