// Integer and numeric arithmetic. Integers are computed exactly at any
// width and only then checked against the result type's range, so nothing
// wraps; the common case of two native operands stays on int64 (a native
// runtime integer is within ±2^53, so a sum cannot overflow and a product is
// tested). Numerics go through the type layer's exact routines, and their
// results are held to the numeric format's digits.
#include <string>

#include "sql/expressions/expressions.h"
#include "sql/expressions/internal/common.h"
#include "sql/types/types.h"
#include "value/bigint.h"

namespace pg_library {
namespace {

using rt::Value;

// The range of an integer result type as native bounds; int8 is reported
// as unbounded here because every native runtime integer fits it and big
// ones are checked by the type layer.
bool native_bounds(int64_t type, int64_t& low, int64_t& high) {
  switch (type) {
    case oid::kInt2: low = -32768, high = 32767; return true;
    case oid::kInt4: low = INT32_MIN, high = INT32_MAX; return true;
    default: return false;
  }
}

bool fits(const Value& type, const Value& value) {
  int64_t t = expr::small(type);
  if (value.is_native()) {
    int64_t low = 0, high = 0;
    if (native_bounds(t, low, high)) return value.as_native() >= low && value.as_native() <= high;
    if (t == oid::kInt8) return true;
  }
  return f_ty_int_fits(type, value);
}

Value fail_division(const Value& ctx) {
  expr::fail(ctx, "22012", "division by zero");
  return Value();
}

bool is_zero(const Value& n) { return n.is_native() && n.as_native() == 0; }

// The quotient truncated toward zero, of any size.
Value truncated_quotient(const Value& a, const Value& b) {
  if (a.is_native() && b.is_native()) return Value::integer(a.as_native() / b.as_native());
  Value q = rt::r_div(rt::integer_abs(a), rt::integer_abs(b));
  return rt::is_negative(a) != rt::is_negative(b) ? rt::negate(q) : q;
}

Value integer_arith(const Value& ctx, const Value& type, char op, const Value& a, const Value& b) {
  switch (op) {
    case '+': return f_ex_int_result(ctx, type, rt::r_add(a, b));
    case '-': return f_ex_int_result(ctx, type, rt::r_sub(a, b));
    case '*': return f_ex_int_result(ctx, type, rt::r_mul(a, b));
    default: break;
  }
  if (is_zero(b)) return fail_division(ctx);
  Value q = truncated_quotient(a, b);
  if (op == '/') return f_ex_int_result(ctx, type, q);
  return rt::r_sub(a, rt::r_mul(q, b));
}

// A result within the numeric format's digits, else 22003 "value overflows
// numeric format": products and quotients of big operands outgrow it. A
// native unscaled integer has at most 16 digits and always fits.
Value within_format(const Value& ctx, Value n) {
  if (rec::numeric::unscaled(n).is_native()) return n;
  return ex_take(ctx, f_ty_num_check(n));
}

Value numeric_arith(const Value& ctx, char op, const Value& a, const Value& b) {
  switch (op) {
    case '+': return within_format(ctx, f_ty_num_add(a, b));
    case '-': return within_format(ctx, f_ty_num_sub(a, b));
    case '*': return within_format(ctx, f_ty_num_mul(a, b));
    default: break;
  }
  if (f_ty_num_either_nan(a, b)) return f_ty_num_nan_value();
  if (is_zero(rec::numeric::unscaled(b))) return fail_division(ctx);
  return within_format(ctx, op == '/' ? f_ty_num_div(a, b) : f_ty_num_mod(a, b));
}

}  // namespace

Value f_ex_int_result(const Value& ctx, const Value& type, const Value& value) {
  if (fits(type, value)) return value;
  expr::fail(ctx, "22003", std::string(f_ty_name(type).text_view()) + " out of range");
  return Value();
}

Value ex_arith_values(const Value& ctx, const Value& type, std::string_view op, const Value& left,
                      const Value& right) {
  char o = op.size() == 1 ? op[0] : '?';
  if (expr::small(type) == oid::kNumeric) return numeric_arith(ctx, o, left, right);
  return integer_arith(ctx, type, o, left, right);
}

Value ex_negate_value(const Value& ctx, const Value& type, const Value& value) {
  int64_t t = expr::small(type);
  if (t == oid::kInterval) {
    return Value::list({rt::negate(rec::interval::months(value)), rt::negate(rec::interval::days(value)),
                        rt::negate(rec::interval::micros(value))});
  }
  if (t == oid::kFloat4 || t == oid::kFloat8) return f_fp_neg(f_ty_float_format(type), value);
  if (t == oid::kNumeric) return f_ty_num_neg(value);
  return f_ex_int_result(ctx, type, rt::negate(value));
}

}  // namespace pg_library
