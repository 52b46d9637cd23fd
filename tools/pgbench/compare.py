#!/usr/bin/env python3
"""Runs PostgreSQL's own benchmark client against the engine's bridge and
against PostgreSQL 15, with the same steps, and prints both figures.

Usage: compare.py BRIDGE [--seconds N] [--default-init] [--only engine|postgres]

BRIDGE is the built velmar-pg-bridge. On each side every run, `-c 1`,
`-c 4 -j 2`, `-S` (select only) and `-M extended`, each for N seconds (20 by
default), starts from a fresh initialisation at scale 1 and is checked
afterwards: the balances of pgbench_accounts add up to the deltas of
pgbench_history. (A run empties pgbench_history before it starts but keeps
the balances, so the check holds for one run after an initialisation.)

The initialisation is pgbench's own but for its step t: pgbench creates its
tables with storage options (WITH (fillfactor=100)), which the engine's
CREATE TABLE does not take, so psql creates the same tables without them and
pgbench runs its other default steps (`-i -I dgvp`: drop, client-side
generate through COPY, vacuum, primary keys). --default-init runs plain
`pgbench -i` instead.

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


# pgbench's step t, without the storage options.
TABLES = [
    "drop table if exists pgbench_accounts, pgbench_branches, pgbench_history, pgbench_tellers",
    "create table pgbench_history(tid int,bid int,aid int,delta int,mtime timestamp,filler char(22))",
    "create table pgbench_tellers(tid int not null,bid int,tbalance int,filler char(84))",
    "create table pgbench_accounts(aid int not null,bid int,abalance int,filler char(84))",
    "create table pgbench_branches(bid int not null,bbalance int,filler char(88))",
]


def initialise(conn, default_init):
    if default_init:
        return pgbench(conn, ["-i", "-s", "1"])
    for sql in TABLES:
        out = psql(conn, sql)
        if out.startswith("error:"):
            return 1, f"{sql}\n{out}"
    return pgbench(conn, ["-i", "-I", "gvp", "-s", "1"])


def side(name, conn, seconds, default_init):
    print(f"== {name}", flush=True)
    ok = True
    for label, args in RUNS:
        code, out = initialise(conn, default_init)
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
    p.add_argument("--default-init", action="store_true")
    p.add_argument("--only", choices=["engine", "postgres"])
    a = p.parse_args()
    ok = True
    if a.only != "postgres":
        bridge = subprocess.Popen([a.bridge, "--port", "0"], stdout=subprocess.PIPE, text=True)
        try:
            port = bridge.stdout.readline().strip().rsplit(":", 1)[1]
            conn = ["-h", "127.0.0.1", "-p", port, "-U", "postgres"]
            ok = side("engine through the bridge", conn, a.seconds, a.default_init) and ok
        finally:
            bridge.terminate()
            bridge.wait()
    if a.only != "engine":
        with generate.Server() as pg:
            ok = side("PostgreSQL 15", ["-h", pg.dir, "-U", "postgres"], a.seconds, a.default_init) and ok
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
