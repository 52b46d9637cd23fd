// Snapshots and visibility: which row and catalogue versions a statement
// sees, the snapshot-independent state of an object for conflict checks,
// what VACUUM may remove, and the text of pg_current_snapshot().
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "sql/base/generated/catalogue.h"
#include "sql/base/base.h"
#include "sql/storage/database.h"
#include "value/runtime.h"
#include "value/speed.h"

namespace pg_library {

rt::Value f_mv_snapshot(const rt::Value& db);
rt::Value f_mv_statement_snapshot(const rt::Value& ctx);
// `last` while it says what a new snapshot of the database would (no xid
// allocated and none ended since it was taken), else a new snapshot.
rt::Value f_mv_snapshot_after(const rt::Value& db, const rt::Value& last);
bool f_mv_visible(const rt::Value& ctx, const rt::Value& xmin, const rt::Value& cmin, const rt::Value& xmax,
                  const rt::Value& cmax);
bool f_mv_version_visible(const rt::Value& ctx, const rt::Value& version);
bool f_mv_committed_visible(const rt::Value& db, const rt::Value& snapshot, const rt::Value& xid);
rt::Value f_mv_state(const rt::Value& ctx, const rt::Value& xmin, const rt::Value& xmax);  // "live", "pending", "dead"
rt::Value f_mv_held_snapshots(const rt::Value& ctx);
bool f_mv_dead_to_all(const rt::Value& db, const rt::Value& snapshots, const rt::Value& version);
// The same for any record whose stamps sit at the given slots (a
// constraint or index record): no held snapshot can see it any more.
bool f_mv_stamps_dead_to_all(const rt::Value& db, const rt::Value& snapshots, const rt::Value& record,
                             const StampSlots& at);
// The same, asking the sessions' snapshots where they are held, with no
// list of them made: for the few records of one prune.
bool f_mv_stamps_dead_to_sessions(const rt::Value& ctx, const rt::Value& record, const StampSlots& at);
rt::Value f_mv_snapshot_text(const rt::Value& snapshot);

// The command the statement's reads see (statement_context slot command, or
// the session's current one).
int64_t f_mv_read_command(const rt::Value& ctx);

// The reads of a routine call, for its time: a volatile routine reads as a
// new command, seeing what its caller wrote so far, with a new statement
// snapshot; a stable or immutable one reads as its caller does. Afterwards
// the caller reads as of its own command again, even where the routine
// moved the session's on.
class RoutineReads {
 public:
  RoutineReads(const rt::Value& ctx, bool is_volatile);
  ~RoutineReads();
  RoutineReads(const RoutineReads&) = delete;
  RoutineReads& operator=(const RoutineReads&) = delete;

 private:
  const rt::Value& ctx_;
  bool armed_ = false;
  int64_t started_ = 0;
  rt::Value saved_read_, saved_snapshot_, reads_;
};

// A row version's stamps live in its row_stamps record, which the versions
// one command writes share (f_mv_new_row_stamps). They are read through
// these and changed in place only by a transaction's end, which rewrites
// every record of its xid alike; f_mv_end_row first gives the version a
// record of its own while others share it.
inline const rt::Value& f_mv_row_stamps(const rt::Value& version) { return get(version, row::kStampRecord); }
inline const rt::Value& f_mv_xmin(const rt::Value& version) {
  return get(f_mv_row_stamps(version), row_stamps::kStamps.xmin);
}
inline const rt::Value& f_mv_cmin(const rt::Value& version) {
  return get(f_mv_row_stamps(version), row_stamps::kStamps.cmin);
}
inline const rt::Value& f_mv_xmax(const rt::Value& version) {
  return get(f_mv_row_stamps(version), row_stamps::kStamps.xmax);
}
inline const rt::Value& f_mv_cmax(const rt::Value& version) {
  return get(f_mv_row_stamps(version), row_stamps::kStamps.cmax);
}

// Read-ahead for a walk over a table's versions, called before version i is
// tested. Versions written by updates lie scattered over memory, each with
// its stamps record apart and its xmin's status far along the database's
// list, which the visibility test reads first. A version's object and the
// line after it, where its first items are placed, are fetched kFar
// versions ahead; kMid ahead, once they have come, the rest of its items and
// its stamps record; kNear ahead the stamps record of one whose items lie
// apart, read from them by then, or else the status of its xmin among the
// statuses of ctx's database. A stamps record the version before shares (a
// load's, one command's writes) is at hand already. Versions made one after
// the other, as a load makes them, the processor reads ahead itself: a walk
// looks at each stretch of kStretch versions first and reads ahead over it
// only when they lie apart.
class VersionsAhead {
 public:
  void operator()(const rt::Value& ctx, const rt::ValueList& versions, size_t i) {
    const size_t n = versions.size();
    const rt::Value* v = versions.data();
    if (i >= checked_) look_at_stretch(v, n, i);
    if (!apart_) return;
    if (i + kFar < n && v[i + kFar].is_list()) whole(v[i + kFar].object());
    if (i + kMid < n && v[i + kMid].is_list()) {
      const rt::ValueList& slots = v[i + kMid].items();
      const auto first = reinterpret_cast<uintptr_t>(slots.data());
      const uintptr_t end = first + std::min<size_t>(slots.size() * sizeof(rt::Value), kLines * kLine);
      for (uintptr_t line = (first & ~uintptr_t{kLine - 1}) + (slots.is_inline() ? kLine : 0); line < end;
           line += kLine) {
        rt::speed::prefetch(reinterpret_cast<const void*>(line));
      }
      if (const rt::Value* stamps = fresh_stamps(v, i + kMid)) whole(stamps->object());
    }
    if (i + kNear >= n || !v[i + kNear].is_list()) return;
    const rt::ValueList& slots = v[i + kNear].items();
    if (!slots.is_inline()) {
      if (slots.size() > row::kStampRecord && slots.data()[row::kStampRecord].is_list()) {
        whole(slots.data()[row::kStampRecord].object());
      }
      return;
    }
    const rt::Value* stamps = fresh_stamps(v, i + kNear);
    if (!stamps) return;
    const rt::ValueList& s = stamps->items();
    const rt::ValueList& c = record_items(ctx);
    if (s.size() <= row_stamps::kStamps.xmin || c.size() <= ctx::kDatabase || !c[ctx::kDatabase].is_list()) return;
    const rt::ValueList& database = c[ctx::kDatabase].items();
    if (database.size() <= db::kStatus || !database[db::kStatus].is_list()) return;
    const rt::ValueList& status = database[db::kStatus].items();
    const rt::Value& xmin = s.data()[row_stamps::kStamps.xmin];
    if (xmin.is_native() && xmin.as_native() >= 0 && static_cast<uint64_t>(xmin.as_native()) < status.size()) {
      rt::speed::prefetch(status.data() + xmin.as_native());
    }
  }

 private:
  static constexpr size_t kFar = 24, kMid = 16, kNear = 8, kLine = 64, kLines = 4, kStretch = 64, kNearby = 1024;

  static void whole(const rt::Object* o) {
    rt::speed::prefetch(o);
    rt::speed::prefetch(reinterpret_cast<const char*>(o) + kLine);
  }
  // Version j's stamps record when its items are placed with it, else null.
  static const rt::Value* placed_stamps(const rt::Value* v, size_t j) {
    if (!v[j].is_list()) return nullptr;
    const rt::ValueList& slots = v[j].items();
    if (!slots.is_inline() || slots.size() <= row::kStampRecord) return nullptr;
    const rt::Value* stamps = slots.data() + row::kStampRecord;
    return stamps->is_list() ? stamps : nullptr;
  }
  // The same, null too when version j - 1 shares it.
  static const rt::Value* fresh_stamps(const rt::Value* v, size_t j) {
    const rt::Value* stamps = placed_stamps(v, j);
    const rt::Value* before = stamps ? placed_stamps(v, j - 1) : nullptr;
    return before && before->same(*stamps) ? nullptr : stamps;
  }
  // Whether the versions of the stretch from i + kFar on lie apart: some
  // step between neighbours goes back or further than kNearby bytes.
  void look_at_stretch(const rt::Value* v, size_t n, size_t i) {
    checked_ = i + kStretch;
    apart_ = false;
    for (size_t j = i + kFar + 1; j < std::min(n, i + kFar + kStretch); j += kStretch / 8) {
      const auto at = reinterpret_cast<uintptr_t>(v[j].object());
      const auto before = reinterpret_cast<uintptr_t>(v[j - 1].object());
      if (at - before > kNearby) {
        apart_ = true;
        return;
      }
    }
  }

  size_t checked_ = 0;
  bool apart_ = true;
};

// Ends a version: its xmax and cmax. A version shares the stamps of
// `beside` (a version ended before it, or null) when they then read the same.
void f_mv_end_row(const rt::Value& version, rt::Value xmax, rt::Value cmax);
void f_mv_end_row(const rt::Value& version, rt::Value xmax, rt::Value cmax, const rt::Value& beside);
// The stamps of a version written now by (xmin, cmin) and not ended: the
// record of the last version in `rows` when it reads the same, else a new
// one. Versions written together so share one record.
rt::Value f_mv_new_row_stamps(const rt::Value& rows, const rt::Value& xmin, const rt::Value& cmin);
// A row version of those stamps, ctid and values (a list, whose items the
// version takes in its own list after its two slots).
rt::Value f_mv_make_row(rt::Value stamps, rt::Value ctid, rt::Value values);
// Where a version's values begin in its list.
inline constexpr size_t kRowFirstValue = row::kSize;
// A version's values, in place: the items past its two slots.
inline std::span<const rt::Value> f_mv_values(const rt::Value& version) {
  const rt::ValueList& items = record_items(version);
  if (items.size() <= kRowFirstValue) return {};
  return {items.data() + kRowFirstValue, items.size() - kRowFirstValue};
}
inline std::span<rt::Value> f_mv_values_in_place(const rt::Value& version) {
  rt::ValueList& items = record_items(version);
  if (items.size() <= kRowFirstValue) return {};
  return {items.data() + kRowFirstValue, items.size() - kRowFirstValue};
}
// A version's values as a list of their own, copied.
rt::Value f_mv_values_list(const rt::Value& version);
// A version of the values with zero stamps and ctid: a row not stored
// (yet) that expressions read as a table's row.
rt::Value f_mv_unstamped_row(const rt::Value& values);

// Visibility of a record whose stamps sit at the given slots.
bool stamped_visible(const rt::Value& ctx, const rt::Value& record, const StampSlots& at);
// The object state of such a record.
rt::Value stamped_state(const rt::Value& ctx, const rt::Value& record, const StampSlots& at);

}  // namespace pg_library
