// ChaCha20 (RFC 8439 2.3) as the engine's random stream. The block runs on
// native words; the stream record keeps its words and unread bytes as
// runtime values so that it lives in the server state like every record.
#include "digest/random_stream.h"

#include <algorithm>
#include <array>
#include <string>

#include "value/bigint.h"
#include "value/runtime.h"

namespace pg_library {

namespace {

using Block = std::array<uint8_t, 64>;
using State = std::array<uint32_t, 16>;

inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline void quarter(State& s, int a, int b, int c, int d) {
  s[a] += s[b]; s[d] ^= s[a]; s[d] = rotl(s[d], 16);
  s[c] += s[d]; s[b] ^= s[c]; s[b] = rotl(s[b], 12);
  s[a] += s[b]; s[d] ^= s[a]; s[d] = rotl(s[d], 8);
  s[c] += s[d]; s[b] ^= s[c]; s[b] = rotl(s[b], 7);
}

Block chacha_block(const std::array<uint32_t, 8>& key, uint32_t counter, const std::array<uint32_t, 3>& nonce) {
  State in{0x61707865u, 0x3320646eu, 0x79622d32u, 0x6b206574u};
  for (int i = 0; i < 8; ++i) in[4 + i] = key[i];
  in[12] = counter;
  for (int i = 0; i < 3; ++i) in[13 + i] = nonce[i];
  State w = in;
  for (int round = 0; round < 10; ++round) {
    quarter(w, 0, 4, 8, 12);
    quarter(w, 1, 5, 9, 13);
    quarter(w, 2, 6, 10, 14);
    quarter(w, 3, 7, 11, 15);
    quarter(w, 0, 5, 10, 15);
    quarter(w, 1, 6, 11, 12);
    quarter(w, 2, 7, 8, 13);
    quarter(w, 3, 4, 9, 14);
  }
  Block out;
  for (int i = 0; i < 16; ++i) {
    uint32_t v = w[i] + in[i];
    for (int j = 0; j < 4; ++j) out[4 * i + j] = uint8_t(v >> (8 * j));
  }
  return out;
}

uint32_t word_of(const rt::Value& v) {
  rt::r_int(v);
  uint64_t w = 0;
  if (!rt::to_uint64(v, w) || w > 0xFFFFFFFFull) rt::fail("word out of range");
  return uint32_t(w);
}

template <size_t N>
std::array<uint32_t, N> words_of(const rt::Value& list) {
  const rt::ValueList& items = rt::r_list(list).items();
  if (items.size() < N) rt::fail_index_out_of_bounds();
  std::array<uint32_t, N> out;
  for (size_t i = 0; i < N; ++i) out[i] = word_of(items[i]);
  return out;
}

rt::Value le_words(std::string_view bytes, size_t n) {
  if (bytes.size() < 4 * n) rt::fail_index_out_of_bounds();
  rt::ValueList out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data()) + 4 * i;
    out.push_back(rt::Value::native(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                                    (uint32_t(p[3]) << 24)));
  }
  return rt::Value::list(std::move(out));
}

rt::ValueList& slot(const rt::Value& stream, size_t i) {
  const rt::ValueList& items = rt::r_list(stream).items();
  if (items.size() < random_stream::kSlots) rt::fail_index_out_of_bounds();
  return rt::r_list(items[i]).items();
}

// Appends `count` stream bytes to `out`, advancing the stream in place.
void draw(const rt::Value& stream, size_t count, std::string& out) {
  rt::ValueList& items = rt::r_list(stream).items();
  if (items.size() < random_stream::kSlots) rt::fail_index_out_of_bounds();
  rt::ValueList& unread = slot(stream, random_stream::kUnread);
  size_t taken = 0;
  while (count > 0) {
    if (taken == unread.size()) {
      unread.clear();
      taken = 0;
      rt::Value& counter = items[random_stream::kCounter];
      rt::r_int(counter);
      int64_t n = 0;
      if (!rt::to_int64(counter, n) || n < 0 || n > 0xFFFFFFFFll) rt::fail("random stream exhausted");
      Block b = chacha_block(words_of<8>(items[random_stream::kKey]), uint32_t(n),
                             words_of<3>(items[random_stream::kNonce]));
      unread.reserve(64);
      for (uint8_t x : b) unread.push_back(rt::Value::native(x));
      counter = rt::Value::native(n + 1);
    }
    size_t n = std::min(count, unread.size() - taken);
    for (size_t i = 0; i < n; ++i) out.push_back(char(unread[taken + i].as_native()));
    taken += n;
    count -= n;
  }
  unread.erase(unread.begin(), unread.begin() + static_cast<std::ptrdiff_t>(taken));
}

}  // namespace

rt::Value f_rs_new(const rt::Value& key, const rt::Value& nonce) {
  if (!key.is_bytes()) rt::fail("random stream key must be bytes");
  if (key.bytes_view().size() != 32) rt::fail("random stream key must be 32 bytes");
  if (!nonce.is_bytes()) rt::fail("random stream nonce must be bytes");
  if (nonce.bytes_view().size() != 12) rt::fail("random stream nonce must be 12 bytes");
  return rt::Value::list({le_words(key.bytes_view(), 8), le_words(nonce.bytes_view(), 3), rt::Value::native(0),
                          rt::Value::list()});
}

rt::Value f_rs_seed(const rt::Value& key) { return f_rs_new(key, rt::Value::bytes(std::string(12, '\0'))); }

rt::Value f_rs_words(const rt::Value& bytes, const rt::Value& n) {
  rt::r_int(n);
  int64_t count = 0;
  if (!rt::to_int64(n, count) || count < 0 || count > 16) rt::fail("index out of bounds");
  return le_words(rt::r_bytes(bytes).bytes_view(), size_t(count));
}

rt::Value f_rs_block(const rt::Value& key_words, const rt::Value& counter, const rt::Value& nonce_words) {
  rt::r_int(counter);
  int64_t n = 0;
  if (!rt::to_int64(counter, n) || n < 0 || n > 0xFFFFFFFFll) rt::fail("random stream exhausted");
  Block b = chacha_block(words_of<8>(key_words), uint32_t(n), words_of<3>(nonce_words));
  rt::ValueList out;
  out.reserve(64);
  for (uint8_t x : b) out.push_back(rt::Value::native(x));
  return rt::Value::list(std::move(out));
}

rt::Value f_rs_quarter(const rt::Value& state, const rt::Value& a, const rt::Value& b, const rt::Value& c,
                       const rt::Value& d) {
  rt::ValueList& items = rt::r_list(state).items();
  if (items.size() < 16) rt::fail_index_out_of_bounds();
  State s;
  for (int i = 0; i < 16; ++i) s[i] = word_of(items[i]);
  auto index = [](const rt::Value& v) {
    uint32_t i = word_of(v);
    if (i > 15) rt::fail_index_out_of_bounds();
    return int(i);
  };
  int ia = index(a), ib = index(b), ic = index(c), id = index(d);
  quarter(s, ia, ib, ic, id);
  for (int i : {ia, ib, ic, id}) items[i] = rt::Value::native(s[i]);
  return state;
}

rt::Value f_rs_rotl(const rt::Value& word, const rt::Value& n) {
  uint32_t k = word_of(n) & 31;
  return rt::Value::native(k == 0 ? word_of(word) : rotl(word_of(word), int(k)));
}

rt::Value f_rs_bytes(const rt::Value& stream, const rt::Value& count) {
  rt::r_int(count);
  if (rt::is_negative(count)) rt::fail("random stream count must not be negative");
  int64_t n = 0;
  // A draw as large as memory allows is the caller's bound; the stream's
  // own is 2^32 blocks.
  if (!rt::to_int64(count, n) || n > (int64_t{1} << 38)) rt::fail("random stream exhausted");
  std::string out;
  out.reserve(size_t(n));
  draw(stream, size_t(n), out);
  return rt::Value::bytes(std::move(out));
}

rt::Value f_rs_below(const rt::Value& stream, const rt::Value& bound) {
  rt::r_int(bound);
  if (rt::is_negative(bound) || rt::r_eq(bound, rt::Value::native(0)).as_bool()) {
    rt::fail("random stream bound must be positive");
  }
  uint64_t b = 0;
  bool full = false;  // bound 2^64: every draw is in range
  if (!rt::to_uint64(bound, b)) {
    if (!rt::r_eq(bound, rt::r_shift_left(rt::Value::native(1), rt::Value::native(64))).as_bool()) {
      rt::fail("random stream bound must be at most 2^64");
    }
    full = true;
  }
  // The largest accepted draw: 2^64 - (2^64 mod b) - 1, so every residue is
  // equally likely.
  uint64_t limit = full ? 0 : ~uint64_t{0} - (uint64_t{0} - b) % b;
  for (;;) {
    std::string raw;
    draw(stream, 8, raw);
    uint64_t v = 0;
    for (char c : raw) v = (v << 8) | uint8_t(c);
    if (full) return rt::unsigned_integer(v);
    if (v <= limit) return rt::unsigned_integer(v % b);
  }
}

}  // namespace pg_library
