#!/usr/bin/env python3
"""Runs psql's describe commands (\\d and its family, \\du, \\l, \\dx), the
database studio's information_schema queries, the definition functions
and reads of pg_authid by a role that is no superuser over small schemas
on PostgreSQL 15, started in a temporary folder, and writes what psql
printed as a table that tests/sql_library/describe_test.cpp replays
through psql on the engine's bridge (same line format as writes.py).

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
  - A sequence keeps no start value of its own: the catalogues report
    the start of its range (pg_sequence.seqstart, \\d of a sequence), so
    the sequences recorded here start there.
  - Patterns that reach pg_catalog (\\dt p*) list the engine's registry of
    system relations, a subset of PostgreSQL's.
  - \\dt+, \\di+ and \\l+ show sizes and tablespaces (pg_tablespace), \\dd
    reads tableoid from the catalogues: none of them is compared.
  - Hash and GIN indexes and row-level security are refused by this
    engine's CREATE INDEX and ALTER TABLE.
  - pg_depend has no rows of TOAST tables, of a domain's array type (a
    domain has none here), of the columns an expression index or a view
    reads, of what a default calls besides its own serial sequence, or of
    the internal triggers of foreign keys, so the script recorded leaves
    them out.
  - information_schema.schemata has no row for pg_toast, and the
    constraint_column_usage of the system catalogues' own keys is empty.
  - A numeric literal with an exponent (1e3) prints as (1000)::numeric,
    so none is recorded.
  - A varchar column compared with text shows no (col)::text cast, and
    varchar IN (...) lists compare as text arrays, so the checks recorded
    use text columns there.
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
        "CONSTRAINT f_ref FOREIGN KEY (a, b) REFERENCES f (a, b) ON UPDATE RESTRICT, CHECK (a < b), "
        "CHECK (c IS NOT NULL OR a > 0));",
        "\\d e",
        "\\d f",
        "\\d e_expr",
    ],
    "studio_and_reflection": [
        "CREATE TABLE items (id bigserial PRIMARY KEY, name text);",
        "CREATE TABLE orders (id int PRIMARY KEY, item_id bigint REFERENCES items ON DELETE CASCADE, "
        "label varchar(20) NOT NULL, price numeric(10,2) CHECK (price > 0), qty int DEFAULT 1, note text, "
        "UNIQUE (item_id, label), CHECK (qty IS DISTINCT FROM 0 AND (qty > 0 OR qty IS NULL)), "
        "CHECK (note ~ '^[a-z]' AND NOT (note = 'x')), "
        "CHECK (COALESCE(qty, 0) < 100 AND price * 2 - 1 > qty / 3 + 1));",
        "CREATE TABLE q (qty int, n numeric, f float8, b bigint, s smallint, CHECK (qty > 1.5), CHECK (f > qty), "
        "CHECK (b > qty), CHECK (s + qty > 0), CHECK (n < b * 2), CHECK (length(qty::text) < 5));",
        "SELECT table_name FROM information_schema.tables WHERE table_schema = 'public' "
        "AND table_type = 'BASE TABLE' ORDER BY table_name;",
        "SELECT column_name, data_type, is_nullable, column_default FROM information_schema.columns "
        "WHERE table_schema = 'public' AND table_name = 'items' ORDER BY ordinal_position;",
        "SELECT kcu.column_name FROM information_schema.table_constraints tc "
        "JOIN information_schema.key_column_usage kcu ON kcu.constraint_name = tc.constraint_name "
        "AND kcu.table_name = tc.table_name WHERE tc.table_name = 'orders' AND tc.constraint_type = 'PRIMARY KEY' "
        "ORDER BY kcu.ordinal_position;",
        "SELECT pg_get_indexdef('items_pkey'::regclass);",
        "SELECT column_name, ordinal_position, column_default, is_nullable, data_type, character_maximum_length, "
        "character_octet_length, numeric_precision, numeric_precision_radix, numeric_scale, udt_name, "
        "dtd_identifier FROM information_schema.columns WHERE table_name = 'orders' ORDER BY ordinal_position;",
        "SELECT constraint_name, constraint_type, is_deferrable, initially_deferred, enforced "
        "FROM information_schema.table_constraints WHERE table_name = 'orders' AND constraint_type <> 'CHECK' "
        "ORDER BY constraint_name;",
        "SELECT constraint_name, table_name, column_name, ordinal_position, position_in_unique_constraint "
        "FROM information_schema.key_column_usage WHERE table_name = 'orders' ORDER BY constraint_name, "
        "ordinal_position;",
        "SELECT constraint_name, unique_constraint_name, match_option, update_rule, delete_rule "
        "FROM information_schema.referential_constraints;",
        "SELECT table_name, column_name, constraint_name FROM information_schema.constraint_column_usage "
        "WHERE constraint_name NOT LIKE '%not_null' AND table_schema = 'public' AND constraint_name LIKE 'orders%' "
        "ORDER BY constraint_name, column_name;",
        "SELECT constraint_name, check_clause FROM information_schema.check_constraints "
        "WHERE constraint_name NOT LIKE '%not_null' AND constraint_schema = 'public' ORDER BY constraint_name;",
        "SELECT sequence_name, data_type, numeric_precision, start_value, minimum_value, maximum_value, "
        "increment, cycle_option FROM information_schema.sequences;",
        "SELECT schema_name FROM information_schema.schemata WHERE schema_name <> 'pg_toast' ORDER BY 1;",
        "SELECT table_schema, table_type FROM information_schema.tables WHERE table_name IN ('pg_class', 'tables') "
        "ORDER BY 1;",
        "SELECT conname, pg_get_constraintdef(oid) FROM pg_constraint WHERE conrelid IN ('orders'::regclass, "
        "'q'::regclass) ORDER BY conname;",
        "SELECT conname, pg_get_constraintdef(oid, true) FROM pg_constraint WHERE conrelid = 'orders'::regclass "
        "AND contype = 'c' ORDER BY conname;",
        "SELECT a.attname, pg_get_expr(d.adbin, d.adrelid) FROM pg_attrdef d JOIN pg_attribute a "
        "ON a.attrelid = d.adrelid AND a.attnum = d.adnum ORDER BY 1;",
        "SELECT indexrelid::regclass, pg_get_indexdef(indexrelid) FROM pg_index WHERE indrelid = 'orders'::regclass "
        "ORDER BY 1;",
        "SELECT tablename, indexname, indexdef FROM pg_indexes WHERE schemaname = 'public' ORDER BY 2;",
        "SELECT tablename, hasindexes, hastriggers, rowsecurity FROM pg_tables WHERE schemaname = 'public' "
        "ORDER BY 1;",
        "SELECT sequencename, data_type, start_value, increment_by, last_value FROM pg_sequences;",
        "\\d+ orders",
    ],
    "expression_texts": [
        "CREATE TABLE d (a int, b int, t text, n numeric, x int[], f float8, ts timestamptz, "
        "CHECK (a + b * 2 - (a - b) > 0), CHECK (-a < 10), CHECK (t <> 'it''s'), CHECK (n > -1.5 AND n < 2.5), "
        "CHECK (GREATEST(a, b) < 100 AND LEAST(a, b) > -100), CHECK (NULLIF(a, b) IS NULL OR a <> b), "
        "CHECK (a BETWEEN 1 AND 10), CHECK (t LIKE 'a%' OR t ILIKE 'b%' OR t NOT LIKE 'c%'), "
        "CHECK (x[1] > 0 AND x = ARRAY[1, 2]), CHECK (a IN (1, 2, 3)), CHECK (a % 2 = 0 AND a / 2 > 0), "
        "CHECK (t || 'x' <> 'y'), CHECK (f > 0.5 AND f < 7), CHECK (NOT (a IS NULL)), "
        "CHECK (a IS NOT NULL AND b IS NULL AND t IS NOT NULL), CHECK (upper(t) = lower(t)), "
        "CHECK (length(t) > 0 AND substr(t, 1, 2) <> 'zz'), CHECK (COALESCE(a, b, 0) >= 0), "
        "CHECK (ts > '2020-01-01'), CHECK (a::text <> t), CHECK (a IS DISTINCT FROM b OR a IS NOT DISTINCT FROM 3), "
        "CHECK (t ~ '^x' AND t !~* 'y'), CHECK ((a > 0) IS NOT FALSE), CHECK (true));",
        "SELECT conname, pg_get_constraintdef(oid) FROM pg_constraint WHERE conrelid = 'd'::regclass ORDER BY conname;",
        "SELECT conname, pg_get_constraintdef(oid, true) FROM pg_constraint WHERE conrelid = 'd'::regclass "
        "ORDER BY conname;",
        "\\d d",
    ],
    "objects": [
        "CREATE TABLE t (id serial PRIMARY KEY, a int, b text DEFAULT 'x');",
        "CREATE VIEW v AS SELECT id, a + 1 AS a1 FROM t WHERE a > 0;",
        "CREATE VIEW w AS SELECT b, count(*) AS n FROM t GROUP BY b ORDER BY b;",
        "CREATE MATERIALIZED VIEW m AS SELECT a FROM t;",
        "CREATE TYPE mood AS ENUM ('sad', 'ok');",
        "CREATE DOMAIN posint AS integer CHECK (VALUE > 0);",
        "CREATE TYPE pair AS (x int, y text);",
        "CREATE FUNCTION add1(x integer) RETURNS integer LANGUAGE sql STABLE AS 'SELECT x + 1';",
        "CREATE FUNCTION total() RETURNS bigint LANGUAGE plpgsql AS 'BEGIN RETURN 1; END';",
        "CREATE PROCEDURE reset_t(n integer) LANGUAGE sql AS 'DELETE FROM t WHERE a = n';",
        "CREATE SEQUENCE s INCREMENT 2 MAXVALUE 100 CYCLE;",
        "\\d",
        "\\dv",
        "\\d v",
        "\\d+ v",
        "\\d+ w",
        "\\dm",
        "\\dT",
        "\\dD",
        "\\df",
        "\\ds",
        "\\d s",
        "\\d t_id_seq",
        "\\d+ t",
    ],
    "roles": [
        "CREATE ROLE alice LOGIN CREATEDB CONNECTION LIMIT 3;",
        "CREATE ROLE bob NOLOGIN;",
        "CREATE ROLE carol SUPERUSER REPLICATION BYPASSRLS VALID UNTIL '2030-01-01 00:00:00+00';",
        "GRANT bob TO alice;",
        "\\du",
        "\\dg alice",
        "\\du b*",
        "DROP ROLE alice;",
        "DROP ROLE bob;",
        "DROP ROLE carol;",
    ],
    "partitioned": [
        "CREATE TABLE pk (k int, \"Region\" text, v int) PARTITION BY LIST (\"Region\");",
        "CREATE TABLE pk_e PARTITION OF pk FOR VALUES IN ('east', 'it''s');",
        "CREATE TABLE pk_d PARTITION OF pk DEFAULT;",
        "CREATE TABLE pr (a int, b int) PARTITION BY RANGE (a, b);",
        "CREATE TABLE pr1 PARTITION OF pr FOR VALUES FROM (MINVALUE, MINVALUE) TO (10, MAXVALUE);",
        "CREATE TABLE ph (a int) PARTITION BY HASH (a);",
        "CREATE TABLE ph0 PARTITION OF ph FOR VALUES WITH (modulus 2, remainder 0);",
        "CREATE TABLE pd (d date) PARTITION BY RANGE (d);",
        "CREATE TABLE pd1 PARTITION OF pd FOR VALUES FROM ('2020-01-01') TO ('2021-01-01');",
        "CREATE TABLE plain (x int);",
        "SELECT pg_get_partkeydef('pk'::regclass), pg_get_partkeydef('pr'::regclass), "
        "pg_get_partkeydef('ph'::regclass), pg_get_partkeydef('plain'::regclass);",
        "SELECT relname, pg_get_expr(relpartbound, oid) FROM pg_class WHERE relispartition ORDER BY 1;",
        "SELECT * FROM pg_partition_ancestors('pk_e');",
        "SELECT * FROM pg_partition_ancestors('plain');",
        "\\d pk",
        "\\d pr",
        "\\d pk_e",
        "\\d pr1",
        "\\d ph0",
        "\\d pk_d",
        "\\d pd1",
    ],
    "describe_helpers": [
        "CREATE TABLE pk (k int, \"Region\" text, v int) PARTITION BY LIST (\"Region\");",
        "CREATE TABLE pk_e PARTITION OF pk FOR VALUES IN ('east', 'it''s');",
        "CREATE TABLE pk_d PARTITION OF pk DEFAULT;",
        "CREATE TABLE pr (a int, b int) PARTITION BY RANGE (a, b);",
        "CREATE TABLE pr1 PARTITION OF pr FOR VALUES FROM (1, 2) TO (3, MAXVALUE);",
        "\\d+ pk_e",
        "\\d+ pk_d",
        "\\d+ pr1",
        "\\db",
        "\\dc",
        "\\dO",
        "\\do",
        "\\dd",
        "CREATE TABLE ident (id int GENERATED ALWAYS AS IDENTITY, v text, s serial, "
        "b bigint GENERATED BY DEFAULT AS IDENTITY);",
        "SELECT a.attname, a.atthasdef, a.attidentity, pg_get_expr(d.adbin, d.adrelid) FROM pg_attribute a "
        "LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
        "WHERE a.attrelid = 'ident'::regclass AND a.attnum > 0 ORDER BY a.attnum;",
        "SELECT column_name, column_default, is_identity, identity_generation, identity_start, identity_increment, "
        "identity_maximum, identity_minimum, identity_cycle FROM information_schema.columns "
        "WHERE table_name = 'ident' ORDER BY ordinal_position;",
        "SELECT c.relname, d.deptype, d.refobjsubid FROM pg_depend d JOIN pg_class c ON c.oid = d.objid "
        "WHERE d.refobjid = 'ident'::regclass AND c.relkind = 'S' ORDER BY 1;",
        "CREATE TYPE comp AS (x int, y varchar(4), z numeric(5,2));",
        "SELECT attname, atttypid::regtype, attnum, atttypmod, attnotnull, atthasdef FROM pg_attribute "
        "WHERE attrelid = (SELECT typrelid FROM pg_type WHERE typname = 'comp') ORDER BY attnum;",
    ],
    "dependencies": [
        "CREATE TYPE mood AS ENUM ('a', 'b');",
        "CREATE DOMAIN posint AS integer CHECK (VALUE > 0);",
        "CREATE TYPE cpair AS (x int, y text);",
        "SELECT 'cpair'::regclass::oid = typrelid, typrelid::regclass FROM pg_type WHERE typname = 'cpair';",
        "CREATE TABLE p (id int PRIMARY KEY, code int UNIQUE);",
        "CREATE TABLE c (id serial PRIMARY KEY, pid int REFERENCES p, code int, m mood, n posint, "
        "CHECK (code > pid), FOREIGN KEY (code) REFERENCES p (code));",
        "CREATE INDEX c_two ON c (code, pid);",
        "CREATE FUNCTION f() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NEW; END';",
        "CREATE FUNCTION g(int) RETURNS int LANGUAGE sql AS 'SELECT $1';",
        "CREATE TRIGGER tr BEFORE INSERT ON c FOR EACH ROW EXECUTE FUNCTION f();",
        "CREATE TABLE pp (k int, v int) PARTITION BY LIST (k);",
        "CREATE TABLE pp1 PARTITION OF pp FOR VALUES IN (1);",
        "CREATE SEQUENCE s;",
        "SELECT classid::regclass, CASE classid WHEN 1259 THEN objid::regclass::text WHEN 1247 THEN "
        "objid::regtype::text WHEN 1255 THEN objid::regproc::text WHEN 2606 THEN (SELECT conname FROM pg_constraint "
        "WHERE oid = objid)::text WHEN 2604 THEN (SELECT adrelid::regclass::text || '.' || adnum::text FROM pg_attrdef "
        "WHERE oid = objid) WHEN 2620 THEN (SELECT tgname FROM pg_trigger WHERE oid = objid)::text "
        "ELSE objid::text END AS object, objsubid, refclassid::regclass, CASE refclassid WHEN 1259 THEN "
        "refobjid::regclass::text WHEN 1247 THEN refobjid::regtype::text WHEN 1255 THEN refobjid::regproc::text "
        "WHEN 2606 THEN (SELECT conname FROM pg_constraint WHERE oid = refobjid)::text WHEN 2615 THEN "
        "refobjid::regnamespace::text WHEN 2612 THEN (SELECT lanname FROM pg_language WHERE oid = refobjid)::text "
        "ELSE refobjid::text END AS referenced, refobjsubid, deptype FROM pg_depend WHERE objid >= 16384 "
        "AND NOT (classid = 'pg_class'::regclass AND objid::regclass::text LIKE 'pg_toast%') "
        "AND NOT (classid = 'pg_type'::regclass AND objid = 'posint[]'::regtype) "
        "AND NOT (classid = 'pg_trigger'::regclass AND objid IN (SELECT oid FROM pg_trigger WHERE tgisinternal)) "
        "ORDER BY 1, 2, 3, 4, 5, 6, 7;",
        "SELECT classid::regclass, refclassid::regclass, (SELECT lanname FROM pg_language WHERE oid = objid), deptype "
        "FROM pg_depend WHERE deptype = 'e' AND classid = 'pg_language'::regclass;",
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
