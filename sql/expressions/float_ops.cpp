// Float arithmetic and powers over IEEE bit patterns. + - * / run on the
// type layer's binary32/binary64 routines (correctly rounded, ties to even,
// the same bits on every platform); this file adds PostgreSQL's range
// errors on top. The power is computed exactly on integers, without
// logarithms: |x| = num/den with den a power of two, so x^n is num^|n| over
// den^|n| rounded once. The bounds on bit counts settle results that are
// certainly out of range before any large integer is built, and keep the
// exact integers below about 60000 bits.
#include <cstdint>

#include "sql/expressions/expressions.h"
#include "sql/expressions/generated/records.h"
#include "sql/expressions/internal/common.h"
#include "sql/types/types.h"
#include "value/bigint.h"

namespace pg_library {
namespace {

using rt::Value;

// The layout of one float width on native words.
struct Width {
  bool single;
  uint64_t sign() const { return single ? 0x80000000ull : 0x8000000000000000ull; }
  uint64_t inf() const { return single ? 0x7F800000ull : 0x7FF0000000000000ull; }
  uint64_t one() const { return single ? 0x3F800000ull : 0x3FF0000000000000ull; }
  bool is_nan(uint64_t b) const { return (b & ~sign()) > inf(); }
  bool is_inf(uint64_t b) const { return (b & ~sign()) == inf(); }
  bool is_zero(uint64_t b) const { return (b & ~sign()) == 0; }
  bool negative(uint64_t b) const { return (b & sign()) != 0; }
};

// Power bounds: bit counts times the exponent.
constexpr int64_t kCertainOverflowBits = 1100;
constexpr int64_t kCertainUnderflowBits = -1200;
constexpr int64_t kExactPowerBits = 60000;

uint64_t bits_of(const Value& v) {
  uint64_t b = 0;
  if (!rt::to_uint64(v, b)) rt::fail("expected a float bit pattern");
  return b;
}

Value pattern(uint64_t b) { return rt::unsigned_integer(b); }

uint64_t machine_op(bool single, char op, uint64_t x, uint64_t y) {
  if (single) {
    auto a = static_cast<uint32_t>(x), b = static_cast<uint32_t>(y);
    switch (op) {
      case '+': return fp::add32(a, b);
      case '-': return fp::sub32(a, b);
      case '*': return fp::mul32(a, b);
      default: return fp::div32(a, b);
    }
  }
  switch (op) {
    case '+': return fp::add64(x, y);
    case '-': return fp::sub64(x, y);
    case '*': return fp::mul64(x, y);
    default: return fp::div64(x, y);
  }
}

Value range_error(const Value& ctx, std::string_view word) { return f_ex_float_range(ctx, word); }

// y is finite and truncating it leaves it unchanged.
bool integral(const Value& format, uint64_t y, const Width& w) {
  if (w.is_nan(y) || w.is_inf(y)) return false;
  return bits_of(f_fp_integral(format, pattern(y), Value::text("trunc"))) == y;
}

// |x|^n for finite non-zero x, n != 0: exact, rounded once.
Value exact_power(const Value& ctx, const Value& format, uint64_t x, int64_t n, bool negative) {
  const Width w{expr::small(rec::float_format::precision(format)) == 24};
  Value rational = f_fp_rational(format, pattern(x & ~w.sign()));
  Value num = erec::float_rational::numerator(rational);
  Value den = erec::float_rational::denominator(rational);
  // Lowest terms: the bounds below count the bits of the reduced fraction.
  while (!rt::is_odd(num) && !rt::is_odd(den)) {
    num = rt::r_shift_right(num, Value::integer(1));
    den = rt::r_shift_right(den, Value::integer(1));
  }
  int64_t num_bits = static_cast<int64_t>(rt::bit_length(num));
  int64_t den_bits = static_cast<int64_t>(rt::bit_length(den));
  int64_t b = num_bits - den_bits;
  int64_t d = n < 0 ? -n : n;
  if ((b - 1) > 0 && (b - 1) > kCertainOverflowBits / d) return range_error(ctx, n > 0 ? "overflow" : "underflow");
  if ((b + 1) < 0 && (b + 1) < kCertainUnderflowBits / d) {
    return range_error(ctx, n > 0 ? "underflow" : "overflow");
  }
  if (num_bits + den_bits > kExactPowerBits / d) {
    expr::fail(ctx, "0A000", "an exponent this large on a base this close to one is beyond this engine's exact arithmetic");
    return Value();
  }
  Value p = rt::integer_pow(num, static_cast<uint64_t>(d));
  Value q = rt::integer_pow(den, static_cast<uint64_t>(d));
  Value rounded = n > 0 ? f_fp_round(format, Value::integer(negative), p, q)
                        : f_fp_round(format, Value::integer(negative), q, p);
  std::string_view status = rec::float_rounded::status(rounded).text_view();
  if (status == "overflow" || status == "underflow") return range_error(ctx, status);
  return rec::float_rounded::bits(rounded);
}

}  // namespace

Value f_ex_float_range(const Value& ctx, std::string_view word) {
  expr::fail(ctx, "22003", std::string("value out of range: ") + std::string(word));
  return Value();
}

Value f_ex_float_pow(const Value& ctx, const Value& format, const Value& base, const Value& exponent) {
  const Width w{expr::small(rec::float_format::precision(format)) == 24};
  uint64_t x = bits_of(base), y = bits_of(exponent);
  if (w.is_zero(y) || x == w.one()) return pattern(w.one());
  if (w.is_nan(x) || w.is_nan(y)) return f_fp_nan(format);
  bool y_integral = integral(format, y, w);
  if (w.is_zero(x) && w.negative(y)) {
    expr::fail(ctx, "2201F", "zero raised to a negative power is undefined");
    return Value();
  }
  if (w.negative(x) && !w.is_zero(x) && !y_integral && !w.is_inf(y)) {
    expr::fail(ctx, "2201F", "a negative number raised to a non-integer power yields a complex result");
    return Value();
  }
  if (w.is_inf(y)) {
    uint64_t magnitude = x & ~w.sign();
    if (magnitude == w.one()) return pattern(w.one());
    // Non-negative patterns order as their values do.
    bool above_one = magnitude > w.one();
    return pattern(above_one == !w.negative(y) ? w.inf() : 0);
  }
  if (!y_integral) {
    expr::fail(ctx, "0A000", "a non-integer exponent needs a logarithm, which this engine does not provide");
    return Value();
  }
  Value n_value = rec::conversion::value(f_fp_to_int(format, pattern(y)));
  int64_t n = 0;
  if (!rt::to_int64(n_value, n) || n == INT64_MIN) {
    // An exponent beyond 2^63 settles by magnitude alone: |x| > 1 runs to
    // infinity and |x| < 1 to zero, as the bit bounds below would decide.
    n = rt::is_negative(n_value) ? INT64_MIN + 1 : INT64_MAX;
  }
  bool odd = rt::is_odd(n_value);
  bool negative = w.negative(x) && odd;
  if (w.is_inf(x)) return pattern((n > 0 ? w.inf() : 0) | (negative ? w.sign() : 0));
  if (w.is_zero(x)) return pattern(negative ? w.sign() : 0);
  return exact_power(ctx, format, x, n, negative);
}

Value ex_farith_values(const Value& ctx, const Value& type, std::string_view op, const Value& x,
                       const Value& y) {
  char o = op.size() == 1 ? op[0] : '?';
  if (o == '^') return f_ex_float_pow(ctx, f_ty_float_format(type), x, y);
  const Width w{expr::small(type) == oid::kFloat4};
  uint64_t a = bits_of(x), b = bits_of(y);
  if (o == '/' && w.is_zero(b) && !w.is_nan(a)) {
    expr::fail(ctx, "22012", "division by zero");
    return Value();
  }
  uint64_t r = machine_op(w.single, o, a, b);
  bool underflow = w.is_zero(r) && ((o == '*' && !w.is_zero(a) && !w.is_zero(b)) ||
                                    (o == '/' && !w.is_zero(a) && !w.is_inf(b)));
  if (underflow) return range_error(ctx, "underflow");
  if (w.is_inf(r) && !w.is_inf(a) && !w.is_inf(b)) return range_error(ctx, "overflow");
  return pattern(r);
}

}  // namespace pg_library
