// Float values: the rules that give every float one canonical bit pattern.
//
// A float lives in a node as IEEE 754 bits of 16, 32 or 64 bits. Canonical
// bits use the narrowest width that holds the value exactly, keep infinities
// at 16 bits and NaN only as 7E00. Typed-array elements follow the weaker
// rule: any value of their width, NaN only as the quiet NaN without payload.
// Everything here is integer arithmetic on the bit patterns; no machine
// floating point is used, so the results are exact on every platform.
#include <bit>

#include "value/bigint.h"
#include "value/cbor.h"
#include "value/cbor_detail.h"
#include "value/node.h"
#include "value/runtime.h"

namespace rt {

namespace {

// The three IEEE binary formats by byte width.
struct Format {
  unsigned fraction_bits;  // m
  uint64_t all_ones;       // A, the exponent field of infinities and NaN
  int64_t bias;
};

bool format_of(size_t bytes, Format& f) noexcept {
  switch (bytes) {
    case 2: f = {10, 31, 15}; return true;
    case 4: f = {23, 255, 127}; return true;
    case 8: f = {52, 2047, 1023}; return true;
    default: return false;
  }
}

// Whether S * 2^X is exact in a binary format of precision p whose normal
// exponents reach emax, subnormals included.
bool fits(uint64_t s, int64_t x, int64_t p, int64_t emax) noexcept {
  if (s == 0) return true;
  int zeros = std::countr_zero(s);
  s >>= zeros;
  x += zeros;
  int64_t bits = 64 - std::countl_zero(s);
  if (bits > p) return false;
  if (x < 2 - emax - p) return false;
  return x + bits - 1 <= emax;
}

}  // namespace

namespace cbor {

namespace {

// The float rules on bits already read as one word; inlined with a constant
// width, the format's fields are constants too.
inline bool float_word_valid(uint64_t b, size_t length, bool strict) noexcept {
  Format f;
  if (!format_of(length, f)) return false;
  uint64_t fraction = b & ((uint64_t{1} << f.fraction_bits) - 1);
  uint64_t exponent = (b >> f.fraction_bits) & f.all_ones;
  if (exponent == f.all_ones) {
    if (strict && length != 2) return false;
    if (fraction != 0) return b == (f.all_ones << f.fraction_bits) + (uint64_t{1} << (f.fraction_bits - 1));
    return true;
  }
  if (!strict || length == 2) return true;
  uint64_t s = fraction;
  int64_t x = 1 - f.bias - f.fraction_bits;
  if (exponent != 0) {
    s = fraction + (uint64_t{1} << f.fraction_bits);
    x = static_cast<int64_t>(exponent) - f.bias - f.fraction_bits;
  }
  // A value that 16 bits hold also fits 32, so one narrower test suffices.
  if (length == 8) return !fits(s, x, 24, 127);
  return !fits(s, x, 11, 15);
}

}  // namespace

bool float_bits_valid(const unsigned char* bits, size_t length, bool strict) noexcept {
  uint64_t b = 0;
  for (size_t i = 0; i < length && i < 8; ++i) b = (b << 8) | bits[i];
  return float_word_valid(b, length, strict);
}

namespace {

// Big-endian elements of one width, tested with the non-strict rule: a NaN
// (all exponent bits set, some fraction bit set) must be the positive quiet
// NaN without payload, and every other pattern passes.
template <typename Bits>
bool elements_valid(const unsigned char* p, size_t count, Bits infinity, Bits quiet_nan) noexcept {
  constexpr Bits magnitude = static_cast<Bits>(~Bits{0}) >> 1;
  for (size_t i = 0; i < count; ++i, p += sizeof(Bits)) {
    Bits b = 0;
    for (size_t k = 0; k < sizeof(Bits); ++k) b = static_cast<Bits>(b << 8 | p[k]);
    if ((b & magnitude) > infinity && b != quiet_nan) return false;
  }
  return true;
}

}  // namespace

bool float_elements_valid(const unsigned char* elements, size_t length, size_t width) noexcept {
  switch (width) {
    case 2: return elements_valid<uint16_t>(elements, length / 2, 0x7C00, 0x7E00);
    case 4: return elements_valid<uint32_t>(elements, length / 4, 0x7F800000, 0x7FC00000);
    case 8: return elements_valid<uint64_t>(elements, length / 8, 0x7FF0000000000000, 0x7FF8000000000000);
    default: return false;
  }
}

size_t float_encoding(char* out, const Value& node) {
  if (!node.is_list()) fail("expected list");  // as r_list
  const ValueList& items = node.items();
  if (items.size() != 3) fail("float node arity");
  const Value& width = items[1];
  size_t length = 0;
  char initial = 0;
  static const Object* const kWidths[] = {node::interned("f16").object(), node::interned("f32").object(),
                                           node::interned("f64").object()};
  if (width.is_text() && width.object() == kWidths[0]) {
    length = 2;
    initial = static_cast<char>(0xF9);
  } else if (width.is_text() && width.object() == kWidths[1]) {
    length = 4;
    initial = static_cast<char>(0xFA);
  } else if (width.is_text() && width.object() == kWidths[2]) {
    length = 8;
    initial = static_cast<char>(0xFB);
  } else if (width.is_text()) {
    std::string_view w = width.text_view();
    if (w == "f16") {
      length = 2;
      initial = static_cast<char>(0xF9);
    } else if (w == "f32") {
      length = 4;
      initial = static_cast<char>(0xFA);
    } else if (w == "f64") {
      length = 8;
      initial = static_cast<char>(0xFB);
    }
  }
  if (length == 0) fail("unsupported float width");
  std::string_view hex_bits = r_text(items[2]).text_view();
  if (hex_bits.size() != 2 * length) {
    // The digits are read before the width is compared.
    std::string bits;
    if (!unhex(hex_bits, bits)) fail("invalid hexadecimal bytes");
    fail("float payload width");
  }
  uint64_t bits;
  if (!hex_word(hex_bits, bits)) fail("invalid hexadecimal bytes");
  bool canonical = length == 2   ? float_word_valid(bits, 2, true)
                   : length == 4 ? float_word_valid(bits, 4, true)
                                 : float_word_valid(bits, 8, true);
  if (!canonical) fail("noncanonical float");
  out[0] = initial;
  for (size_t i = 0; i < length; ++i) out[length - i] = static_cast<char>(bits >> (8 * i));
  return 1 + length;
}

}  // namespace cbor

Value f_float_valid(const Value& bits, const Value& strict) {
  std::string_view b = r_bytes(bits).bytes_view();
  bool s = truth(strict);
  return Value::boolean(
      cbor::float_bits_valid(reinterpret_cast<const unsigned char*>(b.data()), b.size(), s));
}

Value f_float_fits(const Value& significand, const Value& exponent, const Value& precision,
                   const Value& largest_exponent) {
  r_int(significand);
  r_int(exponent);
  r_int(precision);
  r_int(largest_exponent);
  int64_t s, x, p, emax;
  if (significand.is_native() && exponent.is_native() && to_int64(precision, p) &&
      to_int64(largest_exponent, emax) && p > 0 && p < 64 && emax > 0 && emax < (int64_t{1} << 32)) {
    s = significand.as_native();
    x = exponent.as_native();
    if (s >= 0) return Value::boolean(fits(static_cast<uint64_t>(s), x, p, emax));
  }
  // The general case, on integers of any size.
  Mpz m(significand);
  if (mpz_sgn(m.get()) == 0) return Value::boolean(true);
  mp_bitcnt_t zeros = mpz_scan1(m, 0);
  mpz_fdiv_q_2exp(m, m, zeros);
  Value shifted = r_add(exponent, Value::integer(static_cast<int64_t>(zeros)));
  Value bits = Value::integer(static_cast<int64_t>(mpz_sizeinbase(m, 2)));
  if (lt(precision, bits)) return Value::boolean(false);
  Value lowest = r_sub(r_sub(Value::native(2), largest_exponent), precision);
  if (lt(shifted, lowest)) return Value::boolean(false);
  Value top = r_sub(r_add(shifted, bits), Value::native(1));
  return Value::boolean(!lt(largest_exponent, top));
}

Value f_float_encoding(const Value& node) {
  char out[9];
  size_t length = cbor::float_encoding(out, node);
  return Value::list({Value::bytes(std::string_view(out, 1)), Value::bytes(std::string_view(out + 1, length - 1))});
}

}  // namespace rt
