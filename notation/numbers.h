// Exact number conversions of the notation: float bits of 16, 32 and 64 bits,
// decimal text to float bits with rounding to nearest, ties to even, the
// narrowest exact width of a float, and the writers of decimal fractions and
// floats. Results are bit-identical to exact big-integer arithmetic: decimal
// input goes through the correctly rounded std::from_chars, narrower widths
// are reached by exact integer rounding of the binary64 value, and float text
// tries the correctly rounded n-digit candidates of std::to_chars with the
// read-back test at the float's own width.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "notation/buffer.h"
#include "value/value.h"

namespace text {

// Bit patterns are held right-aligned in a uint64_t; width is 2, 4 or 8.
struct FloatFormat {
  int width;
  int fraction_bits;  // m
  int bias;           // B
  int all_ones;       // X
};
const FloatFormat& float_format(int width);

bool float_is_finite(uint64_t bits, int width) noexcept;
// The float of the width nearest to (-1)^sign * m * 2^e, ties to even, with
// gradual underflow and overflow to infinity (f_tx_ieee for dyadic values).
uint64_t round_dyadic(unsigned sign, uint64_t m, int e, int width) noexcept;
// The finite value of bits as sign, significand and power of two.
void float_dyadic(uint64_t bits, int width, unsigned& sign, uint64_t& m, int& e) noexcept;
// The binary64 bits of the exact value of finite bits of a narrower width.
uint64_t widen_to_binary64(uint64_t bits, int width) noexcept;
// The width's bits nearest to the binary64 value (an infinity stays one).
uint64_t narrow_binary64(uint64_t bits64, int width) noexcept;

// The binary64 bits nearest to a decimal literal of the form
// -?digits(.digits)?([eE][+-]?digits)? (f_tx_float_raw at width 8).
uint64_t decimal_to_binary64(std::string_view literal) noexcept;

// f_tx_float_node: the float node of binary64 bits in the narrowest width
// that holds the value exactly.
rt::Value f_tx_float_node(uint64_t bits64);

// f_fx_float: the notation text of float bits of the width, without suffix.
std::string f_fx_float(uint64_t bits, int width);
void append_float(uint64_t bits, int width, std::string& out);
// The same text written to buf, which must hold kFloatTextMax bytes; returns its length.
inline constexpr size_t kFloatTextMax = 32;
size_t float_text(uint64_t bits, int width, char* buf);

// f_fx_decimal: the text of mantissa * 10^exponent, both canonical decimal
// texts ("invalid integer spelling" otherwise).
std::string f_fx_decimal(std::string_view exponent, std::string_view mantissa);
void append_decimal(std::string_view exponent, std::string_view mantissa, TextBuffer& out);

// The bits of a width from their hexadecimal text (false when the text is
// not 2 * width hexadecimal digits).
bool hex_bits(std::string_view hex, int width, uint64_t& bits) noexcept;

}  // namespace text
