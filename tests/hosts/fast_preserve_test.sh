#!/usr/bin/env bash
# Fast preservation on a prepared copy of examples/fast_preserve: A and the
# top come from the earlier fit's final snapshot and keep their fit, B is
# placed and routed; the lifecycle runs from initialize to shutdown. Then
# the variants and the inputs a preserved open refuses.
#   fast_preserve_test.sh <bin-dir> <source-dir>
set -u
bin=$1
src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/lib.sh"
# The comparison of A's routing trees below was drawn on the constructive
# start's placement of B, which leaves A's nets uncrowded.
export KORVANE_INI=suite_place_start=constructive
prepare() { KORVANE_BIN=$bin "$src/examples/fast_preserve/prepare.sh" "$@" >/dev/null 2>&1 || fail "prepare.sh $*"; }
has() { grep -qF -- "$1" <<<"$2" || fail "no '$1' in: $(tail -40 <<<"$2")"; }

prepare "$tmp/p"
cp -r "$tmp/p" "$tmp/first"
out=$(cd "$tmp" && "$bin/korvane_fit" "$tmp/p" --check --ini debug_msg=on --stats 2>&1) || fail "fit exited $?: $(tail -40 <<<"$out")"
for line in "Info (19492): Fast Preservation is enabled for the following partitions." \
            "Info (19493): Partition: top|a" "BBIC activated - buckle up!" \
            "create_bbic_states_for_partition: 1 A" "Blackboxed 1 partitions" \
            "|             (_  B B i C 100% (_                |" \
            "Skipped CV prefit netlist check because BBIC is active" \
            "BBIC: Done - restored all original partition contents!" "        BBiC" "Fit check: passed" \
            "Stats: fdrgn_bbic_initialize" "Stats: fdrgn_bbic_restore_state placed" \
            "Stats: fdrgn_bbic_empty_state placed" "Stats: fdrgn_bbic_restore_state final" "Stats: fdrgn_bbic_shutdown" \
            "Stats:   determine_routing_to_keep" "Removed routing for 0 nets and 0 connections"; do
    has "$line" "$out"
done
# B's routing goes into its routing model after routing and again in Finalize.
[ "$(grep -c "^Push routing to partition B$" <<<"$out")" = 2 ] || fail "B not pushed twice: $(grep Push <<<"$out")"
# A's keep set: its boundary up to the first registers, then the carry chain
# behind the first register stage and the LUT-RAM feeding it that the
# expansion pulls in.
for line in "BBIC stats @ Before Blackboxify: Netlist (top|a) atoms(7) ==> KEEPING (0 = 0.00%)" \
            "BBIC stats @ After expand to FF: Netlist (top|a) atoms(7) ==> KEEPING (5 = 71.43%)" \
            "BBIC stats @ After Blackboxify: Netlist (top|a) atoms(7) ==> KEEPING (5 = 71.43%)" \
            "add_required_nodes_to_keep_set[ A ] : 8 -> 8" "BBIC: expand_nodes_to_keep on partition A 8 -> 10" \
            "BBIC completely removed 0 partitions (2 expansions performed)"; do
    has "$line" "$out"
done
# The preserved partitions kept their atoms and locations; the top's trees
# kept every element but those that served only the old B; B is placed.
python3 - "$tmp/first/db/fast_preserve/final" "$tmp/p/db/fast_preserve/final" <<'PY' || fail "final differs"
import json, sys
a, b = sys.argv[1], sys.argv[2]
def atoms(d, p): return {x["name"]: x.get("loc") for x in json.load(open(f"{d}/{p}.netlist.json"))["partitions"][0]["atoms"]}
def trees(d, p): return {t["root"]: t["nodes"] for t in json.load(open(f"{d}/{p}.routing.json"))["trees"]}
def elements(nodes): return {n[0] for n in nodes if isinstance(n[0], int)}
# Elements on the way to sinks outside B (a node's parent is 1-based, 0 the root).
def serving_others(nodes):
    out = set()
    for n in nodes:
        if isinstance(n[0], str) and not n[0].startswith("top|b|"):
            k = n[1]
            while k > 0:
                out.add(nodes[k - 1][0])
                k = nodes[k - 1][1]
    return out
for p in ("root_partition", "A"):
    assert atoms(a, p) == atoms(b, p), p
assert {r: elements(n) for r, n in trees(a, "A").items()} == {r: elements(n) for r, n in trees(b, "A").items()}
for root, nodes in trees(a, "root_partition").items():
    if root != "top|rt/Q[0]": assert serving_others(nodes) <= elements(trees(b, "root_partition")[root]), root
assert all(loc for name, loc in atoms(b, "B").items() if name in ("top|b|b1", "top|b|b2", "top|b|rb"))
PY

# The verified push and the dead-zone lines through --ini.
cp -r "$tmp/first" "$tmp/verify"
out=$("$bin/korvane_fit" "$tmp/verify" --ini debug_msg=on --ini bbic_debug_routing_push=on \
      --ini khd_detect_placement_dead_zones=on 2>&1) || fail "verified push exited $?: $(tail -40 <<<"$out")"
has "Push routing to partition B" "$out"
grep -qE "^Blacklisted [0-9]+ locations for [0-9]+ interesting REs$" <<<"$out" || fail "no dead-zone verdict"

# execute_fit in korvane_sh does the same on the open copy.
cp -r "$tmp/first" "$tmp/shell"
cat >"$tmp/fit.tcl" <<'TCL'
project_open [lindex $argv 0]
if {[catch {execute_fit} msg]} { puts "FAIL: execute_fit: $msg" }
project_close
puts "shell: done"
TCL
shell_script "$tmp/fit.tcl" "$tmp/shell.out" "$tmp/shell"
has "Info (19493): Partition: top|a" "$(cat "$tmp/shell.out")"
[ -f "$tmp/shell/db/fast_preserve/final/B.routing.json" ] || fail "execute_fit committed no final"

# Variants: disabled by setting (A and the top still keep their fit), B
# preserved too, intermediate snapshots forbidding it, another family, a
# run that stops after placement.
cp -r "$tmp/first" "$tmp/off"
out=$("$bin/korvane_fit" "$tmp/off" --ini debug_msg=on --ini khd_disable_bbic=on 2>&1) || fail "off exited $?"
has "BBIC off due to INI" "$out"
grep -q "BBIC activated" <<<"$out" && fail "activated although off"
cp -r "$tmp/first" "$tmp/all"
sed -i 's/"name": "B", "instance_path": "top|b", "parent": "root_partition", "preserved": false/"name": "B", "instance_path": "top|b", "parent": "root_partition", "preserved": true/' \
    "$tmp/all/src/fast_preserve.json"
out=$("$bin/korvane_fit" "$tmp/all" --stop-after plan 2>&1)
has "Warning (21646): Fast Preservation cannot be enabled if all partitions are preserved." "$out"
cp -r "$tmp/first" "$tmp/split"
out=$("$bin/korvane_fit" "$tmp/split" --ini khd_bbic_allow_splitfit=off 2>&1); rc=$?
[ $rc -eq 1 ] || fail "split fit exited $rc"
has "Info (19493): Partition: top|a" "$out"
has "Intermediate snapshots were committed because ENABLE_INTERMEDIATE_SNAPSHOTS KSF assignment is enabled" "$out"
prepare "$tmp/corvel" corvel_s1
out=$("$bin/korvane_fit" "$tmp/corvel" --stop-after plan 2>&1)
has "Warning (20800): Fast Preservation will not be enabled for Corvel device family." "$out"
cp -r "$tmp/first" "$tmp/stop"
out=$(cd "$tmp/stop" && "$bin/korvane_fit" "$tmp/stop" --stop-after place --ini debug_msg=on --ini khd_bbic_debug=on 2>&1) ||
    fail "stop after place exited $?"
has "Dumping netlist to bbic-netlist-002-done.dump" "$out"
[ -f "$tmp/stop/bbic-routing-002-done.rt" ] || fail "no done routing dump"

# Keep-set variants: the cross-partition check finds nothing; test mode
# runs the strategy on every partition and fits with full partitions; with
# boundary registers off only A's ports stay (ports are not counted).
cp -r "$tmp/first" "$tmp/check"
out=$("$bin/korvane_fit" "$tmp/check" --check --ini debug_msg=on --ini khd_bbic_check_keep_set=on 2>&1) ||
    fail "check exited $?: $(tail -40 <<<"$out")"
grep -q "BAD cross partition path" <<<"$out" && fail "bad cross partition path"
has "Fit check: passed" "$out"
cp -r "$tmp/first" "$tmp/testmode"
out=$("$bin/korvane_fit" "$tmp/testmode" --check --ini debug_msg=on --ini bbic_test_blackboxify=on 2>&1) ||
    fail "test mode exited $?: $(tail -40 <<<"$out")"
for line in "BBIC stats @ After Blackboxify: Netlist () atoms(15) ==> KEEPING (5 = 33.33%)" \
            "BBIC stats @ After Blackboxify: Netlist (top|a) atoms(7) ==> KEEPING (5 = 71.43%)" \
            "BBIC stats @ After Blackboxify: Netlist (top|b) atoms(3) ==> KEEPING (3 = 100.00%)" "Fit check: passed"; do
    has "$line" "$out"
done
grep -q "BBIC activated" <<<"$out" && fail "test mode activated"
cp -r "$tmp/first" "$tmp/ports"
out=$("$bin/korvane_fit" "$tmp/ports" --check --ini debug_msg=on --ini bbic_keep_to_boundary_reg=off 2>&1) ||
    fail "ports only exited $?: $(tail -40 <<<"$out")"
has ".. BBIC to only remove all nodes in netlist (except bp of course)" "$out"
has "BBIC stats @ After Blackboxify: Netlist (top|a) atoms(7) ==> KEEPING (0 = 0.00%)" "$out"
has "Fit check: passed" "$out"
# That thin A is fitted around: its routing and atoms cut, the routing
# pushed after routing and in Finalize, A restored in full; every snapshot
# holds A in full, and a second run writes A's files byte for byte again.
has "Removed routing for" "$out"
has "create_bbic_states_for_partition: 1 A" "$out"
has "BBIC: Done - restored all original partition contents!" "$out"
[ "$(grep -c "^Push routing to partition B$" <<<"$out")" -ge 2 ] || fail "routing pushed less than twice"
read -r kept was < <(sed -n 's/^BBIC routing for partition A routing=\([0-9]*\) (was \([0-9]*\))$/\1 \2/p' <<<"$out")
[ -n "$kept" ] && [ "$kept" -lt "$was" ] || fail "A's routing not cut: $kept of $was"
size=$(sed -n 's/^Post filter-netlist size=\([0-9]*\)$/\1/p' <<<"$out")
[ -n "$size" ] && [ "$size" -lt 10 ] || fail "A's thin netlist holds $size atoms"
banner=$(grep -F "(_  B B i C " <<<"$out")
[ -n "$banner" ] && ! grep -qF " 100% " <<<"$banner" || fail "banner: $banner"
python3 - "$tmp/first/db/fast_preserve" "$tmp/ports/db/fast_preserve" <<'PY' || fail "a snapshot lacks A"
import json, os, sys
first, run = sys.argv[1], sys.argv[2]
def atoms(d): return {x["name"]: x.get("loc") for x in json.load(open(f"{d}/A.netlist.json"))["partitions"][0]["atoms"]}
def trees(d): return json.load(open(f"{d}/A.routing.json"))["trees"]
full = atoms(f"{first}/final")
for snap in sorted(os.listdir(run)):
    if os.path.exists(f"{run}/{snap}/design.json"):
        assert set(atoms(f"{run}/{snap}")) == set(full), snap
assert atoms(f"{run}/final") == full
assert trees(f"{run}/final") == trees(f"{first}/final")
PY
cp "$tmp/ports/db/fast_preserve/final/A.netlist.json" "$tmp/ports/db/fast_preserve/final/A.routing.json" "$tmp/"
out=$("$bin/korvane_fit" "$tmp/ports" --check --ini bbic_keep_to_boundary_reg=off 2>&1) || fail "second run exited $?"
for f in A.netlist.json A.routing.json; do
    cmp -s "$tmp/$f" "$tmp/ports/db/fast_preserve/final/$f" || fail "second run wrote another $f"
done

# Inherited preservation: the top's routing to recompiled B goes through
# the stitched-network modifier, and the top stays read-only in final.
cp -r "$tmp/first" "$tmp/inherit"
out=$("$bin/korvane_fit" "$tmp/inherit" --check --ini debug_msg=on --ini khd_inherit_preservation=on 2>&1) ||
    fail "inherit exited $?: $(tail -40 <<<"$out")"
has "BEFORE: blc=" "$out"
has "AFTER: blc=" "$out"
has "Fit check: passed" "$out"
python3 - "$tmp/inherit/db/fast_preserve/final/design.json" <<'PY' || fail "the top is writable in final"
import json, sys
top = json.load(open(sys.argv[1]))["partitions"][0]
assert all(s["read_only"] for s in top["states"])
PY

# Bad input: a final without A, a B whose ports no longer fit its box, an
# atom with a malformed IP member (refused at its line, nothing loaded).
for case in lacks ports ip; do
    cp -r "$tmp/first" "$tmp/$case"
    if [ $case = lacks ]; then
        sed -i 's/"name": "A", "instance_path"/"name": "C", "instance_path"/' "$tmp/$case/src/fast_preserve.json"
        want="partition C: preserved, but"
    elif [ $case = ip ]; then
        sed -i 's/"name": "top|b|b1", "kind": "LCELL",/&  "ip": {"valid": true},/' "$tmp/$case/src/fast_preserve.json"
        line=$(grep -n '"ip": {"valid": true}' "$tmp/$case/src/fast_preserve.json" | cut -d: -f1)
        [ -n "$line" ] || fail "no IP member written into the design"
        want="fast_preserve.json:$line: 'ip' needs both 'valid' and 'instance'"
    else
        sed -i 's/top|b|i\b/top|b|j/g' "$tmp/$case/src/fast_preserve.json"
        want="partition B: its ports no longer match box top|b"
    fi
    before=$(snapshots "$tmp/$case" fast_preserve; ls -l --time-style=full-iso "$tmp/$case/db/fast_preserve/final")
    out=$("$bin/korvane_fit" "$tmp/$case" 2>&1); rc=$?
    [ $rc -eq 2 ] || fail "$case exited $rc: $out"
    has "$want" "$out"
    after=$(snapshots "$tmp/$case" fast_preserve; ls -l --time-style=full-iso "$tmp/$case/db/fast_preserve/final")
    [ "$before" = "$after" ] || fail "$case wrote: $after"
done
# A placement that fails (B grown beyond the free sites of a small part)
# ends with exit 1 after a clean shut-down that switches back to the full
# partitions, and every snapshot, those the run committed included, holds
# A in full.
prepare "$tmp/grown" duskar_t1
python3 - "$tmp/grown/src/fast_preserve.json" <<'PY' || fail "B not grown"
import json, sys
path = sys.argv[1]
d = json.load(open(path))
b = next(p for p in d["partitions"] if p["name"] == "B")
ids = max(a["id"] for p in d["partitions"] for a in p["atoms"]) + 1
b2 = next(a for a in b["atoms"] if a["name"] == "top|b|b2")
prev = "top|b|b1/COMBOUT[0]"
for i in range(600):
    g = json.loads(json.dumps(b2))
    g["id"], g["name"] = ids + i, f"top|b|g{i}"
    g["in"][0][3] = prev
    b["atoms"].append(g)
    prev = f"top|b|g{i}/COMBOUT[0]"
b2["in"][0][3] = prev
json.dump(d, open(path, "w"))
PY
cp -r "$tmp/grown/db/fast_preserve/final" "$tmp/grown_final"
touch "$tmp/grown_start"
sleep 1
out=$("$bin/korvane_fit" "$tmp/grown" --ini debug_msg=on 2>&1); rc=$?
[ $rc -eq 1 ] || fail "grown B exited $rc: $(tail -20 <<<"$out")"
has "Blackboxed 1 partitions" "$out"
has "more atoms than sites" "$out"
has "BBIC is pushing new data to the PLACE_DB Singleton." "$out"
has "Deleting all memory required to exist until the end of the fitter..." "$out"
[ -n "$(find "$tmp/grown/db/fast_preserve" -name design.json -newer "$tmp/grown_start")" ] || fail "the failed run committed nothing"
python3 - "$tmp/grown_final" "$tmp/grown/db/fast_preserve" <<'PY' || fail "a snapshot of the failed run lacks A"
import json, os, sys
full, run = sys.argv[1], sys.argv[2]
def atoms(d): return {x["name"]: x.get("loc") for x in json.load(open(f"{d}/A.netlist.json"))["partitions"][0]["atoms"]}
want = atoms(full)
for snap in sorted(os.listdir(run)):
    if os.path.exists(f"{run}/{snap}/design.json"):
        assert set(atoms(f"{run}/{snap}")) == set(want), snap
assert atoms(f"{run}/final") == want
PY

# A generated design in eight partitions whose top and P0 .. P6 are
# preserved: the top's own nets (the clock, the inputs) reach P7's new sinks
# over the wires of their full trees, the preserved terminals keep their
# pins, and every snapshot the check reads (placed, routed, final) holds
# each net whole and no routing element twice.
gen=$tmp/gen
"$bin/korvane_gen" design --atoms 300 --seed 7 --partitions 8 --part duskar_s1 "$gen" >/dev/null 2>&1 || fail "korvane_gen"
"$bin/korvane_fit" "$gen" >/dev/null 2>&1 || fail "the generated design's first fit"
python3 - "$(ls "$gen"/src/*.json | head -1)" <<'PY' || fail "preserving the generated design"
import json, sys
path = sys.argv[1]
d = json.load(open(path))
for p in d["partitions"]:
    p["preserved"] = p["name"] != "P7"
    if p["name"] == "P7":
        for a in p["atoms"]:
            if "lutmask" in a:
                bits = 1 << (1 << a["lutmask"]["inputs"])
                a["lutmask"]["mask"] = hex((bits - 1) ^ int(a["lutmask"]["mask"], 16))
json.dump(d, open(path, "w"))
PY
echo "set_global_assignment -name FAST_PRESERVE AUTO" >>"$(ls "$gen"/*.kqsf | head -1)"
out=$("$bin/korvane_fit" "$gen" --check --ini debug_msg=on 2>&1) || fail "generated refit exited $?: $(grep -E '^Error|^Fit check|^routed:|^final:' <<<"$out" | head -20)"
has "Blackboxed 8 partitions" "$out"
has "BBIC: Done - restored all original partition contents!" "$out"
has "Fit check: passed" "$out"

echo "fit: ok"
