// Temporal literals: DDDD-DD, DDDD-DD-DD, DD:DD[:DD[.D+]], and a date joined
// by "T" or one space to a time with an optional "Z" or +-DD:DD offset. The
// window is the first 64 code points; the code point after the literal must
// be neither a word character nor ":", else there is no temporal at all.
#include "notation/temporal.h"

#include <cstdint>

#include "notation/chars.h"

namespace text {

namespace {

// The code points from the start, decoded on demand: at most 65 of them
// (the window and the one after it).
struct Points {
  std::string_view text;
  size_t next_byte = 0;
  int count = 0;
  int64_t cp[kTemporalMaxPoints + 1];
  size_t end_byte[kTemporalMaxPoints + 1];

  int64_t whole(int i) {
    while (count <= i) {
      if (next_byte >= text.size()) return -1;
      cp[count] = decode_at(text, next_byte);
      end_byte[count] = next_byte;
      ++count;
    }
    return cp[i];
  }
  int64_t at(int i) { return i < kTemporalMaxPoints ? whole(i) : -1; }
  bool digit(int i) { return f_tx_digit_value(at(i)) >= 0; }
  bool digits(int i, int n) {
    for (int k = 0; k < n; ++k) {
      if (!digit(i + k)) return false;
    }
    return true;
  }
};

// The same window over text whose code points are bytes. A byte above
// 0x7F marks the scan as unsure, and the caller scans again with Points.
struct AsciiPoints {
  std::string_view text;
  size_t start = 0;
  bool unsure = false;

  int64_t whole(int i) {
    size_t b = start + static_cast<size_t>(i);
    if (b >= text.size()) return -1;
    auto c = static_cast<unsigned char>(text[b]);
    if (c >= 0x80) unsure = true;
    return c;
  }
  int64_t at(int i) { return i < kTemporalMaxPoints ? whole(i) : -1; }
  bool digit(int i) {
    int64_t c = at(i);
    return c >= '0' && c <= '9';
  }
  bool digits(int i, int n) {
    for (int k = 0; k < n; ++k) {
      if (!digit(i + k)) return false;
    }
    return true;
  }
};

template <typename P>
int time_end(P& p, int q) {
  if (!(p.digits(q, 2) && p.at(q + 2) == ':' && p.digits(q + 3, 2))) return q;
  int r = q + 5;
  if (!(p.at(r) == ':' && p.digits(r + 1, 2))) return r;
  r += 3;
  if (!(p.at(r) == '.' && p.digit(r + 1))) return r;
  ++r;
  while (p.digit(r)) ++r;
  return r;
}

template <typename P>
int scan(P& p) {
  int r;
  if (p.digits(0, 4) && p.at(4) == '-' && p.digits(5, 2)) {
    r = 7;
    if (p.at(7) == '-' && p.digits(8, 2)) {
      r = 10;
      if (p.at(10) == 'T' || p.at(10) == ' ') {
        int t = time_end(p, 11);
        if (t > 11) {
          if (p.at(t) == 'Z') {
            r = t + 1;
          } else if ((p.at(t) == '+' || p.at(t) == '-') && p.digits(t + 1, 2) && p.at(t + 3) == ':' &&
                     p.digits(t + 4, 2)) {
            r = t + 6;
          } else {
            r = t;
          }
        }
      }
    }
  } else {
    r = time_end(p, 0);
  }
  int64_t after = p.at(r);
  if (f_tx_word(after) || after == ':') return 0;
  return r;
}

}  // namespace

TemporalSpan f_tx_temporal(std::string_view text, size_t start) noexcept {
  AsciiPoints a{text, start};
  int r = scan(a);
  if (!a.unsure) {
    if (r == 0) return {};
    int64_t after = a.whole(r);
    if (!a.unsure) {
      if (f_tx_word(after) || after == ':') return {};
      return {static_cast<size_t>(r), static_cast<size_t>(r)};
    }
  }
  Points p;
  p.text = text;
  p.next_byte = start;
  int n = scan(p);
  if (n == 0) return {};
  // The window may end right after the literal: test the whole text there.
  int64_t after = p.whole(n);
  if (f_tx_word(after) || after == ':') return {};
  return {static_cast<size_t>(n), p.end_byte[n - 1] - start};
}

}  // namespace text
