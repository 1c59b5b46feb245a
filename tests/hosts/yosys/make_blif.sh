#!/usr/bin/env bash
# Writes the BLIF of counters.v the usual way (needs yosys on PATH).
# Usage: make_blif.sh [<out.blif>]   (default: counters.blif beside this script)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/counters.blif}
yosys -q -p "synth -flatten; abc -lut 6; write_blif $out" "$here/counters.v"
