#!/usr/bin/env bash
# PostgreSQL 15's side of copy_bench's accounts run: the same 1,000,000
# pgbench_accounts rows (the same table, its primary key made with it) by
# COPY FROM STDIN over a Unix socket (fsync off; run as root), timed around
# psql (its connection included), and the table's size with its index
# (pg_total_relation_size) per row, beside the engine's resident_per_row;
# then the same rows and a bad last one, timed to the error, and 100,000
# rows into 1,000 partitions.
set -euo pipefail
. "$(dirname "$0")/../support/postgres_server.sh"
start_postgres velmar-pgcopy
sql() { psql -X -q -A -t -h "$dir" -U postgres -d postgres -c "$1"; }
seq 1 1000000 | awk '{ printf "%d\t%d\t0\t\n", $1, 1 + int($1 / 100000) }' > "$dir/accounts.tsv"
sql "CREATE TABLE pgbench_accounts (aid int PRIMARY KEY, bid int, abalance int, filler char(84))"
start=$(date +%s%N)
psql -X -q -h "$dir" -U postgres -d postgres -c "COPY pgbench_accounts FROM STDIN" < "$dir/accounts.tsv"
end=$(date +%s%N)
echo "COPY of 1000000 rows: $(((end - start) / 1000000)) ms (psql's connection included)"
echo "table and index bytes per row: $(sql "SELECT pg_total_relation_size('pgbench_accounts') / 1000000.0")"
# The same rows and a last one whose aid is not a number, into a new table.
echo "bad	1	0	" >> "$dir/accounts.tsv"
sql "DROP TABLE pgbench_accounts"
sql "CREATE TABLE pgbench_accounts (aid int PRIMARY KEY, bid int, abalance int, filler char(84))"
start=$(date +%s%N)
psql -X -q -h "$dir" -U postgres -d postgres -c "COPY pgbench_accounts FROM STDIN" < "$dir/accounts.tsv" 2>/dev/null || true
end=$(date +%s%N)
echo "COPY of 1000000 rows and a bad one: $(((end - start) / 1000000)) ms to the error (psql's connection included)"
# 100,000 rows into 1,000 range partitions of 100 keys.
table="CREATE TABLE pq (id int PRIMARY KEY, v int) PARTITION BY RANGE (id);"
for i in $(seq 0 999); do
  table+=" CREATE TABLE pq_$i PARTITION OF pq FOR VALUES FROM ($((i * 100))) TO ($(((i + 1) * 100)));"
done
sql "$table"
seq 0 99999 | awk '{ printf "%d\t1\n", $1 }' > "$dir/pq.tsv"
start=$(date +%s%N)
psql -X -q -h "$dir" -U postgres -d postgres -c "COPY pq FROM STDIN" < "$dir/pq.tsv"
end=$(date +%s%N)
echo "COPY of 100000 rows into 1000 partitions: $(((end - start) / 1000000)) ms (psql's connection included)"
