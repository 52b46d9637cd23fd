// Inlining of simple SQL functions: a call of a function whose body is one
// SELECT of one expression, with no FROM or other clause, binds as that
// expression with the call's arguments in place of the parameters, as the
// reference server does. A call then costs what the expression costs
// instead of a planned statement per row.
//
// Only what cannot change the answer is inlined: a function whose body is
// immutable, whatever the function was declared, that is not STRICT (a
// strict one would need its null test), returns one value of a plain type
// that no output parameter names,
// and whose body binds without error to the declared result; an argument
// that is not a constant, a column or a parameter is used at most once, so
// it is never evaluated more often than the call would. The body of a
// function declared STABLE or VOLATILE is wrapped in a retype naming the
// routine, so the expression still counts as no more stable than declared
// (index expressions test it). A statement binds each body once (ctx slot
// inlined) and copies it for every call, so a chain of functions each
// calling the one before twice binds its length of bodies, not two to the
// power of it; and a body that grows past the inlining budget stays a call
// in the bodies that call it. The next statement binds afresh, so it sees
// a replaced body. An expression the catalogue binds only to print it (ctx
// slot display) keeps its calls.
#include <vector>

#include "sql/binder/generated/node_builders.h"
#include "sql/binder/internal/common.h"
#include "sql/parser/generated/trees.h"
#include "sql/parser/parser.h"
#include "sql/storage/storage.h"
#include "value/budget.h"
#include "value/runtime.h"

namespace pg_library {

using namespace binder;

namespace {

constexpr int64_t kInlineNodes = 10000;

bool input_mode(const Value& p) {
  std::string mode = text_of(get(p, arg::kMode));
  return mode == "i" || mode == "b" || mode == "v";
}

// The body's one expression, or null.
Value single_expression(const Value& proc) {
  Value script = f_ps_parse_script(get(proc, proc::kBody));
  if (!get(script, tree::script::kError).is_null()) return Value();
  const Value& statements = get(script, tree::script::kStatements);
  if (statements.items().size() != 1) return Value();
  const Value& select = get(statements.items().front(), tree::statement::kTree);
  namespace s = tree::select;
  if (!tag_is(select, s::kTag)) return Value();
  if (select.items().size() > s::kLocking && !s::locking(select).is_null()) return Value();
  const Value& distinct = s::distinct(select);
  bool any_distinct = distinct.is_list() ? !distinct.items().empty() : rt::truth(distinct);
  if (any_distinct || !s::where(select).is_null() || !s::having(select).is_null() ||
      !s::limit(select).is_null() || !s::offset(select).is_null()) {
    return Value();
  }
  for (size_t slot : {s::kFrom, s::kGroupBy, s::kOrderBy}) {
    const Value& v = get(select, slot);
    if (v.is_list() && !v.items().empty()) return Value();
  }
  const Value& targets = s::targets(select);
  if (targets.items().size() != 1 || !tag_is(targets.items().front(), tree::target::kTag)) return Value();
  return tree::target::expression(targets.items().front());
}

bool simple_argument(const Value& node) {
  return tag_is(node, bound::const_node::kTag) || tag_is(node, bound::var::kTag) || tag_is(node, bound::param::kTag);
}

// Replaces the parameter nodes below `root` by the arguments, in place (the
// body was bound for this call alone); false when the body holds a subquery
// or an argument would be evaluated more than once.
bool substitute(Value& root, const std::vector<Value>& arguments) {
  std::vector<int64_t> uses(arguments.size(), 0);
  std::vector<Value*> stack{&root};
  rt::Budget budget(kInlineNodes, "function body too large to inline");
  std::vector<std::pair<Value*, size_t>> places;
  while (!stack.empty()) {
    Value* at = stack.back();
    stack.pop_back();
    if (!budget.affords(1)) return false;
    budget.spend();
    if (!at->is_list() || at->items().empty()) continue;
    if (tag_is(*at, bound::sublink::kTag)) return false;
    if (tag_is(*at, bound::quant::kTag) && text_of(bound::quant::source_kind(*at)) == "sub") return false;
    if (tag_is(*at, bound::param::kTag)) {
      int64_t k = int_of(bound::param::index(*at));
      if (k < 0 || k >= int64_t(arguments.size())) return false;
      ++uses[size_t(k)];
      places.push_back({at, size_t(k)});
      continue;
    }
    for (Value& item : at->items()) stack.push_back(&item);
  }
  for (size_t k = 0; k < arguments.size(); ++k) {
    if (uses[k] > 1 && !simple_argument(arguments[k])) return false;
  }
  for (auto& [at, k] : places) *at = arguments[k];
  return true;
}

// The body of the function bound to inline, with its parameters in place,
// or null when it may not be: bound once per statement and kept in ctx slot
// inlined for its other calls.
Value bound_body(const Value& ctx, const Value& proc, int64_t returns) {
  static const Value kNone;
  const bool keeps = ctx.is_list() && ctx.items().size() == ctx::kSize;
  if (keeps && !get(ctx, ctx::kInlined).is_list()) put(ctx, ctx::kInlined, empty_list());
  const Value& kept = keeps ? get(ctx, ctx::kInlined) : kNone;
  // A body binds its calls' privilege checks as the role the statement
  // checks as there (a view's owner inside the view): kept for that role.
  const Value& role = get(ctx, ctx::kRoleOverride);
  for (const Value& entry : record_items(kept)) {
    if (get(entry, inlined_entry::kProc).same(proc) && rt::eq(get(entry, inlined_entry::kRole), role)) {
      const Value& body = get(entry, inlined_entry::kBody);
      return body.is_list() ? body : Value();
    }
  }
  // Refused until bound: a body that reaches its own function through
  // another stays a call there.
  size_t at = 0;
  if (keeps) {
    kept.items().push_back(Value::list({proc, role, Value::boolean(false)}));  // an inlined_entry
    at = kept.items().size() - 1;
  }
  Value expression = single_expression(proc);
  if (expression.is_null()) return Value();
  Value types = empty_list(), names = empty_list();
  for (const Value& p : record_items(get(proc, proc::kArgs))) {
    if (!input_mode(p)) continue;
    types.items().push_back(get(p, arg::kType));
    names.items().push_back(get(p, arg::kName));
  }
  Value scratch = Value::list(rt::ValueList(record_items(ctx)));
  put(scratch, ctx::kError, Value());
  put(scratch, ctx::kNotices, empty_list());
  put(scratch, ctx::kParamTypes, types);
  put(scratch, ctx::kFunctionScope, bound::routine_scope::make(get(proc, proc::kName), names));
  auto bind_body = [&]() {
    Value body = f_ex_bind(scratch, f_ex_scope(empty_list(), Value(), Value(), types), expression);
    if (f_ex_failed(scratch) || body.is_null()) return Value();
    body = f_ex_coerce(scratch, body, returns, -1, false, 0);
    if (f_ex_failed(scratch) || body.is_null() || type_of(body) != returns) return Value();
    return body;
  };
  // A body that is not immutable stays a call. The test runs on a copy of
  // the body with constants in the parameters' places. The body is bound
  // once: binding it again for the test would double the work at each
  // level of a chain of inlined calls, and a recursive function would bind
  // its body 2^depth times before the nesting budget ends the chain.
  Value body = bind_body();
  if (body.is_null()) return Value();
  Value probe = rt::message_copy(body);
  std::vector<Value> placeholders;
  for (const Value& t : record_items(types)) placeholders.push_back(f_ex_const(int_of(t), Value()));
  if (!substitute(probe, placeholders) || !f_ex_immutable(scratch, probe)) return Value();
  if (keeps) put(kept.items()[at], inlined_entry::kBody, body);
  return body;
}

}  // namespace

Value f_ex_inline_sql_call(const Value& ctx, const Value& proc, const Value& arguments) {
  if (record_items(proc).size() <= proc::kStamps.cmax || !get(proc, proc::kBody).is_text()) return Value();
  // An expression bound to be printed shows the call as written.
  if (binder::displayed(ctx)) {
    return Value();
  }
  // A SECURITY DEFINER body runs under its owner, never inlined.
  if (text_of(get(proc, proc::kLanguage)) != "sql" || rt::truth(get(proc, proc::kStrict)) ||
      rt::truth(get(proc, proc::kSet)) || !get(proc, proc::kColumns).items().empty() ||
      rt::truth(f_mv_proc_option(proc, proc::kSecdef))) {
    return Value();
  }
  // A function called in its own body stays a call there, as in the
  // reference server: inlining it would bind the body again at every level
  // until the nesting budget ends the chain, and again at every call.
  const Value& scope = get(ctx, ctx::kFunctionScope);
  if (scope.is_list() && rt::eq(bound::routine_scope::name(scope), get(proc, proc::kName))) return Value();
  // An output parameter names the column the call makes in FROM.
  for (const Value& p : record_items(get(proc, proc::kArgs))) {
    std::string mode = text_of(get(p, arg::kMode));
    if (mode == "o" || mode == "b" || mode == "t") return Value();
  }
  int64_t returns = int_of(get(proc, proc::kReturns));
  if (returns == oid::kVoid || returns == oid::kRecord || returns >= oid::kFirstUser) return Value();
  Value body = bound_body(ctx, proc, returns);
  if (body.is_null()) return Value();
  body = rt::message_copy(body);
  std::vector<Value> args(record_items(arguments).begin(), record_items(arguments).end());
  if (!substitute(body, args)) return Value();
  if (text_of(get(proc, proc::kVolatility)) == "i") return body;
  return bound::retype::make_long(I(returns), body, get(proc, proc::kOid));
}

}  // namespace pg_library
