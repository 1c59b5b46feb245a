#!/usr/bin/env bash
# Installs, builds and runs every test (scale runs excluded; see bench.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
build=${KORVANE_BUILD_DIR:-$root/build}
ctest --test-dir "$build" -j "${KORVANE_JOBS:-$(nproc)}" --output-on-failure -LE scale "$@"
