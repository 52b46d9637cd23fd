// Excel formula tokens and A1 addresses.
#include "document/exchange/sheet/formulas.h"

namespace velmar {

namespace {

bool white(char32_t c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool digit(char32_t c) { return c >= '0' && c <= '9'; }
bool capital(char32_t c) { return c >= 'A' && c <= 'Z'; }

// Callers return this list in place of the tokens gathered so far, so a formula that cannot be
// read yields one "bad" token whose text is the reason. The reason is widened byte by byte and
// must stay ASCII.
std::vector<FormulaToken> failed(const char* reason) {
  std::u32string text;
  for (const char* p = reason; *p; ++p) text.push_back(static_cast<char32_t>(*p));
  return {FormulaToken{"bad", std::move(text), {}}};
}

}  // namespace

// '$' counts as a word character so that $A$1 stays one word, and everything above 127 counts so
// that names in other scripts do too.
bool f_vxi_word_char(char32_t c) {
  return capital(c) || (c >= 'a' && c <= 'z') || digit(c) || c == '_' || c == '.' || c == '$' || c == '\\' ||
         c == '?' || c > 127;
}

bool f_vxi_error_char(char32_t c) {
  return capital(c) || (c >= 'a' && c <= 'z') || digit(c) || c == '/' || c == '_';
}

// `start` is the index of the opening quote and the returned index is one past the closing one. A
// doubled quote stands for one: "a""b" gives a"b. Text that ends before the closing quote gives
// nullopt.
std::optional<std::pair<std::u32string, size_t>> f_vxi_quoted(std::u32string_view points, size_t start,
                                                               char32_t quote) {
  std::u32string content;
  size_t i = start + 1;
  while (i < points.size()) {
    if (points[i] == quote) {
      if (i + 1 < points.size() && points[i + 1] == quote) {
        content.push_back(quote);
        i += 2;
        continue;
      }
      return std::make_pair(std::move(content), i + 1);
    }
    content.push_back(points[i++]);
  }
  return std::nullopt;
}

// An apostrophe escapes the character after it, so in [a'[b] the inner bracket does not add depth
// and the result is 5. Brackets that never balance give -1.
int64_t f_vxi_bracket_end(std::u32string_view points, size_t start) {
  int64_t depth = 0;
  for (size_t i = start; i < points.size(); ++i) {
    char32_t c = points[i];
    if (c == '\'') {
      ++i;
    } else if (c == '[') {
      ++depth;
    } else if (c == ']' && --depth == 0) {
      return static_cast<int64_t>(i);
    }
  }
  return -1;
}

std::vector<FormulaToken> f_vxi_tokens(std::u32string_view p) {
  std::vector<FormulaToken> tokens;
  size_t i = 0;
  const size_t n = p.size();
  // Reading past the end gives 0, which no test below matches, so lookahead needs no bounds check
  // of its own.
  auto at = [&](size_t k) -> char32_t { return k < n ? p[k] : 0; };
  while (i < n) {
    char32_t c = p[i];
    if (white(c)) {
      ++i;
    } else if (c == '"') {
      auto run = f_vxi_quoted(p, i, '"');
      if (!run) return failed("it could not be read");
      tokens.push_back({"str", std::move(run->first), {}});
      i = run->second;
    } else if (c == '\'') {
      auto run = f_vxi_quoted(p, i, '\'');
      // A name in apostrophes is accepted only as a sheet prefix. The '!' is consumed with it, so
      // 'My Sheet'!A1 becomes a sheet token and a word token.
      if (!run || at(run->second) != '!') return failed("it could not be read");
      tokens.push_back({"sheet", std::move(run->first), {}});
      i = run->second + 1;
    } else if (c == '#') {
      size_t j = i + 1;
      while (j < n && f_vxi_error_char(p[j])) ++j;
      // At most one closing mark belongs to the error: #DIV/0! takes its '!', while #N/A ends
      // without one.
      if (j < n && (p[j] == '!' || p[j] == '?')) ++j;
      std::u32string text(p.substr(i, j - i));
      for (char32_t& x : text)
        if (x >= 'a' && x <= 'z') x -= 32;
      tokens.push_back({"err", std::move(text), {}});
      i = j;
    } else if (digit(c) || (c == '.' && digit(at(i + 1)))) {
      size_t j = i;
      while (j < n && (digit(p[j]) || p[j] == '.')) ++j;
      if (at(j) == 'E' || at(j) == 'e') {
        // `k` probes ahead and `j` moves only once a digit is found. 2E5 is one number, but in
        // 2E+A the number is 2 and E starts a word.
        size_t k = j + 1;
        if (at(k) == '+' || at(k) == '-') ++k;
        if (digit(at(k))) {
          while (k < n && digit(p[k])) ++k;
          j = k;
        }
      }
      if (at(j) == ':') return failed("it uses whole-row references");
      tokens.push_back({"num", std::u32string(p.substr(i, j - i)), {}});
      i = j;
    } else if (f_vxi_word_char(c)) {
      size_t j = i;
      while (j < n && f_vxi_word_char(p[j])) ++j;
      std::u32string word(p.substr(i, j - i));
      if (at(j) == '!') {
        tokens.push_back({"sheet", std::move(word), {}});
        i = j + 1;
      } else if (at(j) == '[') {
        int64_t end = f_vxi_bracket_end(p, j);
        if (end < 0) return failed("it could not be read");
        auto e = static_cast<size_t>(end);
        // The text is what stands between the outer brackets and the third field is the table
        // name: T[Qty] gives "Qty" and "T".
        tokens.push_back({"struct", std::u32string(p.substr(j + 1, e - j - 1)), std::move(word)});
        i = e + 1;
      } else {
        tokens.push_back({"word", std::move(word), {}});
        i = j;
      }
    } else if (c == '[') {
      int64_t end = f_vxi_bracket_end(p, i);
      if (end < 0) return failed("it could not be read");
      auto e = static_cast<size_t>(end);
      // A bracket directly before a word is a workbook prefix, as in [Book]Sheet1!A1. A bracket
      // standing alone is a column of the formula's own table.
      if (e + 1 < n && f_vxi_word_char(p[e + 1])) return failed("it reads another workbook");
      tokens.push_back({"struct", std::u32string(p.substr(i + 1, e - i - 1)), {}});
      i = e + 1;
    } else if (c == '{') {
      return failed("it uses an array constant");
    } else if (c == '<' || c == '>') {
      char32_t d = at(i + 1);
      // Only <>, <= and >= join into one token; >< stays two.
      if ((c == '<' && d == '>') || d == '=') {
        tokens.push_back({"op", std::u32string{c, d}, {}});
        i += 2;
      } else {
        tokens.push_back({"op", std::u32string{c}, {}});
        ++i;
      }
    } else if (c == '+' || c == '-' || c == '*' || c == '/' || c == '^' || c == '&' || c == '=' || c == '%') {
      tokens.push_back({"op", std::u32string{c}, {}});
      ++i;
    } else if (c == '(' || c == ')' || c == ',' || c == ':') {
      // Punctuation carries its character as the token kind and leaves the text empty.
      tokens.push_back({std::string(1, static_cast<char>(c)), {}, {}});
      ++i;
    } else {
      return failed("it could not be read");
    }
  }
  return tokens;
}

// Both results are zero-based, with -1 for a part that is absent or out of range: $B$7 gives {1,
// 6}, B gives {1, -1} and 7 gives {-1, 6}. Letters count in base 26 from A = 1, so AB is 1 * 26 +
// 2 = 28, returned as 27. Lowercase letters, or a letter after a digit, give {-1, -1}.
std::pair<int64_t, int64_t> f_vxi_address(std::u32string_view text) {
  int64_t column = 0, row = 0, letters = 0, digits = 0;
  for (char32_t c : text) {
    if (c == '$') continue;
    if (capital(c) && digits == 0) {
      // Past three letters the column is dropped anyway; stop growing it.
      if (++letters <= 3) column = column * 26 + static_cast<int64_t>(c - 'A' + 1);
    } else if (digit(c)) {
      // Rows beyond the sheet are refused by callers; saturate instead of overflowing.
      if (row <= int64_t{1} << 40) row = row * 10 + static_cast<int64_t>(c - '0');
      ++digits;
    } else {
      return {-1, -1};
    }
  }
  if (letters == 0 || letters > 3) {
    column = 0;
  } else if (digits == 0) {
    row = 0;
  }
  return {column - 1, row - 1};
}

// Only ASCII letters change. The bytes of other UTF-8 characters pass through, so names compared
// with this ignore case for a to z alone.
std::string f_vxi_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

}  // namespace velmar
