// PostgreSQL's own clients against the engine through velmar-pg-bridge: the
// real psql for tags, settings, SCRAM login and the refused SSL request,
// and libpq for the extended protocol in text and binary formats. Skipped,
// with a message, only where psql is not installed.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/sql_library/bridge.h"
#include "tests/sql_server/wire_client.h"
#include "tests/support/slowdown.h"

#ifdef VELMAR_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

namespace {

#ifdef VELMAR_PG_BRIDGE

TEST(Bridge, StartsOnAFreePortAndSaysWhere) {
  Bridge bridge("");
  EXPECT_GT(bridge.port(), 0) << bridge.first_line();
  EXPECT_TRUE(bridge.stop());
}

TEST(Bridge, HelpNamesItsOptions) {
  FILE* p = popen((std::string(VELMAR_PG_BRIDGE) + " --help").c_str(), "r");
  std::string out = slurp(p);
  EXPECT_EQ(pclose(p), 0);
  for (const char* option : {"--port PORT", "--auth", "--user NAME:PASSWORD", "--zones FILE", "--socket DIR"}) {
    EXPECT_NE(out.find(option), std::string::npos) << option << " in " << out;
  }
}

// With --socket the same engine answers on a Unix socket, where libpq looks
// for DIR/.s.PGSQL.PORT, and the socket file goes when the bridge ends.
TEST(Bridge, AlsoServesAUnixSocketAndRemovesItAtTheEnd) {
  REQUIRE_PSQL();
  char dir[] = "/tmp/velmar-bridge-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  {
    Bridge bridge(std::string("--socket ") + dir);
    ASSERT_GT(bridge.port(), 0) << bridge.first_line();
    std::string local = std::string("host=") + dir + " port=" + std::to_string(bridge.port()) +
                        " dbname=postgres user=postgres";
    EXPECT_EQ(psql(local, "-c 'CREATE TABLE t (a int)' -c 'INSERT INTO t VALUES (7)'").status, 0);
    Outcome r = psql(bridge.conninfo(), "-c 'SELECT a FROM t'");
    EXPECT_EQ(r.out, "7\n") << r.err;
    EXPECT_TRUE(bridge.stop());
  }
  EXPECT_EQ(rmdir(dir), 0) << "a file was left in " << dir;
}

// A client that names its encoding as a driver does, quoted and hyphenated.
// A step the engine fails inside (an allocation past the bridge's
// address-space limit) ends that session with XX000 and rolls its
// transaction back; the bridge stays up for the next connection.
TEST(Bridge, AFailedStepEndsItsSessionAndTheBridgeGoesOn) {
  REQUIRE_PSQL();
  Bridge bridge("", "ulimit -v 700000; ");
  // Sanitizer builds reserve more address space than the limit allows.
  if (bridge.port() <= 0) GTEST_SKIP() << "the bridge does not start under the limit: " << bridge.first_line();
  ASSERT_EQ(psql(bridge.conninfo(), "-c 'CREATE TABLE keep (a int)' -c 'INSERT INTO keep VALUES (1)'").status, 0);
  Outcome failed = psql(bridge.conninfo(), "-v VERBOSITY=verbose -c 'BEGIN' -c 'INSERT INTO keep VALUES (2)' "
                                           "-c \"SELECT length(repeat('x', 1000000000))\"");
  EXPECT_NE(failed.status, 0);
  EXPECT_EQ(failed.err.rfind("FATAL:  XX000: internal error: ", 0), 0u) << failed.err;
  Outcome after = psql(bridge.conninfo(), "-c 'SELECT a FROM keep'");
  EXPECT_EQ(after.out, "1\n") << after.err;
  EXPECT_TRUE(bridge.stop());
}

TEST(Bridge, QuotedClientEncodingConnects) {
  REQUIRE_PSQL();
  Bridge bridge("");
  Outcome r = psql(bridge.conninfo(), "-c 'SHOW client_encoding'", "PGCLIENTENCODING=\"'utf-8'\"");
  EXPECT_EQ(r.out, "UTF8\n") << r.err;
}

TEST(Bridge, PsqlGetsPostgresTagsAndServerVersion) {
  REQUIRE_PSQL();
  Bridge bridge("");
  EXPECT_EQ(psql(bridge.conninfo(), "-c 'BEGIN' -c 'COMMIT'").out, "BEGIN\nCOMMIT\n");
  Outcome multi = psql(bridge.conninfo(), "-c 'BEGIN; COMMIT; ROLLBACK'");
  EXPECT_EQ(multi.out, "BEGIN\nCOMMIT\nROLLBACK\n");
  EXPECT_EQ(multi.err, "WARNING:  there is no transaction in progress\n");
  EXPECT_EQ(psql(bridge.conninfo(), "-c 'SHOW server_version'").out, "16.0\n");
}

TEST(Bridge, PsqlSelectsRowsWithTheirColumnsAndErrors) {
  REQUIRE_PSQL();
  Bridge bridge("");
  EXPECT_EQ(psql(bridge.conninfo(), "-P tuples_only=off -c 'SELECT 1 AS a, NULL::text AS b'").out,
            "a|b\n1|\n(1 row)\n");
  EXPECT_EQ(psql(bridge.conninfo(), "-c 'SELECT -7 / 2, -7 % 2, 0.1::float8 + 0.2::float8'").out,
            "-3|-1|0.30000000000000004\n");
  Outcome overflow = psql(bridge.conninfo(), "-c 'SELECT 2147483647::int + 1'");
  EXPECT_NE(overflow.status, 0);
  EXPECT_EQ(overflow.err, "ERROR:  integer out of range\n");
}

TEST(Bridge, PsqlReadsTheCatalogueAndObjectNames) {
  REQUIRE_PSQL();
  Bridge bridge("");
  EXPECT_EQ(psql(bridge.conninfo(), "-c \"SELECT relname, relkind, relnamespace FROM pg_class WHERE relname = 'pg_type'\"").out,
            "pg_type|r|11\n");
  EXPECT_EQ(psql(bridge.conninfo(), "-c \"SELECT typname, oid FROM pg_type WHERE typname = '_int4'\"").out, "_int4|1007\n");
  EXPECT_EQ(psql(bridge.conninfo(), "-c \"SELECT 'pg_class'::regclass, 'int4[]'::regtype, 'public'::regnamespace\"").out,
            "pg_class|integer[]|public\n");
  EXPECT_EQ(psql(bridge.conninfo(), "-c \"SELECT proname, prorettype FROM pg_proc WHERE proname = 'quote_ident'\"").out,
            "quote_ident|25\n");
  Outcome missing = psql(bridge.conninfo(), "-c \"SELECT 'nosuch'::regclass\"");
  EXPECT_NE(missing.status, 0);
  EXPECT_EQ(missing.err, "ERROR:  relation \"nosuch\" does not exist\n");
}

TEST(Bridge, PsqlSetShowResetAndIsolation) {
  REQUIRE_PSQL();
  Bridge bridge("");
  EXPECT_EQ(psql(bridge.conninfo(), "-c 'SET extra_float_digits = 3' -c 'SHOW extra_float_digits' "
                                    "-c 'RESET extra_float_digits' -c 'SHOW extra_float_digits'")
                .out,
            "SET\n3\nRESET\n1\n");
  Outcome unknown = psql(bridge.conninfo(), "-c 'SET no_such_setting = 1'");
  EXPECT_NE(unknown.status, 0);
  EXPECT_EQ(unknown.err, "ERROR:  unrecognized configuration parameter \"no_such_setting\"\n");
  EXPECT_NE(psql(bridge.conninfo(), "-c 'SET standard_conforming_strings = off'").status, 0);
  EXPECT_EQ(psql(bridge.conninfo(), "-c 'SET scram_iterations = 0'").err,
            "ERROR:  0 is outside the valid range for parameter \"scram_iterations\" (1 .. 2147483647)\n");
  EXPECT_EQ(psql(bridge.conninfo(), "-c 'SET scram_iterations = 2147483647' -c 'SHOW scram_iterations'").out,
            "SET\n2147483647\n");
  EXPECT_EQ(psql(bridge.conninfo(), "-c 'BEGIN ISOLATION LEVEL SERIALIZABLE' -c 'SHOW transaction_isolation'").out,
            "BEGIN\nserializable\n");
}

// A plpgsql function opens a cursor and returns its name; psql fetches from
// it in the same transaction, and it is gone after COMMIT (as PostgreSQL 15).
TEST(Bridge, PsqlFetchesFromACursorAFunctionOpened) {
  REQUIRE_PSQL();
  Bridge bridge("");
  std::string setup =
      "-c 'CREATE TABLE t (a int)' -c 'INSERT INTO t VALUES (3), (4), (5)' "
      "-c 'CREATE FUNCTION opener(k int) RETURNS refcursor AS $$ DECLARE c refcursor := $q$mine$q$; BEGIN "
      "OPEN c FOR SELECT a FROM t WHERE a >= k ORDER BY a; RETURN c; END $$ LANGUAGE plpgsql' ";
  Outcome r = psql(bridge.conninfo(), setup + "-c 'BEGIN' -c 'SELECT opener(4)' -c 'FETCH ALL FROM mine' -c 'COMMIT' "
                                              "-c 'FETCH ALL FROM mine'");
  EXPECT_EQ(r.out, "CREATE TABLE\nINSERT 0 3\nCREATE FUNCTION\nBEGIN\nmine\n4\n5\nCOMMIT\n") << r.err;
  EXPECT_EQ(r.err, "ERROR:  cursor \"mine\" does not exist\n");
}

// Errors raised in plpgsql carry PostgreSQL 15's CONTEXT lines: the
// innermost statement first ("line n at RAISE"), then each caller's SQL
// statement and line, as psql prints them.
TEST(Bridge, PlpgsqlErrorsCarryTheirContextLines) {
  REQUIRE_PSQL();
  Bridge bridge("");
  std::string f =
      "-c 'CREATE FUNCTION f(n integer, s text) RETURNS int AS $$\nBEGIN\n  IF n > 0 THEN\n"
      "    RAISE EXCEPTION $q$boom %$q$, n;\n  END IF;\n  RETURN 1;\nEND $$ LANGUAGE plpgsql' ";
  std::string g =
      "-c 'CREATE FUNCTION g() RETURNS int AS $$\nBEGIN\n  PERFORM f(2, $q$y$q$);\n  RETURN 0;\nEND $$ "
      "LANGUAGE plpgsql' ";
  std::string h =
      "-c 'CREATE FUNCTION h() RETURNS int AS $$\nDECLARE x int;\nBEGIN\n  x := f(3, $q$z$q$);\n  RETURN x;\n"
      "END $$ LANGUAGE plpgsql' ";
  Outcome r = psql(bridge.conninfo(),
                   "-c 'CREATE TABLE t (a int)' " + f + g + h +
                       "-c 'SELECT f(1, $q$x$q$)' -c 'SELECT g()' -c 'SELECT h()' "
                       "-c 'DO $$\nBEGIN\n  INSERT INTO t VALUES (1/0);\nEND $$' "
                       "-c 'DO $$ BEGIN BEGIN PERFORM 1/0; EXCEPTION WHEN others THEN RAISE; END; END $$' "
                       "-c 'DO $$ DECLARE r record; BEGIN FOR r IN EXECUTE $q$SELECT 1/0$q$ LOOP END LOOP; END $$' "
                       "-c 'DO $$ DECLARE x int; BEGIN SELECT 1 INTO STRICT x FROM t; END $$' "
                       "-c 'CREATE FUNCTION noret() RETURNS int AS $$ BEGIN END $$ LANGUAGE plpgsql' "
                       "-c 'SELECT noret()'");
  EXPECT_EQ(r.err,
            "ERROR:  boom 1\n"
            "CONTEXT:  PL/pgSQL function f(integer,text) line 4 at RAISE\n"
            "ERROR:  boom 2\n"
            "CONTEXT:  PL/pgSQL function f(integer,text) line 4 at RAISE\n"
            "SQL statement \"SELECT f(2, $q$y$q$)\"\n"
            "PL/pgSQL function g() line 3 at PERFORM\n"
            "ERROR:  boom 3\n"
            "CONTEXT:  PL/pgSQL function f(integer,text) line 4 at RAISE\n"
            "PL/pgSQL function h() line 4 at assignment\n"
            "ERROR:  division by zero\n"
            "CONTEXT:  SQL statement \"INSERT INTO t VALUES (1/0)\"\n"
            "PL/pgSQL function inline_code_block line 3 at SQL statement\n"
            "ERROR:  division by zero\n"
            "CONTEXT:  SQL statement \"SELECT 1/0\"\n"
            "PL/pgSQL function inline_code_block line 1 at PERFORM\n"
            "ERROR:  division by zero\n"
            "CONTEXT:  SQL statement \"SELECT 1/0\"\n"
            "PL/pgSQL function inline_code_block line 1 at FOR over EXECUTE statement\n"
            "ERROR:  query returned no rows\n"
            "CONTEXT:  PL/pgSQL function inline_code_block line 1 at SQL statement\n"
            "ERROR:  control reached end of function without RETURN\n"
            "CONTEXT:  PL/pgSQL function noret()\n");
}

TEST(Bridge, ScramLoginWithRightAndWrongPassword) {
  REQUIRE_PSQL();
  Bridge bridge("--auth scram-sha-256 --user alice:pencil");
  Outcome ok = psql(bridge.conninfo("alice"), "-c 'SHOW is_superuser'", "PGPASSWORD=pencil");
  EXPECT_EQ(ok.out, "on\n");
  Outcome wrong = psql(bridge.conninfo("alice"), "-c 'SHOW is_superuser'", "PGPASSWORD=nope");
  EXPECT_NE(wrong.status, 0);
  EXPECT_NE(wrong.err.find("FATAL:  password authentication failed for user \"alice\""), std::string::npos)
      << wrong.err;
}

TEST(Bridge, SslRequiredFailsBecauseTheServerAnswersN) {
  REQUIRE_PSQL();
  Bridge bridge("");
  std::string conninfo = "host=127.0.0.1 port=" + std::to_string(bridge.port()) + " dbname=postgres sslmode=require";
  Outcome r = psql(conninfo, "-c 'SHOW server_version'");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("server does not support SSL, but SSL was required"), std::string::npos) << r.err;
}

// A raw loopback connection to the bridge.
class Wire {
 public:
  explicit Wire(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Wire() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return connected_; }
  bool send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Everything read so far, after reading until `done` holds for it, the
  // peer closes or `seconds` pass.
  template <class Done>
  const std::string& read_until(Done done, int seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done(got_)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) != 1) break;
      char buffer[4096];
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got_.append(buffer, static_cast<size_t>(n));
    }
    return got_;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string got_;
};

// asyncpg opens its cancel connection with an SSLRequest: it must be
// refused with "N" while the engine is busy with the statement to cancel,
// and the CancelRequest that follows must end that statement.
TEST(Bridge, CancelRequestAfterAnSslRequestEndsTheRunningStatement) {
  Bridge bridge("");
  ASSERT_GT(bridge.port(), 0) << bridge.first_line();
  const int patience = 10 * test_support::kSlowdown;
  const std::string ready("Z\0\0\0\5I", 6);
  Wire runner(bridge.port());
  ASSERT_TRUE(runner.connected());
  ASSERT_TRUE(runner.send(server_test::startup({{"user", "postgres"}, {"database", "postgres"}})));
  std::string login = runner.read_until([&](const std::string& got) { return got.find(ready) != got.npos; }, patience);
  std::string pid_and_key;
  for (const server_test::Msg& m : server_test::split(login)) {
    if (m.type == 'K') pid_and_key = m.body;
  }
  ASSERT_EQ(pid_and_key.size(), 8u) << "no BackendKeyData";
  // Runs for a minute or more unless cancelled.
  ASSERT_TRUE(runner.send(
      server_test::query("select count(*) from generate_series(1, 20000) a, generate_series(1, 20000) b")));
  usleep(300000);
  Wire canceller(bridge.port());
  ASSERT_TRUE(canceller.connected());
  std::string ssl_request, cancel;
  server_test::put32(ssl_request, 8);
  server_test::put32(ssl_request, 80877103);
  ASSERT_TRUE(canceller.send(ssl_request));
  EXPECT_EQ(canceller.read_until([](const std::string& got) { return !got.empty(); }, patience), "N");
  server_test::put32(cancel, 16);
  server_test::put32(cancel, 80877102);
  ASSERT_TRUE(canceller.send(cancel + pid_and_key));
  std::string answer =
      runner.read_until([&](const std::string& got) { return got.find(ready, login.size()) != got.npos; }, patience)
          .substr(login.size());
  std::vector<server_test::Msg> messages = server_test::split(answer);
  ASSERT_FALSE(messages.empty()) << "the statement was not cancelled";
  EXPECT_EQ(messages.front().type, 'E');
  EXPECT_EQ(server_test::field(messages.front(), 'C'), "57014");
  EXPECT_EQ(server_test::field(messages.front(), 'M'), "canceling statement due to user request");
  EXPECT_TRUE(bridge.stop());
}

// Messages split anywhere across a client's writes answer as whole ones:
// the start-up packet, a Query inside its header and another in its text.
TEST(Bridge, MessagesSplitAcrossWritesAnswerAsWholeOnes) {
  Bridge bridge("");
  ASSERT_GT(bridge.port(), 0) << bridge.first_line();
  Wire client(bridge.port());
  ASSERT_TRUE(client.connected());
  const std::string start = server_test::startup({{"user", "postgres"}, {"database", "postgres"}});
  const std::string first = server_test::query("SELECT 1"), second = server_test::query("SELECT 'two'");
  const std::string all = start + first + second;
  size_t at = 0;
  for (size_t cut : {size_t(3), start.size() - 2, start.size() + 3, start.size() + first.size() + 9, all.size()}) {
    ASSERT_TRUE(client.send(all.substr(at, cut - at)));
    at = cut;
    usleep(20000);
  }
  const std::string ready("Z\0\0\0\5I", 6);
  auto readies = [&](const std::string& got) {
    int n = 0;
    for (size_t p = got.find(ready); p != got.npos; p = got.find(ready, p + 1)) ++n;
    return n;
  };
  const std::string& got =
      client.read_until([&](const std::string& g) { return readies(g) == 3; }, 10 * test_support::kSlowdown);
  ASSERT_EQ(readies(got), 3) << "the split messages were not all answered";
  std::vector<server_test::Msg> answers;
  for (const server_test::Msg& m : server_test::split(got)) {
    if (m.type == 'D' || m.type == 'E') answers.push_back(m);
  }
  EXPECT_EQ(server_test::first_values(answers), "D:1 D:two");
  EXPECT_TRUE(bridge.stop());
}

#ifdef VELMAR_HAVE_LIBPQ
TEST(Bridge, LibpqExtendedProtocolInTextAndBinary) {
  Bridge bridge("");
  PGconn* conn = PQconnectdb(bridge.conninfo().c_str());
  ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
  EXPECT_STREQ(PQparameterStatus(conn, "server_version"), "16.0");
  PGresult* prepared = PQprepare(conn, "v", "SHOW server_version", 0, nullptr);
  EXPECT_EQ(PQresultStatus(prepared), PGRES_COMMAND_OK) << PQresultErrorMessage(prepared);
  PQclear(prepared);
  PGresult* text = PQexecPrepared(conn, "v", 0, nullptr, nullptr, nullptr, 0);
  ASSERT_EQ(PQresultStatus(text), PGRES_TUPLES_OK) << PQresultErrorMessage(text);
  EXPECT_STREQ(PQgetvalue(text, 0, 0), "16.0");
  PQclear(text);
  PGresult* binary = PQexecParams(conn, "SHOW TimeZone", 0, nullptr, nullptr, nullptr, nullptr, 1);
  ASSERT_EQ(PQresultStatus(binary), PGRES_TUPLES_OK) << PQresultErrorMessage(binary);
  EXPECT_EQ(PQfformat(binary, 0), 1);
  EXPECT_EQ(std::string(PQgetvalue(binary, 0, 0), size_t(PQgetlength(binary, 0, 0))), "UTC");
  PQclear(binary);
  PGresult* begin = PQexecParams(conn, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(PQtransactionStatus(conn), PQTRANS_INTRANS);
  PQclear(begin);
  PGresult* bad = PQexecParams(conn, "SET no_such_setting = 1", 0, nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_STREQ(PQresultErrorField(bad, PG_DIAG_SQLSTATE), "42704");
  EXPECT_EQ(PQtransactionStatus(conn), PQTRANS_INERROR);
  PQclear(bad);
  PQclear(PQexec(conn, "ROLLBACK"));
  EXPECT_EQ(PQtransactionStatus(conn), PQTRANS_IDLE);
  PQfinish(conn);
}

// The bridge loads the zone document, so a named zone becomes the session's
// zone, and a typed timestamptz parameter is read in it at Bind.
TEST(Bridge, NamedSessionZoneAndTypedTimestamptzParameters) {
  Bridge bridge("");
  PGconn* conn = PQconnectdb(bridge.conninfo().c_str());
  ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
  PGresult* set = PQexec(conn, "SET TimeZone = 'america/new_york'");
  EXPECT_EQ(PQresultStatus(set), PGRES_COMMAND_OK) << PQresultErrorMessage(set);
  PQclear(set);
  EXPECT_STREQ(PQparameterStatus(conn, "TimeZone"), "America/New_York");
  const Oid types[] = {1184};
  for (auto [text, sqlstate] : {std::pair<const char*, const char*>{"2024-03-10 02:30", nullptr},
                                {"2024-03-10 02:30 Mars/Olympus", "22023"}}) {
    const char* values[] = {text};
    PGresult* r = PQexecParams(conn, "SHOW TimeZone", 1, types, values, nullptr, nullptr, 0);
    if (sqlstate) {
      EXPECT_STREQ(PQresultErrorField(r, PG_DIAG_SQLSTATE), sqlstate) << text;
    } else {
      EXPECT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << text << ": " << PQresultErrorMessage(r);
    }
    PQclear(r);
  }
  PQfinish(conn);
}

std::string scalar(PGconn* conn, const char* sql) {
  PGresult* r = PQexec(conn, sql);
  std::string out = PQresultStatus(r) == PGRES_TUPLES_OK ? PQgetvalue(r, 0, 0) : PQresultErrorMessage(r);
  PQclear(r);
  return out;
}

// The connection's sent statement stays unanswered for 200 ms.
void expect_waiting(PGconn* conn) {
  for (int i = 0; i < 20; ++i) {
    PQconsumeInput(conn);
    EXPECT_EQ(PQisBusy(conn), 1);
    usleep(10000);
  }
}

// Cancels the connection's running statement, which must end with 57014,
// and reads what is left of its answer.
void cancel_running(PGconn* runner) {
  char error[256];
  PGcancel* cancel = PQgetCancel(runner);
  ASSERT_EQ(PQcancel(cancel, error, sizeof error), 1) << error;
  PQfreeCancel(cancel);
  PGresult* count = PQgetResult(runner);
  EXPECT_STREQ(PQresultErrorField(count, PG_DIAG_SQLSTATE), "57014");
  PQclear(count);
  while (PGresult* rest = PQgetResult(runner)) PQclear(rest);
}

void keep_notice(void* arg, const PGresult* r) {
  *static_cast<std::string*>(arg) += std::string(PQresultErrorField(r, PG_DIAG_SEVERITY)) + " " +
                                      PQresultErrorField(r, PG_DIAG_SQLSTATE) + " " +
                                      PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) + "\n";
}

// Two sessions share a shared lock; an exclusive lock taken twice needs two
// unlocks, and a third answers false with a warning; a session that waits
// for a lock wakes when its holder lets it go.
// A long plain SELECT pauses for other sessions: a connection made while it
// runs logs in and reads committed rows only, a write waits for it, and
// its cancel still ends it.
TEST(Bridge, OtherSessionsLogInAndReadWhileALongSelectRuns) {
  Bridge bridge("");
  PGconn* writer = PQconnectdb(bridge.conninfo().c_str());
  PGconn* runner = PQconnectdb(bridge.conninfo().c_str());
  ASSERT_EQ(PQstatus(writer), CONNECTION_OK) << PQerrorMessage(writer);
  ASSERT_EQ(PQstatus(runner), CONNECTION_OK) << PQerrorMessage(runner);
  scalar(writer, "CREATE TABLE seen (k int)");
  scalar(writer, "INSERT INTO seen VALUES (1)");
  scalar(writer, "BEGIN");
  scalar(writer, "INSERT INTO seen VALUES (2)");
  // Runs for a minute or more unless cancelled.
  ASSERT_EQ(PQsendQuery(runner, "SELECT count(*) FROM generate_series(1, 20000) a, generate_series(1, 20000) b"), 1);
  usleep(200000);
  PGconn* reader = PQconnectdb(bridge.conninfo().c_str());
  ASSERT_EQ(PQstatus(reader), CONNECTION_OK) << PQerrorMessage(reader);
  EXPECT_EQ(scalar(reader, "SELECT 1"), "1");
  EXPECT_EQ(scalar(reader, "SELECT count(*) FROM seen"), "1");
  EXPECT_NE(scalar(reader, "SELECT 1 / 0").find("division by zero"), std::string::npos);
  EXPECT_EQ(scalar(reader, "SELECT max(k) FROM seen"), "1");
  // A client that connects for each read: more start-ups than one step's
  // pauses once had room for (256), each answered while the count runs.
  for (int i = 0; i < 300; ++i) {
    PGconn* once = PQconnectdb(bridge.conninfo().c_str());
    ASSERT_EQ(PQstatus(once), CONNECTION_OK) << i << ": " << PQerrorMessage(once);
    EXPECT_EQ(scalar(once, "SELECT 1"), "1");
    PQfinish(once);
  }
  PQconsumeInput(runner);
  EXPECT_EQ(PQisBusy(runner), 1) << "the count ended before the reads";
  ASSERT_EQ(PQsendQuery(reader, "INSERT INTO seen VALUES (3)"), 1);
  expect_waiting(reader);  // 200 ms in which the write must wait
  cancel_running(runner);
  PGresult* insert = PQgetResult(reader);
  EXPECT_EQ(PQresultStatus(insert), PGRES_COMMAND_OK) << PQresultErrorMessage(insert);
  PQclear(insert);
  while (PGresult* rest = PQgetResult(reader)) PQclear(rest);
  scalar(writer, "COMMIT");
  EXPECT_EQ(scalar(runner, "SELECT count(*) FROM seen"), "3");
  PQfinish(reader);
  PQfinish(runner);
  PQfinish(writer);
}

// A long read inside a read committed block, sent over the extended
// protocol, or of a text longer than the bridge reads at once, pauses for
// other sessions too: their reads, as queries or with parameters, answer
// while it runs, and its cancel still ends it.
TEST(Bridge, ALongReadInABlockOrWithParametersPausesForOtherReads) {
  struct Case {
    const char* before;
    bool params;     // sent as Parse, Bind, Describe, Execute, Sync
    bool long_text;  // 200,000 characters
  };
  const Case kCases[] = {{"BEGIN", false, false}, {"BEGIN", true, false}, {"", true, false}, {"", false, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.before) + (c.params ? " with parameters" : "") + (c.long_text ? " long" : ""));
    Bridge bridge("");
    PGconn* runner = PQconnectdb(bridge.conninfo().c_str());
    PGconn* reader = PQconnectdb(bridge.conninfo().c_str());
    ASSERT_EQ(PQstatus(runner), CONNECTION_OK) << PQerrorMessage(runner);
    ASSERT_EQ(PQstatus(reader), CONNECTION_OK) << PQerrorMessage(reader);
    if (*c.before) {
      EXPECT_EQ(scalar(runner, c.before), "");
    }
    const char* count = "SELECT count(*) FROM generate_series(1, $1) a, generate_series(1, 20000) b";
    const Oid types[] = {23};
    const char* values[] = {"20000"};
    const std::string text = "SELECT count(*) FROM generate_series(1, 20000) a, generate_series(1, 20000) b" +
                             (c.long_text ? " WHERE '" + std::string(200000, 'x') + "' <> ''" : std::string());
    ASSERT_EQ(c.params ? PQsendQueryParams(runner, count, 1, types, values, nullptr, nullptr, 0)
                       : PQsendQuery(runner, text.c_str()),
              1);
    usleep(100000);
    EXPECT_EQ(scalar(reader, "SELECT 1"), "1");
    const char* three[] = {"3"};
    PGresult* r = PQexecParams(reader, "SELECT $1 + 1", 1, types, three, nullptr, nullptr, 0);
    EXPECT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQresultErrorMessage(r);
    if (PQresultStatus(r) == PGRES_TUPLES_OK) {
      EXPECT_STREQ(PQgetvalue(r, 0, 0), "4");
    }
    PQclear(r);
    // A Terminate gets the end of the stream without waiting for the count.
    const int fd = PQsocket(reader);
    ASSERT_EQ(::send(fd, "X\0\0\0\4", 5, MSG_NOSIGNAL), 5);
    pollfd ended{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&ended, 1, 5000), 1) << "the Terminate waited";
    char byte = 0;
    EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);
    PQconsumeInput(runner);
    EXPECT_EQ(PQisBusy(runner), 1) << "the count ended before the reads";
    cancel_running(runner);
    if (*c.before) {
      EXPECT_EQ(PQtransactionStatus(runner), PQTRANS_INERROR);
    }
    EXPECT_EQ(scalar(runner, c.before[0] ? "ROLLBACK" : "SELECT 1"), c.before[0] ? "" : "1");
    PQfinish(reader);
    PQfinish(runner);
  }
}

// The connection's sent statement answers one row whose first value is
// `value`; the rest of its answer is read.
void expect_answer(PGconn* conn, const char* value) {
  PGresult* r = PQgetResult(conn);
  EXPECT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQresultErrorMessage(r);
  if (PQresultStatus(r) == PGRES_TUPLES_OK) {
    EXPECT_STREQ(PQgetvalue(r, 0, 0), value);
  }
  PQclear(r);
  while (PGresult* rest = PQgetResult(conn)) PQclear(rest);
}

// Whether the connection's answer came within `seconds`.
bool answered_within(PGconn* conn, int seconds) {
  for (int i = 0; i < seconds * 100; ++i) {
    PQconsumeInput(conn);
    if (PQisBusy(conn) == 0) return true;
    usleep(10000);
  }
  return false;
}

// A read served in another's pause cannot pause itself, so the paused read
// under it waited for its end, and so did every other session. A long read
// that comes while a shorter one is paused yields to it: the shorter one
// answers first, the long one then runs on its own and pauses for others,
// and its answer is the one it would have given (its cancel ends it).
TEST(Bridge, ALongReadThatComesInAShortReadsPauseWaitsForIt) {
  for (bool params : {false, true}) {
    SCOPED_TRACE(params ? "with parameters" : "as a query");
    Bridge bridge("");
    PGconn* shorter = PQconnectdb(bridge.conninfo().c_str());
    PGconn* longer = PQconnectdb(bridge.conninfo().c_str());
    PGconn* reader = PQconnectdb(bridge.conninfo().c_str());
    for (PGconn* c : {shorter, longer, reader}) ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
    ASSERT_EQ(PQsendQuery(shorter, "SELECT count(*) FROM generate_series(1, 2000) a, generate_series(1, 3000) b"), 1);
    usleep(100000);
    const char* count = "SELECT count(*) FROM generate_series(1, $1) a, generate_series(1, 20000) b";
    const Oid types[] = {23};
    const char* values[] = {"20000"};
    ASSERT_EQ(params ? PQsendQueryParams(longer, count, 1, types, values, nullptr, nullptr, 0)
                     : PQsendQuery(longer, "SELECT count(*) FROM generate_series(1, 20000) a, generate_series(1, 20000) b"),
              1);
    ASSERT_TRUE(answered_within(shorter, 60)) << "the short read waited for the long one";
    expect_answer(shorter, "6000000");
    EXPECT_EQ(scalar(reader, "SELECT 1"), "1");
    PQconsumeInput(longer);
    EXPECT_EQ(PQisBusy(longer), 1) << "the count ended before the reads";
    cancel_running(longer);
    EXPECT_EQ(scalar(longer, "SELECT count(*) FROM generate_series(1, 3)"), "3");
    EXPECT_EQ(scalar(shorter, "SELECT 2"), "2");
    for (PGconn* c : {shorter, longer, reader}) PQfinish(c);
  }
}

// A cancel of a statement that waits for its turn behind another's (in the
// socket while a statement that may not pause runs, or yielded to a read
// it came in the pause of) ends it when its turn comes; it was lost, and
// the statement ran to its end. A session with nothing outstanding ignores
// a cancel, as PostgreSQL's idle backend does.
TEST(Bridge, ACancelOfAStatementThatWaitsForItsTurnEndsIt) {
  const char* kLongCount = "SELECT count(*) FROM generate_series(1, 20000) a, generate_series(1, 20000) b";
  for (bool yielded : {false, true}) {
    SCOPED_TRACE(yielded ? "yielded" : "behind one that may not pause");
    Bridge bridge("");
    PGconn* first = PQconnectdb(bridge.conninfo().c_str());
    PGconn* waiting = PQconnectdb(bridge.conninfo().c_str());
    for (PGconn* c : {first, waiting}) ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
    // An idle session's cancel changes nothing for its next statement.
    char error[256];
    PGcancel* idle = PQgetCancel(waiting);
    ASSERT_EQ(PQcancel(idle, error, sizeof error), 1) << error;
    PQfreeCancel(idle);
    usleep(100000);
    EXPECT_EQ(scalar(waiting, "SELECT count(*) FROM generate_series(1, 3000) a, generate_series(1, 1000) b"), "3000000");
    ASSERT_EQ(PQsendQuery(first, yielded ? "SELECT count(*) FROM generate_series(1, 2000) a, generate_series(1, 3000) b"
                                         : "SELECT count(*) FROM generate_series(1, 20000) a, "
                                           "generate_series(1, 20000) b WHERE random() >= 0"),
              1);
    usleep(100000);
    ASSERT_EQ(PQsendQuery(waiting, kLongCount), 1);
    usleep(yielded ? 20000 : 200000);
    PGcancel* cancel = PQgetCancel(waiting);
    ASSERT_EQ(PQcancel(cancel, error, sizeof error), 1) << error;
    PQfreeCancel(cancel);
    usleep(100000);
    if (yielded) {
      ASSERT_TRUE(answered_within(first, 60));
      while (PGresult* r = PQgetResult(first)) PQclear(r);
    } else {
      cancel_running(first);
    }
    ASSERT_TRUE(answered_within(waiting, 20)) << "the cancelled statement ran on";
    PGresult* r = PQgetResult(waiting);
    EXPECT_STREQ(PQresultErrorField(r, PG_DIAG_SQLSTATE), "57014");
    PQclear(r);
    while (PGresult* rest = PQgetResult(waiting)) PQclear(rest);
    EXPECT_EQ(scalar(waiting, "SELECT 5"), "5");
    for (PGconn* c : {first, waiting}) PQfinish(c);
  }
}

// A long statement that may not pause holds the other sessions' reads until
// it ends: one of a serializable block, and one whose text calls a function
// that a pause may not run. Its cancel still ends it.
TEST(Bridge, ALongStatementThatMayNotPauseHoldsOtherReads) {
  struct Case {
    const char* before;
    const char* sql;
  };
  const Case kCases[] = {
      {"BEGIN ISOLATION LEVEL SERIALIZABLE", "SELECT count(*) FROM generate_series(1, 20000) a, generate_series(1, 20000) b"},
      {"", "SELECT count(*) FROM generate_series(1, 20000) a, generate_series(1, 20000) b WHERE random() >= 0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.before) + " " + c.sql);
    Bridge bridge("");
    PGconn* runner = PQconnectdb(bridge.conninfo().c_str());
    PGconn* reader = PQconnectdb(bridge.conninfo().c_str());
    ASSERT_EQ(PQstatus(runner), CONNECTION_OK) << PQerrorMessage(runner);
    ASSERT_EQ(PQstatus(reader), CONNECTION_OK) << PQerrorMessage(reader);
    if (*c.before) {
      EXPECT_EQ(scalar(runner, c.before), "");
    }
    ASSERT_EQ(PQsendQuery(runner, c.sql), 1);
    usleep(100000);
    ASSERT_EQ(PQsendQuery(reader, "SELECT 1"), 1);
    expect_waiting(reader);  // 200 ms in which the read must wait
    cancel_running(runner);
    expect_answer(reader, "1");
    PQfinish(reader);
    PQfinish(runner);
  }
}

TEST(Bridge, AdvisoryLocksAcrossTwoSessions) {
  Bridge bridge("");
  PGconn* a = PQconnectdb(bridge.conninfo().c_str());
  PGconn* b = PQconnectdb(bridge.conninfo().c_str());
  ASSERT_EQ(PQstatus(a), CONNECTION_OK) << PQerrorMessage(a);
  ASSERT_EQ(PQstatus(b), CONNECTION_OK) << PQerrorMessage(b);
  std::string notices;
  PQsetNoticeReceiver(a, keep_notice, &notices);

  EXPECT_EQ(scalar(a, "SELECT pg_advisory_lock_shared(1)"), "");
  EXPECT_EQ(scalar(b, "SELECT pg_try_advisory_lock_shared(1)"), "t");
  EXPECT_EQ(scalar(b, "SELECT pg_try_advisory_lock(1)"), "f");

  EXPECT_EQ(scalar(a, "SELECT pg_advisory_lock(5)"), "");
  EXPECT_EQ(scalar(a, "SELECT pg_advisory_lock(5)"), "");
  EXPECT_EQ(scalar(b, "SELECT pg_try_advisory_lock(5)"), "f");
  EXPECT_EQ(scalar(a, "SELECT pg_advisory_unlock(5)"), "t");
  EXPECT_EQ(scalar(a, "SELECT pg_advisory_unlock(5)"), "t");
  EXPECT_EQ(scalar(a, "SELECT pg_advisory_unlock(5)"), "f");
  EXPECT_EQ(notices, "WARNING 01000 you don't own a lock of type ExclusiveLock\n");

  EXPECT_EQ(scalar(a, "SELECT pg_advisory_lock(9)"), "");
  ASSERT_EQ(PQsendQuery(b, "SELECT pg_advisory_lock(9)::text || 'woke'"), 1);
  expect_waiting(b);  // 200 ms in which the waiter must stay parked
  EXPECT_EQ(scalar(a, "SELECT pg_advisory_unlock(9)"), "t");
  PGresult* woke = PQgetResult(b);
  EXPECT_EQ(PQresultStatus(woke), PGRES_TUPLES_OK) << PQresultErrorMessage(woke);
  if (PQresultStatus(woke) == PGRES_TUPLES_OK) {
    EXPECT_STREQ(PQgetvalue(woke, 0, 0), "woke");
  }
  PQclear(woke);
  while (PGresult* rest = PQgetResult(b)) PQclear(rest);
  PQfinish(a);
  PQfinish(b);
}
#endif

#endif  // VELMAR_PG_BRIDGE

}  // namespace
