// PostgreSQL's own benchmark client against the engine through
// velmar-pg-bridge: pgbench -i makes its tables itself (CREATE TABLE ...
// WITH (fillfactor=100), the rows by COPY, VACUUM, the keys by ALTER TABLE
// ... ADD PRIMARY KEY), then a short run with one client and one with four
// clients on two threads; every transaction must commit, and the account
// balances must add up to the history's deltas, as the tellers' and the
// branch's must.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/sql_library/bridge.h"

namespace {

#ifdef VELMAR_PG_BRIDGE

bool have_pgbench() { return std::system("command -v pgbench >/dev/null 2>&1") == 0; }

// pgbench's standard output and error, and whether it exited with 0.
Outcome pgbench(const Bridge& bridge, const std::string& args) {
  std::string command = "pgbench " + args + " '" + bridge.conninfo() + "' 2>&1";
  FILE* p = popen(command.c_str(), "r");
  Outcome r{0, slurp(p), ""};
  r.status = pclose(p);
  return r;
}

TEST(Pgbench, TpcbRunsKeepTheBalancesConsistent) {
  REQUIRE_PSQL();
  if (!have_pgbench()) GTEST_SKIP() << "pgbench is not installed (postgresql-15)";
  Bridge bridge("");
  ASSERT_GT(bridge.port(), 0) << bridge.first_line();
  Outcome made = pgbench(bridge, "-i -s 1");
  ASSERT_EQ(made.status, 0) << made.out;
  Outcome options = psql(bridge.conninfo(),
                         "-c \"select string_agg(relname || ' ' || reloptions::text, ', ' order by relname) "
                         "from pg_class where relname like 'pgbench%' and reloptions is not null\"");
  EXPECT_EQ(options.out,
            "pgbench_accounts {fillfactor=100}, pgbench_branches {fillfactor=100}, pgbench_tellers {fillfactor=100}\n")
      << options.err;
  for (const char* run : {"-n -c 1 -T 2", "-n -c 4 -j 2 -T 2"}) {
    Outcome r = pgbench(bridge, run);
    EXPECT_EQ(r.status, 0) << run << "\n" << r.out;
    EXPECT_NE(r.out.find("number of failed transactions: 0 (0.000%)"), std::string::npos) << run << "\n" << r.out;
  }
  Outcome sums = psql(bridge.conninfo(),
                      "-c 'select (select sum(abalance) from pgbench_accounts) = (select sum(delta) from pgbench_history), "
                      "(select sum(tbalance) from pgbench_tellers) = (select sum(delta) from pgbench_history), "
                      "(select sum(bbalance) from pgbench_branches) = (select sum(delta) from pgbench_history), "
                      "(select count(*) > 0 from pgbench_history)'");
  EXPECT_EQ(sums.out, "t|t|t|t\n") << sums.err;
}

#endif

}  // namespace
