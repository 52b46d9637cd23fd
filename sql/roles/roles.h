// The SQL engine's roles: the server-wide role records with their
// transactional versions, the roles of a new server, the login checks of a
// new session with its stored per-role settings, the privilege tests every
// later stage asks, password verifiers, and the privilege gate run before a
// utility statement. Refusals are recorded in the statement context as SQL
// errors (or, for a login, returned); nothing here raises for bad input.
// Later stages reach the settings machinery only through the hook they pass
// in (f_ro_login), never by inclusion.
#pragma once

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

// ---- Lookups and privilege tests -----------------------------------------------------

rt::Value f_ro_find(const rt::Value& ctx, const rt::Value& name);
rt::Value f_ro_by_oid(const rt::Value& ctx, const rt::Value& oid);
bool f_ro_checking(const rt::Value& ctx);
rt::Value f_ro_current(const rt::Value& ctx);
bool f_ro_is_super(const rt::Value& ctx, const rt::Value& role_oid);
bool f_ro_has_privs_of(const rt::Value& ctx, const rt::Value& role_oid, const rt::Value& other_oid);
bool f_ro_allowed(const rt::Value& ctx, const rt::Value& kind, const rt::Value& oid, const rt::Value& letter,
                  const rt::Value& role_oid);
rt::Value f_ro_owner(const rt::Value& ctx, const rt::Value& kind, const rt::Value& oid);
bool f_ro_owns(const rt::Value& ctx, const rt::Value& kind, const rt::Value& oid);
bool f_ro_must_own(const rt::Value& ctx, const rt::Value& kind, const rt::Value& oid, const rt::Value& noun,
                   const rt::Value& name);
bool f_ro_check_table(const rt::Value& ctx, const rt::Value& relation, const rt::Value& letters);
rt::Value f_ro_rel_kind(const rt::Value& relation);
// The oid the catalogs give a database: 5 for the first, 16383 + n after.
rt::Value f_ro_database_oid(const rt::Value& server, const rt::Value& name);

// ---- Login ------------------------------------------------------------------------------

// SET as the settings stage runs it: records a refusal in the context.
using GucSet = rt::Value (*)(const rt::Value& ctx, const rt::Value& name, const rt::Value& value);

// Null when the session may start, else [sqlstate, message, detail or null].
// Stored defaults go through `guc_set`; null skips them.
rt::Value f_ro_login(const rt::Value& server, const rt::Value& session, GucSet guc_set);
rt::Value f_ro_login_settings(const rt::Value& ctx, const rt::Value& role, const rt::Value& database_name);
bool f_ro_role_committed(const rt::Value& server, const rt::Value& role);
bool f_ro_role_committed_setting(const rt::Value& server, const rt::Value& setting);
// A statement context for the session's database, with nothing recorded.
rt::Value f_ro_context(const rt::Value& server, const rt::Value& session);

// ---- Password verifiers ----------------------------------------------------------------

bool f_sv_is_md5_secret(const rt::Value& text);
// The stored verifier of a new password: kept as given when already a
// verifier, else md5 or SCRAM-SHA-256 by password_encryption. A SCRAM salt
// needs the step's entropy; without it the statement fails 0A000 and the
// result is null.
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

// ---- The utility gate --------------------------------------------------------------------

// Hooks for the lookups of later stages; a null hook passes its check.
struct GateServices {
  // The relation records of the database visible to the context.
  rt::Value (*tables)(const rt::Value& ctx) = nullptr;
  // The constraints and indexes of a relation visible to the context.
  rt::Value (*constraints)(const rt::Value& ctx, const rt::Value& relation) = nullptr;
  // The visible user types.
  rt::Value (*user_types)(const rt::Value& ctx) = nullptr;
};

bool f_ro_gate(const rt::Value& ctx, const rt::Value& tree, const GateServices& services);
bool f_ro_check_create(const rt::Value& ctx);
rt::Value f_ro_rls_message(const rt::Value& item);

}  // namespace pg_library
