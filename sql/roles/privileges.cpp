// Role lookups and the privilege tests the later stages ask: which role a
// statement runs as, superuser and membership tests, ACL items of objects
// with their defaults, and ownership. Versions are judged by f_ro_live, so
// a statement sees the roles and grants its snapshot sees.
#include "sql/roles/roles.h"
#include "sql/storage/storage.h"
#include "value/budget.h"

#include <algorithm>
#include <vector>

namespace pg_library {

namespace {

using rt::Value;

rt::Budget walk() { return rt::Budget(limits::kCatalogueSteps, "role walk budget exceeded"); }

bool seen_role(const Value& ctx, const Value& role) {
  return f_ro_live(ctx, get(role, role_slot::kStampingDb), get(role, role_slot::kXmin), get(role, role_slot::kCmin),
                   get(role, role_slot::kXmax), get(role, role_slot::kCmax));
}

bool seen_member(const Value& ctx, const Value& m) {
  return f_ro_live(ctx, get(m, member_slot::kStampingDb), get(m, member_slot::kXmin), get(m, member_slot::kCmin),
                   get(m, member_slot::kXmax), get(m, member_slot::kCmax));
}

bool text_is(const Value& v, std::string_view t) { return v.is_text() && v.text_view() == t; }

// A session setting's value text, or null when the session has not set it.
Value setting_of(const Value& session, std::string_view name) {
  for (const Value& pair : list_items(session, sess::kSettings)) {
    if (pair.is_list() && text_is(get(pair, pair_slot::kKey), name)) return get(pair, pair_slot::kValue);
  }
  return Value();
}

bool attribute(const Value& role, size_t number) { return rt::truth(get(get(role, role_slot::kAttributes), number)); }

// ACL items [grantee, grantor, letters, grant letters] of an object: its
// explicit list, else the defaults of its kind.
Value acl_items(const Value& ctx, std::string_view kind, int64_t oid) {
  const Value& database = get(ctx, ctx::kDatabase);
  if (database.is_list()) {
    rt::Budget budget = walk();
    for (const Value& entry : list_items(database, db::kPrivileges)) {
      budget.spend();
      if (!text_is(get(entry, privilege::kKindKey), kind) || int_at(entry, privilege::kObject) != oid) continue;
      if (!stamped_visible(ctx, entry, privilege::kStamps)) continue;
      const Value& items = get(entry, privilege::kAccess);
      if (items.is_list()) return items;
      break;
    }
  }
  int64_t owner = int_of(f_ro_owner(ctx, Value::text(kind), num(oid)));
  auto item = [](int64_t grantee, int64_t grantor, std::initializer_list<const char*> letters) {
    rt::ValueList l;
    for (const char* x : letters) l.push_back(Value::text(x));
    return Value::list({num(grantee), num(grantor), Value::list(std::move(l)), Value::list()});
  };
  if (kind == "d") return Value::list({item(0, owner, {"T", "c"}), item(owner, owner, {"C", "T", "c"})});
  if (kind == "f") return Value::list({item(0, owner, {"X"}), item(owner, owner, {"X"})});
  if (kind == "T") return Value::list({item(0, owner, {"U"}), item(owner, owner, {"U"})});
  if (kind == "n" && oid == 2200) return Value::list({item(owner, owner, {"U", "C"}), item(0, owner, {"U"})});
  if (kind == "r") return Value::list({item(owner, owner, {"a", "r", "w", "d", "D", "x", "t"})});
  if (kind == "s") return Value::list({item(owner, owner, {"r", "w", "U"})});
  if (kind == "n") return Value::list({item(owner, owner, {"U", "C"})});
  return Value::list();
}

bool holds_letter(const Value& letters, const Value& letter) {
  for (const Value& l : rt::r_list(letters).items()) {
    if (l.is_text() && letter.is_text() && l.text_view() == letter.text_view()) return true;
  }
  return false;
}

}  // namespace

Value f_ro_find(const Value& ctx, const Value& name) {
  if (!name.is_text()) return Value();
  rt::Budget budget = walk();
  for (const Value& role : list_items(get(ctx, ctx::kServer), server::kRoles)) {
    budget.spend();
    if (text_is(get(role, role_slot::kName), name.text_view()) && seen_role(ctx, role)) return role;
  }
  return Value();
}

Value f_ro_by_oid(const Value& ctx, const Value& oid) {
  int64_t want = int_of(oid);
  rt::Budget budget = walk();
  for (const Value& role : list_items(get(ctx, ctx::kServer), server::kRoles)) {
    budget.spend();
    if (int_at(role, role_slot::kOid) == want && seen_role(ctx, role)) return role;
  }
  return Value();
}

bool f_ro_checking(const Value& ctx) {
  const Value& override_role = get(ctx, ctx::kRoleOverride);
  return !(override_role.is_native() && override_role.as_native() == -1);
}

Value f_ro_current(const Value& ctx) {
  const Value& override_role = get(ctx, ctx::kRoleOverride);
  if (override_role.is_int()) return override_role;
  const Value& session = get(ctx, ctx::kSession);
  if (!session.is_list()) return num(0);
  Value name = setting_of(session, "role");
  if (name.is_null() || text_is(name, "none")) name = setting_of(session, "session_authorization");
  if (name.is_null()) name = get(session, sess::kUser);
  Value role = f_ro_find(ctx, name);
  return role.is_null() ? num(0) : get(role, role_slot::kOid);
}

bool f_ro_is_super(const Value& ctx, const Value& role_oid) {
  if (int_of(role_oid) == role_oid::kBootstrap) return true;
  Value role = f_ro_by_oid(ctx, role_oid);
  return !role.is_null() && attribute(role, role_attr::kSuperuser);
}

bool f_ro_has_privs_of(const Value& ctx, const Value& role_oid, const Value& other_oid) {
  int64_t from = int_of(role_oid), target = int_of(other_oid);
  if (from == target || f_ro_is_super(ctx, role_oid)) return true;
  // Breadth first up the inheriting memberships; each role is visited once.
  std::vector<int64_t> reached{from};
  rt::Budget budget = walk();
  for (size_t i = 0; i < reached.size(); ++i) {
    for (const Value& m : list_items(get(ctx, ctx::kServer), server::kRoleMembers)) {
      budget.spend();
      if (int_at(m, member_slot::kMember) != reached[i] || !rt::truth(get(m, member_slot::kInherit))) continue;
      if (!seen_member(ctx, m)) continue;
      int64_t up = int_at(m, member_slot::kRole);
      if (up == target) return true;
      if (std::find(reached.begin(), reached.end(), up) == reached.end()) reached.push_back(up);
    }
  }
  return false;
}

Value f_ro_owner(const Value& ctx, const Value& kind, const Value& oid) {
  const Value& database = get(ctx, ctx::kDatabase);
  if (database.is_list() && kind.is_text()) {
    int64_t want = int_of(oid);
    for (const Value& entry : list_items(database, db::kPrivileges)) {
      if (text_is(get(entry, privilege::kKindKey), kind.text_view()) && int_at(entry, privilege::kObject) == want &&
          stamped_visible(ctx, entry, privilege::kStamps)) {
        return get(entry, privilege::kOwner);
      }
    }
  }
  if (text_is(kind, "n") && int_of(oid) == 2200) return num(role_oid::kDatabaseOwner);
  return num(role_oid::kBootstrap);
}

bool f_ro_allowed(const Value& ctx, const Value& kind, const Value& oid, const Value& letter, const Value& role_oid) {
  if (f_ro_is_super(ctx, role_oid)) return true;
  Value items = acl_items(ctx, rt::r_text(kind).text_view(), int_of(oid));
  for (const Value& item : items.items()) {
    if (!holds_letter(get(item, acl_slot::kLetters), letter)) continue;
    const Value& grantee = get(item, acl_slot::kGrantee);
    if (int_of(grantee) == 0 || f_ro_has_privs_of(ctx, role_oid, grantee)) return true;
  }
  return false;
}

bool f_ro_owns(const Value& ctx, const Value& kind, const Value& oid) {
  if (!f_ro_checking(ctx)) return true;
  Value me = f_ro_current(ctx);
  Value owner = f_ro_owner(ctx, kind, oid);
  if (f_ro_has_privs_of(ctx, me, owner)) return true;
  if (int_of(owner) != role_oid::kDatabaseOwner) return false;
  const Value& database = get(ctx, ctx::kDatabase);
  if (!database.is_list()) return false;
  Value db_oid = f_ro_database_oid(get(ctx, ctx::kServer), get(database, db::kName));
  return f_ro_has_privs_of(ctx, me, f_ro_owner(ctx, Value::text("d"), db_oid));
}

bool f_ro_must_own(const Value& ctx, const Value& kind, const Value& oid, const Value& noun, const Value& name) {
  if (f_ro_owns(ctx, kind, oid)) return true;
  std::string message = "must be owner of ";
  message += rt::r_text(noun).text_view();
  message += " ";
  message += rt::r_text(name).text_view();
  ex_fail(ctx, "42501", message);
  return false;
}

Value f_ro_rel_kind(const Value& relation) {
  const Value& view_def = get(relation, rel::kView);
  if (view_def.is_list() && text_is(get(view_def, view::kKind), "m")) {
    return Value::text("materialized view");
  }
  if (view_def.is_list()) return Value::text("view");
  return Value::text("table");
}

bool f_ro_check_table(const Value& ctx, const Value& relation, const Value& letters) {
  if (!f_ro_checking(ctx)) return true;
  Value me = f_ro_current(ctx);
  if (f_ro_is_super(ctx, me)) return true;
  Value oid = get(relation, rel::kOid);
  bool ok = true;
  for (const Value& letter : rt::r_list(letters).items()) {
    if (!f_ro_allowed(ctx, Value::text("r"), oid, letter, me)) ok = false;
  }
  if (ok) return true;
  std::string message = "permission denied for ";
  message += f_ro_rel_kind(relation).text_view();
  message += " ";
  message += rt::r_text(get(relation, rel::kName)).text_view();
  ex_fail(ctx, "42501", message);
  return false;
}

Value f_ro_database_oid(const Value& server, const Value& name) {
  int64_t position = 0;
  for (const Value& database : list_items(server, server::kDatabases)) {
    if (rt::r_eq(get(database, db::kName), name).as_bool()) return num(position == 0 ? 5 : 16383 + position);
    ++position;
  }
  return num(0);
}

}  // namespace pg_library
