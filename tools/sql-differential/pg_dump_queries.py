#!/usr/bin/env python3
"""Replays the catalogue queries pg_dump 15 sent for `pg_dump --schema-only`
of tests/sql_library/reflect.sql (pg_dump_queries.json, taken from
PostgreSQL 15's log with log_statement = all) on PostgreSQL 15 and on the
engine's bridge, each in its own transaction, and prints the queries whose
outcome or rows differ, then how many answered alike.

Usage: pg_dump_queries.py REFERENCE_PORT BRIDGE_PORT   (both on 127.0.0.1,
user postgres, database postgres, reflect.sql not yet loaded)

User OIDs differ between the two: the table OIDs written into the queries
are mapped by relation name, and in the rows every number from 16384 up
(and such a number inside a text) counts as the same.
Needs Debian's python3-psycopg2. Run it against a freshly initialised
PostgreSQL 15 cluster, so that its OIDs are those the fixture was taken
with.

Intended differences from PostgreSQL, which the replay still lists:
  - Rows of built-in objects the engine does not have or numbers
    otherwise: operators, casts, operator families and their members,
    conversions, text search objects, collations, access methods and
    operator classes beyond the engine's, information_schema's routines,
    PostgreSQL's comments (pg_description) and initial privileges
    (pg_init_privs), the predefined roles of version 16, the plpgsql
    extension's OIDs, the system relations' own pg_class, pg_attribute,
    pg_rewrite and pg_depend rows, and the system catalogues' ACLs.
  - LOCK TABLE is not a statement of this engine.
  - restrict_nonsystem_relation_kind (a later 15.x setting) is not a
    setting here.
  - Subscripting a name (typname[0]) is refused.
"""
import json
import os
import re
import sys

import psycopg2

HERE = os.path.dirname(os.path.abspath(__file__))
SCHEMA = os.path.join(HERE, "..", "..", "tests", "sql_library", "reflect.sql")
# Transaction control and prepared statements stay out: every query runs alone.
SKIPPED = ("BEGIN", "SET TRANSACTION", "COMMIT", "PREPARE", "EXECUTE")
USER_OID = re.compile(r"\b(1[6-9]\d{3}|[2-9]\d{4})\b")


def connect(port):
    conn = psycopg2.connect(host="127.0.0.1", port=port, user="postgres", dbname="postgres")
    conn.autocommit = True
    return conn


def relation_oids(cur):
    cur.execute("SELECT oid, relname FROM pg_class WHERE oid >= 16384")
    return {int(oid): name for oid, name in cur.fetchall()}


def array_text(items):
    """An array of ACL items or names as PostgreSQL writes it: psycopg2 gives
    the engine's text[] as a list, PostgreSQL's aclitem[] as its text."""
    return "{" + ",".join('"%s"' % v.replace('"', '\\"') if any(c in v for c in ' ,"{}') else v
                          for v in items) + "}"


def masked(value):
    if isinstance(value, int) and value >= 16384:
        return "OID"
    if isinstance(value, list) and value and all(isinstance(v, str) for v in value):
        return masked(array_text(value))
    if isinstance(value, (list, tuple)):
        return [masked(v) for v in value]
    if isinstance(value, str):
        return USER_OID.sub("OID", value)
    return value


def answers(cur, query):
    try:
        cur.execute(query)
        return ("ok", masked(cur.fetchall()) if cur.description else [])
    except psycopg2.Error as error:
        return ("error", str(error).splitlines()[0])


def main():
    reference, bridge = connect(int(sys.argv[1])), connect(int(sys.argv[2]))
    for conn in (reference, bridge):
        with conn.cursor() as cur:
            for statement in open(SCHEMA).read().splitlines():
                if statement.strip():
                    cur.execute(statement)
    ref_cur, bridge_cur = reference.cursor(), bridge.cursor()
    names = relation_oids(ref_cur)
    by_name = {name: oid for oid, name in relation_oids(bridge_cur).items()}

    def mapped(match):
        oid = int(match.group(0))
        return str(by_name.get(names.get(oid), oid))

    queries = json.load(open(os.path.join(HERE, "pg_dump_queries.json")))
    alike = 0
    for query in queries:
        if query.startswith(SKIPPED):
            continue
        expected = answers(ref_cur, query)
        got = answers(bridge_cur, USER_OID.sub(mapped, query))
        if expected == got:
            alike += 1
            continue
        print("=== " + " ".join(query.split())[:160])
        print("  PostgreSQL: " + str(expected)[:240])
        print("  engine:     " + str(got)[:240])
    total = sum(1 for q in queries if not q.startswith(SKIPPED))
    print("%d of %d queries answered alike" % (alike, total))


main()
