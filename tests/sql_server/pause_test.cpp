// Statements of other sessions run while a long SELECT is paused at its
// cancellation probes, as the bridge runs them: the paused statement's
// answer is the one it gives unpaused, each statement run in a pause
// answers as it would alone, sees only committed rows, and leaves every
// list outside its own session as it found it; its cancel or error ends
// only it; and what may not run in a pause is told apart.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <map>
#include <random>

#include "value/buried.h"
#include "value/cancel.h"
#include "value/statement_cancel.h"
#include "tests/sql_server/wire_client.h"

namespace server_test {
namespace {

using namespace pg_library;

// Each heap object reachable from the value, but not through `skip`, with
// its list's buffer and items: equal pictures mean no list was changed,
// moved or replaced.
std::map<const void*, std::string> picture(const Value& root, const Value& skip) {
  std::map<const void*, std::string> out;
  std::vector<const Value*> stack{&root};
  while (!stack.empty()) {
    const Value* v = stack.back();
    stack.pop_back();
    const void* id = v->object();
    if (id == nullptr || id == skip.object() || out.count(id)) continue;
    std::string line;
    if (v->is_list()) {
      line = std::to_string(reinterpret_cast<uintptr_t>(v->items().data())) + ":";
      for (const Value& c : v->items()) {
        line += c.object() != nullptr ? std::to_string(reinterpret_cast<uintptr_t>(c.object()))
                            : c.is_native() ? std::to_string(c.as_native()) : c.is_null() ? "n" : "b";
        line += ',';
        stack.push_back(&c);
      }
    }
    out[id] = line;
  }
  return out;
}

// The first value of each data row, an error's SQLSTATE, and nothing else.
std::string rows(const std::string& bytes) {
  std::string out;
  for (const Msg& m : split(bytes)) {
    if (m.type == 'D' || m.type == 'E') out += first_values({m}) + " ";
  }
  return out;
}

// What the connection gets from a step of `sql` alone.
std::string answer(Harness& h, int64_t conn, const std::string& sql) {
  return Harness::bytes_for(h.step("data", conn, Value::bytes(query(sql))), conn);
}

// The messages of one extended-protocol exchange of a text with text
// parameters: Parse, Bind, Describe of the portal, Execute, Sync.
std::string exchange(const std::string& sql, const std::vector<const char*>& params = {},
                     std::vector<uint32_t> types = {}) {
  return parse("", sql, std::move(types)) + server_test::bind("", "", params) + describe('P', "") + execute("") + sync();
}

// Pauses the statement of a step at every probe, running one queued
// statement of another session in each pause with a cancellation flag of
// its own, as the bridge does.
struct Pauser {
  struct Queued {
    int64_t conn;
    std::string sql;
    bool cancelled = false;  // its flag raised before it runs
    bool startup = false;    // sql is a start-up packet of a new connection
    bool wire = false;       // sql is the messages to send as they are
  };
  explicit Pauser(Harness& harness) : h(harness) {}
  Harness& h;
  std::deque<Queued> queue;
  std::vector<std::string> answers;
  std::vector<bool> unchanged;  // per answer: the state outside its session kept whole
  std::vector<bool> closed;     // per start-up: it failed
  int pauses = 0;
  int pause_only = 0;  // of them, in pause-only stretches (a commit's)
  std::atomic<bool> flag{true};
  std::atomic<int> reason{0};
  std::atomic<bool> nested_flag{false};
  std::atomic<int> nested_reason{0};

  bool cancel_after_first = false;  // the paused statement's cancel comes in its first pause
  int cancel_at = 0;                // or in that pause
  size_t answered_at_cancel = 0;    // the answers given before the cancel
  int every = 1;                    // a queued statement runs in every `every`th pause
  bool keep_raised = false;         // with the queue empty, it still pauses at every probe
  bool pictures = true;             // whether `unchanged` is looked at (costly over large tables)
  bool copy_end = false;            // a COPY's end: it pauses in its commit's pause-only stretches alone
  bool take_rows = false;           // takes the rows queued so far at a pause while they are queued
  std::string taken;                // what those takes got, in order

  static bool hook(void* self) {
    auto* p = static_cast<Pauser*>(self);
    if (p->copy_end && !rt::in_pause_only_stretch()) return true;
    bool served = p->pause();
    if ((p->cancel_after_first || (p->cancel_at > 0 && p->pauses >= p->cancel_at)) && p->reason.load() == 0) {
      p->reason = int(rt::CancelReason::kUserRequest);
      p->answered_at_cancel = p->answers.size();
    }
    return served;
  }

  bool pause() {
    // A cancel is not served, but a pause-only stretch, which it never
    // unwinds, goes on serving, as the bridge does.
    if (reason.load() != 0 && !rt::in_pause_only_stretch()) return false;
    ++pauses;
    if (rt::in_pause_only_stretch()) ++pause_only;
    if (take_rows && f_sv_sending_rows()) taken += f_sv_take_output(f_sv_session(h.state, Value::integer(paused_conn)));
    // The paused text is looked at once its step has begun, as the bridge
    // looks at it at the first pause.
    if (pauses == 1) {
      Value paused = f_sv_session(h.state, Value::integer(paused_conn));
      EXPECT_TRUE(copy_end ? f_sv_pausable_commit(h.state, paused) : f_sv_pausable_statement(h.state, paused, paused_bytes));
    }
    if (queue.empty()) {
      if (!keep_raised) flag = false;
      return true;
    }
    if (pauses % every != 0) return true;
    Queued q = queue.front();
    queue.pop_front();
    if (q.startup) return start(q);
    Value session = f_sv_session(h.state, Value::integer(q.conn));
    std::string bytes = q.wire ? q.sql : query(q.sql);
    EXPECT_TRUE(f_sv_pausable_query(h.state, session, bytes)) << q.sql;
    auto before = pictures ? picture(h.state, session) : std::map<const void*, std::string>();
    nested_flag = q.cancelled;
    nested_reason = q.cancelled ? int(rt::CancelReason::kUserRequest) : 0;
    const std::atomic<bool>* paused = rt::current_cancellation_flag();
    rt::set_cancellation_flag(nullptr);
    rt::set_statement_pause(nullptr, nullptr, nullptr);
    rt::set_statement_cancellation(&nested_flag, &nested_reason);
    answers.push_back(f_sv_run_in_pause(h.state, session, bytes, Value::integer(h.clock), Harness::entropy()));
    rt::set_statement_cancellation(&flag, &reason);
    rt::set_statement_pause(&flag, hook, this);
    rt::set_cancellation_flag(paused);
    unchanged.push_back(!pictures || picture(h.state, session) == before);
    return true;  // the flag stays raised: the next probe pauses again
  }

  // A new connection's start-up in the pause: the state is as it was but
  // for the session list, which holds the new session (when admitted) in
  // the same buffer, and the next process id.
  bool start(const Queued& q) {
    const Value& sessions = rt::item_at(h.state, server::kSessions);
    const void* buffer = sessions.items().data();
    auto without_list = [&](std::map<const void*, std::string> p) {
      p.erase(sessions.object());
      return p;
    };
    const Value pid = rt::item_at(h.state, server::kNextPid);
    auto before = without_list(picture(h.state, Value()));
    EXPECT_TRUE(f_sv_pausable_connect(h.state, q.sql));
    PausedStartup got = f_sv_connect_in_pause(h.state, Value::integer(q.conn), Value::integer(q.conn * 7), q.sql,
                                              Value::integer(h.clock), Harness::entropy());
    answers.push_back(got.bytes);
    closed.push_back(got.closed);
    Value session = f_sv_session(h.state, Value::integer(q.conn));
    EXPECT_EQ(session.is_null(), got.closed);
    const Value next = rt::item_at(h.state, server::kNextPid);
    put(h.state, server::kNextPid, pid);
    unchanged.push_back(without_list(picture(h.state, session)) == before &&
                        rt::item_at(h.state, server::kSessions).items().data() == buffer);
    put(h.state, server::kNextPid, next);
    return true;
  }

  // The bytes the connection got from a step of `sql`, paused throughout.
  std::string run(int64_t conn, const std::string& sql) { return run_wire(conn, query(sql)); }
  // The same for the messages as they are.
  std::string run_wire(int64_t conn, const std::string& bytes) {
    Value session = f_sv_session(h.state, Value::integer(conn));
    if (copy_end) {
      EXPECT_TRUE(f_sv_pausable_copy_end(h.state, session, bytes));
    } else {
      EXPECT_TRUE(f_sv_pausable_session(session));
      EXPECT_TRUE(f_sv_pausable_statement(h.state, session, bytes));
    }
    paused_conn = conn;
    paused_bytes = bytes;
    flag = true;
    rt::set_statement_cancellation(&flag, &reason);
    rt::set_statement_pause(&flag, hook, this);
    std::string out = Harness::bytes_for(h.step("data", conn, Value::bytes(bytes)), conn);
    rt::set_statement_pause(nullptr, nullptr, nullptr);
    rt::set_statement_cancellation(nullptr, nullptr);
    return out;
  }
  int64_t paused_conn = 0;
  std::string paused_bytes;
};

constexpr const char* kLong =
    "SELECT count(*), sum(a * b + t.k) FROM generate_series(1, 300) a, t, generate_series(1, 3) b WHERE t.k <= 200";

// Sessions 1, 2 and 3 over a table t, session 1 in a block of writes of
// its own.
void prepare(Harness& h) {
  for (int64_t c : {1, 2, 3}) h.open(c);
  h.send(1, query("CREATE TABLE t (k int PRIMARY KEY, v text); CREATE INDEX ON t (v); "
                  "INSERT INTO t SELECT g, 'v' || g FROM generate_series(1, 300) g; "
                  "DELETE FROM t WHERE k % 7 = 0; UPDATE t SET v = 'w' WHERE k % 5 = 0"));
  // Session 1 keeps rows of its own that no other session may see.
  h.send(1, query("BEGIN; INSERT INTO t VALUES (1000, 'mine'); DELETE FROM t WHERE k < 50; "
                  "UPDATE t SET v = 'changed' WHERE k > 250"));
}

class PauseTest : public ::testing::Test {
 protected:
  void SetUp() override { prepare(h); }
  std::string alone(int64_t conn, const std::string& sql) {
    return answer(h, conn, sql);
  }
  // Runs `outer` on session 3 with each read on session 2 in one of its
  // pauses: each answers as it does alone and leaves the state outside its
  // session whole, and `outer` answers as alone. The reads' answers alone.
  std::vector<std::string> expect_reads_in_pauses(const std::string& outer, const std::vector<std::string>& reads) {
    std::vector<std::string> solo;
    for (const std::string& sql : reads) solo.push_back(alone(2, sql));
    const std::string expected = alone(3, outer);
    EXPECT_EQ(split(expected).front().type, 'T');
    Pauser p(h);
    for (const std::string& sql : reads) p.queue.push_back({2, sql});
    EXPECT_EQ(p.run(3, outer), expected);
    EXPECT_TRUE(p.queue.empty()) << "the statement paused fewer times than there are reads";
    EXPECT_EQ(p.answers.size(), reads.size());
    for (size_t i = 0; i < reads.size() && i < p.answers.size(); ++i) {
      EXPECT_EQ(p.answers[i], solo[i]) << reads[i];
      EXPECT_TRUE(p.unchanged[i]) << reads[i];
    }
    return solo;
  }
  Harness h;
};

TEST_F(PauseTest, StatementsInPausesAnswerAsAloneAndLeaveThePausedOneAsItWas) {
  const std::string expected = alone(3, kLong);
  ASSERT_EQ(split(expected).front().type, 'T');
  const std::vector<std::string> reads = {
      "SELECT count(*) FROM t",
      "SELECT v FROM t WHERE k = 1000",
      "SELECT count(*) FROM t WHERE k < 50",
      "SELECT v FROM t WHERE k = 261",
      "SELECT k FROM t WHERE v = 'w' ORDER BY k LIMIT 3",
      "SELECT v, count(*) FROM t GROUP BY v ORDER BY count(*) DESC, v LIMIT 2",
      "SELECT max(x.k) FROM t x JOIN t y ON x.k = y.k + 1 WHERE y.v > 'v2'",
      "SELECT 1",
      "SELECT count(*) FROM generate_series(1, 5000) g WHERE g % 3 = 0",
      "select upper(v), length(v) from t where k in (1, 2, 3) order by 1",
      "SELECT count(*) FROM t WHERE v LIKE 'v1%' OR v ILIKE 'W'",
      "WITH x AS (SELECT k FROM t WHERE k < 90) SELECT count(*), json_agg(x.k ORDER BY x.k) FROM x JOIN t USING (k)",
      "WITH RECURSIVE r AS (SELECT 1 AS n UNION ALL SELECT n + 1 FROM r WHERE n < 50) SELECT sum(n) FROM r",
  };
  std::vector<std::string> solo;
  for (const std::string& sql : reads) solo.push_back(alone(2, sql));
  // Once with caches cold for the paused statement's text, once warm.
  for (int round = 0; round < 2; ++round) {
    Pauser p(h);
    for (const std::string& sql : reads) p.queue.push_back({2, sql});
    EXPECT_EQ(p.run(3, kLong), expected);
    EXPECT_TRUE(p.queue.empty()) << "the statement paused fewer times than there are reads";
    ASSERT_EQ(p.answers.size(), reads.size());
    for (size_t i = 0; i < reads.size(); ++i) {
      EXPECT_EQ(p.answers[i], solo[i]) << reads[i];
      EXPECT_TRUE(p.unchanged[i]) << reads[i];
    }
  }
  // Committed rows only: 300 made, 42 deleted; session 1's own are not seen.
  EXPECT_EQ(rows(solo[0]), "D:258 ");
  EXPECT_EQ(rows(solo[1]), "");
  EXPECT_EQ(rows(solo[3]), "D:v261 ");
  // Session 1's transaction goes on, its rows its own.
  EXPECT_EQ(rows(alone(1, "SELECT count(*) FROM t WHERE k = 1000 OR k < 50")), "D:1 ");
}

// Reads drawn at random over the table: each answers in a pause as it
// does alone, and leaves the state outside its session whole.
TEST_F(PauseTest, RandomReadsAnswerInAPauseAsAlone) {
  std::mt19937 random(20261229);
  auto pick = [&](std::initializer_list<const char*> options) {
    return std::string(options.begin()[random() % options.size()]);
  };
  auto bound = [&] { return std::to_string(random() % 320); };
  std::vector<std::string> reads;
  for (int i = 0; i < 60; ++i) {
    std::string where = "k " + pick({"<", ">", "<=", ">=", "=", "<>"}) + " " + bound();
    if (random() % 2) where += pick({" AND ", " OR "}) + "v " + pick({"=", ">", "<"}) + " '" + pick({"w", "v1", "v2"}) + "'";
    if (random() % 3 == 0) where = "NOT (" + where + ")";
    std::string sql;
    switch (random() % 4) {
      case 0: sql = "SELECT " + pick({"count(*)", "sum(k)", "min(v)", "max(k) - min(k)", "avg(k)"}) + " FROM t WHERE " + where; break;
      case 1: sql = "SELECT k, v FROM t WHERE " + where + " ORDER BY " + pick({"k", "v, k", "k DESC"}) + " LIMIT 4"; break;
      case 2: sql = "SELECT v, count(*) FROM t WHERE " + where + " GROUP BY v ORDER BY 2 DESC, 1 LIMIT 3"; break;
      default:
        sql = "SELECT count(*), max(y.v) FROM t x JOIN t y ON x.k = y.k " + pick({"+", "-"}) + " 1 WHERE x.k " +
              pick({"<", ">"}) + " " + bound();
    }
    reads.push_back(sql);
  }
  const std::string outer =
      "SELECT count(*), max(a * b) FROM generate_series(1, 1000) a, t, generate_series(1, 3) b WHERE t.k <= 200";
  const std::vector<std::string> solo = expect_reads_in_pauses(outer, reads);
  for (size_t i = 0; i < reads.size(); ++i) EXPECT_EQ(split(solo[i]).front().type, 'T') << reads[i];
  // The same reads with their first bound a parameter, each sent as one
  // exchange, while the outer read sent as one is paused.
  std::vector<std::string> exchanges, solo_exchanges;
  for (const std::string& sql : reads) {
    const size_t from = sql.find_first_of("0123456789", sql.find(" WHERE "));
    const size_t to = std::min(sql.find_first_not_of("0123456789", from), sql.size());
    const std::string value = sql.substr(from, to - from);
    exchanges.push_back(exchange(sql.substr(0, from) + "$1" + sql.substr(to), {value.c_str()}));
    solo_exchanges.push_back(Harness::bytes_for(h.step("data", 2, Value::bytes(exchanges.back())), 2));
    EXPECT_EQ(types(split(solo_exchanges.back())).find('E'), std::string::npos) << sql;
  }
  const std::string outer_alone = Harness::bytes_for(h.step("data", 3, Value::bytes(exchange(outer))), 3);
  Pauser e(h);
  for (const std::string& bytes : exchanges) e.queue.push_back({2, bytes, false, false, true});
  EXPECT_EQ(e.run_wire(3, exchange(outer)), outer_alone);
  EXPECT_TRUE(e.queue.empty());
  ASSERT_EQ(e.answers.size(), exchanges.size());
  for (size_t i = 0; i < exchanges.size(); ++i) {
    EXPECT_EQ(e.answers[i], solo_exchanges[i]) << reads[i];
    EXPECT_TRUE(e.unchanged[i]) << reads[i];
  }
}

TEST_F(PauseTest, ACancelOrErrorInAPauseEndsOnlyThatStatement) {
  const std::string expected = alone(3, kLong);
  Pauser p(h);
  p.queue.push_back({2, "SELECT count(*) FROM generate_series(1, 100000) g", true});
  p.queue.push_back({2, "SELECT 1 / 0"});
  p.queue.push_back({2, "SELECT k FROM t WHERE k = 1"});
  EXPECT_EQ(p.run(3, kLong), expected);
  ASSERT_EQ(p.answers.size(), 3u);
  EXPECT_EQ(summary(split(p.answers[0])), "E:57014 Z:I");
  EXPECT_EQ(summary(split(p.answers[1])), "E:22012 Z:I");
  EXPECT_EQ(rows(p.answers[2]), "D:1 ");
  // A cancel of the paused statement, raised while another ran in its
  // pause, ends the paused one at its next probe.
  Pauser q(h);
  q.queue.push_back({2, "SELECT 1"});
  q.reason = 0;
  q.paused_conn = 3;
  q.paused_bytes = query(kLong);
  std::string out;
  {
    struct CancelAfterFirst {
      static bool hook(void* self) {
        auto* p = static_cast<Pauser*>(self);
        bool served = p->pause();
        p->reason = int(rt::CancelReason::kUserRequest);
        return served;
      }
    };
    q.flag = true;
    rt::set_statement_cancellation(&q.flag, &q.reason);
    rt::set_statement_pause(&q.flag, CancelAfterFirst::hook, &q);
    out = Harness::bytes_for(h.step("data", 3, Value::bytes(query(kLong))), 3);
    rt::set_statement_pause(nullptr, nullptr, nullptr);
    rt::set_statement_cancellation(nullptr, nullptr);
  }
  EXPECT_EQ(summary(split(out)), "E:57014 Z:I");
  EXPECT_EQ(rows(q.answers.at(0)), "D:1 ");
  EXPECT_EQ(rows(alone(3, "SELECT count(*) FROM t")), "D:258 ");
}

// A block of reads, as drivers send it (BEGIN, then each read, then
// COMMIT or ROLLBACK), runs in pauses statement by statement and answers
// as it does alone, each statement leaving the state outside its session
// whole; the session ends outside a transaction, or failed inside one.
TEST_F(PauseTest, ABlockOfReadsRunsInPausesAsAlone) {
  const std::string expected = alone(3, kLong);
  // Tags, error codes, statuses and first values of an answer.
  auto outline = [](const std::string& bytes) {
    std::string out;
    for (const Msg& m : split(bytes)) {
      if (m.type == 'C' || m.type == 'E' || m.type == 'Z') out += summary({m}) + " ";
      if (m.type == 'D') out += first_values({m}) + " ";
    }
    return out;
  };
  struct Case {
    std::vector<const char*> block;
    const char* outlines;  // each answer's outline, "|" after each
  };
  const Case cases[] = {
      {{"BEGIN", "SELECT count(*) FROM t", "SELECT v FROM t WHERE k = 1000", "select v from t where k = 261;", "COMMIT"},
       "C:BEGIN Z:T |D:258 C:SELECT 1 Z:T |C:SELECT 0 Z:T |D:v261 C:SELECT 1 Z:T |C:COMMIT Z:I |"},
      {{"start transaction isolation level read committed, read only", "SELECT 1", "END"},
       "C:START TRANSACTION Z:T |D:1 C:SELECT 1 Z:T |C:COMMIT Z:I |"},
      {{"BEGIN WORK READ WRITE;", "SELECT count(*) FROM t WHERE k < 50", "ROLLBACK"},
       "C:BEGIN Z:T |D:42 C:SELECT 1 Z:T |C:ROLLBACK Z:I |"},
      {{"BEGIN", "SELECT 1 / 0", "ROLLBACK"}, "C:BEGIN Z:T |E:22012 Z:E |C:ROLLBACK Z:I |"},
      {{"BEGIN", "SELECT k FROM t WHERE k = 1", "SELECT 1 / 0", "COMMIT"},
       "C:BEGIN Z:T |D:1 C:SELECT 1 Z:T |E:22012 Z:E |C:ROLLBACK Z:I |"},
      {{"BEGIN TRANSACTION", "SELECT max(k) FROM t", "abort transaction"},
       "C:BEGIN Z:T |D:300 C:SELECT 1 Z:T |C:ROLLBACK Z:I |"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> solo;
    std::string outlines;
    for (const char* sql : c.block) {
      solo.push_back(alone(2, sql));
      outlines += outline(solo.back()) + "|";
    }
    EXPECT_EQ(outlines, c.outlines) << c.block.front();
    Pauser p(h);
    for (const char* sql : c.block) p.queue.push_back({2, sql});
    EXPECT_EQ(p.run(3, kLong), expected);
    EXPECT_TRUE(p.queue.empty());
    ASSERT_EQ(p.answers.size(), c.block.size());
    for (size_t i = 0; i < c.block.size(); ++i) {
      EXPECT_EQ(p.answers[i], solo[i]) << c.block[i];
      EXPECT_TRUE(p.unchanged[i]) << c.block[i];
    }
    Value session = f_sv_session(h.state, Value::integer(2));
    EXPECT_FALSE(f_mv_in_txn(session)) << c.block.front();
  }
  EXPECT_EQ(rows(alone(2, "SELECT count(*) FROM t")), "D:258 ");
  EXPECT_EQ(rows(alone(1, "SELECT count(*) FROM t WHERE k = 1000 OR k < 50")), "D:1 ");
}

// A read that fails or is cancelled in a pause leaves its block failed as
// it would outside one: later reads answer 25P02 and wait for the step,
// and the ROLLBACK ends the block in a pause or outside it.
TEST_F(PauseTest, AFailedReadInAPauseLeavesItsBlockFailed) {
  const std::string expected = alone(3, kLong);
  for (bool cancelled : {false, true}) {
    for (bool rollback_in_pause : {false, true}) {
      Pauser p(h);
      p.queue.push_back({2, "BEGIN"});
      p.queue.push_back({2, cancelled ? "SELECT count(*) FROM generate_series(1, 100000) g" : "SELECT 1 / 0", cancelled});
      if (rollback_in_pause) p.queue.push_back({2, "ROLLBACK"});
      EXPECT_EQ(p.run(3, kLong), expected);
      EXPECT_TRUE(p.queue.empty());
      ASSERT_EQ(p.answers.size(), rollback_in_pause ? 3u : 2u);
      EXPECT_EQ(summary(split(p.answers[1])), cancelled ? "E:57014 Z:E" : "E:22012 Z:E");
      Value session = f_sv_session(h.state, Value::integer(2));
      if (rollback_in_pause) {
        EXPECT_EQ(summary(split(p.answers[2])), "C:ROLLBACK Z:I");
      } else {
        EXPECT_TRUE(bool_at(session, sess::kFailed));
        EXPECT_FALSE(f_sv_pausable_query(h.state, session, query("SELECT 1")));
        EXPECT_TRUE(f_sv_pausable_query(h.state, session, query("ROLLBACK")));
        EXPECT_EQ(summary(split(alone(2, "SELECT 1"))), "E:25P02 Z:E");
        EXPECT_EQ(summary(split(alone(2, "ROLLBACK"))), "C:ROLLBACK Z:I");
      }
      EXPECT_FALSE(f_mv_in_txn(session));
      EXPECT_EQ(rows(alone(2, "SELECT count(*) FROM t WHERE k <= 10")), "D:9 ");
    }
  }
}

// Which statements of a session in a block, or starting one, may run in a
// pause: only those of a read committed block of plain reads; a block that
// wrote, took a savepoint, opened a cursor or queued a notification waits
// for the step, its reads and its end alike.
TEST_F(PauseTest, OnlyBlocksOfPlainReadsRunInAPause) {
  struct Case {
    const char* before;  // run alone on session 2 first
    const char* sql;
    bool pausable;
  };
  const Case cases[] = {
      {"", "BEGIN", true},
      {"", "begin work;", true},
      {"", "START TRANSACTION READ ONLY", true},
      {"", "BEGIN ISOLATION LEVEL READ COMMITTED READ WRITE", true},
      {"", "BEGIN ISOLATION LEVEL REPEATABLE READ", false},
      {"", "BEGIN ISOLATION LEVEL SERIALIZABLE", false},
      {"", "BEGIN READ UNCOMMITTED", false},
      {"", "BEGIN DEFERRABLE", false},
      {"", "START", false},
      {"", "BEGIN; SELECT 1", false},
      {"", "COMMIT", false},
      {"", "ROLLBACK", false},
      {"BEGIN", "SELECT count(*) FROM t", true},
      {"BEGIN", "COMMIT", true},
      {"BEGIN", "end transaction", true},
      {"BEGIN", "ROLLBACK WORK", true},
      {"BEGIN", "ABORT", true},
      {"BEGIN", "BEGIN", false},
      {"BEGIN", "COMMIT AND CHAIN", false},
      {"BEGIN", "ROLLBACK AND NO CHAIN", false},
      {"BEGIN", "SAVEPOINT a", false},
      {"BEGIN", "PREPARE TRANSACTION 'x'", false},
      {"BEGIN", "INSERT INTO t VALUES (2000, 'x')", false},
      {"BEGIN; SELECT count(*) FROM t", "COMMIT", true},
      {"BEGIN; INSERT INTO t VALUES (2000, 'x')", "SELECT 1", false},
      {"BEGIN; INSERT INTO t VALUES (2000, 'x')", "COMMIT", false},
      {"BEGIN; INSERT INTO t VALUES (2000, 'x')", "ROLLBACK", false},
      {"BEGIN; DELETE FROM t WHERE k = 102", "COMMIT", false},
      {"BEGIN; SAVEPOINT a", "SELECT 1", false},
      {"BEGIN; SAVEPOINT a; RELEASE a", "COMMIT", true},
      {"BEGIN; SAVEPOINT a; INSERT INTO t VALUES (2001, 'y'); RELEASE a", "COMMIT", false},
      {"BEGIN; SAVEPOINT a; INSERT INTO t VALUES (2001, 'y'); ROLLBACK TO a", "COMMIT", false},
      {"BEGIN; DECLARE c CURSOR FOR SELECT k FROM t", "COMMIT", false},
      {"BEGIN; NOTIFY ch", "COMMIT", false},
      {"BEGIN; SELECT k FROM t WHERE k = 101 FOR UPDATE", "ROLLBACK", false},
      {"BEGIN; SET LOCAL search_path = pg_catalog", "SELECT 1", true},
      {"BEGIN; SET LOCAL search_path = pg_temp, public", "COMMIT", true},
      {"BEGIN ISOLATION LEVEL REPEATABLE READ", "SELECT 1", false},
      {"BEGIN ISOLATION LEVEL REPEATABLE READ", "COMMIT", false},
      {"BEGIN; SET TRANSACTION ISOLATION LEVEL SERIALIZABLE", "COMMIT", false},
      {"BEGIN; SELECT pg_advisory_xact_lock(1)", "COMMIT", false},
  };
  for (const Case& c : cases) {
    if (*c.before) h.send(2, query(c.before));
    Value session = f_sv_session(h.state, Value::integer(2));
    ASSERT_TRUE(get(session, sess::kWait).is_null()) << c.before;
    EXPECT_EQ(f_sv_pausable_query(h.state, session, query(c.sql)), c.pausable) << c.before << " / " << c.sql;
    h.send(2, query("ROLLBACK"));
  }
  // Another session's advisory lock or row lock makes the end wait: the
  // end walks and rebuilds those lists.
  h.send(2, query("BEGIN"));
  Value session = f_sv_session(h.state, Value::integer(2));
  for (const char* other : {"SELECT pg_advisory_lock(7)", "BEGIN; SELECT k FROM t WHERE k = 103 FOR SHARE"}) {
    h.send(3, query(other));
    ASSERT_TRUE(get(f_sv_session(h.state, Value::integer(3)), sess::kWait).is_null()) << other;
    EXPECT_FALSE(f_sv_pausable_query(h.state, session, query("COMMIT"))) << other;
    EXPECT_FALSE(f_sv_pausable_query(h.state, session, query("SELECT 1"))) << other;
    h.send(3, query("ROLLBACK; SELECT pg_advisory_unlock_all()"));
    EXPECT_TRUE(f_sv_pausable_query(h.state, session, query("COMMIT"))) << other;
  }
}

// A long read inside a transaction block pauses too: the block's own
// writes are what it reads, and no statement run in its pause sees them;
// each answers as alone, and a cancel or error there ends only it.
TEST_F(PauseTest, ALongReadInsideABlockPausesAndItsWritesStayItsOwn) {
  const std::string read_own = "SELECT count(*), sum(a * b + t.k), max(v) FROM generate_series(1, 300) a, t, "
                               "generate_series(1, 3) b WHERE t.k <= 200 OR t.k = 1000";
  // Session 1's block: its own rows are read, the others' are not.
  const std::string expected = alone(1, read_own);
  ASSERT_EQ(rows(expected), "D:117900 ");
  EXPECT_NE(rows(alone(3, read_own)), rows(expected));
  const std::vector<std::string> reads = {
      "SELECT count(*) FROM t",
      "SELECT v FROM t WHERE k = 1000",
      "SELECT count(*) FROM t WHERE k < 50",
      "SELECT v FROM t WHERE k = 261",
      "SELECT 1 / 0",
      "SELECT k FROM t WHERE k = 1",
  };
  std::vector<std::string> solo;
  for (const std::string& sql : reads) solo.push_back(alone(2, sql));
  EXPECT_EQ(rows(solo[0]) + rows(solo[1]) + rows(solo[2]) + rows(solo[3]), "D:258 D:42 D:v261 ");
  Pauser p(h);
  p.queue.push_back({2, "SELECT count(*) FROM generate_series(1, 100000) g", true});
  for (const std::string& sql : reads) p.queue.push_back({2, sql});
  p.queue.push_back({2, "BEGIN"});
  p.queue.push_back({2, "SELECT count(*) FROM t WHERE v = 'changed'"});
  p.queue.push_back({2, "COMMIT"});
  EXPECT_EQ(p.run(1, read_own), expected);
  EXPECT_TRUE(p.queue.empty());
  ASSERT_EQ(p.answers.size(), reads.size() + 4);
  EXPECT_EQ(summary(split(p.answers[0])), "E:57014 Z:I");
  for (size_t i = 0; i < reads.size(); ++i) {
    EXPECT_EQ(p.answers[i + 1], solo[i]) << reads[i];
    EXPECT_TRUE(p.unchanged[i + 1]) << reads[i];
  }
  EXPECT_EQ(rows(p.answers[reads.size() + 2]), "D:0 ");
  for (bool u : p.unchanged) EXPECT_TRUE(u);
  // The block goes on with its writes, and ends as it would have.
  EXPECT_EQ(rows(alone(1, "SELECT count(*) FROM t WHERE k = 1000 OR k < 50")), "D:1 ");
  Pauser c(h);
  c.queue.push_back({2, "SELECT 1"});
  c.cancel_after_first = true;
  std::string out = c.run(1, read_own);
  EXPECT_EQ(summary(split(out)), "E:57014 Z:E");
  EXPECT_EQ(rows(c.answers.at(0)), "D:1 ");
  EXPECT_EQ(summary(split(alone(1, "ROLLBACK"))), "C:ROLLBACK Z:I");
  EXPECT_EQ(rows(alone(1, "SELECT count(*) FROM t WHERE k = 1000 OR k < 50")), "D:42 ");
  // A repeatable read block's snapshot stays its own as well: it reads
  // the row deleted after it was taken, the reads in its pause do not.
  h.send(3, query("BEGIN ISOLATION LEVEL REPEATABLE READ; SELECT 1"));
  h.send(2, query("DELETE FROM t WHERE k = 1"));
  const std::string repeatable = alone(3, kLong);
  EXPECT_NE(rows(repeatable), rows(alone(2, kLong)));
  Pauser r(h);
  for (const char* sql : {"BEGIN", "SELECT count(*) FROM t", "COMMIT"}) r.queue.push_back({2, sql});
  EXPECT_EQ(r.run(3, kLong), repeatable);
  EXPECT_TRUE(r.queue.empty());
  EXPECT_EQ(rows(r.answers.at(1)), "D:257 ");
  for (bool u : r.unchanged) EXPECT_TRUE(u);
  EXPECT_EQ(summary(split(alone(3, "COMMIT"))), "C:COMMIT Z:I");
}

// Runs each write as session 3 on a harness made by `prepare_one`, paused
// with the reads queued for session 2: each read answers as it does alone
// before the write (whose rows are not committed) and changes nothing
// outside its session, and the write and then the `contents` queries
// answer as on a twin harness where the write ran unpaused.
void paused_writes_answer_as_unpaused(void (*prepare_one)(Harness&), const std::vector<std::string>& writes,
                                      const std::vector<std::string>& reads,
                                      const std::vector<std::string>& contents) {
  auto alone_in = [](Harness& in, int64_t conn, const std::string& sql) {
    return Harness::bytes_for(in.step("data", conn, Value::bytes(query(sql))), conn);
  };
  for (const std::string& write : writes) {
    Harness twin;
    prepare_one(twin);
    Harness h;
    prepare_one(h);
    std::vector<std::string> solo;
    for (const std::string& sql : reads) solo.push_back(alone_in(h, 2, sql));
    const std::string expected = alone_in(twin, 3, write);
    ASSERT_FALSE(split(expected).empty()) << write << " waited";
    EXPECT_EQ(split(expected).back().type, 'Z') << write;
    EXPECT_EQ(types(split(expected)).find('E'), std::string::npos) << write;
    Pauser p(h);
    for (const std::string& sql : reads) p.queue.push_back({2, sql});
    EXPECT_EQ(p.run(3, write), expected) << write;
    EXPECT_TRUE(p.queue.empty()) << write << ": the write paused fewer times than there are reads";
    for (size_t i = 0; i < p.answers.size(); ++i) {
      EXPECT_EQ(p.answers[i], solo[i % reads.size()]) << write << " / " << reads[i % reads.size()];
      EXPECT_TRUE(p.unchanged[i]) << write << " / " << reads[i % reads.size()];
    }
    // Committed, its rows are seen, as the unpaused write left them.
    for (const std::string& sql : contents) {
      EXPECT_EQ(alone_in(h, 2, sql), alone_in(twin, 2, sql)) << write << " / " << sql;
      EXPECT_EQ(alone_in(h, 1, sql), alone_in(twin, 1, sql)) << write << " / " << sql;
    }
  }
}

// A long INSERT, UPDATE or DELETE pauses between its rows for reads.
// Session 1's rows (k < 50, k > 250) are left alone, as a write of them
// would wait for its block.
// Sessions with temporary tables pause their statements and run reads in
// others' pauses, their own temporary tables read among them, as long as
// the end of such a read leaves those tables as they are: an ON COMMIT
// DELETE ROWS table that still holds versions waits for the paused step.
TEST_F(PauseTest, SessionsWithTemporaryTablesPauseAndReadInPauses) {
  h.send(2, query("CREATE TEMP TABLE tt (k int, v text); INSERT INTO tt SELECT g, 'x' FROM generate_series(1, 50) g; "
                  "CREATE TEMP TABLE t (k int); INSERT INTO t VALUES (7); "
                  "CREATE TEMP TABLE gone (k int) ON COMMIT DELETE ROWS; INSERT INTO gone VALUES (1)"));
  h.send(3, query("CREATE TEMP TABLE mine (k int); INSERT INTO mine VALUES (1), (2); SET search_path = pg_temp, public"));
  const std::vector<std::string> reads = {"SELECT count(*), sum(k) FROM tt", "SELECT k FROM t",
                                          "SELECT count(*) FROM gone", "SELECT count(*) FROM mine"};
  std::vector<std::string> before;
  for (const std::string& sql : reads) before.push_back(alone(2, sql));
  EXPECT_EQ(rows(before[1]) + rows(before[3]), "D:7 E:42P01 ");
  const std::string own = std::string(kLong) + " AND t.k IN (SELECT k + 10 FROM mine)";
  const std::string expected = alone(3, own);
  Pauser p(h);
  for (const std::string& sql : reads) p.queue.push_back({2, sql});
  EXPECT_EQ(p.run(3, own), expected);
  ASSERT_EQ(p.answers.size(), reads.size());
  for (size_t i = 0; i < reads.size(); ++i) {
    EXPECT_EQ(p.answers[i], before[i]) << reads[i];
    EXPECT_TRUE(p.unchanged[i]) << reads[i];
  }
  Value session = f_sv_session(h.state, Value::integer(2));
  h.send(2, query("BEGIN; INSERT INTO gone VALUES (2); ROLLBACK"));
  EXPECT_FALSE(f_sv_pausable_query(h.state, session, query("SELECT 1")));
  h.send(2, query("INSERT INTO gone VALUES (3)"));
  EXPECT_TRUE(f_sv_pausable_query(h.state, session, query("SELECT 1")));
}

TEST_F(PauseTest, ALongWritePausesBetweenItsRowsForReads) {
  const std::vector<std::string> writes = {
      "UPDATE t SET k = k + 2000 WHERE k BETWEEN 50 AND 250",
      "UPDATE t SET v = v || 'w' WHERE k BETWEEN 50 AND 250 RETURNING k, v",
      "DELETE FROM t WHERE k BETWEEN 60 AND 220 AND v <> 'w'",
      "INSERT INTO t SELECT g, 'n' FROM generate_series(3000, 3400) g",
      "INSERT INTO t (k, v) SELECT k + 5000, v FROM t WHERE k BETWEEN 50 AND 250",
      "INSERT INTO t (v, k) VALUES ('a', 4001), ('b', 4002), ('c', 4003), ('d', 4004), ('e', 4005), ('f', 4006), "
      "('g', 4007), ('h', 4008), ('i', 4009), ('j', 4010)",
      "INSERT INTO t SELECT k, 'c' FROM t WHERE k BETWEEN 60 AND 220 ON CONFLICT (k) DO UPDATE SET v = excluded.v || t.v",
      "INSERT INTO t SELECT g, 'n' FROM generate_series(100, 240) g ON CONFLICT DO NOTHING RETURNING k",
  };
  const std::vector<std::string> reads = {
      "SELECT count(*), sum(k) FROM t",
      "SELECT v FROM t WHERE k = 100",
      "SELECT count(*) FROM t WHERE v = 'w'",
      "SELECT k FROM t WHERE v = 'v101'",
      "SELECT count(*) FROM t WHERE k > 2000",
      "SELECT max(x.k) FROM t x JOIN t y ON x.k = y.k + 1 WHERE y.k BETWEEN 60 AND 200",
      "SELECT 1",
  };
  const std::string contents = "SELECT k, v FROM t ORDER BY k";
  paused_writes_answer_as_unpaused(prepare, writes, reads, {contents, "SELECT k FROM t WHERE v = 'w' ORDER BY k"});
  // A cancel in a pause ends the write, and none of its rows stay.
  const std::string before = alone(2, contents);
  Pauser c(h);
  c.queue.push_back({2, "SELECT 1"});
  c.cancel_after_first = true;
  EXPECT_EQ(summary(split(c.run(3, writes[0]))), "E:57014 Z:I");
  EXPECT_EQ(rows(c.answers.at(0)), "D:1 ");
  EXPECT_EQ(alone(2, contents), before);
}

// A long SELECT ... FOR UPDATE (or SHARE) pauses while it reads and
// between the rows it locks; each read in its pauses answers as alone, and
// the locks it took hold against a writer until its block ends.
TEST_F(PauseTest, ALockingReadPausesBetweenItsRowLocks) {
  const std::vector<std::string> locking = {
      "SELECT k FROM t WHERE k BETWEEN 50 AND 250 FOR UPDATE",
      "SELECT k, v FROM t WHERE k BETWEEN 60 AND 200 ORDER BY k DESC FOR SHARE OF t SKIP LOCKED",
      "SELECT k FROM t WHERE k BETWEEN 50 AND 250 FOR NO KEY UPDATE NOWAIT",
      "SELECT k FROM t WHERE k > 100 AND k < 250 FOR KEY SHARE",
  };
  const std::vector<std::string> reads = {"SELECT count(*), sum(k) FROM t", "SELECT v FROM t WHERE k = 100",
                                          "SELECT 1"};
  paused_writes_answer_as_unpaused(prepare, locking, reads, {"SELECT k, v FROM t ORDER BY k"});
  // Paused inside a block, its locks stay when it ends: a write of a locked
  // row waits for the block, and goes on once it has ended.
  h.send(3, query("BEGIN"));
  Pauser p(h);
  p.queue.push_back({2, "SELECT 1"});
  EXPECT_NE(summary(split(p.run(3, locking[0]))).find("C:SELECT"), std::string::npos);
  EXPECT_EQ(p.answers.size(), 1u);
  EXPECT_EQ(alone(2, "UPDATE t SET v = 'x' WHERE k = 100"), "");
  EXPECT_EQ(summary(split(alone(3, "COMMIT"))), "C:COMMIT Z:I");
}

// Types of the database's users are stored and read as they are: reads
// of enums, domains, composites and ranges, and row writes of them, pause
// and run in pauses as over plain tables, answering as alone and leaving
// the state whole. A type whose definition names a routine of the users
// keeps every statement to itself.
constexpr const char* kUsersTypes =
    "CREATE TYPE mood AS ENUM ('sad', 'calm', 'happy'); CREATE DOMAIN posint AS int CHECK (VALUE > 0); "
    "CREATE TYPE pair AS (a int, b text); CREATE TYPE floatrange AS RANGE (subtype = float8); "
    "CREATE TABLE tt (k int, m mood, p posint, r pair, f floatrange); "
    "INSERT INTO tt SELECT g, (ARRAY['sad', 'calm', 'happy'])[g % 3 + 1]::mood, g, ROW(g, 'x' || g)::pair, "
    "floatrange(g, g + 1.5) FROM generate_series(1, 300) g";

void prepare_typed(Harness& h) {
  prepare(h);
  h.send(2, query(kUsersTypes));
}

TEST_F(PauseTest, StatementsOverTheUsersTypesPauseAndRunInPausesAsAlone) {
  h.send(2, query(kUsersTypes));
  const std::vector<std::string> reads = {
      "SELECT m, count(*) FROM tt GROUP BY m ORDER BY m",
      "SELECT count(*), min(k) FROM tt WHERE m = 'calm' AND p > 250",
      "SELECT count(*) FROM tt WHERE f @> 10.5::float8",
      "SELECT max((r).b), min(f), max(p) FROM tt WHERE k < 50",
      "SELECT k FROM tt WHERE m >= 'calm' ORDER BY m DESC, k LIMIT 2",
  };
  const std::string outer =
      "SELECT count(*), max(m), sum(p) FROM generate_series(1, 100) a, tt WHERE m > 'sad' AND (r).a <= 200";
  expect_reads_in_pauses(outer, reads);
  paused_writes_answer_as_unpaused(prepare_typed,
                                   {"UPDATE tt SET m = 'happy', p = p + 1 WHERE k BETWEEN 50 AND 250",
                                    "INSERT INTO tt (k, m, p) SELECT g, 'calm', g FROM generate_series(1000, 1300) g",
                                    "DELETE FROM tt WHERE m = 'sad' OR (r).a < 20",
                                    "CREATE INDEX tt_m ON tt (m, k)"},
                                   reads, {"SELECT k, m, p, r, f FROM tt ORDER BY k", "SELECT k FROM tt ORDER BY m DESC, k LIMIT 3"});
  Value session = f_sv_session(h.state, Value::integer(2));
  EXPECT_TRUE(f_sv_pausable_statement(h.state, session, query("ALTER TABLE tt ALTER COLUMN k TYPE bigint")));
  h.send(2, query("CREATE FUNCTION positive(int) RETURNS bool LANGUAGE sql AS 'SELECT $1 > 0'; "
                  "CREATE DOMAIN checked AS int CHECK (positive(VALUE))"));
  EXPECT_FALSE(f_sv_pausable_query(h.state, session, query("SELECT count(*) FROM t")));
  EXPECT_FALSE(f_sv_pausable_statement(h.state, session, query(outer)));
  EXPECT_FALSE(f_sv_pausable_statement(h.state, session, query("DELETE FROM tt WHERE k < 9")));
}

// Triggers, and routines that defaults and checks call, run inside a
// write's rows, where it holds pauses: a write beside them pauses between
// its rows, and reads in its pauses answer as alone and see none of what
// the write or its triggers wrote.
void prepare_triggers(Harness& h) {
  prepare(h);
  h.send(2, query("CREATE TABLE audit (k int, what text); "
                  "CREATE FUNCTION stamp() RETURNS trigger LANGUAGE plpgsql AS "
                  "'BEGIN NEW.v := NEW.v || ''!''; RETURN NEW; END'; "
                  "CREATE FUNCTION note() RETURNS trigger LANGUAGE plpgsql AS "
                  "'BEGIN INSERT INTO audit VALUES (NEW.k, TG_OP); PERFORM count(*) FROM audit; RETURN NULL; END'; "
                  "CREATE FUNCTION seven() RETURNS int LANGUAGE sql AS 'SELECT 7'; "
                  "CREATE TABLE w (k int PRIMARY KEY, v text, n int DEFAULT seven() CHECK (n > 0)); "
                  "INSERT INTO w SELECT g, 'w' || g FROM generate_series(1, 200) g; "
                  "CREATE TRIGGER w_stamp BEFORE INSERT OR UPDATE ON w FOR EACH ROW EXECUTE FUNCTION stamp(); "
                  "CREATE TRIGGER w_note AFTER INSERT OR UPDATE ON w FOR EACH ROW EXECUTE FUNCTION note()"));
}

TEST(PauseWrites, WritesBesideTriggersPauseBetweenTheirRows) {
  const std::vector<std::string> reads = {
      "SELECT count(*), max(v) FROM w",
      "SELECT count(*) FROM audit",
      "SELECT v, n FROM w WHERE k = 100",
      "SELECT 1",
  };
  paused_writes_answer_as_unpaused(prepare_triggers,
                                   {"UPDATE w SET v = v || 'u' WHERE k BETWEEN 20 AND 180",
                                    "INSERT INTO w (k, v) SELECT g, 'n' FROM generate_series(1000, 1200) g",
                                    "DELETE FROM w WHERE k % 3 = 0"},
                                   reads, {"SELECT k, v, n FROM w ORDER BY k", "SELECT k, what FROM audit ORDER BY k, what"});
  // The triggers and the default ran. A TRUNCATE fires its triggers: it
  // holds the others.
  Harness h;
  prepare_triggers(h);
  EXPECT_FALSE(f_sv_pausable_statement(h.state, f_sv_session(h.state, Value::integer(3)), query("TRUNCATE w")));
  answer(h, 2, "UPDATE w SET v = v || 'u' WHERE k = 5");
  answer(h, 2, "INSERT INTO w (k, v) VALUES (999, 'x')");
  EXPECT_EQ(rows(answer(h, 2, "SELECT string_agg(v || n, ' ' ORDER BY k) FROM w WHERE k IN (5, 999)")), "D:w5u!7 x!7 ");
  EXPECT_EQ(rows(answer(h, 2, "SELECT string_agg(k || what, ' ' ORDER BY k) FROM audit")), "D:5UPDATE 999INSERT ");
}

// A read that calls the users' routines pauses where their reads probe,
// and so does a DO block: the writes and definitions a routine runs hold
// pauses to their ends. Reads in the pauses answer as alone and see none of
// what the paused statement wrote.
void prepare_routines(Harness& h) {
  prepare(h);
  h.send(2, query("CREATE TABLE log (k int); "
                  "CREATE FUNCTION heavy(n int) RETURNS int LANGUAGE plpgsql AS "
                  "$$ DECLARE c int; BEGIN SELECT count(*) INTO c FROM t WHERE k <= n; RETURN c; END $$; "
                  "CREATE FUNCTION noted(n int) RETURNS int LANGUAGE plpgsql AS "
                  "$$ BEGIN INSERT INTO log SELECT g FROM generate_series(1, 20) g; "
                  "EXECUTE 'CREATE TABLE IF NOT EXISTS made (k int)'; RETURN n; END $$; "
                  "CREATE FUNCTION twice(int) RETURNS int LANGUAGE sql AS 'SELECT $1 * 2'"));
}

TEST(PauseWrites, ReadsThatCallRoutinesAndDoBlocksPauseForReads) {
  const std::vector<std::string> reads = {"SELECT count(*), sum(k) FROM log", "SELECT count(*), sum(k) FROM t",
                                          "SELECT count(*) FROM t WHERE v = 'w'", "SELECT 1"};
  paused_writes_answer_as_unpaused(
      prepare_routines,
      {"SELECT sum(heavy(a)), sum(twice(a)) FROM generate_series(1, 300) a",
       "SELECT sum(noted(k)), max(heavy(k)) FROM t WHERE k BETWEEN 50 AND 60",
       "DO $$ DECLARE c int; BEGIN FOR i IN 1..30 LOOP SELECT count(*) INTO c FROM t WHERE k <= i * 10; "
       "INSERT INTO log VALUES (c); END LOOP; CREATE TABLE made (k int); END $$",
       "do language plpgsql 'BEGIN PERFORM heavy(g) FROM generate_series(1, 100) g; END';"},
      reads, {"SELECT count(*), sum(k) FROM log", "SELECT count(*) FROM made"});
  Harness h;
  prepare_routines(h);
  Value session = f_sv_session(h.state, Value::integer(3));
  struct Case {
    const char* sql;
    bool pausable;
  };
  const Case cases[] = {
      {"SELECT heavy(k) FROM t", true},
      {"DO $x$ BEGIN PERFORM count(*) FROM t; END $x$", true},
      {"DO $$ BEGIN INSERT INTO log VALUES (1); COMMIT; END $$", false},
      {"DO $$ BEGIN ROLLBACK; END $$", false},
      {"DO LANGUAGE sql $$ SELECT 1 $$", false},
      {"DO $$ BEGIN END $$; SELECT 1", false},
      {"DO $$ BEGIN END", false},
  };
  for (const Case& c : cases) EXPECT_EQ(f_sv_pausable_statement(h.state, session, query(c.sql)), c.pausable) << c.sql;
  // Reads in a pause still call built-ins only.
  EXPECT_FALSE(f_sv_pausable_query(h.state, session, query("SELECT heavy(k) FROM t")));
}

// The subquery of a write's condition pauses while it reads, before any
// row is written: in the condition tested on each row, and in the index
// probe that finds the rows. Its count of a million rows probes about a
// thousand times; the rest of the statement a few dozen times. A read in a
// pause sees none of the write.
TEST(PauseWrites, AWritesConditionPausesWhileItsSubqueryReads) {
  const char* kSubquery = "k IN (SELECT count(*) / 250000 FROM generate_series(1, 1000) a, generate_series(1, 1000) b)";
  for (const char* table : {"CREATE TABLE small (k int)", "CREATE TABLE small (k int PRIMARY KEY)"}) {
    for (const std::string& write : {std::string("DELETE FROM small WHERE ") + kSubquery,
                                     std::string("UPDATE small SET k = k + 100 WHERE ") + kSubquery}) {
      SCOPED_TRACE(std::string(table) + " / " + write);
      Harness h;
      for (int64_t c : {2, 3}) h.open(c);
      h.send(2, query(std::string(table) + "; INSERT INTO small SELECT g FROM generate_series(1, 10) g"));
      Pauser p(h);
      p.keep_raised = true;
      p.queue.push_back({2, "SELECT count(*), sum(k) FROM small"});
      EXPECT_EQ(summary(split(p.run(3, write))), write[0] == 'D' ? "C:DELETE 1 Z:I" : "C:UPDATE 1 Z:I");
      EXPECT_GT(p.pauses, 500);
      ASSERT_EQ(p.answers.size(), 1u);
      EXPECT_EQ(rows(p.answers[0]), "D:10 ");
      EXPECT_EQ(rows(Harness::bytes_for(h.step("data", 2, Value::bytes(query("SELECT sum(k) FROM small"))), 2)),
                write[0] == 'D' ? "D:51 " : "D:155 ");
    }
  }
}

// Writes and reads drawn at random over the table: each read in a write's
// pauses answers as before the write, and the write ends as unpaused.
TEST(PauseWrites, RandomWritesLetRandomReadsAnswerAsBefore) {
  std::mt19937 random(20261231);
  auto pick = [&](std::initializer_list<const char*> options) {
    return std::string(options.begin()[random() % options.size()]);
  };
  // Session 1's rows (k < 50, k > 250) stay out of the writes.
  auto range = [&] {
    int64_t from = 50 + int64_t(random() % 100);
    return "k BETWEEN " + std::to_string(from) + " AND " + std::to_string(from + 10 + int64_t(random() % 90));
  };
  std::vector<std::string> writes;
  for (int i = 0; i < 12; ++i) {
    switch (random() % 5) {
      case 0:
        writes.push_back("UPDATE t SET v = " + pick({"v || 'u'", "'w'", "'v' || k"}) + " WHERE " + range());
        break;
      case 1: writes.push_back("UPDATE t SET k = k + " + pick({"1000", "2000"}) + " WHERE " + range()); break;
      case 2: writes.push_back("DELETE FROM t WHERE " + range() + pick({"", " AND v = 'w'", " AND k % 2 = 0"})); break;
      case 3:
        writes.push_back("INSERT INTO t SELECT k + " + pick({"0", "1"}) + ", 'c' FROM t WHERE " + range() +
                         pick({" ON CONFLICT DO NOTHING", " ON CONFLICT (k) DO UPDATE SET v = excluded.v || t.v"}));
        break;
      default:
        writes.push_back("INSERT INTO t SELECT g, " + pick({"'n'", "'w'", "'v' || g"}) +
                         " FROM generate_series(" + std::to_string(3000 + i * 500) + ", " +
                         std::to_string(3000 + i * 500 + 60 + int64_t(random() % 200)) + ") g");
    }
  }
  std::vector<std::string> reads;
  for (int i = 0; i < 8; ++i) {
    std::string where = "k " + pick({"<", ">", "="}) + " " + std::to_string(random() % 4000);
    switch (random() % 3) {
      case 0: reads.push_back("SELECT count(*), sum(k), max(v) FROM t WHERE " + where); break;
      case 1: reads.push_back("SELECT k, v FROM t WHERE " + where + " ORDER BY k DESC LIMIT 3"); break;
      default: reads.push_back("SELECT k FROM t WHERE v = '" + pick({"w", "n", "v120"}) + "' ORDER BY k LIMIT 5");
    }
  }
  // Locking reads among them.
  for (int i = 0; i < 4; ++i) {
    writes.push_back("SELECT k, v FROM t WHERE " + range() + pick({"", " ORDER BY v DESC"}) +
                     pick({" FOR UPDATE", " FOR SHARE SKIP LOCKED", " FOR NO KEY UPDATE NOWAIT", " FOR KEY SHARE"}));
  }
  paused_writes_answer_as_unpaused(prepare, writes, reads,
                                   {"SELECT k, v FROM t ORDER BY k", "SELECT k FROM t WHERE v = 'w' ORDER BY k"});
}

// Writes under foreign keys pause too: a child's key checks and locks its
// parent, and a parent's deletion or key change cascades to its children.
TEST(PauseWrites, WritesUnderForeignKeysPauseBetweenTheirRows) {
  auto prepare_keys = [](Harness& h) {
    for (int64_t c : {1, 2, 3}) h.open(c);
    h.send(1, query("CREATE TABLE p (id int PRIMARY KEY, name text); "
                    "CREATE TABLE c (id int PRIMARY KEY, p_id int REFERENCES p ON DELETE CASCADE ON UPDATE CASCADE, "
                    "n int); INSERT INTO p SELECT g, 'p' || g FROM generate_series(1, 60) g; "
                    "INSERT INTO c SELECT g, g % 60 + 1, g FROM generate_series(1, 600) g"));
  };
  const std::vector<std::string> writes = {
      "INSERT INTO c SELECT g, g % 50 + 1, g FROM generate_series(1000, 1400) g",
      "UPDATE c SET p_id = p_id % 7 + 1 WHERE id < 400",
      "DELETE FROM p WHERE id > 40",
      "UPDATE p SET id = id + 100 WHERE id < 30",
      "DELETE FROM c WHERE n % 3 = 0",
      "TRUNCATE c",
      "truncate table c;",
  };
  const std::vector<std::string> reads = {
      "SELECT count(*), sum(p_id) FROM c",
      "SELECT count(*), max(id) FROM p",
      "SELECT p.name, count(*) FROM p JOIN c ON c.p_id = p.id GROUP BY p.name ORDER BY 2 DESC, 1 LIMIT 3",
      "SELECT count(*) FROM c WHERE p_id NOT IN (SELECT id FROM p)",
  };
  paused_writes_answer_as_unpaused(prepare_keys, writes, reads,
                                   {"SELECT id, p_id, n FROM c ORDER BY id", "SELECT id, name FROM p ORDER BY id"});
  // A cancel in a TRUNCATE's pause ends it with every row kept.
  Harness h;
  prepare_keys(h);
  auto contents = [&] {
    return Harness::bytes_for(h.step("data", 2, Value::bytes(query("SELECT * FROM c ORDER BY id"))), 2);
  };
  const std::string before = contents();
  Pauser cancelled(h);
  cancelled.queue.push_back({2, "SELECT 1"});
  cancelled.cancel_after_first = true;
  EXPECT_EQ(summary(split(cancelled.run(3, "TRUNCATE c"))), "E:57014 Z:I");
  EXPECT_EQ(contents(), before);
}

// A commit pauses for reads while it notes the transaction's rows and, its
// transaction ended, while it vacuums the dead versions the transaction
// left: the reads see the rows as they were, then as committed, never a
// mixture, and the vacuum ends as it does unpaused.
TEST(PauseCommit, ACommitPausesWhileItNotesItsRowsAndVacuums) {
  Harness h, twin;
  for (Harness* in : {&h, &twin}) {
    for (int64_t c : {2, 3}) in->open(c);
    in->send(2, query("CREATE TABLE big (k int PRIMARY KEY, v int); "
                      "INSERT INTO big SELECT g, g FROM generate_series(1, 3000) g"));
    in->send(3, query("BEGIN; UPDATE big SET v = v + 1; DELETE FROM big WHERE k > 2900"));
  }
  auto alone_in = [](Harness& in, int64_t conn, const std::string& sql) {
    return Harness::bytes_for(in.step("data", conn, Value::bytes(query(sql))), conn);
  };
  const std::vector<std::string> reads = {"SELECT sum(v), count(*) FROM big", "SELECT v FROM big WHERE k = 7",
                                          "SELECT count(*) FROM big WHERE v > 2900"};
  std::vector<std::string> before, after;
  for (const std::string& sql : reads) before.push_back(alone_in(h, 2, sql));
  EXPECT_EQ(rows(before[0]), "D:4501500 ");
  const std::string expected = alone_in(twin, 3, "COMMIT");
  EXPECT_EQ(summary(split(expected)), "C:COMMIT Z:I");
  for (const std::string& sql : reads) after.push_back(alone_in(twin, 2, sql));
  EXPECT_EQ(rows(after[0]), "D:4209350 ");
  Pauser p(h);
  const size_t rounds = 20;
  for (size_t r = 0; r < rounds; ++r) {
    for (const std::string& sql : reads) p.queue.push_back({2, sql});
  }
  EXPECT_EQ(p.run(3, "COMMIT"), expected);
  EXPECT_TRUE(p.queue.empty()) << "the commit paused fewer times than there are reads";
  ASSERT_EQ(p.answers.size(), rounds * reads.size());
  size_t seen_before = 0, seen_after = 0;
  for (size_t i = 0; i < p.answers.size(); ++i) {
    const size_t k = i % reads.size();
    if (p.answers[i] == before[k] && seen_after == 0) {
      ++seen_before;
    } else {
      EXPECT_EQ(p.answers[i], after[k]) << i << ": " << reads[k];
      ++seen_after;
    }
    EXPECT_TRUE(p.unchanged[i]) << reads[k];
  }
  EXPECT_GT(seen_before, 0u);
  EXPECT_GT(seen_after, 0u);
  // Only the live versions are left, as unpaused.
  Value db = f_sv_db(h.state, Value::text("postgres"));
  for (const Value& r : list_items(db, db::kRelations)) {
    if (get(r, rel::kName).text_view() == "big") {
      EXPECT_EQ(list_items(r, rel::kRows).size(), 2900u);
    }
  }
  EXPECT_EQ(alone_in(h, 2, "SELECT k, v FROM big ORDER BY v DESC LIMIT 5"),
            alone_in(twin, 2, "SELECT k, v FROM big ORDER BY v DESC LIMIT 5"));
}

// A DROP TABLE pauses in its commit: in the journal note, where reads still
// see the table, and, its transaction ended, while it frees the table's rows
// and its key's tree, where reads find the table gone; never the other way
// round. Another table's reads answer as alone throughout.
TEST(PauseCommit, ADropPausesWhileItFreesTheTablesRows) {
  Harness h;
  for (int64_t c : {2, 3}) h.open(c);
  h.send(2, query("CREATE TABLE big (k int PRIMARY KEY, v int); CREATE TABLE keep (a int); "
                  "INSERT INTO big SELECT g, g FROM generate_series(1, 6000) g; INSERT INTO keep VALUES (1), (2)"));
  auto alone = [&](const std::string& sql) { return answer(h, 2, sql); };
  const std::string kept = alone("SELECT count(*), sum(a) FROM keep");
  Pauser p(h);
  for (int r = 0; r < 20; ++r) {
    p.queue.push_back({2, "SELECT count(*) FROM big"});
    p.queue.push_back({2, "SELECT count(*), sum(a) FROM keep"});
  }
  EXPECT_EQ(summary(split(p.run(3, "DROP TABLE big"))), "C:DROP TABLE Z:I");
  EXPECT_TRUE(p.queue.empty()) << "the drop paused fewer times than there are reads";
  size_t seen = 0, gone = 0;
  for (size_t i = 0; i < p.answers.size(); ++i) {
    if (i % 2 == 1) {
      EXPECT_EQ(p.answers[i], kept) << i;
      continue;
    }
    if (rows(p.answers[i]) == "D:6000 " && gone == 0) {
      ++seen;
    } else {
      EXPECT_EQ(summary(split(p.answers[i])).substr(0, 8), "E:42P01 ") << i;
      ++gone;
    }
  }
  EXPECT_GT(gone, 0u);
  EXPECT_EQ(summary(split(alone("SELECT count(*) FROM big"))).substr(0, 8), "E:42P01 ");
  EXPECT_EQ(alone("SELECT count(*), sum(a) FROM keep"), kept);
}

// Runs `sql` on session 3 paused, with `reads` queued `rounds` times for
// session 2: it must pause for each, and each read answers as `before`
// (its answer alone before the statement) and leaves the state outside its
// session whole. Answers the statement's summary.
std::string paused_beside_reads(Harness& h, const std::string& sql, const std::vector<std::string>& reads,
                                const std::vector<std::string>& before, int rounds) {
  Pauser p(h);
  for (int r = 0; r < rounds; ++r) {
    for (const std::string& read : reads) p.queue.push_back({2, read});
  }
  const std::string outcome = summary(split(p.run(3, sql)));
  EXPECT_TRUE(p.queue.empty()) << sql << ": it paused fewer times than there are reads";
  for (size_t i = 0; i < p.answers.size(); ++i) {
    EXPECT_EQ(p.answers[i], before[i % reads.size()]) << sql << ": " << reads[i % reads.size()];
    EXPECT_TRUE(p.unchanged[i]) << sql << ": " << reads[i % reads.size()];
  }
  return outcome;
}

// DROP INDEX pauses in its commit while the index's tree is freed, and
// VACUUM while it takes out the dead versions and rebuilds the keys: reads
// in their pauses answer as before.
TEST(PauseCommit, DropIndexAndVacuumPauseWhileTheyFreeTreesAndVersions) {
  Harness h;
  for (int64_t c : {2, 3}) h.open(c);
  h.send(2, query("CREATE TABLE big (k int PRIMARY KEY, v int); CREATE INDEX big_v ON big (v); "
                  "INSERT INTO big SELECT g, g % 100 FROM generate_series(1, 20000) g; "
                  "DELETE FROM big WHERE k % 2 = 0"));
  auto alone = [&](const std::string& sql) { return answer(h, 2, sql); };
  const std::vector<std::string> reads = {"SELECT count(*), sum(k) FROM big WHERE v = 37", "SELECT count(*) FROM big"};
  std::vector<std::string> before;
  for (const std::string& sql : reads) before.push_back(alone(sql));
  for (const char* sql : {"VACUUM big", "DROP INDEX big_v"}) {
    EXPECT_EQ(paused_beside_reads(h, sql, reads, before, 2).substr(0, 2), "C:") << sql;
  }
  for (size_t i = 0; i < reads.size(); ++i) EXPECT_EQ(alone(reads[i]), before[i]) << reads[i];
  EXPECT_EQ(alone("EXPLAIN SELECT k FROM big WHERE v = 37").find("big_v"), std::string::npos);
}

// One statement's insert of many rows is one write log entry holding their
// run: once the transaction has ended the commit frees it between pause
// points, where reads see the committed rows.
TEST(PauseCommit, ACommitFreesALongRunOfInsertedRowsBetweenPauses) {
  Harness h;
  for (int64_t c : {2, 3}) h.open(c);
  h.send(2, query("CREATE TABLE big (k int PRIMARY KEY, v int)"));
  h.send(3, query("BEGIN; INSERT INTO big SELECT g, g FROM generate_series(1, 6000) g"));
  Pauser p(h);
  for (int r = 0; r < 40; ++r) p.queue.push_back({2, "SELECT count(*) FROM big"});
  EXPECT_EQ(summary(split(p.run(3, "COMMIT"))), "C:COMMIT Z:I");
  EXPECT_TRUE(p.queue.empty()) << "the commit paused fewer times than there are reads";
  size_t committed = 0;
  for (const std::string& answer : p.answers) committed += rows(answer) == "D:6000 " ? 1 : 0;
  EXPECT_GT(committed, 0u);
}

// A ROLLBACK of a block that wrote many rows frees its write log after the
// transaction's end, between pauses: reads in them see none of its rows.
TEST(PauseCommit, ARollbackFreesALongWriteLogBetweenPauses) {
  Harness h;
  for (int64_t c : {2, 3}) h.open(c);
  h.send(2, query("CREATE TABLE big (k int PRIMARY KEY, v int); "
                  "INSERT INTO big SELECT g, g FROM generate_series(1, 6000) g"));
  const std::string read = "SELECT count(*), sum(v) FROM big";
  const std::string before = answer(h, 2, read);
  h.send(3, query("BEGIN; UPDATE big SET v = v + 1; INSERT INTO big SELECT g, g FROM generate_series(6001, 9000) g; "
                  "DELETE FROM big WHERE k % 3 = 0"));
  Pauser p(h);
  for (int r = 0; r < 20; ++r) p.queue.push_back({2, read});
  EXPECT_EQ(summary(split(p.run(3, "ROLLBACK"))), "C:ROLLBACK Z:I");
  EXPECT_TRUE(p.queue.empty()) << "the rollback paused fewer times than there are reads";
  for (size_t i = 0; i < p.answers.size(); ++i) {
    EXPECT_EQ(p.answers[i], before);
    EXPECT_TRUE(p.unchanged[i]);
  }
  EXPECT_EQ(answer(h, 2, read), before);
}

// The step that ends a COPY FROM STDIN outside a block commits its rows: it
// pauses for reads in the commit's journal note and once the rows are
// committed, never among its last rows, and only where the COPY is the last
// statement of its Query and nothing but row writes runs at the commit.
TEST(PauseCommit, TheEndOfACopyPausesInItsCommitAlone) {
  Harness h;
  for (int64_t c : {2, 3}) h.open(c);
  h.send(2, query("CREATE TABLE big (k int PRIMARY KEY, v int)"));
  auto rows_from = [](int from, int to) {
    std::string lines;
    for (int k = from; k <= to; ++k) lines += std::to_string(k) + "\t" + std::to_string(k % 10) + "\n";
    return frame('d', lines);
  };
  const std::string done = frame('c', "");
  Value copying = f_sv_session(h.state, Value::integer(3));
  h.send(3, query("COPY big FROM STDIN"));
  h.send(3, rows_from(1, 5000));
  const std::string end = rows_from(5001, 6000) + done;
  EXPECT_FALSE(f_sv_pausable_copy_end(h.state, copying, rows_from(5001, 6000)));
  // A trigger may run at the commit.
  h.send(2, query("CREATE FUNCTION tf() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NEW; END'; "
                  "CREATE TRIGGER tg AFTER INSERT ON big FOR EACH ROW EXECUTE FUNCTION tf()"));
  EXPECT_FALSE(f_sv_pausable_copy_end(h.state, copying, end));
  h.send(2, query("DROP TRIGGER tg ON big"));
  Pauser p(h);
  p.copy_end = true;
  for (int r = 0; r < 40; ++r) p.queue.push_back({2, "SELECT count(*) FROM big"});
  EXPECT_EQ(summary(split(p.run_wire(3, end))), "C:COPY 6000 Z:I");
  EXPECT_TRUE(p.queue.empty()) << "the commit paused fewer times than there are reads";
  size_t before = 0, after = 0;
  for (const std::string& answer : p.answers) {
    if (rows(answer) == "D:0 ") {
      EXPECT_EQ(after, 0u) << "a read saw the rows before after it had seen them committed";
      ++before;
    } else {
      EXPECT_EQ(rows(answer), "D:6000 ");
      ++after;
    }
  }
  EXPECT_GT(before, 0u);
  EXPECT_GT(after, 0u);
  // Inside a block, or with statements after the COPY, the step does not commit.
  for (const char* sql : {"BEGIN; COPY big FROM STDIN", "COPY big FROM STDIN; SELECT 1"}) {
    h.send(3, query(sql));
    EXPECT_FALSE(f_sv_pausable_copy_end(h.state, copying, done)) << sql;
    h.send(3, done);
    h.send(3, query("ROLLBACK"));
  }
}

// CREATE INDEX pauses while it builds the index aside: reads in its pauses
// answer as before it, the catalogue unchanged; after it the index serves
// reads that answer the same.
TEST(PauseIndex, CreateIndexPausesWhileItBuildsAndReadsAnswerAsBefore) {
  Harness h;
  for (int64_t c : {2, 3}) h.open(c);
  h.send(2, query("CREATE TABLE big (k int PRIMARY KEY, v int, name text); "
                  "INSERT INTO big SELECT g, (g * 37) % 1000, 'n' || g FROM generate_series(1, 5000) g"));
  auto alone = [&](const std::string& sql) { return answer(h, 2, sql); };
  const std::vector<std::string> reads = {"SELECT count(*), sum(k) FROM big WHERE v = 37",
                                          "SELECT k FROM big WHERE v BETWEEN 10 AND 12 ORDER BY k",
                                          "SELECT max(name), count(*) FROM big WHERE name < 'n2'"};
  std::vector<std::string> before;
  for (const std::string& sql : reads) before.push_back(alone(sql));
  // The second comes as an extended-protocol exchange, as some drivers send
  // every statement.
  for (const char* index : {"CREATE INDEX big_v ON big (v)", "CREATE UNIQUE INDEX big_name ON big (name DESC)"}) {
    Pauser p(h);
    for (int r = 0; r < 4; ++r) {
      for (const std::string& sql : reads) p.queue.push_back({2, sql});
    }
    const bool wire = std::string_view(index).find("UNIQUE") != std::string_view::npos;
    EXPECT_EQ(summary(split(wire ? p.run_wire(3, exchange(index)) : p.run(3, index))),
              wire ? "1 2 n C:CREATE INDEX Z:I" : "C:CREATE INDEX Z:I")
        << index;
    EXPECT_TRUE(p.queue.empty()) << index << ": it paused fewer times than there are reads";
    for (size_t i = 0; i < p.answers.size(); ++i) {
      EXPECT_EQ(p.answers[i], before[i % reads.size()]) << index << ": " << reads[i % reads.size()];
      EXPECT_TRUE(p.unchanged[i]) << reads[i % reads.size()];
    }
  }
  for (size_t i = 0; i < reads.size(); ++i) EXPECT_EQ(alone(reads[i]), before[i]) << reads[i];
  EXPECT_NE(alone("EXPLAIN SELECT k FROM big WHERE v = 37").find("big_v"), std::string::npos);
  // A unique index over a repeated key fails in its build and leaves no index.
  Pauser p(h);
  for (int r = 0; r < 3; ++r) p.queue.push_back({2, reads.back()});
  EXPECT_EQ(summary(split(p.run(3, "CREATE UNIQUE INDEX big_dup ON big (v, k)"))), "C:CREATE INDEX Z:I");
  Pauser q(h);
  for (int r = 0; r < 3; ++r) q.queue.push_back({2, reads.back()});
  EXPECT_EQ(summary(split(q.run(3, "CREATE UNIQUE INDEX big_once ON big (v)"))).substr(0, 8), "E:23505 ");
  EXPECT_EQ(alone("EXPLAIN SELECT k FROM big WHERE v = 1").find("big_once"), std::string::npos);
}

// A cancel of an index build or a key's check over more rows than a list
// frees in a stretch leaves the sorted keys and the table's live versions
// to be freed after the step (the host frees them between its rounds),
// wherever in the build the cancel comes; the table answers as before.
TEST(PauseIndex, ACancelledBuildLeavesItsLongListsToBeFreedAfterTheStep) {
  Harness h;
  for (int64_t c : {2, 3}) h.open(c);
  const int64_t rows = int64_t(rt::kBuriedFrom) + 4000;
  h.send(2, query("CREATE TABLE big (k int, name text); INSERT INTO big SELECT g, 'n' || g FROM generate_series(1, " +
                  std::to_string(rows) + ") g"));
  auto alone = [&](const std::string& sql) { return answer(h, 2, sql); };
  const std::string read = "SELECT count(*), max(name) FROM big WHERE k % 7 = 3";
  const std::string before = alone(read);
  for (const char* sql : {"ALTER TABLE big ADD UNIQUE (name)", "CREATE UNIQUE INDEX ON big (name, k)"}) {
    Pauser all(h);
    all.keep_raised = true;
    all.pictures = false;
    EXPECT_EQ(summary(split(all.run(3, sql))).substr(0, 2), "C:") << sql;
    EXPECT_FALSE(rt::buried_pending());
    EXPECT_EQ(summary(split(alone(std::string(sql).find("ALTER") == 0 ? "ALTER TABLE big DROP CONSTRAINT big_name_key"
                                                                        : "DROP INDEX big_name_k_idx"))),
              std::string(sql).find("ALTER") == 0 ? "C:ALTER TABLE Z:I" : "C:DROP INDEX Z:I");
    int buried = 0;
    for (int at : {all.pauses / 4, all.pauses / 2, all.pauses * 3 / 4, all.pauses * 9 / 10}) {
      Pauser p(h);
      p.keep_raised = true;
      p.pictures = false;
      p.cancel_at = std::max(at, 1);
      EXPECT_EQ(summary(split(p.run(3, sql))), "E:57014 Z:I") << sql << " at " << at;
      buried += rt::buried_pending() ? 1 : 0;
      EXPECT_EQ(alone(read), before) << sql;
      EXPECT_FALSE(rt::free_buried());
    }
    EXPECT_GT(buried, 0) << sql;
  }
  EXPECT_EQ(alone("EXPLAIN SELECT k FROM big WHERE name = 'n1'").find("Index"), std::string::npos);
}

// A cancelled statement still pauses while it frees what it kept: a read
// the rows of its IN subquery, a write its write log in its abort.
TEST(PauseIndex, ACancelledStatementPausesWhileItFreesWhatItKept) {
  Harness h;
  for (int64_t c : {2, 3}) h.open(c);
  h.send(2, query("CREATE TABLE big (k int, v int); INSERT INTO big SELECT g, g FROM generate_series(1, 6000) g"));
  const std::string read = "SELECT count(*), sum(v) FROM big";
  const std::string before = answer(h, 2, read);
  for (const char* sql : {"SELECT count(*) FROM big a, big b WHERE a.k IN (SELECT k FROM big WHERE v % 2 = 0) "
                          "AND b.k < 300",
                          "UPDATE big SET v = v + 1"}) {
    Pauser all(h);
    all.keep_raised = true;
    all.pictures = false;
    EXPECT_EQ(summary(split(all.run(3, sql))).find("E:"), std::string::npos) << sql;
    if (std::string_view(sql).starts_with("UPDATE")) h.send(3, query("UPDATE big SET v = v - 1"));
    Pauser p(h);
    p.keep_raised = true;
    p.pictures = false;
    const int rows = all.pauses - all.pause_only;
    p.cancel_at = rows * 3 / 4;  // among the rows, before any commit
    p.every = std::max(1, rows / 40);
    for (int i = 0; i < 200; ++i) p.queue.push_back({2, read});
    EXPECT_EQ(summary(split(p.run(3, sql))), "E:57014 Z:I") << sql;
    EXPECT_GT(p.answers.size(), p.answered_at_cancel) << sql << ": no pause after the cancel";
    for (const std::string& answer : p.answers) EXPECT_EQ(answer, before) << sql;
  }
}

// ALTER TABLE pauses while its action checks or rewrites the rows of the
// table's new version: reads in its pauses answer as before it (the column
// types, the NOT NULL marks and the keys as they were), and after it as the
// change has left them; a check that fails leaves the table as it was.
TEST(PauseAlter, AlterTablePausesWhileItChecksOrRewritesRowsAndReadsAnswerAsBefore) {
  Harness h;
  for (int64_t c : {2, 3}) h.open(c);
  h.send(2, query("CREATE TABLE big (k int, v int, name text); "
                  "INSERT INTO big SELECT g, CASE WHEN g % 97 = 0 THEN NULL ELSE g % 1000 END, 'n' || g "
                  "FROM generate_series(1, 8000) g; "
                  "CREATE TABLE keys (v int PRIMARY KEY); INSERT INTO keys SELECT g FROM generate_series(0, 998) g"));
  auto alone = [&](const std::string& sql) { return answer(h, 2, sql); };
  const std::vector<std::string> reads = {"SELECT count(*), sum(v), max(name) FROM big",
                                          "SELECT k, v FROM big WHERE k IN (7, 4000) ORDER BY k",
                                          "SELECT count(*) FROM big WHERE v IS NULL OR k IS NULL",
                                          "SELECT count(*) FROM big WHERE k NOT IN (SELECT v FROM big)"};
  struct Case {
    const char* sql;
    const char* outcome;  // the summary's start
  };
  const Case cases[] = {
      {"ALTER TABLE big ADD CHECK (v >= 0)", "C:ALTER TABLE Z:I"},
      {"ALTER TABLE big ADD CONSTRAINT small CHECK (v < 100)", "E:23514 "},
      {"ALTER TABLE big ALTER COLUMN v SET NOT NULL", "E:23502 "},
      {"ALTER TABLE big ADD PRIMARY KEY (v)", "E:23"},
      {"ALTER TABLE big ADD PRIMARY KEY (k)", "C:ALTER TABLE Z:I"},
      {"ALTER TABLE big ADD UNIQUE (name)", "C:ALTER TABLE Z:I"},
      {"ALTER TABLE big ALTER COLUMN v TYPE bigint", "C:ALTER TABLE Z:I"},
      {"ALTER TABLE big ALTER COLUMN v TYPE int USING v + 1", "C:ALTER TABLE Z:I"},
      {"ALTER TABLE big DROP COLUMN name", "C:ALTER TABLE Z:I"},
      {"ALTER TABLE big ADD COLUMN s bigserial", "C:ALTER TABLE Z:I"},
      {"ALTER TABLE big ADD COLUMN r float8 DEFAULT random() NOT NULL", "C:ALTER TABLE Z:I"},
      {"ALTER TABLE big ADD COLUMN x int DEFAULT 3, ADD CHECK (x = 3), ALTER COLUMN r TYPE numeric USING 1",
       "C:ALTER TABLE Z:I"},
      {"ALTER TABLE big ADD FOREIGN KEY (v) REFERENCES keys", "E:23503 "},
      {"ALTER TABLE big ADD FOREIGN KEY (v) REFERENCES keys ON DELETE CASCADE", "E:23503 "},
  };
  for (const Case& c : cases) {
    std::vector<std::string> before;
    for (const std::string& sql : reads) before.push_back(alone(sql));
    // A check that fails stops at the first row that breaks it.
    const std::string outcome = paused_beside_reads(h, c.sql, reads, before, c.outcome[0] == 'E' ? 1 : 2);
    EXPECT_EQ(outcome.substr(0, std::string(c.outcome).size()), c.outcome) << c.sql << ": " << outcome;
    if (c.outcome[0] != 'E') continue;
    for (size_t i = 0; i < reads.size(); ++i) EXPECT_EQ(alone(reads[i]), before[i]) << c.sql << ": " << reads[i];
  }
  // What the statements left: the key, the new type and values, the dropped column.
  EXPECT_EQ(rows(alone("SELECT k, v FROM big WHERE k IN (7, 4000) ORDER BY k")), "D:7 D:4000 ");
  EXPECT_EQ(rows(alone("SELECT v FROM big WHERE k = 7")), "D:8 ");
  EXPECT_EQ(summary(split(alone("INSERT INTO big VALUES (7, 1)"))).substr(0, 8), "E:23505 ");
  EXPECT_EQ(summary(split(alone("INSERT INTO big VALUES (9000, -5)"))).substr(0, 8), "E:23514 ");
  EXPECT_EQ(summary(split(alone("SELECT name FROM big"))).substr(0, 8), "E:42703 ");
  EXPECT_NE(alone("EXPLAIN SELECT v FROM big WHERE k = 7").find("big_pkey"), std::string::npos);
  EXPECT_EQ(rows(alone("SELECT count(DISTINCT s), min(s), max(s), count(r) FROM big")), "D:8000 ");
  EXPECT_EQ(rows(alone("SELECT sum(x) + sum(r) FROM big")), "D:32000 ");
  // With every key there, the foreign key holds.
  h.send(2, query("INSERT INTO keys VALUES (999), (1000)"));
  Pauser p(h);
  for (const std::string& sql : reads) p.queue.push_back({2, sql});
  EXPECT_EQ(summary(split(p.run(3, "ALTER TABLE big ADD FOREIGN KEY (v) REFERENCES keys"))), "C:ALTER TABLE Z:I");
  EXPECT_TRUE(p.queue.empty());
  EXPECT_EQ(summary(split(alone("INSERT INTO big (k, v) VALUES (9001, 5000)"))).substr(0, 8), "E:23503 ");
}

// A block that made a table, altered another and indexed it pauses its long
// statements as any block does: reads in the pauses see the catalogue and
// the rows as they were committed, none of the block's definitions, until it
// commits.
TEST(PauseAlter, ABlockThatChangedDefinitionsPausesItsLongStatements) {
  Harness h;
  for (int64_t c : {2, 3}) h.open(c);
  h.send(2, query("CREATE TABLE t (k int PRIMARY KEY, v int); "
                  "INSERT INTO t SELECT g, g % 10 FROM generate_series(1, 3000) g"));
  h.send(3, query("BEGIN; CREATE TABLE x (k int PRIMARY KEY, v int); ALTER TABLE t ADD COLUMN w int DEFAULT 7; "
                  "CREATE INDEX ON t (v); DELETE FROM t WHERE k > 2990"));
  auto alone = [&](int64_t conn, const std::string& sql) {
    return answer(h, conn, sql);
  };
  const std::vector<std::string> reads = {"SELECT count(*), sum(k) FROM t", "SELECT * FROM t WHERE k = 2995",
                                          "SELECT count(*) FROM x",
                                          "SELECT k FROM t WHERE v = 3 ORDER BY k DESC LIMIT 2"};
  std::vector<std::string> before;
  for (const std::string& sql : reads) before.push_back(alone(2, sql));
  EXPECT_TRUE(f_sv_pausable_session(f_sv_session(h.state, Value::integer(3))));
  const std::pair<const char*, const char*> statements[] = {
      {"INSERT INTO x SELECT g, g % 100 FROM generate_series(1, 9000) g", "C:INSERT 0 9000 Z:T"},
      {"SELECT count(*), sum(x.v + w) FROM x, t, generate_series(1, 4) b WHERE x.k = t.k", "T:48 D:21 C:SELECT 1 Z:T"},
      {"UPDATE t SET w = k WHERE k % 2 = 0", "C:UPDATE 1495 Z:T"}};
  for (const auto& [sql, outcome] : statements) {
    EXPECT_EQ(paused_beside_reads(h, sql, reads, before, 1), outcome) << sql;
  }
  EXPECT_EQ(summary(split(alone(3, "COMMIT"))), "C:COMMIT Z:I");
  EXPECT_EQ(rows(alone(2, "SELECT count(*) FROM x")) + rows(alone(2, "SELECT sum(w) FROM t WHERE k <= 10")),
            "D:9000 D:65 ");
}

// CREATE and REFRESH MATERIALIZED VIEW pause while their query runs and
// its rows fill the view's new version; a read of the view, or of a plain
// view, pauses, and runs in a pause, as a read of a table does, and in a
// REFRESH's pauses it reads the rows of before.
TEST(PauseAlter, MaterializedViewsPauseWhileTheyAreFilled) {
  Harness h;
  for (int64_t c : {2, 3}) h.open(c);
  h.send(2, query("CREATE TABLE big (k int, v int); "
                  "INSERT INTO big SELECT g, g % 100 FROM generate_series(1, 6000) g; "
                  "CREATE VIEW low AS SELECT k, v FROM big WHERE v < 50"));
  auto alone = [&](const std::string& sql) { return answer(h, 2, sql); };
  // Quoted names, as object-relational mappers write every name, read as
  // the plain ones.
  std::vector<std::string> reads = {
      "SELECT count(*), sum(k) FROM low", "SELECT count(*) FROM \"big\" WHERE \"big\".\"v\" = 7",
      "SELECT count(*) FILTER (WHERE k > 10), max(now()) > '2000-01-01'::timestamptz, max(extract(day FROM now())) > 0, "
      "count(*) FILTER (WHERE ('{\"k\": ' || k || '}')::jsonb ->> 'k' = '7'), max((ARRAY[k, v])[2]), "
      "count(*) FILTER (WHERE v = ANY('{1,2}'::int[])) FROM big"};
  const std::string joined = "SELECT count(*), sum(a.\"s\" + b.n) FROM \"mv\" a, mv b, low";
  const std::pair<std::string, std::string> statements[] = {
      {"CREATE MATERIALIZED VIEW mv AS SELECT k % 10 AS g, count(*) AS n, sum(k) AS s FROM big GROUP BY 1",
       "C:SELECT 10 Z:I"},
      {"UPDATE big SET k = k + 1 WHERE k < 3000", "C:UPDATE 2999 Z:I"},
      {"REFRESH MATERIALIZED VIEW mv", "C:REFRESH MATERIALIZED VIEW Z:I"},
      {joined, ""},
  };
  for (const auto& [sql, outcome] : statements) {
    std::vector<std::string> before;
    for (const std::string& read : reads) before.push_back(alone(read));
    EXPECT_EQ(paused_beside_reads(h, sql, reads, before, 3), outcome.empty() ? summary(split(alone(sql))) : outcome)
        << sql;
    if (reads.size() == 3) reads.push_back("SELECT sum(s), max(n) FROM mv WHERE g < 5");
  }
  const std::string expected = alone(joined);
  Pauser p(h);
  p.queue.push_back({2, reads.back()});
  EXPECT_EQ(p.run(3, joined), expected);
  EXPECT_EQ(rows(alone("SELECT n FROM mv WHERE g = 0")), "D:601 ");
  EXPECT_EQ(rows(alone("SELECT sum(s) FROM mv")), rows(alone("SELECT sum(k) FROM big")));
}

// Reads whose hash tables, sorts, set operations and aggregate arrays hold
// tens of thousands of rows pause in their builds, growths and frees as
// well, and each answers as it does unpaused, the reads in its pauses as
// alone.
TEST(PauseReads, LongHashesSortsAndSetOperationsAnswerAsUnpaused) {
  Harness h;
  for (int64_t c : {2, 3}) h.open(c);
  h.send(2, query("CREATE TABLE big (k int PRIMARY KEY, v int, name text); "
                  "INSERT INTO big SELECT g, (g * 7) % 70000, 'n' || g FROM generate_series(1, 70000) g"));
  auto alone = [&](int64_t conn, const std::string& sql) {
    return answer(h, conn, sql);
  };
  const std::vector<std::string> reads = {"SELECT count(*), sum(k) FROM big WHERE v = 37",
                                          "SELECT max(name) FROM big WHERE k BETWEEN 10 AND 20",
                                          "SELECT a.k, l.x FROM big a, LATERAL (SELECT a.v + 1 AS x) l WHERE a.k = 5"};
  std::vector<std::string> solo;
  for (const std::string& sql : reads) solo.push_back(alone(2, sql));
  for (const char* sql : {
           "SELECT count(*), max(a.name) FROM big a JOIN big b ON a.k = b.v",
           "SELECT count(*), min(n) FROM (SELECT name, count(*) AS n FROM big GROUP BY name) s",
           "SELECT count(*) FROM (SELECT name FROM big UNION SELECT name || 'x' FROM big) s",
           "SELECT count(*) FROM (SELECT k FROM big EXCEPT SELECT v FROM big) s",
           "SELECT count(*) FROM (SELECT DISTINCT name FROM big) s",
           "SELECT count(*) FROM big WHERE k IN (SELECT v FROM big)",
           "SELECT count(*) FROM big a WHERE NOT EXISTS (SELECT 1 FROM big b WHERE b.v = a.k + 1)",
           "SELECT k, name FROM big ORDER BY name DESC, k LIMIT 3 OFFSET 69990",
           "SELECT name FROM big ORDER BY v, name LIMIT 2",
           "SELECT count(*), sum(cardinality(a)) FROM (SELECT v % 3 AS r, array_agg(name) AS a FROM big GROUP BY 1) s",
           "WITH x AS (SELECT v, count(*) AS c FROM big GROUP BY v) SELECT count(*), sum(c) FROM x WHERE c > 1",
           "SELECT length(json_agg(name)::text), length(json_object_agg(k, v)::text) FROM big",
           // A LATERAL item made for each row: a scan each, and one row each.
           "SELECT count(*), sum(l.c) FROM (SELECT k FROM big WHERE k <= 30) a, "
           "LATERAL (SELECT count(*) AS c FROM big b WHERE b.v = a.k) l",
           "SELECT count(*) FROM big a JOIN LATERAL (SELECT a.v * 2 AS n) l ON l.n > a.k",
           // EXPLAIN ANALYZE counts each node's rows: the join is built whole.
           "EXPLAIN (ANALYZE, COSTS OFF, TIMING OFF, SUMMARY OFF) SELECT count(*) FROM big a JOIN big b ON a.k = b.v",
       }) {
    const std::string expected = alone(3, sql);
    ASSERT_EQ(split(expected).front().type, 'T') << sql;
    // The reads are spread over the statement's pauses, its last ones too.
    Pauser count(h);
    count.keep_raised = true;
    EXPECT_EQ(count.run(3, sql), expected) << sql;
    Pauser p(h);
    p.pictures = false;  // other tests look at what reads in pauses leave
    p.every = std::max(1, count.pauses / 7);
    for (int r = 0; r < 2; ++r) {
      for (size_t i = 0; i < reads.size(); ++i) p.queue.push_back({2, reads[i]});
    }
    EXPECT_EQ(p.run(3, sql), expected) << sql;
    EXPECT_TRUE(p.queue.empty()) << sql << ": it paused fewer times than there are reads";
    for (size_t i = 0; i < p.answers.size(); ++i) {
      EXPECT_EQ(p.answers[i], solo[i % reads.size()]) << sql << ": " << reads[i % reads.size()];
    }
  }
}

// Regular expressions in a paused statement and in the reads run in its
// pauses keep their compiled patterns and texts apart: the paused matches,
// inside texts of 100,000 characters, pause within a match, and every read
// there compiles a pattern of its own and matches a longer text.
TEST(PauseReads, RegularExpressionsInPausesLeaveThePausedMatchAsItWas) {
  Harness h;
  for (int64_t c : {2, 3}) h.open(c);
  const std::string sql =
      "SELECT count(*), sum(length(regexp_replace(s, '^(ab)*', ''))) FROM (SELECT repeat('ab', 50000) || "
      "repeat('b', g) || g AS s FROM generate_series(1, 24) g) x WHERE s ~ '^(ab)*b+[0-9]*[02468]$'";
  const std::string expected = Harness::bytes_for(h.step("data", 3, Value::bytes(query(sql))), 3);
  ASSERT_EQ(rows(expected), "D:12 ");
  Pauser p(h);
  p.keep_raised = true;
  p.pictures = false;
  std::vector<std::string> solo;
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string(i);
    const std::string read = "SELECT regexp_replace('x" + n + "yz', '(x)([0-9]{" + std::to_string(1 + i % 3) +
                             "})', 'N'), repeat('q', 120000 + " + n + ") ~ '^q+$'";
    solo.push_back(answer(h, 2, read));
    p.queue.push_back({2, read});
  }
  EXPECT_EQ(p.run(3, sql), expected);
  EXPECT_TRUE(p.queue.empty()) << "it paused fewer times than there are reads";
  for (size_t i = 0; i < p.answers.size(); ++i) EXPECT_EQ(p.answers[i], solo[i]) << i;
}

// Rows a statement built whole pause as they are filtered and freed, and a
// json_agg's values as they are joined and freed; so do the versions an
// index range found, as the scan lets go of them, and a portal's rows, as
// the Sync that ends its transaction frees them. A CTE's 20,000 groups
// give about 60,000 pause points as they are made and freed elsewhere, and
// 20,000 more in the filter; the others about 20,000 each, and a few dozen
// probes without them.
TEST(PauseReads, BuiltRowsPauseAsTheyAreFilteredAndJsonValuesAsTheyAreJoined) {
  Harness h;
  h.open(3);
  h.send(3, query("CREATE TABLE keyed (k int PRIMARY KEY); INSERT INTO keyed SELECT g FROM generate_series(1, 20000) g"));
  {
    const std::string bytes = exchange("SELECT g, 'row ' || g FROM generate_series(1, $1::int) g", {"20000"});
    const std::string expected = Harness::bytes_for(h.step("data", 3, Value::bytes(bytes)), 3);
    Pauser p(h);
    p.keep_raised = true;
    EXPECT_EQ(p.run_wire(3, bytes), expected);
    EXPECT_GT(p.pauses, 15000);
  }
  const std::pair<const char*, int> kCases[] = {
      {"WITH x AS (SELECT g, count(*) AS c FROM generate_series(1, 20000) g GROUP BY g) SELECT count(*) FROM x "
       "WHERE c > 1",
       75000},
      {"SELECT length(json_agg(g)::text) FROM generate_series(1, 20000) g", 15000},
      {"SELECT count(*) FROM keyed WHERE k > 0", 15000},
      // A row-wise recursion's 200,000 rows are freed at as many pause points;
      // about 260 more come while the term makes them.
      {"WITH RECURSIVE r AS (SELECT 1 AS i UNION ALL SELECT i + 1 FROM r WHERE i < 200000) SELECT count(*) FROM r",
       200150},
  };
  for (const auto& [sql, least] : kCases) {
    const std::string expected = Harness::bytes_for(h.step("data", 3, Value::bytes(query(sql))), 3);
    Pauser p(h);
    p.keep_raised = true;
    EXPECT_EQ(p.run(3, sql), expected) << sql;
    EXPECT_GT(p.pauses, least) << sql;
  }
}

// A hashed EXISTS or IN that tests a condition on both rows on every row of
// a key pauses between those rows, and not only between the outer rows:
// 1,984 outer rows (the first 16 run the subquery) each test all 2,000 rows
// of their key, which gives about 3,900 probes; the scans and the build's
// frees, one per row, give about 2,100.
TEST(PauseReads, ATestOfEveryRowOfAKeyPausesBetweenTheRows) {
  Harness h;
  for (int64_t c : {2, 3}) h.open(c);
  h.send(2, query("CREATE TABLE one (k int, v int); INSERT INTO one SELECT 1, g FROM generate_series(1, 2000) g"));
  auto alone = [&](const std::string& sql) { return answer(h, 3, sql); };
  for (const char* sql : {
           "SELECT count(*) FROM one a WHERE NOT EXISTS (SELECT 1 FROM one b WHERE b.k = a.k AND b.v < a.v - 2000)",
           "SELECT count(*) FROM one a WHERE a.v - 1 NOT IN (SELECT b.v FROM one b WHERE b.k = a.k AND b.v > a.v)",
       }) {
    const std::string expected = alone(sql);
    ASSERT_EQ(split(expected).front().type, 'T') << sql;
    Pauser count(h);
    count.keep_raised = true;
    EXPECT_EQ(count.run(3, sql), expected) << sql;
    EXPECT_GT(count.pauses, 4000) << sql;
  }
}

// Long texts pause where their length costs: a chain of thousands of ORs
// tested on each row, a WHERE of thousands of ANDs, the parse of a long
// text and the binding of an INSERT's many rows. Each row loop below
// probes a few times in all, so these counts come from the probes between
// operands, tokens and rows. A cancel in the parse ends the statement.
TEST(PauseReads, LongTextsPauseWhereTheirLengthCosts) {
  Harness h;
  for (int64_t c : {2, 3}) h.open(c);
  h.send(2, query("CREATE TABLE one (k int, v int); INSERT INTO one SELECT 1, g FROM generate_series(1, 200) g"));
  auto chain = [](const char* word, const char* test, int n, const char* last) {
    std::string out;
    for (int i = 1; i <= n; ++i) out += "v " + std::string(test) + " -" + std::to_string(i) + " " + word + " ";
    return out + last;
  };
  auto paused = [&](const std::string& sql, bool cancel = false) {
    Pauser p(h);
    p.keep_raised = true;
    p.cancel_after_first = cancel;
    std::string out = p.run(3, sql);
    return std::pair(rows(out), p.pauses);
  };
  const std::pair<std::string, const char*> kChains[] = {
      {"SELECT count(*) FROM one WHERE " + chain("OR", "=", 3000, "v = 7"), "D:1 "},
      {"SELECT count(*) FROM one WHERE " + chain("AND", "<>", 3000, "v <> 7"), "D:199 "},
  };
  for (const auto& [sql, expected] : kChains) {
    auto [got, pauses] = paused(sql);
    EXPECT_EQ(got, expected) << sql.substr(0, 60);
    EXPECT_GT(pauses, 100000) << sql.substr(0, 60);
  }
  // The parse alone: the text fails at its end.
  const std::string unfinished = "SELECT count(*) FROM one WHERE " + chain("OR", "=", 20000, "");
  auto [failed, parse_pauses] = paused(unfinished);
  EXPECT_EQ(failed, "E:42601 ");
  EXPECT_GT(parse_pauses, 50);
  auto [cancelled, cancel_pauses] = paused(unfinished, true);
  EXPECT_EQ(cancelled, "E:57014 ");
  EXPECT_EQ(cancel_pauses, 1);
  // Binding: a value no integer reads is found once the 5,000 rows before
  // it are bound, or at once when it comes first.
  std::string rows_text;
  for (int i = 0; i < 5000; ++i) rows_text += "(1, " + std::to_string(i) + "), ";
  auto [last_bad, bind_pauses] = paused("INSERT INTO one VALUES " + rows_text + "(1, 'x')");
  auto [first_bad, unbound_pauses] = paused("INSERT INTO one VALUES (1, 'x'), " + rows_text + "(1, 1)");
  EXPECT_EQ(last_bad, "E:22P02 ");
  EXPECT_EQ(first_bad, "E:22P02 ");
  EXPECT_GT(bind_pauses, unbound_pauses + 8);
  EXPECT_EQ(rows(Harness::bytes_for(h.step("data", 3, Value::bytes(query("SELECT count(*) FROM one"))), 3)), "D:200 ");
}

// A long result pauses while its rows are queued and while they are freed,
// and so does a COPY TO STDOUT; the rows taken at those pauses, then the
// rest of the step's bytes, are the bytes of the step unpaused.
TEST_F(PauseTest, ALongResultPausesWhileItsRowsAreQueuedAndFreed) {
  h.send(2, query("CREATE TABLE many (g int, s text); INSERT INTO many SELECT g, 'row ' || g FROM "
                  "generate_series(1, 5000) g"));
  for (const char* sql : {"SELECT g, 'row ' || g FROM generate_series(1, 5000) g", "COPY many TO STDOUT",
                          "COPY many (s) TO STDOUT WITH (FORMAT csv, HEADER)",
                          "COPY (SELECT g, s FROM many ORDER BY g DESC) TO STDOUT"}) {
    const std::string expected = alone(3, sql);
    Pauser p(h);
    p.keep_raised = true;
    p.take_rows = true;
    const std::string rest = p.run(3, sql);
    EXPECT_GT(p.pauses, 4000) << sql;
    EXPECT_GT(p.taken.size(), expected.size() / 2) << sql;
    EXPECT_EQ(p.taken + rest, expected) << sql;
  }
}

// Which writes may be paused: one INSERT, UPDATE or DELETE of a plain
// table, in a database where writing a row runs nothing else.
TEST_F(PauseTest, OnlyPlainWritesInADatabaseOfPlainTablesMayBePaused) {
  h.send(2, query("CREATE SEQUENCE s; CREATE VIEW tv AS SELECT k FROM t; CREATE VIEW nv AS SELECT nextval('s') AS k; "
                  "CREATE TABLE u (a int); "
                  "CREATE TABLE stock (id bigserial PRIMARY KEY, name text, count integer, price numeric); "
                  "CREATE INDEX tk ON u (a)"));
  struct Case {
    const char* sql;
    bool pausable;
  };
  const Case cases[] = {
      {"UPDATE t SET v = 'y' WHERE k = 1", true},
      {"UPDATE t SET v = v || '!' WHERE k < 100", true},
      {"update t set k = k + 1 where k in (select k from t where v = 'w') returning k, v", true},
      {"DELETE FROM t WHERE k < 3", true},
      {"INSERT INTO t VALUES (2000, 'x')", true},
      {"INSERT INTO \"t\" (\"k\", \"v\") VALUES (2000, 'x')", true},
      {"UPDATE \"t\" SET \"v\" = 'y' WHERE \"t\".\"k\" = 1", true},
      {"INSERT INTO \"T\" VALUES (2000, 'x')", false},
      {"DELETE FROM \"tv\" WHERE k = 1", false},
      {"INSERT INTO t (k, v) SELECT k + 1, v FROM t", true},
      {"INSERT INTO u SELECT count(*) FROM t", true},
      {"UPDATE t SET v = 'x' FROM u WHERE u.a = t.k", true},
      {"INSERT INTO stock (name, count, price) SELECT 'more', g % 7, g / 10.0 FROM generate_series(1, 3) g", true},
      {"UPDATE stock SET name = 'x', price = price * 2 RETURNING 'done', id", true},
      {"INSERT INTO t VALUES (1, 'x') ON CONFLICT DO NOTHING", true},
      // COPY of a plain table TO STDOUT reads; its rows go out as it pauses.
      {"COPY t TO STDOUT", true},
      {"copy t (k, v) to stdout with (format csv, header true)", true},
      {"COPY t TO STDOUT CSV HEADER", true},
      {"COPY t TO STDOUT WITH (DELIMITER ';')", false},
      {"COPY (SELECT k, v FROM t WHERE k < 10 AND v <> 'a)') TO STDOUT", true},
      {"copy (with x as (select k from t) select k, 'it''s' from x) to stdout with (format csv)", true},
      {"COPY (SELECT k FROM t) TO STDOUT WITH (DELIMITER ';')", false},
      {"COPY (DELETE FROM t RETURNING k) TO STDOUT", false},
      {"COPY (SELECT nextval('s')) TO STDOUT", false},
      {"COPY (SELECT k FROM tv) TO STDOUT", true},
      {"COPY (SELECT k FROM nv) TO STDOUT", false},
      {"COPY (SELECT 1) TO '/tmp/t.txt'", false},
      {"COPY t FROM STDIN", false},
      {"COPY tv TO STDOUT", false},
      {"COPY t TO '/tmp/t.txt'", false},
      {"INSERT INTO t SELECT k, v FROM t ON CONFLICT (k) DO UPDATE SET v = excluded.v || t.v", true},
      {"WITH d AS (DELETE FROM t RETURNING k) SELECT 1", false},
      {"UPDATE tv SET k = 1", false},
      {"INSERT INTO t VALUES (nextval('s'), 'x')", false},
      {"UPDATE t SET v = random()::text", false},
      {"UPDATE s SET k = 1", false},
      {"UPDATE nosuch SET a = 1", false},
      {"DELETE FROM ONLY t", false},
      // A plain read ended by locking clauses locks its rows between pauses.
      {"SELECT k FROM t WHERE k > 5 FOR UPDATE", true},
      {"select k, v from t order by k for no key update of t nowait;", true},
      {"SELECT k FROM t FOR SHARE OF t SKIP LOCKED FOR KEY SHARE", true},
      {"SELECT k FROM t FOR UPDATE OF x", false},
      {"SELECT k FROM t FOR UPDATE LIMIT 1", false},
      {"SELECT * FROM (SELECT k FROM t FOR UPDATE) s", false},
      {"SELECT k FROM tv FOR UPDATE", true},
      {"SELECT k FROM nv FOR UPDATE", false},
      {"SELECT nextval('s') FROM t FOR UPDATE", false},
      {"SELECT k FROM t FOR", false},
      // TRUNCATE of one plain table ends its rows as a DELETE of them all, between them.
      {"TRUNCATE t", true},
      {"truncate table t;", true},
      {"TRUNCATE t, u", false},
      {"TRUNCATE ONLY t", false},
      {"TRUNCATE t *", false},
      {"TRUNCATE public.t", false},
      {"TRUNCATE t CASCADE", false},
      {"TRUNCATE t RESTART IDENTITY", false},
      {"TRUNCATE tv", false},
      {"TRUNCATE s", false},
      // DROP TABLE of one plain table pauses in its commit alone.
      {"DROP TABLE u", true},
      {"drop table if exists u;", true},
      {"DROP TABLE t, u", false},
      {"DROP TABLE u CASCADE", false},
      {"DROP TABLE public.u", false},
      {"DROP TABLE tv", false},
      {"DROP VIEW tv", false},
      {"DROP TABLE nosuch", false},
      {"INSERT INTO t VALUES (1, 'x'); SELECT 1", false},
      {"SELECT k INTO w FROM t", false},
      // An index of columns pauses while it is built.
      {"CREATE INDEX ON t (v)", true},
      {"CREATE INDEX \"t_v\" ON \"t\" (\"v\")", true},
      {"ALTER TABLE \"u\" ADD COLUMN \"b\" int, ADD CHECK (\"a\" > 0)", true},
      {"create unique index if not exists tk on t using btree (k desc, v nulls first)", true},
      {"CREATE INDEX ON t (lower(v))", false},
      {"CREATE INDEX ON t (v) WHERE k > 1", false},
      {"CREATE INDEX ON t (v) INCLUDE (k)", false},
      {"CREATE INDEX ON t USING hash (v)", false},
      {"CREATE INDEX ON tv (k)", false},
      {"CREATE INDEX ON nosuch (a)", false},
      {"CREATE TABLE w (a int)", false},
      // One ALTER TABLE action that reads or rewrites the rows of a plain table.
      {"ALTER TABLE u ADD CHECK (a > 0 AND a < 1000)", true},
      {"alter table if exists u add constraint small check (abs(a) <= 'x' || 'y' or a is null) not valid", true},
      {"ALTER TABLE u ADD PRIMARY KEY (a)", true},
      {"ALTER TABLE ONLY u ADD CONSTRAINT ua UNIQUE (a)", true},
      {"ALTER TABLE u ALTER COLUMN a TYPE bigint", true},
      {"alter table u alter a set data type numeric(12, 2) using a * 2 + 1", true},
      {"ALTER TABLE u ALTER COLUMN a SET NOT NULL", true},
      {"ALTER TABLE u DROP COLUMN a", true},
      {"ALTER TABLE u DROP IF EXISTS a RESTRICT", true},
      {"ALTER TABLE u DROP COLUMN a CASCADE", false},
      {"ALTER TABLE u ADD CHECK (a > 0), ADD CHECK (a < 9)", true},
      {"alter table if exists u add column b int default 3, add c text, alter column a type bigint;", true},
      {"ALTER TABLE u ADD COLUMN b int, DROP COLUMN a CASCADE", false},
      {"ALTER TABLE u ADD COLUMN b int, ADD COLUMN c int DEFAULT nextval('s')", false},
      {"ALTER TABLE u ADD COLUMN b int, RENAME COLUMN a TO c", false},
      {"ALTER TABLE u ADD CHECK (a IN (1, 2)), ADD CONSTRAINT w UNIQUE (a, b)", true},
      {"ALTER TABLE u ADD CHECK (a < nextval('s'))", false},
      {"ALTER TABLE u ADD CHECK (a < (SELECT max(k) FROM tv))", false},
      {"ALTER TABLE u ADD UNIQUE (a) INCLUDE (a)", false},
      {"ALTER TABLE u ADD UNIQUE (a) WITH (fillfactor = 50)", false},
      {"ALTER TABLE u ADD UNIQUE USING INDEX ui", false},
      {"ALTER TABLE u ADD FOREIGN KEY (a) REFERENCES t", true},
      {"alter table u add constraint fk foreign key (a) references t (k) on delete set null not valid", true},
      {"ALTER TABLE u ADD FOREIGN KEY (a) REFERENCES tv", false},
      {"ALTER TABLE u ADD FOREIGN KEY (a) REFERENCES s", false},
      {"ALTER TABLE u ADD COLUMN b int", true},
      {"alter table u add if not exists b numeric(10, 2) default random() * 100 not null", true},
      {"ALTER TABLE u ADD b bigserial", true},
      {"ALTER TABLE u ADD COLUMN b uuid DEFAULT gen_random_uuid()", true},
      {"ALTER TABLE u ADD COLUMN b int DEFAULT nextval('s')", false},
      {"ALTER TABLE u ADD COLUMN b int REFERENCES tv", false},
      {"ALTER TABLE u ADD COLUMN b timestamp DEFAULT now()", true},
      {"ALTER TABLE u ADD COLUMN b point", false},
      {"ALTER TABLE u ADD CONSTRAINT b int", false},
      {"ALTER TABLE u ALTER COLUMN a TYPE text COLLATE \"C\"", false},
      {"ALTER TABLE u ALTER COLUMN a TYPE timestamp", true},
      {"ALTER TABLE u ALTER COLUMN a TYPE int USING random()::int", false},
      {"ALTER TABLE u ALTER COLUMN a DROP NOT NULL", false},
      {"ALTER TABLE u RENAME TO w", false},
      {"ALTER TABLE public.u ADD CHECK (a > 0)", false},
      {"ALTER TABLE tv ADD CHECK (k > 0)", false},
      {"ALTER TABLE nosuch ADD CHECK (a > 0)", false},
      // EXPLAIN ANALYZE of a plain read runs it.
      {"EXPLAIN ANALYZE SELECT count(*) FROM t WHERE v <> 'x'", true},
      {"explain (analyze, costs off, format json) with q as (select k from t) select count(*) from q", true},
      {"EXPLAIN VERBOSE SELECT k FROM t", true},
      {"EXPLAIN ANALYZE UPDATE t SET v = 'x'", false},
      {"EXPLAIN ANALYZE SELECT nextval('s')", false},
      {"EXPLAIN ANALYZE SELECT k FROM tv", true},
      {"EXPLAIN ANALYZE SELECT k FROM nv", false},
      // DROP INDEX pauses in its commit; VACUUM as a commit's vacuum does.
      {"DROP INDEX tk", true},
      {"drop index if exists tk;", true},
      {"DROP INDEX tk CASCADE", false},
      {"DROP INDEX CONCURRENTLY tk", false},
      {"DROP INDEX tk, tj", false},
      {"DROP INDEX nosuch", true},
      {"DROP INDEX t_pkey", true},
      {"DROP INDEX stock_pkey", true},
      {"VACUUM", true},
      {"vacuum verbose analyze t", true},
      {"VACUUM FULL t", false},
      {"VACUUM (ANALYZE) t", false},
      {"VACUUM tv", false},
      {"VACUUM t, u", false},
      // A materialized view of a plain read pauses while it is filled.
      {"CREATE MATERIALIZED VIEW m AS SELECT k, count(*) AS n FROM t GROUP BY k", true},
      {"create materialized view if not exists m (a, b) as select k as \"as\", v from t where v <> 'as'", true},
      {"create materialized view \"m as select 1 from t\" as select nextval('s')", false},
      {"create materialized view if not exists m (a, b) as select k, v from t where v <> ' as '", true},
      {"CREATE MATERIALIZED VIEW m AS SELECT k FROM tv", true},
      {"CREATE MATERIALIZED VIEW m AS SELECT k FROM nv", false},
      {"CREATE MATERIALIZED VIEW m AS SELECT nextval('s')", false},
      {"CREATE MATERIALIZED VIEW m AS SELECT k FROM t WITH NO DATA", false},
      {"CREATE VIEW m AS SELECT k FROM t", false},
  };
  Value session = f_sv_session(h.state, Value::integer(2));
  for (const Case& c : cases) {
    EXPECT_EQ(f_sv_pausable_statement(h.state, session, query(c.sql)), c.pausable) << c.sql;
    // None runs in a pause.
    EXPECT_FALSE(f_sv_pausable_query(h.state, session, query(c.sql))) << c.sql;
  }
  EXPECT_TRUE(f_sv_pausable_statement(h.state, session, exchange("UPDATE t SET v = $1 WHERE k = 2", {"z"})));
  // A refresh runs the view's stored query.
  h.send(2, query("CREATE MATERIALIZED VIEW mt AS SELECT k FROM t; CREATE MATERIALIZED VIEW mf AS SELECT k FROM tv; "
                  "CREATE MATERIALIZED VIEW mn AS SELECT k FROM nv WITH NO DATA"));
  for (const auto& [sql, pausable] : std::vector<std::pair<const char*, bool>>{
           {"REFRESH MATERIALIZED VIEW mt", true},
           {"refresh materialized view mt;", true},
           {"REFRESH MATERIALIZED VIEW mf", true},
           {"REFRESH MATERIALIZED VIEW mn", false},
           {"REFRESH MATERIALIZED VIEW CONCURRENTLY mt", false},
           {"REFRESH MATERIALIZED VIEW mt WITH NO DATA", false},
           {"REFRESH MATERIALIZED VIEW t", false}}) {
    EXPECT_EQ(f_sv_pausable_statement(h.state, session, query(sql)), pausable) << sql;
  }
  // A trigger anywhere in the database, or a routine that a column default
  // or a CHECK of any table calls, runs inside a row write's rows, where
  // the write holds pauses: it still pauses between its rows. A deferred
  // trigger may run at a block's commit, which holds the others. A foreign
  // key's checks and actions are row writes.
  h.send(2, query("CREATE TABLE c (k int REFERENCES t)"));
  EXPECT_TRUE(f_sv_pausable_statement(h.state, session, query("DELETE FROM t WHERE k = 1")));
  const char* const definitions[][2] = {
      {"CREATE FUNCTION tf() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NEW; END'; "
       "CREATE TRIGGER tg BEFORE INSERT ON u FOR EACH ROW EXECUTE FUNCTION tf()",
       "DROP TRIGGER tg ON u; DROP FUNCTION tf()"},
      {"CREATE FUNCTION f() RETURNS int LANGUAGE sql AS 'SELECT 1'; CREATE TABLE d (a int DEFAULT f())",
       "DROP TABLE d; DROP FUNCTION f()"},
      {"CREATE FUNCTION g(int) RETURNS bool LANGUAGE sql AS 'SELECT $1 > 0'; "
       "CREATE TABLE e (a int CONSTRAINT positive CHECK (g(a)))",
       "DROP TABLE e; DROP FUNCTION g(int)"},
  };
  // A routine no row write reaches refuses only the texts that call it.
  h.send(2, query("CREATE FUNCTION helper(int) RETURNS int LANGUAGE sql AS 'SELECT $1'"));
  EXPECT_TRUE(f_sv_pausable_statement(h.state, session, query("UPDATE t SET v = 'y' WHERE k = 1")));
  EXPECT_FALSE(f_sv_pausable_statement(h.state, session, query("UPDATE t SET k = helper(k)")));
  EXPECT_TRUE(f_sv_pausable_statement(h.state, session, query("COMMIT")));
  for (const auto& d : definitions) {
    h.send(2, query(d[0]));
    EXPECT_TRUE(f_sv_pausable_statement(h.state, session, query("UPDATE t SET v = 'y' WHERE k = 1"))) << d[0];
    // An index build fires no trigger, but a rewrite evaluates defaults and checks.
    EXPECT_EQ(f_sv_pausable_statement(h.state, session, query("CREATE INDEX ON t (v)")), &d == &definitions[0]) << d[0];
    EXPECT_FALSE(f_sv_pausable_statement(h.state, session, query("COMMIT"))) << d[0];
    EXPECT_TRUE(f_sv_pausable_statement(h.state, session, query("SELECT count(*) FROM t"))) << d[0];
    h.send(2, query(d[1]));
    EXPECT_TRUE(f_sv_pausable_statement(h.state, session, query("UPDATE t SET v = 'y' WHERE k = 1"))) << d[1];
  }
}

// Reads over the extended protocol run in a pause and answer byte for byte
// as the same messages do alone (on a session of their own, so that each
// prepares its statements afresh); a long read sent that way is paused as
// one sent as a Query is, inside a block or not.
TEST_F(PauseTest, ExtendedProtocolReadsRunInAPauseAndArePausedAsQueriesAre) {
  h.open(4);
  const std::vector<std::string> exchanges = {
      exchange("SELECT v FROM t WHERE k = $1", {"261"}),
      exchange("select count(*) from t where k < $1 and v <> $2", {"100", "w"}, {23, 25}),
      parse("s1", "SELECT k, v FROM t WHERE k > $1 ORDER BY k LIMIT 2") + describe('S', "s1") + sync(),
      server_test::bind("", "s1", {"290"}) + execute("") + sync(),
      server_test::bind("p", "s1", {"10"}) + describe('P', "p") + execute("p", 1) + sync(),
      exchange("SELECT 1 / $1", {"0"}),
      exchange("SELECT max(k) FROM t"),
      // As asyncpg sends them: the Parse answered at a Flush, its Sync later.
      parse("a1", "SELECT v FROM t WHERE k = $1") + describe('S', "a1") + frame('H', ""),
      server_test::bind("", "a1", {"12"}) + execute("", 1) + sync(),
      query("BEGIN"),
      exchange("SELECT v FROM t WHERE k = $1", {"1000"}),
      server_test::bind("", "s1", {"295"}) + execute("") + sync(),
      query("COMMIT"),
  };
  std::vector<std::string> solo;
  for (const std::string& e : exchanges) solo.push_back(Harness::bytes_for(h.step("data", 4, Value::bytes(e)), 4));
  EXPECT_EQ(rows(solo[0]) + rows(solo[1]) + rows(solo[3]) + rows(solo[4]) + rows(solo[8]) + rows(solo[11]),
            "D:v261 D:68 D:291 D:292 D:11 D:v12 D:296 D:297 ");
  EXPECT_EQ(rows(solo[10]), "");
  EXPECT_EQ(types(split(solo[5])), "12TEZ");
  const std::string expected = alone(3, kLong);
  // The long read as one exchange, as a named statement bound later, as
  // asyncpg sends it, and inside a block.
  h.send(3, parse("long", kLong) + sync());
  h.send(1, parse("long", kLong) + sync());
  struct Paused {
    int64_t conn;
    std::string before;  // stepped unpaused first
    std::string bytes;
  };
  const Paused paused[] = {
      {3, "", exchange(kLong)},
      {3, "", server_test::bind("", "long", {}) + execute("") + sync()},
      {3, parse("a2", kLong) + describe('S', "a2") + frame('H', ""), server_test::bind("", "a2", {}) + execute("") + sync()},
      {1, "", server_test::bind("", "long", {}) + describe('P', "") + execute("") + sync()},
  };
  auto step_alone = [&](int64_t conn, const std::string& bytes) {
    return Harness::bytes_for(h.step("data", conn, Value::bytes(bytes)), conn);
  };
  for (size_t k = 0; k < std::size(paused); ++k) {
    const Paused& c = paused[k];
    if (!c.before.empty()) step_alone(c.conn, c.before);
    const std::string unpaused = step_alone(c.conn, c.bytes);
    if (k == 0) {
      EXPECT_EQ(types(split(unpaused)), "12" + types(split(expected)));
    }
    if (!c.before.empty()) step_alone(c.conn, query("DEALLOCATE a2") + c.before);
    Pauser p(h);
    for (const std::string& e : exchanges) p.queue.push_back({2, e, false, false, true});
    EXPECT_EQ(p.run_wire(c.conn, c.bytes), unpaused) << k;
    EXPECT_TRUE(p.queue.empty()) << k;
    ASSERT_EQ(p.answers.size(), exchanges.size());
    for (size_t i = 0; i < exchanges.size(); ++i) {
      EXPECT_EQ(p.answers[i], solo[i]) << k << " / " << i;
      EXPECT_TRUE(p.unchanged[i]) << k << " / " << i;
    }
    // Session 2 prepares its statements afresh each round.
    h.send(2, query("DEALLOCATE ALL"));
  }
  // A cancel of the paused exchange ends it alone, at its next probe.
  for (int64_t conn : {3, 1}) {
    Pauser c(h);
    c.queue.push_back({2, exchange("SELECT v FROM t WHERE k = $1", {"261"}), false, false, true});
    c.cancel_after_first = true;
    EXPECT_EQ(summary(split(c.run_wire(conn, server_test::bind("", "long", {}) + execute("") + sync()))),
              conn == 3 ? "2 E:57014 Z:I" : "2 E:57014 Z:E");
    EXPECT_EQ(c.answers.at(0), solo[0]);
  }
  EXPECT_EQ(summary(split(alone(1, "ROLLBACK"))), "C:ROLLBACK Z:I");
  EXPECT_EQ(rows(alone(1, "SELECT count(*) FROM t WHERE k = 1000 OR k < 50")), "D:42 ");
}

// Which extended-protocol messages may run in a pause, and which sessions'
// long reads may be paused.
TEST_F(PauseTest, OnlyWholeExchangesOfPlainReadsRunInAPause) {
  h.send(2, parse("sel", "SELECT v FROM t WHERE k = $1") + parse("ins", "INSERT INTO t VALUES ($1, 'x')") + sync());
  const std::string select = "SELECT v FROM t WHERE k = $1";
  const std::string whole = exchange(select, {"5"});
  struct Case {
    std::string bytes;
    bool pausable;
    bool retryable = false;  // may be ended unseen and run again later
  };
  const Case cases[] = {
      {whole, true, true},
      {parse("", select) + sync(), true, true},
      {parse("fresh", select) + describe('S', "fresh") + frame('H', "") + sync(), true},
      {parse("fresh", select) + describe('S', "fresh") + frame('H', ""), true},
      {server_test::bind("", "sel", {"5"}) + execute("") + sync(), true, true},
      {exchange("SELECT count(*) FROM t WHERE k BETWEEN $1 AND $2", {"1", "9"}), true, true},
      {server_test::bind("", "ins", {"5"}) + execute("") + sync(), false},
      {server_test::bind("", "nowhere", {"5"}) + execute("") + sync(), false},
      {exchange("INSERT INTO t VALUES ($1, 'x')", {"5"}), false},
      {exchange("SELECT $1::int", {"5"}), true, true},
      {exchange("SELECT $1::regtype", {"int4"}), false},
      {exchange("SELECT $1a", {"5"}), false},
      {exchange("SELECT nextval('s')"), false},
      {parse("", select) + server_test::bind("", "", {"5"}) + execute(""), false},
      {whole + whole, false},
      {whole.substr(0, whole.size() - 1), false},
      {execute("") + sync(), false},
      {parse("", select) + server_test::bind("", "", {"5"}) + execute("p") + sync(), false},
      {parse("", select) + server_test::bind("", "", {"5"}) + parse("", "SELECT 1") + execute("") + sync(), false},
      {frame('C', std::string("S") + "sel" + '\0') + sync(), false},
      {sync(), false},
      {query("SELECT $1"), false},
  };
  Value session = f_sv_session(h.state, Value::integer(2));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(f_sv_pausable_query(h.state, session, cases[i].bytes), cases[i].pausable) << i;
    EXPECT_EQ(f_sv_pausable_text(h.state, session, cases[i].bytes), cases[i].pausable) << i;
    // A second run of a named Parse would find the name taken, and an
    // exchange its Sync does not end leaves a failed transaction behind.
    if (cases[i].pausable) {
      EXPECT_EQ(f_sv_retryable_in_pause(session, cases[i].bytes), cases[i].retryable) << i;
    }
  }
  EXPECT_TRUE(f_sv_retryable_in_pause(session, query("SELECT v FROM t")));
  EXPECT_FALSE(f_sv_retryable_in_pause(session, query("BEGIN")));
  EXPECT_FALSE(f_sv_retryable_in_pause(session, query("COMMIT")));
  h.send(2, query("BEGIN"));  // a failed read would leave the block failed
  EXPECT_FALSE(f_sv_retryable_in_pause(session, query("SELECT v FROM t")));
  h.send(2, query("ROLLBACK"));
  // A statement that may pause but not run in a pause, alone in its
  // exchange, without parameters, pauses as its Query would.
  const std::string index = "CREATE INDEX ON t (v, k)";
  const Case others[] = {
      {exchange(index), true},
      {parse("ix", index) + sync(), true},
      {exchange("ALTER TABLE t ADD CHECK (k > 0)"), true},
      {exchange("EXPLAIN ANALYZE SELECT count(*) FROM t"), true},
      {parse("", index) + server_test::bind("", "", {}) + parse("", "SELECT 1") + execute("") + sync(), false},
      {exchange(index) + exchange(index), false},
      {exchange("ALTER TABLE t ADD CHECK (k > $1)", {"0"}), false},
      {exchange("CREATE INDEX ON t (v, k) WHERE f(k)"), false},
  };
  for (size_t i = 0; i < std::size(others); ++i) {
    EXPECT_EQ(f_sv_pausable_statement(h.state, session, others[i].bytes), others[i].pausable) << i;
    EXPECT_FALSE(f_sv_pausable_query(h.state, session, others[i].bytes)) << i;
  }
  // A session whose read may be paused: idle, or in a block of read
  // committed or repeatable read, whatever it wrote or defined.
  struct Paused {
    const char* before;  // run alone on session 2 first
    bool pausable;
  };
  const Paused sessions[] = {
      {"", true},
      {"BEGIN", true},
      {"BEGIN; INSERT INTO t VALUES (2000, 'x'); SAVEPOINT a; DELETE FROM t WHERE k = 102", true},
      {"BEGIN; SELECT k FROM t WHERE k = 101 FOR UPDATE; DECLARE c CURSOR FOR SELECT k FROM t", true},
      {"BEGIN ISOLATION LEVEL REPEATABLE READ; SELECT 1", true},
      {"BEGIN ISOLATION LEVEL SERIALIZABLE; SELECT 1", false},
      {"BEGIN; SELECT 1 / 0", false},
      {"BEGIN; CREATE TABLE u (a int); CREATE INDEX ON u (a)", true},
      {"BEGIN; SET LOCAL search_path = pg_catalog", true},
      {"SET search_path = public, pg_temp", true},
      {"SET default_transaction_isolation = 'repeatable read'", false},
      // A temporary table is its session's own (the namespace outlives the
      // block: last).
      {"BEGIN; CREATE TEMP TABLE tt (a int) ON COMMIT DROP", true},
  };
  for (const Paused& c : sessions) {
    if (*c.before) h.send(2, query(c.before));
    ASSERT_TRUE(get(f_sv_session(h.state, Value::integer(2)), sess::kWait).is_null()) << c.before;
    EXPECT_EQ(f_sv_pausable_session(f_sv_session(h.state, Value::integer(2))), c.pausable) << c.before;
    h.send(2, query("ROLLBACK; RESET ALL"));
  }
  // Between a Parse answered at a Flush and its Sync, the exchange goes on
  // in a pause, and the transaction the Parse began may be paused; but not
  // once it wrote, nor a portal bound before.
  h.open(4);
  h.send(4, parse("ins", "INSERT INTO t VALUES ($1, 'x')") + sync() + parse("", select) + frame('H', ""));
  session = f_sv_session(h.state, Value::integer(4));
  EXPECT_TRUE(f_sv_pausable_session(session));
  EXPECT_TRUE(f_sv_pausable_query(h.state, session, server_test::bind("", "", {"5"}) + execute("") + sync()));
  EXPECT_FALSE(f_sv_pausable_query(h.state, session, query("BEGIN")));
  EXPECT_FALSE(f_sv_pausable_query(h.state, session, query("SELECT 1")));
  h.send(4, server_test::bind("", "", {"5"}));
  EXPECT_FALSE(f_sv_pausable_query(h.state, session, execute("") + sync()));
  h.send(4, server_test::bind("", "ins", {"3000"}) + execute("") + frame('H', ""));
  EXPECT_TRUE(f_sv_pausable_session(session));
  EXPECT_FALSE(f_sv_pausable_query(h.state, session, exchange(select, {"5"})));
  h.send(4, sync());
  EXPECT_TRUE(f_sv_pausable_query(h.state, session, exchange(select, {"3000"})));
}

TEST_F(PauseTest, NewConnectionsStartInAPauseWhenTheSessionListHasRoom) {
  const std::string expected = alone(3, kLong);
  f_sv_make_room(h.state, 4);
  Pauser p(h);
  p.queue.push_back({4, startup({{"user", "postgres"}, {"database", "postgres"}}), false, true});
  p.queue.push_back({5, startup({{"user", "postgres"}, {"database", "nowhere"}}), false, true});
  p.queue.push_back({6, startup({{"user", "nobody"}, {"database", "postgres"}}), false, true});
  p.queue.push_back({7, startup({{"user", "postgres"}, {"database", "postgres"}, {"statement_timeout", "soon"}}), false, true});
  std::string cancel;
  for (uint32_t word : {16u, 80877102u, 10001u, 21u}) put32(cancel, word);
  p.queue.push_back({8, cancel, false, true});
  p.queue.push_back({4, "SELECT count(*) FROM t"});
  EXPECT_EQ(p.run(3, kLong), expected);
  ASSERT_EQ(p.answers.size(), 6u);
  for (size_t i = 0; i < p.answers.size(); ++i) EXPECT_TRUE(p.unchanged[i]) << i;
  const std::string admitted = types(split(p.answers[0]));
  EXPECT_EQ(admitted.substr(0, 1) + admitted.substr(admitted.size() - 2), "RKZ");
  EXPECT_EQ(p.closed, (std::vector<bool>{false, true, true, true, true}));
  for (size_t i : {1, 2, 3}) EXPECT_EQ(split(p.answers[i]).back().type, 'E') << i;
  EXPECT_EQ(p.answers[4], "");
  EXPECT_EQ(rows(p.answers[5]), "D:258 ");
  EXPECT_EQ(rows(alone(4, "SELECT count(*) FROM t WHERE k > 100")), "D:172 ");
  // No room: the start-up waits for the step.
  put(h.state, server::kSessions, Value::list(rt::ValueList(rt::item_at(h.state, server::kSessions).items())));
  EXPECT_FALSE(f_sv_pausable_connect(h.state, startup({{"user", "postgres"}, {"database", "postgres"}})));
  EXPECT_FALSE(f_sv_pausable_connect(h.state, std::string("\0\0\0\x10\x04\xd2\x16\x2e", 8) + std::string(8, '\1')));
}

TEST_F(PauseTest, OnlyPlainReadsOfIdleSessionsMayPause) {
  h.send(2, query("CREATE SEQUENCE s; CREATE VIEW tv AS SELECT k FROM t; CREATE MATERIALIZED VIEW mtv AS SELECT k FROM t; "
                  "CREATE VIEW tv2 AS SELECT k, count(*) AS n FROM tv WHERE k > 1 GROUP BY k; "
                  "CREATE VIEW sv AS SELECT nextval('s') AS k; CREATE VIEW rv AS SELECT random() AS r; "
                  "CREATE VIEW cv AS SELECT relname FROM pg_class; CREATE VIEW lv AS SELECT k FROM t FOR UPDATE; "
                  "CREATE VIEW \"Sv\" AS SELECT nextval('s') AS k; CREATE VIEW sv2 AS SELECT \"k\" FROM \"t\""));
  // Views each naming the one before four times: following every name of
  // a deep chain would take 4^n judgements.
  h.send(2, query("CREATE VIEW w0 AS SELECT k FROM t"));
  for (int n = 1; n <= 4; ++n) {
    const std::string before = "w" + std::to_string(n - 1);
    const std::vector<Msg> made =
        h.send(2, query("CREATE VIEW w" + std::to_string(n) + " AS SELECT a.k FROM " + before + " a, " + before +
                        " b, " + before + " c, " + before + " d WHERE a.k = b.k AND b.k = c.k AND c.k = d.k"));
    ASSERT_EQ(summary(made), "C:CREATE VIEW Z:I") << n;
  }
  // And a chain of views, each over the one before: followed to 64 views.
  h.send(2, query("CREATE VIEW c0 AS SELECT k, v FROM t"));
  for (int n = 1; n <= 70; ++n) {
    const std::vector<Msg> made = h.send(2, query("CREATE VIEW c" + std::to_string(n) + " AS SELECT k, v FROM c" +
                                                  std::to_string(n - 1) + " WHERE k > 0"));
    ASSERT_EQ(summary(made), "C:CREATE VIEW Z:I") << n;
  }
  struct Case {
    int64_t conn;
    const char* sql;
    bool pausable;
  };
  const Case cases[] = {
      {2, "SELECT 1", true},
      {2, "SELECT v FROM t WHERE k = 12;", true},
      {2, "SELECT count(*) FROM generate_series(1, 6000) a, generate_series(1, 6000) b", true},
      {2, "INSERT INTO t VALUES (2000, 'x')", false},
      {2, "UPDATE t SET v = 'y' WHERE k = 1", false},
      {2, "CREATE TABLE u (a int)", false},
      {2, "VACUUM t", false},
      {2, "SELECT nextval('s')", false},
      {2, "SELECT txid_current()", false},
      {2, "SELECT pg_advisory_lock(1)", false},
      {2, "SELECT k FROM t WHERE k = 1 FOR UPDATE", false},
      {2, "SELECT k INTO u2 FROM t", false},
      {2, "SELECT count(*) FROM tv", true},
      {2, "SELECT count(*) FROM tv2 JOIN tv USING (k)", true},
      {2, "SELECT count(*) FROM sv2", true},
      {2, "SELECT count(*) FROM w2", true},
      {2, "SELECT count(*) FROM w3", false},
      {2, "SELECT count(*) FROM w4", false},
      {2, "SELECT count(*) FROM c40 a JOIN c20 b USING (k)", true},
      {2, "SELECT count(*) FROM c70", false},
      {2, "SELECT count(*) FROM sv", false},
      {2, "SELECT count(*) FROM rv", false},
      {2, "SELECT count(*) FROM cv", false},
      {2, "SELECT count(*) FROM lv", false},
      {2, "SELECT count(*) FROM mtv JOIN t USING (k)", true},
      {2, "SELECT last_value FROM s", false},
      {2, "SELECT current_user, k FROM t WHERE k IN (SELECT k FROM t WHERE v = 'w')", true},
      {2, "SELECT count(*) FROM t a JOIN t b USING (k), t c", true},
      {2, "SELECT DISTINCT (k) FROM t GROUP BY (k) HAVING (count(*) > 0)", true},
      {2, "SELECT CASE WHEN (k > 1) THEN (k) ELSE (0) END FROM t WHERE k BETWEEN (1) AND (9)", true},
      {2, "SELECT k FROM t EXCEPT (SELECT k FROM t WHERE k < 5)", true},
      {2, "SELECT count(*) FROM t a JOIN t b USING (k) WHERE f(a.k) > 0", false},
      {2, "SELECT count(*) FROM pg_class", false},
      {2, "SELECT k::text, v :: varchar FROM t WHERE k = '3'::int", true},
      {2, "SELECT k::regclass FROM t", false},
      {2, "SELECT v::varchar(3) FROM t", false},
      {2, "SELECT k::int[] FROM t", true},
      {2, "SELECT ARRAY[k, 2], (ARRAY[k])[1] FROM t WHERE k = ANY('{1,2}'::int[]) OR v = ANY(ARRAY['w'])", true},
      {2, "SELECT k::int[][] FROM t", false},
      {2, "SELECT k::regclass[] FROM t", false},
      {2, "SELECT (ARRAY[k])[1:1] FROM t", false},
      {2, "SELECT k:: FROM t", false},
      {2, "SELECT \"k\", \"t\".\"v\" FROM \"t\" WHERE \"t\".k = 3", true},
      {2, "SELECT t.*, \"tv\".* FROM \"t\" JOIN tv USING (\"k\")", true},
      {2, "SELECT count(*) FROM \"Sv\"", false},
      {2, "SELECT count(*) FROM \"SV\"", true},
      {2, "SELECT count(*) FROM Sv", false},  // the judge folds the names it meets: it errs towards waiting
      {2, "SELECT \"upper\"(v) FROM t", false},
      {2, "SELECT \"k FROM t", false},
      {2, "SELECT \"\" FROM t", false},
      {2, "SELECT \"a\"\"b\" FROM t", true},
      {2, "SELECT \"k\" FROM \"pg_class\"", false},
      {2, "SELECT \"k\" FROM \"PG_CLASS\"", false},
      {2, "SELECT \"k\" FROM \"information_schema\".tables", false},
      {2, "SELECT \"k\" \"into\" FROM t", false},
      {2, "SELECT \"int4\" '1' FROM t", false},
      {2, "SELECT t.*+1 FROM t", false},
      {2, "SELECT count(*) FILTER (WHERE k > 2), max(now()), extract(year FROM now()) FROM t", true},
      {2, "SELECT v::timestamp, v::timestamptz, v::jsonb FROM t WHERE k = 0", true},
      {2, "SELECT clock_timestamp()", false},
      {2, "SELECT v::jsonb -> 'a', v::jsonb->>'a', v::json #> '{a}', v::jsonb #>> '{a}' FROM t WHERE k = 0", true},
      {2, "SELECT k FROM t WHERE v::jsonb @> '{}' OR v::jsonb <@ '{}' OR v::jsonb ? 'a' OR v::jsonb ?| 'a'", true},
      {2, "SELECT k # 1 FROM t", false},
      {2, "SELECT @k FROM t", false},
      {2, "SELECT k ->>> 1 FROM t", false},
      {2, "SELECT k ?? 1 FROM t", false},
      {2, "SELECT k -> -1 FROM t", true},
      {2, "SELECT k ->- 1 FROM t", false},
      {2, "SELECT 1; SELECT 2", false},
      {2, "WITH d AS (DELETE FROM t RETURNING k) SELECT 1", false},
      {2, "WITH d AS (UPDATE t SET v = 'z' RETURNING k) SELECT 1", false},
      {2, "WITH d AS (SELECT k FROM t) DELETE FROM t WHERE k IN (SELECT k FROM d)", false},
      {2, "WITH x AS (SELECT k FROM t WHERE k < 9) SELECT count(*) FROM x, t WHERE x.k = t.k", true},
      {2, "WITH RECURSIVE r AS (SELECT 1 AS n UNION ALL SELECT n + 1 FROM r WHERE n < 5) SELECT sum(n) FROM r", true},
      {2, "WITH x AS (SELECT k FROM sv) SELECT count(*) FROM x", false},
      {2, "WITH x AS (SELECT k FROM tv) SELECT count(*) FROM x", true},
      {2, "SELECT count(*) FROM t WHERE v LIKE 'v1%' OR v NOT ILIKE '%W!%' ESCAPE '!'", true},
      {2, "SELECT json_agg(k), jsonb_build_object('k', max(k)), to_char(1.5, '9.9'), lpad(v, 5, '*') FROM t GROUP BY v",
       true},
      {2, "SELECT random()", false},
      {2, "SELECT string_agg(v, ','), array_agg(k), round(avg(k), 2), max(date_trunc('day', '2024-01-01'::date)) FROM t",
       true},
      {2, "SELECT replace(v, 'a', 'b'), split_part(v, 'v', 2), md5(v), left(v, 1) FROM t LEFT JOIN t u USING (k)", true},
      {2, "SELECT v FROM t WHERE v ~ 'a' OR v !~* 'B' OR v SIMILAR TO 'w%'", true},
      {2, "SELECT regexp_replace(v, 'v', 'w'), regexp_match(v, '[0-9]+') FROM t", true},
      {2, "SELECT v FROM t WHERE v ~~ 'a'", false},
      {2, "SELECT E'\\x41'", false},
      {2, "SELECT 'a', k FROM t WHERE v IN ('w', 'v1') AND v BETWEEN 'a' AND 'z'", true},
      {2, "SELECT date '2024-01-01', k FROM t", false},
      {2, "SELECT v || 'x' || k FROM t WHERE v || 'a' = 'wa'", true},
      {2, "SELECT v ||| 'x' FROM t", false},
      {2, "SELECT v |/ 2 FROM t", false},
      {2, "SELECT k FROM t WHERE v = regclass 't'", false},
      {2, "SELECT 1 -- note", false},
      {1, "SELECT 1", false},  // inside a transaction block
  };
  for (const Case& c : cases) {
    Value session = f_sv_session(h.state, Value::integer(c.conn));
    EXPECT_EQ(f_sv_pausable_query(h.state, session, query(c.sql)), c.pausable) << c.sql;
  }
  // A view whose query is not parsed yet (as an image opens it) parses it
  // at its first read, into its record: that read waits.
  const Value db = f_sv_db(h.state, Value::text("postgres"));
  for (const Value& r : list_items(db, db::kRelations)) {
    if (rt::eq(get(r, rel::kName), Value::text("tv"))) put(get(r, rel::kView), view::kParsed, Value());
  }
  const std::string through = "SELECT count(*) FROM tv2";
  EXPECT_FALSE(f_sv_pausable_query(h.state, f_sv_session(h.state, Value::integer(2)), query(through)));
  EXPECT_EQ(rows(alone(2, through)), "D:257 ");
  EXPECT_TRUE(f_sv_pausable_query(h.state, f_sv_session(h.state, Value::integer(2)), query(through)));
  // Anything but one whole Query message or one exchange waits too.
  Value session = f_sv_session(h.state, Value::integer(2));
  EXPECT_FALSE(f_sv_pausable_query(h.state, session, query("SELECT 1") + query("SELECT 2")));
  EXPECT_FALSE(f_sv_pausable_query(h.state, session, parse("", "SELECT 1") + query("SELECT 1")));
  EXPECT_TRUE(f_sv_pausable_query(h.state, session, parse("", "SELECT 1") + sync()));
  // A routine of the database's users makes wait only the reads that call
  // a name it has: the call may reach it where a built-in was meant.
  const std::vector<Msg> made = h.send(2, query("CREATE FUNCTION f(int) RETURNS int LANGUAGE sql AS 'SELECT $1'; "
                  "CREATE FUNCTION upper(int) RETURNS int LANGUAGE sql AS 'SELECT $1'; "
                  "CREATE FUNCTION \"Count\"(text) RETURNS int LANGUAGE sql AS 'SELECT 1'; "
                  "CREATE FUNCTION g(int) RETURNS int LANGUAGE sql AS 'SELECT $1'; DROP FUNCTION g(int); "
                  "CREATE FUNCTION lower(int) RETURNS int LANGUAGE sql AS 'SELECT $1'; DROP FUNCTION lower(int)"));
  for (const Msg& m : made) ASSERT_NE(m.type, 'E') << first_values({m});
  const Case with_routines[] = {
      {2, "SELECT 1", true},
      {2, "SELECT sum(k), max(v) FROM t WHERE k > 3", true},
      {2, "SELECT f(k) FROM t", false},
      {2, "SELECT upper(v) FROM t", false},
      {2, "SELECT count(*) FROM t", false},
      {2, "SELECT lower(v) FROM t", true},  // its namesake dropped
      {2, "SELECT length(v) FROM t", true},
  };
  for (const Case& c : with_routines) {
    EXPECT_EQ(f_sv_pausable_query(h.state, session, query(c.sql)), c.pausable) << c.sql;
  }
  // The statement being paused is looked at with the same rule.
  EXPECT_FALSE(f_sv_pausable_text(h.state, session, query(kLong)));
  EXPECT_FALSE(f_sv_pausable_text(h.state, session, query("SELECT upper(v) FROM t")));
  const std::string long_sum = "SELECT sum(a * b + t.k) FROM generate_series(1, 300) a, t, generate_series(1, 3) b";
  const std::string expected = alone(3, long_sum);
  const std::string solo = alone(2, "SELECT max(k), min(v) FROM t");
  Pauser p(h);
  p.queue.push_back({2, "SELECT max(k), min(v) FROM t"});
  EXPECT_EQ(p.run(3, long_sum), expected);
  ASSERT_EQ(p.answers.size(), 1u);
  EXPECT_EQ(p.answers[0], solo);
  EXPECT_TRUE(p.unchanged[0]);
}

}  // namespace
}  // namespace server_test
