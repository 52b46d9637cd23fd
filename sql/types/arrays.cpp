// Arrays: the text literal ({{1,2},{3,4}}, [0:1]={a,b}) read into
// [dimension lengths, lower bounds, elements in row-major order] and written
// back, the plain text of int2vector and oidvector, PostgreSQL's binary array
// form and the engine's order of arrays. Only the structure is handled here;
// every element goes through the dispatchers with the element type. Brace
// levels nest at most six deep, so the scan recurses at most six times.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "sql/types/internal/common.h"
#include "sql/types/types.h"

namespace pg_library {
namespace {

using rt::Value;
using detail::is_space;
using detail::small;

// Reads, writes, sends and compares arrays held as a list of lengths, lower bounds and flat
// elements. Text input runs in two passes: a recursive scan collects raw element texts and the
// count at each brace level, and only then are the texts converted by the element type. Output
// derives the braces back from the lengths. The walk variants take a caller's Walk so that nested
// values share one, and the plain entry points start a new one. Text and binary input of ordinary
// arrays both end in the same bounds check.
constexpr int kMaxDims = 6;

const Value& dims_of(const Value& a) { return rt::item_at(a, array_slot::kLengths); }
const Value& lows_of(const Value& a) { return rt::item_at(a, array_slot::kLowerBounds); }
const Value& elems_of(const Value& a) { return rt::item_at(a, array_slot::kElements); }

// An empty array has no dimensions at all, rather than one dimension of length 0, and the readers
// here return this shape whenever there are no elements.
Value empty_array() { return Value::list({Value::list(), Value::list(), Value::list()}); }

// The whole UTF-8 sequence that starts at i, for a message naming it.
std::string_view char_at(std::string_view t, size_t i) {
  unsigned char c = static_cast<unsigned char>(t[i]);
  // The length comes from the lead byte alone: 0xC3 gives 2, 0xE2 gives 3. If the text ends
  // sooner, substr returns what is left.
  size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  return t.substr(i, n);
}

std::string unexpected(std::string_view x) { return "Unexpected \"" + std::string(x) + "\" character."; }

// State shared by all brace levels of one literal. Once failed is set the levels stop without
// reading further, so detail describes the problem that ended the scan.
struct Scan {
  Scan(std::string_view text, rt::Budget& b) : t(text), budget(b) {}
  std::string_view t;
  rt::Budget& budget;
  // Items per brace level, indexed by depth. -1 means no level of that depth has closed yet; the
  // first to close sets the count and its siblings must match it.
  int64_t counts[kMaxDims + 1] = {-1, -1, -1, -1, -1, -1, -1};
  std::vector<Value> elements;  // texts, null for NULL
  bool failed = false;
  std::string detail;
  // The depth at which elements stand, fixed by the first element; -1 until then, and still -1
  // after "{}".
  int element_depth = -1;

  // Bytes come back as 0 to 255, so -1 can only mean the end of the text; a plain signed char
  // could make a byte of 0xFF look like the end.
  int peek(size_t i) const { return i < t.size() ? static_cast<unsigned char>(t[i]) : -1; }
  size_t skip_space(size_t i) {
    while (i < t.size() && is_space(t[i])) {
      budget.spend();
      ++i;
    }
    return i;
  }
  void record(std::string d) {
    failed = true;
    detail = std::move(d);
  }
};

Value malformed(std::string_view text, std::string detail) {
  return detail::fail("22P02", "malformed array literal: " + detail::quoted(text), std::move(detail));
}

// One element from its first character up to an unquoted comma or right
// brace, which is left for the level. A quoted element is the quoted text
// alone: text beside the quotes is refused, as PostgreSQL refuses it,
// rather than joined into another value.
size_t f_ty_arr_element(Scan& s, size_t i) {
  std::string text;
  // Length of the text up to the last character that must stay. Unquoted spaces are appended
  // without moving it, so "a b  " keeps the inner space and loses the trailing ones in the final
  // resize.
  size_t keep = 0;
  // marked records that a quote or backslash was seen, which rules out NULL; closed records that
  // the quoted part has ended, after which only spaces may precede the delimiter.
  bool marked = false, in_quotes = false, closed = false;
  for (;;) {
    s.budget.spend();
    int c = s.peek(i);
    if (c < 0) {
      s.record("Unexpected end of input.");
      return i;
    }
    if (closed && !is_space(static_cast<char>(c)) && c != ',' && c != '}') {
      s.record(c == '\\' ? unexpected("\\") : std::string("Unexpected array element."));
      return i;
    }
    // The caller has skipped leading spaces, so non-empty text here means that something real
    // stands before the quote, as in ab"c".
    if (c == '"' && !in_quotes && !text.empty()) {
      s.record("Unexpected array element.");
      return i;
    }
    if (c == '\\') {
      marked = true;
      if (s.peek(i + 1) < 0) {
        s.record("Unexpected end of input.");
        return i + 1;
      }
      // One byte is enough even before a multibyte character: its remaining bytes are neither
      // special nor spaces and follow through the ordinary path.
      text += s.t[i + 1];
      keep = text.size();
      i += 2;
      continue;
    }
    if (c == '"') {
      marked = true;
      closed = in_quotes;
      in_quotes = !in_quotes;
      ++i;
      continue;
    }
    if (!in_quotes) {
      if (c == '{') {
        s.record(unexpected("{"));
        return i;
      }
      if (c == ',' || c == '}') break;
    }
    text += static_cast<char>(c);
    // Quoted spaces count as content, and so do escaped ones, for which the backslash branch sets
    // keep itself.
    if (in_quotes || !is_space(static_cast<char>(c))) keep = text.size();
    ++i;
  }
  text.resize(keep);
  // Only a bare word is null, in any letter case: NULL and null give a null element, "NULL" in
  // quotes or \NULL gives the four-letter text. Setting bit 0x20 lowers an ASCII letter.
  bool null = !marked && text.size() == 4 && (text[0] | 0x20) == 'n' && (text[1] | 0x20) == 'u' &&
              (text[2] | 0x20) == 'l' && (text[3] | 0x20) == 'l';
  s.elements.push_back(null ? Value() : Value::text(std::move(text)));
  return i;
}

// One brace level from its left brace; returns the position after its
// closing brace (or where the failure was met).
size_t f_ty_arr_scan(Scan& s, size_t i, int depth) {
  // Tested before counts is indexed, and it also bounds the recursion. Depth starts at 0, so the
  // seventh opening brace is the one refused.
  if (depth >= kMaxDims) {
    s.record("Number of array dimensions exceeds the maximum allowed (6).");
    return i;
  }
  i = s.skip_space(i + 1);
  if (s.peek(i) == '}') {
    // Only the outermost braces may be empty: "{}" is the empty array, "{{}}" is an error.
    if (depth > 0) s.record(unexpected("}"));
    return i + 1;
  }
  int64_t items = 0;
  bool complete = false;
  while (!s.failed) {
    s.budget.spend();
    int c = s.peek(i);
    if (c == '{') {
      // Refuses a sub-array beside or below elements, as in {1,{2}}. The opposite mix, {{1},2}, is
      // caught in the element branch, where the depths differ.
      if (s.element_depth >= 0 && depth >= s.element_depth) s.record(unexpected("{"));
      else i = f_ty_arr_scan(s, i, depth + 1);
    } else if (c == '}' || c == ',') {
      // A delimiter where an item should start means an item is missing, as in {1,} or {,1}.
      s.record(unexpected(char_at(s.t, i)));
    } else if (c < 0) {
      s.record("Unexpected end of input.");
    } else {
      if (s.element_depth >= 0 && s.element_depth != depth)
        s.record("Multidimensional arrays must have sub-arrays with matching dimensions.");
      s.element_depth = depth;
      i = f_ty_arr_element(s, i);
    }
    ++items;
    if (s.failed) break;
    i = s.skip_space(i);
    c = s.peek(i);
    if (c == ',') {
      i = s.skip_space(i + 1);
    } else if (c == '}') {
      ++i;
      complete = true;
      break;
    } else if (c < 0) {
      s.record("Unexpected end of input.");
    } else {
      s.record(unexpected(char_at(s.t, i)));
    }
  }
  if (complete && !s.failed) {
    // In {{1,2},{3}} the first inner level stores 2 at depth 1; the second closes with 1 and
    // fails. In {{1,2},{3,4}} both inner levels agree and the outer one then stores 2 at depth 0.
    if (s.counts[depth] < 0) s.counts[depth] = items;
    else if (s.counts[depth] != items)
      s.record("Multidimensional arrays must have sub-arrays with matching dimensions.");
  }
  return i;
}

// An optional sign and one or more ASCII digits, of any size.
bool f_ty_arr_int(Scan& s, size_t& i, Value& out) {
  size_t from = i;
  if (s.peek(i) == '+' || s.peek(i) == '-') ++i;
  size_t digits = i;
  while (s.peek(i) >= '0' && s.peek(i) <= '9') {
    s.budget.spend();
    ++i;
  }
  if (i == digits) return false;
  std::string_view d = s.t.substr(digits, i - digits);
  size_t lead = d.find_first_not_of('0');
  // Drops leading zeros but leaves one digit when there is nothing else: "007" becomes "7" and
  // "000" becomes "0".
  d = lead == std::string_view::npos ? d.substr(d.size() - 1) : d.substr(lead);
  out = rt::decimal_value(d);
  if (s.t[from] == '-') out = rt::negate(out);
  return true;
}

Value f_ty_vector_in(const Value& type, const Value& element_type, const Value& text) {
  std::string_view t = detail::text_of(text);
  rt::Budget budget = detail::text_budget();
  Value values = Value::list();
  size_t i = 0;
  while (i < t.size()) {
    budget.spend();
    if (is_space(t[i])) {
      ++i;
      continue;
    }
    size_t from = i;
    while (i < t.size() && !is_space(t[i])) {
      budget.spend();
      ++i;
    }
    std::string_view token = t.substr(from, i - from);
    // sign is 0 or 1, the place where digits must begin, so a lone "+" fails the length test.
    // Tokens are never empty, which makes token[0] valid.
    size_t sign = token[0] == '+' || token[0] == '-';
    bool valid = sign < token.size() && token.find_first_not_of("0123456789", sign) == std::string_view::npos;
    if (!valid) {
      return detail::fail("22P02", "invalid input syntax for type " + std::string(f_ty_name(type).text_view()) +
                                       ": " + detail::quoted(t));
    }
    Value n = f_ty_in(element_type, Value::native(-1), Value::text(token));
    // The token is already known to be an optional sign and digits, so a refusal by the element
    // reader is reported as a range error rather than a syntax error.
    if (!detail::succeeded(n)) {
      return detail::fail("22003", "value " + detail::quoted(token) + " is out of range for type " +
                                       std::string(f_ty_name(element_type).text_view()));
    }
    values.items().push_back(detail::payload(n));
  }
  if (values.items().empty()) return detail::ok(empty_array());
  int64_t n = static_cast<int64_t>(values.items().size());
  // Vectors count from 0, unlike arrays read from braces, whose lower bound defaults to 1.
  return detail::ok(Value::list({Value::list({Value::integer(n)}), Value::list({Value::native(0)}), values}));
}

// An element's text as the array literal writes it.
void f_ty_arr_quote(std::string_view text, std::string& out) {
  // Without quotes an empty text would vanish between its delimiters and the text null, in any
  // case, would be read back as a null element.
  bool quote = text.empty() || (text.size() == 4 && (text[0] | 0x20) == 'n' && (text[1] | 0x20) == 'u' &&
                                (text[2] | 0x20) == 'l' && (text[3] | 0x20) == 'l');
  for (size_t i = 0; !quote && i < text.size(); ++i) {
    char c = text[i];
    quote = c == '"' || c == '\\' || c == '{' || c == '}' || c == ',' || is_space(c);
  }
  if (!quote) {
    out += text;
    return;
  }
  out += '"';
  for (size_t i = 0; i < text.size(); ++i) {
    // Nested arrays of records double their escapes at every level.
    if ((i + 1) % detail::kProbeBytes == 0) rt::cancellation_point();
    char c = text[i];
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

// Writes the element texts nested by the dimension lengths: the braces that
// open before an element and close after it follow from its index.
void f_ty_arr_nest(const std::vector<int64_t>& lengths, const std::vector<std::string>& texts, std::string& out,
                   rt::Budget& budget) {
  // stride[d] is the number of elements in one brace group at level d. Lengths {2,3} give strides
  // 6, 3, 1: element 0 opens two braces, element 2 closes one, element 3 opens one and element 5
  // closes two. No length may be 0, since the strides are divisors; array_out_walk returns "{}"
  // before that can happen.
  size_t n = lengths.size();
  std::vector<int64_t> stride(n + 1, 1);
  for (size_t d = n; d-- > 0;) {
    // A product too large for int64 is held at INT64_MAX, so the remainders below stay defined.
    if (__builtin_mul_overflow(stride[d + 1], lengths[d], &stride[d])) stride[d] = INT64_MAX;
  }
  for (size_t i = 0; i < texts.size(); ++i) {
    budget.spend();
    int64_t k = static_cast<int64_t>(i);
    for (size_t d = 0; d < n; ++d)
      if (k % stride[d] == 0) out += '{';
    out += texts[i];
    for (size_t d = 0; d < n; ++d)
      if ((k + 1) % stride[d] == 0) out += '}';
    if (i + 1 < texts.size()) out += ',';
  }
}

int64_t native_length(const Value& v) {
  int64_t n = 0;
  return rt::to_int64(v, n) && n > 0 ? n : 0;
}

// The order of two arrays: elements pairwise, then the element count, the
// dimension count, the lengths and the lower bounds.
int array_order(const Value& element_type, const Value& a, const Value& b, detail::Walk& walk) {
  const rt::ValueList& x = rt::r_list(elems_of(a)).items();
  const rt::ValueList& y = rt::r_list(elems_of(b)).items();
  rt::Budget budget = detail::text_budget();
  size_t common = x.size() < y.size() ? x.size() : y.size();
  for (size_t i = 0; i < common; ++i) {
    budget.spend();
    // A null sorts after every value and equals another null, so {1,NULL} comes after {1,2}. Nulls
    // are settled here and never reach the element comparison.
    int c = x[i].is_null() ? (y[i].is_null() ? 0 : 1)
                           : (y[i].is_null() ? -1 : detail::compare_walk(element_type, x[i], y[i], walk));
    if (c != 0) return c;
  }
  // Reached only when the common elements are equal, so {1,2} sorts before {1,2,3}, but {2} still
  // sorts after {1,2,3}.
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  const rt::ValueList& da = rt::r_list(dims_of(a)).items();
  const rt::ValueList& db = rt::r_list(dims_of(b)).items();
  if (da.size() != db.size()) return da.size() < db.size() ? -1 : 1;
  for (size_t d = 0; d < da.size(); ++d) {
    int c = rt::compare_integers(da[d], db[d]);
    if (c != 0) return c;
  }
  const rt::ValueList& la = rt::r_list(lows_of(a)).items();
  const rt::ValueList& lb = rt::r_list(lows_of(b)).items();
  for (size_t d = 0; d < la.size() && d < lb.size(); ++d) {
    int c = rt::compare_integers(la[d], lb[d]);
    if (c != 0) return c;
  }
  return 0;
}

}  // namespace

bool f_ty_is_vector(const Value& type) {
  int64_t t = small(type);
  return t == oid::kInt2Vector || t == oid::kOidVector;
}

Value f_ty_arr1(const Value& list) {
  size_t n = rt::r_list(list).items().size();
  if (n == 0) return empty_array();
  return Value::list({Value::list({Value::integer(static_cast<int64_t>(n))}), Value::list({Value::native(1)}), list});
}

Value f_ty_array_in(const Value& type, const Value& typmod, const Value& text, const Value& zone) {
  Value element_type = f_ty_elem(type);
  if (f_ty_is_vector(type)) return f_ty_vector_in(type, element_type, text);
  std::string_view t = detail::text_of(text);
  rt::Budget budget = detail::text_budget();
  Scan s(t, budget);
  std::vector<Value> given_lengths, given_lows;
  size_t i = s.skip_space(0);
  while (s.peek(i) == '[') {
    i = s.skip_space(i + 1);
    // A single number is an upper bound with the lower bound left at 1, so [3] means [1:3]. When a
    // colon follows, the number just read becomes the lower bound and the next one the upper.
    Value lower = Value::native(1), upper;
    if (!f_ty_arr_int(s, i, upper))
      return malformed(t, "\"[\" must introduce explicitly-specified array dimensions.");
    i = s.skip_space(i);
    if (s.peek(i) == ':') {
      i = s.skip_space(i + 1);
      lower = upper;
      if (!f_ty_arr_int(s, i, upper)) return malformed(t, "Missing array dimension value.");
      i = s.skip_space(i);
    }
    if (s.peek(i) != ']') return malformed(t, "Missing \"]\" after array dimensions.");
    // Both ends are included, so [0:1] has length 2. The bounds may have any number of digits
    // here; f_ty_array_check limits them at the end.
    Value length = rt::r_add(rt::r_sub(upper, lower), Value::native(1));
    if (rt::is_negative(length)) return detail::fail("2202E", "upper bound cannot be less than lower bound");
    given_lengths.push_back(length);
    given_lows.push_back(lower);
    i = s.skip_space(i + 1);
  }
  bool decorated = !given_lengths.empty();
  if (decorated) {
    if (s.peek(i) != '=') return malformed(t, "Missing \"=\" after array dimensions.");
    i = s.skip_space(i + 1);
  }
  if (s.peek(i) != '{') return malformed(t, "Array value must start with \"{\" or dimension information.");
  i = f_ty_arr_scan(s, i, 0);
  if (s.failed) return malformed(t, std::move(s.detail));
  if (s.skip_space(i) < t.size()) return malformed(t, "Junk after closing right brace.");
  // Levels 0 to element_depth each closed at least once in a successful scan, so their counts are
  // set. "{}" leaves n at 0.
  size_t n = static_cast<size_t>(s.element_depth + 1);
  Value lengths = Value::list(), lows = Value::list();
  for (size_t d = 0; d < n; ++d) {
    lengths.items().push_back(Value::integer(s.counts[d]));
    lows.items().push_back(Value::native(1));
  }
  if (decorated) {
    // The number of dimensions is compared first, since the loop then indexes given_lengths up to
    // n. A decoration never reshapes the contents; once it agrees with them, it supplies just the
    // lower bounds.
    bool same = given_lengths.size() == n;
    for (size_t d = 0; same && d < n; ++d) same = rt::compare_integers(given_lengths[d], Value::integer(s.counts[d])) == 0;
    if (!same) return malformed(t, "Specified array dimensions do not match array contents.");
    for (size_t d = 0; d < n; ++d) lows.items()[d] = given_lows[d];
  }
  Value elements = Value::list();
  elements.items().reserve(s.elements.size());
  for (const Value& e : s.elements) {
    budget.spend();
    if (e.is_null()) {
      elements.items().push_back(e);
      continue;
    }
    Value r = f_ty_in_tz(element_type, typmod, e, zone);
    // The element's own error is returned unchanged. Structural errors take precedence, because
    // conversion starts only after the whole literal has been scanned.
    if (!detail::succeeded(r)) return r;
    elements.items().push_back(detail::payload(r));
  }
  if (n == 0) return detail::ok(empty_array());
  return f_ty_array_check(Value::list({lengths, lows, elements}));
}

namespace detail {

Value array_out_walk(const Value& type, const Value& array, const Value& zone, Walk& walk) {
  const rt::ValueList& elements = rt::r_list(elems_of(array)).items();
  rt::Budget budget = detail::text_budget();
  std::string out;
  // Vectors are written as bare integers with spaces between them, without braces or bounds, which
  // is the form f_ty_vector_in reads.
  if (f_ty_is_vector(type)) {
    for (size_t i = 0; i < elements.size(); ++i) {
      budget.spend();
      if (i > 0) out += ' ';
      out += rt::integer_text(elements[i]);
    }
    return Value::text(std::move(out));
  }
  const rt::ValueList& dims = rt::r_list(dims_of(array)).items();
  const rt::ValueList& lows = rt::r_list(lows_of(array)).items();
  std::vector<int64_t> lengths;
  for (const Value& d : dims) lengths.push_back(native_length(d));
  // An array with a dimension of length 0 holds nothing, as the empty array.
  if (dims.empty() || std::find(lengths.begin(), lengths.end(), 0) != lengths.end()) return Value::text("{}");
  bool decorate = false;
  // One lower bound other than 1 makes every dimension appear in the prefix, since a reader needs
  // all of them or none.
  for (size_t d = 0; d < dims.size() && d < lows.size(); ++d) {
    if (rt::compare_integers(lows[d], Value::native(1)) == 0) continue;
    decorate = true;
    break;
  }
  if (decorate) {
    for (size_t d = 0; d < dims.size() && d < lows.size(); ++d) {
      // The inverse of the length computed on input: lower bound 0 and length 2 give upper bound
      // 1, written [0:1]=.
      Value upper = rt::r_sub(rt::r_add(lows[d], dims[d]), Value::native(1));
      out += "[" + rt::integer_text(lows[d]) + ":" + rt::integer_text(upper) + "]";
    }
    out += '=';
  }
  // The returns above happen before the walk is entered and need no leave; from here on, each path
  // leaves exactly once.
  if (!walk.enter()) return Value::text("");
  std::vector<std::string> texts;
  texts.reserve(elements.size());
  Value element_type = f_ty_elem(type);
  for (const Value& e : elements) {
    budget.spend();
    std::string text;
    // Null is written bare, while an element whose text is null passes through f_ty_arr_quote and
    // gains quotes, so reading the literal back keeps the two apart.
    if (e.is_null()) text = "NULL";
    else f_ty_arr_quote(out_walk(element_type, e, zone, walk).text_view(), text);
    texts.push_back(std::move(text));
    if (walk.failed()) break;
  }
  walk.leave();
  if (walk.failed()) return Value::text("");
  f_ty_arr_nest(lengths, texts, out, budget);
  return Value::text(std::move(out));
}

Value array_send_walk(const Value& type, const Value& array, Walk& walk) {
  if (!walk.enter()) return Value::bytes("");
  Value element_type = f_ty_elem(type);
  const rt::ValueList& dims = rt::r_list(dims_of(array)).items();
  const rt::ValueList& lows = rt::r_list(lows_of(array)).items();
  const rt::ValueList& elements = rt::r_list(elems_of(array)).items();
  rt::Budget budget = detail::text_budget();
  bool has_null = false;
  // The null flag stands in the header ahead of the elements, so they are scanned once before
  // anything is written.
  for (const Value& e : elements) has_null = has_null || e.is_null();
  std::string out;
  // Every header field takes four bytes: dimension count, null flag and element type, then a
  // length and a lower bound per dimension. The int4 array {1,NULL} takes 12 + 8 bytes of header,
  // 4 + 4 for the 1 and 4 for the null, 32 in all.
  detail::put_be(out, Value::integer(static_cast<int64_t>(dims.size())), 4);
  detail::put_be(out, Value::native(has_null ? 1 : 0), 4);
  detail::put_be(out, element_type, 4);
  for (size_t d = 0; d < dims.size(); ++d) {
    detail::put_be(out, dims[d], 4);
    detail::put_be(out, d < lows.size() ? lows[d] : Value::native(1), 4);
  }
  for (size_t i = 0; i < elements.size() && !walk.failed(); ++i) {
    const Value& e = elements[i];
    budget.spend();
    if (e.is_null()) {
      // A length of -1 with no bytes after it marks a null, whereas an empty value has length 0.
      detail::put_be(out, Value::native(-1), 4);
      continue;
    }
    Value b = send_walk(element_type, e, walk);
    std::string_view bytes = rt::r_bytes(b).bytes_view();
    detail::put_be(out, Value::integer(static_cast<int64_t>(bytes.size())), 4);
    out += bytes;
  }
  walk.leave();
  return Value::bytes(std::move(out));
}

int array_cmp_walk(const Value& element_type, const Value& a, const Value& b, Walk& walk) {
  // A refused entry returns 0, the same number as equality, and must not be matched by a leave.
  if (!walk.enter()) return 0;
  int c = array_order(element_type, a, b, walk);
  walk.leave();
  return c;
}

}  // namespace detail

Value f_ty_array_out(const Value& type, const Value& array, const Value& zone) {
  detail::Walk walk;
  return detail::array_out_walk(type, array, zone, walk);
}

Value f_ty_array_send(const Value& type, const Value& array) {
  detail::Walk walk;
  return detail::array_send_walk(type, array, walk);
}

Value f_ty_array_cmp(const Value& element_type, const Value& a, const Value& b) {
  detail::Walk walk;
  return Value::native(detail::array_cmp_walk(element_type, a, b, walk));
}

Value f_ty_array_check(const Value& array) {
  const rt::ValueList& dims = rt::r_list(dims_of(array)).items();
  const rt::ValueList& lows = rt::r_list(lows_of(array)).items();
  for (size_t d = 0; d < dims.size() && d < lows.size(); ++d) {
    if (rt::compare_integers(lows[d], Value::integer(INT32_MIN)) < 0 ||
        rt::compare_integers(lows[d], Value::integer(INT32_MAX)) > 0) {
      return detail::fail("22003", "array bound is out of integer range");
    }
    // Checks the index just past the last element, not the last one: lower bound 2147483646 with
    // length 1 passes, 2147483647 with length 1 does not.
    if (rt::compare_integers(rt::r_add(lows[d], dims[d]), Value::integer(INT32_MAX)) > 0) {
      return detail::fail("54000", "array lower bound is too large: " + rt::integer_text(lows[d]));
    }
  }
  return detail::ok(array);
}

}  // namespace pg_library
