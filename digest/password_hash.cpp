#include "digest/password_hash.h"

#include <crypt.h>

#include <cstring>
#include <memory>

namespace digest {
namespace {

constexpr std::string_view kAlphabet = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// A DES salt character's six bits; characters outside the alphabet count
// as the DES methods have always counted them.
int des_bits(unsigned char c) {
  if (c > 'z') return 0;
  if (c >= 'a') return c - 'a' + 38;
  if (c > 'Z') return 0;
  if (c >= 'A') return c - 'A' + 12;
  if (c > '9') return 0;
  if (c >= '.') return c - '.';
  return 0;
}

// The setting with its first n characters after `from` put in the alphabet.
std::string canonical(std::string_view setting, size_t from, size_t n) {
  std::string out(setting.substr(0, from + n));
  for (size_t i = from; i < from + n; ++i) out[i] = kAlphabet[size_t(des_bits(static_cast<unsigned char>(out[i])))];
  return out;
}

std::optional<std::string> hash(std::string_view password, const std::string& setting) {
  auto data = std::make_unique<crypt_data>();
  std::memset(data.get(), 0, sizeof(crypt_data));
  std::string key(password);
  const char* out = crypt_rn(key.c_str(), setting.c_str(), data.get(), sizeof(crypt_data));
  if (out == nullptr || out[0] == '*') return std::nullopt;
  return std::string(out);
}

bool starts(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

CryptResult crypt_password(std::string_view password, std::string_view setting) {
  // A password stops at its first NUL, as crypt(3) reads it.
  password = password.substr(0, password.find('\0'));
  if (starts(setting, "$2a$") || starts(setting, "$2x$") || starts(setting, "$1$")) {
    std::string written(setting.substr(0, setting.find('\0')));
    std::optional<std::string> h = hash(password, written);
    if (!h) return {CryptOutcome::InvalidSalt, {}};
    return {CryptOutcome::Hashed, std::move(*h)};
  }
  // Extended DES: "_", four characters of count and four of salt.
  size_t from = starts(setting, "_") ? 1 : 0;
  size_t n = from == 1 ? 8 : 2;
  if (setting.size() < from + n) return {CryptOutcome::InvalidSalt, {}};
  if (from == 1 && des_bits(setting[1]) + des_bits(setting[2]) + des_bits(setting[3]) + des_bits(setting[4]) == 0) {
    return {CryptOutcome::Refused, {}};
  }
  std::optional<std::string> h = hash(password, canonical(setting, from, n));
  if (!h) return {CryptOutcome::InvalidSalt, {}};
  h->replace(0, from + n, setting.substr(0, from + n));
  return {CryptOutcome::Hashed, std::move(*h)};
}

std::optional<std::string> crypt_setting(std::string_view prefix, unsigned long count, std::string_view random) {
  char out[CRYPT_GENSALT_OUTPUT_SIZE];
  std::string p(prefix);
  const char* made = crypt_gensalt_rn(p.c_str(), count, random.data(), int(random.size()), out, sizeof out);
  if (made == nullptr) return std::nullopt;
  return std::string(made);
}

}  // namespace digest
