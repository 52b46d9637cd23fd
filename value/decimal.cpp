// Exact decimal arithmetic over runtime integers. Natives stay on int64 while
// the operands and results fit; everything else goes through GMP. The
// runtime entries read their operands in the order the rules give, so a
// malformed operand fails with the same message it would in the rules.
#include "value/decimal.h"

#include <array>
#include <limits>

#include "value/bigint.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;

namespace {

constexpr int64_t kCachedPowers = 1024;
// log2(10) rounded up, for a safe bit bound on powers.
constexpr double kBitsPerDigit = 3.3219280948873626;

[[noreturn]] void digit_limit() { rt::fail("decimal digit limit exceeded"); }

// Holds 10^0 up to and including 10^1024, hence the extra slot. Each entry is stored before z is
// multiplied, so slot k holds exactly 10^k.
struct PowerTable {
  std::array<Value, kCachedPowers + 1> powers;
  PowerTable() {
    rt::Mpz z(1);
    for (int64_t k = 0; k <= kCachedPowers; ++k) {
      powers[static_cast<size_t>(k)] = rt::integer_from_mpz(z);
      rt::make_immortal(powers[static_cast<size_t>(k)]);
      mpz_mul_ui(z, z, 10);
    }
  }
};

// The table is built on the first call. C++ guarantees that a local static is initialised once
// even when threads race here, and the reference stays valid afterwards.
const PowerTable& power_table() {
  static const PowerTable table;
  return table;
}

// Adds two scales. Signed overflow would be undefined behaviour, so it is caught and reported as
// the digit limit.
int64_t checked_add(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) digit_limit();
  return r;
}

Value magnitude(const Value& n) { return rt::is_negative(n) ? rt::negate(n) : n; }

// |a| mod d and |a| div d for d > 0.
void divmod_magnitude(const Value& a, const Value& d, Value& q, Value& r) {
  // Both operands must be native for machine division. Negating a is fine because natives stay
  // within +-(2^53 - 1). For a = -25 and d = 10 this gives q = 2 and r = 5.
  if (a.is_native() && d.is_native()) {
    int64_t x = a.as_native() < 0 ? -a.as_native() : a.as_native();
    q = Value::native(x / d.as_native());
    r = Value::native(x % d.as_native());
    return;
  }
  rt::Mpz x(a), y(d), zq, zr;
  // The sign is dropped before dividing, so q and r are never negative. Callers put the sign back
  // themselves.
  mpz_abs(x, x);
  mpz_tdiv_qr(zq, zr, x, y);
  q = rt::integer_from_mpz(zq);
  r = rt::integer_from_mpz(zr);
}

}  // namespace

// ---- C++ layer -----------------------------------------------------------------

Rounding rounding_of(std::string_view w) {
  if (w == "half-even") return Rounding::HalfEven;
  if (w == "half-up") return Rounding::HalfUp;
  if (w == "down") return Rounding::Down;
  return Rounding::Unknown;
}

Rounding rounding_of(const Value& word) {
  // A list fails at once, while any other value that is not text just becomes Unknown and leaves
  // the failure to whoever needs the mode.
  if (word.is_list()) rt::fail("equality requires scalar operands");
  return word.is_text() ? rounding_of(word.text_view()) : Rounding::Unknown;
}

Value pow10(int64_t k) {
  if (k <= 0) return Value::native(1);
  if (k <= kCachedPowers) return power_table().powers[static_cast<size_t>(k)];
  // Refused before GMP is asked to build the number.
  if (k > kPrimitiveDigitLimit) digit_limit();
  rt::Mpz z;
  mpz_ui_pow_ui(z, 10, static_cast<unsigned long>(k));
  return rt::integer_from_mpz(z);
}

// A big integer counts as non-zero without being inspected, so this relies on zero always being
// held natively.
bool is_zero(const Value& n) { return n.is_native() && n.as_native() == 0; }

int sign_of(const Value& n) {
  if (n.is_native()) return n.as_native() < 0 ? -1 : (n.as_native() > 0 ? 1 : 0);
  return mpz_sgn(n.big().z);
}

int64_t digit_count(const Value& n) {
  if (n.is_native()) {
    // The negation is done in unsigned arithmetic, which is defined for every int64 value.
    // Counting starts at 1, so 0 has one digit.
    uint64_t x = n.as_native() < 0 ? 0 - static_cast<uint64_t>(n.as_native()) : static_cast<uint64_t>(n.as_native());
    int64_t digits = 1;
    while (x >= 10) {
      x /= 10;
      ++digits;
    }
    return digits;
  }
  // mpz_sizeinbase may be one too large; settle it against the power of ten.
  rt::Mpz m(n);
  mpz_abs(m, m);
  int64_t estimate = static_cast<int64_t>(mpz_sizeinbase(m, 10));
  rt::Mpz p;
  mpz_ui_pow_ui(p, 10, static_cast<unsigned long>(estimate - 1));
  // For example, an estimate of 20 for a 19-digit number is compared with 10^19, found too large
  // and corrected to 19.
  return mpz_cmp(m, p) >= 0 ? estimate : estimate - 1;
}

bool within_digit_limit(const Decimal& d) {
  if (d.scale > kDigitLimit) return false;
  // A native has at most 16 digits, far below the limit.
  if (d.unscaled.is_native()) return true;
  // The estimate is never too small, so a pass here is final. Only an estimate above the limit
  // needs the exact and costlier count.
  if (mpz_sizeinbase(d.unscaled.big().z, 10) <= static_cast<size_t>(kDigitLimit)) return true;
  return digit_count(d.unscaled) <= kDigitLimit;
}

Decimal decimal_of(const Value& list) {
  // The unscaled integer is read and checked before the scale, which decides the message when both
  // are malformed.
  Value unscaled = rt::r_int(rt::r_get(list, Value::native(0)));
  Value scale = rt::r_int(rt::r_get(list, Value::native(1)));
  int64_t s;
  if (!rt::to_int64(scale, s)) digit_limit();
  return Decimal{std::move(unscaled), s};
}

// The scale is a full int64 and may lie outside the native range of +-(2^53 - 1), so it goes
// through integer() and not native().
Value decimal_value(const Decimal& d) { return Value::list({d.unscaled, Value::integer(d.scale)}); }

Value round_quotient(const Value& dividend, const Value& divisor, Rounding mode) {
  // An unknown mode fails here even when the division would turn out exact.
  if (mode == Rounding::Unknown) rt::fail("unknown rounding mode");
  Value q, r;
  divmod_magnitude(dividend, divisor, q, r);
  if (mode != Rounding::Down && !is_zero(r)) {
    // Comparing 2r with the divisor finds the half without fractions. For 25 / 10, q = 2 and r =
    // 5, so 10 equals 10 and it is a tie: half-up gives 3, half-even keeps the even 2. For 35 / 10
    // half-even moves the odd 3 to 4.
    int c = rt::compare_integers(rt::r_add(r, r), divisor);
    bool odd = q.is_native() ? (q.as_native() & 1) != 0 : mpz_odd_p(q.big().z) != 0;
    if (c > 0 || (c == 0 && (mode == Rounding::HalfUp || odd))) q = rt::r_add(q, Value::native(1));
  }
  // Rounding worked on the magnitude and the sign returns last, so -25 / 10 gives -3 under half-up
  // and -2 under down.
  return rt::is_negative(dividend) ? rt::negate(q) : q;
}

Decimal rescale(const Decimal& x, int64_t scale, Rounding mode) {
  // Gaining places is exact and never looks at the mode, so even Unknown is accepted: {15, 1} at
  // scale 3 becomes {1500, 3}.
  if (scale >= x.scale) {
    int64_t up = scale - x.scale;
    if (up == 0) return Decimal{x.unscaled, scale};
    return Decimal{rt::r_mul(x.unscaled, pow10(up)), scale};
  }
  // Dropping places divides by a power of ten: {1255, 3} at scale 2 is 1255 / 10, which half-even
  // rounds to 126.
  return Decimal{round_quotient(x.unscaled, pow10(x.scale - scale), mode), scale};
}

Aligned align(const Decimal& a, const Decimal& b) {
  int64_t common = b.scale > a.scale ? b.scale : a.scale;
  // The common scale is never below either operand's, so rescale only multiplies and the Down
  // passed here has no effect.
  return Aligned{rescale(a, common, Rounding::Down).unscaled, rescale(b, common, Rounding::Down).unscaled,
                 common};
}

int compare(const Decimal& a, const Decimal& b) {
  if (a.scale == b.scale) return rt::compare_integers(a.unscaled, b.unscaled);
  // Alignment makes numbers of equal worth compare equal whatever their places, as with 1.5 and
  // 1.50.
  Aligned x = align(a, b);
  return rt::compare_integers(x.a, x.b);
}

Decimal add(const Decimal& a, const Decimal& b) {
  if (a.scale == b.scale) return Decimal{rt::r_add(a.unscaled, b.unscaled), a.scale};
  Aligned x = align(a, b);
  return Decimal{rt::r_add(x.a, x.b), x.scale};
}

Decimal subtract(const Decimal& a, const Decimal& b) {
  if (a.scale == b.scale) return Decimal{rt::r_sub(a.unscaled, b.unscaled), a.scale};
  Aligned x = align(a, b);
  return Decimal{rt::r_sub(x.a, x.b), x.scale};
}

Decimal multiply(const Decimal& a, const Decimal& b) {
  // No alignment is needed, since the scales simply add: 1.5 x 0.25 is 15 x 25 = 375 at scale 3,
  // or 0.375.
  return Decimal{rt::r_mul(a.unscaled, b.unscaled), checked_add(a.scale, b.scale)};
}

namespace {

// divide() on machine integers (64 bits where the scaled operands fit,
// else 128), when both operands are native, both powers of ten fit 64 bits
// and the quotient is native again: the rounding of round_quotient,
// without a runtime integer for each step.
template <class Magnitude>
bool quotient(Magnitude n, Magnitude d, bool negative, Rounding mode, Value& out) {
  Magnitude q = n / d, r = n % d;
  if (mode != Rounding::Down && r != 0) {
    Magnitude twice = r + r;  // r < d < 2^126, no overflow
    if (twice > d || (twice == d && (mode == Rounding::HalfUp || (q & 1) != 0))) ++q;
  }
  // Tested after rounding, because the increment can itself pass the native range. On false, out
  // is untouched and divide() starts again with runtime integers.
  if (q > static_cast<Magnitude>(rt::kSafeMax)) return false;
  int64_t v = static_cast<int64_t>(q);
  out = Value::native(negative ? -v : v);
  return true;
}

bool divide_native(const Decimal& a, const Decimal& b, int64_t scale, Rounding mode, Value& out) {
  static constexpr int64_t kPowers[] = {1,
                                        10,
                                        100,
                                        1000,
                                        10000,
                                        100000,
                                        1000000,
                                        10000000,
                                        100000000,
                                        1000000000,
                                        10000000000,
                                        100000000000,
                                        1000000000000,
                                        10000000000000,
                                        100000000000000,
                                        1000000000000000,
                                        10000000000000000,
                                        100000000000000000,
                                        1000000000000000000};
  constexpr int64_t kLargest = 18;
  // Returning false means "not handled here", not failure. An unknown mode goes back to divide(),
  // where round_quotient raises the error.
  if (!a.unscaled.is_native() || !b.unscaled.is_native() || mode == Rounding::Unknown) return false;
  auto small = [](int64_t k) { return k >= -kLargest && k <= kLargest; };
  if (!small(a.scale) || !small(b.scale) || !small(scale)) return false;
  // The result is a x 10^(b.scale + scale) over b x 10^a.scale. For 1.00 / 0.3 at scale 2, up is 3
  // and down is 2, so 100000 / 300 gives 333, or 3.33. The range checks above keep this sum from
  // overflowing.
  int64_t up = b.scale + scale, down = a.scale;
  if (up > kLargest) return false;
  int64_t x = a.unscaled.as_native(), y = b.unscaled.as_native();  // within +-(2^53 - 1)
  if (y == 0) return false;
  bool negative = (x < 0) != (y < 0);
  uint64_t mx = static_cast<uint64_t>(x < 0 ? -x : x), my = static_cast<uint64_t>(y < 0 ? -y : y);
  // A negative exponent counts as 0, matching pow10 on the general path.
  uint64_t pu = static_cast<uint64_t>(kPowers[up < 0 ? 0 : up]), pd = static_cast<uint64_t>(kPowers[down < 0 ? 0 : down]);
  uint64_t n, d;
  if (!__builtin_mul_overflow(mx, pu, &n) && !__builtin_mul_overflow(my, pd, &d)) {
    return quotient<uint64_t>(n, d, negative, mode, out);
  }
  using Wide = unsigned __int128;
  // Each magnitude is below 2^53 and each power below 2^60, so both products stay below 2^113.
  return quotient<Wide>(static_cast<Wide>(mx) * pu, static_cast<Wide>(my) * pd, negative, mode, out);
}

}  // namespace

Decimal divide(const Decimal& a, const Decimal& b, int64_t scale, Rounding mode) {
  if (Value q; divide_native(a, b, scale, mode, q)) return Decimal{q, scale};
  Value n = rt::r_mul(a.unscaled, pow10(checked_add(b.scale, scale)));
  Value d = rt::r_mul(b.unscaled, pow10(a.scale));
  // round_quotient needs a positive divisor, so a negative sign moves to the dividend and the
  // quotient is unchanged.
  if (rt::is_negative(d)) {
    n = rt::negate(n);
    d = rt::negate(d);
  }
  return Decimal{round_quotient(n, d, mode), scale};
}

Decimal modulo(const Decimal& a, const Decimal& b) {
  Aligned x = align(a, b);
  Value mb = magnitude(x.b);
  Value q, m;
  divmod_magnitude(x.a, mb, q, m);
  // These two steps turn the remainder of the magnitudes into one that takes the divisor's sign.
  // -7 mod 3 goes 1, then 3 - 1 = 2; 7 mod -3 goes 1, then 1 - 3 = -2; -7 mod -3 goes 1, 2, -1.
  // The zero tests keep exact multiples at 0.
  if (rt::is_negative(x.a) && !is_zero(m)) m = rt::r_sub(mb, m);
  if (rt::is_negative(x.b) && !is_zero(m)) m = rt::r_add(m, x.b);
  return Decimal{m, x.scale};
}

std::string decimal_text(const Decimal& d) {
  // The scale sets how many zeros may be padded below, so it is bounded before any text is built.
  if (d.scale > kPrimitiveDigitLimit) digit_limit();
  std::string digits = rt::integer_text(d.unscaled);
  bool negative = !digits.empty() && digits[0] == '-';
  // The sign is taken off so that padding lands between it and the digits.
  if (negative) digits.erase(0, 1);
  if (d.scale > 0) {
    size_t scale = static_cast<size_t>(d.scale);
    // Pads to scale + 1 digits so that one always stands before the point: {-5, 2} goes "5",
    // "005", "0.05", "-0.05".
    if (digits.size() <= scale) digits.insert(0, scale + 1 - digits.size(), '0');
    digits.insert(digits.size() - scale, 1, '.');
  }
  if (negative) digits.insert(0, 1, '-');
  return digits;
}

// ---- Runtime entries ----------------------------------------------------------------

Value f_xd_pow(const Value& base, const Value& exponent) {
  // Called only for its check, so a malformed base fails before the exponent is looked at.
  rt::r_int(base);
  // An exponent that is not positive gives 1, even for base 0.
  if (!rt::is_positive(exponent)) return Value::native(1);
  int s = sign_of(base);
  if (s == 0) return Value::native(0);
  rt::Mpz b(base);
  mpz_abs(b, b);
  // Bases 1 and -1 are settled before the size bound, since their powers never grow and the
  // exponent may be too big for int64. Only its parity matters.
  if (mpz_cmp_ui(b.get(), 1) == 0) {
    bool odd = exponent.is_native() ? (exponent.as_native() & 1) != 0 : mpz_odd_p(exponent.big().z) != 0;
    return Value::native(s < 0 && odd ? -1 : 1);
  }
  int64_t e;
  double bits = static_cast<double>(mpz_sizeinbase(b, 2) - 1);
  if (!rt::to_int64(exponent, e) || bits * static_cast<double>(e) > kBitsPerDigit * kPrimitiveDigitLimit) {
    digit_limit();
  }
  rt::Mpz r;
  mpz_pow_ui(r, b, static_cast<unsigned long>(e));
  if (s < 0 && (e & 1)) mpz_neg(r, r);
  return rt::integer_from_mpz(r);
}

Value f_xd_abs(const Value& integer) { return magnitude(rt::r_int(integer)); }

Value f_xd_round(const Value& dividend, const Value& divisor, const Value& mode) {
  if (!rt::is_positive(divisor)) rt::fail("decimal divisor must be positive");
  Rounding r = rounding_of(mode);
  // Refused here, ahead of round_quotient's own test, so that a bad mode is reported before a bad
  // dividend.
  if (r == Rounding::Unknown) rt::fail("unknown rounding mode");
  return round_quotient(rt::r_int(dividend), divisor, r);
}

Value f_xd_rescale(const Value& decimal, const Value& scale, const Value& mode) {
  if (rt::is_negative(scale)) rt::fail("negative decimal scale");
  Decimal x = decimal_of(decimal);
  int64_t s;
  if (!rt::to_int64(scale, s)) digit_limit();
  // The mode word is read only when places are dropped. Otherwise it is ignored, even if it is a
  // list that rounding_of would reject.
  Rounding r = s >= x.scale ? Rounding::Down : rounding_of(mode);
  return decimal_value(rescale(x, s, r));
}

Value f_xd_align(const Value& a, const Value& b) {
  Aligned x = align(decimal_of(a), decimal_of(b));
  return Value::list({x.a, x.b, Value::integer(x.scale)});
}

Value f_xd_cmp(const Value& a, const Value& b) { return Value::native(compare(decimal_of(a), decimal_of(b))); }

Value f_xd_sub(const Value& a, const Value& b) { return decimal_value(subtract(decimal_of(a), decimal_of(b))); }

Value f_xd_mul(const Value& a, const Value& b) { return decimal_value(multiply(decimal_of(a), decimal_of(b))); }

Value f_xd_div(const Value& a, const Value& b, const Value& scale, const Value& mode) {
  Decimal x = decimal_of(a);
  Decimal y = decimal_of(b);
  // Tested once both operands are read but before scale and mode, so a zero divisor is reported
  // ahead of a bad scale.
  if (is_zero(y.unscaled)) rt::fail("division by zero");
  int64_t s;
  if (!rt::to_int64(rt::r_int(scale), s)) digit_limit();
  return decimal_value(divide(x, y, s, rounding_of(mode)));
}

Value f_xd_mod(const Value& a, const Value& b) {
  Decimal x = decimal_of(a);
  Decimal y = decimal_of(b);
  // This alignment serves only the zero test, as modulo() aligns again. Coming first, it lets a
  // digit limit failure take precedence over "modulo by zero".
  Aligned aligned = align(x, y);
  if (is_zero(aligned.b)) rt::fail("modulo by zero");
  return decimal_value(modulo(x, y));
}

Value f_xd_text(const Value& decimal) { return Value::text(decimal_text(decimal_of(decimal))); }

Value f_xd_join(const Value& lists) {
  rt::ValueList out;
  // Flattens one level only and keeps order: [[1, 2], [], [3]] becomes [1, 2, 3], and lists nested
  // deeper stay as they are.
  for (const Value& list : rt::r_list(lists).items()) {
    const rt::ValueList& items = rt::r_list(list).items();
    out.insert(out.end(), items.begin(), items.end());
  }
  return Value::list(std::move(out));
}

}  // namespace velmar
