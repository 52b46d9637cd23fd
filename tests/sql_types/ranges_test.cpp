// Range and multirange text input, canonical forms, output, send and order,
// through the dispatchers once the family is installed.
#include "helpers.h"

namespace {

using namespace types_test;
using namespace pg_library;

// Follows range and multirange values from their text through the canonical stored form to printed
// text, binary form and sort order. Most cases go through the general f_ty_in, f_ty_out, f_ty_send
// and f_ty_compare, which pick the behaviour from the type number; the last tests call the bound
// comparison and the normaliser directly. Tables that use printed also receive each accepted value
// back from its binary form. Discrete types rewrite their bounds on input, while continuous ones
// keep them as written, and many expected texts rest on that difference.
constexpr int64_t kInt4Range = 3904, kInt8Range = 3926, kNumRange = 3906, kInt4Multi = 4451, kNumMulti = 4532;

// The fixture holds no state and does no set-up; it only groups the tests under one suite name.
class Ranges : public ::testing::Test {};

TEST_F(Ranges, SubtypesAndDiscreteness) {
  // The number of a user range carries its subtype: the base, a multiple of 65536, and the
  // subtype's OID added on top. f_ty_ur_subtype gets that OID back out.
  const int64_t user = oid::kUserRangeBase + 2 * 65536 + oid::kInt4;
  struct Case {
    int64_t type, subtype;
    bool discrete;
  } cases[] = {
      {kInt4Range, oid::kInt4, true},   {kInt8Range, oid::kInt8, true},  {3912, oid::kDate, true},
      {kNumRange, oid::kNumeric, false}, {3908, oid::kTimestamp, false}, {3910, oid::kTimestamptz, false},
      {user, oid::kInt4, false},         {oid::kInt4, oid::kDate, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f_ty_range_elem(I(c.type)).as_native(), c.subtype) << c.type;
    // Discreteness belongs to the range type and not to its subtype: the user range over int4 is
    // not discrete, though int4range is.
    EXPECT_EQ(f_ty_range_discrete(I(c.type)), c.discrete) << c.type;
  }
  EXPECT_EQ(f_ty_ur_subtype(I(user)).as_native(), oid::kInt4);
}

// Discrete bounds are moved to an inclusive lower and an exclusive upper end: (1,3] becomes [2,4),
// and (1,2) becomes [2,2), which is empty. Only an exclusive lower or inclusive upper bound is
// increased, so the int8 row ending at the largest value does not overflow: its lower bound rises
// to meet the upper one and the range is empty. Unbounded ends print as exclusive whatever bracket
// was given.
TEST_F(Ranges, TextInputCanonicalForms) {
  struct Case {
    int64_t type;
    const char* in;
    const char* out;
  } cases[] = {
      {kInt4Range, "[1,3)", "[1,3)"},
      {kInt4Range, "(1,3]", "[2,4)"},
      {kInt4Range, "(,5]", "(,6)"},
      {kInt4Range, "[5,)", "[5,)"},
      {kInt4Range, "(,)", "(,)"},
      {kInt4Range, "[,5)", "(,5)"},
      {kInt4Range, " [ 1 , 3 ] ", "[1,4)"},
      {kInt4Range, "(1,2)", "empty"},
      {kInt4Range, "[3,3)", "empty"},
      {kInt4Range, "[3,3]", "[3,4)"},
      {kInt4Range, "(3,3]", "empty"},
      {kInt4Range, " EmPtY ", "empty"},
      {kInt4Range, "(\"1\",\"4\")", "[2,4)"},
      {kInt4Range, "[-2147483648,2147483646]", "[-2147483648,2147483647)"},
      {kInt8Range, "(9223372036854775806,9223372036854775807)", "empty"},
      {kNumRange, "(1.5,2.50]", "(1.5,2.50]"},
      {kNumRange, "[2.0,2.00]", "[2.0,2.00]"},
      {kNumRange, "(2.0,2.00]", "empty"},
      {kNumRange, "[,1e1)", "(,10)"},
  };
  // printed also sends the value and receives it again, so every row checks the binary form of the
  // canonical range too.
  for (const Case& c : cases) EXPECT_EQ(printed(c.type, c.in), c.out) << c.in;
}

// The brackets and commas are checked before the bounds are read as values. Integer ranges can
// also fail while being made canonical: [1,2147483647] is a valid pair, but its exclusive upper
// end would be 2147483648. In a multirange, a fault inside one range is reported with that piece
// alone, so the empty piece after the last comma in {[1,2),} is quoted as an empty literal.
TEST_F(Ranges, Refusals) {
  struct Case {
    int64_t type;
    const char* in;
    const char* out;
  } cases[] = {
      {kInt4Range, "1,3)", "22P02 malformed range literal: \"1,3)\" | Missing left parenthesis or bracket."},
      {kInt4Range, "", "22P02 malformed range literal: \"\" | Missing left parenthesis or bracket."},
      {kInt4Range, "[1", "22P02 malformed range literal: \"[1\" | Unexpected end of input."},
      {kInt4Range, "[1,3", "22P02 malformed range literal: \"[1,3\" | Unexpected end of input."},
      {kInt4Range, "(),3)", "22P02 malformed range literal: \"(),3)\" | Missing comma after lower bound."},
      {kInt4Range, "(],3)", "22P02 malformed range literal: \"(],3)\" | Missing comma after lower bound."},
      {kInt4Range, "[1 2)", "22P02 malformed range literal: \"[1 2)\" | Missing comma after lower bound."},
      {kInt4Multi, "{[1,2),}", "22P02 malformed range literal: \"\" | Missing left parenthesis or bracket."},
      {kInt4Range, "[1,2,3)", "22P02 malformed range literal: \"[1,2,3)\" | Too many commas."},
      {kInt4Range, "[1,3) x", "22P02 malformed range literal: \"[1,3) x\" | Junk after right parenthesis or bracket."},
      {kInt4Range, "[\"1,3)", "22P02 malformed range literal: \"[\"1,3)\" | Unexpected end of input."},
      {kInt4Range, "[3,1)", "22000 range lower bound must be less than or equal to range upper bound"},
      {kInt4Range, "[a,3)", "22P02 invalid input syntax for type integer: \"a\""},
      {kInt4Range, "(\"\",3)", "22P02 invalid input syntax for type integer: \"\""},
      {kInt4Range, "(2147483647,)", "22003 integer out of range"},
      {kInt4Range, "[1,2147483647]", "22003 integer out of range"},
      {kInt8Range, "[1,9223372036854775807]", "22003 integer out of range"},
      {kInt4Multi, "[1,2)", "22P02 malformed multirange literal: \"[1,2)\" | Missing left brace."},
      {kInt4Multi, "{[1,2)", "22P02 malformed multirange literal: \"{[1,2)\" | Unexpected end of input."},
      {kInt4Multi, "{[1,2)} x", "22P02 malformed multirange literal: \"{[1,2)} x\" | Junk after closing right brace."},
      {kInt4Multi, "{[1,2), (3}", "22P02 malformed multirange literal: \"{[1,2), (3}\" | Unexpected end of input."},
      {kInt4Multi, "{[1,2),x}", "22P02 malformed range literal: \"x\" | Missing left parenthesis or bracket."},
      {kInt4Multi, "{\"[1,2)\"}", "22P02 malformed range literal: \"\"[1,2)\"\" | Missing left parenthesis or bracket."},
      {kInt4Multi, "{[4,1)}", "22000 range lower bound must be less than or equal to range upper bound"},
  };
  for (const Case& c : cases) EXPECT_EQ(printed(c.type, c.in), c.out) << c.in;
}

// Input ranges are sorted, empty ones dropped, and those that overlap or touch merged. {[1,3),
// [2,5), (,0)} is ordered as (,0), [1,3), [2,5); the last two join into [1,5), and (,0) stays
// apart because 0 belongs to neither. A range that ends inside its predecessor must not shorten
// it: [6,7) leaves [5,9) unchanged.
TEST_F(Ranges, MultirangeNormalisation) {
  struct Case {
    int64_t type;
    const char* in;
    const char* out;
  } cases[] = {
      {kInt4Multi, "{[1,3), [2,5), (,0)}", "{(,0),[1,5)}"},
      {kInt4Multi, "{}", "{}"},
      {kInt4Multi, " { } ", "{}"},
      {kInt4Multi, "{empty, [4,4)}", "{}"},
      {kInt4Multi, "{[1,2), [2,3)}", "{[1,3)}"},                 // adjacent
      {kInt4Multi, "{[1,2), [3,4)}", "{[1,2),[3,4)}"},           // a gap of one value stays
      {kInt4Multi, "{[5,9), [6,7), [1,2]}", "{[1,3),[5,9)}"},    // contained range swallowed
      {kInt4Multi, "{[1,), (,0), [3,4)}", "{(,0),[1,)}"},
      {kInt4Multi, "{(,), [1,2)}", "{(,)}"},
      {kNumMulti, "{[1,2), [2,3]}", "{[1,3]}"},                  // [2 inclusive meets 2) exclusive
      {kNumMulti, "{[1,2), (2,3]}", "{[1,2),(2,3]}"},            // both exclusive at 2: a hole
      {kNumMulti, "{[1,2], (2,3]}", "{[1,3]}"},
      {kNumMulti, "{[1,2], [2,3]}", "{[1,3]}"},
      {kNumMulti, "{[1,5], [2,3)}", "{[1,5]}"},
  };
  for (const Case& c : cases) EXPECT_EQ(printed(c.type, c.in), c.out) << c.in;
}

TEST_F(Ranges, BoundQuotingRoundTrips) {
  // Numeric output never needs quotes; the escaping rule is exercised through
  // a user range over text.
  const int64_t text_range = oid::kUserRangeBase + 65536 + oid::kText;
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"[a,b)", "[a,b)"},
      {"[\"\",b)", "[\"\",b)"},
      {"[\" a\",\"b,c\")", "[\" a\",\"b,c\")"},
      {"[\"a\"\"b\",c\\)d)", "[\"a\"\"b\",\"c)d\")"},
      {"[\\\\,z)", "[\"\\\\\",z)"},
  };
  for (const Case& c : cases) {
    std::string once = printed(text_range, c.in);
    EXPECT_EQ(once, c.out) << c.in;
    // Printed text has to be a fixed point: reading it again must give the same text. The row with
    // c\)d shows why the first pass may differ, as a backslash escape comes back as a quoted
    // bound.
    EXPECT_EQ(printed(text_range, once), once) << c.in;
  }
}

// A range starts with a flag byte: 01 for empty, 02 for an inclusive lower bound, 08 and 10 for an
// unbounded lower and upper end. Each bound that exists follows as a four-byte length and its
// data.
TEST_F(Ranges, SendForms) {
  auto send = [](int64_t type, const char* text) {
    return rt::hex(f_ty_send(I(type), value(f_ty_in(I(type), I(-1), T(text)))).bytes_view());
  };
  EXPECT_EQ(send(kInt4Range, "empty"), "01");
  // The bounds are made canonical before sending, so the upper value is 4 and no flag marks it
  // inclusive. The adjacent literals are joined by the compiler and are split only to show the
  // fields.
  EXPECT_EQ(send(kInt4Range, "[1,3]"), "02" "00000004" "00000001" "00000004" "00000004");
  EXPECT_EQ(send(kInt4Range, "(,5)"), "08" "00000004" "00000005");
  EXPECT_EQ(send(kInt4Range, "(,)"), "18");
  EXPECT_EQ(send(kInt4Multi, "{}"), "00000000");
  // A multirange sends its number of ranges and then each range with its length in bytes: 1 + 4 +
  // 4 + 4 + 4 = 17, written 11 in hex, for [1,2), and 1 + 4 + 4 = 9 for [5,), whose flags 02 and
  // 10 add up to 12.
  EXPECT_EQ(send(kInt4Multi, "{[1,2),[5,)}"),
            "00000002" "00000011" "02" "00000004" "00000001" "00000004" "00000002" "00000009" "12" "00000004"
            "00000005");
}

// Empty comes first, then the lower bound decides and the upper bound breaks ties. An unbounded
// lower end sorts below every value and an unbounded upper end above, so (,) follows (,5) but
// still precedes [0,1).
TEST_F(Ranges, Order) {
  // Each text sorts strictly below the next.
  const char* ranges[] = {"empty", "(,0)", "(,5)", "(,)", "[0,1)", "[0,3)", "[0,)", "[1,2)"};
  for (size_t i = 0; i + 1 < std::size(ranges); ++i) {
    Value a = value(f_ty_in(I(kInt4Range), I(-1), T(ranges[i])));
    Value b = value(f_ty_in(I(kInt4Range), I(-1), T(ranges[i + 1])));
    // Both directions and self-comparison are checked, so a comparison that always answers -1
    // cannot pass.
    EXPECT_EQ(f_ty_compare(I(kInt4Range), a, b).as_native(), -1) << ranges[i];
    EXPECT_EQ(f_ty_compare(I(kInt4Range), b, a).as_native(), 1) << ranges[i];
    EXPECT_EQ(f_ty_compare(I(kInt4Range), a, a).as_native(), 0) << ranges[i];
  }
  // Multiranges compare range by range, and one that is a prefix of the other sorts first.
  // {(,0),[3,4)} lies below {[0,1)} because the first ranges already decide.
  const char* multis[] = {"{}", "{(,0)}", "{(,0),[3,4)}", "{[0,1)}", "{[0,1),[2,3)}", "{[0,1),[5,6)}"};
  for (size_t i = 0; i + 1 < std::size(multis); ++i) {
    Value a = value(f_ty_in(I(kInt4Multi), I(-1), T(multis[i])));
    Value b = value(f_ty_in(I(kInt4Multi), I(-1), T(multis[i + 1])));
    EXPECT_EQ(f_ty_compare(I(kInt4Multi), a, b).as_native(), -1) << multis[i];
    EXPECT_EQ(f_ty_compare(I(kInt4Multi), b, a).as_native(), 1) << multis[i];
  }
}

TEST_F(Ranges, EndOrder) {
  // Ends of equal value: an exclusive upper end lies below an inclusive end,
  // which lies below an exclusive lower end; unbounded ends lie outside all.
  Value s = I(oid::kNumeric), two = num(2, 0), n;
  // Each end is given as its value, whether it is a lower end, and whether it is inclusive. The
  // null n stands for an unbounded end.
  auto cmp = [&](const Value& x, bool xl, bool xi, const Value& y, bool yl, bool yi) {
    return f_ty_range_bound_cmp(s, x, Value::boolean(xl), Value::boolean(xi), y, Value::boolean(yl),
                                Value::boolean(yi)).as_native();
  };
  EXPECT_EQ(cmp(two, false, false, two, true, true), -1);
  // Two inclusive ends at the same value are equal even though one is a lower and the other an
  // upper end, as both include the point itself.
  EXPECT_EQ(cmp(two, true, true, two, false, true), 0);
  EXPECT_EQ(cmp(two, true, false, two, false, true), 1);
  EXPECT_EQ(cmp(n, true, false, n, true, false), 0);
  // For an unbounded end the side decides the direction: a null lower end lies below every value
  // and a null upper end above.
  EXPECT_EQ(cmp(n, true, false, two, false, false), -1);
  EXPECT_EQ(cmp(n, false, false, two, true, false), 1);
  EXPECT_EQ(cmp(n, true, false, n, false, false), -1);
}

TEST_F(Ranges, NormaliseKeepsEqualRangesInInputOrderAndNeverFails) {
  Value a = value(f_ty_range_make(I(kNumRange), num(1, 0), num(2, 0), Value::boolean(true), Value::boolean(false)));
  Value b = value(f_ty_range_make(I(kNumRange), num(10, 1), num(20, 1), Value::boolean(true), Value::boolean(false)));
  // Both ranges run from 1 to 2 and differ only in scale, 10 with scale 1 being 1.0. Since b is
  // first in the input its bounds survive the merge; an order that swapped equal ranges would
  // print {[1,2)}. The normaliser takes the range type, while the output call below takes the
  // multirange type.
  Value merged = f_ty_mr_normalize(I(kNumRange), Value::list({b, a, f_ty_range_empty()}));
  EXPECT_EQ(f_ty_mr_out(I(kNumMulti), merged, Value::native(0)).text_view(), "{[1.0,2.0)}");
  EXPECT_EQ(show(f_ty_mr_normalize(I(kNumRange), Value::list())), show(Value::list()));
}

}  // namespace
