// An aborted level's xids leave the session's own-xid list, so the versions
// they stamped turn invisible to the transaction itself; released levels
// hand their xids down and share the fate of the level below.
#include "sql/storage/txn_end.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "sql/base/generated/catalogue.h"
#include "sql/storage/database.h"
#include "sql/base/base.h"
#include "sql/storage/lock_records.h"
#include "sql/storage/snapshot.h"
#include "sql/storage/locks.h"
#include "sql/storage/ssi.h"
#include "sql/storage/text_list.h"
#include "sql/storage/xid.h"
#include "value/budget.h"
#include "value/list_moving.h"

namespace pg_library {
namespace {

// Ends transactions, aborts or merges levels of the session's stack, and undoes single statements,
// with the outcome showing in xid statuses and record stamps. Index 0 of the level list is the
// transaction itself, and higher indexes are its savepoints. A level's abort and the transaction's
// end settle xids through settle_xid. Statement undo cannot do that, because the xid goes on
// running, so it moves the statement's stamps to a fresh aborted xid. A mark taken beforehand
// supplies the list lengths and sequence counters that no stamp covers.
rt::Budget walk_budget() { return rt::Budget(limits::kCatalogueSteps, "transaction walk too long"); }

rt::Value empty() { return rt::Value::list(); }

// Aborts the xids of levels [from, top] and takes them out of the session.
void abort_levels(const rt::Value& db, const rt::Value& session, size_t from) {
  rt::ValueList& levels = list_items(session, sess::kLevels);
  rt::Value gone = empty();
  for (size_t i = from; i < levels.size(); ++i) {
    // Includes the xids of savepoints released into this level, which abort with it. The level
    // records stay as they are; the callers reset or replace them.
    rt::Value xids = f_mv_level_xids(levels[i]);
    for (const rt::Value& x : xids.items()) {
      settle_xid(db, int_of(x), xact::kAborted);
      gone.items().push_back(x);
    }
  }
  if (!gone.items().empty()) drop_own_xids(session, gone);
}

// Keeps the items of a session list whose depth slot is at most `depth`.
void keep_to_depth(const rt::Value& session, size_t slot, size_t depth_slot, int64_t depth) {
  rt::Value kept = empty();
  rt::Budget budget = walk_budget();
  for (const rt::Value& item : list_items(session, slot)) {
    budget.spend();
    // With depth 1, items at 0 and 1 stay and one at 2 goes. A cursor that outlived its
    // transaction carries -1 (f_mv_finish) and stays too.
    if (int_at(item, depth_slot) <= depth) kept.items().push_back(item);
  }
  put(session, slot, kept);
}

// Takes one statement's stamps out of records while its transaction runs on. With xid 7, aborted 9
// and commands 4 to 5, a record with xmin 7, cmin 4 gets xmin 9. A record with xmin 7, cmin 2,
// xmax 7, cmax 5 keeps its xmin and loses its xmax, so it is live again.
struct Restamp {
  int64_t xid, aborted, first, last;
  bool in_range(int64_t c) const { return c >= first && c <= last; }
  void apply(const rt::Value& record, const StampSlots& at) const {
    if (int_at(record, at.xmin) == xid && in_range(int_at(record, at.cmin))) put(record, at.xmin, num(aborted));
    // Tested apart from xmin, because one statement can both create a record and end it. Zero
    // stands for no deleter.
    if (int_at(record, at.xmax) == xid && in_range(int_at(record, at.cmax))) {
      put(record, at.xmax, num(0));
      put(record, at.cmax, num(0));
    }
  }
  void apply_all(const rt::Value& list, const StampSlots& at, rt::Budget& budget) const {
    for (const rt::Value& record : rt::r_list(list).items()) {
      budget.spend();
      apply(record, at);
    }
  }
};

// The versions a write log entry holds: one, or the run of versions that
// later writes of the same kind to its relation joined (rewrite.cpp).
const rt::ValueList* entry_run(const rt::Value& entry) {
  // The slot has two shapes, told apart by the first item: a run begins with a version, which is a
  // list, while a single version begins with something else. The pointer returned leads into the
  // entry and holds only until the slot is replaced.
  const rt::ValueList& items = record_items(get(entry, writelog::kVersion));
  return !items.empty() && items[0].is_list() ? &items : nullptr;
}

// The versions are visited in place, so the visitor may restamp them but must not replace the
// entry's slot or resize the run.
template <typename Visit>
void each_version(const rt::Value& entry, Visit visit) {
  if (const rt::ValueList* run = entry_run(entry)) {
    for (const rt::Value& v : *run) visit(v);
  } else {
    visit(get(entry, writelog::kVersion));
  }
}

// Cuts the write log back to a statement mark: its length, or [length,
// run length] when its last entry held a run then.
void truncate_write_log(const rt::Value& session, const rt::Value& mark) {
  rt::ValueList& log = list_items(session, sess::kWriteLog);
  bool pair = mark.is_list();
  int64_t n = int_of(pair ? get(mark, write_log_mark::kEntries) : mark);
  if (n < 0) return;
  if (static_cast<size_t>(n) < log.size()) log.resize(static_cast<size_t>(n));
  if (n == 0 || log.empty()) return;
  // The last entry kept may have been joined by versions written after the mark, so cutting whole
  // entries is not enough. With mark [3, 2] and a third entry now holding 5 versions, three
  // entries remain and the run shrinks to 2.
  const rt::Value& last = log.back();
  if (!entry_run(last)) return;
  if (!pair) {
    // A plain length says the entry held a single version at the mark, so just the run's first one
    // is older. The explicit copy keeps that version alive while its containing list is replaced.
    put(last, writelog::kVersion, rt::Value(list_items(last, writelog::kVersion)[0]));
    return;
  }
  rt::ValueList& run = list_items(last, writelog::kVersion);
  int64_t k = int_of(get(mark, write_log_mark::kRun));
  if (k >= 0 && static_cast<size_t>(k) < run.size()) run.resize(static_cast<size_t>(k));
}

// Relies on the list having grown only at its end since the mark, so that the first items are the
// old ones. A negative length, or one not below the present size, changes nothing.
void truncate_list(const rt::Value& holder, size_t slot, const rt::Value& length) {
  rt::ValueList& items = list_items(holder, slot);
  int64_t n = int_of(length);
  if (n >= 0 && static_cast<size_t>(n) < items.size()) items.resize(static_cast<size_t>(n));
}

void restore_mark(const rt::Value& db, const rt::Value& session, const rt::Value& m) {
  truncate_list(session, sess::kDeferredEvents, get(m, mark::kDeferredEvents));
  truncate_list(session, sess::kNotifications, get(m, mark::kNotifications));
  truncate_list(session, sess::kCursors, get(m, mark::kCursors));
  // Copied so that later changes to the session's list do not reach the mark, whose own list may
  // be the shared empty one.
  put(session, sess::kSeqValues, f_u_pairs_copy(get(m, mark::kSeqValues)));
  put(session, sess::kLastSequence, get(m, mark::kLastSequence));
  rt::Budget budget = walk_budget();
  // A state holds the sequence record itself, so the counters go straight back into it without a
  // lookup.
  for (const rt::Value& state : list_items(m, mark::kSequenceStates)) {
    budget.spend();
    const rt::Value& sequence = get(state, sequence_state::kSequence);
    put(sequence, seq::kLast, get(state, sequence_state::kLast));
    put(sequence, seq::kCalled, get(state, sequence_state::kCalled));
  }
  // Null when the context had no server at the mark; there is then no list to cut.
  const rt::Value& server = get(m, mark::kTouchedServer);
  if (server.is_list()) truncate_list(server, server::kTouchedSequences, get(m, mark::kTouchedLength));
  (void)db;
}

// Drops the session's transaction-scoped advisory locks.
void release_xact_locks(const rt::Value& db, const rt::Value& session) {
  if (list_items(db, db::kAdvisoryLocks).empty()) return;
  f_mv_release_locks(db, get(session, sess::kPid), rt::Value::text("xact"));
}

}  // namespace

// Entries are added whole, so the result can overshoot: with most 100 and two runs of 60 it is
// 120. A result above most tells that the limit was passed, not the total.
size_t f_mv_logged_versions(const rt::Value& session, size_t most) {
  size_t versions = 0;
  for (const rt::Value& entry : list_items(session, sess::kWriteLog)) {
    const rt::ValueList* run = entry_run(entry);
    versions += run ? run->size() : 1;
    if (versions > most) break;
  }
  return versions;
}

// The order matters. The row-lock filter, the dead counts and f_mv_ssi_end run while the own-xid
// list and write log are still filled and the xids still running; then the statuses settle, and
// only then are the session's slots cleared.
rt::Value f_mv_finish(const rt::Value& db, const rt::Value& session, bool commit) {
  release_xact_locks(db, session);
  rt::ValueList& locks = list_items(db, db::kRowLocks);
  rt::Budget budget = walk_budget();
  // Only a transaction that took an xid holds row locks: the end of one
  // that took none (every read's) leaves the list, and its index, alone,
  // and the locks of transactions ended meanwhile go at the next end of one
  // that did (a lock of an ended transaction blocks nothing).
  if (!locks.empty() && !list_items(session, sess::kOwnXids).empty()) {
    rt::Value kept = empty();
    for (const rt::Value& lock : locks) {
      budget.spend();
      int64_t xid = int_at(lock, rowlock::kXid);
      // The session's own xids still read as running here, so they need a test of their own. The
      // status test drops locks left by other transactions that have ended.
      if (!own_xid(session, xid) && xid_status(db, xid) == xact::kRunning) kept.items().push_back(lock);
    }
    put(db, db::kRowLocks, kept);
  }
  // Versions inserted by a transaction that rolls back are dead from now on, so their relation's
  // count grows by them, a run of 5 adding 5.
  if (!commit) {
    for (const rt::Value& entry : list_items(session, sess::kWriteLog)) {
      budget.spend();
      if (!bool_at(entry, writelog::kInserted)) continue;
      const rt::Value& relation = get(entry, writelog::kRelation);
      const rt::ValueList* run = entry_run(entry);
      int64_t n = run ? static_cast<int64_t>(run->size()) : 1;
      put(relation, rel::kDeadCount, num(int_at(relation, rel::kDeadCount) + n));
    }
  }
  f_mv_ssi_end(db, session, commit);
  for (const rt::Value& x : list_items(session, sess::kOwnXids)) {
    budget.spend();
    // Xids of levels aborted earlier have already left this list through drop_own_xids, so a
    // commit does not touch them.
    settle_xid(db, int_of(x), commit ? xact::kCommitted : xact::kAborted);
  }
  // The slot pointer is taken once for the highest slot used below, so a slot added to either loop
  // belongs in this maximum as well.
  constexpr size_t kLast = std::max({sess::kLevels, sess::kOwnXids, sess::kDeferredEvents, sess::kConstraintModes,
                                     sess::kWriteLog, sess::kSnapshot, sess::kFailed, sess::kBlock, sess::kImplicit,
                                     sess::kCatalogueChanged, sess::kQueried});
  rt::Value* s = record_slots_to_change(session, kLast + 1);
  for (size_t slot : {sess::kLevels, sess::kOwnXids, sess::kDeferredEvents, sess::kConstraintModes, sess::kWriteLog}) {
    reset_list_slot(s[slot]);
  }
  s[sess::kSnapshot] = rt::Value();
  for (size_t flag : {sess::kFailed, sess::kBlock, sess::kImplicit, sess::kCatalogueChanged, sess::kQueried}) {
    s[flag] = rt::Value::boolean(false);
  }
  if (list_items(session, sess::kCursors).empty()) return session;
  rt::Value cursors = empty();
  for (const rt::Value& c : list_items(session, sess::kCursors)) {
    budget.spend();
    // Depth -1 marks a held cursor that has outlived a transaction. One opened at depth 0 gets -1
    // when its transaction commits and then survives a later rollback; if its own transaction
    // rolls back, it goes.
    if (!bool_at(c, cursor::kHold) || (!commit && int_at(c, cursor::kDepth) >= 0)) continue;
    put(c, cursor::kDepth, num(-1));
    cursors.items().push_back(c);
  }
  put(session, sess::kCursors, cursors);
  return session;
}

// Aborts just the innermost level and leaves it on the stack, so enclosing levels keep their xids
// and a savepoint can still be found by name.
rt::Value f_mv_abort_current(const rt::Value& db, const rt::Value& session) {
  rt::ValueList& levels = list_items(session, sess::kLevels);
  if (levels.empty()) return session;
  size_t top = levels.size() - 1;
  abort_levels(db, session, top);
  // With no xid and no released ones the level owns nothing: a second abort finds nothing to
  // settle, and a later write gets a new xid from f_mv_write_xid.
  put(levels[top], level::kXid, num(0));
  put(levels[top], level::kReleased, empty());
  if (top == 0) release_xact_locks(db, session);
  return session;
}

// The level starts with xid 0 and gets a real one at the first write. The settings are copied so
// that later changes to the session's list leave the saved ones alone.
rt::Value f_mv_savepoint(const rt::Value& session, const rt::Value& name) {
  rt::Value lv = rt::Value::list({name, num(0), empty(), f_u_pairs_copy(get(session, sess::kSettings)), empty(),
                                  get(session, sess::kReadOnly)});
  list_items(session, sess::kLevels).push_back(lv);
  return session;
}

bool f_mv_release(const rt::Value& session, const rt::Value& name) {
  int64_t found = int_of(f_mv_find_level(session, name));
  if (found < 0) return false;
  rt::ValueList& levels = list_items(session, sess::kLevels);
  size_t at = static_cast<size_t>(found);
  // f_mv_find_level never returns the bottom level, so the index is at least 1 and a level below
  // exists to take the xids.
  rt::Value& held = ref(levels[at - 1], level::kReleased);
  // The shared empty list must not be appended to, so the level gets a list of its own first.
  if (held.same(f_u_shared_empty())) held = empty();
  rt::ValueList& released = record_items(held);
  // If level 1 has xid 4 and level 2 has xid 5 with 6 released into it, releasing level 1 appends
  // 4, 6, 5 to level 0. Their statuses stay running.
  for (size_t i = at; i < levels.size(); ++i) {
    rt::Value xids = f_mv_level_xids(levels[i]);
    for (const rt::Value& x : xids.items()) released.push_back(x);
  }
  // Must precede the resize, which drops the level being read.
  put(session, sess::kReadOnly, get(levels[at], level::kReadOnly));
  levels.resize(at);
  return true;
}

bool f_mv_rollback_to(const rt::Value& db, const rt::Value& session, const rt::Value& name) {
  int64_t found = int_of(f_mv_find_level(session, name));
  if (found < 0) return false;
  size_t at = static_cast<size_t>(found);
  abort_levels(db, session, at);
  keep_to_depth(session, sess::kDeferredEvents, deferred_event::kDepth, found);
  keep_to_depth(session, sess::kCursors, cursor::kDepth, found);
  rt::ValueList& levels = list_items(session, sess::kLevels);
  rt::Value saved = get(levels[at], level::kSavedSettings);
  const rt::Value& read_only = get(levels[at], level::kReadOnly);
  put(session, sess::kReadOnly, read_only);
  // Built before the resize, while the old level can still be read. The savepoint keeps its name,
  // so it can be rolled back to again, and xid 0 makes later writes take a new xid instead of the
  // aborted one.
  rt::Value reopened = rt::Value::list({get(levels[at], level::kName), num(0), empty(), saved, empty(), read_only});
  levels.resize(at);
  levels.push_back(reopened);
  put(session, sess::kFailed, rt::Value::boolean(false));
  return true;
}

void f_mv_take_mark(const rt::Value& ctx, StatementMark& out) {
  const rt::Value* c = record_slots(ctx, std::max({ctx::kServer, ctx::kDatabase, ctx::kSession}) + 1);
  constexpr size_t kLast =
      std::max({sess::kSeqValues, sess::kDeferredEvents, sess::kNotifications, sess::kLastSequence, sess::kCursors});
  const rt::Value* s = record_slots(c[ctx::kSession], kLast + 1);
  auto length = [](const rt::Value& list) { return static_cast<int64_t>(record_items(list).size()); };
  // A mark's lists are only read (restore_mark copies the values it puts
  // back), so an empty one is the shared immortal list.
  const rt::Value& none = f_u_shared_empty();
  const rt::ValueList& sequences = list_items(c[ctx::kDatabase], db::kSequences);
  if (sequences.empty()) {
    out.sequence_states = none;
  } else {
    rt::Value states = empty();
    rt::Budget budget = walk_budget();
    for (const rt::Value& sequence : sequences) {
      budget.spend();
      // The sequence record is held by reference beside its two old counter values, which
      // restore_mark writes back.
      states.items().push_back(rt::Value::list({sequence, get(sequence, seq::kLast), get(sequence, seq::kCalled)}));
    }
    out.sequence_states = std::move(states);
  }
  const rt::Value& values = s[sess::kSeqValues];
  out.seq_values = rt::r_list(values).items().empty() ? none : f_u_pairs_copy(values);
  // For the queues a length is enough, since undo only cuts off what was appended after it.
  out.deferred_events = length(s[sess::kDeferredEvents]);
  out.notifications = length(s[sess::kNotifications]);
  out.last_sequence = s[sess::kLastSequence];
  out.cursors = length(s[sess::kCursors]);
  const rt::Value& server = c[ctx::kServer];
  if (server.is_list()) {
    out.touched_server = server;
    out.touched_length = static_cast<int64_t>(list_items(server, server::kTouchedSequences).size());
  }
}

// Leaves the fields moved from, so a mark can be turned into a record once. The array must follow
// the order of the mark slots; the assertion checks only their number.
rt::Value f_mv_mark_record(StatementMark& fields) {
  // Read before touched_server is moved away below.
  const bool served = !fields.touched_server.is_null();
  rt::Value made[] = {num(fields.deferred_events),
                      num(fields.notifications),
                      std::move(fields.seq_values),
                      std::move(fields.last_sequence),
                      std::move(fields.sequence_states),
                      std::move(fields.touched_server),
                      served ? num(fields.touched_length) : rt::Value(),
                      num(fields.cursors)};
  static_assert(std::size(made) == mark::kSize);
  return rt::list_moving(made, mark::kSize);
}

rt::Value f_mv_statement_mark(const rt::Value& ctx) {
  StatementMark mark;
  f_mv_take_mark(ctx, mark);
  return f_mv_mark_record(mark);
}

rt::Value f_mv_undo_statement(const rt::Value& db, const rt::Value& session, const rt::Value& xid,
                              const rt::Value& first, const rt::Value& last, const rt::Value& write_log_length,
                              const rt::Value& statement_mark) {
  int64_t x = int_of(xid);
  if (x == 0) {
    // Nothing was written, but a sequence may have been drawn or a
    // notification queued before the statement met the lock.
    if (statement_mark.is_list()) restore_mark(db, session, statement_mark);
    return session;
  }
  // This xid never joins the session's own xids, so versions restamped with it are invisible even
  // to the transaction that wrote them.
  int64_t aborted = int_of(f_mv_alloc_xid(db));
  settle_xid(db, aborted, xact::kAborted);
  Restamp r{x, aborted, int_of(first), int_of(last)};
  rt::Budget budget = walk_budget();
  for (const rt::Value& relation : list_items(db, db::kRelations)) {
    budget.spend();
    r.apply(relation, rel::kStamps);
    r.apply_all(get(relation, rel::kConstraints), cons::kStamps, budget);
  }
  // Every row version a statement stamps is in the write log from the last
  // entry noted before it ran on (a run may have grown since), so only
  // those are visited; the stamps tell the statement's own.
  const rt::ValueList& log = list_items(session, sess::kWriteLog);
  int64_t noted = int_of(write_log_length.is_list() ? get(write_log_length, write_log_mark::kEntries) : write_log_length);
  // Starts one entry early: with 3 entries noted it begins at index 2, the third. With 0 or 1
  // noted it begins at 0.
  for (size_t i = noted > 1 ? static_cast<size_t>(noted - 1) : 0; i < log.size(); ++i) {
    each_version(log[i], [&](const rt::Value& v) {
      budget.spend();
      r.apply(f_mv_row_stamps(v), row_stamps::kStamps);
    });
  }
  r.apply_all(get(db, db::kSequences), seq::kStamps, budget);
  r.apply_all(get(db, db::kTypes), type::kStamps, budget);
  r.apply_all(get(db, db::kProcs), proc::kStamps, budget);
  r.apply_all(get(db, db::kExtensions), ext::kStamps, budget);
  r.apply_all(get(db, db::kPrivileges), privilege::kStamps, budget);
  r.apply_all(get(db, db::kTriggers), trigger::kStamps, budget);
  r.apply_all(get(db, db::kPolicies), policy::kStamps, budget);
  r.apply_all(get(db, db::kEventTriggers), event_trigger::kStamps, budget);
  rt::ValueList& locks = list_items(db, db::kRowLocks);
  if (!locks.empty()) {
    rt::Value kept = empty();
    for (const rt::Value& lock : locks) {
      budget.spend();
      // Locks taken by earlier commands of the same xid stay, as do those of other transactions.
      if (int_at(lock, rowlock::kXid) == x && r.in_range(int_at(lock, rowlock::kCommand))) continue;
      kept.items().push_back(lock);
    }
    put(db, db::kRowLocks, kept);
  }
  // Has to follow the restamping, which finds the statement's versions through these entries.
  truncate_write_log(session, write_log_length);
  if (statement_mark.is_list()) restore_mark(db, session, statement_mark);
  return session;
}

}  // namespace pg_library
