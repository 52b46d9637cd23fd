// Aggregate transition state: one aggregate_state per group and aggregate
// call, [accumulator, accepted count, DISTINCT memory, deferred inputs],
// changed in place by each row. FILTER, count(*) and the deferral of an
// aggregate with ORDER BY are applied per row; NULL skipping, DISTINCT and
// the arithmetic run in the value step, which the final step replays over
// the sorted deferred inputs. Integer sums accumulate in an unbounded
// integer inside a numeric, so they never overflow.
#include <string>

#include "sql/binder/binder.h"
#include "sql/executor/executor.h"
#include "sql/executor/internal/aggregates.h"
#include "sql/executor/internal/eval.h"
#include "sql/executor/internal/key_index.h"
#include "sql/expressions/expressions.h"
#include "sql/json/json.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"

namespace pg_library {

using rt::Value;
namespace ad = bound::aggregate_descriptor;

namespace {

// The places of an aggregate's arguments: its only one, or the value after
// a json_object_agg's key.
constexpr size_t kOnlyArgument = 0, kValueArgument = 1;

bool is_integer(int64_t t) { return t == oid::kInt2 || t == oid::kInt4 || t == oid::kInt8; }

AggKind kind_of(std::string_view name) {
  static constexpr std::pair<std::string_view, AggKind> kNames[] = {
      {"count", AggKind::kCount},         {"sum", AggKind::kSum},
      {"avg", AggKind::kAvg},             {"min", AggKind::kMin},
      {"max", AggKind::kMax},             {"bool_and", AggKind::kBoolAnd},
      {"bool_or", AggKind::kBoolOr},      {"string_agg", AggKind::kStringAgg},
      {"array_agg", AggKind::kArrayAgg},  {"json_agg", AggKind::kJsonAgg},
      {"jsonb_agg", AggKind::kJsonbAgg},  {"range_agg", AggKind::kRangeAgg},
      {"json_object_agg", AggKind::kJsonObjectAgg}, {"jsonb_object_agg", AggKind::kJsonbObjectAgg},
      {"range_intersect_agg", AggKind::kRangeIntersectAgg}};
  for (const auto& [n, k] : kNames) {
    if (n == name) return k;
  }
  return AggKind::kCount;
}

// Nulls equal, non-nulls by the type's order; a fault of the order (records
// of other shapes) becomes the statement's error.
bool seen_before(const Value& ctx, const Value& memory, const Value& type, const Value& v) {
  for (const Value& m : record_items(memory)) {
    if (m.is_null() || v.is_null()) {
      if (m.is_null() && v.is_null()) return true;
      continue;
    }
    if (ex_compare_values(ctx, type, m, v) == 0) return true;
  }
  return false;
}

// Charges a value an accumulator keeps, with its slot there; false after
// 54000.
bool keep(const Value& ctx, const Value& v) {
  if (!v.is_list()) return f_ex_mem_charge(ctx, 16 + f_ex_mem_value_bytes(v, 0));
  return f_ex_mem_charge_value(ctx, v, 16);
}

// A DISTINCT memory past kSeenScanned values: the values as keys of a key
// index, whose equality is the type's (nulls equal), found in constant or
// logarithmic time instead of by a scan of all of them.
constexpr size_t kSeenScanned = 16;
struct SeenIndex final : rt::HostObject {
  SeenIndex(const Value& statement, const Value& type) : ctx(statement), index(ctx, Value::list({type})) {}
  Value ctx;
  KeyIndex index;
  std::string encoded;
  // Whether v is new, added then; false when seen or out of memory.
  bool add(const Value& v) {
    Value key = Value::list({v});
    return index.find(key, encoded) < 0 && index.add(key, encoded, 0);
  }
};

// DISTINCT: whether v is the first of its equal values, remembered then.
// Records the index holds are checked for faults of their order once the
// aggregate ends (KeyIndex::report).
bool first_distinct(const Value& ctx, const Value& state, const Value& type, const Value& v) {
  Value& memory = ref(state, agg_state::kSeen);
  if (SeenIndex* seen = rt::host_as<SeenIndex>(memory)) return seen->add(v) && !f_ex_failed(ctx);
  if (memory.is_null()) memory = Value::list();
  if (seen_before(ctx, memory, type, v) || f_ex_failed(ctx) || !keep(ctx, v)) return false;
  rt::ValueList& values = record_items(memory);
  values.push_back(v);
  if (values.size() <= kSeenScanned) return true;
  auto* seen = new SeenIndex(ctx, type);
  Value index = Value::host(seen);
  for (const Value& m : values) {
    if (!seen->add(m)) return false;
  }
  memory = std::move(index);
  return true;
}

// The text an aggregate builds growing by `more` bytes, checked as
// PostgreSQL checks its string buffer at each append, so a state stops at
// the largest value while it grows; false after 54000.
bool grows(const Value& ctx, const Value& state, size_t more) {
  Value& bytes = ref(state, agg_state::kBytes);
  int64_t have = int_of(bytes);
  if (!f_ex_buffer_allows(ctx, have, int64_t(more))) return false;
  bytes = num(have + int64_t(more));
  return true;
}

Value float_add(const Value& ctx, int64_t type, const Value& a, const Value& b) {
  return ex_farith_values(ctx, Value::integer(type), "+", a, b);
}

Value as_float8(const Value& ctx, const Value& v, int64_t type) {
  return type == oid::kFloat8 ? v : ex_convert(ctx, v, Value::integer(type), Value::integer(oid::kFloat8), false);
}

void accumulate(const Value& ctx, const AggCall& call, const Value& state, const Value& v, const Value& delimiter) {
  Value& acc = ref(state, agg_state::kValue);
  bool first = acc.is_null();
  switch (call.kind) {
    case AggKind::kSum:
    case AggKind::kAvg:
      if (is_integer(call.argument_type) || call.argument_type == oid::kNumeric) {
        // An integer sum is kept as a numeric [unscaled, scale].
        if (first) {
          acc = is_integer(call.argument_type) ? Value::list({v, num(0)}) : v;
        } else if (is_integer(call.argument_type)) {
          ref(acc, rec::numeric::kUnscaled) = rt::r_add(get(acc, rec::numeric::kUnscaled), v);
        } else {
          acc = ex_arith_values(ctx, Value::integer(oid::kNumeric), "+", acc, v);
        }
      } else {
        int64_t format = call.kind == AggKind::kAvg ? oid::kFloat8 : call.argument_type;
        Value x = call.kind == AggKind::kAvg ? as_float8(ctx, v, call.argument_type) : v;
        acc = first ? x : float_add(ctx, format, acc, x);
      }
      return;
    case AggKind::kMin:
    case AggKind::kMax: {
      if (first) {
        acc = v;
        return;
      }
      int c = ex_compare_values(ctx, Value::integer(call.argument_type), v, acc);
      if ((call.kind == AggKind::kMin && c < 0) || (call.kind == AggKind::kMax && c > 0)) acc = v;
      return;
    }
    case AggKind::kBoolAnd:
      acc = Value::boolean(first ? v.as_bool() : (acc.as_bool() && v.as_bool()));
      return;
    case AggKind::kBoolOr:
      acc = Value::boolean(first ? v.as_bool() : (acc.as_bool() || v.as_bool()));
      return;
    case AggKind::kStringAgg:
      if (!grows(ctx, state, first || delimiter.is_null() ? 0 : delimiter.text_view().size()) ||
          !grows(ctx, state, v.text_view().size())) {
        return;
      }
      if (!keep(ctx, v) || (!delimiter.is_null() && !keep(ctx, delimiter))) return;
      if (first) {
        acc = Value::list({v});
        return;
      }
      if (!delimiter.is_null()) record_items(acc).push_back(delimiter);
      record_items(acc).push_back(v);
      return;
    case AggKind::kRangeAgg:
      if (!keep(ctx, v)) return;
      if (first) acc = Value::list();
      if (f_ty_is_multirange(Value::integer(call.argument_type))) {
        for (const Value& r : record_items(v)) record_items(acc).push_back(r);
      } else {
        record_items(acc).push_back(v);
      }
      return;
    case AggKind::kRangeIntersectAgg: {
      if (first) {
        acc = v;
        return;
      }
      Value type = Value::integer(call.argument_type);
      Value result = f_ty_is_multirange(type) ? f_ty_mr_op(type, Value::text("*"), acc, v)
                                              : f_ty_range_op(type, Value::text("*"), acc, v);
      acc = ex_take(ctx, result);
      return;
    }
    default:
      return;
  }
}

}  // namespace

AggCall agg_call(const Value& descriptor) {
  AggCall call;
  call.descriptor = descriptor;
  call.kind = kind_of(rt::r_text(get(descriptor, ad::kName)).text_view());
  call.arguments = get(descriptor, ad::kArguments);
  call.distinct = bool_at(descriptor, ad::kDistinct);
  call.star = bool_at(descriptor, ad::kStar);
  call.result_type = int_at(descriptor, ad::kType);
  call.argument_type = int_at(descriptor, ad::kArgumentType);
  if (record_items(descriptor).size() > ad::kFilter) {
    call.order_by = get(descriptor, ad::kOrderBy);
    call.filter = get(descriptor, ad::kFilter);
  }
  call.ordered = call.order_by.is_list() && !record_items(call.order_by).empty();
  call.single = record_items(call.arguments).size() == 1 ? get(call.arguments, kOnlyArgument) : Value();
  return call;
}

Value f_ex_agg_init(const Value& descriptor) {
  bool count = rt::r_text(get(descriptor, ad::kName)).text_view() == "count";
  // The DISTINCT memory and the deferred inputs are made when first needed.
  return Value::list({count ? num(0) : Value(), num(0), Value(), Value(), num(0)});
}

bool f_ex_agg_ordered(const Value& descriptor) {
  return record_items(descriptor).size() > ad::kOrderBy && !list_items(descriptor, ad::kOrderBy).empty();
}

// What json_agg and jsonb_agg keep of one input: its JSON text (a record
// or array after the first on a new line, as PostgreSQL prints them) or
// its jsonb value; array_agg keeps the value itself.
Value json_input(const Value& ctx, const AggCall& call, const Value& v, bool first) {
  Value type = Value::integer(call.argument_type);
  if (call.kind == AggKind::kJsonbAgg) return f_ex_to_jsonb(ctx, type, v);
  if (call.kind != AggKind::kJsonAgg) return v;
  Value text = f_ex_to_json(ctx, type, v);
  bool nested = f_ty_is_record(type) || (f_ty_is_array(type) && !f_ty_is_vector(type));
  if (first || !nested || v.is_null()) return text;
  return Value::text("\n " + std::string(text.text_view()));
}

// json_object_agg and jsonb_object_agg: [key, value] pairs, the key's text
// and the value's JSON; a null key fails.
void object_step(const Value& ctx, const AggCall& call, const Value& state, const Value& key, const Value& value) {
  if (key.is_null()) {
    ex_fail(ctx, "22023", "field name must not be null");
    return;
  }
  Value key_type = Value::integer(call.argument_type);
  Value value_type = bound::const_node::type(get(call.arguments, kValueArgument));
  Value name = f_ex_json_text(ctx, key_type, key);
  Value& acc = ref(state, agg_state::kValue);
  if (acc.is_null()) acc = Value::list();
  Value json = call.kind == AggKind::kJsonObjectAgg ? f_ex_to_json(ctx, value_type, value)
                                                    : f_ex_to_jsonb(ctx, value_type, value);
  Value pair = Value::list({name, json});
  if (keep(ctx, pair)) record_items(acc).push_back(pair);
}

void agg_step_one(const Value& ctx, const AggCall& call, const Value& state, const Value& v, const Value& delimiter) {
  if (call.kind == AggKind::kJsonObjectAgg || call.kind == AggKind::kJsonbObjectAgg) {
    object_step(ctx, call, state, v, delimiter);
    return;
  }
  bool keeps_nulls =
      call.kind == AggKind::kArrayAgg || call.kind == AggKind::kJsonAgg || call.kind == AggKind::kJsonbAgg;
  if (v.is_null() && !keeps_nulls) return;
  if (call.kind == AggKind::kCount && !call.distinct) {
    Value& n = ref(state, agg_state::kValue);
    n = num(int_of(n) + 1);
    return;
  }
  if (call.distinct && !first_distinct(ctx, state, Value::integer(call.argument_type), v)) return;
  if (call.kind == AggKind::kCount) {
    Value& n = ref(state, agg_state::kValue);
    n = num(int_of(n) + 1);
    return;
  }
  if (keeps_nulls) {
    Value& acc = ref(state, agg_state::kValue);
    if (acc.is_null()) acc = Value::list();
    bool first = record_items(acc).empty();
    Value input = json_input(ctx, call, v, first);
    if (call.kind == AggKind::kJsonAgg &&
        (!grows(ctx, state, first ? 1 : 2) || !grows(ctx, state, rt::r_text(input).text_view().size()))) {
      return;
    }
    if (keep(ctx, input)) record_items(acc).push_back(input);
    return;
  }
  Value& accepted = ref(state, agg_state::kAccepted);
  accepted = num(int_of(accepted) + 1);
  accumulate(ctx, call, state, v, delimiter);
}

Value f_ex_agg_step_vals(const Value& ctx, const Value& descriptor, const Value& state, const Value& values) {
  AggCall call = agg_call(descriptor);
  const rt::ValueList& vs = record_items(values);
  agg_step_one(ctx, call, state, vs.empty() ? Value() : vs[0], vs.size() > 1 ? vs[1] : Value());
  return state;
}

void agg_step(const Value& ctx, const AggCall& call, const Value& state, const Value& environment) {
  if (!call.filter.is_null() && !ex_true(ctx, call.filter, environment)) return;
  if (call.star) {
    Value& n = ref(state, agg_state::kValue);
    n = num(int_of(n) + 1);
    return;
  }
  if (call.ordered) {
    Value values = ex_eval_args(ctx, call.arguments, environment);
    rt::ValueList keys;
    for (const Value& key : record_items(call.order_by)) {
      keys.push_back(ex_eval(ctx, get(key, bound::sort_key::kTarget), environment));
    }
    Value entry = Value::list({values, Value::list(std::move(keys))});
    if (!keep(ctx, entry)) return;
    Value& deferred = ref(state, agg_state::kDeferred);
    if (deferred.is_null()) deferred = Value::list();
    record_items(deferred).push_back(entry);
    return;
  }
  if (!call.single.is_null()) {
    agg_step_one(ctx, call, state, ex_eval(ctx, call.single, environment), Value());
    return;
  }
  Value values = ex_eval_args(ctx, call.arguments, environment);
  const rt::ValueList& vs = record_items(values);
  agg_step_one(ctx, call, state, vs.empty() ? Value() : vs[0], vs.size() > 1 ? vs[1] : Value());
}

Value f_ex_agg_step(const Value& ctx, const Value& descriptor, const Value& state, const Value& environment) {
  agg_step(ctx, agg_call(descriptor), state, environment);
  return state;
}

Value agg_final(const Value& ctx, const AggCall& call, Value state) {
  if (call.ordered) {
    const Value& deferred = get(state, agg_state::kDeferred);
    Value sorted = f_ex_sort_entries(deferred.is_null() ? Value::list() : deferred, call.order_by, ctx);
    state = f_ex_agg_init(call.descriptor);
    for (const Value& entry : record_items(sorted)) {
      const rt::ValueList& vs = list_items(entry, bound::result_entry::kValues);
      agg_step_one(ctx, call, state, vs.empty() ? Value() : vs[0], vs.size() > 1 ? vs[1] : Value());
    }
  }
  if (const SeenIndex* seen = rt::host_as<SeenIndex>(get(state, agg_state::kSeen))) {
    if (!seen->index.report(ctx)) return Value();
  }
  const Value& acc = get(state, agg_state::kValue);
  if (call.kind == AggKind::kCount || acc.is_null()) return acc;
  switch (call.kind) {
    case AggKind::kSum:
      if (is_integer(call.argument_type) && call.result_type == oid::kInt8) return get(acc, rec::numeric::kUnscaled);
      return acc;
    case AggKind::kAvg: {
      Value count = get(state, agg_state::kAccepted);
      if (is_integer(call.argument_type) || call.argument_type == oid::kNumeric) {
        return ex_arith_values(ctx, Value::integer(oid::kNumeric), "/", acc, Value::list({count, num(0)}));
      }
      Value divisor = ex_convert(ctx, count, Value::integer(oid::kInt8), Value::integer(oid::kFloat8), false);
      return ex_farith_values(ctx, Value::integer(oid::kFloat8), "/", acc, divisor);
    }
    case AggKind::kStringAgg: {
      // The values in order, the delimiters among them, each appended as
      // PostgreSQL appends it to its string buffer; then the whole text
      // beside the values.
      int64_t length = 0;
      rt::Budget probes = rt::Budget::unbounded();
      for (const Value& t : record_items(acc)) {
        probes.spend();
        int64_t more = int64_t(t.text_view().size());
        if (!f_ex_buffer_allows(ctx, length, more)) return Value();
        length += more;
      }
      if (!f_ex_mem_fits(ctx, length)) return Value();
      std::string out;
      out.reserve(size_t(length));
      for (const Value& t : record_items(acc)) {
        probes.spend();
        out += t.text_view();
      }
      // The values go between pause points: at millions each is a free.
      release_probing(acc);
      return Value::text(std::move(out));
    }
    case AggKind::kArrayAgg:
      return Value::list({Value::list({num(int64_t(record_items(acc).size()))}), Value::list({num(1)}), acc});
    case AggKind::kJsonAgg: {
      StringBuffer out(ctx, "[");
      rt::Budget probes = rt::Budget::unbounded();
      for (const Value& t : record_items(acc)) {
        probes.spend();
        if (out.text.size() > 1 && !out.append(", ")) return Value();
        if (!out.append(t.text_view())) return Value();
      }
      release_probing(acc);
      return out.finish("]");
    }
    case AggKind::kJsonbAgg:
      return ex_take(ctx, f_ty_jb_depth_check(jb_array(rt::ValueList(record_items(acc)))));
    case AggKind::kJsonObjectAgg: {
      StringBuffer out(ctx, "{ ");
      std::string key;
      rt::Budget probes = rt::Budget::unbounded();
      for (const Value& pair : record_items(acc)) {
        probes.spend();
        if (out.text.size() > 2 && !out.append(", ")) return Value();
        key.clear();
        json_quote_to(rec::json_member::key(pair).text_view(), key);
        if (!out.append(key) || !out.append(" : ") || !out.append(rec::json_member::value(pair).text_view())) {
          return Value();
        }
      }
      return out.finish(" }");
    }
    case AggKind::kJsonbObjectAgg:
      return ex_take(ctx, f_ty_jb_depth_check(jb_object(rt::ValueList(record_items(acc)))));
    case AggKind::kRangeAgg: {
      Value range_type = f_ty_mr_range(Value::integer(call.result_type));
      return f_ty_mr_normalize(range_type, acc);
    }
    default:
      return acc;
  }
}

Value f_ex_agg_final(const Value& ctx, const Value& descriptor, const Value& state) {
  return agg_final(ctx, agg_call(descriptor), state);
}

}  // namespace pg_library
