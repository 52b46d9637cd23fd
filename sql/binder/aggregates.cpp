// Aggregate calls: a call of one of the sixteen built-in aggregate names
// becomes an aggregate_descriptor appended to the query's aggregate list
// (reached through slot 2 of the scope) and the node ["agg", type, index]
// standing for its final value. Arguments, ORDER BY keys and FILTER are
// bound in a derived scope without an aggregate list, so a nested call fails
// and is reported as nested; the clause mark "#agg" refuses set-returning
// calls there. Also the structural equality of bound trees (f_ex_same).
#include <vector>

#include "sql/binder/generated/node_builders.h"
#include "sql/binder/internal/common.h"
#include "sql/parser/generated/trees.h"

namespace pg_library {

using namespace binder;
namespace sc = bound::bind_scope;
namespace ad = bound::aggregate_descriptor;
namespace f = tree::func;

namespace {

constexpr std::string_view kAggNames[] = {"count",     "sum",        "avg",       "min",      "max",
                                          "bool_and",  "bool_or",    "every",     "string_agg", "array_agg",
                                          "json_agg",  "jsonb_agg",  "range_agg", "range_intersect_agg",
                                          "json_object_agg", "jsonb_object_agg"};

bool is_integer(int64_t t) { return t == oid::kInt2 || t == oid::kInt4 || t == oid::kInt8; }
bool is_float(int64_t t) { return t == oid::kFloat4 || t == oid::kFloat8; }
bool is_range_like(int64_t t) { return f_ty_is_range(I(t)) || f_ty_is_multirange(I(t)); }

Value derived_scope(const Value& scope) {
  return sc::make(sc::range_table(scope), sc::parent(scope), Value(), sc::parameter_types(scope), T("#agg"));
}

// The input type of sum, avg, min, max and the JSON and array aggregates
// after defaulting an unknown literal.
int64_t defaulted(int64_t type, int64_t unknown_as) { return type == oid::kUnknown ? unknown_as : type; }

struct Typed {
  int64_t result = -1;
  int64_t argument = 0;
};

// Checks the call's shape and types by the aggregate's row of the table,
// coercing the arguments in place; result -1 when the call fits no row
// (or a coercion failed, which has stored its own error).
Typed type_call(const Value& ctx, const std::string& name, std::vector<Value>& args, bool star, int64_t position) {
  auto coerce = [&](Value& node, int64_t type) { node = f_ex_coerce(ctx, node, type, -1, false, position); };
  Typed t;
  if (name == "count") {
    if (star && args.empty()) return {oid::kInt8, 0};
    if (star || args.size() != 1) return t;
    return {oid::kInt8, defaulted(type_of(args[0]), oid::kText)};
  }
  bool pairs = name == "json_object_agg" || name == "jsonb_object_agg";
  size_t want = name == "string_agg" || pairs ? 2 : 1;
  if (star || args.size() != want) return t;
  int64_t type = type_of(args[0]);
  if (name == "string_agg") {
    coerce(args[0], oid::kText);
    coerce(args[1], oid::kText);
    return {oid::kText, oid::kText};
  }
  if (pairs) {
    for (Value& a : args) {
      if (type_of(a) == oid::kUnknown) coerce(a, oid::kText);
    }
    return {name == "json_object_agg" ? oid::kJson : oid::kJsonb, type_of(args[0])};
  }
  if (name == "range_agg" || name == "range_intersect_agg") {
    if (!is_range_like(type)) return t;
    if (name == "range_intersect_agg" || f_ty_is_multirange(I(type))) return {type, type};
    return {int_of(f_ty_mr_of(I(type))), type};
  }
  if (name == "json_agg" || name == "jsonb_agg" || name == "min" || name == "max") {
    type = defaulted(type, oid::kText);
    coerce(args[0], type);
    int64_t result = name == "json_agg" ? oid::kJson : name == "jsonb_agg" ? oid::kJsonb : type;
    return {result, type};
  }
  if (name == "array_agg") {
    type = defaulted(type, oid::kText);
    int64_t array = int_of(f_ty_array_of(I(type)));
    if (array == 0) {
      fail(ctx, "0A000", "array_agg over values of type " + type_name(type) + " is not supported by this engine",
           position);
      return t;
    }
    coerce(args[0], type);
    return {array, type};
  }
  if (name == "bool_and" || name == "bool_or") {
    coerce(args[0], oid::kBool);
    return {oid::kBool, oid::kBool};
  }
  // sum and avg
  type = defaulted(type, oid::kNumeric);
  if (!is_integer(type) && type != oid::kNumeric && !is_float(type)) return t;
  coerce(args[0], type);
  if (name == "sum") {
    int64_t result = type == oid::kInt2 || type == oid::kInt4 ? oid::kInt8 : is_integer(type) ? oid::kNumeric : type;
    return {result, type};
  }
  return {is_float(type) ? oid::kFloat8 : oid::kNumeric, type};
}

// True when the arguments read columns, all of them of enclosing queries
// (also through subqueries inside them): such a call is an aggregate of an
// outer query, which the engine does not compute (it would aggregate each
// outer row alone).
bool only_outer_columns(const std::vector<Value>& args) {
  bool outer = false, own = false;
  for (const Value& a : args) {
    f_ex_walk_levels(a, false, [&](const Value& levels_up, int64_t depth) {
      if (!levels_up.is_native()) return false;
      int64_t level = levels_up.as_native() - depth;
      own = own || level == 0;
      outer = outer || level > 0;
      return own;
    });
    if (own) return false;
  }
  return outer;
}

void rewrite_message(const Value& ctx, std::string_view message, const Value& position) {
  const Value& error = get(ctx, ctx::kError);
  if (!error.is_list() || text_of(get(error, sql_error::kSqlstate)) != "42803") return;
  put(error, sql_error::kMessage, T(message));
  if (!position.is_null()) put(error, sql_error::kPosition, position);
}

}  // namespace

namespace binder {

Value function_missing(const Value& ctx, const std::string& name, const std::vector<Value>& arguments,
                       int64_t position) {
  std::string types;
  for (const Value& node : arguments) {
    if (!types.empty()) types += ", ";
    types += text_of(f_ex_type_label(ctx, type_of(node)));
  }
  return fail_hint(ctx, "42883", "function " + name + "(" + types + ") does not exist", position,
                   "No function matches the given name and argument types. You might need to add explicit type "
                   "casts.");
}

}  // namespace binder

bool f_ex_agg_name(std::string_view name) {
  for (std::string_view n : kAggNames) {
    if (n == name) return true;
  }
  return false;
}

Value f_ex_add_agg(const Value& aggregates, const Value& descriptor) {
  aggregates.items().push_back(descriptor);
  return bound::agg::make(ad::type(descriptor), I(int64_t(aggregates.items().size()) - 1));
}

Value f_ex_bind_agg_call(const Value& ctx, const Value& scope, const Value& item) {
  if (f_ex_failed(ctx)) return Value();
  int64_t position = int_of(f::position(item));
  std::string name = text_of(f::name(item));
  if (name == "every") name = "bool_and";
  const Value& aggregates = sc::aggregates(scope);
  if (!aggregates.is_list()) return fail(ctx, "42803", "aggregate functions are not allowed here", position);
  Value inner = derived_scope(scope);
  std::vector<Value> args;
  for (const Value& argument : f::arguments(item).items()) {
    args.push_back(f_ex_bind(ctx, inner, argument));
    if (f_ex_failed(ctx)) {
      rewrite_message(ctx, "aggregate function calls cannot be nested", I(position));
      return Value();
    }
  }
  if (only_outer_columns(args)) {
    return fail(ctx, "0A000", "aggregate functions over columns of an enclosing query are not supported by this engine",
                position);
  }
  bool star = rt::truth(f::star(item));
  Typed typed = type_call(ctx, name, args, star, position);
  if (f_ex_failed(ctx)) return Value();
  if (typed.result < 0) return function_missing(ctx, name, args, position);
  Value descriptor = ad::make(T(name), Value::list(rt::ValueList(args.begin(), args.end())),
                              B(rt::truth(f::distinct(item))), B(star && args.empty()), I(typed.result),
                              I(typed.argument));
  return f_ex_add_agg(aggregates, descriptor);
}

Value f_ex_bind_agg(const Value& ctx, const Value& scope, const Value& item) {
  Value node = f_ex_bind_agg_call(ctx, scope, item);
  if (f_ex_failed(ctx) || item.items().size() <= f::kSize) return node;
  const Value& descriptor = rt::item_at(sc::aggregates(scope), size_t(int_of(bound::agg::index(node))));
  Value inner = derived_scope(scope);
  bool distinct = rt::truth(ad::distinct(descriptor));
  Value keys = empty_list();
  const Value& order = f::order(item);
  for (const Value& order_item : order.is_list() ? order.items() : rt::ValueList{}) {
    const Value& expression = tree::order_item::expression(order_item);
    Value key = f_ex_bind(ctx, inner, expression);
    if (f_ex_failed(ctx)) return Value();
    if (distinct) {
      bool listed = false;
      for (const Value& argument : ad::arguments(descriptor).items()) listed = listed || f_ex_same(key, argument);
      if (!listed) {
        return fail(ctx, "42P10", "in an aggregate with DISTINCT, ORDER BY expressions must appear in argument list",
                    f_ex_pos(expression));
      }
    }
    int64_t type = type_of(key) == oid::kUnknown ? oid::kText : type_of(key);
    keys.items().push_back(bound::sort_key::make(T("expr"), key, I(type),
                                                 B(rt::truth(tree::order_item::descending(order_item))),
                                                 B(nulls_first(order_item))));
  }
  descriptor.items().push_back(keys);
  const Value& filter = f::filter(item);
  if (filter.is_null()) {
    descriptor.items().push_back(Value());
    return node;
  }
  Value condition = f_ex_bind_bool(ctx, inner, filter, "FILTER");
  if (f_ex_failed(ctx)) {
    rewrite_message(ctx, "aggregate functions are not allowed in FILTER", Value());
    return Value();
  }
  descriptor.items().push_back(condition);
  return node;
}

bool f_ex_same(const Value& a, const Value& b) {
  std::vector<std::pair<const Value*, const Value*>> stack{{&a, &b}};
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    if (x->is_list() != y->is_list()) return false;
    if (!x->is_list()) {
      bool opaque = x->is_other() || x->is_host() || y->is_other() || y->is_host();
      if (opaque || !rt::eq(*x, *y)) return false;
      continue;
    }
    const rt::ValueList& xs = x->items();
    const rt::ValueList& ys = y->items();
    if (xs.size() != ys.size()) return false;
    for (size_t i = 0; i < xs.size(); ++i) stack.emplace_back(&xs[i], &ys[i]);
  }
  return true;
}

}  // namespace pg_library
