#!/usr/bin/env python3
"""Runs scripts of CREATE and DROP TRIGGER, their pg_trigger rows and
definition texts, psql's \\d listing, and plpgsql triggers firing around
INSERT, UPDATE, DELETE and COPY FROM through psql on PostgreSQL 15, the way
writes.py does, and writes what psql printed as a table that
tests/sql_library/triggers_test.cpp replays through psql on the engine's
bridge.

Usage: triggers.py [output file]   (default: tests/sql_library/triggers.tsv)

Same needs and output format as writes.py. CONTEXT lines are dropped: they
name PostgreSQL's internals.

Intended differences from PostgreSQL, left out of the scripts and tested in
tests/sql_library/triggers_test.cpp instead:
  - WHEN conditions show in pg_get_triggerdef as written (NEW and OLD
    lower-cased), not deparsed: the plain form wraps them in two pairs of
    parentheses, which is PostgreSQL's text for a condition of one operator
    over columns and constants, the only kind the scripts write.
  - Nesting past the engine's budget ends with 54001 "stack depth limit
    exceeded" and no hint naming max_stack_depth.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import writes  # noqa: E402  (the reference server and psql runner)

LOG = [
    "CREATE TABLE log (n serial, what text);",
]

# A trigger function that logs its TG_ variables and the row it sees, and
# returns NEW (or OLD for a DELETE).
LOGGER = [
    "CREATE FUNCTION logger() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
    "INSERT INTO log (what) VALUES (TG_NAME || ' ' || TG_WHEN || ' ' || TG_LEVEL || ' ' || TG_OP || ' ' || "
    "TG_TABLE_NAME || ' ' || TG_NARGS || coalesce(' ' || TG_ARGV[0], '') || coalesce(' ' || TG_ARGV[1], '') || "
    "CASE WHEN TG_LEVEL = 'ROW' AND TG_OP <> 'INSERT' THEN ' old=' || OLD.a ELSE '' END || "
    "CASE WHEN TG_LEVEL = 'ROW' AND TG_OP <> 'DELETE' THEN ' new=' || NEW.a ELSE '' END); "
    "IF TG_OP = 'DELETE' THEN RETURN OLD; END IF; RETURN NEW; END $$;",
]

SCRIPTS = {
    "definitions": [
        "CREATE TABLE t (a int, b text, c int);",
        "CREATE FUNCTION f() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NEW; END $$;",
        "CREATE TRIGGER b1 BEFORE INSERT ON t FOR EACH ROW EXECUTE FUNCTION f();",
        "CREATE TRIGGER a2 AFTER UPDATE OR DELETE ON t FOR EACH STATEMENT EXECUTE FUNCTION f('x', 'it''s');",
        "CREATE TRIGGER w3 BEFORE UPDATE OF b, c ON t FOR EACH ROW WHEN (new.a > 0) EXECUTE FUNCTION f();",
        "CREATE TRIGGER s4 AFTER INSERT ON t REFERENCING NEW TABLE AS nt FOR EACH STATEMENT EXECUTE FUNCTION f();",
        "CREATE CONSTRAINT TRIGGER c5 AFTER INSERT ON t DEFERRABLE INITIALLY DEFERRED FOR EACH ROW "
        "EXECUTE FUNCTION f();",
        "CREATE CONSTRAINT TRIGGER c6 AFTER UPDATE ON t FOR EACH ROW EXECUTE PROCEDURE f();",
        "CREATE VIEW v AS SELECT * FROM t;",
        "CREATE TRIGGER i6 INSTEAD OF INSERT ON v FOR EACH ROW EXECUTE FUNCTION f();",
        "CREATE TRIGGER t7 BEFORE TRUNCATE ON t EXECUTE FUNCTION f();",
        "SELECT tgname, tgtype, tgenabled, tgisinternal, tgnargs, tgattr, tgargs, tgoldtable, tgnewtable, "
        "tgdeferrable, tginitdeferred, tgconstraint <> 0 AS constrained, tgparentid FROM pg_trigger ORDER BY tgname;",
        "SELECT tgname, pg_get_triggerdef(oid) FROM pg_trigger ORDER BY tgname;",
        "SELECT tgname, pg_get_triggerdef(oid, true) FROM pg_trigger ORDER BY tgname;",
        "SELECT relname, relhastriggers FROM pg_class WHERE relname IN ('t', 'v') ORDER BY 1;",
        "\\d t",
        "CREATE OR REPLACE TRIGGER b1 AFTER INSERT ON t FOR EACH ROW EXECUTE FUNCTION f();",
        "SELECT tgname, tgtype FROM pg_trigger WHERE tgname = 'b1';",
        "DROP TRIGGER a2 ON t;",
        "DROP TRIGGER a2 ON t;",
        "DROP TRIGGER IF EXISTS a2 ON t;",
        "DROP TRIGGER a2 ON nosuch;",
        "SELECT count(*) FROM pg_trigger;",
    ],
    # Every kind of trigger dropped and made again from its own
    # pg_get_triggerdef text comes back with the same text and catalog row.
    "definitions_recreate": [
        "CREATE TABLE \"Mixed\" (a int, b text, \"C d\" int);",
        "CREATE TABLE t (a int PRIMARY KEY, b text);",
        "CREATE TABLE r (a int);",
        "CREATE VIEW v AS SELECT * FROM t;",
        "CREATE TABLE p (a int) PARTITION BY LIST (a);",
        "CREATE TABLE p1 PARTITION OF p FOR VALUES IN (1);",
        "CREATE FUNCTION f() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NEW; END $$;",
        "CREATE TRIGGER \"Odd Name\" BEFORE INSERT OR UPDATE OR DELETE ON \"Mixed\" FOR EACH ROW "
        "EXECUTE FUNCTION f('a b', 'it''s', '');",
        "CREATE TRIGGER u AFTER UPDATE OF b, \"C d\" ON \"Mixed\" FOR EACH ROW "
        "WHEN (old.b IS DISTINCT FROM new.b) EXECUTE FUNCTION f();",
        "CREATE TRIGGER n7 AFTER INSERT ON t REFERENCING NEW TABLE AS \"New rows\" FOR EACH STATEMENT "
        "EXECUTE FUNCTION f();",
        "CREATE TRIGGER n8 AFTER UPDATE ON t REFERENCING OLD TABLE AS o NEW TABLE AS n FOR EACH STATEMENT "
        "EXECUTE PROCEDURE f();",
        "CREATE CONSTRAINT TRIGGER c1 AFTER INSERT OR UPDATE ON t FROM r DEFERRABLE INITIALLY DEFERRED "
        "FOR EACH ROW EXECUTE FUNCTION f();",
        "CREATE CONSTRAINT TRIGGER c2 AFTER DELETE ON t NOT DEFERRABLE FOR EACH ROW WHEN ( OLD.a > 1 ) "
        "EXECUTE FUNCTION f();",
        "CREATE CONSTRAINT TRIGGER c3 AFTER UPDATE ON t DEFERRABLE INITIALLY IMMEDIATE FOR EACH ROW "
        "EXECUTE FUNCTION f('1');",
        "CREATE TRIGGER i1 INSTEAD OF UPDATE OR DELETE ON v FOR EACH ROW EXECUTE FUNCTION f();",
        "CREATE TRIGGER tr BEFORE TRUNCATE ON t EXECUTE FUNCTION f('x');",
        "CREATE TRIGGER pt AFTER INSERT ON p FOR EACH ROW EXECUTE FUNCTION f();",
        "CREATE TABLE defs (tgname name, rel text, def text, pretty text);",
        "INSERT INTO defs SELECT tgname, tgrelid::regclass::text, pg_get_triggerdef(oid), pg_get_triggerdef(oid, true) "
        "FROM pg_trigger;",
        "CREATE TABLE rows_before (tgname name, rel text, tgtype int2, attr text, tgargs bytea, tgdeferrable bool, "
        "tginitdeferred bool, tgoldtable name, tgnewtable name, constrained bool, cloned bool, tgenabled \"char\");",
        "INSERT INTO rows_before SELECT tgname, tgrelid::regclass::text, tgtype, tgattr::text, tgargs, tgdeferrable, "
        "tginitdeferred, tgoldtable, tgnewtable, tgconstrrelid <> 0, tgparentid <> 0, tgenabled FROM pg_trigger;",
        "DO $$ DECLARE r record; BEGIN "
        "FOR r IN SELECT tgname, tgrelid::regclass::text AS rel FROM pg_trigger WHERE tgparentid = 0 LOOP "
        "EXECUTE 'DROP TRIGGER ' || quote_ident(r.tgname) || ' ON ' || r.rel; END LOOP; "
        "FOR r IN SELECT d.def FROM defs d JOIN rows_before b USING (tgname, rel) WHERE NOT b.cloned ORDER BY 1 LOOP "
        "EXECUTE r.def; END LOOP; END $$;",
        "SELECT count(*) FROM pg_trigger;",
        "SELECT d.tgname FROM defs d WHERE NOT EXISTS (SELECT 1 FROM pg_trigger t WHERE t.tgname = d.tgname "
        "AND t.tgrelid::regclass::text = d.rel AND pg_get_triggerdef(t.oid) = d.def AND pg_get_triggerdef(t.oid, true) = d.pretty);",
        "SELECT b.tgname FROM rows_before b WHERE NOT EXISTS (SELECT 1 FROM pg_trigger t WHERE t.tgname = b.tgname "
        "AND t.tgrelid::regclass::text = b.rel AND t.tgtype = b.tgtype AND t.tgattr::text = b.attr AND t.tgargs = b.tgargs "
        "AND t.tgdeferrable = b.tgdeferrable AND t.tginitdeferred = b.tginitdeferred "
        "AND t.tgoldtable IS NOT DISTINCT FROM b.tgoldtable AND t.tgnewtable IS NOT DISTINCT FROM b.tgnewtable "
        "AND (t.tgconstrrelid <> 0) = b.constrained AND (t.tgparentid <> 0) = b.cloned "
        "AND t.tgenabled = b.tgenabled);",
        "SELECT tgname, def, pretty FROM defs WHERE tgname IN ('u', 'c1', 'c2') ORDER BY 1;",
    ],
    "definition_errors": [
        "CREATE TABLE t (a int, b text);",
        "CREATE VIEW v AS SELECT * FROM t;",
        "CREATE MATERIALIZED VIEW m AS SELECT * FROM t;",
        "CREATE FUNCTION f() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NEW; END $$;",
        "CREATE FUNCTION g(int) RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NEW; END $$;",
        "CREATE FUNCTION h(x int) RETURNS int LANGUAGE sql AS 'SELECT 1';",
        "CREATE FUNCTION k() RETURNS int LANGUAGE sql AS 'SELECT 1';",
        "CREATE TRIGGER x BEFORE INSERT ON nosuch FOR EACH ROW EXECUTE FUNCTION f();",
        "CREATE TRIGGER x BEFORE INSERT ON v FOR EACH ROW EXECUTE FUNCTION f();",
        "CREATE TRIGGER x BEFORE INSERT ON v FOR EACH STATEMENT EXECUTE FUNCTION f();",
        "CREATE TRIGGER y AFTER TRUNCATE ON v EXECUTE FUNCTION f();",
        "CREATE TRIGGER y AFTER UPDATE ON v REFERENCING OLD TABLE AS o FOR EACH STATEMENT EXECUTE FUNCTION f();",
        "CREATE TRIGGER x BEFORE INSERT ON m FOR EACH ROW EXECUTE FUNCTION f();",
        "CREATE TRIGGER x INSTEAD OF INSERT ON t FOR EACH ROW EXECUTE FUNCTION f();",
        "CREATE TRIGGER x AFTER TRUNCATE ON t FOR EACH ROW EXECUTE FUNCTION f();",
        "CREATE TRIGGER x INSTEAD OF INSERT ON v EXECUTE FUNCTION f();",
        "CREATE TRIGGER x INSTEAD OF INSERT ON v FOR EACH ROW WHEN (true) EXECUTE FUNCTION f();",
        "CREATE TRIGGER x INSTEAD OF UPDATE OF a ON v FOR EACH ROW EXECUTE FUNCTION f();",
        "CREATE TRIGGER x AFTER INSERT ON t FOR EACH STATEMENT WHEN (new.a > 0) EXECUTE FUNCTION f();",
        "CREATE TRIGGER w AFTER INSERT ON t FOR EACH STATEMENT WHEN (false) EXECUTE FUNCTION f();",
        "CREATE TRIGGER x AFTER INSERT ON t FOR EACH ROW EXECUTE FUNCTION g();",
        "CREATE TRIGGER x AFTER INSERT ON t FOR EACH ROW EXECUTE FUNCTION k();",
        "CREATE TRIGGER x AFTER INSERT ON t FOR EACH ROW EXECUTE FUNCTION nosuch();",
        "CREATE TRIGGER x AFTER INSERT ON t FOR EACH ROW EXECUTE FUNCTION now();",
        "CREATE TRIGGER x AFTER INSERT ON t FOR EACH ROW EXECUTE FUNCTION upper();",
        "CREATE TRIGGER x AFTER UPDATE OF nosuch ON t FOR EACH ROW EXECUTE FUNCTION f();",
        "CREATE TRIGGER x BEFORE UPDATE OR UPDATE OF a ON t FOR EACH ROW EXECUTE FUNCTION f();",
        "CREATE TRIGGER x BEFORE INSERT OR DELETE OR INSERT ON t FOR EACH ROW EXECUTE FUNCTION f();",
        "CREATE TRIGGER x AFTER DELETE OR DELETE",
        "ON t FOR EACH ROW EXECUTE FUNCTION f();",
        "CREATE TRIGGER x BEFORE UPDATE OF a, b, a ON t FOR EACH ROW EXECUTE FUNCTION f();",
        "CREATE TRIGGER x BEFORE INSERT OR UPDATE ON t FOR EACH ROW WHEN (OLD.a <> NEW.a) EXECUTE FUNCTION f();",
        "CREATE TRIGGER x BEFORE DELETE OR UPDATE ON t FOR EACH ROW WHEN (OLD.a <> NEW.a) EXECUTE FUNCTION f();",
        "CREATE TRIGGER ok_del AFTER DELETE ON t FOR EACH ROW WHEN (old.a > 0) EXECUTE FUNCTION f();",
        "CREATE TRIGGER ok_ins AFTER INSERT ON t FOR EACH ROW WHEN (new.a > 0) EXECUTE FUNCTION f();",
        "CREATE TRIGGER x BEFORE INSERT ON t REFERENCING NEW TABLE AS n FOR EACH STATEMENT EXECUTE FUNCTION f();",
        "CREATE TRIGGER x AFTER INSERT OR UPDATE ON t REFERENCING NEW TABLE AS n FOR EACH STATEMENT "
        "EXECUTE FUNCTION f();",
        "CREATE TRIGGER x AFTER UPDATE OF a ON t REFERENCING NEW TABLE AS n FOR EACH STATEMENT EXECUTE FUNCTION f();",
        "CREATE TRIGGER x AFTER INSERT ON t REFERENCING OLD TABLE AS o FOR EACH STATEMENT EXECUTE FUNCTION f();",
        "CREATE TRIGGER x AFTER DELETE ON t REFERENCING NEW TABLE AS n FOR EACH STATEMENT EXECUTE FUNCTION f();",
        "CREATE TRIGGER x AFTER UPDATE ON t REFERENCING OLD TABLE AS n NEW TABLE AS n FOR EACH STATEMENT "
        "EXECUTE FUNCTION f();",
        "CREATE TRIGGER x AFTER INSERT ON t FOR EACH ROW EXECUTE FUNCTION f();",
        "CREATE TRIGGER x AFTER INSERT ON t FOR EACH ROW EXECUTE FUNCTION f();",
        "SELECT count(*) FROM pg_trigger;",
    ],
    "firing_order": LOG + LOGGER + [
        "CREATE TABLE t (a int, b text);",
        "CREATE TRIGGER b BEFORE INSERT ON t FOR EACH ROW EXECUTE FUNCTION logger();",
        "CREATE TRIGGER a BEFORE INSERT ON t FOR EACH ROW EXECUTE FUNCTION logger('one', 'two');",
        "CREATE TRIGGER bs BEFORE INSERT ON t FOR EACH STATEMENT EXECUTE FUNCTION logger();",
        "CREATE TRIGGER ar AFTER INSERT ON t FOR EACH ROW EXECUTE FUNCTION logger();",
        "CREATE FUNCTION counted() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "INSERT INTO log (what) SELECT 'as ' || count(*) || ' ' || sum(a) FROM nt; RETURN NULL; END $$;",
        "CREATE TRIGGER as1 AFTER INSERT ON t REFERENCING NEW TABLE AS nt FOR EACH STATEMENT "
        "EXECUTE FUNCTION counted();",
        "INSERT INTO t VALUES (1, 'x'), (2, 'y'), (3, 'z');",
        "SELECT n, what FROM log ORDER BY n;",
        "SELECT * FROM t ORDER BY a;",
    ],
    "row_changes": LOG + [
        "CREATE TABLE t (a int, b text);",
        "CREATE FUNCTION skip_negative() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "IF NEW.a < 0 THEN RETURN NULL; END IF; NEW.b := upper(NEW.b); RETURN NEW; END $$;",
        "CREATE TRIGGER s BEFORE INSERT OR UPDATE ON t FOR EACH ROW EXECUTE FUNCTION skip_negative();",
        "INSERT INTO t VALUES (1, 'a'), (-1, 'b'), (2, 'c');",
        "INSERT INTO t VALUES (-5, 'q') RETURNING *;",
        "INSERT INTO t VALUES (7, 'r') RETURNING *;",
        "UPDATE t SET a = -a WHERE a = 1;",
        "UPDATE t SET b = 'low' WHERE a = 2;",
        "SELECT * FROM t ORDER BY a;",
        "CREATE FUNCTION keep_old() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "IF OLD.a = 7 THEN RETURN NULL; END IF; RETURN OLD; END $$;",
        "CREATE TRIGGER k BEFORE DELETE ON t FOR EACH ROW EXECUTE FUNCTION keep_old();",
        "DELETE FROM t;",
        "SELECT * FROM t ORDER BY a;",
        "CREATE FUNCTION wrong_shape() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN ROW(1); END $$;",
        "CREATE TRIGGER w BEFORE INSERT ON t FOR EACH ROW EXECUTE FUNCTION wrong_shape();",
        "INSERT INTO t VALUES (9, 'w');",
        "DROP TRIGGER w ON t;",
        "CREATE FUNCTION no_return() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN NULL; END $$;",
        "CREATE TRIGGER nr AFTER INSERT ON t FOR EACH STATEMENT EXECUTE FUNCTION no_return();",
        "INSERT INTO t VALUES (9, 'w');",
        "SELECT * FROM t ORDER BY a;",
    ],
    "when_and_columns": LOG + LOGGER + [
        "CREATE TABLE t (a int, b text, c int);",
        "CREATE TRIGGER pos BEFORE INSERT OR UPDATE ON t FOR EACH ROW WHEN (new.a > 0) EXECUTE FUNCTION logger();",
        "CREATE TRIGGER ofc BEFORE UPDATE OF c ON t FOR EACH ROW EXECUTE FUNCTION logger();",
        "CREATE TRIGGER chg AFTER UPDATE ON t FOR EACH ROW WHEN (old.b IS DISTINCT FROM new.b) "
        "EXECUTE FUNCTION logger();",
        "CREATE TRIGGER never AFTER INSERT ON t FOR EACH STATEMENT WHEN (1 > 2) EXECUTE FUNCTION logger();",
        "CREATE TRIGGER always AFTER INSERT ON t FOR EACH STATEMENT WHEN (2 > 1) EXECUTE FUNCTION logger();",
        "CREATE TRIGGER sofb BEFORE UPDATE OF b ON t FOR EACH STATEMENT EXECUTE FUNCTION logger('of b');",
        "CREATE TRIGGER sofc AFTER UPDATE OF a, c ON t FOR EACH STATEMENT EXECUTE FUNCTION logger('of a c');",
        "INSERT INTO t VALUES (1, 'x', 1), (0, 'y', 2), (NULL, 'z', 3);",
        "UPDATE t SET b = 'changed' WHERE c = 1;",
        "UPDATE t SET c = c WHERE c = 2;",
        "UPDATE t SET b = b WHERE c = 3;",
        "SELECT n, what FROM log ORDER BY n;",
    ],
    "delete_update_statement": LOG + LOGGER + [
        "CREATE TABLE t (a int, b text);",
        "INSERT INTO t VALUES (1, 'x'), (2, 'y'), (3, 'z');",
        "CREATE TRIGGER bd BEFORE DELETE ON t FOR EACH ROW EXECUTE FUNCTION logger();",
        "CREATE TRIGGER ad AFTER DELETE ON t FOR EACH ROW EXECUTE FUNCTION logger();",
        "CREATE TRIGGER au AFTER UPDATE ON t FOR EACH ROW EXECUTE FUNCTION logger();",
        "CREATE TRIGGER su AFTER UPDATE ON t FOR EACH STATEMENT EXECUTE FUNCTION logger('stmt');",
        "CREATE FUNCTION olds() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "INSERT INTO log (what) SELECT 'old ' || string_agg(a::text, ',' ORDER BY a) FROM o; "
        "INSERT INTO log (what) SELECT 'new ' || string_agg(a::text, ',' ORDER BY a) FROM n; RETURN NULL; END $$;",
        "CREATE TRIGGER tu AFTER UPDATE ON t REFERENCING OLD TABLE AS o NEW TABLE AS n FOR EACH STATEMENT "
        "EXECUTE FUNCTION olds();",
        "UPDATE t SET a = a * 10 WHERE a > 1;",
        "UPDATE t SET a = 0 WHERE false;",
        "DELETE FROM t WHERE a = 1;",
        "SELECT n, what FROM log ORDER BY n;",
    ],
    "copy_from": LOG + LOGGER + [
        "CREATE TABLE t (a int, b text);",
        "CREATE TRIGGER br BEFORE INSERT ON t FOR EACH ROW EXECUTE FUNCTION logger();",
        "CREATE TRIGGER ar AFTER INSERT ON t FOR EACH ROW EXECUTE FUNCTION logger();",
        "CREATE TRIGGER bs BEFORE INSERT ON t FOR EACH STATEMENT EXECUTE FUNCTION logger();",
        "CREATE TRIGGER as1 AFTER INSERT ON t FOR EACH STATEMENT EXECUTE FUNCTION logger();",
        "CREATE FUNCTION counted() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "INSERT INTO log (what) SELECT TG_NAME || ' ' || count(*) || ' ' || string_agg(b, ',' ORDER BY a) FROM nt; "
        "RETURN NULL; END $$;",
        "CREATE TRIGGER as2 AFTER INSERT ON t REFERENCING NEW TABLE AS nt FOR EACH STATEMENT EXECUTE FUNCTION counted();",
        "COPY t FROM STDIN;",
        "1\tone",
        "2\ttwo",
        "\\.",
        "SELECT n, what FROM log ORDER BY n;",
    ],
    "partition_clones": LOG + LOGGER + [
        "CREATE TABLE p (a int, b text) PARTITION BY RANGE (a);",
        "CREATE TABLE p1 PARTITION OF p FOR VALUES FROM (0) TO (10);",
        "CREATE TABLE p2 PARTITION OF p FOR VALUES FROM (10) TO (20);",
        "CREATE TRIGGER r BEFORE INSERT ON p FOR EACH ROW EXECUTE FUNCTION logger();",
        "CREATE TRIGGER s AFTER INSERT ON p FOR EACH STATEMENT EXECUTE FUNCTION logger();",
        "SELECT c.relname, t.tgname, t.tgtype, t.tgparentid <> 0 AS cloned FROM pg_trigger t "
        "JOIN pg_class c ON c.oid = t.tgrelid ORDER BY 1, 2;",
        "INSERT INTO p VALUES (1, 'x'), (15, 'y');",
        "INSERT INTO p1 VALUES (2, 'w');",
        "SELECT n, what FROM log ORDER BY n;",
        # The table psql's \d names after a copied trigger's definition.
        "SELECT t.tgname, CASE WHEN t.tgparentid != 0 THEN (SELECT u.tgrelid::regclass FROM pg_trigger u, "
        "pg_partition_ancestors(t.tgrelid) WITH ORDINALITY AS a(relid, depth) WHERE u.tgname = t.tgname "
        "AND u.tgrelid = a.relid AND u.tgparentid = 0 ORDER BY a.depth LIMIT 1) END AS parent "
        "FROM pg_trigger t WHERE t.tgrelid = 'p1'::regclass ORDER BY 1;",
        "SELECT * FROM pg_partition_ancestors('p1');",
        "SELECT * FROM pg_partition_ancestors('p');",
        "SELECT * FROM pg_partition_ancestors('log');",
        "DROP TRIGGER r ON p1;",
        "DROP TRIGGER r ON p;",
        "SELECT count(*) FROM pg_trigger;",
    ],
    "enable_disable": LOG + LOGGER + [
        "CREATE TABLE t (a int);",
        "CREATE TRIGGER x BEFORE INSERT ON t FOR EACH ROW EXECUTE FUNCTION logger();",
        "CREATE TRIGGER y AFTER INSERT ON t FOR EACH ROW EXECUTE FUNCTION logger();",
        "ALTER TABLE t DISABLE TRIGGER x;",
        "INSERT INTO t VALUES (1);",
        "SELECT tgname, tgenabled FROM pg_trigger ORDER BY 1;",
        "\\d t",
        "ALTER TABLE t DISABLE TRIGGER ALL;",
        "INSERT INTO t VALUES (2);",
        "ALTER TABLE t ENABLE TRIGGER USER;",
        "INSERT INTO t VALUES (3);",
        "ALTER TABLE t ENABLE TRIGGER nosuch;",
        "CREATE TABLE p (a int) PARTITION BY LIST (a);",
        "CREATE TABLE p1 PARTITION OF p FOR VALUES IN (4);",
        "CREATE TRIGGER z BEFORE INSERT ON p FOR EACH ROW EXECUTE FUNCTION logger();",
        "ALTER TABLE p DISABLE TRIGGER z;",
        "INSERT INTO p VALUES (4);",
        "SELECT c.relname, t.tgname, t.tgenabled FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid "
        "ORDER BY 1, 2;",
        "SELECT n, what FROM log ORDER BY n;",
    ],
    "conflicts_and_cascades": LOG + LOGGER + [
        "CREATE TABLE t (a int PRIMARY KEY, b text);",
        "CREATE TRIGGER bi BEFORE INSERT ON t FOR EACH ROW EXECUTE FUNCTION logger();",
        "CREATE TRIGGER bu BEFORE UPDATE ON t FOR EACH ROW EXECUTE FUNCTION logger();",
        "CREATE TRIGGER au AFTER UPDATE ON t FOR EACH ROW EXECUTE FUNCTION logger();",
        "CREATE TRIGGER si AFTER INSERT ON t FOR EACH STATEMENT EXECUTE FUNCTION logger();",
        "CREATE TRIGGER su AFTER UPDATE ON t FOR EACH STATEMENT EXECUTE FUNCTION logger();",
        "CREATE TRIGGER sua AFTER UPDATE OF a ON t FOR EACH STATEMENT EXECUTE FUNCTION logger('of a');",
        "CREATE TRIGGER sub BEFORE UPDATE OF b ON t FOR EACH STATEMENT EXECUTE FUNCTION logger('of b');",
        "INSERT INTO t VALUES (1, 'x');",
        "INSERT INTO t VALUES (1, 'y') ON CONFLICT (a) DO UPDATE SET b = excluded.b;",
        "INSERT INTO t VALUES (1, 'z') ON CONFLICT DO NOTHING;",
        "SELECT * FROM t;",
        "CREATE TABLE child (id int, a int REFERENCES t ON DELETE CASCADE);",
        "CREATE TABLE nulled (id int, a int REFERENCES t ON DELETE SET NULL);",
        "INSERT INTO child VALUES (10, 1), (11, 1);",
        "INSERT INTO nulled VALUES (20, 1);",
        "CREATE FUNCTION child_log() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "INSERT INTO log (what) VALUES (TG_NAME || ' ' || TG_WHEN || ' ' || TG_OP || ' ' || TG_TABLE_NAME || "
        "' id=' || OLD.id || coalesce(' a=' || NEW.a, '')); "
        "IF TG_OP = 'DELETE' THEN RETURN OLD; END IF; RETURN NEW; END $$;",
        "CREATE TRIGGER cd BEFORE DELETE ON child FOR EACH ROW EXECUTE FUNCTION child_log();",
        "CREATE TRIGGER cad AFTER DELETE ON child FOR EACH ROW EXECUTE FUNCTION child_log();",
        "CREATE TRIGGER nu AFTER UPDATE ON nulled FOR EACH ROW EXECUTE FUNCTION child_log();",
        "DELETE FROM t WHERE a = 1;",
        "SELECT * FROM child;",
        "SELECT * FROM nulled;",
        "SELECT what FROM log ORDER BY what;",
    ],
    "deferred_constraint_triggers": LOG + [
        "CREATE TABLE t (a int);",
        "CREATE FUNCTION noted() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "INSERT INTO log (what) VALUES (TG_NAME || ' ' || NEW.a); "
        "IF NEW.a < 0 AND TG_NAME = 'd' THEN RAISE EXCEPTION 'negative %', NEW.a; END IF; RETURN NULL; END $$;",
        "CREATE CONSTRAINT TRIGGER d AFTER INSERT ON t DEFERRABLE INITIALLY DEFERRED FOR EACH ROW "
        "EXECUTE FUNCTION noted();",
        "CREATE CONSTRAINT TRIGGER i AFTER INSERT ON t DEFERRABLE INITIALLY IMMEDIATE FOR EACH ROW "
        "EXECUTE FUNCTION noted();",
        "CREATE CONSTRAINT TRIGGER n AFTER INSERT ON t FOR EACH ROW EXECUTE FUNCTION noted();",
        "INSERT INTO t VALUES (1);",
        "BEGIN;",
        "INSERT INTO t VALUES (2);",
        "SAVEPOINT s;",
        "INSERT INTO t VALUES (3);",
        "ROLLBACK TO s;",
        "SELECT what FROM log ORDER BY n;",
        "COMMIT;",
        "SELECT what FROM log ORDER BY n;",
        "BEGIN;",
        "SET CONSTRAINTS ALL DEFERRED;",
        "INSERT INTO t VALUES (4);",
        "SET CONSTRAINTS i IMMEDIATE;",
        "INSERT INTO t VALUES (5);",
        "SELECT what FROM log WHERE what LIKE '%4' OR what LIKE '%5' ORDER BY n;",
        "SET CONSTRAINTS ALL IMMEDIATE;",
        "SELECT what FROM log WHERE what LIKE '%4' OR what LIKE '%5' ORDER BY n;",
        "COMMIT;",
        "BEGIN;",
        "INSERT INTO t VALUES (-1);",
        "COMMIT;",
        "SELECT count(*) FROM t WHERE a < 0;",
        "SELECT count(*) FROM log WHERE what LIKE '%-1';",
        "SET CONSTRAINTS ALL DEFERRED;",
        "BEGIN;",
        "SET CONSTRAINTS n DEFERRED;",
        "ROLLBACK;",
        "BEGIN;",
        "SET CONSTRAINTS nosuch DEFERRED;",
        "ROLLBACK;",
        "CREATE TABLE k (id int PRIMARY KEY);",
        "BEGIN;",
        "SET CONSTRAINTS k_pkey DEFERRED;",
        "ROLLBACK;",
        "BEGIN;",
        "INSERT INTO t VALUES (6);",
        "DROP TRIGGER d ON t;",
        "COMMIT;",
        "SELECT count(*) FROM log;",
    ],
    "execute_privilege": [
        "CREATE ROLE tg_attacher;",
        "CREATE TABLE t (a int);",
        "GRANT TRIGGER, INSERT, SELECT ON t TO tg_attacher;",
        "CREATE FUNCTION f() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NEW; END $$;",
        "REVOKE EXECUTE ON FUNCTION f() FROM PUBLIC;",
        "SET ROLE tg_attacher;",
        "CREATE TRIGGER x BEFORE INSERT ON t FOR EACH ROW EXECUTE FUNCTION f();",
        "RESET ROLE;",
        "GRANT EXECUTE ON FUNCTION f() TO tg_attacher;",
        "SET ROLE tg_attacher;",
        "CREATE TRIGGER x BEFORE INSERT ON t FOR EACH ROW EXECUTE FUNCTION f();",
        "DROP TRIGGER x ON t;",
        "RESET ROLE;",
        "SELECT count(*) FROM pg_trigger;",
    ],
    "summary_counter": [
        "CREATE TABLE items (id int, qty int);",
        "CREATE TABLE totals (n int, qty int);",
        "INSERT INTO totals VALUES (0, 0);",
        "CREATE FUNCTION tally() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "IF TG_OP = 'INSERT' THEN UPDATE totals SET n = n + 1, qty = qty + NEW.qty; "
        "ELSIF TG_OP = 'DELETE' THEN UPDATE totals SET n = n - 1, qty = qty - OLD.qty; "
        "ELSE UPDATE totals SET qty = qty - OLD.qty + NEW.qty; END IF; RETURN NULL; END $$;",
        "CREATE TRIGGER tally AFTER INSERT OR UPDATE OR DELETE ON items FOR EACH ROW EXECUTE FUNCTION tally();",
        "INSERT INTO items SELECT g, g * 2 FROM generate_series(1, 50) g;",
        "UPDATE items SET qty = 0 WHERE id <= 10;",
        "DELETE FROM items WHERE id > 45;",
        "SELECT * FROM totals;",
        "SELECT count(*), sum(qty) FROM items;",
    ],
    "instead_of_views": LOG + LOGGER + [
        "CREATE TABLE base (a int, b text);",
        "INSERT INTO base VALUES (1, 'one'), (2, 'two');",
        "CREATE VIEW v AS SELECT a, b FROM base;",
        "CREATE VIEW agg AS SELECT count(*)::int AS a, max(b) AS b FROM base;",
        "CREATE FUNCTION v_write() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "INSERT INTO log (what) VALUES (TG_NAME || ' ' || TG_WHEN || ' ' || TG_LEVEL || ' ' || TG_OP || ' ' || "
        "TG_TABLE_NAME || coalesce(' old=' || OLD.a, '') || coalesce(' new=' || NEW.a, '')); "
        "IF TG_OP = 'INSERT' THEN INSERT INTO base VALUES (NEW.a, NEW.b); NEW.b := NEW.b || '!'; RETURN NEW; "
        "ELSIF TG_OP = 'UPDATE' THEN UPDATE base SET a = NEW.a, b = NEW.b WHERE a = OLD.a; RETURN NEW; "
        "ELSE DELETE FROM base WHERE a = OLD.a; RETURN OLD; END IF; END $$;",
        "CREATE FUNCTION nothing() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "INSERT INTO log (what) VALUES (TG_NAME || ' ' || TG_OP || ' ' || TG_TABLE_NAME); RETURN NULL; END $$;",
        "INSERT INTO agg VALUES (1, 'x');",
        "CREATE TRIGGER vi INSTEAD OF INSERT OR UPDATE OR DELETE ON v FOR EACH ROW EXECUTE FUNCTION v_write();",
        "CREATE TRIGGER vs BEFORE INSERT OR UPDATE OR DELETE ON v FOR EACH STATEMENT EXECUTE FUNCTION logger();",
        "CREATE TRIGGER vt AFTER INSERT OR UPDATE OR DELETE ON v FOR EACH STATEMENT EXECUTE FUNCTION logger();",
        "INSERT INTO v VALUES (3, 'three') RETURNING *;",
        "INSERT INTO v SELECT a + 10, b FROM base WHERE a < 3 RETURNING a, b;",
        "UPDATE v SET b = upper(b) WHERE a = 2 RETURNING *;",
        "UPDATE v SET b = 'none' WHERE a = 99;",
        "DELETE FROM v WHERE a >= 11 RETURNING *;",
        "SELECT * FROM base ORDER BY a;",
        "CREATE FUNCTION changed() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "IF TG_OP = 'DELETE' THEN OLD.b := 'changed'; RETURN OLD; END IF; NEW.b := 'changed'; RETURN NEW; END $$;",
        "CREATE VIEW c AS SELECT a, b FROM base WHERE a <= 2;",
        "CREATE TRIGGER ca INSTEAD OF UPDATE OR DELETE ON c FOR EACH ROW EXECUTE FUNCTION changed();",
        "UPDATE c SET a = a + 100 RETURNING *;",
        "DELETE FROM c RETURNING *;",
        "CREATE TRIGGER vj INSTEAD OF DELETE ON v FOR EACH ROW EXECUTE FUNCTION nothing();",
        "DELETE FROM v WHERE a = 3;",
        "CREATE TRIGGER ai INSTEAD OF INSERT ON agg FOR EACH ROW EXECUTE FUNCTION nothing();",
        "INSERT INTO agg VALUES (5, 'x') RETURNING *;",
        "UPDATE agg SET b = 'y';",
        "DELETE FROM agg;",
        "CREATE VIEW w AS SELECT a, b FROM base WHERE a < 3;",
        "CREATE TRIGGER wi INSTEAD OF INSERT ON w FOR EACH ROW EXECUTE FUNCTION v_write();",
        "INSERT INTO w VALUES (7, 'seven');",
        "UPDATE w SET b = 'ONE' WHERE a = 1;",
        "CREATE TRIGGER bad INSTEAD OF UPDATE ON w FOR EACH STATEMENT EXECUTE FUNCTION v_write();",
        "CREATE TRIGGER bad INSTEAD OF UPDATE ON w FOR EACH ROW WHEN (OLD.a > 0) EXECUTE FUNCTION v_write();",
        "CREATE TRIGGER bad INSTEAD OF UPDATE OF b ON w FOR EACH ROW EXECUTE FUNCTION v_write();",
        "SELECT * FROM base ORDER BY a;",
        "SELECT n, what FROM log ORDER BY n;",
    ],
    "truncate_triggers": LOG + [
        "CREATE TABLE t (a int);",
        "CREATE TABLE u (a int);",
        "INSERT INTO t VALUES (1), (2);",
        "INSERT INTO u VALUES (3);",
        "CREATE FUNCTION tlog() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "INSERT INTO log (what) VALUES (TG_NAME || ' ' || TG_WHEN || ' ' || TG_LEVEL || ' ' || TG_OP || ' ' || "
        "TG_TABLE_NAME || ' ' || TG_NARGS || ' ' || (NEW IS NULL) || ' t=' || (SELECT count(*) FROM t) || "
        "' u=' || (SELECT count(*) FROM u)); RETURN NULL; END $$;",
        "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "RAISE EXCEPTION 'no truncate of %', TG_TABLE_NAME; END $$;",
        "CREATE TRIGGER tb BEFORE TRUNCATE ON t EXECUTE FUNCTION tlog();",
        "CREATE TRIGGER ta AFTER TRUNCATE ON t FOR EACH STATEMENT EXECUTE FUNCTION tlog();",
        "CREATE TRIGGER ub BEFORE TRUNCATE ON u EXECUTE FUNCTION tlog();",
        "CREATE TRIGGER ua AFTER TRUNCATE OR INSERT ON u EXECUTE FUNCTION tlog('x');",
        "TRUNCATE t, u;",
        "SELECT n, what FROM log ORDER BY n;",
        "INSERT INTO t VALUES (4);",
        "ALTER TABLE t DISABLE TRIGGER tb;",
        "TRUNCATE t;",
        "SELECT n, what FROM log WHERE n > 4 ORDER BY n;",
        "INSERT INTO u VALUES (5);",
        "CREATE TRIGGER ub2 BEFORE TRUNCATE ON u EXECUTE FUNCTION refuse();",
        "TRUNCATE u;",
        "SELECT count(*) FROM u;",
        "BEGIN;",
        "DROP TRIGGER ub2 ON u;",
        "TRUNCATE u;",
        "ROLLBACK;",
        "SELECT count(*) FROM u;",
        "CREATE TRIGGER bad AFTER TRUNCATE ON t FOR EACH ROW EXECUTE FUNCTION tlog();",
        "SELECT tgname, tgtype, pg_get_triggerdef(oid) FROM pg_trigger ORDER BY 1;",
    ],
    "partition_moves": LOG + LOGGER + [
        "CREATE FUNCTION nothing() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NULL; END $$;",
        "CREATE TABLE p (a int, b text) PARTITION BY RANGE (a);",
        "CREATE TABLE p1 PARTITION OF p FOR VALUES FROM (0) TO (10);",
        "CREATE TABLE p2 PARTITION OF p FOR VALUES FROM (10) TO (20);",
        "INSERT INTO p VALUES (1, 'x'), (2, 'y'), (3, 'keep');",
        "CREATE TRIGGER bu BEFORE UPDATE ON p FOR EACH ROW EXECUTE FUNCTION logger();",
        "CREATE TRIGGER bd BEFORE DELETE ON p FOR EACH ROW EXECUTE FUNCTION logger();",
        "CREATE TRIGGER bi BEFORE INSERT ON p FOR EACH ROW EXECUTE FUNCTION logger();",
        "CREATE TRIGGER au AFTER UPDATE ON p FOR EACH ROW EXECUTE FUNCTION logger();",
        "CREATE TRIGGER ad AFTER DELETE ON p FOR EACH ROW EXECUTE FUNCTION logger();",
        "CREATE TRIGGER ai AFTER INSERT ON p FOR EACH ROW EXECUTE FUNCTION logger();",
        "CREATE TRIGGER su AFTER UPDATE ON p FOR EACH STATEMENT EXECUTE FUNCTION logger();",
        "CREATE TRIGGER keep BEFORE DELETE ON p1 FOR EACH ROW WHEN (OLD.b = 'keep') EXECUTE FUNCTION nothing();",
        "UPDATE p SET a = a + 10 WHERE a = 1 RETURNING *;",
        "UPDATE p SET b = 'z' WHERE a = 2;",
        "UPDATE p SET a = 13 WHERE a = 3;",
        "UPDATE p SET a = 25 WHERE a = 2;",
        "INSERT INTO p VALUES (4, 'gone');",
        "CREATE TRIGGER gone BEFORE INSERT ON p2 FOR EACH ROW WHEN (NEW.b = 'gone') EXECUTE FUNCTION nothing();",
        "UPDATE p SET a = 14 WHERE a = 4;",
        "SELECT tableoid::regclass, * FROM p ORDER BY a;",
        "SELECT n, what FROM log ORDER BY n;",
        "CREATE FUNCTION bump() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN NEW.a := NEW.a + 10; RETURN NEW; END $$;",
        "CREATE TRIGGER mover BEFORE INSERT ON p FOR EACH ROW EXECUTE FUNCTION bump();",
        "INSERT INTO p VALUES (5, 'moved');",
        "INSERT INTO p1 VALUES (6, 'moved');",
        "DROP TRIGGER mover ON p;",
        "CREATE TRIGGER own BEFORE INSERT ON p1 FOR EACH ROW EXECUTE FUNCTION bump();",
        "INSERT INTO p VALUES (7, 'moved');",
        "SELECT count(*) FROM p WHERE b = 'moved';",
    ],
    # Every timing, event and level on one table, and INSTEAD OF on a view:
    # which fire, and in which order, for each kind of write.
    "every_timing_event_level": LOG + LOGGER + [
        "CREATE TABLE t (a int);",
        "CREATE VIEW v AS SELECT a FROM t;",
    ] + [
        f"CREATE TRIGGER {w[0]}_{e[0]}_{l[0]} {w} {e} ON t FOR EACH {l} EXECUTE FUNCTION logger();"
        for w in ("BEFORE", "AFTER") for e in ("INSERT", "UPDATE", "DELETE") for l in ("ROW", "STATEMENT")
    ] + [
        "CREATE TRIGGER b_t_s BEFORE TRUNCATE ON t FOR EACH STATEMENT EXECUTE FUNCTION logger();",
        "CREATE TRIGGER a_t_s AFTER TRUNCATE ON t EXECUTE FUNCTION logger();",
        "CREATE TRIGGER i_v_r INSTEAD OF INSERT OR UPDATE OR DELETE ON v FOR EACH ROW EXECUTE FUNCTION logger();",
        "SELECT tgname, tgtype FROM pg_trigger ORDER BY tgname;",
        "INSERT INTO t VALUES (1), (2);",
        "UPDATE t SET a = a * 10;",
        "DELETE FROM t WHERE a = 10;",
        "UPDATE t SET a = 0 WHERE false;",
        "TRUNCATE t;",
        "INSERT INTO v VALUES (5);",
        "UPDATE v SET a = 6;",
        "DELETE FROM v;",
        "SELECT n, what FROM log ORDER BY n;",
    ],
    # Rows a referential action changes open the child's statement: its
    # BEFORE STATEMENT triggers fire once, and after the parent's AFTER
    # STATEMENT triggers its row triggers and AFTER STATEMENT triggers
    # (with the changed rows as transition tables), even when no row matched.
    "cascaded_statement_triggers": LOG + [
        "CREATE TABLE p (a int PRIMARY KEY);",
        "CREATE TABLE c (id int, a int REFERENCES p ON DELETE CASCADE);",
        "CREATE TABLE n (id int, a int REFERENCES p ON DELETE SET NULL);",
        "CREATE FUNCTION lg() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "INSERT INTO log (what) VALUES (TG_NAME || ' ' || TG_WHEN || ' ' || TG_LEVEL || ' ' || TG_OP || ' ' || "
        "TG_TABLE_NAME || CASE WHEN TG_LEVEL = 'ROW' THEN ' id=' || OLD.id ELSE '' END); RETURN NULL; END $$;",
        "CREATE FUNCTION plg() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "INSERT INTO log (what) VALUES (TG_NAME || ' ' || TG_WHEN || ' ' || TG_OP || ' ' || TG_TABLE_NAME); "
        "RETURN NULL; END $$;",
        "CREATE FUNCTION olds() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "INSERT INTO log (what) SELECT TG_NAME || ' old ' || coalesce(string_agg(id::text, ',' ORDER BY id), '-') "
        "FROM o; RETURN NULL; END $$;",
        "CREATE TRIGGER pbs BEFORE DELETE ON p FOR EACH STATEMENT EXECUTE FUNCTION plg();",
        "CREATE TRIGGER pas AFTER DELETE ON p FOR EACH STATEMENT EXECUTE FUNCTION plg();",
        "CREATE TRIGGER cbs BEFORE DELETE ON c FOR EACH STATEMENT EXECUTE FUNCTION lg();",
        "CREATE TRIGGER cas AFTER DELETE ON c FOR EACH STATEMENT EXECUTE FUNCTION lg();",
        "CREATE TRIGGER car AFTER DELETE ON c FOR EACH ROW EXECUTE FUNCTION lg();",
        "CREATE TRIGGER cto AFTER DELETE ON c REFERENCING OLD TABLE AS o FOR EACH STATEMENT EXECUTE FUNCTION olds();",
        "CREATE TRIGGER nbs BEFORE UPDATE ON n FOR EACH STATEMENT EXECUTE FUNCTION lg();",
        "CREATE TRIGGER nto AFTER UPDATE ON n REFERENCING OLD TABLE AS o FOR EACH STATEMENT EXECUTE FUNCTION olds();",
        "INSERT INTO p VALUES (1), (2), (3);",
        "INSERT INTO c VALUES (10, 1), (11, 1), (12, 2);",
        "INSERT INTO n VALUES (20, 1), (21, 3);",
        "DELETE FROM p WHERE a IN (1, 2);",
        "DELETE FROM p WHERE a = 3;",
        "DELETE FROM p;",
        "SELECT n, what FROM log ORDER BY n;",
        "SELECT * FROM n ORDER BY id;",
        # A table that references itself: the rows its cascade deletes are
        # the statement's own, in one transition table.
        "CREATE TABLE s (id int PRIMARY KEY, up int REFERENCES s ON DELETE CASCADE);",
        "CREATE TRIGGER sbs BEFORE DELETE ON s FOR EACH STATEMENT EXECUTE FUNCTION plg();",
        "CREATE TRIGGER sto AFTER DELETE ON s REFERENCING OLD TABLE AS o FOR EACH STATEMENT EXECUTE FUNCTION olds();",
        "INSERT INTO s VALUES (1, NULL), (2, 1), (3, 2), (4, 3);",
        "DELETE FROM log;",
        "DELETE FROM s WHERE id = 1;",
        "SELECT what FROM log ORDER BY n;",
    ],
    # Each referential action's write joins its table's open transition
    # rows, or opens new ones (firing BEFORE STATEMENT again) once a trigger
    # has read them: an AFTER ROW trigger with a transition table splits a
    # cascade's rows by the order its events fire in.
    "transition_tables_by_cascade": LOG + [
        "CREATE FUNCTION olds() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "INSERT INTO log (what) SELECT TG_NAME || ' ' || TG_LEVEL || ' old ' || "
        "coalesce(string_agg(o::text, ',' ORDER BY o::text), '-') FROM o; RETURN NULL; END $$;",
        "CREATE FUNCTION pairs() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "INSERT INTO log (what) SELECT TG_NAME || ' ' || TG_LEVEL || ' ' || "
        "(SELECT coalesce(string_agg(o::text, ',' ORDER BY o::text), '-') FROM o) || ' -> ' || "
        "(SELECT coalesce(string_agg(nw::text, ',' ORDER BY nw::text), '-') FROM nw); RETURN NULL; END $$;",
        "CREATE FUNCTION bs() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "INSERT INTO log (what) VALUES (TG_NAME || ' ' || TG_OP || ' ' || TG_TABLE_NAME); RETURN NULL; END $$;",
        "CREATE TABLE s (id int PRIMARY KEY, up int REFERENCES s ON DELETE CASCADE);",
        "CREATE TRIGGER sb BEFORE DELETE ON s FOR EACH STATEMENT EXECUTE FUNCTION bs();",
        "CREATE TRIGGER sr AFTER DELETE ON s REFERENCING OLD TABLE AS o FOR EACH ROW EXECUTE FUNCTION olds();",
        "CREATE TRIGGER ss AFTER DELETE ON s REFERENCING OLD TABLE AS o FOR EACH STATEMENT EXECUTE FUNCTION olds();",
        "INSERT INTO s VALUES (1, NULL), (2, 1), (3, 2), (4, 3), (5, 4), (6, 5);",
        "DELETE FROM s WHERE id = 1;",
        "INSERT INTO s VALUES (1, NULL), (2, 1), (3, 1), (4, 2), (5, 3), (6, 4), (7, 2);",
        "DELETE FROM s WHERE id = 1;",
        "DROP TRIGGER sr ON s;",
        "INSERT INTO s VALUES (1, NULL), (2, 1), (3, 2), (4, 3);",
        "DELETE FROM s WHERE id = 1;",
        "SELECT n, what FROM log ORDER BY n;",
        "DELETE FROM log;",
        # Three tables, each level's rows in its own table's transition rows.
        "CREATE TABLE p (a int PRIMARY KEY);",
        "CREATE TABLE c (a int PRIMARY KEY REFERENCES p ON DELETE CASCADE ON UPDATE CASCADE);",
        "CREATE TABLE g (id int, a int REFERENCES c ON DELETE CASCADE ON UPDATE CASCADE);",
        "CREATE TRIGGER cb BEFORE DELETE OR UPDATE ON c FOR EACH STATEMENT EXECUTE FUNCTION bs();",
        "CREATE TRIGGER cr AFTER DELETE ON c REFERENCING OLD TABLE AS o FOR EACH ROW EXECUTE FUNCTION olds();",
        "CREATE TRIGGER cs AFTER DELETE ON c REFERENCING OLD TABLE AS o FOR EACH STATEMENT EXECUTE FUNCTION olds();",
        "CREATE TRIGGER cu AFTER UPDATE ON c REFERENCING OLD TABLE AS o NEW TABLE AS nw "
        "FOR EACH STATEMENT EXECUTE FUNCTION pairs();",
        "CREATE TRIGGER gb BEFORE DELETE OR UPDATE ON g FOR EACH STATEMENT EXECUTE FUNCTION bs();",
        "CREATE TRIGGER gs AFTER DELETE ON g REFERENCING OLD TABLE AS o FOR EACH STATEMENT EXECUTE FUNCTION olds();",
        "CREATE TRIGGER gu AFTER UPDATE ON g REFERENCING OLD TABLE AS o NEW TABLE AS nw "
        "FOR EACH ROW EXECUTE FUNCTION pairs();",
        "INSERT INTO p VALUES (1), (2), (3);",
        "INSERT INTO c VALUES (1), (2), (3);",
        "INSERT INTO g VALUES (10, 1), (11, 1), (20, 2), (30, 3);",
        "UPDATE p SET a = a + 100 WHERE a < 3;",
        "DELETE FROM p WHERE a > 100;",
        "SELECT n, what FROM log ORDER BY n;",
        "SELECT * FROM g ORDER BY id;",
        "DELETE FROM log;",
        # SET NULL and SET DEFAULT write UPDATE rows of the child.
        "CREATE TABLE q (a int PRIMARY KEY);",
        "CREATE TABLE qn (id int, a int REFERENCES q ON DELETE SET NULL);",
        "CREATE TABLE qd (id int, a int DEFAULT 0 REFERENCES q ON DELETE SET DEFAULT);",
        "CREATE TRIGGER qnb BEFORE UPDATE ON qn FOR EACH STATEMENT EXECUTE FUNCTION bs();",
        "CREATE TRIGGER qnr AFTER UPDATE ON qn REFERENCING OLD TABLE AS o NEW TABLE AS nw "
        "FOR EACH ROW EXECUTE FUNCTION pairs();",
        "CREATE TRIGGER qns AFTER UPDATE ON qn REFERENCING OLD TABLE AS o NEW TABLE AS nw "
        "FOR EACH STATEMENT EXECUTE FUNCTION pairs();",
        "CREATE TRIGGER qds AFTER UPDATE ON qd REFERENCING OLD TABLE AS o NEW TABLE AS nw "
        "FOR EACH STATEMENT EXECUTE FUNCTION pairs();",
        "INSERT INTO q VALUES (0), (1), (2);",
        "INSERT INTO qn VALUES (1, 1), (2, 2), (3, 2);",
        "INSERT INTO qd VALUES (1, 1), (2, 2);",
        "DELETE FROM q WHERE a > 0;",
        "SELECT n, what FROM log ORDER BY n;",
    ],
    # A row's referential actions fire in name order among its AFTER ROW
    # triggers; a partitioned child's statement trigger reads the rows every
    # partition lost; a failing action ends the statement after the earlier
    # rows' triggers.
    "cascade_event_order": LOG + [
        "CREATE FUNCTION lg() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "INSERT INTO log (what) VALUES (TG_NAME || ' ' || TG_WHEN || ' ' || TG_LEVEL || ' ' || TG_OP || ' ' || "
        "TG_TABLE_NAME || CASE WHEN TG_LEVEL = 'ROW' AND TG_OP <> 'INSERT' THEN ' ' || OLD::text ELSE '' END); "
        "RETURN NULL; END $$;",
        "CREATE FUNCTION olds() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "INSERT INTO log (what) SELECT TG_NAME || ' old ' || coalesce(string_agg(o::text, ',' ORDER BY o::text), '-') "
        "FROM o; RETURN NULL; END $$;",
        "CREATE TABLE p (a int PRIMARY KEY);",
        "CREATE TABLE c (id int, a int REFERENCES p ON DELETE CASCADE ON UPDATE CASCADE);",
        "CREATE TRIGGER par AFTER DELETE OR UPDATE ON p FOR EACH ROW EXECUTE FUNCTION lg();",
        'CREATE TRIGGER "A_par" AFTER DELETE ON p FOR EACH ROW EXECUTE FUNCTION lg();',
        "CREATE TRIGGER pas AFTER DELETE ON p FOR EACH STATEMENT EXECUTE FUNCTION lg();",
        "CREATE TRIGGER cbs BEFORE DELETE ON c FOR EACH STATEMENT EXECUTE FUNCTION lg();",
        "CREATE TRIGGER car AFTER DELETE ON c FOR EACH ROW EXECUTE FUNCTION lg();",
        "CREATE TRIGGER cas AFTER DELETE ON c REFERENCING OLD TABLE AS o FOR EACH STATEMENT EXECUTE FUNCTION olds();",
        "INSERT INTO p VALUES (1), (2), (3);",
        "INSERT INTO c VALUES (10, 1), (11, 1), (20, 2), (30, 3);",
        "DELETE FROM p WHERE a < 3;",
        "INSERT INTO p VALUES (3) ON CONFLICT (a) DO UPDATE SET a = 100;",
        "SELECT * FROM c ORDER BY id;",
        "CREATE TABLE r (a int PRIMARY KEY);",
        "CREATE TABLE rc (a int REFERENCES r ON DELETE RESTRICT);",
        "CREATE TRIGGER rr AFTER DELETE ON r FOR EACH ROW EXECUTE FUNCTION lg();",
        "INSERT INTO r VALUES (1), (2);",
        "INSERT INTO rc VALUES (2);",
        "DELETE FROM r;",
        "CREATE TABLE pp (a int PRIMARY KEY);",
        "CREATE TABLE pc (id int, a int REFERENCES pp ON DELETE CASCADE) PARTITION BY RANGE (id);",
        "CREATE TABLE pc1 PARTITION OF pc FOR VALUES FROM (0) TO (100);",
        "CREATE TABLE pc2 PARTITION OF pc FOR VALUES FROM (100) TO (200);",
        "CREATE TRIGGER pcs AFTER DELETE ON pc REFERENCING OLD TABLE AS o FOR EACH STATEMENT EXECUTE FUNCTION olds();",
        "CREATE TRIGGER pcb BEFORE DELETE ON pc FOR EACH STATEMENT EXECUTE FUNCTION lg();",
        "INSERT INTO pp VALUES (1), (2);",
        "INSERT INTO pc VALUES (10, 1), (150, 1), (20, 2);",
        "DELETE FROM pp WHERE a = 1;",
        "SELECT n, what FROM log ORDER BY n;",
    ],
    # An action writes only its key's columns: UPDATE OF statement triggers
    # of other columns do not fire for it, and the last write to a table's
    # open transition rows decides which of them fire at the end.
    "cascade_update_of_columns": LOG + [
        "CREATE FUNCTION lg() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "INSERT INTO log (what) VALUES (TG_NAME || ' ' || TG_WHEN || ' ' || TG_OP || ' ' || TG_TABLE_NAME); "
        "RETURN NULL; END $$;",
        "CREATE TABLE p (a int PRIMARY KEY);",
        "CREATE TABLE c (id int, a int REFERENCES p ON UPDATE CASCADE ON DELETE SET NULL, b int);",
        "CREATE TRIGGER cua AFTER UPDATE OF a ON c FOR EACH STATEMENT EXECUTE FUNCTION lg();",
        "CREATE TRIGGER cub AFTER UPDATE OF b ON c FOR EACH STATEMENT EXECUTE FUNCTION lg();",
        "CREATE TRIGGER cuab BEFORE UPDATE OF b ON c FOR EACH STATEMENT EXECUTE FUNCTION lg();",
        "CREATE TRIGGER cuaa BEFORE UPDATE OF a ON c FOR EACH STATEMENT EXECUTE FUNCTION lg();",
        "INSERT INTO p VALUES (1), (2);",
        "INSERT INTO c VALUES (1, 1, 0), (2, 2, 0);",
        "UPDATE p SET a = 10 WHERE a = 1;",
        "DELETE FROM p WHERE a = 2;",
        "CREATE TABLE t (a int PRIMARY KEY, b int REFERENCES t ON UPDATE CASCADE, c int);",
        "CREATE TRIGGER tc AFTER UPDATE OF c ON t FOR EACH STATEMENT EXECUTE FUNCTION lg();",
        "CREATE TRIGGER tb AFTER UPDATE OF b ON t FOR EACH STATEMENT EXECUTE FUNCTION lg();",
        "CREATE TRIGGER tbb BEFORE UPDATE OF b ON t FOR EACH STATEMENT EXECUTE FUNCTION lg();",
        "CREATE TRIGGER tcb BEFORE UPDATE OF c ON t FOR EACH STATEMENT EXECUTE FUNCTION lg();",
        "INSERT INTO t VALUES (1, NULL, 0), (2, 1, 0);",
        "UPDATE t SET a = a + 10, c = 1 WHERE a = 1;",
        "SELECT n, what FROM log ORDER BY n;",
        "SELECT * FROM t ORDER BY a;",
        # An UPDATE's keys to its own table are checked row by row with the
        # row's actions, before the row's AFTER ROW triggers fire.
        "CREATE FUNCTION say() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "RAISE NOTICE '% % %', TG_NAME, TG_LEVEL, TG_OP; RETURN NULL; END $$;",
        "CREATE TABLE o (id int PRIMARY KEY, ref int REFERENCES o ON UPDATE CASCADE);",
        "CREATE TRIGGER os AFTER UPDATE ON o FOR EACH STATEMENT EXECUTE FUNCTION say();",
        "CREATE TRIGGER orow AFTER UPDATE ON o FOR EACH ROW EXECUTE FUNCTION say();",
        "INSERT INTO o VALUES (1, NULL), (2, 1);",
        "UPDATE o SET id = id + 10, ref = CASE WHEN id = 2 THEN 1 END;",
        "UPDATE o SET ref = 99;",
        "UPDATE o SET id = id + 10, ref = CASE WHEN id = 11 THEN 12 END;",
        "SELECT * FROM o ORDER BY id;",
    ],
    # One function behind two statement triggers of one statement reads
    # each firing's own transition table.
    "shared_transition_function": [
        "CREATE TABLE k (id int PRIMARY KEY, v text);",
        "CREATE TABLE klog (n serial, what text);",
        "CREATE FUNCTION news() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "INSERT INTO klog (what) SELECT TG_NAME || ' ' || coalesce(string_agg(id || ':' || v, ',' ORDER BY id), '-') "
        "FROM nt; RETURN NULL; END $$;",
        "CREATE TRIGGER ki AFTER INSERT ON k REFERENCING NEW TABLE AS nt FOR EACH STATEMENT EXECUTE FUNCTION news();",
        "CREATE TRIGGER ku AFTER UPDATE ON k REFERENCING NEW TABLE AS nt FOR EACH STATEMENT EXECUTE FUNCTION news();",
        "INSERT INTO k VALUES (1, 'a');",
        "INSERT INTO k VALUES (1, 'b'), (2, 'c') ON CONFLICT (id) DO UPDATE SET v = excluded.v;",
        "SELECT n, what FROM klog ORDER BY n;",
    ],
    # A trigger may not change the shape of the table whose write fires it:
    # the write goes on with the rows it has.
    "ddl_in_triggers": [
        "CREATE TABLE t (a int, b int);",
        "CREATE TABLE other (a int);",
        "CREATE FUNCTION add_column() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "ALTER TABLE t ADD COLUMN c int DEFAULT 7; RETURN NEW; END $$;",
        "CREATE TRIGGER x BEFORE INSERT ON t FOR EACH ROW EXECUTE FUNCTION add_column();",
        "INSERT INTO t VALUES (1, 2);",
        "CREATE OR REPLACE FUNCTION add_column() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "ALTER TABLE t DROP COLUMN b; RETURN NEW; END $$;",
        "INSERT INTO t VALUES (1, 2);",
        "CREATE OR REPLACE FUNCTION add_column() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "CREATE INDEX ON t (b); RETURN NEW; END $$;",
        "INSERT INTO t VALUES (1, 2);",
        "CREATE OR REPLACE FUNCTION add_column() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "TRUNCATE t; RETURN NULL; END $$;",
        "DROP TRIGGER x ON t;",
        "INSERT INTO t VALUES (1, 2);",
        "CREATE TRIGGER y AFTER UPDATE ON t FOR EACH ROW EXECUTE FUNCTION add_column();",
        "UPDATE t SET b = 3;",
        "CREATE OR REPLACE FUNCTION add_column() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "DROP TABLE t; RETURN NULL; END $$;",
        "UPDATE t SET b = 4;",
        "CREATE OR REPLACE FUNCTION add_column() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "ALTER TABLE other ADD COLUMN z int; INSERT INTO other VALUES (NEW.a, 9); RETURN NULL; END $$;",
        "UPDATE t SET b = 5;",
        "SELECT * FROM t;",
        "SELECT * FROM other;",
        "ALTER TABLE t ADD COLUMN d int;",
        "SELECT * FROM t;",
    ],
    "row_comparisons": LOG + [
        "CREATE TABLE t (a int, b text, c text);",
        "CREATE FUNCTION cmp() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "INSERT INTO log (what) VALUES (TG_NAME || ' ' || NEW.a || ' eq=' || "
        "coalesce((row(old.*) = row(new.*))::text, 'null') || ' distinct=' || "
        "(row(old.*) IS DISTINCT FROM row(new.*))); RETURN NEW; END $$;",
        "CREATE TRIGGER any_change BEFORE UPDATE ON t FOR EACH ROW WHEN (OLD.* IS DISTINCT FROM NEW.*) "
        "EXECUTE FUNCTION cmp();",
        "CREATE TRIGGER every AFTER UPDATE ON t FOR EACH ROW EXECUTE FUNCTION cmp();",
        "INSERT INTO t VALUES (1, 'x', 'y'), (2, 'z', NULL);",
        "UPDATE t SET c = 'y';",
        "UPDATE t SET c = NULL;",
        "UPDATE t SET c = NULL;",
        "SELECT n, what FROM log ORDER BY n;",
        "SELECT t.*, t.* IS NULL AS all_null, row(t.*) AS r, row(t.*, 0) FROM t ORDER BY a;",
        "SELECT pg_get_triggerdef(oid, true) FROM pg_trigger WHERE tgname = 'any_change';",
    ],
    "whole_rows": [
        "CREATE TABLE t (a int, b text);",
        "CREATE TABLE audit (op text, a int, b text);",
        "CREATE TABLE copy (a int, b text);",
        "CREATE TABLE j (n serial, what text);",
        "CREATE FUNCTION aud() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "IF TG_OP <> 'DELETE' THEN INSERT INTO copy SELECT NEW.*; INSERT INTO copy SELECT (NEW).*; "
        "INSERT INTO j (what) VALUES (row_to_json(NEW)::text), (to_jsonb(NEW)::text), (NEW::text), "
        "((NEW).b); END IF; "
        "IF TG_OP <> 'INSERT' THEN INSERT INTO audit SELECT TG_OP, (OLD).*; INSERT INTO audit SELECT 'old', OLD.*; "
        "INSERT INTO j (what) VALUES (row_to_json(OLD)::text), ((NEW IS DISTINCT FROM OLD)::text); END IF; "
        "RETURN NULL; END $$;",
        "CREATE TRIGGER aud AFTER INSERT OR UPDATE OR DELETE ON t FOR EACH ROW EXECUTE FUNCTION aud();",
        "INSERT INTO t VALUES (1, 'x'), (2, NULL);",
        "UPDATE t SET b = 'y' WHERE a = 1;",
        "UPDATE t SET b = b WHERE a = 2;",
        "DELETE FROM t WHERE a = 2;",
        "SELECT * FROM copy ORDER BY a, b;",
        "SELECT * FROM audit ORDER BY op, a;",
        "SELECT n, what FROM j ORDER BY n;",
    ],
    "when_new_system_column": [
        "CREATE TABLE trg (a int);",
        "CREATE FUNCTION tf() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE NOTICE 'fired % %', TG_NAME, TG_OP; RETURN NEW; END $$;",
        "CREATE TRIGGER t1 BEFORE INSERT OR UPDATE ON trg FOR EACH ROW WHEN (NEW.tableoid <> 0) EXECUTE FUNCTION tf();",
        "CREATE TRIGGER t2 BEFORE UPDATE ON trg FOR EACH ROW WHEN (new.ctid IS NOT NULL) EXECUTE FUNCTION tf();",
        "CREATE TRIGGER t3 BEFORE UPDATE ON trg FOR EACH ROW WHEN (OLD.a <> NEW.a) EXECUTE FUNCTION tf();",
        "CREATE TRIGGER t4 AFTER INSERT ON trg FOR EACH ROW WHEN (NEW.a IS NOT NULL) EXECUTE FUNCTION tf();",
        "CREATE TRIGGER t5 BEFORE INSERT ON trg FOR EACH ROW WHEN (NEW.a > 0) EXECUTE FUNCTION tf();",
        "CREATE TRIGGER t6 AFTER INSERT OR UPDATE ON trg FOR EACH ROW WHEN (NEW.tableoid = 'trg'::regclass) "
        "EXECUTE FUNCTION tf();",
        "CREATE TRIGGER t7 AFTER UPDATE ON trg FOR EACH ROW WHEN (OLD.tableoid <> NEW.tableoid) EXECUTE FUNCTION tf();",
        "INSERT INTO trg VALUES (1);",
        "UPDATE trg SET a = 2;",
        "SELECT tgname FROM pg_trigger WHERE tgrelid = 'trg'::regclass ORDER BY tgname;",
    ],
    # A trigger depends on its function: DROP FUNCTION refuses without
    # CASCADE and changes nothing; CASCADE takes the triggers (a partition's
    # clones with their parent's); a dropped table's triggers hold nothing.
    "function_dependents": [
        "CREATE TABLE x (a int, e text);",
        "CREATE VIEW xv AS SELECT * FROM x;",
        "CREATE TABLE pt (a int) PARTITION BY RANGE (a);",
        "CREATE TABLE pt_1 PARTITION OF pt FOR VALUES FROM (0) TO (1000);",
        "CREATE FUNCTION fb() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN NEW.e := 'b'; RETURN NEW; END $$;",
        "CREATE FUNCTION fn() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE NOTICE '% %', TG_NAME, TG_TABLE_NAME; "
        "RETURN NULL; END $$;",
        "CREATE TRIGGER tb BEFORE INSERT ON x FOR EACH ROW EXECUTE FUNCTION fb();",
        "CREATE TRIGGER ti INSTEAD OF INSERT ON xv FOR EACH ROW EXECUTE FUNCTION fn();",
        "CREATE TRIGGER tp AFTER INSERT ON pt FOR EACH ROW EXECUTE FUNCTION fn();",
        "CREATE TRIGGER ts AFTER INSERT ON x FOR EACH STATEMENT EXECUTE FUNCTION fn();",
        "DROP FUNCTION fb();",
        "DROP FUNCTION fn();",
        "DROP FUNCTION fn() RESTRICT;",
        "INSERT INTO x VALUES (1);",
        "INSERT INTO xv VALUES (2);",
        "INSERT INTO pt VALUES (3);",
        "BEGIN;",
        "DROP TABLE x CASCADE;",
        "DROP FUNCTION fb();",
        "ROLLBACK;",
        "DROP FUNCTION fn() CASCADE;",
        "SELECT tgname FROM pg_trigger WHERE tgrelid IN ('x'::regclass, 'pt'::regclass, 'pt_1'::regclass) ORDER BY 1;",
        "INSERT INTO pt VALUES (4);",
        "DROP TRIGGER tb ON x;",
        "DROP FUNCTION fb();",
        "INSERT INTO x VALUES (5);",
        "SELECT * FROM x ORDER BY a;",
    ],
}


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "tests/sql_library/triggers.tsv")
    writes.record(SCRIPTS, "tg_", target, writes.without_context)


if __name__ == "__main__":
    main()
