// Row locks and advisory locks. Nothing here blocks: a caller that meets a
// lock held by another running transaction stops its statement with the
// pseudo-error "#wait", and the server parks the session until the holder
// is gone.
#pragma once

#include "value/runtime.h"

namespace pg_library {

bool f_mv_row_conflict(const rt::Value& requested, const rt::Value& held);
// 0 when nothing blocks, -1 when a committed transaction changed the row,
// else the running xid to wait for.
rt::Value f_mv_row_blocker(const rt::Value& ctx, const rt::Value& relation, const rt::Value& version,
                           const rt::Value& mode, bool ignore_deleter);
rt::Value f_mv_row_record(const rt::Value& ctx, const rt::Value& relation, const rt::Value& version,
                          const rt::Value& mode);

// "ok" or "busy". Shared locks of different holders are granted together;
// an exclusive lock excludes every other holder.
rt::Value f_mv_advisory_lock(const rt::Value& db, const rt::Value& key, const rt::Value& holder, bool xact,
                             bool shared = false);
// Releases one session-level acquisition in the given mode; false when the
// holder has none.
bool f_mv_advisory_unlock(const rt::Value& db, const rt::Value& key, const rt::Value& holder, bool shared = false);
// scope "all", "xact" or "session".
rt::Value f_mv_release_locks(const rt::Value& db, const rt::Value& holder, const rt::Value& scope);
// Whether a lock request in the mode would be granted now to the holder.
bool f_mv_advisory_free(const rt::Value& db, const rt::Value& key, const rt::Value& holder, bool shared);

// The keys of the advisory lock functions: "1:" and the bigint key, or
// "2:" and the two int4 keys joined by ":".
rt::Value f_mv_advisory_key(const rt::Value& key);
rt::Value f_mv_advisory_key2(const rt::Value& a, const rt::Value& b);

// The warning of an unlock of a lock not held.
rt::Value f_mv_unlock_warning(bool shared);

}  // namespace pg_library
