// Neighbouring rules that rich documents read through: the display text of a
// value node, the number of a value node as an exact decimal, number input,
// decimal text, and the colour and key helpers shared with drawings. They
// follow the kernel's, the spreadsheet's and the graphic code's rules and
// messages; they live here, under names of this area, until those areas
// offer them to the whole library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "value/value.h"

namespace velmar::rich {

using rt::Value;

// The largest decimal exponent a number may carry here: a power of ten is
// computed exactly, so an unbounded exponent would exhaust memory.
inline constexpr int64_t kDecimalExponentLimit = 1000000;

// An exact decimal: unscaled x 10^-scale, scale >= 0, never normalised.
struct Decimal {
  Value unscaled = Value::native(0);
  int64_t scale = 0;
};

// The display text of a node (the kernel's display rules): a text's text, an
// int's digits, a decimal fraction's plain decimal text, a bool's word, a
// symbol's or temporal's inner text, "" for null and absent, and
// "[preserved content]" for everything else. Annotations are stripped first.
Value display(const Value& node);
// The same, required to be a text ("expected text").
Value display_text(const Value& node);

// The spreadsheet reading of a node as a number: true with the decimal for an
// int node or a decimal fraction; false for the other spreadsheet values
// (null, text, bool, temporal, error symbol); fails "invalid spreadsheet
// value; validate the structural contract first" for anything else.
bool number_of(const Value& node, Decimal& out);

// Number input (the kernel's number rules) read straight into a decimal:
// "Enter a number", "Only one decimal point is allowed", "Use decimal digits
// without grouping separators".
Decimal parse_number(const Value& text);

// Plain decimal text: at least one digit before the point, exactly scale
// digits after it, "-" for a negative value.
std::string decimal_text(const Decimal& d);
// Trailing fraction zeros removed, then the plain decimal text.
std::string trimmed_decimal_text(const Decimal& d);

Decimal decimal_mul(const Decimal& a, const Decimal& b);
// a / b at the scale, rounded half-even once; b must not be zero.
Decimal decimal_div_half_even(const Decimal& a, const Decimal& b, int64_t scale);
// -1, 0 or 1 for the sign of the value.
int decimal_sign(const Decimal& d);

// The graphic code's colour rule: "none" gives the symbol node "none";
// otherwise "#" and six hexadecimal digits, kept as given, else "Use a
// six-digit colour".
Value paint(const Value& colour);

// A map node (seen through its annotation layers, which are kept) without the
// pairs whose text key is one of the keys.
Value without_keys(const Value& map, const std::vector<std::string_view>& keys);

}  // namespace velmar::rich
