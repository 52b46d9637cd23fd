// Writes and reads of a table range-partitioned into 100 partitions of
// 1,000 keys each, through the library entry: 100,000 upserts in one
// statement (half of them meet a stored key and update it), the same into
// 1,000 partitions of 100 keys, and a point
// SELECT by key, which reads the one partition that can hold it.
// partitions_postgres.sh runs the same statements on PostgreSQL 15 for the
// ratio (the engine should stay within twice PostgreSQL's time).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/sql_dml/engine.h"

namespace {

// `count` partitions of 100,000 / count keys each.
void make_table(sql_bench::Engine& e, int count = 100) {
  int width = 100000 / count;
  e.query("CREATE TABLE pt (id int PRIMARY KEY, v int) PARTITION BY RANGE (id)");
  for (int i = 0; i < count; ++i) {
    e.query("CREATE TABLE pt_" + std::to_string(i) + " PARTITION OF pt FOR VALUES FROM (" + std::to_string(i * width) +
            ") TO (" + std::to_string((i + 1) * width) + ")");
  }
}

void upsert(benchmark::State& state, int count) {
  for (auto _ : state) {
    state.PauseTiming();
    sql_bench::Engine e;
    make_table(e, count);
    e.query("INSERT INTO pt SELECT g, 1 FROM generate_series(0, 99998, 2) g");
    state.ResumeTiming();
    benchmark::DoNotOptimize(e.query("INSERT INTO pt SELECT g % 100000, 1 FROM generate_series(1, 100000) g "
                                     "ON CONFLICT (id) DO UPDATE SET v = pt.v + excluded.v"));
  }
}

void BM_UpsertIntoHundredPartitions(benchmark::State& state) { upsert(state, 100); }
BENCHMARK(BM_UpsertIntoHundredPartitions)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same rows into 1,000 partitions of 100 keys: routing a row must not
// cost in proportion to the partitions.
void BM_UpsertIntoThousandPartitions(benchmark::State& state) { upsert(state, 1000); }
BENCHMARK(BM_UpsertIntoThousandPartitions)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PointSelectOnHundredPartitions(benchmark::State& state) {
  sql_bench::Engine e;
  make_table(e);
  e.query("INSERT INTO pt SELECT g, g FROM generate_series(0, 99999) g");
  int key = 0;
  for (auto _ : state) {
    key = (key + 7919) % 100000;
    benchmark::DoNotOptimize(e.query("SELECT v FROM pt WHERE id = " + std::to_string(key)));
  }
}
BENCHMARK(BM_PointSelectOnHundredPartitions)->Unit(benchmark::kMicrosecond);

}  // namespace
