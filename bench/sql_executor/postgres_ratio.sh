#!/usr/bin/env bash
# The queries of query_bench.cpp on PostgreSQL 15 over a Unix socket, for
# the ratio: a server in a temporary folder (run as root; the server runs as
# "postgres", fsync off), the same tables, and pgbench timing each query
# alone on one connection with prepared statements.
set -euo pipefail
. "$(dirname "$0")/../support/postgres_server.sh"
start_postgres velmar-pgbench
sql() { psql -X -q -h "$dir" -U postgres -d postgres -c "$1"; }
sql "CREATE TABLE t (id int PRIMARY KEY, k int, v int); INSERT INTO t SELECT i, i, i % 1000 FROM generate_series(1, 10000) i"
sql "CREATE TABLE m (id int, k int, v int); INSERT INTO m SELECT i, i, i % 1000 FROM generate_series(1, 1000000) i"
sql "CREATE TABLE h (id int, h text); INSERT INTO h SELECT i, md5(i::text) FROM generate_series(1, 1000000) i"
sql "CREATE TABLE p100k (id int PRIMARY KEY, k int, v int); INSERT INTO p100k SELECT i, i, i % 1000 FROM generate_series(1, 100000) i"
sql "CREATE TABLE p1m (id int PRIMARY KEY, k int, v int); INSERT INTO p1m SELECT i, i, i % 1000 FROM generate_series(1, 1000000) i"
sql "CREATE TABLE a (id int, k int, v int); INSERT INTO a SELECT i, i, i % 1000 FROM generate_series(1, 100000) i"
sql "CREATE TABLE b (id int, k int, v int); INSERT INTO b SELECT i, i, i % 1000 FROM generate_series(1, 100000) i"
sql "CREATE TABLE tenk (unique1 int, unique2 int, ten int); INSERT INTO tenk SELECT i, (i * 7919) % 10000, i % 10 FROM generate_series(0, 9999) i; CREATE INDEX ON tenk (unique1); CREATE INDEX ON tenk (unique2)"
sql "CREATE TABLE f0 (c1 double precision, c2 integer, c3 text); INSERT INTO f0 VALUES (2, 9, repeat('x', 300)), (1e300, NULL, 'A'), (2, -10, 'A'), ('-Infinity', -2147483648, '10'), (1e300, 4, NULL), (-1e-300, 2147483647, 'é'), (1e300, -5, 'a'), (1e300, 2147483647, 'ab'), (NULL, 3, ' a'), (2, 0, 'a%b'), (2, -6, 'b')"
sql "CREATE TABLE f1 (c0 double precision); INSERT INTO f1 SELECT -0.5 FROM generate_series(1, 7)"
sql "CREATE VIEW fv0 AS SELECT a1.c0 FROM f1 a0 JOIN f1 a1 ON a0.c0 = a1.c0; CREATE VIEW fv1 AS SELECT a3.c0 FROM f1 a2 JOIN fv0 a3 ON a2.c0 = a3.c0"
sql "VACUUM ANALYZE"
run() {
  local name=$1 query=$2 seconds=$3
  echo "$query" > "$dir/q.sql"
  local tps
  tps=$(su postgres -c "$bin/pgbench -n -M prepared -h $dir -U postgres -T $seconds -f $dir/q.sql postgres" |
        awk '/^tps/ {print $3}')
  awk -v n="$name" -v t="$tps" 'BEGIN { printf "%-40s %12.1f us per query\n", n, 1e6 / t }'
}
run point_select_by_primary_key "SELECT v FROM t WHERE id = 4321" 5
run filtered_scan_of_a_million_rows "SELECT id FROM m WHERE v = 7" 10
run hash_join_100000_by_100000 "SELECT a.id FROM a JOIN b ON a.k = b.k WHERE b.v = 7" 10
run hash_join_of_1000000_with_itself "SELECT count(*) FROM m a JOIN m b ON a.k = b.k" 10
run group_by_1000000_into_1000 "SELECT v, sum(k), count(*) FROM m GROUP BY v" 10
run recursive_query_of_1000000 "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 1000000) SELECT count(*) FROM r" 10
run top_10_of_1000000 "SELECT id, v FROM m ORDER BY v DESC, id LIMIT 10" 10
run full_sort_of_1000000 "SELECT count(*) FROM (SELECT v FROM m ORDER BY v OFFSET 0) s" 10
run last_page_of_1000000 "SELECT id FROM m ORDER BY v DESC LIMIT 10 OFFSET 999990" 10
run full_sort_of_1000000_texts "SELECT count(*) FROM (SELECT h FROM h ORDER BY h OFFSET 0) s" 10
run uncorrelated_in_over_a_join "SELECT count(*) FROM tenk a WHERE unique1 IN (SELECT unique1 FROM tenk b JOIN tenk c USING (unique1) WHERE b.unique2 = 42)" 5
run not_in_of_a_thousand_values "SELECT count(*) FROM tenk a WHERE unique1 NOT IN (SELECT unique2 FROM tenk b WHERE b.ten = 3)" 5
run correlated_scalar_subquery_per_row "SELECT sum((SELECT b.ten FROM tenk b WHERE b.unique1 = a.unique2)) FROM tenk a" 5
run count_of_a_cross_join "SELECT count(*) FROM generate_series(1, 3000) a, generate_series(1, 3000) b" 10
run browse_page_one_of_100000 "SELECT * FROM p100k ORDER BY id LIMIT 201 OFFSET 0" 5
run browse_page_one_of_1000000 "SELECT * FROM p1m ORDER BY id LIMIT 201 OFFSET 0" 5
run not_in_beside_a_lateral_over_views "SELECT count(*) FROM f0 a0 CROSS JOIN fv1 a1 CROSS JOIN LATERAL (SELECT a3.c0 FROM fv1 a3 WHERE NOT a0.c3 > 'ba') a2 WHERE a0.c1 NOT IN (SELECT a4.c0 FROM fv1 a4 WHERE a2.c0 NOT BETWEEN a0.c2 AND a4.c0)" 10
