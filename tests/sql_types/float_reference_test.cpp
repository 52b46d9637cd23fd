// The hardware-backed float routines against the big-integer model, bit for
// bit, on many random patterns of every kind: every operation, both widths.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "float_model.h"
#include "sql/types/types.h"
#include "value/bigint.h"

namespace {

namespace rec = pg_library::rec;

using pg_library::f_fp_binary32;
using pg_library::f_fp_binary64;
using rt::Value;

// Patterns that reach every path: random bits, subnormals, values near the
// overflow and underflow edges, specials with any payload, and operand pairs
// of close exponents (cancellation).
class Patterns {
 public:
  // The seed is fixed for each width, so a failing pattern comes up again on the next run.
  explicit Patterns(bool wide) : wide_(wide), rng_(wide ? 20261215 : 1215) {}

  // The result always fits the width: binary32 patterns leave the upper 32 bits zero, which the
  // comparisons with native results depend on.
  uint64_t next() {
    int width = wide_ ? 64 : 32;
    int p = wide_ ? 53 : 24;
    uint64_t mask = wide_ ? ~uint64_t{0} : 0xFFFFFFFFull;
    uint64_t sign = uint64_t{1} << (width - 1);
    uint64_t fraction = rng_() & ((uint64_t{1} << (p - 1)) - 1);
    uint64_t field_max = (uint64_t{1} << (width - p)) - 1;
    switch (rng_() % 8) {
      // The mask has no exponent bits, so the field is 0 whatever is drawn.
      case 0: return rng_() & (fraction | sign);  // subnormal or zero
      // field_max marks infinity and NaN, so this picks one of the four highest finite exponents.
      case 1: return (rng_() & sign) | (field_max - 1 - rng_() % 4) << (p - 1) | fraction;  // near overflow
      case 2: return (rng_() & sign) | (1 + rng_() % 4) << (p - 1) | fraction;  // near underflow
      // About a third of these draws clear the fraction and give infinity; the others are NaN
      // unless the fraction happens to be 0.
      case 3: return (rng_() & sign) | field_max << (p - 1) | (rng_() % 3 == 0 ? 0 : fraction);  // inf, NaN
      default: return rng_() & mask;
    }
  }

  // A second operand: random, or of an exponent close to the first.
  uint64_t partner(uint64_t a) {
    int p = wide_ ? 53 : 24;
    if (rng_() % 2) return next();
    uint64_t fraction_mask = (uint64_t{1} << (p - 1)) - 1;
    // Flipping one of the two lowest exponent bits, or neither, keeps the operands close in size.
    // The fraction is drawn anew and the sign flips half the time, so both addition and
    // subtraction meet heavy cancellation.
    uint64_t near = (a & ~fraction_mask) ^ ((rng_() % 3) << (p - 1));
    return (near | (rng_() & fraction_mask)) ^ ((rng_() % 2) << (wide_ ? 63 : 31));
  }

  uint64_t raw() { return rng_(); }

 private:
  bool wide_;
  std::mt19937_64 rng_;
};

// For binary32 the operands are the low 32 bits. An operator outside the four arithmetic signs
// means square root, which ignores b; modelled follows the same convention.
uint64_t native(bool wide, char op, uint64_t a, uint64_t b) {
  using namespace pg_library::fp;
  auto x = static_cast<uint32_t>(a), y = static_cast<uint32_t>(b);
  switch (op) {
    case '+': return wide ? add64(a, b) : add32(x, y);
    case '-': return wide ? sub64(a, b) : sub32(x, y);
    case '*': return wide ? mul64(a, b) : mul32(x, y);
    case '/': return wide ? div64(a, b) : div32(x, y);
    default: return wide ? sqrt64(a) : sqrt32(x);
  }
}

uint64_t modelled(bool wide, char op, uint64_t a, uint64_t b) {
  switch (op) {
    case '+': return model::add(wide, a, b);
    case '-': return model::sub(wide, a, b);
    case '*': return model::mul(wide, a, b);
    case '/': return model::div(wide, a, b);
    default: return model::sqrt(wide, a);
  }
}

// A value that does not fit 64 bits is recorded as a failure, but the calling test runs on to its
// own comparison.
uint64_t word(const Value& v) {
  uint64_t w = 0;
  EXPECT_TRUE(rt::to_uint64(v, w));
  return w;
}

TEST(FloatReference, ArithmeticAndSquareRootAreBitIdentical) {
  for (bool wide : {true, false}) {
    for (char op : {'+', '-', '*', '/', 'r'}) {
      // Starting the generator afresh for each operator gives the operators the same sequence of
      // draws.
      Patterns patterns(wide);
      for (int i = 0; i < 40000; ++i) {
        uint64_t a = patterns.next(), b = patterns.partner(a);
        // Negative operands mostly give NaN, so clearing the sign on odd rounds keeps most of the
        // cases on the real root computation.
        if (op == 'r' && i % 2) a &= wide ? ~(uint64_t{1} << 63) : 0x7FFFFFFFull;  // mostly positive roots
        ASSERT_EQ(native(wide, op, a, b), modelled(wide, op, a, b))
            << (wide ? "binary64 " : "binary32 ") << op << " " << std::hex << a << " " << b;
      }
    }
  }
}

// Goes through the Value-based entry points with the format passed as an argument, in binary64
// only. Fewer rounds suffice to check this layer, as the direct routines get 40000 per operator.
TEST(FloatReference, RuntimeEntriesMatchTheModel) {
  Patterns patterns(true);
  for (int i = 0; i < 3000; ++i) {
    uint64_t a = patterns.next(), b = patterns.partner(a);
    Value x = rt::unsigned_integer(a), y = rt::unsigned_integer(b), f = f_fp_binary64();
    ASSERT_EQ(word(pg_library::f_fp_add(f, x, y)), model::add(true, a, b));
    ASSERT_EQ(word(pg_library::f_fp_sub(f, x, y)), model::sub(true, a, b));
    ASSERT_EQ(word(pg_library::f_fp_mul(f, x, y)), model::mul(true, a, b));
    ASSERT_EQ(word(pg_library::f_fp_div(f, x, y)), model::div(true, a, b));
    ASSERT_EQ(word(pg_library::f_fp_sqrt(f, x)), model::sqrt(true, a));
    ASSERT_EQ(word(pg_library::f_fp_convert(f, f_fp_binary32(), x)), model::narrow(a));
  }
}

TEST(FloatReference, NarrowingAndIntegersRoundOnce) {
  Patterns patterns(true);
  for (int i = 0; i < 40000; ++i) {
    uint64_t a = patterns.next();
    ASSERT_EQ(pg_library::fp::narrow(a), model::narrow(a)) << std::hex << a;
    // A random shift of 0 to 63 spreads the integers over all bit lengths and keeps the sign.
    // Lengths above 24 or 53 bits are the ones that need rounding.
    auto n = static_cast<int64_t>(patterns.raw()) >> (patterns.raw() % 64);
    for (bool wide : {true, false}) {
      Value format = wide ? f_fp_binary64() : f_fp_binary32();
      ASSERT_EQ(word(pg_library::f_fp_from_int(format, Value::integer(n))), model::from_int(wide, n)) << n;
    }
  }
}

TEST(FloatReference, RoundingOfRationalsMatches) {
  std::mt19937_64 rng(77);
  for (int i = 0; i < 5000; ++i) {
    bool wide = i % 2;
    // Shifts of up to 1199 on either side carry the ratio far past both ends of binary64, so the
    // overflow and underflow statuses turn up too.
    int bits_n = static_cast<int>(rng() % 1200), bits_d = static_cast<int>(rng() % 1200);
    rt::Mpz n, d;
    mpz_set_ui(n, rng() | 1);
    mpz_mul_2exp(n, n, static_cast<mp_bitcnt_t>(bits_n));
    mpz_add_ui(n, n, rng());
    // The forced low bit keeps the denominator from being zero.
    mpz_set_ui(d, rng() | 1);
    mpz_mul_2exp(d, d, static_cast<mp_bitcnt_t>(bits_d));
    mpz_add_ui(d, d, rng() % 5);
    // The width follows i % 2 and the sign i % 3, so six consecutive rounds cover each pairing of
    // the two.
    model::Rounded expected = model::round(wide, i % 3 == 0, n, d);
    Value got = pg_library::f_fp_round(wide ? f_fp_binary64() : f_fp_binary32(), Value::integer(i % 3 == 0),
                                       rt::integer_from_mpz(n), rt::integer_from_mpz(d));
    ASSERT_EQ(word(rec::float_rounded::bits(got)), expected.bits);
    ASSERT_EQ(rec::float_rounded::status(got).text_view(), expected.status);
  }
}

TEST(FloatReference, ShortestAndFixedDigitsMatch) {
  for (bool wide : {true, false}) {
    Patterns patterns(wide);
    Value format = wide ? f_fp_binary64() : f_fp_binary32();
    uint64_t magnitude_mask = wide ? ~(uint64_t{1} << 63) : 0x7FFFFFFFull;
    uint64_t inf = wide ? 0x7FF0000000000000ull : 0x7F800000ull;
    for (int i = 0; i < 20000; ++i) {
      uint64_t a = patterns.next();
      uint64_t m = a & magnitude_mask;
      // Zero, infinity and NaN have no digits to search for, and the model's digit routines need a
      // finite nonzero pattern.
      if (m == 0 || m >= inf) continue;
      // Both sides get the pattern with its sign, which must not affect the digits.
      model::Digits s = model::shortest(wide, a);
      Value pair = pg_library::f_fp_shortest(format, rt::unsigned_integer(a));
      ASSERT_EQ(word(rec::float_digits::digits(pair)), s.digits) << std::hex << a;
      ASSERT_EQ(rec::float_digits::exponent(pair).as_native(), s.exponent) << std::hex << a;
      // P runs from 1 to 17; 17 digits are enough to tell any two binary64 values apart.
      int P = 1 + i % 17;
      long exponent = 0;
      std::string digits = model::fixed(wide, a, P, exponent);
      Value fixed = pg_library::f_fp_digits(format, rt::unsigned_integer(a), Value::integer(P));
      ASSERT_EQ(rt::integer_text(rec::float_digits::digits(fixed)), digits) << std::hex << a << " P " << P;
      ASSERT_EQ(rec::float_digits::exponent(fixed).as_native(), exponent) << std::hex << a << " P " << P;
    }
  }
}

TEST(FloatReference, DecimalInputIsTheRoundedExactValue) {
  std::mt19937_64 rng(4242);
  for (int i = 0; i < 6000; ++i) {
    bool wide = i % 2;
    // The number has 1 to 39 digits, often more than either format can hold, so the tail of the
    // text has to influence the rounding.
    std::string digits = std::to_string(rng() % 1000000000 + 1);
    int extra = static_cast<int>(rng() % 30);
    for (int k = 0; k < extra; ++k) digits += static_cast<char>('0' + rng() % 10);
    // Exponents from -360 to 339 cross both limits of binary64. The range of -70 to 29 on the next
    // line does the same for binary32, given the digits in front.
    int exponent = static_cast<int>(rng() % 700) - 360;
    if (!wide) exponent = static_cast<int>(rng() % 100) - 70;
    std::string text = digits + "e" + std::to_string(exponent);
    rt::Mpz n, d, p;
    mpz_set_str(n, digits.c_str(), 10);
    mpz_set_ui(d, 1);
    mpz_ui_pow_ui(p, 10, static_cast<unsigned long>(exponent < 0 ? -exponent : exponent));
    // n/d is exactly the number the text denotes, so the model's rounding is the only one on this
    // side.
    if (exponent < 0) mpz_set(d, p);
    else mpz_mul(n, n, p);
    model::Rounded expected = model::round(wide, 0, n, d);
    Value got = pg_library::f_fp_parse(wide ? f_fp_binary64() : f_fp_binary32(), Value::text(text));
    std::string_view status = rec::float_parse::status(got).text_view();
    std::string_view want = expected.status;
    // Parsing does not report whether rounding was exact, so both outcomes count as ok. Overflow
    // and underflow keep their names, and their bits are still compared below.
    if (want == "exact" || want == "inexact") want = "ok";
    // Far outside the range the early tests answer without rounding.
    ASSERT_EQ(status, want) << text;
    ASSERT_EQ(word(rec::float_parse::value(got)), expected.bits) << text;
  }
}

}  // namespace
