// Float text, input, sort keys and casts. Output is the shortest decimal that
// reads back to the same bits, or P correctly rounded significant digits
// (ties to even on the exact value), both from the standard library's
// exact conversions (std::to_chars); input checks the text's form here and
// leaves the correctly rounded conversion of the exact decimal to
// std::from_chars, after the range tests that bound the exponent.
#include <bit>
#include <charconv>
#include <cstring>
#include <string>

#include "sql/types/internal/common.h"
#include "sql/types/internal/float_format.h"
#include "sql/types/types.h"
#include "value/bigint.h"
#include "value/decimal.h"

namespace pg_library {
namespace {

using rt::Value;
using detail::Format;
using detail::format_of;

// Significant digits of a finite non-zero value: the digit text (no point)
// and the decimal exponent of its first digit. precision < 0 asks for the
// shortest round trip.
template <typename F>
void digits_of(F x, int precision, std::string& digits, int& exponent) {
  // The fixed buffer is enough up to 40 digits: 40 digits, a point and an exponent such as e+308
  // take 46 characters. A larger precision moves to the string, whose 16 spare characters hold the
  // point and exponent.
  char buf[64];
  std::string big;
  char* first = buf;
  char* last = buf + sizeof buf;
  if (precision > 40) {
    big.resize(static_cast<size_t>(precision) + 16);
    first = big.data();
    last = first + big.size();
  }
  // to_chars counts the digits after the point, so P significant digits are asked for as P - 1.
  // For 1234.5 with precision 3 it writes 1.23e+03, which gives the digits "123" and the exponent
  // 3.
  std::to_chars_result r = precision < 0 ? std::to_chars(first, last, x, std::chars_format::scientific)
                                         : std::to_chars(first, last, x, std::chars_format::scientific, precision - 1);
  const char* p = first;
  if (*p == '-') ++p;
  digits.clear();
  for (; p < r.ptr && *p != 'e'; ++p)
    if (*p != '.') digits += *p;
  // Scientific form writes a sign even for a positive exponent, so after the 'e' there is one sign
  // character, which the loop's initial ++p steps over.
  ++p;  // 'e'
  bool negative = *p == '-';
  int e = 0;
  for (++p; p < r.ptr; ++p) e = e * 10 + (*p - '0');
  exponent = negative ? -e : e;
}

// Dropping trailing zeros leaves the exponent of the first digit as it was: "1500" with exponent 3
// becomes "15", still with exponent 3. One digit is kept, so the text never becomes empty.
void strip_zeros(std::string& digits) {
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

// Writes the digits d[0..n) whose first has the decimal exponent X, in
// positional notation when -4 <= X < P, else as d.ddde+XX; returns the end.
char* layout(const char* d, int n, int X, int P, char* o) {
  // x is the exponent of the last digit and tells where the point falls. The digits 12345 with X =
  // 2 give x = -2 and the text 123.45.
  int x = X - n + 1;
  if (X >= -4 && X < P) {
    // All digits lie left of the point, so the gap is filled with zeros: "15" with X = 3 has x = 2
    // and prints 1500.
    if (x >= 0) {
      std::memcpy(o, d, static_cast<size_t>(n));
      o += n;
      std::memset(o, '0', static_cast<size_t>(x));
      return o + x;
    }
    // Here x < 0, so at least one digit remains for the right of the point and the text cannot end
    // in a bare point.
    if (X >= 0) {
      std::memcpy(o, d, static_cast<size_t>(X + 1));
      o += X + 1;
      *o++ = '.';
      std::memcpy(o, d + X + 1, static_cast<size_t>(n - X - 1));
      return o + (n - X - 1);
    }
    *o++ = '0';
    *o++ = '.';
    // The digits start after -X - 1 zeros: "15" with X = -3 prints 0.0015.
    std::memset(o, '0', static_cast<size_t>(-X - 1));
    o += -X - 1;
    std::memcpy(o, d, static_cast<size_t>(n));
    return o + n;
  }
  *o++ = d[0];
  // A single digit is written without a point, as in 1e+20.
  if (n > 1) {
    *o++ = '.';
    std::memcpy(o, d + 1, static_cast<size_t>(n - 1));
    o += n - 1;
  }
  *o++ = 'e';
  *o++ = X < 0 ? '-' : '+';
  // The exponent has at least two digits and gets a third when it needs one: 6 prints as e+06 and
  // 308 as e+308.
  int a = X < 0 ? -X : X;
  if (a >= 100) *o++ = static_cast<char>('0' + a / 100);
  *o++ = static_cast<char>('0' + a / 10 % 10);
  *o++ = static_cast<char>('0' + a % 10);
  return o;
}

// A positive extra asks for the shortest form; otherwise base_precision + extra digits are
// printed. In the shortest form base_precision still sets P, the limit where layout turns to
// exponents, so a double of 1e15 prints as 1e+15 although all its digits would fit.
template <typename F, typename U>
void text_of(U bits, int extra, int base_precision, std::string& out) {
  constexpr int width = sizeof(U) * 8;
  constexpr U sign = U{1} << (width - 1);
  constexpr U inf = width == 64 ? U(0x7FF0000000000000ull) : U(0x7F800000u);
  // Without the sign bit, patterns compare as plain integers in the order of their magnitudes, and
  // whatever lies above infinity is a NaN. That test comes before the sign is written, so a NaN
  // with its sign bit set still prints as NaN.
  U m = bits & (sign - 1);
  if (m > inf) {
    out += "NaN";
    return;
  }
  if (bits & sign) out += '-';
  if (m == inf) {
    out += "Infinity";
    return;
  }
  // Zero is settled here, after the sign, so negative zero prints as -0.
  if (m == 0) {
    out += '0';
    return;
  }
  F x = std::bit_cast<F>(m);
  int P = base_precision;
  // At least one digit is kept: a base of 15 with extra = -20 gives P = 1.
  if (extra <= 0) P = P + extra < 1 ? 1 : P + extra;
  // P is at most 15 here and a shortest form has at most 17 digits.
  char buf[48];
  std::to_chars_result r = extra > 0 ? std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific)
                                     : std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, P - 1);
  char digits[32];
  int n = 0;
  const char* p = buf;
  for (; p < r.ptr && *p != 'e'; ++p)
    if (*p != '.') digits[n++] = *p;
  // p stands on the 'e', so p[1] is the exponent's sign and p += 2 moves to its first digit.
  bool negative = p + 1 < r.ptr && p[1] == '-';
  int X = 0;
  for (p += 2; p < r.ptr; ++p) X = X * 10 + (*p - '0');
  if (negative) X = -X;
  while (n > 1 && digits[n - 1] == '0') --n;
  // Positional notation needs X < P, and P is at most 15, so zeros cannot pad the text past this
  // buffer; the longest positional form is "0.000" followed by 17 digits.
  char text[64];
  char* end = layout(digits, n, X, P, text);
  out.append(text, static_cast<size_t>(end - text));
}

// The digit pair [digits, exponent] of the value digits x 10^exponent.
Value digit_pair(const Format& f, const Value& bits, int precision) {
  // The sign is removed first, so the pair describes the absolute value and a caller that needs
  // the sign has to restore it, as float_to_numeric does.
  Value magnitude = f_fp_magnitude(f.wide ? f_fp_binary64() : f_fp_binary32(), bits);
  uint64_t m = 0;
  rt::to_uint64(magnitude, m);
  uint64_t inf = f.inf();
  if (m == 0 || m >= inf) rt::fail("digits of a float need a finite non-zero value");
  std::string digits;
  int X = 0;
  if (f.wide) {
    digits_of(std::bit_cast<double>(m), precision, digits, X);
  } else {
    digits_of(std::bit_cast<float>(static_cast<uint32_t>(m)), precision, digits, X);
  }
  // Only the shortest form is stripped; a requested precision keeps its full digit count. For 1.5
  // the shortest pair is [15, -1], while four digits give [1500, -3].
  if (precision < 0) strip_zeros(digits);
  int x = X - static_cast<int>(digits.size()) + 1;
  return Value::list({rt::decimal_value(digits), Value::integer(x)});
}

// The list holds the status word first and the bits second. The words parse uses are "ok",
// "invalid", "overflow" and "underflow", and f_ty_float_in branches on them.
Value parse_result(const char* status, Value bits) { return Value::list({Value::text(status), std::move(bits)}); }

// The pattern of a finite text already checked for form: digits with one
// optional point, then an optional exponent whose magnitude fits an int.
uint64_t convert(const Format& f, const std::string& text, bool negative) {
  // The text comes without a sign; the sign bit is added to the converted magnitude, so a negative
  // value rounds exactly like its positive twin.
  if (f.wide) {
    double d = 0;
    std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), d);
    // UINT64_MAX marks a result out of range. It cannot be mistaken for a converted value, because
    // as a double it is a NaN pattern and a float's pattern fits in 32 bits. Which end was passed
    // is left to parse, which still knows the exponent.
    if (r.ec == std::errc::result_out_of_range) return UINT64_MAX;
    uint64_t b = std::bit_cast<uint64_t>(d);
    return negative ? b | f.sign_bit() : b;
  }
  float x = 0;
  std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), x);
  if (r.ec == std::errc::result_out_of_range) return UINT64_MAX;
  uint64_t b = std::bit_cast<uint32_t>(x);
  return negative ? b | f.sign_bit() : b;
}

// Only text is folded, so word has to be given in lower case.
bool ascii_equal_folded(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != word[i]) return false;
  }
  return true;
}

// The text must be consumed to its end, and blanks are not skipped here, so a caller that allows
// them trims first.
Value parse(const Format& f, std::string_view t) {
  bool negative = false;
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  uint64_t sign = negative ? f.sign_bit() : 0;
  if (ascii_equal_folded(t, "inf") || ascii_equal_folded(t, "infinity")) {
    return parse_result("ok", rt::unsigned_integer(sign | f.inf()));
  }
  // A sign before nan is accepted and dropped, so "-nan" gives the same bits as "nan".
  if (ascii_equal_folded(t, "nan")) return parse_result("ok", rt::unsigned_integer(f.nan()));
  rt::Budget budget = detail::text_budget();
  std::string digits;
  size_t i = 0;
  int64_t x = 0, count = 0, significant = 0;
  // Collects digits without leading zeros and lowers x for each one after the point, including
  // zeros not kept. For "0.0250e3" the digits are "250" and x is -4; the exponent makes it -1, so
  // X = -1 + 3 - 1 = 1, and 250e-1 is 25.
  auto digit_run = [&](bool fraction) {
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      budget.spend();
      ++count;
      if (fraction) --x;
      if (significant > 0 || t[i] != '0') {
        ++significant;
        digits += t[i];
      }
      ++i;
    }
  };
  digit_run(false);
  if (i < t.size() && t[i] == '.') {
    ++i;
    digit_run(true);
  }
  // One digit on either side of the point is enough: ".5" and "5." pass, while an empty text, a
  // lone sign or "." does not.
  if (count == 0) return parse_result("invalid", Value::native(0));
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool down = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) down = t[i++] == '-';
    if (i >= t.size() || t[i] < '0' || t[i] > '9') return parse_result("invalid", Value::native(0));
    int64_t exponent = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      budget.spend();
      // The value stops growing once it reaches 1000000000, so it stays below 10^10 and cannot
      // overflow, while the remaining digits are still consumed so that the end-of-text test below
      // holds.
      if (exponent < 1000000000) exponent = exponent * 10 + (t[i] - '0');
      ++i;
    }
    x += down ? -exponent : exponent;
  }
  if (i < t.size()) return parse_result("invalid", Value::native(0));
  // Zero leaves before the range tests, so "0e999999" is zero and not an overflow. The sign is
  // kept.
  if (significant == 0) return parse_result("ok", rt::unsigned_integer(sign));
  // Leading zeros were dropped, so the digits are the significant ones,
  // worth digits x 10^x.
  int64_t X = x + significant - 1;
  // 30103 / 100000 approximates log10(2) and turns binary exponents into decimal ones. The margins
  // make these bounds loose: they settle hopeless exponents early, and texts near the limits go on
  // to the exact conversion, which decides.
  int64_t high = (f.emax() + f.p) * 30103 / 100000 + 2;
  int64_t low = -((-f.emin()) * 30103 / 100000) - 3;
  if (X > high) return parse_result("overflow", rt::unsigned_integer(sign | f.inf()));
  if (X < low) return parse_result("underflow", rt::unsigned_integer(sign));
  std::string text = digits + "e" + std::to_string(x);
  uint64_t b = convert(f, text, negative);
  if (b == UINT64_MAX) {
    // A failed conversion is near one end of the range, so the sign of the decimal exponent tells
    // which end it is.
    if (X > 0) return parse_result("overflow", rt::unsigned_integer(sign | f.inf()));
    return parse_result("underflow", rt::unsigned_integer(sign));
  }
  return parse_result("ok", rt::unsigned_integer(b));
}

// Any type other than kFloat4 is treated as binary64, so callers have to make sure the type is a
// float.
Format format_for(const Value& type) { return detail::small(type) == oid::kFloat4 ? detail::kBinary32 : detail::kBinary64; }

Value format_value(const Format& f) { return f.wide ? f_fp_binary64() : f_fp_binary32(); }

}  // namespace

namespace fp {

// The base precisions are 15 digits for a double and 6 for a float, the same counts
// float_to_numeric uses.
void text64(uint64_t bits, int extra, std::string& out) { text_of<double>(bits, extra, 15, out); }
void text32(uint32_t bits, int extra, std::string& out) { text_of<float>(bits, extra, 6, out); }

}  // namespace fp

Value f_ty_float_format(const Value& type) { return format_value(format_for(type)); }

Value f_ty_float_text(const Value& type, const Value& bits, const Value& extra_float_digits) {
  Format f = format_for(type);
  uint64_t b = 0;
  // A 32-bit type refuses a pattern with higher bits set, because the cast below would silently
  // drop them.
  if (!rt::to_uint64(rt::r_int(bits), b) || (!f.wide && b > 0xFFFFFFFFull)) rt::fail("float bit pattern out of range");
  int64_t e = detail::small(extra_float_digits);
  // The clamp makes the narrowing to int lossless and changes no output: any positive value means
  // shortest, and anything as low as -1000 already ends at one digit.
  int extra = e > 1000 ? 1000 : (e < -1000 ? -1000 : static_cast<int>(e));
  std::string out;
  if (f.wide) {
    fp::text64(b, extra, out);
  } else {
    fp::text32(static_cast<uint32_t>(b), extra, out);
  }
  return Value::text(std::move(out));
}

// The precision -1 selects the shortest round trip in digits_of and the stripping of zeros in
// digit_pair.
Value f_fp_shortest(const Value& format, const Value& bits) { return digit_pair(format_of(format), bits, -1); }

Value f_fp_digits(const Value& format, const Value& bits, const Value& precision) {
  int64_t p = detail::small(precision);
  // The upper limit bounds the buffer that digits_of allocates for the requested precision.
  if (p < 1 || p > 100000) rt::fail("float digit count out of range");
  return digit_pair(format_of(format), bits, static_cast<int>(p));
}

Value f_fp_parse(const Value& format, const Value& text) { return parse(format_of(format), detail::text_of(text)); }

// Returns only the code and message. Callers such as f_ty_float_in put false in front to make a
// failed result.
Value f_ty_invalid(const Value& type, const Value& text) {
  return rt::Value::list({Value::text("22P02"), Value::text("invalid input syntax for type " +
                                                            std::string(f_ty_name(type).text_view()) + ": " +
                                                            detail::quoted(detail::text_of(text)))});
}

Value f_ty_float_in(const Value& type, const Value& text) {
  // The trimmed text is parsed, but a syntax error quotes the text as it was given; a range error
  // quotes the trimmed one.
  std::string_view trimmed = detail::trim(detail::text_of(text));
  Value parsed = parse(format_for(type), trimmed);
  std::string_view status = rec::float_parse::status(parsed).text_view();
  if (status == "invalid") return Value::list({Value::boolean(false), f_ty_invalid(type, text)});
  // What remains is overflow or underflow, and both are reported as out of range, although parse
  // also supplied infinity or zero for them.
  if (status != "ok") {
    return detail::fail("22003", detail::quoted(trimmed) + " is out of range for type " +
                                     std::string(f_ty_name(type).text_view()));
  }
  return detail::ok(rec::float_parse::value(parsed));
}

// The rank gives a total order. A float 1.0, 0x3F800000, ranks 1065353216 and -1.0 ranks its
// negative; both zeros rank 0, and every NaN, whatever its sign or payload, shares the top rank.
int64_t f_ty_float_rank(bool wide, uint64_t bits) noexcept {
  // Sign and magnitude to one ordered integer: every finite or infinite
  // magnitude lies below INT64_MAX, which stands for NaN.
  uint64_t S = wide ? uint64_t{1} << 63 : uint64_t{1} << 31;
  uint64_t I = wide ? 0x7FF0000000000000ull : 0x7F800000ull;
  uint64_t m = bits >= S ? bits - S : bits;
  if (m > I) return INT64_MAX;
  return bits >= S ? -static_cast<int64_t>(m) : static_cast<int64_t>(m);
}

namespace {

// Same choice as format_for: everything but kFloat4 counts as 64 bits wide.
bool wide_float(const Value& type) { return detail::small(type) != oid::kFloat4; }

int64_t rank_of(const Value& type, const Value& bits) {
  uint64_t b = 0;
  rt::to_uint64(rt::r_int(bits), b);
  return f_ty_float_rank(wide_float(type), b);
}

}  // namespace

Value f_ty_float_key(const Value& type, const Value& bits) {
  int64_t rank = rank_of(type, bits);
  // INT64_MAX is replaced by 2^63 or 2^31, which lies just beyond the largest magnitude pattern of
  // the width, so NaN still sorts above infinity.
  if (rank == INT64_MAX) return rt::unsigned_integer(wide_float(type) ? uint64_t{1} << 63 : uint64_t{1} << 31);
  return Value::integer(rank);
}

// Unlike the IEEE comparison, NaN equals NaN here and is greater than everything else, as sorting
// needs a total order.
int f_ty_float_compare(const Value& type, const Value& a, const Value& b) {
  int64_t p = rank_of(type, a), q = rank_of(type, b);
  return p < q ? -1 : p > q ? 1 : 0;
}

Value f_ty_int_bounds(const Value& type) {
  switch (detail::small(type)) {
    case oid::kInt2: return Value::list({Value::integer(-32768), Value::integer(32767)});
    case oid::kInt4: return Value::list({Value::integer(INT32_MIN), Value::integer(INT32_MAX)});
    case oid::kInt8: return Value::list({Value::integer(INT64_MIN), Value::integer(INT64_MAX)});
    // Every type not named above gets the unsigned 32-bit range; f_ty_int_fits has the same
    // default and must change along with this one.
    default: return Value::list({Value::integer(0), Value::integer(4294967295)});
  }
}

bool f_ty_int_fits(const Value& type, const Value& n) {
  if (n.is_native()) {
    // Natives lie within ±(2^53 - 1), inside int8's range.
    int64_t v = n.as_native();
    switch (detail::small(type)) {
      case oid::kInt2: return v >= -32768 && v <= 32767;
      case oid::kInt4: return v >= INT32_MIN && v <= INT32_MAX;
      case oid::kInt8: return true;
      default: return v >= 0 && v <= 4294967295;
    }
  }
  // Integers that are not native are compared with the bounds as rt integers, since they may not
  // fit an int64_t.
  Value bounds = f_ty_int_bounds(type);
  return rt::compare_integers(rec::int_bounds::low(bounds), n) <= 0 &&
         rt::compare_integers(n, rec::int_bounds::high(bounds)) <= 0;
}

Value f_ty_int_range_error(const Value& type) {
  return Value::list({Value::text("22003"), Value::text(std::string(f_ty_name(type).text_view()) + " out of range")});
}

Value f_ty_float_range(const Value& word) {
  return detail::fail("22003", "value out of range: " + std::string(detail::text_of(word)));
}

namespace {

Value float_to_numeric(const Format& f, const Value& bits, const Value& typmod) {
  Value format = format_value(f);
  Value kind = f_fp_kind(format, bits);
  std::string_view k = kind.text_view();
  if (k == "nan") return detail::ok(f_ty_num_nan_value());
  if (k == "inf") return detail::fail("0A000", "numeric infinity is not supported by this engine");
  // Zero has no digit pair, since digit_pair fails on it. Numeric gets a plain 0 with scale 0, so
  // the sign of negative zero is lost.
  if (k == "zero") return f_ty_num_apply_typmod(Value::list({Value::native(0), Value::native(0)}), typmod);
  // 15 or 6 digits are taken instead of the shortest form, so the double 0.30000000000000004
  // becomes 300000000000000 with x = -15, and after the zeros are dropped 3 with x = -1, that is
  // 0.3.
  Value pair = digit_pair(f, bits, f.wide ? 15 : 6);
  std::string digits = rt::integer_text(rec::float_digits::digits(pair));
  int64_t x = rec::float_digits::exponent(pair).as_native();
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back(), ++x;
  Value u = rt::decimal_value(digits);
  // digit_pair works on the magnitude, so the sign is read from the original bits and put back
  // here.
  if (rec::float_decoded::sign(f_fp_decode(format, bits)).as_native() == 1) u = rt::negate(u);
  // A numeric is an unscaled integer and a scale. A negative x becomes the scale; otherwise the
  // power of ten is multiplied in and the scale is 0, so 1e20 turns into 10^20 with scale 0.
  Value n = x < 0 ? Value::list({u, Value::integer(-x)})
                  : Value::list({rt::r_mul(u, velmar::pow10(x)), Value::native(0)});
  return f_ty_num_apply_typmod(n, typmod);
}

}  // namespace

Value f_ty_float_cast(const Value& value, const Value& source, const Value& target, const Value& typmod) {
  int64_t s = detail::small(source), t = detail::small(target);
  bool s_float = s == oid::kFloat4 || s == oid::kFloat8, t_float = t == oid::kFloat4 || t == oid::kFloat8;
  if (s_float && t_float) {
    if (s == t) return detail::ok(value);
    Format from = format_for(source), to = format_for(target);
    Value out = f_fp_convert(format_value(from), format_value(to), value);
    Value kind_before = f_fp_kind(format_value(from), value), kind_after = f_fp_kind(format_value(to), out);
    std::string_view before = kind_before.text_view(), after = kind_after.text_view();
    // An infinity that was already there passes through; only a finite value that grew into one is
    // an error. The next test does the same for zero, so casting the double 1e-50 to float4
    // reports underflow.
    if (after == "inf" && before != "inf") return f_ty_float_range(Value::text("overflow"));
    if (after == "zero" && before != "zero") return f_ty_float_range(Value::text("underflow"));
    return detail::ok(out);
  }
  if (t_float) {
    Format to = format_for(target);
    if (f_ty_is_int(source) || f_ty_is_uint(source)) return detail::ok(f_fp_from_int(format_value(to), value));
    if (s == oid::kBool) return detail::ok(f_fp_from_int(format_value(to), Value::native(rt::truth(value) ? 1 : 0)));
    if (s == oid::kNumeric) {
      if (f_ty_num_is_nan(value)) return detail::ok(f_fp_nan(format_value(to)));
      const Value& u = rec::numeric::unscaled(value);
      const Value& scale = rec::numeric::scale(value);
      const char* status = "exact";
      // The numeric is handed over as the fraction |u| / 10^scale and rounded once, directly to
      // the target format; going through a double first could round twice for float4.
      Value bits = detail::round_to(to, rt::is_negative(u) ? 1 : 0, rt::integer_abs(u),
                                    velmar::pow10(detail::small(scale)), status);
      std::string_view st = status;
      if (st == "overflow" || st == "underflow") {
        return detail::fail("22003", detail::quoted(f_ty_num_text(value).text_view()) + " is out of range for type " +
                                         std::string(f_ty_name(target).text_view()));
      }
      return detail::ok(bits);
    }
  }
  if (s_float) {
    Format from = format_for(source);
    if (f_ty_is_int(target)) {
      Value r = f_fp_to_int(format_value(from), value);
      // A failed conversion and an integer too large for the target both end in the same range
      // error. The test of r comes first because a failed result has no integer to check.
      if (!detail::succeeded(r) || !f_ty_int_fits(target, detail::payload(r))) {
        return Value::list({Value::boolean(false), f_ty_int_range_error(target)});
      }
      return detail::ok(detail::payload(r));
    }
    if (t == oid::kNumeric) return float_to_numeric(from, value, typmod);
  }
  // Reached by every pair not handled above, such as a float to bool.
  return detail::fail("42846", "cannot cast type " + std::string(f_ty_name(source).text_view()) + " to " +
                                   std::string(f_ty_name(target).text_view()));
}

}  // namespace pg_library
