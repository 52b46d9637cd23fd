// CREATE [OR REPLACE] FUNCTION and PROCEDURE, CALL, and DROP FUNCTION and
// PROCEDURE. A routine is a versioned record in the database's routine list:
// creating appends one, replacing appends a new version with the same OID
// and ends the old one, dropping ends the visible version; nothing is
// changed in place but those end stamps, so the transaction undoes it all.
//
// An SQL body is parsed and its queries planned once here, so that a body
// naming a missing table or returning the wrong type fails at creation, as
// it does for the client's reference server. The plan is made by the
// statement entry through the evaluator's re-entry f_dm_plan (this stage
// sits below it) and thrown away; the parse is kept on the record by the
// evaluator on first call. A procedural body goes to the procedural
// language's check (f_pl_check, a re-entry of this stage).
//
// Options that would change how a body runs and that the engine cannot
// honour (SECURITY DEFINER) are refused with 0A000 rather than dropped.
//
// Before a version is ended its end stamp is checked: one that another
// running transaction ended waits for it, one that a committed transaction
// ended unseen fails 40001, so two transactions never both replace or drop
// the same version.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sql/binder/binder.h"
#include "sql/binder/generated/node_builders.h"
#include "sql/catalog/catalog.h"
#include "sql/ddl/ddl.h"
#include "sql/expressions/expressions.h"
#include "sql/expressions/generated/records.h"
#include "sql/parser/parser.h"
#include "sql/roles/roles.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/budget.h"

namespace pg_library {
namespace {

using rt::Value;
namespace cf = tree::create_function;
namespace fa = tree::function_argument;
namespace fr = tree::function_result;
namespace on = tree::object_name;

Value T(std::string_view s) { return Value::text(s); }
std::string text_of(const Value& v) { return std::string(rt::r_text(v).text_view()); }
bool is_text(const Value& v, std::string_view s) { return v.is_text() && v.text_view() == s; }


// A body error's position in the statement, as PostgreSQL reports it: the
// body's own position moved to where the body stands in the statement
// (past the doubled quotes before it), or 0 (none) when the error has none
// or the literal's characters do not map back to the body.
Value body_error_position(const Value& tree, const Value& position) {
  const Value& origin = cf::body_start(tree);
  if (!origin.is_list() || !position.is_int() || int_of(position) <= 0) return num(0);
  if (int_of(tree::body_origin::start(origin)) <= 0) return num(0);
  int64_t at = int_of(tree::body_origin::start(origin)) + int_of(position) - 1;
  int64_t extra = int_of(tree::body_origin::quote_extra(origin));
  if (extra > 0) {
    std::u32string body = rt::text_code_points(cf::body(tree));
    size_t before = std::min(body.size(), static_cast<size_t>(int_of(position) - 1));
    for (size_t i = 0; i < before; ++i) at += body[i] == U'\'' ? extra : 0;
  }
  return num(at);
}

const std::string kCascadeHint = "Use DROP ... CASCADE to drop the dependent objects too.";

std::string type_display(const Value& ctx, const Value& type) {
  if (int_of(type) >= 16384) return text_of(f_ca_type_name(ctx, type, num(-1)));
  return text_of(f_ty_name(type));
}

// [OID, typmod] of a parsed type name, or null after its error at the type
// name's position.
Value resolve(const Value& ctx, const Value& type_name) {
  Value resolved = f_ex_resolve_type(ctx, type_name);
  if (f_ex_failed(ctx)) return Value();
  if (!rt::truth(get(resolved, conversion_slot::kOk))) {
    f_ex_fail_pair(ctx, get(resolved, conversion_slot::kError), get(type_name, type_name_slot::kPosition));
    return Value();
  }
  const Value& type = get(resolved, conversion_slot::kValue);
  return Value::list({get(type, resolved_slot::kOid), get(type, resolved_slot::kTypmod)});
}

Value argument(std::string_view mode, const Value& name, const Value& type, const Value& def, const Value& def_text) {
  return Value::list({T(mode), name, get(type, resolved_slot::kOid), get(type, resolved_slot::kTypmod), def, def_text});
}

Value column_of(const Value& name, const Value& type) { return Value::list({name, type}); }

// Steps 4 to 8: the arguments, result type, set flag and output columns.
struct RoutineShape {
  Value args = Value::list();
  Value columns = Value::list();
  int64_t returns = oid::kVoid;
  bool set = false;
};

bool shell_result(const Value& ctx, const Value& result, bool sql) {
  if (result.is_null() || is_text(get(result, tree::kTagSlot), fr::kTagTable)) return false;
  const Value& type_name = fr::value(result);
  Value type = f_mv_find_type(ctx, get(type_name, type_name_slot::kName));
  if (type.is_null() || !is_text(get(type, type::kKind), "shell")) return false;
  std::string name = text_of(get(type, type::kName));
  if (sql) {
    ex_fail(ctx, "42P13", "SQL function cannot return shell type " + name);
  } else {
    ex_fail(ctx, "0A000", "PL/pgSQL functions cannot return type " + name);
  }
  return true;
}

bool shape_of(const Value& ctx, const Value& tree, bool procedure, bool sql, RoutineShape& out) {
  for (const Value& param : record_items(cf::arguments(tree))) {
    Value type = resolve(ctx, fa::type(param));
    if (type.is_null()) return false;
    std::string mode = text_of(fa::mode(param));
    if (mode == "v") {
      ex_fail(ctx, "0A000", "VARIADIC arguments are not supported by this engine");
      return false;
    }
    out.args.items().push_back(argument(mode, fa::name(param), type, fa::default_(param), fa::default_text(param)));
    if (mode == "o" || mode == "b") {
      Value name = fa::name(param);
      if (name.is_null()) name = T("column" + std::to_string(record_items(out.columns).size() + 1));
      out.columns.items().push_back(column_of(name, get(type, resolved_slot::kOid)));
    }
  }
  const Value& result = cf::result(tree);
  if (shell_result(ctx, result, sql)) return false;
  if (!result.is_null() && is_text(get(result, tree::kTagSlot), fr::kTagTable)) {
    Value columns = Value::list();
    for (const Value& column : record_items(fr::value(result))) {
      Value type = resolve(ctx, tree::result_column::type(column));
      if (type.is_null()) return false;
      const Value& name = tree::result_column::name(column);
      out.args.items().push_back(argument("t", name, type, Value(), Value()));
      columns.items().push_back(column_of(name, get(type, resolved_slot::kOid)));
    }
    out.columns = columns;
    out.returns = oid::kRecord;
    out.set = true;
  } else if (!result.is_null()) {
    // RETURNS record: the caller's column definition list gives the shape.
    const Value& written = fr::value(result);
    bool record = is_text(get(written, type_name_slot::kName), "record") &&
                  !rt::truth(get(written, type_name_slot::kIsArray)) &&
                  (!get(written, type_name_slot::kModifiers).is_list() ||
                   get(written, type_name_slot::kModifiers).items().empty());
    Value type = record ? Value::list({num(oid::kRecord), num(-1)}) : resolve(ctx, written);
    if (type.is_null()) return false;
    out.returns = int_of(get(type, resolved_slot::kOid));
    out.set = is_text(get(result, tree::kTagSlot), fr::kTagSetof);
  } else if (!procedure && record_items(out.columns).empty()) {
    ex_fail(ctx, "42P13", "function result type must be specified");
    return false;
  } else if (!procedure) {
    // Output parameters alone: one gives its type, several a record.
    out.returns = oid::kRecord;
  }
  size_t n = record_items(out.columns).size();
  if (n == 1 && out.returns == oid::kRecord) out.returns = int_of(get(record_items(out.columns).front(), proc_column::kType));
  if (n == 1) out.columns = Value::list();
  if (n >= 2) out.returns = oid::kRecord;
  if (procedure) out.returns = oid::kVoid, out.set = false;
  return true;
}

Value input_types(const Value& args) {
  rt::ValueList types;
  for (const Value& a : record_items(args)) {
    std::string_view mode = rt::r_text(get(a, arg::kMode)).text_view();
    if (mode == "i" || mode == "b" || mode == "v") types.push_back(get(a, arg::kType));
  }
  return Value::list(std::move(types));
}

// The visible routine of that name whose input types are exactly these
// (the last in catalogue order), or null.
Value same_signature(const Value& ctx, const Value& name, const Value& types) {
  Value found;
  const Value procs = f_mv_procs(ctx, name);
  for (const Value& proc : record_items(procs)) {
    if (f_u_int_lists_equal(f_ex_proc_in_types(proc), types)) found = proc;
  }
  return found;
}

bool replace_ok(const Value& ctx, const Value& tree, const Value& existing, const RoutineShape& shape, std::string_view word) {
  std::string signature = text_of(f_dm_func_signature(ctx, existing));
  if (!rt::truth(cf::or_replace(tree))) {
    f_ex_fail(ctx, T("42723"), T(std::string(word) + " " + signature + " already exists with same argument types"),
              cf::position(tree));
    return false;
  }
  if (!rt::eq(get(existing, proc::kKind), cf::kind(tree))) {
    f_ex_fail_full(ctx, T("42809"), T("cannot change routine kind"), num(0),
                   T("\"" + text_of(get(existing, proc::kName)) + "\" is a " +
                     (is_text(get(existing, proc::kKind), "p") ? "procedure." : "function.")),
                   Value());
    return false;
  }
  if (int_of(get(existing, proc::kReturns)) != shape.returns || rt::truth(get(existing, proc::kSet)) != shape.set) {
    f_ex_fail_full(ctx, T("42P13"), T("cannot change return type of existing function"), num(0), Value(),
                   T("Use DROP FUNCTION " + signature + " first."));
    return false;
  }
  return f_dm_may_end(ctx, existing, proc::kStamps.xmax, "function " + signature);
}

// Steps 10 and 11.
bool trigger_result_ok(const Value& ctx, const RoutineShape& shape, bool sql) {
  const Value inputs = input_types(shape.args);
  bool has_inputs = !record_items(inputs).empty();
  if (shape.returns == oid::kTrigger) {
    if (sql) {
      ex_fail(ctx, "42P13", "SQL functions cannot return type trigger");
      return false;
    }
    if (has_inputs) {
      f_ex_fail_full(ctx, T("42P13"), T("trigger functions cannot have declared arguments"), num(0), Value(),
                     T("The arguments of the trigger can be accessed through TG_NARGS and TG_ARGV instead."));
      return false;
    }
  }
  if (shape.returns == oid::kEventTrigger) {
    if (sql) {
      ex_fail(ctx, "42P13", "SQL functions cannot return type event_trigger");
      return false;
    }
    if (has_inputs) {
      ex_fail(ctx, "42P13", "event trigger functions cannot have declared arguments");
      return false;
    }
  }
  return true;
}

bool planned_query(const Value& tree) {
  Value at = tree;
  rt::Budget budget(limits::kCatalogueSteps, "WITH nesting too deep");
  for (;;) {
    budget.spend();
    std::string_view tag = rt::r_text(get(at, tree::kTagSlot)).text_view();
    if (tag != tree::with::kTag) {
      return tag == tree::select::kTag || tag == tree::values::kTag || tag == tree::setop::kTag;
    }
    at = get(at, tree::with::kMain);
  }
}

// A data-modifying statement, whose RETURNING list gives rows as a query's
// columns do.
bool modifying(const Value& tree) {
  std::string_view tag = rt::r_text(get(tree, tree::kTagSlot)).text_view();
  return tag == tree::insert::kTag || tag == tree::update::kTag || tag == tree::delete_::kTag;
}

bool returns_rows(const Value& tree) {
  std::string_view tag = rt::r_text(get(tree, tree::kTagSlot)).text_view();
  size_t slot = tag == tree::insert::kTag   ? tree::insert::kReturning
                : tag == tree::update::kTag ? tree::update::kReturning
                                            : tree::delete_::kReturning;
  const Value& returning = get(tree, slot);
  return returning.is_list() && !returning.items().empty();
}

void mismatch(const Value& ctx, const Value& name, int64_t returns, const std::string& detail) {
  f_ex_fail_full(ctx, T("42P13"),
                 T("return type mismatch in function declared to return " + text_of(f_ex_type_label(ctx, returns))),
                 num(0), T(detail), Value());
  Value error = get(ctx, ctx::kError);
  if (error.items().size() <= sql_error::kContext) error.items().resize(sql_error::kContext + 1);
  put(error, sql_error::kContext, T("SQL function \"" + text_of(name) + "\""));
}

bool result_fits(const Value& ctx, const Value& name, const Value& plan, const RoutineShape& shape) {
  const char* kFinal = "Function's final statement must be SELECT or INSERT/UPDATE/DELETE RETURNING.";
  if (plan.is_null()) {
    mismatch(ctx, name, shape.returns, kFinal);
    return false;
  }
  const rt::ValueList& columns = record_items(erec::statement_plan::columns(plan));
  size_t wanted = std::max<size_t>(1, record_items(shape.columns).size());
  if (columns.size() < wanted) {
    mismatch(ctx, name, shape.returns, "Final statement returns too few columns.");
    return false;
  }
  // A bare record takes whatever the query gives; its caller's column
  // definition list is checked against it at run time. Extra columns are
  // accepted.
  if (!record_items(shape.columns).empty() || shape.returns == oid::kRecord ||
      !f_ca_table_of_type(ctx, num(shape.returns)).is_null()) {
    return true;
  }
  Value have = erec::column_descriptor::type(columns.front());
  Value want = num(shape.returns);
  // A domain result is checked when the call returns; the body gives its base type.
  if (f_ty_is_domain(want)) {
    Value base = f_ex_domain_base(ctx, shape.returns);
    if (base.is_null()) return false;
    want = get(base, resolved_slot::kOid);
  }
  if (rt::eq(have, want) || int_of(have) == oid::kUnknown || f_ty_can_cast(have, want, Value::boolean(false)) ||
      f_ty_is_string(want) || (f_ty_is_numeric(have) && f_ty_is_numeric(want))) {
    return true;
  }
  mismatch(ctx, name, shape.returns, "Actual return type is " + text_of(f_ex_type_label(ctx, int_of(have))) + ".");
  return false;
}

// Step 13: the body's queries planned in a scratch context whose notices
// are thrown away, and a final data-modifying statement with RETURNING,
// whose rows are the call's; the last one's columns tested against the
// result.
bool sql_body_ok(const Value& ctx, const Value& proc, const RoutineShape& shape, bool procedure) {
  Value parsed = f_ex_proc_statements(proc);
  const Value& error = erec::parsed_body::error(parsed);
  if (!error.is_null()) {
    f_ex_fail(ctx, get(error, rec::sql_error::kSqlstate), get(error, rec::sql_error::kMessage), num(0));
    return false;
  }
  Value nulls = Value::list();
  const Value inputs = input_types(shape.args);
  for (size_t i = 0; i < record_items(inputs).size(); ++i) nulls.items().push_back(Value());
  Value scratch = f_ex_proc_ctx(ctx, proc, nulls);
  put(scratch, ctx::kNotices, Value::list());
  Value last;
  const rt::ValueList& statements = record_items(erec::parsed_body::trees(parsed));
  for (size_t k = 0; k < statements.size(); ++k) {
    const Value& statement = statements[k];
    last = Value();
    bool final_returning = k + 1 == statements.size() && modifying(statement) && returns_rows(statement);
    if (!planned_query(statement) && !final_returning) continue;
    last = f_dm_plan(scratch, statement);
    if (!f_ex_failed(scratch)) f_ex_proc_params_known(scratch, proc);
    if (f_ex_failed(scratch)) {
      const Value& waiting = f_ex_waiting(scratch);
      if (!waiting.is_null()) {
        f_ex_wait(ctx, waiting);
      } else {
        f_ex_fail_record(ctx, get(scratch, ctx::kError));
      }
      return false;
    }
  }
  if (procedure || shape.returns == oid::kVoid) return true;
  return result_fits(ctx, get(proc, proc::kName), last, shape);
}

Value stamped(const Value& ctx, Value record) {
  put(record, proc::kStamps.xmin, f_mv_write_xid(ctx));
  put(record, proc::kStamps.cmin, get(get(ctx, ctx::kSession), sess::kCommand));
  put(record, proc::kStamps.xmax, num(0));
  put(record, proc::kStamps.cmax, num(0));
  return record;
}

void end_version(const Value& ctx, const Value& record) {
  put(record, proc::kStamps.xmax, f_mv_write_xid(ctx));
  put(record, proc::kStamps.cmax, get(get(ctx, ctx::kSession), sess::kCommand));
}

// Step 14: the new version appended, a replaced one ended.
Value store(const Value& ctx, const Value& record, const Value& existing, bool procedure) {
  if (existing.is_null()) {
    put(record, proc::kOid, f_mv_next_oid(get(ctx, ctx::kDatabase)));
  } else {
    end_version(ctx, existing);
  }
  list_items(get(ctx, ctx::kDatabase), db::kProcs).push_back(stamped(ctx, record));
  return Value::list({Value::list(), T(procedure ? "CREATE PROCEDURE" : "CREATE FUNCTION")});
}

// A written argument type as PostgreSQL's "does not exist, skipping" notice
// shows it: an SQL keyword type by its pg_catalog name, any other name as
// written, with no modifiers.
std::string skipped_type_name(const Value& written) {
  static constexpr std::pair<std::string_view, std::string_view> kKeywordTypes[] = {
      {"int", "int4"},          {"integer", "int4"},           {"smallint", "int2"},
      {"bigint", "int8"},       {"real", "float4"},            {"float", "float8"},
      {"double precision", "float8"}, {"decimal", "numeric"},  {"dec", "numeric"},
      {"numeric", "numeric"},   {"boolean", "bool"},           {"char", "bpchar"},
      {"character", "bpchar"},  {"varchar", "varchar"},        {"character varying", "varchar"},
      {"bit", "bit"},           {"time", "time"},              {"time with time zone", "timetz"},
      {"timestamp", "timestamp"}, {"timestamp with time zone", "timestamptz"}, {"interval", "interval"},
  };
  std::string name = text_of(get(written, type_name_slot::kName));
  std::string shown = name == "\"char\"" ? "char" : name;
  for (const auto& [keyword, catalog] : kKeywordTypes) {
    if (name != keyword) continue;
    shown = "pg_catalog." + std::string(catalog);
    // float(p) of up to 24 bits is real.
    const Value& modifiers = get(written, type_name_slot::kModifiers);
    if (name == "float" && modifiers.is_list() && !modifiers.items().empty() && modifiers.items().front().is_native() &&
        modifiers.items().front().as_native() <= 24) {
      shown = "pg_catalog.float4";
    }
  }
  return rt::truth(get(written, type_name_slot::kIsArray)) ? shown + "[]" : shown;
}

// A routine that IF EXISTS skips, as PostgreSQL's notice names it: the
// written input types joined by bare commas.
std::string skipped_display(const Value& entry) {
  std::string out = text_of(on::name(entry)) + "(";
  bool first = true;
  for (const Value& a : record_items(on::arguments(entry))) {
    if (is_text(get(a, fa::kMode), "o")) continue;
    out += (first ? "" : ",") + skipped_type_name(get(a, fa::kType));
    first = false;
  }
  return out + ")";
}

// The display of a routine that was not found: the written input types.
std::string written_display(const Value& ctx, const Value& entry) {
  std::string out = text_of(on::name(entry)) + "(";
  bool first = true;
  for (const Value& a : record_items(on::arguments(entry))) {
    if (is_text(get(a, fa::kMode), "o")) continue;
    Value resolved = f_ex_resolve_type(ctx, get(a, fa::kType));
    if (!rt::truth(get(resolved, conversion_slot::kOk))) continue;
    out += (first ? "" : ", ") + type_display(ctx, get(get(resolved, conversion_slot::kValue), resolved_slot::kOid));
    first = false;
  }
  return out + ")";
}

// The type a value of that type is held and sent as: a domain's base
// type, under every layer; the type itself otherwise.
int64_t held_type(const Value& ctx, int64_t type) {
  if (!f_ty_is_domain(num(type))) return type;
  Value base = f_ex_domain_base(ctx, type);
  return base.is_null() ? type : int_of(get(base, resolved_slot::kOid));
}

// A CALL's output value as its argument was declared: converted from the
// type the body gave it, as a function's result is, and checked against a
// domain's constraints; null after the error.
Value out_value(const Value& ctx, const Value& value, const Value& from, int64_t declared) {
  int64_t held = held_type(ctx, declared);
  Value converted = f_ex_proc_value(ctx, value, num(held_type(ctx, int_of(from))), num(held));
  if (f_ex_failed(ctx) || held == declared) return converted;
  Value check = f_ex_domain_wrap(ctx, bound::const_node::make(num(held), converted), declared);
  if (check.is_null()) return Value();
  return f_ex_eval(ctx, check, f_ex_env(Value::list(), Value(), Value()));
}

// Whether a written argument may stand at an OUT place of that type: it
// must convert implicitly, as an input argument must, although its value
// is never passed. A value of a domain's base type enters the domain.
bool fits_out_place(const Value& ctx, const Value& argument, int64_t type) {
  int64_t have = int_of(bound::const_node::type(argument));
  if (have == type || have == oid::kUnknown) return true;
  int64_t want = held_type(ctx, type);
  return have == want || f_ty_can_cast(num(have), num(want), Value::boolean(false));
}

// CALL writes a value (usually NULL) for each OUT argument too: when a
// procedure of that name takes exactly as many IN, INOUT and OUT
// arguments as were written, and the ones at its OUT places fit their
// types, those are left out. A literal there is read as its OUT type, so
// text that type cannot read fails here; a misfit leaves the list whole
// and the choice then finds no procedure.
std::vector<Value> without_out_arguments(const Value& ctx, const Value& name, std::vector<Value> arguments,
                                        const std::vector<int64_t>& positions) {
  const Value procs = f_mv_procs(ctx, name);
  for (const Value& proc : record_items(procs)) {
    if (!is_text(get(proc, proc::kKind), "p")) continue;
    std::vector<Value> places;
    for (const Value& a : record_items(get(proc, proc::kArgs))) {
      if (!is_text(get(a, arg::kMode), "t")) places.push_back(a);
    }
    if (places.size() != arguments.size()) continue;
    bool has_out = false, fits = true;
    for (size_t i = 0; i < places.size() && fits; ++i) {
      if (!is_text(get(places[i], arg::kMode), "o")) continue;
      has_out = true;
      fits = fits_out_place(ctx, arguments[i], int_of(get(places[i], arg::kType)));
    }
    if (!has_out || !fits) continue;
    std::vector<Value> kept;
    for (size_t i = 0; i < arguments.size(); ++i) {
      if (!is_text(get(places[i], arg::kMode), "o")) {
        kept.push_back(arguments[i]);
      } else if (int_of(bound::const_node::type(arguments[i])) == oid::kUnknown) {
        f_ex_coerce(ctx, arguments[i], int_of(get(places[i], arg::kType)), int_of(get(places[i], arg::kTypmod)), false,
                    positions[i]);
        if (f_ex_failed(ctx)) return {};
      }
    }
    return kept;
  }
  return arguments;
}

// The number written after COST or ROWS as float4, or the default when
// none was; the positive checks look at the float4, as PostgreSQL's do.
float written_number(const Value& written, float otherwise) {
  if (written.is_null()) return otherwise;
  Value bits = f_mv_float4_bits(std::strtod(std::string(written.text_view()).c_str(), nullptr));
  return std::bit_cast<float>(static_cast<uint32_t>(bits.as_native()));
}

}  // namespace


Value f_dm_func_signature(const Value& ctx, const Value& proc) {
  std::string out = text_of(get(proc, proc::kName)) + "(";
  bool first = true;
  for (const Value& a : record_items(get(proc, proc::kArgs))) {
    std::string_view mode = rt::r_text(get(a, arg::kMode)).text_view();
    if (mode == "o" || mode == "t") continue;
    out += (first ? "" : ", ") + type_display(ctx, get(a, arg::kType));
    first = false;
  }
  return T(out + ")");
}

Value f_dm_create_function(const Value& ctx, const Value& tree) {
  bool procedure = is_text(cf::kind(tree), "p");
  std::string word = procedure ? "procedure" : "function";
  Value language = cf::language(tree).is_null() ? T("sql") : cf::language(tree);
  if (!is_text(language, "sql") && !is_text(language, "plpgsql")) {
    ex_fail(ctx, "0A000", "language \"" + text_of(language) + "\" is not supported by this engine");
    return Value();
  }
  bool sql = is_text(language, "sql");
  if (cf::body(tree).is_null()) {
    ex_fail(ctx, "42P13", "no function body specified");
    return Value();
  }
  float cost = written_number(cf::cost(tree), 100), rows = written_number(cf::rows(tree), 0);
  if (!(cost > 0)) {
    ex_fail(ctx, "22023", "COST must be positive");
    return Value();
  }
  if (!cf::rows(tree).is_null() && !(rows > 0)) {
    ex_fail(ctx, "22023", "ROWS must be positive");
    return Value();
  }
  bool leakproof = cf::leakproof(tree).is_bool() && cf::leakproof(tree).as_bool();
  if (leakproof && f_ro_checking(ctx) && !f_ro_is_super(ctx, f_ro_current(ctx))) {
    ex_fail(ctx, "42501", "only superuser can define a leakproof function");
    return Value();
  }
  RoutineShape shape;
  if (!shape_of(ctx, tree, procedure, sql, shape)) return Value();
  if (!cf::rows(tree).is_null() && !shape.set) {
    ex_fail(ctx, "22023", "ROWS is not applicable when function does not return a set");
    return Value();
  }
  if (cf::rows(tree).is_null() && shape.set) rows = 1000;
  Value existing = same_signature(ctx, cf::name(tree), input_types(shape.args));
  if (!existing.is_null() && !replace_ok(ctx, tree, existing, shape, word)) return Value();
  if (!trigger_result_ok(ctx, shape, sql)) return Value();
  rt::ValueList slots(proc::kSize);
  slots[proc::kOid] = existing.is_null() ? Value() : get(existing, proc::kOid);
  slots[proc::kName] = cf::name(tree);
  slots[proc::kKind] = T(procedure ? "p" : "f");
  slots[proc::kArgs] = shape.args;
  slots[proc::kReturns] = num(shape.returns);
  slots[proc::kSet] = Value::boolean(shape.set);
  slots[proc::kColumns] = shape.columns;
  slots[proc::kBody] = cf::body(tree);
  slots[proc::kVolatility] = cf::volatility(tree);
  slots[proc::kStrict] = Value::boolean(rt::truth(cf::strict(tree)));
  slots[proc::kLanguage] = language;
  slots[proc::kParallel] = cf::parallel(tree).is_null() ? T("u") : cf::parallel(tree);
  slots[proc::kCost] = f_mv_float4_bits(cost);
  slots[proc::kRows] = f_mv_float4_bits(rows);
  slots[proc::kLeakproof] = Value::boolean(leakproof);
  slots[proc::kSecdef] = Value::boolean(rt::truth(cf::security_definer(tree)));
  Value record = Value::list(std::move(slots));
  if (!sql) {
    PlResultShape result;
    result.set = shape.set;
    result.procedure = procedure;
    result.void_result = shape.returns == oid::kVoid || shape.returns == oid::kEventTrigger;
    for (const Value& a : record_items(shape.args)) {
      std::string_view mode = rt::r_text(get(a, arg::kMode)).text_view();
      if (mode == "o" || mode == "b" || mode == "t") result.out_params = true;
    }
    Value error = f_pl_check(cf::body(tree), result);
    if (!error.is_null()) {
      const rt::ValueList& parts = record_items(error);
      f_ex_fail_full(ctx, get(error, rec::sql_error::kSqlstate), get(error, rec::sql_error::kMessage),
                     body_error_position(tree, tree::error::position(error)), Value(),
                     parts.size() > 3 ? parts[3] : Value());
      return Value();
    }
    return store(ctx, record, existing, procedure);
  }
  // The body is planned with the new version in place, seen as from a
  // later command, so that it may call its own routine; a refused body
  // takes it back out.
  Value xmax_before = existing.is_null() ? Value() : get(existing, proc::kStamps.xmax);
  Value cmax_before = existing.is_null() ? Value() : get(existing, proc::kStamps.cmax);
  Value done = store(ctx, record, existing, procedure);
  const Value& session = get(ctx, ctx::kSession);
  Value command = get(session, sess::kCommand);
  put(session, sess::kCommand, rt::r_add(command, num(1)));
  bool ok = sql_body_ok(ctx, record, shape, procedure);
  put(session, sess::kCommand, command);
  put(record, proc::kParsed, Value());
  if (ok) return done;
  list_items(get(ctx, ctx::kDatabase), db::kProcs).pop_back();
  if (!existing.is_null()) {
    put(existing, proc::kStamps.xmax, xmax_before);
    put(existing, proc::kStamps.cmax, cmax_before);
  }
  return Value();
}

// ---- CALL --------------------------------------------------------------------------------------

Value f_dm_plan_call(const Value& ctx, const Value& tree) {
  const Value& position = tree::call::position(tree);
  Value call = tree::call::call(tree);
  if (!call.is_list() || !is_text(get(call, tree::kTagSlot), tree::func::kTag)) {
    f_ex_fail(ctx, T("42601"), T("syntax error at or near \"CALL\""), position);
    return Value();
  }
  call = f_ex_named_call(ctx, call);
  if (f_ex_failed(ctx)) return Value();
  Value scope = f_ex_scope(Value::list(), Value(), T("CALL arguments"), get(ctx, ctx::kParamTypes));
  std::vector<Value> arguments;
  std::vector<int64_t> positions;
  for (const Value& a : record_items(tree::func::arguments(call))) {
    arguments.push_back(f_ex_bind(ctx, scope, a));
    positions.push_back(f_ex_pos(a));
    if (f_ex_failed(ctx)) return Value();
  }
  arguments = without_out_arguments(ctx, tree::func::name(call), std::move(arguments), positions);
  if (f_ex_failed(ctx)) return Value();
  Value choice = f_ex_pick_proc(ctx, tree::func::name(call), arguments, int_of(position));
  if (f_ex_failed(ctx)) {
    const Value& error = get(ctx, ctx::kError);
    if (is_text(get(error, sql_error::kSqlstate), "42883")) {
      std::string message = text_of(get(error, sql_error::kMessage));
      if (message.rfind("function ", 0) == 0) message = "procedure " + message.substr(9);
      put(error, sql_error::kMessage, T(message));
      put(error, sql_error::kHint,
          T("No procedure matches the given name and argument types. You might need to add explicit type casts."));
    }
    return Value();
  }
  const Value& proc = bound::proc_choice::proc(choice);
  if (!is_text(get(proc, proc::kKind), "p")) {
    f_ex_fail_full(ctx, T("42809"), T(text_of(f_dm_func_signature(ctx, proc)) + " is not a procedure"), position,
                   Value(), T("To call a function, use SELECT."));
    return Value();
  }
  rt::ValueList columns;
  for (const Value& a : record_items(get(proc, proc::kArgs))) {
    std::string_view mode = rt::r_text(get(a, arg::kMode)).text_view();
    if (mode != "o" && mode != "b") continue;
    // A domain's value is described as its base type, as a query's is.
    Value type = num(held_type(ctx, int_of(get(a, arg::kType))));
    Value name = get(a, arg::kName).is_null() ? T("column" + std::to_string(columns.size() + 1)) : get(a, arg::kName);
    columns.push_back(Value::list({name, num(0), num(0), type, f_ty_len(type), num(-1)}));
  }
  Value payload = Value::list({T("call"), get(proc, proc::kOid), bound::proc_choice::arguments(choice)});
  return Value::list({T("utility"), Value::list(std::move(columns)), payload, T("CALL")});
}

Value f_dm_do(const Value& ctx, const Value& tree) {
  return f_pl_do(ctx, tree);
}

Value f_dm_call(const Value& ctx, const Value& payload) {
  Value proc = f_ex_proc_by_oid(ctx, get(payload, call_payload::kProc));
  if (proc.is_null()) {
    ex_fail(ctx, "42883", "procedure with OID " + rt::integer_text(get(payload, call_payload::kProc)) + " does not exist");
    return Value();
  }
  if (!f_ro_check_function(ctx, proc)) return Value();
  Value values = f_ex_eval_args(ctx, get(payload, call_payload::kArguments), f_ex_env(Value::list(), Value(), Value()));
  if (f_ex_failed(ctx)) return Value();
  size_t n = 0;
  for (const Value& a : record_items(get(proc, proc::kArgs))) {
    std::string_view mode = rt::r_text(get(a, arg::kMode)).text_view();
    if (mode == "o" || mode == "b") ++n;
  }
  Value result;
  if (!(rt::truth(get(proc, proc::kStrict)) && [&] {
        for (const Value& v : record_items(values))
          if (v.is_null()) return true;
        return false;
      }())) {
    result = f_ex_proc_run(ctx, proc, values);
    if (f_ex_failed(ctx)) return Value();
  }
  if (n == 0) return Value::list({Value::list(), T("CALL")});
  const rt::ValueList* first = nullptr;
  const rt::ValueList* types = nullptr;
  if (!result.is_null() && !record_items(erec::call_result::rows(result)).empty()) {
    first = &record_items(record_items(erec::call_result::rows(result)).front());
    types = &record_items(erec::call_result::types(result));
  }
  rt::ValueList row;
  for (const Value& a : record_items(get(proc, proc::kArgs))) {
    std::string_view mode = rt::r_text(get(a, arg::kMode)).text_view();
    if (mode != "o" && mode != "b") continue;
    size_t i = row.size();
    Value value = first != nullptr && i < first->size() ? (*first)[i] : Value();
    Value from = types != nullptr && i < types->size() ? (*types)[i] : get(a, arg::kType);
    row.push_back(out_value(ctx, value, from, int_of(get(a, arg::kType))));
    if (f_ex_failed(ctx)) return Value();
  }
  return Value::list({Value::list({Value::list(std::move(row))}), T("CALL")});
}

// ---- DROP FUNCTION and PROCEDURE ---------------------------------------------------------------

Value f_dm_find_proc(const Value& ctx, const Value& kind_word, const Value& entry) {
  std::string word = is_text(kind_word, "procedure") ? "procedure" : "function";
  bool with_args = record_items(entry).size() > on::kArguments;
  std::vector<Value> matches;
  const Value procs = f_mv_procs(ctx, on::name(entry));
  for (const Value& proc : record_items(procs)) {
    if (!with_args) {
      matches.push_back(proc);
      continue;
    }
    Value types = Value::list();
    for (const Value& a : record_items(on::arguments(entry))) {
      if (is_text(get(a, fa::kMode), "o")) continue;
      Value resolved = f_ex_resolve_type(ctx, get(a, fa::kType));
      if (f_ex_failed(ctx)) return Value();
      if (!rt::truth(get(resolved, conversion_slot::kOk))) {
        f_ex_fail_pair(ctx, get(resolved, conversion_slot::kError), on::position(entry));
        return Value();
      }
      types.items().push_back(get(get(resolved, conversion_slot::kValue), resolved_slot::kOid));
    }
    if (f_u_int_lists_equal(f_ex_proc_in_types(proc), types)) matches.push_back(proc);
  }
  if (matches.size() > 1) {
    f_ex_fail_full(ctx, T("42725"), T(word + " name \"" + text_of(on::name(entry)) + "\" is not unique"), Value(),
                   Value(), T("Specify the argument list to select the " + word + " unambiguously."));
    return Value();
  }
  return matches.empty() ? Value() : matches.front();
}

bool f_dm_drop_proc(const Value& ctx, const Value& kind_word, const Value& entry, bool if_exists, bool cascade) {
  std::string word = text_of(kind_word);
  bool with_args = record_items(entry).size() > on::kArguments;
  // The argument types are looked up first, whether or not a routine of
  // the name exists; IF EXISTS skips a missing type as a missing routine.
  if (with_args) {
    for (const Value& a : record_items(on::arguments(entry))) {
      if (is_text(get(a, fa::kMode), "o")) continue;
      Value resolved = f_ex_resolve_type(ctx, get(a, fa::kType));
      if (f_ex_failed(ctx)) return false;
      if (rt::truth(get(resolved, conversion_slot::kOk))) continue;
      const Value& error = get(resolved, conversion_slot::kError);
      if (if_exists && text_of(get(error, error_pair::kSqlstate)) == "42704") {
        // The notice names the type as written, array brackets included.
        const Value& written = get(a, fa::kType);
        std::string message = text_of(get(error, error_pair::kMessage));
        if (rt::truth(get(written, type_name_slot::kIsArray))) {
          message = "type \"" + text_of(get(written, type_name_slot::kName)) + "[]\" does not exist";
        }
        ex_notice(ctx, "NOTICE", "00000", message + ", skipping");
        return true;
      }
      f_ex_fail_pair(ctx, error, Value());
      return false;
    }
  }
  Value proc = f_dm_find_proc(ctx, kind_word, entry);
  if (f_ex_failed(ctx)) return false;
  // As PostgreSQL's, these errors point at no place in the statement.
  if (proc.is_null()) {
    std::string what = with_args ? written_display(ctx, entry) : text_of(on::name(entry)) + "()";
    if (if_exists) {
      if (with_args) what = skipped_display(entry);
      ex_notice(ctx, "NOTICE", "00000", word + " " + what + " does not exist, skipping");
      return true;
    }
    f_ex_fail(ctx, T("42883"),
              T(with_args ? word + " " + what + " does not exist"
                          : "could not find a " + word + " named \"" + text_of(on::name(entry)) + "\""),
              Value());
    return false;
  }
  std::string signature = text_of(f_dm_func_signature(ctx, proc));
  bool is_procedure = is_text(get(proc, proc::kKind), "p");
  if (word == "function" && is_procedure) {
    f_ex_fail(ctx, T("42809"), T(signature + " is not a function"), Value());
    return false;
  }
  if (word == "procedure" && !is_procedure) {
    f_ex_fail(ctx, T("42809"), T(signature + " is not a procedure"), Value());
    return false;
  }
  if (!f_dm_drop_routine_dependents(ctx, proc, signature, cascade)) return false;
  if (!f_dm_may_end(ctx, proc, proc::kStamps.xmax, "function " + signature)) return false;
  end_version(ctx, proc);
  return true;
}

}  // namespace pg_library

// ---- Dependents of a routine -------------------------------------------------------------------

namespace pg_library {
namespace {

// A context in which a stored expression is bound to look at it: errors and
// notices stay there, and the routines the binder resolves are collected
// (slot 11), inlined ones included.
Value scratch_of(const Value& ctx) {
  Value scratch = Value::list(rt::ValueList(record_items(ctx)));
  put(scratch, ctx::kError, Value());
  put(scratch, ctx::kNotices, Value::list());
  put(scratch, ctx::kWith, Value::list());
  put(scratch, ctx::kViewDeps, Value::list());
  put(scratch, ctx::kAccessRequests, Value());
  put(scratch, ctx::kOnce, Value());
  return scratch;
}

bool collected(const Value& scratch, const Value& proc) {
  for (const Value& used : list_items(scratch, ctx::kViewDeps)) {
    if (used.is_list() && rt::eq(bound::routine_use::oid(used), get(proc, proc::kOid))) return true;
  }
  return false;
}

Value empty_scope() { return f_ex_scope(Value::list(), Value(), Value(), Value::list()); }

// Whether binding the expression tree in the scope resolves a call of the routine.
bool expression_calls(const Value& ctx, const Value& scope, const Value& tree, const Value& proc) {
  if (tree.is_null()) return false;
  Value scratch = scratch_of(ctx);
  f_ex_bind(scratch, scope, tree);
  return collected(scratch, proc);
}

std::string noun_of_relation(const Value& relation) { return text_of(f_dm_relkind_noun(f_dm_relkind(relation))); }

enum class Kind { Default, Check, Index, View, DomainCheck, Domain, Routine, Trigger };

struct Dependent {
  Kind kind;
  Value target;           // the relation, domain, routine or trigger
  int64_t column = -1;    // Default: the column
  Value constraint;       // Check and DomainCheck: the constraint
  std::string name;       // as the notices name it
  int64_t order = 0;      // creation order, as the reference server lists them
  int64_t suborder = 0;
};

// The creation counter behind a user OID of any family.
int64_t counter_of(const Value& oid) {
  int64_t n = int_of(oid);
  if (n >= oid::kDomainBase) return n - oid::kDomainBase;
  if (n >= oid::kEnumBase) return n - oid::kEnumBase;
  return n;
}

// Everything visible that calls the routine: column defaults and checks,
// expression indexes, views and materialized views, domains' checks and defaults and other
// routines' argument defaults, in creation order.
std::vector<Dependent> routine_dependents(const Value& ctx, const Value& proc) {
  std::vector<Dependent> out;
  rt::Budget budget(limits::kCatalogueSteps, "catalogue walk too long");
  const Value& database = get(ctx, ctx::kDatabase);
  for (const Value& relation : list_items(database, db::kRelations)) {
    budget.spend();
    if (!stamped_visible(ctx, relation, rel::kStamps)) continue;
    std::string table = text_of(get(relation, rel::kName));
    int64_t oid = int_of(get(relation, rel::kOid));
    const Value& view = get(relation, rel::kView);
    if (view.is_list()) {
      Value scratch = scratch_of(ctx);
      f_ex_analyze_query(scratch, f_ex_view_ast(relation), Value());
      if (collected(scratch, proc)) {
        out.push_back({Kind::View, relation, -1, Value(), noun_of_relation(relation) + " " + table, oid, 0});
      }
      continue;
    }
    const rt::ValueList& columns = list_items(relation, rel::kColumns);
    for (size_t i = 0; i < columns.size(); ++i) {
      const Value& column = columns[i];
      if (rt::truth(get(column, column::kDropped))) continue;
      if (!expression_calls(ctx, empty_scope(), get(column, column::kDefault), proc)) continue;
      out.push_back({Kind::Default, relation, static_cast<int64_t>(i), Value(),
                     "default value for column " + text_of(get(column, column::kName)) + " of table " + table, oid,
                     static_cast<int64_t>(i)});
    }
    const Value constraints = f_dm_cons(ctx, relation);
    for (const Value& c : record_items(constraints)) {
      if (get(c, cons::kCheck).is_null()) continue;
      Value scope = f_ex_scope(Value::list({f_ex_table_rte(relation, get(relation, rel::kName))}), Value(), Value(),
                               Value::list());
      // An index keeps one expression per key column (null for a plain column).
      if (is_text(get(c, cons::kKind), "i")) {
        bool calls = false;
        for (const Value& e : record_items(get(c, cons::kCheck))) {
          calls = calls || (!e.is_null() && expression_calls(ctx, scope, e, proc));
        }
        if (calls) {
          out.push_back({Kind::Index, relation, -1, c, "index " + text_of(get(c, cons::kName)),
                         int_of(get(c, cons::kOid)), 0});
        }
        continue;
      }
      if (!expression_calls(ctx, scope, get(c, cons::kCheck), proc)) continue;
      out.push_back({Kind::Check, relation, -1, c, "constraint " + text_of(get(c, cons::kName)) + " on table " + table,
                     int_of(get(c, cons::kOid)), 0});
    }
  }
  for (const Value& type : list_items(database, db::kTypes)) {
    budget.spend();
    if (!is_text(get(type, type::kKind), "d") || !stamped_visible(ctx, type, type::kStamps)) continue;
    const Value& fields = get(type, type::kFields);
    for (const Value& check : list_items(fields, domain::kChecks)) {
      Value scratch = scratch_of(ctx);
      f_dm_domain_bind_check(scratch, get(fields, domain::kBaseType), get(fields, domain::kBaseTypmod),
                             get(check, domain_constraint::kCheck));
      if (!collected(scratch, proc)) continue;
      out.push_back({Kind::DomainCheck, type, -1, check, "constraint " + text_of(get(check, domain_constraint::kName)),
                     int_of(get(check, domain_constraint::kOid)), 0});
    }
    if (expression_calls(ctx, empty_scope(), get(fields, domain::kDefault), proc)) {
      out.push_back({Kind::Domain, type, -1, Value(), "type " + text_of(get(type, type::kName)),
                     counter_of(get(type, type::kOid)), 0});
    }
  }
  // Triggers that execute the routine; a partition's clone goes with the
  // trigger of its partitioned table and is not listed. (An event trigger's
  // function is dropped from under it: event_triggers.py lists that rule.)
  for (const Value& t : list_items(database, db::kTriggers)) {
    budget.spend();
    if (!rt::eq(get(t, trigger_slot::kFunction), get(proc, proc::kOid))) continue;
    if (int_of(get(t, trigger_slot::kParent)) != 0 || !stamped_visible(ctx, t, trigger::kStamps)) continue;
    // A dropped table's triggers stay in the list: they went with it.
    Value relation = f_mv_table_by_oid(ctx, get(t, trigger_slot::kTable));
    if (relation.is_null()) continue;
    out.push_back({Kind::Trigger, t, -1, Value(),
                   "trigger " + text_of(get(t, trigger_slot::kName)) + " on " + noun_of_relation(relation) + " " +
                       text_of(get(relation, rel::kName)),
                   int_of(get(t, trigger_slot::kOid)), 0});
  }
  const Value procs = f_mv_procs(ctx, Value());
  for (const Value& other : record_items(procs)) {
    budget.spend();
    if (rt::eq(get(other, proc::kOid), get(proc, proc::kOid))) continue;
    for (const Value& a : list_items(other, proc::kArgs)) {
      if (!expression_calls(ctx, empty_scope(), get(a, arg::kDefault), proc)) continue;
      out.push_back({Kind::Routine, other, -1, Value(), "function " + text_of(f_dm_func_signature(ctx, other)),
                     int_of(get(other, proc::kOid)), 0});
      break;
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const Dependent& a, const Dependent& b) {
    return a.order != b.order ? a.order < b.order : a.suborder < b.suborder;
  });
  return out;
}

// Under CASCADE: the default or constraint left out of the table's new
// version, made once per table (`fresh` holds the versions made so far).
bool drop_table_part(const Value& ctx, const Dependent& d, std::vector<Value>& fresh_versions) {
  Value fresh;
  for (const Value& v : fresh_versions) {
    if (rt::eq(get(v, rel::kOid), get(d.target, rel::kOid))) fresh = v;
  }
  if (fresh.is_null()) {
    if (!f_dm_relation_lock(ctx, d.target, get(d.target, rel::kName), num(0))) return false;
    fresh = f_dm_clone_table(ctx, d.target);
    fresh_versions.push_back(fresh);
  }
  if (d.kind == Kind::Default) {
    put(rt::item_at(get(fresh, rel::kColumns), static_cast<size_t>(d.column)), column::kDefault, Value());
    return true;
  }
  for (const Value& c : list_items(fresh, rel::kConstraints)) {
    if (!rt::eq(get(c, cons::kOid), get(d.constraint, cons::kOid))) continue;
    put(c, cons::kStamps.xmax, f_mv_write_xid(ctx));
    put(c, cons::kStamps.cmax, get(get(ctx, ctx::kSession), sess::kCommand));
  }
  return true;
}

std::string type_what(const Value& type) { return "type \"" + text_of(get(type, type::kName)) + "\""; }

void end_type(const Value& ctx, const Value& type) {
  put(type, type::kStamps.xmax, f_mv_write_xid(ctx));
  put(type, type::kStamps.cmax, get(get(ctx, ctx::kSession), sess::kCommand));
}

// Routine dependencies can form a cycle (OR REPLACE gives an earlier
// routine a default that calls a later one): each routine is cascaded once,
// and the chain is bounded as deep as anything the engine nests.
constexpr size_t kCascadeDepth = 1000;

bool cascade_routine(const Value& ctx, const Value& proc, const Value& lines, std::vector<Value>& visiting);

// Ends a trigger and its clones on the partitions below.
void end_trigger_family(const Value& ctx, const Value& trigger) {
  rt::Budget budget(limits::kCatalogueSteps, "catalogue walk too long");
  std::vector<Value> work{trigger};
  while (!work.empty()) {
    Value top = work.back();
    work.pop_back();
    f_tg_end_version(ctx, top);
    for (const Value& c : list_items(get(ctx, ctx::kDatabase), db::kTriggers)) {
      budget.spend();
      if (rt::eq(get(c, trigger_slot::kParent), get(top, trigger_slot::kOid)) &&
          stamped_visible(ctx, c, trigger::kStamps)) {
        work.push_back(c);
      }
    }
  }
}

// Ends one dependent under CASCADE with what depends on it in turn, its
// name and theirs appended to lines.
bool cascade_one(const Value& ctx, const Dependent& d, std::vector<Value>& fresh_versions, const Value& lines,
                 std::vector<Value>& visiting) {
  // A routine already being cascaded ends where it was first reached.
  if (d.kind == Kind::Routine) {
    for (const Value& v : visiting) {
      if (rt::eq(v, get(d.target, proc::kOid))) return true;
    }
  }
  lines.items().push_back(T(d.name));
  switch (d.kind) {
    case Kind::Default:
    case Kind::Check:
    case Kind::Index:
      return drop_table_part(ctx, d, fresh_versions);
    case Kind::View:
      return f_dm_cascade_relation(ctx, d.target, lines);
    case Kind::DomainCheck: {
      Value type = f_mv_type_by_oid(ctx, get(d.target, type::kOid));
      if (type.is_null()) return true;
      if (!f_dm_may_end(ctx, type, type::kStamps.xmax, type_what(type), num(0))) return false;
      Value fields = Value::list(rt::ValueList(record_items(get(type, type::kFields))));
      Value kept = Value::list();
      for (const Value& c : list_items(fields, domain::kChecks)) {
        if (!rt::eq(get(c, domain_constraint::kOid), get(d.constraint, domain_constraint::kOid))) {
          kept.items().push_back(c);
        }
      }
      put(fields, domain::kChecks, kept);
      f_dm_new_type_version(ctx, type, get(type, type::kName), fields);
      return true;
    }
    case Kind::Domain:
      if (!f_dm_may_end(ctx, d.target, type::kStamps.xmax, type_what(d.target), num(0))) return false;
      if (!f_dm_cascade_type(ctx, d.target, lines)) return false;
      end_type(ctx, d.target);
      return true;
    case Kind::Routine:
      return cascade_routine(ctx, d.target, lines, visiting);
    case Kind::Trigger:
      end_trigger_family(ctx, d.target);
      return true;
  }
  return true;
}

// Ends the routine and everything that calls it; `visiting` holds the
// routines being cascaded, the first one's OID included.
bool cascade_routine(const Value& ctx, const Value& proc, const Value& lines, std::vector<Value>& visiting) {
  for (const Value& v : visiting) {
    if (rt::eq(v, get(proc, proc::kOid))) return true;
  }
  if (visiting.size() > kCascadeDepth) {
    ex_fail(ctx, "54001", "routine dependencies nest too deeply");
    return false;
  }
  visiting.push_back(get(proc, proc::kOid));
  std::vector<Value> fresh_versions;
  for (const Dependent& d : routine_dependents(ctx, proc)) {
    if (!cascade_one(ctx, d, fresh_versions, lines, visiting) || f_ex_failed(ctx)) return false;
  }
  std::string signature = text_of(f_dm_func_signature(ctx, proc));
  if (!f_dm_may_end(ctx, proc, proc::kStamps.xmax, "function " + signature)) return false;
  end_version(ctx, proc);
  return true;
}

// The RESTRICT detail: each dependent of the routine, then what depends on
// it in turn, depth first as the reference server lists them.
void restrict_lines(const Value& ctx, const Value& proc, const std::string& signature, const Value& lines,
                    std::vector<Value>& visiting) {
  for (const Value& v : visiting) {
    if (rt::eq(v, get(proc, proc::kOid))) return;
  }
  if (visiting.size() > kCascadeDepth) return;
  visiting.push_back(get(proc, proc::kOid));
  for (const Dependent& d : routine_dependents(ctx, proc)) {
    bool seen = false;
    for (const Value& v : visiting) seen = seen || (d.kind == Kind::Routine && rt::eq(v, get(d.target, proc::kOid)));
    if (seen) continue;
    lines.items().push_back(T(d.name + " depends on function " + signature));
    if (d.kind == Kind::View) f_dm_relation_dependent_lines(ctx, d.target, lines);
    if (d.kind == Kind::Domain) {
      const Value typed = f_dm_type_dependents(ctx, d.target);
      for (const Value& l : record_items(typed)) lines.items().push_back(l);
    }
    if (d.kind == Kind::Routine) {
      restrict_lines(ctx, d.target, text_of(f_dm_func_signature(ctx, d.target)), lines, visiting);
    }
  }
}

}  // namespace

bool f_dm_drop_routine_dependents(const Value& ctx, const Value& proc, const std::string& signature, bool cascade) {
  std::vector<Dependent> found = routine_dependents(ctx, proc);
  if (found.empty()) return true;
  std::string detail;
  if (!cascade) {
    Value lines = Value::list();
    std::vector<Value> visiting;
    restrict_lines(ctx, proc, signature, lines, visiting);
    for (const Value& l : record_items(lines)) detail += (detail.empty() ? "" : "\n") + text_of(l);
    f_ex_fail_full(ctx, T("2BP01"), T("cannot drop function " + signature + " because other objects depend on it"),
                   num(0), T(detail), T(kCascadeHint));
    return false;
  }
  std::vector<Value> fresh_versions;
  std::vector<Value> visiting{get(proc, proc::kOid)};
  Value lines = Value::list();
  for (const Dependent& d : found) {
    if (!cascade_one(ctx, d, fresh_versions, lines, visiting) || f_ex_failed(ctx)) return false;
  }
  for (const Value& l : record_items(lines)) detail += (detail.empty() ? "" : "\n") + ("drop cascades to " + text_of(l));
  size_t n = record_items(lines).size();
  if (n == 1) {
    ex_notice(ctx, "NOTICE", "00000", detail);
  } else {
    f_ex_notice_detail(ctx, T("NOTICE"), T("00000"), T("drop cascades to " + std::to_string(n) + " other objects"),
                       T(detail));
  }
  return true;
}

}  // namespace pg_library
