// The one place where the engine's stages are joined. Each stage calls only
// the stages below it, directly; where a lower stage must reach a higher one
// at run time, it declares a seam and this file fills it before the first
// statement runs. No stage fills a seam of another.
//
// The seams, lowest stage first:
//   types        the families of json/ and time/ (their input, output and
//                order): process-wide tables, filled once
//   catalog      role answers, type names, expression and default texts:
//                held by each server state the library entry starts
//   expressions  the query runner for subqueries, the settings, the
//                statement entry of SQL function bodies and composite
//                fields, the procedural language's body check, call and DO,
//                and its trigger runners for the row writes and utility
//                statements of dml (f_pl_fire_frames, f_pl_fire_event):
//                held by each server state the library entry starts
#include "sql/binder/binder.h"
#include "sql/catalog/catalog.h"
#include "sql/ddl/ddl.h"
#include "sql/dml/dml.h"
#include "sql/executor/executor.h"
#include "sql/expressions/expressions.h"
#include "sql/json/json.h"
#include "sql/library/internal/wiring.h"
#include "sql/library/library.h"
#include "sql/procedural/procedural.h"
#include "sql/roles/roles.h"
#include "sql/time/time.h"
#include "sql/types/types.h"

namespace pg_library {
namespace {

using rt::Value;

Value setting_get(const Value& ctx, const Value& name) {
  return f_dm_guc_get(get(ctx, ctx::kSession), name);
}

Value setting_set(const Value& ctx, const Value& name, const Value& value, bool is_local) {
  const Value& session = get(ctx, ctx::kSession);
  f_dm_guc_set(ctx, name, value);
  if (f_ex_failed(ctx)) return Value();
  if (is_local && f_mv_in_txn(session)) f_dm_note_local(session, name);
  return f_dm_guc_get(session, name);
}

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
    entries.items().push_back(f_ex_table_rte(relation, get(relation, rel::kName)));
    // A domain column is named with its base type, which it reads as in an operator.
    for (const Value& c : list_items(relation, rel::kColumns)) {
      const Value& domain = get(c, column::kDomain);
      bool typed = domain.is_int() && int_of(domain) > 0;
      names.items().push_back(typed ? Value::list({get(c, column::kName), get(c, column::kType)}) : get(c, column::kName));
    }
  }
  // The text is the expression's, whoever asks: no WITH query of the asking
  // statement is seen, and no privilege on what a subquery reads is needed.
  put(scratch, ctx::kWith, Value::list());
  put(scratch, ctx::kRoleOverride, Value::integer(-1));
  Value bound = f_ex_bind(scratch, f_ex_scope(entries, Value(), Value(), Value::list()), tree);
  if (bound.is_null() || f_ex_failed(scratch)) return Value();
  return f_ex_expression_text(scratch, bound, entries, names, fold, pretty);
}

Value default_text(const Value& scratch, const Value& column, bool pretty) {
  Value bound = f_dm_bind_default(scratch, column);
  if (bound.is_null() || f_ex_failed(scratch)) return Value();
  return f_ex_deparse(scratch, bound, Value::list(), false, pretty);
}

Value domain_check_text(const Value& scratch, const Value& domain, const Value& check, bool pretty) {
  const Value& fields = get(domain, type::kFields);
  Value bound = f_dm_domain_bind_check(scratch, get(fields, domain::kBaseType), get(fields, domain::kBaseTypmod),
                                       get(check, domain_constraint::kCheck));
  if (bound.is_null() || f_ex_failed(scratch)) return Value();
  return f_ex_deparse(scratch, bound, Value::list({Value::text("#VALUE")}), true, pretty);
}

// [names, types, typmods] of a composite type's attributes, or null.
Value composite_fields(const Value& ctx, const Value& type) {
  Value user = f_mv_type_by_oid(ctx, type);
  if (!user.is_list() || !rt::eq(get(user, type::kOid), type) || get(user, type::kKind).text_view() != "c") {
    return Value();
  }
  Value names = Value::list(), types = Value::list(), typmods = Value::list();
  for (const Value& a : list_items(user, type::kFields)) {
    names.items().push_back(get(a, composite_attribute::kName));
    types.items().push_back(get(a, composite_attribute::kType));
    typmods.items().push_back(get(a, composite_attribute::kTypmod));
  }
  return Value::list({names, types, typmods});
}

ViewWrites view_writes(const Value& ctx, const Value& view) {
  ViewWrites w;
  w.updatable = f_dm_view_updatable(ctx, view);
  w.columns = f_dm_view_columns_updatable(ctx, view);
  w.instead_insert = f_tg_has_instead(ctx, view, "i");
  w.instead_update = f_tg_has_instead(ctx, view, "u");
  w.instead_delete = f_tg_has_instead(ctx, view, "d");
  return w;
}

// A table's restored or replayed indexes, expression keys included.
void rebuild_indexes(const Value& database, const Value& relation) {
  f_dm_rebuild_keys(f_dm_bare_ctx(database), relation);
}

void fill_seams() {
  install_json_routines();
  install_time_routines();
}

// The process-wide tables, filled once: they hold no state of an engine.
void join_once() {
  static const bool joined = [] {
    f_ty_start();
    fill_seams();
    return true;
  }();
  (void)joined;
}

}  // namespace

void join_stages(const Value& server_state) {
  join_once();
  EvalHooks eval;
  eval.run_query = f_ex_run_query;
  eval.setting_get = setting_get;
  eval.setting_set = setting_set;
  eval.type_fields = composite_fields;
  eval.plan_statement = f_dm_plan;  // SQL function bodies
  eval.execute_plan = f_dm_execute;
  eval.check_procedural = f_pl_check;
  eval.call_procedural = f_pl_call;
  eval.call_procedural_one = f_pl_call_one;
  eval.run_do = f_pl_do;
  eval.fire_trigger = f_pl_fire_frames;
  eval.fire_event_trigger = f_pl_fire_event;
  set_eval_hooks(server_state, eval);

  CatalogServices catalog = f_ro_catalog_services();
  catalog.type_oid = type_oid;
  catalog.expression_text = expression_text;
  catalog.default_text = default_text;
  catalog.domain_check_text = domain_check_text;
  catalog.view_text = f_ex_view_text;
  catalog.view_writes = view_writes;
  catalog.output_name = f_ex_figure_name;
  catalog.session_rows = f_dm_session_catalog_rows;
  set_catalog_services(server_state, catalog);
}

StorageServices library_services(Value (*parse_default)(const Value& text)) {
  join_once();
  StorageServices services = f_ty_start();
  services.parse_default = parse_default;
  services.rebuild_indexes = rebuild_indexes;
  return services;
}

}  // namespace pg_library
