// The lexer: token kinds, values, offsets, lines and columns; temporals;
// byte literals; failures at their code-point offsets; source locations.
#include <gtest/gtest.h>

#include "helpers.h"
#include "notation/temporal.h"
#include "notation/text.h"
#include "value/node.h"
#include "value/runtime.h"

using testing_notation::api;
using testing_notation::failure;
using testing_notation::show;

namespace {

// Each token as kind@offset:line:column-endline, joined by spaces.
std::string positions(std::string_view source) {
  // Token offsets count code points, not bytes. In the case that quotes an accented letter and an
  // emoji, the next word starts at offset 5 although it lies at byte 9.
  rt::Value tokens = text::f_tx_lex(rt::Value::text(source));
  std::string out;
  for (const rt::Value& t : tokens.items()) {
    const rt::ValueList& s = t.items();
    if (!out.empty()) out += ' ';
    // Slot 1 is left out because values() covers what tokens hold. Slot 5 is the line where the
    // token ends, which differs from slot 3 for a line break or a string that spans lines: the
    // break in "a\r\nb" prints as sep@1:1:2-2.
    out += std::string(s[0].text_view()) + "@" + show(s[2]) + ":" + show(s[3]) + ":" + show(s[4]) + "-" + show(s[5]);
  }
  return out;
}

// The token values in show() form, joined by spaces. A token without a value, such as the arrow or
// the closing eof, prints as null.
std::string values(std::string_view source) {
  rt::Value tokens = text::f_tx_lex(rt::Value::text(source));
  std::string out;
  for (const rt::Value& t : tokens.items()) {
    if (!out.empty()) out += ' ';
    out += show(text::token_value(t));
  }
  return out;
}

TEST(Lexer, TokensCarryOffsetsLinesAndColumns) {
  struct Case {
    const char* text;
    const char* tokens;
  };
  const Case cases[] = {
      {"", "eof@0:1:1-1"},
      {"\xEF\xBB\xBF", "eof@1:1:1-1"},
      {"\xEF\xBB\xBF" "ab", "word@1:1:1-1 eof@3:1:3-1"},
      {"a,b", "word@0:1:1-1 sep@1:1:2-1 word@2:1:3-1 eof@3:1:4-1"},
      {"a\r\nb", "word@0:1:1-1 sep@1:1:2-2 word@3:2:1-2 eof@4:2:2-2"},
      {"\n\r", "sep@0:1:1-2 sep@1:2:1-3 eof@2:3:1-3"},
      {"x \"a\r\nb\" y", "word@0:1:1-1 string@2:1:3-2 word@9:2:4-2 eof@10:2:5-2"},
      {"\"\xC3\xA9\xF0\x9F\x98\x80\" \xCE\xB1\xCE\xB2 1", "string@0:1:1-1 word@5:1:6-1 int@8:1:9-1 eof@9:1:10-1"},
      {"{ } [ ] | -> ", "{@0:1:1-1 }@2:1:3-1 [@4:1:5-1 ]@6:1:7-1 |@8:1:9-1 arrow@10:1:11-1 eof@13:1:14-1"},
      {"\t\v\fa -- note  \nb", "word@3:1:4-1 comment@5:1:6-1 sep@14:1:15-2 word@15:2:1-2 eof@16:2:2-2"},
      {"2024-01-02 12:30 -12", "temporal@0:1:1-1 int@17:1:18-1 eof@20:1:21-1"},
      {"2024-01-02,12:30", "temporal@0:1:1-1 sep@10:1:11-1 temporal@11:1:12-1 eof@16:1:17-1"},
      {"k\n", "word@0:1:1-1 sep@1:1:2-2 eof@2:2:1-2"},
      {"a          \t   \v        b", "word@0:1:1-1 word@24:1:25-1 eof@25:1:26-1"},
      {"\"abcdefghijk\r\nlmnopqrstuvwxyz\" q", "string@0:1:1-2 word@31:2:18-2 eof@32:2:19-2"},
  };
  for (const Case& c : cases) EXPECT_EQ(positions(c.text), c.tokens) << c.text;
}

TEST(Lexer, TokenValues) {
  struct Case {
    const char* text;
    const char* values;
  };
  // A leading plus or point does not begin a number, so +1 and .5 read as plain words. Digits
  // outside ASCII make a word too, unless an ASCII digit comes first, as in the temporal row.
  // Comment text is trimmed of Unicode spaces as well. show() escapes quotes, backslashes and line
  // feeds but prints tabs and carriage returns raw.
  const Case cases[] = {
      {"a,b\n", "\"a\" \",\" \"b\" \"\\n\" null"},
      {"--  note  \n--", "\"note\" \"\\n\" \"\" null"},
      {"-- \xC2\xA0x\xE3\x80\x80", "\"x\" null"},
      {"->@x", "null \"x\" null"},
      {"- -a -inf +1 .5", "\"-\" \"-a\" \"-inf\" \"+1\" \".5\" null"},
      {":name :\"true\" :\"\"", "\"name\" \"true\" \"\" null"},
      {"%tavrel % @a:b=c !e ^u8:2x3", "\"tavrel\" \"\" \"a:b=c\" \"e\" \"u8:2x3\" null"},
      {"\"a\\n\\t\\r\\\"\\\\b\"", "\"a\\n\t\r\\\"\\\\b\" null"},
      {"#md5:0A ~hex: ~hex:00FF ~b64:QUI=",
       "[\"tagged\", \"70104\", [\"seq\", [[\"text\", \"md5\"], [\"bytes\", \"0a\"]]]] [\"bytes\", \"\"] "
       "[\"bytes\", \"00ff\"] [\"bytes\", \"4142\"] null"},
      {"2\xD9\xA0\xD9\xA2\xD9\xA4-05-06", "[\"tagged\", \"70106\", [\"text\", \"2\xD9\xA0\xD9\xA2\xD9\xA4-05-06\"]] null"},
      {"\xD9\xA1\xD9\xA2 x\xCC\x81y", "\"\xD9\xA1\xD9\xA2\" \"x\xCC\x81y\" null"},
      {"\"0123456789abcdef\\\\0123456789\\\"x\" \"0123456789abcdefghij\"",
       "\"0123456789abcdef\\\\0123456789\\\"x\" \"0123456789abcdefghij\" null"},
  };
  for (const Case& c : cases) EXPECT_EQ(values(c.text), c.values) << c.text;
}

// A long text with escapes throughout, ASCII and not, reads whole, with its
// code points counted.
TEST(Lexer, LongTextsWithEscapesReadWhole) {
  // Both chunks are 999 bytes, but the second holds a two-byte letter and so has 998 code points.
  // The expected texts are both 200000 bytes long, with 200000 and 199800 code points, so a count
  // taken from bytes passes the first and fails the second.
  for (std::string chunk : {std::string(999, 'q'), std::string("\xC3\xA9") + std::string(997, 'q')}) {
    std::string source = "\"", expected;
    for (int i = 0; i < 200; ++i) {
      // The source gets the two-character escape and the expected text gets the bare quote, so the
      // escapes fall at regular distances through the whole string.
      source += chunk + "\\\"";
      expected += chunk + "\"";
    }
    rt::Value tokens = text::f_tx_lex(rt::Value::text(source + "\""));
    rt::Value read = text::token_value(tokens.items().front());
    EXPECT_EQ(read.text_view(), expected);
    EXPECT_EQ(rt::text_code_points(read), rt::text_code_points(rt::Value::text(expected)));
  }
}

// An unterminated string is reported where its token starts, which for a quoted symbol is the
// colon. A bad escape is reported at its backslash: in the Greek-letter row that is offset 4,
// counted in code points. A no-break space is no blank between tokens, and a byte order mark is
// skipped only at the very start.
TEST(Lexer, FailuresAtTheirOffsets) {
  struct Case {
    const char* text;
    const char* failure;
  };
  const Case cases[] = {
      {"a \"abc", "unterminated string at offset 2"},
      {"a :\"abc", "unterminated string at offset 2"},
      {"\"", "unterminated string at offset 0"},
      {"\xCE\xB1 \"x\\q\"", "unknown string escape at offset 4"},
      {"\"x\\", "unknown string escape at offset 2"},
      {"k : x", "empty sigil payload at offset 2"},
      {"@", "empty sigil payload at offset 0"},
      {"k !", "empty sigil payload at offset 2"},
      {"k :true", "reserved bare symbol at offset 2"},
      {"k #:00", "missing encoding or algorithm at offset 2"},
      {"k ~hex", "missing encoding or algorithm at offset 2"},
      {"k #sha256:", "a hash with no digest at offset 2"},
      {"k ~b32:AA", "unknown byte encoding at offset 2"},
      {"k #sha256:abc", "odd hexadecimal length at offset 2"},
      {"k \xC2\xA0", "unexpected character at offset 2"},
      {"k a\xEF\xBB\xBF", "unexpected character at offset 3"},
      {"k =", "unexpected character at offset 2"},
      {"k 1.5.2", "malformed number at offset 2"},
      {"k \xED\xA0\x80", "invalid Unicode scalar"},
  };
  for (const Case& c : cases) {
    // The row with a lone surrogate is built from UTF-16 instead of from its bytes. The value is
    // made outside the lambdas below, so an expected failure has to come from the lexer or parser
    // and not from building the text. This failure carries no offset.
    rt::Value source = c.text == std::string("k \xED\xA0\x80") ? rt::Value::text_utf16(u"k \xD800")
                                                            : rt::Value::text(c.text);
    EXPECT_EQ(failure([&] { text::f_tx_lex(source); }), c.failure) << c.text;
    // The parser must pass the lexer's failure on unchanged, with the same wording and offset.
    EXPECT_EQ(failure([&] { text::f_tx_parse(source); }), c.failure) << c.text;
  }
}

TEST(Lexer, LexerFailuresWinOverEarlierSyntaxFailures) {
  // The parser would stop at the "}" first, but the whole text is lexed first.
  EXPECT_EQ(testing_notation::parse_failure("} \"open"), "unterminated string at offset 2");
  EXPECT_EQ(testing_notation::parse_failure("a b c\nd ~b32:00"), "unknown byte encoding at offset 8");
  // The control case: this text lexes without failure, so the parser's own complaint comes
  // through, at the second word after the value.
  EXPECT_EQ(testing_notation::parse_failure("a 1 c"), "map pairs need separator at offset 4");
}

TEST(ByteLiterals, HexAndPaddedBase64) {
  struct Case {
    const char* literal;
    const char* result;  // the bytes node's hex, or the failure
  };
  // Odd length is reported before bad digits, hence the result for zz1. In base64 the leftover low
  // bits are dropped: Q is 010000 and R is 010001, so QR== gives 01000001, the same 41 as QQ==.
  // Extra padding passes after a full group of four, but a partial group needs its exact padding.
  // One leftover character holds six bits and cannot make a byte.
  const Case cases[] = {
      {"~hex:", ""},
      {"~hex:00ff", "00ff"},
      {"~hex:00Ff", "00ff"},
      {"~hex:abc", "odd hexadecimal length at offset 2"},
      {"~hex:zz", "invalid hexadecimal digit at offset 2"},
      {"~hex:zz1", "odd hexadecimal length at offset 2"},
      {"~hex:ab:c", "invalid hexadecimal digit at offset 2"},
      {"~b64:", ""},
      {"~b64:QUJD", "414243"},
      {"~b64:QUI=", "4142"},
      {"~b64:QQ==", "41"},
      {"~b64:QR==", "41"},
      {"~b64:QUJD=", "414243"},
      {"~b64:QUJD====", "414243"},
      {"~b64:QQ", "invalid base64 padding at offset 2"},
      {"~b64:QQ=", "invalid base64 padding at offset 2"},
      {"~b64:QQ===", "invalid base64 padding at offset 2"},
      {"~b64:QUI", "invalid base64 padding at offset 2"},
      {"~b64:QUI==", "invalid base64 padding at offset 2"},
      {"~b64:Q", "invalid base64 length at offset 2"},
      {"~b64:Q=", "invalid base64 length at offset 2"},
      {"~b64:QUJDQ", "invalid base64 length at offset 2"},
      {"~b64:=", "leading base64 padding at offset 2"},
      {"~b64:====", "leading base64 padding at offset 2"},
      {"~b64:QQ==QQ==", "data after base64 padding at offset 2"},
      {"~b64:QQ-_", "invalid base64 at offset 2"},
  };
  for (const Case& c : cases) {
    std::string source = std::string("k ") + c.literal;
    // An empty string means that nothing was thrown, so the text is then parsed again to read its
    // bytes. The "k " prefix puts the literal at offset 2, which the expected failures name.
    std::string got = failure([&] { text::parse(source); });
    if (got.empty()) {
      rt::Value doc = text::parse(source);
      got = std::string(rt::node::payload(rt::node::pair_value(rt::node::map_pairs(text::document_root(doc))[0])).text_view());
    }
    EXPECT_EQ(got, c.result) << c.literal;
  }
}

TEST(Temporals, TheScannerTakesWholeFormsOrNothing) {
  struct Case {
    std::string text;
    size_t taken;  // code points of the temporal token, 0 when the text is no temporal
  };
  // The date, T, time and point take 20 code points. With 40 fraction digits the whole 60 are
  // taken, while 50 digits make the scanner refuse the text outright.
  const std::string forty(40, '1'), fifty(50, '1');
  // The scanner checks shape, not the calendar, so month 13 and second 60 pass. A single plain
  // space joins a date to a time; two spaces or a no-break space leave the date alone. A T commits
  // to a full time, so "2024-05-06T" yields nothing instead of a date. A zone is accepted only
  // after a date and time joined by T.
  const Case cases[] = {
      {"2024-05-06", 10}, {"2024-05", 7}, {"2024", 0},
      {"12:30", 5}, {"12:30:45", 8}, {"12:30:45.123", 12}, {"12:30:45.", 0}, {"12:30.5", 0},
      {"2024-05-06T12:30Z", 17}, {"2024-05-06T12:30:00+01:00", 25}, {"2024-05-06T12:30:00.5-05:00", 27},
      {"2024-05-06T12:30:00.123456789Z", 30},
      {"2024-05-06T12:30+0100", 0}, {"2024-05-06T12:30:00.5+05:00:00", 0}, {"2024-05-06T12:30Z5", 0},
      {"2024-05-06 12:30", 16}, {"2024-05-06  12:30", 10}, {"2024-05-06 foo", 10}, {"2024-05-06 12:30:00 Z", 19},
      {"2024-05-06T12:30:00,5", 19}, {"2024-05-06\xC2\xA0" "12:30", 10},
      {"2024-05-06T", 0}, {"2024-05-06T12", 0}, {"2024-05-06t12:30", 0}, {"2024-05-06Z", 0}, {"12:30Z", 0},
      {"12:30+01:00", 0}, {"2024-13-45", 10}, {"12:30:60", 8}, {"9999-99-99T99:99:99.9", 21},
      {"1:30", 0}, {"12:3", 0}, {"2024-5-06", 0},
      {"2\xD9\xA0\xD9\xA2\xD9\xA4-05-06", 10}, {"12:30,", 5}, {"12:30]", 5}, {"12:30 ", 5},
      {"2024-05-06T12:30:00." + forty, 60}, {"2024-05-06T12:30:00." + fifty, 0},
      {"1\xD9\xA2:30", 5}, {"12\xD9\xA0\xD9\xA0-05", 7}, {"123:45", 0}, {"20245-01-01", 0}, {"12-05", 0},
      {"2024:30", 0}, {"12", 0}, {"2024", 0}, {"2024-", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text::f_tx_temporal(c.text, 0).points, c.taken) << c.text;
    // The lexer makes a temporal token exactly where the scanner finds one.
    if (c.text[0] < '0' || c.text[0] > '9') continue;
    // Stays 0 when the first token is of another kind, as with "2024", which is a plain integer.
    size_t lexed = 0;
    try {
      rt::Value tokens = text::f_tx_lex(rt::Value::text(c.text));
      const rt::Value& first = tokens.items().front();
      if (text::token_kind(first).text_view() == "temporal") {
        // Counts code points of the text inside the tagged node. The date with three Arabic digits
        // is 13 bytes but 10 points.
        lexed = rt::node::payload(rt::node::tag_content(text::token_value(first))).text_object().points;
      }
    } catch (const rt::ProgramError& e) {
      // A fault further on: the temporal (if any) ended before it.
      auto at = static_cast<size_t>(std::stoll(std::string(rt::r_integer_text(e.offset()).text_view())));
      // With the no-break space row, lexing fails at offset 10, just where the 10-point date ends,
      // so the date counts as found. A failure before that end leaves 0 and the comparison below
      // reports it.
      if (c.taken > 0 && at >= c.taken) lexed = c.taken;
    }
    EXPECT_EQ(lexed, c.taken) << c.text;
  }
  // The lexer makes a temporal token of exactly that span.
  rt::Value tokens = text::f_tx_lex(rt::Value::text("2\xD9\xA0\xD9\xA2\xD9\xA4-05-06 x"));
  EXPECT_EQ(show(text::token_value(tokens.items().front())),
            "[\"tagged\", \"70106\", [\"text\", \"2\xD9\xA0\xD9\xA2\xD9\xA4-05-06\"]]");
}

TEST(Locations, CountLinesAndColumnsAsTheLexerDoes) {
  struct Case {
    const char* text;
    int64_t offset;
    const char* result;
  };
  const Case cases[] = {
      {"", 0, "[1, 1]"},
      {"", 1, "location out of range"},
      {"", -1, "location out of range"},
      {"ab", 2, "[1, 3]"},
      {"ab\nc", 3, "[2, 1]"},
      {"ab\nc", 0, "[1, 1]"},
      {"ab\nc", 4, "[2, 2]"},
      {"ab\nc", 5, "location out of range"},
      {"a\r\nb", 2, "[2, 1]"},
      {"a\r\nb", 3, "[2, 1]"},
      {"a\r\nb", 4, "[2, 2]"},
      {"\r\r", 2, "[3, 1]"},
      {"\n\r", 2, "[3, 1]"},
      {"\xEF\xBB\xBF" "a", 0, "[1, 1]"},
      {"\xEF\xBB\xBF" "a", 1, "[1, 1]"},
      {"\xEF\xBB\xBF" "a", 2, "[1, 2]"},
      {"a\xEF\xBB\xBF" "b", 2, "[1, 3]"},
      {"\t\xE2\x80\xA8x", 2, "[1, 3]"},
  };
  for (const Case& c : cases) {
    rt::Value arg = rt::Value::list({rt::Value::text(c.text), rt::Value::integer(c.offset)});
    std::string got = failure([&] { api("location", arg); });
    if (got.empty()) got = show(api("location", arg));
    EXPECT_EQ(got, c.result) << c.text << " " << c.offset;
  }
}

TEST(Locations, AgreeWithEveryTokenOfAText) {
  // Mixes a leading byte order mark, CR LF, a lone CR, a line feed inside a string and a Greek
  // letter, so a difference in how lexer and location count any of them shows at a later token.
  const char* source = "\xEF\xBB\xBF-- c\r\nk \"a\nb\" -- t\r  x [1,\n2]\n\xCE\xB1 {\r\n}\n";
  rt::Value text = rt::Value::text(source);
  rt::Value tokens = text::f_tx_lex(text);
  for (const rt::Value& t : tokens.items()) {
    rt::Value at = text::f_tx_location(text, text::token_offset(t));
    EXPECT_EQ(show(at), "[" + show(text::token_line(t)) + ", " + show(text::token_column(t)) + "]") << show(t);
  }
}

}  // namespace
