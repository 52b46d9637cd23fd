#!/usr/bin/env python3
"""CREATE INDEX's CPU and the peak memory of bulk statements beside PostgreSQL 15.

Usage (as root: the PostgreSQL server runs as "postgres", and the peaks are
reset through /proc/PID/clear_refs):
  bench/sql_storage/ddl_memory_ratio.py BRIDGE_BINARY [--rows 10000,100000,1000000]
      [--port 56710]

For each table size it loads the same table, t (id int, k int, pad text of
40 bytes), into a throwaway PostgreSQL 15 (Unix socket, fsync off) and into
a fresh bridge of the engine, then:
  - CREATE INDEX on k, timed by the CPU of each server process (the
    PostgreSQL backend's, the whole bridge's, read from /proc), dropped and
    built again until a second of CPU has passed, and the ratio;
  - each on a bridge of its own, INSERT ... SELECT of the whole table into
    a copy, DELETE of every row of that copy, INSERT ... SELECT of computed
    rows, and a DISTINCT over keys of 200 bytes: each process's peak
    resident size (VmHWM) above its resident size before the statement, in
    MB, and how much more the engine is resident after it, beside the
    table's size in PostgreSQL (pg_total_relation_size).
"""
import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "sql_executor"))
from subquery_ratio import Session, ThrowawayPostgres, cpu_seconds, status_kb  # noqa: E402


def setup_sql(rows):
    return [
        "DROP TABLE IF EXISTS t",
        "DROP TABLE IF EXISTS t_copy",
        "CREATE TABLE t (id int, k int, pad text)",
        f"INSERT INTO t SELECT g, (g::bigint * 7919) % {rows}, repeat('p', 40) FROM generate_series(1, {rows}) g",
        "CREATE TABLE t_copy (id int, k int, pad text)",
    ]


MEMORY = [
    ("insert_select", "INSERT INTO t_copy SELECT * FROM t"),
    ("delete_all", "DELETE FROM t_copy"),
    ("insert_computed", "INSERT INTO t_copy SELECT id + 1, k, pad || 'x' FROM t"),
    ("distinct_long", "SELECT count(*) FROM (SELECT DISTINCT repeat('d', 190) || (id % 1000) || k FROM t) s"),
]


def peak_above(session, pid, sql):
    """MB of resident memory the statement's peak took above the process's
    size before it, and MB more it was resident after it (the allocator may keep what was freed)."""
    with open(f"/proc/{pid}/clear_refs", "w") as f:
        f.write("5")
    before = status_kb(pid, "VmRSS")
    session.run(sql)
    return (status_kb(pid, "VmHWM") - before) / 1024, (status_kb(pid, "VmRSS") - before) / 1024


def index_cpu(session, pid):
    session.run("CREATE INDEX t_k ON t (k)")
    session.run("DROP INDEX t_k")
    start = cpu_seconds(pid)
    runs = 0
    while runs < 50 and (runs < 2 or cpu_seconds(pid) - start < 1.0):
        session.run("CREATE INDEX t_k ON t (k)")
        after = cpu_seconds(pid)
        session.run("DROP INDEX t_k")
        start -= cpu_seconds(pid) - after  # the DROP is not counted
        runs += 1
    return (cpu_seconds(pid) - start) / runs


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bridge")
    ap.add_argument("--rows", default="10000,100000,1000000")
    ap.add_argument("--port", default="56710")
    args = ap.parse_args()
    server = ThrowawayPostgres(args.port, "velmar-ddl-memory-")
    bridge_port = str(int(args.port) + 1)
    pg = Session(server.connect())
    backend = int(pg.run("SELECT pg_backend_pid()").strip())

    def with_bridge(rows, work):
        """Runs work(engine session, bridge pid) on a fresh bridge and a
        fresh PostgreSQL table, both loaded with `rows` rows."""
        bridge = subprocess.Popen([args.bridge, "--port", bridge_port], stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT)
        bridge.stdout.readline()
        try:
            engine = Session(["-h", "127.0.0.1", "-p", bridge_port, "-U", "postgres", "-d", "postgres"])
            for sql in setup_sql(rows):
                pg.run(sql)
                engine.run(sql)
            work(engine, bridge.pid)
            engine.close()
        finally:
            bridge.terminate()
            bridge.wait()

    try:
        for rows in [int(r) for r in args.rows.split(",")]:
            def index_case(engine, pid):
                pg_cpu = index_cpu(pg, backend)
                engine_cpu = index_cpu(engine, pid)
                print(f"CREATE INDEX {rows:>8} rows: PostgreSQL {pg_cpu:.4f} s, engine {engine_cpu:.4f} s, "
                      f"ratio {engine_cpu / max(pg_cpu, 1e-6):.2f}", flush=True)

            with_bridge(rows, index_case)
            # Each statement on a fresh bridge, so that no memory freed by an
            # earlier one hides its peak; DELETE after the INSERT it empties.
            for name, sql in MEMORY:
                def memory_case(engine, pid):
                    if name == "delete_all":
                        pg.run(MEMORY[0][1])
                        engine.run(MEMORY[0][1])
                    relation = int(pg.run("SELECT pg_total_relation_size('t')").strip()) / 2**20
                    pg_peak, _ = peak_above(pg, backend, sql)
                    engine_peak, engine_kept = peak_above(engine, pid, sql)
                    print(f"{name:<16}{rows:>8} rows: peak above start PostgreSQL {pg_peak:8.1f} MB, engine "
                          f"{engine_peak:8.1f} MB (resident after {engine_kept:8.1f} MB); table in PostgreSQL "
                          f"{relation:.1f} MB; engine peak / table {engine_peak / max(relation, 1e-6):.2f}",
                          flush=True)

                with_bridge(rows, memory_case)
        pg.close()
    finally:
        server.stop()


if __name__ == "__main__":
    main()
