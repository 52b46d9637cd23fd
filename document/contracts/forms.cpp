// Text forms and number shapes: layout tests of digits and separators only.
// No calendar is consulted and no range is checked (24:00 is a time).
//
// Every code point of a text that has a form is an ASCII digit or one of
// "-:.TZ+ ", so a text with any other code point has no form, and within an
// ASCII text a byte position is a code-point position.
#include <string>

#include "document/contracts/rules.h"
#include "document/contracts/validate.h"
#include "document/kernel/kernel.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;
namespace node = rt::node;

namespace {

// The length test comes first, so no byte past the end is read and a text that is too short simply
// fails. Callers can probe at fixed offsets without testing the length themselves.
bool f_vv_digit_run(std::string_view s, size_t start, size_t n) {
  if (s.size() < start + n) return false;
  for (size_t i = start; i < start + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

bool f_vv_point_is(std::string_view s, size_t i, char c) { return i < s.size() && s[i] == c; }

// Tests a prefix only: "2024-05-17" passes as well as "2024-05", so a caller that wants nothing
// more must also compare the length.
bool f_vv_month(std::string_view s) {
  return f_vv_digit_run(s, 0, 4) && f_vv_point_is(s, 4, '-') && f_vv_digit_run(s, 5, 2);
}

bool f_vv_day(std::string_view s) {
  return f_vv_month(s) && f_vv_point_is(s, 7, '-') && f_vv_digit_run(s, 8, 2);
}

// The position just after a clock HH:MM[:SS[.F+]] that begins at `s`, or -1.
int64_t f_vv_clock(std::string_view t, size_t s) {
  // Traced on "09:30:15.25" from 0: e is 5 after the minutes, 8 after the seconds, 9 after the
  // first fraction digit's point, and the digits then carry it to 11.
  if (!f_vv_digit_run(t, s, 2) || !f_vv_point_is(t, s + 2, ':') || !f_vv_digit_run(t, s + 3, 2)) return -1;
  size_t e = s + 5;
  // Without a second colon the clock ends here. What follows is not judged; the caller compares
  // the returned position with the length or reads a zone there.
  if (!f_vv_point_is(t, e, ':')) return static_cast<int64_t>(e);
  if (!f_vv_digit_run(t, e + 1, 2)) return -1;
  e += 3;
  if (!f_vv_point_is(t, e, '.')) return static_cast<int64_t>(e);
  if (!f_vv_digit_run(t, e + 1, 1)) return -1;
  ++e;
  while (f_vv_digit_run(t, e, 1)) ++e;
  return static_cast<int64_t>(e);
}

bool is_ascii(std::string_view s) {
  for (char c : s) {
    // The cast matters where char is signed: a byte of 0x80 or above would be negative and never
    // reach the bound.
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Zero has no digits and a sign is not one: "0" gives 0 and "-120" gives 3.
size_t digit_count(std::string_view decimal) {
  if (decimal == "0") return 0;
  return decimal.size() - (!decimal.empty() && decimal[0] == '-' ? 1 : 0);
}

}  // namespace

bool vv_form(std::string_view t, std::string_view form) {
  if (!is_ascii(t)) return false;
  const auto length = static_cast<int64_t>(t.size());
  if (form == "time") return f_vv_clock(t, 0) == length;
  if (form == "month") return f_vv_month(t) && t.size() == 7;
  if (!f_vv_day(t)) return false;
  if (form == "date") return t.size() == 10;
  if (!f_vv_point_is(t, 10, 'T') && !f_vv_point_is(t, 10, ' ')) return false;
  int64_t e = f_vv_clock(t, 11);
  if (e < 0) return false;
  if (form == "local") return e == length;
  // A name that matched no test above also ends here, where a zone is required. For
  // "2024-05-17T10:20+02:00", e is 16 and the offset takes six more, which is the length of 22.
  auto at = static_cast<size_t>(e);
  if (f_vv_point_is(t, at, 'Z')) return length == e + 1;
  if (!f_vv_point_is(t, at, '+') && !f_vv_point_is(t, at, '-')) return false;
  return length == e + 6 && f_vv_digit_run(t, at + 1, 2) && f_vv_point_is(t, at + 3, ':') &&
         f_vv_digit_run(t, at + 4, 2);
}

Value f_vv_form(const Value& text, const Value& form) {
  return Value::boolean(vv_form(rt::r_text(text).text_view(), rt::r_text(form).text_view()));
}

Value f_vv_digit_count(const Value& decimal) {
  return Value::integer(static_cast<int64_t>(digit_count(rt::r_text(decimal).text_view())));
}

// Returns [digits before the point, decimal places], or an empty list for a node that is neither
// an integer nor a well-formed decimal of [exponent, mantissa].
Value f_vv_number(const Value& n) {
  auto shape = [](Value digits, Value places) { return Value::list({std::move(digits), std::move(places)}); };
  if (node::kind_of(n) == node::NodeKind::Int) {
    int_node_value(n);
    return shape(Value::integer(static_cast<int64_t>(digit_count(node::payload(n).text_view()))),
                 Value::native(0));
  }
  if (!node::tag_is(n, node::kTagDecimal)) return Value::list();
  const Value& payload = node::tag_content(n);
  if (node::kind_of(payload) != node::NodeKind::Seq) return Value::list();
  const rt::ValueList& operands = node_items(payload);
  if (operands.size() != 2) return Value::list();
  Value exponent = int_node_value(operands[0]);
  Value mantissa = int_node_value(operands[1]);
  if (exponent.is_null() || mantissa.is_null()) return Value::list();
  Value n_digits = Value::integer(static_cast<int64_t>(digit_count(node::payload(operands[1]).text_view())));
  const bool negative = rt::is_negative(exponent);
  Value places = negative ? rt::negate(exponent) : Value::native(0);
  // Zero is settled before the exponent is added; otherwise a mantissa of 0 with exponent 3 would
  // count as three digits.
  if (rt::compare_integers(n_digits, Value::native(0)) == 0) return shape(Value::native(0), places);
  if (!negative) return shape(rt::r_add(n_digits, exponent), Value::native(0));
  Value whole = rt::r_add(n_digits, exponent);
  // Mantissa 12345 with exponent -2 gives [3, 2]. Mantissa 5 with exponent -3 gives a whole part
  // of -2, which is raised to 0, so the result is [0, 3].
  return shape(rt::is_positive(whole) ? whole : Value::native(0), places);
}

}  // namespace velmar
