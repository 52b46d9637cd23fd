// The program's own SHA-224/256 and SHA-384/512 compression (FIPS 180-4 6.2
// and 6.4), for the frame routines that start from a chosen state; EVP has
// no such entry. One round structure serves both word sizes. The message schedule lives in a ring of 16 words;
// rounds are taken sixteen at a time so that every ring index is a constant
// and the eight working variables rotate by renaming, not by moving.
#include <bit>

#include "digest/digest.h"
#include "digest/internal/frame.h"

namespace digest::detail {

const uint32_t kSha256K[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u,
    0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u,
    0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau,
    0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u, 0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u,
    0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u,
    0xa2bfe8a1u, 0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u,
    0x19a4c116u, 0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u,
};

const uint64_t kSha512K[80] = {
    0x428a2f98d728ae22ull, 0x7137449123ef65cdull, 0xb5c0fbcfec4d3b2full, 0xe9b5dba58189dbbcull,
    0x3956c25bf348b538ull, 0x59f111f1b605d019ull, 0x923f82a4af194f9bull, 0xab1c5ed5da6d8118ull,
    0xd807aa98a3030242ull, 0x12835b0145706fbeull, 0x243185be4ee4b28cull, 0x550c7dc3d5ffb4e2ull,
    0x72be5d74f27b896full, 0x80deb1fe3b1696b1ull, 0x9bdc06a725c71235ull, 0xc19bf174cf692694ull,
    0xe49b69c19ef14ad2ull, 0xefbe4786384f25e3ull, 0x0fc19dc68b8cd5b5ull, 0x240ca1cc77ac9c65ull,
    0x2de92c6f592b0275ull, 0x4a7484aa6ea6e483ull, 0x5cb0a9dcbd41fbd4ull, 0x76f988da831153b5ull,
    0x983e5152ee66dfabull, 0xa831c66d2db43210ull, 0xb00327c898fb213full, 0xbf597fc7beef0ee4ull,
    0xc6e00bf33da88fc2ull, 0xd5a79147930aa725ull, 0x06ca6351e003826full, 0x142929670a0e6e70ull,
    0x27b70a8546d22ffcull, 0x2e1b21385c26c926ull, 0x4d2c6dfc5ac42aedull, 0x53380d139d95b3dfull,
    0x650a73548baf63deull, 0x766a0abb3c77b2a8ull, 0x81c2c92e47edaee6ull, 0x92722c851482353bull,
    0xa2bfe8a14cf10364ull, 0xa81a664bbc423001ull, 0xc24b8b70d0f89791ull, 0xc76c51a30654be30ull,
    0xd192e819d6ef5218ull, 0xd69906245565a910ull, 0xf40e35855771202aull, 0x106aa07032bbd1b8ull,
    0x19a4c116b8d2d0c8ull, 0x1e376c085141ab53ull, 0x2748774cdf8eeb99ull, 0x34b0bcb5e19b48a8ull,
    0x391c0cb3c5c95a63ull, 0x4ed8aa4ae3418acbull, 0x5b9cca4f7763e373ull, 0x682e6ff3d6b2b8a3ull,
    0x748f82ee5defb2fcull, 0x78a5636f43172f60ull, 0x84c87814a1f0ab72ull, 0x8cc702081a6439ecull,
    0x90befffa23631e28ull, 0xa4506cebde82bde9ull, 0xbef9a3f7b2c67915ull, 0xc67178f2e372532bull,
    0xca273eceea26619cull, 0xd186b8c721c0c207ull, 0xeada7dd6cde0eb1eull, 0xf57d4f7fee6ed178ull,
    0x06f067aa72176fbaull, 0x0a637dc5a2c898a6ull, 0x113f9804bef90daeull, 0x1b710b35131c471bull,
    0x28db77f523047d84ull, 0x32caab7b40c72493ull, 0x3c9ebe0a15c9bebcull, 0x431d67c49c100d4cull,
    0x4cc5d4becb3e42b6ull, 0x597f299cfc657e2aull, 0x5fcb6fab3ad6faecull, 0x6c44198c4a475817ull,
};

namespace {

// The rotation and shift amounts of FIPS 180-4 4.1.2 and 4.1.3.
struct Sha256Shape {
  using Word = uint32_t;
  static constexpr int kRounds = 64;
  static constexpr const uint32_t* kK = kSha256K;
  static Word big0(Word x) noexcept { return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22); }
  static Word big1(Word x) noexcept { return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25); }
  static Word small0(Word x) noexcept { return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3); }
  static Word small1(Word x) noexcept { return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10); }
  static Word load(const uint8_t* p) noexcept { return load_be32(p); }
};

struct Sha512Shape {
  using Word = uint64_t;
  static constexpr int kRounds = 80;
  static constexpr const uint64_t* kK = kSha512K;
  static Word big0(Word x) noexcept { return std::rotr(x, 28) ^ std::rotr(x, 34) ^ std::rotr(x, 39); }
  static Word big1(Word x) noexcept { return std::rotr(x, 14) ^ std::rotr(x, 18) ^ std::rotr(x, 41); }
  static Word small0(Word x) noexcept { return std::rotr(x, 1) ^ std::rotr(x, 8) ^ (x >> 7); }
  static Word small1(Word x) noexcept { return std::rotr(x, 19) ^ std::rotr(x, 61) ^ (x >> 6); }
  static Word load(const uint8_t* p) noexcept { return load_be64(p); }
};

template <class S>
struct Rounds {
  using W = typename S::Word;

  // One round; d and h take the new values, the others are renamed by the caller.
  static void round(W a, W b, W c, W& d, W e, W f, W g, W& h, W kw) noexcept {
    W t1 = h + S::big1(e) + (g ^ (e & (f ^ g))) + kw;
    d += t1;
    h = t1 + S::big0(a) + ((a & b) | (c & (a | b)));
  }

  // Word J of the ring: as loaded in the first sixteen rounds, then extended in place.
  template <bool Extend, int J>
  static W word(W* w) noexcept {
    if constexpr (Extend) w[J] += S::small1(w[(J + 14) & 15]) + w[(J + 9) & 15] + S::small0(w[(J + 1) & 15]);
    return w[J];
  }

  template <bool Extend>
  static void sixteen(W* v, W* w, const W* k) noexcept {
    W& a = v[0];
    W& b = v[1];
    W& c = v[2];
    W& d = v[3];
    W& e = v[4];
    W& f = v[5];
    W& g = v[6];
    W& h = v[7];
    round(a, b, c, d, e, f, g, h, k[0] + word<Extend, 0>(w));
    round(h, a, b, c, d, e, f, g, k[1] + word<Extend, 1>(w));
    round(g, h, a, b, c, d, e, f, k[2] + word<Extend, 2>(w));
    round(f, g, h, a, b, c, d, e, k[3] + word<Extend, 3>(w));
    round(e, f, g, h, a, b, c, d, k[4] + word<Extend, 4>(w));
    round(d, e, f, g, h, a, b, c, k[5] + word<Extend, 5>(w));
    round(c, d, e, f, g, h, a, b, k[6] + word<Extend, 6>(w));
    round(b, c, d, e, f, g, h, a, k[7] + word<Extend, 7>(w));
    round(a, b, c, d, e, f, g, h, k[8] + word<Extend, 8>(w));
    round(h, a, b, c, d, e, f, g, k[9] + word<Extend, 9>(w));
    round(g, h, a, b, c, d, e, f, k[10] + word<Extend, 10>(w));
    round(f, g, h, a, b, c, d, e, k[11] + word<Extend, 11>(w));
    round(e, f, g, h, a, b, c, d, k[12] + word<Extend, 12>(w));
    round(d, e, f, g, h, a, b, c, k[13] + word<Extend, 13>(w));
    round(c, d, e, f, g, h, a, b, k[14] + word<Extend, 14>(w));
    round(b, c, d, e, f, g, h, a, k[15] + word<Extend, 15>(w));
  }

  // Compresses one block of 16 words (the ring, consumed) into the state.
  static void compress(W* state, W* w) noexcept {
    W v[8];
    for (int i = 0; i < 8; ++i) v[i] = state[i];
    sixteen<false>(v, w, S::kK);
    for (int i = 16; i < S::kRounds; i += 16) sixteen<true>(v, w, S::kK + i);
    for (int i = 0; i < 8; ++i) state[i] += v[i];
  }

  static void blocks(W* state, const uint8_t* data, size_t count) noexcept {
    for (; count > 0; --count, data += 16 * sizeof(W)) {
      W w[16];
      for (int i = 0; i < 16; ++i) w[i] = S::load(data + i * sizeof(W));
      compress(state, w);
    }
  }
};

}  // namespace

void sha256_blocks(uint32_t* state, const uint8_t* data, size_t count) noexcept {
  Rounds<Sha256Shape>::blocks(state, data, count);
}

void sha512_blocks(uint64_t* state, const uint8_t* data, size_t count) noexcept {
  Rounds<Sha512Shape>::blocks(state, data, count);
}

}  // namespace digest::detail

namespace digest {

Sha256State sha256_compress(const Sha256State& state, const Sha256Block& block) noexcept {
  Sha256State next = state;
  Sha256Block ring = block;
  detail::Rounds<detail::Sha256Shape>::compress(next.data(), ring.data());
  return next;
}

}  // namespace digest
