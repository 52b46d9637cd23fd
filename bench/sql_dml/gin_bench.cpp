// A jsonb containment query on 100,000 documents through a GIN index,
// beside its peer in the same run: the same query on an unindexed copy of
// the rows, which tests every document. The index reads the rows of the
// query's rarest entry ("Sv17", 1 document in 100; "Ka" and "Kb" are in
// every one) and rechecks only those; 1 in 700 match. The target is a
// ratio of at least 20 between the two.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/sql_dml/engine.h"

namespace {

using sql_bench::Engine;

constexpr const char* kQuery = " WHERE doc @> '{\"a\": 3, \"b\": \"v17\"}'";

void fill(Engine& e, const char* table, bool indexed) {
  std::string t = table;
  e.query("CREATE TABLE " + t + " (id int, doc jsonb)");
  e.query("INSERT INTO " + t +
          " SELECT g, jsonb_build_object('a', g % 7, 'b', 'v' || (g % 100), 'tags', jsonb_build_array('t' || (g % 13),"
          " g % 5), 'n', jsonb_build_object('x', g % 3)) FROM generate_series(1, 100000) g");
  if (indexed) e.query("CREATE INDEX ON " + t + " USING gin (doc)");
}

void BM_ContainmentThroughGin(benchmark::State& s) {
  Engine e;
  fill(e, "docs", true);
  for (auto _ : s) benchmark::DoNotOptimize(e.query(std::string("SELECT count(*) FROM docs") + kQuery));
}

void BM_ContainmentByScan(benchmark::State& s) {
  Engine e;
  fill(e, "docs", false);
  for (auto _ : s) benchmark::DoNotOptimize(e.query(std::string("SELECT count(*) FROM docs") + kQuery));
}

BENCHMARK(BM_ContainmentThroughGin)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_ContainmentByScan)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
