// The JSON text reader: one forward pass over the UTF-8 bytes of a text,
// containers on an explicit stack, at most limits::kJsonNesting of them. It
// never computes a number's value and stops at the first error, whose detail
// it keeps. What a read makes is a sink's choice: nothing (the json type's
// input), a json_node tree with code-point offsets, or a jsonb_value built
// in the same pass (the jsonb type's input). Every position is a byte
// offset inside the reader; the tree sink turns them into code-point
// offsets, which only ever grow, so the conversion costs one pass in all.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "sql/json/internal/common.h"
#include "sql/json/json.h"
#include "sql/json/limits.h"
#include "value/list_moving.h"
#include "value/speed.h"
#include "value/utf8.h"

namespace pg_library {
namespace {

using rt::Value;
using rt::ValueList;

// Space, tab, line feed and carriage return: a bit each below 33.
constexpr uint64_t kWhitespace =
    (uint64_t{1} << ' ') | (uint64_t{1} << '\t') | (uint64_t{1} << '\n') | (uint64_t{1} << '\r');
bool is_ws(unsigned char c) { return c <= ' ' && ((kWhitespace >> c) & 1) != 0; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_name_char(unsigned char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_delimiter(unsigned char c) {
  return is_ws(c) || c == ',' || c == ':' || c == '{' || c == '}' || c == '[' || c == ']' || c == '"';
}

size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  return lead >= 0xC0 ? 2 : 1;
}

const char* const kEnded = "The input string ended unexpectedly.";
const char* const kNulDetail = "\\u0000 cannot be converted to text.";

// A number's value as the reader met its digits: `fits` when it has no
// exponent and at most 18 significant digits, and then `unscaled` (without
// the sign) and `scale` are its value. A sink that reads numbers asks for
// them (kDigits); the others get fits false and read nothing.
struct Digits {
  uint64_t unscaled = 0;
  int64_t scale = 0;
  bool negative = false;
  bool fits = false;
};

// What the reader tells its sink; every call may return false to stop
// building (the read itself goes on, so that a syntax error later in the
// text still wins). A key or string comes decoded, with whether it is all
// ASCII (known without a scan when the whole text is), so that a sink makes
// its text without scanning it again.
struct NullSink {
  static constexpr bool kDigits = false;
  bool begin_object(size_t) { return true; }
  bool begin_array(size_t) { return true; }
  bool key(std::string_view, bool) { return true; }
  bool end_container(size_t) { return true; }
  bool string(size_t, size_t, std::string_view, bool) { return true; }
  bool number(size_t, size_t, const Digits&) { return true; }
  bool word(char, size_t, size_t) { return true; }
};

// A stack of values that move by their bytes (handles, frames, flags): a
// push is a store in the common case, and a run is dropped from its start.
template <class T>
class RunStack {
 public:
  RunStack() = default;
  RunStack(const RunStack&) = delete;
  RunStack& operator=(const RunStack&) = delete;
  ~RunStack() {
    drop_from(0);
    ::operator delete(items_);
  }
  size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  T* from(size_t i) noexcept { return items_ + i; }  // the run that starts at i
  T& back() noexcept { return items_[size_ - 1]; }
  [[gnu::always_inline]] void push(T&& v) {
    if (size_ == capacity_) [[unlikely]] grow();
    new (items_ + size_) T(std::move(v));
    ++size_;
  }
  void drop_from(size_t start) noexcept {
    for (size_t i = start; i < size_; ++i) items_[i].~T();
    size_ = start;
  }
  void pop() noexcept { drop_from(size_ - 1); }
  // Drops a run whose items were all moved out (they own nothing).
  void forget_from(size_t start) noexcept { size_ = start; }

 private:
  // The old block is freed without running the destructors of what moved
  // out of it by its bytes.
  void grow() {
    const size_t more = capacity_ == 0 ? 64 : capacity_ * 2;
    auto* fresh = static_cast<T*>(::operator new(more * sizeof(T)));
    if (size_) std::memcpy(static_cast<void*>(fresh), static_cast<const void*>(items_), size_ * sizeof(T));
    ::operator delete(items_);
    items_ = fresh;
    capacity_ = more;
  }
  T* items_ = nullptr;
  size_t size_ = 0, capacity_ = 0;
};

// The decoded bytes of a string with escapes, in storage kept from string
// to string: an append is a bounds check and a short copy.
class DecodeBuffer {
 public:
  void clear() noexcept { used_ = 0; }
  void append(const char* p, size_t n) {
    rt::speed::copy_short(room(n), p, n);
    used_ += n;
  }
  void push(char c) {
    *room(1) = c;
    ++used_;
  }
  // The UTF-8 of a scalar value (the reader refuses lone surrogates).
  void point(uint32_t p) { used_ += rt::put_utf8(room(4), p); }
  std::string_view view() const noexcept { return {bytes_.get(), used_}; }

 private:
  char* room(size_t n) {
    if (n > capacity_ - used_) [[unlikely]] {
      const size_t more = std::max(used_ + n, capacity_ < 64 ? size_t{64} : capacity_ * 2);
      auto fresh = std::make_unique<char[]>(more);
      if (used_) std::memcpy(fresh.get(), bytes_.get(), used_);
      bytes_ = std::move(fresh);
      capacity_ = more;
    }
    return bytes_.get() + used_;
  }
  std::unique_ptr<char[]> bytes_;
  size_t used_ = 0, capacity_ = 0;
};

class Reader {
 public:
  Reader(std::string_view s, bool allow_nul, bool ascii) : s_(s), allow_nul_(allow_nul), ascii_(ascii) {}

  // Reads the whole text; true when it is one JSON value. detail() says why not.
  template <class Sink>
  bool read(Sink& sink);
  const std::string& detail() const { return detail_; }
  bool nul_refused() const { return detail_ == kNulDetail; }

 private:
  int at(size_t i) const { return i < s_.size() ? static_cast<unsigned char>(s_[i]) : -1; }
  // Inline: it runs between every two tokens, mostly over one space or none.
  [[gnu::always_inline]] size_t ws(size_t i) const {
    while (i < s_.size() && is_ws(static_cast<unsigned char>(s_[i]))) ++i;
    return i;
  }
  std::string token(size_t i) const {
    size_t j = i;
    while (j < s_.size() && !is_delimiter(static_cast<unsigned char>(s_[j]))) ++j;
    if (j == i && i < s_.size()) j = i + utf8_length(static_cast<unsigned char>(s_[i]));
    return std::string(s_.substr(i, std::min(j, s_.size()) - i));
  }
  bool fail(std::string detail) {
    detail_ = std::move(detail);
    return false;
  }
  bool expected(size_t i, std::string_view what) {
    if (i >= s_.size()) return fail(kEnded);
    return fail("Expected " + std::string(what) + ", but found \"" + token(i) + "\".");
  }
  // Reads the string at i; `ascii` says whether the decoded text is all ASCII.
  // Most strings hold nothing to decode: the first byte that a string must
  // escape is their closing quote.
  [[gnu::always_inline]] bool string_at(size_t& i, std::string_view& decoded, bool& ascii) {
    const size_t start = i + 1;
    const size_t j = rt::speed::find_json_escape_in_words(s_, start);
    if (j >= s_.size() || s_[j] != '"') return escaped_string_at(i, j, decoded, ascii);
    decoded = std::string_view(s_.data() + start, j - start);
    ascii = ascii_;
    i = j + 1;
    return true;
  }
  bool escaped_string_at(size_t& i, size_t j, std::string_view& decoded, bool& ascii);
  template <bool kDigits>
  bool number_at(size_t& i, Digits& digits);
  [[gnu::always_inline]] bool word_at(size_t i, std::string_view word) const {
    const size_t end = i + word.size();
    if (end > s_.size() || std::memcmp(s_.data() + i, word.data(), word.size()) != 0) return false;
    return end == s_.size() || !is_name_char(static_cast<unsigned char>(s_[end]));
  }
  int hex4(size_t i) const {
    if (i + 4 > s_.size()) return -1;
    int v = 0;
    for (size_t k = 0; k < 4; ++k) {
      int d = json_detail::hex_digit(static_cast<unsigned char>(s_[i + k]));
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    return v;
  }

  std::string_view s_;
  bool allow_nul_;
  bool ascii_;  // every byte of the text below 0x80
  std::string detail_;
  DecodeBuffer buffer_;  // decoded text of a string with escapes
};

// From the opening quote to just past the closing one; the scan for a stop
// goes on from `j`, the first byte that string_at did not pass. The decoded
// text is a view of the input when the string holds no escape (the tail of
// a text that the word scan leaves), else of buffer_.
bool Reader::escaped_string_at(size_t& i, size_t j, std::string_view& decoded, bool& ascii) {
  const size_t start = i + 1;
  bool escaped = false;
  ascii = ascii_;
  auto plain_run_from = [&](size_t k) {
    k = rt::speed::find_json_escape_in_words(s_, k);
    while (k < s_.size()) {
      unsigned char c = static_cast<unsigned char>(s_[k]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++k;
    }
    return k;
  };
  j = plain_run_from(j);
  for (;;) {
    if (j >= s_.size()) return fail(kEnded);
    unsigned char c = static_cast<unsigned char>(s_[j]);
    if (c == '"') break;
    if (c < 0x20) return fail("Character with value below 0x20 must be escaped.");
    if (!escaped) {
      buffer_.clear();
      buffer_.append(s_.data() + start, j - start);
      escaped = true;
    }
    int e = at(j + 1);
    switch (e) {
      case '"': case '\\': case '/': buffer_.push(static_cast<char>(e)); j += 2; break;
      case 'b': buffer_.push('\b'); j += 2; break;
      case 'f': buffer_.push('\f'); j += 2; break;
      case 'n': buffer_.push('\n'); j += 2; break;
      case 'r': buffer_.push('\r'); j += 2; break;
      case 't': buffer_.push('\t'); j += 2; break;
      case -1: return fail(kEnded);
      case 'u': {
        int v = hex4(j + 2);
        if (v < 0) return fail("\"\\u\" must be followed by four hexadecimal digits.");
        if (v >= 0xD800 && v <= 0xDBFF) {
          int w = (at(j + 6) == '\\' && at(j + 7) == 'u') ? hex4(j + 8) : -1;
          if (w < 0xDC00 || w > 0xDFFF) return fail("Unicode high surrogate must not follow a high surrogate.");
          buffer_.point(static_cast<uint32_t>((v - 0xD800) * 1024 + 0x10000 + (w - 0xDC00)));
          ascii = false;
          j += 12;
        } else if (v >= 0xDC00 && v <= 0xDFFF) {
          return fail("Unicode low surrogate must follow a high surrogate.");
        } else if (v == 0) {
          if (!allow_nul_) return fail(kNulDetail);
          j += 6;
        } else {
          buffer_.point(static_cast<uint32_t>(v));
          ascii = ascii && v < 0x80;
          j += 6;
        }
        break;
      }
      default: {
        size_t n = utf8_length(static_cast<unsigned char>(e));
        return fail("Escape sequence \"\\" + std::string(s_.substr(j + 1, n)) + "\" is invalid.");
      }
    }
    const size_t run = plain_run_from(j);
    buffer_.append(s_.data() + j, run - j);
    j = run;
  }
  decoded = escaped ? buffer_.view() : std::string_view(s_.data() + start, j - start);
  i = j + 1;
  return true;
}

// With kDigits the digits are summed as they are checked: an unsigned sum
// wraps only past 19 significant digits, when it no longer fits anyway.
template <bool kDigits>
bool Reader::number_at(size_t& i, Digits& digits) {
  size_t start = i, j = i;
  uint64_t unscaled = 0;
  int significant = 0;
  auto bad = [&] { return fail("Token \"" + token(start) + "\" is invalid."); };
  auto digits_from = [&](size_t k) {
    for (; k < s_.size() && is_digit(static_cast<unsigned char>(s_[k])); ++k) {
      if constexpr (kDigits) {
        unscaled = unscaled * 10 + static_cast<unsigned char>(s_[k] - '0');
        significant += unscaled != 0;
      }
    }
    return k;
  };
  if (at(j) == '-') ++j;
  if (at(j) == '0') {
    ++j;
  } else {
    if (!is_digit(static_cast<unsigned char>(at(j) < 0 ? 0 : at(j)))) return bad();
    j = digits_from(j);
  }
  size_t point = j;
  if (at(j) == '.') {
    ++j;
    if (j >= s_.size() || !is_digit(static_cast<unsigned char>(s_[j]))) return bad();
    point = j;
    j = digits_from(j);
  }
  bool exponent = false;
  if (at(j) == 'e' || at(j) == 'E') {
    exponent = true;
    ++j;
    if (at(j) == '+' || at(j) == '-') ++j;
    if (j >= s_.size() || !is_digit(static_cast<unsigned char>(s_[j]))) return bad();
    while (j < s_.size() && is_digit(static_cast<unsigned char>(s_[j]))) ++j;
  }
  if (j < s_.size()) {
    unsigned char c = static_cast<unsigned char>(s_[j]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') return bad();
  }
  if constexpr (kDigits) {
    digits.unscaled = unscaled;
    digits.negative = s_[start] == '-';
    digits.scale = exponent ? 0 : static_cast<int64_t>(j - point);
    digits.fits = !exponent && significant <= 18;
  }
  i = j;
  return true;
}

template <class Sink>
bool Reader::read(Sink& sink) {
  // One byte per open container: true for an object.
  RunStack<char> open;
  bool building = true;
  auto tell = [&](bool more) { building = building && more; };
  size_t i = ws(0);
  for (;;) {
    // A value at depth open.size().
    if (static_cast<int64_t>(open.size()) > limits::kJsonNesting) {
      return fail("JSON nesting is deeper than this engine accepts.");
    }
    int c = at(i);
    bool container_opened = false;
    if (c == '{' || c == '[') {
      bool object = c == '{';
      if (building) tell(object ? sink.begin_object(i) : sink.begin_array(i));
      size_t after = ws(i + 1);
      if (at(after) == (object ? '}' : ']')) {
        if (building) tell(sink.end_container(after + 1));
        i = after + 1;
      } else {
        open.push(object);
        i = after;
        container_opened = true;
      }
    } else if (c == '"') {
      size_t start = i;
      std::string_view decoded;
      bool ascii;
      if (!string_at(i, decoded, ascii)) return false;
      if (building) tell(sink.string(start, i, decoded, ascii));
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      size_t start = i;
      Digits digits;
      if (!number_at<Sink::kDigits>(i, digits)) return false;
      if (building) tell(sink.number(start, i, digits));
    } else if (c == 't' && word_at(i, "true")) {
      if (building) tell(sink.word('t', i, i + 4));
      i += 4;
    } else if (c == 'f' && word_at(i, "false")) {
      if (building) tell(sink.word('f', i, i + 5));
      i += 5;
    } else if (c == 'n' && word_at(i, "null")) {
      if (building) tell(sink.word('z', i, i + 4));
      i += 4;
    } else {
      return expected(i, "JSON value");
    }
    // An object's first member, or what follows a finished value.
    bool need_member = container_opened && open.back();
    bool need_value = container_opened && !open.back();
    while (!need_member && !need_value) {
      if (open.empty()) {
        i = ws(i);
        if (i < s_.size()) return fail("Expected end of input, but found \"" + token(i) + "\".");
        return true;
      }
      i = ws(i);
      int d = at(i);
      bool object = open.back();
      if (d == ',') {
        i = ws(i + 1);
        (object ? need_member : need_value) = true;
      } else if (d == (object ? '}' : ']')) {
        open.pop();
        if (building) tell(sink.end_container(i + 1));
        ++i;
      } else {
        return expected(i, object ? "\",\" or \"}\"" : "\",\" or \"]\"");
      }
    }
    if (need_member) {
      if (at(i) != '"') return expected(i, "string");
      std::string_view key;
      bool ascii;
      if (!string_at(i, key, ascii)) return false;
      if (building) tell(sink.key(key, ascii));
      i = ws(i);
      if (at(i) != ':') return expected(i, "\":\"");
      i = ws(i + 1);
    }
  }
}

// The text of a decoded key or string: an ASCII one as it is, anything else
// scanned for its code points.
Value decoded_text(std::string_view decoded, bool ascii) {
  return ascii ? Value::text_valid(decoded, decoded.size()) : Value::text(decoded);
}

Value read_failure(const Reader& reader) {
  if (reader.nul_refused()) {
    return json_detail::fail("22P05", "unsupported Unicode escape sequence", reader.detail());
  }
  return json_detail::fail("22P02", "invalid input syntax for type json", reader.detail());
}

// ---- The json_node tree --------------------------------------------------------------

const Value& kind_text(std::string_view kind) {
  static const Value object = [] { Value v = Value::text("object"); rt::make_immortal(v); return v; }();
  static const Value array = [] { Value v = Value::text("array"); rt::make_immortal(v); return v; }();
  static const Value string = [] { Value v = Value::text("string"); rt::make_immortal(v); return v; }();
  static const Value number = [] { Value v = Value::text("number"); rt::make_immortal(v); return v; }();
  static const Value t = [] { Value v = Value::text("true"); rt::make_immortal(v); return v; }();
  static const Value f = [] { Value v = Value::text("false"); rt::make_immortal(v); return v; }();
  static const Value z = [] { Value v = Value::text("null"); rt::make_immortal(v); return v; }();
  switch (kind[0]) {
    case 'o': return object;
    case 'a': return array;
    case 's': return string;
    case 'n': return kind.size() == 6 ? number : z;
    case 't': return t;
    default: return f;
  }
}

class TreeSink {
 public:
  static constexpr bool kDigits = false;
  explicit TreeSink(std::string_view s, bool ascii) : s_(s), ascii_(ascii) {}

  bool begin_object(size_t at) { return begin(at, true); }
  bool begin_array(size_t at) { return begin(at, false); }
  bool key(std::string_view k, bool ascii) {
    frames_.back().key = decoded_text(k, ascii);
    return true;
  }
  bool end_container(size_t end) {
    Frame f = std::move(frames_.back());
    frames_.pop_back();
    Value node = Value::list({kind_text(f.object ? "object" : "array"), Value::integer(f.start),
                              Value::integer(offset(end)), Value::list(std::move(f.items))});
    return add(std::move(node));
  }
  bool string(size_t start, size_t end, std::string_view decoded, bool ascii) {
    int64_t from = offset(start);
    return add(Value::list({kind_text("string"), Value::integer(from), Value::integer(offset(end)),
                            decoded_text(decoded, ascii)}));
  }
  bool number(size_t start, size_t end, const Digits&) { return leaf("number", start, end); }
  bool word(char w, size_t start, size_t end) {
    return leaf(w == 't' ? "true" : (w == 'f' ? "false" : "null"), start, end);
  }
  Value root() { return root_; }

 private:
  struct Frame {
    bool object;
    int64_t start;
    ValueList items;
    Value key;
  };
  int64_t offset(size_t byte) {
    if (ascii_) return static_cast<int64_t>(byte);
    for (; seen_ < byte; ++seen_) {
      if ((static_cast<unsigned char>(s_[seen_]) & 0xC0) != 0x80) ++points_;
    }
    return points_;
  }
  bool begin(size_t at, bool object) {
    frames_.push_back(Frame{object, offset(at), ValueList(), Value()});
    return true;
  }
  bool leaf(std::string_view kind, size_t start, size_t end) {
    int64_t from = offset(start);
    return add(Value::list({kind_text(kind), Value::integer(from), Value::integer(offset(end)), Value()}));
  }
  bool add(Value node) {
    if (frames_.empty()) {
      root_ = std::move(node);
    } else if (frames_.back().object) {
      frames_.back().items.emplace_back(Value::list({std::move(frames_.back().key), std::move(node)}));
    } else {
      frames_.back().items.emplace_back(std::move(node));
    }
    return true;
  }

  std::string_view s_;
  bool ascii_;
  size_t seen_ = 0;
  int64_t points_ = 0;
  std::vector<Frame> frames_;
  Value root_;
};

// ---- jsonb in one pass --------------------------------------------------------------------

// The digits of a written JSON number, when they fit natively: up to 18
// significant digits and a small exponent; anything else goes through the
// numeric type's reader. The reader's own scan gives them for the numbers
// without an exponent.
bool written_digits(std::string_view t, Digits& out) {
  size_t i = 0;
  bool negative = t[0] == '-';
  if (negative) ++i;
  int64_t unscaled = 0;
  int digits = 0;
  int64_t scale = 0;
  for (; i < t.size() && is_digit(static_cast<unsigned char>(t[i])); ++i) {
    if ((unscaled != 0 || t[i] != '0') && ++digits > 18) return false;
    unscaled = unscaled * 10 + (t[i] - '0');
  }
  if (i < t.size() && t[i] == '.') {
    for (++i; i < t.size() && is_digit(static_cast<unsigned char>(t[i])); ++i) {
      if ((unscaled != 0 || t[i] != '0') && ++digits > 18) return false;
      unscaled = unscaled * 10 + (t[i] - '0');
      ++scale;
    }
  }
  if (i < t.size()) {
    ++i;  // e or E
    bool down = false;
    if (t[i] == '+' || t[i] == '-') down = t[i++] == '-';
    int64_t exponent = 0;
    for (; i < t.size(); ++i) {
      exponent = exponent * 10 + (t[i] - '0');
      if (exponent > 18) return false;
    }
    scale += down ? exponent : -exponent;
  }
  if (scale < 0) {
    for (; scale < 0; ++scale) {
      if (unscaled != 0 && ++digits > 18) return false;
      unscaled *= 10;
    }
  }
  out.unscaled = static_cast<uint64_t>(unscaled);
  out.scale = scale;
  out.negative = negative;
  out.fits = true;
  return true;
}

// The [unscaled, scale] of a number whose digits fit.
Value numeric_of(const Digits& d, rt::pool::Run& shorts) {
  const auto unscaled = static_cast<int64_t>(d.unscaled);
  return rt::list_two(Value::integer(d.negative ? -unscaled : unscaled), Value::native(d.scale), shorts);
}

// The process-wide table of interned object keys: immortal texts, so that
// every thread may share them, in slots that are filled once and never
// change, so that the table's memory stays bounded (kInternedKeys keys of
// at most 32 bytes). A key whose slot holds another key is not interned.
constexpr size_t kInternedKeys = 4096;
std::atomic<const Value*> interned_keys[kInternedKeys];

const Value* interned_key(std::string_view k) {
  uint32_t hash = 2166136261u;
  for (char c : k) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  std::atomic<const Value*>& slot = interned_keys[hash % kInternedKeys];
  const Value* held = slot.load(std::memory_order_acquire);
  if (held != nullptr) return held->text_view() == k ? held : nullptr;
  Value made = Value::text(k);
  rt::make_immortal(made);
  auto* fresh = new Value(made);
  if (slot.compare_exchange_strong(held, fresh, std::memory_order_acq_rel)) return fresh;
  // Another thread filled the slot first; the immortal text stays with the
  // registry of immortal values.
  delete fresh;
  return held->text_view() == k ? held : nullptr;
}

// Up to kShortText bytes as two words and a length: two are equal exactly
// when their bytes are, and compare without reading the bytes again.
constexpr size_t kShortText = 16;
struct ShortText {
  uint64_t words[2] = {0, 0};
  uint32_t size = 0;
  bool operator==(const ShortText&) const = default;
};

ShortText short_text(std::string_view s) noexcept {
  ShortText t;
  t.size = static_cast<uint32_t>(s.size());
  size_t k = 0;
  rt::speed::short_words(s, [&](uint64_t w) { t.words[k++] = w; });
  return t;
}

uint64_t hash_of(const ShortText& t) noexcept {
  uint64_t h = (t.words[0] ^ t.size) * 0xff51afd7ed558ccdULL;
  h = (h ^ (h >> 29) ^ t.words[1]) * 0xc4ceb9fe1a85ec53ULL;
  return h ^ (h >> 32);
}

// A handle that a table of a read names without holding: the bytes of a
// value that the value being built holds (or dropped_, for members a later
// key replaced) for as long as the table is used, so naming one touches no
// reference count, and nor does replacing it with another.
class Borrowed {
 public:
  Borrowed() noexcept { new (bytes_) Value(); }
  void name(const Value& v) noexcept { std::memcpy(bytes_, static_cast<const void*>(&v), sizeof(Value)); }
  const Value& value() const noexcept { return *std::launder(reinterpret_cast<const Value*>(bytes_)); }

 private:
  alignas(Value) unsigned char bytes_[sizeof(Value)];
};

// Open containers keep their items on one shared stack, an object's as its
// keys and values in turn; a finished container takes its run off the top
// and becomes lists of their final size.
//
// Arrays of records repeat their keys, many of their values and so many of
// their members, so one read shares them: a key is one text, a short string
// or number written alike is one jsonb_value, and a member whose value is
// shared (or a word) is one pair, each frozen as it is first kept. The
// tables are direct-mapped (a newer entry takes the slot of an older one),
// sized to the text and made only for texts of kShareFrom bytes or more;
// the keys of a shorter text go through the interned table alone. Texts of
// the same bytes give the same jsonb value, so sharing changes nothing that
// reading shows.
class JsonbSink {
 public:
  static constexpr bool kDigits = true;
  explicit JsonbSink(std::string_view s) : s_(s) {
    if (s.size() < kShareFrom) return;
    keys_.resize(kKeySlots);
    const size_t slots = std::bit_ceil(std::clamp<size_t>(s.size() / 256, kKeySlots, kMostSlots));
    scalars_.resize(slots);
    pairs_.resize(slots);
    orders_.resize(kOrders);
  }

  bool begin_object(size_t) { return begin(true); }
  bool begin_array(size_t) { return begin(false); }
  bool key(std::string_view k, bool ascii) {
    items_.push(key_text(k, ascii));
    return true;
  }
  bool end_container(size_t) {
    const Frame f = frames_.back();
    frames_.pop();
    Value* first = items_.from(f.start);
    const size_t count = items_.size() - f.start;
    Value made = f.object ? object_of(first, count / 2) : node(array_tag_, rt::list_moving(first, count, shorts_));
    items_.forget_from(f.start);
    return add(std::move(made));
  }
  bool string(size_t start, size_t end, std::string_view decoded, bool ascii) {
    const std::string_view written(s_.data() + start, end - start);
    ShortText text;
    Slot* slot = scalar_slot(written, text);
    if (slot != nullptr) {
      if (const Value* held = found(*slot, text)) return add(*held);
    }
    Value made = node(string_tag_, decoded_text(decoded, ascii));
    if (slot != nullptr) share(*slot, text, made);
    return add(std::move(made));
  }
  bool number(size_t start, size_t end, const Digits& digits) {
    const std::string_view written(s_.data() + start, end - start);
    ShortText text;
    Slot* slot = scalar_slot(written, text);
    if (slot != nullptr) {
      if (const Value* held = found(*slot, text)) return add(*held);
    }
    Value n;
    Digits fitting = digits;
    const bool native = fitting.fits || written_digits(written, fitting);
    if (native) {
      n = numeric_of(fitting, shorts_);
    } else {
      Value parsed = f_ty_num_parse(Value::text(written));
      if (!json_detail::succeeded(parsed)) {
        overflow_ = true;
        return false;
      }
      n = json_detail::payload(parsed);
    }
    if (slot == nullptr) return add(node(number_tag_, std::move(n)));
    if (native) {
      rt::freeze_leaf(n);  // a fresh [unscaled, scale]
    } else {
      rt::freeze(n);
    }
    Value made = node(number_tag_, std::move(n));
    share(*slot, text, made);
    return add(std::move(made));
  }
  bool word(char w, size_t, size_t) { return add(w == 't' ? jb_true() : (w == 'f' ? jb_false() : jb_null())); }
  Value root() { return root_; }
  bool overflow() const { return overflow_; }

 private:
  static constexpr size_t kShareFrom = 4096, kKeySlots = 256, kMostSlots = 4096, kOrders = 64;
  // Keys longer than this go through the interned table alone.
  static constexpr size_t kInternedLength = 32;
  // Objects of up to this many members are ordered by member_order, larger
  // ones by a stable sort of their members.
  static constexpr size_t kSortedInPlace = 16;
  // Sharing pays where values repeat: each key starts with kCredit, a value
  // under it found in the table adds kHitCredit (up to kMostCredit) and one
  // not found takes one away, so keys whose values repeat less than one
  // time in nine soon run out. Values under a key without credit are made
  // afresh, unshared, but for one in kRetry, which is looked up as before.
  static constexpr int16_t kCredit = 64, kHitCredit = 8, kMostCredit = 256;
  static constexpr uint16_t kRetry = 32;

  struct Frame {
    bool object;
    size_t start;
  };
  // A shared key text or scalar node, under the bytes it was read from. A
  // key's slot also keeps how well the values under it repeat.
  struct Slot {
    ShortText text;
    bool used = false;
    int16_t credit = kCredit;
    uint16_t skipped = 0;
    Borrowed held;
  };
  // The order of the members of an object of `count` keys.
  struct Order {
    uint8_t count = 0, kept = 0;
    const rt::Object* keys[kSortedInPlace];
    uint8_t take[kSortedInPlace];
  };
  // A shared member, under its key text and value.
  struct PairSlot {
    const rt::Object* key = nullptr;
    const rt::Object* value = nullptr;
    Borrowed pair;
  };

  bool begin(bool object) {
    frames_.push(Frame{object, items_.size()});
    return true;
  }
  [[gnu::always_inline]] bool add(Value v) {
    if (frames_.empty()) {
      root_ = std::move(v);
    } else {
      items_.push(std::move(v));
    }
    return true;
  }

  Value key_text(std::string_view k, bool ascii) {
    last_key_ = nullptr;
    if (k.size() > kInternedLength) return decoded_text(k, ascii);
    if (keys_.empty() || k.size() > kShortText) {
      const Value* interned = interned_key(k);
      return interned != nullptr ? *interned : decoded_text(k, ascii);
    }
    const ShortText text = short_text(k);
    Slot& slot = keys_[hash_of(text) & (keys_.size() - 1)];
    last_key_ = &slot;
    if (slot.used && slot.text == text) return slot.held.value();
    const Value* interned = interned_key(k);
    Value made = interned != nullptr ? *interned : decoded_text(k, ascii);
    slot = Slot{text, true, kCredit, 0, Borrowed()};
    slot.held.name(made);
    return made;
  }

  // The slot of a short string or number as written, `text` its bytes;
  // null when this read shares nothing, the text is long or the last key
  // read has no credit.
  Slot* scalar_slot(std::string_view written, ShortText& text) {
    if (scalars_.empty() || written.size() > kShortText) return nullptr;
    if (last_key_ != nullptr && last_key_->credit <= 0 && ++last_key_->skipped % kRetry != 0) return nullptr;
    text = short_text(written);
    return &scalars_[hash_of(text) & (scalars_.size() - 1)];
  }
  // The node a slot holds for `text`, or null; the last key's credit learns
  // which.
  const Value* found(const Slot& slot, const ShortText& text) {
    const bool hit = slot.used && slot.text == text;
    if (Slot* key = last_key_) {
      key->credit = hit ? std::min<int16_t>(key->credit + kHitCredit, kMostCredit)
                        : std::max<int16_t>(key->credit - 1, 0);
    }
    return hit ? &slot.held.value() : nullptr;
  }
  // Names a scalar node in its slot, frozen: its payload is a text or a
  // frozen numeric, so one store freezes all it reaches.
  static void share(Slot& slot, const ShortText& text, const Value& made) {
    rt::freeze_leaf(made);
    slot.text = text;
    slot.used = true;
    slot.held.name(made);
  }

  // The object of the n members (key, value, key, value, ...) at m, in key
  // order (stable, as jb_object_moving's sort); of a run of equal keys the
  // last given stays.
  Value object_of(Value* m, size_t n) {
    if (n > kSortedInPlace) return large_object_of(m, n);
    uint8_t take[kSortedInPlace];
    const size_t kept = member_order(m, n, take);
    uint32_t taken = 0;
    for (size_t r = 0; r < kept; ++r) {
      const size_t i = take[r];
      scratch_[r] = pair_of(std::move(m[2 * i]), std::move(m[2 * i + 1]));
      taken |= uint32_t{1} << i;
    }
    for (size_t i = 0; i < n && kept < n; ++i) {
      if ((taken >> i) & 1) continue;
      // Tables may name what the member holds: it stays until the read ends.
      dropped_.push_back(std::move(m[2 * i]));
      dropped_.push_back(std::move(m[2 * i + 1]));
    }
    return node(object_tag_, rt::list_moving(scratch_, kept, shorts_));
  }
  // The members of a small object to keep, in key order: `take` gets their
  // indices, the count is returned. Arrays of records give object after
  // object the same keys in the same order, so the order of the last object
  // of each shape is kept and taken again when every key is the same text
  // object. Keys live until the read ends (held by what is built or by
  // dropped_), so a key at a remembered address is the key remembered.
  size_t member_order(const Value* m, size_t n, uint8_t* take) {
    Order* order = nullptr;
    if (!orders_.empty() && n > 0) {
      const auto first = reinterpret_cast<uintptr_t>(m[0].object());
      order = &orders_[(((first >> 4) * 0x9e3779b97f4a7c15ULL + n) >> 32) & (orders_.size() - 1)];
      bool same = order->count == n;
      for (size_t i = 0; same && i < n; ++i) same = order->keys[i] == m[2 * i].object();
      if (same) {
        std::memcpy(take, order->take, order->kept);
        return order->kept;
      }
    }
    // Stable, as jb_object_moving's sort is; of a run of equal keys the
    // last given stays.
    for (size_t i = 0; i < n; ++i) {
      take[i] = static_cast<uint8_t>(i);
      for (size_t j = i; j > 0 && key_less(m[2 * take[j]], m[2 * take[j - 1]]); --j) std::swap(take[j], take[j - 1]);
    }
    size_t kept = 0;
    for (size_t r = 0; r < n; ++r) {
      if (r + 1 < n && same_key(m[2 * take[r]], m[2 * take[r + 1]])) continue;
      take[kept++] = take[r];
    }
    if (order != nullptr) {
      order->count = static_cast<uint8_t>(n);
      order->kept = static_cast<uint8_t>(kept);
      for (size_t i = 0; i < n; ++i) order->keys[i] = m[2 * i].object();
      std::memcpy(order->take, take, kept);
    }
    return kept;
  }
  Value large_object_of(Value* m, size_t n) {
    sort_members(m, n);
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
      if (i + 1 < n && same_key(m[2 * i], m[2 * i + 2])) {
        // Tables may name what the member holds: it stays until the read ends.
        dropped_.push_back(std::move(m[2 * i]));
        dropped_.push_back(std::move(m[2 * i + 1]));
        continue;
      }
      m[kept++] = pair_of(std::move(m[2 * i]), std::move(m[2 * i + 1]));
    }
    return node(object_tag_, rt::list_moving(m, kept, shorts_));
  }
  static void sort_members(Value* m, size_t n) {
    struct Member {
      Value key, value;
    };
    std::vector<Member> members(n);
    for (size_t i = 0; i < n; ++i) members[i] = Member{std::move(m[2 * i]), std::move(m[2 * i + 1])};
    std::stable_sort(members.begin(), members.end(),
                     [](const Member& a, const Member& b) { return key_less(a.key, b.key); });
    for (size_t i = 0; i < n; ++i) {
      m[2 * i] = std::move(members[i].key);
      m[2 * i + 1] = std::move(members[i].value);
    }
  }
  static bool key_less(const Value& a, const Value& b) {
    return !a.same(b) && jb_key_less(a.text_view(), b.text_view());
  }
  static bool same_key(const Value& a, const Value& b) { return a.same(b) || a.text_view() == b.text_view(); }

  // The member [key, value]; one pair for every member of a shared value
  // under the same key text.
  [[gnu::always_inline]] Value pair_of(Value&& key, Value&& value) {
    if (pairs_.empty() || !rt::is_frozen(value)) return two(std::move(key), std::move(value));
    const rt::Object* k = key.object();
    const rt::Object* v = value.object();
    const uint64_t h = (reinterpret_cast<uintptr_t>(k) ^ (reinterpret_cast<uintptr_t>(v) << 7)) * 0x9e3779b97f4a7c15ULL;
    PairSlot& slot = pairs_[(h >> 32) & (pairs_.size() - 1)];
    if (slot.key == k && slot.value == v) {
      // end_container forgets the run of items: nothing may stay in it.
      { Value gone_key(std::move(key)), gone_value(std::move(value)); }
      return slot.pair.value();
    }
    Value pair = two(std::move(key), std::move(value));
    rt::freeze_leaf(pair);  // its value is frozen already
    slot.key = k;
    slot.value = v;
    slot.pair.name(pair);
    return pair;
  }
  Value two(Value&& a, Value&& b) { return rt::list_two(std::move(a), std::move(b), shorts_); }
  // The jsonb_value of a kind 'o', 'a', 's' or 'n' around its payload.
  Value node(const Value& tag, Value&& payload) { return rt::list_two(Value(tag), std::move(payload), shorts_); }

  const Value& object_tag_ = json_detail::jb_tag('o');
  const Value& array_tag_ = json_detail::jb_tag('a');
  const Value& string_tag_ = json_detail::jb_tag('s');
  const Value& number_tag_ = json_detail::jb_tag('n');
  std::string_view s_;
  rt::pool::Run shorts_{rt::kShortListBytes};  // the blocks of nodes, pairs and numerics
  RunStack<Frame> frames_;
  RunStack<Value> items_;
  std::vector<Value> dropped_;
  Value root_;
  bool overflow_ = false;
  std::vector<Slot> keys_, scalars_;
  Slot* last_key_ = nullptr;  // the slot of the last key read, when it has one
  std::vector<PairSlot> pairs_;
  std::vector<Order> orders_;
  Value scratch_[kSortedInPlace];  // the members of a small object, between its items and its list
};

}  // namespace

Value f_ty_json_read(const Value& text, const Value& allow_nul) {
  std::string_view s = rt::r_text(text).text_view();
  bool ascii = text.text_object().ascii;
  Reader reader(s, rt::truth(allow_nul), ascii);
  TreeSink sink(s, ascii);
  if (!reader.read(sink)) return read_failure(reader);
  return json_detail::ok(sink.root());
}

Value f_ty_json_parse(const Value& text) { return f_ty_json_read(text, Value::boolean(false)); }

Value f_ty_json_in(const Value& text) {
  std::string_view s = rt::r_text(text).text_view();
  Reader reader(s, true, text.text_object().ascii);
  NullSink sink;
  if (!reader.read(sink)) return read_failure(reader);
  return json_detail::ok(text);
}

Value f_ty_jb_in(const Value& text) {
  std::string_view s = rt::r_text(text).text_view();
  Reader reader(s, false, text.text_object().ascii);
  JsonbSink sink(s);
  if (!reader.read(sink)) return read_failure(reader);
  if (sink.overflow()) return json_detail::fail("22003", "value overflows numeric format");
  return json_detail::ok(sink.root());
}

}  // namespace pg_library
