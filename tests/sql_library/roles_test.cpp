// Role statements, GRANT and REVOKE replayed through psql on the bridge
// against what PostgreSQL 15 printed (tools/sql-differential/roles.py
// records roles.tsv and lists the intended differences).
#include "tests/sql_library/recorded.h"

namespace {

#ifdef VELMAR_PG_BRIDGE

TEST(Roles, PsqlPrintsWhatPostgres15Printed) {
  REQUIRE_PSQL();
  replay("roles.tsv");
}

#endif

}  // namespace
