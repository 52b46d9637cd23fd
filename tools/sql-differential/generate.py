#!/usr/bin/env python3
"""Generates SELECT queries over small random tables, runs them on PostgreSQL 15
started in a temporary folder, and writes the answers as a table that
tests/sql_executor/differential_test.cpp replays on the engine.

Usage: generate.py [output file]   (default: tests/sql_executor/differential.tsv)

Needs the postgresql-15 server binaries (/usr/lib/postgresql/15/bin) and
psql. Run as root: the server runs as the user "postgres" in a folder under
/tmp, on a Unix socket only, with fsync off, and is stopped at the end.

Output lines, tab-separated:
  T  table  column:type,...        a table the test creates
  V  table  value|value|...        one of its rows ("~" is NULL)
  Q  ordered  sql                   a query; ordered 1 when ORDER BY fixes the order
  R  value|value|...               one answer row, in text form
  E  sqlstate                      the query's error instead of rows

Intended differences from PostgreSQL, left out of the generated queries:
  - Row order without ORDER BY is unspecified in PostgreSQL; the engine's is
    nested-loop order. Rows compare as sorted lists unless ORDER BY names a
    unique key last.
  - Error positions, messages, details and hints are not compared, only the
    SQLSTATE: the engine reports position 0 for errors found while running.
  - PostgreSQL refuses a FULL JOIN whose condition is not an equality
    (0A000, it has no nested loop for it); the engine's nested loop serves
    every join type. Such joins are generated only as LEFT, RIGHT or inner.
  - An ORDER BY after a set operation or VALUES list that names no output
    column, by name or by a position out of range, fails 0A000 "invalid
    UNION/INTERSECT/EXCEPT ORDER BY clause"; PostgreSQL reports 42703 for a
    name and 42P10 for a position. Such queries are not generated.
  - The 1,000,000-row cap of recursive queries (54001) has no counterpart in
    PostgreSQL, which runs an endless recursion until it is cancelled; the
    engine's tests check it.
  - An unqualified USING column always means the left table's column, in
    RIGHT and FULL joins too (PostgreSQL merges both sides); USING queries
    select it unqualified only in inner and LEFT joins.
"""

import os
import random
import shutil
import subprocess
import sys
import tempfile

PG_BIN = "/usr/lib/postgresql/15/bin"
SEED = 41

TABLES = {
    "a": [("id", "int"), ("x", "int"), ("y", "int")],
    "b": [("id", "int"), ("x", "int"), ("z", "int")],
    "c": [("id", "int"), ("s", "text")],
}
TEXTS = ["abc", "ab_c", "ABC", "a%c", "xyz", "b", "", "Abc", "a_c", None]


def make_rows(rng):
    rows = {}
    for name, count in (("a", 12), ("b", 10)):
        rows[name] = []
        for i in range(1, count + 1):
            vals = [i] + [None if rng.random() < 0.2 else rng.randint(-3, 5) for _ in range(2)]
            rows[name].append(vals)
    rows["c"] = [[i + 1, t] for i, t in enumerate(TEXTS)]
    return rows


def literal(v):
    if v is None:
        return "NULL"
    if isinstance(v, int):
        return str(v)
    return "'" + v.replace("'", "''") + "'"


def queries(rng):
    out = []
    ops = ["=", "<>", "<", ">", "<=", ">="]

    def k():
        return str(rng.randint(-2, 4))

    def atom(t="a", other="y"):
        choice = rng.randrange(8)
        if choice == 0:
            return f"{t}.x {rng.choice(ops)} {k()}"
        if choice == 1:
            return f"{t}.x {rng.choice(ops)} {t}.{other}"
        if choice == 2:
            return f"{t}.x IS {rng.choice(['', 'NOT '])}NULL"
        if choice == 3:
            items = [k() for _ in range(rng.randint(1, 3))] + (["NULL"] if rng.random() < 0.4 else [])
            return f"{t}.x {rng.choice(['', 'NOT '])}IN ({', '.join(items)})"
        if choice == 4:
            return f"{t}.x + {t}.{other} {rng.choice(ops)} {k()}"
        if choice == 5:
            return f"{t}.x * 2 - {t}.{other} {rng.choice(ops)} {k()}"
        if choice == 6:
            return f"NOT ({t}.x {rng.choice(ops)} {k()})"
        return f"({t}.x {rng.choice(ops)} {k()}) IS {rng.choice(['TRUE', 'FALSE', 'NOT TRUE', 'UNKNOWN'])}"

    def pred(t="a", other="y"):
        p = atom(t, other)
        for _ in range(rng.randint(0, 2)):
            p = f"({p}) {rng.choice(['AND', 'OR'])} ({atom(t, other)})"
        return p

    for _ in range(150):
        out.append((False, f"SELECT a.id, a.x, a.y FROM a WHERE {pred()}"))
    for _ in range(30):
        e = rng.choice(["x + y", "x - y", "x * y", "y / x", "y % x", "-x", "x / 2", "(x + 1) * (y - 1)"])
        out.append((False, f"SELECT id, {e} FROM a"))
    for _ in range(30):
        out.append((False, f"SELECT id, {atom()}, ({atom()}) AND ({atom()}), ({atom()}) OR ({atom()}) FROM a"))
    joins = ["JOIN", "LEFT JOIN", "RIGHT JOIN", "FULL JOIN"]
    for _ in range(50):
        j = rng.choice(joins)
        cond = "a.x = b.x" if rng.random() < 0.7 else f"a.x = b.x AND {atom('b', 'z')}"
        if rng.random() < 0.3 and j != "FULL JOIN":
            cond = f"a.y {rng.choice(ops)} b.z"
        out.append((False, f"SELECT a.id, b.id FROM a {j} b ON {cond}"))
    for _ in range(15):
        out.append((False, f"SELECT a.id, b.id FROM a CROSS JOIN b WHERE {pred('a', 'y')} AND b.z {rng.choice(ops)} {k()}"))
    for _ in range(10):
        j = rng.choice(joins)
        shown = "x" if j in ("JOIN", "LEFT JOIN") else "b.x"
        out.append((False, f"SELECT {shown}, a.id, b.id FROM a {j} b USING (x)"))
    for _ in range(10):
        out.append((False, "SELECT a.id, s.z FROM a LEFT JOIN LATERAL (SELECT b.z FROM b WHERE b.x = a.x) s ON true"
                           if rng.random() < 0.5 else
                           f"SELECT a.id, s.z FROM a, LATERAL (SELECT b.z FROM b WHERE b.x {rng.choice(ops)} a.y) s"))
    for _ in range(40):
        direction = rng.choice(["", " ASC", " DESC"])
        nulls = rng.choice(["", " NULLS FIRST", " NULLS LAST"])
        limit = rng.choice(["", f" LIMIT {rng.randint(0, 6)}", f" LIMIT {rng.randint(1, 5)} OFFSET {rng.randint(0, 4)}",
                            f" OFFSET {rng.randint(0, 13)}"])
        col = rng.choice(["x", "y", "x + y"])
        out.append((True, f"SELECT id, x, y FROM a ORDER BY {col}{direction}{nulls}, id{limit}"))
    for _ in range(10):
        out.append((False, f"SELECT DISTINCT {rng.choice(['x', 'y', 'x, y', 'x > y'])} FROM a"))
    for _ in range(40):
        sub = rng.choice([
            "a.x IN (SELECT b.x FROM b)",
            "a.x NOT IN (SELECT b.x FROM b)",
            "a.x NOT IN (SELECT b.x FROM b WHERE b.x IS NOT NULL)",
            "EXISTS (SELECT 1 FROM b WHERE b.x = a.x)",
            "NOT EXISTS (SELECT 1 FROM b WHERE b.z = a.y)",
            f"a.x {rng.choice(ops)} ANY (SELECT b.z FROM b)",
            f"a.x {rng.choice(ops)} ALL (SELECT b.z FROM b WHERE b.z > {k()})",
            f"a.y = (SELECT b.z FROM b WHERE b.id = a.id)",
            f"a.x IN (SELECT b.x FROM b WHERE b.z {rng.choice(ops)} a.y)",
        ])
        out.append((False, f"SELECT a.id FROM a WHERE {sub}"))
    for _ in range(10):
        out.append((False, "SELECT a.id, (SELECT b.z FROM b WHERE b.id = a.id) FROM a"))
    patterns = ["a%", "A%", "%c", "a_c", "ab\\_c", "a\\%c", "%", "", "_", "%b%", "ABC"]
    for _ in range(30):
        op = rng.choice(["LIKE", "ILIKE", "NOT LIKE", "NOT ILIKE"])
        out.append((False, f"SELECT id, s FROM c WHERE s {op} {literal(rng.choice(patterns))}"))
    out.append((False, "SELECT id FROM c WHERE s LIKE 'a#%c' ESCAPE '#'"))
    out.append((False, "SELECT id FROM c WHERE s LIKE 'a_c' ESCAPE ''"))
    out.append((False, "SELECT x FROM a, b"))
    out.append((False, "SELECT 1 WHERE 1"))
    out.append((False, "SELECT 2147483647::int + 1"))
    out.append((False, "SELECT (SELECT 1, 2)"))
    out.append((False, "SELECT -7 / 2, -7 % 2"))
    out.append((False, "SELECT 0.1::float8 + 0.2::float8, 2 ^ -1074"))
    out.append((False, "SELECT 2 ^ 1024"))
    out.append((False, "SELECT id FROM a LIMIT -1"))
    out.append((False, "SELECT id FROM a OFFSET -1 LIMIT -1"))
    out.extend(grouping_queries(rng))
    out.extend(set_queries(rng))
    out.extend(with_and_function_queries(rng))
    return out


def grouping_queries(rng):
    out = []
    keys = ["x", "y", "x % 2", "x + y", "y IS NULL"]
    aggs = ["count(*)", "count(y)", "count(DISTINCT y)", "sum(y)", "sum(DISTINCT y)", "min(y)", "max(y)",
            "avg(y)", "sum(y) FILTER (WHERE x > 0)", "count(*) FILTER (WHERE y < 2)", "bool_and(y > 0)",
            "bool_or(y > 2)", "every(y >= -3)", "string_agg(y::text, ',' ORDER BY y, id)",
            "array_agg(y ORDER BY y DESC NULLS LAST, id)", "array_agg(DISTINCT x ORDER BY x)",
            "max(y) FILTER (WHERE x IS NULL)", "sum(y::float8)", "avg(y::float8)", "sum(x::numeric) / 3",
            "avg(y::numeric)", "sum(y::int8)"]
    for _ in range(60):
        key = rng.choice(keys)
        chosen = ", ".join(rng.sample(aggs, rng.randint(1, 3)))
        form = rng.randrange(4)
        if form == 0:
            out.append((False, f"SELECT {key}, {chosen} FROM a GROUP BY {key}"))
        elif form == 1:
            out.append((False, f"SELECT {key}, {chosen} FROM a GROUP BY 1"))
        elif form == 2:
            out.append((False, f"SELECT {key}, {chosen} FROM a GROUP BY {key} HAVING count(*) {rng.choice(['>', '<', '='])} {rng.randint(1, 3)}"))
        else:
            out.append((False, f"SELECT {chosen} FROM a WHERE x {rng.choice(['>', '<', '<>'])} {rng.randint(-2, 3)}"))
    out += [
        (False, "SELECT count(*), sum(x), max(y) FROM a WHERE false"),
        (False, "SELECT x, count(*) FROM a WHERE false GROUP BY x"),
        (False, "SELECT 1 FROM a HAVING count(*) > 5"),
        (True, "SELECT x, count(*) FROM a GROUP BY x ORDER BY count(*) DESC, x NULLS FIRST"),
        (False, "SELECT a.x, count(b.id) FROM a LEFT JOIN b ON a.x = b.x GROUP BY a.x"),
        (False, "SELECT x FROM a GROUP BY x HAVING x = ANY (SELECT z FROM b)"),
        (False, "SELECT x, (SELECT max(b.z) FROM b WHERE b.x = a.x) FROM a GROUP BY x"),
        (False, "SELECT string_agg(s, '|' ORDER BY s DESC) FROM c"),
        (False, "SELECT string_agg(DISTINCT s, ',' ORDER BY s), min(s), max(s), count(s) FROM c"),
        (False, "SELECT sum(sum(1))"),
        (False, "SELECT y FROM a GROUP BY x"),
        (False, "SELECT (SELECT a.y) FROM a GROUP BY a.x"),
        (False, "SELECT x FROM a WHERE sum(y) > 0"),
        (False, "SELECT x FROM a GROUP BY 4"),
        (False, "SELECT count(*) FILTER (WHERE max(y) > 1) FROM a"),
        (False, "SELECT array_agg(DISTINCT x ORDER BY y) FROM a"),
        (False, "SELECT sum(s) FROM c"),
    ]
    return out


def set_queries(rng):
    out = []
    ops = ["UNION", "UNION ALL", "INTERSECT", "INTERSECT ALL", "EXCEPT", "EXCEPT ALL"]
    branches = ["SELECT x FROM a", "SELECT y FROM a", "SELECT x FROM b", "SELECT z FROM b",
                "SELECT x FROM a WHERE y > 0", "VALUES (1), (1), (NULL), (3)"]
    for _ in range(40):
        parts = rng.sample(branches, rng.choice([2, 2, 3]))
        sql = parts[0]
        for p in parts[1:]:
            sql += f" {rng.choice(ops)} {p}"
        out.append((False, sql))
    out += [
        (True, "SELECT x, y FROM a UNION SELECT x, z FROM b ORDER BY 1 NULLS FIRST, 2 NULLS FIRST LIMIT 7"),
        (False, "(SELECT x FROM a ORDER BY x LIMIT 2) UNION ALL (SELECT z FROM b ORDER BY z DESC LIMIT 2)"),
        (False, "SELECT 1 UNION SELECT 2.5"),
        (False, "SELECT x::numeric FROM a INTERSECT SELECT z FROM b"),
        (False, "VALUES (1, 'a'), (2, NULL), (NULL, 'c')"),
        (False, "VALUES (1), (1.5), ('7')"),
        (True, "VALUES (3), (1), (2) ORDER BY 1 DESC LIMIT 2"),
        (False, "SELECT * FROM (VALUES (1, 2), (3, 4)) v(p, q) WHERE p > 1"),
        (False, "VALUES (1), (2, 3)"),
        (False, "VALUES (1), (true)"),
        (False, "SELECT 1 UNION SELECT 1, 2"),
        (False, "SELECT 1 EXCEPT SELECT 'a'::text"),
    ]
    return out


def with_and_function_queries(rng):
    out = [
        (False, "WITH s AS (SELECT x, y FROM a WHERE x > 0) SELECT count(*), sum(y) FROM s"),
        (False, "WITH s AS (SELECT x FROM a), t AS (SELECT x FROM s WHERE x > 1) SELECT * FROM t"),
        (False, "WITH s(k) AS (SELECT x, y FROM a) SELECT k FROM s"),
        (False, "WITH s AS (SELECT x FROM a) SELECT s1.x FROM s s1 JOIN s s2 ON s1.x = s2.x"),
        (True, "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 10) SELECT n FROM r ORDER BY n"),
        (False, "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 5000) SELECT count(*), sum(n) FROM r"),
        (False, "WITH RECURSIVE r(n) AS (SELECT 0 UNION SELECT (n + 1) % 7 FROM r) SELECT n FROM r"),
        (False, "WITH RECURSIVE r(i, v) AS (SELECT id, x FROM a WHERE id = 1 UNION ALL SELECT a.id, a.x FROM a, r WHERE a.id = r.i + 1) SELECT * FROM r"),
        (False, "WITH RECURSIVE r AS (SELECT 1 INTERSECT SELECT 1 FROM r) SELECT * FROM r"),
        (False, "WITH RECURSIVE r AS (SELECT * FROM r UNION SELECT 1) SELECT * FROM r"),
        (False, "WITH s(p, q) AS (SELECT 1) SELECT * FROM s"),
        (False, "SELECT generate_series(1, 4)"),
        (False, "SELECT generate_series(1, 10, 3), generate_series(1, 2)"),
        (False, "SELECT generate_series(5, 1, -2)"),
        (False, "SELECT generate_series(1.5, 4)"),
        (False, "SELECT * FROM generate_series(1, 3) g"),
        (False, "SELECT * FROM generate_series(1, 3) WITH ORDINALITY"),
        (False, "SELECT a.id, g FROM a, LATERAL generate_series(1, a.x) g"),
        (False, "SELECT a.id, g FROM a LEFT JOIN LATERAL generate_series(1, a.y) g ON true"),
        (False, "SELECT unnest('{1,NULL,3}'::int[])"),
        (False, "SELECT * FROM unnest('{1,2}'::int[], '{a}'::text[])"),
        (False, "SELECT x, generate_series(1, x) FROM a WHERE x > 0"),
        (False, "SELECT sum(g) FROM generate_series(1, 1000) g"),
        (False, "SELECT generate_series(1, 3, 0)"),
        (False, "SELECT unnest('{1}')"),
        (False, "SELECT x FROM a WHERE generate_series(1, 2) > 1"),
        (False, "SELECT * FROM count(*)"),
        (False, "SELECT ARRAY[]"),
        (False, "SELECT 'a' + 'b'"),
    ]
    return out


def run(args, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kw)


class Server:
    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix="velmar-pg15-")
        shutil.chown(self.dir, "postgres")
        data = os.path.join(self.dir, "data")
        su = ["su", "postgres", "-c"]
        run(su + [f"{PG_BIN}/initdb -D {data} -A trust -E UTF8 --locale=C.UTF-8 >/dev/null"])
        run(su + [f"{PG_BIN}/pg_ctl -D {data} -w -l {self.dir}/log -o \"-k {self.dir} -c listen_addresses='' "
                  f"-c fsync=off\" start >/dev/null"])
        self.data = data
        return self

    def psql(self, sql):
        r = subprocess.run(["psql", "-X", "-A", "-t", "-q", "-h", self.dir, "-U", "postgres", "-d", "postgres",
                            "-P", "null=~", "-v", "VERBOSITY=sqlstate", "-v", "ON_ERROR_STOP=1", "-c", sql],
                           capture_output=True, text=True)
        return r.returncode, r.stdout, r.stderr

    def __exit__(self, *exc):
        subprocess.run(["su", "postgres", "-c", f"{PG_BIN}/pg_ctl -D {self.data} -m fast stop >/dev/null"])
        shutil.rmtree(self.dir, ignore_errors=True)


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "tests/sql_executor/differential.tsv")
    rng = random.Random(SEED)
    rows = make_rows(rng)
    lines = []
    with Server() as pg:
        for name, cols in TABLES.items():
            ddl = f"CREATE TABLE {name} ({', '.join(f'{c} {t}' for c, t in cols)})"
            code, _, err = pg.psql(ddl)
            assert code == 0, err
            lines.append("\t".join(["T", name, ",".join(f"{c}:{t}" for c, t in cols)]))
            for r in rows[name]:
                pg.psql(f"INSERT INTO {name} VALUES ({', '.join(literal(v) for v in r)})")
                lines.append("\t".join(["V", name, "|".join("~" if v is None else str(v) for v in r)]))
        seen = set()
        for ordered, sql in queries(rng):
            if sql in seen:
                continue
            seen.add(sql)
            code, out, err = pg.psql(sql)
            lines.append("\t".join(["Q", "1" if ordered else "0", sql]))
            if code != 0:
                state = err.strip().split()[-1]
                lines.append("\t".join(["E", state]))
                continue
            for row in out.splitlines():
                lines.append("\t".join(["R", row]))
    with open(target, "w") as f:
        f.write("\n".join(lines) + "\n")
    print(f"{sum(1 for l in lines if l.startswith('Q'))} queries written to {target}")


if __name__ == "__main__":
    main()
