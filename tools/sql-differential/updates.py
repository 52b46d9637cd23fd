#!/usr/bin/env python3
"""Runs scripts of UPDATE, DELETE, referential actions, DROP with its
dependents and the maintenance statements through psql on PostgreSQL 15, the
way writes.py does, and writes what psql printed as a table that
tests/sql_library/writes_test.cpp replays through psql on the engine's bridge.

Usage: updates.py [output file]   (default: tests/sql_library/updates.tsv)

Same needs and output format as writes.py.

Intended differences from PostgreSQL, left out of the scripts (the library
tests under tests/sql_library/ hold the engine's own answers):
  - UPDATE ... FROM and DELETE ... USING are refused with 0A000.
  - ON UPDATE SET DEFAULT is refused with 0A000 (ON UPDATE CASCADE and SET
    NULL are in clauses.py).
  - ON DELETE SET DEFAULT refuses like NO ACTION.
  - A row that a cascade of the same DELETE already removed is not counted.
  - DROP TABLE under RESTRICT names only the first referencing foreign key,
    and CASCADE gives one notice per foreign key.
  - ANALYZE does not look its tables up; NOTIFY channels are not truncated
    to 63 bytes but refused; DROP SEQUENCE of a table's name is 42P01.
  - PostgreSQL runs referential actions as SQL statements of its own and
    names them in a CONTEXT line; the engine runs none, and the CONTEXT
    lines are dropped from the recording.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import writes  # noqa: E402  (the reference server and psql runner)

SCRIPTS = {
    "update_delete_returning": [
        "CREATE TABLE t (id int PRIMARY KEY, a int, b int DEFAULT 7, note text);",
        "INSERT INTO t VALUES (1, 10, 20, 'x'), (2, 30, 40, 'y'), (3, 50, 60, NULL);",
        "UPDATE t SET a = b, b = a WHERE id = 1 RETURNING id, a, b;",
        "UPDATE t SET b = DEFAULT, note = 'z' WHERE id >= 2 RETURNING *;",
        "UPDATE t SET a = a + 1;",
        "UPDATE t SET a = 0 WHERE id = 99;",
        "UPDATE t AS x SET a = x.a * 2 WHERE x.id = 1 RETURNING x.a;",
        "SELECT id, a, b, note FROM t ORDER BY id;",
        "UPDATE t SET id = id WHERE id = 2;",
        "UPDATE t SET id = 1 WHERE id = 2;",
        "UPDATE t SET id = NULL WHERE id = 3;",
        "UPDATE t SET a = 1, a = 2;",
        "UPDATE t SET nosuch = 1;",
        "UPDATE t SET a = 1 WHERE 1;",
        "UPDATE t SET a = true;",
        "UPDATE missing SET a = 1;",
        "DELETE FROM t WHERE id = 2 RETURNING *;",
        "DELETE FROM t WHERE id = 2;",
        "DELETE FROM t AS x WHERE x.note IS NULL RETURNING x.id * 10;",
        "DELETE FROM t RETURNING id, note;",
        "DELETE FROM missing;",
        "SELECT count(*) FROM t;",
    ],
    "update_subscripts": [
        "CREATE TABLE s (id int PRIMARY KEY, j jsonb, a int[], m int[]);",
        "INSERT INTO s VALUES (1, '{\"a\": 5, \"k\": [1, 2]}', '{1,2,3}', '{{1,2},{3,4}}'), (2, '[1, 2]', NULL, NULL), (3, NULL, '{}', NULL);",
        "UPDATE s SET j['a'] = '1' WHERE id = 1 RETURNING j;",
        "UPDATE s SET j['b']['c'] = '2', j['k'][5] = '\"x\"' WHERE id = 1 RETURNING j;",
        "UPDATE s SET j[0] = '\"x\"', j[-1] = 'null' WHERE id = 2 RETURNING j;",
        "UPDATE s SET j['n'] = to_jsonb(id), j['m'] = j -> 'n' WHERE id = 3 RETURNING j;",
        "UPDATE s SET j[2] = '7' WHERE id = 2 RETURNING j;",
        "UPDATE s SET j['a'] = '1' WHERE id = 2;",
        "UPDATE s SET j[-9] = '1' WHERE id = 2;",
        "UPDATE s SET j[1:2] = '1';",
        "UPDATE s SET j['a'] = '[1,';",
        "UPDATE s SET a[2] = 9, a[5] = 7 WHERE id = 1 RETURNING id, a;",
        "UPDATE s SET a[2] = 9, a[5] = 7 WHERE id = 2 RETURNING id, a;",
        "UPDATE s SET a[2:3] = '{4,5}' WHERE id = 3 RETURNING id, a;",
        "UPDATE s SET a[1:2] = '{8,8}' WHERE id = 1 RETURNING a;",
        "UPDATE s SET a[1] = a[1] + 100, a[2] = a[1] WHERE id = 1 RETURNING a;",
        "UPDATE s SET a[1] = 1, a[1] = 2 WHERE id = 1 RETURNING a;",
        "UPDATE s SET m[1][2] = 0 WHERE id = 1 RETURNING m;",
        "UPDATE s SET m[2:2][1:2] = '{{7,7}}' WHERE id = 1 RETURNING m;",
        "UPDATE s SET m[3][1] = 0 WHERE id = 1;",
        "UPDATE s SET a[NULL] = 1;",
        "UPDATE s SET a[1] = DEFAULT;",
        "UPDATE s SET j['a'] = DEFAULT;",
        "UPDATE s SET a[1] = 'x';",
        "UPDATE s SET a[1] = 1, a = '{1}';",
        "UPDATE s SET a = '{1}', a[1] = 1;",
        "UPDATE s SET id[1] = 1;",
        "SELECT id, j, a, m FROM s ORDER BY id;",
    ],
    "referential_actions": [
        "CREATE TABLE p (id int PRIMARY KEY, code int UNIQUE, note text);",
        "INSERT INTO p VALUES (1, 10, 'a'), (2, 20, 'b'), (3, 30, 'c');",
        "CREATE TABLE cas (id int PRIMARY KEY, pid int REFERENCES p ON DELETE CASCADE);",
        "CREATE TABLE grand (gid int, cid int REFERENCES cas ON DELETE CASCADE);",
        "CREATE TABLE nul (pid int REFERENCES p ON DELETE SET NULL, keep text);",
        "CREATE TABLE res (pid int REFERENCES p (code) ON DELETE RESTRICT);",
        "CREATE TABLE noa (pid int REFERENCES p);",
        "INSERT INTO cas VALUES (100, 1), (101, 1), (102, 2);",
        "INSERT INTO grand VALUES (1, 100), (2, 101), (3, 102);",
        "INSERT INTO nul VALUES (1, 'k1'), (2, 'k2'), (NULL, 'k3');",
        "DELETE FROM p WHERE id = 1 RETURNING id;",
        "SELECT id FROM cas ORDER BY id;",
        "SELECT gid FROM grand ORDER BY gid;",
        "SELECT pid, keep FROM nul ORDER BY keep;",
        "UPDATE p SET id = 5 WHERE id = 2;",
        "UPDATE p SET note = 'bb' WHERE id = 2;",
        "DELETE FROM cas WHERE pid = 2;",
        "UPDATE p SET id = 5 WHERE id = 2;",
        "SELECT pid, keep FROM nul ORDER BY keep;",
        "INSERT INTO res VALUES (30);",
        "INSERT INTO noa VALUES (3), (NULL);",
        "DELETE FROM p WHERE id = 3;",
        "DELETE FROM res;",
        "DELETE FROM p WHERE id = 3;",
        "BEGIN;",
        "DELETE FROM noa WHERE pid = 3;",
        "DELETE FROM p WHERE id = 3 RETURNING code;",
        "COMMIT;",
        "SELECT id, code, note FROM p ORDER BY id;",
        "SELECT pid FROM noa;",
    ],
    "set_null_row_checks": [
        "CREATE TABLE p (id int PRIMARY KEY);",
        "INSERT INTO p VALUES (1), (2);",
        "CREATE TABLE nn (pid int NOT NULL REFERENCES p ON DELETE SET NULL, v int);",
        "CREATE TABLE ck (pid int REFERENCES p ON DELETE SET NULL CHECK (pid IS NOT NULL));",
        "INSERT INTO nn VALUES (1, 5);",
        "INSERT INTO ck VALUES (2);",
        "DELETE FROM p WHERE id = 1;",
        "DELETE FROM p WHERE id = 2;",
        "SELECT pid, v FROM nn;",
        "SELECT id FROM p ORDER BY id;",
    ],
    "drop_with_dependents": [
        "CREATE TABLE a (id serial PRIMARY KEY);",
        "CREATE SEQUENCE s;",
        "CREATE TABLE b (id int DEFAULT nextval('s'), aid int REFERENCES a);",
        "DROP TABLE b, missing;",
        "SELECT count(*) FROM b;",
        "DROP TABLE a;",
        "DROP VIEW a;",
        "DROP INDEX a_pkey;",
        "DROP INDEX IF EXISTS nope;",
        "DROP INDEX nope;",
        "DROP TABLE a CASCADE;",
        "SELECT nextval('a_id_seq');",
        "INSERT INTO b VALUES (DEFAULT, 99) RETURNING *;",
        "DROP TABLE IF EXISTS a, b, c;",
        "SELECT nextval('s');",
        "DROP SEQUENCE s, s;",
        "DROP SEQUENCE s;",
        "DROP SEQUENCE IF EXISTS s;",
        "CREATE TABLE self (id int PRIMARY KEY, up int REFERENCES self);",
        "DROP TABLE self, self;",
        "DROP TABLE IF EXISTS self;",
    ],
    "maintenance": [
        "CREATE TABLE t (id int PRIMARY KEY, v int);",
        "INSERT INTO t SELECT g, 0 FROM generate_series(1, 100) AS g;",
        "UPDATE t SET v = 1 WHERE id <= 50;",
        "VACUUM t;",
        "VACUUM (VERBOSE false) t;",
        "VACUUM ANALYZE t (v);",
        "VACUUM t, missing;",
        "VACUUM;",
        "ANALYZE t;",
        "BEGIN;",
        "VACUUM t;",
        "ROLLBACK;",
        "SELECT v, count(*) FROM t GROUP BY v ORDER BY v;",
        "LISTEN jobs;",
        "UNLISTEN jobs;",
        "UNLISTEN *;",
        "NOTIFY other, 'x';",
        "SELECT pg_notify('other', 'y');",
        "SELECT pg_notify('', 'y');",
        "SELECT pg_notify('other', repeat('p', 7999));",
        "SELECT pg_notify('other', repeat('p', 8000));",
    ],
}


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "tests/sql_library/updates.tsv")
    writes.record(SCRIPTS, "u_", target, writes.without_context)


if __name__ == "__main__":
    main()
