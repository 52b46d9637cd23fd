// Parser speed: the five statements of a pgbench TPC-B transaction, one
// parse each, and a large generated script of mixed queries, row writes and
// definitions (about 10 MB), reported in bytes per second.
#include <benchmark/benchmark.h>

#include <string>

#include "sql/parser/parser.h"
#include "value/value.h"

namespace {

// The statements keep their $n placeholders because they are only parsed here, with no values
// bound. BM_TpcbStatement repeats the entry count as a literal 5 in its array, its loop and its
// item count, so all three must change along with this list.
const char* const kTpcb[] = {
    "UPDATE pgbench_accounts SET abalance = abalance + $1 WHERE aid = $2",
    "SELECT abalance FROM pgbench_accounts WHERE aid = $1",
    "UPDATE pgbench_tellers SET tbalance = tbalance + $1 WHERE tid = $2",
    "UPDATE pgbench_branches SET bbalance = bbalance + $1 WHERE bid = $2",
    "INSERT INTO pgbench_history (tid, bid, aid, delta, mtime) VALUES ($1, $2, $3, $4, CURRENT_TIMESTAMP)",
};

// One iteration parses the whole set, so the reported time covers five statements while the item
// rate is per statement: 10 iterations count as 50 items.
void BM_TpcbStatement(benchmark::State& state) {
  rt::Value texts[5];
  // The text values are built ahead of the timed loop, so the timing leaves out their
  // construction.
  for (int i = 0; i < 5; ++i) texts[i] = rt::Value::text(kTpcb[i]);
  for (auto _ : state) {
    for (const rt::Value& text : texts) benchmark::DoNotOptimize(pg_library::f_ps_parse_script(text));
  }
  state.SetItemsProcessed(state.iterations() * 5);
}
BENCHMARK(BM_TpcbStatement);

// A deterministic mix of statements, repeated with varying names and
// numbers up to the target size.
std::string mixed_script(size_t target) {
  std::string out;
  out.reserve(target + 512);
  // The size is tested only between rounds, so the script always ends on a complete statement and
  // can pass the target by just under one round. A target of 0 gives an empty script.
  for (size_t i = 0; out.size() < target; ++i) {
    // The round number keeps names distinct: round 0 uses orders_0, round 1 orders_1. The SELECT
    // on a table precedes its CREATE TABLE, which suits parsing but not execution in order.
    std::string n = std::to_string(i);
    out += "SELECT o.id, o.total * 1.25 AS gross, c.name FROM orders_" + n +
           " o JOIN customers c ON c.id = o.customer_id WHERE o.placed > '2024-01-01' AND o.state IN ('open', "
           "'paid') ORDER BY o.placed DESC LIMIT 50;\n";
    out += "INSERT INTO events (kind, payload, at) VALUES ('k" + n + "', 'note ' || " + n +
           ", CURRENT_TIMESTAMP), ($1, $2, now()) RETURNING id;\n";
    out += "UPDATE accounts SET balance = balance - " + n + ", touched = true WHERE id = $1 AND balance >= " + n +
           ";\n";
    out += "WITH recent AS (SELECT * FROM log WHERE at > now() - interval '1 day') DELETE FROM log USING recent "
           "WHERE log.id = recent.id;\n";
    out += "CREATE TABLE IF NOT EXISTS orders_" + n +
           " (id bigint PRIMARY KEY, customer_id int NOT NULL REFERENCES customers (id) ON DELETE CASCADE, "
           "total numeric(12, 2) DEFAULT 0 CHECK (total >= 0), placed timestamp with time zone, state text);\n";
    out += "CREATE INDEX orders_" + n + "_placed ON orders_" + n + " (placed DESC, lower(state));\n";
    out += "CREATE OR REPLACE VIEW open_" + n + " AS SELECT id, total FROM orders_" + n +
           " WHERE state = 'open' WITH CHECK OPTION;\n";
    out += "GRANT SELECT, UPDATE (state) ON TABLE orders_" + n + " TO clerk, GROUP staff WITH GRANT OPTION;\n";
    out += "SELECT count(*), sum(x) FILTER (WHERE x > 0), CASE WHEN y IS NULL THEN 'none' ELSE y::text END FROM "
           "t GROUP BY y HAVING count(*) > 1;\n";
  }
  return out;
}

void BM_MixedScript(benchmark::State& state) {
  std::string script = mixed_script(static_cast<size_t>(state.range(0)));
  rt::Value text = rt::Value::text(script);
  for (auto _ : state) benchmark::DoNotOptimize(pg_library::f_ps_parse_script(text));
  // Counts the script's real length, since it can exceed the requested size.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(script.size()));
}
// Two sizes a factor of ten apart: similar byte rates mean that parse time grows linearly with
// script length.
BENCHMARK(BM_MixedScript)->Arg(1000 * 1000)->Arg(10 * 1000 * 1000)->Unit(benchmark::kMillisecond);

}  // namespace
