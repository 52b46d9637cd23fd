// Text functions, the Unicode case tables, the text and number routines
// and the number spelling that the library shares with the notation.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>

#include "notation/numbers.h"
#include "presentation/render.h"
#include "presentation/scene.h"
#include "tests/presentation/helpers.h"

namespace {

using namespace testing_presentation;
namespace pr = presentation;
namespace rec = presentation::records;

// Runs the span reader on one text and prints the resulting node, ready to compare with another
// printed node.
std::string spans(const char* text) { return show(pr::f_pr_spans(text, "markdown")); }

// The cases fix how marks pair up. An unclosed ** or backtick run stays as literal text, and an
// empty strong pair yields no run. A ** inside code cannot close a strong span opened before it.
// Adjacent strong spans stay two runs rather than being merged.
TEST(TextFunctions, Spans) {
  struct Case {
    const char* text;
    const char* runs;
  } cases[] = {
      {"", "[]"},
      {"plain", "[ { text \"plain\", marks [] } ]"},
      {"**a `x` b**", "[ { text \"a \", marks [ :strong ] }, { text \"x\", marks [ :strong, :code ] }, "
                      "{ text \" b\", marks [ :strong ] } ]"},
      {"**a", "[ { text \"**a\", marks [] } ]"},
      {"a `` b", "[ { text \"a `` b\", marks [] } ]"},
      {"****", "[]"},
      {"**a****b**", "[ { text \"a\", marks [ :strong ] }, { text \"b\", marks [ :strong ] } ]"},
      {"**a `**` b", "[ { text \"**a \", marks [] }, { text \"**\", marks [ :code ] }, { text \" b\", marks [] } ]"},
      {"`a*b` c", "[ { text \"a*b\", marks [ :code ] }, { text \" c\", marks [] } ]"},
  };
  // The expected text also goes through node and show, so both sides are printed by the same
  // routine and its layout does not matter.
  for (const Case& c : cases) EXPECT_EQ(spans(c.text), show(node(c.runs))) << c.text;
  // The notation name is checked even when the text is empty.
  EXPECT_EQ(failure([] { pr::f_pr_spans("", ""); }), "a :spans notation this engine does not read");
}

// Hyphens and underscores become spaces and the first character is upper-cased, unless the text
// already has a capital or a space; then it is returned untouched, as "x-A" and "a b-c" show. A
// tab does not block the change. The digraph U+01C6 becomes the full capital U+01C4, not the
// titlecase U+01C5, and U+00DF stays because it has no single-character capital.
TEST(TextFunctions, Deslug) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"project-plan", "Project plan"}, {"\u00df_x", "\u00df x"}, {"Project-plan", "Project-plan"},
      {"a b-c", "a b-c"},              {"", ""},                 {"-x", " x"},
      {"2024-plan", "2024 plan"},      {"x-A", "x-A"},           {"\u01c6-x", "\u01c4 x"},
      {"a\tb", "A\tb"},
  };
  for (const Case& c : cases) EXPECT_EQ(pr::f_pr_deslug(c.in), c.out) << c.in;
}

TEST(TextFunctions, CaseTablesHoldTheirTellingRows) {
  rt::Value cases = pr::f_pu_case_ranges(), upper = pr::f_pu_upper_ranges();
  EXPECT_EQ(cases.items().size(), 193u);
  EXPECT_EQ(upper.items().size(), 149u);
  // A row matches only if its length matches too, so a three-item row can't be found in the
  // four-item case table.
  auto has_row = [](const rt::Value& table, std::vector<int64_t> row) {
    for (const rt::Value& r : table.items()) {
      bool same = r.items().size() == row.size();
      for (size_t i = 0; same && i < row.size(); ++i) same = r.items()[i].as_native() == row[i];
      if (same) return true;
    }
    return false;
  };
  // A case row is low, high, step and the offset to add. Row {97, 122, 1, -32} maps a to z onto A
  // to Z, since 97 - 32 = 65. Row {257, 303, 2, -1} covers only the odd code points, each mapped
  // to the one just before it.
  for (auto row : std::vector<std::vector<int64_t>>{{97, 122, 1, -32}, {181, 181, 1, 743}, {255, 255, 1, 121},
                                                    {257, 303, 2, -1}, {305, 305, 1, -232}, {42969, 42998, 29, -1},
                                                    {125218, 125251, 1, -34}}) {
    EXPECT_TRUE(has_row(cases, row)) << row[0];
  }
  // Upper-case rows have no offset. A step as large as the whole distance stands for two lone code
  // points: 120778 + 4406 = 125184.
  for (auto row : std::vector<std::vector<int64_t>>{{65, 90, 1}, {192, 214, 1}, {216, 222, 1}, {256, 310, 2},
                                                    {120778, 125184, 4406}, {125185, 125217, 1}, {11506, 42560, 31054}}) {
    EXPECT_TRUE(has_row(upper, row)) << row[0];
  }
  // Rows are sorted and disjoint; the counts of code points are the UCD's.
  int64_t mapped = 0, letters = 0, last = -1;
  for (const rt::Value& r : cases.items()) {
    int64_t lo = rec::case_range::low(r).as_native(), hi = rec::case_range::high(r).as_native();
    int64_t step = rec::case_range::step(r).as_native();
    // A row must begin after the previous row's high end. Starting last at -1 lets the first row
    // begin anywhere from 0.
    EXPECT_GT(lo, last);
    last = hi;
    // Both ends count, hence the added one: {257, 303, 2} gives 46 / 2 + 1 = 24 code points.
    mapped += (hi - lo) / step + 1;
  }
  for (const rt::Value& r : upper.items()) {
    letters += (rec::case_range::high(r).as_native() - rec::case_range::low(r).as_native()) /
                   rec::case_range::step(r).as_native() +
               1;
  }
  EXPECT_EQ(mapped, 1450);
  EXPECT_EQ(letters, 1831);
  EXPECT_EQ(pr::upper_case(0x131), 'I');
  EXPECT_EQ(pr::upper_case(0x17F), 'S');
  // Final sigma shares its capital with the ordinary small sigma, so the mapping can't be
  // inverted.
  EXPECT_EQ(pr::upper_case(0x3C2), 0x3A3);
  EXPECT_EQ(pr::upper_case(0x1F80), 0x1F88);
  // These come back unchanged. The full upper case of U+00DF, for instance, is the two letters SS,
  // which a single code point can't express, and U+0130 is a capital already.
  for (int64_t same : {0xDF, 0x130, 0x10D70, 0x19B}) EXPECT_EQ(pr::upper_case(same), same);
  EXPECT_TRUE(pr::is_upper_letter(0x1E9E));
  // U+01C5 is a titlecase letter and U+2160 a Roman numeral, so neither counts as an upper-case
  // letter, although the numeral looks like one.
  EXPECT_FALSE(pr::is_upper_letter(0x1C5));
  EXPECT_FALSE(pr::is_upper_letter(0x2160));
}

TEST(Routines, SearchSplitSpaceTrim) {
  EXPECT_EQ(pr::f_pr_find("abc", "", false), 0);
  EXPECT_EQ(pr::f_pr_find("ab\u00e9", "", true), 3);
  // The last match may overlap an earlier one: "aa" occurs in "aaa" at 0 and 1, and 1 is returned.
  EXPECT_EQ(pr::f_pr_find("aaa", "aa", true), 1);
  EXPECT_EQ(pr::f_pr_find("a", "ab", false), -1);
  EXPECT_EQ(pr::f_pr_find("\u00e9x", "x", false), 1);
  // Splitting gives one piece more than there are separators, so empty text yields one empty piece
  // and neighbouring separators yield an empty piece between them.
  EXPECT_EQ(show(pr::f_pr_split_text("", ",")), show(node("[ \"\" ]")));
  EXPECT_EQ(show(pr::f_pr_split_text("abc", ",")), show(node("[ \"abc\" ]")));
  EXPECT_EQ(show(pr::f_pr_split_text("a--b", "-")), show(node("[ \"a\", \"\", \"b\" ]")));
  for (int64_t cp : {0x85, 0xA0, 0x202F, 0x3000, 9, 13, 32}) EXPECT_TRUE(pr::f_pr_space(cp)) << cp;
  // U+200B and U+FEFF lack the Unicode White_Space property, and so do the separator controls 0x1C
  // to 0x1F, even though some languages treat those as space.
  for (int64_t cp : {0x1C, 0x200B, 0xFEFF, 0x1F}) EXPECT_FALSE(pr::f_pr_space(cp)) << cp;
  EXPECT_EQ(pr::f_pr_trim(" \t "), "");
  std::u32string p = U"ab  ";
  // The two numbers bound the part to trim; an empty part gives empty text whatever surrounds it.
  EXPECT_EQ(pr::f_pr_trim_end(p, 1, 1), "");
  EXPECT_EQ(pr::f_pr_trim_end(p, 0, 4), "ab");
}

// Sums are exact decimals with trailing zeros dropped: 1.5 + 1.5 is 30 tenths and prints as 3e0,
// not 3.0. Operands with different exponents are first brought to a common one, so 1e2 + 1e3 is 11
// hundreds, printed 1.1e3. An operand that is text gives null instead of an error.
TEST(Routines, DecimalSums) {
  struct Case {
    const char* op;
    const char* a;
    const char* b;
    const char* sum;
  } cases[] = {
      {"add", "1.5", "1.5", "3e0"},      {"add", "0.10", "0.20", "0.3"}, {"sub", "1.25", "1.25", "0e0"},
      {"add", "1e2", "5", "105e0"},      {"add", "1e2", "1e3", "1.1e3"}, {"add", "1.5", "2", "3.5"},
      {"add", "1.5", "\"2\"", "null"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show(pr::f_pr_decimal_sum(c.op, node(c.a), node(c.b))), c.sum) << c.a << " " << c.b;
  }
  // Exponents are bounded before a power of ten is built.
  EXPECT_EQ(failure([] { pr::f_pr_decimal_sum("add", node("1e9000000000"), node("1")); }),
            "decimal exponent out of range");
  EXPECT_EQ(failure([] { pr::f_tx_pow(rt::Value::integer(10), rt::Value::integer(int64_t{1} << 40)); }),
            "decimal exponent out of range");
  // A negative exponent gives 1, not a fraction, so callers must handle negative powers
  // themselves.
  EXPECT_EQ(rt::integer_text(pr::f_tx_pow(rt::Value::integer(2), rt::Value::integer(-3))), "1");
}

// Days are found by rounding down, so -1 is the last second of 1969 and not a negative time in
// 1970. Year 0 exists, as in astronomical numbering, and the second before it lies in year -0001.
// Years above 9999 simply take more digits.
TEST(Routines, InstantsAndPadding) {
  struct Case {
    int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {-62167219200, "0000-01-01T00:00:00Z"},
      {-62167219201, "-0001-12-31T23:59:59Z"},
      {253402300800, "10000-01-01T00:00:00Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(pr::f_pr_instant(c.seconds), c.text) << c.seconds;
  // The sign isn't counted in the width: -5 padded to 2 keeps two digits after the minus. Longer
  // numbers are never cut.
  EXPECT_EQ(pr::f_pr_pad(-5, 2), "-05");
  EXPECT_EQ(pr::f_pr_pad(123, 2), "123");
}

// The instant text against the proleptic Gregorian calendar computed by
// day counting from a fixed year, independent of the era arithmetic.
TEST(Routines, InstantsAgreeWithDayCounting) {
  auto leap = [](int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
  auto civil = [&](int64_t s) {
    // C++ division truncates towards zero, so negative seconds are rounded down by hand. For s =
    // -1, (1 + 86399) / 86400 = 1 gives day -1, and the next line leaves 86399 seconds, which is
    // 23:59:59.
    int64_t days = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
    int64_t secs = s - days * 86400;
    // The two loops walk year by year from 1970 until days is an index within year y, counted from
    // 0. The month loop then does the same within that year.
    int64_t y = 1970;
    while (days < 0) days += leap(--y) ? 366 : 365;
    while (days >= (leap(y) ? 366 : 365)) days -= leap(y++) ? 366 : 365;
    const int lengths[] = {31, leap(y) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int m = 0;
    while (days >= lengths[m]) days -= lengths[m++];
    char buf[64];
    // The draws below begin at -62000000000, later than the start of year 0 at -62167219200, so
    // the year is never negative here. That matters because %04lld would count a minus sign as
    // part of the width.
    std::snprintf(buf, sizeof buf, "%04lld-%02d-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(y), m + 1,
                  static_cast<long long>(days + 1), static_cast<long long>(secs / 3600),
                  static_cast<long long>(secs % 3600 / 60), static_cast<long long>(secs % 60));
    return std::string(buf);
  };
  std::mt19937_64 random(52);
  // The full check runs 10^6 draws within +-10^11 seconds; the test keeps it short.
  std::uniform_int_distribution<int64_t> draw(-62000000000, 100000000000);
  for (int i = 0; i < 2000; ++i) {
    int64_t s = draw(random);
    ASSERT_EQ(pr::f_pr_instant(s), civil(s)) << s;
  }
}

// Against Python's datetime (tools/instant_reference, committed as a table).
TEST(Routines, InstantsAgreeWithPythonDatetime) {
  // The included table supplies plain initialisers in this member order, so the seconds must stay
  // ahead of the text.
  struct Row {
    long long seconds;
    const char* text;
  } table[] = {
#include "tests/presentation/instant_table.inc"
  };
  for (const Row& row : table) ASSERT_EQ(pr::f_pr_instant(row.seconds), row.text) << row.seconds;
}

// The value is mantissa times ten to the exponent, and the mantissa's trailing zeros are kept: 50
// with exponent 1 prints as 5.0e2. An exponent of 0 still prints e0, which sets the decimal 12e0
// apart from the integer 12. Small values switch to scientific form between 0.0000012 and 1.2e-7.
TEST(NumberSpelling, Decimals) {
  struct Case {
    // The exponent comes before the mantissa, matching the argument order of f_fx_decimal.
    int64_t exponent, mantissa;
    const char* text;
  } cases[] = {
      {0, 12, "12e0"},     {0, -5, "-5e0"},        {2, 15, "1.5e3"},  {1, 50, "5.0e2"},
      {-2, 1234, "12.34"}, {-3, 12, "0.012"},      {-7, 12, "0.0000012"}, {-8, 12, "1.2e-7"},
      {-2, 100, "1.00"},   {-2, 0, "0.00"},        {3, 0, "0e3"},     {-1, -5, "-0.5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pr::f_fx_decimal(rt::Value::integer(c.exponent), rt::Value::integer(c.mantissa)), c.text);
  }
}

// Copies the raw pattern with memcpy, which keeps details that a numeric conversion would lose,
// such as the sign of -0.0.
uint64_t bits_of(double d) {
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}

TEST(NumberSpelling, Floats) {
  struct Case {
    uint64_t bits;
    // Width in bytes selects the format, and the digits are the shortest that identify the value
    // within that format. The half-precision maximum 65504 therefore prints as 65500, since its
    // neighbours are 32 apart, and the binary32 pattern 0x3DCCCCCD prints as 0.1.
    int width;
    const char* text;
  } cases[] = {
      {bits_of(0.1), 8, "0.1"},
      {bits_of(1e20), 8, "100000000000000000000"},
      {bits_of(1e21), 8, "1e+21"},
      {bits_of(1.5e-7), 8, "1.5e-7"},
      {bits_of(0.000001), 8, "0.000001"},
      {bits_of(100), 8, "100"},
      {bits_of(-0.0), 8, "-0"},
      {0xFFF8000000000001u, 8, "nan"},
      {bits_of(-1.0 / 0.0), 8, "-inf"},
      {1, 8, "5e-324"},
      {0x7FEFFFFFFFFFFFFFu, 8, "1.7976931348623157e+308"},
      {0x3DCCCCCD, 4, "0.1"},
      {0x3EAAAAAB, 4, "0.33333334"},
      {0x7F7FFFFF, 4, "3.4028235e+38"},
      {0x3C00, 2, "1"},
      {0x7BFF, 2, "65500"},
      {0x0001, 2, "6e-8"},
  };
  for (const Case& c : cases) EXPECT_EQ(text::f_fx_float(c.bits, c.width), c.text) << c.text;
}

// The shortest round-trip digits against std::to_chars on random binary64
// patterns; the layout follows the spelling's own rule. The full check runs
// 10^7 patterns (VELMAR_FLOAT_PATTERNS); the test keeps 20,000.
TEST(NumberSpelling, FloatsAgreeWithToChars) {
  // Drawing raw patterns instead of numbers spreads the test over the whole exponent range,
  // subnormals included.
  std::mt19937_64 random(7);
  long count = 20000;
  if (const char* n = std::getenv("VELMAR_FLOAT_PATTERNS")) count = std::atol(n);
  for (long i = 0; i < count; ++i) {
    uint64_t bits = random();
    double d;
    std::memcpy(&d, &bits, 8);
    // Zeros, infinities and NaNs have spellings of their own, covered by the table above.
    if (!std::isfinite(d) || d == 0) continue;
    char buf[64];
    // Without a precision argument to_chars writes the shortest digits that read back to the same
    // value. It adds no terminating zero, hence the string built from two pointers.
    auto end = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific).ptr;
    std::string sci(buf, end);
    // Digits and decimal exponent of the shortest form.
    size_t e_at = sci.find('e');
    std::string mantissa = sci.substr(0, e_at);
    bool negative = mantissa[0] == '-';
    std::string digits;
    for (char c : mantissa) {
      if (c >= '0' && c <= '9') digits.push_back(c);
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    int exponent = std::stoi(sci.substr(e_at + 1));
    // With k digits, m is the place of the decimal point counted from the first digit, so the
    // value is 0.digits times ten to the m. For 12.5 the digits are 125, k = 3 and m = 2.
    int k = static_cast<int>(digits.size()), m = exponent + 1;
    std::string expect = negative ? "-" : "";
    // Whole numbers are filled with zeros up to 21 digits: 1e20 has m = 21 and is written out,
    // while 1e21 has m = 22 and falls through to the exponent form.
    if (k <= m && m <= 21) {
      expect += digits + std::string(static_cast<size_t>(m - k), '0');
    } else if (0 < m && m <= 21) {
      expect += digits.substr(0, static_cast<size_t>(m)) + "." + digits.substr(static_cast<size_t>(m));
    } else if (-6 < m && m <= 0) {
      // For 0.000001 the exponent is -6 and m is -5, giving five zeros before the 1. At 1.5e-7 m
      // is -6, so the exponent form takes over.
      expect += "0." + std::string(static_cast<size_t>(-m), '0') + digits;
    } else {
      // The point appears only if a second digit follows, and a plus sign is added by hand because
      // to_string writes only the minus.
      expect += digits.substr(0, 1) + (k > 1 ? "." + digits.substr(1) : "") + "e" + (m - 1 >= 0 ? "+" : "") +
                std::to_string(m - 1);
    }
    ASSERT_EQ(text::f_fx_float(bits, 8), expect) << std::hex << bits;
  }
}

TEST(NumberSpelling, TypedArrayItems) {
  // The length is passed explicitly because the raw bytes contain zeros, which would end a C
  // string early.
  auto bytes = [](const char* raw, size_t n) { return rt::node::bytes(std::string(raw, n)); };
  // A masked u8 array: mask 05 over 0a 00 0c gives 10, null, 12.
  rt::Value masked = pr::tagged_node("70107", rt::node::seq({bytes("\x05", 1), pr::tagged_node("64", bytes("\x0a\x00\x0c", 3))}));
  EXPECT_EQ(show(pr::seq_node(pr::f_ps_vector_items(masked))), "[ \"10\", null, \"12\" ]");  // the outermost tag is the mask
  // Signed bytes are read as two's complement, so ff is -1 and 80 is -128. These items come out as
  // integers, while the unsigned and float items around them come out as text.
  rt::Value i8 = pr::tagged_node("72", bytes("\xff\x80", 2));
  EXPECT_EQ(show(pr::seq_node(pr::f_ps_vector_items(i8))), "[ -1, -128 ]");
  // The four bytes are read most significant first: 3f800000 is 1 in binary32.
  rt::Value f32 = pr::tagged_node("81", bytes("\x3f\x80\x00\x00", 4));
  EXPECT_EQ(show(pr::seq_node(pr::f_ps_vector_items(f32))), "[ \"1\" ]");
  // A plain sequence passes through with its items unchanged, and a map yields no items rather
  // than an error.
  EXPECT_EQ(show(pr::seq_node(pr::f_ps_vector_items(node("[ 1, \"a\" ]")))), "[ 1, \"a\" ]");
  EXPECT_TRUE(pr::f_ps_vector_items(node("{ a 1 }")).empty());
}

// ---- Exact conversions between rationals and IEEE bytes ---------------------------

rt::Value I(int64_t n) { return rt::Value::integer(n); }
rt::Value big(const char* digits) { return rt::decimal_value(digits); }
// Shifting builds powers well beyond 64 bits, such as the 2^1076 needed for the subnormal cases.
rt::Value pow2(int64_t n) { return rt::r_shift_left(I(1), I(n)); }

// Reads the bytes most significant first, so 7b ff becomes 0x7bff. Eight bytes is the most a word
// can hold.
uint64_t word(const rt::Value& bytes) {
  uint64_t w = 0;
  for (unsigned char c : bytes.bytes_view()) w = w << 8 | c;
  return w;
}

// The inverse of word for a given width; the width must be stated because leading zero bytes would
// otherwise be lost.
rt::Value bits_bytes(uint64_t bits, int width) { return rt::f_uint_bytes(rt::unsigned_integer(bits), I(width)); }

TEST(FloatConversion, RationalsRoundToNearestTiesToEven) {
  struct Case {
    // The sign travels apart from the fraction, so that a negative zero can be expressed: sign 1
    // with 0/7 gives 0x8000 in binary16. The numerator itself must not be negative, as the last
    // check of this test shows.
    int64_t sign;
    rt::Value n, d;
    int width;
    uint64_t bits;
  } cases[] = {
      {0, I(1), I(10), 8, 0x3fb999999999999a},
      {1, I(1), I(3), 8, 0xbfd5555555555555},
      {0, I(1), I(3), 4, 0x3eaaaaab},
      {0, I(0), I(7), 8, 0},
      {1, I(0), I(7), 2, 0x8000},
      // 1 + 2^-53 lies halfway between 1 and its successor: ties go to the even 1.
      {0, rt::r_add(pow2(53), I(1)), pow2(53), 8, 0x3ff0000000000000},
      // 1 + 3 * 2^-53 lies halfway too: the even neighbour is above.
      {0, rt::r_add(pow2(53), I(3)), pow2(53), 8, 0x3ff0000000000002},
      {0, I(1), pow2(1074), 8, 1},                                     // smallest subnormal
      {0, I(1), pow2(1075), 8, 0},                                     // half of it ties to 0
      {0, I(3), pow2(1076), 8, 1},                                     // three quarters rounds up
      {0, pow2(1024), I(1), 8, 0x7ff0000000000000},                    // past the largest finite
      {1, rt::r_sub(pow2(1024), pow2(970)), I(1), 8, 0xfff0000000000000},  // its halfway point rounds up to infinity
      {0, I(65504), I(1), 2, 0x7bff},
      {0, I(65520), I(1), 2, 0x7c00},
      {0, big("340282346638528859811704183484516925440"), I(1), 4, 0x7f7fffff},
      {0, big("340282356779733661637539395458142568448"), I(1), 4, 0x7f800000},  // the halfway point above it
      {0, I(2), rt::r_mul(big("100000000000000000000000000000000000000000"), I(3)), 8, 0x3762957e07f6c3da},
  };
  for (const Case& c : cases) {
    rt::Value b = pr::f_tx_ieee(I(c.sign), c.n, c.d, I(c.width));
    // Folding bytes into a word hides leading zeros, so a result of the wrong length could still
    // match the bits. The size is therefore checked separately.
    EXPECT_EQ(b.bytes_view().size(), static_cast<size_t>(c.width));
    EXPECT_EQ(word(b), c.bits) << rt::integer_text(c.n) << "/" << rt::integer_text(c.d) << " w" << c.width;
  }
  EXPECT_EQ(failure([] { pr::f_tx_ieee(I(0), I(-1), I(2), I(8)); }), "division domain");
}

// Random rationals of up to 128-bit parts: the chosen float is no farther
// from the exact value than either neighbour, and on a tie its bits are even.
TEST(FloatConversion, RationalsAgreeWithExactNeighbourDistances) {
  std::mt19937_64 random(11);
  // Decodes a pattern into sign, numerator and denominator with no rounding, so the distances
  // below are exact.
  auto exact = [](uint64_t bits, int width) { return pr::f_tx_float_parts(bits_bytes(bits, width)); };
  // |a/b - p/q| compared as |a*q - p*b| / (b*q); all denominators are positive.
  auto distance = [](const rt::Value& n, const rt::Value& d, const rt::Value& parts) {
    // Item 1 is the numerator and item 2 the denominator. The sign in item 0 can be ignored
    // because this test only converts non-negative values.
    const rt::ValueList& p = parts.items();
    rt::Value diff = rt::r_sub(rt::r_mul(n, p[2]), rt::r_mul(p[1], d));
    return std::pair{pr::f_tx_abs(diff), rt::r_mul(d, p[2])};
  };
  auto cmp = [](const std::pair<rt::Value, rt::Value>& x, const std::pair<rt::Value, rt::Value>& y) {
    // Cross-multiplying compares two fractions without dividing, which is valid only while both
    // denominators are positive.
    return rt::compare_integers(rt::r_mul(x.first, y.second), rt::r_mul(y.first, x.second));
  };
  for (int i = 0; i < 3000; ++i) {
    int width = (i % 3 == 0) ? 2 : (i % 3 == 1) ? 4 : 8;
    auto part = [&] {
      // The random shift varies the magnitude, so short numbers appear as well as 64-bit ones.
      // Half of the draws are then extended by another 64 low bits.
      rt::Value v = rt::unsigned_integer(random() >> (random() % 64));
      if (random() % 2) v = rt::r_add(rt::r_shift_left(v, I(64)), rt::unsigned_integer(random()));
      return v;
    };
    // Adding one keeps the denominator from being zero.
    rt::Value n = part(), d = rt::r_add(part(), I(1));
    uint64_t bits = word(pr::f_tx_ieee(I(0), n, d, I(width)));
    const text::FloatFormat& f = text::float_format(width);
    // An all-ones exponent over a zero fraction is the pattern of infinity: in binary16, 31
    // shifted left by 10 is 0x7c00.
    uint64_t infinity = static_cast<uint64_t>(f.all_ones) << f.fraction_bits;
    if (bits == infinity) continue;  // beyond the range: left to the table above
    auto here = distance(n, d, exact(bits, width));
    // For non-negative floats, neighbouring values have consecutive bit patterns, so subtracting
    // or adding one reaches the next float, even across a power of two. Zero has no lower
    // neighbour in this ordering.
    if (bits > 0) {
      int c = cmp(here, distance(n, d, exact(bits - 1, width)));
      ASSERT_TRUE(c < 0 || (c == 0 && bits % 2 == 0)) << rt::integer_text(n) << "/" << rt::integer_text(d);
    }
    // The upper neighbour is compared only while it is finite, because infinity has no exact
    // distance.
    if (bits + 1 < infinity) {
      int c = cmp(here, distance(n, d, exact(bits + 1, width)));
      ASSERT_TRUE(c < 0 || (c == 0 && bits % 2 == 0)) << rt::integer_text(n) << "/" << rt::integer_text(d);
    }
  }
}

TEST(FloatConversion, BytesToExactValues) {
  struct Case {
    uint64_t bits;
    int width;
    // The parts are sign, numerator and denominator. A positive scale goes into the numerator:
    // 0x7bff is 2047 * 32 = 65504 over 1. A denominator of 0 marks a value that isn't finite, with
    // numerator 0 for infinity and the non-zero fraction bits for NaN. Negative zero keeps its
    // sign beside a zero numerator.
    const char* parts;
  } cases[] = {
      {0x3c00, 2, "[0, 1024, 1024]"},  // unreduced: the fraction with its hidden bit over 2^10
      {0x0001, 2, "[0, 1, 16777216]"},
      {0x7bff, 2, "[0, 65504, 1]"},
      {0xbff8000000000000, 8, "[1, 6755399441055744, 4503599627370496]"},
      {0x7f800000, 4, "[0, 0, 0]"},
      {0xfff0000000000001, 8, "[1, 1, 0]"},
      {0x8000, 2, "[1, 0, 16777216]"},
  };
  for (const Case& c : cases) {
    rt::Value p = pr::f_tx_float_parts(bits_bytes(c.bits, c.width));
    std::string text = "[";
    for (size_t i = 0; i < 3; ++i) text += (i ? ", " : "") + rt::integer_text(p.items()[i]);
    EXPECT_EQ(text + "]", c.parts) << std::hex << c.bits;
  }
}

// The value is digits times ten to the exponent. It is rounded to binary64 first and then to the
// requested width, so a narrow result can differ from rounding the decimal once. In the last case
// a single rounding would give 0x3f800001, because the exact value lies just above the tie.
TEST(FloatConversion, DecimalsRoundThroughBinary64) {
  struct Case {
    int64_t sign;
    // Held as a runtime value because the last case has far more digits than an int64_t can store.
    rt::Value digits;
    int64_t exponent;
    int width;
    uint64_t bits;
  } cases[] = {
      {0, I(1), -1, 8, 0x3fb999999999999a},
      {1, I(0), 5, 8, 0x8000000000000000},
      {0, I(17976931348623157), 292, 8, 0x7fefffffffffffff},
      {0, I(1), 309, 8, 0x7ff0000000000000},    // rounds past the range
      {0, I(1), 310, 4, 0x7f800000},            // straight to infinity, s = 311
      {1, I(5), -324, 8, 0x8000000000000001},
      {0, I(1), -331, 8, 0},                    // underflows
      {0, I(1), -400, 8, 0},                    // straight to zero
      {0, I(1), -1, 4, 0x3dcccccd},
      {0, I(65504), 0, 2, 0x7bff},
      {0, I(1), 6, 2, 0x7c00},                  // finite in binary64, infinite in binary16
      // Rounded twice: 1 + 2^-24 + 2^-60 reaches binary64 as 1 + 2^-24, a
      // binary32 tie that goes to the even 1.
      {0, big("1000000059604644776257986737988403547205962240695953369140625"), -60, 4, 0x3f800000},
  };
  for (const Case& c : cases) {
    rt::Value b = pr::f_tx_float_raw(I(c.sign), c.digits, I(c.exponent), I(c.width));
    EXPECT_EQ(word(b), c.bits) << rt::integer_text(c.digits) << "e" << c.exponent;
  }
}

TEST(TextHelpers, RoundRepeatCutJoinAndMembership) {
  // Quotients round to the nearest integer and ties go to the even one: 5/2 = 2.5 gives 2, while
  // 7/2 = 3.5 gives 4. A negative dividend and a zero divisor are refused with the same message.
  struct RoundCase {
    int64_t a, b, q;
  } rounds[] = {{7, 2, 4}, {5, 2, 2}, {1, 3, 0}, {2, 3, 1}, {0, 5, 0}, {10, 4, 2}, {14, 4, 4}};
  for (const RoundCase& c : rounds) EXPECT_EQ(rt::integer_text(pr::f_tx_round(I(c.a), I(c.b))), std::to_string(c.q));
  EXPECT_EQ(failure([] { pr::f_tx_round(I(-1), I(2)); }), "division domain");
  EXPECT_EQ(failure([] { pr::f_tx_round(I(1), I(0)); }), "division domain");

  auto text = [](const rt::Value& v) { return std::string(v.text_view()); };
  EXPECT_EQ(text(pr::f_tx_repeat(rt::Value::text("ab"), I(5))), "ababababab");
  EXPECT_EQ(text(pr::f_tx_repeat(rt::Value::text("ab"), I(0))), "");
  // A negative count acts like zero and gives empty text.
  EXPECT_EQ(text(pr::f_tx_repeat(rt::Value::text("ab"), I(-3))), "");
  // The count doesn't fit in 64 bits, yet it is answered with the text limit and not with a
  // conversion error.
  EXPECT_EQ(failure([] { pr::f_tx_repeat(rt::Value::text("ab"), big("100000000000000000000")); }),
            "presentation text limit");

  // Four code points but seven UTF-8 bytes, so cutting or measuring by bytes would give different
  // answers here.
  rt::Value greek = rt::Value::text("\u03b1\u03b2\u03b3d");
  EXPECT_EQ(text(pr::f_tx_cut(greek, I(1), I(3))), "\u03b2\u03b3");
  // A cut may start at the very end of the text, where it is empty.
  EXPECT_EQ(text(pr::f_tx_cut(greek, I(4), I(4))), "");
  // Reversed bounds and an end beyond the text fail with different messages.
  EXPECT_EQ(failure([&] { pr::f_tx_cut(greek, I(3), I(1)); }), "slice out of bounds");
  EXPECT_EQ(failure([&] { pr::f_tx_cut(greek, I(0), I(5)); }), "index out of bounds");
  EXPECT_EQ(rt::integer_text(pr::f_tx_len(greek)), "4");

  EXPECT_EQ(text(pr::f_tx_cat(rt::Value::list({rt::Value::text("a"), rt::Value::text("\u00e9"), rt::Value::text("")}))),
            "a\u00e9");
  EXPECT_EQ(failure([] { pr::f_tx_cat(rt::Value::list({rt::Value::text("a"), I(1)})); }), "expected text");

  rt::Value list = rt::Value::list({rt::Value::text("x"), I(2), rt::Value()});
  // f_pr_in takes the item first and f_tx_has takes the list first. Matching respects the type, so
  // the text "2" does not match the integer 2.
  EXPECT_TRUE(pr::f_pr_in(I(2), list));
  EXPECT_TRUE(pr::f_pr_in(rt::Value(), list));
  EXPECT_FALSE(pr::f_pr_in(rt::Value::text("2"), list));
  EXPECT_TRUE(pr::f_tx_has(list, rt::Value::text("x")));
  EXPECT_EQ(failure([] { pr::f_pr_in(I(1), I(1)); }), "expected list");
  // Lists can't be compared as items, so even two empty lists raise an error instead of counting
  // as equal or different.
  EXPECT_EQ(failure([] { pr::f_pr_in(rt::Value::list(), rt::Value::list({rt::Value::list()})); }),
            "equality requires scalar operands");
}

}  // namespace
