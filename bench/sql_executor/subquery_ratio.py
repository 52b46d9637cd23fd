#!/usr/bin/env python3
"""Correlated EXISTS, NOT EXISTS, IN and NOT IN (by keys alone and with a
condition on both rows besides) and LATERAL, filters on a view and on
FROM subqueries (outer-joined, grouped), and LIMITs over a UNION ALL, a
WITH query, a LATERAL item, a DISTINCT and a sorted view, and a hundred
subqueries that read no row of the query, beside PostgreSQL 15.

Usage (as root: the PostgreSQL server runs as "postgres"):
  bench/sql_executor/subquery_ratio.py BRIDGE_BINARY
      [--rows 10000,100000,1000000] [--queries NAME,...] [--port 56700]
      [--timeout 60]

For each table size it loads the same tenk1-shaped table into a throwaway
PostgreSQL 15 (Unix socket, fsync off) and into the engine's bridge, runs
each query once to warm up and then again and again, and prints the CPU
time per run of each server process (the PostgreSQL backend's, the whole
bridge's, read from /proc) and their ratio (engine over PostgreSQL). A query that
passes the timeout on the engine is printed as such; --queries runs only
the named ones. The columns follow
tenk1 (unique2 a permutation of unique1), with thousand and hundred scaled
to a tenth and a hundredth of the rows so that the join of the nested case
keeps ten rows per group at every size.
"""
import argparse
import os
import shutil
import subprocess
import tempfile
import time

PG_BIN = "/usr/lib/postgresql/15/bin"


def as_postgres(cmd):
    subprocess.run(["su", "postgres", "-c", cmd], check=True, stdout=subprocess.DEVNULL)


class ThrowawayPostgres:
    """A PostgreSQL 15 of its own in a new folder, on a Unix socket there
    only, with fsync off, until stop() removes it."""

    def __init__(self, port, prefix, initdb_options=""):
        self.port = port
        self.folder = tempfile.mkdtemp(prefix=prefix)
        shutil.chown(self.folder, "postgres")
        self.data = os.path.join(self.folder, "data")
        as_postgres(f"{PG_BIN}/initdb -D {self.data} -A trust {initdb_options}")
        as_postgres(f"{PG_BIN}/pg_ctl -D {self.data} -w -l {self.folder}/log -o \"-p {port} -k {self.folder} "
                    f"-c listen_addresses='' -c fsync=off\" start")

    def connect(self):
        return ["-h", self.folder, "-p", str(self.port), "-U", "postgres", "-d", "postgres"]

    def stop(self):
        as_postgres(f"{PG_BIN}/pg_ctl -D {self.data} -m fast stop")
        shutil.rmtree(self.folder)


def status_kb(pid, key):
    """A figure of /proc/PID/status in kB (VmRSS, VmHWM), 0 when absent."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0

QUERIES = [
    ("exists_or",
     "SELECT count(*) FROM tenk1 t WHERE (EXISTS (SELECT 1 FROM tenk1 k WHERE k.unique1 = t.unique2) OR ten < 0)"),
    ("not_exists_in_exists",
     "SELECT count(*) FROM tenk1 a, tenk1 b WHERE a.thousand = b.thousand AND EXISTS "
     "(SELECT 1 FROM tenk1 c WHERE b.hundred = c.hundred AND NOT EXISTS "
     "(SELECT 1 FROM tenk1 d WHERE a.thousand = d.thousand))"),
    ("not_exists_anti",
     "SELECT count(*) FROM tenk1 t WHERE NOT EXISTS (SELECT 1 FROM tenk1 k WHERE k.unique2 = t.unique1 + 1)"),
    ("exists_residual",
     "SELECT count(*) FROM tenk1 a WHERE EXISTS "
     "(SELECT 1 FROM tenk1 b WHERE b.thousand = a.thousand AND b.unique1 <> a.unique1)"),
    ("not_exists_residual",
     "SELECT count(*) FROM tenk1 a WHERE NOT EXISTS "
     "(SELECT 1 FROM tenk1 b WHERE b.hundred = a.hundred AND b.unique2 < a.unique2)"),
    ("in_residual",
     "SELECT count(*) FROM tenk1 a WHERE a.ten IN "
     "(SELECT b.ten FROM tenk1 b WHERE b.hundred = a.hundred AND b.unique2 < a.unique2)"),
    ("not_in_residual",
     "SELECT count(*) FROM tenk1 a WHERE a.ten NOT IN "
     "(SELECT b.ten + 1 FROM tenk1 b WHERE b.hundred = a.hundred AND b.unique2 < a.unique2)"),
    ("lateral_values",
     "SELECT count(*) FROM tenk1 a, tenk1 b JOIN LATERAL (VALUES (a.unique1)) ss(x) ON b.unique2 = ss.x"),
    ("view_key", "SELECT * FROM tenk1_joined WHERE unique1 = 777"),
    ("subquery_range",
     "SELECT count(*) FROM (SELECT a.unique1, b.ten FROM tenk1 a LEFT JOIN tenk1 b ON a.unique1 = b.unique2) s "
     "WHERE s.unique1 < 100"),
    ("grouped_key", "SELECT count(*) FROM (SELECT ten, count(*) FROM tenk1 GROUP BY ten) s WHERE ten = 5"),
    # A LIMIT reads only the rows it needs of what is below it.
    ("limit_union_all", "SELECT * FROM (SELECT unique1 FROM tenk1 UNION ALL SELECT unique2 FROM tenk1) s LIMIT 10"),
    ("limit_with", "WITH c AS (SELECT unique1, ten FROM tenk1) SELECT * FROM c LIMIT 10"),
    ("limit_lateral",
     "SELECT t.unique1, l.hundred FROM tenk1 t, LATERAL (SELECT k.hundred FROM tenk1 k WHERE k.ten = t.ten LIMIT 1) l "
     "LIMIT 10"),
    ("limit_distinct", "SELECT count(*) FROM (SELECT DISTINCT hundred FROM tenk1 LIMIT 5) s"),
    ("limit_sorted_view", "SELECT * FROM tenk1_sorted LIMIT 5"),
    # A chain of unions hands each row up once, not through every union.
    ("union_all_chain",
     "SELECT count(*) FROM (" + " UNION ALL ".join(["SELECT unique1, ten FROM tenk1"] * 20) + ") s"),
    # A hundred subqueries that read no row of the query, each kept once.
    ("scalar_subqueries",
     "SELECT sum(ten + " + " + ".join(f"(SELECT {i})" for i in range(100)) + ") FROM tenk1"),
]


def setup_sql(rows):
    return [
        "CREATE TABLE tenk1 (unique1 int4, unique2 int4, ten int4, hundred int4, thousand int4)",
        f"INSERT INTO tenk1 SELECT i, (i::int8 * 7919 % {rows})::int4, i % 10, i % {max(rows // 100, 1)}, "
        f"i % {max(rows // 10, 1)} FROM generate_series(0, {rows - 1}) i",
        "CREATE INDEX tenk1_unique1 ON tenk1 (unique1)",
        "CREATE INDEX tenk1_unique2 ON tenk1 (unique2)",
        "CREATE INDEX tenk1_hundred ON tenk1 (hundred)",
        "CREATE INDEX tenk1_thousand ON tenk1 (thousand)",
        "ANALYZE tenk1",
        "CREATE VIEW tenk1_joined AS SELECT a.unique1, a.ten, b.hundred FROM tenk1 a "
        "LEFT JOIN tenk1 b ON a.unique1 = b.unique2",
        "CREATE VIEW tenk1_sorted AS SELECT unique1, ten FROM tenk1 ORDER BY unique2 DESC",
    ]


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Session:
    """One psql process kept open, fed a statement at a time."""

    def __init__(self, args):
        self.proc = subprocess.Popen(["psql", "-X", "-q", "-At", "-v", "ON_ERROR_STOP=0"] + args,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     text=True, bufsize=1)

    def run(self, sql):
        marker = "--done--"
        self.proc.stdin.write(sql + ";\n\\echo " + marker + "\n")
        self.proc.stdin.flush()
        out = []
        while True:
            line = self.proc.stdout.readline()
            if not line or line.strip() == marker:
                return "\n".join(out)
            out.append(line.rstrip("\n"))

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


def mean_cpu(session, pid, sql):
    """The first answer and the server process's CPU seconds per run, over
    runs repeated until they have taken a second of CPU (the clock ticks
    of /proc are ten milliseconds) or 500 runs."""
    answer = session.run(sql)
    before = cpu_seconds(pid)
    runs = 0
    while runs < 500 and (runs < 3 or cpu_seconds(pid) - before < 1.0):
        session.run(sql)
        runs += 1
    return answer, (cpu_seconds(pid) - before) / runs


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bridge")
    ap.add_argument("--rows", default="10000,100000,1000000")
    ap.add_argument("--queries", default=",".join(name for name, _ in QUERIES))
    ap.add_argument("--port", default="56700")
    ap.add_argument("--timeout", type=int, default=60)
    args = ap.parse_args()
    server = ThrowawayPostgres(args.port, "velmar-subquery-")
    bridge_port = str(int(args.port) + 1)
    try:
        print(f"{'query':<24}{'rows':>8}{'PostgreSQL s':>14}{'engine s':>12}{'ratio':>9}")
        for rows in [int(r) for r in args.rows.split(",")]:
            bridge = subprocess.Popen([args.bridge, "--port", bridge_port], stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT)
            bridge.stdout.readline()
            try:
                pg = Session(server.connect())
                engine = Session(["-h", "127.0.0.1", "-p", bridge_port, "-U", "postgres", "-d", "postgres"])
                pg.run("DROP TABLE IF EXISTS tenk1 CASCADE")
                for sql in setup_sql(rows):
                    for side, out in (("PostgreSQL", pg.run(sql)), ("engine", engine.run(sql))):
                        if "ERROR" in out:
                            raise SystemExit(f"{side} failed to set up {rows} rows: {out}")
                engine.run(f"SET statement_timeout = '{args.timeout}s'")
                backend = int(pg.run("SELECT pg_backend_pid()").strip())
                for name, sql in [q for q in QUERIES if q[0] in args.queries.split(",")]:
                    want, pg_cpu = mean_cpu(pg, backend, sql)
                    start = time.monotonic()
                    got = engine.run(sql)
                    if "ERROR" in got or time.monotonic() - start > args.timeout:
                        print(f"{name:<24}{rows:>8}{pg_cpu:>14.4f}{'> ' + str(args.timeout):>12}{'-':>9}  ({got})")
                        continue
                    got, engine_cpu = mean_cpu(engine, bridge.pid, sql)
                    ratio = engine_cpu / max(pg_cpu, 1e-6)
                    same = "" if got == want else f"  answers differ: {got!r} against {want!r}"
                    print(f"{name:<24}{rows:>8}{pg_cpu:>14.4f}{engine_cpu:>12.4f}{ratio:>9.2f}{same}")
                pg.close()
                engine.close()
            finally:
                bridge.terminate()
                bridge.wait()
    finally:
        server.stop()


if __name__ == "__main__":
    main()
