// CREATE EXTENSION, DROP EXTENSION and the functions they make resolvable:
// through the real psql over velmar-pg-bridge against what PostgreSQL 15
// printed (tools/sql-differential/extensions.py records extensions.tsv and
// checks its name-based UUIDs against Python's uuid module), and through
// the library entry where the engine's rule is its own.
#include <gtest/gtest.h>

#include "tests/sql_library/cases.h"
#include "tests/sql_library/recorded.h"

namespace ex {
namespace {

#ifdef VELMAR_PG_BRIDGE
TEST(Extensions, PsqlPrintsWhatPostgres15Printed) {
  REQUIRE_PSQL();
  replay("extensions.tsv");
}
#endif

TEST(Extensions, RulesOfTheEngineItself) {
  LibraryEngine e;
  run_cases_with_notices(e, {
      {"CREATE EXTENSION nosuch", "0A000 extension \"nosuch\" is not available"},
      {"DROP EXTENSION plpgsql", "0A000 dropping plpgsql is not supported by this engine"},
      {"DROP EXTENSION IF EXISTS plpgsql", "0A000 dropping plpgsql is not supported by this engine"},
      {"CREATE EXTENSION IF NOT EXISTS pgcrypto WITH SCHEMA public", "[] CREATE EXTENSION"},
      {"CREATE EXTENSION IF NOT EXISTS pgcrypto",
       "[] CREATE EXTENSION ! extension \"pgcrypto\" already exists, skipping"},
      {"SELECT length(digest('x', 'sha512'))", "[[64]] SELECT 1"},
  });
}

}  // namespace
}  // namespace ex
