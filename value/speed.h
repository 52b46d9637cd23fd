// Speed helpers: word loads, SSE2 scans and reading ahead, behind names that
// say what they compute. Logic files (the lexer, the formatter, the codec,
// the text routines) call these and hold no intrinsics or word arithmetic
// of their own. Every helper has the same result as the plain byte loop it
// replaces; the read-ahead only hints the processor and changes nothing
// that is read or written.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "value/value.h"

namespace rt::speed {

// ---- Word loads -------------------------------------------------------------------

// Word scans read the lowest address first, so they serve little-endian
// machines; elsewhere the callers' byte loops do all the work.
inline constexpr bool kWordScan = std::endian::native == std::endian::little;
inline constexpr uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr uint64_t kHighs = 0x8080808080808080ULL;

inline uint64_t load8(const char* p) noexcept {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

inline uint64_t load4(const char* p) noexcept {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// A 32- or 64-bit word stored at p with its most significant byte first.
template <typename Word>
inline void store_big_endian(char* p, Word w) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    w = sizeof(Word) == 8 ? static_cast<Word>(__builtin_bswap64(w)) : static_cast<Word>(__builtin_bswap32(static_cast<uint32_t>(w)));
    std::memcpy(p, &w, sizeof(Word));
  } else {
    for (size_t i = 0; i < sizeof(Word); ++i) p[i] = static_cast<char>(w >> (8 * (sizeof(Word) - 1 - i)));
  }
}

// The first eight bytes of s, padded with zero bytes, as one word whose
// unsigned order is their byte order: s before t in byte order gives
// byte_order_prefix(s) <= byte_order_prefix(t).
inline uint64_t byte_order_prefix(std::string_view s) noexcept {
  char b[8] = {};
  if (!s.empty()) std::memcpy(b, s.data(), std::min<size_t>(s.size(), 8));
  uint64_t w = load8(b);
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(w);
  return w;
}

// The high bit of each byte of w that equals b (exact: no false matches).
inline uint64_t bytes_equal(uint64_t w, char b) noexcept {
  uint64_t x = w ^ (kOnes * static_cast<unsigned char>(b));
  return ~(((x & ~kHighs) + ~kHighs) | x | ~kHighs);
}

// The bytes of s as words: eight at a time with the last eight overlapping
// the words before; four and four overlapping below eight; three single
// bytes below four. Inputs of equal length read the same positions.
template <typename Each>
[[gnu::always_inline]] inline void short_words(std::string_view s, Each each) noexcept {
  const char* p = s.data();
  const size_t n = s.size();
  if (n >= 8) {
    size_t i = 0;
    for (; i + 8 < n; i += 8) each(load8(p + i));
    each(load8(p + n - 8));
  } else if (n >= 4) {
    each(load4(p) | (load4(p + n - 4) << 32));
  } else if (n > 0) {
    each(static_cast<uint64_t>(static_cast<unsigned char>(p[0])) |
         (static_cast<uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8) |
         (static_cast<uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16));
  }
}

// A 64-bit hash of the bytes of s, every bit depending on every byte: for
// hash tables, which take slots from the low bits and tags from the high.
inline uint64_t hash_bytes(std::string_view s) noexcept {
  constexpr uint64_t kMix = 0xff51afd7ed558ccdULL;
  uint64_t h = 0x9e3779b97f4a7c15ULL ^ s.size();
  short_words(s, [&](uint64_t word) {
    h = (h ^ word) * kMix;
    h ^= h >> 29;
  });
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  return h ^ (h >> 33);
}

// From i, past whole words of the byte b: the first byte that is not b, or
// the place where fewer than eight bytes remain.
inline size_t skip_words_of(std::string_view s, size_t i, char b) noexcept {
  if constexpr (kWordScan) {
    for (; i + 8 <= s.size(); i += 8) {
      const uint64_t other = load8(s.data() + i) ^ (kOnes * static_cast<unsigned char>(b));
      if (other != 0) return i + static_cast<size_t>(std::countr_zero(other)) / 8;
    }
  }
  return i;
}

// From i, past whole words that hold none of the four bytes: the first of
// them, or the place where fewer than eight bytes remain.
inline size_t find_in_words(std::string_view s, size_t i, char a, char b, char c, char d) noexcept {
  if constexpr (kWordScan) {
    for (; i + 8 <= s.size(); i += 8) {
      const uint64_t w = load8(s.data() + i);
      const uint64_t stops = bytes_equal(w, a) | bytes_equal(w, b) | bytes_equal(w, c) | bytes_equal(w, d);
      if (stops != 0) return i + static_cast<size_t>(std::countr_zero(stops)) / 8;
    }
  }
  return i;
}

// From i, past whole words with no byte that a JSON string must escape (a
// control byte below 0x20, the quotation mark, the backslash): the first
// such byte, or the place where fewer than eight bytes remain. The lowest
// flagged byte of a word is exact, so the first stop is never a false one.
// Sixteen bytes at a time where SSE2 is at hand, then words.
[[gnu::always_inline]] inline size_t find_json_escape_in_words(std::string_view s, size_t i) noexcept {
#if defined(__SSE2__)
  for (; i + 16 <= s.size(); i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    const __m128i controls = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(0x1F)), x);
    const __m128i marks = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\\')));
    const auto stops = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(controls, marks)));
    if (stops != 0) return i + static_cast<size_t>(std::countr_zero(stops));
  }
#endif
  if constexpr (kWordScan) {
    for (; i + 8 <= s.size(); i += 8) {
      const uint64_t w = load8(s.data() + i);
      const uint64_t controls = (w - kOnes * 0x20) & ~w & kHighs;
      const uint64_t stops = controls | bytes_equal(w, '"') | bytes_equal(w, '\\');
      if (stops != 0) return i + static_cast<size_t>(std::countr_zero(stops)) / 8;
    }
  }
  return i;
}

// Whether the eight bytes at p are all ASCII (below 0x80).
inline bool ascii_word(const unsigned char* p) noexcept {
  uint64_t word;
  std::memcpy(&word, p, 8);
  return (word & kHighs) == 0;
}

// Whether every byte of s is ASCII, eight at a time.
inline bool all_ascii(std::string_view s) noexcept {
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    if (!ascii_word(reinterpret_cast<const unsigned char*>(s.data() + i))) return false;
  }
  for (; i < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  }
  return true;
}

// Copies n bytes; short runs, such as most map keys, without a call. From 4
// to 32 bytes both words are read before either is written, so there the
// runs may overlap (the table text moves its cells so).
inline void copy_short(char* to, const char* from, size_t n) noexcept {
  if (n > 32) {
    std::memcpy(to, from, n);
  } else if (n > 16) {
    char a[16], b[16];
    std::memcpy(a, from, 16);
    std::memcpy(b, from + n - 16, 16);
    std::memcpy(to, a, 16);
    std::memcpy(to + n - 16, b, 16);
  } else if (n >= 8) {
    uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + n - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + n - 8, &b, 8);
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + n - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &b, 4);
  } else {
    for (size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

// Eight decimal digits at once (the first digit in the lowest byte), or
// false when any of them is no digit.
inline bool eight_digits(const char* p, uint64_t& value) noexcept {
  uint64_t chunk;
  std::memcpy(&chunk, p, 8);
  if ((((chunk & 0xF0F0F0F0F0F0F0F0) | (((chunk + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4))) !=
      0x3333333333333333) {
    return false;
  }
  chunk -= 0x3030303030303030;
  chunk = chunk * 10 + (chunk >> 8);
  value = (((chunk & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
           (((chunk >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
          32;
  return true;
}

// ---- SSE2 scans -------------------------------------------------------------------

// Whether unhex16 is at hand; without it the callers' byte loops do all.
#if defined(__SSE2__)
inline constexpr bool kUnhex16 = true;

// Sixteen hexadecimal digits (either case) into eight octets; false when any
// of them is no digit. Signed byte compares also refuse every byte from 0x80
// up.
inline bool unhex16(const unsigned char* s, char* out) noexcept {
  __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  __m128i lower = _mm_or_si128(c, _mm_set1_epi8(0x20));
  __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(c, _mm_set1_epi8('9' + 1)));
  __m128i letter =
      _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(lower, _mm_set1_epi8('f' + 1)));
  if (_mm_movemask_epi8(_mm_or_si128(digit, letter)) != 0xFFFF) return false;
  __m128i nibbles = _mm_or_si128(_mm_and_si128(digit, _mm_sub_epi8(c, _mm_set1_epi8('0'))),
                                 _mm_and_si128(letter, _mm_sub_epi8(lower, _mm_set1_epi8('a' - 10))));
  // Each 16-bit lane holds the high nibble in its low byte, the low nibble above.
  __m128i octets = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(nibbles, _mm_set1_epi16(0x0F)), 4),
                                _mm_srli_epi16(nibbles, 8));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(octets, octets));
  return true;
}
#else
inline constexpr bool kUnhex16 = false;
inline bool unhex16(const unsigned char*, char*) noexcept { return false; }
#endif

// The UTF-8 continuation bytes among n bytes (a byte whose top bit is set
// and whose next bit is clear), and whether any byte is 0xED, the lead byte
// of a surrogate's generalised UTF-8. Sixteen bytes at a time where SSE2 is
// at hand, then eight at a time, then one.
inline size_t count_continuations(const char* p, size_t n, bool& surrogate_lead) noexcept {
  constexpr uint64_t kLead = 0xEDEDEDEDEDEDEDEDu;
  size_t continuation = 0;
  uint64_t lead = 0;
  size_t i = 0;
#if defined(__SSE2__)
  // A continuation byte is below 0xC0 as a signed byte; each lane counts its
  // own, up to 255 blocks, before they are summed.
  {
    const __m128i below = _mm_set1_epi8(static_cast<char>(0xC0));
    const __m128i lead_byte = _mm_set1_epi8(static_cast<char>(0xED));
    const __m128i zero = _mm_setzero_si128();
    __m128i leads = zero;
    while (i + 16 <= n) {
      __m128i counts = zero;
      for (size_t k = 0; k < 255 && i + 16 <= n; ++k, i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        counts = _mm_sub_epi8(counts, _mm_cmplt_epi8(x, below));
        leads = _mm_or_si128(leads, _mm_cmpeq_epi8(x, lead_byte));
      }
      const __m128i sums = _mm_sad_epu8(counts, zero);
      continuation += static_cast<size_t>(_mm_cvtsi128_si64(sums)) +
                      static_cast<size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    }
    lead = static_cast<uint64_t>(_mm_movemask_epi8(leads));
  }
#endif
  for (; i + 8 <= n; i += 8) {
    const uint64_t w = load8(p + i);
    // One per continuation byte in the low bit of each byte, summed by the
    // multiply into the top byte (at most eight, so no byte overflows). A
    // byte equal to 0xED is a zero byte of the word xor 0xED in every byte.
    continuation += static_cast<size_t>((((w & ~(w << 1) & kHighs) >> 7) * kOnes) >> 56);
    const uint64_t x = w ^ kLead;
    lead |= (x - kOnes) & ~x & kHighs;
  }
  for (; i < n; ++i) {
    auto b = static_cast<unsigned char>(p[i]);
    continuation += (b & 0xC0) == 0x80;
    lead |= b == 0xED;
  }
  surrogate_lead = lead != 0;
  return continuation;
}

// ---- Reading ahead ------------------------------------------------------------------

// The compiler takes __builtin_prefetch for an operation without effect, so
// a helper that only reads ahead (a loop over slots, a function of prefetches
// alone) is deleted whole as dead code; an asm statement it must keep.
inline void prefetch(const void* p) noexcept {
#if defined(__x86_64__)
  asm volatile("prefetcht0 (%0)" : : "r"(p));
#elif defined(__aarch64__)
  asm volatile("prfm pldl1keep, [%0]" : : "r"(p));
#else
  __builtin_prefetch(p);
#endif
}

// Every 64-byte line of the n bytes at p, so that a search over a block
// (a B-tree node) waits for one miss instead of one per line it reads.
inline void prefetch_block(const void* p, size_t n) noexcept {
  const char* at = static_cast<const char*>(p);
  for (size_t i = 0; i < n; i += 64) prefetch(at + i);
}

// How far and how wide a ReadAhead goes.
struct ReadAheadShape {
  size_t distance;      // siblings in flight, one level apart
  size_t width;         // lists followed per sibling and level
  size_t items;         // items stored apart fetched per list, at most
  bool skip_shared;     // shared lists (key nodes, say) are read often enough to be at hand
  bool whole_objects;   // fetch a list's whole line and a text's first characters too
};

// Reading ahead over the siblings of a walk (the items of a sequence, the
// rows of a table). Their subtrees are chains of small heap objects that
// become known level by level, each only once its parent has been read.
// While sibling i is visited, the siblings up to i + distance are fetched
// one level further each, so that a sibling's subtree is in the cache when
// the walk reaches it and the fetches of a level wait on memory at once.
// Only addresses of objects fetched before are read.
template <ReadAheadShape Shape>
class ReadAhead {
 public:
  void reset() noexcept { started_ = 0; }
  // The walk goes on at sibling i, past those it skipped.
  void skip_to(size_t i) noexcept {
    if (started_ < i) started_ = i;
  }

  // Called before sibling i of `count` is visited; sibling(j) gives sibling j.
  template <typename Sibling>
  void step(size_t i, size_t count, Sibling&& sibling) {
    for (size_t j = i + 1; j < started_; ++j) expand(slots_[j % Shape.distance]);
    for (; started_ <= i + Shape.distance && started_ < count; ++started_) {
      Slot& slot = slots_[started_ % Shape.distance];
      slot.n[slot.current] = 0;
      follow(slot.lists[slot.current], slot.n[slot.current], sibling(started_));
    }
  }

 private:
  // A sibling's lists whose objects were requested (bit 0: their items
  // too), at the level reached and the one below, in turn.
  struct Slot {
    uintptr_t lists[2][Shape.width];
    size_t n[2] = {0, 0};
    unsigned current = 0;
  };

  // A list's header and inline items lie within 64 bytes of its start (a
  // short list's 48 may cross into a second line); a text's header and
  // first characters lie in its first line.
  static void follow(uintptr_t* next, size_t& n, const Value& v) noexcept {
    const Object* o = v.object();
    if (!o) return;
    prefetch(o);
    if constexpr (Shape.whole_objects) prefetch(reinterpret_cast<const char*>(o) + (v.is_list() ? 63 : 47));
    if (!v.is_list()) return;
    if (n < Shape.width) next[n++] = reinterpret_cast<uintptr_t>(&v);
  }

  // Items kept beside their list arrived with it; items stored apart are
  // requested first and followed one step later.
  static void expand(Slot& slot) noexcept {
    const uintptr_t* lists = slot.lists[slot.current];
    size_t count = slot.n[slot.current];
    uintptr_t* next = slot.lists[slot.current ^ 1];
    size_t n = 0;
    for (size_t k = 0; k < count; ++k) {
      uintptr_t entry = lists[k];
      const Value& list = *reinterpret_cast<const Value*>(entry & ~uintptr_t{1});
      if constexpr (Shape.skip_shared) {
        if (is_shared(list)) continue;
      }
      const ValueList& items = list.items();
      const size_t shown = std::min<size_t>(items.size(), Shape.width);
      if (!items.is_inline() && !(entry & 1)) {
        auto first = reinterpret_cast<uintptr_t>(items.data());
        const uintptr_t end = first + std::min<size_t>(items.size(), Shape.items) * sizeof(Value);
        for (uintptr_t line = first & ~uintptr_t{63}; line < end; line += 64) {
          prefetch(reinterpret_cast<const void*>(line));
        }
        if (n < Shape.width) next[n++] = entry | 1;
        continue;
      }
      // A node's kind text is shared and at hand already.
      for (size_t c = shown && items[0].is_text() ? 1 : 0; c < shown; ++c) follow(next, n, items[c]);
    }
    slot.n[slot.current ^ 1] = n;
    slot.current ^= 1;
  }

  Slot slots_[Shape.distance];
  size_t started_ = 0;
};

}  // namespace rt::speed
