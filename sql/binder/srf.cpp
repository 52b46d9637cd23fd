// Set-returning calls: in a select list (and ORDER BY) a call is recorded
// once in the query's srf_calls and replaced by an "srfref" node for its
// current value; its depth orders the expansion of nested calls. The
// signature of a call (its coerced arguments and output columns) serves
// the select list and FROM alike. The engine produces the rows of unnest,
// generate_series, generate_subscripts, the JSON and regexp set functions,
// the records populated from JSON, pg_partition_ancestors and the two
// event-trigger inventories; the other built-in names are
// recognised and refused until their row producers exist.
#include <vector>

#include "sql/binder/generated/node_builders.h"
#include "sql/binder/internal/common.h"
#include "sql/catalog/catalog.h"
#include "sql/parser/generated/trees.h"

namespace pg_library {

using namespace binder;
namespace sc = bound::bind_scope;
namespace sig = bound::srf_signature;
namespace f = tree::func;

namespace {

// Names matched exactly by f_ex_srf_name. A name listed here that no branch of f_ex_srf_signature
// accepts, by name or by argument count, ends in error 0A000 instead of the missing-function
// error: unnest with two arguments does so.
constexpr std::string_view kSrfNames[] = {
    "pg_event_trigger_ddl_commands", "pg_event_trigger_dropped_objects", "unnest", "generate_series",
    "generate_subscripts", "string_to_table", "json_array_elements", "json_array_elements_text",
    "jsonb_array_elements", "jsonb_array_elements_text", "json_each", "json_each_text", "jsonb_each",
    "jsonb_each_text", "json_object_keys", "jsonb_object_keys", "jsonb_path_query", "jsonb_path_query_tz",
    "regexp_matches", "regexp_split_to_table", "json_populate_record", "json_populate_recordset",
    "jsonb_populate_record", "jsonb_populate_recordset", "json_to_record", "json_to_recordset",
    "jsonb_to_record", "jsonb_to_recordset", "pg_partition_ancestors", "pg_options_to_table"};

// An untyped argument passes here because it can take the type of the others; series_signature
// deals separately with the case where all of them are untyped. Floating-point types are not in
// the set, so a series over them is refused.
bool is_series_number(int64_t t) {
  return t == oid::kNumeric || t == oid::kInt8 || t == oid::kInt4 || t == oid::kInt2 || t == oid::kUnknown;
}
// Interval is left out on purpose: it can be the step of a series but not one of its bounds.
bool is_moment(int64_t t) { return t == oid::kDate || t == oid::kTimestamp || t == oid::kTimestamptz; }

// The single column has a null name, which named_columns later replaces by the name the query
// called. The kind is what the row producer goes by and may differ from that name, as "unnest_mr"
// does for unnest. A typmod of -1 means no type modifier.
Value one_column(std::string_view kind, std::vector<Value> args, int64_t type) {
  return sig::make(T(kind), Value::list(rt::ValueList(args.begin(), args.end())), Value::list({Value()}),
                   Value::list({I(type)}), Value::list({I(-1)}));
}

// The columns of the two event-trigger inventories, as PostgreSQL names
// and types them.
Value event_trigger_signature(const std::string& name) {
  constexpr int64_t kTextArray = 1009;
  static const std::pair<std::string_view, int64_t> kCommands[] = {
      {"classid", oid::kOid},        {"objid", oid::kOid},           {"objsubid", oid::kInt4},
      {"command_tag", oid::kText},   {"object_type", oid::kText},    {"schema_name", oid::kText},
      {"object_identity", oid::kText}, {"in_extension", oid::kBool}, {"command", oid::kText}};
  static const std::pair<std::string_view, int64_t> kDropped[] = {
      {"classid", oid::kOid},          {"objid", oid::kOid},          {"objsubid", oid::kInt4},
      {"original", oid::kBool},        {"normal", oid::kBool},        {"is_temporary", oid::kBool},
      {"object_type", oid::kText},     {"schema_name", oid::kText},   {"object_name", oid::kText},
      {"object_identity", oid::kText}, {"address_names", kTextArray}, {"address_args", kTextArray}};
  Value names = Value::list(), types = Value::list(), typmods = Value::list();
  // A generic lambda, since the two tables are arrays of different lengths (9 and 12 columns). The
  // three lists grow in step: entry i of each describes the same column.
  auto add = [&](const auto& columns) {
    for (const auto& [column, type] : columns) {
      names.items().push_back(T(column));
      types.items().push_back(I(type));
      typmods.items().push_back(I(-1));
    }
  };
  // The caller passes just the two inventory names, so the else branch stands for
  // pg_event_trigger_dropped_objects.
  if (name == "pg_event_trigger_ddl_commands") {
    add(kCommands);
  } else {
    add(kDropped);
  }
  return sig::make(T(name), Value::list(), names, types, typmods);
}

// Replaces the arguments in place. The result is a success flag, not a value: null when the
// context has failed, otherwise a non-null marker. The failure is looked at once, after the loop,
// so callers must test for null before using the arguments.
Value coerce_all(const Value& ctx, std::vector<Value>& args, int64_t type, int64_t position) {
  for (Value& a : args) a = f_ex_coerce(ctx, a, type, -1, false, position);
  return f_ex_failed(ctx) ? Value() : B(true);
}

// Reports a call whose argument types are too vague to pick one signature, such as a series given
// nothing but untyped literals. The message lists the argument types in call order, separated by
// commas.
Value not_unique(const Value& ctx, const std::string& name, const std::vector<Value>& args, int64_t position) {
  std::string types;
  for (const Value& a : args) {
    if (!types.empty()) types += ", ";
    types += text_of(f_ex_type_label(ctx, type_of(a)));
  }
  return fail_hint(ctx, "42725", "function " + name + "(" + types + ") is not unique", position,
                   "Could not choose a best candidate function. You might need to add explicit type casts.");
}

// Needs two or three arguments: the first two are read without a check, and f_ex_srf_signature
// tests the count before coming here. The series is either over moments with an interval step or
// over numbers, and all numeric arguments share one type.
Value series_signature(const Value& ctx, std::vector<Value> args, int64_t position) {
  const std::string name = "generate_series";
  size_t k = args.size();
  int64_t t0 = type_of(args[0]), t1 = type_of(args[1]);
  // One dated bound, or an interval step, is enough to choose the dated form. With two untyped
  // bounds and an interval step, the third argument alone decides it.
  bool dated = is_moment(t0) || is_moment(t1) || (k == 3 && type_of(args[2]) == oid::kInterval);
  if (dated) {
    auto fits = [](int64_t t) { return t == oid::kUnknown || is_moment(t); };
    int64_t t2 = k == 3 ? type_of(args[2]) : 0;
    // A dated series has no default step, so two dates without a third argument are refused. An
    // untyped step is accepted and becomes an interval below; a number as step is not.
    if (k != 3 || (t2 != oid::kInterval && t2 != oid::kUnknown) || !fits(t0) || !fits(t1)) {
      return function_missing(ctx, name, args, position);
    }
    // Plain timestamp results need at least one timestamp bound and no date or timestamptz one. So
    // timestamp with an untyped bound gives timestamp, timestamp with date gives timestamptz, and
    // two untyped bounds with an interval step give timestamptz.
    bool zoned = t0 == oid::kDate || t1 == oid::kDate || t0 == oid::kTimestamptz || t1 == oid::kTimestamptz ||
                 (!is_moment(t0) && !is_moment(t1));
    int64_t type = zoned ? oid::kTimestamptz : oid::kTimestamp;
    args[0] = f_ex_coerce(ctx, args[0], type, -1, false, position);
    args[1] = f_ex_coerce(ctx, args[1], type, -1, false, position);
    args[2] = f_ex_coerce(ctx, args[2], oid::kInterval, -1, false, position);
    if (f_ex_failed(ctx)) return Value();
    return one_column("generate_series", std::move(args), type);
  }
  // One pass both rejects foreign types and collects what the choice of the common type needs.
  bool numeric = false, int8 = false, known = false;
  for (const Value& a : args) {
    int64_t t = type_of(a);
    if (!is_series_number(t)) return function_missing(ctx, name, args, position);
    numeric = numeric || t == oid::kNumeric;
    int8 = int8 || t == oid::kInt8;
    known = known || t != oid::kUnknown;
  }
  // With no typed argument there is nothing to choose between the numeric and dated forms, so the
  // call is ambiguous. A single typed one settles it: 1 with an untyped '5' gives int4.
  if (!known) return not_unique(ctx, name, args, position);
  // The widest type present wins: int4 with int8 gives int8, and a numeric anywhere gives numeric.
  // Two int2 arguments give int4, as there is no int2 series.
  int64_t type = numeric ? oid::kNumeric : int8 ? oid::kInt8 : oid::kInt4;
  if (coerce_all(ctx, args, type, position).is_null()) return Value();
  return one_column("generate_series", std::move(args), type);
}

// No length test is needed: substr of a shorter string returns what there is, which then differs
// from the head.
bool starts_with(std::string_view s, std::string_view head) { return s.substr(0, head.size()) == head; }
// The length test must come first: without it the unsigned subtraction would wrap for a short
// string and substr would throw.
bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The form of one_column for several or named columns. A null name is allowed and again stands for
// the called name.
Value columns(std::string_view kind, std::vector<Value> args, std::vector<std::pair<Value, int64_t>> cols) {
  Value names = empty_list(), types = empty_list(), typmods = empty_list();
  for (auto& [name, type] : cols) {
    names.items().push_back(name);
    types.items().push_back(I(type));
    typmods.items().push_back(I(-1));
  }
  return sig::make(T(kind), Value::list(rt::ValueList(args.begin(), args.end())), names, types, typmods);
}

// json_each, jsonb_array_elements_text and their kin over one json or jsonb value.
Value json_set_signature(const Value& ctx, const std::string& name, std::vector<Value> args, int64_t position) {
  // The test is for "jsonb", since "json" begins both families of names. A typed argument must
  // match its family: a json value given to a jsonb function is refused, not converted, while an
  // untyped literal is coerced.
  int64_t want = starts_with(name, "jsonb") ? oid::kJsonb : oid::kJson;
  int64_t t = type_of(args[0]);
  if (t != want && t != oid::kUnknown) return function_missing(ctx, name, args, position);
  args[0] = f_ex_coerce(ctx, args[0], want, -1, false, position);
  if (f_ex_failed(ctx)) return Value();
  // The "_text" variants give their values as text, the others in the type of the input. The
  // object-keys functions below do not use this, as their keys are text either way.
  int64_t value = ends_with(name, "_text") ? oid::kText : want;
  if (name.find("_array_elements") != std::string::npos) return columns(name, std::move(args), {{T("value"), value}});
  if (name.find("_each") != std::string::npos) {
    return columns(name, std::move(args), {{T("key"), oid::kText}, {T("value"), value}});
  }
  // What remains is the object-keys pair, whose one column is unnamed and so takes the name of the
  // called function.
  return columns(name, std::move(args), {{Value(), oid::kText}});
}

// Also serves string_to_table, whose arguments have the same shape: two strings and an optional
// third.
Value regexp_set_signature(const Value& ctx, const std::string& name, std::vector<Value> args, int64_t position) {
  for (const Value& a : args) {
    if (!f_ty_is_string(I(type_of(a)))) return function_missing(ctx, name, args, position);
  }
  if (coerce_all(ctx, args, oid::kText, position).is_null()) return Value();
  // The optional third argument is filled with a null text, so the recorded call has three
  // arguments either way.
  if (args.size() == 2) args.push_back(f_ex_const(oid::kText, Value()));
  // Each row of regexp_matches is an array of text (1009, the kTextArray of the event-trigger
  // columns); the other two functions give one text per row.
  return one_column(name, std::move(args), name == "regexp_matches" ? 1009 : oid::kText);
}

// The record values made for an srfref: the called name for unnamed columns.
Value named_columns(const Value& names, const std::string& called) {
  Value out = empty_list();
  for (const Value& n : names.items()) out.items().push_back(n.is_null() ? T(called) : n);
  return out;
}

}  // namespace

namespace binder {

// Appends the bound arguments in call order and stops at the first failure. On false the error is
// already in the context and args may be partly filled, so callers must drop it.
bool srf_arguments(const Value& ctx, const Value& scope, const Value& item, std::vector<Value>& args) {
  Value call = f_ex_named_call(ctx, item);
  if (f_ex_failed(ctx)) return false;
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

// Tries the built-in forms by name and argument count and returns the signature with its arguments
// coerced, or null when none fits. The arguments are taken by value and changed here; a caller
// that needs the original types must keep its own copy.
Value f_ex_srf_signature(const Value& ctx, const std::string& name, std::vector<Value> args, int64_t position) {
  size_t k = args.size();
  int64_t t0 = k > 0 ? type_of(args[0]) : 0;
  if (name == "unnest" && k == 1) {
    // Multiranges are tested before arrays, as the array test would refuse them. They get a kind
    // of their own, and each row is one range.
    if (f_ty_is_multirange(I(t0))) return one_column("unnest_mr", std::move(args), int_of(f_ty_mr_range(I(t0))));
    if (t0 == oid::kUnknown) return not_unique(ctx, name, args, position);
    if (!f_ty_is_array(I(t0))) return function_missing(ctx, name, args, position);
    return one_column("unnest", std::move(args), int_of(f_ty_elem(I(t0))));
  }
  if (name == "generate_series" && (k == 2 || k == 3)) return series_signature(ctx, std::move(args), position);
  if ((name == "pg_event_trigger_ddl_commands" || name == "pg_event_trigger_dropped_objects") && k == 0) {
    return event_trigger_signature(name);
  }
  if (name == "pg_partition_ancestors" && k == 1) {
    args[0] = f_ex_coerce(ctx, args[0], oid::kRegclass, -1, false, position);
    if (f_ex_failed(ctx)) return Value();
    return columns(name, std::move(args), {{T("relid"), oid::kRegclass}});
  }
  // The option_name and option_value of each "name=value" of a storage
  // option list (reloptions, fdwoptions, ...).
  if (name == "pg_options_to_table" && k == 1) {
    args[0] = f_ex_coerce(ctx, args[0], 1009, -1, false, position);
    if (f_ex_failed(ctx)) return Value();
    return columns(name, std::move(args), {{T("option_name"), oid::kText}, {T("option_value"), oid::kText}});
  }
  if (name == "generate_subscripts" && (k == 2 || k == 3)) {
    if (t0 == oid::kUnknown) return not_unique(ctx, name, args, position);
    if (!f_ty_is_array(I(t0))) return function_missing(ctx, name, args, position);
    args[1] = f_ex_coerce(ctx, args[1], oid::kInt4, -1, false, position);
    if (k == 3) args[2] = f_ex_coerce(ctx, args[2], oid::kBool, -1, false, position);
    // The omitted reverse flag is made an explicit false, so the recorded call has three arguments
    // whichever form was written.
    if (k == 2) args.push_back(f_ex_const(oid::kBool, B(false)));
    if (f_ex_failed(ctx)) return Value();
    return one_column("generate_subscripts", std::move(args), oid::kInt4);
  }
  bool json_set = name.find("_array_elements") != std::string::npos || name.find("_each") != std::string::npos ||
                  name.find("_object_keys") != std::string::npos;
  // The substring tests above also match names that are not built in, such as "my_each"; the table
  // lookup keeps those out, and they go on to the missing-function error.
  if (json_set && k == 1 && f_ex_srf_name(name)) return json_set_signature(ctx, name, std::move(args), position);
  if ((name == "regexp_matches" || name == "regexp_split_to_table" || name == "string_to_table") &&
      (k == 2 || k == 3)) {
    return regexp_set_signature(ctx, name, std::move(args), position);
  }
  if ((name == "jsonb_path_query" || name == "jsonb_path_query_tz") && k >= 2 && k <= 4) {
    if (!f_ex_path_args(ctx, name, args, position)) return Value();
    return one_column(name, std::move(args), oid::kJsonb);
  }
  // No column definition list is passed from here, so json_to_record and its kin end in error
  // 42601, while the populate functions take their columns from the first argument's row type.
  if (f_ex_populate_name(name)) return f_ex_populate_signature(ctx, name, std::move(args), position, Value());
  if (f_ex_srf_name(name)) {
    return fail(ctx, "0A000", "function " + name + " returning a set is not supported by this engine yet", position);
  }
  return function_missing(ctx, name, args, position);
}

// f_ex_bind_srf asks the same question of a signature's kind, to know that its extra slot holds a
// result type.
bool f_ex_populate_name(std::string_view name) {
  return name == "json_populate_record" || name == "json_populate_recordset" || name == "jsonb_populate_record" ||
         name == "jsonb_populate_recordset" || name == "json_to_record" || name == "json_to_recordset" ||
         name == "jsonb_to_record" || name == "jsonb_to_recordset";
}

Value f_ex_populate_signature(const Value& ctx, const std::string& name, std::vector<Value> args, int64_t position,
                              const Value& definitions) {
  bool populate = name.find("_populate_") != std::string::npos;
  size_t k = args.size();
  if (populate ? (k != 2 && k != 3) : k != 1) return function_missing(ctx, name, args, position);
  // The populate functions take the row value first and the JSON second; the to_record ones take
  // the JSON alone.
  size_t json_at = populate ? 1 : 0;
  int64_t want = starts_with(name, "jsonb") ? oid::kJsonb : oid::kJson;
  int64_t t = type_of(args[json_at]);
  if (t != want && t != oid::kUnknown) return function_missing(ctx, name, args, position);
  Value names = empty_list(), types = empty_list(), typmods = empty_list();
  int64_t result = oid::kRecord;
  bool listed = definitions.is_list() && !definitions.items().empty();
  // Without a definition list the columns are those of the table whose row type the first argument
  // has, and the result is that row type. A list, when given, takes precedence and leaves the
  // result a plain record.
  if (populate && !listed) {
    int64_t base = type_of(args[0]);
    Value relation = f_ca_table_of_type(ctx, I(base));
    if (relation.is_null()) {
      return fail(ctx, "42804", "first argument of " + name + " must be a row type", position);
    }
    for (const Value& c : get(relation, rel::kColumns).items()) {
      // Dropped columns are no fields of the result: with columns a, b (dropped) and c, the
      // signature lists a and c.
      if (rt::truth(get(c, column::kDropped))) continue;
      names.items().push_back(get(c, column::kName));
      types.items().push_back(get(c, column::kType));
      typmods.items().push_back(get(c, column::kTypmod));
    }
    result = base;
  }
  if (!populate && !listed) {
    return fail(ctx, "42601", "a column definition list is required for functions returning \"record\"", position);
  }
  if (listed) {
    for (const Value& d : definitions.items()) {
      if (tree::coldef::type(d).is_null()) {
        return fail(ctx, "42601", "a column definition list is required for functions returning \"record\"",
                    int_of(tree::coldef::position(d)));
      }
      // Errors about a definition are placed at that definition, not at the call.
      Value resolved = f_ex_resolve_type(ctx, tree::coldef::type(d));
      if (!rt::truth(rec::conversion::ok(resolved))) {
        f_ex_fail_pair(ctx, rec::conversion::value(resolved), I(int_of(tree::coldef::position(d))));
        return Value();
      }
      const Value& type = rec::conversion::value(resolved);
      names.items().push_back(tree::coldef::name(d));
      types.items().push_back(bound::resolved_type::oid(type));
      typmods.items().push_back(bound::resolved_type::typmod(type));
    }
  }
  // Both families are recorded with one layout: row value, JSON, then the optional flag.
  // json_to_record(j) becomes a null record followed by j.
  std::vector<Value> a;
  a.push_back(populate ? args[0] : f_ex_const(oid::kRecord, Value()));
  a.push_back(f_ex_coerce(ctx, args[json_at], want, -1, false, position));
  if (populate && k == 3) a.push_back(f_ex_coerce(ctx, args[2], oid::kBool, -1, false, position));
  if (f_ex_failed(ctx)) return Value();
  // The long form adds the extra slot with the result type, which f_ex_bind_srf reads back.
  return sig::make_long(T(name), Value::list(rt::ValueList(a.begin(), a.end())), names, types, typmods, I(result));
}

namespace binder {

// Records a user routine's call and returns the node for its current value. The scope's
// srf_context must be a list, as f_ex_bind_srf checks for the built-ins; it is used here without a
// test.
Value bind_user_srf(const Value& scope, const Value& name, const Value& signature) {
  const Value& calls = sc::srf_context(scope);
  int64_t depth = f_ex_srf_depth(sig::arguments(signature), calls);
  const Value& types = sig::types(signature);
  int64_t result = types.items().size() == 1 ? int_of(types.items().front()) : oid::kRecord;
  // Taken before the push, so it is the place of the new call: with two calls recorded, this one
  // is number 2.
  int64_t index = int64_t(calls.items().size());
  // The routine's OID rides in the slot the producer reads as the
  // signature's extra one.
  calls.items().push_back(bound::srf_call::make(sig::kind(signature), sig::arguments(signature), sig::names(signature),
                                                types, I(depth), get(signature, sig::kExtra), Value(),
                                                sig::typmods(signature)));
  return bound::srfref::make(I(result), I(index), named_columns(sig::names(signature), text_of(name)), types);
}

}  // namespace binder

Value f_ex_bind_srf(const Value& ctx, const Value& scope, const Value& item) {
  int64_t position = int_of(f::position(item));
  std::string name = text_of(f::name(item));
  const Value& calls = sc::srf_context(scope);
  // Refused before the arguments are bound, so nothing is recorded for a call in a place that
  // takes no set.
  if (!calls.is_list()) return f_ex_srf_refuse(ctx, calls, position);
  std::vector<Value> args;
  // Binding the arguments records the calls nested in them first: in generate_series(1,
  // unnest(a)), unnest gets index 0 and the series index 1. The depth and index below must
  // therefore be computed after this.
  if (!srf_arguments(ctx, scope, item, args)) return Value();
  // The signature step consumes and coerces args, while the lookup of a user routine needs the
  // types as they were written.
  const std::vector<Value> given = args;
  Value signature = f_ex_srf_signature(ctx, name, std::move(args), position);
  // Arguments the built-in does not take may be a user routine's of the name.
  if (f_ex_user_takes_over(ctx, item, given)) return f_ex_bind_func(ctx, scope, item);
  if (f_ex_failed(ctx) || signature.is_null()) return Value();
  int64_t depth = f_ex_srf_depth(sig::arguments(signature), calls);
  const Value& types = sig::types(signature);
  // Short signatures have no extra slot, so the size is checked before it is read. The result type
  // matters for a table with one int4 column: by the column count the call would give an int4, but
  // it gives the table's row type.
  bool overridden = record_items(signature).size() > sig::kExtra && sig::kind(signature).is_text() &&
                    f_ex_populate_name(sig::kind(signature).text_view());
  Value override_type = overridden ? get(signature, sig::kExtra) : Value();
  int64_t result = overridden                       ? int_of(override_type)
                   : types.items().size() == 1 ? int_of(types.items().front())
                                               : oid::kRecord;
  int64_t index = int64_t(calls.items().size());
  // The recorded call keeps the null column names, while the srfref gets the called name in their
  // place. A built-in has its kind in the slot where a user routine has its OID.
  calls.items().push_back(bound::srf_call::make(sig::kind(signature), sig::arguments(signature), sig::names(signature),
                                                types, I(depth), sig::kind(signature), override_type,
                                                sig::typmods(signature)));
  return bound::srfref::make(I(result), I(index), named_columns(sig::names(signature), name), types);
}

}  // namespace pg_library
