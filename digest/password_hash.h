// Password hashing as the crypt(3) family defines it, by the system's
// libcrypt: Blowfish ("$2a$", "$2x$"), MD5 ("$1$"), extended DES ("_") and
// traditional DES (any other setting), the methods chosen by the setting's
// prefix as pgcrypto chooses them. Salt characters of the DES methods that
// lie outside the crypt alphabet count as the DES methods have always read
// them and are given back as written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace digest {

enum class CryptOutcome : uint8_t { Hashed, InvalidSalt, Refused };

struct CryptResult {
  CryptOutcome outcome;
  std::string hash;  // when Hashed
};

// The hash of a password under a setting: a salt, or an earlier hash whose
// salt is reused. InvalidSalt for a setting its method cannot read, Refused
// when the method reads it and still makes no hash (an extended DES count
// of 0).
CryptResult crypt_password(std::string_view password, std::string_view setting);

// A new setting: prefix "$2a$", "$1$", "_" or "" (traditional DES), the
// method's count (Blowfish: log2 of the rounds; extended DES: the rounds;
// 0 for the others), salted from 16 random bytes; null when libcrypt
// refuses the count.
std::optional<std::string> crypt_setting(std::string_view prefix, unsigned long count, std::string_view random);

}  // namespace digest
