#!/usr/bin/env bash
# DSP block merging through korvane_fit on examples/dsp_merge (34 MACs,
# duskar_s1's 28 DSP locations) and variants of it.
#   The example: exit 0 and the check; the merge line; every DSP atom on a
#   DSP block; one report row per absorbed MAC; the summary's DSP blocks; a
#   second run's load summary counting the merged MACs; with
#   fdrgn_mac_merge_for_density every first-fit pair merged; without
#   assignment 818 the placer fails naming a MAC.
#   Failures, each exit 1 with nothing merged and the earlier snapshots
#   intact: more MACs than pairs hold (184036, ten names and the rest
#   counted), a cap below what pairs need (184035 naming the cap), the DSP
#   chain (scan chains kept apart) confined to a region of two separate DSP
#   locations, whose longest run is shorter (18728 with the
#   region's locations printed under it, 18797 and the chain's nodes).
#   MACs with clock enable and clear, and merged MACs whose signals take 74
#   input and 40 output pins, fit and pass the check.
#   A cascade loop and a cascade port driven by a logic cell fit; a region
#   assignment naming no location is refused at project open (exit 2).
#   dsp_merge_test.sh <bin-dir> <source-dir>
set -u
bin=$1 src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/lib.sh"

json=src/dsp_merge.json
# fails_with <project> <name> <args...>: korvane_fit exits 1, output in <project>.<name>.out.
fails_with() {
  local p=$1 name=$2
  shift 2
  "$bin/korvane_fit" "$@" "$p" >"$p.$name.out" 2>"$p.$name.err"
  local rc=$?
  [ $rc -eq 1 ] || fail "$name: exit $rc: $(tail -20 "$p.$name.out")"
  no_live "$p.$name.err"
}

# ---- the example ----
copy_example dsp_merge "$tmp/ex"
"$bin/korvane_fit" --check --ini debug_msg=on "$tmp/ex" >"$tmp/ex.out" 2>"$tmp/ex.err" ||
  fail "example exited $?: $(tail -30 "$tmp/ex.out")"
grep -q "^Fit check: passed$" "$tmp/ex.out" || fail "check: $(tail -20 "$tmp/ex.out")"
no_live "$tmp/ex.err"
grep -qx "FDRGN_MAC_MERGE: MAC Merging finished with 28 MAC atoms (down from 34)" "$tmp/ex.out" ||
  fail "merge line: $(grep FDRGN_MAC_MERGE "$tmp/ex.out")"
summary=$tmp/ex/output_files/dsp_merge.fit.summary
grep -qx "DSP blocks used: 28 of 28" "$summary" || fail "summary: $(cat "$summary")"
grep -qx "    MAC: 28" "$summary" || fail "summary MACs: $(cat "$summary")"
# One netlist-modification row (action 12) per absorbed MAC.
rows=$(grep -c "^; [a-z0-9]* *; MAC *; *; [a-z0-9]* *; MAC *; *; 12 " "$tmp/ex/output_files/dsp_merge.fit.rpt")
[ "$rows" = 6 ] || fail "report rows: $rows"
# Every MAC of the final snapshot sits on the MAC site of a DSP block (3587).
final=$tmp/ex/db/dsp_merge/final/root_partition.netlist.json
[ -f "$final" ] || fail "no final snapshot"
macs=$(grep -o '"kind":"MAC"[^{}]*"loc":\[[0-9]*,[0-9]*\]' "$final" | grep -c ',3587\]')
[ "$macs" = 28 ] || fail "MACs on DSP sites: $macs"
# A second run loads the merged design.
fit_checked "$tmp/ex" "$tmp/ex2"
grep -Eq "^ +MAC +28$" "$tmp/ex2.out" || fail "second run's load: $(grep -i mac "$tmp/ex2.out" | head)"

copy_example dsp_merge "$tmp/dense"
"$bin/korvane_fit" --check --ini debug_msg=on --ini fdrgn_mac_merge_for_density=on "$tmp/dense" \
  >"$tmp/dense.out" 2>&1 || fail "density exited $?"
grep -qx "FDRGN_MAC_MERGE: MAC Merging finished with 17 MAC atoms (down from 34)" "$tmp/dense.out" ||
  fail "density: $(grep FDRGN_MAC_MERGE "$tmp/dense.out")"

copy_example dsp_merge "$tmp/no818"
sed -i '/#818/d' "$tmp/no818/dsp_merge.kqsf"
fails_with "$tmp/no818" run
grep -q "^Error: Cannot place atom \(mac[0-9]*\|chain[01]\)" "$tmp/no818.run.out" ||
  fail "no 818: $(grep Error "$tmp/no818.run.out")"

# ---- MACs that use the DSP block's enable, clear and wide pins ----
# Two MACs with clock, clock enable and clear driven by the logic.
copy_example dsp_merge "$tmp/enaclr"
python3 - "$tmp/enaclr/$json" <<'PY' || fail "enaclr design"
import json, sys
d = json.load(open(sys.argv[1]))
atoms = d['partitions'][0]['atoms']
macs = [a for a in atoms if a['kind'] == 'MAC' and not a['name'].startswith('chain')]
for m in macs[:2]:
    m['in'] += [["CLK", 0, "clk", "clk~input/O[0]", {"global": 5}],
                ["ENA", 0, "ena", "n1/COMBOUT[0]"], ["CLRN", 0, "clrn", "n2/COMBOUT[0]"]]
json.dump(d, open(sys.argv[1], 'w'))
PY
"$bin/korvane_fit" --check "$tmp/enaclr" >"$tmp/enaclr.out" 2>&1 || fail "enable and clear exited $?: $(grep Error "$tmp/enaclr.out")"
grep -q "^Fit check: passed$" "$tmp/enaclr.out" || fail "enable and clear check: $(tail -20 "$tmp/enaclr.out")"
# Every MAC with 18- and 19-bit operands of distinct signals and 20 result
# bits read by registers; with every pair merged, each merged MAC needs 74
# input and 40 output pins.
copy_example dsp_merge "$tmp/wide"
python3 - "$tmp/wide/$json" <<'PY' || fail "wide design"
import json, sys
d = json.load(open(sys.argv[1]))
atoms = d['partitions'][0]['atoms']
macs = [a for a in atoms if a['kind'] == 'MAC' and not a['name'].startswith('chain')]
pool = [a['name'] + '/Q[0]' for a in atoms if a['kind'] == 'FF'] + \
       [a['name'] + '/COMBOUT[0]' for a in atoms if a['kind'] == 'LCELL']
next_id = max(a['id'] for a in atoms) + 1
for i, m in enumerate(macs):
    m['params']['MAC_INPUT_WIDTH'] = {"MAC_IN_408": 18, "MAC_IN_409": 19}
    m['params']['MAC_OUTPUT_WIDTH'] = {"MAC_OUT_363": 20}
    src = [pool[(37 * i + k) % len(pool)] for k in range(37)]
    m['in'] = [["MAC_IN_408", k, "mac_in_408", src[k]] for k in range(18)] + \
              [["MAC_IN_409", k, "mac_in_409", src[18 + k]] for k in range(19)]
    read = {r[3] for a in atoms for r in a['in'] if len(r) > 3}
    m['out'] = [o for o in m['out'] if o[0] != 'MAC_OUT_363'] + [["MAC_OUT_363", k, "mac_out_363"] for k in range(20)]
    for k in range(20):
        bit = "%s/MAC_OUT_363[%d]" % (m['name'], k)
        if bit in read: continue
        atoms.append({"id": next_id, "name": "%s_q%d" % (m['name'], k), "kind": "FF", "basic": 31, "type": 392,
                      "mode": 392, "wysiwyg": "FF",
                      "in": [["D", 0, "d", bit], ["CLK", 0, "clk", "clk~input/O[0]", {"global": 5}]],
                      "out": [["Q", 0, "q"]]})
        next_id += 1
json.dump(d, open(sys.argv[1], 'w'))
PY
"$bin/korvane_fit" --check --ini debug_msg=on --ini fdrgn_mac_merge_for_density=on "$tmp/wide" >"$tmp/wide.out" 2>&1 ||
  fail "wide MACs exited $?: $(grep Error "$tmp/wide.out")"
grep -qx "FDRGN_MAC_MERGE: MAC Merging finished with 17 MAC atoms (down from 34)" "$tmp/wide.out" ||
  fail "wide merge: $(grep FDRGN_MAC_MERGE "$tmp/wide.out")"
grep -q "^Fit check: passed$" "$tmp/wide.out" || fail "wide check: $(tail -20 "$tmp/wide.out")"

# ---- failures before merging ----
# Snapshots the failed run found stay as they were.
same_snapshots() { [ "$(snapshots "$1" dsp_merge)" = "$2" ] || fail "snapshots of $1: $(snapshots "$1" dsp_merge)"; }

"$bin/korvane_gen" design --atoms 320 --seed 3 --macs 70 --part duskar_s1 "$tmp/many" >/dev/null ||
  fail "korvane_gen --macs"
grep -q "#818" "$tmp/many/many.kqsf" || fail "korvane_gen --macs without 818"
fails_with "$tmp/many" run
grep -qx "Error (184036): Cannot place the following 14 DSP cells -- a legal placement which satisfies all the DSP requirements could not be found" \
  "$tmp/many.run.out" || fail "184036: $(grep -A12 Error "$tmp/many.run.out")"
[ "$(grep -c '^    Info (184037): Node "mac[0-9]*"$' "$tmp/many.run.out")" = 10 ] || fail "nodes: $(cat "$tmp/many.run.out")"
grep -qx "    Info (18798): And 4 more similar nodes (full list omitted for brevity)" "$tmp/many.run.out" ||
  fail "omitted: $(grep -A12 Error "$tmp/many.run.out")"

copy_example dsp_merge "$tmp/cap"
"$bin/korvane_fit" --stop-after plan "$tmp/cap" >/dev/null 2>&1 || fail "plan exited $?"
planned=$(snapshots "$tmp/cap" dsp_merge)
fails_with "$tmp/cap" run --ini fdrgn_max_dsp_locations_to_use=12
grep -qx "Error (184035): Design uses 17 DSP blocks, but only 12 DSP blocks are available in the device" \
  "$tmp/cap.run.out" || fail "184035: $(grep Error "$tmp/cap.run.out")"
same_snapshots "$tmp/cap" "$planned"

copy_example dsp_merge "$tmp/region"
for m in chain0 chain1; do
  echo "set_instance_assignment -name PLACE_REGION {dspchain X31Y21X31Y22 X31Y25X31Y26} -to $m" >>"$tmp/region/dsp_merge.kqsf"
done
# Scan chains off: the chain's two MACs cannot share one location.
fails_with "$tmp/region" run --ini fdrgn_mac_merge_enable_scanchains=off
expected=$(cat <<'OUT'
Error (18728): The following DSP nodes form a DSP chain that requires 2 contiguous DSP locations. These DSP nodes are constrained to the Plotwall region dspchain, where the longest contiguous group of DSP locations has length 1.
    DSP locations in PlotWall region "dspchain"
        X31Y21X31Y22
        X31Y25X31Y26
    Info (18797): Use the context menu (right click) on the previous error message to locate the DSP block locations contained in Plotwall region "dspchain" in Tessellon.
    Info (184037): Node "chain0"
    Info (184037): Node "chain1"
OUT
)
got=$(grep -A6 "^Error (18728)" "$tmp/region.run.out")
[ "$got" = "$expected" ] || fail "18728: $got"

# ---- design files the chain walks must survive ----
copy_example dsp_merge "$tmp/loop"
sed -i 's|"chain0/MAC_OUT_223\[0\]"|"chain1/MAC_OUT_223[0]"|' "$tmp/loop/$json"
grep -q '"chain1/MAC_OUT_223\[0\]"' "$tmp/loop/$json" || fail "no loop made"
timeout 300 "$bin/korvane_fit" --check "$tmp/loop" >"$tmp/loop.out" 2>&1 || fail "loop exited $?: $(tail -20 "$tmp/loop.out")"

copy_example dsp_merge "$tmp/lcell"
sed -i 's|"chain0/MAC_OUT_223\[0\]"|"n0/COMBOUT[0]"|' "$tmp/lcell/$json"
grep -q '"n0/COMBOUT\[0\]"\]' "$tmp/lcell/$json" || fail "no logic cell on the cascade port"
timeout 300 "$bin/korvane_fit" --check "$tmp/lcell" >"$tmp/lcell.out" 2>&1 ||
  fail "logic cell exited $?: $(tail -20 "$tmp/lcell.out")"

copy_example dsp_merge "$tmp/badregion"
echo "set_instance_assignment -name PLACE_REGION nowhere -to mac0" >>"$tmp/badregion/dsp_merge.kqsf"
"$bin/korvane_fit" "$tmp/badregion" >"$tmp/badregion.out" 2>&1
rc=$?
[ $rc -eq 2 ] || fail "region naming no location: exit $rc"
line=$(grep -c "" "$tmp/badregion/dsp_merge.kqsf")
grep -q "dsp_merge.kqsf:$line: PLACE_REGION nowhere names no location" "$tmp/badregion.out" ||
  fail "refusal: $(cat "$tmp/badregion.out")"
echo "fit: ok"
