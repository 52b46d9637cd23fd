// The built-in functions and aggregates that pg_proc lists, with OIDs 9000
// upwards in table order (so the order is fixed by the format), and the
// 30-column pg_proc rows of built-ins and of the database's own routines.
// The table describes the built-ins as the catalogue shows them; which
// functions SQL can call is the evaluator's business, not this table's.
#include "sql/catalog/catalog.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"

#include <initializer_list>

namespace pg_library {
namespace {

using rt::Value;

// Turns a constant table of function signatures, and the stored records of the database's own
// routines, into plain value lists for the catalogue. f_ca_builtin_functions copies the table into
// one short list per signature. f_ca_proc_row is the one place that knows the full column order of
// pg_proc. f_ca_user_proc_row walks a routine's arguments, derives the argument arrays and flags,
// has f_ca_proc_row lay out the row, and then overwrites the columns that hold only fixed values
// at that point. The only shared data is the read-only table, so the calls may come in any order.
struct BuiltinFunction {
  const char* name;
  // An initializer_list only refers to its elements. They last here because the rows are
  // initialized in place in a namespace-scope array. A row copied out of a temporary would refer
  // to elements that are gone.
  std::initializer_list<int64_t> args;
  int64_t result;
  // 'f' marks a plain function and 'a' an aggregate.
  char kind;
  // Uses the letters of pg_proc: 'i' immutable, 's' stable, 'v' volatile.
  char volatility;
  // False for the aggregates and for set_config, pg_notify and format_type, which are to be called
  // even when an argument is null.
  bool strict;
  bool set;
};

// Types are given by their type OIDs, such as 23 for int4 and 25 for text. Each overload is a row
// of its own: substr is listed once with two arguments and once with three. Because OIDs follow
// position, a row inserted in the middle would shift the OID of every row after it; a row added at
// the end shifts none.
const BuiltinFunction kBuiltins[] = {
    {"now", {}, 1184, 'f', 's', true, false},
    {"clock_timestamp", {}, 1184, 'f', 'v', true, false},
    {"statement_timestamp", {}, 1184, 'f', 's', true, false},
    {"transaction_timestamp", {}, 1184, 'f', 's', true, false},
    {"lower", {25}, 25, 'f', 'i', true, false},
    {"upper", {25}, 25, 'f', 'i', true, false},
    {"length", {25}, 23, 'f', 'i', true, false},
    {"octet_length", {25}, 23, 'f', 'i', true, false},
    {"substr", {25, 23}, 25, 'f', 'i', true, false},
    {"substr", {25, 23, 23}, 25, 'f', 'i', true, false},
    {"replace", {25, 25, 25}, 25, 'f', 'i', true, false},
    {"btrim", {25}, 25, 'f', 'i', true, false},
    {"ltrim", {25}, 25, 'f', 'i', true, false},
    {"rtrim", {25}, 25, 'f', 'i', true, false},
    {"strpos", {25, 25}, 23, 'f', 'i', true, false},
    {"left", {25, 23}, 25, 'f', 'i', true, false},
    {"right", {25, 23}, 25, 'f', 'i', true, false},
    {"repeat", {25, 23}, 25, 'f', 'i', true, false},
    {"reverse", {25}, 25, 'f', 'i', true, false},
    {"split_part", {25, 25, 23}, 25, 'f', 'i', true, false},
    {"md5", {25}, 25, 'f', 'i', true, false},
    {"quote_ident", {25}, 25, 'f', 'i', true, false},
    {"quote_literal", {25}, 25, 'f', 'i', true, false},
    {"regexp_replace", {25, 25, 25}, 25, 'f', 'i', true, false},
    {"encode", {17, 25}, 25, 'f', 'i', true, false},
    {"decode", {25, 25}, 17, 'f', 'i', true, false},
    {"abs", {23}, 23, 'f', 'i', true, false},
    {"abs", {1700}, 1700, 'f', 'i', true, false},
    {"abs", {701}, 701, 'f', 'i', true, false},
    {"round", {1700, 23}, 1700, 'f', 'i', true, false},
    {"round", {1700}, 1700, 'f', 'i', true, false},
    {"round", {701}, 701, 'f', 'i', true, false},
    {"ceil", {1700}, 1700, 'f', 'i', true, false},
    {"floor", {1700}, 1700, 'f', 'i', true, false},
    {"sqrt", {701}, 701, 'f', 'i', true, false},
    {"power", {701, 701}, 701, 'f', 'i', true, false},
    {"random", {}, 701, 'f', 'v', true, false},
    {"gen_random_uuid", {}, 2950, 'f', 'v', true, false},
    {"nextval", {2205}, 20, 'f', 'v', true, false},
    {"currval", {2205}, 20, 'f', 'v', true, false},
    {"setval", {2205, 20}, 20, 'f', 'v', true, false},
    {"pg_backend_pid", {}, 23, 'f', 's', true, false},
    {"version", {}, 25, 'f', 's', true, false},
    {"current_setting", {25}, 25, 'f', 's', true, false},
    {"set_config", {25, 25, 16}, 25, 'f', 'v', false, false},
    {"pg_notify", {25, 25}, 2278, 'f', 'v', false, false},
    {"txid_current", {}, 20, 'f', 's', true, false},
    {"date_trunc", {25, 1184}, 1184, 'f', 's', true, false},
    {"date_trunc", {25, 1114}, 1114, 'f', 'i', true, false},
    {"date_trunc", {25, 1184, 25}, 1184, 'f', 's', true, false},
    {"date_part", {25, 1184}, 701, 'f', 's', true, false},
    {"age", {1184, 1184}, 1186, 'f', 'i', true, false},
    {"make_date", {23, 23, 23}, 1082, 'f', 'i', true, false},
    {"to_timestamp", {701}, 1184, 'f', 'i', true, false},
    {"timezone", {25, 1184}, 1114, 'f', 'i', true, false},
    {"timezone", {25, 1114}, 1184, 'f', 'i', true, false},
    {"generate_series", {23, 23}, 23, 'f', 'i', true, true},
    {"generate_series", {20, 20}, 20, 'f', 'i', true, true},
    {"format_type", {26, 23}, 25, 'f', 's', false, false},
    {"pg_get_constraintdef", {26}, 25, 'f', 's', true, false},
    {"pg_get_indexdef", {26}, 25, 'f', 's', true, false},
    {"pg_get_viewdef", {26}, 25, 'f', 's', true, false},
    {"pg_get_functiondef", {26}, 25, 'f', 's', true, false},
    {"pg_get_function_arguments", {26}, 25, 'f', 's', true, false},
    {"pg_get_function_result", {26}, 25, 'f', 's', true, false},
    {"pg_get_userbyid", {26}, 19, 'f', 's', true, false},
    {"pg_table_is_visible", {26}, 16, 'f', 's', true, false},
    {"jsonb_typeof", {3802}, 25, 'f', 'i', true, false},
    {"jsonb_array_length", {3802}, 23, 'f', 'i', true, false},
    {"jsonb_pretty", {3802}, 25, 'f', 'i', true, false},
    {"count", {}, 20, 'a', 'i', false, false},
    {"sum", {23}, 20, 'a', 'i', false, false},
    {"sum", {20}, 1700, 'a', 'i', false, false},
    {"sum", {1700}, 1700, 'a', 'i', false, false},
    {"sum", {701}, 701, 'a', 'i', false, false},
    {"avg", {23}, 1700, 'a', 'i', false, false},
    {"avg", {1700}, 1700, 'a', 'i', false, false},
    {"avg", {701}, 701, 'a', 'i', false, false},
    {"min", {23}, 23, 'a', 'i', false, false},
    {"max", {23}, 23, 'a', 'i', false, false},
    {"min", {25}, 25, 'a', 'i', false, false},
    {"max", {25}, 25, 'a', 'i', false, false},
    {"string_agg", {25, 25}, 25, 'a', 'i', false, false},
    {"bool_and", {16}, 16, 'a', 'i', false, false},
    {"bool_or", {16}, 16, 'a', 'i', false, false},
};

// The length is passed explicitly because a lone char has no terminating zero.
Value letter(char c) { return Value::text(std::string_view(&c, 1)); }

// Goes through the ordinary int4 to float4 cast, so the result is a float4 value like any other.
// The cast returns a conversion record, from which the value itself must be taken.
Value float4_of(int64_t n) {
  Value cast = f_ty_cast(num(n), num(oid::kInt4), num(oid::kFloat4), num(-1), Value::boolean(true));
  return rec::conversion::value(cast);
}

Value array1(Value list) { return f_ty_arr1(list); }

// A null or any other non-text value compares unequal, so callers can test optional slots without
// a null check first.
bool text_is(const Value& v, std::string_view t) { return v.is_text() && v.text_view() == t; }

}  // namespace

// Each item holds name, argument types, result type, kind, volatility, strict and set, in that
// order. The OID is not among them: the caller has to derive it from the item's index, so nothing
// may be skipped or sorted here.
Value f_ca_builtin_functions() {
  Value out = Value::list();
  for (const BuiltinFunction& f : kBuiltins) {
    Value args = Value::list();
    for (int64_t a : f.args) args.items().push_back(num(a));
    out.items().push_back(Value::list({Value::text(f.name), args, num(f.result), letter(f.kind),
                                       letter(f.volatility), Value::boolean(f.strict), Value::boolean(f.set)}));
  }
  return out;
}

// Arguments arrive in an order of their own and are placed by position, so adding or moving one
// item in the list shifts all the columns behind it. The defaults argument is the number of
// defaulted arguments; the column for the default expressions themselves stays null.
Value f_ca_proc_row(const Value& oid, const Value& name, const Value& namespace_oid, const Value& language,
                    const Value& kind, const Value& volatility, const Value& strict, const Value& set_returning,
                    const Value& result, const Value& in_types, const Value& all_types, const Value& modes,
                    const Value& names, const Value& defaults, const Value& source) {
  bool set = rt::truth(set_returning);
  // Counts input types only. A routine with one input and one pure output argument has nargs 1,
  // though all_types then holds two entries.
  int64_t nargs = int64_t(record_items(in_types).size());
  return Value::list({oid, name, namespace_oid, num(10), language,
                      float4_of(int_of(language) == lang_oid::kSql ? 100 : 1), float4_of(set ? 1000 : 0), num(0),
                      num(0), kind, Value::boolean(false), Value::boolean(false), strict, set_returning, volatility,
                      Value::text("u"), num(nargs), defaults, result, f_ca_vector(in_types), all_types, modes,
                      names, Value(), Value(), source, Value(), Value(), Value(), Value()});
}

Value f_ca_user_proc_row(const Value& ctx, const Value& proc) {
  Value in_types = Value::list(), all_types = Value::list(), modes = Value::list(), names = Value::list();
  // These flags decide at the end whether the mode and name arrays are shown at all, and what a
  // procedure returns. They can be settled only after every argument has been seen.
  bool moded = false, named = false, returns_args = false;
  int64_t defaults = 0;
  for (const Value& a : record_items(get(proc, proc::kArgs))) {
    const Value& mode = get(a, arg::kMode);
    // An argument without a stored mode counts as a plain input.
    std::string_view m = mode.is_text() ? mode.text_view() : "i";
    // Only input, inout and variadic arguments belong to the call signature. For (a in, b out, c
    // inout) in_types holds the types of a and c, all_types holds all three, and modes is i, o, b.
    if (m == "i" || m == "b" || m == "v") in_types.items().push_back(get(a, arg::kType));
    if (m != "i") moded = true;
    if (m == "o" || m == "b") returns_args = true;
    all_types.items().push_back(get(a, arg::kType));
    modes.items().push_back(Value::text(m));
    const Value& name = get(a, arg::kName);
    if (!name.is_null()) named = true;
    // Once one argument is named, the array needs an entry for each so that names stay aligned
    // with types and modes. Unnamed arguments therefore add an empty text, not a null.
    names.items().push_back(name.is_null() ? Value::text("") : name);
    if (!get(a, arg::kDefaultText).is_null()) ++defaults;
  }
  Value result = get(proc, proc::kReturns);
  // The stored return type is ignored for a procedure: it shows record if it has an output or
  // inout argument, otherwise 0.
  if (text_is(get(proc, proc::kKind), "p")) result = num(returns_args ? oid::kRecord : 0);
  Value language = num(text_is(get(proc, proc::kLanguage), "plpgsql") ? lang_oid::kPlpgsql : lang_oid::kSql);
  // The type and mode arrays are null when all arguments are plain inputs, and the name array is
  // null when none has a name, as in PostgreSQL.
  Value row = f_ca_proc_row(get(proc, proc::kOid), get(proc, proc::kName), num(nsp_oid::kPublic), language,
                            get(proc, proc::kKind), get(proc, proc::kVolatility), get(proc, proc::kStrict),
                            get(proc, proc::kSet), result, in_types, moded ? array1(all_types) : Value(),
                            moded ? array1(modes) : Value(), named ? array1(names) : Value(), num(defaults),
                            get(proc, proc::kBody));
  // These writes must follow f_ca_proc_row, which has filled the same columns with general values.
  // The cost of 100 or 1 computed there is thus replaced for the database's own routines.
  put(row, pg_proc_column::kCost, f_mv_proc_option(proc, proc::kCost));
  put(row, pg_proc_column::kRows, f_mv_proc_option(proc, proc::kRows));
  put(row, pg_proc_column::kLeakproof, f_mv_proc_option(proc, proc::kLeakproof));
  put(row, pg_proc_column::kSecdef, f_mv_proc_option(proc, proc::kSecdef));
  put(row, pg_proc_column::kParallel, f_mv_proc_option(proc, proc::kParallel));
  // Owner and privileges are not read from the routine record but looked up by object class "f"
  // and the routine's OID.
  put(row, pg_proc_column::kOwner, f_ro_owner(ctx, Value::text("f"), get(proc, proc::kOid)));
  put(row, pg_proc_column::kAcl, f_ro_acl_value(ctx, Value::text("f"), get(proc, proc::kOid)));
  return row;
}

}  // namespace pg_library
