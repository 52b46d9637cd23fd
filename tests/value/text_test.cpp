// Texts and byte strings: code points, UTF-8 in both directions, unpaired
// surrogates, hexadecimal, slices, the orders of bytes and texts, the keyed
// sort and the flattening of trees of byte strings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "tests/value/helpers.h"
#include "value/generated/records.h"
#include "value/pool.h"

namespace vt {
using namespace std::literals;
namespace {

Value utf16(std::u16string_view units) { return Value::text_utf16(units); }
Value B(std::string_view spaced_hex) { return Value::bytes(octets(spaced_hex)); }

TEST(Texts, CodePointsAndSurrogates) {
  Value smile = T("\xF0\x9F\x98\x80");  // U+1F600, a surrogate pair in UTF-16
  Value points = rt::r_text_points(smile);
  EXPECT_EQ(show(points), "[128512]");
  EXPECT_TRUE(rt::eq(rt::r_points_text(points), smile));
  EXPECT_EQ(rt::text_utf16(smile), u"\xD83D\xDE00");

  for (Value lone : {utf16(u"a\xD800"), utf16(u"\xDC00" u"a"), utf16(u"\xD800" u"b")}) {
    EXPECT_EQ(rt::r_kind(lone).text_view(), "text");
    EXPECT_EQ(argument_error([&] { rt::r_text_points(lone); }), "invalid Unicode scalar");
    EXPECT_EQ(argument_error([&] { rt::r_utf8(lone); }), "invalid Unicode scalar");
    EXPECT_TRUE(rt::eq(lone, lone));
  }
  // A lone high and a lone low surrogate that meet by joining form a pair.
  Value joined = rt::r_text_join(L({utf16(u"\xD83D"), utf16(u"\xDE00")}), T(""));
  EXPECT_TRUE(rt::eq(joined, smile));
  EXPECT_TRUE(rt::eq(rt::text_concat(utf16(u"\xD83D"), utf16(u"\xDE00")), smile));
}

// A text's counts and flags whatever its length and wherever its one
// non-ASCII sequence lies: the word scan that settles ASCII texts must see
// every byte, the overlapping last word and the short forms included.
TEST(Texts, CountsAndFlagsAtEveryPlace) {
  struct Case {
    std::string_view sequence;
    bool lone;
  };
  for (Case c : {Case{"\xC3\xA9", false}, Case{"\xE2\x82\xAC", false}, Case{"\xED\xA0\x80", true}}) {
    for (size_t n = 0; n <= 20; ++n) {
      std::string plain(n, 'x');
      Value plain_text = Value::text(plain);
      const rt::TextObject& ascii = plain_text.text_object();
      EXPECT_TRUE(ascii.ascii && !ascii.lone_surrogate && ascii.points == n) << n;
      for (size_t at = 0; at <= n; ++at) {
        std::string mixed = plain;
        mixed.insert(at, c.sequence);
        Value t = Value::text(mixed);
        EXPECT_FALSE(t.text_object().ascii) << n << " " << at;
        EXPECT_EQ(t.text_object().lone_surrogate, c.lone) << n << " " << at;
        EXPECT_EQ(t.text_object().points, n + 1) << n << " " << at;
      }
    }
  }
}

TEST(Texts, PointsTextBounds) {
  for (int64_t p : {0x0, 0xD7FF, 0xE000, 0x10FFFF}) {
    Value text_points_list2 = rt::r_text_points(rt::r_points_text(L({I(p)})));
    EXPECT_EQ(text_points_list2.items().front().as_native(), p);
  }
  for (int64_t p : {0xD800, 0xDFFF, -1, 0x110000}) {
    EXPECT_EQ(argument_error([&] { rt::r_points_text(L({I(p)})); }), "invalid Unicode scalar") << p;
  }
  EXPECT_EQ(argument_error([] { rt::r_points_text(L({T("a")})); }), "expected integer");
  EXPECT_EQ(argument_error([] { rt::r_points_text(T("a")); }), "expected list");
  EXPECT_EQ(rt::r_points_text(L({})).text_view(), "");
}

// A text's counts are 32 bits: a longer text is refused before any block is
// taken or any byte read (the view below is never read).
TEST(Texts, LengthIsBoundedBeforeAnythingIsMade) {
  static const char kChars[] = "abc";
  std::string_view huge(kChars, rt::kTextMax + 1);
  EXPECT_THROW(Value::text(huge), rt::ArgumentError);
  EXPECT_THROW(Value::text_valid(huge, huge.size()), rt::ArgumentError);
  const Value made = Value::text(std::string_view(kChars, 3));
  EXPECT_EQ(made.text_object().points, 3u);
}

// A malloc'd block becomes a text in place when it is large and is copied
// when it is short; either way the text owns nothing else and reads back
// (the sanitizer build checks that every block is freed the way it was made).
TEST(Texts, AdoptedBlocks) {
  for (size_t length : {size_t{0}, size_t{5}, rt::pool::kLargest, size_t{100000}}) {
    std::string want(length, 'x');
    if (length) want.replace(length / 2, 1, "\xC3\xA9");  // one code point of two bytes
    auto* block = static_cast<char*>(std::malloc(rt::kTextHeader + want.size()));
    std::memcpy(block + rt::kTextHeader, want.data(), want.size());
    size_t points = length;
    auto bytes_at = reinterpret_cast<uintptr_t>(block + rt::kTextHeader);
    Value t = Value::text_adopt(block, want.size(), points);
    EXPECT_EQ(t.text_view(), want) << length;
    EXPECT_EQ(t.text_object().points, points);
    EXPECT_EQ(t.text_object().ascii, length == 0);
    EXPECT_TRUE(rt::eq(t, Value::text(want)));
    bool in_place = rt::kTextHeader + want.size() > rt::pool::kLargest;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(t.text_view().data()) == bytes_at, in_place) << length;
  }
}

TEST(Texts, StrictUtf8Reading) {
  struct Case {
    const char* bytes;
    bool ok;
    const char* text;
  } cases[] = {
      {"EF BB BF 41", true, "\xEF\xBB\xBF" "A"},
      {"", true, ""},
      {"C3 BC E2 82 AC F0 9F 98 80", true, "\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"C0 80", false, ""},        // overlong
      {"E0 80 80", false, ""},     // overlong three-byte form
      {"F0 80 80 80", false, ""},  // overlong four-byte form
      {"ED A0 80", false, ""},     // an encoded surrogate
      {"F4 90 80 80", false, ""},  // above U+10FFFF
      {"E2", false, ""},           // cut off
      {"80", false, ""},           // stray continuation
      {"41 42 43 44 45 46 47 FF", false, ""},  // the bad byte after an ASCII run
  };
  for (const auto& c : cases) {
    Value r = rt::r_utf8_read(B(c.bytes));
    EXPECT_EQ(rt::rec::utf8_read::ok(r).as_bool(), c.ok) << c.bytes;
    EXPECT_EQ(rt::rec::utf8_read::text(r).text_view(), c.text) << c.bytes;
  }
  Value utf8_read_list = rt::r_utf8_read(B("EF BB BF 41"));
  Value bom = rt::r_get(utf8_read_list, Value::native(1));
  Value text_points_list = rt::r_text_points(bom);
  EXPECT_EQ(text_points_list.items().size(), 2u);
  EXPECT_EQ(argument_error([] { rt::r_utf8_read(T("x")); }), "expected bytes");
}

TEST(Bytes, HexOctetsAndSlices) {
  EXPECT_EQ(rt::r_hex(B("00 AB FF")).text_view(), "00abff");
  EXPECT_EQ(rt::r_unhex(T("00ABff")).bytes_view(), octets("00 AB FF"));
  EXPECT_EQ(rt::r_unhex(T("")).bytes_view(), "");
  for (const char* bad : {"abc", "zz", "\xC3\xBC"}) {
    EXPECT_EQ(argument_error([&] { rt::r_unhex(T(bad)); }), "invalid hexadecimal bytes") << bad;
  }
  EXPECT_EQ(rt::r_octets(L({I(0), I(255)})).bytes_view(), "\x00\xFF"sv);
  EXPECT_EQ(argument_error([] { rt::r_octets(L({I(256)})); }), "octet out of range");
  EXPECT_EQ(argument_error([] { rt::r_octets(L({Value::boolean(true)})); }), "expected integer");

  Value three = B("01 02 03");
  EXPECT_EQ(rt::r_bytes_slice(three, I(3), I(3)).bytes_view(), "");
  EXPECT_EQ(rt::r_bytes_slice(three, I(1), I(3)).bytes_view(), octets("02 03"));
  EXPECT_EQ(argument_error([&] { rt::r_bytes_slice(three, I(2), I(1)); }), "byte slice out of bounds");
  EXPECT_EQ(argument_error([&] { rt::r_bytes_slice(three, I(9), I(5)); }), "byte slice out of bounds");
  EXPECT_EQ(argument_error([&] { rt::r_bytes_slice(three, I(0), I(4)); }), "index out of bounds");
  EXPECT_EQ(argument_error([&] { rt::r_bytes_slice(three, I(-1), I(0)); }), "index out of bounds");
  EXPECT_EQ(argument_error([&] { rt::r_bytes_slice(L({}), I(0), I(0)); }), "expected bytes");
}

// Long runs are read sixteen digits at a time: every character at every
// place of a run, in a block or in the tail, is read or refused alike.
TEST(Bytes, HexRunsReadEveryDigitAndRefuseEveryOther) {
  const std::string digits = "0123456789abcdefABCDEF";
  std::string run;
  for (int i = 0; i < 38; ++i) run.push_back(digits[(i * 7) % digits.size()]);
  std::string expected;
  ASSERT_TRUE(rt::unhex(run, expected));
  for (size_t at = 0; at < run.size(); ++at) {
    for (int c = 0; c < 256; ++c) {
      std::string text = run;
      text[at] = static_cast<char>(c);
      int nibble = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      std::string out;
      ASSERT_EQ(rt::unhex(text, out), nibble >= 0) << at << " " << c;
      if (nibble < 0) continue;
      std::string want = expected;
      unsigned char& b = reinterpret_cast<unsigned char&>(want[at / 2]);
      b = static_cast<unsigned char>(at % 2 ? (b & 0xF0) | nibble : (b & 0x0F) | nibble << 4);
      ASSERT_EQ(out, want) << at << " " << c;
    }
  }
}

TEST(Orders, BytesAndTexts) {
  struct BytesCase {
    const char* a;
    const char* b;
    int sign;
  } bytes[] = {{"01 05", "02", -1}, {"02", "01 05", 1}, {"01", "01 05", -1}, {"", "", 0}, {"FF", "00 00", 1}};
  for (const auto& c : bytes) {
    int64_t r = rt::r_compare_bytes(B(c.a), B(c.b)).as_native();
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
    EXPECT_EQ(rt::r_bytes_less(B(c.a), B(c.b)).as_bool(), c.sign < 0);
  }
  struct TextCase {
    Value a;
    Value b;
    int result;
  } texts[] = {
      {T("\xEF\xBF\xBF"), T("\xF0\x90\x80\x80"), -1},  // U+FFFF before U+10000
      {T("a"), T("ab"), -1},
      {T("ab"), T("ab"), 0},
      {T("b"), T("a"), 1},
      {utf16(u"\xD800"), utf16(u"\xFFFF"), 1},  // a lone surrogate sorts as a supplementary unit
      {utf16(u"\xD800"), T("\xF0\x90\x80\x80"), -1},
      {utf16(u"a\xDC00"), T("a"), 1},
  };
  for (const auto& c : texts) {
    EXPECT_EQ(rt::r_text_compare(c.a, c.b).as_native(), c.result) << show(c.a) << " / " << show(c.b);
  }
  EXPECT_EQ(argument_error([] { rt::r_text_compare(I(1), T("a")); }), "expected text");
}

TEST(ByteTrees, SortByKeyAndFlatten) {
  Value r1 = L({B("02"), T("first")}), r2 = L({B("01")}), r3 = L({B("02"), T("second")}), r4 = L({B("")});
  Value input = L({r1, r2, r3, r4});
  Value sorted = rt::r_sort_bytes_at(input);
  ASSERT_EQ(sorted.items().size(), 4u);
  EXPECT_TRUE(sorted.items().front().same(r4));
  EXPECT_TRUE(rt::r_get(sorted, Value::native(1)).same(r2));
  EXPECT_TRUE(rt::r_get(sorted, Value::native(2)).same(r1));
  EXPECT_TRUE(sorted.items().back().same(r3));
  EXPECT_TRUE(input.items().front().same(r1));  // the input keeps its order
  EXPECT_EQ(argument_error([] { rt::r_sort_bytes_at(L({L({})})); }), "index out of bounds");
  EXPECT_EQ(argument_error([] { rt::r_sort_bytes_at(L({L({T("k")})})); }), "expected bytes");
  EXPECT_EQ(argument_error([] { rt::r_sort_bytes_at(L({B("01")})); }), "expected list");

  EXPECT_EQ(rt::r_flatten(L({L({}), B("01"), L({B("02"), B("03")})})).bytes_view(), octets("01 02 03"));
  EXPECT_EQ(rt::r_flatten(B("07")).bytes_view(), octets("07"));
  EXPECT_EQ(argument_error([] { rt::r_flatten(L({B("01"), L({I(1)})})); }), "expected list");
  EXPECT_EQ(argument_error([] { rt::r_flatten(T("x")); }), "expected list");
}

TEST(Texts, JoinChecksEveryItem) {
  EXPECT_EQ(rt::r_text_join(L({T("a"), T("b"), T("c")}), T(", ")).text_view(), "a, b, c");
  EXPECT_EQ(rt::r_text_join(L({}), T(",")).text_view(), "");
  EXPECT_EQ(argument_error([] { rt::r_text_join(L({T("a"), I(1)}), T(",")); }), "expected text");
  EXPECT_EQ(argument_error([] { rt::r_text_join(T("a"), T(",")); }), "expected list");
  EXPECT_EQ(argument_error([] { rt::r_text_join(L({}), I(0)); }), "expected text");
}

}  // namespace
}  // namespace vt
