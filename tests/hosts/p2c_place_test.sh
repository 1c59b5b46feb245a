#!/usr/bin/env bash
# Transfer registers of a public circuit with a register on every pin placed
# and routed by the post-plan step: with maximum-wire assignments on both
# sides (routing published for wire-based groups) every group gets its
# result line and the fit, with its independent check, passes; wire and
# delay bounds the wrong way round stop the run with exit 1 and their error,
# the registers unplaced. Skips when the circuits are absent.
#   p2c_place_test.sh <bin-dir> <source-dir> <circuit> <part>
set -u
bin=$1 src=$2 circuit=$3 part=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/lib.sh"
epfl_blif "$circuit"

# gen <name> [gen options...]: the project $tmp/<name>.
gen() {
  local name=$1
  shift
  "$bin/korvane_gen" project --blif "$blif" --part "$part" --register-io "$@" "$tmp/$name" >/dev/null ||
    fail "gen $name"
}

gen wires --assign '#841=2' --assign '#846=2'
"$bin/korvane_fit" --check "$tmp/wires" --ini fdrgn_p2c_publish_routing_for_wire_based=on >"$tmp/wires.out" \
  2>"$tmp/wires.err" || fail "wires exited $?: $(tail -30 "$tmp/wires.out") $(cat "$tmp/wires.err")"
grep -q "^Fit check: passed$" "$tmp/wires.out" || fail "wires: check: $(tail -30 "$tmp/wires.out")"
for id in 16237 16239 16238 16246; do
  grep -q "^Info ($id): " "$tmp/wires.out" || fail "wires: no message $id: $(grep -i 'transfer\|register(s)' "$tmp/wires.out")"
done
results=$(grep -c "Placed and routed [0-9]* of [0-9]* core register(s) within 2 routing wire(s) from the periphery" \
  "$tmp/wires.out")
[ "$results" -gt 0 ] || fail "wires: no result lines: $(grep -i 'register(s)' "$tmp/wires.out")"
no_live "$tmp/wires.err"
echo "wires: $results groups: $(grep -o 'Placed and routed [0-9]* of [0-9]*' "$tmp/wires.out" | tr '\n' ';')"

# bad <name> <id> [gen options...]: exit 1 with Error (<id>), no register placed by the step.
bad() {
  local name=$1 id=$2
  shift 2
  gen "$name" "$@"
  "$bin/korvane_fit" "$tmp/$name" >"$tmp/$name.out" 2>"$tmp/$name.err"
  local rc=$?
  [ $rc -eq 1 ] || fail "$name exited $rc: $(tail -30 "$tmp/$name.out") $(cat "$tmp/$name.err")"
  grep -q "^Error ($id): " "$tmp/$name.out" || fail "$name: no error $id: $(tail -30 "$tmp/$name.out")"
  grep -q "Placed .*core register(s)" "$tmp/$name.out" && fail "$name: registers placed: $(cat "$tmp/$name.out")"
  no_live "$tmp/$name.err"
}
bad wire_bounds 16199 --assign '#841=1' --assign '#843=3'
bad delay_bounds 16293 --assign '#844=100ps' --assign '#845=300ps'
echo "fit: ok"
