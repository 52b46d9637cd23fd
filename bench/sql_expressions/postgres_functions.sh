#!/usr/bin/env bash
# The SELECTs of functions_bench.cpp on PostgreSQL 15, for the ratio: a
# server in a temporary folder (run as root; the server runs as "postgres",
# fsync off), the same texts, and each query's server time from EXPLAIN
# ANALYZE (rows computed, none sent), the best of three runs.
set -euo pipefail
. "$(dirname "$0")/../support/postgres_server.sh"
start_postgres velmar-pgfn --locale=C
sql() { psql -X -q -At -h "$dir" -U postgres -d postgres -c "$1"; }
sql "CREATE TABLE m (t text); INSERT INTO m SELECT 'Row-' || i || '-' || repeat('Q', i % 7) FROM generate_series(0, 999999) i"
sql "CREATE TABLE h (t text); INSERT INTO h SELECT t FROM m LIMIT 100000"
sql "VACUUM ANALYZE"
best() {
  local query=$1 b=""
  for _ in 1 2 3; do
    local ms
    ms=$(sql "EXPLAIN (ANALYZE, TIMING OFF) $query" | awk '/Execution Time/ {print $3}')
    if [ -z "$b" ] || awk -v a="$ms" -v c="$b" 'BEGIN { exit !(a < c) }'; then b=$ms; fi
  done
  printf "%-52s %10s ms\n" "$query" "$b"
}
best "SELECT lower(t), length(t), substr(t, 2, 5) FROM m"
best "SELECT md5(t) FROM h"
