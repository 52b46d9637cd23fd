// The numeric built-ins: absolute value, rounding, truncation, ceiling,
// floor, sign and scale of exact numerics, the same operations and the
// square root on double precision bit patterns, and greatest and least of
// any comparable type. Exact results have no size limit of their own; the
// type layer's numeric routines keep them exact.
#include <algorithm>

#include "sql/binder/generated/nodes.h"
#include "sql/expressions/expressions.h"
#include "sql/expressions/internal/common.h"
#include "sql/expressions/internal/functions.h"
#include "sql/types/types.h"
#include "value/bigint.h"
#include "value/list_moving.h"

namespace pg_library {
namespace expr {
namespace {

using rt::Value;

Value numeric(Value unscaled, int64_t scale) {
  Value pair[] = {std::move(unscaled), Value::integer(scale)};
  return rt::list_moving(pair, 2);
}
const Value& unscaled_of(const Value& n) { return rec::numeric::unscaled(n); }
int64_t scale_of(const Value& n) { return int_of(rec::numeric::scale(n)); }
// 10^k for k >= 0; callers keep k within the format's digits.
Value ten_to(int64_t k) { return rt::integer_pow(Value::integer(10), static_cast<uint64_t>(k)); }

// The places argument of round and trunc, clamped to what the format can
// hold, as PostgreSQL clamps it: more places than the scale limit print no
// further digit, and fewer than minus the integer digits round every value
// of the format to zero, so no power of ten beyond the format is built.
int64_t places_arg(const Value& arg) {
  return std::clamp(int_arg(arg), -(limits::kNumericIntegerDigits + 1), limits::kNumericScale);
}
int sign_of(const Value& i) { return rt::compare_integers(i, Value::integer(0)); }

// a / b truncated toward zero, for b > 0 (the runtime divides magnitudes).
Value div_trunc(const Value& a, const Value& b) {
  if (sign_of(a) >= 0) return rt::r_div(a, b);
  return rt::negate(rt::r_div(rt::negate(a), b));
}

Value f_abs(const Value& ctx, const Value& node, const rt::ValueList& a) {
  int64_t type = call_type(node);
  if (f_ty_is_float(Value::integer(type))) {
    const Value& format = f_ty_float_format(Value::integer(type));
    Value decoded = f_fp_decode(format, a[0]);
    return int_of(rec::float_decoded::sign(decoded)) == 1 ? f_fp_neg(format, a[0]) : a[0];
  }
  if (type == oid::kNumeric) {
    if (f_ty_num_is_nan(a[0])) return a[0];
    return sign_of(unscaled_of(a[0])) < 0 ? numeric(rt::negate(unscaled_of(a[0])), scale_of(a[0])) : a[0];
  }
  Value v = sign_of(a[0]) < 0 ? rt::negate(a[0]) : a[0];
  return f_ex_int_result(ctx, Value::integer(type), v);
}

Value f_scale(const Value&, const Value&, const rt::ValueList& a) {
  if (f_ty_num_is_nan(a[0])) return Value();
  return Value::integer(scale_of(a[0]));
}

Value f_round(const Value&, const Value&, const rt::ValueList& a) {
  if (f_ty_num_is_nan(a[0])) return a[0];
  int64_t d = places_arg(a[1]);
  if (d >= 0) return f_ty_num_rescale(a[0], Value::integer(d));
  // To a multiple of 10^-d, half away from zero, at scale 0.
  Value step = ten_to(scale_of(a[0]) - d);
  Value u = unscaled_of(a[0]);
  Value magnitude = sign_of(u) < 0 ? rt::negate(u) : u;
  Value q = rt::r_div(rt::r_add(magnitude, rt::r_div(step, Value::integer(2))), step);
  Value r = rt::r_mul(q, ten_to(-d));
  return numeric(sign_of(u) < 0 ? rt::negate(r) : r, 0);
}

Value f_trunc(const Value&, const Value&, const rt::ValueList& a) {
  if (f_ty_num_is_nan(a[0])) return a[0];
  int64_t d = places_arg(a[1]);
  int64_t s = scale_of(a[0]);
  if (d >= s) return f_ty_num_rescale(a[0], Value::integer(d));
  if (d >= 0) return numeric(div_trunc(unscaled_of(a[0]), ten_to(s - d)), d);
  // A negative d truncates to a multiple of 10^-d, as PostgreSQL does.
  Value q = div_trunc(unscaled_of(a[0]), ten_to(s - d));
  return numeric(rt::r_mul(q, ten_to(-d)), 0);
}

Value ceil_floor(const Value& x, bool floor) {
  if (f_ty_num_is_nan(x)) return x;
  Value p = ten_to(scale_of(x));
  Value u = unscaled_of(x);
  Value q = div_trunc(u, p);
  if (rt::compare_integers(rt::r_mul(q, p), u) != 0) {
    if (floor && sign_of(u) < 0) q = rt::r_sub(q, Value::integer(1));
    if (!floor && sign_of(u) > 0) q = rt::r_add(q, Value::integer(1));
  }
  return numeric(q, 0);
}
Value f_ceil(const Value&, const Value&, const rt::ValueList& a) { return ceil_floor(a[0], false); }
Value f_floor(const Value&, const Value&, const rt::ValueList& a) { return ceil_floor(a[0], true); }
Value f_sign(const Value&, const Value&, const rt::ValueList& a) {
  if (f_ty_num_is_nan(a[0])) return a[0];
  return numeric(Value::integer(sign_of(unscaled_of(a[0]))), 0);
}

Value binary64() { return f_fp_binary64(); }
Value integral(const Value& x, std::string_view mode) { return f_fp_integral(binary64(), x, Value::text(mode)); }
Value f_fround(const Value&, const Value&, const rt::ValueList& a) { return integral(a[0], "rint"); }
Value f_ftrunc(const Value&, const Value&, const rt::ValueList& a) { return integral(a[0], "trunc"); }
Value f_fceil(const Value&, const Value&, const rt::ValueList& a) { return integral(a[0], "ceil"); }
Value f_ffloor(const Value&, const Value&, const rt::ValueList& a) { return integral(a[0], "floor"); }

Value f_fsign(const Value&, const Value&, const rt::ValueList& a) {
  Value decoded = f_fp_decode(binary64(), a[0]);
  std::string_view kind = rec::float_decoded::kind(decoded).text_view();
  if (kind == "zero" || kind == "nan") return f_fp_zero(binary64(), Value::integer(0));
  Value one = f_fp_from_int(binary64(), Value::integer(1));
  return int_of(rec::float_decoded::sign(decoded)) == 1 ? f_fp_neg(binary64(), one) : one;
}

Value f_fsqrt(const Value& ctx, const Value&, const rt::ValueList& a) {
  Value decoded = f_fp_decode(binary64(), a[0]);
  std::string_view kind = rec::float_decoded::kind(decoded).text_view();
  if (int_of(rec::float_decoded::sign(decoded)) == 1 && kind != "zero" && kind != "nan") {
    fail(ctx, "2201F", "cannot take square root of a negative number");
    return Value();
  }
  return f_fp_sqrt(binary64(), a[0]);
}

// pg_size_pretty of a bigint or a numeric: the size in the first of bytes,
// kB, MB, GB, TB and PB where it rounds (half away from zero) below 10240,
// else in PB. A numeric below 10240 bytes keeps its digits.
Value f_size_pretty(const Value&, const Value&, const rt::ValueList& a) {
  static constexpr const char* kUnits[] = {"bytes", "kB", "MB", "GB", "TB", "PB"};
  bool exact = a[0].is_list();
  if (exact && f_ty_num_is_nan(a[0])) return Value::text("NaN PB");
  Value u = exact ? unscaled_of(a[0]) : a[0];
  Value magnitude = sign_of(u) < 0 ? rt::negate(u) : u;
  Value scale = ten_to(exact ? scale_of(a[0]) : 0);
  Value limit = rt::r_mul(Value::integer(10240), scale);
  if (rt::compare_integers(magnitude, limit) < 0) {
    std::string digits(rt::r_text(exact ? f_ty_out(Value::integer(oid::kNumeric), a[0]) : rt::r_integer_text(u)).text_view());
    return Value::text(digits + " bytes");
  }
  for (size_t k = 1; k < std::size(kUnits); ++k) {
    Value d = rt::r_mul(scale, rt::integer_pow(Value::integer(2), 10 * k));
    Value twice = rt::r_mul(d, Value::integer(2));
    Value rounded = rt::r_div(rt::r_add(rt::r_mul(magnitude, Value::integer(2)), d), twice);
    if (k + 1 < std::size(kUnits) && rt::compare_integers(rounded, Value::integer(10240)) >= 0) continue;
    if (sign_of(u) < 0) rounded = rt::negate(rounded);
    return Value::text(std::string(rt::r_integer_text(rounded).text_view()) + " " + kUnits[k]);
  }
  return Value();
}

// Of equal values the earliest wins; NULLs are skipped.
Value extreme(const Value& ctx, const Value& node, const rt::ValueList& a, int want) {
  Value type = Value::integer(call_type(node));
  Value best;
  for (const Value& v : a) {
    if (v.is_null()) continue;
    if (best.is_null() || ex_compare_values(ctx, type, v, best) * want > 0) best = v;
  }
  return f_ex_failed(ctx) ? Value() : best;
}
Value f_greatest(const Value& ctx, const Value& node, const rt::ValueList& a) { return extreme(ctx, node, a, 1); }
Value f_least(const Value& ctx, const Value& node, const rt::ValueList& a) { return extreme(ctx, node, a, -1); }

const FunctionEntry kNumeric[] = {
    {"abs", Nulls::Strict, f_abs},         {"scale", Nulls::Strict, f_scale},
    {"round", Nulls::Strict, f_round},     {"trunc", Nulls::Strict, f_trunc},
    {"ceil", Nulls::Strict, f_ceil},       {"ceiling", Nulls::Strict, f_ceil},
    {"floor", Nulls::Strict, f_floor},     {"sign", Nulls::Strict, f_sign},
    {"fround", Nulls::Strict, f_fround},   {"ftrunc", Nulls::Strict, f_ftrunc},
    {"fceil", Nulls::Strict, f_fceil},     {"fceiling", Nulls::Strict, f_fceil},
    {"ffloor", Nulls::Strict, f_ffloor},   {"fsign", Nulls::Strict, f_fsign},
    {"fsqrt", Nulls::Strict, f_fsqrt},     {"greatest", Nulls::Own, f_greatest},
    {"least", Nulls::Own, f_least},       {"pg_size_pretty", Nulls::Strict, f_size_pretty},
};

}  // namespace

FunctionFamily numeric_functions() { return {kNumeric, std::size(kNumeric)}; }

}  // namespace expr
}  // namespace pg_library
