// nextval, currval and setval: bound as "seqfn" nodes and evaluated on the
// visible sequence the first argument names (read as a relation name:
// unquoted letters fold to lower case, a "public." qualifier is dropped).
// Any other function name goes on to the function binder that was
// registered before these, so the general table of built-in functions can
// sit behind this one (or take these three over).
#include <string>

#include "sql/binder/binder.h"
#include "sql/dml/dml.h"
#include "sql/expressions/expressions.h"
#include "sql/parser/parser.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"

namespace pg_library {
namespace {

using rt::Value;
namespace fn = tree::func;
namespace sf = bound::seqfn;

Value T(std::string_view s) { return Value::text(s); }
std::string text_of(const Value& v) { return std::string(rt::r_text(v).text_view()); }

// The binder that was registered before bind_call, set by f_dm_install_sequence_calls. It stays
// null when there was none, and bind_call then reports unknown names itself.
FunctionBinder next_binder = nullptr;

int64_t type_of(const Value& node) { return int_of(get(node, bound::const_node::kType)); }

// Records 42883 with the argument types joined by commas, and returns null so that a caller can
// return the call's result directly.
Value missing(const Value& ctx, const Value& item, const rt::ValueList& nodes) {
  std::string types;
  for (const Value& n : nodes) {
    if (!types.empty()) types += ", ";
    types += text_of(f_ex_type_label(ctx, type_of(n)));
  }
  f_ex_fail_full(ctx, T("42883"), T("function " + text_of(fn::name(item)) + "(" + types + ") does not exist"),
                 fn::position(item), Value(),
                 T("No function matches the given name and argument types. You might need to add explicit type "
                   "casts."));
  return Value();
}

// Yields a seqfn node for eval_call, or null once binding an argument, matching the signature or a
// coercion has failed.
Value bind_call(const Value& ctx, const Value& scope, const Value& item) {
  std::string name = text_of(fn::name(item));
  bool ours = name == "nextval" || name == "currval" || name == "setval";
  if (!ours) {
    if (next_binder != nullptr) return next_binder(ctx, scope, item);
  }
  // A foreign name gets this far only without a next binder. Its arguments are still bound,
  // because the error message lists their types.
  rt::ValueList nodes;
  for (const Value& a : record_items(fn::arguments(item))) {
    Value n = f_ex_bind(ctx, scope, a);
    if (n.is_null()) return Value();
    nodes.push_back(n);
  }
  size_t want_min = name == "setval" ? 2 : 1, want_max = name == "setval" ? 3 : 1;
  if (!ours || nodes.size() < want_min || nodes.size() > want_max) return missing(ctx, item, nodes);
  // Wanted types by argument position; the count check above keeps i within these three.
  static constexpr int64_t kTypes[] = {oid::kText, oid::kInt8, oid::kBool};
  int64_t position = int_of(fn::position(item));
  for (size_t i = 0; i < nodes.size(); ++i) {
    int64_t from = type_of(nodes[i]);
    // The second argument takes any integer type and is widened below: in setval('s', 5) an int4 5
    // passes here and is coerced to int8. The third must be boolean or an untyped literal, so an
    // integer there ends in 42883.
    bool fits = i == 0 ? (from == oid::kUnknown || f_ty_is_string(num(from)) || from == oid::kRegclass)
                       : (from == oid::kUnknown || from == kTypes[i] || (i == 1 && f_ty_is_int(num(from))));
    if (!fits) return missing(ctx, item, nodes);
    if (from == oid::kRegclass) return missing(ctx, item, nodes);
    nodes[i] = from == kTypes[i] ? nodes[i] : f_ex_coerce(ctx, nodes[i], kTypes[i], -1, false, position);
    if (nodes[i].is_null()) return Value();
  }
  return Value::list({T(sf::kTag), num(oid::kInt8), T(name), Value::list(std::move(nodes))});
}

// A relation name as regclass input reads it.
Value relation_name(const Value& text) {
  std::string in = text_of(text), out;
  bool quoted = false;
  for (size_t i = 0; i < in.size(); ++i) {
    char ch = in[i];
    if (ch == '"') {
      // Inside quotes a doubled quote stands for one quote character and does not end the quoted
      // part: "a""B" reads as a"B, its capital kept.
      if (quoted && i + 1 < in.size() && in[i + 1] == '"') {
        out += '"';
        ++i;
      } else {
        quoted = !quoted;
      }
      continue;
    }
    out += (!quoted && ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
  }
  // Comes after folding, so PUBLIC.Seq also loses its qualifier and becomes seq.
  if (out.rfind("public.", 0) == 0) out.erase(0, 7);
  return T(out);
}

Value eval_call(const Value& ctx, const Value& node, const Value& env) {
  Value args = f_ex_eval_args(ctx, sf::arguments(node), env);
  if (f_ex_failed(ctx)) return Value();
  const rt::ValueList& v = record_items(args);
  // A null argument makes the whole call null before any sequence is looked up or advanced. v[0]
  // below exists because bind_call refuses a call without arguments.
  for (const Value& a : v) {
    if (a.is_null()) return Value();
  }
  Value name = relation_name(v[0]);
  std::string_view which = rt::r_text(sf::name(node)).text_view();
  Value result;
  if (which == "nextval") {
    result = f_mv_nextval(ctx, name);
  } else if (which == "currval") {
    result = f_mv_currval(ctx, name);
  } else {
    // With two arguments the flag defaults to true, so setval('s', 5) acts as setval('s', 5,
    // true).
    result = f_mv_setval(ctx, name, v[1], v.size() > 2 ? v[2] : Value::boolean(true));
  }
  if (!rt::truth(get(result, conversion_slot::kOk))) {
    f_ex_fail_pair(ctx, get(result, conversion_slot::kError), num(0));
    return Value();
  }
  return get(result, conversion_slot::kValue);
}

}  // namespace

void f_dm_install_sequence_calls() noexcept {
  FunctionBinder current = f_ex_function_binder();
  // A repeated install must stop here: saving bind_call as its own next binder would make every
  // other function name recurse without end.
  if (current == bind_call) return;
  next_binder = current;
  set_function_binder(bind_call);
  set_node_evaluator(sf::kTag, eval_call);
}

}  // namespace pg_library
