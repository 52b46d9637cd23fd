// Reading ISO date/time text and the four types' input routines.
#include "tests/sql_time/helpers.h"

namespace pg_library::time_test {
namespace {

const int64_t kHour = kUsPerHour, kMin = kUsPerMinute, kSec = kUsPerSecond;

TEST(TimeInput, ParserForms) {
  // An empty optional states that the text lacked that part and the parser has to leave it unset,
  // which differs from zero. Days count from 2000-01-01, time is in microseconds since midnight,
  // and the offset is in seconds east.
  struct Case {
    std::string text;
    ParseStatus status;
    std::optional<int64_t> day, time;
    std::optional<int32_t> offset;
    std::optional<std::string> zone;
  };
  const int64_t leap = f_ti_date_from_civil(2024, 2, 29);
  const int64_t t1345 = 13 * kHour + 45 * kMin;
  // Fractions round to the microsecond, so .123456789 ends in 123457. A time may reach exactly
  // 24:00, as 23:59:60 does, without wrapping to zero, but 24:00:01 is out of range. 1 BC is year
  // 0 and has a February 29; 4 BC is year -3 and has none. UTC, Z and zulu set an offset of 0,
  // while a region name is kept in lower case with no offset. Offset hours stop at 15, and offset
  // minutes and seconds at 59.
  for (const Case& c : std::initializer_list<Case>{
           {"2024-02-29", ParseStatus::Ok, leap, {}, {}, {}},
           {"2024-02-29 13:45", ParseStatus::Ok, leap, t1345, {}, {}},
           {"2024-02-29T13:45:30.123456789", ParseStatus::Ok, leap, t1345 + 30 * kSec + 123457, {}, {}},
           {"13:45:30.5", ParseStatus::Ok, {}, t1345 + 30 * kSec + 500000, {}, {}},
           {"2024-02-29 13:45:30+05:30", ParseStatus::Ok, leap, t1345 + 30 * kSec, 19800, {}},
           {"2024-02-29 13:45:30 -0800", ParseStatus::Ok, leap, t1345 + 30 * kSec, -28800, {}},
           {"  2024-02-29t13:45Z ", ParseStatus::Ok, leap, t1345, 0, {}},
           {"2024-02-29 13:45 UTC", ParseStatus::Ok, leap, t1345, 0, {}},
           {"2024-02-29 13:45 zulu", ParseStatus::Ok, leap, t1345, 0, {}},
           {"2024-02-29 13:45 Europe/Berlin", ParseStatus::Ok, leap, t1345, {}, "europe/berlin"},
           {"0044-03-15 BC", ParseStatus::Ok, f_ti_date_from_civil(-43, 3, 15), {}, {}, {}},
           {"0044-03-15bc", ParseStatus::Ok, f_ti_date_from_civil(-43, 3, 15), {}, {}, {}},
           {"0001-02-29 BC", ParseStatus::Ok, f_ti_date_from_civil(0, 2, 29), {}, {}, {}},
           {"2024-1-5", ParseStatus::Ok, f_ti_date_from_civil(2024, 1, 5), {}, {}, {}},
           {"2024-01-05T", ParseStatus::Ok, f_ti_date_from_civil(2024, 1, 5), {}, {}, {}},
           {"23:59:60", ParseStatus::Ok, {}, kUsPerDay, {}, {}},
           {"23:59:59.9999995", ParseStatus::Ok, {}, kUsPerDay, {}, {}},
           {"12:00 pm", ParseStatus::Ok, {}, 12 * kHour, {}, {}},
           {"1:00pm +02", ParseStatus::Ok, {}, 13 * kHour, 7200, {}},
           {"2000-01-01 00:00+01:00:30", ParseStatus::Ok, 0, 0, 3630, {}},
           {"2000-01-01 00:00+15:59", ParseStatus::Ok, 0, 0, 15 * 3600 + 59 * 60, {}},
           {"epoch", ParseStatus::Ok, -10957, 0, 0, {}},
           {"+Infinity", ParseStatus::Infinity, {}, {}, {}, {}},
           {"-infinity", ParseStatus::MinusInfinity, {}, {}, {}, {}},
           {"2024-02-30", ParseStatus::Range, {}, {}, {}, {}},
           {"0004-02-29 BC", ParseStatus::Range, {}, {}, {}, {}},
           {"0000-01-01", ParseStatus::Range, {}, {}, {}, {}},
           {"2024-13-01", ParseStatus::Range, {}, {}, {}, {}},
           {"99999999999-01-01", ParseStatus::Range, {}, {}, {}, {}},
           {"24:00:01", ParseStatus::Range, {}, {}, {}, {}},
           {"23:59:60.5", ParseStatus::Range, {}, {}, {}, {}},
           {"12:60", ParseStatus::Range, {}, {}, {}, {}},
           {"2000-01-01 00:00+16", ParseStatus::OffsetRange, {}, {}, {}, {}},
           {"2000-01-01 00:00-1560", ParseStatus::OffsetRange, {}, {}, {}, {}},
           {"2000-01-01 00:00+05:30:60", ParseStatus::OffsetRange, {}, {}, {}, {}},
           {"12", ParseStatus::Syntax, {}, {}, {}, {}},
           {"2024/01/01", ParseStatus::Syntax, {}, {}, {}, {}},
           {"", ParseStatus::Syntax, {}, {}, {}, {}},
           {"2024-02-29 13:45 BC x", ParseStatus::Syntax, {}, {}, {}, {}},
           {"2024-02-29 13:45+01 +02", ParseStatus::Syntax, {}, {}, {}, {}},
       }) {
    ParsedDatetime p = f_ti_parse(c.text);
    EXPECT_EQ(p.status, c.status) << c.text;
    // For the other statuses only the status counts, so the empty fields in those rows say nothing
    // about what the parser stored.
    if (c.status != ParseStatus::Ok) continue;
    EXPECT_EQ(p.day, c.day) << c.text;
    EXPECT_EQ(p.time, c.time) << c.text;
    EXPECT_EQ(p.offset, c.offset) << c.text;
    EXPECT_EQ(p.zone, c.zone) << c.text;
  }
}

TEST(TimeInput, TypeInputsAndTheirErrors) {
  // Each case holds a result that was already computed when the table was built, so the loop only
  // compares error strings.
  struct Case { TimeResult<int64_t> got; std::string error; };
  // Dates are 32-bit results. Copying value and error into a 64-bit result lets them share the
  // table with timestamps and times.
  auto dt = [](const char* t) {
    TimeResult<int32_t> r = f_ti_date_in(t);
    return TimeResult<int64_t>{r.value, r.error};
  };
  auto tsz = [](const char* t) { return f_ti_timestamp_in(t, -1, true, ResolvedZone{}); };
  auto tsp = [](const char* t) { return f_ti_timestamp_in(t, -1, false, ResolvedZone{}); };
  // An impossible date such as February 30 is a field value out of range, while a real date beyond
  // what the type holds is reported as the type's own range error. Messages quote the input as
  // written, except that an unknown zone appears in lower case. 23:00 on the last day at offset
  // -01 is midnight of the next day in UTC, the first instant past the end.
  for (const Case& c : {
           Case{dt("2024-02-30"), "22008 date/time field value out of range: \"2024-02-30\""},
           Case{dt("5874898-01-01"), "22008 date out of range: \"5874898-01-01\""},
           Case{dt("4714-11-23 BC"), "22008 date out of range: \"4714-11-23 BC\""},
           Case{dt("12:00"), "22007 invalid input syntax for type date: \"12:00\""},
           Case{tsp("294277-01-01"), "22008 timestamp out of range: \"294277-01-01\""},
           Case{tsp("4714-11-23 23:59:59.999999 BC"), "22008 timestamp out of range: \"4714-11-23 23:59:59.999999 BC\""},
           Case{tsp("12:00"), "22007 invalid input syntax for type timestamp without time zone: \"12:00\""},
           Case{tsz("12"), "22007 invalid input syntax for type timestamp with time zone: \"12\""},
           Case{tsz("2000-01-01 00:00+16"),
                "22009 time zone displacement out of range: \"2000-01-01 00:00+16\""},
           Case{tsz("2024-02-29 13:45 Europe/Berlin"), "22023 time zone \"europe/berlin\" not recognized"},
           // The offset takes a timestamp at the edge of the range past it.
           Case{tsz("294276-12-31 23:00-01"), "22008 timestamp out of range: \"294276-12-31 23:00-01\""},
           Case{f_ti_time_in("infinity", -1), "22007 invalid input syntax for type time without time zone: \"infinity\""},
           Case{f_ti_time_in("2000-01-01", -1),
                "22007 invalid input syntax for type time without time zone: \"2000-01-01\""},
           Case{f_ti_time_in("25:00", -1), "22008 date/time field value out of range: \"25:00\""},
           // A 12-hour clock reaches 12; a first field of one or two digits is no year.
           Case{f_ti_time_in("13:00 PM", -1), "22008 date/time field value out of range: \"13:00 PM\""},
           Case{dt("99-01-08"), "22008 date/time field value out of range: \"99-01-08\""},
           Case{dt("01-02-03"), "22007 invalid input syntax for type date: \"01-02-03\""},
       })
    EXPECT_EQ(error_of(c.got), c.error);

  // Leading blanks are accepted in short text, so it is the length that is refused here. The
  // message must still carry the whole input, uncut.
  const std::string padded = std::string(300, ' ') + "2000-01-01";
  EXPECT_EQ(error_of(f_ti_date_in(padded)), "22007 invalid input syntax for type date: \"" + padded + "\"");

  // The end constants are exclusive: the last valid day or microsecond is one below them.
  EXPECT_EQ(date("5874897-12-31"), kDateEndDay - 1);
  EXPECT_EQ(date("4714-11-24 BC"), kMinDay);
  EXPECT_EQ(date("-infinity"), kDateMinusInfinity);
  // A date drops the time and offset that follow it.
  EXPECT_EQ(date("2000-01-01 12:00+03"), 0);
  EXPECT_EQ(ts("294276-12-31 23:59:59.999999"), kTimestampEnd - 1);
  EXPECT_EQ(ts("infinity"), kTimestampInfinity);
  // Without a time zone the offset is read and ignored, so the wall clock stays at midnight. With
  // one, as in the next check, midnight at +05 is 19:00 UTC on the day before, or -18000 seconds.
  EXPECT_EQ(ts("2000-01-01 00:00+05"), 0);
  EXPECT_EQ(f_ti_timestamp_in("2000-01-01 00:00+05", -1, true, {}).value, -18000 * kSec);
  // The word epoch brings its own offset of 0, so the zone of 3600 does not shift it: 10957 days
  // of 86400 seconds are 946684800. The next text has no offset, so there the zone applies and
  // moves the result back an hour.
  EXPECT_EQ(f_ti_timestamp_in("epoch", -1, true, ResolvedZone{3600}).value, -946684800 * kSec);
  EXPECT_EQ(f_ti_timestamp_in("2000-01-01 00:00", -1, true, ResolvedZone{3600}).value, -3600 * kSec);
  EXPECT_EQ(f_ti_time_in("13:45:30.5 +02", -1).value, 13 * kHour + 45 * kMin + 30 * kSec + 500000);
  // On the 12-hour clock 12 AM is hour 0 and 12 PM stays 12; other PM hours gain 12, as 11 pm
  // becomes 23.
  EXPECT_EQ(f_ti_time_in("12:00 AM", -1).value, 0);
  EXPECT_EQ(f_ti_time_in("12:30 PM", -1).value, 12 * kHour + 30 * kMin);
  EXPECT_EQ(f_ti_time_in("11:59:59.5 pm", -1).value, 23 * kHour + 59 * kMin + 59 * kSec + 500000);
  EXPECT_EQ(ts("2000-01-01 12:00am"), 0);
  // Three digits are enough for the first field to be taken as a year, and it is taken literally
  // as year 100.
  EXPECT_EQ(date("100-01-01"), f_ti_date_from_civil(100, 1, 1));
}

TEST(TimeInput, RoundingToPrecision) {
  // The second argument is the number of fraction digits to keep; both 6 and -1 leave microseconds
  // as they are.
  auto at = [](const char* text, int32_t p) { return f_ti_timestamp_text(f_ti_timestamp_in(text, p, false, {}).value); };
  EXPECT_EQ(at("2000-01-01 00:00:00.5", 0), "2000-01-01 00:00:01");
  // Rounding works on the whole stamp, so half a second carries through minute, hour, day and
  // year.
  EXPECT_EQ(at("1999-12-31 23:59:59.5", 0), "2000-01-01 00:00:00");
  EXPECT_EQ(at("1999-12-31 23:59:59.123456", 6), "1999-12-31 23:59:59.123456");
  EXPECT_EQ(at("1999-12-31 23:59:59.123456", -1), "1999-12-31 23:59:59.123456");
  EXPECT_EQ(at("1999-12-31 23:59:59.123456", 3), "1999-12-31 23:59:59.123");
  // A time of day rounds up to 24:00:00 and does not wrap to midnight.
  EXPECT_EQ(f_ti_time_in("23:59:59.6", 0).value, kUsPerDay);
  // Rounding up at the last microsecond leaves the range.
  EXPECT_EQ(error_of(f_ti_timestamp_in("294276-12-31 23:59:59.9", 0, false, {})),
            "22008 timestamp out of range: \"294276-12-31 23:59:59.9\"");
}

TEST(TimeInput, OutputReadsBack) {
  for (const char* text : {"1999-12-31 23:59:59.999999", "0044-03-15 12:00:00 BC", "10000-01-01 00:00:00",
                           "4714-11-24 00:00:00 BC", "294276-12-31 23:59:59.999999"})
    EXPECT_EQ(f_ti_timestamp_text(ts(text)), text);
  // 3630 needs seconds in the printed offset. -34 has zero hours and minutes, so the sign must
  // survive on its own. 57599 is 15:59:59, the largest offset the parser takes.
  for (int32_t offset : {0, 19800, -18000, 3630, -34, 57599, -57599}) {
    ResolvedZone zone{offset};
    std::string text = f_ti_timestamptz_text(123456789, zone);
    // The text names its own offset, so reading it back under a different zone has to give the
    // same instant.
    EXPECT_EQ(f_ti_timestamp_in(text, -1, true, ResolvedZone{}).value, 123456789) << text;
  }
}

}  // namespace
}  // namespace pg_library::time_test
