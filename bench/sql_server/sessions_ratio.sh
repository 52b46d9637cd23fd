#!/usr/bin/env bash
# Sessions side by side, the engine's bridge against PostgreSQL 15 in the
# same run (run as root):
#   bench/sql_server/sessions_ratio.sh BRIDGE_BINARY [PORT]
# 1. select-only pgbench (-S) with 1 and with 4 clients for $SECONDS_EACH
#    seconds (default 20) over pgbench_accounts of 100,000 rows, and the
#    engine's rate over PostgreSQL's;
# 2. how long a second connection's SELECT 1 waits while a first one runs a
#    count over a 6000 x 6000 cross join;
# 3. the longest a second connection's SELECT 1 takes while a first one
#    inserts 2,000,000 rows, then updates them all in a block and commits,
#    then \copy-s 1,000,000 rows, then indexes 2,000,000 rows, then runs
#    a hash join, a GROUP BY, a UNION, an IN subquery and an ORDER BY under
#    a LIMIT of almost every row over 2,000,000 rows, then a join over a
#    view written with quoted names as object-relational mappers write
#    them, then an UPDATE of every row that a statement_timeout cancels,
#    then a DO block's join, then an UPDATE of every row beside a row
#    trigger, then a join in a database with an enum type, then a SELECT
#    ... FOR UPDATE of 500,000 rows (each SELECT 1 a new psql, timed from
#    its start to its end).
# The engine's tables are made by plain statements (its CREATE TABLE takes
# no storage parameters, which pgbench -i gives).
set -euo pipefail
bridge=${1:?bridge binary}
port=${2:-56820}
seconds=${SECONDS_EACH:-20}
. "$(dirname "$0")/../support/postgres_server.sh"
start_postgres velmar-pgsessions
export PATH=$bin:$PATH
pgbench -q -i -s 1 -h "$dir" -U postgres postgres >/dev/null 2>&1
"$bridge" --port "$port" >/dev/null &
bridge_pid=$!
trap 'kill $bridge_pid 2>/dev/null; su postgres -c "$bin/pg_ctl -D $dir/data -m fast stop >/dev/null"; rm -rf "$dir"' EXIT
sleep 1
psql -X -q -h 127.0.0.1 -p "$port" -U postgres \
  -c "CREATE TABLE pgbench_branches (bid int PRIMARY KEY, bbalance int, filler char(88))" \
  -c "INSERT INTO pgbench_branches VALUES (1, 0)" \
  -c "CREATE TABLE pgbench_tellers (tid int PRIMARY KEY, bid int, tbalance int, filler char(84))" \
  -c "CREATE TABLE pgbench_history (tid int, bid int, aid int, delta int, mtime timestamp, filler char(22))" \
  -c "CREATE TABLE pgbench_accounts (aid int PRIMARY KEY, bid int, abalance int, filler char(84))" \
  -c "INSERT INTO pgbench_accounts SELECT g, 1, 0, '' FROM generate_series(1, 100000) g"

tps() { pgbench -n -S -c "$1" -j "$1" -T "$seconds" "${@:2}" postgres 2>&1 | sed -n 's/^tps = \([0-9.]*\).*/\1/p'; }
for clients in 1 4; do
  pg=$(tps "$clients" -h "$dir" -U postgres)
  engine=$(tps "$clients" -h 127.0.0.1 -p "$port" -U postgres)
  printf "pgbench -S, %d clients: engine %.0f tps, PostgreSQL %.0f tps, ratio %.2f\n" "$clients" "$engine" "$pg" \
    "$(awk -v e="$engine" -v p="$pg" 'BEGIN { print e / p }')"
done

# The second connection's wait, in ms, while the first runs the long count.
wait_ms() {
  psql -X -q "$@" -c "SELECT count(*) FROM generate_series(1, 6000) a, generate_series(1, 6000) b" >/dev/null &
  local long=$!
  sleep 0.5
  local start end
  start=$(date +%s%N)
  psql -X -q -At "$@" -c "SELECT 1" >/dev/null
  end=$(date +%s%N)
  wait $long
  echo $(((end - start) / 1000000))
}
echo "SELECT 1 beside a long count: engine $(wait_ms -h 127.0.0.1 -p "$port" -U postgres) ms," \
  "PostgreSQL $(wait_ms -h "$dir" -U postgres) ms"

# The longest of the second connection's SELECT 1, in ms, while the first
# runs the statements given as psql arguments.
longest_ms() {
  local target=("${@:1:8}") long=("${@:9}")
  psql -X -q "${target[@]}" -c "DROP TABLE IF EXISTS bench_w CASCADE" -c "CREATE TABLE bench_w (k int PRIMARY KEY, v int)" >/dev/null
  psql -X -q "${target[@]}" "${long[@]}" >/dev/null &
  local long_pid=$! worst=0 start end
  sleep 0.2
  while kill -0 $long_pid 2>/dev/null; do
    start=$(date +%s%N)
    psql -X -q -At "${target[@]}" -c "SELECT 1" >/dev/null
    end=$(date +%s%N)
    worst=$(((end - start) / 1000000 > worst ? (end - start) / 1000000 : worst))
  done
  wait $long_pid
  echo "$worst"
}
engine=(-h 127.0.0.1 -p "$port" -U postgres -d postgres)
postgres=(-h "$dir" -p 5432 -U postgres -d postgres)
insert=(-c "INSERT INTO bench_w SELECT g, g FROM generate_series(1, 2000000) g")
update=(-c "INSERT INTO bench_w SELECT g, g FROM generate_series(1, 2000000) g" -c "BEGIN"
  -c "UPDATE bench_w SET v = v + 1" -c "COMMIT")
echo "SELECT 1 beside a 2,000,000-row INSERT, longest: engine $(longest_ms "${engine[@]}" "${insert[@]}") ms," \
  "PostgreSQL $(longest_ms "${postgres[@]}" "${insert[@]}") ms"
echo "SELECT 1 beside that UPDATE in a block and its COMMIT, longest: engine $(longest_ms "${engine[@]}" "${update[@]}") ms," \
  "PostgreSQL $(longest_ms "${postgres[@]}" "${update[@]}") ms"
load=(-c "INSERT INTO bench_w SELECT g, (g::bigint * 7919) % 1000003 FROM generate_series(1, 2000000) g")
copy=(-c "\\copy bench_w FROM PROGRAM 'seq 1 1000000 | sed \"s/.*/&\\t&/\"'")
index=("${load[@]}" -c "CREATE INDEX ON bench_w (v)")
echo "SELECT 1 beside a 1,000,000-row \\copy, longest: engine $(longest_ms "${engine[@]}" "${copy[@]}") ms," \
  "PostgreSQL $(longest_ms "${postgres[@]}" "${copy[@]}") ms"
echo "SELECT 1 beside a CREATE INDEX over 2,000,000 rows, longest: engine $(longest_ms "${engine[@]}" "${index[@]}") ms," \
  "PostgreSQL $(longest_ms "${postgres[@]}" "${index[@]}") ms"
for read in "SELECT count(*) FROM bench_w a JOIN bench_w b ON a.k = b.v" \
  "SELECT count(*) FROM (SELECT v, count(*) FROM bench_w GROUP BY v) s" \
  "SELECT count(*) FROM (SELECT k FROM bench_w UNION SELECT v FROM bench_w) s" \
  "SELECT count(*) FROM bench_w WHERE k IN (SELECT v + 1 FROM bench_w)" \
  "SELECT count(*) FROM (SELECT k, v FROM bench_w ORDER BY v LIMIT 1800000) s"; do
  reads=("${load[@]}" -c "$read")
  echo "SELECT 1 beside $read (and its load), longest: engine $(longest_ms "${engine[@]}" "${reads[@]}") ms," \
    "PostgreSQL $(longest_ms "${postgres[@]}" "${reads[@]}") ms"
done
quoted=("${load[@]}" -c 'CREATE VIEW "Bench_v" AS SELECT k, v FROM bench_w WHERE v % 2 = 0'
  -c 'SELECT count(*) AS "__count" FROM "Bench_v" a INNER JOIN "bench_w" b ON (a."k" = b."v")')
echo "SELECT 1 beside a join over a quoted view (and its load), longest: engine" \
  "$(longest_ms "${engine[@]}" "${quoted[@]}") ms, PostgreSQL $(longest_ms "${postgres[@]}" "${quoted[@]}") ms"
cancelled=("${load[@]}" -c "SET statement_timeout = 400" -c "UPDATE bench_w SET v = v + 1")
echo "SELECT 1 beside an UPDATE of every row cancelled by its timeout (and its load), longest: engine" \
  "$(longest_ms "${engine[@]}" "${cancelled[@]}") ms, PostgreSQL $(longest_ms "${postgres[@]}" "${cancelled[@]}") ms"
do=("${load[@]}" -c 'DO $$ BEGIN PERFORM count(*) FROM bench_w a JOIN bench_w b ON a.k = b.v; END $$')
echo "SELECT 1 beside a DO block's join (and its load), longest: engine" \
  "$(longest_ms "${engine[@]}" "${do[@]}") ms, PostgreSQL $(longest_ms "${postgres[@]}" "${do[@]}") ms"
triggered=("${load[@]}" -c "CREATE OR REPLACE FUNCTION bench_touch() RETURNS trigger LANGUAGE plpgsql AS
  'BEGIN NEW.v := NEW.v + 1; RETURN NEW; END'"
  -c "CREATE TRIGGER bench_t BEFORE UPDATE ON bench_w FOR EACH ROW EXECUTE FUNCTION bench_touch()"
  -c "UPDATE bench_w SET v = v + 1")
echo "SELECT 1 beside an UPDATE of every row with a row trigger (and its load), longest: engine" \
  "$(longest_ms "${engine[@]}" "${triggered[@]}") ms, PostgreSQL $(longest_ms "${postgres[@]}" "${triggered[@]}") ms"
typed=("${load[@]}" -c "DROP TYPE IF EXISTS bench_mood" -c "CREATE TYPE bench_mood AS ENUM ('calm', 'tense')"
  -c "SELECT count(*) FROM bench_w a JOIN bench_w b ON a.k = b.v")
echo "SELECT 1 beside a join in a database with an enum type (and its load), longest: engine" \
  "$(longest_ms "${engine[@]}" "${typed[@]}") ms, PostgreSQL $(longest_ms "${postgres[@]}" "${typed[@]}") ms"
locking=("${load[@]}" -c "SELECT k FROM bench_w WHERE k % 4 = 0 FOR UPDATE")
echo "SELECT 1 beside a SELECT ... FOR UPDATE of 500,000 rows (and its load), longest: engine" \
  "$(longest_ms "${engine[@]}" "${locking[@]}") ms, PostgreSQL $(longest_ms "${postgres[@]}" "${locking[@]}") ms"
