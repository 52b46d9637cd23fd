// Display texts, exact decimals and the shared colour and key helpers (see
// support.h). Decimals compute in GMP through rt::Mpz; nothing goes through
// binary floating point.
#include "document/rich/support.h"

#include <string>

#include "document/rich/nodes.h"
#include "value/bigint.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar::rich {

namespace node = rt::node;
using node::NodeKind;

namespace {

// The exponent must not be negative: just the upper bound is tested, and the cast to unsigned
// would turn a negative value into a huge one. The limit is tested before GMP allocates anything.
void pow10(rt::Mpz& out, int64_t exponent) {
  if (exponent > kDecimalExponentLimit) rt::fail("decimal exponent limit");
  mpz_ui_pow_ui(out, 10, static_cast<unsigned long>(exponent));
}

// The integer of an item of a decimal fraction (f_ss_int).
Value fraction_part(const ValueList& items, size_t index) {
  if (index >= items.size()) rt::fail("index out of bounds");
  Value v;
  if (!int_value(items[index], v)) rt::fail("expected integer");
  return v;
}

// Refuses an exponent that does not fit int64 before looking at n, then bounds it on both sides.
// number_of relies on this when it negates the exponent into a scale.
int64_t bounded_exponent(const Value& e) {
  int64_t n = 0;
  if (!rt::to_int64(e, n) || n > kDecimalExponentLimit || n < -kDecimalExponentLimit) {
    rt::fail("decimal exponent limit");
  }
  return n;
}

}  // namespace

// Reads through annotations first, then picks by node kind. Kinds and tags without a case of their
// own fall out of the switch to the placeholder, so an unfamiliar node is shown as preserved and
// does not fail.
Value display(const Value& n) {
  const Value& s = strip(n);
  switch (node::kind_of(s)) {
    case NodeKind::Text:
    case NodeKind::Int: return rt::r_get(s, Value::native(1));
    case NodeKind::Null:
    case NodeKind::Absent: return empty_text();
    case NodeKind::Bool:
      return constant(rt::truth(rt::r_get(s, Value::native(1))) ? "true" : "false");
    case NodeKind::Tagged: {
      if (node::tag_is(s, node::kTagDecimal)) {
        Decimal d;
        // The returned bool can be ignored, since a node with the decimal tag either fills d or
        // fails. A malformed fraction therefore raises an error here and does not reach the
        // placeholder.
        number_of(s, d);
        return Value::text(decimal_text(d));
      }
      if (node::tag_is(s, node::kTagSymbol) || node::tag_is(s, node::kTagTemporal)) {
        return rt::r_get(s.items()[2], Value::native(1));
      }
      break;
    }
    default: break;
  }
  return constant("[preserved content]");
}

Value display_text(const Value& n) { return rt::r_text(display(n)); }

// out is written only on the paths that return true, so a caller must test the result before
// reading it.
bool number_of(const Value& n, Decimal& out) {
  const Value& s = strip(n);
  switch (node::kind_of(s)) {
    case NodeKind::Null:
    case NodeKind::Text:
    case NodeKind::Bool: return false;
    case NodeKind::Int:
      int_value(s, out.unscaled);
      out.scale = 0;
      return true;
    case NodeKind::Tagged: {
      if (const Value* content = tagged_content(s, node::kTagDecimal)) {
        const ValueList* items = seq_items(*content);
        if (!items) rt::fail("expected list");
        // The exponent comes first and the mantissa second: [-2, 314] becomes unscaled 314 with
        // scale 2, that is 3.14.
        Value e = fraction_part(*items, 0);
        Value m = fraction_part(*items, 1);
        int64_t exponent = bounded_exponent(e);
        // A scale may not be negative, so a positive exponent is multiplied into the integer: [3,
        // 5] becomes unscaled 5000 with scale 0. Zero and negative exponents keep the mantissa as
        // it is.
        if (exponent > 0) {
          rt::Mpz scaled(m), power;
          pow10(power, exponent);
          mpz_mul(scaled, scaled, power);
          out.unscaled = rt::integer_from_mpz(scaled);
          out.scale = 0;
        } else {
          out.unscaled = m;
          out.scale = -exponent;
        }
        return true;
      }
      if (node::tag_is(s, node::kTagTemporal)) return false;
      // Four error symbols count as values that are not numbers. Any other symbol or tag goes on
      // to the failure at the end.
      std::string_view w = word(s);
      if (w == "div-zero" || w == "value" || w == "na" || w == "num") return false;
      break;
    }
    default: break;
  }
  rt::fail("invalid spreadsheet value; validate the structural contract first");
}

// Collects the digits without the point and counts those after it, so "-12.50" gives unscaled
// -1250 with scale 2; the trailing zero is kept. ".5" and "5." are accepted, while "-" or "."
// alone has no digit and is refused.
Decimal parse_number(const Value& text) {
  std::u32string points = rt::text_code_points(rt::r_text(text));
  if (points.empty()) rt::fail("Enter a number");
  bool negative = false, point = false, digit = false;
  int64_t decimals = 0;
  std::string digits;
  for (size_t i = 0; i < points.size(); ++i) {
    char32_t c = points[i];
    // A minus sign counts only in first place; anywhere else it ends in the grouping-separator
    // message.
    if (c == U'-' && i == 0) {
      negative = true;
    } else if (c == U'.') {
      if (point) rt::fail("Only one decimal point is allowed");
      point = true;
    } else if (c >= U'0' && c <= U'9') {
      digits.push_back(static_cast<char>(c));
      if (point) ++decimals;
      digit = true;
    } else {
      rt::fail("Use decimal digits without grouping separators");
    }
  }
  if (!digit) rt::fail("Enter a number");
  if (decimals > kDecimalExponentLimit) rt::fail("decimal exponent limit");
  rt::Mpz m;
  mpz_set_str(m, digits.c_str(), 10);
  if (negative) mpz_neg(m, m);
  return Decimal{rt::integer_from_mpz(m), decimals};
}

std::string decimal_text(const Decimal& d) {
  rt::Mpz u(d.unscaled);
  bool negative = mpz_sgn(u.get()) < 0;
  mpz_abs(u, u);
  std::string digits = rt::mpz_decimal(u);
  auto scale = static_cast<size_t>(d.scale);
  // Pads so that one digit is left before the point: unscaled 5 with scale 2 becomes "005", then
  // "0.05". The sign is added last so that the zeros go behind it.
  if (digits.size() <= scale) digits.insert(0, scale + 1 - digits.size(), '0');
  if (scale > 0) digits.insert(digits.size() - scale, 1, '.');
  if (negative) digits.insert(0, 1, '-');
  return digits;
}

// Stops at scale 0, so zeros of the whole part stay: 1500 with scale 3 gives "1.5", but 1200 with
// scale 1 gives "120". Zero skips the loop and drops its scale at once, giving "0".
std::string trimmed_decimal_text(const Decimal& d) {
  rt::Mpz u(d.unscaled);
  int64_t scale = d.scale;
  // Work on the magnitude: the sign never decides which zeros trail.
  while (scale > 0 && mpz_sgn(u.get()) != 0 && mpz_divisible_ui_p(u, 10)) {
    mpz_divexact_ui(u, u, 10);
    --scale;
  }
  if (mpz_sgn(u.get()) == 0) scale = 0;
  return decimal_text(Decimal{rt::integer_from_mpz(u), scale});
}

Decimal decimal_mul(const Decimal& a, const Decimal& b) {
  // The scales add up, as in 1.5 x 0.25 = 375 with scale 3, so the sum is held to the limit before
  // the product is computed. Trailing zeros of the product are not removed.
  if (a.scale + b.scale > kDecimalExponentLimit) rt::fail("decimal exponent limit");
  rt::Mpz x(a.unscaled), y(b.unscaled);
  mpz_mul(x, x, y);
  return Decimal{rt::integer_from_mpz(x), a.scale + b.scale};
}

// Brings both scales and the wanted one into a single integer division: n = a x 10^(b.scale +
// scale) over d = b x 10^a.scale. For 1 / 8 at scale 2 that is 100 / 8.
Decimal decimal_div_half_even(const Decimal& a, const Decimal& b, int64_t scale) {
  rt::Mpz n(a.unscaled), d(b.unscaled), power;
  if (mpz_sgn(d.get()) == 0) rt::fail("division by zero");
  pow10(power, b.scale + scale);
  mpz_mul(n, n, power);
  pow10(power, a.scale);
  mpz_mul(d, d, power);
  // Moves the sign to n, because the comparison of the doubled remainder with d below needs a
  // positive divisor.
  if (mpz_sgn(d.get()) < 0) {
    mpz_neg(n, n);
    mpz_neg(d, d);
  }
  bool negative = mpz_sgn(n.get()) < 0;
  mpz_abs(n, n);
  rt::Mpz q, r;
  mpz_tdiv_qr(q, r, n, d);
  // Comparing twice the remainder with d finds a tie exactly. 100 / 8 leaves 12 rest 4, a tie with
  // an even quotient, so 0.12; 300 / 8 leaves 37 rest 4, an odd one, so 0.38. The sign returns
  // afterwards, so negative values round alike.
  mpz_mul_2exp(r, r, 1);
  int c = mpz_cmp(r, d);
  if (c > 0 || (c == 0 && mpz_odd_p(q.get()))) mpz_add_ui(q, q, 1);
  if (negative) mpz_neg(q, q);
  return Decimal{rt::integer_from_mpz(q), scale};
}

// The branch for big integers has no answer for zero and relies on zero being held as a native
// value.
int decimal_sign(const Decimal& d) {
  if (d.unscaled.is_native()) return d.unscaled.as_native() > 0 ? 1 : (d.unscaled.as_native() < 0 ? -1 : 0);
  return rt::is_negative(d.unscaled) ? -1 : 1;
}

Value paint(const Value& colour) {
  if (colour.is_text() && colour.text_view() == "none") return node::symbol("none");
  // The length is tested before the first character is read, so an empty text is refused without
  // being indexed.
  bool ok = colour.is_text() && colour.text_view().size() == 7 && colour.text_view()[0] == '#';
  if (ok) {
    for (char c : colour.text_view().substr(1)) {
      bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      if (!hex) ok = false;
    }
  }
  if (!ok) rt::fail("Use a six-digit colour");
  return node::text(colour);
}

Value without_keys(const Value& map, const std::vector<std::string_view>& keys) {
  std::vector<const Value*> layers;
  const Value* current = &map;
  // Collects the layers from the outside in, as pointers into the input, until a node without an
  // annotation is reached.
  while (const ValueList* items = annotated_items(*current)) {
    layers.push_back(current);
    current = &(*items)[1];
  }
  ValueList kept;
  if (const ValueList* pairs = map_pairs(*current)) {
    for (const Value& p : *pairs) {
      const Value* k = pair_key(p);
      bool drop = false;
      // A pair whose key is not a text is kept, and every pair with a matching key goes, repeated
      // ones included. A node that is not a map ends up as an empty map.
      for (std::string_view key : keys) drop = drop || (k && k->text_view() == key);
      if (!drop) kept.push_back(p);
    }
  }
  Value result = node::map(std::move(kept));
  // Wraps from the innermost layer outwards, so the annotations come back in their old order, each
  // with its own tag and first item.
  for (size_t i = layers.size(); i-- > 0;) {
    const Value& layer = *layers[i];
    result = node::tagged(layer.items()[1], node::seq({(*annotated_items(layer))[0], std::move(result)}));
  }
  return result;
}

}  // namespace velmar::rich
