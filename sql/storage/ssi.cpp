// A record's own-xid list is the session's current list (replaced, not
// kept, when a savepoint rollback rebuilds it), so every xid the
// transaction writes with names it.
#include "sql/storage/ssi.h"

#include "sql/base/generated/catalogue.h"
#include "sql/storage/database.h"
#include "sql/base/base.h"
#include "sql/storage/list_index.h"
#include "sql/storage/lock_records.h"
#include "sql/storage/snapshot.h"
#include "sql/storage/text_list.h"
#include "sql/storage/xid.h"
#include "value/budget.h"

namespace pg_library {
namespace {

// Keeps one record per serializable transaction in the database's list and decides whether a
// transaction may commit. Reads leave read locks on the session's record, writes look for covering
// locks on the other records, and either can join two records by a reader-to-writer edge, kept as
// start numbers in the reader's out list and the writer's in list. f_mv_ssi_commit tests those
// edges and numbers the commit; f_mv_ssi_end comes after it, detaches the session and drops the
// records that no running transaction overlaps. A session without a record takes no part.
rt::Budget walk_budget() { return rt::Budget(limits::kCatalogueSteps, "serializable walk too long"); }

bool kind_is(const rt::Value& lock, char k) {
  std::string_view t = rt::r_text(get(lock, readlock::kKind)).text_view();
  return t.size() == 1 && t[0] == k;
}

void add_unique(const rt::Value& record, size_t slot, const rt::Value& n) {
  if (!f_u_contains_int(get(record, slot), n)) list_items(record, slot).push_back(n);
}

// Read locks hash by table, tuple locks by table and ctid.
size_t lock_hash(const rt::Value& lock) {
  // A lock that is not on a tuple hashes with a null ctid, which is how covers finds relation and
  // index-range locks under one hash and tuple locks under another.
  return kind_is(lock, 't') ? hash_pair(get(lock, readlock::kTable), get(lock, readlock::kCtid))
                            : hash_pair(get(lock, readlock::kTable), rt::Value());
}

// Lookup and f_mv_ssi_lock's append must use the same lock_hash. Different locks can share a hash,
// so callers still compare the fields.
const rt::ValueList& locks_hashed(const rt::Value& record, size_t hash) {
  return index_bucket(record, ssi::kReadLocks, ssi::kReadLockIndex, lock_hash, hash);
}

// Whether a record's read locks cover a write of (table, ctid): a lock on
// the relation, on its index range when inserting, or on the tuple when
// not.
bool covers(const rt::Value& record, const rt::Value& table, const rt::Value& ctid, bool inserting,
            rt::Budget& budget) {
  size_t whole = hash_pair(table, rt::Value()), tuple = hash_pair(table, ctid);
  for (size_t hash : {whole, tuple}) {
    for (const rt::Value& lock : locks_hashed(record, hash)) {
      budget.spend();
      if (!rt::eq(get(lock, readlock::kTable), table)) continue;
      if (kind_is(lock, 'r') || (inserting && kind_is(lock, 'i')) ||
          (!inserting && kind_is(lock, 't') && rt::eq(get(lock, readlock::kCtid), ctid))) {
        return true;
      }
    }
    // Equal hashes name the same bucket, which has just been searched.
    if (tuple == whole) break;
  }
  return false;
}

}  // namespace

// Adds a read lock to the session's record. A relation or index-range lock already held is not
// added again, so repeated scans of one table leave one lock; tuple locks are appended without
// that search.
rt::Value f_mv_ssi_lock(const rt::Value& ctx, const rt::Value& lock) {
  const rt::Value& record = get(get(ctx, ctx::kSession), sess::kSerializable);
  if (!record.is_list()) return ctx;
  if (!kind_is(lock, 't')) {
    rt::Budget budget = walk_budget();
    for (const rt::Value& held : locks_hashed(record, lock_hash(lock))) {
      budget.spend();
      if (rt::eq(get(held, readlock::kKind), get(lock, readlock::kKind)) &&
          rt::eq(get(held, readlock::kTable), get(lock, readlock::kTable))) {
        return ctx;
      }
    }
  }
  index_append(record, ssi::kReadLocks, ssi::kReadLockIndex, lock_hash, lock);
  return ctx;
}

// Records what a read implies. A visible version that another transaction has ended, or an
// invisible one that another transaction wrote, is a change this reader did not see, so the reader
// gets an edge to that writer. Only a visible version found through an index takes a tuple lock
// here.
rt::Value f_mv_ssi_read(const rt::Value& ctx, const rt::Value& relation, const rt::Value& version, bool visible,
                        bool through_index) {
  const rt::Value& db = get(ctx, ctx::kDatabase);
  const rt::Value& session = get(ctx, ctx::kSession);
  const rt::Value& record = get(session, sess::kSerializable);
  if (!record.is_list()) return ctx;
  rt::Value writer;
  if (visible) {
    if (through_index) {
      f_mv_ssi_lock(ctx, rt::Value::list({rt::Value::text("t"), get(relation, rel::kOid), get(version, row::kCtid)}));
    }
    int64_t xmax = int_of(f_mv_xmax(version));
    // Zero means nobody has ended the version, and a transaction never conflicts with its own
    // writes.
    if (xmax == 0 || own_xid(session, xmax)) return ctx;
    writer = f_mv_ssi_owner(db, num(xmax));
  } else {
    int64_t xmin = int_of(f_mv_xmin(version));
    if (own_xid(session, xmin)) return ctx;
    writer = f_mv_ssi_owner(db, num(xmin));
  }
  if (writer.is_list()) f_mv_ssi_edge(db, record, writer);
  return ctx;
}

// The counterpart of f_mv_ssi_read for a write that follows the read: each other transaction whose
// locks cover the written row becomes the reader of an edge to this one.
rt::Value f_mv_ssi_write(const rt::Value& ctx, const rt::Value& relation, const rt::Value& version, bool inserting) {
  const rt::Value& db = get(ctx, ctx::kDatabase);
  const rt::Value& record = get(get(ctx, ctx::kSession), sess::kSerializable);
  if (!record.is_list()) return ctx;
  const rt::Value& table = get(relation, rel::kOid);
  const rt::Value& ctid = get(version, row::kCtid);
  int64_t own_start = int_at(record, ssi::kStart);
  rt::Budget budget = walk_budget();
  // The copy is of the list alone. Its items are still the database's own records, so an edge
  // added to `other` is kept.
  rt::Value others = f_u_copy(get(db, db::kSerializable));
  for (const rt::Value& other : others.items()) {
    budget.spend();
    if (int_at(other, ssi::kStart) == own_start) continue;
    if (covers(other, table, ctid, inserting, budget)) f_mv_ssi_edge(db, other, record);
  }
  return ctx;
}

// Finds the record whose own xids include this one, or null when the xid is zero, aborted or
// belongs to no record still listed. Savepoints can give one transaction several xids, hence the
// inner walk.
rt::Value f_mv_ssi_owner(const rt::Value& db, const rt::Value& xid) {
  int64_t x = int_of(xid);
  if (x == 0 || xid_status(db, x) == xact::kAborted) return rt::Value();
  rt::Budget budget = walk_budget();
  for (const rt::Value& record : list_items(db, db::kSerializable)) {
    budget.spend();
    for (const rt::Value& own : list_items(record, ssi::kOwnXids)) {
      if (own.is_native() && own.as_native() == x) return record;
    }
  }
  return rt::Value();
}

// A commit number of zero means not committed, which cannot rule out an overlap. With b committed
// at 4, a start of 4 or 5 is too late to overlap, while a start of 3 overlaps unless a committed
// by b's start.
bool f_mv_ssi_overlap(const rt::Value& a, const rt::Value& b) {
  int64_t b_commit = int_at(b, ssi::kCommit), a_commit = int_at(a, ssi::kCommit);
  if (b_commit != 0 && int_at(a, ssi::kStart) >= b_commit) return false;
  if (a_commit != 0 && int_at(b, ssi::kStart) >= a_commit) return false;
  return true;
}

// Start numbers serve as the records' identities, so they must be unique among listed records.
// Both sides are written together, and a repeated conflict adds nothing.
rt::Value f_mv_ssi_edge(const rt::Value& db, const rt::Value& reader, const rt::Value& writer) {
  if (int_at(reader, ssi::kStart) == int_at(writer, ssi::kStart) || !f_mv_ssi_overlap(reader, writer)) return db;
  add_unique(reader, ssi::kOut, get(writer, ssi::kStart));
  add_unique(writer, ssi::kIn, get(reader, ssi::kStart));
  return db;
}

// Null means the record has been dropped since the edge was made; callers test for it.
rt::Value f_mv_ssi_find(const rt::Value& db, const rt::Value& start) {
  int64_t s = int_of(start);
  for (const rt::Value& record : list_items(db, db::kSerializable)) {
    if (int_at(record, ssi::kStart) == s) return record;
  }
  return rt::Value();
}

// A transaction with an incoming edge and an outgoing edge to a committed partner is refused,
// before any number is taken or slot changed. A doom set by a partner's earlier commit is returned
// first.
rt::Value f_mv_ssi_commit(const rt::Value& db, const rt::Value& session) {
  const rt::Value& record = get(session, sess::kSerializable);
  if (!record.is_list()) return rt::Value();
  if (!get(record, ssi::kDoom).is_null()) return get(record, ssi::kDoom);
  rt::Budget budget = walk_budget();
  if (!list_items(record, ssi::kIn).empty()) {
    for (const rt::Value& out : list_items(record, ssi::kOut)) {
      budget.spend();
      rt::Value partner = f_mv_ssi_find(db, out);
      if (partner.is_list() && int_at(partner, ssi::kCommit) > 0) return rt::Value::text(kPivotReason);
    }
  }
  // Commit numbers start at 1 or above as long as the counter is not negative, keeping zero free
  // for "still running".
  int64_t commit = int_at(db, db::kSerialCounter) + 1;
  put(db, db::kSerialCounter, num(commit));
  put(record, ssi::kCommit, num(commit));
  // This commit may complete the pattern for a reader still running. If T1 reads past T2 and T2
  // past T3, then T3 committing first finds T2 in its in list with T1 in T2's own, and dooms T2.
  for (const rt::Value& in : list_items(record, ssi::kIn)) {
    budget.spend();
    rt::Value partner = f_mv_ssi_find(db, in);
    if (partner.is_list() && int_at(partner, ssi::kCommit) == 0 && !list_items(partner, ssi::kIn).empty()) {
      put(partner, ssi::kDoom, rt::Value::text(kPivotReason));
    }
  }
  return rt::Value();
}

// On a commit the record stays listed for later conflicts, and f_mv_ssi_commit must already have
// numbered it, or it would count as running below. On a rollback it is removed at once.
rt::Value f_mv_ssi_end(const rt::Value& db, const rt::Value& session, bool commit) {
  const rt::Value& record = get(session, sess::kSerializable);
  rt::Budget budget = walk_budget();
  if (record.is_list() && !commit) {
    int64_t start = int_at(record, ssi::kStart);
    rt::Value kept = rt::Value::list();
    for (const rt::Value& r : list_items(db, db::kSerializable)) {
      budget.spend();
      if (int_at(r, ssi::kStart) != start) kept.items().push_back(r);
    }
    put(db, db::kSerializable, kept);
  }
  // `record` refers to this slot, so it must not be read as the transaction's record from here on.
  put(session, sess::kSerializable, rt::Value());
  const rt::ValueList& records = list_items(db, db::kSerializable);
  if (records.empty()) return db;
  // The smallest start among running transactions; zero means none is running.
  int64_t oldest = 0;
  for (const rt::Value& r : records) {
    budget.spend();
    int64_t start = int_at(r, ssi::kStart);
    if (int_at(r, ssi::kCommit) == 0 && (oldest == 0 || start < oldest)) oldest = start;
  }
  rt::Value kept = rt::Value::list();
  for (const rt::Value& r : records) {
    budget.spend();
    int64_t c = int_at(r, ssi::kCommit);
    // Matches f_mv_ssi_overlap: with the oldest running start at 5, a commit at 5 is dropped and
    // one at 6 kept. With nothing running, every committed record goes.
    if (c == 0 || (oldest != 0 && c > oldest)) kept.items().push_back(r);
  }
  put(db, db::kSerializable, kept);
  return db;
}

}  // namespace pg_library
