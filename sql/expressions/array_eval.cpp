// The array nodes: ARRAY[...] constructors (flat or nested), subscripts
// and slices, subscripted assignment, concatenation (||, array_append,
// array_prepend, array_cat) and containment and overlap (@>, <@, &&).
//
// An array is [dimension lengths, lower bounds, elements in row-major
// order]; the empty array has no dimensions. Values are never changed in
// place: every result is a new array. Each result's element count is known
// before it is built and is held to expr_limits::kMaxArrayElements, so an
// assignment far past the end (a[2000000000] = 1) fails 54000 instead of
// allocating the gap.
#include <algorithm>
#include <optional>
#include <string>

#include "sql/binder/generated/nodes.h"
#include "sql/expressions/expressions.h"
#include "sql/expressions/generated/builders.h"
#include "sql/expressions/generated/records.h"
#include "sql/expressions/internal/common.h"
#include "sql/expressions/internal/dispatch.h"
#include "sql/json/json.h"
#include "sql/expressions/limits.h"
#include "sql/types/types.h"

namespace pg_library {
namespace expr {
namespace {

using rt::Value;

// This is tested before a nested constructor adds its extra outer dimension, so members may have
// at most five dimensions of their own.
constexpr size_t kMaxDimensions = 6;

// These three accessors return references into the array value, so that value must outlive every
// use of the lists. A caller that wants to change one copies it into its own list first.
const rt::ValueList& lengths(const Value& a) { return record_items(rt::item_at(a, array_slot::kLengths)); }
const rt::ValueList& lowers(const Value& a) { return record_items(rt::item_at(a, array_slot::kLowerBounds)); }
const rt::ValueList& elements(const Value& a) { return record_items(rt::item_at(a, array_slot::kElements)); }

Value empty_array() { return Value::list({Value::list(), Value::list(), Value::list()}); }
// Nothing is checked here. The caller must pass one lower bound per length and exactly as many
// items as the product of the lengths, because the offset arithmetic of subscripts and slices
// relies on it.
Value array_of(rt::ValueList dims, rt::ValueList lows, rt::ValueList items) {
  return Value::list({Value::list(std::move(dims)), Value::list(std::move(lows)), Value::list(std::move(items))});
}

// An array of `count` elements may be built: within PostgreSQL's bound on
// elements and the statement's memory budget (a slot per element).
bool within_budget(const Value& ctx, int64_t count) {
  // A negative count skips the memory check and goes straight to the 54000 failure. Callers whose
  // wide count may not fit int64 pass -1 to raise that error.
  if (count >= 0 && count <= expr_limits::kMaxArrayElements) return f_ex_mem_fits(ctx, 16 * count);
  fail(ctx, "54000", "array size exceeds the maximum allowed (" + std::to_string(expr_limits::kMaxArrayElements) + ")");
  return false;
}

// Lets a caller record the failure and return SQL null in one statement. The null alone does not
// tell failure from a null result, so callers test f_ex_failed.
Value fail_null(const Value& ctx, std::string_view sqlstate, std::string_view message) {
  fail(ctx, sqlstate, message);
  return Value();
}

// A grown array whose bounds still pass f_ty_array_check: appending to or
// assigning past the end of an array that ends at 2147483647 would give an
// upper bound no subscript can name (54000, as PostgreSQL checks it).
Value within_bounds(const Value& ctx, Value array) {
  // An earlier failure stays the reported one, since a null or already failed result is not
  // checked again.
  if (array.is_null() || f_ex_failed(ctx)) return array;
  return ex_take(ctx, f_ty_array_check(array));
}

// ---- Constructors -----------------------------------------------------------------------------

Value nested_array(const Value& ctx, const rt::ValueList& members) {
  constexpr std::string_view kMismatch = "multidimensional arrays must have array expressions with matching dimensions";
  const Value* shape = nullptr;
  bool saw_empty = false;
  rt::ValueList items;
  int64_t count = 0;
  for (const Value& m : members) {
    if (m.is_null() || lengths(m).empty()) {
      saw_empty = true;
      continue;
    }
    if (shape == nullptr) {
      shape = &m;
    } else if (!rt::deep_equal(rt::item_at(m, array_slot::kLengths), rt::item_at(*shape, array_slot::kLengths)) ||
               !rt::deep_equal(rt::item_at(m, array_slot::kLowerBounds), rt::item_at(*shape, array_slot::kLowerBounds))) {
      return fail_null(ctx, "2202E", kMismatch);
    }
    count += int64_t(elements(m).size());
    // Tested before each member is copied, so the list never grows past the limit even when many
    // large members are joined.
    if (!within_budget(ctx, count)) return Value();
    for (const Value& e : elements(m)) items.push_back(e);
  }
  if (shape == nullptr) return empty_array();
  if (saw_empty) return fail_null(ctx, "2202E", kMismatch);
  if (lengths(*shape).size() >= kMaxDimensions) {
    return fail_null(ctx, "54000", "number of array dimensions (" + std::to_string(lengths(*shape).size() + 1) +
                                       ") exceeds the maximum allowed (6)");
  }
  // All members hold the same number of elements, so the division gives the number of members. Two
  // members with lengths [2,3] give 12 items, 12 / 6 = 2, and the result has lengths [2,2,3].
  rt::ValueList dims{Value::integer(int64_t(items.size() / elements(*shape).size()))};
  rt::ValueList lows{Value::integer(1)};
  for (const Value& d : lengths(*shape)) dims.push_back(d);
  for (const Value& l : lowers(*shape)) lows.push_back(l);
  return array_of(std::move(dims), std::move(lows), std::move(items));
}

}  // namespace

Value eval_arrmake(const Value& ctx, const Value& node, const Value& env, int depth) {
  rt::ValueList values;
  HeldValues held(ctx);
  for (const Value& e : record_items(bound::arrmake::elements(node))) {
    values.push_back(eval(ctx, e, env, depth));
    // Evaluation stops as soon as a value cannot be held, so later element expressions are not
    // run.
    if (!held.hold(values.back())) return Value();
  }
  if (f_ex_failed(ctx)) return Value();
  // The binder's flag decides between joining arrays and collecting elements, not the values: a
  // nested constructor whose members all turn out null still goes through nested_array and gives
  // an empty array.
  if (rt::truth(bound::arrmake::nested(node))) return nested_array(ctx, values);
  if (values.empty()) return empty_array();
  if (!within_budget(ctx, int64_t(values.size()))) return Value();
  // The count is read before the list is moved into the array, as its size can't be relied on
  // afterwards.
  Value count = Value::integer(int64_t(values.size()));
  return array_of({count}, {Value::integer(1)}, std::move(values));
}

// ---- Subscripts ---------------------------------------------------------------------------------

namespace {

// An inclusive range of subscripts in one dimension, in the array's own numbering and not as
// offsets from zero.
struct Bounds {
  int64_t lo, hi;
};

// A slice subscript of an assignment; an omitted bound is empty.
struct SliceBound {
  std::optional<int64_t> lower, upper;
};

// Copies the elements of a slice in row-major order, one dimension per recursion level. There must
// be one range for each dimension, already clipped to the array, since nothing is checked here.
// With lengths [2,3], lower bounds 1 and ranges 2..2 and 2..3, the first level gives offset 0 * 2
// + 1 = 1, and the second gives 1 * 3 + 1 = 4 and 1 * 3 + 2 = 5, so elements 4 and 5 are copied.
void collect(const Value& a, const std::vector<Bounds>& b, size_t dim, int64_t offset, rt::ValueList& out) {
  int64_t length = int_of(lengths(a)[dim]), low = int_of(lowers(a)[dim]);
  for (int64_t s = b[dim].lo; s <= b[dim].hi; ++s) {
    int64_t at = offset * length + (s - low);
    if (dim + 1 == b.size()) {
      out.push_back(elements(a)[size_t(at)]);
    } else {
      collect(a, b, dim + 1, at, out);
    }
  }
}

}  // namespace

// Reading out of range is not an error: an element read gives null and a slice gives the empty
// array. This differs from assignment, where the same subscripts may fail or grow the array.
Value eval_subscript(const Value& ctx, const Value& node, const Value& env, int depth) {
  Value a = eval(ctx, bound::subscript::base(node), env, depth);
  if (a.is_null() || f_ex_failed(ctx)) return Value();
  struct Sub {
    Value lower, upper;
    bool range;
  };
  std::vector<Sub> subs;
  for (const Value& entry : record_items(bound::subscript::entries(node))) {
    Sub s{Value(), Value(), rt::truth(bound::subscript_entry::slice(entry))};
    for (auto [slot, out] : {std::pair{bound::subscript_entry::kLower, &s.lower},
                             std::pair{bound::subscript_entry::kUpper, &s.upper}}) {
      const Value& e = rt::item_at(entry, slot);
      // An omitted bound stays null in Sub and later means the array's own bound. A bound that is
      // written but evaluates to null makes the whole result null, so past this loop a null can
      // only mean omitted.
      if (e.is_null()) continue;
      *out = eval(ctx, e, env, depth);
      if (out->is_null() || f_ex_failed(ctx)) return Value();
    }
    subs.push_back(s);
  }
  size_t dims = lengths(a).size();
  if (!rt::truth(bound::subscript::any_slice(node))) {
    // Too few or too many subscripts give null. An empty array has no dimensions, so it ends here
    // too and the element access below is never reached for it.
    if (subs.size() != dims) return Value();
    int64_t offset = 0;
    for (size_t k = 0; k < dims; ++k) {
      int64_t s = int_of(subs[k].lower), low = int_of(lowers(a)[k]), len = int_of(lengths(a)[k]);
      if (s < low || s > low + len - 1) return Value();
      // Row-major offset, built from the outermost dimension inward. With lengths [3,4] and lower
      // bounds [1,0], subscripts [3][2] give 0 * 3 + 2 = 2, then 2 * 4 + 2 = 10.
      offset = offset * len + (s - low);
    }
    return elements(a)[size_t(offset)];
  }
  if (dims == 0 || subs.size() > dims) return empty_array();
  std::vector<Bounds> b;
  rt::ValueList out_dims, out_lows;
  // The loop runs over the array's dimensions, not the subscripts, so trailing dimensions without
  // a subscript are taken whole.
  for (size_t k = 0; k < dims; ++k) {
    int64_t low = int_of(lowers(a)[k]);
    Bounds x{low, low + int_of(lengths(a)[k]) - 1};
    if (k < subs.size()) {
      if (subs[k].range) {
        if (!subs[k].lower.is_null()) x.lo = std::max(x.lo, int_of(subs[k].lower));
        if (!subs[k].upper.is_null()) x.hi = std::min(x.hi, int_of(subs[k].upper));
      } else {
        // A plain subscript among ranges means 1 up to that number, so in a[2:3][2] the second
        // dimension covers 1..2 and not just 2. It is still clipped to the array's own bounds.
        x.lo = std::max(x.lo, int64_t{1});
        x.hi = std::min(x.hi, int_of(subs[k].lower));
      }
    }
    // One empty dimension empties the whole slice. Returning here also keeps zero or negative
    // lengths out of the result.
    if (x.hi < x.lo) return empty_array();
    b.push_back(x);
    out_dims.push_back(Value::integer(x.hi - x.lo + 1));
    // A slice is renumbered from 1 whatever the source's bounds were: taking 5..7 gives an array
    // with subscripts 1..3.
    out_lows.push_back(Value::integer(1));
  }
  rt::ValueList items;
  collect(a, b, 0, 0, items);
  return array_of(std::move(out_dims), std::move(out_lows), std::move(items));
}

// ---- Subscripted assignment --------------------------------------------------------------------

Value f_ex_array_set_element(const Value& ctx, const Value& array, const std::vector<int64_t>& subs,
                             const Value& value) {
  const Value a = array.is_null() ? empty_array() : array;
  if (lengths(a).empty()) {
    rt::ValueList dims, lows;
    // The first assignment to a null or empty array fixes its dimensions: subscripts [5][7] give a
    // one-element array with lengths [1,1] and lower bounds [5,7].
    for (int64_t s : subs) dims.push_back(Value::integer(1)), lows.push_back(Value::integer(s));
    return array_of(std::move(dims), std::move(lows), {value});
  }
  if (subs.size() != lengths(a).size()) return fail_null(ctx, "2202E", "wrong number of array subscripts");
  if (subs.size() == 1) {
    int64_t low = int_of(lowers(a)[0]), len = int_of(lengths(a)[0]), high = low + len - 1, s = subs[0];
    // The grown length, computed wide: the subscripts span the whole int4 range.
    __int128 grown = s < low ? __int128(high) - s + 1 : s > high ? __int128(s) - low + 1 : len;
    // The test must come before any insertion, as the gap of nulls is what could be huge. The
    // count of -1 raises the size error, and the comma expression then returns null.
    if (grown > expr_limits::kMaxArrayElements) return within_budget(ctx, -1), Value();
    rt::ValueList items;
    // Growing downward makes the new subscript the lower bound. For an array with subscripts 1..3
    // and s = -1, grown is 3 + 1 + 1 = 5: the value, 1 + 1 - 1 = 1 null, then the three old
    // elements.
    if (s < low) {
      items.push_back(value);
      items.insert(items.end(), size_t(low - s - 1), Value());
      items.insert(items.end(), elements(a).begin(), elements(a).end());
      return array_of({Value::integer(int64_t(grown))}, {Value::integer(s)}, std::move(items));
    }
    items = elements(a);
    if (s > high) {
      // Growing upward keeps the lower bound. For subscripts 1..3 and s = 6, grown is 6, with 6 -
      // 3 - 1 = 2 nulls before the value.
      items.insert(items.end(), size_t(s - high - 1), Value());
      items.push_back(value);
    } else {
      items[size_t(s - low)] = value;
    }
    return array_of({Value::integer(int64_t(grown))}, {Value::integer(low)}, std::move(items));
  }
  int64_t offset = 0;
  for (size_t k = 0; k < subs.size(); ++k) {
    int64_t low = int_of(lowers(a)[k]), len = int_of(lengths(a)[k]);
    if (subs[k] < low || subs[k] > low + len - 1) return fail_null(ctx, "2202E", "array subscript out of range");
    offset = offset * len + (subs[k] - low);
  }
  rt::ValueList items = elements(a);
  items[size_t(offset)] = value;
  return array_of(lengths(a), lowers(a), std::move(items));
}

namespace {

// Writes source elements, in order from `next`, into the slice positions of
// every dimension from `dim` on; `offset` is the row-major offset so far.
void fill_slice(const Value& a, const std::vector<Bounds>& b, size_t dim, int64_t offset, rt::ValueList& out,
                const rt::ValueList& source, size_t& next) {
  int64_t length = int_of(lengths(a)[dim]), low = int_of(lowers(a)[dim]);
  for (int64_t s = b[dim].lo; s <= b[dim].hi; ++s) {
    int64_t at = offset * length + (s - low);
    if (dim + 1 == b.size()) {
      out[size_t(at)] = source[next++];
    } else {
      fill_slice(a, b, dim + 1, at, out, source, next);
    }
  }
}

}  // namespace

// Returns a copy of the array with a slice replaced. Only the source's elements count, in
// row-major order: its dimensions and lower bounds are ignored, and elements beyond the slice's
// size are left unused.
Value f_ex_array_set_slice(const Value& ctx, const Value& array, const std::vector<SliceBound>& subs,
                           const Value& source) {
  const Value a = array.is_null() ? empty_array() : array;
  // A null source changes nothing, except that a null array comes back as an empty one.
  if (source.is_null()) return a;
  const rt::ValueList& from = elements(source);
  std::vector<Bounds> b;
  __int128 count = 1;
  if (lengths(a).empty()) {
    rt::ValueList dims, lows;
    for (const SliceBound& sub : subs) {
      if (!sub.lower || !sub.upper) {
        f_ex_fail_full(ctx, Value::text("2202E"), Value::text("array slice subscript must provide both boundaries"),
                       Value::integer(0),
                       Value::text("When assigning to a slice of an empty array value, slice boundaries must be fully "
                                   "specified."),
                       Value());
        return Value();
      }
      // An empty slice of an empty array leaves it empty.
      if (*sub.upper < *sub.lower) return empty_array();
      count *= __int128(*sub.upper) - *sub.lower + 1;
      // Testing after each dimension keeps the running product small before the next
      // multiplication, and keeps the narrowing to size_t below exact.
      if (count > expr_limits::kMaxArrayElements) return within_budget(ctx, -1), Value();
      dims.push_back(Value::integer(*sub.upper - *sub.lower + 1));
      lows.push_back(Value::integer(*sub.lower));
    }
    if (from.size() < size_t(count)) return fail_null(ctx, "2202E", "source array too small");
    return array_of(std::move(dims), std::move(lows), rt::ValueList(from.begin(), from.begin() + int64_t(count)));
  }
  size_t dims = lengths(a).size();
  if (subs.size() > dims) return fail_null(ctx, "2202E", "wrong number of array subscripts");
  for (size_t k = 0; k < dims; ++k) {
    int64_t low = int_of(lowers(a)[k]), high = low + int_of(lengths(a)[k]) - 1;
    Bounds x{low, high};
    if (k < subs.size()) {
      // An omitted bound takes the array's current one, which can lie on the wrong side of the
      // written one: for subscripts 1..3, assigning to [5:] gives 5..3 and fails just below.
      if (subs[k].lower) x.lo = *subs[k].lower;
      if (subs[k].upper) x.hi = *subs[k].upper;
    }
    if (x.hi < x.lo) return fail_null(ctx, "2202E", "upper bound cannot be less than lower bound");
    // Growing one dimension of several would mean laying out every row anew, so only a
    // one-dimensional array may be assigned outside its bounds.
    if (dims > 1 && (x.lo < low || x.hi > high)) return fail_null(ctx, "2202E", "array subscript out of range");
    count *= __int128(x.hi) - x.lo + 1;
    if (count > expr_limits::kMaxArrayElements) return within_budget(ctx, -1), Value();
    b.push_back(x);
  }
  if (from.size() < size_t(count)) return fail_null(ctx, "2202E", "source array too small");
  if (dims > 1) {
    rt::ValueList items = elements(a);
    size_t next = 0;
    fill_slice(a, b, 0, 0, items, from, next);
    return array_of(lengths(a), lowers(a), std::move(items));
  }
  int64_t low = int_of(lowers(a)[0]), high = low + int_of(lengths(a)[0]) - 1;
  int64_t first = std::min(low, b[0].lo), last = std::max(high, b[0].hi);
  // The earlier test covered only the slice. The result also spans the old elements and any gap
  // between, so a small slice far away must be caught here, before the reserve.
  if (__int128(last) - first + 1 > expr_limits::kMaxArrayElements) return within_budget(ctx, -1), Value();
  rt::ValueList items;
  items.reserve(size_t(last - first + 1));
  for (int64_t p = first; p <= last; ++p) {
    // The slice is tested first so that new elements win where it overlaps old ones. For
    // subscripts 1..3 and slice 5..6 the result spans 1..6: old elements at 1 to 3, a null at 4,
    // source elements at 5 and 6.
    if (p >= b[0].lo && p <= b[0].hi) {
      items.push_back(from[size_t(p - b[0].lo)]);
    } else if (p >= low && p <= high) {
      items.push_back(elements(a)[size_t(p - low)]);
    } else {
      items.push_back(Value());
    }
  }
  return array_of({Value::integer(last - first + 1)}, {Value::integer(first)}, std::move(items));
}

// The container after c[...] := value with the subscripts computed:
// [lower, upper, slice flag] each, integers for an array (a missing bound
// null) and texts for jsonb. For jsonb a null container starts as an empty
// array when the first subscript is an integer, else as an empty object,
// and a null value is stored as the jsonb null.
Value assign_into(const Value& ctx, int64_t type, Value base, bool integer_first, const rt::ValueList& subscripts,
                  Value value) {
  if (type == oid::kJsonb) {
    rt::ValueList path;
    // A jsonb path has one key or index per step, so only the lower slot is read.
    for (const Value& s : subscripts) path.push_back(erec::assign_subscript::lower(s));
    if (value.is_null()) value = jb_null();
    if (base.is_null()) base = integer_first ? jb_array({}) : jb_object({});
    Value holder = jb_holder();
    Value result = f_ty_jb_assign(holder, base, Value::list(std::move(path)), Value::integer(0), value);
    // The JSON routine reports its error through the holder instead of the context, so the error
    // has to be copied into the context here or the statement would go on with a bad result.
    if (!jb_held(holder)) return result;
    f_ex_fail_pair(ctx, rec::error_holder::error(holder), Value::integer(0));
    return Value();
  }
  bool slice = false;
  // The flags are gathered before any bound is built, because a range in a late position changes
  // how the plain subscripts before it are read.
  for (const Value& s : subscripts) slice = slice || rt::truth(erec::assign_subscript::slice(s));
  std::vector<int64_t> subs;
  std::vector<SliceBound> bounds;
  for (const Value& s : subscripts) {
    SliceBound bound;
    const Value& lower = erec::assign_subscript::lower(s);
    const Value& upper = erec::assign_subscript::upper(s);
    if (!lower.is_null()) bound.lower = int_of(lower);
    if (!upper.is_null()) bound.upper = int_of(upper);
    // A plain subscript among ranges is the slice 1..n.
    if (slice && !rt::truth(erec::assign_subscript::slice(s))) bound = {int64_t{1}, bound.lower};
    // Without ranges each subscript must have its lower slot filled, as it is dereferenced
    // unchecked.
    if (!slice) subs.push_back(*bound.lower);
    bounds.push_back(bound);
  }
  if (slice) return within_bounds(ctx, f_ex_array_set_slice(ctx, base, bounds, value));
  return within_bounds(ctx, f_ex_array_set_element(ctx, base, subs, value));
}

// Evaluates the base, then the subscripts from left to right, then the new value, and stops at the
// first failure. A null base is passed on, since assign_into can start a new container from it.
Value eval_subassign(const Value& ctx, const Value& node, const Value& env, int depth) {
  Value base = eval(ctx, bound::subassign::base(node), env, depth);
  if (f_ex_failed(ctx)) return Value();
  const Value& target = bound::subassign::assignment(node);
  const bool jsonb = small(bound::subassign::type(node)) == oid::kJsonb;
  rt::ValueList subscripts;
  for (const Value& entry : record_items(bound::subscript_assignment::entries(target))) {
    Value bounds[2];
    const Value* written[2] = {&bound::subscript_entry::lower(entry), &bound::subscript_entry::upper(entry)};
    for (int k = 0; k < (jsonb ? 1 : 2); ++k) {
      // An omitted bound is left null for assign_into to fill in, while a written bound that
      // evaluates to null is an error. The two must be told apart here, because afterwards both
      // would be the same null.
      if (written[k]->is_null()) continue;
      bounds[k] = eval(ctx, *written[k], env, depth);
      if (f_ex_failed(ctx)) return Value();
      if (bounds[k].is_null()) {
        return fail_null(ctx, "22004",
                         jsonb ? "jsonb subscript in assignment must not be null"
                               : "array subscript in assignment must not be null");
      }
    }
    subscripts.push_back(erec::assign_subscript::make(bounds[0], bounds[1], Value::boolean(rt::truth(bound::subscript_entry::slice(entry)))));
  }
  Value value = eval(ctx, bound::subassign::value(node), env, depth);
  if (f_ex_failed(ctx)) return Value();
  // For anything but jsonb the type is passed as 0, which is enough because assign_into only tests
  // for jsonb and treats the rest as an array.
  return assign_into(ctx, jsonb ? oid::kJsonb : 0, std::move(base),
                     rt::truth(bound::subscript_assignment::integer_first(target)), subscripts, std::move(value));
}

// ---- Concatenation, containment and overlap ----------------------------------------------------

namespace {

// Adds one element at either end. An empty array becomes a one-element array starting at 1;
// otherwise the lower bound is kept, so appending to an array with subscripts 5..7 gives 5..8.
Value push(const Value& ctx, const Value& array, const Value& element, bool at_end) {
  if (lengths(array).empty()) return array_of({Value::integer(1)}, {Value::integer(1)}, {element});
  if (lengths(array).size() > 1) return fail_null(ctx, "22000", "argument must be empty or one-dimensional array");
  if (!within_budget(ctx, int64_t(elements(array).size()) + 1)) return Value();
  rt::ValueList items = elements(array);
  if (at_end) {
    items.push_back(element);
  } else {
    items.insert(items.begin(), element);
  }
  Value count = Value::integer(int64_t(items.size()));
  return array_of({count}, lowers(array), std::move(items));
}

// Tells whether the other array could be one slice of the larger one: its lengths and lower bounds
// must equal the larger array's from position `from` on. The caller ensures there are enough
// dimensions to compare.
bool same_shape(const rt::ValueList& dims, const rt::ValueList& lows, size_t from, const Value& other) {
  for (size_t i = 0; i < lengths(other).size(); ++i) {
    if (!rt::deep_equal(dims[from + i], lengths(other)[i]) || !rt::deep_equal(lows[from + i], lowers(other)[i])) {
      return false;
    }
  }
  return true;
}

// Joins along the outermost dimension. Arrays of equal depth add their outer lengths, so [2,3] and
// [4,3] give [6,3]. An array one level shallower counts as a single row of the deeper one, so
// [2,3] and [3] give [3,3]. Since storage is row-major, the elements can then simply be put one
// after the other.
Value cat(const Value& ctx, const Value& a, const Value& b) {
  if (lengths(a).empty()) return b;
  if (lengths(b).empty()) return a;
  size_t d1 = lengths(a).size(), d2 = lengths(b).size();
  auto incompatible = [&] {
    f_ex_fail_full(ctx, Value::text("2202E"), Value::text("cannot concatenate incompatible arrays"), Value::integer(0),
                   Value::text("Arrays with differing dimensions are not compatible for concatenation."), Value());
    return Value();
  };
  rt::ValueList dims, lows;
  if (d1 == d2) {
    dims = lengths(a), lows = lowers(a);
    for (size_t i = 1; i < d1; ++i) {
      if (!rt::deep_equal(dims[i], lengths(b)[i])) return incompatible();
    }
    dims[0] = Value::integer(int_of(dims[0]) + int_of(lengths(b)[0]));
  } else if (d1 + 1 == d2) {
    // The shape comes from the deeper array, here the right one, though the left one's elements
    // still go first.
    dims = lengths(b), lows = lowers(b);
    if (!same_shape(dims, lows, 1, a)) return incompatible();
    dims[0] = Value::integer(int_of(dims[0]) + 1);
  } else if (d1 == d2 + 1) {
    dims = lengths(a), lows = lowers(a);
    if (!same_shape(dims, lows, 1, b)) return incompatible();
    dims[0] = Value::integer(int_of(dims[0]) + 1);
  } else {
    return incompatible();
  }
  if (!within_budget(ctx, int64_t(elements(a).size() + elements(b).size()))) return Value();
  rt::ValueList items = elements(a);
  items.insert(items.end(), elements(b).begin(), elements(b).end());
  return array_of(std::move(dims), std::move(lows), std::move(items));
}

// Linear search by the element type's own comparison, so values that the type orders as equal
// match even if stored differently. Nulls never match, not even another null.
bool holds(const Value& type, const rt::ValueList& container, const Value& wanted) {
  if (wanted.is_null()) return false;
  for (const Value& c : container) {
    if (!c.is_null() && compare_values(type, c, wanted) == 0) return true;
  }
  return false;
}

}  // namespace

Value eval_arrcat(const Value& ctx, const Value& node, const Value& env, int depth) {
  Value l = eval(ctx, bound::arrcat::left(node), env, depth);
  Value r = eval(ctx, bound::arrcat::right(node), env, depth);
  if (f_ex_failed(ctx)) return Value();
  std::string_view mode = bound::arrcat::mode(node).text_view();
  if (mode == "append") {
    // A null array counts as empty here, and the element may itself be null, which gives an array
    // holding one null.
    if (l.is_null()) return array_of({Value::integer(1)}, {Value::integer(1)}, {r});
    return within_bounds(ctx, push(ctx, l, r, true));
  }
  // Prepending keeps the lower bound and so the last subscript of an array
  // whose bounds fit: unchecked, as PostgreSQL leaves it.
  if (mode == "prepend") return r.is_null() ? array_of({Value::integer(1)}, {Value::integer(1)}, {l}) : push(ctx, r, l, false);
  // For array with array, a null operand is skipped and not spread to the result; only two nulls
  // give null.
  if (l.is_null()) return r;
  if (r.is_null()) return l;
  return within_bounds(ctx, cat(ctx, l, r));
}

// Compares the arrays as plain sets of elements, ignoring dimensions, bounds and repeats: {1}
// contains {1,1}. Each element of one side is searched for in the other, so the cost grows with
// the product of the sizes.
Value eval_arrset(const Value& ctx, const Value& node, const Value& env, int depth) {
  Value l = eval(ctx, bound::arrset::left(node), env, depth);
  Value r = eval(ctx, bound::arrset::right(node), env, depth);
  if (l.is_null() || r.is_null() || f_ex_failed(ctx)) return Value();
  const Value& type = bound::arrset::element_type(node);
  std::string_view op = bound::arrset::op(node).text_view();
  if (op == "&&") {
    // Overlap is symmetric, so either side could drive the loop; the first shared element settles
    // it. An empty array overlaps nothing.
    for (const Value& x : elements(l)) {
      if (holds(type, elements(r), x)) return boolean(true);
    }
    return boolean(false);
  }
  const Value& container = op == "@>" ? l : r;
  const Value& contained = op == "@>" ? r : l;
  // An empty array is contained in every array, as the loop finds nothing missing. A null element
  // in the contained array makes the answer false, since holds never matches a null.
  for (const Value& x : elements(contained)) {
    if (!holds(type, elements(container), x)) return boolean(false);
  }
  return boolean(true);
}

}  // namespace expr

// Entry point for callers outside the expr namespace, who have computed the subscripts themselves.
// Each item of the list must be a [lower, upper, slice flag] record, as eval_subassign builds
// them, and a failure is left in the context with a null result.
rt::Value f_ex_assign_into(const rt::Value& ctx, int64_t type, const rt::Value& base, bool integer_first,
                           const rt::Value& subscripts, const rt::Value& value) {
  return expr::assign_into(ctx, type, base, integer_first, record_items(subscripts), value);
}

}  // namespace pg_library
