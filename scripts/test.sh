#!/usr/bin/env bash
# Installs, builds and runs every test; arguments go to ctest. Scale runs are
# benchmarks (bench.sh), not tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
KORVANE_SAFE_CHECKS=ON "$root/scripts/build.sh"
build=${KORVANE_BUILD_DIR:-$root/build}
ctest --test-dir "$build" -j "${KORVANE_JOBS:-$(nproc)}" --output-on-failure "$@"
