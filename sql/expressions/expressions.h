// The SQL engine's expression stage: f_ex_eval computes one bound expression
// (the binder's bound nodes) for one row environment, and the operator
// kernels beneath it compute integer, numeric, float, date/time, comparison,
// pattern, domain and range results from values. Beside them live subquery
// expressions, calls of user-defined functions and the catalogue-aware text
// and binary input of records and enums.
//
// Nothing here raises for bad SQL input: a failure is recorded as the
// statement's first error in its context (sql/base/errors.h) and the step
// yields null; callers test f_ex_failed. Raised failures are kept for broken
// invariants (a malformed node) and for the budgets.
//
// What sits below is called directly (the catalogue's reg* lookups, the
// session's zone from the binder, the roles). The session's run-time
// settings live here, so that current_setting and set_config read and change
// them in place. Where SQL itself recurses, a row calls a later stage
// directly through the re-entries declared below, each defined by the stage
// named beside it: a subquery runs in the executor, a SQL function body is
// planned and run by the statement entry, and a procedural function runs in
// the procedural language. Every node family is evaluated here; none is
// registered from a later stage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sql/expressions/generated/settings.h"
#include "sql/roles/roles.h"
#include "sql/time/time.h"
#include "value/runtime.h"

namespace pg_library {

// ---- Re-entries: SQL's own recursion, defined by later stages -----------------------

// Defined by the executor (sql/executor): the rows of a bound query run with
// parent as its parent environment, each a list of output values; an empty
// list once the statement has failed. A subquery expression runs its query.
rt::Value f_ex_run_query(const rt::Value& ctx, const rt::Value& query, const rt::Value& parent);
// Defined by the executor: where the query's rows stream as they are made
// (a plain SELECT block), true with `first` its first row, or null when it
// has none, and nothing after that row made; false, with nothing run, else.
bool f_ex_first_row(const rt::Value& ctx, const rt::Value& query, const rt::Value& parent, rt::Value& first);
// Defined by the statement entry (sql/dml): a statement_plan for a parsed
// statement, and its execution_result. A SQL function body runs its
// statements through them.
rt::Value f_dm_plan(const rt::Value& ctx, const rt::Value& tree);
rt::Value f_dm_execute(const rt::Value& ctx, const rt::Value& plan);
// A statement a routine's body runs, run as f_dm_execute runs it but
// holding pauses (rt::PauseHold) unless it is a plain read: a read the
// routine runs pauses as any read does, and a pause asked for inside its
// writes and definitions waits for their end.
rt::Value f_dm_execute_in_routine(const rt::Value& ctx, const rt::Value& plan);
// The command word of a transaction command (BEGIN, COMMIT, ROLLBACK,
// SAVEPOINT, RELEASE, ROLLBACK TO), which no routine's body may run; null
// for any other statement.
rt::Value f_dm_transaction_word(const rt::Value& tree);
// Defined by the procedural language (sql/procedural): a call of a plpgsql
// function or procedure, [rows, column types], or null after recording the
// error; and the same call read as an expression reads it
// (f_ex_proc_run_one), without making the result's rows, spending the
// nesting levels and memory scope of a routine call itself.
rt::Value f_pl_call(const rt::Value& ctx, const rt::Value& proc, const rt::Value& args);
// For a SECURITY DEFINER routine, the slots of the context its body runs in
// take its owner: current_user answers the owner's name and privileges are
// checked as the owner's (unless checks are off).
void f_ex_run_as_owner(const rt::Value& ctx, const rt::Value& proc, rt::ValueList& slots);
rt::Value f_pl_call_one(const rt::Value& ctx, const rt::Value& proc, const rt::Value& args, rt::Value& type);

// ---- Run-time settings ------------------------------------------------------------------

rt::Value f_dm_guc_table();
rt::Value f_dm_settings_rows(const rt::Value& session);
// f_dm_guc_def, f_dm_guc_get and f_dm_guc_set are the roles stage's
// re-entries (sql/roles/roles.h), defined here.
rt::Value f_dm_session_guc(const rt::Value& session, const rt::Value& name);
rt::Value f_dm_bool_setting(const rt::Value& text);
rt::Value f_dm_restore_gucs(const rt::Value& session, const rt::Value& saved);
rt::Value f_dm_txn_gucs(const rt::Value& session);
rt::Value f_dm_end_locals(const rt::Value& session);
// Marks a setting the open transaction changed for itself (SET LOCAL,
// set_config(..., true)): its value reverts when the transaction ends.
rt::Value f_dm_note_local(const rt::Value& session, const rt::Value& name);

// C++ form of f_dm_guc_get.
rt::Value guc_value(const rt::Value& session, std::string_view name);
// The shared display-name text of a setting row, or null for a name not in
// the table.
rt::Value guc_display(std::string_view name);
// Removes the settings entry of exactly this name, if any.
void guc_remove(const rt::Value& session, std::string_view name);
// ASCII lower case, as setting keys compare.
std::string guc_lower(std::string_view s);
// A timeout setting's text in milliseconds (no unit means ms; us, ms, s,
// min, h and d are read), or -1 when it is not one.
int64_t f_dm_timeout_ms(const rt::Value& text);

// The modes of a transaction that begins now: the session's
// default_transaction_isolation, and whether its
// default_transaction_read_only and default_transaction_deferrable are on.
struct TxnDefaults {
  rt::Value isolation;
  bool read_only, deferrable;
};
TxnDefaults f_dm_txn_defaults(const rt::Value& session);

// Whether the open transaction's isolation level may become `level`, or
// its mode read-only or read-write, now; false after recording PostgreSQL's
// 25001 (after the first query, or inside a savepoint).
bool f_dm_may_set_isolation(const rt::Value& ctx, const rt::Value& level);
bool f_dm_may_set_read_only(const rt::Value& ctx, bool read_only);
bool f_dm_may_set_deferrable(const rt::Value& ctx);


// ---- The evaluator --------------------------------------------------------------------

rt::Value f_ex_eval(const rt::Value& ctx, const rt::Value& node, const rt::Value& env);
// Queues [channel, payload] for delivery at commit, once per transaction
// however often it is sent (NOTIFY and pg_notify); false after 22023 for an
// empty or 64-byte channel or an 8000-byte payload.
bool f_dm_notify(const rt::Value& ctx, const rt::Value& channel, const rt::Value& payload);
rt::Value f_ex_eval_args(const rt::Value& ctx, const rt::Value& nodes, const rt::Value& env);
rt::Value f_ex_system_value(const rt::Value& version, const rt::Value& column);
rt::Value f_ex_in_result(bool found, bool saw_null, bool negated);
// The non-null values of an IN subquery that reads no enclosing row, in the
// comparison type, sorted by its order and without repeats: what an index
// probes for `column IN (subquery)`. A plan run keeps them with the
// subquery's rows. Null after an error.
rt::Value f_ex_in_sub_values(const rt::Value& ctx, const rt::Value& node, const rt::Value& env);
// The candidates of an ANY/ALL over a subquery that reads no enclosing row,
// converted to the comparison type, as this plan run keeps them after their
// first evaluation (false: none kept); keep_candidates keeps them.
bool f_ex_kept_candidates(const rt::Value& ctx, const rt::Value& quant, rt::Value& candidates);
// The rows of a subquery that reads enclosing rows, run in this
// environment or, where an earlier evaluation of this plan run read the same
// enclosing values, the rows it gave.
rt::Value f_ex_correlated_rows(const rt::Value& ctx, const rt::Value& query, const rt::Value& env);
// Whether a bound tree (a query when root_is_query, else an expression)
// gives the same values and errors whenever the rows it reads are the same:
// no volatile built-in, user routine, FROM function, WITH query or
// aggregate of an enclosing query anywhere in it.
bool f_ex_follows_reads(const rt::Value& root, bool root_is_query);
void f_ex_keep_candidates(const rt::Value& ctx, const rt::Value& quant, const rt::Value& candidates);
// The kept entries of this plan run (ctx slot once, a list that is not one
// yet made one): [node, ..., kind] records, found by node identity. The
// first is the run's index of them by node (a native object, [index, null,
// "index"], which matches no node); f_ex_once_find finds the first entry of
// a node through it, or -1.
rt::ValueList& f_ex_once_entries(rt::Value& slot);
int64_t f_ex_once_find(rt::ValueList& entries, const rt::Value& node);
// The same for the node's entry whose kind (its third slot) is `kind`.
int64_t f_ex_once_find(rt::ValueList& entries, const rt::Value& node, std::string_view kind);
// The slot of this plan run where an ANY/ALL over a subquery that reads
// enclosing rows keeps what it made from its last rows; null outside a
// plan run or for a subquery that reads none.
rt::Value* f_ex_correlated_scratch(const rt::Value& ctx, const rt::Value& quant);
// The hashed_form (sql/base/generated/session.h) of an EXISTS or IN
// sublink whose subquery reads enclosing rows, and reads them only through
// WHERE conjuncts that are equalities `own column = expression of
// enclosing rows` of hashable types, that read none of its own rows, or
// (beside at least one such equality) other non-volatile conditions, or
// null: the subquery then runs once, uncorrelated, and each outer row that
// passes the second kind probes the key values (for IN, with the values of
// each key), testing the third on the key's rows, as PostgreSQL's hashed
// SubPlan or semi-join with a join filter does.
rt::Value f_ex_hashed_form(const rt::Value& node);
// Appends a byte encoding of one non-null int, text or boolean value, equal
// for equal values, to a hash or sort key; false for a value that has none.
bool ex_encode_key(std::string& out, const rt::Value& v);
// Types whose equality is equality of ex_encode_typed_key's encoding.
bool ex_typed_key_type(const rt::Value& type);
// Appends the encoding of one non-null value of the type, equal exactly for
// values the type's equality finds equal: a float by its rank (0 and -0,
// every NaN, meet), a numeric by its digits without trailing zeros and
// their power of ten (1, 1.0 and 1.00 meet; NaN meets NaN); any other value
// as ex_encode_key does. False for a value that has none.
bool ex_encode_typed_key(std::string& out, const rt::Value& v, const rt::Value& type);
// The container of type `type` (an array, or jsonb 3802) after
// c[...] := value, the subscripts computed: a list of [lower, upper, slice
// flag], integers for an array (a missing bound null) and texts or
// integers for jsonb; `value` converted already. Null after an error.
rt::Value f_ex_assign_into(const rt::Value& ctx, int64_t type, const rt::Value& base, bool integer_first,
                           const rt::Value& subscripts, const rt::Value& value);
// [rows, parent, aggregates]: a fresh row environment.
rt::Value f_ex_env(const rt::Value& rows, const rt::Value& parent, const rt::Value& aggregates);

// ---- Integer and numeric arithmetic -------------------------------------------------------

// The value when it lies within the type's range, else null after 22003
// "<type> out of range".
rt::Value f_ex_int_result(const rt::Value& ctx, const rt::Value& type, const rt::Value& value);
// + - * / % of two non-null operands of the result type (an integer type or
// numeric); null after 22003 or 22012.
rt::Value ex_arith_values(const rt::Value& ctx, const rt::Value& type, std::string_view op, const rt::Value& left,
                          const rt::Value& right);
// Unary minus of a non-null value of the type.
rt::Value ex_negate_value(const rt::Value& ctx, const rt::Value& type, const rt::Value& value);

// ---- Floats and powers ----------------------------------------------------------------------

rt::Value f_ex_float_range(const rt::Value& ctx, std::string_view word);
rt::Value f_ex_float_pow(const rt::Value& ctx, const rt::Value& format, const rt::Value& base,
                         const rt::Value& exponent);
// + - * / ^ of two non-null bit patterns of the result type (real or double).
rt::Value ex_farith_values(const rt::Value& ctx, const rt::Value& type, std::string_view op, const rt::Value& x,
                           const rt::Value& y);

// ---- Comparisons ------------------------------------------------------------------------------

int f_ex_cmp_code(std::string_view op, const rt::Value& type);
bool f_ex_cmp_coded(int code, int c);
bool f_ex_cmp_result(std::string_view op, int c);
// The three-way order of two non-null values of one type (compare_values).
// A fault of it (records whose columns differ in type or number, values
// nested too deep) becomes the statement's error; the order is given all
// the same.
int ex_compare_values(const rt::Value& ctx, const rt::Value& type, const rt::Value& a, const rt::Value& b);
// ex_compare_values, on the integer fast path for a code of 10 or more.
int ex_compare_coded(const rt::Value& ctx, int code, const rt::Value& type, const rt::Value& a, const rt::Value& b);
// op ANY / ALL over candidate values already of the comparison type; null
// candidates count as unknown. True, false or null.
rt::Value ex_quantified(const rt::Value& ctx, std::string_view op, const rt::Value& type, const rt::Value& left,
                        const rt::Value& candidates, bool all);

// ---- Dates, times and zones ----------------------------------------------------------------------

rt::Value f_ex_num_value(const rt::Value& type, const rt::Value& value);
// Date/time arithmetic of two non-null operands by their types.
rt::Value ex_tarith_values(const rt::Value& ctx, std::string_view op, const rt::Value& left,
                           const rt::Value& left_type, const rt::Value& right, const rt::Value& right_type);
// AT TIME ZONE of a non-null timestamp (1114) or timestamptz (1184) value.
rt::Value ex_atzone_value(const rt::Value& ctx, const rt::Value& value, const rt::Value& value_type,
                          const rt::Value& zone);

// ---- LIKE ------------------------------------------------------------------------------------------

// Whole-subject match of code points; escape -1 for none.
bool f_ex_like_match(std::u32string_view subject, std::u32string_view pattern, int64_t escape);
// [NOT] [I]LIKE of non-null texts; escape null for the default backslash.
rt::Value ex_like_values(const rt::Value& ctx, const rt::Value& subject, const rt::Value& pattern,
                         const rt::Value& escape, bool has_escape, bool case_insensitive, bool negated);

// ---- Domains, geometry, ranges, multiranges ---------------------------------------------------------

rt::Value f_ex_domain_check(const rt::Value& ctx, const rt::Value& node, const rt::Value& value);
// A conversion_result turned into its value, or null after recording it.
rt::Value ex_take(const rt::Value& ctx, const rt::Value& result);
// A non-null value converted between types at the session's zone (typmod
// -1), or null after recording the failed conversion.
rt::Value ex_convert(const rt::Value& ctx, const rt::Value& value, const rt::Value& from, const rt::Value& to,
                     bool explicit_cast);

// [names, types, typmods] of the fields of a table's row type or a
// composite type, or null for any other type.
rt::Value f_ex_type_fields(const rt::Value& ctx, const rt::Value& type);

// ---- User-defined function calls ------------------------------------------------------------------

// Each call spends limits::kCallLevels of the engine-wide nesting budget
// (limits::kNestingDepth): past it the call fails 54001 "stack depth limit
// exceeded" instead of recursing on the native stack.
rt::Value f_ex_proc_by_oid(const rt::Value& ctx, const rt::Value& oid);
rt::Value f_ex_proc_in_args(const rt::Value& proc);
rt::Value f_ex_proc_in_types(const rt::Value& proc);
rt::Value f_ex_proc_statements(const rt::Value& proc);
rt::Value f_ex_proc_ctx(const rt::Value& ctx, const rt::Value& proc, const rt::Value& args);
// After a statement of a SQL body was planned in the routine's context
// (f_ex_proc_ctx): false with 42P02 stored when it named a parameter past
// the routine's input arguments, which no call can give.
bool f_ex_proc_params_known(const rt::Value& routine_ctx, const rt::Value& proc);
// [rows, column types] of the last statement of the body, or null.
rt::Value f_ex_proc_run(const rt::Value& ctx, const rt::Value& proc, const rt::Value& args);
// A call as an expression reads it: the first value of the first row (null
// for none, or after the error), with type set to its column's type when
// the result names one (else left as given).
rt::Value f_ex_proc_run_one(const rt::Value& ctx, const rt::Value& proc, const rt::Value& args, rt::Value& type);
// The first value of a call result's first row, its type as above.
rt::Value f_ex_call_first(const rt::Value& result, rt::Value& type);
rt::Value f_ex_proc_rows(const rt::Value& ctx, const rt::Value& proc, const rt::Value& args, const rt::Value& types);
rt::Value f_ex_proc_value(const rt::Value& ctx, const rt::Value& value, const rt::Value& from, const rt::Value& to);

// ---- JSON and regular expressions ----------------------------------------------------------

// The JSON text of a value of the type (null gives "null"), and its jsonb
// value (null gives the JSON null; null after recording a failed read).
rt::Value f_ex_to_json(const rt::Value& ctx, const rt::Value& type, const rt::Value& value);
rt::Value f_ex_to_jsonb(const rt::Value& ctx, const rt::Value& type, const rt::Value& value);
// The text a JSON key or string takes of a value: the type's output in the
// session's zone, regclass and its kin as the object's name.
rt::Value f_ex_json_text(const rt::Value& ctx, const rt::Value& type, const rt::Value& value);
// A SQL/JSON path function by name over [target, path, vars, silent]: a
// boolean, a jsonb value, null, or for jsonb_path_query the item list.
rt::Value f_ex_path_call(const rt::Value& ctx, std::string_view name, const rt::ValueList& args);
// The rows of a JSON set-returning call (an srf_signature or srf_call) for
// its argument values: elements, members, keys, path items, populated records.
rt::Value f_ex_json_rows(const rt::Value& ctx, const rt::Value& call, const rt::Value& arguments);

// While one lives, the thread's regular expressions keep their compiled
// patterns in a cache of their own: a statement run in another's pause
// leaves the paused statement's cache, and the match it may be inside, as
// they were.
class RegexCacheAside {
 public:
  RegexCacheAside() noexcept;
  ~RegexCacheAside();
  RegexCacheAside(const RegexCacheAside&) = delete;
  RegexCacheAside& operator=(const RegexCacheAside&) = delete;
};
// The rows of regexp_matches and regexp_split_to_table.
rt::Value f_ex_regexp_set(const rt::Value& ctx, std::string_view name, const rt::Value& arguments);
// string_to_array of a non-null string: the one-dimensional text array of
// its fields between delimiters (each equal to null_string made null).
rt::Value f_ex_string_to_array(const rt::Value& string, const rt::Value& delimiter, const rt::Value& null_string);

// ---- Record and enum input ---------------------------------------------------------------------------

rt::Value f_ex_type_in(const rt::Value& ctx, const rt::Value& type, const rt::Value& typmod, const rt::Value& text);
rt::Value f_ex_record_in(const rt::Value& ctx, const rt::Value& type, const rt::Value& text);
rt::Value f_ex_enum_in(const rt::Value& ctx, const rt::Value& type, const rt::Value& text);
rt::Value f_ex_enum_labels(const rt::Value& ctx, const rt::Value& type);
// The error pair 55P04 for the first of the given labels of an enum type
// (enum_entry records) that ALTER TYPE ... ADD VALUE added in the session's
// open transaction, which may not be used before it commits; null when every
// one was committed or came with the CREATE TYPE of this transaction.
rt::Value f_ex_enum_uncommitted(const rt::Value& ctx, const rt::Value& type, const rt::ValueList& entries);
rt::Value f_ex_type_recv(const rt::Value& ctx, const rt::Value& type, const rt::Value& typmod,
                         const rt::Value& bytes);

}  // namespace pg_library
