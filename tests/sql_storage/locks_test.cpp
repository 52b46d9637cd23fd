// Row locks, advisory locks (exclusive and shared) and serializable
// conflict tracking between sessions of one database.
#include <string>
#include <utility>
#include <vector>

#include "fixture.h"
#include "sql/expressions/generated/records.h"

namespace st {
namespace {

// n rows in each of two tables, committed by the session.
std::pair<std::vector<Value>, std::vector<Value>> committed_rows(Engine& e, const Value& s, const Value& t,
                                                                 const Value& u, int64_t n) {
  // The rows go into both tables in the same loop, so place i in either list has the same ctid, i
  // + 1, in its own table. Tests use this to show that a lock on one table does not touch the row
  // with the same ctid in the other.
  Value c = e.statement(s);
  std::vector<Value> in_t, in_u;
  for (int64_t i = 0; i < n; ++i) {
    in_t.push_back(e.insert(c, t, L({I(i)})));
    in_u.push_back(e.insert(c, u, L({I(i)})));
  }
  // Without this commit the new rows would belong to a running transaction, and other sessions
  // would meet that instead of plain committed rows.
  e.commit(s);
  return {in_t, in_u};
}

TEST(RowLocks, ConflictTable) {
  // The order of the modes is the index for both the rows and the columns of the table below. A
  // mode moved here must be moved in both directions there. In this order the conflicts shrink
  // from four held modes for "u" to one for "ks", and the table is symmetric.
  const char* modes[] = {"u", "nk", "s", "ks"};
  // Requested (row) against held (column).
  const bool expected[4][4] = {{true, true, true, true},
                               {true, true, true, false},
                               {true, true, false, false},
                               {true, false, false, false}};
  for (int r = 0; r < 4; ++r) {
    for (int h = 0; h < 4; ++h) {
      EXPECT_EQ(f_mv_row_conflict(T(modes[r]), T(modes[h])), expected[r][h]) << modes[r] << " vs " << modes[h];
    }
  }
}

// Session b commits the row before a touches it, so what b is later told about blockers comes from
// a's locks and a's deletion, not from the insert.
TEST(RowLocks, BlockersBetweenSessions) {
  Engine e;
  Value t = e.table("t");
  Value a = e.connect(), b = e.connect();
  Value cb = e.statement(b);
  Value v = e.insert(cb, t, L({I(1)}));
  e.commit(b);

  Value ca = e.statement(a);
  // Three calls by one transaction leave two entries, "ks" and "s": an entry is told apart by its
  // mode as well as by its row and holder.
  f_mv_row_record(ca, t, v, T("ks"));
  f_mv_row_record(ca, t, v, T("ks"));
  f_mv_row_record(ca, t, v, T("s"));
  EXPECT_EQ(list_items(e.db, db::kRowLocks).size(), 2u) << "same mode twice adds one entry";
  // The blocker check answers with the holder's top xid, so it is read here while a's transaction
  // is still open.
  int64_t xa = int_of(f_mv_top_xid(ca));

  cb = e.statement(b);
  // A zero means nothing blocks. The held "ks" and "s" are both compatible with a requested "s".
  EXPECT_EQ(int_of(f_mv_row_blocker(cb, t, v, T("s"), false)), 0);
  EXPECT_EQ(int_of(f_mv_row_blocker(cb, t, v, T("nk"), false)), xa) << "held FOR SHARE blocks NO KEY UPDATE";
  EXPECT_EQ(int_of(f_mv_row_blocker(cb, t, v, T("u"), false)), xa);
  EXPECT_EQ(int_of(f_mv_row_blocker(ca, t, v, T("u"), false)), 0) << "own locks never block";

  // A running deleter blocks unless ignored; a committed one reports -1.
  e.end_version(ca, t, v);
  // The request is "ks", which neither of a's held locks conflicts with. The xid reported here
  // therefore comes from the ended version alone.
  EXPECT_EQ(int_of(f_mv_row_blocker(cb, t, v, T("ks"), false)), xa);
  e.commit(a);
  EXPECT_TRUE(list_items(e.db, db::kRowLocks).empty()) << "transaction end drops the ended locks";
  EXPECT_EQ(int_of(f_mv_row_blocker(cb, t, v, T("ks"), false)), -1);
  // The last argument makes the check pass over a deleter, so the same row that gave -1 above now
  // gives 0.
  EXPECT_EQ(int_of(f_mv_row_blocker(cb, t, v, T("ks"), true)), 0);
}

// Many locks on two tables, taken past the sizes at which the lock index
// grows, then the list replaced by a transaction end and extended by
// another holder: every locked row still finds its holder, no other row
// is blocked.
TEST(RowLocks, ManyLocksFindTheirRowsAcrossIndexChanges) {
  Engine e;
  Value t = e.table("t"), u = e.table("u");
  Value a = e.connect(), b = e.connect(), c = e.connect();
  auto [rows_t, rows_u] = committed_rows(e, b, t, u, 100);
  Value ca = e.statement(a), cc = e.statement(c);
  // Only the even places 0 to 98 are locked, fifty entries, which leaves a free neighbour beside
  // each locked row to expose a lookup that hits the wrong entry.
  for (size_t i = 0; i < 100; i += 2) f_mv_row_record(ca, t, rows_t[i], T("u"));
  // Place 1 is free in t but locked here in u under the same ctid, so an index that left out the
  // table would report a false holder.
  f_mv_row_record(cc, u, rows_u[1], T("u"));
  int64_t xa = int_of(f_mv_top_xid(ca)), xc = int_of(f_mv_top_xid(cc));
  Value cb = e.statement(b);
  // Collects one answer per row, zero for a free one. It asks for "ks", the weakest mode, which of
  // the four modes only a held "u" blocks.
  auto blockers = [&](const std::vector<Value>& rows, const Value& table) {
    std::vector<int64_t> out;
    for (const Value& v : rows) out.push_back(int_of(f_mv_row_blocker(cb, table, v, T("ks"), false)));
    return out;
  };
  std::vector<int64_t> want_t(100, 0), want_u(100, 0);
  for (size_t i = 0; i < 100; i += 2) want_t[i] = xa;
  want_u[1] = xc;
  EXPECT_EQ(blockers(rows_t, t), want_t) << "same ctids in the other table are not locked";
  EXPECT_EQ(blockers(rows_u, u), want_u);

  // The end of c's transaction takes its entry out of the shared list while a's fifty stay, so
  // lookups must still work on the shortened list.
  e.commit(c);
  want_u[1] = 0;
  EXPECT_EQ(blockers(rows_u, u), want_u) << "the committed holder's lock is gone";
  EXPECT_EQ(blockers(rows_t, t), want_t);
  // The commit ended c's transaction, so a new statement is opened and its top xid is read again
  // below instead of reusing xc.
  cc = e.statement(c);
  f_mv_row_record(cc, u, rows_u[7], T("u"));
  want_u[7] = int_of(f_mv_top_xid(cc));
  EXPECT_EQ(blockers(rows_u, u), want_u);
  f_mv_row_record(cc, u, rows_u[7], T("u"));
  // Fifty locks of a plus the one of c on place 7 make 51. The second record call for place 7 must
  // not raise this.
  EXPECT_EQ(list_items(e.db, db::kRowLocks).size(), 51u) << "a lock held again adds no entry";
}

TEST(AdvisoryLocks, SessionLocksCountAcquisitions) {
  Engine e;
  Value a = e.connect(), b = e.connect();
  // Advisory locks are held under the session's pid, not under an xid, so they can outlive a
  // transaction.
  Value pa = get(a, sess::kPid), pb = get(b, sess::kPid);
  Value key = f_mv_advisory_key(I(5));
  // The leading number tells the one-number form from the two-number form, so keys of the two
  // forms cannot be equal.
  EXPECT_EQ(key.text_view(), "1:5");
  EXPECT_EQ(f_mv_advisory_key2(I(1), I(-2)).text_view(), "2:1:-2");
  EXPECT_EQ(f_mv_advisory_lock(e.db, key, pa, false).text_view(), "ok");
  // The second grant to the same holder raises a count, so two unlocks are needed before b can get
  // the key. A lock held by another session answers "busy" at once.
  EXPECT_EQ(f_mv_advisory_lock(e.db, key, pa, false).text_view(), "ok");
  EXPECT_EQ(f_mv_advisory_lock(e.db, key, pb, false).text_view(), "busy");
  EXPECT_TRUE(f_mv_advisory_unlock(e.db, key, pa));
  // One of a's two acquisitions is still open, so the key stays taken after the first unlock.
  EXPECT_EQ(f_mv_advisory_lock(e.db, key, pb, false).text_view(), "busy");
  EXPECT_TRUE(f_mv_advisory_unlock(e.db, key, pa));
  // The count is already used up, so a third unlock returns false. That is the case the warning
  // below is for.
  EXPECT_FALSE(f_mv_advisory_unlock(e.db, key, pa));
  Value warning = f_mv_unlock_warning(false);
  EXPECT_EQ(get(warning, erec::notice_text::kSqlstate).text_view(), "01000");
  EXPECT_EQ(get(warning, erec::notice_text::kMessage).text_view(), "you don't own a lock of type ExclusiveLock");
  EXPECT_EQ(f_mv_advisory_lock(e.db, key, pb, false).text_view(), "ok");
}

TEST(AdvisoryLocks, TransactionLocksEndWithTheTransaction) {
  Engine e;
  Value a = e.connect(), b = e.connect();
  Value key = f_mv_advisory_key2(I(1), I(2));
  // The transaction is opened explicitly so that the lock, taken with the transaction flag set to
  // true, has a transaction to end with.
  e.begin(a);
  EXPECT_EQ(f_mv_advisory_lock(e.db, key, get(a, sess::kPid), true).text_view(), "ok");
  EXPECT_FALSE(f_mv_advisory_unlock(e.db, key, get(a, sess::kPid))) << "unlock takes only session locks";
  EXPECT_EQ(f_mv_advisory_lock(e.db, key, get(b, sess::kPid), false).text_view(), "busy");
  e.rollback(a);
  // This asks whether the key could be granted without taking it. The rollback alone released it,
  // since the unlock before it was refused.
  EXPECT_TRUE(f_mv_advisory_free(e.db, key, get(b, sess::kPid), false));
  EXPECT_EQ(f_mv_advisory_lock(e.db, key, get(b, sess::kPid), false).text_view(), "ok");
  // One holder may hold a key once per scope; "all" drops both.
  EXPECT_EQ(f_mv_advisory_lock(e.db, key, get(b, sess::kPid), true).text_view(), "ok");
  // One pid now has two entries for one key, one for the session and one for the transaction.
  EXPECT_EQ(list_items(e.db, db::kAdvisoryLocks).size(), 2u);
  f_mv_release_locks(e.db, get(b, sess::kPid), T("all"));
  EXPECT_TRUE(list_items(e.db, db::kAdvisoryLocks).empty());
}

TEST(AdvisoryLocks, SharedHoldersAreGrantedTogether) {
  Engine e;
  Value a = e.connect(), b = e.connect(), c = e.connect();
  Value pa = get(a, sess::kPid), pb = get(b, sess::kPid), pc = get(c, sess::kPid);
  Value key = f_mv_advisory_key(I(1));
  // The last argument asks for a shared lock. Shared holders do not exclude each other, but
  // together they keep out an exclusive request.
  EXPECT_EQ(f_mv_advisory_lock(e.db, key, pa, false, true).text_view(), "ok");
  EXPECT_EQ(f_mv_advisory_lock(e.db, key, pb, false, true).text_view(), "ok");
  EXPECT_EQ(f_mv_advisory_lock(e.db, key, pc, false, false).text_view(), "busy");
  EXPECT_FALSE(f_mv_advisory_unlock(e.db, key, pa, false)) << "the exclusive unlock does not take a shared lock";
  EXPECT_EQ(get(f_mv_unlock_warning(true), erec::notice_text::kMessage).text_view(),
            "you don't own a lock of type ShareLock");
  // Both shared holders must let go before c gets the exclusive lock. Each unlock names the shared
  // mode, because the two modes are released separately.
  EXPECT_TRUE(f_mv_advisory_unlock(e.db, key, pa, true));
  EXPECT_TRUE(f_mv_advisory_unlock(e.db, key, pb, true));
  EXPECT_EQ(f_mv_advisory_lock(e.db, key, pc, false, false).text_view(), "ok");
  EXPECT_EQ(f_mv_advisory_lock(e.db, key, pa, false, true).text_view(), "busy") << "exclusive excludes shared";
}

// Write skew: both transactions scan the whole table, then each changes a
// different row.
struct Skew {
  // The engine must stay the first member: the table and the sessions below are initialized from
  // it, and members are initialized in the order of declaration.
  Engine e;
  Value t = e.table("t");
  Value a = e.connect(), b = e.connect();
  Value r1, r2;

  // Both rows are committed before either transaction begins, so both snapshots hold both rows.
  // Session a is serializable in either use, and the argument sets only the level of b.
  explicit Skew(const char* isolation_b) {
    Value c = e.statement(a);
    r1 = e.insert(c, t, L({I(1)}));
    r2 = e.insert(c, t, L({I(2)}));
    e.commit(a);
    e.begin(a, "serializable");
    e.begin(b, isolation_b);
  }
  // An update is the old version ended plus a new row inserted under the same statement. The
  // session then moves to its next command.
  void update(const Value& s, const Value& v, int64_t to) {
    Value c = e.statement(s);
    e.end_version(c, t, v);
    e.insert(c, t, L({I(to)}));
    e.next_command(s);
  }
};

TEST(Serializable, WriteSkewFailsTheSecondCommit) {
  Skew k("serializable");
  // The scans do more than count: they record that each transaction read the whole table. Both run
  // before the first update, so each has read the row the other one replaces, which gives a
  // dependency in both directions.
  EXPECT_EQ(k.e.scan(k.e.statement(k.a), k.t).size(), 2u);
  EXPECT_EQ(k.e.scan(k.e.statement(k.b), k.t).size(), 2u);
  k.update(k.a, k.r1, 10);
  k.update(k.b, k.r2, 20);
  // This check comes before the real commit. It returns null when the transaction may commit and a
  // text with the reason when it may not. The first of the two passes.
  EXPECT_TRUE(f_mv_ssi_commit(k.e.db, k.a).is_null());
  k.e.commit(k.a);
  // By now a has committed, and b has a dependency both from a and to a, so b is the one to be
  // refused.
  Value reason = f_mv_ssi_commit(k.e.db, k.b);
  ASSERT_TRUE(reason.is_text());
  EXPECT_EQ(reason.text_view(), "Reason code: Canceled on identification as a pivot, during commit attempt.");
  k.e.rollback(k.b);
  // With one transaction committed and the other rolled back, no tracking record may be left
  // behind.
  EXPECT_TRUE(list_items(k.e.db, db::kSerializable).empty());
}

// The same skew as above, but b runs below serializable. A dependency needs both partners to be
// tracked, so neither commit is refused.
TEST(Serializable, RepeatableReadPartnerTracksNothing) {
  Skew k("repeatable read");
  k.e.scan(k.e.statement(k.a), k.t);
  k.e.scan(k.e.statement(k.b), k.t);
  k.update(k.a, k.r1, 10);
  k.update(k.b, k.r2, 20);
  EXPECT_TRUE(f_mv_ssi_commit(k.e.db, k.a).is_null());
  k.e.commit(k.a);
  EXPECT_TRUE(f_mv_ssi_commit(k.e.db, k.b).is_null());
  k.e.commit(k.b);
  EXPECT_TRUE(list_items(k.e.db, db::kSerializable).empty());
}

TEST(Serializable, PartnerCommittedBeforeTheStartLeavesNoEdge) {
  Engine e;
  Value t = e.table("t");
  Value a = e.connect(), b = e.connect();
  e.begin(a, "serializable");
  Value c = e.statement(a);
  e.insert(c, t, L({I(1)}));
  EXPECT_TRUE(f_mv_ssi_commit(e.db, a).is_null());
  e.commit(a);
  // This order is the point of the test: b starts after a has committed, so its snapshot already
  // holds a's row and its scan misses no write.
  e.begin(b, "serializable");
  e.scan(e.statement(b), t);
  const Value& record = get(b, sess::kSerializable);
  EXPECT_TRUE(list_items(record, ssi::kOut).empty());
  EXPECT_TRUE(f_mv_ssi_commit(e.db, b).is_null());
  e.commit(b);
  EXPECT_TRUE(list_items(e.db, db::kSerializable).empty());
}

TEST(Serializable, ReadLocksAreKeptOncePerTableButPerRow) {
  Engine e;
  Value t = e.table("t");
  Value a = e.connect();
  Value v = e.insert(e.statement(a), t, L({I(1)}));
  e.commit(a);
  e.begin(a, "serializable");
  Value c = e.statement(a);
  e.scan(c, t);
  e.scan(c, t);
  f_mv_ssi_read(c, t, v, true, true);
  f_mv_ssi_read(c, t, v, true, true);
  // Four read calls leave three entries, so repeating a read does not simply append to the list.
  EXPECT_EQ(list_items(get(a, sess::kSerializable), ssi::kReadLocks).size(), 3u);
}

// Xids allocated after a rollback to a savepoint still name the
// transaction: a partner that reads its later write depends on it.
// Which writes a serializable reader's lock covers, among forty tuple
// locks of the reader on another table: an edge from reader to writer
// exactly when the lock is on the written table and covers the write.
TEST(Serializable, ReadLocksCoverTheirWritesOnly) {
  struct Case {
    // "t" locks one row, while "r" and "i" name only the table. As the cases show, "t" covers a
    // change of its own row but no insert, "r" covers changes and inserts, and "i" covers inserts
    // only.
    const char* kind;
    int64_t lock_row;  // ctid of a tuple lock
    bool other_table;  // the write goes to the other table
    int64_t write_row;
    bool inserting;
    bool edge;
  } cases[] = {
      {"t", 5, false, 5, false, true},  {"t", 5, false, 6, false, false}, {"t", 5, true, 5, false, false},
      {"t", 5, false, 5, true, false},  {"r", 0, false, 9, false, true},  {"r", 0, false, 9, true, true},
      {"i", 0, false, 9, true, true},   {"i", 0, false, 9, false, false}, {"r", 0, true, 9, false, false},
  };
  for (const Case& k : cases) {
    // A new engine for each case keeps the locks and edges of one case out of the next.
    Engine e;
    Value t = e.table("t"), u = e.table("u");
    Value a = e.connect(), b = e.connect();
    auto [rows_t, rows_u] = committed_rows(e, a, t, u, 10);
    e.begin(a, "serializable");
    e.begin(b, "serializable");
    Value ca = e.statement(a), cb = e.statement(b);
    // The filler locks use ctids 100 to 139 on u, past its ten rows, so they cannot cover the
    // writes to rows 5 and 9 made by the cases.
    for (int64_t i = 100; i < 140; ++i) f_mv_ssi_lock(ca, L({T("t"), get(u, rel::kOid), I(i)}));
    Value lock = std::string(k.kind) == "t" ? L({T("t"), get(t, rel::kOid), I(k.lock_row)})
                                            : L({T(k.kind), get(t, rel::kOid)});
    f_mv_ssi_lock(ca, lock);
    const Value& written = k.other_table ? u : t;
    const auto& rows = k.other_table ? rows_u : rows_t;
    // Ctids start at 1 and the list at 0, so the write to ctid 5 takes place 4.
    f_mv_ssi_write(cb, written, rows[static_cast<size_t>(k.write_row - 1)], k.inserting);
    bool edge = !list_items(get(a, sess::kSerializable), ssi::kOut).empty();
    EXPECT_EQ(edge, k.edge) << k.kind << " " << k.lock_row << " -> " << k.write_row << (k.inserting ? " insert" : "");
  }
}

TEST(Serializable, WritesAfterRollbackToStayTracked) {
  Engine e;
  Value t = e.table("t");
  Value u = e.table("u");
  Value a = e.connect(), b = e.connect();
  Value c = e.statement(a);
  Value ra = e.insert(c, t, L({I(1)}));
  Value rb = e.insert(c, u, L({I(2)}));
  e.commit(a);
  e.begin(a, "serializable");
  e.begin(b, "serializable");
  // This read of u is one half of the cycle: b replaces a row of u further down.
  e.scan(e.statement(a), u);
  e.next_command(a);
  f_mv_savepoint(a, T("s"));
  c = e.statement(a);
  // This insert is undone by the rollback below. The write that matters comes after it, and must
  // still be traced to a's transaction.
  e.insert(c, t, L({I(9)}));
  e.next_command(a);
  ASSERT_TRUE(f_mv_rollback_to(e.db, a, T("s")));
  c = e.statement(a);
  e.end_version(c, t, ra);
  e.insert(c, t, L({I(10)}));
  e.next_command(a);
  e.scan(e.statement(b), t);  // sees ra, which a is replacing
  Value cb = e.statement(b);
  e.end_version(cb, u, rb);   // a read u
  e.insert(cb, u, L({I(20)}));
  EXPECT_TRUE(f_mv_ssi_commit(e.db, a).is_null());
  e.commit(a);
  // Now a depends on b through u, and b on a through t. Since a has committed, b has to be
  // refused, which fails if a's later write was not recognized as a's.
  Value reason = f_mv_ssi_commit(e.db, b);
  ASSERT_TRUE(reason.is_text()) << "both committing would be a non-serializable history";
  EXPECT_EQ(reason.text_view(), kPivotReason);
}

}  // namespace
}  // namespace st
