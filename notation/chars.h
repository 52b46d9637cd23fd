// Character classes of the Tavrel notation: word characters, notation white
// space, reserved words, decimal digits of every script, and the UTF-8 steps
// that the lexer, the scanners and the formatter share. Code points above
// U+007F are classified by the Unicode 16.0.0 tables generated into
// notation/unicode_tables.inc; below, fixed ASCII rules decide.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "value/value.h"

namespace text {

// A word character: ASCII letters and digits, "-", "_", ".", "/", "+", and
// from U+0080 the letters, marks and decimal digits. -1 (no character) is none.
bool f_tx_word(int64_t cp) noexcept;

// The word characters below U+0080, for loops over bytes.
inline constexpr std::array<bool, 128> kAsciiWord = [] {
  std::array<bool, 128> t{};
  for (int c = '0'; c <= '9'; ++c) t[static_cast<size_t>(c)] = true;
  for (int c = 'A'; c <= 'Z'; ++c) t[static_cast<size_t>(c)] = true;
  for (int c = 'a'; c <= 'z'; ++c) t[static_cast<size_t>(c)] = true;
  for (char c : {'-', '_', '.', '/', '+'}) t[static_cast<unsigned char>(c)] = true;
  return t;
}();
inline bool ascii_word(unsigned char c) noexcept { return c < 128 && kAsciiWord[c]; }
bool f_tx_digit(int64_t cp) noexcept;  // "0" to "9"
// The 29 code points of notation white space (Unicode White_Space plus
// U+001C..U+001F).
bool f_tx_space(int64_t cp) noexcept;
// One of "true", "false", "null", "nan", "inf", "-inf".
bool f_tx_reserved(std::string_view s) noexcept;
bool f_tx_reserved(const rt::Value& v) noexcept;  // false for every non-text
// The value 0..9 of a decimal digit of any script, else -1.
int f_tx_digit_value(int64_t cp) noexcept;
// A new list of the 1,568 integers of the word-range table.
rt::Value f_tx_ranges();

// Notation white space removed at both ends of UTF-8 text.
std::string_view f_tx_trim(std::string_view utf8) noexcept;

// A tagged node whose tag text is shared (immortal) for the notation's tags.
rt::Value tagged(uint64_t tag, rt::Value content);

// ---- UTF-8 of well-formed texts ----------------------------------------------------

// Decodes the code point at byte i and moves i past it (the bytes must be
// well formed, as every text value's are).
inline char32_t decode_at(std::string_view s, size_t& i) noexcept {
  auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  auto b = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
  char32_t p;
  if (c < 0xE0) {
    p = (static_cast<char32_t>(c & 0x1F) << 6) | b(1);
    i += 2;
  } else if (c < 0xF0) {
    p = (static_cast<char32_t>(c & 0x0F) << 12) | (b(1) << 6) | b(2);
    i += 3;
  } else {
    p = (static_cast<char32_t>(c & 0x07) << 18) | (b(1) << 12) | (b(2) << 6) | b(3);
    i += 4;
  }
  return p;
}

inline bool is_continuation(char c) noexcept { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The number of code points of well-formed UTF-8.
size_t point_count(std::string_view utf8) noexcept;

}  // namespace text
