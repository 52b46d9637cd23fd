// The SQL engine's utility stage: the runners of utility statements, each
// named by its row of the statement table (sql/dml/statements.cpp):
// transaction control (BEGIN, COMMIT, ROLLBACK, savepoints, SET TRANSACTION,
// DISCARD ALL), SET, RESET and SHOW over the session's settings
// (sql/expressions/expressions.h), CREATE TABLE with its column, key, check and
// foreign-key definitions, CREATE and ALTER SEQUENCE, DROP of relations,
// sequences and indexes with their dependents, LISTEN and NOTIFY, VACUUM,
// and the index entries and key checks of every row version written.
// The column helpers these share with the row writers (assignment coercion,
// bound defaults) and the lookup of a write target are the planner's
// (sql/planner/planner.h). Nothing here raises for bad input: every refusal
// is the statement's error in its context (sql/base/errors.h). A statement
// family that later stages bring joins with one row in the statement table
// and its runner here; until then its row has no runner and the statement is
// refused with 0A000.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sql/catalog/catalog.h"
#include "sql/ddl/generated/records.h"
#include "sql/expressions/expressions.h"
#include "sql/planner/planner.h"
#include "value/runtime.h"

namespace pg_library {

// ---- Utility statements -------------------------------------------------------------------

// The runners of the session's own statements, each an execution_result
// [rows, command tag] or null after recording the error: BEGIN, COMMIT,
// ROLLBACK, SAVEPOINT, RELEASE and ROLLBACK TO; SET, SET TRANSACTION,
// RESET, SHOW and DISCARD ALL.
rt::Value f_dm_transaction_control(const rt::Value& ctx, const rt::Value& tree);
rt::Value f_dm_session_settings(const rt::Value& ctx, const rt::Value& tree);
// The columns of SHOW: [name, table oid, column number, type, length, typmod].
rt::Value f_dm_show_cols(const rt::Value& tree);

// ---- Tables, columns, sequences and constraints -------------------------------------

rt::Value f_dm_create_table(const rt::Value& ctx, const rt::Value& tree);
// One column definition of table `table` appended to the relation: the
// column, its serial sequence (kept aside in `sequences`) and its constraint
// definitions. False once an error is recorded.
bool f_dm_build_column(const rt::Value& ctx, const rt::Value& table, const rt::Value& relation,
                       const rt::Value& def, rt::Value& sequences, rt::Value& definitions);
// The constraint_definition of a table constraint tree, key names resolved;
// null after 42703.
rt::Value f_dm_constraint_def(const rt::Value& ctx, const rt::Value& relation, const rt::Value& constraint,
                              const rt::Value& position);
rt::Value f_dm_new_table(const rt::Value& ctx, const rt::Value& name);
rt::Value f_dm_new_column(const rt::Value& ctx, const rt::Value& name, const rt::Value& resolved);
// A sequence over [min, max], wrapping when `cycle`; not yet registered.
rt::Value f_dm_new_sequence(const rt::Value& ctx, const rt::Value& name, const rt::Value& start,
                            const rt::Value& increment, const rt::Value& min, const rt::Value& max,
                            const rt::Value& cycle);
bool f_dm_name_free(const rt::Value& ctx, const rt::Value& name, bool if_not_exists, int64_t position);
// A name to be made beside the relation, as f_dm_name_free checks it: with
// the pg_temp prefix for a temporary relation's.
rt::Value f_dm_scoped_name(const rt::Value& relation, const rt::Value& name);
// After a commit of the session: its temporary tables made ON COMMIT DROP
// are dropped and those made ON COMMIT DELETE ROWS emptied.
void f_dm_commit_temp(const rt::Value& ctx);
// When the session ends: every relation and sequence of its temporary
// schema is dropped.
void f_dm_drop_temp(const rt::Value& ctx);
rt::Value f_dm_create_sequence(const rt::Value& ctx, const rt::Value& tree);
rt::Value f_dm_alter_sequence(const rt::Value& ctx, const rt::Value& tree);
// The name of the sequence a column's default owns (the nextval call a
// serial column receives), or null.
rt::Value f_dm_owned_sequence(const rt::Value& column);

rt::Value f_dm_new_con(const rt::Value& ctx, std::string_view kind, const rt::Value& name, const rt::Value& columns,
                       const rt::Value& check, const rt::Value& reference, bool unique);
// The name a constraint definition gives, if any, is free on the relation:
// for a key, no other relation has it (42P07), and no live constraint of
// the relation has it (42710). `creating` words a clash of two checks as
// CREATE TABLE does.
bool f_dm_constraint_name_free(const rt::Value& ctx, const rt::Value& relation, const rt::Value& definition,
                               bool creating);
rt::Value f_dm_add_constraint(const rt::Value& ctx, const rt::Value& relation, const rt::Value& rte,
                              const rt::Value& definition);
// Fails the statement with 0A000 at the first subquery of an expression
// parse tree, which a CHECK or DEFAULT may not hold ("cannot use subquery in
// `where`"); true when it did.
bool f_dm_refuse_subquery(const rt::Value& ctx, const rt::Value& tree, std::string_view where);
// Appends to `out` the numbers of the relation's live columns that an
// expression parse tree names, in order of first mention.
void f_dm_columns_used(const rt::Value& relation, const rt::Value& tree, rt::Value& out);
// The first column reference (its col node) of the parse tree that names a
// system column (tableoid too, or not) the relation has no column for, or
// null.
rt::Value f_dm_system_column_used(const rt::Value& relation, const rt::Value& tree, bool tableoid);
// A generated name as PostgreSQL makes one: `first`, then "_" and `second`
// when it is not empty, then "_" and the label, the longer of the two
// names cut first (each on a character boundary) so that the whole fits in
// a name's 63 bytes. Names that would agree in their first 63 bytes, as the
// catalogue shows them, are so kept apart by the label's number.
std::string f_dm_object_name(std::string_view first, std::string_view second, std::string_view label);
// The first such name that `taken` refuses not: the label alone, then the
// label numbered from 1.
std::string f_dm_free_object_name(std::string_view first, std::string_view second, std::string_view label,
                                  const std::function<bool(const std::string&)>& taken);
// The relation's table name and its columns' names joined by "_", then the
// label ("key", "fkey", "check"), numbered from 1 until the relation has no
// such constraint.
rt::Value f_dm_con_name(const rt::Value& ctx, const rt::Value& relation, const rt::Value& columns,
                        std::string_view label);
// The same of a name made of `first`, `second` and the label.
rt::Value f_dm_unique_con_name(const rt::Value& ctx, const rt::Value& relation, std::string_view first,
                               std::string_view second, std::string_view label);
// The constraint records of a relation visible to the statement, in order.
rt::Value f_dm_cons(const rt::Value& ctx, const rt::Value& relation);
bool f_dm_is_unique(const rt::Value& constraint);
// The key type OIDs of a key or index over plain columns.
rt::Value f_dm_con_types(const rt::Value& relation, const rt::Value& constraint);

// ---- Partitioned tables ---------------------------------------------------------------------

// A partitioned table (partition information ["parent", ...]) and a
// partition (["child", parent OID, bound]).
bool f_dm_is_partitioned(const rt::Value& relation);
bool f_dm_is_partition(const rt::Value& relation);
// The visible parent of a partition, or null.
rt::Value f_dm_partition_parent(const rt::Value& ctx, const rt::Value& partition);
// The table a referencing key belongs to: a partition's key taken over from
// its partitioned table is the partitioned table's; else the table itself.
rt::Value f_dm_key_table(const rt::Value& ctx, const rt::Value& table, const rt::Value& key);
// Records the PARTITION BY key of a new table; false after the error.
bool f_dm_set_partitioning(const rt::Value& ctx, const rt::Value& relation, const rt::Value& by,
                           const rt::Value& position);
// The parent's plain index over the same columns as a partition's index,
// or null (also for a table that is no partition).
rt::Value f_dm_parent_index(const rt::Value& ctx, const rt::Value& relation, const rt::Value& index);
// Ends, on each partition of a partitioned table, the plain indexes over
// the same columns as the given index of the table.
void f_dm_drop_partition_indexes(const rt::Value& ctx, const rt::Value& relation, const rt::Value& index);
// Whether the column is one of a partitioned table's key columns.
bool f_dm_partition_key_column(const rt::Value& relation, int64_t column);
// Whether the type has a default btree operator class: the geometric types
// and json have none, so they cannot be sorted keys.
bool f_dm_has_btree_class(int64_t type);
// Whether a unique key over these columns of a partitioned table holds
// every partition key column; false after 0A000 naming the first missing
// one (what: "PRIMARY KEY" or "UNIQUE"). True for any other table.
bool f_dm_key_covers_partitioning(const rt::Value& ctx, const rt::Value& relation, std::string_view what,
                                  const rt::Value& columns, const rt::Value& position);
rt::Value f_dm_create_partition(const rt::Value& ctx, const rt::Value& tree);
// ALTER TABLE ... ATTACH PARTITION and DETACH PARTITION.
rt::Value f_dm_attach_partition(const rt::Value& ctx, const rt::Value& tree);
// Ends a trigger's version (xmax and cmax of the statement); the commit then
// writes a full image.
void f_tg_end_version(const rt::Value& ctx, const rt::Value& trigger);
// A copy of a row trigger on a partition, naming the trigger it copies; it
// replaces an earlier copy of the same trigger. Null after 42710 when the
// partition has another trigger of that name.
rt::Value f_tg_clone_into(const rt::Value& ctx, const rt::Value& source, const rt::Value& target);
// Copies every row trigger of a partitioned table onto a partition; false
// after the error.
bool f_tg_clone_to_partition(const rt::Value& ctx, const rt::Value& parent, const rt::Value& partition);
// Ends the partition's copies of the partitioned table's triggers (DETACH);
// its own triggers stay.
void f_tg_detach_clones(const rt::Value& ctx, const rt::Value& parent, const rt::Value& partition);
// The parent's partitions as f_dm_route reads them for many rows: the list
// f_dm_partitions gives and, for range partitioning, the partitions that
// are not the default one in the order of their lower bounds.
rt::Value f_dm_routing(const rt::Value& ctx, const rt::Value& parent);
// The partition that takes a new row of the parent (a bound that holds it,
// else the default one), or null after 23514 "no partition ... found";
// `routing` is the parent's as f_dm_routing gives it, found once for a
// statement's rows (a range bound is then found by halving), or null to
// look the partitions up.
rt::Value f_dm_route(const rt::Value& ctx, const rt::Value& parent, const rt::Value& values,
                     const rt::Value& routing = rt::Value());
// Whether a partition's bound takes the row: a default one, when no
// sibling's bound does.
bool f_dm_partition_holds(const rt::Value& ctx, const rt::Value& partition, const rt::Value& values);

// The keys whose referential actions a row change of the relation runs:
// those that reference it and, for a partition, its parent; none while
// the relation's foreign key triggers are off.
rt::Value f_dm_referencing_rows(const rt::Value& ctx, const rt::Value& relation);
// Whether ALTER TABLE ... DISABLE TRIGGER ALL has turned off the foreign key
// checks and actions of the relation or of its partitioned parent, which
// PostgreSQL runs as their internal triggers.
bool f_dm_key_triggers_off(const rt::Value& ctx, const rt::Value& relation);
// Whether a foreign key's referencing column of type a compares with its
// referenced column of type b; else false after the 42804 refusal naming
// the key and both columns.
bool f_dm_key_types_fit(const rt::Value& ctx, const rt::Value& name, const rt::Value& mine, int64_t a,
                        const rt::Value& theirs, int64_t b);
// The relations holding a referenced table's rows: its partitions when it
// is partitioned, else the table itself.
rt::Value f_dm_key_holders(const rt::Value& ctx, const rt::Value& table);

// ---- DROP and the dependents of relations ---------------------------------------------------

// f_dm_drop is the roles stage's re-entry (sql/roles/roles.h), defined here.

// The command a DROP statement names, as its tag and refusals say it ("DROP TABLE").
std::string f_dm_drop_word(const rt::Value& tree);
// Ends the dependents of the relation's row type (as DROP TYPE does) and the
// views that depend on the relation, transitively, under CASCADE (with one
// cascade notice); under RESTRICT records 2BP01 and answers false.
bool f_dm_drop_dependents(const rt::Value& ctx, const rt::Value& relation, bool cascade);
// Ends a view or materialized view that CASCADE reaches from elsewhere,
// with the dependents of its row type and the views over it, appending the
// name of each to lines (the view's own line is the caller's).
bool f_dm_cascade_relation(const rt::Value& ctx, const rt::Value& relation, const rt::Value& lines);
// The RESTRICT detail lines of what depends on such a relation, as
// f_dm_cascade_relation would end it, appended to lines.
void f_dm_relation_dependent_lines(const rt::Value& ctx, const rt::Value& relation, const rt::Value& lines);
// The visible views whose definition depends on the relation OID.
rt::Value f_dm_view_dependents(const rt::Value& ctx, const rt::Value& oid);
// The visible partitions of a partitioned table, in catalogue order.
rt::Value f_dm_partitions(const rt::Value& ctx, const rt::Value& table);
// [child relation, foreign key] (ref_pair) for every visible foreign key, the
// relation's own included, that references the relation.
rt::Value f_dm_referencing(const rt::Value& ctx, const rt::Value& relation);
// "v", "m", "p" or "r", and the noun of a kind letter ("view",
// "materialized view", else "table").
rt::Value f_dm_relkind(const rt::Value& relation);
rt::Value f_dm_relkind_noun(const rt::Value& letter);

// ---- Functions, procedures and CALL ---------------------------------------------------------

// CREATE [OR REPLACE] FUNCTION and PROCEDURE: [[], "CREATE FUNCTION"] or
// [[], "CREATE PROCEDURE"], or null after the error.
rt::Value f_dm_create_function(const rt::Value& ctx, const rt::Value& tree);
// "name(input types)" of a routine, as messages name it.
rt::Value f_dm_func_signature(const rt::Value& ctx, const rt::Value& proc);
// The CALL plan ["utility", OUT and INOUT columns, ["call", OID, bound
// arguments], "CALL"], and its run: [rows, "CALL"]; null after the error.
rt::Value f_dm_plan_call(const rt::Value& ctx, const rt::Value& tree);
rt::Value f_dm_call(const rt::Value& ctx, const rt::Value& payload);
// DO, run by the procedural language (f_pl_do): [[], "DO"], or null after the error.
rt::Value f_dm_do(const rt::Value& ctx, const rt::Value& tree);
// The visible routine that a DROP, GRANT or REVOKE name entry [name,
// position, arguments?] means, or null (after 42725 or a type error, else
// without an error when nothing matches).
rt::Value f_dm_find_proc(const rt::Value& ctx, const rt::Value& kind_word, const rt::Value& entry);
// Ends the routine (kind word "function" or "procedure"); false after the error.
bool f_dm_drop_proc(const rt::Value& ctx, const rt::Value& kind_word, const rt::Value& entry, bool if_exists,
                    bool cascade);
// What calls the routine (column defaults and checks, views, domains' checks
// and defaults, other routines' argument defaults): under RESTRICT 2BP01 and
// false, under CASCADE dropped with one notice, with what depends on them.
bool f_dm_drop_routine_dependents(const rt::Value& ctx, const rt::Value& proc, const std::string& signature,
                                  bool cascade);

// ---- User-defined types ----------------------------------------------------------------------

// CREATE TYPE (shell, enum, composite, range; base types are refused) and
// ALTER TYPE RENAME, ADD VALUE and RENAME VALUE: [[], tag] or null.
rt::Value f_dm_create_type(const rt::Value& ctx, const rt::Value& tree);
rt::Value f_dm_create_range_type(const rt::Value& ctx, const rt::Value& tree);
rt::Value f_dm_create_base_type(const rt::Value& ctx, const rt::Value& tree);
rt::Value f_dm_alter_user_type(const rt::Value& ctx, const rt::Value& tree);
// Whether a new type (or domain, or multirange) may take the name: false
// after 42710 at the position.
bool f_dm_type_name_free(const rt::Value& ctx, const rt::Value& name, const rt::Value& position);
// Appends a new type record made in this statement; the record.
rt::Value f_dm_append_type(const rt::Value& ctx, const rt::Value& oid, const rt::Value& name, std::string_view kind,
                           const rt::Value& relid, const rt::Value& fields);
// Ends the type version and appends its successor with that name and
// fields; the new version.
rt::Value f_dm_new_type_version(const rt::Value& ctx, const rt::Value& record, const rt::Value& name,
                                const rt::Value& fields);

// ---- Domains ----------------------------------------------------------------------------------

// CREATE DOMAIN and ALTER DOMAIN: [[], tag] or null after the error.
rt::Value f_dm_create_domain(const rt::Value& ctx, const rt::Value& tree);
rt::Value f_dm_alter_domain(const rt::Value& ctx, const rt::Value& tree);
// A domain CHECK bound over VALUE of the base type; null after the error.
rt::Value f_dm_domain_bind_check(const rt::Value& ctx, const rt::Value& base, const rt::Value& typmod,
                                 const rt::Value& check);
// The given name, else "<domain>_check", else that followed by the first of
// 1, 2, 3 ... that no constraint of the list carries.
rt::Value f_dm_domain_check_name(const rt::Value& domain_name, const rt::Value& constraints, const rt::Value& given);
// [relation, column index] of every live column of a visible table whose
// domain is this one, in relation and column order.
rt::Value f_dm_domain_columns(const rt::Value& ctx, const rt::Value& domain_oid);

// ---- Views and materialized views ------------------------------------------------------------

// CREATE [OR REPLACE] VIEW, CREATE MATERIALIZED VIEW [WITH [NO] DATA] and
// REFRESH MATERIALIZED VIEW: [[], tag] or null after the error.
rt::Value f_dm_create_view(const rt::Value& ctx, const rt::Value& tree);
rt::Value f_dm_refresh(const rt::Value& ctx, const rt::Value& tree);

// ---- Extensions ---------------------------------------------------------------------------------

// The extensions the engine knows: [name, version, comment] each.
rt::Value f_dm_available_extensions();
rt::Value f_dm_available_extension_rows(const rt::Value& ctx);
// The server's re-entries, defined in sql/server: the session's named
// prepared statements as pg_prepared_statements rows, and DEALLOCATE of
// the one named (all of them for a null name; false when none has it).
rt::Value f_sv_prepared_rows(const rt::Value& session);
bool f_sv_deallocate(const rt::Value& session, const rt::Value& name);
// f_dm_session_catalog_rows and f_dm_domain_check_display are the
// catalogue's re-entries (sql/catalog/catalog.h), defined here.
rt::Value f_dm_create_extension(const rt::Value& ctx, const rt::Value& tree);
// One name of DROP EXTENSION ([name, position]); false after the error.
bool f_dm_drop_extension(const rt::Value& ctx, const rt::Value& entry, bool if_exists);

// ---- DROP TYPE and DROP DOMAIN -------------------------------------------------------------

rt::Value f_dm_drop_type(const rt::Value& ctx, const rt::Value& tree);
// The dependents of a type, each [kind, description, target]: kind
// "column" (target [relation, column index]), "composite", "domain" (the
// type record) or "function" (the routine), in the order RESTRICT lists them.
rt::Value f_dm_type_dependent_objects(const rt::Value& ctx, const rt::Value& type);
rt::Value f_dm_type_dependents(const rt::Value& ctx, const rt::Value& type);
// Ends every dependent (domains depth first), appending each one's name to
// lines; false after the error.
bool f_dm_cascade_type(const rt::Value& ctx, const rt::Value& type, const rt::Value& lines);
// The same walk over a relation's row type, for DROP TABLE and DROP VIEW:
// the descriptions, leaving out columns of the relations in `dropping`
// (those the statement drops as well), and the cascade that ends them.
rt::Value f_dm_row_type_dependents(const rt::Value& ctx, const rt::Value& relation,
                                   const std::vector<rt::Value>& dropping);
bool f_dm_cascade_row_type(const rt::Value& ctx, const rt::Value& relation, const rt::Value& lines,
                           const std::vector<rt::Value>& dropping);
// "table.column" of the first column whose type is the relation's row type
// (or its array), or null when none uses it.
rt::Value f_dm_row_type_column(const rt::Value& ctx, const rt::Value& relation);
// f_dm_cascade_type with the cascade notice.
bool f_dm_drop_type_cascade(const rt::Value& ctx, const rt::Value& type);

// ---- Notifications and maintenance ----------------------------------------------------------

// LISTEN, UNLISTEN, NOTIFY, VACUUM and ANALYZE.
rt::Value f_dm_maintenance(const rt::Value& ctx, const rt::Value& tree);
// Drops the versions dead to every held snapshot; the number removed.
int64_t f_dm_vacuum(const rt::Value& ctx, const rt::Value& relation);
// After a commit, for the relations it wrote: vacuums each one with at
// least 1000 dead versions making up a quarter of its versions or more.
rt::Value f_dm_autovacuum(const rt::Value& ctx, const rt::Value& relations);
// Whether f_dm_autovacuum would vacuum the relation.
bool f_dm_wants_vacuum(const rt::Value& relation);

// ---- Table rewrite, ALTER TABLE, TRUNCATE and indexes -----------------------------------

// Logs a written row version in the session's write log; an ended one also
// counts as dead and as a serializable write.
void f_dm_note_write(const rt::Value& ctx, const rt::Value& relation, const rt::Value& version, bool inserted);
// The new, registered version of a relation: columns, constraints and
// indexes copied, the row list holding the old version's row versions, the
// old version stamped ended.
rt::Value f_dm_clone_table(const rt::Value& ctx, const rt::Value& relation);
// The versions of relation `oid` (of every relation, for a null oid) that a
// committed change ended (or an aborted one made) where no held snapshot
// can read them let go of their row lists and index trees; each stays in
// the catalogue list, holding nothing. The live version shares the row
// versions themselves.
void f_dm_release_dead_versions(const rt::Value& ctx, const rt::Value& oid);
// Takes the records no held snapshot can read (ended by a committed change,
// or made by an aborted one) out of the catalogue lists: relation versions,
// their constraints, sequences, types, functions, extensions, grants,
// triggers, policies and event triggers, and then the triggers, policies
// and grants of tables no version of which is left; so that a history of
// DDL costs nothing once it is over. Run between statements, when nothing
// walks those lists. Answers the index trees of the constraints it took
// out, for the caller to free between probes (f_bt_release).
rt::Value f_dm_forget_dead_versions(const rt::Value& ctx);
// Gives a new version made by f_dm_clone_table its own row list of copies
// of its row versions (their values lists copied too, padded to the
// columns' width with their missing values, which then no row reads) and
// rebuilds its indexes over the copies, before a statement edits values or
// stamps of the stored rows in place.
void f_dm_own_rows(const rt::Value& ctx, const rt::Value& relation);
// Records a lock wait when another open transaction wrote one of the
// relation's row versions; null.
rt::Value f_dm_table_in_use(const rt::Value& ctx, const rt::Value& relation);
// The row versions whose state is "live", in heap order.
rt::Value f_dm_live_versions(const rt::Value& ctx, const rt::Value& relation);
rt::Value f_dm_truncate(const rt::Value& ctx, const rt::Value& tree);
rt::Value f_dm_alter_table(const rt::Value& ctx, const rt::Value& tree);
// A copy of an expression parse tree whose column references named
// old_name name new_name; pure.
rt::Value f_dm_rename_ast(const rt::Value& tree, const rt::Value& old_name, const rt::Value& new_name);
// Writes a slot that older records lack, growing the record to hold it.
void f_dm_put_late_slot(const rt::Value& record, size_t slot, rt::Value value);
rt::Value f_dm_create_index(const rt::Value& ctx, const rt::Value& tree);
rt::Value f_dm_rename_index(const rt::Value& ctx, const rt::Value& tree);
// ALTER INDEX ... SET ( ... ) or RESET ( ... ).
rt::Value f_dm_index_options(const rt::Value& ctx, const rt::Value& tree);
// The storage parameters of a relation of `kind` ("heap", "partitioned",
// "btree", "hash" or "gin") once the rel_option list is set over `old` (null
// for a new relation), or reset from it: "name=value" texts, null when none
// is left. A bad parameter records its error (22023) and gives null.
rt::Value f_dm_storage_options(const rt::Value& ctx, const rt::Value& old, const rt::Value& options,
                               std::string_view kind, bool reset);
// The storage parameters of CREATE TABLE: as f_dm_storage_options for a new
// relation, where "oids" may also be written, false only.
rt::Value f_dm_table_options(const rt::Value& ctx, const rt::Value& options, std::string_view kind);
// A copy of an index on a partition, under the partition's own generated
// name, built over its rows (a unique one checked against them first); null
// after the error.
rt::Value f_dm_clone_index(const rt::Value& ctx, const rt::Value& target, const rt::Value& source);
// Copies an index of a partitioned table onto each of its partitions;
// false after the error. True at once for any other table.
bool f_dm_index_partitions(const rt::Value& ctx, const rt::Value& relation, const rt::Value& index);
// The key of an index or key constraint for a row's values: the key columns'
// values, and each expression key evaluated over the row. Null after an
// evaluation error (recorded in ctx).
// The key of a stored row version, read in place when the key is plain columns.
rt::Value f_dm_version_key(const rt::Value& ctx, const rt::Value& relation, const rt::Value& constraint,
                           const rt::Value& version);
rt::Value f_dm_con_key(const rt::Value& ctx, const rt::Value& relation, const rt::Value& constraint,
                       const rt::Value& values);
// The bound key expressions of an index (null for column keys), bound on first use.
rt::Value f_dm_con_bound(const rt::Value& ctx, const rt::Value& relation, const rt::Value& constraint);
// The key type OIDs of a key or index, expression keys by their bound type.
rt::Value f_dm_key_types(const rt::Value& ctx, const rt::Value& relation, const rt::Value& constraint);
// "(names)=(values)" of a key, as key violations show it.
rt::Value f_dm_con_key_text(const rt::Value& ctx, const rt::Value& relation, const rt::Value& constraint,
                            const rt::Value& key);
// A new index structure over every row version of the relation, or null
// after an expression key failed.
rt::Value f_dm_build_index(const rt::Value& ctx, const rt::Value& relation, const rt::Value& constraint);
// Whether the live row versions' keys are distinct: false after 23505
// "could not create unique index".
bool f_dm_rows_unique(const rt::Value& ctx, const rt::Value& relation, const rt::Value& constraint);
// f_dm_rows_unique, then f_dm_build_index: null after either's error. When
// every stored version is live, one sort of the keys serves both.
rt::Value f_dm_build_unique_index(const rt::Value& ctx, const rt::Value& relation, const rt::Value& constraint);
// Adds a constraint to a table that may hold rows and validates it against
// the live rows; null after the error.
rt::Value f_dm_add_validated(const rt::Value& ctx, const rt::Value& relation, const rt::Value& rte,
                             const rt::Value& definition);
// Validates one constraint against the relation's live rows; false after the error.
bool f_dm_validate_constraint(const rt::Value& ctx, const rt::Value& relation, const rt::Value& constraint);
// New index structures over every row version of the relation. Through
// f_dm_rebuild_indexes, the storage stage's re-entry (sql/storage/storage.h)
// defined here, a restored or replayed table gets them.
rt::Value f_dm_rebuild_keys(const rt::Value& ctx, const rt::Value& relation);
// A statement context for index work done outside any statement.
rt::Value f_dm_bare_ctx(const rt::Value& database);

// ---- Index entries and key checks ---------------------------------------------------------

// Gives the version the relation's next ctid, logs it and enters it into
// the heap and every index structure of the relation.
rt::Value f_dm_heap_append(const rt::Value& ctx, const rt::Value& relation, const rt::Value& version);
// Whether an index record was ended where no held snapshot can see it;
// true after its entries were let go (its tree slot emptied), so no write or
// rebuild computes its keys again: an expression of it may call a routine
// dropped since.
bool f_dm_index_retired(const rt::Value& ctx, const rt::Value& index);
// Whether an index record is a GIN index (access method "gin").
bool f_dm_is_gin(const rt::Value& constraint);
// A GIN index's empty structure: one entry tree per key position.
rt::Value f_dm_gin_new(const rt::Value& ctx, const rt::Value& relation, const rt::Value& constraint);
// Enters (removes) the GIN entries of a row version into (from) the entry
// trees of the index; the version, or null after a key expression failed.
rt::Value f_dm_gin_insert(const rt::Value& ctx, const rt::Value& relation, const rt::Value& constraint,
                          const rt::Value& version);
rt::Value f_dm_gin_delete(const rt::Value& ctx, const rt::Value& relation, const rt::Value& constraint,
                          const rt::Value& version);
rt::Value f_dm_key_of(const rt::Value& relation, const rt::Value& columns, const rt::Value& values);
bool f_dm_key_has_null(const rt::Value& relation, const rt::Value& columns, const rt::Value& values);
bool f_dm_keys_equal(const rt::Value& relation, const rt::Value& columns, const rt::Value& a, const rt::Value& b);
rt::Value f_dm_index_on(const rt::Value& relation, const rt::Value& columns);
rt::Value f_dm_candidates(const rt::Value& relation, const rt::Value& columns, const rt::Value& key);
rt::Value f_dm_prune(const rt::Value& ctx, const rt::Value& relation, const rt::Value& candidates);
rt::Value f_dm_check_fk(const rt::Value& ctx, const rt::Value& relation, const rt::Value& constraint,
                        const rt::Value& values);
// Whether a child row references the parent row: no null among its key
// columns and each equal to the parent's value by the parent's type.
bool f_dm_fk_match(const rt::Value& parent, const rt::Value& parent_columns, const rt::Value& parent_values,
                   const rt::Value& child, const rt::Value& child_columns, const rt::Value& child_values);
rt::Value f_dm_pending_xid(const rt::Value& ctx, const rt::Value& version);
rt::Value f_dm_key_text(const rt::Value& relation, const rt::Value& columns, const rt::Value& values);
// The error_object of a violation on a table: its schema and name, and the
// column or constraint (either may be null).
rt::Value f_dm_violation_object(const rt::Value& relation, const rt::Value& column, const rt::Value& constraint);

// ---- Re-entries: defined by the procedural language (sql/procedural) ---------------

// The result of a routine as its RETURN statements see it.
struct PlResultShape {
  bool set = false;          // RETURNS SETOF or TABLE
  bool out_params = false;   // OUT or INOUT parameters, or TABLE columns
  bool procedure = false;
  bool void_result = false;  // RETURNS void or event_trigger, or a DO block
};
// CREATE FUNCTION's check of a "plpgsql" body before the routine is stored:
// null when the body parses and each RETURN carries what the result lets
// it, else [SQLSTATE, message, position, hint?].
rt::Value f_pl_check(const rt::Value& body, const PlResultShape& shape);
// DO: the execution_result [[], "DO"], or null after the error.
rt::Value f_pl_do(const rt::Value& ctx, const rt::Value& tree);

}  // namespace pg_library
