#!/usr/bin/env bash
# The statements of partition_bench.cpp on PostgreSQL 15, for the ratio: a
# server in a temporary folder (run as root; the server runs as "postgres",
# fsync off); the upsert's time into 100 and into 1,000 partitions as
# psql's \timing reports it, the best of three runs each on fresh tables,
# and the mean time of 1,000 point SELECTs by key, each a statement of its
# own as the engine's benchmark sends them.
set -euo pipefail
. "$(dirname "$0")/../support/postgres_server.sh"
start_postgres velmar-pgpt --locale=C
psql_() { PGOPTIONS="-c client_min_messages=warning" psql -X -q -At -h "$dir" -U postgres -d postgres "$@"; }
# The table of `count` partitions of 100,000 / count keys each.
table_of() {
  local count=$1 width=$((100000 / $1)) t="DROP TABLE IF EXISTS pt; CREATE TABLE pt (id int PRIMARY KEY, v int) PARTITION BY RANGE (id);"
  for i in $(seq 0 $((count - 1))); do
    t+=" CREATE TABLE pt_$i PARTITION OF pt FOR VALUES FROM ($((i * width))) TO ($(((i + 1) * width)));"
  done
  printf "%s" "$t"
}
for count in 100 1000; do
  table=$(table_of $count)
  best=""
  for _ in 1 2 3; do
    psql_ -c "$table" -c "INSERT INTO pt SELECT g, 1 FROM generate_series(0, 99998, 2) g" -c "VACUUM ANALYZE pt"
    ms=$(psql_ -c '\timing on' -c "INSERT INTO pt SELECT g % 100000, 1 FROM generate_series(1, 100000) g
         ON CONFLICT (id) DO UPDATE SET v = pt.v + excluded.v" | awk '/^Time:/ {print $2}')
    if [ -z "$best" ] || awk -v a="$ms" -v c="$best" 'BEGIN { exit !(a < c) }'; then best=$ms; fi
  done
  printf "%-48s %10s ms\n" "100000 upserts into $count partitions" "$best"
done
table=$(table_of 100)
psql_ -c "$table" -c "INSERT INTO pt SELECT g, g FROM generate_series(0, 99999) g" -c "VACUUM ANALYZE pt"
queries='\timing on'$'\n'
key=0
for _ in $(seq 1 1000); do
  key=$(((key + 7919) % 100000))
  queries+="SELECT v FROM pt WHERE id = $key;"$'\n'
done
us=$(printf "%s" "$queries" | psql_ | awk '/^Time:/ {t += $2; n++} END {printf "%.1f", 1000 * t / n}')
printf "%-48s %10s us\n" "point SELECT on 100 partitions (mean of 1000)" "$us"
