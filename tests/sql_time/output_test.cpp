// ISO text forms of dates, times, timestamps, offsets and intervals.
#include "tests/sql_time/helpers.h"

namespace pg_library::time_test {
namespace {

// Day 0 is 2000-01-01, and years are counted with a year 0, which stands for 1 BC. So -730485,
// five 400-year cycles of 146097 days back, is {0, 1, 1}.
TEST(TimeOutput, CalendarAnchorsAndFloorArithmetic) {
  struct Case { int64_t day; Civil civil; };
  for (const Case& c : {Case{0, {2000, 1, 1}}, Case{-1, {1999, 12, 31}}, Case{59, {2000, 2, 29}},
                        Case{60, {2000, 3, 1}}, Case{-10957, {1970, 1, 1}}, Case{-730485, {0, 1, 1}}}) {
    EXPECT_EQ(f_ti_civil_from_date(c.day), c.civil) << c.day;
    EXPECT_EQ(f_ti_date_from_civil(c.civil.year, c.civil.month, c.civil.day), c.day);
  }
  // An impossible day is carried forward instead of refused: 2023 has no February 29, so it gives
  // the number of March 1. A caller that must reject such a date can't rely on this conversion for
  // it.
  EXPECT_EQ(f_ti_date_from_civil(2023, 2, 29), f_ti_date_from_civil(2023, 3, 1));
  // C++ division truncates toward zero and would put the microsecond before the epoch on day 0.
  // Flooring puts it on day -1, and -1 mod 7 becomes 6 instead of -1.
  EXPECT_EQ(f_ti_fdiv(-1, kUsPerDay), -1);
  EXPECT_EQ(f_ti_fmod(-1, 7), 6);
  EXPECT_TRUE(f_ti_is_leap(0));
  EXPECT_TRUE(f_ti_is_leap(-4));
  EXPECT_TRUE(f_ti_is_leap(-400));
  EXPECT_FALSE(f_ti_is_leap(1900));
}

TEST(TimeOutput, DatesTimesAndTimestamps) {
  const int64_t noon = 12 * kUsPerHour;
  struct Case { std::string got, want; };
  // The fraction loses its trailing zeros, so 123400 microseconds print as .1234, and a full day
  // stays 24:00:00 instead of wrapping to midnight. BC years print as 1 minus the year: -43
  // becomes 0044 BC. The end constants are exclusive, hence the - 1 to reach the last valid value.
  for (const Case& c : {
           Case{f_ti_time_text(0), "00:00:00"},
           Case{f_ti_time_text(kUsPerDay), "24:00:00"},
           Case{f_ti_time_text(12 * kUsPerHour + 30 * kUsPerMinute + 123400), "12:30:00.1234"},
           Case{f_ti_time_text(1), "00:00:00.000001"},
           Case{f_ti_timestamp_text(0), "2000-01-01 00:00:00"},
           Case{f_ti_timestamp_text(1500000), "2000-01-01 00:00:01.5"},
           Case{f_ti_timestamp_text(-1), "1999-12-31 23:59:59.999999"},
           Case{f_ti_timestamp_text(midnight(-43, 3, 15) + noon), "0044-03-15 12:00:00 BC"},
           Case{f_ti_timestamp_text(midnight(10000, 1, 1)), "10000-01-01 00:00:00"},
           Case{f_ti_timestamp_text(kTimestampInfinity), "infinity"},
           Case{f_ti_timestamp_text(kTimestampMinusInfinity), "-infinity"},
           Case{f_ti_timestamp_text(kMinTimestamp), "4714-11-24 00:00:00 BC"},
           Case{f_ti_timestamp_text(kTimestampEnd - 1), "294276-12-31 23:59:59.999999"},
           Case{f_ti_date_text(0), "2000-01-01"},
           Case{f_ti_date_text(-730485), "0001-01-01 BC"},
           Case{f_ti_date_text(kDateInfinity), "infinity"},
           Case{f_ti_date_text(kDateMinusInfinity), "-infinity"},
           Case{f_ti_date_text(static_cast<int32_t>(kDateEndDay - 1)), "5874897-12-31"},
       })
    EXPECT_EQ(c.got, c.want);
}

TEST(TimeOutput, OffsetsAndTimestamptz) {
  struct Case { int32_t offset; std::string offset_text, stamp, json; };
  // Offsets are seconds east of UTC. The instant stays 0 while the clock moves: -18000 shows 19:00
  // on the day before. Plain text drops zero minutes and seconds; the JSON form has hours and
  // minutes in each row and leaves seconds out, so 3630 ends in +01:00.
  for (const Case& c : {Case{0, "+00", "2000-01-01 00:00:00+00", "2000-01-01T00:00:00+00:00"},
                        Case{19800, "+05:30", "2000-01-01 05:30:00+05:30", "2000-01-01T05:30:00+05:30"},
                        Case{-18000, "-05", "1999-12-31 19:00:00-05", "1999-12-31T19:00:00-05:00"},
                        Case{3630, "+01:00:30", "2000-01-01 01:00:30+01:00:30", "2000-01-01T01:00:30+01:00"},
                        Case{-34, "-00:00:34", "1999-12-31 23:59:26-00:00:34", "1999-12-31T23:59:26-00:00"}}) {
    EXPECT_EQ(f_ti_offset_text(c.offset), c.offset_text);
    EXPECT_EQ(f_ti_timestamptz_text(0, ResolvedZone{c.offset}), c.stamp);
    EXPECT_EQ(f_ti_json_text(1184, 0, ResolvedZone{c.offset}), c.json);
  }
  // The sign must be taken off before splitting into hours and minutes; flooring -12600 by 3600
  // would give -4 hours and 30 minutes.
  EXPECT_EQ(f_ti_offset_text(-12600), "-03:30");
  EXPECT_EQ(f_ti_offset_text(45), "+00:00:45");
  EXPECT_EQ(f_ti_json_text(1114, 0, {}), "2000-01-01T00:00:00");
  EXPECT_EQ(f_ti_json_text(1083, 12 * kUsPerHour + 34 * kUsPerMinute + 56 * kUsPerSecond, {}), "12:34:56");
  EXPECT_EQ(f_ti_json_text(1082, 0, {}), "2000-01-01");
  EXPECT_EQ(f_ti_json_text(1114, midnight(-43, 3, 15) + 12 * kUsPerHour, {}), "0044-03-15T12:00:00 BC");
}

TEST(TimeOutput, Intervals) {
  const int64_t h = kUsPerHour;
  // The braces hold months, days and microseconds, in that order.
  struct Case { Interval value; std::string text; };
  // Months split toward zero, so -14 is -1 years -2 mons, and only exactly 1 takes the singular. A
  // skipped zero field leaves the sign state alone: in {-1, 0, h} the time still gets its "+" from
  // the months. INT64_MIN has no positive int64_t counterpart, so its digits can't come from plain
  // negation.
  for (const Case& c : {
           Case{{14, 3, h + 2 * kUsPerMinute + 3 * kUsPerSecond}, "1 year 2 mons 3 days 01:02:03"},
           Case{{-14, 0, 0}, "-1 years -2 mons"},
           Case{{0, -1, h}, "-1 days +01:00:00"},
           Case{{0, 1, h}, "1 day 01:00:00"},
           Case{{-13, 0, kUsPerMinute + kUsPerSecond}, "-1 years -1 mons +00:01:01"},
           Case{{12, -3, -h}, "1 year -3 days -01:00:00"},
           Case{{0, 0, -1500000}, "-00:00:01.5"},
           Case{{0, 0, 0}, "00:00:00"},
           Case{{1, 1, 0}, "1 mon 1 day"},
           // A positive field after a negative one carries its "+".
           Case{{-1, 2, 0}, "-1 mons +2 days"},
           Case{{-12, 1, h}, "-1 years +1 day 01:00:00"},
           Case{{-1, 1, -1}, "-1 mons +1 day -00:00:00.000001"},
           Case{{-1, 0, h}, "-1 mons +01:00:00"},
           Case{{0, 0, 100 * h + 1}, "100:00:00.000001"},
           Case{{0, 0, INT64_MIN}, "-2562047788:00:54.775808"},
       })
    EXPECT_EQ(f_ti_interval_text(c.value), c.text);
}

TEST(TimeOutput, IntervalOrderCountsThirtyDayMonths) {
  EXPECT_EQ(f_ti_interval_cmp({1, 0, 0}, {0, 30, 0}), 0);
  EXPECT_EQ(f_ti_interval_cmp({1, 0, 0}, {0, 31, 0}), -1);
  EXPECT_EQ(f_ti_interval_cmp({0, 1, 0}, {0, 0, 24 * kUsPerHour}), 0);
  // The month count alone spans about 5.6e21 microseconds, far beyond int64_t, so the comparison
  // has to use wider arithmetic or it would wrap.
  EXPECT_EQ(f_ti_interval_cmp({INT32_MAX, INT32_MAX, INT64_MAX}, {INT32_MIN, INT32_MIN, INT64_MIN}), 1);
}

}  // namespace
}  // namespace pg_library::time_test
