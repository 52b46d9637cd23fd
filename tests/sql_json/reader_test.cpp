// The JSON text reader: verdicts and error details, nesting bounds, offsets
// of the node tree, and the JSONTestSuite corpus.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "sql/json/json.h"
#include "tests/sql_json/support.h"

namespace {

using namespace pg_library;
using json_test::error_text;
using json_test::ok;
using json_test::payload;
using rt::Value;

// Keeps only the verdict: error_text gives "ok" for an accepted input, so accepted and refused
// texts can sit in one table.
std::string json_in(const std::string& text) { return error_text(f_ty_json_in(Value::text(text))); }
// Same verdict for the jsonb reader, which also has to store the decoded value and so refuses some
// texts that json accepts.
std::string jsonb_in(const std::string& text) { return error_text(f_ty_jb_in(Value::text(text))); }

// The part before the bar is the error code and main message, the same for all syntax faults; the
// detail that follows tells the cases apart.
const std::string kSyntax = "22P02 invalid input syntax for type json | ";

// Each row holds one fault or none, and the expected detail fixes both what the reader wanted and
// how much of the input it quotes as the offending token.
TEST(JsonReader, DetailsNameTheFirstFault) {
  struct Case {
    const char* text;
    std::string expected;
  };
  // A number ends where its grammar ends: in "01" the zero is complete and "1" is left over, and
  // "1.5.3" leaves ".3". Letters directly after digits are drawn into the token instead, so
  // "12abc" is invalid as a whole. ".5" and "+1" cannot start a number, so a value is reported
  // missing. A high surrogate gets the same message whether the string ends, a plain character
  // follows or a non-surrogate escape follows.
  const Case cases[] = {
      {"", kSyntax + "The input string ended unexpectedly."},
      {"  \t\n", kSyntax + "The input string ended unexpectedly."},
      {"[1,2", kSyntax + "The input string ended unexpectedly."},
      {" [ ] ", "ok"},
      {"-0", "ok"},
      {"0.5", "ok"},
      {"1E+2", "ok"},
      {"1e05", "ok"},
      {"-12.50e-3", "ok"},
      {"01", kSyntax + "Expected end of input, but found \"1\"."},
      {"-", kSyntax + "Token \"-\" is invalid."},
      {"1.", kSyntax + "Token \"1.\" is invalid."},
      {"1e", kSyntax + "Token \"1e\" is invalid."},
      {"1e+", kSyntax + "Token \"1e+\" is invalid."},
      {".5", kSyntax + "Expected JSON value, but found \".5\"."},
      {"+1", kSyntax + "Expected JSON value, but found \"+1\"."},
      {"12abc", kSyntax + "Token \"12abc\" is invalid."},
      {"1.5.3", kSyntax + "Expected end of input, but found \".3\"."},
      {"[1 2]", kSyntax + "Expected \",\" or \"]\", but found \"2\"."},
      {"{\"a\" 1}", kSyntax + "Expected \":\", but found \"1\"."},
      {"{\"a\":1,}", kSyntax + "Expected string, but found \"}\"."},
      {"{\"a\":1 \"b\":2}", kSyntax + "Expected \",\" or \"}\", but found \"\"\"."},
      {"[1,]", kSyntax + "Expected JSON value, but found \"]\"."},
      {"tru", kSyntax + "Expected JSON value, but found \"tru\"."},
      {"True", kSyntax + "Expected JSON value, but found \"True\"."},
      {"nullx", kSyntax + "Expected JSON value, but found \"nullx\"."},
      {"null ", "ok"},
      {"abc def", kSyntax + "Expected JSON value, but found \"abc\"."},
      {"\"a\tb\"", kSyntax + "Character with value below 0x20 must be escaped."},
      {"\"a\x7f\xc3\xa9\"", "ok"},
      {"\"\\x\"", kSyntax + "Escape sequence \"\\x\" is invalid."},
      {"\"\\\xc3\xa9\"", kSyntax + "Escape sequence \"\\\xc3\xa9\" is invalid."},
      {"\"\\ud83d\"", kSyntax + "Unicode high surrogate must not follow a high surrogate."},
      {"\"\\ud83dx\"", kSyntax + "Unicode high surrogate must not follow a high surrogate."},
      {"\"\\ud83d\\u0041\"", kSyntax + "Unicode high surrogate must not follow a high surrogate."},
      {"\"\\ude00\"", kSyntax + "Unicode low surrogate must follow a high surrogate."},
      {"\"\\u12\"", kSyntax + "\"\\u\" must be followed by four hexadecimal digits."},
      {"\"\\u12G4\"", kSyntax + "\"\\u\" must be followed by four hexadecimal digits."},
      {"\"ab\\", kSyntax + "The input string ended unexpectedly."},
      {"\"ab", kSyntax + "The input string ended unexpectedly."},
      {"\xef\xbb\xbf{}", kSyntax + "Expected JSON value, but found \"\xef\xbb\xbf\"."},
      {"\v1", kSyntax + "Expected JSON value, but found \"\v1\"."},
      {"{} x", kSyntax + "Expected end of input, but found \"x\"."},
      {"[1]]", kSyntax + "Expected end of input, but found \"]\"."},
  };
  for (const Case& c : cases) EXPECT_EQ(json_in(c.text), c.expected) << c.text;
}

// A json value keeps its text, so the escape only has to be well formed; jsonb must turn it into a
// character and cannot.
TEST(JsonReader, NulEscapeDependsOnTheCaller) {
  EXPECT_EQ(json_in("\"a\\u0000b\""), "ok");
  EXPECT_EQ(jsonb_in("\"a\\u0000b\""),
            "22P05 unsupported Unicode escape sequence | \\u0000 cannot be converted to text.");
  // With true as the second argument the reader accepts the escape and still builds a tree.
  Value tree = f_ty_json_read(Value::text("\"a\\u0000b\""), Value::boolean(true));
  ASSERT_TRUE(ok(tree));
  // The NUL is dropped from the decoded string rather than ending it: the "b" after it survives.
  EXPECT_EQ(rec::json_node::payload(payload(tree)).text_view(), "ab");
}

// The inputs are raw literals, so the backslashes reach the reader and are decoded there, not by
// the C++ compiler.
TEST(JsonReader, EscapesDecode) {
  struct Case {
    const char* text;
    const char* decoded;
  };
  // The pair D800 DC00 is the lowest one and stands for U+10000, whose UTF-8 form is f0 90 80 80.
  // Hex digits in escapes may be in either case.
  const Case cases[] = {
      {R"("\/\"\\")", "/\"\\"},
      {R"("\u00e9\u00E9")", "\xc3\xa9\xc3\xa9"},
      {R"("\uD800\uDC00")", "\xf0\x90\x80\x80"},
      {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
      {R"("x\u0041y")", "xAy"},
  };
  for (const Case& c : cases) {
    Value r = f_ty_json_parse(Value::text(c.text));
    ASSERT_TRUE(ok(r)) << c.text;
    EXPECT_EQ(rec::json_node::payload(payload(r)).text_view(), c.decoded) << c.text;
  }
  // One read decodes string after string in the same storage: a long one
  // that outgrows it, then shorter ones, none keeping bytes of another.
  std::string written = "[\"", expected;
  // Each round writes nine characters that decode to four bytes (two for the accented letter, then
  // x and a quote), so the first string decodes to 1200 bytes.
  for (int i = 0; i < 300; ++i) {
    written += "\\u00e9x\\\"";
    expected += "\xc3\xa9x\"";
  }
  // The later strings mix decoded escapes with one that has none, so both kinds follow the long
  // string and leftover bytes from it would show in either.
  written += "\", \"a\\nb\", \"\\t\", \"plain\", \"\\ud83d\\ude00!\"]";
  Value read = f_ty_json_parse(Value::text(written));
  ASSERT_TRUE(ok(read));
  // items refers to the list inside the tree, so read has to stay alive while it is used.
  const rt::ValueList& items = rec::json_node::payload(payload(read)).items();
  ASSERT_EQ(items.size(), 5u);
  const char* const decoded[] = {"a\nb", "\t", "plain", "\xf0\x9f\x98\x80!"};
  EXPECT_EQ(rec::json_node::payload(items[0]).text_view(), expected);
  // The long string is items[0] and was checked above, hence the shift by one.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(rec::json_node::payload(items[i + 1]).text_view(), decoded[i]) << i;
  Value jsonb = f_ty_jb_in(Value::text(written));
  ASSERT_TRUE(ok(jsonb));
  // The jsonb reader gets the same text, and its first element must decode to the same bytes as in
  // the json tree.
  EXPECT_EQ(rec::jsonb::payload(rec::jsonb::payload(payload(jsonb)).items().front()).text_view(), expected);
}

// The bound counts the containers around a value, not the brackets: a value may sit inside at most
// 1000 of them.
TEST(JsonReader, NestingStopsAfterAThousandContainers) {
  auto nested = [](int n, const std::string& inner) { return std::string(n, '[') + inner + std::string(n, ']'); };
  const std::string deep = kSyntax + "JSON nesting is deeper than this engine accepts.";
  // The innermost "1" is a value too, and it has exactly 1000 arrays around it.
  EXPECT_EQ(json_in(nested(1000, "1")), "ok");
  EXPECT_EQ(json_in(nested(1001, "1")), deep);
  // With nothing inside, the deepest value is the innermost array itself, which has 1000 others
  // around it. One more pair, as on the next line, crosses the bound.
  EXPECT_EQ(json_in(nested(1001, "")), "ok");
  EXPECT_EQ(json_in(nested(1002, "")), deep);
  EXPECT_EQ(jsonb_in(nested(1001, "")), "ok");
  // Keys are read as strings, not values, so only member values count.
  std::string objects;
  for (int i = 0; i < 1000; ++i) objects += "{\"k\":";
  EXPECT_EQ(json_in(objects + "1" + std::string(1000, '}')), "ok");
  // The extra array makes 1001 containers around the "1", so arrays and objects draw on the same
  // count.
  EXPECT_EQ(json_in("[" + objects + "1" + std::string(1000, '}') + "]"), deep);
  // Far past the bound the reader stops at once rather than descending.
  EXPECT_EQ(json_in(std::string(1000000, '[')), deep);
}

// Offsets count from 0, and the end is the position just after the last character, so end minus
// start is the length of the node.
TEST(JsonReader, TreeKeepsOffsetsInCodePointsAndEveryMember) {
  Value r = f_ty_json_parse(Value::text(" [ ] "));
  ASSERT_TRUE(ok(r));
  // The blank before the bracket is not part of the node, and the end is 4, not 5, because the
  // trailing blank is left out too.
  EXPECT_EQ(rec::json_node::start(payload(r)).as_native(), 1);
  EXPECT_EQ(rec::json_node::end(payload(r)).as_native(), 4);

  r = f_ty_json_parse(Value::text("[\"\xc3\xa9\", 12]"));
  ASSERT_TRUE(ok(r));
  const rt::ValueList& items = rec::json_node::payload(payload(r)).items();
  EXPECT_EQ(rec::json_node::start(items[0]).as_native(), 1);
  // The accented letter takes two bytes but counts once: quote, letter and quote fill positions 1
  // to 3, so the end is 4. Counting bytes would give 5 and shift every later offset by one.
  EXPECT_EQ(rec::json_node::end(items[0]).as_native(), 4);
  EXPECT_EQ(rec::json_node::start(items[1]).as_native(), 6);
  EXPECT_EQ(rec::json_node::end(items[1]).as_native(), 8);
  EXPECT_EQ(rec::json_node::end(payload(r)).as_native(), 9);

  r = f_ty_json_parse(Value::text(R"({"a":1,"a":2})"));
  ASSERT_TRUE(ok(r));
  const rt::ValueList& members = rec::json_node::payload(payload(r)).items();
  ASSERT_EQ(members.size(), 2u);
  // Both members named "a" stay in the tree in source order, and the second value is the "2" at
  // position 11. Removing duplicates is not the reader's job.
  EXPECT_EQ(rec::json_node::start(rec::json_member::value(members[1])).as_native(), 11);
}

// ---- JSONTestSuite ------------------------------------------------------------------------

std::string read_file(const std::filesystem::path& p) {
  // Binary mode keeps the bytes as they are on disk; newline translation on some platforms would
  // change the input under test.
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Whether a file's bytes are accepted as a json value: bytes that are not
// UTF-8 never become a text, so they are refused before the reader.
bool json_accepts(const std::string& bytes) {
  if (!rt::utf8_valid(bytes)) return false;
  return ok(f_ty_json_in(Value::text(bytes)));
}

// The first letter of a file name sets the expectation: y must be accepted, n must be refused, and
// the others are looked up in the table below.
TEST(JsonReader, TestSuiteVerdicts) {
  // The implementation-defined cases, decided by this reader's rules: any
  // number syntax is accepted whatever its size (jsonb refuses exponents
  // past 1000 instead); a lone or ill-paired surrogate escape is refused;
  // bytes that are not UTF-8, and a byte-order mark, are refused; 500 levels
  // are within the bound.
  const std::map<std::string, bool> implementation_defined = {
      {"i_number_double_huge_neg_exp.json", true},
      {"i_number_huge_exp.json", true},
      {"i_number_neg_int_huge_exp.json", true},
      {"i_number_pos_double_huge_exp.json", true},
      {"i_number_real_neg_overflow.json", true},
      {"i_number_real_pos_overflow.json", true},
      {"i_number_real_underflow.json", true},
      {"i_number_too_big_neg_int.json", true},
      {"i_number_too_big_pos_int.json", true},
      {"i_number_very_big_negative_int.json", true},
      {"i_object_key_lone_2nd_surrogate.json", false},
      {"i_string_1st_surrogate_but_2nd_missing.json", false},
      {"i_string_1st_valid_surrogate_2nd_invalid.json", false},
      {"i_string_UTF-16LE_with_BOM.json", false},
      {"i_string_UTF-8_invalid_sequence.json", false},
      {"i_string_UTF8_surrogate_U+D800.json", false},
      {"i_string_incomplete_surrogate_and_escape_valid.json", false},
      {"i_string_incomplete_surrogate_pair.json", false},
      {"i_string_incomplete_surrogates_escape_valid.json", false},
      {"i_string_invalid_lonely_surrogate.json", false},
      {"i_string_invalid_surrogate.json", false},
      {"i_string_invalid_utf-8.json", false},
      {"i_string_inverted_surrogates_U+1D11E.json", false},
      {"i_string_iso_latin_1.json", false},
      {"i_string_lone_second_surrogate.json", false},
      {"i_string_lone_utf8_continuation_byte.json", false},
      {"i_string_not_in_unicode_range.json", false},
      {"i_string_overlong_sequence_2_bytes.json", false},
      {"i_string_overlong_sequence_6_bytes.json", false},
      {"i_string_overlong_sequence_6_bytes_null.json", false},
      {"i_string_truncated-utf-8.json", false},
      {"i_string_utf16BE_no_BOM.json", false},
      {"i_string_utf16LE_no_BOM.json", false},
      {"i_structure_500_nested_arrays.json", true},
      {"i_structure_UTF-8_BOM_empty_object.json", false},
  };
  // The path starts at the source directory given by the build, so the test does not depend on
  // where it is run from.
  std::filesystem::path dir = std::filesystem::path(VELMAR_SOURCE_DIR) / "tests/sql_json/data/jsontestsuite/test_parsing";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    std::string bytes = read_file(entry.path());
    bool accepted = json_accepts(bytes);
    ++files;
    if (name[0] == 'y') {
      EXPECT_TRUE(accepted) << name;
    } else if (name[0] == 'n') {
      EXPECT_FALSE(accepted) << name;
    } else {
      auto verdict = implementation_defined.find(name);
      // A file outside the y and n groups must have an entry in the table. Without one the whole
      // test stops here, because there is no verdict to compare and find() returned end().
      ASSERT_NE(verdict, implementation_defined.end()) << name;
      EXPECT_EQ(accepted, verdict->second) << name;
    }
    // jsonb agrees except where it refuses \u0000 or a numeric too large.
    if (accepted) {
      // This second reading runs only for texts json accepted, so the test does not compare the
      // two readers on refused input.
      Value b = f_ty_jb_in(Value::text(bytes));
      if (!ok(b)) {
        std::string e = error_text(b);
        // rfind with position 0 can match only at the start, which makes it a prefix test on the
        // error code. 22P05 is the refused NUL escape and 22003 the numeric out of range; any
        // other code fails.
        EXPECT_TRUE(e.rfind("22P05", 0) == 0 || e.rfind("22003", 0) == 0) << name << ": " << e;
      } else {
        // The text form reads back as the same value.
        Value again = f_ty_jb_in(f_ty_jb_text(payload(b)));
        ASSERT_TRUE(ok(again)) << name;
        // Values are compared, not texts, since the printed form need not match the file's spacing
        // or escapes.
        EXPECT_EQ(jb_compare(payload(b), payload(again), true), 0) << name;
      }
    }
  }
  // An empty or incomplete directory would pass the loop with little or nothing checked, so the
  // count is fixed. It has to change together with the set of data files.
  EXPECT_EQ(files, 318);
}

}  // namespace
