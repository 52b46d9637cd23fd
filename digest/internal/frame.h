// The frame of the SHA-2 family for the routines EVP cannot serve: a chaining
// state of 32- or 64-bit words started from any value, fixed-size blocks, and
// the padding of FIPS 180-4 (the byte 0x80, zeros, then the message length in
// bits, big-endian, in a field of 8 or 16 bytes). The value routines
// f_hs_sha256_core, f_hs_sha512_core and the single compression step use it;
// every whole-message digest goes through EVP instead.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "digest/digest.h"
#include "value/budget.h"

namespace digest::detail {

inline uint32_t load_be32(const uint8_t* p) noexcept {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}
inline uint64_t load_be64(const uint8_t* p) noexcept {
  return uint64_t{load_be32(p)} << 32 | load_be32(p + 4);
}

// FIPS 180-4's round constants; the cores and the constant tables read the same arrays.
extern const uint32_t kSha256K[64];
extern const uint64_t kSha512K[80];

// Compressions over `count` consecutive blocks.
void sha256_blocks(uint32_t* state, const uint8_t* data, size_t count) noexcept;
void sha512_blocks(uint64_t* state, const uint8_t* data, size_t count) noexcept;

// HMAC with the pad width given apart from the algorithm: f_hs_hmac takes
// the width from the name alone, and a name outside the six pads to 64
// bytes while hashing with SHA-512.
std::string hmac_blocked(Algorithm algorithm, size_t block, std::string_view key, std::string_view message);

template <class W, size_t Block, size_t LengthBytes, void (*Blocks)(W*, const uint8_t*, size_t) noexcept>
struct Frame {
  using Word = W;
  using State = std::array<W, 8>;
  static constexpr size_t kBlock = Block;
  static constexpr size_t kLengthBytes = LengthBytes;
  static void blocks(W* state, const uint8_t* data, size_t count) noexcept { Blocks(state, data, count); }
};

using Sha256Frame = Frame<uint32_t, 64, 8, sha256_blocks>;
using Sha512Frame = Frame<uint64_t, 128, 16, sha512_blocks>;

// Whole blocks compressed between two spends of the cancellation budget:
// 64 or 128 KiB, well under a millisecond of work.
inline constexpr size_t kBlocksPerSpend = 1024;

// Hashes the message into `state` (which holds the start values) and pads
// it as FIPS 180-4 says. A long message is compressed in runs of
// kBlocksPerSpend blocks, each spent from a budget that probes cancellation.
template <class F>
void run(typename F::State& state, std::string_view message) {
  constexpr size_t B = F::kBlock;
  auto p = reinterpret_cast<const uint8_t*>(message.data());
  size_t whole = message.size() / B;
  rt::Budget work = rt::Budget::unbounded();
  for (size_t done = 0; done < whole;) {
    size_t run_of = std::min(whole - done, kBlocksPerSpend);
    work.spend(static_cast<int64_t>(run_of));
    F::blocks(state.data(), p + done * B, run_of);
    done += run_of;
  }
  uint8_t buffer[2 * B];
  size_t held = message.size() - whole * B;
  if (held > 0) std::memcpy(buffer, p + whole * B, held);
  buffer[held++] = 0x80;
  size_t end = held + F::kLengthBytes <= B ? B : 2 * B;
  std::memset(buffer + held, 0, end - held);
  // The length in bits: the low 64 bits, and above them (16-byte fields) the
  // three bits shifted out of the byte count.
  uint64_t total = message.size();
  uint64_t low = total << 3, high = total >> 61;
  uint8_t* field = buffer + end - F::kLengthBytes;
  for (size_t i = 0; i < F::kLengthBytes; ++i) {
    size_t j = F::kLengthBytes - 1 - i;  // byte j of the length
    uint64_t word = j < 8 ? low : high;
    field[i] = static_cast<uint8_t>(word >> (8 * (j % 8)));
  }
  F::blocks(state.data(), buffer, end / B);
}

// The first `size` octets of the state words, each word big-endian.
template <class F>
void emit(const typename F::State& state, uint8_t* out, size_t size) noexcept {
  constexpr size_t W = sizeof(typename F::Word);
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(state[i / W] >> (8 * (W - 1 - i % W)));
}

}  // namespace digest::detail
