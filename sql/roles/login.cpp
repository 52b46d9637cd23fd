// The login checks of a new session and its stored per-role settings, and
// the committed view of role and role-setting versions that authentication
// uses before any transaction exists. Refusals are returned, never recorded:
// the server sends them as FATAL errors and closes the connection.
#include "sql/catalog/catalog.h"
#include "sql/roles/roles.h"
#include "sql/storage/storage.h"
#include "value/budget.h"

namespace pg_library {

namespace {

using rt::Value;

rt::Budget walk() { return rt::Budget(limits::kCatalogueSteps, "role walk budget exceeded"); }

// Gives null when no database has this name. The callers lean on that: committed_view then treats
// the version as not visible, and f_ro_context stores the null for f_ro_login to test with
// is_list.
Value find_database(const Value& server, const Value& name) {
  for (const Value& database : list_items(server, server::kDatabases)) {
    if (rt::r_eq(get(database, db::kName), name).as_bool()) return database;
  }
  return Value();
}

// Decides visibility from commit status alone, with no snapshot. Transaction ids are judged in the
// database that stamped the version, because each database record answers for its own ids. With
// xmin 10 committed, the version shows while xmax is 0 or names an uncommitted transaction, and
// disappears once that transaction commits.
bool committed_view(const Value& server, const Value& stamping_db, const Value& xmin, const Value& xmax) {
  std::string_view name = rt::r_text(stamping_db).text_view();
  // With no stamping database there is no transaction status to ask for, so xmin is ignored and a
  // nonzero xmax alone ends the version.
  if (name.empty()) return int_of(xmax) == 0;
  Value database = find_database(server, stamping_db);
  if (database.is_null()) return false;
  if (xid_status(database, int_of(xmin)) != xact::kCommitted) return false;
  int64_t x = int_of(xmax);
  return x == 0 || xid_status(database, x) != xact::kCommitted;
}

// The callers supply the double quotes inside before and after, so bob between the two pieces of
// the first refusal reads: role "bob" does not exist.
Value quoted(std::string_view before, const Value& name, std::string_view after) {
  std::string m(before);
  m += rt::r_text(name).text_view();
  m += after;
  return Value::text(std::move(m));
}

// Writes a setting straight into the session's settings (for the rows SET
// may not change), replacing an earlier value.
void store_setting(const Value& session, std::string_view name, std::string_view value) {
  rt::ValueList& settings = f_mv_settings_to_change(session);
  // A name already stored is changed in place and the function returns, so a repeated login
  // setting does not add a second pair for it.
  for (const Value& pair : settings) {
    const Value& key = get(pair, pair_slot::kKey);
    if (key.is_text() && key.text_view() == name) {
      put(pair, pair_slot::kValue, Value::text(value));
      return;
    }
  }
  settings.push_back(Value::list({Value::text(name), Value::text(value)}));
}

void append_texts(rt::ValueList& out, const Value& texts) {
  for (const Value& t : rt::r_list(texts).items()) out.push_back(t);
}

}  // namespace

bool f_ro_role_committed(const Value& server, const Value& role) {
  return committed_view(server, get(role, role_slot::kStampingDb), get(role, role_slot::kXmin),
                        get(role, role_slot::kXmax));
}

bool f_ro_role_committed_setting(const Value& server, const Value& setting) {
  return committed_view(server, get(setting, role_setting_slot::kStampingDb), get(setting, role_setting_slot::kXmin),
                        get(setting, role_setting_slot::kXmax));
}

// Builds the context for work done before any statement runs. No snapshot is put in, which the
// role lookup in f_ro_login depends on, and the database slot is null when the session names an
// unknown database.
Value f_ro_context(const Value& server, const Value& session) {
  Value ctx = blank_record(ctx::kSize);
  put(ctx, ctx::kServer, server);
  put(ctx, ctx::kDatabase, find_database(server, get(session, sess::kDatabase)));
  put(ctx, ctx::kSession, session);
  for (size_t slot : {ctx::kNotices, ctx::kParams, ctx::kParamTypes, ctx::kReported, ctx::kWith}) {
    put(ctx, slot, Value::list());
  }
  return ctx;
}

// Collects the stored texts from the least to the most specific: the database's settings for role
// 0, the role's own, then the role's settings in this database. f_ro_login applies them in this
// order, so the last one wins: work_mem=4MB from the first group followed by work_mem=8MB from the
// third leaves 8MB.
Value f_ro_login_settings(const Value& ctx, const Value& role, const Value& database_name) {
  const Value& server = get(ctx, ctx::kServer);
  rt::ValueList out;
  int64_t oid = int_at(role, role_slot::kOid);
  rt::Budget budget = walk();
  // Both passes draw on the same budget. The role and database are compared first, so transaction
  // status is looked up just for rows that would apply.
  auto stored = [&](int64_t for_role) {
    for (const Value& s : list_items(server, server::kRoleSettings)) {
      budget.spend();
      if (int_at(s, role_setting_slot::kRole) != for_role) continue;
      if (!rt::r_eq(get(s, role_setting_slot::kDatabase), database_name).as_bool()) continue;
      if (f_ro_role_committed_setting(server, s)) append_texts(out, get(s, role_setting_slot::kTexts));
    }
  };
  stored(0);
  append_texts(out, get(role, role_slot::kSettings));
  stored(oid);
  return Value::list(std::move(out));
}

// Returns null when the login is accepted, otherwise a list of SQLSTATE, message and detail, where
// the detail may be null. All refusals come before the first store_setting, so a refused login
// leaves the session's settings as they were.
Value f_ro_login(const Value& server, const Value& session) {
  Value ctx = f_ro_context(server, session);
  const Value& user = get(session, sess::kUser);
  // No snapshot: only versions whose creating transaction committed are seen.
  Value role = f_ro_find(ctx, user);
  if (role.is_null()) {
    return Value::list({Value::text("28000"), quoted("role \"", user, "\" does not exist"), Value()});
  }
  const Value& attributes = get(role, role_slot::kAttributes);
  if (!rt::truth(get(attributes, role_attr::kLogin))) {
    return Value::list(
        {Value::text("28000"), quoted("role \"", get(role, role_slot::kName), "\" is not permitted to log in"), Value()});
  }
  bool superuser = rt::truth(get(attributes, role_attr::kSuperuser));
  const Value& database = get(ctx, ctx::kDatabase);
  if (!superuser && database.is_list()) {
    // The privilege test is given a snapshot, which is taken out again before the answer is
    // examined, so the context leaves this block without one on both outcomes.
    put(ctx, ctx::kSnapshot, f_mv_snapshot(database));
    Value db_oid = f_ca_db_oid(server, get(database, db::kName));
    bool may = f_ro_allowed(ctx, Value::text("d"), db_oid, Value::text("c"), get(role, role_slot::kOid));
    put(ctx, ctx::kSnapshot, Value());
    if (!may) {
      return Value::list({Value::text("42501"), quoted("permission denied for database \"", get(database, db::kName), "\""),
                          Value::text("User does not have CONNECT privilege.")});
    }
  }
  store_setting(session, "is_superuser", superuser ? "on" : "off");
  Value texts = f_ro_login_settings(ctx, role, get(session, sess::kDatabase));
  for (const Value& text : texts.items()) {
    std::string_view t = rt::r_text(text).text_view();
    size_t eq = t.find('=');
    // Only the first equals sign separates name from value, so a=b=c sets a to b=c. A text without
    // one has no name to set and is passed over.
    if (eq == std::string_view::npos) continue;
    // A refused stored default is skipped without a message.
    f_ex_clear(ctx);
    f_dm_guc_set(ctx, Value::text(t.substr(0, eq)), Value::text(t.substr(eq + 1)));
  }
  return Value();
}

}  // namespace pg_library
