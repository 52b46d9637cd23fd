// GRANT and REVOKE of object and column privileges: the targets a statement
// names, the letters its privilege words mean for each kind, which of them
// the current role may pass on, and the new version of each object's ACL.
// An object's first change writes its default items, as changed, as its
// explicit ACL. Column privileges live in entries of their own ("c" and the
// column's 1-based position), which exist for the letters a, r, w and x
// only: DELETE, TRUNCATE and TRIGGER on a column are refused, so that no
// column grant can stand in for a table-level letter.
//
// A cascading revoke follows grant options down through the items on an
// explicit work list; every step removes grant options, so it ends, and the
// catalogue budget bounds it on any list.
#include <string>
#include <vector>

#include "sql/catalog/catalog.h"
#include "sql/parser/parser.h"
#include "sql/roles/internal/text.h"
#include "sql/roles/roles.h"
#include "sql/storage/storage.h"
#include "value/budget.h"

namespace pg_library {

namespace {

using rt::Value;
using namespace roles_text;

rt::Budget walk() { return rt::Budget(limits::kCatalogueSteps, "privilege walk budget exceeded"); }

Value target(std::string_view kind, const Value& oid, const Value& owner, const Value& name, std::string_view noun) {
  return Value::list({Value::text(kind), oid, owner, name, Value::text(noun)});
}

Value owner_of(const Value& ctx, std::string_view kind, const Value& oid) {
  return f_ro_owner(ctx, Value::text(kind), oid);
}

Value relation_target(const Value& ctx, const Value& relation) {
  const Value& oid = get(relation, rel::kOid);
  return target("r", oid, owner_of(ctx, "r", oid), get(relation, rel::kName),
                rt::r_text(f_ro_rel_kind(relation)).text_view());
}

Value sequence_target(const Value& ctx, const Value& sequence) {
  const Value& oid = get(sequence, seq::kOid);
  return target("s", oid, owner_of(ctx, "s", oid), get(sequence, seq::kName), "sequence");
}

bool function_targets(const Value& ctx, std::string_view word, const Value& named, Value& out) {
  std::string lookup = word == "routine" ? "function" : std::string(word);
  const Value& name = tree::object_name::name(named);
  int64_t position = int_of(tree::object_name::position(named));
  // By the written input types, as DROP finds a routine: an overload of
  // the same number of arguments and other types is not the one named.
  Value found = f_dm_find_proc(ctx, Value::text(lookup), named);
  if (f_ex_failed(ctx)) return false;
  if (found.is_null()) {
    ex_fail(ctx, "42883", lookup + " " + str(name) + "() does not exist", position);
    return false;
  }
  const Value& oid = get(found, proc::kOid);
  out.items().push_back(target("f", oid, owner_of(ctx, "f", oid), get(found, proc::kName), lookup));
  return true;
}

bool one_target(const Value& ctx, std::string_view word, const Value& named, Value& out) {
  const Value& name = tree::object_name::name(named);
  int64_t position = int_of(tree::object_name::position(named));
  if (word == "table" || word == "sequence") {
    Value relation = f_mv_find_table(ctx, name);
    if (!relation.is_null()) {
      if (word == "sequence") {
        ex_fail(ctx, "42809", "\"" + str(name) + "\" is not a sequence", position);
        return false;
      }
      out.items().push_back(relation_target(ctx, relation));
      return true;
    }
    Value sequence = f_mv_find_sequence(ctx, name);
    if (sequence.is_null()) {
      ex_fail(ctx, "42P01", "relation \"" + str(name) + "\" does not exist", position);
      return false;
    }
    out.items().push_back(sequence_target(ctx, sequence));
    return true;
  }
  if (word == "function" || word == "procedure" || word == "routine") return function_targets(ctx, word, named, out);
  if (word == "schema") {
    if (!text_is(name, "public")) {
      ex_fail(ctx, "3F000", "schema \"" + str(name) + "\" does not exist", position);
      return false;
    }
    out.items().push_back(target("n", num(2200), owner_of(ctx, "n", num(2200)), name, "schema"));
    return true;
  }
  if (word == "database") {
    const Value& server = get(ctx, ctx::kServer);
    if (!rt::eq(name, get(get(ctx, ctx::kDatabase), db::kName))) {
      bool exists = int_of(f_ca_db_oid(server, name)) != 0;
      if (exists) {
        ex_fail(ctx, "0A000", "privileges on another database are not supported by this engine", position);
      } else {
        ex_fail(ctx, "3D000", "database \"" + str(name) + "\" does not exist", position);
      }
      return false;
    }
    Value oid = f_ca_db_oid(server, name);
    out.items().push_back(target("d", oid, owner_of(ctx, "d", oid), name, "database"));
    return true;
  }
  bool any = false;
  Value types = f_ca_user_types(ctx);
  for (const Value& t : record_items(types)) {
    if (!rt::eq(get(t, type::kName), name)) continue;
    const Value& oid = get(t, type::kOid);
    out.items().push_back(target("T", oid, owner_of(ctx, "T", oid), name, word));
    any = true;
  }
  if (!any) ex_fail(ctx, "42704", "type \"" + str(name) + "\" does not exist", position);
  return any;
}

// The ACL items granted by `grantor` in which some letter of `letters`
// stands among the privileges.
bool passed_on(const Value& items, const Value& grantor, const Value& letters) {
  for (const Value& i : record_items(items)) {
    if (!rt::eq(get(i, acl_item_slot::kGrantor), grantor)) continue;
    for (const Value& l : record_items(letters)) {
      if (holds(get(i, acl_item_slot::kLetters), l)) return true;
    }
  }
  return false;
}

// One removal step: letters from the item (grantee, grantor); the letters
// it held with grant option come back in `held`.
Value remove_once(const Value& items, const Value& grantee, const Value& grantor, const Value& letters,
                  bool option_only, Value& held) {
  held = Value::list();
  Value out = Value::list();
  for (const Value& i : record_items(items)) {
    if (!rt::eq(get(i, acl_item_slot::kGrantee), grantee) || !rt::eq(get(i, acl_item_slot::kGrantor), grantor)) {
      out.items().push_back(i);
      continue;
    }
    Value privileges = Value::list();
    Value options = Value::list();
    for (const Value& l : record_items(get(i, acl_item_slot::kGrantLetters))) {
      if (holds(letters, l)) {
        held.items().push_back(l);
      } else {
        options.items().push_back(l);
      }
    }
    for (const Value& l : record_items(get(i, acl_item_slot::kLetters))) {
      if (option_only || !holds(letters, l)) privileges.items().push_back(l);
    }
    if (!privileges.items().empty()) out.items().push_back(Value::list({grantee, grantor, privileges, options}));
  }
  return out;
}

Value quoted(const Value& name) { return Value::text("\"" + str(name) + "\""); }

// The letters the current role may grant or revoke on the target, with the
// grantor to record; false after 42501.
bool applicable(const Value& ctx, const Value& t, const Value& letters, const Value& current, Value& grantor,
                Value& apply) {
  std::string_view kind = rt::r_text(get(t, grant_target_slot::kKind)).text_view();
  bool column = !kind.empty() && kind[0] == 'c';
  const Value& oid = get(t, grant_target_slot::kOid);
  Value owner = column ? owner_of(ctx, "r", oid) : get(t, grant_target_slot::kOwner);
  apply = Value::list();
  if (f_ro_has_privs_of(ctx, current, owner)) {
    grantor = owner;
    for (const Value& l : record_items(letters)) apply.items().push_back(l);
    return true;
  }
  grantor = current;
  Value column_items = column ? f_ro_items(ctx, get(t, grant_target_slot::kKind), oid) : Value::list();
  Value check_kind = column ? Value::text("r") : get(t, grant_target_slot::kKind);
  for (const Value& l : record_items(letters)) {
    bool may = f_ro_grantable(ctx, check_kind, oid, l, current);
    if (!may && column) {
      // A column's grant option may be held on the column itself.
      for (const Value& i : record_items(column_items)) {
        const Value& grantee = get(i, acl_item_slot::kGrantee);
        if (holds(get(i, acl_item_slot::kGrantLetters), l) &&
            (int_of(grantee) == 0 || f_ro_has_privs_of(ctx, current, grantee))) {
          may = true;
        }
      }
    }
    if (may) apply.items().push_back(l);
  }
  if (!apply.items().empty()) return true;
  Value all = f_ro_all(check_kind);
  bool holds_any = f_ro_any_allowed(ctx, check_kind, oid, all, current);
  if (!holds_any && column) {
    for (const Value& i : record_items(column_items)) {
      const Value& grantee = get(i, acl_item_slot::kGrantee);
      if (int_of(grantee) == 0 || f_ro_has_privs_of(ctx, current, grantee)) holds_any = true;
    }
  }
  if (!holds_any) {
    f_ro_deny(ctx, get(t, grant_target_slot::kNoun), get(t, grant_target_slot::kName));
    return false;
  }
  return true;
}

}  // namespace

Value f_ro_kind_noun(const Value& kind) {
  std::string_view k = rt::r_text(kind).text_view();
  if (k == "s") return Value::text("sequence");
  if (k == "f") return Value::text("function");
  if (k == "T") return Value::text("type");
  if (k == "n") return Value::text("schema");
  if (k == "d") return Value::text("database");
  if (k == "e") return Value::text("extension");
  return Value::text("table");
}

Value f_ro_privileges(const Value& ctx, const Value& kind, const Value& word, const Value& names) {
  Value all = f_ro_all(kind);
  if (names.is_null()) return all;
  Value out = Value::list();
  for (const Value& name : record_items(names)) {
    Value letter = f_ro_priv_letter(rt::r_text(name).text_view());
    if (letter.is_null()) {
      ex_fail(ctx, "42601", "unrecognized privilege type \"" + str(name) + "\"");
      return Value();
    }
    if (!holds(all, letter)) {
      std::string noun = text_is(word, "sequence") ? "sequence" : str(f_ro_kind_noun(kind));
      ex_fail(ctx, "0LP01", "invalid privilege type " + upper(rt::r_text(name).text_view()) + " for " + noun);
      return Value();
    }
    if (!holds(out, letter)) out.items().push_back(letter);
  }
  return out;
}

Value f_ro_remove_items(const Value& ctx, const Value& items, const Value& grantee, const Value& grantor,
                        const Value& letters, bool option_only, bool cascade) {
  struct Step {
    Value grantee, grantor, letters;
    bool option_only;
  };
  std::vector<Step> work{{grantee, grantor, letters, option_only}};
  Value current = items;
  rt::Budget budget = walk();
  while (!work.empty()) {
    budget.spend();
    Step step = work.back();
    work.pop_back();
    Value held;
    current = remove_once(current, step.grantee, step.grantor, step.letters, step.option_only, held);
    if (int_of(step.grantee) == 0 || held.items().empty()) continue;
    if (!passed_on(current, step.grantee, held)) continue;
    if (!cascade) {
      f_ex_fail_full(ctx, Value::text("2BP01"), Value::text("dependent privileges exist"), num(0), Value(),
                     Value::text("Use CASCADE to revoke them too."));
      return Value();
    }
    // Pushed in reverse, so the grantees are handled in list order.
    std::vector<Step> next;
    for (const Value& i : record_items(current)) {
      budget.spend();
      if (rt::eq(get(i, acl_item_slot::kGrantor), step.grantee)) {
        next.push_back({get(i, acl_item_slot::kGrantee), step.grantee, held, false});
      }
    }
    for (size_t k = next.size(); k-- > 0;) work.push_back(next[k]);
  }
  return current;
}

Value f_ro_targets(const Value& ctx, const Value& word, const Value& objects) {
  std::string_view w = rt::r_text(word).text_view();
  Value out = Value::list();
  if (w == "all_tables") {
    Value tables = f_ca_tables(ctx);
    for (const Value& r : record_items(tables)) out.items().push_back(relation_target(ctx, r));
    return out;
  }
  if (w == "all_sequences") {
    Value sequences = f_ca_sequences(ctx);
    for (const Value& s : record_items(sequences)) out.items().push_back(sequence_target(ctx, s));
    return out;
  }
  if (w == "all_functions") {
    Value procs = f_mv_procs(ctx, Value());
    for (const Value& p : record_items(procs)) {
      const Value& oid = get(p, proc::kOid);
      out.items().push_back(target("f", oid, owner_of(ctx, "f", oid), get(p, proc::kName), "function"));
    }
    return out;
  }
  for (const Value& named : record_items(objects)) {
    if (!one_target(ctx, w, named, out)) return Value();
  }
  return out;
}

void f_ro_change(const Value& ctx, const Value& t, const Value& letters, const Value& grantees, bool is_grant,
                 bool grant_option, bool cascade, const Value& current) {
  Value grantor, apply;
  if (!applicable(ctx, t, letters, current, grantor, apply)) return;
  const Value& name = get(t, grant_target_slot::kName);
  if (apply.items().empty()) {
    if (is_grant) {
      ex_notice(ctx, "WARNING", "01007", "no privileges were granted for " + str(quoted(name)));
    } else {
      ex_notice(ctx, "WARNING", "01006", "no privileges could be revoked for " + str(quoted(name)));
    }
    return;
  }
  if (apply.items().size() < record_items(letters).size()) {
    if (is_grant) {
      ex_notice(ctx, "WARNING", "01007", "not all privileges were granted for " + str(quoted(name)));
    } else {
      ex_notice(ctx, "WARNING", "01006", "not all privileges could be revoked for " + str(quoted(name)));
    }
  }
  const Value& kind = get(t, grant_target_slot::kKind);
  const Value& oid = get(t, grant_target_slot::kOid);
  Value items = f_ro_items_copy(f_ro_items(ctx, kind, oid));
  for (const Value& grantee : record_items(grantees)) {
    if (is_grant) {
      f_ro_add_items(items, grantee, grantor, apply, grant_option);
    } else {
      items = f_ro_remove_items(ctx, items, grantee, grantor, apply, grant_option, cascade);
      if (items.is_null()) return;
    }
  }
  bool column = kind.text_view().starts_with("c");
  Value entry = f_ro_acl_entry(ctx, kind, oid);
  Value owner = !entry.is_null() ? get(entry, privilege::kOwner)
                : column        ? owner_of(ctx, "r", oid)
                                : get(t, grant_target_slot::kOwner);
  f_ro_set_entry(ctx, kind, oid, owner, items);
}

Value f_ro_grant(const Value& ctx, const Value& statement) {
  Value current = f_ro_current(ctx);
  bool is_grant = text_is(get(statement, tree::kTagSlot), tree::grant::kTagGrant);
  const Value& word = tree::grant::object_kind(statement);
  Value targets = f_ro_targets(ctx, word, tree::grant::objects(statement));
  if (targets.is_null()) return Value();
  Value grantees = Value::list();
  for (const Value& named : record_items(tree::grant::grantees(statement))) {
    Value role = f_ro_resolve_spec(ctx, named);
    if (role.is_null()) return Value();
    grantees.items().push_back(get(role, resolved_role_slot::kOid));
  }
  bool option = rt::truth(tree::grant::grant_option(statement));
  bool cascade = rt::truth(tree::grant::cascade(statement));
  const Value& privileges = tree::grant::privileges(statement);
  const Value& column_privileges = tree::grant::column_privileges(statement);
  rt::Budget budget = walk();
  for (const Value& t : record_items(targets)) {
    budget.spend();
    const Value& kind = get(t, grant_target_slot::kKind);
    Value names = privileges;
    std::string_view w = rt::r_text(word).text_view();
    if (text_is(kind, "s") && (w == "table" || w == "all_tables") && names.is_list()) {
      names = Value::list();
      for (const Value& n : privileges.items()) {
        Value letter = f_ro_priv_letter(rt::r_text(n).text_view());
        if (text_is(letter, "r") || text_is(letter, "w") || text_is(letter, "U")) {
          names.items().push_back(n);
        } else {
          ex_notice(ctx, "WARNING", "0LP01",
                    "sequence \"" + str(get(t, grant_target_slot::kName)) +
                        "\" only supports USAGE, SELECT, and UPDATE privileges");
        }
      }
    }
    bool columns_only = names.is_list() && names.items().empty();
    if (!columns_only) {
      Value letters = f_ro_privileges(ctx, kind, word, names);
      if (letters.is_null()) return Value();
      f_ro_change(ctx, t, letters, grantees, is_grant, option, cascade, current);
      if (f_ex_failed(ctx)) return Value();
      if (!is_grant && text_is(kind, "r")) {
        f_ro_revoke_columns(ctx, t, letters, grantees, option, cascade, current);
        if (f_ex_failed(ctx)) return Value();
      }
    }
    for (const Value& cp : record_items(column_privileges)) {
      if (!text_is(kind, "r")) {
        ex_fail(ctx, "42601", "column privileges are only valid for relations");
        return Value();
      }
      f_ro_change_columns(ctx, t, cp, grantees, is_grant, option, cascade, current);
      if (f_ex_failed(ctx)) return Value();
    }
  }
  return Value::list({Value::list(), Value::text(is_grant ? "GRANT" : "REVOKE")});
}

void f_ro_change_columns(const Value& ctx, const Value& t, const Value& column_privilege, const Value& grantees,
                         bool is_grant, bool grant_option, bool cascade, const Value& current) {
  Value relation = f_mv_table_by_oid(ctx, get(t, grant_target_slot::kOid));
  if (relation.is_null()) return;
  const Value& word = tree::column_privilege::privilege(column_privilege);
  Value letters = Value::list();
  if (word.is_null()) {
    for (const char* l : {"a", "r", "w", "x"}) letters.items().push_back(Value::text(l));
  } else {
    Value letter = f_ro_priv_letter(rt::r_text(word).text_view());
    if (letter.is_null()) {
      ex_fail(ctx, "42601", "unrecognized privilege type \"" + str(word) + "\"");
      return;
    }
    std::string_view l = letter.text_view();
    if (l != "a" && l != "r" && l != "w" && l != "x") {
      ex_fail(ctx, "0LP01", "invalid privilege type " + upper(rt::r_text(word).text_view()) + " for column");
      return;
    }
    letters.items().push_back(letter);
  }
  const rt::ValueList& columns = list_items(relation, rel::kColumns);
  for (const Value& name : record_items(tree::column_privilege::columns(column_privilege))) {
    size_t at = columns.size();
    for (size_t i = 0; i < columns.size(); ++i) {
      if (!rt::truth(get(columns[i], column::kDropped)) && rt::eq(get(columns[i], column::kName), name)) {
        at = i;
        break;
      }
    }
    if (at == columns.size()) {
      ex_fail(ctx, "42703",
              "column \"" + str(name) + "\" of relation \"" + str(get(relation, rel::kName)) + "\" does not exist");
      return;
    }
    Value column_target = target(rt::r_text(f_ro_col_kind(static_cast<int64_t>(at))).text_view(),
                                 get(t, grant_target_slot::kOid), get(t, grant_target_slot::kOwner),
                                 get(relation, rel::kName), rt::r_text(get(t, grant_target_slot::kNoun)).text_view());
    f_ro_change(ctx, column_target, letters, grantees, is_grant, grant_option, cascade, current);
    if (f_ex_failed(ctx)) return;
  }
}

void f_ro_revoke_columns(const Value& ctx, const Value& t, const Value& letters, const Value& grantees,
                         bool grant_option, bool cascade, const Value& current) {
  Value relation = f_mv_table_by_oid(ctx, get(t, grant_target_slot::kOid));
  if (relation.is_null()) return;
  Value column_letters = Value::list();
  for (const Value& l : record_items(letters)) {
    std::string_view s = rt::r_text(l).text_view();
    if (s == "a" || s == "r" || s == "w" || s == "x") column_letters.items().push_back(l);
  }
  if (column_letters.items().empty()) return;
  size_t count = list_items(relation, rel::kColumns).size();
  for (size_t i = 0; i < count; ++i) {
    Value kind = f_ro_col_kind(static_cast<int64_t>(i));
    if (f_ro_acl_entry(ctx, kind, get(t, grant_target_slot::kOid)).is_null()) continue;
    Value column_target = target(kind.text_view(), get(t, grant_target_slot::kOid), get(t, grant_target_slot::kOwner),
                                 get(t, grant_target_slot::kName), rt::r_text(get(t, grant_target_slot::kNoun)).text_view());
    // Only an owner's revoke reaches the columns: the table's own revoke
    // has already warned anyone else.
    Value owner = owner_of(ctx, "r", get(t, grant_target_slot::kOid));
    if (!f_ro_has_privs_of(ctx, current, owner)) continue;
    f_ro_change(ctx, column_target, column_letters, grantees, false, grant_option, cascade, current);
    if (f_ex_failed(ctx)) return;
  }
}

// ---- ALTER DEFAULT PRIVILEGES -----------------------------------------------------------------

Value f_ro_defacl_type(const Value& word) {
  std::string w = f_ro_lower(rt::r_text(word).text_view());
  if (w == "tables") return Value::text("r");
  if (w == "sequences") return Value::text("S");
  if (w == "functions" || w == "routines") return Value::text("f");
  if (w == "types") return Value::text("T");
  if (w == "schemas") return Value::text("n");
  return Value();
}

Value f_ro_defacl_kind(const Value& letter) { return text_is(letter, "S") ? Value::text("s") : letter; }

bool f_ro_items_equal(const Value& a, const Value& b) {
  const rt::ValueList& x = record_items(a);
  const rt::ValueList& y = record_items(b);
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    if (!rt::eq(get(x[i], acl_item_slot::kGrantee), get(y[i], acl_item_slot::kGrantee)) ||
        !rt::eq(get(x[i], acl_item_slot::kGrantor), get(y[i], acl_item_slot::kGrantor))) {
      return false;
    }
    for (size_t slot : {acl_item_slot::kLetters, acl_item_slot::kGrantLetters}) {
      Value p = f_ro_sorted(get(x[i], slot));
      Value q = f_ro_sorted(get(y[i], slot));
      if (p.items().size() != q.items().size()) return false;
      for (size_t k = 0; k < p.items().size(); ++k) {
        if (!rt::eq(p.items()[k], q.items()[k])) return false;
      }
    }
  }
  return true;
}

Value f_ro_default_privileges(const Value& ctx, const Value& statement) {
  namespace dp = tree::default_privileges;
  const Value& word = dp::kind(statement);
  Value letter = f_ro_defacl_type(word);
  if (letter.is_null()) {
    ex_fail(ctx, "42601", "syntax error at or near \"" + str(word) + "\"", int_of(dp::position(statement)));
    return Value();
  }
  const Value& schemas = dp::schemas(statement);
  bool in_schema = !record_items(schemas).empty();
  if (in_schema && text_is(letter, "n")) {
    ex_fail(ctx, "0LP01", "cannot use IN SCHEMA clause when using GRANT/REVOKE ON SCHEMAS");
    return Value();
  }
  for (const Value& schema : record_items(schemas)) {
    if (!text_is(schema, "public")) {
      ex_fail(ctx, "3F000", "schema \"" + str(schema) + "\" does not exist");
      return Value();
    }
  }
  Value current = f_ro_current(ctx);
  Value roles = Value::list();
  if (record_items(dp::targets(statement)).empty()) roles.items().push_back(current);
  for (const Value& named : record_items(dp::targets(statement))) {
    Value role = f_ro_resolve_spec(ctx, named);
    if (role.is_null()) return Value();
    if (!f_ro_has_privs_of(ctx, current, get(role, resolved_role_slot::kOid))) {
      ex_fail(ctx, "42501", "permission denied to change default privileges");
      return Value();
    }
    roles.items().push_back(get(role, resolved_role_slot::kOid));
  }
  Value grantees = Value::list();
  for (const Value& named : record_items(dp::grantees(statement))) {
    Value role = f_ro_resolve_spec(ctx, named);
    if (role.is_null()) return Value();
    grantees.items().push_back(get(role, resolved_role_slot::kOid));
  }
  Value kind = f_ro_defacl_kind(letter);
  Value letters = f_ro_privileges(ctx, kind, Value::text("defaults"), dp::privileges(statement));
  if (letters.is_null()) return Value();
  Value entry_kind = Value::text("D" + str(letter) + (in_schema ? "p" : "g"));
  bool is_grant = rt::truth(dp::is_grant(statement));
  bool option = rt::truth(dp::grant_option(statement));
  bool cascade = rt::truth(dp::cascade(statement));
  for (const Value& role : record_items(roles)) {
    Value entry = f_ro_acl_entry(ctx, entry_kind, role);
    Value items = !entry.is_null() ? f_ro_items_copy(get(entry, privilege::kAccess))
                  : in_schema     ? Value::list()
                                  : f_ro_items_copy(f_ro_default_items(kind, role));
    for (const Value& grantee : record_items(grantees)) {
      if (is_grant) {
        f_ro_add_items(items, grantee, role, letters, option);
      } else {
        items = f_ro_remove_items(ctx, items, grantee, role, letters, option, cascade);
        if (items.is_null()) return Value();
      }
    }
    bool is_default = in_schema ? items.items().empty() : f_ro_items_equal(items, f_ro_default_items(kind, role));
    if (!is_default) {
      f_ro_set_entry(ctx, entry_kind, role, role, items);
    } else if (!entry.is_null()) {
      f_ro_end_entry(ctx, entry);
    }
  }
  return Value::list({Value::list(), Value::text("ALTER DEFAULT PRIVILEGES")});
}

}  // namespace pg_library
