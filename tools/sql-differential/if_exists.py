#!/usr/bin/env python3
"""Runs scripts of DROP and ALTER ... IF EXISTS over missing objects through psql on
PostgreSQL 15, started in a temporary folder, and writes what psql printed
as a table that tests/sql_library/writes_test.cpp replays through psql on
the engine's bridge (same line format as writes.py): the notices that
name what was skipped, and the errors without IF EXISTS.

Usage: if_exists.py [output file]
       (default: tests/sql_library/if_exists.tsv)

Needs what writes.py needs (postgresql-15 server binaries, psql, root).

Intended differences from PostgreSQL, left out of the scripts:
  - A name in a missing schema: the engine has the schemas public,
    pg_catalog and pg_temp only, and refuses another while parsing.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import writes  # noqa: E402

SCRIPTS = {
    "routines": [
        "DROP FUNCTION IF EXISTS f1(int, text, int[], varchar(3), double precision, character varying, bigint, "
        "numeric(3,1), timestamptz, \"char\", boolean, real, smallint, int4, timestamp with time zone, "
        "decimal, float, float(10), time, interval, char, char(3), bpchar, json, integer);",
        "DROP FUNCTION f1(int, text);",
        "DROP FUNCTION IF EXISTS f1();",
        "DROP FUNCTION IF EXISTS f1;",
        "DROP FUNCTION IF EXISTS f1(IN a int, INOUT b int, VARIADIC c int[]);",
        "DROP PROCEDURE IF EXISTS p1(int, OUT text);",
        "DROP PROCEDURE p1(int);",
        "CREATE FUNCTION f1(a int) RETURNS int LANGUAGE sql AS 'SELECT a';",
        "DROP FUNCTION IF EXISTS f1(bigint);",
        "DROP FUNCTION IF EXISTS f1(int);",
    ],
    "triggers": [
        "DROP TRIGGER IF EXISTS t ON nosuch;",
        "DROP TRIGGER t ON nosuch;",
        "CREATE TABLE tx (i int);",
        "DROP TRIGGER IF EXISTS t ON tx;",
        "DROP TRIGGER t ON tx;",
    ],
    "alter_index": [
        "ALTER INDEX IF EXISTS nosuch RENAME TO other;",
        "ALTER INDEX nosuch RENAME TO other;",
        "ALTER INDEX IF EXISTS nosuch SET (fillfactor=10);",
        "ALTER INDEX nosuch RESET (fillfactor);",
        "CREATE TABLE tx (i int);",
        "CREATE INDEX tx_i ON tx (i);",
        "ALTER INDEX IF EXISTS tx_i RENAME TO tx_j;",
        "ALTER INDEX IF EXISTS tx_j SET (fillfactor=10);",
        "SELECT relname, reloptions FROM pg_class WHERE relname LIKE 'tx%' ORDER BY 1;",
    ],
}


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "tests/sql_library/if_exists.tsv")
    writes.record(SCRIPTS, "ie_", target)


if __name__ == "__main__":
    main()
