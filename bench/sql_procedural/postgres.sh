#!/usr/bin/env bash
# The statements of procedural_bench.cpp on PostgreSQL 15, for the ratio: a
# server in a temporary folder (run as root; the server runs as "postgres",
# fsync off), each statement's time as psql's \timing reports it, the best
# of three runs.
set -euo pipefail
. "$(dirname "$0")/../support/postgres_server.sh"
start_postgres velmar-pgpl --locale=C
sql() { psql -X -q -At -h "$dir" -U postgres -d postgres -c "$1"; }
sql "CREATE TABLE r (n int); INSERT INTO r SELECT g FROM generate_series(1, 100000) g"
sql "CREATE FUNCTION twice(x int) RETURNS int AS \$\$ BEGIN RETURN x * 2; END \$\$ LANGUAGE plpgsql"
best() {
  local query=$1 b=""
  for _ in 1 2 3; do
    local ms
    ms=$(psql -X -q -At -h "$dir" -U postgres -d postgres -c '\timing on' -c "$query" | awk '/^Time:/ {print $2}')
    if [ -z "$b" ] || awk -v a="$ms" -v c="$b" 'BEGIN { exit !(a < c) }'; then b=$ms; fi
  done
  printf "%-40s %10s ms\n" "${query:0:40}" "$b"
}
best 'DO $$ DECLARE i int := 0; s bigint := 0; BEGIN WHILE i < 1000000 LOOP i := i + 1; s := s + i; END LOOP; END $$'
best "SELECT sum(twice(n)) FROM r"
best "DO \$\$ DECLARE s int[] := '{}'; BEGIN FOR i IN 1..50000 LOOP s := s || i; END LOOP; END \$\$"
best "DO \$\$ DECLARE s int[] := '{}'; BEGIN FOR i IN 1..50000 LOOP s := array_append(s, i); END LOOP; END \$\$"
best "DO \$\$ DECLARE s int[] := '{}'; BEGIN FOR i IN 1..50000 LOOP s[i] := i; END LOOP; END \$\$"
best "DO \$\$ DECLARE s int[] := '{}'; r record; BEGIN FOR r IN SELECT g FROM generate_series(1, 50000) g LOOP s := s || r.g; END LOOP; END \$\$"
best "DO \$\$ DECLARE s int[] := '{}'; r record; BEGIN FOR r IN SELECT g FROM generate_series(1, 50000) g LOOP s := array_append(s, r.g); END LOOP; END \$\$"
best "DO \$\$ DECLARE s text[] := '{}'; r record; BEGIN FOR r IN SELECT g::text AS t FROM generate_series(1, 50000) g LOOP s := s || r.t; END LOOP; END \$\$"
