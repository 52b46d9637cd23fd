#!/usr/bin/env python3
"""Records PostgreSQL 15's answers to catalogue and privilege questions as a
table that tests/sql_catalog/reference_test.cpp replays on the engine.

Usage: catalog.py [output file]   (default: tests/sql_catalog/reference.tsv)

Needs the postgresql-15 server binaries and psql, and root (see generate.py,
whose temporary server it uses). The server holds the roles alice and bob
and a table t (a int, b text) owned by alice, with SELECT granted to bob
with grant option; the engine's test builds the same.

Output lines, tab-separated:
  S  sql                         a statement run before the queries (tables
                                 with keys, defaults, checks and foreign keys)
  G  grantee|table|column|privilege
                                 a column grant made by postgres
  M  role|member                 a membership (GRANT role TO member)
  Q  sql                         a query run through the engine
  R  value|value|...             one answer row, in text form ("~" is NULL)
  E  sqlstate                    the query's error instead of rows
  I  text  quoted                quote_ident(text)
  L  text  quoted                quote_literal(text)
  A  grantee grantor letters  text
                                 an ACL item read by PostgreSQL's aclitem
                                 input from grantee=letters/grantor (letters
                                 in any order, "*" after a grantable one)
                                 and printed back in its canonical form
  H  role|table|privileges  answer-or-E:sqlstate
                                 has_table_privilege(role, table, privileges)

Intended differences, left out of the recorded questions:
  - pg_type and pg_proc hold the engine's own rows: 27 pg_type columns and
    59 base types, 85 built-in functions numbered from 9000, so built-in
    function OIDs, typalign of name and a type's input and output routine
    names other than the ones asked are not compared.
  - quote_literal never adds the E prefix for backslashes.
  - regproc input of a name with several functions answers the first
    (PostgreSQL refuses it as ambiguous); the OIDs of information_schema
    views are fixed (13190 to 13220), so only their names are compared.
  - pg_class.relnatts of system relations counts the registered columns.
  - The namespace information_schema is 13183 and the pg_catalog views have
    the OIDs 12001 to 12065 (PostgreSQL 15 has 13207 and 12000 upwards), so
    the information_schema views are compared by name and kind only.
  - typinput and its siblings are the type's name followed by "in", "out",
    "recv" and "send" ("uuidin", where PostgreSQL has "uuid_in").
  - quote_ident keeps "$" bare after the first character ("a$1"), and quotes
    only the parser's reserved words: words that PostgreSQL quotes as
    column-name or type-function-name key words ("int", "varchar") stay bare.
  - pg_description has no rows.
  - ACL columns are text arrays (1009), not aclitem arrays.
  - A CASE expression prints on one line (CASE WHEN ... THEN ... ELSE ...
    END); PostgreSQL breaks it over lines.
  - The pretty argument of pg_get_constraintdef, pg_get_indexdef and
    pg_get_expr is read and has no effect: the texts are always those of
    the plain form (CHECK ((n > (0)::numeric)), ON public.c).
  - An integer text is taken as the OID itself by every reg type (' 42 '
    as regtype is 42; PostgreSQL reads regtype input as a type name).
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from generate import Server  # noqa: E402

SETUP = [
    "CREATE ROLE alice",
    "CREATE ROLE bob",
    'CREATE ROLE "Carol Q"',
    "CREATE TABLE t (a int, b text)",
    "ALTER TABLE t OWNER TO alice",
    "SET ROLE alice",
    "GRANT SELECT ON t TO bob WITH GRANT OPTION",
    "RESET ROLE",
]

STRUCTURE = [
    "CREATE TABLE p (id int PRIMARY KEY, code text UNIQUE)",
    'CREATE TABLE c (id serial PRIMARY KEY, pid int REFERENCES p ON DELETE CASCADE, '
    "n numeric NOT NULL DEFAULT 3 CHECK (n > 0), name text CHECK (name <> 'x' AND length(name) < 10), "
    '"Big" varchar(20) DEFAULT \'a\', flag boolean DEFAULT true, CONSTRAINT c_pid_n UNIQUE (pid, n))',
    "CREATE TABLE r (code text REFERENCES p (code) ON UPDATE RESTRICT ON DELETE SET NULL, k int8 DEFAULT -5)",
    "CREATE TABLE d (a int CHECK (a IN (1, 2)), b text CHECK (b NOT LIKE 'x%' AND b ILIKE '%y'), "
    "c numeric CHECK (c > -1.5 OR c IS NULL), e int CHECK (e = -5 OR e > 0), "
    "f int CHECK (- f < 10 AND f NOT IN (3)), g boolean CHECK (NOT g), h text DEFAULT upper('k'))",
]
# Column grants [grantee, table, column, privilege] and memberships
# [role, member]; the engine's test enters them as privilege entries.
COLUMN_GRANTS = [("bob", "p", "code", "SELECT"), ("bob", "c", "n", "UPDATE"), ("bob", "c", "name", "INSERT")]
MEMBERS = [("alice", "bob")]

QUERIES = [
    "SELECT relname, relkind, relnamespace FROM pg_class WHERE relname IN "
    "('t', 'pg_class', 'pg_type', 'pg_namespace', 'pg_proc') ORDER BY relname",
    "SELECT relname, relkind FROM pg_class WHERE relname IN ('tables', 'columns', 'views') ORDER BY relname",
    "SELECT relname, relnatts, relhasindex, relpersistence, relreplident, relam, reltablespace FROM pg_class "
    "WHERE relname = 't'",
    "SELECT oid, relname, relkind, relam FROM pg_class WHERE relname IN "
    "('pg_class', 'pg_type', 'pg_namespace', 'pg_proc', 'pg_attribute', 'pg_database', 'pg_index') ORDER BY oid",
    "SELECT relacl FROM pg_class WHERE relname = 't'",
    "SELECT typname, oid, typlen, typbyval, typtype, typcategory, typarray, typelem, typdelim FROM pg_type "
    "WHERE typname IN ('bool', 'bytea', 'int8', 'int2', 'int4', 'text', 'oid', 'float4', 'float8', 'bpchar', "
    "'varchar', 'date', 'timestamp', 'timestamptz', 'interval', 'numeric', 'uuid', 'jsonb', '_int4', '_text', "
    "'_int8', 'regclass', 'regtype') ORDER BY oid",
    "SELECT typname, typstorage, typcollation FROM pg_type WHERE typname IN "
    "('int4', 'text', 'numeric', '_int4', '_text', 'uuid', 'name', 'varchar') ORDER BY typname",
    "SELECT typname, typinput, typoutput, typreceive, typsend FROM pg_type WHERE typname IN "
    "('int4', 'bool', 'float8', '_int4', '_text') ORDER BY typname",
    "SELECT nspname, oid, nspowner FROM pg_namespace WHERE nspname IN ('pg_catalog', 'public', 'pg_toast') "
    "ORDER BY oid",
    "SELECT nspacl FROM pg_namespace WHERE nspname = 'public'",
    "SELECT proname, pronargs, prorettype, provolatile, proisstrict, proretset, prokind, prolang, proowner "
    "FROM pg_proc WHERE proname IN ('now', 'quote_ident', 'pg_backend_pid', 'version', 'gen_random_uuid', "
    "'clock_timestamp', 'jsonb_typeof', 'make_date', 'strpos', 'split_part') ORDER BY proname",
    "SELECT proargtypes FROM pg_proc WHERE proname = 'split_part'",
    "SELECT datname, datistemplate, datallowconn, encoding FROM pg_database ORDER BY datname",
    "SELECT 't'::regclass, 'T'::regclass, 'public.t'::regclass, 'pg_class'::regclass",
    "SELECT 'pg_class'::regclass::oid, 'pg_catalog.pg_type'::regclass::oid, 'information_schema.tables'::regclass",
    "SELECT 'int4[]'::regtype, 'integer'::regtype::oid, '_int4'::regtype::oid, 'text'::regtype, "
    "'character varying'::regtype",
    "SELECT 'public'::regnamespace, 'pg_catalog'::regnamespace::oid, 'postgres'::regrole, 'alice'::regrole",
    "SELECT 'now'::regproc, 'quote_ident'::regproc",
    "SELECT 0::regclass, 999999::regclass",
    "SELECT relname FROM pg_class WHERE oid = 't'::regclass",
    "SELECT '\"T\"'::regclass",
    "SELECT 'nosuch'::regclass",
    "SELECT 'nosuch'::regnamespace",
    "SELECT 'nosuch'::regtype",
    "SELECT 'nosuch'::regrole",
    "SELECT 'nosuch'::regproc",
    "SELECT attname, atttypid::regtype, attnum, atttypmod, attnotnull, atthasdef, attlen, attbyval, attalign, "
    "attstorage, attndims, attcollation, attisdropped, attidentity, attislocal FROM pg_attribute "
    "WHERE attrelid = 'c'::regclass ORDER BY attnum",
    "SELECT attname, attnum, atttypid::regtype FROM pg_attribute WHERE attrelid = 'c_pid_n'::regclass ORDER BY attnum",
    "SELECT attname, attacl FROM pg_attribute WHERE attrelid = 'c'::regclass AND attnum > 0 ORDER BY attnum",
    "SELECT attname, attnum FROM pg_attribute WHERE attrelid = 'pg_namespace'::regclass AND attnum > 0 "
    "ORDER BY attnum",
    "SELECT conname, contype, conrelid::regclass, confrelid::regclass, conkey, confkey, confupdtype, confdeltype, "
    "confmatchtype, condeferrable, condeferred, convalidated, connamespace, contypid, conislocal, coninhcount, "
    "connoinherit FROM pg_constraint WHERE conrelid IN ('p'::regclass, 'c'::regclass, 'r'::regclass) ORDER BY conname",
    "SELECT conname, pg_get_constraintdef(oid) FROM pg_constraint "
    "WHERE conrelid IN ('p'::regclass, 'c'::regclass, 'r'::regclass) ORDER BY conname",
    "SELECT r.conname, i.relname FROM pg_constraint r JOIN pg_class i ON i.oid = r.conindid "
    "WHERE r.conrelid IN ('p'::regclass, 'c'::regclass, 'r'::regclass) ORDER BY r.conname",
    "SELECT indexrelid::regclass::text, indrelid::regclass, indnatts, indnkeyatts, indisunique, indisprimary, "
    "indisexclusion, indimmediate, indisclustered, indisvalid, indisready, indislive, indkey, indcollation, indclass, "
    "indoption, indexprs, indpred FROM pg_index WHERE indrelid IN ('p'::regclass, 'c'::regclass) ORDER BY 1",
    "SELECT c2.relname, pg_get_indexdef(i.indexrelid) "
    "FROM pg_index i JOIN pg_class c2 ON c2.oid = i.indexrelid WHERE i.indrelid IN ('p'::regclass, 'c'::regclass) "
    "ORDER BY 1",
    "SELECT adnum, pg_get_expr(adbin, adrelid) FROM pg_attrdef "
    "WHERE adrelid IN ('c'::regclass, 'r'::regclass) ORDER BY adrelid::regclass::text, adnum",
    "SELECT a.attname, pg_catalog.format_type(a.atttypid, a.atttypmod), (SELECT pg_catalog.pg_get_expr(d.adbin, "
    "d.adrelid, true) FROM pg_catalog.pg_attrdef d WHERE d.adrelid = a.attrelid AND d.adnum = a.attnum AND "
    "a.atthasdef), a.attnotnull FROM pg_catalog.pg_attribute a WHERE a.attrelid = 'c'::regclass AND a.attnum > 0 "
    "AND NOT a.attisdropped ORDER BY a.attnum",
    "SELECT relname, relhasindex, relchecks, relhastriggers FROM pg_class WHERE relname IN ('p', 'c', 'r') "
    "ORDER BY relname",
    "SELECT pg_get_indexdef(0), pg_get_constraintdef(0), pg_get_userbyid(10), pg_get_functiondef(0)",
    "SELECT conname, pg_get_constraintdef(oid) FROM pg_constraint WHERE conrelid = 'd'::regclass ORDER BY conname",
    "SELECT adnum, pg_get_expr(adbin, adrelid) FROM pg_attrdef WHERE adrelid = 'd'::regclass ORDER BY adnum",
    "SELECT has_column_privilege('bob', 'p', 'code', 'SELECT'), has_column_privilege('bob', 'p', 'id', 'SELECT'), "
    "has_column_privilege('bob', 'c', 'n', 'UPDATE'), has_column_privilege('bob', 'c', 'n', 'INSERT'), "
    "has_column_privilege('bob', 'c', 4::int2, 'INSERT'), has_column_privilege('bob', 't', 'a', 'SELECT'), "
    "has_column_privilege('bob', 'c', 'n', 'UPDATE WITH GRANT OPTION'), has_column_privilege('c', 'n', 'UPDATE')",
    "SELECT has_any_column_privilege('bob', 'p', 'SELECT'), has_any_column_privilege('bob', 'p', 'UPDATE'), "
    "has_any_column_privilege('bob', 'c', 'INSERT, DELETE'), has_any_column_privilege('bob', 'c', 'DELETE'), "
    "has_any_column_privilege('p', 'select')",
    "SELECT has_column_privilege('bob', 'c', 'nosuch', 'SELECT')",
    "SELECT has_column_privilege('bob', 'c', 0::int2, 'SELECT')",
    "SELECT has_column_privilege('bob', 'c', 'n', 'DELETE')",
    "SELECT has_column_privilege('bob', 'nosuch', 'n', 'SELECT')",
    "SELECT has_column_privilege('c', 'n')",
    "SELECT pg_has_role('bob', 'alice', 'MEMBER'), pg_has_role('bob', 'alice', ' usage '), "
    "pg_has_role('bob', 'alice', 'member with admin option'), pg_has_role('alice', 'bob', 'member'), "
    "pg_has_role('bob', 'bob', 'usage'), pg_has_role('alice', 'member'), pg_has_role('postgres', 'bob', 'usage')",
    "SELECT has_any_column_privilege('bob', 'p', 'SELECT'), has_any_column_privilege('bob', 'p', 'UPDATE'), "
    "has_any_column_privilege('bob', 'c', 'INSERT, UPDATE'), has_any_column_privilege('bob', 'c', 'REFERENCES'), "
    "has_any_column_privilege('p', 'select')",
    "SELECT pg_has_role('bob', 'alice', 'owner')",
    "SELECT pg_has_role('bob', 'nosuch', 'member')",
    "SELECT pg_has_role('bob', 'alice', 'member, usage')",
    "SELECT pg_has_role('bob', 'alice', 'set')",
]

IDENTS = ["abc", "Abc", "a b", "1a", "user", "order", "select", "table", "", "_x", 'a"b', "é", "$a",
          "abc_123", "x-y", "current_user", "name", "text", "where", "from"]
LITERALS = ["it's", "", "plain", "''", "a b"]
# [grantee, grantor, letters]; roles by name ("" is PUBLIC).
ACLS = [
    ("bob", "alice", "r*"),
    ("", "alice", "X"),
    ("alice", "alice", "tDxdwra"),
    ("Carol Q", "alice", "U"),
    ("bob", "postgres", "t*a*"),
    ("", "Carol Q", "cT"),
    ("alice", "bob", "U*C"),
    ("bob", "alice", "r*r"),
]
INQUIRIES = [
    ("bob", "t", "SELECT"), ("bob", "t", "INSERT"), ("bob", "t", "insert, select"),
    ("bob", "t", "SELECT WITH GRANT OPTION"), ("bob", "t", "UPDATE WITH GRANT OPTION"), ("bob", "public.t", "update"),
    ("alice", "t", "DELETE"), ("alice", "t", "TRUNCATE, TRIGGER"), ("public", "t", "SELECT"),
    ("bob", "pg_class", "SELECT"), ("bob", "pg_authid", "SELECT"), ("bob", "t", "rule"),
    ("postgres", "t", "UPDATE"), ("nosuch", "t", "SELECT"), ("bob", "nosuch", "SELECT"), ("bob", "t", "ALL"),
    ("bob", "t", "SELECT INSERT"), ("bob", "t", "select,"), ("bob", "t", "usage"),
]


def lit(s):
    return "'" + s.replace("'", "''") + "'"


def cell(out):
    return out.rstrip("\n")


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "tests/sql_catalog/reference.tsv")
    lines = []
    with Server() as pg:
        for sql in SETUP:
            code, _, err = pg.psql(sql)
            assert code == 0, err
        for sql in STRUCTURE:
            code, _, err = pg.psql(sql)
            assert code == 0, err
            lines.append("\t".join(["S", sql]))
        for grantee, table, column, privilege in COLUMN_GRANTS:
            code, _, err = pg.psql(f"GRANT {privilege} ({column}) ON {table} TO {grantee}")
            assert code == 0, err
            lines.append("\t".join(["G", "|".join([grantee, table, column, privilege])]))
        for role, member in MEMBERS:
            code, _, err = pg.psql(f"GRANT {role} TO {member}")
            assert code == 0, err
            lines.append("\t".join(["M", "|".join([role, member])]))
        for sql in QUERIES:
            code, out, err = pg.psql(sql)
            lines.append("\t".join(["Q", sql]))
            if code != 0:
                lines.append("\t".join(["E", err.strip().split()[-1]]))
                continue
            for row in out.splitlines():
                lines.append("\t".join(["R", row]))
        for tag, fn, items in (("I", "quote_ident", IDENTS), ("L", "quote_literal", LITERALS)):
            for s in items:
                code, out, err = pg.psql(f"SELECT {fn}({lit(s)})")
                assert code == 0, err
                lines.append("\t".join([tag, s, cell(out)]))
        for grantee, grantor, letters in ACLS:
            def name(n):
                return '"' + n.replace('"', '""') + '"' if n else ""
            written = f"{name(grantee)}={letters}/{name(grantor)}"
            code, out, err = pg.psql(f"SELECT {lit(written)}::aclitem::text")
            assert code == 0, err
            lines.append("\t".join(["A", grantee, grantor, letters, cell(out)]))
        for role, table, privileges in INQUIRIES:
            code, out, err = pg.psql(f"SELECT has_table_privilege({lit(role)}, {lit(table)}, {lit(privileges)})")
            answer = cell(out) if code == 0 else "E:" + err.strip().split()[-1]
            lines.append("\t".join(["H", "|".join([role, table, privileges]), answer]))
    with open(target, "w") as f:
        f.write("\n".join(lines) + "\n")
    print(f"{len(lines)} lines written to {target}")


if __name__ == "__main__":
    main()
