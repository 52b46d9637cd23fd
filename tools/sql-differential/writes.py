#!/usr/bin/env python3
"""Runs scripts of CREATE TABLE, CREATE SEQUENCE, INSERT and sequence calls
through psql on PostgreSQL 15, started in a temporary folder, and writes what
psql printed as a table that tests/sql_library/writes_test.cpp replays
through psql on the engine's bridge.

Usage: writes.py [output file]   (default: tests/sql_library/writes.tsv)

Needs the postgresql-15 server binaries (/usr/lib/postgresql/15/bin) and
psql, and runs as root (the server runs as the user "postgres" on a Unix
socket under /tmp and is stopped at the end). Each script runs in a fresh
database, in one psql session fed on standard input, so currval sees the
session's own nextval calls.

Output lines, tab-separated:
  C  name           a script begins
  S  statement      one line of the script
  O  text           one line that psql printed (results, tags, errors)
  .                 the script ends

psql runs with -X -A -v VERBOSITY=default -P null=~; the lines "LINE n:"
and the caret under them are dropped, so error positions are not compared.

Intended differences from PostgreSQL, left out of the scripts:
  - Function calls other than nextval, currval and setval belong to the
    built-in function table; the scripts use none.
  - ON CONFLICT, UPDATE, DELETE and identity columns are not written yet.
"""

import os
import shutil
import subprocess
import sys
import tempfile

PG_BIN = "/usr/lib/postgresql/15/bin"

SCRIPTS = {
    "serial_defaults_returning": [
        "CREATE TABLE items (id bigserial PRIMARY KEY, name text NOT NULL, qty int DEFAULT 5, note text);",
        "INSERT INTO items (name) VALUES ('a'), ('b') RETURNING id, name, qty;",
        "INSERT INTO items VALUES (DEFAULT, 'c', DEFAULT, 'x');",
        "INSERT INTO items (name, qty) VALUES ('d', '7') RETURNING *;",
        "INSERT INTO items DEFAULT VALUES;",
        "SELECT id, name, qty, note FROM items ORDER BY id;",
        "SELECT currval('items_id_seq');",
        "CREATE TABLE copy (id bigint, name text, qty numeric);",
        "INSERT INTO copy SELECT id, name, qty FROM items WHERE qty = 5 RETURNING name;",
        "INSERT INTO copy (id) SELECT id FROM items WHERE false;",
        "SELECT id, name, qty FROM copy ORDER BY id;",
    ],
    "key_violations": [
        "CREATE TABLE p (id int PRIMARY KEY, code text UNIQUE);",
        "CREATE TABLE c (id serial, pid int REFERENCES p, n int CHECK (n > 0), CONSTRAINT c_pid_n UNIQUE (pid, n));",
        "INSERT INTO p VALUES (1, 'a');",
        "INSERT INTO p VALUES (1, 'b');",
        "INSERT INTO p VALUES (2, 'a');",
        "INSERT INTO p VALUES (NULL, 'z');",
        "INSERT INTO p VALUES (2, 'b'), (3, 'c'), (2, 'd');",
        "SELECT id, code FROM p ORDER BY id;",
        "INSERT INTO c (pid, n) VALUES (9, 1);",
        "INSERT INTO c (pid, n) VALUES (1, 0);",
        "INSERT INTO c (pid, n) VALUES (1, 1), (NULL, 1), (NULL, 1);",
        "INSERT INTO c (pid, n) VALUES (1, 1);",
        "SELECT id, pid, n FROM c ORDER BY id;",
        "INSERT INTO c (nosuch) VALUES (1);",
        "INSERT INTO c (n, n) VALUES (1, 1);",
        "INSERT INTO c (pid, n) VALUES (1);",
        "INSERT INTO c (pid) VALUES (1, 2);",
        "INSERT INTO c (n) VALUES (true);",
        "INSERT INTO missing VALUES (1);",
    ],
    "table_definitions": [
        "CREATE TABLE t (a int, a text);",
        "CREATE TABLE t (a int PRIMARY KEY, b int PRIMARY KEY);",
        "CREATE TABLE k (id text PRIMARY KEY);",
        "CREATE TABLE r (kid int REFERENCES k);",
        "CREATE TABLE r (kid int REFERENCES k (nosuch));",
        "CREATE TABLE r (kid text REFERENCES nosuch);",
        "CREATE TABLE r (kid varchar(10) REFERENCES k ON DELETE CASCADE ON UPDATE SET NULL);",
        "INSERT INTO r VALUES ('x');",
        "INSERT INTO k VALUES ('x');",
        "INSERT INTO r VALUES ('x'), (NULL);",
        "CREATE TABLE k (x int);",
        "CREATE TABLE IF NOT EXISTS k (x int);",
        "CREATE TABLE t (a int CHECK (a));",
        "CREATE TABLE t (a int, CHECK (a > 0), PRIMARY KEY (b));",
        "CREATE TABLE two (a int, b int, PRIMARY KEY (a, b));",
        "CREATE TABLE ref2 (x int REFERENCES two);",
        "CREATE TABLE num (id numeric PRIMARY KEY);",
        "CREATE TABLE byint (nid int REFERENCES num);",
        "INSERT INTO num VALUES (5);",
        "INSERT INTO byint VALUES (5);",
        "INSERT INTO byint VALUES (6);",
    ],
    "sequences": [
        "CREATE SEQUENCE s MAXVALUE 3;",
        "SELECT nextval('s'), nextval('s'), nextval('s');",
        "SELECT nextval('s');",
        "SELECT currval('s');",
        "SELECT setval('s', 10);",
        "SELECT setval('s', 1, false);",
        "SELECT nextval('s');",
        "CREATE SEQUENCE d INCREMENT -2 MINVALUE -5 MAXVALUE 0 CYCLE;",
        "SELECT nextval('d'), nextval('d'), nextval('d'), nextval('d');",
        "CREATE SEQUENCE bad MINVALUE 5 MAXVALUE 5;",
        "CREATE SEQUENCE bad START 9 MAXVALUE 5;",
        "CREATE SEQUENCE bad INCREMENT 0;",
        "CREATE SEQUENCE fresh;",
        "SELECT currval('fresh');",
        "SELECT nextval('Fresh');",
        "CREATE SEQUENCE fresh;",
        "CREATE SEQUENCE IF NOT EXISTS fresh;",
        "CREATE TABLE small (id smallserial, v text);",
        "SELECT setval('small_id_seq', 32766);",
        "INSERT INTO small (v) VALUES ('last');",
        "INSERT INTO small (v) VALUES ('over');",
        "SELECT id, v FROM small;",
        "ALTER SEQUENCE small_id_seq RESTART WITH 1;",
        "INSERT INTO small (v) VALUES ('again') RETURNING id;",
    ],
}


def run(args, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kw)


def clean(output):
    """psql's lines without the LINE n: excerpt and its caret."""
    out, skip = [], False
    for line in output.splitlines():
        if skip:
            skip = False
            continue
        if line.startswith("LINE "):
            skip = True
            continue
        out.append(line)
    return out


class Server:
    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix="velmar-pg15-")
        shutil.chown(self.dir, "postgres")
        data = os.path.join(self.dir, "data")
        su = ["su", "postgres", "-c"]
        run(su + [f"{PG_BIN}/initdb -D {data} -A trust -E UTF8 --locale=C.UTF-8 >/dev/null"])
        run(su + [f"{PG_BIN}/pg_ctl -D {data} -w -l {self.dir}/log -o \"-k {self.dir} -c listen_addresses='' "
                  f"-c fsync=off\" start >/dev/null"])
        self.data = data
        return self

    def psql(self, database, script):
        r = subprocess.run(["psql", "-X", "-A", "-h", self.dir, "-U", "postgres", "-d", database, "-P", "null=~",
                            "-v", "VERBOSITY=default", "-f", "-"],
                           input="\n".join(script) + "\n", stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           text=True)
        return clean(r.stdout)

    def __exit__(self, *exc):
        subprocess.run(["su", "postgres", "-c", f"{PG_BIN}/pg_ctl -D {self.data} -m fast stop >/dev/null"])
        shutil.rmtree(self.dir, ignore_errors=True)


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "tests/sql_library/writes.tsv")
    lines = []
    with Server() as pg:
        for name, script in SCRIPTS.items():
            database = "w_" + name
            pg.psql("postgres", [f"CREATE DATABASE {database};"])
            lines.append(f"C\t{name}")
            lines += [f"S\t{s}" for s in script]
            lines += [f"O\t{o}" for o in pg.psql(database, script)]
            lines.append(".")
    with open(target, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
