// Zone offsets, adding intervals on the local calendar, EXTRACT fields and
// date_trunc.
#include "sql/time/internal/errors.h"
#include "sql/time/internal/text_scan.h"
#include "sql/time/time.h"

namespace pg_library {
namespace {

using namespace time_errors;
using i128 = __int128;

// The end is exclusive. Taking 128 bits lets callers test a sum before they narrow it to int64_t.
bool in_range(i128 v) { return v >= kMinTimestamp && v < kTimestampEnd; }

// A wall-clock timestamp taken apart: day counts from 2000-01-01 and tod is the microseconds since
// that day's midnight, never negative, even before 2000.
struct DaySplit {
  int64_t day;
  int64_t tod;
  Civil civil;
};
DaySplit split_day(int64_t local) {
  int64_t day = f_ti_fdiv(local, kUsPerDay);
  return DaySplit{day, local - day * kUsPerDay, f_ti_civil_from_date(day)};
}

int64_t first_of(int64_t year, int32_t month) { return f_ti_date_from_civil(year, month, 1) * kUsPerDay; }

}  // namespace

// Offsets are seconds to add to UTC to get local time. A zone without rules has one fixed offset;
// otherwise the rules are asked in Unix seconds, floored so that a fraction before 2000 stays in
// the second it belongs to.
int32_t f_ti_zone_utc(const ResolvedZone& zone, int64_t instant) {
  if (!zone.rules) return zone.offset;
  int64_t seconds = f_ti_fdiv(instant, kUsPerSecond) + kUnixEpochShift;
  if (!zone.abbreviation.empty()) return f_tz_abbreviation_offset(*zone.rules, zone.abbreviation, seconds);
  return f_tz_offset(*zone.rules, seconds);
}

// An abbreviation's offset is the one it had at the instant the zone's own
// reading of the local time gives.
int32_t f_ti_zone_local(const ResolvedZone& zone, int64_t local) {
  if (!zone.rules) return zone.offset;
  int64_t seconds = f_ti_fdiv(local, kUsPerSecond) + kUnixEpochShift;
  int32_t offset = f_tz_local(*zone.rules, seconds);
  if (zone.abbreviation.empty()) return offset;
  return f_tz_abbreviation_offset(*zone.rules, zone.abbreviation, seconds - offset);
}

int64_t f_ti_to_local(const ResolvedZone& zone, int64_t instant) {
  return instant + int64_t{f_ti_zone_utc(zone, instant)} * kUsPerSecond;
}

// Not a full inverse of f_ti_to_local: when clocks are set back, two instants share one local
// reading, and only one of them can come back.
int64_t f_ti_from_local(const ResolvedZone& zone, int64_t local) {
  return local - int64_t{f_ti_zone_local(zone, local)} * kUsPerSecond;
}

// Applies months, then days, then microseconds, and the order shows: 2001-01-30 plus 1 month 1 day
// is cut to February 28 and then reaches March 1, while days first would end on February 28.
// Months and days move the wall clock, microseconds the instant, so over a change to summer time
// "1 day" keeps the time of day and "24 hours" does not. Infinities come back unchanged.
TimeResult<int64_t> f_ti_timestamp_plus(int64_t value, const Interval& iv, const ResolvedZone& zone) {
  if (value == kTimestampInfinity || value == kTimestampMinusInfinity) return done(value);
  if (!in_range(value)) return fail<int64_t>(timestamp_range());
  // A zero field skips the trip through local time, which could by itself move an instant lying in
  // a repeated hour.
  if (iv.months != 0) {
    DaySplit local = split_day(f_ti_to_local(zone, value));
    int64_t day = f_ti_add_months(local.day, iv.months);
    i128 moved = static_cast<i128>(day) * kUsPerDay + local.tod;
    // Checked on both sides of the zone conversion: first so that the cast to int64_t holds, then
    // because the offset can push the value out of range.
    if (!in_range(moved)) return fail<int64_t>(timestamp_range());
    value = f_ti_from_local(zone, static_cast<int64_t>(moved));
    if (!in_range(value)) return fail<int64_t>(timestamp_range());
  }
  if (iv.days != 0) {
    i128 moved = static_cast<i128>(f_ti_to_local(zone, value)) + static_cast<i128>(iv.days) * kUsPerDay;
    if (!in_range(moved)) return fail<int64_t>(timestamp_range());
    value = f_ti_from_local(zone, static_cast<int64_t>(moved));
    if (!in_range(value)) return fail<int64_t>(timestamp_range());
  }
  i128 result = static_cast<i128>(value) + iv.micros;
  if (!in_range(result)) return fail<int64_t>(timestamp_range());
  return done(static_cast<int64_t>(result));
}

// Takes the wall-clock value with the offset that produced it. The calendar and clock fields use
// local alone; the offset serves the epoch and the timezone fields.
TimeResult<Decimal> f_ti_extract(std::string_view written, int64_t local, int32_t offset, std::string_view type) {
  std::string field = lower(written);
  DaySplit t = split_day(local);
  int64_t y = t.civil.year;
  auto whole = [](i128 v) { return done(Decimal{v, 0}); };
  // Taking the offset off gives the instant, which is then moved to the Unix epoch: 2000-01-01
  // 00:00 UTC gives 946684800.000000.
  if (field == "epoch")
    return done(Decimal{static_cast<i128>(local) - static_cast<i128>(offset) * kUsPerSecond +
                            kUnixEpochShift * kUsPerSecond,
                        6});
  // Astronomical years (0 is 1 BC) become signed calendar years, which have
  // no year 0: the BC centuries and millennia count from -1.
  auto calendar = [](int64_t astronomical) { return astronomical > 0 ? astronomical : astronomical - 1; };
  if (field == "year") return whole(calendar(y));
  if (field == "month") return whole(t.civil.month);
  if (field == "day") return whole(t.civil.day);
  if (field == "hour") return whole(t.tod / kUsPerHour);
  if (field == "minute") return whole(t.tod / kUsPerMinute % 60);
  // The next three fields all include the whole seconds of the minute and differ in scale alone:
  // 12.5 seconds gives 12.500000, 12500.000 and 12500000.
  if (field == "second") return done(Decimal{t.tod % kUsPerMinute, 6});
  if (field == "milliseconds") return done(Decimal{t.tod % kUsPerMinute, 3});
  if (field == "microseconds") return whole(t.tod % kUsPerMinute);
  // Day 0 is a Saturday: dow gives 6, counting from Sunday as 0, and isodow also gives 6, counting
  // from Monday as 1.
  if (field == "dow") return whole(f_ti_fmod(t.day + 6, 7));
  if (field == "isodow") return whole(f_ti_fmod(t.day + 5, 7) + 1);
  if (field == "doy") return whole(t.day - f_ti_date_from_civil(y, 1, 1) + 1);
  if (field == "quarter") return whole((t.civil.month - 1) / 3 + 1);
  if (field == "week") return whole(f_ti_iso_week(t.day).week);
  if (field == "isoyear") return whole(calendar(f_ti_iso_week(t.day).year));
  // Floored, so the decade before year 0 is -1 rather than a second 0.
  if (field == "decade") return whole(f_ti_fdiv(y, 10));
  // Centuries begin with year 1: 2000 gives 20 and 2001 gives 21. On the BC side year 0 (1 BC) to
  // -99 (100 BC) give -1, and -100 gives -2. Millennia work alike.
  if (field == "century") return whole(y > 0 ? (y + 99) / 100 : -((100 - y) / 100));
  if (field == "millennium") return whole(y > 0 ? (y + 999) / 1000 : -((1000 - y) / 1000));
  if (field == "julian") {
    // Whole Julian days for a date; for the other types the time of day as
    // a fraction of the day, rounded half up at 28 decimals.
    i128 days = static_cast<i128>(t.day) + 2451545;
    if (type == "date") return whole(days);
    constexpr i128 kTen20 = static_cast<i128>(10000000000) * 10000000000;
    // The day's fraction at scale 28 is tod * 10^28 / 86400000000, which reduces to tod * 10^20 /
    // 864. Doubling both sides and adding 864 does the rounding; noon gives 5 * 10^27, that is .5.
    i128 fraction = (static_cast<i128>(t.tod) * kTen20 * 2 + 864) / (2 * 864);
    return done(Decimal{days * kTen20 * 100000000 + fraction, 28});
  }
  if (field == "timezone") return whole(offset);
  // Both divisions round toward zero, so hour and minute share the offset's sign: -12600 gives -3
  // and -30.
  if (field == "timezone_hour") return whole(offset / 3600);
  if (field == "timezone_minute") return whole((offset - offset / 3600 * 3600) / 60);
  return fail<Decimal>(unit_unknown(written, type));
}

TimeResult<int64_t> f_ti_trunc(std::string_view written, int64_t local, std::string_view type) {
  std::string field = lower(written);
  bool infinite = local == kTimestampInfinity || local == kTimestampMinusInfinity;
  // An infinity is split as day 0 only to get through the unit tests below, so that an unknown
  // unit fails for it too; the value itself is returned unchanged after them.
  DaySplit t = split_day(infinite ? 0 : local);
  int64_t y = t.civil.year;
  int64_t start = t.day * kUsPerDay;
  i128 r = 0;
  // Units up to the hour cut the time of day, which is never negative, so they round down before
  // 2000 as well. The larger ones go to midnight of their first day. A century starts in its year
  // 1: 2000 goes to 1901-01-01, while its decade starts at 2000.
  if (field == "microseconds") r = local;
  else if (field == "milliseconds") r = start + t.tod / 1000 * 1000;
  else if (field == "second") r = start + t.tod / kUsPerSecond * kUsPerSecond;
  else if (field == "minute") r = start + t.tod / kUsPerMinute * kUsPerMinute;
  else if (field == "hour") r = start + t.tod / kUsPerHour * kUsPerHour;
  else if (field == "day") r = start;
  else if (field == "week") r = static_cast<i128>(t.day - f_ti_fmod(t.day + 5, 7)) * kUsPerDay;
  else if (field == "month") r = first_of(y, t.civil.month);
  else if (field == "quarter") r = first_of(y, (t.civil.month - 1) / 3 * 3 + 1);
  else if (field == "year") r = first_of(y, 1);
  else if (field == "decade") r = first_of(f_ti_fdiv(y, 10) * 10, 1);
  else if (field == "century") r = first_of(f_ti_fdiv(y - 1, 100) * 100 + 1, 1);
  else if (field == "millennium") r = first_of(f_ti_fdiv(y - 1, 1000) * 1000 + 1, 1);
  else return fail<int64_t>(unit_unknown(written, type));
  if (infinite) return done(local);
  // The first years of the range truncate to a century or week before it.
  if (!in_range(r)) return fail<int64_t>(timestamp_range());
  return done(static_cast<int64_t>(r));
}

}  // namespace pg_library
