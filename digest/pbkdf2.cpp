// PBKDF2-HMAC-SHA-256 for SCRAM and the engine's password verifiers. The
// derived key is always the single 32-byte block T1; libcrypto does the
// iterations (two compressions each from the HMAC states it keeps).
#include <openssl/evp.h>

#include <algorithm>

#include "digest/digest.h"
#include "digest/values.h"
#include "value/runtime.h"

namespace digest {

std::array<uint8_t, 32> pbkdf2_sha256(std::string_view password, std::string_view salt, uint32_t iterations) {
  std::array<uint8_t, 32> out{};
  // libcrypto refuses a count above INT_MAX; callers bound it first.
  int count = iterations < 1 ? 1 : static_cast<int>(std::min<uint32_t>(iterations, 0x7FFFFFFFu));
  static const char kEmpty = 0;
  const char* p = password.empty() ? &kEmpty : password.data();
  const unsigned char* s = reinterpret_cast<const unsigned char*>(salt.empty() ? &kEmpty : salt.data());
  if (!PKCS5_PBKDF2_HMAC(p, static_cast<int>(password.size()), s, static_cast<int>(salt.size()), count,
                         EVP_sha256(), static_cast<int>(out.size()), out.data())) {
    rt::fail("digest unavailable");
  }
  return out;
}

}  // namespace digest

namespace pg_library {

rt::Value f_hs_pbkdf2_sha256(const rt::Value& password, const rt::Value& salt, const rt::Value& iterations) {
  if (!password.is_bytes() && !password.is_list()) rt::fail("length requires list or bytes");
  rt::Value key = password.is_bytes() ? password : rt::r_octets(password);
  rt::Value salt_bytes = rt::r_flatten(salt);
  rt::r_int(iterations);
  int64_t count = 1;
  if (!rt::is_negative(iterations)) {
    if (!rt::to_int64(iterations, count) || count > kMaxPbkdf2Iterations) rt::fail("PBKDF2 iteration count out of range");
  }
  auto out = digest::pbkdf2_sha256(key.bytes_view(), salt_bytes.bytes_view(), static_cast<uint32_t>(count < 1 ? 1 : count));
  return rt::Value::bytes(std::string_view(reinterpret_cast<const char*>(out.data()), out.size()));
}

}  // namespace pg_library
