// Value input and display. Numbers are read digit by digit with the first
// refusal winning; a number's digits are kept as text, so any length is
// accepted without arithmetic. Decimal fractions print as the spreadsheet's
// exact decimals do; one whose exponent lies beyond the digit limit of
// document numbers shows as preserved content, so that showing a value can
// neither fail nor exhaust memory.
#include "document/kernel/display.h"

#include <algorithm>
#include <string>
#include <vector>

#include "document/kernel/paths.h"
#include "value/budget.h"
#include "value/decimal.h"
#include "value/generated/records.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;
using rt::ValueList;
namespace node = rt::node;
namespace nd = rt::rec::node;
namespace fraction = rt::rec::decimal_fraction;

namespace {

const char* const kPreserved = "[preserved content]";

Value text_of(const char* s) { return Value::text(s); }

// The integer written in an "int" node's payload ("expected integer" for any
// other node, "invalid integer spelling" for a non-canonical payload).
Value int_node_value(const Value& n) {
  if (!node::is(n, node::NodeKind::Int)) rt::fail("expected integer");
  return rt::r_decimal(rt::r_get(n, Value::native(nd::kPayload)));
}

// Display of a decimal fraction [exponent, mantissa].
Value decimal_display(const Value& tagged) {
  const Value& content = node::tag_content(tagged);
  const Value parts = rt::r_get(content, Value::native(nd::kPayload));
  Value exponent = int_node_value(rt::r_get(parts, Value::native(fraction::kExponent)));
  Value mantissa = int_node_value(rt::r_get(parts, Value::native(fraction::kMantissa)));
  // A synced document may carry any exponent: beyond the digits a document
  // number may have, the number is preserved rather than printed.
  int64_t e = 0;
  if (!rt::to_int64(exponent, e) || e > kDigitLimit || e < -kDigitLimit) return text_of(kPreserved);
  if (e > 0) return Value::text(decimal_text(Decimal{rt::r_mul(mantissa, pow10(e)), 0}));
  return Value::text(decimal_text(Decimal{mantissa, -e}));
}

}  // namespace

size_t code_point_count(const Value& text) {
  const Value& t = rt::r_text(text);
  if (t.text_object().lone_surrogate) rt::fail("invalid Unicode scalar");
  return t.text_object().points;
}

bool has_content(const Value& text) {
  for (char c : rt::r_text(text).text_view()) {
    if (c != '\t' && c != '\n' && c != '\r' && c != ' ') return true;
  }
  return false;
}

Value f_vk_number(const Value& text) {
  if (code_point_count(text) == 0) rt::fail("Enter a number");
  std::string_view s = text.text_view();
  bool negative = false;
  bool point = false;
  bool digit = false;
  int64_t decimals = 0;
  std::string mantissa;  // significant digits, leading zeros dropped
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '-' && i == 0) {
      negative = true;
    } else if (c == '.') {
      if (point) rt::fail("Only one decimal point is allowed");
      point = true;
    } else if (c >= '0' && c <= '9') {
      if (!mantissa.empty() || c != '0') mantissa += c;
      if (point) ++decimals;
      digit = true;
    } else {
      // Any other code point, a non-ASCII one included (its first byte is
      // already outside the accepted set).
      rt::fail("Use decimal digits without grouping separators");
    }
  }
  if (!digit) rt::fail("Enter a number");
  // The canonical decimal text of the mantissa: a negative zero is 0.
  std::string canonical;
  if (mantissa.empty()) {
    canonical.push_back('0');
  } else {
    if (negative) canonical.push_back('-');
    canonical += mantissa;
  }
  if (!point) return node::integer_text(canonical);
  std::string exponent = decimals > 0 ? std::to_string(-decimals) : std::string(1, '0');
  return node::tagged(node::kTagDecimal,
                      node::seq({node::integer_text(exponent), node::integer_text(canonical)}));
}

Value number_text(std::string_view decimal) { return f_vk_number(Value::text(decimal)); }

Value f_vk_value(const Value& type, const Value& input) {
  std::string_view word = rt::r_text(type).text_view();
  rt::r_text(input);
  if (word == "text") return node::text(input);
  if (input.text_view().empty()) return node::null();
  if (word == "number") return f_vk_number(input);
  if (word == "boolean") {
    if (input.text_view() == "true") return node::boolean(true);
    if (input.text_view() == "false") return node::boolean(false);
    rt::fail("Enter true or false");
  }
  rt::fail("This value type is read-only in the comparison client");
}

Value f_vk_display(const Value& n) {
  const Value& v = strip_annotations(n);
  switch (node::kind_of(v)) {
    case node::NodeKind::Text:
    case node::NodeKind::Int: return rt::r_text(rt::r_get(v, Value::native(nd::kPayload)));
    case node::NodeKind::Null:
    case node::NodeKind::Absent: return Value::text("");
    case node::NodeKind::Bool:
      return text_of(rt::truth(rt::r_get(v, Value::native(nd::kPayload))) ? "true" : "false");
    case node::NodeKind::Tagged:
      if (node::tag_is(v, node::kTagDecimal)) return decimal_display(v);
      if (node::tag_is(v, node::kTagTemporal) || node::tag_is(v, node::kTagSymbol)) {
        return rt::r_text(rt::r_get(node::tag_content(v), Value::native(nd::kPayload)));
      }
      return text_of(kPreserved);
    default: return text_of(kPreserved);
  }
}

Value display_key(const Value& n, std::string_view key) { return f_vk_display(vk_get(n, key)); }

Value f_vk_order(const Value& entries, const Value& field) {
  const ValueList& input = rt::r_list(entries).items();
  if (input.size() < 2) return Value::list(ValueList(input));
  // Every entry's field is read once, in input order, before sorting; a
  // missing field fails with "index out of bounds" (["absent"] has no slot 1).
  std::vector<std::pair<Value, size_t>> keyed;
  keyed.reserve(input.size());
  rt::Budget work = rt::Budget::unbounded();
  for (size_t i = 0; i < input.size(); ++i) {
    work.spend();
    Value found = f_vk_get(rt::r_get(input[i], Value::native(nd::kPayload)), field);
    keyed.emplace_back(rt::r_decimal(rt::r_get(found, Value::native(nd::kPayload))), i);
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    return rt::compare_integers(a.first, b.first) < 0;
  });
  ValueList out;
  out.reserve(input.size());
  for (const auto& k : keyed) out.push_back(input[k.second]);
  return Value::list(std::move(out));
}

}  // namespace velmar
