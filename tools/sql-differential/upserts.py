#!/usr/bin/env python3
"""Runs scripts of INSERT ... ON CONFLICT through psql on PostgreSQL 15, the
way writes.py does, and writes what psql printed as a table that
tests/sql_library/writes_test.cpp replays through psql on the engine's bridge.

Usage: upserts.py [output file]   (default: tests/sql_library/upserts.tsv)

Same needs and output format as writes.py.

Intended differences from PostgreSQL, left out of the scripts:
  - CREATE INDEX ... WHERE (partial indexes) is refused, so no partial
    unique index takes part in a conflict; an inference WHERE is bound and
    otherwise chooses nothing.
  - Conflict targets name plain columns only: no expressions, collations or
    operator classes.
  - ON UPDATE rules other than NO ACTION and RESTRICT are refused (see
    updates.py).
  - The engine runs referential actions as no SQL statement of its own, so
    PostgreSQL's CONTEXT lines are dropped from the recording.
  - Under row security DO UPDATE judges the existing row by the UPDATE
    policies before its WHERE, so a row they reject fails 42501 even when
    the WHERE would skip it; PostgreSQL skips such a row. The scripts
    leave the case out (tests/sql_library/update_delete_test.cpp has it).
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import writes  # noqa: E402  (the reference server and psql runner)

SCRIPTS = {
    "do_nothing": [
        "CREATE TABLE t (id int PRIMARY KEY, code text UNIQUE, n int);",
        "INSERT INTO t VALUES (1, 'a', 10), (2, 'b', 20);",
        "INSERT INTO t VALUES (1, 'z', 0) ON CONFLICT DO NOTHING;",
        "INSERT INTO t VALUES (3, 'a', 0) ON CONFLICT DO NOTHING RETURNING *;",
        "INSERT INTO t VALUES (3, 'c', 30), (3, 'd', 40) ON CONFLICT DO NOTHING RETURNING id, code;",
        "INSERT INTO t VALUES (4, 'a', 0) ON CONFLICT (id) DO NOTHING;",
        "INSERT INTO t VALUES (1, 'x', 0) ON CONFLICT (id, id) DO NOTHING;",
        "INSERT INTO t VALUES (4, 'e', 0) ON CONFLICT (code) DO NOTHING;",
        "INSERT INTO t VALUES (5, 'e', 0) ON CONFLICT (n) DO NOTHING;",
        "INSERT INTO t VALUES (5, 'e', 0) ON CONFLICT (nosuch) DO NOTHING;",
        "INSERT INTO t VALUES (5, 'b', 0) ON CONFLICT ON CONSTRAINT t_pkey DO NOTHING;",
        "INSERT INTO t VALUES (1, 'f', 0) ON CONFLICT ON CONSTRAINT t_pkey DO NOTHING;",
        "INSERT INTO t VALUES (1, 'f', 0) ON CONFLICT ON CONSTRAINT nosuch DO NOTHING;",
        "INSERT INTO t SELECT g, 'g' || g, g FROM generate_series(1, 8) g ON CONFLICT DO NOTHING;",
        "SELECT * FROM t ORDER BY id;",
    ],
    "do_update": [
        "CREATE TABLE kv (k int PRIMARY KEY, v text, hits int DEFAULT 0);",
        "INSERT INTO kv VALUES (1, 'one', 1), (2, 'two', 1);",
        "INSERT INTO kv VALUES (1, 'uno') ON CONFLICT (k) DO UPDATE SET v = excluded.v, hits = kv.hits + 1 RETURNING *;",
        "INSERT INTO kv AS x VALUES (2, 'dos') ON CONFLICT (k) DO UPDATE SET hits = x.hits + 10 WHERE x.v <> excluded.v RETURNING k, v, hits;",
        "INSERT INTO kv AS x VALUES (2, 'two') ON CONFLICT (k) DO UPDATE SET hits = 0 WHERE x.v = 'nope' RETURNING *;",
        "INSERT INTO kv VALUES (3, 'three'), (1, 'eins') ON CONFLICT (k) DO UPDATE SET v = excluded.v RETURNING k, v;",
        "INSERT INTO kv VALUES (4, 'a'), (4, 'b') ON CONFLICT (k) DO UPDATE SET v = excluded.v;",
        "INSERT INTO kv VALUES (1, 'x') ON CONFLICT DO UPDATE SET v = 'y';",
        "INSERT INTO kv VALUES (1, 'x') ON CONFLICT (v) DO UPDATE SET v = 'y';",
        "INSERT INTO kv VALUES (1, 'x') ON CONFLICT (k) DO UPDATE SET nosuch = 1;",
        "INSERT INTO kv VALUES (1, 'x') ON CONFLICT (k) DO UPDATE SET v = 'a', v = 'b';",
        "INSERT INTO kv VALUES (1, 'x') ON CONFLICT (k) DO UPDATE SET v = excluded.nosuch;",
        "INSERT INTO kv VALUES (1, 'x') ON CONFLICT (k) DO UPDATE SET hits = DEFAULT, v = excluded.v || kv.v RETURNING *;",
        "INSERT INTO kv VALUES (1, 'x') ON CONFLICT ON CONSTRAINT kv_pkey DO UPDATE SET k = excluded.k + 10, v = k::text RETURNING *;",
        "INSERT INTO kv VALUES (NULL, 'n') ON CONFLICT (k) DO UPDATE SET v = 'm';",
        "SELECT * FROM kv ORDER BY k;",
    ],
    "keys_and_checks": [
        "CREATE TABLE u (id int PRIMARY KEY, email text UNIQUE, age int CHECK (age >= 0));",
        "INSERT INTO u VALUES (1, 'a@x', 30), (2, 'b@x', 40);",
        "INSERT INTO u VALUES (1, 'b@x', 31) ON CONFLICT (id) DO UPDATE SET email = excluded.email;",
        "INSERT INTO u VALUES (1, 'c@x', -1) ON CONFLICT (id) DO UPDATE SET age = excluded.age;",
        "INSERT INTO u VALUES (3, 'a@x', 5) ON CONFLICT (id) DO UPDATE SET age = 0;",
        "INSERT INTO u VALUES (3, 'a@x', 5) ON CONFLICT (email) DO UPDATE SET age = excluded.age RETURNING *;",
        "INSERT INTO u VALUES (2, 'a@x', 7) ON CONFLICT DO NOTHING;",
        "CREATE TABLE pair (a int, b int, note text, UNIQUE (a, b));",
        "INSERT INTO pair VALUES (1, 1, 'x'), (1, NULL, 'y');",
        "INSERT INTO pair VALUES (1, 1, 'z') ON CONFLICT (b, a) DO UPDATE SET note = excluded.note;",
        "INSERT INTO pair VALUES (1, NULL, 'w') ON CONFLICT (a, b) DO UPDATE SET note = excluded.note;",
        "INSERT INTO pair VALUES (1, 1, 'q') ON CONFLICT (a) DO NOTHING;",
        "SELECT * FROM u ORDER BY id;",
        "SELECT * FROM pair ORDER BY a, b, note;",
    ],
    "referenced_key": [
        "CREATE TABLE parent (id int PRIMARY KEY, name text);",
        "CREATE TABLE child (id int PRIMARY KEY, pid int REFERENCES parent ON DELETE SET NULL);",
        "CREATE TABLE strict (id int PRIMARY KEY, pid int REFERENCES parent);",
        "INSERT INTO parent VALUES (1, 'a'), (2, 'b');",
        "INSERT INTO child VALUES (10, 1), (11, 1);",
        "INSERT INTO strict VALUES (20, 2);",
        "INSERT INTO parent VALUES (1, 'a2') ON CONFLICT (id) DO UPDATE SET id = 5, name = excluded.name;",
        "SELECT * FROM child ORDER BY id;",
        "INSERT INTO parent VALUES (2, 'b2') ON CONFLICT (id) DO UPDATE SET id = 6;",
        "INSERT INTO child VALUES (10, 2) ON CONFLICT (id) DO UPDATE SET pid = 9;",
        "INSERT INTO child VALUES (10, 2) ON CONFLICT (id) DO UPDATE SET pid = excluded.pid RETURNING *;",
        "SELECT * FROM parent ORDER BY id;",
    ],
    "row_security": [
        "CREATE TABLE q (id int PRIMARY KEY, owner text, n int) PARTITION BY RANGE (id);",
        "CREATE TABLE q1 PARTITION OF q FOR VALUES FROM (0) TO (10);",
        "CREATE TABLE q2 PARTITION OF q FOR VALUES FROM (10) TO (20);",
        "INSERT INTO q VALUES (1, 'upsert_bob', 0), (2, 'carol', 0), (11, 'upsert_bob', 0);",
        "ALTER TABLE q ENABLE ROW LEVEL SECURITY;",
        "CREATE POLICY ins ON q FOR INSERT WITH CHECK (n >= 0);",
        "CREATE POLICY sel ON q FOR SELECT USING (true);",
        "CREATE POLICY upd ON q FOR UPDATE USING (owner = current_user) WITH CHECK (n < 10);",
        "CREATE ROLE upsert_bob;",
        "GRANT SELECT, INSERT, UPDATE ON q TO upsert_bob;",
        "SET ROLE upsert_bob;",
        "INSERT INTO q VALUES (3, 'upsert_bob', -1);",
        "INSERT INTO q VALUES (13, 'upsert_bob', -1);",
        "INSERT INTO q VALUES (3, 'upsert_bob', 1);",
        "INSERT INTO q VALUES (1, 'x', -5) ON CONFLICT (id) DO UPDATE SET n = 5;",
        "INSERT INTO q VALUES (1, 'x', 5) ON CONFLICT (id) DO UPDATE SET n = 6 RETURNING *;",
        "INSERT INTO q VALUES (11, 'x', 1) ON CONFLICT (id) DO UPDATE SET n = 50;",
        "INSERT INTO q VALUES (2, 'x', 5) ON CONFLICT (id) DO UPDATE SET n = excluded.n;",
        "INSERT INTO q VALUES (2, 'x', 5) ON CONFLICT (id) DO NOTHING;",
        "RESET ROLE;",
        "SELECT tableoid::regclass, * FROM q ORDER BY id;",
    ],
    "before_triggers_then_arbiters": [
        "CREATE TABLE k (a int PRIMARY KEY, b text);",
        "CREATE FUNCTION bump() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN NEW.a := NEW.a + 1; RETURN NEW; END $$;",
        "CREATE TRIGGER bump BEFORE INSERT ON k FOR EACH ROW EXECUTE FUNCTION bump();",
        "INSERT INTO k VALUES (1, 'x');",
        "INSERT INTO k VALUES (1, 'y') ON CONFLICT (a) DO UPDATE SET b = excluded.b RETURNING *;",
        "INSERT INTO k VALUES (0, 'z') ON CONFLICT (a) DO UPDATE SET b = excluded.b RETURNING *;",
        "CREATE TABLE kp (a int PRIMARY KEY, b text) PARTITION BY RANGE (a);",
        "CREATE TABLE kp1 PARTITION OF kp FOR VALUES FROM (0) TO (10);",
        "CREATE TABLE kp2 PARTITION OF kp FOR VALUES FROM (10) TO (20);",
        "CREATE TRIGGER bump BEFORE INSERT ON kp1 FOR EACH ROW EXECUTE FUNCTION bump();",
        "INSERT INTO kp VALUES (1, 'x');",
        "INSERT INTO kp VALUES (1, 'y') ON CONFLICT (a) DO UPDATE SET b = excluded.b RETURNING tableoid::regclass, *;",
        "INSERT INTO kp VALUES (9, 'y') ON CONFLICT (a) DO UPDATE SET b = excluded.b RETURNING tableoid::regclass, *;",
        "INSERT INTO kp VALUES (11, 'q') ON CONFLICT (a) DO UPDATE SET a = 3 RETURNING tableoid::regclass, *;",
        "INSERT INTO kp VALUES (11, 'q') ON CONFLICT (a) DO UPDATE SET a = 12 RETURNING tableoid::regclass, *;",
        "SELECT tableoid::regclass, * FROM kp ORDER BY a;",
    ],
    "transactions": [
        "CREATE TABLE c (k text PRIMARY KEY, n int);",
        "BEGIN;",
        "INSERT INTO c VALUES ('a', 1);",
        "INSERT INTO c VALUES ('a', 1) ON CONFLICT (k) DO UPDATE SET n = c.n + excluded.n RETURNING *;",
        "INSERT INTO c VALUES ('a', 1) ON CONFLICT (k) DO UPDATE SET n = c.n + excluded.n RETURNING *;",
        "SAVEPOINT s;",
        "INSERT INTO c VALUES ('a', 1), ('a', 2) ON CONFLICT (k) DO UPDATE SET n = 0;",
        "ROLLBACK TO s;",
        "COMMIT;",
        "SELECT * FROM c;",
        "INSERT INTO c SELECT 'a', g FROM generate_series(1, 2) g ON CONFLICT (k) DO UPDATE SET n = 0;",
        "INSERT INTO c SELECT 'b', g FROM generate_series(1, 2) g ON CONFLICT (k) DO NOTHING RETURNING *;",
        "SELECT * FROM c ORDER BY k;",
    ],
}


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "tests/sql_library/upserts.tsv")
    writes.record(SCRIPTS, "c_", target, writes.without_context)


if __name__ == "__main__":
    main()
