// PostgreSQL's own benchmark client against the engine through
// velmar-pg-bridge: pgbench drops and vacuums its tables itself, psql makes
// and fills them with the statements pgbench's own steps send (its CREATE
// TABLE without the storage options the engine refuses, the keys made in
// CREATE TABLE, the rows by INSERT ... SELECT generate_series), then a
// short run with one client and one with four clients on two threads; every
// transaction must commit, and the account balances must add up to the
// history's deltas, as the tellers' and the branch's must.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/sql_library/bridge.h"

namespace {

#ifdef VELMAR_PG_BRIDGE

bool have_pgbench() { return std::system("command -v pgbench >/dev/null 2>&1") == 0; }

constexpr const char* kTables =
    "create table pgbench_tellers(tid int primary key,bid int,tbalance int,filler char(84)); "
    "create table pgbench_history(tid int,bid int,aid int,delta int,mtime timestamp,filler char(22)); "
    "create table pgbench_branches(bid int primary key,bbalance int,filler char(88)); "
    "create table pgbench_accounts(aid int primary key,bid int,abalance int,filler char(84)); "
    "insert into pgbench_branches(bid,bbalance) select bid, 0 from generate_series(1, 1) as bid; "
    "insert into pgbench_tellers(tid,bid,tbalance) select tid, (tid - 1) / 10 + 1, 0 "
    "from generate_series(1, 10) as tid; "
    "insert into pgbench_accounts(aid,bid,abalance,filler) select aid, (aid - 1) / 100000 + 1, 0, '' "
    "from generate_series(1, 100000) as aid";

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
  Outcome dropped = pgbench(bridge, "-i -I d");
  ASSERT_EQ(dropped.status, 0) << dropped.out;
  Outcome made = psql(bridge.conninfo(), std::string("-v ON_ERROR_STOP=1 -c \"") + kTables + "\"");
  ASSERT_EQ(made.status, 0) << made.err;
  Outcome vacuumed = pgbench(bridge, "-i -I v");
  ASSERT_EQ(vacuumed.status, 0) << vacuumed.out;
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
