// Domain checks and the geometric, range and multirange nodes. The
// operations themselves are the type layer's; this file evaluates their
// operands, applies the null rules and turns a conversion result into a
// value or the statement's error. A domain CHECK reads the checked value as
// column 0 of range-table entry 0 of a one-row environment of its own.
#include "sql/binder/binder.h"
#include "sql/binder/generated/node_builders.h"
#include "sql/binder/generated/nodes.h"
#include "sql/expressions/expressions.h"
#include "sql/expressions/internal/common.h"
#include "sql/expressions/internal/dispatch.h"
#include "sql/types/types.h"

namespace pg_library {

using rt::Value;

Value ex_take(const Value& ctx, const Value& result) {
  if (expr::converted(result)) return rec::conversion::value(result);
  f_ex_fail_pair(ctx, rec::conversion::value(result), Value::integer(0));
  return Value();
}

Value ex_convert(const Value& ctx, const Value& value, const Value& from, const Value& to, bool explicit_cast) {
  return ex_take(ctx, f_ty_cast_tz(value, from, to, Value::integer(-1), Value::boolean(explicit_cast), f_ex_offset(ctx)));
}

namespace {

// The names a failed domain check is about: the domain's schema (every
// type lives in public) and name, and the constraint if one failed.
Value domain_object(const Value& domain, const Value& constraint) {
  return Value::list({Value::text("public"), Value(), Value(), constraint, domain});
}

}  // namespace

Value f_ex_domain_check(const Value& ctx, const Value& node, const Value& value) {
  const Value& domain = bound::domcheck::domain_name(node);
  std::string name(rt::r_text(domain).text_view());
  if (value.is_null()) {
    if (rt::truth(bound::domcheck::not_null(node))) {
      f_ex_fail_object(ctx, Value::text("23502"), Value::text("domain " + name + " does not allow null values"),
                       Value(), domain_object(domain, Value()));
    }
    return Value();
  }
  Value env = bound::row_environment::make(Value::list({Value::list({value})}), Value(), Value());
  for (const Value& constraint : record_items(bound::domcheck::constraints(node))) {
    Value ok = f_ex_eval(ctx, bound::domain_constraint::condition(constraint), env);
    if (ok.is_bool() && !ok.as_bool()) {
      const Value& check = bound::domain_constraint::name(constraint);
      f_ex_fail_object(ctx, Value::text("23514"),
                       Value::text("value for domain " + name + " violates check constraint " +
                                   expr::quoted(rt::r_text(check).text_view())),
                       Value(), domain_object(domain, check));
      return Value();
    }
  }
  return value;
}

namespace expr {

Value eval_domcheck(const Value& ctx, const Value& node, const Value& env, int depth) {
  return f_ex_domain_check(ctx, node, eval(ctx, bound::domcheck::operand(node), env, depth));
}

Value eval_geoop(const Value& ctx, const Value& node, const Value& env, int depth) {
  Value l = eval(ctx, bound::geoop::left(node), env, depth);
  Value r = eval(ctx, bound::geoop::right(node), env, depth);
  if (l.is_null() || r.is_null()) return Value();
  return ex_take(ctx, f_ty_geo_op(bound::geoop::op(node), bound::geoop::left_type(node), l,
                                  bound::geoop::right_type(node), r));
}

namespace {

// The range and multirange constructors, which read nothing but their
// arguments.
bool range_constructor(const Value& node) {
  const Value& name = bound::func::name(node);
  if (!name.is_text()) return false;
  std::string_view key = name.text_view();
  return key == "#range" || key == "#multirange" || key == "multirange";
}

// Whether a node reads nothing but constants through geometric functions,
// range constructors and casts that no setting changes (no timestamptz on
// either side): its value is the same for every row of a plan run.
bool constant_geometry(const Value& node, int depth) {
  if (depth > 16 || !node.is_list() || node.items().empty()) return false;
  const Value& tag = node.items().front();
  if (tag.same(bound::const_node::tag_value())) return true;
  if (tag.same(bound::retype::tag_value())) return constant_geometry(bound::retype::operand(node), depth + 1);
  if (tag.same(bound::usercast::tag_value())) {
    return f_ty_is_enum(bound::usercast::type(node)) && constant_geometry(bound::usercast::operand(node), depth + 1);
  }
  if (tag.same(bound::cast::tag_value())) {
    if (small(bound::cast::source_type(node)) == oid::kTimestamptz ||
        small(bound::cast::type(node)) == oid::kTimestamptz)
      return false;
    return constant_geometry(bound::cast::operand(node), depth + 1);
  }
  if (tag.same(bound::func::tag_value())) {
    if (!range_constructor(node)) return false;
    for (const Value& argument : record_items(bound::func::arguments(node))) {
      if (!constant_geometry(argument, depth + 1)) return false;
    }
    return true;
  }
  if (!tag.same(bound::geofn::tag_value())) return false;
  for (const Value& argument : record_items(bound::geofn::arguments(node))) {
    if (!constant_geometry(argument, depth + 1)) return false;
  }
  return true;
}

// The kept entry of a geometric call in this plan run's kept entries (ctx
// slot once): [node, [value], "geofn"] for a constant call, [node, null,
// "geofn"] for one that reads rows; null outside a plan run or before its
// first evaluation. keep_geometry adds one.
Value* kept_geometry(const Value& ctx, const Value& node) {
  if (!ctx.is_list() || ctx.items().size() <= ctx::kOnce) return nullptr;
  Value& slot = ctx.items()[ctx::kOnce];
  if (!slot.is_list()) return nullptr;
  const int64_t at = f_ex_once_find(slot.items(), node);
  return at < 0 ? nullptr : &slot.items()[size_t(at)];
}

void keep_geometry(const Value& ctx, const Value& node, const Value& value) {
  if (!ctx.is_list() || ctx.items().size() <= ctx::kOnce) return;
  Value& slot = ctx.items()[ctx::kOnce];
  if (slot.is_null()) return;
  f_ex_once_entries(slot);
  slot.items().push_back(Value::list({node, value, Value::text("geofn")}));
}

Value call_geofn(const Value& ctx, const Value& node, const Value& env, int depth) {
  rt::ValueList values;
  for (const Value& argument : record_items(bound::geofn::arguments(node))) {
    Value v = eval(ctx, argument, env, depth);
    if (v.is_null()) return v;
    values.push_back(std::move(v));
  }
  return ex_take(ctx, f_ty_geo_fn(bound::geofn::name(node), bound::geofn::argument_types(node),
                                  Value::list(std::move(values))));
}

// A call over constants (box(point(0, 0), point(1, 1)) or int4range(10, 20)
// in a filter) runs once a plan run; a call that fails is not kept, so it
// fails again where it would have.
Value eval_kept(const Value& ctx, const Value& node, const Value& env, int depth,
                Value (*call)(const Value&, const Value&, const Value&, int)) {
  if (const Value* kept = kept_geometry(ctx, node)) {
    const Value& value = get(*kept, once_entry::kRows);
    if (value.is_list()) return value.items().front();
    return call(ctx, node, env, depth);
  }
  Value v = call(ctx, node, env, depth);
  if (f_ex_failed(ctx)) return v;
  keep_geometry(ctx, node, constant_geometry(node, 0) ? Value::list({v}) : Value());
  return v;
}

}  // namespace

Value eval_geofn(const Value& ctx, const Value& node, const Value& env, int depth) {
  return eval_kept(ctx, node, env, depth, call_geofn);
}

Value eval_range_constructor(const Value& ctx, const Value& node, const Value& env, int depth,
                             Value (*call)(const Value&, const Value&, const Value&, int)) {
  if (!range_constructor(node)) return call(ctx, node, env, depth);
  return eval_kept(ctx, node, env, depth, call);
}

Value eval_enum_constant(const Value& ctx, const Value& node, const Value& env, int depth,
                         Value (*call)(const Value&, const Value&, const Value&, int)) {
  // A cast of a column's value leaves the kept entries alone.
  if (!constant_geometry(node, 0)) return call(ctx, node, env, depth);
  return eval_kept(ctx, node, env, depth, call);
}

Value eval_geosub(const Value& ctx, const Value& node, const Value& env, int depth) {
  Value point = eval(ctx, bound::geosub::operand(node), env, depth);
  Value index = eval(ctx, bound::geosub::index(node), env, depth);
  if (point.is_null() || index.is_null()) return Value();
  const Value& format = f_ty_float_format(Value::integer(oid::kFloat8));
  if (rt::compare_integers(index, f_fp_zero(format, Value::integer(0))) == 0) return rec::point::x(point);
  if (rt::compare_integers(index, f_fp_from_int(format, Value::integer(1))) == 0) return rec::point::y(point);
  return Value();
}

Value eval_rangeop(const Value& ctx, const Value& node, const Value& env, int depth) {
  Value l = eval(ctx, bound::rangeop::left(node), env, depth);
  Value r = eval(ctx, bound::rangeop::right(node), env, depth);
  if (l.is_null() || r.is_null()) return Value();
  return ex_take(ctx, f_ty_range_op(bound::rangeop::range_type(node), bound::rangeop::op(node), l, r));
}

Value eval_mrop(const Value& ctx, const Value& node, const Value& env, int depth) {
  Value l = eval(ctx, bound::mrop::left(node), env, depth);
  Value r = eval(ctx, bound::mrop::right(node), env, depth);
  if (l.is_null() || r.is_null()) return Value();
  return ex_take(ctx, f_ty_mr_op(bound::mrop::multirange_type(node), bound::mrop::op(node), l, r));
}

Value eval_mrwrap(const Value& ctx, const Value& node, const Value& env, int depth) {
  Value range = eval(ctx, bound::mrwrap::operand(node), env, depth);
  if (range.is_null()) return range;
  return f_ty_mr_normalize(f_ty_mr_range(bound::mrwrap::type(node)), Value::list({range}));
}

}  // namespace expr
}  // namespace pg_library
