// The enum functions: the first and last label of an enum type, and the
// labels between two values (or all of them) as an array, in the type's
// sort order. They read only the argument's type, so a NULL of the type
// still answers: enum_first(NULL::mood) is the first label. A label they
// would answer that the open transaction added fails 55P04.
#include <algorithm>
#include <string>

#include "sql/expressions/expressions.h"
#include "sql/expressions/generated/records.h"
#include "sql/expressions/internal/common.h"
#include "sql/expressions/internal/functions.h"
#include "sql/types/generated/builders.h"
#include "sql/types/types.h"

namespace pg_library {
namespace expr {
namespace {

using rt::Value;

// Sort keys are exact decimals [unscaled, scale] (a label added between
// two others takes their midpoint); a plain integer key reads as [k, 0].
Value as_decimal(const Value& key) { return key.is_int() ? Value::list({key, Value::integer(0)}) : key; }
int64_t order_cmp(const Value& a, const Value& b) { return int_of(f_ty_num_cmp(as_decimal(a), as_decimal(b))); }

Value enum_type(const Value& node) { return Value::integer(argument_type(node, erec::enum_arguments::kValue)); }

// The labels of the call's enum argument (enum_entry records), in sort order.
std::vector<Value> labels_in_order(const Value& ctx, const Value& node) {
  Value type = enum_type(node);
  const Value labels = f_ex_enum_labels(ctx, type);
  std::vector<Value> entries(record_items(labels).begin(), record_items(labels).end());
  std::stable_sort(entries.begin(), entries.end(), [](const Value& a, const Value& b) {
    return order_cmp(erec::enum_entry::order(a), erec::enum_entry::order(b)) < 0;
  });
  if (entries.empty()) {
    fail(ctx, "55000", "enum " + std::string(f_ty_name(type).text_view()) + " contains no values");
  }
  return entries;
}

// The labels as enum values; null after 55P04 when one of them was added in
// the open transaction.
Value answer(const Value& ctx, const Value& node, const rt::ValueList& entries) {
  Value unsafe = f_ex_enum_uncommitted(ctx, enum_type(node), entries);
  if (!unsafe.is_null()) {
    f_ex_fail_pair(ctx, unsafe, Value::integer(0));
    return Value();
  }
  rt::ValueList values;
  for (const Value& e : entries) {
    values.push_back(rec::enum_value::make(erec::enum_entry::order(e), erec::enum_entry::label(e)));
  }
  return Value::list(std::move(values));
}

Value f_enum_first(const Value& ctx, const Value& node, const rt::ValueList&) {
  std::vector<Value> labels = labels_in_order(ctx, node);
  if (labels.empty()) return Value();
  Value one = answer(ctx, node, rt::ValueList{labels.front()});
  return one.is_null() ? Value() : one.items().front();
}
Value f_enum_last(const Value& ctx, const Value& node, const rt::ValueList&) {
  std::vector<Value> labels = labels_in_order(ctx, node);
  if (labels.empty()) return Value();
  Value one = answer(ctx, node, rt::ValueList{labels.back()});
  return one.is_null() ? Value() : one.items().front();
}

// Between the two values, both included; a NULL end is open.
Value f_enum_range(const Value& ctx, const Value& node, const rt::ValueList& a) {
  std::vector<Value> labels = labels_in_order(ctx, node);
  if (f_ex_failed(ctx)) return Value();
  const Value from = a.size() > 1 ? a[0] : Value(), to = a.size() > 1 ? a[1] : Value();
  rt::ValueList kept;
  for (const Value& e : labels) {
    const Value& order = erec::enum_entry::order(e);
    if (!from.is_null() && order_cmp(order, rec::enum_value::order(from)) < 0) continue;
    if (!to.is_null() && order_cmp(order, rec::enum_value::order(to)) > 0) continue;
    kept.push_back(e);
  }
  if (kept.empty()) return Value::list({Value::list(), Value::list(), Value::list()});
  Value values = answer(ctx, node, kept);
  return values.is_null() ? Value() : f_ty_arr1(values);
}

const FunctionEntry kEnum[] = {
    {"enum_first", Nulls::Own, f_enum_first},
    {"enum_last", Nulls::Own, f_enum_last},
    {"enum_range", Nulls::Own, f_enum_range},
};

}  // namespace

FunctionFamily enum_functions() { return {kEnum, std::size(kEnum)}; }

}  // namespace expr
}  // namespace pg_library
