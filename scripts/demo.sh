#!/usr/bin/env bash
# Installs, builds and runs the fitter on the bundled sample project (showing
# its fit summary and verification scripts) and the
# retiming example (examples/brisa_pipeline, on a copy), then the staged
# fitter's flow (examples/fitx_flow.tcl) on a project made from
# the EPFL router circuit, when the benchmark circuits are there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
build=${KORVANE_BUILD_DIR:-$root/build}
"$build/bin/korvane_fit" "$root/examples/default" "$@"
# What the fit wrote besides its snapshots: the summary, and the
# equivalence-check scripts of the planned, placed and routed stages.
echo "demo: examples/default/output_files/default.fit.summary (beside default.fit.rpt, the report with the run's messages):"
cat "$root/examples/default/output_files/default.fit.summary"
echo "demo: verification scripts:"
(cd "$root/examples/default" && find verification -name onespin.tcl | sort)

# ---- retiming on brisa_s1 ------------------------------------------------
# examples/brisa_pipeline on a fresh copy: its long register-to-register
# path misses the clock until the retimer moves a register onto the route.
pipeline=$(mktemp -d "${TMPDIR:-/tmp}/korvane_retime_demo_XXXXXX")
(cd "$root/examples/brisa_pipeline" && cp -r brisa_pipeline.kproj brisa_pipeline.kqsf brisa_pipeline.sdc src "$pipeline/")
"$build/bin/korvane_fit" "$pipeline" --stop-after retime --check "$@"
rm -rf "$pipeline"

# ---- fast preservation ---------------------------------------------------
# examples/fast_preserve prepared in a fresh folder (the earlier fit to
# final, then the current design), fitted with A and the top preserved.
preserve=$(mktemp -d "${TMPDIR:-/tmp}/korvane_preserve_demo_XXXXXX")
"$root/examples/fast_preserve/prepare.sh" "$preserve/p"
"$build/bin/korvane_fit" "$preserve/p" --check "$@"
rm -rf "$preserve"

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
