// Character classes from the generated Unicode 16.0.0 tables: the table
// sizes the notation fixes, and the classes of telling code points.
#include <gtest/gtest.h>

#include "notation/chars.h"
#include "notation/unicode_tables.inc"
#include "value/runtime.h"

namespace {

TEST(Characters, TablesHaveTheSizesOfUnicode16) {
  EXPECT_EQ(std::size(text::unicode::kWordRanges), 784u);
  EXPECT_EQ(text::unicode::kWordCodePoints, 144289);
  EXPECT_EQ(std::size(text::unicode::kDigitRanges), 70u);
  EXPECT_EQ(text::unicode::kDigitCodePoints, 750);
  rt::Value flat = text::f_tx_ranges();
  // 784 ranges as start and end in turn make 1568 bounds.
  ASSERT_EQ(flat.items().size(), 1568u);
  // Ascending, disjoint and maximal; first and last rows as the notation gives them.
  int64_t previous_end = -2;
  for (size_t i = 0; i < flat.items().size(); i += 2) {
    int64_t start = flat.items()[i].as_native(), end = flat.items()[i + 1].as_native();
    EXPECT_LE(start, end);
    // A start right after the previous end would belong to that range, so a gap of at least one
    // code point is required.
    EXPECT_GT(start, previous_end + 1);
    previous_end = end;
  }
  const rt::ValueList& bounds = flat.items();  // start, end, start, end, ...
  EXPECT_EQ(bounds[0].as_native(), 0x30);
  EXPECT_EQ(bounds[7].as_native(), 0xAA);
  EXPECT_EQ(bounds[1566].as_native(), 0xE0100);
  EXPECT_EQ(bounds[1567].as_native(), 0xE01EF);
  // The digit table starts at 0x660, so the ASCII digits, such as '7' below, get their value
  // without it.
  EXPECT_EQ(text::unicode::kDigitRanges[0].first, U'\u0660');
  EXPECT_EQ(text::unicode::kDigitRanges[69].last, U'\U0001FBF9');
}

TEST(Characters, Classes) {
  struct Case {
    int64_t cp;
    bool word;
    int digit;
    bool space;
  };
  // '+' and '/' are word characters though the word table starts at 0x30, above both. 0x116DD is
  // offset 13 in its range of twenty digits from 0x116D0, hence 3, and 0x1D7FF is offset 49 from
  // 0x1D7CE, hence 9. Superscript two, 0xB2, and the Roman numeral 0x2160 are neither word nor
  // digit. -1 lies outside Unicode and is in no class.
  const Case cases[] = {
      {'_', true, -1, false},     {'+', true, -1, false},      {'/', true, -1, false},     {'7', true, 7, false},
      {0xAA, true, -1, false},    {0x300, true, -1, false},    {0x660, true, 0, false},    {0x669, true, 9, false},
      {0x20DD, true, -1, false},  {0xE0100, true, -1, false},  {0x116DD, true, 3, false},  {0x1D7FF, true, 9, false},
      {-1, false, -1, false},     {' ', false, -1, true},      {':', false, -1, false},    {'=', false, -1, false},
      {'@', false, -1, false},    {0xB7, false, -1, false},    {0xB2, false, -1, false},   {0x2160, false, -1, false},
      {0x203F, false, -1, false}, {0x10FFFF, false, -1, false}, {'a', true, -1, false},    {0x1C, false, -1, true},
      {0x3000, false, -1, true},  {0x200B, false, -1, false},  {0xFEFF, false, -1, false}, {0x85, false, -1, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text::f_tx_word(c.cp), c.word) << std::hex << c.cp;
    EXPECT_EQ(text::f_tx_digit_value(c.cp), c.digit) << std::hex << c.cp;
    EXPECT_EQ(text::f_tx_space(c.cp), c.space) << std::hex << c.cp;
  }
  int spaces = 0;
  // Counting over all code points also catches a space that the cases above do not name.
  for (int64_t cp = 0; cp <= 0x10FFFF; ++cp) spaces += text::f_tx_space(cp);
  EXPECT_EQ(spaces, 29);
}

TEST(Characters, ReservedWordsAndTrim) {
  for (const char* w : {"true", "false", "null", "nan", "inf", "-inf"}) EXPECT_TRUE(text::f_tx_reserved(std::string_view(w)));
  for (const char* w : {"True", "NaN", "+inf", " null", ""}) EXPECT_FALSE(text::f_tx_reserved(std::string_view(w)));
  // Values that are not text answer false instead of failing.
  EXPECT_FALSE(text::f_tx_reserved(rt::Value::integer(0)));
  EXPECT_FALSE(text::f_tx_reserved(rt::Value::list()));
  // The literal is split because the hex escape would otherwise take in the a after it. The space
  // between the letters stays.
  EXPECT_EQ(text::f_tx_trim("\xC2\xA0" "a b\xE3\x80\x80"), "a b");
  EXPECT_EQ(text::f_tx_trim(" \t\xE2\x80\xA8"), "");
  // 0x200B is not a space here, so it is kept.
  EXPECT_EQ(text::f_tx_trim("\xE2\x80\x8B" "a"), "\xE2\x80\x8B" "a");
}

}  // namespace
