// The civil-calendar routines against Python's datetime over every day of
// 1900-2100 and a stride through years 1-9999, and self-consistency over the
// whole date range at a stride.
#include <cstdio>
#include <memory>
#include <sstream>

#include "tests/sql_time/helpers.h"

namespace pg_library::time_test {
namespace {

// The script sits inside shell single quotes, so the Python text itself may use double quotes
// only, and the raw literal passes \n on for Python to read. Days count from 2000-01-01, as the
// tested routines count them. The stride of 97 is not a multiple of 7, so the sampled weekday
// keeps changing.
constexpr const char* kScript = R"(python3 -c '
import datetime as d
y2k = d.date(2000, 1, 1)
out = []
def emit(x):
    iy, iw, iwd = x.isocalendar()
    out.append("%d %d %d %d %d %d %d %s" % ((x - y2k).days, x.year, x.month, x.day, iy, iw, iwd, x.isoformat()))
x = d.date(1900, 1, 1)
while x <= d.date(2100, 12, 31):
    emit(x); x += d.timedelta(days=1)
o = d.date(1, 1, 1).toordinal()
while o <= d.date(9999, 12, 31).toordinal():
    emit(d.date.fromordinal(o)); o += 97
print("\n".join(out))
')";

TEST(CalendarSweep, MatchesPythonDatetime) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(kScript, "r"), pclose);
  ASSERT_TRUE(pipe) << "python3 is needed for this test";
  char line[128];
  size_t rows = 0;
  while (fgets(line, sizeof line, pipe.get())) {
    std::istringstream in(line);
    int64_t day = 0, year = 0, iso_year = 0, iso_week = 0, iso_dow = 0;
    int32_t month = 0, dom = 0;
    std::string iso;
    in >> day >> year >> month >> dom >> iso_year >> iso_week >> iso_dow >> iso;
    ASSERT_EQ(f_ti_civil_from_date(day), (Civil{year, month, dom})) << line;
    ASSERT_EQ(f_ti_date_from_civil(year, month, dom), day) << line;
    IsoWeek w = f_ti_iso_week(day);
    ASSERT_EQ(w.year, iso_year) << line;
    ASSERT_EQ(w.week, iso_week) << line;
    // Day 0 is a Saturday, ISO 6: (0 + 5) mod 7 + 1 = 6. The modulus has to floor for days before
    // 2000: day -6, a Sunday, gives -1, then 6, then 7.
    ASSERT_EQ(f_ti_fmod(day + 5, 7) + 1, iso_dow) << line;
    ASSERT_EQ(f_ti_date_text(static_cast<int32_t>(day)), iso) << line;
    ASSERT_EQ(f_ti_date_in(iso).value, day) << line;
    ++rows;
  }
  // A script that fails to run yields no rows and no failed comparison, so the count proves the
  // sweep took place. The daily part alone has 73414 rows.
  EXPECT_GT(rows, 73000u);
}

TEST(CalendarSweep, WholeRangeIsConsistent) {
  // Consecutive days step through the civil calendar one day at a time, and
  // every date's text reads back, from 4714-11-24 BC to 5874897-12-31.
  for (int64_t day = kMinDay; day < kDateEndDay - 1; day += 9973) {
    // The loop ends before the last day, so day + 1 is still a date.
    Civil c = f_ti_civil_from_date(day);
    Civil next = f_ti_civil_from_date(day + 1);
    ASSERT_EQ(f_ti_date_from_civil(c.year, c.month, c.day), day);
    ASSERT_GE(c.month, 1);
    ASSERT_LE(c.day, f_ti_month_days(c.year, c.month));
    bool same_month = next.year == c.year && next.month == c.month && next.day == c.day + 1;
    // After December, c.month + 1 is 13 and matches no month, so the second branch demands January
    // of the following year.
    bool next_month = next.day == 1 && c.day == f_ti_month_days(c.year, c.month) &&
                      (next.month == c.month + 1 ? next.year == c.year : next.month == 1 && next.year == c.year + 1);
    ASSERT_TRUE(same_month || next_month) << day;
    ASSERT_EQ(f_ti_date_in(f_ti_date_text(static_cast<int32_t>(day))).value, day) << day;
    if (day < kTimestampEndDay) {
      // Adds 03:25:45.678901, which fills all six fraction digits and stays within the day.
      int64_t stamp = day * kUsPerDay + 12345678901;
      ASSERT_EQ(ts(f_ti_timestamp_text(stamp)), stamp) << day;
    }
  }
}

}  // namespace
}  // namespace pg_library::time_test
