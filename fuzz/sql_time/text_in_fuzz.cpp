// Fuzzes the date, time, timestamp, timestamptz and interval text input and
// zone-name resolution with POSIX TZ strings. The first byte picks the reader (and for the
// timestamp readers a precision and a session offset), the rest is the text.
// Nothing raises; every value read lies in its type's range, prints, and
// reads back from its own text as the same value; every error carries a
// SQLSTATE of its class.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sql/time/time.h"

namespace {

using namespace pg_library;

void check(bool condition) {
  if (!condition) std::abort();
}

template <class T>
void check_error(const TimeResult<T>& r) {
  if (r.ok()) return;
  const std::string& s = r.error->sqlstate;
  check(s.size() == 5 && s.compare(0, 2, "22") == 0 && !r.error->message.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t pick = data[0];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const int32_t precision = static_cast<int32_t>(pick >> 3 & 7) - 1;  // -1 to 6
  const ResolvedZone zone{static_cast<int32_t>(pick >> 6) * 19800 - 28800};
  switch (pick & 7) {
    case 0: {
      TimeResult<int32_t> r = f_ti_date_in(text);
      check_error(r);
      if (r.ok()) {
        bool infinite = r.value == kDateInfinity || r.value == kDateMinusInfinity;
        check(infinite || (r.value >= kMinDay && r.value < kDateEndDay));
        check(f_ti_date_in(f_ti_date_text(r.value)).value == r.value);
      }
      break;
    }
    case 1: {
      TimeResult<int64_t> r = f_ti_time_in(text, precision);
      check_error(r);
      if (r.ok()) {
        check(r.value >= 0 && r.value <= kUsPerDay);
        check(f_ti_time_in(f_ti_time_text(r.value), -1).value == r.value);
      }
      break;
    }
    case 2:
    case 3: {
      bool with_zone = (pick & 7) == 3;
      TimeResult<int64_t> r = f_ti_timestamp_in(text, precision, with_zone, zone);
      check_error(r);
      if (r.ok()) {
        bool infinite = r.value == kTimestampInfinity || r.value == kTimestampMinusInfinity;
        check(infinite || (r.value >= kMinTimestamp && r.value < kTimestampEnd));
        std::string out = with_zone ? f_ti_timestamptz_text(r.value, zone) : f_ti_timestamp_text(r.value);
        check(f_ti_timestamp_in(out, -1, with_zone, zone).value == r.value);
        if (!infinite) {
          check_error(f_ti_trunc("week", r.value, "timestamp"));
          check_error(f_ti_timestamp_plus(r.value, Interval{-1, 1, 1}, zone));
          check(f_ti_extract("julian", r.value, zone.offset, "timestamp").ok());
        }
      }
      break;
    }
    case 4: {
      TimeResult<Interval> r = f_ti_interval_in(text);
      check_error(r);
      if (r.ok()) {
        check(f_ti_interval_in(f_ti_interval_text(r.value)).value == r.value);
        check_error(f_ti_interval_neg(r.value));
        check_error(f_ti_interval_add(r.value, r.value));
        check_error(f_ti_interval_mul(r.value, Decimal{-15, 1}));
        check_error(f_ti_interval_div(r.value, Decimal{7, 3}));
        check(f_ti_interval_extract("epoch", r.value).ok());
      }
      break;
    }
    default: {
      std::optional<ResolvedZone> z = f_ti_zone_resolve(nullptr, text, (pick & 1) != 0);
      if (z && !z->rules) check(z->offset > -16 * 3600 && z->offset < 16 * 3600);
      if (z && z->rules) {
        for (int64_t t : {kMinTimestamp, int64_t{0}, kTimestampEnd - 1}) {
          int32_t off = f_ti_zone_utc(*z, t);
          check(off >= -167 * 3600 - 3599 && off <= 168 * 3600 + 3599);
          f_ti_timestamptz_text(t, *z);
          f_ti_from_local(*z, t);
        }
      }
      break;
    }
  }
  return 0;
}
