#!/usr/bin/env bash
# korvane_gen project --pipeline M --taps N: an instrumentation partition
# lmsc with N boundary ports, each tied to ground and read by three
# pipeline registers on the pipeline's clock into capture logic; an LMSC
# file (and its LMSC_FILE assignment) tapping N register outputs, logic-cell
# outputs where registers are too few; the same circuit gives the same
# files; korvane_fit fits and checks the project. --taps without
# --pipeline, or a malformed count, exits 2 and writes nothing.
#   gen_taps_test.sh <bin-dir> <source-dir>
set -u
bin=$(cd "$1" && pwd)
src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/lib.sh"
cd "$tmp" || fail "no temporary folder"
blif=$src/examples/default/src/sample.blif

for d in p q; do
    "$bin/korvane_gen" project --blif "$blif" --part brisa_s1 --pipeline 2 --taps 4 "$tmp/$d" >"$tmp/$d.out" 2>&1 ||
        fail "korvane_gen exited $?: $(cat "$tmp/$d.out")"
done
grep -q ", 4 taps in p.lmsc)$" "$tmp/p.out" || fail "korvane_gen: $(cat "$tmp/p.out")"
cmp -s "$tmp/p/src/sample.json" "$tmp/q/src/sample.json" || fail "the same circuit gave another design"
cmp -s "$tmp/p/p.lmsc" "$tmp/q/q.lmsc" || fail "the same circuit gave other taps"
grep -qx "set_global_assignment -name LMSC_FILE {p.lmsc}" "$tmp/p/p.kqsf" || fail "assignment: $(cat "$tmp/p/p.kqsf")"
python3 - "$tmp/p/src/sample.json" "$tmp/p/p.lmsc" 4 <<'PY' || fail "instrumentation"
import json, sys
doc = json.load(open(sys.argv[1]))
taps = json.load(open(sys.argv[2]))
n = int(sys.argv[3])
top, lmsc = doc["partitions"][0], doc["partitions"][-1]
assert lmsc["name"] == "lmsc" and lmsc["instance_path"] == "lmsc" and lmsc["parent"] == top["name"]
box = [a for a in top["atoms"] if a["name"] == "lmsc"][0]
assert [t[2] for t in box["in"]] == ["bp%d" % k for k in range(n)] + ["clk"], box["in"]
assert all(t[3] == "gnd" for t in box["in"][:n]) and box["in"][n][3].endswith("~input/O[0]")
inside = {a["name"]: a for a in lmsc["atoms"]}
def src(a, port):
    return [t[3] for t in inside[a]["in"] if t[0] == port][0]
for k in range(n):
    bp = "lmsc|bp%d" % k
    assert inside[bp]["kind"] == "PORT_IN"
    d = bp + "/PORTOUT[0]"
    for s in range(3):
        reg = "%s_pipe%d" % (bp, s)
        assert inside[reg]["kind"] == "FF" and src(reg, "D") == d and src(reg, "CLK") == "lmsc|clk/PORTOUT[0]", reg
        d = reg + "/Q[0]"
    assert src(bp + "_capture", "DATAA") == d and src(bp + "_capture_q", "D") == bp + "_capture/COMBOUT[0]"
kinds = {a["name"]: a["kind"] for a in top["atoms"]}
assert taps["refuse"] is False and [t["port"] for t in taps["taps"]] == ["lmsc|bp%d" % k for k in range(n)]
targets = [t["target"] for t in taps["taps"]]
assert len(set(targets)) == n and all(kinds.get(t) == "FF" for t in targets), targets
PY
"$bin/korvane_fit" --check "$tmp/p" >"$tmp/fit.out" 2>"$tmp/fit.err" || fail "fit exited $?: $(tail -20 "$tmp/fit.out")"
grep -q "^Fit check: passed$" "$tmp/fit.out" || fail "check: $(tail -20 "$tmp/fit.out")"
no_live "$tmp/fit.err"

# More taps than registers: logic-cell outputs fill the places left.
printf '.model few\n.inputs a b\n.outputs y\n.names a b n\n11 1\n.names n y\n0 1\n.end\n' >"$tmp/few.blif"
"$bin/korvane_gen" project --blif "$tmp/few.blif" --part brisa_s1 --pipeline 1 --taps 5 "$tmp/few" >"$tmp/few.out" 2>&1 ||
    fail "few: korvane_gen exited $?: $(cat "$tmp/few.out")"
python3 - "$tmp/few/src/few.json" "$tmp/few/few.lmsc" <<'PY' || fail "few: taps"
import json, sys
top = json.load(open(sys.argv[1]))["partitions"][0]
kinds = {a["name"]: a["kind"] for a in top["atoms"]}
targets = [t["target"] for t in json.load(open(sys.argv[2]))["taps"]]
regs = [a["name"] for a in top["atoms"] if a["kind"] == "FF"]
assert len(targets) == 5 and targets[:len(regs)] == regs, (targets, regs)
assert all(kinds[t] == "LCELL" for t in targets[len(regs):]), targets
PY
"$bin/korvane_gen" project --blif "$tmp/few.blif" --part brisa_s1 --pipeline 1 --taps 99 "$tmp/many" >"$tmp/many.out" 2>&1
[ $? -eq 1 ] || fail "too many taps did not exit 1"
grep -q "too few for 99 taps" "$tmp/many.out" || fail "too many taps: $(cat "$tmp/many.out")"

"$bin/korvane_gen" project --blif "$blif" --part brisa_s1 --taps 4 "$tmp/nopipe" >"$tmp/nopipe.out" 2>&1
[ $? -eq 2 ] || fail "--taps without --pipeline did not exit 2"
grep -q "^korvane_gen: --taps needs --pipeline" "$tmp/nopipe.out" && grep -q "^usage: " "$tmp/nopipe.out" ||
    fail "--taps without --pipeline: $(cat "$tmp/nopipe.out")"
[ ! -e "$tmp/nopipe" ] || fail "--taps without --pipeline wrote a project"
for bad in 0 x 257; do
    "$bin/korvane_gen" project --blif "$blif" --part brisa_s1 --pipeline 2 --taps $bad "$tmp/bad$bad" >"$tmp/bad.out" 2>&1
    [ $? -eq 2 ] || fail "--taps $bad did not exit 2"
    grep -q "^korvane_gen: --taps expects a number from 1 to 256, got '$bad'$" "$tmp/bad.out" ||
        fail "--taps $bad: $(cat "$tmp/bad.out")"
    [ ! -e "$tmp/bad$bad" ] || fail "--taps $bad wrote a project"
done
echo "gen taps fit: ok"
