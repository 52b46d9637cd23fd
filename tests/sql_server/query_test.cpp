// The simple and extended query protocols at the server step: command tags,
// ReadyForQuery states, errors and the skip-to-Sync rule.
#include <gtest/gtest.h>

#include "tests/sql_server/wire_client.h"

namespace server_test {
namespace {

struct Flow {
  std::string sql;
  std::string expected;
};

TEST(SimpleQuery, TransactionControlTagsAndStates) {
  std::vector<Flow> flows = {
      {"BEGIN", "C:BEGIN Z:T"},
      {"COMMIT", "C:COMMIT Z:I"},
      {"BEGIN; COMMIT", "C:BEGIN C:COMMIT Z:I"},
      {"BEGIN; ROLLBACK", "C:BEGIN C:ROLLBACK Z:I"},
      {"COMMIT", "N:25P01 C:COMMIT Z:I"},
      {"ROLLBACK", "N:25P01 C:ROLLBACK Z:I"},
      {"BEGIN; BEGIN", "C:BEGIN N:25001 C:BEGIN Z:T"},
      {"SAVEPOINT a; RELEASE a; ROLLBACK TO a", "C:SAVEPOINT C:RELEASE E:3B001 Z:E"},
      {"SHOW server_version", "E:25P02 Z:E"},
      {"ROLLBACK", "C:ROLLBACK Z:I"},
      {"SAVEPOINT a", "E:25P01 Z:I"},
      {"", "I Z:I"},
      {" ; -- nothing\n;", "I Z:I"},
      {"SELEC 1", "E:42601 Z:I"},
      {"DELETE FROM t", "E:42P01 Z:I"},
      {"BEGIN; DELETE FROM t; COMMIT", "C:BEGIN E:42P01 Z:E"},
      {"COMMIT", "C:ROLLBACK Z:I"},
      {"BEGIN ISOLATION LEVEL SERIALIZABLE; SHOW transaction_isolation",
       "C:BEGIN T:42 D:18 C:SHOW Z:T"},
      {"COMMIT; SHOW transaction_isolation", "C:COMMIT T:42 D:20 C:SHOW Z:I"},
      {"DISCARD ALL", "C:DISCARD ALL Z:I"},
      {"BEGIN; DISCARD ALL", "C:BEGIN E:25001 Z:E"},
      {"ROLLBACK", "C:ROLLBACK Z:I"},
      {"BEGIN; SAVEPOINT a; DELETE FROM t", "C:BEGIN C:SAVEPOINT E:42P01 Z:E"},
      {"ROLLBACK TO a", "C:ROLLBACK Z:T"},
      {"COMMIT", "C:COMMIT Z:I"},
      // Tags name the statement as written.
      {"START TRANSACTION READ WRITE; COMMIT", "C:START TRANSACTION C:COMMIT Z:I"},
      {"SET work_mem TO DEFAULT; SET TIME ZONE DEFAULT; RESET work_mem", "C:SET S:TimeZone C:SET C:RESET Z:I"},
  };
  Harness h;
  h.open(1);
  for (const Flow& f : flows) EXPECT_EQ(summary(h.send(1, query(f.sql))), f.expected) << f.sql;
}

// A COMMIT inside a Query ends the transaction of the statements before it,
// the implicit one (with PostgreSQL's warning) as well as a block: a later
// statement's failure undoes only what follows, and the journal holds the
// committed rows, so an engine restored from the image and the journal has
// them too.
TEST(SimpleQuery, ACommitKeepsEarlierStatementsWhenALaterOneFails) {
  std::vector<Flow> flows = {
      {"INSERT INTO t VALUES (1); COMMIT; SELECT 1/0", "C:INSERT 0 1 N:25P01 C:COMMIT E:22012 Z:I"},
      {"BEGIN; INSERT INTO t VALUES (2); COMMIT; INSERT INTO t VALUES ('x')",
       "C:BEGIN C:INSERT 0 1 C:COMMIT E:22P02 Z:I"},
      {"INSERT INTO t VALUES (3); ROLLBACK; INSERT INTO t VALUES (4); COMMIT; SELECT 1/0",
       "C:INSERT 0 1 N:25P01 C:ROLLBACK C:INSERT 0 1 N:25P01 C:COMMIT E:22012 Z:I"},
      {"INSERT INTO t VALUES (5); COMMIT AND CHAIN", "C:INSERT 0 1 E:25P01 Z:I"},
  };
  Harness h;
  h.open(1);
  h.send(1, query("CREATE TABLE t (a int)"));
  Value image = pg_library::f_im_checkpoint(h.state, Value::text("binary"));
  pg_library::f_im_durable(h.state);
  std::string journal;
  for (const Flow& f : flows) {
    EXPECT_EQ(summary(h.send(1, query(f.sql))), f.expected) << f.sql;
    Value d = pg_library::f_im_durable(h.state);
    if (d.is_list()) journal += rt::item_at(d, pg_library::durable::kJournal).bytes_view();
  }
  // The one field of the one row, the rows kept in order.
  auto kept = [](Harness& on) {
    std::vector<Msg> ms = on.send(1, query("SELECT string_agg(a::text, ',' ORDER BY a) FROM t"));
    return ms.size() > 1 && ms[1].type == 'D' ? ms[1].body.substr(6) : summary(ms);
  };
  EXPECT_EQ(kept(h), "1,2,4");
  Harness again;
  pg_library::f_im_restore(again.state, image);
  pg_library::f_im_replay(again.state, Value::bytes(journal));
  again.open(1);
  EXPECT_EQ(kept(again), "1,2,4");
}

TEST(SimpleQuery, ErrorsCarryTheirFields) {
  Harness h;
  h.open(1);
  std::vector<Msg> ms = h.send(1, query("SELECT pg_notify('', '')"));
  EXPECT_EQ(field(ms[0], 'S'), "ERROR");
  EXPECT_EQ(field(ms[0], 'M'), "channel name cannot be empty");
  EXPECT_EQ(field(ms[0], 'P'), "");
  ms = h.send(1, query("SELECT (1"));
  EXPECT_EQ(field(ms[0], 'C'), "42601");
  EXPECT_NE(field(ms[0], 'P'), "");
  // The nesting budget's error carries PostgreSQL's hint.
  h.send(1, query("CREATE FUNCTION deeper(n int) RETURNS int AS 'SELECT deeper(n + 1)' LANGUAGE sql"));
  ms = h.send(1, query("SELECT deeper(1)"));
  EXPECT_EQ(field(ms[0], 'C'), "54001");
  EXPECT_EQ(field(ms[0], 'H'),
            "Increase the configuration parameter \"max_stack_depth\" (currently 2048kB), after ensuring the "
            "platform's stack depth limit is adequate.");
}

TEST(SimpleQuery, MessagesSplitAcrossStepsAndJoinedInOne) {
  Harness h;
  h.open(1);
  std::string q = query("BEGIN");
  EXPECT_TRUE(h.send(1, q.substr(0, 3)).empty());
  EXPECT_EQ(summary(h.send(1, q.substr(3))), "C:BEGIN Z:T");
  EXPECT_EQ(summary(h.send(1, query("COMMIT") + query("COMMIT"))), "C:COMMIT Z:I N:25P01 C:COMMIT Z:I");
}

TEST(SimpleQuery, ProtocolViolationsClose) {
  struct Case {
    std::string bytes;
    std::string message;
  };
  std::string length3 = "Q";
  put32(length3, 3);
  std::string huge = "Q";
  put32(huge, (1u << 30) + 1);
  std::vector<Case> cases = {
      {frame('Z', ""), "invalid frontend message type 90"},
      {frame('p', ""), "invalid frontend message type 112"},
      {frame('Q', "no terminator"), "invalid message format"},
      {length3, "invalid message length"},
      {huge, "invalid message length"},
      {describe('X', ""), "invalid DESCRIBE message subtype"},
  };
  for (const Case& c : cases) {
    Harness h;
    h.open(1);
    std::vector<Msg> ms = h.send(1, c.bytes);
    ASSERT_FALSE(ms.empty()) << c.message;
    EXPECT_EQ(field(ms.back(), 'S'), "FATAL");
    EXPECT_EQ(field(ms.back(), 'M'), c.message);
    EXPECT_EQ(rt::item_at(h.last, pg_library::step_result::kClosed).items().size(), 1u);
  }
}

// Each message is read under the phase the one before it left: a query
// that follows the startup packet in the same bytes runs, and nothing runs
// after a message that closed the session.
TEST(Framing, PhaseChangesWithinOneChunk) {
  Harness h;
  h.step("connect", 1, Value::integer(7));
  std::vector<Msg> ms = h.send(1, startup({{"user", "postgres"}, {"database", "postgres"}}) + query("SELECT 1"));
  ASSERT_GE(ms.size(), 4u);
  EXPECT_EQ(types(ms).substr(0, 1), "R");
  EXPECT_EQ(types({ms.end() - 4, ms.end()}), "TDCZ");
  EXPECT_EQ(tag(ms[ms.size() - 2]), "SELECT 1");

  Harness closed;
  closed.open(1);
  ms = closed.send(1, frame('Z', "") + query("SELECT 1"));
  ASSERT_EQ(ms.size(), 1u);
  EXPECT_EQ(field(ms[0], 'S'), "FATAL");
}

TEST(Framing, TypedMessagesAreBoundedBeforeAuthentication) {
  Harness h(Value::list({Value::list({Value::text("auth"), Value::text("password")})}));
  h.step("connect", 1, Value::integer(0));
  EXPECT_EQ(types(h.send(1, startup({{"user", "postgres"}}))), "R");
  std::string big = "p";
  put32(big, 10001);
  std::vector<Msg> ms = h.send(1, big);
  ASSERT_EQ(ms.size(), 1u);
  EXPECT_EQ(field(ms[0], 'M'), "invalid message length");
}

TEST(ExtendedQuery, BatchOfShow) {
  Harness h;
  h.open(1);
  std::vector<Msg> ms =
      h.send(1, parse("", "SHOW TimeZone") + bind("", "", {}) + describe('P', "") + execute("") + sync());
  EXPECT_EQ(summary(ms), "1 2 T:29 D:9 C:SHOW Z:I");
  EXPECT_EQ(ms[3].body.substr(6), "UTC");
  // Describe of a statement: no parameters, then its row description.
  ms = h.send(1, parse("s", "SHOW DateStyle") + describe('S', "s") + sync());
  EXPECT_EQ(summary(ms), "1 t T:30 Z:I");
  ms = h.send(1, parse("s", "SHOW DateStyle") + sync());
  EXPECT_EQ(summary(ms), "E:42P05 Z:I");
}

TEST(ExtendedQuery, ErrorsSkipToSync) {
  Harness h;
  h.open(1);
  std::vector<Msg> ms = h.send(1, bind("", "missing", {}) + parse("", "SHOW TimeZone") + execute("") + sync());
  EXPECT_EQ(summary(ms), "E:26000 Z:I");
  ms = h.send(1, parse("", "SHOW TimeZone") + bind("", "", {"1"}) + sync());
  EXPECT_EQ(summary(ms), "1 E:08P01 Z:I");
  EXPECT_EQ(field(ms[1], 'M'), "bind message supplies 1 parameters, but prepared statement \"\" requires 0");
  ms = h.send(1, execute("nowhere") + sync());
  EXPECT_EQ(summary(ms), "E:34000 Z:I");
  ms = h.send(1, parse("", "SELECT 1; SELECT 2") + sync());
  EXPECT_EQ(summary(ms), "E:42601 Z:I");
  ms = h.send(1, parse("", "") + bind("", "", {}) + describe('P', "") + execute("") + sync());
  EXPECT_EQ(summary(ms), "1 2 n I Z:I");
}

// The protocol counts parameters and formats in 16 bits without a sign:
// 40,000 and 65,535 parameters (what a driver sends for a long IN list or
// a multi-row INSERT) bind as PostgreSQL's do.
TEST(ExtendedQuery, ParameterCountsPast32767Bind) {
  Harness h;
  h.open(1);
  for (int n : {40000, 65535}) {
    std::string sql = "SELECT count(*) FROM generate_series(1, 5) g WHERE g IN (";
    std::vector<std::string> texts;
    for (int i = 1; i <= n; ++i) {
      sql += (i > 1 ? ",$" : "$") + std::to_string(i);
      texts.push_back(std::to_string(i % 4));
    }
    std::vector<const char*> params;
    for (const std::string& t : texts) params.push_back(t.c_str());
    std::vector<Msg> ms = h.send(1, parse("", sql + ")", std::vector<uint32_t>(size_t(n), 23)) +
                                        server_test::bind("", "", params) + execute("") + sync());
    ASSERT_EQ(summary(ms), "1 2 D:7 C:SELECT 1 Z:I") << n;
    EXPECT_EQ(ms[2].body.substr(6), "3") << n;
  }
}

TEST(ExtendedQuery, ExecuteSendsRowsInBatches) {
  Harness h;
  h.open(1);
  // SHOW ALL has one row per setting: 41.
  std::vector<Msg> ms = h.send(1, parse("", "SHOW ALL") + bind("p", "", {}) + execute("p", 39) + execute("p", 2) +
                                      execute("p", 2) + sync());
  std::string expected = "12" + std::string(39, 'D') + "s" + "DDC" + "C" + "Z";
  EXPECT_EQ(types(ms), expected);
  // The portal is gone after Sync.
  EXPECT_EQ(types(h.send(1, execute("p") + sync())), "EZ");
}

TEST(ExtendedQuery, PortalsInABlockLiveUntilItEnds) {
  Harness h;
  h.open(1);
  EXPECT_EQ(summary(h.send(1, query("BEGIN"))), "C:BEGIN Z:T");
  std::vector<Msg> ms = h.send(1, parse("", "SHOW ALL") + bind("p", "", {}) + execute("p", 39) + sync());
  EXPECT_EQ(types(ms), "12" + std::string(39, 'D') + "sZ");
  // Later Syncs and simple queries keep it, and it goes on where it stopped.
  EXPECT_EQ(types(h.send(1, query("SELECT 1"))), "TDCZ");
  EXPECT_EQ(types(h.send(1, execute("p", 1) + sync())), "DsZ");
  // MOVE and FETCH reach it by name, from where Execute left it.
  EXPECT_EQ(summary(h.send(1, query("MOVE FORWARD 5 p"))), "C:MOVE 1 Z:T");
  EXPECT_EQ(types(h.send(1, query("FETCH 1 FROM p"))), "TCZ");
  // A cursor DECLARE opened is described as a portal of the same name.
  EXPECT_EQ(summary(h.send(1, query("DECLARE c CURSOR FOR SELECT 1 AS one, 'x'::text AS two"))),
            "C:DECLARE CURSOR Z:T");
  ms = h.send(1, describe('P', "c") + sync());
  ASSERT_EQ(types(ms), "TZ");
  EXPECT_NE(ms[0].body.find("one"), std::string::npos);
  EXPECT_EQ(types(h.send(1, execute("p") + sync())), "CZ");
  // The block's end ends its portals.
  EXPECT_EQ(summary(h.send(1, query("COMMIT"))), "C:COMMIT Z:I");
  EXPECT_EQ(summary(h.send(1, execute("p") + sync())), "E:34000 Z:I");
}

TEST(ExtendedQuery, ResultFormatCountMustMatchTheColumns) {
  Harness h;
  h.open(1);
  // One code applies to every column; two codes for one column cannot.
  EXPECT_EQ(summary(h.send(1, parse("", "SHOW TimeZone") + bind("", "", {}, {0}) + execute("") + sync())),
            "1 2 D:9 C:SHOW Z:I");
  std::vector<Msg> ms = h.send(1, parse("", "SHOW TimeZone") + bind("", "", {}, {0, 1}) + execute("") + sync());
  EXPECT_EQ(summary(ms), "1 E:08P01 Z:I");
  EXPECT_EQ(field(ms[1], 'M'), "bind message has 2 result formats but query has 1 columns");
}

TEST(ExtendedQuery, TransactionControlThroughExecute) {
  Harness h;
  h.open(1);
  EXPECT_EQ(summary(h.send(1, parse("", "BEGIN") + bind("", "", {}) + execute("") + sync())), "1 2 C:BEGIN Z:T");
  // Parse plans, so the planner's refusal comes at Parse; in the failed
  // block a statement is kept unplanned and refused at Bind.
  EXPECT_EQ(summary(h.send(1, parse("", "DELETE FROM t") + sync())), "E:42P01 Z:E");
  EXPECT_EQ(summary(h.send(1, parse("", "SHOW TimeZone") + bind("", "", {}) + sync())), "1 E:25P02 Z:E");
  EXPECT_EQ(summary(h.send(1, parse("c", "COMMIT") + bind("", "c", {}) + execute("") + sync())),
            "1 2 C:ROLLBACK Z:I");
}

// Named statements and portals are records the session replaces by name:
// each step's answer shows which one a later message finds, after an error
// in the middle of a batch, after DISCARD ALL and Close, and
// while a portal of an unnamed statement outlives the statement's next
// Parse.
TEST(ExtendedQuery, StatementsAndPortalsFoundByNameAfterErrorsAndDiscards) {
  const std::string select_v = "SELECT v FROM t WHERE id = $1";
  const std::string close_s = frame('C', std::string("Ss\0", 3));
  struct Step {
    std::string packet;
    std::string expected;
  };
  const std::vector<Step> steps = {
      // The statement Parse made lives on past the Bind that failed after it.
      {parse("s", select_v, {23}) + bind("p", "s", {"x"}) + execute("p") + sync(), "1 E:22P02 Z"},
      {bind("p", "s", {"2"}) + execute("p") + sync(), "2 D:20 C Z"},
      {parse("s", "SELECT 1") + sync(), "E:42P05 Z"},
      {bind("", "s", {"1"}) + execute("") + bind("", "s", {"2"}) + execute("") + sync(), "2 D:10 C 2 D:20 C Z"},
      {query("DISCARD ALL"), "C Z"},
      {bind("", "s", {"1"}) + execute("") + sync(), "E:26000 Z"},
      {parse("s", "SELECT v + 1 FROM t WHERE id = $1", {23}) + bind("", "s", {"1"}) + execute("") + sync(),
       "1 2 D:11 C Z"},
      {close_s + sync(), "3 Z"},
      {parse("s", select_v, {23}) + close_s + bind("", "s", {"1"}) + sync(), "1 3 E:26000 Z"},
      {parse("s", select_v, {23}) + bind("", "s", {"2"}) + execute("") + sync(), "1 2 D:20 C Z"},
      // In a block a portal outlives its statement's replacement, and runs
      // what it was bound to.
      {query("BEGIN"), "C Z"},
      {parse("", select_v, {23}) + bind("q", "", {"1"}) + sync(), "1 2 Z"},
      {parse("", "SELECT id FROM t WHERE v = $1", {23}) + bind("", "", {"20"}) + execute("") + execute("q") + sync(),
       "1 2 D:2 C D:10 C Z"},
      {bind("q", "s", {"2"}) + sync(), "E:42P03 Z"},
      {query("ROLLBACK"), "C Z"},
      {bind("q", "s", {"2"}) + execute("q") + sync(), "2 D:20 C Z"},
  };
  Harness h;
  h.open(1);
  ASSERT_EQ(types(h.send(1, query("CREATE TABLE t (id int PRIMARY KEY, v int); INSERT INTO t VALUES (1, 10), (2, 20)"))),
            "CCZ");
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(first_values(h.send(1, steps[i].packet)), steps[i].expected) << "step " << i;
  }
}

// The row value or the error (SQLSTATE and message) of an answer.
std::string outcome(const std::vector<Msg>& ms) {
  for (const Msg& m : ms) {
    if (m.type == 'E') return "E:" + field(m, 'C') + " " + field(m, 'M');
  }
  std::string values = first_values(ms);
  size_t at = values.find("D:");
  return at == std::string::npos ? values : values.substr(at, values.find(' ', at) - at);
}

// An int2, int4 or int8 parameter in text reads as the type's input reads
// the same text written as a literal: the plain digits of most messages
// and everything else (spaces, signs, too many digits, out of range, not a
// number), with the same error.
TEST(ExtendedQuery, IntegerParametersReadAsTheirTypesInput) {
  const std::pair<uint32_t, const char*> kTypes[] = {{21, "int2"}, {23, "int4"}, {20, "int8"}};
  const char* const kTexts[] = {"0", "-0", "+7", "007", " 12", "12 ", "-32768", "32768", "-2147483648", "2147483648",
                                "999999999999999", "-999999999999999", "1000000000000000", "9223372036854775807",
                                "-9223372036854775808", "9223372036854775808", "", "-", "+", "1e3", "0x1F", "12a",
                                "--1", "\xef\xbc\x91"};
  Harness h;
  h.open(1);
  for (const auto& [oid, name] : kTypes) {
    for (const char* text : kTexts) {
      SCOPED_TRACE(std::string(name) + " '" + text + "'");
      std::string bound =
          outcome(h.send(1, parse("", "SELECT $1", {oid}) + bind("", "", {text}) + execute("") + sync()));
      std::string literal = outcome(h.send(1, query("SELECT '" + std::string(text) + "'::" + name)));
      EXPECT_EQ(bound, literal);
      EXPECT_NE(bound.find(':'), std::string::npos);
    }
  }
}

// Executing a statement leaves the parameter types it was prepared with, as
// its ParameterDescription shows, whatever the execution binds on the way:
// defaults, domain and check constraints, a view, SQL and
// procedural functions, a trigger, statements bound only at Execute.
TEST(ExtendedQuery, ExecuteLeavesTheStatementsParameterTypes) {
  Harness h;
  h.open(1);
  std::vector<Msg> made = h.send(1, query("CREATE DOMAIN pos AS int CHECK (VALUE > 0);"
                                  "CREATE TABLE t (a int DEFAULT 7, b pos, c text DEFAULT 'x' CHECK (c <> ''),"
                                  " d int DEFAULT 3);"
                                  "CREATE VIEW v AS SELECT a, b FROM t WHERE b > 0;"
                                  "CREATE FUNCTION plus(int) RETURNS int LANGUAGE sql AS 'SELECT $1 + 1';"
                                  "CREATE FUNCTION twice(n int) RETURNS int LANGUAGE plpgsql AS "
                                  "'BEGIN RETURN n * 2; END';"
                                  "CREATE FUNCTION mark() RETURNS trigger LANGUAGE plpgsql AS "
                                  "'BEGIN NEW.c := NEW.c || ''!''; RETURN NEW; END';"
                                  "CREATE TRIGGER m BEFORE INSERT OR UPDATE ON t FOR EACH ROW EXECUTE FUNCTION mark()"));
  ASSERT_EQ(made.back().body, "I");
  for (const Msg& m : made) ASSERT_NE(m.type, 'E') << field(m, 'M');
  struct Case {
    const char* text;
    std::vector<uint32_t> types;
    std::vector<const char*> values;
  };
  const Case kCases[] = {
      {"INSERT INTO t (b) VALUES ($1)", {23}, {"5"}},
      {"INSERT INTO t (b, c) VALUES ($1, $2) RETURNING plus(a), twice(d)", {}, {"6", "y"}},
      {"UPDATE t SET b = plus($1), c = $2 WHERE a = $3 RETURNING c", {0, 25}, {"3", "z", "7"}},
      {"SELECT plus(a), twice($1) FROM v WHERE b = $2", {}, {"4", "4"}},
      {"DELETE FROM t WHERE b = $1 AND c = $2", {23}, {"1", "q"}},
      {"WITH w AS (SELECT $1::int AS k) SELECT count(*) FROM t, w WHERE t.b < w.k", {}, {"9"}},
      {"EXPLAIN SELECT * FROM t WHERE b = $1", {}, {"5"}},
      {"COPY (SELECT $1::int AS k) TO STDOUT", {}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    std::vector<Msg> ms = h.send(1, parse("s", c.text, c.types) + describe('S', "s") + sync());
    ASSERT_GE(ms.size(), 2u);
    ASSERT_EQ(ms[1].type, 't') << field(ms[0], 'M');
    const std::string before = ms[1].body;
    for (int run = 0; run < 2; ++run) {
      ms = h.send(1, server_test::bind("", "s", c.values) + execute("") + sync());
      EXPECT_EQ(ms.back().body, "I");
      for (const Msg& m : ms) EXPECT_NE(m.type, 'E') << field(m, 'M');
    }
    ms = h.send(1, describe('S', "s") + frame('C', std::string("Ss", 3)) + sync());
    ASSERT_GE(ms.size(), 1u);
    EXPECT_EQ(ms[0].body, before);
  }
}

// Execute of a portal that ran in an earlier Execute, each case in a block
// of its own, as PostgreSQL 15 answered the same messages: a portal goes
// on counting the rows this Execute sends, a statement without rows cannot
// run again, and in a failed block no portal runs, however far it got.
TEST(ExtendedQuery, PortalsExecutedAgainAnswerAsPostgres15) {
  auto answer = [](const std::vector<Msg>& ms) {
    std::string out;
    for (const Msg& m : ms) {
      if (!out.empty()) out += ' ';
      if (m.type == 'C') {
        out += "C:" + tag(m);
      } else if (m.type == 'E') {
        out += "E:" + field(m, 'C');
      } else if (m.type == 'Z') {
        out += "Z:" + m.body;
      } else {
        out += m.type;
      }
    }
    return out;
  };
  auto run = [](const std::string& sql, const std::string& portal, uint32_t limit) {
    return parse("", sql) + bind(portal, "", {}) + execute(portal, limit) + sync();
  };
  auto again = [](const std::string& portal, uint32_t limit) { return execute(portal, limit) + sync(); };
  struct Step {
    std::string packet;
    std::string expected;
  };
  const std::vector<std::vector<Step>> cases = {
      {{run("UPDATE t2 SET a = a + 1", "u", 0), "1 2 C:UPDATE 3 Z:T"}, {again("u", 0), "E:55000 Z:E"}},
      {{run("DELETE FROM t2", "d", 0), "1 2 C:DELETE 3 Z:T"}, {again("d", 0), "E:55000 Z:E"}},
      {{run("SET search_path = public", "z", 0), "1 2 C:SET Z:T"}, {again("z", 0), "E:55000 Z:E"}},
      {{run("SELECT a FROM t2", "r", 2), "1 2 D D s Z:T"},
       {again("r", 2), "D C:SELECT 1 Z:T"},
       {again("r", 2), "C:SELECT 0 Z:T"},
       {again("r", 0), "C:SELECT 0 Z:T"}},
      {{run("UPDATE t2 SET a = a + 1 RETURNING a", "w", 2), "1 2 D D s Z:T"},
       {again("w", 2), "D C:UPDATE 1 Z:T"},
       {again("w", 0), "C:UPDATE 0 Z:T"}},
      {{run("INSERT INTO t2 VALUES (5), (6) RETURNING a", "i", 1), "1 2 D s Z:T"},
       {again("i", 5), "D C:INSERT 0 1 Z:T"},
       {again("i", 0), "C:INSERT 0 0 Z:T"}},
      {{run("SHOW TimeZone", "h", 0), "1 2 D C:SHOW Z:T"}, {again("h", 0), "C:SHOW Z:T"}},
      {{run("SELECT a FROM t2", "x", 1), "1 2 D s Z:T"},
       {query("SELECT 1/0"), "E:22012 Z:E"},
       {again("x", 1), "E:25P02 Z:E"}},
      {{run("SELECT a FROM t2", "y", 0), "1 2 D D D C:SELECT 3 Z:T"},
       {query("SELECT 1/0"), "E:22012 Z:E"},
       {again("y", 0), "E:25P02 Z:E"}},
  };
  Harness h;
  h.open(1);
  ASSERT_EQ(types(h.send(1, query("CREATE TABLE t2 (a int); INSERT INTO t2 VALUES (1), (2), (3)"))), "CCZ");
  for (size_t c = 0; c < cases.size(); ++c) {
    ASSERT_EQ(answer(h.send(1, query("BEGIN"))), "C:BEGIN Z:T");
    for (const Step& step : cases[c]) EXPECT_EQ(answer(h.send(1, step.packet)), step.expected) << "case " << c;
    ASSERT_EQ(answer(h.send(1, query("ROLLBACK"))), "C:ROLLBACK Z:I");
  }
  std::vector<Msg> ms = h.send(1, query("BEGIN") + run("DELETE FROM t2", "d", 0) + again("d", 0));
  ASSERT_EQ(answer(ms), "C:BEGIN Z:T 1 2 C:DELETE 3 Z:T E:55000 Z:E");
  EXPECT_EQ(field(ms[6], 'M'), "portal \"d\" cannot be run");
}

}  // namespace
}  // namespace server_test

namespace server_test {
namespace {

const rt::ValueList& parse_cache(Harness& h) { return rt::item_at(h.state, pg_library::server::kParseCache).items(); }
size_t cache_size(Harness& h) { return parse_cache(h).size(); }

TEST(ParseCache, KeepsInsertionOrderAndNoPasswords) {
  Harness h;
  h.open(1);
  for (int i = 0; i < 129; ++i) h.send(1, query("SHOW TimeZone -- " + std::to_string(i)));
  EXPECT_EQ(cache_size(h), 65u);
  ASSERT_FALSE(parse_cache(h).empty());
  const Value& oldest = parse_cache(h).front();
  EXPECT_EQ(rt::item_at(oldest, pg_library::cache_slot::kText).text_view(), "SHOW TimeZone -- 64");
  // A kept text gives back its own tree, the oldest as the newest.
  for (const char* text : {"SHOW TimeZone -- 64", "SHOW TimeZone -- 128"}) {
    Value script = pg_library::f_sv_parse_cached(h.state, Value::text(text));
    EXPECT_TRUE(script.same(pg_library::f_sv_parse_cached(h.state, Value::text(text)))) << text;
  }
  EXPECT_EQ(cache_size(h), 65u);
  // A statement that sets a password is parsed afresh each time and never
  // kept where every session reads.
  size_t before = cache_size(h);
  h.send(1, query("CREATE ROLE alice PASSWORD 'secret'"));
  h.send(1, query("ALTER ROLE alice WITH ENCRYPTED PASSWORD 'secret'"));
  EXPECT_EQ(cache_size(h), before);
  // Nor is one that fails to parse, and its error never quotes the text.
  for (const char* text : {"CREATE ROLE carol LOGIN 'pencil'", "ALTER USER alice PASSWORD 'pencil' 'pencil'",
                           "CREATE ROLE dave PASSWORD 'pencil' NOSUCH"}) {
    std::vector<Msg> ms = h.send(1, query(text));
    ASSERT_FALSE(ms.empty()) << text;
    EXPECT_EQ(field(ms[0], 'C'), "42601") << text;
    EXPECT_EQ(field(ms[0], 'M').find("pencil"), std::string::npos) << field(ms[0], 'M');
  }
  EXPECT_EQ(cache_size(h), before);
  const Value& session = pg_library::server::sessions(h.state).items().front();
  EXPECT_EQ(rt::item_at(session, pg_library::sess::kQueryText).text_view(), "");
  h.send(1, query("CREATE ROLE bob LOGIN"));
  EXPECT_EQ(cache_size(h), before + 1);
  // Of long texts only the newest is kept with its tree.
  h.send(1, query("SELECT 1 -- " + std::string(4096, 'x')));
  h.send(1, query("SELECT 2 -- " + std::string(4096, 'x')));
  ASSERT_EQ(cache_size(h), before + 2);
  EXPECT_EQ(rt::item_at(parse_cache(h).back(), pg_library::cache_slot::kText).text_view().substr(0, 8), "SELECT 2");
  EXPECT_EQ(rt::item_at(parse_cache(h)[before], pg_library::cache_slot::kText).text_view(), "CREATE ROLE bob LOGIN");
}

// A password set through the extended protocol: the prepared statement and
// the session's query text never hold it, named or unnamed.
TEST(ParseCache, APreparedPasswordIsNotKeptAsText) {
  Harness h;
  h.open(1);
  h.send(1, query("CREATE ROLE alice LOGIN"));
  for (const char* name : {"", "setpw"}) {
    std::vector<Msg> ms = h.send(1, parse(name, "ALTER ROLE alice PASSWORD 'pencil'") + bind("", name, {}) +
                                        execute("") + sync());
    ASSERT_FALSE(ms.empty()) << name;
    for (const Msg& m : ms) EXPECT_NE(m.type, 'E') << name << ": " << field(m, 'M');
    const Value& session = pg_library::server::sessions(h.state).items().front();
    EXPECT_EQ(rt::item_at(session, pg_library::sess::kQueryText).text_view().find("pencil"), std::string::npos);
    for (const Value& prepared : rt::item_at(session, pg_library::sess::kPrepared).items()) {
      EXPECT_EQ(rt::item_at(prepared, pg_library::prepared_slot::kText).text_view().find("pencil"), std::string::npos);
    }
  }
  for (const Value& entry : parse_cache(h)) {
    EXPECT_EQ(rt::item_at(entry, pg_library::cache_slot::kText).text_view().find("pencil"), std::string::npos);
  }
}

}  // namespace
}  // namespace server_test

namespace server_test {
namespace {

// NOTIFY requests of a transaction reach listeners when it commits: an idle
// listener at once, ahead of the committing session's answers; the
// committer itself with its next ReadyForQuery; never after a rollback.
TEST(Notifications, DeliveredAtCommitOnly) {
  Harness h;
  h.open(1);
  h.open(2);
  Value a = pg_library::f_sv_session(h.state, Value::integer(1));
  Value b = pg_library::f_sv_session(h.state, Value::integer(2));
  for (const Value& s : {a, b}) rt::r_append(rt::item_at(s, pg_library::sess::kChannels), Value::text("ch"));
  h.send(1, query("BEGIN"));
  rt::r_append(rt::item_at(a, pg_library::sess::kNotifications), Value::list({Value::text("ch"), Value::text("hi")}));
  Value result = h.step("data", 1, Value::bytes(query("COMMIT")));
  const rt::ValueList& out = rt::item_at(result, pg_library::step_result::kOutput).items();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(rt::item_at(out[0], pg_library::output_entry::kConnection).as_native(), 2);
  std::vector<Msg> listener = split(std::string(rt::item_at(out[0], pg_library::output_entry::kBytes).bytes_view()));
  ASSERT_EQ(types(listener), "A");
  std::string body;
  put32(body, 10000);
  cstr(body, "ch");
  cstr(body, "hi");
  EXPECT_EQ(listener[0].body, body);
  EXPECT_EQ(types(split(Harness::bytes_for(result, 1))), "CAZ");
  h.send(1, query("BEGIN"));
  rt::r_append(rt::item_at(a, pg_library::sess::kNotifications), Value::list({Value::text("ch"), Value::text("lost")}));
  h.send(1, query("ROLLBACK"));
  EXPECT_TRUE(h.others(2).empty());
}

}  // namespace
}  // namespace server_test
