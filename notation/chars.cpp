// Character classes of the notation over the generated Unicode tables. The
// word test answers below U+0080 from a fixed table and searches the 784
// word ranges by halving above; the digit value searches the 70 digit runs.
#include "notation/chars.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "notation/nodes.h"
#include "notation/unicode_tables.inc"

namespace text {

namespace {

// The table must be sorted with no overlaps, and both ends of a range belong to it. The search
// keeps the candidates in [low, high) and returns null when that window is empty.
template <size_t N>
const unicode::CodeRange* find_range(const unicode::CodeRange (&table)[N], int64_t cp) noexcept {
  size_t low = 0, high = N;
  while (low < high) {
    size_t mid = (low + high) / 2;
    if (cp < table[mid].first) {
      high = mid;
    } else if (cp <= table[mid].last) {
      return &table[mid];
    } else {
      low = mid + 1;
    }
  }
  return nullptr;
}

}  // namespace

bool f_tx_word(int64_t cp) noexcept {
  // Negative values are also below 128, so they are turned away before the cast could make them a
  // huge index.
  if (cp < 128) return cp >= 0 && kAsciiWord[static_cast<size_t>(cp)];
  return find_range(unicode::kWordRanges, cp) != nullptr;
}

bool f_tx_digit(int64_t cp) noexcept { return cp >= '0' && cp <= '9'; }

bool f_tx_space(int64_t cp) noexcept {
  // The controls from 0x0E to 0x1B are not spaces, though those on either side of them are.
  if (cp <= 0x20) return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20);
  if (cp < 0x85) return false;
  switch (cp) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default: return cp >= 0x2000 && cp <= 0x200A;
  }
}

// memcmp of a constant length compiles to loads and compares; string_view's
// == calls out of line, and keys are tested here for every one written.
bool f_tx_reserved(std::string_view s) noexcept {
  // The view need not end in a NUL. Switching on the size first means each memcmp reads only bytes
  // that belong to the text.
  const char* p = s.data();
  switch (s.size()) {
    case 3: return std::memcmp(p, "nan", 3) == 0 || std::memcmp(p, "inf", 3) == 0;
    case 4: return std::memcmp(p, "true", 4) == 0 || std::memcmp(p, "null", 4) == 0 || std::memcmp(p, "-inf", 4) == 0;
    case 5: return std::memcmp(p, "false", 5) == 0;
    default: return false;
  }
}

bool f_tx_reserved(const rt::Value& v) noexcept { return v.is_text() && f_tx_reserved(v.text_view()); }

int f_tx_digit_value(int64_t cp) noexcept {
  if (cp >= '0' && cp <= '9') return static_cast<int>(cp - '0');
  if (cp < 128) return -1;
  const unicode::CodeRange* r = find_range(unicode::kDigitRanges, cp);
  // The offset is taken modulo ten, so each run must begin at a digit zero, and one run may hold
  // several sets of ten. U+0665 in the run from U+0660 gives 5.
  return r ? static_cast<int>((cp - r->first) % 10) : -1;
}

// The result is flat, first and last of each range in turn, hence twice the table's size.
rt::Value f_tx_ranges() {
  rt::ValueList out;
  out.reserve(2 * std::size(unicode::kWordRanges));
  for (const auto& r : unicode::kWordRanges) {
    out.push_back(rt::Value::native(r.first));
    out.push_back(rt::Value::native(r.last));
  }
  return rt::Value::list(std::move(out));
}

std::string_view f_tx_trim(std::string_view s) noexcept {
  size_t start = 0;
  while (start < s.size()) {
    size_t next = start;
    if (!f_tx_space(decode_at(s, next))) break;
    start = next;
  }
  size_t end = s.size();
  while (end > start) {
    // Going backwards, the start of the last character has to be found before it can be decoded.
    // U+00A0 is the bytes C2 A0, so the walk steps from A0 to C2, and the cut then removes both.
    size_t begin = end - 1;
    while (begin > start && is_continuation(s[begin])) --begin;
    size_t probe = begin;
    if (!f_tx_space(decode_at(s, probe))) break;
    end = begin;
  }
  return s.substr(start, end - start);
}

// The tag texts in kShared are made once, on the first call, and reused by every node with such a
// tag. Other tags get the same kind of node from rt::node::tagged.
rt::Value tagged(uint64_t tag, rt::Value content) {
  static const uint64_t kShared[] = {4, 40, 64, 65, 66, 67, 72, 73, 74, 75, 80, 81, 82,
                                     70100, 70101, 70102, 70103, 70104, 70105, 70106, 70107};
  struct Texts {
    rt::Value texts[std::size(kShared)];
    Texts() {
      for (size_t i = 0; i < std::size(kShared); ++i) {
        texts[i] = rt::Value::text(std::to_string(kShared[i]));
        rt::make_immortal(texts[i]);
      }
    }
  };
  static const Texts shared;
  for (size_t i = 0; i < std::size(kShared); ++i) {
    if (kShared[i] == tag) return list_of(kind_name(rt::node::NodeKind::Tagged), shared.texts[i], std::move(content));
  }
  return rt::node::tagged(tag, std::move(content));
}

// Every byte that is not a continuation byte starts a code point, so the bytes C3 A9 count as one.
// The result is exact only for valid UTF-8.
size_t point_count(std::string_view s) noexcept {
  size_t n = 0;
  for (char c : s) n += !is_continuation(c);
  return n;
}

}  // namespace text
