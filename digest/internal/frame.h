// The frame the six digests share: a chaining state of 32- or 64-bit words,
// fixed-size blocks, and the padding of RFC 1321 and FIPS 180-4 (the byte
// 0x80, zeros, then the message length in bits in a field of 8 or 16 bytes,
// little-endian for MD5, big-endian for the SHA family). Each algorithm
// supplies only its compression over whole blocks; `run` streams any number
// of chunks through it without joining them, so HMAC hashes its pad and the
// message without a copy.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "digest/digest.h"

namespace pg_library::detail {

inline uint32_t load_be32(const uint8_t* p) noexcept {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}
inline uint32_t load_le32(const uint8_t* p) noexcept {
  return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | uint32_t{p[0]};
}
inline uint64_t load_be64(const uint8_t* p) noexcept {
  return uint64_t{load_be32(p)} << 32 | load_be32(p + 4);
}

// The standards' constants; the cores and the constant tables read the same arrays.
extern const uint8_t kMd5Shift[64];
extern const uint32_t kMd5K[64];
extern const uint32_t kSha256K[64];
extern const uint64_t kSha512K[80];

inline constexpr std::array<uint32_t, 4> kMd5Initial = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
inline constexpr std::array<uint32_t, 5> kSha1Initial = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u,
                                                         0xc3d2e1f0u};
inline constexpr std::array<uint32_t, 8> kSha224Initial = {0xc1059ed8u, 0x367cd507u, 0x3070dd17u, 0xf70e5939u,
                                                           0xffc00b31u, 0x68581511u, 0x64f98fa7u, 0xbefa4fa4u};
inline constexpr std::array<uint32_t, 8> kSha256Initial = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                                                           0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};
inline constexpr std::array<uint64_t, 8> kSha384Initial = {
    0xcbbb9d5dc1059ed8ull, 0x629a292a367cd507ull, 0x9159015a3070dd17ull, 0x152fecd8f70e5939ull,
    0x67332667ffc00b31ull, 0x8eb44a8768581511ull, 0xdb0c2e0d64f98fa7ull, 0x47b5481dbefa4fa4ull};
inline constexpr std::array<uint64_t, 8> kSha512Initial = {
    0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull, 0x3c6ef372fe94f82bull, 0xa54ff53a5f1d36f1ull,
    0x510e527fade682d1ull, 0x9b05688c2b3e6c1full, 0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull};

// Compressions over `count` consecutive blocks.
void md5_blocks(uint32_t* state, const uint8_t* data, size_t count) noexcept;
void sha1_blocks(uint32_t* state, const uint8_t* data, size_t count) noexcept;
void sha256_blocks(uint32_t* state, const uint8_t* data, size_t count) noexcept;
void sha512_blocks(uint64_t* state, const uint8_t* data, size_t count) noexcept;

// HMAC with the pad width given apart from the algorithm: f_hs_hmac takes
// the width from the name alone, and a name outside the six pads to 64
// bytes while hashing with SHA-512.
std::string hmac_blocked(Algorithm algorithm, size_t block, std::string_view key, std::string_view message);

template <class W, size_t Words, size_t Block, size_t LengthBytes, bool Little,
          void (*Blocks)(W*, const uint8_t*, size_t) noexcept>
struct Frame {
  using Word = W;
  using State = std::array<W, Words>;
  static constexpr size_t kBlock = Block;
  static constexpr size_t kLengthBytes = LengthBytes;
  static constexpr bool kLittle = Little;
  static void blocks(W* state, const uint8_t* data, size_t count) noexcept { Blocks(state, data, count); }
};

using Md5Frame = Frame<uint32_t, 4, 64, 8, true, md5_blocks>;
using Sha1Frame = Frame<uint32_t, 5, 64, 8, false, sha1_blocks>;
using Sha256Frame = Frame<uint32_t, 8, 64, 8, false, sha256_blocks>;
using Sha512Frame = Frame<uint64_t, 8, 128, 16, false, sha512_blocks>;

// Hashes the chunks, joined, into `state` (which holds the start values) and
// pads the message as the frame's standard says.
template <class F>
void run(typename F::State& state, std::initializer_list<std::string_view> chunks) noexcept {
  constexpr size_t B = F::kBlock;
  uint8_t buffer[2 * B];
  size_t held = 0;
  uint64_t total = 0;
  for (std::string_view chunk : chunks) {
    total += chunk.size();
    auto p = reinterpret_cast<const uint8_t*>(chunk.data());
    size_t n = chunk.size();
    if (held > 0) {
      size_t take = std::min(n, B - held);
      std::memcpy(buffer + held, p, take);
      held += take;
      p += take;
      n -= take;
      if (held < B) continue;
      F::blocks(state.data(), buffer, 1);
      held = 0;
    }
    if (n >= B) {
      size_t whole = n / B;
      F::blocks(state.data(), p, whole);
      p += whole * B;
      n -= whole * B;
    }
    if (n > 0) std::memcpy(buffer, p, n);
    held = n;
  }
  buffer[held++] = 0x80;
  size_t end = held + F::kLengthBytes <= B ? B : 2 * B;
  std::memset(buffer + held, 0, end - held);
  // The length in bits: the low 64 bits, and above them (16-byte fields) the
  // three bits shifted out of the byte count.
  uint64_t low = total << 3, high = total >> 61;
  uint8_t* field = buffer + end - F::kLengthBytes;
  for (size_t i = 0; i < F::kLengthBytes; ++i) {
    size_t j = F::kLittle ? i : F::kLengthBytes - 1 - i;  // byte j of the length
    uint64_t word = j < 8 ? low : high;
    field[i] = static_cast<uint8_t>(word >> (8 * (j % 8)));
  }
  F::blocks(state.data(), buffer, end / B);
}

// The first `size` octets of the state words, each word in the frame's byte order.
template <class F>
void emit(const typename F::State& state, uint8_t* out, size_t size) noexcept {
  constexpr size_t W = sizeof(typename F::Word);
  for (size_t i = 0; i < size; ++i) {
    size_t shift = F::kLittle ? 8 * (i % W) : 8 * (W - 1 - i % W);
    out[i] = static_cast<uint8_t>(state[i / W] >> shift);
  }
}

}  // namespace pg_library::detail
