// CREATE DOMAIN and ALTER DOMAIN. A domain is a type record of kind "d"
// whose fields keep its base type, NOT NULL flag, default and CHECKs as
// parse trees: every statement that moves a value into the domain binds them
// again (sql/binder/domains.cpp), so a rule added later holds for every
// statement bound after it. ALTER DOMAIN appends a new version of the record
// after every test, so a refusal leaves the type list as it was; a rule that
// stored values could break is first tested against the rows the statement
// sees, and waits for a table that another open transaction is writing.
#include <string>
#include <vector>

#include "sql/binder/binder.h"
#include "sql/binder/generated/node_builders.h"
#include "sql/catalog/catalog.h"
#include "sql/ddl/ddl.h"
#include "sql/expressions/expressions.h"
#include "sql/parser/parser.h"
#include "sql/planner/planner.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/budget.h"

namespace pg_library {
namespace {

using rt::Value;
namespace cd = tree::create_domain;
namespace ad = tree::alter_domain;

Value T(std::string_view s) { return Value::text(s); }
std::string text_of(const Value& v) { return std::string(rt::r_text(v).text_view()); }
std::string quoted(const Value& v) { return "\"" + text_of(v) + "\""; }
bool is_text(const Value& v, std::string_view s) { return v.is_text() && v.text_view() == s; }

// A place of f_dm_domain_columns: [relation, column index].
constexpr size_t kPlaceRelation = 0, kPlaceColumn = 1;

Value done(std::string_view tag) { return Value::list({Value::list(), T(tag)}); }

Value empty_scope(const Value& ctx) {
  return f_ex_scope(Value::list(), Value(), T("DEFAULT expressions"), get(ctx, ctx::kParamTypes));
}

// Binds a default and fits it to the base type as an assignment would
// (DEFAULT 5 for a text domain is stored as PostgreSQL stores it), for its
// errors only; a misfit reports the binder's coercion error.
bool default_fits(const Value& ctx, const Value& expression, int64_t base, int64_t typmod) {
  if (f_dm_refuse_subquery(ctx, expression, "DEFAULT expression")) return false;
  Value bound = f_ex_bind(ctx, empty_scope(ctx), expression);
  if (bound.is_null()) return false;
  int64_t position = f_ex_pos(expression);
  f_dm_assign_to(ctx, bound, base, typmod, T(""), false, position);
  if (!f_ex_failed(ctx)) return true;
  if (get(get(ctx, ctx::kError), sql_error::kSqlstate).text_view() != "42804") return false;
  f_ex_clear(ctx);
  f_ex_coerce(ctx, bound, base, typmod, false, position);
  return !f_ex_failed(ctx);
}

// [base OID, typmod] of the written base type, or null after its error.
Value resolve_base(const Value& ctx, const Value& type_name) {
  const Value& position = get(type_name, type_name_slot::kPosition);
  Value resolved = f_ex_resolve_type(ctx, type_name);
  if (f_ex_failed(ctx)) return Value();
  if (!rt::truth(get(resolved, conversion_slot::kOk))) {
    f_ex_fail_pair(ctx, get(resolved, conversion_slot::kError), position);
    return Value();
  }
  Value type = get(resolved, conversion_slot::kValue);
  if (!get(type, resolved_slot::kSerial).is_null()) {
    f_ex_fail(ctx, T("42601"), T("serial types cannot be used as the base of a domain"), position);
    return Value();
  }
  return type;
}

// The value of the column in a row version; null past the stored values.
Value column_value(const Value& version, int64_t column) {
  std::span<const Value> values = f_mv_values(version);
  return size_t(column) < values.size() ? values[size_t(column)] : Value();
}

// The row versions of the relation a validation tests, or null after a
// lock wait on another open transaction's writes.
Value rows_to_test(const Value& ctx, const Value& relation) {
  f_dm_table_in_use(ctx, relation);
  if (f_ex_failed(ctx)) return Value();
  return f_dm_live_versions(ctx, relation);
}

std::string column_place(const Value& relation, int64_t column) {
  const Value& c = rt::item_at(get(relation, rel::kColumns), size_t(column));
  return "column " + quoted(get(c, column::kName)) + " of table " + quoted(get(relation, rel::kName));
}

bool holds(const std::vector<Value>& oids, const Value& oid) {
  for (const Value& o : oids) {
    if (rt::eq(o, oid)) return true;
  }
  return false;
}

// The domain and every visible domain built on it at any depth: a value of
// any of them is a value of the domain, so a new rule holds for it too.
std::vector<Value> domain_family(const Value& ctx, const Value& domain_oid) {
  std::vector<Value> family{domain_oid};
  Value types = f_ca_user_types(ctx);
  rt::Budget budget(limits::kCatalogueSteps, "catalogue walk too long");
  for (size_t i = 0; i < family.size(); ++i) {
    for (const Value& t : record_items(types)) {
      budget.spend();
      if (!is_text(get(t, type::kKind), "d") || holds(family, get(t, type::kOid))) continue;
      if (rt::eq(get(get(t, type::kFields), domain::kBaseType), family[i])) family.push_back(get(t, type::kOid));
    }
  }
  return family;
}

// A stored composite value whose attribute is of the domain is not tested
// here: a table column of such a composite type (directly, through a
// domain over it, a composite holding it or an array of it) refuses the
// new rule, as PostgreSQL refuses it, instead of leaving values that
// break it.
bool no_composite_holds(const Value& ctx, const Value& domain_name, const std::vector<Value>& family) {
  std::vector<Value> carriers = family;
  size_t first_composite = carriers.size();
  Value types = f_ca_user_types(ctx);
  rt::Budget budget(limits::kCatalogueSteps, "catalogue walk too long");
  for (bool grew = true; grew;) {
    grew = false;
    for (const Value& t : record_items(types)) {
      budget.spend();
      const Value& oid = get(t, type::kOid);
      if (holds(carriers, oid)) continue;
      bool carries = false;
      if (is_text(get(t, type::kKind), "c")) {
        for (const Value& a : list_items(t, type::kFields)) {
          const Value& at = get(a, composite_attribute::kType);
          carries = carries || holds(carriers, at) || (f_ty_is_array(at) && holds(carriers, f_ty_elem(at)));
        }
      } else if (is_text(get(t, type::kKind), "d")) {
        carries = holds(std::vector<Value>(carriers.begin() + long(first_composite), carriers.end()),
                        get(get(t, type::kFields), domain::kBaseType));
      }
      if (!carries) continue;
      carriers.push_back(oid);
      grew = true;
    }
  }
  std::vector<Value> outer(carriers.begin() + long(first_composite), carriers.end());
  if (outer.empty()) return true;
  Value tables = f_ca_tables(ctx);
  for (const Value& relation : record_items(tables)) {
    for (const Value& c : list_items(relation, rel::kColumns)) {
      budget.spend();
      if (bool_at(c, column::kDropped)) continue;
      const Value& type = get(c, column::kType);
      bool uses = holds(outer, type) || holds(outer, get(c, column::kDomain)) ||
                  (f_ty_is_array(type) && holds(outer, f_ty_elem(type)));
      if (!uses) continue;
      ex_fail(ctx, "0A000",
              "cannot alter type " + quoted(domain_name) + " because column \"" + text_of(get(relation, rel::kName)) +
                  "." + text_of(get(c, column::kName)) + "\" uses it");
      return false;
    }
  }
  return true;
}

// Tests the stored values of every column of the domain or of a domain
// built on it: against NOT NULL when the condition is null, else against
// the bound CHECK (nulls pass).
bool stored_values_hold(const Value& ctx, const Value& domain, const Value& condition) {
  std::vector<Value> family = domain_family(ctx, get(domain, type::kOid));
  if (!no_composite_holds(ctx, get(domain, type::kName), family)) return false;
  Value places = Value::list();
  for (const Value& member : family) {
    Value columns = f_dm_domain_columns(ctx, member);
    for (const Value& place : record_items(columns)) places.items().push_back(place);
  }
  for (const Value& place : record_items(places)) {
    const Value& relation = get(place, kPlaceRelation);
    int64_t column = int_at(place, kPlaceColumn);
    Value rows = rows_to_test(ctx, relation);
    if (rows.is_null()) return false;
    for (const Value& v : record_items(rows)) {
      Value value = column_value(v, column);
      if (condition.is_null()) {
        if (!value.is_null()) continue;
        ex_fail(ctx, "23502", column_place(relation, column) + " contains null values");
        return false;
      }
      if (value.is_null()) continue;
      Value env = bound::row_environment::make(Value::list({Value::list({value})}), Value(), Value());
      Value ok = f_ex_eval(ctx, condition, env);
      if (f_ex_failed(ctx)) return false;
      if (!ok.is_bool() || ok.as_bool()) continue;
      ex_fail(ctx, "23514", column_place(relation, column) + " contains values that violate the new constraint");
      return false;
    }
  }
  return true;
}

Value find_domain(const Value& ctx, const Value& name, const Value& position) {
  Value type = f_mv_find_type(ctx, name);
  if (f_ex_failed(ctx)) return Value();
  if (type.is_null()) {
    f_ex_fail(ctx, T("42704"), T("type " + quoted(name) + " does not exist"), position);
    return Value();
  }
  if (!is_text(get(type, type::kKind), "d")) {
    f_ex_fail(ctx, T("42809"), T(quoted(name) + " is not a domain"), position);
    return Value();
  }
  return type;
}

Value copy_fields(const Value& fields) {
  Value copy = Value::list(rt::ValueList(record_items(fields)));
  put(copy, domain::kChecks, Value::list(rt::ValueList(list_items(fields, domain::kChecks))));
  return copy;
}

// Applies one ALTER DOMAIN action to the copied fields; false after the
// error, or after the skipping notice when nothing is to change.
bool apply_action(const Value& ctx, const Value& type, const Value& fields, const Value& action, bool& unchanged) {
  std::string_view kind = rt::r_text(get(action, tree::kTagSlot)).text_view();
  int64_t base = int_at(fields, domain::kBaseType), typmod = int_at(fields, domain::kBaseTypmod);
  if (kind == tree::domain_set_default::kTag) {
    const Value& expression = tree::domain_set_default::expression(action);
    if (!default_fits(ctx, expression, base, typmod)) return false;
    put(fields, domain::kDefault, expression);
    put(fields, domain::kDefaultText, tree::domain_set_default::source(action));
    return true;
  }
  if (kind == tree::domain_drop_default::kTag) {
    put(fields, domain::kDefault, Value());
    put(fields, domain::kDefaultText, Value());
    return true;
  }
  if (kind == tree::domain_drop_not_null::kTag) {
    put(fields, domain::kNotNull, Value::boolean(false));
    return true;
  }
  if (kind == tree::domain_set_not_null::kTag) {
    if (!stored_values_hold(ctx, type, Value())) return false;
    put(fields, domain::kNotNull, Value::boolean(true));
    return true;
  }
  Value checks = get(fields, domain::kChecks);
  if (kind == tree::add_check::kTag) {
    const Value& expression = tree::add_check::expression(action);
    Value name = f_dm_domain_check_name(get(type, type::kName), checks, tree::add_check::name(action));
    if (f_dm_refuse_subquery(ctx, expression, "check constraint")) return false;
    Value condition = f_dm_domain_bind_check(ctx, num(base), num(typmod), expression);
    if (condition.is_null() || !stored_values_hold(ctx, type, condition)) return false;
    checks.items().push_back(Value::list({name, expression, tree::add_check::source(action),
                                          f_mv_next_oid(get(ctx, ctx::kDatabase))}));
    return true;
  }
  if (kind == tree::domain_drop_constraint::kTag) {
    const Value& name = tree::domain_drop_constraint::name(action);
    rt::ValueList kept;
    for (const Value& c : record_items(checks)) {
      if (!rt::eq(get(c, domain_constraint::kName), name)) kept.push_back(c);
    }
    std::string what = "constraint " + quoted(name) + " of domain " + quoted(get(type, type::kName)) + " does not exist";
    if (kept.size() == record_items(checks).size()) {
      if (!rt::truth(tree::domain_drop_constraint::if_exists(action))) {
        ex_fail(ctx, "42704", what);
        return false;
      }
      f_ex_notice(ctx, T("NOTICE"), T("00000"), T(what + ", skipping"));
      unchanged = true;
      return true;
    }
    put(fields, domain::kChecks, Value::list(std::move(kept)));
    return true;
  }
  return true;
}

}  // namespace

Value f_dm_domain_bind_check(const Value& ctx, const Value& base, const Value& typmod, const Value& check) {
  // Over a domain, VALUE has the type under every layer.
  if (!f_ty_is_domain(base)) return f_ex_bind_domain_check(ctx, int_of(base), int_of(typmod), check);
  Value under = f_ex_domain_base(ctx, int_of(base));
  if (under.is_null()) return Value();
  return f_ex_bind_domain_check(ctx, int_at(under, resolved_slot::kOid), int_at(under, resolved_slot::kTypmod), check);
}

Value f_dm_domain_check_name(const Value& domain_name, const Value& constraints, const Value& given) {
  if (!given.is_null()) return given;
  auto taken = [&](const std::string& name) {
    for (const Value& c : record_items(constraints)) {
      if (is_text(get(c, domain_constraint::kName), name)) return true;
    }
    return false;
  };
  return T(f_dm_free_object_name(text_of(domain_name), "", "check", taken));
}

Value f_dm_domain_columns(const Value& ctx, const Value& domain_oid) {
  Value out = Value::list();
  Value tables = f_ca_tables(ctx);
  for (const Value& relation : record_items(tables)) {
    const rt::ValueList& columns = list_items(relation, rel::kColumns);
    for (size_t i = 0; i < columns.size(); ++i) {
      if (bool_at(columns[i], column::kDropped) || !rt::eq(get(columns[i], column::kDomain), domain_oid)) continue;
      out.items().push_back(Value::list({relation, num(int64_t(i))}));
    }
  }
  return out;
}

Value f_dm_create_domain(const Value& ctx, const Value& tree) {
  const Value& name = cd::name(tree);
  if (!f_dm_type_name_free(ctx, name, cd::position(tree))) return Value();
  Value base = resolve_base(ctx, cd::type(tree));
  if (base.is_null()) return Value();
  int64_t base_oid = int_at(base, resolved_slot::kOid), typmod = int_at(base, resolved_slot::kTypmod);
  Value default_tree = cd::default_(tree), default_text = cd::default_text(tree);
  if (!default_tree.is_null() && !default_fits(ctx, default_tree, base_oid, typmod)) return Value();
  // A domain over a domain starts with that domain's default, as a copy.
  if (default_tree.is_null() && f_ty_is_domain(num(base_oid))) {
    Value under = f_mv_type_by_oid(ctx, num(base_oid));
    if (under.is_list()) {
      default_tree = get(get(under, type::kFields), domain::kDefault);
      default_text = get(get(under, type::kFields), domain::kDefaultText);
    }
  }
  Value database = get(ctx, ctx::kDatabase);
  Value checks = Value::list();
  for (const Value& check : record_items(cd::checks(tree))) {
    const Value& expression = tree::domain_check::expression(check);
    Value constraint_name = f_dm_domain_check_name(name, checks, tree::domain_check::name(check));
    if (f_dm_refuse_subquery(ctx, expression, "check constraint")) return Value();
    f_dm_domain_bind_check(ctx, num(base_oid), num(typmod), expression);
    checks.items().push_back(
        Value::list({constraint_name, expression, tree::domain_check::source(check), f_mv_next_oid(database)}));
  }
  if (f_ex_failed(ctx)) return Value();
  Value fields = Value::list({num(base_oid), num(typmod), Value::boolean(rt::truth(cd::not_null(tree))), default_tree,
                              default_tree.is_null() ? Value() : default_text, checks});
  Value oid = rt::r_add(num(oid::kDomainBase), f_mv_next_oid(database));
  f_dm_append_type(ctx, oid, name, "d", num(0), fields);
  return done("CREATE DOMAIN");
}

Value f_dm_alter_domain(const Value& ctx, const Value& tree) {
  const Value& name = ad::name(tree);
  Value type = find_domain(ctx, name, ad::position(tree));
  if (type.is_null()) return Value();
  // A version another transaction is replacing waits for it; one replaced
  // by a commit this statement did not see fails 40001.
  if (!f_dm_may_end(ctx, type, type::kStamps.xmax, "type " + quoted(name), ad::position(tree))) return Value();
  const Value& action = ad::action(tree);
  Value new_name = name;
  Value fields = copy_fields(get(type, type::kFields));
  bool unchanged = false;
  if (is_text(get(action, tree::kTagSlot), tree::rename::kTag)) {
    new_name = tree::rename::new_name(action);
    if (!f_dm_type_name_free(ctx, new_name, num(0))) return Value();
  } else if (!apply_action(ctx, type, fields, action, unchanged)) {
    return Value();
  }
  if (!unchanged) f_dm_new_type_version(ctx, type, new_name, fields);
  return done("ALTER DOMAIN");
}

Value f_dm_domain_check_display(const Value& scratch, const Value& domain, const Value& check, bool pretty) {
  const Value& fields = get(domain, type::kFields);
  Value bound = f_dm_domain_bind_check(scratch, get(fields, domain::kBaseType), get(fields, domain::kBaseTypmod),
                                       get(check, domain_constraint::kCheck));
  if (bound.is_null() || f_ex_failed(scratch)) return Value();
  return f_ex_deparse(scratch, bound, Value::list({Value::text("#VALUE")}), true, pretty);
}

}  // namespace pg_library
