#!/usr/bin/env bash
# Instructions per TPC-B transaction by callgrind, for the engine's library
# entry (values in the texts, and fixed texts with parameters of given
# types and of types left to the statement) and SQLite's
# text and prepared paths over the same data: each figure is the difference
# of the counts of two runs (FEW and MANY transactions) divided by their
# difference, so loading and first-use costs cancel out. Then the point
# SELECT of pgbench -S as the superuser and as a role granted SELECT.
#   bench/tpcb_instructions/count.sh [BUILD_DIR] [FEW] [MANY]
set -euo pipefail
build=${1:-build}
few=${2:-500}
many=${3:-3000}
program=$build/bench/tpcb_instructions/tpcb_instructions
[ -x "$program" ] || { echo "build the target tpcb_instructions first ($program)" >&2; exit 1; }
. "$(dirname "$0")/../support/callgrind.sh"

per_txn() {
  local a b
  a=$(collected "$program" "$1" "$few")
  b=$(collected "$program" "$1" "$many")
  echo $(((b - a) / (many - few)))
}

declare -A figure
for mode in library-text library-prepared library-untyped sqlite-text sqlite-prepared; do
  figure[$mode]=$(per_txn "$mode")
  printf '%-17s %10d instructions per transaction\n' "$mode" "${figure[$mode]}"
done
for mode in point-select point-select-role; do
  figure[$mode]=$(per_txn "$mode")
  printf '%-17s %10d instructions per SELECT\n' "$mode" "${figure[$mode]}"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "library-text / sqlite-text:         $(ratio "${figure[library-text]}" "${figure[sqlite-text]}")x (target at most 1)"
echo "library-prepared / sqlite-prepared: $(ratio "${figure[library-prepared]}" "${figure[sqlite-prepared]}")x (target at most 1.5)"
echo "library-untyped / sqlite-prepared:  $(ratio "${figure[library-untyped]}" "${figure[sqlite-prepared]}")x"
echo "point-select-role / point-select:   $(ratio "${figure[point-select-role]}" "${figure[point-select]}")x (target within 1.1)"
