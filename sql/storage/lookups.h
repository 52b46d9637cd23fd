// Catalogue object lookups: the version of an object a statement may see,
// by name or OID, the name states with which DDL decides whether a name is
// free, and the database's OID counter.
#pragma once

#include <cstddef>
#include <span>

#include "value/runtime.h"

namespace pg_library {

// The session's temporary schema OID, or null while it has none.
rt::Value f_mv_own_temp(const rt::Value& ctx);
// The session's temporary schema OID, taken from the database's OID counter
// the first time it is asked for.
rt::Value f_mv_take_temp(const rt::Value& ctx);
// True when the record (a relation or sequence; temp_slot its temporary
// schema slot) lies in another session's temporary schema.
bool f_mv_foreign_temp(const rt::Value& ctx, const rt::Value& record, size_t temp_slot);
// A relation or sequence by name: the session's temporary one first, then
// the permanent one; a name with the pg_temp prefix finds only the first.
rt::Value f_mv_find_table(const rt::Value& ctx, const rt::Value& name);
rt::Value f_mv_find_sequence(const rt::Value& ctx, const rt::Value& name);
rt::Value f_mv_find_type(const rt::Value& ctx, const rt::Value& name);
rt::Value f_mv_table_by_oid(const rt::Value& ctx, const rt::Value& oid);
rt::Value f_mv_type_by_oid(const rt::Value& ctx, const rt::Value& oid);
rt::Value f_mv_procs(const rt::Value& ctx, const rt::Value& name);
rt::Value f_mv_extension(const rt::Value& ctx, const rt::Value& name);
// The state of a name among the relations, keys and sequences of the schema
// it is made in: the permanent one for a plain name, the session's
// temporary one for a name with the pg_temp prefix.
rt::Value f_mv_relation_state(const rt::Value& ctx, const rt::Value& name);
rt::Value f_mv_type_state(const rt::Value& ctx, const rt::Value& name);
rt::Value f_mv_next_oid(const rt::Value& db);
// A float4 as a routine record keeps it: its bits.
rt::Value f_mv_float4_bits(double value);
// A routine's parallel, cost, rows or leakproof slot; a record made before
// them, or one that leaves the slot null, gives PostgreSQL's defaults for a
// SQL routine.
rt::Value f_mv_proc_option(const rt::Value& proc, size_t slot);
// A row version's values as wide as its relation's columns. A version
// stored before ADD COLUMN of a column that gives stored rows no value, or
// a constant one, holds fewer, and each column past its end reads as the
// column's missing value (null for the first kind): a list of their own.
rt::Value f_mv_row_values(const rt::Value& relation, const rt::Value& version);
// A list of a relation's row values padded to its columns' width with their
// missing values, in place.
void f_mv_widen(const rt::Value& relation, rt::ValueList& values);
// What a row version narrower than the relation reads for column n.
const rt::Value& f_mv_missing(const rt::Value& relation, size_t n);
// Whether a column of the relation has a missing value other than null.
bool f_mv_has_missing(const rt::Value& relation);
// Column n of a relation's row values: its missing value past their end.
const rt::Value& f_mv_column_value(const rt::Value& relation, const rt::Value& values, size_t n);
const rt::Value& f_mv_column_value(const rt::Value& relation, std::span<const rt::Value> values, size_t n);
// Column n of a row's values: null past the end of a narrower version, for
// values whose relation adds no missing values.
const rt::Value& f_mv_value_at(const rt::Value& values, size_t n);

// User-type OID bands.
inline constexpr int64_t kArrayOffset = int64_t{1} << 30;
inline constexpr int64_t kRangeBase = int64_t{1} << 31;
inline constexpr int64_t kRangeFamilyStep = 16384;

}  // namespace pg_library
