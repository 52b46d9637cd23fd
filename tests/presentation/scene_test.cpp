// The scene graphics: exact rationals and their placement on the coordinate
// quantum, mark emission, and scene assembly with the space fit.
#include <gtest/gtest.h>

#include "presentation/presentation.h"
#include "presentation/render.h"
#include "presentation/scene.h"
#include "tests/presentation/helpers.h"
#include "value/runtime.h"

namespace {

using namespace testing_presentation;
namespace pr = presentation;
using pr::Rational;
using rt::Value;

Value I(int64_t n) { return Value::integer(n); }
Value pow2(int64_t n) { return rt::r_shift_left(I(1), I(n)); }
Rational R(int64_t n, int64_t d = 1) { return pr::rational(n, d); }
Rational R(const Value& n, const Value& d) { return {n, d}; }

std::string show(const Rational& r) { return "[" + rt::integer_text(r.num) + ", " + rt::integer_text(r.den) + "]"; }
std::string show(const pr::MaybeRational& r) { return r ? show(*r) : "[]"; }
using testing_presentation::show;

TEST(Rationals, ArithmeticReduces) {
  struct Case {
    Rational got;
    const char* want;
  } cases[] = {
      {pr::f_ps_add(R(1, 2), R(1, 3)), "[5, 6]"},
      {pr::f_ps_sub(R(1, 2), R(1, 2)), "[0, 1]"},
      {pr::f_ps_mul(R(-2, 3), R(3, 4)), "[-1, 2]"},
      {pr::f_ps_div(R(1, 2), R(-1, 4)), "[-2, 1]"},
      {pr::f_pm_half(R(3)), "[3, 2]"},
      {pr::f_pm_half(R(0, 5)), "[0, 1]"},
      {pr::f_ps_reduce(I(-6), I(4)), "[-3, 2]"},
      {pr::f_ps_reduce(I(0), I(0)), "[0, 1]"},
      // Past the native range the 128-bit path hands over to big integers.
      {pr::f_ps_mul(R(1LL << 52, 3), R(1LL << 52, 5)), "[20282409603651670423947251286016, 15]"},
      {pr::f_ps_add(R(pow2(80), I(3)), R(1, 3)), "[1208925819614629174706177, 3]"},
      {pr::f_ps_div(R(pow2(70), I(1)), R(pow2(68), I(-1) /* unreduced sign */)), "[-4, 1]"},
      {pr::f_ps_sub(R(pow2(100), pow2(99)), R(3, 1)), "[-1, 1]"},
  };
  for (const Case& c : cases) EXPECT_EQ(show(c.got), c.want);
  EXPECT_FALSE(pr::f_ps_less(R(150, 100), R(3, 2)));
  EXPECT_FALSE(pr::f_ps_less(R(3, 2), R(150, 100)));
  EXPECT_TRUE(pr::f_ps_less(R(-1, 3), R(0, 7)));
  EXPECT_TRUE(pr::f_ps_less(R(pow2(90), pow2(91)), R(2, 3)));
  EXPECT_TRUE(pr::f_ps_odd(I(-3)));
  EXPECT_FALSE(pr::f_ps_odd(pow2(70)));
  EXPECT_EQ(failure([] { pr::f_ps_div(R(1), R(0, 3)); }), "zero rational divisor");
  EXPECT_EQ(failure([] { pr::f_ps_reduce(I(1), I(-2)); }), "remainder domain");
}

TEST(Rationals, ReadersStayUnreduced) {
  struct NodeCase {
    Value node;
    const char* want;
  } nodes[] = {
      {node("2.50"), "[250, 100]"}, {pr::decimal_node(I(2), I(3)), "[300, 1]"}, {node("-7"), "[-7, 1]"},
      {node("\"2.5\""), "[]"},      {node("null"), "[]"},                       {node("[ 1 ]"), "[]"},
      {node("@a 1.0"), "[10, 10]"},
  };
  for (const NodeCase& c : nodes) EXPECT_EQ(show(pr::f_ps_rat(c.node)), c.want) << show(c.node);

  struct TextCase {
    const char* text;
    const char* want;  // the rational, or the failure message
  } texts[] = {
      {"", "[0, 1]"},
      {"-", "[0, 1]"},
      {".", "[0, 1]"},
      {"1.", "[1, 1]"},
      {".5", "[5, 10]"},
      {"-12.50", "[-1250, 100]"},
      {"1.5e3", "[15000, 10]"},
      {"25e-1", "[25, 10]"},
      {"5e+2", "[500, 1]"},
      {"1.2.3", "[123, 100]"},
      {"null", "[]"},
      {"123456789012345678901234567890", "[123456789012345678901234567890, 1]"},
      {"+5", "non-decimal array element"},
      {"1E5", "non-decimal array element"},
      {"nan", "non-decimal array element"},
      {"1e2e3", "non-decimal array element"},
      {"5e", "invalid numeric exponent"},
      {"5e1.5", "invalid numeric exponent"},
      {"5e99999999999999999999", "invalid numeric exponent"},
      // A document's exponent may be any 64-bit integer; 10^x is built only within the bound.
      {"1e9223372036854775807", "decimal exponent out of range"},
      {"1e-9223372036854775808", "decimal exponent out of range"},
  };
  for (const TextCase& c : texts) {
    std::string got;
    std::string message = failure([&] { got = show(pr::f_ps_text_rat(c.text)); });
    EXPECT_EQ(message.empty() ? got : message, c.want) << c.text;
  }
}

TEST(Rationals, PlacementRoundsHalfToEvenExactly) {
  struct Case {
    Rational value, quantum;
    const char* count;
  } cases[] = {
      {R(5, 2), R(1), "2"},    {R(7, 2), R(1), "4"},   {R(-1, 2), R(1), "0"},  {R(-5, 2), R(1), "-2"},
      {R(-7, 2), R(1), "-4"},  {R(-3, 2), R(1), "-2"}, {R(49, 100), R(1), "0"}, {R(13, 10), R(1, 4), "5"},
      {R(212), R(1, 100), "21200"},
      // Counts beyond 64 bits stay exact: 2^63 is no -2^63, and 2^64 + 5 no 5.
      {R(pow2(63), I(1)), R(1), "9223372036854775808"},
      {R(rt::r_add(pow2(64), I(5)), I(1)), R(1), "18446744073709551621"},
  };
  for (const Case& c : cases) EXPECT_EQ(rt::integer_text(pr::f_ps_place(c.value, c.quantum)), c.count) << show(c.value);
  EXPECT_EQ(failure([] { pr::f_ps_place(R(1), R(0)); }), "zero rational divisor");

  struct DecimalCase {
    Rational value;
    const char* quantum;
    const char* decimal;
  } decimals[] = {
      {R(13, 10), "0.25", "1.25"},
      {R(212), "0.01", "212.00"},
      {R(3, 4), "0.5", "1.0"},
      {R(5, 4), "0.5", "1.0"},
      {R(-5, 4), "0.5", "-1.0"},
      // The mantissa is exact where 2^62 quanta of mantissa 25 leave 64 bits.
      {R(rt::r_mul(pow2(62), I(25)), I(1)), "25e0", "115292150460684697600e0"},
  };
  for (const DecimalCase& c : decimals) {
    EXPECT_EQ(show(pr::f_ps_decimal(c.value, pr::f_pr_strip(node(c.quantum)))), c.decimal) << c.quantum;
  }
}

}  // namespace
