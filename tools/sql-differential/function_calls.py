#!/usr/bin/env python3
"""Runs the built-in function calls of function_calls.sql on PostgreSQL 15 and
writes their answers as the table tests/sql_expressions/function_calls.tsv,
which the engine's test replays.

Usage: function_calls.py [output file]

Needs the postgresql-15 server binaries and psql, run as root (the server is
the one generate.py starts: a temporary folder, a Unix socket, fsync off).

Output lines, tab-separated: the query, PostgreSQL's answer, the engine's
answer where it differs on purpose (else empty) and the reason. An answer is
the text of the first column of the first row ("NULL" for null), or
"ERROR <sqlstate>: <message>".
"""

import os
import re
import subprocess
import sys

from generate import Server

SETUP = ["CREATE EXTENSION pgcrypto", 'CREATE EXTENSION "uuid-ossp"']


def answer(pg, sql):
    r = subprocess.run(["psql", "-X", "-A", "-t", "-q", "-h", pg.dir, "-U", "postgres", "-d", "postgres",
                        "-P", "null=NULL", "-v", "VERBOSITY=verbose", "-c", sql], capture_output=True, text=True)
    m = re.search(r"^ERROR:\s+([0-9A-Z]{5}): (.*)$", r.stderr, re.M)
    if m:
        return f"ERROR {m.group(1)}: {m.group(2)}"
    lines = r.stdout.split("\n")
    return lines[0].split("|")[0] if lines else ""


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(os.path.dirname(here))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "tests/sql_expressions/function_calls.tsv")
    calls = []
    with open(os.path.join(here, "function_calls.sql")) as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            parts = line.split("\t")
            calls.append((parts[0], parts[1] if len(parts) > 1 else "", parts[2] if len(parts) > 2 else ""))
    out = []
    with Server() as pg:
        for s in SETUP:
            code, _, err = pg.psql(s)
            assert code == 0, err
        for sql, engine, reason in calls:
            out.append("\t".join([sql, answer(pg, sql), engine, reason]))
    with open(target, "w") as f:
        f.write("\n".join(out) + "\n")
    print(f"{len(out)} calls written to {target}")


if __name__ == "__main__":
    main()
