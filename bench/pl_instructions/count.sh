#!/usr/bin/env bash
# Instructions per loop step of the DO block and per call of the function
# called once per row (procedural_bench.cpp's statements), by callgrind:
# each figure is the difference of the counts at two sizes (FEW and MANY)
# divided by their difference, so the first run's parse and planning cancel
# out.
#   bench/pl_instructions/count.sh [BUILD_DIR] [FEW] [MANY]
set -euo pipefail
build=${1:-build}
few=${2:-2000}
many=${3:-12000}
program=$build/bench/pl_instructions/pl_instructions
[ -x "$program" ] || { echo "build the target pl_instructions first ($program)" >&2; exit 1; }
. "$(dirname "$0")/../support/callgrind.sh"

for mode in loop per-row; do
  a=$(collected "$program" "$mode" "$few")
  b=$(collected "$program" "$mode" "$many")
  printf '%-8s %10d instructions per step\n' "$mode" $(((b - a) / (many - few)))
done
