// Number spelling for the presentation library. The spelling itself is
// the notation's (notation/numbers.h); this file adapts it to runtime
// integers, keeps the exponent bound that every power of ten here obeys,
// and converts exactly between IEEE bytes and rationals of any size.
//
// The conversions never use the machine's floating point: a rational is
// rounded to the nearest float of its width on runtime integers, so an
// operand of a thousand digits rounds as exactly as one of ten.
#include "notation/numbers.h"

#include "presentation/render.h"
#include "value/bigint.h"
#include "value/runtime.h"

namespace presentation {

namespace {

const Value& zero() {
  static const Value z = Value::integer(0);
  return z;
}

// Callers pass a count of 0 or more and shift the other operand when theirs would be negative, so
// no bits are lost.
Value shifted(const Value& v, int64_t bits) { return rt::r_shift_left(v, Value::integer(bits)); }

// floor(log2(n / d)) for n, d above 0, from the bit lengths and one comparison.
int64_t floor_log2(const Value& n, const Value& d) {
  // The difference of bit lengths is the answer or one too high. For 5 / 3 it is 3 - 2 = 1, but 5
  // is below 3 * 2, so the result is 0.
  int64_t q = static_cast<int64_t>(rt::bit_length(n)) - static_cast<int64_t>(rt::bit_length(d));
  bool below = q >= 0 ? rt::lt(n, shifted(d, q)) : rt::lt(shifted(n, -q), d);
  return below ? q - 1 : q;
}

// Every width other than 4 or 8 counts as 2.
int width_of(const Value& width) {
  int64_t w = 0;
  rt::to_int64(rt::r_int(width), w);
  return w == 4 || w == 8 ? static_cast<int>(w) : 2;
}

}  // namespace

std::string f_fx_decimal(const Value& exponent, const Value& mantissa) {
  return text::f_fx_decimal(rt::integer_text(exponent), rt::integer_text(mantissa));
}

// Both limits themselves are allowed; an exponent too large for 64 bits fails with the same
// message.
void check_exponent(const Value& exponent) {
  int64_t e;
  if (!rt::to_int64(rt::r_int(exponent), e) || e > kExponentLimit || e < -kExponentLimit) rt::fail(kExponentMessage);
}

// An exponent of 0 or below gives 1, so callers negate a negative one and divide by the power. The
// bound is checked before the power is built.
Value f_tx_pow(const Value& base, const Value& exponent) {
  if (!rt::is_positive(exponent)) return Value::integer(1);
  check_exponent(exponent);
  int64_t e;
  rt::to_int64(exponent, e);
  return rt::integer_pow(rt::r_int(base), static_cast<uint64_t>(e));
}

Value f_tx_round(const Value& a, const Value& b) {
  if (rt::is_negative(a) || !rt::is_positive(b)) rt::fail("division domain");
  Value q = rt::r_div(a, b), r = rt::r_mod(a, b);
  // Comparing twice the remainder with b avoids fractions: 5 / 2 stays at the even 2, while 7 / 2
  // goes from the odd 3 to 4.
  int c = rt::compare_integers(shifted(r, 1), b);
  return c > 0 || (c == 0 && rt::is_odd(q)) ? rt::r_add(q, Value::integer(1)) : q;
}

// Rounds numerator / denominator once, ties to even, and packs sign, exponent and fraction into w
// bytes. The numerator must not be negative, since the sign comes separately and only 1 sets its
// bit.
Value f_tx_ieee(const Value& sign, const Value& numerator, const Value& denominator, const Value& width) {
  int w = width_of(width);
  const text::FloatFormat& f = text::float_format(w);
  const uint64_t T = uint64_t{1} << f.fraction_bits;
  uint64_t result = rt::truth(rt::r_eq(rt::r_int(sign), Value::integer(1))) ? uint64_t{1} << (8 * w - 1) : 0;
  if (rt::is_negative(numerator) || !rt::is_positive(denominator)) rt::fail("division domain");
  auto bytes = [&] { return rt::f_uint_bytes(rt::unsigned_integer(result), Value::integer(w)); };
  // Zero leaves here with its sign bit kept, because floor_log2 needs a numerator above 0.
  if (rt::eq(numerator, zero())) return bytes();
  int64_t q = floor_log2(numerator, denominator);
  const uint64_t infinity = static_cast<uint64_t>(f.all_ones) * T;
  if (q > f.bias) return result += infinity, bytes();
  // Values below the smallest normal exponent share it, which makes their M fall below T and gives
  // subnormals.
  if (q < 1 - f.bias) q = 1 - f.bias;
  int64_t shift = f.fraction_bits - q;
  Value m = shift >= 0 ? f_tx_round(shifted(numerator, shift), denominator)
                       : f_tx_round(numerator, shifted(denominator, -shift));
  uint64_t M = 0;
  if (!rt::to_uint64(m, M)) rt::fail("unsigned integer does not fit");
  // Rounding up can reach 2 * T, which carries into the exponent. This must precede the next test,
  // since the carry may push the largest values to infinity.
  if (M >= 2 * T) M /= 2, ++q;
  if (q > f.bias) {
    result += infinity;
  } else if (M < T) {
    result += M;
  } else {
    // The leading bit is implied, so T is taken off M. For 3 / 2 at width 4, q is 0 and M is 1.5 *
    // T, giving 127 * T plus half of T.
    result += static_cast<uint64_t>(q + f.bias) * T + (M - T);
  }
  return bytes();
}

// Returns [sign, numerator, denominator], not reduced. A denominator of 0 marks infinity when the
// numerator is 0 and NaN otherwise.
Value f_tx_float_parts(const Value& bytes) {
  std::string_view data = rt::r_bytes(bytes).bytes_view();
  int w = data.size() == 4 || data.size() == 8 ? static_cast<int>(data.size()) : 2;
  const text::FloatFormat& f = text::float_format(w);
  uint64_t n = 0;
  if (!rt::to_uint64(rt::f_unsigned(bytes), n)) rt::fail("unsigned integer does not fit");
  uint64_t sign = (n >> (8 * w - 1)) & 1;
  uint64_t fraction = n & ((uint64_t{1} << f.fraction_bits) - 1);
  int64_t code = static_cast<int64_t>((n >> f.fraction_bits) % (static_cast<uint64_t>(f.all_ones) + 1));
  Value s = Value::integer(static_cast<int64_t>(sign));
  if (code == f.all_ones) return Value::list({s, rt::unsigned_integer(fraction), Value::integer(0)});
  // Subnormals use the exponent of code 1 but have no implied leading bit.
  if (code == 0) {
    code = 1;
  } else {
    fraction += uint64_t{1} << f.fraction_bits;
  }
  int64_t k = code - f.bias - f.fraction_bits;
  Value fr = rt::unsigned_integer(fraction);
  if (k < 0) return Value::list({s, fr, shifted(Value::integer(1), -k)});
  return Value::list({s, shifted(fr, k), Value::integer(1)});
}

// Converts digits * 10^exponent, going through the 8-byte float for the narrower widths too.
Value f_tx_float_raw(const Value& sign, const Value& digits, const Value& exponent, const Value& width) {
  int w = width_of(width);
  if (rt::eq(rt::r_int(digits), zero())) return f_tx_ieee(sign, zero(), Value::integer(1), width);
  // The value lies below 10^s and not below 10^(s - 1), so s alone settles overflow and underflow
  // before a huge power is built. 2^1100 exceeds every width's range and so yields infinity.
  Value s = rt::r_add(Value::integer(static_cast<int64_t>(rt::integer_text(digits).size())), rt::r_int(exponent));
  if (rt::lt(Value::integer(310), s)) return f_tx_ieee(sign, shifted(Value::integer(1), 1100), Value::integer(1), width);
  if (rt::lt(s, Value::integer(-330))) return f_tx_ieee(sign, zero(), Value::integer(1), width);
  Value b64 = rt::is_negative(exponent)
                  ? f_tx_ieee(sign, digits, f_tx_pow(Value::integer(10), rt::negate(exponent)), Value::integer(8))
                  : f_tx_ieee(sign, rt::r_mul(digits, f_tx_pow(Value::integer(10), exponent)), Value::integer(1),
                              Value::integer(8));
  if (w == 8) return b64;
  Value parts = f_tx_float_parts(b64);
  const ValueList& p = parts.items();
  // An infinite 8-byte result has denominator 0, which f_tx_ieee would reject, so infinity is made
  // afresh.
  if (rt::eq(p[2], zero())) return f_tx_ieee(sign, shifted(Value::integer(1), 1100), Value::integer(1), width);
  return f_tx_ieee(p[0], p[1], p[2], width);
}

}  // namespace presentation
