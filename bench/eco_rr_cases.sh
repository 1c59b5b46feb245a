#!/usr/bin/env bash
# The rapid-recompile sequence as a benchmark (eco_rr_<size>): a generated
# design on duskar_m1 fitted to the end (analytic placement start), then one
# korvane_sh process (bench/eco_rr.tcl) whose rr script removes 1 % of the
# atoms and creates as many. Prints the times of the atom bookkeeping, the
# engine renewal and the full timing update (the driver's FTCL level-3
# lines), the flow word's wall time and the process's peak memory.
#   eco_rr_cases.sh <bin-dir> <work-dir> [pattern]
# Sizes: KORVANE_RR_ATOMS (default "100000"; blank-separated).
set -u
bin=$1 work=$2/eco_rr pattern=${3:-*}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
for atoms in ${KORVANE_RR_ATOMS:-100000}; do
  name=eco_rr_$((atoms / 1000))k
  case $name in $pattern) ;; *) continue ;; esac
  dir=$work/$name
  rm -rf "$dir"
  "$bin/korvane_gen" design --atoms "$atoms" --seed 1 --part duskar_m1 "$dir" >"$work/$name.gen" 2>&1 ||
    { echo "== $name: project not made: $(cat "$work/$name.gen")"; continue; }
  start=$(date +%s)
  "$bin/korvane_fit" --ini suite_place_start=analytic "$dir" >"$work/$name.fit" 2>&1 ||
    { echo "== $name: fit failed: $(tail -1 "$work/$name.fit")"; continue; }
  fitted=$(( $(date +%s) - start ))
  echo "suite_rr_script = $dir/rr.json" >>"$dir/korvane.ini"
  out=$work/$name.out
  KORVANE_INI="debug_msg=on;debug_msg_level=0;debug_msg_level_FTCL=3" \
    /usr/bin/time -f "Eco rr: process %e s, peak memory %M KiB" \
    "$bin/korvane_sh" "$here/eco_rr.tcl" "$dir" 1 >"$out" 2>&1
  echo "== $name (duskar_m1, $atoms atoms; generated and fitted in $fitted s)"
  grep '^Eco rr: \|rapid recompile: ' "$out" | sed 's/^/   /'
  rm -rf "$dir"
done
