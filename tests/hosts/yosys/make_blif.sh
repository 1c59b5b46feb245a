#!/usr/bin/env bash
# Writes the BLIF of one design here the usual way (needs yosys on PATH).
# Yosys puts the source's path into some net names, so it reads the design
# from this folder by its bare name: the BLIF is the same wherever it is made.
# Usage: make_blif.sh <design> [<out.blif>]   (design: counters or setregs;
#   default out: <design>.blif beside this script)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
design=$1
out=$(realpath -m "${2:-$here/$design.blif}")
cd "$here"
yosys -q -p "synth -flatten; abc -lut 6; write_blif $out" "$design.v"
