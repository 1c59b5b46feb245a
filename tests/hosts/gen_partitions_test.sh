#!/usr/bin/env bash
# korvane_gen design --partitions: every box of the top holds a partition's
# netlist, boxes meet only through top-level logic, each share has a carry
# chain and a LUT-RAM, the same seed gives the same file, and korvane_fit
# fits the project and passes the check. A malformed count writes nothing.
#   gen_partitions_test.sh <bin-dir> <source-dir>
set -u
bin=$(cd "$1" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/lib.sh"
cd "$tmp" || fail "no temporary folder"

for d in p q; do
    "$bin/korvane_gen" design --atoms 3000 --seed 5 --partitions 4 --part duskar_m1 "$tmp/$d" >"$tmp/$d.out" 2>&1 ||
        fail "korvane_gen exited $?: $(cat "$tmp/$d.out")"
done
grep -q "; 4 partitions)$" "$tmp/p.out" || fail "korvane_gen: $(cat "$tmp/p.out")"
cmp -s "$tmp/p/src/p.json" "$tmp/q/src/q.json" || fail "the same seed gave another design"
python3 - "$tmp/p/src/p.json" <<'PY' || fail "partitions"
import json, sys
doc = json.load(open(sys.argv[1]))
parts = doc["partitions"]
top = parts[0]
boxes = {a["name"] for a in top["atoms"] if a["kind"] == "BOX"}
children = {p["instance_path"]: p for p in parts[1:]}
assert len(parts) == 5 and boxes == set(children), (boxes, list(children))
for path, p in children.items():
    assert p["parent"] == top["name"]
    kinds = [a["kind"] for a in p["atoms"]]
    assert "LUTRAM" in kinds and sum(k not in ("PORT_IN", "PORT_OUT") for k in kinds) > 100, path
    cins = [t for a in p["atoms"] for t in a["in"] if t[0] == "CIN" and t[3]]
    assert len(cins) >= 2, path
# A box's input comes from a top-level atom, never straight from a box.
for a in top["atoms"]:
    if a["kind"] == "BOX":
        for t in a["in"]:
            assert t[3].split("/")[0] not in boxes, (a["name"], t)
PY
"$bin/korvane_fit" --check "$tmp/p" >"$tmp/fit.out" 2>&1 || fail "fit exited $?: $(tail -20 "$tmp/fit.out")"
grep -q "^Fit check: passed$" "$tmp/fit.out" || fail "check: $(tail -20 "$tmp/fit.out")"

for bad in 0 x 65; do
    "$bin/korvane_gen" design --atoms 300 --partitions $bad --part duskar_m1 "$tmp/bad$bad" >"$tmp/bad.out" 2>&1
    [ $? -eq 2 ] || fail "--partitions $bad did not exit 2"
    grep -q "^korvane_gen: --partitions expects a number from 1 to 64, got '$bad'$" "$tmp/bad.out" ||
        fail "--partitions $bad: $(cat "$tmp/bad.out")"
    [ ! -e "$tmp/bad$bad" ] || fail "--partitions $bad wrote a project"
done
echo "partitions fit: ok"
