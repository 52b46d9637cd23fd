// The date and time functions over the calendar of sql/time: date_trunc,
// extract (date_part), make_date, make_timestamp, to_timestamp and age.
// Timestamps are microseconds since 2000-01-01 (UTC for timestamptz), dates
// days since then. Built values are checked against the calendar and the
// timestamp range before they are returned: a month 13 is an error, never
// January of the next year.
#include <string>

#include "sql/binder/binder.h"
#include "sql/expressions/expressions.h"
#include "sql/expressions/generated/records.h"
#include "sql/expressions/internal/common.h"
#include "sql/expressions/internal/dispatch.h"
#include "sql/expressions/internal/functions.h"
#include "sql/types/generated/builders.h"
#include "sql/types/types.h"

namespace pg_library {
namespace expr {
namespace {

using rt::Value;

constexpr int64_t kMicrosPerDay = int64_t{86400} * 1000000;
// The timestamp range, [4714-11-24 BC, 294277-01-01), in microseconds.
constexpr int64_t kMinTimestamp = -211813488000000000;
constexpr int64_t kEndTimestamp = 9223371331200000000;
// Microseconds from 1970-01-01 to 2000-01-01.
constexpr int64_t kUnixToEpoch = 946684800000000;

std::string two(int64_t n) {
  std::string s = std::to_string(n < 0 ? -n : n);
  if (s.size() < 2) s = "0" + s;
  return n < 0 ? "-" + s : s;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
  return out;
}

std::string type_display(int64_t type) { return std::string(f_ty_name(Value::integer(type)).text_view()); }

bool fail_time(const Value& ctx, const TimeError& e) {
  fail(ctx, e.sqlstate, e.message);
  return false;
}

Value f_date_trunc(const Value& ctx, const Value& node, const rt::ValueList& a) {
  int64_t type = call_type(node);
  ResolvedZone zone{0};
  if (type == oid::kTimestamptz) {
    zone = ex_session_zone(ctx);
    if (a.size() > 2) {
      std::optional<ResolvedZone> named =
          f_ti_zone_resolve(f_ti_zone_db(get(ctx, ctx::kServer)), a[2].text_view(), true);
      if (!named) {
        fail(ctx, "22023", "time zone \"" + std::string(a[2].text_view()) + "\" not recognized");
        return Value();
      }
      zone = *named;
    }
  }
  int64_t x = int_of(a[1]);
  int64_t local = type == oid::kTimestamptz ? f_ti_to_local(zone, x) : x;
  TimeResult<int64_t> t = f_ti_trunc(lower_ascii(a[0].text_view()), local, type_display(type));
  if (!t.ok()) {
    fail(ctx, "22023", "unit \"" + std::string(a[0].text_view()) + "\" not recognized for type " + type_display(type));
    return Value();
  }
  return Value::integer(type == oid::kTimestamptz ? f_ti_from_local(zone, t.value) : t.value);
}

Value decimal_value(const Decimal& d) {
  return Value::list({rt::decimal_value(decimal_text(Decimal{d.unscaled, 0})), Value::integer(d.scale)});
}

// The units a date has no value for: it has no time of day and no zone.
bool is_time_of_day_unit(std::string_view unit) {
  for (std::string_view u : {"hour", "minute", "second", "milliseconds", "microseconds", "timezone", "timezone_hour",
                             "timezone_minute"}) {
    if (unit == u) return true;
  }
  return false;
}

bool is_infinite_value(int64_t type, int64_t value) {
  if (type == oid::kDate) return value == kDateInfinity || value == kDateMinusInfinity;
  if (type == oid::kTimestamp || type == oid::kTimestamptz) {
    return value == kTimestampInfinity || value == kTimestampMinusInfinity;
  }
  return false;
}

// An infinite date or timestamp has no calendar fields (NULL); the units
// that only grow with time would be an infinite numeric, which this engine
// does not have, so they are refused rather than given a finite stand-in.
Value extract_of_infinity(const Value& ctx, std::string_view unit) {
  for (std::string_view u : {"epoch", "year", "isoyear", "decade", "century", "millennium", "julian"}) {
    if (unit != u) continue;
    fail(ctx, "0A000", "numeric infinity is not supported by this engine");
    return Value();
  }
  return Value();
}

Value f_extract(const Value& ctx, const Value& node, const rt::ValueList& a) {
  int64_t type = argument_type(node, erec::extract_arguments::kSource);
  std::string unit = lower_ascii(a[0].text_view());
  TimeResult<Decimal> r;
  if (type == oid::kInterval) {
    Interval iv{static_cast<int32_t>(int_of(rec::interval::months(a[1]))),
                static_cast<int32_t>(int_of(rec::interval::days(a[1]))), int_of(rec::interval::micros(a[1]))};
    r = f_ti_interval_extract(unit, iv);
  } else {
    int64_t micros = int_of(a[1]);
    if (type == oid::kDate && is_time_of_day_unit(unit)) {
      fail(ctx, "0A000", "unit \"" + std::string(a[0].text_view()) + "\" not supported for type date");
      return Value();
    }
    bool infinite = is_infinite_value(type, micros);
    if (infinite) micros = 0;  // only the unit is checked
    int32_t offset = 0;
    if (type == oid::kDate) micros *= kMicrosPerDay;
    if (type == oid::kTimestamptz) {
      offset = f_ti_zone_utc(ex_session_zone(ctx), micros);
      micros += int64_t{1000000} * offset;
    }
    r = f_ti_extract(unit, micros, offset, type_display(type));
    // A time of day counts its epoch from midnight.
    if (type == oid::kTime && unit == "epoch" && r.ok()) r.value = Decimal{micros, 6};
    if (infinite && r.ok()) return extract_of_infinity(ctx, unit);
    // A date's fields are whole numbers: its epoch carries no fraction digits.
    while (type == oid::kDate && r.ok() && r.value.scale > 0 && r.value.unscaled % 10 == 0) {
      r.value.unscaled /= 10;
      --r.value.scale;
    }
  }
  if (!r.ok()) {
    if (r.error->sqlstate != "22023") return fail_time(ctx, *r.error), Value();
    fail(ctx, "22023", "unit \"" + std::string(a[0].text_view()) + "\" not recognized for type " + type_display(type));
    return Value();
  }
  return decimal_value(r.value);
}

// The calendar day of y-m-d, or false after 22008 naming the fields.
bool civil_day(const Value& ctx, int64_t y, int64_t m, int64_t d, int64_t& day) {
  bool valid = y != 0 && m >= 1 && m <= 12 && d >= 1;
  int64_t year = y < 0 ? y + 1 : y;
  if (valid) valid = d <= f_ti_month_days(year, int32_t(m));
  if (!valid) {
    fail(ctx, "22008", "date field value out of range: " + std::to_string(y) + "-" + two(m) + "-" + two(d));
    return false;
  }
  day = f_ti_date_from_civil(year, int32_t(m), int32_t(d));
  return true;
}

Value f_make_date(const Value& ctx, const Value&, const rt::ValueList& a) {
  int64_t day = 0;
  if (!civil_day(ctx, int_of(a[0]), int_of(a[1]), int_of(a[2]), day)) return Value();
  if (day * kMicrosPerDay < kMinTimestamp || day * kMicrosPerDay >= kEndTimestamp) {
    fail(ctx, "22008", "date out of range: \"" + std::to_string(int_of(a[0])) + "-" + two(int_of(a[1])) + "-" +
                           two(int_of(a[2])) + "\"");
    return Value();
  }
  return Value::integer(day);
}

// Microseconds of a numeric number of seconds (half away from zero), or
// false when it does not fit 64 bits.
bool micros_of(const Value& seconds, int64_t& out) {
  Value scaled = f_ty_num_rescale(seconds, Value::integer(6));
  return rt::to_int64(rec::numeric::unscaled(scaled), out);
}

Value f_make_timestamp(const Value& ctx, const Value&, const rt::ValueList& a) {
  int64_t hour = int_of(a[3]), minute = int_of(a[4]);
  std::string seconds_text(f_ty_num_text(a[5]).text_view());
  int64_t day = 0, sec = 0;
  if (!civil_day(ctx, int_of(a[0]), int_of(a[1]), int_of(a[2]), day)) return Value();
  bool fits = !f_ty_num_is_nan(a[5]) && micros_of(a[5], sec);
  bool valid = fits && hour >= 0 && minute >= 0 && minute <= 59 && sec >= 0 && sec <= int64_t{60} * 1000000 &&
               hour <= 24 && !(hour == 24 && (minute > 0 || sec > 0));
  if (!valid) {
    fail(ctx, "22008", "time field value out of range: " + std::to_string(hour) + ":" + two(minute) + ":" +
                           (seconds_text.size() < 2 || seconds_text[1] == '.' ? "0" : "") + seconds_text);
    return Value();
  }
  __int128 t = __int128(day) * kMicrosPerDay + (hour * 3600 + minute * 60) * int64_t{1000000} + sec;
  if (t < kMinTimestamp || t >= kEndTimestamp) {
    fail(ctx, "22008", "timestamp out of range: " + std::to_string(int_of(a[0])) + "-" + two(int_of(a[1])) + "-" +
                           two(int_of(a[2])) + " " + std::to_string(hour) + ":" + two(minute) + ":" + seconds_text);
    return Value();
  }
  return Value::integer(int64_t(t));
}

Value f_to_timestamp(const Value& ctx, const Value&, const rt::ValueList& a) {
  if (f_ty_num_is_nan(a[0])) {
    fail(ctx, "22008", "timestamp cannot be NaN");
    return Value();
  }
  int64_t micros = 0;
  bool fits = micros_of(a[0], micros) && micros < INT64_MAX - kUnixToEpoch;
  __int128 t = __int128(micros) - kUnixToEpoch;
  if (!fits || t < kMinTimestamp || t >= kEndTimestamp) {
    fail(ctx, "22008", "timestamp out of range: \"" + std::string(f_ty_num_text(a[0]).text_view()) + "\"");
    return Value();
  }
  return Value::integer(int64_t(t));
}

// A local timestamp as calendar fields and the time of day.
struct Stamp {
  Civil date;
  int64_t time = 0;
};
Stamp stamp_of(int64_t local) {
  return {f_ti_civil_from_date(f_ti_fdiv(local, kMicrosPerDay)), f_ti_fmod(local, kMicrosPerDay)};
}

// age(x, y): the difference in years, months, days and time of the local
// fields, each field borrowing from the next larger one and a day from the
// length of the earlier stamp's month; negative throughout when x is the
// earlier.
Value f_age(const Value& ctx, const Value& node, const rt::ValueList& a) {
  int64_t x = int_of(a[0]), y = int_of(a[1]);
  if (x == kTimestampInfinity || x == kTimestampMinusInfinity || y == kTimestampInfinity ||
      y == kTimestampMinusInfinity) {
    fail(ctx, "22008", "cannot subtract infinite timestamps");
    return Value();
  }
  // Both arguments have the one type the binder chose.
  bool with_zone = false;
  for (const Value& arg : record_items(bound::func::arguments(node))) {
    with_zone = with_zone || small(node_type(arg)) == oid::kTimestamptz;
  }
  ResolvedZone zone{0};
  if (with_zone) zone = ex_session_zone(ctx);
  bool negative = x < y;
  Stamp late = stamp_of(f_ti_to_local(zone, negative ? y : x));
  Stamp early = stamp_of(f_ti_to_local(zone, negative ? x : y));
  int64_t micros = late.time - early.time;
  int64_t days = int64_t{late.date.day} - early.date.day;
  int64_t months = int64_t{late.date.month} - early.date.month + 12 * (late.date.year - early.date.year);
  if (micros < 0) micros += kMicrosPerDay, --days;
  while (days < 0) days += f_ti_month_days(early.date.year, early.date.month), --months;
  int64_t sign = negative ? -1 : 1;
  return rec::interval::make(Value::integer(sign * months), Value::integer(sign * days), Value::integer(sign * micros));
}

const FunctionEntry kDatetime[] = {
    {"date_trunc", Nulls::Strict, f_date_trunc},
    {"extract", Nulls::Strict, f_extract},
    {"make_date", Nulls::Strict, f_make_date},
    {"make_timestamp", Nulls::Strict, f_make_timestamp},
    {"to_timestamp", Nulls::Strict, f_to_timestamp},
    {"age", Nulls::Strict, f_age},
};

}  // namespace

FunctionFamily datetime_functions() { return {kDatetime, std::size(kDatetime)}; }

}  // namespace expr
}  // namespace pg_library
