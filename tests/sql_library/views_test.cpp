// CREATE [OR REPLACE] VIEW, CREATE MATERIALIZED VIEW and REFRESH: through
// the real psql over velmar-pg-bridge against what PostgreSQL 15 printed
// (tools/sql-differential/views.py records views.tsv), and through the
// library entry where the engine's rule is its own (the list in views.py)
// or where the stored definition is what is tested.
#include <gtest/gtest.h>

#include <string>

#include "tests/sql_library/cases.h"
#include "tests/sql_library/recorded.h"

namespace ex {
namespace {

#ifdef VELMAR_PG_BRIDGE
// Checks views in two ways: recordings replayed through psql, compiled only when VELMAR_PG_BRIDGE
// is defined, and SQL cases run directly on a LibraryEngine. A case pairs a statement with its
// expected answer, written as rows and command tag or as SQLSTATE and message. Cases in one list
// run in order on one engine, so later ones rely on what earlier ones created. Where the stored
// definition matters, live_relation reads the catalogue itself instead of asking through SQL. The
// image tests checkpoint one engine, open a second from the image, and put the same statements to
// both.
TEST(Views, PsqlPrintsWhatPostgres15Printed) {
  REQUIRE_PSQL();
  replay("views.tsv");
}

// INSERT, UPDATE and DELETE through views, their refusals and check options
// (tools/sql-differential/updatable_views.py records updatable_views.tsv).
TEST(Views, WritesThroughViewsPrintWhatPostgres15Printed) {
  REQUIRE_PSQL();
  replay("updatable_views.tsv");
}
#endif

// Here a column alias list on the view's only table, as in t AS q (x, y), is already enough to
// make the view refuse writes.
TEST(Views, WritesThroughViewsByTheEngineRules) {
  LibraryEngine e;
  // View pp has no check option, so inserting (2, -1) succeeds although its own filter n > 0 hides
  // the row. The UPDATE and DELETE through pp then match nothing and report 0, and only the SELECT
  // on p shows that the row was stored and left alone. Key 2 falls in the range 0 to 100 of p1,
  // the one partition, without which the row would have nowhere to go.
  run_cases(e,
            {
                {"CREATE TABLE t (a int, b int)", "[] CREATE TABLE"},
                {"CREATE VIEW renamed AS SELECT x FROM t AS q (x, y)", "[] CREATE VIEW"},
                {"INSERT INTO renamed VALUES (1)",
                 "55000 cannot insert into view \"renamed\" | Views that do not select from a single table or view are "
                 "not automatically updatable."},
                {"CREATE TABLE p (k int, n int) PARTITION BY RANGE (k)", "[] CREATE TABLE"},
                {"CREATE TABLE p1 PARTITION OF p FOR VALUES FROM (0) TO (100)", "[] CREATE TABLE"},
                {"CREATE VIEW pp AS SELECT k, n FROM p WHERE n > 0", "[] CREATE VIEW"},
                {"INSERT INTO pp VALUES (2, -1)", "[] INSERT 0 1"},
                {"UPDATE pp SET n = 5", "[] UPDATE 0"},
                {"DELETE FROM pp WHERE k = 2", "[] DELETE 0"},
                {"SELECT k, n FROM p", "[[2,-1]] SELECT 1"},
                // Updatability is the rules alone: a view whose columns are all
                // computed still passes them, while its columns do not.
                {"CREATE VIEW computed AS SELECT a + b AS s FROM t", "[] CREATE VIEW"},
                {"SELECT is_updatable, is_insertable_into FROM information_schema.views WHERE table_name = 'computed'",
                 "[[YES,YES]] SELECT 1"},
                {"SELECT is_updatable FROM information_schema.columns WHERE table_name = 'computed'",
                 "[[NO]] SELECT 1"},
            });
}

// Finds the catalogue entry of a relation by name, for tests that inspect fields SQL does not
// show. Without a match it returns a default Value, so a misspelt name shows up as a failed
// comparison in the caller and not as an error here.
Value live_relation(LibraryEngine& e, const char* name) {
  Value found;
  for (const Value& r : list_items(e.db, db::kRelations)) {
    // The list can hold ended versions of a relation beside the current one; an xmax of 0 marks
    // the version nobody has replaced or dropped. There is no early exit, so if several entries
    // matched, the last would win.
    if (get(r, rel::kName).text_view() == name && int_at(r, rel::kStamps.xmax) == 0) found = r;
  }
  return found;
}

// The variant of run_cases that includes notices is needed because one expected answer carries a
// notice after the exclamation mark. That skipped CREATE must leave the first definition in place,
// which is why v still gives 1 and not 2.
TEST(Views, RulesOfTheEngineItself) {
  LibraryEngine e;
  // The unique index on m has to exist before the CONCURRENTLY case, since PostgreSQL refuses that
  // form of REFRESH without one.
  run_cases_with_notices(e, {
      {"CREATE VIEW v AS SELECT 1 AS one", "[] CREATE VIEW"},
      {"CREATE VIEW IF NOT EXISTS v AS SELECT 2", "[] CREATE VIEW ! relation \"v\" already exists, skipping"},
      {"SELECT one FROM v", "[[1]] SELECT 1"},
      {"REFRESH MATERIALIZED VIEW v", "42809 \"v\" is not a materialized view"},
      {"CREATE VIEW c1 AS SELECT 1 AS one WITH CHECK OPTION", "[] CREATE VIEW"},
      {"CREATE VIEW c2 AS SELECT 1 AS one WITH LOCAL CHECK OPTION", "[] CREATE VIEW"},
      {"CREATE TABLE t (a int, b text)", "[] CREATE TABLE"},
      {"INSERT INTO t VALUES (1, 'x')", "[] INSERT 0 1"},
      {"CREATE MATERIALIZED VIEW m AS SELECT * FROM t", "[] SELECT 1"},
      {"CREATE UNIQUE INDEX ON m (a)", "[] CREATE INDEX"},
      {"REFRESH MATERIALIZED VIEW CONCURRENTLY m", "[] REFRESH MATERIALIZED VIEW"},
      {"SELECT * FROM m", "[[1,x]] SELECT 1"},
  });
  // A bare WITH CHECK OPTION means CASCADED in SQL, and the catalogue stores that word explicitly,
  // so both spellings read the same later.
  EXPECT_EQ(get(get(live_relation(e, "c1"), rel::kView), view::kCheckOption).text_view(), "cascaded");
  EXPECT_EQ(get(get(live_relation(e, "c2"), rel::kView), view::kCheckOption).text_view(), "local");
}

// REFRESH reads the stored query again: a star that gives more columns
// keeps the stored ones; one that gives fewer, or another type, is refused
// before a row of another shape is stored.
TEST(Views, RefreshKeepsTheStoredShape) {
  LibraryEngine e;
  // After c is added the star gives a, b, c, and the refresh keeps just a and b. Once b is dropped
  // it gives a, c: as many columns as m stores, but the second is an int where m holds text, so
  // the refresh is refused. The SELECT after the refusal proves the old row survived it.
  run_cases(e, {
      {"CREATE TABLE t (a int, b text)", "[] CREATE TABLE"},
      {"INSERT INTO t VALUES (1, 'x')", "[] INSERT 0 1"},
      {"CREATE MATERIALIZED VIEW m AS SELECT * FROM t", "[] SELECT 1"},
      {"ALTER TABLE t ADD COLUMN c int DEFAULT 7", "[] ALTER TABLE"},
      {"REFRESH MATERIALIZED VIEW m", "[] REFRESH MATERIALIZED VIEW"},
      {"SELECT * FROM m", "[[1,x]] SELECT 1"},
      {"ALTER TABLE t DROP COLUMN b", "[] ALTER TABLE"},
      {"REFRESH MATERIALIZED VIEW m",
       "42P16 materialized view \"m\" no longer has the columns it was created with"},
      {"SELECT * FROM m", "[[1,x]] SELECT 1"},
      // pg_class tells a materialized view that has no rows yet.
      {"CREATE MATERIALIZED VIEW later AS SELECT 1 AS x WITH NO DATA", "[] CREATE MATERIALIZED VIEW"},
      {"SELECT relname, relispopulated FROM pg_class WHERE relname IN ('m', 'later') ORDER BY 1",
       "[[later,f],[m,t]] SELECT 2"},
      {"REFRESH MATERIALIZED VIEW later", "[] REFRESH MATERIALIZED VIEW"},
      {"SELECT relispopulated FROM pg_class WHERE relname = 'later'", "[[t]] SELECT 1"},
  });
}

// A view over a view depends on the inner view only; the dependencies are
// each relation once, in the order the query names them.
TEST(Views, DependenciesAreTheRelationsNamedDirectly) {
  LibraryEngine e;
  // outer_v names inner_v, then a, then inner_v again, which must collapse to two entries. Table b
  // is reached only through inner_v and so must not appear.
  run_cases(e, {
      {"CREATE TABLE a (x int)", "[] CREATE TABLE"},
      {"CREATE TABLE b (y int)", "[] CREATE TABLE"},
      {"CREATE VIEW inner_v AS SELECT x FROM a, b WHERE x = y", "[] CREATE VIEW"},
      {"CREATE VIEW outer_v AS SELECT x FROM inner_v WHERE x IN (SELECT x FROM a) AND x > (SELECT 0 FROM inner_v)",
       "[] CREATE VIEW"},
  });
  // Turns the oids stored in a view's dependency list into names joined by spaces, keeping the
  // stored order so that the order can be tested too.
  auto deps = [&](const char* name) {
    std::string out;
    const Value view = get(live_relation(e, name), rel::kView);
    for (const Value& oid : list_items(view, view::kDepends)) {
      for (const Value& r : list_items(e.db, db::kRelations)) {
        // An oid with no live relation adds nothing, so a stale dependency shows as a missing
        // name. The xmax test keeps ended versions with the same oid from adding a name twice.
        if (rt::eq(get(r, rel::kOid), oid) && int_at(r, rel::kStamps.xmax) == 0) {
          out += (out.empty() ? "" : " ") + std::string(get(r, rel::kName).text_view());
        }
      }
    }
    return out;
  };
  EXPECT_EQ(deps("inner_v"), "a b");
  EXPECT_EQ(deps("outer_v"), "inner_v a");
}

// Domains, views and materialized views come back from a checkpoint image
// as they were: the catalogue answers alike and every rule still holds.
TEST(Views, ImageRoundTripKeepsDomainsAndViews) {
  LibraryEngine a;
  // The INSERT leaves out p, which takes the default 3 that small_pos inherits from pos. As 3 > 1
  // the row is visible in v, and m therefore starts with one row.
  run_cases(a, {
      {"CREATE DOMAIN pos AS int NOT NULL DEFAULT 3 CHECK (VALUE > 0)", "[] CREATE DOMAIN"},
      {"CREATE DOMAIN small_pos AS pos CHECK (VALUE < 10)", "[] CREATE DOMAIN"},
      {"CREATE TABLE t (id int, p small_pos)", "[] CREATE TABLE"},
      {"INSERT INTO t (id) VALUES (1)", "[] INSERT 0 1"},
      {"CREATE VIEW v AS SELECT id, p FROM t WHERE p > 1", "[] CREATE VIEW"},
      {"CREATE MATERIALIZED VIEW m AS SELECT id FROM v", "[] SELECT 1"},
      {"CREATE MATERIALIZED VIEW later AS SELECT 1 AS x WITH NO DATA", "[] CREATE MATERIALIZED VIEW"},
  });
  Value image = get(f_pg_library(L({T("checkpoint"), a.state})), library_result::kPayload);
  LibraryEngine b;
  // The image is all that b receives from a; the state b was constructed with is replaced by the
  // one the open call returns.
  b.state = get(f_pg_library(L({T("open"), Value(), T("postgres"), image, Value(), clock(), entropy()})),
                library_result::kState);
  // The inserts try one rule each: 10 breaks the check of small_pos, 0 the check inherited from
  // pos, and NULL the inherited NOT NULL. DROP TABLE comes last because the other statements need
  // t.
  for (const char* sql :
       {"SELECT typname, typtype, typnotnull, typdefault FROM pg_type WHERE typtype = 'd' ORDER BY typname",
        "SELECT relname, relkind FROM pg_class WHERE relname IN ('t', 'v', 'm', 'later') ORDER BY relname",
        "SELECT * FROM v", "SELECT * FROM m", "SELECT * FROM later", "INSERT INTO t VALUES (2, 10)",
        "INSERT INTO t VALUES (2, 0)", "INSERT INTO t VALUES (2, NULL)", "DROP TABLE t"}) {
    EXPECT_EQ(answer(b, sql), answer(a, sql)) << sql;
  }
}

// Every kind of definition at once, then a checkpoint and a restore: the
// restored engine's catalogue dump is the one it had, its own image is the
// same image, and the definitions still work.
TEST(Views, ImageRoundTripOfEveryDefinitionKindKeepsTheCatalogue) {
  LibraryEngine a;
  // The order matters, as t uses the enum, the composite, the range, the domain and the function
  // add, and the views build on t. The omitted d and s exercise stored defaults: 3 from the
  // domain, and add(1), which is 2 because b defaults to 1.
  run_cases(a, {
      {"CREATE EXTENSION pgcrypto", "[] CREATE EXTENSION"},
      {"CREATE EXTENSION \"uuid-ossp\"", "[] CREATE EXTENSION"},
      {"CREATE TYPE mood AS ENUM ('sad', 'ok')", "[] CREATE TYPE"},
      {"ALTER TYPE mood ADD VALUE 'meh' BEFORE 'ok'", "[] ALTER TYPE"},
      {"CREATE TYPE pair AS (a int, b text)", "[] CREATE TYPE"},
      {"CREATE TYPE floatrange AS RANGE (subtype = float8)", "[] CREATE TYPE"},
      {"CREATE TYPE later", "[] CREATE TYPE"},
      {"CREATE DOMAIN pos AS int NOT NULL DEFAULT 3 CHECK (VALUE > 0)", "[] CREATE DOMAIN"},
      {"ALTER DOMAIN pos ADD CONSTRAINT small CHECK (VALUE < 100)", "[] ALTER DOMAIN"},
      {"CREATE FUNCTION add(a int, b int DEFAULT 1) RETURNS int AS 'SELECT a + b' LANGUAGE sql PARALLEL SAFE COST 2.5",
       "[] CREATE FUNCTION"},
      {"CREATE FUNCTION pairs() RETURNS SETOF record AS $$VALUES (1, 'x'::text)$$ LANGUAGE sql PARALLEL RESTRICTED "
       "ROWS 12 LEAKPROOF",
       "[] CREATE FUNCTION"},
      {"CREATE FUNCTION bump(n int) RETURNS int LANGUAGE plpgsql AS $$ BEGIN RETURN n + 1; END $$",
       "[] CREATE FUNCTION"},
      {"CREATE PROCEDURE io(INOUT a int) AS 'SELECT a * 2' LANGUAGE sql", "[] CREATE PROCEDURE"},
      {"CREATE TABLE t (id int, m mood, p pair, r floatrange, d pos, s int DEFAULT add(1))", "[] CREATE TABLE"},
      {"INSERT INTO t (id, m, p, r) VALUES (1, 'meh', ROW(1, 'x'), '[1,2)')", "[] INSERT 0 1"},
      {"CREATE VIEW v AS SELECT id, d, add(id) AS n FROM t WHERE id > 0 WITH CHECK OPTION", "[] CREATE VIEW"},
      {"CREATE MATERIALIZED VIEW mv AS SELECT id, m FROM v JOIN t USING (id)", "[] SELECT 1"},
      {"CREATE MATERIALIZED VIEW empty_mv AS SELECT 1 AS x WITH NO DATA", "[] CREATE MATERIALIZED VIEW"},
  });
  // Queries that can return several rows are ordered, so the comparison does not depend on how the
  // catalogue is laid out. The bound 16384 is where PostgreSQL starts numbering user objects,
  // which keeps built-in types out.
  const char* dump[] = {
      "SELECT typname, typtype, typnotnull, typdefault, typbasetype::regtype FROM pg_type WHERE oid >= 16384 "
      "ORDER BY typname",
      "SELECT enumlabel, enumsortorder FROM pg_enum ORDER BY enumsortorder",
      "SELECT rngtypid::regtype, rngsubtype::regtype, rngmultitypid::regtype FROM pg_range WHERE rngtypid >= 16384",
      "SELECT conname, pg_get_constraintdef(oid) FROM pg_constraint WHERE contypid <> 0 ORDER BY conname",
      "SELECT proname, prokind, provolatile, pg_get_function_arguments(oid), pg_get_function_result(oid) FROM pg_proc "
      "WHERE pronamespace = 'public'::regnamespace ORDER BY proname",
      "SELECT pg_get_functiondef('bump'::regproc), pg_get_functiondef('add'::regproc), "
      "pg_get_functiondef('pairs'::regproc)",
      "SELECT proname, proparallel, procost, prorows, proleakproof FROM pg_proc "
      "WHERE pronamespace = 'public'::regnamespace ORDER BY proname",
      "SELECT relname, relkind, relispopulated FROM pg_class WHERE relname IN ('t', 'v', 'mv', 'empty_mv') "
      "ORDER BY relname",
      "SELECT pg_get_viewdef('v'::regclass), pg_get_viewdef('mv'::regclass)",
      "SELECT extname FROM pg_extension ORDER BY extname",
      "SELECT attname, atttypid::regtype FROM pg_attribute WHERE attrelid = 't'::regclass AND attnum > 0 "
      "ORDER BY attnum",
  };
  Value image = get(f_pg_library(L({T("checkpoint"), a.state})), library_result::kPayload);
  LibraryEngine b;
  b.state = get(f_pg_library(L({T("open"), Value(), T("postgres"), image, Value(), clock(), entropy()})),
                library_result::kState);
  // An ASSERT, since everything below needs a usable state in b.
  ASSERT_TRUE(b.state.is_list());
  // This second checkpoint is taken before any statement runs on b, so a difference can only come
  // from the restore itself. Equality also means that nothing from the clock or entropy given to
  // open may end up in the image.
  EXPECT_TRUE(rt::deep_equal(get(f_pg_library(L({T("checkpoint"), b.state})), library_result::kPayload), image));
  for (const char* sql : dump) EXPECT_EQ(answer(b, sql), answer(a, sql)) << sql;
  // Comparing with a alone would miss an attribute that both engines report wrongly, so these
  // values are spelled out: cost 2.5 for add, and for pairs 12 rows with the default cost of 100.
  EXPECT_EQ(answer(b, "SELECT proname, proparallel, procost, prorows, proleakproof FROM pg_proc "
                      "WHERE proname IN ('add', 'pairs') ORDER BY proname"),
            "[[add,s,2.5,0,f],[pairs,r,100,12,t]] SELECT 2");
  // The row with id -1 fails the view's check option, and d = 0 fails the domain check.
  // uuid_generate_v4 is random, so only its being non-null can be compared between engines. The
  // drops stand at the end because one that succeeded would take away what the earlier statements
  // use.
  for (const char* sql :
       {"SELECT * FROM v", "SELECT * FROM mv", "SELECT * FROM empty_mv", "SELECT * FROM pairs() AS x(a int, b text)",
        "SELECT bump(1), add(2)", "CALL io(4)", "INSERT INTO v (id, d) VALUES (-1, 5)",
        "INSERT INTO t (id, d) VALUES (2, 0)", "SELECT length(digest('a', 'sha256')), uuid_generate_v4() IS NOT NULL",
        "DROP FUNCTION add(int, int)", "DROP TYPE mood", "DROP DOMAIN pos"}) {
    EXPECT_EQ(answer(b, sql), answer(a, sql)) << sql;
  }
}

}  // namespace
}  // namespace ex
