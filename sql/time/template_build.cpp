// Assembling the value of a template's fields: the type from the groups of
// fields the template holds; the year from year, century and era; the day
// from a Julian day, weeks, day of year or month and day; the time of day
// from the 12- or 24-hour clock; the offset from the zone fields. Every
// field is inside 32 bits, so the arithmetic here stays inside 64; dates and
// timestamps are held to the engine's ranges.
#include <array>

#include "sql/time/internal/template_fields.h"
#include "sql/time/time.h"
#include "value/utf8.h"

namespace pg_library {
namespace {

DatetimeParse error(std::string sqlstate, std::string message, std::optional<std::string> hint = {}) {
  DatetimeParse p;
  p.error = DatetimeError{std::move(sqlstate), std::move(message), std::nullopt, std::move(hint)};
  return p;
}

DatetimeParse out_of_range(std::string_view s) {
  return error("22008", "date/time field value out of range: \"" + std::string(s) + "\"");
}

DatetimeParse ok(int32_t type, int64_t value, int32_t offset) {
  DatetimeParse p;
  p.value = DatetimeValue{type, value, offset};
  return p;
}

struct Year {
  int64_t value = 0;
  bool known = false;
};

Year year_of(const TemplateFields& f) {
  auto signed_century = [&] { return f.bc ? -*f.century : *f.century; };
  if (f.year && f.century && f.year_digits <= 2) {
    int64_t c = signed_century(), r = f_ti_fmod(*f.year, 100);
    if (r > 0) return {c >= 0 ? r + (c - 1) * 100 : (c + 1) * 100 - r + 1, true};
    return {c * 100 + (c < 0 ? 1 : 0), true};
  }
  if (f.year) {
    int64_t y = f.bc ? -*f.year : *f.year;
    return {y < 0 ? y + 1 : y, true};
  }
  if (f.century) {
    int64_t c = signed_century();
    if (c >= 0) c -= 1;
    return {c * 100 + 1, true};
  }
  return {};
}

}  // namespace

int64_t f_jp_dt_dow(int64_t day) { return f_ti_fmod(day + 6, 7); }

int64_t f_jp_dt_isoweek(int64_t year, int64_t week) {
  int64_t j = f_ti_date_from_civil(year, 1, 4);
  return j + (week - 1) * 7 - f_jp_dt_dow(j - 1);
}

DatetimeParse f_jp_dt_build(std::string_view s, const TemplateFields& f, TemplateGroups g) {
  if (!g.date && !g.time) return error("22007", "datetime format is not dated and not timed");
  if (g.date && g.zone && !g.time) return error("22007", "datetime format is zoned but not timed");
  Year year = year_of(f);
  std::optional<int64_t> day;
  if (f.julian) day = *f.julian - 2451545;
  std::optional<int64_t> day_of_year = f.day_of_year;
  std::optional<int64_t> month = f.month, mday = f.day;
  bool iso = f.convention == 'i';
  if (f.week) {
    if (iso) {
      day = f_jp_dt_isoweek(year.value, *f.week) + (f.iso_dow ? *f.iso_dow - 1 : 0);
    } else {
      day_of_year = (*f.week - 1) * 7 + 1;
    }
  }
  if (f.week_of_month) {
    mday = (*f.week_of_month - 1) * 7 + 1;
    if (!month) month = 1;
  }
  if (day_of_year && (month.value_or(1) <= 1 || mday.value_or(1) <= 1)) {
    if (!year.known && !f.bc) return error("22007", "cannot calculate day of year without year information");
    if (iso) {
      day = f_jp_dt_isoweek(year.value, 1) + *day_of_year - 1;
    } else {
      int64_t n = *day_of_year;
      if (n < 1 || n > 366 || (n == 366 && !f_ti_is_leap(year.value))) return out_of_range(s);
      Civil c = f_ti_civil_from_date(f_ti_date_from_civil(year.value, 1, 1) + n - 1);
      if (month.value_or(1) <= 1) month = c.month;
      if (mday.value_or(1) <= 1) mday = c.day;
    }
  }
  if (!day) {
    int64_t m = month.value_or(1), d = mday.value_or(1);
    if (m < 1 || m > 12 || d < 1 || d > f_ti_month_days(year.value, static_cast<int32_t>(m))) return out_of_range(s);
    day = f_ti_date_from_civil(year.value, static_cast<int32_t>(m), static_cast<int32_t>(d));
  }

  int64_t hour = f.hour.value_or(0);
  if (f.twelve_hour) {
    if (hour < 1 || hour > 12)
      return error("22007", "hour \"" + std::to_string(hour) + "\" is invalid for the 12-hour clock",
                   "Use the 24-hour clock, or give an hour between 1 and 12.");
    if (f.pm) {
      if (*f.pm && hour < 12) hour += 12;
      if (!*f.pm && hour == 12) hour = 0;
    } else if (hour == 12) {
      hour = 0;
    }
  }
  int64_t minute = f.minute.value_or(0), second = f.second.value_or(0);
  if (f.seconds_of_day) {
    if (*f.seconds_of_day < 0) return out_of_range(s);
    hour += *f.seconds_of_day / 3600;
    minute += *f.seconds_of_day / 60 % 60;
    second += *f.seconds_of_day % 60;
  }
  // A negative fraction (a signed MS, US or FF) would put the time before
  // midnight: out of range like the other clock fields.
  if (hour < 0 || hour >= 24 || minute < 0 || minute >= 60 || second < 0 || second >= 60 || f.micros.value_or(0) < 0)
    return out_of_range(s);
  int64_t time = ((hour * 60 + minute) * 60 + second) * kUsPerSecond + f.micros.value_or(0);

  int32_t offset = 0;
  if (g.zone) {
    // The one displacement rule of every reader: at most 15:59 either way.
    std::optional<int32_t> o =
        f_ti_offset_from_fields(f.offset_sign < 0, f.offset_hours.value_or(0), f.offset_minutes.value_or(0), 0);
    if (!o) return error("22009", "time zone displacement out of range: \"" + std::string(s) + "\"");
    offset = *o;
  }
  if (!g.date) return g.zone ? ok(1266, time, offset) : ok(1083, time, 0);
  if (!g.time) {
    if (*day < kMinDay || *day >= kDateEndDay) return error("22008", "date out of range: \"" + std::string(s) + "\"");
    return ok(1082, *day, 0);
  }
  // The day first, so that the product cannot overflow.
  if (*day < kMinDay - 1 || *day > kTimestampEndDay) return error("22008", "timestamp out of range");
  int64_t stamp = *day * kUsPerDay + time - int64_t{offset} * kUsPerSecond;
  if (stamp < kMinTimestamp || stamp >= kTimestampEnd) return error("22008", "timestamp out of range");
  return g.zone ? ok(1184, stamp, offset) : ok(1114, stamp, 0);
}

// ---- The ISO formats and the text of a value ---------------------------------------

namespace {
constexpr std::array<std::string_view, 19> kIsoFormats = {
    "yyyy-mm-dd",
    "HH24:MI:SS.USTZH:TZM",
    "HH24:MI:SS.USTZH",
    "HH24:MI:SSTZH:TZM",
    "HH24:MI:SSTZH",
    "HH24:MI:SS.US",
    "HH24:MI:SS",
    "yyyy-mm-dd HH24:MI:SS.USTZH:TZM",
    "yyyy-mm-dd HH24:MI:SS.USTZH",
    "yyyy-mm-dd HH24:MI:SSTZH:TZM",
    "yyyy-mm-dd HH24:MI:SSTZH",
    "yyyy-mm-dd\"T\"HH24:MI:SS.USTZH:TZM",
    "yyyy-mm-dd\"T\"HH24:MI:SS.USTZH",
    "yyyy-mm-dd\"T\"HH24:MI:SSTZH:TZM",
    "yyyy-mm-dd\"T\"HH24:MI:SSTZH",
    "yyyy-mm-dd HH24:MI:SS.US",
    "yyyy-mm-dd HH24:MI:SS",
    "yyyy-mm-dd\"T\"HH24:MI:SS.US",
    "yyyy-mm-dd\"T\"HH24:MI:SS",
};

void two(std::string& out, int64_t n) {
  out.push_back(static_cast<char>('0' + n / 10));
  out.push_back(static_cast<char>('0' + n % 10));
}
}  // namespace

std::span<const std::string_view> f_jp_iso_formats() { return kIsoFormats; }

std::string f_jp_offset_text(int32_t seconds) {
  std::string out(1, seconds < 0 ? '-' : '+');
  int64_t mag = seconds < 0 ? -int64_t{seconds} : seconds;
  two(out, mag / 3600);
  out.push_back(':');
  two(out, mag / 60 % 60);
  if (mag % 60 > 0) {
    out.push_back(':');
    two(out, mag % 60);
  }
  return out;
}

std::string f_jp_dt_text(const DatetimeValue& v) {
  if (v.type_oid == 1266) return f_ti_time_text(v.value) + f_jp_offset_text(v.offset);
  return f_ti_json_text(v.type_oid, v.value, ResolvedZone{v.offset});
}

}  // namespace pg_library
