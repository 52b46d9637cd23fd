// Interval input, arithmetic and fields.
#include "tests/sql_time/helpers.h"

namespace pg_library::time_test {
namespace {

const int64_t kHour = kUsPerHour, kMin = kUsPerMinute, kSec = kUsPerSecond;

TEST(IntervalInput, ReadsPostgresAndSqlStandardForms) {
  // The value lists months, days and microseconds, three parts that are kept separately and may
  // differ in sign.
  struct Case { std::string text; Interval value; };
  // Fractions flow downward with 30-day months and 24-hour days: 0.1 years is 1.2 months, so one
  // month and 6 days, and 1.7 days is one day and 16:48. Below a microsecond digits are cut, not
  // rounded as they are in timestamps: 1.0000009 seconds is one second. A bare number means
  // seconds, or days when a time follows. Minutes above 59 carry, so 1:75 is 2:15. The word ago
  // negates only what stands before it, and a time after a day count has its own sign.
  for (const Case& c : std::initializer_list<Case>{
           {"1 year 2 mons 3 days 04:05:06", {14, 3, 4 * kHour + 5 * kMin + 6 * kSec}},
           {"-13 months 1 minute 1 second", {-13, 0, kMin + kSec}},
           {"@ 1 hour ago", {0, 0, -kHour}},
           {"1 day ago 2 hours", {0, -1, 2 * kHour}},
           {"1.5 months", {1, 15, 0}},
           {"0.1 years", {1, 6, 0}},
           {"1.7 days", {0, 1, 16 * kHour + 48 * kMin}},
           {"-1.5 days", {0, -1, -43200000000}},
           {"1.0000009 seconds", {0, 0, kSec}},
           {".5 min", {0, 0, 30 * kSec}},
           {"10", {0, 0, 10 * kSec}},
           {"1:75", {0, 0, 2 * kHour + 15 * kMin}},
           {"-04:05:06", {0, 0, -(4 * kHour + 5 * kMin + 6 * kSec)}},
           {"1 day -04:05:06", {0, 1, -(4 * kHour + 5 * kMin + 6 * kSec)}},
           {"+1 hour", {0, 0, kHour}},
           {"1 DAY", {0, 1, 0}},
           {"1day", {0, 1, 0}},
           {"2 weeks 1 millennium", {12000, 14, 0}},
           // The SQL-standard forms: year-month, and a day count before a time.
           {"1-2", {14, 0, 0}},
           {"-1-2", {-14, 0, 0}},
           {"1 12:00:00", {0, 1, 12 * kHour}},
           {"1 -12:00:00", {0, 1, -12 * kHour}},
           {"1-2 3 4:05:06", {14, 3, 4 * kHour + 5 * kMin + 6 * kSec}},
           {"178956970 years 7 months", {INT32_MAX, 0, 0}},
           {"-2147483648 days", {0, INT32_MIN, 0}},
           {"3000000000 seconds", {0, 0, 3000000000 * kSec}},
           {"2562047788:00:54.775807", {0, 0, INT64_MAX}},
           // Each field once; a week and days, or seconds and milliseconds, are two.
           {"1 day 1 week", {0, 8, 0}},
           {"1-2 3 years", {50, 0, 0}},
           {"1.0 seconds 5 ms", {0, 0, kSec + 5000}},
           {"1.5 ms 3 us", {0, 0, 1503}},
       })
    EXPECT_EQ(iv(c.text), c.value) << c.text;
}

TEST(IntervalInput, RefusesBadTextAndOutOfRangeFields) {
  struct Case { std::string text, error; };
  // The codes tell three failures apart: 22007 for text that does not parse, 22015 for a single
  // field too large, 22008 for a total too large. 178956971 fits 32 bits as a count of years, but
  // its 2147483652 months do not. Negating -2147483648 days has no 32-bit result. A clock time
  // takes the hour and smaller fields, and fractional seconds take the milliseconds too, so naming
  // one of these again counts as a repeat, whereas 1.0 seconds 5 ms is accepted.
  for (const Case& c : std::initializer_list<Case>{
           {"P1D", "22007 invalid input syntax for type interval: \"P1D\""},
           {"1 fortnight", "22007 invalid input syntax for type interval: \"1 fortnight\""},
           {"", "22007 invalid input syntax for type interval: \"\""},
           {"ago", "22007 invalid input syntax for type interval: \"ago\""},
           {"@", "22007 invalid input syntax for type interval: \"@\""},
           {"1-12", "22015 interval field value out of range: \"1-12\""},
           {"2147483648 days", "22015 interval field value out of range: \"2147483648 days\""},
           {"178956971 years", "22008 interval out of range"},
           {"2562047789 hours", "22015 interval field value out of range: \"2562047789 hours\""},
           {"2562047789:00:00", "22015 interval field value out of range: \"2562047789:00:00\""},
           {"99999999999999999999 seconds",
            "22015 interval field value out of range: \"99999999999999999999 seconds\""},
           {"-2147483648 days ago", "22015 interval field value out of range: \"-2147483648 days ago\""},
           {"1 day 2 days", "22007 invalid input syntax for type interval: \"1 day 2 days\""},
           {"1 hour 1:00", "22007 invalid input syntax for type interval: \"1 hour 1:00\""},
           {"1:00:00 5 ms", "22007 invalid input syntax for type interval: \"1:00:00 5 ms\""},
           {"1.5 seconds 5 ms", "22007 invalid input syntax for type interval: \"1.5 seconds 5 ms\""},
           {"1-2 3 months", "22007 invalid input syntax for type interval: \"1-2 3 months\""},
       })
    EXPECT_EQ(error_of(f_ti_interval_in(c.text)), c.error) << c.text;
}

TEST(IntervalInput, OutputReadsBack) {
  // Mixed signs show that each part is printed with a sign of its own. The lowest time used is
  // INT64_MIN + 1, whose magnitude still fits 64 bits.
  for (const Interval& v : std::initializer_list<Interval>{{14, 3, 3723000000},
                                                            {-13, 0, kMin + kSec},
                                                            {0, -1, kHour},
                                                            {12, -3, -kHour},
                                                            {0, 0, -1500000},
                                                            {-1, 2, 0},
                                                            {INT32_MIN, INT32_MIN, INT64_MIN + 1},
                                                            {INT32_MAX, INT32_MAX, INT64_MAX}})
    EXPECT_EQ(iv(f_ti_interval_text(v)), v) << f_ti_interval_text(v);
}

TEST(IntervalArithmetic, ScalesWithTheDownwardCascade) {
  // The Decimal pair is digits and scale, so {15, 1} is 1.5. Half a month becomes 15 days.
  EXPECT_EQ(f_ti_interval_mul({1, 0, 0}, Decimal{15, 1}).value, (Interval{1, 15, 0}));
  EXPECT_EQ(f_ti_interval_mul({1, 1, kHour}, Decimal{-2, 0}).value, (Interval{-2, -2, -2 * kHour}));
  // A fraction of a day moves into the time part: a third of a day is 8 hours.
  EXPECT_EQ(f_ti_interval_div({0, 1, 0}, Decimal{3, 0}).value, (Interval{0, 0, 8 * kHour}));
  EXPECT_EQ(f_ti_interval_div({1, 0, 0}, Decimal{2, 0}).value, (Interval{0, 15, 0}));
  // Dividing by 0.5 doubles the months; nothing passes through days when the quotient is whole.
  EXPECT_EQ(f_ti_interval_div({1, 0, 0}, Decimal{5, 1}).value, (Interval{2, 0, 0}));
  EXPECT_EQ(f_ti_interval_add({1, 2, 3}, {-1, -2, -3}).value, (Interval{}));
  // As PostgreSQL scales by a double: the month fraction becomes days to a
  // microsecond of a day, the rest time rounded to the microsecond.
  EXPECT_EQ(f_ti_interval_div({1, 0, 0}, Decimal{7, 0}).value, (Interval{0, 4, 24685689600}));
  // 0.3 of a month is 9 days, and 0.3 of a day is 25920 seconds.
  EXPECT_EQ(f_ti_interval_mul({1, 1, 0}, Decimal{3, 1}).value, (Interval{0, 9, 25920000000}));
  // The factor is 1.0000001. The 29 days leave 250560 microseconds over and the time gains 8640,
  // which takes it past 24 hours. It stays in the time part, since nothing is carried up into
  // days.
  EXPECT_EQ(f_ti_interval_mul({0, 29, 86399999999}, Decimal{10000001, 7}).value, (Interval{0, 29, 86400259199}));
  // Digits far below a microsecond are cut, however many the scale claims.
  EXPECT_EQ(f_ti_interval_mul({1, 0, 0}, Decimal{15, 1000000000}).value, (Interval{}));
  EXPECT_EQ(f_ti_interval_div({0, 1, 0}, Decimal{static_cast<__int128>(1) << 120, 0}).value, (Interval{}));
  EXPECT_EQ(f_ti_timestamp_diff(ts("2000-01-02 01:00"), ts("2000-01-01")).value, (Interval{0, 1, kHour}));
  // Both parts take the sign of the difference: -1 day and -1 hour, not -2 days and 23 hours.
  EXPECT_EQ(f_ti_timestamp_diff(ts("2000-01-01"), ts("2000-01-02 01:00")).value, (Interval{0, -1, -kHour}));

  const std::string range = "22008 interval out of range";
  // Months, days and time each have their own limit. One day over fails and is not moved into
  // months.
  EXPECT_EQ(error_of(f_ti_interval_add({0, INT32_MAX, 0}, {0, 1, 0})), range);
  EXPECT_EQ(error_of(f_ti_interval_neg({INT32_MIN, 0, 0})), range);
  EXPECT_EQ(error_of(f_ti_interval_mul({0, 0, INT64_MAX / 2}, Decimal{3, 0})), range);
  // Dividing by 0.1 multiplies by ten, so a division can overflow as well.
  EXPECT_EQ(error_of(f_ti_interval_div({INT32_MAX, 0, 0}, Decimal{1, 1})), range);
  // The whole range is more microseconds than 8 bytes hold, but its days fit.
  EXPECT_EQ(f_ti_timestamp_diff(kTimestampEnd - 1, kMinTimestamp).value,
            (Interval{0, static_cast<int32_t>(kTimestampEndDay - kMinDay - 1), kUsPerDay - 1}));
  EXPECT_EQ(error_of(f_ti_timestamp_diff(kTimestampInfinity, 0)), "22008 cannot subtract infinite timestamps");
}

TEST(IntervalFields, Extract) {
  struct Case { std::string field, interval, value; };
  // For the epoch a year counts as 365.25 days, or 31557600 seconds. Months divide toward zero, so
  // -14 gives year -1 and month -2, both negative. Hours are not folded into days, so 30 stays 30.
  for (const Case& c : std::initializer_list<Case>{{"epoch", "1 year", "31557600.000000"},
                                                   {"month", "-14 months", "-2"},
                                                   {"year", "-14 months", "-1"},
                                                   {"hour", "30 hours", "30"},
                                                   {"minute", "-1 hour -5 minutes", "-5"},
                                                   {"second", "1.5 seconds", "1.500000"},
                                                   {"Day", "3 days", "3"}}) {
    TimeResult<Decimal> r = f_ti_interval_extract(c.field, iv(c.interval));
    ASSERT_TRUE(r.ok()) << c.field;
    EXPECT_EQ(decimal_text(r.value), c.value) << c.field << " " << c.interval;
  }
  // A week is a timestamp unit but not an interval field, and the message repeats the name with
  // its capitals.
  EXPECT_EQ(error_of(f_ti_interval_extract("Week", {})), "22023 unit \"Week\" not recognized for type interval");
}

}  // namespace
}  // namespace pg_library::time_test
