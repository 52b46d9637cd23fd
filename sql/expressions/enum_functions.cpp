// The enum functions: the first and last label of an enum type, and the
// labels between two values (or all of them) as an array, in the type's
// sort order. They read only the argument's type, so a NULL of the type
// still answers: enum_first(NULL::mood) is the first label.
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

// The labels of the call's enum argument as enum values, in sort order.
std::vector<Value> labels_in_order(const Value& ctx, const Value& node) {
  Value type = Value::integer(argument_type(node, erec::enum_arguments::kValue));
  std::vector<Value> values;
  const Value labels = f_ex_enum_labels(ctx, type);
  for (const Value& entry : record_items(labels)) {
    values.push_back(rec::enum_value::make(erec::enum_entry::order(entry), erec::enum_entry::label(entry)));
  }
  std::stable_sort(values.begin(), values.end(), [](const Value& a, const Value& b) {
    return order_cmp(rec::enum_value::order(a), rec::enum_value::order(b)) < 0;
  });
  if (values.empty()) {
    fail(ctx, "55000", "enum " + std::string(f_ty_name(type).text_view()) + " contains no values");
  }
  return values;
}

Value f_enum_first(const Value& ctx, const Value& node, const rt::ValueList&) {
  std::vector<Value> labels = labels_in_order(ctx, node);
  return labels.empty() ? Value() : labels.front();
}
Value f_enum_last(const Value& ctx, const Value& node, const rt::ValueList&) {
  std::vector<Value> labels = labels_in_order(ctx, node);
  return labels.empty() ? Value() : labels.back();
}

// Between the two values, both included; a NULL end is open.
Value f_enum_range(const Value& ctx, const Value& node, const rt::ValueList& a) {
  std::vector<Value> labels = labels_in_order(ctx, node);
  if (f_ex_failed(ctx)) return Value();
  const Value from = a.size() > 1 ? a[0] : Value(), to = a.size() > 1 ? a[1] : Value();
  rt::ValueList kept;
  for (const Value& v : labels) {
    const Value& order = rec::enum_value::order(v);
    if (!from.is_null() && order_cmp(order, rec::enum_value::order(from)) < 0) continue;
    if (!to.is_null() && order_cmp(order, rec::enum_value::order(to)) > 0) continue;
    kept.push_back(v);
  }
  if (kept.empty()) return Value::list({Value::list(), Value::list(), Value::list()});
  return f_ty_arr1(Value::list(std::move(kept)));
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
