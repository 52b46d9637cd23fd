#!/usr/bin/env bash
# Instructions per row of the accounts COPY by callgrind: the difference of
# the counts of two runs (FEW and MANY rows) divided by their difference, so
# the statement's own start and end cancel out.
#   bench/copy_instructions/count.sh [BUILD_DIR] [FEW] [MANY]
set -euo pipefail
build=${1:-build}
few=${2:-20000}
many=${3:-120000}
program=$build/bench/copy_instructions/copy_instructions
[ -x "$program" ] || { echo "build the target copy_instructions first ($program)" >&2; exit 1; }
. "$(dirname "$0")/../support/callgrind.sh"
a=$(collected "$program" "$few")
b=$(collected "$program" "$many")
echo "COPY of pgbench_accounts: $(((b - a) / (many - few))) instructions per row ($few rows: $a, $many rows: $b)"
