#!/usr/bin/env python3
"""Runs scripts of CREATE, ALTER and DROP EVENT TRIGGER, their
pg_event_trigger rows and psql's \\dy listing, event triggers firing around
DDL statements, and what pg_event_trigger_ddl_commands() and
pg_event_trigger_dropped_objects() answer, through psql on PostgreSQL 15,
the way writes.py does, and writes what psql printed as a table that
tests/sql_library/event_triggers_test.cpp replays through psql on the
engine's bridge.

Usage: event_triggers.py [output file]
       (default: tests/sql_library/event_triggers.tsv)

Same needs and output format as writes.py. CONTEXT lines are dropped: they
name PostgreSQL's internals.

Intended differences from PostgreSQL, left out of the scripts and tested in
tests/sql_library/event_triggers_test.cpp instead:
  - objid and the OIDs of the event triggers differ; the scripts print
    classid and objsubid only. The command column of
    pg_event_trigger_ddl_commands() is null (PostgreSQL's is an opaque
    internal value); the scripts leave it out.
  - GRANT on a database fires no event trigger in either; the database's
    name differs, so the library tests cover it.
  - Event triggers that run DDL nest until the engine's budget, where the
    innermost firing fails with 54001 "stack depth limit exceeded".
  - A refused WHEN TAG value is named upper-cased in the 0A000 message;
    PostgreSQL names it as written. The scripts write it upper-cased.
  - pg_event_trigger_ddl_commands() answers no rows in a ddl_command_start
    function; PostgreSQL refuses it there with 39P03.
  - A dropped view's rule is reported with normal false, and a table's
    owned sequence after the table's own parts with its default's normal
    false; PostgreSQL reports the rule with normal true and the sequence
    right after the table. The scripts drop views only with CASCADE from
    their table and drop no table with a serial column.
  - DROP FUNCTION of an event trigger's function succeeds (nothing depends
    on it), and the event trigger then fails with 42883; PostgreSQL refuses
    the DROP with 2BP01.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import writes  # noqa: E402  (the reference server and psql runner)

LOG = ["CREATE TABLE log (n serial, what text);"]

# Event-trigger functions that log what they see into log.
LOGGERS = [
    "CREATE FUNCTION loga() RETURNS event_trigger LANGUAGE plpgsql AS $$ BEGIN "
    "INSERT INTO log (what) VALUES ('a ' || TG_EVENT || ' ' || TG_TAG); END $$;",
    "CREATE FUNCTION logb() RETURNS event_trigger LANGUAGE plpgsql AS $$ BEGIN "
    "INSERT INTO log (what) VALUES ('b ' || TG_EVENT || ' ' || TG_TAG); END $$;",
]

COMMANDS = (
    "CREATE FUNCTION cmds() RETURNS event_trigger LANGUAGE plpgsql AS $$ DECLARE r record; BEGIN "
    "FOR r IN SELECT * FROM pg_event_trigger_ddl_commands() LOOP "
    "INSERT INTO log (what) VALUES (TG_TAG || ': ' || r.classid || '|' || r.objsubid || '|' || r.command_tag || '|' || "
    "r.object_type || '|' || coalesce(r.schema_name, '~') || '|' || coalesce(r.object_identity, '~') || '|' || "
    "r.in_extension); END LOOP; END $$;"
)

DROPS = (
    "CREATE FUNCTION drops() RETURNS event_trigger LANGUAGE plpgsql AS $$ DECLARE r record; BEGIN "
    "FOR r IN SELECT * FROM pg_event_trigger_dropped_objects() LOOP "
    "INSERT INTO log (what) VALUES (TG_TAG || ': ' || r.classid || '|' || r.objsubid || '|' || r.original || '|' || "
    "r.normal || '|' || r.is_temporary || '|' || r.object_type || '|' || coalesce(r.schema_name, '~') || '|' || "
    "coalesce(r.object_name, '~') || '|' || coalesce(r.object_identity, '~') || '|' || r.address_names::text || "
    "'|' || r.address_args::text); END LOOP; END $$;"
)

SCRIPTS = {
    "definitions": [
        "CREATE FUNCTION ev() RETURNS event_trigger LANGUAGE plpgsql AS $$ BEGIN "
        "RAISE NOTICE 'ev % %', TG_EVENT, TG_TAG; END $$;",
        "CREATE FUNCTION rowtrig() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NEW; END $$;",
        "CREATE FUNCTION takes(int) RETURNS event_trigger LANGUAGE plpgsql AS $$ BEGIN END $$;",
        "CREATE ROLE plain;",
        "CREATE EVENT TRIGGER e1 ON ddl_command_start EXECUTE FUNCTION ev();",
        "CREATE EVENT TRIGGER e2 ON ddl_command_end WHEN TAG IN ('create table', 'Drop Index') EXECUTE PROCEDURE ev();",
        "CREATE EVENT TRIGGER e3 ON sql_drop EXECUTE FUNCTION ev();",
        "CREATE EVENT TRIGGER e4 ON table_rewrite WHEN tag IN ('ALTER TABLE', 'ALTER TABLE') EXECUTE FUNCTION ev();",
        "CREATE EVENT TRIGGER e1 ON sql_drop EXECUTE FUNCTION ev();",
        "CREATE EVENT TRIGGER bad ON \"DDL_COMMAND_START\" EXECUTE FUNCTION ev();",
        "CREATE EVENT TRIGGER bad ON DDL_COMMAND_START EXECUTE FUNCTION nosuch();",
        "CREATE EVENT TRIGGER bad ON ddl_command_start EXECUTE FUNCTION pg_backend_pid();",
        "CREATE EVENT TRIGGER bad ON frob EXECUTE FUNCTION ev();",
        "CREATE EVENT TRIGGER bad ON ddl_command_start WHEN TAG IN ('CREATE TABLE', 'INSERT') EXECUTE FUNCTION ev();",
        "CREATE EVENT TRIGGER bad ON ddl_command_start WHEN TAG IN ('frobnicate') EXECUTE FUNCTION ev();",
        "CREATE EVENT TRIGGER bad ON ddl_command_start WHEN TAG IN ('CREATE TABLE') AND TAG IN ('DROP TABLE') "
        "EXECUTE FUNCTION ev();",
        "CREATE EVENT TRIGGER bad ON ddl_command_start WHEN frob IN ('CREATE TABLE') EXECUTE FUNCTION ev();",
        "CREATE EVENT TRIGGER bad ON ddl_command_start EXECUTE FUNCTION takes();",
        "CREATE EVENT TRIGGER bad ON ddl_command_start EXECUTE FUNCTION rowtrig();",
        "SET ROLE plain;",
        "CREATE EVENT TRIGGER bad ON ddl_command_start EXECUTE FUNCTION ev();",
        "ALTER EVENT TRIGGER e1 DISABLE;",
        "DROP EVENT TRIGGER e1;",
        "RESET ROLE;",
        "SELECT evtname, evtevent, evtowner, evtfoid = (SELECT oid FROM pg_proc WHERE proname = 'ev'), evtenabled, "
        "evttags, array_length(evttags, 1) FROM pg_event_trigger ORDER BY 1;",
        "\\dy",
        "ALTER EVENT TRIGGER e1 DISABLE;",
        "ALTER EVENT TRIGGER e2 ENABLE ALWAYS;",
        "ALTER EVENT TRIGGER e3 ENABLE REPLICA;",
        "ALTER EVENT TRIGGER e4 ENABLE;",
        "ALTER EVENT TRIGGER e1 RENAME TO e1;",
        "ALTER EVENT TRIGGER e1 RENAME TO e2;",
        "ALTER EVENT TRIGGER e1 RENAME TO e0;",
        "ALTER EVENT TRIGGER nosuch ENABLE;",
        "ALTER EVENT TRIGGER e0 OWNER TO plain;",
        "ALTER EVENT TRIGGER e0 OWNER TO nosuchrole;",
        "ALTER EVENT TRIGGER e0 OWNER TO CURRENT_USER;",
        "SELECT evtname, evtenabled FROM pg_event_trigger ORDER BY 1;",
        "CREATE ROLE evsuper SUPERUSER;",
        "ALTER EVENT TRIGGER e4 OWNER TO evsuper;",
        "DROP ROLE evsuper;",
        "ALTER EVENT TRIGGER e4 OWNER TO CURRENT_USER;",
        "DROP ROLE evsuper;",
        "\\dy",
        "\\dy e*3",
        "DROP EVENT TRIGGER IF EXISTS nosuch;",
        "DROP EVENT TRIGGER nosuch;",
        "DROP EVENT TRIGGER e0;",
        "DROP EVENT TRIGGER IF EXISTS e2 CASCADE;",
        "SELECT evtname FROM pg_event_trigger ORDER BY 1;",
        "BEGIN;",
        "DROP EVENT TRIGGER e3;",
        "ROLLBACK;",
        "SELECT evtname FROM pg_event_trigger ORDER BY 1;",
    ],
    "firing": LOG + LOGGERS + [
        "CREATE FUNCTION rewrite() RETURNS event_trigger LANGUAGE plpgsql AS $$ "
        "DECLARE named text := pg_event_trigger_table_rewrite_oid()::regclass; BEGIN "
        "RAISE NOTICE 'rewriting % (%)', pg_event_trigger_table_rewrite_oid()::regclass, named; "
        "INSERT INTO log (what) VALUES ('rewrite ' || pg_event_trigger_table_rewrite_oid()::regclass || ' ' || "
        "pg_event_trigger_table_rewrite_reason()); END $$;",
        "CREATE EVENT TRIGGER b_log ON ddl_command_end EXECUTE FUNCTION logb();",
        "CREATE EVENT TRIGGER a_log ON ddl_command_end EXECUTE FUNCTION loga();",
        "CREATE EVENT TRIGGER s_log ON ddl_command_start EXECUTE FUNCTION logb();",
        "CREATE EVENT TRIGGER d_log ON sql_drop EXECUTE FUNCTION loga();",
        "CREATE EVENT TRIGGER r_log ON table_rewrite EXECUTE FUNCTION rewrite();",
        "CREATE EVENT TRIGGER ct_only ON ddl_command_start WHEN TAG IN ('CREATE TABLE') EXECUTE FUNCTION loga();",
        "CREATE TABLE t (a int, b text);",
        "CREATE TABLE p (a int) PARTITION BY LIST (a);",
        "CREATE TABLE p1 PARTITION OF p FOR VALUES IN (1);",
        "CREATE VIEW v AS SELECT * FROM t;",
        "DROP VIEW v;",
        "CREATE INDEX ti ON t (a);",
        "ALTER TABLE t ALTER COLUMN a TYPE bigint;",
        "ALTER TABLE t ALTER COLUMN b TYPE varchar;",
        "ALTER TABLE t ALTER COLUMN b TYPE no_such_type;",
        "GRANT SELECT ON t TO PUBLIC;",
        "REVOKE SELECT ON t FROM PUBLIC;",
        "VACUUM t;",
        "ALTER EVENT TRIGGER b_log DISABLE;",
        "ALTER EVENT TRIGGER a_log ENABLE REPLICA;",
        "CREATE SEQUENCE s1;",
        "ALTER EVENT TRIGGER a_log ENABLE ALWAYS;",
        "DROP TABLE t;",
        "SELECT what FROM log ORDER BY n;",
        "CREATE FUNCTION boom() RETURNS event_trigger LANGUAGE plpgsql AS $$ BEGIN "
        "RAISE EXCEPTION 'no % here', TG_TAG; END $$;",
        "CREATE EVENT TRIGGER boom ON ddl_command_start WHEN TAG IN ('CREATE TABLE') EXECUTE FUNCTION boom();",
        "CREATE TABLE never (a int);",
        "SELECT count(*) FROM pg_class WHERE relname = 'never';",
        "DROP EVENT TRIGGER boom;",
        "CREATE EVENT TRIGGER boom ON ddl_command_end WHEN TAG IN ('CREATE TABLE') EXECUTE FUNCTION boom();",
        "CREATE TABLE never (a int);",
        "SELECT count(*) FROM pg_class WHERE relname = 'never';",
        "DROP EVENT TRIGGER boom;",
        "CREATE EVENT TRIGGER boom ON sql_drop EXECUTE FUNCTION boom();",
        "DROP SEQUENCE s1;",
        "SELECT count(*) FROM pg_class WHERE relname = 's1';",
        "DROP EVENT TRIGGER boom;",
    ],
    "inventories": LOG + [
        COMMANDS,
        DROPS,
        "CREATE EVENT TRIGGER cmds ON ddl_command_end EXECUTE FUNCTION cmds();",
        "CREATE EVENT TRIGGER drops ON sql_drop EXECUTE FUNCTION drops();",
        "CREATE TABLE t (id serial PRIMARY KEY);",
        "CREATE TABLE u (a int CHECK (a > 0), b int DEFAULT 5, c int UNIQUE);",
        "CREATE INDEX ui ON u (c);",
        "ALTER TABLE u RENAME TO w;",
        "ALTER TABLE w RENAME COLUMN c TO d;",
        "ALTER TABLE w DROP COLUMN b;",
        "ALTER TABLE w ADD COLUMN e int;",
        "ALTER INDEX ui RENAME TO wi;",
        "CREATE FUNCTION tf() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NEW; END $$;",
        "CREATE TRIGGER tr BEFORE INSERT ON w FOR EACH ROW EXECUTE FUNCTION tf();",
        "GRANT SELECT ON w TO PUBLIC;",
        "GRANT SELECT ON ALL TABLES IN SCHEMA public TO PUBLIC;",
        "CREATE VIEW vw AS SELECT a, d FROM w;",
        "DROP TRIGGER tr ON w;",
        "DROP TABLE w CASCADE;",
        "CREATE SEQUENCE s2;",
        "ALTER SEQUENCE s2 INCREMENT 2;",
        "DROP SEQUENCE s2;",
        "CREATE FUNCTION fx(int, text) RETURNS int LANGUAGE sql AS 'SELECT 1';",
        "DROP FUNCTION fx(int, text);",
        "CREATE TYPE mood AS ENUM ('sad', 'ok');",
        "DROP TYPE mood;",
        "CREATE DOMAIN pos AS int CONSTRAINT pos_check CHECK (VALUE > 0);",
        "DROP DOMAIN pos;",
        "CREATE TABLE \"Odd Name\" (\"X y\" int);",
        "DROP TABLE \"Odd Name\";",
        "SELECT what FROM log ORDER BY n;",
    ],
    "inventory_refusals": [
        "CREATE FUNCTION early() RETURNS event_trigger LANGUAGE plpgsql AS $$ DECLARE n int; BEGIN "
        "SELECT count(*) INTO n FROM pg_event_trigger_ddl_commands(); "
        "RAISE NOTICE '% commands %', TG_EVENT, n; "
        "SELECT count(*) INTO n FROM pg_event_trigger_dropped_objects(); END $$;",
        "CREATE EVENT TRIGGER late ON ddl_command_end EXECUTE FUNCTION early();",
        "CREATE TABLE t (a int);",
        "DROP EVENT TRIGGER late;",
        "SELECT count(*) FROM pg_class WHERE relname = 't';",
        "SELECT * FROM pg_event_trigger_ddl_commands();",
        "SELECT * FROM pg_event_trigger_dropped_objects();",
        "SELECT pg_event_trigger_table_rewrite_oid();",
        "SELECT pg_event_trigger_table_rewrite_reason();",
    ],
}


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "tests/sql_library/event_triggers.tsv")
    writes.record(SCRIPTS, "ev_", target, writes.without_context)


if __name__ == "__main__":
    main()
