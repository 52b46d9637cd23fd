// The canonical CBOR codec: exact bytes of the encoder, the nodes the decoder
// builds, and the refusals of both with their messages and offsets.
#include <gtest/gtest.h>

#include "tests/value/helpers.h"
#include "value/cbor.h"
#include "value/cbor_detail.h"
#include "value/generated/records.h"
#include "value/node.h"

namespace vt {
namespace {

namespace n = rt::node;

// Built as a raw list with the digits left as text, so a case can hand the encoder a spelling such
// as "007", "+7" or "-0" and see it refused. The helpers below work the same way: what they make
// need not be a valid node.
Value Int(std::string_view d) { return L({T("int"), T(d)}); }
Value Text(std::string_view s) { return L({T("text"), T(s)}); }
// The payload is hexadecimal text, not raw bytes: "AB" stands for the single byte 0xAB. That
// leaves room for the odd-length "abc" among the refusals, and for "AB" and "ab", which are
// different texts but the same key once encoded.
Value Bytes(std::string_view h) { return L({T("bytes"), T(h)}); }
Value Seq(std::initializer_list<Value> items) { return L({T("seq"), L(items)}); }
// Takes pairs as two-item lists and keeps them in the order given, repeats included. Sorting and
// the search for repeated keys are thus left to the encoder under test.
Value Map(std::initializer_list<Value> pairs) { return L({T("map"), L(pairs)}); }
// The tag number is decimal text, so numbers outside the unsigned 64-bit range, such as "-1" and
// 2^64, can be written down and tested as refusals.
Value Tag(std::string_view t, Value c) { return L({T("tagged"), T(t), std::move(c)}); }
Value Float(std::string_view w, std::string_view h) { return L({T("float"), T(w), T(h)}); }

// The expected bytes are upper-case hex with single spaces, the form spaced() gives, so that a
// mismatch prints as readable hex and not as raw bytes.
struct EncodeCase {
  const char* name;
  Value node;
  const char* bytes;
};

// The integer rows sit on the edges where a head changes width: 23 still fits the first byte (17),
// 24 needs one more (18 18), and 2^64 no longer fits a head and becomes tag 2 over nine bytes. A
// negative number is stored as -1 minus itself, so -25 is written as 24 under major type 1: 38 18.
// Map keys sort by their encoded bytes, hence 10 (0A), -1 (20), "b" (61 62), "aa" (62 61 61).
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

// Besides the messages, the rows with two errors fix which one is reported. In "bad pair before
// bad key" the first pair has a bad key and the second has three items, and the arity wins, so the
// shape of the pairs is checked before a key is encoded. A change that reorders these checks
// breaks such rows even if it still refuses the same nodes.
TEST(Encode, RefusesMalformedNodes) {
  Value self = Seq({});
  // The pushed value refers to the same list, so the sequence becomes its own item. The encoder
  // has to stop at the depth limit instead of descending forever. Reference counts cannot free
  // such a cycle, so the clearing at the end of the test must be reached: a fatal assertion added
  // in between would skip it.
  n::payload(self).items().push_back(self);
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
      {"first value in node order fails first",
       Map({L({Text("b"), Int("x")}), L({Text("a"), Bytes("abc")})}), "invalid integer spelling"},
      {"values fail before repeated keys", Map({L({Text("a"), n::null()}), L({Text("a"), Int("x")})}),
       "invalid integer spelling"},
      {"inner repeats before outer ones",
       Map({L({Text("a"), Map({L({Int("1"), n::null()}), L({Int("1"), n::null()})})}), L({Text("a"), n::null()})}),
       "duplicate canonical key"},
      {"key fails before later value", Map({L({Int("01"), n::null()}), L({Text("a"), Int("x")})}),
       "invalid integer spelling"},
      {"self-containing seq", self, "structural depth limit"},
      {"negative zero at 32 bits", Float("f32", "80000000"), "noncanonical float"},
      {"NaN at 64 bits", Float("f64", "7ff8000000000000"), "noncanonical float"},
      {"float arity", L({T("float"), T("f16")}), "float node arity"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(argument_error([&] { rt::encode(c.node); }), c.message) << c.name;
  }
  n::payload(self).items().clear();  // break the cycle
}

// The node is given as show() prints it, so the payload texts, such as the decimal digits of an
// integer or the lower-case hex of bytes, are compared exactly.
struct DecodeCase {
  const char* bytes;
  const char* node;
};

// Rows near the 64-bit edge show where bignums start: 3B with eight FF bytes has the argument
// 2^64-1 and means -1 minus that, which is -2^64 and still a basic integer. One further down,
// -2^64-1, arrives as tag 3.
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
    // Accepted input is canonical, so encoding the node again must give back the very same bytes.
    // This also catches a node that prints correctly but is built in a way the encoder refuses.
    EXPECT_EQ(rt::encode(node), in) << c.bytes;
  }
}

struct RefusedBytes {
  const char* bytes;
  const char* error;
};

// The offsets are part of what is tested. A fault in a head is placed at its first byte, but
// missing argument bytes, a count or a length too large for the input are placed just after that
// byte. In 82 81 01 the outer count of two passes, since two bytes remain; the inner array uses
// both of them, and the missing second item is reported at offset 3. A tag counts as a container
// of one item, so a lone C1 fails on its item count.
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
  // The entry point that takes a value checks its kind first: the text "00" is refused and not
  // read as hex or as its characters.
  EXPECT_EQ(program_error([] { rt::f_decode(Value::text("00")); }), "input must be bytes at offset 0");
}

// Decoded texts carry the same cached facts as texts made any other way.
TEST(Decode, TextsKnowTheirLengthAndForm) {
  // The samples cover an empty text, plain ASCII, characters of two and four bytes, and a text
  // long enough to need a length byte after its head.
  for (const char* t : {"", "abc", "\xC3\xBC" "x", "\xF0\x9F\x98\x80", "a key longer than twenty-four bytes \xC3\xBC"}) {
    Value made = Value::text(t);
    Value read = n::payload(rt::decode(rt::encode(Text(t))));
    EXPECT_EQ(read.text_object().points, made.text_object().points) << t;
    EXPECT_EQ(read.text_object().ascii, made.text_object().ascii) << t;
    // Holds for any text that decodes, because an encoded surrogate such as ED A0 80 is refused as
    // invalid UTF-8.
    EXPECT_FALSE(read.text_object().lone_surrogate);
  }
  // The payload of a bytes node is its hex text, so the two bytes AB CD become the four characters
  // "abcd", and the cached length is 4, not 2.
  Value hex = n::payload(rt::decode(octets("42 AB CD")));
  EXPECT_TRUE(hex.text_object().ascii);
  EXPECT_EQ(hex.text_object().points, 4u);
}

// Equal scalar nodes of one tree are one object, and values that a cache
// could confuse (equal arguments under other majors or widths, equal hashes)
// stay apart: the tree re-encodes to its input. Releasing one tree leaves
// another, with nodes shared the same way, whole.
TEST(Decode, SharesEqualScalarNodesWithinATree) {
  // The positions matter, as the checks below use them as indices. Items 2 to 5 are the confusable
  // ones: -6, the two floats and 5 all carry the argument 5 in their heads and differ just in
  // major type or width. A cache keyed by the argument alone would merge them and change the
  // re-encoded bytes.
  Value doc = Seq({Map({L({Text("k"), Int("5")}), L({Text("t"), Text("word")})}),
                   Map({L({Text("k"), Int("5")}), L({Text("t"), Text("word")})}),
                   Int("-6"), Float("f16", "0005"), Float("f32", "00000005"), Int("5"), Text("k"),
                   Text("a text longer than twenty-four bytes"), Text("a text longer than twenty-four bytes"),
                   L({T("null")}), L({T("bool"), Value::boolean(true)}), L({T("bool"), Value::boolean(false)})});
  std::string bytes = rt::encode(doc);
  Value tree = rt::decode(bytes);
  Value other = rt::decode(bytes);
  EXPECT_EQ(rt::encode(tree), bytes);
  const ValueList& items = n::seq_items(tree);
  // Gives the two-item list of pair `i` in map `map`: [0] is the key, [1] the value. The decoder
  // keeps the sorted order, so pair 0 is "k" and pair 1 is "t" in both maps.
  auto pair = [&](size_t map, size_t i) -> const ValueList& { return n::map_pairs(items[map])[i].items(); };
  EXPECT_TRUE(pair(0, 0)[0].same(pair(1, 0)[0]));  // the key "k"
  EXPECT_TRUE(pair(0, 0)[1].same(pair(1, 0)[1]));  // 5
  EXPECT_TRUE(pair(0, 1)[1].same(pair(1, 1)[1]));  // "word"
  EXPECT_TRUE(items[5].same(pair(0, 0)[1]));
  EXPECT_TRUE(items[6].same(pair(0, 0)[0]));
  // Null and the booleans are shared more widely than the other scalars: the decoder uses the
  // objects that shared_null and shared_boolean return, not ones made for this tree.
  EXPECT_TRUE(items[9].same(n::shared_null()));
  EXPECT_TRUE(items[10].same(n::shared_boolean(true)));
  EXPECT_TRUE(items[11].same(n::shared_boolean(false)));
  for (size_t i : {2, 3, 4}) EXPECT_FALSE(items[i].same(items[5])) << i;
  // Drops the first tree while the second is alive. `items` and what `pair` returns refer into the
  // dropped tree, so they must not be used from here on; the checks that follow read `other`
  // alone.
  tree = Value();
  EXPECT_EQ(rt::encode(other), bytes);
  EXPECT_TRUE(rt::deep_equal(other, doc));
}

// The nodes a decoded tree shares are frozen: a change through one holder
// is refused instead of showing through the others.
TEST(Decode, SharedNodesAreFrozen) {
  Value doc = Seq({Map({L({Text("k"), Int("5")})}), Map({L({Text("k"), Int("5")})}), Int("7")});
  Value tree = rt::decode(rt::encode(doc));
  const ValueList& items = n::seq_items(tree);
  const Value& key = n::pair_key(n::map_pairs(items[0])[0]);
  // Fatal, because the checks below say nothing about sharing unless the two maps really hold one
  // and the same key node.
  ASSERT_TRUE(key.same(n::pair_key(n::map_pairs(items[1])[0])));
  EXPECT_TRUE(rt::is_frozen(key));
  EXPECT_TRUE(rt::is_frozen(n::pair_value(n::map_pairs(items[0])[0])));
  // The integer 7 occurs once in the document, so its node has a single holder and stays open to
  // change, as does the map below, which is a container and not a shared scalar.
  EXPECT_FALSE(rt::is_frozen(items[2]));  // held once
  EXPECT_FALSE(rt::is_frozen(items[0]));
  try {
    rt::r_put(key, Value::native(1), Value::text("other"));
    ADD_FAILURE() << "a shared node changed";
  } catch (const rt::ArgumentError& e) {
    EXPECT_STREQ(e.what(), "shared list cannot change");
  }
  EXPECT_EQ(rt::encode(tree), rt::encode(doc));
}

// The byte 81 opens an array of one item and 80 is an empty array, which counts as a container
// too. So 4095 times 81 plus 80 makes 4096 containers and passes, while 4096 times 81 plus 80
// makes 4097. The refusal points at the head of the container that is one too many, the final 80
// at offset 4096.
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

namespace vt {
namespace {

// Adds `depth` sequences around `inner`, whose own container, if it is one, comes on top:
// nest(Seq({}), 4095) is 4096 containers deep, and nest(Int("1"), 4096) is as well, because a
// plain integer is none.
Value nest(Value inner, int depth) {
  for (int i = 0; i < depth; ++i) inner = L({T("seq"), L({inner})});
  return inner;
}

TEST(Encode, DepthLimitCountsBignumTags) {
  // 4096 nested sequences encode and decode; one more is refused.
  Value ok = nest(Seq({}), 4095);
  EXPECT_EQ(rt::encode(rt::decode(rt::encode(ok))), rt::encode(ok));
  EXPECT_EQ(argument_error([&] { rt::encode(nest(Seq({}), 4096)); }), "structural depth limit");
  // A scalar may stand inside 4096 containers, but an integer beyond 64 bits
  // is a bignum tag there, a 4097th container, so it is refused when written.
  EXPECT_NO_THROW(rt::decode(rt::encode(nest(Int("18446744073709551615"), 4096))));
  // -2^64 is written with the argument 2^64-1 and so needs no tag. The next lower number, -2^64-1,
  // does, and is refused at this same depth below.
  EXPECT_NO_THROW(rt::decode(rt::encode(nest(Int("-18446744073709551616"), 4096))));
  EXPECT_NO_THROW(rt::decode(rt::encode(nest(Int("18446744073709551616"), 4095))));
  EXPECT_EQ(argument_error([&] { rt::encode(nest(Int("18446744073709551616"), 4096)); }), "structural depth limit");
  EXPECT_EQ(argument_error([&] { rt::encode(nest(Int("-18446744073709551617"), 4096)); }), "structural depth limit");
}

// Two kinds of finding are kept apart. Repeated keys are reported when a map closes, but a wrong
// key order shows up only after all input is read, as the first byte where the re-encoding
// differs. In the first row 02 repeats at offset 5 and 01 at offset 7; the smaller key is the one
// reported, hence 7.
TEST(Decode, MapKeysInCanonicalOrder) {
  struct Case {
    const char* bytes;
    const char* error;
  } cases[] = {
      // The smallest repeated key is reported, at its later place.
      {"A4 02 F6 01 F6 02 F6 01 F6", "duplicate canonical map key at offset 7"},
      {"81 A2 02 F6 01 F6", "re-encoding differs at offset 2"},
      // A key is its whole encoding: "b" sorts before "aa", 0 before "a".
      {"A2 62 61 61 F6 61 62 F6", "re-encoding differs at offset 1"},
      {"A2 61 61 F6 00 F6", "re-encoding differs at offset 1"},
      // An inner map out of order inside a key: the keys are compared as read.
      {"A1 A2 02 F6 01 F6 F6", "re-encoding differs at offset 2"},
      // Later failures while reading come before the final comparison.
      {"A2 01 02 00 03 00", "trailing data at offset 5"},
      {"82 A2 01 02 00 03 FF", "reserved or indefinite additional information at offset 6"},
      {"82 A2 01 02 00 03 C2 40", "bignum fits a basic integer at offset 6"},
      // Inner maps close, and are tested for repeats, before outer ones.
      {"A2 01 A2 05 F6 05 F6 01 F6", "duplicate canonical map key at offset 5"},
  };
  for (const auto& c : cases) {
    std::string in = octets(c.bytes);
    EXPECT_EQ(program_error([&] { rt::decode(in); }), c.error) << c.bytes;
  }
  // The encoder sorts a map given as "b", "a", so the decoded tree lists "a" first and differs
  // from the node that went in.
  Value unsorted = Map({L({Text("b"), Int("1")}), L({Text("a"), Int("2")})});
  EXPECT_EQ(show(rt::decode(rt::encode(unsorted))),
            R"(["map", [[["text", "a"], ["int", "2"]], [["text", "b"], ["int", "1"]]]])");
}

// RFC 8949, Appendix A. Deterministic examples decode and re-encode to the
// same bytes; the others (floats wider than needed, other simple values,
// indefinite lengths) are refused.
TEST(Decode, Rfc8949Examples) {
  struct Case {
    const char* bytes;
    const char* error;
  } cases[] = {
      {"00", ""}, {"01", ""}, {"0A", ""}, {"17", ""}, {"18 18", ""}, {"18 19", ""}, {"18 64", ""},
      {"19 03 E8", ""}, {"1A 00 0F 42 40", ""}, {"1B 00 00 00 E8 D4 A5 10 00", ""},
      {"1B FF FF FF FF FF FF FF FF", ""}, {"C2 49 01 00 00 00 00 00 00 00 00", ""},
      {"3B FF FF FF FF FF FF FF FF", ""}, {"C3 49 01 00 00 00 00 00 00 00 00", ""},
      {"20", ""}, {"29", ""}, {"38 63", ""}, {"39 03 E7", ""},
      {"F9 00 00", ""}, {"F9 80 00", ""}, {"F9 3C 00", ""}, {"FB 3F F1 99 99 99 99 99 9A", ""},
      {"F9 3E 00", ""}, {"F9 7B FF", ""}, {"FA 47 C3 50 00", ""}, {"FA 7F 7F FF FF", ""},
      {"FB 7E 37 E4 3C 88 00 75 9C", ""}, {"F9 00 01", ""}, {"F9 04 00", ""}, {"F9 C4 00", ""},
      {"FB C0 10 66 66 66 66 66 66", ""}, {"F9 7C 00", ""}, {"F9 7E 00", ""}, {"F9 FC 00", ""},
      {"FA 7F 80 00 00", "noncanonical float at offset 0"},
      {"FA 7F C0 00 00", "noncanonical float at offset 0"},
      {"FA FF 80 00 00", "noncanonical float at offset 0"},
      {"FB 7F F0 00 00 00 00 00 00", "noncanonical float at offset 0"},
      {"FB 7F F8 00 00 00 00 00 00", "noncanonical float at offset 0"},
      {"FB FF F0 00 00 00 00 00 00", "noncanonical float at offset 0"},
      {"F4", ""}, {"F5", ""}, {"F6", ""},
      {"F7", "unsupported simple value at offset 0"},
      {"F0", "unsupported simple value at offset 0"},
      {"F8 FF", "unsupported simple-value form at offset 0"},
      {"C0 74 32 30 31 33 2D 30 33 2D 32 31 54 32 30 3A 30 34 3A 30 30 5A", ""},
      {"C1 1A 51 4B 67 B0", ""}, {"C1 FB 41 D4 52 D9 EC 20 00 00", ""}, {"D7 44 01 02 03 04", ""},
      {"D8 18 45 64 49 45 54 46", ""},
      {"D8 20 76 68 74 74 70 3A 2F 2F 77 77 77 2E 65 78 61 6D 70 6C 65 2E 63 6F 6D", ""},
      {"40", ""}, {"44 01 02 03 04", ""}, {"60", ""}, {"61 61", ""}, {"64 49 45 54 46", ""},
      {"62 22 5C", ""}, {"62 C3 BC", ""}, {"63 E6 B0 B4", ""}, {"64 F0 90 85 91", ""},
      {"80", ""}, {"83 01 02 03", ""}, {"83 01 82 02 03 82 04 05", ""},
      {"98 19 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 18 18 19", ""},
      {"A0", ""}, {"A2 01 02 03 04", ""}, {"A2 61 61 01 61 62 82 02 03", ""}, {"82 61 61 A1 61 62 61 63", ""},
      {"A5 61 61 61 41 61 62 61 42 61 63 61 43 61 64 61 44 61 65 61 45", ""},
      {"5F 42 01 02 43 03 04 05 FF", "reserved or indefinite additional information at offset 0"},
      {"7F 65 73 74 72 65 61 64 6D 69 6E 67 FF", "reserved or indefinite additional information at offset 0"},
      {"9F FF", "reserved or indefinite additional information at offset 0"},
      {"9F 01 82 02 03 9F 04 05 FF FF", "reserved or indefinite additional information at offset 0"},
      {"9F 01 82 02 03 82 04 05 FF", "reserved or indefinite additional information at offset 0"},
      {"83 01 82 02 03 9F 04 05 FF", "reserved or indefinite additional information at offset 5"},
      {"83 01 9F 02 03 FF 82 04 05", "reserved or indefinite additional information at offset 2"},
      {"BF 61 61 01 61 62 9F 02 03 FF FF", "reserved or indefinite additional information at offset 0"},
      {"82 61 61 BF 61 62 61 63 FF", "reserved or indefinite additional information at offset 3"},
      {"BF 63 46 75 6E F5 63 41 6D 74 21 FF", "reserved or indefinite additional information at offset 0"},
  };
  for (const auto& c : cases) {
    std::string in = octets(c.bytes);
    // An empty error marks a row that must survive the round trip. For floats the width decides:
    // FA 47 C3 50 00 is 100000.0, too large for 16 bits, and is accepted, while FA 7F 80 00 00 is
    // an infinity, which has the 16-bit form F9 7C 00, and is refused.
    if (*c.error == '\0') {
      EXPECT_EQ(rt::encode(rt::decode(in)), in) << c.bytes;
    } else {
      EXPECT_EQ(program_error([&] { rt::decode(in); }), c.error) << c.bytes;
    }
  }
}

// Reading a head gives its major type, its argument, the offset just after it and the low five
// bits of its first byte. For F9 3C 00 read at offset 1 that is 7, 15360 (0x3C00), 4 and 25. The
// offset returned counts from the start of the input, not from the head.
TEST(Head, ReadAndWriteHeads) {
  EXPECT_EQ(show(rt::f_read_head(Value::bytes(octets("1B FF FF FF FF FF FF FF FF")), I(0))),
            "[0, 18446744073709551615, 9, 27]");
  EXPECT_EQ(show(rt::f_read_head(Value::bytes(octets("00 F9 3C 00")), I(1))), "[7, 15360, 4, 25]");
  EXPECT_EQ(program_error([] { rt::f_read_head(Value::bytes(octets("00")), I(1)); }), "truncated item head at offset 1");
  EXPECT_EQ(program_error([] { rt::f_read_head(Value::bytes(octets("F9 00")), I(0)); }),
            "truncated head argument at offset 1");
  struct Case {
    int major;
    Value argument;
    const char* bytes;
  } cases[] = {
      {0, I(0), "00"},          {0, I(23), "17"},          {1, I(24), "38 18"},
      {2, I(255), "58 FF"},     {3, I(256), "79 01 00"},   {4, I(65535), "99 FF FF"},
      {5, I(65536), "BA 00 01 00 00"},                     {6, I(4294967296), "DB 00 00 00 01 00 00 00 00"},
      {7, rt::r_sub(rt::r_shift_left(I(1), I(64)), I(1)), "FB FF FF FF FF FF FF FF FF"},
  };
  // The arguments lie on both sides of the width changes, and a different major type is used in
  // nearly every row, so its three bits are tested along the way: 255 under major type 2 is 40
  // plus 18, then FF.
  for (const auto& c : cases) EXPECT_EQ(spaced(rt::f_head(I(c.major), c.argument).bytes_view()), c.bytes);
  EXPECT_EQ(argument_error([] { rt::f_head(I(0), I(-1)); }), "negative header argument");
  EXPECT_EQ(argument_error([] { rt::f_head(I(0), rt::r_shift_left(I(1), I(64))); }), "unsigned integer does not fit");
  struct IntCase {
    Value n;
    const char* bytes;
  } ints[] = {
      {I(0), "00"},
      {I(-25), "38 18"},
      {rt::r_sub(I(0), rt::r_shift_left(I(1), I(64))), "3B FF FF FF FF FF FF FF FF"},
      {rt::r_shift_left(I(1), I(64)), "C2 49 01 00 00 00 00 00 00 00 00"},
      {rt::r_sub(I(-1), rt::r_shift_left(I(1), I(64))), "C3 49 01 00 00 00 00 00 00 00 00"},
      {I(9007199254740991), "1B 00 1F FF FF FF FF FF FF"},
  };
  // Unlike f_head, f_integer picks the form from the value: major type 0 or 1 while the argument
  // fits 64 bits, and otherwise a bignum. For -2^64-1 the bignum bytes hold 2^64, again -1 minus
  // the number.
  for (const auto& c : ints) EXPECT_EQ(spaced(rt::f_integer(c.n).bytes_view()), c.bytes) << show(c.n);
}

}  // namespace
}  // namespace vt

namespace vt {
namespace {

// The node plain data becomes, built the long way, for comparison.
Value plain_node(const Value& v) {
  switch (v.kind()) {
    case rt::Kind::Null: return n::null();
    case rt::Kind::Bool: return n::boolean(v.as_bool());
    case rt::Kind::Int:
    // Both integer kinds make the same sort of node, so a small number held as a big one, such as
    // rt::r_big(I(5)), is expected to encode exactly like the plain 5.
    case rt::Kind::Big: return n::integer(v);
    case rt::Kind::Text: return n::text(v);
    case rt::Kind::Bytes: return n::bytes(v.bytes_view());
    default: {
      rt::ValueList items;
      for (const Value& item : v.items()) items.push_back(plain_node(item));
      return n::seq(std::move(items));
    }
  }
}

// The buffer starts with a stray "x" that is cut off again, so the results are right only if
// encode_plain_to appends to what is there. `depth` is the number of containers assumed to stand
// around the value already.
std::string plain(const Value& v, size_t depth = 0) {
  std::string out = "x";
  rt::encode_plain_to(out, v, depth);
  return out.substr(1);
}

TEST(Encode, PlainDataWritesTheBytesOfItsNodes) {
  const Value big = rt::r_mul(I(INT64_MAX), I(INT64_MAX));
  const Value cases[] = {
      Value(), Value::boolean(true), I(0), I(-1), I(23), I(24), I(INT64_MIN), I(INT64_MAX),
      rt::r_add(I(INT64_MAX), I(1)), rt::r_sub(I(INT64_MIN), I(1)), big, rt::r_sub(I(0), big),
      T(""), T("héllo"), Value::bytes(std::string("\0\xff", 2)), Value::bytes(""),
      L({}), L({I(1), L({T("a"), Value(), L({})}), Value::bytes("ab")}),
      rt::r_big(I(5)), rt::r_big(I(-5)), rt::r_big(I(0)), rt::r_mul(big, big), L({big, I(20)}),
  };
  for (const Value& v : cases) EXPECT_EQ(spaced(plain(v)), spaced(rt::encode(plain_node(v)))) << show(v);
  // Positive big integers are written from their limbs: around each limb's
  // and byte's edge, 2^k - 1, 2^k and 2^k + 1.
  Value power = I(1);
  for (int k = 1; k <= 200; ++k) {
    power = rt::r_mul(power, I(2));
    // Keeps the exponents that are 7, 0 or 1 modulo 8, such as 63, 64 and 65, plus 100 as one away
    // from a byte edge. The doubling comes before this skip, so `power` is 2^k in every round.
    if (k % 8 > 1 && k % 8 < 7 && k != 100) continue;
    for (const Value& v : {rt::r_sub(power, I(1)), power, rt::r_add(power, I(1))}) {
      EXPECT_EQ(spaced(plain(v)), spaced(rt::encode(plain_node(v)))) << show(v);
      // A second item after the number shows that the writer goes on at the right place once the
      // limbs are written, which the number alone would not.
      EXPECT_EQ(spaced(plain(L({v, I(k)}))), spaced(rt::encode(plain_node(L({v, I(k)}))))) << show(v);
    }
  }
  // A bignum is a container more: it fails where one more cannot stand.
  EXPECT_EQ(spaced(plain(big, rt::cbor::kDepthLimit - 1)).size(), spaced(plain(big)).size());
  EXPECT_EQ(argument_error([&] { plain(big, rt::cbor::kDepthLimit); }), "structural depth limit");
  // An integer within 64 bits is no container, so it may stand even at the limit where the bignum
  // above fails.
  EXPECT_EQ(spaced(plain(I(INT64_MAX), rt::cbor::kDepthLimit)), spaced(plain(I(INT64_MAX))));
}

// encode_plain_within writes the same bytes when they fit, and answers
// null when one byte less is at hand.
TEST(Encode, PlainDataWithinItsRoomOrNone) {
  const Value big = rt::r_mul(I(INT64_MAX), I(INT64_MAX));
  const Value cases[] = {
      Value(), Value::boolean(false), I(-24), I(INT64_MAX), big, T("héllo"), Value::bytes("ab"), L({}),
      L({I(1), T("filler"), Value(), Value::bytes("x"), big, Value::boolean(true)}),
      L({I(1), L({T("a"), Value(), L({})}), Value::bytes("ab")}),
  };
  for (const Value& v : cases) {
    for (size_t depth : {size_t{0}, size_t{3}}) {
      std::string want = plain(v, depth);
      // Exactly as many bytes as the value needs, so the first call must fill the room to its end
      // and return that end.
      std::string room(want.size(), '\0');
      char* end = rt::encode_plain_within(room.data(), room.data() + room.size(), v, depth);
      EXPECT_EQ(end, room.data() + room.size()) << show(v);
      EXPECT_EQ(spaced(room), spaced(want)) << show(v);
      // This attempt gets the same buffer, one byte shorter, so it has to come after the
      // comparison of the bytes written by the first.
      EXPECT_EQ(rt::encode_plain_within(room.data(), room.data() + room.size() - 1, v, depth), nullptr) << show(v);
    }
  }
  // Failures are met however little room there is.
  char none = 0;
  // With no room at all even the list head does not fit, yet the surrogate inside must still raise
  // its error. Were null returned here, a caller would take bad data for a lack of space.
  for (const Value& bad : {L({I(1), T("\xED\xA0\x80")}), L({L({T("\xED\xA0\x80")})}), T("\xED\xA0\x80")}) {
    EXPECT_EQ(argument_error([&] { rt::encode_plain_within(&none, &none, bad, 0); }), "invalid Unicode scalar");
  }
  Value deep = L({});
  for (int i = 0; i < 4095; ++i) deep = L({deep});
  // `deep` is 4096 lists, which is allowed on its own; one container assumed around it makes 4097.
  EXPECT_EQ(argument_error([&] { rt::encode_plain_within(&none, &none, deep, 1); }), "structural depth limit");
  EXPECT_EQ(argument_error([&] { rt::encode_plain_within(&none, &none, L({}), 4096); }), "structural depth limit");
}

TEST(Encode, PlainDataFailsAsItsNodesWould) {
  Value deep = L({});
  for (int i = 0; i < 4095; ++i) deep = L({deep});
  EXPECT_EQ(plain(deep), rt::encode(plain_node(deep)));
  EXPECT_EQ(argument_error([&] { plain(deep, 1); }), "structural depth limit");
  // Four times INT64_MAX is 2^65-4, beyond 64 bits, so it is written as a bignum, whose tag is the
  // container too many at depth 4096. INT64_MIN in the next check needs no tag and passes.
  EXPECT_EQ(argument_error([&] { plain(rt::r_mul(I(INT64_MAX), I(4)), 4096); }), "structural depth limit");
  EXPECT_NO_THROW(plain(I(INT64_MIN), 4096));
  EXPECT_EQ(argument_error([&] { plain(L({I(1), T("\xED\xA0\x80")})); }), "invalid Unicode scalar");
}

}  // namespace
}  // namespace vt

namespace vt {
namespace {

// The bytes of {"rows": <value>, "other": <value>}, the value given as hex.
std::string under_rows(std::string_view value_hex) {
  // The same value stands under both keys, so a test sees in one tree that "rows" is taken while
  // the copy under "other" stays as nodes. The keys are in canonical order, because the length in
  // the head (64 before 65) decides before the letters do.
  return octets("A2 64 72 6F 77 73 " + std::string(value_hex) + " 65 6F 74 68 65 72 " + std::string(value_hex));
}

// The tree with the "rows" value replaced by an empty sequence node.
Value rows_emptied(const Value& tree) {
  // Builds the tree that decode_taking should leave behind, from what the ordinary decoder gives:
  // the other pairs pass through untouched and the key "rows" keeps its place.
  rt::ValueList pairs;
  for (const Value& pair : n::map_pairs(tree)) {
    const bool rows = n::payload(n::pair_key(pair)).text_view() == "rows";
    pairs.push_back(L({n::pair_key(pair), rows ? n::seq({}) : n::pair_value(pair)}));
  }
  return n::map(std::move(pairs));
}

TEST(Decode, TakenArraysAreTheirPlainData) {
  const Value big = rt::r_mul(I(INT64_MAX), I(INT64_MAX));
  // Inner arrays of every length around those a list holds in its own
  // block, and nested deep.
  Value inner = L({});
  for (int64_t n : {1, 2, 3, 4, 63, 64, 65, 300}) {
    Value items = L({});
    // Mixes texts among the integers, so that an array is not of one kind throughout: for a length
    // of 3 the items are "t", 1, 2.
    for (int64_t i = 0; i < n; ++i) items.items().push_back(i % 5 == 0 ? T("t") : I(i));
    inner.items().push_back(L({I(n), items}));
  }
  Value deep = L({I(0)});
  for (int i = 0; i < 200; ++i) deep = L({I(i), deep, L({})});
  inner.items().push_back(deep);
  struct Case {
    const char* name;
    Value data;
    bool taken;
  };
  const Case cases[] = {
      {"empty list", L({}), true},
      {"rows of every plain kind",
       L({L({I(1), L({T("héllo"), Value(), Value::boolean(true), Value::boolean(false), Value::bytes(std::string("\0\xff", 2))})}),
          L({I(2), L({I(INT64_MIN), I(INT64_MAX), rt::r_add(I(INT64_MAX), I(1)), I(-1), L({L({}), T("")})})})}),
       true},
      {"integers beyond 64 bits", L({big, rt::r_sub(I(0), big), rt::r_sub(I(INT64_MIN), I(1)),
                                     rt::r_add(I(INT64_MAX), rt::r_add(I(INT64_MAX), I(2)))}),
       true},
      {"inner arrays long, short and deep", inner, true},
      {"a text, not a list", T("rows"), false},
      {"an integer, not a list", I(7), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = under_rows(spaced(rt::encode(plain_node(c.data))));
    rt::ValueList taken;
    const Value tree = rt::decode_taking(bytes, "rows", taken);
    const Value whole = rt::decode(bytes);
    // When the value under "rows" is no array, nothing is taken and the tree must be the one
    // decode builds.
    if (!c.taken) {
      EXPECT_TRUE(taken.empty());
      EXPECT_EQ(show(tree), show(whole));
      continue;
    }
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(show(rt::rec::taken_array::data(taken[0])), show(c.data));
    // The record keeps the very node that now stands empty in the tree, not an equal one, so a
    // caller can tell which place in the tree the data came from.
    EXPECT_TRUE(rt::rec::taken_array::node(taken[0]).same(*n::map_find(tree, "rows")));
    EXPECT_EQ(show(tree), show(rows_emptied(whole)));
  }
}

// Each item of a taken array goes to the caller as soon as it is read, in
// order and once, with the arrays taken before it already in `taken`; the
// array keeps what the caller leaves. Items of an array that turns out not
// to be plain data are dropped with it, and the tree is decode's.
TEST(Decode, TakenItemsAreHandedOverAsTheyAreRead) {
  struct Seen {
    rt::ValueList* taken;
    std::vector<std::string> items;
    static void each(Value& item, void* context) {
      auto& s = *static_cast<Seen*>(context);
      // Records how many arrays were complete when the item arrived, then the item itself: "0:2"
      // is the item 2, read before any array was finished. It is noted before the reshaping below
      // changes it.
      s.items.push_back(std::to_string(s.taken->size()) + ":" + show(item));
      // Reshaped in place: a list gives way to its first item, the rest stays.
      if (item.is_list() && !item.items().empty()) item = Value(item.items().front());
    }
  };
  const Value data = L({L({I(1), L({T("a"), Value()})}), I(2), L({}), L({L({I(3)}), T("b")})});
  const std::string bytes = under_rows(spaced(rt::encode(plain_node(data))));
  rt::ValueList taken;
  Seen seen{&taken, {}};
  const Value tree = rt::decode_taking(bytes, "rows", taken, &Seen::each, &seen);
  std::vector<std::string> expected;
  for (const Value& item : data.items()) expected.push_back("0:" + show(item));
  EXPECT_EQ(seen.items, expected) << "only the array's own items, nested ones never";
  ASSERT_EQ(taken.size(), 1u);
  // What the array keeps after the callback: [1, ["a", null]] has become 1, [[3], "b"] has become
  // [3], and the integer 2 and the empty list were left alone.
  EXPECT_EQ(show(rt::rec::taken_array::data(taken[0])), show(L({I(1), I(2), L({}), L({I(3)})})));
  EXPECT_EQ(show(tree), show(rows_emptied(rt::decode(bytes))));

  // A second taken array is read with the first already in `taken`.
  const std::string two = octets("A2 64 72 6F 77 73 81 01 65 74 61 62 6C 65 A1 64 72 6F 77 73 81 02");
  seen.items.clear();
  // The input is {"rows": [1], "table": {"rows": [2]}}, so the key is matched inside a nested map
  // as well. `taken` still holds the array of the call before, yet the first item is expected with
  // a count of 0: decode_taking must start by emptying the list.
  rt::decode_taking(two, "rows", taken, &Seen::each, &seen);
  EXPECT_EQ(seen.items, (std::vector<std::string>{"0:1", "1:2"}));

  // A map after two plain items: the array is read as nodes.
  const std::string mixed = under_rows("83 01 02 A0");
  seen.items.clear();
  EXPECT_EQ(show(rt::decode_taking(mixed, "rows", taken, &Seen::each, &seen)), show(rt::decode(mixed)));
  EXPECT_TRUE(taken.empty());
}

// A float, a map or a tag inside the array leaves it to the node decoder,
// and bytes decode refuses fail the same way at the same offset.
TEST(Decode, TakingRefusesWhatDecodeRefuses) {
  const char* kept[] = {"82 01 F9 3C 00", "81 A1 01 02", "81 C1 00"};
  for (const char* value : kept) {
    rt::ValueList taken;
    const std::string bytes = under_rows(value);
    EXPECT_EQ(show(rt::decode_taking(bytes, "rows", taken)), show(rt::decode(bytes))) << value;
    EXPECT_TRUE(taken.empty()) << value;
  }
  const char* refused[] = {
      "A1 64 72 6F 77 73 82 18 17 01", "A1 64 72 6F 77 73 81 61 FF", "A1 64 72 6F 77 73 83 01",
      "A1 64 72 6F 77 73 81 63 ED A0 80", "A1 64 72 6F 77 73 81 62 61", "A1 64 72 6F 77 73 81 F7",
      // Bignums that are not canonical.
      "A1 64 72 6F 77 73 81 C2 48 01 00 00 00 00 00 00 00", "A1 64 72 6F 77 73 81 C3 49 00 01 00 00 00 00 00 00 00",
      "A1 64 72 6F 77 73 81 C2 01", "A1 64 72 6F 77 73 81 C2 49 01 00",
      // Keys out of order around a taken array: the re-encoding finds them.
      "A2 64 72 6F 77 73 81 01 61 61 01", "A2 64 72 6F 77 73 81 01 64 72 6F 77 73 81 01",
  };
  std::string deep = octets("A1 64 72 6F 77 73");
  // The map around "rows" is a container as well, so this nesting passes the limit inside the
  // array being taken, where the depth must be counted from the outside of the whole input.
  deep += std::string(4096, '\x81') + '\x80';
  std::vector<std::string> inputs{deep};
  for (const char* hex : refused) inputs.push_back(octets(hex));
  for (const std::string& bytes : inputs) {
    rt::ValueList taken;
    // The expected message comes from decode itself, so the two decoders are held to each other,
    // offsets included, and not to a table.
    const std::string expected = program_error([&] { rt::decode(bytes); });
    // Without this check, an input that both decoders accept would compare two empty messages and
    // pass unnoticed.
    EXPECT_NE(expected, "");
    EXPECT_EQ(program_error([&] { rt::decode_taking(bytes, "rows", taken); }), expected) << spaced(bytes.substr(0, 16));
  }
}

}  // namespace
}  // namespace vt
