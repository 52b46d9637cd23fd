// Texts and byte strings: conversions between texts, code points, UTF-8 and
// hexadecimal, byte-string slices and orders, the keyed sort that orders map
// keys, the flattening of trees of byte strings, and big-endian integer bytes.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "value/bigint.h"
#include "value/budget.h"
#include "value/runtime.h"
#include "value/speed.h"

namespace rt {

void fail_expected_text() { fail("expected text"); }

void fail_expected_bytes() { fail("expected bytes"); }

// ---- UTF-8 ----------------------------------------------------------------------

namespace {

// Decodes one generalised UTF-8 sequence of a text (always well formed there).
uint32_t decode_at(const unsigned char* s, size_t& i) noexcept {
  // The lead byte alone gives the length, and neither bounds nor continuation bytes are tested, so
  // the caller must pass bytes already known to be well formed. C3 A9 gives (3 << 6) | 0x29 = 0xE9
  // and moves i by 2.
  unsigned char c = s[i];
  if (c < 0x80) {
    ++i;
    return c;
  }
  if (c < 0xE0) {
    uint32_t p = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
    i += 2;
    return p;
  }
  // Surrogates take this three-byte branch like other code points: ED A0 BD decodes to 0xD83D.
  if (c < 0xF0) {
    uint32_t p = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
    i += 3;
    return p;
  }
  uint32_t p = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) |
               (s[i + 3] & 0x3F);
  i += 4;
  return p;
}

// ED is never a continuation byte, so finding it third from the end means that a sequence starts
// there. A second byte of A0 to AF then puts the code point in D800 to DBFF, the high surrogates.
bool is_lone_high_at_end(std::string_view s) noexcept {
  return s.size() >= 3 && static_cast<unsigned char>(s[s.size() - 3]) == 0xED &&
         (static_cast<unsigned char>(s[s.size() - 2]) & 0xF0) == 0xA0;
}

// The counterpart for the front of a text: ED followed by B0 to BF encodes DC00 to DFFF, the low
// surrogates.
bool is_lone_low_at_start(std::string_view s) noexcept {
  return s.size() >= 3 && static_cast<unsigned char>(s[0]) == 0xED &&
         (static_cast<unsigned char>(s[1]) & 0xF0) == 0xB0;
}

}  // namespace

// Accepts strict UTF-8 only: overlong forms, surrogates, values above U+10FFFF and truncated
// sequences are refused. The texts' own generalised form, which may hold lone surrogates, is
// therefore not always valid here. Empty input is valid with zero points, and `points` is written
// only on success.
bool utf8_valid(std::string_view bytes, size_t* points) noexcept {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size(), i = 0, count = 0;
  while (i < n) {
    // Fast path over ASCII, eight bytes at a time.
    while (i + 8 <= n && speed::ascii_word(s + i)) {
      i += 8;
      count += 8;
    }
    // The word loop may have consumed the input exactly, so s[i] must not be read before this
    // test.
    if (i >= n) break;
    unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      ++count;
      continue;
    }
    size_t len;
    // Only the second byte's range depends on the lead. E0 needs at least A0 and F0 at least 90,
    // or a shorter form would exist; ED stops at 9F, just below U+D800; F4 stops at 8F, which caps
    // the value at U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      // Stray continuation bytes, C0 and C1 (which could only start overlong forms) and F5 upwards
      // end here.
      return false;
    }
    // Must come before the continuation bytes are read: a sequence cut off by the end of the input
    // would otherwise be read past it.
    if (i + len > n) return false;
    if (s[i + 1] < lo || s[i + 1] > hi) return false;
    for (size_t k = 2; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
    }
    i += len;
    ++count;
  }
  if (points) *points = count;
  return true;
}

// Scans once without recursion, so the depth of the text costs no stack. It measures nesting and
// does not validate: a closing bracket of either kind ends a level, and a surplus one leaves the
// depth at zero. With limit 2, "[[1]]" passes and "[[[" returns true at its third bracket.
bool json_nested_deeper(std::string_view text, size_t limit) noexcept {
  size_t depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

std::u32string text_code_points(const Value& text) {
  std::string_view s = text.text_view();
  std::u32string out;
  out.reserve(text.text_object().points);
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (size_t i = 0; i < s.size();) out.push_back(decode_at(p, i));
  return out;
}

std::u16string text_utf16(const Value& text) {
  std::string_view s = text.text_view();
  std::u16string out;
  // An upper bound: no code point takes more UTF-16 units than it takes UTF-8 bytes.
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (size_t i = 0; i < s.size();) {
    uint32_t c = decode_at(p, i);
    // Splits a supplementary code point into its pair: U+1F600 less 0x10000 is 0xF600, whose upper
    // ten bits 0x3D give D83D and lower ten 0x200 give DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

Value text_concat(const Value& a, const Value& b) {
  std::string_view x = a.text_view(), y = b.text_view();
  if (x.empty()) return b;
  if (y.empty()) return a;
  // A high surrogate that meets a low one must become a single four-byte code point. Appending the
  // bytes would leave two three-byte halves, so this case goes through UTF-16, where the two units
  // stand side by side as a pair.
  if (is_lone_high_at_end(x) && is_lone_low_at_start(y)) {
    std::u16string units = text_utf16(a) + text_utf16(b);
    return Value::text_utf16(units);
  }
  std::string out;
  out.reserve(x.size() + y.size());
  out.append(x).append(y);
  return Value::text(std::move(out));
}

Value r_text_join(const Value& list, const Value& separator) {
  r_list(list);
  r_text(separator);
  const ValueList& items = list.items();
  if (items.empty()) return Value::text("");
  if (items.size() == 1) return r_text(items[0]);
  const TextObject& between = separator.text_object();
  // The first pass checks every item and adds up bytes and points. A failing item or an excessive
  // total therefore raises before the block is allocated, and the copying pass can write without
  // checking for room.
  size_t length = between.length * (items.size() - 1), points = between.points * (items.size() - 1);
  bool lone = between.lone_surrogate;
  Budget work = Budget::unbounded();
  for (const Value& item : items) {
    work.spend();
    const TextObject& t = r_text(item).text_object();
    length += t.length;
    points += t.points;
    lone = lone || t.lone_surrogate;
  }
  if (length > kTextMax) fail("text too long");
  // Written once into the block the text keeps: a join of large texts (a
  // whole document's source) costs one copy of its bytes.
  char* block = static_cast<char*>(std::malloc(kTextHeader + length));
  if (!block) throw std::bad_alloc();
  // The characters start after kTextHeader bytes, which stay unwritten here; the block is handed
  // to text_adopt together with the totals.
  char* out = block + kTextHeader;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0 && between.length > 0) out = std::copy_n(between.chars(), between.length, out);
    const std::string_view bytes = items[i].text_view();
    out = std::copy_n(bytes.data(), bytes.size(), out);
  }
  Value joined = Value::text_adopt(block, length, points);
  if (!lone) return joined;
  // A lone high surrogate may meet a lone low one: rebuild the pairs.
  return Value::text_utf16(text_utf16(joined));
}

Value r_text_points(const Value& text) {
  r_text(text);
  const TextObject& t = text.text_object();
  // A lone surrogate is no scalar value, so such a text is refused whole. This mirrors
  // r_points_text, which refuses the same range on the way back.
  if (t.lone_surrogate) fail("invalid Unicode scalar");
  ValueList out;
  out.reserve(t.points);
  const auto* p = reinterpret_cast<const unsigned char*>(t.chars());
  Budget work = Budget::unbounded();
  for (size_t i = 0; i < t.length;) {
    work.spend();
    out.push_back(Value::native(decode_at(p, i)));
  }
  return Value::list(std::move(out));
}

Value r_points_text(const Value& list) {
  r_list(list);
  std::u32string points;
  points.reserve(list.items().size());
  Budget work = Budget::unbounded();
  for (const Value& item : list.items()) {
    work.spend();
    r_int(item);
    // Tested before as_native: an integer that is not native is reported with the same message as
    // one out of range.
    if (!item.is_native()) fail("invalid Unicode scalar");
    int64_t p = item.as_native();
    if (p < 0 || p > 0x10FFFF || (p >= 0xD800 && p <= 0xDFFF)) fail("invalid Unicode scalar");
    points.push_back(static_cast<char32_t>(p));
  }
  return Value::text_points(reinterpret_cast<const uint32_t*>(points.data()), points.size());
}

Value r_utf8(const Value& text) {
  r_text(text);
  // Generalised UTF-8 differs from strict UTF-8 only in lone surrogates; once they are ruled out,
  // the stored bytes are the answer as they stand.
  if (text.text_object().lone_surrogate) fail("invalid Unicode scalar");
  return Value::bytes(text.text_view());
}

// Bad input is an ordinary result, not an error: the answer is a list of a flag and a text, false
// with "" when the bytes are not strict UTF-8.
Value r_utf8_read(const Value& bytes) {
  r_bytes(bytes);
  if (!utf8_valid(bytes.bytes_view())) return Value::list({Value::boolean(false), Value::text("")});
  return Value::list({Value::boolean(true), Value::text(bytes.bytes_view())});
}

// ---- Hexadecimal ------------------------------------------------------------------

namespace {

// The two digits of every octet, so that an octet costs one load and one
// two-byte store.
struct HexPairs {
  char pair[256][2];
  constexpr HexPairs() : pair() {
    const char digits[] = "0123456789abcdef";
    for (int b = 0; b < 256; ++b) pair[b][0] = digits[b >> 4], pair[b][1] = digits[b & 15];
  }
};
constexpr HexPairs kHexPairs;

}  // namespace

// `out` must have room for twice the input's size; no terminator is written.
void hex_to(std::string_view bytes, char* out) noexcept {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t i = 0; i < bytes.size(); ++i) std::memcpy(out + 2 * i, kHexPairs.pair[in[i]], 2);
}

std::string hex(std::string_view bytes) {
  std::string out(bytes.size() * 2, '\0');
  hex_to(bytes, out.data());
  return out;
}

namespace {

// Nibble values of the hexadecimal digits of either case; 0x10 marks every
// other character, so one OR over a run finds any bad digit.
struct HexTable {
  unsigned char nibble[256];
  constexpr HexTable() : nibble() {
    for (int c = 0; c < 256; ++c) nibble[c] = 0x10;
    for (int c = '0'; c <= '9'; ++c) nibble[c] = static_cast<unsigned char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) nibble[c] = static_cast<unsigned char>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) nibble[c] = static_cast<unsigned char>(c - 'A' + 10);
  }
};
constexpr HexTable kHex;


}  // namespace

// `out` needs room for half the text's length. On false it may already hold some octets, so its
// contents count only when the result is true.
bool unhex_to(std::string_view text, char* out) noexcept {
  if (text.size() % 2) return false;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t count = text.size() / 2;
  unsigned bad = 0;
  size_t i = 0;
  // Where the wide routine exists it takes sixteen digits to eight octets a round and stops at the
  // first bad group; the table loop below finishes the remaining octets, or does them all.
  if constexpr (speed::kUnhex16) {
    for (; i + 8 <= count; i += 8) {
      if (!speed::unhex16(s + 2 * i, out + i)) return false;
    }
  }
  for (; i < count; ++i) {
    unsigned hi = kHex.nibble[s[2 * i]], lo = kHex.nibble[s[2 * i + 1]];
    // Errors are gathered and tested once after the loop, which keeps it free of branches. Real
    // nibbles stay below 0x10, so that bit can come only from a bad digit.
    bad |= hi | lo;
    out[i] = static_cast<char>(hi << 4 | (lo & 0x0F));
  }
  return (bad & 0x10) == 0;
}

// Reads up to eight octets as one big-endian number: "0102" gives 258 and an empty text gives 0.
// An odd number of digits or more than sixteen is refused, and `out` has a meaning only when the
// result is true.
bool hex_word(std::string_view text, uint64_t& out) noexcept {
  if (text.size() > 16 || text.size() % 2) return false;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  if (speed::kUnhex16 && text.size() == 16) {
    uint64_t w;
    if (!speed::unhex16(s, reinterpret_cast<char*>(&w))) return false;
    out = __builtin_bswap64(w);  // the octets stand first to last in memory, as little-endian bytes
    return true;
  }
  uint64_t w = 0;
  unsigned bad = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned nibble = kHex.nibble[s[i]];
    bad |= nibble;
    w = w << 4 | (nibble & 0x0F);
  }
  out = w;
  return (bad & 0x10) == 0;
}

bool unhex(std::string_view text, std::string& out) {
  if (text.size() % 2) return false;
  // An odd length has returned by now with `out` untouched; a bad digit found later leaves it
  // resized and partly filled.
  out.resize(text.size() / 2);
  return unhex_to(text, out.data());
}

Value r_hex(const Value& bytes) { return Value::text(hex(r_bytes(bytes).bytes_view())); }

Value r_unhex(const Value& text) {
  r_text(text);
  std::string out;
  if (!unhex(text.text_view(), out)) fail("invalid hexadecimal bytes");
  return Value::bytes(std::move(out));
}

// ---- Byte strings --------------------------------------------------------------------

Value r_octets(const Value& list) {
  r_list(list);
  std::string out;
  out.reserve(list.items().size());
  Budget work = Budget::unbounded();
  for (const Value& item : list.items()) {
    work.spend();
    r_int(item);
    if (!item.is_native() || item.as_native() < 0 || item.as_native() > 255) fail("octet out of range");
    out.push_back(static_cast<char>(item.as_native()));
  }
  return Value::bytes(std::move(out));
}

Value r_bytes_slice(const Value& bytes, const Value& start, const Value& end) {
  r_bytes(bytes);
  // Checked before the two indexes so that e - s below cannot be negative, which as a size_t would
  // run to the end of the string. The end is exclusive: start 1 and end 3 give two octets.
  if (lt(end, start)) fail("byte slice out of bounds");
  auto length = static_cast<int64_t>(bytes.bytes_view().size());
  int64_t s = r_index(start, length, true);
  int64_t e = r_index(end, length, true);
  return Value::bytes(bytes.bytes_view().substr(static_cast<size_t>(s), static_cast<size_t>(e - s)));
}

namespace {

int64_t compare_bytes(std::string_view a, std::string_view b) noexcept {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // The subtraction is done on unsigned values, as char may be signed: 0x80 must sort after
    // 0x7F. Only the sign of the result matters to the sort and to r_bytes_less.
    if (a[i] != b[i]) return int64_t{static_cast<unsigned char>(a[i])} - static_cast<unsigned char>(b[i]);
  }
  // With a common prefix the shorter string comes first, and equal strings give 0.
  return static_cast<int64_t>(a.size()) - static_cast<int64_t>(b.size());
}

}  // namespace

Value r_compare_bytes(const Value& a, const Value& b) {
  r_bytes(a);
  r_bytes(b);
  return Value::integer(compare_bytes(a.bytes_view(), b.bytes_view()));
}

Value r_bytes_less(const Value& a, const Value& b) {
  r_bytes(a);
  r_bytes(b);
  return Value::boolean(compare_bytes(a.bytes_view(), b.bytes_view()) < 0);
}

int text_compare(const Value& a, const Value& b) {
  r_text(a);
  r_text(b);
  if (!a.text_object().lone_surrogate && !b.text_object().lone_surrogate) {
    // UTF-8 byte order is code-point order.
    int c = a.text_view().compare(b.text_view());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  // With a lone surrogate in either text the comparison runs over UTF-16 units, and `move`
  // restores code-point order for paired ones. Lone surrogates then rank above U+FFFF as well.
  std::u16string x = text_utf16(a), y = text_utf16(b);
  size_t n = std::min(x.size(), y.size());
  auto move = [](uint32_t u) -> uint32_t {
    // Surrogates go to F800 to FFFF and E000 to FFFF goes down to D800 to F7FF, so the two ranges
    // swap places. U+1F600 against U+FF01 compares D83D with FF01, which become F83D and F701, and
    // the supplementary one is rightly greater.
    if (u >= 0xD800 && u <= 0xDFFF) return u + 0x2000;
    if (u >= 0xE000) return u - 0x800;
    return u;
  };
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = x[i], d = y[i];
    if (c == d) continue;
    // A unit below D800 is smaller than both ranges, so moving is needed only when both units lie
    // above it.
    if (c >= 0xD800 && d >= 0xD800) {
      c = move(c);
      d = move(d);
    }
    return c < d ? -1 : 1;
  }
  if (x.size() == y.size()) return 0;
  return x.size() < y.size() ? -1 : 1;
}

Value r_text_compare(const Value& a, const Value& b) { return Value::native(text_compare(a, b)); }

Value r_sort_bytes_at(const Value& list) {
  r_list(list);
  const ValueList& items = list.items();
  Budget work = Budget::unbounded();
  // Every record is checked first, so the comparator below can read the key in slot 0 without any
  // test or failure in the middle of the sort.
  for (const Value& record : items) {
    work.spend();
    r_list(record);
    if (record.items().empty()) fail("index out of bounds");
    r_bytes(record.items()[0]);
  }
  std::vector<size_t> order(items.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorts positions instead of records. Being stable, it leaves records with equal keys in their
  // input order.
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    return compare_bytes(items[x].items()[0].bytes_view(), items[y].items()[0].bytes_view()) < 0;
  });
  ValueList out;
  out.reserve(items.size());
  for (size_t i : order) out.push_back(items[i]);
  return Value::list(std::move(out));
}

Value r_flatten(const Value& tree) {
  std::string out;
  // An explicit stack in place of recursion, so a deeply nested tree cannot exhaust the thread's
  // stack. The pointers stay valid because `tree` holds every node throughout.
  std::vector<const Value*> stack{&tree};
  Budget work = Budget::unbounded();
  while (!stack.empty()) {
    work.spend();
    const Value* top = stack.back();
    stack.pop_back();
    if (top->is_bytes()) {
      out.append(top->bytes_view());
    } else if (top->is_list()) {
      const ValueList& items = top->items();
      // Pushed last to first, so that the first child is popped first and the octets come out in
      // reading order: [a, [b, c]] gives abc. An empty list adds nothing.
      for (size_t i = items.size(); i-- > 0;) stack.push_back(&items[i]);
    } else {
      fail("expected list");
    }
  }
  return Value::bytes(std::move(out));
}

// ---- Integers as big-endian bytes ------------------------------------------------------

Value f_uint_bytes(const Value& value, const Value& width) {
  r_int(value);
  r_int(width);
  // A width of zero or less keeps w at 0; only the value 0 fits there, and it gives an empty byte
  // string.
  int64_t w = 0;
  if (is_positive(width)) {
    // A negative value fails either way, but with a different message for a positive width than
    // for the rest, so the order of these tests decides what the caller sees.
    if (is_negative(value)) fail("remainder domain");
    if (!width.is_native()) fail("unsigned integer does not fit");
    w = width.as_native();
  }
  if (is_negative(value)) fail("unsigned integer does not fit");
  Mpz v(value);
  // mpz_sizeinbase reports 1 for zero, so without the sign test the value 0 would not fit a width
  // of 0.
  if (mpz_sgn(v.get()) != 0 && mpz_sizeinbase(v, 256) > static_cast<size_t>(w)) {
    fail("unsigned integer does not fit");
  }
  std::string out(static_cast<size_t>(w), '\0');
  size_t count = 0;
  if (mpz_sgn(v.get()) != 0) {
    std::string tmp(mpz_sizeinbase(v, 256), '\0');
    mpz_export(tmp.data(), &count, 1, 1, 1, 0, v);
    // The export has no leading zeros, so it is set against the right end and the zero fill pads
    // the left: 258 in width 4 gives 00 00 01 02.
    std::memcpy(out.data() + (w - static_cast<int64_t>(count)), tmp.data(), count);
  }
  return Value::bytes(std::move(out));
}

Value f_unsigned(const Value& bytes) {
  if (bytes.is_bytes()) {
    std::string_view b = bytes.bytes_view();
    // Six octets hold at most 2^48 - 1, so the sum stays in an int64_t without GMP. Empty bytes
    // give 0.
    if (b.size() <= 6) {
      int64_t n = 0;
      for (char c : b) n = n * 256 + static_cast<unsigned char>(c);
      return Value::native(n);
    }
    Mpz z;
    mpz_import(z, b.size(), 1, 1, 1, 0, b.data());
    return integer_from_mpz(z);
  }
  if (!bytes.is_list()) fail("length requires list or bytes");
  // A list is folded from the left, most significant item first: [1, 2] gives 1 * 256 + 2 = 258,
  // and an empty list gives 0.
  Value acc = Value::native(0);
  Budget work = Budget::unbounded();
  for (const Value& item : bytes.items()) {
    work.spend();
    acc = r_add(r_mul(acc, Value::native(256)), item);
  }
  return acc;
}

Value f_power_two(const Value& n) {
  r_int(n);
  // Zero and every negative exponent give 1.
  if (!is_positive(n)) return Value::native(1);
  // The bound comes before any allocation, since the result needs about n bits of memory.
  if (!n.is_native() || n.as_native() > (int64_t{1} << 40)) fail("power of two too large");
  // Small powers are a plain shift, 10 giving 1024; larger ones set the single bit n of a GMP
  // integer.
  if (n.as_native() <= 52) return Value::native(int64_t{1} << n.as_native());
  Mpz z;
  mpz_setbit(z, static_cast<mp_bitcnt_t>(n.as_native()));
  return integer_from_mpz(z);
}

}  // namespace rt
