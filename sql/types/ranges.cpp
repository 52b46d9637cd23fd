// Ranges and multiranges: construction in canonical form, text input and
// output, binary send forms, the order of ends and of ranges, and the
// normalisation of a multirange's ranges (empties dropped, sorted, merged).
// A range is [empty, lower, upper, lower inclusive, upper inclusive] with
// null for an unbounded end; a multirange is a list of non-empty ranges.
#include <algorithm>
#include <string>
#include <vector>

#include "sql/types/internal/common.h"
#include "sql/types/types.h"

namespace pg_library {
namespace {

using rt::Value;
using detail::fail;
using detail::small;

const Value& slot(const Value& range, size_t i) { return rt::item_at(range, i); }
bool is_empty(const Value& range) { return rt::truth(slot(range, range_slot::kEmpty)); }

Value range_of(const Value& lower, const Value& upper, bool lower_inc, bool upper_inc) {
  return Value::list({Value::boolean(false), lower, upper, Value::boolean(lower_inc), Value::boolean(upper_inc)});
}

// The infinite dates (day numbers INT32_MAX and INT32_MIN) have no next
// day: a daterange keeps such a bound, and its inclusion, as it is.
bool fixed_bound(int64_t type, const Value& bound) {
  int64_t day = 0;
  return type == 3912 && rt::to_int64(bound, day) && (day == INT32_MAX || day == INT32_MIN);
}

// One step up a discrete subtype; false when the step leaves int4 or int8.
bool step_up(int64_t type, const Value& bound, Value& out) {
  // Dates have no limit test here: f_ty_range_make holds back the infinite ones through
  // fixed_bound before calling.
  if (type == 3912) {
    out = rt::r_add(bound, Value::integer(1));
    return true;
  }
  int64_t n = 0;
  const int64_t max = type == 3904 ? INT32_MAX : INT64_MAX;
  // The limit is tested before adding, so n + 1 cannot overflow. The value is copied to n first,
  // which lets bound and out be the same object, as they are in f_ty_range_make.
  if (!rt::to_int64(bound, n) || n >= max) return false;
  out = Value::integer(n + 1);
  return true;
}

// [text or null, stop position or -1]; null text for an unbounded end.
struct BoundText {
  // False for an end with nothing written, which means unbounded; a quoted empty string sets it
  // and leaves the text empty.
  bool present = false;
  std::string text;
  size_t stop = std::string::npos;
};

// Undoes quotes and backslashes up to the first unquoted character of stops. The index of that
// character is returned, so the caller decides what it means.
BoundText bound_text(std::string_view t, size_t start, std::string_view stops, rt::Budget& budget) {
  BoundText b;
  bool quoted = false, consumed = false;
  size_t i = start;
  while (i < t.size()) {
    budget.spend();
    char c = t[i];
    if (!quoted && stops.find(c) != std::string_view::npos) {
      b.present = consumed;
      b.stop = i;
      if (!consumed) b.text.clear();
      return b;
    }
    // Set by quotes too, which is how ["",5) differs from [,5).
    consumed = true;
    // A backslash takes the next character literally inside and outside quotes, so an escaped
    // comma or quote neither stops the scan nor changes quoted.
    if (c == '\\') {
      if (i + 1 < t.size()) {
        b.text += t[i + 1];
        i += 2;
      } else {
        b.text += c;
        ++i;
      }
    } else if (c == '"') {
      // A doubled quote is one literal quote inside quotes; outside, the two open and close an
      // empty quoted part.
      if (quoted && i + 1 < t.size() && t[i + 1] == '"') {
        b.text += '"';
        i += 2;
      } else {
        quoted = !quoted;
        ++i;
      }
    } else {
      b.text += c;
      ++i;
    }
  }
  // The text ran out first: the partial bound is dropped and stop stays npos, which callers test.
  return BoundText{};
}

// The inverse of bound_text. An empty bound gets quotes because it would otherwise read back as
// unbounded; a"b becomes "a""b", and a backslash is doubled likewise.
std::string escape_bound(std::string_view s) {
  bool needs = s.empty();
  for (char c : s)
    if (c == '"' || c == '\\' || c == '(' || c == ')' || c == '[' || c == ']' || c == ',' || detail::is_space(c))
      needs = true;
  if (!needs) return std::string(s);
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += c;
    out += c;
  }
  out += '"';
  return out;
}

Value mr_malformed(std::string_view text, std::string detail_text) {
  return fail("22P02", "malformed multirange literal: " + detail::quoted(text), std::move(detail_text));
}

// Empty ranges sort before non-empty ones and equal each other. Otherwise the lower ends decide,
// then the upper ends.
int compare_ranges(int64_t subtype, const Value& a, const Value& b) {
  bool ea = is_empty(a), eb = is_empty(b);
  if (ea || eb) return ea == eb ? 0 : (ea ? -1 : 1);
  Value s = Value::integer(subtype);
  int c = range_bound_cmp(s, slot(a, range_slot::kLower), true, rt::truth(slot(a, range_slot::kLowerInc)),
                          slot(b, range_slot::kLower), true, rt::truth(slot(b, range_slot::kLowerInc)));
  if (c != 0) return c;
  return range_bound_cmp(s, slot(a, range_slot::kUpper), false, rt::truth(slot(a, range_slot::kUpperInc)),
                         slot(b, range_slot::kUpper), false, rt::truth(slot(b, range_slot::kUpperInc)));
}

// Four bytes, highest first: 300 is 00 00 01 2C.
void put_length(std::string& out, size_t n) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xff);
}

}  // namespace

// Must agree with step_up, which handles 3912 and 3904 by number and gives other types the int8
// limit, so a new discrete type may need changes in both.
bool f_ty_range_discrete(const Value& range_type) {
  int64_t t = small(range_type);
  return t == 3904 || t == 3926 || t == 3912;
}

Value f_ty_range_empty() {
  return Value::list({Value::boolean(true), Value(), Value(), Value::boolean(false), Value::boolean(false)});
}

Value f_ty_range_make(const Value& type, const Value& lower_in, const Value& upper_in, const Value& lower_inc_in,
                      const Value& upper_inc_in) {
  Value lower = lower_in, upper = upper_in;
  // An unbounded end is never inclusive, whatever the caller asks, so [,5) and (,5) build the same
  // range.
  bool lower_inc = !lower.is_null() && rt::truth(lower_inc_in);
  bool upper_inc = !upper.is_null() && rt::truth(upper_inc_in);
  Value subtype = f_ty_range_elem(type);
  if (!lower.is_null() && !upper.is_null()) {
    int c = compare_values(subtype, lower, upper);
    if (c > 0) return fail("22000", "range lower bound must be less than or equal to range upper bound");
    // With equal bounds one value is left if both ends are inclusive: [5,5] stays, while [5,5),
    // (5,5] and (5,5) are empty.
    if (c == 0 && !(lower_inc && upper_inc)) return detail::ok(f_ty_range_empty());
  }
  // Apart from the infinite dates, discrete ranges get an inclusive lower and an exclusive upper
  // end, so that equal sets have equal slots: (1,5] becomes [2,6). A bound at the type's maximum
  // cannot be stepped, so an int4 range up to and including 2147483647 fails.
  if (f_ty_range_discrete(type)) {
    int64_t t = small(type);
    if (!lower.is_null() && !lower_inc && !fixed_bound(t, lower)) {
      if (!step_up(t, lower, lower)) return fail("22003", "integer out of range");
      lower_inc = true;
    }
    if (!upper.is_null() && upper_inc && !fixed_bound(t, upper)) {
      if (!step_up(t, upper, upper)) return fail("22003", "integer out of range");
      upper_inc = false;
    }
    // Stepping can close the gap: (1,2) becomes [2,2), which holds nothing.
    if (!lower.is_null() && !upper.is_null() && compare_values(subtype, lower, upper) >= 0)
      return detail::ok(f_ty_range_empty());
  }
  return detail::ok(range_of(lower, upper, lower_inc, upper_inc));
}

Value f_ty_range_in(const Value& type, const Value& text, const Value& zone) {
  std::string_view t = detail::text_of(text);
  auto malformed = [&](const char* why) {
    return fail("22P02", "malformed range literal: " + detail::quoted(t), why);
  };
  rt::Budget budget = detail::text_budget();
  size_t i = 0;
  while (i < t.size() && detail::is_space(t[i])) ++i;
  std::string_view rest = detail::trim(t);
  if (rest.size() == 5) {
    std::string lowered(rest);
    for (char& c : lowered)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lowered == "empty") return detail::ok(f_ty_range_empty());
  }
  if (i >= t.size() || (t[i] != '[' && t[i] != '(')) return malformed("Missing left parenthesis or bracket.");
  bool lower_inc = t[i] == '[';
  // An unquoted bound ends at a comma or a closing parenthesis or bracket,
  // the lower one too; the text ending inside a bound is its own fault.
  BoundText lo = bound_text(t, i + 1, "]),", budget);
  if (lo.stop == std::string::npos) return malformed("Unexpected end of input.");
  // Because the scan stops at a closing bracket as well, "[1)" gets this message and not the
  // end-of-input one.
  if (t[lo.stop] != ',') return malformed("Missing comma after lower bound.");
  BoundText hi = bound_text(t, lo.stop + 1, "]),", budget);
  if (hi.stop == std::string::npos) return malformed("Unexpected end of input.");
  if (t[hi.stop] == ',') return malformed("Too many commas.");
  bool upper_inc = t[hi.stop] == ']';
  for (size_t k = hi.stop + 1; k < t.size(); ++k)
    if (!detail::is_space(t[k])) return malformed("Junk after right parenthesis or bracket.");
  // Bounds go to the subtype's input after the whole literal has passed the syntax tests, so a
  // malformed literal is reported before a bad bound. A subtype failure is returned unchanged.
  Value subtype = f_ty_range_elem(type);
  Value lower, upper;
  if (lo.present) {
    Value r = f_ty_in_tz(subtype, Value::integer(-1), Value::text(lo.text), zone);
    if (!detail::succeeded(r)) return r;
    lower = detail::payload(r);
  }
  if (hi.present) {
    Value r = f_ty_in_tz(subtype, Value::integer(-1), Value::text(hi.text), zone);
    if (!detail::succeeded(r)) return r;
    upper = detail::payload(r);
  }
  return f_ty_range_make(type, lower, upper, Value::boolean(lower_inc), Value::boolean(upper_inc));
}

Value f_ty_range_out(const Value& type, const Value& range, const Value& zone) {
  if (is_empty(range)) return Value::text("empty");
  Value subtype = f_ty_range_elem(type);
  std::string out = rt::truth(slot(range, range_slot::kLowerInc)) ? "[" : "(";
  const Value& lower = slot(range, range_slot::kLower);
  const Value& upper = slot(range, range_slot::kUpper);
  if (!lower.is_null()) out += escape_bound(detail::text_of(f_ty_out_tz(subtype, lower, zone)));
  out += ',';
  if (!upper.is_null()) out += escape_bound(detail::text_of(f_ty_out_tz(subtype, upper, zone)));
  out += rt::truth(slot(range, range_slot::kUpperInc)) ? "]" : ")";
  return Value::text(std::move(out));
}

Value f_ty_mr_in(const Value& type, const Value& text, const Value& zone) {
  std::string_view t = detail::text_of(text);
  Value range_type = f_ty_mr_range(type);
  rt::Budget budget = detail::text_budget();
  size_t i = 0;
  while (i < t.size() && detail::is_space(t[i])) ++i;
  if (i >= t.size() || t[i] != '{') return mr_malformed(t, "Missing left brace.");
  ++i;
  while (i < t.size() && detail::is_space(t[i])) ++i;
  Value ranges = Value::list();
  if (i < t.size() && t[i] == '}') {
    ++i;
  } else {
    for (;;) {
      // Finds the end of one range: a comma or closing brace outside quotes and brackets. In
      // {[1,3),[5,7)} the comma after 1 is inside and skipped, and the one after the first
      // parenthesis ends the range. f_ty_range_in then checks the piece itself.
      bool quoted = false, inside = false;
      size_t end = i;
      for (; end < t.size(); ++end) {
        budget.spend();
        char c = t[end];
        if (quoted) {
          // Skips the escaped character, so an escaped quote does not end the quoted part.
          if (c == '\\') ++end;
          else if (c == '"') quoted = false;
        } else if (c == '"') {
          quoted = true;
        } else if (c == '[' || c == '(') {
          inside = true;
        } else if (c == ']' || c == ')') {
          inside = false;
        } else if (!inside && (c == ',' || c == '}')) {
          break;
        }
      }
      // The test is >= because an escape at the very end of the text moves end one past the size.
      if (end >= t.size()) return mr_malformed(t, "Unexpected end of input.");
      Value r = f_ty_range_in(range_type, Value::text(detail::trim(t.substr(i, end - i))), zone);
      if (!detail::succeeded(r)) return r;
      ranges.items().push_back(detail::payload(r));
      i = end + 1;
      if (t[end] == '}') break;
    }
  }
  for (size_t k = i; k < t.size(); ++k)
    if (!detail::is_space(t[k])) return mr_malformed(t, "Junk after closing right brace.");
  // Order, overlaps and empties of the input do not survive: {[5,7),[1,3),[2,4)} becomes
  // {[1,4),[5,7)}.
  return detail::ok(f_ty_mr_normalize(range_type, ranges));
}

Value f_ty_mr_out(const Value& type, const Value& multirange, const Value& zone) {
  Value range_type = f_ty_mr_range(type);
  std::string out = "{";
  const rt::ValueList& items = rt::r_list(multirange).items();
  rt::Budget budget = detail::text_budget();
  for (size_t k = 0; k < items.size(); ++k) {
    budget.spend();
    if (k > 0) out += ',';
    out += detail::text_of(f_ty_range_out(range_type, items[k], zone));
  }
  out += '}';
  return Value::text(std::move(out));
}

Value f_ty_range_send(const Value& type, const Value& range) {
  if (is_empty(range)) return Value::bytes(std::string(1, '\x01'));
  Value subtype = f_ty_range_elem(type);
  const Value& lower = slot(range, range_slot::kLower);
  const Value& upper = slot(range, range_slot::kUpper);
  // An empty range was sent above as the single byte 1. Here 2 and 4 mark inclusive ends and 8 and
  // 16 unbounded ones, and each bounded end follows with its length. [2,6) starts with 2; (,6)
  // starts with 8 and carries one bound.
  int flags = (rt::truth(slot(range, range_slot::kLowerInc)) ? 2 : 0) +
              (rt::truth(slot(range, range_slot::kUpperInc)) ? 4 : 0) + (lower.is_null() ? 8 : 0) +
              (upper.is_null() ? 16 : 0);
  std::string out(1, static_cast<char>(flags));
  for (const Value* bound : {&lower, &upper}) {
    if (bound->is_null()) continue;
    Value sent = f_ty_send(subtype, *bound);
    // b views the bytes held by sent, so sent must stay alive until they are appended.
    std::string_view b = rt::r_bytes(sent).bytes_view();
    put_length(out, b.size());
    out += b;
  }
  return Value::bytes(std::move(out));
}

Value f_ty_mr_send(const Value& type, const Value& multirange) {
  Value range_type = f_ty_mr_range(type);
  const rt::ValueList& items = rt::r_list(multirange).items();
  std::string out;
  put_length(out, items.size());
  rt::Budget budget = detail::text_budget();
  for (const Value& r : items) {
    budget.spend();
    Value sent = f_ty_range_send(range_type, r);
    std::string_view b = rt::r_bytes(sent).bytes_view();
    put_length(out, b.size());
    out += b;
  }
  return Value::bytes(std::move(out));
}

int range_bound_cmp(const Value& subtype, const Value& x, bool x_lower, bool x_inc, const Value& y, bool y_lower,
                    bool y_inc) {
  if (x.is_null() || y.is_null()) {
    // Infinite ends rank -1 (lower) or 1 (upper) and finite ones 0. Two unbounded lower ends are
    // therefore equal, and a null is never passed to compare_values.
    int kx = x.is_null() ? (x_lower ? -1 : 1) : 0;
    int ky = y.is_null() ? (y_lower ? -1 : 1) : 0;
    return kx < ky ? -1 : (kx > ky ? 1 : 0);
  }
  int c = compare_values(subtype, x, y);
  if (c != 0) return c;
  // At equal values an exclusive lower end ranks just above the value and an exclusive upper end
  // just below it: 5) is -1, [5 and 5] are 0, (5 is 1. The overlap tests rest on this, as 5) sorts
  // before [5.
  int kx = x_inc ? 0 : (x_lower ? 1 : -1);
  int ky = y_inc ? 0 : (y_lower ? 1 : -1);
  return kx < ky ? -1 : (kx > ky ? 1 : 0);
}

Value f_ty_range_bound_cmp(const Value& subtype, const Value& x, const Value& x_lower, const Value& x_inc,
                           const Value& y, const Value& y_lower, const Value& y_inc) {
  return Value::integer(range_bound_cmp(subtype, x, rt::truth(x_lower), rt::truth(x_inc), y, rt::truth(y_lower),
                                        rt::truth(y_inc)));
}

Value f_ty_range_cmp(const Value& type, const Value& a, const Value& b) {
  return Value::integer(compare_ranges(small(f_ty_range_elem(type)), a, b));
}

Value f_ty_mr_cmp(const Value& type, const Value& a, const Value& b) {
  int64_t subtype = small(f_ty_range_elem(f_ty_mr_range(type)));
  const rt::ValueList& xs = rt::r_list(a).items();
  const rt::ValueList& ys = rt::r_list(b).items();
  rt::Budget budget = detail::text_budget();
  // The first differing pair decides, and a multirange that is a prefix of the other sorts first.
  // Both lists need to be normalised for equal sets to compare equal.
  size_t n = std::min(xs.size(), ys.size());
  for (size_t k = 0; k < n; ++k) {
    budget.spend();
    int c = compare_ranges(subtype, xs[k], ys[k]);
    if (c != 0) return Value::integer(c);
  }
  return Value::integer(xs.size() < ys.size() ? -1 : (xs.size() > ys.size() ? 1 : 0));
}

namespace {

// A range's ends unpacked for normalisation; over integer subtypes the
// bound values are compared as native integers.
struct Ends {
  // The pointers refer into the caller's list, which must stay unchanged while an Ends is in use.
  const Value* range;
  const Value* lower;
  const Value* upper;
  // Meaningful in native mode for bounds that are not null; the comparisons ignore them otherwise.
  int64_t lo, hi;
  bool lo_inc, hi_inc;
};

// Must give the same order as range_bound_cmp, since f_ty_mr_normalize picks between the two and
// the result must not depend on the choice.
int native_end_cmp(bool x_null, int64_t x, bool x_lower, bool x_inc, bool y_null, int64_t y, bool y_lower,
                   bool y_inc) {
  if (x_null || y_null) {
    int kx = x_null ? (x_lower ? -1 : 1) : 0, ky = y_null ? (y_lower ? -1 : 1) : 0;
    return kx < ky ? -1 : (kx > ky ? 1 : 0);
  }
  if (x != y) return x < y ? -1 : 1;
  int kx = x_inc ? 0 : (x_lower ? 1 : -1), ky = y_inc ? 0 : (y_lower ? 1 : -1);
  return kx < ky ? -1 : (kx > ky ? 1 : 0);
}

// kNative is fixed at compile time, so the sort and the merge do not test it on each comparison.
// Nulls are read through the pointers in both modes.
template <bool kNative>
int end_cmp(const Value& subtype, const Ends& a, bool a_lower, const Ends& b, bool b_lower) {
  const Value& x = a_lower ? *a.lower : *a.upper;
  const Value& y = b_lower ? *b.lower : *b.upper;
  bool xi = a_lower ? a.lo_inc : a.hi_inc, yi = b_lower ? b.lo_inc : b.hi_inc;
  if constexpr (kNative)
    return native_end_cmp(x.is_null(), a_lower ? a.lo : a.hi, a_lower, xi, y.is_null(), b_lower ? b.lo : b.hi,
                          b_lower, yi);
  return range_bound_cmp(subtype, x, a_lower, xi, y, b_lower, yi);
}

template <bool kNative>
Value normalise(const Value& subtype, std::vector<Ends>& ends, rt::Budget& budget) {
  // Sorted by lower end, then upper, a range has to be compared with just the one being built:
  // once the next range starts beyond it without touching, so do the later ones.
  std::stable_sort(ends.begin(), ends.end(), [&](const Ends& a, const Ends& b) {
    budget.spend();
    int c = end_cmp<kNative>(subtype, a, true, b, true);
    return c != 0 ? c < 0 : end_cmp<kNative>(subtype, a, false, b, false) < 0;
  });
  Value out = Value::list();
  rt::ValueList& merged = out.items();
  merged.reserve(ends.size());
  size_t k = 0;
  while (k < ends.size()) {
    budget.spend();
    Ends last = ends[k];
    size_t first = k++;
    while (k < ends.size()) {
      budget.spend();
      const Ends& r = ends[k];
      // Overlapping: r's lower end at or below last's upper end. Adjacent:
      // equal bound values with exactly one of the two ends inclusive.
      bool touches = end_cmp<kNative>(subtype, r, true, last, false) <= 0;
      // [1,3) and [3,5) get here: [3 sorts above 3), so they do not overlap, yet nothing lies
      // between them. (1,3) and (3,5) stay apart, as 3 is missing from both.
      if (!touches && !r.lower->is_null() && !last.upper->is_null() && r.lo_inc != last.hi_inc)
        touches = kNative ? r.lo == last.hi : compare_values(subtype, *r.lower, *last.upper) == 0;
      if (!touches) break;
      // The upper end can move up but not down: [2,5) inside [1,10) changes nothing. The lower end
      // needs no update, as the sort put the lowest first.
      if (end_cmp<kNative>(subtype, r, false, last, false) > 0) {
        last.upper = r.upper;
        last.hi = r.hi;
        last.hi_inc = r.hi_inc;
      }
      ++k;
    }
    // This compares addresses, not values: the pointer moves when a later range has extended this
    // one. A range that was not extended is taken over from the input as it is.
    if (last.upper == ends[first].upper)
      merged.push_back(*ends[first].range);
    else
      merged.push_back(range_of(*last.lower, *last.upper, last.lo_inc, last.hi_inc));
  }
  return out;
}

}  // namespace

// Returns the bare list, not an ok result. Discrete ranges must already be canonical: [1,4) and
// [4,7) merge, while the same sets written as [1,3] and [4,6] would stay apart.
Value f_ty_mr_normalize(const Value& range_type, const Value& ranges) {
  Value subtype = f_ty_range_elem(range_type);
  int64_t s = small(subtype);
  bool native = s == oid::kInt4 || s == oid::kInt8 || s == oid::kDate;
  const rt::ValueList& items = rt::r_list(ranges).items();
  rt::Budget budget = detail::text_budget();
  std::vector<Ends> ends;
  ends.reserve(items.size());
  for (const Value& r : items) {
    budget.spend();
    if (is_empty(r)) continue;
    Ends e{&r, &slot(r, range_slot::kLower), &slot(r, range_slot::kUpper), 0, 0,
           rt::truth(slot(r, range_slot::kLowerInc)), rt::truth(slot(r, range_slot::kUpperInc))};
    // One bound that is not an integer fitting int64_t turns native mode off for the whole list,
    // because the comparisons would otherwise read lo or hi values that were never set. Entries
    // added earlier stay usable, since the other mode reads the pointers.
    if (native && !e.lower->is_null() && !(e.lower->is_int() && rt::to_int64(*e.lower, e.lo))) native = false;
    if (native && !e.upper->is_null() && !(e.upper->is_int() && rt::to_int64(*e.upper, e.hi))) native = false;
    ends.push_back(e);
  }
  return native ? normalise<true>(subtype, ends, budget) : normalise<false>(subtype, ends, budget);
}

// Gives the order of f_ty_range_cmp as a plain int; both go through compare_ranges, so they cannot
// drift apart.
int detail::range_order(const Value& type, const Value& a, const Value& b) {
  return compare_ranges(small(f_ty_range_elem(type)), a, b);
}

int detail::multirange_order(const Value& type, const Value& a, const Value& b) {
  return static_cast<int>(small(f_ty_mr_cmp(type, a, b)));
}

}  // namespace pg_library
