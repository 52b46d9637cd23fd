// The speed helpers against the plain byte loops they stand for, at every
// length and starting place around their word and block sizes, so that the
// ends of a scan (the overlapping last word, the tail below a block) are
// covered.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "value/speed.h"

namespace {

namespace speed = rt::speed;

// A text of n bytes from a small alphabet that holds each byte a scan looks
// for, placed by a simple generator.
std::string mixed(size_t n, unsigned seed) {
  static const char kBytes[] = {' ', ' ', ' ', 'a', '"', '\\', '\n', '\r', '\x80', '\xBF', '\xC3', '\xED', '7'};
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    s.push_back(kBytes[(seed >> 16) % sizeof(kBytes)]);
  }
  return s;
}

TEST(Speed, ScansAgreeWithByteLoops) {
  for (unsigned seed = 0; seed < 40; ++seed) {
    for (size_t n = 0; n < 70; ++n) {
      // Runs of one byte make the word loops go far before they stop.
      std::string s = seed % 4 == 0 ? std::string(n, ' ') + mixed(3, seed) : mixed(n, seed);
      for (size_t i = 0; i <= s.size(); ++i) {
        size_t w = speed::skip_words_of(s, i, ' ');
        size_t plain = i;
        while (plain < w && s[plain] == ' ') ++plain;
        ASSERT_EQ(w, plain) << n << " " << i;
        ASSERT_TRUE(w == s.size() || s[w] != ' ' || s.size() - w < 8) << n << " " << i;

        size_t f = speed::find_in_words(s, i, '"', '\\', '\n', '\r');
        size_t stop = s.find_first_of("\"\\\n\r", i);
        ASSERT_LE(f, std::min(stop, s.size())) << n << " " << i;
        ASSERT_TRUE(f == stop || s.size() - f < 8) << n << " " << i;

        size_t e = speed::find_json_escape_in_words(s, i);
        size_t escape = i;
        while (escape < s.size() && s[escape] != '"' && s[escape] != '\\' && static_cast<unsigned char>(s[escape]) >= 0x20) ++escape;
        ASSERT_LE(e, escape) << n << " " << i;
        ASSERT_TRUE(e == escape || s.size() - e < 8) << n << " " << i;
        ASSERT_TRUE(e == escape || (e - i) % 8 == 0) << n << " " << i;  // a tail scan starts on a word

        if (i + 8 <= s.size()) {
          const auto* u = reinterpret_cast<const unsigned char*>(s.data());
          bool plain_ascii = std::all_of(u + i, u + i + 8, [](unsigned char c) { return c < 0x80; });
          ASSERT_EQ(speed::ascii_word(u + i), plain_ascii) << n << " " << i;
        }
      }
      bool lead = false;
      size_t continuation = speed::count_continuations(s.data(), s.size(), lead);
      size_t plain = 0;
      bool plain_lead = false;
      for (unsigned char c : s) {
        plain += (c & 0xC0) == 0x80;
        plain_lead = plain_lead || c == 0xED;
      }
      ASSERT_EQ(continuation, plain) << n;
      ASSERT_EQ(lead, plain_lead) << n;
    }
  }
  // Past 255 blocks of sixteen, where the lane counts are summed.
  std::string long_text = mixed(16 * 600 + 5, 7);
  bool lead = false;
  size_t plain = 0;
  for (unsigned char c : long_text) plain += (c & 0xC0) == 0x80;
  EXPECT_EQ(speed::count_continuations(long_text.data(), long_text.size(), lead), plain);
}

TEST(Speed, DigitsAndHexadecimalAgreeWithByteLoops) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t value;
  };
  const Case digits[] = {{"00000000", true, 0}, {"12345678", true, 12345678}, {"99999999", true, 99999999},
                         {"1234567/", false, 0}, {":2345678", false, 0}, {"1234 678", false, 0},
                         {"\xB1""2345678", false, 0}};
  for (const Case& c : digits) {
    uint64_t v = 0;
    EXPECT_EQ(speed::eight_digits(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  if (!speed::kUnhex16) return;
  const char* hex[] = {"0123456789abcdef", "FEDCBA9876543210", "00ff00FF00ff00Ff", "0123456789abcdeg",
                       "/123456789abcdef", "0123456789abcde\xE6", "@123456789ABCDEF", "`123456789abcdef"};
  for (const char* h : hex) {
    char out[8] = {};
    bool plain_ok = true;
    char plain[8] = {};
    for (int i = 0; i < 16; ++i) {
      char c = h[i];
      int nibble = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (nibble < 0) plain_ok = false;
      plain[i / 2] = static_cast<char>(plain[i / 2] << 4 | (nibble & 15));
    }
    bool ok = speed::unhex16(reinterpret_cast<const unsigned char*>(h), out);
    EXPECT_EQ(ok, plain_ok) << h;
    if (ok) {
      EXPECT_EQ(std::string(out, 8), std::string(plain, 8)) << h;
    }
  }
}

}  // namespace
