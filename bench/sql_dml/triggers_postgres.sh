#!/usr/bin/env bash
# The statements of trigger_bench.cpp on PostgreSQL 15, for the ratio: a
# server in a temporary folder (run as root; the server runs as "postgres",
# fsync off), the INSERT's time as psql's \timing reports it, the best of
# three runs, each on fresh tables.
set -euo pipefail
. "$(dirname "$0")/../support/postgres_server.sh"
start_postgres velmar-pgtg --locale=C
sql() { PGOPTIONS="-c client_min_messages=warning" psql -X -q -At -h "$dir" -U postgres -d postgres -c "$1"; }
sql "CREATE FUNCTION tally() RETURNS trigger LANGUAGE plpgsql AS \$\$ BEGIN
     UPDATE totals SET n = n + 1, qty = qty + NEW.qty; RETURN NULL; END \$\$"
best=""
for _ in 1 2 3; do
  sql "DROP TABLE IF EXISTS items, totals; CREATE TABLE items (id int, qty int);
       CREATE TABLE totals (n bigint, qty bigint); INSERT INTO totals VALUES (0, 0);
       CREATE TRIGGER tally AFTER INSERT ON items FOR EACH ROW EXECUTE FUNCTION tally()"
  ms=$(psql -X -q -At -h "$dir" -U postgres -d postgres -c '\timing on' \
    -c "INSERT INTO items SELECT g, g % 7 FROM generate_series(1, 100000) g" | awk '/^Time:/ {print $2}')
  if [ -z "$best" ] || awk -v a="$ms" -v c="$best" 'BEGIN { exit !(a < c) }'; then best=$ms; fi
done
printf "%-40s %10s ms\n" "INSERT 100000 rows, AFTER ROW counter" "$best"
