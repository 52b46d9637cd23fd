// Identifier and literal quoting, the one form in which the catalogue
// prints names and texts back as SQL (also the functions quote_ident and
// quote_literal). An identifier stays bare only when it reads back as
// itself: lower-case ASCII, digits, "_" and "$", not starting with a digit
// or "$", and no reserved word.
#include <string>

#include "sql/catalog/catalog.h"
#include "sql/parser/parser.h"

namespace pg_library {
namespace {

using rt::Value;

bool safe_identifier(std::string_view s) {
  if (s.empty()) return false;
  if (!((s[0] >= 'a' && s[0] <= 'z') || s[0] == '_')) return false;
  for (char c : s.substr(1)) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
    if (!ok) return false;
  }
  return !f_ps_reserved(s);
}

Value enclosed(std::string_view s, char quote) {
  std::string out(1, quote);
  for (char c : s) {
    out += c;
    if (c == quote) out += c;
  }
  out += quote;
  return Value::text(out);
}

}  // namespace

Value f_ca_quote_ident(const Value& text) {
  std::string_view s = rt::r_text(text).text_view();
  return safe_identifier(s) ? text : enclosed(s, '"');
}

Value f_ca_quote_literal(const Value& text) { return enclosed(rt::r_text(text).text_view(), '\''); }

}  // namespace pg_library
