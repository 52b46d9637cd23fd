// A 100,000-row INSERT into a column of a domain with a CHECK beside the same
// INSERT into a column of the domain's base type, in the same run: the check
// should add at most 30% (its expression is bound once per statement, then
// evaluated per row).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/sql_dml/engine.h"

namespace {

using sql_bench::Engine;

void run(benchmark::State& s, const char* column_type) {
  int64_t round = 0;
  for (auto _ : s) {
    s.PauseTiming();
    auto e = std::make_unique<Engine>();
    e->query("CREATE DOMAIN positive AS int CHECK (VALUE > 0)");
    std::string table = "t" + std::to_string(round++);
    e->query("CREATE TABLE " + table + " (v " + column_type + ")");
    s.ResumeTiming();
    e->query("INSERT INTO " + table + " SELECT g FROM generate_series(1, 100000) g");
    s.PauseTiming();
    e.reset();
    s.ResumeTiming();
  }
}

void BM_InsertIntoPlainTypeColumn(benchmark::State& s) { run(s, "int"); }
void BM_InsertIntoDomainColumn(benchmark::State& s) { run(s, "positive"); }

BENCHMARK(BM_InsertIntoPlainTypeColumn)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_InsertIntoDomainColumn)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
