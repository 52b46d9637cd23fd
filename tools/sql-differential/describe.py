#!/usr/bin/env python3
"""Runs psql's describe commands (\\d and its family, \\du, \\l, \\dx) over
small schemas on PostgreSQL 15, started in a temporary folder, and writes
what psql printed as a table that tests/sql_library/describe_test.cpp
replays through psql on the engine's bridge (same line format as
writes.py).

Usage: describe.py [output file]   (default: tests/sql_library/describe.tsv)

Needs what writes.py needs (postgresql-15 server binaries, psql, root). The
server is initialised with the C locale, the engine's only collation, so
\\l shows the same Collate and Ctype. The script "databases" runs in the
database postgres before any other is made, so \\l lists the three
databases the engine's bridge has.

Before each script PostgreSQL drops the comments on the extension plpgsql
and the schema public: the engine's pg_description has no rows, so psql
shows no description there either.

Intended differences from PostgreSQL, left out of the scripts:
  - CREATE VIEW, CREATE TYPE, CREATE DOMAIN, CREATE FUNCTION and
    PARTITION BY are not run by this engine yet, so \\dv, \\dT and \\df are
    recorded on a schema without views, user types or routines.
  - \\d of a sequence reads pg_depend, which the engine does not have.
  - Patterns that reach pg_catalog (\\dt p*) list the engine's registry of
    system relations, a subset of PostgreSQL's.
  - \\dt+, \\di+ and \\l+ show sizes and tablespaces (pg_tablespace), \\dd
    reads tableoid from the catalogues: none of them is compared.
  - Hash and GIN indexes and row-level security are refused by this
    engine's CREATE INDEX and ALTER TABLE.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate  # noqa: E402
import writes  # noqa: E402

SCHEMA = [
    "CREATE TABLE p (id int PRIMARY KEY, code text UNIQUE);",
    "CREATE TABLE c (id serial PRIMARY KEY, pid int REFERENCES p ON DELETE CASCADE, "
    "n numeric NOT NULL DEFAULT 3 CHECK (n > 0), name varchar(20), note text DEFAULT 'x');",
    "CREATE INDEX c_name_idx ON c (name);",
    "CREATE UNIQUE INDEX c_pid_name ON c (pid, name DESC);",
    "CREATE SEQUENCE s;",
]

SCRIPTS = {
    "databases": [
        "\\l",
        "\\du",
        "\\dg",
        "\\dx",
        "\\dn",
        "\\dn+",
    ],
    "relations": SCHEMA + [
        "\\d",
        "\\dt",
        "\\di",
        "\\ds",
        "\\dv",
        "\\dT",
        "\\df",
        "\\dt c*",
        "\\di c*",
        "\\d p",
        "\\d+ c",
        "\\d c_pkey",
        "\\d c_pid_name",
        "\\dp c",
    ],
    "column_kinds": [
        "CREATE TABLE kinds (a smallint, b bigint, c boolean, d date, e timestamp, f timestamptz, "
        "g numeric(10,2), h char(3), i jsonb, j uuid, k interval, l float8, m real, n bytea, o text[], "
        "p int GENERATED ALWAYS AS IDENTITY, q varchar, r timestamp(3));",
        "\\d kinds",
        "\\d+ kinds",
        "CREATE TABLE e (id int, t text, u text);",
        "CREATE INDEX e_expr ON e (lower(t));",
        "CREATE INDEX e_two ON e (u, id);",
        "CREATE TABLE f (a int, b int, c int, CONSTRAINT f_ab UNIQUE (a, b), "
        "CONSTRAINT f_ref FOREIGN KEY (a, b) REFERENCES f (a, b) ON UPDATE SET NULL, CHECK (a < b), "
        "CHECK (c IS NOT NULL OR a > 0));",
        "\\d e",
        "\\d f",
        "\\d e_expr",
    ],
    "hidden_verifiers": [
        "SELECT rolname, rolpassword FROM pg_roles WHERE rolname = 'postgres';",
        "SELECT rolname, rolsuper, rolcanlogin FROM pg_authid WHERE rolname = 'postgres';",
        "SET ROLE pg_monitor;",
        "SELECT rolpassword FROM pg_authid;",
        "SELECT r.rolname FROM pg_roles r JOIN pg_authid a ON a.oid = r.oid;",
        "SELECT (SELECT max(rolpassword) FROM pg_authid);",
        "SELECT 1 WHERE EXISTS (SELECT 1 FROM pg_authid);",
        "WITH a AS (SELECT * FROM pg_authid) SELECT count(*) FROM a;",
        "COPY (SELECT rolpassword FROM pg_authid) TO STDOUT;",
        "COPY pg_authid TO STDOUT;",
        "SELECT rolname, rolpassword FROM pg_roles WHERE rolname = 'postgres';",
        "RESET ROLE;",
    ],
}

# PostgreSQL's own comments, which the engine does not keep.
UNCOMMENT = ["COMMENT ON EXTENSION plpgsql IS NULL;", "COMMENT ON SCHEMA public IS NULL;"]


class Server(writes.Server):
    """The reference server with the C locale."""

    def __enter__(self):
        import shutil
        import tempfile
        self.dir = tempfile.mkdtemp(prefix="velmar-pg15-")
        shutil.chown(self.dir, "postgres")
        data = os.path.join(self.dir, "data")
        su = ["su", "postgres", "-c"]
        bin_dir = generate.PG_BIN
        generate.run(su + [f"{bin_dir}/initdb -D {data} -A trust -E UTF8 --locale=C >/dev/null"])
        generate.run(su + [f"{bin_dir}/pg_ctl -D {data} -w -l {self.dir}/log -o \"-k {self.dir} "
                           f"-c listen_addresses='' -c fsync=off\" start >/dev/null"])
        self.data = data
        return self


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "tests/sql_library/describe.tsv")
    lines = []
    with Server() as pg:
        for name, script in SCRIPTS.items():
            database = "postgres" if name == "databases" else "d_" + name
            if database != "postgres":
                pg.psql("postgres", [f"CREATE DATABASE {database};"])
            pg.psql(database, UNCOMMENT)
            lines.append(f"C\t{name}")
            lines += [f"S\t{s}" for s in script]
            lines += [f"O\t{o}" for o in pg.psql(database, script)]
            lines.append(".")
    with open(target, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
