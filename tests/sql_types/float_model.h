// A big-integer model of IEEE binary32 and binary64 arithmetic, rounding to
// nearest with ties to even, and of the decimal digits of a float; no
// machine floating point. Patterns are bit patterns in a uint64_t.
#pragma once

#include <gmp.h>

#include <cstdint>
#include <string>

namespace model {

struct Rounded {
  uint64_t bits;
  const char* status;
};
Rounded round(bool wide, int sign, const mpz_t n, const mpz_t d);

uint64_t add(bool wide, uint64_t a, uint64_t b);
uint64_t sub(bool wide, uint64_t a, uint64_t b);
uint64_t mul(bool wide, uint64_t a, uint64_t b);
uint64_t div(bool wide, uint64_t a, uint64_t b);
uint64_t sqrt(bool wide, uint64_t a);
uint64_t narrow(uint64_t binary64);
uint64_t from_int(bool wide, int64_t n);

// The fewest digits that read back to the pattern (digits x 10^exponent).
struct Digits {
  uint64_t digits;
  long exponent;
};
Digits shortest(bool wide, uint64_t bits);
// Exactly P correctly rounded digits; exponent of the last one.
std::string fixed(bool wide, uint64_t bits, int P, long& exponent);

}  // namespace model
