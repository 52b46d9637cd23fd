// The server's secrets: random identifiers and tokens from OpenSSL's
// RAND_bytes, passwords hashed with PBKDF2-HMAC-SHA256 and a random salt,
// and the one-way fingerprint under which a token is stored and logged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace storage_server {

// `bytes` random octets as lower-case hexadecimal.
std::string randomHex(size_t bytes);

// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>".
std::string hashPassword(std::string_view password);
bool verifyPassword(std::string_view password, const std::string& stored);

// SHA-256 of the token, in hexadecimal.
std::string tokenDigest(std::string_view token);

}  // namespace storage_server
