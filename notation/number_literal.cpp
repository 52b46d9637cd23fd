// Number literals: -?digits(.digits)?([eE][+-]?digits)?f? in ASCII digits.
// Integers and decimal fractions keep every digit (their nodes are built from
// the digit text, with no arithmetic); a literal with the suffix "f" is read
// to the nearest binary64 value and stored in the narrowest exact width.
#include <algorithm>
#include <charconv>
#include <vector>

#include "notation/chars.h"
#include "notation/lexer.h"
#include "notation/nodes.h"
#include "notation/numbers.h"
#include "notation/records.h"
#include "value/bigint.h"
#include "value/node.h"
#include "value/runtime.h"

namespace text {

namespace {

bool ascii_digit(std::string_view s, size_t i) noexcept { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

size_t skip_digits(std::string_view s, size_t i) noexcept {
  while (ascii_digit(s, i)) ++i;
  return i;
}

std::string_view strip_zeros(std::string_view digits) noexcept {
  size_t i = 0;
  while (i + 1 < digits.size() && digits[i] == '0') ++i;
  return digits.substr(i);
}

// The mantissa digits (integer part and fraction) without leading zeros.
std::string magnitude_digits(std::string_view src, const NumberScan& n) {
  std::string digits(src.substr(n.int_begin, n.int_end - n.int_begin));
  digits.append(src.substr(n.frac_begin, n.frac_end - n.frac_begin));
  return std::string(strip_zeros(digits));
}

// The decimal exponent: the exponent part minus the number of fraction digits.
rt::Value decimal_exponent(std::string_view src, const NumberScan& n) {
  auto fraction = static_cast<int64_t>(n.frac_end - n.frac_begin);
  std::string_view exp = n.has_exponent ? strip_zeros(src.substr(n.exp_begin, n.exp_end - n.exp_begin)) : "0";
  if (exp.size() <= 17 && fraction < (int64_t{1} << 60)) {
    int64_t e = 0;
    std::from_chars(exp.data(), exp.data() + exp.size(), e);
    if (n.exponent_negative) e = -e;
    return rt::Value::integer(e - fraction);
  }
  rt::Value e = rt::decimal_value(exp);
  if (n.exponent_negative) e = rt::negate(e);
  return rt::r_sub(e, rt::Value::integer(fraction));
}

// ["int", t] over canonical decimal text; the table's node for a small value.
rt::Value int_node(std::string_view decimal, InternTable* shared) {
  if (shared && decimal.size() <= 4) {
    const bool minus = decimal[0] == '-';
    int64_t v = 0;
    for (size_t i = minus ? 1 : 0; i < decimal.size(); ++i) v = v * 10 + (decimal[i] - '0');
    if (minus) v = -v;
    if (v >= -InternTable::kSmallNegative && v < InternTable::kSmallPositive) {
      // Zigzag order (0, -1, 1, -2 ...), so that a text with only a few
      // small integers sets up only a few slots.
      const auto at = static_cast<size_t>(v >= 0 ? 2 * v : -2 * v - 1);
      std::vector<rt::Value>& small = shared->small_integers;
      if (at >= small.size()) small.resize(std::max(at + 1, std::max<size_t>(16, 2 * small.size())));
      rt::Value& node = small[at];
      if (node.is_null()) {
        node = integer_node(decimal);
      } else {
        rt::freeze_leaf(node);
      }
      return node;
    }
  }
  return integer_node(decimal);
}

}  // namespace

NumberScan f_tx_number(std::string_view s, size_t pos, int64_t offset) {
  NumberScan n;
  size_t i = pos;
  if (i < s.size() && s[i] == '-') {
    n.negative = true;
    ++i;
  }
  n.int_begin = i;
  i = skip_digits(s, i);
  n.int_end = i;
  if (i == n.int_begin) rt::fail_at("expected digit", offset);
  n.frac_begin = n.frac_end = i;
  if (i < s.size() && s[i] == '.' && ascii_digit(s, i + 1)) {
    n.frac_begin = i + 1;
    i = n.frac_end = skip_digits(s, i + 1);
    n.kind = TokenKind::Decimal;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    bool minus = false;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) {
      minus = s[j] == '-';
      ++j;
    }
    if (ascii_digit(s, j)) {
      n.has_exponent = true;
      n.exponent_negative = minus;
      n.exp_begin = j;
      i = n.exp_end = skip_digits(s, j);
      n.kind = TokenKind::Decimal;
    }
  }
  if (i < s.size() && s[i] == 'f') {
    ++i;
    n.kind = TokenKind::Float;
  }
  n.end = i;
  int64_t after = -1;
  if (i < s.size()) {
    size_t probe = i;
    after = decode_at(s, probe);
  }
  if (f_tx_word(after) || after == ':') rt::fail_at("malformed number", offset);
  return n;
}

bool number_is_zero(std::string_view src, const NumberScan& n) noexcept {
  for (size_t i = n.int_begin; i < n.int_end; ++i) {
    if (src[i] != '0') return false;
  }
  for (size_t i = n.frac_begin; i < n.frac_end; ++i) {
    if (src[i] != '0') return false;
  }
  return true;
}

rt::Value number_node(std::string_view src, const NumberScan& n, InternTable* shared) {
  if (n.kind == TokenKind::Float) return f_tx_float_node(decimal_to_binary64(number_text(src, n)));
  // The mantissa text is built after a one-byte gap, so that the sign can
  // go just before the digits that remain once leading zeros are stripped.
  std::string_view whole = src.substr(n.int_begin, n.int_end - n.int_begin);
  std::string_view fraction = src.substr(n.frac_begin, n.frac_end - n.frac_begin);
  char small[64];
  std::string large;
  size_t length = 1 + whole.size() + fraction.size();
  char* buffer = small;
  if (length > sizeof small) {
    large.resize(length);
    buffer = large.data();
  }
  whole.copy(buffer + 1, whole.size());
  fraction.copy(buffer + 1 + whole.size(), fraction.size());
  std::string_view digits = strip_zeros(std::string_view(buffer + 1, length - 1));
  char* start = buffer + (digits.data() - buffer);
  if (n.negative && digits != "0") *--start = '-';
  rt::Value mantissa = int_node(std::string_view(start, static_cast<size_t>(buffer + length - start)), shared);
  if (n.kind == TokenKind::Int) return mantissa;
  rt::Value exponent = decimal_exponent(src, n);
  rt::Value exponent_node;
  if (exponent.is_native()) {
    char text[24];
    auto written = std::to_chars(text, text + sizeof text, exponent.as_native());
    exponent_node = int_node(std::string_view(text, static_cast<size_t>(written.ptr - text)), shared);
  } else {
    exponent_node = rt::node::integer(exponent);
  }
  return tagged(rt::node::kTagDecimal,
                list_of(kind_name(rt::node::NodeKind::Seq), list_of(std::move(exponent_node), std::move(mantissa))));
}

rt::Value number_details(std::string_view src, const NumberScan& n, int64_t offset) {
  static const char* const kinds[] = {"int", "decimal", "float"};
  const char* kind = kinds[n.kind == TokenKind::Int ? 0 : n.kind == TokenKind::Decimal ? 1 : 2];
  auto end = offset + static_cast<int64_t>(n.end - (n.negative ? n.int_begin - 1 : n.int_begin));
  return make_number_details(end, rt::node::interned(kind), number_node(src, n), n.negative,
                             rt::decimal_value(magnitude_digits(src, n)), decimal_exponent(src, n));
}

}  // namespace text
