#!/usr/bin/python3
"""Runs the query generator's cases on PostgreSQL 15 and on the engine and
compares their rows.

    /usr/bin/python3 tools/query-fuzz/postgres.py BUILD [--seed N] [--cases N] [--seconds S] [--known-faults]

BUILD is a build folder holding tools/query-fuzz/velmar-query-fuzz and
tools/pg-bridge/velmar-pg-bridge. Run as root: a throwaway PostgreSQL 15
runs as the user "postgres" in a temporary folder (the server of
tools/sql-differential/generate.py), the bridge on a free loopback port.
Both sides are reached by psycopg2 with every type read as its text, so
rows compare as PostgreSQL prints them (floats by the bits their text
reads as, numbers without their scale's trailing zeros): as multisets, or
as lists where the query's ORDER BY decides the order. A case's setup runs
on both sides; a group stops at its first error. A setup statement refused
by one side only is counted by SQLSTATE and its case's queries are not
compared. A query refused by one side only is counted by SQLSTATE (the
status table of the summary); rows that differ are a finding, printed as
a script with both answers. The exit status is 1 when there is a finding.

--show-script SQLSTATE prints each query the engine refuses with that
SQLSTATE where PostgreSQL answers as a whole script (the case's setup, the
query), ready to be cut down. The engine's 22012 and 22003 refusals left
are where PostgreSQL's plan never evaluates the expression for that row: a
join it starts from an empty side, or a condition its planner puts first
(a NOT pushed into a conjunction whose cheaper half fails first, a
subquery it pulls up into the join so that its select list runs only for
joined rows). The engine evaluates a FROM item's rows before joining them
and its conjuncts in the order written, an order PostgreSQL does not
promise either, so these are counted, not findings.
"""
import argparse
import os
import re
import signal
import socket
import struct
import subprocess
import sys
import time

import psycopg2
import psycopg2.extensions

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sql-differential"))
import generate  # noqa: E402  (the throwaway PostgreSQL 15)

RAW = psycopg2.extensions.new_type(tuple(range(1, 20000)), "RAW", lambda value, cursor: value)


def connect(**kw):
    c = psycopg2.connect(**kw)
    c.autocommit = True
    psycopg2.extensions.register_type(RAW, c)
    return c


def run(conn, sql):
    """(None, rows, column type OIDs) or (sqlstate, message)."""
    try:
        with conn.cursor() as cur:
            cur.execute(sql)
            rows = cur.fetchall() if cur.description else []
            return None, [tuple(r) for r in rows], [d.type_code for d in cur.description or []]
    except psycopg2.Error as e:
        return e.pgcode or "?????", (e.pgerror or str(e)).strip().splitlines()[0]


NUMBER = re.compile(r"-?[0-9]+(\.[0-9]*)?")
FLOAT4, FLOAT8 = 700, 701


def canonical(value, type_oid=None):
    """A number's text without its scale's trailing zeros, zero unsigned:
    GROUP BY, DISTINCT and set operations keep any of equal numbers. A
    float is its bits: where the shortest text that reads back lies on the
    edge of those that do, the engine prints it and PostgreSQL one digit
    more (the engine's rule), the same float."""
    if value is not None and type_oid in (FLOAT4, FLOAT8):
        try:
            bits = struct.pack("<f" if type_oid == FLOAT4 else "<d", float(value))
        except (ValueError, OverflowError):
            return value
        return "0" if bits.strip(b"\x00") in (b"", b"\x80") else bits.hex()
    if value is None or not NUMBER.fullmatch(value):
        return value
    if "." in value:
        value = value.rstrip("0").rstrip(".")
    return "0" if value == "-0" else value


def same_rows(want, got, ordered, types=()):
    if not ordered:
        want, got = sorted(want, key=repr), sorted(got, key=repr)
    if want == got:
        return True
    types = list(types) + [None] * max((len(r) for r in want + got), default=0)
    want = [tuple(canonical(v, t) for v, t in zip(r, types)) for r in want]
    got = [tuple(canonical(v, t) for v, t in zip(r, types)) for r in got]
    if not ordered:
        want, got = sorted(want, key=repr), sorted(got, key=repr)
    return want == got


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def cases(fuzz, seed, count, known_faults):
    """Each case as (setup groups, [(ordered, sql)])."""
    p = subprocess.Popen([fuzz, "--oracle", "postgres", "--emit", "--seed", str(seed), "--cases", str(count)] +
                         (["--known-faults"] if known_faults else []), stdout=subprocess.PIPE, text=True)
    groups, queries = [], []
    for line in p.stdout:
        line = line.rstrip("\n")
        kind, sql = line[:1], line[2:]
        if kind == "G":
            groups.append([])
        elif kind == "S":
            groups[-1].append(sql)
        elif kind in "QO":
            queries.append((kind == "O", sql))
        elif kind == "E":
            yield groups, queries
            groups, queries = [], []
    p.wait()


# The generator's names: three tables, two views (the engine has no DROP SCHEMA).
RESET = ["RESET ROLE", "DROP VIEW IF EXISTS v0, v1 CASCADE", "DROP TABLE IF EXISTS t0, t1, t2 CASCADE"]


def finding(groups, sql, ordered, want, got):
    print("-- finding: PostgreSQL 15 and the engine differ" + (" (ordered)" if ordered else ""))
    for g in groups:
        for s in g:
            print(s + ";")
    print(sql + ";")
    print("-- PostgreSQL: %d rows" % len(want))
    for r in want[:30]:
        print("--   " + repr(r))
    print("-- engine: %d rows" % len(got))
    for r in got[:30]:
        print("--   " + repr(r))
    print(flush=True)


def script(groups, sql, refusal):
    print("-- the engine refuses %s where PostgreSQL 15 answers: %s" % refusal)
    for g in groups:
        for s in g:
            print(s + ";")
    print(sql + ";")
    print(flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--cases", type=int, default=200)
    ap.add_argument("--seconds", type=float, default=None)
    ap.add_argument("--known-faults", action="store_true", help="draw the constructs of faults mended elsewhere too")
    ap.add_argument("--show-status", type=int, default=0, help="print this many statements refused by one side")
    ap.add_argument("--show-script", default=None, metavar="SQLSTATE",
                    help="print the whole script of each query the engine refuses with this SQLSTATE")
    args = ap.parse_args()
    # A terminated run still stops its servers.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(3))
    fuzz = os.path.join(args.build, "tools/query-fuzz/velmar-query-fuzz")
    bridge_bin = os.path.join(args.build, "tools/pg-bridge/velmar-pg-bridge")
    port = free_port()
    bridge = subprocess.Popen([bridge_bin, "--port", str(port)], stdout=subprocess.PIPE, text=True)
    bridge.stdout.readline()
    start = time.time()
    counts = {"cases": 0, "diverged": 0, "queries": 0, "compared": 0, "findings": 0}
    status = {}
    try:
        with generate.Server() as pg:
            ref = connect(host=pg.dir, user="postgres", dbname="postgres")
            eng = connect(host="127.0.0.1", port=port, user="postgres", dbname="postgres")
            # Both sides refuse a case's CREATE ROLE alike.
            run(ref, "CREATE ROLE fuzz_user")
            run(eng, "CREATE ROLE fuzz_user")
            for groups, queries in cases(fuzz, args.seed, args.cases, args.known_faults):
                if args.seconds is not None and time.time() - start > args.seconds:
                    break
                counts["cases"] += 1
                for sql in RESET:
                    run(ref, sql)
                    run(eng, sql)
                # A setup statement refused by one side only leaves the sides
                # with different rows: the case's queries are not compared.
                diverged = False
                for g in groups:
                    for sql in g:
                        a, b = run(ref, sql), run(eng, sql)
                        if (a[0] is None) != (b[0] is None):
                            diverged = True
                            key = ("setup: engine refuses " + b[0] + " " + b[1][:60]) if a[0] is None else \
                                  ("setup: PostgreSQL refuses " + a[0] + " " + a[1][:60])
                            status[key] = status.get(key, 0) + 1
                            if args.show_status > 0:
                                args.show_status -= 1
                                print("-- status: " + key + "\n" + sql + ";", flush=True)
                        if a[0] is not None or b[0] is not None:
                            break
                    if diverged:
                        break
                if diverged:
                    counts["diverged"] += 1
                    continue
                for ordered, sql in queries:
                    counts["queries"] += 1
                    a, b = run(ref, sql), run(eng, sql)
                    if a[0] is not None or b[0] is not None:
                        if (a[0] is None) != (b[0] is None):
                            key = ("engine refuses " + b[0] + " " + b[1][:60]) if a[0] is None else \
                                  ("PostgreSQL refuses " + a[0] + " " + a[1][:60])
                            status[key] = status.get(key, 0) + 1
                            if args.show_status > 0:
                                args.show_status -= 1
                                print("-- status: " + key + "\n" + sql + ";", flush=True)
                            if a[0] is None and b[0] == args.show_script:
                                script(groups, sql, b)
                        continue
                    counts["compared"] += 1
                    want, got = a[1], b[1]
                    if not same_rows(want, got, ordered, a[2]):
                        counts["findings"] += 1
                        finding(groups, sql, ordered, want, got)
    finally:
        bridge.terminate()
        bridge.wait()
    print("-- postgres: %(cases)d cases (%(diverged)d with setups that diverged), %(queries)d queries, "
          "%(compared)d compared, %(findings)d findings" % counts,
          "%.1f s" % (time.time() - start))
    for key, n in sorted(status.items(), key=lambda kv: -kv[1])[:40]:
        print("--   %6d %s" % (n, key))
    return 1 if counts["findings"] else 0


if __name__ == "__main__":
    sys.exit(main())
