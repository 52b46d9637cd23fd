// Casts between built-in types: which exist implicitly or only when written,
// and the cast of one value with a target modifier, an explicit flag and a
// zone. Strings go through the types' text input and output; numbers,
// dates and times and arrays are converted here; json and jsonb, and the
// local time of rule zones, belong to their family and are reached through
// its cast routine. Every refusal is a failed conversion result.
#include <string>

#include "sql/types/internal/common.h"
#include "sql/types/types.h"
#include "value/bigint.h"

namespace pg_library {
namespace {

using rt::Value;
using detail::fail;
using detail::small;

// Dates count days while times and timestamps count microseconds, so this factor of 86,400,000,000
// joins the two scales. The int64_t operand matters, since the product does not fit in 32 bits.
constexpr int64_t kDay = int64_t{86400} * 1000000;

bool temporal(int64_t t) {
  return t == oid::kDate || t == oid::kTime || t == oid::kTimestamp || t == oid::kTimestamptz || t == oid::kInterval;
}

bool integer_like(const Value& t) { return f_ty_is_int(t) || f_ty_is_uint(t); }

bool number(const Value& t) { return f_ty_num_rank(t).as_native() > 0; }

std::string name(const Value& t) { return std::string(f_ty_name(t).text_view()); }

Value no_cast(const Value& source, const Value& target) {
  return fail("42846", "cannot cast type " + name(source) + " to " + name(target));
}

// Widening pairs are implicit, such as date to timestamp or time to interval. Pairs that lose
// something, such as timestamp to date, need the explicit flag. This decides only whether a cast
// exists; time_cast does the conversion.
bool can_cast_temporal(int64_t s, int64_t t, bool explicit_cast) {
  if (s == t) return true;
  if ((s == oid::kDate && (t == oid::kTimestamp || t == oid::kTimestamptz)) ||
      (s == oid::kTimestamp && t == oid::kTimestamptz) || (s == oid::kTime && t == oid::kInterval)) {
    return true;
  }
  // Equal types and time to interval have already returned, so the only interval pair left to
  // accept is interval to time, and only when explicit.
  if (s == oid::kInterval || t == oid::kInterval) return s == oid::kInterval && t == oid::kTime && explicit_cast;
  if ((s == oid::kDate && t == oid::kTime) || (s == oid::kTime && t == oid::kDate)) return false;
  return explicit_cast;
}

// The tests run from special to general, and the first match decides. Moving one changes answers:
// the string rules, for instance, must come before the numeric ones because a source can belong to
// both a string and an integer family.
bool can_cast(const Value& source, const Value& target, bool explicit_cast) {
  int64_t s = small(source), t = small(target);
  if (temporal(s) && temporal(t)) return can_cast_temporal(s, t, explicit_cast);
  if (s == t || s == oid::kUnknown) return true;
  if (f_ty_is_array(source) && f_ty_is_array(target)) {
    // Arrays follow their elements, so int4[] to int8[] is implicit because int4 to int8 is.
    return can_cast(f_ty_elem(source), f_ty_elem(target), explicit_cast);
  }
  if ((s == oid::kJson && t == oid::kJsonb) || (s == oid::kJsonb && t == oid::kJson)) return explicit_cast;
  if (s == oid::kJsonb && (t == oid::kBool || number(target))) return explicit_cast;
  // bpchar takes the same I/O-cast rule as the other string targets, as the
  // cast of a value already does (12::char(3), text assigned to char(n)).
  if (t == oid::kText || t == oid::kVarchar || t == oid::kName || t == oid::kBpchar) {
    return f_ty_is_string(source) || explicit_cast;
  }
  // Text, varchar, name and bpchar targets have returned above, so the string would have to be
  // parsed as another type, which must be asked for.
  if (f_ty_is_string(source)) return explicit_cast;
  if (number(source) && number(target)) {
    // Ranks run int2 1, int4 2, int8 3, numeric 4, float4 5, float8 6. Thus int4 to numeric (2 to
    // 4) is implicit and numeric to int4 (4 to 2) must be written.
    return explicit_cast || f_ty_num_rank(target).as_native() >= f_ty_num_rank(source).as_native();
  }
  // Pairs of two ranked numbers have returned, so at least one side here is oid, xid, cid or a reg
  // type, all of which have rank 0.
  if (integer_like(source) && integer_like(target)) return true;
  if ((s == oid::kBool && t == oid::kInt4) || (s == oid::kInt4 && t == oid::kBool)) return explicit_cast;
  return false;
}

// Floor quotient and remainder by a positive divisor.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && (a < 0)); }
// The result lies in 0 to b - 1 even for negative input: -1 modulo kDay is kDay - 1, the last
// microsecond of the day before. C++ % alone would give -1.
int64_t floor_mod(int64_t a, int64_t b) { return a - floor_div(a, b) * b; }

// Microseconds rounded to a precision p (0 to 5), halves upwards.
int64_t round_to_precision(int64_t v, int64_t typmod) {
  // A negative modifier means none was given, and from 6 on the value already has no finer digits
  // to drop.
  if (typmod < 0 || typmod >= 6) return v;
  int64_t unit = 1;
  for (int64_t i = typmod; i < 6; ++i) unit *= 10;
  // With p = 3 the unit is 1000: 1500 becomes 2000, while -1500 becomes -1000. The floor division
  // keeps halves going upwards on both sides of zero.
  return floor_div(v + unit / 2, unit) * unit;
}

bool native(const Value& v, int64_t& out) { return v.is_int() && rt::to_int64(v, out); }

// The zone offset in seconds, for a fixed-offset zone.
bool fixed_offset(const Value& zone, int64_t& seconds) {
  return native(zone, seconds) || (zone.is_host() && f_ti_zone_fixed(zone, seconds));
}

// Every finite date or timestamp is first brought to microseconds in 128 bits, shifted to local
// time if it was an instant, range checked, and only then narrowed and cut to the target. A
// timestamptz holds an instant, and local time is that instant plus the offset.
Value time_cast(const Value& value, const Value& source, const Value& target, const Value& typmod, const Value& zone) {
  int64_t s = small(source), t = small(target), tm = small(typmod);
  int64_t offset = 0;
  bool zoned = s == oid::kTimestamptz || t == oid::kTimestamptz;
  // Only pairs with a timestamptz use the zone. Without one fixed offset, the shift cannot be a
  // single addition, so the zone routine does the whole cast.
  if (zoned && !fixed_offset(zone, offset)) {
    return f_ti_zone_cast(value, source, target, typmod, Value::boolean(true), zone);
  }
  if (s == oid::kInterval) {
    if (t == oid::kInterval) return detail::ok(value);
    if (t == oid::kTime) {
      int64_t micros = 0;
      if (!native(rec::interval::micros(value), micros)) return fail("22008", "interval out of range");
      // Only the microsecond field counts, wrapped into one day: 25 hours gives 01:00 and minus
      // one hour gives 23:00.
      return detail::ok(Value::integer(floor_mod(micros, kDay)));
    }
    return no_cast(source, target);
  }
  int64_t v = 0;
  if (!native(value, v)) return fail("22008", "timestamp out of range");
  if (s == oid::kTime) {
    if (t == oid::kTime) return detail::ok(Value::integer(round_to_precision(v, tm)));
    if (t == oid::kInterval) return detail::ok(Value::list({Value::native(0), Value::native(0), Value::integer(v)}));
    return no_cast(source, target);
  }
  // Infinities stay infinite between dates and timestamps.
  bool date_infinite = s == oid::kDate && (v == INT32_MAX || v == INT32_MIN);
  // The extreme int32 values mark infinite dates and the extreme int64 values infinite timestamps.
  // They must be caught before scaling, because INT32_MAX days in microseconds would be refused as
  // out of range.
  bool ts_infinite = s != oid::kDate && (v == INT64_MAX || v == INT64_MIN);
  if ((date_infinite || ts_infinite) && t != oid::kTime) {
    if (t == oid::kDate) return detail::ok(Value::integer(v > 0 ? int64_t{INT32_MAX} : int64_t{INT32_MIN}));
    return detail::ok(Value::integer(v > 0 ? INT64_MAX : INT64_MIN));
  }
  // An int32 day count times kDay can reach about 1.9e20, beyond int64_t, so the product is formed
  // in 128 bits.
  __int128 wide = s == oid::kDate ? static_cast<__int128>(v) * kDay : v;
  // From here on wide is local time. With an offset of 3600, the instant 23:30 becomes 00:30 of
  // the next day, so a date result moves on by one.
  if (s == oid::kTimestamptz && t != oid::kTimestamptz) wide += static_cast<__int128>(offset) * 1000000;
  // A timestamp result, and the instant of a timestamptz one, stay within
  // the timestamp range; a date or a time of day may come from beyond it.
  __int128 instant = t == oid::kTimestamptz && s != oid::kTimestamptz ? wide - static_cast<__int128>(offset) * 1000000
                                                                      : wide;
  if ((t == oid::kTimestamp || t == oid::kTimestamptz) &&
      (instant < static_cast<__int128>(detail::kFirstDay) * kDay ||
       instant >= static_cast<__int128>(detail::kTimestampEndDay) * kDay)) {
    return fail("22008", s == oid::kDate ? "date out of range for timestamp" : "timestamp out of range");
  }
  if (wide > INT64_MAX || wide < INT64_MIN) return fail("22008", "timestamp out of range");
  int64_t local = static_cast<int64_t>(wide);
  switch (t) {
    case oid::kDate:
      if (s == oid::kDate) return detail::ok(value);
      // Flooring puts one microsecond before day 0 into day -1; plain division would put it into
      // day 0.
      return detail::ok(Value::integer(floor_div(local, kDay)));
    case oid::kTimestamp: return detail::ok(Value::integer(round_to_precision(local, tm)));
    case oid::kTimestamptz:
      // Instant to instant needs no zone shift, only the rounding.
      if (s == oid::kTimestamptz) return detail::ok(Value::integer(round_to_precision(v, tm)));
      return detail::ok(Value::integer(round_to_precision(local - offset * 1000000, tm)));
    case oid::kTime:
      if (s == oid::kDate) return no_cast(source, target);
      // Rounding follows the reduction to one day, so 23:59:59.6 at precision 0 gives kDay itself,
      // not 0.
      return detail::ok(Value::integer(round_to_precision(floor_mod(local, kDay), tm)));
    default: return no_cast(source, target);
  }
}

// A null Value means that the source is not handled here, which the caller tells apart from a
// failed result and answers with its own refusal.
Value integer_target(const Value& value, const Value& source, const Value& target) {
  int64_t s = small(source);
  Value n;
  if (integer_like(source)) {
    n = value;
  } else if (s == oid::kNumeric) {
    // NaN has no integer to round to, so it must be refused before f_ty_num_round_int is called.
    if (f_ty_num_is_nan(value)) return fail("0A000", "cannot convert NaN to " + name(target));
    n = f_ty_num_round_int(value);
  } else if (s == oid::kBool) {
    return detail::ok(Value::native(rt::truth(value) ? 1 : 0));
  } else {
    return Value();
  }
  // The range test follows the rounding, so it judges the integer that would be stored. An int4 of
  // 40000 cast to int2 fails here.
  if (!n.is_int() || !f_ty_int_fits(target, n)) return Value::list({Value::boolean(false), f_ty_int_range_error(target)});
  return detail::ok(n);
}

}  // namespace

bool f_ty_can_cast(const Value& source, const Value& target, const Value& explicit_cast) {
  return can_cast(source, target, rt::truth(explicit_cast));
}

Value f_ty_text_of(const Value& type, const Value& value, const Value& zone) {
  if (small(type) == oid::kBool) return Value::text(rt::truth(value) ? "true" : "false");
  return f_ty_out_tz(type, value, zone);
}

// At scale 0 the unscaled integer is the number itself, so rescaling first leaves nothing to
// divide. Callers rule out NaN beforehand.
Value f_ty_num_round_int(const Value& n) { return rec::numeric::unscaled(f_ty_num_rescale(n, Value::native(0))); }

Value f_ty_num_neg(const Value& n) {
  if (f_ty_num_is_nan(n)) return n;
  // Only the unscaled integer changes sign: 1.50, held as 150 with scale 2, becomes -150 with
  // scale 2.
  return rec::numeric::make(rt::negate(rec::numeric::unscaled(n)), rec::numeric::scale(n));
}

Value f_ty_time_cast(const Value& value, const Value& source, const Value& target, const Value& typmod,
                     const Value& zone) {
  return time_cast(value, source, target, typmod, zone);
}

// The modifier applies to each element rather than to the array. Nulls stay null, and the first
// element that fails makes its failure the result of the whole cast.
Value f_ty_array_cast(const Value& value, const Value& source, const Value& target, const Value& typmod,
                      const Value& explicit_cast, const Value& zone) {
  Value from = f_ty_elem(source), to = f_ty_elem(target);
  const Value& elements = rt::item_at(value, array_slot::kElements);
  Value out = Value::list();
  rt::Budget budget = detail::text_budget();
  for (const Value& e : rt::r_list(elements).items()) {
    budget.spend();
    if (e.is_null()) {
      out.items().push_back(Value());
      continue;
    }
    // Going back through the general cast gives each element the same rules as a lone value,
    // including those for strings and zones.
    Value r = f_ty_cast_tz(e, from, to, typmod, explicit_cast, zone);
    if (!detail::succeeded(r)) return r;
    out.items().push_back(detail::payload(r));
  }
  auto copy = [](const Value& list) {
    Value c = Value::list();
    for (const Value& x : rt::r_list(list).items()) c.items().push_back(x);
    return c;
  };
  return detail::ok(Value::list({copy(rt::item_at(value, array_slot::kLengths)), copy(rt::item_at(value, array_slot::kLowerBounds)), out}));
}

// The order of the branches is part of the rules, as many pairs fit more than one. This does not
// ask f_ty_can_cast; the explicit flag is only handed on to the routines that take it.
Value f_ty_cast_tz(const Value& value, const Value& source, const Value& target, const Value& typmod,
                   const Value& explicit_cast, const Value& zone) {
  if (value.is_null()) return detail::ok(Value());
  int64_t s = small(source), t = small(target);
  // With a modifier the same type still goes on, so that varchar to varchar(3) gets its length
  // check.
  if (s == t && small(typmod) < 0) return detail::ok(value);
  if (f_ty_is_array(source) && f_ty_is_array(target)) {
    return f_ty_array_cast(value, source, target, typmod, explicit_cast, zone);
  }
  // A string type whose value is not held as text goes through its type's output instead.
  bool string_source = f_ty_is_string(source) && value.is_text();
  auto text = [&] { return string_source ? f_ty_string_value(source, value) : f_ty_text_of(source, value, zone); };
  bool to_text = t == oid::kVarchar || t == oid::kBpchar || t == oid::kText || t == oid::kName || t == oid::kUnknown;
  // The nesting check comes before text() is called, so a fault is returned before any record is
  // written out.
  if (to_text && f_ty_has_records(source)) {
    Value fault = f_ty_nesting_fault(source, value);
    if (!fault.is_null()) return Value::list({Value::boolean(false), fault});
  }
  if (t == oid::kVarchar) return f_ty_varchar_check(text(), typmod, explicit_cast);
  if (t == oid::kBpchar) return f_ty_bpchar_check(string_source ? value : text(), typmod, explicit_cast);
  if (t == oid::kName) return detail::ok(f_ty_name_cut(text()));
  if (t == oid::kText || t == oid::kUnknown) return detail::ok(text());
  // All the string targets have returned, so the text is now read by the target's input.
  if (string_source) return f_ty_in_tz(target, typmod, value, zone);
  if (temporal(s) && temporal(t)) return time_cast(value, source, target, typmod, zone);
  // This precedes the float and integer branches, so jsonb to float8 or int4 reaches the json
  // family.
  if (s == oid::kJsonb || t == oid::kJsonb) {
    return f_js_cast(value, source, target, typmod, explicit_cast);
  }
  // This must precede the integer targets, because integer_target does not handle a float source.
  if (f_ty_is_float(source) || f_ty_is_float(target)) return f_ty_float_cast(value, source, target, typmod);
  if (t == oid::kInt2 || t == oid::kInt4 || t == oid::kInt8 || t == oid::kOid) {
    Value r = integer_target(value, source, target);
    if (!r.is_null()) return r;
  }
  if ((t == oid::kXid || t == oid::kCid || f_ty_is_reg(target)) && integer_like(source)) {
    if (!f_ty_int_fits(target, value)) return Value::list({Value::boolean(false), f_ty_int_range_error(target)});
    return detail::ok(value);
  }
  if (t == oid::kNumeric) {
    // An integer is already an unscaled value with scale 0; the modifier then sets its precision
    // and scale.
    if (f_ty_is_int(source)) return f_ty_num_apply_typmod(rec::numeric::make(value, Value::native(0)), typmod);
    if (s == oid::kNumeric) return f_ty_num_apply_typmod(value, typmod);
  }
  if (t == oid::kBool && s == oid::kInt4) return detail::ok(Value::boolean(rt::compare_integers(value, Value::native(0)) != 0));
  return no_cast(source, target);
}

Value f_ty_cast(const Value& value, const Value& source, const Value& target, const Value& typmod,
                const Value& explicit_cast) {
  // Zone 0 is a fixed offset of zero seconds, so local time here equals the instant.
  return f_ty_cast_tz(value, source, target, typmod, explicit_cast, Value::native(0));
}

}  // namespace pg_library
