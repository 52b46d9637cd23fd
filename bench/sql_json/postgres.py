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
import argparse
import re
import subprocess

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
        parts, size = [], 1
        while size < 1000000:
            r = record(g, ident)
            ident += 1
            parts.append(r)
            size += len(r) + (2 if len(parts) > 1 else 0)
        yield "[" + ",\n".join(parts) + "]"


def copy_escape(text):
    return text.replace("\\", "\\\\").replace("\n", "\\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", required=True)
    ap.add_argument("--port", default="5432")
    ap.add_argument("--user", default="postgres")
    a = ap.parse_args()
    docs = list(documents())
    total = sum(len(d) for d in docs)
    g = Generator(7)
    script = ["SET max_parallel_workers_per_gather = 0;", "CREATE TEMP TABLE docs (d text);",
              "ALTER TABLE docs ALTER d SET STORAGE EXTERNAL;", "COPY docs FROM STDIN;"]
    script += [copy_escape(d) for d in docs]
    script += ["\\.", "CREATE TEMP TABLE rows (j jsonb);", "COPY rows FROM STDIN;"]
    script += [copy_escape(record(g, i)) for i in range(1000000)]
    script += ["\\.", "VACUUM ANALYZE docs;", "VACUUM ANALYZE rows;", "\\timing on"]
    queries = [("fetch the texts", "SELECT count(*) FROM docs WHERE d COLLATE \"C\" > '';"),
               ("d::jsonb", "SELECT count(d::jsonb) FROM docs;"),
               ("d::json", "SELECT count(d::json) FROM docs;"),
               ("@> over 1,000,000", "SELECT count(*) FROM rows WHERE j @> '%s';" % PROBE)]
    for _, q in queries:
        script += [q] * 3
    out = subprocess.run(["psql", "-X", "-q", "-At", "-h", a.host, "-p", a.port, "-U", a.user, "-d", "postgres"],
                         input="\n".join(script) + "\n", capture_output=True, text=True, check=True).stdout
    lines = out.splitlines()
    times = [float(m.group(1)) for m in (re.match(r"Time: ([0-9.]+) ms", l) for l in lines) if m]
    counts = [l for l in lines if l.isdigit()]
    best = [min(times[3 * i:3 * i + 3]) for i in range(len(queries))]
    print("%d texts, %d bytes" % (len(docs), total))
    for i, (label, _) in enumerate(queries):
        print("%-20s result=%s best=%.0f ms" % (label, counts[3 * i], best[i]))
    for i in (1, 2):
        net = best[i] - best[0]
        print("%-20s %.0f ms less the fetch, %.0f MB/s" % (queries[i][0], net, total / net / 1000))


if __name__ == "__main__":
    main()
