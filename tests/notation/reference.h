// A direct big-integer version of the notation's number algorithms, step by
// step as written (power-of-two search by doublings, rounding by division,
// candidates of 1 to 17 digits), to check the fast library against.
#pragma once

#include <cstdint>
#include <string>

#include "value/bigint.h"

namespace reference {

struct Parts {
  int sign;
  rt::Mpz numerator;
  rt::Mpz denominator;  // 0 for an infinity or a NaN
};

uint64_t ieee(int sign, const rt::Mpz& a, const rt::Mpz& b, int width);
Parts float_parts(uint64_t bits, int width);
uint64_t float_raw(int sign, const rt::Mpz& magnitude, const rt::Mpz& exponent, int width);
std::string float_text(uint64_t bits, int width);
// The float node's width and hexadecimal bits for binary64 bits.
std::string float_node(uint64_t bits64);

}  // namespace reference
