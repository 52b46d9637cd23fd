// encode() and decode() in their three formats, and version 4 UUIDs.
#include "helpers.h"

namespace {

using namespace types_test;
using namespace pg_library;

// Most cases are table rows run through one loop, and the decode table holds successes and
// refusals alike, because a refusal is rendered as its SQLSTATE and message in one string. Decoded
// bytes are compared as hex text, which this helper produces and the UUID test uses too. The
// literal tables pin the exact output, and a closing round trip over all 256 byte values ties
// encoding and decoding together.
std::string hex(const Value& bytes) { return rt::hex(bytes.bytes_view()); }

TEST(Encodings, Encode) {
  // 57 bytes make 19 groups of 3, which is one full line of 76 base64 characters, so these lengths
  // sit just below, on and just above a line break.
  std::string b57(57, 'x'), b58(58, 'x'), b56(56, 'x');
  std::string line76 = std::string(value(f_ty_encode(Value::bytes(b57), T("base64"))).text_view());
  struct Case {
    // Rows with a zero byte pass an explicit length, since a plain literal would end at that byte.
    std::string bytes;
    const char* format;
    std::string text;
  } cases[] = {
      {std::string("\x00" "A\\\xC8", 4), "escape", "\\000A\\\\\\310"},
      {std::string("\x00" "A\\\xC8", 4), "hex", "00415cc8"},
      {std::string("\xFF\x01\n", 3), "escape", "\\377\x01\n"},
      {"abc", "base64", "YWJj"},
      {"ab", "BASE64", "YWI="},
      {"a", "Base64", "YQ=="},
      {"", "base64", ""},
      {"", "hex", ""},
  };
  for (const Case& c : cases) {
    Value r = f_ty_encode(Value::bytes(c.bytes), T(c.format));
    ASSERT_TRUE(ok(r)) << c.format;
    EXPECT_EQ(value(r).text_view(), c.text) << c.format;
  }
  // The line feed follows a full line even when no text comes after it: 76 + 1 = 77.
  EXPECT_EQ(line76.size(), 77u);
  EXPECT_EQ(line76.find('\n'), 76u);
  std::string t58(value(f_ty_encode(Value::bytes(b58), T("base64"))).text_view());
  EXPECT_EQ(t58.substr(76), "\neA==");
  // 56 bytes also give 76 characters, but the last group is padded, and no line feed follows it.
  EXPECT_EQ(value(f_ty_encode(Value::bytes(b56), T("base64"))).text_view().size(), 76u);
  // 114 bytes are two full lines of 77.
  EXPECT_EQ(value(f_ty_encode(Value::bytes(std::string(114, 'x')), T("base64"))).text_view().size(), 154u);
  Value refused = f_ty_encode(Value::bytes("a"), T("utf8"));
  EXPECT_EQ(sqlstate(refused) + " " + message(refused), "22023 unrecognized encoding: \"utf8\"");
}

// Whitespace is skipped in base64 and hex, even between the two digits of a byte. YR== and YQ==
// both decode to 61, because the last four bits of the second symbol carry no data and are
// dropped. Octal escapes stop at 377, so 777 is refused.
TEST(Encodings, Decode) {
  struct Case {
    const char* text;
    const char* format;
    const char* result;  // hex of the bytes, or "SQLSTATE message"
  } cases[] = {
      {"YWJj", "base64", "616263"},
      {"YW Jj", "base64", "616263"},
      {"YWJj\n", "base64", "616263"},
      {"YR==", "base64", "61"},
      {"YQ==", "base64", "61"},
      {"YWI=", "base64", "6162"},
      {"YQ", "base64", "22023 invalid base64 end sequence"},
      {"YQ=", "base64", "22023 invalid base64 end sequence"},
      {"YQ===", "base64", "22023 invalid base64 end sequence"},
      {"YQ==YQ==", "base64", "22023 invalid base64 end sequence"},
      {"Y!==", "base64", "22023 invalid symbol \"!\" found while decoding base64 sequence"},
      {"Y\xC3\xA9==", "base64", "22023 invalid symbol \"\xC3\xA9\" found while decoding base64 sequence"},
      {"4A 4b", "hex", "4a4b"},
      {"4 A", "Hex", "4a"},
      {"abc", "hex", "22023 invalid hexadecimal data: odd number of digits"},
      {"zz", "hex", "22023 invalid hexadecimal digit: \"z\""},
      {"\\\\", "escape", "5c"},
      {"\\101", "escape", "41"},
      {"\\9", "escape", "22P02 invalid input syntax for type bytea"},
      {"\\", "escape", "22P02 invalid input syntax for type bytea"},
      {"\\777", "escape", "22P02 invalid input syntax for type bytea"},
      {"\xC3\xA9", "escape", "c3a9"},
      {"x", "utf8", "22023 unrecognized encoding: \"utf8\""},
  };
  for (const Case& c : cases) {
    Value r = f_ty_decode(T(c.text), T(c.format));
    std::string got = ok(r) ? hex(value(r)) : sqlstate(r) + " " + message(r);
    EXPECT_EQ(got, c.result) << c.text << " " << c.format;
  }
  // Every byte string survives encode then decode in each format.
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // 512 bytes span several base64 lines, so decoding must also skip the line feeds that encoding
  // put in.
  all += all;
  for (const char* format : {"hex", "escape", "base64"}) {
    Value text = value(f_ty_encode(Value::bytes(all), T(format)));
    EXPECT_EQ(value(f_ty_decode(text, T(format))).bytes_view(), all) << format;
  }
}

TEST(Encodings, UuidVersion4) {
  // Byte 6 keeps its low four bits under a 4, and byte 8 keeps its low six under binary 10: FF
  // becomes 4F and BF, 00 becomes 40 and 80.
  EXPECT_EQ(hex(f_ty_uuid_v4(Value::bytes(std::string(16, '\xFF')))), "ffffffffffff4fffbfffffffffffffff");
  // The seventeenth byte has no effect on the result, which stays 16 bytes long.
  EXPECT_EQ(hex(f_ty_uuid_v4(Value::bytes(std::string(17, '\0')))), "00000000000040008000000000000000");
  Value b64_alphabet_list = f_ty_b64_alphabet();
  // 47 is the character code of the slash that ends the base64 alphabet.
  EXPECT_EQ(show(b64_alphabet_list.items().back()), "47");
}

}  // namespace
