// The rows of the catalogue relations about roles and privileges: pg_authid,
// pg_roles, pg_user, pg_auth_members, pg_db_role_setting, pg_default_acl
// and information_schema.column_privileges, built at each scan from the
// server-wide role records (live by f_ro_live) and the database's privilege
// entries, in stored order. The catalogue scan reaches them through its
// re-entry f_ro_catalog_rows (sql/catalog/catalog.h).
//
// pg_authid holds the password verifiers: the binder refuses the relation
// to a role that is no superuser, and its rows are also withheld here, so
// no road that reaches the scan without the binder's check shows them.
#include <string>
#include <utility>
#include <vector>

#include "sql/catalog/catalog.h"
#include "sql/roles/roles.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/budget.h"

namespace pg_library {
namespace {

using rt::Value;

Value B(bool b) { return Value::boolean(b); }

bool flag(const Value& role, size_t attribute) {
  const Value& flags = get(role, role_slot::kAttributes);
  return flags.is_list() && attribute < flags.items().size() && rt::truth(flags.items()[attribute]);
}

// Null for an empty list, else a text array of a copy of the texts.
Value config_of(const Value& texts) {
  const rt::ValueList& items = record_items(texts);
  if (items.empty()) return Value();
  Value copy = Value::list();
  for (const Value& t : items) copy.items().push_back(t);
  return f_ty_arr1(copy);
}

// What the readable role views show in place of a password.
Value masked() { return Value::text("********"); }

Value pg_authid(const Value& ctx) {
  Value out = Value::list();
  if (f_ro_checking(ctx) && !f_ro_is_super(ctx, f_ro_current(ctx))) return out;
  Value roles = f_ro_roles(ctx);
  for (const Value& r : roles.items()) {
    namespace a = role_attr;
    out.items().push_back(Value::list({get(r, role_slot::kOid), get(r, role_slot::kName), B(flag(r, a::kSuperuser)),
                                       B(flag(r, a::kInherit)), B(flag(r, a::kCreateRole)), B(flag(r, a::kCreateDb)),
                                       B(flag(r, a::kLogin)), B(flag(r, a::kReplication)), B(flag(r, a::kBypassRls)),
                                       get(r, role_slot::kConnectionLimit), get(r, role_slot::kPassword),
                                       get(r, role_slot::kValidUntil)}));
  }
  return out;
}

Value pg_roles(const Value& ctx) {
  Value out = Value::list();
  Value roles = f_ro_roles(ctx);
  for (const Value& r : roles.items()) {
    namespace a = role_attr;
    out.items().push_back(Value::list({get(r, role_slot::kName), B(flag(r, a::kSuperuser)), B(flag(r, a::kInherit)),
                                       B(flag(r, a::kCreateRole)), B(flag(r, a::kCreateDb)), B(flag(r, a::kLogin)),
                                       B(flag(r, a::kReplication)), get(r, role_slot::kConnectionLimit), masked(),
                                       get(r, role_slot::kValidUntil), B(flag(r, a::kBypassRls)),
                                       config_of(get(r, role_slot::kSettings)), get(r, role_slot::kOid)}));
  }
  return out;
}

Value pg_user(const Value& ctx) {
  Value out = Value::list();
  Value roles = f_ro_roles(ctx);
  for (const Value& r : roles.items()) {
    namespace a = role_attr;
    if (!flag(r, a::kLogin)) continue;
    out.items().push_back(
        Value::list({get(r, role_slot::kName), get(r, role_slot::kOid), B(flag(r, a::kCreateDb)),
                     B(flag(r, a::kSuperuser)), B(flag(r, a::kReplication)), B(flag(r, a::kBypassRls)), masked(),
                     get(r, role_slot::kValidUntil), config_of(get(r, role_slot::kSettings))}));
  }
  return out;
}

// Each row's oid is 6000 plus the record's 1-based position in the whole
// list, retired versions included, so a grant made again gets a new oid.
Value pg_auth_members(const Value& ctx) {
  Value out = Value::list();
  rt::Budget budget(limits::kCatalogueSteps, "role walk budget exceeded");
  int64_t position = 0;
  for (const Value& m : list_items(get(ctx, ctx::kServer), server::kRoleMembers)) {
    budget.spend();
    ++position;
    namespace s = member_slot;
    if (!f_ro_live(ctx, get(m, s::kStampingDb), get(m, s::kXmin), get(m, s::kCmin), get(m, s::kXmax),
                   get(m, s::kCmax))) {
      continue;
    }
    out.items().push_back(Value::list({num(6000 + position), get(m, s::kRole), get(m, s::kMember), get(m, s::kGrantor),
                                       B(rt::truth(get(m, s::kAdmin))), B(rt::truth(get(m, s::kInherit))),
                                       B(rt::truth(get(m, s::kSet)))}));
  }
  return out;
}

Value pg_db_role_setting(const Value& ctx) {
  Value out = Value::list();
  const Value& server_state = get(ctx, ctx::kServer);
  rt::Budget budget(limits::kCatalogueSteps, "role walk budget exceeded");
  for (const Value& s : list_items(server_state, server::kRoleSettings)) {
    budget.spend();
    namespace r = role_setting_slot;
    if (!f_ro_live(ctx, get(s, r::kStampingDb), get(s, r::kXmin), get(s, r::kCmin), get(s, r::kXmax),
                   get(s, r::kCmax))) {
      continue;
    }
    Value texts = Value::list();
    for (const Value& t : record_items(get(s, r::kTexts))) texts.items().push_back(t);
    out.items().push_back(
        Value::list({f_ca_db_oid(server_state, get(s, r::kDatabase)), get(s, r::kRole), f_ty_arr1(texts)}));
  }
  return out;
}

// Entries of kind "D<object type><g or p>"; oid 16300 plus the entry's
// 1-based position among all entries of the database.
Value pg_default_acl(const Value& ctx) {
  Value out = Value::list();
  rt::Budget budget(limits::kCatalogueSteps, "catalogue walk budget exceeded");
  int64_t position = 0;
  for (const Value& e : list_items(get(ctx, ctx::kDatabase), db::kPrivileges)) {
    budget.spend();
    ++position;
    const Value& kind = get(e, privilege::kKindKey);
    if (!kind.is_text() || kind.text_view().size() < 3 || kind.text_view().front() != 'D') continue;
    if (!stamped_visible(ctx, e, privilege::kStamps)) continue;
    std::string_view k = kind.text_view();
    Value texts = Value::list();
    for (const Value& item : record_items(get(e, privilege::kAccess))) {
      texts.items().push_back(f_ro_item_text(ctx, item));
    }
    out.items().push_back(
        Value::list({num(16300 + position), get(e, privilege::kObject), num(k.back() == 'p' ? nsp_oid::kPublic : 0),
                     Value::text(k.substr(1, 1)), f_ty_arr1(texts)}));
  }
  return out;
}

bool holds_letter(const Value& letters, const Value& letter) {
  for (const Value& l : record_items(letters)) {
    if (rt::eq(l, letter)) return true;
  }
  return false;
}

// The column grants the current role may see: its own, those it made, and
// PUBLIC's; a column's own items first, then its relation's explicit ones.
Value column_privileges(const Value& ctx) {
  Value out = Value::list();
  Value current = f_ro_current_role_oid(ctx);
  Value database = f_ca_current_db(ctx);
  Value tables = f_ca_tables(ctx);
  for (const Value& relation : tables.items()) {
    const Value& oid = get(relation, rel::kOid);
    Value relation_items = f_ro_explicit(ctx, Value::text("r"), oid) ? f_ro_items(ctx, Value::text("r"), oid) : Value();
    int64_t position = -1;
    for (const Value& c : list_items(relation, rel::kColumns)) {
      ++position;
      if (bool_at(c, column::kDropped)) continue;
      Value items = f_ro_items_copy(f_ro_col_items(ctx, relation, position));
      for (const Value& i : record_items(relation_items)) items.items().push_back(i);
      for (const Value& item : record_items(items)) {
        const Value& grantee = get(item, acl_item_slot::kGrantee);
        const Value& grantor = get(item, acl_item_slot::kGrantor);
        bool visible = int_of(grantee) == 0 || f_ro_has_privs_of(ctx, current, grantee) ||
                       f_ro_has_privs_of(ctx, current, grantor);
        if (!visible) continue;
        Value letters = f_ro_sorted(get(item, acl_item_slot::kLetters));
        for (const Value& l : letters.items()) {
          std::string_view letter = l.text_view();
          if (letter != "a" && letter != "r" && letter != "w" && letter != "x") continue;
          bool grantable = holds_letter(get(item, acl_item_slot::kGrantLetters), l);
          out.items().push_back(Value::list({f_ro_name(ctx, grantor), f_ro_name(ctx, grantee), database,
                                             Value::text("public"), get(relation, rel::kName), get(c, column::kName),
                                             f_ro_priv_word(l), Value::text(grantable ? "YES" : "NO")}));
        }
      }
    }
  }
  return out;
}

// A stored policy expression's text, bound over its table in a scratch
// context; null when it no longer binds.
Value policy_text(const Value& ctx, const Value& relation, const Value& expression) {
  if (expression.is_null()) return Value();
  return f_ex_expression_display(f_ca_probe(ctx), relation, expression, true, false);
}

// [policy, its table] for every policy the statement sees whose table still
// resolves, in stored order.
std::vector<std::pair<Value, Value>> live_policies(const Value& ctx) {
  std::vector<std::pair<Value, Value>> out;
  rt::Budget budget(limits::kCatalogueSteps, "catalogue walk budget exceeded");
  for (const Value& p : list_items(get(ctx, ctx::kDatabase), db::kPolicies)) {
    budget.spend();
    if (!f_mv_visible(ctx, get(p, policy_slot::kXmin), get(p, policy_slot::kCmin), get(p, policy_slot::kXmax),
                      get(p, policy_slot::kCmax))) {
      continue;
    }
    Value relation = f_mv_table_by_oid(ctx, get(p, policy_slot::kTable));
    if (!relation.is_null()) out.push_back({p, relation});
  }
  return out;
}

Value pg_policy(const Value& ctx) {
  Value out = Value::list();
  for (const auto& [p, relation] : live_policies(ctx)) {
    out.items().push_back(Value::list({get(p, policy_slot::kOid), get(p, policy_slot::kName), get(p, policy_slot::kTable),
                                       get(p, policy_slot::kCommand), get(p, policy_slot::kPermissive),
                                       f_ty_arr1(f_u_copy(get(p, policy_slot::kRoles))),
                                       policy_text(ctx, relation, get(p, policy_slot::kUsing)),
                                       policy_text(ctx, relation, get(p, policy_slot::kCheck))}));
  }
  return out;
}

Value pg_policies(const Value& ctx) {
  Value out = Value::list();
  for (const auto& [p, relation] : live_policies(ctx)) {
    Value roles = Value::list();
    for (const Value& r : record_items(get(p, policy_slot::kRoles))) {
      Value role = int_of(r) == 0 ? Value() : f_ro_by_oid(ctx, r);
      roles.items().push_back(int_of(r) == 0   ? Value::text("public")
                              : role.is_null() ? rt::r_integer_text(r)
                                               : get(role, role_slot::kName));
    }
    bool permissive = rt::truth(get(p, policy_slot::kPermissive));
    out.items().push_back(Value::list({Value::text("public"), get(relation, rel::kName), get(p, policy_slot::kName),
                                       Value::text(permissive ? "PERMISSIVE" : "RESTRICTIVE"), f_ty_arr1(roles),
                                       f_ro_policy_cmd_name(get(p, policy_slot::kCommand)),
                                       policy_text(ctx, relation, get(p, policy_slot::kUsing)),
                                       policy_text(ctx, relation, get(p, policy_slot::kCheck))}));
  }
  return out;
}

}  // namespace

Value f_ro_catalog_rows(const Value& ctx, const Value& name) {
  if (!name.is_text()) return Value();
  std::string_view n = name.text_view();
  if (n == "pg_authid") return pg_authid(ctx);
  if (n == "pg_roles") return pg_roles(ctx);
  if (n == "pg_user") return pg_user(ctx);
  if (n == "pg_auth_members") return pg_auth_members(ctx);
  if (n == "pg_db_role_setting") return pg_db_role_setting(ctx);
  if (n == "pg_default_acl") return pg_default_acl(ctx);
  if (n == "pg_policy") return pg_policy(ctx);
  if (n == "pg_policies") return pg_policies(ctx);
  if (n == "information_schema.column_privileges") return column_privileges(ctx);
  return Value();
}

}  // namespace pg_library
