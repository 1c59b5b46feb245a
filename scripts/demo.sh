#!/usr/bin/env bash
# Installs, builds and runs the fitter on the bundled sample project, then
# the staged fitter's flow (examples/fitx_flow.tcl) on a project made from
# the EPFL router circuit, when the benchmark circuits are there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
build=${KORVANE_BUILD_DIR:-$root/build}
"$build/bin/korvane_fit" "$root/examples/default" "$@"

# ---- staged fitter flow --------------------------------------------------
circuit="$root/../shared/benchmarks/epfl/router.blif"
if [ ! -f "$circuit" ]; then
    echo "demo: fitx flow skipped: no ../shared/benchmarks/epfl/router.blif"
    exit 0
fi
project=$(mktemp -d "${TMPDIR:-/tmp}/korvane_fitx_demo_XXXXXX")
trap 'rm -rf "$project"' EXIT
"$build/bin/korvane_gen" project --blif "$circuit" --part duskar_s1 "$project/router"
KORVANE_INI="fitx_debug=on;debug_msg=on;debug_msg_level=0;debug_msg_level_FITX=2${KORVANE_INI:+;$KORVANE_INI}" \
    "$build/bin/korvane_sh" "$root/examples/fitx_flow.tcl" "$project/router"
