#!/usr/bin/env python3
"""Runs the same pgbench workload against the engine (through a
velmar-pg-bridge binary) and against PostgreSQL 15 (a throwaway cluster over
a Unix socket, fsync off), and prints each run's transactions per second,
its failed transactions and whether the balances stayed consistent (the sum
of pgbench_accounts.abalance equals the sum of pgbench_history.delta).

Usage: pgbench_runs.py BRIDGE [SECONDS]   (SECONDS per run, default 10)

Both servers get the same tables: pgbench drops and vacuums them itself
(-i -I d, -i -I v); psql makes and fills them with the statements of
pgbench's steps t and G, with the primary keys made in CREATE TABLE and
without the storage options (WITH (fillfactor=100)) that the engine's
CREATE TABLE refuses. Every run passes -n: without it pgbench starts with
TRUNCATE pgbench_history, which the engine does not run yet. Needs root,
like writes.py.
"""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate  # noqa: E402  (the reference server)

SETUP = [
    "create table pgbench_tellers(tid int primary key,bid int,tbalance int,filler char(84))",
    "create table pgbench_history(tid int,bid int,aid int,delta int,mtime timestamp,filler char(22))",
    "create table pgbench_branches(bid int primary key,bbalance int,filler char(88))",
    "create table pgbench_accounts(aid int primary key,bid int,abalance int,filler char(84))",
    "insert into pgbench_branches(bid,bbalance) select bid, 0 from generate_series(1, 1) as bid",
    "insert into pgbench_tellers(tid,bid,tbalance) select tid, (tid - 1) / 10 + 1, 0 from generate_series(1, 10) as tid",
    "insert into pgbench_accounts(aid,bid,abalance,filler) select aid, (aid - 1) / 100000 + 1, 0, '' "
    "from generate_series(1, 100000) as aid",
]

RUNS = ["-n -c 1", "-n -c 4 -j 2", "-n -S", "-n -M extended"]

CHECK = ("select (select sum(abalance) from pgbench_accounts) = (select sum(delta) from pgbench_history), "
         "(select count(*) from pgbench_history)")


def run(args):
    return subprocess.run(args, capture_output=True, text=True)


def workload(name, conn, seconds):
    base = ["-h", conn["host"], "-p", str(conn["port"]), "-U", "postgres", "postgres"]
    psql = ["psql", "-X", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", conn["host"], "-p", str(conn["port"]),
            "-U", "postgres", "-d", "postgres"]
    assert run(["pgbench", "-i", "-I", "d"] + base).returncode == 0
    r = run(psql + ["-c", "; ".join(SETUP)])
    assert r.returncode == 0, r.stderr
    assert run(["pgbench", "-i", "-I", "v"] + base).returncode == 0
    for options in RUNS:
        r = run(["pgbench"] + options.split() + ["-T", str(seconds)] + base)
        tps = re.search(r"tps = ([0-9.]+)", r.stdout)
        failed = re.search(r"number of failed transactions: (\d+)", r.stdout)
        print(f"{name}\tpgbench {options} -T {seconds}\ttps={tps.group(1) if tps else '?'}\t"
              f"failed={failed.group(1) if failed else '?'}\texit={r.returncode}")
        if r.returncode != 0:
            print(r.stdout + r.stderr)
    r = run(psql + ["-c", CHECK])
    print(f"{name}\tbalances consistent, history rows: {r.stdout.strip()}")


def main():
    bridge = sys.argv[1]
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    p = subprocess.Popen([bridge, "--port", "0"], stdout=subprocess.PIPE, text=True)
    try:
        port = int(p.stdout.readline().strip().rsplit(":", 1)[1])
        workload("engine", {"host": "127.0.0.1", "port": port}, seconds)
    finally:
        p.terminate()
        p.wait()
    with generate.Server() as pg:
        workload("postgres15", {"host": pg.dir, "port": 5432}, seconds)


if __name__ == "__main__":
    main()
