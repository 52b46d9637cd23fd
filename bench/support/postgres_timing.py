"""Times queries on a PostgreSQL server through psql.

Shared by the benchmarks' postgres.py scripts, which time the same workloads
on PostgreSQL 15 for the ratios.
"""
import argparse
import re
import subprocess


def server_arguments():
    """The server to time on, from the command line."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", required=True)
    ap.add_argument("--port", default="5432")
    ap.add_argument("--user", default="postgres")
    return ap.parse_args()


def best_of_three(server, setup, queries):
    """Runs the setup lines, then each query three times in one session.
    Gives, for each query, its first result and its best time in ms; each
    query must answer one number."""
    script = setup + ["\\timing on"] + [q for q in queries for _ in range(3)]
    out = subprocess.run(["psql", "-X", "-q", "-At", "-h", server.host, "-p", server.port, "-U", server.user,
                          "-d", "postgres"],
                         input="\n".join(script) + "\n", capture_output=True, text=True, check=True).stdout
    lines = out.splitlines()
    times = [float(m.group(1)) for m in (re.match(r"Time: ([0-9.]+) ms", l) for l in lines) if m]
    counts = [l for l in lines if l.isdigit()]
    return [(counts[3 * i], min(times[3 * i:3 * i + 3])) for i in range(len(queries))]
