#!/usr/bin/env python3
"""Times json_bench.cpp's workloads on PostgreSQL 15, for the ratios.

Loads records of the same shape as json_bench.cpp (100 arrays of about one
megabyte, and 1,000,000 single records as jsonb) into temporary tables and
runs, best of three each, with parallel workers off:

- count(d::jsonb) and count(d::json) over the 100 texts, less the time of a
  comparison that only fetches each stored text whole (d > '' in the C collation);
- count(*) ... WHERE j @> '{"active": true, "tags": ["t7"]}' over the million.

    postgres.py --host /tmp/pgsock --port 5432 [--user postgres]
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from postgres_timing import best_of_three, server_arguments  # noqa: E402

PROBE = '{"active": true, "tags": ["t7"]}'


class Generator:
    """The benchmark's linear congruential generator."""

    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) & 0xFFFFFFFFFFFFFFFF
        return self.state >> 33


def record(g, ident):
    name, whole, cents = g.next() % 100000, g.next() % 10000, g.next() % 100
    active = "true" if g.next() % 2 else "false"
    t1, t2, city, zip_, lon, lat = (g.next() % 50, g.next() % 50, g.next() % 500, 10000 + g.next() % 90000,
                                    g.next() % 180, g.next() % 90)
    return ('{"id": %d, "name": "user_%d", "score": %d.%d, "active": %s, "tags": ["t%d", "t%d"], '
            '"address": {"city": "City \\"%d\\"", "zip": "%d", "geo": [%d.123456, -%d.654321]}, "note": null}'
            % (ident, name, whole, cents, active, t1, t2, city, zip_, lon, lat))


def documents():
    g, ident = Generator(42), 0
    for _ in range(100):
        records, size = [], 1
        while size < 1000000:
            r = record(g, ident)
            ident += 1
            records.append(r)
            size += len(r) + (2 if len(records) > 1 else 0)
        yield "[" + ",\n".join(records) + "]"


def copy_escape(text):
    return text.replace("\\", "\\\\").replace("\n", "\\n")


def main():
    server = server_arguments()
    docs = list(documents())
    total = sum(len(d) for d in docs)
    g = Generator(7)
    setup = ["SET max_parallel_workers_per_gather = 0;", "CREATE TEMP TABLE docs (d text);",
             "ALTER TABLE docs ALTER d SET STORAGE EXTERNAL;", "COPY docs FROM STDIN;"]
    setup += [copy_escape(d) for d in docs]
    setup += ["\\.", "CREATE TEMP TABLE rows (j jsonb);", "COPY rows FROM STDIN;"]
    setup += [copy_escape(record(g, i)) for i in range(1000000)]
    setup += ["\\.", "VACUUM ANALYZE docs;", "VACUUM ANALYZE rows;"]
    queries = [("fetch the texts", "SELECT count(*) FROM docs WHERE d COLLATE \"C\" > '';"),
               ("d::jsonb", "SELECT count(d::jsonb) FROM docs;"),
               ("d::json", "SELECT count(d::json) FROM docs;"),
               ("@> over 1,000,000", "SELECT count(*) FROM rows WHERE j @> '%s';" % PROBE)]
    results = best_of_three(server, setup, [q for _, q in queries])
    print("%d texts, %d bytes" % (len(docs), total))
    for (label, _), (count, best) in zip(queries, results):
        print("%-20s result=%s best=%.0f ms" % (label, count, best))
    fetch = results[0][1]
    for (label, _), (_, best) in zip(queries[1:3], results[1:3]):
        print("%-20s %.0f ms less the fetch, %.0f MB/s" % (label, best - fetch, total / (best - fetch) / 1000))


if __name__ == "__main__":
    main()
