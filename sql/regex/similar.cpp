// SIMILAR TO patterns, translated into an advanced regular expression
// anchored at both ends. SQL parentheses become non-capturing groups, so the
// only capture of a translation is the one the first escape-double-quote
// separator opens (the substring form returns it).
#include "sql/regex/regex.h"
#include "sql/storage/storage.h"

namespace pg_library {

// Copies the pattern in one pass, keeping three groups in step with the separators: with escape
// `#`, `a#"b#"c` becomes `^(?:a){1,1}?(b){1,1}(?:c)$`.
std::optional<std::u32string> f_ex_similar_regex(const rt::Value& ctx, std::u32string_view pattern,
                                                 std::u32string_view escape) {
  if (escape.size() > 1) {
    f_ex_fail_full(ctx, rt::Value::text("22025"), rt::Value::text("invalid escape string"), rt::Value::native(0),
                   rt::Value(), rt::Value::text("Escape string must be empty or one character."));
    return std::nullopt;
  }
  bool has_escape = !escape.empty();
  char32_t esc = has_escape ? escape[0] : 0;
  std::u32string out = U"^(?:";
  bool pending = false, in_bracket = false, bracket_start = false;
  int separators = 0;
  for (char32_t c : pattern) {
    if (pending) {
      pending = false;
      if (c == '"' && !in_bracket) {
        ++separators;
        if (separators == 1) {
          // The non-greedy `{1,1}?` makes the part before the separator prefer its shortest match;
          // the greedy `{1,1}` at the second separator lets the captured part prefer its longest.
          out += U"){1,1}?(";
        } else if (separators == 2) {
          out += U"){1,1}(?:";
        } else {
          ex_fail(ctx, "2200C", "SQL regular expression may not contain more than two escape-double-quote separators");
          return std::nullopt;
        }
        continue;
      }
      out += '\\';
      out += c;
      continue;
    }
    // Tested before the bracket and wildcard cases, so an escape of `%` or `_` loses its wildcard
    // meaning.
    if (has_escape && c == esc) {
      pending = true;
      continue;
    }
    if (in_bracket) {
      if (c == '\\') {
        // An ARE reads a backslash as an escape even inside brackets, so a literal one is doubled.
        out += U"\\\\";
      } else {
        out += c;
        // A `]` directly after `[` or `[^` is a member, so `[]a]` closes at its second `]`.
        if (c == ']' && !bracket_start) in_bracket = false;
      }
      if (c != '^') bracket_start = false;
      continue;
    }
    switch (c) {
      case '[':
        out += c;
        in_bracket = bracket_start = true;
        break;
      case '%': out += U".*"; break;
      case '_': out += '.'; break;
      case '(': out += U"(?:"; break;
      case '\\':
      case '.':
      case '^':
      case '$':
        out += '\\';
        out += c;
        break;
      default:
        out += c;
        break;
    }
  }
  // Closes whichever group is open: the first, the capture after one separator, or the last.
  out += U")$";
  return out;
}

}  // namespace pg_library
