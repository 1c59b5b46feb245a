#!/usr/bin/env bash
# examples/io_delay_chains through korvane_fit: after routing the automatic
# delay-chain optimiser sets the input's and the output's chains so that
# their hold failures at the default corner are repaired with setup to
# spare (SPaR's iterations and parasitic hold fixing off, so nothing later
# hides the difference; with option 907 off the failures stay), the pin
# with a user chain assignment is left alone and Warning (16165) names the high-fanout
# input. Branch and bound chooses the same settings; the optimiser run
# again in the route-stage operations changes nothing and says SUCCESS.
# On duskar_s1 (no interconnect registers) nothing runs it; option 908 and
# 804 values the project cannot take stop it at open with file and line.
#   io_delay_chains_test.sh <bin-dir> <source-dir>
set -u
bin=$1 src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/lib.sh"

later_off=(--ini fdrgn_spar_num_iter=0 --ini fit_finalize_runs_parasitics_hold_fixing=off)
summary() { echo "$1/output_files/io_delay_chains.fit.summary"; }
# "corner setup hold" per line for clock clk.
clk() { sed -n 's/^    Clock clk, \([^:]*\): setup \([-0-9.]*\), hold \([-0-9.]*\)$/\1|\2|\3/p' "$(summary "$1")"; }
params() {
  grep -o "\"name\":\"$2\"[^}]*\"params\":{[^}]*}" "$1/db/io_delay_chains/final/root_partition.netlist.json" |
    sed 's/.*"params"://'
}
fit() { # <dir> <extra args...>
  local d=$1
  shift
  "$bin/korvane_fit" --check "$d" "${later_off[@]}" "$@" >"$d.out" 2>"$d.err" ||
    fail "$d exited $?: $(tail -30 "$d.out") $(cat "$d.err")"
  grep -q "^Fit check: passed$" "$d.out" || fail "$d: check: $(tail -30 "$d.out")"
  no_live "$d.err"
}

copy_example io_delay_chains "$tmp/on"
fit "$tmp/on" --ini debug_msg=on
copy_example io_delay_chains "$tmp/off"
sed -i 's/-name #907 ON/-name #907 OFF/' "$tmp/off/io_delay_chains.kqsf"
fit "$tmp/off"
echo "907 on:";  clk "$tmp/on"
echo "907 off:"; clk "$tmp/off"

# The default corner is the first the summary lists.
IFS='|' read -r corner setup_on hold_on <<<"$(clk "$tmp/on" | head -1)"
IFS='|' read -r corner_off setup_off hold_off <<<"$(clk "$tmp/off" | head -1)"
[ "$corner" = "$corner_off" ] || fail "corners differ: $corner / $corner_off"
ps() { awk -v v="$1" 'BEGIN { printf "%d", v * 1000 + (v < 0 ? -0.5 : 0.5) }'; }
[ "$(ps "$hold_off")" -lt 0 ] || fail "907 off: no hold failure at $corner ($hold_off)"
[ "$(ps "$hold_on")" -ge 0 ] || fail "907 on: hold $hold_on at $corner"
[ "$(ps "$setup_on")" -ge 0 ] || fail "907 on: setup $setup_on at $corner"
grep -q "AUTO DELAY CHAIN: finishes in" "$tmp/on.out" || fail "the optimiser did not run"

# The chains the optimiser set, the user's kept, the warning.
d=$(params "$tmp/on" 'd~input')
q=$(params "$tmp/on" 'q~output')
echo "d~input $d"
echo "q~output $q"
echo "$d" | grep -q '"INPUT_DELAY_CHAIN":[1-9]' || fail "d~input's chain not set: $d"
echo "$q" | grep -q '"OUTPUT_DELAY_CHAIN":[1-9]' || fail "q~output's chain not set: $q"
# u's assignment keeps the optimiser off its chain (the stand-in copies no
# OUTPUT_DELAY_CHAIN assignment onto the pad, so the chain stays unset).
params "$tmp/on" 'u~output' | grep -q 'OUTPUT_DELAY_CHAIN' && fail "u~output's chain moved: $(params "$tmp/on" 'u~output')"
[ "$(grep -c '^Warning (16165): Input pin h~input has too many fanouts' "$tmp/on.out")" = 1 ] ||
  fail "high-fanout warning: $(grep '16165' "$tmp/on.out")"

# Branch and bound: the same settings.
copy_example io_delay_chains "$tmp/bb"
fit "$tmp/bb" --ini fdrgn_auto_dc_use_b_and_b=on
for p in d~input q~output e~input u~output h~input; do
  [ "$(params "$tmp/bb" "$p")" = "$(params "$tmp/on" "$p")" ] || fail "$p: b_and_b $(params "$tmp/bb" "$p")"
done

# Again in the route-stage operations: nothing moves, and it says so.
copy_example io_delay_chains "$tmp/again"
fit "$tmp/again" --ini fitcc_run_auto_delay_chain=on --ini debug_msg=on
grep -qxF "* END Auto Delay Chain : SUCCESS!!!" "$tmp/again.out" || fail "no success line: $(grep -F 'Auto Delay' "$tmp/again.out")"
for p in d~input q~output e~input u~output h~input; do
  [ "$(params "$tmp/again" "$p")" = "$(params "$tmp/on" "$p")" ] || fail "$p: again $(params "$tmp/again" "$p")"
done
[ "$(clk "$tmp/again")" = "$(clk "$tmp/on")" ] || fail "slacks moved: $(clk "$tmp/again")"

# Duskar has no interconnect registers: no stage runs the optimiser.
copy_example delay_chains "$tmp/duskar"
echo "set_global_assignment -name #907 ON" >>"$tmp/duskar/delay_chains.kqsf"
"$bin/korvane_fit" "$tmp/duskar" --ini debug_msg=on >"$tmp/duskar.out" 2>&1 || fail "duskar exited $?"
grep -q "AUTO DELAY CHAIN" "$tmp/duskar.out" && fail "the optimiser ran on duskar_s1: $(grep 'AUTO DELAY CHAIN' "$tmp/duskar.out")"

# Option values the project cannot take: refused at open, no snapshot.
n=0
for line in "set_global_assignment -name #908 5" "set_global_assignment -name #804 maybe"; do
  n=$((n + 1))
  copy_example io_delay_chains "$tmp/bad$n"
  echo "$line" >>"$tmp/bad$n/io_delay_chains.kqsf"
  "$bin/korvane_fit" "$tmp/bad$n" >"$tmp/bad$n.out" 2>&1
  rc=$?
  [ $rc = 2 ] || fail "$line: exit $rc: $(tail -5 "$tmp/bad$n.out")"
  grep -q "io_delay_chains.kqsf:[0-9]*" "$tmp/bad$n.out" || fail "$line: no file and line: $(tail -5 "$tmp/bad$n.out")"
  [ -z "$(snapshots "$tmp/bad$n" io_delay_chains)" ] || fail "$line: snapshots written"
done
echo "fit: ok"
