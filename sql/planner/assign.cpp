// The column helpers of write targets: finding a column by name, the
// assignment coercion of a value into a column, and the bound defaults of a
// relation's columns. CREATE TABLE binds defaults to report their errors;
// the row-write planners bind them once per statement and the writers
// evaluate them per row.
#include <string>

#include "sql/binder/binder.h"
#include "sql/catalog/catalog.h"
#include "sql/parser/parser.h"
#include "sql/planner/planner.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"

namespace pg_library {
namespace {

using rt::Value;

Value T(std::string_view s) { return Value::text(s); }
std::string text_of(const Value& v) { return std::string(rt::r_text(v).text_view()); }

int64_t type_of(const Value& node) { return int_of(get(node, bound::const_node::kType)); }

// Whether an assignment cast, made at run time, takes S to T.
bool assignment_cast(int64_t s, int64_t t) {
  Value S = num(s), Tt = num(t);
  if (f_ty_is_numberish(S) && f_ty_is_numberish(Tt)) return true;
  if (f_ty_is_string(Tt)) return true;
  if (f_ty_is_uint(S) && f_ty_is_int(Tt)) return true;
  if (f_ty_is_datetime(S) && f_ty_is_datetime(Tt) && f_ty_can_cast(S, Tt, Value::boolean(true))) return true;
  if (f_ty_is_array(S) && f_ty_is_array(Tt) && f_ty_can_cast(S, Tt, Value::boolean(true))) return true;
  return (s == oid::kJson && t == oid::kJsonb) || (s == oid::kJsonb && t == oid::kJson);
}

Value empty_scope(const Value& ctx) {
  return f_ex_scope(Value::list(), Value(), T("DEFAULT expressions"), get(ctx, ctx::kParamTypes));
}

}  // namespace

bool f_dm_is_default(const Value& v) {
  if (!v.is_list() || v.items().size() != 1) return false;
  const Value& t = v.items().front();
  return t.is_text() && t.text_view() == "default";
}

int64_t f_dm_column_index(const Value& relation, const Value& name) {
  const rt::ValueList& columns = list_items(relation, rel::kColumns);
  for (size_t i = 0; i < columns.size(); ++i) {
    if (rt::eq(get(columns[i], column::kName), name) && !bool_at(columns[i], column::kDropped)) {
      return static_cast<int64_t>(i);
    }
  }
  return -1;
}

bool f_dm_assignable(int64_t source, int64_t target) {
  return source == oid::kUnknown || source == target || assignment_cast(source, target) ||
         (source == oid::kRecord && target >= oid::kFirstUser);
}

Value f_dm_assign_to(const Value& ctx, const Value& e, int64_t type, int64_t typmod, const Value& name,
                     bool subscripted, int64_t position) {
  if (f_ex_failed(ctx)) return Value();
  if (f_dm_is_default(e)) return e;
  int64_t s = type_of(e);
  // A row constructor into a composite column goes through the coercion,
  // which fits each item to its attribute.
  bool row_into_user = s == oid::kRecord && type >= oid::kFirstUser;
  if (s == oid::kUnknown || s == type || row_into_user) {
    Value coerced = f_ex_coerce(ctx, e, type, typmod, false, position);
    if (!row_into_user || f_ex_failed(ctx) || type_of(coerced) == type) return coerced;
  }
  if (assignment_cast(s, type)) {
    return Value::list({T(bound::cast::kTag), num(type), e, num(s), num(typmod), Value::boolean(false)});
  }
  std::string target = text_of(f_ex_type_label(ctx, type)), source = text_of(f_ex_type_label(ctx, s));
  std::string message = subscripted ? "subscripted assignment to \"" + text_of(name) + "\" requires type " + target +
                                          " but expression is of type " + source
                                    : "column \"" + text_of(name) + "\" is of type " + target +
                                          " but expression is of type " + source;
  f_ex_fail_full(ctx, T("42804"), T(message), num(position), Value(),
                 T("You will need to rewrite or cast the expression."));
  return Value();
}

Value f_dm_assign(const Value& ctx, const Value& e, const Value& column, int64_t position) {
  Value assigned = f_dm_assign_to(ctx, e, int_at(column, column::kType), int_at(column, column::kTypmod),
                                  get(column, column::kName), false, position);
  int64_t domain = int_at(column, column::kDomain);
  if (domain <= 0 || f_dm_is_default(assigned)) return assigned;
  return f_ex_domain_wrap(ctx, assigned, domain);
}

Value f_dm_bind_default(const Value& ctx, const Value& column) {
  Value expression = get(column, column::kDefault);
  if (expression.is_null() && int_at(column, column::kDomain) > 0) {
    Value domain = f_mv_type_by_oid(ctx, get(column, column::kDomain));
    if (!domain.is_null()) expression = get(get(domain, type::kFields), domain::kDefault);
  }
  // A domain's NOT NULL holds for a column left without a default too.
  if (expression.is_null() && int_at(column, column::kDomain) <= 0) {
    return f_ex_const(int_at(column, column::kType), Value());
  }
  if (expression.is_null()) return f_dm_assign(ctx, f_ex_const(int_at(column, column::kType), Value()), column, 0);
  Value bound = f_ex_bind(ctx, empty_scope(ctx), expression);
  if (bound.is_null()) return Value();
  return f_dm_assign(ctx, bound, column, 0);
}

Value f_dm_bind_defaults(const Value& ctx, const Value& relation) {
  Value out = Value::list();
  for (const Value& c : list_items(relation, rel::kColumns)) {
    // A dropped column holds null, whatever became of its default and of
    // its domain (DROP DOMAIN ... CASCADE drops the column first).
    if (rt::truth(get(c, column::kDropped))) {
      out.items().push_back(f_ex_const(int_at(c, column::kType), Value()));
      continue;
    }
    out.items().push_back(f_dm_bind_default(ctx, c));
    if (f_ex_failed(ctx)) return Value();
  }
  return out;
}

Value f_dm_default_display(const Value& scratch, const Value& column, bool pretty) {
  Value bound = f_dm_bind_default(scratch, column);
  if (bound.is_null() || f_ex_failed(scratch)) return Value();
  return f_ex_deparse(scratch, bound, Value::list(), false, pretty);
}

}  // namespace pg_library
