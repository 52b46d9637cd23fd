// JSON path lexing, parsing and the canonical text: each path reads to its
// printed form or to its first error.
#include <gtest/gtest.h>

#include <string>

#include "sql/json/path.h"
#include "tests/sql_json/support.h"

namespace {

using namespace pg_library;
using json_test::error_text;
using json_test::ok;
using json_test::payload;
using rt::Value;

// Gives each test one string to compare: the canonical text when the path is accepted, or the
// error text when it is refused. Because both outcomes share the return value, a table of accepted
// paths can also hold a row that expects an error, and a path accepted by mistake shows its
// printed form in the failure output.
std::string parsed(const std::string& text) {
  Value r = f_ty_jp_parse(Value::text(text));
  if (!ok(r)) return error_text(r);
  // The std::string copies the characters out of the view, because the Value returned by
  // f_ty_jp_text is a temporary that ends with this statement.
  std::string printed(f_ty_jp_text(payload(r)).text_view());
  // The printed text reads back to the same text.
  Value again = f_ty_jp_parse(Value::text(printed));
  // A failed round trip returns a marked message instead of the printed text, so it cannot match
  // an expected canonical form. This makes every accepted row in the tables a check of the printer
  // as well as of the parser.
  if (!ok(again)) return "reprint fails: " + printed + ": " + error_text(again);
  if (f_ty_jp_text(payload(again)).text_view() != printed) return "reprint differs: " + printed;
  return printed;
}

// Rows append the quoted token and the rest of the message, so the token at which the parser gave
// up is part of what is compared.
const std::string kAt = "42601 syntax error at or near ";

TEST(JsonPathParse, CanonicalText) {
  // The expected side is a std::string rather than a literal because one row is built at run time
  // from kAt.
  struct Case {
    const char* in;
    std::string out;
  };
  // Parentheses follow precedence and grouping: "1 - 2 - 3" prints as "((1 - 2) - 3)", while "1 +
  // 2 * 3" gets only the outer pair because the product binds tighter. A sign on a plain number
  // folds, so "--1" gives "1", but "-(1).type()" stays a negation because an accessor comes
  // between. Regex flags lose duplicates and take a fixed order, "mii" giving "im". A level of
  // 4294967295, the largest 32-bit unsigned value, prints as last. A quoted "type" is a key, never
  // a method, so the "(" after it is an error.
  const Case cases[] = {
      {"$.a[0] ? (@.b > 1)", R"($."a"[0]?(@."b" > 1))"},
      {"strict $", "strict $"},
      {"lax $", "$"},
      {"$.a + 1", R"(($."a" + 1))"},
      {"1 + 2 * 3", "(1 + 2 * 3)"},
      {"(1 + 2) * 3", "((1 + 2) * 3)"},
      {"1 - (2 - 3)", "(1 - (2 - 3))"},
      {"1 - 2 - 3", "((1 - 2) - 3)"},
      {"-$.a", R"((-$."a"))"},
      {"-1", "-1"},
      {"+1", "1"},
      {"--1", "1"},
      {"-(1)", "-1"},
      {"(1.5).type()", "(1.5).type()"},
      {"(1 + 2).type()", "(1 + 2).type()"},
      // A nested operator expression with an accessor keeps its parentheses.
      {"2 - (3 * 4).type()", "(2 - (3 * 4).type())"},
      {"2 - (-2 % -1).a", R"((2 - (-2 % -1)."a"))"},
      {"2 - (-$).type()", "(2 - (-$).type())"},
      {"(1 == 1 && ($ like_regex \"a\").type() == \"boolean\")", R"((1 == 1 && ($ like_regex "a").type() == "boolean"))"},
      {"-(1).type()", "(-(1).type())"},
      {"$x", R"($"x")"},
      {"$\"a b\"", R"($"a b")"},
      {"$1", R"($"1")"},
      {"$.a == 1 && $.b == 2", R"(($."a" == 1 && $."b" == 2))"},
      {"$.a <> 1", R"(($."a" != 1))"},
      {"$ ? (@ like_regex \"^a\" flag \"i\")", R"($?(@ like_regex "^a" flag "i"))"},
      {"$ ? (@ like_regex \"^a\" flag \"mii\")", R"($?(@ like_regex "^a" flag "im"))"},
      {"$ ? (@ like_regex \"^a\")", R"($?(@ like_regex "^a"))"},
      {"$[1, 2 to 3, last]", "$[1,2 to 3,last]"},
      {"$.a.b[1, 2 to last]", R"($."a"."b"[1,2 to last])"},
      {"$.datetime()", "$.datetime()"},
      {"$.datetime(\"HH24:MI\")", R"($.datetime("HH24:MI"))"},
      {"exists($.a)", R"(exists ($."a"))"},
      {"! exists ($.a)", R"(!(exists ($."a")))"},
      {"($.a == 1) is unknown", R"(($."a" == 1) is unknown)"},
      {"!($.a == 1)", R"(!($."a" == 1))"},
      {"$ starts with $v", R"(($ starts with $"v"))"},
      {"$ starts with \"ab\"", R"(($ starts with "ab"))"},
      {"$.*", "$.*"},
      {"$.**", "$.**"},
      {"$.**{2}", "$.**{2}"},
      {"$.**{1 to last}", "$.**{1 to last}"},
      {"$.**{last}", "$.**{last}"},
      {"$.**{4294967295}", "$.**{last}"},
      {"$.**{5 to 2}", "$.**{5 to 2}"},
      {"$.**{last to 2}", "$.**{last to 2}"},
      {"$.**{1e2}", "$.**{100}"},
      {"$[*]", "$[*]"},
      {"$.size", R"($."size")"},
      {"$.size()", "$.size()"},
      {"$.a.type().size()", R"($."a".type().size())"},
      {"$.\"type\"()", kAt + "\"(\" of jsonpath input"},
      {"$ == 1", "($ == 1)"},
      {"$ ? (@ > 1) ? (@ < 5)", "$?(@ > 1)?(@ < 5)"},
      {"$[0] ? (@ > 1).a", R"($[0]?(@ > 1)."a")"},
      {"$ ? (@[last] > 0)", "$?(@[last] > 0)"},
      {"$[last - 1 to last]", "$[last - 1 to last]"},
      {"$.true.last.strict.exists", R"($."true"."last"."strict"."exists")"},
      {"1.e3", "1000"},
      {"2.5e1", "25"},
      {"1.50", "1.50"},
      {"0.00", "0.00"},
      {".5e1", "5"},
      {"\"\\u0041\\uD83D\\uDE00\\u{1F600}\\x41\\q\"", "\"A\xf0\x9f\x98\x80\xf0\x9f\x98\x80" "Aq\""},
      {"$.\"a\\tb\"", R"($."a\tb")"},
      {"null", "null"},
      {"true", "true"},
      {"$ ? (@.a == \"x\" || @.b != null)", R"($?(@."a" == "x" || @."b" != null))"},
      {"($ > 1) || ($ < 0) && $ == 3", "($ > 1 || $ < 0 && $ == 3)"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every failing row, each
  // labelled with its input path.
  for (const Case& c : cases) EXPECT_EQ(parsed(c.in), c.out) << c.in;
}

// Where the error lands shows how far the parser got. In "$.a == (1 == 1)" the predicate in
// parentheses cannot be an operand, yet that is known only once the input runs out, so the end
// error is expected. In "($.a == 1) + 1" the "+" itself is the first token that cannot follow.
TEST(JsonPathParse, Errors) {
  const std::string end = "42601 syntax error at end of jsonpath input";
  struct Case {
    const char* in;
    std::string error;
  };
  // Keywords match in lower case only, so "STRICT" and "TRUE" are ordinary words here. Regex flags
  // are checked from left to right and the first bad one decides: "zx" reports the unknown z, "xz"
  // the unimplemented x. Junk after a number is cut after one extra character, so "1.type()"
  // reports "1.t"; this is why the canonical text keeps the parentheses in "(1.5).type()". For
  // "00.1" the word and the junk token are both "00", and the junk error wins the tie.
  const Case cases[] = {
      {"", end},
      {"strict", end},
      {"lax", end},
      {"STRICT $", kAt + "\"STRICT\" of jsonpath input"},
      {"$ strict", kAt + "\"strict\" of jsonpath input"},
      {"strict lax $", kAt + "\"lax\" of jsonpath input"},
      {"last", "42601 LAST is allowed only in array subscripts"},
      {"@", "42601 @ is not allowed in root expressions"},
      {"$ ? (last > 1)", "42601 LAST is allowed only in array subscripts"},
      {"$ ? (@ > 1) + @", "42601 @ is not allowed in root expressions"},
      {"1 == 1 == 1", kAt + "\"==\" of jsonpath input"},
      {"(1 == 1) == true", kAt + "\"==\" of jsonpath input"},
      {"$.a == (1 == 1)", end},
      {"($.a == 1) + 1", kAt + "\"+\" of jsonpath input"},
      {"$ > 1 && 2", end},
      {"1 && $ > 1", kAt + "\"&&\" of jsonpath input"},
      {"!$.a", kAt + "\"$\" of jsonpath input"},
      {"!($.a)", kAt + "\")\" of jsonpath input"},
      {"exists($ == 1)", kAt + "\")\" of jsonpath input"},
      {"exists $.a", kAt + "\"exists\" of jsonpath input"},
      {"exists($.a) == true", kAt + "\"==\" of jsonpath input"},
      {"$ ? (@.a)", kAt + "\")\" of jsonpath input"},
      {"$ ? @.a > 1", kAt + "\"@\" of jsonpath input"},
      {"($.a) is unknown", kAt + "\"is\" of jsonpath input"},
      {"$.string()", kAt + "\"(\" of jsonpath input"},
      {"$.datetime(1)", kAt + "\"1\" of jsonpath input"},
      {"$.type(1)", kAt + "\"1\" of jsonpath input"},
      {"$.1", kAt + "\".1\" of jsonpath input"},
      {"$.$v", kAt + "\"$v\" of jsonpath input"},
      {"$.**{1.0}", kAt + "\"1.0\" of jsonpath input"},
      {"$.**{}", kAt + "\"}\" of jsonpath input"},
      {"$[*, 1]", kAt + "\"*\" of jsonpath input"},
      {"$[]", kAt + "\"]\" of jsonpath input"},
      {"$[1,]", kAt + "\"]\" of jsonpath input"},
      {"$[1 to]", kAt + "\"]\" of jsonpath input"},
      {"$ starts with 1", kAt + "\"1\" of jsonpath input"},
      {"$ starts 1", kAt + "\"starts\" of jsonpath input"},
      {"TRUE", kAt + "\"TRUE\" of jsonpath input"},
      {"$ ? (@ LIKE_REGEX \"a\")", kAt + "\"LIKE_REGEX\" of jsonpath input"},
      {"$ ? (@ like_regex \"a\" flag \"z\")",
       "42601 invalid input syntax for type jsonpath | Unrecognized flag character \"z\" in LIKE_REGEX predicate."},
      {"$ ? (@ like_regex \"a\" flag \"x\")",
       "0A000 XQuery \"x\" flag (expanded regular expressions) is not implemented"},
      {"$ ? (@ like_regex \"a\" flag \"zx\")",
       "42601 invalid input syntax for type jsonpath | Unrecognized flag character \"z\" in LIKE_REGEX predicate."},
      {"$ ? (@ like_regex \"a\" flag \"xz\")",
       "0A000 XQuery \"x\" flag (expanded regular expressions) is not implemented"},
      // The lexer's errors.
      {"1.a", "42601 trailing junk after numeric literal at or near \"1.a\" of jsonpath input"},
      {"1.type()", "42601 trailing junk after numeric literal at or near \"1.t\" of jsonpath input"},
      // The digits before a point are never 0 and another digit.
      {"00", "42601 trailing junk after numeric literal at or near \"00\" of jsonpath input"},
      {"$[01]", "42601 trailing junk after numeric literal at or near \"01\" of jsonpath input"},
      {"00.1", "42601 trailing junk after numeric literal at or near \"00\" of jsonpath input"},
      // A longer word is a word, not junk.
      {"007", kAt + "\"007\" of jsonpath input"},
      {"1e", "42601 trailing junk after numeric literal at or near \"1e\" of jsonpath input"},
      {"1e+x", "42601 trailing junk after numeric literal at or near \"1e\" of jsonpath input"},
      {"0x1F", kAt + "\"0x1F\" of jsonpath input"},
      {"1e1001", "22003 value overflows numeric format"},
      {"1e-1001", "22003 value overflows numeric format"},
      {"$a:b", "42601 syntax error at or near \":\" of jsonpath input"},
      {"#", "42601 syntax error at or near \"#\" of jsonpath input"},
      {"\"abc", "42601 unterminated quoted string at end of jsonpath input"},
      {"$\"abc", "42601 unterminated quoted string at end of jsonpath input"},
      {"\"abc\\", "42601 unexpected end after backslash at end of jsonpath input"},
      {"\"\\x4\"", "42601 syntax error at or near \"\\x\" of jsonpath input"},
      {"\"\\u{}\"", "42601 invalid Unicode escape sequence at or near \"\\u{\" of jsonpath input"},
      {"\"\\u{1234567}\"", "42601 invalid Unicode escape sequence at or near \"\\u{1234567\" of jsonpath input"},
      {"\"\\uD800\"", "42601 invalid Unicode escape sequence at or near \"\\uD800\" of jsonpath input"},
      {"\"\\uDC00\"", "42601 invalid Unicode escape sequence at or near \"\\uDC00\" of jsonpath input"},
      {"\"\\u{110000}\"", "42601 invalid Unicode escape sequence at or near \"\\u{110000\" of jsonpath input"},
      {"\"\\u0000\"", "22P05 unsupported Unicode escape sequence"},
      {"\"\\u{0}\"", "22P05 unsupported Unicode escape sequence"},
      // Refused like \u0000, so that every path prints as a text that reads back.
      {"$\"a\\x00\"", "22P05 unsupported Unicode escape sequence"},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(c.in), c.error) << c.in;
}

// Depth has two sources, the recursion of the parser and the height of the tree it builds, and
// both must end in the same error instead of exhausting the real stack.
TEST(JsonPathParse, NestingIsBounded) {
  const std::string deep = "54001 stack depth limit exceeded";
  // Redundant parentheses leave no trace in the tree, so 200 pairs print as a bare "1".
  EXPECT_EQ(parsed(std::string(200, '(') + "1" + std::string(200, ')')), "1");
  EXPECT_EQ(parsed(std::string(100000, '(') + "1" + std::string(100000, ')')), deep);
  // The operand is "$" and not a number, so the minus signs cannot fold away and each one adds a
  // level.
  EXPECT_EQ(parsed(std::string(100000, '-') + "$"), deep);
  std::string subscripts = "$";
  // The brackets are never closed. The depth error must therefore come up while descending, before
  // the parser could reach the end of the input and report a syntax error there.
  for (int i = 0; i < 5000; ++i) subscripts += "[$";
  EXPECT_EQ(parsed(subscripts), deep);
  // Operators chain in loops, but the tree they build is as deep as the
  // chain is long, and everything that walks it recurses once per level.
  std::string sum = "1";
  // The source has no nesting at all: 5000 additions group to the left, which puts the first "1"
  // 5000 operators below the root.
  for (int i = 0; i < 5000; ++i) sum += " + 1";
  EXPECT_EQ(parsed(sum), deep);
  // Within the tree bound, the printed form (a parenthesis per level) reads back.
  std::string quotients = "-2";
  for (int i = 0; i < 120; ++i) quotients += " / 3";
  // Division groups to the left, so the text opens with one parenthesis per operator and then the
  // sign of -2: 120 + 1 = 121 characters. Since parsed() also reads the result back, the same 120
  // levels are tried as real parentheses.
  EXPECT_EQ(parsed(quotients).substr(0, 121), std::string(120, '(') + "-");
  // Accessor chains are walked in loops and may be long.
  std::string chain = "$";
  // These 20000 steps are four times the 5000 additions refused above, so a change that made
  // accessors recurse would show up here.
  for (int i = 0; i < 20000; ++i) chain += ".a";
  Value r = f_ty_jp_parse(Value::text(chain));
  // ASSERT leaves the test on failure, so payload() below is not applied to an error result.
  ASSERT_TRUE(ok(r));
  // Each ".a" prints with its key quoted, as four characters, after the single "$": 1 + 20000 * 4
  // = 80001.
  EXPECT_EQ(f_ty_jp_text(payload(r)).text_view().size(), 1 + 20000 * 4u);
}

TEST(JsonPathParse, RegexModesFollowTheFlags) {
  // Without s the mode carries n, and m adds a: "im" gives "ina", while "ism" drops the n and
  // gives "ia". A q replaces everything else, so "sq" is just "q". The letters come out in a fixed
  // order, which the comparison relies on.
  const std::pair<const char*, const char*> modes[] = {{"im", "ina"}, {"q", "q"}, {"sq", "q"}, {"", "n"}, {"s", ""},
                                                      {"ism", "ia"}};
  for (auto [flags, mode] : modes) EXPECT_EQ(f_ty_jp_regex_mode(Value::text(flags)).text_view(), mode) << flags;
}

}  // namespace
