// COPY FROM STDIN through the server step, with the data in 64 KB CopyData
// messages as clients send it: 1,000,000 pgbench_accounts rows into a table
// with its primary key (the target is under 2 s), and plain lines of two
// sizes (25 MB and 100 MB) into a table without keys, whose times show that
// reading the stream is linear in its size. The accounts run also reports
// the resident bytes the loaded table holds per row ("resident_per_row"),
// to set beside PostgreSQL's pg_total_relation_size of the same rows
// (bench/sql_server/postgres_copy.sh).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "sql/library/library.h"
#include "sql/storage/storage.h"

namespace {

using rt::Value;

void be32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(char(v >> shift));
}

std::string frame(char type, std::string_view body) {
  std::string s(1, type);
  be32(s, uint32_t(body.size() + 4));
  s.append(body);
  return s;
}

std::string query(const std::string& sql) { return frame('Q', sql + std::string(1, '\0')); }

Value step(const Value& state, const char* event, const Value& data) {
  static const Value entropy = Value::bytes(std::string(32, '\x5c'));
  return pg_library::f_pg_server(Value::list(
      {Value::text(event), state, Value::integer(1), data, Value::integer(1765000000000000), entropy}));
}

std::string output(const Value& answer) {
  std::string out;
  for (const Value& o : pg_library::list_items(answer, pg_library::server_answer::kMessages)) {
    out += pg_library::get(o, pg_library::output_entry::kBytes).bytes_view();
  }
  return out;
}

Value connected_server() {
  Value state = pg_library::get(pg_library::f_pg_server(Value::list({Value::text("init"), Value(), Value::list()})),
                                pg_library::server_answer::kState);
  step(state, "connect", Value::integer(1));
  std::string body;
  be32(body, 196608);
  for (const char* p : {"user", "postgres", "database", "postgres", ""}) {
    body += p;
    body.push_back('\0');
  }
  std::string packet;
  be32(packet, uint32_t(body.size() + 4));
  step(state, "data", Value::bytes(packet + body));
  return state;
}

// The data cut into CopyData messages of 64 KB, ended by CopyDone.
std::vector<Value> messages(const std::string& data) {
  std::vector<Value> out;
  for (size_t at = 0; at < data.size(); at += 65536) {
    out.push_back(Value::bytes(frame('d', std::string_view(data).substr(at, 65536))));
  }
  out.push_back(Value::bytes(frame('c', "")));
  return out;
}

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
              int64_t rows = 0) {
  std::vector<Value> input = messages(data);
  for (auto _ : state) {
    state.PauseTiming();
    Value server = connected_server();
    step(server, "data", Value::bytes(query(table)));
    double before = resident_bytes();
    state.ResumeTiming();
    step(server, "data", Value::bytes(query(copy)));
    std::string last;
    for (const Value& m : input) last = output(step(server, "data", m));
    if (last.find("COPY ") == std::string::npos) state.SkipWithError(last.c_str());
    state.PauseTiming();
    if (rows > 0) state.counters["resident_per_row"] = (resident_bytes() - before) / double(rows);
    server = Value();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_CopyPgbenchAccounts(benchmark::State& state) {
  std::string data;
  for (int aid = 1; aid <= 1000000; ++aid) data += std::to_string(aid) + "\t" + std::to_string(1 + aid / 100000) + "\t0\t\n";
  run_copy(state, "CREATE TABLE pgbench_accounts (aid int PRIMARY KEY, bid int, abalance int, filler char(84))",
           "COPY pgbench_accounts FROM STDIN", data, 1000000);
}
BENCHMARK(BM_CopyPgbenchAccounts)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CopyLines(benchmark::State& state) {
  std::string data;
  std::string filler(88, 'x');
  size_t bytes = size_t(state.range(0)) << 20;
  for (int64_t n = 1; data.size() < bytes; ++n) data += std::to_string(n) + "\t" + filler + "\n";
  run_copy(state, "CREATE TABLE lines (n int, t text)", "COPY lines FROM STDIN", data);
}
BENCHMARK(BM_CopyLines)->Arg(25)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
