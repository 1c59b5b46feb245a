#!/usr/bin/env bash
# examples/brisa_p2c through korvane_fit: EMIF transfer registers under wire,
# locking and delay requirements, UIB and ESRAM registers in two clock
# domains, a wire LUT routed to a UIB input from the nearest LAB.
#   After --stop-after plan: every targeted register locked on a flip-flop
#   (the routed P2C ones also marked for the wire LUT, enabled or not by the
#   block input their route ends at), each published chain in
#   the routing and in the hard set, the UIB and ESRAM registers re-created
#   by the retimer's repopulation (each block's first in the interconnect
#   register closest to its port, the second on its flip-flop with its hard
#   chain), the wire LUT locked at the first LAB its search reaches, with
#   its route.
#   The fit: exit 0 and the independent check, the final interconnect-
#   register check verifying the re-created registers, one result line per
#   group, the final snapshot keeping the planned locations and chains, one
#   fit report row per optimised transfer.
#   p2c_example_test.sh <bin-dir> <source-dir>
set -u
bin=$1 src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/lib.sh"

# atom <netlist> <name>: the atom's line of a netlist snapshot.
atom() { grep -F "\"name\":\"$2\"," "$1"; }
# loc <netlist> <name>: the atom's location gid.
loc() { atom "$1" "$2" | grep -o '"loc":\[[0-9]*' | grep -o '[0-9]*$'; }
# tree <routing> <root>: the routing element ids of the tree rooted at <root>, one a line.
tree() { grep -F "{\"root\":\"$2\"," "$1" | grep -o '\[[0-9]*,' | tr -d '[,'; }

copy_example brisa_p2c "$tmp/plan"
"$bin/korvane_fit" --stop-after plan "$tmp/plan" >"$tmp/plan.out" 2>"$tmp/plan.err" ||
  fail "plan exited $?: $(tail -30 "$tmp/plan.out") $(cat "$tmp/plan.err")"
no_live "$tmp/plan.err"
planned=$tmp/plan/db/brisa_p2c/planned
netlist=$planned/root_partition.netlist.json routing=$planned/root_partition.routing.json
[ -f "$netlist" ] || fail "no planned snapshot: $(ls "$tmp/plan/db/brisa_p2c")"
hard=$(grep -o '"hard_routing_nodes":\[[0-9,]*\]' "$planned/design.json" | grep -o '[0-9][0-9]*' | sort -u)

# register : wire LUT mark expected (- none) : published chain root (- none)
while IFS=: read -r reg wirelut root; do
  line=$(atom "$netlist" "$reg")
  echo "$line" | grep -q '"loc":\[[0-9]*,643\]' || fail "$reg is not on a flip-flop: $line"
  echo "$line" | grep -q '"LOCATION_LOCK":"LOCKED"' || fail "$reg is not locked: $line"
  if [ "$wirelut" = - ]; then
    echo "$line" | grep -q 'USE_WIRELUT' && fail "$reg uses the wire LUT: $line"
  else
    echo "$line" | grep -q "\"USE_WIRELUT\":\"$wirelut\"" || fail "$reg: no $wirelut: $line"
  fi
  [ "$root" = - ] && continue
  # The chain from the top-level port on (after the block pin's own chain) is hard.
  nodes=$(tree "$routing" "$root")
  [ -n "$nodes" ] || fail "$reg: no published chain from $root"
  seen=0
  for n in $nodes; do
    if echo "$hard" | grep -qx "$((n - 2147483648))"; then
      seen=$((seen + 1))
    elif [ $seen -gt 0 ]; then
      fail "$reg: chain element $n after the port is not hard: $nodes"
    fi
  done
  [ $seen -ge 2 ] || fail "$reg: the chain from $root is not hard: $nodes"
done <<'CASES'
p2c0:-:-
p2c1:WIRELUT_ENABLE:mem/EMIFDATAOUT[1]
p2c2:WIRELUT_DISABLE:mem/EMIFDATAOUT[2]
p2c3:-:-
c2p0:-:-
c2p2:-:c2p2/Q[0]
c2p3:-:-
CASES
atom "$netlist" c2p1 | grep -q LOCATION_LOCK && fail "c2p1, not targeted, is locked"

# The UIB and ESRAM registers, re-created by the retimer's repopulation. A
# block's inputs share the interconnect register closest to them: one
# register of each block goes there (an unrouted interconnect register,
# marked for the final check, which the fit below passes; which one depends
# on whose hard chain already runs through that element), the other stays
# on the flip-flop the transfer pass gave it, with its hard chain.
velps=()
for block in ur:uib er:esram; do
  n=0
  for i in 0 1; do
    atom "$netlist" "${block%%:*}$i~uib_esram_c2p_core" | grep -q '"kind":"INTERCONNECT_REG"' &&
      velps+=("${block%%:*}$i~uib_esram_c2p_core") && n=$((n + 1))
  done
  [ "$n" = 1 ] || fail "${block##*:}: $n of its registers are interconnect registers, not one"
done
for pair in ur0:uib0 ur1:uib1 er0:esram0 er1:esram1; do
  IFS=: read -r reg port <<<"$pair"
  core=$reg~uib_esram_c2p_core line=$(atom "$netlist" "$core")
  atom "$netlist" "$reg" >/dev/null && fail "$reg was not re-created"
  if [[ " ${velps[*]} " == *" $core "* ]]; then
    echo "$line" | grep -q '"kind":"INTERCONNECT_REG".*"mode":401' || fail "$core is no interconnect register: $line"
    [ "$(loc "$netlist" "$core")" -ge 2147483648 ] || fail "$core is not on a routing element: $line"
    echo "$line" | grep -q '"P2C_VELP":"UIB_ESRAM_C2P"' || fail "$core is not marked: $line"
    grep -qF "\"$core/Q[0]\"" "$routing" && fail "$core is routed before its data driver has a place"
    continue
  fi
  echo "$line" | grep -q '"loc":\[[0-9]*,643\]' || fail "$core is not on a flip-flop: $line"
  echo "$line" | grep -q 'P2C_VELP' && fail "$core is marked: $line"
  grep -F "{\"root\":\"$core/Q[0]\"," "$routing" | grep -qF "[\"$port/COREIN[0]\"," || fail "$core: no chain to $port"
  for n in $(tree "$routing" "$core/Q[0]"); do
    echo "$hard" | grep -qx "$((n - 2147483648))" || fail "$core: chain element $n is not hard"
  done
done
atom "$netlist" relay | grep -q '"loc":\[[0-9]*,226\].*"LOCATION_LOCK":"LOCKED"' ||
  fail "the wire LUT is not locked at a LAB: $(atom "$netlist" relay)"
grep -qF '{"root":"relay/COMBOUT[0]",' "$routing" || fail "the wire LUT has no route"
# Its LAB is the first one whose output the search from the UIB input
# reaches (fan-ins breadth first, as the connectivity report lists them):
# no LAB is taken yet and its first output passes the block-input rule.
relay_route=$(grep -F '{"root":"relay/COMBOUT[0]",' "$routing")
labout=$(tree "$routing" "relay/COMBOUT[0]" | head -1)
pin=$(sed -n 's/.*\[\([0-9]*\),[0-9]*\],\["uib2\/COREIN\[0\]".*/\1/p' <<<"$relay_route")
[ -n "$pin" ] || fail "relay's route does not end at the UIB input: $relay_route"
cat >"$tmp/search.tcl" <<'TCL'
project_open [lindex $argv 0]
load_package fitter_utilities
fit_rpt_connectivity -gid [lindex $argv 1] -levels 3 -uphill
puts "site: [fit_rpt_gid -gid [lindex $argv 2]]"
TCL
"$bin/korvane_sh" "$tmp/search.tcl" "$tmp/plan" "$pin" "$(loc "$netlist" relay)" >"$tmp/search.out" 2>&1 ||
  fail "korvane_sh exited $?: $(tail -20 "$tmp/search.out")"
first=$(grep -m1 ' LAB_RE_X[0-9]*_Y[0-9]*_N0_I[0-9]* .* LAB\.labout' "$tmp/search.out")
[ "$(awk '{ print $1 }' <<<"$first")" = "$labout" ] || fail "relay leaves by $labout, the search's first LAB output is: $first"
lab=$(sed 's/.* LAB_RE_X\([0-9]*\)_Y\([0-9]*\)_.*/LAB_X\1Y\2/' <<<"$first")
grep -q "^  $lab level" "$tmp/search.out" || fail "relay is not at $lab: $(grep -A2 '^site' "$tmp/search.out")"

copy_example brisa_p2c "$tmp/fit"
printf '%s\n' "debug_msg = on" "debug_msg_level_FDRGN = 2" "p2c_velp_debug_verbose = on" >>"$tmp/fit/korvane.ini"
fit_checked "$tmp/fit" "$tmp/fit"
# The final check judged the marked UIB and ESRAM registers where they are.
for core in "${velps[@]}"; do
  id=$(atom "$tmp/fit/db/brisa_p2c/final/root_partition.netlist.json" "$core" | sed 's/.*"id":\([0-9]*\),.*/\1/')
  grep -q "^Final check: verified c2p velp $id is placed in the closest velp $(loc "$netlist" "$core")\$" "$tmp/fit.out" ||
    fail "the final check did not verify $core ($id): $(grep 'Final check' "$tmp/fit.out")"
done
results=$(sed -n 's/^ *Info (16240): //p' "$tmp/fit.out")
expected="Placed 1 of 1 core register(s) between 1 and 2 routing wire(s) from the periphery
Placed and routed 1 of 1 core register(s) within 2 routing wire(s) from the periphery
Placed and routed 1 of 1 core register(s) within the delay between 100 ps and 1500 ps from the periphery
Placed 1 of 1 core register(s) within 3 routing wire(s) from the periphery
Placed 1 of 1 core register(s) between 1 and 2 routing wire(s) from the periphery
Placed and routed 1 of 1 core register(s) within the delay between 100 ps and 1500 ps from the periphery
Placed 1 of 1 core register(s) within 3 routing wire(s) from the periphery"
[ "$results" = "$expected" ] || fail "result lines: $results"

final=$tmp/fit/db/brisa_p2c/final
# (The wire LUT, locked at its LAB, gets a LUT site there: its route below.)
for reg in p2c0 p2c1 p2c2 p2c3 c2p0 c2p2 c2p3 ur0~uib_esram_c2p_core ur1~uib_esram_c2p_core \
  er0~uib_esram_c2p_core er1~uib_esram_c2p_core; do
  [ "$(loc "$final/root_partition.netlist.json" "$reg")" = "$(loc "$netlist" "$reg")" ] ||
    fail "$reg moved: planned $(loc "$netlist" "$reg"), final $(loc "$final/root_partition.netlist.json" "$reg")"
done
for root in "mem/EMIFDATAOUT[1]" "mem/EMIFDATAOUT[2]" "c2p2/Q[0]"; do
  kept=$(tree "$final/root_partition.routing.json" "$root")
  for n in $(tree "$routing" "$root"); do
    echo "$kept" | grep -qx "$n" || fail "the chain from $root lost $n in the final routing"
  done
done
# The wire LUT's route is not hard: the router may take another wire of the
# same reach, but it still leaves by the LAB output the mapping names and
# ends at the UIB input.
first=$(tree "$routing" "relay/COMBOUT[0]" | head -1)
[ "$(tree "$final/root_partition.routing.json" "relay/COMBOUT[0]" | head -1)" = "$first" ] ||
  fail "relay's route leaves by another LAB output in the final routing"
grep -F '{"root":"relay/COMBOUT[0]",' "$final/root_partition.routing.json" | grep -qF '"uib2/COREIN[0]"' ||
  fail "relay's route does not reach uib2 in the final routing"

# One row per optimised transfer: node, destination, action.
rows=$(awk -F';' '/^; Netlist Optimizations/ { on = 1; next } on && /^$/ { exit }
  on && /^; / && $2 !~ /Node/ { gsub(/^ +| +$/, "", $2); gsub(/^ +| +$/, "", $5); gsub(/^ +| +$/, "", $8)
  print $2 ">" $5 ":" $8 }' "$tmp/fit/output_files/brisa_p2c.fit.rpt" | sort)
expected=$(sort <<'ROWS'
mem>p2c0:Placed but Not Routed
mem>p2c1:Placed and Routed
mem>p2c2:Placed and Routed
mem>p2c3:Placed but Not Routed
c2p0>mem:Placed but Not Routed
c2p2>mem:Placed and Routed
c2p3>mem:Placed but Not Routed
ur0>uib0:Placed and Routed
ur1>uib1:Placed and Routed
er0>esram0:Placed and Routed
er1>esram1:Placed and Routed
ROWS
)
[ "$rows" = "$expected" ] || fail "report rows: $rows"
echo "fit: ok"
