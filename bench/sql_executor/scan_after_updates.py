#!/usr/bin/env python3
"""Scans of a table that random updates have rewritten, beside PostgreSQL 15.

Usage (as root: the PostgreSQL server runs as "postgres"):
  bench/sql_executor/scan_after_updates.py BRIDGE_BINARY [BRIDGE_BINARY...]
      [--scale 2,10] [--transactions 120000] [--port 56730]

For each pgbench scale it loads pgbench's tables with `pgbench -i` into a
throwaway PostgreSQL 15 (Unix socket, fsync off) and into each bridge,
times the scans below over the fresh table, then runs the same
--transactions random transfers on each (two single-row UPDATEs of
pgbench_accounts per transaction, pgbench's random numbers from one seed,
four clients) and times the scans again. The updated versions of the
engine lie wherever the allocator put them, apart from their neighbours in
the table, where a freshly loaded table's lie in order. Each figure is the
CPU time per run of the server process (the PostgreSQL backend's, the
whole bridge's), as subquery_ratio.py measures it, and its ratio to
PostgreSQL's; PostgreSQL runs without parallel workers.
"""
import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from subquery_ratio import Session, ThrowawayPostgres, mean_cpu  # noqa: E402

SCANS = [
    ("count", "SELECT count(*) FROM pgbench_accounts"),
    ("sum", "SELECT sum(abalance) FROM pgbench_accounts"),
    ("filter_text", "SELECT count(*) FROM pgbench_accounts WHERE filler LIKE 'x%'"),
    ("update_none", "UPDATE pgbench_accounts SET abalance = 0 WHERE bid < 0"),
    ("join", "SELECT count(*) FROM pgbench_accounts a JOIN pgbench_branches b USING (bid)"),
]

TRANSFER = """\\set a1 random(1, 100000 * :scale)
\\set a2 random(1, 100000 * :scale)
\\set d random(-500, 500)
BEGIN;
UPDATE pgbench_accounts SET abalance = abalance - :d WHERE aid = :a1;
UPDATE pgbench_accounts SET abalance = abalance + :d WHERE aid = :a2;
END;
"""


def pgbench(connect, *args):
    subprocess.run(["pgbench"] + list(args) + connect[:-2] + [connect[-1]], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bridge", nargs="+")
    ap.add_argument("--scale", default="2,10")
    ap.add_argument("--transactions", type=int, default=120000)
    ap.add_argument("--port", default="56730", help="PostgreSQL's; the bridges take the ports after it")
    args = ap.parse_args()
    script = tempfile.NamedTemporaryFile("w", suffix=".sql", delete=False)
    script.write(TRANSFER)
    script.close()
    server = ThrowawayPostgres(args.port, "velmar-scan-")
    header = f"{'scan':<12}{'table':>9}{'rows':>9}{'PostgreSQL s':>14}"
    for i in range(len(args.bridge)):
        header += f"{f'engine {i + 1} s':>12}{'ratio':>7}"
    print(header)
    try:
        for scale in [int(s) for s in args.scale.split(",")]:
            sides = [("PostgreSQL", server.connect(), None)]
            bridges = []
            for i, binary in enumerate(args.bridge):
                port = str(int(args.port) + 1 + i)
                bridge = subprocess.Popen([binary, "--port", port], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                bridge.stdout.readline()
                bridges.append(bridge)
                sides.append((f"engine {i + 1}", ["-h", "127.0.0.1", "-p", port, "-U", "postgres", "-d", "postgres"],
                              bridge.pid))
            try:
                for _, connect, _ in sides:
                    pgbench(connect, "-i", "-q", "-s", str(scale))
                sessions = [Session(connect) for _, connect, _ in sides]
                sessions[0].run("SET max_parallel_workers_per_gather = 0")
                pids = [int(sessions[0].run("SELECT pg_backend_pid()").strip())] + [pid for _, _, pid in sides[1:]]
                for state in ("fresh", "updated"):
                    if state == "updated":
                        clients = ["-n", "-c", "4", "-j", "4", "-t", str(args.transactions // 4),
                                   "--random-seed=7", "-f", script.name]
                        for _, connect, _ in sides:
                            pgbench(connect, *clients)
                    for name, sql in SCANS:
                        figures = [mean_cpu(s, pid, sql) for s, pid in zip(sessions, pids)]
                        answers = {answer for answer, _ in figures}
                        line = f"{name:<12}{state:>9}{scale * 100000:>9}{figures[0][1]:>14.4f}"
                        for _, cpu in figures[1:]:
                            line += f"{cpu:>12.4f}{cpu / figures[0][1]:>7.2f}"
                        if len(answers) > 1:
                            line += f"  answers differ: {sorted(answers)}"
                        print(line, flush=True)
                for s in sessions:
                    s.close()
            finally:
                for bridge in bridges:
                    bridge.terminate()
                    bridge.wait()
                sessions_pg = Session(server.connect())
                sessions_pg.run("DROP TABLE IF EXISTS pgbench_accounts, pgbench_branches, pgbench_tellers, "
                                "pgbench_history")
                sessions_pg.close()
    finally:
        server.stop()
        os.unlink(script.name)


if __name__ == "__main__":
    main()
