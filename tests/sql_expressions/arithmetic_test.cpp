// Integer, numeric and float arithmetic and powers, as tables of bound
// expressions and what PostgreSQL 15 answers for the same SQL.
#include "tests/sql_expressions/helpers.h"

namespace ex_test {
namespace {

// The first argument of arith names the result type, and that type sets the limit: 2147483647 + 1
// fails as int4 but gives 2147483648 as int8. Each row pairs the SQL text with the expression
// built for it and the expected answer, where an error is written as its SQLSTATE and message.
TEST(Arithmetic, IntegersAreExactAndRangeChecked) {
  // The minimum divided by -1 has no positive counterpart in its type, yet the remainder by -1
  // must still be 0; C++ leaves both undefined at native width. Quotients truncate toward zero and
  // remainders take the dividend's sign: -7 = -3 * 2 + -1. A NULL operand wins over the zero
  // divisor. 3037000500 squared is 9223372037000250000, just above the bigint limit, while
  // 4294967296 squared is 2^64, which would wrap to 0, so checking the wrapped sign would miss it.
  // The rows around 9007199254740992 (2^53) catch any detour through double, which can't hold
  // -9007199254740993.
  check({
      {"2147483647::int + 1", arith(oid::kInt4, "+", i4(2147483647), i4(1)), "ERROR 22003: integer out of range"},
      {"2147483647::bigint + 1", arith(oid::kInt8, "+", i8(2147483647), i8(1)), "2147483648"},
      {"9223372036854775807::bigint + 1", arith(oid::kInt8, "+", i8(INT64_MAX), i8(1)),
       "ERROR 22003: bigint out of range"},
      {"3037000500::bigint * 3037000500", arith(oid::kInt8, "*", i8(3037000500), i8(3037000500)),
       "ERROR 22003: bigint out of range"},
      {"32767::smallint + 1::smallint", arith(oid::kInt2, "+", i2(32767), i2(1)), "ERROR 22003: smallint out of range"},
      {"(-2147483648)::int / -1", arith(oid::kInt4, "/", i4(INT32_MIN), i4(-1)), "ERROR 22003: integer out of range"},
      {"(-2147483648)::int % -1", arith(oid::kInt4, "%", i4(INT32_MIN), i4(-1)), "0"},
      {"(-9223372036854775808)::bigint / -1", arith(oid::kInt8, "/", i8(INT64_MIN), i8(-1)),
       "ERROR 22003: bigint out of range"},
      {"-7 / 2", arith(oid::kInt4, "/", i4(-7), i4(2)), "-3"},
      {"-7 % 2", arith(oid::kInt4, "%", i4(-7), i4(2)), "-1"},
      {"7 % -2", arith(oid::kInt4, "%", i4(7), i4(-2)), "1"},
      {"5 / 0", arith(oid::kInt4, "/", i4(5), i4(0)), "ERROR 22012: division by zero"},
      {"5 % 0", arith(oid::kInt4, "%", i4(5), i4(0)), "ERROR 22012: division by zero"},
      {"NULL / 0", arith(oid::kInt4, "/", nul(oid::kInt4), i4(0)), "NULL"},
      {"-(-32768::int2)", bound::neg::make(I(oid::kInt2), i2(-32768)), "ERROR 22003: smallint out of range"},
      // Results at each type's bounds and just past them, and past the
      // native range of the value model.
      {"2147483646::int + 1", arith(oid::kInt4, "+", i4(2147483646), i4(1)), "2147483647"},
      {"(-2147483647)::int - 1", arith(oid::kInt4, "-", i4(-2147483647), i4(1)), "-2147483648"},
      {"(-2147483648)::int - 1", arith(oid::kInt4, "-", i4(INT32_MIN), i4(1)), "ERROR 22003: integer out of range"},
      {"-65536 * 32768", arith(oid::kInt4, "*", i4(-65536), i4(32768)), "-2147483648"},
      {"65536 * 32768", arith(oid::kInt4, "*", i4(65536), i4(32768)), "ERROR 22003: integer out of range"},
      {"(-32768)::smallint - 1::smallint", arith(oid::kInt2, "-", i2(-32768), i2(1)),
       "ERROR 22003: smallint out of range"},
      {"(-32767)::smallint - 1::smallint", arith(oid::kInt2, "-", i2(-32767), i2(1)), "-32768"},
      {"9007199254740991::bigint + 1", arith(oid::kInt8, "+", i8(9007199254740991), i8(1)), "9007199254740992"},
      {"(-9007199254740991)::bigint - 2", arith(oid::kInt8, "-", i8(-9007199254740991), i8(2)), "-9007199254740993"},
      {"94906267::bigint * 94906267", arith(oid::kInt8, "*", i8(94906267), i8(94906267)), "9007199515875289"},
      {"4294967296::bigint * 4294967296", arith(oid::kInt8, "*", i8(4294967296), i8(4294967296)),
       "ERROR 22003: bigint out of range"},
  });
}

// NaN has to be tested before the zero divisor, since NaN / 0 is NaN while 1 / 0 is an error. The
// expected texts include trailing zeros, so a right value with the wrong scale still counts as a
// mismatch.
TEST(Arithmetic, NumericsKeepTheirScalesAndNaN) {
  // A sum keeps the larger scale of its operands, so 1.50 + 2.5 prints 4.00, and a product adds
  // them: one digit plus two gives the three of 3.375. For -7.5 % 2 the quotient truncates to -3,
  // leaving -7.5 + 6 = -1.5.
  check({
      {"'NaN'::numeric / 0", arith(oid::kNumeric, "/", num("NaN"), num("0")), "NaN"},
      {"1::numeric / 0", arith(oid::kNumeric, "/", num("1"), num("0")), "ERROR 22012: division by zero"},
      {"'NaN'::numeric + 1", arith(oid::kNumeric, "+", num("NaN"), num("1")), "NaN"},
      {"1.5 * 2.25", arith(oid::kNumeric, "*", num("1.5"), num("2.25")), "3.375"},
      {"1.50 + 2.5", arith(oid::kNumeric, "+", num("1.50"), num("2.5")), "4.00"},
      {"-7.5 % 2", arith(oid::kNumeric, "%", num("-7.5"), num("2")), "-1.5"},
      {"10::numeric / 3", arith(oid::kNumeric, "/", num("10"), num("3")), "3.3333333333333333"},
  });
}

// An infinite result is an overflow only when the operands were finite, and a zero product is an
// underflow only when neither factor was zero. Hence Infinity * 10 and 0 * 1e-300 pass, while
// 1e308 * 10 and 1e-300 * 1e-300 fail.
TEST(Arithmetic, FloatsRoundInTheirWidthAndReportRange) {
  // Real results must be rounded and range-checked as 32-bit floats: 16777216 is 2^24, so adding 1
  // rounds back to it, and 1e39 would fit a double but not a real. A divisor of -0 counts as zero,
  // NaN / 0 stays NaN, and negating -0 gives plain 0.
  check({
      {"0.1::float8 + 0.2::float8", farith(oid::kFloat8, "+", f8("0.1"), f8("0.2")), "0.30000000000000004"},
      {"1e308::float8 * 10", farith(oid::kFloat8, "*", f8("1e308"), f8("10")), "ERROR 22003: value out of range: overflow"},
      {"'Infinity'::float8 * 10", farith(oid::kFloat8, "*", f8("Infinity"), f8("10")), "Infinity"},
      {"1e-300::float8 * 1e-300", farith(oid::kFloat8, "*", f8("1e-300"), f8("1e-300")),
       "ERROR 22003: value out of range: underflow"},
      {"0::float8 * 1e-300", farith(oid::kFloat8, "*", f8("0"), f8("1e-300")), "0"},
      {"1::float8 / 0", farith(oid::kFloat8, "/", f8("1"), f8("0")), "ERROR 22012: division by zero"},
      {"0::float8 / 0", farith(oid::kFloat8, "/", f8("0"), f8("-0")), "ERROR 22012: division by zero"},
      {"'NaN'::float8 / 0", farith(oid::kFloat8, "/", f8("NaN"), f8("0")), "NaN"},
      {"1::float8 / 'Infinity'", farith(oid::kFloat8, "/", f8("1"), f8("Infinity")), "0"},
      {"'Infinity'::float8 - 'Infinity'", farith(oid::kFloat8, "-", f8("Infinity"), f8("Infinity")), "NaN"},
      {"16777216::real + 1::real", farith(oid::kFloat4, "+", f4("16777216"), f4("1")), "1.6777216e+07"},
      {"1e38::real * 10::real", farith(oid::kFloat4, "*", f4("1e38"), f4("10")), "ERROR 22003: value out of range: overflow"},
      {"-'-0'::float8", bound::neg::make(I(oid::kFloat8), f8("-0")), "0"},
  });
}

// Fixes float8 for the result and both operands. Operands are passed as text so that a row can
// spell -0, NaN and the infinities directly.
Value pow(const char* x, const char* y) { return farith(oid::kFloat8, "^", f8(x), f8(y)); }

// Special cases come before the general rule: anything to the power 0 is 1, even NaN, and 1 to any
// power is 1, even NaN. A negative base with a fractional exponent gets the complex-result error,
// while a positive one such as 2 ^ 0.5 is refused as unsupported.
TEST(Arithmetic, PowersAreExactWithoutLogarithms) {
  // 2 ^ -1074 is the smallest subnormal; computing it as 1 / 2^1074 would overflow on the way,
  // because 2^1024 is already out of range. An odd exponent keeps the base's sign, even on zero
  // and infinity, so -Infinity ^ -3 is -0. 10 ^ 1e300 must report overflow without multiplying
  // that many times, whereas (-1) ^ 40000 expects the engine's own refusal.
  check({
      {"2 ^ -1074", pow("2", "-1074"), "5e-324"},
      {"2 ^ 1024", pow("2", "1024"), "ERROR 22003: value out of range: overflow"},
      {"2 ^ 1023", pow("2", "1023"), "8.98846567431158e+307"},
      {"3 ^ 40", pow("3", "40"), "1.2157665459056929e+19"},
      {"2 ^ -1", pow("2", "-1"), "0.5"},
      {"(-2) ^ 3", pow("-2", "3"), "-8"},
      {"(-2) ^ 2", pow("-2", "2"), "4"},
      {"(-8) ^ 0.5", pow("-8", "0.5"),
       "ERROR 2201F: a negative number raised to a non-integer power yields a complex result"},
      {"2 ^ 0.5", pow("2", "0.5"),
       "ERROR 0A000: a non-integer exponent needs a logarithm, which this engine does not provide"},
      {"0 ^ 0", pow("0", "0"), "1"},
      {"0 ^ -1", pow("0", "-1"), "ERROR 2201F: zero raised to a negative power is undefined"},
      {"'-0' ^ 3", pow("-0", "3"), "-0"},
      {"'NaN' ^ 0", pow("NaN", "0"), "1"},
      {"1 ^ 'NaN'", pow("1", "NaN"), "1"},
      {"'NaN' ^ 1", pow("NaN", "1"), "NaN"},
      {"(-1) ^ 'Infinity'", pow("-1", "Infinity"), "1"},
      {"0.5 ^ 'Infinity'", pow("0.5", "Infinity"), "0"},
      {"2 ^ '-Infinity'", pow("2", "-Infinity"), "0"},
      {"0.5 ^ '-Infinity'", pow("0.5", "-Infinity"), "Infinity"},
      {"'-Infinity' ^ 3", pow("-Infinity", "3"), "-Infinity"},
      {"'-Infinity' ^ 2", pow("-Infinity", "2"), "Infinity"},
      {"'-Infinity' ^ -3", pow("-Infinity", "-3"), "-0"},
      {"10 ^ 400", pow("10", "400"), "ERROR 22003: value out of range: overflow"},
      {"0.5 ^ 2000", pow("0.5", "2000"), "ERROR 22003: value out of range: underflow"},
      {"10 ^ 1e300", pow("10", "1e300"), "ERROR 22003: value out of range: overflow"},
      {"(-1) ^ 40000", pow("-1", "40000"),
       "ERROR 0A000: an exponent this large on a base this close to one is beyond this engine's exact arithmetic"},
  });
}

}  // namespace
}  // namespace ex_test
