// Which casts exist in which context, and the casts of values: strings and
// their lengths, numbers, integers and their ranges, dates and times at a
// fixed zone, and arrays element by element.
#include "helpers.h"

namespace {

using namespace types_test;
using namespace pg_library;

// Microseconds in a day. Timestamps count microseconds and dates count days, so 10 * kDay + 5 as a
// timestamp casts to date 10. The int64_t factor keeps the product, 86400000000, out of 32-bit
// arithmetic.
constexpr int64_t kDay = int64_t{86400} * 1000000;

TEST(Casts, WhichExist) {
  struct Case {
    int64_t from, to;
    // The levels nest, so one number answers both calls in the loop. For 20 to 23, rule 1 expects
    // true when the explicit flag is passed and false when it is not.
    int rule;  // 0 never, 1 explicit only, 2 also implicit
  } cases[] = {
      {23, 20, 2},     {20, 23, 1},     {1700, 700, 2},  {701, 1700, 1}, {25, 23, 1},    {23, 25, 1},
      {1043, 25, 2},   {705, 1186, 2},  {1082, 1184, 2}, {1184, 1082, 1}, {1186, 1083, 1}, {1083, 1186, 2},
      {1082, 1186, 0}, {1082, 1083, 0}, {1007, 1016, 2}, {1016, 1007, 1}, {2205, 23, 2},  {16, 20, 0},
      {16, 23, 1},     {23, 16, 1},     {114, 3802, 1},  {3802, 16, 1},  {1083, 1114, 1}, {17, 25, 1},
      {1042, 1043, 2}, {20, 26, 2},    {23, 1042, 1},   {25, 1042, 2},  {1043, 1042, 2}, {16, 1042, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f_ty_can_cast(I(c.from), I(c.to), Value::boolean(true)), c.rule > 0) << c.from << " " << c.to;
    EXPECT_EQ(f_ty_can_cast(I(c.from), I(c.to), Value::boolean(false)), c.rule > 1) << c.from << " " << c.to;
  }
}

TEST(Casts, Values) {
  Value yes = Value::boolean(true), no = Value::boolean(false);
  // The modifier of a character type is its length plus 4, so varchar(2) is 6. A numeric one is
  // precision * 65536 + scale + 4: the row with 3 * 65536 + 1 + 4 is numeric(3,1), which 123.45
  // overflows because 123.5 needs four digits.
  const int64_t vc2 = 2 + 4, c4 = 4 + 4, c6 = 6 + 4;
  struct Case {
    // Numerics are an unscaled integer and a scale, so num(25, 1) is 2.5, and scale -1 marks NaN.
    // Intervals are lists of months, days and microseconds. Casting one to time drops the months
    // and wraps the rest at a day: 25 hours becomes 3600000000, one hour.
    Value value;
    int64_t from, to, typmod;
    // An explicit cast cuts a string that is too long, while an implicit one fails with 22001
    // unless the excess is spaces: "abc" to varchar(2) fails but "ab" with two trailing spaces
    // passes.
    Value explicit_cast;
    // Ties depend on the source type: numeric 2.5 goes away from zero to 3, float8 2.5 goes to the
    // even 2 and 3.5 to 4. Timestamp to date rounds down, so one microsecond before the epoch is
    // day -1, not 0.
    const char* result;  // compact value, or "SQLSTATE message"
  } cases[] = {
      {Value(), 16, 1700, -1, no, "null"},
      {T("abc"), 25, 1043, vc2, yes, "\"ab\""},
      {T("abc"), 25, 1043, vc2, no, "22001 value too long for type character varying(2)"},
      {T("ab  "), 25, 1043, vc2, no, "\"ab\""},
      {T("ab"), 25, 1042, c4, no, "\"ab  \""},
      {T("ab  "), 1042, 25, -1, no, "\"ab\""},
      {T("ab  "), 1042, 1043, -1, no, "\"ab\""},
      {T("ab  "), 1042, 1042, c6, no, "\"ab    \""},
      {I(12), 23, 1042, 3 + 4, yes, "\"12 \""},
      {yes, 16, 25, -1, yes, "\"true\""},
      {yes, 16, 1043, vc2, yes, "\"tr\""},
      {num(25, 1), 1700, 23, -1, yes, "3"},
      {num(-25, 1), 1700, 23, -1, yes, "-3"},
      {num(249, 2), 1700, 23, -1, yes, "2"},
      {num(0, -1), 1700, 23, -1, yes, "0A000 cannot convert NaN to integer"},
      {f8(2.5), 701, 23, -1, yes, "2"},
      {f8(3.5), 701, 23, -1, yes, "4"},
      {I(40000), 23, 21, -1, yes, "22003 smallint out of range"},
      {I(-1), 23, 26, -1, yes, "22003 oid out of range"},
      {I(4294967296), 20, 28, -1, yes, "22003 xid out of range"},
      {I(4294967295), 20, 28, -1, yes, "4294967295"},
      {I(0), 23, 16, -1, yes, "false"},
      {I(5), 23, 16, -1, yes, "true"},
      {yes, 16, 23, -1, yes, "1"},
      {f8(0.1), 701, 1700, -1, yes, "[1, 1]"},
      {f4(std::bit_cast<float>(0x7F800000u)), 700, 1700, -1, yes, "0A000 numeric infinity is not supported by this engine"},
      {num(12345, 2), 1700, 1700, 3 * 65536 + 1 + 4, no, "22003 numeric field overflow"},
      {I(7), 23, 1700, 5 * 65536 + 2 + 4, no, "[700, 2]"},
      {T("42"), 25, 23, -1, yes, "42"},
      {T("4x"), 1043, 23, -1, yes, "22P02 invalid input syntax for type integer: \"4x\""},
      {I(42), 23, 25, -1, yes, "\"42\""},
      {Value::bytes("\x01"), 17, 25, -1, yes, "\"\\\\x01\""},
      {yes, 16, 1700, -1, yes, "42846 cannot cast type boolean to numeric"},
      {I(10 * kDay + 5), 1114, 1082, -1, yes, "10"},
      {I(-1), 1114, 1082, -1, yes, "-1"},
      {I(2), 1082, 1114, -1, yes, "172800000000"},
      {I(12 * 3600000000LL + 789000), 1114, 1114, 1, yes, "43200800000"},
      {I(12 * 3600000000LL + 500000), 1114, 1114, 0, yes, "43201000000"},
      {I(-1500000), 1114, 1114, 0, yes, "-1000000"},
      {Value::list({I(0), I(1), I(25 * 3600000000LL)}), 1186, 1083, -1, yes, "3600000000"},
      {I(36000000000LL), 1083, 1186, -1, yes, "[0, 0, 36000000000]"},
      {Value::list({I(0), I(0), I(1500000)}), 1186, 1186, 0, yes, "[0, 0, 1500000]"},
      {I(3600000000LL), 1083, 1114, -1, yes, "42846 cannot cast type time without time zone to timestamp without time zone"},
  };
  for (const Case& c : cases) {
    // A null comes back as null even for a pair without a cast: 16 to 1700 gives null in the first
    // row and 42846 for a real boolean.
    Value r = f_ty_cast(c.value, I(c.from), I(c.to), I(c.typmod), c.explicit_cast);
    // A string result keeps its quotes in the compact form, so it cannot be mistaken for an error
    // text.
    std::string got = ok(r) ? show(value(r)) : sqlstate(r) + " " + message(r);
    EXPECT_EQ(got, c.result) << show(c.value) << " " << c.from << " -> " << c.to;
  }
}

TEST(Casts, ZonesAndArrays) {
  // 2000-01-01 23:00 UTC is 2000-01-02 at two hours east.
  Value late = I(23 * 3600000000LL);
  // The offset is in seconds east of UTC. 23:00 plus 7200 seconds is 01:00 on the next day, hence
  // day 1; without the shift the date would be 0.
  EXPECT_EQ(show(value(f_ty_cast_tz(late, I(1184), I(1082), I(-1), Value::boolean(true), I(7200)))), "1");
  // The other direction subtracts: midnight on a clock two hours east is 22:00 UTC the day before,
  // so 0 becomes -7200 seconds in microseconds.
  EXPECT_EQ(show(value(f_ty_cast_tz(I(0), I(1114), I(1184), I(-1), Value::boolean(false), I(7200)))), "-7200000000");
  // A zone that is no fixed offset is the time stage's to resolve; a value it
  // did not make reads as UTC.
  EXPECT_EQ(show(value(f_ty_cast_tz(late, I(1184), I(1082), I(-1), Value::boolean(true), T("Europe/Paris")))), "0");

  // An array value is three lists: the dimensions, their lower bounds and the elements. Here that
  // is three elements numbered from 1, the second of them null.
  Value array = Value::list({Value::list({I(3)}), Value::list({I(1)}), Value::list({I(1), Value(), I(3)})});
  // The element types decide whether the array cast is allowed, and integer to bigint is implicit.
  // Dimensions, bounds and the null element must come through unchanged.
  Value widened = f_ty_cast(array, I(1007), I(1016), I(-1), Value::boolean(false));
  EXPECT_EQ(show(value(widened)), "[[3], [1], [1, null, 3]]");
  Value narrow = Value::list({Value::list({I(2)}), Value::list({I(1)}), Value::list({I(1), I(70000)})});
  // One bad element fails the whole cast with the message of the element type: 70000 is above the
  // smallint limit of 32767.
  EXPECT_EQ(message(f_ty_cast(narrow, I(1007), I(1005), I(-1), Value::boolean(true))), "smallint out of range");
  EXPECT_EQ(show(f_ty_num_neg(num(5, 1))), "[-5, 1]");
  // NaN has no sign to flip, so its marker scale of -1 must survive negation.
  EXPECT_EQ(show(f_ty_num_neg(num(0, -1))), "[0, -1]");
}

}  // namespace
