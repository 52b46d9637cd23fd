#!/usr/bin/env bash
# Instructions per cell edit with recalculation on the 20,000-row sheet of
# bench/document/sheet_bench.cpp, by callgrind: the difference of the counts
# at two numbers of edits (FEW and MANY) divided by their difference, over
# the memo of the edit before (the editor worker's road) and from scratch.
# The target is 4 ms an edit; TARGET gives it in instructions (default
# 20,000,000: 4 ms at the 5 instructions a nanosecond at which this
# machine's Release build runs both roads, bench_document's CellEdit).
#   bench/sheet_instructions/count.sh [BUILD_DIR] [FEW] [MANY]
set -euo pipefail
build=${1:-build}
few=${2:-2}
many=${3:-12}
target=${TARGET:-20000000}
program=$build/bench/sheet_instructions/sheet_instructions
[ -x "$program" ] || { echo "build the target sheet_instructions first ($program)" >&2; exit 1; }
. "$(dirname "$0")/../support/callgrind.sh"

for mode in reusing plain; do
  a=$(collected "$program" "$mode" "$few")
  b=$(collected "$program" "$mode" "$many")
  printf '%-8s %12d instructions per edit (target %d)\n' "$mode" $(((b - a) / (many - few))) "$target"
done
