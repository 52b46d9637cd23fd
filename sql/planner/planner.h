// The SQL engine's planner: the stage between the binder and the executor.
// It takes what the binder made of a query and decides how it will be read:
// for each table entry of a FROM clause, and for the inner side of each
// inner or left join, at most one B-tree index with the key values and
// bounds that narrow its scan (the access path and index choice of
// access.cpp). The binder notes where a path may serve; the planner fills
// the paths (paths.cpp); the executor follows them and chooses none itself.
//
// The planner reads no row, evaluates no expression and raises for no bad
// input: an SQL failure stays the statement's first error in its context
// (sql/base/errors.h) and a failed statement gets no paths. Every condition
// stays in the query and is still applied to each candidate row, so a path
// only narrows what is read, never what is answered.
//
// Later statement families join by calling the planner, not by being
// called: a stage above that binds a query plans it here before it runs.
#pragma once

#include <cstdint>

#include "sql/planner/walk.h"
#include "value/runtime.h"

namespace pg_library {

// ---- Planning a bound statement -------------------------------------------------------------

// A query analysed by the binder and planned: its query_record with the
// access paths filled in, or null after an error.
rt::Value plan_query(const rt::Value& ctx, const rt::Value& tree, const rt::Value& parent);
// Plans the access paths the binder has noted in the statement context so
// far (statement_context kAccessRequests) and clears the list. The statement
// entry calls it once the statement is bound, so that the queries inside
// row writes, RETURNING lists and subqueries are planned too.
void plan_noted_paths(const rt::Value& ctx);

// ---- Access paths -------------------------------------------------------------------------

rt::Value f_ex_plan_access(const rt::Value& ctx, const rt::Value& range_table, int64_t entry,
                           const rt::Value& conjuncts, const rt::Value& outer_set);
rt::Value f_ex_index_quals(const rt::Value& range_table, int64_t entry, const rt::Value& conjuncts,
                           const rt::Value& outer_set);
int64_t f_ex_index_var(const rt::Value& expression, int64_t entry);
rt::Value f_ex_mirror(const rt::Value& op);
bool f_ex_row_free(const rt::Value& expression, const rt::Value& outer_set);
// The constraints and indexes of a relation whose stamps the statement sees.
rt::Value f_ex_visible_constraints(const rt::Value& ctx, const rt::Value& relation);

}  // namespace pg_library
