// Integers of any size: the native fast paths, the move to big integers and
// back, the domains of division, bitwise operations and shifts, and decimal
// text in both directions.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "tests/value/helpers.h"
#include "value/bigint.h"

namespace vt {
namespace {

// Runs integer operations and compares both the number and the way it is held, native or big,
// since the same number can exist in either form. Operands come from decimal text or from shifted
// ones, results are turned into text by form, and refusals are caught by argument_error and
// compared by message. Later tests check by identities instead of tables: a product taken in both
// orders, a sum undone by a subtraction, bytes added up place by place. No test leaves state for
// another, but many build operands with pow2, so a broken left shift shows up across the file.
Value D(std::string_view decimal) { return rt::decimal_value(decimal); }
// n must be at least 0 and below 65536, as the shift refuses counts of -1 and 65536. The largest
// used here is 64 * 200 - 1 = 12799.
Value pow2(int n) { return rt::r_shift_left(I(1), I(n)); }

// The operation is kept as a callable, so it runs in the test's loop and not while the table is
// being built.
struct Case {
  const char* name;
  std::function<Value()> op;
  const char* result;  // decimal digits, prefixed "big " when held big
};

// The prefix makes the form part of the comparison: r_big(I(5)) gives "big 5" and its normalized
// value "5", though both have the same digits. A result that is no integer goes through show, so
// it fails with a readable text.
std::string form(const Value& v) {
  if (!v.is_int()) return show(v);
  return (v.is_big() ? "big " : "") + rt::integer_text(v);
}

// Native integers end at 2^53 - 1 = 9007199254740991 on either side of zero, and results must
// change form exactly there, in both directions. The product of 4294967296 with itself is 2^64,
// whose low 64 bits are all zero, so a multiplication that wrapped would give 0.
TEST(Integers, ResultsAndTheirForm) {
  const Case cases[] = {
      {"add leaves the range", [] { return rt::r_add(I(9007199254740991), I(1)); }, "big 9007199254740992"},
      {"sub comes back", [] { return rt::r_sub(rt::r_add(I(9007199254740991), I(1)), I(1)); }, "9007199254740991"},
      {"add below the range", [] { return rt::r_add(I(-9007199254740991), I(-1)); }, "big -9007199254740992"},
      {"mul to 2^53", [] { return rt::r_mul(pow2(26), pow2(27)); }, "big 9007199254740992"},
      {"mul by zero", [] { return rt::r_mul(pow2(80), I(0)); }, "0"},
      {"mul wraps int64", [] { return rt::r_mul(I(4294967296), I(4294967296)); }, "big 18446744073709551616"},
      {"mul of natives", [] { return rt::r_mul(I(-3), I(7)); }, "-21"},
      {"div", [] { return rt::r_div(I(7), I(2)); }, "3"},
      {"mod", [] { return rt::r_mod(I(7), I(2)); }, "1"},
      {"div of zero", [] { return rt::r_div(I(0), I(5)); }, "0"},
      {"div big to native", [] { return rt::r_div(pow2(60), pow2(40)); }, "1048576"},
      {"mod big", [] { return rt::r_mod(rt::r_add(pow2(70), I(5)), I(8)); }, "5"},
      {"shift to 2^52", [] { return rt::r_shift_left(I(1), I(52)); }, "4503599627370496"},
      {"shift to 2^53", [] { return rt::r_shift_left(I(1), I(53)); }, "big 9007199254740992"},
      {"shift 3 by 52", [] { return rt::r_shift_left(I(3), I(52)); }, "big 13510798882111488"},
      {"shift zero far", [] { return rt::r_shift_left(I(0), I(65535)); }, "0"},
      {"shift right past", [] { return rt::r_shift_right(I(5), I(60)); }, "0"},
      {"shift right 2^53", [] { return rt::r_shift_right(pow2(53), I(1)); }, "4503599627370496"},
      {"xor back to native", [] { return rt::r_bit_xor(pow2(60), pow2(60)); }, "0"},
      {"and", [] { return rt::r_bit_and(I(12), I(10)); }, "8"},
      {"or big", [] { return rt::r_bit_or(pow2(60), I(1)); }, "big 1152921504606846977"},
      {"decimal zero", [] { return rt::r_decimal(T("0")); }, "0"},
      {"decimal 10^15", [] { return rt::r_decimal(T("1000000000000000")); }, "1000000000000000"},
      {"decimal 2^53", [] { return rt::r_decimal(T("9007199254740992")); }, "big 9007199254740992"},
      {"decimal -(2^53-1)", [] { return rt::r_decimal(T("-9007199254740991")); }, "-9007199254740991"},
      {"big to big", [] { return rt::r_big(I(5)); }, "big 5"},
      {"norm", [] { return rt::r_norm(rt::r_big(I(5))); }, "5"},
  };
  for (const auto& c : cases) EXPECT_EQ(form(c.op()), c.result) << c.name;
}

struct Refusal {
  const char* name;
  std::function<Value()> op;
  const char* message;
};

// The messages also fix the order of the checks: the remainder of -1 by a text reports the domain,
// so the dividend's sign is tested before the divisor's type.
TEST(Integers, RefuseOutsideTheirDomains) {
  const Refusal cases[] = {
      {"div by zero", [] { return rt::r_div(I(5), I(0)); }, "division domain"},
      {"div of negative", [] { return rt::r_div(I(-1), I(2)); }, "division domain"},
      {"mod of negative, any divisor", [] { return rt::r_mod(I(-1), T("x")); }, "remainder domain"},
      {"div by boolean", [] { return rt::r_div(I(1), Value::boolean(true)); }, "expected integer"},
      {"add of text", [] { return rt::r_add(T("1"), I(1)); }, "expected integer"},
      {"shift by 65536", [] { return rt::r_shift_left(I(1), I(65536)); }, "shift domain"},
      {"shift by -1", [] { return rt::r_shift_left(I(1), I(-1)); }, "shift domain"},
      {"shift by big", [] { return rt::r_shift_left(I(1), pow2(70)); }, "shift domain"},
      {"shift negative", [] { return rt::r_shift_left(I(-1), I(1)); }, "shift domain"},
      {"shift of text", [] { return rt::r_shift_right(T("1"), I(1)); }, "expected integer"},
      {"and of negative", [] { return rt::r_bit_and(I(-1), I(1)); }, "bitwise domain"},
      {"and with negative", [] { return rt::r_bit_and(I(1), I(-1)); }, "bitwise domain"},
      {"and with text", [] { return rt::r_bit_and(I(1), T("1")); }, "expected integer"},
      {"decimal of int", [] { return rt::r_decimal(I(1)); }, "expected text"},
  };
  for (const auto& c : cases) EXPECT_EQ(argument_error(c.op), c.message) << c.name;
  // Each number has one accepted spelling: an optional minus, then ASCII digits without a leading
  // zero, and zero without a sign. The round trips below depend on this, since they compare texts
  // exactly.
  for (const char* t : {"-0", "01", "+1", "", " 1", "1 ", "\xD9\xA1", "-", "1e3"}) {
    EXPECT_EQ(argument_error([&] { rt::r_decimal(T(t)); }), "invalid integer spelling") << t;
  }
}

TEST(Integers, DecimalTextRoundTrips) {
  for (const char* t : {"0", "-1", "9007199254740991", "9007199254740992", "-9007199254740992",
                        "18446744073709551616", "-340282366920938463463374607431768211457"}) {
    EXPECT_EQ(rt::r_integer_text(rt::r_decimal(T(t))).text_view(), t);
  }
  // The other direction starts from computed values, so parsing must agree with arithmetic and not
  // just with the printer.
  for (Value v : {I(0), I(-7), pow2(53), rt::negate(pow2(200))}) {
    EXPECT_TRUE(rt::eq(rt::r_decimal(rt::r_integer_text(v)), v)) << form(v);
  }
}

// Big integers keep their limbs in their own block up to a size and GMP's
// beyond it: every size on both sides of that bound, of either sign, reads
// back, computes and copies as the same number, also while integers of
// other sizes are made and freed around it (a block freed as another size
// would hand its bytes to a live integer).
TEST(Integers, EverySizeOfBigIntegerKeepsItsValue) {
  // The values stay alive to the end and are read again after every size has been made and freed,
  // which shows damage done later than their own round.
  std::vector<Value> kept;
  std::vector<std::string> texts;
  for (int limbs : {1, 2, 3, 17, 63, 64, 65, 66, 200}) {
    for (bool negative : {false, true}) {
      // 2^(64 * limbs - 1) sets the top bit of the last 64-bit word, and adding 12345 does not
      // carry out of it, so the magnitude fills exactly that many words. One limb gives 2^63 +
      // 12345, already beyond the native range.
      Value v = rt::r_add(pow2(64 * limbs - 1), I(12345));
      if (negative) v = rt::negate(v);
      const std::string text = rt::integer_text(v);
      for (int churn = 0; churn < 50; ++churn) {
        // The factor adds 0 to 6 words, so from 63 limbs the passing values have 63 to 69. They
        // are freed at the end of each round, and v must still read the same.
        Value passing = rt::r_mul(v, pow2(64 * (churn % 7)));
        ASSERT_TRUE(rt::eq(rt::r_sub(passing, rt::r_mul(pow2(64 * (churn % 7)), v)), I(0))) << limbs;
        ASSERT_EQ(rt::integer_text(v), text) << limbs;
      }
      EXPECT_TRUE(rt::eq(rt::r_sub(rt::r_add(v, I(1)), I(1)), v)) << text;
      EXPECT_TRUE(rt::eq(rt::detached_leaf(v), v)) << text;
      EXPECT_EQ(rt::integer_text(D(text)), text);
      kept.push_back(v);
      texts.push_back(text);
    }
  }
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(rt::integer_text(kept[i]), texts[i]);
  const struct {
    int64_t n;
    const char* text;
  } words[] = {{0, "0"}, {1, "1"}, {-1, "-1"}, {INT64_MAX, "9223372036854775807"}, {INT64_MIN, "-9223372036854775808"}};
  // Here even 0 and 1 must be held big. INT64_MIN is the delicate row, as its magnitude 2^63 has
  // no positive int64 counterpart.
  for (const auto& w : words) {
    Value big = Value::big_from_int64(w.n);
    EXPECT_TRUE(big.is_big()) << w.text;
    EXPECT_EQ(rt::integer_text(big), w.text);
    EXPECT_TRUE(rt::eq(rt::r_add(big, I(0)), Value::integer(w.n))) << w.text;
    uint64_t word = 1;
    // The conversion must succeed exactly for numbers that are not negative, and the word is
    // compared only then.
    EXPECT_EQ(rt::to_uint64(big, word), w.n >= 0) << w.text;
    if (w.n >= 0) {
      EXPECT_EQ(word, static_cast<uint64_t>(w.n)) << w.text;
    }
  }
  // All 64 bits set must read as 2^64 - 1, not as -1.
  EXPECT_EQ(form(rt::unsigned_integer(~uint64_t{0})), "big 18446744073709551615");
}

// Conversion of a 5001-digit integer both ways must not be quadratic; a
// hundred round trips take milliseconds with GMP's subquadratic algorithms.
TEST(Integers, LargeDecimalConversionsAreFast) {
  std::string digits = "1" + std::string(5000, '0');
  Value v = D(digits);
  ASSERT_TRUE(v.is_big());
  // Each round parses the text printed by the round before, so an error in either direction would
  // carry on into the next comparison.
  for (int i = 0; i < 100; ++i) {
    std::string back = rt::integer_text(v);
    ASSERT_EQ(back, digits);
    v = D(back);
  }
  // The final value is also checked by arithmetic: 10^2500 squared is 10^5000.
  EXPECT_TRUE(rt::eq(rt::r_sub(v, rt::r_mul(D("1" + std::string(2500, '0')), D("1" + std::string(2500, '0')))),
                     I(0)));
}

// The width is exact: smaller numbers are padded with leading zeros, and 256 is refused at one
// byte because it needs two. Zero in zero bytes is the empty string, which reads back as 0. A list
// of byte values is read like bytes, so [1, 0] is 1 * 256 + 0 = 256.
TEST(BigEndian, IntegersAsBytes) {
  EXPECT_EQ(spaced(rt::f_uint_bytes(I(1), I(4)).bytes_view()), "00 00 00 01");
  EXPECT_EQ(rt::f_uint_bytes(I(0), I(0)).bytes_view(), "");
  EXPECT_EQ(spaced(rt::f_uint_bytes(rt::r_sub(pow2(64), I(1)), I(8)).bytes_view()), "FF FF FF FF FF FF FF FF");
  EXPECT_EQ(argument_error([] { rt::f_uint_bytes(I(256), I(1)); }), "unsigned integer does not fit");
  EXPECT_EQ(argument_error([] { rt::f_uint_bytes(I(1), I(0)); }), "unsigned integer does not fit");
  EXPECT_EQ(argument_error([] { rt::f_uint_bytes(I(-1), I(2)); }), "remainder domain");
  EXPECT_EQ(form(rt::f_unsigned(Value::bytes(octets("01 00")))), "256");
  EXPECT_EQ(form(rt::f_unsigned(Value::bytes(""))), "0");
  EXPECT_EQ(form(rt::f_unsigned(Value::bytes(octets("01 00 00 00 00 00 00 00 00")))), "big 18446744073709551616");
  EXPECT_EQ(form(rt::f_unsigned(L({I(1), I(0)}))), "256");
  EXPECT_EQ(argument_error([] { rt::f_unsigned(T("x")); }), "length requires list or bytes");
  EXPECT_EQ(form(rt::f_power_two(I(64))), "big 18446744073709551616");
  EXPECT_EQ(form(rt::f_power_two(I(0))), "1");
  // A negative exponent gives 1, where the left shift would refuse a negative count.
  EXPECT_EQ(form(rt::f_power_two(I(-3))), "1");
}

// Magnitudes of every length up to 40 bytes, with leading zeros or none, read
// as the sum of their bytes' places, and held native when they fit.
TEST(BigEndian, IntegersFromOctetsOfEveryLength) {
  // A fixed seed and unsigned wraparound yield the same bytes on every run.
  uint32_t seed = 7;
  for (size_t length = 0; length <= 40; ++length) {
    for (int pattern = 0; pattern < 4; ++pattern) {
      std::string bytes(length, '\0');
      for (size_t i = 0; i < length; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Pattern 0 is all FF, pattern 1 is the number 1 behind zeros, and the other two take bits
        // of the seed. For length 0 the loop does not run, so length - 1 is never computed there.
        bytes[i] = pattern == 0 ? '\xFF' : pattern == 1 ? char(i == length - 1) : char(seed >> 16);
      }
      if (pattern == 3 && length > 2) bytes[0] = bytes[1] = '\0';
      Value want = I(0);
      // The cast keeps FF at 255 where char is signed; without it the byte would count as -1.
      for (char c : bytes) want = rt::r_add(rt::r_mul(want, I(256)), I(static_cast<unsigned char>(c)));
      const Value got = rt::integer_from_octets(bytes);
      EXPECT_EQ(form(got), form(want)) << spaced(bytes);
      // Big exactly when above 2^53 - 1: six bytes of FF make 2^48 - 1 and stay native, seven make
      // 2^56 - 1 and do not.
      EXPECT_EQ(got.is_big(), rt::r_lt(I(9007199254740991), want).as_bool()) << spaced(bytes);
    }
  }
}

// Reading an integer back as 64 unsigned bits, as floats' bit patterns
// are read: every width up to 64 bits, and nothing negative or wider.
TEST(BigEndian, IntegersAsUnsignedWords) {
  const uint64_t words[] = {0, 1, 9007199254740991u, 9007199254740992u, 0x8000000000000000u,
                            0x7FF0000000000001u, 0xFFF8000000000000u, ~uint64_t{0}};
  for (uint64_t w : words) {
    // The starting value is not among the words, so a success that leaves out unwritten is
    // noticed.
    uint64_t out = 12345;
    ASSERT_TRUE(rt::to_uint64(rt::unsigned_integer(w), out)) << w;
    EXPECT_EQ(out, w);
  }
  // -2^63 fits a signed word but is negative, and 2^64 + 5 would pass as 5 if only its low 64 bits
  // were taken.
  for (const Value& v : {I(-1), pow2(64), rt::r_sub(I(0), pow2(63)), rt::r_add(pow2(64), I(5)), pow2(100)}) {
    uint64_t out = 0;
    EXPECT_FALSE(rt::to_uint64(v, out)) << rt::integer_text(v);
  }
}

}  // namespace
}  // namespace vt
