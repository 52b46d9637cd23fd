// The digests as functions over runtime values: messages as byte strings or
// octet lists, names compared exactly, the SHA-2 frames from any start, the
// compression step PBKDF2 relies on, the byte and word routines, the
// constant tables and the refusals of misuse.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "digest/digest.h"
#include "digest/values.h"
#include "value/runtime.h"

namespace pg_library {
namespace {

using digest::Algorithm;
using digest::digest;
using digest::hmac;
using rt::Value;
using rt::ValueList;

// Bytes and text are different kinds of value: the digests take the first as a message and refuse
// the second, as the misuse cases show.
Value bytes(std::string_view s) { return Value::bytes(s); }
Value text(std::string_view s) { return Value::text(s); }
// As the last argument of the padding, word and emit routines, no() means the most significant
// byte first and yes() the least significant first.
Value no() { return Value::boolean(false); }
Value yes() { return Value::boolean(true); }
Value n(int64_t v) { return Value::integer(v); }

// The cast matters where char is signed: byte 0xff must become the item 255, not -1, which is no
// octet.
Value octet_list(std::string_view s) {
  ValueList items;
  for (char c : s) items.push_back(n(static_cast<unsigned char>(c)));
  return Value::list(std::move(items));
}

// Goes through decimal text because a 64-bit word can exceed int64_t, which n() takes; the first
// word of kSha384Start already has its top bit set.
template <class W, size_t N>
Value word_list(const std::array<W, N>& words) {
  ValueList items;
  for (W w : words) items.push_back(rt::decimal_value(std::to_string(w)));
  return Value::list(std::move(items));
}

// Copies the bytes out, so the string stays valid after a temporary result passed as v is gone.
std::string octets(const Value& v) { return std::string(v.bytes_view()); }

// The starting state of SHA-224. Each word is the low half of the word at the same place in
// kSha384Start: 0xc1059ed8 ends 0xcbbb9d5dc1059ed8.
const std::array<uint32_t, 8> kSha224Start = {0xc1059ed8u, 0x367cd507u, 0x3070dd17u, 0xf70e5939u,
                                              0xffc00b31u, 0x68581511u, 0x64f98fa7u, 0xbefa4fa4u};
const std::array<uint32_t, 8> kSha256Start = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                                              0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};
const std::array<uint64_t, 8> kSha384Start = {0xcbbb9d5dc1059ed8ull, 0x629a292a367cd507ull, 0x9159015a3070dd17ull,
                                              0x152fecd8f70e5939ull, 0x67332667ffc00b31ull, 0x8eb44a8768581511ull,
                                              0xdb0c2e0d64f98fa7ull, 0x47b5481dbefa4fa4ull};

TEST(DigestValues, NamesPickTheDigestAndListsMeanTheirOctets) {
  const std::string m = "The quick brown fox";
  struct Case {
    Value name;
    Algorithm algorithm;
  };
  // The last two rows fix the fallback: a name in another case and even an integer select SHA-512
  // without a failure. A list as the name is refused instead.
  const std::vector<Case> cases = {
      {text("md5"), Algorithm::Md5},       {text("sha1"), Algorithm::Sha1},
      {text("sha224"), Algorithm::Sha224}, {text("sha256"), Algorithm::Sha256},
      {text("sha384"), Algorithm::Sha384}, {text("sha512"), Algorithm::Sha512},
      {text("SHA256"), Algorithm::Sha512},  // case matters: any other name is SHA-512
      {n(5), Algorithm::Sha512},
  };
  // Each name is tried with the message as a byte string and as a list of octets; both must match
  // the native digest.
  for (const Case& c : cases) {
    EXPECT_EQ(octets(f_hs_digest(c.name, bytes(m))), digest(c.algorithm, m));
    EXPECT_EQ(octets(f_hs_digest(c.name, octet_list(m))), digest(c.algorithm, m));
  }
  EXPECT_EQ(octets(f_hs_md5(bytes(m))), digest(Algorithm::Md5, m));
  EXPECT_EQ(octets(f_hs_sha1(octet_list(m))), digest(Algorithm::Sha1, m));
  EXPECT_EQ(octets(f_hs_sha224(bytes(m))), digest(Algorithm::Sha224, m));
  EXPECT_EQ(octets(f_hs_sha256(bytes(m))), digest(Algorithm::Sha256, m));
  EXPECT_EQ(octets(f_hs_sha384(bytes(m))), digest(Algorithm::Sha384, m));
  EXPECT_EQ(octets(f_hs_sha512(bytes(m))), digest(Algorithm::Sha512, m));

  // Only the exact names of the two wide digests give 128. "SHA512" gives 64 although it hashes
  // with SHA-512, a pairing that the HMAC test relies on.
  EXPECT_EQ(f_hs_block_size(text("sha384")).as_native(), 128);
  EXPECT_EQ(f_hs_block_size(text("sha512")).as_native(), 128);
  EXPECT_EQ(f_hs_block_size(text("sha256")).as_native(), 64);
  EXPECT_EQ(f_hs_block_size(text("SHA512")).as_native(), 64);
}

TEST(DigestValues, TruncatedDigestsStartFromTheirOwnValues) {
  const std::string m = "abc";
  // The last argument counts 32-bit words here: 7 words are the 28 bytes of SHA-224.
  Value sha224_frame = f_hs_sha256_core(bytes(m), word_list(kSha224Start), n(7));
  EXPECT_EQ(octets(sha224_frame), digest(Algorithm::Sha224, m));
  // Shows that the start matters: SHA-224 is not SHA-256 cut to 28 bytes.
  EXPECT_NE(octets(sha224_frame), digest(Algorithm::Sha256, m).substr(0, 28));
  EXPECT_EQ(octets(f_hs_sha256_core(bytes(m), word_list(kSha256Start), n(8))), digest(Algorithm::Sha256, m));
  // Here the last argument counts bytes, not words, so SHA-384 asks for 48.
  Value sha384_frame = f_hs_sha512_core(bytes(m), word_list(kSha384Start), n(48));
  EXPECT_EQ(octets(sha384_frame), digest(Algorithm::Sha384, m));
  EXPECT_NE(octets(sha384_frame), digest(Algorithm::Sha512, m).substr(0, 48));
}

TEST(DigestValues, CompressionHashesAPrePaddedBlockAndKeepsItsArguments) {
  // What PBKDF2 does: pad a short message once, read its 16 words, compress.
  Value padded = f_hs_pad(bytes("abc"), n(64), n(8), no());
  // 64 items are one block, so a single compression gives the whole digest; it also keeps the
  // reads below in bounds.
  ASSERT_EQ(padded.items().size(), 64u);
  Value block = Value::list();
  // Reads big-endian words at offsets 0, 4 and on to 60, the order in which SHA-256 takes its
  // block.
  for (int i = 0; i < 16; ++i) rt::r_append(block, f_hs_word(padded, n(4 * i), n(4), no()));
  Value start = word_list(kSha256Start);
  // New lists with the same items, so a write made in place to start or block would show as a
  // difference afterwards.
  Value start_copy = Value::list(ValueList(start.items()));
  Value block_copy = Value::list(ValueList(block.items()));

  Value state = f_hs_sha256_compress(start, block);
  Value out = Value::list();
  // Eight words of 4 bytes each, most significant first, make the 32 bytes of the digest.
  for (const Value& w : state.items()) f_hs_emit(out, w, n(4), no());
  EXPECT_EQ(octets(rt::r_octets(out)), digest(Algorithm::Sha256, "abc"));
  EXPECT_TRUE(rt::deep_equal(start, start_copy));
  EXPECT_TRUE(rt::deep_equal(block, block_copy));
  // The new state must be a list of its own, as a caller may compress from the same start again.
  EXPECT_FALSE(state.same(start));
}

TEST(DigestValues, HmacKeysAndMessages) {
  const std::string m = "message";
  // The message may be nested lists of byte strings.
  Value nested = Value::list({bytes("mes"), Value::list({bytes("sa"), Value::list()}), bytes("ge")});
  EXPECT_EQ(octets(f_hs_hmac(text("sha256"), bytes("k"), nested)), hmac(Algorithm::Sha256, "k", m));
  EXPECT_EQ(octets(f_hs_hmac(text("md5"), octet_list("k"), bytes(m))), hmac(Algorithm::Md5, "k", m));
  // The empty key is a block of zero bytes.
  EXPECT_EQ(octets(f_hs_hmac(text("sha256"), bytes(""), bytes(m))),
            hmac(Algorithm::Sha256, std::string(64, '\0'), m));
  // 64 bytes are kept under SHA-256; 65 are replaced by their digest; 129 by their SHA-384 under SHA-384.
  std::string k64(64, 'k'), k65(65, 'k'), k129(129, 'k');
  // If a 64-byte key were hashed first, both sides would be equal; the inequality shows it is used
  // as it is.
  EXPECT_NE(hmac(Algorithm::Sha256, k64, m), hmac(Algorithm::Sha256, digest(Algorithm::Sha256, k64), m));
  EXPECT_EQ(octets(f_hs_hmac(text("sha256"), bytes(k65), bytes(m))),
            hmac(Algorithm::Sha256, digest(Algorithm::Sha256, k65), m));
  EXPECT_EQ(octets(f_hs_hmac(text("sha384"), bytes(k129), bytes(m))),
            hmac(Algorithm::Sha384, digest(Algorithm::Sha384, k129), m));
  // A name outside the six hashes with SHA-512 but pads to 64 bytes, as the name alone decides the width.
  std::string ipad(64, '\x36'), opad(64, '\x5c');
  // An empty key is 64 zero bytes, and zero xored with 0x36 or 0x5c leaves just that byte, so the
  // two pads can be written without a key. HMAC-SHA-512 proper pads to 128 bytes and gives another
  // result.
  std::string inner = digest(Algorithm::Sha512, ipad + m);
  EXPECT_EQ(octets(f_hs_hmac(text("whirlpool"), bytes(""), bytes(m))), digest(Algorithm::Sha512, opad + inner));
}

TEST(DigestValues, PaddingShapes) {
  struct Case {
    size_t size;
    int64_t block, field;
    bool little;
    size_t padded;
  };
  // The padded size is the first multiple of the block that holds the data, one marker byte and
  // the field: 55 + 1 + 8 = 64 fits one block, 56 makes 65 and takes two; likewise 111 + 1 + 16 =
  // 128 and 112 makes 129.
  const std::vector<Case> cases = {
      {0, 64, 8, false, 64},    {55, 64, 8, false, 64},    {56, 64, 8, false, 128},  {63, 64, 8, true, 128},
      {64, 64, 8, false, 128},  {65, 64, 8, true, 128},    {111, 128, 16, false, 128}, {112, 128, 16, false, 256},
      {128, 128, 16, false, 256}, {129, 128, 16, false, 256},
  };
  for (const Case& c : cases) {
    Value data = octet_list(std::string(c.size, 'x'));
    Value padded = f_hs_pad(data, n(c.block), n(c.field), Value::boolean(c.little));
    const ValueList& items = padded.items();
    // Must stop the test on a wrong size, since the reads below index by it.
    ASSERT_EQ(items.size(), c.padded) << c.size;
    EXPECT_EQ(data.items().size(), c.size);  // the argument is copied, not grown
    // 128 is 0x80, the single set bit that follows the message directly.
    EXPECT_EQ(items[c.size].as_native(), 128);
    // The bit length, read back from the field in its byte order.
    uint64_t bits = 0;
    // j is the power of 256 that item i of the field stands for. For 65 bytes, little-endian, the
    // field starts 8, 2, which gives 8 + 2 * 256 = 520 bits. Items with j of 8 or more are
    // skipped, because a 64-bit value cannot be shifted that far.
    for (int64_t i = 0; i < c.field; ++i) {
      int64_t j = c.little ? i : c.field - 1 - i;
      if (j < 8) bits |= static_cast<uint64_t>(items[items.size() - c.field + i].as_native()) << (8 * j);
    }
    EXPECT_EQ(bits, 8 * c.size) << c.size;
  }
}

TEST(DigestValues, WordsAndEmittedBytes) {
  Value four = octet_list("\x01\x02\x03\x04");
  EXPECT_EQ(f_hs_word(four, n(0), n(4), no()).as_native(), 0x01020304);
  EXPECT_EQ(f_hs_word(four, n(0), n(4), yes()).as_native(), 0x04030201);
  EXPECT_EQ(f_hs_word(bytes("\x01\x02\x03\x04"), n(1), n(2), no()).as_native(), 0x0203);
  // A width of zero gives 0 even at the end of the list, where no item is left to read.
  EXPECT_EQ(f_hs_word(four, n(4), n(0), no()).as_native(), 0);
  // Eight 0xff bytes are 2^64 - 1, too large for a signed 64-bit integer, so the value is compared
  // as text.
  EXPECT_EQ(rt::integer_text(f_hs_word(bytes(std::string(8, '\xff')), n(0), n(8), no())), "18446744073709551615");
  // Items past an octet (or below zero) are added in at their place, not truncated.
  Value uneven = Value::list({n(1), n(300), n(-2)});
  // The item 300 is added whole to 1 * 256, giving 556; masked to an octet it would add only 44.
  EXPECT_EQ(f_hs_word(uneven, n(0), n(2), no()).as_native(), 256 + 300);
  EXPECT_EQ(f_hs_word(uneven, n(0), n(3), yes()).as_native(), -2 * 65536 + 300 * 256 + 1);

  Value list = Value::list();
  // Emitting appends to the list it is given and returns that same list, so the calls below keep
  // growing it. 258 is 0x0102: bytes 1, 2 here and 2, 1 in the little-endian call.
  Value same = f_hs_emit(list, n(258), n(2), no());
  EXPECT_TRUE(same.same(list));
  f_hs_emit(list, n(258), n(2), yes());
  f_hs_emit(list, rt::decimal_value("18446744073709551615"), n(9), no());  // a ninth byte above the value is 0
  // The length 5 is needed because the literal holds a zero byte, at which the string would
  // otherwise end. Two, two and nine emitted bytes make 13.
  EXPECT_EQ(octets(rt::r_octets(list)), std::string("\x01\x02\x02\x01\x00", 5) + std::string(8, '\xff'));

  Value from_bytes = f_hs_list(bytes(std::string("\x00\xff", 2)));
  ASSERT_EQ(from_bytes.items().size(), 2u);
  EXPECT_EQ(from_bytes.items().back().as_native(), 255);
  // Even a list argument comes back as a new list, so changing the result leaves the caller's list
  // alone.
  EXPECT_FALSE(f_hs_list(four).same(four));
}

TEST(DigestValues, ConstantTables) {
  Value s = f_hs_md5_s(), k = f_hs_md5_k(), k256 = f_hs_sha256_k(), k512 = f_hs_sha512_k();
  // The sizes are asserted first, as the checks below index up to the last entry.
  ASSERT_EQ(s.items().size(), 64u);
  ASSERT_EQ(k.items().size(), 64u);
  ASSERT_EQ(k256.items().size(), 64u);
  ASSERT_EQ(k512.items().size(), 80u);
  // Tables, not records: entries are read by their round.
  const ValueList &shifts = s.items(), &md5 = k.items(), &sha256 = k256.items(), &sha512 = k512.items();
  EXPECT_EQ(shifts[0].as_native(), 7);
  EXPECT_EQ(shifts[17].as_native(), 9);
  EXPECT_EQ(shifts[63].as_native(), 21);
  EXPECT_EQ(md5[0].as_native(), 0xd76aa478);
  EXPECT_EQ(md5[63].as_native(), 0xeb86d391);
  EXPECT_EQ(sha256[63].as_native(), 0xc67178f2);
  EXPECT_EQ(rt::integer_text(sha512[0]), std::to_string(0x428a2f98d728ae22ull));
  EXPECT_EQ(rt::integer_text(sha512[79]), std::to_string(0x6c44198c4a475817ull));
  EXPECT_FALSE(f_hs_sha512_k().same(k512));  // a new list each call
}

TEST(DigestValues, MisuseIsRefusedAndChangesNothing) {
  Value iv = word_list(kSha256Start);
  // One word short of the eight that the state needs.
  Value seven = Value::list(ValueList(iv.items().begin(), iv.items().begin() + 7));
  constexpr size_t kWideWord = 3;  // any word of the eight
  Value wide = Value::list(ValueList(iv.items()));
  // 4294967296 is 2^32, the smallest value that no longer fits a 32-bit word.
  wide.items()[kWideWord] = rt::decimal_value("4294967296");
  // Sixteen zero words, a valid block, so the two compression cases can be refused only for their
  // state.
  Value block = octet_list(std::string(16, '\0'));
  // Shared by the two refused emits below; its single item lets the end of the test see whether
  // either of them appended anything.
  Value list = Value::list({n(9)});
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"text message", [] { f_hs_sha256(text("abc")); }, "length requires list or bytes"},
      {"octet too large", [] { f_hs_md5(Value::list({n(256)})); }, "octet out of range"},
      {"octet not an integer", [] { f_hs_md5(Value::list({text("a")})); }, "expected integer"},
      {"text key", [] { f_hs_hmac(text("sha256"), text("k"), bytes("m")); }, "length requires list or bytes"},
      {"integer in message", [] { f_hs_hmac(text("sha256"), bytes("k"), Value::list({bytes("m"), n(5)})); },
       "expected list"},
      {"list as name", [] { f_hs_digest(Value::list(), bytes("m")); }, "equality requires scalar operands"},
      {"short state", [&] { f_hs_sha256_compress(seven, block); }, "index out of bounds"},
      {"wide word", [&] { f_hs_sha256_compress(wide, block); }, "word out of range"},
      {"nine words", [&] { f_hs_sha256_core(bytes(""), iv, n(9)); }, "index out of bounds"},
      {"65 of 64 bytes", [] { f_hs_sha512_core(bytes(""), word_list(kSha384Start), n(65)); }, "index out of bounds"},
      {"field wider than block", [] { f_hs_pad(bytes("a"), n(64), n(65), no()); }, "length field out of range"},
      {"empty block", [] { f_hs_pad(bytes("a"), n(0), n(0), no()); }, "padding block out of range"},
      {"order not boolean", [] { f_hs_pad(bytes("a"), n(64), n(8), n(1)); }, "expected boolean"},
      {"word past the end", [] { f_hs_word(bytes("\x01\x02"), n(1), n(2), no()); }, "index out of bounds"},
      {"word of a text", [] { f_hs_word(text("ab"), n(0), n(1), no()); }, "index requires list or bytes"},
      {"word of a text item", [] { f_hs_word(Value::list({n(300), text("x")}), n(0), n(2), no()); },
       "expected integer"},
      {"emit into bytes", [] { f_hs_emit(bytes(""), n(1), n(1), no()); }, "expected list"},
      {"emit a negative", [&] { f_hs_emit(list, n(-1), n(1), no()); }, "bitwise domain"},
      {"emit a huge width", [&] { f_hs_emit(list, n(1), n(1000000000), no()); }, "word width out of range"},
  };
  for (const Case& c : cases) {
    // A call that returns reaches ADD_FAILURE. Only rt::ArgumentError is caught, so a failure of
    // another type leaves the loop and fails the test, and the message must match exactly.
    try {
      c.call();
      ADD_FAILURE() << c.what << ": no failure";
    } catch (const rt::ArgumentError& e) {
      EXPECT_EQ(e.message(), c.message) << c.what;
    }
  }
  // Still one item: the negative value and the huge width were both refused before a byte was
  // appended.
  EXPECT_EQ(list.items().size(), 1u);
  // The wide word is neither reduced to 32 bits nor overwritten by the refused compression.
  EXPECT_EQ(rt::integer_text(wide.items()[kWideWord]), "4294967296");
}

}  // namespace
}  // namespace pg_library
