#!/usr/bin/env bash
# Interconnect registers on Brisa through korvane_gen and korvane_fit.
#   velp_test.sh <bin-dir> <source-dir> pipeline
#     korvane_gen project --pipeline: the registered circuit, its korvane.ini
#     and the refused counts; fitted on brisa_s1 with the route-stage
#     operations right after the router (not on duskar_s1).
#   velp_test.sh <bin-dir> <source-dir> example
#     examples/brisa_velp: after planning the LUT-RAM's data register (fed by
#     its constant cell), the forced registers and the transfer registers are
#     interconnect registers, the transfer ones beside their EMIF pins; the
#     whole fit merges the forced three into one, places every interconnect
#     register on the routing, passes the final checks and the independent
#     check, and the fit report holds the restriction table; fitted again
#     from its final snapshot, it routes and passes the checks again.
#   velp_test.sh <bin-dir> <source-dir> bad_input
#     a forced register on a clock that is not global (19306), and values
#     outside the enumerations of 837 and 1183 (refused at open with file and
#     line); the snapshot committed before the failed stage stays readable.
#   velp_test.sh <bin-dir> <source-dir> transfer_pin
#     a register behind an input pin made a transfer register (by its
#     assignment, or by br_emif_depop_ff_for_every_p2c): the placer keeps the
#     pad the post-plan step put it beside, and the fit ends with both where
#     the plan put them and passes the final checks.
#   velp_test.sh <bin-dir> <source-dir> repop_after_routing
#     examples/brisa_velp with rtm_do_p2c_repopulation_in_post_plan off: the
#     transfer registers, left unplaced by the post-plan step, end beside
#     their EMIF pins where that step puts them, and the fit passes.
#   velp_test.sh <bin-dir> <source-dir> epfl <circuit> <part>
#     a public circuit with --pipeline 2 and early depopulation on, fitted
#     and checked twice with identical snapshots (skipped without the
#     circuits).
set -u
bin=$1 src=$2 mode=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/lib.sh"

# The line of atom $2 in netlist file $1.
atom() { grep "\"name\":\"$2\"," "$1"; }
# Atoms of netlist file $1 that are interconnect registers, by name, sorted.
velps() { grep '"kind":"INTERCONNECT_REG"' "$1" | sed 's/.*"name":"\([^"]*\)".*/\1/' | LC_ALL=C sort | tr '\n' ' '; }
# The location element of atom $2 in netlist file $1 (0: not placed).
element() { atom "$1" "$2" | sed -n 's/.*"loc":\[[0-9]*,\([0-9]*\)\].*/\1/p' | grep . || echo 0; }

# The "loc" of atom $2 in netlist file $1.
loc() { grep -o "\"name\":\"$2\",[^{]*\"loc\":\[[0-9]*,[0-9]*\]" "$1" | grep -o '\[[0-9]*,[0-9]*\]'; }

# The phases of a --stats run, in order, one per line.
phases() { sed -n 's/^Stats: \(.*[^ ]\)  *[0-9.]* s, peak memory .*/\1/p' "$1"; }

case $mode in
pipeline)
  printf '.model p\n.inputs a b\n.outputs y z\n.names a b y\n11 1\n.names y b z\n10 1\n.end\n' >"$tmp/p.blif"
  # Counts a chain cannot take: usage error, nothing made.
  for n in -1 65 x ""; do
    err=$("$bin/korvane_gen" project --blif "$tmp/p.blif" --part brisa_s1 --pipeline "$n" "$tmp/bad" 2>&1); rc=$?
    [ $rc -eq 2 ] || fail "--pipeline '$n' exited $rc: $err"
    [ -e "$tmp/bad" ] && fail "--pipeline '$n' made a project"
  done
  out=$("$bin/korvane_gen" project --blif "$tmp/p.blif" --part brisa_s1 --pipeline 2 "$tmp/p") ||
    fail "gen exited $?: $out"
  [ "$out" = "korvane_gen: project $tmp/p (part brisa_s1, 2 covers, 6 registers, pipeline 2 on clock clk)" ] ||
    fail "gen line: $out"
  [ "$(ls "$tmp/p/src")" = "p.json" ] || fail "src: $(ls "$tmp/p/src")"
  grep -qx "fdrgn_enable_regpack = off" "$tmp/p/korvane.ini" || fail "korvane.ini: $(cat "$tmp/p/korvane.ini")"
  cp -r "$tmp/p" "$tmp/d"
  sed -i 's/^set_part .*/set_part {duskar_s1}/' "$tmp/d/p.kqsf"

  "$bin/korvane_fit" --stats --check "$tmp/p" >"$tmp/out" 2>"$tmp/err" ||
    fail "brisa_s1 exited $?: $(tail -30 "$tmp/out") $(cat "$tmp/err")"
  grep -q "^Fit check: passed$" "$tmp/out" || fail "check: $(tail -30 "$tmp/out")"
  # Packing off: the registers at the pins stay in the core (retiming may
  # have moved one onto the routing), none goes into an I/O block.
  final=$tmp/p/db/p/final/root_partition.netlist.json
  [ "$(grep -o '"mode": *\(392\|401\)' "$final" | wc -l)" = 6 ] && ! grep -q '"mode": *39[678]' "$final" ||
    fail "register modes: $(grep -o '"mode": *[0-9]*' "$final" | sort | uniq -c)"
  phases "$tmp/out" | grep -A1 -x "fdrgn_route" | tail -1 | grep -qx "route-stage operations" ||
    fail "brisa_s1 phases: $(phases "$tmp/out")"
  phases "$tmp/out" | grep -A1 -x "route-stage operations" | tail -1 | grep -qx "commit routed" ||
    fail "brisa_s1 phases: $(phases "$tmp/out")"
  no_live "$tmp/err"

  "$bin/korvane_fit" --stats --stop-after route "$tmp/d" >"$tmp/out" 2>"$tmp/err" ||
    fail "duskar_s1 exited $?: $(tail -30 "$tmp/out") $(cat "$tmp/err")"
  phases "$tmp/out" | grep -qx "route-stage operations" && fail "duskar_s1 phases: $(phases "$tmp/out")"
  no_live "$tmp/err"
  ;;
example)
  copy_example brisa_velp "$tmp/v"
  cp -r "$tmp/v" "$tmp/w"
  "$bin/korvane_fit" --stop-after plan --ini debug_msg=on "$tmp/v" >"$tmp/out" 2>"$tmp/err" ||
    fail "plan exited $?: $(tail -30 "$tmp/out") $(cat "$tmp/err")"
  for line in "Force Depop flow depoped 1 LUTRAM data in ff, and 3 user assignments" \
    "P2C dedicated depopulation depops 2 core ff"; do
    grep -qF "$line" "$tmp/out" || fail "no line '$line' in: $(grep -i 'depop' "$tmp/out")"
  done
  planned=$tmp/v/db/brisa_velp/planned/root_partition.netlist.json
  [ "$(velps "$planned")" = "c2p p2c r0 r1 r2 ram_din " ] || fail "planned interconnect registers: $(velps "$planned")"
  atom "$planned" ram_din | grep -qF '"ram_din~FITTER_INSERTED/COMBOUT[0]"' ||
    fail "ram_din's data: $(atom "$planned" ram_din)"
  # The transfer registers already sit beside the EMIF pins; the others wait
  # for the routing.
  for r in p2c c2p; do
    [ "$(element "$planned" $r)" != 0 ] || fail "$r is not placed: $(atom "$planned" $r)"
  done
  for r in r0 r1 r2 ram_din; do
    [ "$(element "$planned" $r)" = 0 ] || fail "$r is placed: $(atom "$planned" $r)"
  done
  no_live "$tmp/err"

  "$bin/korvane_fit" --check --ini debug_msg=on "$tmp/w" >"$tmp/out" 2>"$tmp/err" ||
    fail "fit exited $?: $(tail -30 "$tmp/out") $(cat "$tmp/err")"
  grep -q "^Info: VELP FF merge performed [0-9]* checks and 2 merges$" "$tmp/out" ||
    fail "merge: $(grep -i 'merge' "$tmp/out")"
  grep -q "^Fit check: passed$" "$tmp/out" || fail "check: $(tail -30 "$tmp/out")"
  final=$tmp/w/db/brisa_velp/final/root_partition.netlist.json
  kept=$(velps "$final" | tr ' ' '\n' | grep -c '^r[012]$')
  [ "$kept" = 1 ] || fail "forced registers left: $(velps "$final")"
  for r in $(velps "$final"); do
    [ "$(element "$final" "$r")" != 0 ] || fail "$r is not placed in final: $(atom "$final" "$r")"
  done
  grep -q "Vela-Register Restrictions" "$tmp/w/output_files/brisa_velp.fit.rpt" ||
    fail "no restriction table in the fit report: $(grep '^==' "$tmp/w/output_files/brisa_velp.fit.rpt")"
  no_live "$tmp/err"

  # Fitted again from its final snapshot: the placer may move the LUT-RAM
  # away from the pin its data register sits on; the run still routes, and
  # every interconnect register ends on the routing again.
  "$bin/korvane_fit" --check "$tmp/w" >"$tmp/out" 2>"$tmp/err" ||
    fail "second fit exited $?: $(tail -30 "$tmp/out") $(cat "$tmp/err")"
  grep -q "^Snapshot: final$" "$tmp/out" || fail "second fit opened: $(grep '^Snapshot' "$tmp/out")"
  grep -q "^Fit check: passed$" "$tmp/out" || fail "second fit check: $(tail -30 "$tmp/out")"
  for r in $(velps "$final"); do
    [ "$(element "$final" "$r")" != 0 ] || fail "$r is not placed after the second fit: $(atom "$final" "$r")"
  done
  no_live "$tmp/err"
  ;;
bad_input)
  # q is clocked by a logic cell; forcing it into an interconnect register
  # is refused.
  printf '.model p\n.inputs a b d\n.outputs y\n.names a b g\n11 1\n.latch d q re g 0\n.names q y\n0 1\n.end\n' \
    >"$tmp/p.blif"
  "$bin/korvane_gen" project --blif "$tmp/p.blif" --part brisa_s1 "$tmp/p" >/dev/null || fail "gen"
  echo "rtm_depopulate_force_user_depop = on" >"$tmp/p/korvane.ini"
  cp -r "$tmp/p" "$tmp/e"
  echo "set_instance_assignment -name #1183 421 -to q" >>"$tmp/p/p.kqsf"
  "$bin/korvane_fit" --ini debug_msg=on "$tmp/p" >"$tmp/out" 2>"$tmp/err"; rc=$?
  [ $rc -eq 1 ] || fail "non-global clock exited $rc: $(tail -30 "$tmp/out") $(cat "$tmp/err")"
  grep -q "^Error (19306): Vela-Register q must be driven by a global clock\. Its clock signal is g" "$tmp/out" ||
    fail "no error 19306: $(grep -i 'error' "$tmp/out")"
  grep -q "^korvane_fit: fdrgn_post_plan_ops failed$" "$tmp/err" || fail "failed step: $(cat "$tmp/err")"
  grep -q "Force Depop flow depoped" "$tmp/out" && fail "depopulated: $(grep 'Force Depop' "$tmp/out")"
  [ "$(snapshots "$tmp/p" p)" = "synthesized " ] || fail "snapshots: $(snapshots "$tmp/p" p)"
  grep -qx "Status: Failed (fdrgn_post_plan_ops)" "$tmp/p/output_files/p.fit.summary" ||
    fail "summary: $(cat "$tmp/p/output_files/p.fit.summary")"
  no_live "$tmp/err"
  # The snapshot committed before the failure opens and fits once the
  # assignment is gone.
  sed -i '/#1183/d' "$tmp/p/p.kqsf"
  "$bin/korvane_fit" --stop-after plan "$tmp/p" >"$tmp/out" 2>"$tmp/err" ||
    fail "second run exited $?: $(tail -30 "$tmp/out") $(cat "$tmp/err")"
  grep -q "^Snapshot: synthesized$" "$tmp/out" || fail "second run opened: $(grep '^Snapshot' "$tmp/out")"

  # Values outside an enumeration: refused when the project opens.
  while read -r variable value; do
    rm -rf "$tmp/v" && cp -r "$tmp/e" "$tmp/v"
    echo "set_instance_assignment -name #$variable $value -to q" >>"$tmp/v/p.kqsf"
    line=$(wc -l <"$tmp/v/p.kqsf")
    "$bin/korvane_fit" "$tmp/v" >"$tmp/out" 2>"$tmp/err"; rc=$?
    [ $rc -eq 2 ] || fail "#$variable $value exited $rc: $(cat "$tmp/err")"
    grep -q "p\.kqsf:$line: .*$value" "$tmp/err" || fail "#$variable $value: $(cat "$tmp/err")"
    grep -q "^Progress: " "$tmp/out" && fail "#$variable $value: the flow ran"
  done <<'VALUES'
837 300
1183 999
VALUES
  ;;
transfer_pin)
  printf '.model p\n.inputs rst a b\n.outputs y z\n.names rst a y\n11 1\n.names y b z\n10 1\n.end\n' >"$tmp/p.blif"
  "$bin/korvane_gen" project --blif "$tmp/p.blif" --part brisa_s1 --pipeline 1 "$tmp/g" >/dev/null || fail "gen"
  while IFS='|' read -r what assignment ini; do
    rm -rf "$tmp/plan" "$tmp/fit" && cp -r "$tmp/g" "$tmp/plan"
    [ -n "$assignment" ] && echo "$assignment" >>"$tmp/plan/g.kqsf"
    cp -r "$tmp/plan" "$tmp/fit"
    args=(); [ -n "$ini" ] && args=(--ini "$ini")
    "$bin/korvane_fit" --stop-after plan "${args[@]}" "$tmp/plan" >"$tmp/out" 2>"$tmp/err" ||
      fail "$what: plan exited $?: $(tail -30 "$tmp/out") $(cat "$tmp/err")"
    planned=$tmp/plan/db/g/planned/root_partition.netlist.json
    atom "$planned" "rst~pipe" | grep -q '"kind":"INTERCONNECT_REG".*"P2C_VELP":"P2C"' ||
      fail "$what: rst~pipe is no transfer register: $(atom "$planned" "rst~pipe")"
    "$bin/korvane_fit" --check "${args[@]}" "$tmp/fit" >"$tmp/out" 2>"$tmp/err" ||
      fail "$what: fit exited $?: $(tail -30 "$tmp/out") $(cat "$tmp/err")"
    grep -q "^Fit check: passed$" "$tmp/out" || fail "$what: check: $(tail -30 "$tmp/out")"
    final=$tmp/fit/db/g/final/root_partition.netlist.json
    for a in rst~input rst~pipe; do
      [ -n "$(loc "$planned" "$a")" ] && [ "$(loc "$final" "$a")" = "$(loc "$planned" "$a")" ] ||
        fail "$what: $a at $(loc "$final" "$a"), planned at $(loc "$planned" "$a")"
    done
    no_live "$tmp/err"
  done <<'CASES'
assignment|set_instance_assignment -name FORCE_VELA_REGISTER_FOR_PERIPHERY_CORE_TRANSFER ON -to rst~pipe|
setting||br_emif_depop_ff_for_every_p2c=on
CASES
  ;;
repop_after_routing)
  copy_example brisa_velp "$tmp/plan"
  copy_example brisa_velp "$tmp/fit"
  "$bin/korvane_fit" --stop-after plan "$tmp/plan" >"$tmp/out" 2>"$tmp/err" ||
    fail "plan exited $?: $(tail -30 "$tmp/out") $(cat "$tmp/err")"
  "$bin/korvane_fit" --check --ini rtm_do_p2c_repopulation_in_post_plan=off "$tmp/fit" >"$tmp/out" 2>"$tmp/err" ||
    fail "fit exited $?: $(tail -30 "$tmp/out") $(cat "$tmp/err")"
  grep -q "^Fit check: passed$" "$tmp/out" || fail "check: $(tail -30 "$tmp/out")"
  planned=$tmp/plan/db/brisa_velp/planned/root_partition.netlist.json
  final=$tmp/fit/db/brisa_velp/final/root_partition.netlist.json
  for r in p2c c2p; do
    [ -n "$(loc "$planned" $r)" ] && [ "$(loc "$final" $r)" = "$(loc "$planned" $r)" ] ||
      fail "$r at $(loc "$final" $r), beside its pin at $(loc "$planned" $r)"
  done
  no_live "$tmp/err"
  ;;
epfl)
  circuit=$4 part=$5
  epfl_blif "$circuit"
  "$bin/korvane_gen" project --blif "$blif" --part "$part" --pipeline 2 "$tmp/$circuit" >/dev/null || fail "gen $circuit"
  echo "set_global_assignment -name ENABLE_INTERMEDIATE_SNAPSHOTS ON" >>"$tmp/$circuit/$circuit.kqsf"
  cp -r "$tmp/$circuit" "$tmp/again"
  for p in "$tmp/$circuit" "$tmp/again"; do
    "$bin/korvane_fit" --check --stats --ini skip_early_depop=off "$p" >"$p.out" 2>"$p.err" ||
      fail "$circuit on $part exited $?: $(tail -30 "$p.out") $(cat "$p.err")"
    grep -q "^Fit check: passed$" "$p.out" || fail "$circuit: check: $(tail -30 "$p.out")"
    no_live "$p.err"
  done
  # Two runs, the same snapshots (cookies and the project's folder aside).
  [ "$(snapshots "$tmp/$circuit" "$circuit")" = "synthesized planned placed routed retimed final " ] ||
    fail "$circuit: snapshots $(snapshots "$tmp/$circuit" "$circuit")"
  normal() { sed 's/"cookie": *[0-9]*//; s|'"$1"'||g' "$2"; }
  for s in planned placed routed retimed final; do
    a=$tmp/$circuit/db/$circuit/$s b=$tmp/again/db/$circuit/$s
    [ "$(ls "$a")" = "$(ls "$b")" ] || fail "$circuit: $s holds $(ls "$a") against $(ls "$b")"
    for f in "$a"/*.json; do
      [ "$(basename "$f")" = report.json ] && continue
      diff <(normal "$tmp/$circuit" "$f") <(normal "$tmp/again" "$b/$(basename "$f")") >"$tmp/diff" ||
        fail "$circuit: $s/$(basename "$f") differs between two runs: $(head -20 "$tmp/diff")"
    done
  done
  ;;
*) fail "unknown mode $mode" ;;
esac
echo "fit: ok"
