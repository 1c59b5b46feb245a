#!/usr/bin/env bash
# korvane_gen's projects for periphery-core transfers: --register-io puts a
# register on every pin with a clock constraint and input and output delays,
# --assign puts transfer assignments on those registers (or the project);
# design --transfers adds core registers on EMIF data pins, then on new pins.
# Bad values are refused by korvane_gen, and by korvane_fit at project open
# naming file and line.
#   transfer_project_test.sh <bin-dir> <source-dir>
set -u
bin=$1 src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/lib.sh"

printf '.model t\n.inputs a b\n.outputs y\n.names a b y\n11 1\n.end\n' >"$tmp/t.blif"
"$bin/korvane_gen" project --blif "$tmp/t.blif" --part corvel_s1 --register-io --period 4000 \
  --assign '#839=2' --assign 'MAX_DELAY_FOR_PERIPHERY_CORE_TRANSFER=300ps' --assign '#849=2' "$tmp/p" >"$tmp/gen.out" ||
  fail "gen: $(cat "$tmp/gen.out")"
grep -q "registered pins on clock clk of 4000 ps, 3 assignments" "$tmp/gen.out" || fail "gen: $(cat "$tmp/gen.out")"
expected_sdc='create_clock -name {clk} -period 4 [get_ports {clk}]
set_input_delay -clock {clk} 1.6 [get_ports {{a} {b}}]
set_output_delay -clock {clk} 1.6 [get_ports {{y}}]'
[ "$(cat "$tmp/p/p.sdc")" = "$expected_sdc" ] || fail "constraints: $(cat "$tmp/p/p.sdc")"
expected_kqsf='set_part {corvel_s1}
set_global_assignment -name PERIPHERY_CORE_TRANSFER_OPTIMIZATION {2}
set_instance_assignment -name MAX_DELAY_FOR_PERIPHERY_CORE_TRANSFER {300ps} -to {a~pipe}
set_instance_assignment -name MAX_DELAY_FOR_PERIPHERY_CORE_TRANSFER {300ps} -to {b~pipe}
set_instance_assignment -name MIN_WIRES_FOR_CORE_PERIPHERY_TRANSFER {2} -to {y~reg}'
[ "$(cat "$tmp/p/p.kqsf")" = "$expected_kqsf" ] || fail "assignments: $(cat "$tmp/p/p.kqsf")"
grep -qx "fdrgn_enable_regpack = off" "$tmp/p/korvane.ini" || fail "korvane.ini: $(cat "$tmp/p/korvane.ini")"
# The project opens and plans; every constrained port exists.
out=$("$bin/korvane_fit" --stop-after plan "$tmp/p" 2>&1) || fail "plan exited $?: $out"
grep -q "matches no port" <<<"$out" && fail "constraints name ports the design lacks: $out"

# A value of the wrong type in the assignment file stops the run at project
# open, naming file and line.
cp -r "$tmp/p" "$tmp/bad"
printf 'set_instance_assignment -name MAX_WIRES_FOR_PERIPHERY_CORE_TRANSFER 1.2ns -to {a~pipe}\n' >>"$tmp/bad/p.kqsf"
out=$("$bin/korvane_fit" --stop-after plan "$tmp/bad" 2>&1) && fail "a time for a wire count accepted: $out"
grep -qF "p.kqsf:6: '1.2ns' is not an integer value for MAX_WIRES_FOR_PERIPHERY_CORE_TRANSFER" <<<"$out" ||
  fail "wrong type: $out"
cp -r "$tmp/p" "$tmp/bad2"
printf 'set_global_assignment -name #839 11\n' >>"$tmp/bad2/p.kqsf"
out=$("$bin/korvane_fit" --stop-after plan "$tmp/bad2" 2>&1) && fail "an unknown 839 value accepted: $out"
grep -qF "p.kqsf:6: '11' is not an admitted value for PERIPHERY_CORE_TRANSFER_OPTIMIZATION" <<<"$out" ||
  fail "unknown value: $out"

# Refused command lines: exit 2, nothing made.
while IFS='|' read -r args message; do
  # shellcheck disable=SC2086
  err=$("$bin/korvane_gen" project --blif "$tmp/t.blif" $args "$tmp/r" 2>&1); rc=$?
  [ $rc -eq 2 ] || fail "korvane_gen project $args exited $rc: $err"
  grep -qF -- "$message" <<<"$err" || fail "korvane_gen project $args: $err"
done <<CASES
--register-io --assign #841=300ps|'300ps' is not an integer value for MAX_WIRES_FOR_PERIPHERY_CORE_TRANSFER
--register-io --assign #844=300|'300' is not a time value for MAX_DELAY_FOR_PERIPHERY_CORE_TRANSFER
--assign #839=5|'5' is not an admitted value for PERIPHERY_CORE_TRANSFER_OPTIMIZATION
--register-io --assign LCELL_AS_VIO=on|LCELL_AS_VIO is not a periphery-core transfer assignment
--assign NO_SUCH=1|unknown assignment variable 'NO_SUCH'
--assign #839|--assign expects VAR=VALUE, got '#839'
--assign #841=3|--assign MAX_WIRES_FOR_PERIPHERY_CORE_TRANSFER needs --register-io
--register-io --period 0|--period expects ps from 1 to 1000000000, got '0'
--period 100|--period needs --register-io
--register-io --pipeline 2|--register-io and --pipeline both add registers at the pins
CASES
[ ! -e "$tmp/r" ] || fail "a project made from a refused command line"

# Synthetic designs with transfers: on corvel_s1 the first eight of each
# kind sit on the EMIF block's data pins, the rest on new pins; duskar_s1
# has no EMIF block.
"$bin/korvane_gen" design --atoms 2000 --seed 3 --part corvel_s1 --transfers 20 --assign '#839=2' \
  --assign '#843=2' "$tmp/d" >"$tmp/gen.out" || fail "gen design: $(cat "$tmp/gen.out")"
grep -q "; 20 transfers: 10 capture, 10 launch registers, 2 assignments)$" "$tmp/gen.out" ||
  fail "gen design: $(cat "$tmp/gen.out")"
json=$tmp/d/src/d.json
[ "$(grep -o '"EMIFDATAOUT",[0-9]*,"emifdataout' "$json" | wc -l)" = 8 ] || fail "EMIF outputs: $(grep -o '"t~emif".*' "$json")"
[ "$(grep -o '"name":"tin[0-9]*~input"' "$json" | wc -l)" = 2 ] || fail "capture pins beyond the EMIF block"
[ "$(grep -c 'MIN_WIRES_FOR_PERIPHERY_CORE_TRANSFER {2} -to {tcap' "$tmp/d/d.kqsf")" = 10 ] ||
  fail "assignments: $(cat "$tmp/d/d.kqsf")"
out=$("$bin/korvane_fit" --stop-after plan "$tmp/d" 2>&1) || fail "plan of the design exited $?: $out"
"$bin/korvane_gen" design --atoms 2000 --seed 3 --part duskar_s1 --transfers 3 "$tmp/e" >/dev/null || fail "gen e"
grep -q '"EMIF"' "$tmp/e/src/e.json" && fail "an EMIF block on duskar_s1"
[ "$(grep -o '"name":"tout[0-9]*"' "$tmp/e/src/e.json" | wc -l)" = 1 ] || fail "launch pins on duskar_s1"
while IFS='|' read -r args message; do
  # shellcheck disable=SC2086
  err=$("$bin/korvane_gen" design --atoms 100 $args "$tmp/r" 2>&1); rc=$?
  [ $rc -eq 2 ] || fail "korvane_gen design $args exited $rc: $err"
  grep -qF -- "$message" <<<"$err" || fail "korvane_gen design $args: $err"
done <<CASES
--transfers -1|--transfers expects a number from 0 to 100000, got '-1'
--transfers 100001|--transfers expects a number from 0 to 100000, got '100001'
--assign #850=1ns|--assign MAX_DELAY_FOR_CORE_PERIPHERY_TRANSFER needs --transfers
CASES
[ ! -e "$tmp/r" ] || fail "a project made from a refused command line"
echo "transfer projects: ok"
