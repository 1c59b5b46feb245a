#!/usr/bin/env bash
# Installs dependencies (when missing), configures and builds into build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# ccache keys on paths relative to the checkout, so that a clone in another
# folder reuses what another checkout's builds compiled.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
"$root/scripts/setup.sh"
build=${KORVANE_BUILD_DIR:-$root/build}
jobs=${KORVANE_JOBS:-$(nproc)}
safe=()
[ -n "${KORVANE_SAFE_CHECKS:-}" ] && safe=(-DKORVANE_SAFE_CHECKS="$KORVANE_SAFE_CHECKS")
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=${KORVANE_BUILD_TYPE:-Release} "${safe[@]}" ${KORVANE_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$jobs"
