// timestamptz text input and output, 1,000,000 values per iteration.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "sql/time/time.h"

namespace {

using namespace pg_library;

constexpr int kCount = 1000000;

std::vector<int64_t> instants() {
  std::vector<int64_t> v;
  v.reserve(kCount);
  // Spread over 1900-2100 with varying fractions.
  int64_t t = -3155760000 * kUsPerSecond;
  for (int i = 0; i < kCount; ++i) {
    v.push_back(t);
    t += 6311520 * kUsPerSecond + 123457 * (i % 13);
  }
  return v;
}

void TimestamptzOutput(benchmark::State& state) {
  std::vector<int64_t> v = instants();
  ResolvedZone zone{19800};
  for (auto _ : state)
    for (int64_t t : v) benchmark::DoNotOptimize(f_ti_timestamptz_text(t, zone));
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(TimestamptzOutput)->Unit(benchmark::kMillisecond);

void TimestamptzInput(benchmark::State& state) {
  std::vector<std::string> texts;
  texts.reserve(kCount);
  ResolvedZone zone{19800};
  for (int64_t t : instants()) texts.push_back(f_ti_timestamptz_text(t, zone));
  for (auto _ : state)
    for (const std::string& s : texts) benchmark::DoNotOptimize(f_ti_timestamp_in(s, -1, true, zone));
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(TimestamptzInput)->Unit(benchmark::kMillisecond);

}  // namespace
