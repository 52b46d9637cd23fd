/*
 * Draws random octets from OpenSSL, derives password hashes and checks passwords against the
 * stored form. hashPassword packs algorithm, iteration count, salt and hash into one string;
 * verifyPassword takes that string apart and repeats the derivation with the same salt and count.
 * No state is kept between calls, and a failing OpenSSL call is thrown as std::runtime_error.
 */
#include "tools/storage-server/secrets.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

#include "digest/digest.h"

namespace storage_server {

namespace {

constexpr int kIterations = 100000;
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;

// The salt goes in as its hexadecimal characters, not as decoded octets, so kSaltBytes = 16 gives
// 32 bytes of salt here. Hashing and verifying must agree on that, or stored hashes stop matching.
std::string pbkdf2(std::string_view password, const std::string& salt, int iterations) {
  std::vector<unsigned char> out(kHashBytes);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                        iterations, EVP_sha256(), static_cast<int>(out.size()), out.data()) != 1) {
    throw std::runtime_error("PBKDF2 failed");
  }
  return digest::hex(out.data(), out.size());
}

}  // namespace

std::string randomHex(size_t bytes) {
  std::vector<unsigned char> octets(bytes);
  if (RAND_bytes(octets.data(), static_cast<int>(octets.size())) != 1) {
    throw std::runtime_error("no random bytes");
  }
  return digest::hex(octets.data(), octets.size());
}

std::string hashPassword(std::string_view password) {
  const std::string salt = randomHex(kSaltBytes);
  return "pbkdf2-sha256$" + std::to_string(kIterations) + "$" + salt + "$" + pbkdf2(password, salt, kIterations);
}

bool verifyPassword(std::string_view password, const std::string& stored) {
  const size_t a = stored.find('$');
  const size_t b = a == std::string::npos ? a : stored.find('$', a + 1);
  const size_t c = b == std::string::npos ? b : stored.find('$', b + 1);
  if (c == std::string::npos || stored.compare(0, a, "pbkdf2-sha256") != 0) return false;
  const std::string count = stored.substr(a + 1, b - a - 1);
  // At most seven digits keep std::stoi in range. The count is read from the stored text, so
  // raising kIterations leaves older hashes verifiable.
  if (count.empty() || count.size() > 7 || count.find_first_not_of("0123456789") != std::string::npos) return false;
  const std::string expected = stored.substr(c + 1);
  const std::string actual = pbkdf2(password, stored.substr(b + 1, c - b - 1), std::stoi(count));
  return actual.size() == expected.size() && CRYPTO_memcmp(actual.data(), expected.data(), actual.size()) == 0;
}

std::string tokenDigest(std::string_view token) { return digest::sha256_hex(token); }

}  // namespace storage_server
