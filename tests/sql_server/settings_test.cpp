// SET, SHOW and RESET through the simple protocol: stored and normal forms,
// refusals, reported settings and their transaction scope.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "sql/server/server.h"
#include "sql/time/time.h"
#include "sql/types/types.h"
#include "tests/sql_server/wire_client.h"
#include "value/statement_cancel.h"

namespace server_test {
namespace {

// The value of a one-row SHOW answer, or the error code as "E:code".
std::string show(Harness& h, const std::string& name) {
  for (const Msg& m : h.send(1, query("SHOW " + name))) {
    if (m.type == 'E') return "E:" + field(m, 'C');
    if (m.type == 'D') return m.body.substr(6);
  }
  return "?";
}

// Error code of a statement, or "" when it succeeded; the ParameterStatus
// messages it sent, as "name=value" joined by ",".
struct Outcome {
  std::string error;
  std::string reported;
};
Outcome run(Harness& h, const std::string& sql) {
  Outcome o;
  for (const Msg& m : h.send(1, query(sql))) {
    if (m.type == 'E' && o.error.empty()) o.error = field(m, 'C') + " " + field(m, 'M');
    if (m.type == 'S') {
      size_t zero = m.body.find('\0');
      if (!o.reported.empty()) o.reported += ",";
      o.reported += m.body.substr(0, zero) + "=" + m.body.substr(zero + 1, m.body.size() - zero - 2);
    }
  }
  return o;
}

TEST(Settings, SetShowAndTheirRefusals) {
  struct Case {
    std::string sql;
    std::string error;
    std::string reported;
  };
  std::vector<Case> cases = {
      {"SET DATESTYLE = 'German'", "", "DateStyle=German"},
      {"SET client_encoding = 'unicode'", "", "client_encoding=UTF8"},
      // As a driver sends it: in quotes, with a hyphen.
      {"SET client_encoding = '''utf-8'''", "", "client_encoding=UTF8"},
      {"SET client_encoding = 'Utf_8'", "", "client_encoding=UTF8"},
      {"SET client_encoding = 'LATIN1'", "0A000 conversion between LATIN1 and UTF8 is not supported by this engine",
       ""},
      {"SET myapp.mode = 'x'", "", ""},
      {"SET nosuch = 1", "42704 unrecognized configuration parameter \"nosuch\"", ""},
      {"SET server_version = '1'", "55P02 parameter \"server_version\" cannot be changed", ""},
      {"SET default_transaction_isolation = 'bogus'",
       "22023 invalid value for parameter \"default_transaction_isolation\": \"bogus\"", ""},
      {"SET row_security = tru", "", ""},
      {"SET row_security = o", "22023 parameter \"row_security\" requires a Boolean value", ""},
      {"SET password_encryption = 'plain'",
       "22023 invalid value for parameter \"password_encryption\": \"plain\"", ""},
      {"SET TimeZone = 'Mars/Olympus'", "22023 invalid value for parameter \"TimeZone\": \"Mars/Olympus\"", ""},
      {"SET TIME ZONE '+05:30'", "", "TimeZone=+05:30"},
      {"SET standard_conforming_strings = on", "", "standard_conforming_strings=on"},
      {"SET standard_conforming_strings = off",
       "0A000 standard_conforming_strings = off is not supported by this engine", ""},
      {"SET scram_iterations = 0",
       "22023 0 is outside the valid range for parameter \"scram_iterations\" (1 .. 2147483647)", ""},
      {"SET scram_iterations = 2147483647", "", "scram_iterations=2147483647"},
      {"SET statement_timeout = 'soon'", "22023 invalid value for parameter \"statement_timeout\": \"soon\"", ""},
      {"SET statement_timeout = '5s'", "", ""},
      {"SET lock_timeout = '120 s'", "", ""},
      {"RESET is_superuser", "55P02 parameter \"is_superuser\" cannot be changed", ""},
      {"RESET server_version", "55P02 parameter \"server_version\" cannot be changed", ""},
      {"RESET myapp.other", "", ""},
      {"RESET DateStyle", "", "DateStyle=ISO, MDY"},
      {"SHOW nosuch", "42704 unrecognized configuration parameter \"nosuch\"", ""},
  };
  Harness h;
  h.open(1);
  for (const Case& c : cases) {
    Outcome o = run(h, c.sql);
    EXPECT_EQ(o.error, c.error) << c.sql;
    EXPECT_EQ(o.reported, c.reported) << c.sql;
  }
  EXPECT_EQ(show(h, "myapp.mode"), "x");
  EXPECT_EQ(show(h, "myapp.other"), "E:42704");
  EXPECT_EQ(show(h, "row_security"), "on");
  EXPECT_EQ(show(h, "statement_timeout"), "5s");
  // A time-out shows in the largest unit that holds it whole, as in PostgreSQL.
  EXPECT_EQ(show(h, "lock_timeout"), "2min");
  for (const auto& [set, shown] : std::vector<std::pair<std::string, std::string>>{
           {"100", "100ms"}, {"'3600000'", "1h"}, {"'90s'", "90s"}, {"'1500us'", "2ms"}, {"'2d'", "2d"}, {"0", "0"}}) {
    run(h, "SET statement_timeout = " + set);
    EXPECT_EQ(show(h, "statement_timeout"), shown) << set;
  }
  EXPECT_EQ(show(h, "is_superuser"), "on");
}

// A host times each statement from its own start: every Execute, Sync or
// Query of a pipelined step stops the clock and the next message that
// starts a statement starts it again, under the timeout then in force.
TEST(Settings, EachStatementOfAPipelineStartsItsOwnClock) {
  Harness h;
  h.open(1);
  ASSERT_EQ(run(h, "SET statement_timeout = 1234").error, "");
  std::vector<int64_t> started;
  rt::set_statement_timer([](void* host, int64_t ms) { static_cast<std::vector<int64_t>*>(host)->push_back(ms); },
                          &started);
  struct Case {
    std::string bytes;
    std::vector<int64_t> want;
  };
  const std::string one = parse("", "SELECT 1") + bind("", "", {}) + execute("");
  const Case cases[] = {
      {one + sync(), {}},
      {one + one + sync(), {1234}},
      {one + sync() + one + sync(), {1234}},
      {query("SELECT 1") + query("SET statement_timeout = 99") + one + sync(), {1234, 99}},
      {query("SELECT 1; SELECT 2"), {1234}},
  };
  for (const Case& c : cases) {
    started.clear();
    h.send(1, c.bytes);
    EXPECT_EQ(started, c.want) << summary(h.others(1));
    run(h, "SET statement_timeout = 1234");
  }
  rt::set_statement_timer(nullptr, nullptr);
}

TEST(Settings, TransactionScope) {
  Harness h;
  h.open(1);
  // A failing statement after SET rolls the setting back and reports it.
  EXPECT_EQ(run(h, "SET application_name = 'a'; DELETE FROM t").reported, "application_name=a,application_name=");
  EXPECT_EQ(show(h, "application_name"), "");
  // SET LOCAL lasts until COMMIT; plain SET survives it.
  EXPECT_EQ(run(h, "BEGIN; SET LOCAL TimeZone = '+05:30'; SET DateStyle = 'SQL'; COMMIT").reported,
            "TimeZone=+05:30,DateStyle=SQL,TimeZone=UTC");
  EXPECT_EQ(show(h, "DateStyle"), "SQL");
  EXPECT_EQ(run(h, "BEGIN; SET search_path = a; SAVEPOINT s; SET search_path = b; ROLLBACK TO s; COMMIT").error, "");
  EXPECT_EQ(show(h, "search_path"), "a");
  // SET ... TO DEFAULT resets under SET's tag; LOCAL, until the block ends.
  EXPECT_EQ(summary(h.send(1, query("SET DateStyle TO DEFAULT"))), "S:DateStyle C:SET Z:I");
  EXPECT_EQ(show(h, "DateStyle"), "ISO, MDY");
  run(h, "SET DateStyle = 'SQL'");
  EXPECT_EQ(run(h, "BEGIN; SET LOCAL DateStyle TO DEFAULT; SHOW DateStyle; COMMIT").reported,
            "DateStyle=ISO, MDY,DateStyle=SQL");
  EXPECT_EQ(show(h, "DateStyle"), "SQL");
  // SET LOCAL outside a block only warns.
  std::vector<Msg> ms = h.send(1, query("SET LOCAL DateStyle = 'German'"));
  EXPECT_EQ(field(ms[0], 'C'), "25P01");
  EXPECT_EQ(show(h, "DateStyle"), "SQL");
  // RESET ALL and DISCARD ALL keep who the session is.
  run(h, "SET TimeZone = '+01:00'; RESET ALL");
  EXPECT_EQ(show(h, "TimeZone"), "UTC");
  EXPECT_EQ(show(h, "session_authorization"), "postgres");
  run(h, "SET application_name = 'x'; DISCARD ALL");
  EXPECT_EQ(show(h, "application_name"), "");
  EXPECT_EQ(show(h, "session_authorization"), "postgres");
  EXPECT_EQ(show(h, "is_superuser"), "on");
  // RESET ALL keeps SET SESSION AUTHORIZATION; DISCARD ALL returns the
  // session to its login user, as RESET SESSION AUTHORIZATION does.
  EXPECT_EQ(run(h, "CREATE ROLE guest; SET SESSION AUTHORIZATION guest; RESET ALL").error, "");
  EXPECT_EQ(show(h, "session_authorization"), "guest");
  EXPECT_EQ(show(h, "is_superuser"), "off");
  EXPECT_EQ(run(h, "DISCARD ALL").reported, "is_superuser=on,session_authorization=postgres");
  EXPECT_EQ(show(h, "session_authorization"), "postgres");
  EXPECT_EQ(show(h, "is_superuser"), "on");
  EXPECT_EQ(run(h, "SET ROLE guest; RESET ALL; DISCARD ALL").error, "");
  EXPECT_EQ(show(h, "role"), "none");
  EXPECT_EQ(show(h, "is_superuser"), "on");
}

Value zones_config() {
  std::ifstream in(VELMAR_ZONES_FILE, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return Value::list({Value::list({Value::text("zones"), Value::bytes(bytes)})});
}

// The first error's code, message and hint, as "code message|hint".
std::string refusal(Harness& h, const std::string& sql) {
  for (const Msg& m : h.send(1, query(sql))) {
    if (m.type == 'E') return field(m, 'C') + " " + field(m, 'M') + "|" + field(m, 'H');
  }
  return "";
}

TEST(Settings, TimeZoneTakesTheZonesOfTheZoneDocument) {
  struct Case {
    std::string sql;
    std::string reported;
  };
  // A named zone is kept under the document's own spelling of its name.
  const Case cases[] = {
      {"SET TimeZone = 'america/new_york'", "TimeZone=America/New_York"},
      {"SET TimeZone = 'EST5EDT'", "TimeZone=EST5EDT"},
      {"SET TimeZone = 'XST-3XDT,M3.5.0,M10.5.0'", "TimeZone=XST-3XDT,M3.5.0,M10.5.0"},
      {"SET TimeZone = '+05:30'", "TimeZone=+05:30"},
  };
  Harness h(zones_config());
  h.open(1);
  for (const Case& c : cases) {
    Outcome o = run(h, c.sql);
    EXPECT_EQ(o.error, "") << c.sql;
    EXPECT_EQ(o.reported, c.reported) << c.sql;
  }
  // Abbreviations are no settings; the document has zones, so no hint.
  EXPECT_EQ(refusal(h, "SET TimeZone = 'CEST'"), "22023 invalid value for parameter \"TimeZone\": \"CEST\"|");
  EXPECT_EQ(show(h, "TimeZone"), "+05:30");
  Harness bare;
  bare.open(1);
  EXPECT_EQ(refusal(bare, "SET TimeZone = 'America/New_York'"),
            "22023 invalid value for parameter \"TimeZone\": \"America/New_York\"|The host supplied no time zone "
            "database, so only UTC, fixed offsets such as +05:30 and POSIX zone rules are known.");
  EXPECT_EQ(run(bare, "SET TimeZone = 'EST5EDT'").error, "");
  Harness broken(Value::list({Value::list({Value::text("zones"), Value::bytes("\x01\x02")})}));
  broken.open(1);
  EXPECT_EQ(run(broken, "SET TimeZone = '+01:00'").error, "");
  EXPECT_EQ(run(broken, "SET TimeZone = 'Europe/Berlin'").error.substr(0, 28), "22023 invalid zone document:");
  EXPECT_EQ(show(broken, "TimeZone"), "+01:00");
}

TEST(Settings, TimestamptzTextFollowsTheSessionZone) {
  Harness h(zones_config());
  h.open(1);
  auto round_trip = [&](const std::string& text) {
    const Value& session = rt::item_at(h.state, pg_library::server::kSessions).items().front();
    Value zone = pg_library::f_sv_session_offset(h.state, session);
    Value tz = Value::integer(pg_library::oid::kTimestamptz);
    Value r = pg_library::f_ty_in_tz(tz, Value::integer(-1), Value::text(text), zone);
    return std::string(pg_library::f_ty_out_tz(tz, pg_library::rec::conversion::value(r), zone).text_view());
  };
  EXPECT_EQ(round_trip("2024-03-10 02:30"), "2024-03-10 02:30:00+00");
  run(h, "SET TimeZone = 'EST5EDT'");
  EXPECT_EQ(round_trip("2024-03-10 02:30"), "2024-03-10 03:30:00-04");
  run(h, "SET TimeZone = 'Europe/Berlin'");
  EXPECT_EQ(round_trip("2024-07-01 12:00+00"), "2024-07-01 14:00:00+02");
  run(h, "SET TimeZone = '-02:00'");
  EXPECT_EQ(round_trip("2024-07-01 12:00+00"), "2024-07-01 10:00:00-02");
}

// The local time of the transaction's clock (2000-01-01 00:00 UTC) as casts
// read it: each statement sees the zone its session holds then, whether it
// was set inside the open transaction or by another session in between.
TEST(Settings, CastsReadTheZoneTheSessionHoldsAtEachStatement) {
  Harness h(zones_config());
  h.open(1);
  h.open(2);
  auto local = [&](int64_t conn) {
    for (const Msg& m : h.send(conn, query("SELECT CURRENT_TIMESTAMP::timestamp::text"))) {
      if (m.type == 'D') return m.body.substr(6);
      if (m.type == 'E') return "E:" + field(m, 'C');
    }
    return std::string("?");
  };
  h.send(1, query("BEGIN"));
  EXPECT_EQ(local(1), "2000-01-01 00:00:00");
  h.send(1, query("SET TIME ZONE 'Europe/Berlin'"));
  EXPECT_EQ(local(1), "2000-01-01 01:00:00");
  h.send(2, query("SET TIME ZONE '-02:00'"));
  EXPECT_EQ(local(2), "1999-12-31 22:00:00");
  EXPECT_EQ(local(1), "2000-01-01 01:00:00");
  h.send(1, query("SET LOCAL TimeZone = 'EST5EDT'"));
  EXPECT_EQ(local(1), "1999-12-31 19:00:00");
  h.send(1, query("ROLLBACK"));
  EXPECT_EQ(local(1), "2000-01-01 00:00:00");
  EXPECT_EQ(local(2), "1999-12-31 22:00:00");
}

TEST(Settings, IsolationAndReadOnlyFollowTheTransaction) {
  Harness h;
  h.open(1);
  EXPECT_EQ(show(h, "transaction_isolation"), "read committed");
  run(h, "SET default_transaction_isolation = 'serializable'");
  EXPECT_EQ(show(h, "transaction_isolation"), "serializable");
  std::vector<Msg> ms = h.send(1, query("BEGIN READ ONLY; SHOW transaction_read_only; CREATE TABLE t (a int)"));
  EXPECT_EQ(ms[2].body.substr(6), "on");
  EXPECT_EQ(field(ms[4], 'C'), "25006");
  EXPECT_EQ(field(ms[4], 'M'), "cannot execute CREATE TABLE in a read-only transaction");
  run(h, "ROLLBACK");
  EXPECT_EQ(show(h, "transaction_read_only"), "off");
  run(h, "SET default_transaction_read_only = on");
  EXPECT_EQ(run(h, "INSERT INTO t VALUES (1)").error, "25006 cannot execute INSERT in a read-only transaction");
  EXPECT_EQ(run(h, "BEGIN READ WRITE; INSERT INTO t VALUES (1)").error, "42P01 relation \"t\" does not exist");
}

// The startup packet's options, as PostgreSQL 15 reads them: "-c name=value",
// "-cname=value" and "--name=value", dashes in a name read as underscores,
// a backslash taking the next character; a parameter of the packet itself
// overrides them.
TEST(Settings, StartupOptionsAreSettings) {
  Harness h;
  h.step("connect", 1, Value::integer(7));
  std::vector<Msg> ms = h.send(
      1, startup({{"user", "postgres"},
                  {"options", "  -c statement_timeout=100 --search-path=a,\\ b -capplication_name=x\\\\y\\ z "
                              "-c DateStyle=German -- -c myapp.mode=on"},
                  {"DateStyle", "SQL"}}));
  ASSERT_EQ(ms.back().type, 'Z');
  EXPECT_EQ(show(h, "statement_timeout"), "100ms");
  EXPECT_EQ(show(h, "search_path"), "a, b");
  EXPECT_EQ(show(h, "application_name"), "x\\y z");
  EXPECT_EQ(show(h, "DateStyle"), "SQL");
  EXPECT_EQ(show(h, "myapp.mode"), "on");
}

// What PostgreSQL 15 answers: the isolation level is fixed by the first
// statement that takes a snapshot, and in a savepoint; read-write mode
// likewise, and inside a read-only savepoint. ROLLBACK TO and RELEASE both
// put back the mode the savepoint began with.
TEST(Settings, TransactionModesAreFixedAtTheFirstQuery) {
  const char* kIsolationLate = "25001 SET TRANSACTION ISOLATION LEVEL must be called before any query";
  const char* kIsolationNested = "25001 SET TRANSACTION ISOLATION LEVEL must not be called in a subtransaction";
  const char* kWriteLate = "25001 transaction read-write mode must be set before any query";
  const char* kWriteNested = "25001 cannot set transaction read-write mode inside a read-only transaction";
  struct Case {
    std::string sql;
    std::string error;
  };
  std::vector<Case> cases = {
      {"BEGIN READ ONLY; SELECT 1; SET TRANSACTION READ WRITE", kWriteLate},
      {"BEGIN READ ONLY; SELECT 1; SET transaction_read_only = off", kWriteLate},
      {"BEGIN READ ONLY; SELECT 1; SET LOCAL transaction_read_only = off", kWriteLate},
      {"BEGIN; SELECT set_config('transaction_read_only', 'on', true); SET TRANSACTION READ WRITE", kWriteLate},
      {"BEGIN READ ONLY; SAVEPOINT s; SET TRANSACTION READ WRITE", kWriteNested},
      {"BEGIN; SAVEPOINT s; SET TRANSACTION READ ONLY; SAVEPOINT t; SET TRANSACTION READ WRITE", kWriteNested},
      {"BEGIN; SELECT 1; SET TRANSACTION ISOLATION LEVEL SERIALIZABLE", kIsolationLate},
      {"BEGIN; SELECT 1; SET transaction_isolation = 'serializable'", kIsolationLate},
      {"BEGIN; CREATE TABLE t (a int); SET TRANSACTION ISOLATION LEVEL SERIALIZABLE", kIsolationLate},
      {"BEGIN; SAVEPOINT s; SELECT 1; RELEASE s; SET TRANSACTION ISOLATION LEVEL SERIALIZABLE", kIsolationLate},
      {"BEGIN; SELECT 1; BEGIN ISOLATION LEVEL SERIALIZABLE", kIsolationLate},
      {"BEGIN; SAVEPOINT s; SET TRANSACTION ISOLATION LEVEL REPEATABLE READ", kIsolationNested},
      {"BEGIN; SAVEPOINT s; SET transaction_isolation = 'serializable'", kIsolationNested},
      {"BEGIN; SELECT 1; SET TRANSACTION NOT DEFERRABLE",
       "25001 SET TRANSACTION [NOT] DEFERRABLE must be called before any query"},
      {"BEGIN; SAVEPOINT s; SET transaction_deferrable = on",
       "25001 SET TRANSACTION [NOT] DEFERRABLE cannot be called within a subtransaction"},
      // Allowed: no query yet, no change, or a change towards read-only.
      {"BEGIN READ ONLY; SHOW transaction_read_only; SET x.y = 1; SET TRANSACTION READ WRITE", ""},
      {"BEGIN; NOTIFY c; SET CONSTRAINTS ALL DEFERRED; SET TRANSACTION ISOLATION LEVEL SERIALIZABLE", ""},
      {"BEGIN; SELECT 1; SET TRANSACTION ISOLATION LEVEL READ COMMITTED, READ ONLY", ""},
      {"BEGIN; SAVEPOINT s; RELEASE s; SET TRANSACTION ISOLATION LEVEL SERIALIZABLE", ""},
      {"BEGIN ISOLATION LEVEL SERIALIZABLE; SAVEPOINT s; SET TRANSACTION ISOLATION LEVEL SERIALIZABLE", ""},
      {"BEGIN; SAVEPOINT s; SET TRANSACTION READ WRITE", ""},
  };
  Harness h;
  h.open(1);
  for (const Case& c : cases) {
    EXPECT_EQ(run(h, c.sql).error, c.error) << c.sql;
    run(h, "ROLLBACK");
  }
  // A refused change leaves the transaction aborted: the write never runs.
  run(h, "CREATE TABLE t (a int)");
  EXPECT_EQ(run(h, "BEGIN READ ONLY; SELECT 1; SET TRANSACTION READ WRITE; INSERT INTO t VALUES (1); COMMIT").error,
            kWriteLate);
  run(h, "ROLLBACK");
  struct Mode {
    std::string sql;
    std::string shown;
  };
  for (const Mode& m : std::vector<Mode>{
           {"BEGIN; SAVEPOINT s; SET TRANSACTION READ ONLY; ROLLBACK TO s", "off"},
           {"BEGIN; SAVEPOINT s; SET TRANSACTION READ ONLY; RELEASE s", "off"},
           {"BEGIN; SAVEPOINT s; SET LOCAL transaction_read_only = on; RELEASE s", "off"},
           {"BEGIN; SAVEPOINT s; SET TRANSACTION READ ONLY; SAVEPOINT t; RELEASE t", "on"},
           {"BEGIN; SET TRANSACTION READ ONLY; SAVEPOINT s; ROLLBACK TO s", "on"},
           {"BEGIN READ ONLY; SAVEPOINT s; RELEASE s", "on"},
       }) {
    EXPECT_EQ(run(h, m.sql).error, "") << m.sql;
    EXPECT_EQ(show(h, "transaction_read_only"), m.shown) << m.sql;
    run(h, "ROLLBACK");
  }
  EXPECT_EQ(run(h, "BEGIN; SAVEPOINT s; SET TRANSACTION READ ONLY; RELEASE s; INSERT INTO t VALUES (1); COMMIT").error,
            "");
}

// SET SESSION CHARACTERISTICS sets the three defaults; DEFERRABLE is kept
// and shown; START TRANSACTION answers with its own tag.
TEST(Settings, SessionCharacteristicsAndDeferrable) {
  Harness h;
  h.open(1);
  EXPECT_EQ(summary(h.send(1, query("SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL SERIALIZABLE, "
                                    "READ ONLY, DEFERRABLE"))),
            "S:default_transaction_read_only C:SET Z:I");
  EXPECT_EQ(show(h, "default_transaction_isolation"), "serializable");
  EXPECT_EQ(show(h, "default_transaction_read_only"), "on");
  EXPECT_EQ(show(h, "transaction_deferrable"), "on");
  EXPECT_EQ(summary(h.send(1, query("START TRANSACTION NOT DEFERRABLE"))), "C:START TRANSACTION Z:T");
  EXPECT_EQ(show(h, "transaction_deferrable"), "off");
  EXPECT_EQ(show(h, "transaction_isolation"), "serializable");
  EXPECT_EQ(run(h, "CREATE TABLE t (a int)").error, "25006 cannot execute CREATE TABLE in a read-only transaction");
  run(h, "ROLLBACK");
  EXPECT_EQ(run(h, "SET SESSION CHARACTERISTICS AS TRANSACTION READ WRITE, NOT DEFERRABLE").error, "");
  EXPECT_EQ(show(h, "default_transaction_deferrable"), "off");
  EXPECT_EQ(run(h, "CREATE TABLE t (a int)").error, "");
  // AND CHAIN begins the next block at once with the same modes.
  EXPECT_EQ(run(h, "COMMIT AND CHAIN").error, "25P01 COMMIT AND CHAIN can only be used in transaction blocks");
  EXPECT_EQ(summary(h.send(1, query("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY; COMMIT AND CHAIN"))),
            "C:BEGIN C:COMMIT Z:T");
  EXPECT_EQ(show(h, "transaction_isolation"), "repeatable read");
  EXPECT_EQ(show(h, "transaction_read_only"), "on");
  EXPECT_EQ(run(h, "INSERT INTO t VALUES ('x')").error, "25006 cannot execute INSERT in a read-only transaction");
  EXPECT_EQ(summary(h.send(1, query("ROLLBACK AND CHAIN"))), "C:ROLLBACK Z:T");
  EXPECT_EQ(show(h, "transaction_read_only"), "on");
  EXPECT_EQ(summary(h.send(1, query("ROLLBACK AND NO CHAIN"))), "C:ROLLBACK Z:I");
  EXPECT_EQ(show(h, "transaction_isolation"), "serializable");
}

}  // namespace
}  // namespace server_test
