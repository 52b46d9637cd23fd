// Owners and initial ACLs of new objects. After a utility statement that
// allocated OIDs, every relation, sequence, routine, user type and
// extension whose OID is at least the mark noted before it ran gets one
// privilege entry: the current role as owner and, for the first four kinds,
// the items of the role's default privileges (null without any, which
// leaves the object on its owner's built-in items). The bootstrap superuser
// writes no entries while the database has no default privileges at all:
// its objects keep the default owner.
#include <algorithm>
#include <vector>

#include "sql/roles/roles.h"
#include "sql/storage/storage.h"
#include "value/budget.h"

namespace pg_library {

namespace {

using rt::Value;

bool text_is(const Value& v, std::string_view t) { return v.is_text() && v.text_view() == t; }

bool holds(const Value& letters, const Value& letter) {
  for (const Value& l : record_items(letters)) {
    if (rt::eq(l, letter)) return true;
  }
  return false;
}

void add_missing(const Value& list, const Value& letters) {
  for (const Value& l : record_items(letters)) {
    if (!holds(list, l)) list.items().push_back(l);
  }
}

}  // namespace

bool f_ro_has_defaults(const Value& ctx) {
  for (const Value& entry : list_items(get(ctx, ctx::kDatabase), db::kPrivileges)) {
    const Value& kind = get(entry, privilege::kKindKey);
    if (kind.is_text() && kind.text_view().starts_with("D")) return true;
  }
  return false;
}

Value f_ro_add_items(const Value& items, const Value& grantee, const Value& grantor, const Value& letters,
                     bool grant_option) {
  for (const Value& i : record_items(items)) {
    if (!rt::eq(get(i, acl_item_slot::kGrantee), grantee) || !rt::eq(get(i, acl_item_slot::kGrantor), grantor)) {
      continue;
    }
    add_missing(get(i, acl_item_slot::kLetters), letters);
    if (grant_option) add_missing(get(i, acl_item_slot::kGrantLetters), letters);
    return items;
  }
  items.items().push_back(
      Value::list({grantee, grantor, f_u_copy(letters), grant_option ? f_u_copy(letters) : Value::list()}));
  return items;
}

Value f_ro_initial_items(const Value& ctx, const Value& kind, const Value& role) {
  std::string type_letter = text_is(kind, "s") ? "S" : std::string(rt::r_text(kind).text_view());
  Value global = f_ro_acl_entry(ctx, Value::text("D" + type_letter + "g"), role);
  Value schema = f_ro_acl_entry(ctx, Value::text("D" + type_letter + "p"), role);
  if (global.is_null() && schema.is_null()) return Value();
  Value base = global.is_null() ? Value() : get(global, privilege::kAccess);
  Value result = f_ro_items_copy(base.is_list() ? base : f_ro_default_items(kind, role));
  if (schema.is_null()) return result;
  const Value& extra = get(schema, privilege::kAccess);
  if (!extra.is_list()) return result;
  for (const Value& i : extra.items()) {
    const Value& grantee = get(i, acl_item_slot::kGrantee);
    const Value& grantor = get(i, acl_item_slot::kGrantor);
    f_ro_add_items(result, grantee, grantor, get(i, acl_item_slot::kLetters), false);
    const Value& options = get(i, acl_item_slot::kGrantLetters);
    if (options.is_list() && !options.items().empty()) f_ro_add_items(result, grantee, grantor, options, true);
  }
  return result;
}

void f_ro_note_created(const Value& ctx, const Value& mark) {
  if (!f_ro_checking(ctx)) return;
  Value role = f_ro_current(ctx);
  if (int_of(role) == 0) return;
  if (int_of(role) == role_oid::kBootstrap && !f_ro_has_defaults(ctx)) return;
  struct Family {
    size_t slot;
    const char* kind;
    size_t oid;
  };
  constexpr Family kFamilies[] = {{db::kRelations, "r", rel::kOid}, {db::kSequences, "s", seq::kOid},
                                  {db::kProcs, "f", proc::kOid},    {db::kTypes, "T", type::kOid},
                                  {db::kExtensions, "e", ext::kOid}};
  const Value& database = get(ctx, ctx::kDatabase);
  const Value& session = get(ctx, ctx::kSession);
  int64_t first = int_of(mark);
  std::vector<int64_t> handled;
  rt::Budget budget(limits::kCatalogueSteps, "privilege walk budget exceeded");
  for (const Family& family : kFamilies) {
    // A snapshot of the list: writing entries never adds records to it.
    Value records = f_u_copy(get(database, family.slot));
    bool types = family.slot == db::kTypes;
    for (const Value& record : records.items()) {
      budget.spend();
      int64_t oid = int_at(record, family.oid);
      if (std::find(handled.begin(), handled.end(), oid) != handled.end()) continue;
      if (types) {
        // Enum, domain and range OIDs lie in bands above every mark: a type
        // is new when its first version is this statement's.
        handled.push_back(oid);
        if (!f_mv_own(session, get(record, type::kStamps.xmin)) ||
            !rt::eq(get(record, type::kStamps.cmin), get(session, sess::kCommand))) {
          continue;
        }
      } else {
        if (oid < first) continue;
        handled.push_back(oid);
      }
      Value kind = Value::text(family.kind);
      Value initial = text_is(kind, "e") ? Value() : f_ro_initial_items(ctx, kind, role);
      f_ro_set_entry(ctx, kind, num(oid), role, initial);
    }
  }
}

}  // namespace pg_library
