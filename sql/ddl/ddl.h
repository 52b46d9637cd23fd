// The SQL engine's utility stage: the dispatcher of utility statements with
// transaction control (BEGIN, COMMIT, ROLLBACK, savepoints, SET TRANSACTION,
// DISCARD ALL) and the run-time settings (SET, RESET, SHOW and the values the
// rest of the engine reads). Nothing here raises for bad input: every refusal
// is the statement's error in its context (sql/storage/errors.h). Handlers of
// the statements that later stages bring are registered here as they land;
// until then such a statement is refused with 0A000.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "value/runtime.h"

namespace pg_library {

// settings_row: [key (lower case), display name, reported, default, settable].
namespace settings_row {
inline constexpr size_t kKey = 0, kDisplay = 1, kReported = 2, kDefault = 3, kSettable = 4;
}

// A [name, value] pair of the session's settings list, and of the reported
// pairs of statement_context slot kReported.
namespace setting_pair {
inline constexpr size_t kName = 0, kValue = 1;
}

// ---- Run-time settings ------------------------------------------------------------------

rt::Value f_dm_guc_table();
rt::Value f_dm_guc_def(const rt::Value& name);
rt::Value f_dm_session_guc(const rt::Value& session, const rt::Value& name);
rt::Value f_dm_guc_get(const rt::Value& session, const rt::Value& name);
rt::Value f_dm_guc_set(const rt::Value& ctx, const rt::Value& name, const rt::Value& value);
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

// The read-only flag of a transaction that begins now (the session's
// default_transaction_read_only).
bool f_dm_default_read_only(const rt::Value& session);
// Whether the statement may write: false after recording 25006 "cannot
// execute %s in a read-only transaction", %s being the command word.
bool f_dm_check_writable(const rt::Value& ctx, std::string_view command);

// ---- Utility statements -------------------------------------------------------------------

// execution_result [rows, command tag], or null after recording the error.
rt::Value f_dm_utility(const rt::Value& ctx, const rt::Value& tree);
rt::Value f_dm_utility_run(const rt::Value& ctx, const rt::Value& tree);
// The columns of SHOW: [name, table oid, column number, type, length, typmod].
rt::Value f_dm_show_cols(const rt::Value& tree);
// The command word of a statement tree ("CREATE TABLE", "SELECT", ...), or
// null when the tag is unknown.
rt::Value f_dm_command_word(const rt::Value& tree);

}  // namespace pg_library
