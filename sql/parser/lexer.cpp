// SQL lexer: one pass over the source's code points (decoded once), giving
// tokens whose positions count code points from 1. The first lexical error
// ends the run and is returned as a value with the tokens made before it.
// Loops spend a budget that only probes cancellation: each step consumes at
// least one code point. Exponents and parameter numbers are bounded
// (sql/parser/limits.h) before any number is built from them; digit runs
// become integers through GMP's sub-quadratic conversion.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sql/parser/internal/generated/builders.h"
#include "sql/parser/limits.h"
#include "sql/types/generated/builders.h"
#include "sql/parser/parser.h"
#include "value/runtime.h"

namespace pg_library {
namespace {

using rt::Value;

// The source's code points: read in place from the text's bytes when it is
// ASCII (the common case, and no copy of a long script), decoded once
// otherwise.
class CodePoints {
 public:
  explicit CodePoints(const Value& text) {
    const rt::TextObject& t = text.text_object();
    ascii_ = t.ascii;
    if (ascii_) {
      bytes_ = t.utf8();
      size_ = bytes_.size();
    } else {
      wide_ = rt::text_code_points(text);
      size_ = wide_.size();
    }
  }
  size_t size() const noexcept { return size_; }
  bool ascii() const noexcept { return ascii_; }
  // The text's bytes, when it is ASCII.
  std::string_view ascii_bytes() const noexcept { return bytes_; }
  uint32_t operator[](size_t i) const noexcept {
    return ascii_ ? static_cast<unsigned char>(bytes_[i]) : static_cast<uint32_t>(wide_[i]);
  }
  Value slice(size_t from, size_t to) const {
    if (ascii_) return Value::text_valid(bytes_.substr(from, to - from), to - from);
    return Value::text_points(reinterpret_cast<const uint32_t*>(wide_.data() + from), to - from);
  }

 private:
  bool ascii_ = true;
  std::string_view bytes_;
  std::u32string wide_;
  size_t size_ = 0;
};

// Names repeat through a script (tables, columns, functions). Once a lexer
// has made kAfter texts for words the grammar does not know, it keeps each
// new one in a direct-mapped cache by its hash, and a repeat takes the text
// made before: texts are immutable, so sharing them changes no tree. Short
// texts (single statements) never pay for the cache.
class WordCache {
 public:
  Value find_or_make(std::string_view word) {
    if (!slots_) {
      if (++made_ < kAfter) return Value::text_valid(word, word.size());
      slots_ = std::make_unique<Value[]>(kSlots);
    }
    uint32_t h = 2166136261u;
    for (char c : word) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    Value& slot = slots_[h & (kSlots - 1)];
    if (slot.is_text() && f_ps_same_text(slot.text_view(), word)) return slot;
    slot = Value::text_valid(word, word.size());
    return slot;
  }

 private:
  static constexpr size_t kSlots = 1024;  // a power of two
  static constexpr size_t kAfter = 64;
  std::unique_ptr<Value[]> slots_;
  size_t made_ = 0;
};

struct Lexer {
  explicit Lexer(const Value& source) : cp(source) {}
  CodePoints cp;
  WordCache words;
  LexResult out;
  TokenList* tokens = &out.tokens;  // where tokens go: out's, or a parser's
  size_t at = 0;                    // where the next token is looked for
  rt::Budget budget = rt::Budget::unbounded();

  int64_t peek(size_t i) const { return i < cp.size() ? static_cast<int64_t>(cp[i]) : -1; }
  Value slice(size_t from, size_t to) const {
    if (to > cp.size()) to = cp.size();
    if (to < from) to = from;
    return cp.slice(from, to);
  }
  std::string slice_utf8(size_t from, size_t to) const {
    Value t = slice(from, to);
    return std::string(t.text_view());
  }
  void fail(std::string_view sqlstate, std::string message, int64_t position) {
    out.error = f_lx_error(sqlstate, message, position);
  }
  void quoted_fail(std::string_view prefix, size_t from, size_t to, size_t position_index) {
    std::string m(prefix);
    m += '"';
    m += slice_utf8(from, to);
    m += '"';
    fail("42601", std::move(m), static_cast<int64_t>(position_index) + 1);
  }
  // An unterminated string after PASSWORD or ENCRYPTED holds a password:
  // its error quotes the opening delimiter only, never the text.
  size_t unterminated_end(size_t opening_end) const {
    if (!tokens->empty()) {
      const Token& last = tokens->back();
      if (last.kind == TokenKind::Word &&
          (last.value.text_view() == "password" || last.value.text_view() == "encrypted")) {
        return opening_end;
      }
    }
    return cp.size();
  }
  // The token's text is cut from the source only when asked for.
  void push(TokenKind kind, size_t from, size_t to, Value value, uint8_t word_class = 0) {
    Token t;
    t.kind = kind;
    t.word_class = word_class;
    t.length = static_cast<uint32_t>(to - from);
    t.position = static_cast<int64_t>(from) + 1;
    t.value = std::move(value);
    tokens->push_back(std::move(t));
  }
};

bool is_space(int64_t c) { return c == 32 || (c >= 9 && c <= 13); }
bool is_digit(int64_t c) { return c >= '0' && c <= '9'; }
int hex_value(int64_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

void append_utf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Length of the well-formed UTF-8 sequence at i (no byte 0, no surrogates,
// no overlong forms), or 0.
size_t utf8_sequence(std::string_view b, size_t i) {
  auto u = [&](size_t k) { return k < b.size() ? static_cast<unsigned char>(b[k]) : 0u; };
  unsigned c = u(i);
  if (c == 0) return 0;
  if (c < 0x80) return 1;
  auto cont = [&](size_t k) { return (u(k) & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    unsigned c1 = u(i + 1);
    if (!cont(i + 1) || !cont(i + 2)) return 0;
    if (c == 0xE0 && c1 < 0xA0) return 0;
    if (c == 0xED && c1 >= 0xA0) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    unsigned c1 = u(i + 1);
    if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
    if (c == 0xF0 && c1 < 0x90) return 0;
    if (c == 0xF4 && c1 >= 0x90) return 0;
    return 4;
  }
  return 0;
}

// The 22021 message for the first ill-formed sequence, or empty when none.
std::string utf8_error(std::string_view b, rt::Budget& budget) {
  for (size_t i = 0; i < b.size();) {
    budget.spend();
    size_t n = utf8_sequence(b, i);
    if (n) {
      i += n;
      continue;
    }
    unsigned lead = static_cast<unsigned char>(b[i]);
    size_t want = lead >= 0xC0 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF7 ? 4 : 1;
    std::string m = "invalid byte sequence for encoding \"UTF8\":";
    static const char* digits = "0123456789abcdef";
    for (size_t k = i; k < i + want && k < b.size(); ++k) {
      unsigned v = static_cast<unsigned char>(b[k]);
      m += " 0x";
      m += digits[v >> 4];
      m += digits[v & 15];
    }
    return m;
  }
  return {};
}

// Strings: standard (escapes false) or escape strings, with continuation
// across white space that holds a line feed. Returns false on an error
// (recorded); `end` is the index past the closing quote.
bool scan_string(Lexer& L, size_t start, size_t quote, bool escapes, size_t& end) {
  std::string bytes;
  size_t i = quote + 1;
  size_t n = L.cp.size();
  for (;;) {
    L.budget.spend();
    if (i >= n) {
      L.quoted_fail("unterminated quoted string at or near ", start, L.unterminated_end(quote + 1), start);
      return false;
    }
    uint32_t c = L.cp[i];
    if (c == '\'') {
      if (L.peek(i + 1) == '\'') {
        bytes += '\'';
        i += 2;
        continue;
      }
      size_t j = i + 1;
      bool newline = false;
      while (j < n && is_space(L.cp[j])) {
        L.budget.spend();
        if (L.cp[j] == '\n') newline = true;
        ++j;
      }
      if (newline && L.peek(j) == '\'') {
        i = j + 1;
        continue;
      }
      end = i + 1;
      break;
    }
    if (!escapes || c != '\\') {
      append_utf8(bytes, c);
      ++i;
      continue;
    }
    size_t backslash = i;
    int64_t e = L.peek(i + 1);
    if (e < 0) {
      L.quoted_fail("unterminated quoted string at or near ", start, L.unterminated_end(quote + 1), start);
      return false;
    }
    i += 2;
    switch (e) {
      case 'n': bytes += '\n'; continue;
      case 't': bytes += '\t'; continue;
      case 'r': bytes += '\r'; continue;
      case 'b': bytes += '\b'; continue;
      case 'f': bytes += '\f'; continue;
      default: break;
    }
    if (e >= '0' && e <= '7') {
      unsigned v = static_cast<unsigned>(e - '0');
      for (int k = 0; k < 2 && L.peek(i) >= '0' && L.peek(i) <= '7'; ++k) v = v * 8 + static_cast<unsigned>(L.cp[i++] - '0');
      bytes += static_cast<char>(v % 256);
      continue;
    }
    if (e == 'x' && hex_value(L.peek(i)) >= 0) {
      unsigned v = static_cast<unsigned>(hex_value(L.cp[i++]));
      if (hex_value(L.peek(i)) >= 0) v = v * 16 + static_cast<unsigned>(hex_value(L.cp[i++]));
      bytes += static_cast<char>(v);
      continue;
    }
    if (e == 'u' || e == 'U') {
      size_t count = e == 'u' ? 4 : 8;
      int64_t v = 0;
      for (size_t k = 0; k < count; ++k) {
        int h = hex_value(L.peek(i + k));
        if (h < 0) {
          L.fail("22025", "invalid Unicode escape", static_cast<int64_t>(backslash) + 1);
          return false;
        }
        v = v * 16 + h;
      }
      i += count;
      if (v >= 0xDC00 && v <= 0xDFFF) {
        L.fail("22P06", "invalid Unicode surrogate pair", static_cast<int64_t>(backslash) + 1);
        return false;
      }
      if (v >= 0xD800 && v <= 0xDBFF) {
        int64_t low = -1;
        if (L.peek(i) == '\\' && L.peek(i + 1) == 'u') {
          low = 0;
          for (size_t k = 0; k < 4; ++k) {
            int h = hex_value(L.peek(i + 2 + k));
            if (h < 0) {
              low = -1;
              break;
            }
            low = low * 16 + h;
          }
        }
        if (low < 0xDC00 || low > 0xDFFF) {
          L.fail("22P06", "invalid Unicode surrogate pair", static_cast<int64_t>(i) + 1);
          return false;
        }
        i += 6;
        v = 0x10000 + (v - 0xD800) * 0x400 + (low - 0xDC00);
      }
      if (v == 0 || v > 0x10FFFF) {
        L.fail("22025", "invalid Unicode escape value", static_cast<int64_t>(backslash) + 1);
        return false;
      }
      append_utf8(bytes, static_cast<uint32_t>(v));
      continue;
    }
    append_utf8(bytes, static_cast<uint32_t>(e));
  }
  Value value;
  if (escapes) {
    std::string bad = utf8_error(bytes, L.budget);
    if (!bad.empty()) {
      L.fail("22021", std::move(bad), 0);
      return false;
    }
    value = Value::text(std::move(bytes));
  } else if (L.cp.ascii()) {
    value = Value::text_valid(bytes, bytes.size());
  } else {
    // Standard strings copy source code points; rebuild through the value
    // model so that lone surrogates keep their held form.
    std::u32string points;
    points.reserve(bytes.size());
    // Decode what append_utf8 wrote (always well formed here).
    for (size_t k = 0; k < bytes.size();) {
      unsigned char b0 = static_cast<unsigned char>(bytes[k]);
      uint32_t c;
      size_t len = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
      c = len == 1 ? b0 : b0 & (0x7F >> len);
      for (size_t m = 1; m < len; ++m) c = (c << 6) | (static_cast<unsigned char>(bytes[k + m]) & 0x3F);
      points += c;
      k += len;
    }
    value = Value::text_points(reinterpret_cast<const uint32_t*>(points.data()), points.size());
  }
  L.push(TokenKind::Str, start, end, std::move(value));
  return true;
}

// Linear search for the closing dollar tag (prefix function), so that no
// tag and body can make the scan quadratic.
size_t find_tag(Lexer& L, size_t from, size_t tag_from, size_t tag_len) {
  std::vector<size_t> fail(tag_len, 0);
  for (size_t q = 1, k = 0; q < tag_len; ++q) {
    L.budget.spend();
    while (k > 0 && L.cp[tag_from + q] != L.cp[tag_from + k]) k = fail[k - 1];
    if (L.cp[tag_from + q] == L.cp[tag_from + k]) ++k;
    fail[q] = k;
  }
  for (size_t i = from, k = 0; i < L.cp.size(); ++i) {
    L.budget.spend();
    while (k > 0 && L.cp[i] != L.cp[tag_from + k]) k = fail[k - 1];
    if (L.cp[i] == L.cp[tag_from + k]) ++k;
    if (k == tag_len) return i + 1 - tag_len;
  }
  return std::u32string::npos;
}

bool scan_dollar(Lexer& L, size_t start, size_t& end) {
  size_t j = start + 1;
  while (f_lx_is_ident_start(L.peek(j)) || is_digit(L.peek(j))) {
    L.budget.spend();
    ++j;
  }
  if (L.peek(j) != '$') {
    L.quoted_fail("syntax error at or near ", start, j, start);
    return false;
  }
  size_t tag_len = j + 1 - start;
  size_t body = j + 1;
  size_t close = find_tag(L, body, start, tag_len);
  if (close == std::u32string::npos) {
    L.quoted_fail("unterminated dollar-quoted string at or near ", start, L.unterminated_end(body), start);
    return false;
  }
  end = close + tag_len;
  L.push(TokenKind::Str, start, end, L.slice(body, close));
  return true;
}

// The integer of a run of decimal digits (leading zeros allowed).
Value digits_value(std::string digits) {
  size_t nz = digits.find_first_not_of('0');
  if (nz == std::string::npos) return Value::native(0);
  if (nz) digits.erase(0, nz);
  if (digits.size() < 16) return Value::native(std::stoll(digits));
  return rt::decimal_value(digits);
}

bool scan_number(Lexer& L, size_t start, size_t& end) {
  size_t i = start;
  std::string digits;
  bool numeric = false;
  int64_t scale = 0;
  while (is_digit(L.peek(i))) {
    L.budget.spend();
    digits += static_cast<char>(L.cp[i++]);
  }
  if (L.peek(i) == '.' && L.peek(i + 1) != '.') {
    numeric = true;
    ++i;
    while (is_digit(L.peek(i))) {
      L.budget.spend();
      digits += static_cast<char>(L.cp[i++]);
      ++scale;
    }
  }
  int64_t e = L.peek(i);
  if ((e == 'e' || e == 'E') &&
      (is_digit(L.peek(i + 1)) || ((L.peek(i + 1) == '+' || L.peek(i + 1) == '-') && is_digit(L.peek(i + 2))))) {
    numeric = true;
    bool minus = L.peek(i + 1) == '-';
    i += is_digit(L.peek(i + 1)) ? 1 : 2;
    int64_t x = 0;
    while (is_digit(L.peek(i))) {
      L.budget.spend();
      if (x <= limits::kMaxExponent) x = x * 10 + (L.cp[i] - '0');
      ++i;
    }
    if (x > limits::kMaxExponent) {
      L.fail("22003", "value overflows numeric format", static_cast<int64_t>(start) + 1);
      return false;
    }
    scale += minus ? x : -x;
  }
  if (f_lx_is_ident_start(L.peek(i))) {
    L.quoted_fail("trailing junk after numeric literal at or near ", start, i + 1, start);
    return false;
  }
  end = i;
  if (!numeric) {
    L.push(TokenKind::Int, start, end, digits_value(std::move(digits)));
    return true;
  }
  if (scale < 0) {
    digits.append(static_cast<size_t>(-scale), '0');
    scale = 0;
  }
  if (digits.empty()) digits = "0";
  L.push(TokenKind::Num, start, end, rec::numeric::make(digits_value(std::move(digits)), Value::native(scale)));
  return true;
}

constexpr std::string_view kOps4[] = {"!~~*"};
constexpr std::string_view kOps3[] = {"->>", "#>>", "!~*", "-|-", "<->", "?-|", "?||", "~~*", "!~~"};
constexpr std::string_view kOps2[] = {"<=", ">=", "<>", "!=", "||", "::", "->", "#>", "@>", "<@",
                                      "&&", "?|", "?&", "#-", "@?", "@@", "=>", ":=", "~*", "!~", "~~",
                                      "<<", ">>", "&<", "&>", "~=", "<^", ">^", "?-", "?#"};
constexpr std::string_view kOps1 = "(),;.+-*/%=<>[]:^?~#";
constexpr std::string_view kOpsSecond = "=>|:<@&?#-*~^";  // every second character of kOps2, kOps3 and kOps4

size_t match_operator(const Lexer& L, size_t i) {
  auto fits = [&](std::string_view op) {
    for (size_t k = 0; k < op.size(); ++k)
      if (L.peek(i + k) != static_cast<unsigned char>(op[k])) return false;
    return true;
  };
  // Most operators stand alone: the longer forms are tried only when the
  // next character can continue one.
  int64_t next = L.peek(i + 1);
  if (next > 0 && next < 128 && kOpsSecond.find(static_cast<char>(next)) != std::string_view::npos) {
    for (auto op : kOps4)
      if (fits(op)) return 4;
    for (auto op : kOps3)
      if (fits(op)) return 3;
    for (auto op : kOps2)
      if (fits(op)) return 2;
  }
  int64_t c = L.peek(i);
  if (c > 0 && c < 128 && kOps1.find(static_cast<char>(c)) != std::string_view::npos) return 1;
  return 0;
}

// A word no grammar word can be (longer than any, or not ASCII), lowered.
Value other_word_value(const Lexer& L, size_t from, size_t to, bool upper) {
  if (!upper) return L.slice(from, to);
  std::u32string lower;
  lower.reserve(to - from);
  for (size_t k = from; k < to; ++k) {
    char32_t w = static_cast<char32_t>(L.cp[k]);
    lower += w >= 'A' && w <= 'Z' ? w + 32 : w;
  }
  return Value::text_points(reinterpret_cast<const uint32_t*>(lower.data()), lower.size());
}

// A lowered word of at most 32 characters: the grammar's shared text, else
// the name cache's.
Value short_word_value(Lexer& L, std::string_view lowered, uint8_t& word_class) {
  if (const Value* known = f_lx_known_word(lowered, word_class)) return *known;
  return L.words.find_or_make(lowered);
}

// Characters that continue a word of an ASCII text, and their lowered form
// (0 for any other character).
struct WordChars {
  char lowered[256] = {};
  constexpr WordChars() {
    for (int c = 'a'; c <= 'z'; ++c) lowered[c] = static_cast<char>(c);
    for (int c = 'A'; c <= 'Z'; ++c) lowered[c] = static_cast<char>(c + 32);
    for (int c = '0'; c <= '9'; ++c) lowered[c] = static_cast<char>(c);
    lowered[static_cast<unsigned char>('_')] = '_';
    lowered[static_cast<unsigned char>('$')] = '$';
  }
};
constexpr WordChars kWordChars;

// The word starting at `from` of an ASCII text, read and lowered in one
// pass; `end` is the index past it. As word_value gives it.
Value ascii_word(Lexer& L, size_t from, size_t& end, uint8_t& word_class) {
  std::string_view b = L.cp.ascii_bytes();
  char lowered[32];
  bool upper = false;
  size_t j = from;
  for (; j < b.size(); ++j) {
    char c = kWordChars.lowered[static_cast<unsigned char>(b[j])];
    if (c == 0) break;
    upper |= c != b[j];
    if (j - from < sizeof lowered) lowered[j - from] = c;
  }
  end = j;
  L.budget.spend(static_cast<int64_t>(j - from));
  word_class = 0;
  if (j - from > sizeof lowered) return other_word_value(L, from, j, upper);
  return short_word_value(L, std::string_view(lowered, j - from), word_class);
}

// A word's value: the word lowered, shared when the grammar knows it; its
// class bits go to `word_class`.
Value word_value(Lexer& L, size_t from, size_t to, bool upper, bool ascii, uint8_t& word_class) {
  word_class = 0;
  if (ascii) {
    char lowered[32];
    size_t n = to - from;
    if (n <= sizeof lowered) {
      for (size_t k = 0; k < n; ++k) {
        char c = static_cast<char>(L.cp[from + k]);
        lowered[k] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
      }
      return short_word_value(L, std::string_view(lowered, n), word_class);
    }
  }
  return other_word_value(L, from, to, upper);
}

// The shared text of the operator of `len` characters at i.
Value operator_value(const Lexer& L, size_t i, size_t len) {
  struct Ops {
    Value single[128];
    std::vector<std::pair<std::string_view, Value>> longer;
    Ops() {
      auto made = [](std::string_view op) {
        Value v = Value::text(op);
        rt::make_immortal(v);
        return v;
      };
      for (char c : kOps1) single[static_cast<unsigned char>(c)] = made(std::string_view(&c, 1));
      for (auto op : kOps4) longer.emplace_back(op, made(op));
      for (auto op : kOps3) longer.emplace_back(op, made(op));
      for (auto op : kOps2) longer.emplace_back(op, made(op));
    }
  };
  static const Ops ops;
  if (len == 1) return ops.single[L.cp[i] & 127];
  char text[4];
  for (size_t k = 0; k < len; ++k) text[k] = static_cast<char>(L.cp[i + k]);
  std::string_view op(text, len);
  for (const auto& [name, value] : ops.longer)
    if (name == op) return value;
  return L.slice(i, i + len);
}

// Lexes on from L.at until L.tokens holds `limit` tokens, the end token is
// made or an error is recorded.
void run(Lexer& L, size_t limit = SIZE_MAX) {
  size_t n = L.cp.size();
  size_t i = L.at;
  for (;;) {
    if (L.tokens->size() >= limit) {
      L.at = i;
      return;
    }
    L.budget.spend();
    if (i >= n) {
      Token t;
      t.kind = TokenKind::Eof;
      t.position = static_cast<int64_t>(n) + 1;
      L.tokens->push_back(std::move(t));
      return;
    }
    uint32_t c = L.cp[i];
    int64_t next = L.peek(i + 1);
    if (is_space(c)) {
      ++i;
      continue;
    }
    if (c == '-' && next == '-') {
      while (i < n && L.cp[i] != '\n') {
        L.budget.spend();
        ++i;
      }
      continue;
    }
    if (c == '/' && next == '*') {
      size_t open = i;
      int64_t depth = 1;
      i += 2;
      while (depth > 0) {
        L.budget.spend();
        if (i >= n) {
          L.fail("42601", "unterminated /* comment at or near \"/*\"", static_cast<int64_t>(open) + 1);
          return;
        }
        if (L.cp[i] == '*' && L.peek(i + 1) == '/') {
          --depth;
          i += 2;
        } else if (L.cp[i] == '/' && L.peek(i + 1) == '*') {
          ++depth;
          i += 2;
        } else {
          ++i;
        }
      }
      continue;
    }
    size_t end = i;
    if ((c == 'E' || c == 'e') && next == '\'') {
      if (!scan_string(L, i, i + 1, true, end)) return;
      i = end;
      continue;
    }
    if (c == '\'') {
      if (!scan_string(L, i, i, false, end)) return;
      i = end;
      continue;
    }
    if (c == '"') {
      std::u32string name;
      size_t j = i + 1;
      for (;;) {
        L.budget.spend();
        if (j >= n) {
          L.quoted_fail("unterminated quoted identifier at or near ", i, L.unterminated_end(i + 1), i);
          return;
        }
        if (L.cp[j] == '"') {
          if (L.peek(j + 1) != '"') break;
          name += U'"';
          j += 2;
          continue;
        }
        name += L.cp[j++];
      }
      if (name.empty()) {
        L.fail("42601", "zero-length delimited identifier at or near \"\"\"\"", static_cast<int64_t>(i) + 1);
        return;
      }
      L.push(TokenKind::Ident, i, j + 1,
             Value::text_points(reinterpret_cast<const uint32_t*>(name.data()), name.size()));
      i = j + 1;
      continue;
    }
    if (f_lx_is_ident_start(c) && L.cp.ascii()) {
      size_t j;
      uint8_t word_class;
      Value value = ascii_word(L, i, j, word_class);
      L.push(TokenKind::Word, i, j, std::move(value), word_class);
      i = j;
      continue;
    }
    if (f_lx_is_ident_start(c)) {
      size_t j = i;
      bool upper = false;
      bool ascii = true;
      for (;; ++j) {
        int64_t w = L.peek(j);
        if (!(f_lx_is_ident_start(w) || is_digit(w) || w == '$')) break;
        upper |= w >= 'A' && w <= 'Z';
        ascii &= w < 128;
      }
      L.budget.spend(static_cast<int64_t>(j - i));
      uint8_t word_class;
      Value value = word_value(L, i, j, upper, ascii, word_class);
      L.push(TokenKind::Word, i, j, std::move(value), word_class);
      i = j;
      continue;
    }
    if (is_digit(c) || (c == '.' && is_digit(next))) {
      if (!scan_number(L, i, end)) return;
      i = end;
      continue;
    }
    if (c == '$' && (next == '$' || f_lx_is_ident_start(next))) {
      if (!scan_dollar(L, i, end)) return;
      i = end;
      continue;
    }
    if (c == '$' && is_digit(next)) {
      size_t j = i + 1;
      int64_t number = 0;
      while (is_digit(L.peek(j))) {
        L.budget.spend();
        if (number <= limits::kMaxParameter) number = number * 10 + (L.cp[j] - '0');
        ++j;
      }
      if (number > limits::kMaxParameter) {
        L.quoted_fail("parameter number too large at or near ", i, j, i);
        return;
      }
      L.push(TokenKind::Param, i, j, Value::native(number));
      i = j;
      continue;
    }
    size_t len = match_operator(L, i);
    if (len == 0) {
      L.quoted_fail("syntax error at or near ", i, i + 1, i);
      return;
    }
    L.push(TokenKind::Op, i, i + len, operator_value(L, i, len));
    i += len;
  }
}

}  // namespace

struct LexStream {
  explicit LexStream(const Value& source) : lexer(source) {}
  Lexer lexer;
  bool ended = false;  // the end token is made (at the end or at an error)
};

void LexStreamEnd::operator()(LexStream* stream) const noexcept { delete stream; }

namespace {

constexpr size_t kStreamBatch = 4096;  // tokens made at a time

// Makes tokens into s up to `limit`; at the end or at an error the last
// token is the end token.
void stream_into(ParserState& s, size_t limit) {
  LexStream& st = *s.stream;
  Lexer& L = st.lexer;
  L.tokens = &s.tokens;
  run(L, limit);
  if (L.out.error.is_null() && s.tokens.size() >= limit) return;
  if (!L.out.error.is_null()) {
    Token eof;
    eof.position = static_cast<int64_t>(L.cp.size()) + 1;
    s.tokens.push_back(std::move(eof));
  }
  st.ended = true;
}

}  // namespace

ParserState f_ps_stream(const Value& source) {
  const Value& text = rt::r_text(source);
  // Tokens never outnumber the code points (and the end token).
  int64_t points = static_cast<int64_t>(text.text_object().points);
  ParserState s;
  s.budget = rt::Budget((points + 1) * limits::kStepsPerToken + limits::kStepAllowance,
                        "SQL parser work exceeded its bound");
  s.source = source;
  s.stream.reset(new LexStream(text));
  stream_into(s, kStreamBatch);
  return s;
}

void f_ps_lex_ahead(ParserState& s) {
  if (!s.stream || s.stream->ended) return;
  s.tokens.drop_before(s.keep_from);
  stream_into(s, s.tokens.size() + kStreamBatch);
}

Value f_ps_lex_rest(ParserState& s) {
  if (!s.stream) return Value();
  s.keep_from = s.tokens.size() - 1;  // the last token stays: the lexer reads it
  while (!s.stream->ended) {
    s.tokens.drop_before(s.keep_from);
    stream_into(s, s.tokens.size() + kStreamBatch);
    s.keep_from = s.tokens.size() - 1;
  }
  return s.stream->lexer.out.error;
}

std::string_view token_kind_name(TokenKind kind) noexcept {
  switch (kind) {
    case TokenKind::Word: return "word";
    case TokenKind::Ident: return "ident";
    case TokenKind::Str: return "str";
    case TokenKind::Int: return "int";
    case TokenKind::Num: return "num";
    case TokenKind::Param: return "param";
    case TokenKind::Op: return "op";
    case TokenKind::Eof: break;
  }
  return "eof";
}

bool f_lx_is_ident_start(int64_t c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 128;
}

Value f_lx_error(std::string_view sqlstate, std::string_view message, int64_t position) {
  return tree::error::make(Value::text(sqlstate), Value::text(message), Value::integer(position));
}

LexResult lex(const Value& source) {
  Lexer L(rt::r_text(source));
  run(L);
  return std::move(L.out);
}

Value f_lx_lex(const Value& source) {
  LexResult r = lex(source);
  rt::ValueList items;
  items.reserve(r.tokens.size());
  CodePoints cp(rt::r_text(source));
  for (size_t i = 0; i < r.tokens.size(); ++i) {
    const Token& t = r.tokens[i];
    size_t from = static_cast<size_t>(t.position - 1);
    Value text = t.length == 0 ? Value::text("") : cp.slice(from, from + t.length);
    items.push_back(tree::token::make(Value::text(token_kind_name(t.kind)), text, Value::integer(t.position), t.value));
  }
  return tree::lex_result::make(Value::list(std::move(items)), r.error);
}

}  // namespace pg_library
