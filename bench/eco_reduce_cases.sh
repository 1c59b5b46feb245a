#!/usr/bin/env bash
# The ECO netlist reduction as a benchmark (eco_reduce_*): a generated design
# on brisa_m1 fitted with `korvane_fit --stop-after route` (from the analytic
# placement start, as the other 100 000-atom ECO cases: the bench measures
# the editor, not the placement), loaded with
# `eco load_design routed` in one korvane_sh process (bench/eco_reduce.tcl),
# then `eco reduce` to the fan-in cone of one design output and `eco undo`:
# wall time of each, the nodes removed, the journal's bytes at the undo and
# the peak memory after each.
#   eco_reduce_cases.sh <bin-dir> <work-dir> [pattern] [atoms]
# The case eco_reduce_<atoms/1000>k runs when its name matches the shell
# pattern (default: all); atoms defaults to 100 000.
set -u
bin=$1 work=$2/eco_reduce pattern=${3:-*} atoms=${4:-100000}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
name=eco_reduce_$((atoms / 1000))k
case $name in $pattern) ;; *) exit 0 ;; esac
dir=$work/$name
rm -rf "$dir"
if ! "$bin/korvane_gen" design --atoms "$atoms" --seed 1 --part brisa_m1 "$dir" >"$work/$name.gen" 2>&1; then
  echo "== $name: project not made: $(cat "$work/$name.gen")"
  exit 0
fi
fit_start=$(date +%s)
if ! "$bin/korvane_fit" --ini suite_place_start=analytic --stop-after route "$dir" >"$work/$name.fit" 2>&1; then
  echo "== $name: fit failed: $(tail -1 "$work/$name.fit")"
  exit 0
fi
fit_s=$(( $(date +%s) - fit_start ))
out=$work/$name.out
KORVANE_INI="debug_msg=on;debug_msg_level=0;debug_msg_level_FTCL=2;debug_msg_level_SUITE=3" \
  /usr/bin/time -f "Eco: process %e s, peak memory %M KiB" \
  "$bin/korvane_sh" "$here/eco_reduce.tcl" "$dir" routed >"$out" 2>&1
echo "== $name (brisa_m1, $atoms atoms, fitted to route in $fit_s s)"
grep '^Eco: ' "$out" | sed 's/^/   /'
removed=$(sed -n 's/.*Removed \([0-9]*\) nodes.*/\1/p' "$out" | tail -1)
bytes=$(sed -n 's/.*VCM: restoring checkpoint [0-9]* from \([0-9]*\) records, \([0-9]*\) bytes.*/\1 \2/p' "$out" | tail -1)
echo "   removed ${removed:-?} nodes; journal at the undo: ${bytes:-? ?} (records, bytes)"
rm -rf "$dir"
