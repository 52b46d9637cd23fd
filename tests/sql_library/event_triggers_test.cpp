// Event triggers: CREATE, ALTER and DROP EVENT TRIGGER, pg_event_trigger and
// psql's \dy, their firing around DDL statements and the inventories their
// functions read, through the real psql over velmar-pg-bridge against what
// PostgreSQL 15 printed (tools/sql-differential/event_triggers.py records
// event_triggers.tsv), and through the library entry where the engine's rule
// is its own (the list in event_triggers.py).
#include <gtest/gtest.h>

#include "tests/sql_library/cases.h"
#include "tests/sql_library/recorded.h"

namespace ex {
namespace {

#ifdef VELMAR_PG_BRIDGE
TEST(EventTriggers, PsqlPrintsWhatPostgres15Printed) {
  REQUIRE_PSQL();
  replay("event_triggers.tsv");
}
#endif

}  // namespace
}  // namespace ex
