// Snapshots and visibility: which row and catalogue versions a statement
// sees, the snapshot-independent state of an object for conflict checks,
// what VACUUM may remove, and the text of pg_current_snapshot().
#pragma once

#include "sql/storage/catalogue.h"
#include "value/runtime.h"

namespace pg_library {

rt::Value f_mv_snapshot(const rt::Value& db);
rt::Value f_mv_statement_snapshot(const rt::Value& ctx);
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
rt::Value f_mv_snapshot_text(const rt::Value& snapshot);

// Visibility of a record whose stamps sit at the given slots.
bool stamped_visible(const rt::Value& ctx, const rt::Value& record, const StampSlots& at);
// The object state of such a record.
rt::Value stamped_state(const rt::Value& ctx, const rt::Value& record, const StampSlots& at);

}  // namespace pg_library
