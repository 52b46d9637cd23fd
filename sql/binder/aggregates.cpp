// Aggregate calls: a call of one of the sixteen built-in aggregate names
// becomes an aggregate_descriptor appended to the aggregate list of the
// query it belongs to and the node ["agg", type, index] standing for its
// final value. Arguments, ORDER BY keys and FILTER are bound in a derived
// scope without an aggregate list, so a nested call of the same level fails
// and is reported as nested; the clause mark "#agg" refuses set-returning
// calls there. A call whose arguments read only columns of enclosing queries
// belongs to the nearest of them, as in PostgreSQL: its trees are moved to
// that level and the node climbs there (levels_up), so that query groups.
// Also the structural equality of bound trees (f_ex_same).
#include <algorithm>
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
    // varchar has no min or max of its own: those of text take it.
    if ((name == "min" || name == "max") && type == oid::kVarchar) type = oid::kText;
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

// The levels of the nearest columns and enclosing aggregates a call's
// arguments, ORDER BY keys and FILTER read (0 the call's own query, also
// through subqueries inside them); -1 where they read none.
struct Reads {
  int64_t columns = -1;
  int64_t aggregates = -1;
};

size_t levels_slot(const Value& node) {
  if (tag_is(node, bound::var::kTag)) return bound::var::kLevelsUp;
  if (tag_is(node, bound::wholerow::kTag)) return bound::wholerow::kLevelsUp;
  return bound::agg::kLevelsUp;
}

void note_reads(const Value& root, Reads& reads) {
  f_ex_walk_levels(root, false, [&](const Value& node, int64_t depth) {
    const Value& up = get(node, levels_slot(node));
    if (!up.is_native() || up.as_native() < depth) return false;
    int64_t& nearest = tag_is(node, bound::agg::kTag) ? reads.aggregates : reads.columns;
    int64_t level = up.as_native() - depth;
    if (nearest < 0 || level < nearest) nearest = level;
    return false;
  });
}

// Moves a tree bound at the call's level `by` levels outwards, to the query
// whose aggregate the call is: every reference that leaves the tree's own
// subqueries climbs `by` levels fewer.
void lift(const Value& root, int64_t by) {
  f_ex_walk_levels(root, false, [&](const Value& node, int64_t depth) {
    size_t slot = levels_slot(node);
    const Value& up = get(node, slot);
    if (up.is_native() && up.as_native() - depth >= by) put(node, slot, I(up.as_native() - by));
    return false;
  });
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

namespace {

// One aggregate call bound in the derived scope, not yet in any list.
struct BoundCall {
  std::string name;
  std::vector<Value> args;
  bool star = false;
  Typed typed;
  Value keys;    // null without ORDER BY and FILTER
  Value filter;
  bool typing = false;  // the arguments bound, the call failed to take them
};

bool bind_order(const Value& ctx, const Value& inner, const Value& item, BoundCall& call) {
  call.keys = empty_list();
  bool distinct = rt::truth(f::distinct(item));
  const Value& order = f::order(item);
  for (const Value& order_item : order.is_list() ? order.items() : rt::ValueList{}) {
    const Value& expression = tree::order_item::expression(order_item);
    Value key = f_ex_bind(ctx, inner, expression);
    if (f_ex_failed(ctx)) return false;
    if (distinct) {
      bool listed = false;
      for (const Value& argument : call.args) listed = listed || f_ex_same(key, argument);
      if (!listed) {
        fail(ctx, "42P10", "in an aggregate with DISTINCT, ORDER BY expressions must appear in argument list",
             f_ex_pos(expression));
        return false;
      }
    }
    int64_t type = type_of(key) == oid::kUnknown ? oid::kText : type_of(key);
    call.keys.items().push_back(bound::sort_key::make(T("expr"), key, I(type),
                                                      B(rt::truth(tree::order_item::descending(order_item))),
                                                      B(nulls_first(order_item))));
  }
  const Value& filter = f::filter(item);
  if (filter.is_null()) return true;
  call.filter = f_ex_bind_bool(ctx, inner, filter, "FILTER");
  if (!f_ex_failed(ctx)) return true;
  rewrite_message(ctx, "aggregate functions are not allowed in FILTER", Value());
  return false;
}

// Binds the call's arguments, and with `full` its ORDER BY and FILTER.
bool bind_call(const Value& ctx, const Value& scope, const Value& item, bool full, BoundCall& call) {
  int64_t position = int_of(f::position(item));
  call.name = text_of(f::name(item));
  if (call.name == "every") call.name = "bool_and";
  Value inner = derived_scope(scope);
  for (const Value& argument : f::arguments(item).items()) {
    call.args.push_back(f_ex_bind(ctx, inner, argument));
    if (f_ex_failed(ctx)) {
      rewrite_message(ctx, "aggregate function calls cannot be nested", I(position));
      return false;
    }
  }
  call.star = rt::truth(f::star(item));
  call.typing = true;
  call.typed = type_call(ctx, call.name, call.args, call.star, position);
  if (f_ex_failed(ctx)) return false;
  if (call.typed.result < 0) {
    function_missing(ctx, call.name, call.args, position);
    return false;
  }
  call.typing = false;
  return !full || !f_ex_ordered_call(item) || bind_order(ctx, inner, item, call);
}

// Appends the call to the aggregate list of its query: the nearest level
// whose columns it reads, or the level of the enclosing aggregates it holds
// when it reads no column, else its own. An aggregate of that same level
// inside it is a nested call.
Value add_call(const Value& ctx, const Value& scope, const Value& item, BoundCall& call) {
  int64_t position = int_of(f::position(item));
  Reads reads;
  for (const Value& a : call.args) note_reads(a, reads);
  if (call.keys.is_list()) {
    for (const Value& key : call.keys.items()) note_reads(bound::sort_key::target(key), reads);
    note_reads(call.filter, reads);
  }
  int64_t level = reads.columns >= 0 ? reads.columns : std::max<int64_t>(reads.aggregates, 0);
  if (reads.aggregates >= 0 && reads.aggregates <= level) {
    return fail(ctx, "42803", "aggregate function calls cannot be nested", position);
  }
  Value owner = scope;
  for (int64_t n = 0; n < level && owner.is_list(); ++n) owner = sc::parent(owner);
  const Value& aggregates = owner.is_list() ? sc::aggregates(owner) : owner;
  if (!aggregates.is_list()) {
    // A scope that takes no aggregates may name the clause it binds.
    std::string where = aggregates.is_text() ? "in " + std::string(aggregates.text_view()) : "here";
    return fail(ctx, "42803", "aggregate functions are not allowed " + where, position);
  }
  if (level > 0) {
    for (const Value& a : call.args) lift(a, level);
    if (call.keys.is_list()) {
      for (const Value& key : call.keys.items()) lift(bound::sort_key::target(key), level);
      lift(call.filter, level);
    }
  }
  Value descriptor = ad::make(T(call.name), Value::list(rt::ValueList(call.args.begin(), call.args.end())),
                              B(rt::truth(f::distinct(item))), B(call.star && call.args.empty()),
                              I(call.typed.result), I(call.typed.argument));
  if (call.keys.is_list()) {
    descriptor.items().push_back(call.keys);
    descriptor.items().push_back(call.filter);
  }
  Value node = f_ex_add_agg(aggregates, descriptor);
  if (level == 0) return node;
  return bound::agg::make_long(bound::agg::type(node), bound::agg::index(node), I(level));
}

Value bind_agg(const Value& ctx, const Value& scope, const Value& item, bool full) {
  if (f_ex_failed(ctx)) return Value();
  BoundCall call;
  if (!bind_call(ctx, scope, item, full, call)) {
    // A plain call no aggregate takes may be a user routine's of the name
    // (max(a, b)), as PostgreSQL resolves it.
    const bool plain = !call.star && !rt::truth(f::distinct(item)) && !f_ex_ordered_call(item);
    if (call.typing && plain && f_ex_user_takes_over(ctx, item, call.args)) {
      return f_ex_bind_func(ctx, scope, item);
    }
    return Value();
  }
  return add_call(ctx, scope, item, call);
}

}  // namespace

Value f_ex_bind_agg_call(const Value& ctx, const Value& scope, const Value& item) {
  return bind_agg(ctx, scope, item, false);
}

Value f_ex_bind_agg(const Value& ctx, const Value& scope, const Value& item) {
  return bind_agg(ctx, scope, item, true);
}

bool f_ex_same(const Value& a, const Value& b) {
  std::vector<std::pair<const Value*, const Value*>> stack{{&a, &b}};
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    if (x->is_list() != y->is_list()) return false;
    if (!x->is_list()) {
      // A table's entry holds its indexes' trees: two bindings of one table
      // hold the same tree objects.
      if (x->is_host() || y->is_host()) {
        if (!x->same(*y)) return false;
        continue;
      }
      if (x->is_other() || y->is_other() || !rt::eq(*x, *y)) return false;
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
