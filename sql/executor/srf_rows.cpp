// The rows of a set-returning call for one set of argument values, by the
// call's producer name: unnest of an array or a multirange, generate_series
// over integers, numerics and timestamps, generate_subscripts, and the JSON
// and regexp set functions the expression stage produces. Each row is
// the list of the call's column values. A null argument gives no rows. A
// series stops before its next value would leave the type's range, and
// every produced row spends the statement's row budget.
#include <string>

#include "sql/binder/binder.h"
#include "sql/executor/executor.h"
#include "sql/executor/internal/eval.h"
#include "sql/executor/internal/rows.h"
#include "sql/expressions/expressions.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"

namespace pg_library {
namespace {

using rt::Value;

bool text_is(const Value& v, std::string_view t) { return v.is_text() && v.text_view() == t; }

Value one_each(const rt::ValueList& values) {
  RowSink out;
  for (const Value& v : values) out.push(Value::list({v}));
  return out.take();
}

Value int_series(const Value& ctx, int64_t type, const rt::ValueList& a) {
  int64_t start = int_of(a[0]), stop = int_of(a[1]), step = a.size() > 2 ? int_of(a[2]) : 1;
  if (step == 0) {
    ex_fail(ctx, "22023", "step size cannot equal zero");
    return Value::list();
  }
  int64_t low = type == oid::kInt4 ? INT32_MIN : INT64_MIN;
  int64_t high = type == oid::kInt4 ? INT32_MAX : INT64_MAX;
  RowSink out;
  for (int64_t v = start; step > 0 ? v <= stop : v >= stop;) {
    out.push(Value::list({num(v)}));
    int64_t next = 0;
    if (__builtin_add_overflow(v, step, &next) || next < low || next > high) break;
    v = next;
  }
  return out.take();
}

// numeric and timestamp series: `add` steps, the type's order compares.
template <typename Add>
Value stepped_series(const Value& ctx, const Value& type, const Value& start, const Value& stop, Add add) {
  Value second = add(start);
  if (f_ex_failed(ctx)) return Value::list();
  int direction = compare_values(type, second, start);
  if (direction == 0) {
    ex_fail(ctx, "22023", "step size cannot equal zero");
    return Value::list();
  }
  RowSink out;
  for (Value v = start; direction > 0 ? compare_values(type, v, stop) <= 0 : compare_values(type, v, stop) >= 0;) {
    out.push(Value::list({v}));
    v = add(v);
    if (f_ex_failed(ctx)) return Value::list();
  }
  return out.take();
}

Value series(const Value& ctx, const Value& call, const rt::ValueList& a) {
  int64_t type = int_of(get(get(call, bound::srf_call::kTypes), 0));
  if (type == oid::kInt4 || type == oid::kInt8) return int_series(ctx, type, a);
  Value t = num(type);
  if (type == oid::kNumeric) {
    Value step = a.size() > 2 ? a[2] : Value::list({num(1), num(0)});
    return stepped_series(ctx, t, a[0], a[1],
                          [&](const Value& v) { return ex_arith_values(ctx, t, "+", v, step); });
  }
  Value interval = num(oid::kInterval);
  return stepped_series(ctx, t, a[0], a[1],
                        [&](const Value& v) { return ex_tarith_values(ctx, "+", v, t, a[2], interval); });
}

Value subscripts(const rt::ValueList& a) {
  const rt::ValueList& lengths = list_items(a[0], array_slot::kLengths);
  const rt::ValueList& lowers = list_items(a[0], array_slot::kLowerBounds);
  int64_t dimension = int_of(a[1]);
  RowSink out;
  if (dimension < 1 || size_t(dimension) > lengths.size()) return out.take();
  int64_t low = int_of(lowers[size_t(dimension - 1)]);
  int64_t high = low + int_of(lengths[size_t(dimension - 1)]) - 1;
  bool reverse = a[2].is_bool() && a[2].as_bool();
  for (int64_t i = 0; i <= high - low; ++i) out.push(Value::list({num(reverse ? high - i : low + i)}));
  return out.take();
}

}  // namespace

Value ex_srf_rows(const Value& ctx, const Value& item, const Value& arguments) {
  const Value& kind = get(item, bound::srf_signature::kKind);
  const rt::ValueList& a = record_items(arguments);
  if (kind.is_text() && f_ex_populate_name(kind.text_view())) return f_ex_json_rows(ctx, item, arguments);
  if (text_is(kind, "regexp_matches") || text_is(kind, "regexp_split_to_table")) {
    return f_ex_regexp_set(ctx, kind.text_view(), arguments);  // an omitted flags argument is null
  }
  for (const Value& v : a) {
    if (v.is_null()) return Value::list();
  }
  if (text_is(kind, "unnest")) return one_each(list_items(a[0], array_slot::kElements));
  if (text_is(kind, "unnest_mr")) return one_each(record_items(a[0]));
  if (text_is(kind, "generate_series")) return series(ctx, item, a);
  if (text_is(kind, "generate_subscripts")) return subscripts(a);
  // pg_inherits lists no partition parents yet: a relation is its own only ancestor.
  if (text_is(kind, "pg_partition_ancestors")) return Value::list({Value::list({a[0]})});
  Value json = f_ex_json_rows(ctx, item, arguments);
  if (!json.is_null()) return json;
  std::string name = kind.is_text() ? std::string(kind.text_view()) : std::string("set-returning");
  ex_fail(ctx, "0A000", "function " + name + " returning a set is not supported by this engine");
  return Value::list();
}

}  // namespace pg_library
