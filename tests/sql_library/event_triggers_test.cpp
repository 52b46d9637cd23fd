// Event triggers: CREATE, ALTER and DROP EVENT TRIGGER, pg_event_trigger and
// psql's \dy, their firing around DDL statements and the inventories their
// functions read, through the real psql over velmar-pg-bridge against what
// PostgreSQL 15 printed (tools/sql-differential/event_triggers.py records
// event_triggers.tsv), and through the library entry where the engine's rule
// is its own (the list in event_triggers.py).
#include <gtest/gtest.h>

#include "sql/dml/limits.h"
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

constexpr const char* kLogCommands =
    "CREATE FUNCTION cmds() RETURNS event_trigger LANGUAGE plpgsql AS $$ DECLARE r record; BEGIN "
    "FOR r IN SELECT * FROM pg_event_trigger_ddl_commands() LOOP "
    "INSERT INTO log (what) VALUES (r.command_tag || ' ' || r.object_identity || ' ' || (r.command IS NULL)); "
    "END LOOP; END $$";

constexpr const char* kLogDrops =
    "CREATE FUNCTION drops() RETURNS event_trigger LANGUAGE plpgsql AS $$ DECLARE r record; BEGIN "
    "FOR r IN SELECT * FROM pg_event_trigger_dropped_objects() LOOP "
    "INSERT INTO log (what) VALUES (r.object_type || ' ' || r.object_identity || ' ' || r.original || ' ' || "
    "r.normal); END LOOP; END $$";

// The serial column's sequence, the table, the key's index and the
// sequence's OWNED BY, in this order, as PostgreSQL 15 logs them.
TEST(EventTriggers, CreateTableWithSerialKeyLogsFourCommands) {
  LibraryEngine e;
  run_cases(e, {
      {"CREATE TABLE log (n serial, what text)", "[] CREATE TABLE"},
      {kLogCommands, "[] CREATE FUNCTION"},
      {"CREATE EVENT TRIGGER cmds ON ddl_command_end EXECUTE FUNCTION cmds()", "[] CREATE EVENT TRIGGER"},
      {"CREATE TABLE t (id serial PRIMARY KEY)", "[] CREATE TABLE"},
      {"SELECT what FROM log ORDER BY n",
       "[[CREATE SEQUENCE public.t_id_seq true],[CREATE TABLE public.t true],[CREATE INDEX public.t_pkey true],"
       "[ALTER SEQUENCE public.t_id_seq true]] SELECT 4"},
  });
}

// Where the engine's rule is its own (event_triggers.py lists them): a
// refused tag is named upper-cased, ddl_command_start sees an empty command
// list, a serial column's sequence is reported after the table's own parts,
// and a dropped function leaves its event trigger failing with 42883.
TEST(EventTriggers, EngineRulesBesidePostgres) {
  LibraryEngine e;
  run_cases(e, {
      {"CREATE TABLE log (n serial, what text)", "[] CREATE TABLE"},
      {"CREATE FUNCTION note() RETURNS event_trigger LANGUAGE plpgsql AS $$ DECLARE k int; BEGIN "
       "SELECT count(*) INTO k FROM pg_event_trigger_ddl_commands(); "
       "INSERT INTO log (what) VALUES (TG_EVENT || ' ' || TG_TAG || ' ' || k); END $$",
       "[] CREATE FUNCTION"},
      {kLogDrops, "[] CREATE FUNCTION"},
      {"CREATE EVENT TRIGGER x ON ddl_command_start WHEN TAG IN ('create table', 'insert') EXECUTE FUNCTION note()",
       "0A000 event triggers are not supported for INSERT"},
      {"CREATE EVENT TRIGGER x ON ddl_command_start WHEN TAG IN ('create table', 'CREATE VIEW') "
       "EXECUTE FUNCTION note()",
       "[] CREATE EVENT TRIGGER"},
      {"CREATE TABLE t (id serial PRIMARY KEY, v int DEFAULT 1)", "[] CREATE TABLE"},
      {"VACUUM t", "[] VACUUM"},
      {"DROP EVENT TRIGGER x", "[] DROP EVENT TRIGGER"},
      {"CREATE EVENT TRIGGER drops ON sql_drop EXECUTE FUNCTION drops()", "[] CREATE EVENT TRIGGER"},
      {"DROP TABLE t", "[] DROP TABLE"},
      {"SELECT what FROM log ORDER BY n",
       "[[ddl_command_start CREATE TABLE 0],[table public.t true false],[type public.t false false],"
       "[type public.t[] false false],[default value for public.t.id false false],"
       "[default value for public.t.v false false],[table constraint t_pkey on public.t false false],"
       "[index public.t_pkey false false],[sequence public.t_id_seq false false]] SELECT 9"},
      // Its own sql_drop finds the function gone: the DROP is undone.
      {"DROP FUNCTION drops()", "42883 function for event trigger does not exist"},
      {"DROP EVENT TRIGGER drops", "[] DROP EVENT TRIGGER"},
      {"DROP FUNCTION drops()", "[] DROP FUNCTION"},
      {"CREATE EVENT TRIGGER x ON ddl_command_start WHEN TAG IN ('CREATE TABLE') EXECUTE FUNCTION note()",
       "[] CREATE EVENT TRIGGER"},
      {"DROP FUNCTION note()", "[] DROP FUNCTION"},
      {"CREATE TABLE u (a int)", "42883 function for event trigger does not exist"},
      {"SELECT count(*) FROM pg_class WHERE relname = 'u'", "[[0]] SELECT 1"},
  });
  // GRANT on a database names no object event triggers report: none fires.
  std::string current = answer(e, "SELECT current_database()");  // [[name]] SELECT 1
  std::string database = current.substr(2, current.find("]]") - 2);
  EXPECT_EQ(answer(e, "CREATE EVENT TRIGGER y ON ddl_command_start EXECUTE FUNCTION no_such()"),
            "42883 function no_such() does not exist");
  run_cases(e, {{"CREATE FUNCTION boom() RETURNS event_trigger LANGUAGE plpgsql AS $$ BEGIN "
                 "RAISE EXCEPTION 'boom'; END $$",
                 "[] CREATE FUNCTION"},
                {"CREATE EVENT TRIGGER boom ON ddl_command_start EXECUTE FUNCTION boom()", "[] CREATE EVENT TRIGGER"}});
  EXPECT_EQ(answer(e, "GRANT CONNECT ON DATABASE " + database + " TO PUBLIC"), "[] GRANT");
  EXPECT_EQ(answer(e, "GRANT SELECT ON log TO PUBLIC"), "P0001 boom");
}

// An event trigger whose function runs DDL fires itself again for that
// DDL. A chain that stops by itself runs to its end; one that does not
// ends at the event-trigger nesting budget with 54001, the statement is
// undone, and the engine answers the next statement.
TEST(EventTriggers, NestingEndsAtTheBudget) {
  LibraryEngine e;
  run_cases(e, {
      {"CREATE FUNCTION nest() RETURNS event_trigger LANGUAGE plpgsql AS $$ DECLARE k int; BEGIN "
       "SELECT count(*) INTO k FROM pg_class WHERE relname LIKE 'n%'; "
       "IF k < 5 THEN EXECUTE 'CREATE TABLE n' || k || ' (a int)'; END IF; END $$",
       "[] CREATE FUNCTION"},
      {"CREATE EVENT TRIGGER nest ON ddl_command_end WHEN TAG IN ('CREATE TABLE') EXECUTE FUNCTION nest()",
       "[] CREATE EVENT TRIGGER"},
      {"CREATE TABLE n (a int)", "[] CREATE TABLE"},
      {"SELECT count(*) FROM pg_class WHERE relname LIKE 'n%'", "[[5]] SELECT 1"},
      {"CREATE OR REPLACE FUNCTION nest() RETURNS event_trigger LANGUAGE plpgsql AS $$ DECLARE k int; BEGIN "
       "SELECT count(*) INTO k FROM pg_class WHERE relname LIKE 'm%'; RAISE NOTICE 'level'; "
       "EXECUTE 'CREATE TABLE m' || k || ' (a int)'; END $$",
       "[] CREATE FUNCTION"},
  });
  // One notice per firing that ran: the budget's depth, not the engine's
  // wider nesting bound, ends the chain.
  std::string levels;
  for (int64_t i = 0; i < pg_library::dml_limits::kEventTriggerDepth; ++i) levels += " ! level";
  EXPECT_EQ(answer_with_notices(e, "CREATE TABLE m (a int)"), "54001 stack depth limit exceeded" + levels);
  run_cases(e, {
      {"SELECT count(*) FROM pg_class WHERE relname LIKE 'm%'", "[[0]] SELECT 1"},
      {"DROP EVENT TRIGGER nest", "[] DROP EVENT TRIGGER"},
      {"CREATE TABLE m (a int)", "[] CREATE TABLE"},
  });
}

// An event trigger kept in the database image fires again once the engine
// is rebuilt from that image, with its filter and enabled state.
TEST(EventTriggers, RestoredFromTheImage) {
  LibraryEngine e;
  Value broken = e.table("broken", {"x"}, {{I(1)}});
  run_cases(e, {
      {"CREATE TABLE log (what text)", "[] CREATE TABLE"},
      {"CREATE FUNCTION logit() RETURNS event_trigger LANGUAGE plpgsql AS $$ BEGIN "
       "INSERT INTO log VALUES (TG_EVENT || ' ' || TG_TAG); END $$",
       "[] CREATE FUNCTION"},
      {"CREATE EVENT TRIGGER logit ON ddl_command_end WHEN TAG IN ('create table') EXECUTE FUNCTION logit()",
       "[] CREATE EVENT TRIGGER"},
      {"CREATE EVENT TRIGGER off ON ddl_command_end EXECUTE FUNCTION logit()", "[] CREATE EVENT TRIGGER"},
      {"ALTER EVENT TRIGGER off DISABLE", "[] ALTER EVENT TRIGGER"},
  });
  f_pg_library(L({T("checkpoint"), e.state}));
  // A record the step cannot read makes it raise: the engine reopens from
  // its image.
  put(broken, rel::kRows, T("not a row list"));
  EXPECT_EQ(answer(e, "SELECT x FROM broken").substr(0, 5), "XX000");
  run_cases(e, {
      {"SELECT evtname, evtenabled, evttags FROM pg_event_trigger ORDER BY 1",
       "[[logit,O,{\"CREATE TABLE\"}],[off,D,~]] SELECT 2"},
      {"CREATE TABLE t (a int)", "[] CREATE TABLE"},
      {"CREATE INDEX ti ON t (a)", "[] CREATE INDEX"},
      {"SELECT what FROM log", "[[ddl_command_end CREATE TABLE]] SELECT 1"},
  });
}

}  // namespace
}  // namespace ex
