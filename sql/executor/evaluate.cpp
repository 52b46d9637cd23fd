// The executor's road to the expression stage (see internal/eval.h).
#include "sql/binder/binder.h"
#include "sql/executor/executor.h"
#include "sql/executor/internal/eval.h"
#include "sql/expressions/expressions.h"
#include "sql/parser/parser.h"
#include "sql/storage/storage.h"

namespace pg_library {

using rt::Value;

bool node_is(const Value& v) { return f_ex_is_node(v); }
std::string_view node_tag(const Value& node) { return rt::r_text(get(node, tree::kTagSlot)).text_view(); }

Value row_environment(const Value& row, const Value& parent, const Value& aggregates) {
  return f_ex_env(row, parent, aggregates);
}
// The row is an empty list, so an expression evaluated here has no columns of its own level to
// read, only what it reaches through `parent`.
Value empty_environment(const Value& parent) { return row_environment(Value::list(), parent); }

Value ex_eval(const Value& ctx, const Value& node, const Value& environment) {
  return f_ex_eval(ctx, node, environment);
}

Value ex_eval_args(const Value& ctx, const Value& nodes, const Value& environment) {
  return f_ex_eval_args(ctx, nodes, environment);
}

bool ex_true(const Value& ctx, const Value& condition, const Value& environment) {
  Value v = f_ex_eval(ctx, condition, environment);
  // A null result, SQL's unknown, is no bool and so counts as not true, just as false does.
  return v.is_bool() && v.as_bool();
}

// Conditions run in list order up to the first that is not true; the later ones are then never
// evaluated for this row. An empty list gives true.
bool ex_all_true(const Value& ctx, const rt::ValueList& conditions, const Value& environment) {
  // Testing this many conditions on each row takes long between the probes
  // of a row loop.
  constexpr size_t kLongList = 64;
  // Strictly more: 64 conditions run without a probe, 65 probe before each one tested.
  const bool probes = conditions.size() > kLongList;
  for (const Value& c : conditions) {
    if (probes) rt::cancellation_point();
    if (!ex_true(ctx, c, environment)) return false;
  }
  return true;
}

}  // namespace pg_library
