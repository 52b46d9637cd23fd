// ALTER ... OWNER TO, REASSIGN OWNED and DROP OWNED. Ownership lives in an
// object's privilege entry, so a change writes a new entry version and, where
// the ACL is explicit, moves the old owner's items to the new owner; the
// object's own record is never touched. DROP OWNED runs DROP through the
// re-entry f_dm_drop (the DROP runner is a stage above this one), on nodes
// whose names carry position 0.
#include <string>
#include <vector>

#include "sql/parser/parser.h"
#include "sql/roles/internal/text.h"
#include "sql/roles/roles.h"
#include "sql/storage/storage.h"
#include "value/budget.h"

namespace pg_library {

namespace {

using rt::Value;
using namespace roles_text;

rt::Budget walk() { return rt::Budget(limits::kCatalogueSteps, "ownership walk budget exceeded"); }

void fail_detail(const Value& ctx, std::string_view sqlstate, const std::string& message, const std::string& detail) {
  f_ex_fail_full(ctx, Value::text(sqlstate), Value::text(message), num(0), Value::text(detail), Value());
}

// A role other than PUBLIC: ownership by PUBLIC would leave an object no
// role can ever administer.
Value owner_role(const Value& ctx, const Value& spec) {
  // On null the error is already recorded by f_ro_resolve_spec, so it is passed on without a
  // second one. PUBLIC does resolve, to oid 0, and is turned away below with the SQLSTATE of an
  // unknown role.
  Value role = f_ro_resolve_spec(ctx, spec);
  if (role.is_null()) return Value();
  if (int_of(get(role, resolved_role_slot::kOid)) == 0) {
    ex_fail(ctx, "42704", "role \"public\" does not exist");
    return Value();
  }
  return role;
}

bool one_of(const Value& oids, const Value& oid) {
  for (const Value& o : record_items(oids)) {
    if (rt::eq(o, oid)) return true;
  }
  return false;
}

// Whether the default of a column names the sequence, anywhere in its tree.
bool mentions(const Value& tree, const Value& name) {
  // Uses its own stack instead of recursion, so a deeply nested default does not deepen the call
  // stack. The pointers refer into the tree itself, which must stay unchanged during the walk.
  std::vector<const Value*> stack{&tree};
  rt::Budget budget = walk();
  while (!stack.empty()) {
    budget.spend();
    const Value* v = stack.back();
    stack.pop_back();
    if (v->is_text() && rt::eq(*v, name)) return true;
    if (!v->is_list()) continue;
    for (const Value& item : v->items()) stack.push_back(&item);
  }
  return false;
}

// The link between a table and its sequence is read from the column defaults, so columns without a
// default are skipped. f_ro_alter_owner uses this to find the sequences that move along with a
// table.
bool sequence_of(const Value& relation, const Value& sequence) {
  for (const Value& c : list_items(relation, rel::kColumns)) {
    const Value& d = get(c, column::kDefault);
    if (!d.is_null() && mentions(d, get(sequence, seq::kName))) return true;
  }
  return false;
}

// Column privileges are entries of their own, with a kind key starting with c and the table's oid
// as the object. They must follow the table to its new owner, or their items would go on naming
// the old one.
void owner_columns(const Value& ctx, const Value& table_oid, const Value& old_owner, const Value& new_owner) {
  // The matching entries are gathered before the first write, because f_ro_set_entry writes new
  // versions to the privileges that the loop above is reading.
  std::vector<Value> entries;
  for (const Value& e : list_items(get(ctx, ctx::kDatabase), db::kPrivileges)) {
    const Value& kind = get(e, privilege::kKindKey);
    if (!kind.is_text() || !kind.text_view().starts_with("c") || !rt::eq(get(e, privilege::kObject), table_oid)) {
      continue;
    }
    if (get(e, privilege::kAccess).is_list() && f_ro_entry_visible(ctx, e)) entries.push_back(e);
  }
  for (const Value& e : entries) {
    f_ro_set_entry(ctx, get(e, privilege::kKindKey), table_oid, new_owner,
                   f_ro_rename_in_items(get(e, privilege::kAccess), old_owner, new_owner));
  }
}

// Turns an entry's kind and oid into the object word for a DROP node and fills in the name. The
// result is empty when the object is gone or its kind is not handled here, as with a database, and
// the caller must then skip the entry. The views returned point to string literals, so they
// outlive the call.
std::string_view drop_word(const Value& ctx, const Value& kind, const Value& oid, Value& name) {
  std::string_view k = rt::r_text(kind).text_view();
  if (k == "r") {
    Value relation = f_mv_table_by_oid(ctx, oid);
    if (relation.is_null()) return "";
    name = get(relation, rel::kName);
    const Value& view = get(relation, rel::kView);
    // Tables and views share the kind r; a relation is a view only if its view slot holds a list,
    // whose own kind then sets materialized views apart.
    if (!view.is_list()) return "table";
    return text_is(get(view, view::kKind), "m") ? "matview" : "view";
  }
  if (k == "s") {
    Value sequences = f_ca_sequences(ctx);
    for (const Value& s : record_items(sequences)) {
      if (rt::eq(get(s, seq::kOid), oid)) {
        name = get(s, seq::kName);
        return "sequence";
      }
    }
    return "";
  }
  if (k == "f") {
    Value procs = f_mv_procs(ctx, Value());
    for (const Value& p : record_items(procs)) {
      if (rt::eq(get(p, proc::kOid), oid)) {
        name = get(p, proc::kName);
        return text_is(get(p, proc::kKind), "p") ? "procedure" : "function";
      }
    }
    return "";
  }
  if (k == "T") {
    Value type = f_mv_type_by_oid(ctx, oid);
    if (type.is_null()) return "";
    name = get(type, type::kName);
    return text_is(get(type, type::kKind), "d") ? "domain" : "type";
  }
  return "";
}

}  // namespace

// Replaces the old role both as grantee and as grantor, and joins items that become alike.
// Renaming 10 to 20 turns an item to 10 from 10 with letters r and w, and one to 20 from 10 with r
// and a, into a single item to 20 from 20 with r, w and a.
Value f_ro_rename_in_items(const Value& items, const Value& old_role, const Value& new_role) {
  Value out = Value::list();
  for (const Value& i : record_items(items)) {
    Value grantee = rt::eq(get(i, acl_item_slot::kGrantee), old_role) ? new_role : get(i, acl_item_slot::kGrantee);
    Value grantor = rt::eq(get(i, acl_item_slot::kGrantor), old_role) ? new_role : get(i, acl_item_slot::kGrantor);
    Value merged;
    for (const Value& o : out.items()) {
      if (rt::eq(get(o, acl_item_slot::kGrantee), grantee) && rt::eq(get(o, acl_item_slot::kGrantor), grantor)) {
        merged = o;
      }
    }
    if (merged.is_null()) {
      // The letter lists are copied because later items may be merged into this one by appending
      // to them; without the copy that could change the entry version the items came from.
      out.items().push_back(Value::list({grantee, grantor, f_u_copy(get(i, acl_item_slot::kLetters)),
                                         f_u_copy(get(i, acl_item_slot::kGrantLetters))}));
      continue;
    }
    // Plain letters and grant letters are merged separately, so a right held with the grant option
    // keeps it. Letters already present are not added twice.
    for (size_t slot : {acl_item_slot::kLetters, acl_item_slot::kGrantLetters}) {
      for (const Value& l : record_items(get(i, slot))) {
        if (!holds(get(merged, slot), l)) list_items(merged, slot).push_back(l);
      }
    }
  }
  return out;
}

// Moves one object without checking any rights; the callers must have done that. An object that
// already belongs to the new owner gets no new entry version.
void f_ro_give_owner(const Value& ctx, const Value& kind, const Value& oid, const Value& new_owner) {
  Value old_owner = f_ro_owner(ctx, kind, oid);
  if (rt::eq(old_owner, new_owner)) return;
  Value items;
  // Items stay null when the ACL is not explicit, so the object does not gain a written list just
  // by changing hands. The old items have to be read before the new entry is set.
  if (f_ro_explicit(ctx, kind, oid)) items = f_ro_rename_in_items(f_ro_items(ctx, kind, oid), old_owner, new_owner);
  f_ro_set_entry(ctx, kind, oid, new_owner, items);
}

// Returns null with the error recorded, or an empty list together with the command tag. Finding
// the targets comes before resolving the new owner, so if both are wrong the object's error is the
// one reported.
Value f_ro_alter_owner(const Value& ctx, const Value& statement) {
  namespace ao = tree::alter_owner;
  const Value& word = ao::kind(statement);
  // Views are relations, so their targets are looked up under the word table, while the original
  // word is kept for the command tag.
  bool view = text_is(word, "view") || text_is(word, "materialized view");
  // The third slot is present only when the statement gave arguments; otherwise the spec ends
  // after the name and its position.
  Value spec = ao::arguments(statement).is_null() ? Value::list({ao::name(statement), num(0)})
                                                  : Value::list({ao::name(statement), num(0), ao::arguments(statement)});
  Value targets = f_ro_targets(ctx, view ? Value::text("table") : word, Value::list({spec}));
  if (targets.is_null()) return Value();
  Value role = owner_role(ctx, ao::role(statement));
  if (role.is_null()) return Value();
  const Value& new_owner = get(role, resolved_role_slot::kOid);
  Value current = f_ro_current(ctx);
  bool super = f_ro_is_super(ctx, current);
  for (const Value& t : record_items(targets)) {
    const Value& kind = get(t, grant_target_slot::kKind);
    const Value& oid = get(t, grant_target_slot::kOid);
    // Taken from the target before ownership moves, since owner_columns still needs the previous
    // owner after f_ro_give_owner has run.
    Value old_owner = get(t, grant_target_slot::kOwner);
    if (!f_ro_has_privs_of(ctx, current, old_owner)) {
      ex_fail(ctx, "42501",
              "must be owner of " + str(get(t, grant_target_slot::kNoun)) + " " + str(get(t, grant_target_slot::kName)));
      return Value();
    }
    // Giving an object to its own owner asks nothing more.
    if (!super && !rt::eq(old_owner, new_owner)) {
      // This asks for the set option along the membership path, not inherit: a role that merely
      // inherits the new owner's privileges cannot hand objects to it.
      if (!f_ro_reaches(ctx, current, new_owner, "set")) {
        ex_fail(ctx, "42501", "must be able to SET ROLE \"" + str(get(role, resolved_role_slot::kName)) + "\"");
        return Value();
      }
      std::string_view k = rt::r_text(kind).text_view();
      bool in_schema = k == "r" || k == "s" || k == "f" || k == "T";
      // The right to create in the schema is asked of the new owner, not of the acting role. Kinds
      // outside the four listed, such as databases, skip this test.
      if (in_schema && !f_ro_allowed(ctx, Value::text("n"), num(2200), Value::text("C"), new_owner)) {
        f_ro_deny(ctx, Value::text("schema"), Value::text("public"));
        return Value();
      }
    }
    f_ro_give_owner(ctx, kind, oid, new_owner);
    // Just relations have column entries and sequences behind their defaults, so the other kinds
    // are finished here.
    if (!text_is(kind, "r")) continue;
    owner_columns(ctx, oid, old_owner, new_owner);
    Value relation = f_mv_table_by_oid(ctx, oid);
    if (relation.is_null()) continue;
    Value sequences = f_ca_sequences(ctx);
    for (const Value& s : record_items(sequences)) {
      // A sequence used by a default goes with its table; otherwise the new owner of the table
      // could be left without rights on the sequence that fills its column.
      if (sequence_of(relation, s)) f_ro_give_owner(ctx, Value::text("s"), get(s, seq::kOid), new_owner);
    }
  }
  return Value::list({Value::list(), Value::text("ALTER " + upper(rt::r_text(word).text_view()))});
}

// Works in three passes: resolve and check every named role, gather the entries, then move them. A
// refusal in the first pass therefore comes before any ownership has changed.
Value f_ro_reassign_owned(const Value& ctx, const Value& statement) {
  namespace ro = tree::reassign_owned;
  Value role = owner_role(ctx, ro::role(statement));
  if (role.is_null()) return Value();
  const Value& new_owner = get(role, resolved_role_slot::kOid);
  Value current = f_ro_current(ctx);
  Value old_roles = Value::list();
  for (const Value& spec : record_items(ro::roles(statement))) {
    Value old = f_ro_resolve_spec(ctx, spec);
    if (old.is_null()) return Value();
    const Value& oid = get(old, resolved_role_slot::kOid);
    std::string name = str(get(old, resolved_role_slot::kName));
    // Tested before the privileges, so even a superuser is refused for the bootstrap role.
    if (int_of(oid) == role_oid::kBootstrap) {
      ex_fail(ctx, "2BP01", "cannot reassign ownership of objects owned by role " + name +
                                " because they are required by the database system");
      return Value();
    }
    // The acting role needs the privileges of both sides: the role that loses the objects and the
    // one that receives them.
    if (!f_ro_has_privs_of(ctx, current, oid) || !f_ro_has_privs_of(ctx, current, new_owner)) {
      fail_detail(ctx, "42501", "permission denied to reassign objects",
                  "Only roles with privileges of role \"" + name + "\" may reassign objects owned by it.");
      return Value();
    }
    old_roles.items().push_back(oid);
  }
  // Entries are gathered first because f_ro_give_owner writes to the same privileges. An entry
  // whose object no longer has a name is left out, since nothing remains to be moved.
  std::vector<Value> entries;
  rt::Budget budget = walk();
  for (const Value& e : list_items(get(ctx, ctx::kDatabase), db::kPrivileges)) {
    budget.spend();
    if (!f_ro_entry_visible(ctx, e) || !one_of(old_roles, get(e, privilege::kOwner))) continue;
    if (f_ro_object_name(ctx, get(e, privilege::kKindKey), get(e, privilege::kObject)).is_null()) continue;
    entries.push_back(e);
  }
  for (const Value& e : entries) {
    f_ro_give_owner(ctx, get(e, privilege::kKindKey), get(e, privilege::kObject), new_owner);
  }
  return Value::list({Value::list(), Value::text("REASSIGN OWNED")});
}

// First checks all the named roles, then takes away what was granted to them on other owners'
// objects, and last drops the objects they own. Null means that an error is recorded in the
// context.
Value f_ro_drop_owned(const Value& ctx, const Value& statement) {
  namespace d = tree::drop_owned;
  Value current = f_ro_current(ctx);
  Value roles = Value::list();
  for (const Value& spec : record_items(d::roles(statement))) {
    Value role = f_ro_resolve_spec(ctx, spec);
    if (role.is_null()) return Value();
    const Value& oid = get(role, resolved_role_slot::kOid);
    std::string name = str(get(role, resolved_role_slot::kName));
    if (int_of(oid) == role_oid::kBootstrap) {
      ex_fail(ctx, "2BP01",
              "cannot drop objects owned by role " + name + " because they are required by the database system");
      return Value();
    }
    if (!f_ro_has_privs_of(ctx, current, oid)) {
      fail_detail(ctx, "42501", "permission denied to drop objects",
                  "Only roles with privileges of role \"" + name + "\" may drop objects owned by it.");
      return Value();
    }
    roles.items().push_back(oid);
  }
  std::vector<Value> owned, granted;
  rt::Budget budget = walk();
  for (const Value& e : list_items(get(ctx, ctx::kDatabase), db::kPrivileges)) {
    budget.spend();
    if (!f_ro_entry_visible(ctx, e)) continue;
    // An entry goes into one group at most. An object owned by a listed role is left to the drop
    // pass, even if its ACL also names such a role, and other entries matter only if they have an
    // explicit list.
    if (one_of(roles, get(e, privilege::kOwner))) {
      owned.push_back(e);
    } else if (get(e, privilege::kAccess).is_list()) {
      granted.push_back(e);
    }
  }
  for (const Value& e : granted) {
    Value kept = Value::list();
    for (const Value& i : record_items(get(e, privilege::kAccess))) {
      // Items are removed by grantee alone. When dropping for bob, an item to bob from alice goes,
      // while one to carol from bob stays.
      if (!one_of(roles, get(i, acl_item_slot::kGrantee))) kept.items().push_back(i);
    }
    // The entry keeps its owner and only the list changes. If no item remains, an empty list is
    // passed, not null, which is what f_ro_give_owner passes for an ACL that is not explicit.
    f_ro_set_entry(ctx, get(e, privilege::kKindKey), get(e, privilege::kObject), get(e, privilege::kOwner),
                   f_ro_items_copy(kept));
  }
  for (const Value& e : owned) {
    Value name;
    // The object is looked up just before its own drop, because an earlier drop in this loop may
    // have removed it already; the empty word then skips it.
    std::string_view word = drop_word(ctx, get(e, privilege::kKindKey), get(e, privilege::kObject), name);
    if (word.empty()) continue;
    // Each object gets a DROP node of its own, with one name in the list and the cascade choice
    // carried over from the statement.
    Value node = Value::list({Value::text("drop"), Value::text(word), Value::list({Value::list({name, num(0)})}),
                              Value::boolean(true), Value::boolean(rt::truth(d::cascade(statement))),
                              Value::boolean(false)});
    f_dm_drop(ctx, node);
    // The first failed drop ends the loop, and its error stays in the context as the result of the
    // whole statement.
    if (f_ex_failed(ctx)) return Value();
  }
  return Value::list({Value::list(), Value::text("DROP OWNED")});
}

}  // namespace pg_library
