#!/usr/bin/env python3
"""Runs scripts of INSERT, UPDATE and DELETE through automatically updatable
views, with WITH [LOCAL|CASCADED] CHECK OPTION and the refusals of views that
cannot be written, through psql on PostgreSQL 15, the way writes.py does, and
writes what psql printed as a table that tests/sql_library/views_test.cpp
replays through psql on the engine's bridge.

Usage: updatable_views.py [output file]
       (default: tests/sql_library/updatable_views.tsv)

Same needs and output format as writes.py.

Intended differences from PostgreSQL, left out of the scripts:
  - Rules are not stored, so no script writes through a view that has one.
  - information_schema reports a view as updatable and insertable into
    when it passes the updatability rules, also when none of its columns
    is a plain base column; PostgreSQL 15 then reports NO. The scripts
    make no such view.
  - A view whose FROM item renames its columns (FROM t AS q (x, y)) is
    refused as not selecting from a single table; PostgreSQL 15 writes
    through it.
  - In a subquery of a write through a view, an unqualified name that a
    FROM function (or another item whose columns the statement does not
    show) might take, and that the view reads otherwise than its base
    relation (a renamed or computed view column, a hidden base column), is
    refused (0A000); PostgreSQL 15 resolves it.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import writes  # noqa: E402  (the reference server and psql runner)

SCRIPTS = {
    "simple": [
        "CREATE TABLE t (id int PRIMARY KEY, a int DEFAULT 7, b text DEFAULT 'd');",
        "CREATE VIEW v AS SELECT id, a, b || '!' AS loud FROM t WHERE a > 0;",
        "INSERT INTO t VALUES (1, 1, 'x'), (2, -1, 'y'), (3, 5, 'z');",
        "INSERT INTO v (id) VALUES (4);",
        "INSERT INTO v VALUES (5, -3);",
        "INSERT INTO v VALUES (6, 1, 'no');",
        "INSERT INTO v (id, loud) VALUES (6, 'no');",
        "INSERT INTO v SELECT 6, 1, 'q';",
        "INSERT INTO v (nosuch) VALUES (1);",
        "UPDATE v SET a = a + 10 WHERE id < 3 RETURNING *;",
        "UPDATE v SET loud = 'x';",
        "UPDATE v SET a = 0 WHERE loud = 'z!';",
        "DELETE FROM v WHERE id = 2;",
        "DELETE FROM v WHERE a = 7 RETURNING id, loud;",
        "INSERT INTO v (id, a) VALUES (8, 2) RETURNING *;",
        "INSERT INTO v AS w (id) VALUES (9) RETURNING w.id, w.a;",
        "SELECT * FROM t ORDER BY id;",
        "SELECT * FROM v ORDER BY id;",
    ],
    "defaults_and_conflicts": [
        "CREATE TABLE k (id int PRIMARY KEY, n int DEFAULT 3, note text);",
        "CREATE VIEW kv AS SELECT note, id FROM k;",
        "INSERT INTO kv DEFAULT VALUES;",
        "INSERT INTO kv VALUES ('first', 1);",
        "INSERT INTO kv VALUES ('again', 1) ON CONFLICT (id) DO UPDATE SET note = excluded.note RETURNING *;",
        "INSERT INTO kv VALUES ('skip', 1) ON CONFLICT (id) DO NOTHING;",
        "CREATE VIEW kstar AS SELECT * FROM k WHERE n > 2;",
        "INSERT INTO kstar VALUES (2, 4, 'star') RETURNING *;",
        "UPDATE kstar SET note = 'upd' WHERE id = 2 RETURNING note;",
        "SELECT * FROM k ORDER BY id;",
    ],
    "refusals": [
        "CREATE TABLE t (a int, b int);",
        "CREATE TABLE u (a int);",
        "CREATE VIEW vd AS SELECT DISTINCT a FROM t;",
        "CREATE VIEW vg AS SELECT a FROM t GROUP BY a;",
        "CREATE VIEW vh AS SELECT 1 AS one FROM t HAVING count(*) > 0;",
        "CREATE VIEW vl AS SELECT a FROM t LIMIT 1;",
        "CREATE VIEW vo AS SELECT a FROM t OFFSET 1;",
        "CREATE VIEW vw AS WITH w AS (SELECT a FROM t) SELECT a FROM w;",
        "CREATE VIEW vu AS SELECT a FROM t UNION SELECT a FROM u;",
        "CREATE VIEW vj AS SELECT t.a FROM t JOIN u ON t.a = u.a;",
        "CREATE VIEW v2 AS SELECT t.a FROM t, u;",
        "CREATE VIEW vf AS SELECT g FROM generate_series(1, 3) g;",
        "CREATE VIEW va AS SELECT sum(a) AS s FROM t;",
        "CREATE VIEW vs AS SELECT generate_series(1, a) AS g FROM t;",
        "CREATE VIEW vv AS VALUES (1), (2);",
        "INSERT INTO vd VALUES (1);",
        "UPDATE vg SET a = 1;",
        "DELETE FROM vh;",
        "INSERT INTO vl VALUES (1);",
        "DELETE FROM vo;",
        "UPDATE vw SET a = 1;",
        "INSERT INTO vu VALUES (1);",
        "DELETE FROM vj;",
        "UPDATE v2 SET a = 1;",
        "INSERT INTO vf VALUES (1);",
        "UPDATE va SET s = 1;",
        "DELETE FROM vs;",
        "INSERT INTO vv VALUES (1);",
        "SELECT count(*) FROM t;",
    ],
    "check_options": [
        "CREATE TABLE t (a int, b int);",
        "CREATE VIEW vbase AS SELECT a, b FROM t WHERE a > 0;",
        "CREATE VIEW vlocal AS SELECT a, b FROM vbase WHERE b < 10 WITH LOCAL CHECK OPTION;",
        "CREATE VIEW vcasc AS SELECT a, b FROM vbase WHERE b < 10 WITH CASCADED CHECK OPTION;",
        "CREATE VIEW vplain AS SELECT a, b FROM t WHERE a > 0 WITH CHECK OPTION;",
        "INSERT INTO vlocal VALUES (-1, 1);",
        "INSERT INTO vlocal VALUES (1, 20);",
        "INSERT INTO vcasc VALUES (-2, 1);",
        "INSERT INTO vcasc VALUES (2, 20);",
        "INSERT INTO vcasc VALUES (3, 3);",
        "INSERT INTO vplain VALUES (NULL, 1);",
        "INSERT INTO vplain VALUES (4, 4);",
        "UPDATE vcasc SET a = -a WHERE a = 3;",
        "UPDATE vlocal SET b = 50 WHERE a = 3;",
        "UPDATE vplain SET a = 0 WHERE a = 4;",
        "UPDATE vplain SET b = 40 WHERE a = 4 RETURNING *;",
        "SELECT * FROM t ORDER BY a;",
    ],
    # A check option tests the row that is written: a proposed row that
    # meets a conflict is not tested, the inserted or updated row is.
    # In DO UPDATE, excluded names the view's columns, renamed, reordered or
    # computed, read from the proposed row; excluded.* is the view's row.
    "conflicts_read_view_columns": [
        "CREATE TABLE s (id int PRIMARY KEY, x int, y int);",
        "CREATE VIEW sv AS SELECT id, y AS x, x AS y, x + y AS total FROM s;",
        "INSERT INTO sv VALUES (1, 10, 20);",
        "INSERT INTO sv VALUES (1, 1, 2) ON CONFLICT (id) DO UPDATE SET x = excluded.x + 100, y = excluded.y * 10 RETURNING *;",
        "INSERT INTO sv VALUES (1, 5, 6) ON CONFLICT (id) DO UPDATE SET x = -1 WHERE excluded.x > 5;",
        "INSERT INTO sv VALUES (1, 6, 5) ON CONFLICT (id) DO UPDATE SET x = excluded.total WHERE excluded.x > 5 RETURNING *;",
        "INSERT INTO sv AS w VALUES (1, 7, 8) ON CONFLICT (id) DO UPDATE SET y = w.y + excluded.x RETURNING *;",
        "INSERT INTO sv VALUES (1, 1, 1) ON CONFLICT (id) DO UPDATE SET x = excluded.nosuch;",
        "CREATE VIEW sv2 AS SELECT x AS q, id FROM sv;",
        "INSERT INTO sv2 VALUES (3, 1) ON CONFLICT (id) DO UPDATE SET q = excluded.q * 2 RETURNING *;",
        "SELECT * FROM s ORDER BY id;",
        "CREATE TABLE h (id int PRIMARY KEY, secret text, shown text);",
        "CREATE VIEW hv AS SELECT shown AS label, id, h::text AS whole FROM h;",
        "INSERT INTO hv (label, id) VALUES ('a', 1);",
        "INSERT INTO hv (label, id) VALUES ('b', 1) ON CONFLICT (id) DO UPDATE SET label = excluded.secret;",
        "INSERT INTO hv (label, id) VALUES ('b', 1) ON CONFLICT (id) DO UPDATE SET label = 'got ' || excluded.* RETURNING *;",
        "INSERT INTO hv (label, id) VALUES ('c', 1) ON CONFLICT (id) DO UPDATE SET label = excluded.whole "
        "WHERE excluded IS NOT NULL RETURNING *;",
        "SELECT * FROM h ORDER BY id;",
    ],
    # Computed columns of the existing row stay apart from the proposed one
    # through a view over a view with a check option.
    "conflicts_through_views_of_views": [
        "CREATE TABLE b (id int PRIMARY KEY, x int, t text);",
        "CREATE VIEW v1 AS SELECT t AS label, id, x * 2 AS dbl FROM b WHERE x > 0 WITH CHECK OPTION;",
        "CREATE VIEW v2 AS SELECT id, label AS name, dbl FROM v1;",
        "INSERT INTO v2 (id, name) VALUES (1, 'a');",
        "INSERT INTO b VALUES (2, 5, 'bb');",
        "INSERT INTO v2 (id, name) VALUES (2, 'new') ON CONFLICT (id) DO UPDATE "
        "SET name = excluded.name || excluded::text || v2::text || pg_typeof(excluded)::text RETURNING *;",
        "INSERT INTO v2 (id, name) VALUES (2, 'z') ON CONFLICT (id) DO UPDATE SET name = 'w' "
        "WHERE excluded.dbl IS NULL AND v2.dbl = 10 RETURNING *;",
        "INSERT INTO v1 (id, label) VALUES (2, 'q') ON CONFLICT (id) DO UPDATE SET label = excluded.label "
        "WHERE excluded.* IS NOT DISTINCT FROM ROW('q', 2, NULL)::v1 RETURNING *;",
        "SELECT * FROM b ORDER BY id;",
        "CREATE TABLE t (id int PRIMARY KEY, a int, b text);",
        "CREATE VIEW v AS SELECT q.id, q.a + 1 AS a1, upper(q.b) AS ub, b, q FROM t q;",
        "INSERT INTO v (id, b) VALUES (1, 'x');",
        "INSERT INTO v (id, b) VALUES (1, 'y') ON CONFLICT (id) DO UPDATE "
        "SET b = excluded.ub || v.ub || excluded.q::text || v.q::text || coalesce(excluded.a1, -1) RETURNING *;",
        "INSERT INTO v AS w (id, b) VALUES (1, 'z') ON CONFLICT (id) DO UPDATE SET b = excluded.b || w.ub "
        "WHERE w.a1 IS NULL RETURNING id, b, w;",
        "SELECT * FROM t;",
    ],
    # Subqueries of a write through a view read the view's columns where
    # their own FROM items do not take the name.
    "subqueries_read_view_columns": [
        "CREATE TABLE s (id int PRIMARY KEY, x int, y int);",
        "CREATE VIEW sv AS SELECT id, y AS x, x AS y, x + y AS total FROM s;",
        "INSERT INTO s VALUES (1, 10, 20), (2, 20, 10);",
        "CREATE TABLE o (x int, k int);",
        "INSERT INTO o VALUES (10, 1);",
        "UPDATE sv SET y = -1 WHERE EXISTS (SELECT 1 WHERE x = 10) RETURNING *;",
        "UPDATE sv SET y = (SELECT x + 1) WHERE id = 2 RETURNING *;",
        "UPDATE sv SET y = 5 WHERE EXISTS (SELECT 1 FROM o WHERE o.k = sv.id AND x = 10) RETURNING *;",
        "UPDATE sv SET y = 6 WHERE EXISTS (SELECT 1 FROM (SELECT 10 AS x) q WHERE x = 10) RETURNING *;",
        "UPDATE sv SET y = 7 WHERE id IN (SELECT k FROM o WHERE total > 25) RETURNING *;",
        "UPDATE sv AS w SET y = 8 WHERE w.x IN (SELECT x FROM o) RETURNING *;",
        "UPDATE sv SET y = 9 WHERE EXISTS (SELECT 1 FROM generate_series(1, 2) g WHERE g = id) RETURNING *;",
        "UPDATE sv SET y = 0 WHERE EXISTS (SELECT 1 WHERE s.x = 1);",
        "DELETE FROM sv WHERE total IN (SELECT total FROM sv WHERE id = 1) RETURNING *;",
        "INSERT INTO sv (id, x) VALUES (2, 50) ON CONFLICT (id) DO UPDATE SET x = (SELECT excluded.x + sv.total) "
        "WHERE EXISTS (SELECT 1 FROM o WHERE o.x = excluded.x - 40) RETURNING *;",
        "SELECT * FROM s ORDER BY id;",
    ],
    # The view's whole row, by its name, its alias or its star, is a row
    # of the view's type made from the base row.
    "whole_rows_of_views": [
        "CREATE TABLE bt (id int PRIMARY KEY, a int, b text);",
        "INSERT INTO bt VALUES (1, 10, 'x'), (2, 20, 'y');",
        "CREATE VIEW rv AS SELECT b AS bb, a AS aa, id FROM bt;",
        "CREATE FUNCTION rv_aa(x rv) RETURNS int LANGUAGE sql AS 'SELECT (x).aa';",
        "UPDATE rv v SET bb = 'upd' WHERE rv_aa(v) = 20 RETURNING rv_aa(v), v.bb, v, pg_typeof(v);",
        "UPDATE rv SET aa = aa + 1 WHERE rv::text LIKE '%x%' RETURNING rv;",
        "INSERT INTO rv VALUES ('z', 30, 1) ON CONFLICT (id) DO UPDATE SET bb = pg_typeof(excluded)::text || excluded::text "
        "WHERE rv_aa(excluded) = 30 AND rv_aa(rv) = 11 RETURNING *;",
        "DELETE FROM rv v WHERE v.* = ROW('upd', 20, 2)::rv RETURNING v.*, rv_aa(v);",
        "SELECT * FROM bt ORDER BY id;",
    ],
    "check_options_and_conflicts": [
        "CREATE TABLE t (id int PRIMARY KEY, a int CHECK (a <> 0));",
        "CREATE VIEW v AS SELECT id, a FROM t WHERE a > 0 WITH CHECK OPTION;",
        "INSERT INTO v VALUES (1, 5);",
        "INSERT INTO v VALUES (1, -7) ON CONFLICT (id) DO UPDATE SET a = 3;",
        "INSERT INTO v VALUES (1, -7) ON CONFLICT (id) DO NOTHING;",
        "INSERT INTO v VALUES (1, -7) ON CONFLICT DO NOTHING;",
        "INSERT INTO v VALUES (1, 7) ON CONFLICT (id) DO UPDATE SET a = -1;",
        "INSERT INTO v VALUES (1, 7) ON CONFLICT (id) DO UPDATE SET a = excluded.a - 20;",
        "INSERT INTO v VALUES (1, 0) ON CONFLICT (id) DO NOTHING;",
        "INSERT INTO v VALUES (2, -2) ON CONFLICT (id) DO NOTHING;",
        "INSERT INTO v VALUES (2, -2) ON CONFLICT (id) DO UPDATE SET a = 2;",
        "INSERT INTO v VALUES (2, 2), (1, -1) ON CONFLICT (id) DO UPDATE SET a = 4 RETURNING *;",
        "SELECT * FROM t ORDER BY id;",
    ],
    "check_options_over_triggers": [
        "CREATE TABLE t (a int, b int);",
        "CREATE VIEW vt AS SELECT a FROM t WHERE a < b;",
        "CREATE FUNCTION vt_write() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "IF TG_OP = 'INSERT' THEN INSERT INTO t VALUES (NEW.a, 10); NEW.a := NEW.a * TG_NARGS; RETURN NEW; "
        "ELSIF TG_OP = 'UPDATE' THEN UPDATE t SET a = NEW.a WHERE a = OLD.a; RETURN NEW; "
        "ELSE DELETE FROM t WHERE a = OLD.a; RETURN OLD; END IF; END $$;",
        "CREATE TRIGGER vt_w INSTEAD OF INSERT OR UPDATE OR DELETE ON vt FOR EACH ROW EXECUTE FUNCTION vt_write('x');",
        "CREATE VIEW vlocal AS SELECT a FROM vt WHERE a > 0 WITH LOCAL CHECK OPTION;",
        "CREATE VIEW vcasc AS SELECT a FROM vt WHERE a > 0 WITH CASCADED CHECK OPTION;",
        "CREATE VIEW vover AS SELECT a FROM vlocal WHERE a < 100;",
        "INSERT INTO vlocal VALUES (-5);",
        "INSERT INTO vlocal VALUES (5), (50) RETURNING *;",
        "INSERT INTO vcasc VALUES (-1);",
        "INSERT INTO vover VALUES (-2);",
        "INSERT INTO vover VALUES (200);",
        "UPDATE vlocal SET a = a - 10;",
        "UPDATE vcasc SET a = 7 WHERE a = 5 RETURNING *;",
        "UPDATE vover SET a = -a WHERE a = 7;",
        "DELETE FROM vlocal WHERE a = 7;",
        "SELECT * FROM t ORDER BY a;",
        "CREATE VIEW vown AS SELECT a FROM t WHERE a > 1000 WITH CHECK OPTION;",
        "CREATE TRIGGER vown_w INSTEAD OF INSERT ON vown FOR EACH ROW EXECUTE FUNCTION vt_write();",
        "INSERT INTO vown VALUES (1);",
        "CREATE VIEW vzero AS SELECT a FROM vown WHERE a <> 0 WITH LOCAL CHECK OPTION;",
        "INSERT INTO vzero VALUES (3);",
        "SELECT * FROM t ORDER BY a;",
    ],
    "hidden_base_columns": [
        "CREATE TABLE t (a int, b text);",
        "INSERT INTO t VALUES (1, 'secret'), (2, 'other');",
        "CREATE VIEW v AS SELECT a FROM t;",
        "UPDATE v SET a = a WHERE b = 'secret' RETURNING a;",
        "DELETE FROM v WHERE b = 'other';",
        "UPDATE v SET a = 5 RETURNING b;",
        "UPDATE v SET a = b::int;",
        "UPDATE v SET a = 5 WHERE v.b = 'x';",
        "UPDATE v AS w SET a = 5 WHERE w.b = 'x';",
        "INSERT INTO v VALUES (3) RETURNING b;",
        "INSERT INTO v VALUES (1) ON CONFLICT DO NOTHING RETURNING tableoid;",
        "UPDATE v SET a = 6 WHERE t.b = 'x';",
        "UPDATE v SET a = a + 10 WHERE a IN (SELECT a FROM t WHERE b = 'other') RETURNING *;",
        "SELECT * FROM t ORDER BY a;",
    ],
    "information_schema": [
        "CREATE TABLE t (a int, b int);",
        "CREATE VIEW v1 AS SELECT a, b FROM t;",
        "CREATE VIEW v2 AS SELECT a, b + 1 AS c FROM t WHERE a > 0 WITH LOCAL CHECK OPTION;",
        "CREATE VIEW v3 AS SELECT a, count(*) AS n FROM t GROUP BY a;",
        "CREATE VIEW v4 AS SELECT 1 AS x;",
        "CREATE VIEW v5 AS SELECT b, a FROM v1;",
        "CREATE VIEW v7 AS SELECT a FROM v2;",
        "CREATE VIEW v8 AS SELECT * FROM t WHERE a > 0 OFFSET 0;",
        "CREATE VIEW v9 AS SELECT * FROM v8 WHERE a < 10;",
        "CREATE FUNCTION f() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NEW; END $$;",
        "CREATE TRIGGER ti INSTEAD OF INSERT ON v3 FOR EACH ROW EXECUTE FUNCTION f();",
        "CREATE TRIGGER tu INSTEAD OF UPDATE ON v4 FOR EACH ROW EXECUTE FUNCTION f();",
        "CREATE TRIGGER td INSTEAD OF DELETE ON v4 FOR EACH ROW EXECUTE FUNCTION f();",
        "SELECT table_name, check_option, is_updatable, is_insertable_into, is_trigger_updatable, "
        "is_trigger_deletable, is_trigger_insertable_into FROM information_schema.views "
        "WHERE table_schema = 'public' ORDER BY 1;",
        "SELECT table_name, table_type, is_insertable_into FROM information_schema.tables "
        "WHERE table_schema = 'public' ORDER BY 1;",
        "SELECT table_name, column_name, is_updatable FROM information_schema.columns "
        "WHERE table_schema = 'public' ORDER BY 1, 2;",
    ],
}


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "tests/sql_library/updatable_views.tsv")
    writes.record(SCRIPTS, "c_", target, writes.without_context)


if __name__ == "__main__":
    main()
