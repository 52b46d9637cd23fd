#!/usr/bin/env python3
"""Runs scripts of the clauses the engine once refused although its grammar
took them (set-returning string_to_table, WHERE CURRENT OF, array-element
targets of INSERT ... SELECT, ON UPDATE rules of foreign keys, casts to
composite types, SECURITY DEFINER functions) through psql on PostgreSQL 15, the way
writes.py does, and writes what psql printed as a table that
tests/sql_library/writes_test.cpp replays through psql on the engine's
bridge.

Usage: clauses.py [output file]   (default: tests/sql_library/clauses.tsv)

Same needs and output format as writes.py; CONTEXT lines are dropped.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import writes  # noqa: E402  (the reference server and psql runner)

SCRIPTS = {
    "string_to_table": [
        "SELECT * FROM string_to_table('a,b,,c', ',', '') AS s;",
        "SELECT string_to_table('a|b', '|');",
        "SELECT string_to_table('abc', NULL);",
        "SELECT string_to_table(NULL, ',');",
        "SELECT string_to_table('', ',');",
        "SELECT string_to_table('x', '');",
        "SELECT x, string_to_table('1-2', '-') FROM (VALUES (1), (2)) v(x);",
        "SELECT * FROM string_to_table('a,NULL,b', ',', 'NULL') WITH ORDINALITY AS t(v, n);",
        "SELECT string_to_table(1, ',');",
        "SELECT string_to_table('a'::varchar, ','::char(1));",
        "SELECT count(*) FROM string_to_table(repeat('z,', 50), ',') AS s(p) WHERE p = 'z';",
    ],
    "insert_select_elements": [
        "CREATE TABLE ar (id int, a int[], t text[]);",
        "INSERT INTO ar (id, a[1], a[2]) SELECT 1, 1, 2;",
        "INSERT INTO ar (id, a[2], a[1]) SELECT g, g * 10, g FROM generate_series(2, 3) g;",
        "INSERT INTO ar (id, a[1:2]) SELECT 4, '{5,6}'::int[];",
        "INSERT INTO ar (id, a[1]) SELECT 5, 'x';",
        "INSERT INTO ar (id, a[1]) SELECT 6, '7';",
        "INSERT INTO ar (id, t[2]) SELECT 7, 'q';",
        "INSERT INTO ar (id, a[1]) SELECT 8, 1.5;",
        "INSERT INTO ar (id, a[1]) SELECT 9, 'a'::text;",
        "INSERT INTO ar (id, a[1], a[2]) SELECT 10, 1;",
        "INSERT INTO ar (a[1], id) SELECT 3, 11 RETURNING *;",
        "INSERT INTO ar (id, a[1], a[3]) SELECT id + 100, a[2], a[1] FROM ar WHERE id <= 3;",
        "UPDATE ar SET a[3] = 9 WHERE id = 1;",
        "SELECT * FROM ar ORDER BY id;",
    ],
    "current_of": [
        "CREATE TABLE cu (a int, b text);",
        "INSERT INTO cu VALUES (1, 'x'), (2, 'y'), (3, 'z'), (4, 'w');",
        "CREATE TABLE other (a int);",
        "BEGIN;",
        "DECLARE k CURSOR FOR SELECT * FROM cu WHERE a > 1;",
        "UPDATE cu SET b = 'early' WHERE CURRENT OF k;",
        "ROLLBACK;",
        "BEGIN;",
        "DECLARE k CURSOR FOR SELECT * FROM cu WHERE a > 1;",
        "FETCH k;",
        "UPDATE cu SET b = 'first' WHERE CURRENT OF k RETURNING *;",
        "FETCH k;",
        "UPDATE cu SET b = 'second' WHERE CURRENT OF k;",
        "FETCH k;",
        "DELETE FROM cu WHERE CURRENT OF k RETURNING a;",
        "FETCH k;",
        "UPDATE cu SET b = 'after' WHERE CURRENT OF k;",
        "ROLLBACK;",
        "BEGIN;",
        "DECLARE k CURSOR FOR SELECT * FROM cu;",
        "FETCH k;",
        "UPDATE other SET a = 0 WHERE CURRENT OF k;",
        "ROLLBACK;",
        "BEGIN;",
        "DECLARE k CURSOR FOR SELECT count(*) FROM cu;",
        "FETCH k;",
        "UPDATE cu SET b = 'agg' WHERE CURRENT OF k;",
        "ROLLBACK;",
        "UPDATE cu SET b = 'none' WHERE CURRENT OF nowhere;",
        "BEGIN;",
        "DECLARE k CURSOR FOR SELECT * FROM cu;",
        "FETCH 2 FROM k;",
        "DELETE FROM cu WHERE CURRENT OF k;",
        "FETCH k;",
        "DELETE FROM cu WHERE CURRENT OF k;",
        "COMMIT;",
        "SELECT * FROM cu ORDER BY a;",
        "CREATE FUNCTION mark_all() RETURNS int LANGUAGE plpgsql AS $$ DECLARE c CURSOR FOR SELECT * FROM cu; "
        "r record; n int := 0; BEGIN OPEN c; LOOP FETCH c INTO r; EXIT WHEN NOT FOUND; "
        "UPDATE cu SET b = b || r.a WHERE CURRENT OF c; n := n + 1; END LOOP; CLOSE c; RETURN n; END $$;",
        "SELECT mark_all();",
        "SELECT * FROM cu ORDER BY a;",
    ],
    "current_of_after_update": [
        "CREATE TABLE cv (a int, b text);",
        "INSERT INTO cv VALUES (1, 'x'), (2, 'y');",
        "BEGIN;",
        "DECLARE k CURSOR FOR SELECT * FROM cv;",
        "FETCH k;",
        "UPDATE cv SET a = a + 10 WHERE CURRENT OF k;",
        "UPDATE cv SET a = a + 10 WHERE CURRENT OF k RETURNING *;",
        "UPDATE cv SET b = 'by key' WHERE a = 21;",
        "UPDATE cv SET b = b || '!' WHERE CURRENT OF k RETURNING *;",
        "DELETE FROM cv WHERE CURRENT OF k;",
        "DELETE FROM cv WHERE CURRENT OF k;",
        "FETCH k;",
        "UPDATE cv SET b = 'second' WHERE CURRENT OF k RETURNING *;",
        "COMMIT;",
        "SELECT * FROM cv ORDER BY a;",
    ],
    # ROLLBACK TO undoes an update made through the cursor: the cursor's row
    # is its old version again, and a failed statement changes nothing.
    "current_of_after_rollback_to": [
        "CREATE TABLE cs (a int, b text);",
        "INSERT INTO cs VALUES (1, 'one'), (2, 'two');",
        "BEGIN;",
        "DECLARE k CURSOR FOR SELECT * FROM cs ORDER BY a FOR UPDATE;",
        "FETCH k;",
        "SAVEPOINT s;",
        "UPDATE cs SET b = 'uno' WHERE CURRENT OF k;",
        "UPDATE cs SET b = 'un' WHERE CURRENT OF k RETURNING *;",
        "ROLLBACK TO SAVEPOINT s;",
        "UPDATE cs SET b = 'eins' WHERE CURRENT OF k RETURNING *;",
        "SAVEPOINT t;",
        "UPDATE cs SET a = a / 0 WHERE CURRENT OF k;",
        "ROLLBACK TO SAVEPOINT t;",
        "DELETE FROM cs WHERE CURRENT OF k RETURNING *;",
        "COMMIT;",
        "SELECT * FROM cs ORDER BY a;",
    ],
    "composite_casts": [
        "CREATE TYPE pt AS (x int, y text);",
        "CREATE TABLE tt (x int, y text);",
        "INSERT INTO tt VALUES (1, 'a');",
        "SELECT ROW(1, 'a')::pt, ROW('5', 'z')::pt, '(2,b)'::pt, ('(3,c)'::pt).y;",
        "SELECT (ROW(1, 'a')::pt)::pt, ((ROW(1, 'a')::pt)::pt).x;",
        "SELECT '(1,a)'::text::pt, ROW(1, 'a')::pt::text;",
        "SELECT v::pt FROM (VALUES ('(4,d)'::varchar)) AS q(v);",
        "SELECT tt::pt FROM tt;",
        "SELECT r::pt FROM (SELECT ROW(1, 'a') r) s;",
        "SELECT (SELECT tt FROM tt)::pt;",
        "SELECT 5::pt;",
        "SELECT ROW(1, 2)::pt;",
        "SELECT ROW(1, 'a', 3)::pt;",
    ],
    "security_definer": [
        "CREATE ROLE owner_r;",
        "CREATE ROLE caller_r;",
        "CREATE TABLE secret (v int);",
        "INSERT INTO secret VALUES (42);",
        "GRANT SELECT ON secret TO owner_r;",
        "CREATE FUNCTION who() RETURNS text LANGUAGE sql SECURITY DEFINER "
        "AS $$ SELECT current_user || '/' || session_user $$;",
        "CREATE FUNCTION who_invoker() RETURNS text LANGUAGE sql AS $$ SELECT current_user || '/' || session_user $$;",
        "CREATE FUNCTION peek() RETURNS int LANGUAGE sql SECURITY DEFINER AS $$ SELECT max(v) FROM secret $$;",
        "CREATE FUNCTION peek_pl() RETURNS text LANGUAGE plpgsql SECURITY DEFINER AS $$ BEGIN "
        "RETURN current_user || ':' || (SELECT max(v) FROM secret) || ':' || who_invoker(); END $$;",
        "CREATE FUNCTION peek_invoker() RETURNS int LANGUAGE sql AS $$ SELECT max(v) FROM secret $$;",
        "ALTER FUNCTION who() OWNER TO owner_r;",
        "ALTER FUNCTION peek_pl() OWNER TO owner_r;",
        "SELECT proname, prosecdef FROM pg_proc WHERE proname IN ('who', 'peek', 'peek_invoker') ORDER BY proname;",
        "SELECT pg_get_functiondef('peek'::regproc);",
        "CREATE FUNCTION zz(int) RETURNS int LANGUAGE sql IMMUTABLE STRICT LEAKPROOF SECURITY DEFINER PARALLEL SAFE "
        "COST 5 AS 'SELECT 1';",
        "SELECT pg_get_functiondef('zz'::regproc);",
        "SET ROLE caller_r;",
        "SELECT current_user, session_user, who(), who_invoker();",
        "SELECT peek();",
        "SELECT peek_pl();",
        "SELECT peek_invoker();",
        "SELECT * FROM secret;",
        "SELECT current_user;",
        "RESET ROLE;",
        "SELECT who();",
    ],
    "on_update_rules": [
        "CREATE TABLE p (id int PRIMARY KEY, code text UNIQUE);",
        "CREATE TABLE c (pid int REFERENCES p ON UPDATE CASCADE, pcode text REFERENCES p (code) ON UPDATE SET NULL, "
        "n int);",
        "CREATE TABLE g (cid int PRIMARY KEY, parent int REFERENCES p ON UPDATE CASCADE ON DELETE CASCADE);",
        "CREATE TABLE gg (x int REFERENCES g ON UPDATE CASCADE);",
        "CREATE TABLE r (pid int REFERENCES p ON UPDATE RESTRICT);",
        "INSERT INTO p VALUES (1, 'a'), (2, 'b'), (3, 'c');",
        "INSERT INTO c VALUES (1, 'a', 1), (1, 'b', 2), (2, 'a', 3), (NULL, NULL, 4);",
        "INSERT INTO g VALUES (10, 1), (20, 2);",
        "INSERT INTO gg VALUES (10), (20);",
        "UPDATE p SET id = id + 100 WHERE id <= 2;",
        "SELECT * FROM c ORDER BY n;",
        "SELECT * FROM g ORDER BY cid;",
        "UPDATE p SET code = 'z' WHERE code = 'a';",
        "SELECT * FROM c ORDER BY n;",
        "UPDATE g SET cid = cid + 1;",
        "SELECT * FROM gg ORDER BY x;",
        "INSERT INTO r VALUES (3);",
        "UPDATE p SET id = 30 WHERE id = 3;",
        "UPDATE p SET code = code WHERE id = 3;",
        "DELETE FROM p WHERE id = 101;",
        "SELECT * FROM g ORDER BY cid;",
        "SELECT conname, confupdtype, confdeltype, pg_get_constraintdef(oid) FROM pg_constraint "
        "WHERE contype = 'f' ORDER BY conname;",
        "SELECT constraint_name, update_rule, delete_rule FROM information_schema.referential_constraints "
        "ORDER BY constraint_name;",
        "CREATE TABLE self (id int PRIMARY KEY, up int REFERENCES self ON UPDATE CASCADE);",
        "INSERT INTO self VALUES (1, NULL), (2, 1), (3, 2);",
        "UPDATE self SET id = 5 WHERE id = 1;",
        "SELECT * FROM self ORDER BY id;",
    ],
}


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "tests/sql_library/clauses.tsv")
    writes.record(SCRIPTS, "cl_", target, writes.without_context)


if __name__ == "__main__":
    main()
