// The SQL engine's statement entry and row writers. f_dm_plan turns a
// statement tree into a statement_plan [kind, column descriptors, payload,
// command word] and f_dm_execute runs one into an execution_result [rows,
// command tag], both through the statement table (statements.cpp): one row
// per statement tag names its planner, its runner, its history and its
// privilege rule, so a statement family joins with one row and one unit.
// Every plan is built by the planner stage (sql/planner/planner.h); queries
// run in the executor, utility statements in the utility stage
// (sql/ddl/ddl.h), INSERT, UPDATE and DELETE in the row writers here:
// defaults, the row checks (NOT
// NULL, CHECK, unique and foreign keys, each an index probe where an index
// serves), the heap append that enters every index, and RETURNING. UPDATE
// and DELETE select their rows through an index path where one serves,
// compute every new row before the first write, stamp the old versions and
// run the referential actions of the keys that point at the table on an
// explicit work list. A row write in a read-only transaction is refused
// with 25006. Nothing here raises for bad input.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "sql/dml/generated/records.h"
#include "sql/expressions/expressions.h"
#include "sql/planner/planner.h"
#include "value/runtime.h"

namespace pg_library {

// ---- The statement table --------------------------------------------------------------------

// What a statement does to what outlives it. kRowWrite statements refuse in
// a read-only transaction while they are planned; kCatalogue ones refuse
// before their runner (25006), mark their transaction, whose commit then
// writes a full image, and give the current role what they create.
enum class StatementHistory { kRead, kRowWrite, kCatalogue };

// Who decides whether the session may run it: kBound, the table and column
// privileges checked while its queries are bound; kGate, the ownership and
// creation rules of the roles stage's gate (f_ro_gate) before it runs;
// kNone, nothing beyond what its plan checked (cursor statements and
// transaction control).
enum class StatementPrivilege { kBound, kGate, kNone };

using StatementStep = rt::Value (*)(const rt::Value& ctx, const rt::Value& tree);

// One row per statement tag the parser produces. plan binds and plans the
// tree into a statement_plan (null: a utility plan ["utility", [], tree, ""]
// whose payload is the tree); run executes the plan's payload into an
// execution_result (null: refused 0A000 "<word> is not supported by this
// engine"). word is the command word of messages and of DECLARE's 42P11.
struct StatementRoute {
  std::string_view tag;
  std::string_view word;
  StatementStep plan;
  StatementStep run;
  StatementHistory history;
  StatementPrivilege privilege;
};

// The row of a parse tree's tag, or null for a tag no row names.
const StatementRoute* f_dm_route(std::string_view tag) noexcept;
// Every row, in table order.
const StatementRoute* f_dm_routes(size_t& count) noexcept;
// The command word of a statement tree ("CREATE TABLE", "SELECT", ...) as a
// shared immortal text, or null when no row names its tag.
rt::Value f_dm_command_word(const rt::Value& tree);
// Whether the statement writes rows or the catalogue.
bool f_dm_is_write(const rt::Value& tree);

// ---- Planning and execution ----------------------------------------------------------------

// f_dm_plan and f_dm_execute, declared in sql/expressions/expressions.h as
// its re-entries, are defined here.
// The one output expression of a query plan that reads no table and makes
// exactly one row (no FROM, WHERE, grouping, ordering, limits, set
// operation or subquery) and whose result holds no row value, or null for
// any other plan: f_dm_eval_simple computes such a plan's value without the
// executor's road.
rt::Value f_dm_simple_output(const rt::Value& plan);
// The value of an expression of f_dm_simple_output, as executing its plan
// would give it in the one row; null after recording the error.
rt::Value f_dm_eval_simple(const rt::Value& ctx, const rt::Value& output);
// A utility statement's run: the gate its row asks for, then
// f_dm_utility_run: the read-only refusal of a catalogue statement, its
// runner, and the ownership of what it created. Null after the error.
rt::Value f_dm_utility(const rt::Value& ctx, const rt::Value& tree);

// ---- EXPLAIN ----------------------------------------------------------------------------------

// The explain_options of the parsed option pairs, or null after 42601 (an
// unknown option) or 22023 (a bad format or Boolean, TIMING without ANALYZE).
rt::Value f_xp_options(const rt::Value& ctx, const rt::Value& pairs);
// ["explain", [the "QUERY PLAN" column, json or text], explain_payload,
// "EXPLAIN"], the inner statement planned as if it stood alone.
rt::Value f_xp_plan(const rt::Value& ctx, const rt::Value& tree);
// [rows, "EXPLAIN"]: under ANALYZE after running the inner statement.
rt::Value f_xp_run(const rt::Value& ctx, const rt::Value& payload);
rt::Value f_dm_utility_run(const rt::Value& ctx, const rt::Value& tree);
// DECLARE plans its statement first: only a query plan opens a cursor.
rt::Value f_dm_declare_cursor(const rt::Value& ctx, const rt::Value& tree);

// ---- INSERT ---------------------------------------------------------------------------------

rt::Value f_dm_run_insert(const rt::Value& ctx, const rt::Value& plan);
// The referenced keys that an INSERT ... ON CONFLICT DO UPDATE changed:
// their referential actions run once all of the statement's rows are
// written, as PostgreSQL runs them after the statement. So are the checks
// of new rows' foreign keys to their own table, whose parent row may come
// later in the same statement.
struct ParentKeyChanges {
  struct Change {
    rt::Value relation, old_values, new_values, keys;
  };
  struct OwnReference {
    rt::Value relation, key, values;
  };
  std::vector<Change> changes;
  std::vector<OwnReference> own_references;
};
// 1 when the row was written, 0 when a condition (bound over the target,
// evaluated on the completed row) is not true, -1 after an error. A
// partitioned target's routing (f_dm_routing) may be given, found once per
// statement.
int64_t f_dm_insert_row(const rt::Value& ctx, const rt::Value& plan, const rt::Value& values,
                        const rt::Value& results, const rt::Value& condition = rt::Value(),
                        const rt::Value& partitions = rt::Value(), ParentKeyChanges* changes = nullptr);
// The same for a row the caller gives up: its values are moved, not copied.
int64_t f_dm_insert_row(const rt::Value& ctx, const rt::Value& plan, rt::Value&& values, const rt::Value& results,
                        const rt::Value& condition = rt::Value(), const rt::Value& partitions = rt::Value());

// A COPY's row writer for one run of rows in which no other statement
// runs: what the INSERT row writer judges for every row, judged once (no
// trigger, partition, view, condition, CHECK or foreign key; which keys are
// checked and where their holders are searched; the write's xid and
// command). A row it cannot write alone (a null for a NOT NULL column, a
// key some version holds, a default marker) and every row when `lean` is
// false go through f_dm_insert_row, so that the answers are that writer's.
struct CopyWriter {
  rt::Value plan, relation, command, xid;
  rt::Value routing;  // a partitioned target's, found once for the COPY (f_dm_routing)
  size_t width = 0;
  bool lean = false;
  std::vector<size_t> not_null;          // columns that refuse a null
  std::vector<rt::Value> keys;           // unique constraints checked, in constraint order
  std::vector<rt::Value> probes;         // the index each key's holders are searched in
  std::vector<rt::Value> trees;          // the constraints whose trees take an entry, in constraint order
  std::vector<ptrdiff_t> tree_key;       // per tree: its key's position in `keys`, or -1
  std::vector<std::vector<size_t>> key_columns;  // per key: its columns, when all are plain
  std::vector<rt::Value> key_lists;      // per key: the list its last row's key was made in
  // The write log's run of this relation's inserted versions, once a row
  // has started or joined it: later rows join it there.
  rt::ValueList* run = nullptr;
};
void f_dm_copy_writer(const rt::Value& ctx, const rt::Value& plan, CopyWriter& out);
// As f_dm_insert_row (no condition) for a row the caller gives up.
int64_t f_dm_copy_row(const rt::Value& ctx, CopyWriter& writer, rt::Value&& values, const rt::Value& results);

// ON CONFLICT for one proposed row of the plan, already completed with its
// defaults: -1 when no arbiter finds a live holder of the row's key (the
// caller inserts it), 0 when the row is skipped (DO NOTHING, a DO UPDATE
// whose WHERE is not true) or after an error, 1 when the holder was updated.
// The target is the plan's, or the partition a partitioned table's row was
// routed to, whose unique keys then arbitrate; checks are the target's.
// A changed referenced key goes to `changes`, or has its actions run at once
// when there is none.
int64_t f_dm_insert_conflict(const rt::Value& ctx, const rt::Value& plan, const rt::Value& target,
                             const rt::Value& checks, const rt::Value& values, const rt::Value& results,
                             ParentKeyChanges* changes = nullptr);
// The checks of a row routed to a partition: the partition's CHECK
// constraints bound over its own entry in place of the parent's, with the
// planned row-security entries before them and check-option entries after;
// null after an error.
rt::Value f_dm_partition_checks(const rt::Value& ctx, const rt::Value& partition, const rt::Value& planned);
// The live version that holds the unique key of these values, or null: for
// none, for a key with a null, and after an error (a pending holder records
// a lock wait).
rt::Value f_dm_key_holder(const rt::Value& ctx, const rt::Value& relation, const rt::Value& constraint,
                          const rt::Value& values);

// ---- Triggers -------------------------------------------------------------------------------

// Triggers (triggers.cpp) and event triggers (event_triggers.cpp). Events are
// letters: "i" INSERT, "u" UPDATE, "d" DELETE, "t" TRUNCATE; timings "b", "a"
// and "i" (INSTEAD OF). The functions run in the procedural language, a
// stage above this one, through the re-entries f_pl_fire_frames and
// f_pl_fire_event (below).
// CREATE, ALTER and DROP EVENT TRIGGER: [[], tag], or null after the error.
rt::Value f_ev_create(const rt::Value& ctx, const rt::Value& tree);
rt::Value f_ev_alter(const rt::Value& ctx, const rt::Value& tree);
rt::Value f_ev_drop(const rt::Value& ctx, const rt::Value& tree);
// The event-trigger versions the statement sees, in catalogue order.
rt::Value f_ev_visible(const rt::Value& ctx);
// Whether the database holds any event-trigger version, live or not.
bool f_ev_active(const rt::Value& ctx);
// The command tag event triggers filter a utility statement by, or null
// when they do not fire for it.
rt::Value f_ev_tag(const rt::Value& tree);
// Runs a utility statement inside its events: the statement's result, or
// null once an error is stored (by the statement or a trigger function).
rt::Value f_ev_run(const rt::Value& ctx, const rt::Value& tree, const rt::Value& tag);
// COPY FROM's statement bracket: before, the BEFORE STATEMENT triggers and
// a fresh AFTER ROW queue; after, the queued AFTER ROW events and the AFTER
// STATEMENT triggers with their transition tables. False after an error.
bool f_dm_statement_triggers(const rt::Value& ctx, const rt::Value& relation, std::string_view event, bool before);
// CREATE TRIGGER and DROP TRIGGER: [[], tag], or null after the error.
rt::Value f_tg_create(const rt::Value& ctx, const rt::Value& tree);
rt::Value f_tg_drop(const rt::Value& ctx, const rt::Value& tree);
// TRUNCATE with the statement triggers of the tables it names: every
// table's BEFORE TRUNCATE triggers, the truncation, then every table's AFTER
// TRUNCATE triggers. The result of f_dm_truncate, or null after the error.
rt::Value f_tg_run_truncate(const rt::Value& ctx, const rt::Value& tree);
// The visible trigger of that name on the table, or null.
rt::Value f_tg_find(const rt::Value& ctx, const rt::Value& table_oid, const rt::Value& name);
// The visible enabled triggers of the relation with this timing, level and
// event, in name order.
rt::Value f_tg_for(const rt::Value& ctx, const rt::Value& relation, std::string_view timing, bool row_level,
                   std::string_view event);
// Whether the UPDATE OF list of the trigger admits a write assigning these
// column positions (null: not an UPDATE).
bool f_tg_columns_hit(const rt::Value& trigger, const rt::Value& relation, const rt::Value& assigned);
// The values of the relation's live columns.
rt::Value f_tg_live_values(const rt::Value& relation, const rt::Value& values);
// Whether the relation is a partition at some depth below the table.
bool f_tg_is_below(const rt::Value& ctx, const rt::Value& ancestor, const rt::Value& relation);
// Whether the database defines any trigger: what reads a write's assigned
// columns runs only then.
bool f_tg_defined(const rt::Value& ctx);
// Whether a write to the target goes through f_tg_run_dml.
bool f_tg_has_any(const rt::Value& ctx, const rt::Value& target);
// A trigger or event-trigger function named after a built-in function that
// takes no arguments: records 42P17 "function NAME must return type
// RETURNS" and answers true; false when no built-in has that name.
bool f_tg_refuse_builtin(const rt::Value& ctx, const rt::Value& name, std::string_view returns);
// A row-writing statement with its triggers: BEFORE STATEMENT, the writer
// with a fresh AFTER ROW queue, the queued AFTER ROW events, AFTER
// STATEMENT. An UPDATE's statement triggers with UPDATE OF fire only when
// the columns its SET items assign (sets; null for every column) hold one
// of theirs. The writer's result, or null after an error.
rt::Value f_tg_run_dml(const rt::Value& ctx, const rt::Value& plan, const rt::Value& target, std::string_view event,
                       rt::Value (*writer)(const rt::Value& ctx, const rt::Value& plan),
                       const rt::Value& sets = rt::Value());
// ALTER TABLE, CREATE INDEX, DROP TABLE and TRUNCATE of a table whose row
// write is running in the session (a trigger or function of that write runs
// the statement): false with 55006 "cannot ALTER TABLE \"t\" because it is
// being used by active queries in this session" stored.
bool f_tg_check_not_in_use(const rt::Value& ctx, const rt::Value& tree);
// The target's column numbers that a list of set_entry records assigns.
rt::Value f_tg_assigned(const rt::Value& sets);
// The row to write after the BEFORE ROW triggers (for "d": the row to
// delete), null to skip the row; check f_ex_failed for an error.
rt::Value f_tg_before_rows(const rt::Value& ctx, const rt::Value& relation, std::string_view event,
                           const rt::Value& old_row, const rt::Value& new_row, const rt::Value& assigned);
// The row the INSTEAD OF triggers of a view produced, null when it is not
// to count.
rt::Value f_tg_instead(const rt::Value& ctx, const rt::Value& view, std::string_view event,
                       const rt::Value& old_row, const rt::Value& new_row);
// Whether an AFTER ROW event of the trigger waits for the end of the
// transaction: a deferrable constraint trigger by its initial mode and the
// session's SET CONSTRAINTS entries, the last matching one winning.
bool f_tg_deferred(const rt::Value& ctx, const rt::Value& trigger);
// Fires the session's waiting events, of the listed trigger OIDs or (null)
// all, pass by pass until none is left; false after an error.
bool f_tg_fire_deferred(const rt::Value& ctx, const rt::Value& oids);
// SET CONSTRAINTS: [[], "SET CONSTRAINTS"], or null after the error.
rt::Value f_tg_set_constraints(const rt::Value& ctx, const rt::Value& tree);
// Queues an AFTER ROW event when a wrapper is open and a trigger wants it;
// by_action for a row a referential action changed, whose triggers fire
// after the statement's own AFTER STATEMENT triggers.
void f_tg_after_row(const rt::Value& ctx, const rt::Value& relation, std::string_view event,
                    const rt::Value& old_row, const rt::Value& new_row, const rt::Value& assigned,
                    bool by_action = false);
// A referential action about to change rows of the child ("d" or "u"):
// its rows join the child's open transition rows for the event, or, when
// none are open (none yet, or a trigger has read them), the action opens
// new ones and fires the child's BEFORE STATEMENT triggers: 1 then, 0 when
// it joined open rows or there are no triggers, -1 after an error. The
// action writes the child's `columns` (an UPDATE OF trigger of others does
// not fire).
int f_tg_action_statement(const rt::Value& ctx, const rt::Value& child, std::string_view event,
                          const rt::Value& columns);
// The action on the child is done: the AFTER STATEMENT triggers of the
// rows it joined are owed after the events it queued, those of its columns
// (as PostgreSQL's, the last action on the rows decides which).
void f_tg_action_done(const rt::Value& ctx, const rt::Value& child, std::string_view event,
                      const rt::Value& columns);
// Queues the referential actions of one parent row's change among the
// statement's AFTER ROW events, to run in their turn as PostgreSQL runs
// them; false when the statement has no event queue (no trigger), and the
// caller runs them itself.
bool f_tg_queue_action(const rt::Value& ctx, const rt::Value& parent, const rt::Value& old_values,
                       const rt::Value& new_values, const rt::Value& keys, int64_t depth);
// Queues an UPDATE's checks of one row's foreign keys to its own table
// ([relation, key, version] items, and the write log's length when the
// statement began) after the row's actions, in its turn; false when there
// is no event queue.
bool f_tg_queue_own_checks(const rt::Value& ctx, const rt::Value& relation, const rt::Value& old_values,
                           const rt::Value& new_values, const rt::Value& references, size_t log_start);
// Those checks: each version, or the one an action of the statement wrote in
// its place, against its key; one an action deleted passes. False after the
// error.
bool f_dm_check_own_references(const rt::Value& ctx, const rt::Value& references, size_t log_start);
// Whether the new row passes every check; false after the error.
// `old` is the values of the version an UPDATE replaces (null for a new
// row): a unique key whose columns keep them is not searched again, nor,
// with `kept_references_pass`, a foreign key whose columns keep them. A
// foreign key to the row's own table goes to `own_references`, when given,
// to be checked once the statement's rows are written. `old_first` is where
// old's values begin: kRowFirstValue when `old` is the stored version itself.
bool f_dm_check_row(const rt::Value& ctx, const rt::Value& relation, const rt::Value& values,
                    const rt::Value& checks, const rt::Value& old = rt::Value(), bool kept_references_pass = false,
                    std::vector<ParentKeyChanges::OwnReference>* own_references = nullptr, size_t old_first = 0);
// "(" the live columns' values, "null" for a null, joined by ", " ")".
rt::Value f_dm_row_text(const rt::Value& relation, const rt::Value& values);
// RETURNING of an INSERT over a version written to the target (the plan's,
// or the partition its row was routed to, whose OID its tableoid shows).
rt::Value f_dm_insert_returning(const rt::Value& ctx, const rt::Value& plan, const rt::Value& target,
                                const rt::Value& version);
// A row-writing or query statement's command tag, "WORD COUNT" ("INSERT 0"
// for INSERT); the tags of counts below ten are made once.
rt::Value f_dm_count_tag(std::string_view word, int64_t count);
// An unstamped version holding the values: how a row that is in no table
// (a row being checked, a row an INSTEAD OF trigger returned) is read.
rt::Value f_dm_unstamped(const rt::Value& values);
// The RETURNING values over one row version, or null after an error.
rt::Value f_dm_returning_row(const rt::Value& ctx, const rt::Value& returning, const rt::Value& version);

// ---- UPDATE and DELETE ------------------------------------------------------------------------

rt::Value f_dm_run_update(const rt::Value& ctx, const rt::Value& plan);
rt::Value f_dm_run_delete(const rt::Value& ctx, const rt::Value& plan);
// An UPDATE or DELETE of a partitioned table: each partition's part in turn,
// their rows joined and their counts added under one tag.
rt::Value f_dm_run_partitioned(const rt::Value& ctx, const rt::Value& plan);
// The visible versions of the relation that satisfy the condition and pass
// the row-lock check, in source order; empty after an error.
rt::Value f_dm_matching(const rt::Value& ctx, const rt::Value& relation, const rt::Value& condition,
                        const rt::Value& access_path);
// "ok", "skip" (the session itself deleted the version) or "error" (40001
// or a lock wait recorded). Mode "u", "nk", "s" or "ks".
rt::Value f_dm_lock_check(const rt::Value& ctx, const rt::Value& relation, const rt::Value& version,
                          std::string_view mode);
// Stamps a version deleted by the statement (xmax, cmax) and logs it.
void f_dm_stamp_deleted(const rt::Value& ctx, const rt::Value& relation, const rt::Value& version);
// The same, with the statement's write xid (f_mv_write_xid) already found.
void f_dm_stamp_deleted(const rt::Value& ctx, const rt::Value& relation, const rt::Value& version,
                        const rt::Value& xid);

// ---- Referential actions ------------------------------------------------------------------------

// Applies the actions of the referencing keys for one parent row whose
// version was ended (new values null) or replaced; the parent, or null
// after the error. Cascades run on an explicit stack; with a `queued_depth`
// (the action's cascade level, from 0) only this row's children are
// changed, and their own actions are queued (f_tg_queue_action) a level
// deeper.
rt::Value f_dm_on_parent_change(const rt::Value& ctx, const rt::Value& parent, const rt::Value& old_values,
                                const rt::Value& new_values, const rt::Value& keys, int64_t queued_depth = -1);
// A child version deleted by a cascade: the version, or null when the lock
// check did not answer "ok".
rt::Value f_dm_delete_version(const rt::Value& ctx, const rt::Value& child, const rt::Value& version);
// A child version replaced for SET NULL: the new version, or null when the
// lock check did not answer "ok" or the new row failed its checks.
rt::Value f_dm_replace_version(const rt::Value& ctx, const rt::Value& child, const rt::Value& version,
                               const rt::Value& new_values);

// ---- Row appends ------------------------------------------------------------------------------

// A new version of the row, created by the statement, appended with its
// index entries (and its serializable write mark); null after an index
// key failed.
rt::Value f_dm_append_row(const rt::Value& ctx, const rt::Value& relation, const rt::Value& values);
// The same, with the statement's write xid already found.
rt::Value f_dm_append_row(const rt::Value& ctx, const rt::Value& relation, const rt::Value& values,
                          const rt::Value& xid);
// The same, taking the values over: a list no one else holds gives its
// items to the version instead of having them copied.
rt::Value f_dm_append_row(const rt::Value& ctx, const rt::Value& relation, rt::Value&& values, const rt::Value& xid);

// ---- Re-entries: defined by the procedural language (sql/procedural) ---------------

// The function of a trigger run for one row (level "r") or one statement
// ("s") of a row write: [false, null] when WHEN is not true, [true, null]
// when the function returned no row (always at statement level), [true, row]
// with the full table row it returned, null after the error. Events are
// letters ("i", "u", "d", "t"); OLD comes before NEW; the frames are the
// transition tables its statements see as WITH queries.
rt::Value f_pl_fire_frames(const rt::Value& ctx, const rt::Value& trigger, const rt::Value& relation,
                           const rt::Value& event, const rt::Value& level, const rt::Value& old_row,
                           const rt::Value& new_row, const rt::Value& frames);
// The function of an event trigger run with TG_EVENT and TG_TAG for one
// event of a utility statement: true when it ran without error, false after
// an error in its body, null when the function is missing or its body does
// not parse (the error stored).
rt::Value f_pl_fire_event(const rt::Value& ctx, const rt::Value& trigger, const rt::Value& event,
                          const rt::Value& tag);

}  // namespace pg_library
