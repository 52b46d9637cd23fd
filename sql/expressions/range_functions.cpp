// Range and multirange functions: the constructors, the bounds and their
// flags, and range_merge of a multirange. A range is [empty, lower, upper,
// lower inclusive, upper inclusive], null for an unbounded end; the type
// layer makes every range canonical.
#include <string>

#include "sql/binder/generated/nodes.h"
#include "sql/expressions/expressions.h"
#include "sql/expressions/generated/records.h"
#include "sql/expressions/internal/common.h"
#include "sql/expressions/internal/functions.h"
#include "sql/types/types.h"

namespace pg_library {
namespace expr {
namespace {

using rt::Value;

// Runs with null arguments let through, because a null a[0] or a[1] is an unbounded end rather
// than an unknown result. Only null flags are an error. Failures are recorded in ctx, and the null
// returned with them is just a placeholder.
Value f_range(const Value& ctx, const Value& node, const rt::ValueList& a) {
  if (a[2].is_null()) {
    fail(ctx, "22004", "range constructor flags argument must not be null");
    return Value();
  }
  std::string_view flags = a[2].text_view();
  // The length is tested first, so flags[0] and flags[1] are read only when both exist.
  bool valid = flags.size() == 2 && (flags[0] == '[' || flags[0] == '(') && (flags[1] == ']' || flags[1] == ')');
  if (!valid) {
    fail(ctx, "42601", "invalid range bound flags");
    return Value();
  }
  // With flags "[)" the lower bound is inclusive and the upper exclusive.
  return ex_take(ctx, f_ty_range_make(bound::func::type(node), a[0], a[1], Value::boolean(flags[0] == '['),
                                      Value::boolean(flags[1] == ']')));
}

// Serves two table entries, "#multirange" and "multirange". With no arguments the loop finds
// nothing to reject and an empty list is normalized.
Value f_multirange(const Value& ctx, const Value& node, const rt::ValueList& a) {
  for (const Value& r : a) {
    if (r.is_null()) {
      fail(ctx, "22004", "multirange values cannot contain null members");
      return Value();
    }
  }
  return f_ty_mr_normalize(f_ty_mr_range(bound::func::type(node)), Value::list(rt::ValueList(a)));
}

bool empty(const Value& r) { return rt::truth(rt::item_at(r, range_slot::kEmpty)); }
// Null here has two causes, an empty range or an unbounded end; f_isempty and the _inf functions
// tell them apart.
Value slot_or_null(const Value& r, size_t slot) { return empty(r) ? Value() : rt::item_at(r, slot); }

Value f_lower(const Value&, const Value&, const rt::ValueList& a) { return slot_or_null(a[0], range_slot::kLower); }
Value f_upper(const Value&, const Value&, const rt::ValueList& a) { return slot_or_null(a[0], range_slot::kUpper); }
Value f_isempty(const Value&, const Value&, const rt::ValueList& a) { return Value::boolean(empty(a[0])); }
Value f_lower_inc(const Value&, const Value&, const rt::ValueList& a) {
  return Value::boolean(!empty(a[0]) && rt::truth(rt::item_at(a[0], range_slot::kLowerInc)));
}
Value f_upper_inc(const Value&, const Value&, const rt::ValueList& a) {
  return Value::boolean(!empty(a[0]) && rt::truth(rt::item_at(a[0], range_slot::kUpperInc)));
}
// An empty range has no infinite end, so the emptiness test must come before a null bound is read
// as unbounded. For a range from 1 with no upper end, this gives false and f_upper_inf true.
Value f_lower_inf(const Value&, const Value&, const rt::ValueList& a) {
  return Value::boolean(!empty(a[0]) && rt::item_at(a[0], range_slot::kLower).is_null());
}
Value f_upper_inf(const Value&, const Value&, const rt::ValueList& a) {
  return Value::boolean(!empty(a[0]) && rt::item_at(a[0], range_slot::kUpper).is_null());
}

// The multirange forms: the type layer's, by the name without "mr_".
Value multirange_fn(const Value&, const Value& node, const rt::ValueList& a) {
  // The name selects the operation: "mr_lower_inc" is passed on as "lower_inc". Every entry routed
  // here needs the three-character prefix, since substr(3) cuts without checking it.
  std::string_view key = bound::func::name(node).text_view();
  // The type passed is the argument's, not the node's own, which is that of the result.
  return f_ty_mr_fn(Value::integer(argument_type(node, erec::multirange_arguments::kValue)), Value::text(key.substr(3)),
                    a[0]);
}

// "#range" has to stay Own so that null bounds reach f_range. The accessors read a[0] without a
// null test and rely on Strict.
const FunctionEntry kRange[] = {
    {"#range", Nulls::Own, f_range},
    {"#multirange", Nulls::Own, f_multirange},
    {"multirange", Nulls::Strict, f_multirange},
    {"range_lower", Nulls::Strict, f_lower},
    {"range_upper", Nulls::Strict, f_upper},
    {"range_isempty", Nulls::Strict, f_isempty},
    {"range_lower_inc", Nulls::Strict, f_lower_inc},
    {"range_upper_inc", Nulls::Strict, f_upper_inc},
    {"range_lower_inf", Nulls::Strict, f_lower_inf},
    {"range_upper_inf", Nulls::Strict, f_upper_inf},
    {"mr_lower", Nulls::Strict, multirange_fn},
    {"mr_upper", Nulls::Strict, multirange_fn},
    {"mr_isempty", Nulls::Strict, multirange_fn},
    {"mr_lower_inc", Nulls::Strict, multirange_fn},
    {"mr_upper_inc", Nulls::Strict, multirange_fn},
    {"mr_lower_inf", Nulls::Strict, multirange_fn},
    {"mr_upper_inf", Nulls::Strict, multirange_fn},
    {"mr_range_merge", Nulls::Strict, multirange_fn},
};

}  // namespace

// The family refers to kRange, which lives as long as the program, and std::size keeps the count
// right when entries are added.
FunctionFamily range_functions() { return {kRange, std::size(kRange)}; }

}  // namespace expr
}  // namespace pg_library
