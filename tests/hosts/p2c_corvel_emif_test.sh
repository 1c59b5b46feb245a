#!/usr/bin/env bash
# examples/corvel_emif through korvane_fit: transfer optimisation asked for
# on its capture and launch registers (839 = 2) on corvel_s1, so the
# post-plan step estimates slack windows on their global clocks, targets
# the four EMIF-to-capture transfers (the launch registers feed an EMIF
# input that asks for nothing, so they only get windows), solves them over
# the switch-delay cache and places and routes them: after the plan each
# capture register is placed and locked with its chain from the EMIF pin in
# the routing; the whole fit posts the total, passes the independent check,
# keeps the registers where the step put them and reports each transfer.
#   p2c_corvel_emif_test.sh <bin-dir> <source-dir>
set -u
bin=$1 src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/lib.sh"
debug=(--ini debug_msg=on --ini debug_msg_level=0 --ini debug_msg_level_FDRGN=2)

# The "loc" of atom $2 in netlist file $1.
loc() { grep -o "\"name\":\"$2\",[^{]*\"loc\":\[[0-9]*,[0-9]*\]" "$1" | grep -o '\[[0-9]*,[0-9]*\]'; }

copy_example corvel_emif "$tmp/plan"
cp -r "$tmp/plan" "$tmp/fit"
"$bin/korvane_fit" --stop-after plan "$tmp/plan" "${debug[@]}" >"$tmp/plan.out" 2>"$tmp/plan.err" ||
  fail "plan exited $?: $(tail -30 "$tmp/plan.out") $(cat "$tmp/plan.err")"
no_live "$tmp/plan.err"
grep -q "^p2c: got 4 targeted paths$" "$tmp/plan.out" ||
  fail "plan: targeted paths: $(grep -i 'targeted\|window\|slack' "$tmp/plan.out")"
grep -q "^Info (18269): Placed and routed 4 of 4 core register(s)$" <(sed 's/^ *//' "$tmp/plan.out") ||
  fail "plan: no total: $(grep -i 'register(s)\|transfer' "$tmp/plan.out")"
planned=$tmp/plan/db/corvel_emif/planned
for k in 0 1 2 3; do
  grep -q "\"name\":\"capture$k\",[^{]*\"loc\":\[[0-9]*,643\],\"meta\":{\"LOCATION_LOCK\":\"LOCKED\",\"USE_WIRELUT\":" \
    "$planned/root_partition.netlist.json" ||
    fail "capture$k not placed and locked: $(grep -o "\"name\":\"capture$k\".\{0,200\}" "$planned/root_partition.netlist.json")"
  grep -F "{\"root\":\"mem/EMIFDATAOUT[$k]\"," "$planned/root_partition.routing.json" | grep -qF "\"capture$k/D[0]\"" ||
    fail "EMIF output $k: no published chain to capture$k"
done
grep -q '"name":"launch0",[^{]*"loc":\[' "$planned/root_partition.netlist.json" && fail "launch0 placed by the step"

"$bin/korvane_fit" --check "$tmp/fit" >"$tmp/fit.out" 2>"$tmp/fit.err" ||
  fail "fit exited $?: $(tail -30 "$tmp/fit.out") $(cat "$tmp/fit.err")"
grep -q "^Fit check: passed$" "$tmp/fit.out" || fail "fit: check: $(tail -30 "$tmp/fit.out")"
no_live "$tmp/fit.err"
grep -q "Info (18269): Placed and routed 4 of 4 core register(s)$" "$tmp/fit.out" || fail "fit: no total"
final=$tmp/fit/db/corvel_emif/final/root_partition.netlist.json
for k in 0 1 2 3; do
  [ "$(loc "$final" "capture$k")" = "$(loc "$planned/root_partition.netlist.json" "capture$k")" ] ||
    fail "capture$k moved: $(loc "$final" "capture$k") against $(loc "$planned/root_partition.netlist.json" "capture$k")"
  grep -q "^; mem *; EMIF *; [0-9]* *; capture$k *; FF *; 20 *; Placed and Routed *; 11 *; 6 *;$" \
    "$tmp/fit/output_files/corvel_emif.fit.rpt" || fail "no report row for capture$k"
done
echo "fit: ok"
