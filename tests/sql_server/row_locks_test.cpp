// SELECT ... FOR UPDATE / NO KEY UPDATE / SHARE / KEY SHARE between two
// sessions: a lock held until its transaction ends, a conflicting request
// that parks and runs again when the holder commits or rolls back, SKIP
// LOCKED and NOWAIT, and writers that wait for a locked row.
#include <gtest/gtest.h>

#include <string>

#include "sql/storage/storage.h"
#include "tests/sql_server/wire_client.h"

namespace server_test {
namespace {

using namespace pg_library;

// Each test starts a fresh server with two open connections and table t, then plays SQL on them by
// turns and compares each reply as one short string. A statement that must wait sends nothing,
// which answer() turns into "parked". Once the other session ends its transaction, resumed() picks
// up the reply the waiting session got as a result, so it is read straight after the statement
// that released the lock. Session 1 usually opens a block with BEGIN to keep its locks, while
// session 2 often runs without one.
uint32_t be32(const std::string& s, size_t at) {
  return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
         (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
}

// "parked" when nothing came back, "<SQLSTATE> <message>" for an error,
// else the data rows as "a,b;c,d" (null as ~) or the last command tag.
std::string answer(const std::vector<Msg>& ms) {
  if (ms.empty()) return "parked";
  std::string rows, last_tag;
  bool any_row = false;
  for (const Msg& m : ms) {
    // The first error wins, and rows already collected from the same reply are dropped.
    if (m.type == 'E') return field(m, 'C') + " " + field(m, 'M');
    if (m.type == 'C') last_tag = tag(m);
    if (m.type != 'D') continue;
    // A flag rather than rows.empty(): a row holding one empty string adds no text but still
    // counts as a row and needs its separator.
    if (any_row) rows += ';';
    any_row = true;
    // A data row starts with a 16-bit column count, then a 32-bit length and the bytes for each
    // column. For "1,0", n is 2 and at moves 2, 6, 7, 11, 12.
    size_t n = (uint8_t(m.body[0]) << 8) | uint8_t(m.body[1]);
    size_t at = 2;
    for (size_t i = 0; i < n; ++i) {
      if (i) rows += ',';
      uint32_t len = be32(m.body, at);
      at += 4;
      // Length -1 marks a null and no bytes follow it, so at must not move past the length field.
      if (len == 0xFFFFFFFFu) {
        rows += '~';
        continue;
      }
      rows += m.body.substr(at, len);
      at += len;
    }
  }
  return any_row ? rows : last_tag;
}

struct TwoSessions : Harness {
  TwoSessions() {
    open(1);
    open(2);
    send(1, query("CREATE TABLE t (id int PRIMARY KEY, v int); INSERT INTO t VALUES (1, 0), (2, 0), (3, 0), (4, 0)"));
  }
  std::string run(int64_t conn, const std::string& sql) { return answer(send(conn, query(sql))); }
  std::string resumed(int64_t conn) const { return answer(others(conn)); }
  size_t row_locks() const {
    // Reads the lock list straight from the server state of the first database, so it counts the
    // entries of both sessions together.
    const Value& db = rt::item_at(state, server::kDatabases).items().front();
    return rt::item_at(db, db::kRowLocks).items().size();
  }
};

TEST(RowLocks, ForUpdateWaitsAndWakesWhenTheHolderEnds) {
  for (const char* end : {"COMMIT", "ROLLBACK"}) {
    TwoSessions h;
    h.run(1, "BEGIN");
    EXPECT_EQ(h.run(1, "SELECT id, v FROM t WHERE id = 1 FOR UPDATE"), "1,0");
    EXPECT_EQ(h.run(1, "UPDATE t SET v = 5 WHERE id = 1"), "UPDATE 1");
    EXPECT_EQ(h.run(2, "SELECT id, v FROM t WHERE id = 1 FOR UPDATE"), "parked") << end;
    EXPECT_EQ(h.run(1, end), end);
    // The woken SELECT shows the row as the holder left it: v is 5 after COMMIT, and still 0 after
    // ROLLBACK undid the update.
    EXPECT_EQ(h.resumed(2), std::string(end) == "COMMIT" ? "1,5" : "1,0") << end;
  }
}

TEST(RowLocks, LockIsHeldUntilTheTransactionEndsAndBlocksWriters) {
  TwoSessions h;
  h.run(1, "BEGIN");
  EXPECT_EQ(h.run(1, "SELECT id FROM t WHERE id = 2 FOR SHARE"), "2");
  // A further statement in the same block must not release the lock taken before it.
  EXPECT_EQ(h.run(1, "SELECT 1"), "1");
  EXPECT_EQ(h.run(2, "DELETE FROM t WHERE id = 2"), "parked");
  EXPECT_EQ(h.run(1, "COMMIT"), "COMMIT");
  EXPECT_EQ(h.resumed(2), "DELETE 1");
  // Row 2 is gone by now, so the ROLLBACK half uses row 3.
  h.run(1, "BEGIN");
  EXPECT_EQ(h.run(1, "SELECT id FROM t WHERE id = 3 FOR SHARE"), "3");
  EXPECT_EQ(h.run(2, "UPDATE t SET v = 7 WHERE id = 3"), "parked");
  EXPECT_EQ(h.run(1, "ROLLBACK"), "ROLLBACK");
  EXPECT_EQ(h.resumed(2), "UPDATE 1");
}

TEST(RowLocks, NowaitFollowsTheConflictTable) {
  struct Case {
    const char* held;
    const char* requested;
    bool conflict;
  } cases[] = {
      {"SHARE", "UPDATE", true},          {"SHARE", "SHARE", false},
      {"SHARE", "KEY SHARE", false},      {"SHARE", "NO KEY UPDATE", true},
      {"NO KEY UPDATE", "KEY SHARE", false}, {"NO KEY UPDATE", "SHARE", true},
      {"KEY SHARE", "NO KEY UPDATE", false}, {"KEY SHARE", "UPDATE", true},
      {"UPDATE", "KEY SHARE", true},
  };
  for (const Case& c : cases) {
    // A new server for each case, since session 1 never ends its transaction and its lock would
    // leak into the next case.
    TwoSessions h;
    h.run(1, "BEGIN");
    EXPECT_EQ(h.run(1, std::string("SELECT id FROM t WHERE id = 1 FOR ") + c.held), "1");
    // NOWAIT turns a conflict into an immediate error, so neither outcome leaves session 2 parked.
    std::string got = h.run(2, std::string("SELECT id FROM t WHERE id = 1 FOR ") + c.requested + " NOWAIT");
    EXPECT_EQ(got, c.conflict ? "55P03 could not obtain lock on row in relation \"t\"" : "1")
        << c.held << " / " << c.requested;
  }
}

TEST(RowLocks, SkipLockedPassesOverHeldRows) {
  TwoSessions h;
  h.run(1, "BEGIN");
  EXPECT_EQ(h.run(1, "SELECT id FROM t ORDER BY id LIMIT 1 FOR UPDATE SKIP LOCKED"), "1");
  // The skipped row does not count toward the limit; the kept one is locked.
  h.run(2, "BEGIN");
  EXPECT_EQ(h.run(2, "SELECT id FROM t ORDER BY id LIMIT 1 FOR UPDATE SKIP LOCKED"), "2");
  // Session 1's own lock on row 1 does not make it skip that row; only row 2, held by session 2,
  // is left out.
  EXPECT_EQ(h.run(1, "SELECT id FROM t ORDER BY id FOR UPDATE SKIP LOCKED"), "1;3;4");
  h.run(2, "COMMIT");
  h.run(1, "COMMIT");
  // LIMIT with OFFSET locks the offset rows too.
  h.run(1, "BEGIN");
  EXPECT_EQ(h.run(1, "SELECT id FROM t ORDER BY id LIMIT 2 OFFSET 1 FOR UPDATE"), "2;3");
  // OFFSET 1 LIMIT 2 walked over rows 1, 2 and 3 and locked them all, so only row 4 is free.
  EXPECT_EQ(h.run(2, "SELECT id FROM t ORDER BY id FOR UPDATE SKIP LOCKED"), "4");
}

TEST(RowLocks, JoinsLockTheNamedTablesAndNotTheNullSide) {
  TwoSessions h;
  h.run(1, "CREATE TABLE u (id int, w int); INSERT INTO u VALUES (1, 10)");
  h.run(1, "BEGIN");
  // Row 2 of t has no partner in u, so its u side is null and there is no u row to lock for it.
  EXPECT_EQ(h.run(1, "SELECT t.id, u.w FROM t LEFT JOIN u USING (id) WHERE t.id <= 2 ORDER BY 1 FOR UPDATE"),
            "1,10;2,~");
  EXPECT_EQ(h.run(2, "SELECT id FROM u FOR UPDATE NOWAIT"), "55P03 could not obtain lock on row in relation \"u\"");
  h.run(1, "ROLLBACK");
  h.run(1, "BEGIN");
  EXPECT_EQ(h.run(1, "SELECT t.id FROM t JOIN u USING (id) FOR UPDATE OF u"), "1");
  // OF u leaves t unlocked although the join read it, so this succeeds while the same request on u
  // fails.
  EXPECT_EQ(h.run(2, "SELECT id FROM t WHERE id = 1 FOR UPDATE NOWAIT"), "1");
  EXPECT_EQ(h.run(2, "SELECT id FROM u FOR SHARE NOWAIT"), "55P03 could not obtain lock on row in relation \"u\"");
  EXPECT_EQ(h.run(2, "SELECT 1 FROM t FOR UPDATE OF x"),
            "42P01 relation \"x\" in FOR UPDATE clause not found in FROM clause");
}

TEST(RowLocks, CursorForUpdateHoldsItsRows) {
  TwoSessions h;
  h.run(1, "BEGIN");
  EXPECT_EQ(h.run(1, "DECLARE c CURSOR FOR SELECT id FROM t WHERE id = 4 FOR UPDATE"), "DECLARE CURSOR");
  EXPECT_EQ(h.run(1, "FETCH ALL c"), "4");
  // KEY SHARE conflicts with FOR UPDATE alone, so the refusal shows that the cursor holds its row
  // at full strength.
  EXPECT_EQ(h.run(2, "SELECT id FROM t WHERE id = 4 FOR KEY SHARE NOWAIT"),
            "55P03 could not obtain lock on row in relation \"t\"");
  EXPECT_EQ(h.run(1, "DECLARE s SCROLL CURSOR FOR SELECT id FROM t FOR UPDATE"),
            "0A000 DECLARE SCROLL CURSOR ... FOR UPDATE/SHARE is not supported");
}

TEST(RowLocks, SameLockTwiceIsRecordedOnce) {
  TwoSessions h;
  h.run(1, "BEGIN");
  h.run(1, "SELECT id FROM t WHERE id = 1 FOR UPDATE");
  h.run(1, "SELECT id FROM t WHERE id = 1 FOR UPDATE");
  EXPECT_EQ(h.row_locks(), 1u);
  h.run(1, "SELECT id FROM t WHERE id = 1 FOR SHARE");
  // A different strength on the same row gets an entry of its own, even though the UPDATE lock
  // already held is stronger.
  EXPECT_EQ(h.row_locks(), 2u);
  h.run(1, "COMMIT");
  h.run(1, "SELECT 1");
  EXPECT_EQ(h.row_locks(), 0u);
}

TEST(RowLocks, RepeatableReadLockOfARowChangedSinceTheSnapshotFails40001) {
  TwoSessions h;
  h.run(2, "BEGIN ISOLATION LEVEL REPEATABLE READ");
  // The first query takes the snapshot, not BEGIN, so it has to run before session 1 deletes the
  // row.
  EXPECT_EQ(h.run(2, "SELECT count(*) FROM t"), "4");
  EXPECT_EQ(h.run(1, "DELETE FROM t WHERE id = 1"), "DELETE 1");
  EXPECT_EQ(h.run(2, "SELECT id FROM t WHERE id = 1 FOR UPDATE"),
            "40001 could not serialize access due to concurrent update");
}

TEST(RowLocks, TwoSessionsLockingCrosswiseDeadlock) {
  TwoSessions h;
  h.run(1, "BEGIN");
  h.run(2, "BEGIN");
  EXPECT_EQ(h.run(1, "SELECT id FROM t WHERE id = 1 FOR UPDATE"), "1");
  EXPECT_EQ(h.run(2, "SELECT id FROM t WHERE id = 2 FOR UPDATE"), "2");
  EXPECT_EQ(h.run(1, "SELECT id FROM t WHERE id = 2 FOR UPDATE"), "parked");
  // This request closes the circle, so session 2 gets the error instead of parking. Its failure
  // frees row 2, and session 1 resumes without session 2 sending a ROLLBACK.
  EXPECT_EQ(h.run(2, "SELECT id FROM t WHERE id = 1 FOR UPDATE"), "40P01 deadlock detected");
  EXPECT_EQ(h.resumed(1), "2");
}

}  // namespace
}  // namespace server_test
