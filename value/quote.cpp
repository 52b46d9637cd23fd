// Scans whole words for the bytes that need an escape and copies the runs
// between them at once.
#include "value/quote.h"

#include "value/speed.h"

namespace rt {

void quote_into(std::string& out, std::string_view t) {
  out += '"';
  // Start of the bytes not yet copied; everything from here to i goes out unchanged in one append.
  size_t run = 0;
  for (size_t i = speed::find_json_escape_in_words(t, 0); i < t.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(t[i]);
    // A position that needs no escape is stepped over and stays in the run.
    if (c >= 32 && c != '"' && c != '\\') continue;
    out.append(t.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        static const char digits[] = "0123456789abcdef";
        char escape[] = {'\\', 'u', '0', '0', digits[c >> 4], digits[c & 15]};
        out.append(escape, 6);
      }
    }
    // The minus one offsets the loop's ++i.
    i = speed::find_json_escape_in_words(t, i + 1) - 1;
  }
  out.append(t.data() + run, t.size() - run);
  out += '"';
}

std::string quoted(std::string_view utf8) {
  std::string out;
  quote_into(out, utf8);
  return out;
}

// Single quotes pass unchanged, so an attribute holding the result must be delimited by double
// quotes.
std::string xml_escaped(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 16);
  for (char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace rt
