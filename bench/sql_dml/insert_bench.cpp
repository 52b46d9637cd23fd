// INSERT through the library entry (parse, plan, row checks, heap append with
// index maintenance, commit): 1,000,000 rows by one INSERT ... SELECT and by
// 1,000 statements of 1,000 VALUES rows, each into a table with a primary
// key, and one row into a table with a primary key and a foreign key.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/sql_dml/engine.h"

namespace {

using sql_bench::Engine;

// One statement of `rows` VALUES rows (id, k, v) from id `first` on.
std::string values_statement(const char* table, int64_t first, int64_t rows) {
  std::string sql = std::string("INSERT INTO ") + table + " VALUES ";
  for (int64_t i = first; i < first + rows; ++i) {
    if (i > first) sql += ", ";
    sql += "(" + std::to_string(i) + ", " + std::to_string(i % 977) + ", " + std::to_string(i % 1000) + ")";
  }
  return sql;
}

// A source table of a million rows, filled by the multi-row path.
std::unique_ptr<Engine> with_source() {
  auto e = std::make_unique<Engine>();
  e->query("CREATE TABLE src (id int, k int, v int)");
  for (int64_t s = 0; s < 1000; ++s) e->query(values_statement("src", s * 1000 + 1, 1000));
  return e;
}

void BM_InsertSelectOfAMillionRows(benchmark::State& s) {
  int64_t round = 0;
  for (auto _ : s) {
    s.PauseTiming();
    std::unique_ptr<Engine> e = with_source();
    std::string table = "dst" + std::to_string(round++);
    e->query("CREATE TABLE " + table + " (id int PRIMARY KEY, k int, v int)");
    if (s.range(0) == 1) e->begin();
    s.ResumeTiming();
    e->query("INSERT INTO " + table + " SELECT id, k, v FROM src");
    s.PauseTiming();
    e.reset();
    s.ResumeTiming();
  }
}
// Argument 0: the statement commits (its journal record included); 1: it
// runs inside an open transaction, the write path alone.
BENCHMARK(BM_InsertSelectOfAMillionRows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_InsertAMillionRowsByAThousandStatements(benchmark::State& s) {
  std::vector<std::string> statements;
  for (int64_t i = 0; i < 1000; ++i) statements.push_back(values_statement("t", i * 1000 + 1, 1000));
  for (auto _ : s) {
    s.PauseTiming();
    auto e = std::make_unique<Engine>();
    e->query("CREATE TABLE t (id int PRIMARY KEY, k int, v int)");
    if (s.range(0) == 1) e->begin();
    s.ResumeTiming();
    for (const std::string& sql : statements) e->query(sql);
    s.PauseTiming();
    e.reset();
    s.ResumeTiming();
  }
}
BENCHMARK(BM_InsertAMillionRowsByAThousandStatements)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_InsertOneRowWithPrimaryAndForeignKey(benchmark::State& s) {
  Engine e;
  e.query("CREATE TABLE p (id int PRIMARY KEY, name text)");
  e.query("CREATE TABLE c (id int PRIMARY KEY, pid int REFERENCES p, n int)");
  for (int64_t i = 0; i < 10; ++i) {
    std::string sql = "INSERT INTO p VALUES ";
    for (int64_t j = i * 100 + 1; j <= i * 100 + 100; ++j) {
      sql += (j > i * 100 + 1 ? ", (" : "(") + std::to_string(j) + ", 'p" + std::to_string(j) + "')";
    }
    e.query(sql);
  }
  // Making the statement's text (well under a microsecond) is timed too.
  int64_t id = 1;
  for (auto _ : s) {
    e.query("INSERT INTO c VALUES (" + std::to_string(id) + ", " + std::to_string(id % 1000 + 1) + ", 1)");
    ++id;
  }
}
BENCHMARK(BM_InsertOneRowWithPrimaryAndForeignKey)->Unit(benchmark::kMicrosecond);

}  // namespace
