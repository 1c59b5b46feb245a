#!/usr/bin/env bash
# examples/lumiscope fitted and checked: an instrumentation partition whose
# two boundary ports the LMSC file taps from a register of the top and one
# of a partition two levels below it. Finalize's tap flow reports both taps
# made and spreads each tap's interconnect registers along its route
# without putting any back; the final snapshot has them driven by their
# targets, through a created port in the nested target's netlist and one in
# its parent's with their box terminals, and the pipeline registers as
# interconnect registers on routing. The same design without its LMSC_FILE assignment fits as well.
# An LMSC file the flow cannot take fails the fit with the file's error,
# exit 1, a clean shut-down and the earlier snapshots kept.
#   lumiscope_test.sh <bin-dir> <source-dir>
set -u
bin=$(cd "$1" && pwd)
src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/lib.sh"
cd "$tmp" || fail "no temporary folder"

copy_example lumiscope "$tmp/ex" || fail "copy"
[ -f "$tmp/ex/lumiscope.lmsc" ] || fail "copy_example left out the LMSC file"
"$bin/korvane_fit" --check "$tmp/ex" --ini debug_msg=on >"$tmp/ex.out" 2>"$tmp/ex.err" ||
  fail "fit exited $?: $(tail -30 "$tmp/ex.out") $(cat "$tmp/ex.err")"
grep -q "^Fit check: passed$" "$tmp/ex.out" || fail "check: $(tail -30 "$tmp/ex.out")"
no_live "$tmp/ex.err"
for line in "SPAM: Found 2 post-fit tap connections to process..." \
            "ECO_LUMISCOPE: made 2 of 2 requested connections"; do
  grep -qxF "$line" "$tmp/ex.out" || fail "no line '$line': $(grep -E 'SPAM|LUMISCOPE|BP ' "$tmp/ex.out")"
done
grep -q "^BP not found" "$tmp/ex.out" && fail "a boundary port was lost: $(grep '^BP ' "$tmp/ex.out")"
# The closing fix-up spreads each tap's three interconnect registers along
# its route and legalises without putting any back.
[ "$(grep -c ' locations that could support velp on current routing (.*, 3 velps)$' "$tmp/ex.out")" = 2 ] ||
  fail "fix-up walks: $(grep 'locations that could support velp' "$tmp/ex.out")"
grep -q "^Manual VELP replacement failed" "$tmp/ex.out" && fail "fix-up restored: $(grep '^Manual VELP\|^Fail - ' "$tmp/ex.out")"
case "$(snapshots "$tmp/ex" lumiscope)" in *" final ") ;; *) fail "snapshots: $(snapshots "$tmp/ex" lumiscope)" ;; esac
python3 - "$tmp/ex/db/lumiscope/final" <<'PY' || fail "taps of the final snapshot"
import json, os, sys
final = sys.argv[1]
doc = json.load(open(os.path.join(final, "design.json")))
names = [p["name"] for p in doc["partitions"]]
assert names == ["root_partition", "U", "V", "lmsc"], names
atoms = {}
for name in names:
    for p in json.load(open(os.path.join(final, name + ".netlist.json")))["partitions"]:
        for a in p["atoms"]:
            atoms[a["name"]] = a
def driver(atom, port):
    return {i[2]: i[3] for i in atoms[atom]["in"]}[port]
def out_names(box):
    return {o[1]: o[2] for o in atoms[box]["out"]}
created = [n for n in atoms if "KORVANE_CREATED_PORT_FOR_POSTFIT_TAP~" in n]
assert sorted(created) == sorted(["u|" + created[0].split("|")[-1], "u|v|" + created[0].split("|")[-1]]), created
port = created[0].split("|")[-1]
assert port.endswith("_bp") and len(port) == len("KORVANE_CREATED_PORT_FOR_POSTFIT_TAP~") + 32 + 3, port
# bp0 from the top's register, bp1 through both levels from u|v|r.
assert driver("lmsc", "bp0") == "r0/Q[0]", driver("lmsc", "bp0")
bp1 = driver("lmsc", "bp1")
assert bp1.startswith("u/PORTOUT[") and out_names("u")[int(bp1[10:-1])] == port, (bp1, out_names("u"))
inner = driver("u|" + port, "d")
assert inner.startswith("u|v/PORTOUT[") and out_names("u|v")[int(inner[12:-1])] == port, (inner, out_names("u|v"))
assert driver("u|v|" + port, "d") == "u|v|r/Q[0]", driver("u|v|" + port, "d")
# The pipeline registers: interconnect registers on routing elements.
pipes = [n for n in atoms if "_pipe" in n]
assert len(pipes) == 6, pipes
for n in pipes:
    a = atoms[n]
    assert a["mode"] == 401 and a["loc"][0] & 0x80000000, (n, a["mode"], a.get("loc"))
PY

copy_example lumiscope "$tmp/plain" || fail "copy"
sed -i '/LMSC_FILE/d' "$tmp/plain/lumiscope.kqsf"
fit_checked "$tmp/plain" "$tmp/plain"

# Bad LMSC files: case # edit of the copy # the error line expected.
while IFS='#' read -r name edit expected; do
  copy_example lumiscope "$tmp/$name" || fail "copy"
  (cd "$tmp/$name" && eval "$edit") || fail "$name: edit"
  "$bin/korvane_fit" --check "$tmp/$name" >"$tmp/$name.out" 2>"$tmp/$name.err"; rc=$?
  [ $rc -eq 1 ] || fail "$name exited $rc: $(tail -20 "$tmp/$name.out") $(cat "$tmp/$name.err")"
  grep -qF "$expected" "$tmp/$name.out" || fail "$name: no '$expected': $(grep -i error "$tmp/$name.out")"
  grep -q "^Fitter failed: " "$tmp/$name.out" || fail "$name: no failure line"
  [ "$(snapshots "$tmp/$name" lumiscope)" = "synthesized placed routed retimed " ] ||
    fail "$name: snapshots $(snapshots "$tmp/$name" lumiscope)"
  no_live "$tmp/$name.err"
done <<EOF_CASES
unknown_port#sed -i 's/lmsc|bp1/lmsc|nosuch/' lumiscope.lmsc#Error: LMSC file $tmp/unknown_port/lumiscope.lmsc: entry taps[1]: no boundary port named 'lmsc|nosuch'
not_json#printf '{"taps": [\n  oops\n' >lumiscope.lmsc#Error: LMSC file $tmp/not_json/lumiscope.lmsc:2:
missing#rm lumiscope.lmsc#Error: LMSC file $tmp/missing/lumiscope.lmsc: cannot read the file
EOF_CASES
echo "lumiscope fit: ok"
