// The operators and one-argument functions of the multirange types, built on
// the range operators. Operands are in normal form; results of "+", "*" and
// "-" are normalised again. Pairwise loops spend from the text budget.
#include <string>

#include "sql/types/internal/common.h"
#include "sql/types/types.h"

namespace pg_library {
namespace {

using rt::Value;

// Evaluates multirange operators by looping over plain lists of ranges and handing each pair to
// the range routines. f_ty_mr_op maps the operator text to a loop, to a comparison or, as a last
// resort, to the range operator on the two extents. The ends of a multirange are read from its
// first and last range, so the code depends on sorted operands. f_ty_mr_op answers with a
// conversion result, whereas f_ty_mr_fn, f_ty_mr_extent and f_ty_mr_minus return bare values.
const rt::ValueList& ranges_of(const Value& m) { return rt::r_list(m).items(); }
const Value& slot(const Value& r, size_t i) { return rt::item_at(r, i); }
Value boolean(bool b) { return detail::ok(Value::boolean(b)); }

bool contains_value(const Value& rt_type, const Value& m, const Value& v, rt::Budget& budget) {
  for (const Value& r : ranges_of(m)) {
    budget.spend();
    if (f_ty_range_contains_elem(rt_type, r, v)) return true;
  }
  return false;
}

// Every range of b inside some single range of a.
bool contains(const Value& rt_type, const Value& a, const Value& b, rt::Budget& budget) {
  // Testing against one range at a time relies on a being normalised: with a held as [1,3) and
  // [3,5), the range [1,5) would be refused although the two together cover it.
  for (const Value& y : ranges_of(b)) {
    bool inside = false;
    for (const Value& x : ranges_of(a)) {
      budget.spend();
      if (f_ty_range_contains(rt_type, x, y)) {
        inside = true;
        break;
      }
    }
    if (!inside) return false;
  }
  // An empty b arrives here without a test, so it is contained in any a, an empty one included.
  return true;
}

Value single(const Value& range) {
  Value out = Value::list();
  out.items().push_back(range);
  return out;
}

}  // namespace

// Spans the gaps: {[1,3),[7,9)} gives [1,9). A range that cannot be built is returned as the empty
// range, not as a failure.
Value f_ty_mr_extent(const Value& range_type, const Value& m) {
  const rt::ValueList& items = ranges_of(m);
  if (items.size() == 0) return f_ty_range_empty();
  const Value& first = items[0];
  const Value& last = items[items.size() - 1];
  Value made = f_ty_range_make(range_type, slot(first, range_slot::kLower), slot(last, range_slot::kUpper),
                               slot(first, range_slot::kLowerInc), slot(last, range_slot::kUpperInc));
  return detail::succeeded(made) ? detail::payload(made) : f_ty_range_empty();
}

// Here a and b are single ranges, not multiranges. The list returned holds what is left of a, in
// zero, one or two pieces: [1,10) minus [3,5) leaves [1,3) and [5,10).
Value f_ty_mr_minus(const Value& range_type, const Value& a, const Value& b) {
  // The cuts below assume an overlap. Without this test, [1,3) minus [5,7) would take b's lower
  // bound as its end and grow to [1,5).
  if (!f_ty_range_overlaps(range_type, a, b)) return single(a);
  Value out = Value::list();
  auto keep = [&](const Value& made) {
    if (detail::succeeded(made) && !rt::truth(slot(detail::payload(made), range_slot::kEmpty)))
      out.items().push_back(detail::payload(made));
  };
  // The left piece ends where b starts, with the inclusive flag flipped so that the bound itself
  // belongs to exactly one side: b = [3,5) includes 3, so the piece stops before 3.
  if (f_ty_range_ll(range_type, a, b).as_native() < 0)
    keep(f_ty_range_make(range_type, slot(a, range_slot::kLower), slot(b, range_slot::kLower),
                         slot(a, range_slot::kLowerInc),
                         Value::boolean(!rt::truth(slot(b, range_slot::kLowerInc)))));
  // Mirror of the left piece. When b reaches at least as far as a at both ends, neither branch
  // runs and the list stays empty.
  if (f_ty_range_uu(range_type, a, b).as_native() > 0)
    keep(f_ty_range_make(range_type, slot(b, range_slot::kUpper), slot(a, range_slot::kUpper),
                         Value::boolean(!rt::truth(slot(b, range_slot::kUpperInc))),
                         slot(a, range_slot::kUpperInc)));
  return out;
}

Value f_ty_mr_op(const Value& type, const Value& op_value, const Value& a, const Value& b) {
  std::string_view op = detail::text_of(op_value);
  Value r = f_ty_mr_range(type);
  rt::Budget budget = detail::text_budget();
  // The element forms take a bare element on one side, so they are settled before any code that
  // reads both operands as lists. The multirange is a here and b in the next line.
  if (op == "@>elem") return boolean(contains_value(r, a, b, budget));
  if (op == "elem<@") return boolean(contains_value(r, b, a, budget));
  if (op == "=" || op == "<>" || op == "!=" || op == "<" || op == "<=" || op == ">" || op == ">=") {
    int64_t c = f_ty_mr_cmp(type, a, b).as_native();
    // The last arm serves both "<>" and "!=".
    bool result = op == "=" ? c == 0 : op == "<" ? c < 0 : op == "<=" ? c <= 0 : op == ">" ? c > 0
                : op == ">=" ? c >= 0 : c != 0;
    return boolean(result);
  }
  if (op == "+") {
    Value both = Value::list();
    for (const Value& x : ranges_of(a)) both.items().push_back(x);
    for (const Value& y : ranges_of(b)) both.items().push_back(y);
    // The joined list may overlap or be out of order until it is normalised.
    return detail::ok(f_ty_mr_normalize(r, both));
  }
  if (op == "*") {
    Value remains = Value::list();
    for (const Value& x : ranges_of(a))
      for (const Value& y : ranges_of(b)) {
        budget.spend();
        if (!f_ty_range_overlaps(r, x, y)) continue;
        Value cut = f_ty_range_op(r, Value::text("*"), x, y);
        if (detail::succeeded(cut)) remains.items().push_back(detail::payload(cut));
      }
    return detail::ok(f_ty_mr_normalize(r, remains));
  }
  if (op == "-") {
    Value result = Value::list();
    for (const Value& x : ranges_of(a)) {
      // Each range of b is cut from whatever the earlier ones left of x: [1,10) less [2,3) gives
      // [1,2) and [3,10), and less [5,6) then gives [1,2), [3,5) and [6,10).
      Value remains = single(x);
      for (const Value& y : ranges_of(b)) {
        Value next = Value::list();
        for (const Value& p : ranges_of(remains)) {
          budget.spend();
          Value outside = f_ty_mr_minus(r, p, y);
          for (const Value& q : ranges_of(outside)) next.items().push_back(q);
        }
        // Replaced only after the inner loop, which is still iterating over the old list.
        remains = std::move(next);
      }
      for (const Value& p : ranges_of(remains)) result.items().push_back(p);
    }
    return detail::ok(f_ty_mr_normalize(r, result));
  }
  if (op == "@>") return boolean(contains(r, a, b, budget));
  if (op == "<@") return boolean(contains(r, b, a, budget));
  if (op == "&&") {
    for (const Value& x : ranges_of(a))
      for (const Value& y : ranges_of(b)) {
        budget.spend();
        if (f_ty_range_overlaps(r, x, y)) return boolean(true);
      }
    return boolean(false);
  }
  const rt::ValueList& xs = ranges_of(a);
  const rt::ValueList& ys = ranges_of(b);
  // Must precede the first and last accesses below, which need at least one range on each side.
  if (xs.size() == 0 || ys.size() == 0) return boolean(false);
  // Adjacent multiranges: one ends where the other starts, as PostgreSQL
  // tests them (an inner range touching the other's outer one is not).
  if (op == "-|-")
    return boolean(f_ty_range_ends_at(r, xs[xs.size() - 1], ys[0]) || f_ty_range_ends_at(r, ys[ys.size() - 1], xs[0]));
  // Operators not handled above see just the outer bounds, so gaps inside an operand play no part.
  return f_ty_range_op(r, op_value, f_ty_mr_extent(r, a), f_ty_mr_extent(r, b));
}

Value f_ty_mr_fn(const Value& type, const Value& name_value, const Value& m) {
  std::string_view name = detail::text_of(name_value);
  const rt::ValueList& items = ranges_of(m);
  bool none = items.size() == 0;
  if (name == "isempty") return Value::boolean(none);
  // Answered before the test for no ranges, because the merge of an empty multirange is the empty
  // range and not null or false.
  if (name == "range_merge") return f_ty_mr_extent(f_ty_mr_range(type), m);
  // A null bound therefore has two meanings, no ranges or an unbounded end; lower_inf and
  // upper_inf tell them apart, being false here.
  if (none) return name == "lower" || name == "upper" ? Value() : Value::boolean(false);
  const Value& first = items[0];
  const Value& last = items[items.size() - 1];
  if (name == "lower") return slot(first, range_slot::kLower);
  if (name == "upper") return slot(last, range_slot::kUpper);
  if (name == "lower_inc") return slot(first, range_slot::kLowerInc);
  if (name == "upper_inc") return slot(last, range_slot::kUpperInc);
  if (name == "lower_inf") return Value::boolean(slot(first, range_slot::kLower).is_null());
  if (name == "upper_inf") return Value::boolean(slot(last, range_slot::kUpper).is_null());
  rt::fail("no multirange function " + std::string(name));
}

}  // namespace pg_library
