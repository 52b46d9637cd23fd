#!/usr/bin/env python3
"""Runs the scripts of the wrong answers that replaying PostgreSQL's own
regression files found (transaction modes, savepoints, sequence start
values, range type definitions, jsonpath numbers, regular expressions too
complex to compile) through psql on PostgreSQL 15, the way writes.py does,
and writes what psql printed as a table that
tests/sql_library/writes_test.cpp replays through psql on the engine's
bridge.

Usage: regress_answers.py [output file]
(default: tests/sql_library/regress_answers.tsv)

Same needs and output format as writes.py.

Intended differences from PostgreSQL, left out of the scripts:
  - SELECT from a sequence relation, and ranges over a domain, are refused
    by this engine.
  - A jsonpath word that starts with a digit ("007", "12ab") is refused with
    42601 at the word, where PostgreSQL names the end of the input.
  - SET TRANSACTION and SET LOCAL outside a block warn also inside a
    multi-statement Query, which PostgreSQL runs as one implicit block.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import writes  # noqa: E402  (the reference server and psql runner)

SCRIPTS = {
    "read_write_after_query": [
        "CREATE TABLE t (a int);",
        "BEGIN READ ONLY;",
        "SELECT 1;",
        "SET TRANSACTION READ WRITE;",
        "INSERT INTO t VALUES (1);",
        "COMMIT;",
        "BEGIN READ ONLY;",
        "SET TRANSACTION READ WRITE;",
        "INSERT INTO t VALUES (2);",
        "COMMIT;",
        "BEGIN READ ONLY;",
        "SHOW transaction_read_only;",
        "SET transaction_read_only = off;",
        "SELECT 1;",
        "SET transaction_read_only = on;",
        "SET LOCAL transaction_read_only = off;",
        "ROLLBACK;",
        "SET default_transaction_read_only = on;",
        "BEGIN;",
        "SELECT count(*) FROM t;",
        "SET TRANSACTION READ WRITE;",
        "ROLLBACK;",
        "RESET default_transaction_read_only;",
        "BEGIN;",
        "SELECT set_config('transaction_read_only', 'on', true);",
        "SET TRANSACTION READ WRITE;",
        "ROLLBACK;",
        "SET TRANSACTION READ ONLY;",
        "SELECT * FROM t;",
    ],
    "read_write_in_savepoint": [
        "CREATE TABLE t (a int);",
        "BEGIN READ ONLY;",
        "SAVEPOINT s;",
        "SET TRANSACTION READ WRITE;",
        "ROLLBACK;",
        "BEGIN;",
        "SAVEPOINT s;",
        "SET TRANSACTION READ WRITE;",
        "SET TRANSACTION READ ONLY;",
        "SHOW transaction_read_only;",
        "ROLLBACK TO s;",
        "SHOW transaction_read_only;",
        "SET TRANSACTION READ ONLY;",
        "RELEASE s;",
        "SHOW transaction_read_only;",
        "INSERT INTO t VALUES (1);",
        "SAVEPOINT s;",
        "SET TRANSACTION READ ONLY;",
        "SAVEPOINT s2;",
        "RELEASE s2;",
        "SHOW transaction_read_only;",
        "SET TRANSACTION READ WRITE;",
        "ROLLBACK TO s;",
        "SAVEPOINT s3;",
        "SET LOCAL transaction_read_only = on;",
        "RELEASE s3;",
        "SHOW transaction_read_only;",
        "INSERT INTO t VALUES (2);",
        "COMMIT;",
        "BEGIN;",
        "SET TRANSACTION READ ONLY;",
        "SAVEPOINT s;",
        "ROLLBACK TO s;",
        "SHOW transaction_read_only;",
        "COMMIT;",
        "SELECT * FROM t ORDER BY a;",
    ],
    "isolation_after_query": [
        "BEGIN;",
        "SELECT 1;",
        "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE;",
        "ROLLBACK;",
        "BEGIN;",
        "SELECT 1;",
        "SET TRANSACTION ISOLATION LEVEL READ COMMITTED;",
        "SET transaction_isolation = 'read committed';",
        "SET transaction_isolation = 'repeatable read';",
        "ROLLBACK;",
        "BEGIN;",
        "SAVEPOINT s;",
        "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE;",
        "ROLLBACK TO s;",
        "SET transaction_isolation = 'serializable';",
        "RELEASE s;",
        "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE;",
        "SHOW transaction_isolation;",
        "COMMIT;",
        "BEGIN;",
        "CREATE TABLE u (a int);",
        "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ;",
        "ROLLBACK;",
        "BEGIN;",
        "NOTIFY c;",
        "SET CONSTRAINTS ALL DEFERRED;",
        "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ;",
        "SHOW transaction_isolation;",
        "SELECT 1;",
        "BEGIN ISOLATION LEVEL SERIALIZABLE;",
        "ROLLBACK;",
        "SET transaction_isolation = 'serializable';",
        "SHOW transaction_isolation;",
    ],
    "sequence_start": [
        "CREATE SEQUENCE s START WITH 32;",
        "SELECT start_value, min_value, max_value, last_value FROM pg_sequences;",
        "SELECT start_value, minimum_value, maximum_value FROM information_schema.sequences;",
        "SELECT seqstart, seqmin, seqmax FROM pg_sequence;",
        "SELECT nextval('s');",
        "ALTER SEQUENCE s RESTART WITH 24 INCREMENT BY 4 MAXVALUE 36 MINVALUE 5 CYCLE;",
        "SELECT nextval('s'), nextval('s'), nextval('s'), nextval('s');",
        "ALTER SEQUENCE s RESTART;",
        "SELECT nextval('s');",
        "ALTER SEQUENCE s MINVALUE 40;",
        "ALTER SEQUENCE s START WITH 50;",
        "ALTER SEQUENCE s START WITH 7 MAXVALUE 30;",
        "ALTER SEQUENCE s START WITH 7;",
        "SELECT start_value, last_value FROM pg_sequences;",
        "ALTER SEQUENCE s RESTART;",
        "SELECT nextval('s');",
        "ALTER SEQUENCE s MAXVALUE 6;",
        "CREATE SEQUENCE d INCREMENT BY -2;",
        "SELECT sequencename, start_value, min_value, max_value FROM pg_sequences ORDER BY 1;",
        "ALTER SEQUENCE d START WITH 0;",
        "ALTER SEQUENCE d RESTART WITH 0;",
        "ALTER SEQUENCE d START WITH -10 RESTART;",
        "SELECT nextval('d'), nextval('d');",
        "CREATE TABLE t (id serial, b bigserial);",
        "SELECT sequencename, start_value FROM pg_sequences ORDER BY 1;",
    ],
    "range_subtype_diff": [
        "CREATE FUNCTION int_diff(int, int) RETURNS int LANGUAGE sql AS 'SELECT $1 - $2';",
        "CREATE TYPE r1 AS RANGE (subtype = int4, subtype_diff = int_diff);",
        "CREATE FUNCTION float_diff(float8, float8) RETURNS float8 LANGUAGE sql IMMUTABLE AS 'SELECT $1 - $2';",
        "CREATE TYPE r2 AS RANGE (subtype = int4, subtype_diff = float_diff);",
        "CREATE TYPE r3 AS RANGE (subtype = int4, subtype_diff = nosuch);",
        "CREATE FUNCTION vol_diff(int, int) RETURNS float8 LANGUAGE sql VOLATILE AS 'SELECT ($1 - $2)::float8';",
        "CREATE TYPE r4 AS RANGE (subtype = int4, subtype_diff = vol_diff);",
        "CREATE FUNCTION good_diff(int, int) RETURNS float8 LANGUAGE sql IMMUTABLE AS 'SELECT ($1 - $2)::float8';",
        "CREATE TYPE r5 AS RANGE (subtype = int4, subtype_diff = good_diff);",
        "CREATE TYPE float8range AS RANGE (subtype = float8, subtype_diff = float4mi);",
        "CREATE TYPE float8range AS RANGE (subtype = float8, subtype_diff = float8mi);",
        "CREATE TYPE textrange2 AS RANGE (subtype = text, subtype_diff = float8mi);",
        "CREATE TYPE r6 AS RANGE (subtype = date, subtype_diff = daterange_subdiff);",
        "SELECT rngtypid::regtype, rngsubdiff FROM pg_range WHERE rngtypid > 16384 ORDER BY 1;",
    ],
    "jsonpath_numbers": [
        "SELECT '00'::jsonpath;",
        "SELECT '-00'::jsonpath;",
        "SELECT '00.1'::jsonpath;",
        "SELECT '$[01]'::jsonpath;",
        "SELECT '1a'::jsonpath;",
        "SELECT '1.5ab'::jsonpath;",
        "SELECT '.1a'::jsonpath;",
        "SELECT '$.1'::jsonpath;",
        "SELECT '0'::jsonpath, '0.00'::jsonpath, '0e1'::jsonpath, '0.'::jsonpath, '0.e1'::jsonpath;",
        "SELECT '.1'::jsonpath, '-.5'::jsonpath, '.5e1'::jsonpath, '$[.5]'::jsonpath, '$ ? (@ > .5)'::jsonpath;",
        "SELECT '$ ? (@ == 0)'::jsonpath, '$[0 to 10]'::jsonpath, '0.type()'::jsonpath;",
    ],
    "regex_too_complex": [
        "SELECT 'x' ~ repeat('x*y*z*', 1000);",
        "SELECT 'x' ~ repeat('x*y*z*', 514), 'x' ~ repeat('x*y*z*', 515);",
        "SELECT 'x' ~ repeat('x*', 1542), 'x' ~ repeat('x*', 1543);",
        "SELECT 'x' ~ repeat('x*a', 14538), 'x' ~ repeat('x*a', 14539);",
        "SELECT 'x' ~ repeat('x+', 14538), 'x' ~ repeat('x+', 14539);",
        "SELECT 'x' ~ repeat('x', 30000);",
    ],
}


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "tests/sql_library/regress_answers.tsv")
    writes.record(SCRIPTS, "ra_", target)


if __name__ == "__main__":
    main()
