// Date and time operators and AT TIME ZONE. This file only decides which
// calendar operation applies to which operand types and supplies the
// session's zone; the calendar and zone work is sql/time's. Values are
// runtime integers (days for a date, microseconds otherwise; a timestamp
// past 2285 or an infinity is a big integer) and intervals
// [months, days, microseconds].
//
// The infinities stay infinite through date ± integer, date + interval and
// date + time, as PostgreSQL keeps them; subtracting an infinite date or
// timestamp is refused as PostgreSQL refuses it, and a finite date that
// leaves the calendar's range is 22008 rather than a day number no reader
// could print.
#include <optional>
#include <string>

#include "sql/binder/binder.h"
#include "sql/expressions/expressions.h"
#include "sql/expressions/internal/common.h"
#include "sql/expressions/limits.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/budget.h"

namespace pg_library {
namespace {

using rt::Value;

// Takes native and big integers alike, as long as the value fits in 64 bits. Anything else goes to
// rt::fail and sets no SQLSTATE on ctx, so an operand's type has to be settled before it comes
// here.
int64_t int64_of(const Value& v) {
  int64_t n = 0;
  if (!rt::to_int64(v, n)) rt::fail("expected a 64-bit date/time value");
  return n;
}

// Precondition: months and days fit in 32 bits, the width Interval keeps them in. The microseconds
// use the full 64.
Interval interval_of(const Value& v) {
  Interval iv;
  iv.months = static_cast<int32_t>(int64_of(rec::interval::months(v)));
  iv.days = static_cast<int32_t>(int64_of(rec::interval::days(v)));
  iv.micros = int64_of(rec::interval::micros(v));
  return iv;
}

Value interval_value(const Interval& iv) {
  return Value::list({Value::integer(iv.months), Value::integer(iv.days), Value::integer(iv.micros)});
}

// Turns a calendar error into the statement's error. After false the error is already on ctx, so
// the caller returns a null Value and leaves r.value unread.
template <class T>
bool take(const Value& ctx, const TimeResult<T>& r) {
  if (r.ok()) return true;
  expr::fail(ctx, r.error->sqlstate, r.error->message);
  return false;
}

// Lets a refusing branch be a single return. The null it gives looks like an SQL NULL; the error
// recorded on ctx is what tells them apart.
Value fail_null(const Value& ctx, std::string_view sqlstate, std::string_view message) {
  expr::fail(ctx, sqlstate, message);
  return Value();
}

bool infinite_date(int64_t d) { return d == kDateInfinity || d == kDateMinusInfinity; }
bool infinite_timestamp(int64_t t) { return t == kTimestampInfinity || t == kTimestampMinusInfinity; }

// A date's midnight as a timestamp, the infinities kept.
int64_t date_midnight(int64_t d) {
  // The infinities are mapped before the multiplication because their day numbers are markers, not
  // days to be scaled. A finite day 2 becomes 2 * kUsPerDay.
  if (d == kDateInfinity) return kTimestampInfinity;
  if (d == kDateMinusInfinity) return kTimestampMinusInfinity;
  return d * kUsPerDay;
}

Value date_plus_days(const Value& ctx, const Value& date, const Value& days, bool minus) {
  int64_t d = int64_of(date);
  // Returned before any arithmetic, since adding days to the marker would make it an ordinary
  // number.
  if (infinite_date(d)) return date;
  Value r = minus ? rt::r_sub(date, days) : rt::r_add(date, days);
  int64_t n = 0;
  // The sum is narrowed only here, so a result too wide for 64 bits is reported just like a day
  // outside the calendar. kMinDay is still allowed, kDateEndDay is the first day refused.
  if (!rt::to_int64(r, n) || n < kMinDay || n >= kDateEndDay) return fail_null(ctx, "22008", "date out of range");
  return r;
}

// The result is a plain integer count of days, not an interval as for two timestamps.
Value date_difference(const Value& ctx, const Value& a, const Value& b) {
  if (infinite_date(int64_of(a)) || infinite_date(int64_of(b))) {
    return fail_null(ctx, "22008", "cannot subtract infinite dates");
  }
  return rt::r_sub(a, b);
}

Value timestamp_plus(const Value& ctx, int64_t ts, Interval iv, bool minus, const ResolvedZone& zone) {
  // Subtraction is addition of the negated interval. The negation can fail by itself, so it is
  // checked before its value is used.
  if (minus) {
    TimeResult<Interval> n = f_ti_interval_neg(iv);
    if (!take(ctx, n)) return Value();
    iv = n.value;
  }
  TimeResult<int64_t> r = f_ti_timestamp_plus(ts, iv, zone);
  return take(ctx, r) ? Value::integer(r.value) : Value();
}

Value timestamp_difference(const Value& ctx, int64_t a, int64_t b) {
  if (infinite_timestamp(a) || infinite_timestamp(b)) {
    return fail_null(ctx, "22008", "cannot subtract infinite timestamps");
  }
  TimeResult<Interval> r = f_ti_timestamp_diff(a, b);
  return take(ctx, r) ? interval_value(r.value) : Value();
}

Value time_plus(const Value& time, const Interval& iv, bool minus) {
  // Only the microseconds count; months and days are not read. Reducing them first keeps the sum
  // small: 00:30 plus 25 hours has a shift of 1 hour and gives 01:30.
  int64_t shift = minus ? -(iv.micros % kUsPerDay) : iv.micros % kUsPerDay;
  return Value::integer(f_ti_fmod(int64_of(time) + shift, kUsPerDay));
}

// An sql_numeric as the calendar's decimal, at most the digits it keeps.
std::optional<Decimal> decimal_of(const Value& number) {
  Value n = number;
  // Only a number with more decimals than the limit is rescaled. If the unscaled integer still
  // exceeds 64 bits the result is nullopt, which interval_scaled reports as 22008.
  if (expr::small(rec::numeric::scale(n)) > expr_limits::kIntervalScaleDigits) {
    n = f_ty_num_rescale(n, Value::integer(expr_limits::kIntervalScaleDigits));
  }
  int64_t unscaled = 0;
  if (!rt::to_int64(rec::numeric::unscaled(n), unscaled)) return std::nullopt;
  return Decimal{unscaled, static_cast<int32_t>(expr::small(rec::numeric::scale(n)))};
}

Value interval_scaled(const Value& ctx, const Value& interval, char op, const Value& number) {
  // Looking at the unscaled integer is enough, since 0.00 is [0, 2]. The test comes before
  // decimal_of, so a zero divisor gets 22012 and not a range error.
  bool zero = rt::compare_integers(rec::numeric::unscaled(number), Value::integer(0)) == 0;
  if (op != '*' && zero) return fail_null(ctx, "22012", "division by zero");
  std::optional<Decimal> d = decimal_of(number);
  if (!d) return fail_null(ctx, "22008", "interval out of range");
  Interval iv = interval_of(interval);
  TimeResult<Interval> r = op == '*' ? f_ti_interval_mul(iv, *d) : f_ti_interval_div(iv, *d);
  return take(ctx, r) ? interval_value(r.value) : Value();
}

}  // namespace

// Gives integers and numerics one shape, so interval_scaled needs no second path: the integer 5
// becomes [5, 0].
Value f_ex_num_value(const Value& type, const Value& value) {
  if (expr::small(type) == oid::kNumeric) return value;
  return Value::list({value, Value::integer(0)});
}

// The first matching pair of types wins. The value being shifted or scaled must be the left
// operand: an interval on the left with a date on the right matches no branch and ends in XX000.
Value ex_tarith_values(const Value& ctx, std::string_view op, const Value& left, const Value& left_type,
                       const Value& right, const Value& right_type) {
  int64_t lt = expr::small(left_type), rtype = expr::small(right_type);
  bool minus = op == "-";
  if (lt == oid::kDate && f_ty_is_int(right_type)) return date_plus_days(ctx, left, right, op != "+");
  if (lt == oid::kDate && rtype == oid::kDate) return date_difference(ctx, left, right);
  if (lt == oid::kDate && rtype == oid::kInterval) {
    // The result is a timestamp without time zone, hence the fixed zone 0 and no look at the
    // session's zone.
    return timestamp_plus(ctx, date_midnight(int64_of(left)), interval_of(right), minus, ResolvedZone{0});
  }
  if (lt == oid::kDate && rtype == oid::kTime) {
    int64_t midnight = date_midnight(int64_of(left));
    // Adding a time of day to the marker would make it a finite timestamp.
    if (infinite_timestamp(midnight)) return Value::integer(midnight);
    return Value::integer(midnight + int64_of(right));
  }
  bool stamp = lt == oid::kTimestamp || lt == oid::kTimestamptz;
  if (stamp && rtype == oid::kInterval) {
    ResolvedZone zone = lt == oid::kTimestamptz ? ex_session_zone(ctx) : ResolvedZone{0};
    return timestamp_plus(ctx, int64_of(left), interval_of(right), minus, zone);
  }
  if (lt == oid::kTime && rtype == oid::kInterval) return time_plus(left, interval_of(right), minus);
  // Two times are subtracted by the same routine as two timestamps, as both are microsecond
  // counts, and the result is an interval.
  if ((stamp || lt == oid::kTime) && rtype == lt && minus) {
    return timestamp_difference(ctx, int64_of(left), int64_of(right));
  }
  if (lt == oid::kInterval && rtype == oid::kInterval) {
    Interval b = interval_of(right);
    if (minus) {
      TimeResult<Interval> n = f_ti_interval_neg(b);
      if (!take(ctx, n)) return Value();
      b = n.value;
    }
    TimeResult<Interval> r = f_ti_interval_add(interval_of(left), b);
    return take(ctx, r) ? interval_value(r.value) : Value();
  }
  if (lt == oid::kInterval && (f_ty_is_int(right_type) || rtype == oid::kNumeric) && (op == "*" || op == "/")) {
    return interval_scaled(ctx, left, op[0], f_ex_num_value(right_type, right));
  }
  return fail_null(ctx, "XX000", "unhandled date/time operator");
}

Value ex_atzone_value(const Value& ctx, const Value& value, const Value& value_type, const Value& zone) {
  // The zone is resolved before the infinity test, so an unknown zone is refused for an infinite
  // value too.
  std::optional<ResolvedZone> rule = f_ti_zone_resolve(ex_zone_document(ctx), rt::r_text(zone).text_view(), true);
  if (!rule) return fail_null(ctx, "22023", "time zone " + expr::quoted(zone.text_view()) + " not recognized");
  int64_t v = int64_of(value);
  if (infinite_timestamp(v)) return value;
  // The two types convert in opposite directions. For a zone two hours ahead of UTC, a timestamptz
  // of 10:00 UTC reads as local 12:00, while a timestamp of 10:00 is taken as local and becomes
  // 08:00 UTC.
  if (expr::small(value_type) == oid::kTimestamptz) return Value::integer(f_ti_to_local(*rule, v));
  return Value::integer(f_ti_from_local(*rule, v));
}

}  // namespace pg_library
