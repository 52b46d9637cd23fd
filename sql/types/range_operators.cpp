// The operators of the range types: the six comparisons, containment of a
// range and of a value, overlap, adjacency, the four position tests, and
// intersection, union, gap-spanning union and difference. Results of the set
// operations are built by f_ty_range_make, so discrete results are canonical.
#include <string>

#include "sql/types/internal/common.h"
#include "sql/types/types.h"

namespace pg_library {
namespace {

using rt::Value;
using detail::fail;

const Value& slot(const Value& r, size_t i) { return rt::item_at(r, i); }
bool empty(const Value& r) { return rt::truth(slot(r, range_slot::kEmpty)); }
const Value& lower(const Value& r) { return slot(r, range_slot::kLower); }
const Value& upper(const Value& r) { return slot(r, range_slot::kUpper); }
bool lower_inc(const Value& r) { return rt::truth(slot(r, range_slot::kLowerInc)); }
bool upper_inc(const Value& r) { return rt::truth(slot(r, range_slot::kUpperInc)); }

// The side of each end has to be passed along: a null lower end is below every value, a null upper
// end is above, and an exclusive end lies just inside its value. At one value the order is thus 5)
// < [5 = 5] < (5.
int ends_cmp(const Value& type, const Value& a, bool a_lower, const Value& b, bool b_lower) {
  Value s = f_ty_range_elem(type);
  return range_bound_cmp(s, a_lower ? lower(a) : upper(a), a_lower, a_lower ? lower_inc(a) : upper_inc(a),
                         b_lower ? lower(b) : upper(b), b_lower, b_lower ? lower_inc(b) : upper_inc(b));
}
int ll(const Value& t, const Value& a, const Value& b) { return ends_cmp(t, a, true, b, true); }
int uu(const Value& t, const Value& a, const Value& b) { return ends_cmp(t, a, false, b, false); }
int lu(const Value& t, const Value& a, const Value& b) { return ends_cmp(t, a, true, b, false); }
int ul(const Value& t, const Value& a, const Value& b) { return ends_cmp(t, a, false, b, true); }

// An upper end of one range and the lower end of another at one finite
// value, exactly one of them inclusive.
bool meets(const Value& type, const Value& up, bool up_inc, const Value& low, bool low_inc) {
  // With both ends inclusive the ranges share the value, and with both exclusive neither holds it.
  // [1,5) meets [5,9), while [1,5] and [5,9) overlap instead.
  if (up.is_null() || low.is_null() || up_inc == low_inc) return false;
  return compare_values(f_ty_range_elem(type), up, low) == 0;
}

Value make(const Value& type, const Value& lo, bool lo_inc, const Value& hi, bool hi_inc) {
  return f_ty_range_make(type, lo, hi, Value::boolean(lo_inc), Value::boolean(hi_inc));
}

Value boolean(bool b) { return detail::ok(Value::boolean(b)); }

Value intersect(const Value& t, const Value& a, const Value& b) {
  // Without this test, disjoint ranges would give a lower bound above the upper one, which
  // f_ty_range_make refuses.
  if (!f_ty_range_overlaps(t, a, b)) return detail::ok(f_ty_range_empty());
  // The higher of the lower ends and the lower of the upper ends win: [1,5) and [3,9) give [3,5).
  const Value& lo = ll(t, a, b) < 0 ? b : a;
  const Value& hi = uu(t, a, b) > 0 ? b : a;
  return make(t, lower(lo), lower_inc(lo), upper(hi), upper_inc(hi));
}

Value unite(const Value& t, const Value& a, const Value& b, bool contiguous) {
  if (empty(a)) return detail::ok(b);
  if (empty(b)) return detail::ok(a);
  // With contiguous false a gap is filled instead: [1,3) and [7,9) give [1,9).
  if (contiguous && !f_ty_range_overlaps(t, a, b) && !f_ty_range_adjacent(t, a, b))
    return fail("22000", "result of range union would not be contiguous");
  const Value& lo = ll(t, b, a) < 0 ? b : a;
  const Value& hi = uu(t, b, a) > 0 ? b : a;
  return make(t, lower(lo), lower_inc(lo), upper(hi), upper_inc(hi));
}

Value subtract(const Value& t, const Value& a, const Value& b) {
  if (empty(a) || empty(b)) return detail::ok(a);
  // The result depends on how these four pairs of ends are ordered, and the later tests rely on
  // the earlier ones having returned.
  int cll = ll(t, a, b), clu = lu(t, a, b), cul = ul(t, a, b), cuu = uu(t, a, b);
  // b lies strictly inside a, so two pieces would remain.
  if (cll < 0 && cuu > 0) return fail("22000", "result of range difference would not be contiguous");
  if (clu > 0 || cul < 0) return detail::ok(a);
  if (cll >= 0 && cuu <= 0) return detail::ok(f_ty_range_empty());
  // b covers the top of a. The cut takes the opposite inclusion of b's end, so the boundary value
  // falls on exactly one side: [1,10) minus [5,15) is [1,5). Equal lower ends returned above, so
  // lower(b) is above lower(a) here and cannot be null.
  if (cll <= 0 && cul >= 0 && cuu <= 0) return make(t, lower(a), lower_inc(a), lower(b), !lower_inc(b));
  // What is left is b covering the bottom of a: [5,15) minus [1,10) is [10,15). upper(b) is below
  // upper(a), so it is not null.
  return make(t, upper(b), !upper_inc(b), upper(a), upper_inc(a));
}

}  // namespace

Value f_ty_range_ll(const Value& t, const Value& a, const Value& b) { return Value::integer(ll(t, a, b)); }
Value f_ty_range_uu(const Value& t, const Value& a, const Value& b) { return Value::integer(uu(t, a, b)); }
Value f_ty_range_lu(const Value& t, const Value& a, const Value& b) { return Value::integer(lu(t, a, b)); }
Value f_ty_range_ul(const Value& t, const Value& a, const Value& b) { return Value::integer(ul(t, a, b)); }

bool f_ty_range_contains(const Value& t, const Value& a, const Value& b) {
  // Tested first, so the empty range is contained in every range, the empty one included.
  if (empty(b)) return true;
  if (empty(a)) return false;
  return ll(t, a, b) <= 0 && uu(t, a, b) >= 0;
}

bool f_ty_range_contains_elem(const Value& t, const Value& r, const Value& v) {
  if (empty(r)) return false;
  Value s = f_ty_range_elem(t);
  // A null bound excludes nothing, so it must not reach compare_values.
  if (!lower(r).is_null()) {
    int c = compare_values(s, lower(r), v);
    if (c > 0 || (c == 0 && !lower_inc(r))) return false;
  }
  if (upper(r).is_null()) return true;
  int c = compare_values(s, v, upper(r));
  return !(c > 0 || (c == 0 && !upper_inc(r)));
}

bool f_ty_range_overlaps(const Value& t, const Value& a, const Value& b) {
  if (empty(a) || empty(b)) return false;
  // Each range must start no later than the other ends. For [1,5) and [5,9) the start [5 lies
  // above the end 5), so they do not overlap.
  return lu(t, a, b) <= 0 && lu(t, b, a) <= 0;
}

bool f_ty_range_adjacent(const Value& t, const Value& a, const Value& b) {
  return f_ty_range_ends_at(t, a, b) || f_ty_range_ends_at(t, b, a);
}

bool f_ty_range_ends_at(const Value& t, const Value& a, const Value& b) {
  if (empty(a) || empty(b)) return false;
  return meets(t, upper(a), upper_inc(a), lower(b), lower_inc(b));
}

Value f_ty_range_op(const Value& t, const Value& op_value, const Value& a, const Value& b) {
  std::string_view op = detail::text_of(op_value);
  // A lambda, so the comparison runs for the six ordering operators alone.
  auto order = [&] { return static_cast<int>(f_ty_range_cmp(t, a, b).as_native()); };
  auto either_empty = [&] { return empty(a) || empty(b); };
  if (op == "=") return boolean(order() == 0);
  if (op == "<>" || op == "!=") return boolean(order() != 0);
  if (op == "<") return boolean(order() < 0);
  if (op == "<=") return boolean(order() <= 0);
  if (op == ">") return boolean(order() > 0);
  if (op == ">=") return boolean(order() >= 0);
  if (op == "@>") return boolean(f_ty_range_contains(t, a, b));
  if (op == "<@") return boolean(f_ty_range_contains(t, b, a));
  // In the two elem forms one operand is a plain value and not a range: b for "@>elem", a for
  // "elem<@".
  if (op == "@>elem") return boolean(f_ty_range_contains_elem(t, a, b));
  if (op == "elem<@") return boolean(f_ty_range_contains_elem(t, b, a));
  if (op == "&&") return boolean(f_ty_range_overlaps(t, a, b));
  if (op == "-|-") return boolean(f_ty_range_adjacent(t, a, b));
  // The position tests are false if either range is empty, since an empty range's null ends would
  // otherwise read as unbounded.
  if (op == "<<") return boolean(!either_empty() && ul(t, a, b) < 0);
  if (op == ">>") return boolean(!either_empty() && lu(t, a, b) > 0);
  if (op == "&<") return boolean(!either_empty() && uu(t, a, b) <= 0);
  if (op == "&>") return boolean(!either_empty() && ll(t, a, b) >= 0);
  if (op == "*") return intersect(t, a, b);
  if (op == "+") return unite(t, a, b, true);
  if (op == "merge") return unite(t, a, b, false);
  if (op == "-") return subtract(t, a, b);
  return fail("42883", "operator does not exist: " + std::string(op));
}

}  // namespace pg_library
