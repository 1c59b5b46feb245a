#!/usr/bin/env bash
# The physical DSP merge through korvane_fit and korvane_sh's execute_fit
# (use_physical_mac_merge=on) on examples/dsp_merge and variants of it.
#   The example: exit 0 and the check; the normal step stands aside; the
#   physical step's count line; every DSP atom on a DSP block; pairs
#   proposed only between atoms of one DSP column of the early placement;
#   the dump's pair distances. The same in korvane_sh.
#   Settings: force-disabled, nothing is merged and placement fails (exit
#   1, clean shut-down); for density with a distance threshold only pairs
#   farther apart are split; for density without one nothing is.
#   Failures, each exit 1 with nothing merged and the earlier snapshots
#   intact: more MACs than pairs hold (184036, ten names and the rest
#   counted), a cap below what pairs need (184035 naming the cap), the DSP
#   chain confined to a region too short for it (18728); execute_fit answers
#   an error and leaves the project open. A cascade port driven by a logic
#   cell fits.
#   dsp_merge_physical_test.sh <bin-dir> <source-dir>
set -u
bin=$1 src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/lib.sh"
# The debug dumps go to the working folder.
cd "$tmp" || exit 1

on="--ini use_physical_mac_merge=on"
# fails_with <project> <name> <args...>: korvane_fit exits 1, output in <project>.<name>.out.
fails_with() {
  local p=$1 name=$2
  shift 2
  "$bin/korvane_fit" $on "$@" "$p" >"$p.$name.out" 2>"$p.$name.err"
  local rc=$?
  [ $rc -eq 1 ] || fail "$name: exit $rc: $(tail -20 "$p.$name.out")"
  no_live "$p.$name.err"
  grep -q "^Fitter failed" "$p.$name.out" || fail "$name: no end line"
}
# using <file>: the blocks of the physical step's count line.
using() { sed -n 's/^FDRGN_MAC_PHYSICAL_MERGE: Using \([0-9]*\) DSP blocks.*/\1/p' "$1"; }

# ---- the example ----
copy_example dsp_merge "$tmp/ex"
"$bin/korvane_fit" --check $on --ini debug_msg=on --ini fdrgn_mac_merge_debug=on \
  --ini fdrgn_mac_merge_debug_verbose=on "$tmp/ex" >"$tmp/ex.out" 2>"$tmp/ex.err" ||
  fail "example exited $?: $(tail -30 "$tmp/ex.out")"
grep -q "^Fit check: passed$" "$tmp/ex.out" || fail "check: $(tail -20 "$tmp/ex.out")"
no_live "$tmp/ex.err"
grep -qx "FDRGN_MAC_MERGE: Physical MAC merging is ON. Normal merge won't run." "$tmp/ex.out" || fail "normal step ran"
grep -qx "FDRGN_MAC_PHYSICAL_MERGE: Using 28 DSP blocks whereas the total number of DSPs coming in is 34." \
  "$tmp/ex.out" || fail "count line: $(grep PHYSICAL "$tmp/ex.out")"
grep -qx "DSP blocks used: 28 of 28" "$tmp/ex/output_files/dsp_merge.fit.summary" || fail "summary"
final=$tmp/ex/db/dsp_merge/final/root_partition.netlist.json
macs=$(grep -o '"kind":"MAC"[^{}]*"loc":\[[0-9]*,[0-9]*\]' "$final" | grep -c ',3587\]')
[ "$macs" = 28 ] || fail "MACs on DSP sites: $macs"
# Each proposed pair's atoms sit in one column of the early placement.
python3 - "$tmp/ex.out" <<'PY' || fail "pairs across columns"
import re, sys
text = open(sys.argv[1]).read()
column = {m: int(c) for c, m in re.findall(r'^Column (\d+): mac (\d+) has', text, re.M)}
pairs = re.findall(r'^Pairing mac (\d+) and mac (\d+)$', text, re.M)
assert pairs, "no pairing lines"
for a, b in pairs:
    assert column[a] == column[b], (a, b)
PY
for what in Worst Median; do
  grep -Eq "^$what distance among all merged pairs: [0-9]+$" "$tmp/ex.out" || fail "no $what distance"
done
grep -Eq "^Average distance among all merged pairs: [0-9.]+$" "$tmp/ex.out" || fail "no average distance"
grep -Eq "^Distance between MAC [0-9]+ and MAC [0-9]+ is [0-9]+\. $" fdrgn_physical_mac_merge_info.echo ||
  fail "dump: $(cat fdrgn_physical_mac_merge_info.echo)"

# korvane_sh's execute_fit with the setting in the project's settings.
copy_example dsp_merge "$tmp/sh"
echo "use_physical_mac_merge = on" >"$tmp/sh/korvane.ini"
echo "debug_msg = on" >>"$tmp/sh/korvane.ini"
cat >"$tmp/fit.tcl" <<'TCL'
project_open [lindex $argv 0]
if {[catch {execute_fit} msg]} { puts "FAIL: execute_fit: $msg" }
project_close
puts "shell: done"
TCL
shell_script "$tmp/fit.tcl" "$tmp/sh.out" "$tmp/sh"
[ "$(using "$tmp/sh.out")" = 28 ] || fail "execute_fit: $(grep PHYSICAL "$tmp/sh.out")"
[ -f "$tmp/sh/db/dsp_merge/final/design.json" ] || fail "execute_fit committed no final"

# ---- settings ----
copy_example dsp_merge "$tmp/off"
fails_with "$tmp/off" run --ini debug_msg=on --ini fdrgn_force_disable_physical_mac_merge=on
grep -qx "Physical DSP merging disabled" "$tmp/off.run.out" || fail "disabled line"
grep -q "^Error: Cannot place atom" "$tmp/off.run.out" || fail "disabled: $(grep Error "$tmp/off.run.out")"

# With density on the pairs stay merged (17 blocks for 34 MACs); with a
# threshold as well, those farther apart than it are split while locations
# remain (a pair whose first atom is in the DSP chain stays).
copy_example dsp_merge "$tmp/dense"
"$bin/korvane_fit" $on --ini debug_msg=on --ini fdrgn_mac_merge_for_density=on "$tmp/dense" >"$tmp/dense.out" 2>&1 ||
  fail "density exited $?"
[ "$(using "$tmp/dense.out")" = 17 ] || fail "density: $(grep PHYSICAL "$tmp/dense.out")"
copy_example dsp_merge "$tmp/far"
"$bin/korvane_fit" $on --ini debug_msg=on --ini fdrgn_mac_merge_debug=on --ini fdrgn_mac_merge_for_density=on \
  --ini fdrgn_physical_merge_distance_threshold=0 "$tmp/far" >"$tmp/far.out" 2>&1 || fail "threshold exited $?"
far_used=$(using "$tmp/far.out")
[ "$far_used" -gt 17 ] && [ "$far_used" -le 28 ] || fail "threshold: $(grep PHYSICAL "$tmp/far.out")"
# A pair left farther apart than 0 has its first atom in the DSP chain.
python3 - fdrgn_physical_mac_merge_info.echo "$far_used" <<'PY' || fail "threshold: a far pair left with locations free"
import re, sys
text = open(sys.argv[1]).read()
chained = set(re.findall(r'^MAC (\d+): .*\n(?:\t.*\n)*?\tchain_id: ', text, re.M))
far = [(a, b) for a, b, d in re.findall(r'^Distance between MAC (\d+) and MAC (\d+) is (\d+)\. $', text, re.M) if int(d) > 0]
assert sys.argv[2] == "28" or all(a in chained for a, b in far), far
PY

# ---- failures before merging ----
same_snapshots() { [ "$(snapshots "$1" "$2")" = "$3" ] || fail "snapshots of $1: $(snapshots "$1" "$2")"; }
"$bin/korvane_gen" design --atoms 320 --seed 3 --macs 70 --part duskar_s1 "$tmp/many" >/dev/null || fail "korvane_gen"
"$bin/korvane_fit" --stop-after plan "$tmp/many" >/dev/null 2>&1 || fail "many: plan exited $?"
planned=$(snapshots "$tmp/many" many)
fails_with "$tmp/many" run
grep -Eq "^Error \(184036\): Cannot place the following [0-9]+ DSP cells" "$tmp/many.run.out" ||
  fail "184036: $(grep -A12 Error "$tmp/many.run.out")"
[ "$(grep -A10 "^Error (184036)" "$tmp/many.run.out" | grep -c '^    Info (184037): Node "mac[0-9]*"$')" = 10 ] ||
  fail "nodes: $(grep -A12 Error "$tmp/many.run.out")"
grep -Eq "^    Info \(18798\): And [0-9]+ more similar nodes \(full list omitted for brevity\)$" "$tmp/many.run.out" ||
  fail "omitted: $(grep -A12 Error "$tmp/many.run.out")"
grep -q "Failed (physical DSP merge)" "$tmp/many/output_files/many.fit.summary" || fail "summary status"
same_snapshots "$tmp/many" many "$planned"

copy_example dsp_merge "$tmp/cap"
"$bin/korvane_fit" --stop-after plan "$tmp/cap" >/dev/null 2>&1 || fail "cap: plan exited $?"
planned=$(snapshots "$tmp/cap" dsp_merge)
fails_with "$tmp/cap" run --ini fdrgn_max_dsp_locations_to_use=12
grep -Eqx "Error \(184035\): Design uses [0-9]+ DSP blocks, but only 12 DSP blocks are available in the device" \
  "$tmp/cap.run.out" || fail "184035: $(grep Error "$tmp/cap.run.out")"
same_snapshots "$tmp/cap" dsp_merge "$planned"

copy_example dsp_merge "$tmp/region"
for m in chain0 chain1; do
  echo "set_instance_assignment -name PLACE_REGION {dspchain X31Y21X31Y22 X31Y25X31Y26} -to $m" >>"$tmp/region/dsp_merge.kqsf"
done
fails_with "$tmp/region" run --ini fdrgn_mac_merge_enable_scanchains=off
grep -A3 "^Error (18728)" "$tmp/region.run.out" | grep -qx "        X31Y21X31Y22" ||
  fail "18728: $(grep -A6 Error "$tmp/region.run.out")"

# execute_fit answers an error in the same case and the project stays open.
cat >"$tmp/fail.tcl" <<'TCL'
project_open [lindex $argv 0]
if {![catch {execute_fit} msg]} { puts "FAIL: execute_fit succeeded" }
if {[catch {project_close} msg]} { puts "FAIL: project closed: $msg" }
puts "shell: done"
TCL
cp -r "$tmp/region" "$tmp/region_sh"
printf 'use_physical_mac_merge = on\nfdrgn_mac_merge_enable_scanchains = off\n' >"$tmp/region_sh/korvane.ini"
shell_script "$tmp/fail.tcl" "$tmp/region_sh.out" "$tmp/region_sh"
grep -q "^Error (18728)" "$tmp/region_sh.out" || fail "execute_fit: $(grep Error "$tmp/region_sh.out")"

# ---- a cascade port driven by a logic cell ----
copy_example dsp_merge "$tmp/lcell"
sed -i 's|"chain0/MAC_OUT_223\[0\]"|"n0/COMBOUT[0]"|' "$tmp/lcell/src/dsp_merge.json"
grep -q '"n0/COMBOUT\[0\]"\]' "$tmp/lcell/src/dsp_merge.json" || fail "no logic cell on the cascade port"
timeout 300 "$bin/korvane_fit" --check $on "$tmp/lcell" >"$tmp/lcell.out" 2>&1 ||
  fail "logic cell exited $?: $(tail -20 "$tmp/lcell.out")"
echo "fit: ok"
