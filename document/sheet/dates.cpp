// Day numbers on a calendar whose years begin on 1 March and repeat every
// 400 years (146097 days). The arithmetic runs on runtime integers, so day
// numbers of any size convert; the runtime keeps the common case native.
#include "document/sheet/dates.h"

#include "document/records/sheet.h"
#include "document/sheet/decimal.h"
#include "document/sheet/values.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;

namespace {

// The shift makes day 0 fall on 1970-01-01. Both conversions use it, day_number subtracting it
// last and date_text adding it first, so they stay inverse only while they share this value.
constexpr int64_t kEpochShift = 719468;  // days from 0000-03-01 to 1970-01-01
constexpr int64_t kEraDays = 146097;

Value N(int64_t n) { return Value::native(n); }

bool leap(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// The month must be 1 to 12, since it indexes the table directly; parse_date_text tests the range
// before it calls here.
int64_t month_length(int64_t year, int64_t month) {
  static constexpr int64_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : kDays[month - 1];
}

// Rounds toward negative infinity for a positive k, so years and days before the epoch land in the
// right era. A negative n is divided as a positive number rounded up, then negated: -1 over 400
// gives (1 + 400 - 1) / 400 = 1, hence -1.
Value floor_div(const Value& n, const Value& k) {
  if (!rt::is_negative(n)) return rt::r_div(n, k);
  return rt::negate(rt::r_div(rt::r_sub(rt::r_add(rt::negate(n), k), N(1)), k));
}

std::string pad(const Value& n, int64_t width) {
  std::string text = rt::integer_text(n);
  if (static_cast<int64_t>(text.size()) < width) text.insert(0, static_cast<size_t>(width) - text.size(), '0');
  return text;
}

}  // namespace

// The shape is checked before any digit is converted. The result is filled in before the range
// checks, so a caller must ignore it when this returns false.
bool parse_date_text(std::string_view t, CivilDate& out) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return false;
  for (size_t i = 0; i < 10; ++i) {
    if (i != 4 && i != 7 && (t[i] < '0' || t[i] > '9')) return false;
  }
  auto number = [&](size_t from, size_t count) {
    int64_t n = 0;
    for (size_t i = from; i < from + count; ++i) n = n * 10 + (t[i] - '0');
    return n;
  };
  out.year = number(0, 4);
  out.month = number(5, 2);
  out.day = number(8, 2);
  return out.month >= 1 && out.month <= 12 && out.day >= 1 && out.day <= month_length(out.year, out.month);
}

// January and February count to the year before, which puts the leap day at the end of a year. For
// 1970-01-01 the year is 1969, era 4, year of era 369 and day of year 306; 584388 + 135080 -
// 719468 gives 0.
Value day_number(const Value& year, const Value& month, const Value& day) {
  Value y = rt::compare_integers(month, N(2)) <= 0 ? rt::r_sub(year, N(1)) : year;
  Value era = floor_div(y, N(400));
  Value yoe = rt::r_sub(y, rt::r_mul(era, N(400)));
  Value shifted = rt::r_mod(rt::r_add(month, N(9)), N(12));
  // With March as month 0, (153 * month + 2) / 5 is the number of days before that month: 0, 31,
  // 61 and so on.
  Value doy = rt::r_sub(rt::r_add(rt::r_div(rt::r_add(rt::r_mul(N(153), shifted), N(2)), N(5)), day), N(1));
  Value doe = rt::r_add(rt::r_sub(rt::r_add(rt::r_mul(yoe, N(365)), rt::r_div(yoe, N(4))), rt::r_div(yoe, N(100))),
                        doy);
  return rt::r_sub(rt::r_add(rt::r_mul(era, N(kEraDays)), doe), N(kEpochShift));
}

std::string date_text(const Value& day) {
  Value z = rt::r_add(rt::r_int(day), N(kEpochShift));
  Value era = floor_div(z, N(kEraDays));
  // The remainder lies in 0 to 146096, so the steps below can use native integers whatever the
  // size of the day number.
  int64_t doe = rt::r_sub(z, rt::r_mul(era, N(kEraDays))).as_native();
  // Takes out the leap days before dividing by 365. The last term matters on the final day of an
  // era: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  // Turns the March-based month back: 0 to 9 become March to December, 10 and 11 become January
  // and February, which then belong to the next calendar year.
  int64_t m = mp >= 10 ? mp - 9 : mp + 3;
  Value year = rt::r_add(N(yoe + (m <= 2 ? 1 : 0)), rt::r_mul(era, N(400)));
  return pad(year, 4) + "-" + pad(N(m), 2) + "-" + pad(N(d), 2);
}

Value f_ss_date(const Value& value) {
  if (!rt::eq(records::sheet_value::kind(value), kind_word(VKind::Date))) return Value::list();
  Value text = records::sheet_value::payload(value);
  CivilDate c;
  if (!text.is_text() || !parse_date_text(text.text_view(), c)) return Value::list();
  return records::civil_date::make(N(c.year), N(c.month), N(c.day));
}

Value f_ss_day(const Value& civil) {
  namespace d = records::civil_date;
  return day_number(d::year(civil), d::month(civil), d::day(civil));
}

Value f_ss_date_text(const Value& day) { return Value::text(date_text(day)); }

Value f_ss_floor(const Value& n, const Value& k) { return floor_div(rt::r_int(n), k); }

Value f_ss_pad(const Value& n, const Value& width) {
  rt::r_int(n);
  // Callers pad to a handful of characters; a width beyond the primitive
  // digit limit would only allocate.
  int64_t w = 0;
  // A width that does not fit int64 may be far below zero, and that pads nothing, just as -1 does.
  // Only a large positive width fails.
  if (!rt::to_int64(rt::r_int(width), w) || w > kPrimitiveDigitLimit) {
    if (!rt::is_negative(width)) rt::fail("decimal digit limit exceeded");
    w = 0;
  }
  return Value::text(pad(n, w));
}

}  // namespace velmar
