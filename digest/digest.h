// The program's message digests, for every area: MD5 (RFC 1321), SHA-1,
// SHA-224, SHA-256, SHA-384 and SHA-512 (FIPS 180-4) and HMAC (RFC 2104)
// over each, all computed by OpenSSL's libcrypto through EVP. This header is
// the C++ face on octets; the SQL engine's functions over runtime values
// (`f_hs_...`) are in digest/values.h. Nothing keeps state between calls;
// every call is one-shot. A digest libcrypto refuses (a provider without it)
// fails "digest unavailable". Sha256Stream is the one digest with state, for
// messages hashed as they are read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace digest {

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
// EVP has no single-step form, so this is the program's own compression.
using Sha256State = std::array<uint32_t, 8>;
using Sha256Block = std::array<uint32_t, 16>;
Sha256State sha256_compress(const Sha256State& state, const Sha256Block& block) noexcept;

// PBKDF2 (RFC 8018 5.2) with HMAC-SHA-256 and a 32-byte key, by libcrypto.
// A count below 1 is taken as 1: the key is then the first HMAC alone.
std::array<uint8_t, 32> pbkdf2_sha256(std::string_view password, std::string_view salt, uint32_t iterations);

// SHA-256 of a message that arrives in chunks, for data too large to hold
// twice: add each chunk in order, then finish once.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;
  void add(std::string_view chunk);
  std::array<uint8_t, 32> finish();

 private:
  void* context_;  // EVP_MD_CTX
};

// Lower-case hexadecimal, two digits an octet.
std::string hex(const uint8_t* data, size_t size);
template <size_t N>
std::string hex(const std::array<uint8_t, N>& octets) {
  return hex(octets.data(), N);
}
std::string sha256_hex(std::string_view data);

}  // namespace digest
