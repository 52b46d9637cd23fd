#!/usr/bin/env python3
"""Runs scripts of partitioned tables (PARTITION BY, PARTITION OF, routing,
row movement, reads through the parent) through psql on PostgreSQL 15, the
way writes.py does, and writes what psql printed as a table that
tests/sql_library/writes_test.cpp replays through psql on the engine's
bridge. The hash scripts compare where PostgreSQL's hash placement puts
each row, for every key type the engine hashes.

Usage: partitions.py [output file]   (default: tests/sql_library/partitions.tsv)

Same needs and output format as writes.py.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import writes  # noqa: E402  (the reference server and psql runner)


def hash_script(table, columns, key, modulus, rows):
    """A hash-partitioned table with `modulus` partitions, its rows, and
    where each landed."""
    script = [f"CREATE TABLE {table} ({columns}) PARTITION BY HASH ({key});"]
    for r in range(modulus):
        script.append(f"CREATE TABLE {table}_{r} PARTITION OF {table} FOR VALUES WITH (MODULUS {modulus}, REMAINDER {r});")
    script.append(f"INSERT INTO {table} VALUES {', '.join(rows)};")
    script.append(f"SELECT tableoid::regclass, * FROM {table} ORDER BY {key}, tableoid::regclass::text;")
    return script


INTS = ["(0)", "(1)", "(-1)", "(2)", "(-2)", "(7)", "(-7)", "(100)", "(-100)", "(32767)", "(-32768)", "(12345)",
        "(NULL)"]
BIGS = INTS + ["(2147483648)", "(-2147483649)", "(9223372036854775807)", "(-9223372036854775808)",
               "(4294967296)", "(-4294967296)"]
TEXTS = ["('')", "('a')", "('b')", "('hello')", "('Hello world, a longer text')", "('ünïcödé')",
         "('exactly12chr')", "('thirteen char')", "('0123456789abcdefghijklmnopqrstuvwxyz')", "(NULL)"]

SCRIPTS = {
    "hash_int4_mod4": hash_script("h", "k int4", "k", 4, INTS),
    "hash_int4_mod7": hash_script("h", "k int4", "k", 7, INTS),
    "hash_int2_mod4": hash_script("h", "k int2", "k", 4, INTS),
    "hash_int8_mod7": hash_script("h", "k int8", "k", 7, BIGS),
    "hash_text_mod4": hash_script("h", "k text", "k", 4, TEXTS),
    "hash_text_mod7": hash_script("h", "k text", "k", 7, TEXTS),
    "hash_bpchar_mod4": hash_script("h", "k char(6)", "k", 4, ["('a')", "('a  ')", "('abc')", "('abcdef')", "('x y')"]),
    "hash_uuid_mod7": hash_script("h", "k uuid", "k", 7, [
        "('00000000-0000-0000-0000-000000000000')", "('a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11')",
        "('ffffffff-ffff-ffff-ffff-ffffffffffff')", "('123e4567-e89b-12d3-a456-426614174000')"]),
    "hash_date_mod4": hash_script("h", "k date", "k", 4, ["('2000-01-01')", "('1999-12-31')", "('2024-02-29')",
                                                          "('1970-01-01')", "('2100-06-15')", "(NULL)"]),
    "hash_bool_mod4": hash_script("h", "k bool", "k", 4, ["(true)", "(false)", "(NULL)"]),
    "hash_two_columns_mod7": hash_script("h", "a int4, b text", "a, b", 7, [
        "(1, 'a')", "(1, 'b')", "(2, 'a')", "(-1, NULL)", "(NULL, 'a')", "(NULL, NULL)", "(5, 'five')"]),
    "range_partitions": [
        "CREATE TABLE r (k int, v text) PARTITION BY RANGE (k);",
        "CREATE TABLE r_low PARTITION OF r FOR VALUES FROM (MINVALUE) TO (0);",
        "CREATE TABLE r_mid PARTITION OF r FOR VALUES FROM (0) TO (100);",
        "CREATE TABLE r_bad PARTITION OF r FOR VALUES FROM (50) TO (150);",
        "CREATE TABLE r_empty PARTITION OF r FOR VALUES FROM (200) TO (200);",
        "CREATE TABLE r_null PARTITION OF r FOR VALUES FROM (NULL) TO (5);",
        "CREATE TABLE r_list PARTITION OF r FOR VALUES IN (1);",
        "CREATE TABLE r_many PARTITION OF r FOR VALUES FROM (1, 2) TO (3, 4);",
        "CREATE TABLE r_few PARTITION OF r FOR VALUES FROM (1) TO (3, 4);",
        "INSERT INTO r VALUES (-5, 'a'), (0, 'b'), (99, 'c');",
        "INSERT INTO r VALUES (100, 'd');",
        "INSERT INTO r VALUES (NULL, 'e');",
        "CREATE TABLE r_high PARTITION OF r FOR VALUES FROM (100) TO (MAXVALUE);",
        "INSERT INTO r VALUES (100, 'd'), (5000, 'f') RETURNING *;",
        "SELECT tableoid::regclass, * FROM r ORDER BY k;",
        "SELECT * FROM r WHERE k = 99;",
        "SELECT count(*) FROM r_mid;",
        "INSERT INTO r_mid VALUES (500, 'x');",
        "UPDATE r SET k = k + 200 WHERE k = 99 RETURNING *;",
        "UPDATE r SET v = v || '!' WHERE k < 100;",
        "UPDATE r_low SET k = 1;",
        "SELECT tableoid::regclass, * FROM r ORDER BY k;",
        "DELETE FROM r WHERE k >= 100 RETURNING k;",
        "SELECT tableoid::regclass, * FROM r ORDER BY k;",
        "CREATE TABLE r_default PARTITION OF r DEFAULT;",
        "INSERT INTO r VALUES (NULL, 'n');",
        "SELECT tableoid::regclass, * FROM r ORDER BY k;",
        "CREATE TABLE r_default2 PARTITION OF r DEFAULT;",
        "CREATE TABLE plain (k int);",
        "CREATE TABLE p_of_plain PARTITION OF plain FOR VALUES FROM (1) TO (2);",
    ],
    "range_two_columns": [
        "CREATE TABLE m (a int, b int, c text) PARTITION BY RANGE (a, b);",
        "CREATE TABLE m1 PARTITION OF m FOR VALUES FROM (1, MINVALUE) TO (1, MAXVALUE);",
        "CREATE TABLE m2 PARTITION OF m FOR VALUES FROM (2, 0) TO (3, 10);",
        "CREATE TABLE m3 PARTITION OF m FOR VALUES FROM (2, 5) TO (2, 6);",
        "CREATE TABLE m4 PARTITION OF m FOR VALUES FROM (1) TO (2);",
        "INSERT INTO m VALUES (1, -1000, 'a'), (1, 1000, 'b'), (2, 0, 'c'), (3, 9, 'd');",
        "INSERT INTO m VALUES (3, 10, 'e');",
        "INSERT INTO m VALUES (1, NULL, 'f');",
        "SELECT tableoid::regclass, * FROM m ORDER BY a, b;",
    ],
    "list_partitions": [
        "CREATE TABLE l (region text, n int) PARTITION BY LIST (region);",
        "CREATE TABLE l_north PARTITION OF l FOR VALUES IN ('north', 'n''w');",
        "CREATE TABLE l_south PARTITION OF l FOR VALUES IN ('south', NULL);",
        "CREATE TABLE l_dup PARTITION OF l FOR VALUES IN ('east', 'south');",
        "CREATE TABLE l_max PARTITION OF l FOR VALUES IN (MAXVALUE);",
        "CREATE TABLE l_range PARTITION OF l FOR VALUES FROM ('a') TO ('b');",
        "CREATE TABLE l_col PARTITION OF l FOR VALUES IN (region);",
        "CREATE TABLE l2 (a int, b int) PARTITION BY LIST (a, b);",
        "CREATE TABLE l3 (a int) PARTITION BY LIST (nosuch);",
        "INSERT INTO l VALUES ('north', 1), ('south', 2), (NULL, 3), ('n''w', 4);",
        "INSERT INTO l VALUES ('west', 5);",
        "CREATE TABLE l_other PARTITION OF l DEFAULT;",
        "INSERT INTO l VALUES ('west', 5), ('east', 6);",
        "CREATE TABLE l_east PARTITION OF l FOR VALUES IN ('east');",
        "CREATE TABLE l_up PARTITION OF l FOR VALUES IN ('up');",
        "UPDATE l SET region = 'up' WHERE n = 6;",
        "UPDATE l SET region = 'south' WHERE region = 'north' RETURNING *;",
        "INSERT INTO l_north VALUES ('south', 9);",
        "INSERT INTO l_other VALUES ('north', 9);",
        "SELECT tableoid::regclass, * FROM l ORDER BY n;",
        "SELECT region, count(*) FROM l GROUP BY region ORDER BY region;",
        "DELETE FROM l;",
        "SELECT count(*) FROM l;",
    ],
    "hash_bounds": [
        "CREATE TABLE hb (k int) PARTITION BY HASH (k);",
        "CREATE TABLE hb_d PARTITION OF hb DEFAULT;",
        "CREATE TABLE hb_r PARTITION OF hb FOR VALUES FROM (1) TO (2);",
        "CREATE TABLE hb_0 PARTITION OF hb FOR VALUES WITH (MODULUS 0, REMAINDER 0);",
        "CREATE TABLE hb_0 PARTITION OF hb FOR VALUES WITH (MODULUS 4, REMAINDER 4);",
        "CREATE TABLE hb_2_0 PARTITION OF hb FOR VALUES WITH (MODULUS 2, REMAINDER 0);",
        "CREATE TABLE hb_4_2 PARTITION OF hb FOR VALUES WITH (MODULUS 4, REMAINDER 2);",
        "CREATE TABLE hb_6_1 PARTITION OF hb FOR VALUES WITH (MODULUS 6, REMAINDER 1);",
        "CREATE TABLE hb_3_1 PARTITION OF hb FOR VALUES WITH (MODULUS 3, REMAINDER 1);",
        "CREATE TABLE hb_4_1 PARTITION OF hb FOR VALUES WITH (MODULUS 4, REMAINDER 1);",
        "INSERT INTO hb SELECT g FROM generate_series(1, 20) g;",
        "SELECT tableoid::regclass, count(*) FROM hb GROUP BY 1 ORDER BY 1;",
    ],
    "keys_through_partitions": [
        "CREATE TABLE o (id int, region text, PRIMARY KEY (id, region)) PARTITION BY LIST (region);",
        "CREATE TABLE bad (id int PRIMARY KEY, region text) PARTITION BY LIST (region);",
        "CREATE TABLE o_a PARTITION OF o FOR VALUES IN ('a');",
        "CREATE TABLE o_b PARTITION OF o FOR VALUES IN ('b');",
        "INSERT INTO o VALUES (1, 'a'), (1, 'b');",
        "INSERT INTO o VALUES (1, 'a');",
        "INSERT INTO o VALUES (1, 'a') ON CONFLICT DO NOTHING;",
        "INSERT INTO o VALUES (1, 'b'), (2, 'b') ON CONFLICT (id, region) DO NOTHING RETURNING *;",
        "INSERT INTO o VALUES (2, 'b') ON CONFLICT (id, region) DO UPDATE SET id = 3 RETURNING tableoid::regclass, *;",
        "INSERT INTO o VALUES (3, 'b') ON CONFLICT (id, region) DO UPDATE SET region = 'a';",
        "SELECT tableoid::regclass, * FROM o ORDER BY id, region;",
        "SELECT conname FROM pg_constraint WHERE conrelid = 'o_a'::regclass;",
    ],
    "foreign_keys": [
        "CREATE TABLE cust (id int PRIMARY KEY, region text);",
        "INSERT INTO cust VALUES (1, 'a'), (2, 'b');",
        "CREATE TABLE ord (id int, cust_id int REFERENCES cust ON DELETE CASCADE, region text) PARTITION BY LIST (region);",
        "CREATE TABLE ord_a PARTITION OF ord FOR VALUES IN ('a');",
        "CREATE TABLE ord_b PARTITION OF ord FOR VALUES IN ('b');",
        "INSERT INTO ord VALUES (10, 1, 'a'), (11, 2, 'b'), (12, 1, 'b');",
        "INSERT INTO ord VALUES (13, 9, 'a');",
        "DELETE FROM cust WHERE id = 1;",
        "SELECT tableoid::regclass, * FROM ord ORDER BY id;",
        "CREATE TABLE acct (id int, region text, PRIMARY KEY (id, region)) PARTITION BY LIST (region);",
        "CREATE TABLE acct_a PARTITION OF acct FOR VALUES IN ('a');",
        "CREATE TABLE acct_b PARTITION OF acct FOR VALUES IN ('b');",
        "INSERT INTO acct VALUES (1, 'a'), (2, 'b');",
        "CREATE TABLE pay (n int, acct_id int, acct_region text, FOREIGN KEY (acct_id, acct_region) REFERENCES acct ON DELETE SET NULL);",
        "INSERT INTO pay VALUES (1, 1, 'a'), (2, 2, 'b');",
        "INSERT INTO pay VALUES (3, 2, 'a');",
        "DELETE FROM acct_b;",
        "DELETE FROM acct WHERE id = 1;",
        "SELECT * FROM pay ORDER BY n;",
    ],
    "attach_detach": [
        "CREATE TABLE a (k int NOT NULL, v text, CONSTRAINT v_short CHECK (length(v) < 10)) PARTITION BY RANGE (k);",
        "CREATE TABLE a1 PARTITION OF a FOR VALUES FROM (0) TO (10);",
        "CREATE TABLE a_def PARTITION OF a DEFAULT;",
        "INSERT INTO a VALUES (5, 'x'), (15, 'y'), (25, 'z');",
        "CREATE TABLE t2 (k int NOT NULL, v text, CONSTRAINT v_short CHECK (length(v) < 10));",
        "INSERT INTO t2 VALUES (12, 'q');",
        "ALTER TABLE a ATTACH PARTITION t2 FOR VALUES FROM (10) TO (20);",
        "DELETE FROM a_def WHERE k = 15;",
        "ALTER TABLE a ATTACH PARTITION t2 FOR VALUES FROM (30) TO (40);",
        "ALTER TABLE a ATTACH PARTITION t2 FOR VALUES FROM (5) TO (20);",
        "ALTER TABLE a ATTACH PARTITION t2 FOR VALUES FROM (10) TO (20);",
        "ALTER TABLE a ATTACH PARTITION t2 FOR VALUES FROM (10) TO (20);",
        "SELECT tableoid::regclass, * FROM a ORDER BY k;",
        "CREATE TABLE t3 (k int NOT NULL, v text, CONSTRAINT v_short CHECK (length(v) < 20));",
        "ALTER TABLE a ATTACH PARTITION t3 FOR VALUES FROM (40) TO (50);",
        "CREATE TABLE t4 (k int NOT NULL, v text);",
        "ALTER TABLE a ATTACH PARTITION t4 FOR VALUES FROM (40) TO (50);",
        "CREATE TABLE t5 (k int, v text, CONSTRAINT v_short CHECK (length(v) < 10));",
        "ALTER TABLE a ATTACH PARTITION t5 FOR VALUES FROM (40) TO (50);",
        "CREATE TABLE t6 (k int NOT NULL, w text, CONSTRAINT v_short CHECK (length(w) < 10));",
        "ALTER TABLE a ATTACH PARTITION t6 FOR VALUES FROM (40) TO (50);",
        "CREATE TABLE t8 (k int NOT NULL);",
        "ALTER TABLE a ATTACH PARTITION t8 FOR VALUES FROM (40) TO (50);",
        "CREATE TABLE t9 (k bigint NOT NULL, v text);",
        "ALTER TABLE a ATTACH PARTITION t9 FOR VALUES FROM (40) TO (50);",
        "CREATE TABLE t7 (k int NOT NULL, v text, extra int, CONSTRAINT v_short CHECK (length(v) < 10));",
        "ALTER TABLE a ATTACH PARTITION t7 FOR VALUES FROM (40) TO (50);",
        "ALTER TABLE a ATTACH PARTITION nosuch FOR VALUES FROM (40) TO (50);",
        "ALTER TABLE t3 ATTACH PARTITION t4 FOR VALUES FROM (40) TO (50);",
        "ALTER TABLE a DETACH PARTITION a1;",
        "ALTER TABLE a DETACH PARTITION a1;",
        "SELECT tableoid::regclass, * FROM a ORDER BY k;",
        "INSERT INTO a VALUES (5, 'back');",
        "SELECT * FROM a1 ORDER BY k;",
        "ALTER TABLE a DETACH PARTITION a_def;",
        "CREATE TABLE d2 (k int NOT NULL, v text, CONSTRAINT v_short CHECK (length(v) < 10));",
        "INSERT INTO d2 VALUES (12, 'in t2'), (99, 'ok');",
        "ALTER TABLE a ATTACH PARTITION d2 DEFAULT;",
        "DELETE FROM d2 WHERE k = 12;",
        "ALTER TABLE a ATTACH PARTITION d2 DEFAULT;",
        "SELECT tableoid::regclass, * FROM a ORDER BY k;",
    ],
    "drop_partitioned": [
        "CREATE TABLE parent (id int PRIMARY KEY);",
        "INSERT INTO parent VALUES (1);",
        "CREATE TABLE d (id serial, pid int REFERENCES parent, r int) PARTITION BY RANGE (r);",
        "CREATE TABLE d1 PARTITION OF d FOR VALUES FROM (0) TO (10);",
        "INSERT INTO d (pid, r) VALUES (1, 1);",
        "DELETE FROM parent;",
        "DROP TABLE d;",
        "SELECT count(*) FROM pg_class WHERE relname IN ('d', 'd1');",
        "DELETE FROM parent;",
        "SELECT nextval('d_id_seq');",
    ],
}


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "tests/sql_library/partitions.tsv")
    writes.record(SCRIPTS, "p_", target)


if __name__ == "__main__":
    main()
