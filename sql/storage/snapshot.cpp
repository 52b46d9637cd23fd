// Visibility reads the stamps as native integers and tests the session's own
// xids first: a version is seen when its creator is visible (own and of an
// earlier command, or committed before the snapshot) and its deleter is not.
// A volatile routine reads as a command of its own, after everything its
// caller wrote so far, with a new snapshot; a stable or immutable one reads
// as its caller does (RoutineReads).
#include "sql/storage/snapshot.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "sql/storage/database.h"
#include "sql/base/base.h"
#include "sql/storage/lock_records.h"
#include "sql/storage/text_list.h"
#include "sql/storage/xid.h"
#include "value/budget.h"

namespace pg_library {
namespace {

// A committed status is not enough, because the transaction may have ended after the snapshot was
// taken. With xmax 10 and running [7], a committed 8 is seen, but 7 and 10 are not, even once they
// have committed.
bool committed_visible(const rt::Value& db, const rt::Value& snapshot, int64_t xid) {
  if (xid_status(db, xid) != xact::kCommitted) return false;
  const rt::Value* s = record_slots(snapshot, snap::kSize);
  return xid < int_of(s[snap::kXmax]) && !xid_in(record_items(s[snap::kRunning]), xid);
}

// The command the statement reads as of: its own once a volatile routine
// has moved the session's on, else the session's.
int64_t read_command(const rt::Value& ctx, const rt::Value& session) {
  const rt::ValueList& slots = ctx.items();
  // The slot may be absent or null, so the size is tested before it is read.
  if (slots.size() > ctx::kCommand && slots[ctx::kCommand].is_native()) return slots[ctx::kCommand].as_native();
  return int_at(session, sess::kCommand);
}

// A stamp as a native integer, read in line.
inline int64_t stamp(const rt::Value* record, size_t slot) {
  const rt::Value& v = record[slot];
  return __builtin_expect(v.is_native(), 1) ? v.as_native() : int_of(v);
}

// Whether an xid is among the first n of a list kept in allocation order:
// the own and running lists hold a few xids, so they are read in line.
inline bool among(const rt::ValueList& xids, int64_t xid) {
  size_t n = xids.size();
  // Up to 8 ids are scanned here; longer lists go to xid_in.
  if (n > 8) return xid_in(xids, xid);
  const rt::Value* x = xids.data();
  for (size_t i = 0; i < n; ++i) {
    if (x[i].is_native() && x[i].as_native() == xid) return true;
  }
  return false;
}

// What a visibility test reads of the statement: the slots of its context,
// session and snapshot, taken once per test.
struct Reads {
  // The members are references into the context, so a Reads must not outlive it or span a change
  // of its slots. The session is declared before the own xids because members are initialised in
  // declaration order and that list is reached through it.
  const rt::Value& ctx;
  const rt::Value& session;
  const rt::ValueList& own;
  const rt::ValueList& status;
  const rt::Value& snapshot;

  explicit Reads(const rt::Value& c, const rt::ValueList& slots)
      : ctx(c),
        session(slots[ctx::kSession]),
        own(list_items(session, sess::kOwnXids)),
        status(list_items(slots[ctx::kDatabase], db::kStatus)),
        snapshot(slots[ctx::kSnapshot]) {}

  bool committed(int64_t xid) const {
    // The xid is used directly as an index into the status list, and the read below has no check
    // of its own.
    if (xid < 0 || xid >= static_cast<int64_t>(status.size())) rt::fail_index_out_of_bounds();
    const rt::Value& st = status.data()[xid];
    if ((st.is_native() ? st.as_native() : int_of(st)) != xact::kCommitted) return false;
    return xid < int_at(snapshot, snap::kXmax) && !among(list_items(snapshot, snap::kRunning), xid);
  }
};

const rt::ValueList& context_slots(const rt::Value& ctx) {
  const rt::ValueList& slots = record_items(ctx);
  // kSnapshot is the highest slot that Reads takes, so this one test covers its unchecked slot
  // reads.
  if (__builtin_expect(slots.size() <= ctx::kSnapshot, 0)) rt::fail_index_out_of_bounds();
  return slots;
}

bool visible(const rt::Value& ctx, int64_t xmin, int64_t cmin, int64_t xmax, int64_t cmax) {
  Reads r(ctx, context_slots(ctx));
  // Own rows count only from earlier commands. At command 3, a row made by command 2 is seen and
  // one made by command 3 is not, which keeps a statement from meeting the rows it is writing.
  bool creator = among(r.own, xmin) ? cmin < read_command(ctx, r.session) : r.committed(xmin);
  if (!creator) return false;
  // Zero means the version was never ended, so it must be settled before xmax is looked up as an
  // xid.
  if (xmax == 0) return true;
  // The mirror of the creator test: a row this same command has ended stays visible to it, and one
  // ended by an earlier command does not.
  if (among(r.own, xmax)) return cmax >= read_command(ctx, r.session);
  // A deleter that is running, aborted or committed too late for the snapshot leaves the version
  // visible.
  return !r.committed(xmax);
}

// Visibility of the record whose stamps sit at `at`, read in line where the
// slots are constants.
[[gnu::always_inline]] inline bool record_visible(const rt::Value& ctx, const rt::Value& record, StampSlots at) {
  const rt::ValueList& items = record_items(record);
  // The largest of the four slots is checked once, since the stamp reads below are unchecked.
  if (__builtin_expect(items.size() <= std::max(std::max(at.xmin, at.cmin), std::max(at.xmax, at.cmax)), 0)) {
    rt::fail_index_out_of_bounds();
  }
  const rt::Value* v = items.data();
  return visible(ctx, stamp(v, at.xmin), stamp(v, at.cmin), stamp(v, at.xmax), stamp(v, at.cmax));
}

}  // namespace

namespace {

// Judges by the present outcome of the transactions, without snapshot or command number. A version
// can therefore be live here and still be invisible to the statement, for instance when its
// creator committed after the snapshot.
const char* state(const rt::Value& ctx, int64_t xmin, int64_t xmax) {
  const rt::Value& db = get(ctx, ctx::kDatabase);
  const rt::Value& session = get(ctx, ctx::kSession);
  int64_t creator = xid_status(db, xmin);
  if (creator == xact::kAborted) return "dead";
  // The session's own running creator passes on as if committed; someone else's leaves the version
  // undecided.
  if (creator == xact::kRunning && !own_xid(session, xmin)) return "pending";
  if (xmax == 0) return "live";
  int64_t deleter = xid_status(db, xmax);
  // This comes before the own-xid test, so an ending made under an own xid that was since aborted
  // does not count.
  if (deleter == xact::kAborted) return "live";
  if (own_xid(session, xmax)) return "dead";
  if (deleter == xact::kCommitted) return "dead";
  // Another session's transaction has ended the version but is still running, so either outcome is
  // possible.
  return "pending";
}

// Whether a snapshot says what a new one of the database would: no xid
// allocated and none ended since it was taken. Snapshots are never changed
// once made, so such a one serves the next statement as it is.
bool still_current(const rt::Value& db, const rt::Value& snapshot) {
  // A null or misshapen snapshot is simply not current, and the caller then makes a new one.
  if (!snapshot.is_list() || snapshot.items().size() != snap::kSize) return false;
  const rt::Value* taken = snapshot.items().data();
  const rt::Value& xmax = taken[snap::kXmax];
  const rt::Value* d = record_slots(db, std::max(db::kStatus, db::kRunning) + 1);
  // A snapshot's xmax is the length of the status list when it was taken, so equal numbers mean no
  // xid was added since.
  if (!xmax.is_native() || xmax.as_native() != static_cast<int64_t>(record_items(d[db::kStatus]).size()) ||
      !taken[snap::kRunning].is_list()) {
    return false;
  }
  const rt::ValueList& running = record_items(d[db::kRunning]);
  const rt::ValueList& seen = taken[snap::kRunning].items();
  if (seen.size() != running.size()) return false;
  const rt::Value* a = seen.data();
  const rt::Value* b = running.data();
  // The ids are compared by position. The same ids in another order would count as a change, which
  // costs no more than a new snapshot.
  for (size_t i = 0; i < seen.size(); ++i) {
    if (!a[i].is_native() || !b[i].is_native() || a[i].as_native() != b[i].as_native()) return false;
  }
  return true;
}

}  // namespace

rt::Value f_mv_snapshot(const rt::Value& db) {
  // The status list is indexed by xid, so its length is the first xid not yet given out.
  int64_t xmax = static_cast<int64_t>(list_items(db, db::kStatus).size());
  // The running list is copied because the database's own list goes on changing while the snapshot
  // must not.
  rt::Value made[] = {num(xmax), f_u_copy(get(db, db::kRunning))};
  return rt::list_moving(made, snap::kSize);
}

rt::Value f_mv_snapshot_after(const rt::Value& db, const rt::Value& last) {
  return still_current(db, last) ? last : f_mv_snapshot(db);
}

rt::Value f_mv_statement_snapshot(const rt::Value& ctx) {
  const rt::Value* c = record_slots(ctx, ctx::kSnapshot + 1);
  const rt::Value& db = c[ctx::kDatabase];
  const rt::Value& session = c[ctx::kSession];
  std::string_view isolation = rt::r_text(get(session, sess::kIsolation)).text_view();
  // At these two levels each statement may see newer commits, so the context's snapshot is kept
  // only while it is still current.
  if (isolation == "read committed" || isolation == "read uncommitted") {
    const rt::Value& current = c[ctx::kSnapshot];
    return still_current(db, current) ? current : f_mv_snapshot(db);
  }
  // The other levels take one snapshot and hold it in the session; later statements get that same
  // one until the slot is cleared.
  if (get(session, sess::kSnapshot).is_null()) {
    put(session, sess::kSnapshot, f_mv_snapshot(db));
    if (isolation == "serializable") {
      int64_t start = int_at(db, db::kSerialCounter) + 1;
      // The counter is raised before the record is built, so a later serializable start gets a
      // higher number: a counter of 4 gives start 5.
      put(db, db::kSerialCounter, num(start));
      rt::Value record = rt::Value::list({num(start), num(0), rt::Value::list(), rt::Value::list(), rt::Value::list(),
                                          rt::Value(), get(session, sess::kOwnXids), rt::Value()});
      put(session, sess::kSerializable, record);
      // The session and the database list hold the same record, so a change made through one is
      // seen through the other.
      list_items(db, db::kSerializable).push_back(record);
    }
  }
  return get(session, sess::kSnapshot);
}

bool f_mv_visible(const rt::Value& ctx, const rt::Value& xmin, const rt::Value& cmin, const rt::Value& xmax,
                  const rt::Value& cmax) {
  return visible(ctx, int_of(xmin), int_of(cmin), int_of(xmax), int_of(cmax));
}

bool stamped_visible(const rt::Value& ctx, const rt::Value& record, const StampSlots& at) {
  return record_visible(ctx, record, at);
}

bool f_mv_version_visible(const rt::Value& ctx, const rt::Value& version) {
  return record_visible(ctx, f_mv_row_stamps(version), row_stamps::kStamps);
}

namespace {

// The version's own stamps record, for writing in place.
const rt::Value& own_row_stamps(const rt::Value& version) {
  rt::Value& stamps = ref(version, row::kStampRecord);
  // Several row versions may share one stamps record. Writing into a shared one would end all of
  // them, so the version first gets a copy of its own unless it is the sole holder.
  if (!rt::is_sole_open_list(stamps)) {
    const rt::ValueList& items = record_items(stamps);
    if (items.size() < row_stamps::kSize) rt::fail_index_out_of_bounds();
    stamps = rt::list_copying(items.data(), row_stamps::kSize);
  }
  return stamps;
}

}  // namespace

// Ends a version, if possible by adopting the stamps record of `beside`. When rows stamped
// [5,0,0,0] are ended by xid 9 at command 0, the first gets a copy [5,0,9,0], and the next one,
// given the first as `beside`, takes that record without a copy.
void f_mv_end_row(const rt::Value& version, rt::Value xmax, rt::Value cmax, const rt::Value& beside) {
  const rt::Value& own = f_mv_row_stamps(version);
  // A version that alone holds its record can be written in place, so there is nothing to gain
  // from sharing.
  if (beside.is_list() && xmax.is_native() && cmax.is_native() && !rt::is_sole_open_list(own)) {
    const rt::ValueList& items = record_items(beside);
    const rt::Value& theirs = items.size() > row::kStampRecord ? items[row::kStampRecord] : rt::Value();
    if (theirs.is_list() && !theirs.same(own) && !rt::is_frozen(theirs)) {
      const rt::ValueList& s = theirs.items();
      const rt::ValueList& mine = record_items(own);
      auto is = [&s](size_t slot, const rt::Value& v) {
        return v.is_native() && s[slot].is_native() && s[slot].as_native() == v.as_native();
      };
      // All four stamps must agree, the creator pair with this version's present ones and the
      // ending pair with the new ones. Otherwise adopting the record would change who made the row
      // or when it ended. The sizes are tested first because `is` indexes without a check.
      if (s.size() == row_stamps::kSize && mine.size() == row_stamps::kSize &&
          is(row_stamps::kStamps.xmin, mine[row_stamps::kStamps.xmin]) &&
          is(row_stamps::kStamps.cmin, mine[row_stamps::kStamps.cmin]) && is(row_stamps::kStamps.xmax, xmax) &&
          is(row_stamps::kStamps.cmax, cmax)) {
        rt::Value shared = theirs;
        ref(version, row::kStampRecord) = std::move(shared);
        return;
      }
    }
  }
  f_mv_end_row(version, std::move(xmax), std::move(cmax));
}

void f_mv_end_row(const rt::Value& version, rt::Value xmax, rt::Value cmax) {
  // The private record must be obtained before either write.
  const rt::Value& stamps = own_row_stamps(version);
  put(stamps, row_stamps::kStamps.xmax, std::move(xmax));
  put(stamps, row_stamps::kStamps.cmax, std::move(cmax));
}

// Rows inserted one after another by the same command share one stamps record: the last version's
// is reused when it fits. Only that last version is looked at. Sharing holds up because
// f_mv_end_row separates a version from the others before it writes.
rt::Value f_mv_new_row_stamps(const rt::Value& rows, const rt::Value& xmin, const rt::Value& cmin) {
  const rt::ValueList& versions = record_items(rows);
  if (!versions.empty() && xmin.is_native() && cmin.is_native()) {
    const rt::ValueList& last = record_items(versions.back());
    if (last.size() > row::kStampRecord && last[row::kStampRecord].is_list()) {
      const rt::ValueList& s = last[row::kStampRecord].items();
      auto is = [&s](size_t slot, int64_t n) { return s[slot].is_native() && s[slot].as_native() == n; };
      // The ending stamps must still be zero, or the new row would start out already ended.
      if (s.size() == row_stamps::kSize && is(row_stamps::kStamps.xmin, xmin.as_native()) &&
          is(row_stamps::kStamps.cmin, cmin.as_native()) && is(row_stamps::kStamps.xmax, 0) &&
          is(row_stamps::kStamps.cmax, 0)) {
        return last[row::kStampRecord];
      }
    }
  }
  rt::Value made[] = {xmin, cmin, rt::Value::native(0), rt::Value::native(0)};
  static_assert(std::size(made) == row_stamps::kSize);
  return rt::list_moving(made, row_stamps::kSize);
}

rt::Value f_mv_unstamped_row(const rt::Value& values) {
  rt::Value zero = rt::Value::native(0);
  rt::Value stamps[] = {zero, zero, zero, zero};
  static_assert(std::size(stamps) == row_stamps::kSize);
  // The caller still holds `values`, so the by-value parameter is a second holder and
  // f_mv_make_row copies the items.
  return f_mv_make_row(rt::list_moving(stamps, row_stamps::kSize), zero, values);
}

// Builds a row as one list: ctid and stamps in their slots, the column values from kRowFirstValue
// on. `fill` expects the ctid and stamp slots to be constructed and the value slots to be raw
// memory; both paths below prepare that state.
rt::Value f_mv_make_row(rt::Value stamps, rt::Value ctid, rt::Value values) {
  rt::ValueList& from = record_items(values);
  const size_t n = from.size();
  // Values no one else holds give their items up instead of copying them.
  const bool sole = rt::is_sole_open_list(values);
  auto fill = [&](rt::Value* to) {
    to[row::kCtid] = std::move(ctid);
    to[row::kStampRecord] = std::move(stamps);
    if (sole) {
      std::memcpy(static_cast<void*>(to + kRowFirstValue), static_cast<const void*>(from.data()), n * sizeof(rt::Value));
      // The byte copy moved the references without counting them. The old slots are overwritten
      // with nulls, with no destructor run, or destroying `values` would release each item a
      // second time.
      for (size_t i = 0; i < n; ++i) new (from.data() + i) rt::Value();
    } else {
      for (size_t i = 0; i < n; ++i) new (to + kRowFirstValue + i) rt::Value(from[i]);
    }
  };
  // A row of a few columns is gathered on the stack and moved into one block.
  constexpr size_t kGathered = 16;
  // The count includes the ctid and stamp slots, so the widest row gathered here has somewhat
  // fewer than 16 columns.
  if (kRowFirstValue + n <= kGathered) {
    alignas(rt::Value) unsigned char room[kGathered * sizeof(rt::Value)];
    auto* made = reinterpret_cast<rt::Value*>(room);
    // Only these two slots are constructed, because `fill` assigns to them and an assignment needs
    // a live value to replace.
    new (made + row::kCtid) rt::Value();
    new (made + row::kStampRecord) rt::Value();
    fill(made);
    // `room` is a plain byte array and runs no destructors, so this relies on list_moving to take
    // the items over.
    return rt::list_moving(made, kRowFirstValue + n);
  }
  rt::Value version = rt::list_of_nulls(kRowFirstValue + n);
  rt::Value* to = version.items().data();
  // The nulls in the value slots are destroyed first because `fill` constructs over them; the ctid
  // and stamp slots stay live for its assignments.
  for (size_t i = kRowFirstValue; i < kRowFirstValue + n; ++i) to[i].~Value();
  fill(to);
  return version;
}

rt::Value f_mv_values_list(const rt::Value& version) {
  std::span<const rt::Value> values = f_mv_values(version);
  return rt::list_copying(values.data(), values.size());
}

bool f_mv_committed_visible(const rt::Value& db, const rt::Value& snapshot, const rt::Value& xid) {
  return committed_visible(db, snapshot, int_of(xid));
}

rt::Value f_mv_state(const rt::Value& ctx, const rt::Value& xmin, const rt::Value& xmax) {
  return rt::Value::text(state(ctx, int_of(xmin), int_of(xmax)));
}

rt::Value stamped_state(const rt::Value& ctx, const rt::Value& record, const StampSlots& at) {
  return rt::Value::text(state(ctx, int_at(record, at.xmin), int_at(record, at.xmax)));
}

namespace {

// Passes `each` the snapshot of every session of the context's database
// that holds one, while it answers true; false once it answered false.
template <class Each>
bool each_held_snapshot(const rt::Value& ctx, Each each) {
  const rt::Value& name = get(get(ctx, ctx::kDatabase), db::kName);
  rt::Budget budget(limits::kCatalogueSteps, "session walk too long");
  for (const rt::Value& session : list_items(get(ctx, ctx::kServer), server::kSessions)) {
    budget.spend();
    // A session without a held snapshot places no demand on old versions.
    const rt::Value& s = get(session, sess::kSnapshot);
    if (s.is_null()) continue;
    const rt::Value& in = get(session, sess::kDatabase);
    // The identity test spares the full comparison when both names are the same value. The
    // callback runs only for a matching database.
    if ((in.same(name) || rt::eq(in, name)) && !each(s)) return false;
  }
  return true;
}

}  // namespace

rt::Value f_mv_held_snapshots(const rt::Value& ctx) {
  rt::Value out = rt::Value::list();
  each_held_snapshot(ctx, [&](const rt::Value& s) {
    out.items().push_back(s);
    // Always true, so that the walk collects every snapshot and does not stop early.
    return true;
  });
  return out;
}

namespace {

// Whether the stamps say the record ended in a committed transaction (or
// began in an aborted one, which ends it for everyone): 1 dead whatever the
// snapshots, 0 alive for all, -1 the snapshots decide.
int ended_for_snapshots(const rt::Value& db, const rt::Value& record, const StampSlots& at, int64_t& xmax) {
  // On this return xmax is left untouched; callers use it only when the answer is -1.
  if (xid_status(db, int_at(record, at.xmin)) == xact::kAborted) return 1;
  xmax = int_at(record, at.xmax);
  // An ending that is still running or was aborted hides the record from no other session, so it
  // must be kept.
  if (xmax == 0 || xid_status(db, xmax) != xact::kCommitted) return 0;
  return -1;
}

}  // namespace

bool f_mv_stamps_dead_to_sessions(const rt::Value& ctx, const rt::Value& record, const StampSlots& at) {
  const rt::Value& db = get(ctx, ctx::kDatabase);
  int64_t xmax = 0;
  int ended = ended_for_snapshots(db, record, at, xmax);
  if (ended >= 0) return ended == 1;
  // The ending must be visible in each held snapshot. With xmax 12 and held snapshots whose own
  // xmax are 20 and 11, the second still needs the record, so the answer is false. With no
  // snapshot held, the record is dead.
  return each_held_snapshot(ctx, [&](const rt::Value& s) { return committed_visible(db, s, xmax); });
}

bool f_mv_dead_to_all(const rt::Value& db, const rt::Value& snapshots, const rt::Value& version) {
  return f_mv_stamps_dead_to_all(db, snapshots, f_mv_row_stamps(version), row_stamps::kStamps);
}

// The same test as f_mv_stamps_dead_to_sessions, but over a list gathered beforehand, for instance
// by f_mv_held_snapshots, so many records can be tested without walking the sessions again.
bool f_mv_stamps_dead_to_all(const rt::Value& db, const rt::Value& snapshots, const rt::Value& record,
                             const StampSlots& at) {
  int64_t xmax = 0;
  int ended = ended_for_snapshots(db, record, at, xmax);
  if (ended >= 0) return ended == 1;
  const rt::ValueList& held = rt::r_list(snapshots).items();
  if (held.empty()) return true;
  rt::Budget budget(limits::kCatalogueSteps, "snapshot walk too long");
  for (const rt::Value& s : held) {
    budget.spend();
    if (!committed_visible(db, s, xmax)) return false;
  }
  return true;
}

// Writes xmin:xmax:running, where xmin is the lowest running xid, or xmax when none runs. With
// xmax 10 and running [7,8] the text is 7:10:7,8; with an empty list it is 10:10: and nothing
// after.
rt::Value f_mv_snapshot_text(const rt::Value& snapshot) {
  int64_t xmax = int_at(snapshot, snap::kXmax);
  int64_t xmin = xmax;
  std::string running;
  rt::Budget budget(limits::kCatalogueSteps, "snapshot walk too long");
  for (const rt::Value& r : list_items(snapshot, snap::kRunning)) {
    budget.spend();
    int64_t x = int_of(r);
    if (x < xmin) xmin = x;
    if (!running.empty()) running.push_back(',');
    running += std::to_string(x);
  }
  return rt::Value::text(std::to_string(xmin) + ":" + std::to_string(xmax) + ":" + running);
}

int64_t f_mv_read_command(const rt::Value& ctx) { return read_command(ctx, get(ctx, ctx::kSession)); }

RoutineReads::RoutineReads(const rt::Value& ctx, bool is_volatile) : ctx_(ctx) {
  // A context without a command slot or a session is left alone; armed_ is then not set, and the
  // destructor does nothing.
  if (!ctx.is_list() || ctx.items().size() <= ctx::kCommand) return;
  const rt::Value& session = get(ctx, ctx::kSession);
  if (!session.is_list()) return;
  armed_ = true;
  saved_read_ = ctx.items()[ctx::kCommand];
  saved_snapshot_ = ctx.items()[ctx::kSnapshot];
  started_ = int_at(session, sess::kCommand);
  // This is the command the caller reads as of, either pinned in its context or taken from the
  // session.
  reads_ = saved_read_.is_native() ? saved_read_ : num(started_);
  if (!is_volatile) {
    // Pinning the number keeps the routine's view fixed even if a volatile routine called inside
    // it moves the session's command on.
    ctx.items()[ctx::kCommand] = reads_;
    return;
  }
  // An empty slot makes read_command use the session's command, which is raised next. A caller at
  // command 3 wrote rows with cmin 3; the routine reads as of 4, and since 3 < 4 it sees them.
  ctx.items()[ctx::kCommand] = rt::Value();
  put(session, sess::kCommand, num(started_ + 1));
  // At the levels that hold one snapshot per session this returns the held one, so only the
  // command moves on.
  if (saved_snapshot_.is_list()) ctx.items()[ctx::kSnapshot] = f_mv_statement_snapshot(ctx);
}

RoutineReads::~RoutineReads() {
  if (!armed_) return;
  ctx_.items()[ctx::kSnapshot] = saved_snapshot_;
  // The session's command is not put back. If it moved, the caller's slot is pinned to its earlier
  // number: a caller that read as of 3 still does when the session stands at 4, and so does not
  // see rows the routine wrote with cmin 4.
  bool moved = int_at(get(ctx_, ctx::kSession), sess::kCommand) != started_;
  ctx_.items()[ctx::kCommand] = moved ? reads_ : saved_read_;
}

}  // namespace pg_library
