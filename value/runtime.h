// The runtime operations (r_...) that generated-style code calls on values:
// kind tests and failures, the host bridge, lists, booleans, equality and
// ordering, integers of any size, texts and byte strings. Every operation
// tests the kinds of its operands on each call and raises ArgumentError with
// the runtime's fixed messages; nothing is converted silently.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "value/value.h"

namespace rt {

// ---- Kinds, failures and the bridge -------------------------------------------

Value r_kind(const Value& v);                 // "null", "bool", "int", "text", "bytes", "list", "other"
std::string_view kind_name(const Value& v) noexcept;
Value r_assert(const Value& condition, const Value& message);
Value r_require(const Value& condition, const Value& message, const Value& offset);
bool r_safe(int64_t n) noexcept;

// A host graph of values becomes runtime values (every list copied once,
// shared and cyclic lists kept so, every integer normalised) and back (lists
// copied the same way, every integer widened to a big integer).
Value r_import(const Value& host);
Value r_export(const Value& value);
// A library's host entry: the export of `call` on the import of `host`.
// Reference counts never free a cycle, so when the import or the answer may
// hold one (a list was reached twice), the lists that only they still hold
// are emptied once the call is over, on failure too.
Value r_run(const Value& host, Value (*call)(const Value&));
// A copy that shares no heap object with its source except immortal ones:
// every list, text, byte string and big integer is new, lists shared inside
// the source stay shared once inside the copy, and nothing is frozen. Only
// such a copy (or encoded bytes) may be handed to another thread, since
// reference counts are not atomic.
Value message_copy(const Value& value);
// The same hand-over for a value its sender gives up: the lists and leaves
// only the message holds are kept as they are (and opened), and only what is
// also held elsewhere is copied.
Value message_move(Value&& value);
// The leaf half of message_copy: a fresh copy of a text, byte string or big
// integer; any other value as it is.
Value detached_leaf(const Value& v);

// ---- Lists and booleans -----------------------------------------------------------

// The failures of the kind guards ("expected list", ...), out of line so
// that a guard in line is a test and a branch.
[[noreturn, gnu::cold]] void fail_expected_list();
[[noreturn, gnu::cold]] void fail_expected_boolean();
[[noreturn, gnu::cold]] void fail_expected_text();
[[noreturn, gnu::cold]] void fail_expected_bytes();

// The kind guards return their operand: a reference to it, or, for a
// temporary, the value itself, so that a guarded temporary never dangles.
inline const Value& r_list(const Value& v) {
  if (!v.is_list()) [[unlikely]] fail_expected_list();
  return v;
}
inline const Value& r_bool(const Value& v) {
  if (!v.is_bool()) [[unlikely]] fail_expected_boolean();
  return v;
}
inline Value r_list(Value&& v) { return r_list(static_cast<const Value&>(v)), std::move(v); }
inline Value r_bool(Value&& v) { return r_bool(static_cast<const Value&>(v)), std::move(v); }
inline Value r_list(const Value&& v) { return r_list(v); }
inline Value r_bool(const Value&& v) { return r_bool(v); }
int64_t r_index(const Value& index, int64_t length, bool inclusive = false);
// Checked item access for C++ callers: item i of a list, failing "expected
// list" or "index out of bounds". Records of untrusted shape are read this
// way, never through unchecked operator[].
inline const Value& item_at(const Value& list, size_t i) {
  const ValueList& items = r_list(list).items();
  if (i >= items.size()) fail_index_out_of_bounds();
  return items[i];
}
// An item of a temporary is copied out: a reference into it would dangle.
inline Value item_at(const Value&& list, size_t i) { return item_at(list, i); }
Value r_get(const Value& container, const Value& index);
Value r_put(const Value& list, const Value& index, const Value& value);
Value r_length(const Value& v);
Value r_append(const Value& list, const Value& value);
Value r_extend(const Value& list, const Value& other);
Value r_pop(const Value& list);
Value r_slice(const Value& list, const Value& start, const Value& end);
Value r_reverse(const Value& list);
Value r_not(const Value& a);
Value r_and(const Value& a, const Value& b);
Value r_or(const Value& a, const Value& b);
Value r_eq(const Value& a, const Value& b);
Value r_lt(const Value& a, const Value& b);

// Direct forms for C++ callers: the same tests and messages, native results.
bool eq(const Value& a, const Value& b);
bool lt(const Value& a, const Value& b);
inline bool truth(const Value& v) { return r_bool(v).as_bool(); }  // r_bool, as a C++ bool

// ---- Integers of any size (see value/bigint.h for the big form) -------------------

Value r_int(const Value& v);
Value r_big(const Value& v);
Value r_norm(const Value& big);
Value r_add(const Value& a, const Value& b);
Value r_sub(const Value& a, const Value& b);
Value r_mul(const Value& a, const Value& b);
Value r_div(const Value& a, const Value& b);
Value r_mod(const Value& a, const Value& b);
Value r_bit_and(const Value& a, const Value& b);
Value r_bit_or(const Value& a, const Value& b);
Value r_bit_xor(const Value& a, const Value& b);
Value r_shift_left(const Value& v, const Value& n);
Value r_shift_right(const Value& v, const Value& n);
Value r_integer_text(const Value& v);
Value r_decimal(const Value& t);

bool is_positive(const Value& v);  // "expected integer"
bool is_negative(const Value& v);  // "expected integer"
std::string integer_text(const Value& v);  // canonical decimal digits
// Whether a text is canonical decimal: "0", or an optional "-" and digits
// without a leading zero.
bool canonical_decimal(std::string_view text) noexcept;
// Reads canonical decimal text; "invalid integer spelling" otherwise.
Value decimal_value(std::string_view text);
// The value of an integer as int64 when it fits, else false.
bool to_int64(const Value& v, int64_t& out) noexcept;
Value unsigned_integer(uint64_t n);  // the runtime integer of n, normalised
int compare_integers(const Value& a, const Value& b);  // -1, 0, 1; "expected integer"
Value negate(const Value& v);  // -v, normalised

// ---- Texts and byte strings ----------------------------------------------------

inline const Value& r_text(const Value& v) {
  if (!v.is_text()) [[unlikely]] fail_expected_text();
  return v;
}
inline const Value& r_bytes(const Value& v) {
  if (!v.is_bytes()) [[unlikely]] fail_expected_bytes();
  return v;
}
inline Value r_text(Value&& v) { return r_text(static_cast<const Value&>(v)), std::move(v); }
inline Value r_bytes(Value&& v) { return r_bytes(static_cast<const Value&>(v)), std::move(v); }
inline Value r_text(const Value&& v) { return r_text(v); }
inline Value r_bytes(const Value&& v) { return r_bytes(v); }
Value r_text_join(const Value& list, const Value& separator);
Value r_text_points(const Value& text);
Value r_points_text(const Value& list);
Value r_utf8(const Value& text);
Value r_utf8_read(const Value& bytes);
Value r_hex(const Value& bytes);
Value r_unhex(const Value& text);
Value r_octets(const Value& list);
Value r_bytes_slice(const Value& bytes, const Value& start, const Value& end);
Value r_compare_bytes(const Value& a, const Value& b);
Value r_bytes_less(const Value& a, const Value& b);
Value r_text_compare(const Value& a, const Value& b);
Value r_sort_bytes_at(const Value& list);
Value r_flatten(const Value& tree);
Value f_uint_bytes(const Value& value, const Value& width);
Value f_unsigned(const Value& bytes);
Value f_power_two(const Value& n);

// Direct forms for C++ callers.
int text_compare(const Value& a, const Value& b);  // code-point order; "expected text"
std::string hex(std::string_view bytes);           // lower-case hexadecimal
// Writes the 2 * bytes.size() lower-case hexadecimal digits of the bytes to out.
void hex_to(std::string_view bytes, char* out) noexcept;
bool unhex(std::string_view text, std::string& out);  // either case; false when malformed
// Writes the text.size() / 2 octets of hexadecimal text to out; false when
// the text is malformed (out then holds garbage).
bool unhex_to(std::string_view text, char* out) noexcept;
// Up to 16 hexadecimal digits (an even number) as one big-endian word; false
// when the text is longer, odd or malformed.
bool hex_word(std::string_view text, uint64_t& out) noexcept;
// Strict UTF-8 (RFC 3629): true and the code-point count when well formed.
bool utf8_valid(std::string_view bytes, size_t* points = nullptr) noexcept;
// True when arrays and objects in JSON text nest deeper than `limit`. A scan
// of the bytes, not a parse (brackets inside strings do not count; malformed
// text is left to the parser), so it can run before a recursive reader or
// writer meets the text.
bool json_nested_deeper(std::string_view text, size_t limit) noexcept;
// A text's code points (scalar values, or lone surrogates when present).
std::u32string text_code_points(const Value& text);
std::u16string text_utf16(const Value& text);
// Joins texts, pairing a trailing high surrogate with a leading low one.
Value text_concat(const Value& a, const Value& b);

}  // namespace rt

namespace rt {

// Deep structural equality: lists item by item in order, scalars by r_eq
// ("equality requires scalar operands" for "other" values). Walks with an
// explicit stack; a list compared with itself is equal without a walk.
bool deep_equal(const Value& a, const Value& b);

}  // namespace rt
