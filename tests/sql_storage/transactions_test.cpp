// Transaction identifiers, snapshots and visibility, transaction end,
// savepoints and statement undo, driven through two or three sessions on
// one database.
#include <string>
#include <vector>

#include "fixture.h"
#include "sql/binder/generated/nodes.h"

namespace st {
namespace {

// Items of a list by their place in it.
constexpr size_t kFirst = 0;

using Rows = std::vector<int64_t>;

std::vector<int64_t> ints(const Value& list) {
  std::vector<int64_t> out;
  for (const Value& v : rt::r_list(list).items()) out.push_back(int_of(v));
  return out;
}

TEST(Xids, AllocatedLazilyOuterLevelsFirst) {
  Engine e;
  Value a = e.connect();
  Value c = e.statement(a);
  EXPECT_EQ(f_mv_snapshot_text(f_mv_snapshot(e.db)).text_view(), "3:3:");
  EXPECT_EQ(int_of(f_mv_write_xid(c)), 3);  // first xid of a database
  e.rollback(a);

  // Two open savepoints and no earlier write: one call gives all three levels.
  e.begin(a);
  f_mv_savepoint(a, T("s1"));
  f_mv_savepoint(a, T("s2"));
  Value c2 = e.statement(a);
  EXPECT_EQ(int_of(f_mv_write_xid(c2)), 6);
  EXPECT_EQ(ints(get(a, sess::kOwnXids)), (std::vector<int64_t>{4, 5, 6}));
  EXPECT_EQ(ints(get(e.db, db::kRunning)), (std::vector<int64_t>{4, 5, 6}));
  EXPECT_EQ(int_of(f_mv_top_xid(c2)), 4);

  // A reading transaction never takes an xid; txid_current() gives one.
  Value b = e.connect();
  Value cb = e.statement(b);
  size_t before = list_items(e.db, db::kStatus).size();
  e.commit(b);
  EXPECT_EQ(list_items(e.db, db::kStatus).size(), before);
  cb = e.statement(b);
  EXPECT_EQ(int_of(f_mv_top_xid(cb)), 7);
  EXPECT_EQ(xid_status(e.db, 7), xact::kRunning);
  e.commit(b);
  EXPECT_EQ(xid_status(e.db, 7), xact::kCommitted);

  // Outside a transaction nothing is allocated.
  Value idle = blank_record(ctx::kSize);
  put(idle, ctx::kDatabase, e.db);
  put(idle, ctx::kSession, e.connect());
  EXPECT_EQ(int_of(f_mv_write_xid(idle)), 0);
}

TEST(Xids, FindLevelTakesTheUpperOfEqualNames) {
  Engine e;
  Value a = e.connect();
  EXPECT_EQ(int_of(f_mv_find_level(a, T("s"))), -1);
  e.begin(a);
  EXPECT_EQ(int_of(f_mv_find_level(a, T("s"))), -1);
  f_mv_savepoint(a, T("s"));
  f_mv_savepoint(a, T("t"));
  f_mv_savepoint(a, T("s"));
  EXPECT_EQ(int_of(f_mv_find_level(a, T("s"))), 3);
  EXPECT_EQ(int_of(f_mv_find_level(a, T("S"))), -1);
}

TEST(Snapshots, TextListsRunningXids) {
  Engine e;
  // Xids 3 to 11 handed out; 7 and 9 still running.
  std::vector<Value> sessions;
  for (int i = 0; i < 9; ++i) {
    Value s = e.connect();
    f_mv_write_xid(e.statement(s));
    sessions.push_back(s);
  }
  for (int i = 0; i < 9; ++i) {
    if (i != 4 && i != 6) e.commit(sessions[static_cast<size_t>(i)]);
  }
  Value me = e.connect();
  Value c = e.statement(me);
  EXPECT_EQ(f_mv_snapshot_text(get(c, ctx::kSnapshot)).text_view(), "7:12:7,9");
  f_mv_write_xid(c);
  EXPECT_EQ(f_mv_snapshot_text(f_mv_snapshot(e.db)).text_view(), "7:13:7,9,12");
}

// Under each isolation level: what the second statement of A sees after B
// commits a row between A's statements.
TEST(Visibility, ReadCommittedAgainstRepeatableRead) {
  struct Case {
    const char* isolation;
    Rows second;
  } cases[] = {{"read committed", {1, 2}}, {"read uncommitted", {1, 2}}, {"repeatable read", {1}}, {"serializable", {1}}};
  for (const Case& k : cases) {
    Engine e;
    Value t = e.table("t");
    Value a = e.connect(), b = e.connect();
    Value cb = e.statement(b);
    e.insert(cb, t, L({I(1)}));
    e.commit(b);
    e.begin(a, k.isolation);
    EXPECT_EQ(e.scan(e.statement(a), t), Rows{1}) << k.isolation;
    e.next_command(a);
    cb = e.statement(b);
    e.insert(cb, t, L({I(2)}));
    e.commit(b);
    EXPECT_EQ(e.scan(e.statement(a), t), k.second) << k.isolation;
  }
}

// One context running statement after statement, as the row-write stage
// keeps it: each read-committed snapshot sees the xids begun and ended
// since the last one, also when ending one allocates nothing.
TEST(Visibility, ReusedContextTakesFreshReadCommittedSnapshots) {
  Engine e;
  Value t = e.table("t");
  Value a = e.connect(), b = e.connect();
  Value ca = e.statement(a);
  auto next_statement = [&] {
    e.next_command(a);
    put(ca, ctx::kSnapshot, f_mv_statement_snapshot(ca));
    return e.scan(ca, t);
  };
  Value cb = e.statement(b);
  e.insert(cb, t, L({I(1)}));
  EXPECT_EQ(next_statement(), Rows{}) << "b is running";
  EXPECT_EQ(f_mv_snapshot_text(get(ca, ctx::kSnapshot)).text_view(), "3:4:3");
  e.commit(b);
  EXPECT_EQ(next_statement(), Rows{1}) << "b committed, no xid allocated since";
  cb = e.statement(b);
  e.insert(cb, t, L({I(2)}));
  EXPECT_EQ(next_statement(), Rows{1});
  e.rollback(b);
  EXPECT_EQ(next_statement(), Rows{1});
  EXPECT_EQ(f_mv_snapshot_text(get(ca, ctx::kSnapshot)).text_view(), "5:5:");
}

TEST(Visibility, RepeatableReadSnapshotIsTakenAtTheFirstStatement) {
  Engine e;
  Value t = e.table("t");
  Value a = e.connect(), b = e.connect();
  e.begin(a, "repeatable read");  // BEGIN takes no snapshot
  Value cb = e.statement(b);
  e.insert(cb, t, L({I(1)}));
  e.commit(b);
  EXPECT_EQ(e.scan(e.statement(a), t), Rows{1});
}

TEST(Visibility, OwnWritesByCommand) {
  Engine e;
  Value t = e.table("t");
  Value a = e.connect(), b = e.connect();
  Value c = e.statement(a);
  Value v = e.insert(c, t, L({I(1)}));
  EXPECT_EQ(e.scan(c, t), Rows{}) << "a statement does not see its own insert";
  e.next_command(a);
  c = e.statement(a);
  EXPECT_EQ(e.scan(c, t), Rows{1});
  e.end_version(c, t, v);
  EXPECT_EQ(e.scan(c, t), Rows{1}) << "and still sees the row it deletes";
  EXPECT_EQ(e.scan(e.statement(b), t), Rows{}) << "others never see it";
  e.next_command(a);
  EXPECT_EQ(e.scan(e.statement(a), t), Rows{});
  e.commit(a);
  EXPECT_EQ(e.scan(e.statement(b), t), Rows{});
}

// The versions one command writes share their stamps until one of them is
// ended; ending one, and a rollback to a savepoint, must each reach exactly
// the versions they are about, whatever the others share.
TEST(Visibility, VersionsWrittenTogetherEndApart) {
  Engine e;
  Value t = e.table("t");
  Value a = e.connect(), b = e.connect();
  e.begin(a);
  Value c = e.statement(a);
  Value one = e.insert(c, t, L({I(1)}));
  Value two = e.insert(c, t, L({I(2)}));
  e.insert(c, t, L({I(3)}));
  e.next_command(a);
  c = e.statement(a);
  e.end_version(c, t, two);
  Value four = e.insert(c, t, L({I(4)}));
  e.next_command(a);
  EXPECT_EQ(e.scan(e.statement(a), t), (Rows{1, 3, 4}));
  f_mv_savepoint(a, T("s"));
  c = e.statement(a);
  e.end_version(c, t, one);
  e.end_version(c, t, four);
  e.insert(c, t, L({I(5)}));
  e.insert(c, t, L({I(6)}));
  e.next_command(a);
  EXPECT_EQ(e.scan(e.statement(a), t), (Rows{3, 5, 6}));
  EXPECT_TRUE(f_mv_rollback_to(e.db, a, T("s")));
  EXPECT_EQ(e.scan(e.statement(a), t), (Rows{1, 3, 4}));
  c = e.statement(a);
  e.end_version(c, t, one);
  e.next_command(a);
  e.commit(a);
  EXPECT_EQ(e.scan(e.statement(b), t), (Rows{3, 4}));
}

// A version ended beside another takes its stamps only when they read the
// same: a version of a later command keeps its own cmin, so the command
// that made it still does not see it.
TEST(Visibility, EndedVersionsShareOnlyEqualStamps) {
  Engine e;
  Value t = e.table("t");
  Value a = e.connect();
  e.begin(a);
  Value c = e.statement(a);
  Value one = e.insert(c, t, L({I(1)}));
  Value two = e.insert(c, t, L({I(2)}));
  e.insert(c, t, L({I(3)}));
  e.next_command(a);
  c = e.statement(a);
  Value four = e.insert(c, t, L({I(4)}));
  Value five = e.insert(c, t, L({I(5)}));
  e.insert(c, t, L({I(6)}));
  e.end_version(c, t, one);
  e.end_version(c, t, two, one);
  e.end_version(c, t, four, two);
  e.end_version(c, t, five, four);
  EXPECT_EQ(e.scan(c, t), (Rows{1, 2, 3})) << "ended by this command, made by the one before";
  EXPECT_TRUE(f_mv_row_stamps(two).same(f_mv_row_stamps(one)));
  EXPECT_FALSE(f_mv_row_stamps(four).same(f_mv_row_stamps(two)));
  EXPECT_TRUE(f_mv_row_stamps(five).same(f_mv_row_stamps(four)));
  e.next_command(a);
  EXPECT_EQ(e.scan(e.statement(a), t), (Rows{3, 6}));
  e.rollback(a);
  EXPECT_EQ(e.scan(e.statement(e.connect()), t), Rows{});
}

TEST(Visibility, ObjectStatesAndRemovability) {
  // The state of a row version by its stamps, as a statement sees it.
  auto state = [](const Value& ctx, const Value& version) {
    return std::string(f_mv_state(ctx, f_mv_xmin(version), f_mv_xmax(version)).text_view());
  };
  Engine e;
  Value t = e.table("t");
  Value a = e.connect(), b = e.connect(), r = e.connect();
  e.begin(r, "repeatable read");
  Value cr = e.statement(r);  // holds a snapshot from before the writes below
  Value cb = e.statement(b);
  Value old = e.insert(cb, t, L({I(1)}));
  e.commit(b);
  Value ca = e.statement(a);
  EXPECT_EQ(state(cr, old), "live") << "committed after the snapshot";
  cb = e.statement(b);
  e.end_version(cb, t, old);
  EXPECT_EQ(state(ca, old), "pending");
  EXPECT_EQ(state(cb, old), "dead") << "deleted by the session itself";
  Value fresh = e.insert(cb, t, L({I(2)}));
  EXPECT_EQ(state(ca, fresh), "pending");
  EXPECT_EQ(state(cb, fresh), "live");
  e.commit(b);
  EXPECT_FALSE(f_mv_dead_to_all(e.db, f_mv_held_snapshots(ca), old)) << "r's snapshot still sees the row";
  e.commit(r);
  EXPECT_TRUE(f_mv_dead_to_all(e.db, f_mv_held_snapshots(ca), old));
  EXPECT_FALSE(f_mv_dead_to_all(e.db, f_mv_held_snapshots(ca), fresh));
}

TEST(Savepoints, ReleaseRollbackToAndCommit) {
  Engine e;
  Value t = e.table("t");
  Value a = e.connect(), b = e.connect();
  e.begin(a);
  Value c = e.statement(a);
  e.insert(c, t, L({I(1)}));
  e.next_command(a);
  f_mv_savepoint(a, T("s1"));
  c = e.statement(a);
  e.insert(c, t, L({I(2)}));
  e.next_command(a);
  f_mv_savepoint(a, T("s2"));
  c = e.statement(a);
  e.insert(c, t, L({I(3)}));
  e.next_command(a);
  EXPECT_TRUE(f_mv_release(a, T("s2")));
  EXPECT_FALSE(f_mv_release(a, T("s2")));
  f_mv_savepoint(a, T("s3"));
  c = e.statement(a);
  e.insert(c, t, L({I(4)}));
  e.next_command(a);
  EXPECT_EQ(e.scan(e.statement(a), t), (Rows{1, 2, 3, 4}));
  // ROLLBACK TO the outer savepoint removes the inner one; twice works.
  EXPECT_TRUE(f_mv_rollback_to(e.db, a, T("s1")));
  EXPECT_FALSE(f_mv_release(a, T("s3")));
  EXPECT_TRUE(f_mv_rollback_to(e.db, a, T("s1")));
  EXPECT_EQ(e.scan(e.statement(a), t), Rows{1});
  c = e.statement(a);
  e.insert(c, t, L({I(5)}));
  e.next_command(a);
  EXPECT_TRUE(f_mv_release(a, T("s1")));
  e.commit(a);
  EXPECT_EQ(e.scan(e.statement(b), t), (Rows{1, 5}));
  EXPECT_TRUE(list_items(e.db, db::kRunning).empty());
}

TEST(Savepoints, ErrorInBlockAbortsOnlyTheInnermostLevel) {
  Engine e;
  Value t = e.table("t");
  Value a = e.connect();
  e.begin(a);
  put(a, sess::kBlock, B(true));
  Value c = e.statement(a);
  e.insert(c, t, L({I(1)}));
  e.next_command(a);
  f_mv_savepoint(a, T("s"));
  c = e.statement(a);
  e.insert(c, t, L({I(2)}));
  put(a, sess::kFailed, B(true));
  f_mv_abort_current(e.db, a);
  EXPECT_TRUE(f_mv_rollback_to(e.db, a, T("s")));
  EXPECT_FALSE(bool_at(a, sess::kFailed));
  e.next_command(a);
  EXPECT_EQ(e.scan(e.statement(a), t), Rows{1});
}

// The end of a transaction reads a cursor's hold flag and depth where the
// binder's cursor record keeps them.
static_assert(cursor::kHold == bound::cursor_record::kHold && cursor::kDepth == bound::cursor_record::kLevel);

TEST(TransactionEnd, CursorsAndQueues) {
  Engine e;
  Value a = e.connect();
  auto cursor = [](bool hold, int64_t depth) {
    Value c = blank_record(11);
    put(c, cursor::kHold, B(hold));
    put(c, cursor::kDepth, I(depth));
    return c;
  };
  e.begin(a);
  list_items(a, sess::kCursors).push_back(cursor(true, 1));
  list_items(a, sess::kCursors).push_back(cursor(false, 1));
  e.commit(a);
  ASSERT_EQ(list_items(a, sess::kCursors).size(), 1u);
  EXPECT_EQ(int_at(list_items(a, sess::kCursors)[0], cursor::kDepth), -1);
  e.begin(a);
  list_items(a, sess::kCursors).push_back(cursor(true, 1));
  e.rollback(a);
  EXPECT_EQ(list_items(a, sess::kCursors).size(), 1u) << "held-over cursor survives, the new one is closed";
  EXPECT_FALSE(f_mv_in_txn(a));
}

// Forty savepoints, each with a write: own and running xid lists long
// enough to be searched by halving. A rollback to the twentieth leaves the
// first twenty rows; another session sees none until the commit.
TEST(Savepoints, ManyLevelsKeepVisibilityByXid) {
  Engine e;
  Value t = e.table("t");
  Value a = e.connect(), b = e.connect();
  e.begin(a);
  for (int64_t i = 0; i < 40; ++i) {
    f_mv_savepoint(a, T(("s" + std::to_string(i)).c_str()));
    e.insert(e.statement(a), t, L({I(i)}));
    e.next_command(a);
  }
  Rows all, first;
  for (int64_t i = 0; i < 40; ++i) all.push_back(i);
  for (int64_t i = 0; i < 20; ++i) first.push_back(i);
  EXPECT_EQ(e.scan(e.statement(a), t), all);
  EXPECT_EQ(e.scan(e.statement(b), t), Rows{});
  EXPECT_TRUE(f_mv_rollback_to(e.db, a, T("s20")));
  EXPECT_EQ(e.scan(e.statement(a), t), first);
  e.insert(e.statement(a), t, L({I(99)}));
  e.next_command(a);
  first.push_back(99);
  EXPECT_EQ(e.scan(e.statement(a), t), first) << "a write after the rollback is the transaction's own";
  EXPECT_EQ(e.scan(e.statement(b), t), Rows{});
  e.commit(a);
  EXPECT_EQ(e.scan(e.statement(b), t), first);
}

TEST(StatementUndo, TakesBackTheStatementOnly) {
  Engine e;
  Value t = e.table("t");
  Value a = e.connect(), b = e.connect();
  Value cb = e.statement(b);
  Value old = e.insert(cb, t, L({I(1)}));
  e.commit(b);
  e.begin(a);
  Value c = e.statement(a);
  e.insert(c, t, L({I(2)}));  // an earlier statement of the level
  e.next_command(a);
  int64_t first = int_at(a, sess::kCommand);
  Value log_length = I(static_cast<int64_t>(list_items(a, sess::kWriteLog).size()));
  c = e.statement(a);
  Value m = f_mv_statement_mark(c);
  e.insert(c, t, L({I(3)}));
  e.insert(c, t, L({I(4)}));
  e.end_version(c, t, old);
  f_mv_row_record(c, t, old, T("u"));
  list_items(a, sess::kDeferredEvents).push_back(blank_record(6));
  list_items(a, sess::kNotifications).push_back(T("n"));
  f_mv_undo_statement(e.db, a, get(rt::item_at(get(a, sess::kLevels), kFirst), level::kXid), I(first),
                      get(a, sess::kCommand), log_length, m);
  e.next_command(a);
  EXPECT_EQ(e.scan(e.statement(a), t), (Rows{1, 2}));
  EXPECT_TRUE(list_items(e.db, db::kRowLocks).empty());
  EXPECT_EQ(list_items(a, sess::kWriteLog).size(), 1u);
  EXPECT_TRUE(list_items(a, sess::kDeferredEvents).empty());
  EXPECT_TRUE(list_items(a, sess::kNotifications).empty());
  e.commit(a);
  EXPECT_EQ(e.scan(e.statement(b), t), (Rows{1, 2}));
}

}  // namespace
}  // namespace st
