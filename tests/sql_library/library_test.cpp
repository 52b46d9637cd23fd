// f_pg_library end to end on the in-memory server: open, begin, commit,
// rollback, checkpoint and close, the refusal of transaction control inside
// "query", and the database-name check.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sql/library/library.h"
#include "sql/storage/storage.h"
#include "tests/sql_server/wire_client.h"
#include "value/runtime.h"

namespace pg_library {
namespace {

using rt::Value;

Value entropy() { return Value::bytes(std::string(32, '\x2a')); }
Value clock() { return Value::integer(1765000000000000); }
Value text(std::string_view s) { return Value::text(s); }

Value open_db(std::string_view name) {
  return f_pg_library(Value::list({text("open"), Value(), text(name), Value(), Value(), clock(), entropy()}));
}
Value op(std::string_view word, const Value& state) {
  return f_pg_library(Value::list({text(word), state, text(""), Value::list(), clock(), entropy()}));
}
Value query(const Value& state, std::string_view sql) {
  return f_pg_library(Value::list({text("query"), state, text(sql), Value::list(), clock(), entropy()}));
}
const Value& report_of(const Value& result) { return get(result, library_result::kPayload); }
std::string tag(const Value& result) { return std::string(get(report_of(result), report::kTag).text_view()); }
std::string status(const Value& result) { return std::string(get(report_of(result), report::kStatus).text_view()); }

TEST(Library, OpenBeginCommitRollbackCheckpointClose) {
  Value opened = open_db("shop");
  Value state = get(opened, library_result::kState);
  EXPECT_EQ(status(opened), "I");
  EXPECT_TRUE(get(report_of(opened), report::kError).is_null());
  Value begun = op("begin", state);
  EXPECT_EQ(tag(begun), "BEGIN");
  EXPECT_EQ(status(begun), "T");
  Value committed = op("commit", state);
  EXPECT_EQ(tag(committed), "COMMIT");
  EXPECT_EQ(status(committed), "I");
  op("begin", state);
  Value rolled = op("rollback", state);
  EXPECT_EQ(tag(rolled), "ROLLBACK");
  EXPECT_EQ(status(rolled), "I");
  Value checkpoint = f_pg_library(Value::list({text("checkpoint"), state}));
  EXPECT_TRUE(get(checkpoint, library_result::kPayload).is_bytes());
  EXPECT_TRUE(get(checkpoint, library_result::kDurable).is_null());
  Value closed = f_pg_library(Value::list({text("close"), state, clock()}));
  EXPECT_TRUE(get(closed, library_result::kState).is_null());
  EXPECT_TRUE(get(closed, library_result::kPayload).is_null());
}

// begin, commit and rollback send their word as a simple Query: each
// report, warnings and a failed transaction's ROLLBACK among them, is the
// one the same word gives through Parse, Bind, Describe, Execute and Sync.
TEST(Library, TransactionWordsAnswerAsTheExtendedProtocolDoes) {
  Value lib = get(open_db("shop"), library_result::kState);
  Value ext = get(open_db("shop"), library_result::kState);
  auto extended = [&](std::string_view sql) {
    Value answer = f_pg_server(Value::list({text("data"), ext, Value::integer(1),
                                            f_pl_query_packet(text(sql), Value::list()), clock(), entropy()}));
    return f_pl_report(get(answer, server_answer::kMessages));
  };
  struct Step {
    const char* word;  // a library operation, or null for the query
    const char* sql;
  } steps[] = {{"commit", nullptr},  {"rollback", nullptr}, {"begin", nullptr}, {"begin", nullptr},
               {nullptr, "SELECT 1/0"}, {"commit", nullptr}, {"begin", nullptr}, {nullptr, "CREATE TABLE t (a int)"},
               {"rollback", nullptr}, {"begin", nullptr},  {nullptr, "SELECT 1"}, {"commit", nullptr}};
  for (const Step& s : steps) {
    Value mine = report_of(s.word ? op(s.word, lib) : query(lib, s.sql));
    Value theirs = extended(s.word ? s.word : s.sql);
    EXPECT_TRUE(rt::deep_equal(mine, theirs)) << (s.word ? s.word : s.sql);
  }
  EXPECT_EQ(list_items(report_of(op("commit", lib)), report::kNotices).size(), 1u);
}

// A library query's report is decoded from the session's outbox, with the
// columns of recent RowDescriptions kept beside their bytes. Each report
// must be the one the same bytes give through f_pg_server and f_pl_report,
// on the same state between library queries (the step's hold on the
// output ends with the step), through more column shapes than are kept,
// after a rename that keeps the statement text, and for a packet too
// long for the stack.
TEST(Library, ReportsAreTheAnswerFramesDecodedAsTheServerSendsThem) {
  Value lib = get(open_db("shop"), library_result::kState);
  Value ext = get(open_db("shop"), library_result::kState);
  auto extended = [&](const Value& state, const std::string& sql, const Value& parameters) {
    Value answer = f_pg_server(Value::list({text("data"), state, Value::integer(1),
                                            f_pl_query_packet(text(sql), parameters), clock(), entropy()}));
    return f_pl_report(get(answer, server_answer::kMessages));
  };
  const std::string wide = "SELECT '" + std::string(700, 'w') + "' AS w, 2 AS two";
  const std::vector<std::string> script = {
      "CREATE TABLE t (a int, b text)", "INSERT INTO t VALUES (1, 'x'), (2, NULL)",
      "SELECT a, b FROM t ORDER BY a",  "SELECT b FROM t ORDER BY a",
      "SELECT a AS c1 FROM t",          "SELECT a AS c2 FROM t",
      "SELECT a AS c3 FROM t",          "SELECT a AS c4 FROM t",
      "SELECT a, b FROM t ORDER BY a",  "SELECT 1/0",
      "DROP TABLE IF EXISTS nothing",   "ALTER TABLE t RENAME COLUMN b TO bb",
      "SELECT a, bb FROM t ORDER BY a", "SELECT * FROM t ORDER BY a",
      "ALTER TABLE t RENAME COLUMN bb TO b", "SELECT * FROM t ORDER BY a",
      wide,                             "SELECT $1::int + $2::int AS s"};
  Value params = Value::list({Value::list({text("40"), Value::integer(23)}), Value::list({text("2"), Value::integer(23)})});
  for (int round = 0; round < 2; ++round) {
    for (const std::string& sql : script) {
      if (round == 1 && sql.rfind("CREATE", 0) == 0) continue;
      const Value& p = sql.find('$') != std::string::npos ? params : Value::list();
      Value mine = report_of(f_pg_library(Value::list({text("query"), lib, text(sql), p, clock(), entropy()})));
      Value theirs = extended(ext, sql, p);
      EXPECT_TRUE(rt::deep_equal(mine, theirs)) << sql;
      // The library's own session answers a server step on its state whole.
      Value again = extended(lib, "SELECT 7 AS seven", Value::list());
      EXPECT_EQ(list_items(again, report::kRows).size(), 1u) << sql;
    }
  }
  // Columns shared between reports are frozen: a report's host cannot
  // change the next one's.
  Value first = report_of(query(lib, "SELECT a, b FROM t ORDER BY a"));
  EXPECT_THROW(rt::r_append(get(first, report::kColumns), Value()), rt::ArgumentError);
  Value second = report_of(query(lib, "SELECT a, b FROM t ORDER BY a"));
  EXPECT_EQ(list_items(second, report::kColumns).size(), 2u);
}

// A library step may wake another connection of the same state (one the
// host drives through f_pg_server) whose answer that step sends. The
// library's report is its own session's answer alone: the other
// connection's UPDATE must not become the report of the COMMIT that freed
// its row.
TEST(Library, AReportHoldsOnlyItsOwnSessionsAnswer) {
  Value lib = get(open_db("shop"), library_result::kState);
  query(lib, "CREATE TABLE t (a int)");
  query(lib, "INSERT INTO t VALUES (1)");
  auto other = [&](const char* word, const Value& data) {
    return f_pg_server(Value::list({text(word), lib, Value::integer(2), data, clock(), entropy()}));
  };
  other("connect", Value::integer(2));
  other("data", Value::bytes(server_test::startup({{"user", "postgres"}, {"database", "shop"}})));
  op("begin", lib);
  EXPECT_EQ(tag(query(lib, "UPDATE t SET a = 2")), "UPDATE 1");
  Value waiting = other("data", Value::bytes(server_test::query("UPDATE t SET a = a + 10")));
  EXPECT_TRUE(list_items(waiting, server_answer::kMessages).empty());  // parked on the row
  Value committed = op("commit", lib);
  EXPECT_EQ(tag(committed), "COMMIT");
  EXPECT_EQ(status(committed), "I");
  EXPECT_EQ(list_items(report_of(committed), report::kResults).size(), 1u);
  Value counted = report_of(query(lib, "SELECT a FROM t"));
  EXPECT_EQ(record_items(list_items(counted, report::kRows).front()).front().text_view(), "12");
}

// Statements run in contexts a session keeps from the one before: what one
// statement left there (notices, reported settings, parameter types) never
// reaches the next, and the kept context holds nothing of the engine (a
// context holding the state or its session would keep them alive forever).
TEST(Library, AStatementStartsCleanAfterOneThatLeftNoticesSettingsAndTypes) {
  Value state = get(open_db("shop"), library_result::kState);
  auto run = [&](std::string_view sql, const Value& parameters) {
    return report_of(f_pg_library(Value::list({text("query"), state, text(sql), parameters, clock(), entropy()})));
  };
  auto first_value = [](const Value& report) {
    return std::string(record_items(list_items(report, report::kRows).front()).front().text_view());
  };
  Value pair = Value::list({text("41"), Value::integer(23)});
  EXPECT_EQ(first_value(run("SELECT $1::int + 1", Value::list({pair}))), "42");
  Value notice = run("DROP TABLE IF EXISTS nothing_here", Value::list());
  EXPECT_EQ(list_items(notice, report::kNotices).size(), 1u);
  Value set = run("SET application_name = 'kept'", Value::list());
  EXPECT_TRUE(get(set, report::kError).is_null());
  Value plain = run("SELECT 1", Value::list());
  EXPECT_TRUE(list_items(plain, report::kNotices).empty());
  EXPECT_TRUE(get(plain, report::kError).is_null());
  // An untyped parameter takes its type from this statement, not from the int of the first.
  Value untyped = run("SELECT $1", Value::list({Value::list({text("abc"), Value::integer(0)})}));
  EXPECT_EQ(first_value(untyped), "abc");
  EXPECT_EQ(get(list_items(untyped, report::kColumns).front(), report_column::kTypeOid).text_view(), "25");
  const Value& session = list_items(state, server::kSessions).front();
  const Value& spare = get(session, sess::kSpareCtx);
  ASSERT_TRUE(spare.is_list());
  for (size_t slot = 0; slot < ctx::kSize; ++slot) {
    const Value& v = get(spare, slot);
    EXPECT_TRUE(v.is_null() || (v.is_list() && v.items().empty())) << "slot " << slot;
  }
}

TEST(Library, QueryRefusesTransactionControlAndRunsNothing) {
  Value state = get(open_db("shop"), library_result::kState);
  // Texts around the longest whose verdict is kept, too.
  const std::string padded = "SELECT 1;" + std::string(241, ' ');
  for (const std::string& sql : {std::string("SELECT 1; COMMIT"), std::string("BEGIN"), std::string("SAVEPOINT a"),
                                 std::string("COPY t FROM STDIN"), padded + "BEGIN ", padded + "BEGIN", padded + "COMMIT",
                                 padded + " COMMIT"}) {
    Value result = query(state, sql);
    EXPECT_TRUE(get(result, library_result::kState).same(state)) << sql;
    EXPECT_TRUE(get(result, library_result::kDurable).is_null());
    const Value& error = get(report_of(result), report::kError);
    ASSERT_TRUE(error.is_list()) << sql;
    EXPECT_EQ(get(error, report_error::kSqlstate).text_view(), "0A000");
    EXPECT_EQ(get(error, report_error::kMessage).text_view(),
              "Use the transaction API; COPY and manual transaction control are not supported by this alpha");
    EXPECT_EQ(status(result), "");
  }
  // A script that does not parse goes to the server, whose parser answers.
  Value broken = query(state, "BEGIN; SELEC 1");
  EXPECT_EQ(get(get(report_of(broken), report::kError), report_error::kSqlstate).text_view(), "42601");
  // Texts met again keep their own verdicts, among many texts of one
  // length: a refused one never runs, an allowed one always does.
  query(state, "CREATE TABLE t (a int)");
  std::vector<std::pair<std::string, bool>> texts;
  for (int i = 10; i < 30; ++i) {
    texts.push_back({"INSERT INTO t VALUES (" + std::to_string(i) + ")", false});  // 25 bytes
    texts.push_back({"COPY t FROM STDIN --  " + std::to_string(i) + " ", true});
    texts.push_back({"ROLLBACK      --      " + std::to_string(i) + " ", true});
  }
  for (int round = 0; round < 2; ++round) {
    for (const auto& [sql, refused] : texts) {
      ASSERT_EQ(sql.size(), 25u);
      Value result = query(state, sql);
      const Value& error = get(report_of(result), report::kError);
      EXPECT_EQ(!error.is_null() && get(error, report_error::kSqlstate).text_view() == "0A000", refused) << sql;
    }
  }
  Value counted = query(state, "SELECT count(*) FROM t");
  EXPECT_EQ(record_items(list_items(report_of(counted), report::kRows).front()).front().text_view(), "40");
}

TEST(Library, MisuseRaisesItsOwnMessages) {
  struct Case {
    std::string name;
    bool ok;
  } names[] = {{std::string(48, 'a'), true}, {std::string(49, 'a'), false}, {"", false},
               {"a.b", false},                {"a b", false},              {"caf\xc3\xa9", false}};
  for (const Case& c : names) {
    if (c.ok) {
      EXPECT_NO_THROW(open_db(c.name));
      continue;
    }
    try {
      open_db(c.name);
      ADD_FAILURE() << c.name;
    } catch (const rt::ArgumentError& e) {
      EXPECT_EQ(e.message(), "Invalid database name");
    }
  }
  Value state = get(open_db("shop"), library_result::kState);
  for (const char* word : {"Begin", "QUERY", "vacuum"}) {
    try {
      op(word, state);
      ADD_FAILURE() << word;
    } catch (const rt::ArgumentError& e) {
      EXPECT_EQ(e.message(), "Unknown library operation");
    }
  }
  EXPECT_THROW(f_pg_library(Value::list({text("open"), Value(), text("x"), Value(), Value(), clock(),
                                         Value::bytes("abc")})),
               rt::ArgumentError);
  // A zero byte in the text fails every time, whether its verdict is kept
  // (short texts, the same value again) or not (long ones); the zero-free
  // text of the same length still runs.
  for (size_t length : {size_t(12), size_t(400)}) {
    std::string zero = "SELECT 1;" + std::string(length - 9, ' ');
    zero[length - 2] = '\0';
    const Value sql = text(zero);
    for (int round = 0; round < 2; ++round) {
      try {
        f_pg_library(Value::list({text("query"), state, sql, Value::list(), clock(), entropy()}));
        ADD_FAILURE() << length;
      } catch (const rt::ArgumentError& e) {
        EXPECT_EQ(e.message(), "SQL cannot contain NUL");
      }
    }
    zero[length - 2] = ' ';
    EXPECT_TRUE(get(report_of(query(state, zero)), report::kError).is_null()) << length;
  }
}

TEST(Library, ConfiguredPasswordsStayOutOfTheImage) {
  Value state = get(f_pg_server(Value::list({text("init"), Value(),
                                             Value::list({Value::list({text("user"), text("alice"), text("s3cr3t-pw")})})})),
                    server_answer::kState);
  for (const char* format : {"binary", "text"}) {
    Value image = get(f_pg_server(Value::list({text("checkpoint"), state, text(format)})), library_result::kPayload);
    EXPECT_EQ(image.bytes_view().find("s3cr3t-pw"), std::string_view::npos) << format;
  }
}

}  // namespace
}  // namespace pg_library
