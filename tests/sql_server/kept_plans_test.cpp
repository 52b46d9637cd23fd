// Kept plans: a statement Bound again with the same text and parameter
// types takes the plan its session kept, until a definition it read, the
// search_path, the role, a setting or the transaction's read-only flag
// changes. The rows are PostgreSQL 15's, and every answer is the same with
// the plan cache off (the engine configuration's ["plan_cache", "off"]).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/sql_server/wire_client.h"
#include "tests/support/draws.h"

namespace server_test {
namespace {

using namespace pg_library;

Value config(bool keeps) {
  return Value::list({Value::list({Value::text("plan_cache"), Value::text(keeps ? "on" : "off")})});
}

struct Change {
  const char* what;
  const char* setup;          // session 1, the superuser
  const char* user;           // who runs the statement (session 2)
  const char* session_setup;  // session 2, before it prepares
  const char* statement;
  std::vector<uint32_t> types;
  std::vector<const char*> params;
  int changer;  // the session that makes the change
  const char* change;
  const char* before;
  const char* after;
};

const Change kChanges[] = {
    {"ADD COLUMN shadows the outer column a subquery read",
     "CREATE TABLE t (a int, b text); INSERT INTO t VALUES (1, 'outer'); CREATE TABLE u (k int); "
     "INSERT INTO u VALUES (1)",
     "postgres", "", "SELECT (SELECT b FROM u WHERE k = $1) FROM t", {23}, {"1"}, 1,
     "ALTER TABLE u ADD COLUMN b text DEFAULT 'inner'", "2 D:outer C Z", "2 D:inner C Z"},
    {"DROP INDEX: rows written after it are found",
     "CREATE TABLE t (a int, b text); CREATE INDEX t_b ON t (b); INSERT INTO t VALUES (1, 'x')", "postgres", "",
     "SELECT count(*) FROM t WHERE b = $1", {25}, {"x"}, 1, "DROP INDEX t_b; INSERT INTO t VALUES (2, 'x')",
     "2 D:1 C Z", "2 D:2 C Z"},
    {"CREATE INDEX", "CREATE TABLE t (a int, b text); INSERT INTO t VALUES (1, 'x')", "postgres", "",
     "SELECT count(*) FROM t WHERE b = $1", {25}, {"x"}, 1, "CREATE INDEX t_b ON t (b); INSERT INTO t VALUES (2, 'x')",
     "2 D:1 C Z", "2 D:2 C Z"},
    {"CREATE OR REPLACE FUNCTION", "CREATE FUNCTION f(int) RETURNS int LANGUAGE sql AS 'SELECT $1 + 1'", "postgres",
     "", "SELECT f($1)", {23}, {"1"}, 1, "CREATE OR REPLACE FUNCTION f(int) RETURNS int LANGUAGE sql AS 'SELECT $1 + 100'",
     "2 D:2 C Z", "2 D:101 C Z"},
    {"CREATE OR REPLACE VIEW",
     "CREATE TABLE t (a int); INSERT INTO t VALUES (1), (2); CREATE VIEW v AS SELECT a FROM t WHERE a = 1",
     "postgres", "", "SELECT sum(a) FROM v WHERE a > $1", {23}, {"0"}, 1,
     "CREATE OR REPLACE VIEW v AS SELECT a FROM t WHERE a > 1", "2 D:1 C Z", "2 D:2 C Z"},
    {"ALTER COLUMN SET DEFAULT", "CREATE TABLE t (a int, b text)", "postgres", "",
     "INSERT INTO t (a) VALUES ($1) RETURNING b", {23}, {"1"}, 1, "ALTER TABLE t ALTER COLUMN b SET DEFAULT 'd'",
     "2 D:null C Z", "2 D:d C Z"},
    {"REVOKE from the role that runs it",
     "CREATE TABLE t (a int, b text); INSERT INTO t VALUES (1, 'x'); CREATE ROLE reader LOGIN; "
     "GRANT SELECT ON t TO reader",
     "reader", "", "SELECT b FROM t WHERE a = $1", {23}, {"1"}, 1, "REVOKE SELECT ON t FROM reader", "2 D:x C Z",
     "E:42501"},
    {"GRANT to the role that runs it",
     "CREATE TABLE t (a int, b text); INSERT INTO t VALUES (1, 'x'); CREATE ROLE reader LOGIN", "reader", "",
     "SELECT b FROM t WHERE a = $1", {23}, {"1"}, 1, "GRANT SELECT ON t TO reader", "E:42501", "2 D:x C Z"},
    {"search_path", "CREATE TABLE u (v text)", "postgres", "SET search_path = public",
     "SELECT 'public.u'::regclass::text WHERE $1 > 0", {23}, {"1"}, 2, "SET search_path = pg_catalog", "2 D:u C Z",
     "2 D:public.u C Z"},
    {"SET ROLE under row security",
     "CREATE TABLE own (k int, who text); INSERT INTO own VALUES (1, 'r1'), (2, 'r2'); "
     "ALTER TABLE own ENABLE ROW LEVEL SECURITY; CREATE POLICY mine ON own USING (who = current_user); "
     "CREATE ROLE r1; CREATE ROLE r2; GRANT SELECT ON own TO r1, r2",
     "postgres", "SET ROLE r1", "SELECT k FROM own WHERE k > $1", {23}, {"0"}, 2, "SET ROLE r2", "2 D:1 C Z",
     "2 D:2 C Z"},
    {"ROLLBACK TO SAVEPOINT undoes the definition the plan read", "CREATE TABLE t (a int, b text)", "postgres",
     "BEGIN; SAVEPOINT p; ALTER TABLE t ALTER COLUMN b SET DEFAULT 'd'", "INSERT INTO t (a) VALUES ($1) RETURNING b",
     {23}, {"1"}, 2, "ROLLBACK TO SAVEPOINT p", "2 D:d C Z", "2 D:null C Z"},
    {"a read-only transaction", "CREATE TABLE t (a int, b text)", "postgres", "",
     "INSERT INTO t (a) VALUES ($1) RETURNING b", {23}, {"1"}, 2, "SET default_transaction_read_only = on",
     "2 D:null C Z", "E:25006"},
};

std::string error_text(const std::vector<Msg>& ms) {
  for (const Msg& m : ms) {
    if (m.type == 'E') return field(m, 'M');
  }
  return "";
}

// An expected error is its SQLSTATE, whichever message reports it; else
// the answer is the whole message list.
void expect_answer(const std::string& got, const std::string& lead, const std::string& expected) {
  if (expected.rfind("E:", 0) == 0) {
    EXPECT_NE(got.find(expected), std::string::npos) << got;
    EXPECT_EQ(got.find("D:"), std::string::npos) << got;
  } else {
    EXPECT_EQ(got, lead + expected);
  }
}

TEST(KeptPlans, EachChangeMakesTheNextBindPlanAgain) {
  for (bool keeps : {true, false}) {
    for (const Change& c : kChanges) {
      for (bool named : {true, false}) {
        SCOPED_TRACE(std::string(c.what) + (keeps ? ", cache on" : ", cache off") + (named ? ", named" : ", unnamed"));
        Harness h(config(keeps));
        h.open(1);
        std::vector<Msg> made = h.send(1, query(c.setup));
        ASSERT_EQ(first_values(made).find("E:"), std::string::npos) << error_text(made);
        h.open(2, c.user);
        if (*c.session_setup) {
          ASSERT_EQ(first_values(h.send(2, query(c.session_setup))).find("E:"), std::string::npos);
        }
        // Named: Parse once, Bind and Execute many. Unnamed: each run
        // sends the text again, as the library entry does.
        std::string run = server_test::bind("", named ? "s" : "", c.params) + execute("") + sync();
        if (named) {
          ASSERT_EQ(first_values(h.send(2, parse("s", c.statement, c.types) + sync())), "1 Z");
        } else {
          run = parse("", c.statement, c.types) + run;
        }
        std::string lead = named ? "" : "1 ";
        expect_answer(first_values(h.send(2, run)), lead, c.before);
        expect_answer(first_values(h.send(2, run)), lead, c.before);
        std::string changed = first_values(h.send(c.changer, query(c.change)));
        ASSERT_EQ(changed.find("E:"), std::string::npos) << changed;
        expect_answer(first_values(h.send(2, run)), lead, c.after);
      }
    }
  }
}

// A named statement gives rows of the columns it was first planned with:
// once a change gives it others, its Bind and Describe answer 0A000 as
// PostgreSQL 15 does, while a Parse of the same text plans the new columns.
TEST(KeptPlans, ANamedStatementKeepsItsResultColumns) {
  struct Case {
    const char* what;
    const char* change;
    const char* after;  // the named statement's Bind, Execute and Sync
  };
  const Case cases[] = {
      {"a view gains a column", "CREATE OR REPLACE VIEW v AS SELECT a, b FROM t", "E:0A000 Z"},
      {"a column changes type", "DROP VIEW v; ALTER TABLE t ALTER COLUMN a TYPE bigint; CREATE VIEW v AS SELECT a FROM t",
       "E:0A000 Z"},
      {"another column changes type",
       "DROP VIEW v; ALTER TABLE t ALTER COLUMN c TYPE varchar(20); CREATE VIEW v AS SELECT a FROM t",
       "2 D:1 C Z"},
      {"an index is made", "CREATE INDEX t_a ON t (a)", "2 D:1 C Z"},
      {"the view is made again alike", "CREATE OR REPLACE VIEW v AS SELECT a FROM t", "2 D:1 C Z"},
  };
  for (bool keeps : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (keeps ? ", cache on" : ", cache off"));
      Harness h(config(keeps));
      h.open(1);
      ASSERT_EQ(first_values(h.send(1, query("CREATE TABLE t (a int, b int, c varchar(10)); "
                                             "INSERT INTO t VALUES (1, 2, 'x'); CREATE VIEW v AS SELECT a FROM t")))
                    .find("E:"),
                std::string::npos);
      ASSERT_EQ(first_values(h.send(1, parse("s", "SELECT * FROM v", {}) + sync())), "1 Z");
      std::string run = server_test::bind("", "s", {}) + execute("") + sync();
      EXPECT_EQ(first_values(h.send(1, run)), "2 D:1 C Z");
      ASSERT_EQ(first_values(h.send(1, query(c.change))).find("E:"), std::string::npos);
      EXPECT_EQ(first_values(h.send(1, run)), c.after);
      EXPECT_EQ(first_values(h.send(1, run)), c.after);
      bool refused = std::string(c.after).rfind("E:", 0) == 0;
      if (refused) {
        // The routine PostgreSQL names there, by which asyncpg prepares again.
        std::vector<Msg> ms = h.send(1, run);
        ASSERT_FALSE(ms.empty());
        EXPECT_EQ(field(ms[0], 'M'), "cached plan must not change result type");
        EXPECT_EQ(field(ms[0], 'R'), "RevalidateCachedQuery");
      }
      EXPECT_EQ(first_values(h.send(1, describe('S', "s") + sync())), refused ? "t E:0A000 Z" : "t T Z");
      std::string fresh = parse("", "SELECT * FROM v", {}) + server_test::bind("", "", {}) + execute("") + sync();
      EXPECT_EQ(first_values(h.send(1, fresh)), "1 2 D:1 C Z");
    }
  }
}

// A statement run again scans as its first run settled: the conditions its
// index path answers are left out, every other one is still tested, and a
// condition that holds a subquery or a FROM of more than one entry takes the
// general road. The rows are PostgreSQL 15's.
TEST(KeptPlans, ARunAgainTestsTheConditionsItsPathLeaves) {
  struct Case {
    const char* statement;
    std::vector<uint32_t> types;
    std::vector<std::vector<const char*>> runs;
    std::vector<const char*> answers;  // each run's data rows, joined
  };
  const Case cases[] = {
      {"SELECT b FROM t WHERE a = $1", {23}, {{"1"}, {"2"}, {"9"}}, {"D:10", "D:20", ""}},
      {"SELECT b FROM t WHERE a = $1 AND b > $2", {23, 23}, {{"1", "5"}, {"1", "10"}, {"2", "15"}},
       {"D:10", "", "D:20"}},
      {"SELECT b FROM t WHERE b > $2 AND a = $1 AND b < 100", {23, 23}, {{"3", "5"}, {"3", "40"}}, {"D:30", ""}},
      {"SELECT b FROM t WHERE b > $1 AND b < 25", {23}, {{"5"}, {"15"}}, {"D:10 D:20", "D:20"}},
      {"SELECT a FROM t WHERE a = $1 AND b = (SELECT max(b) FROM t)", {23}, {{"3"}, {"1"}}, {"D:3", ""}},
      {"SELECT t.a FROM t, t u WHERE t.a = $1 AND u.a = t.a + 1", {23}, {{"1"}, {"3"}}, {"D:1", ""}},
      {"SELECT x FROM generate_series(1, 3) x WHERE x = $1", {23}, {{"2"}, {"5"}}, {"D:2", ""}},
  };
  for (bool keeps : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.statement) + (keeps ? ", cache on" : ", cache off"));
      Harness h(config(keeps));
      h.open(1);
      ASSERT_EQ(first_values(h.send(1, query("CREATE TABLE t (a int PRIMARY KEY, b int); "
                                             "INSERT INTO t VALUES (1, 10), (2, 20), (3, 30)")))
                    .find("E:"),
                std::string::npos);
      ASSERT_EQ(first_values(h.send(1, parse("s", c.statement, c.types) + sync())), "1 Z");
      for (size_t i = 0; i < c.runs.size(); ++i) {
        std::string got = first_values(h.send(1, server_test::bind("", "s", c.runs[i]) + execute("") + sync()));
        std::string rows = *c.answers[i] ? std::string(c.answers[i]) + " " : std::string();
        EXPECT_EQ(got, "2 " + rows + "C Z") << "run " << i;
      }
    }
  }
}

// The session's zone reaches a kept statement's casts at its next run, and
// within a statement from the call that sets it: SET, SET LOCAL, a savepoint
// rolled back, RESET and RESET ALL. The rows are PostgreSQL 15's.
TEST(KeptPlans, TimeZoneChangesReachTheNextCast) {
  struct Step {
    const char* change;  // a simple query before the run, or ""
    const char* after;   // the kept statement's answer
  };
  const Step steps[] = {
      {"", "2024-06-01 12:00:00"},
      {"SET TIME ZONE 'Asia/Tokyo'", "2024-06-01 21:00:00"},
      {"BEGIN; SET LOCAL TIME ZONE 'America/New_York'", "2024-06-01 08:00:00"},
      {"ROLLBACK", "2024-06-01 21:00:00"},
      {"BEGIN; SET LOCAL TimeZone = 'UTC'", "2024-06-01 12:00:00"},
      {"COMMIT", "2024-06-01 21:00:00"},
      {"BEGIN; SET TimeZone = 'Europe/Berlin'; SAVEPOINT s; SET TimeZone = 'UTC'", "2024-06-01 12:00:00"},
      {"ROLLBACK TO SAVEPOINT s", "2024-06-01 14:00:00"},
      {"COMMIT", "2024-06-01 14:00:00"},
      {"SELECT set_config('TimeZone', 'America/New_York', false)", "2024-06-01 08:00:00"},
      {"RESET TimeZone", "2024-06-01 12:00:00"},
      {"SET TIME ZONE 'Asia/Tokyo'; RESET ALL", "2024-06-01 12:00:00"},
  };
  for (bool keeps : {true, false}) {
    SCOPED_TRACE(keeps ? "cache on" : "cache off");
    Value configured = config(keeps);
    std::ifstream in(VELMAR_ZONES_FILE, std::ios::binary);
    configured.items().push_back(
        Value::list({Value::text("zones"), Value::bytes(std::string(std::istreambuf_iterator<char>(in), {}))}));
    Harness h(configured);
    h.open(1);
    ASSERT_EQ(first_values(h.send(1, query("CREATE TABLE z (t timestamptz); "
                                           "INSERT INTO z VALUES ('2024-06-01 12:00:00+00')")))
                  .find("E:"),
              std::string::npos);
    ASSERT_EQ(first_values(h.send(1, parse("s", "SELECT t::timestamp FROM z WHERE $1 > 0", {23}) + sync())), "1 Z");
    std::string run = server_test::bind("", "s", {"1"}) + execute("") + sync();
    for (const Step& step : steps) {
      SCOPED_TRACE(step.change);
      if (*step.change) {
        std::string changed = first_values(h.send(1, query(step.change)));
        ASSERT_EQ(changed.find("E:"), std::string::npos) << changed;
      }
      std::string got = first_values(h.send(1, run));
      EXPECT_EQ(got, std::string("2 D:") + step.after + " C Z");
    }
    EXPECT_EQ(first_values(h.send(1, query("SELECT t::timestamp::text || ' ' || set_config('TimeZone', 'Asia/Tokyo', "
                                           "false) || ' ' || t::timestamp::text FROM z"))),
              "S T D:2024-06-01 12:00:00 Asia/Tokyo 2024-06-01 21:00:00 C Z");
  }
}

// Parameters a Parse leaves untyped take the types its planning gives them;
// the statement kept under the message's open types serves a Parse of the
// same text only while those types would be given again.
TEST(KeptPlans, OpenParameterTypesFollowTheirColumn) {
  auto parameter_type = [](const std::vector<Msg>& ms) {
    for (const Msg& m : ms) {
      if (m.type == 't' && m.body.size() >= 6) {
        return (uint32_t(uint8_t(m.body[2])) << 24) | (uint32_t(uint8_t(m.body[3])) << 16) |
               (uint32_t(uint8_t(m.body[4])) << 8) | uint32_t(uint8_t(m.body[5]));
      }
    }
    return 0u;
  };
  for (bool keeps : {true, false}) {
    SCOPED_TRACE(keeps ? "cache on" : "cache off");
    Harness h(config(keeps));
    h.open(1);
    ASSERT_EQ(first_values(h.send(1, query("CREATE TABLE t (a int); INSERT INTO t VALUES (7)"))).find("E:"),
              std::string::npos);
    std::string run = parse("", "SELECT a FROM t WHERE a = $1", {0}) + describe('S', "") +
                      server_test::bind("", "", {"7"}) + execute("") + sync();
    for (int i = 0; i < 3; ++i) {
      std::vector<Msg> got = h.send(1, run);
      EXPECT_EQ(first_values(got), "1 t T 2 D:7 C Z");
      EXPECT_EQ(parameter_type(got), 23u);
    }
    ASSERT_EQ(first_values(h.send(1, query("ALTER TABLE t ALTER COLUMN a TYPE bigint"))).find("E:"),
              std::string::npos);
    for (int i = 0; i < 2; ++i) {
      std::vector<Msg> got = h.send(1, run);
      EXPECT_EQ(first_values(got), "1 t T 2 D:7 C Z");
      EXPECT_EQ(parameter_type(got), 20u);
    }
    std::vector<Msg> wrong = h.send(1, parse("", "SELECT a FROM t WHERE a = $1", {0}) +
                                           server_test::bind("", "", {"x"}) + execute("") + sync());
    EXPECT_EQ(first_values(wrong), "1 E:22P02 Z");
  }
}

const Value& session_of(const Harness& h, int64_t connection) {
  for (const Value& s : list_items(h.state, server::kSessions)) {
    if (int_at(s, sess::kConnection) == connection) return s;
  }
  static const Value none;
  return none;
}

// The entries the session keeps, in the places of its cache that hold one.
std::vector<Value> kept_entries(const Harness& h, int64_t connection) {
  const Value& cache = get(session_of(h, connection), sess::kPlanCache);
  std::vector<Value> out;
  if (!cache.is_list()) return out;
  for (const Value& e : cache.items()) {
    if (!e.is_null()) out.push_back(e);
  }
  return out;
}

// The plan the session keeps for its only kept text, or null.
Value kept_plan(const Harness& h, int64_t connection) {
  std::vector<Value> entries = kept_entries(h, connection);
  return entries.size() == 1 ? get(entries.front(), kept_plan_slot::kPlan) : Value();
}

int count_plans(const Harness& h, int64_t connection, bool shaped) {
  int n = 0;
  for (const Value& e : kept_entries(h, connection)) {
    if (get(e, kept_plan_slot::kSites).is_null() != shaped) ++n;
  }
  return n;
}
// The plans kept for the texts of a shape, and for single texts.
int shape_plans(const Harness& h, int64_t connection) { return count_plans(h, connection, true); }
int text_plans(const Harness& h, int64_t connection) { return count_plans(h, connection, false); }

// The plan is kept per session: another session (another role, other row
// security) plans its own, and a Bind of the same text takes the kept plan
// while nothing moved instead of planning (and keeping) another; with the
// cache off nothing is kept.
TEST(KeptPlans, PlansAreKeptPerSessionAndServeTheNextBind) {
  constexpr const char* kSetup =
      "CREATE TABLE own (k int, who text); INSERT INTO own VALUES (1, 'r1'), (2, 'r2'); "
      "ALTER TABLE own ENABLE ROW LEVEL SECURITY; CREATE POLICY mine ON own USING (who = current_user); "
      "CREATE ROLE r1 LOGIN; CREATE ROLE r2 LOGIN; GRANT SELECT ON own TO r1, r2";
  const std::string run = parse("", "SELECT k FROM own WHERE k > $1", {23}) + server_test::bind("", "", {"0"}) + execute("") + sync();
  for (bool keeps : {true, false}) {
    Harness h(config(keeps));
    h.open(1);
    h.send(1, query(kSetup));
    h.open(2, "r1");
    h.open(3, "r2");
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(first_values(h.send(2, run)), "1 2 D:1 C Z") << keeps;
      Value first = kept_plan(h, 2);
      EXPECT_EQ(first.is_null(), !keeps);
      EXPECT_EQ(first_values(h.send(3, run)), "1 2 D:2 C Z") << keeps;
      EXPECT_EQ(first_values(h.send(2, run)), "1 2 D:1 C Z") << keeps;
      EXPECT_EQ(keeps && kept_plan(h, 2).same(first), keeps);
      EXPECT_TRUE(!keeps || !kept_plan(h, 3).same(first));
    }
    // The superuser bypasses the policy, in its own plan.
    EXPECT_EQ(first_values(h.send(1, run)), "1 2 D:1 D:2 C Z") << keeps;
  }
}

// A simple-protocol text of one statement run again takes its kept plan
// the same way; the statements of a longer text keep none, nor does a text
// the shape cache made from its literals.
TEST(KeptPlans, SimpleQueryTextRunAgainPlansAgainAfterAChange) {
  for (bool keeps : {true, false}) {
    Harness h(config(keeps));
    h.open(1);
    h.send(1, query("CREATE FUNCTION f(int) RETURNS int LANGUAGE sql AS 'SELECT $1 + 1'; "
                    "CREATE TABLE one (v int); INSERT INTO one VALUES (1); "
                    "CREATE TABLE own (k int, who text); INSERT INTO own VALUES (1, 'r1'), (2, 'r2'); "
                    "ALTER TABLE own ENABLE ROW LEVEL SECURITY; CREATE POLICY mine ON own USING (who = current_user); "
                    "CREATE ROLE r1; CREATE ROLE r2; GRANT SELECT ON own TO r1, r2"));
    EXPECT_EQ(first_values(h.send(1, query("SELECT f(v) FROM one"))), "T D:2 C Z");
    EXPECT_EQ(first_values(h.send(1, query("SELECT f(v) FROM one"))), "T D:2 C Z");
    EXPECT_EQ(kept_plan(h, 1).is_null(), !keeps);
    h.send(1, query("CREATE OR REPLACE FUNCTION f(int) RETURNS int LANGUAGE sql AS 'SELECT $1 + 100'"));
    EXPECT_EQ(first_values(h.send(1, query("SELECT f(v) FROM one"))), "T D:101 C Z");
    h.send(1, query("SET ROLE r1"));
    EXPECT_EQ(first_values(h.send(1, query("SELECT k FROM own"))), "T D:1 C Z");
    h.send(1, query("SET ROLE r2"));
    EXPECT_EQ(first_values(h.send(1, query("SELECT k FROM own"))), "T D:2 C Z");
    Harness longer(config(keeps));
    longer.open(1);
    EXPECT_EQ(first_values(longer.send(1, query("SELECT 1; SELECT 2"))), "T D:1 C T D:2 C Z");
    EXPECT_TRUE(get(session_of(longer, 1), sess::kPlanCache).is_null());
    // A text of a shape keeps the plan of its shape, not one of its own.
    EXPECT_EQ(first_values(longer.send(1, query("SELECT 3 + 4"))), "T D:7 C Z");
    EXPECT_EQ(first_values(longer.send(1, query("SELECT 3 + 4"))), "T D:7 C Z");
    EXPECT_EQ(shape_plans(longer, 1), keeps ? 1 : 0);
    EXPECT_EQ(text_plans(longer, 1), 0);
  }
}

// Texts that differ only in the digits of their integer literals share one
// kept plan, with each text's literals put in its constants; a plan that
// chose by a literal's value (an ORDER BY or GROUP BY position, a partition
// pruned to) or typed one outside int4 is not shared. Each text is run by
// the simple protocol and by Parse, Bind and Execute: every answer, byte for
// byte, is the one with the plan cache off. The rows are PostgreSQL 15's.
struct ShapeCase {
  const char* what;
  const char* setup;
  std::vector<const char*> texts;
  std::vector<const char*> answers;  // first_values of each simple-protocol run
  int shared;                        // shape plans kept with the cache on, at the end
};

const ShapeCase kShapeCases[] = {
    {"pgbench's statements",
     "CREATE TABLE acc (aid int PRIMARY KEY, abalance int); INSERT INTO acc VALUES (1, 0), (2, 0), (3, 0)",
     {"UPDATE acc SET abalance = abalance + 5 WHERE aid = 1", "UPDATE acc SET abalance = abalance + 7 WHERE aid = 2",
      "UPDATE acc SET abalance = abalance + 6 WHERE aid = 1", "UPDATE acc SET abalance = abalance + -3 WHERE aid = 3",
      "SELECT abalance FROM acc WHERE aid = 1", "SELECT abalance FROM acc WHERE aid = 2",
      "SELECT abalance FROM acc WHERE aid = 3", "SELECT abalance FROM acc WHERE aid = 4"},
     {"C Z", "C Z", "C Z", "C Z", "T D:11 C Z", "T D:7 C Z", "T D:-3 C Z", "T C Z"},
     3},
    {"pgbench's statements as it sends them, each ending in a semicolon",
     "CREATE TABLE acc (aid int PRIMARY KEY, abalance int); INSERT INTO acc VALUES (1, 0), (2, 0), (3, 0)",
     {"UPDATE acc SET abalance = abalance + 5 WHERE aid = 1;", "UPDATE acc SET abalance = abalance + 7 WHERE aid = 2;",
      "SELECT abalance FROM acc WHERE aid = 1;", "SELECT abalance FROM acc WHERE aid = 2;",
      "SELECT abalance FROM acc WHERE aid = 4;", "SELECT abalance FROM acc WHERE aid = 3; "},
     {"C Z", "C Z", "T D:5 C Z", "T D:7 C Z", "T C Z", "T D:0 C Z"},
     3},
    {"ORDER BY positions", "CREATE TABLE t (a int, b int); INSERT INTO t VALUES (1, 2), (2, 1)",
     {"SELECT a, b FROM t ORDER BY 1", "SELECT a, b FROM t ORDER BY 2", "SELECT a, b FROM t ORDER BY 3"},
     {"T D:1 D:2 C Z", "T D:2 D:1 C Z", "E:42P10 Z"},
     0},
    {"GROUP BY positions of equal outputs", "CREATE TABLE t (a int); INSERT INTO t VALUES (1), (1), (2)",
     {"SELECT a, a FROM t GROUP BY 1 ORDER BY a", "SELECT a, a FROM t GROUP BY 2 ORDER BY a",
      "SELECT a, a FROM t GROUP BY 3 ORDER BY a"},
     {"T D:1 D:2 C Z", "T D:1 D:2 C Z", "E:42P10 Z"},
     0},
    {"a partition pruned to by the literal",
     "CREATE TABLE pt (k int, v text) PARTITION BY RANGE (k); "
     "CREATE TABLE pt_low PARTITION OF pt FOR VALUES FROM (10) TO (50); "
     "CREATE TABLE pt_high PARTITION OF pt FOR VALUES FROM (50) TO (100); "
     "INSERT INTO pt VALUES (15, 'low'), (16, 'low too'), (55, 'high')",
     {"SELECT v FROM pt WHERE k = 15", "SELECT v FROM pt WHERE k = 16", "SELECT v FROM pt WHERE k = 55"},
     {"T D:low C Z", "T D:low too C Z", "T D:high C Z"},
     0},
    {"int4 and int8 literals of one length",
     "",
     {"SELECT pg_typeof(1000000000)", "SELECT pg_typeof(1000000001)", "SELECT pg_typeof(3000000000)",
      "SELECT 2147483646 + 1", "SELECT 2147483647 + 1", "SELECT 3147483647 + 1"},
     {"T D:integer C Z", "T D:integer C Z", "T D:bigint C Z", "T D:2147483647 C Z", "E:22003 Z",
      "T D:3147483648 C Z"},
     -1},
    {"a smallint column", "CREATE TABLE s (v smallint)",
     {"INSERT INTO s VALUES (10000) RETURNING v", "INSERT INTO s VALUES (10001) RETURNING v",
      "INSERT INTO s VALUES (40000) RETURNING v"},
     {"T D:10000 C Z", "T D:10001 C Z", "E:22003 Z"},
     -1},
    {"two literals of one value", "CREATE TABLE t (a int, b int); INSERT INTO t VALUES (1, 2), (2, 1), (1, 1)",
     {"SELECT count(*) FROM t WHERE a = 1 AND b = 2", "SELECT count(*) FROM t WHERE a = 2 AND b = 1",
      "SELECT count(*) FROM t WHERE a = 1 AND b = 1", "SELECT count(*) FROM t WHERE a = 2 AND b = 2"},
     {"T D:1 C Z", "T D:1 C Z", "T D:1 C Z", "T D:0 C Z"},
     1},
    {"a literal in an EXISTS condition on the outer rows alone",
     "CREATE TABLE t (a int, b int); CREATE TABLE u (a int); INSERT INTO t VALUES (1, 2), (2, 5), (3, 8); "
     "INSERT INTO u VALUES (1), (2), (3)",
     {"SELECT count(*) FROM t WHERE EXISTS (SELECT 1 FROM u WHERE u.a = t.a AND t.b > 1)",
      "SELECT count(*) FROM t WHERE EXISTS (SELECT 1 FROM u WHERE u.a = t.a AND t.b > 4)",
      "SELECT count(*) FROM t WHERE EXISTS (SELECT 1 FROM u WHERE u.a = t.a AND t.b > 9)"},
     {"T D:3 C Z", "T D:2 C Z", "T D:0 C Z"},
     1},
    {"LIMIT, OFFSET and a negated literal", "CREATE TABLE t (a int); INSERT INTO t VALUES (1), (2), (3)",
     {"SELECT a - -1 FROM t ORDER BY a LIMIT 1 OFFSET 0", "SELECT a - -5 FROM t ORDER BY a LIMIT 2 OFFSET 1",
      "SELECT a - -0 FROM t ORDER BY a LIMIT 0 OFFSET 2"},
     {"T D:2 C Z", "T D:7 D:8 C Z", "T C Z"},
     1},
};

std::string bytes_of(const std::vector<Msg>& ms) {
  std::string out;
  for (const Msg& m : ms) out += std::string(1, m.type) + m.body + "|";
  return out;
}

TEST(KeptPlans, TextsOfOneShapeShareAPlanAndAnswerAsTheirOwn) {
  for (const ShapeCase& c : kShapeCases) {
    for (bool simple : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (simple ? ", simple" : ", extended"));
      Harness on(config(true)), off(config(false));
      for (Harness* h : {&on, &off}) {
        h->open(1);
        if (*c.setup) {
          ASSERT_EQ(first_values(h->send(1, query(c.setup))).find("E:"), std::string::npos);
        }
      }
      for (size_t i = 0; i < c.texts.size(); ++i) {
        std::string run = simple ? query(c.texts[i]) : parse("", c.texts[i]) + server_test::bind("", "", {}) +
                                                            describe('P', "") + execute("") + sync();
        std::vector<Msg> got = on.send(1, run);
        EXPECT_EQ(bytes_of(got), bytes_of(off.send(1, run))) << c.texts[i];
        if (simple) {
          EXPECT_EQ(first_values(got), c.answers[i]) << c.texts[i];
        }
      }
      if (c.shared >= 0) {
        EXPECT_EQ(shape_plans(on, 1), c.shared);
      }
      EXPECT_EQ(shape_plans(off, 1), 0);
    }
  }
}

// The script and plan of a shape are rewritten in place for each text of it
// once nothing else holds them: a named statement parsed from one text, and
// a portal suspended in the middle of another, keep their own literals
// while later texts of the shape run.
TEST(KeptPlans, HeldStatementsAndPortalsKeepTheirLiteralsWhileTheirShapeRuns) {
  const char* setup = "CREATE TABLE t (a int); INSERT INTO t VALUES (1), (2), (3), (4)";
  const std::string later = "SELECT a FROM t WHERE a > 3 ORDER BY a";
  const std::pair<std::string, const char*> kSteps[] = {
      {parse("s", "SELECT a FROM t WHERE a > 1 ORDER BY a") + sync(), "1 Z"},
      {query(later), "T D:4 C Z"},
      {server_test::bind("", "s", {}) + execute("") + sync(), "2 D:2 D:3 D:4 C Z"},
      {query("BEGIN"), "C Z"},
      {parse("", "SELECT a FROM t WHERE a > 0 ORDER BY a") + server_test::bind("p", "", {}) + execute("p", 1) + sync(),
       "1 2 D:1 s Z"},
      {query(later), "T D:4 C Z"},
      {query("SELECT a FROM t WHERE a > 2 ORDER BY a"), "T D:3 D:4 C Z"},
      {execute("p", 0) + sync(), "D:2 D:3 D:4 C Z"},
      {query("UPDATE t SET a = a + 10 WHERE a = 1"), "C Z"},
      {query("UPDATE t SET a = a + 20 WHERE a = 2"), "C Z"},
      {query("COMMIT"), "C Z"},
      {query("SELECT a FROM t WHERE a > 0 ORDER BY a"), "T D:3 D:4 D:11 D:22 C Z"},
  };
  Harness on(config(true)), off(config(false));
  for (Harness* h : {&on, &off}) {
    h->open(1);
    ASSERT_EQ(first_values(h->send(1, query(setup))), "C C Z");
  }
  for (const auto& [run, answer] : kSteps) {
    std::vector<Msg> got = on.send(1, run);
    EXPECT_EQ(first_values(got), answer);
    EXPECT_EQ(bytes_of(got), bytes_of(off.send(1, run))) << answer;
  }
}

// Random texts of recurring shapes (literals of several lengths and signs,
// so that shapes are many and plans are evicted), sent by the simple
// protocol, by Parse, Bind and Execute, as named statements bound after the
// next text, and as portals suspended across it, a second apart: every
// answer, byte for byte, is the one of the same texts parsed and planned
// each on its own.
TEST(KeptPlans, RandomTextsOfRecurringShapesAnswerAsTextsPlannedAlone) {
  const char* kTemplates[] = {
      "UPDATE acc SET abalance = abalance + # WHERE aid = #",
      "SELECT abalance FROM acc WHERE aid = #",
      "INSERT INTO hist (tid, aid, delta, mtime) VALUES (#, #, #, CURRENT_TIMESTAMP) RETURNING mtime",
      "SELECT count(*), sum(delta) FROM hist WHERE tid = # OR aid = #",
      "SELECT aid, abalance FROM acc WHERE aid IN (#, #, #) ORDER BY aid LIMIT #",
      "SELECT aid FROM acc ORDER BY # LIMIT #",
      "SELECT # * abalance - # FROM acc WHERE aid BETWEEN # AND # ORDER BY 1",
      "DELETE FROM hist WHERE delta < # AND tid = #",
      "SELECT # / #, # % 7 FROM acc WHERE aid = 1",
  };
  test_support::Draws next{88172645463325252ull};
  std::string answers[2];
  auto literal = [&] {
    uint64_t digits = 1 + next(3), bound = 1;
    for (uint64_t i = 0; i < digits; ++i) bound *= 10;
    return (next(4) == 0 ? "-" : "") + std::to_string(next(bound));
  };
  Harness on(config(true)), off(config(false));
  for (Harness* h : {&on, &off}) {
    h->open(1);
    ASSERT_EQ(first_values(h->send(1, query("CREATE TABLE acc (aid int PRIMARY KEY, abalance int); "
                                            "CREATE TABLE hist (tid int, aid int, delta int, mtime timestamptz); "
                                            "INSERT INTO acc SELECT g, 0 FROM generate_series(1, 50) g"))),
              "C C C Z");
  }
  // The other side's texts end in a semicolon, which keeps them out of the
  // shape cache too: each is parsed and planned as its own.
  std::string later[2];  // left by the text before to run after this one
  size_t pick = 0;
  for (int i = 0; i < 600; ++i) {
    if (next(2) == 0) pick = next(std::size(kTemplates));  // else the shape recurs at once
    std::string text = kTemplates[pick];
    for (size_t at; (at = text.find('#')) != std::string::npos;) text.replace(at, 1, literal());
    uint64_t mode = next(4);
    std::string name = std::to_string(i);
    on.clock = off.clock = on.clock + 1000000;  // a kept plan must not keep the time it was made at
    for (int side = 0; side < 2; ++side) {
      std::string sql = side == 0 ? text : text + ";", run, leave;
      switch (mode) {
        case 0: run = query(sql); break;
        case 1: run = parse("", sql) + server_test::bind("", "", {}) + describe('P', "") + execute("") + sync(); break;
        case 2:
          run = parse("s" + name, sql) + sync();
          leave = server_test::bind("", "s" + name, {}) + execute("") + sync();
          break;
        default:
          run = query("BEGIN") + parse("", sql) + server_test::bind("p" + name, "", {}) + execute("p" + name, 1) +
                sync();
          leave = execute("p" + name, 0) + sync() + query("COMMIT");
      }
      answers[side] = bytes_of((side == 0 ? on : off).send(1, run));
      if (!later[side].empty()) answers[side] += bytes_of((side == 0 ? on : off).send(1, later[side]));
      later[side] = leave;
    }
    EXPECT_EQ(answers[0], answers[1]) << text;
  }
}


std::string close_statement(const std::string& name) {
  std::string b(1, 'S');
  b += name;
  b.push_back('\0');
  return frame('C', b);
}

// One unnamed statement's round: Parse with these types, Describe it, Bind
// these values, Describe the portal, Execute, Sync.
std::string round(const char* text, std::vector<uint32_t> types, std::vector<const char*> values) {
  return parse("", text, std::move(types)) + describe('S', "") + server_test::bind("", "", values) +
         describe('P', "") + execute("") + sync();
}

// A Parse of a text and types the session keeps a plan for puts the
// statement it kept back as the unnamed one, and Bind fills the portal in
// place of the last. Each exchange runs three times (the later runs through
// the kept statement) and answers byte for byte as with the plan cache off,
// each row with the columns of the row description before it (a Describe
// sends a statement's last one again only for the same columns).
TEST(KeptPlans, KeptStatementsAnswerAsAParseAgain) {
  constexpr const char* kSelect = "SELECT abalance FROM acc WHERE aid = $1";
  constexpr const char* kSum = "SELECT $1 + 0";
  constexpr const char* kView = "SELECT * FROM v WHERE aid = $1";
  struct Exchange {
    const char* what;
    std::string messages;
  };
  std::string values;
  for (const char* v : {"2", "+2", "-0", " 2", "2 ", "", "abc", "0x1", "2147483647", "2147483648", "99999999999"}) {
    values += round(kSelect, {23}, {v});
  }
  for (uint32_t type : {21u, 20u}) {
    for (const char* v : {"-32768", "40000", "9223372036854775807", "9223372036854775808", "123456789012345",
                          "1234567890123456"}) {
      values += round(kSum, {type}, {v});
    }
  }
  const Exchange kExchanges[] = {
      {"one text with its types given as int4, int8 and left to the statement",
       round(kSelect, {23}, {"1"}) + round(kSelect, {20}, {"1"}) + round(kSelect, {0}, {"1"}) +
           round(kSelect, {23}, {"2"})},
      {"values read in line and by the general input", values},
      {"too many, too few and null values",
       round(kSelect, {23}, {"1", "2"}) + round(kSelect, {23}, {}) + round(kSelect, {23}, {nullptr})},
      {"a failed block",
       round(kSelect, {23}, {"1"}) + query("BEGIN") + query("SELECT 1/0") + round(kSelect, {23}, {"1"}) +
           query("ROLLBACK") + round(kSelect, {23}, {"2"})},
      {"named, closed and redescribed statements",
       round(kSelect, {23}, {"1"}) + parse("s", kSelect, {23}) + describe('S', "s") +
           server_test::bind("", "s", {"2"}) + execute("") + sync() + close_statement("") +
           server_test::bind("", "", {"1"}) + sync() + parse("", kSelect, {23}) + describe('S', "") +
           describe('S', "") + server_test::bind("", "", {"1"}) + execute("") + close_statement("s") + sync()},
      {"definitions changed between Parse and Bind and between rounds",
       parse("s", kView, {23}) + sync() +
           query("DROP VIEW v; CREATE VIEW v AS SELECT aid, abalance, aid * 2 AS twice FROM acc") +
           server_test::bind("", "s", {"1"}) + describe('P', "") + execute("") + sync() +
           query("DROP VIEW v; CREATE VIEW v AS SELECT aid, abalance FROM acc") + server_test::bind("", "s", {"1"}) +
           describe('P', "") + execute("") + close_statement("s") + sync() +
           round(kView, {23}, {"2"}) + round(kView, {23}, {"2"}) +
           query("DROP VIEW v; CREATE VIEW v AS SELECT aid FROM acc") + round(kView, {23}, {"2"})},
      {"texts in a round, which each names the next one's entry, then in the other order",
       round(kSelect, {23}, {"1"}) + round(kSum, {23}, {"5"}) + round(kView, {23}, {"2"}) + round(kSelect, {23}, {"2"}) +
           round(kSum, {23}, {"6"}) + round(kView, {23}, {"1"}) + round(kView, {23}, {"2"}) +
           round(kSum, {20}, {"7"}) + round(kSelect, {23}, {"1"}) + round(kSum, {23}, {"8"})},
      {"in a transaction block with other statements between",
       query("BEGIN") + round(kSelect, {23}, {"1"}) + round(kSum, {23}, {"5"}) + round(kSelect, {23}, {"2"}) +
           query("UPDATE acc SET abalance = abalance + 1") + round(kSelect, {23}, {"2"}) + query("COMMIT")},
  };
  for (const Exchange& e : kExchanges) {
    SCOPED_TRACE(e.what);
    Harness on(config(true)), off(config(false));
    for (Harness* h : {&on, &off}) {
      h->open(1);
      ASSERT_EQ(first_values(h->send(1, query("CREATE TABLE acc (aid int PRIMARY KEY, abalance int); "
                                              "INSERT INTO acc VALUES (1, 10), (2, 20); "
                                              "CREATE VIEW v AS SELECT aid FROM acc")))
                    .find("E:"),
                std::string::npos);
    }
    for (int run = 0; run < 3; ++run) {
      std::vector<Msg> got = on.send(1, e.messages);
      EXPECT_EQ(bytes_of(got), bytes_of(off.send(1, e.messages))) << run;
      // Each row has as many columns as the row description before it.
      int described = -1;
      for (const Msg& m : got) {
        int count = m.body.size() >= 2 ? (uint8_t(m.body[0]) << 8) | uint8_t(m.body[1]) : -1;
        if (m.type == 'T') described = count;
        if (m.type == 'D') {
          EXPECT_EQ(count, described) << summary(got);
        }
      }
    }
    // The unnamed statement is the record a kept entry holds.
    const Value unnamed = f_sv_named(get(session_of(on, 1), sess::kPrepared), Value::text(""));
    bool kept = false;
    for (const Value& entry : kept_entries(on, 1)) kept = kept || get(entry, kept_plan_slot::kStatement).same(unnamed);
    EXPECT_TRUE(kept);
  }
}

}  // namespace
}  // namespace server_test
