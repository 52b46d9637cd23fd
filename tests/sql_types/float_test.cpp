// Floats: text output at every extra_float_digits, input and its range
// failures, casts, sort keys, square roots and the special values; then the
// Python table of shortest digits (repr), decimal input (struct) and
// square roots (math.sqrt).
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

#include "helpers.h"

namespace {

using namespace types_test;
using namespace pg_library;

// Holds the SQL float routines to literal expectations, mostly tables of inputs with the text, bit
// pattern or SQLSTATE they must give. Floats are handled as bit patterns, which lets rows spell
// out signed zeros and NaN payloads that a literal could not, and these two constants say which
// width a pattern has. Other tests set two routes against each other: comparison against sort
// keys, and small quotients against the same quotients scaled up. The last one reads its
// expectations from a data file.
const Value kReal = I(oid::kFloat4), kDouble = I(oid::kFloat8);

double bits_double(uint64_t b) { return std::bit_cast<double>(b); }

// A positive setting prints the shortest digits that read back. Otherwise the count is 15 plus the
// setting for double and 6 plus it for real, but at least 1: -15 still prints 1e+02. At -14 one
// digit is left, and 2.5 is a tie that goes to the even 2.
TEST(Float, TextOutput) {
  struct Case {
    Value type, bits;
    // Exponent notation starts at 1e+15 for double but already at 1e+06 for real in these rows; on
    // the small side 0.0001 stays plain and 0.00001 does not.
    int extra;
    const char* text;
  } cases[] = {
      {kDouble, f8(1e15), 1, "1e+15"},
      {kDouble, f8(1e14), 1, "100000000000000"},
      {kDouble, f8(0.0001), 1, "0.0001"},
      {kDouble, f8(0.00001), 1, "1e-05"},
      {kDouble, f8(100), 1, "100"},
      {kDouble, f8(0.1 + 0.2), 1, "0.30000000000000004"},
      {kDouble, f8(0.1 + 0.2), 0, "0.3"},
      {kDouble, rt::unsigned_integer(1), 1, "5e-324"},
      {kDouble, rt::unsigned_integer(1), 0, "4.94065645841247e-324"},
      {kDouble, f8(123.456), -15, "1e+02"},
      {kDouble, f8(2.5), -14, "2"},
      {kDouble, f8(1e100), 1, "1e+100"},
      {kDouble, f8(-1.5), 3, "-1.5"},
      {kReal, f4(1234567.0f), 1, "1.234567e+06"},
      {kReal, f4(1234567.0f), 0, "1.23457e+06"},
      {kReal, f4(std::numeric_limits<float>::max()), 1, "3.4028235e+38"},
      {kReal, rt::unsigned_integer(1), 0, "1.4013e-45"},
      {kReal, f4(0.1f), 1, "0.1"},
      {kDouble, f8(-0.0), 1, "-0"},
      {kReal, f4(-0.0f), 0, "-0"},
      {kDouble, f8(-std::numeric_limits<double>::infinity()), 1, "-Infinity"},
      {kReal, f4(std::numeric_limits<float>::infinity()), -3, "Infinity"},
      {kDouble, rt::unsigned_integer(0xFFF8000000000001ull), 1, "NaN"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f_ty_float_text(c.type, c.bits, I(c.extra)).text_view(), c.text) << c.text;
  }
  EXPECT_EQ(f_ty_out(kDouble, f8(0.1 + 0.2)).text_view(), "0.30000000000000004");
}

// The edge rows straddle the rounding limits. 2.5e-324 is just over half the smallest subnormal
// and rounds up to it, while 2e-324 is under half and is refused. Likewise 1.7976931348623158e308
// still rounds to the largest double and ...159e308 does not. Zero digits with a huge exponent are
// simply zero.
TEST(Float, TextInput) {
  struct Case {
    Value type;
    const char* text;
    const char* result;  // a printed value or a SQLSTATE
  } cases[] = {
      {kDouble, "1.", "1"},
      {kDouble, ".5", "0.5"},
      {kDouble, "-0", "-0"},
      {kDouble, " 2.5 ", "2.5"},
      {kDouble, "INF", "Infinity"},
      {kDouble, "+Infinity", "Infinity"},
      {kDouble, "-inf", "-Infinity"},
      {kDouble, "nAn", "NaN"},
      {kDouble, "-nan", "NaN"},
      {kDouble, "1.7976931348623158e308", "1.7976931348623157e+308"},
      {kDouble, "2.5e-324", "5e-324"},
      {kDouble, "0e999999999999", "0"},
      {kDouble, "1.7976931348623159e308", "22003"},
      {kDouble, "1e309", "22003"},
      {kDouble, "2e-324", "22003"},
      {kReal, "1e39", "22003"},
      {kReal, "1e-50", "22003"},
      {kReal, "3.4028235e38", "3.4028235e+38"},
      {kDouble, ".", "22P02"},
      {kDouble, "e5", "22P02"},
      {kDouble, "1e", "22P02"},
      {kDouble, "1e+", "22P02"},
      {kDouble, "0x10", "22P02"},
      {kDouble, "1_0", "22P02"},
      {kDouble, "1 0", "22P02"},
      {kDouble, "", "22P02"},
  };
  for (const Case& c : cases) {
    Value r = f_ty_in(c.type, I(-1), T(c.text));
    if (ok(r)) {
      // An accepted value must also survive the binary form; an empty string means no difference
      // was found.
      EXPECT_EQ(binary_round_trip(c.type.as_native(), value(r)), "") << c.text;
    }
    std::string got = ok(r) ? std::string(f_ty_out(c.type, value(r)).text_view()) : sqlstate(r);
    EXPECT_EQ(got, c.result) << c.text;
  }
  // The range message quotes the number without the surrounding spaces, while the syntax message
  // below quotes the input as it was given.
  EXPECT_EQ(message(f_ty_in(kDouble, I(-1), T(" 1e309 "))), "\"1e309\" is out of range for type double precision");
  EXPECT_EQ(message(f_ty_in(kReal, I(-1), T(" x "))), "invalid input syntax for type real: \" x \"");
}

// Ties go to even on the way to integers, and the range test comes after rounding: 32767.5 becomes
// 32768, too large for smallint. Widening a real 0.1 to double shows its stored value, but casting
// it to numeric uses the short real digits. 9007199254740993 is 2^53 + 1, a tie that falls back to
// 2^53.
TEST(Float, Casts) {
  // A type modifier of -1 means that none was given.
  const Value typmod = I(-1);
  struct Case {
    Value value;
    int64_t from, to;
    const char* result;  // printed, or SQLSTATE and message
  } cases[] = {
      {f8(1e300), oid::kFloat8, oid::kFloat4, "22003 value out of range: overflow"},
      {f8(1e-50), oid::kFloat8, oid::kFloat4, "22003 value out of range: underflow"},
      {f8(std::nan("")), oid::kFloat8, oid::kFloat4, "NaN"},
      {f8(-0.0), oid::kFloat8, oid::kFloat4, "-0"},
      {f8(0.1), oid::kFloat8, oid::kFloat4, "0.1"},
      {f4(0.1f), oid::kFloat4, oid::kFloat8, "0.10000000149011612"},
      {f8(2.5), oid::kFloat8, oid::kInt4, "2"},
      {f8(3.5), oid::kFloat8, oid::kInt4, "4"},
      {f8(-3.5), oid::kFloat8, oid::kInt8, "-4"},
      {f8(32767.5), oid::kFloat8, oid::kInt2, "22003 smallint out of range"},
      {f8(std::nan("")), oid::kFloat8, oid::kInt8, "22003 bigint out of range"},
      {f8(0.1), oid::kFloat8, oid::kNumeric, "0.1"},
      {f8(1e20), oid::kFloat8, oid::kNumeric, "100000000000000000000"},
      {f4(0.1f), oid::kFloat4, oid::kNumeric, "0.1"},
      {f8(std::nan("")), oid::kFloat8, oid::kNumeric, "NaN"},
      {f8(-std::numeric_limits<double>::infinity()), oid::kFloat8, oid::kNumeric,
       "0A000 numeric infinity is not supported by this engine"},
      {I(9007199254740993), oid::kInt8, oid::kFloat8, "9.007199254740992e+15"},
      {Value::boolean(true), oid::kBool, oid::kFloat4, "1"},
      {num(15, 1), oid::kNumeric, oid::kFloat8, "1.5"},
      {T("x"), oid::kText, oid::kFloat8, "42846 cannot cast type text to double precision"},
  };
  for (const Case& c : cases) {
    std::string_view want = c.result;
    Value r = f_ty_float_cast(c.value, I(c.from), I(c.to), typmod);
    std::string got = ok(r) ? std::string(f_ty_out(I(c.to), value(r)).text_view()) : sqlstate(r) + " " + message(r);
    EXPECT_EQ(got, want) << c.result;
  }
  // The message spells out all 401 digits of the numeric, not the short form it was written in.
  Value huge = f_ty_float_cast(num_text("1e400"), I(oid::kNumeric), kDouble, typmod);
  EXPECT_EQ(message(huge), "\"1" + std::string(400, '0') + "\" is out of range for type double precision");
}

TEST(Float, OrderAndArithmeticEdges) {
  const double inf = std::numeric_limits<double>::infinity();
  // Ascending, with equal neighbours marked.
  struct Step {
    Value v;
    // Set where the value must compare equal to the row above: 0 with -0, and two NaNs that differ
    // in sign and payload. The flag of the first row is not read.
    bool equal_to_previous;
  } order[] = {{f8(-inf), false}, {f8(-1e300), false}, {f8(-0.0), false}, {f8(0.0), true},
               {f8(5e-324), false}, {f8(inf), false}, {f8(std::nan("")), false},
               {rt::unsigned_integer(0xFFF0000000000001ull), true}};
  // Starts at 1 because each step is compared with the one before it.
  for (size_t i = 1; i < std::size(order); ++i) {
    EXPECT_EQ(f_ty_compare(kDouble, order[i - 1].v, order[i].v).as_native(), order[i].equal_to_previous ? 0 : -1) << i;
  }
  Value f = f_fp_binary64();
  // Expected results are bit patterns because == on doubles can tell neither -0 from 0 nor one NaN
  // from another. Addition returns the standard NaN whatever payload came in, whereas negation
  // just flips the sign bit, even of a NaN. Conversion to binary32 gives infinity or zero out of
  // range, where the SQL cast raises an error.
  struct Op {
    Value got;
    uint64_t bits;
  } ops[] = {
      {f_fp_add(f, f8(0.1), f8(0.2)), 0x3FD3333333333334ull},
      {f_fp_add(f, f8(-0.0), f8(-0.0)), 0x8000000000000000ull},
      {f_fp_add(f, f8(0.0), f8(-0.0)), 0},
      {f_fp_sub(f, f8(1.5), f8(1.5)), 0},
      {f_fp_sub(f, f8(inf), f8(inf)), fp::kNan64},
      {f_fp_mul(f, f8(0.0), f8(inf)), fp::kNan64},
      {f_fp_div(f, f8(0.0), f8(0.0)), fp::kNan64},
      {f_fp_div(f, f8(1), f8(-0.0)), 0xFFF0000000000000ull},
      {f_fp_div(f, f8(-1), f8(inf)), 0x8000000000000000ull},
      {f_fp_add(f, rt::unsigned_integer(0xFFF8000000000123ull), f8(1)), fp::kNan64},
      {f_fp_neg(f, rt::unsigned_integer(fp::kNan64)), 0xFFF8000000000000ull},
      {f_fp_integral(f, f8(-0.5), T("ceil")), 0x8000000000000000ull},
      {f_fp_integral(f, f8(-0.5), T("floor")), std::bit_cast<uint64_t>(-1.0)},
      {f_fp_integral(f, f8(2.5), T("rint")), std::bit_cast<uint64_t>(2.0)},
      {f_fp_integral(f, f8(-2.7), T("trunc")), std::bit_cast<uint64_t>(-2.0)},
      {f_fp_from_int(f, I(9007199254740995)), std::bit_cast<uint64_t>(9007199254740996.0)},
      {f_fp_convert(f, f_fp_binary32(), f8(1e39)), 0x7F800000ull},
      {f_fp_convert(f, f_fp_binary32(), f8(1e-46)), 0},
  };
  for (size_t i = 0; i < std::size(ops); ++i) EXPECT_EQ(word(ops[i].got), ops[i].bits) << i;
  // The first item says whether an integer exists, the second is the value rounded with ties to
  // even. It is not confined to 64 bits, as 1e20 shows.
  EXPECT_EQ(show(f_fp_to_int(f, f8(-3.5))), "[true, -4]");
  EXPECT_EQ(show(f_fp_to_int(f, f8(std::nan("")))), "[false, null]");
  EXPECT_EQ(show(f_fp_to_int(f, f8(1e20))), "[true, 100000000000000000000]");
  EXPECT_EQ(show(f_fp_decode(f, rt::unsigned_integer(0xFFF0000000000001ull))), "[\"nan\", 1, 0, 0]");
  // 4503599627370496 is 2^52, so 1.0 is decoded as 2^52 * 2^-52.
  EXPECT_EQ(show(f_fp_decode(f, f8(1.0))), "[\"finite\", 0, 4503599627370496, -52]");
}

// The native comparison orders every pair of bit patterns as their keys do:
// NaNs of any sign and payload together above infinity, -0 equal to 0.
TEST(Float, ComparisonOrdersAsTheKeys) {
  // The fixed patterns are boundary values, several in both signs: zero, the smallest subnormal,
  // the largest finite value, infinity and NaNs of different payloads. Random draws are added to
  // them below.
  std::vector<uint64_t> wide = {0, 0x8000000000000000ull, 1, 0x8000000000000001ull, 0x7FEFFFFFFFFFFFFFull,
                                0xFFEFFFFFFFFFFFFFull, 0x7FF0000000000000ull, 0xFFF0000000000000ull,
                                0x7FF0000000000001ull, 0xFFF8000000000000ull, 0x7FFFFFFFFFFFFFFFull,
                                0xFFFFFFFFFFFFFFFFull, 0x3FF0000000000000ull, 0x001FFFFFFFFFFFFFull};
  std::vector<uint64_t> narrow = {0, 0x80000000u, 1, 0x80000001u, 0x7F7FFFFFu, 0xFF7FFFFFu, 0x7F800000u,
                                  0xFF800000u, 0x7F800001u, 0xFFC00000u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0x3F800000u};
  std::mt19937_64 draw(17);
  for (int i = 0; i < 40; ++i) {
    wide.push_back(draw());
    narrow.push_back(draw() & 0xFFFFFFFFu);
  }
  for (const auto& [type, patterns] : {std::pair{kDouble, wide}, std::pair{kReal, narrow}}) {
    for (uint64_t a : patterns) {
      // Both loops run over the whole list, so each pair is compared in both orders and each
      // pattern with itself.
      for (uint64_t b : patterns) {
        Value x = rt::unsigned_integer(a), y = rt::unsigned_integer(b);
        int keys = rt::compare_integers(f_ty_float_key(type, x), f_ty_float_key(type, y));
        // The key comparison is reduced to -1, 0 or 1, the exact values the native comparison must
        // return.
        ASSERT_EQ(f_ty_float_compare(type, x, y), (keys > 0) - (keys < 0)) << std::hex << a << " " << b;
      }
    }
  }
}

// 1/2^1075 is half the smallest subnormal, a tie that goes to the even 0 and counts as underflow.
// 3/2^1076 is three quarters of it and rounds up to pattern 1. 2^1024 - 2^970 lies midway between
// the largest double and 2^1024, and that tie goes up to infinity, whose pattern is
// 9218868437227405312.
TEST(Float, RoundingStatuses) {
  Value f = f_fp_binary64();
  // Shifts a big integer, since these powers are far beyond 64 bits.
  auto two_to = [](int n) { return rt::r_shift_left(I(1), I(n)); };
  struct Case {
    Value n, d;
    const char* result;
  } cases[] = {
      {I(1), two_to(1075), "[0, \"underflow\"]"},
      {I(3), two_to(1076), "[1, \"inexact\"]"},
      {I(1), two_to(1074), "[1, \"exact\"]"},
      {two_to(1024), I(1), "[9218868437227405312, \"overflow\"]"},
      {rt::r_sub(two_to(1024), two_to(970)), I(1), "[9218868437227405312, \"overflow\"]"},
  };
  for (const Case& c : cases) EXPECT_EQ(show(f_fp_round(f, I(0), c.n, c.d)), c.result);
}

// Quotients of integers exact in the format round on the hardware; the same
// quotient scaled by 2^70 (so held as big integers) is rounded on integers:
// both give the same bits and status, at both widths, ties and exact
// quotients included.
TEST(Float, SmallQuotientsRoundAsTheIntegerRounding) {
  std::mt19937_64 rng(7);
  auto draw = [&](int bits) {
    // The bit length is drawn first and the value second, so short integers come up as often as
    // long ones. The result lies between 1 and 2^bits, all of which the format holds exactly.
    const int64_t top = int64_t{1} << (1 + static_cast<int>(rng() % static_cast<uint64_t>(bits)));
    return 1 + static_cast<int64_t>(rng() % static_cast<uint64_t>(top));
  };
  const Value big = rt::r_shift_left(I(1), I(70));
  for (const auto& [format, bits] : {std::pair{f_fp_binary64(), 53}, std::pair{f_fp_binary32(), 24}}) {
    for (int i = 0; i < 20000; ++i) {
      int64_t n = draw(bits), d = draw(bits);
      // A divisor that is a power of two leaves nothing to round. This has to stay ahead of the
      // next line, which builds n from the final d.
      if (i % 4 == 0) d = int64_t{1} << (rng() % static_cast<uint64_t>(bits));  // exact quotients
      // The quotient comes out at or just below 1.5, 2.5 or 3.5.
      if (i % 7 == 0) n = d * static_cast<int64_t>(1 + rng() % 3) + d / 2;     // near ties
      // The line above can push n past 2^bits, where it may no longer be exact in the format, so
      // such an n is replaced by 1.
      if (n > (int64_t{1} << bits) || n < 1) n = 1;
      const Value sign = I(static_cast<int64_t>(i & 1));
      const Value fast = f_fp_round(format, sign, I(n), I(d));
      // The factor 2^70 cancels in the quotient, so only the route taken differs, not the value.
      const Value slow = f_fp_round(format, sign, rt::r_mul(I(n), big), rt::r_mul(I(d), big));
      ASSERT_EQ(show(fast), show(slow)) << n << " / " << d << " at " << bits << " bits";
    }
  }
}

TEST(Float, SquareRoots) {
  const double inf = std::numeric_limits<double>::infinity();
  Value f = f_fp_binary64();
  // The root of the largest double falls just short of the midpoint below 2^512, so it rounds down
  // to the neighbour of 2^512. The smallest subnormal is 2^-1074, with the exact root 2^-537. -0
  // keeps its sign, while other negative inputs and NaNs with a payload give the standard NaN.
  struct Case {
    Value in;
    uint64_t out;
  } cases[] = {
      {f8(4.0), std::bit_cast<uint64_t>(2.0)},
      {f8(0.25), std::bit_cast<uint64_t>(0.5)},
      {f8(2.0), std::bit_cast<uint64_t>(1.4142135623730951)},
      {f8(std::numeric_limits<double>::max()), std::bit_cast<uint64_t>(std::nextafter(std::ldexp(1.0, 512), 0.0))},
      {rt::unsigned_integer(1), std::bit_cast<uint64_t>(std::ldexp(1.0, -537))},
      {f8(0.0), 0},
      {f8(-0.0), 0x8000000000000000ull},
      {f8(inf), std::bit_cast<uint64_t>(inf)},
      {f8(-inf), fp::kNan64},
      {f8(-1.0), fp::kNan64},
      {rt::unsigned_integer(0xFFF8000000000042ull), fp::kNan64},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(word(f_fp_sqrt(f, cases[i].in)), cases[i].out) << i;
  EXPECT_EQ(word(f_fp_sqrt(f_fp_binary32(), f4(2.0f))), std::bit_cast<uint32_t>(1.41421353816986083984375f));
  // Integer roots round down. 2^106 - 1 does not fit a double and would round to 2^106 there,
  // making its root one too large; the last row guards against that.
  struct Root {
    Value n;
    const char* root;
  } roots[] = {{I(0), "0"}, {I(1), "1"}, {I(2), "1"}, {I(3), "1"}, {I(4), "2"}, {I(15), "3"}, {I(16), "4"},
               {rt::r_shift_left(I(1), I(106)), "9007199254740992"},
               {rt::r_sub(rt::r_shift_left(I(1), I(106)), I(1)), "9007199254740991"}};
  for (const Root& r : roots) EXPECT_EQ(rt::integer_text(f_fp_isqrt(r.n)), r.root);
  // NaN means a full exponent field with a nonzero fraction, in either sign; with a zero fraction
  // the same field is infinity.
  struct Nan {
    uint64_t bits;
    bool nan;
  } nans[] = {{fp::kNan64, true}, {0xFFF8000000000000ull, true}, {0x7FF0000000000001ull, true},
              {0x7FF0000000000000ull, false}, {0xFFF0000000000000ull, false}};
  for (const Nan& n : nans) EXPECT_EQ(f_fp_is_nan(f, rt::unsigned_integer(n.bits)), n.nan);
}

// Each line starts with an operation name. For shortest, the pattern in hex, the digits and the
// exponent follow; for parse, the text and the expected pattern; other names are taken as square
// roots, with operand and result in hex.
TEST(Float, MatchesPythonReprStructAndSqrt) {
  std::ifstream file(data_path("float_reference.txt"));
  ASSERT_TRUE(file.good());
  std::string line;
  int checked = 0;
  Value f = f_fp_binary64();
  while (std::getline(file, line)) {
    std::istringstream in(line);
    std::string op, a, b, c;
    in >> op >> a >> b;
    if (op == "shortest") {
      in >> c;
      // Patterns are read as base 16 integers, so no float parsing takes part in the expectation.
      uint64_t bits = std::stoull(a, nullptr, 16);
      Value pair = f_fp_shortest(f, rt::unsigned_integer(bits));
      EXPECT_EQ(rt::integer_text(rec::float_digits::digits(pair)), b) << line;
      EXPECT_EQ(std::to_string(rec::float_digits::exponent(pair).as_native()), c) << line;
      // The printed text reads back to the same bits.
      Value printed = f_ty_float_text(kDouble, rt::unsigned_integer(bits), I(1));
      EXPECT_EQ(word(value(f_ty_float_in(kDouble, printed))), bits) << line;
    } else if (op == "parse") {
      Value r = f_ty_float_in(kDouble, T(a));
      // Stops here on a refusal, as there would be no value to compare below.
      ASSERT_TRUE(ok(r)) << line;
      EXPECT_EQ(word(value(r)), std::stoull(b, nullptr, 16)) << line;
    } else {
      EXPECT_EQ(word(f_fp_sqrt(f, rt::unsigned_integer(std::stoull(a, nullptr, 16)))), std::stoull(b, nullptr, 16))
          << line << " " << bits_double(std::stoull(a, nullptr, 16));
    }
    ++checked;
  }
  // Without this, an empty data file would pass with nothing compared.
  EXPECT_GT(checked, 0);
}

}  // namespace
