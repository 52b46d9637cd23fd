// The SQL engine's planner: the stage between the binder and the executor.
// It takes what the binder made of a query and decides how it will be read:
// for each table entry of a FROM clause, and for the inner side of each
// inner or left join, at most one B-tree index with the key values and
// bounds that narrow its scan (the access path and index choice of
// access.cpp). The binder notes where a path may serve; the planner fills
// the paths (paths.cpp); the executor follows them and chooses none itself.
// It also builds the statement plans of queries (statement_plans.cpp) and
// of INSERT, UPDATE and DELETE (insert_plan.cpp, update_plan.cpp): the write
// target found and checked (write_target.cpp), and every value, default,
// CHECK condition and RETURNING list bound and coerced to its column
// (assign.cpp) once per statement, so that the row writers above only
// evaluate.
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

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sql/planner/generated/plans.h"
#include "sql/planner/walk.h"
#include "value/runtime.h"

namespace pg_library {

struct StampSlots;

// The statement plans' slots are named in generated/plans.h.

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
// Gives a query over one table, ordered by a prefix of a B-tree index's key
// columns (ascending, nulls last) and limited, a path that walks that index
// in key order, when no condition gave the table a path: one with neither
// keys nor bounds.
void f_ex_plan_order(const rt::Value& ctx, const rt::Value& query);
rt::Value f_ex_index_quals(const rt::Value& range_table, int64_t entry, const rt::Value& conjuncts,
                           const rt::Value& outer_set);
int64_t f_ex_index_var(const rt::Value& expression, int64_t entry);
rt::Value f_ex_mirror(const rt::Value& op);
bool f_ex_row_free(const rt::Value& expression, const rt::Value& outer_set);
// The constraints and indexes of a relation whose stamps the statement sees.
rt::Value f_ex_visible_constraints(const rt::Value& ctx, const rt::Value& relation);

// ---- Statement plans ----------------------------------------------------------------------

// A query statement's statement_plan ["query", columns, query_record,
// "SELECT"], its access paths planned; null after an error.
rt::Value plan_query_statement(const rt::Value& ctx, const rt::Value& tree);
// The column descriptors of an analysed query's outputs.
rt::Value f_dm_query_cols(const rt::Value& query);

// ---- Write targets --------------------------------------------------------------------------

// Whether the statement may write: false after recording 25006 "cannot
// execute %s in a read-only transaction", %s being the command word.
bool f_dm_check_writable(const rt::Value& ctx, std::string_view command);
// Whether the statement may end this version of a catalogue record (its
// stamps at `at`): false after a lock wait (another running transaction
// ended it) or 40001 (a committed transaction ended it unseen).
bool f_dm_may_end(const rt::Value& ctx, const rt::Value& record, const StampSlots& at, const rt::Value& name,
                  const rt::Value& position);
// The same for any record whose xmax sits in slot `xmax_slot`; the 40001
// message names `what` ("function add(integer, integer)", ...).
bool f_dm_may_end(const rt::Value& ctx, const rt::Value& record, size_t xmax_slot, const std::string& what,
                  const rt::Value& position = rt::Value());
// Whether the statement may change or end the visible relation version.
bool f_dm_relation_lock(const rt::Value& ctx, const rt::Value& relation, const rt::Value& name,
                        const rt::Value& position);
// The relation of that name for writing, or null after 42P01, a lock wait
// (another open transaction replaced it) or 40001 (one that committed).
rt::Value f_dm_find_table(const rt::Value& ctx, const rt::Value& name, const rt::Value& position);

// ---- Columns of write targets ---------------------------------------------------------------

// Whether a value is the DEFAULT marker ["default"] of a VALUES row.
bool f_dm_is_default(const rt::Value& value);
// The 0-based number of the first live column of that name, or -1.
int64_t f_dm_column_index(const rt::Value& relation, const rt::Value& name);
// The bound expression coerced for storing into a column of type `type`, or
// null after 42804.
// Whether f_dm_assign_to takes a value of type `source` into `target`.
bool f_dm_assignable(int64_t source, int64_t target);
rt::Value f_dm_assign_to(const rt::Value& ctx, const rt::Value& expression, int64_t type, int64_t typmod,
                         const rt::Value& name, bool subscripted, int64_t position);
rt::Value f_dm_assign(const rt::Value& ctx, const rt::Value& expression, const rt::Value& column, int64_t position);
rt::Value f_dm_bind_default(const rt::Value& ctx, const rt::Value& column);
rt::Value f_dm_bind_defaults(const rt::Value& ctx, const rt::Value& relation);

// ---- INSERT, UPDATE and DELETE plans ----------------------------------------------------------

rt::Value f_dm_plan_insert(const rt::Value& ctx, const rt::Value& tree);
// Whether rows of the relation may be written: a materialized view fails
// 42809, a view 0A000 ("<into> a view is not supported ...").
bool f_dm_writable(const rt::Value& ctx, const rt::Value& relation, std::string_view into,
                   const rt::Value& position);
// The CHECK constraints of a relation bound over its range-table entry, or
// null after an error.
// The row-security checks of new rows (command "a" or "w"), ahead of the
// table's own checks, when row security applies; the checks unchanged else.
rt::Value f_dm_rls_checks_first(const rt::Value& ctx, const rt::Value& relation, const rt::Value& checks,
                                std::string_view command, bool reads);
rt::Value f_dm_bind_checks(const rt::Value& ctx, const rt::Value& relation, const rt::Value& entry);
// The ON CONFLICT clause of an INSERT into the relation planned into a
// conflict_plan, its DO UPDATE bound over the target under the alias and the
// proposed row under "excluded"; null after an error.
rt::Value f_dm_plan_conflict(const rt::Value& ctx, const rt::Value& relation, const rt::Value& clause,
                             const rt::Value& alias);
// Whether two column-number lists have the same length and members.
bool f_dm_same_set(const rt::Value& a, const rt::Value& b);
// RETURNING bound over the target entry as a select list (null for none).
rt::Value f_dm_returning(const rt::Value& ctx, const rt::Value& entry, const rt::Value& targets);
rt::Value f_dm_plan_update(const rt::Value& ctx, const rt::Value& tree);
rt::Value f_dm_plan_update_table(const rt::Value& ctx, const rt::Value& tree);
rt::Value f_dm_plan_delete(const rt::Value& ctx, const rt::Value& tree);
rt::Value f_dm_plan_delete_table(const rt::Value& ctx, const rt::Value& tree);
// WHERE CURRENT OF name on the target table: the test for the row the
// cursor stands on (["#current", 16, ctid]), or null after 34000, 24000 or
// 22004 (a null refcursor variable of that name in a routine).
rt::Value f_cu_current_where(const rt::Value& ctx, const rt::Value& relation, const rt::Value& name);
// Whether an UPDATE or DELETE plan tests a cursor's current row; such a plan
// holds the row of one moment and is planned again for every run.
bool f_dm_reads_cursor(const rt::Value& plan);
// The SET list over the target's range-table entry and its scope; subscripted
// items store into the entry's old column value.
rt::Value f_dm_bind_sets(const rt::Value& ctx, const rt::Value& relation, const rt::Value& entry,
                         const rt::Value& scope, const rt::Value& items);

// ---- Writes through views
// -----------------------------------------------------------------------

// The tag of a row check that a view's WITH CHECK OPTION made: a failing row
// reports 44000 naming the view held in the entry's table slot.
inline constexpr std::string_view kViewCheckTag = "view";
// Whether the relation is a view that is not materialized.
bool f_dm_plain_view(const rt::Value& relation);
// Whether a visible, enabled row-level INSTEAD OF trigger of the view fires
// for the event ("i", "u" or "d"): the write is then planned against the
// view itself and each row handed to the trigger, whether or not the view
// is automatically updatable.
bool f_tg_has_instead(const rt::Value& ctx, const rt::Value& view, std::string_view event);
// Whether the view, and each view below it, passes the rules of
// automatically updatable views, asked in a scratch context: refusals never
// reach the statement.
bool f_dm_view_updatable(const rt::Value& ctx, const rt::Value& view);
// Whether each column of the view is a plain column of its base relation,
// through every view below; null when the view fails the rules.
rt::Value f_dm_view_columns_updatable(const rt::Value& ctx, const rt::Value& view);
// The statement on a view rewritten onto its base relation and planned as
// the view's owner; outer is the check_option_info of the view above, or
// null. Null after the refusal or error.
rt::Value f_dm_view_insert_plan(const rt::Value& ctx, const rt::Value& view, const rt::Value& tree,
                                const rt::Value& outer, int depth);
rt::Value f_dm_view_update_plan(const rt::Value& ctx, const rt::Value& view, const rt::Value& tree,
                                const rt::Value& outer, int depth);
rt::Value f_dm_view_delete_plan(const rt::Value& ctx, const rt::Value& view, const rt::Value& tree, int depth);
// The planners behind f_dm_plan_insert, _update and _delete, with the
// check-option conditions of the views above and the view nesting depth.
rt::Value f_dm_plan_insert_checked(const rt::Value& ctx, const rt::Value& tree, const rt::Value& checks, int depth);
rt::Value f_dm_plan_update_checked(const rt::Value& ctx, const rt::Value& tree, const rt::Value& checks, int depth);
rt::Value f_dm_plan_delete_checked(const rt::Value& ctx, const rt::Value& tree, int depth);
// Binds the check-option conditions over the plan's target entry and
// appends them to its row checks; false after the error.
bool f_dm_add_view_checks(const rt::Value& ctx, rt::Value& plan, size_t target_slot, size_t checks_slot,
                          size_t entry_slot, const rt::Value& info);

}  // namespace pg_library
