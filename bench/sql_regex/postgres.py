#!/usr/bin/env python3
"""Times the ~ benchmark's three patterns on PostgreSQL 15, for the ratio.

Loads the same 1,000,000 texts as regex_bench.cpp into a temporary table and
runs count(*) ... WHERE s ~ pattern, best of three, through psql:

    postgres.py --host /tmp/pgsock --port 5432 [--user postgres]
"""
import argparse
import re
import subprocess

WORDS = ["alpha", "beta", "gamma", "delta", "order", "item", "user", "x"]
PATTERNS = ["item[0-9]+ user", "[0-9]{3} (gamma|delta)", "^(alpha|beta)[0-9]*( [a-z]+[0-9]+)*$"]


def texts():
    x = 12345
    for _ in range(1000000):
        parts = []
        for w in range(3):
            x = (x * 1103515245 + 12345) & 0xFFFFFFFF
            parts.append(WORDS[(x >> 16) & 7] + str((x >> 8) % 1000))
        yield " ".join(parts)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", required=True)
    ap.add_argument("--port", default="5432")
    ap.add_argument("--user", default="postgres")
    a = ap.parse_args()
    script = ["CREATE TEMP TABLE t (s text);", "COPY t FROM STDIN;"]
    script += list(texts())
    script += ["\\.", "VACUUM ANALYZE t;", "\\timing on"]
    for p in PATTERNS:
        for _ in range(3):
            script.append("SELECT count(*) FROM t WHERE s ~ '%s';" % p)
    out = subprocess.run(["psql", "-X", "-q", "-At", "-h", a.host, "-p", a.port, "-U", a.user, "-d", "postgres"],
                         input="\n".join(script) + "\n", capture_output=True, text=True, check=True).stdout
    lines = out.splitlines()
    times = [float(m.group(1)) for m in (re.match(r"Time: ([0-9.]+) ms", l) for l in lines) if m]
    counts = [l for l in lines if l.isdigit()]
    for i, p in enumerate(PATTERNS):
        print("%-45s hits=%s best=%.0f ms" % (p, counts[3 * i], min(times[3 * i:3 * i + 3])))


if __name__ == "__main__":
    main()
