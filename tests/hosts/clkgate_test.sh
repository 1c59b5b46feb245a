#!/usr/bin/env bash
# Sector clock gates through korvane_fit on corvel_s1: a generated design
# whose registers hang on one clock-gate group of two gates (korvane_gen
# --clock-gates 2) fits and passes the check with the gates placed by the
# placer, with both gates assigned to sites in two clock regions, and with
# one of them assigned. The gates of the group end in two clock regions
# and the rewirer moves registers between them.
#   clkgate_test.sh <bin-dir> <source-dir>
set -u
bin=$(cd "$1" && pwd) src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/lib.sh"
cd "$tmp" || fail "no temporary folder"  # the verbose rewirer dumps the netlist here
debug=(--ini debug_msg=on --ini debug_msg_level=0 --ini debug_msg_level_FDRGN=2
  --ini fdrgn_clkgate_fanout_rewirer_debug_verbose=on)

"$bin/korvane_gen" design --atoms 400 --seed 3 --part corvel_s1 --clock-gates 2 "$tmp/gates" >"$tmp/gen.out" 2>&1 ||
  fail "korvane_gen exited $?: $(cat "$tmp/gen.out")"
grep -q "; 2 sector clock gates)$" "$tmp/gen.out" || fail "korvane_gen: $(cat "$tmp/gen.out")"
"$bin/korvane_gen" design --atoms 40 --part duskar_s1 --clock-gates 2 "$tmp/duskar" >"$tmp/duskar.out" 2>&1
[ $? -eq 2 ] || fail "--clock-gates on duskar_s1 did not exit 2"
grep -q "^korvane_gen: --clock-gates needs a part with sector clock gates; duskar_s1 has none$" "$tmp/duskar.out" ||
  fail "--clock-gates on duskar_s1: $(cat "$tmp/duskar.out")"

# case: extra lines of the settings file
cases=(
  "placed:"
  "assigned:set_location_assignment X39Y29N9 -to g0|set_location_assignment X0Y0N9 -to g1"
  "one_assigned:set_location_assignment X0Y0N10 -to g1"
)
for c in "${cases[@]}"; do
  name=${c%%:*} lines=${c#*:}
  cp -r "$tmp/gates" "$tmp/$name"
  [ -n "$lines" ] && tr '|' '\n' <<<"$lines" >>"$tmp/$name/gates.kqsf"
  "$bin/korvane_fit" --check "$tmp/$name" "${debug[@]}" >"$tmp/$name.out" 2>"$tmp/$name.err" ||
    fail "$name exited $?: $(grep -i 'error\|cannot' "$tmp/$name.out" | tail -5) $(tail -5 "$tmp/$name.err")"
  grep -q "^Fit check: passed$" "$tmp/$name.out" || fail "$name: check: $(tail -30 "$tmp/$name.out")"
  no_live "$tmp/$name.err"
  # The last extraction's gate lines: two gates, two clock regions.
  boxes=$(grep -A2 "^ group 0 with original gate id" "$tmp/$name.out" | tail -2 | sed -n 's/^    [0-9]* with bbox //p' |
    sort -u | wc -l)
  [ "$boxes" = 2 ] || fail "$name: the gates share a clock region: $(grep -A2 '^ group 0 with' "$tmp/$name.out" | tail -3)"
  grep -q "^ rewire atom [0-9]* from gate [0-9]* to gate [0-9]*$" "$tmp/$name.out" ||
    fail "$name: the rewirer moved nothing"
done
echo "fit: ok"
