// The TPC-B transaction of pgbench through the library entry: BEGIN, the
// account update by primary key, the balance read, the teller and branch
// updates, the history insert, END, at scale 1 (100,000 accounts, 10
// tellers, one branch, each with the primary key its CREATE TABLE makes).
// Every update replaces one version and probes one index, so a transaction
// costs O(log n); the one branch row takes every transaction's update, and
// the commits' vacuum keeps its dead versions few.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/sql_dml/engine.h"
#include "bench/sql_dml/tpcb_data.h"

namespace {

using namespace sql_bench;

void BM_TpcbTransactionAtScaleOne(benchmark::State& s) {
  Engine e;
  load_scale_one(e);
  Draws draws;
  int64_t total = 0;
  for (auto _ : s) {
    std::string aid = std::to_string(draws.next(100000));
    std::string tid = std::to_string(draws.next(10));
    int64_t d = draws.next(10001) - 5001;
    std::string delta = std::to_string(d);
    total += d;
    e.begin();
    e.query("UPDATE pgbench_accounts SET abalance = abalance + " + delta + " WHERE aid = " + aid);
    e.query("SELECT abalance FROM pgbench_accounts WHERE aid = " + aid);
    e.query("UPDATE pgbench_tellers SET tbalance = tbalance + " + delta + " WHERE tid = " + tid);
    e.query("UPDATE pgbench_branches SET bbalance = bbalance + " + delta + " WHERE bid = 1");
    e.query("INSERT INTO pgbench_history (tid, bid, aid, delta, mtime) VALUES (" + tid + ", 1, " + aid + ", " + delta +
            ", CURRENT_TIMESTAMP)");
    e.commit();
  }
  // The branch balance is the sum of every delta: each update saw the last.
  Value r = e.query("SELECT bbalance FROM pgbench_branches");
  const Value& row = list_items(r, report::kRows).front();
  const Value& balance = record_items(row).front();
  std::string shown = balance.is_text() ? std::string(balance.text_view()) : std::to_string(int_of(balance));
  if (shown != std::to_string(total)) s.SkipWithError("branch balance lost an update");
  s.SetItemsProcessed(s.iterations());
}
BENCHMARK(BM_TpcbTransactionAtScaleOne)->Unit(benchmark::kMicrosecond);

}  // namespace
