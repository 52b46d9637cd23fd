#!/usr/bin/env python3
"""Runs scripts of CREATE FUNCTION and PROCEDURE with SQL bodies, CALL and
DROP FUNCTION and PROCEDURE through psql on PostgreSQL 15, started in a
temporary folder, and writes what psql printed as a table that
tests/sql_library/routines_test.cpp replays through psql on the engine's
bridge (same line format as writes.py).

Usage: routines.py [output file]   (default: tests/sql_library/routines.tsv)

Needs what writes.py needs (postgresql-15 server binaries, psql, root).

Intended differences from PostgreSQL, left out of the scripts and tested in
tests/sql_library/routines_test.cpp instead:
  - VARIADIC parameters and languages other than sql and plpgsql are
    refused with 0A000 (SECURITY DEFINER is in clauses.py).
  - A routine's DEFAULT prints as it was written ('z'), not as PostgreSQL
    prints the cooked expression ('z'::text): the scripts use defaults
    that print alike.
  - CALL of a built-in function (CALL now()) fails 42883 in the procedure
    wording: built-in functions are never procedures here.
  - A SQL routine that calls another is no dependent of it (PostgreSQL does
    not record one either); column defaults and check constraints, views
    and materialized views, domains' checks and defaults, triggers and
    other routines' argument defaults are.
  - Where the engine's own wording is the one it documents, the statements
    are tested there: 42723 names the routine's signature ("function
    add(integer, integer) already exists ..."), and so does the hint of a
    changed return type ("add(integer, integer)"); OR REPLACE may rename
    parameters; DROP FUNCTION of a procedure fails 42809;
    a procedure's OUT arguments are not part of its DROP signature; CALL of
    a procedure whose body returns no row gives a row of nulls; CALL of a
    bare name fails 42601 at "CALL"; a type name that does not resolve is
    quoted in its 42704 message.
  - A SQL body is checked at creation as the engine documents it: its
    queries and a final INSERT, UPDATE or DELETE with RETURNING are
    planned, its other statements wait for the call, and a final statement
    may give more columns than the result takes.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import writes  # noqa: E402

SCRIPTS = {
    "create_function_sql": [
        "CREATE FUNCTION add(a int, b int) RETURNS int AS 'SELECT a + b' LANGUAGE sql IMMUTABLE;",
        "SELECT add(1, 2), add(b => 5, a => 1);",
        "CREATE OR REPLACE FUNCTION add(a int, b int) RETURNS int AS 'SELECT a * b' LANGUAGE sql;",
        "SELECT add(3, 4);",
        "CREATE FUNCTION add(a text, b text) RETURNS text AS 'SELECT a || b' LANGUAGE sql;",
        "SELECT add('x', 'y'), add(2, 5), add(1, 2, 3);",
        "CREATE FUNCTION bad() RETURNS int AS $$ SELECT 'x'::text $$ LANGUAGE sql;",
        "CREATE FUNCTION num_text() RETURNS text AS $$ SELECT 1 $$ LANGUAGE sql;",
        "CREATE FUNCTION num_big() RETURNS bigint AS $$ SELECT 1 $$ LANGUAGE sql;",
        "SELECT num_text(), num_big();",
        "CREATE FUNCTION missing() RETURNS int AS $$ SELECT x FROM nosuch $$ LANGUAGE sql;",
        "CREATE FUNCTION few() RETURNS TABLE (a int, b int) AS $$ SELECT 1 $$ LANGUAGE sql;",
        "CREATE FUNCTION nothing() RETURNS void AS '' LANGUAGE sql;",
        "SELECT nothing();",
        "CREATE FUNCTION empty_int() RETURNS int AS '' LANGUAGE sql;",
        "CREATE FUNCTION no_result(a int) AS 'SELECT a' LANGUAGE sql;",
        "CREATE FUNCTION nobody() RETURNS int LANGUAGE sql;",
        "CREATE FUNCTION tf() RETURNS trigger AS 'SELECT 1' LANGUAGE sql;",
        "CREATE FUNCTION strict_one(a int) RETURNS int STRICT AS 'SELECT 7' LANGUAGE sql;",
        "CREATE FUNCTION called_one(a int) RETURNS int CALLED ON NULL INPUT AS 'SELECT 7' LANGUAGE sql;",
        "SELECT strict_one(NULL) IS NULL AS s, called_one(NULL) AS c;",
        "CREATE FUNCTION def(a int, b int DEFAULT 10, c text = 'z') RETURNS text AS 'SELECT a + b || c' LANGUAGE sql;",
        "SELECT def(1), def(1, 2), def(1, c => 'q'), def(c => 'w', a => 0);",
        "SELECT def();",
        "CREATE FUNCTION vol() RETURNS int STABLE AS 'SELECT 1' LANGUAGE sql;",
        "SELECT vol() + 1 AS v;",
        "CREATE FUNCTION call_sql(x int) RETURNS int AS 'SELECT add(x, x) + 1' LANGUAGE sql;",
        "SELECT call_sql(4);",
        "CREATE FUNCTION rec_self(n int) RETURNS int AS 'SELECT CASE WHEN n <= 0 THEN 0 ELSE n + rec_self(n - 1) END' LANGUAGE sql;",
        "SELECT rec_self(10);",
        "CREATE FUNCTION ret(x int) RETURNS int RETURN x * 2;",
        "SELECT ret(21);",
    ],
    "outputs_and_sets": [
        "CREATE FUNCTION two_out(OUT a int, OUT b text) AS $$ SELECT 1, 'x' $$ LANGUAGE sql;",
        "SELECT * FROM two_out();",
        "CREATE FUNCTION inout_one(INOUT a int) AS $$ SELECT a + 1 $$ LANGUAGE sql;",
        "SELECT inout_one(4);",
        "CREATE FUNCTION out_with_in(x int, OUT doubled int, OUT label text) AS $$ SELECT x * 2, 'n' || x $$ LANGUAGE sql;",
        "SELECT * FROM out_with_in(5);",
        "SELECT label FROM out_with_in(6);",
        "CREATE FUNCTION tab() RETURNS TABLE (x int, y text) AS $$ VALUES (1, 'a'), (2, 'b') $$ LANGUAGE sql;",
        "SELECT * FROM tab();",
        "SELECT y FROM tab() WHERE x = 2;",
        "SELECT t.x + 10 FROM tab() AS t ORDER BY 1 DESC;",
        "CREATE FUNCTION tab_one() RETURNS TABLE (x int) AS $$ SELECT 1 WHERE false $$ LANGUAGE sql;",
        "SELECT * FROM tab_one();",
        "CREATE FUNCTION series(n int) RETURNS SETOF int AS $$ SELECT generate_series(1, n) $$ LANGUAGE sql;",
        "SELECT * FROM series(3);",
        "CREATE TABLE items (id int, name text);",
        "INSERT INTO items VALUES (1, 'a'), (2, 'b'), (3, 'c');",
        "CREATE FUNCTION items_above(n int) RETURNS SETOF items AS $$ SELECT * FROM items WHERE id > n ORDER BY id $$ LANGUAGE sql;",
        "SELECT * FROM items_above(1);",
        "CREATE FUNCTION count_items() RETURNS bigint AS $$ SELECT count(*) FROM items $$ LANGUAGE sql STABLE;",
        "SELECT count_items();",
        "CREATE FUNCTION first_name() RETURNS text AS $$ SELECT name FROM items ORDER BY id $$ LANGUAGE sql;",
        "SELECT first_name();",
        "CREATE FUNCTION none_name() RETURNS text AS $$ SELECT name FROM items WHERE false $$ LANGUAGE sql;",
        "SELECT none_name() IS NULL AS n;",
        "CREATE FUNCTION add_item(i int, n text) RETURNS void AS $$ INSERT INTO items VALUES (i, n) $$ LANGUAGE sql;",
        "SELECT add_item(4, 'd');",
        "SELECT count(*) FROM items;",
    ],
    "call_procedures": [
        "CREATE TABLE log (v int);",
        "CREATE PROCEDURE ins(x int) AS $$ INSERT INTO log VALUES (x); INSERT INTO log VALUES (x + 1) $$ LANGUAGE sql;",
        "CALL ins(5);",
        "SELECT * FROM log ORDER BY v;",
        "CREATE PROCEDURE io(INOUT a int, OUT b text) AS $$ SELECT a + 1, 'z' $$ LANGUAGE sql;",
        "CALL io(1, NULL);",
        "CREATE PROCEDURE noop() AS '' LANGUAGE sql;",
        "CALL noop();",
        "CALL ins(x => 7);",
        "SELECT count(*) FROM log;",
        "CREATE FUNCTION f(a int) RETURNS int AS 'SELECT a' LANGUAGE sql;",
        "CALL f(1);",
        "CALL nosuch(1);",
        "CALL ins('a');",
        "CREATE OR REPLACE PROCEDURE f(a int) AS 'SELECT 1' LANGUAGE sql;",
        "CREATE OR REPLACE PROCEDURE ins(x int) AS $$ INSERT INTO log VALUES (x * 100) $$ LANGUAGE sql;",
        "CALL ins(2);",
        "SELECT max(v) FROM log;",
        "BEGIN;",
        "CALL ins(9);",
        "ROLLBACK;",
        "SELECT max(v) FROM log;",
    ],
    "drop_routines": [
        "CREATE FUNCTION f(a int) RETURNS int AS 'SELECT a' LANGUAGE sql;",
        "CREATE FUNCTION f(a text) RETURNS text AS 'SELECT a' LANGUAGE sql;",
        "CREATE PROCEDURE p(a int, OUT b text) AS $$ SELECT 'x' $$ LANGUAGE sql;",
        "DROP FUNCTION f;",
        "DROP FUNCTION f();",
        "DROP FUNCTION f(int, OUT text);",
        "SELECT f(1);",
        "DROP FUNCTION f;",
        "SELECT f('a');",
        "DROP FUNCTION g(int, text);",
        "CREATE FUNCTION h() RETURNS int AS 'SELECT 1' LANGUAGE sql;",
        "CREATE FUNCTION a1(x int) RETURNS int AS 'SELECT x' LANGUAGE sql;",
        "DROP FUNCTION a1(int), b1(text);",
        "SELECT a1(1);",
        "CREATE FUNCTION one() RETURNS int AS 'SELECT 1' LANGUAGE sql IMMUTABLE;",
        "CREATE FUNCTION pos(x int) RETURNS boolean AS 'SELECT x > 0' LANGUAGE sql IMMUTABLE;",
        "CREATE TABLE t (a int DEFAULT one(), b int CONSTRAINT b_pos CHECK (pos(b)));",
        "DROP FUNCTION one();",
        "DROP FUNCTION pos(int);",
        "INSERT INTO t (b) VALUES (5);",
        "DROP FUNCTION one() CASCADE;",
        "INSERT INTO t (b) VALUES (6);",
        "SELECT * FROM t ORDER BY b;",
        "DROP FUNCTION pos(int) CASCADE;",
        "INSERT INTO t (b) VALUES (-1);",
        "CREATE FUNCTION two() RETURNS int AS 'SELECT 2' LANGUAGE sql IMMUTABLE;",
        "CREATE TABLE u (a int DEFAULT two(), b int DEFAULT two() + 1);",
        "DROP FUNCTION two();",
        "DROP FUNCTION two() CASCADE;",
        "INSERT INTO u DEFAULT VALUES;",
        "SELECT * FROM u;",
    ],
    "drop_routine_dependents": [
        "CREATE FUNCTION f(a int) RETURNS int LANGUAGE sql AS 'SELECT a + 1';",
        "CREATE FUNCTION f(a text) RETURNS text LANGUAGE sql AS 'SELECT a';",
        "CREATE FUNCTION g(a int) RETURNS int LANGUAGE sql AS 'SELECT f(a) * 2';",
        "CREATE TABLE base (x int);",
        "INSERT INTO base VALUES (1), (-5);",
        "CREATE VIEW v AS SELECT x, f(x) AS y FROM base;",
        "CREATE VIEW vt AS SELECT f('t'::text) AS z;",
        "CREATE VIEW over_v AS SELECT y FROM v;",
        "CREATE DOMAIN d AS int CHECK (f(VALUE) > 0);",
        "CREATE DOMAIN d2 AS int DEFAULT f(3);",
        "CREATE TABLE uses_d2 (k d2);",
        "CREATE FUNCTION h(x int DEFAULT f(1)) RETURNS int LANGUAGE sql AS 'SELECT x';",
        "CREATE MATERIALIZED VIEW mv AS SELECT f(2) AS y;",
        "DROP FUNCTION f(int);",
        "DROP FUNCTION f(text);",
        "SELECT 5::d, (-5)::d;",
        "BEGIN;",
        "DROP FUNCTION f(int) CASCADE;",
        "SELECT relname FROM pg_class WHERE relname IN ('v', 'vt', 'over_v', 'mv', 'uses_d2') ORDER BY relname;",
        "SELECT typname FROM pg_type WHERE typname IN ('d', 'd2') ORDER BY typname;",
        "SELECT (-5)::d;",
        "SELECT proname FROM pg_proc WHERE proname IN ('f', 'g', 'h') ORDER BY proname;",
        "ROLLBACK;",
        "SELECT * FROM v ORDER BY x;",
        "DROP FUNCTION f(text) CASCADE;",
        "SELECT relname FROM pg_class WHERE relname IN ('v', 'vt') ORDER BY relname;",
    ],
    "expression_index_dependents": [
        "CREATE FUNCTION dbl(a int) RETURNS int LANGUAGE sql IMMUTABLE AS 'SELECT a * 2';",
        "CREATE FUNCTION tpl(a int) RETURNS int LANGUAGE plpgsql IMMUTABLE AS 'BEGIN RETURN a * 3; END';",
        "CREATE TABLE ix (a int);",
        "INSERT INTO ix VALUES (1), (2);",
        "CREATE INDEX ix_dbl ON ix ((dbl(a)));",
        "CREATE INDEX ix_tpl ON ix (a, (tpl(a)));",
        "DROP FUNCTION dbl(int);",
        "DROP FUNCTION tpl(int);",
        "DROP FUNCTION dbl(int) CASCADE;",
        "DROP FUNCTION tpl(int) CASCADE;",
        "INSERT INTO ix VALUES (4);",
        "ALTER TABLE ix ADD COLUMN b int;",
        "INSERT INTO ix VALUES (5, 6);",
        "SELECT a, b FROM ix ORDER BY a;",
        "SELECT indexname FROM pg_indexes WHERE tablename = 'ix';",
        "CREATE FUNCTION q3(a int) RETURNS int LANGUAGE plpgsql IMMUTABLE AS 'BEGIN RETURN a * 3; END';",
        "CREATE INDEX iq_q3 ON ix ((q3(a)));",
        "DROP INDEX iq_q3;",
        "DROP FUNCTION q3(int);",
        "ALTER TABLE ix ADD COLUMN c int;",
        "INSERT INTO ix VALUES (7, 8, 9);",
        "SELECT count(*) FROM ix;",
    ],
    "record_column_lists": [
        "CREATE FUNCTION r() RETURNS record LANGUAGE sql AS 'SELECT 1, ''a''::text';",
        "CREATE FUNCTION s() RETURNS SETOF record LANGUAGE sql AS $$VALUES (1, 'x'::text), (2, 'y')$$;",
        "CREATE FUNCTION o(OUT a int, OUT b text) LANGUAGE sql AS 'SELECT 1, ''x''';",
        "CREATE FUNCTION one() RETURNS int LANGUAGE sql AS 'SELECT 1';",
        "CREATE TYPE ct AS (a int, b text);",
        "CREATE FUNCTION c() RETURNS ct LANGUAGE sql AS 'SELECT ROW(1, ''x'')::ct';",
        "SELECT * FROM r() AS t(a int, b text);",
        "SELECT t.b, t.a + 1 FROM r() AS t(a int, b text);",
        "SELECT * FROM s() AS t(a int, b text) WHERE a > 1;",
        "SELECT * FROM s() AS (n bigint, label text) ORDER BY n DESC;",
        "SELECT * FROM r() AS t(a int);",
        "SELECT * FROM r() AS t(a int, b text, c int);",
        "SELECT * FROM r();",
        "SELECT * FROM r() AS t(a, b);",
        "SELECT * FROM o() AS t(a int, b text);",
        "SELECT * FROM c() AS t(a int, b text);",
        "SELECT * FROM one() AS t(a int);",
        "SELECT * FROM r() AS t(a int, b nosuchtype);",
    ],
    "select_list_sets": [
        "CREATE FUNCTION gen(n int) RETURNS SETOF int LANGUAGE sql AS 'SELECT generate_series(1, n)';",
        "SELECT gen(3);",
        "SELECT gen(2), 'x' AS tag;",
        "SELECT gen(2) + 1 AS g ORDER BY g DESC;",
        "SELECT gen(0);",
        "CREATE FUNCTION pairs() RETURNS TABLE (a int, b text) LANGUAGE sql AS $$VALUES (1, 'x'), (2, 'y')$$;",
        "SELECT pairs();",
        "SELECT (pairs()).b;",
        "CREATE FUNCTION outs(x int, OUT y int, OUT z text) LANGUAGE sql AS $$SELECT x + 1, 'z'$$;",
        "SELECT outs(1);",
        "SELECT (outs(4)).y;",
        "CREATE TABLE src (n int);",
        "INSERT INTO src VALUES (1), (2);",
        "SELECT n, gen(n) FROM src ORDER BY n, 2;",
    ],
    "void_results": [
        "CREATE TABLE hits (n int);",
        "CREATE FUNCTION v(a int) RETURNS void LANGUAGE sql AS 'INSERT INTO hits VALUES (a); SELECT a + 1';",
        "SELECT v(1);",
        "SELECT v(2) IS NULL, v(3) IS NOT NULL;",
        "SELECT * FROM v(4);",
        "CREATE FUNCTION vs(a int) RETURNS SETOF void LANGUAGE sql AS 'SELECT generate_series(1, a)';",
        "SELECT vs(3);",
        "SELECT * FROM vs(3);",
        "CREATE FUNCTION vz(a int) RETURNS void LANGUAGE sql AS 'SELECT 1 / a';",
        "SELECT vz(1);",
        "CREATE FUNCTION pv(a int) RETURNS void LANGUAGE plpgsql AS 'BEGIN INSERT INTO hits VALUES (a); END';",
        "SELECT pv(5) IS NULL, pv(6) IS NOT NULL;",
        "SELECT * FROM pv(7);",
        "SELECT n FROM hits ORDER BY n;",
    ],
    # A final INSERT, UPDATE or DELETE gives the result through RETURNING,
    # and is checked at creation as a final query is.
    "body_statement_checks": [
        "CREATE TABLE t (a int, b text);",
        "CREATE FUNCTION c9() RETURNS int LANGUAGE sql AS 'INSERT INTO t VALUES (1)';",
        "CREATE FUNCTION c10() RETURNS int LANGUAGE sql AS 'DECLARE c CURSOR FOR SELECT a FROM t';",
        "SELECT count(*) FROM pg_proc WHERE proname LIKE 'c%' AND pronamespace = 'public'::regnamespace;",
        "CREATE FUNCTION ok1(int) RETURNS void LANGUAGE sql AS 'INSERT INTO t VALUES ($1)';",
        "CREATE FUNCTION ok2() RETURNS int LANGUAGE sql AS 'INSERT INTO t VALUES (2) RETURNING a';",
        "CREATE FUNCTION ok3() RETURNS text LANGUAGE sql AS 'UPDATE t SET b = ''u'' WHERE a = 2 RETURNING b';",
        "CREATE FUNCTION ok4() RETURNS SETOF t LANGUAGE sql AS 'INSERT INTO t VALUES (3, ''s'') RETURNING *';",
        "CREATE FUNCTION ok5() RETURNS int LANGUAGE sql AS 'DELETE FROM t WHERE a = 1 RETURNING a';",
        "CREATE FUNCTION ok6(OUT p int, OUT q int) LANGUAGE sql AS 'SELECT 1, 2';",
        "CREATE FUNCTION ok7() RETURNS t LANGUAGE sql AS 'SELECT 1, ''x'' ';",
        "SELECT ok1(1), ok2(), ok3();",
        "SELECT * FROM ok4();",
        "SELECT ok5(), (ok6()).q, (ok7()).b;",
        "SELECT * FROM t ORDER BY a;",
    ],
    # OPEN gives a refcursor variable without a name its portal's name: a
    # CONSTANT one refuses that, and one with a name opens under it.
    "plpgsql_constant_cursor": [
        "CREATE TABLE rc_test (a int);",
        "INSERT INTO rc_test VALUES (1), (2);",
        "CREATE FUNCTION cr1() RETURNS refcursor LANGUAGE plpgsql AS $$ DECLARE rc CONSTANT refcursor; BEGIN "
        "OPEN rc FOR SELECT a FROM rc_test; RETURN rc; END $$;",
        "SELECT cr1();",
        "CREATE FUNCTION cr2() RETURNS refcursor LANGUAGE plpgsql AS $$ DECLARE rc CONSTANT refcursor := 'named'; "
        "BEGIN OPEN rc FOR SELECT a FROM rc_test; RETURN rc; END $$;",
        "BEGIN;",
        "SELECT cr2();",
        "FETCH ALL FROM named;",
        "COMMIT;",
    ],
    "composite_in_from": [
        "CREATE TABLE ct (a int, b text);",
        "INSERT INTO ct VALUES (1, 'x');",
        "CREATE FUNCTION cp(int) RETURNS ct LANGUAGE plpgsql AS 'DECLARE r ct; BEGIN SELECT * INTO r FROM ct WHERE a = $1; RETURN r; END';",
        "CREATE FUNCTION cs() RETURNS ct LANGUAGE sql AS 'SELECT * FROM ct';",
        "CREATE FUNCTION cz() RETURNS ct LANGUAGE sql AS 'SELECT * FROM ct WHERE false';",
        "SELECT * FROM cp(1);",
        "SELECT * FROM cp(1) AS t(p, q);",
        "SELECT * FROM cs() AS t;",
        "SELECT * FROM cz();",
        "SELECT * FROM generate_series(1, 2) g, LATERAL cp(g) x;",
        "SELECT cp(1), (cp(1)).b;",
    ],
    "body_parameters": [
        "CREATE FUNCTION p2(int) RETURNS text LANGUAGE sql AS 'SELECT $2';",
        "CREATE FUNCTION p3(a int) RETURNS int LANGUAGE sql AS 'SELECT $1 + $3';",
        "CREATE FUNCTION p4(a int, b int) RETURNS int LANGUAGE sql AS 'SELECT $2 - $1';",
        "SELECT p4(1, 5);",
        "CREATE FUNCTION p5(int) RETURNS int LANGUAGE sql AS 'SELECT 1', 'symbol';",
        "CREATE FUNCTION p5(int) RETURNS int AS 'BEGIN RETURN 1; END', 'symbol' LANGUAGE plpgsql;",
        "SELECT count(*) FROM pg_proc WHERE proname IN ('p2', 'p3', 'p5');",
    ],
    "planner_hints": [
        "CREATE FUNCTION h1(a int) RETURNS int LANGUAGE sql PARALLEL SAFE COST 5 LEAKPROOF AS 'SELECT a';",
        "CREATE FUNCTION h2(a int) RETURNS SETOF int LANGUAGE sql PARALLEL RESTRICTED ROWS 7 AS 'SELECT a';",
        "CREATE FUNCTION h3(a int) RETURNS int LANGUAGE sql NOT LEAKPROOF PARALLEL UNSAFE COST 100 AS 'SELECT a';",
        "CREATE FUNCTION h4(a int) RETURNS SETOF int LANGUAGE sql COST 0.5 ROWS 1000 AS 'SELECT a';",
        "CREATE FUNCTION h5(a int) RETURNS SETOF int LANGUAGE sql IMMUTABLE STRICT PARALLEL \"safe\" LEAKPROOF "
        "COST 123456789 ROWS 2.5 AS 'SELECT a';",
        "CREATE FUNCTION h6() RETURNS int LANGUAGE plpgsql STABLE COST 1 AS 'BEGIN RETURN 1; END';",
        "SELECT proname, proparallel, procost, prorows, proleakproof FROM pg_proc "
        "WHERE proname LIKE 'h_' ORDER BY proname;",
        "SELECT pg_get_functiondef(oid) FROM pg_proc WHERE proname LIKE 'h_' ORDER BY proname;",
        "SELECT h1(3), h5(4), h6();",
        "CREATE OR REPLACE FUNCTION h1(a int) RETURNS int LANGUAGE sql AS 'SELECT a + 1';",
        "CREATE OR REPLACE FUNCTION h2(a int) RETURNS SETOF int LANGUAGE sql COST 9 AS 'SELECT a';",
        "SELECT proname, proparallel, procost, prorows, proleakproof FROM pg_proc "
        "WHERE proname IN ('h1', 'h2') ORDER BY proname;",
        "CREATE FUNCTION e1() RETURNS int LANGUAGE sql COST 0 AS 'SELECT 1';",
        "CREATE FUNCTION e0() RETURNS int LANGUAGE sql COST 1e-50 AS 'SELECT 1';",
        "CREATE FUNCTION h7() RETURNS TABLE (a int) LANGUAGE sql COST 1e40 ROWS 4 AS 'SELECT 1';",
        "SELECT procost, prorows, pg_get_functiondef(oid) FROM pg_proc WHERE proname = 'h7';",
        "CREATE FUNCTION e2() RETURNS int LANGUAGE sql COST -1 AS 'SELECT 1';",
        "CREATE FUNCTION e3() RETURNS SETOF int LANGUAGE sql ROWS 0 AS 'SELECT 1';",
        "CREATE FUNCTION e4() RETURNS int LANGUAGE sql ROWS 5 AS 'SELECT 1';",
        "CREATE FUNCTION e5() RETURNS int LANGUAGE sql PARALLEL bogus AS 'SELECT 1';",
        "CREATE FUNCTION e6() RETURNS int LANGUAGE sql COST 'x' AS 'SELECT 1';",
        "CREATE FUNCTION e7() RETURNS int LANGUAGE sql COST 2 COST 3 AS 'SELECT 1';",
        "CREATE FUNCTION e8() RETURNS int LANGUAGE sql LEAKPROOF NOT LEAKPROOF AS 'SELECT 1';",
        "CREATE PROCEDURE e9() LANGUAGE sql COST 3 AS 'SELECT 1';",
        "CREATE PROCEDURE e10() LANGUAGE sql PARALLEL SAFE AS 'SELECT 1';",
        "SELECT count(*) FROM pg_proc WHERE proname LIKE 'e_' OR proname = 'e10';",
        "CREATE ROLE plain;",
        "GRANT CREATE ON SCHEMA public TO plain;",
        "SET ROLE plain;",
        "CREATE FUNCTION l1() RETURNS int LANGUAGE sql LEAKPROOF AS 'SELECT 1';",
        "CREATE FUNCTION l2() RETURNS int LANGUAGE sql NOT LEAKPROOF AS 'SELECT 1';",
        "RESET ROLE;",
        "SELECT proname, proleakproof FROM pg_proc WHERE proname IN ('l1', 'l2') ORDER BY proname;",
    ],
    "final_statement_width": [
        "CREATE TABLE tt (a int, b int, c int);",
        "ALTER TABLE tt DROP COLUMN c;",
        "CREATE FUNCTION w3(int) RETURNS void LANGUAGE SQL AS 'SELECT 1, 2';",
        "CREATE FUNCTION w5(int) RETURNS tt LANGUAGE SQL AS 'SELECT 1, 2';",
        "CREATE FUNCTION w6(int) RETURNS record LANGUAGE SQL AS 'SELECT 1, 2, 3';",
        "CREATE FUNCTION w8(OUT a int, OUT b int) LANGUAGE SQL AS 'SELECT 1, 2';",
        "SELECT proname FROM pg_proc WHERE proname ~ '^w[0-9]+$' ORDER BY proname;",
    ],
    "plpgsql_display": [
        "CREATE FUNCTION addone(x int, OUT y int) AS $$ BEGIN y := x + 1; END $$ LANGUAGE plpgsql STABLE;",
        "CREATE FUNCTION tab(a int DEFAULT 3) RETURNS TABLE (x int, y text) "
        "AS $$ BEGIN RETURN QUERY SELECT a, 'q'; END $$ LANGUAGE plpgsql STRICT;",
        "CREATE FUNCTION many(n int) RETURNS SETOF int AS $$ BEGIN RETURN NEXT n; END $$ LANGUAGE plpgsql IMMUTABLE;",
        "CREATE FUNCTION trg() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NEW; END $$;",
        "CREATE PROCEDURE pr(a int, b int DEFAULT 2) LANGUAGE plpgsql AS $$ BEGIN RAISE NOTICE '% %', a, b; END $$;",
        "CREATE PROCEDURE pio(INOUT a int, OUT b text) LANGUAGE plpgsql AS $$ BEGIN a := a + 1; b := 'x'; END $$;",
        "\\df+ addone",
        "\\df+ tab",
        "\\df+ many",
        "\\df+ trg",
        "\\df+ pr",
        "\\df+ pio",
        "\\df",
        "SELECT proname, pg_get_function_arguments(oid), pg_get_function_identity_arguments(oid), "
        "pg_get_function_result(oid) FROM pg_proc WHERE pronamespace = 'public'::regnamespace ORDER BY proname;",
        "SELECT pg_get_functiondef(oid) FROM pg_proc WHERE pronamespace = 'public'::regnamespace ORDER BY proname;",
        "CALL pr(1);",
        "CALL pio(4, NULL);",
    ],
}


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "tests/sql_library/routines.tsv")
    writes.record(SCRIPTS, "r_", target)


if __name__ == "__main__":
    main()
