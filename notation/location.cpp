// Source locations: the line and column of a code-point offset, counted as
// the lexer counts them (LF, CR and CRLF end lines; a leading U+FEFF takes
// no column).
#include <cstring>

#include "notation/chars.h"
#include "notation/text.h"
#include "value/runtime.h"

namespace text {

rt::Value f_tx_location(const rt::Value& text, const rt::Value& offset) {
  rt::r_text(text);
  rt::r_int(offset);
  const rt::TextObject& t = text.text_object();
  if (t.lone_surrogate) rt::fail("invalid Unicode scalar");
  int64_t target = 0;
  if (!rt::to_int64(offset, target) || target < 0 || static_cast<size_t>(target) > t.points) {
    rt::fail("location out of range");
  }
  std::string_view s = t.utf8();
  size_t i = 0;
  int64_t index = 0;
  if (target > 0 && s.size() >= 3 && std::memcmp(s.data(), "\xEF\xBB\xBF", 3) == 0) {
    i = 3;
    index = 1;
  }
  int64_t line = 1, column = 1;
  while (index < target) {
    char32_t c = decode_at(s, i);
    ++index;
    if (c == '\r') {
      if (index < target && s[i] == '\n') {
        ++i;
        ++index;
      }
      ++line;
      column = 1;
    } else if (c == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return make_location(line, column);
}

}  // namespace text
