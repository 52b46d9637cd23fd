#!/usr/bin/env bash
# Instructions of one step of each edit road (every thread, key press to
# repainted screen) by callgrind: the benchmarks collect only inside their
# counted steps and print how many there were.
# A benchmark that sets no iteration count runs for MIN_TIME seconds of the
# slowed program (default 20), so that one-off costs spread over many steps.
#   bench/editors/count.sh [BUILD_DIR] [FILTER]
set -euo pipefail
build=${1:-build}
filter=${2:-'GridCellEdit|RichKeystroke|DragFrame|PixelStroke'}
program=$build/bench/editors/bench_editors
[ -x "$program" ] || { echo "build the target bench_editors first ($program)" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is missing: scripts/install-deps.sh --bench" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen
for road in $("$program" --benchmark_list_tests --benchmark_filter="$filter" | sed 's,/.*,,' | sort -u); do
  out=$(valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file=/dev/null \
    "$program" --benchmark_filter="^$road(/|\$)" --benchmark_min_time="${MIN_TIME:-20}" 2>&1)
  collected=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' <<<"$out" | tail -1)
  steps=$(sed -n 's/^counted steps: \([0-9]*\)/\1/p' <<<"$out" | tail -1)
  if [ -z "$collected" ] || [ -z "$steps" ]; then
    echo "$road: no count" >&2
    continue
  fi
  printf '%-44s %14d instructions per step (%d steps)\n' "$road" $((collected / steps)) "$steps"
done
