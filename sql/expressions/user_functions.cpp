// Calls of user-defined functions. An SQL function's body is parsed once and
// kept on its record; each call plans and executes the statements in a
// statement context of its own that shares the caller's session, snapshot,
// notices and outbox, and returns the last statement's rows. A call reads
// as its volatility says (RoutineReads). Procedural
// bodies go to the procedural language, planning and execution to the
// statement entry, both through re-entries (expressions.h). Every call spends one level of the
// engine-wide nesting budget, so a function calling itself fails 54001
// instead of exhausting the native stack.
#include "sql/binder/binder.h"
#include "sql/binder/generated/node_builders.h"
#include "sql/binder/generated/nodes.h"
#include "sql/catalog/catalog.h"
#include "sql/expressions/expressions.h"
#include "sql/expressions/generated/builders.h"
#include "sql/expressions/generated/records.h"
#include "sql/expressions/internal/common.h"
#include "sql/expressions/internal/dispatch.h"
#include "sql/parser/parser.h"
#include "sql/roles/roles.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/budget.h"

namespace pg_library {
namespace {

using rt::Value;

bool is_input_mode(const Value& param) {
  std::string_view mode = rt::r_text(erec::proc_param::mode(param)).text_view();
  return mode == "i" || mode == "b" || mode == "v";
}

// Copies a body's failure, a lock wait included, into the caller's context.
void pass_failure(const Value& ctx, const Value& fctx) {
  const Value& waiting = f_ex_waiting(fctx);
  if (!waiting.is_null()) {
    f_ex_wait(ctx, waiting);
    return;
  }
  f_ex_fail_record(ctx, get(fctx, ctx::kError));
}

Value column_types(const Value& plan) {
  rt::ValueList types;
  for (const Value& column : record_items(erec::statement_plan::columns(plan))) {
    types.push_back(erec::column_descriptor::type(column));
  }
  return Value::list(std::move(types));
}

Value run_sql_body(const Value& ctx, const Value& proc, const Value& args) {
  Value parsed = f_ex_proc_statements(proc);
  const Value& error = erec::parsed_body::error(parsed);
  if (!error.is_null()) {
    f_ex_fail(ctx, rec::sql_error::sqlstate(error), rec::sql_error::message(error), Value::integer(0));
    return Value();
  }
  const rt::ValueList& trees = record_items(erec::parsed_body::trees(parsed));
  if (trees.empty()) return erec::call_result::make(Value::list(), Value::list());
  // Refused before the first statement runs, as PostgreSQL's start-up of
  // the function refuses them: run, they did nothing and said so nowhere.
  for (const Value& tree : trees) {
    Value word = f_dm_transaction_word(tree);
    if (word.is_null()) continue;
    f_ex_fail_record(ctx, Value::list({Value::text("0A000"),
                                       Value::text(std::string(word.text_view()) + " is not allowed in an SQL function"),
                                       Value::integer(0), Value(), Value(),
                                       Value::text("SQL function \"" +
                                                   std::string(rt::r_text(get(proc, proc::kName)).text_view()) +
                                                   "\" during startup")}));
    return Value();
  }
  Value fctx = f_ex_proc_ctx(ctx, proc, args);
  const Value& session = get(ctx, ctx::kSession);
  Value rows = Value::list(), types = Value::list();
  for (size_t i = 0; i < trees.size(); ++i) {
    if (i > 0) put(session, sess::kCommand, rt::r_add(get(session, sess::kCommand), Value::integer(1)));
    Value plan = f_dm_plan(fctx, trees[i]);
    if (f_ex_failed(fctx) || !f_ex_proc_params_known(fctx, proc)) break;
    Value result = f_dm_execute_in_routine(fctx, plan);
    if (f_ex_failed(fctx)) break;
    rows = erec::execution_result::rows(result);
    types = column_types(plan);
  }
  if (f_ex_failed(fctx)) {
    pass_failure(ctx, fctx);
    return Value();
  }
  return erec::call_result::make(rows, types);
}

bool any_null(const Value& args) {
  for (const Value& a : record_items(args))
    if (a.is_null()) return true;
  return false;
}

}  // namespace

Value f_ex_proc_by_oid(const Value& ctx, const Value& oid) {
  const Value& database = get(ctx, ctx::kDatabase);
  rt::Budget budget = rt::Budget::unbounded();
  for (const Value& proc : list_items(database, db::kProcs)) {
    budget.spend();
    if (!rt::eq(get(proc, proc::kOid), oid)) continue;
    if (f_mv_visible(ctx, get(proc, proc::kStamps.xmin), get(proc, proc::kStamps.cmin), get(proc, proc::kStamps.xmax),
                     get(proc, proc::kStamps.cmax))) {
      return proc;
    }
  }
  return Value();
}

Value f_ex_proc_in_args(const Value& proc) {
  rt::ValueList in;
  for (const Value& param : list_items(proc, proc::kArgs))
    if (is_input_mode(param)) in.push_back(param);
  return Value::list(std::move(in));
}

Value f_ex_proc_in_types(const Value& proc) {
  rt::ValueList types;
  Value in = f_ex_proc_in_args(proc);
  for (const Value& param : record_items(in)) types.push_back(erec::proc_param::type(param));
  return Value::list(std::move(types));
}

Value f_ex_proc_statements(const Value& proc) {
  const Value& kept = get(proc, proc::kParsed);
  if (!kept.is_null()) return kept;
  Value script = f_ps_parse_script(get(proc, proc::kBody));
  rt::ValueList trees;
  for (const Value& statement : record_items(erec::parsed_script::statements(script))) {
    trees.push_back(erec::script_statement::tree(statement));
  }
  Value parsed = erec::parsed_body::make(Value::list(std::move(trees)), erec::parsed_script::error(script));
  if (!rt::is_frozen(proc)) put(proc, proc::kParsed, parsed);
  return parsed;
}

void f_ex_run_as_owner(const Value& ctx, const Value& proc, rt::ValueList& slots) {
  if (!rt::truth(f_mv_proc_option(proc, proc::kSecdef))) return;
  Value owner = f_ro_owner(ctx, Value::text("f"), get(proc, proc::kOid));
  Value role = f_ro_by_oid(ctx, owner);
  if (role.is_null()) return;
  slots[ctx::kDefiner] = get(role, role_slot::kName);
  // Privilege checks switched off stay off; otherwise they are the owner's.
  if (f_ro_checking(ctx)) slots[ctx::kRoleOverride] = owner;
}

Value f_ex_proc_ctx(const Value& ctx, const Value& proc, const Value& args) {
  rt::ValueList slots(ctx::kSize);
  for (size_t s : {ctx::kServer, ctx::kDatabase, ctx::kSession, ctx::kNotices, ctx::kSnapshot, ctx::kReported,
                   ctx::kEndAction, ctx::kRoleOverride, ctx::kMemory, ctx::kCommand, ctx::kDefiner}) {
    slots[s] = get(ctx, s);
  }
  f_ex_run_as_owner(ctx, proc, slots);
  slots[ctx::kParams] = args;
  slots[ctx::kParamTypes] = f_ex_proc_in_types(proc);
  slots[ctx::kWith] = Value::list();
  rt::ValueList names;
  Value in = f_ex_proc_in_args(proc);
  for (const Value& param : record_items(in)) names.push_back(erec::proc_param::name(param));
  slots[ctx::kFunctionScope] = Value::list({get(proc, proc::kName), Value::list(std::move(names))});
  return Value::list(std::move(slots));
}

bool f_ex_proc_params_known(const Value& routine_ctx, const Value& proc) {
  size_t named = list_items(routine_ctx, ctx::kParamTypes).size();
  Value inputs = f_ex_proc_in_types(proc);
  if (named <= record_items(inputs).size()) return true;
  expr::fail(routine_ctx, "42P02", "there is no parameter $" + std::to_string(named));
  return false;
}

namespace {

bool volatile_routine(const Value& proc) { return rt::r_text(get(proc, proc::kVolatility)).text_view() == "v"; }

}  // namespace

Value f_ex_proc_run(const Value& ctx, const Value& proc, const Value& args) {
  NestingLevel level(ctx, limits::kCallLevels, NestingKind::kCall);
  if (!level.entered()) return Value();
  RoutineReads reads(ctx, volatile_routine(proc));
  // A body runs once per call: what it held is given back when it returns,
  // and whoever keeps its result charges that.
  MemoryScope scope(ctx);
  if (rt::r_text(get(proc, proc::kLanguage)).text_view() == "plpgsql") {
    return f_pl_call(ctx, proc, args);
  }
  return run_sql_body(ctx, proc, args);
}

Value f_ex_call_first(const Value& result, Value& type) {
  if (result.is_null()) return Value();
  const rt::ValueList& rows = record_items(erec::call_result::rows(result));
  if (rows.empty() || record_items(rows.front()).empty()) return Value();
  const rt::ValueList& types = record_items(erec::call_result::types(result));
  if (!types.empty()) type = types.front();
  return rows.front().items().front();
}

Value f_ex_proc_run_one(const Value& ctx, const Value& proc, const Value& args, Value& type) {
  if (rt::r_text(get(proc, proc::kLanguage)).text_view() != "plpgsql") {
    return f_ex_call_first(f_ex_proc_run(ctx, proc, args), type);
  }
  RoutineReads reads(ctx, volatile_routine(proc));
  return f_pl_call_one(ctx, proc, args, type);
}

Value f_ex_proc_value(const Value& ctx, const Value& value, const Value& from, const Value& to) {
  if (value.is_null() || expr::small(from) == expr::small(to)) return value;
  int64_t target = expr::small(to);
  // A void routine's last statement runs for its effects; what it returns
  // is dropped, as PostgreSQL drops it.
  if (target == oid::kVoid) return Value();
  // A domain's value is one of its base type that its constraints accept.
  if (f_ty_is_domain(from)) {
    Value base = f_ex_domain_base(ctx, expr::small(from));
    if (base.is_null()) return Value();
    return f_ex_proc_value(ctx, value, bound::resolved_type::oid(base), to);
  }
  if (f_ty_is_domain(to)) {
    Value base = f_ex_domain_base(ctx, target);
    if (base.is_null()) return Value();
    Value converted = f_ex_proc_value(ctx, value, from, bound::resolved_type::oid(base));
    if (f_ex_failed(ctx)) return Value();
    Value check = f_ex_domain_wrap(ctx, bound::const_node::make(bound::resolved_type::oid(base), converted), target);
    if (check.is_null()) return Value();
    return f_ex_eval(ctx, check, f_ex_env(Value::list(), Value(), Value()));
  }
  if (f_ty_is_reg(from) && (target == 25 || target == 1043 || target == 1042 || target == 19)) {
    // regclass and its kin as text name the object, as their casts do.
    Value name = f_ca_reg_name(ctx, from, value);
    return target == 25 ? name : ex_convert(ctx, name, Value::integer(25), to, true);
  }
  return ex_convert(ctx, value, from, to, true);
}

namespace {

// An error met while an SQL routine's rows take their declared fields
// names the routine, as PostgreSQL's CONTEXT line does.
void startup_context(const Value& ctx, const Value& proc) {
  const Value& error = get(ctx, ctx::kError);
  if (!error.is_list() || rt::r_text(get(proc, proc::kLanguage)).text_view() != "sql") return;
  rt::ValueList items = error.items();
  if (items.size() <= sql_error::kContext) items.resize(sql_error::kContext + 1);
  if (items[sql_error::kContext].is_text() && !items[sql_error::kContext].text_view().empty()) return;
  items[sql_error::kContext] =
      Value::text("SQL function \"" + std::string(rt::r_text(get(proc, proc::kName)).text_view()) + "\" during startup");
  put(ctx, ctx::kError, Value::list(std::move(items)));
}

}  // namespace

Value f_ex_proc_rows(const Value& ctx, const Value& proc, const Value& args, const Value& types) {
  if (rt::truth(get(proc, proc::kStrict)) && any_null(args)) return Value::list();
  Value result = f_ex_proc_run(ctx, proc, args);
  if (result.is_null()) return Value::list();
  // A set of void is no rows, whatever the last statement returned.
  if (expr::small(get(proc, proc::kReturns)) == oid::kVoid && rt::truth(get(proc, proc::kSet))) return Value::list();
  const rt::ValueList& wanted = record_items(types);
  const rt::ValueList& produced = record_items(erec::call_result::types(result));
  // A function declared to return record takes its row's shape from the
  // caller's column definition list, which the body must give exactly.
  bool bare_record = expr::small(get(proc, proc::kReturns)) == oid::kRecord && list_items(proc, proc::kColumns).empty();
  bool one_record = wanted.size() == 1 && expr::small(wanted.front()) == oid::kRecord;
  if (bare_record && !one_record && produced.size() != wanted.size() &&
      rt::r_text(get(proc, proc::kLanguage)).text_view() == "sql") {
    std::string name(rt::r_text(get(proc, proc::kName)).text_view());
    f_ex_fail_record(ctx, Value::list({Value::text("42P13"),
                                       Value::text("return type mismatch in function declared to return record"),
                                       Value::integer(0),
                                       Value::text(produced.size() > wanted.size()
                                                       ? "Final statement returns too many columns."
                                                       : "Final statement returns too few columns."),
                                       Value(), Value::text("SQL function \"" + name + "\" during startup")}));
    return Value::list();
  }
  // A row of one record whose caller wants other columns gives its fields.
  bool one_record_column = produced.size() == 1 && f_ty_is_record(produced.front()) &&
                           !(wanted.size() == 1 && rt::eq(wanted.front(), produced.front()));
  // The routine's declared output types, where they are domains, check
  // each value before it takes the type the caller reads it as.
  rt::ValueList declared;
  for (const Value& c : list_items(proc, proc::kColumns)) declared.push_back(get(c, proc_column::kType));
  if (declared.empty()) declared.push_back(get(proc, proc::kReturns));
  if (declared.size() != wanted.size()) declared.clear();
  // The fields of a declared row type keep their modifiers: a value the
  // body gives takes its field's length or scale as a stored column would.
  rt::ValueList typmods;
  if (list_items(proc, proc::kColumns).empty()) {
    Value fields = f_ex_type_fields(ctx, get(proc, proc::kReturns));
    if (fields.is_list() && record_items(erec::type_fields::types(fields)).size() == wanted.size()) {
      const rt::ValueList& field_types = record_items(erec::type_fields::types(fields));
      const rt::ValueList& field_typmods = record_items(erec::type_fields::typmods(fields));
      for (size_t i = 0; i < wanted.size(); ++i) {
        bool kept = i < field_typmods.size() && field_typmods[i].is_int() && expr::small(field_typmods[i]) >= 0 &&
                    rt::eq(field_types[i], wanted[i]);
        typmods.push_back(kept ? field_typmods[i] : Value());
      }
    }
  }
  rt::ValueList rows;
  for (const Value& row : record_items(erec::call_result::rows(result))) {
    const rt::ValueList* values = &record_items(row);
    const rt::ValueList* from = &produced;
    if (one_record_column && values->size() == 1 && values->front().is_list() &&
        values->front().items().size() == bound::record_value::kSize) {
      const Value& record = values->front();
      values = &record_items(bound::record_value::values(record));
      from = &record_items(bound::record_value::types(record));
    }
    rt::ValueList shaped;
    for (size_t i = 0; i < wanted.size(); ++i) {
      Value v = i < values->size() ? (*values)[i] : Value();
      if (i < from->size() && i < declared.size() && f_ty_is_domain(declared[i]) && !rt::eq(declared[i], wanted[i])) {
        v = f_ex_proc_value(ctx, v, (*from)[i], declared[i]);
        if (f_ex_failed(ctx)) return Value::list();
        shaped.push_back(f_ex_proc_value(ctx, v, declared[i], wanted[i]));
        continue;
      }
      shaped.push_back(i < from->size() ? f_ex_proc_value(ctx, v, (*from)[i], wanted[i]) : v);
      if (f_ex_failed(ctx)) return Value::list();
      if (i < typmods.size() && !typmods[i].is_null() && !shaped.back().is_null()) {
        shaped.back() = ex_take(ctx, f_ty_cast_tz(shaped.back(), wanted[i], wanted[i], typmods[i],
                                                  Value::boolean(false), f_ex_offset(ctx)));
        if (f_ex_failed(ctx)) {
          startup_context(ctx, proc);
          return Value::list();
        }
      }
    }
    rows.push_back(Value::list(std::move(shaped)));
  }
  return Value::list(std::move(rows));
}

namespace expr {

Value eval_ufunc(const Value& ctx, const Value& node, const Value& env, int depth) {
  Value proc = f_ex_proc_by_oid(ctx, bound::ufunc::oid(node));
  rt::ValueList values;
  for (const Value& argument : record_items(bound::ufunc::arguments(node))) values.push_back(eval(ctx, argument, env, depth));
  if (proc.is_null()) {
    fail(ctx, "42883", "function with OID " + std::string(rt::r_integer_text(bound::ufunc::oid(node)).text_view()) +
                           " does not exist");
    return Value();
  }
  Value args = Value::list(std::move(values));
  if (rt::truth(get(proc, proc::kStrict)) && any_null(args)) return Value();
  const Value& wanted = bound::ufunc::type(node);
  Value from = wanted;
  Value value = f_ex_proc_run_one(ctx, proc, args, from);
  if (value.is_null()) return Value();
  return f_ex_proc_value(ctx, value, from, wanted);
}

}  // namespace expr
}  // namespace pg_library
