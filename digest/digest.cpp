// The C++ face of the digests: one-shot functions over octets, the choice of
// algorithm at run time, and HMAC (RFC 2104). HMAC streams the key pads and
// the message through the frame as chunks, so no joined copy is made.
#include "digest/digest.h"

#include "digest/internal/frame.h"
#include "value/runtime.h"

namespace pg_library {

namespace {

template <class F, size_t N>
std::array<uint8_t, N> hash_chunks(const typename F::State& initial, std::initializer_list<std::string_view> chunks) {
  typename F::State state = initial;
  detail::run<F>(state, chunks);
  std::array<uint8_t, N> out;
  detail::emit<F>(state, out.data(), N);
  return out;
}

template <size_t N>
std::string octets(const std::array<uint8_t, N>& digest) {
  return std::string(reinterpret_cast<const char*>(digest.data()), N);
}

// The digest of the chunks, joined, as octets.
std::string digest_chunks(Algorithm algorithm, std::initializer_list<std::string_view> chunks) {
  using namespace detail;
  switch (algorithm) {
    case Algorithm::Md5: return octets(hash_chunks<Md5Frame, 16>(kMd5Initial, chunks));
    case Algorithm::Sha1: return octets(hash_chunks<Sha1Frame, 20>(kSha1Initial, chunks));
    case Algorithm::Sha224: return octets(hash_chunks<Sha256Frame, 28>(kSha224Initial, chunks));
    case Algorithm::Sha256: return octets(hash_chunks<Sha256Frame, 32>(kSha256Initial, chunks));
    case Algorithm::Sha384: return octets(hash_chunks<Sha512Frame, 48>(kSha384Initial, chunks));
    case Algorithm::Sha512: break;
  }
  return octets(hash_chunks<Sha512Frame, 64>(kSha512Initial, chunks));
}

}  // namespace

std::array<uint8_t, 16> md5(std::string_view data) {
  return hash_chunks<detail::Md5Frame, 16>(detail::kMd5Initial, {data});
}
std::array<uint8_t, 20> sha1(std::string_view data) {
  return hash_chunks<detail::Sha1Frame, 20>(detail::kSha1Initial, {data});
}
std::array<uint8_t, 28> sha224(std::string_view data) {
  return hash_chunks<detail::Sha256Frame, 28>(detail::kSha224Initial, {data});
}
std::array<uint8_t, 32> sha256(std::string_view data) {
  return hash_chunks<detail::Sha256Frame, 32>(detail::kSha256Initial, {data});
}
std::array<uint8_t, 48> sha384(std::string_view data) {
  return hash_chunks<detail::Sha512Frame, 48>(detail::kSha384Initial, {data});
}
std::array<uint8_t, 64> sha512(std::string_view data) {
  return hash_chunks<detail::Sha512Frame, 64>(detail::kSha512Initial, {data});
}

size_t digest_size(Algorithm algorithm) noexcept {
  switch (algorithm) {
    case Algorithm::Md5: return 16;
    case Algorithm::Sha1: return 20;
    case Algorithm::Sha224: return 28;
    case Algorithm::Sha256: return 32;
    case Algorithm::Sha384: return 48;
    case Algorithm::Sha512: break;
  }
  return 64;
}

size_t block_size(Algorithm algorithm) noexcept {
  return algorithm == Algorithm::Sha384 || algorithm == Algorithm::Sha512 ? 128 : 64;
}

std::string digest(Algorithm algorithm, std::string_view data) { return digest_chunks(algorithm, {data}); }

namespace detail {

std::string hmac_blocked(Algorithm algorithm, size_t b, std::string_view key, std::string_view message) {
  std::string block = key.size() > b ? digest(algorithm, key) : std::string(key);
  block.resize(b, '\0');
  std::string inner_pad(b, '\0'), outer_pad(b, '\0');
  for (size_t i = 0; i < b; ++i) {
    inner_pad[i] = static_cast<char>(block[i] ^ 0x36);
    outer_pad[i] = static_cast<char>(block[i] ^ 0x5c);
  }
  std::string inner = digest_chunks(algorithm, {inner_pad, message});
  return digest_chunks(algorithm, {outer_pad, inner});
}

}  // namespace detail

std::string hmac(Algorithm algorithm, std::string_view key, std::string_view message) {
  return detail::hmac_blocked(algorithm, block_size(algorithm), key, message);
}

std::string hex(const uint8_t* data, size_t size) {
  return rt::hex(std::string_view(reinterpret_cast<const char*>(data), size));
}

std::string sha256_hex(std::string_view data) { return hex(sha256(data)); }

}  // namespace pg_library
