// The four dispatchers every other stage relies on: text output, text input,
// binary send and the engine-wide three-way order. Each tests the type in a
// fixed order, the first match winning, and either handles the scalar kinds
// itself or hands the value to the family that owns the type: this folder's
// own, or the time and json stages' through their re-entries (types.h).
#include <cstdint>
#include <cstring>
#include <string>

#include "sql/storage/storage.h"
#include "sql/types/internal/common.h"
#include "sql/types/limits.h"
#include "sql/types/types.h"
#include "value/bigint.h"

namespace pg_library {
namespace {

using rt::Value;
using detail::small;

// The family of a type that this folder does not print, read or order.
bool family_of(const Value& type, Family& out) {
  // The out parameter is written only when the answer is true. On false it stays uninitialised, so
  // callers must test the result before reading it.
  int64_t t = small(type);
  // Json has no branch here although Family has a member for it. Its stored text prints and sends
  // through the generic fallbacks, and f_ty_in_tz names Family::Json itself when reading.
  if (f_ty_is_range(type)) out = Family::Range;
  else if (f_ty_is_multirange(type)) out = Family::Multirange;
  else if (f_ty_is_geo(type)) out = Family::Geometric;
  else if (t == oid::kDate) out = Family::Date;
  else if (t == oid::kTime) out = Family::Time;
  else if (t == oid::kTimestamp) out = Family::Timestamp;
  else if (t == oid::kTimestamptz) out = Family::Timestamptz;
  else if (t == oid::kInterval) out = Family::Interval;
  else if (t == oid::kJsonb) out = Family::Jsonb;
  else if (t == oid::kJsonpath) out = Family::Jsonpath;
  else if (f_ty_is_record(type)) out = Family::Record;
  else if (f_ty_is_array(type)) out = Family::Array;
  else return false;
  return true;
}

// The types whose values are handled as integers by output, input and send. regproc is on the list
// although its value may be text, so output and send test is_text() before treating the value as a
// number, and input takes regproc out earlier.
bool is_integer_type(int64_t t) {
  switch (t) {
    case oid::kInt2:
    case oid::kInt4:
    case oid::kInt8:
    case oid::kOid:
    case oid::kXid:
    case oid::kCid:
    case oid::kRegproc:
    case oid::kRegclass:
    case oid::kRegtype:
    case oid::kRegnamespace:
    case oid::kRegrole: return true;
    default: return false;
  }
}

// "char" input: the first code point, or one byte written as a backslash
// and three octal digits. Byte 0 is the empty text, an ASCII byte its
// character; a byte of 128 or more keeps its escape, which is also how it
// prints and casts to text.
bool octal_digit(char c) { return c >= '0' && c <= '7'; }

Value char_in(std::string_view v) {
  // Only a text of exactly four bytes counts as an escape. A longer one such as \1012 goes on to
  // the code point rule below and keeps just its backslash.
  if (v.size() == 4 && v[0] == '\\' && octal_digit(v[1]) && octal_digit(v[2]) && octal_digit(v[3])) {
    // Three octal digits reach 511, so the mask wraps the value into one byte: \777 is 7*64 + 7*8
    // + 7 = 511, which becomes 255.
    int byte = ((v[1] - '0') * 64 + (v[2] - '0') * 8 + (v[3] - '0')) & 0xFF;
    if (byte == 0) return Value::text("");
    if (byte < 128) return Value::text(std::string(1, static_cast<char>(byte)));
    // The escape is rebuilt from the masked byte rather than copied from the input, so equal bytes
    // have equal texts: \777 is stored as \377.
    const char escaped[] = {'\\', static_cast<char>('0' + (byte >> 6)), static_cast<char>('0' + ((byte >> 3) & 7)),
                            static_cast<char>('0' + (byte & 7))};
    return Value::text(std::string_view(escaped, 4));
  }
  // Takes the first byte and then the UTF-8 continuation bytes (10xxxxxx) after it, so a
  // multi-byte character is never split. "abc" gives "a", a two-byte letter gives both its bytes,
  // and empty input stays empty.
  size_t n = v.empty() ? 0 : 1;
  while (n < v.size() && (static_cast<unsigned char>(v[n]) & 0xC0) == 0x80) ++n;
  return Value::text(v.substr(0, n));
}

// A "char" value's byte for ordering: an escaped byte its value, the empty
// text 0, a character its first UTF-8 byte.
int char_byte(std::string_view v) {
  if (v.empty()) return 0;
  // A stored value of four bytes that starts with a backslash can only be an escape, because
  // char_in otherwise keeps one code point and a plain backslash is one byte long. \200 gives 2*64
  // = 128.
  if (v.size() == 4 && v[0] == '\\') return (v[1] - '0') * 64 + (v[2] - '0') * 8 + (v[3] - '0');
  return static_cast<unsigned char>(v[0]);
}

// Returns a failed result for the caller to pass on, unlike no_family below, which does not return
// at all.
Value unsupported_input(const Value& type) {
  return detail::fail("0A000", "input of type " + std::string(f_ty_name(type).text_view()) + " is not supported");
}

// Reads an integer in up to three steps: a check of the whole syntax, the short native path of
// f_ty_int_plain, and arithmetic of any size for what that path declines. Syntax comes first so
// that a later failure can only mean the number is out of range.
Value integer_in(const Value& type, const Value& text) {
  std::string_view given = detail::text_of(text);
  std::string_view t = detail::trim(given);
  // The index of the first digit: 1 after a sign, otherwise 0. Blank text gives 0 and a lone sign
  // gives 1, both equal to the length, so the next line marks them invalid.
  size_t i = t.empty() ? 0 : (t[0] == '+' || t[0] == '-');
  bool valid = i < t.size();
  for (size_t k = i; valid && k < t.size(); ++k) valid = t[k] >= '0' && t[k] <= '9';
  if (!valid) return Value::list({Value::boolean(false), f_ty_invalid(type, text)});
  // Null here does not mean an error. It means more than 15 digits or a value outside the type,
  // and the steps below tell the two apart.
  if (Value n = f_ty_int_plain(type, t); !n.is_null()) return detail::ok(n);
  if (small(type) == oid::kOid && t[0] == '-') {
    // A negative oid down to -2^31 reads as its unsigned 32-bit pattern.
    Value n = f_ty_int_plain(Value::integer(oid::kInt4), t);
    // For example -1 becomes 2^32 - 1 = 4294967295. Null means the number does not fit int4 or has
    // more than 15 digits, and it then goes through the general range check.
    if (!n.is_null()) {
      int64_t v = n.as_native();
      return detail::ok(Value::integer(v < 0 ? v + (int64_t{1} << 32) : v));
    }
  }
  std::string digits(t.substr(i));
  size_t lead = digits.find_first_not_of('0');
  // Strips leading zeros but leaves one digit when there is nothing else, so sixteen zeros become
  // "0" and decimal_value never gets an empty string.
  digits.erase(0, lead == std::string::npos ? digits.size() - 1 : lead);
  Value n = rt::decimal_value(digits);
  if (t[0] == '-') n = rt::negate(n);
  // Numbers of 16 digits or more are first judged here. 9223372036854775807 has 19 digits, so it
  // takes this path even though it fits int8. The message quotes the text as given, before
  // trimming.
  if (!f_ty_int_fits(type, n)) {
    return detail::fail("22003", "value " + detail::quoted(given) + " is out of range for type " +
                                     std::string(f_ty_name(type).text_view()));
  }
  return detail::ok(n);
}

// Parses, checks the value, then applies the type modifier. Each step works on the payload of the
// one before, so a failure has to return at once.
Value numeric_in(const Value& typmod, const Value& text) {
  Value parsed = f_ty_num_parse(text);
  if (!detail::succeeded(parsed)) {
    // A failed parse has two meanings: a text payload is reported as overflow with 22003, any
    // other payload as invalid syntax for numeric.
    if (detail::payload(parsed).is_text()) return detail::fail("22003", "value overflows numeric format");
    return Value::list({Value::boolean(false), f_ty_invalid(Value::integer(oid::kNumeric), text)});
  }
  Value checked = f_ty_num_check(detail::payload(parsed));
  if (!detail::succeeded(checked)) return checked;
  return f_ty_num_apply_typmod(detail::payload(checked), typmod);
}

// An interval's whole length in microseconds, a month counting 30 days.
Value interval_span(const Value& v) {
  // Built with the rt arithmetic rather than int64_t operators. One month and 30 days give the
  // same span and so compare equal, though they are stored differently.
  Value days = rt::r_add(rt::r_mul(rec::interval::months(v), Value::native(30)), rec::interval::days(v));
  // One day is 86400 * 1000000 = 86400000000 microseconds. The int64_t literal keeps that product
  // from being computed in int, where it would overflow.
  return rt::r_add(rt::r_mul(days, Value::integer(int64_t{86400} * 1000000)), rec::interval::micros(v));
}

// Being [[noreturn]], it lets the functions that return a value end in a call to it without a
// return statement.
[[noreturn]] void no_family(const Value& type) {
  rt::fail("no family routine for type " + std::string(f_ty_name(type).text_view()));
}

// Callers pass a family obtained from family_of, which never yields Json or Count, so those two
// labels lead to the failure at the end. The switch has no default, so a compiler with switch
// warnings enabled can point out a newly added Family member.
Value family_out(Family f, const Value& type, const Value& value, const Value& zone) {
  switch (f) {
    case Family::Range: return f_ty_range_out(type, value, zone);
    case Family::Multirange: return f_ty_mr_out(type, value, zone);
    case Family::Geometric: return f_ty_geo_out(type, value);
    case Family::Record: return f_ty_record_out(value, zone);
    case Family::Array: return f_ty_array_out(type, value, zone);
    case Family::Jsonb:
    case Family::Jsonpath: return f_js_type_out(type, value);
    case Family::Date:
    case Family::Time:
    case Family::Timestamp:
    case Family::Timestamptz:
    case Family::Interval: return f_ti_type_out(type, value, zone);
    case Family::Json:
    case Family::Count: break;
  }
  no_family(type);
}

// Records have no text input here: the expression stage reads them, since
// it knows the fields of a composite type.
Value family_in(Family f, const Value& type, const Value& typmod, const Value& text, const Value& zone) {
  // The only one of these switches where Json has a routine, because f_ty_in_tz passes that family
  // explicitly. Record ends in a returned 0A000 error rather than in no_family, since a user can
  // ask for it with ordinary text.
  switch (f) {
    case Family::Range: return f_ty_range_in(type, text, zone);
    case Family::Multirange: return f_ty_mr_in(type, text, zone);
    case Family::Geometric: return f_ty_geo_in(type, text);
    case Family::Array: return f_ty_array_in(type, typmod, text, zone);
    case Family::Json:
    case Family::Jsonb:
    case Family::Jsonpath: return f_js_type_in(type, text);
    case Family::Date:
    case Family::Time:
    case Family::Timestamp:
    case Family::Timestamptz:
    case Family::Interval: return f_ti_type_in(type, typmod, text, zone);
    case Family::Record:
    case Family::Count: break;
  }
  return unsupported_input(type);
}

// Takes no zone, unlike output. The family's result is returned as it is, so each family builds
// its whole binary form itself.
Value family_send(Family f, const Value& type, const Value& value) {
  switch (f) {
    case Family::Range: return f_ty_range_send(type, value);
    case Family::Multirange: return f_ty_mr_send(type, value);
    case Family::Geometric: return f_ty_geo_send(type, value);
    case Family::Record: return f_ty_record_send(value);
    case Family::Array: return f_ty_array_send(type, value);
    case Family::Jsonb:
    case Family::Jsonpath: return f_js_type_send(type, value);
    case Family::Date:
    case Family::Time:
    case Family::Timestamp:
    case Family::Timestamptz:
    case Family::Interval: return f_ti_type_send(type, value);
    case Family::Json:
    case Family::Count: break;
  }
  no_family(type);
}

// Dates, times and intervals are ordered by compare_values itself.
int family_compare(Family f, const Value& type, const Value& a, const Value& b) {
  switch (f) {
    case Family::Range: return detail::range_order(type, a, b);
    case Family::Multirange: return detail::multirange_order(type, a, b);
    case Family::Geometric: return static_cast<int>(f_ty_geo_cmp(type, a, b).as_native());
    case Family::Record: return static_cast<int>(f_ty_record_cmp(a, b).as_native());
    // The array comparison takes the element type, where the range, multirange and geometric ones
    // take the type itself.
    case Family::Array: return static_cast<int>(f_ty_array_cmp(f_ty_elem(type), a, b).as_native());
    case Family::Jsonb:
    case Family::Jsonpath: return f_js_type_compare(type, a, b);
    // The date and time families land here and would fail below, so compare_values must not route
    // them to this function.
    default: break;
  }
  rt::fail("no order for type " + std::string(f_ty_name(type).text_view()));
}

// Brings a comparison result down to -1, 0 or 1.
int sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

// Compares bytes as unsigned values, which std::string_view does for char, so 0x80 sorts after
// 0x7F. When one string is a prefix of the other, the shorter comes first.
int bytes_order(std::string_view a, std::string_view b) { return sign(a.compare(b)); }

}  // namespace

// Fifteen digits stay below 2^53: the value is native, read in place.
Value f_ty_int_plain(const Value& type, std::string_view t) {
  size_t i = !t.empty() && (t[0] == '+' || t[0] == '-');
  // Null tells the caller to use its slower path. Empty text, a lone sign and more than 15 digits
  // all end here. The largest value let through, 999999999999999, is below 2^53 =
  // 9007199254740992, so the loop cannot overflow.
  if (i == t.size() || t.size() - i > 15) return Value();
  int64_t v = 0;
  for (size_t k = i; k < t.size(); ++k) {
    if (t[k] < '0' || t[k] > '9') return Value();
    v = v * 10 + (t[k] - '0');
  }
  Value n = Value::integer(t[0] == '-' ? -v : v);
  // A value outside the type also gives null, so this function never reports an error itself and
  // the caller has to work out which case it has.
  return f_ty_int_fits(type, n) ? n : Value();
}

// Family types go first and get the zone. The scalar kinds below do not depend on it, which is why
// they ignore the parameter.
Value f_ty_out_tz(const Value& type, const Value& value, const Value& zone) {
  Family fam;
  if (family_of(type, fam)) return family_out(fam, type, value, zone);
  int64_t t = small(type);
  if (t == oid::kBool) return Value::text(rt::truth(value) ? "t" : "f");
  // regproc reads as text (its name) and prints as it was read.
  if (is_integer_type(t)) return value.is_text() ? value : Value::text(rt::integer_text(value));
  if (t == oid::kNumeric) return f_ty_num_text(value);
  if (t == oid::kBytea) return Value::text("\\x" + rt::hex(rt::r_bytes(value).bytes_view()));
  if (t == oid::kTid) {
    // A tid prints as its block and offset in parentheses, such as (0,1).
    return Value::text("(" + rt::integer_text(rec::tid::block(value)) + "," + rt::integer_text(rec::tid::offset(value)) +
                       ")");
  }
  if (t == oid::kUuid) return f_ty_uuid_text(value);
  if (t == oid::kFloat4 || t == oid::kFloat8) return f_ty_float_text(type, value, Value::native(1));
  // An enum prints its label. Its order field is used only for comparison.
  if (f_ty_is_enum(type)) return rec::enum_value::label(value);
  // What is left is returned unchanged: text kinds and json already hold the text they print.
  return value;
}

Value f_ty_out(const Value& type, const Value& value) { return f_ty_out_tz(type, value, Value::native(0)); }

// Returns a result that either succeeded with the value or failed with the error, so bad input
// comes back to the caller as data. The order of tests matters: plain integers, then families,
// then the switch over single types, then the remaining integer types.
Value f_ty_in_tz(const Value& type, const Value& typmod, const Value& text, const Value& zone) {
  rt::r_text(text);
  Family fam;
  int64_t t = small(type);
  // The common integer parameters skip the family tests.
  if (t == oid::kInt4 || t == oid::kInt8 || t == oid::kInt2) return integer_in(type, text);
  // Records are held back from the family route. They match no case of the switch and end in
  // unsupported_input.
  if (family_of(type, fam) && fam != Family::Record) return family_in(fam, type, typmod, text, zone);
  switch (t) {
    // A name that is too long is shortened, not refused.
    case oid::kName: return detail::ok(f_ty_name_cut(text));
    // These four accept any text as it stands. Because regproc is caught here, the is_integer_type
    // test further down never tries to read a function name as digits.
    case oid::kText:
    case oid::kUnknown:
    case oid::kRegproc:
    case oid::kRefcursor: return detail::ok(text);
    case oid::kChar: return detail::ok(char_in(text.text_view()));
    case oid::kVarchar: return f_ty_varchar_check(text, typmod, Value::boolean(false));
    case oid::kBpchar: return f_ty_bpchar_check(text, typmod, Value::boolean(false));
    case oid::kUuid: return f_ty_uuid_in(text);
    case oid::kFloat4:
    case oid::kFloat8: return f_ty_float_in(type, text);
    // family_of does not report json, so its family is given by hand here. The stored value still
    // prints through the text fallback of f_ty_out_tz.
    case oid::kJson: return family_in(Family::Json, type, typmod, text, zone);
    case oid::kBool: {
      Value b = f_ty_bool_text_value(text);
      if (b.is_null()) return Value::list({Value::boolean(false), f_ty_invalid(type, text)});
      return detail::ok(b);
    }
    case oid::kNumeric: return numeric_in(typmod, text);
    case oid::kBytea: return f_ty_bytea_in(text);
    case oid::kTid: return f_ty_tid_in(text);
    default: break;
  }
  // Reached by the integer types that the shortcut at the top leaves out, such as oid, xid and
  // regclass.
  if (is_integer_type(t)) return integer_in(type, text);
  return unsupported_input(type);
}

Value f_ty_in(const Value& type, const Value& typmod, const Value& text) {
  return f_ty_in_tz(type, typmod, text, Value::native(0));
}

// Three kinds of result leave this function: bytes built by a family or a type's own routine,
// fixed-width integers collected in out, and the output text for every type without a binary form
// of its own here.
Value f_ty_send(const Value& type, const Value& value) {
  Family fam;
  int64_t t = small(type);
  if (family_of(type, fam)) return family_send(fam, type, value);
  if (f_ty_is_enum(type)) return Value::bytes(rec::enum_value::label(value).text_view());
  std::string out;
  switch (t) {
    // The length 1 is given explicitly because a string_view made from "\x00" alone would stop at
    // the zero byte and be empty, and false would then send nothing.
    case oid::kBool: return Value::bytes(rt::truth(value) ? std::string_view("\x01", 1) : std::string_view("\x00", 1));
    case oid::kInt2: detail::put_be(out, value, 2); break;
    case oid::kInt8: detail::put_be(out, value, 8); break;
    case oid::kBytea:
    case oid::kUuid: return rt::r_bytes(value);
    case oid::kNumeric: return f_ty_num_send(value);
    // Six bytes in all, four for the block and then two for the offset. A reader depends on that
    // order.
    case oid::kTid:
      detail::put_be(out, rec::tid::block(value), 4);
      detail::put_be(out, rec::tid::offset(value), 2);
      break;
    // Floats are held as their IEEE bit patterns, so they are written like integers of the same
    // width with no conversion.
    case oid::kFloat4: detail::put_be(out, value, 4); break;
    case oid::kFloat8: detail::put_be(out, value, 8); break;
    default:
      // int4 and the oid-like types share the four-byte form. A regproc that holds a name is text
      // and cannot be written as a number, so it falls through to the text form below.
      if (is_integer_type(t) && !value.is_text()) {
        detail::put_be(out, value, 4);
        break;
      }
      return Value::bytes(f_ty_out(type, value).text_view());
  }
  return Value::bytes(std::move(out));
}

// The order that the other comparison entry points here end in for types that do not nest. The
// result is negative, zero or positive. Nulls are not handled here, so callers settle them first.
int compare_values(const Value& type, const Value& a, const Value& b) {
  int64_t t = small(type);
  if (f_ty_compares_as_integer(t)) return rt::compare_integers(a, b);
  Family fam;
  // fam has a meaning only when routed is true, which is why each later use tests routed first.
  // The lambda captures fam by reference and must not be called otherwise.
  bool routed = family_of(type, fam);
  auto routed_compare = [&]() { return family_compare(fam, type, a, b); };
  if (routed && (fam == Family::Range || fam == Family::Multirange || fam == Family::Geometric)) {
    return routed_compare();
  }
  if (t == oid::kNumeric) return static_cast<int>(f_ty_num_cmp(a, b).as_native());
  if (t == oid::kFloat4 || t == oid::kFloat8) {
    return f_ty_float_compare(type, a, b);
  }
  // family_of does route intervals, but family_compare has no order for them, so they are compared
  // here by total length: 1 month equals 30 days, and 24 hours equal 1 day.
  if (t == oid::kInterval) return rt::compare_integers(interval_span(a), interval_span(b));
  if (routed && fam == Family::Jsonb) return routed_compare();
  // Padding does not count for character(n), so 'ab' and 'ab  ' are equal. The other string types
  // keep their trailing spaces and are compared further down.
  if (t == oid::kBpchar) return rt::text_compare(f_ty_rtrim_spaces(a), f_ty_rtrim_spaces(b));
  // Enums sort by their stored order value, not by label. It is compared as a numeric, so it need
  // not be a whole number.
  if (f_ty_is_enum(type)) return static_cast<int>(f_ty_num_cmp(rec::enum_value::order(a), rec::enum_value::order(b)).as_native());
  if (routed && (fam == Family::Record || fam == Family::Jsonpath)) return routed_compare();
  if (t == oid::kChar) {
    int x = char_byte(a.text_view()), y = char_byte(b.text_view());
    if (x != y) return x < y ? -1 : 1;
    // Two different values can share a byte: \303 is 3*64 + 3 = 195, and a letter whose UTF-8 form
    // starts with 0xC3 also gives 195. The text comparison separates them, so only equal texts
    // compare as 0.
    return rt::text_compare(a, b);
  }
  if (f_ty_is_string(type) || t == oid::kJson) return rt::text_compare(a, b);
  // false sorts before true.
  if (t == oid::kBool) return rt::truth(a) == rt::truth(b) ? 0 : (rt::truth(a) ? 1 : -1);
  if (t == oid::kBytea || t == oid::kUuid) return bytes_order(rt::r_bytes(a).bytes_view(), rt::r_bytes(b).bytes_view());
  // The block decides first, and the offset counts only when the blocks are equal, so (1,9) comes
  // before (2,1).
  if (t == oid::kTid) {
    int c = rt::compare_integers(rec::tid::block(a), rec::tid::block(b));
    return c != 0 ? c : rt::compare_integers(rec::tid::offset(a), rec::tid::offset(b));
  }
  if (routed && fam == Family::Array) return routed_compare();
  // Types that matched none of the tests above are compared as integers. A date or time type that
  // the first test did not take also ends here, since only some families are routed.
  return rt::compare_integers(a, b);
}

// Wraps the result for callers that work with Value.
Value f_ty_compare(const Value& type, const Value& a, const Value& b) {
  return Value::native(compare_values(type, a, b));
}

namespace {

// Whether the type nests a walk: a record or an array other than the two
// vector types, whose members are plain integers.
bool nests(const Value& type) {
  // Decides which values have to carry a Walk. Ranges, json and the other families count as leaves
  // here even if they are built from parts.
  Family fam;
  if (!family_of(type, fam)) return false;
  return fam == Family::Record || (fam == Family::Array && !f_ty_is_vector(type));
}

}  // namespace

namespace detail {

// Entry point for printing a member inside a record or array. Nesting types pass on the same Walk,
// so depth and failure are tracked across the whole value, and everything else takes the ordinary
// route, which needs no Walk.
Value out_walk(const Value& type, const Value& value, const Value& zone, Walk& walk) {
  if (!nests(type)) return f_ty_out_tz(type, value, zone);
  return f_ty_is_record(type) ? record_out_walk(value, zone, walk) : array_out_walk(type, value, zone, walk);
}

Value send_walk(const Value& type, const Value& value, Walk& walk) {
  if (!nests(type)) return f_ty_send(type, value);
  return f_ty_is_record(type) ? record_send_walk(value, walk) : array_send_walk(type, value, walk);
}

// Arrays hand on their element type and records only the two values, matching the arguments
// family_compare uses at the outermost level.
int compare_walk(const Value& type, const Value& a, const Value& b, Walk& walk) {
  if (!nests(type)) return compare_values(type, a, b);
  return f_ty_is_record(type) ? record_cmp_walk(a, b, walk) : array_cmp_walk(f_ty_elem(type), a, b, walk);
}

}  // namespace detail

namespace {

// The members that nest, one level down per record or array: the same
// descent as output and send, without their texts.
void check_nesting(const Value& type, const Value& value, detail::Walk& walk) {
  // When enter() refuses, this returns without calling leave(). Only a successful enter() may be
  // paired with a leave(), or the depth would drift.
  if (value.is_null() || !nests(type) || !walk.enter()) return;
  rt::Budget budget = detail::text_budget();
  if (f_ty_is_record(type)) {
    // The types and values of a record are parallel lists: member i is checked with type i.
    const Value& types = rt::item_at(value, record_slot::kTypes);
    const rt::ValueList& values = rt::r_list(rt::item_at(value, record_slot::kValues)).items();
    for (size_t i = 0; i < values.size() && !walk.failed(); ++i) {
      budget.spend();
      check_nesting(rt::item_at(types, i), values[i], walk);
    }
  } else if (Value element = f_ty_elem(type); nests(element)) {
    // All elements share one type, so the test before this loop settles the question for the whole
    // array. An array of integers is never scanned, however long it is.
    for (const Value& e : rt::r_list(rt::item_at(value, array_slot::kElements)).items()) {
      budget.spend();
      check_nesting(element, e, walk);
      // Leaves the loop rather than the function, so that leave() below still balances the enter()
      // above.
      if (walk.failed()) break;
    }
  }
  walk.leave();
}

}  // namespace

// Returns null when the value can be walked without a fault, otherwise the fault recorded in the
// walk. A type that does not nest is answered without looking at the value.
Value f_ty_nesting_fault(const Value& type, const Value& value) {
  if (!nests(type)) return Value();
  detail::Walk walk;
  check_nesting(type, value, walk);
  // Only printing tells the length of a record's text; what it prints here
  // is dropped.
  if (!walk.failed() && f_ty_is_record(type) && !value.is_null()) {
    // Uses the walk that check_nesting has just brought back to its starting depth, so a fault met
    // while printing ends up in the same place. It is skipped after a failure, since the first
    // fault is already the answer.
    detail::out_walk(type, value, Value::native(0), walk);
  }
  return walk.fault;
}

// Compares and reports a nesting fault on the side. Check fault before relying on the order
// returned, because a number comes back even if the walk failed.
int compare_checked(const Value& type, const Value& a, const Value& b, Value& fault) {
  if (!f_ty_has_records(type)) return compare_values(type, a, b);
  detail::Walk walk;
  int c = detail::compare_walk(type, a, b, walk);
  // A fault that is already set is kept. A caller can pass the same variable through many
  // comparisons and find the first fault at the end.
  if (walk.failed() && fault.is_null()) fault = walk.fault;
  return c;
}

bool f_ty_has_records(const Value& type) {
  if (f_ty_is_record(type)) return true;
  // Looks one level down, at the element type of an array. The vector types are ruled out first,
  // since their members are plain integers.
  return f_ty_is_array(type) && !f_ty_is_vector(type) && f_ty_is_record(f_ty_elem(type));
}

Value f_ty_rtrim_spaces(const Value& text) {
  std::string_view t = detail::text_of(text);
  size_t end = t.size();
  // Eight spaces at a time first: a character(n) column's values are mostly
  // padding (pgbench's filler is 84 spaces), trimmed at every comparison.
  constexpr uint64_t kSpaces = 0x2020202020202020ULL;
  while (end >= sizeof(uint64_t)) {
    uint64_t word;
    // Copied with memcpy because the position need not be aligned for a 64-bit read. The eight
    // bytes of the constant are equal, so the test gives the same answer in either byte order.
    std::memcpy(&word, t.data() + end - sizeof(uint64_t), sizeof(uint64_t));
    if (word != kSpaces) break;
    // With "abc" and 84 spaces the length goes from 87 down to 7 in ten steps, and the byte loop
    // removes the last four spaces to leave 3.
    end -= sizeof(uint64_t);
  }
  while (end > 0 && t[end - 1] == ' ') --end;
  // Text without trailing spaces is returned as the same value, with no new string built. Text
  // made only of spaces becomes empty.
  return end == t.size() ? text : Value::text(t.substr(0, end));
}

// A name keeps at most kNameBytes bytes, cut before a character that would
// not fit whole.
Value f_ty_name_cut(const Value& text) {
  std::string_view t = detail::text_of(text);
  if (t.size() <= static_cast<size_t>(limits::kNameBytes)) return text;
  // The text is longer than the limit here, so t[end] exists. While the byte at the cut is a UTF-8
  // continuation byte the cut moves back, so a two-byte character that straddles the limit is
  // dropped whole and the name ends one byte short.
  size_t end = limits::kNameBytes;
  while (end > 0 && (static_cast<unsigned char>(t[end]) & 0xC0) == 0x80) --end;
  return Value::text(t.substr(0, end));
}

// Gives a string value with the padding of character(n) removed; values of other types pass
// through as they are.
Value f_ty_string_value(const Value& type, const Value& value) {
  return small(type) == oid::kBpchar ? f_ty_rtrim_spaces(value) : value;
}

}  // namespace pg_library
