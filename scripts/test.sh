#!/usr/bin/env bash
# Installs, builds and runs every test; arguments go to ctest. Scale runs are
# benchmarks (bench.sh), not tests: test cases labelled "scale" (suites named
# *_SCALE) and those labelled "pending" (what the fitter cannot do yet) run
# only when asked for with -L scale or -L pending.
#   scripts/test.sh [ctest args]              ordinary build in build/
#   scripts/test.sh --sanitize [ctest args]   AddressSanitizer and UndefinedBehaviorSanitizer
#                                             build in build-asan/, stopping at the first finding
# An -L or -LE argument replaces the default label filter (.ci/run adds
# "heavy", the longest host-level fits, to the excluded labels under the
# sanitizers).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "--sanitize" ]; then
  shift
  export KORVANE_BUILD_DIR=${KORVANE_SANITIZE_BUILD_DIR:-$root/build-asan}
  export KORVANE_CMAKE_ARGS="-DKORVANE_SANITIZE=ON"
  export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
fi
KORVANE_SAFE_CHECKS=ON "$root/scripts/build.sh"
build=${KORVANE_BUILD_DIR:-$root/build}
labels=(-LE 'pending|scale')
for a in "$@"; do case $a in -L | -LE) labels=() ;; esac; done
ctest --test-dir "$build" -j "${KORVANE_JOBS:-$(nproc)}" --output-on-failure "${labels[@]}" "$@"
