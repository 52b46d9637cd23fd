// Unpacking Office packages from their files: the largest package the limit
// allows (209,715,200 bytes of incompressible media in four deflated
// entries), a refused bomb (10,000 stored entries, about 1 GB on disk,
// recording five times the limit) and a refused package of 100,000 empty
// entries (10 MB). Each file is written by a child process so that
// generating it does not count; the peak memory of one unpack is measured
// in another child (its own maximum resident set) and reported beside the
// time as peak_MiB.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "storage/package/package_parts.h"
#include "tests/support/zip_forge.h"

namespace {

constexpr uint64_t kLimit = 209715200;

const std::filesystem::path& scratch() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("velmar-package-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    std::atexit([] { std::filesystem::remove_all(scratch()); });
    return d;
  }();
  return dir;
}

// Runs `body` in a child; its maximum resident set in MiB, or -1 when it
// failed. The free pages of earlier runs go back to the system first, so
// that the child's growth is not hidden in memory it inherits.
double inChild(const std::function<void()>& body) {
  malloc_trim(0);
  pid_t pid = fork();
  if (pid == 0) {
    try {
      body();
    } catch (...) {
      _exit(1);  // the child never unwinds into the parent's state: any failure is its status
    }
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::string pseudoRandom(size_t size, uint64_t seed) {
  std::string out(size, '\0');
  uint64_t x = seed | 1;
  for (size_t i = 0; i + 8 <= size; i += 8) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    for (int b = 0; b < 8; ++b) out[i + b] = static_cast<char>(x >> (8 * b));
  }
  return out;
}

// A zip file of `count` entries named `stem`N, every one holding `content`.
void writeZip(const std::string& path, const std::string& stem, int count, const std::vector<std::string>& contents,
              zip_int32_t method, zip_uint32_t level) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (zip == nullptr) std::abort();
  for (int i = 0; i < count; ++i) {
    const std::string& content = contents[static_cast<size_t>(i) % contents.size()];
    zip_source_t* source = zip_source_buffer(zip, content.data(), content.size(), 0);
    zip_int64_t at = zip_file_add(zip, (stem + std::to_string(i)).c_str(), source, 0);
    if (at < 0 || zip_set_file_compression(zip, static_cast<zip_uint64_t>(at), method, level) != 0) std::abort();
  }
  if (zip_close(zip) != 0) std::abort();
}

const std::string& largestPackage() {
  static const std::string path = [] {
    std::string p = (scratch() / "largest.docx").string();
    inChild([&] {
      std::vector<std::string> media;
      for (uint64_t i = 0; i < 4; ++i) media.push_back(pseudoRandom(kLimit / 4, i + 1));
      writeZip(p, "word/media/image", 4, media, ZIP_CM_DEFLATE, 1);
    });
    return p;
  }();
  return path;
}

const std::string& bomb() {
  static const std::string path = [] {
    std::string p = (scratch() / "bomb.xlsx").string();
    inChild([&] { writeZip(p, "xl/media/image", 10000, {pseudoRandom(100 << 10, 7)}, ZIP_CM_STORE, 0); });
    return p;
  }();
  return path;
}

const std::string& manyEntries() {
  static const std::string path = [] {
    std::string p = (scratch() / "many.docx").string();
    inChild([&] { std::ofstream(p, std::ios::binary) << test_support::storedEntries(100000).archive({.zip64 = true}); });
    return p;
  }();
  return path;
}

bool refusedAsTooLarge(const std::string& path) {
  try {
    storage::unpackPartsFromFile(path);
  } catch (const storage::FormatError& e) {
    return std::string(e.what()) == storage::kDocumentTooLarge;
  }
  return false;
}

// The fastest of five runs, in seconds.
double fastest(const std::function<void()>& body) {
  double best = 1e9;
  for (int run = 0; run < 5; ++run) {
    auto start = std::chrono::steady_clock::now();
    body();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

void BM_UnpackLargestPackage(benchmark::State& state) {
  const std::string& path = largestPackage();
  for (auto _ : state) {
    rt::Value parts = storage::unpackPartsFromFile(path);
    if (parts.items().size() != 4) state.SkipWithError("the package lost parts");
    benchmark::DoNotOptimize(parts);
  }
  state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
  state.counters["peak_MiB"] = inChild([&] { storage::unpackPartsFromFile(path); });
}
BENCHMARK(BM_UnpackLargestPackage)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RefuseBomb(benchmark::State& state) {
  const std::string& path = bomb();
  for (auto _ : state)
    if (!refusedAsTooLarge(path)) state.SkipWithError("the bomb was not refused as too large");
  state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
  state.counters["peak_MiB"] = inChild([&] {
    if (!refusedAsTooLarge(path)) std::abort();
  });
}
BENCHMARK(BM_RefuseBomb)->Unit(benchmark::kMillisecond)->Iterations(5);

// The refusal of 100,000 entries beside libzip opening the same file (which
// reads the whole directory): over_MiB is the refusal's peak over a child
// that does nothing, of_libzip_open its time over the open's. The targets:
// under 16 MiB and 50 ms.
void BM_RefuseManyEntries(benchmark::State& state) {
  const std::string& path = manyEntries();
  for (auto _ : state)
    if (!refusedAsTooLarge(path)) state.SkipWithError("the package was not refused as too large");
  state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
  state.counters["over_MiB"] = inChild([&] {
    if (!refusedAsTooLarge(path)) std::abort();
  }) - inChild([] {});
  const double refusal = fastest([&] { refusedAsTooLarge(path); });
  const double open = fastest([&] {
    int error = 0;
    if (zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error)) zip_discard(zip);
  });
  state.counters["refusal_ms"] = refusal * 1000;
  state.counters["of_libzip_open"] = refusal / open;
}
BENCHMARK(BM_RefuseManyEntries)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
