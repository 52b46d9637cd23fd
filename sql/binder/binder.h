// The SQL engine's binder: it turns the parse trees of queries and of every
// expression a statement carries into bound queries (query_record) and bound
// expression trees (bound_node) whose names and types are resolved. The
// slots of every record it makes are named in sql/binder/generated/nodes.h;
// later stages read them there.
//
// Bad input never raises: the first SQL error is stored in the
// statement_context (f_ex_fail) and every function returns null once the
// statement has failed, so callers test f_ex_failed after each call.
// Binding recursion follows the parse tree; each step spends from the
// statement's nesting budget, limits::kNestingDepth (54001 past it), which
// the executor's nested queries share.
//
// The binder chooses no access path: where one may serve (a table entry
// under WHERE conditions, the inner side of a join) it notes an
// access_request in the statement context, and the planner (sql/planner)
// fills the path once the statement is bound. Later stages join by calling
// the binder, never by registering with it: what a binding needs of the
// session (its zone for timestamptz literals) it reads from the statement
// context itself.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sql/binder/generated/nodes.h"
#include "sql/binder/generated/records.h"
#include "sql/catalog/catalog.h"
#include "sql/roles/roles.h"
#include "sql/time/time.h"
#include "value/runtime.h"

namespace pg_library {

// ---- Nodes ----------------------------------------------------------------------

// ["const", type, value].
rt::Value f_ex_const(int64_t type, rt::Value value);
// Notes in the statement context that binding or planning chose by the value
// of a literal (ctx value_reads): the plan is not one for other literals.
// Every such choice must note it (an int literal's type aside, which the
// kept plans check themselves): the texts of one shape share a plan made
// without it (sql/server/plan_cache.cpp).
void f_ex_note_value_read(const rt::Value& ctx);
bool f_ex_chose_by_value(const rt::Value& ctx);
// Whether a value is a list of at least two items whose first is a text.
bool f_ex_is_node(const rt::Value& value);
// Appends the operand nodes of a bound node to out: only the slots that hold
// bound operands, never constants' values, name or type lists, nor the
// queries of sublinks and subquery sources.
void f_ex_operands(const rt::Value& node, std::vector<rt::Value>& out);
// Whether a bound tree refers to a set-returning call of its own query level.
bool f_ex_has_srf(const rt::Value& node);
// Whether a bound query reads a column of an enclosing query anywhere in
// its tree. A column read from a subquery nested inside counts too, even
// where it only reaches this query; so does reading the work table of a
// recursive query, whose rows change between runs.
bool f_ex_reads_enclosing(const rt::Value& query);
// Calls `visit` with each column reference (var, wholerow) and each
// aggregate of an enclosing query (an agg with levels_up) under `root` (a
// query when root_is_query, else an expression) and the number of query
// levels between root's and the node's (sublink queries and FROM subqueries
// each add one); stops, answering true, when visit does.
bool f_ex_walk_levels(const rt::Value& root, bool root_is_query,
                      const std::function<bool(const rt::Value& node, int64_t depth)>& visit);
// As f_ex_walk_levels, visiting every tagged node (a list whose first item
// is a text) and every range table entry as well.
bool f_ex_walk_nodes(const rt::Value& root, bool root_is_query,
                     const std::function<bool(const rt::Value& node, int64_t depth)>& visit);
// What a bound query reads from outside itself: nothing, only rows of
// enclosing query levels, or the work table of a recursive query around it.
enum class OuterReads { kNone, kEnclosingRows, kWorkTable };
OuterReads f_ex_outer_reads(const rt::Value& query);
// The depth of a set-returning call whose arguments are these nodes: 1 +
// the greatest depth (srf_call slot) of the calls of srf_calls that the
// arguments refer to, 1 when they refer to none. The same operand walk.
int64_t f_ex_srf_depth(const rt::Value& arguments, const rt::Value& srf_calls);
// A query_record with its initial values, every list slot a new list.
rt::Value f_ex_new_query();
// Replaces each output of a FROM subquery or view (at every level of the
// query) that nothing reads by a null of its type, as PostgreSQL drops such
// columns, so that it is never evaluated; outputs the subquery's rows depend
// on stay (unread_outputs.cpp). For a query about to run, never for one
// whose text is kept.
void f_ex_drop_unread_outputs(const rt::Value& ctx, const rt::Value& query);
// The conjuncts of a WHERE with each EXISTS conjunct whose subquery filters
// its rows by conditions on the rows around it alone split in two: an
// EXISTS of those conditions and the EXISTS without them (exists_lift.cpp).
// Null when no conjunct splits.
rt::Value f_ex_lifted_conjuncts(const rt::Value& where);
// Turns each outer join of the query's FROM trees whose null-extended rows
// a WHERE conjunct or the ON condition of a join above drops (a condition
// null or false whenever the entry's columns are all null) into the inner,
// LEFT or RIGHT join that makes the same rows (outer_joins.cpp), and notes
// the index path of a join that may now probe one.
void f_ex_reduce_outer_joins(const rt::Value& ctx, const rt::Value& query);
// Moves each WHERE conjunct that reads the columns of one FROM subquery or
// view alone into that subquery (into each branch of a set operation, into
// a grouped query's WHERE or HAVING), rewritten over its outputs, where the
// rows it keeps stay the same; then on down through the subqueries whose
// WHERE grew (pushed_conjuncts.cpp). For a query about to run, never for
// one whose text is kept.
void f_ex_push_conjuncts(const rt::Value& ctx, const rt::Value& query);
// Leaves unplanned the index path of each INNER or LEFT join of two tables
// whose outer side is estimated at least as large as the joined table, so that the
// join hashes the table instead of probing its index per outer row
// (join_method.cpp). Run once the WHERE is bound and the joins reduced.
void f_ex_choose_join_methods(const rt::Value& ctx, const rt::Value& query);
// The same for a query whose WHERE grew once its joins were chosen (a
// conjunct moved into it): a join left to hash whose outer side is now
// estimated small probes its index again.
void f_ex_rechoose_join_methods(const rt::Value& ctx, const rt::Value& query);
// Whether a condition is a comparison of this level's columns and constants,
// of integers widened at most or of one type whose comparisons cannot fail:
// it reads no other level and raises nothing, so it may be tested in any
// order.
bool f_ex_plain_comparison(const rt::Value& c);
// Turns the query's one FROM item around when it is an INNER join of two
// tables on an integer equality whose right table is estimated at four
// times the rows of its left or more, and no index of the right table keys
// the join: the right table is then read once and the left one hashed, as
// PostgreSQL hashes the smaller side. Only when every ON and WHERE conjunct
// is a plain comparison, the query neither limits nor locks, and neither
// table has row security: the rows are those of the join as written, in
// another order. For a query about to run, once its outputs are bound.
void f_ex_hash_smaller_side(const rt::Value& ctx, const rt::Value& query);
// For each WHERE conjunct `COALESCE(l, r) = k` over a FULL JOIN USING's
// merged column, k a constant or parameter, the equalities `l = k` and
// `r = k`: the rows of each side that can reach a row the conjunct keeps.
// They narrow the sides' scans only; the conjunct stays in the query.
rt::Value f_ex_full_join_keys(const rt::Value& query, const rt::Value& conjuncts);

// ---- Queries and FROM -----------------------------------------------------------------

rt::Value f_ex_analyze_query(const rt::Value& ctx, const rt::Value& tree, const rt::Value& parent);
rt::Value f_ex_bind_from(const rt::Value& ctx, const rt::Value& query, const rt::Value& scope,
                         const rt::Value& item);
rt::Value f_ex_table_rte(const rt::Value& relation, const rt::Value& alias);

// ---- Row-level security (row_security.cpp) ----------------------------------------------------

// Whether row security applies to the statement for the table (42501 when
// the session's row_security is off and it would).
bool f_ro_rls_applies_to(const rt::Value& ctx, const rt::Value& relation);
// f_ro_policy_expr, a policy expression bound as a boolean over the table
// alone, is the roles stage's re-entry (sql/roles/roles.h), defined here.
// The condition rows must meet for every command letter given; null after
// an error.
rt::Value f_ro_rls_using(const rt::Value& ctx, const rt::Value& relation, const rt::Value& commands);
// The rls_check items of new rows for the command, and of SELECT when the
// statement reads them back.
rt::Value f_ro_rls_checks(const rt::Value& ctx, const rt::Value& relation, const rt::Value& command, bool reads);
rt::Value f_ro_and(const rt::Value& a, const rt::Value& b);
bool f_ro_reads_columns(const rt::Value& x);
// The visible partitions of a partitioned table, in relation order.
rt::Value f_ex_partitions(const rt::Value& ctx, const rt::Value& table);
// The read-only relation through which a query reads a partitioned table:
// every partition's row versions, with_oid adding the holding partition's
// OID after the values; partition information ["proxy", with_oid, table].
// Its row list stays null until a scan reads it (f_ex_proxy_rows), so a
// read that pruning narrows never gathers the rows of every partition.
rt::Value f_ex_partition_proxy(const rt::Value& ctx, const rt::Value& table, bool with_oid);
bool f_ex_is_proxy(const rt::Value& relation);
// A relation's row versions; for a proxy whose rows are not gathered, those
// of its partitions as the statement sees them now.
rt::Value f_ex_proxy_rows(const rt::Value& ctx, const rt::Value& relation);
// Narrows a proxy entry's rows to the partition that can hold a row whose
// key columns equal the constants of `equalities` ([column, value] pairs);
// unchanged unless every key column has one.
void f_ex_prune_proxy(const rt::Value& ctx, const rt::Value& entry, const rt::Value& equalities);
// The key constants (prune_key) and a proxy's partition information
// (proxy_info) are named in generated/records.h.
// A stored partition bound and its range sides' values are named in the
// catalogue's records (stored_list, stored_range, stored_hash, bound_datum).

// The type OIDs of a partitioned table's key columns, in key order.
rt::Value f_ex_part_key_types(const rt::Value& parent);
// 0 for MINVALUE, 2 for MAXVALUE, 1 for a value.
int f_ex_bound_rank(const rt::Value& datum);
// Bound datum tuples compared element by element under the key types.
int f_ex_bound_tuple_cmp(const rt::Value& types, const rt::Value& a, const rt::Value& b);
// List bound values compare equal, NULL equal to NULL.
bool f_ex_list_value_eq(const rt::Value& type, const rt::Value& a, const rt::Value& b);
// Whether a row of the parent with these values belongs to the bound (range
// by key tuple, list by value, hash by PostgreSQL's seeded row hash); a
// default bound holds none.
bool f_ex_bound_holds(const rt::Value& parent, const rt::Value& bound, const rt::Value& values);
// A range bound's lower side against a row's key of the parent (no null in
// it): negative or 0 when the side is at or below the key.
int f_ex_range_lower_vs_key(const rt::Value& parent, const rt::Value& bound, const rt::Value& values);
rt::Value f_ex_check_alias(const rt::Value& ctx, const rt::Value& query, const rt::Value& alias, int64_t position);
rt::Value f_ex_rename_columns(const rt::Value& ctx, const rt::Value& entry, const rt::Value& aliases,
                              int64_t position);
// The USING condition of a join of this kind ("inner", "left", "right",
// "full"); for "right" and "full" it also records the merged columns.
rt::Value f_ex_bind_using(const rt::Value& ctx, const rt::Value& query, const rt::Value& left_item,
                          const rt::Value& right_item, const rt::Value& names,
                          std::string_view kind);
rt::Value f_ex_rte_set(const rt::Value& item);
bool f_ex_item_lateral(const rt::Value& query, const rt::Value& item);
// The relation_record a FROM name reads, or null. Today the storage layer's
// own relation list; the catalogue replaces this one function.
rt::Value f_ex_find_relation(const rt::Value& ctx, const rt::Value& name);

// Views and function calls in FROM; each view expansion spends one level of
// the engine-wide nesting budget (54001 past it).
rt::Value f_ex_bind_view(const rt::Value& ctx, const rt::Value& query, const rt::Value& relation,
                         const rt::Value& item);
rt::Value f_ex_view_ast(const rt::Value& relation);
// For each column of a view, the index of the output of its freshly
// analysed query that it reads (the outputs widen when a table the query
// stars over gained columns since CREATE VIEW).
std::vector<size_t> f_ex_view_output_indexes(const rt::Value& analysed, const rt::Value& view_columns);
rt::Value f_ex_bind_function_rte(const rt::Value& ctx, const rt::Value& query, const rt::Value& scope,
                                 const rt::Value& item);

// ---- Select list ------------------------------------------------------------------------

rt::Value f_ex_bind_target(const rt::Value& ctx, const rt::Value& query, const rt::Value& scope,
                           const rt::Value& item);
rt::Value f_ex_add_output(const rt::Value& query, rt::Value node, const rt::Value& name);
// Records 54011 when a query level has more output columns than a target
// list may (limits::kMaxTargetEntries); true when within it.
bool f_ex_targets_fit(const rt::Value& ctx, size_t count);
rt::Value f_ex_add_output(const rt::Value& query, rt::Value node, const rt::Value& name, int64_t typmod);
// The typmod a bound expression keeps (columns, casts, and COALESCE,
// GREATEST, LEAST, ARRAY[...], subscripts and subqueries over them), else
// -1; with the parse tree it came from, also that of a cast literal.
int64_t f_ex_typmod_of(const rt::Value& node);
int64_t f_ex_written_typmod(const rt::Value& ctx, const rt::Value& tree, const rt::Value& node);
rt::Value f_ex_origin(const rt::Value& query, const rt::Value& node);


// ---- Expression text -------------------------------------------------------------------------

// The SQL text of a bound expression as the catalogue's definition
// functions print it; names are the column names by column number ("#VALUE"
// prints VALUE); fold shows an implicit cast of a constant as the converted
// constant. Never fails: null when any node of it cannot be printed.
rt::Value f_ex_deparse(const rt::Value& ctx, const rt::Value& node, const rt::Value& names, bool fold,
                       bool pretty = false);
rt::Value f_ex_const_text(const rt::Value& ctx, const rt::Value& type, const rt::Value& value);
// The same for a caller that prints some nodes itself (EXPLAIN's columns,
// aggregate references and subplans): special is asked first at every node
// and gives its text, or nothing to leave the node to the deparser. What
// neither can print shows as "?" in place.
using DeparseSpecial = std::function<std::optional<std::string>(const rt::Value& node)>;
std::string f_ex_deparse_with(const rt::Value& ctx, const rt::Value& node, const DeparseSpecial& special);
// The same with the fold and pretty choices of f_ex_deparse and the
// indentation of the catalogue's layout (-1: one line); null when a node
// neither the caller nor the deparser prints. The text may hold line-break
// marks that f_ex_without_breaks resolves once the whole text is made.
// names, when given, names the columns of the nodes left to the deparser
// as f_ex_deparse's names do.
rt::Value f_ex_deparse_special(const rt::Value& ctx, const rt::Value& node, const DeparseSpecial& special, bool fold,
                               bool pretty, int indent, const rt::Value* names = nullptr);
std::string f_ex_without_breaks(const std::string& printed);
// f_ex_view_text, the definition text of a view or materialized view as
// pg_get_viewdef prints it (PostgreSQL's layout, columns qualified by their
// FROM names), f_ex_figure_name, f_ex_type_oid_of and
// f_ex_expression_display are the catalogue's re-entries
// (sql/catalog/catalog.h), defined here.
// A bound expression over one table's columns (the table's range-table
// entry, or none) printed as f_ex_deparse prints it, with its subqueries
// in the layout of the view texts: columns of the table unqualified at the
// top, qualified inside a subquery. Null where f_ex_deparse or the view
// printer prints no text.
rt::Value f_ex_expression_text(const rt::Value& scratch, const rt::Value& node, const rt::Value& entries,
                               const rt::Value& names, bool fold, bool pretty);

// ---- Scopes, columns, parameters, literals ----------------------------------------------------

rt::Value f_ex_scope(const rt::Value& range_table, const rt::Value& parent, const rt::Value& aggregates,
                     const rt::Value& parameter_types);
rt::Value f_ex_bind_col(const rt::Value& ctx, const rt::Value& scope, const rt::Value& qualifier,
                        const rt::Value& name, int64_t position);
// The 0-based column, a system column number (-1 .. -6), or kNoColumn.
inline constexpr int64_t kNoColumn = -1000;
int64_t f_ex_rte_column(const rt::Value& entry, const rt::Value& name, bool qualified);
rt::Value f_ex_system_column(const rt::Value& name);
int64_t f_ex_system_column_type(int64_t column);
// The name of system column `column` (-1 ctid .. -6 tableoid); empty for another number.
std::string_view f_ex_system_column_name(int64_t column);
rt::Value f_ex_col_var(const rt::Value& ctx, const rt::Value& entry, size_t index, int64_t column,
                       int64_t levels_up);
rt::Value f_ex_var(const rt::Value& entry, size_t index, int64_t column, int64_t levels_up);
bool f_ex_col_denied(const rt::Value& ctx, const rt::Value& entry, int64_t column);
rt::Value f_ex_bind_whole(const rt::Value& scope, const rt::Value& alias);
rt::Value f_ex_wholerow(const rt::Value& entry, size_t index, int64_t levels_up);
rt::Value f_ex_bind_param(const rt::Value& ctx, const rt::Value& scope, int64_t number, int64_t position);
rt::Value f_ex_bind_literal(const rt::Value& lit);

// ---- Expressions ------------------------------------------------------------------------

rt::Value f_ex_bind(const rt::Value& ctx, const rt::Value& scope, const rt::Value& item);
rt::Value f_ex_bind_bool(const rt::Value& ctx, const rt::Value& scope, const rt::Value& item, std::string_view word);
int64_t f_ex_pos(const rt::Value& item);
// Where a parse expression's text starts, as PostgreSQL points at it: a cast
// or a binary operator starts where its (left) operand does.
int64_t f_ex_start_pos(const rt::Value& item);
rt::Value f_ex_type_label(const rt::Value& ctx, int64_t type);
rt::Value f_ex_op_missing(const rt::Value& ctx, std::string_view op, int64_t left, int64_t right, int64_t position);
rt::Value f_ex_srf_refuse(const rt::Value& ctx, const rt::Value& word, int64_t position);
// The common type of the nodes (705 ones skipped; none gives text), or -1
// after storing "<word> types %s and %s cannot be matched".
int64_t f_ex_common_type(const rt::Value& ctx, const std::vector<rt::Value>& nodes, std::string_view word,
                         int64_t position);

// ---- Types, coercion and operators ------------------------------------------------------------

rt::Value f_ex_coerce(const rt::Value& ctx, const rt::Value& node, int64_t target, int64_t typmod, bool is_explicit,
                      int64_t position);
// Domains: a value entering a domain is coerced to the base type and
// wrapped in a domcheck node per domain of the chain. f_ex_domain_base gives
// the resolved_type [base type, typmod, null] under every layer, null after
// the error.
rt::Value f_ex_coerce_domain(const rt::Value& ctx, const rt::Value& node, int64_t domain, bool is_explicit,
                             int64_t position);
rt::Value f_ex_domain_wrap(const rt::Value& ctx, const rt::Value& node, int64_t domain);
rt::Value f_ex_domain_base(const rt::Value& ctx, int64_t domain);
// The type a value of `type` is held as: a domain's base type under every
// layer (its values were checked on the way in), any other type itself;
// null after the domain's error.
rt::Value f_ex_held_type(const rt::Value& ctx, const rt::Value& type);
// The domain an expression bound in `scope` keeps, as PostgreSQL's types
// would name it (a domain cast, a column of a domain type, a field or a
// routine's output column declared with a domain, and COALESCE, CASE,
// GREATEST, LEAST, VALUES and set operations whose inputs all have that
// one domain), or 0: nodes carry the base type.
int64_t f_ex_domain_of(const rt::Value& ctx, const rt::Value& scope, const rt::Value& node);
// The domain output column `column` of an analysed query keeps, as
// f_ex_domain_of names it for the column's expression, or 0.
int64_t f_ex_query_output_domain(const rt::Value& ctx, const rt::Value& query, size_t column);
// The composite type a user routine declares for the record an expression
// bound in `scope` is (its call in a select list, or its row in FROM), or 0:
// such records carry the type record.
int64_t f_ex_routine_row_type(const rt::Value& ctx, const rt::Value& scope, const rt::Value& node);
// A domain CHECK bound as a boolean over VALUE, the one column of the base
// type; any other column reference fails as in any scope.
rt::Value f_ex_bind_domain_check(const rt::Value& ctx, int64_t base, int64_t typmod, const rt::Value& check);
// [true, [OID, typmod, serial kind]] or [false, [sqlstate, message]].
rt::Value f_ex_resolve_type(const rt::Value& ctx, const rt::Value& type_name);
rt::Value f_ex_bind_op(const rt::Value& ctx, std::string_view op, const rt::Value& left, const rt::Value& right,
                       int64_t position);
// The operators of geometric, range, multirange and array operands, and ||
// on arrays: kind "||", "cat", "append" or "prepend".
rt::Value f_ex_bind_geo_op(const rt::Value& ctx, std::string_view op, rt::Value left, rt::Value right,
                           int64_t position);
rt::Value f_ex_bind_range_op(const rt::Value& ctx, std::string_view op, rt::Value left, rt::Value right,
                             int64_t position);
rt::Value f_ex_bind_mr_op(const rt::Value& ctx, std::string_view op, rt::Value left, rt::Value right,
                          int64_t position);
rt::Value f_ex_bind_contains(const rt::Value& ctx, std::string_view op, rt::Value left, rt::Value right,
                             int64_t position);
rt::Value f_ex_bind_arrcat(const rt::Value& ctx, rt::Value left, rt::Value right, std::string_view kind,
                           int64_t position);

// ---- Grouping and aggregate calls ------------------------------------------------------------

bool f_ex_is_int_lit(const rt::Value& item);
// A constant other than an integer (a number, a string, null, true or
// false), which GROUP BY and ORDER BY refuse: also a parenthesised one or a
// negated number, but not one under a cast or a prefix +.
bool f_ex_is_other_lit(const rt::Value& item);
// A GROUP BY item in the FROM/WHERE scope: an ordinal or an output name
// gives that output's very expression; an input column wins over a name.
rt::Value f_ex_bind_group(const rt::Value& ctx, const rt::Value& query, const rt::Value& scope,
                          const rt::Value& item);
// Stores the first grouping violation of the node as the statement's error.
rt::Value f_ex_check_grouped(const rt::Value& ctx, const rt::Value& query, const rt::Value& node);
// Whether the name is one of the fourteen built-in aggregates; a call of
// one is always bound by f_ex_bind_agg.
bool f_ex_agg_name(std::string_view name);
rt::Value f_ex_bind_agg(const rt::Value& ctx, const rt::Value& scope, const rt::Value& item);
rt::Value f_ex_bind_agg_call(const rt::Value& ctx, const rt::Value& scope, const rt::Value& item);
rt::Value f_ex_add_agg(const rt::Value& aggregates, const rt::Value& descriptor);
// Structural equality of bound trees: same shapes, equal scalars, the same
// host objects.
bool f_ex_same(const rt::Value& a, const rt::Value& b);

// ---- Set-returning calls -------------------------------------------------------------------

// Whether the name is one of the 28 built-in set-returning functions.
bool f_ex_srf_name(std::string_view name);
// An assignment into base[subscripts...] (a parse tree's subscript items):
// for jsonb the subscripts as texts and the value as jsonb; for an array
// the subscripts bound as int4 and the value coerced to the element type,
// or to the array type for a slice; null after the error.
rt::Value f_ex_bind_subassign(const rt::Value& ctx, const rt::Value& scope, const rt::Value& base,
                              const rt::Value& subscripts, const rt::Value& value, int64_t position);
// The eight functions that populate records from JSON, and their signature:
// the base row type's columns, or those of a column definition list.
bool f_ex_populate_name(std::string_view name);
rt::Value f_ex_populate_signature(const rt::Value& ctx, const std::string& name, std::vector<rt::Value> args,
                                  int64_t position, const rt::Value& definitions);
// A set-returning call of the select list: appended to the query's
// srf_calls (scope slot 4) and replaced by an "srfref" node.
rt::Value f_ex_bind_srf(const rt::Value& ctx, const rt::Value& scope, const rt::Value& item);
// srf_signature of a call with bound arguments, or null after its error.
rt::Value f_ex_srf_signature(const rt::Value& ctx, const std::string& name, std::vector<rt::Value> args,
                             int64_t position);

// ---- WITH queries ------------------------------------------------------------------------

// Analyses and pushes the items of a WITH clause onto statement_context
// slot 10; returns the earlier length for f_ex_pop_ctes, null on failure.
rt::Value f_ex_push_ctes(const rt::Value& ctx, const rt::Value& with, const rt::Value& parent);
rt::Value f_ex_pop_ctes(const rt::Value& ctx, const rt::Value& saved);
rt::Value f_ex_find_cte(const rt::Value& ctx, const rt::Value& name);
rt::Value f_ex_cte_names(const rt::Value& ctx, const rt::Value& item, const rt::Value& output_names);
// Whether the parse tree holds a relation reference to the name at any depth.
bool f_ex_references(const rt::Value& tree, const rt::Value& name);

// ---- Conditions -----------------------------------------------------------------------------

// The AND-conjuncts of a bound condition, left to right; [] for null.
rt::Value f_ex_conjuncts(const rt::Value& condition);

// ---- Function calls -----------------------------------------------------------------------

// A function-call parse item bound as a built-in "func" node, a coalesce or
// nullif node, a constant, an operator node or a "ufunc" call of a user
// routine; null once the statement has failed.
rt::Value f_ex_bind_func(const rt::Value& ctx, const rt::Value& scope, const rt::Value& item);
// The shared immortal text of a built-in function key: the evaluator finds
// a "func" node's entry by the address of this text.
const rt::Value& f_ex_func_key(std::string_view key);
// Named notation rewritten into positional arguments (the call itself when
// no argument is named); null after 42601 or 42883.
rt::Value f_ex_named_call(const rt::Value& ctx, const rt::Value& call);
// [names, defaults of the trailing parameters] of a built-in, resp. of the
// first user routine of that name with a named input parameter; or null.
rt::Value f_ex_param_names(const rt::Value& name);
rt::Value f_ex_user_param_names(const rt::Value& ctx, const rt::Value& name);
// How a user routine of that name fits the arguments: 0 none does, 1 one
// does, 2 one fits each typed argument without a cast and each untyped
// literal as a string, and no other fits as well.
int f_ex_user_fit(const rt::Value& ctx, const rt::Value& name, const std::vector<rt::Value>& arguments);
// Whether the statement's error is one of a built-in's arguments' types or
// values (class 22 or 42; no budget, cancel or wait), which a user routine
// of the name may take instead; f_ex_user_takes_over answers whether one
// does for the call (a "func" tree), and then forgets the error.
bool f_ex_retryable(const rt::Value& ctx);
bool f_ex_user_takes_over(const rt::Value& ctx, const rt::Value& call, const std::vector<rt::Value>& arguments);
// The schema a call's name carries, "pg_catalog" (built-ins only) or
// "public" (user routines only); empty for an unqualified name.
std::string_view f_ex_call_schema(const rt::Value& call);
// Whether a call carries ORDER BY or FILTER.
bool f_ex_ordered_call(const rt::Value& call);
// [proc_record, argument nodes coerced to its input parameters, defaults
// filled in], or null after 42883 or 42725.
rt::Value f_ex_pick_proc(const rt::Value& ctx, const rt::Value& name, const std::vector<rt::Value>& arguments,
                         int64_t position);
// A "ufunc" node for a call of a user function, or null after the errors of
// resolution, 42809 for a procedure, or 0A000 for a trigger function.
rt::Value f_ex_bind_user_call(const rt::Value& ctx, const rt::Value& name, const std::vector<rt::Value>& arguments,
                              int64_t position);
// A call of a simple SQL function (one SELECT of one expression) bound as
// that expression over the coerced arguments, or null when it is not one.
rt::Value f_ex_inline_sql_call(const rt::Value& ctx, const rt::Value& proc, const rt::Value& arguments);
// Stores 42883 "function %s(%s) does not exist" with the argument types.
rt::Value f_ex_func_missing(const rt::Value& ctx, const rt::Value& name, const std::vector<rt::Value>& arguments,
                            int64_t position);
// Whether a built-in function key's value depends on more than its arguments.
bool f_ex_volatile_key(std::string_view key);
// Whether a bound expression uses only immutable operations: no volatile
// built-in, nothing of timestamptz, and user routines only when declared
// IMMUTABLE. f_ex_check_immutable stores 42P17 "functions in index
// expression must be marked IMMUTABLE" when it does not.
bool f_ex_immutable(const rt::Value& ctx, const rt::Value& node);
bool f_ex_check_immutable(const rt::Value& ctx, const rt::Value& node, int64_t position);

}  // namespace pg_library

namespace pg_library {
// The session's zone as the type layer's casts take it (seconds east for a
// fixed zone), and as a rule for wall-clock arithmetic (zone.cpp).
// Timestamptz literals bind in it.
rt::Value f_ex_offset(const rt::Value& ctx);
ResolvedZone ex_session_zone(const rt::Value& ctx);
// The zone document of the statement's server; none outside a server.
ZoneDocumentRef ex_zone_document(const rt::Value& ctx);
}  // namespace pg_library
