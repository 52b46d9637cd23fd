// UTF-8 encoding of one code point, for callers that build text from code
// points. A surrogate is written in the three-byte form (WTF-8), as the
// value layer holds lone surrogates; callers that must not write one
// replace it first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace rt {

// Writes the one to four bytes of `p` at `to`; returns how many.
inline size_t put_utf8(char* to, uint32_t p) noexcept {
  if (p < 0x80) {
    to[0] = static_cast<char>(p);
    return 1;
  }
  if (p < 0x800) {
    to[0] = static_cast<char>(0xC0 | (p >> 6));
    to[1] = static_cast<char>(0x80 | (p & 0x3F));
    return 2;
  }
  if (p < 0x10000) {
    to[0] = static_cast<char>(0xE0 | (p >> 12));
    to[1] = static_cast<char>(0x80 | ((p >> 6) & 0x3F));
    to[2] = static_cast<char>(0x80 | (p & 0x3F));
    return 3;
  }
  to[0] = static_cast<char>(0xF0 | (p >> 18));
  to[1] = static_cast<char>(0x80 | ((p >> 12) & 0x3F));
  to[2] = static_cast<char>(0x80 | ((p >> 6) & 0x3F));
  to[3] = static_cast<char>(0x80 | (p & 0x3F));
  return 4;
}

void append_utf8(std::string& out, uint32_t point);

}  // namespace rt
