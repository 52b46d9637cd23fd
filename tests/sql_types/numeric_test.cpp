// Exact numeric: text forms, modifiers, the four operations and remainder
// with the engine's scales, digit groups and send forms, the format's bounds,
// and a table of random operands computed by Python's decimal module.
#include <sstream>

#include "helpers.h"
#include "value/bigint.h"

namespace {

using namespace types_test;
using namespace pg_library;

// Checks numerics held as a list of unscaled integer and scale, from parsing and printing through
// rounding, arithmetic, comparison and the binary form. Most tests build operands with num_text,
// call one f_ty_num function and compare printed text, so the scale of a result is tested along
// with its value. Arithmetic results are not limited by the operation itself; f_ty_num_check
// applies the format's limits afterwards. The last test replays operands and expected results from
// a data file and compares the lists directly.
TEST(Numeric, TextInputAndOutput) {
  struct Case {
    const char* in;
    const char* out;  // null: not a number
  } cases[] = {
      {" -1.50 ", "-1.50"}, {".5", "0.5"},         {"5.", "5"},      {"1e5", "100000"},   {"1.23e-2", "0.0123"},
      {"1.5e1", "15"},      {"0.500", "0.500"},    {"NaN", "NaN"},   {"nAn", "NaN"},      {"+007", "7"},
      {"1e1000", nullptr},  {".", nullptr},        {"-", nullptr},   {"1e", nullptr},     {"Infinity", nullptr},
      {"1,000", nullptr},   {"1 0", nullptr},      {"0x10", nullptr}, {"", nullptr},
  };
  for (const Case& c : cases) {
    Value parsed = f_ty_num_parse(T(c.in));
    // This input is accepted although its row carries null, so it has to leave the loop before the
    // null test below. Its printed text is not compared.
    if (std::string_view(c.in) == "1e1000") {
      EXPECT_TRUE(rec::conversion::ok(parsed).as_bool());
      continue;
    }
    // ASSERT leaves the test at the first mismatch, so a refused parse never reaches the printing
    // below, which expects a numeric.
    ASSERT_EQ(rec::conversion::ok(parsed).as_bool(), c.out != nullptr) << c.in;
    if (c.out) {
      EXPECT_EQ(f_ty_num_text(rec::conversion::value(parsed)).text_view(), c.out) << c.in;
      EXPECT_EQ(binary_round_trip(oid::kNumeric, rec::conversion::value(parsed)), "") << c.in;
    }
  }
  // The exponent is accepted up to 1000 in the table above and refused at 1001, in both
  // directions. The value of such a refusal is the plain text overflow, which show puts in quotes.
  EXPECT_EQ(show(rec::conversion::value(f_ty_num_parse(T("1e1001")))), "\"overflow\"");
  EXPECT_EQ(show(rec::conversion::value(f_ty_num_parse(T("1e-1001")))), "\"overflow\"");
  // The value is the first item divided by ten to the power of the second: -150 with scale 2 is
  // -1.50, and the trailing zero survives because the scale is stored.
  EXPECT_EQ(show(num_text("-1.50")), "[-150, 2]");
  EXPECT_EQ(f_ty_num_text(num(5, 3)).text_view(), "0.005");
  EXPECT_EQ(f_ty_num_text(num(-5, 1)).text_view(), "-0.5");
  // Zero keeps its scale as well, so it prints two decimals.
  EXPECT_EQ(f_ty_num_text(num(0, 2)).text_view(), "0.00");
}

TEST(Numeric, ModifierRoundsHalfAwayFromZeroAndRefusesOverflow) {
  // A modifier packs precision times 65536 plus scale plus 4. Precision 5 and scale 2 give 327680
  // + 2 + 4 = 327686.
  const int64_t n52 = 5 * 65536 + 2 + 4, n33 = 3 * 65536 + 3 + 4;
  struct Case {
    const char* in;
    int64_t typmod;
    const char* out;  // or the detail of the overflow
  } cases[] = {
      {"123.456", n52, "123.46"},
      {"123.455", n52, "123.46"},
      {"-123.455", n52, "-123.46"},
      {"1.5", n52, "1.50"},
      {"-0.001", n52, "0.00"},
      {"999.995", n52, "A field with precision 5, scale 2 must round to an absolute value less than 10^3."},
      {"0.9995", n33, "A field with precision 3, scale 3 must round to an absolute value less than 10^0."},
      {"NaN", n33, "NaN"},
      {"12345.678", -1, "12345.678"},
  };
  for (const Case& c : cases) {
    // The precision limit applies after rounding: 999.995 is below 1000, but at scale 2 it becomes
    // 1000.00, which needs a fourth integer digit and overflows. A modifier of -1 leaves the value
    // as it is, and NaN passes even where no integer digit is allowed.
    Value r = f_ty_num_apply_typmod(num_text(c.in), I(c.typmod));
    if (ok(r)) {
      EXPECT_EQ(f_ty_num_text(value(r)).text_view(), c.out) << c.in;
    } else {
      EXPECT_EQ(message(r), "numeric field overflow");
      EXPECT_EQ(rec::sql_error::detail(value(r)).text_view(), c.out) << c.in;
    }
  }
}

TEST(Numeric, ArithmeticScales) {
  struct Case {
    char op;
    const char* a;
    const char* b;
    const char* out;
  } cases[] = {
      {'/', "1", "3", "0.33333333333333333333"},
      {'/', "2", "3", "0.66666666666666666667"},
      {'/', "-2", "3", "-0.66666666666666666667"},
      {'/', "10", "4", "2.5000000000000000"},
      {'/', "1", "1.000000000000000000000000", "1.000000000000000000000000"},
      {'%', "7.5", "2", "1.5"},
      {'%', "-7", "3", "-1"},
      {'%', "7", "-3", "1"},
      {'*', "1.5", "-0.20", "-0.300"},
      {'+', "1.0", "0.25", "1.25"},
      {'+', "1.5", "2.5", "4.0"},
      {'-', "1", "1.000", "0.000"},
      {'+', "NaN", "1", "NaN"},
      {'*', "2", "NaN", "NaN"},
  };
  for (const Case& c : cases) {
    Value a = num_text(c.a), b = num_text(c.b), r;
    switch (c.op) {
      case '+': r = f_ty_num_add(a, b); break;
      case '-': r = f_ty_num_sub(a, b); break;
      case '*': r = f_ty_num_mul(a, b); break;
      case '/': r = f_ty_num_div(a, b); break;
      // Remainder is the default branch, so a row with a new operator needs its own case or it
      // will be computed as a remainder.
      default: r = f_ty_num_mod(a, b); break;
    }
    EXPECT_EQ(f_ty_num_text(r).text_view(), c.out) << c.a << " " << c.op << " " << c.b;
    // A numeric is a list cut short after its two items: a table holds
    // millions of them.
    for (const Value& n : {a, r}) EXPECT_EQ(n.items().capacity(), rt::ValueList::kShortInline) << c.a << c.op << c.b;
  }
  // Comparison goes by value and ignores scale, unlike the printed text. NaN equals itself and
  // sorts above every number, even 1e1000.
  EXPECT_EQ(f_ty_num_cmp(num_text("1.0"), num_text("1.00")).as_native(), 0);
  EXPECT_EQ(f_ty_num_cmp(num_text("NaN"), num_text("1e1000")).as_native(), 1);
  EXPECT_EQ(f_ty_num_cmp(num_text("NaN"), num_text("NaN")).as_native(), 0);
  // Truncation goes towards zero; rounding down would give -8.
  EXPECT_EQ(show(f_ty_num_trunc_int(num_text("-7.9"))), "-7");
}

// Groups are base 10000 digits aligned on the decimal point, followed by the power of 10000 of the
// first group. 123.45 becomes 123 and 4500 with weight 0, and 10000 becomes a single 1 with weight
// 1, since zero groups at the end are dropped.
TEST(Numeric, DigitGroupsAndSendForm) {
  struct Case {
    const char* in;
    const char* groups;
    const char* send;  // hex
  } cases[] = {
      {"123.45", "[[123, 4500], 0]", "0002000000000002007b1194"},
      {"0.0001", "[[1], -1]", "0001ffff000000040001"},
      {"10000", "[[1], 1]", "00010001000000000001"},
      {"0", "[[], 0]", "0000000000000000"},
      {"0.00", "[[], 0]", "0000000000000002"},
      {"-1", "[[1], 0]", "00010000400000000001"},
      {"NaN", nullptr, "00000000c0000000"},
  };
  for (const Case& c : cases) {
    Value n = num_text(c.in);
    // NaN has no digit groups, so its row checks only the send form.
    if (c.groups) {
      EXPECT_EQ(show(f_ty_num_base(n)), c.groups) << c.in;
    }
    // The binary form is made of 16-bit fields: group count, weight, sign, scale, then the groups.
    // For 123.45 the last two are 007b and 1194, which are 123 and 4500.
    EXPECT_EQ(rt::hex(f_ty_num_send(n).bytes_view()), c.send) << c.in;
  }
}

// The fault mended: values are bounded to PostgreSQL's numeric format.
TEST(Numeric, ValuesBeyondTheFormatOverflow) {
  // The limit is 131072 digits before the decimal point, so the two strings sit on either side of
  // it.
  std::string wide(131072, '9');
  std::string too_wide(131073, '9');
  EXPECT_EQ(sqlstate(f_ty_in(I(oid::kNumeric), I(-1), T(wide))), "ok");
  Value refused = f_ty_in(I(oid::kNumeric), I(-1), T(too_wide));
  EXPECT_EQ(sqlstate(refused), "22003");
  EXPECT_EQ(message(refused), "value overflows numeric format");
  EXPECT_EQ(message(f_ty_in(I(oid::kNumeric), I(-1), T("1e1001"))), "value overflows numeric format");
  // One decimal more than the largest scale, 16383, is refused on input, whereas a product with
  // too many decimals is rounded, as the end of this test shows.
  EXPECT_EQ(sqlstate(f_ty_in(I(oid::kNumeric), I(-1), T("0." + std::string(16384, '1')))), "22003");
  // A product of two wide values is refused by the check every result passes.
  Value big = value(f_ty_in(I(oid::kNumeric), I(-1), T(std::string(70000, '9'))));
  // The square of 70000 nines has 140000 digits. The multiplication still returns a value, and
  // only the check turns it into an error.
  EXPECT_EQ(sqlstate(f_ty_num_check(f_ty_num_mul(big, big))), "22003");
  // A product's scale is rounded to the largest scale, half away from zero.
  Value fine = value(f_ty_in(I(oid::kNumeric), I(-1), T("0." + std::string(10000, '5'))));
  // The full scale would be 10000 + 10000 = 20000, which is cut to 16383.
  Value product = f_ty_num_mul(fine, fine);
  EXPECT_EQ(rec::numeric::scale(product).as_native(), 16383);
  EXPECT_EQ(sqlstate(f_ty_num_check(product)), "ok");
}

// Takes two tokens from the stream, the unscaled integer and the scale, so calls must follow the
// order of the operands on the line. The integer is read as text because it may not fit in 64
// bits.
Value reference_num(std::istringstream& in) {
  std::string u;
  int64_t s;
  in >> u >> s;
  return Value::list({rt::decimal_value(u), I(s)});
}

// A line holds the operation, the first operand, the second operand or, for round, a target scale,
// then a separator token and the expected result. Operands take two tokens each, while the result
// of cmp is a single integer.
TEST(Numeric, MatchesPythonDecimalOnRandomOperands) {
  std::ifstream file(data_path("numeric_reference.txt"));
  ASSERT_TRUE(file.good());
  std::string line;
  int checked = 0;
  while (std::getline(file, line)) {
    std::istringstream in(line);
    std::string op, arrow;
    in >> op;
    Value a = reference_num(in), r;
    if (op == "round") {
      int64_t t;
      in >> t >> arrow;
      r = f_ty_num_rescale(a, I(t));
    } else {
      Value b = reference_num(in);
      in >> arrow;
      if (op == "cmp") {
        int64_t c;
        in >> c;
        EXPECT_EQ(f_ty_num_cmp(a, b).as_native(), c) << line;
        // Comparison lines are finished here, as they have no numeric result to read, and they do
        // not add to the count.
        continue;
      }
      if (op == "add") r = f_ty_num_add(a, b);
      if (op == "sub") r = f_ty_num_sub(a, b);
      if (op == "mul") r = f_ty_num_mul(a, b);
      if (op == "div") r = f_ty_num_div(a, b);
      if (op == "mod") r = f_ty_num_mod(a, b);
    }
    Value want = reference_num(in);
    // The lists are compared item by item, so the scale has to match too: 1.0 and 1.00 differ here
    // although f_ty_num_cmp calls them equal.
    ASSERT_TRUE(rt::deep_equal(r, want)) << line << " got " << show(r);
    ++checked;
  }
  // Without this, a file with no arithmetic or rounding lines would pass without comparing a
  // single result.
  EXPECT_GT(checked, 0);
}

}  // namespace
