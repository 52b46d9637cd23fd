// Digit values of the hexadecimal and base64 alphabets, for every reader of
// byte texts (notation byte literals, SQL bytea and encode, data URLs).
#pragma once

namespace rt {

// 0..15 for a hexadecimal digit of either case, otherwise -1.
constexpr int hex_digit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 0..63 for a letter of the standard base64 alphabet, otherwise -1 (the pad
// "=" included).
constexpr int base64_digit(char c) noexcept {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace rt
