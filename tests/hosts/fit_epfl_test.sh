#!/usr/bin/env bash
# One public circuit fitted to the final snapshot and checked through
# korvane_fit on its part, with formal verification on as in the sample: its
# snapshots, scripts and summary. Skips when the circuits
# (../shared/benchmarks/epfl beside the source tree) are absent. Further
# arguments go to korvane_fit (a setting of the placer's start).
#   fit_epfl_test.sh <bin-dir> <source-dir> <circuit> <part> [korvane_fit option ...]
set -u
bin=$1 src=$2 circuit=$3 part=$4
shift 4
. "$(dirname "$0")/lib.sh"
epfl_blif "$circuit"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

p=$tmp/$circuit
"$bin/korvane_gen" project --blif "$blif" --part "$part" "$p" >/dev/null || fail "gen $circuit"
# Formal verification on, as in the sample.
echo "set_global_assignment -name #628 ON" >>"$p/$circuit.kqsf"
cp "$src/examples/default/korvane.ini" "$p/"
"$bin/korvane_fit" --check "$@" "$p" >"$tmp/out" 2>"$tmp/err" ||
  fail "$circuit on $part exited $?: $(tail -30 "$tmp/out") $(cat "$tmp/err")"
for line in "^Router: iteration [0-9]*, 0 overused element(s), " "^Fit check: passed$" \
  "^Info: Register packing: .*; packed 0 into I/O, 0 into RAM and 0 into DSP blocks$"; do
  grep -q "$line" "$tmp/out" || fail "$circuit: no line '$line' in: $(tail -30 "$tmp/out")"
done
for s in planned placed routed final; do
  [ -f "$p/db/$circuit/$s/design.json" ] || fail "$circuit: no $s snapshot: $(ls "$p/db/$circuit")"
done
[ -f "$p/db/$circuit/final/timing.json" ] || fail "$circuit: no timing.json in final"
for s in planned placed routed; do
  [ -f "$p/verification/$s/onespin.tcl" ] || fail "$circuit: no $s script: $(find "$p/verification" 2>&1)"
done
for line in "Status: Successful" "Part: $part" "Timing: worst slack per clock and corner (ns)"; do
  grep -qxF "$line" "$p/output_files/$circuit.fit.summary" ||
    fail "$circuit: no line '$line' in the summary: $(cat "$p/output_files/$circuit.fit.summary")"
done
grep -q "live at exit" "$tmp/err" && fail "$circuit: live objects at exit: $(cat "$tmp/err")"
echo "fit: ok"
