// The reference: nothing here uses the machine's floating point.
#include "reference.h"

#include <cstdio>
#include <stdexcept>

namespace reference {

namespace {

// Converts between non-negative big-integer fractions and IEEE 754 bit patterns of 2, 4 or 8
// bytes, and prints such patterns as text, all in integer arithmetic. ieee rounds a fraction to
// bits and float_parts turns bits back into a fraction; the rest builds on these two. float_raw
// reads a decimal through ieee, float_text tries longer and longer digit strings until float_raw
// returns the same bits, and float_node looks for the narrowest width that loses nothing.
struct Params {
  int m, bias, all_ones;
};

Params params(int width) {
  if (width == 2) return {10, 15, 31};
  if (width == 4) return {23, 127, 255};
  return {52, 1023, 2047};
}

void pow2(rt::Mpz& z, long n) {
  mpz_set_ui(z, 1);
  if (n > 0) mpz_mul_2exp(z, z, static_cast<mp_bitcnt_t>(n));
}

// Needs d positive, so the remainder lies in 0 to d - 1. Doubling it tests for one half without a
// fraction: 5/2 ties at an even 2 and stays, 7/2 ties at 3 and becomes 4.
void round_half_even(rt::Mpz& q, const rt::Mpz& n, const rt::Mpz& d) {
  rt::Mpz r, twice;
  mpz_fdiv_qr(q, r, n, d);
  mpz_mul_2exp(twice, r, 1);
  int c = mpz_cmp(twice, d);
  if (c > 0 || (c == 0 && mpz_odd_p(q.get()))) mpz_add_ui(q, q, 1);
}

uint64_t to_u64(const rt::Mpz& z) {
  uint64_t v = 0;
  size_t count = 0;
  unsigned char buf[16] = {};
  mpz_export(buf, &count, 1, 1, 1, 0, z);
  for (size_t i = 0; i < count; ++i) v = v << 8 | buf[i];
  return v;
}

}  // namespace

// b0 must be positive, since doubling a zero would never pass a.
uint64_t ieee(int sign, const rt::Mpz& a0, const rt::Mpz& b0, int width) {
  Params p = params(width);
  rt::Mpz P, result;
  pow2(P, p.m);
  pow2(result, 8 * width - 1);
  mpz_mul_ui(result, result, static_cast<unsigned long>(sign));
  if (mpz_sgn(a0.get()) == 0) return to_u64(result);
  long e = 0;
  rt::Mpz a(a0), b(b0);
  while (mpz_cmp(a, b) < 0) {
    mpz_mul_2exp(a, a, 1);
    --e;
  }
  rt::Mpz twice;
  for (;;) {
    mpz_mul_2exp(twice, b, 1);
    if (mpz_cmp(a, twice) < 0) break;
    mpz_set(b, twice);
    ++e;
  }
  // Here 2^e <= a0/b0 < 2^(e+1); at most one of the two loops has moved e.
  rt::Mpz inf;
  mpz_mul_ui(inf, P, static_cast<unsigned long>(p.all_ones));
  if (e > p.bias) {
    mpz_add(result, result, inf);
    return to_u64(result);
  }
  // Subnormals share the lowest normal exponent, so q may then fall below P.
  if (e < 1 - p.bias) e = 1 - p.bias;
  long s = p.m - e;
  rt::Mpz n(a0), d(b0), scale;
  pow2(scale, s >= 0 ? s : -s);
  if (s >= 0) {
    mpz_mul(n, n, scale);
  } else {
    mpz_mul(d, d, scale);
  }
  rt::Mpz q;
  round_half_even(q, n, d);
  rt::Mpz twoP;
  mpz_mul_2exp(twoP, P, 1);
  // Rounding can carry into the next power of two. At width 2, 65520 has e 15 and 65520/32 =
  // 2047.5, which rounds to 2048; halving gives 1024 with e 16, hence infinity.
  if (mpz_cmp(q, twoP) >= 0) {
    mpz_fdiv_q_2exp(q, q, 1);
    ++e;
  }
  if (e > p.bias) {
    mpz_add(result, result, inf);
  } else if (mpz_cmp(q, P) < 0) {
    mpz_add(result, result, q);
  } else {
    rt::Mpz field;
    mpz_mul_ui(field, P, static_cast<unsigned long>(e + p.bias));
    mpz_add(result, result, field);
    mpz_add(result, result, q);
    // q still holds the leading one that the format leaves out. For 1 at width 2: 15 * 1024 + 1024
    // - 1024 = 0x3c00.
    mpz_sub(result, result, P);
  }
  return to_u64(result);
}

Parts float_parts(uint64_t bits, int width) {
  Params p = params(width);
  uint64_t P = uint64_t{1} << p.m;
  Parts out{static_cast<int>((bits >> (8 * width - 1)) & 1), rt::Mpz(), rt::Mpz()};
  uint64_t f = bits % P;
  uint64_t E = (bits / P) % static_cast<uint64_t>(p.all_ones + 1);
  if (E == static_cast<uint64_t>(p.all_ones)) {
    mpz_set_ui(out.numerator, f);
    mpz_set_ui(out.denominator, 0);
    return out;
  }
  // Exponent field 0 has the scale of field 1 but no implied leading one.
  if (E == 0) {
    E = 1;
  } else {
    f += P;
  }
  long k = static_cast<long>(E) - p.bias - p.m;
  mpz_set_ui(out.numerator, f);
  if (k < 0) {
    pow2(out.denominator, -k);
  } else {
    rt::Mpz scale;
    pow2(scale, k);
    mpz_mul(out.numerator, out.numerator, scale);
    mpz_set_ui(out.denominator, 1);
  }
  return out;
}

uint64_t float_raw(int sign, const rt::Mpz& mag, const rt::Mpz& x, int width) {
  rt::Mpz zero(0), one(1), huge;
  pow2(huge, 1100);
  if (mpz_sgn(mag.get()) == 0) return ieee(sign, zero, one, width);
  rt::Mpz s(static_cast<int64_t>(mpz_sizeinbase(mag, 10)));
  {
    // mpz_sizeinbase may overstate by one: count the digits exactly.
    rt::Mpz ten;
    mpz_ui_pow_ui(ten, 10, mpz_get_ui(s) - 1);
    if (mpz_cmp(mag, ten) < 0) mpz_sub_ui(s, s, 1);
  }
  mpz_add(s, s, x);
  // Past these bounds the result is surely infinite or zero, so a huge exponent never reaches the
  // power of ten below.
  if (mpz_cmp_si(s.get(), 310) > 0) return ieee(sign, huge, one, width);
  if (mpz_cmp_si(s.get(), -330) < 0) return ieee(sign, zero, one, width);
  rt::Mpz n(mag), d(1), power;
  long xe = mpz_get_si(x);
  mpz_ui_pow_ui(power, 10, static_cast<unsigned long>(xe < 0 ? -xe : xe));
  if (xe < 0) {
    mpz_set(d, power);
  } else {
    mpz_mul(n, n, power);
  }
  // Narrow widths are rounded twice, first to binary64 and then to the width; rounding once could
  // give other bits near a tie.
  uint64_t b = ieee(sign, n, d, 8);
  if (width == 8) return b;
  Parts p = float_parts(b, 8);
  if (mpz_sgn(p.denominator.get()) != 0) return ieee(p.sign, p.numerator, p.denominator, width);
  return ieee(sign, huge, one, width);
}

std::string float_text(uint64_t bits, int width) {
  Parts p = float_parts(bits, width);
  std::string prefix = p.sign ? "-" : "";
  if (mpz_sgn(p.denominator.get()) == 0) return mpz_sgn(p.numerator.get()) != 0 ? "nan" : prefix + "inf";
  if (mpz_sgn(p.numerator.get()) == 0) return prefix + "0";
  long K = 0;
  rt::Mpz a(p.numerator), d(p.denominator);
  while (mpz_cmp(a, p.denominator) < 0) {
    mpz_mul_ui(a, a, 10);
    --K;
  }
  rt::Mpz ten_d;
  for (;;) {
    mpz_mul_ui(ten_d, d, 10);
    if (mpz_cmp(a, ten_d) < 0) break;
    mpz_set(d, ten_d);
    ++K;
  }
  rt::Mpz q;
  long x = 0;
  bool found = false;
  // With 10^K <= value < 10^(K+1), scaling by 10^x leaves n digits before rounding. The first n
  // that reads back wins, so the text is the shortest.
  for (int n = 1; n <= 17 && !found; ++n) {
    x = K - n + 1;
    rt::Mpz num(p.numerator), den(p.denominator), power;
    mpz_ui_pow_ui(power, 10, static_cast<unsigned long>(x >= 0 ? x : -x));
    if (x >= 0) {
      mpz_mul(den, den, power);
    } else {
      mpz_mul(num, num, power);
    }
    round_half_even(q, num, den);
    rt::Mpz xz(static_cast<int64_t>(x));
    found = float_raw(p.sign, q, xz, width) == bits;
  }
  if (!found) throw std::runtime_error("float rendering did not round trip");
  // Rounding up can leave a trailing zero: twice the smallest binary64 subnormal gives q 10 with x
  // -324, which becomes 1 with x -323. q is at least 1 here, so the loop ends.
  while (mpz_divisible_ui_p(q, 10)) {
    mpz_divexact_ui(q, q, 10);
    ++x;
  }
  std::string D = rt::mpz_decimal(q);
  long k = static_cast<long>(D.size());
  long n = x + k;
  std::string out = prefix;
  // n is the place of the decimal point relative to the start of D: 1e20 has n 21 and is written
  // out, 1e21 has n 22 and becomes 1e+21.
  if (k <= n && n <= 21) {
    out += D + std::string(static_cast<size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out += D.substr(0, static_cast<size_t>(n)) + "." + D.substr(static_cast<size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0." + std::string(static_cast<size_t>(-n), '0') + D;
  } else {
    out += D.substr(0, 1);
    if (k > 1) out += "." + D.substr(1);
    out += "e";
    if (n - 1 >= 0) out += "+";
    out += std::to_string(n - 1);
  }
  return out;
}

std::string float_node(uint64_t bits) {
  char buf[40];
  Parts p = float_parts(bits, 8);
  if (mpz_sgn(p.denominator.get()) == 0) {
    if (mpz_sgn(p.numerator.get()) != 0) return "f16 7e00";
    return p.sign ? "f16 fc00" : "f16 7c00";
  }
  for (int width : {2, 4}) {
    uint64_t narrow = ieee(p.sign, p.numerator, p.denominator, width);
    Parts q = float_parts(narrow, width);
    // An infinity has parts 0/0, which would make both products below zero and pass as an exact
    // match.
    if (mpz_sgn(q.denominator.get()) == 0) continue;
    rt::Mpz l, r;
    // Neither fraction is reduced, so equality is tested by cross multiplication.
    mpz_mul(l, q.numerator, p.denominator);
    mpz_mul(r, p.numerator, q.denominator);
    if (mpz_cmp(l, r) == 0) {
      std::snprintf(buf, sizeof buf, width == 2 ? "f16 %04llx" : "f32 %08llx", static_cast<unsigned long long>(narrow));
      return buf;
    }
  }
  std::snprintf(buf, sizeof buf, "f64 %016llx", static_cast<unsigned long long>(bits));
  return buf;
}

}  // namespace reference
