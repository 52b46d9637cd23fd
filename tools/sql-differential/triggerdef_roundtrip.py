#!/usr/bin/env python3
"""Makes triggers of every kind on the engine's bridge, reads back their
pg_get_triggerdef texts (plain and pretty), runs the plain texts on
PostgreSQL 15 over the same tables and functions, and prints whether
PostgreSQL gives back the same two texts for each trigger, and whether its
own texts for the original CREATE TRIGGER statements are the same.

Usage: triggerdef_roundtrip.py BRIDGE_BINARY   (BRIDGE_PORT=n as in
regress_rate.py; needs what writes.py needs)
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import regress_rate  # noqa: E402  (the bridge's port)
import writes  # noqa: E402  (the reference server)

SETUP = [
    'CREATE TABLE "Mixed" (a int, b text, "C d" int)',
    "CREATE TABLE t (a int PRIMARY KEY, b text, qty int)",
    "CREATE TABLE r (a int)",
    "CREATE VIEW v AS SELECT * FROM t",
    "CREATE TABLE p (a int) PARTITION BY LIST (a)",
    "CREATE TABLE p1 PARTITION OF p FOR VALUES IN (1)",
    "CREATE FUNCTION f() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NEW; END $$",
    'CREATE FUNCTION "Odd Fn"() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NEW; END $$',
]

TRIGGERS = [
    "CREATE TRIGGER \"Odd Name\" BEFORE INSERT OR UPDATE OR DELETE ON \"Mixed\" FOR EACH ROW "
    "EXECUTE FUNCTION f('a b', 'it''s', '')",
    'CREATE TRIGGER u AFTER UPDATE OF b, "C d" ON "Mixed" FOR EACH ROW WHEN (old.b IS DISTINCT FROM new.b) '
    "EXECUTE FUNCTION f()",
    "CREATE TRIGGER q BEFORE UPDATE ON t FOR EACH ROW WHEN (NEW.qty > OLD.qty) EXECUTE FUNCTION f()",
    "CREATE TRIGGER upd_ins AFTER UPDATE OR INSERT ON t FOR EACH STATEMENT EXECUTE FUNCTION f()",
    'CREATE TRIGGER n7 AFTER INSERT ON t REFERENCING NEW TABLE AS "New rows" FOR EACH STATEMENT EXECUTE FUNCTION f()',
    "CREATE TRIGGER n8 AFTER UPDATE ON t REFERENCING OLD TABLE AS o NEW TABLE AS n FOR EACH STATEMENT "
    "EXECUTE PROCEDURE f()",
    "CREATE CONSTRAINT TRIGGER c1 AFTER INSERT OR UPDATE ON t FROM r DEFERRABLE INITIALLY DEFERRED FOR EACH ROW "
    "EXECUTE FUNCTION f()",
    "CREATE CONSTRAINT TRIGGER c2 AFTER DELETE ON t NOT DEFERRABLE FOR EACH ROW WHEN ( OLD.a > 1 ) "
    "EXECUTE FUNCTION f()",
    "CREATE CONSTRAINT TRIGGER c3 AFTER UPDATE ON t DEFERRABLE INITIALLY IMMEDIATE FOR EACH ROW "
    "EXECUTE FUNCTION f('1')",
    "CREATE TRIGGER i1 INSTEAD OF UPDATE OR DELETE ON v FOR EACH ROW EXECUTE FUNCTION f()",
    "CREATE TRIGGER vs BEFORE INSERT ON v FOR EACH STATEMENT EXECUTE FUNCTION f()",
    "CREATE TRIGGER tr BEFORE TRUNCATE ON t EXECUTE FUNCTION f('x')",
    'CREATE TRIGGER ta AFTER TRUNCATE OR DELETE ON t EXECUTE FUNCTION "Odd Fn"()',
    "CREATE TRIGGER pt AFTER INSERT ON p FOR EACH ROW EXECUTE FUNCTION f()",
    'CREATE TRIGGER "select" BEFORE DELETE ON r FOR EACH ROW EXECUTE FUNCTION f()',
]

QUERY = ("SELECT tgname || E'\\t' || tgrelid::regclass::text || E'\\t' || tgparentid::int::text || E'\\t' || "
         "pg_get_triggerdef(oid) || E'\\t' || pg_get_triggerdef(oid, true) FROM pg_trigger ORDER BY 1")


def psql(args, sql):
    r = subprocess.run(["psql", "-X", "-At", "-q", "-v", "ON_ERROR_STOP=1"] + args + ["-c", sql],
                       capture_output=True, text=True)
    if r.returncode:
        raise SystemExit(f"{sql}\n{r.stderr}")
    return r.stdout


def definitions(args):
    """{(name, table): [parent, plain, pretty]}"""
    out = {}
    for line in psql(args, QUERY).splitlines():
        name, table, parent, plain, pretty = line.split("\t")
        out[(name, table)] = [parent != "0", plain, pretty]
    return out


def main():
    binary = sys.argv[1]
    port = os.environ.get("BRIDGE_PORT") or str(regress_rate.free_port())
    bridge = subprocess.Popen([binary, "--port", port], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        bridge.stdout.readline()
        engine = ["-h", "127.0.0.1", "-p", port, "-U", "postgres", "-d", "postgres"]
        for s in SETUP + TRIGGERS:
            psql(engine, s)
        made = definitions(engine)
    finally:
        bridge.terminate()
        bridge.wait()
    with writes.Server() as pg:
        for db in ("roundtrip", "original"):
            pg.psql("postgres", [f"CREATE DATABASE {db};"])
        back_args = ["-h", pg.dir, "-U", "postgres", "-d", "roundtrip"]
        for s in SETUP:
            psql(back_args, s)
        for (name, table), (cloned, plain, _) in made.items():
            if not cloned:  # a clone comes with its parent's trigger
                psql(back_args, plain)
        back = definitions(back_args)
        own_args = ["-h", pg.dir, "-U", "postgres", "-d", "original"]
        for s in SETUP + TRIGGERS:
            psql(own_args, s)
        own = definitions(own_args)
    same_back = sum(1 for k, v in made.items() if back.get(k) == v)
    same_own = sum(1 for k, v in made.items() if own.get(k) == v)
    for k, v in made.items():
        if back.get(k) != v or own.get(k) != v:
            print(f"-- {k}\n   engine    {v[1:]}\n   recreated {back.get(k)}\n   postgres  {own.get(k)}")
    print(f"{len(made)} triggers: {same_back} recreated on PostgreSQL 15 from the engine's text with the same "
          f"definition; {same_own} with the text PostgreSQL 15 gives for the same CREATE TRIGGER")


if __name__ == "__main__":
    main()
