// The evaluator's inner entry and the handlers of each node family. Every
// handler evaluates its operands through eval(), which counts the depth of
// the walk: a bound tree is as deep as the expression is long (a chain of
// a thousand ANDs is a thousand levels), so the walk carries its own budget
// (expr_limits::kEvalDepth). For sql/expressions alone.
#pragma once

#include "sql/binder/generated/nodes.h"
#include "value/runtime.h"

namespace pg_library::expr {

using Handler = rt::Value (*)(const rt::Value& ctx, const rt::Value& node, const rt::Value& env, int depth);

// The result type of any bound node (slot 1 of every kind).
inline const rt::Value& node_type(const rt::Value& node) { return bound::const_node::type(node); }

// The value of a node one level below `depth`.
rt::Value eval(const rt::Value& ctx, const rt::Value& node, const rt::Value& env, int depth);

// The handler of a tag, or null when neither this stage nor a registered
// family evaluates it.
Handler handler_of(std::string_view tag);

// Operators (operators.cpp).
rt::Value eval_arith(const rt::Value&, const rt::Value&, const rt::Value&, int);
rt::Value eval_farith(const rt::Value&, const rt::Value&, const rt::Value&, int);
rt::Value eval_neg(const rt::Value&, const rt::Value&, const rt::Value&, int);
rt::Value eval_cmp(const rt::Value&, const rt::Value&, const rt::Value&, int);
rt::Value eval_rowcmp(const rt::Value&, const rt::Value&, const rt::Value&, int);
rt::Value eval_quant(const rt::Value&, const rt::Value&, const rt::Value&, int);
// IN over a long list of constants, probed through them
// sorted once per plan run; false when the list is scanned instead.
bool sorted_in_list(const rt::Value& ctx, const rt::Value& node, const rt::Value& type, const rt::Value& left,
                    const rt::Value& env, int depth, rt::Value& any);
rt::Value eval_tarith(const rt::Value&, const rt::Value&, const rt::Value&, int);
rt::Value eval_atzone(const rt::Value&, const rt::Value&, const rt::Value&, int);
rt::Value eval_like(const rt::Value&, const rt::Value&, const rt::Value&, int);

// Regular expressions and SIMILAR TO (regex_ops.cpp).
rt::Value eval_regexop(const rt::Value&, const rt::Value&, const rt::Value&, int);
rt::Value eval_similar(const rt::Value&, const rt::Value&, const rt::Value&, int);

// IS JSON and the JSON operators (json_functions.cpp).
rt::Value eval_isjson(const rt::Value&, const rt::Value&, const rt::Value&, int);
rt::Value eval_jsonop(const rt::Value&, const rt::Value&, const rt::Value&, int);
rt::Value eval_jbop(const rt::Value&, const rt::Value&, const rt::Value&, int);
rt::Value eval_jpop(const rt::Value&, const rt::Value&, const rt::Value&, int);

// Domains, geometry, ranges and multiranges (families.cpp).
rt::Value eval_domcheck(const rt::Value&, const rt::Value&, const rt::Value&, int);
rt::Value eval_geoop(const rt::Value&, const rt::Value&, const rt::Value&, int);
rt::Value eval_geofn(const rt::Value&, const rt::Value&, const rt::Value&, int);
// A range or multirange constructor over constants is called once a plan
// run (through `call`); any other call is `call` itself.
rt::Value eval_range_constructor(const rt::Value&, const rt::Value&, const rt::Value&, int,
                                 rt::Value (*call)(const rt::Value&, const rt::Value&, const rt::Value&, int));
// A constant's cast to an enum ('calm' beside an enum column), which reads
// the type's labels, is made once a plan run (through `call`), as
// PostgreSQL's parser makes the constant once; any other cast is `call`.
rt::Value eval_enum_constant(const rt::Value&, const rt::Value&, const rt::Value&, int,
                             rt::Value (*call)(const rt::Value&, const rt::Value&, const rt::Value&, int));
rt::Value eval_geosub(const rt::Value&, const rt::Value&, const rt::Value&, int);
rt::Value eval_rangeop(const rt::Value&, const rt::Value&, const rt::Value&, int);
rt::Value eval_mrop(const rt::Value&, const rt::Value&, const rt::Value&, int);
rt::Value eval_mrwrap(const rt::Value&, const rt::Value&, const rt::Value&, int);

// Subqueries (sublink.cpp) and user functions (user_functions.cpp).
rt::Value eval_sublink(const rt::Value&, const rt::Value&, const rt::Value&, int);
rt::Value eval_ufunc(const rt::Value&, const rt::Value&, const rt::Value&, int);

// Arrays (array_eval.cpp).
rt::Value eval_arrmake(const rt::Value&, const rt::Value&, const rt::Value&, int);
rt::Value eval_subscript(const rt::Value&, const rt::Value&, const rt::Value&, int);
rt::Value eval_subassign(const rt::Value&, const rt::Value&, const rt::Value&, int);
rt::Value eval_arrcat(const rt::Value&, const rt::Value&, const rt::Value&, int);
rt::Value eval_arrset(const rt::Value&, const rt::Value&, const rt::Value&, int);

// Built-in functions (functions.cpp).
rt::Value eval_func(const rt::Value&, const rt::Value&, const rt::Value&, int);

}  // namespace pg_library::expr
