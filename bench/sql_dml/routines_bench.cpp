// A SQL function add(int, int) called a million times in one SELECT, beside
// its peer, the same expression written inline, in the same run: the call
// should cost at most three times the expression. A simple SQL function is
// bound as its expression whether it is declared IMMUTABLE or left
// VOLATILE, as the reference server inlines both, so the three should be
// close.
#include <benchmark/benchmark.h>

#include "bench/sql_dml/engine.h"

namespace {

using sql_bench::Engine;

constexpr const char* kInline = "SELECT sum(g + 1) FROM generate_series(1, 1000000) g";
constexpr const char* kCalled = "SELECT sum(add(g, 1)) FROM generate_series(1, 1000000) g";
constexpr const char* kImmutable =
    "CREATE FUNCTION add(a int, b int) RETURNS int AS 'SELECT a + b' LANGUAGE sql IMMUTABLE";
constexpr const char* kVolatile = "CREATE FUNCTION add(a int, b int) RETURNS int AS 'SELECT a + b' LANGUAGE sql";

void run(benchmark::State& s, const char* definition, const char* sql) {
  Engine e;
  e.query(definition);
  for (auto _ : s) benchmark::DoNotOptimize(e.query(sql));
}

void BM_InlineExpressionAMillionTimes(benchmark::State& s) { run(s, kImmutable, kInline); }
void BM_SqlFunctionAMillionTimes(benchmark::State& s) { run(s, kImmutable, kCalled); }
void BM_VolatileSqlFunctionAMillionTimes(benchmark::State& s) { run(s, kVolatile, kCalled); }

BENCHMARK(BM_InlineExpressionAMillionTimes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqlFunctionAMillionTimes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VolatileSqlFunctionAMillionTimes)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
