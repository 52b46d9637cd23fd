// The JSON text reader: one forward pass over the UTF-8 bytes of a text,
// containers on an explicit stack, at most limits::kJsonNesting of them. It
// never computes a number's value and stops at the first error, whose detail
// it keeps. What a read makes is a sink's choice: nothing (the json type's
// input), a json_node tree with code-point offsets, or a jsonb_value built
// in the same pass (the jsonb type's input). Every position is a byte
// offset inside the reader; the tree sink turns them into code-point
// offsets, which only ever grow, so the conversion costs one pass in all.
#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "sql/json/internal/common.h"
#include "sql/json/json.h"
#include "sql/json/limits.h"
#include "value/speed.h"
#include "value/utf8.h"

namespace pg_library {
namespace {

using rt::Value;
using rt::ValueList;

bool is_ws(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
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

// What the reader tells its sink; every call may return false to stop
// building (the read itself goes on, so that a syntax error later in the
// text still wins).
struct NullSink {
  bool begin_object(size_t) { return true; }
  bool begin_array(size_t) { return true; }
  bool key(std::string_view) { return true; }
  bool end_container(size_t) { return true; }
  bool string(size_t, size_t, std::string_view) { return true; }
  bool number(size_t, size_t) { return true; }
  bool word(char, size_t, size_t) { return true; }
};

class Reader {
 public:
  Reader(std::string_view s, bool allow_nul) : s_(s), allow_nul_(allow_nul) {}

  // Reads the whole text; true when it is one JSON value. detail() says why not.
  template <class Sink>
  bool read(Sink& sink);
  const std::string& detail() const { return detail_; }
  bool nul_refused() const { return detail_ == kNulDetail; }

 private:
  int at(size_t i) const { return i < s_.size() ? static_cast<unsigned char>(s_[i]) : -1; }
  size_t ws(size_t i) const {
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
  bool string_at(size_t& i, std::string_view& decoded);
  bool number_at(size_t& i);
  bool word_at(size_t i, std::string_view word) const {
    if (s_.compare(i, word.size(), word) != 0) return false;
    return i + word.size() >= s_.size() || !is_name_char(static_cast<unsigned char>(s_[i + word.size()]));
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
  std::string detail_;
  std::string buffer_;  // decoded text of a string with escapes
};

// From the opening quote to just past the closing one. The decoded text is
// a view of the input when the string holds no escape, else of buffer_.
bool Reader::string_at(size_t& i, std::string_view& decoded) {
  size_t start = i + 1, j = start;
  bool escaped = false;
  for (;;) {
    j = rt::speed::find_json_escape_in_words(s_, j);
    while (j < s_.size()) {
      unsigned char c = static_cast<unsigned char>(s_[j]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++j;
    }
    if (j >= s_.size()) return fail(kEnded);
    unsigned char c = static_cast<unsigned char>(s_[j]);
    if (c == '"') break;
    if (c < 0x20) return fail("Character with value below 0x20 must be escaped.");
    if (!escaped) {
      buffer_.assign(s_.substr(start, j - start));
      escaped = true;
    }
    int e = at(j + 1);
    switch (e) {
      case '"': case '\\': case '/': buffer_ += static_cast<char>(e); j += 2; break;
      case 'b': buffer_ += '\b'; j += 2; break;
      case 'f': buffer_ += '\f'; j += 2; break;
      case 'n': buffer_ += '\n'; j += 2; break;
      case 'r': buffer_ += '\r'; j += 2; break;
      case 't': buffer_ += '\t'; j += 2; break;
      case -1: return fail(kEnded);
      case 'u': {
        int v = hex4(j + 2);
        if (v < 0) return fail("\"\\u\" must be followed by four hexadecimal digits.");
        if (v >= 0xD800 && v <= 0xDBFF) {
          int w = (at(j + 6) == '\\' && at(j + 7) == 'u') ? hex4(j + 8) : -1;
          if (w < 0xDC00 || w > 0xDFFF) return fail("Unicode high surrogate must not follow a high surrogate.");
          rt::append_utf8(buffer_, static_cast<uint32_t>((v - 0xD800) * 1024 + 0x10000 + (w - 0xDC00)));
          j += 12;
        } else if (v >= 0xDC00 && v <= 0xDFFF) {
          return fail("Unicode low surrogate must follow a high surrogate.");
        } else if (v == 0) {
          if (!allow_nul_) return fail(kNulDetail);
          j += 6;
        } else {
          rt::append_utf8(buffer_, static_cast<uint32_t>(v));
          j += 6;
        }
        break;
      }
      default: {
        size_t n = utf8_length(static_cast<unsigned char>(e));
        return fail("Escape sequence \"\\" + std::string(s_.substr(j + 1, n)) + "\" is invalid.");
      }
    }
    // Copy the plain run up to the next stop.
    size_t run = j;
    run = rt::speed::find_json_escape_in_words(s_, run);
    while (run < s_.size()) {
      unsigned char d = static_cast<unsigned char>(s_[run]);
      if (d == '"' || d == '\\' || d < 0x20) break;
      ++run;
    }
    buffer_.append(s_.substr(j, run - j));
    j = run;
  }
  decoded = escaped ? std::string_view(buffer_) : s_.substr(start, j - start);
  i = j + 1;
  return true;
}

bool Reader::number_at(size_t& i) {
  size_t start = i, j = i;
  auto bad = [&] { return fail("Token \"" + token(start) + "\" is invalid."); };
  if (at(j) == '-') ++j;
  if (at(j) == '0') {
    ++j;
  } else {
    if (!is_digit(static_cast<unsigned char>(at(j) < 0 ? 0 : at(j)))) return bad();
    while (j < s_.size() && is_digit(static_cast<unsigned char>(s_[j]))) ++j;
  }
  if (at(j) == '.') {
    ++j;
    if (j >= s_.size() || !is_digit(static_cast<unsigned char>(s_[j]))) return bad();
    while (j < s_.size() && is_digit(static_cast<unsigned char>(s_[j]))) ++j;
  }
  if (at(j) == 'e' || at(j) == 'E') {
    ++j;
    if (at(j) == '+' || at(j) == '-') ++j;
    if (j >= s_.size() || !is_digit(static_cast<unsigned char>(s_[j]))) return bad();
    while (j < s_.size() && is_digit(static_cast<unsigned char>(s_[j]))) ++j;
  }
  if (j < s_.size()) {
    unsigned char c = static_cast<unsigned char>(s_[j]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') return bad();
  }
  i = j;
  return true;
}

template <class Sink>
bool Reader::read(Sink& sink) {
  // One byte per open container: true for an object.
  std::vector<bool> open;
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
        open.push_back(object);
        i = after;
        container_opened = true;
      }
    } else if (c == '"') {
      size_t start = i;
      std::string_view decoded;
      if (!string_at(i, decoded)) return false;
      if (building) tell(sink.string(start, i, decoded));
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      size_t start = i;
      if (!number_at(i)) return false;
      if (building) tell(sink.number(start, i));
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
        open.pop_back();
        if (building) tell(sink.end_container(i + 1));
        ++i;
      } else {
        return expected(i, object ? "\",\" or \"}\"" : "\",\" or \"]\"");
      }
    }
    if (need_member) {
      if (at(i) != '"') return expected(i, "string");
      std::string_view key;
      if (!string_at(i, key)) return false;
      if (building) tell(sink.key(key));
      i = ws(i);
      if (at(i) != ':') return expected(i, "\":\"");
      i = ws(i + 1);
    }
  }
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
  explicit TreeSink(std::string_view s, bool ascii) : s_(s), ascii_(ascii) {}

  bool begin_object(size_t at) { return begin(at, true); }
  bool begin_array(size_t at) { return begin(at, false); }
  bool key(std::string_view k) {
    frames_.back().key = Value::text(k);
    return true;
  }
  bool end_container(size_t end) {
    Frame f = std::move(frames_.back());
    frames_.pop_back();
    Value node = Value::list({kind_text(f.object ? "object" : "array"), Value::integer(f.start),
                              Value::integer(offset(end)), Value::list(std::move(f.items))});
    return add(std::move(node));
  }
  bool string(size_t start, size_t end, std::string_view decoded) {
    int64_t from = offset(start);
    return add(Value::list({kind_text("string"), Value::integer(from), Value::integer(offset(end)),
                            Value::text(decoded)}));
  }
  bool number(size_t start, size_t end) { return leaf("number", start, end); }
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

// Digits of a JSON number read natively: up to 18 significant digits and a
// small exponent; anything else goes through the numeric type's reader.
bool fast_numeric(std::string_view t, Value& out) {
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
  out = Value::list({Value::integer(negative ? -unscaled : unscaled), Value::native(scale)});
  return true;
}

// The process-wide table of interned object keys: immortal texts, so that
// every thread may share them, in slots that are filled once and never
// change, so that the table's memory stays bounded (kInternedKeys keys of
// at most 32 bytes). A key whose slot holds another key is not interned.
constexpr size_t kInternedKeys = 4096;
std::atomic<const Value*> interned_keys[kInternedKeys];

const Value* interned_key(std::string_view k, uint32_t hash) {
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

// Open containers keep their items on one shared stack, an object's as
// [key, value] pairs; a finished container takes its run off the top and
// becomes lists of their final size.
class JsonbSink {
 public:
  explicit JsonbSink(std::string_view s) : s_(s) {}

  bool begin_object(size_t) { return begin(true); }
  bool begin_array(size_t) { return begin(false); }
  bool key(std::string_view k) {
    frames_.back().key = key_text(k);
    return true;
  }
  bool end_container(size_t) {
    Frame& f = frames_.back();
    Value* first = items_.data() + f.start;
    size_t count = items_.size() - f.start;
    Value made = f.object ? jb_object_moving(first, count) : jb_array_moving(first, count);
    items_.resize(f.start);
    frames_.pop_back();
    return add(std::move(made));
  }
  // Keys repeat from member to member (arrays of records) and from value
  // to value (rows of a table), so short ones are shared: first through the
  // process-wide table of interned keys, else through a small table of this
  // read. Texts never change.
  Value key_text(std::string_view k) {
    if (k.size() > kKeyCacheLength) return Value::text(k);
    uint32_t h = 2166136261u;
    for (char c : k) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    if (const Value* interned = interned_key(k, h)) return *interned;
    Value& slot = keys_[h % kKeyCacheSlots];
    if (slot.is_null() || slot.text_view() != k) slot = Value::text(k);
    return slot;
  }
  bool string(size_t, size_t, std::string_view decoded) { return add(jb_string(Value::text(decoded))); }
  bool number(size_t start, size_t end) {
    std::string_view t = s_.substr(start, end - start);
    Value n;
    if (!fast_numeric(t, n)) {
      Value parsed = f_ty_num_parse(Value::text(t));
      if (!json_detail::succeeded(parsed)) {
        overflow_ = true;
        return false;
      }
      n = json_detail::payload(parsed);
    }
    return add(jb_number(n));
  }
  bool word(char w, size_t, size_t) { return add(w == 't' ? jb_true() : (w == 'f' ? jb_false() : jb_null())); }
  Value root() { return root_; }
  bool overflow() const { return overflow_; }

 private:
  struct Frame {
    bool object;
    size_t start;
    Value key;
  };
  bool begin(bool object) {
    frames_.push_back(Frame{object, items_.size(), Value()});
    return true;
  }
  bool add(Value v) {
    if (frames_.empty()) {
      root_ = std::move(v);
    } else if (frames_.back().object) {
      items_.push_back(Value::list({std::move(frames_.back().key), std::move(v)}));
    } else {
      items_.push_back(std::move(v));
    }
    return true;
  }

  static constexpr size_t kKeyCacheLength = 32, kKeyCacheSlots = 256;
  std::string_view s_;
  std::vector<Frame> frames_;
  std::vector<Value> items_;
  Value root_;
  bool overflow_ = false;
  std::vector<Value> keys_ = std::vector<Value>(kKeyCacheSlots);
};

}  // namespace

Value f_ty_json_read(const Value& text, const Value& allow_nul) {
  std::string_view s = rt::r_text(text).text_view();
  Reader reader(s, rt::truth(allow_nul));
  TreeSink sink(s, text.text_object().ascii);
  if (!reader.read(sink)) return read_failure(reader);
  return json_detail::ok(sink.root());
}

Value f_ty_json_parse(const Value& text) { return f_ty_json_read(text, Value::boolean(false)); }

Value f_ty_json_in(const Value& text) {
  Reader reader(rt::r_text(text).text_view(), true);
  NullSink sink;
  if (!reader.read(sink)) return read_failure(reader);
  return json_detail::ok(text);
}

Value f_ty_jb_in(const Value& text) {
  std::string_view s = rt::r_text(text).text_view();
  Reader reader(s, false);
  JsonbSink sink(s);
  if (!reader.read(sink)) return read_failure(reader);
  if (sink.overflow()) return json_detail::fail("22003", "value overflows numeric format");
  return json_detail::ok(sink.root());
}

}  // namespace pg_library
