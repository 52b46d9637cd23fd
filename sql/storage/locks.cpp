// Row locks count only while their xid runs; ended entries are ignored here
// and dropped at the next transaction end in the database; lookups by row go
// through a hash index of the lock list. Advisory lock entries are [key,
// holder, transaction-scoped, count, shared]: one holder may hold a key once
// per scope and mode.
#include "sql/storage/locks.h"

#include "sql/base/generated/catalogue.h"
#include "sql/storage/database.h"
#include "sql/base/base.h"
#include "sql/storage/list_index.h"
#include "sql/storage/lock_records.h"
#include "sql/storage/snapshot.h"
#include "sql/storage/xid.h"
#include "value/budget.h"

namespace pg_library {
namespace {

// Each call gives a new budget, so a walk is charged only for the entries it visits itself.
rt::Budget walk_budget() { return rt::Budget(limits::kCatalogueSteps, "lock walk too long"); }

// The test is symmetric and its order matters: "u" conflicts with everything, itself included, so
// it is settled before "ks", which then passes against all the rest. Only after that does "nk"
// conflict, so "nk" against "ks" is compatible while "nk" against "nk" is not. A pair with none of
// the three modes is compatible.
bool conflict(std::string_view req, std::string_view held) {
  if (req == "u" || held == "u") return true;
  if (req == "ks" || held == "ks") return false;
  return req == "nk" || held == "nk";
}

// Values that are not text never match, not even two nulls.
bool same_text(const rt::Value& a, const rt::Value& b) {
  return a.is_text() && b.is_text() && a.text_view() == b.text_view();
}

// An entry too short to have the shared slot counts as exclusive.
bool lock_shared(const rt::Value& entry) {
  return rt::r_list(entry).items().size() > advisory::kShared && bool_at(entry, advisory::kShared);
}

// The key order must stay the one locks_at hashes with, since hash_pair(a, b) and hash_pair(b, a)
// differ in general.
size_t lock_hash(const rt::Value& lock) { return hash_pair(get(lock, rowlock::kTable), get(lock, rowlock::kCtid)); }

// The locks that may be on (table, ctid): every lock there, and others
// that share its bucket.
const rt::ValueList& locks_at(const rt::Value& db, const rt::Value& table, const rt::Value& ctid) {
  // Even a plain lookup may write to the database record, as a stale or absent index is built
  // again here.
  return index_bucket(db, db::kRowLocks, db::kRowLockIndex, lock_hash, hash_pair(table, ctid), true);
}

}  // namespace

bool f_mv_row_conflict(const rt::Value& requested, const rt::Value& held) {
  return conflict(rt::r_text(requested).text_view(), rt::r_text(held).text_view());
}

// Returns 0 when nothing blocks, -1 when another transaction's deletion has committed, and
// otherwise the running xid that stands in the way.
rt::Value f_mv_row_blocker(const rt::Value& ctx, const rt::Value& relation, const rt::Value& version,
                           const rt::Value& mode, bool ignore_deleter) {
  const rt::Value& db = get(ctx, ctx::kDatabase);
  const rt::Value& session = get(ctx, ctx::kSession);
  // The deleter is asked about before the locks. An xmax that is zero, our own, or neither running
  // nor committed blocks nothing, and the walk over the locks decides.
  if (!ignore_deleter) {
    int64_t xmax = int_of(f_mv_xmax(version));
    if (xmax != 0 && !own_xid(session, xmax)) {
      int64_t status = xid_status(db, xmax);
      if (status == xact::kRunning) return num(xmax);
      if (status == xact::kCommitted) return num(-1);
    }
  }
  const rt::Value& table = get(relation, rel::kOid);
  const rt::Value& ctid = get(version, row::kCtid);
  std::string_view want = rt::r_text(mode).text_view();
  rt::Budget budget = walk_budget();
  for (const rt::Value& lock : locks_at(db, table, ctid)) {
    budget.spend();
    // A bucket can mix rows whose hashes collide, so both keys are compared again.
    if (!rt::eq(get(lock, rowlock::kTable), table) || !rt::eq(get(lock, rowlock::kCtid), ctid)) continue;
    int64_t xid = int_at(lock, rowlock::kXid);
    if (xid_status(db, xid) != xact::kRunning || own_xid(session, xid)) continue;
    if (conflict(want, rt::r_text(get(lock, rowlock::kMode)).text_view())) return num(xid);
  }
  return num(0);
}

// Notes the lock without testing for conflicts; f_mv_row_blocker answers that question. A row
// locked again in another mode gets a further entry, and the earlier one stays.
rt::Value f_mv_row_record(const rt::Value& ctx, const rt::Value& relation, const rt::Value& version,
                          const rt::Value& mode) {
  const rt::Value& db = get(ctx, ctx::kDatabase);
  const rt::Value& session = get(ctx, ctx::kSession);
  const rt::Value& table = get(relation, rel::kOid);
  const rt::Value& ctid = get(version, row::kCtid);
  rt::Budget budget = walk_budget();
  for (const rt::Value& lock : locks_at(db, table, ctid)) {
    budget.spend();
    if (rt::eq(get(lock, rowlock::kTable), table) && rt::eq(get(lock, rowlock::kCtid), ctid) &&
        same_text(get(lock, rowlock::kMode), mode) && own_xid(session, int_at(lock, rowlock::kXid))) {
      return ctx;
    }
  }
  // Reached only when no entry of ours matches, so repeating a lock neither asks for a write xid
  // nor grows the list.
  rt::Value xid = f_mv_write_xid(ctx);
  // Statements run in a pause take no row lock: the index may pause as it grows.
  index_append(db, db::kRowLocks, db::kRowLockIndex, lock_hash,
               rt::Value::list({table, ctid, xid, mode, get(session, sess::kCommand)}), true);
  return ctx;
}

// A holder's own entries never stand in its way, whatever their mode. If A and B both hold a key
// shared, a shared request from C passes, but an exclusive one from A fails because of B.
bool f_mv_advisory_free(const rt::Value& db, const rt::Value& key, const rt::Value& holder, bool shared) {
  rt::Budget budget = walk_budget();
  for (const rt::Value& entry : list_items(db, db::kAdvisoryLocks)) {
    budget.spend();
    if (!same_text(get(entry, advisory::kKey), key) || rt::eq(get(entry, advisory::kHolder), holder)) continue;
    if (!shared || !lock_shared(entry)) return false;
  }
  return true;
}

// Answers "busy" at once, with nothing changed, when another holder conflicts; it does not wait.
rt::Value f_mv_advisory_lock(const rt::Value& db, const rt::Value& key, const rt::Value& holder, bool xact,
                             bool shared) {
  if (!f_mv_advisory_free(db, key, holder, shared)) return rt::Value::text("busy");
  rt::ValueList& entries = list_items(db, db::kAdvisoryLocks);
  rt::Budget budget = walk_budget();
  for (const rt::Value& entry : entries) {
    budget.spend();
    // Scope and mode must both match for the count to rise. Two exclusive session locks on a key
    // make one entry with count 2; a shared one after them adds a second entry with count 1.
    if (same_text(get(entry, advisory::kKey), key) && rt::eq(get(entry, advisory::kHolder), holder) &&
        bool_at(entry, advisory::kXact) == xact && lock_shared(entry) == shared) {
      put(entry, advisory::kCount, num(int_at(entry, advisory::kCount) + 1));
      return rt::Value::text("ok");
    }
  }
  entries.push_back(rt::Value::list({key, holder, rt::Value::boolean(xact), num(1), rt::Value::boolean(shared)}));
  return rt::Value::text("ok");
}

// Takes back one acquisition per call and passes over transaction-scoped entries, which leave
// through f_mv_release_locks. False means that the holder has no session lock on the key in this
// mode.
bool f_mv_advisory_unlock(const rt::Value& db, const rt::Value& key, const rt::Value& holder, bool shared) {
  rt::ValueList& entries = list_items(db, db::kAdvisoryLocks);
  for (size_t i = 0; i < entries.size(); ++i) {
    const rt::Value& entry = entries[i];
    if (!same_text(get(entry, advisory::kKey), key) || !rt::eq(get(entry, advisory::kHolder), holder) ||
        bool_at(entry, advisory::kXact) || lock_shared(entry) != shared) {
      continue;
    }
    int64_t count = int_at(entry, advisory::kCount);
    if (count > 1) {
      put(entry, advisory::kCount, num(count - 1));
    } else {
      // The erase invalidates the entry reference and shifts later indexes, which is harmless only
      // because the function returns right after.
      entries.erase(entries.begin() + i);
    }
    return true;
  }
  return false;
}

// Drops the holder's entries in the scope "all", "xact" or "session" whole, whatever their count.
// Any other scope text drops nothing.
rt::Value f_mv_release_locks(const rt::Value& db, const rt::Value& holder, const rt::Value& scope) {
  std::string_view s = rt::r_text(scope).text_view();
  rt::ValueList& entries = list_items(db, db::kAdvisoryLocks);
  if (entries.empty()) return db;
  // The survivors are gathered in a new list, in their old order, so the list being walked is not
  // changed under the loop.
  rt::Value kept = rt::Value::list();
  rt::Budget budget = walk_budget();
  for (const rt::Value& entry : entries) {
    budget.spend();
    bool mine = rt::eq(get(entry, advisory::kHolder), holder);
    bool xact = bool_at(entry, advisory::kXact);
    bool drop = mine && (s == "all" || (s == "xact" && xact) || (s == "session" && !xact));
    if (!drop) kept.items().push_back(entry);
  }
  put(db, db::kAdvisoryLocks, kept);
  return db;
}

// The prefix keeps one-part and two-part keys apart: 5 becomes "1:5", while the pair (1, 5)
// becomes "2:1:5".
rt::Value f_mv_advisory_key(const rt::Value& key) {
  return rt::Value::text("1:" + rt::integer_text(rt::r_int(key)));
}

// The colon between the parts keeps (1, 23) distinct from (12, 3).
rt::Value f_mv_advisory_key2(const rt::Value& a, const rt::Value& b) {
  return rt::Value::text("2:" + rt::integer_text(rt::r_int(a)) + ":" + rt::integer_text(rt::r_int(b)));
}

// A pair of SQLSTATE and message, where 01000 is the general warning class, so a failed unlock can
// be reported without an error.
rt::Value f_mv_unlock_warning(bool shared) {
  return rt::Value::list({rt::Value::text("01000"),
                          rt::Value::text(shared ? "you don't own a lock of type ShareLock"
                                                 : "you don't own a lock of type ExclusiveLock")});
}

}  // namespace pg_library
