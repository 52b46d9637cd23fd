// The C++ face of the digests over OpenSSL's libcrypto. Each algorithm's
// EVP_MD is fetched once from the default library context and kept for the
// life of the program (a constant after its first use, safe across
// threads), so a call pays for hashing and one context, not for a lookup by
// name. HMAC is EVP's own; the SQL engine's HMAC with a pad width that is
// not the digest's (f_hs_hmac of an unknown name) pads by hand over the same
// digests.
#include "digest/digest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <initializer_list>
#include <memory>

#include "digest/internal/frame.h"
#include "value/budget.h"
#include "value/runtime.h"

namespace digest {

namespace {

[[noreturn]] void unavailable() { rt::fail("digest unavailable"); }

const char* evp_name(Algorithm algorithm) noexcept {
  switch (algorithm) {
    case Algorithm::Md5: return "MD5";
    case Algorithm::Sha1: return "SHA1";
    case Algorithm::Sha224: return "SHA2-224";
    case Algorithm::Sha256: return "SHA2-256";
    case Algorithm::Sha384: return "SHA2-384";
    case Algorithm::Sha512: break;
  }
  return "SHA2-512";
}

struct FetchedDigests {
  EVP_MD* md[6];
  FetchedDigests() noexcept {
    for (int i = 0; i < 6; ++i) md[i] = EVP_MD_fetch(nullptr, evp_name(static_cast<Algorithm>(i)), nullptr);
  }
  ~FetchedDigests() {
    for (EVP_MD* m : md) EVP_MD_free(m);
  }
};

const EVP_MD* evp_md(Algorithm algorithm) {
  static const FetchedDigests fetched;
  const EVP_MD* md = fetched.md[static_cast<int>(algorithm)];
  if (!md) unavailable();
  return md;
}

struct ContextFree {
  void operator()(EVP_MD_CTX* c) const noexcept { EVP_MD_CTX_free(c); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

// Octets hashed between two spends of the cancellation budget: well under a
// millisecond of work. A message up to this size is hashed in one call.
constexpr size_t kChunk = size_t{64} << 10;

// The digest of the chunks, joined, fed to EVP a chunk at a time so that a
// long message can be cancelled.
void hash_pieces(const EVP_MD* md, std::initializer_list<std::string_view> chunks, uint8_t* out) {
  Context context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex2(context.get(), md, nullptr) != 1) unavailable();
  rt::Budget work = rt::Budget::unbounded();
  for (std::string_view chunk : chunks) {
    while (!chunk.empty()) {
      size_t n = std::min(chunk.size(), kChunk);
      work.spend(static_cast<int64_t>(n / 64) + 1);  // about one step a block
      if (EVP_DigestUpdate(context.get(), chunk.data(), n) != 1) unavailable();
      chunk.remove_prefix(n);
    }
  }
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context.get(), out, &size) != 1) unavailable();
}

void one_shot(Algorithm algorithm, std::string_view data, uint8_t* out) {
  if (data.size() > kChunk) return hash_pieces(evp_md(algorithm), {data}, out);
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), out, &size, evp_md(algorithm), nullptr) != 1) unavailable();
}

template <size_t N>
std::array<uint8_t, N> hash(Algorithm algorithm, std::string_view data) {
  std::array<uint8_t, N> out;
  one_shot(algorithm, data, out.data());
  return out;
}

// RFC 2104 over the EVP digests with a pad of `b` octets.
std::string hmac_pads(Algorithm algorithm, size_t b, std::string_view key, std::string_view message) {
  std::string block = key.size() > b ? digest(algorithm, key) : std::string(key);
  block.resize(b, '\0');
  std::string inner_pad(b, '\0'), outer_pad(b, '\0');
  for (size_t i = 0; i < b; ++i) {
    inner_pad[i] = static_cast<char>(block[i] ^ 0x36);
    outer_pad[i] = static_cast<char>(block[i] ^ 0x5c);
  }
  const EVP_MD* md = evp_md(algorithm);
  std::string inner(digest_size(algorithm), '\0'), out(digest_size(algorithm), '\0');
  hash_pieces(md, {inner_pad, message}, reinterpret_cast<uint8_t*>(inner.data()));
  hash_pieces(md, {outer_pad, inner}, reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

}  // namespace

std::array<uint8_t, 16> md5(std::string_view data) { return hash<16>(Algorithm::Md5, data); }
std::array<uint8_t, 20> sha1(std::string_view data) { return hash<20>(Algorithm::Sha1, data); }
std::array<uint8_t, 28> sha224(std::string_view data) { return hash<28>(Algorithm::Sha224, data); }
std::array<uint8_t, 32> sha256(std::string_view data) { return hash<32>(Algorithm::Sha256, data); }
std::array<uint8_t, 48> sha384(std::string_view data) { return hash<48>(Algorithm::Sha384, data); }
std::array<uint8_t, 64> sha512(std::string_view data) { return hash<64>(Algorithm::Sha512, data); }

Sha256Stream::Sha256Stream() : context_(EVP_MD_CTX_new()) {
  if (!context_ || EVP_DigestInit_ex2(static_cast<EVP_MD_CTX*>(context_), evp_md(Algorithm::Sha256), nullptr) != 1) {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_));
    unavailable();
  }
}

Sha256Stream::~Sha256Stream() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

void Sha256Stream::add(std::string_view chunk) {
  if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), chunk.data(), chunk.size()) != 1) unavailable();
}

std::array<uint8_t, 32> Sha256Stream::finish() {
  std::array<uint8_t, 32> out;
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), out.data(), &size) != 1) unavailable();
  return out;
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

std::string digest(Algorithm algorithm, std::string_view data) {
  std::string out(digest_size(algorithm), '\0');
  one_shot(algorithm, data, reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

std::string hmac(Algorithm algorithm, std::string_view key, std::string_view message) {
  // A long message streams through the digests, so that it can be cancelled.
  if (message.size() > kChunk) return hmac_pads(algorithm, block_size(algorithm), key, message);
  // A key longer than the block is hashed first (RFC 2104 2), here rather
  // than inside HMAC, whose key length is an int.
  std::string hashed;
  if (key.size() > block_size(algorithm)) key = hashed = digest(algorithm, key);
  // HMAC reads a null key pointer as "no key"; an empty key must stay a key.
  static const char kNoKey = 0;
  const void* k = key.empty() ? &kNoKey : key.data();
  std::string out(digest_size(algorithm), '\0');
  unsigned int size = 0;
  if (!HMAC(evp_md(algorithm), k, static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
            message.size(), reinterpret_cast<unsigned char*>(out.data()), &size)) {
    unavailable();
  }
  return out;
}

namespace detail {

std::string hmac_blocked(Algorithm algorithm, size_t b, std::string_view key, std::string_view message) {
  if (b == block_size(algorithm)) return hmac(algorithm, key, message);
  return hmac_pads(algorithm, b, key, message);
}

}  // namespace detail

std::string hex(const uint8_t* data, size_t size) {
  return rt::hex(std::string_view(reinterpret_cast<const char*>(data), size));
}

std::string sha256_hex(std::string_view data) { return hex(sha256(data)); }

}  // namespace digest
