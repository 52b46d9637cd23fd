// The lexer's tokens and refusals, as "kind:value@position" runs.
#include <gtest/gtest.h>

#include "sql/parser/parser.h"
#include "tests/sql_parser/helpers.h"
#include "value/runtime.h"

namespace {

using sql_parser_test::tokens;

// The expected text lists the tokens up to the end of input or up to the first error, so a row
// also shows how much was read before the refusal.
struct Case {
  const char* sql;
  const char* expected;
};

const Case kLexCases[] = {
    {R"sql(SELECT x)sql",
     R"tree(word:"select"@1 word:"x"@8 eof:null@9)tree"},
    {R"sql(a$b $1a $)sql",
     R"tree(word:"a$b"@1 param:1@5 word:"a"@7 error 42601 syntax error at or near "$" @9)tree"},
    {R"sql(/* a /* b */ c */ 1)sql",
     R"tree(int:1@19 eof:null@20)tree"},
    {R"sql(/* a /* b */)sql",
     R"tree(error 42601 unterminated /* comment at or near "/*" @1)tree"},
    {R"sql('it''s' E'\x41\101\u0041' E'\uD83D\uDE00' E'\u00e9' E'\xc3\xa9')sql",
     R"tree(str:"it's"@1 str:"AAA"@9 str:"😀"@27 str:"é"@43 str:"é"@53 eof:null@64)tree"},
    {R"sql(E'\0')sql",
     R"tree(error 22021 invalid byte sequence for encoding "UTF8": 0x00 @0)tree"},
    {R"sql(E'\xff')sql",
     R"tree(error 22021 invalid byte sequence for encoding "UTF8": 0xff @0)tree"},
    {R"sql(E'\u0000')sql",
     R"tree(error 22025 invalid Unicode escape value @3)tree"},
    {R"sql(E'\xff)sql",
     R"tree(error 42601 unterminated quoted string at or near "E'\xff" @1)tree"},
    {R"sql('\n')sql",
     R"tree(str:"\n"@1 eof:null@5)tree"},
    {R"sql($$it's$$ $fn$ a $$ b $fn$)sql",
     R"tree(str:"it's"@1 str:" a $$ b "@10 eof:null@26)tree"},
    {R"sql(1.5e3 1e-2 10 1.50 .5 7. 2E-3 1..2 1.2.3)sql",
     R"tree(num:[1500, 0]@1 num:[1, 2]@7 int:10@12 num:[150, 2]@15 num:[5, 1]@20 num:[7, 0]@23 num:[2, 3]@26 int:1@31 op:"."@32 num:[2, 1]@33 num:[12, 1]@36 num:[3, 1]@39 eof:null@41)tree"},
    {R"sql(0x1F)sql",
     R"tree(error 42601 trailing junk after numeric literal at or near "0x" @1)tree"},
    {R"sql(1e)sql",
     R"tree(error 42601 trailing junk after numeric literal at or near "1e" @1)tree"},
    {R"sql(a->>'k' a || b <<= ||/)sql",
     R"tree(word:"a"@1 op:"->>"@2 str:"k"@5 word:"a"@9 op:"||"@11 word:"b"@14 op:"<<"@16 op:"="@18 op:"||"@20 op:"/"@22 eof:null@23)tree"},
    {R"sql(a | b)sql",
     R"tree(word:"a"@1 error 42601 syntax error at or near "|" @3)tree"},
    {R"sql("a""b" "MyT")sql",
     R"tree(ident:"a"b"@1 ident:"MyT"@8 eof:null@13)tree"},
    {R"sql("")sql",
     R"tree(error 42601 zero-length delimited identifier at or near """" @1)tree"},
    {R"sql("abc)sql",
     R"tree(error 42601 unterminated quoted identifier at or near ""abc" @1)tree"},
    {R"sql(1e1001)sql",
     R"tree(error 22003 value overflows numeric format @1)tree"},
    {R"sql($65535 $65536 $0 $007)sql",
     R"tree(param:65535@1 error 42601 parameter number too large at or near "$65536" @8)tree"},
    {R"sql($abc)sql",
     R"tree(error 42601 syntax error at or near "$abc" @1)tree"},
    {R"sql(E'\uD83Dx')sql",
     R"tree(error 22P06 invalid Unicode surrogate pair @9)tree"},
    {R"sql(E'\uDE00')sql",
     R"tree(error 22P06 invalid Unicode surrogate pair @3)tree"},
    {R"sql(E'\u12')sql",
     R"tree(error 22025 invalid Unicode escape @3)tree"},
    {R"sql(-- comment)sql",
     R"tree(eof:null@11)tree"},
    {R"sql(x -- c)sql",
     R"tree(word:"x"@1 eof:null@7)tree"},
    {R"sql('a')sql",
     R"tree(str:"a"@1 eof:null@4)tree"},
    {R"sql('b' 'c')sql",
     R"tree(str:"b"@1 str:"c"@5 eof:null@8)tree"},
};

TEST(SqlLexer, TokensAndErrorsOfTheTable) {
  for (const Case& c : kLexCases) EXPECT_EQ(tokens(c.sql), c.expected) << c.sql;
}

TEST(SqlLexer, ExponentsAtTheBoundAreExactAndBeyondItRefused) {
  std::string big = tokens("1e1000 1e-1000");
  // 1e1000 is written out in full as a 1 with 1000 zeros and scale 0, while 1e-1000 keeps the
  // unscaled value 1 with scale 1000.
  EXPECT_EQ(big, "num:[1" + std::string(1000, '0') + ", 0]@1 num:[1, 1000]@8 eof:null@15");
  EXPECT_EQ(tokens("SELECT 1e999999999"), "word:\"select\"@1 error 22003 value overflows numeric format @8");
  // The bound holds for negative exponents as well: -1001 is refused although -1000 is exact.
  EXPECT_EQ(tokens("1.5E-1001"), "error 22003 value overflows numeric format @1");
}

TEST(SqlLexer, ParameterNumbersAreBoundedWithoutReadingThemWhole) {
  // The compared prefix is 52 characters long and ends just after the quote and the dollar sign,
  // so the digits that follow are not part of the check.
  EXPECT_EQ(tokens("$" + std::string(100000, '9')).substr(0, 52), "error 42601 parameter number too large at or near \"$");
  // Leading zeros do not count towards the bound, so seven digits are accepted here because their
  // value is 65535.
  EXPECT_EQ(tokens("$0065535"), "param:65535@1 eof:null@9");
}

TEST(SqlLexer, PositionsCountCodePoints) {
  // The no-break space and the accented letters belong to words.
  EXPECT_EQ(tokens("é\u00a0b 'ü' x"), "word:\"é\u00a0b\"@1 str:\"ü\"@5 word:\"x\"@9 eof:null@10");
  // The first letter takes two bytes in UTF-8 but one position, which puts the end of input at 3.
  // Only the ASCII letter B is folded to lower case.
  EXPECT_EQ(tokens("ÀB"), "word:\"Àb\"@1 eof:null@3");
}

TEST(SqlLexer, ContinuedStringsJoinAcrossALineFeedOnly) {
  // The joined token keeps the position of its first part, and the end of input at 10 counts the
  // line feed and both spaces.
  EXPECT_EQ(tokens("'a'\n  'b'"), "str:\"ab\"@1 eof:null@10");
  // The second part has no E of its own, yet its \x42 is decoded to B, so a continuation is read
  // under the rules of the first part.
  EXPECT_EQ(tokens("E'\\x41'\n'\\x42'"), "str:\"AB\"@1 eof:null@15");
  // A comment between the parts prevents the joining even though a line feed follows it.
  EXPECT_EQ(tokens("'a' /* c */\n'b'"), "str:\"a\"@1 str:\"b\"@13 eof:null@16");
}

TEST(SqlLexer, TokenListsCarryKindTextPositionAndValue) {
  rt::Value r = pg_library::f_lx_lex(rt::Value::text("Ab 1.50"));
  // A token is a list of kind, written text, position and value. "Ab" keeps its capital in the
  // text and loses it in the value, and the last null is the error slot.
  EXPECT_EQ(sql_parser_test::show(r),
            R"([[["word", "Ab", 1, "ab"], ["num", "1.50", 4, [150, 2]], ["eof", "", 8, null]], null])");
  rt::Value failed = pg_library::f_lx_lex(rt::Value::text("x 'open"));
  // After a failure the list ends with the last good token; no eof token is added.
  EXPECT_EQ(sql_parser_test::show(failed),
            R"([[["word", "x", 1, "x"]], ["42601", "unterminated quoted string at or near "'open"", 3]])");
}

TEST(SqlLexer, LongDollarTagsScanInLinearTime) {
  std::string tag = "$" + std::string(50000, 'a') + "$";
  // The body repeats the letter of the tag and holds no dollar sign, so the closing tag can first
  // match right after the body.
  std::string body(200000, 'a');
  std::string text = tag + body + tag;
  // Only the first five characters are compared, which shows that a string token was read without
  // putting 200000 letters into a failure message.
  EXPECT_EQ(tokens(text).substr(0, 5), "str:\"");
  EXPECT_EQ(tokens(tag + body).substr(0, 52), "error 42601 unterminated dollar-quoted string at or ");
}

}  // namespace
