// The database record and transaction identifiers: building a database,
// opening a session's transaction, and the lazy allocation of xids to the
// levels of the session's transaction stack. Nothing here reports an SQL
// error; records are changed in place.
#pragma once

#include "sql/storage/database.h"
#include "sql/base/base.h"
#include "value/budget.h"
#include "value/runtime.h"
#include "value/speed.h"
#include "value/statement_cancel.h"

namespace pg_library {

// A database record without OID; f_mv_number_db gives it the next OID
// among the databases of the list (itself skipped).
rt::Value f_mv_new_db(const rt::Value& name);
inline constexpr int64_t kFirstDatabaseOid = 5, kFirstCreatedDatabaseOid = 16384;
void f_mv_number_db(const rt::Value& databases, const rt::Value& database);
// Starts a transaction. Its first level keeps the session's settings list
// itself as the settings a rollback restores, so a change of a setting in
// place takes the list from f_mv_settings_to_change.
rt::Value f_mv_txn_start(const rt::Value& session, const rt::Value& isolation);
// The session's settings list to change in place: a copy of its pairs in
// its slot first when another holder shares it.
rt::ValueList& f_mv_settings_to_change(const rt::Value& session);
inline bool f_mv_in_txn(const rt::Value& session) { return !list_items(session, sess::kLevels).empty(); }
bool f_mv_own(const rt::Value& session, const rt::Value& xid);
rt::Value f_mv_write_xid(const rt::Value& ctx);
rt::Value f_mv_top_xid(const rt::Value& ctx);
rt::Value f_mv_alloc_xid(const rt::Value& db);
rt::Value f_mv_level_xids(const rt::Value& level);
rt::Value f_mv_find_level(const rt::Value& session, const rt::Value& name);

// The open transaction's own level, at the bottom of the session's level
// stack; "index out of bounds" when no transaction is open.
inline const rt::Value& txn_level(const rt::Value& session) {
  const rt::ValueList& levels = list_items(session, sess::kLevels);
  if (levels.empty()) rt::fail_index_out_of_bounds();
  return levels.front();
}

// A record's first n slots, to read unchecked once the record is known to
// hold them: one test where each slot read would make its own.
[[gnu::always_inline]] inline const rt::Value* record_slots(const rt::Value& record, size_t n) {
  const rt::ValueList& items = record_items(record);
  if (__builtin_expect(items.size() < n, 0)) rt::fail_index_out_of_bounds();
  return items.data();
}

// The same for writing slots in place.
[[gnu::always_inline]] inline rt::Value* record_slots_to_change(const rt::Value& record, size_t n) {
  rt::ValueList& items = record_items(record);
  if (__builtin_expect(items.size() < n, 0)) rt::fail_index_out_of_bounds();
  return items.data();
}
// A list slot made an empty list, as reset_list does.
inline void reset_list_slot(rt::Value& slot) {
  if (rt::is_sole_open_list(slot)) {
    if (!slot.items().empty()) slot.items().clear();
  } else {
    slot = rt::Value::list();
  }
}

// Empties a list no one else holds an item at a time, with a pause point
// before each, so that a write's end (rt::PauseHold) and a stretch that may
// pause after a commit (rt::PauseOnlyProbe) pause while they free a long
// list: each item's count is a cache miss of its own at millions of rows.
// With `depth`, the lists its items alone hold are emptied so first, that
// many levels down (a write log's entries hold their runs of versions). A
// shared list is left whole.
inline void release_probing(const rt::Value& list, int depth = 0) {
  if (!rt::is_sole_open_list(list)) return;
  rt::ValueList& items = list.items();
  // A short list, quick to free, is left to its holder.
  constexpr size_t kShort = 1024, kAhead = 16;
  if (depth == 0 && items.size() < kShort) return;
  while (!items.empty()) {
    rt::pause_point();
    if (items.size() > kAhead) rt::speed::prefetch(items[items.size() - 1 - kAhead].object());
    if (depth > 0) release_probing(items.back(), depth - 1);
    items.pop_back();
  }
}
// Cuts a list the caller owns to its first `keep` items the same way.
inline void truncate_probing(rt::ValueList& items, size_t keep) {
  while (items.size() > keep) {
    rt::pause_point();
    items.pop_back();
  }
}

// C++ forms of the hot tests, in line: visibility asks them for every
// version it meets.
// Whether a list of xids in allocation order (ascending, as the own and
// running lists are kept) holds xid: halving first on long lists. A list
// with an item that is no native integer is searched in full.
inline bool xid_in(const rt::ValueList& xids, int64_t xid) {
  size_t lo = 0, hi = xids.size();
  while (hi - lo > 8) {
    size_t mid = lo + (hi - lo) / 2;
    const rt::Value& m = xids[mid];
    if (!m.is_native()) {
      lo = 0, hi = xids.size();
      break;
    }
    if (m.as_native() == xid) return true;
    if (m.as_native() < xid) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  for (size_t i = lo; i < hi; ++i) {
    if (xids[i].is_native() && xids[i].as_native() == xid) return true;
  }
  return false;
}
inline bool own_xid(const rt::Value& session, int64_t xid) { return xid_in(list_items(session, sess::kOwnXids), xid); }
inline int64_t xid_status(const rt::Value& db, int64_t xid) {
  const rt::ValueList& status = list_items(db, db::kStatus);
  if (xid < 0 || xid >= static_cast<int64_t>(status.size())) rt::fail_index_out_of_bounds();
  return int_of(status[static_cast<size_t>(xid)]);
}
// Settles a running xid: status 1 or 2, out of the running list.
void settle_xid(const rt::Value& db, int64_t xid, int64_t status);
// The session's own xids without those in `gone`, as a new list, which
// also becomes the serializable record's list (see ssi.h).
void drop_own_xids(const rt::Value& session, const rt::Value& gone);

}  // namespace pg_library
