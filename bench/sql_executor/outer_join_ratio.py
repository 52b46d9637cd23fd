#!/usr/bin/env python3
"""Outer and LATERAL joins of 10^6 to 10^8 rows under count(*) beside PostgreSQL 15.

Usage (as root: the PostgreSQL server runs as "postgres", and the peaks are
reset through /proc/PID/clear_refs):
  bench/sql_executor/outer_join_ratio.py BRIDGE_BINARY [BRIDGE_BINARY...]
      [--outputs 1000000,10000000,100000000] [--queries NAME,...]
      [--port 56720] [--timeout 300] [--rounds 3]

For each output size N it loads the same tables into a throwaway
PostgreSQL 15 (Unix socket, fsync off, no parallel workers or JIT, work_mem
1GB) and into a fresh bridge of the engine (several bridges, builds before
and after a change, each get their own columns), and runs a count(*) over
a join whose result has about N rows:
  - full_true: a FULL JOIN ON true of two sides of sqrt(N) rows;
  - full_key: a FULL JOIN of two 10^4-row tables on a key that repeats
    10^8 / N times on each side (hashed), with unmatched rows on both sides;
  - right_less: a RIGHT JOIN on a.id < b.id of two sides of sqrt(2N) rows
    (a nested loop in both systems);
  - full_nested: full_true's join FULL JOINed to a third side on a key
    (hashed), so that the N rows of the first join are the second's input;
  - left_lateral: a LEFT JOIN LATERAL of right_less's side to the rows of
    the same table below each row (a subquery run per left row).
Each line gives each process's CPU seconds for one run (the PostgreSQL
backend's, the whole bridge's, read from /proc; the least over --rounds),
its peak resident size during the statement above its size before it, in
MB (VmHWM after clear_refs; the most over the rounds, the first one
holding what a run takes anew), and the engine's ratios over PostgreSQL,
the memory one over at least 1 MB. A statement that fails or passes the
timeout is shown with its error.
"""
import argparse
import math
import subprocess
import time

from subquery_ratio import Session, ThrowawayPostgres, cpu_seconds, status_kb

QUERIES = [
    ("full_true", "SELECT count(*), count(a.id), count(b.id) FROM s a FULL JOIN s b ON true"),
    ("full_key", "SELECT count(*), count(a.id), count(b.id) FROM k a FULL JOIN k2 b ON a.k = b.k"),
    ("right_less", "SELECT count(*), count(a.id), count(b.id) FROM h a RIGHT JOIN h b ON a.id < b.id"),
    ("full_nested", "SELECT count(*), count(a.id), count(c.id) FROM s a FULL JOIN s b ON true "
                    "FULL JOIN s c ON a.id + b.id = c.id"),
    ("left_lateral", "SELECT count(*), count(l.id) FROM h a LEFT JOIN LATERAL "
                     "(SELECT b.id FROM h b WHERE b.id < a.id) l ON true"),
]


def setup_sql(output):
    side = max(int(round(math.sqrt(output))), 1)
    half = max(int(round(math.sqrt(2 * output))), 1)
    groups = max(10 ** 8 // output, 1)
    return [
        "DROP TABLE IF EXISTS s, k, k2, h",
        "CREATE TABLE s (id int)",
        f"INSERT INTO s SELECT g FROM generate_series(1, {side}) g",
        # Keys id % groups, but a hundred rows of each side that match nothing.
        "CREATE TABLE k (id int, k int)",
        f"INSERT INTO k SELECT g, CASE WHEN g <= 100 THEN NULL ELSE g % {groups} END FROM generate_series(1, 10000) g",
        "CREATE TABLE k2 (id int, k int)",
        f"INSERT INTO k2 SELECT g, CASE WHEN g <= 100 THEN -g ELSE g % {groups} END FROM generate_series(1, 10000) g",
        "CREATE TABLE h (id int)",
        f"INSERT INTO h SELECT g FROM generate_series(1, {half}) g",
        "ANALYZE s",
        "ANALYZE k",
        "ANALYZE k2",
        "ANALYZE h",
    ]


def measure(session, pid, sql):
    """The answer, the process's CPU seconds and its peak resident MB above
    its size before the statement."""
    with open(f"/proc/{pid}/clear_refs", "w") as f:
        f.write("5")
    before_kb = status_kb(pid, "VmRSS")
    before_cpu = cpu_seconds(pid)
    answer = session.run(sql)
    return answer, cpu_seconds(pid) - before_cpu, (status_kb(pid, "VmHWM") - before_kb) / 1024


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bridge", nargs="+")
    ap.add_argument("--outputs", default="1000000,10000000,100000000")
    ap.add_argument("--queries", default=",".join(name for name, _ in QUERIES))
    ap.add_argument("--port", default="56720", help="PostgreSQL's; the bridges take the ports after it")
    ap.add_argument("--timeout", type=int, default=300)
    ap.add_argument("--rounds", type=int, default=3)
    args = ap.parse_args()
    server = ThrowawayPostgres(args.port, "velmar-outer-join-", "--locale=C --encoding=UTF8")
    try:
        head = "".join(f"{'engine ' + str(n + 1) + ' s':>12}{'MB':>8}{'cpu x':>7}{'mem x':>7}"
                       for n in range(len(args.bridge)))
        print(f"{'query':<12}{'output':>11}{'PostgreSQL s':>14}{'MB':>8}{head}", flush=True)
        for output in [int(o) for o in args.outputs.split(",")]:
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
                for sql in setup_sql(output):
                    for side, out in [("PostgreSQL", pg.run(sql))] + [("engine", e.run(sql)) for e in engines]:
                        if "ERROR" in out:
                            raise SystemExit(f"{side} failed to set up {output} rows: {out}")
                for setting in ("max_parallel_workers_per_gather = 0", "jit = off", "work_mem = '1GB'"):
                    pg.run(f"SET {setting}")
                for engine in engines:
                    engine.run(f"SET statement_timeout = '{args.timeout}s'")
                backend = int(pg.run("SELECT pg_backend_pid()").strip())
                for name, sql in [q for q in QUERIES if q[0] in args.queries.split(",")]:
                    want, pg_cpu, pg_mb = None, float("inf"), 0.0
                    engine_cpu, engine_mb = [float("inf")] * len(engines), [0.0] * len(engines)
                    notes, live = "", [True] * len(engines)
                    for _ in range(args.rounds):
                        want, cpu, mb = measure(pg, backend, sql)
                        pg_cpu, pg_mb = min(pg_cpu, cpu), max(pg_mb, mb)
                        for n, (engine, bridge) in enumerate(zip(engines, bridges)):
                            if not live[n]:
                                continue
                            start = time.monotonic()
                            got, cpu, mb = measure(engine, bridge.pid, sql)
                            if "ERROR" in got or time.monotonic() - start > args.timeout:
                                notes += f"  (engine {n + 1}: {got.splitlines()[0] if got else got})"
                                live[n] = False
                                engine_mb[n] = max(engine_mb[n], mb)
                                continue
                            if got != want:
                                notes += f"  engine {n + 1} answers {got!r} against {want!r}"
                            engine_cpu[n], engine_mb[n] = min(engine_cpu[n], cpu), max(engine_mb[n], mb)
                    line = f"{name:<12}{output:>11}{pg_cpu:>14.2f}{pg_mb:>8.1f}"
                    for n in range(len(engines)):
                        if not live[n]:
                            line += f"{'failed':>12}{engine_mb[n]:>8.1f}{'-':>7}{'-':>7}"
                            continue
                        line += (f"{engine_cpu[n]:>12.2f}{engine_mb[n]:>8.1f}{engine_cpu[n] / max(pg_cpu, 1e-6):>7.2f}"
                                 f"{engine_mb[n] / max(pg_mb, 1.0):>7.1f}")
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
