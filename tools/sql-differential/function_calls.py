#!/usr/bin/env python3
"""Runs the built-in function calls of function_calls.sql on PostgreSQL 15 and
writes their answers as the table tests/sql_expressions/function_calls.tsv,
which the engine's test replays.

Usage: function_calls.py [calls file [output file]]
  (default: function_calls.sql into tests/sql_expressions/function_calls.tsv;
  json_regex_calls.sql writes tests/sql_expressions/json_regex_calls.tsv,
  type_calls.sql tests/sql_expressions/type_calls.tsv)

Needs the postgresql-15 server binaries and psql, run as root (the server is
the one generate.py starts: a temporary folder, a Unix socket, fsync off).

Output lines, tab-separated: the query, PostgreSQL's answer, the engine's
answer where it differs on purpose (else empty) and the reason. An answer is
the text of the first column of the first row ("NULL" for null), or
"ERROR <sqlstate>: <message>". A calls-file line "SETUP<tab>statement" runs
before the calls, on both sides, and is copied into the table as it is.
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
    source = sys.argv[1] if len(sys.argv) > 1 else "function_calls.sql"
    default = os.path.splitext(os.path.basename(source))[0] + ".tsv"
    target = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "tests/sql_expressions", default)
    calls = []
    setup = list(SETUP) if os.path.basename(source) == "function_calls.sql" else []
    setup_lines = []
    with open(os.path.join(here, source)) as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            parts = line.split("\t")
            if parts[0] == "SETUP":
                setup.append(parts[1])
                setup_lines.append(line)
                continue
            calls.append((parts[0], parts[1] if len(parts) > 1 else "", parts[2] if len(parts) > 2 else ""))
    out = list(setup_lines)
    with Server() as pg:
        for s in setup:
            code, _, err = pg.psql(s)
            assert code == 0, err
        for sql, engine, reason in calls:
            out.append("\t".join([sql, answer(pg, sql), engine, reason]))
    with open(target, "w") as f:
        f.write("\n".join(out) + "\n")
    print(f"{len(calls)} calls written to {target}")


if __name__ == "__main__":
    main()
