#!/usr/bin/env python3
"""Runs PostgreSQL's own benchmark client against the engine's bridge and
against PostgreSQL 15, with the same steps, and prints both figures.

Usage: compare.py BRIDGE [--seconds N] [--port P] [--tcp] [--default-init] [--only engine|postgres]

BRIDGE is the built velmar-pg-bridge, listening on port P (any free port
by default). pgbench reaches it through its Unix socket in a directory of
its own, as it reaches PostgreSQL, so both sides pay for the same transport;
--tcp connects to the bridge's 127.0.0.1 port instead. Both servers run at once and the runs
alternate between them, so that both sides of a ratio meet the same load:
for each of `-c 1`, `-S` (select only), `-M prepared`, `-M extended`,
`-c 4 -j 2` and `-S -c 4 -j 2`, the engine's run and then PostgreSQL's, each
for N seconds (20 by default), each preceded by the load average and
started from a fresh initialisation at scale 1; the line after the pair
gives the engine's tps as a multiple of PostgreSQL's. Each run is checked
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
import contextlib
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "sql-differential"))
import generate  # noqa: E402  (the reference server)

RUNS = [
    ("TPC-B, 1 client", ["-c", "1"]),
    ("select only", ["-S"]),
    ("TPC-B, prepared", ["-M", "prepared"]),
    ("TPC-B, extended protocol", ["-M", "extended"]),
    ("TPC-B, 4 clients, 2 threads", ["-c", "4", "-j", "2"]),
    ("select only, 4 clients, 2 threads", ["-S", "-c", "4", "-j", "2"]),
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


def one_run(name, conn, label, args, seconds, default_init):
    """The run's tps on one side, or None after printing why it failed."""
    load = open("/proc/loadavg").read().split()[:3]
    code, out = initialise(conn, default_init)
    if code != 0:
        print(f"{label}, {name}: initialisation failed\n{out}")
        return None
    code, out = pgbench(conn, [*args, "-T", str(seconds)])
    failed = re.search(r"number of failed transactions: (\d+)", out)
    tps = re.search(r"tps = ([0-9.]+) \(without initial connection time\)", out)
    balances = psql(conn, "SELECT (SELECT sum(abalance) FROM pgbench_accounts) = "
                          "(SELECT coalesce(sum(delta), 0) FROM pgbench_history)")
    if code != 0 or not tps or (failed and failed.group(1) != "0") or balances != "t":
        print(f"{label}, {name}: failed (balances agree: {balances})\n{out}")
        return None
    figure = float(tps.group(1))
    print(f"{label}, {name}: {figure:.0f} tps, balances agree (load average before: {' '.join(load)})", flush=True)
    return figure


def compare(sides, seconds, default_init):
    ok = True
    for label, args in RUNS:
        figures = []
        for name, conn in sides:
            figures.append(one_run(name, conn, label, args, seconds, default_init))
        ok = ok and None not in figures
        if len(figures) == 2 and None not in figures:
            print(f"{label}: engine / PostgreSQL 15 = {figures[0] / figures[1]:.2f}x", flush=True)
    return ok


def main():
    p = argparse.ArgumentParser()
    p.add_argument("bridge")
    p.add_argument("--seconds", type=int, default=20)
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--tcp", action="store_true")
    p.add_argument("--default-init", action="store_true")
    p.add_argument("--only", choices=["engine", "postgres"])
    a = p.parse_args()
    sides = []
    bridge = None
    with contextlib.ExitStack() as stack:
        if a.only != "postgres":
            socket_dir = stack.enter_context(tempfile.TemporaryDirectory(prefix="velmar-bridge-"))
            bridge = subprocess.Popen([a.bridge, "--port", str(a.port), "--socket", socket_dir],
                                      stdout=subprocess.PIPE, text=True)
            stack.callback(lambda: (bridge.terminate(), bridge.wait()))
            port = bridge.stdout.readline().strip().rsplit(":", 1)[1]
            host = "127.0.0.1" if a.tcp else socket_dir
            sides.append(("engine through the bridge", ["-h", host, "-p", port, "-U", "postgres"]))
        if a.only != "engine":
            pg = stack.enter_context(generate.Server())
            sides.append(("PostgreSQL 15", ["-h", pg.dir, "-U", "postgres"]))
        ok = compare(sides, a.seconds, a.default_init)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
