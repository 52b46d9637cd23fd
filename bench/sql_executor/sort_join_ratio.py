#!/usr/bin/env python3
"""ORDER BY, hash joins, grouping, IN and CREATE INDEX beside PostgreSQL 15.

Usage (as root: the PostgreSQL server runs as "postgres"):
  bench/sql_executor/sort_join_ratio.py BRIDGE_BINARY [BRIDGE_BINARY...]
      [--rows 10000,100000,1000000] [--queries NAME,...] [--port 56710]
      [--work-mem 1GB] [--maintenance-work-mem 2GB] [--timeout 120] [--rounds 3]

For each table size it loads the same table r (id, k, h) into a throwaway
PostgreSQL 15 (Unix socket, fsync off, locale C so that texts compare by
bytes as the engine's do) and into the engine's bridge, and prints the CPU
time per run of each server process and their ratio (engine over
PostgreSQL), as subquery_ratio.py does, each side's least over --rounds
rounds taken in turn (the machine's other load only adds to a figure).
Several bridges (builds before and after a change) each get their own
columns in the same run. id runs from 0, k is a permutation of id (id *
7919 modulo the rows) and h is md5 of id, so neither sort key nor join key
follows the table's order. Beside it, table n holds numerics (id + 0.5 at
scale 1, k + 0.50 at scale 2, g with each value ten times at scale 0 or
2) and a float f = k / 4, for the numeric join, DISTINCT, GROUP BY and
UNION and the IN and NOT IN lists of floats and numerics; table p is r
with a primary key on id, for the last page of a browse by key (its
index walk) beside the last page by text (a sort); table s holds a row for
one id in 50, joined to r from the small side. The index runs
build an index (on the shuffled int k, on the text h, a unique one on k, a
primary key on id) and drop it again, so each run's figure holds one build
and one drop. PostgreSQL runs without parallel workers or JIT, whose CPU
the backend's figure would miss or add, with work_mem at --work-mem and
maintenance_work_mem at --maintenance-work-mem (the defaults keep every
sort, hash table and index build of these sizes in memory, as the
engine's are).
"""
import argparse
import subprocess
import time

from subquery_ratio import Session, ThrowawayPostgres, mean_cpu

QUERIES = [
    ("order_by_int", "SELECT count(*) FROM (SELECT k FROM r ORDER BY k OFFSET 0) s"),
    ("order_by_text", "SELECT count(*) FROM (SELECT h FROM r ORDER BY h OFFSET 0) s"),
    ("order_by_numeric", "SELECT count(*) FROM (SELECT k FROM n ORDER BY k OFFSET 0) s"),
    ("top_numeric", "SELECT * FROM n ORDER BY k DESC LIMIT 201"),
    ("hash_join", "SELECT count(*) FROM r a JOIN r b ON a.k = b.id"),
    # A small table written first, joined to the large one (PostgreSQL
    # hashes the small side whichever is written first).
    ("small_join", "SELECT count(*), sum(s.w) FROM s JOIN r ON s.id = r.k"),
    ("index_int", "CREATE INDEX r_k ON r (k); DROP INDEX r_k"),
    ("index_text", "CREATE INDEX r_h ON r (h); DROP INDEX r_h"),
    ("unique_int", "CREATE UNIQUE INDEX r_u ON r (k); DROP INDEX r_u"),
    ("primary_key", "ALTER TABLE r ADD PRIMARY KEY (id); ALTER TABLE r DROP CONSTRAINT r_pkey"),
    ("numeric_join", "SELECT count(*) FROM n a JOIN n b ON a.k = b.id"),
    ("numeric_distinct", "SELECT count(*) FROM (SELECT DISTINCT g FROM n) s"),
    ("numeric_group", "SELECT count(*), sum(c) FROM (SELECT g, count(*) c FROM n GROUP BY g) s"),
    ("numeric_union", "SELECT count(*) FROM (SELECT k FROM n UNION SELECT g FROM n) s"),
    ("in_float", "SELECT count(*) FROM n WHERE f IN (SELECT f + 1 FROM n WHERE id < 1000000)"),
    ("not_in_float", "SELECT count(*) FROM n WHERE f NOT IN (SELECT f + 1 FROM n WHERE id < 1000000)"),
    ("in_numeric", "SELECT count(*) FROM n WHERE k IN (SELECT id FROM n WHERE f < 1e12)"),
    # The last page of a table browsed by a text column, and by its key.
    ("last_page_text", "SELECT * FROM r ORDER BY h, id LIMIT 201 OFFSET {last}"),
    ("last_page_key", "SELECT * FROM p ORDER BY id LIMIT 201 OFFSET {last}"),
    ("first_page_key_desc", "SELECT * FROM p ORDER BY id DESC LIMIT 201"),
    ("last_page_key_desc", "SELECT * FROM p ORDER BY id DESC LIMIT 201 OFFSET {last}"),
    # The same page in a subquery and in a WITH query, and a WITH query of one row.
    ("sub_last_page", "SELECT count(*) FROM (SELECT * FROM p ORDER BY id LIMIT 201 OFFSET {last}) s"),
    ("with_last_page", "WITH w AS (SELECT * FROM p ORDER BY id LIMIT 201 OFFSET {last}) SELECT count(*) FROM w"),
    ("with_one_row", "WITH w AS (SELECT * FROM p WHERE id = 5) SELECT * FROM w"),
]


def setup_sql(rows):
    return [
        "CREATE TABLE r (id int4, k int4, h text)",
        f"INSERT INTO r SELECT i, (i::int8 * 7919 % {rows})::int4, md5(i::text) FROM generate_series(0, {rows - 1}) i",
        "ANALYZE r",
        # Numeric keys at different scales for equal values (id at scale 1,
        # k at 2; g repeats each value ten times, at scale 0 or 2), and a float.
        "CREATE TABLE n (id numeric, k numeric, g numeric, f float8)",
        f"INSERT INTO n SELECT i + 0.5, (i::int8 * 7919 % {rows}) + 0.50, "
        f"CASE WHEN i % 2 = 0 THEN (i % {max(rows // 10, 1)})::numeric ELSE (i % {max(rows // 10, 1)})::numeric(20, 2) END, "
        f"(i::int8 * 7919 % {rows}) / 4.0 FROM generate_series(0, {rows - 1}) i",
        "ANALYZE n",
        "CREATE TABLE p (id int4 PRIMARY KEY, k int4, h text)",
        "INSERT INTO p SELECT * FROM r",
        "ANALYZE p",
        # One row of r in 50 has a row of s.
        "CREATE TABLE s (id int4, w int4)",
        f"INSERT INTO s SELECT i, i % 7 FROM generate_series(0, {max(rows // 50, 1) - 1}) i",
        "ANALYZE s",
    ]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bridge", nargs="+")
    ap.add_argument("--rows", default="10000,100000,1000000")
    ap.add_argument("--queries", default=",".join(name for name, _ in QUERIES))
    ap.add_argument("--port", default="56710", help="PostgreSQL's; the bridges take the ports after it")
    ap.add_argument("--work-mem", default="1GB")
    ap.add_argument("--maintenance-work-mem", default="2GB")
    ap.add_argument("--timeout", type=int, default=120)
    ap.add_argument("--rounds", type=int, default=3)
    args = ap.parse_args()
    server = ThrowawayPostgres(args.port, "velmar-sort-join-", "--locale=C --encoding=UTF8")
    try:
        head = "".join(f"{'engine ' + str(n + 1) + ' s':>12}{'ratio':>7}" for n in range(len(args.bridge)))
        print(f"{'query':<16}{'rows':>9}{'PostgreSQL s':>14}{head}", flush=True)
        for rows in [int(r) for r in args.rows.split(",")]:
            bridges, engines = [], []
            try:
                for n, binary in enumerate(args.bridge):
                    port = str(int(args.port) + 1 + n)
                    bridge = subprocess.Popen([binary, "--port", port], stdout=subprocess.PIPE,
                                              stderr=subprocess.STDOUT)
                    bridge.stdout.readline()
                    bridges.append(bridge)
                    engines.append(Session(["-h", "127.0.0.1", "-p", port, "-U", "postgres", "-d", "postgres"]))
                pg = Session(server.connect())
                pg.run("DROP TABLE IF EXISTS r, n, p, s")
                for sql in setup_sql(rows):
                    for side, out in [("PostgreSQL", pg.run(sql))] + [("engine", e.run(sql)) for e in engines]:
                        if "ERROR" in out:
                            raise SystemExit(f"{side} failed to set up {rows} rows: {out}")
                for setting in ("max_parallel_workers_per_gather = 0", "max_parallel_maintenance_workers = 0",
                                "jit = off", f"work_mem = '{args.work_mem}'",
                                f"maintenance_work_mem = '{args.maintenance_work_mem}'"):
                    pg.run(f"SET {setting}")
                for engine in engines:
                    engine.run(f"SET statement_timeout = '{args.timeout}s'")
                backend = int(pg.run("SELECT pg_backend_pid()").strip())
                for name, sql in [q for q in QUERIES if q[0] in args.queries.split(",")]:
                    sql = sql.replace("{last}", str(max(rows - 200, 0)))
                    want = pg.run(sql)
                    notes, live = "", []
                    for engine, bridge in zip(engines, bridges):
                        start = time.monotonic()
                        got = engine.run(sql)
                        if "ERROR" in got or time.monotonic() - start > args.timeout:
                            notes += f"  ({got})"
                            live.append(False)
                            continue
                        live.append(True)
                        if got != want:
                            notes += f"  answers differ: {got!r} against {want!r}"
                    # Rounds in turn, each side's least CPU per run: the
                    # machine's other load only ever adds to a figure.
                    pg_cpu, engine_cpu = float("inf"), [float("inf")] * len(engines)
                    for _ in range(args.rounds):
                        pg_cpu = min(pg_cpu, mean_cpu(pg, backend, sql)[1])
                        for n, (engine, bridge) in enumerate(zip(engines, bridges)):
                            if live[n]:
                                engine_cpu[n] = min(engine_cpu[n], mean_cpu(engine, bridge.pid, sql)[1])
                    line = f"{name:<16}{rows:>9}{pg_cpu:>14.4f}"
                    for n in range(len(engines)):
                        if not live[n]:
                            line += f"{'> ' + str(args.timeout):>12}{'-':>7}"
                            continue
                        line += f"{engine_cpu[n]:>12.4f}{engine_cpu[n] / max(pg_cpu, 1e-6):>7.2f}"
                    print(line + notes, flush=True)
                pg.close()
                for engine in engines:
                    engine.close()
            finally:
                for bridge in bridges:
                    bridge.terminate()
                    bridge.wait()
    finally:
        server.stop()


if __name__ == "__main__":
    main()
