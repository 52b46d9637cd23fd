// The type layer over many rows: summing float8 and numeric columns, printing
// float8 values, and numeric multiply and divide of 20-digit operands. Inputs
// are generated with a fixed seed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <random>
#include <string>
#include <vector>

#include "sql/types/types.h"
#include "sql/types/generated/records.h"
#include "value/runtime.h"

namespace {

using rt::Value;

constexpr int kRows = 1000000;

// Values are kept as the bit patterns of the doubles, the form fp::add64 and fp::text64 take. Each
// call reseeds, so the raw and the Value variants of a benchmark work on the same column.
std::vector<uint64_t> doubles() {
  std::mt19937_64 rng(1);
  // The engine's sequence is fixed by the C++ standard but the distribution's algorithm is not, so
  // another standard library may produce a different column from the same seed.
  std::uniform_real_distribution<double> d(-1e6, 1e6);
  std::vector<uint64_t> out(kRows);
  for (uint64_t& b : out) b = std::bit_cast<uint64_t>(d(rng));
  return out;
}

// The first digit is drawn from 1 to 9, so the number has exactly 20 significant digits and is
// never zero. The smallest, 10^19, is already above the int64 maximum of about 9.22 * 10^18.
Value twenty_digit(std::mt19937_64& rng) {
  std::string digits = std::to_string(1 + rng() % 9);
  while (digits.size() < 20) digits += static_cast<char>('0' + rng() % 10);
  return Value::list({rt::decimal_value(digits), Value::native(2)});
}

// Reseeded on each call: the 1,024 operands of the multiply and divide benchmarks are the first
// 1,024 values of the column SumNumeric adds up.
std::vector<Value> numerics(int count) {
  std::mt19937_64 rng(2);
  std::vector<Value> out;
  out.reserve(count);
  for (int i = 0; i < count; ++i) out.push_back(twenty_digit(rng));
  return out;
}

void SumFloat8(benchmark::State& state) {
  std::vector<uint64_t> column = doubles();
  for (auto _ : state) {
    // All bits zero is the pattern of +0.0, so the sum starts from a true floating-point zero.
    uint64_t sum = 0;
    for (uint64_t b : column) sum = pg_library::fp::add64(sum, b);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(SumFloat8)->Unit(benchmark::kMillisecond);

void SumFloat8Values(benchmark::State& state) {
  std::vector<uint64_t> column = doubles();
  std::vector<Value> values;
  // Negative doubles have the top bit set, so their patterns exceed the int64 range and must be
  // wrapped as unsigned.
  for (uint64_t b : column) values.push_back(rt::unsigned_integer(b));
  Value format = pg_library::f_fp_binary64();
  for (auto _ : state) {
    Value sum = Value::native(0);
    for (const Value& v : values) sum = pg_library::f_fp_add(format, sum, v);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(SumFloat8Values)->Unit(benchmark::kMillisecond);

void SumNumeric(benchmark::State& state) {
  std::vector<Value> column = numerics(kRows);
  for (auto _ : state) {
    Value sum = Value::list({Value::native(0), Value::native(0)});
    for (const Value& v : column) sum = pg_library::f_ty_num_add(sum, v);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(SumNumeric)->Unit(benchmark::kMillisecond);

void Float8TextOutput(benchmark::State& state) {
  std::vector<uint64_t> column = doubles();
  std::string out;
  size_t i = 0;
  for (auto _ : state) {
    // Clearing keeps the string's capacity, so after the first few values the loop measures
    // formatting and not allocation.
    out.clear();
    pg_library::fp::text64(column[i++ % column.size()], 1, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Float8TextOutput);

void Float8TextOutputValues(benchmark::State& state) {
  std::vector<uint64_t> column = doubles();
  Value type = Value::native(701);
  size_t i = 0;
  for (auto _ : state) {
    Value text = pg_library::f_ty_out(type, rt::unsigned_integer(column[i++ % column.size()]));
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Float8TextOutputValues);

void NumericMultiply(benchmark::State& state) {
  std::vector<Value> column = numerics(1024);
  size_t i = 0;
  for (auto _ : state) {
    // Neighbours are paired, and the last operand wraps round: i = 1023 multiplies element 1023 by
    // element 0. Each product has 39 or 40 digits.
    Value p = pg_library::f_ty_num_mul(column[i % 1024], column[(i + 1) % 1024]);
    ++i;
    benchmark::DoNotOptimize(p);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(NumericMultiply);

void NumericDivide(benchmark::State& state) {
  std::vector<Value> column = numerics(1024);
  size_t i = 0;
  for (auto _ : state) {
    // No divisor can be zero, since twenty_digit never starts with 0.
    Value q = pg_library::f_ty_num_div(column[i % 1024], column[(i + 1) % 1024]);
    ++i;
    benchmark::DoNotOptimize(q);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(NumericDivide);

}  // namespace

// 100,000 int4 ranges in shuffled order, half of them overlapping a
// neighbour, normalised into one multirange.
void NormaliseRanges(benchmark::State& state) {
  constexpr int kRanges = 100000;
  // One generator drives first the shuffle and then the lengths, so changing the order or number
  // of draws changes the input.
  std::mt19937_64 rng(3);
  std::vector<int64_t> starts(kRanges);
  for (int i = 0; i < kRanges; ++i) starts[i] = int64_t{i} * 10;
  std::shuffle(starts.begin(), starts.end(), rng);
  Value ranges = Value::list();
  for (int64_t s : starts) {
    // Starts lie 10 apart and lengths run from 5 to 14. A length of 5 to 9 leaves a gap before the
    // next start, 10 ends exactly on it and 11 to 14 runs past it: start 20 with length 12 reaches
    // 32, beyond 30. No range gets as far as the second start after its own.
    int64_t length = 5 + static_cast<int64_t>(rng() % 10);
    ranges.items().push_back(rt::item_at(pg_library::f_ty_range_make(Value::integer(3904), Value::integer(s),
                                                                      Value::integer(s + length),
                                                                      Value::boolean(true), Value::boolean(false)),
                                         pg_library::rec::conversion::kValue));
  }
  for (auto _ : state) benchmark::DoNotOptimize(pg_library::f_ty_mr_normalize(Value::integer(3904), ranges));
}
BENCHMARK(NormaliseRanges)->Unit(benchmark::kMillisecond);
