// Planning and execution entry. Utility statements become ["utility",
// columns, tree, ""] plans (SHOW with its columns); queries (SELECT,
// VALUES, set operations and WITH over them) are analysed by the binder
// into ["query", columns, query_record, "SELECT"] and run by the executor;
// INSERT, UPDATE and DELETE become ["insert" | "update" | "delete",
// RETURNING columns, plan, command word] and run through the row writers. The statements of the later query and
// row-write stages are refused here until those stages land, with the
// engine's 0A000 wording. A utility statement that changes the catalogue
// marks its transaction, whose commit then writes a full image.
#include <string>

#include "sql/binder/binder.h"
#include "sql/ddl/ddl.h"
#include "sql/dml/dml.h"
#include "sql/executor/executor.h"
#include "sql/parser/generated/trees.h"
#include "sql/parser/parser.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"

namespace pg_library {
namespace {

using rt::Value;
namespace qr = bound::query_record;

// SELECT, VALUES, set operations, and WITH over one of them.
bool planned_query(const Value& tree) {
  Value at = tree;
  for (;;) {
    std::string_view tag = rt::r_text(get(at, kTagSlot)).text_view();
    if (tag != "with") return tag == "select" || tag == "values" || tag == "setop";
    at = get(at, tree::with::kMain);
  }
}

bool planned_later(std::string_view tag) {
  return tag == "with" || tag == "explain";
}

// A result whose values nest deeper than the type layer walks cannot be
// printed or sent: the statement fails then, as PostgreSQL's does when its
// output runs out of stack, instead of the client reading shortened texts.
Value printable(const Value& ctx, const Value& plan, const Value& result) {
  if (result.is_null() || f_ex_failed(ctx)) return result;
  const rt::ValueList& columns = list_items(plan, plan_slot::kColumns);
  for (size_t c = 0; c < columns.size(); ++c) {
    const Value& type = get(columns[c], column_slot::kType);
    if (!f_ty_has_records(type)) continue;
    for (const Value& row : list_items(result, result_slot::kRows)) {
      Value fault = f_ty_nesting_fault(type, rt::item_at(row, c));
      if (fault.is_null()) continue;
      f_ex_fail_pair(ctx, fault, Value::native(0));
      return Value();
    }
  }
  return result;
}

// The stages below the planner learn of the executor once, before the
// first statement is planned.
void start_stages() {
  static const bool started = [] {
    f_ex_install_executor();
    f_dm_install_fk_check(f_dm_check_fk);
    f_dm_install_catalog();
    return true;
  }();
  (void)started;
}

}  // namespace

// One RowDescription column per output: its name, origin, type, length
// and typmod.
Value f_dm_query_cols(const Value& query) {
  const rt::ValueList& names = list_items(query, qr::kNames);
  const rt::ValueList& types = list_items(query, qr::kTypes);
  const rt::ValueList& typmods = list_items(query, qr::kTypmods);
  const rt::ValueList& origins = list_items(query, qr::kOrigins);
  rt::ValueList columns;
  for (size_t i = 0; i < names.size(); ++i) {
    Value table = num(0), number = num(0);
    if (i < origins.size() && !origins[i].is_null()) {
      table = get(origins[i], bound::output_origin::kOid);
      number = get(origins[i], bound::output_origin::kColumn);
    }
    columns.push_back(Value::list({names[i], table, number, types[i],
                                   f_ty_len(types[i]), typmods[i]}));
  }
  return Value::list(std::move(columns));
}

namespace {

// DECLARE plans its statement first: only a query plan opens a cursor.
Value declare_cursor(const Value& ctx, const Value& tree) {
  const Value& statement = get(tree, tree::declare_cursor::kStatement);
  Value plan = f_dm_plan(ctx, statement);
  if (f_ex_failed(ctx) || plan.is_null()) return Value();
  const Value& kind = get(plan, plan_slot::kKind);
  bool query = kind.is_text() && kind.text_view() == "query";
  return f_cu_declare(ctx, tree, query ? get(plan, plan_slot::kPayload) : Value(), f_dm_command_word(statement));
}

}  // namespace

Value f_dm_plan(const Value& ctx, const Value& tree) {
  start_stages();
  std::string_view tag = rt::r_text(get(tree, kTagSlot)).text_view();
  if (planned_query(tree)) {
    Value query = f_ex_analyze_query(ctx, tree, Value());
    if (f_ex_failed(ctx) || query.is_null()) return Value();
    return Value::list({Value::text("query"), f_dm_query_cols(query), query, Value::text("SELECT")});
  }
  if (tag == "insert") return f_dm_plan_insert(ctx, tree);
  if (tag == "update") return f_dm_plan_update(ctx, tree);
  if (tag == "delete") return f_dm_plan_delete(ctx, tree);
  if (planned_later(tag)) {
    std::string w(f_dm_command_word(tree).text_view());
    ex_fail(ctx, "0A000", w + " is not supported by this engine");
    return Value();
  }
  if (tag == tree::fetch::kTag) return f_cu_plan_fetch(ctx, tree);
  Value columns = tag == "show" ? f_dm_show_cols(tree) : Value::list();
  return Value::list({Value::text("utility"), columns, tree, Value::text("")});
}

namespace {

Value execute(const Value& ctx, const Value& plan) {
  const Value& kind = get(plan, plan_slot::kKind);
  if (kind.is_text() && kind.text_view() == "utility") {
    const Value& tree = get(plan, plan_slot::kPayload);
    std::string_view tag = rt::r_text(get(tree, kTagSlot)).text_view();
    if (tag == tree::close_cursor::kTag) return f_cu_close(ctx, tree);
    if (tag == tree::declare_cursor::kTag) return declare_cursor(ctx, tree);
    if (f_dm_is_write(tree)) put(get(ctx, ctx::kSession), sess::kCatalogueChanged, Value::boolean(true));
    return f_dm_utility(ctx, tree);
  }
  if (kind.is_text() && kind.text_view() == "fetch") return f_cu_fetch(ctx, get(plan, plan_slot::kPayload));
  if (kind.is_text() && kind.text_view() == "insert") return f_dm_run_insert(ctx, get(plan, plan_slot::kPayload));
  if (kind.is_text() && kind.text_view() == "update") return f_dm_run_update(ctx, get(plan, plan_slot::kPayload));
  if (kind.is_text() && kind.text_view() == "delete") return f_dm_run_delete(ctx, get(plan, plan_slot::kPayload));
  if (kind.is_text() && kind.text_view() == "query") {
    Value rows = f_ex_run_query(ctx, get(plan, plan_slot::kPayload), Value());
    if (f_ex_failed(ctx)) return Value();
    std::string tag = "SELECT " + std::to_string(record_items(rows).size());
    return Value::list({rows, Value::text(tag)});
  }
  ex_fail(ctx, "0A000", "plan kind " + std::string(rt::r_text(kind).text_view()) + " is not supported by this engine");
  return Value();
}

}  // namespace

Value f_dm_execute(const Value& ctx, const Value& plan) {
  start_stages();
  return printable(ctx, plan, execute(ctx, plan));
}

}  // namespace pg_library
