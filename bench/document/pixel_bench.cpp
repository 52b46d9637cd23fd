// Pixel benchmarks: a 100-point pencil stroke on a 512 × 512 picture
// (target under 5 ms), through the command's value arguments, and the PNG
// data URL of that picture.
#include <benchmark/benchmark.h>

#include "document/graphic/pixel.h"
#include "value/runtime.h"

namespace {

using rt::Value;
using rt::ValueList;

Value blank_512() { return Value::list(ValueList(512 * 512, Value::native(0))); }

void BM_PencilStroke512(benchmark::State& state) {
  Value pixels = blank_512();
  ValueList at;
  for (int64_t i = 0; i < 100; ++i) at.push_back(Value::list({Value::native(i * 5), Value::native((i * 37) % 512)}));
  Value arguments = Value::list({Value::native(512), Value::native(512), pixels, Value::text("pencil"),
                                 Value::list(std::move(at)), Value::native(0xff0000ff), Value::native(3)});
  for (auto _ : state) benchmark::DoNotOptimize(velmar::f_px_edit(arguments));
}
BENCHMARK(BM_PencilStroke512)->Unit(benchmark::kMillisecond);

void BM_DataUrl512(benchmark::State& state) {
  Value pixels = blank_512();
  for (auto _ : state) benchmark::DoNotOptimize(velmar::f_px_png(Value::native(512), Value::native(512), pixels));
}
BENCHMARK(BM_DataUrl512)->Unit(benchmark::kMillisecond);

}  // namespace
