// psql's describe commands (\d and its family, \du, \l, \dx) through the
// real psql over velmar-pg-bridge, against what PostgreSQL 15 printed for
// the same schemas (tools/sql-differential/describe.py records the table):
// the catalogue queries psql sends and the rows they answer, down to the
// column headings, defaults, index definitions and constraint texts; and the
// table of expression and view texts the definition functions print.
#include <gtest/gtest.h>

#include "tests/sql_library/recorded.h"

namespace {

#ifdef VELMAR_PG_BRIDGE

TEST(Describe, PsqlDescribesWhatPostgres15Described) {
  REQUIRE_PSQL();
  replay("describe.tsv");
}

// Expression and view texts (tools/sql-differential/deparse.py): checks
// through pg_get_constraintdef, defaults through pg_get_expr and views
// through pg_get_viewdef, pg_views and information_schema.views, each plain
// and pretty, as PostgreSQL 15 printed them.
TEST(Describe, DefinitionTextsPrintAsPostgres15PrintedThem) {
  REQUIRE_PSQL();
  replay("deparse.tsv");
}

#endif

}  // namespace
