// A small deterministic generator for randomized tests: the same seed
// draws the same cases on every run.
#pragma once

#include <cstdint>

namespace test_support {

// xorshift64: draws(bound) gives a number below bound.
struct Draws {
  uint64_t x = 88172645463325252ull;
  uint64_t operator()(uint64_t bound) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x % bound;
  }
};

}  // namespace test_support
