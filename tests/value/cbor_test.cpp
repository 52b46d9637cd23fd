// The canonical CBOR codec: exact bytes of the encoder, the nodes the decoder
// builds, and the refusals of both with their messages and offsets.
#include <gtest/gtest.h>

#include "tests/value/helpers.h"
#include "value/cbor.h"
#include "value/node.h"

namespace vt {
namespace {

namespace n = rt::node;

Value Int(std::string_view d) { return L({T("int"), T(d)}); }
Value Text(std::string_view s) { return L({T("text"), T(s)}); }
Value Bytes(std::string_view h) { return L({T("bytes"), T(h)}); }
Value Seq(std::initializer_list<Value> items) { return L({T("seq"), L(items)}); }
Value Map(std::initializer_list<Value> pairs) { return L({T("map"), L(pairs)}); }
Value Tag(std::string_view t, Value c) { return L({T("tagged"), T(t), std::move(c)}); }
Value Float(std::string_view w, std::string_view h) { return L({T("float"), T(w), T(h)}); }

struct EncodeCase {
  const char* name;
  Value node;
  const char* bytes;
};

TEST(Encode, WritesCanonicalBytes) {
  const EncodeCase cases[] = {
      {"map sorted by key", Map({L({Text("b"), Seq({Int("1"), n::null()})}), L({Text("a"), n::boolean(true)})}),
       "A2 61 61 F5 61 62 82 01 F6"},
      {"null", n::null(), "F6"},
      {"false", n::boolean(false), "F4"},
      {"zero", Int("0"), "00"},
      {"23", Int("23"), "17"},
      {"24", Int("24"), "18 18"},
      {"256", Int("256"), "19 01 00"},
      {"65536", Int("65536"), "1A 00 01 00 00"},
      {"2^32", Int("4294967296"), "1B 00 00 00 01 00 00 00 00"},
      {"2^64-1", Int("18446744073709551615"), "1B FF FF FF FF FF FF FF FF"},
      {"2^64", Int("18446744073709551616"), "C2 49 01 00 00 00 00 00 00 00 00"},
      {"-1", Int("-1"), "20"},
      {"-25", Int("-25"), "38 18"},
      {"-2^64", Int("-18446744073709551616"), "3B FF FF FF FF FF FF FF FF"},
      {"-2^64-1", Int("-18446744073709551617"), "C3 49 01 00 00 00 00 00 00 00 00"},
      {"text a", Text("a"), "61 61"},
      {"text u-umlaut counts bytes", Text("\xC3\xBC"), "62 C3 BC"},
      {"24 characters", Text("abcdefghijklmnopqrstuvwx"),
       "78 18 61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F 70 71 72 73 74 75 76 77 78"},
      {"empty bytes", Bytes(""), "40"},
      {"upper-case hex", Bytes("AB"), "41 AB"},
      {"empty seq", Seq({}), "80"},
      {"empty map", Map({}), "A0"},
      {"symbol", Tag("70100", Text("x")), "DA 00 01 11 D4 61 78"},
      {"open tag", Tag("1", Int("0")), "C1 00"},
      {"canonical NaN", Float("f16", "7e00"), "F9 7E 00"},
      {"NaN upper case", Float("f16", "7E00"), "F9 7E 00"},
      {"key order by encoding", Map({L({Text("aa"), Int("1")}), L({Text("b"), Int("2")}), L({Int("-1"), Int("3")}),
                                     L({Int("10"), Int("4")})}),
       "A4 0A 04 20 03 61 62 02 62 61 61 01"},
      {"mixed key kinds", Map({L({Seq({}), n::null()}), L({Text("a"), n::null()}), L({Int("0"), n::null()})}),
       "A3 00 F6 61 61 F6 80 F6"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(spaced(rt::encode(c.node)), c.bytes) << c.name;
  }
}

struct RefusedNode {
  const char* name;
  Value node;
  const char* message;
};

TEST(Encode, RefusesMalformedNodes) {
  Value self = Seq({});
  self.items()[1].items().push_back(self);
  const RefusedNode cases[] = {
      {"empty node", L({}), "empty node"},
      {"no payload", L({T("seq")}), "wrong node arity"},
      {"seq of text", L({T("seq"), T("x")}), "sequence payload must be a list"},
      {"map of text", L({T("map"), T("x")}), "map payload must be a list"},
      {"kind boolean", L({Value::boolean(true)}), "node kind must be text"},
      {"bytes as node", Value::bytes("x"), "node must be a list"},
      {"bool of text", L({T("bool"), T("true")}), "expected boolean"},
      {"leading zero", Int("007"), "invalid integer spelling"},
      {"plus sign", Int("+7"), "invalid integer spelling"},
      {"minus zero", Int("-0"), "invalid integer spelling"},
      {"int of number", L({T("int"), I(7)}), "expected text"},
      {"odd hex", Bytes("abc"), "invalid hexadecimal bytes"},
      {"absent", n::absent(), "unsupported value kind"},
      {"list kind", L({T("list")}), "unsupported value kind"},
      {"bignum tag", Tag("2", Bytes("01")), "bignum tags require int nodes"},
      {"bignum tag 3", Tag("3", Bytes("01")), "bignum tags require int nodes"},
      {"negative tag", Tag("-1", n::null()), "negative header argument"},
      {"tag of 2^64", Tag("18446744073709551616", n::null()), "unsigned integer does not fit"},
      {"duplicate keys", Map({L({Bytes("AB"), n::null()}), L({Bytes("ab"), n::null()})}), "duplicate canonical key"},
      {"bad pair before bad key", Map({L({Int("x"), n::null()}), L({Int("1"), n::null(), n::null()})}),
       "wrong node arity"},
      {"pair not a list", Map({T("x")}), "node must be a list"},
      {"self-containing seq", self, "structural depth limit"},
      {"negative zero at 32 bits", Float("f32", "80000000"), "noncanonical float"},
      {"NaN at 64 bits", Float("f64", "7ff8000000000000"), "noncanonical float"},
      {"float arity", L({T("float"), T("f16")}), "float node arity"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(argument_error([&] { rt::encode(c.node); }), c.message) << c.name;
  }
  self.items()[1].items().clear();  // break the cycle
}

struct DecodeCase {
  const char* bytes;
  const char* node;
};

TEST(Decode, BuildsCanonicalNodes) {
  const DecodeCase cases[] = {
      {"00", R"(["int", "0"])"},
      {"20", R"(["int", "-1"])"},
      {"3B FF FF FF FF FF FF FF FF", R"(["int", "-18446744073709551616"])"},
      {"1B 00 00 00 01 00 00 00 00", R"(["int", "4294967296"])"},
      {"C2 49 01 00 00 00 00 00 00 00 00", R"(["int", "18446744073709551616"])"},
      {"C3 49 01 00 00 00 00 00 00 00 00", R"(["int", "-18446744073709551617"])"},
      {"F4", R"(["bool", false])"},
      {"F5", R"(["bool", true])"},
      {"F6", R"(["null"])"},
      {"F9 7E 00", R"(["float", "f16", "7e00"])"},
      {"F9 3C 00", R"(["float", "f16", "3c00"])"},
      {"F9 7C 00", R"(["float", "f16", "7c00"])"},
      {"63 EF BB BF", "[\"text\", \"\xEF\xBB\xBF\"]"},
      {"40", R"(["bytes", ""])"},
      {"42 AB CD", R"(["bytes", "abcd"])"},
      {"60", R"(["text", ""])"},
      {"A2 00 F6 61 61 F6", R"(["map", [[["int", "0"], ["null"]], [["text", "a"], ["null"]]]])"},
      {"C1 00", R"(["tagged", "1", ["int", "0"]])"},
      {"82 01 80", R"(["seq", [["int", "1"], ["seq", []]]])"},
  };
  for (const auto& c : cases) {
    std::string in = octets(c.bytes);
    Value node = rt::decode(in);
    EXPECT_EQ(show(node), c.node) << c.bytes;
    EXPECT_EQ(rt::encode(node), in) << c.bytes;
  }
}

struct RefusedBytes {
  const char* bytes;
  const char* error;
};

TEST(Decode, RefusesWithMessageAndOffset) {
  const RefusedBytes cases[] = {
      {"", "truncated item head at offset 0"},
      {"18 17", "nonminimal head at offset 0"},
      {"19 00 FF", "nonminimal head at offset 0"},
      {"1B 00 00 00 00 FF FF FF FF", "nonminimal head at offset 0"},
      {"1F", "reserved or indefinite additional information at offset 0"},
      {"5F", "reserved or indefinite additional information at offset 0"},
      {"7F", "reserved or indefinite additional information at offset 0"},
      {"9F", "reserved or indefinite additional information at offset 0"},
      {"BF", "reserved or indefinite additional information at offset 0"},
      {"FF", "reserved or indefinite additional information at offset 0"},
      {"F7", "unsupported simple value at offset 0"},
      {"F0", "unsupported simple value at offset 0"},
      {"F8 20", "unsupported simple-value form at offset 0"},
      {"F8", "truncated head argument at offset 1"},
      {"FA 3F 80 00 00", "noncanonical float at offset 0"},
      {"FA 7F C0 00 00", "noncanonical float at offset 0"},
      {"01 01", "trailing data at offset 1"},
      {"82 01", "declared item count exceeds remaining bytes at offset 1"},
      {"83 01", "declared item count exceeds remaining bytes at offset 1"},
      {"82 81 01", "truncated item head at offset 3"},
      {"62 61", "declared string length exceeds remaining bytes at offset 1"},
      {"61 FF", "invalid UTF-8 in text payload at offset 1"},
      {"62 C0 80", "invalid UTF-8 in text payload at offset 1"},
      {"63 ED A0 80", "invalid UTF-8 in text payload at offset 1"},
      {"A2 01 02 01 03", "duplicate canonical map key at offset 3"},
      {"A2 01 02 00 03", "re-encoding differs at offset 1"},
      {"C2 48 01 00 00 00 00 00 00 00", "bignum fits a basic integer at offset 0"},
      {"C2 49 00 01 00 00 00 00 00 00 00", "leading zero in bignum at offset 0"},
      {"C2 01", "wrong tag payload kind at offset 0"},
      {"C4 83 01 02 03", "tag requires two items at offset 0"},
      {"C1", "declared item count exceeds remaining bytes at offset 1"},
      {"1A 00 01", "truncated head argument at offset 1"},
  };
  for (const auto& c : cases) {
    std::string in = octets(c.bytes);
    EXPECT_EQ(program_error([&] { rt::decode(in); }), c.error) << c.bytes;
  }
  EXPECT_EQ(program_error([] { rt::f_decode(Value::text("00")); }), "input must be bytes at offset 0");
}

TEST(Decode, NestingStopsAt4096Containers) {
  std::string ok(4095, '\x81');
  ok.push_back('\x80');
  EXPECT_EQ(rt::encode(rt::decode(ok)), ok);
  std::string deep(4096, '\x81');
  deep.push_back('\x80');
  EXPECT_EQ(program_error([&] { rt::decode(deep); }), "structural depth limit at offset 4096");
}

}  // namespace
}  // namespace vt
