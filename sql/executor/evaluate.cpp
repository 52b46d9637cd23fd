// The executor's road to the expression stage, and what it installs below
// itself at start-up: the query runner, so that subqueries inside
// expressions run through the driver, and the binder's access planner.
#include <string>

#include "sql/binder/binder.h"
#include "sql/executor/executor.h"
#include "sql/executor/internal/eval.h"
#include "sql/expressions/expressions.h"
#include "sql/parser/parser.h"
#include "sql/storage/storage.h"

namespace pg_library {

using rt::Value;

bool node_is(const Value& v) { return f_ex_is_node(v); }
std::string_view node_tag(const Value& node) { return rt::r_text(get(node, kTagSlot)).text_view(); }

Value row_environment(const Value& row, const Value& parent, const Value& aggregates) {
  return f_ex_env(row, parent, aggregates);
}
Value empty_environment(const Value& parent) { return row_environment(Value::list(), parent); }

Value ex_eval(const Value& ctx, const Value& node, const Value& environment) {
  return f_ex_eval(ctx, node, environment);
}

Value ex_eval_args(const Value& ctx, const Value& nodes, const Value& environment) {
  return f_ex_eval_args(ctx, nodes, environment);
}

bool ex_true(const Value& ctx, const Value& condition, const Value& environment) {
  Value v = f_ex_eval(ctx, condition, environment);
  return v.is_bool() && v.as_bool();
}

namespace {

Value plan_access(const Value& ctx, const Value& range_table, size_t index, const Value& conjuncts,
                  const Value& outer) {
  return f_ex_plan_access(ctx, range_table, int64_t(index), conjuncts, outer);
}

}  // namespace

void f_ex_install_executor() noexcept {
  set_access_planner(plan_access);
  EvalHooks hooks = eval_hooks();
  hooks.run_query = f_ex_run_query;
  set_eval_hooks(hooks);
}

}  // namespace pg_library
