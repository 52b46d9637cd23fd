#!/usr/bin/env bash
# The accounts COPY through the library entry against PostgreSQL 15's COPY of
# the same rows over its Unix socket, in alternating runs (run as root):
#   bench/sql_server/copy_ratio.sh BUILD_DIR [RUNS]
# Each run prints the load average, both times and their ratio (the engine's
# time over PostgreSQL's); then the ratios' range and median, and the
# engine's instructions per row when bench/copy_instructions is built.
set -euo pipefail
build=${1:?build directory}
runs=${2:-3}
here=$(dirname "$0")
bench="$build/bench/sql_server/bench_sql_server"
ratios=()
for ((run = 1; run <= runs; ++run)); do
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  engine=$("$bench" --benchmark_filter=BM_CopyPgbenchAccounts --benchmark_format=csv 2>/dev/null |
    awk -F, '/BM_CopyPgbenchAccounts/ { printf "%d", $3 }')
  load_pg=$(cut -d' ' -f1-3 /proc/loadavg)
  postgres=$(bash "$here/postgres_copy.sh" | sed -n 's/^COPY of 1000000 rows: \([0-9]*\) ms.*/\1/p')
  ratio=$(awk -v e="$engine" -v p="$postgres" 'BEGIN { printf "%.2f", e / p }')
  ratios+=("$ratio")
  echo "run $run: engine $engine ms (load $load), PostgreSQL $postgres ms (load $load_pg), ratio $ratio"
done
printf '%s\n' "${ratios[@]}" | sort -n |
  awk '{ r[NR] = $1 } END { print "ratio " r[1] "-" r[NR] ", median " (NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2) }'
# The engine's instructions per row beside the times, where the counter is built.
if [ -x "$build/bench/copy_instructions/copy_instructions" ] && command -v valgrind >/dev/null; then
  bash "$here/../copy_instructions/count.sh" "$build"
fi
