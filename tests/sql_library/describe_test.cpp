// psql's describe commands (\d and its family, \du, \l, \dx) through the
// real psql over velmar-pg-bridge, against what PostgreSQL 15 printed for
// the same schemas (tools/sql-differential/describe.py records the table):
// the catalogue queries psql sends and the rows they answer, down to the
// column headings, defaults, index definitions and constraint texts.
#include <gtest/gtest.h>

#include "tests/sql_library/recorded.h"

namespace {

#ifdef VELMAR_PG_BRIDGE

TEST(Describe, PsqlDescribesWhatPostgres15Described) {
  REQUIRE_PSQL();
  replay("describe.tsv");
}

#endif

}  // namespace
