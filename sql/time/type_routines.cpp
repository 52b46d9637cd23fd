// The date, time, timestamp, timestamptz and interval routines of the type
// layer's dispatchers (its re-entries, declared in sql/types/types.h). The type layer sits below this folder, so a zone
// reaches these routines as an opaque value: a native integer for a fixed
// offset (seconds east) or a host value holding a resolved zone.
#include <string>

#include "sql/time/time.h"
#include "sql/types/types.h"
#include "value/bigint.h"
#include "value/runtime.h"

namespace pg_library {
namespace {

using rt::Value;

struct ZoneHost final : rt::HostObject {
  explicit ZoneHost(ResolvedZone z) : zone(std::move(z)) {}
  ResolvedZone zone;
};

int64_t native_of(const Value& v, int64_t fallback) {
  int64_t n = fallback;
  if (v.is_int() && rt::to_int64(v, n)) return n;
  return fallback;
}

Value fail(const TimeError& e) { return f_ty_err(Value::text(e.sqlstate), Value::text(e.message)); }

template <class T>
Value result(const TimeResult<T>& r, Value (*make)(const T&)) {
  if (!r.ok()) return fail(*r.error);
  return f_ty_ok(make(r.value));
}

Value integer_value(const int64_t& v) { return Value::integer(v); }
Value date_value(const int32_t& v) { return Value::integer(int64_t{v}); }

Interval interval_of(const Value& v) {
  Interval iv;
  iv.months = static_cast<int32_t>(native_of(rec::interval::months(v), 0));
  iv.days = static_cast<int32_t>(native_of(rec::interval::days(v), 0));
  iv.micros = native_of(rec::interval::micros(v), 0);
  return iv;
}

Value interval_value(const Interval& iv) {
  return Value::list({Value::integer(int64_t{iv.months}), Value::integer(int64_t{iv.days}), Value::integer(iv.micros)});
}

int32_t precision_of(const Value& typmod) {
  int64_t p = native_of(typmod, -1);
  return p < 0 || p > 6 ? -1 : static_cast<int32_t>(p);
}

void put_be(std::string& out, int64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF));
}

}  // namespace

Value f_ti_type_out(const Value& type, const Value& value, const Value& zone) {
  int64_t t = native_of(type, -1);
  if (t == oid::kInterval) return Value::text(f_ti_interval_text(interval_of(value)));
  int64_t v = native_of(value, 0);
  switch (t) {
    case oid::kDate: return Value::text(f_ti_date_text(static_cast<int32_t>(v)));
    case oid::kTime: return Value::text(f_ti_time_text(v));
    case oid::kTimestamp: return Value::text(f_ti_timestamp_text(v));
    default: return Value::text(f_ti_timestamptz_text(v, f_ti_zone_of(zone)));
  }
}

Value f_ti_type_in(const Value& type, const Value& typmod, const Value& text, const Value& zone) {
  std::string_view s = rt::r_text(text).text_view();
  int32_t precision = precision_of(typmod);
  switch (native_of(type, -1)) {
    case oid::kDate: return result(f_ti_date_in(s), date_value);
    case oid::kTime: return result(f_ti_time_in(s, precision), integer_value);
    case oid::kTimestamp: return result(f_ti_timestamp_in(s, precision, false, ResolvedZone{0}), integer_value);
    case oid::kTimestamptz: return result(f_ti_timestamp_in(s, precision, true, f_ti_zone_of(zone)), integer_value);
    default: {
      TimeResult<Interval> r = f_ti_interval_in(s);
      if (r.ok() && precision >= 0) r.value.micros = f_ti_round(r.value.micros, precision);
      return result(r, interval_value);
    }
  }
}

// The binary forms: int32 days, int64 microseconds, and for an interval
// int64 microseconds, int32 days, int32 months.
Value f_ti_type_send(const Value& type, const Value& value) {
  std::string bytes;
  int64_t t = native_of(type, -1);
  if (t == oid::kInterval) {
    Interval iv = interval_of(value);
    put_be(bytes, iv.micros, 8);
    put_be(bytes, iv.days, 4);
    put_be(bytes, iv.months, 4);
  } else {
    put_be(bytes, native_of(value, 0), t == oid::kDate ? 4 : 8);
  }
  return Value::bytes(std::move(bytes));
}

namespace {

bool infinite(int64_t source, int64_t v) {
  if (source == oid::kDate) return v == kDateInfinity || v == kDateMinusInfinity;
  return v == kTimestampInfinity || v == kTimestampMinusInfinity;
}

}  // namespace

// A cast to or from timestamptz at a zone with rules: the offset in force at
// the instant (or, from local time, at the wall-clock time) turns the zone
// into a fixed offset for the type layer's own conversion.
Value f_ti_zone_cast(const Value& value, const Value& source, const Value& target, const Value& typmod,
                     const Value& explicit_cast, const Value& zone) {
  int64_t s = native_of(source, -1);
  int64_t v = 0;
  ResolvedZone z = f_ti_zone_of(zone);
  int32_t offset = 0;
  if (value.is_int() && rt::to_int64(value, v) && !infinite(s, v)) {
    if (s == oid::kTimestamptz) {
      offset = f_ti_zone_utc(z, v);
    } else if (s == oid::kDate && v > INT64_MIN / kUsPerDay && v < INT64_MAX / kUsPerDay) {
      offset = f_ti_zone_local(z, v * kUsPerDay);
    } else if (s == oid::kTimestamp) {
      offset = f_ti_zone_local(z, v);
    }
  }
  return f_ty_cast_tz(value, source, target, typmod, explicit_cast, Value::integer(int64_t{offset}));
}

Value f_ti_zone_value(const ResolvedZone& zone) {
  // A fixed offset without a document is a plain number; with one it stays
  // whole, so that a zone named in a literal is still found.
  if (!zone.rules && !zone.document) return Value::integer(int64_t{zone.offset});
  return Value::host(new ZoneHost(zone));
}

bool f_ti_zone_fixed(const Value& zone, int64_t& seconds) {
  const ZoneHost* host = rt::host_as<ZoneHost>(zone);
  if (host == nullptr || host->zone.rules) return false;
  seconds = host->zone.offset;
  return true;
}

ResolvedZone f_ti_zone_of(const Value& zone) {
  if (zone.is_host())
    if (const auto* h = dynamic_cast<const ZoneHost*>(&zone.host_object())) return h->zone;
  return ResolvedZone{static_cast<int32_t>(native_of(zone, 0))};
}

}  // namespace pg_library
