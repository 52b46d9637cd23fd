// The SQL engine's roles: the server-wide role records with their
// transactional versions, the roles of a new server, the login checks of a
// new session with its stored per-role settings, the privilege tests every
// later stage asks, password verifiers, and the privilege gate run before a
// utility statement. Refusals are recorded in the statement context as SQL
// errors (or, for a login, returned); nothing here raises for bad input.
// The settings, the binder and the utility stage sit above this one and are
// never included here: a login's stored defaults, the role statements'
// settings, a policy's expression and DROP OWNED reach them through the
// re-entries declared at the end, each defined by the stage named beside it.
#pragma once

#include <string>
#include <string_view>

#include "sql/catalog/catalog.h"
#include "sql/roles/records.h"
#include "value/runtime.h"

namespace pg_library {

// ---- Records and the roles of a new server ----------------------------------------

rt::Value f_ro_init(const rt::Value& server);
rt::Value f_ro_predefined();
rt::Value f_ro_frozen_role(const rt::Value& oid, const rt::Value& name, const rt::Value& flag);
rt::Value f_ro_new_role(const rt::Value& ctx, const rt::Value& oid, const rt::Value& name,
                        const rt::Value& attributes, const rt::Value& connection_limit, const rt::Value& password,
                        const rt::Value& valid_until, const rt::Value& settings);
rt::Value f_ro_end_role(const rt::Value& ctx, const rt::Value& role);
rt::Value f_ro_replace_role(const rt::Value& ctx, const rt::Value& old, const rt::Value& name,
                            const rt::Value& attributes, const rt::Value& connection_limit,
                            const rt::Value& password, const rt::Value& valid_until, const rt::Value& settings);
void f_ro_add_member(const rt::Value& ctx, const rt::Value& role, const rt::Value& member, const rt::Value& grantor,
                     const rt::Value& admin, const rt::Value& inherit, const rt::Value& set);
rt::Value f_ro_end_member(const rt::Value& ctx, const rt::Value& membership);
rt::Value f_ro_next_oid(const rt::Value& ctx);
// Ends a role_setting version; null after 40001.
rt::Value f_ro_end_setting(const rt::Value& ctx, const rt::Value& setting);

// ---- Roles, membership and the current role -------------------------------------------

// f_ro_find and f_ro_by_oid, and below f_ro_owner, f_ro_acl_value,
// f_ro_col_acl_value and f_ro_catalog_rows, are the catalogue's re-entries
// (sql/catalog/catalog.h), defined here.
rt::Value f_ro_roles(const rt::Value& ctx);
rt::Value f_ro_memberships(const rt::Value& ctx);
// [name, oid] of every live role, in stored order.
rt::Value f_ca_roles(const rt::Value& ctx);
// pg_get_userbyid: the role's name, "unknown (OID=<n>)" for none.
rt::Value f_ro_userbyid(const rt::Value& ctx, const rt::Value& oid);
bool f_ro_checking(const rt::Value& ctx);
rt::Value f_ro_session_name(const rt::Value& session);
rt::Value f_ro_current_name(const rt::Value& session);
// The role the statement acts as: the override when set (-1: checks off),
// else the session's current role; 0 when it has no live record.
rt::Value f_ro_current(const rt::Value& ctx);
rt::Value f_ro_current_role_oid(const rt::Value& ctx);
bool f_ro_is_super(const rt::Value& ctx, const rt::Value& role_oid);
bool f_ro_flag(const rt::Value& ctx, const rt::Value& role_oid, size_t flag);
// Mode "inherit", "set" or anything else (every membership counts).
bool f_ro_reaches(const rt::Value& ctx, const rt::Value& from, const rt::Value& to, std::string_view mode);
// The same walk over a given list of memberships (visited set, budgeted).
bool f_ro_reaches_in(const rt::Value& memberships, const rt::Value& from, const rt::Value& to, std::string_view mode);
bool f_ro_has_privs_of(const rt::Value& ctx, const rt::Value& role_oid, const rt::Value& other_oid);
bool f_ro_is_admin_of(const rt::Value& ctx, const rt::Value& role_oid, const rt::Value& target);
// [oid, name] of a role_spec, or null after 42704.
rt::Value f_ro_resolve_spec(const rt::Value& ctx, const rt::Value& named);

// ---- Privilege entries and ACL items -------------------------------------------------------

bool f_ro_entry_visible(const rt::Value& ctx, const rt::Value& entry);
rt::Value f_ro_acl_entry(const rt::Value& ctx, const rt::Value& kind, const rt::Value& oid);
rt::Value f_ro_default_owner(const rt::Value& kind, const rt::Value& oid);
rt::Value f_ro_all(const rt::Value& kind);
rt::Value f_ro_default_items(const rt::Value& kind, const rt::Value& owner);
rt::Value f_ro_items(const rt::Value& ctx, const rt::Value& kind, const rt::Value& oid);
bool f_ro_explicit(const rt::Value& ctx, const rt::Value& kind, const rt::Value& oid);
// Retires the visible version of (kind, oid) and appends the new one; the
// items list is kept without copying (null: the owner's built-in items).
rt::Value f_ro_set_entry(const rt::Value& ctx, const rt::Value& kind, const rt::Value& oid, const rt::Value& owner,
                         const rt::Value& items);
rt::Value f_ro_items_copy(const rt::Value& items);
rt::Value f_ro_letters();
rt::Value f_ro_sorted(const rt::Value& letters);
rt::Value f_ro_priv_word(const rt::Value& letter);

// ---- Privilege checks -------------------------------------------------------------------------

// Positions are 0-based indexes into the relation's column list.
bool f_ro_allowed(const rt::Value& ctx, const rt::Value& kind, const rt::Value& oid, const rt::Value& letter,
                  const rt::Value& role_oid);
bool f_ro_any_allowed(const rt::Value& ctx, const rt::Value& kind, const rt::Value& oid, const rt::Value& letters,
                      const rt::Value& role_oid);
bool f_ro_grantable(const rt::Value& ctx, const rt::Value& kind, const rt::Value& oid, const rt::Value& letter,
                    const rt::Value& role_oid);
rt::Value f_ro_col_kind(int64_t position);
rt::Value f_ro_col_items(const rt::Value& ctx, const rt::Value& relation, int64_t position);
bool f_ro_col_allowed(const rt::Value& ctx, const rt::Value& relation, int64_t position, const rt::Value& letter,
                      const rt::Value& role_oid);
// The letter with grant option on the table or on that column.
bool f_ro_col_grantable(const rt::Value& ctx, const rt::Value& relation, int64_t position, const rt::Value& letter,
                        const rt::Value& role_oid);
bool f_ro_any_column(const rt::Value& ctx, const rt::Value& relation, const rt::Value& letter,
                     const rt::Value& role_oid);
// The table check of a statement: every letter held on the relation or, for
// the column-level letters r, a, w and x only, on one of its columns; else
// 42501 "permission denied for table <name>" and false.
bool f_ro_check_table(const rt::Value& ctx, const rt::Value& relation, const rt::Value& letters);
// Null when the letter is held on the relation (or checks pass it), else
// the positions of the columns it is not held on.
rt::Value f_ro_denied(const rt::Value& ctx, const rt::Value& relation, const rt::Value& letter);
// Whether an error may show the values of these columns of a row of the
// relation written (null columns: an expression key): not under row
// security, and only where the role may read each of them.
bool f_ro_key_visible(const rt::Value& ctx, const rt::Value& relation, const rt::Value& columns);
// The target columns of INSERT ("a") or UPDATE ("w"); 42501 and false when
// one lacks the privilege.
bool f_ro_check_columns(const rt::Value& ctx, const rt::Value& relation, const rt::Value& targets,
                        const rt::Value& letter);
rt::Value f_ro_rel_kind(const rt::Value& relation);
rt::Value f_ro_view_owner(const rt::Value& ctx, const rt::Value& view);
bool f_ro_catalog_denied(const rt::Value& ctx, const rt::Value& name);
bool f_ro_check_function(const rt::Value& ctx, const rt::Value& proc_record);
bool f_ro_check_sequence(const rt::Value& ctx, const rt::Value& sequence, const rt::Value& letters);
bool f_ro_check_sequence_named(const rt::Value& ctx, const rt::Value& name, const rt::Value& letters);
rt::Value f_ro_deny(const rt::Value& ctx, const rt::Value& noun, const rt::Value& name);
bool f_ro_owns(const rt::Value& ctx, const rt::Value& kind, const rt::Value& oid);
bool f_ro_must_own(const rt::Value& ctx, const rt::Value& kind, const rt::Value& oid, const rt::Value& noun,
                   const rt::Value& name);

// ---- Ownership and initial privileges of new objects -----------------------------------------

// After a utility statement that allocated OIDs from `mark` on: the current
// role becomes owner of every object created, with its default privileges.
void f_ro_note_created(const rt::Value& ctx, const rt::Value& mark);
rt::Value f_ro_initial_items(const rt::Value& ctx, const rt::Value& kind, const rt::Value& role);
// Merges letters into the item of (grantee, grantor), appending one when
// none exists; changes the list in place and returns it.
rt::Value f_ro_add_items(const rt::Value& items, const rt::Value& grantee, const rt::Value& grantor,
                         const rt::Value& letters, bool grant_option);
bool f_ro_has_defaults(const rt::Value& ctx);

// ---- ACL text ----------------------------------------------------------------------------------

rt::Value f_ro_item_text(const rt::Value& ctx, const rt::Value& item);
rt::Value f_ro_name(const rt::Value& ctx, const rt::Value& oid);
rt::Value f_ro_putid(const rt::Value& name);

// ---- Privilege inquiry -------------------------------------------------------------------------

// has_table_privilege ("r"), has_sequence_privilege ("s"),
// has_schema_privilege ("n"), has_database_privilege ("d") and
// has_function_privilege ("f") over their evaluated arguments: a boolean,
// or null for a null argument or after recording an error.
rt::Value f_ro_has_privilege(const rt::Value& ctx, std::string_view kind, const rt::Value& args);
rt::Value f_ro_has_any_column_privilege(const rt::Value& ctx, const rt::Value& args);
rt::Value f_ro_has_column_privilege(const rt::Value& ctx, const rt::Value& args);
rt::Value f_ro_pg_has_role(const rt::Value& ctx, const rt::Value& args);
rt::Value f_ro_role_arg(const rt::Value& ctx, const rt::Value& arg);
rt::Value f_ro_object_arg(const rt::Value& ctx, std::string_view kind, const rt::Value& arg);
rt::Value f_ro_priv_spec(const rt::Value& ctx, std::string_view kind, const rt::Value& text);
rt::Value f_ro_priv_letter(std::string_view word);
rt::Value f_ro_text_of_any(const rt::Value& value);
rt::Value f_ro_trim(const rt::Value& text);

// ---- Built-in functions answered here -----------------------------------------------------

// quote_ident, quote_literal, has_table_privilege and its siblings,
// pg_get_userbyid, format_type, pg_table_is_visible, current_user,
// current_role, user and session_user: the result type for a call with that
// many arguments (0 when this stage has no such function), and the value of
// a call over evaluated arguments.
rt::Value f_ro_catalog_function_type(std::string_view name, size_t argument_count);
rt::Value f_ro_call_catalog_function(const rt::Value& ctx, std::string_view name, const rt::Value& args);


// ---- Login ------------------------------------------------------------------------------

// Null when the session may start, else [sqlstate, message, detail or null].
// Stored defaults are SET (f_dm_guc_set); a refused one is skipped.
rt::Value f_ro_login(const rt::Value& server, const rt::Value& session);
rt::Value f_ro_login_settings(const rt::Value& ctx, const rt::Value& role, const rt::Value& database_name);
bool f_ro_role_committed(const rt::Value& server, const rt::Value& role);
bool f_ro_role_committed_setting(const rt::Value& server, const rt::Value& setting);
// A statement context for the session's database, with nothing recorded.
rt::Value f_ro_context(const rt::Value& server, const rt::Value& session);

// ---- Password verifiers ----------------------------------------------------------------

bool f_sv_is_md5_secret(const rt::Value& text);
// scram_keys of a stored verifier, or null when it is malformed (also for an
// iteration count above kMaxPbkdf2Iterations).
rt::Value f_sv_scram_parse(const rt::Value& verifier);
// The stored verifier of a new password: kept as given when it is a
// verifier the server can read, else md5 or SCRAM-SHA-256 by
// password_encryption; a text that merely looks like a verifier is a
// password like any other. The empty password, and a verifier of it, clear
// the password with a notice: null. A SCRAM salt needs the step's entropy;
// without it the statement fails 0A000 and the result is null.
rt::Value f_ro_encrypt(const rt::Value& ctx, const rt::Value& role_name, const rt::Value& password,
                       const rt::Value& encryption, const rt::Value& iterations);
// SCRAM-SHA-256 keys of a password: [salt, iterations, StoredKey, ServerKey].
rt::Value f_ro_scram_keys(const rt::Value& password, const rt::Value& salt, const rt::Value& iterations);
// The stored text of SCRAM keys: "SCRAM-SHA-256$" count ":" salt "$" stored
// ":" server, in base64.
rt::Value f_ro_scram_text(const rt::Value& keys);
// Drops the SCRAM keys derived on the fly for a role name, so a changed,
// renamed or dropped role's old password no longer proves anything.
rt::Value f_ro_forget_secret(const rt::Value& ctx, const rt::Value& role_name);
// The step's random stream, made on first use from the step's entropy;
// null when the step brought none.
rt::Value f_ro_step_stream(const rt::Value& server);

// ---- Role statements -------------------------------------------------------------------------

rt::Value f_ro_create_role(const rt::Value& ctx, const rt::Value& statement);
rt::Value f_ro_alter_role(const rt::Value& ctx, const rt::Value& statement);
rt::Value f_ro_drop_role(const rt::Value& ctx, const rt::Value& statement);
// ALTER ROLE ... IN DATABASE ... SET and ALTER DATABASE ... SET.
rt::Value f_ro_role_db_setting(const rt::Value& ctx, const rt::Value& statement);
rt::Value f_ro_grant_role(const rt::Value& ctx, const rt::Value& statement);
rt::Value f_ro_revoke_role(const rt::Value& ctx, const rt::Value& statement);
// The first [name, value] pair of that option, else null.
rt::Value f_ro_option(const rt::Value& options, std::string_view name);
std::string f_ro_lower(std::string_view s);
// True, after recording 42939, for a name no role may take.
bool f_ro_reserved(const rt::Value& ctx, const rt::Value& name);
rt::Value f_ro_attr_denied(const rt::Value& ctx, const rt::Value& action, const rt::Value& number);
rt::Value f_ro_grant_denied(const rt::Value& ctx, const rt::Value& name);
// The stored expiry of a VALID UNTIL text, or null after its input error.
rt::Value f_ro_valid_until(const rt::Value& ctx, const rt::Value& text);
// The "owner of ..." and "privileges for ..." lines of DROP ROLE's detail.
rt::Value f_ro_dependents(const rt::Value& ctx, const rt::Value& role_oid);
// The description of an object of the current database for messages, or
// null when it no longer exists.
rt::Value f_ro_object_name(const rt::Value& ctx, const rt::Value& kind, const rt::Value& oid);

// ---- GRANT and REVOKE on objects -----------------------------------------------------------

rt::Value f_ro_grant(const rt::Value& ctx, const rt::Value& statement);
// The grant_target records of a kind word's objects; null after the
// object's "does not exist" error.
rt::Value f_ro_targets(const rt::Value& ctx, const rt::Value& word, const rt::Value& objects);
// The letters of privilege words (null: all the kind admits); null after
// 42601 or 0LP01.
rt::Value f_ro_privileges(const rt::Value& ctx, const rt::Value& kind, const rt::Value& word, const rt::Value& names);
rt::Value f_ro_kind_noun(const rt::Value& kind);
// A new ACL without the letters of (grantee, grantor), cascading through
// the grant options passed on; null after 2BP01.
rt::Value f_ro_remove_items(const rt::Value& ctx, const rt::Value& items, const rt::Value& grantee,
                            const rt::Value& grantor, const rt::Value& letters, bool option_only, bool cascade);
void f_ro_change(const rt::Value& ctx, const rt::Value& target, const rt::Value& letters, const rt::Value& grantees,
                 bool is_grant, bool grant_option, bool cascade, const rt::Value& current);
void f_ro_change_columns(const rt::Value& ctx, const rt::Value& target, const rt::Value& column_privilege,
                         const rt::Value& grantees, bool is_grant, bool grant_option, bool cascade,
                         const rt::Value& current);
void f_ro_revoke_columns(const rt::Value& ctx, const rt::Value& target, const rt::Value& letters,
                         const rt::Value& grantees, bool grant_option, bool cascade, const rt::Value& current);

// ---- ALTER DEFAULT PRIVILEGES -----------------------------------------------------------------

rt::Value f_ro_default_privileges(const rt::Value& ctx, const rt::Value& statement);
// The object letter of ON TABLES, SEQUENCES ... ("r", "S", "f", "T", "n"),
// null for another word; and the privilege kind of that letter.
rt::Value f_ro_defacl_type(const rt::Value& word);
rt::Value f_ro_defacl_kind(const rt::Value& letter);
// Equal item by item, letters compared as sets.
bool f_ro_items_equal(const rt::Value& a, const rt::Value& b);
// Ends a privilege entry's visible version without a successor.
void f_ro_end_entry(const rt::Value& ctx, const rt::Value& entry);

// ---- Row-level security ---------------------------------------------------------------------

// Each binds its expressions against the table (f_ro_policy_expr).
rt::Value f_ro_create_policy(const rt::Value& ctx, const rt::Value& statement);
rt::Value f_ro_alter_policy(const rt::Value& ctx, const rt::Value& statement);
rt::Value f_ro_drop_policy(const rt::Value& ctx, const rt::Value& statement);
// The table's policy versions the statement sees, in stored order.
rt::Value f_ro_policies(const rt::Value& ctx, const rt::Value& table_oid);
rt::Value f_ro_policy_named(const rt::Value& ctx, const rt::Value& table_oid, const rt::Value& name);
rt::Value f_ro_missing_policy(const rt::Value& ctx, const rt::Value& name, const rt::Value& relation);
rt::Value f_ro_policy_table(const rt::Value& ctx, const rt::Value& name);
rt::Value f_ro_policy_roles(const rt::Value& ctx, const rt::Value& specifications);
// ENABLE, DISABLE, FORCE or NO FORCE ("noforce") on the record given.
rt::Value f_ro_set_rls(const rt::Value& relation, const rt::Value& action);
// Whether row security applies to the statement for the table, given the
// session's row_security setting; with it "off", true after 42501.
bool f_ro_rls_on(const rt::Value& ctx, const rt::Value& relation, const rt::Value& row_security);
// The policies the statement sees, in stored order, and the end of one
// (as DROP POLICY ends it).
rt::Value f_ro_live_policies(const rt::Value& ctx);
void f_ro_end_policy(const rt::Value& ctx, const rt::Value& policy);
// Whether the table's policies bind the current role, whatever the
// session's row_security says; never fails.
bool f_ro_rls_binds(const rt::Value& ctx, const rt::Value& relation);
bool f_ro_rls_applies(const rt::Value& ctx, const rt::Value& policy, const rt::Value& command,
                      const rt::Value& role);
// The recursion guard of policy expansion: false after 42P17.
bool f_ro_rls_enter(const rt::Value& ctx, const rt::Value& relation);
void f_ro_rls_leave(const rt::Value& ctx);
rt::Value f_ro_policy_cmd_name(const rt::Value& letter);

// ---- Ownership changes ---------------------------------------------------------------------

rt::Value f_ro_alter_owner(const rt::Value& ctx, const rt::Value& statement);
rt::Value f_ro_reassign_owned(const rt::Value& ctx, const rt::Value& statement);
// Runs DROP on what the roles own (f_dm_drop).
rt::Value f_ro_drop_owned(const rt::Value& ctx, const rt::Value& statement);
// Writes the object's entry with the new owner, moving the old owner's ACL
// items to it; nothing when the owner is already that role.
void f_ro_give_owner(const rt::Value& ctx, const rt::Value& kind, const rt::Value& oid, const rt::Value& new_owner);
// A copy of the items with the old role replaced by the new one, items of
// the same grantee and grantor merged.
rt::Value f_ro_rename_in_items(const rt::Value& items, const rt::Value& old_role, const rt::Value& new_role);

// ---- The utility gate --------------------------------------------------------------------

bool f_ro_gate(const rt::Value& ctx, const rt::Value& tree);
bool f_ro_check_create(const rt::Value& ctx);
rt::Value f_ro_rls_message(const rt::Value& item);

// ---- Re-entries: what later stages know --------------------------------------------

// Defined by the settings (sql/expressions): a setting's definition (null
// for a name the table does not know), a session setting's value text (its
// default when unset), and SET, which records a refusal in the context.
rt::Value f_dm_guc_def(const rt::Value& name);
rt::Value f_dm_guc_get(const rt::Value& session, const rt::Value& name);
rt::Value f_dm_guc_set(const rt::Value& ctx, const rt::Value& name, const rt::Value& value);
// Defined by the binder (sql/binder): a policy expression bound as a boolean
// over the table alone.
rt::Value f_ro_policy_expr(const rt::Value& ctx, const rt::Value& relation, const rt::Value& expression);
// Defined by the utility stage (sql/ddl): DROP, and the routine an
// object_name names by its written input types (null when none does).
rt::Value f_dm_drop(const rt::Value& ctx, const rt::Value& tree);
rt::Value f_dm_find_proc(const rt::Value& ctx, const rt::Value& kind_word, const rt::Value& entry);

}  // namespace pg_library
