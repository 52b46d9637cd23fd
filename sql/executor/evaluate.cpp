// The executor's road to the expression stage, and what it installs below
// itself at start-up: the query runner, so that subqueries inside
// expressions run through the driver, and the binder's access planner.
#include <string>

#include "sql/binder/binder.h"
#include "sql/catalog/catalog.h"
#include "sql/executor/executor.h"
#include "sql/executor/internal/eval.h"
#include "sql/expressions/expressions.h"
#include "sql/parser/parser.h"
#include "sql/roles/roles.h"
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

void reg_missing(const Value& ctx, const Value& type, const Value& text) { f_ca_reg_missing(ctx, type, text); }

// A type named as SQL writes it, through the binder's type-name resolution.
Value type_oid(const Value& ctx, const Value& name) {
  Value written = Value::list({name, Value::list(), Value::boolean(false), Value::integer(0)});
  Value resolved = f_ex_resolve_type(ctx, written);
  if (!rt::truth(rec::conversion::ok(resolved))) return Value::integer(-1);
  return bound::resolved_type::oid(rec::conversion::value(resolved));
}

Value expression_text(const Value& scratch, const Value& relation, const Value& tree, bool fold, bool pretty) {
  Value entries = Value::list();
  Value names = Value::list();
  if (relation.is_list()) {
    entries.items().push_back(f_ex_table_rte(relation, Value()));
    for (const Value& c : list_items(relation, rel::kColumns)) names.items().push_back(get(c, column::kName));
  }
  Value bound = f_ex_bind(scratch, f_ex_scope(entries, Value(), Value(), Value::list()), tree);
  if (bound.is_null() || f_ex_failed(scratch)) return Value();
  return f_ex_deparse(scratch, bound, names, fold, pretty);
}

}  // namespace

void f_ex_install_executor() noexcept {
  EvalHooks hooks = eval_hooks();
  hooks.run_query = f_ex_run_query;
  hooks.reg_oid = f_ca_reg_oid;
  hooks.reg_missing = reg_missing;
  hooks.reg_name = f_ca_reg_name;
  set_eval_hooks(hooks);
  CatalogServices services = f_ro_catalog_services();
  services.type_oid = type_oid;
  services.expression_text = expression_text;
  set_catalog_services(services);
}

}  // namespace pg_library
