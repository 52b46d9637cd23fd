// Exact numeric: [unscaled, scale] on the value model's exact decimals, NaN
// as [0, -1]. Sums, products and quotients are exact or rounded once, half
// away from zero; powers of ten come from the value model's cache. Values
// are bounded to PostgreSQL's format (limits.h): a product is rounded to the
// largest scale, and f_ty_num_check refuses a value with too many digits
// before the point, so no chain of operations grows without bound.
#include <string>
#include <vector>

#include "sql/types/internal/common.h"
#include "sql/types/types.h"
#include "value/bigint.h"
#include "value/decimal.h"

namespace pg_library {
namespace {

using rt::Value;
using velmar::Decimal;
using velmar::Rounding;

Value nan_value() { return rec::numeric::make(Value::native(0), Value::native(-1)); }

// A numeric's slots, or NaN when the scale is negative.
struct Num {
  // Left at its default when nan is set, so nan has to be read first.
  Decimal d;
  bool nan = false;
};

// The common case, a native scale with an integer unscaled slot, is read directly; other forms go
// through velmar::decimal_of. The sign of the scale is tested before that, because a negative
// scale marks NaN and is not a real scale.
Num num(const Value& n) {
  const Value& scale = rec::numeric::scale(n);
  Num out;
  if (scale.is_native()) {
    if (scale.as_native() < 0) {
      out.nan = true;
      return out;
    }
    const Value& unscaled = rec::numeric::unscaled(n);
    if (unscaled.is_int()) {
      out.d = Decimal{unscaled, scale.as_native()};
      return out;
    }
  }
  if (rt::is_negative(scale)) {
    out.nan = true;
    return out;
  }
  out.d = velmar::decimal_of(n);
  return out;
}

Value value_of(const Decimal& d) { return rec::numeric::make(d.unscaled, Value::integer(d.scale)); }

Decimal rescale(const Decimal& d, int64_t scale) { return velmar::rescale(d, scale, Rounding::HalfUp); }

// Base-10000 groups, most significant first, and the weight of the first.
struct Groups {
  std::vector<int64_t> digits;
  int64_t weight = 0;
};

// The value is padded with zeros so that its fraction fills k whole groups of four digits. For
// 123.45 (unscaled 12345, scale 2) k is 1, the factor is 10^2, and 1234500 splits into 123 and
// 4500 with weight 0. Zero returns no groups and weight 0.
Groups groups(const Decimal& d) {
  Groups g;
  if (velmar::is_zero(d.unscaled)) return g;
  int64_t k = (d.scale + 3) / 4;
  Value r = rt::r_mul(rt::integer_abs(d.unscaled), velmar::pow10(4 * k - d.scale));
  std::string text = rt::integer_text(r);
  size_t head = text.size() % 4;
  if (head) text.insert(0, 4 - head, '0');
  rt::Budget budget = detail::text_budget();
  for (size_t i = 0; i < text.size(); i += 4) {
    budget.spend();
    g.digits.push_back((text[i] - '0') * 1000 + (text[i + 1] - '0') * 100 + (text[i + 2] - '0') * 10 +
                       (text[i + 3] - '0'));
  }
  while (static_cast<int64_t>(g.digits.size()) < k + 1) g.digits.insert(g.digits.begin(), 0);
  // k groups lie after the point, so the first one stands for 10000^(size - k - 1). Zero groups in
  // front are then removed, each lowering the weight by one: for 0.0001 the groups 0, 1 with
  // weight 0 become 1 with weight -1. Dropping zero groups at the end leaves the weight alone.
  g.weight = static_cast<int64_t>(g.digits.size()) - k - 1;
  size_t lead = 0;
  while (lead < g.digits.size() && g.digits[lead] == 0) ++lead, --g.weight;
  g.digits.erase(g.digits.begin(), g.digits.begin() + static_cast<std::ptrdiff_t>(lead));
  while (!g.digits.empty() && g.digits.back() == 0) g.digits.pop_back();
  return g;
}

// Picks a quotient scale from an estimate of the quotient's weight. If a's first group is not
// larger than b's, the quotient may start one group lower, so the weight drops by one. Before the
// cap, 1/3 has weight -1 and scale 16 + 4 = 20, while 10/4 has weight 0 and scale 16.
int64_t div_scale(const Decimal& a, const Decimal& b) {
  Groups ga = groups(a), gb = groups(b);
  int64_t first_a = ga.digits.empty() ? 0 : ga.digits[0], first_b = gb.digits.empty() ? 0 : gb.digits[0];
  int64_t qweight = ga.weight - gb.weight;
  if (first_a <= first_b) qweight -= 1;
  int64_t rscale = 16 - 4 * qweight;
  if (rscale < a.scale) rscale = a.scale;
  if (rscale < b.scale) rscale = b.scale;
  if (rscale < 0) rscale = 0;
  if (rscale > limits::kNumericDivScale) rscale = limits::kNumericDivScale;
  return rscale;
}

Decimal div_at(const Decimal& a, const Decimal& b, int64_t scale) {
  return velmar::divide(a, b, scale, Rounding::HalfUp);
}

// Digits before the point are the digit count less the scale: 12345 at scale 2 has 5 - 2 = 3. A
// native unscaled value is too short to reach the limit, so it skips the count.
bool fits(const Decimal& d) {
  if (d.scale > limits::kNumericScale) return false;
  if (d.unscaled.is_native()) return true;
  return velmar::digit_count(d.unscaled) - d.scale <= limits::kNumericIntegerDigits;
}

}  // namespace

Value f_ty_num_nan_value() { return nan_value(); }
bool f_ty_num_is_nan(const Value& n) { return rt::is_negative(rec::numeric::scale(n)); }
bool f_ty_num_either_nan(const Value& a, const Value& b) { return f_ty_num_is_nan(a) || f_ty_num_is_nan(b); }

// Returns [true, numeric], [false, null] for bad syntax, or [false, "overflow"] for an exponent
// beyond the limit. One digit on either side of the point is enough, so ".5" and "5." parse and
// "." does not.
Value f_ty_num_parse(const Value& text) {
  std::string_view t = detail::trim(detail::text_of(text));
  auto invalid = [] { return Value::list({Value::boolean(false), Value()}); };
  if (t.size() == 3 && (t[0] | 0x20) == 'n' && (t[1] | 0x20) == 'a' && (t[2] | 0x20) == 'n') {
    return Value::list({Value::boolean(true), nan_value()});
  }
  rt::Budget budget = detail::text_budget();
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  std::string digits;
  int64_t scale = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') budget.spend(), digits += t[i++];
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') budget.spend(), digits += t[i++], ++scale;
  }
  if (digits.empty()) return invalid();
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool down = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) down = t[i++] == '-';
    if (i >= t.size() || t[i] < '0' || t[i] > '9') return invalid();
    int64_t exponent = 0;
    bool overflow = false;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      budget.spend();
      // Accumulation stops once the limit is passed, so a long exponent cannot overflow int64_t.
      // The remaining digits are still consumed, so that trailing junk is reported as bad syntax
      // before the overflow is.
      if (exponent <= limits::kNumericExponent) exponent = exponent * 10 + (t[i] - '0');
      if (exponent > limits::kNumericExponent) overflow = true;
      ++i;
    }
    if (i < t.size()) return invalid();
    if (overflow) return Value::list({Value::boolean(false), Value::text("overflow")});
    // The exponent changes the scale alone: "1.5e3" has digits 15 and scale 1 - 3 = -2, which the
    // step below turns into 1500 at scale 0, and "1.5e-3" gets scale 4. A negative scale must not
    // remain, since it would be read as NaN.
    scale += down ? exponent : -exponent;
  }
  if (i < t.size()) return invalid();
  size_t lead = digits.find_first_not_of('0');
  // Text made up of zeros keeps one digit, so decimal_value gets a number. The scale is untouched,
  // so "0.00" is zero at scale 2.
  digits.erase(0, lead == std::string::npos ? digits.size() - 1 : lead);
  Value unscaled = rt::decimal_value(digits);
  if (scale < 0) {
    unscaled = rt::r_mul(unscaled, velmar::pow10(-scale));
    scale = 0;
  }
  if (negative) unscaled = rt::negate(unscaled);
  return Value::list({Value::boolean(true), rec::numeric::make(std::move(unscaled), Value::integer(scale))});
}

Value f_ty_num_text(const Value& n) {
  Num x = num(n);
  if (x.nan) return Value::text("NaN");
  return Value::text(velmar::decimal_text(x.d));
}

Value f_ty_num_check(const Value& n) {
  Num x = num(n);
  if (!x.nan && !fits(x.d)) return detail::fail("22003", "value overflows numeric format");
  return detail::ok(n);
}

Value f_ty_num_apply_typmod(const Value& n, const Value& typmod) {
  int64_t t = detail::small(typmod);
  Num x = num(n);
  if (t < 0 || x.nan) return detail::ok(n);
  // The modifier is 4 + precision * 65536 + scale, so 327686 is precision 5, scale 2.
  int64_t p = (t - 4) / 65536, s = (t - 4) % 65536;
  Decimal r = rescale(x.d, s);
  // The test follows the rounding because rounding can add a digit: under precision 5, scale 2,
  // 999.995 becomes 1000.00, whose unscaled 100000 reaches 10^5, while 999.994 becomes 999.99 and
  // passes.
  if (rt::compare_integers(rt::integer_abs(r.unscaled), velmar::pow10(p)) >= 0) {
    return detail::fail("22003", "numeric field overflow",
                        "A field with precision " + std::to_string(p) + ", scale " + std::to_string(s) +
                            " must round to an absolute value less than 10^" + std::to_string(p - s) + ".");
  }
  return detail::ok(value_of(r));
}

Value f_ty_num_rescale(const Value& n, const Value& scale) {
  Num x = num(n);
  if (x.nan) return n;
  int64_t s = detail::small(scale);
  if (s < 0 || s > limits::kNumericScale) rt::fail("numeric scale out of range");
  return value_of(rescale(x.d, s));
}

// Precondition: neither operand is NaN, since the nan flag is not consulted here.
Value f_ty_num_align(const Value& a, const Value& b) {
  velmar::Aligned x = velmar::align(num(a).d, num(b).d);
  Value scale = Value::integer(x.scale);
  return Value::list({Value::list({x.a, scale}), Value::list({x.b, scale}), scale});
}

// NaN equals NaN and sorts above every number, which keeps the order total.
Value f_ty_num_cmp(const Value& a, const Value& b) {
  Num x = num(a), y = num(b);
  if (x.nan) return Value::native(y.nan ? 0 : 1);
  if (y.nan) return Value::native(-1);
  return Value::native(velmar::compare(x.d, y.d));
}

Value f_ty_num_add(const Value& a, const Value& b) {
  // Sums of one column share a scale: add the unscaled integers directly.
  const Value& sa = rec::numeric::scale(a);
  const Value& sb = rec::numeric::scale(b);
  // A scale of zero or more rules out NaN for both operands. 1.25 + 2.50 adds 125 and 250 and
  // keeps scale 2.
  if (sa.is_native() && sb.is_native() && sa.as_native() == sb.as_native() && sa.as_native() >= 0) {
    return rec::numeric::make(rt::r_add(rec::numeric::unscaled(a), rec::numeric::unscaled(b)), sa);
  }
  Num x = num(a), y = num(b);
  if (x.nan || y.nan) return nan_value();
  return value_of(velmar::add(x.d, y.d));
}

Value f_ty_num_sub(const Value& a, const Value& b) {
  Num x = num(a), y = num(b);
  if (x.nan || y.nan) return nan_value();
  return value_of(velmar::subtract(x.d, y.d));
}

Value f_ty_num_mul(const Value& a, const Value& b) {
  Num x = num(a), y = num(b);
  if (x.nan || y.nan) return nan_value();
  Decimal product = velmar::multiply(x.d, y.d);
  // The exact product has the sum of the two scales, so without this cap repeated multiplication
  // would let the scale grow.
  if (product.scale > limits::kNumericScale) product = rescale(product, limits::kNumericScale);
  return value_of(product);
}

Value f_ty_num_div_scale(const Value& a, const Value& b) { return Value::integer(div_scale(num(a).d, num(b).d)); }

Value f_ty_num_div_at(const Value& a, const Value& b, const Value& scale) {
  Num x = num(a), y = num(b);
  if (velmar::is_zero(y.d.unscaled)) rt::fail("division by zero");
  int64_t s = detail::small(scale);
  if (s < 0 || s > limits::kNumericScale) rt::fail("numeric scale out of range");
  return value_of(div_at(x.d, y.d, s));
}

Value f_ty_num_div(const Value& a, const Value& b) {
  Num x = num(a), y = num(b);
  // NaN is tested before zero, so NaN / 0 is NaN and not an error.
  if (x.nan || y.nan) return nan_value();
  if (velmar::is_zero(y.d.unscaled)) rt::fail("division by zero");
  return value_of(div_at(x.d, y.d, div_scale(x.d, y.d)));
}

Value f_ty_num_mod(const Value& a, const Value& b) {
  Num x = num(a), y = num(b);
  if (x.nan || y.nan) return nan_value();
  if (velmar::is_zero(y.d.unscaled)) rt::fail("division by zero");
  velmar::Aligned al = velmar::align(x.d, y.d);
  // Dividing by the absolute value changes just the sign of q, and the product below uses the same
  // divisor, so the remainder takes the dividend's sign. For -7.5 and 2 the aligned integers are
  // -75 and 20, q is -3, and -75 + 60 = -15 gives -1.5.
  Value divisor = rt::integer_abs(al.b);
  Value q = velmar::round_quotient(al.a, divisor, Rounding::Down);
  return rec::numeric::make(rt::r_sub(al.a, rt::r_mul(q, divisor)), Value::integer(al.scale));
}

Value f_ty_num_trunc_int(const Value& n) {
  Num x = num(n);
  if (x.nan) rt::fail("numeric NaN has no integer value");
  return velmar::round_quotient(x.d.unscaled, velmar::pow10(x.d.scale), Rounding::Down);
}

Value f_ty_num_base(const Value& n) {
  Groups g = groups(num(n).d);
  Value digits = Value::list();
  for (int64_t d : g.digits) digits.items().push_back(Value::native(d));
  return Value::list({digits, Value::integer(g.weight)});
}

// Writes group count, weight, sign, scale and then the groups, each as 16 bits with the high byte
// first. 123.45 sends 2, 0, 0, 2, 123, 4500. A negative weight goes out in two's complement, so -1
// is FF FF.
Value f_ty_num_send(const Value& n) {
  Num x = num(n);
  std::string out;
  auto put16 = [&](int64_t v) {
    out += static_cast<char>((v >> 8) & 0xFF);
    out += static_cast<char>(v & 0xFF);
  };
  if (x.nan) {
    put16(0), put16(0), put16(0xC000), put16(0);
    return Value::bytes(std::move(out));
  }
  Groups g = groups(x.d);
  put16(static_cast<int64_t>(g.digits.size()));
  put16(g.weight);
  put16(rt::is_negative(x.d.unscaled) ? 0x4000 : 0);
  put16(x.d.scale);
  for (int64_t d : g.digits) put16(d);
  return Value::bytes(std::move(out));
}

}  // namespace pg_library
