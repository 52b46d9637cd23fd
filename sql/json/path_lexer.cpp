// The JSON path lexer: one pass over the UTF-8 bytes of a path text into
// tokens (strings, variables, numbers, words, operators, and a final end
// token). The 26 special characters are all ASCII, so bytes serve where
// code points are meant: every other character, of any script, belongs to
// a word or a variable name. The first error ends the lexing.
#include <string>
#include <string_view>
#include <vector>

#include "sql/json/internal/common.h"
#include "sql/json/internal/path_internal.h"
#include "sql/types/types.h"
#include "value/utf8.h"

namespace pg_library::json_path {
namespace {

using rt::Value;

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}
  bool run(std::vector<Token>& tokens);
  Value error() const { return error_; }

 private:
  int at(size_t i) const { return i < s_.size() ? static_cast<unsigned char>(s_[i]) : -1; }
  bool special_or_space(size_t i) const {
    int c = at(i);
    return c >= 0 && (is_space(c) || is_special(c));
  }
  size_t name_end(size_t i) const {
    while (i < s_.size() && !special_or_space(i)) ++i;
    return i;
  }
  bool fail(Value error) {
    error_ = std::move(error);
    return false;
  }
  bool string_at(size_t i, std::string& decoded, size_t& end);
  // A Unicode escape from just after "\u": the code point or -1, and where
  // the examination stopped.
  int64_t unicode_at(size_t i, size_t& end) const;
  int64_t unicode_one(size_t i, size_t& end) const;
  // The number at i, with end after it; end at i when the text there
  // reads as a word instead.
  bool number_at(size_t i, Value& value, size_t& end);

  std::string_view s_;
  Value error_;
};

int64_t Lexer::unicode_one(size_t i, size_t& end) const {
  if (at(i) == '{') {
    size_t j = i + 1;
    int64_t v = 0;
    while (json_detail::hex_digit(at(j)) >= 0 && j - (i + 1) < 7) v = v * 16 + json_detail::hex_digit(at(j++));
    size_t digits = j - (i + 1);
    if (digits == 0 || digits > 6 || at(j) != '}') {
      end = j;
      return -1;
    }
    end = j + 1;
    return v;
  }
  int64_t v = 0;
  for (size_t k = 0; k < 4; ++k) {
    int d = json_detail::hex_digit(at(i + k));
    if (d < 0) {
      end = i + k;
      return -1;
    }
    v = v * 16 + d;
  }
  end = i + 4;
  return v;
}

int64_t Lexer::unicode_at(size_t i, size_t& end) const {
  int64_t v = unicode_one(i, end);
  if (v < 0) return -1;
  bool braces = at(i) == '{';
  if (!braces && v >= 0xD800 && v <= 0xDBFF) {
    size_t second_end = 0;
    int64_t w = (at(end) == '\\' && at(end + 1) == 'u') ? unicode_one(end + 2, second_end) : -1;
    if (w < 0xDC00 || w > 0xDFFF) {
      end = i + 4;
      return -1;
    }
    end = second_end;
    return 0x10000 + (v - 0xD800) * 0x400 + (w - 0xDC00);
  }
  if ((v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) {
    end = braces ? end - 1 : end;  // through the last digit
    return -1;
  }
  return v;
}

bool Lexer::string_at(size_t i, std::string& decoded, size_t& end) {
  size_t j = i;
  for (;;) {
    int c = at(j);
    if (c < 0) return fail(json_detail::error("42601", "unterminated quoted string at end of jsonpath input"));
    if (c == '"') break;
    if (c != '\\') {
      decoded += static_cast<char>(c);
      ++j;
      continue;
    }
    int d = at(j + 1);
    switch (d) {
      case -1: return fail(json_detail::error("42601", "unexpected end after backslash at end of jsonpath input"));
      case 'b': decoded += '\b'; j += 2; break;
      case 'f': decoded += '\f'; j += 2; break;
      case 'n': decoded += '\n'; j += 2; break;
      case 'r': decoded += '\r'; j += 2; break;
      case 't': decoded += '\t'; j += 2; break;
      case 'v': decoded += '\v'; j += 2; break;
      case 'x': {
        int h = json_detail::hex_digit(at(j + 2)), l = json_detail::hex_digit(at(j + 3));
        if (h < 0 || l < 0) return fail(syntax_at("\\x"));
        // A NUL would print as "\u0000", which no path text may hold.
        if (h == 0 && l == 0) return fail(json_detail::error("22P05", "unsupported Unicode escape sequence"));
        rt::append_utf8(decoded, static_cast<uint32_t>(h * 16 + l));
        j += 4;
        break;
      }
      case 'u': {
        size_t stop = 0;
        int64_t v = unicode_at(j + 2, stop);
        if (v < 0) {
          return fail(json_detail::error("42601", "invalid Unicode escape sequence at or near \"" +
                                                      std::string(s_.substr(j, stop - j)) + "\" of jsonpath input"));
        }
        if (v == 0) return fail(json_detail::error("22P05", "unsupported Unicode escape sequence"));
        rt::append_utf8(decoded, static_cast<uint32_t>(v));
        j = stop;
        break;
      }
      default: {
        // The escaped character itself, whole when it is not ASCII.
        size_t n = 1;
        while (j + 1 + n < s_.size() && (static_cast<unsigned char>(s_[j + 1 + n]) & 0xC0) == 0x80) ++n;
        decoded.append(s_.substr(j + 1, n));
        j += 1 + n;
      }
    }
  }
  end = j + 1;
  return true;
}

bool Lexer::number_at(size_t s, Value& value, size_t& end) {
  // The digits before a point are 0 alone or start with another digit ("00"
  // is 0 and junk); a decimal may have none (".5").
  size_t q = s;
  if (at(s) == '0') {
    q = s + 1;
  } else {
    while (is_digit(at(q))) ++q;
  }
  if (at(q) == '.') {
    int next = at(q + 1);
    if (is_digit(next)) {
      ++q;
      while (is_digit(at(q))) ++q;
    } else if (next >= 0 && next != '.' && !is_special(next) && !is_space(next)) {
      ++q;
    } else if (next < 0 || is_space(next) || next == ')' || next == '.') {
      ++q;
    }
  }
  if (at(q) == 'e' || at(q) == 'E') {
    size_t e = q + 1;
    if (at(e) == '+' || at(e) == '-') ++e;
    if (is_digit(at(e))) {
      q = e;
      while (is_digit(at(q))) ++q;
    }
  }
  // The longest reading wins, a number's over a word's of the same length:
  // a number with one more character of a word is junk, a longer word is a
  // word ("1a" is junk, "12ab" and "007" are words).
  bool junk = q < s_.size() && !special_or_space(q);
  if (name_end(s) > q + (junk ? 1 : 0)) {
    end = s;
    return true;
  }
  if (junk) {
    return fail(json_detail::error("42601", "trailing junk after numeric literal at or near \"" +
                                                std::string(s_.substr(s, q + 1 - s)) + "\" of jsonpath input"));
  }
  std::string text(s_.substr(s, q - s));
  if (!text.empty() && text.back() == '.') text.pop_back();
  Value parsed = f_ty_num_parse(Value::text(text));
  if (!json_detail::succeeded(parsed)) return fail(json_detail::error("22003", "value overflows numeric format"));
  value = json_detail::payload(parsed);
  end = q;
  return true;
}

bool Lexer::run(std::vector<Token>& tokens) {
  size_t i = 0;
  auto source = [&](size_t from, size_t to) { return std::string(s_.substr(from, to - from)); };
  while (i < s_.size()) {
    int c = at(i);
    if (is_space(c)) {
      ++i;
    } else if (c == '"') {
      std::string decoded;
      size_t end = 0;
      if (!string_at(i + 1, decoded, end)) return false;
      tokens.push_back(Token{TokenKind::Str, Value::text(decoded), source(i, end)});
      i = end;
    } else if (c == '$') {
      if (at(i + 1) == '"') {
        std::string decoded;
        size_t end = 0;
        if (!string_at(i + 2, decoded, end)) return false;
        tokens.push_back(Token{TokenKind::Var, Value::text(decoded), source(i, end)});
        i = end;
        continue;
      }
      size_t t = name_end(i + 1);
      if (t == i + 1) {
        tokens.push_back(Token{TokenKind::Op, Value::text("$"), "$"});
      } else {
        tokens.push_back(Token{TokenKind::Var, Value::text(s_.substr(i + 1, t - i - 1)), source(i, t)});
      }
      i = t;
    } else if (is_digit(c) || (c == '.' && is_digit(at(i + 1)))) {
      Value n;
      size_t end = 0;
      if (!number_at(i, n, end)) return false;
      if (end > i) {
        tokens.push_back(Token{TokenKind::Num, n, source(i, end)});
        i = end;
        continue;
      }
      size_t t = name_end(i);
      tokens.push_back(Token{TokenKind::Word, Value::text(s_.substr(i, t - i)), source(i, t)});
      i = t;
    } else if (!is_special(c)) {
      size_t t = name_end(i);
      tokens.push_back(Token{TokenKind::Word, Value::text(s_.substr(i, t - i)), source(i, t)});
      i = t;
    } else {
      std::string_view pair = s_.substr(i, 2);
      if (pair == "==" || pair == "!=" || pair == "<>" || pair == "<=" || pair == ">=" || pair == "&&" ||
          pair == "**" || pair == "||") {
        tokens.push_back(Token{TokenKind::Op, Value::text(pair), std::string(pair)});
        i += 2;
      } else if (c == '\\' || c == '#' || c == ':') {
        return fail(syntax_at(std::string(1, static_cast<char>(c))));
      } else {
        tokens.push_back(Token{TokenKind::Op, Value::text(std::string(1, static_cast<char>(c))), std::string(1, static_cast<char>(c))});
        ++i;
      }
    }
  }
  tokens.push_back(Token{TokenKind::Eof, Value(), ""});
  return true;
}

}  // namespace

bool is_special(int c) {
  switch (c) {
    case '?': case '%': case '$': case '.': case '[': case ']': case '{': case '}': case '(': case ')':
    case '|': case '&': case '!': case '=': case '<': case '>': case '@': case '#': case ',': case '*':
    case ':': case '-': case '+': case '/': case '\\': case '"': return true;
    default: return false;
  }
}

Value syntax_at(std::string_view text) {
  return json_detail::error("42601", "syntax error at or near \"" + std::string(text) + "\" of jsonpath input");
}

Value lex(std::string_view text, std::vector<Token>& tokens) {
  Lexer lexer(text);
  if (!lexer.run(tokens)) return lexer.error();
  return Value();
}

}  // namespace pg_library::json_path
