#!/usr/bin/env python3
"""Runs scripts of CREATE DOMAIN, ALTER DOMAIN and the statements that move
values into a domain (INSERT, UPDATE, casts, defaults, composite fields,
function arguments and results),
DROP TYPE and DROP DOMAIN with their dependents, and DROP TABLE over the
types built on its row type, through psql on PostgreSQL 15, started in a
temporary folder, and writes what psql printed as a table that
tests/sql_library/domains_test.cpp replays through psql on the engine's
bridge (same line format as writes.py).

Usage: domains.py [output file]   (default: tests/sql_library/domains.tsv)

Needs what writes.py needs (postgresql-15 server binaries, psql, root).

Intended differences from PostgreSQL, left out of the scripts:
  - Arrays of domains are refused with 0A000.
  - The dependents of DROP TYPE list array columns first, then columns in
    table and column order; PostgreSQL lists them in its dependency
    index order, so the scripts give a type one column of each kind.
  - NOT NULL and NULL in one CREATE DOMAIN: the last one written counts
    (PostgreSQL refuses the pair); a serial base type fails with 42601
    "serial types cannot be used as the base of a domain"; ALTER DOMAIN ADD
    CONSTRAINT with a name the domain already has adds a second constraint
    of that name (DROP CONSTRAINT removes both); ""t" is not a domain"
    quotes the name. domains_test.cpp tests these through the library.
  - pg_typeof of a domain-typed expression names the base type: values of
    a domain carry their base type once checked.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import writes  # noqa: E402

SCRIPTS = {
    "domain_rules": [
        "CREATE DOMAIN pos AS int CHECK (VALUE > 0) CHECK (VALUE < 100);",
        "CREATE DOMAIN nn int NOT NULL DEFAULT 7;",
        "CREATE DOMAIN bad AS int DEFAULT 'x';",
        "CREATE DOMAIN bad AS int CHECK (other > 0);",
        "CREATE DOMAIN bad AS nosuch;",
        "CREATE DOMAIN pos AS int;",
        "CREATE TABLE t (id int, p pos, n nn, l int);",
        "INSERT INTO t VALUES (1, 5, 1, NULL);",
        "INSERT INTO t (id, p) VALUES (2, 6);",
        "INSERT INTO t VALUES (3, 0, 1, 1);",
        "INSERT INTO t VALUES (4, 100, 1, 1);",
        "INSERT INTO t VALUES (5, NULL, NULL, 1);",
        "INSERT INTO t VALUES (6, '7', DEFAULT, 1);",
        "SELECT id, p, n, l FROM t ORDER BY id;",
        "UPDATE t SET p = p - 5 WHERE id = 1;",
        "UPDATE t SET n = NULL WHERE id = 2;",
        "UPDATE t SET p = p + 1 RETURNING id, p;",
        "SELECT 5::pos, CAST(99 AS pos);",
        "SELECT 0::pos;",
        "SELECT NULL::nn;",
        "SELECT '12'::pos + 1;",
        "SELECT 'abc'::pos;",
        "CREATE DOMAIN nn2 AS nn CHECK (VALUE < 10);",
        "ALTER DOMAIN nn SET DEFAULT 8;",
        "CREATE TABLE x (a nn, b nn2);",
        "INSERT INTO x DEFAULT VALUES;",
        "SELECT a, b FROM x;",
    ],
    "domain_places": [
        "CREATE DOMAIN pos AS int CHECK (VALUE > 0);",
        "CREATE DOMAIN short AS varchar(3);",
        "CREATE DOMAIN word AS text CONSTRAINT lower_only CHECK (VALUE = lower(VALUE));",
        "CREATE DOMAIN small_pos AS pos CHECK (VALUE < 10);",
        "SELECT 5::small_pos, 'abc'::word;",
        "SELECT 12::small_pos;",
        "SELECT (-1)::small_pos;",
        "SELECT 'Abc'::word;",
        "SELECT 'abcd'::short;",
        "CREATE TABLE s (w short);",
        "INSERT INTO s VALUES ('abcd');",
        "INSERT INTO s VALUES ('ab');",
        "CREATE TYPE pair AS (a pos, b text);",
        "SELECT ROW(1, 'x')::pair;",
        "SELECT ROW(0, 'x')::pair;",
        "CREATE TABLE h (p pair);",
        "INSERT INTO h VALUES (ROW(-2, 'y'));",
        "CREATE FUNCTION twice(x pos) RETURNS int LANGUAGE sql AS 'SELECT x * 2';",
        "SELECT twice(4);",
        "SELECT twice(0);",
        "CREATE FUNCTION back(x int) RETURNS pos LANGUAGE sql AS 'SELECT x - 1';",
        "SELECT back(5);",
        "SELECT back(1);",
        "SELECT back(twice(3)) + 1;",
        "CREATE TABLE ts (v small_pos);",
        "INSERT INTO ts VALUES (3), (0);",
        "INSERT INTO ts VALUES (3), (30);",
        "SELECT v FROM ts;",
    ],
    "alter_domain": [
        "CREATE DOMAIN d AS int;",
        "CREATE TABLE t (id int, v d);",
        "INSERT INTO t VALUES (1, 5), (2, NULL);",
        "ALTER DOMAIN d SET NOT NULL;",
        "ALTER DOMAIN d ADD CHECK (VALUE > 10);",
        "DELETE FROM t WHERE id = 1;",
        "INSERT INTO t VALUES (3, 20);",
        "ALTER DOMAIN d ADD CHECK (VALUE > 10);",
        "INSERT INTO t VALUES (4, 7);",
        "ALTER DOMAIN d ADD CONSTRAINT c CHECK (VALUE < 50);",
        "INSERT INTO t VALUES (5, 30);",
        "INSERT INTO t VALUES (5, 60);",
        "ALTER DOMAIN d DROP CONSTRAINT IF EXISTS nope;",
        "ALTER DOMAIN d DROP CONSTRAINT nope;",
        "ALTER DOMAIN d DROP CONSTRAINT c;",
        "INSERT INTO t VALUES (5, 60);",
        "ALTER DOMAIN d DROP CONSTRAINT d_check;",
        "INSERT INTO t VALUES (6, 1);",
        "ALTER DOMAIN d SET DEFAULT 42;",
        "INSERT INTO t (id) VALUES (7);",
        "ALTER DOMAIN d DROP DEFAULT;",
        "INSERT INTO t (id) VALUES (8);",
        "DELETE FROM t WHERE v IS NULL;",
        "ALTER DOMAIN d SET NOT NULL;",
        "INSERT INTO t VALUES (9, NULL);",
        "ALTER DOMAIN d DROP NOT NULL;",
        "INSERT INTO t VALUES (9, NULL);",
        "ALTER DOMAIN d SET DEFAULT 'x';",
        "SELECT id, v FROM t ORDER BY id;",
        "ALTER DOMAIN nosuch SET NOT NULL;",
        "CREATE TABLE e (x int);",
        "ALTER DOMAIN d RENAME TO e;",
        "ALTER DOMAIN d RENAME TO d2;",
        "SELECT 3::d2;",
        "BEGIN;",
        "ALTER DOMAIN d2 ADD CHECK (VALUE > 100);",
        "ROLLBACK;",
        "INSERT INTO t VALUES (10, 3);",
    ],
    "column_types": [
        "CREATE DOMAIN pos AS int CHECK (VALUE > 0);",
        "CREATE TABLE t (id int, v int);",
        "INSERT INTO t VALUES (1, 5), (2, -1);",
        "ALTER TABLE t ALTER COLUMN v TYPE pos;",
        "DELETE FROM t WHERE id = 2;",
        "ALTER TABLE t ALTER COLUMN v TYPE pos;",
        "INSERT INTO t VALUES (3, 0);",
        "ALTER TABLE t ALTER COLUMN v TYPE bigint;",
        "INSERT INTO t VALUES (3, 0);",
        "ALTER TABLE t ADD COLUMN w pos DEFAULT 0;",
        "ALTER TABLE t ADD COLUMN w pos DEFAULT 4;",
        "SELECT id, v, w FROM t ORDER BY id;",
        "COPY t (id, v, w) FROM stdin;",
        "9\t1\t-3",
        "\\.",
        "COPY t (id, v, w) FROM stdin;",
        "9\t1\t3",
        "\\.",
        "CREATE DOMAIN nn AS int NOT NULL;",
        "ALTER TABLE t ADD COLUMN x nn;",
        "CREATE DOMAIN foo_free AS text CHECK (VALUE <> 'foo') DEFAULT 'foo';",
        "ALTER TABLE t ADD COLUMN y foo_free;",
        "ALTER TABLE t ADD COLUMN y foo_free DEFAULT 'bar';",
        "CREATE TABLE none_yet (k int);",
        "ALTER TABLE none_yet ADD COLUMN x nn;",
        "CREATE TABLE n (a nn);",
        "COPY n FROM stdin;",
        "\\N",
        "\\.",
        "SELECT id, v, w FROM t ORDER BY id;",
    ],
    "drop_types": [
        "CREATE TYPE mood AS ENUM ('a', 'b');",
        "CREATE TABLE t (id int, m mood[], n mood);",
        "DROP TYPE mood;",
        "DROP TYPE mood CASCADE;",
        "SELECT * FROM t;",
        "CREATE TYPE base AS ENUM ('x');",
        "CREATE DOMAIN d AS base;",
        "CREATE TABLE u (id int, c d);",
        "DROP TYPE base;",
        "DROP DOMAIN base;",
        "DROP TYPE base CASCADE;",
        "SELECT * FROM u;",
        "CREATE TYPE pair AS (a int, b text);",
        "CREATE FUNCTION mk(x pair) RETURNS int LANGUAGE sql AS 'SELECT 1';",
        "DROP TYPE pair;",
        "DROP TYPE pair CASCADE;",
        "SELECT mk(ROW(1, 'y'));",
        "CREATE DOMAIN pos AS int CHECK (VALUE > 0);",
        "DROP TYPE pos;",
        "DROP DOMAIN IF EXISTS nope, pos;",
        "DROP DOMAIN IF EXISTS nope;",
        "DROP DOMAIN nope;",
        "DROP TYPE t;",
        "DROP DOMAIN t;",
        "SELECT 1::pos;",
        "BEGIN;",
        "CREATE DOMAIN q AS int;",
        "CREATE TABLE w (v q);",
        "DROP DOMAIN q CASCADE;",
        "ROLLBACK;",
    ],
    "drop_table_row_type": [
        "CREATE TABLE t (a int, b text);",
        "CREATE TABLE u (id int, x t, y t[]);",
        "DROP TABLE t;",
        "CREATE TYPE c AS (z t);",
        "CREATE DOMAIN dt AS t;",
        "CREATE FUNCTION f(t) RETURNS int LANGUAGE sql AS 'SELECT 1';",
        "CREATE VIEW v AS SELECT a FROM t;",
        "DROP TABLE t;",
        "DROP TYPE c;",
        "DROP TABLE t CASCADE;",
        "SELECT * FROM u;",
        "CREATE TABLE t (a int);",
        "CREATE TABLE w (q t);",
        "DROP TABLE t, w;",
        "CREATE TABLE t (a int);",
        "CREATE TABLE w (q t);",
        "DROP TABLE w, t;",
        "CREATE TABLE t (a int);",
        "CREATE DOMAIN dd AS t;",
        "CREATE TABLE w (id int, q dd);",
        "DROP TABLE t;",
        "DROP TABLE t CASCADE;",
        "SELECT * FROM w;",
        "CREATE TABLE t (a int);",
        "CREATE FUNCTION g() RETURNS SETOF t LANGUAGE sql AS 'SELECT * FROM t';",
        "DROP TABLE t;",
        "DROP TABLE t CASCADE;",
        "CREATE TABLE t (a int);",
        "CREATE VIEW v2 AS SELECT a FROM t;",
        "CREATE TABLE uu (id int, x v2);",
        "DROP VIEW v2;",
        "DROP TABLE t;",
        "BEGIN;",
        "DROP TABLE t CASCADE;",
        "SELECT * FROM uu;",
        "ROLLBACK;",
        "SELECT * FROM uu;",
    ],
}


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "tests/sql_library/domains.tsv")
    writes.record(SCRIPTS, "d_", target)


if __name__ == "__main__":
    main()
