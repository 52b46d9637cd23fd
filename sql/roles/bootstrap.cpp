// Role records, memberships and the roles of a new server. A change of a
// role or membership never edits a version: it ends the old one and appends
// a new one, stamped by the statement's database and write transaction, so
// role changes commit and roll back with the transaction that made them.
#include "sql/roles/roles.h"
#include "sql/storage/storage.h"
#include "value/budget.h"

#include <algorithm>

namespace pg_library {

namespace {

using rt::Value;

// f_ro_init turns each row into a role, in this order. kMonitorRoles repeats three of these oids,
// so a change to one of them has to be made in both places.
constexpr struct {
  int64_t oid;
  const char* name;
} kPredefined[] = {
    {3373, "pg_monitor"},
    {3374, "pg_read_all_settings"},
    {3375, "pg_read_all_stats"},
    {3377, "pg_stat_scan_tables"},
    {4200, "pg_signal_backend"},
    {4544, "pg_checkpoint"},
    {4550, "pg_use_reserved_connections"},
    {4569, "pg_read_server_files"},
    {4570, "pg_write_server_files"},
    {4571, "pg_execute_server_program"},
    {6171, "pg_database_owner"},
    {6181, "pg_read_all_data"},
    {6182, "pg_write_all_data"},
    {6304, "pg_create_subscription"},
};

// pg_monitor's memberships in the three statistics roles.
constexpr int64_t kMonitorRoles[] = {3374, 3375, 3377};

// Each caller gets a fresh budget and spends one step per record.
rt::Budget walk() { return rt::Budget(limits::kCatalogueSteps, "role walk budget exceeded"); }

// The empty database name marks a version that belongs to no database; retire_allowed lets any
// database end such a version.
Value bootstrap_stamps() { return Value::list({Value::text(""), num(1), num(0), num(0), num(0)}); }

// The five stamps go last in a record, in the order database, xmin, cmin, xmax, cmax, which
// end_version relies on through its slot arguments.
void append_stamps(rt::ValueList& record, const Value& stamps) {
  for (const Value& s : stamps.items()) record.push_back(s);
}

// [stamping database, xmin, cmin, 0, 0] for a new version made by the context.
Value new_stamps(const Value& ctx) {
  const Value& session = get(ctx, ctx::kSession);
  // Taking the write transaction and the session's command here ties the version to the running
  // statement. The two zeros are xmax and cmax: nothing has ended the version yet.
  return Value::list({get(get(ctx, ctx::kDatabase), db::kName), f_mv_write_xid(ctx), get(session, sess::kCommand),
                      num(0), num(0)});
}

// Every path here that adds or ends a version on behalf of a statement sets this flag on the
// session; f_ro_init has no context and does not.
void note_catalogue_change(const Value& ctx) { put(get(ctx, ctx::kSession), sess::kCatalogueChanged, Value::boolean(true)); }

// Tells whether the context may end a version made under another database's stamps. Transaction
// numbers are counted per database, so xmin means something only together with the database that
// stamped it.
bool retire_allowed(const Value& ctx, const Value& stamping_db, const Value& xmin) {
  std::string_view name = rt::r_text(stamping_db).text_view();
  if (name.empty()) return true;
  // A version stamped by the context's own database passes without a look at the state of its
  // xmin.
  if (rt::r_text(get(get(ctx, ctx::kDatabase), db::kName)).text_view() == name) return true;
  rt::Budget budget = walk();
  for (const Value& database : list_items(get(ctx, ctx::kServer), server::kDatabases)) {
    budget.spend();
    if (rt::r_text(get(database, db::kName)).text_view() == name) {
      // The status is asked of the stamping database, not the current one. A maker that is still
      // running or has rolled back gives false, and the caller then reports 40001.
      return xid_status(database, int_of(xmin)) == xact::kCommitted;
    }
  }
  // No database carries the stamping name, so the maker's outcome cannot be looked up and the
  // version is left alone.
  return false;
}

// Ends a version whose stamps start at `stamping`: the retire check, the
// re-stamp of a version settled elsewhere, then the end stamps.
bool end_version(const Value& ctx, const Value& record, size_t stamping, size_t xmin, size_t cmin, size_t xmax,
                 size_t cmax) {
  // This check comes before any put, so a refused version keeps all its stamps.
  if (!retire_allowed(ctx, get(record, stamping), get(record, xmin))) return false;
  const Value& own = get(get(ctx, ctx::kDatabase), db::kName);
  // A record has one database stamp for both its start and its end. The xmax written below is a
  // number of this database, so the stamp must name it too, and the old xmin, which counted
  // elsewhere, is replaced by the same 1 and 0 that bootstrap_stamps uses. Bootstrap versions,
  // stamped with the empty name, take this branch as well.
  if (rt::r_text(get(record, stamping)).text_view() != rt::r_text(own).text_view()) {
    put(record, stamping, own);
    put(record, xmin, num(1));
    put(record, cmin, num(0));
  }
  // The record is changed in place and stays in its list, so versions that can still see it find
  // it until the end stamps take effect.
  put(record, xmax, f_mv_write_xid(ctx));
  put(record, cmax, get(get(ctx, ctx::kSession), sess::kCommand));
  note_catalogue_change(ctx);
  return true;
}

// Builds the one layout all role versions share: seven fields, then the stamps. The order of the
// fields must agree with role_slot, through which the rest of the code reads them.
Value role_record(const Value& oid, const Value& name, const Value& attributes, const Value& connection_limit,
                  const Value& password, const Value& valid_until, const Value& settings, const Value& stamps) {
  rt::ValueList r{oid, name, attributes, connection_limit, password, valid_until, settings};
  append_stamps(r, stamps);
  return Value::list(std::move(r));
}

}  // namespace

Value f_ro_predefined() {
  rt::ValueList out;
  for (const auto& p : kPredefined) out.push_back(Value::list({num(p.oid), Value::text(p.name)}));
  return Value::list(std::move(out));
}

// Makes a role with bootstrap stamps. One flag fills six of the seven attributes, while the second
// is true whatever the flag, so predefined roles carry that one alone.
Value f_ro_frozen_role(const Value& oid, const Value& name, const Value& flag) {
  Value f = Value::boolean(rt::truth(flag));
  Value attributes = Value::list({f, Value::boolean(true), f, f, f, f, f});
  return role_record(oid, name, attributes, num(-1), Value(), Value(), Value::list(), bootstrap_stamps());
}

// Fills a new server in place and returns it. It appends without looking for roles already there,
// so it must run once per server.
Value f_ro_init(const Value& server) {
  rt::ValueList& roles = list_items(server, server::kRoles);
  roles.push_back(f_ro_frozen_role(num(role_oid::kBootstrap), Value::text("postgres"), Value::boolean(true)));
  int64_t n = 0;
  rt::Budget budget = walk();
  for (const Value& entry : list_items(server, server::kConfig)) {
    budget.spend();
    // An entry too short to hold a value is passed over before its slots are read.
    if (!entry.is_list() || entry.items().size() <= config::kValue) continue;
    const Value& key = get(entry, config::kKey);
    const Value& user = get(entry, config::kValue);
    // Only "user" entries with a text value make roles, and "postgres" is left out because it was
    // appended above.
    if (!key.is_text() || key.text_view() != "user" || !user.is_text() || user.text_view() == "postgres") continue;
    // The configured password stays in the configuration: authentication
    // reads it there, and the role carries none.
    roles.push_back(f_ro_frozen_role(num(role_oid::kFirstConfigured + n), user, Value::boolean(true)));
    // The count moves only for an accepted entry, so oids have no gaps: with users "postgres",
    // "ann" and "bob", ann gets kFirstConfigured and bob kFirstConfigured + 1.
    ++n;
  }
  for (const auto& p : kPredefined) {
    roles.push_back(f_ro_frozen_role(num(p.oid), Value::text(p.name), Value::boolean(false)));
  }
  rt::ValueList& members = list_items(server, server::kRoleMembers);
  for (int64_t role : kMonitorRoles) {
    // The fields are role, member, grantor, admin, inherit and set, as in f_ro_add_member:
    // pg_monitor is the member, and it may not pass the membership on.
    rt::ValueList m{num(role), num(role_oid::kMonitor), num(role_oid::kBootstrap), Value::boolean(false),
                    Value::boolean(true), Value::boolean(true)};
    append_stamps(m, bootstrap_stamps());
    members.push_back(Value::list(std::move(m)));
  }
  return server;
}

// Appends a version and returns it. Neither the name nor the oid is compared with existing roles
// here, so that check belongs before the call.
Value f_ro_new_role(const Value& ctx, const Value& oid, const Value& name, const Value& attributes,
                    const Value& connection_limit, const Value& password, const Value& valid_until,
                    const Value& settings) {
  Value r = role_record(oid, name, attributes, connection_limit, password, valid_until, settings, new_stamps(ctx));
  list_items(get(ctx, ctx::kServer), server::kRoles).push_back(r);
  note_catalogue_change(ctx);
  return r;
}

// Returns the role when its version was ended. Otherwise it reports 40001, the serialization
// failure, and returns null, which callers must test before they go on.
Value f_ro_end_role(const Value& ctx, const Value& role) {
  if (end_version(ctx, role, role_slot::kStampingDb, role_slot::kXmin, role_slot::kCmin, role_slot::kXmax,
                  role_slot::kCmax)) {
    return role;
  }
  std::string message = "could not serialize access to role \"";
  message += rt::r_text(get(role, role_slot::kName)).text_view();
  message += "\"";
  ex_fail(ctx, "40001", message);
  return Value();
}

Value f_ro_replace_role(const Value& ctx, const Value& old, const Value& name, const Value& attributes,
                        const Value& connection_limit, const Value& password, const Value& valid_until,
                        const Value& settings) {
  // The old version is ended first; if that fails nothing is appended, so the role never gains a
  // second live version.
  if (f_ro_end_role(ctx, old).is_null()) return Value();
  // The oid is carried over, so memberships, which name roles by oid, still hold after a rename.
  return f_ro_new_role(ctx, get(old, role_slot::kOid), name, attributes, connection_limit, password, valid_until,
                       settings);
}

// Adds a version without ending an earlier one for the same role and member; a change of options
// needs f_ro_end_member first.
void f_ro_add_member(const Value& ctx, const Value& role, const Value& member, const Value& grantor,
                     const Value& admin, const Value& inherit, const Value& set) {
  rt::ValueList m{role, member, grantor, admin, inherit, set};
  append_stamps(m, new_stamps(ctx));
  list_items(get(ctx, ctx::kServer), server::kRoleMembers).push_back(Value::list(std::move(m)));
  note_catalogue_change(ctx);
}

// Follows f_ro_end_role: the membership on success, null after a reported 40001.
Value f_ro_end_member(const Value& ctx, const Value& membership) {
  if (end_version(ctx, membership, member_slot::kStampingDb, member_slot::kXmin, member_slot::kCmin,
                  member_slot::kXmax, member_slot::kCmax)) {
    return membership;
  }
  ex_fail(ctx, "40001", "could not serialize access to a role membership");
  return Value();
}

Value f_ro_end_setting(const Value& ctx, const Value& setting) {
  if (end_version(ctx, setting, role_setting_slot::kStampingDb, role_setting_slot::kXmin, role_setting_slot::kCmin,
                  role_setting_slot::kXmax, role_setting_slot::kCmax)) {
    return setting;
  }
  ex_fail(ctx, "40001", "could not serialize access to a role setting");
  return Value();
}

// Roles are shared by all databases, so a new oid must be unused in each. The highest counter
// wins, with kFirstCreated as the floor, and all counters move past it: with counters at 35 and 20
// above the floor, the result is 35 and both become 36.
Value f_ro_next_oid(const Value& ctx) {
  int64_t next = role_oid::kFirstCreated;
  rt::ValueList& databases = list_items(get(ctx, ctx::kServer), server::kDatabases);
  for (const Value& database : databases) next = std::max(next, int_at(database, db::kNextOid));
  for (const Value& database : databases) put(database, db::kNextOid, num(next + 1));
  return num(next);
}

}  // namespace pg_library
