#!/usr/bin/env python3
"""Runs scripts of storage parameters (CREATE TABLE and CREATE INDEX ...
WITH ( ... ), ALTER TABLE and ALTER INDEX ... SET and RESET) and of the
column and target-list bounds through psql on PostgreSQL 15, started in a
temporary folder, and writes what psql printed as a table that
tests/sql_library/writes_test.cpp replays through psql on the engine's
bridge (same line format as writes.py).

Usage: storage_options.py [output file]
       (default: tests/sql_library/storage_options.tsv)

Needs what writes.py needs (postgresql-15 server binaries, psql, root).

Intended differences from PostgreSQL, left out of the scripts:
  - The engine has no TOAST tables: "toast." parameters are checked and
    dropped, where PostgreSQL keeps them on a table that has one (a table
    of variable-length columns); the scripts use them on tables of fixed-
    width columns only, which have none in PostgreSQL either.
  - VACUUM and pg_relation_size, which the parameters would change.
  - Hash indexes, refused with 0A000 here.
  - The parameters of views (security_barrier, check_option): ALTER TABLE
    on a view is refused with 42809 here.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import writes  # noqa: E402


def wide(count, prefix="c"):
    return ", ".join(f"{prefix}{i} int" for i in range(count))


def ones(count):
    return ", ".join("1" for _ in range(count))


SCRIPTS = {
    "create_with": [
        "CREATE TABLE r (i int) WITH (FiLLFaCToR=30, autovacuum_enabled = false, autovacuum_analyze_scale_factor = 0.2);",
        "SELECT reloptions FROM pg_class WHERE relname = 'r';",
        "CREATE TABLE pgb (aid int NOT NULL, bid int, abalance int, filler char(84)) WITH (fillfactor=100);",
        "SELECT relname, reloptions FROM pg_class WHERE relname = 'pgb';",
        "CREATE TABLE every (i int) WITH (autovacuum_enabled=off, fillfactor='50', parallel_workers=0, "
        "toast_tuple_target=128, user_catalog_table=true, log_autovacuum_min_duration=-1, "
        "autovacuum_vacuum_scale_factor=1e-1, vacuum_index_cleanup=auto, vacuum_truncate, fillfactor2.x=1);",
        "CREATE TABLE every (i int) WITH (autovacuum_enabled=off, fillfactor='50', parallel_workers=0, "
        "toast_tuple_target=128, user_catalog_table=true, log_autovacuum_min_duration=-1, "
        "autovacuum_vacuum_scale_factor=1e-1, vacuum_index_cleanup=auto, vacuum_truncate, fillfactor=50.7);",
        "CREATE TABLE every (i int) WITH (autovacuum_enabled=off, parallel_workers=0, toast_tuple_target=128, "
        "user_catalog_table=true, log_autovacuum_min_duration=-1, autovacuum_vacuum_scale_factor=1e-1, "
        "vacuum_index_cleanup=auto, vacuum_truncate, fillfactor=50.7, autovacuum_freeze_max_age=100000);",
        "SELECT reloptions FROM pg_class WHERE relname = 'every';",
        "CREATE TABLE tt (i int) WITH (toast.autovacuum_enabled = false, autovacuum_vacuum_cost_delay = 24);",
        "SELECT reloptions FROM pg_class WHERE relname = 'tt';",
        "CREATE TEMP TABLE tmp (i int) WITH (fillfactor=50) ON COMMIT DELETE ROWS;",
        "SELECT reloptions FROM pg_class WHERE relname = 'tmp';",
        "CREATE TABLE plain (i int) WITHOUT OIDS;",
        "CREATE TABLE o1 (i int) WITH (oids=false, fillfactor=20, OIDS=off);",
        "SELECT reloptions FROM pg_class WHERE relname = 'o1';",
        "CREATE TABLE o2 (i int) WITH (oids);",
        "CREATE TABLE o2 (i int) WITH (oids=true);",
        "CREATE TABLE o2 (i int) WITH (oids=maybe);",
        "ALTER TABLE o1 SET (oids=false);",
        "ALTER TABLE o1 SET WITHOUT OIDS, SET (fillfactor=30);",
        "ALTER TABLE o1 SET WITH OIDS;",
        "SELECT reloptions FROM pg_class WHERE relname = 'o1';",
        "CREATE INDEX ON o1 (i) WITH (oids=false);",
        "SELECT reloptions IS NULL FROM pg_class WHERE relname = 'plain';",
    ],
    "refused_parameters": [
        "CREATE TABLE r (i int) WITH (fillfactor=2);",
        "CREATE TABLE r (i int) WITH (fillfactor=110);",
        "CREATE TABLE r (i int) WITH (fillfactor=-30.1);",
        "CREATE TABLE r (i int) WITH (autovacuum_analyze_scale_factor = -10.0);",
        "CREATE TABLE r (i int) WITH (autovacuum_analyze_scale_factor = 110.0);",
        "CREATE TABLE r (i int) WITH (autovacuum_vacuum_cost_delay = 1e400);",
        "CREATE TABLE r (i int) WITH (not_existing_option=2);",
        "CREATE TABLE r (i int) WITH (not_existing_namespace.fillfactor=2);",
        "CREATE TABLE r (i int) WITH (toast.not_existing_option=2);",
        "CREATE TABLE r (i int) WITH (toast.fillfactor=50);",
        "CREATE TABLE r (i int) WITH (\"Fillfactor\"=50);",
        "CREATE TABLE r (i int) WITH (fillfactor='string');",
        "CREATE TABLE r (i int) WITH (fillfactor=true);",
        "CREATE TABLE r (i int) WITH (fillfactor);",
        "CREATE TABLE r (i int) WITH (fillfactor=2147483648);",
        "CREATE TABLE r (i int) WITH (autovacuum_enabled=12);",
        "CREATE TABLE r (i int) WITH (autovacuum_enabled=30.5);",
        "CREATE TABLE r (i int) WITH (autovacuum_enabled='string');",
        "CREATE TABLE r (i int) WITH (autovacuum_analyze_scale_factor='string');",
        "CREATE TABLE r (i int) WITH (autovacuum_analyze_scale_factor=true);",
        "CREATE TABLE r (i int) WITH (vacuum_index_cleanup=maybe);",
        "CREATE TABLE r (i int) WITH (parallel_workers=2000);",
        "CREATE TABLE r (i int) WITH (toast_tuple_target=10);",
        "CREATE TABLE r (i int) WITH (fillfactor=30, fillfactor=40);",
        "CREATE TABLE r (i int) WITH OIDS;",
        "CREATE TABLE p (i int) PARTITION BY LIST (i) WITH (fillfactor=10);",
        "CREATE TABLE p (i int) PARTITION BY LIST (i) WITH (toast.fillfactor=10);",
        "SELECT count(*) FROM pg_class WHERE relname IN ('r', 'p');",
    ],
    "alter_set_reset": [
        "CREATE TABLE r (i int) WITH (fillfactor=30, autovacuum_enabled = false, autovacuum_analyze_scale_factor = 0.2);",
        "ALTER TABLE r SET (fillfactor=31, autovacuum_analyze_scale_factor = 0.3);",
        "SELECT reloptions FROM pg_class WHERE relname = 'r';",
        "ALTER TABLE r SET (autovacuum_enabled, fillfactor=32);",
        "SELECT reloptions FROM pg_class WHERE relname = 'r';",
        "ALTER TABLE r RESET (fillfactor);",
        "SELECT reloptions FROM pg_class WHERE relname = 'r';",
        "ALTER TABLE r RESET (fillfactor=12);",
        "ALTER TABLE r SET (fillfactor=10, fillfactor=11);",
        "ALTER TABLE r SET (fillfactor);",
        "ALTER TABLE r SET (nope=1);",
        "ALTER TABLE r SET (fillfactor=5);",
        "SELECT reloptions FROM pg_class WHERE relname = 'r';",
        "ALTER TABLE r RESET (nope, other.x);",
        "ALTER TABLE r SET (fillfactor=10), SET (fillfactor=20), ADD COLUMN j int;",
        "SELECT reloptions FROM pg_class WHERE relname = 'r';",
        "ALTER TABLE r RESET (autovacuum_enabled, autovacuum_analyze_scale_factor, fillfactor);",
        "SELECT reloptions IS NULL FROM pg_class WHERE relname = 'r';",
        "BEGIN;",
        "ALTER TABLE r SET (fillfactor=40);",
        "ROLLBACK;",
        "SELECT reloptions IS NULL FROM pg_class WHERE relname = 'r';",
        "CREATE TABLE p (i int) PARTITION BY LIST (i);",
        "CREATE TABLE p1 PARTITION OF p FOR VALUES IN (1) WITH (fillfactor=10);",
        "ALTER TABLE p SET (fillfactor=10);",
        "ALTER TABLE p1 SET (parallel_workers=2);",
        "SELECT relname, reloptions FROM pg_class WHERE relname IN ('p', 'p1') ORDER BY relname;",
    ],
    "index_options": [
        "CREATE TABLE r (i int, s varchar, a int[]);",
        "CREATE INDEX r_s ON r (s) WITH (fillfactor=30);",
        "SELECT reloptions FROM pg_class WHERE relname = 'r_s';",
        "CREATE INDEX r_x ON r (s) WITH (not_existing_option=2);",
        "CREATE INDEX r_x ON r (s) WITH (not_existing_ns.fillfactor=2);",
        "CREATE INDEX r_x ON r (s) WITH (toast.fillfactor=2);",
        "CREATE INDEX r_x ON r (s) WITH (fillfactor=1);",
        "CREATE INDEX r_x ON r (s) WITH (fillfactor=130);",
        "CREATE INDEX r_x ON r (s) WITH (autovacuum_enabled=true);",
        "CREATE INDEX r_s ON r (s) WITH (not_existing_option=2);",
        "CREATE INDEX r_x ON r (nosuch) WITH (fillfactor=1);",
        "CREATE INDEX r_i ON r (i) WITH (deduplicate_items=off);",
        "CREATE INDEX r_g ON r USING gin (a) WITH (fastupdate=off, gin_pending_list_limit=100);",
        "CREATE INDEX r_x ON r USING gin (a) WITH (fillfactor=10);",
        "CREATE INDEX r_x ON r USING gin (a) WITH (gin_pending_list_limit=10);",
        "ALTER INDEX r_s SET (fillfactor=40);",
        "ALTER INDEX r_i SET (fillfactor=10);",
        "ALTER INDEX r_i SET (autovacuum_enabled=true);",
        "ALTER INDEX r_g RESET (fastupdate);",
        "ALTER INDEX nosuch SET (fillfactor=40);",
        "CREATE INDEX r_e ON r (i);",
        "ALTER INDEX r_e SET (fillfactor=40);",
        "ALTER INDEX r_e RESET (fillfactor);",
        "ALTER INDEX r_e RENAME TO r_e2;",
        "SELECT relname, reloptions FROM pg_class WHERE relname LIKE 'r\\_%' ORDER BY relname;",
        "CREATE TABLE p (i int) PARTITION BY RANGE (i);",
        "CREATE TABLE p1 PARTITION OF p FOR VALUES FROM (0) TO (10);",
        "CREATE INDEX p_i ON p (i) WITH (fillfactor=70);",
        "SELECT c.relname, c.reloptions FROM pg_class c JOIN pg_index x ON x.indexrelid = c.oid "
        "WHERE x.indrelid IN ('p'::regclass, 'p1'::regclass) ORDER BY 1;",
    ],
    "column_bounds": [
        f"CREATE TABLE w1600 ({wide(1600)});",
        f"CREATE TABLE w1601 ({wide(1601)});",
        "ALTER TABLE w1600 ADD COLUMN z int;",
        "ALTER TABLE w1600 DROP COLUMN c0;",
        "ALTER TABLE w1600 ADD COLUMN z int;",
        f"SELECT count(*) FROM (SELECT {ones(1664)}) s;",
        f"SELECT {ones(1665)};",
        f"VALUES ({ones(1665)});",
        "SELECT * FROM w1600 a, w1600 b LIMIT 0;",
        "SELECT count(*) FROM (SELECT * FROM w1600 a, w1600 b) s;",
        f"CREATE VIEW wv AS SELECT {ones(1665)};",
        "SELECT count(*) FROM pg_class WHERE relname IN ('w1601', 'wv');",
    ],
}


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "tests/sql_library/storage_options.tsv")
    writes.record(SCRIPTS, "so_", target)


if __name__ == "__main__":
    main()
