// The digests as the SQL engine's functions over runtime values. Messages
// and keys are byte strings or lists of octets; words are non-negative
// integers of 32 or 64 bits. Every argument is checked before anything is
// computed or appended, so a failed call changes nothing it was given.
// Widths and block sizes that a caller passes are bounded before any list is
// grown, since no caller in the engine passes more than 16.
#include "digest/values.h"

#include "digest/digest.h"
#include "digest/internal/frame.h"
#include "value/bigint.h"
#include "value/budget.h"
#include "value/runtime.h"

namespace pg_library {

namespace {

using digest::Algorithm;
using rt::Value;
using rt::ValueList;

// RFC 1321's shift amounts and sine constants, for the constant tables.
constexpr uint8_t kMd5Shift[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
};

constexpr uint32_t kMd5K[64] = {
    0xd76aa478u, 0xe8c7b756u, 0x242070dbu, 0xc1bdceeeu, 0xf57c0fafu, 0x4787c62au, 0xa8304613u, 0xfd469501u,
    0x698098d8u, 0x8b44f7afu, 0xffff5bb1u, 0x895cd7beu, 0x6b901122u, 0xfd987193u, 0xa679438eu, 0x49b40821u,
    0xf61e2562u, 0xc040b340u, 0x265e5a51u, 0xe9b6c7aau, 0xd62f105du, 0x02441453u, 0xd8a1e681u, 0xe7d3fbc8u,
    0x21e1cde6u, 0xc33707d6u, 0xf4d50d87u, 0x455a14edu, 0xa9e3e905u, 0xfcefa3f8u, 0x676f02d9u, 0x8d2a4c8au,
    0xfffa3942u, 0x8771f681u, 0x6d9d6122u, 0xfde5380cu, 0xa4beea44u, 0x4bdecfa9u, 0xf6bb4b60u, 0xbebfbc70u,
    0x289b7ec6u, 0xeaa127fau, 0xd4ef3085u, 0x04881d05u, 0xd9d4d039u, 0xe6db99e5u, 0x1fa27cf8u, 0xc4ac5665u,
    0xf4292244u, 0x432aff97u, 0xab9423a7u, 0xfc93a039u, 0x655b59c3u, 0x8f0ccc92u, 0xffeff47du, 0x85845dd1u,
    0x6fa87e4fu, 0xfe2ce6e0u, 0xa3014314u, 0x4e0811a1u, 0xf7537e82u, 0xbd3af235u, 0x2ad7d2bbu, 0xeb86d391u,
};

// Bounds on the widths the byte and word routines accept.
constexpr int64_t kMaxPadBlock = 1024;
constexpr int64_t kMaxWordBytes = 1024;

// A message or key as a byte string: itself, or the octets of a list.
Value message_bytes(const Value& data) {
  if (data.is_bytes()) return data;
  if (data.is_list()) return rt::r_octets(data);
  rt::fail("length requires list or bytes");
}

std::string_view view(const Value& bytes) { return bytes.bytes_view(); }

Value digest_value(Algorithm algorithm, const Value& data) {
  return Value::bytes(digest::digest(algorithm, view(message_bytes(data))));
}

Value word_value(uint64_t word) { return rt::unsigned_integer(word); }

// A word of `bits` bits: "expected integer" for a non-integer, "word out of
// range" for a negative one or one of more bits.
uint64_t read_word(const Value& v, int bits) {
  rt::r_int(v);
  uint64_t mask = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
  uint64_t word = 0;
  if (!rt::to_uint64(v, word) || word > mask) rt::fail("word out of range");
  return word;
}

// The first N words of a list of words (more items are not read).
template <class W, size_t N>
std::array<W, N> read_words(const Value& list) {
  const ValueList& items = rt::r_list(list).items();
  if (items.size() < N) rt::fail("index out of bounds");
  std::array<W, N> words;
  for (size_t i = 0; i < N; ++i) words[i] = static_cast<W>(read_word(items[i], 8 * sizeof(W)));
  return words;
}

template <class W, size_t N>
Value words_list(const std::array<W, N>& words) {
  ValueList out;
  out.reserve(N);
  for (W w : words) out.push_back(word_value(w));
  return Value::list(std::move(out));
}

template <class W>
Value table(const W* constants, size_t count) {
  ValueList out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) out.push_back(word_value(constants[i]));
  return Value::list(std::move(out));
}

// Names compare as the engine's scalar equality does: a text by content, any
// other scalar unequal, a list or host value refused.
bool is_name(const Value& name, std::string_view text) {
  if (name.is_text()) return name.text_view() == text;
  rt::eq(name, Value());
  return false;
}

Algorithm algorithm_of(const Value& name) {
  if (is_name(name, "md5")) return Algorithm::Md5;
  if (is_name(name, "sha1")) return Algorithm::Sha1;
  if (is_name(name, "sha224")) return Algorithm::Sha224;
  if (is_name(name, "sha256")) return Algorithm::Sha256;
  if (is_name(name, "sha384")) return Algorithm::Sha384;
  return Algorithm::Sha512;
}

int64_t block_of(const Value& name) { return is_name(name, "sha384") || is_name(name, "sha512") ? 128 : 64; }

// An integer argument as int64 within [low, high], else the message.
int64_t bounded(const Value& v, int64_t low, int64_t high, std::string_view message) {
  rt::r_int(v);
  int64_t n = 0;
  if (!rt::to_int64(v, n) || n < low || n > high) rt::fail(message);
  return n;
}

// A count that is an integer of any size: below 0 counts as 0, above `high` fails.
int64_t width(const Value& count, int64_t high) {
  rt::r_int(count);
  if (rt::is_negative(count)) return 0;
  int64_t n = 0;
  if (!rt::to_int64(count, n) || n > high) rt::fail("word width out of range");
  return n;
}

}  // namespace

Value f_hs_md5(const Value& data) { return digest_value(Algorithm::Md5, data); }
Value f_hs_sha1(const Value& data) { return digest_value(Algorithm::Sha1, data); }
Value f_hs_sha224(const Value& data) { return digest_value(Algorithm::Sha224, data); }
Value f_hs_sha256(const Value& data) { return digest_value(Algorithm::Sha256, data); }
Value f_hs_sha384(const Value& data) { return digest_value(Algorithm::Sha384, data); }
Value f_hs_sha512(const Value& data) { return digest_value(Algorithm::Sha512, data); }

Value f_hs_sha256_core(const Value& data, const Value& initial, const Value& words) {
  Value message = message_bytes(data);
  auto state = read_words<uint32_t, 8>(initial);
  rt::r_int(words);
  int64_t emitted = 0;  // a negative count emits nothing
  if (!rt::is_negative(words) && (!rt::to_int64(words, emitted) || emitted > 8)) rt::fail("index out of bounds");
  digest::detail::run<digest::detail::Sha256Frame>(state, view(message));
  std::string out(static_cast<size_t>(4 * emitted), '\0');
  digest::detail::emit<digest::detail::Sha256Frame>(state, reinterpret_cast<uint8_t*>(out.data()), out.size());
  return Value::bytes(std::move(out));
}

Value f_hs_sha256_compress(const Value& state, const Value& block) {
  auto start = read_words<uint32_t, 8>(state);
  auto words = read_words<uint32_t, 16>(block);
  return words_list(digest::sha256_compress(start, words));
}

Value f_hs_sha512_core(const Value& data, const Value& initial, const Value& length) {
  Value message = message_bytes(data);
  auto state = read_words<uint64_t, 8>(initial);
  digest::detail::run<digest::detail::Sha512Frame>(state, view(message));
  std::string out(64, '\0');
  digest::detail::emit<digest::detail::Sha512Frame>(state, reinterpret_cast<uint8_t*>(out.data()), out.size());
  return rt::r_bytes_slice(Value::bytes(std::move(out)), Value::native(0), length);
}

Value f_hs_digest(const Value& name, const Value& data) { return digest_value(algorithm_of(name), data); }

Value f_hs_block_size(const Value& name) { return Value::native(block_of(name)); }

Value f_hs_hmac(const Value& name, const Value& key, const Value& message) {
  int64_t block = block_of(name);
  Algorithm algorithm = algorithm_of(name);
  Value key_bytes = message_bytes(key);
  Value joined = rt::r_flatten(message);
  return Value::bytes(digest::detail::hmac_blocked(algorithm, static_cast<size_t>(block), view(key_bytes), view(joined)));
}

// ---- Byte and word routines --------------------------------------------------------

Value f_hs_list(const Value& data) {
  if (data.is_list()) return Value::list(ValueList(data.items()));
  if (!data.is_bytes()) rt::fail("length requires list or bytes");
  ValueList out;
  out.reserve(data.bytes_view().size());
  rt::Budget work = rt::Budget::unbounded();
  for (char c : data.bytes_view()) {
    work.spend();
    out.push_back(Value::native(static_cast<unsigned char>(c)));
  }
  return Value::list(std::move(out));
}

Value f_hs_pad(const Value& data, const Value& block, const Value& length_bytes, const Value& little) {
  Value padded = f_hs_list(data);
  int64_t b = bounded(block, 1, kMaxPadBlock, "padding block out of range");
  int64_t field = bounded(length_bytes, 0, b, "length field out of range");
  bool least_first = rt::truth(little);
  ValueList& items = padded.items();
  uint64_t bits = 8 * static_cast<uint64_t>(items.size());
  items.push_back(Value::native(128));
  auto target = static_cast<size_t>(b - field);
  while (items.size() % static_cast<size_t>(b) != target) items.push_back(Value::native(0));
  for (int64_t i = 0; i < field; ++i) {
    int64_t j = least_first ? i : field - 1 - i;
    uint64_t octet = j < 8 ? (bits >> (8 * j)) & 255 : 0;
    items.push_back(Value::native(static_cast<int64_t>(octet)));
  }
  return padded;
}

Value f_hs_word(const Value& bytes, const Value& offset, const Value& count, const Value& little) {
  if (!bytes.is_list() && !bytes.is_bytes()) rt::fail("index requires list or bytes");
  rt::r_int(offset);
  int64_t n = width(count, kMaxWordBytes);
  bool least_first = rt::truth(little);
  if (n == 0) return Value::native(0);
  int64_t start = 0;
  int64_t length = bytes.is_list() ? static_cast<int64_t>(bytes.items().size())
                                   : static_cast<int64_t>(bytes.bytes_view().size());
  if (!rt::to_int64(offset, start) || start < 0 || start > length || n > length - start) {
    rt::fail("index out of bounds");
  }
  // Most significant byte first: position start + i, or start + n - 1 - i.
  // Items that are octets join as octets; any other integer is added in at
  // its place, as the word routine's arithmetic has it.
  std::string octets(static_cast<size_t>(n), '\0');
  bool all_octets = true;
  for (int64_t i = 0; i < n && all_octets; ++i) {
    auto at = static_cast<size_t>(least_first ? start + n - 1 - i : start + i);
    if (bytes.is_bytes()) {
      octets[static_cast<size_t>(i)] = bytes.bytes_view()[at];
      continue;
    }
    const Value& v = rt::r_int(bytes.items()[at]);
    all_octets = v.is_native() && v.as_native() >= 0 && v.as_native() <= 255;
    octets[static_cast<size_t>(i)] = static_cast<char>(all_octets ? v.as_native() : 0);
  }
  if (all_octets) return rt::integer_from_octets(octets);
  Value z = Value::native(0);
  for (int64_t i = 0; i < n; ++i) {
    auto at = static_cast<size_t>(least_first ? start + n - 1 - i : start + i);
    z = rt::r_add(rt::r_mul(z, Value::native(256)), rt::r_int(bytes.items()[at]));
  }
  return z;
}

Value f_hs_emit(const Value& list, const Value& value, const Value& count, const Value& little) {
  ValueList& items = rt::r_list(list).items();
  rt::r_int(value);
  if (rt::is_negative(value)) rt::fail("bitwise domain");
  int64_t n = width(count, kMaxWordBytes);
  bool least_first = rt::truth(little);
  // The value's octets, least significant first; bytes past them are zero.
  std::string octets = rt::octets_little_endian(value);
  size_t written = octets.size();
  for (int64_t i = 0; i < n; ++i) {
    int64_t j = least_first ? i : n - 1 - i;
    unsigned char octet = static_cast<size_t>(j) < written ? static_cast<unsigned char>(octets[j]) : 0;
    items.push_back(Value::native(octet));
  }
  return list;
}

// ---- Constant tables ----------------------------------------------------------------

Value f_hs_md5_s() { return table(kMd5Shift, 64); }
Value f_hs_md5_k() { return table(kMd5K, 64); }
Value f_hs_sha256_k() { return table(digest::detail::kSha256K, 64); }
Value f_hs_sha512_k() { return table(digest::detail::kSha512K, 80); }

}  // namespace pg_library
