// SHA-256 throughput of the program's own digest beside OpenSSL's SHA256 in
// the same binary, over messages from one block to a mebibyte; HMAC-SHA-256
// on a short message shows the per-call cost that PBKDF2 and SCRAM pay.
//
// OpenSSL picks its fastest code path for the processor (SHA extensions,
// AVX2). Its portable integer path is measured by masking those out:
//   OPENSSL_ia32cap="~0x1000020000000000:~0x20000128" bench_digest
#include <benchmark/benchmark.h>
#include <openssl/sha.h>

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
  for (auto _ : state) benchmark::DoNotOptimize(pg_library::sha256(m));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void Sha256OpenSsl(benchmark::State& state) {
  std::string m = message(static_cast<size_t>(state.range(0)));
  unsigned char out[SHA256_DIGEST_LENGTH];
  for (auto _ : state) {
    SHA256(reinterpret_cast<const unsigned char*>(m.data()), m.size(), out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void Sha512Own(benchmark::State& state) {
  std::string m = message(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(pg_library::sha512(m));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void HmacSha256Own(benchmark::State& state) {
  std::string key = message(32), m = message(64);
  for (auto _ : state) benchmark::DoNotOptimize(pg_library::hmac(pg_library::Algorithm::Sha256, key, m));
}

}  // namespace

BENCHMARK(Sha256Own)->Arg(64)->Arg(1024)->Arg(65536)->Arg(1 << 20);
BENCHMARK(Sha256OpenSsl)->Arg(64)->Arg(1024)->Arg(65536)->Arg(1 << 20);
BENCHMARK(Sha512Own)->Arg(1 << 20);
BENCHMARK(HmacSha256Own);
