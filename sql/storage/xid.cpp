// The status list is indexed by xid and the next xid is its length, so
// allocation appends and a lookup is one indexed read. Xids 0, 1 and 2 are
// committed from the start; ordinary xids begin at 3.
#include "sql/storage/xid.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "sql/storage/database.h"
#include "sql/base/base.h"
#include "sql/storage/lock_records.h"
#include "sql/storage/text_list.h"
#include "value/budget.h"
#include "value/list_moving.h"

namespace pg_library {
namespace {

// Hands out transaction ids, records their outcome and tracks which of them belong to the session.
// A transaction starts with one level and no xid; the first write gives one to each level still
// lacking it. An xid is then in the status list, the running list and the session's own-xid list.
// settle_xid updates the first two and drop_own_xids the third, so aborting a level needs both.
rt::Budget walk_budget() { return rt::Budget(limits::kCatalogueSteps, "transaction walk too long"); }

rt::Value empty() { return rt::Value::list(); }

// The length is read before the append: a new database has 3 statuses, so its first xid is 3.
// Appending also keeps the running list in ascending order.
int64_t allocate(const rt::Value& db) {
  rt::ValueList& status = list_items(db, db::kStatus);
  int64_t xid = static_cast<int64_t>(status.size());
  status.push_back(rt::Value::native(xact::kRunning));
  list_items(db, db::kRunning).push_back(num(xid));
  return xid;
}

}  // namespace

// The slots are positional, so their order must match the db slot constants.
rt::Value f_mv_new_db(const rt::Value& name) {
  rt::Value status = rt::Value::list({num(1), num(1), num(1)});
  return rt::Value::list({name, empty(), empty(), status, empty(), num(16384), empty(), empty(), empty(),
                          empty(), empty(), num(0), empty(), empty(), empty(), empty(), empty(), rt::Value(),
                          rt::Value(), rt::Value()});
}

void f_mv_number_db(const rt::Value& databases, const rt::Value& database) {
  int64_t highest = 0;
  for (const rt::Value& other : record_items(databases)) {
    const rt::Value& oid = get(other, db::kOid);
    if (other.same(database) || !oid.is_int()) continue;
    highest = std::max(highest, int_of(oid));
  }
  // The first database gets kFirstDatabaseOid. Later ones get one more than the highest oid in
  // use, but at least kFirstCreatedDatabaseOid: the max with that value less 1, plus 1, ensures
  // it.
  put(database, db::kOid, num(highest == 0 ? kFirstDatabaseOid : std::max(highest, kFirstCreatedDatabaseOid - 1) + 1));
}

rt::Value f_mv_txn_start(const rt::Value& session, const rt::Value& isolation) {
  // Its released xids and SET LOCAL names start as the shared empty list,
  // which their first writer replaces (f_mv_release, f_dm_note_local).
  rt::Value bottom[] = {rt::Value(), num(0), f_u_shared_empty(), get(session, sess::kSettings), f_u_shared_empty(),
                        rt::Value()};
  static_assert(std::size(bottom) == level::kSize);
  constexpr size_t kLast = std::max({sess::kLevels, sess::kOwnXids, sess::kCommand, sess::kSnapshot, sess::kQueried,
                                     sess::kIsolation, sess::kFailed, sess::kNotifications});
  rt::Value* s = record_slots_to_change(session, kLast + 1);
  // The empty list the last transaction's end left takes the new level.
  rt::Value& levels = s[sess::kLevels];
  if (rt::is_sole_open_list(levels) && levels.items().empty()) {
    levels.items().push_back(rt::list_moving(bottom, level::kSize));
  } else {
    rt::Value made[] = {rt::list_moving(bottom, level::kSize)};
    levels = rt::list_moving(made, 1);
  }
  reset_list_slot(s[sess::kOwnXids]);
  s[sess::kCommand] = num(0);
  s[sess::kSnapshot] = rt::Value();
  s[sess::kQueried] = rt::Value::boolean(false);
  s[sess::kIsolation] = isolation;
  s[sess::kFailed] = rt::Value::boolean(false);
  // f_mv_finish leaves this queue alone, so the last transaction's notifications stay readable
  // until the next start.
  reset_list_slot(s[sess::kNotifications]);
  return session;
}

// The bottom level saves the session's settings list without copying it (f_mv_txn_start), so a
// shared list is copied before the first change. Writing without this call would alter the saved
// settings too.
rt::ValueList& f_mv_settings_to_change(const rt::Value& session) {
  rt::Value& settings = ref(session, sess::kSettings);
  if (!rt::is_sole_open_list(settings)) settings = f_u_pairs_copy(settings);
  return settings.items();
}

// An integer too large for 64 bits is simply not owned.
bool f_mv_own(const rt::Value& session, const rt::Value& xid) {
  int64_t x = 0;
  return rt::to_int64(rt::r_int(xid), x) && own_xid(session, x);
}

// The first outcome stands: settling an xid that has already ended does nothing.
void settle_xid(const rt::Value& db, int64_t xid, int64_t status) {
  if (xid_status(db, xid) != xact::kRunning) return;  // a status moves only from running
  list_items(db, db::kStatus)[static_cast<size_t>(xid)] = num(status);
  rt::ValueList& running = list_items(db, db::kRunning);
  for (size_t i = running.size(); i-- > 0;) {
    if (running[i].is_native() && running[i].as_native() == xid) {
      // The newest running xid, the usual one to end, leaves from the back.
      if (i + 1 == running.size()) {
        running.pop_back();
      } else {
        running.erase(running.begin() + i);
      }
      break;
    }
  }
}

void drop_own_xids(const rt::Value& session, const rt::Value& gone) {
  std::vector<int64_t> dropped;
  rt::Budget budget = walk_budget();
  for (const rt::Value& x : rt::r_list(gone).items()) {
    budget.spend();
    dropped.push_back(int_of(x));
  }
  // The xids can arrive unordered, such as 4, 6, 5 from a released level, and the binary search
  // needs them sorted.
  std::sort(dropped.begin(), dropped.end());
  rt::Value kept = empty();
  for (const rt::Value& own : list_items(session, sess::kOwnXids)) {
    budget.spend();
    if (!own.is_native() || !std::binary_search(dropped.begin(), dropped.end(), own.as_native())) {
      kept.items().push_back(own);
    }
  }
  put(session, sess::kOwnXids, kept);
  // The serializable record follows the session's current list, so xids
  // allocated after a rollback to a savepoint still name the transaction.
  const rt::Value& record = get(session, sess::kSerializable);
  if (record.is_list()) put(record, ssi::kOwnXids, kept);
}

// Fills levels from the bottom up, so an outer level gets a lower xid than those inside it. With
// level xids 3, 0, 0 and 4 as the next xid, the levels become 3, 4, 5 and 5 is returned. Without
// an open level the result is 0.
rt::Value f_mv_write_xid(const rt::Value& ctx) {
  const rt::Value* c = record_slots(ctx, std::max(ctx::kDatabase, ctx::kSession) + 1);
  const rt::Value& db = c[ctx::kDatabase];
  const rt::Value& session = c[ctx::kSession];
  rt::ValueList& levels = list_items(session, sess::kLevels);
  if (levels.empty()) return num(0);
  const rt::Value& top = levels.back();
  const rt::Value& held = get(top, level::kXid);
  if (int_of(held) != 0) return held;
  rt::Budget budget = walk_budget();
  for (const rt::Value& lv : levels) {
    budget.spend();
    if (int_at(lv, level::kXid) != 0) continue;
    int64_t xid = allocate(db);
    put(lv, level::kXid, num(xid));
    list_items(session, sess::kOwnXids).push_back(num(xid));
  }
  return get(top, level::kXid);
}

// Calls f_mv_write_xid first, so a transaction that has written nothing gets its xid here.
rt::Value f_mv_top_xid(const rt::Value& ctx) {
  f_mv_write_xid(ctx);
  const rt::ValueList& levels = list_items(get(ctx, ctx::kSession), sess::kLevels);
  if (levels.empty()) return num(0);
  return get(levels[0], level::kXid);
}

// The xid joins no level and no session, so the caller has to settle it, as f_mv_undo_statement
// does.
rt::Value f_mv_alloc_xid(const rt::Value& db) { return num(allocate(db)); }

rt::Value f_mv_level_xids(const rt::Value& lv) {
  // Copied because the level's own xid is appended to the result and must not enter its released
  // list.
  rt::Value out = f_u_copy(get(lv, level::kReleased));
  if (int_at(lv, level::kXid) > 0) out.items().push_back(get(lv, level::kXid));
  return out;
}

rt::Value f_mv_find_level(const rt::Value& session, const rt::Value& name) {
  const rt::ValueList& levels = list_items(session, sess::kLevels);
  // The innermost match wins: with names a, b, a at levels 1 to 3, a gives 3. Stopping before
  // index 0 keeps the nameless bottom level out.
  for (size_t i = levels.size(); i-- > 1;) {
    const rt::Value& n = get(levels[i], level::kName);
    if (n.is_text() && name.is_text() && n.text_view() == name.text_view()) return num(static_cast<int64_t>(i));
  }
  return num(-1);
}

}  // namespace pg_library
