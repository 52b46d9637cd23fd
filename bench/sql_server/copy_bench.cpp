// COPY FROM STDIN through the server step, with the data in 64 KB CopyData
// messages as clients send it: 1,000,000 pgbench_accounts rows into a table
// with its primary key (the target is under 2 s), and plain lines of two
// sizes (25 MB and 100 MB) into a table without keys, whose times show that
// reading the stream is linear in its size. The accounts run also reports
// the resident bytes the loaded table holds per row ("resident_per_row"),
// to set beside PostgreSQL's pg_total_relation_size of the same rows
// (bench/sql_server/postgres_copy.sh). A run of the same rows whose last row
// is bad times how soon the error comes back; another copies 100,000 rows
// into 1,000 partitions.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "bench/sql_server/copy_client.h"

namespace {

using namespace copy_bench;

// The process's resident bytes (/proc/self/statm counts pages).
double resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE));
}

// Copies the data into a new table; the resident growth the loaded table
// keeps, per row, goes into the counter when `rows` is given.
void run_copy(benchmark::State& state, const std::string& table, const std::string& copy, const std::string& data,
              int64_t rows = 0, const char* ends_with = "COPY ") {
  std::vector<Value> input = messages(data);
  for (auto _ : state) {
    state.PauseTiming();
    Value server = connected_server();
    step(server, "data", Value::bytes(query(table)));
    double before = resident_bytes();
    state.ResumeTiming();
    step(server, "data", Value::bytes(query(copy)));
    // The answers of every step: an error comes with the data that holds
    // the bad row, before CopyDone.
    std::string answers;
    for (const Value& m : input) answers += output(step(server, "data", m));
    if (answers.find(ends_with) == std::string::npos) {
      state.SkipWithError(answers.c_str());
      break;
    }
    state.PauseTiming();
    if (rows > 0) state.counters["resident_per_row"] = (resident_bytes() - before) / double(rows);
    server = Value();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_CopyPgbenchAccounts(benchmark::State& state) {
  run_copy(state, kAccountsTable, kAccountsCopy, accounts_data(1000000), 1000000);
}
BENCHMARK(BM_CopyPgbenchAccounts)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same rows and then one whose aid is not a number: the time until the
// client reads the error, the rows before it undone.
void BM_CopyPgbenchAccountsBadLastRow(benchmark::State& state) {
  run_copy(state, kAccountsTable, kAccountsCopy, accounts_data(1000000) + "bad\t1\t0\t\n", 0,
           "invalid input syntax for type integer");
}
BENCHMARK(BM_CopyPgbenchAccountsBadLastRow)->Unit(benchmark::kMillisecond)->Iterations(1);

// 100,000 rows into a table range-partitioned into 1,000 partitions of 100
// keys: routing a row must not cost in proportion to the relations.
void BM_CopyIntoThousandPartitions(benchmark::State& state) {
  std::string table = "CREATE TABLE pq (id int PRIMARY KEY, v int) PARTITION BY RANGE (id);";
  for (int i = 0; i < 1000; ++i) {
    table += " CREATE TABLE pq_" + std::to_string(i) + " PARTITION OF pq FOR VALUES FROM (" + std::to_string(i * 100) +
             ") TO (" + std::to_string((i + 1) * 100) + ");";
  }
  std::string data;
  for (int id = 0; id < 100000; ++id) data += std::to_string(id) + "\t1\n";
  run_copy(state, table, "COPY pq FROM STDIN", data);
}
BENCHMARK(BM_CopyIntoThousandPartitions)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CopyLines(benchmark::State& state) {
  std::string data;
  std::string filler(88, 'x');
  size_t bytes = size_t(state.range(0)) << 20;
  for (int64_t n = 1; data.size() < bytes; ++n) data += std::to_string(n) + "\t" + filler + "\n";
  run_copy(state, "CREATE TABLE lines (n int, t text)", "COPY lines FROM STDIN", data);
}
BENCHMARK(BM_CopyLines)->Arg(25)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
