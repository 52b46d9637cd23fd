#!/usr/bin/env bash
# The run command: installs what is missing, builds everything and starts
# the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELMAR_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
if [ -x "$build/workspace/velmar" ]; then
  exec "$build/workspace/velmar"
fi
echo "Built the libraries, tests and benchmarks in $build; the program itself is not built yet."
