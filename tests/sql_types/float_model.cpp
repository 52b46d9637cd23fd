// A direct big-integer model of IEEE arithmetic under round to nearest, ties
// to even, written from the textbook algorithm with GMP and no machine
// floating point: decode, exact rational result, one rounding. The
// differential test holds the hardware-backed routines to it bit for bit.
#include "float_model.h"

namespace model {

namespace {

// Arithmetic here takes bit patterns, splits them into sign, integer significand and exponent,
// settles NaN, infinity and zero by case, and carries the finite rest as exact GMP integers. A
// finite value is m * 2^exp, so exponents belong to the last bit of the significand, not the
// leading one. Addition, multiplication, square root and narrowing reach round through
// round_scaled, while division and integer conversion call it with their own ratio. shortest and
// fixed go from a pattern to decimal digits. Temporaries are cleared before each return that
// follows their initialisation.
struct Fmt {
  // p counts the hidden bit, whose place in the stored pattern is taken by the sign, so the width
  // is p + e: 53 + 11 = 64.
  int p, e;
  int width() const { return p + e; }
  uint64_t sign_bit() const { return uint64_t{1} << (width() - 1); }
  uint64_t field() const { return (uint64_t{1} << e) - 1; }
  long bias() const { return (1L << (e - 1)) - 1; }
  // Exponent of the last bit of a subnormal: 2 - 1024 - 53 + 1 = -1074 for binary64.
  long emin() const { return 2 - (1L << (e - 1)) - p + 1; }
  long emax() const { return bias() - p + 1; }
  uint64_t inf() const { return field() << (p - 1); }
  // The one NaN the operations return: positive, with just the top fraction bit set, whatever
  // payload came in.
  uint64_t nan() const { return inf() | uint64_t{1} << (p - 2); }
};

Fmt fmt(bool wide) { return wide ? Fmt{53, 11} : Fmt{24, 8}; }

// For kind 3 the magnitude is m * 2^exp; the other kinds leave m and exp at 0.
struct Dec {
  int kind;  // 0 nan, 1 inf, 2 zero, 3 finite
  int sign;
  uint64_t m;
  long exp;
};

Dec decode(const Fmt& f, uint64_t b) {
  int sign = (b & f.sign_bit()) ? 1 : 0;
  uint64_t field = (b >> (f.p - 1)) & f.field();
  uint64_t frac = b & ((uint64_t{1} << (f.p - 1)) - 1);
  if (field == f.field()) return {frac ? 0 : 1, sign, 0, 0};
  // Subnormals have no hidden bit but share the exponent of the smallest normals: field 1 gives 1
  // - 1023 - 53 + 1 = -1074 as well.
  if (field == 0) return frac ? Dec{3, sign, frac, f.emin()} : Dec{2, sign, 0, 0};
  return {3, sign, frac | uint64_t{1} << (f.p - 1), static_cast<long>(field) - f.bias() - f.p + 1};
}

void set_u64(mpz_t z, uint64_t v) { mpz_import(z, 1, 1, sizeof v, 0, 0, &v); }

// Needs a value below 2^64, since higher bytes would be shifted out. Zero exports no bytes, which
// leaves v at 0.
uint64_t get_u64(const mpz_t z) {
  uint64_t v = 0;
  size_t count = 0;
  unsigned char buf[32] = {};
  mpz_export(buf, &count, 1, 1, 1, 0, z);
  for (size_t i = 0; i < count; ++i) v = v << 8 | buf[i];
  return v;
}

// a/b = n / (d * 2^e)
void scaled(mpz_t a, mpz_t b, const mpz_t n, const mpz_t d, long e) {
  // The power of two goes to the side where it multiplies, so no bits are lost. n and d stay
  // untouched, which lets round start again from them whenever it changes e.
  if (e >= 0) {
    mpz_set(a, n);
    mpz_mul_2exp(b, d, static_cast<mp_bitcnt_t>(e));
  } else {
    mpz_mul_2exp(a, n, static_cast<mp_bitcnt_t>(-e));
    mpz_set(b, d);
  }
}

// mpz_sizeinbase reports 1 for zero, hence the separate case.
long bitlen(const mpz_t z) { return mpz_sgn(z) == 0 ? 0 : static_cast<long>(mpz_sizeinbase(z, 2)); }

}  // namespace

// Rounds n/d, with n not negative and d positive; the sign is passed apart. It picks e so that n /
// (d * 2^e) has exactly p integer bits, divides once, and rounds on the remainder.
Rounded round(bool wide, int sign, const mpz_t n, const mpz_t d) {
  Fmt f = fmt(wide);
  uint64_t s = sign ? f.sign_bit() : 0;
  if (mpz_sgn(n) == 0) return {s, "exact"};
  // Bit lengths alone leave e at most one off. For 1/1 in binary64, e starts at -53, the quotient
  // 2^53 is one bit too long, and e becomes -52.
  long e = bitlen(n) - bitlen(d) - f.p;
  mpz_t a, b, t, q, r;
  mpz_inits(a, b, t, q, r, nullptr);
  scaled(a, b, n, d, e);
  mpz_mul_2exp(t, b, static_cast<mp_bitcnt_t>(f.p - 1));
  if (mpz_cmp(a, t) < 0) {
    scaled(a, b, n, d, --e);
  } else {
    mpz_mul_2exp(t, b, static_cast<mp_bitcnt_t>(f.p));
    if (mpz_cmp(a, t) >= 0) scaled(a, b, n, d, ++e);
  }
  // Clamping must come before the division: a subnormal result is then rounded once at its own
  // shorter length, not first to p bits and then again.
  if (e < f.emin()) {
    e = f.emin();
    scaled(a, b, n, d, e);
  }
  mpz_fdiv_qr(q, r, a, b);
  mpz_mul_2exp(t, r, 1);
  int c = mpz_cmp(t, b);
  // Twice the remainder against the divisor tells below, at or above half. At exactly half an odd
  // q moves up, so 2.5 stays 2 and 3.5 becomes 4.
  if (c > 0 || (c == 0 && mpz_odd_p(q))) mpz_add_ui(q, q, 1);
  bool inexact = mpz_sgn(r) != 0;
  uint64_t qv = get_u64(q);
  mpz_clears(a, b, t, q, r, nullptr);
  // Rounding up 2^p - 1 yields p + 1 bits. Halving is exact here, and it has to precede the
  // overflow test because e grows.
  if (qv == uint64_t{1} << f.p) {
    qv = uint64_t{1} << (f.p - 1);
    ++e;
  }
  if (e > f.emax()) return {s | f.inf(), "overflow"};
  // n is not zero at this point, so a zero quotient was rounded away. A subnormal that keeps some
  // bits is reported as exact or inexact instead.
  if (qv == 0) return {s, "underflow"};
  uint64_t hidden = uint64_t{1} << (f.p - 1);
  // A quotient below the hidden bit occurs only at e = emin and is stored with field 0. If a
  // subnormal rounds up to the hidden bit, the formula gives field 1, the smallest normal.
  uint64_t bits = qv >= hidden ? s | static_cast<uint64_t>(e + f.bias() + f.p - 1) << (f.p - 1) | (qv - hidden) : s | qv;
  return {bits, inexact ? "inexact" : "exact"};
}

namespace {

uint64_t round_scaled(bool wide, int sign, const mpz_t m, long e) {
  mpz_t n, d;
  mpz_inits(n, d, nullptr);
  if (e >= 0) {
    mpz_mul_2exp(n, m, static_cast<mp_bitcnt_t>(e));
    mpz_set_ui(d, 1);
  } else {
    mpz_set(n, m);
    mpz_set_ui(d, 1);
    mpz_mul_2exp(d, d, static_cast<mp_bitcnt_t>(-e));
  }
  uint64_t bits = round(wide, sign, n, d).bits;
  mpz_clears(n, d, nullptr);
  return bits;
}

}  // namespace

uint64_t add(bool wide, uint64_t x, uint64_t y) {
  Fmt f = fmt(wide);
  Dec a = decode(f, x), b = decode(f, y);
  if (a.kind == 0 || b.kind == 0) return f.nan();
  if (a.kind == 1) return b.kind == 1 && b.sign != a.sign ? f.nan() : x;
  if (b.kind == 1) return y;
  // Two zeros add up to -0 only when both are negative.
  if (a.kind == 2) return b.kind == 2 ? ((a.sign & b.sign) ? f.sign_bit() : 0) : y;
  if (b.kind == 2) return x;
  // Aligning to the smaller exponent makes both shifts go left, so the sum is exact before it is
  // rounded.
  long e = a.exp < b.exp ? a.exp : b.exp;
  mpz_t s, t;
  mpz_inits(s, t, nullptr);
  set_u64(s, a.m);
  mpz_mul_2exp(s, s, static_cast<mp_bitcnt_t>(a.exp - e));
  if (a.sign) mpz_neg(s, s);
  set_u64(t, b.m);
  mpz_mul_2exp(t, t, static_cast<mp_bitcnt_t>(b.exp - e));
  if (b.sign) mpz_neg(t, t);
  mpz_add(s, s, t);
  uint64_t out = 0;
  // Exact cancellation leaves out at 0, the positive zero that round to nearest prescribes for x -
  // x.
  if (mpz_sgn(s) != 0) {
    int sign = mpz_sgn(s) < 0;
    mpz_abs(s, s);
    out = round_scaled(wide, sign, s, e);
  }
  mpz_clears(s, t, nullptr);
  return out;
}

uint64_t sub(bool wide, uint64_t x, uint64_t y) { return add(wide, x, y ^ fmt(wide).sign_bit()); }

uint64_t mul(bool wide, uint64_t x, uint64_t y) {
  Fmt f = fmt(wide);
  Dec a = decode(f, x), b = decode(f, y);
  int sign = a.sign ^ b.sign;
  uint64_t s = sign ? f.sign_bit() : 0;
  if (a.kind == 0 || b.kind == 0) return f.nan();
  if (a.kind == 1 || b.kind == 1) return a.kind == 2 || b.kind == 2 ? f.nan() : s | f.inf();
  if (a.kind == 2 || b.kind == 2) return s;
  mpz_t m, t;
  mpz_inits(m, t, nullptr);
  set_u64(m, a.m);
  set_u64(t, b.m);
  mpz_mul(m, m, t);
  uint64_t out = round_scaled(wide, sign, m, a.exp + b.exp);
  mpz_clears(m, t, nullptr);
  return out;
}

uint64_t div(bool wide, uint64_t x, uint64_t y) {
  Fmt f = fmt(wide);
  Dec a = decode(f, x), b = decode(f, y);
  int sign = a.sign ^ b.sign;
  uint64_t s = sign ? f.sign_bit() : 0;
  if (a.kind == 0 || b.kind == 0) return f.nan();
  if (a.kind == 1) return b.kind == 1 ? f.nan() : s | f.inf();
  // a is finite from here on, so dividing by infinity gives a signed zero. The next line treats a
  // zero divisor, where 0/0 is NaN.
  if (b.kind == 1) return s;
  if (b.kind == 2) return a.kind == 2 ? f.nan() : s | f.inf();
  if (a.kind == 2) return s;
  mpz_t n, d;
  mpz_inits(n, d, nullptr);
  set_u64(n, a.m);
  set_u64(d, b.m);
  long k = a.exp - b.exp;
  if (k >= 0) {
    mpz_mul_2exp(n, n, static_cast<mp_bitcnt_t>(k));
  } else {
    mpz_mul_2exp(d, d, static_cast<mp_bitcnt_t>(-k));
  }
  uint64_t out = round(wide, sign, n, d).bits;
  mpz_clears(n, d, nullptr);
  return out;
}

uint64_t sqrt(bool wide, uint64_t x) {
  Fmt f = fmt(wide);
  Dec a = decode(f, x);
  if (a.kind == 0) return f.nan();
  // This has to come before the sign test, since the root of -0 is -0. The sign test in turn comes
  // before the infinity case, so that -infinity gives NaN.
  if (a.kind == 2) return x;
  if (a.sign) return f.nan();
  if (a.kind == 1) return x;
  mpz_t m, r, t;
  mpz_inits(m, r, t, nullptr);
  set_u64(m, a.m);
  long e = a.exp;
  // The exponent is halved later and must be even. An odd negative e leaves remainder -1, which
  // the comparison with 0 also catches.
  if (e % 2 != 0) {
    mpz_mul_2exp(m, m, 1);
    --e;
  }
  // m is at least 1, so the integer root has at least p + 3 bits and its tail lies below the
  // rounding position.
  long k = f.p + 2;
  mpz_mul_2exp(m, m, static_cast<mp_bitcnt_t>(2 * k));
  mpz_sqrt(r, m);
  mpz_mul(t, r, r);
  bool exact = mpz_cmp(t, m) == 0;
  // One more bit records whether the root was cut short, so an inexact root can never look like a
  // tie.
  mpz_mul_2exp(r, r, 1);
  if (!exact) mpz_add_ui(r, r, 1);
  uint64_t out = round_scaled(wide, 0, r, e / 2 - k - 1);
  mpz_clears(m, r, t, nullptr);
  return out;
}

uint64_t narrow(uint64_t x) {
  Fmt s = fmt(true), t = fmt(false);
  Dec a = decode(s, x);
  uint64_t sign = a.sign ? t.sign_bit() : 0;
  if (a.kind == 0) return t.nan();
  if (a.kind == 1) return sign | t.inf();
  if (a.kind == 2) return sign;
  mpz_t m;
  mpz_init(m);
  set_u64(m, a.m);
  uint64_t out = round_scaled(false, a.sign, m, a.exp);
  mpz_clear(m);
  return out;
}

uint64_t from_int(bool wide, int64_t n) {
  mpz_t z, one;
  mpz_inits(z, one, nullptr);
  // Negating as unsigned gives 2^63 for the smallest int64_t, where signed negation would
  // overflow.
  uint64_t mag = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  set_u64(z, mag);
  mpz_set_ui(one, 1);
  uint64_t out = round(wide, n < 0, z, one).bits;
  mpz_clears(z, one, nullptr);
  return out;
}

namespace {

void pow10(mpz_t z, long k) { mpz_ui_pow_ui(z, 10, static_cast<unsigned long>(k < 0 ? 0 : k)); }

}  // namespace

// Looks for the largest k at which a multiple of 10^k reads back to x, then takes the multiple
// nearest to x. The pattern must be finite and nonzero; its sign is ignored.
Digits shortest(bool wide, uint64_t x) {
  Fmt f = fmt(wide);
  Dec a = decode(f, x);
  mpz_t V, U, L, G, D, S, lo, hi, t, u, F, r;
  mpz_inits(V, U, L, G, D, S, lo, hi, t, u, F, r, nullptr);
  set_u64(V, a.m);
  // Counting in quarters of the last place makes the midpoints to both neighbours integers: 4m + 2
  // above and 4m - 2 below.
  mpz_mul_ui(V, V, 4);
  mpz_add_ui(U, V, 2);
  // Just below a power of two the spacing halves, so that midpoint is 4m - 1. At emin the spacing
  // below stays the same.
  bool asymmetric = a.m == uint64_t{1} << (f.p - 1) && a.exp > f.emin();
  mpz_sub_ui(L, V, asymmetric ? 1 : 2);
  long e2 = a.exp - 2;
  mpz_set_ui(G, 1);
  if (e2 >= 0) {
    mpz_mul_2exp(V, V, static_cast<mp_bitcnt_t>(e2));
    mpz_mul_2exp(U, U, static_cast<mp_bitcnt_t>(e2));
    mpz_mul_2exp(L, L, static_cast<mp_bitcnt_t>(e2));
  } else {
    mpz_mul_2exp(G, G, static_cast<mp_bitcnt_t>(-e2));
  }
  // A midpoint reads back to x only when m is even, because ties go to even.
  bool include = (a.m & 1) == 0;
  // Any start at or above the answer will do: larger k have no candidate.
  long k = (bitlen(U) + e2) * 30103 / 100000 + 2;
  Digits out{0, 0};
  // For 1.0 the search starts at k = 2, finds no multiple of 100 or 10 in the interval, and stops
  // at k = 0 with the digit 1.
  for (;; --k) {
    if (k >= 0) {
      pow10(D, k);
      mpz_mul(D, D, G);
      mpz_set_ui(S, 1);
    } else {
      mpz_set(D, G);
      pow10(S, -k);
    }
    mpz_mul(t, L, S);
    mpz_cdiv_q(lo, t, D);
    mpz_mul(u, lo, D);
    if (!include && mpz_cmp(u, t) == 0) mpz_add_ui(lo, lo, 1);
    mpz_mul(t, U, S);
    mpz_fdiv_q(hi, t, D);
    mpz_mul(u, hi, D);
    if (!include && mpz_cmp(u, t) == 0) mpz_sub_ui(hi, hi, 1);
    if (mpz_cmp_ui(hi, 1) >= 0 && mpz_cmp(lo, hi) <= 0) {
      mpz_mul(t, V, S);
      mpz_fdiv_qr(F, r, t, D);
      mpz_mul_2exp(r, r, 1);
      int c = mpz_cmp(r, D);
      if (c > 0 || (c == 0 && mpz_odd_p(F))) mpz_add_ui(F, F, 1);
      // The nearest multiple can fall outside the interval when the lower side is the narrower
      // one, so it is pulled back in.
      if (mpz_cmp(F, lo) < 0) mpz_set(F, lo);
      if (mpz_cmp(F, hi) > 0) mpz_set(F, hi);
      break;
    }
  }
  long exponent = k;
  while (mpz_divisible_ui_p(F, 10)) {
    mpz_divexact_ui(F, F, 10);
    ++exponent;
  }
  out.digits = get_u64(F);
  out.exponent = exponent;
  mpz_clears(V, U, L, G, D, S, lo, hi, t, u, F, r, nullptr);
  return out;
}

// Needs a finite nonzero pattern and P of at least 1; the sign is ignored.
std::string fixed(bool wide, uint64_t x, int P, long& exponent) {
  Fmt f = fmt(wide);
  Dec a = decode(f, x);
  mpz_t N, D, t, q, r;
  mpz_inits(N, D, t, q, r, nullptr);
  set_u64(N, a.m);
  mpz_set_ui(D, 1);
  if (a.exp >= 0) {
    mpz_mul_2exp(N, N, static_cast<mp_bitcnt_t>(a.exp));
  } else {
    mpz_mul_2exp(D, D, static_cast<mp_bitcnt_t>(-a.exp));
  }
  long k = 0;
  {  // the largest k with 10^k <= N/D, by search
    // The estimate is lowered by 2 so that the search only has to climb.
    k = (bitlen(N) - bitlen(D)) * 30103 / 100000 - 2;
    for (;;) {
      // N/D >= 10^(k+1)?
      if (k + 1 >= 0) {
        pow10(t, k + 1);
        mpz_mul(t, t, D);
        if (mpz_cmp(N, t) < 0) break;
      } else {
        pow10(t, -(k + 1));
        mpz_mul(t, t, N);
        if (mpz_cmp(t, D) < 0) break;
      }
      ++k;
    }
  }
  // For 123.456 and P = 2, k is 2 and the last digit stands for 10^1, giving 12 and exponent 1.
  long xw = k - P + 1;
  if (xw >= 0) {
    pow10(t, xw);
    mpz_mul(D, D, t);
  } else {
    pow10(t, -xw);
    mpz_mul(N, N, t);
  }
  mpz_fdiv_qr(q, r, N, D);
  mpz_mul_2exp(r, r, 1);
  int c = mpz_cmp(r, D);
  if (c > 0 || (c == 0 && mpz_odd_p(q))) mpz_add_ui(q, q, 1);
  pow10(t, P);
  // Rounding up can add a digit: 9.96 to two digits becomes 100, which is stored as 10 with the
  // exponent one higher.
  if (mpz_cmp(q, t) == 0) {
    pow10(q, P - 1);
    ++xw;
  }
  char* s = mpz_get_str(nullptr, 10, q);
  std::string digits(s);
  // GMP allocated the string, so it goes back through GMP's own free function, which wants the
  // size including the terminator.
  void (*freefunc)(void*, size_t);
  mp_get_memory_functions(nullptr, nullptr, &freefunc);
  freefunc(s, std::char_traits<char>::length(s) + 1);
  exponent = xw;
  mpz_clears(N, D, t, q, r, nullptr);
  return digits;
}

}  // namespace model
