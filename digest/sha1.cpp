// SHA-1 (FIPS 180-4 6.1): the compression over 64-byte blocks. The 16
// big-endian block words are extended to 80 in a ring of 16 with the one-bit
// rotation of W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16]; steps 0-19, 20-39, 40-59
// and 60-79 use Ch, Parity, Maj and Parity with the four constants of 4.2.1.
#include <bit>

#include "digest/internal/frame.h"

namespace pg_library::detail {

void sha1_blocks(uint32_t* state, const uint8_t* data, size_t count) noexcept {
  for (; count > 0; --count, data += 64) {
    uint32_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = load_be32(data + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int t = 0; t < 80; ++t) {
      if (t >= 16) {
        w[t & 15] = std::rotl(w[(t - 3) & 15] ^ w[(t - 8) & 15] ^ w[(t - 14) & 15] ^ w[t & 15], 1);
      }
      uint32_t f, k;
      if (t < 20) {
        f = (b & c) ^ (~b & d);
        k = 0x5a827999u;
      } else if (t < 40) {
        f = b ^ c ^ d;
        k = 0x6ed9eba1u;
      } else if (t < 60) {
        f = (b & c) ^ (b & d) ^ (c & d);
        k = 0x8f1bbcdcu;
      } else {
        f = b ^ c ^ d;
        k = 0xca62c1d6u;
      }
      uint32_t temp = std::rotl(a, 5) + f + e + k + w[t & 15];
      e = d;
      d = c;
      c = std::rotl(b, 30);
      b = a;
      a = temp;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
  }
}

}  // namespace pg_library::detail
