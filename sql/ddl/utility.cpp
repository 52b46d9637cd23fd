// Utility statements of the session and its transaction: the
// transaction-control statements only decide (they set the end action of
// the statement, context slot kEndAction, and the server carries it out once
// the answer is queued); SET, SET TRANSACTION, RESET, SHOW and DISCARD ALL
// work on the settings of settings.cpp. Each family is one runner that the
// statement table (sql/dml/statements.cpp) names; the privilege gate, the
// read-only refusal and the refusal of statements without a runner are the
// statement entry's.
#include <string>
#include <vector>

#include "sql/ddl/ddl.h"
#include "sql/parser/parser.h"
#include "sql/roles/roles.h"
#include "sql/storage/storage.h"

namespace pg_library {
namespace {

using rt::Value;

std::string_view tag_of(const Value& tree) { return rt::r_text(get(tree, tree::kTagSlot)).text_view(); }

Value result(const Value& rows, std::string_view tag) { return Value::list({rows, Value::text(tag)}); }

const Value& session_of(const Value& ctx) { return get(ctx, ctx::kSession); }

void report_all(const Value& ctx, const Value& pairs) {
  for (const Value& p : record_items(pairs)) rt::r_append(get(ctx, ctx::kReported), p);
}

// Every reported setting back at its value when the transaction began.
void restore_txn_settings(const Value& ctx) {
  const Value& session = session_of(ctx);
  if (!f_mv_in_txn(session)) return;
  report_all(ctx, f_dm_restore_gucs(session, f_dm_txn_gucs(session)));
}

static_assert(tree::begin::kLevel == tree::set_txn::kLevel && tree::begin::kReadOnly == tree::set_txn::kReadOnly &&
              tree::begin::kDeferrable == tree::set_txn::kDeferrable);

// The modes BEGIN or SET TRANSACTION names, checked as PostgreSQL checks
// them; false after recording the refusal.
bool set_modes(const Value& ctx, const Value& tree) {
  const Value& session = session_of(ctx);
  const Value& level = get(tree, tree::begin::kLevel);
  const Value& flag = get(tree, tree::begin::kReadOnly);
  const Value& deferrable = get(tree, tree::begin::kDeferrable);
  if (!level.is_null() && !f_dm_may_set_isolation(ctx, level)) return false;
  if (flag.is_bool() && !f_dm_may_set_read_only(ctx, rt::truth(flag))) return false;
  if (deferrable.is_bool() && !f_dm_may_set_deferrable(ctx)) return false;
  if (!level.is_null()) put(session, sess::kIsolation, level);
  if (flag.is_bool()) put(session, sess::kReadOnly, flag);
  if (deferrable.is_bool()) put(session, sess::kDeferrable, deferrable);
  return true;
}

// SET SESSION CHARACTERISTICS AS TRANSACTION: the modes become the
// session's defaults, as the three default_transaction_* settings.
Value set_characteristics(const Value& ctx, const Value& tree) {
  const Value& level = get(tree, tree::set_txn::kLevel);
  const Value& flag = get(tree, tree::set_txn::kReadOnly);
  const Value& deferrable = get(tree, tree::set_txn::kDeferrable);
  auto on_off = [](const Value& b) { return Value::text(rt::truth(b) ? "on" : "off"); };
  if (!level.is_null()) f_dm_guc_set(ctx, Value::text("default_transaction_isolation"), level);
  if (flag.is_bool() && !f_ex_failed(ctx)) f_dm_guc_set(ctx, Value::text("default_transaction_read_only"), on_off(flag));
  if (deferrable.is_bool() && !f_ex_failed(ctx)) {
    f_dm_guc_set(ctx, Value::text("default_transaction_deferrable"), on_off(deferrable));
  }
  return f_ex_failed(ctx) ? Value() : result(Value::list(), "SET");
}

Value run_begin(const Value& ctx, const Value& tree) {
  const Value& session = session_of(ctx);
  if (bool_at(session, sess::kBlock)) {
    ex_notice(ctx, "WARNING", "25001", "there is already a transaction in progress");
  } else {
    put(session, sess::kBlock, Value::boolean(true));
    put(session, sess::kImplicit, Value::boolean(false));
  }
  if (!set_modes(ctx, tree)) return Value();
  return result(Value::list(), rt::truth(get(tree, tree::begin::kStart)) ? "START TRANSACTION" : "BEGIN");
}

// AND CHAIN outside a block is refused; inside, the end action names the
// chain, and the server begins the next block with the same modes.
bool chain_ok(const Value& ctx, const Value& tree, std::string_view statement) {
  if (!rt::truth(get(tree, tree::commit::kChain)) || bool_at(session_of(ctx), sess::kBlock)) return true;
  ex_fail(ctx, "25P01", std::string(statement) + " AND CHAIN can only be used in transaction blocks");
  return false;
}

Value end_action(const Value& tree, std::string_view action) {
  return Value::text(std::string(action) + (rt::truth(get(tree, tree::commit::kChain)) ? " chain" : ""));
}

Value run_commit(const Value& ctx, const Value& tree) {
  const Value& session = session_of(ctx);
  if (!chain_ok(ctx, tree, "COMMIT")) return Value();
  if (!bool_at(session, sess::kBlock)) {
    ex_notice(ctx, "WARNING", "25P01", "there is no transaction in progress");
    // The implicit transaction of a Query's earlier statements ends here, so
    // a later statement's failure does not undo them.
    if (!bool_at(session, sess::kImplicit)) return result(Value::list(), "COMMIT");
  }
  if (bool_at(session, sess::kFailed)) {
    put(ctx, ctx::kEndAction, end_action(tree, "rollback"));
    restore_txn_settings(ctx);
    return result(Value::list(), "ROLLBACK");
  }
  // The deferred trigger events fired before this (the COMMIT row of the
  // statement table).
  Value reason = f_mv_ssi_commit(get(ctx, ctx::kDatabase), session);
  if (!reason.is_null()) {
    put(ctx, ctx::kEndAction, Value::text("rollback"));
    restore_txn_settings(ctx);
    f_ex_fail_full(ctx, Value::text("40001"),
                   Value::text("could not serialize access due to read/write dependencies among transactions"),
                   num(0), reason, Value::text("The transaction might succeed if retried."));
    return Value();
  }
  put(ctx, ctx::kEndAction, end_action(tree, "commit"));
  report_all(ctx, f_dm_end_locals(session));
  return result(Value::list(), "COMMIT");
}

Value run_rollback(const Value& ctx, const Value& tree) {
  const Value& session = session_of(ctx);
  if (!chain_ok(ctx, tree, "ROLLBACK")) return Value();
  if (!bool_at(session, sess::kBlock)) {
    ex_notice(ctx, "WARNING", "25P01", "there is no transaction in progress");
  }
  put(ctx, ctx::kEndAction, end_action(tree, "rollback"));
  restore_txn_settings(ctx);
  return result(Value::list(), "ROLLBACK");
}

bool in_block(const Value& ctx, std::string_view statement) {
  if (bool_at(session_of(ctx), sess::kBlock)) return true;
  ex_fail(ctx, "25P01", std::string(statement) + " can only be used in transaction blocks");
  return false;
}

void fail_no_savepoint(const Value& ctx, const Value& name) {
  ex_fail(ctx, "3B001", "savepoint \"" + std::string(rt::r_text(name).text_view()) + "\" does not exist");
}

Value run_savepoint(const Value& ctx, const Value& tree) {
  if (!in_block(ctx, "SAVEPOINT")) return Value();
  f_mv_savepoint(session_of(ctx), get(tree, tree::savepoint::kName));
  return result(Value::list(), "SAVEPOINT");
}

Value run_release(const Value& ctx, const Value& tree) {
  if (!in_block(ctx, "RELEASE SAVEPOINT")) return Value();
  const Value& name = get(tree, tree::release::kName);
  if (!f_mv_release(session_of(ctx), name)) {
    fail_no_savepoint(ctx, name);
    return Value();
  }
  return result(Value::list(), "RELEASE");
}

Value run_rollback_to(const Value& ctx, const Value& tree) {
  if (!in_block(ctx, "ROLLBACK TO SAVEPOINT")) return Value();
  const Value& session = session_of(ctx);
  const Value& name = get(tree, tree::rollback_to::kName);
  if (!f_mv_rollback_to(get(ctx, ctx::kDatabase), session, name)) {
    fail_no_savepoint(ctx, name);
    return Value();
  }
  put(session, sess::kFailed, Value::boolean(false));
  const rt::ValueList& levels = list_items(session, sess::kLevels);
  report_all(ctx, f_dm_restore_gucs(session, get(levels.back(), level::kSavedSettings)));
  return result(Value::list(), "ROLLBACK");
}

Value reset_named(const Value& ctx, const Value& name);

// SET name TO DEFAULT: RESET under SET's tag, for the transaction only when
// LOCAL.
Value run_set_default(const Value& ctx, const Value& name, bool local) {
  const Value& session = session_of(ctx);
  if (local && !bool_at(session, sess::kBlock)) {
    ex_notice(ctx, "WARNING", "25P01", "SET LOCAL can only be used in transaction blocks");
    return result(Value::list(), "SET");
  }
  if (reset_named(ctx, name).is_null()) return Value();
  if (local) f_dm_note_local(session, name);
  return result(Value::list(), "SET");
}

Value run_set(const Value& ctx, const Value& tree) {
  const Value& session = session_of(ctx);
  const Value& name = get(tree, tree::set::kName);
  const Value& value = get(tree, tree::set::kValue);
  bool local = rt::truth(get(tree, tree::set::kLocal));
  if (value.is_null()) return run_set_default(ctx, name, local);
  if (!local) {
    f_dm_guc_set(ctx, name, value);
    return f_ex_failed(ctx) ? Value() : result(Value::list(), "SET");
  }
  if (!bool_at(session, sess::kBlock)) {
    ex_notice(ctx, "WARNING", "25P01", "SET LOCAL can only be used in transaction blocks");
    return result(Value::list(), "SET");
  }
  f_dm_guc_set(ctx, name, value);
  if (f_ex_failed(ctx)) return Value();
  f_dm_note_local(session, name);
  return result(Value::list(), "SET");
}

void report_current(const Value& ctx, const Value& row) {
  if (!rt::truth(get(row, settings_row::kReported))) return;
  const Value& display = get(row, settings_row::kDisplay);
  rt::r_append(get(ctx, ctx::kReported), Value::list({display, f_dm_guc_get(session_of(ctx), display)}));
}

// Only the entries that say who the session is: session_authorization, role
// and is_superuser, in that order.
void keep_identity(const Value& session) {
  Value kept = Value::list();
  for (const char* name : {"session_authorization", "role", "is_superuser"}) {
    for (const Value& pair : list_items(session, sess::kSettings)) {
      const Value& n = get(pair, setting_pair::kName);
      if (n.is_text() && n.text_view() == name) {
        kept.items().push_back(Value::list({n, get(pair, setting_pair::kValue)}));
        break;
      }
    }
  }
  put(session, sess::kSettings, kept);
}

Value run_reset(const Value& ctx, const Value& tree) {
  const Value& name = get(tree, tree::reset::kName);
  if (!name.is_null()) return reset_named(ctx, name);
  keep_identity(session_of(ctx));
  return result(Value::list(), "RESET");
}

Value reset_named(const Value& ctx, const Value& name) {
  const Value& session = session_of(ctx);
  Value row = f_dm_session_guc(session, name);
  if (row.is_null()) {
    guc_remove(session, guc_lower(rt::r_text(name).text_view()));
    return result(Value::list(), "RESET");
  }
  std::string_view key = rt::r_text(get(row, settings_row::kKey)).text_view();
  // is_superuser is kept by role changes only: removing it would report a
  // non-superuser session as superuser.
  if (!rt::truth(get(row, settings_row::kSettable))) {
    ex_fail(ctx, "55P02", "parameter \"" + std::string(key) + "\" cannot be changed");
    return Value();
  }
  std::string_view display = rt::r_text(get(row, settings_row::kDisplay)).text_view();
  if (key == "session_authorization") {
    f_dm_guc_set(ctx, Value::text("session_authorization"), get(session, sess::kUser));
    if (f_ex_failed(ctx)) return Value();
    guc_remove(session, "role");
  } else {
    guc_remove(session, display);
  }
  if (key == "role") {
    // Back to the session user's own superuser flag.
    f_dm_guc_set(ctx, Value::text("role"), Value::text("none"));
    guc_remove(session, "role");
  }
  if (key != "session_authorization") report_current(ctx, row);
  return result(Value::list(), "RESET");
}

Value run_show(const Value& ctx, const Value& tree) {
  const Value& session = session_of(ctx);
  const Value& name = get(tree, tree::show::kName);
  if (name.is_null()) {
    Value rows = Value::list();
    Value table = f_dm_guc_table();
    for (const Value& row : record_items(table)) {
      const Value& display = get(row, settings_row::kDisplay);
      rows.items().push_back(Value::list({display, f_dm_guc_get(session, display), Value::text("")}));
    }
    return result(rows, "SHOW");
  }
  Value value = f_dm_guc_get(session, name);
  if (value.is_null()) {
    ex_fail(ctx, "42704", "unrecognized configuration parameter \"" + std::string(name.text_view()) + "\"");
    return Value();
  }
  return result(Value::list({Value::list({value})}), "SHOW");
}

Value run_set_txn(const Value& ctx, const Value& tree) {
  if (rt::truth(get(tree, tree::set_txn::kSession))) return set_characteristics(ctx, tree);
  if (!bool_at(session_of(ctx), sess::kBlock)) {
    ex_notice(ctx, "WARNING", "25P01", "SET TRANSACTION can only be used in transaction blocks");
  }
  if (!set_modes(ctx, tree)) return Value();
  return result(Value::list(), "SET");
}

Value run_discard(const Value& ctx) {
  const Value& session = session_of(ctx);
  if (bool_at(session, sess::kBlock)) {
    ex_fail(ctx, "25001", "DISCARD ALL cannot run inside a transaction block");
    return Value();
  }
  // As RESET ALL, then as RESET SESSION AUTHORIZATION: the session is the
  // login user again, without a role.
  keep_identity(session);
  const Value& login = get(session, sess::kUser);
  if (!rt::eq(f_dm_guc_get(session, Value::text("session_authorization")), login) ||
      f_dm_guc_get(session, Value::text("role")).text_view() != "none") {
    f_dm_guc_set(ctx, Value::text("session_authorization"), login);
    if (f_ex_failed(ctx)) return Value();
  }
  put(session, sess::kPrepared, Value::list());
  put(session, sess::kPortals, Value::list());
  // Held cursors close too: the next user of a pooled connection must not
  // read the rows an earlier one kept open.
  put(session, sess::kCursors, Value::list());
  put(session, sess::kChannels, Value::list());
  // DISCARD ALL also drops the session's temporary tables.
  f_dm_drop_temp(ctx);
  return result(Value::list(), "DISCARD ALL");
}

// The session's named prepared statements, as the protocol's Close of a
// statement closes them.
Value run_deallocate(const Value& ctx, const Value& tree) {
  const Value& name = get(tree, tree::deallocate::kName);
  if (name.is_null()) {
    f_sv_deallocate(session_of(ctx), Value());
    return result(Value::list(), "DEALLOCATE ALL");
  }
  if (!f_sv_deallocate(session_of(ctx), name)) {
    ex_fail(ctx, "26000", "prepared statement \"" + std::string(name.text_view()) + "\" does not exist");
    return Value();
  }
  return result(Value::list(), "DEALLOCATE");
}

Value text_column(const Value& name) {
  return Value::list({name, num(0), num(0), num(25), num(-1), num(-1)});
}

}  // namespace

Value f_dm_show_cols(const Value& tree) {
  const Value& name = get(tree, tree::show::kName);
  if (name.is_null()) {
    return Value::list(
        {text_column(Value::text("name")), text_column(Value::text("setting")), text_column(Value::text("description"))});
  }
  Value display = guc_display(rt::r_text(name).text_view());
  return Value::list({text_column(display.is_null() ? name : display)});
}

Value f_dm_transaction_control(const Value& ctx, const Value& tree) {
  std::string_view tag = tag_of(tree);
  if (tag == tree::begin::kTag) return run_begin(ctx, tree);
  if (tag == tree::commit::kTag) return run_commit(ctx, tree);
  if (tag == tree::rollback::kTag) return run_rollback(ctx, tree);
  if (tag == tree::savepoint::kTag) return run_savepoint(ctx, tree);
  if (tag == tree::release::kTag) return run_release(ctx, tree);
  if (tag == tree::rollback_to::kTag) return run_rollback_to(ctx, tree);
  ex_fail(ctx, "0A000", "statement " + std::string(tag) + " is not supported");
  return Value();
}

Value f_dm_session_settings(const Value& ctx, const Value& tree) {
  std::string_view tag = tag_of(tree);
  if (tag == tree::set::kTag) return run_set(ctx, tree);
  if (tag == tree::set_txn::kTag) return run_set_txn(ctx, tree);
  if (tag == tree::reset::kTag) return run_reset(ctx, tree);
  if (tag == tree::show::kTag) return run_show(ctx, tree);
  if (tag == tree::discard::kTag) return run_discard(ctx);
  if (tag == tree::deallocate::kTag) return run_deallocate(ctx, tree);
  ex_fail(ctx, "0A000", "statement " + std::string(tag) + " is not supported");
  return Value();
}

}  // namespace pg_library
