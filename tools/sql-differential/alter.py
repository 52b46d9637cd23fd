#!/usr/bin/env python3
"""Runs scripts of ALTER TABLE, CREATE INDEX and TRUNCATE through psql on
PostgreSQL 15, started in a temporary folder, and writes what psql printed
as a table that tests/sql_library/writes_test.cpp replays through psql on
the engine's bridge (same line format as writes.py).

Usage: alter.py [output file]   (default: tests/sql_library/alter.tsv)

Needs what writes.py needs (postgresql-15 server binaries, psql, root).

Intended differences from PostgreSQL, left out of the scripts:
  - Views, triggers and policies: not created by this engine yet, so the
    2BP01 refusals over them are tested in the library tests.
  - CREATE INDEX USING hash or gin: refused with 0A000 here.
  - DROP of tables and indexes: another statement family.
  - TRUNCATE ... CASCADE truncates no referencing table here (the option is
    accepted and dropped), and USING gist is refused with 0A000.
  - A key violation's detail names an expression key by its output name
    (lower), where PostgreSQL prints the expression (lower(b)).
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import writes  # noqa: E402

SCRIPTS = {
    "add_drop_rename_column": [
        "CREATE TABLE t (id int PRIMARY KEY, name text, qty int);",
        "INSERT INTO t VALUES (1, 'a', 10), (2, 'b', NULL), (3, NULL, 30);",
        "ALTER TABLE t ADD COLUMN n int NOT NULL;",
        "ALTER TABLE t ADD COLUMN n int NOT NULL DEFAULT 0;",
        "ALTER TABLE t ADD COLUMN IF NOT EXISTS n int, ADD COLUMN note text DEFAULT 'x';",
        "ALTER TABLE t ADD COLUMN name int;",
        "ALTER TABLE t ADD COLUMN serial_id serial;",
        "SELECT * FROM t ORDER BY id;",
        "SELECT nextval('t_serial_id_seq');",
        "ALTER TABLE t DROP COLUMN qty;",
        "ALTER TABLE t DROP COLUMN IF EXISTS nosuch, DROP COLUMN note;",
        "ALTER TABLE t DROP COLUMN nosuch;",
        "SELECT * FROM t ORDER BY id;",
        "INSERT INTO t (id, name) VALUES (4, 'd') RETURNING *;",
        "ALTER TABLE t RENAME COLUMN name TO label;",
        "ALTER TABLE t RENAME COLUMN nosuch TO x;",
        "ALTER TABLE t RENAME COLUMN label TO id;",
        "ALTER TABLE t RENAME label TO title;",
        "SELECT id, title FROM t ORDER BY id;",
        "ALTER TABLE t RENAME TO items;",
        "SELECT count(*) FROM items;",
        "SELECT count(*) FROM t;",
        "ALTER TABLE IF EXISTS nosuch ADD COLUMN x int;",
        "ALTER TABLE nosuch ADD COLUMN x int;",
    ],
    "alter_column": [
        "CREATE TABLE c (id int PRIMARY KEY, v text, w int CHECK (w > 0), d int DEFAULT 5);",
        "INSERT INTO c VALUES (1, '10', 1), (2, '20', NULL), (3, NULL, 3);",
        "ALTER TABLE c ALTER COLUMN v TYPE int;",
        "ALTER TABLE c ALTER COLUMN v TYPE int USING v::int;",
        "SELECT id, v + 1 FROM c ORDER BY id;",
        "ALTER TABLE c ALTER COLUMN w TYPE bigint;",
        "ALTER TABLE c ALTER COLUMN w TYPE text;",
        "ALTER TABLE c ALTER COLUMN id TYPE bigint;",
        "INSERT INTO c (id) VALUES (1);",
        "ALTER TABLE c ALTER COLUMN v TYPE numeric(5,1);",
        "SELECT * FROM c ORDER BY id;",
        "ALTER TABLE c ALTER COLUMN v SET NOT NULL;",
        "ALTER TABLE c ALTER COLUMN w SET NOT NULL;",
        "ALTER TABLE c ALTER COLUMN d SET NOT NULL, ALTER COLUMN d SET DEFAULT 9;",
        "INSERT INTO c (id) VALUES (4) RETURNING id, d;",
        "ALTER TABLE c ALTER COLUMN d DROP DEFAULT;",
        "INSERT INTO c (id) VALUES (5);",
        "ALTER TABLE c ALTER COLUMN d DROP NOT NULL;",
        "INSERT INTO c (id) VALUES (5) RETURNING id, d;",
        "ALTER TABLE c ALTER COLUMN id DROP NOT NULL;",
        "ALTER TABLE c ALTER COLUMN d SET DEFAULT 'abc';",
        "ALTER TABLE c ALTER COLUMN nosuch SET NOT NULL;",
    ],
    "constraints": [
        "CREATE TABLE pgbench_accounts (aid int NOT NULL, bid int, abalance int, filler char(84));",
        "INSERT INTO pgbench_accounts VALUES (1, 1, 0, ''), (2, 1, 0, ''), (3, 1, 5, '');",
        "alter table pgbench_accounts add primary key (aid);",
        "INSERT INTO pgbench_accounts VALUES (2, 1, 0, '');",
        "ALTER TABLE pgbench_accounts ADD PRIMARY KEY (bid);",
        "CREATE TABLE k (a int, b int);",
        "INSERT INTO k VALUES (1, 1), (1, 2), (NULL, 3), (NULL, 3);",
        "ALTER TABLE k ADD PRIMARY KEY (a);",
        "ALTER TABLE k ADD CONSTRAINT k_ab UNIQUE (a, b);",
        "ALTER TABLE k ADD UNIQUE (a);",
        "INSERT INTO k VALUES (1, 1);",
        "ALTER TABLE k ADD CONSTRAINT pos CHECK (b > 1);",
        "ALTER TABLE k ADD CONSTRAINT pos CHECK (b > 0);",
        "INSERT INTO k VALUES (5, 0);",
        "ALTER TABLE k ADD FOREIGN KEY (a) REFERENCES pgbench_accounts (aid);",
        "ALTER TABLE k ADD CONSTRAINT k_b_fkey FOREIGN KEY (b) REFERENCES pgbench_accounts;",
        "INSERT INTO k VALUES (2, 9);",
        "ALTER TABLE pgbench_accounts DROP CONSTRAINT pgbench_accounts_pkey;",
        "ALTER TABLE pgbench_accounts DROP CONSTRAINT pgbench_accounts_pkey CASCADE;",
        "INSERT INTO k VALUES (2, 9);",
        "ALTER TABLE k DROP CONSTRAINT pos, DROP CONSTRAINT IF EXISTS nosuch;",
        "ALTER TABLE k DROP CONSTRAINT nosuch;",
        "INSERT INTO k VALUES (6, 0);",
        "ALTER TABLE k RENAME CONSTRAINT k_ab TO k_pair;",
        "INSERT INTO k VALUES (1, 1);",
        "ALTER TABLE k RENAME CONSTRAINT k_pair TO pgbench_accounts;",
        "ALTER TABLE k RENAME CONSTRAINT nosuch TO x;",
    ],
    "indexes_truncate": [
        "CREATE TABLE t (a int, b text, c int);",
        "INSERT INTO t VALUES (1, 'One', 1), (2, 'two', 1), (3, 'ONE', 2);",
        "CREATE INDEX ON t (a);",
        "CREATE INDEX ON t (a);",
        "CREATE INDEX t_b_c ON t (b, c DESC);",
        "CREATE INDEX t_b_c ON t (c);",
        "CREATE INDEX IF NOT EXISTS t_b_c ON t (c);",
        "CREATE INDEX ON t (lower(b));",
        "CREATE UNIQUE INDEX ON t ((b || '!'));",
        "CREATE UNIQUE INDEX t_c_key ON t (c);",
        "CREATE UNIQUE INDEX t_ac ON t (a, c);",
        "INSERT INTO t VALUES (1, 'x', 1);",
        "CREATE INDEX ON t (nosuch);",
        "CREATE INDEX ON t USING foo (a);",
        "CREATE INDEX ON t ((a + c));",
        "CREATE INDEX ON nosuch (a);",
        "CREATE INDEX ON t (a text_pattern_ops);",
        "CREATE INDEX ON t (b text_pattern_ops);",
        "CREATE UNIQUE INDEX ON t (upper(b), a);",
        "SELECT a, b FROM t WHERE a = 2;",
        "ALTER INDEX t_ac RENAME TO t_pair;",
        "INSERT INTO t VALUES (2, 'y', 1);",
        "ALTER INDEX nosuch RENAME TO x;",
        "CREATE TABLE p (id int PRIMARY KEY);",
        "CREATE TABLE r (pid int REFERENCES p);",
        "INSERT INTO p VALUES (1);",
        "INSERT INTO r VALUES (1);",
        "TRUNCATE p;",
        "TRUNCATE TABLE r, p;",
        "SELECT count(*) FROM p;",
        "TRUNCATE nosuch;",
        "CREATE SEQUENCE s;",
        "TRUNCATE t, s;",
        "SELECT count(*) FROM t;",
        "BEGIN;",
        "INSERT INTO t VALUES (7, 'seven', 7);",
        "TRUNCATE t;",
        "SELECT count(*) FROM t;",
        "ROLLBACK;",
        "SELECT count(*) FROM t;",
    ],
    "row_type_in_use": [
        "CREATE TABLE at1 (a int, b text);",
        "CREATE TABLE at2 (x int, y at1);",
        "ALTER TABLE at1 ALTER COLUMN b TYPE varchar;",
        "DROP TABLE at2;",
        "CREATE TABLE at3 (x int, y at1[]);",
        "ALTER TABLE at1 ALTER COLUMN a TYPE numeric;",
        "ALTER TABLE at1 ADD COLUMN c int;",
        "DROP TABLE at3;",
        "ALTER TABLE at1 ALTER COLUMN b TYPE varchar;",
        "SELECT attname, atttypid::regtype FROM pg_attribute WHERE attrelid = 'at1'::regclass AND attnum > 0 ORDER BY attnum;",
    ],
    "default_key_classes": [
        "CREATE TABLE oc (t text, v varchar(5), c char(3), i int, s smallint);",
        "CREATE UNIQUE INDEX oc_t ON oc (t text_ops);",
        "CREATE INDEX ON oc (v text_ops);",
        "CREATE INDEX ON oc (c text_ops);",
        "CREATE INDEX ON oc (c bpchar_ops);",
        "CREATE INDEX ON oc (t bpchar_ops);",
        "CREATE INDEX ON oc (v varchar_ops);",
        "CREATE INDEX ON oc (s int4_ops);",
        "CREATE INDEX ON oc (i int4_ops);",
        "CREATE INDEX ON oc (i int8_ops);",
        "CREATE INDEX ON oc (lower(t) text_ops);",
        "CREATE INDEX ON oc (i no_such_ops);",
        "INSERT INTO oc VALUES ('a', 'a', 'a', 1, 1);",
        "INSERT INTO oc VALUES ('a', 'b', 'b', 2, 2);",
        "SELECT * FROM oc WHERE t = 'a';",
    ],
    "identity_sequence_ownership": [
        "CREATE TABLE it (a int GENERATED ALWAYS AS IDENTITY, b text);",
        "ALTER SEQUENCE it_a_seq OWNED BY NONE;",
        "ALTER SEQUENCE it_a_seq OWNED BY it.b;",
        "CREATE SEQUENCE s;",
        "ALTER SEQUENCE s OWNED BY NONE;",
        "ALTER SEQUENCE it_a_seq RESTART WITH 5;",
        "INSERT INTO it (b) VALUES ('x') RETURNING a;",
    ],
    "subqueries_in_checks_and_defaults": [
        "CREATE TABLE c1 (x int CHECK (x > (SELECT 1)));",
        "CREATE TABLE c2 (x int CHECK (x IN (SELECT 1)));",
        "CREATE TABLE c3 (x int CHECK (x = ANY (ARRAY(SELECT 1))));",
        "CREATE TABLE c4 (x int DEFAULT (1 + (SELECT 1)));",
        "CREATE TABLE c5 (subquery int CHECK (subquery > 0), exists int DEFAULT 1);",
        "ALTER TABLE c5 ADD CHECK (EXISTS (SELECT 1));",
        "ALTER TABLE c5 ALTER COLUMN exists SET DEFAULT (SELECT 2);",
        "ALTER TABLE c5 ADD COLUMN y int DEFAULT (SELECT 1);",
        "ALTER TABLE c5 ADD COLUMN z int CHECK (z > (SELECT 1));",
        "CREATE DOMAIN d1 AS int CHECK (VALUE > (SELECT 1));",
        "CREATE DOMAIN d2 AS int DEFAULT (SELECT 1);",
        "CREATE DOMAIN d3 AS int;",
        "ALTER DOMAIN d3 ADD CHECK (VALUE > (SELECT 1));",
        "ALTER DOMAIN d3 SET DEFAULT (SELECT 1);",
        "INSERT INTO c5 VALUES (1) RETURNING *;",
        "SELECT table_name FROM information_schema.tables WHERE table_name LIKE 'c_' ORDER BY 1;",
    ],
    "aggregates_where_refused": [
        "CREATE TABLE w (x int);",
        "CREATE TABLE w2 (x int CHECK (x > sum(x)));",
        "CREATE TABLE w2 (x int DEFAULT sum(1));",
        "CREATE INDEX ON w ((x + sum(x)));",
        "ALTER TABLE w ADD COLUMN y int DEFAULT sum(1);",
        "ALTER TABLE w ALTER COLUMN x TYPE text USING sum(x);",
        "CREATE DOMAIN d1 AS int CHECK (VALUE > sum(VALUE));",
        "CREATE DOMAIN d2 AS int DEFAULT sum(1);",
        "CREATE POLICY p ON w USING (sum(x) > 0);",
        "CREATE TABLE r (x int) PARTITION BY RANGE (x);",
        "CREATE TABLE r1 PARTITION OF r FOR VALUES FROM (sum(1)) TO (2);",
        "CREATE PROCEDURE f(int) LANGUAGE sql AS 'SELECT 1';",
        "CALL f(sum(1));",
        "INSERT INTO w VALUES (1), (sum(1));",
        "INSERT INTO w VALUES (1) RETURNING sum(x);",
        "INSERT INTO w SELECT sum(x) FROM w RETURNING x;",
        "INSERT INTO w VALUES ((SELECT sum(x) FROM w)) RETURNING x;",
    ],
    "set_statistics": [
        "CREATE TABLE st (a int, b text);",
        "ALTER TABLE st DROP COLUMN b;",
        "ALTER TABLE st ALTER COLUMN a SET STATISTICS 100;",
        "ALTER TABLE st ALTER COLUMN a SET STATISTICS -1;",
        "ALTER TABLE st ALTER COLUMN a SET STATISTICS -2;",
        "ALTER TABLE st ALTER COLUMN a SET STATISTICS 20000;",
        "ALTER TABLE st ALTER COLUMN nosuch SET STATISTICS 0;",
        "ALTER TABLE st ALTER COLUMN b SET STATISTICS 0;",
        "ALTER TABLE st ALTER COLUMN a SET STATISTICS 10, ALTER COLUMN nosuch SET STATISTICS 10;",
    ],
}


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "tests/sql_library/alter.tsv")
    writes.record(SCRIPTS, "a_", target)


if __name__ == "__main__":
    main()
