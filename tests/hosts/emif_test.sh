#!/usr/bin/env bash
# examples/corvel_emif through korvane_fit: an EMIF atom whose data pins sit
# behind pin chains, with registers capturing from it (on an LPCLK clock
# buffer) and launching into it (on a GCLK one). The fit ends with exit 0
# and passes the independent check; the EMIF atom is on the EMIF site; every
# EMIF data net is routed (an EMIF data pin has no edge but its chain's, so
# a legal route runs through the chain); the clock types stay in the
# snapshots; a second run writes the same snapshots. relay, which carries a
# transfer requirement it cannot meet, stays a core register and is warned
# about.
#   emif_test.sh <bin-dir> <source-dir>
set -u
bin=$1 src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/lib.sh"

# The tree of root terminal $2 in routing file $1.
tree() { grep -F "{\"root\":\"$2\"," "$1"; }

copy_example corvel_emif "$tmp/a"
cp -r "$tmp/a" "$tmp/b"
for run in a b; do
  fit_checked "$tmp/$run" "$tmp/$run"
done
final=$tmp/a/db/corvel_emif/final
grep -qx "Warning (16245): Illegal constraints of performing periphery to core register paths optimization on register relay." \
  "$tmp/a.out" || fail "no warning for relay: $(grep -i 'warning\|packed' "$tmp/a.out")"
grep -q '"name":"relay","kind":"FF",[^{]*"mode":392,' "$final/root_partition.netlist.json" ||
  fail "relay left the core: $(grep -o '"name":"relay".\{0,120\}' "$final/root_partition.netlist.json")"
grep -q '"name":"mem","kind":"EMIF",.*"loc":\[[0-9]*,3577\]' "$final/root_partition.netlist.json" ||
  fail "the EMIF atom is not on the EMIF site: $(grep -F '"name":"mem"' "$final/root_partition.netlist.json")"
for type in GCLK LPCLK; do
  grep -q "\"params\":{\"CLOCK_TYPE\":\"$type\"}" "$final/root_partition.netlist.json" || fail "no $type clock buffer"
done
routing=$final/root_partition.routing.json
for k in 0 1 2 3; do
  tree "$routing" "mem/EMIFDATAOUT[$k]" | grep -qF "\"capture$k/D[0]\"" ||
    fail "EMIF output $k: $(tree "$routing" "mem/EMIFDATAOUT[$k]")"
  tree "$routing" "launch$k/Q[0]" | grep -qF "\"mem/EMIFDATAIN[$k]\"" ||
    fail "EMIF input $k: $(tree "$routing" "launch$k/Q[0]")"
done
for f in root_partition.netlist.json root_partition.routing.json; do
  cmp -s "$final/$f" "$tmp/b/db/corvel_emif/final/$f" || fail "two runs differ in $f"
done
echo "fit: ok"
