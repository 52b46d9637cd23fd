// The data of pgbench's TPC-B at scale 1 (100,000 accounts, 10 tellers, one
// branch, each with the primary key its CREATE TABLE makes), and a fixed
// sequence of draws, shared by the benchmarks that run the transaction.
#pragma once

#include <cstdint>

namespace sql_bench {

inline constexpr int64_t kAccounts = 100000, kTellers = 10;

inline constexpr const char* kTpcbTables[] = {
    "CREATE TABLE pgbench_branches (bid int PRIMARY KEY, bbalance int, filler char(88))",
    "CREATE TABLE pgbench_tellers (tid int PRIMARY KEY, bid int, tbalance int, filler char(84))",
    "CREATE TABLE pgbench_accounts (aid int PRIMARY KEY, bid int, abalance int, filler char(84))",
    "CREATE TABLE pgbench_history (tid int, bid int, aid int, delta int, mtime timestamp, filler char(22))",
};

// The tables and rows through anything that runs SQL texts.
template <typename Engine>
void load_scale_one(Engine& e) {
  for (const char* table : kTpcbTables) e.query(table);
  e.query("INSERT INTO pgbench_branches (bid, bbalance) VALUES (1, 0)");
  e.query("INSERT INTO pgbench_tellers (tid, bid, tbalance) SELECT tid, 1, 0 FROM generate_series(1, 10) AS tid");
  e.query("INSERT INTO pgbench_accounts (aid, bid, abalance, filler) "
          "SELECT aid, 1, 0, '' FROM generate_series(1, 100000) AS aid");
}

// A fixed sequence of pseudo-random numbers (xorshift), the same each run.
struct Draws {
  uint64_t x = 88172645463325252ull;
  int64_t next(int64_t bound) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return static_cast<int64_t>(x % static_cast<uint64_t>(bound)) + 1;
  }
};

}  // namespace sql_bench
