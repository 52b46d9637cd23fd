// A SELECT over 100,000 rows of a table under two permissive policies, read
// by a role the policies apply to, beside its peer in the same run: the same
// SELECT by the table's owner with the policies' condition written in WHERE.
// The policies are bound once per statement into the scan's filter; the gap
// between the two is the cost of that filter over writing the same WHERE.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/sql_dml/engine.h"

namespace {

using sql_bench::Engine;

void fill(Engine& e) {
  e.query("CREATE TABLE t (id int, tenant int, v int)");
  for (int64_t s = 0; s < 100; ++s) {
    std::string sql = "INSERT INTO t VALUES ";
    for (int64_t i = s * 1000; i < (s + 1) * 1000; ++i) {
      if (i > s * 1000) sql += ", ";
      sql += "(" + std::to_string(i) + ", " + std::to_string(i % 10) + ", " + std::to_string(i % 1000) + ")";
    }
    e.query(sql);
  }
  e.query("CREATE ROLE reader");
  e.query("GRANT SELECT ON t TO reader");
  e.query("ALTER TABLE t ENABLE ROW LEVEL SECURITY");
  e.query("CREATE POLICY own ON t USING (tenant = 3)");
  e.query("CREATE POLICY shared ON t USING (v < 100)");
}

void BM_SelectUnderTwoPolicies(benchmark::State& s) {
  Engine e;
  fill(e);
  e.query("SET ROLE reader");
  for (auto _ : s) benchmark::DoNotOptimize(e.query("SELECT count(*), sum(v) FROM t"));
}

void BM_SelectWithThePoliciesInWhere(benchmark::State& s) {
  Engine e;
  fill(e);
  for (auto _ : s) benchmark::DoNotOptimize(e.query("SELECT count(*), sum(v) FROM t WHERE tenant = 3 OR v < 100"));
}

BENCHMARK(BM_SelectUnderTwoPolicies)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SelectWithThePoliciesInWhere)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
