#!/usr/bin/env bash
# One public circuit placed, routed and checked through korvane_fit on its
# part. Skips when the circuits (../shared/benchmarks/epfl beside the source
# tree) are absent.
#   fit_epfl_test.sh <bin-dir> <source-dir> <circuit> <part>
set -u
bin=$1 src=$2 circuit=$3 part=$4
blif=$src/../shared/benchmarks/epfl/$circuit.blif
if [ ! -f "$blif" ]; then
  echo "skipped: $blif not found"
  exit 0
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/lib.sh"

"$bin/korvane_gen" project --blif "$blif" --part "$part" "$tmp/$circuit" >/dev/null || fail "gen $circuit"
"$bin/korvane_fit" --stop-after route --check "$tmp/$circuit" >"$tmp/out" 2>"$tmp/err" ||
  fail "$circuit on $part exited $?: $(tail -30 "$tmp/out") $(cat "$tmp/err")"
for line in "^Router: iteration [0-9]*, 0 overused element(s), " "^Fit check: passed$" \
  "^Info: Register packing: .*; packed 0 into I/O, 0 into RAM and 0 into DSP blocks$"; do
  grep -q "$line" "$tmp/out" || fail "$circuit: no line '$line' in: $(tail -30 "$tmp/out")"
done
grep -q "live at exit" "$tmp/err" && fail "$circuit: live objects at exit: $(cat "$tmp/err")"
echo "fit: ok"
