#!/usr/bin/env bash
# Builds the tests under a sanitizer and runs every test:
#   ./scripts/sanitize.sh address   AddressSanitizer and UBSan, in ./build-asan
#   ./scripts/sanitize.sh thread    ThreadSanitizer, in ./build-tsan
# Further arguments go to ctest (for example -R '^Sheet').
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-}
shift || true
jobs=$(nproc 2>/dev/null || echo 2)
case "$kind" in
  address)
    build=${VELMAR_BUILD_DIR:-$root/build-asan}
    option=-DVELMAR_SANITIZE=ON
    export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/lsan.supp:print_suppressions=0}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
    ;;
  thread)
    build=${VELMAR_BUILD_DIR:-$root/build-tsan}
    option=-DVELMAR_TSAN=ON
    export TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$root/tsan.supp}
    ;;
  *)
    echo "usage: $0 address|thread [ctest arguments]" >&2
    exit 2
    ;;
esac
cmake -S "$root" -B "$build" -G Ninja "$option" -DVELMAR_BENCH=OFF
cmake --build "$build" -j "$jobs"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
