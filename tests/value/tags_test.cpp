// Fixed tags and typed arrays. Each case is a tag number over content bytes:
// the decoder must accept or refuse the tag item at the tag's head, and the
// encoder must refuse the very same node with the same message, so that
// nothing is written that cannot be read back.
#include <gtest/gtest.h>

#include "tests/value/helpers.h"
#include "value/cbor.h"
#include "value/node.h"

namespace vt {
namespace {

// Neither text field carries an offset or a tag head: the test builds the head from the number and
// appends the offset where one is due, so a row can't disagree with itself about either.
struct TagCase {
  uint64_t tag;
  const char* content;  // the enclosed item's bytes
  const char* message;  // "" when the tag is valid
};

// In the rows for 40 the product of the extents must equal the element count: 2 by 3 takes six
// one-byte elements and refuses five. An extent may exceed 64 bits, so 0 by 2^64 matches an empty
// array while 2 by 2^64 doesn't. In the rows for 70107, mask 05 over three elements marks the
// first and third as present, so the second must be zero. Mask 07 leaves nothing missing and is
// refused as redundant, and 0D sets a bit beyond the third element.
const TagCase kTagCases[] = {
    {4, "82 01 02", ""},
    {4, "82 20 C2 49 01 00 00 00 00 00 00 00 00", ""},
    {4, "82 01 F9 3C 00", "wrong tag payload kind"},
    {4, "83 01 02 03", "tag requires two items"},
    {4, "01", "wrong tag payload kind"},
    {70100, "61 78", ""},
    {70100, "01", "wrong tag payload kind"},
    {70102, "40", "wrong tag payload kind"},
    {70103, "61 61", ""},
    {70106, "6A 32 30 32 34 2D 30 31 2D 30 32", ""},
    {70101, "82 80 01", ""},
    {70101, "82 82 DA 00 01 11 D4 61 61 DA 00 01 11 D6 61 62 F6", ""},
    {70101, "82 81 DA 00 01 11 D7 61 61 01", "annotation must be a symbol or identifier"},
    {70101, "82 81 61 61 01", "wrong tag payload kind"},
    {70101, "82 A0 01", "wrong tag payload kind"},
    {70101, "81 80", "tag requires two items"},
    {70104, "82 66 73 68 61 32 35 36 41 00", ""},
    {70104, "82 61 61 61 61", "wrong tag payload kind"},
    {70104, "82 41 00 41 00", "wrong tag payload kind"},
    {70105, "82 61 61 A0", ""},
    {70105, "82 01 A0", "wrong tag payload kind"},
    {1, "00", ""},
    {5, "80", ""},
    {55799, "F6", ""},
    {1040, "40", "unsupported typed-array tag or wrapper order"},
    {68, "40", "unsupported typed-array tag or wrapper order"},
    {69, "F6", "unsupported typed-array tag or wrapper order"},
    {83, "40", "unsupported typed-array tag or wrapper order"},
    {87, "40", "unsupported typed-array tag or wrapper order"},
    {65, "43 01 02 03", "partial typed-array element"},
    {65, "40", ""},
    {75, "48 FF FF FF FF FF FF FF FF", ""},
    {64, "61 61", "wrong tag payload kind"},
    {80, "42 7E 00", ""},
    {80, "42 7E 01", "noncanonical typed-array NaN"},
    {81, "48 7F C0 00 00 7F 80 00 00", ""},
    {81, "44 7F C0 00 01", "noncanonical typed-array NaN"},
    {81, "44 FF C0 00 00", "noncanonical typed-array NaN"},
    {82, "48 7F F8 00 00 00 00 00 00", ""},
    {40, "82 82 02 03 D8 40 46 01 02 03 04 05 06", ""},
    {40, "82 82 02 03 D8 40 45 01 02 03 04 05", "shape does not match element count"},
    {40, "82 81 06 D8 40 46 01 02 03 04 05 06", "shape requires at least two extents"},
    {40, "82 82 02 22 D8 40 46 01 02 03 04 05 06", "negative extent"},
    {40, "82 82 02 61 33 D8 40 46 01 02 03 04 05 06", "wrong tag payload kind"},
    {40, "82 82 00 05 D8 40 40", ""},
    {40, "82 82 00 C2 49 01 00 00 00 00 00 00 00 00 D8 40 40", ""},
    {40, "82 82 02 C2 49 01 00 00 00 00 00 00 00 00 D8 40 40", "shape does not match element count"},
    {40, "82 82 02 03 46 01 02 03 04 05 06", "wrong tag payload kind"},
    {40, "82 82 01 01 C1 41 00", "unsupported typed-array tag or wrapper order"},
    {40, "82 82 01 01 D8 28 82 82 01 01 D8 40 41 00", "unsupported typed-array tag or wrapper order"},
    {40, "82 82 01 01 DA 00 01 11 DB 82 41 00 D8 40 41 00", "unsupported typed-array tag or wrapper order"},
    {70107, "82 41 05 D8 40 43 0A 00 0C", ""},
    {70107, "82 41 05 D8 40 43 0A 01 0C", "missing element has nonzero bits"},
    {70107, "82 41 07 D8 40 43 0A 00 0C", "redundant validity mask"},
    {70107, "82 41 0D D8 40 43 0A 00 0C", "nonzero mask padding"},
    {70107, "82 42 05 00 D8 40 43 0A 00 0C", "mask length mismatch"},
    {70107, "82 40 D8 40 40", "redundant validity mask"},
    {70107, "82 61 61 D8 40 40", "wrong tag payload kind"},
    {70107, "82 41 01 D8 28 82 82 01 02 D8 51 48 3F 80 00 00 00 00 00 00", ""},
    {70107, "82 41 00 DA 00 01 11 DB 82 41 00 D8 40 41 00", "unsupported typed-array tag or wrapper order"},
};

// Major type 6 marks a tag, and the number takes its shortest form: 4 gives C4, 64 gives D8 40 and
// 70107 gives DA 00 01 11 DB.
std::string head(uint64_t tag) {
  // The string copies the bytes while the temporary value behind the view is still alive;
  // returning the view itself could leave it dangling.
  return std::string(rt::f_head(I(6), rt::unsigned_integer(tag)).bytes_view());
}

TEST(Tags, DecoderAndEncoderApplyTheSameContentRules) {
  for (const auto& c : kTagCases) {
    // The content is also decoded alone, outside any expectation, so it must be valid by itself. A
    // row whose fault lies in a nested tag would throw there; such inputs belong in
    // InnerTagsFailFirstAtTheirOwnOffset.
    std::string content = octets(c.content);
    std::string bytes = head(c.tag) + content;
    std::string where = std::to_string(c.tag) + " over " + c.content;
    // The node the bytes stand for, built without the rules of the tag.
    Value node = rt::node::tagged(c.tag, rt::decode(content));
    if (*c.message == '\0') {
      EXPECT_EQ(show(rt::decode(bytes)), show(node)) << where;
      // Exact equality means a valid row must already be spelled the way the encoder writes it,
      // with shortest heads for instance.
      EXPECT_EQ(rt::encode(node), bytes) << where;
    } else {
      // The outer tag's head is the first byte of the input, hence offset 0 for each refused row.
      // The encoder has no input position to report, so its message is compared bare.
      EXPECT_EQ(program_error([&] { rt::decode(bytes); }), std::string(c.message) + " at offset 0") << where;
      EXPECT_EQ(argument_error([&] { rt::encode(node); }), c.message) << where;
    }
  }
}

// The content is a big-endian magnitude n: C2 stands for n and C3 for -1 - n, so 01 and eight zero
// bytes give 2^64 and -2^64 - 1. Eight FF bytes still fit the 64-bit argument of a plain integer
// and are refused, as is the empty string. Nine bytes starting with 00 report the leading zero,
// although their value would fit too.
TEST(Tags, BignumsBecomeIntNodes) {
  struct Case {
    const char* bytes;
    const char* result;
  } cases[] = {
      {"C2 49 01 00 00 00 00 00 00 00 00", R"(["int", "18446744073709551616"])"},
      {"C3 49 01 00 00 00 00 00 00 00 00", R"(["int", "-18446744073709551617"])"},
      {"C2 48 FF FF FF FF FF FF FF FF", "bignum fits a basic integer at offset 0"},
      {"C2 40", "bignum fits a basic integer at offset 0"},
      {"C3 49 00 FF FF FF FF FF FF FF FF", "leading zero in bignum at offset 0"},
      {"C2 61 61", "wrong tag payload kind at offset 0"},
      {"82 00 C2 80", "wrong tag payload kind at offset 2"},
  };
  for (const auto& c : cases) {
    std::string in = octets(c.bytes);
    std::string error = program_error([&] { rt::decode(in); });
    // An empty error means the first decode succeeded, so the input is decoded again for its
    // value. One column can therefore hold either a shown node or a message.
    EXPECT_EQ(error.empty() ? show(rt::decode(in)) : error, c.result) << c.bytes;
  }
}

// Offsets count from the start of the whole input. In the first case the outer head takes bytes 0
// to 4, the array head byte 5 and the mask bytes 6 and 7, so the inner tag stands at 8. Its second
// element is also masked out yet nonzero, which would break the outer rule; the NaN message shows
// that the inner tag is checked before the outer one.
TEST(Tags, InnerTagsFailFirstAtTheirOwnOffset) {
  struct Case {
    const char* bytes;
    const char* error;
  } cases[] = {
      {"DA 00 01 11 DB 82 41 01 D8 50 44 7E 00 7E 01", "noncanonical typed-array NaN at offset 8"},
      {"D8 28 82 82 01 01 D8 41 41 00", "partial typed-array element at offset 6"},
      {"DA 00 01 11 D5 82 81 DA 00 01 11 D4 01 F6", "wrong tag payload kind at offset 7"},
  };
  for (const auto& c : cases) {
    std::string in = octets(c.bytes);
    EXPECT_EQ(program_error([&] { rt::decode(in); }), c.error) << c.bytes;
  }
}

TEST(Tags, PublicOperationsReportTheGivenOffset) {
  Value masked = rt::decode(octets("DA 00 01 11 DB 82 41 05 D8 40 43 0A 00 0C"));
  // A valid masked array is not itself a typed array: the result is null, not an error.
  EXPECT_TRUE(rt::f_typed_array(masked, I(0)).is_null());
  // Building the node directly skips the tag's rules, so a shape of six over five elements gets as
  // far as f_typed_array.
  Value shaped_wrong = rt::node::tagged(40, rt::decode(octets("82 82 02 03 D8 40 45 01 02 03 04 05")));
  EXPECT_EQ(program_error([&] { rt::f_typed_array(shaped_wrong, I(12)); }),
            "shape does not match element count at offset 12");
  EXPECT_EQ(program_error([] { rt::f_make_tag(I(4), rt::node::null(), I(5)); }), "wrong tag payload kind at offset 5");
  // Making tag 2 applies the bignum conversion as decoding does, so the result is an integer node
  // and not a tagged one.
  EXPECT_EQ(show(rt::f_make_tag(I(2), rt::node::bytes(octets("01 00 00 00 00 00 00 00 00")), I(0))),
            R"(["int", "18446744073709551616"])");
  // 2^64 is one more than a 64-bit tag number can hold, so the tag must travel as an
  // arbitrary-size integer and still print exactly.
  Value big_tag = rt::r_shift_left(I(1), I(64));
  EXPECT_EQ(show(rt::f_make_tag(big_tag, rt::node::null(), I(0))), R"(["tagged", "18446744073709551616", ["null"]])");

  Value pair = rt::decode(octets("82 01 02"));
  // The check hands back the node's own payload, not a rebuilt list.
  EXPECT_TRUE(rt::f_two_items(pair, I(0)).same(rt::node::payload(pair)));
  EXPECT_EQ(program_error([] { rt::f_two_items(rt::decode(octets("81 01")), I(3)); }),
            "tag requires two items at offset 3");
  // A node that isn't an array fails on its kind, before there are items to count.
  EXPECT_EQ(program_error([] { rt::f_two_items(rt::node::null(), I(3)); }), "wrong tag payload kind at offset 3");
  EXPECT_EQ(rt::f_payload(rt::node::text("x"), T("text"), I(0)).text_view(), "x");
  EXPECT_EQ(program_error([] { rt::f_payload(rt::node::text("x"), T("bytes"), I(9)); }),
            "wrong tag payload kind at offset 9");
  // The kind matches here, so the call would otherwise succeed: the offset is checked even when no
  // diagnostic needs it, and a negative one is an argument error, not a program error.
  EXPECT_EQ(argument_error([] { rt::f_payload(rt::node::text("x"), T("text"), I(-1)); }),
            "negative diagnostic offset");
}

}  // namespace
}  // namespace vt
