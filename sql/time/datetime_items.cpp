// The datetime values of JSON path: reading a string with or without a
// template, and ordering two values, with the session's zone where a
// comparison crosses from wall-clock values to instants. The path executor
// owns the rest of the method (unwrapping, silent mode, the error slot).
#include "sql/time/time.h"

namespace pg_library {
namespace {

DatetimeError zone_needed(std::string_view from, std::string_view to) {
  return DatetimeError{"22023",
                       "cannot convert value from " + std::string(from) + " to " + std::string(to) +
                           " without time zone usage",
                       std::nullopt, "Use *_tz() function for time zone support."};
}

int three_way(int64_t a, int64_t b) { return a < b ? -1 : a > b ? 1 : 0; }
bool is_time(int32_t oid) { return oid == 1083 || oid == 1266; }

struct Side {
  int64_t value = 0;
  int32_t offset = 0;
};

// A time or timetz as [microseconds of day, offset]; a time takes the
// session zone's offset on 2000-01-01 at that time of day.
std::optional<Side> as_timetz(const DatetimeValue& v, bool use_tz, const ResolvedZone& zone,
                              std::optional<DatetimeError>& error) {
  if (v.type_oid == 1266) return Side{v.value, v.offset};
  if (!use_tz) {
    error = zone_needed("time", "timetz");
    return std::nullopt;
  }
  return Side{v.value, f_ti_zone_local(zone, v.value)};
}

// A date past the timestamp range orders beyond every finite timestamp but
// before infinity.
int64_t date_as_timestamp(int64_t day) {
  if (day == kDateInfinity) return kTimestampInfinity;
  if (day == kDateMinusInfinity) return kTimestampMinusInfinity;
  __int128 local = static_cast<__int128>(day) * kUsPerDay;
  if (local >= kMinTimestamp && local < kTimestampEnd) return static_cast<int64_t>(local);
  return local > 0 ? kTimestampInfinity - 1 : kTimestampMinusInfinity + 1;
}

bool finite_timestamp(int64_t v) { return v >= kMinTimestamp && v < kTimestampEnd; }

std::optional<int64_t> as_instant(const DatetimeValue& v, int32_t other, bool use_tz, const ResolvedZone& zone,
                                  std::optional<DatetimeError>& error) {
  if (v.type_oid == 1184) return v.value;
  int64_t local = v.type_oid == 1082 ? date_as_timestamp(v.value) : v.value;
  if (other != 1184) return local;
  if (!use_tz) {
    error = zone_needed(v.type_oid == 1082 ? "date" : "timestamp", "timestamptz");
    return std::nullopt;
  }
  if (!finite_timestamp(local)) return local;
  return f_ti_from_local(zone, local);
}

}  // namespace

DatetimeParse f_jp_dt_read(std::string_view string, std::optional<std::string_view> tmpl) {
  if (tmpl) return f_jp_dt_parse(string, *tmpl);
  for (std::string_view format : f_jp_iso_formats()) {
    DatetimeParse p = f_jp_dt_parse(string, format);
    if (p.ok()) return p;
  }
  DatetimeParse none;
  none.error = DatetimeError{"22031", "datetime format is not recognized: \"" + std::string(string) + "\"",
                             std::nullopt, "Use a datetime template argument to specify the input data format."};
  return none;
}

DatetimeOrder f_jp_compare_dt(const DatetimeValue& l, const DatetimeValue& r, bool use_tz, const ResolvedZone& zone) {
  DatetimeOrder out;
  if (is_time(l.type_oid) || is_time(r.type_oid)) {
    if (!is_time(l.type_oid) || !is_time(r.type_oid)) return out;
    if (l.type_oid == 1083 && r.type_oid == 1083) {
      out.order = three_way(l.value, r.value);
      return out;
    }
    std::optional<Side> a = as_timetz(l, use_tz, zone, out.zone_error);
    std::optional<Side> b = a ? as_timetz(r, use_tz, zone, out.zone_error) : std::nullopt;
    if (!a || !b) {
      out.order = 0;
      return out;
    }
    int by_instant = three_way(a->value - int64_t{a->offset} * kUsPerSecond, b->value - int64_t{b->offset} * kUsPerSecond);
    out.order = by_instant != 0 ? by_instant : three_way(b->offset, a->offset);
    return out;
  }
  if (l.type_oid == 1082 && r.type_oid == 1082) {
    out.order = three_way(l.value, r.value);
    return out;
  }
  std::optional<int64_t> a = as_instant(l, r.type_oid, use_tz, zone, out.zone_error);
  std::optional<int64_t> b = a ? as_instant(r, l.type_oid, use_tz, zone, out.zone_error) : std::nullopt;
  out.order = a && b ? three_way(*a, *b) : 0;
  return out;
}

}  // namespace pg_library
