#!/usr/bin/env python3
"""Times the ~ benchmark's three patterns on PostgreSQL 15, for the ratio.

Loads the same 1,000,000 texts as regex_bench.cpp into a temporary table and
runs count(*) ... WHERE s ~ pattern, best of three, through psql:

    postgres.py --host /tmp/pgsock --port 5432 [--user postgres]
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from postgres_timing import best_of_three, server_arguments  # noqa: E402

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
    server = server_arguments()
    setup = ["CREATE TEMP TABLE t (s text);", "COPY t FROM STDIN;"] + list(texts()) + ["\\.", "VACUUM ANALYZE t;"]
    results = best_of_three(server, setup, ["SELECT count(*) FROM t WHERE s ~ '%s';" % p for p in PATTERNS])
    for p, (hits, best) in zip(PATTERNS, results):
        print("%-45s hits=%s best=%.0f ms" % (p, hits, best))


if __name__ == "__main__":
    main()
