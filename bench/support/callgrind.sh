# Sourced by the instruction counters' scripts: `collected PROGRAM ARG...`
# prints the instructions callgrind counted between COUNT_START and
# COUNT_STOP (bench/support/callgrind.h) in one run of PROGRAM.
command -v valgrind >/dev/null || { echo "valgrind is missing: scripts/install-deps.sh --bench" >&2; exit 1; }
collected() {
  valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file=/dev/null "$@" 2>&1 |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
