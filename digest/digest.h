// The program's one implementation of message digests: MD5 (RFC 1321),
// SHA-1, SHA-224, SHA-256, SHA-384 and SHA-512 (FIPS 180-4) and HMAC
// (RFC 2104) over each, bit for bit as the standards give them.
//
// Two faces over the same native cores: a plain C++ API on octets for every
// area of the program (`sha256`, `hmac`, `hex` ...), and the SQL engine's
// functions over runtime values (`f_hs_...`), which accept a byte string or
// a list of octets wherever a message or key is read. Nothing keeps state
// between calls; every call is one-shot.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "value/value.h"

namespace pg_library {

enum class Algorithm : uint8_t { Md5, Sha1, Sha224, Sha256, Sha384, Sha512 };

std::array<uint8_t, 16> md5(std::string_view data);
std::array<uint8_t, 20> sha1(std::string_view data);
std::array<uint8_t, 28> sha224(std::string_view data);
std::array<uint8_t, 32> sha256(std::string_view data);
std::array<uint8_t, 48> sha384(std::string_view data);
std::array<uint8_t, 64> sha512(std::string_view data);

// The digest under a choice made at run time, as raw octets.
std::string digest(Algorithm algorithm, std::string_view data);
std::string hmac(Algorithm algorithm, std::string_view key, std::string_view message);
size_t digest_size(Algorithm algorithm) noexcept;  // 16, 20, 28, 32, 48 or 64
size_t block_size(Algorithm algorithm) noexcept;   // 64, or 128 for SHA-384 and SHA-512

// One SHA-256 compression step (FIPS 180-4 6.2.2) over a block of 16 words;
// PBKDF2 uses it to hash pre-padded blocks from precomputed HMAC states.
using Sha256State = std::array<uint32_t, 8>;
using Sha256Block = std::array<uint32_t, 16>;
Sha256State sha256_compress(const Sha256State& state, const Sha256Block& block) noexcept;

// Lower-case hexadecimal, two digits an octet.
std::string hex(const uint8_t* data, size_t size);
template <size_t N>
std::string hex(const std::array<uint8_t, N>& digest) {
  return hex(digest.data(), N);
}
std::string sha256_hex(std::string_view data);

// ---- The SQL engine's functions over runtime values ----------------------------

// A message is a byte string or a list of integers 0 to 255; the result is a
// new byte string.
rt::Value f_hs_md5(const rt::Value& data);
rt::Value f_hs_sha1(const rt::Value& data);
rt::Value f_hs_sha224(const rt::Value& data);
rt::Value f_hs_sha256(const rt::Value& data);
rt::Value f_hs_sha384(const rt::Value& data);
rt::Value f_hs_sha512(const rt::Value& data);
// The SHA-256 frame from any 8-word start, emitting the first `words` words.
rt::Value f_hs_sha256_core(const rt::Value& data, const rt::Value& initial, const rt::Value& words);
// A new list of 8 words; neither argument is changed.
rt::Value f_hs_sha256_compress(const rt::Value& state, const rt::Value& block);
// The SHA-512 frame from any 8-word start, keeping the first `length` bytes.
rt::Value f_hs_sha512_core(const rt::Value& data, const rt::Value& initial, const rt::Value& length);

// Names are "md5", "sha1", "sha224", "sha256", "sha384"; any other name
// means SHA-512.
rt::Value f_hs_digest(const rt::Value& name, const rt::Value& data);
rt::Value f_hs_block_size(const rt::Value& name);
// The message may be a byte string or nested lists of byte strings.
rt::Value f_hs_hmac(const rt::Value& name, const rt::Value& key, const rt::Value& message);

// The byte and word routines the digests share with PBKDF2, base64 and the
// partition hash.
rt::Value f_hs_pad(const rt::Value& data, const rt::Value& block, const rt::Value& length_bytes,
                   const rt::Value& little);
rt::Value f_hs_word(const rt::Value& bytes, const rt::Value& offset, const rt::Value& count,
                    const rt::Value& little);
rt::Value f_hs_emit(const rt::Value& list, const rt::Value& value, const rt::Value& count,
                    const rt::Value& little);
rt::Value f_hs_list(const rt::Value& data);

// The constant tables, each a new list.
rt::Value f_hs_md5_s();
rt::Value f_hs_md5_k();
rt::Value f_hs_sha256_k();
rt::Value f_hs_sha512_k();

}  // namespace pg_library
