#!/usr/bin/env python3
"""The bytes a loaded row takes in the engine beside PostgreSQL 15.

Usage:
  bench/sql_storage/row_memory_ratio.py BRIDGE_BINARY [--rows 100000,1000000]
      [--pg "-h /tmp/pgl -p 5499 -U postgres -d DB"] [--port 56720]

For each table size it starts a fresh bridge and loads, by COPY through
psql, two tables into it and into a running PostgreSQL 15 (the connection
--pg names): pgbench_accounts as pgbench -i makes it (COPY, then the primary
key) and t (id int, k int, pad text), pad a distinct text of 40 bytes. For
each table it prints the bridge's resident size grown by the load (VmRSS
after the load minus before it) per row beside pg_total_relation_size per
row, and their ratio; then the bridge's peak resident size (VmHWM) after
both loads, and its resident size after a sort and a hash aggregate over
the whole of t (each above its size before the statement, in MB), so that
memory a finished statement kept shows.
"""
import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "sql_executor"))
from subquery_ratio import Session, status_kb  # noqa: E402


def resident_kb(pid):
    """VmRSS once the bridge has been idle long enough to give back what the
    last statement freed (it trims after 100 ms without input)."""
    time.sleep(0.3)
    return status_kb(pid, "VmRSS")


TABLES = [
    ("pgbench_accounts",
     "CREATE TABLE pgbench_accounts (aid int not null, bid int, abalance int, filler char(84))",
     lambda rows: (f"{i}\t{(i - 1) // 100000 + 1}\t0\t\n" for i in range(1, rows + 1)),
     "ALTER TABLE pgbench_accounts ADD PRIMARY KEY (aid)"),
    ("t",
     "CREATE TABLE t (id int, k int, pad text)",
     lambda rows: (f"{i}\t{i * 7919 % rows}\t{i:08d}{'p' * 32}\n" for i in range(1, rows + 1)),
     None),
]

STATEMENTS = [
    ("sort", "SELECT count(*) FROM (SELECT id FROM t ORDER BY pad DESC OFFSET 0) s"),
    ("hash", "SELECT count(*) FROM (SELECT pad, count(*) FROM t GROUP BY pad) s"),
]


def copy_in(connect, table, lines):
    proc = subprocess.Popen(["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1"] + connect +
                            ["-c", f"COPY {table} FROM STDIN"], stdin=subprocess.PIPE, text=True)
    chunk = []
    for line in lines:
        chunk.append(line)
        if len(chunk) == 10000:
            proc.stdin.write("".join(chunk))
            chunk = []
    proc.stdin.write("".join(chunk))
    proc.stdin.close()
    if proc.wait() != 0:
        raise SystemExit(f"COPY into {table} failed")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bridge")
    ap.add_argument("--rows", default="100000,1000000")
    ap.add_argument("--pg", default="-h /tmp/pgl -p 5499 -U postgres -d postgres")
    ap.add_argument("--port", default="56720")
    args = ap.parse_args()
    pg_connect = args.pg.split()
    engine_connect = ["-h", "127.0.0.1", "-p", args.port, "-U", "postgres", "-d", "postgres"]
    pg = Session(pg_connect)
    for rows in [int(r) for r in args.rows.split(",")]:
        bridge = subprocess.Popen([args.bridge, "--port", args.port], stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT)
        bridge.stdout.readline()
        try:
            engine = Session(engine_connect)
            engine.run("SELECT 1")
            start_kb = resident_kb(bridge.pid)
            pg_total = 0
            for name, create, lines, after in TABLES:
                pg.run(f"DROP TABLE IF EXISTS {name}")
                for session in (pg, engine):
                    session.run(create)
                copy_in(pg_connect, name, lines(rows))
                before = resident_kb(bridge.pid)
                copy_in(engine_connect, name, lines(rows))
                if after:
                    pg.run(after)
                    engine.run(after)
                grown = (resident_kb(bridge.pid) - before) * 1024
                relation = int(pg.run(f"SELECT pg_total_relation_size('{name}')").strip())
                pg_total += relation
                print(f"{name:<17}{rows:>8} rows: engine {grown / rows:6.1f} B/row, PostgreSQL "
                      f"{relation / rows:6.1f} B/row, ratio {grown / relation:.2f}", flush=True)
            loaded_kb = resident_kb(bridge.pid)
            print(f"{'both tables':<17}{rows:>8} rows: engine peak {status_kb(bridge.pid, 'VmHWM') / 1024:7.1f} MB "
                  f"(resident {loaded_kb / 1024:.1f} MB, {(loaded_kb - start_kb) / 1024:.1f} MB above the "
                  f"empty bridge), PostgreSQL relations {pg_total / 2**20:.1f} MB", flush=True)
            for name, sql in STATEMENTS:
                with open(f"/proc/{bridge.pid}/clear_refs", "w") as f:
                    f.write("5")
                before = resident_kb(bridge.pid)
                engine.run(sql)
                print(f"{name:<17}{rows:>8} rows: engine peak {(status_kb(bridge.pid, 'VmHWM') - before) / 1024:7.1f} MB "
                      f"above start, resident after {(resident_kb(bridge.pid) - before) / 1024:7.1f} MB above "
                      f"start (resident at start {before / 1024:.1f} MB)", flush=True)
            engine.close()
        finally:
            bridge.terminate()
            bridge.wait()
    for name, *_ in TABLES:
        pg.run(f"DROP TABLE IF EXISTS {name}")
    pg.close()


if __name__ == "__main__":
    main()
