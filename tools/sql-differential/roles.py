#!/usr/bin/env python3
"""Runs scripts of role statements, GRANT and REVOKE through psql on
PostgreSQL 15, started in a temporary folder, and writes what psql printed
as a table that tests/sql_library/roles_test.cpp replays through psql on
the engine's bridge (same line format as writes.py). Roles are server-wide
in PostgreSQL, so every role a script made is dropped after it, unrecorded.

Usage: roles.py [output file]   (default: tests/sql_library/roles.tsv)

Needs what writes.py needs (postgresql-15 server binaries, psql, root).

Intended differences from PostgreSQL 15, left out of the scripts and tested
in tests/sql_library/role_statements_test.cpp and grants_test.cpp:
  - Membership notices and warnings name the grantor ("... has already been
    granted membership in role \"g\" by role \"postgres\"", 01007 "... has
    not been granted membership ..."), as newer releases word them.
  - ALTER ROLE of the bootstrap user's SUPERUSER attribute is refused.
  - DROP ROLE postgres by another superuser fails 2BP01 (required by the
    system) rather than 55006.
  - A missing function in GRANT reads "function f() does not exist" (42883)
    and EXECUTE on a table "invalid privilege type EXECUTE for table".
  - ALTER DEFAULT PRIVILEGES FOR ROLE r by a role without r's privileges
    fails "permission denied to change default privileges".
  - ALTER ... OWNER TO a role the current one cannot SET ROLE to fails
    "must be able to SET ROLE \"<role>\"".
  - Setting a per-role or per-database setting again moves it to the end
    of the role's list; a sequence whose name a column default mentions
    follows its table's owner.
  - REVOKE by a non-owner warns once for the table, not once per column.
  - An option written twice (LOGIN NOLOGIN) takes its first occurrence
    instead of failing "conflicting or redundant options".
  - The refusals of CREATE, ALTER and DROP ROLE by a non-superuser carry
    the newer messages and details ("permission denied to create role",
    "Only roles with the CREATEROLE attribute may create roles.").
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import writes  # noqa: E402

SCRIPTS = {
    "create_alter_drop_role": [
        "CREATE ROLE alice LOGIN PASSWORD 'pencil';",
        "CREATE ROLE pg_x;",
        "CREATE ROLE public;",
        "CREATE ROLE none;",
        "CREATE ROLE alice;",
        "CREATE USER bob;",
        "CREATE GROUP g;",
        "CREATE ROLE r LOGIN CONNECTION LIMIT 3;",
        "SELECT rolname, rolsuper, rolinherit, rolcanlogin, rolconnlimit FROM pg_roles "
        "WHERE rolname IN ('alice', 'bob', 'g', 'r') ORDER BY 1;",
        "CREATE ROLE v VALID UNTIL 'garbage';",
        "CREATE ROLE v VALID UNTIL 'infinity';",
        "SELECT rolvaliduntil FROM pg_roles WHERE rolname = 'v';",
        "ALTER ROLE alice RENAME TO alice2;",
        "ALTER ROLE alice2 SET search_path = x;",
        "ALTER ROLE alice2 SET search_path = y;",
        "ALTER ROLE alice2 SET nosuch = 1;",
        "ALTER ROLE alice2 SET my.option = 1;",
        "SELECT rolconfig FROM pg_roles WHERE rolname = 'alice2';",
        "ALTER ROLE alice2 RESET search_path;",
        "SELECT rolconfig FROM pg_roles WHERE rolname = 'alice2';",
        "ALTER ROLE alice2 RESET ALL;",
        "SELECT rolconfig FROM pg_roles WHERE rolname = 'alice2';",
        "ALTER ROLE pg_monitor RENAME TO m;",
        "ALTER ROLE nosuch LOGIN;",
        "ALTER ROLE r CREATEDB NOINHERIT;",
        "SELECT rolcreatedb, rolinherit FROM pg_roles WHERE rolname = 'r';",
        "DROP ROLE postgres;",
        "DROP ROLE pg_monitor;",
        "DROP ROLE IF EXISTS nosuch, bob;",
        "DROP ROLE nosuch;",
        "DROP ROLE alice2, g, r, v;",
        "SELECT count(*) FROM pg_roles WHERE rolname IN ('alice2', 'bob', 'g', 'r', 'v');",
    ],
    "membership": [
        "CREATE ROLE g;",
        "CREATE ROLE alice;",
        "CREATE ROLE bob NOINHERIT;",
        "GRANT g TO g;",
        "GRANT g TO alice, bob;",
        "GRANT alice TO g;",
        "GRANT bob TO alice;",
        "SELECT r.rolname, m.rolname, admin_option FROM pg_auth_members a JOIN pg_roles r ON r.oid = a.roleid "
        "JOIN pg_roles m ON m.oid = a.member WHERE r.rolname = 'g' ORDER BY 2;",
        "GRANT g TO alice WITH ADMIN OPTION;",
        "SELECT count(*), bool_and(admin_option) FROM pg_auth_members WHERE member = 'alice'::regrole "
        "AND roleid = 'g'::regrole;",
        "REVOKE ADMIN OPTION FOR g FROM alice;",
        "SELECT count(*), bool_and(admin_option) FROM pg_auth_members WHERE member = 'alice'::regrole "
        "AND roleid = 'g'::regrole;",
        "REVOKE g FROM alice;",
        "SELECT pg_has_role('alice', 'g', 'MEMBER'), pg_has_role('bob', 'g', 'USAGE');",
        "GRANT nosuch TO alice;",
        "GRANT g TO nosuch;",
        "CREATE ROLE c IN ROLE g ROLE alice ADMIN bob;",
        "SELECT r.rolname, m.rolname, admin_option FROM pg_auth_members a JOIN pg_roles r ON r.oid = a.roleid "
        "JOIN pg_roles m ON m.oid = a.member WHERE 'c' IN (r.rolname, m.rolname) ORDER BY 1, 2;",
        "DROP ROLE g;",
        "SELECT count(*) FROM pg_auth_members WHERE member = 'c'::regrole;",
    ],
    "object_grants": [
        "CREATE ROLE alice LOGIN;",
        "CREATE ROLE bob LOGIN;",
        "CREATE ROLE carol;",
        "GRANT CREATE ON SCHEMA public TO alice;",
        "SET ROLE alice;",
        "CREATE TABLE t (c int, d int);",
        "CREATE SEQUENCE s;",
        "GRANT SELECT (c) ON t TO bob;",
        "SELECT relacl FROM pg_class WHERE relname = 't';",
        "SELECT attname, attacl FROM pg_attribute WHERE attrelid = 't'::regclass AND attnum > 0 ORDER BY attnum;",
        "SET ROLE bob;",
        "SELECT c FROM t;",
        "SELECT * FROM t;",
        "SELECT has_table_privilege('t', 'SELECT'), has_column_privilege('t', 'c', 'SELECT'), "
        "has_column_privilege('t', 'd', 'SELECT');",
        "SET ROLE alice;",
        "GRANT SELECT ON t TO bob WITH GRANT OPTION;",
        "SELECT relacl FROM pg_class WHERE relname = 't';",
        "GRANT SELECT, SELECT ON t TO carol;",
        "GRANT DELETE (c) ON t TO bob;",
        "GRANT TRUNCATE (c) ON t TO bob;",
        "GRANT TRIGGER (c) ON t TO bob;",
        "GRANT SELECT (nosuch) ON t TO bob;",
        "GRANT UPDATE (c) ON SEQUENCE s TO bob;",
        "GRANT INSERT ON SEQUENCE s TO bob;",
        "GRANT INSERT, USAGE ON TABLE s TO bob;",
        "GRANT SELECT ON SEQUENCE t TO bob;",
        "GRANT SELECT ON nosuch TO bob;",
        "GRANT USAGE ON SCHEMA other TO bob;",
        "GRANT CONNECT ON DATABASE nosuch TO bob;",
        "GRANT FOO ON t TO bob;",
        "SELECT relacl FROM pg_class WHERE relname = 's';",
        "SET ROLE bob;",
        "GRANT SELECT ON t TO carol;",
        "GRANT INSERT ON t TO carol;",
        "GRANT SELECT, INSERT ON t TO carol;",
        "SET ROLE carol;",
        "GRANT INSERT ON t TO bob;",
        "SET ROLE alice;",
        "SELECT relacl FROM pg_class WHERE relname = 't';",
        "REVOKE SELECT ON t FROM bob;",
        "REVOKE SELECT ON t FROM bob CASCADE;",
        "SELECT relacl FROM pg_class WHERE relname = 't';",
        "SELECT attname, attacl FROM pg_attribute WHERE attrelid = 't'::regclass AND attnum > 0 ORDER BY attnum;",
        "GRANT ALL ON t TO PUBLIC;",
        "GRANT UPDATE ON t TO bob WITH GRANT OPTION;",
        "REVOKE GRANT OPTION FOR UPDATE ON t FROM bob;",
        "SELECT relacl FROM pg_class WHERE relname = 't';",
        "REVOKE ALL ON t FROM PUBLIC;",
        "RESET ROLE;",
        "GRANT ALL ON ALL TABLES IN SCHEMA public TO carol;",
        "GRANT ALL ON ALL SEQUENCES IN SCHEMA public TO carol;",
        "SELECT relname, relacl FROM pg_class WHERE relname IN ('t', 's') ORDER BY 1;",
        "GRANT ALL ON SCHEMA public TO bob;",
        "SELECT nspacl FROM pg_namespace WHERE nspname = 'public';",
        "REVOKE CREATE ON SCHEMA public FROM alice;",
        "DROP ROLE alice;",
        "DROP ROLE carol;",
    ],
    "default_privileges": [
        "CREATE ROLE alice LOGIN CREATEDB;",
        "CREATE ROLE bob NOINHERIT;",
        "CREATE ROLE g;",
        "GRANT g TO alice;",
        "GRANT CREATE ON SCHEMA public TO alice;",
        "ALTER DEFAULT PRIVILEGES FOR ROLE alice GRANT SELECT ON TABLES TO bob;",
        "ALTER DEFAULT PRIVILEGES FOR ROLE alice IN SCHEMA public GRANT INSERT ON TABLES TO g;",
        "ALTER DEFAULT PRIVILEGES FOR ROLE alice REVOKE EXECUTE ON FUNCTIONS FROM PUBLIC;",
        "ALTER DEFAULT PRIVILEGES GRANT USAGE ON SEQUENCES TO bob WITH GRANT OPTION;",
        "ALTER DEFAULT PRIVILEGES GRANT INSERT ON SEQUENCES TO bob;",
        "ALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT USAGE ON SCHEMAS TO bob;",
        "ALTER DEFAULT PRIVILEGES IN SCHEMA other GRANT SELECT ON TABLES TO bob;",
        "ALTER DEFAULT PRIVILEGES FOR ROLE nosuch GRANT SELECT ON TABLES TO bob;",
        "ALTER DEFAULT PRIVILEGES GRANT SELECT ON TABLES TO nosuch;",
        "ALTER DEFAULT PRIVILEGES GRANT ALL ON TYPES TO bob;",
        "SELECT pg_get_userbyid(defaclrole), defaclobjtype, defaclacl FROM pg_default_acl ORDER BY 1, 2;",
        "SET ROLE alice;",
        "CREATE TABLE t (c int);",
        "CREATE SEQUENCE s;",
        "SELECT relname, relacl FROM pg_class WHERE relname IN ('t', 's') ORDER BY 1;",
        "RESET ROLE;",
        "ALTER DEFAULT PRIVILEGES FOR ROLE alice REVOKE SELECT ON TABLES FROM bob;",
        "ALTER DEFAULT PRIVILEGES GRANT USAGE ON TYPES TO bob;",
        "ALTER DEFAULT PRIVILEGES REVOKE USAGE ON TYPES FROM bob;",
        "SELECT pg_get_userbyid(defaclrole), defaclobjtype, defaclacl FROM pg_default_acl ORDER BY 1, 2;",
        "\\ddp",
        "\\du",
        "\\dp t",
        "\\dp s",
    ],
    "inquiry": [
        "CREATE ROLE alice LOGIN;",
        "CREATE ROLE bob;",
        "CREATE ROLE g;",
        "GRANT g TO alice;",
        "CREATE TABLE t (c int, d int);",
        "CREATE SEQUENCE s;",
        "CREATE FUNCTION f(int) RETURNS int LANGUAGE sql AS 'SELECT $1';",
        "GRANT SELECT ON t TO g;",
        "GRANT UPDATE (d) ON t TO alice WITH GRANT OPTION;",
        "GRANT USAGE ON SEQUENCE s TO alice;",
        "REVOKE EXECUTE ON FUNCTION f(int) FROM PUBLIC;",
        "SELECT has_table_privilege('alice', 't', 'SELECT'), has_table_privilege('alice', 't', 'UPDATE'), has_table_privilege('bob', 't', 'select');",
        "SELECT has_table_privilege('alice', 't', 'SELECT WITH GRANT OPTION'), has_table_privilege('alice', 't', 'INSERT, SELECT');",
        "SELECT has_any_column_privilege('alice', 't', 'UPDATE'), has_column_privilege('alice', 't', 'd', 'UPDATE WITH GRANT OPTION'), has_column_privilege('alice', 't', 'c', 'UPDATE');",
        "SELECT has_column_privilege('alice', 't', 'nosuch', 'SELECT');",
        "SELECT has_table_privilege('alice', 'nosuch', 'SELECT');",
        "SELECT has_table_privilege('nosuch', 't', 'SELECT');",
        "SELECT has_table_privilege('alice', 't', 'FOO');",
        "SELECT has_sequence_privilege('alice', 's', 'USAGE'), has_sequence_privilege('bob', 's', 'USAGE');",
        "SELECT has_function_privilege('alice', 'f(int)', 'EXECUTE'), has_function_privilege('postgres', 'f(int)', 'EXECUTE');",
        "SELECT has_schema_privilege('alice', 'public', 'USAGE'), has_schema_privilege('alice', 'public', 'CREATE');",
        "SELECT has_database_privilege('alice', current_database(), 'CONNECT'), has_database_privilege('alice', current_database(), 'CREATE');",
        "SELECT pg_has_role('alice', 'g', 'MEMBER'), pg_has_role('alice', 'g', 'USAGE'), pg_has_role('bob', 'g', 'MEMBER'), pg_has_role('alice', 'g', 'USAGE WITH ADMIN OPTION');",
        "SELECT has_table_privilege('t', 'SELECT'), has_table_privilege(NULL, 'SELECT');",
        "SET ROLE alice;",
        "SELECT has_table_privilege('t', 'SELECT'), has_column_privilege('t', 'd', 'UPDATE');",
        "UPDATE t SET d = 1;",
        "UPDATE t SET c = 1;",
        "SELECT * FROM t;",
        "SELECT nextval('s');",
        "SELECT f(1);",
        "RESET ROLE;",
    ],
    "row_security": [
        "CREATE ROLE alice LOGIN;",
        "CREATE ROLE bob LOGIN;",
        "GRANT CREATE ON SCHEMA public TO alice;",
        "SET ROLE alice;",
        "CREATE TABLE t (x int, y int);",
        "INSERT INTO t VALUES (1, 1), (2, 1), (3, 1), (1, -1), (2, 0);",
        "GRANT ALL ON t TO bob;",
        "ALTER TABLE t ENABLE ROW LEVEL SECURITY;",
        "SET ROLE bob;",
        "SELECT * FROM t;",
        "INSERT INTO t VALUES (1, 1);",
        "SET ROLE alice;",
        "CREATE POLICY p1 ON t USING (x = 1);",
        "CREATE POLICY p2 ON t USING (x = 2);",
        "CREATE POLICY r ON t AS RESTRICTIVE USING (y > 0);",
        "CREATE POLICY p1 ON t USING (x = 1);",
        "CREATE POLICY bad ON t FOR INSERT USING (x = 1);",
        "CREATE POLICY bad ON t FOR SELECT WITH CHECK (x = 1);",
        "CREATE POLICY bad ON t USING (nosuch = 1);",
        "CREATE POLICY bad ON nosuch USING (true);",
        "CREATE POLICY pp ON t TO PUBLIC, bob USING (true);",
        "DROP POLICY pp ON t;",
        "SELECT policyname, permissive, roles, cmd, qual, with_check FROM pg_policies ORDER BY 1;",
        "SELECT polname, polcmd, polpermissive, polroles FROM pg_policy ORDER BY 1;",
        "SELECT * FROM t ORDER BY x, y;",
        "SET ROLE bob;",
        "SELECT * FROM t ORDER BY x, y;",
        "INSERT INTO t VALUES (1, 5);",
        "INSERT INTO t VALUES (1, -5);",
        "INSERT INTO t VALUES (7, 5);",
        "UPDATE t SET y = y + 10 RETURNING *;",
        "UPDATE t SET y = -1 WHERE x = 1;",
        "DELETE FROM t WHERE y > 11 RETURNING *;",
        "SELECT count(*) FROM t;",
        "SET row_security = off;",
        "SELECT * FROM t;",
        "RESET row_security;",
        "SET ROLE alice;",
        "SELECT count(*) FROM t;",
        "ALTER TABLE t FORCE ROW LEVEL SECURITY;",
        "SELECT count(*) FROM t;",
        "SET row_security = off;",
        "SELECT * FROM t;",
        "RESET row_security;",
        "ALTER TABLE t NO FORCE ROW LEVEL SECURITY;",
        "ALTER POLICY p1 ON t RENAME TO p2;",
        "ALTER POLICY p1 ON t RENAME TO q1;",
        "ALTER POLICY q1 ON t TO bob USING (x < 3);",
        "ALTER POLICY nosuch ON t USING (true);",
        "DROP POLICY nosuch ON t;",
        "DROP POLICY IF EXISTS nosuch ON t;",
        "SELECT policyname, roles, qual FROM pg_policies ORDER BY 1;",
        "SET ROLE bob;",
        "SELECT * FROM t ORDER BY x, y;",
        "SET ROLE alice;",
        "CREATE TABLE a (id int);",
        "CREATE TABLE b (id int);",
        "GRANT ALL ON a, b TO bob;",
        "ALTER TABLE a ENABLE ROW LEVEL SECURITY;",
        "ALTER TABLE b ENABLE ROW LEVEL SECURITY;",
        "CREATE POLICY pa ON a USING (id IN (SELECT id FROM b));",
        "CREATE POLICY pb ON b USING (id IN (SELECT id FROM a));",
        "SET ROLE bob;",
        "SELECT * FROM a;",
        "RESET ROLE;",
        "CREATE ROLE rb BYPASSRLS LOGIN;",
        "GRANT SELECT ON t TO rb;",
        "SET ROLE rb;",
        "SELECT count(*) FROM t;",
        "RESET ROLE;",
        "DROP TABLE t, a, b;",
    ],
    # A view reads its tables under the view owner's policies, while
    # current_user in a policy still names the role running the query.
    "row_security_views": [
        "CREATE ROLE alice;",
        "CREATE ROLE bob;",
        "CREATE ROLE carol;",
        "GRANT CREATE ON SCHEMA public TO alice, carol;",
        "SET ROLE alice;",
        "CREATE TABLE t (id int, who text);",
        "INSERT INTO t VALUES (1, 'bob'), (2, 'carol'), (3, 'alice');",
        "ALTER TABLE t ENABLE ROW LEVEL SECURITY;",
        "CREATE POLICY mine ON t USING (who = current_user);",
        "CREATE POLICY for_carol ON t TO carol USING (id = 2);",
        "GRANT SELECT, UPDATE ON t TO bob, carol;",
        "CREATE VIEW v_alice AS SELECT * FROM t;",
        "GRANT SELECT ON v_alice TO bob;",
        "SET ROLE carol;",
        "CREATE VIEW v_carol AS SELECT * FROM t;",
        "CREATE VIEW v_nested AS SELECT * FROM v_carol;",
        "GRANT SELECT, UPDATE ON v_carol TO bob;",
        "GRANT SELECT ON v_nested TO bob;",
        "SET ROLE bob;",
        "SELECT * FROM t ORDER BY id;",
        "SELECT * FROM v_alice ORDER BY id;",
        "SELECT * FROM v_carol ORDER BY id;",
        "SELECT * FROM v_nested ORDER BY id;",
        "SELECT id FROM t WHERE id IN (SELECT id FROM v_carol) ORDER BY 1;",
        "SELECT (SELECT count(*) FROM v_alice), (SELECT count(*) FROM v_carol);",
        "UPDATE v_carol SET who = who RETURNING id;",
        "SET row_security = off;",
        "SELECT count(*) FROM v_alice;",
        "SELECT count(*) FROM v_carol;",
        "RESET row_security;",
        "RESET ROLE;",
        "SELECT count(*) FROM v_carol;",
        "ALTER TABLE t FORCE ROW LEVEL SECURITY;",
        "SET ROLE bob;",
        "SELECT * FROM v_alice ORDER BY id;",
        "RESET ROLE;",
        "DROP VIEW v_nested, v_carol, v_alice;",
        "DROP TABLE t;",
    ],
    "ownership": [
        "CREATE ROLE alice LOGIN;",
        "CREATE ROLE bob LOGIN;",
        "CREATE ROLE carol;",
        "GRANT CREATE ON SCHEMA public TO alice, bob;",
        "CREATE TABLE t (id serial, c int);",
        "CREATE TABLE u (c int);",
        "GRANT SELECT ON t TO carol;",
        "GRANT INSERT (c) ON t TO carol;",
        "CREATE FUNCTION f(int) RETURNS int LANGUAGE sql AS 'SELECT $1';",
        "ALTER TABLE t OWNER TO alice;",
        "SELECT relname, pg_get_userbyid(relowner), relacl FROM pg_class WHERE relname IN ('t', 'u', 't_id_seq') ORDER BY 1;",
        "SELECT attname, attacl FROM pg_attribute WHERE attrelid = 't'::regclass AND attnum > 0 ORDER BY attnum;",
        "ALTER TABLE nosuch OWNER TO alice;",
        "ALTER TABLE t OWNER TO nosuch;",
        "ALTER SEQUENCE u OWNER TO alice;",
        "ALTER FUNCTION f(int) OWNER TO bob;",
        "ALTER SCHEMA public OWNER TO alice;",
        "SELECT nspname, pg_get_userbyid(nspowner), nspacl FROM pg_namespace WHERE nspname = 'public';",
        "ALTER SCHEMA public OWNER TO pg_database_owner;",
        "SET ROLE alice;",
        "ALTER TABLE u OWNER TO alice;",
        "ALTER TABLE t OWNER TO alice;",
        "RESET ROLE;",
        "REASSIGN OWNED BY postgres TO alice;",
        "REASSIGN OWNED BY alice TO bob;",
        "SELECT relname, pg_get_userbyid(relowner) FROM pg_class WHERE relname IN ('t', 'u', 't_id_seq') ORDER BY 1;",
        "SELECT proname, pg_get_userbyid(proowner) FROM pg_proc WHERE proname = 'f';",
        "DROP OWNED BY postgres;",
        "DROP OWNED BY bob;",
        "SELECT relname FROM pg_class WHERE relname IN ('t', 'u', 't_id_seq') ORDER BY 1;",
        "SELECT proname FROM pg_proc WHERE proname = 'f';",
        "DROP OWNED BY carol;",
        "REVOKE CREATE ON SCHEMA public FROM alice, bob;",
        "DROP ROLE bob;",
        "ALTER ROLE alice IN DATABASE postgres SET search_path = x;",
        "ALTER ROLE alice IN DATABASE postgres SET work_mem = '8MB';",
        "ALTER ROLE alice IN DATABASE postgres RESET search_path;",
        "ALTER ROLE alice IN DATABASE nosuch SET search_path = y;",
        "ALTER ROLE alice IN DATABASE postgres SET nosuch = 1;",
        "ALTER DATABASE postgres SET statement_timeout = '5s';",
        "ALTER DATABASE postgres SET statement_timeout = '10s';",
        "SELECT setrole = 0, setconfig FROM pg_db_role_setting ORDER BY 1;",
        "ALTER ROLE alice IN DATABASE postgres RESET ALL;",
        "ALTER DATABASE postgres RESET statement_timeout;",
        "SELECT count(*) FROM pg_db_role_setting;",
        "DROP ROLE alice;",
        "DROP TABLE u;",
    ],
}


def drop_roles(pg, database):
    """Drops every role a script made, with what it owns, unrecorded."""
    listed = subprocess.run(["psql", "-X", "-A", "-t", "-h", pg.dir, "-U", "postgres", "-d", database, "-c",
                             "SELECT rolname FROM pg_roles WHERE oid >= 16384"],
                            capture_output=True, text=True).stdout.split()
    for role in listed:
        pg.psql(database, [f'DROP OWNED BY "{role}" CASCADE;', f'DROP ROLE "{role}";'])


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "tests/sql_library/roles.tsv")
    lines = []
    with writes.Server() as pg:
        for name, script in SCRIPTS.items():
            database = "r_" + name
            pg.psql("postgres", [f"CREATE DATABASE {database};"])
            lines.append(f"C\t{name}")
            lines += [f"S\t{s}" for s in script]
            lines += [f"O\t{o}" for o in pg.psql(database, script)]
            lines.append(".")
            drop_roles(pg, database)
    with open(target, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
