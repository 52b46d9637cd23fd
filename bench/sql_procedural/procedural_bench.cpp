// plpgsql through the library entry: a DO block of a million loop steps, a
// function called once per row over 100,000 rows and arrays of 50,000
// elements built one element a step. postgres.sh runs the
// same statements on PostgreSQL 15 for the ratio (the engine should stay
// within twice PostgreSQL's time).
#include <benchmark/benchmark.h>

#include <iterator>

#include "bench/sql_dml/engine.h"

namespace {

constexpr const char* kLoop =
    "DO $$ DECLARE i int := 0; s bigint := 0; BEGIN WHILE i < 1000000 LOOP i := i + 1; s := s + i; END LOOP; END $$";

void BM_DoLoopMillionSteps(benchmark::State& state) {
  sql_bench::Engine e;
  for (auto _ : state) benchmark::DoNotOptimize(e.query(kLoop));
}
BENCHMARK(BM_DoLoopMillionSteps)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FunctionPerRow(benchmark::State& state) {
  sql_bench::Engine e;
  e.query("CREATE TABLE r (n int)");
  e.query("INSERT INTO r SELECT g FROM generate_series(1, 100000) g");
  e.query("CREATE FUNCTION twice(x int) RETURNS int AS $$ BEGIN RETURN x * 2; END $$ LANGUAGE plpgsql");
  for (auto _ : state) benchmark::DoNotOptimize(e.query("SELECT sum(twice(n)) FROM r"));
}
BENCHMARK(BM_FunctionPerRow)->Unit(benchmark::kMillisecond)->Iterations(1);

// An array grown by one element a step: by ||, array_append and a
// subscript past its end, from a loop counter and from the fields of the
// rows a query gives.
constexpr const char* kArraySteps[] = {
    "DO $$ DECLARE s int[] := '{}'; BEGIN FOR i IN 1..50000 LOOP s := s || i; END LOOP; END $$",
    "DO $$ DECLARE s int[] := '{}'; BEGIN FOR i IN 1..50000 LOOP s := array_append(s, i); END LOOP; END $$",
    "DO $$ DECLARE s int[] := '{}'; BEGIN FOR i IN 1..50000 LOOP s[i] := i; END LOOP; END $$",
    "DO $$ DECLARE s int[] := '{}'; r record; BEGIN FOR r IN SELECT g FROM generate_series(1, 50000) g LOOP "
    "s := s || r.g; END LOOP; END $$",
    "DO $$ DECLARE s int[] := '{}'; r record; BEGIN FOR r IN SELECT g FROM generate_series(1, 50000) g LOOP "
    "s := array_append(s, r.g); END LOOP; END $$",
    "DO $$ DECLARE s text[] := '{}'; r record; BEGIN FOR r IN SELECT g::text AS t FROM generate_series(1, 50000) g "
    "LOOP s := s || r.t; END LOOP; END $$",
};

void BM_ArrayGrownByStep(benchmark::State& state) {
  sql_bench::Engine e;
  const char* statement = kArraySteps[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(e.query(statement));
}
BENCHMARK(BM_ArrayGrownByStep)->DenseRange(0, int(std::size(kArraySteps)) - 1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
