// The row hash of hash partitioning, bit for bit PostgreSQL's: Bob
// Jenkins' lookup3 in the seeded 64-bit form (hash_bytes_extended,
// hash_uint32_extended), read little-endian whatever the machine, and
// hash_combine64. Two departures from lookup3 proper are PostgreSQL's and
// kept: a 12-byte key is mixed once with an empty tail, and the lowest byte
// of c takes no tail byte; the final step runs for the empty key too.
#include <array>

#include "digest/values.h"
#include "value/bigint.h"
#include "value/runtime.h"

namespace pg_library {

namespace {

using Words = std::array<uint32_t, 3>;

inline uint32_t rot(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

void mix(Words& s) {
  uint32_t &a = s[0], &b = s[1], &c = s[2];
  a -= c; a ^= rot(c, 4); c += b;
  b -= a; b ^= rot(a, 6); a += c;
  c -= b; c ^= rot(b, 8); b += a;
  a -= c; a ^= rot(c, 16); c += b;
  b -= a; b ^= rot(a, 19); a += c;
  c -= b; c ^= rot(b, 4); b += a;
}

void final(Words& s) {
  uint32_t &a = s[0], &b = s[1], &c = s[2];
  c ^= b; c -= rot(b, 14);
  a ^= c; a -= rot(c, 11);
  b ^= a; b -= rot(a, 25);
  c ^= b; c -= rot(b, 16);
  a ^= c; a -= rot(c, 4);
  b ^= a; b -= rot(a, 14);
  c ^= b; c -= rot(b, 24);
}

void seed_state(Words& s, uint64_t seed) {
  if (seed == 0) return;
  s[0] += uint32_t(seed >> 32);
  s[1] += uint32_t(seed);
  mix(s);
}

uint64_t read_u64(const rt::Value& v, std::string_view message) {
  rt::r_int(v);
  uint64_t out = 0;
  if (!rt::to_uint64(v, out)) rt::fail(message);
  return out;
}

Words read_state(const rt::Value& state) {
  const rt::ValueList& items = rt::r_list(state).items();
  if (items.size() < 3) rt::fail_index_out_of_bounds();
  Words s;
  for (size_t i = 0; i < 3; ++i) {
    uint64_t w = read_u64(items[i], "word out of range");
    if (w > 0xFFFFFFFFull) rt::fail("word out of range");
    s[i] = uint32_t(w);
  }
  return s;
}

rt::Value state_value(const Words& s) {
  return rt::Value::list({rt::Value::native(s[0]), rt::Value::native(s[1]), rt::Value::native(s[2])});
}

rt::Value hash_value(const Words& s) { return rt::unsigned_integer((uint64_t(s[1]) << 32) | s[2]); }

inline uint32_t le_word(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

}  // namespace

rt::Value f_hs_mix3(const rt::Value& state) {
  Words s = read_state(state);
  mix(s);
  return state_value(s);
}

rt::Value f_hs_final3(const rt::Value& state) {
  Words s = read_state(state);
  final(s);
  return state_value(s);
}

rt::Value f_hs_lookup3_seed(const rt::Value& state, const rt::Value& seed) {
  Words s = read_state(state);
  seed_state(s, read_u64(seed, "seed out of range"));
  return state_value(s);
}

rt::Value f_hs_lookup3_bytes(const rt::Value& data, const rt::Value& seed) {
  if (!data.is_bytes() && !data.is_list()) rt::fail("length requires list or bytes");
  rt::Value bytes = data.is_bytes() ? data : rt::r_octets(data);
  std::string_view in = bytes.bytes_view();
  const uint8_t* k = reinterpret_cast<const uint8_t*>(in.data());
  size_t n = in.size();
  uint32_t init = 0x9E3779B9u + uint32_t(n) + 3923095u;
  Words s{init, init, init};
  seed_state(s, read_u64(seed, "seed out of range"));
  size_t i = 0;
  for (; n - i >= 12; i += 12) {
    s[0] += le_word(k + i);
    s[1] += le_word(k + i + 4);
    s[2] += le_word(k + i + 8);
    mix(s);
  }
  const uint8_t* t = k + i;
  switch (n - i) {
    case 11: s[2] += uint32_t(t[10]) << 24; [[fallthrough]];
    case 10: s[2] += uint32_t(t[9]) << 16; [[fallthrough]];
    case 9: s[2] += uint32_t(t[8]) << 8; [[fallthrough]];
    case 8: s[1] += uint32_t(t[7]) << 24; [[fallthrough]];
    case 7: s[1] += uint32_t(t[6]) << 16; [[fallthrough]];
    case 6: s[1] += uint32_t(t[5]) << 8; [[fallthrough]];
    case 5: s[1] += t[4]; [[fallthrough]];
    case 4: s[0] += uint32_t(t[3]) << 24; [[fallthrough]];
    case 3: s[0] += uint32_t(t[2]) << 16; [[fallthrough]];
    case 2: s[0] += uint32_t(t[1]) << 8; [[fallthrough]];
    case 1: s[0] += t[0]; break;
    default: break;
  }
  final(s);
  return hash_value(s);
}

rt::Value f_hs_lookup3_uint32(const rt::Value& value, const rt::Value& seed) {
  rt::r_int(value);
  int64_t v = 0;
  if (!rt::to_int64(value, v) || v < -0x80000000ll || v > 0xFFFFFFFFll) rt::fail("word out of range");
  uint32_t init = 0x9E3779B9u + 4u + 3923095u;
  Words s{init, init, init};
  seed_state(s, read_u64(seed, "seed out of range"));
  s[0] += uint32_t(v);
  final(s);
  return hash_value(s);
}

rt::Value f_hs_combine64(const rt::Value& a, const rt::Value& b) {
  uint64_t x = read_u64(a, "hash out of range"), y = read_u64(b, "hash out of range");
  return rt::unsigned_integer(x ^ (y + kHashCombineConstant + (x << 54) + (x >> 7)));
}

}  // namespace pg_library
