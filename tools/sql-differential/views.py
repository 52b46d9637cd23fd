#!/usr/bin/env python3
"""Runs scripts of CREATE [OR REPLACE] VIEW, CREATE MATERIALIZED VIEW,
REFRESH MATERIALIZED VIEW and DROP of views through psql on PostgreSQL 15,
started in a temporary folder, and writes what psql printed as a table that
tests/sql_library/views_test.cpp replays through psql on the engine's
bridge (same line format as writes.py).

Usage: views.py [output file]   (default: tests/sql_library/views.tsv)

Needs what writes.py needs (postgresql-15 server binaries, psql, root).

Intended differences from PostgreSQL, left out of the scripts and tested in
tests/sql_library/views_test.cpp instead:
  - REFRESH re-reads the stored query text, so a SELECT * over a table that
    lost or changed a column is refused with 42P16 (PostgreSQL refuses the
    ALTER TABLE instead).
  - CREATE VIEW IF NOT EXISTS is accepted; REFRESH ... CONCURRENTLY runs as
    a plain REFRESH; REFRESH of a plain view fails with ""%s" is not a
    materialized view"; WITH CHECK OPTION is stored for any view (writes
    through views check it).
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import writes  # noqa: E402

SCRIPTS = {
    "views": [
        "CREATE TABLE t (a int, b int, c text);",
        "INSERT INTO t VALUES (1, 10, 'x'), (2, 20, 'y');",
        "CREATE VIEW v AS SELECT a, b FROM t WHERE a > 1;",
        "SELECT * FROM v;",
        "CREATE VIEW v AS SELECT 1;",
        "CREATE VIEW w (x, y) AS SELECT 1;",
        "CREATE VIEW w AS SELECT 1 AS x, 2 AS x;",
        "CREATE VIEW lit AS SELECT 'abc' AS s;",
        "SELECT s, pg_typeof(s) FROM lit;",
        "CREATE OR REPLACE VIEW v AS SELECT a, b, c FROM t;",
        "SELECT * FROM v ORDER BY a;",
        "CREATE OR REPLACE VIEW v AS SELECT a FROM t;",
        "CREATE OR REPLACE VIEW v AS SELECT a::bigint AS a, b, c FROM t;",
        "CREATE OR REPLACE VIEW v AS SELECT b AS x, a, c FROM t;",
        "CREATE OR REPLACE VIEW t AS SELECT 1;",
        "CREATE VIEW vv (n) AS SELECT a FROM v;",
        "SELECT n FROM vv ORDER BY n;",
        "DROP VIEW v;",
        "DROP VIEW v CASCADE;",
        "SELECT * FROM vv;",
        "DROP TABLE t;",
        "DROP VIEW IF EXISTS nope;",
    ],
    "materialized_views": [
        "CREATE TABLE t (a int, b text);",
        "INSERT INTO t VALUES (1, 'x'), (2, 'y');",
        "CREATE MATERIALIZED VIEW m AS SELECT a, b FROM t;",
        "CREATE MATERIALIZED VIEW three AS VALUES (1), (2), (3);",
        "CREATE MATERIALIZED VIEW empty AS SELECT a FROM t WITH NO DATA;",
        "SELECT * FROM empty;",
        "REFRESH MATERIALIZED VIEW empty;",
        "SELECT * FROM empty ORDER BY a;",
        "REFRESH MATERIALIZED VIEW empty WITH NO DATA;",
        "SELECT * FROM empty;",
        "INSERT INTO t VALUES (3, 'z');",
        "SELECT * FROM m ORDER BY a;",
        "REFRESH MATERIALIZED VIEW m;",
        "SELECT * FROM m ORDER BY a;",
        "CREATE OR REPLACE MATERIALIZED VIEW m AS SELECT 1;",
        "CREATE VIEW plain AS SELECT 1;",
        "REFRESH MATERIALIZED VIEW nope;",
        "CREATE MATERIALIZED VIEW IF NOT EXISTS m AS SELECT 1;",
        "DROP MATERIALIZED VIEW empty;",
        "DROP TABLE t;",
        "DROP MATERIALIZED VIEW m;",
        "DROP TABLE t;",
        "SELECT column1 FROM three ORDER BY 1;",
        "BEGIN;",
        "CREATE MATERIALIZED VIEW gone AS SELECT 1 AS x;",
        "ROLLBACK;",
        "SELECT * FROM gone;",
    ],
    "refresh_concurrently": [
        "CREATE MATERIALIZED VIEW mv AS SELECT 1 AS x, 2 AS y;",
        "REFRESH MATERIALIZED VIEW CONCURRENTLY mv;",
        "CREATE INDEX ON mv (x);",
        "REFRESH MATERIALIZED VIEW CONCURRENTLY mv;",
        "CREATE UNIQUE INDEX ON mv ((x + y));",
        "REFRESH MATERIALIZED VIEW CONCURRENTLY mv;",
        "REFRESH MATERIALIZED VIEW CONCURRENTLY mv WITH NO DATA;",
        "CREATE UNIQUE INDEX ON mv (x);",
        "REFRESH MATERIALIZED VIEW CONCURRENTLY mv;",
        "REFRESH MATERIALIZED VIEW mv WITH NO DATA;",
        "REFRESH MATERIALIZED VIEW CONCURRENTLY mv;",
        "REFRESH MATERIALIZED VIEW mv;",
        "SELECT * FROM mv;",
    ],
}


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "tests/sql_library/views.tsv")
    writes.record(SCRIPTS, "v_", target)


if __name__ == "__main__":
    main()
