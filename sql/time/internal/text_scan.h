// Character scanning shared by the date/time and interval readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sql/time/limits.h"

namespace pg_library {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
// A position past the end reads as no character.
inline char char_at(std::string_view s, size_t pos) { return pos < s.size() ? s[pos] : '\0'; }

inline size_t skip_spaces(std::string_view s, size_t pos) {
  while (pos < s.size() && is_space(s[pos])) ++pos;
  return pos;
}

inline std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

inline std::string trimmed_lower(std::string_view s) {
  size_t b = skip_spaces(s, 0), e = s.size();
  while (e > b && is_space(s[e - 1])) --e;
  return lower(s.substr(b, e - b));
}

// A run of decimal digits. Runs longer than kFieldDigits are flagged rather
// than kept, so no field can overflow while it is read.
struct Digits {
  int64_t value = 0;
  size_t end = 0;
  size_t count = 0;
  bool overflow = false;
};

inline Digits read_digits(std::string_view s, size_t pos) {
  Digits d{0, pos, 0, false};
  while (is_digit(char_at(s, d.end))) {
    if (d.count >= time_limits::kFieldDigits) d.overflow = true;
    else d.value = d.value * 10 + (s[d.end] - '0');
    ++d.end;
    ++d.count;
  }
  return d;
}

}  // namespace pg_library
