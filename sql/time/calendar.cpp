// Civil-calendar arithmetic and the ISO text forms of dates, times,
// timestamps and intervals.
#include <cstdlib>

#include "sql/time/time.h"

namespace pg_library {
namespace {

// Days from 0000-03-01 to 1970-01-01, and from 1970-01-01 to 2000-01-01.
constexpr int64_t kMarchZeroToUnix = 719468;
constexpr int64_t kUnixToY2k = 10957;
// A whole era is 400 Gregorian years: 400 * 365 days plus 97 leap days. The calendar repeats
// exactly after it, so both conversions below split off eras first and then work on non-negative
// remainders.
constexpr int64_t kDaysPerEra = 146097;

// Appends v in decimal with "0" in front to at least width characters (a
// minus sign counts as one). Built in place: text output is a hot path.
void put_padded(std::string& out, int64_t v, size_t width) {
  // Adding 1 before the negation and again after it, unsigned, keeps INT64_MIN from overflowing.
  uint64_t mag = v < 0 ? static_cast<uint64_t>(-(v + 1)) + 1 : static_cast<uint64_t>(v);
  char digits[24];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + mag % 10);
    mag /= 10;
  } while (mag != 0);
  if (v < 0) out.push_back('-');
  for (size_t used = n + (v < 0 ? 1 : 0); used < width; ++used) out.push_back('0');
  while (n > 0) out.push_back(digits[--n]);
}

std::string pad(int64_t v, size_t width) {
  std::string out;
  put_padded(out, v, width);
  return out;
}

void put_ymd(std::string& out, const Civil& c) {
  put_padded(out, f_ti_era_year(c.year), 4);
  out.push_back('-');
  put_padded(out, c.month, 2);
  out.push_back('-');
  put_padded(out, c.day, 2);
}

// Expects micros of zero or more. Hours are not wrapped at a day, so a time of exactly 24 hours
// prints as 24:00:00. The fraction loses its trailing zeros (500000 gives ".5"); that loop ends
// because a positive fraction has a non-zero digit.
void put_time(std::string& out, int64_t micros) {
  int64_t hours = micros / kUsPerHour;
  int64_t rest = micros - hours * kUsPerHour;
  int64_t minutes = rest / kUsPerMinute;
  rest -= minutes * kUsPerMinute;
  int64_t seconds = rest / kUsPerSecond;
  int64_t fraction = rest - seconds * kUsPerSecond;
  put_padded(out, hours, 2);
  out.push_back(':');
  put_padded(out, minutes, 2);
  out.push_back(':');
  put_padded(out, seconds, 2);
  if (fraction > 0) {
    out.push_back('.');
    put_padded(out, fraction, 6);
    while (out.back() == '0') out.pop_back();
  }
}

// Minutes are written when only the seconds are non-zero too, so that the seconds keep the third
// place: 19800 gives "+05:30", 3630 gives "+01:00:30" and 7200 just "+02".
void put_offset(std::string& out, int64_t seconds) {
  out.push_back(seconds < 0 ? '-' : '+');
  if (seconds < 0) seconds = -seconds;
  int64_t h = seconds / 3600;
  int64_t m = (seconds - h * 3600) / 60;
  int64_t s = seconds - h * 3600 - m * 60;
  put_padded(out, h, 2);
  if (m > 0 || s > 0) {
    out.push_back(':');
    put_padded(out, m, 2);
  }
  if (s > 0) {
    out.push_back(':');
    put_padded(out, s, 2);
  }
}

// Minutes, seconds and fraction of less than an hour.
std::string mmss(int64_t micros) { return f_ti_time_text(micros).substr(3); }

// Only exactly 1 is singular, so -1 gives "-1 years".
std::string plural(int64_t n, const char* unit) {
  return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
}

}  // namespace

// Division rounding down, for a positive b; plain C++ division rounds toward zero. -1 by 7 gives
// -1 here, not 0, which is what puts moments before 2000 on the right day.
int64_t f_ti_fdiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// The remainder that goes with f_ti_fdiv, in 0 to b - 1 for a positive b: -1 by 7 leaves 6.
int64_t f_ti_fmod(int64_t a, int64_t b) {
  int64_t r = a % b;
  return r < 0 ? r + b : r;
}

// Takes astronomical years, where 0 is 1 BC; the floored remainder makes the rule hold for
// negative years too.
bool f_ti_is_leap(int64_t year) {
  return (f_ti_fmod(year, 4) == 0 && f_ti_fmod(year, 100) != 0) || f_ti_fmod(year, 400) == 0;
}

int32_t f_ti_month_days(int64_t year, int32_t month) {
  if (month == 2) return f_ti_is_leap(year) ? 29 : 28;
  return (month == 4 || month == 6 || month == 9 || month == 11) ? 30 : 31;
}

// Days from 2000-01-01, negative before it. Years are counted from March, so that a leap day is
// the last day of its year and shifts no month start. For 2000-03-01 the era is 5 and doe is 0, so
// 5 * 146097 - 719468 - 10957 gives 60. The fields are not checked here; callers pass a real date.
int64_t f_ti_date_from_civil(int64_t year, int32_t month, int32_t day) {
  if (month <= 2) year -= 1;
  int64_t era = f_ti_fdiv(year, 400);
  int64_t yoe = year - era * 400;
  int64_t mp = month > 2 ? month - 3 : month + 9;
  // (153 * mp + 2) / 5 is the number of days before month mp, with March as 0: 0, 31, 61, 92 and
  // so on.
  int64_t doy = (153 * mp + 2) / 5 + day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * kDaysPerEra + doe - kMarchZeroToUnix - kUnixToY2k;
}

Civil f_ti_civil_from_date(int64_t day) {
  int64_t z = day + kUnixToY2k + kMarchZeroToUnix;
  int64_t era = f_ti_fdiv(z, kDaysPerEra);
  int64_t doe = z - era * kDaysPerEra;
  // Takes out the leap days so that dividing by 365 gives the year of the era. The last term
  // matters on the era's final day alone: for doe 146096 it keeps the result at 399 where it would
  // otherwise reach 400.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t year = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Inverts the month formula of f_ti_date_from_civil: doy 30 gives month 0 (March) and doy 31
  // gives month 1 (April).
  int64_t mp = (5 * doy + 2) / 153;
  auto d = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
  auto m = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
  if (m <= 2) year += 1;
  return Civil{year, m, d};
}

// The year as written within its era: 0 becomes 1 and -43 becomes 44. The era itself is lost, so
// the caller has to add "BC" for years of 0 or less.
int64_t f_ti_era_year(int64_t year) { return year > 0 ? year : 1 - year; }

// A week belongs to the year that holds its Thursday. Day 0, a Saturday, is 5 days past its
// Monday, so its Thursday is day -2, 1999-12-30, and 2000-01-01 falls in week 52 of 1999.
IsoWeek f_ti_iso_week(int64_t day) {
  int64_t thursday = day - f_ti_fmod(day + 5, 7) + 3;
  int64_t year = f_ti_civil_from_date(thursday).year;
  return IsoWeek{year, (thursday - f_ti_date_from_civil(year, 1, 1)) / 7 + 1};
}

// Counts months from January of year 0, then cuts the day to the length of the target month:
// 2024-01-31 plus one month is 2024-02-29. Floored division keeps the month in 1 to 12 for years
// before 0.
int64_t f_ti_add_months(int64_t day, int64_t months) {
  Civil c = f_ti_civil_from_date(day);
  int64_t k = c.year * 12 + (c.month - 1) + months;
  int64_t year = f_ti_fdiv(k, 12);
  auto month = static_cast<int32_t>(k - 12 * year + 1);
  int32_t last = f_ti_month_days(year, month);
  return f_ti_date_from_civil(year, month, c.day > last ? last : c.day);
}

std::string decimal_text(const Decimal& d) {
  bool negative = d.unscaled < 0;
  unsigned __int128 u = negative ? static_cast<unsigned __int128>(-(d.unscaled + 1)) + 1
                                 : static_cast<unsigned __int128>(d.unscaled);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(u % 10)));
    u /= 10;
  } while (u != 0);
  // Pads until one digit is left before the point: unscaled 5 at scale 6 gives "0.000005".
  // Trailing zeros stay, since the scale is part of the value's text.
  if (d.scale > 0) {
    while (digits.size() <= static_cast<size_t>(d.scale)) digits.insert(digits.begin(), '0');
    digits.insert(digits.end() - d.scale, '.');
  }
  return (negative ? "-" : "") + digits;
}

std::string f_ti_date_text(int32_t date) {
  if (date == kDateInfinity) return "infinity";
  if (date == kDateMinusInfinity) return "-infinity";
  Civil c = f_ti_civil_from_date(date);
  std::string text;
  put_ymd(text, c);
  return c.year <= 0 ? text + " BC" : text;
}

std::string f_ti_time_text(int64_t micros) {
  std::string text;
  put_time(text, micros);
  return text;
}

namespace {
// Takes wall-clock microseconds. The floored day leaves a time of day that is never negative: -1
// prints as 1999-12-31 23:59:59.999999. "BC" comes last, after any offset.
std::string stamp_text(int64_t local, bool with_offset, int32_t offset) {
  int64_t days = f_ti_fdiv(local, kUsPerDay);
  Civil c = f_ti_civil_from_date(days);
  std::string text;
  text.reserve(32);
  put_ymd(text, c);
  text.push_back(' ');
  put_time(text, local - days * kUsPerDay);
  if (with_offset) put_offset(text, offset);
  if (c.year <= 0) text += " BC";
  return text;
}
}  // namespace

std::string f_ti_timestamp_text(int64_t ts) {
  if (ts == kTimestampInfinity) return "infinity";
  if (ts == kTimestampMinusInfinity) return "-infinity";
  return stamp_text(ts, false, 0);
}

std::string f_ti_offset_text(int64_t seconds) {
  std::string text;
  put_offset(text, seconds);
  return text;
}

std::string f_ti_timestamptz_text(int64_t ts, const ResolvedZone& zone) {
  // The infinities leave before the offset is added, which would turn them into other values.
  if (ts == kTimestampInfinity || ts == kTimestampMinusInfinity) return f_ti_timestamp_text(ts);
  int32_t offset = f_ti_zone_utc(zone, ts);
  return stamp_text(ts + int64_t{offset} * kUsPerSecond, true, offset);
}

std::string f_ti_interval_text(const Interval& iv) {
  std::string text;
  auto add = [&text](const std::string& item) { text += (text.empty() ? "" : " ") + item; };
  // Both parts take the sign of the months, as the division rounds toward zero: -14 gives "-1
  // years -2 mons".
  int32_t years = iv.months / 12;
  int32_t mons = iv.months - years * 12;
  // A positive field after a negative one carries its "+".
  bool after_negative = false;
  auto field = [&](int32_t n, const char* unit) {
    // A zero field returns without touching after_negative, so the sign of the last field printed
    // decides: -1 month and 3 days give "-1 mons +3 days".
    if (n == 0) return;
    add((after_negative && n > 0 ? "+" : "") + plural(n, unit));
    after_negative = n < 0;
  };
  field(years, "year");
  field(mons, "mon");
  field(iv.days, "day");
  // An interval with nothing else to show still prints "00:00:00".
  if (iv.micros != 0 || text.empty()) {
    std::string sign = iv.micros < 0 ? "-" : after_negative ? "+" : "";
    // |INT64_MIN| does not fit: split before taking the magnitude.
    uint64_t mag = iv.micros < 0 ? static_cast<uint64_t>(-(iv.micros + 1)) + 1 : static_cast<uint64_t>(iv.micros);
    uint64_t hours = mag / static_cast<uint64_t>(kUsPerHour);
    std::string h = std::to_string(hours);
    if (h.size() < 2) h.insert(h.begin(), '0');
    add(sign + h + ":" + mmss(static_cast<int64_t>(mag - hours * static_cast<uint64_t>(kUsPerHour))));
  }
  return text;
}

// The value is days for a date (1082) and microseconds for the other types. Times must return
// before the infinity test, which is meant for timestamps.
std::string f_ti_json_text(int64_t type_oid, int64_t value, const ResolvedZone& zone) {
  if (type_oid == 1082) return f_ti_date_text(static_cast<int32_t>(value));
  if (type_oid == 1083) return f_ti_time_text(value);
  if (value == kTimestampInfinity || value == kTimestampMinusInfinity) return f_ti_timestamp_text(value);
  int32_t offset = type_oid == 1184 ? f_ti_zone_utc(zone, value) : 0;
  int64_t local = value + int64_t{offset} * kUsPerSecond;
  int64_t days = f_ti_fdiv(local, kUsPerDay);
  Civil c = f_ti_civil_from_date(days);
  std::string text;
  put_ymd(text, c);
  text.push_back('T');
  put_time(text, local - days * kUsPerDay);
  if (type_oid == 1184) {
    int32_t mag = std::abs(offset);
    // Unlike put_offset, this writes the minutes even when they are zero and drops any seconds of
    // the offset.
    text += (offset < 0 ? "-" : "+") + pad(mag / 3600, 2) + ":" + pad(mag % 3600 / 60, 2);
  }
  return text + (c.year <= 0 ? " BC" : "");
}

// Counts a month as 30 days and a day as 24 hours, so f_ti_interval_cmp finds 1 month, 30 days and
// 720 hours equal though their fields differ. The sum needs 128 bits: large month counts exceed 64
// bits in microseconds.
__int128 f_ti_interval_span(const Interval& iv) {
  return (static_cast<__int128>(iv.months) * 30 + iv.days) * kUsPerDay + iv.micros;
}

int f_ti_interval_cmp(const Interval& a, const Interval& b) {
  __int128 x = f_ti_interval_span(a), y = f_ti_interval_span(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

}  // namespace pg_library
