// Catalogue object lookups: the version of an object a statement may see,
// by name or OID, the name states with which DDL decides whether a name is
// free, and the database's OID counter.
#pragma once

#include <cstddef>

#include "value/runtime.h"

namespace pg_library {

rt::Value f_mv_find_table(const rt::Value& ctx, const rt::Value& name);
rt::Value f_mv_find_sequence(const rt::Value& ctx, const rt::Value& name);
rt::Value f_mv_find_type(const rt::Value& ctx, const rt::Value& name);
rt::Value f_mv_table_by_oid(const rt::Value& ctx, const rt::Value& oid);
rt::Value f_mv_type_by_oid(const rt::Value& ctx, const rt::Value& oid);
rt::Value f_mv_procs(const rt::Value& ctx, const rt::Value& name);
rt::Value f_mv_extension(const rt::Value& ctx, const rt::Value& name);
rt::Value f_mv_relation_state(const rt::Value& ctx, const rt::Value& name);
rt::Value f_mv_type_state(const rt::Value& ctx, const rt::Value& name);
rt::Value f_mv_next_oid(const rt::Value& db);
// A float4 as a routine record keeps it: its bits.
rt::Value f_mv_float4_bits(double value);
// A routine's parallel, cost, rows or leakproof slot; a record made before
// them, or one that leaves the slot null, gives PostgreSQL's defaults for a
// SQL routine.
rt::Value f_mv_proc_option(const rt::Value& proc, size_t slot);

// User-type OID bands.
inline constexpr int64_t kArrayOffset = int64_t{1} << 30;
inline constexpr int64_t kRangeBase = int64_t{1} << 31;
inline constexpr int64_t kRangeFamilyStep = 16384;

}  // namespace pg_library
