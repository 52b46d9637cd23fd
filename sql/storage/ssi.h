// Serializable conflict tracking: read locks and rw-conflict edges between
// concurrent serializable transactions, and the commit check that fails the
// pivot of two edges whose outgoing partner has committed.
#pragma once

#include "value/runtime.h"

namespace pg_library {

rt::Value f_mv_ssi_lock(const rt::Value& ctx, const rt::Value& lock);
rt::Value f_mv_ssi_read(const rt::Value& ctx, const rt::Value& relation, const rt::Value& version, bool visible,
                        bool through_index);
rt::Value f_mv_ssi_write(const rt::Value& ctx, const rt::Value& relation, const rt::Value& version, bool inserting);
rt::Value f_mv_ssi_owner(const rt::Value& db, const rt::Value& xid);
rt::Value f_mv_ssi_edge(const rt::Value& db, const rt::Value& reader, const rt::Value& writer);
bool f_mv_ssi_overlap(const rt::Value& a, const rt::Value& b);
rt::Value f_mv_ssi_find(const rt::Value& db, const rt::Value& start);
rt::Value f_mv_ssi_commit(const rt::Value& db, const rt::Value& session);  // null or the reason
rt::Value f_mv_ssi_end(const rt::Value& db, const rt::Value& session, bool commit);

inline constexpr const char* kPivotReason = "Reason code: Canceled on identification as a pivot, during commit attempt.";

}  // namespace pg_library
