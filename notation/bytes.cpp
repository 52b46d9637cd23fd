// Byte literals: the hexadecimal payloads of "~hex:" and of hash digests, and
// the padded base64 of "~b64:" (RFC 4648's standard alphabet). Every failure
// is reported at the sigil's offset, which the lexer passes in.
#include <cstdint>

#include "notation/lexer.h"
#include "value/digits.h"
#include "value/runtime.h"

namespace text {

namespace {

size_t points(std::string_view s) noexcept {
  size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace

std::string f_tx_unhex(std::string_view payload, int64_t offset) {
  if (points(payload) % 2) rt::fail_at("odd hexadecimal length", offset);
  for (char c : payload) {
    if (rt::hex_digit(c) < 0) rt::fail_at("invalid hexadecimal digit", offset);
  }
  std::string out(payload.size() / 2, '\0');
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<char>(rt::hex_digit(payload[2 * i]) * 16 + rt::hex_digit(payload[2 * i + 1]));
  }
  return out;
}

std::string f_tx_base64(std::string_view payload, int64_t offset) {
  std::string out;
  out.reserve(payload.size() * 3 / 4);
  uint64_t data = 0, padding = 0;
  uint32_t accumulator = 0;
  int bits = 0;
  for (char c : payload) {
    if (c == '=') {
      ++padding;
      continue;
    }
    if (padding > 0) rt::fail_at("data after base64 padding", offset);
    int v = rt::base64_digit(c);
    if (v < 0) rt::fail_at("invalid base64", offset);
    accumulator = accumulator << 6 | static_cast<uint32_t>(v);
    bits += 6;
    ++data;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>(accumulator >> bits));
      accumulator &= (1u << bits) - 1;
    }
  }
  if (data == 0 && padding > 0) rt::fail_at("leading base64 padding", offset);
  uint64_t rest = data % 4;
  if (rest == 1) rt::fail_at("invalid base64 length", offset);
  if (rest != 0 && padding != 4 - rest) rt::fail_at("invalid base64 padding", offset);
  return out;
}

}  // namespace text
