// Set-returning calls: in a select list (and ORDER BY) a call is recorded
// once in the query's srf_calls and replaced by an "srfref" node for its
// current value; its depth orders the expansion of nested calls. The
// signature of a call (its coerced arguments and output columns) serves
// the select list and FROM alike. The engine produces the rows of unnest,
// generate_series and generate_subscripts; the other built-in names are
// recognised and refused until their row producers exist.
#include <vector>

#include "sql/binder/generated/node_builders.h"
#include "sql/binder/internal/common.h"
#include "sql/parser/generated/trees.h"

namespace pg_library {

using namespace binder;
namespace sc = bound::bind_scope;
namespace sig = bound::srf_signature;
namespace f = tree::func;

namespace {

constexpr std::string_view kSrfNames[] = {
    "pg_event_trigger_ddl_commands", "pg_event_trigger_dropped_objects", "unnest", "generate_series",
    "generate_subscripts", "string_to_table", "json_array_elements", "json_array_elements_text",
    "jsonb_array_elements", "jsonb_array_elements_text", "json_each", "json_each_text", "jsonb_each",
    "jsonb_each_text", "json_object_keys", "jsonb_object_keys", "jsonb_path_query", "jsonb_path_query_tz",
    "regexp_matches", "regexp_split_to_table", "json_populate_record", "json_populate_recordset",
    "jsonb_populate_record", "jsonb_populate_recordset", "json_to_record", "json_to_recordset",
    "jsonb_to_record", "jsonb_to_recordset"};

bool is_series_number(int64_t t) {
  return t == oid::kNumeric || t == oid::kInt8 || t == oid::kInt4 || t == oid::kInt2 || t == oid::kUnknown;
}
bool is_moment(int64_t t) { return t == oid::kDate || t == oid::kTimestamp || t == oid::kTimestamptz; }

Value one_column(std::string_view kind, std::vector<Value> args, int64_t type) {
  return sig::make(T(kind), Value::list(rt::ValueList(args.begin(), args.end())), Value::list({Value()}),
                   Value::list({I(type)}), Value::list({I(-1)}));
}

Value coerce_all(const Value& ctx, std::vector<Value>& args, int64_t type, int64_t position) {
  for (Value& a : args) a = f_ex_coerce(ctx, a, type, -1, false, position);
  return f_ex_failed(ctx) ? Value() : B(true);
}

Value not_unique(const Value& ctx, const std::string& name, const std::vector<Value>& args, int64_t position) {
  std::string types;
  for (const Value& a : args) {
    if (!types.empty()) types += ", ";
    types += text_of(f_ex_type_label(ctx, type_of(a)));
  }
  return fail_hint(ctx, "42725", "function " + name + "(" + types + ") is not unique", position,
                   "Could not choose a best candidate function. You might need to add explicit type casts.");
}

Value series_signature(const Value& ctx, std::vector<Value> args, int64_t position) {
  const std::string name = "generate_series";
  size_t k = args.size();
  int64_t t0 = type_of(args[0]), t1 = type_of(args[1]);
  bool dated = is_moment(t0) || is_moment(t1) || (k == 3 && type_of(args[2]) == oid::kInterval);
  if (dated) {
    auto fits = [](int64_t t) { return t == oid::kUnknown || is_moment(t); };
    int64_t t2 = k == 3 ? type_of(args[2]) : 0;
    if (k != 3 || (t2 != oid::kInterval && t2 != oid::kUnknown) || !fits(t0) || !fits(t1)) {
      return function_missing(ctx, name, args, position);
    }
    bool zoned = t0 == oid::kDate || t1 == oid::kDate || t0 == oid::kTimestamptz || t1 == oid::kTimestamptz ||
                 (!is_moment(t0) && !is_moment(t1));
    int64_t type = zoned ? oid::kTimestamptz : oid::kTimestamp;
    args[0] = f_ex_coerce(ctx, args[0], type, -1, false, position);
    args[1] = f_ex_coerce(ctx, args[1], type, -1, false, position);
    args[2] = f_ex_coerce(ctx, args[2], oid::kInterval, -1, false, position);
    if (f_ex_failed(ctx)) return Value();
    return one_column("generate_series", std::move(args), type);
  }
  bool numeric = false, int8 = false, known = false;
  for (const Value& a : args) {
    int64_t t = type_of(a);
    if (!is_series_number(t)) return function_missing(ctx, name, args, position);
    numeric = numeric || t == oid::kNumeric;
    int8 = int8 || t == oid::kInt8;
    known = known || t != oid::kUnknown;
  }
  if (!known) return not_unique(ctx, name, args, position);
  int64_t type = numeric ? oid::kNumeric : int8 ? oid::kInt8 : oid::kInt4;
  if (coerce_all(ctx, args, type, position).is_null()) return Value();
  return one_column("generate_series", std::move(args), type);
}

// The record values made for an srfref: the called name for unnamed columns.
Value named_columns(const Value& names, const std::string& called) {
  Value out = empty_list();
  for (const Value& n : names.items()) out.items().push_back(n.is_null() ? T(called) : n);
  return out;
}

}  // namespace

namespace binder {

bool srf_arguments(const Value& ctx, const Value& scope, const Value& call, std::vector<Value>& args) {
  if (rt::truth(f::star(call)) || rt::truth(f::distinct(call))) {
    fail(ctx, "42809", "function " + text_of(f::name(call)) + " is not an aggregate function",
         int_of(f::position(call)));
    return false;
  }
  for (const Value& argument : f::arguments(call).items()) {
    args.push_back(f_ex_bind(ctx, scope, argument));
    if (f_ex_failed(ctx)) return false;
  }
  return true;
}

}  // namespace binder

bool f_ex_srf_name(std::string_view name) {
  for (std::string_view n : kSrfNames) {
    if (n == name) return true;
  }
  return false;
}

Value f_ex_srf_signature(const Value& ctx, const std::string& name, std::vector<Value> args, int64_t position) {
  size_t k = args.size();
  int64_t t0 = k > 0 ? type_of(args[0]) : 0;
  if (name == "unnest" && k == 1) {
    if (f_ty_is_multirange(I(t0))) return one_column("unnest_mr", std::move(args), int_of(f_ty_mr_range(I(t0))));
    if (t0 == oid::kUnknown) return not_unique(ctx, name, args, position);
    if (!f_ty_is_array(I(t0))) return function_missing(ctx, name, args, position);
    return one_column("unnest", std::move(args), int_of(f_ty_elem(I(t0))));
  }
  if (name == "generate_series" && (k == 2 || k == 3)) return series_signature(ctx, std::move(args), position);
  if (name == "generate_subscripts" && (k == 2 || k == 3)) {
    if (t0 == oid::kUnknown) return not_unique(ctx, name, args, position);
    if (!f_ty_is_array(I(t0))) return function_missing(ctx, name, args, position);
    args[1] = f_ex_coerce(ctx, args[1], oid::kInt4, -1, false, position);
    if (k == 3) args[2] = f_ex_coerce(ctx, args[2], oid::kBool, -1, false, position);
    if (k == 2) args.push_back(f_ex_const(oid::kBool, B(false)));
    if (f_ex_failed(ctx)) return Value();
    return one_column("generate_subscripts", std::move(args), oid::kInt4);
  }
  if (f_ex_srf_name(name)) {
    return fail(ctx, "0A000", "function " + name + " returning a set is not supported by this engine yet", position);
  }
  return function_missing(ctx, name, args, position);
}

Value f_ex_bind_srf(const Value& ctx, const Value& scope, const Value& item) {
  int64_t position = int_of(f::position(item));
  std::string name = text_of(f::name(item));
  const Value& calls = sc::srf_context(scope);
  if (!calls.is_list()) return f_ex_srf_refuse(ctx, calls, position);
  std::vector<Value> args;
  if (!srf_arguments(ctx, scope, item, args)) return Value();
  Value signature = f_ex_srf_signature(ctx, name, std::move(args), position);
  if (f_ex_failed(ctx) || signature.is_null()) return Value();
  int64_t depth = f_ex_srf_depth(sig::arguments(signature), calls);
  const Value& types = sig::types(signature);
  int64_t result = types.items().size() == 1 ? int_of(types.items().front()) : oid::kRecord;
  int64_t index = int64_t(calls.items().size());
  calls.items().push_back(bound::srf_call::make(sig::kind(signature), sig::arguments(signature), sig::names(signature),
                                                types, I(depth), sig::kind(signature), Value(),
                                                sig::typmods(signature)));
  return bound::srfref::make(I(result), I(index), named_columns(sig::names(signature), name), types);
}

}  // namespace pg_library
