// Every digest and HMAC against OpenSSL over the lengths where padding
// changes shape (one block or two for the length field, exact block
// multiples) and keys around the block size (kept, zero-extended, hashed).
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>
#include <vector>

#include "digest/digest.h"

namespace digest {
namespace {

struct Reference {
  Algorithm algorithm;
  const EVP_MD* (*md)();
};

const std::vector<Reference> kReferences = {
    {Algorithm::Md5, EVP_md5},       {Algorithm::Sha1, EVP_sha1},     {Algorithm::Sha224, EVP_sha224},
    {Algorithm::Sha256, EVP_sha256}, {Algorithm::Sha384, EVP_sha384}, {Algorithm::Sha512, EVP_sha512},
};

// Deterministic bytes that are not all alike, so a misplaced byte shows.
std::string pattern(size_t size, uint32_t seed) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    out[i] = static_cast<char>(seed >> 24);
  }
  return out;
}

std::string openssl_digest(const EVP_MD* md, const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), out, &size, md, nullptr);
  return std::string(reinterpret_cast<char*>(out), size);
}

std::string openssl_hmac(const EVP_MD* md, const std::string& key, const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  HMAC(md, key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), out, &size);
  return std::string(reinterpret_cast<char*>(out), size);
}

TEST(AgainstOpenSsl, EveryLengthAcrossTheFirstBlocks) {
  // 55, 56, 63, 64, 65 and 111, 112, 127, 128, 129 are all inside this range.
  for (const Reference& r : kReferences) {
    for (size_t size = 0; size <= 300; ++size) {
      std::string m = pattern(size, static_cast<uint32_t>(size));
      ASSERT_EQ(digest(r.algorithm, m), openssl_digest(r.md(), m))
          << "algorithm " << int(r.algorithm) << ", " << size << " bytes";
    }
  }
}

TEST(AgainstOpenSsl, LongMessageCrossesManyBlocks) {
  std::string m = pattern(100003, 7);
  for (const Reference& r : kReferences) EXPECT_EQ(digest(r.algorithm, m), openssl_digest(r.md(), m));
}

TEST(AgainstOpenSsl, HmacKeysAroundTheBlockSize) {
  const size_t key_sizes[] = {0, 1, 20, 63, 64, 65, 127, 128, 129, 200};
  const size_t message_sizes[] = {0, 55, 56, 64, 111, 112, 128, 1000};
  for (const Reference& r : kReferences) {
    for (size_t k : key_sizes) {
      for (size_t m : message_sizes) {
        std::string key = pattern(k, 1000 + static_cast<uint32_t>(k));
        std::string message = pattern(m, static_cast<uint32_t>(m));
        ASSERT_EQ(hmac(r.algorithm, key, message), openssl_hmac(r.md(), key, message))
            << "algorithm " << int(r.algorithm) << ", key " << k << ", message " << m;
      }
    }
  }
}

}  // namespace
}  // namespace digest
