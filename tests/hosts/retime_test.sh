#!/usr/bin/env bash
# korvane_fit through the retime stage on brisa_s1.
#   retime_test.sh <bin-dir> <source-dir> pipeline
#     examples/brisa_pipeline with --stop-after retime --check --stats: registers
#     moved into interconnect registers, the worst setup slack better after
#     than before, the committed retimed snapshot passing the check; with
#     assignment 1186 on, fast forward follows and only reports.
#   retime_test.sh <bin-dir> <source-dir> assigned
#     examples/brisa_pipeline with timing analysis on: early retiming runs
#     and leaves the registers assigned to sites alone; every location
#     assignment still names its atom, which ends on its site.
#   retime_test.sh <bin-dir> <source-dir> sample
#     the sample on brisa_s1 through retime and the rest of the flow.
#   retime_test.sh <bin-dir> <source-dir> epfl <circuit>
#     a public circuit on brisa_s1 (skipped without the circuits).
set -u
bin=$1 src=$2 mode=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/lib.sh"

# Worst setup slacks of one clock from the summary: "<before> <after>".
slacks() {
  sed -n "s/^  Clock $2: worst setup slack \(-\{0,1\}[0-9.]*\) ns before, \(-\{0,1\}[0-9.]*\) ns after$/\1 \2/p" "$1"
}

case $mode in
pipeline)
  copy_example brisa_pipeline "$tmp/p"
  "$bin/korvane_fit" --stop-after retime --check --stats "$tmp/p" >"$tmp/out" 2>"$tmp/err" ||
    fail "pipeline exited $?: $(tail -30 "$tmp/out") $(cat "$tmp/err")"
  grep -q "^Fit check: passed$" "$tmp/out" || fail "check: $(tail -30 "$tmp/out")"
  for line in "^Stats: fdrgn_retime  " "^Stats: commit retimed  "; do
    grep -q "$line" "$tmp/out" || fail "no line '$line' in: $(grep '^Stats' "$tmp/out")"
  done
  [ -f "$tmp/p/db/brisa_pipeline/retimed/design.json" ] || fail "no retimed snapshot"
  moved=$(sed -n 's/^Retiming: \([0-9]*\) register(s) moved$/\1/p' "$tmp/out")
  [ -n "$moved" ] && [ "$moved" -ge 1 ] || fail "moved '$moved': $(grep '^Retiming' "$tmp/out")"
  read -r before after <<<"$(slacks "$tmp/out" clk)"
  [ -n "$before" ] && awk -v b="$before" -v a="$after" 'BEGIN { exit !(a > b) }' ||
    fail "slack before '$before', after '$after'"
  # Each moved register is an interconnect register (mode 401) in the snapshot.
  grep -q '"mode": *401' "$tmp/p/db/brisa_pipeline/retimed/"*.netlist.json || fail "no interconnect register"
  grep -q "fdrgn_fastforward" "$tmp/out" && fail "fast forward ran without 1186"
  grep -q "live at exit" "$tmp/err" && fail "live objects at exit: $(cat "$tmp/err")"

  # Fast forward after retiming: it reports, it moves nothing.
  copy_example brisa_pipeline "$tmp/ff"
  echo "set_global_assignment -name #1186 ON" >>"$tmp/ff/brisa_pipeline.kqsf"
  "$bin/korvane_fit" "$tmp/ff" >"$tmp/out" 2>"$tmp/err" ||
    fail "fast forward exited $?: $(tail -30 "$tmp/out") $(cat "$tmp/err")"
  [ "$(grep -c '^Retiming: [0-9]* register(s) moved$' "$tmp/out")" = 2 ] || fail "two summaries: $(grep '^Retiming' "$tmp/out")"
  [ "$(grep '^Retiming: [0-9]* register(s) moved$' "$tmp/out" | tail -1)" = "Retiming: 0 register(s) moved" ] ||
    fail "fast forward moved: $(grep '^Retiming' "$tmp/out")"
  [ -f "$tmp/ff/db/brisa_pipeline/fastforward/design.json" ] || fail "no fastforward snapshot"
  ;;
assigned)
  copy_example brisa_pipeline "$tmp/a"
  "$bin/korvane_fit" --check --ini suite_timing_driven_compile=on --ini debug_msg=on "$tmp/a" >"$tmp/out" 2>"$tmp/err" ||
    fail "exited $?: $(tail -30 "$tmp/out") $(cat "$tmp/err")"
  grep -q "^Fit check: passed$" "$tmp/out" || fail "check: $(tail -30 "$tmp/out")"
  grep -q "^rtm: early retiming: " "$tmp/out" || fail "no early retiming: $(grep -i 'early' "$tmp/out")"
  grep -q "no such atom" "$tmp/out" && fail "an assignment lost its atom: $(grep 'no such atom' "$tmp/out")"
  final=$tmp/a/db/brisa_pipeline/final/root_partition.netlist.json
  # r2 and r3 share tile X37Y28 at sub-locations 1 and 2: next sites.
  for r in r0 r2 r3; do
    grep -q "\"name\":\"$r\",[^{]*\"loc\":\[[0-9]*,643\]" "$final" ||
      fail "$r not on a register site: $(grep -o "\"name\":\"$r\".\{0,200\}" "$final")"
  done
  r2=$(grep -o '"name":"r2",[^{]*"loc":\[[0-9]*' "$final" | grep -o '[0-9]*$')
  r3=$(grep -o '"name":"r3",[^{]*"loc":\[[0-9]*' "$final" | grep -o '[0-9]*$')
  [ $((r3 - r2)) = 1 ] || fail "r2 at $r2, r3 at $r3"
  no_live "$tmp/err"
  ;;
sample)
  copy_example default "$tmp/s"
  sed -i 's/^set_part .*/set_part brisa_s1/' "$tmp/s/default.kqsf"
  "$bin/korvane_fit" --check "$tmp/s" >"$tmp/out" 2>"$tmp/err" ||
    fail "sample on brisa_s1 exited $?: $(tail -30 "$tmp/out") $(cat "$tmp/err")"
  grep -q "^Fit check: passed$" "$tmp/out" || fail "check: $(tail -30 "$tmp/out")"
  grep -q '^Retiming: [0-9]* register(s) moved$' "$tmp/out" || fail "no retiming summary: $(tail -30 "$tmp/out")"
  ;;
epfl)
  circuit=$4
  epfl_blif "$circuit"
  "$bin/korvane_gen" project --blif "$blif" --part brisa_s1 "$tmp/$circuit" >/dev/null || fail "gen $circuit"
  "$bin/korvane_fit" --stop-after retime --check "$tmp/$circuit" >"$tmp/out" 2>"$tmp/err" ||
    fail "$circuit on brisa_s1 exited $?: $(tail -30 "$tmp/out") $(cat "$tmp/err")"
  grep -q "^Fit check: passed$" "$tmp/out" || fail "$circuit: check: $(tail -30 "$tmp/out")"
  grep -qx "Retiming: 0 register(s) moved" "$tmp/out" || fail "$circuit: $(grep '^Retiming' "$tmp/out")"
  ;;
*) fail "unknown mode $mode" ;;
esac
echo "fit: ok"
