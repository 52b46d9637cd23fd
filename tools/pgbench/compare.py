#!/usr/bin/env python3
"""Runs PostgreSQL's own benchmark client against the engine's bridge and
against PostgreSQL 15, with the same steps, and prints both figures.

Usage: compare.py BRIDGE [--seconds N] [--init-steps STEPS] [--only engine|postgres]

BRIDGE is the built velmar-pg-bridge. On each side every run, `-c 1`,
`-c 4 -j 2`, `-S` (select only) and `-M extended`, each for N seconds (20 by
default), starts from `pgbench -i -s 1` (the default steps unless
--init-steps names others) and is checked afterwards: the balances of
pgbench_accounts add up to the deltas of pgbench_history. (A run empties
pgbench_history before it starts but keeps the balances, so the check holds
for one run after an initialisation.)

PostgreSQL 15 runs as the user "postgres" in a throwaway cluster under /tmp,
on a Unix socket only, with fsync off (run as root; needs postgresql-15).
"""

import argparse
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "sql-differential"))
import generate  # noqa: E402  (the reference server)

RUNS = [
    ("TPC-B, 1 client", ["-c", "1"]),
    ("TPC-B, 4 clients, 2 threads", ["-c", "4", "-j", "2"]),
    ("select only", ["-S"]),
    ("TPC-B, extended protocol", ["-M", "extended"]),
]


def pgbench(conn, args):
    r = subprocess.run(["pgbench", *conn, *args, "postgres"], capture_output=True, text=True)
    return r.returncode, r.stdout + r.stderr


def psql(conn, sql):
    r = subprocess.run(["psql", "-X", "-A", "-t", "-q", *conn, "-d", "postgres", "-c", sql],
                       capture_output=True, text=True)
    return r.stdout.strip() if r.returncode == 0 else "error: " + r.stderr.strip()


def side(name, conn, seconds, init_steps):
    print(f"== {name}", flush=True)
    init = ["-i", "-s", "1"] + (["-I", init_steps] if init_steps else [])
    ok = True
    for label, args in RUNS:
        code, out = pgbench(conn, init)
        if code != 0:
            print(f"initialisation failed\n{out}")
            return False
        code, out = pgbench(conn, [*args, "-T", str(seconds)])
        failed = re.search(r"number of failed transactions: (\d+)", out)
        tps = re.search(r"tps = ([0-9.]+) \(without initial connection time\)", out)
        balances = psql(conn, "SELECT (SELECT sum(abalance) FROM pgbench_accounts) = "
                              "(SELECT coalesce(sum(delta), 0) FROM pgbench_history)")
        if code != 0 or not tps or (failed and failed.group(1) != "0") or balances != "t":
            ok = False
            print(f"{label}: failed (balances agree: {balances})\n{out}")
            continue
        print(f"{label}: {float(tps.group(1)):.0f} tps, balances agree", flush=True)
    return ok


def main():
    p = argparse.ArgumentParser()
    p.add_argument("bridge")
    p.add_argument("--seconds", type=int, default=20)
    p.add_argument("--init-steps")
    p.add_argument("--only", choices=["engine", "postgres"])
    a = p.parse_args()
    ok = True
    if a.only != "postgres":
        bridge = subprocess.Popen([a.bridge, "--port", "0"], stdout=subprocess.PIPE, text=True)
        try:
            port = bridge.stdout.readline().strip().rsplit(":", 1)[1]
            conn = ["-h", "127.0.0.1", "-p", port, "-U", "postgres"]
            ok = side("engine through the bridge", conn, a.seconds, a.init_steps) and ok
        finally:
            bridge.terminate()
            bridge.wait()
    if a.only != "engine":
        with generate.Server() as pg:
            ok = side("PostgreSQL 15", ["-h", pg.dir, "-U", "postgres"], a.seconds, a.init_steps) and ok
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
