// EXPLAIN's side of the executor: the plan tree of a planned statement,
// derived from the same query_records the executor runs (the engine keeps
// no physical plan), with integer estimates and, under ANALYZE, the
// counters the executor added while the statement ran; rendered as text
// lines or as one JSON, YAML or XML document. The statement entry
// (sql/dml) reads the options, plans and runs the inner statement and
// calls f_xp_describe; nothing here runs a statement.
#pragma once

#include <cstdint>

#include "sql/executor/explain/builders.h"
#include "sql/executor/explain/records.h"
#include "value/runtime.h"

namespace pg_library {

// The plan tree of a planned statement ("query", "insert", "update" or
// "delete") under the explain_options, rendered: one row per text line, or
// one row holding the JSON, YAML or XML document. row_count is the inner
// statement's count under ANALYZE, else -1. Null after an error; 0A000 for
// a plan of another kind.
// Gives the plan's queries fresh EXPLAIN ANALYZE counters before it runs:
// a query plan's query, an INSERT's source query, and every query beneath
// them; other kinds are left alone. Returns the plan.
rt::Value f_xp_instrument_plan(const rt::Value& plan);

rt::Value f_xp_describe(const rt::Value& ctx, const rt::Value& options, const rt::Value& plan, int64_t row_count);

}  // namespace pg_library
