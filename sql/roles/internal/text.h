// Small text and letter helpers the role statements share: equality with a
// text, a value's text as a string, ASCII upper case for messages, and
// whether a letter list holds a letter.
#pragma once

#include <string>
#include <string_view>

#include "value/runtime.h"

namespace pg_library::roles_text {

inline bool text_is(const rt::Value& v, std::string_view t) { return v.is_text() && v.text_view() == t; }

inline std::string str(const rt::Value& v) { return std::string(rt::r_text(v).text_view()); }

inline std::string upper(std::string_view w) {
  std::string out(w);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

inline bool holds(const rt::Value& letters, const rt::Value& letter) {
  if (!letters.is_list()) return false;
  for (const rt::Value& l : letters.items()) {
    if (rt::eq(l, letter)) return true;
  }
  return false;
}

}  // namespace pg_library::roles_text
