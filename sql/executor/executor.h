// The SQL engine's query executor: it runs bound queries (query_record)
// into rows. The FROM clause becomes combined rows (one slot per range-table
// entry: a table's row_version read in place, other entries' value lists),
// by table scans, index probes, nested-loop, index and hash joins and
// function scans; WHERE conjuncts run as early as the entries they read are
// joined in; the driver then projects, de-duplicates, sorts (a stable merge
// sort, or a bounded top-N heap), limits and returns the rows. The access
// planner chooses at most one index per table entry from the conditions.
//
// Nothing here raises for bad input: the first SQL error of the statement
// is stored in its context (sql/base/errors.h) and every step that finds
// the statement failed returns an empty list. Expressions are evaluated by
// the expression stage; the executor decides only where and how often.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>
#include <string_view>

#include "sql/binder/binder.h"
#include "sql/expressions/expressions.h"
#include "sql/planner/planner.h"
#include "value/runtime.h"

namespace pg_library {

// ---- Sorting ------------------------------------------------------------------------------

int f_ex_compare_keys(const rt::Value& sort_keys, const rt::Value& a, const rt::Value& b);
// Given a statement context, a fault of the key comparison (records whose
// columns differ, values nested too deep) becomes its error. A list of
// entries that the caller gives up (moved in, held nowhere else) gives its
// entries over to the result and is left empty of them.
rt::Value f_ex_sort_entries(rt::Value entries, const rt::Value& sort_keys, const rt::Value& ctx = rt::Value());
// The sorted positions of rows whose key values lie flat in `keys`, one
// value per sort key a row, row after row (no entry list per row); stable,
// and a fault of the comparison becomes the context's error.
std::vector<size_t> f_ex_sort_flat(const rt::ValueList& keys, const rt::Value& sort_keys, const rt::Value& ctx);
rt::Value f_ex_top_entries(rt::Value entries, const rt::Value& sort_keys, int64_t n,
                           const rt::Value& ctx = rt::Value());
int64_t f_ex_top_count(const rt::Value& ctx, const rt::Value& query, const rt::Value& parent);
bool f_ex_fixed_value(const rt::Value& expression);

// ---- Row locking ----------------------------------------------------------------------------

// The entries whose rows are now locked as the query's locking clauses
// say, in order, at most `cap` of them (-1: no cap); entries skipped by
// SKIP LOCKED are left out. Fails 40001, 55P03 or stores the lock wait.
rt::Value f_ex_lock_entries(const rt::Value& ctx, const rt::Value& query, const rt::Value& entries, int64_t cap);

// ---- Scans and probes ----------------------------------------------------------------------

rt::Value f_ex_index_candidates(const rt::Value& ctx, const rt::Value& path, const rt::Value& environment);
// Whether every candidate the B-tree path gives satisfies the condition
// already: an integer equality of a column of range-table entry `entry`
// with a parameter or constant that is one of the path's equality keys on
// that column. Its caller may then leave the condition untested.
bool f_ex_path_implies(const rt::Value& path, int64_t entry, const rt::Value& condition);
// Whether the path is an ordered walk of a whole B-tree index (neither keys
// nor bounds), which the planner makes only to answer ORDER BY ... LIMIT.
bool f_ex_ordered_path(const rt::Value& path);
// Whether that walk runs from the last key down (its lower-bound flag is
// false): ORDER BY every key descending with nulls first, the reverse of
// the tree's order, equal keys still in the tree's order.
bool f_ex_backward_path(const rt::Value& path);
// Whether the query reads its one FROM entry through an ordered walk, so
// that its rows come in ORDER BY order.
bool f_ex_index_ordered(const rt::Value& query);
// Hands the versions of an ordered path's index to `visit` in key order
// until it answers false. The tree is read a batch at a time, so `visit`
// runs while no walk is under way; when the tree grew between batches, the
// rest comes from one whole walk with the versions already handed skipped.
void f_ex_index_walk(const rt::Value& ctx, const rt::Value& path, const std::function<bool(const rt::Value&)>& visit);
// The candidates of a GIN path (one whose gin slot is set): every row
// version whose entries match all its conditions, in ctid order, or the
// whole heap when no condition narrows it.
rt::Value f_ex_gin_candidates(const rt::Value& ctx, const rt::Value& path, const rt::Value& environment);

// ---- GIN entries (gin.cpp) ---------------------------------------------------------------

bool f_dm_gin_is_jsonb(const rt::Value& key_type);
// The type of an entry tree's entries: the element type of an array key,
// text for a jsonb key.
rt::Value f_dm_gin_entry_type(const rt::Value& key_type);
// The code of a jsonb scalar: "K"/"S" and a string (key-like or not), "N"
// and the number without trailing fraction zeros, "Bt", "Bf", "Z".
rt::Value f_dm_gin_scalar(const rt::Value& scalar, bool key_like);
// The distinct entries of a non-null key value under its operator class
// (null, "jsonb_ops", "jsonb_path_ops" or "array_ops"), first seen first.
rt::Value f_dm_gin_entries(const rt::Value& key_type, const rt::Value& opclass, const rt::Value& value);
// The row versions of an entry tree having every entry (all) or any entry,
// in ascending ctid order; none for no entries.
rt::Value f_dm_gin_lookup(const rt::Value& tree, const rt::Value& entries, bool all);
// The rows of one of the rarest entries (at most eight times the rarest's
// rows), in ctid order: a superset of the "all" lookup that reads no
// common entry whole.
rt::Value f_dm_gin_rarest(const rt::Value& tree, const rt::Value& entries);
rt::Value f_ex_index_probes(const rt::Value& ctx, const rt::Value& path, const rt::Value& prefix,
                            const rt::Value& marker, const rt::Value& environment);
rt::Value f_ex_scan(const rt::Value& ctx, const rt::Value& query, const rt::Value& environment, int64_t entry,
                    int64_t width, const rt::Value& outer_row);
rt::Value f_ex_scan_rows(const rt::Value& ctx, const rt::Value& query, const rt::Value& environment,
                         int64_t entry, int64_t width, const rt::Value& outer_row);
rt::Value f_ex_scan_where(const rt::Value& ctx, const rt::Value& query, const rt::Value& environment,
                          int64_t entry, int64_t width, const rt::Value& conjuncts);
// A reference to a WITH query: its rows, run once per plan run when the WITH
// query reads no enclosing row, and the environment it runs in.
bool f_ex_is_cte_reference(const rt::Value& entry);
rt::Value f_ex_cte_rows(const rt::Value& ctx, const rt::Value& entry, const rt::Value& environment);
rt::Value f_ex_cte_environment(const rt::Value& entry, const rt::Value& environment);
// The values of the catalogue entry's rows that its own key and the
// equalities of `path` (a join's catalogue key, evaluated on the left row)
// allow.
rt::Value f_ex_catalog_scan(const rt::Value& ctx, const rt::Value& query, const rt::Value& environment,
                            int64_t entry, int64_t width, const rt::Value& path, const rt::Value& left_row);
// Visits the rows of the entry that pass the conjuncts. A table's rows come
// through one shared combined row, valid only during the call: a visitor
// that keeps a row copies it. The visitor returns false to stop the scan.
using RowVisitor = std::function<bool(const rt::Value& row)>;
// Told, before a table's scan hands over the version at i of `versions`,
// where it is, so that the visitor can read ahead of the versions to come:
// a hint, that must leave every answer and error as they are.
using ScanAhead = std::function<void(const rt::ValueList& versions, size_t i)>;
void f_ex_scan_each(const rt::Value& ctx, const rt::Value& query, const rt::Value& environment, int64_t entry,
                    int64_t width, const rt::Value& conjuncts, const RowVisitor& visit,
                    const ScanAhead* ahead = nullptr);
// The places in `conjuncts` of those a scan of the table entry still tests
// after its access path, or false for an entry that is no table.
rt::Value f_ex_scan_tests(const rt::Value& query, int64_t entry, const rt::Value& conjuncts);
// f_ex_scan_each of a table entry with the conditions it tests.
void f_ex_scan_tested(const rt::Value& ctx, const rt::Value& query, const rt::Value& environment, int64_t entry,
                      int64_t width, const rt::ValueList& conditions, const RowVisitor& visit);
rt::Value f_ex_filter_rows(const rt::Value& ctx, const rt::Value& rows, const rt::Value& condition,
                           const rt::Value& environment);
bool f_ex_ssi_scan(const rt::Value& ctx, const rt::Value& relation, const rt::Value& path);
rt::Value f_ex_function_rows(const rt::Value& ctx, const rt::Value& scan, const rt::Value& environment);
// The same rows one by one: as the call makes them when the scan has one
// set-returning call, else from the rows made whole.
void f_ex_function_each(const rt::Value& ctx, const rt::Value& scan, const rt::Value& environment,
                        const RowVisitor& visit);

// ---- FROM clause and joins ------------------------------------------------------------------

rt::Value f_ex_from_rows(const rt::Value& ctx, const rt::Value& query, const rt::Value& environment);
// The same rows handed one by one to the visitor as a nested loop makes
// them: the first item streamed, the others held (or probed through an
// index path) and rescanned per combination, each row a shared one that a
// visitor copies to keep. False, with nothing visited, for a FROM clause
// this loop does not serve (a LATERAL item but a first item that is a join
// or a one-row join of f_ex_one_row_lateral_join, a catalogue after the
// first item, EXPLAIN ANALYZE counting): f_ex_from_rows then builds the rows.
bool f_ex_from_each(const rt::Value& ctx, const rt::Value& query, const rt::Value& environment,
                    const RowVisitor& visit);
rt::Value f_ex_blank_row(int64_t n);
rt::Value f_ex_conjunct_rtes(const rt::Value& expression);
// The entries of the expression's own query level it reads, those read in
// its subqueries included; null when it reads that level's aggregate.
rt::Value f_ex_conjunct_place(const rt::Value& expression);
// The WHERE conjuncts the FROM rows of the query test, in order (see
// from.cpp): its own, an EXISTS's conditions on enclosing rows alone split
// into an EXISTS of their own (query_record placed, made by the binder).
rt::Value f_ex_placed_conjuncts(const rt::Value& query);
// Whether the expression holds a subquery (f_ex_conjunct_rtes gives null).
bool f_ex_holds_subquery(const rt::Value& expression);
rt::Value f_ex_item_key(const rt::Value& item);
rt::Value f_ex_join_rows(const rt::Value& ctx, const rt::Value& query, const rt::Value& environment,
                         const rt::Value& item, const rt::Value& outer_row);
// The rows of a RIGHT or FULL join item, or of an inner or LEFT join to a
// LATERAL side, handed one by one to the visitor in f_ex_join_rows's order,
// each joined pair a shared row that a visitor copies to keep: its right
// side is held (a LATERAL one per left row), its left side too unless it
// is a join streamed in turn (when the right side is a plain table), its
// output never. False, with nothing evaluated, for any other item (or
// EXPLAIN ANALYZE counting).
bool f_ex_join_each(const rt::Value& ctx, const rt::Value& query, const rt::Value& environment,
                    const rt::Value& item, const RowVisitor& visit);
rt::Value f_ex_merge_rows(const rt::Value& a, const rt::Value& b);
// Whether the item is a LATERAL entry that gives at most one row per
// outer row and reads no table: a VALUES list of one row, or a SELECT of
// expressions with at most a WHERE.
bool f_ex_one_listed_row(const rt::Value& query, const rt::Value& item);
// The versions a scan of table entry `index` gives, without a combined row
// around each; null when the entry is not a table.
rt::Value f_ex_scan_versions(const rt::Value& ctx, const rt::Value& query, const rt::Value& environment,
                             int64_t index, int64_t width);
// The same, less the versions that fail one of `conditions` (which read no
// other entry and raise nothing), tested on a combined row that holds the
// version alone. The scan is counted with every version it gave before them.
rt::Value f_ex_scan_versions_where(const rt::Value& ctx, const rt::Value& query, const rt::Value& environment,
                                   int64_t index, int64_t width, const rt::ValueList& conditions);
// The values of such an item's row, evaluated in `listed_env`: an
// environment of an empty row whose parent reads the outer row. Null when
// its WHERE drops the row.
rt::Value f_ex_listed_row(const rt::Value& ctx, const rt::Value& query, const rt::Value& item,
                          const rt::Value& listed_env);
// Whether an INNER join's right side is such an entry that reads none of
// the join's left side: the join may then run as that entry's row joined
// to the rows before it, and the left side joined to both on the join's
// condition, in the same row order.
bool f_ex_one_row_lateral_join(const rt::Value& query, const rt::Value& item);
// The rows of an INNER join item whose right side is a LATERAL entry that
// reads only the rows before the item (`current`) and whose condition
// holds equalities between its two sides, each merged into its row of
// `current`: the left side is read and hashed once, and each earlier row's
// LATERAL rows probe it, in the nested loop's order. Null when the item is
// of another kind; the loop over `current` then runs the join per row.
rt::Value f_ex_lateral_hash_rows(const rt::Value& ctx, const rt::Value& query, const rt::Value& environment,
                                 const rt::Value& item, const rt::Value& current);

// ---- Query driver ---------------------------------------------------------------------------

// f_ex_run_query, declared in sql/expressions/expressions.h as its
// re-entry, is defined here.
rt::Value f_ex_run_query_as(const rt::Value& ctx, const rt::Value& query, const rt::Value& parent, bool raw);
// The rows of a SELECT block whose values stream (no grouping, DISTINCT,
// ORDER BY, OFFSET, LIMIT, set-returning call, locking or EXPLAIN counting),
// each a fresh list handed to `visit` as its FROM row comes, until it
// returns false; false, with nothing visited, for any other query.
bool f_ex_select_each(const rt::Value& ctx, const rt::Value& query, const rt::Value& parent,
                      const RowVisitor& visit);
// The entries of a SELECT block; `in_order`, when given, is set when they
// come already in ORDER BY order (a top-N selection's).
rt::Value f_ex_run_select(const rt::Value& ctx, const rt::Value& query, const rt::Value& parent,
                          bool* in_order = nullptr);
rt::Value f_ex_apply_limits(const rt::Value& ctx, const rt::Value& query, const rt::Value& parent,
                            const rt::Value& entries, bool raw);
rt::Value f_ex_project(const rt::Value& ctx, const rt::Value& query, const rt::Value& environment);
// Given a statement context, a fault of comparing the rows (records of other
// shapes, values nested too deep) becomes its error and nothing is kept.
rt::Value f_ex_distinct_entries(const rt::Value& entries, const rt::Value& types, const rt::Value& ctx = rt::Value());
// The sort key values of an output row: its values at the "out" keys' positions.
rt::Value f_ex_out_keys(const rt::Value& query, const rt::Value& values);

// ---- Grouping and aggregates ------------------------------------------------------------------

// One group record (sql/executor/generated/records.h) per group, in order of
// first appearance.
rt::Value f_ex_group_rows(const rt::Value& ctx, const rt::Value& query, const rt::Value& parent,
                          const rt::Value& rows);
// The same over rows handed one by one to the visitor the feed is given.
using RowFeed = std::function<void(const RowVisitor& visit)>;
rt::Value f_ex_group_each(const rt::Value& ctx, const rt::Value& query, const rt::Value& parent, const RowFeed& feed);
// The same, each group record handed to `each_group` as soon as its finals
// are made, and let go after, until it answers false; returns nothing.
void f_ex_group_each(const rt::Value& ctx, const rt::Value& query, const rt::Value& parent, const RowFeed& feed,
                     const RowVisitor& each_group);
rt::Value f_ex_agg_init(const rt::Value& descriptor);
rt::Value f_ex_agg_step(const rt::Value& ctx, const rt::Value& descriptor, const rt::Value& state,
                        const rt::Value& environment);
rt::Value f_ex_agg_step_vals(const rt::Value& ctx, const rt::Value& descriptor, const rt::Value& state,
                             const rt::Value& values);
rt::Value f_ex_agg_final(const rt::Value& ctx, const rt::Value& descriptor, const rt::Value& state);
bool f_ex_agg_ordered(const rt::Value& descriptor);

// ---- Set operations and recursive queries -------------------------------------------------------

// The entries [row, sort key values] of a set operation or recursive query.
rt::Value f_ex_run_setop(const rt::Value& ctx, const rt::Value& query, const rt::Value& parent);
// The rows of a set operation or recursive query, not yet sorted or limited.
rt::Value f_ex_setop_rows(const rt::Value& ctx, const rt::Value& query, const rt::Value& parent);
rt::Value f_ex_run_recursive(const rt::Value& ctx, const rt::Value& query, const rt::Value& parent);
// The rows of a plain UNION ALL (nothing to sort, cut, lock or count at its
// level) in its result types, handed to `visit` as its branches make them
// until it wants no more: the rest is left unmade. False, with nothing
// visited, for any other query.
bool f_ex_union_all_each(const rt::Value& ctx, const rt::Value& query, const rt::Value& parent,
                         const RowVisitor& visit);
// The first `wanted` rows of a UNION ALL, its own ORDER BY, OFFSET and
// LIMIT aside: its branches are read only as far as those rows need.
rt::Value f_ex_union_all_head(const rt::Value& ctx, const rt::Value& query, const rt::Value& parent, size_t wanted);
// The recursive query's rows handed to `visit` as the recursion adds them,
// until it wants no more; true when the recursion ran to its end, and then
// `rows` holds them all.
bool f_ex_recursive_each(const rt::Value& ctx, const rt::Value& query, const rt::Value& parent,
                         const RowVisitor& visit, rt::Value& rows);
// The rows with each value converted from its branch type to the result
// type, at the session's zone.
rt::Value f_ex_convert_rows(const rt::Value& ctx, const rt::Value& rows, const rt::Value& branch_types,
                            const rt::Value& result_types);
rt::Value f_ex_distinct_rows(const rt::Value& ctx, const rt::Value& rows, const rt::Value& types);

// ---- Cursors --------------------------------------------------------------------------------

bool f_cu_simple(const rt::Value& query);
rt::Value f_cu_find(const rt::Value& session, const rt::Value& name);
// The cursor, or null after 34000 "cursor \"%s\" does not exist".
rt::Value f_cu_named(const rt::Value& ctx, const rt::Value& name);
rt::Value f_cu_drop(const rt::Value& session, const rt::Value& cursor);
// The row description columns of a cursor's rows, as FETCH and a protocol
// Describe of the cursor's portal send them.
rt::Value f_cu_columns(const rt::Value& cursor);
// Runs the query to the end and appends the new cursor_record at position 0.
rt::Value f_cu_open(const rt::Value& ctx, const rt::Value& name, const rt::Value& query, bool scroll, bool hold,
                    bool binary, const rt::Value& text);
// pg_cursors: one row per open cursor of the session, in list order.
rt::Value f_cu_catalog_rows(const rt::Value& session);
bool f_cu_backward(const rt::Value& ctx, const rt::Value& cursor);
// The 1-based positions a FETCH or MOVE visits; moves the cursor. count null is ALL.
rt::Value f_cu_steps(const rt::Value& ctx, const rt::Value& cursor, std::string_view direction,
                     const rt::Value& count);
rt::Value f_cu_plan_fetch(const rt::Value& ctx, const rt::Value& fetch);
// [rows, "FETCH n"] or [[], "MOVE n"], or null after an error.
rt::Value f_cu_fetch(const rt::Value& ctx, const rt::Value& fetch);
rt::Value f_cu_close(const rt::Value& ctx, const rt::Value& statement);
// DECLARE over the planned query (null when the statement is no query, whose
// command word then names it in 42P11).
rt::Value f_cu_declare(const rt::Value& ctx, const rt::Value& statement, const rt::Value& query,
                       const rt::Value& word);

// The keys on which a join step hashes its right side, shared by the
// executor's joins and EXPLAIN, which shows the same decision.
struct HashPlan {
  std::vector<rt::Value> left, right;  // key expressions, pairwise
  std::vector<rt::Value> types;        // each key's comparison type
  // The key conjuncts, each with its left side's operand first, and the
  // positions of the conjuncts that are keys.
  rt::ValueList conditions;
  std::vector<size_t> positions;
};

// The keys of a join step, decided from the plan before any row is read:
// the equality conjuncts between the left side's entries and those of
// `right_item`; none for a lateral right side, read once per left row.
HashPlan step_hash_plan(const rt::Value& query, const rt::Value& right_item, const rt::Value& conjuncts,
                        const std::vector<int64_t>& left);

}  // namespace pg_library
