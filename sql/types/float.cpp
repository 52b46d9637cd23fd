// IEEE binary32 and binary64 values held as their bit patterns. Arithmetic,
// square roots, conversions and integral rounding run on the hardware units
// (SSE2, round to nearest, no contraction: see CMakeLists.txt), which give
// the correctly rounded result of every operation, subnormals included; the
// one thing left to do by hand is the NaN: every NaN an operation produces
// is the canonical quiet NaN with the sign clear. Only the rounding of an
// exact rational (f_fp_round), which input and casts need, is computed on
// integers of any size.
#include <bit>
#include <cmath>
#include <cstdint>

#include "sql/types/internal/common.h"
#include "sql/types/internal/float_format.h"
#include "sql/types/types.h"
#include "value/bigint.h"

namespace pg_library {

namespace fp {
namespace {

// bit_cast reinterprets the stored pattern without changing a bit, so signed zeros and subnormals
// reach the hardware as they are.
inline double d64(uint64_t b) noexcept { return std::bit_cast<double>(b); }
inline float f32(uint32_t b) noexcept { return std::bit_cast<float>(b); }

// With the sign bit masked off, patterns above that of infinity are exactly the NaNs. Infinity
// itself is equal to the bound and passes through with its sign.
inline uint64_t canon(double x) noexcept {
  uint64_t b = std::bit_cast<uint64_t>(x);
  return (b & 0x7FFFFFFFFFFFFFFFull) > 0x7FF0000000000000ull ? kNan64 : b;
}
inline uint32_t canon(float x) noexcept {
  uint32_t b = std::bit_cast<uint32_t>(x);
  return (b & 0x7FFFFFFFu) > 0x7F800000u ? kNan32 : b;
}

}  // namespace

// canon is needed on each operation because x86 returns a NaN with the sign bit set for cases such
// as infinity minus infinity, and results are compared and stored as bits.
uint64_t add64(uint64_t a, uint64_t b) noexcept { return canon(d64(a) + d64(b)); }
uint64_t sub64(uint64_t a, uint64_t b) noexcept { return canon(d64(a) - d64(b)); }
uint64_t mul64(uint64_t a, uint64_t b) noexcept { return canon(d64(a) * d64(b)); }
uint64_t div64(uint64_t a, uint64_t b) noexcept { return canon(d64(a) / d64(b)); }
// A negative operand gives the canonical NaN, except negative zero, whose root is negative zero.
uint64_t sqrt64(uint64_t a) noexcept { return canon(std::sqrt(d64(a))); }
uint32_t add32(uint32_t a, uint32_t b) noexcept { return canon(f32(a) + f32(b)); }
uint32_t sub32(uint32_t a, uint32_t b) noexcept { return canon(f32(a) - f32(b)); }
uint32_t mul32(uint32_t a, uint32_t b) noexcept { return canon(f32(a) * f32(b)); }
uint32_t div32(uint32_t a, uint32_t b) noexcept { return canon(f32(a) / f32(b)); }
uint32_t sqrt32(uint32_t a) noexcept { return canon(std::sqrt(f32(a))); }
// Rounds once, to nearest; a double too large for binary32 becomes infinity. The opposite
// conversion, widen, is exact.
uint32_t narrow(uint64_t a) noexcept { return canon(static_cast<float>(d64(a))); }
uint64_t widen(uint32_t a) noexcept { return canon(static_cast<double>(f32(a))); }

}  // namespace fp

namespace {

using rt::Value;
using detail::Format;
using detail::format_of;

// Patterns are unsigned: one with the binary64 sign bit set would not fit a signed 64-bit integer
// as a positive number.
Value pattern(uint64_t bits) { return rt::unsigned_integer(bits); }

bool is_zero_int(const Value& n) { return n.is_native() && n.as_native() == 0; }

// The gate for patterns coming from outside. Negative numbers, those over 64 bits and, for the
// narrow format, those over 32 bits fail here, so later casts to uint32_t lose nothing.
uint64_t bits_of(const Format& f, const Value& bits) {
  uint64_t b = 0;
  if (!rt::to_uint64(rt::r_int(bits), b) || (f.wide ? false : b > 0xFFFFFFFFull)) {
    rt::fail("float bit pattern out of range");
  }
  return b;
}

uint64_t magnitude(const Format& f, uint64_t b) { return b & (f.sign_bit() - 1); }

// Without the sign, patterns sort as zero, finite, infinity, NaN, so comparisons with zero and
// infinity are enough to classify them.
const char* kind(const Format& f, uint64_t b) {
  uint64_t m = magnitude(f, b);
  if (m > f.inf()) return "nan";
  if (m == f.inf()) return "inf";
  return m == 0 ? "zero" : "finite";
}

// Decoded form as plain fields.
struct Decoded {
  const char* kind;
  int sign;
  uint64_t significand;
  int64_t exponent;
};

Decoded decode(const Format& f, uint64_t b) {
  int sign = (b & f.sign_bit()) ? 1 : 0;
  uint64_t field = (b >> (f.p - 1)) & f.field();
  uint64_t fraction = b & ((uint64_t{1} << (f.p - 1)) - 1);
  if (field == f.field()) return {fraction ? "nan" : "inf", sign, 0, 0};
  if (field == 0) {
    if (fraction == 0) return {"zero", sign, 0, 0};
    // A subnormal has no implied leading bit and uses the smallest exponent, emin.
    return {"finite", sign, fraction, f.emin()};
  }
  // Adds the implied leading bit and treats the significand as an integer. 1.0 in binary64 has
  // field 1023 and fraction 0, which gives 2^52 with exponent 1023 - 1023 - 53 + 1 = -52.
  return {"finite", sign, fraction + (uint64_t{1} << (f.p - 1)),
          static_cast<int64_t>(field) - f.bias() - f.p + 1};
}

Value shift(const Value& v, int64_t n) { return rt::r_shift_left(v, Value::integer(n)); }

// [a, b] with a/b = n / (d * 2^e).
void scaled(const Value& n, const Value& d, int64_t e, Value& a, Value& b) {
  // The power of two goes to whichever side keeps it a positive shift, so both results stay
  // integers.
  if (e >= 0) {
    a = n;
    b = shift(d, e);
  } else {
    a = shift(n, -e);
    b = d;
  }
}

// Where n and d are exact in the format (n, d <= 2^p), the hardware's
// division rounds n / d as this rounding does, and the residual of that
// quotient, exact by fma for binary64 and in binary64 for binary32, says
// whether it is exact. The quotient lies within [2^-p, 2^p]: no overflow,
// no subnormal. Most decimal literals and casts meet this.
bool round_small(const Format& f, uint64_t sign_bits, const Value& n, const Value& d, Value& out,
                 const char*& status) {
  // Returning false means only that this shortcut does not apply. out and status are then
  // untouched, and the caller goes on with the general method.
  if (!n.is_native() || !d.is_native()) return false;
  const int64_t a = n.as_native(), b = d.as_native();
  if (a <= 0 || b <= 0) return false;
  if (f.wide && f.p == 53 && a <= (int64_t{1} << 53) && b <= (int64_t{1} << 53)) {
    const double x = static_cast<double>(a), y = static_cast<double>(b);
    const double q = x / y;
    // fma subtracts before rounding, so the result is zero only when q * y equals x. 3 / 4 is
    // exact, while 1 / 3 is not.
    status = std::fma(q, y, -x) == 0 ? "exact" : "inexact";
    out = pattern(sign_bits | std::bit_cast<uint64_t>(q));
    return true;
  }
  if (!f.wide && f.p == 24 && a <= (int64_t{1} << 24) && b <= (int64_t{1} << 24)) {
    const float q = static_cast<float>(a) / static_cast<float>(b);
    // The product of two 24-bit significands needs at most 48 bits and a double holds 53, so this
    // check has no rounding of its own.
    status = static_cast<double>(q) * static_cast<double>(b) == static_cast<double>(a) ? "exact" : "inexact";
    out = pattern(sign_bits | std::bit_cast<uint32_t>(q));
    return true;
  }
  return false;
}

// Rounds sign * n / d to the format, to nearest with ties to even.
Value round_rational(const Format& f, int sign, const Value& n, const Value& d, const char*& status) {
  uint64_t sign_bits = sign ? f.sign_bit() : 0;
  // Zero keeps the requested sign, so negative zero can be produced. It must leave early because
  // the exponent estimate below assumes a numerator with at least one bit.
  if (is_zero_int(n)) {
    status = "exact";
    return pattern(sign_bits);
  }
  if (Value small; round_small(f, sign_bits, n, d, small, status)) return small;
  // Estimates the exponent from the bit lengths. The aim is a quotient a / b from 2^(p-1) up to
  // but not including 2^p, which is p significant bits. The estimate is at most one off, and the
  // two comparisons correct it.
  int64_t e = static_cast<int64_t>(rt::bit_length(n)) - static_cast<int64_t>(rt::bit_length(d)) - f.p;
  Value a, b;
  scaled(n, d, e, a, b);
  if (rt::compare_integers(a, shift(b, f.p - 1)) < 0) {
    --e;
    scaled(n, d, e, a, b);
  } else if (rt::compare_integers(a, shift(b, f.p)) >= 0) {
    ++e;
    scaled(n, d, e, a, b);
  }
  // Below the smallest exponent the scale stays fixed and the quotient simply has fewer bits. This
  // must come before the division, so that a subnormal is rounded only once.
  if (e < f.emin()) {
    e = f.emin();
    scaled(n, d, e, a, b);
  }
  Value q = rt::r_div(a, b);
  Value r = rt::r_sub(a, rt::r_mul(q, b));
  // Compares twice the remainder with the divisor to see whether the rest is above, at or below
  // one half. At exactly one half only an odd quotient is raised, so the result ends up even.
  int c = rt::compare_integers(rt::r_add(r, r), b);
  if (c > 0 || (c == 0 && rt::is_odd(q))) q = rt::r_add(q, Value::native(1));
  uint64_t qv = 0;
  rt::to_uint64(q, qv);
  // Rounding up can carry out of p bits. 2^p is then halved to 2^(p-1) and the exponent raised by
  // one, which leaves the value unchanged.
  if (qv == (uint64_t{1} << f.p)) {
    qv = uint64_t{1} << (f.p - 1);
    ++e;
  }
  // Tested after the carry, so that a number just under the limit which rounds up past it also
  // becomes infinity.
  if (e > f.emax()) {
    status = "overflow";
    return pattern(sign_bits | f.inf());
  }
  // Reported only when a nonzero input rounds all the way to zero. A nonzero subnormal result
  // counts as "exact" or "inexact" below.
  if (qv == 0) {
    status = "underflow";
    return pattern(sign_bits);
  }
  status = is_zero_int(r) ? "exact" : "inexact";
  uint64_t hidden = uint64_t{1} << (f.p - 1);
  if (qv >= hidden) {
    // Reverses the exponent formula in decode. A subnormal that rounded up to 2^(p-1) also comes
    // through here and gets field 1, the smallest normal number.
    uint64_t field = static_cast<uint64_t>(e + f.bias() + f.p - 1);
    return pattern(sign_bits | field << (f.p - 1) | (qv - hidden));
  }
  // Without the leading bit the exponent field stays 0, and qv is the fraction as it stands.
  return pattern(sign_bits | qv);
}

// Any operator other than the three named cases divides. The casts for the narrow format rely on
// bits_of having checked the range.
uint64_t binary(const Format& f, uint64_t a, uint64_t b, char op) {
  if (f.wide) {
    switch (op) {
      case '+': return fp::add64(a, b);
      case '-': return fp::sub64(a, b);
      case '*': return fp::mul64(a, b);
      default: return fp::div64(a, b);
    }
  }
  uint32_t x = static_cast<uint32_t>(a), y = static_cast<uint32_t>(b);
  switch (op) {
    case '+': return fp::add32(x, y);
    case '-': return fp::sub32(x, y);
    case '*': return fp::mul32(x, y);
    default: return fp::div32(x, y);
  }
}

Value arithmetic(const Value& format, const Value& a, const Value& b, char op) {
  Format f = format_of(format);
  return pattern(binary(f, bits_of(f, a), bits_of(f, b), op));
}

}  // namespace

namespace detail {

bool velmar_is_zero_impl(const Value& n) { return n.is_native() && n.as_native() == 0; }

Value round_to(const Format& f, int sign, const Value& n, const Value& d, const char*& status) {
  return round_rational(f, sign, n, d, status);
}

}  // namespace detail

// A format is a list of its precision in bits, with the implied leading bit counted, and its
// exponent width: 53 + 11 = 64, and 24 + 8 = 32 for the next one.
Value f_fp_binary64() { return Value::list({Value::native(53), Value::native(11)}); }
Value f_fp_binary32() { return Value::list({Value::native(24), Value::native(8)}); }

Value f_fp_decode(const Value& format, const Value& bits) {
  Format f = format_of(format);
  Decoded d = decode(f, bits_of(f, bits));
  return Value::list({Value::text(d.kind), Value::native(d.sign), rt::unsigned_integer(d.significand),
                      Value::integer(d.exponent)});
}

Value f_fp_rational(const Value& format, const Value& bits) {
  Format f = format_of(format);
  Decoded d = decode(f, bits_of(f, bits));
  // Zero, infinity and NaN all come back as 0 / 1, so a caller that must tell them apart has to
  // ask for the kind first.
  if (std::string_view(d.kind) != "finite") return Value::list({Value::native(d.sign), Value::native(0), Value::native(1)});
  Value m = rt::unsigned_integer(d.significand);
  if (d.exponent >= 0) return Value::list({Value::native(d.sign), shift(m, d.exponent), Value::native(1)});
  // The fraction is not reduced: 1.0 in binary64 gives 2^52 over 2^52.
  return Value::list({Value::native(d.sign), m, shift(Value::native(1), -d.exponent)});
}

Value f_fp_round(const Value& format, const Value& sign, const Value& numerator, const Value& denominator) {
  Format f = format_of(format);
  // The sign travels apart from the number, so the numerator has to be zero or more and the
  // denominator greater than zero.
  if (rt::is_negative(numerator) || !rt::is_positive(denominator)) rt::fail("float rounding needs n >= 0 and d > 0");
  const char* status = "exact";
  Value bits = round_rational(f, detail::small(sign) == 1 ? 1 : 0, numerator, denominator, status);
  return Value::list({bits, Value::text(status)});
}

Value f_fp_add(const Value& format, const Value& a, const Value& b) { return arithmetic(format, a, b, '+'); }
Value f_fp_sub(const Value& format, const Value& a, const Value& b) { return arithmetic(format, a, b, '-'); }
Value f_fp_mul(const Value& format, const Value& a, const Value& b) { return arithmetic(format, a, b, '*'); }
Value f_fp_div(const Value& format, const Value& a, const Value& b) { return arithmetic(format, a, b, '/'); }

Value f_fp_neg(const Value& format, const Value& bits) {
  Format f = format_of(format);
  // Only flips the sign bit. Zeros and NaNs are flipped too, and a NaN is not made canonical here.
  return pattern(bits_of(f, bits) ^ f.sign_bit());
}

Value f_fp_convert(const Value& source, const Value& target, const Value& bits) {
  Format s = format_of(source), t = format_of(target);
  uint64_t b = bits_of(s, bits);
  if (s.wide == t.wide) {
    // Between formats of the same width the bits are kept, apart from NaNs, which are replaced by
    // the canonical one.
    return pattern(std::string_view(kind(s, b)) == "nan" ? s.nan() : b);
  }
  return pattern(s.wide ? fp::narrow(b) : fp::widen(static_cast<uint32_t>(b)));
}

Value f_fp_from_int(const Value& format, const Value& n) {
  Format f = format_of(format);
  int64_t small = 0;
  // An integer that fits 64 bits is converted by the hardware straight to the target width, which
  // rounds once. 16777217 (2^24 + 1) lies halfway between two floats and becomes 16777216 in
  // binary32.
  if (rt::to_int64(rt::r_int(n), small)) {
    if (f.wide) return pattern(std::bit_cast<uint64_t>(static_cast<double>(small)));
    return pattern(std::bit_cast<uint32_t>(static_cast<float>(small)));
  }
  const char* status = nullptr;
  // Larger integers are rounded as n / 1. The status is required by the call but not used.
  return round_rational(f, rt::is_negative(n) ? 1 : 0, rt::integer_abs(n), Value::native(1), status);
}

Value f_fp_integral(const Value& format, const Value& bits, const Value& mode) {
  Format f = format_of(format);
  uint64_t b = bits_of(f, bits);
  // Zeros, infinities and NaNs already count as integral and return unchanged, so negative zero
  // keeps its sign.
  if (std::string_view(kind(f, b)) != "finite") return pattern(b);
  // A mode that is not text is read as empty, which ends in truncation like any other name not
  // listed below.
  std::string_view m = mode.is_text() ? mode.text_view() : std::string_view();
  auto apply = [&](auto x) {
    if (m == "floor") return std::floor(x);
    if (m == "ceil") return std::ceil(x);
    // Follows the current rounding mode, to nearest with ties to even, so 2.5 gives 2 and 3.5
    // gives 4.
    if (m == "rint") return std::nearbyint(x);
    return std::trunc(x);
  };
  if (f.wide) return pattern(std::bit_cast<uint64_t>(apply(fp::d64(b))));
  return pattern(std::bit_cast<uint32_t>(apply(fp::f32(static_cast<uint32_t>(b)))));
}

Value f_fp_to_int(const Value& format, const Value& bits) {
  Format f = format_of(format);
  // Rounds to an integral value first, so the decoding below never meets a fraction.
  uint64_t b = bits_of(f, f_fp_integral(format, bits, Value::text("rint")));
  Decoded d = decode(f, b);
  std::string_view k = d.kind;
  if (k == "zero") return Value::list({Value::boolean(true), Value::native(0)});
  // Infinity and NaN have no integer, so the first item is false and the second null. Whether the
  // number fits a given integer type is left to the caller.
  if (k != "finite") return Value::list({Value::boolean(false), Value()});
  Value m = rt::unsigned_integer(d.significand);
  // The right shift drops only zero bits because the value is already integral: 3.0 is 3 * 2^51
  // with exponent -51, and shifting gives 3.
  Value n = d.exponent >= 0 ? shift(m, d.exponent) : rt::r_shift_right(m, Value::integer(-d.exponent));
  return Value::list({Value::boolean(true), d.sign ? rt::negate(n) : n});
}

Value f_fp_kind(const Value& format, const Value& bits) {
  Format f = format_of(format);
  return Value::text(kind(f, bits_of(f, bits)));
}

bool f_fp_is_zero(const Value& format, const Value& bits) {
  Format f = format_of(format);
  return magnitude(f, bits_of(f, bits)) == 0;
}

bool f_fp_is_inf(const Value& format, const Value& bits) {
  Format f = format_of(format);
  return magnitude(f, bits_of(f, bits)) == f.inf();
}

bool f_fp_is_nan(const Value& format, const Value& bits) {
  Format f = format_of(format);
  return magnitude(f, bits_of(f, bits)) > f.inf();
}

Value f_fp_magnitude(const Value& format, const Value& bits) {
  Format f = format_of(format);
  return pattern(magnitude(f, bits_of(f, bits)));
}

Value f_fp_inf_magnitude(const Value& format) { return pattern(format_of(format).inf()); }

// Maps a pattern to an integer that sorts as the number does. Negative values become minus their
// magnitude, both zeros become 0, and a NaN with a clear sign lands above infinity.
Value f_fp_order(const Value& format, const Value& bits) {
  Format f = format_of(format);
  uint64_t b = bits_of(f, bits);
  if (b < f.sign_bit()) return pattern(b);
  return rt::negate(pattern(b - f.sign_bit()));
}

Value f_fp_zero(const Value& format, const Value& sign) {
  Format f = format_of(format);
  // Only a sign of exactly 1 means negative; any other value gives the positive zero.
  return pattern(detail::small(sign) == 1 ? f.sign_bit() : 0);
}

Value f_fp_inf(const Value& format, const Value& sign) {
  Format f = format_of(format);
  return pattern((detail::small(sign) == 1 ? f.sign_bit() : 0) | f.inf());
}

Value f_fp_nan(const Value& format) { return pattern(format_of(format).nan()); }

Value f_fp_pack(const Value& format, const Value& sign, const Value& field, const Value& fraction) {
  Format f = format_of(format);
  uint64_t fd = 0, fr = 0;
  // The bounds keep the parts from overlapping: the field must fit the exponent bits and the
  // fraction must stay below 2^(p-1). The fraction is given without the implied leading bit.
  if (!rt::to_uint64(rt::r_int(field), fd) || fd > f.field() || !rt::to_uint64(rt::r_int(fraction), fr) ||
      fr >= (uint64_t{1} << (f.p - 1))) {
    rt::fail("float field out of range");
  }
  return pattern((detail::small(sign) == 1 ? f.sign_bit() : 0) | fd << (f.p - 1) | fr);
}

Value f_fp_bitlen(const Value& n) {
  if (rt::is_negative(n)) rt::fail("bit length of a negative integer");
  return Value::integer(static_cast<int64_t>(rt::bit_length(n)));
}

Value f_fp_ipow(const Value& n) {
  int64_t k = detail::small(n);
  if (!rt::is_negative(n) && k < 0) rt::fail("power of ten too large");
  // Negative exponents give 1 as zero does, not a fraction.
  if (k <= 0) return Value::native(1);
  // The cap of 2^20 = 1048576 bounds the size of the integer that can be built.
  if (k > int64_t{1} << 20) rt::fail("power of ten too large");
  return rt::integer_pow(Value::native(10), static_cast<uint64_t>(k));
}

Value f_fp_scaled(const Value& a, const Value& b, const Value& e) {
  int64_t k = detail::small(e);
  // Limits the shift to 2^24 bits in either direction before scaled() builds the large integer.
  if (k > int64_t{1} << 24 || k < -(int64_t{1} << 24)) rt::fail("float scaling out of range");
  Value x, y;
  scaled(a, b, k, x, y);
  return Value::list({x, y});
}

Value f_fp_sqrt(const Value& format, const Value& bits) {
  Format f = format_of(format);
  uint64_t b = bits_of(f, bits);
  return pattern(f.wide ? fp::sqrt64(b) : fp::sqrt32(static_cast<uint32_t>(b)));
}

// Newton's method on integers, giving the square root rounded down. Numbers below 2 are their own
// root and return early.
Value f_fp_isqrt(const Value& n) {
  rt::r_int(n);
  if (rt::is_negative(n)) rt::fail("square root of a negative integer");
  if (rt::compare_integers(n, Value::native(2)) < 0) return n;
  int64_t b = static_cast<int64_t>(rt::bit_length(n));
  // The start must not be below the root, because the loop relies on falling towards it. With b
  // bits n is below 2^b, so 2 to the power b / 2, rounded up, is large enough.
  Value x = shift(Value::native(1), (b + 1) / 2);
  rt::Budget budget = detail::text_budget();
  for (;;) {
    budget.spend();
    Value y = rt::r_shift_right(rt::r_add(x, rt::r_div(n, x)), Value::native(1));
    // The first step that no longer falls marks the answer. For n = 10 the start is 4, the next
    // value is (4 + 2) / 2 = 3, then (3 + 3) / 2 = 3 again, so 3 is returned.
    if (rt::compare_integers(y, x) >= 0) return x;
    x = std::move(y);
  }
}

}  // namespace pg_library
