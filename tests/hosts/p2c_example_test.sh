#!/usr/bin/env bash
# examples/brisa_p2c through korvane_fit: EMIF transfer registers under wire,
# locking and delay requirements, UIB and ESRAM registers in two clock
# domains, a wire LUT routed to a UIB input from the nearest LAB. The fit
# ends with exit 0 and passes the independent check; one result line per
# transfer group; after --stop-after plan the transfer registers are placed
# and locked, the UIB and ESRAM ones marked for repopulation; the fit report
# lists the optimised transfers.
#   p2c_example_test.sh <bin-dir> <source-dir>
set -u
bin=$1 src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/lib.sh"

copy_example brisa_p2c "$tmp/plan"
"$bin/korvane_fit" --stop-after plan "$tmp/plan" >"$tmp/plan.out" 2>"$tmp/plan.err" ||
  fail "plan exited $?: $(tail -30 "$tmp/plan.out") $(cat "$tmp/plan.err")"
no_live "$tmp/plan.err"
netlist=$tmp/plan/db/brisa_p2c/planned/root_partition.netlist.json
[ -f "$netlist" ] || fail "no planned snapshot: $(ls "$tmp/plan/db/brisa_p2c")"
for reg in p2c0 p2c1 p2c2 p2c3 c2p0 c2p2 c2p3 ur0 ur1 er0 er1; do
  line=$(grep -F "\"name\":\"$reg\"," "$netlist")
  echo "$line" | grep -q '"loc":\[[0-9]*,643\]' || fail "$reg is not on a flip-flop: $line"
done
for reg in ur0 ur1 er0 er1; do
  grep -F "\"name\":\"$reg\"," "$netlist" | grep -q 'P2C_VELP' || fail "$reg has no P2C_VELP mark"
done
grep -F '"name":"p2c1",' "$netlist" | grep -q 'LOCATION_LOCK' || fail "p2c1 is not locked"
grep -F '"name":"relay",' "$netlist" | grep -q '"loc":\[[0-9]*,' || fail "the wire LUT is not placed"

copy_example brisa_p2c "$tmp/fit"
fit_checked "$tmp/fit" "$tmp/fit"
groups=$(grep -c "core register(s)" "$tmp/fit.out")
[ "$groups" -ge 6 ] || fail "$groups result lines: $(grep -i "register placement\|core register" "$tmp/fit.out")"
grep -q "Placed and routed .* core register(s)" "$tmp/fit.out" || fail "no routed group"
report=$tmp/fit/output_files/brisa_p2c.fit.rpt
grep -q "Netlist Optimizations" "$report" || fail "no transfer rows in the fit report"
echo "fit: ok"
