// The array functions: the inquiries (lengths and bounds of a dimension,
// number of dimensions, cardinality, the dimension text), splitting a text
// into an array, joining an array into a text, and searching and removing
// elements. An array is [dimension lengths, lower bounds, elements in
// row-major order]; the empty array has no dimensions.
#include <string>

#include "sql/binder/binder.h"
#include "sql/expressions/expressions.h"
#include "sql/expressions/generated/records.h"
#include "sql/expressions/internal/common.h"
#include "sql/expressions/internal/functions.h"
#include "sql/types/types.h"

namespace pg_library {
namespace expr {
namespace {

using rt::Value;

// Lengths and lower bounds run in parallel, one entry per dimension, so one index from dimension()
// serves both lists.
const rt::ValueList& lengths(const Value& a) { return record_items(rt::item_at(a, array_slot::kLengths)); }
const rt::ValueList& lowers(const Value& a) { return record_items(rt::item_at(a, array_slot::kLowerBounds)); }
const rt::ValueList& elements(const Value& a) { return record_items(rt::item_at(a, array_slot::kElements)); }

// The 0-based dimension of a 1-based SQL dimension number, or -1.
int64_t dimension(const Value& a, const Value& d) {
  // The range test comes before the narrowing to size_t: for a two-dimensional array, 2 gives
  // index 1, while 0, -1 and 3 give -1, which callers turn into NULL.
  int64_t k = int_arg(d);
  return k < 1 || k > int64_t(lengths(a).size()) ? -1 : k - 1;
}

Value f_array_length(const Value&, const Value&, const rt::ValueList& a) {
  int64_t d = dimension(a[0], a[1]);
  return d < 0 ? Value() : lengths(a[0])[size_t(d)];
}
Value f_array_lower(const Value&, const Value&, const rt::ValueList& a) {
  int64_t d = dimension(a[0], a[1]);
  return d < 0 ? Value() : lowers(a[0])[size_t(d)];
}
Value f_array_upper(const Value&, const Value&, const rt::ValueList& a) {
  int64_t d = dimension(a[0], a[1]);
  if (d < 0) return Value();
  // The bound is inclusive: lower bound -1 with length 3 ends at 1.
  return Value::integer(int_of(lowers(a[0])[size_t(d)]) + int_of(lengths(a[0])[size_t(d)]) - 1);
}
Value f_array_ndims(const Value&, const Value&, const rt::ValueList& a) {
  size_t n = lengths(a[0]).size();
  return n == 0 ? Value() : Value::integer(int64_t(n));
}
// Counts across all dimensions, so a 2 by 3 array gives 6; an empty array gives 0, where
// array_ndims gives NULL.
Value f_cardinality(const Value&, const Value&, const rt::ValueList& a) {
  return Value::integer(int64_t(elements(a[0]).size()));
}
Value f_array_dims(const Value&, const Value&, const rt::ValueList& a) {
  if (lengths(a[0]).empty()) return Value();
  std::string out;
  for (size_t i = 0; i < lengths(a[0]).size(); ++i) {
    int64_t low = int_of(lowers(a[0])[i]);
    // Lower bounds 1 and 0 with lengths 2 and 3 print as [1:2][0:2].
    out += "[" + std::to_string(low) + ":" + std::to_string(low + int_of(lengths(a[0])[i]) - 1) + "]";
  }
  return Value::text(out);
}

}  // namespace
}  // namespace expr

using rt::Value;

Value f_ex_string_to_array(const Value& string, const Value& delimiter, const Value& null_string) {
  std::string_view s = string.text_view();
  // Tested before the delimiter, since splitting an empty string on a delimiter would otherwise
  // yield one empty piece instead of an empty array.
  if (s.empty()) return Value::list({Value::list(), Value::list(), Value::list()});
  rt::ValueList pieces;
  // A null delimiter splits into single code points, not bytes, so multibyte characters stay
  // whole. An empty delimiter keeps the string as one piece; it must not reach the search loop,
  // where an empty match would never advance.
  if (delimiter.is_null()) {
    for (char32_t c : rt::text_code_points(string)) {
      std::u32string one(1, c);
      pieces.push_back(Value::text_points(reinterpret_cast<const uint32_t*>(one.data()), 1));
    }
  } else if (delimiter.text_view().empty()) {
    pieces.push_back(string);
  } else {
    std::string_view d = delimiter.text_view();
    size_t at = 0;
    for (size_t next; (next = s.find(d, at)) != std::string_view::npos; at = next + d.size()) {
      pieces.push_back(Value::text(s.substr(at, next - at)));
    }
    // The tail after the last delimiter is kept even when empty: "a,,b" gives a, an empty text and
    // b, and "a," gives a and an empty text.
    pieces.push_back(Value::text(s.substr(at)));
  }
  if (!null_string.is_null()) {
    for (Value& p : pieces) {
      // Only a piece equal to the whole marker becomes null, byte for byte and case-sensitively.
      if (p.text_view() == null_string.text_view()) p = Value();
    }
  }
  return f_ty_arr1(Value::list(std::move(pieces)));
}

namespace expr {
namespace {

// Only a null string makes the result NULL; a null delimiter or null marker has its own meaning
// and is passed on.
Value f_string_to_array(const Value&, const Value&, const rt::ValueList& a) {
  if (a[0].is_null()) return Value();
  return f_ex_string_to_array(a[0], a[1], a[2]);
}

// Elements are joined in stored order, so nested dimensions come out flat. The third argument is
// read unconditionally and must be present in the list, null when nulls are to be skipped.
Value f_array_to_string(const Value& ctx, const Value& node, const rt::ValueList& a) {
  if (a[0].is_null() || a[1].is_null()) return Value();
  Value element_type = f_ty_elem(Value::integer(argument_type(node, erec::array_to_string_arguments::kArray)));
  std::string out;
  bool any = false;
  for (const Value& e : elements(a[0])) {
    if (e.is_null() && a[2].is_null()) continue;
    // The separator depends on a flag, not on the index or on out being empty: skipped nulls leave
    // no separator, while a leading empty text still gets one after it.
    if (any) out.append(a[1].text_view());
    out.append(e.is_null() ? a[2].text_view() : f_ty_out_tz(element_type, e, f_ex_offset(ctx)).text_view());
    any = true;
    if (!within_text_budget(ctx, out.size())) return Value();
  }
  return Value::text(std::move(out));
}

// Unlike SQL equality, two nulls match, so a null can be searched for or removed; compare_values
// never sees a null.
bool same(const Value& type, const Value& a, const Value& b) {
  if (a.is_null() || b.is_null()) return a.is_null() && b.is_null();
  return compare_values(type, a, b) == 0;
}

Value f_array_position(const Value& ctx, const Value&, const rt::ValueList& a) {
  if (a[0].is_null()) return Value();
  if (lengths(a[0]).size() > 1) {
    fail(ctx, "0A000", "searching for elements in multidimensional arrays is not supported");
    return Value();
  }
  const rt::ValueList& items = elements(a[0]);
  for (size_t i = 0; i < items.size(); ++i) {
    // The result is a subscript, not an offset: with lower bound 0, a match on the third element
    // gives 2. The lower bound is read only inside the loop, because an empty array has none.
    if (same(a[2], items[i], a[1])) return Value::integer(int_of(lowers(a[0])[0]) + int64_t(i));
  }
  return Value();
}

Value f_array_remove(const Value& ctx, const Value&, const rt::ValueList& a) {
  if (a[0].is_null()) return Value();
  if (lengths(a[0]).size() > 1) {
    fail(ctx, "0A000", "removing elements from multidimensional arrays is not supported");
    return Value();
  }
  rt::ValueList kept;
  for (const Value& e : elements(a[0])) {
    if (!same(a[2], e, a[1])) kept.push_back(e);
  }
  // Removing everything must give the form without dimensions, not one dimension of length 0.
  if (kept.empty()) return Value::list({Value::list(), Value::list(), Value::list()});
  if (kept.size() == elements(a[0]).size()) return a[0];
  // The lower bound survives the removal. Braced lists evaluate left to right, so the size is read
  // before kept is moved from.
  return Value::list({Value::list({Value::integer(int64_t(kept.size()))}), Value::list({lowers(a[0])[0]}),
                      Value::list(std::move(kept))});
}

// Strict entries read their arguments without testing for null; those marked Own test for it
// themselves.
const FunctionEntry kArray[] = {
    {"array_length", Nulls::Strict, f_array_length},
    {"array_lower", Nulls::Strict, f_array_lower},
    {"array_upper", Nulls::Strict, f_array_upper},
    {"array_ndims", Nulls::Strict, f_array_ndims},
    {"cardinality", Nulls::Strict, f_cardinality},
    {"array_dims", Nulls::Strict, f_array_dims},
    {"string_to_array", Nulls::Own, f_string_to_array},
    {"array_to_string", Nulls::Own, f_array_to_string},
    {"array_position", Nulls::Own, f_array_position},
    {"array_remove", Nulls::Own, f_array_remove},
};

}  // namespace

FunctionFamily array_functions() { return {kArray, std::size(kArray)}; }

}  // namespace expr
}  // namespace pg_library
