#!/usr/bin/env python3
"""Runs scripts of CREATE TYPE (enum, composite, range, shell and base) and
ALTER TYPE through psql on PostgreSQL 15, started in a temporary folder, and
writes what psql printed as a table that tests/sql_library/types_test.cpp
replays through psql on the engine's bridge (same line format as writes.py).

Usage: create_types.py [output file]   (default: tests/sql_library/types.tsv)

Needs what writes.py needs (postgresql-15 server binaries, psql, root).

Intended differences from PostgreSQL, left out of the scripts and tested in
tests/sql_library/types_test.cpp instead:
  - Enum OIDs lie in their own band (2^29 + the OID counter), so the detail
    of a duplicate label names a larger OID than PostgreSQL's.
  - ""pair" is not an enum" quotes the type's name; a type name taken by a
    table fails with 42710 "type "%s" already exists".
  - CANONICAL fails with 42883 for the function named; ranges over user
    types, arrays, ranges, geometric types, json, jsonb and record are
    refused with 0A000.
  - pg_enum and the multirange rows of pg_type belong to the catalogue's
    own tables.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import writes  # noqa: E402

SCRIPTS = {
    "user_types": [
        "CREATE TYPE mood AS ENUM ('sad', 'ok', 'happy');",
        "CREATE TABLE person (name text, current_mood mood);",
        "INSERT INTO person VALUES ('a', 'happy'), ('b', 'sad'), ('c', 'ok');",
        "SELECT name FROM person ORDER BY current_mood;",
        "SELECT name, current_mood FROM person WHERE current_mood > 'sad' ORDER BY current_mood DESC;",
        "INSERT INTO person VALUES ('d', 'angry');",
        "ALTER TYPE mood ADD VALUE 'meh' BEFORE 'ok';",
        "ALTER TYPE mood ADD VALUE 'x' BEFORE 'meh';",
        "ALTER TYPE mood ADD VALUE 'first' BEFORE 'sad';",
        "ALTER TYPE mood ADD VALUE 'last';",
        "ALTER TYPE mood ADD VALUE IF NOT EXISTS 'ok';",
        "ALTER TYPE mood ADD VALUE 'ok';",
        "ALTER TYPE mood ADD VALUE 'y' AFTER 'nosuch';",
        "SELECT 'meh'::mood < 'ok'::mood, 'x'::mood < 'meh'::mood, 'first'::mood < 'sad'::mood;",
        "ALTER TYPE mood RENAME VALUE 'ok' TO 'fine';",
        "ALTER TYPE mood RENAME VALUE 'fine' TO 'fine';",
        "ALTER TYPE mood RENAME VALUE 'nosuch' TO 'z';",
        "SELECT name, current_mood FROM person ORDER BY current_mood;",
        "SELECT enum_range(NULL, 'meh'::mood), enum_range('fine'::mood, NULL), enum_first(NULL::mood);",
        "SELECT ARRAY['sad', 'fine']::mood[], '{meh,NULL}'::text[]::mood[], NULL::varchar[]::mood[] IS NULL;",
        "SELECT ARRAY['nosuch']::mood[];",
        "CREATE TYPE empty AS ENUM ();",
        "CREATE TYPE mood AS ENUM ('x');",
        "CREATE TYPE person AS ENUM ('x');",
        "CREATE TYPE pair AS (a int, b text);",
        "CREATE TYPE bad AS (a int, a text);",
        "CREATE TYPE bad AS (id serial);",
        "CREATE TABLE holder (id int, p pair);",
        "INSERT INTO holder VALUES (1, ROW(1, 'x')), (2, (2, 'y')::pair);",
        "SELECT id, p, (p).a, (p).b FROM holder ORDER BY id;",
        "SELECT (p).*, (ROW(3, 'z')::pair).* FROM holder WHERE (p).a > 1;",
        "ALTER TYPE nosuch ADD VALUE 'x';",
        "CREATE TYPE floatrange AS RANGE (subtype = float8, subtype_diff = float8mi);",
        "CREATE TYPE r2 AS RANGE (subtype = int4);",
        "CREATE TYPE r6 AS RANGE (subtype_diff = x);",
        "CREATE TYPE r7 AS RANGE (subtype = int4, bogus = 1);",
        "SELECT '[1.5,2.5]'::floatrange, '[1,3)'::r2 @> 2, '[1,3)'::r2 && '[3,4)'::r2;",
        "SELECT floatrange(-100.00007, '1.111113e9'), floatrange(1.5, 2) @> 1.7::float8, pg_typeof(r2(1, 2));",
        "SELECT r2(1, 3, '[]') * r2(2, 9), r2(NULL, 4), r2(1, 3) << r2(5, 7), r2(1, 3) -|- r2(3, 4);",
        "SELECT r2_multirange(r2(1, 3), r2(5, 7)), r2_multirange(), floatmultirange(floatrange(1, 2));",
        "SELECT r2(3, 1);",
        "SELECT 1::r2[];",
        "SELECT 1::r2_multirange;",
        "SELECT 1::mood[];",
        "SELECT 1::holder[];",
        "SELECT r2('a', 2);",
        "CREATE TYPE sh;",
        "CREATE TYPE sh (input = sh_in, output = sh_out);",
        "CREATE TYPE nb (input = nb_in, output = nb_out);",
        "ALTER TYPE pair RENAME TO couple;",
        "SELECT (p).b FROM holder ORDER BY id;",
    ],
    # A row constructor cast to a composite or a table's row type coerces
    # each item explicitly to its field's type.
    "row_casts": [
        "CREATE TYPE jpop AS (a text, b int, c timestamp);",
        "CREATE TABLE trow (a int, b text, c timestamp);",
        "SELECT row('x', 3, '2012-12-31 15:30:56')::jpop, row('x', '3', NULL)::jpop, row(1, true, NULL)::jpop;",
        "SELECT row(1, 'x', NULL)::trow, row('2', 3, '2020-01-01')::trow;",
        "SELECT row(1, '2x', NULL)::jpop;",
        "SELECT row(1, 2)::jpop;",
        "SELECT * FROM json_populate_record(row(1, 'x', '2012-12-31 15:30:56')::trow, '{\"b\":\"blurfl\"}');",
        "SELECT * FROM jsonb_populate_recordset(row(7, NULL, NULL)::trow, '[{\"b\":\"p\"},{\"a\":2}]');",
        "SELECT (row(1, 'y', NULL)::trow).b, (row(2, 'z', '2020-01-01')::trow).*;",
        "SELECT (x).a + 1, (x).c FROM (SELECT row(1, 'y', '2020-01-02')::trow AS x) s;",
        "SELECT (json_populate_record(NULL::trow, '{\"a\":5}')).a;",
    ],
}


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "tests/sql_library/types.tsv")
    writes.record(SCRIPTS, "t_", target)


if __name__ == "__main__":
    main()
