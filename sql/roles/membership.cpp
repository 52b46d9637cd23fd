// Who a statement acts as and what a role reaches: lookups of the live role
// records and memberships (judged by f_ro_live against their stamping
// database), the current role with the statement's override, superuser and
// attribute tests, the membership walk and the roles a statement names. Nothing is
// cached: every call scans the server's lists again, in stored order.
#include <algorithm>
#include <vector>

#include "sql/catalog/catalog.h"
#include "sql/roles/roles.h"
#include "sql/storage/storage.h"
#include "value/budget.h"

namespace pg_library {

namespace {

using rt::Value;

rt::Budget walk() { return rt::Budget(limits::kCatalogueSteps, "role walk budget exceeded"); }

// Has the same signature as seen_member, so live_records can take either test as a plain function
// pointer.
bool seen_role(const Value& ctx, const Value& role) {
  return f_ro_live(ctx, get(role, role_slot::kStampingDb), get(role, role_slot::kXmin), get(role, role_slot::kCmin),
                   get(role, role_slot::kXmax), get(role, role_slot::kCmax));
}

bool seen_member(const Value& ctx, const Value& m) {
  return f_ro_live(ctx, get(m, member_slot::kStampingDb), get(m, member_slot::kXmin), get(m, member_slot::kCmin),
                   get(m, member_slot::kXmax), get(m, member_slot::kCmax));
}

bool text_is(const Value& v, std::string_view t) { return v.is_text() && v.text_view() == t; }

// The records of a server list that are live for the statement, in order.
Value live_records(const Value& ctx, size_t slot, bool (*seen)(const Value&, const Value&)) {
  Value out = Value::list();
  rt::Budget budget = walk();
  for (const Value& record : list_items(get(ctx, ctx::kServer), slot)) {
    budget.spend();
    if (seen(ctx, record)) out.items().push_back(record);
  }
  return out;
}

// A session setting's value text, or null when the session has not set it.
Value setting_of(const Value& session, std::string_view name) {
  // An unset name gives null, which callers must tell apart from a stored text such as none. The
  // key is compared exactly, and the first matching pair wins.
  for (const Value& pair : list_items(session, sess::kSettings)) {
    if (pair.is_list() && text_is(get(pair, pair_slot::kKey), name)) return get(pair, pair_slot::kValue);
  }
  return Value();
}

}  // namespace

// Several versions of a role can carry the same name, so a name match alone is not enough: the
// scan goes on until one is also live. Names are compared exactly, so Bob and bob are different
// roles, and a name that is not text finds nothing.
Value f_ro_find(const Value& ctx, const Value& name) {
  if (!name.is_text()) return Value();
  rt::Budget budget = walk();
  for (const Value& role : list_items(get(ctx, ctx::kServer), server::kRoles)) {
    budget.spend();
    if (text_is(get(role, role_slot::kName), name.text_view()) && seen_role(ctx, role)) return role;
  }
  return Value();
}

// A null or other non-integer oid gives null at once, so it cannot be mistaken for a role numbered
// 0.
Value f_ro_by_oid(const Value& ctx, const Value& oid) {
  if (!oid.is_int()) return Value();
  int64_t want = int_of(oid);
  rt::Budget budget = walk();
  for (const Value& role : list_items(get(ctx, ctx::kServer), server::kRoles)) {
    budget.spend();
    if (int_at(role, role_slot::kOid) == want && seen_role(ctx, role)) return role;
  }
  return Value();
}

Value f_ro_roles(const Value& ctx) { return live_records(ctx, server::kRoles, seen_role); }

Value f_ro_memberships(const Value& ctx) { return live_records(ctx, server::kRoleMembers, seen_member); }

// Checking is off for a single value, the native integer -1. An empty override slot or a role's
// oid leaves it on.
bool f_ro_checking(const Value& ctx) {
  const Value& override_role = get(ctx, ctx::kRoleOverride);
  return !(override_role.is_native() && override_role.as_native() == -1);
}

Value f_ro_session_name(const Value& session) {
  Value name = setting_of(session, "session_authorization");
  return name.is_null() ? get(session, sess::kUser) : name;
}

// With login user alice, session_authorization bob and role none or unset, the answer is bob; with
// role carol it is carol. This yields just a name, and whether such a role is still live is found
// out by the later lookup.
Value f_ro_current_name(const Value& session) {
  Value name = setting_of(session, "role");
  if (name.is_null() || text_is(name, "none")) return f_ro_session_name(session);
  return name;
}

// Answers 0 rather than null when there is no session or the name has no live role, so callers can
// read the result as an integer.
Value f_ro_current_role_oid(const Value& ctx) {
  const Value& session = get(ctx, ctx::kSession);
  if (!session.is_list()) return num(0);
  Value role = f_ro_find(ctx, f_ro_current_name(session));
  return role.is_null() ? num(0) : get(role, role_slot::kOid);
}

// An integer override takes precedence over the session's settings and is returned as it stands,
// without looking for its role record.
Value f_ro_current(const Value& ctx) {
  const Value& override_role = get(ctx, ctx::kRoleOverride);
  if (override_role.is_int()) return override_role;
  return f_ro_current_role_oid(ctx);
}

// The bootstrap role is recognised by its oid before any lookup, so its superuser standing does
// not depend on its stored attributes. Other roles need a live record with the attribute set.
bool f_ro_is_super(const Value& ctx, const Value& role_oid) {
  if (role_oid.is_int() && int_of(role_oid) == role_oid::kBootstrap) return true;
  return f_ro_flag(ctx, role_oid, role_attr::kSuperuser);
}

// A role with no live record has no attributes, so the answer is false. Superuser standing does
// not imply the other flags here; a caller that wants that must ask f_ro_is_super as well.
bool f_ro_flag(const Value& ctx, const Value& role_oid, size_t flag) {
  Value role = f_ro_by_oid(ctx, role_oid);
  return !role.is_null() && rt::truth(get(get(role, role_slot::kAttributes), flag));
}

bool f_ro_reaches(const Value& ctx, const Value& from, const Value& to, std::string_view mode) {
  if (rt::eq(from, to)) return true;
  return f_ro_reaches_in(f_ro_memberships(ctx), from, to, mode);
}

// Walks breadth first from a member up to the roles it belongs to. Mode inherit or set follows
// only memberships with that option, and other modes follow them all. The list is passed in, so a
// caller with several questions can build it once. Superuser standing plays no part here.
bool f_ro_reaches_in(const Value& memberships, const Value& from, const Value& to, std::string_view mode) {
  if (rt::eq(from, to)) return true;
  // Visited roles are not expanded again, which ends the walk on circular memberships. If 1 is a
  // member of 2 and 2 of 3, a search from 1 for 3 has the frontiers 1 and then 2, and succeeds on
  // meeting 3.
  std::vector<int64_t> visited{int_of(from)};
  std::vector<int64_t> frontier{int_of(from)};
  int64_t target = int_of(to);
  rt::Budget budget = walk();
  while (!frontier.empty()) {
    std::vector<int64_t> next;
    for (int64_t x : frontier) {
      for (const Value& m : memberships.items()) {
        budget.spend();
        if (int_at(m, member_slot::kMember) != x) continue;
        bool option = mode == "inherit" ? bool_at(m, member_slot::kInherit)
                      : mode == "set"   ? bool_at(m, member_slot::kSet)
                                        : true;
        int64_t up = int_at(m, member_slot::kRole);
        // A membership lacking the option is skipped without marking its role as visited, so
        // another path with the option can still reach that role.
        if (!option || std::find(visited.begin(), visited.end(), up) != visited.end()) continue;
        if (up == target) return true;
        visited.push_back(up);
        next.push_back(up);
      }
    }
    frontier = std::move(next);
  }
  return false;
}

bool f_ro_has_privs_of(const Value& ctx, const Value& role_oid, const Value& other_oid) {
  if (rt::eq(role_oid, other_oid) || f_ro_is_super(ctx, role_oid)) return true;
  // The role pg_database_owner stands for whoever owns the current database, so the question
  // becomes whether the role has the privileges of that owner. Stored memberships are not searched
  // for this target itself.
  if (other_oid.is_int() && int_of(other_oid) == role_oid::kDatabaseOwner) {
    const Value& database = get(ctx, ctx::kDatabase);
    if (!database.is_list()) return false;
    Value db_oid = f_ca_db_oid(get(ctx, ctx::kServer), get(database, db::kName));
    Value owner = f_ro_owner(ctx, Value::text("d"), db_oid);
    // The database's owner is never pg_database_owner itself, so this ends.
    if (int_of(owner) == role_oid::kDatabaseOwner) return false;
    return f_ro_has_privs_of(ctx, role_oid, owner);
  }
  return f_ro_reaches(ctx, role_oid, other_oid, "inherit");
}

// The admin option may be held by the role itself or by a role whose privileges it has. If staff
// holds it on sales and alice inherits from staff, alice passes. Being the target role is not
// enough by itself.
bool f_ro_is_admin_of(const Value& ctx, const Value& role_oid, const Value& target) {
  if (f_ro_is_super(ctx, role_oid)) return true;
  Value memberships = f_ro_memberships(ctx);
  for (const Value& m : record_items(memberships)) {
    // These cheap tests come first because f_ro_has_privs_of may scan the roles and memberships
    // again for each row that gets through.
    if (!rt::eq(get(m, member_slot::kRole), target) || !bool_at(m, member_slot::kAdmin)) continue;
    if (f_ro_has_privs_of(ctx, role_oid, get(m, member_slot::kMember))) return true;
  }
  return false;
}

// Gives the pair oid and name, or null with the error recorded in the context. PUBLIC succeeds
// with oid 0, so a caller that needs a real role must refuse 0 itself, as owner_role does.
Value f_ro_resolve_spec(const Value& ctx, const Value& named) {
  const Value& word = get(named, role_spec_slot::kWord);
  if (text_is(word, "public")) return Value::list({num(0), Value::text("public")});
  const Value& session = get(ctx, ctx::kSession);
  Value name;
  if (text_is(word, "current_user") || text_is(word, "current_role")) {
    name = f_ro_current_name(session);
  } else if (text_is(word, "session_user")) {
    name = f_ro_session_name(session);
  } else {
    name = get(named, role_spec_slot::kName);
  }
  // The names taken from the session are looked up as well, so a current role that is no longer
  // live fails just like an unknown name.
  Value role = f_ro_find(ctx, name);
  if (role.is_null()) {
    ex_fail(ctx, "42704", "role \"" + std::string(rt::r_text(name).text_view()) + "\" does not exist");
    return Value();
  }
  return Value::list({get(role, role_slot::kOid), get(role, role_slot::kName)});
}

// The pairs hold the name first and the oid second, the reverse of what f_ro_resolve_spec returns.
Value f_ca_roles(const Value& ctx) {
  Value out = Value::list();
  Value roles = f_ro_roles(ctx);
  for (const Value& role : record_items(roles)) {
    out.items().push_back(Value::list({get(role, role_slot::kName), get(role, role_slot::kOid)}));
  }
  return out;
}

Value f_ro_userbyid(const Value& ctx, const Value& oid) {
  Value role = f_ro_by_oid(ctx, oid);
  if (!role.is_null()) return get(role, role_slot::kName);
  // An oid without a live role still yields a text: 16400 becomes unknown (OID=16400).
  return rt::text_concat(Value::text("unknown (OID="), rt::text_concat(rt::r_integer_text(oid), Value::text(")")));
}

}  // namespace pg_library
