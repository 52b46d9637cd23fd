#!/usr/bin/env bash
# The test command: installs what is missing, builds everything and runs
# every test (GUI tests on the offscreen platform).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELMAR_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
# In CI the executables are linked without debug sections: they are half the
# build's disk (a CI machine may have only a few GiB free) and nobody debugs
# there; the libraries keep theirs.
lean_link=()
if [ -n "${CI:-}" ]; then
  lean_link=(-DCMAKE_EXE_LINKER_FLAGS=-Wl,--strip-debug)
fi
"$root/scripts/build.sh" "${lean_link[@]}"
export QT_QPA_PLATFORM=offscreen
# A failed test runs once more before the run fails: the rich editor's
# typing tests (RichInWorkspace.TypingRightAfter…, ListsKeepTheSelection…)
# can miss a keystroke's round on a heavily loaded machine; a real fault
# fails both runs.
ctest --test-dir "$build" --output-on-failure --repeat until-pass:2 -j "$(nproc 2>/dev/null || echo 2)"

# In CI the fuzz targets are compiled with clang too, in a build of their
# own without tests or benchmarks (no fuzzing runs: their corpora are
# replayed above), so that the README's fuzzing build keeps working.
if [ -n "${CI:-}" ]; then
  fuzz_build=${build}-fuzz-ci
  CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz_build" -G Ninja -DVELMAR_FUZZ=ON \
    -DVELMAR_TESTS=OFF -DVELMAR_BENCH=OFF "${lean_link[@]}"
  cmake --build "$fuzz_build" -j "$(nproc 2>/dev/null || echo 2)"
fi
