#!/usr/bin/env python3
"""Runs COPY scripts through psql on PostgreSQL 15 and records what psql
printed (tests/sql_library/copy.tsv, the line format of writes.py), and the
bytes of COPY ... TO STDOUT (FORMAT binary) over rows of int4, int8,
numeric, text, bool and timestamp columns (tests/sql_library/copy_binary.tsv:
the setup statements, the COPY and the bytes in hex). tests/sql_library/copy_test.cpp replays both on the bridge.

Usage: copy.py   (needs what writes.py needs)

The scripts read a CSV file through psql's \\copy; CSV_FILE and CSV_TEXT
give its path and content, which the test writes the same way.

Intended differences from PostgreSQL, left out of the scripts:
  - COPY to or from a file or program is refused (0A000) by this engine.
  - FREEZE is accepted on a table that holds no row version this
    transaction did not end, also when it was created earlier and never
    truncated (PostgreSQL refuses that one); it changes nothing here.
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import writes  # noqa: E402

CSV_FILE = "/tmp/velmar-copy-header.csv"
CSV_TEXT = 'id,name,score\n1,"Smith, Ann",3.5\n2,,\n3,"say ""hi""",\n'

BINARY_SETUP = [
    "CREATE TABLE b (i int4, l int8, n numeric, t text, f bool, ts timestamp);",
    "INSERT INTO b VALUES (1, 9000000000, 12.345, 'héllo', true, '2024-02-29 13:45:06.5'),"
    " (-7, -1, -0.5, '', false, '1999-12-31 23:59:59'), (NULL, NULL, NULL, NULL, NULL, NULL),"
    " (2147483647, 0, 1e20, 'tab\there', true, '2000-01-01 00:00:00');",
]
BINARY_COPY = "COPY b TO STDOUT (FORMAT binary)"
# Types whose binary form is an OID or a tuple identifier, given by name.
REG_COPY = ("COPY (SELECT 'integer'::regtype, 'text[]'::regtype, 'pg_class'::regclass, 'public'::regnamespace,"
            " 'postgres'::regrole, '(1,2)'::tid, '(4294967295,65535)'::tid) TO STDOUT (FORMAT binary)")

SCRIPTS = {
    "copy_in_out": [
        "CREATE TABLE t (id int PRIMARY KEY, name text, score numeric(4,1) DEFAULT 0 CHECK (score >= 0));",
        "COPY t FROM STDIN;",
        "1\tone\t1.5",
        "2\t\\N\t2",
        "3\ttab\\there\t\\N",
        "\\.",
        "SELECT * FROM t ORDER BY id;",
        "COPY t FROM STDIN;",
        "4\tfour\t4\textra",
        "\\.",
        "COPY t FROM STDIN;",
        "5\tfive",
        "\\.",
        "COPY t FROM STDIN;",
        "6\tsix\tabc",
        "\\.",
        "COPY t FROM STDIN;",
        "1\tdup\t1",
        "\\.",
        "COPY t FROM STDIN;",
        "7\tseven\t-1",
        "\\.",
        "COPY t (id, name) FROM STDIN WITH (FORMAT csv);",
        "8,\"eight, with comma\"",
        "9,",
        "\\.",
        "COPY t TO STDOUT;",
        "COPY t (name, id) TO STDOUT (FORMAT csv, HEADER, FORCE_QUOTE *);",
        "COPY (SELECT id, name FROM t WHERE id > 2 ORDER BY id) TO STDOUT (DELIMITER '|', NULL 'NULL');",
        "COPY t TO STDOUT WHERE id > 1;",
        "TRUNCATE t;",
        f"\\copy t from '{CSV_FILE}' (format csv, header match)",
        "SELECT * FROM t ORDER BY id;",
        f"\\copy t (id, score, name) from '{CSV_FILE}' (format csv, header match)",
        "SELECT count(*) FROM t;",
    ],
}

# psql reads no further after a COPY FROM STDIN that fails before its data,
# so each such refusal ends a script of its own.
for n, statement in enumerate(["COPY t (id, nosuch) FROM STDIN;", "COPY t FROM STDIN (FORMAT csv, DELIMITER 'ab');",
                               "COPY t FROM STDIN (FORMAT binary, HEADER);", "INSERT INTO t VALUES (1, 'a'); COPY t FROM STDIN (FREEZE);",
                               "COPY t FROM STDIN (FORMAT text, QUOTE '\"');", "COPY nosuch FROM STDIN;"]):
    SCRIPTS[f"copy_start_refused_{n}"] = ["CREATE TABLE t (id int PRIMARY KEY, name text);", statement]


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    with open(CSV_FILE, "w", encoding="utf-8") as f:
        f.write(CSV_TEXT)
    writes.record(SCRIPTS, "c_", os.path.join(root, "tests/sql_library/copy.tsv"))
    with writes.Server() as pg:
        pg.psql("postgres", ["CREATE DATABASE c_binary;"])
        pg.psql("c_binary", BINARY_SETUP)
        copies = [(q, subprocess.run(["psql", "-X", "-q", "-h", pg.dir, "-U", "postgres", "-d", "c_binary", "-c", q],
                                     stdout=subprocess.PIPE, check=True).stdout) for q in (BINARY_COPY, REG_COPY)]
    with open(os.path.join(root, "tests/sql_library/copy_binary.tsv"), "w", encoding="utf-8") as f:
        f.write("".join(f"S\t{s}\n" for s in BINARY_SETUP) + "".join(f"Q\t{q}\nB\t{b.hex()}\n" for q, b in copies))
    os.unlink(CSV_FILE)


if __name__ == "__main__":
    main()
