/*
 * Checks the conversions between civil dates, day numbers counted from 1970-01-01, and date text.
 * One test steps through the calendar with its own running count, so the expected day never comes
 * from the code under test. The others pin single values, years outside the text form, and the
 * texts that must not parse.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "document/sheet/dates.h"
#include "document/sheet/values.h"
#include "support.h"

namespace {

using namespace sheet_test;
using namespace velmar;

Value date_value(const char* text) { return L({T("date"), T(text)}); }
int64_t day_of(int64_t y, int64_t m, int64_t d) { return f_ss_day(L({N(y), N(m), N(d)})).as_native(); }

// Walks the calendar one day at a time with its own month lengths and checks
// both conversions on every day of the years 1 to 9999.
TEST(CivilDates, EveryDayConvertsBothWays) {
  const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Asked of the conversion just once; from here on the count only grows by one per valid day, so
  // a wrong start would shift every comparison. That is why the next line pins it with a fatal
  // assertion.
  int64_t expected = day_of(1, 1, 1);
  ASSERT_EQ(expected, -719162);
  char text[48];
  for (int y = 1; y <= 9999; ++y) {
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    for (int m = 1; m <= 12; ++m) {
      int length = lengths[m - 1] + (m == 2 && leap ? 1 : 0);
      // The count advances with the day and carries over months and years without being reset, so
      // after the loops it is the day after 9999-12-31.
      for (int d = 1; d <= length; ++d, ++expected) {
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
        CivilDate c;
        ASSERT_TRUE(parse_date_text(text, c)) << text;
        ASSERT_EQ(day_number(Value::native(c.year), Value::native(c.month), Value::native(c.day)).as_native(), expected)
            << text;
        ASSERT_EQ(date_text(Value::native(expected)), text);
      }
    }
  }
  EXPECT_EQ(date_text(Value::native(expected)), "10000-01-01");
}

TEST(CivilDates, AnchorsAndPadding) {
  struct Case {
    int64_t y, m, d, day;
    const char* text;
  } cases[] = {
      {1970, 1, 1, 0, "1970-01-01"},   {1969, 12, 31, -1, "1969-12-31"}, {2000, 2, 29, 11016, "2000-02-29"},
      {0, 3, 1, -719468, "0000-03-01"}, {0, 1, 1, -719528, "0000-01-01"}, {2024, 3, 1, 19783, "2024-03-01"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(day_of(c.y, c.m, c.d), c.day);
    EXPECT_EQ(f_ss_date_text(N(c.day)).text_view(), c.text);
  }
  // Civil dates that count on past their month still convert arithmetically.
  EXPECT_EQ(day_of(2023, 2, 30), 19418);
  EXPECT_EQ(f_ss_date_text(N(19418)).text_view(), "2023-03-02");
  // Years outside 0..9999 convert but no longer have the date form.
  EXPECT_EQ(f_ss_date_text(N(-719529)).text_view(), "00-1-12-31");
  // 146097 days make one 400-year cycle, so 10^21 cycles move 1970 forward by 4 * 10^23 years and
  // keep month and day. The product does not fit in 64 bits, so this covers big integers in both
  // directions.
  Value far = rt::r_mul(integer("1000000000000000000000"), N(146097));
  EXPECT_EQ(f_ss_date_text(far).text_view(), "400000000000000000001970-01-01");
  EXPECT_TRUE(rt::eq(f_ss_day(L({integer("400000000000000000001970"), N(1), N(1)})), far));
  // Division rounds towards negative infinity: -7 / 2 is -3.5 and gives -4, where C++ integer
  // division would give -3.
  EXPECT_EQ(f_ss_floor(N(-7), N(2)).as_native(), -4);
  EXPECT_EQ(f_ss_floor(N(7), N(2)).as_native(), 3);
  // Zeros go in front of the whole text, sign included, and a number wider than the width is not
  // cut.
  EXPECT_EQ(f_ss_pad(N(-5), N(4)).text_view(), "00-5");
  EXPECT_EQ(f_ss_pad(N(12345), N(2)).text_view(), "12345");
}

TEST(CivilDates, OnlyRealDaysParse) {
  Value date_list4 = f_ss_date(date_value("2024-02-29"));
  EXPECT_EQ(date_list4.items().size(), 3u);
  Value date_list3 = f_ss_date(date_value("0000-02-29"));
  EXPECT_EQ(date_list3.items().size(), 3u);  // proleptic year 0 is a leap year
  // Each text breaks one rule: a day its month lacks, a missing leading zero, another separator, a
  // month or day out of range, non-ASCII bytes in place of a digit, or a leading space.
  for (const char* bad : {"2023-02-30", "2023-02-29", "1900-02-29", "2024-04-31", "2024-1-05", "2024/01/05",
                          "2024-13-01", "2024-00-10", "2024-01-32", "2024-01-00", "2024-01-0\xd9\xa1", " 2024-01-01"}) {
    Value date_list2 = f_ss_date(date_value(bad));
    EXPECT_TRUE(date_list2.items().empty()) << bad;
  }
  // The text is a good date, but the kind is "text", so the kind alone decides here.
  Value date_list = f_ss_date(L({T("text"), T("2024-01-05")}));
  EXPECT_TRUE(date_list.items().empty());
}

}  // namespace
