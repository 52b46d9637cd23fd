// SHA-256 throughput through the program's digest entry beside OpenSSL's own
// EVP one-shot in the same binary, over messages from one block to a
// mebibyte. The peer calls EVP as the entry does: one digest fetched before
// the loop and reused, a fresh context per message (EVP_Digest's own), so
// the two differ only by the entry's per-call cost. `EVP_sha256()` in the
// loop would time an implicit fetch on every call instead. HMAC-SHA-256 on a short message shows the per-call
// cost that PBKDF2 and SCRAM pay; the single compression step is the
// program's own.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <memory>
#include <string>

#include "digest/digest.h"

namespace {

std::string message(size_t size) {
  std::string out(size, '\0');
  uint32_t seed = 1;
  for (char& c : out) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 24);
  }
  return out;
}

void Sha256Own(benchmark::State& state) {
  std::string m = message(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(digest::sha256(m));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void Sha256OpenSsl(benchmark::State& state) {
  std::string m = message(static_cast<size_t>(state.range(0)));
  std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md(EVP_MD_fetch(nullptr, "SHA2-256", nullptr), &EVP_MD_free);
  if (!md) return state.SkipWithError("SHA2-256 unavailable");
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  for (auto _ : state) {
    if (EVP_Digest(m.data(), m.size(), out, &size, md.get(), nullptr) != 1) {
      return state.SkipWithError("EVP_Digest failed");
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void Sha512Own(benchmark::State& state) {
  std::string m = message(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(digest::sha512(m));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void HmacSha256Own(benchmark::State& state) {
  std::string key = message(32), m = message(64);
  for (auto _ : state) benchmark::DoNotOptimize(digest::hmac(digest::Algorithm::Sha256, key, m));
}

void Sha256CompressOwn(benchmark::State& state) {
  digest::Sha256State s = {1, 2, 3, 4, 5, 6, 7, 8};
  digest::Sha256Block block = {};
  for (auto _ : state) benchmark::DoNotOptimize(s = digest::sha256_compress(s, block));
}

}  // namespace

BENCHMARK(Sha256Own)->Arg(64)->Arg(1024)->Arg(65536)->Arg(1 << 20);
BENCHMARK(Sha256OpenSsl)->Arg(64)->Arg(1024)->Arg(65536)->Arg(1 << 20);
BENCHMARK(Sha512Own)->Arg(1 << 20);
BENCHMARK(HmacSha256Own);
BENCHMARK(Sha256CompressOwn);
