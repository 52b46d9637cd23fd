// A 100,000-row INSERT into a table whose plpgsql AFTER ROW trigger adds
// each row to a counter row, through the library entry. triggers_postgres.sh
// runs the same statements on PostgreSQL 15 for the ratio (the engine
// should stay within twice PostgreSQL's time).
#include <benchmark/benchmark.h>

#include "bench/sql_dml/engine.h"

namespace {

void BM_InsertWithCounterTrigger(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    sql_bench::Engine e;
    e.query("CREATE TABLE items (id int, qty int)");
    e.query("CREATE TABLE totals (n bigint, qty bigint)");
    e.query("INSERT INTO totals VALUES (0, 0)");
    e.query("CREATE FUNCTION tally() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
            "UPDATE totals SET n = n + 1, qty = qty + NEW.qty; RETURN NULL; END $$");
    e.query("CREATE TRIGGER tally AFTER INSERT ON items FOR EACH ROW EXECUTE FUNCTION tally()");
    state.ResumeTiming();
    benchmark::DoNotOptimize(e.query("INSERT INTO items SELECT g, g % 7 FROM generate_series(1, 100000) g"));
  }
}
BENCHMARK(BM_InsertWithCounterTrigger)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
