// Sequences: nextval, currval, lastval and setval on the visible sequence
// version, changed in place and never given back by a rollback, the
// session's memory of the values it obtained, and the marking of changed
// sequences for the journal. Results are [true, value] or
// [false, [SQLSTATE, message]]; lastval adds the sequence's name.
#pragma once

#include "value/runtime.h"

namespace pg_library {

rt::Value f_mv_nextval(const rt::Value& ctx, const rt::Value& name);
rt::Value f_mv_currval(const rt::Value& ctx, const rt::Value& name);
rt::Value f_mv_lastval(const rt::Value& ctx);
rt::Value f_mv_setval(const rt::Value& ctx, const rt::Value& name, const rt::Value& value, const rt::Value& called);
rt::Value f_mv_seq_remember(const rt::Value& session, const rt::Value& oid, const rt::Value& value);
rt::Value f_mv_seq_recalled(const rt::Value& session, const rt::Value& oid);
rt::Value f_mv_seq_touched(const rt::Value& ctx, const rt::Value& sequence);

}  // namespace pg_library
