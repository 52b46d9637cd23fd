// CREATE FUNCTION and PROCEDURE with SQL bodies, CALL, and DROP FUNCTION and
// PROCEDURE: through the real psql over velmar-pg-bridge against what
// PostgreSQL 15 printed (tools/sql-differential/routines.py records
// routines.tsv), and through the library entry where the engine's wording
// or rule is its own (the list in routines.py).
#include <gtest/gtest.h>

#include "tests/sql_library/cases.h"
#include "tests/sql_library/recorded.h"

namespace ex {
namespace {

#ifdef VELMAR_PG_BRIDGE
TEST(Routines, PsqlPrintsWhatPostgres15Printed) {
  REQUIRE_PSQL();
  replay("routines.tsv");
}
#endif

Value proc_named(LibraryEngine& e, const char* name) {
  Value found;
  for (const Value& p : list_items(e.db, db::kProcs)) {
    if (get(p, proc::kName).text_view() == name && int_at(p, proc::kStamps.xmax) == 0) found = p;
  }
  return found;
}

TEST(Routines, CreationNamesTheSignatureAndKeepsTheOidOnReplace) {
  LibraryEngine e;
  run_cases(e, {
      {"CREATE FUNCTION f(a int) RETURNS int AS 'SELECT a' LANGUAGE sql", "[] CREATE FUNCTION"},
      {"CREATE FUNCTION f(b int) RETURNS int AS 'SELECT b' LANGUAGE sql",
       "42723 function f(integer) already exists with same argument types"},
      {"CREATE PROCEDURE f(int) AS 'SELECT 1' LANGUAGE sql",
       "42723 procedure f(integer) already exists with same argument types"},
      {"CREATE OR REPLACE FUNCTION f(a int) RETURNS bigint AS 'SELECT a' LANGUAGE sql",
       "42P13 cannot change return type of existing function"},
      {"CREATE OR REPLACE FUNCTION f(a int) RETURNS SETOF int AS 'SELECT a' LANGUAGE sql",
       "42P13 cannot change return type of existing function"},
      {"CREATE FUNCTION f(a int, b int) RETURNS int AS 'SELECT a + b' LANGUAGE sql", "[] CREATE FUNCTION"},
  });
  Value oid = get(proc_named(e, "f"), proc::kOid);
  run_cases(e, {
      {"CREATE OR REPLACE FUNCTION f(x int, y int) RETURNS int AS 'SELECT x * y' LANGUAGE sql", "[] CREATE FUNCTION"},
      {"SELECT f(3, 4), f(5)", "[[12,5]] SELECT 1"},
  });
  EXPECT_TRUE(rt::eq(get(proc_named(e, "f"), proc::kOid), oid));
}

TEST(Routines, ResultShapes) {
  LibraryEngine e;
  struct Shape {
    const char* sql;
    const char* name;
    int64_t returns;
    bool set;
    size_t columns;
  };
  for (const Shape& s : {
           Shape{"CREATE FUNCTION t1() RETURNS TABLE (x int) AS 'SELECT 1' LANGUAGE sql", "t1", 23, true, 0},
           Shape{"CREATE FUNCTION t2() RETURNS TABLE (x int, y text) AS $$SELECT 1, 'a'$$ LANGUAGE sql", "t2", 2249,
                 true, 2},
           Shape{"CREATE FUNCTION o2(OUT int, OUT text) AS $$SELECT 1, 'a'$$ LANGUAGE sql", "o2", 2249, false, 2},
           Shape{"CREATE FUNCTION o1(OUT a int) RETURNS int AS 'SELECT 1' LANGUAGE sql", "o1", 23, false, 0},
           Shape{"CREATE FUNCTION oo(OUT a int, OUT b int) RETURNS int AS 'SELECT 1, 2' LANGUAGE sql", "oo",
                 2249, false, 2},
           Shape{"CREATE FUNCTION io(INOUT a int) AS 'SELECT a' LANGUAGE sql", "io", 23, false, 0},
           Shape{"CREATE PROCEDURE pr(INOUT a int, OUT b text) AS $$SELECT 1, 'b'$$ LANGUAGE sql", "pr", 2278, false,
                 2},
       }) {
    ASSERT_EQ(answer(e, s.sql), s.sql[7] == 'P' ? "[] CREATE PROCEDURE" : "[] CREATE FUNCTION") << s.sql;
    Value p = proc_named(e, s.name);
    EXPECT_EQ(int_at(p, proc::kReturns), s.returns) << s.sql;
    EXPECT_EQ(rt::truth(get(p, proc::kSet)), s.set) << s.sql;
    EXPECT_EQ(list_items(p, proc::kColumns).size(), s.columns) << s.sql;
  }
  // Unnamed output columns are numbered among the outputs.
  Value o2 = proc_named(e, "o2");
  EXPECT_EQ(get(list_items(o2, proc::kColumns)[1], proc_column::kName).text_view(), "column2");
}

TEST(Routines, RefusalsOfTheEngine) {
  LibraryEngine e;
  run_cases(e, {
      {"CREATE FUNCTION c() RETURNS int AS 'x' LANGUAGE c", "0A000 language \"c\" is not supported by this engine"},
      {"CREATE FUNCTION va(VARIADIC a int[]) RETURNS int AS 'SELECT 1' LANGUAGE sql",
       "0A000 VARIADIC arguments are not supported by this engine"},
      {"CREATE FUNCTION tf(a int) RETURNS trigger AS 'x' LANGUAGE sql", "42P13 SQL functions cannot return type trigger"},
      {"SELECT count(*) FROM pg_proc WHERE proname IN ('c', 'va', 'pl', 'tf')", "[[0]] SELECT 1"},
      // Only queries are planned at creation; a write naming a parameter
      // past the arguments fails when it would run, before it writes.
      {"CREATE TABLE pt (x int)", "[] CREATE TABLE"},
      {"CREATE FUNCTION w(a int) RETURNS void AS 'INSERT INTO pt VALUES ($2)' LANGUAGE sql", "[] CREATE FUNCTION"},
      {"SELECT w(1)", "42P02 there is no parameter $2"},
      {"SELECT count(*) FROM pt", "[[0]] SELECT 1"},
  });
}

// A plpgsql body is checked when the routine is created: one that does
// not parse is refused with PostgreSQL 15's SQLSTATE, message and
// position (in the statement, where the literal holds the body as written),
// and nothing is stored.
TEST(Routines, ProceduralBodiesAreCheckedAtCreation) {
  LibraryEngine e;
  struct Refused {
    const char* sql;
    const char* want;
    const char* position;  // where PostgreSQL's caret points in the statement; "" for none
  };
  for (const Refused& c : {
           Refused{"CREATE FUNCTION f3() RETURNS int AS $$ BEGIN RETURN 1 $$ LANGUAGE plpgsql",
                   "42601 syntax error at end of input", "55"},
           Refused{"CREATE FUNCTION f4() RETURNS int AS $$ $$ LANGUAGE plpgsql", "42601 syntax error at end of input",
                   "40"},
           Refused{"CREATE FUNCTION f5() RETURNS int AS $$ BEGIN RAISE NOTICE '% and %', 1; END $$ LANGUAGE plpgsql",
                   "42601 too few parameters specified for RAISE", ""},
           Refused{"CREATE FUNCTION f6() RETURNS int AS $$ BEGIN RAISE NOTICE '%', 1, 2; END $$ LANGUAGE plpgsql",
                   "42601 too many parameters specified for RAISE", ""},
           Refused{"CREATE FUNCTION f7() RETURNS int AS $$ DECLARE c refcursor; x int; BEGIN FETCH ALL FROM c INTO x; "
                   "END $$ LANGUAGE plpgsql",
                   "0A000 FETCH statement cannot return multiple rows", "74"},
           Refused{"CREATE FUNCTION f8() RETURNS int AS $$ DECLARE r record; BEGIN FOR r IN REVERSE SELECT 1 LOOP END "
                   "LOOP; END $$ LANGUAGE plpgsql",
                   "42601 cannot specify REVERSE in query FOR loop", "73"},
           Refused{"CREATE FUNCTION f9() RETURNS int AS $$ DECLARE a int[]; BEGIN FOREACH x SLICE n IN ARRAY a LOOP "
                   "END LOOP; END $$ LANGUAGE plpgsql",
                   "42601 syntax error at or near \"n\"", "79"},
           Refused{"CREATE FUNCTION f10() RETURNS int AS $$ BEGIN IF true THEN NULL; END; END $$ LANGUAGE plpgsql",
                   "42601 syntax error at or near \";\"", "69"},
           Refused{"CREATE FUNCTION f11() RETURNS int AS $$ BEGIN END; ; $$ LANGUAGE plpgsql",
                   "42601 syntax error at or near \";\"", "52"},
           Refused{"CREATE PROCEDURE p1() AS $$ BEGIN LOOP NULL; END $$ LANGUAGE plpgsql",
                   "42601 syntax error at end of input", "50"},
           // Each quote of a quoted body stands doubled in the statement.
           Refused{"CREATE FUNCTION f12() RETURNS text AS 'BEGIN RETURN ''a'' END' LANGUAGE plpgsql",
                   "42601 syntax error at end of input", "62"},
           // The SQL statements and queries of a body are parsed as well.
           Refused{"CREATE FUNCTION f13() RETURNS int AS $$\ndeclare a int;\nbegin\n    a := 5;\n    Johnny Yuma;\n"
                   "    return a;\nend$$ LANGUAGE plpgsql",
                   "42601 syntax error at or near \"Johnny\"", "78"},
           Refused{"CREATE FUNCTION f14() RETURNS int AS $$ declare r record; begin for r in select I fought the law, "
                   "the law won LOOP raise notice 'in loop'; end loop; return 5; end;$$ language plpgsql",
                   "42601 syntax error at or near \"the\"", "90"},
           Refused{"CREATE FUNCTION f15() RETURNS void AS $$ BEGIN PERFORM 1 +; END $$ LANGUAGE plpgsql",
                   "42601 syntax error at end of input", "59"},
           Refused{"CREATE FUNCTION f16() RETURNS SETOF int AS $$ BEGIN RETURN QUERY SELECT 1 FROM; END $$ "
                   "LANGUAGE plpgsql",
                   "42601 syntax error at end of input", "79"},
           Refused{"CREATE FUNCTION f17() RETURNS void AS $$ DECLARE c refcursor; BEGIN OPEN c FOR SELECT FROM WHERE; "
                   "END $$ LANGUAGE plpgsql",
                   "42601 syntax error at or near \"WHERE\"", "92"},
           Refused{"CREATE FUNCTION f18() RETURNS void AS 'BEGIN INSERT INTO t VALUES (''a'' ''b''); END' "
                   "LANGUAGE plpgsql",
                   "42601 syntax error at or near \"'b'\"", "74"},
       }) {
    Value rep = e.report(c.sql);
    const Value& error = get(rep, report::kError);
    ASSERT_FALSE(error.is_null()) << c.sql;
    EXPECT_EQ(error_text(error), c.want) << c.sql;
    EXPECT_EQ(get(error, report_error::kPosition).text_view(), c.position) << c.sql;
  }
  run_cases(e, {
      {"CREATE FUNCTION pl() RETURNS int AS 'BEGIN RETURN 1; END' LANGUAGE plpgsql", "[] CREATE FUNCTION"},
      {"CREATE PROCEDURE pp() LANGUAGE plpgsql AS $$ BEGIN NULL; END $$", "[] CREATE PROCEDURE"},
      // A FOR over a bound cursor names no query; a missing table is found only when the statement runs.
      {"CREATE FUNCTION ok1() RETURNS void AS $$ DECLARE c CURSOR FOR SELECT 1; BEGIN FOR r IN c LOOP END LOOP; "
       "UPDATE nosuch SET a = 1; END $$ LANGUAGE plpgsql",
       "[] CREATE FUNCTION"},
      {"CREATE FUNCTION ok2(OUT int) AS $$ BEGIN $1 := 1; END $$ LANGUAGE plpgsql", "[] CREATE FUNCTION"},
      {"SELECT count(*) FROM pg_proc WHERE proname IN ('f3', 'f4', 'f5', 'f6', 'f7', 'f8', 'f9', 'f10', 'f11', 'f12', "
       "'f13', 'f14', 'f15', 'f16', 'f17', 'f18', 'p1')",
       "[[0]] SELECT 1"},
  });
}

TEST(Routines, CallAndDropInTheEngineWording) {
  LibraryEngine e;
  run_cases(e, {
      {"CREATE PROCEDURE none(INOUT a int, OUT b text) AS $$SELECT 1, 'x' WHERE false$$ LANGUAGE sql",
       "[] CREATE PROCEDURE"},
      {"CALL none(1, NULL)", "[[~,~]] CALL"},
      {"CALL none(1)", "[[~,~]] CALL"},
      {"CALL now()", "42883 procedure now() does not exist"},
      {"CALL none", "42601 syntax error at or near \"CALL\""},
      {"CREATE FUNCTION f(a int) RETURNS int AS 'SELECT a' LANGUAGE sql", "[] CREATE FUNCTION"},
      {"CREATE FUNCTION f(a text) RETURNS text AS 'SELECT a' LANGUAGE sql", "[] CREATE FUNCTION"},
      {"CALL f(1)", "42809 f(integer) is not a procedure"},
      {"DROP FUNCTION g", "42883 could not find a function named \"g\""},
      {"DROP PROCEDURE g", "42883 could not find a procedure named \"g\""},
      // The argument types are looked up first, as PostgreSQL does.
      {"DROP FUNCTION g(nosuchtype)", "42704 type \"nosuchtype\" does not exist"},
      {"DROP FUNCTION f(int, nosuchtype)", "42704 type \"nosuchtype\" does not exist"},
      {"DROP FUNCTION none", "42809 none(integer) is not a function"},
      {"DROP PROCEDURE f(text)", "42809 f(text) is not a procedure"},
      {"DROP FUNCTION f(int), f(text), g(int)", "42883 function g(integer) does not exist"},
      {"SELECT f(1), f('a')", "[[1,a]] SELECT 1"},
      {"DROP FUNCTION f(int), f(text)", "[] DROP FUNCTION"},
      {"DROP PROCEDURE none(int)", "[] DROP PROCEDURE"},
      {"SELECT count(*) FROM pg_proc WHERE proname IN ('f', 'none')", "[[0]] SELECT 1"},
  });
  run_cases_with_notices(e, {
      {"DROP FUNCTION IF EXISTS g", "[] DROP FUNCTION ! function g() does not exist, skipping"},
      // The skipped routine is named by its written types, keyword types
      // by their catalogue names, as PostgreSQL's notice names them.
      {"DROP FUNCTION IF EXISTS g(int, text)",
       "[] DROP FUNCTION ! function g(pg_catalog.int4,text) does not exist, skipping"},
      {"DROP FUNCTION IF EXISTS g(int, nosuch[], other)", "[] DROP FUNCTION ! type \"nosuch[]\" does not exist, skipping"},
      {"DROP PROCEDURE IF EXISTS none(nosuch)", "[] DROP PROCEDURE ! type \"nosuch\" does not exist, skipping"},
  });
}

// A CALL's OUT and INOUT values from an SQL body are checked against their
// domains, as PostgreSQL checks them (its error adds a CONTEXT line naming
// the SQL function, which the engine does not print).
TEST(Routines, OutValuesAreCheckedAgainstTheirDomains) {
  LibraryEngine e;
  run_cases(e, {
      {"CREATE DOMAIN pos AS int CHECK (VALUE > 0)", "[] CREATE DOMAIN"},
      {"CREATE DOMAIN nn AS text NOT NULL", "[] CREATE DOMAIN"},
      {"CREATE PROCEDURE pp(OUT a pos) LANGUAGE sql AS $$ SELECT -1 $$", "[] CREATE PROCEDURE"},
      {"CREATE PROCEDURE pr(INOUT a pos) LANGUAGE sql AS $$ SELECT a - 5 $$", "[] CREATE PROCEDURE"},
      {"CREATE PROCEDURE pt(OUT a nn) LANGUAGE sql AS $$ SELECT NULL::text $$", "[] CREATE PROCEDURE"},
      {"CALL pp(NULL)", "23514 value for domain pos violates check constraint \"pos_check\""},
      {"CALL pr(2)", "23514 value for domain pos violates check constraint \"pos_check\""},
      {"CALL pr(9)", "[[4]] CALL"},
      {"CALL pt(NULL)", "23502 domain nn does not allow null values"},
      // So are the columns of a routine's rows.
      {"CREATE FUNCTION fe(OUT a pos, OUT b int) LANGUAGE sql AS $$ SELECT -1, 2 $$", "[] CREATE FUNCTION"},
      {"CREATE FUNCTION ft() RETURNS TABLE (a pos, b int) LANGUAGE sql AS $$ VALUES (1, 2), (-1, 2) $$",
       "[] CREATE FUNCTION"},
      {"SELECT * FROM fe()", "23514 value for domain pos violates check constraint \"pos_check\""},
      {"SELECT fe()", "23514 value for domain pos violates check constraint \"pos_check\""},
      {"SELECT * FROM ft()", "23514 value for domain pos violates check constraint \"pos_check\""},
  });
}

// A failed creation leaves nothing behind, the replaced version included.
TEST(Routines, RefusedBodyLeavesTheCatalogueAsItWas) {
  LibraryEngine e;
  run_cases(e, {
      {"CREATE FUNCTION k() RETURNS int AS 'SELECT 1' LANGUAGE sql", "[] CREATE FUNCTION"},
      {"CREATE OR REPLACE FUNCTION k() RETURNS int AS 'SELECT x FROM nosuch' LANGUAGE sql",
       "42P01 relation \"nosuch\" does not exist"},
      {"SELECT k()", "[[1]] SELECT 1"},
      {"CREATE FUNCTION loop_self(n int) RETURNS int AS 'SELECT loop_self(n)' LANGUAGE sql", "[] CREATE FUNCTION"},
      {"SELECT loop_self(1)", "54001 stack depth limit exceeded"},
  });
  size_t live = 0;
  for (const Value& p : list_items(e.db, db::kProcs)) live += int_at(p, proc::kStamps.xmax) == 0 ? 1 : 0;
  EXPECT_EQ(live, 2u);
}

// A simple IMMUTABLE SQL function binds as its expression: same answers as
// a call, nulls and argument coercion included; a STRICT one, one whose
// argument would run twice and one whose body is less stable than
// declared stay calls (an index may still use the latter, as declared).
TEST(Routines, SimpleFunctionsAnswerAsCalls) {
  LibraryEngine e;
  run_cases(e, {
      {"CREATE FUNCTION add(a int, b int) RETURNS int AS 'SELECT a + b' LANGUAGE sql IMMUTABLE", "[] CREATE FUNCTION"},
      {"CREATE FUNCTION twice(a float8) RETURNS float8 AS 'SELECT a + a' LANGUAGE sql IMMUTABLE",
       "[] CREATE FUNCTION"},
      {"CREATE FUNCTION sadd(a int, b int) RETURNS int STRICT IMMUTABLE AS 'SELECT coalesce(a, 0) + b' LANGUAGE sql",
       "[] CREATE FUNCTION"},
      {"CREATE FUNCTION big(a int) RETURNS bigint AS 'SELECT a' LANGUAGE sql IMMUTABLE", "[] CREATE FUNCTION"},
      {"CREATE FUNCTION vol() RETURNS float8 AS 'SELECT random()' LANGUAGE sql IMMUTABLE", "[] CREATE FUNCTION"},
      {"CREATE TABLE k (x float8)", "[] CREATE TABLE"},
      {"CREATE INDEX k_vol ON k ((x + vol()))", "[] CREATE INDEX"},
      {"SELECT add(1, 2), add(NULL, 1) IS NULL, add('4', 5)", "[[3,t,9]] SELECT 1"},
      {"SELECT twice(random()) < 2.0, twice(2)", "[[t,4]] SELECT 1"},
      {"SELECT sadd(NULL, 1) IS NULL, sadd(2, 1)", "[[t,3]] SELECT 1"},
      {"SELECT pg_typeof(big(1))::text, sum(add(g, 1)) FROM generate_series(1, 4) g", "[[bigint,14]] SELECT 1"},
      {"CREATE OR REPLACE FUNCTION add(a int, b int) RETURNS int AS 'SELECT a * b' LANGUAGE sql IMMUTABLE",
       "[] CREATE FUNCTION"},
      {"SELECT add(3, 4)", "[[12]] SELECT 1"},
  });
}

// A simple function declared STABLE or VOLATILE is bound as its body too,
// as the reference server inlines it, yet keeps its declared volatility:
// an index expression still refuses it.
TEST(Routines, InlinedBodiesKeepTheirDeclaredVolatility) {
  LibraryEngine e;
  run_cases(e, {
      {"CREATE FUNCTION addv(a int, b int) RETURNS int AS 'SELECT a + b' LANGUAGE sql", "[] CREATE FUNCTION"},
      {"CREATE FUNCTION adds(a int, b int) RETURNS int AS 'SELECT a - b' LANGUAGE sql STABLE", "[] CREATE FUNCTION"},
      {"CREATE TABLE t (a int, b int)", "[] CREATE TABLE"},
      {"INSERT INTO t VALUES (1, 2), (5, NULL)", "[] INSERT 0 2"},
      {"SELECT addv(a, b), adds(a, 1), addv(a, b) IS NULL FROM t ORDER BY a", "[[3,0,f],[~,4,t]] SELECT 2"},
      {"CREATE INDEX t_addv ON t (addv(a, b))", "42P17 functions in index expression must be marked IMMUTABLE"},
      {"CREATE INDEX t_adds ON t ((adds(a, b) + 1))", "42P17 functions in index expression must be marked IMMUTABLE"},
      {"CREATE OR REPLACE FUNCTION addv(a int, b int) RETURNS int AS 'SELECT a * b' LANGUAGE sql",
       "[] CREATE FUNCTION"},
      {"SELECT sum(addv(a, 10)) FROM t", "[[60]] SELECT 1"},
  });
}

// Routine defaults can call each other round (OR REPLACE gives the first a
// default that calls the second): the refusal names each once and CASCADE
// ends both without walking the circle again.
TEST(Routines, DropCascadeEndsACircleOfRoutineDefaultsOnce) {
  LibraryEngine e;
  run_cases(e, {
      {"CREATE FUNCTION g(y int DEFAULT 1) RETURNS int AS 'SELECT y' LANGUAGE sql", "[] CREATE FUNCTION"},
      {"CREATE FUNCTION f(x int DEFAULT g()) RETURNS int AS 'SELECT x' LANGUAGE sql", "[] CREATE FUNCTION"},
      {"CREATE OR REPLACE FUNCTION g(y int DEFAULT f(2)) RETURNS int AS 'SELECT y' LANGUAGE sql",
       "[] CREATE FUNCTION"},
      {"CREATE VIEW uses_f AS SELECT f(3) AS z", "[] CREATE VIEW"},
      {"SELECT g(), f()", "[[2,2]] SELECT 1"},
      {"DROP FUNCTION g(int)",
       "2BP01 cannot drop function g(integer) because other objects depend on it | function f(integer) depends on "
       "function g(integer)\nview uses_f depends on function f(integer)"},
  });
  run_cases_with_notices(e, {
      {"DROP FUNCTION g(int) CASCADE",
       "[] DROP FUNCTION ! drop cascades to 2 other objects | drop cascades to function f(integer)\ndrop cascades to "
       "view uses_f"},
      {"SELECT count(*) FROM pg_proc WHERE proname IN ('f', 'g')", "[[0]] SELECT 1"},
      {"SELECT * FROM uses_f", "42P01 relation \"uses_f\" does not exist"},
  });
}

// Routines and user types survive an image: restored from a checkpoint,
// they answer as before, and the restored engine's own image is the same.
TEST(Routines, AnImageRoundTripKeepsRoutinesAndTypes) {
  LibraryEngine e;
  run_cases(e, {
      {"CREATE TYPE mood AS ENUM ('sad', 'ok')", "[] CREATE TYPE"},
      {"ALTER TYPE mood ADD VALUE 'meh' BEFORE 'ok'", "[] ALTER TYPE"},
      {"CREATE TYPE pair AS (a int, b text)", "[] CREATE TYPE"},
      {"CREATE TYPE floatrange AS RANGE (subtype = float8)", "[] CREATE TYPE"},
      {"CREATE TYPE sh", "[] CREATE TYPE"},
      {"CREATE FUNCTION add(a int, b int DEFAULT 1) RETURNS int AS 'SELECT a + b' LANGUAGE sql IMMUTABLE",
       "[] CREATE FUNCTION"},
      {"CREATE FUNCTION tab() RETURNS TABLE (x int, y text) AS $$VALUES (1, 'a')$$ LANGUAGE sql",
       "[] CREATE FUNCTION"},
      {"CREATE PROCEDURE io(INOUT a int) AS 'SELECT a * 2' LANGUAGE sql", "[] CREATE PROCEDURE"},
      {"CREATE TABLE t (m mood, p pair, r floatrange, d int DEFAULT add(1))", "[] CREATE TABLE"},
      {"INSERT INTO t (m, p, r) VALUES ('meh', ROW(1, 'x'), '[1,2)')", "[] INSERT 0 1"},
  });
  auto image_of = [](const Value& state) {
    return get(f_pg_library(L({T("checkpoint"), state})), library_result::kPayload);
  };
  Value image = image_of(e.state);
  Value restored = get(f_pg_library(L({T("open"), Value(), T("postgres"), image, Value(), clock(), entropy()})),
                       library_result::kState);
  ASSERT_TRUE(restored.is_list());
  Value again = image_of(restored);
  EXPECT_TRUE(rt::deep_equal(again, image));
  LibraryEngine back;
  back.state = restored;
  back.db = rt::item_at(get(restored, server::kDatabases), kFirst);
  run_cases(back, {
      {"SELECT m, m < 'ok', (p).b, r, d, add(2), (SELECT y FROM tab()) FROM t", "[[meh,t,x,[1,2),2,3,a]] SELECT 1"},
      {"CALL io(4)", "[[8]] CALL"},
      {"DROP FUNCTION add(int, int)",
       "2BP01 cannot drop function add(integer, integer) because other objects depend on it | default value for "
       "column d of table t depends on function add(integer, integer)"},
  });
}

}  // namespace
}  // namespace ex
