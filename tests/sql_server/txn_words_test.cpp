// A Query that is one transaction word takes a short road past parse and
// plan where the word neither warns nor fails nor fires anything: every
// answer, before and after it, is byte for byte the one the ordinary road
// gives (the engine configuration's ["plan_cache", "off"] takes the
// ordinary road for every word).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sql_server/wire_client.h"

namespace server_test {
namespace {

using namespace pg_library;

Value config(bool on) {
  return Value::list({Value::list({Value::text("plan_cache"), Value::text(on ? "on" : "off")})});
}

std::string bytes_of(const std::vector<Msg>& ms) {
  std::string out;
  for (const Msg& m : ms) out += std::string(1, m.type) + m.body + "|";
  return out;
}

// Whether the text went through the parse cache: the short road never
// parses it.
bool parsed(const Harness& h, const std::string& text) {
  for (const Value& entry : list_items(h.state, server::kParseCache)) {
    if (get(entry, cache_slot::kText).text_view() == text) return true;
  }
  return false;
}

const Value& session_of(const Harness& h) { return list_items(h.state, server::kSessions).front(); }

// The session's own record, without the caches and the records it shares
// with the database (its write log only by its length): what the two roads
// must leave the same.
Value session_view(const Harness& h) {
  rt::ValueList items = record_items(session_of(h));
  for (size_t slot : {sess::kSpareCtx, sess::kPlanCache, sess::kMemory, sess::kInput, sess::kOutbox, sess::kZoneCache,
                      sess::kCursors, sess::kLastSnapshot}) {
    items[slot] = Value();
  }
  items[sess::kWriteLog] = Value::integer(int64_t(list_items(session_of(h), sess::kWriteLog).size()));
  items.push_back(get(h.state, server::kCatalogueStamp));
  return Value::list(std::move(items));
}

struct WordCase {
  const char* state;                // the Queries that lead to it, split at '|'
  const char* word;                 // one Query
  bool short_road;                  // taken with the switch on
};

// c's deferred check refuses 5 at the commit and notes every other row.
constexpr const char* kSchema =
    "CREATE TABLE t (a int); CREATE TABLE c (a int); "
    "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF NEW.a = 5 THEN "
    "RAISE EXCEPTION 'five'; END IF; RAISE NOTICE 'checked %', NEW.a; RETURN NULL; END $$; "
    "CREATE CONSTRAINT TRIGGER c_check AFTER INSERT ON c DEFERRABLE INITIALLY DEFERRED FOR EACH ROW "
    "EXECUTE FUNCTION refuse()";

const WordCase kCases[] = {
    // Idle.
    {"", "BEGIN", true},
    {"", "begin", true},
    {"", "  Begin ;  ", true},
    {"", "\tBEGIN\n;\n", true},
    {"", "\f\vbegin\r", true},
    {"", "COMMIT", false},  // WARNING 25P01
    {"", "END", false},
    {"", "ROLLBACK", false},
    // In a transaction block, with its writes and its own settings.
    {"BEGIN|INSERT INTO t VALUES (1)", "COMMIT", true},
    {"BEGIN|INSERT INTO t VALUES (1)", "end;", true},
    {"BEGIN|INSERT INTO t VALUES (1)", "RollBack", true},
    {"BEGIN|INSERT INTO t VALUES (1)", "BEGIN", false},  // WARNING 25001
    {"BEGIN|SET LOCAL application_name = 'local'", "COMMIT", true},
    {"BEGIN|SELECT set_config('application_name', 'call', true)", "COMMIT", true},
    {"BEGIN|SET application_name = 'session'", "ROLLBACK", true},
    {"BEGIN|SET application_name = 'session'", "COMMIT", true},
    {"BEGIN|SET TimeZone = 'UTC'|SET LOCAL DateStyle = 'SQL, DMY'", "ROLLBACK", true},
    {"BEGIN READ ONLY|SELECT 1", "COMMIT", true},
    {"BEGIN|CREATE TABLE u (b int)", "COMMIT", true},
    {"BEGIN|CREATE TABLE u (b int)", "ROLLBACK", true},
    {"BEGIN|DECLARE k CURSOR WITH HOLD FOR SELECT 1", "COMMIT", true},
    {"BEGIN|LISTEN ch|NOTIFY ch, 'x'", "COMMIT", true},
    // Left to the ordinary road: deferred checks fire, a serializable
    // transaction may fail at its commit.
    {"BEGIN|INSERT INTO c VALUES (5)", "COMMIT", false},
    {"BEGIN|INSERT INTO c VALUES (6)", "COMMIT", false},
    {"BEGIN|INSERT INTO c VALUES (6)|SET CONSTRAINTS ALL IMMEDIATE", "COMMIT", true},
    {"BEGIN|INSERT INTO c VALUES (5)", "ROLLBACK", true},
    {"BEGIN ISOLATION LEVEL SERIALIZABLE|SELECT 1", "COMMIT", false},
    // A failed block: BEGIN is refused with 25P02, COMMIT rolls back.
    {"BEGIN|SELECT 1/0", "BEGIN", false},
    {"BEGIN|SELECT 1/0", "COMMIT", true},
    {"BEGIN|SELECT 1/0", "END", true},
    {"BEGIN|SELECT 1/0", "ROLLBACK", true},
    {"BEGIN|SET LOCAL application_name = 'failed'|SELECT 1/0", "COMMIT", true},
    {"BEGIN|SAVEPOINT s|SELECT 1/0", "ROLLBACK", true},
    // Not one word.
    {"", "BEGIN WORK", false},
    {"", "BEGIN;;", false},
    {"", "BEGIN; SELECT 1", false},
    {"", "BEGINS", false},
    {"", "BEGIN -- a comment", false},
    {"BEGIN", "COMMIT AND CHAIN", false},
    {"BEGIN", "ABORT", false},
    {"BEGIN", "ROLLBACK TO nowhere", false},
};

// What the session shows after the word: its transaction's start, its
// settings, its writes and its command counter.
const char* const kAfter[] = {
    "SELECT now() = statement_timestamp(), current_setting('application_name'), current_setting('DateStyle'), "
    "count(*) FROM t",
    "INSERT INTO t VALUES (2); SELECT count(*) FROM t",
    "COMMIT",
    "SELECT count(*), current_setting('application_name') FROM t",
};

std::vector<std::string> split_queries(const char* joined) {
  std::vector<std::string> out;
  std::string s(joined);
  for (size_t at = 0; !s.empty() && at <= s.size();) {
    size_t bar = s.find('|', at);
    if (bar == std::string::npos) bar = s.size();
    out.push_back(s.substr(at, bar - at));
    at = bar + 1;
  }
  return out;
}

TEST(TransactionWords, AnswerAsTheOrdinaryRoadInEveryState) {
  for (const WordCase& c : kCases) {
    Harness on(config(true)), off(config(false));
    std::string answers[2];
    bool word_parsed[2] = {false, false};
    Value views[2];
    for (int side = 0; side < 2; ++side) {
      Harness& h = side == 0 ? on : off;
      h.open(1);
      ASSERT_EQ(summary(h.send(1, query(kSchema))), "C:CREATE TABLE C:CREATE TABLE C:CREATE FUNCTION C:CREATE TRIGGER Z:I");
      h.send(1, query("LISTEN ch"));
      std::vector<std::string> run = split_queries(c.state);
      run.push_back(c.word);
      for (const std::string& text : run) {
        h.clock += 1000;  // the transaction's start and each statement's differ
        answers[side] += bytes_of(h.send(1, query(text))) + "\n";
      }
      word_parsed[side] = parsed(h, c.word);
      views[side] = session_view(h);
      for (const char* text : kAfter) {
        h.clock += 1000;
        answers[side] += bytes_of(h.send(1, query(text))) + "\n";
      }
    }
    EXPECT_EQ(answers[0], answers[1]) << c.state << " / " << c.word;
    EXPECT_TRUE(rt::deep_equal(views[0], views[1])) << c.state << " / " << c.word;
    // The ordinary road parses a word through the cache; the short one not.
    EXPECT_EQ(word_parsed[0], c.short_road ? false : word_parsed[1]) << c.state << " / " << c.word;
    if (c.short_road) {
      EXPECT_TRUE(word_parsed[1]) << c.word;
    }
  }
}

// A Query that parks on a lock or runs a COPY and a word after it in the
// same Query are the ordinary road's; a word after a Bind without Sync
// meets the open implicit transaction.
TEST(TransactionWords, WordsAroundOtherProtocolStatesAnswerAsTheOrdinaryRoad) {
  Harness on(config(true)), off(config(false));
  std::string answers[2];
  for (int side = 0; side < 2; ++side) {
    Harness& h = side == 0 ? on : off;
    h.open(1);
    h.open(2);
    auto run = [&](int64_t conn, const std::string& bytes) {
      h.clock += 1000;
      answers[side] += std::to_string(conn) + ":" + bytes_of(h.send(conn, bytes)) + bytes_of(h.others(3 - conn)) + "\n";
    };
    run(1, query("CREATE TABLE t (a int PRIMARY KEY)"));
    run(1, query("BEGIN"));
    run(1, query("INSERT INTO t VALUES (1)"));
    run(2, query("BEGIN"));
    run(2, query("INSERT INTO t VALUES (1)"));  // waits for session 1
    run(1, query("COMMIT"));                    // session 2 fails with 23505
    run(2, query("COMMIT"));
    run(1, parse("", "INSERT INTO t VALUES (7)") + server_test::bind("", "", {}) + execute(""));
    run(1, query("COMMIT"));
    run(1, sync());
    run(1, query("SELECT count(*) FROM t"));
  }
  EXPECT_EQ(answers[0], answers[1]);
}

}  // namespace
}  // namespace server_test
