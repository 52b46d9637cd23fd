// Exact rationals and their placement on the coordinate quantum. The fast
// path holds native numerators and denominators (at most 2^53 in magnitude)
// in __int128, where every sum of cross products and every product fits;
// a reduced result past the native range, or any big operand, goes through
// the runtime's integers.
#include "presentation/rationals.h"

#include "presentation/render.h"
#include "value/bigint.h"
#include "value/runtime.h"

namespace presentation {

namespace {

using i128 = __int128;

// Euclid's algorithm on the magnitude of a; b must not be negative. The result is 0 only when both
// inputs are 0, and gcd128(0, d) is d, which is how a zero numerator ends up as 0/1.
i128 gcd128(i128 a, i128 b) {
  if (a < 0) a = -a;
  while (b != 0) {
    i128 t = a % b;
    a = b;
    b = t;
  }
  return a;
}

bool fits(i128 v) { return v >= rt::kSafeMin && v <= rt::kSafeMax; }

Value integer_of(i128 v) {
  if (fits(v)) return Value::native(static_cast<int64_t>(v));
  bool negative = v < 0;
  // Negating after the cast to unsigned is defined for every 128-bit value, including the smallest
  // one. The magnitude is then rebuilt as high half * 2^64 + low half, and the sign is put back at
  // the end.
  unsigned __int128 m = negative ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
  Value hi = rt::unsigned_integer(static_cast<uint64_t>(m >> 64));
  Value r = rt::r_add(rt::r_shift_left(hi, Value::integer(64)), rt::unsigned_integer(static_cast<uint64_t>(m)));
  return negative ? rt::negate(r) : r;
}

Rational reduce128(i128 num, i128 den) {
  if (den < 0) rt::fail("remainder domain");
  i128 g = gcd128(num, den);
  // The gcd is 0 only for 0/0, which is answered as 0/1 because dividing by g would trap.
  if (g == 0) return rational(0);
  return {integer_of(num / g), integer_of(den / g)};
}

bool native(const Rational& a) { return a.num.is_native() && a.den.is_native(); }
i128 n128(const Rational& a) { return a.num.as_native(); }
i128 d128(const Rational& a) { return a.den.as_native(); }

Rational combine(const Rational& a, const Rational& b, bool subtract) {
  if (native(a) && native(b)) {
    // Cross-multiplies and leaves the reduction to the end: 1/6 + 1/4 gives x = 4, y = 6, then
    // 10/24, then 5/12.
    i128 x = n128(a) * d128(b), y = n128(b) * d128(a);
    return reduce128(subtract ? x - y : x + y, d128(a) * d128(b));
  }
  Value x = rt::r_mul(a.num, b.den), y = rt::r_mul(b.num, a.den);
  return f_ps_reduce(subtract ? rt::r_sub(x, y) : rt::r_add(x, y), rt::r_mul(a.den, b.den));
}

const Value& zero() {
  static const Value z = Value::integer(0);
  return z;
}

// floor(n / d) for d above 0 (the runtime divides magnitudes only).
Value floor_div(const Value& n, const Value& d) {
  if (!rt::is_negative(n)) return rt::r_div(n, d);
  Value m = rt::integer_abs(n);
  // The magnitude quotient rounds toward zero, so a negative n that does not divide evenly needs
  // one more step down: -7/2 gives -3 with remainder 1, hence -4, while -6/2 stays -3.
  Value q = rt::negate(rt::r_div(m, d));
  return rt::eq(rt::r_mod(m, d), zero()) ? q : rt::r_sub(q, Value::integer(1));
}

}  // namespace

// Stores the pair as given, neither reduced nor checked, so a caller passing a denominator must
// pass a positive one.
Rational rational(int64_t num, int64_t den) { return {Value::integer(num), Value::integer(den)}; }

Rational f_ps_reduce(const Value& num, const Value& den) {
  if (num.is_native() && den.is_native()) return reduce128(num.as_native(), den.as_native());
  if (rt::is_negative(den)) rt::fail("remainder domain");
  // Euclid again, on runtime integers. It works on magnitudes, and the numerator's sign is
  // restored only after the division by the gcd.
  Value a = rt::integer_abs(num), b = den;
  while (!rt::eq(b, zero())) {
    Value t = rt::r_mod(a, b);
    a = b;
    b = t;
  }
  if (rt::eq(a, zero())) return rational(0);
  Value n = rt::r_div(rt::integer_abs(num), a);
  return {rt::is_negative(num) ? rt::negate(n) : n, rt::r_div(den, a)};
}

Rational f_ps_add(const Rational& a, const Rational& b) { return combine(a, b, false); }
Rational f_ps_sub(const Rational& a, const Rational& b) { return combine(a, b, true); }

Rational f_ps_mul(const Rational& a, const Rational& b) {
  if (native(a) && native(b)) return reduce128(n128(a) * n128(b), d128(a) * d128(b));
  return f_ps_reduce(rt::r_mul(a.num, b.num), rt::r_mul(a.den, b.den));
}

Rational f_ps_div(const Rational& a, const Rational& b) {
  // Has to come before the cross products: a zero numerator in b would otherwise become the
  // denominator of the result.
  if (rt::eq(rt::r_int(b.num), zero())) rt::fail("zero rational divisor");
  if (native(a) && native(b)) {
    i128 n = n128(a) * d128(b), d = d128(a) * n128(b);
    // Moves the sign into the numerator, since the reducers reject a negative denominator: 1/2
    // divided by -3/4 gives 4/-6, passed on as -4/6 and reduced to -2/3.
    return d < 0 ? reduce128(-n, -d) : reduce128(n, d);
  }
  Value n = rt::r_mul(a.num, b.den), d = rt::r_mul(a.den, b.num);
  if (rt::is_negative(d)) n = rt::negate(n), d = rt::negate(d);
  return f_ps_reduce(n, d);
}

Rational f_pm_half(const Rational& x) { return f_ps_div(x, rational(2)); }

// Comparing cross products keeps the order only while both denominators are positive. Unreduced
// operands are fine: 20/10 and 2/1 compare as neither less.
bool f_ps_less(const Rational& a, const Rational& b) {
  if (native(a) && native(b)) return n128(a) * d128(b) < n128(b) * d128(a);
  return rt::lt(rt::r_mul(a.num, b.den), rt::r_mul(b.num, a.den));
}

bool f_ps_odd(const Value& integer) { return rt::is_odd(rt::r_int(integer)); }

MaybeRational f_ps_rat(const Value& node) {
  Value e, m;
  if (!f_pr_decimal_parts(node, e, m)) return std::nullopt;
  // The power of ten goes to whichever side keeps both parts whole: exponent -2 with mantissa 125
  // gives 125/100, exponent 3 with mantissa 5 gives 5000/1.
  if (rt::is_negative(e)) return Rational{m, f_tx_pow(Value::integer(10), rt::negate(e))};
  return Rational{rt::r_mul(m, f_tx_pow(Value::integer(10), e)), Value::integer(1)};
}

MaybeRational f_ps_text_rat(std::string_view text) {
  if (text == "null") return std::nullopt;
  size_t e = text.find('e');
  // Splits only at a single "e". With two of them the text falls through to the digit loop, which
  // fails on the letter. "1.25e3" becomes 125/100 and then 125000/100.
  if (e != std::string_view::npos && text.find('e', e + 1) == std::string_view::npos) {
    MaybeRational mantissa = f_ps_text_rat(text.substr(0, e));
    std::optional<int64_t> x = f_pr_number(text.substr(e + 1));
    if (!x) rt::fail("invalid numeric exponent");
    if (!mantissa) rt::fail("non-decimal array element");  // "null" before the "e"
    // The bound is checked before the exponent is negated and the power is built.
    check_exponent(Value::integer(*x));
    Value power = f_tx_pow(Value::integer(10), Value::integer(*x < 0 ? -*x : *x));
    if (*x < 0) return Rational{mantissa->num, rt::r_mul(mantissa->den, power)};
    return Rational{rt::r_mul(mantissa->num, power), mantissa->den};
  }
  size_t i = 0;
  bool negative = !text.empty() && text[0] == '-';
  if (negative) i = 1;
  // Digits accumulate in a word while they fit, then in the runtime's integers.
  Value value = Value::integer(0), den = Value::integer(1);
  // word stays below scale, and scale reaches at most 10^15 before a flush. A 17-digit text
  // flushes after 15 digits, then once more with scale 100 for the last two.
  int64_t word = 0, scale = 1;
  int digits = 0;
  bool fraction = false;
  auto flush = [&] {
    value = rt::r_add(rt::r_mul(value, Value::integer(scale)), Value::integer(word));
    word = 0, scale = 1, digits = 0;
  };
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.') {
      fraction = true;
      continue;
    }
    if (c < '0' || c > '9') rt::fail("non-decimal array element");
    word = word * 10 + (c - '0');
    scale *= 10;
    // Each fraction digit multiplies the denominator by ten, trailing zeros included, so "2.50"
    // reads as 250/100.
    if (fraction) den = rt::r_mul(den, Value::integer(10));
    if (++digits == 15) flush();
  }
  // Takes in the digits left since the last flush; with none left it multiplies by 1 and adds 0.
  flush();
  return Rational{negative ? rt::negate(value) : value, den};
}

Value f_ps_place(const Rational& value, const Rational& quantum) {
  Rational r = f_ps_div(value, quantum);
  Value k = floor_div(r.num, r.den);
  // Because k is a floor, rem lies in 0 up to but not including r.den for negative values too, so
  // one comparison of 2 * rem with r.den settles the rounding.
  Value rem = rt::r_sub(r.num, rt::r_mul(k, r.den));
  int c = rt::compare_integers(rt::r_shift_left(rem, Value::integer(1)), r.den);
  // A tie moves up only from an odd k: 5/2 keeps 2 and 7/2 goes from 3 to 4. For -5/2 the floor is
  // -3, which is odd, so the result is -2.
  if (c > 0 || (c == 0 && f_ps_odd(k))) k = rt::r_add(k, Value::integer(1));
  return k;
}

Value f_ps_decimal(const Rational& value, const Value& quantum_node) {
  Value e, m;
  MaybeRational q = f_ps_rat(quantum_node);
  if (!q || !f_pr_decimal_parts(quantum_node, e, m)) rt::fail("scene coordinate quantum must be a decimal");
  // With a quantum of 0.25 (exponent -2, mantissa 25), the value 7/10 is 14/5 quanta, placed as 3,
  // and the node gets mantissa 75 with exponent -2.
  return decimal_node(e, rt::r_mul(f_ps_place(value, *q), m));
}

}  // namespace presentation
