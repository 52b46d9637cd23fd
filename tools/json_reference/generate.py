#!/usr/bin/env python3
"""Runs the cases of cases.jsonl through PostgreSQL 15 and writes the
answers to tests/sql_json/data/pg_reference.jsonl, which test_sql_json
compares with this engine's own.

Each case is a JSON array: [kind, argument..., optional reason]. Kinds:
"jsonb" (the text form of text::jsonb), "jsonpath" (the text form of
text::jsonpath) and "query" (jsonb_path_query_array(document, path)). A
case whose last item is a reason (for "jsonb" and "jsonpath" a third item,
for "query" a fourth) is an intended difference: the answer is recorded,
the test only checks that this engine answers otherwise.

Usage: generate.py [psql arguments...], for example
  generate.py -h /tmp/pg -p 5499 -U postgres
An answer is the output text, or "ERROR <SQLSTATE>" for a failure.
"""
import json
import pathlib
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
OUT = HERE.parent.parent / "tests/sql_json/data/pg_reference.jsonl"


def literal(text):
    return "'" + text.replace("'", "''") + "'"


def run(psql, sql):
    done = subprocess.run(psql + ["-AtX", "-v", "VERBOSITY=verbose", "-c", sql], capture_output=True, text=True)
    if done.returncode != 0:
        for line in done.stderr.splitlines():
            if line.startswith("ERROR:"):
                return "ERROR " + line.split()[1].rstrip(":")
        raise SystemExit("psql failed: " + done.stderr)
    return done.stdout[:-1] if done.stdout.endswith("\n") else done.stdout


def main():
    psql = ["psql"] + sys.argv[1:]
    rows = []
    for line in (HERE / "cases.jsonl").read_text(encoding="utf-8").splitlines():
        case = json.loads(line)
        kind = case[0]
        width = 3 if kind == "query" else 2
        arguments, reason = case[1:width], (case[width] if len(case) > width else None)
        if kind == "jsonb":
            sql = "select %s::jsonb" % literal(arguments[0])
        elif kind == "jsonpath":
            sql = "select %s::jsonpath" % literal(arguments[0])
        else:
            sql = "select jsonb_path_query_array(%s::jsonb, %s::jsonpath)" % (literal(arguments[0]), literal(arguments[1]))
        rows.append([kind] + arguments + [run(psql, sql), reason])
    OUT.write_text("".join(json.dumps(r, ensure_ascii=False) + "\n" for r in rows), encoding="utf-8")
    print("wrote %d answers to %s" % (len(rows), OUT))


if __name__ == "__main__":
    main()
