// Adding intervals to timestamps, EXTRACT fields and date_trunc.
#include "tests/sql_time/helpers.h"

namespace pg_library::time_test {
namespace {

// Gives either the resulting timestamp or the SQLSTATE and message, so one string comparison
// covers success and failure alike.
std::string plus(const std::string& stamp, const std::string& interval) {
  TimeResult<int64_t> r = f_ti_timestamp_plus(ts(stamp), iv(interval), ResolvedZone{});
  return r.ok() ? f_ti_timestamp_text(r.value) : error_of(r);
}

TEST(TimeArithmetic, MonthsClampToTheMonthEnd) {
  EXPECT_EQ(plus("2001-01-31", "1 month"), "2001-02-28 00:00:00");
  EXPECT_EQ(plus("2000-01-31", "1 month"), "2000-02-29 00:00:00");
  EXPECT_EQ(plus("2000-03-31", "-1 month"), "2000-02-29 00:00:00");
  // Taken as months, then days, then time: January 31 clamps to February 29, the day leads to
  // March 1, and the hour turns 10:00 into 11:00.
  EXPECT_EQ(plus("2000-01-31 10:00", "1 mon 1 day 1 hour"), "2000-03-01 11:00:00");
  // The day before year 1 falls in 1 BC, as there is no year 0 in the text form.
  EXPECT_EQ(plus("0001-01-01", "-1 day"), "0001-12-31 00:00:00 BC");
  EXPECT_EQ(plus("294276-12-31", "1 day"), "22008 timestamp out of range");
  EXPECT_EQ(plus("4714-11-24 BC", "-1 microsecond"), "22008 timestamp out of range");
  // This is -2147483640 months, which still fits 32 bits. The interval therefore reads without
  // error, and the refusal comes from the addition.
  EXPECT_EQ(plus("294276-12-31", "-178956970 years"), "22008 timestamp out of range");
  EXPECT_EQ(f_ti_timestamp_plus(kTimestampInfinity, {1, 1, 1}, {}).value, kTimestampInfinity);
  // A fixed zone moves months and days on its wall clock.
  ResolvedZone east{3600};
  // 23:30 at offset zero is 00:30 on February 1 on a clock one hour ahead. A month later that
  // clock shows 00:30 on March 1, which is 23:30 on February 29 at offset zero.
  EXPECT_EQ(f_ti_timestamp_plus(ts("2000-01-31 23:30"), {1, 0, 0}, east).value, ts("2000-02-29 23:30"));
}

TEST(TimeFields, Extract) {
  // The offset is in seconds, positive to the east, and is handed to the extraction beside the
  // stamp; the timezone rows read it back.
  struct Case { std::string field, stamp; int32_t offset; std::string value; };
  // Several rows pin down rounding below zero. Decades floor the year counted with 1 BC as 0: 100
  // BC is -99, hence decade -10, and 2 BC is -1, hence decade -1. Centuries BC run from 1 to 100,
  // so 101 BC opens century -2. An offset of -19800 splits into -5 hours and -30 minutes, both
  // with the sign, not into -6 and 30. January 1 of 1 BC is a Saturday and belongs to the ISO year
  // before, 2 BC.
  for (const Case& c : std::initializer_list<Case>{
           {"week", "2005-01-01", 0, "53"},
           {"isoyear", "2005-01-01", 0, "2004"},
           {"week", "2008-12-29", 0, "1"},
           {"dow", "2000-01-01", 0, "6"},
           {"isodow", "2000-01-01", 0, "6"},
           {"dow", "2000-01-02", 0, "0"},
           {"isodow", "2000-01-02", 0, "7"},
           {"doy", "2000-12-31", 0, "366"},
           {"second", "2000-01-01 00:00:12.345678", 0, "12.345678"},
           {"milliseconds", "2000-01-01 00:00:12.345678", 0, "12345.678"},
           {"microseconds", "2000-01-01 00:00:12.345678", 0, "12345678"},
           {"epoch", "1970-01-01", 0, "0.000000"},
           {"epoch", "1969-12-31 23:59:59.5", 0, "-0.500000"},
           // BC years count as PostgreSQL's calendar years: no year 0.
           {"year", "0001-12-31 BC", 0, "-1"},
           {"year", "0044-03-15 BC", 0, "-44"},
           {"isoyear", "0001-01-01 BC", 0, "-2"},
           {"isoyear", "0001-12-31 BC", 0, "-1"},
           {"century", "2000-06-01", 0, "20"},
           {"century", "2001-01-01", 0, "21"},
           {"century", "0001-01-01 BC", 0, "-1"},
           {"century", "0100-01-01 BC", 0, "-1"},
           {"century", "0101-01-01 BC", 0, "-2"},
           {"century", "1001-01-01 BC", 0, "-11"},
           {"millennium", "2001-01-01", 0, "3"},
           {"millennium", "0001-01-01 BC", 0, "-1"},
           {"millennium", "1000-01-01 BC", 0, "-1"},
           {"millennium", "1001-01-01 BC", 0, "-2"},
           {"decade", "0100-06-01 BC", 0, "-10"},
           {"decade", "0001-01-01 BC", 0, "0"},
           {"decade", "0002-01-01 BC", 0, "-1"},
           {"quarter", "2000-08-01", 0, "3"},
           {"julian", "2000-01-01", 0, "2451545.0000000000000000000000000000"},
           {"julian", "2000-01-01 00:00:00.000001", 0, "2451545.0000000000115740740740740741"},
           {"timezone", "2000-01-01", -19800, "-19800"},
           {"timezone_hour", "2000-01-01", -19800, "-5"},
           {"timezone_minute", "2000-01-01", -19800, "-30"},
           {"timezone_hour", "2000-01-01", 0, "0"},
       }) {
    TimeResult<Decimal> r = f_ti_extract(c.field, ts(c.stamp), c.offset, "timestamp without time zone");
    // A failed assertion leaves the test here, so the value of a failed result is never compared.
    ASSERT_TRUE(r.ok()) << c.field;
    EXPECT_EQ(decimal_text(r.value), c.value) << c.field << " " << c.stamp;
  }
  // For a date the Julian day is a whole number with no fraction digits, whereas the timestamp
  // rows above carry 28 of them.
  EXPECT_EQ(decimal_text(f_ti_extract("julian", 0, 0, "date").value), "2451545");
  EXPECT_EQ(error_of(f_ti_extract("seconds", 0, 0, "date")), "22023 unit \"seconds\" not recognized for type date");
}

TEST(TimeFields, Trunc) {
  struct Case { std::string field, stamp, want; };
  // Centuries and millennia start in years ending in 01, so 2000 truncates to 1901 and 1001, while
  // decades start at a multiple of ten. Weeks start on Monday: Saturday 2000-01-01 goes back five
  // days into 1999. Before our era the earliest year of a century is its largest number, so 50 BC
  // goes to 100 BC. Unit names match in either case.
  for (const Case& c : std::initializer_list<Case>{
           {"week", "2000-01-01 10:00", "1999-12-27 00:00:00"},
           {"century", "2000-06-01", "1901-01-01 00:00:00"},
           {"decade", "1999-06-01", "1990-01-01 00:00:00"},
           {"millennium", "2000-06-01", "1001-01-01 00:00:00"},
           {"quarter", "2000-08-15 12:00", "2000-07-01 00:00:00"},
           {"month", "2000-02-29 23:59", "2000-02-01 00:00:00"},
           {"YEAR", "1999-12-31 23:59:59.999999", "1999-01-01 00:00:00"},
           {"day", "1999-12-31 23:59:59.999999", "1999-12-31 00:00:00"},
           {"hour", "1999-12-31 23:59:59.999999", "1999-12-31 23:00:00"},
           {"minute", "1999-12-31 23:59:59.999999", "1999-12-31 23:59:00"},
           {"second", "1999-12-31 23:59:59.999999", "1999-12-31 23:59:59"},
           {"milliseconds", "1999-12-31 23:59:59.999999", "1999-12-31 23:59:59.999"},
           {"microseconds", "1999-12-31 23:59:59.999999", "1999-12-31 23:59:59.999999"},
           {"century", "0050-06-01 BC", "0100-01-01 00:00:00 BC"},
       }) {
    TimeResult<int64_t> r = f_ti_trunc(c.field, ts(c.stamp), "timestamp without time zone");
    EXPECT_EQ(r.ok() ? f_ti_timestamp_text(r.value) : error_of(r), c.want) << c.field << " " << c.stamp;
  }
  EXPECT_EQ(error_of(f_ti_trunc("seconds", 0, "timestamp without time zone")),
            "22023 unit \"seconds\" not recognized for type timestamp without time zone");
  // The earliest timestamp lies in 4714 BC, and its century begins in 4800 BC, before the range.
  // Truncation can thus fail on a valid input.
  EXPECT_EQ(error_of(f_ti_trunc("century", kMinTimestamp, "timestamp without time zone")),
            "22008 timestamp out of range");
  // Infinity has no fields to cut and comes back unchanged.
  EXPECT_EQ(f_ti_trunc("day", kTimestampInfinity, "timestamp").value, kTimestampInfinity);
}

}  // namespace
}  // namespace pg_library::time_test
