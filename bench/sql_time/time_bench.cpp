// timestamptz text input and output, 1,000,000 values per iteration, at a
// fixed offset and in a zone of the zone document made from tzdata.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sql/time/time.h"
#include "value/value.h"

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

ResolvedZone fixed_offset() { return ResolvedZone{19800}; }
// Declared ahead of its definition because the NewYork capture below takes its address.
ResolvedZone new_york();

// The zone comes from a factory function, so both captures share this body and the zones file is
// read only when the NewYork case runs. Instants and zone are built before the loop, which keeps
// their cost out of the measured time.
void TimestamptzOutput(benchmark::State& state, ResolvedZone (*make_zone)()) {
  std::vector<int64_t> v = instants();
  ResolvedZone zone = make_zone();
  for (auto _ : state)
    for (int64_t t : v) benchmark::DoNotOptimize(f_ti_timestamptz_text(t, zone));
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK_CAPTURE(TimestamptzOutput, FixedOffset, &fixed_offset)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TimestamptzOutput, NewYork, &new_york)->Unit(benchmark::kMillisecond);

void TimestamptzInput(benchmark::State& state) {
  std::vector<std::string> texts;
  texts.reserve(kCount);
  ResolvedZone zone{19800};
  // The texts are written in the zone they are later read in, before the loop, so that only
  // parsing is timed.
  for (int64_t t : instants()) texts.push_back(f_ti_timestamptz_text(t, zone));
  for (auto _ : state)
    for (const std::string& s : texts) benchmark::DoNotOptimize(f_ti_timestamp_in(s, -1, true, zone));
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(TimestamptzInput)->Unit(benchmark::kMillisecond);

// A name that does not resolve gives a default-constructed ResolvedZone and no error, so the
// named-zone benchmarks still run and report a figure; check VELMAR_ZONES_FILE when their numbers
// look odd.
ResolvedZone new_york() {
  std::ifstream in(VELMAR_ZONES_FILE, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  rt::Value config = rt::Value::list({rt::Value::list({rt::Value::text("zones"), rt::Value::bytes(std::move(bytes))})});
  std::optional<ResolvedZone> z = f_ti_zone_resolve(f_ti_zone_document(config), "America/New_York", false);
  return z.value_or(ResolvedZone{});
}

void TimestamptzInputNamedZone(benchmark::State& state) {
  std::vector<std::string> texts;
  texts.reserve(kCount);
  ResolvedZone zone = new_york();
  // Wall-clock texts without an offset: the zone's rules place each one.
  for (int64_t t : instants()) texts.push_back(f_ti_timestamp_text(t));
  for (auto _ : state)
    for (const std::string& s : texts) benchmark::DoNotOptimize(f_ti_timestamp_in(s, -1, true, zone));
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(TimestamptzInputNamedZone)->Unit(benchmark::kMillisecond);

}  // namespace
