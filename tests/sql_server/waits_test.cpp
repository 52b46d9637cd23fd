// Lock waits at the server step, with the storage layer's lock outcomes
// driven directly: a statement of one session is made to meet a running
// transaction of another, as the row writers will make it, and the server
// parks, wakes, times out or reports the deadlock.
#include <gtest/gtest.h>

#include "sql/dml/dml.h"
#include "sql/parser/parser.h"
#include "sql/storage/storage.h"
#include "tests/sql_server/wire_client.h"

namespace server_test {
namespace {

using namespace pg_library;

Value session_of(Harness& h, int64_t conn) { return f_sv_session(h.state, Value::integer(conn)); }

// The transaction id of the session's open transaction, assigned now.
Value write_xid(Harness& h, int64_t conn) {
  return f_mv_write_xid(f_sv_ctx(h.state, session_of(h, conn)));
}

// Runs `sql` (one statement) on the session as if it met the lock `xid`:
// the server's own answer path then parks it or reports the deadlock. The
// session's output is flushed and the wake-up pass run, as a step ends.
bool meet_lock(Harness& h, int64_t conn, const std::string& sql, const Value& lock) {
  Value session = session_of(h, conn);
  Value script = f_sv_parse_cached(h.state, Value::text(sql));
  Value statements = rt::item_at(script, tree::script::kStatements);
  EXPECT_EQ(statements.items().size(), 1u) << sql;
  if (statements.items().empty()) return false;
  Value tree = rt::item_at(statements.items().front(), tree::statement::kTree);
  f_sv_begin_implicit(h.state, session);
  Value ctx = f_sv_statement_ctx(h.state, session, tree);
  MarkFields mark;
  f_sv_take_mark(session, ctx, mark);
  Value plan = f_dm_plan(ctx, tree);
  f_ex_wait(ctx, lock.is_text() ? lock : rt::r_integer_text(lock));
  bool done = f_sv_answer_simple(h.state, session, ctx, mark, plan, Value());
  const Value& wait = rt::item_at(session, sess::kWait);
  if (!wait.is_null()) {
    rt::r_put(wait, Value::integer(1), Value::list({Value::text("simple"), statements, Value::integer(0)}));
  } else {
    f_sv_ready(session);
  }
  put(h.state, server::kOutput, Value::list());
  f_sv_flush(h.state, session);
  f_sv_wake(h.state);
  h.last = Value::list({rt::item_at(h.state, server::kOutput), rt::item_at(h.state, server::kClosed)});
  return done;
}

std::string kinds(const std::vector<Msg>& ms) { return types(ms); }

TEST(LockWaits, ParkedStatementRunsWhenTheHolderCommits) {
  Harness h;
  h.open(1);
  h.open(2);
  h.send(1, query("BEGIN"));
  Value xa = write_xid(h, 1);
  EXPECT_FALSE(meet_lock(h, 2, "SHOW TimeZone", xa));
  EXPECT_TRUE(h.others(2).empty());
  // Messages the parked session sends wait behind its statement.
  EXPECT_TRUE(h.send(2, query("SHOW DateStyle")).empty());
  std::vector<Msg> committer = h.send(1, query("COMMIT"));
  EXPECT_EQ(kinds(committer), "CZ");
  std::vector<Msg> resumed = h.others(2);
  EXPECT_EQ(kinds(resumed), "TDCZTDCZ");
  EXPECT_EQ(resumed[1].body.substr(6), "UTC");
  EXPECT_EQ(resumed[5].body.substr(6), "ISO, MDY");
}

TEST(LockWaits, DeadlockIsReportedAndTheOtherSessionCompletes) {
  Harness h;
  h.open(1);
  h.open(2);
  h.send(1, query("BEGIN"));
  h.send(2, query("BEGIN"));
  Value xa = write_xid(h, 1);
  Value xb = write_xid(h, 2);
  EXPECT_FALSE(meet_lock(h, 1, "SHOW TimeZone", xb));
  EXPECT_TRUE(h.others(1).empty());
  EXPECT_FALSE(meet_lock(h, 2, "SHOW DateStyle", xa));
  std::vector<Msg> victim = h.others(2);
  ASSERT_EQ(kinds(victim), "EZ");
  EXPECT_EQ(field(victim[0], 'C'), "40P01");
  EXPECT_EQ(field(victim[0], 'M'), "deadlock detected");
  std::string a = std::string(rt::r_integer_text(xa).text_view());
  std::string b = std::string(rt::r_integer_text(xb).text_view());
  EXPECT_EQ(field(victim[0], 'D'), "Process 10001 waits for ShareLock on transaction " + a +
                                       "; blocked by process 10000.\nProcess 10000 waits for ShareLock on "
                                       "transaction " + b + "; blocked by process 10001.");
  EXPECT_EQ(field(victim[0], 'H'), "See server log for query details.");
  EXPECT_EQ(victim[1].body, "E");
  // The victim's failed level is aborted at once, so the first session's
  // statement finishes in the same pass.
  std::vector<Msg> survivor = h.others(1);
  EXPECT_EQ(kinds(survivor), "TDCZ");
  EXPECT_EQ(survivor[3].body, "T");
}

TEST(LockWaits, AdvisoryWaitEndsWhenTheHolderDisconnects) {
  Harness h;
  h.open(1);
  h.open(2);
  const rt::ValueList& databases = rt::item_at(h.state, server::kDatabases).items();
  ASSERT_FALSE(databases.empty());
  Value db = databases.front();
  ASSERT_EQ(f_mv_advisory_lock(db, Value::text("1:5"), Value::integer(10000), false).text_view(), "ok");
  EXPECT_FALSE(meet_lock(h, 2, "SHOW TimeZone", Value::text("1:5")));
  EXPECT_TRUE(h.others(2).empty());
  Value result = h.step("disconnect", 1, Value());
  EXPECT_EQ(types(split(Harness::bytes_for(result, 2))), "TDCZ");
}

TEST(LockWaits, CancelAndTimeoutEndAWait) {
  Harness h;
  h.open(1);
  h.open(2);
  h.send(1, query("BEGIN"));
  Value xa = write_xid(h, 1);
  meet_lock(h, 2, "SHOW TimeZone", xa);
  // A CancelRequest with the parked session's pid and key.
  h.step("connect", 3, Value::integer(0));
  std::string cancel;
  put32(cancel, 16);
  put32(cancel, 80877102);
  put32(cancel, 10001);
  put32(cancel, 14);
  h.send(3, cancel);
  std::vector<Msg> cancelled = h.others(2);
  ASSERT_EQ(kinds(cancelled), "EZ");
  EXPECT_EQ(field(cancelled[0], 'M'), "canceling statement due to user request");
  // statement_timeout counts on the step clock from the statement's start.
  h.send(2, query("SET statement_timeout = '2s'"));
  meet_lock(h, 2, "SHOW TimeZone", xa);
  h.clock += 1000000;
  EXPECT_TRUE(h.send(1, query("SHOW TimeZone")).size() == 4 && h.others(2).empty());
  h.clock += 1000000;
  h.send(1, query("SHOW TimeZone"));
  std::vector<Msg> timed_out = h.others(2);
  ASSERT_EQ(kinds(timed_out), "EZ");
  EXPECT_EQ(field(timed_out[0], 'C'), "57014");
  EXPECT_EQ(field(timed_out[0], 'M'), "canceling statement due to statement timeout");
}

// lock_timeout ends a wait that lasted longer than it, before a longer
// statement_timeout would, and the session goes on.
TEST(LockWaits, LockTimeoutEndsAWaitThatLastedTooLong) {
  Harness h;
  h.open(1);
  h.open(2);
  h.send(1, query("BEGIN"));
  Value xa = write_xid(h, 1);
  h.send(2, query("SET lock_timeout = '1s'"));
  h.send(2, query("SET statement_timeout = '3s'"));
  meet_lock(h, 2, "SHOW TimeZone", xa);
  h.clock += 900000;
  h.send(1, query("SHOW TimeZone"));
  EXPECT_TRUE(h.others(2).empty());
  h.clock += 100000;
  h.send(1, query("SHOW TimeZone"));
  std::vector<Msg> ended = h.others(2);
  ASSERT_EQ(kinds(ended), "EZ");
  EXPECT_EQ(field(ended[0], 'C'), "55P03");
  EXPECT_EQ(field(ended[0], 'M'), "canceling statement due to lock timeout");
  EXPECT_EQ(kinds(h.send(2, query("SHOW lock_timeout"))), "TDCZ");
}

// Parse, Bind and Describe plan, and planning can meet a lock as Execute
// can: each resumes by running its whole message again, and the client
// never sees the wait.
TEST(LockWaits, ExtendedMessagesResumeWhole) {
  struct Case {
    std::string message;
    std::string answer;
  };
  std::vector<Case> cases = {
      {parse("t", "SHOW TimeZone"), "1Z"},
      {bind("", "s", {}), "2Z"},
      {describe('S', "s"), "tTZ"},
  };
  for (const Case& c : cases) {
    Harness h;
    h.open(1);
    h.open(2);
    h.send(2, parse("s", "SHOW DateStyle") + sync());
    h.send(1, query("BEGIN"));
    Value xa = write_xid(h, 1);
    Value session = session_of(h, 2);
    char kind = c.message[0] == 'P' ? 'p' : c.message[0] == 'B' ? 'b' : 'd';
    const char* names[] = {"parse", "bind", "describe"};
    const char* name = kind == 'p' ? names[0] : kind == 'b' ? names[1] : names[2];
    put(session, sess::kWait,
        Value::list({xa, Value::list({Value::text(name), Value::bytes(c.message.substr(5))}), Value::integer(1),
                     Value(), Value()}));
    EXPECT_TRUE(h.send(2, sync()).empty()) << name;
    h.send(1, query("COMMIT"));
    EXPECT_EQ(types(h.others(2)), c.answer) << name;
  }
}

TEST(LockWaits, AWaitForAnUnknownTransactionEndsAtOnce) {
  Harness h;
  h.open(1);
  EXPECT_FALSE(meet_lock(h, 1, "SHOW TimeZone", Value::text("99999999999999999999")));
  EXPECT_EQ(types(h.others(1)), "TDCZ");
}

TEST(LockWaits, AWaitCannotBeForgedThroughAnSqlstate) {
  Harness h;
  h.open(1);
  Value ctx = f_sv_ctx(h.state, session_of(h, 1));
  f_ex_fail(ctx, Value::text("#wait"), Value::text("1"), Value::integer(0));
  EXPECT_TRUE(f_ex_waiting(ctx).is_null());
  EXPECT_EQ(rt::item_at(rt::item_at(ctx, ctx::kError), sql_error::kSqlstate).text_view(), "XX000");
  for (const char* ok : {"22012", "P0001", "40P01"}) EXPECT_TRUE(f_ex_valid_sqlstate(Value::text(ok))) << ok;
  for (const char* bad : {"#wait", "2201", "220123", "22a12", ""}) {
    EXPECT_FALSE(f_ex_valid_sqlstate(Value::text(bad))) << bad;
  }
  // The first failure wins, a wait included.
  Value waiting = f_sv_ctx(h.state, session_of(h, 1));
  f_ex_wait(waiting, Value::text("7"));
  f_ex_fail(waiting, Value::text("22012"), Value::text("division by zero"), Value::integer(0));
  EXPECT_EQ(f_ex_waiting(waiting).text_view(), "7");
  EXPECT_TRUE(f_ex_failed(waiting));
}

}  // namespace
}  // namespace server_test
