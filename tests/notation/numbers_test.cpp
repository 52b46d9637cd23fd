// Number literals, float widths and float and decimal texts, with a
// differential test of the fast conversions against the big-integer
// reference on random bit patterns and random decimal literals.
#include <gtest/gtest.h>

#include <bit>
#include <random>

#include "helpers.h"
#include "notation/nodes.h"
#include "notation/numbers.h"
#include "notation/text.h"
#include "reference.h"
#include "value/runtime.h"

using testing_notation::parse_failure;
using testing_notation::show;

namespace {

// The node and NumberDetails of the first token of a text.
std::string reading(const char* literal) {
  rt::Value tokens = text::f_tx_lex(rt::Value::text(literal));
  // The details print as length in code points, kind, node, sign flag, magnitude and exponent. The
  // length equals the end offset here because the literal starts the text.
  return show(text::token_details(tokens.items().front()));
}

TEST(NumberLiterals, ReadingsKeepKindNodeSignMagnitudeAndExponent) {
  struct Case {
    const char* text;
    const char* details;
  };
  // The sign is kept beside the node because an integer node cannot show it: -0 has the node 0 but
  // the flag 1. Fraction digits lower the exponent, so -2.50e-1 is 250 with exponent -1 - 2 = -3.
  // The details stay exact where the float node cannot: -1e400f becomes negative infinity but
  // keeps 1 and 400.
  const Case cases[] = {
      {"0", "[1, \"int\", [\"int\", \"0\"], 0, 0, 0]"},
      {"-0", "[2, \"int\", [\"int\", \"0\"], 1, 0, 0]"},
      {"-007", "[4, \"int\", [\"int\", \"-7\"], 1, 7, 0]"},
      {"000123456789012345678901234567890", "[33, \"int\", [\"int\", \"123456789012345678901234567890\"], 0, "
                                            "123456789012345678901234567890, 0]"},
      {"1.50", "[4, \"decimal\", [\"tagged\", \"4\", [\"seq\", [[\"int\", \"-2\"], [\"int\", \"150\"]]]], 0, 150, -2]"},
      {"-2.50e-1", "[8, \"decimal\", [\"tagged\", \"4\", [\"seq\", [[\"int\", \"-3\"], [\"int\", \"-250\"]]]], 1, 250, -3]"},
      {"1.5E-3", "[6, \"decimal\", [\"tagged\", \"4\", [\"seq\", [[\"int\", \"-4\"], [\"int\", \"15\"]]]], 0, 15, -4]"},
      {"2e+0", "[4, \"decimal\", [\"tagged\", \"4\", [\"seq\", [[\"int\", \"0\"], [\"int\", \"2\"]]]], 0, 2, 0]"},
      {"-0.0", "[4, \"decimal\", [\"tagged\", \"4\", [\"seq\", [[\"int\", \"-1\"], [\"int\", \"0\"]]]], 1, 0, -1]"},
      {"1e99999999999999999999", "[22, \"decimal\", [\"tagged\", \"4\", [\"seq\", [[\"int\", \"99999999999999999999\"], "
                                 "[\"int\", \"1\"]]]], 0, 1, 99999999999999999999]"},
      {"1.5f", "[4, \"float\", [\"float\", \"f16\", \"3e00\"], 0, 15, -1]"},
      {"-0.0f", "[5, \"float\", [\"float\", \"f16\", \"8000\"], 1, 0, -1]"},
      {"-1e400f", "[7, \"float\", [\"float\", \"f16\", \"fc00\"], 1, 1, 400]"},
  };
  for (const Case& c : cases) EXPECT_EQ(reading(c.text), c.details) << c.text;
}

// The literal is rounded to binary64 first and narrowed only if no bit is lost. 16777217 is 2^24 +
// 1, one bit too long for f32, so it stays f64. 1e-45f stays f64 as well, because its binary64
// value is not the smallest f32 subnormal. Infinity and zero fit f16, so overflow and underflow
// end up there.
TEST(NumberLiterals, FloatsTakeTheNarrowestExactWidth) {
  struct Case {
    const char* text;
    const char* node;
  };
  const Case cases[] = {
      {"1f", "[\"float\", \"f16\", \"3c00\"]"},
      {"0f", "[\"float\", \"f16\", \"0000\"]"},
      {"65504f", "[\"float\", \"f16\", \"7bff\"]"},
      {"65505f", "[\"float\", \"f32\", \"477fe100\"]"},
      {"1e5f", "[\"float\", \"f32\", \"47c35000\"]"},
      {"16777216f", "[\"float\", \"f32\", \"4b800000\"]"},
      {"16777217f", "[\"float\", \"f64\", \"4170000010000000\"]"},
      {"0.1f", "[\"float\", \"f64\", \"3fb999999999999a\"]"},
      {"5.960464477539063e-8f", "[\"float\", \"f16\", \"0001\"]"},
      {"1e-45f", "[\"float\", \"f64\", \"3696d601ad376ab9\"]"},
      {"3.4028235e38f", "[\"float\", \"f64\", \"47efffffe54daff8\"]"},
      {"1.7976931348623157e308f", "[\"float\", \"f64\", \"7fefffffffffffff\"]"},
      {"1.7976931348623159e308f", "[\"float\", \"f16\", \"7c00\"]"},
      {"1e400f", "[\"float\", \"f16\", \"7c00\"]"},
      {"1e-400f", "[\"float\", \"f16\", \"0000\"]"},
      {"1e-99999999999999999999999f", "[\"float\", \"f16\", \"0000\"]"},
      {"2.4703282292062327e-324f", "[\"float\", \"f16\", \"0000\"]"},
      {"2.4703282292062328e-324f", "[\"float\", \"f64\", \"0000000000000001\"]"},
      {"4.9e-324f", "[\"float\", \"f64\", \"0000000000000001\"]"},
  };
  for (const Case& c : cases) {
    rt::Value tokens = text::f_tx_lex(rt::Value::text(c.text));
    EXPECT_EQ(show(text::token_value(tokens.items().front())), c.node) << c.text;
  }
}

// The offset is that of the literal and not of the character that spoils it, so 1.5.2 and 12:30a
// both fail at 2.
TEST(NumberLiterals, MalformedTailsFailAtTheLiteralsStart) {
  const char* texts[] = {"1.", "1.e5", "1e", "1e+", "1E+", "0x1F", "12ab", "1F", "1_000",
                         "1ff", "1.5.2", "1e5.5", "5-3", "1:2", "-12:30", "2024-01-02T", "12:30a"};
  for (const char* t : texts) {
    EXPECT_EQ(parse_failure(std::string("k ") + t), "malformed number at offset 2") << t;
  }
}

// For each digit count the value is correctly rounded to that many digits, and the first result
// that reads back at the given width wins. The largest half, 65504, gives 65500: two digits would
// give 66000, which overflows. A shorter text that reads back but is not the correct rounding is
// passed over, as in the 2^-1017 row.
TEST(FloatText, WritesTheFewestDigitsOfTheCorrectlyRoundedCandidates) {
  struct Case {
    uint64_t bits;
    int width;
    const char* text;
  };
  // Plain notation runs up to 1e20 and down to 0.000001; beyond that an exponent is written, with
  // a plus sign when positive. A NaN loses its sign and payload, while zero keeps its sign.
  const Case cases[] = {
      {0x3FF0000000000000, 8, "1"},
      {0x4059000000000000, 8, "100"},
      {0x4415AF1D78B58C40, 8, "100000000000000000000"},
      {0x444B1AE4D6E2EF50, 8, "1e+21"},
      {0x3EB0C6F7A0B5ED8D, 8, "0.000001"},
      {0x3E7AD7F29ABCAF48, 8, "1e-7"},
      {std::bit_cast<uint64_t>(0.1 + 0.2), 8, "0.30000000000000004"},
      {0x7FEFFFFFFFFFFFFF, 8, "1.7976931348623157e+308"},
      {0x0000000000000001, 8, "5e-324"},
      {0x8000000000000000, 8, "-0"},
      {0xFFF8000000000001, 8, "nan"},
      {0xFFF0000000000000, 8, "-inf"},
      {0x0060000000000000, 8, "7.1202363472230444e-307"},  // 2^-1017: not the shortest
      {0x7BFF, 2, "65500"},
      {0x0001, 2, "6e-8"},
      {0x0400, 2, "0.00006104"},
      {0x7F7FFFFF, 4, "3.4028235e+38"},
      {0x00000001, 4, "1e-45"},
      {text::widen_to_binary64(0x3DCCCCCD, 4), 8, "0.10000000149011612"},
  };
  for (const Case& c : cases) EXPECT_EQ(text::f_fx_float(c.bits, c.width), c.text) << std::hex << c.bits;
}

// The value is mantissa times ten to the exponent, and trailing zeros count as digits, so -100
// with -2 is -1.00. An exponent of zero or more is written with an e, since a bare 5 would read
// back as an integer.
TEST(DecimalText, KeepsEveryMantissaDigit) {
  struct Case {
    const char* exponent;
    const char* mantissa;
    const char* text;
  };
  const Case cases[] = {
      {"0", "5", "5e0"},        {"2", "15", "1.5e3"},      {"-1", "15", "1.5"},     {"-3", "15", "0.015"},
      {"-7", "15", "0.0000015"}, {"-8", "15", "1.5e-7"},   {"-2", "-100", "-1.00"}, {"1", "7", "7e1"},
      {"-1", "0", "0.0"},       {"3", "0", "0e3"},         {"0", "-5", "-5e0"},
      {"-99999999999999999999", "12", "1.2e-99999999999999999998"},
  };
  for (const Case& c : cases) EXPECT_EQ(text::f_fx_decimal(c.exponent, c.mantissa), c.text);
  // Integers come in as text and must be spelled canonically; a leading zero is refused.
  EXPECT_EQ(testing_notation::failure([] { text::f_fx_decimal("01", "5"); }), "invalid integer spelling");
}

// ---- Differential tests against the big-integer reference --------------------------------

uint64_t random_bits(std::mt19937_64& rng, int width) {
  // One draw in four then loses the seven bits below the sign. For width 8 that leaves an exponent
  // field of 0 to 15; for width 2 it clears the whole exponent, which gives a subnormal or zero.
  uint64_t bits = rng();
  // Favour the edges: subnormals, tiny and huge exponents.
  if (rng() % 4 == 0) bits &= ~(uint64_t{0x7F} << (8 * width - 8));
  // Width 8 is returned as it is because shifting a 64-bit one by 64 is undefined. For width 2 the
  // mask is 0xFFFF.
  return width == 8 ? bits : bits & ((uint64_t{1} << (8 * width)) - 1);
}

TEST(NumbersDifferential, FloatTextAgreesWithTheReference) {
  // The fixed seed repeats the same patterns on each run, so a pattern printed by a failure can be
  // reproduced.
  std::mt19937_64 rng(20240506);
  for (int width : {2, 4, 8}) {
    for (int i = 0; i < 8000; ++i) {
      uint64_t bits = random_bits(rng, width);
      ASSERT_EQ(text::f_fx_float(bits, width), reference::float_text(bits, width)) << width << " " << std::hex << bits;
    }
  }
}

// Powers of two have uneven rounding intervals, where the correctly rounded
// candidate of the shortest length may not read back.
TEST(NumbersDifferential, FloatTextAgreesAtEveryPowerOfTwoAndEveryHalfFloat) {
  for (int width : {2, 4, 8}) {
    const text::FloatFormat& f = text::float_format(width);
    // Stops short of the all-ones exponent, which belongs to infinities and NaNs, so these
    // patterns are finite.
    for (uint64_t e = 0; e < static_cast<uint64_t>(f.all_ones); ++e) {
      // Fraction 0 is the power of two itself, 1 is its upper neighbour, and all ones is the last
      // value below the next power. At exponent 0 they are zero and the subnormal extremes.
      for (uint64_t fraction : {uint64_t{0}, uint64_t{1}, (uint64_t{1} << f.fraction_bits) - 1}) {
        uint64_t bits = e << f.fraction_bits | fraction;
        ASSERT_EQ(text::f_fx_float(bits, width), reference::float_text(bits, width)) << width << " " << std::hex << bits;
      }
    }
  }
  // Halves are few enough to try all 65536, negative values, infinities and NaNs included.
  for (uint64_t bits = 0; bits < 0x10000; bits += 1) {
    ASSERT_EQ(text::f_fx_float(bits, 2), reference::float_text(bits, 2)) << std::hex << bits;
  }
}

TEST(NumbersDifferential, FloatNodeAgreesWithTheReference) {
  std::mt19937_64 rng(7);
  // A third of the rounds use raw 64-bit patterns, which almost never narrow. The other two thirds
  // widen a half or a single, so that the narrow results are tested as well.
  for (int i = 0; i < 20000; ++i) {
    uint64_t bits = random_bits(rng, 8);
    // Values exactly representable in 16 or 32 bits, from random narrow patterns.
    if (i % 3 == 1) bits = text::widen_to_binary64(random_bits(rng, 2), 2);
    if (i % 3 == 2) bits = text::widen_to_binary64(random_bits(rng, 4), 4);
    rt::Value node = text::f_tx_float_node(bits);
    std::string got = std::string(node.items()[text::node_slot::kWidth].text_view()) + " " +
                      std::string(node.items()[text::node_slot::kBits].text_view());
    ASSERT_EQ(got, reference::float_node(bits)) << std::hex << bits;
  }
}

TEST(NumbersDifferential, DecimalLiteralsRoundAsTheReferenceAtEveryWidth) {
  std::mt19937_64 rng(42);
  for (int i = 0; i < 20000; ++i) {
    int digits = 1 + static_cast<int>(rng() % 30);
    std::string mantissa;
    for (int d = 0; d < digits; ++d) mantissa.push_back(static_cast<char>('0' + rng() % 10));
    // Exponents around the edges of every width, and midpoints made by a trailing 5.
    long exponent = static_cast<long>(rng() % 700) - 360;
    // Exponents run from -360 to 339, beyond both ends of binary64. Every fifth round draws from
    // -50 to 9 instead, where halves and singles have their small values.
    if (i % 5 == 0) exponent = static_cast<long>(rng() % 60) - 50;
    if (i % 7 == 0) mantissa.back() = '5';
    bool negative = rng() % 2;
    std::string literal = (negative ? "-" : "") + mantissa + "e" + std::to_string(exponent);
    // Drops leading zeros but keeps one digit: for a mantissa of zeros the search finds nothing,
    // and the minimum picks the last position, so 000 becomes 0. The literal given to the code
    // under test keeps its zeros.
    rt::Mpz magnitude(rt::decimal_value(mantissa.substr(std::min(mantissa.find_first_not_of('0'), mantissa.size() - 1))));
    rt::Mpz x(static_cast<int64_t>(exponent));
    uint64_t bits64 = text::decimal_to_binary64(literal);
    for (int width : {2, 4, 8}) {
      // Narrowing starts from the binary64 result, so the decimal is rounded twice. The reference
      // must do the same, or the two would differ near ties.
      ASSERT_EQ(text::narrow_binary64(bits64, width), reference::float_raw(negative, magnitude, x, width))
          << literal << " width " << width;
    }
  }
}

// Agreement in the tests above proves little if the reference is wrong, so it is held to known bit
// patterns here.
TEST(NumbersDifferential, ReferenceMatchesTheWorkedExamples) {
  rt::Mpz one(1), ten(10), zero(0);
  EXPECT_EQ(reference::ieee(0, one, ten, 8), 0x3FB999999999999AULL);
  // 65520 lies halfway between 65504 and 65536, and the tie goes to even, which is infinity for a
  // half. 65519 is below the midpoint and stays at the maximum.
  rt::Mpz a(65520), b(65519);
  EXPECT_EQ(reference::ieee(0, a, one, 2), 0x7C00u);
  EXPECT_EQ(reference::ieee(0, b, one, 2), 0x7BFFu);
  // The value is slightly above 1 + 2^-24. Rounded straight to a single it would be 3F800001, but
  // binary64 drops the tail and leaves an exact tie, which goes to even.
  rt::Mpz digits(rt::decimal_value("100000005960464477539062500001")), x(-29);
  EXPECT_EQ(reference::float_raw(0, digits, x, 4), 0x3F800000u);  // double rounding to 1.0
  EXPECT_EQ(text::narrow_binary64(text::decimal_to_binary64("1.00000005960464477539062500001"), 4), 0x3F800000u);
}

}  // namespace
