#!/usr/bin/env bash
# Periphery-core transfer registers through korvane_fit on brisa_s1: a
# register capturing an EMIF block's output and one feeding it, forced by
# their assignments, are interconnect registers next to the EMIF pins once
# planning is done; both assignments on one register fail the run with
# Error (20777).
#   fit_transfer_test.sh <bin-dir> <source-dir>
set -u
bin=$1 src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/lib.sh"

# emif -> p2c -> n -> c2p -> emif, both registers on the clock pin.
project() {
  mkdir -p "$1/src"
  printf '{"name": "t", "revisions": ["t"], "default_revision": "t"}\n' >"$1/t.kproj"
  cat >"$1/src/t.json" <<'JSON'
{"format": "korvane-design", "version": 1, "name": "t", "partitions": [
 {"name": "root_partition", "instance_path": "", "parent": null, "preserved": false, "atoms": [
  {"id": 1, "name": "clk", "kind": "PORT_IN", "out": [["PORTOUT", 0, "portout"]]},
  {"id": 2, "name": "clk~input", "kind": "IO_IBUF", "in": [["PADIN", 0, "padin", "clk/PORTOUT[0]"]], "out": [["O", 0, "o"]]},
  {"id": 3, "name": "emif", "kind": "EMIF_TRANSFER", "in": [["COREIN", 0, "corein", "c2p/Q[0]"]], "out": [["COREOUT", 0, "coreout"]]},
  {"id": 4, "name": "p2c", "kind": "FF", "in": [["D", 0, "d", "emif/COREOUT[0]"], ["CLK", 0, "clk", "clk~input/O[0]"]], "out": [["Q", 0, "q"]]},
  {"id": 5, "name": "n", "kind": "LCELL", "lutmask": {"inputs": 1, "mask": "0x1"}, "in": [["DATAA", 0, "dataa", "p2c/Q[0]"]], "out": [["COMBOUT", 0, "combout"]]},
  {"id": 6, "name": "c2p", "kind": "FF", "in": [["D", 0, "d", "n/COMBOUT[0]"], ["CLK", 0, "clk", "clk~input/O[0]"]], "out": [["Q", 0, "q"]]}]}]}
JSON
  printf 'set_part brisa_s1\nset_global_assignment -name ENABLE_INTERMEDIATE_SNAPSHOTS ON\n' >"$1/t.kqsf"
}

# Forced: both registers leave the core and sit on elements beside the pins.
project "$tmp/ok"
printf 'set_instance_assignment -name FORCE_VELA_REGISTER_FOR_PERIPHERY_CORE_TRANSFER ON -to p2c\n' >>"$tmp/ok/t.kqsf"
printf 'set_instance_assignment -name FORCE_VELA_REGISTER_FOR_CORE_PERIPHERY_TRANSFER ON -to c2p\n' >>"$tmp/ok/t.kqsf"
"$bin/korvane_fit" --stop-after plan --ini debug_msg=on "$tmp/ok" >"$tmp/ok.out" 2>"$tmp/ok.err" ||
  fail "forced transfers exited $?: $(cat "$tmp/ok.out" "$tmp/ok.err")"
grep -q "P2C dedicated depopulation depops 2 core ff" "$tmp/ok.out" "$tmp/ok.err" ||
  fail "no depopulation line: $(cat "$tmp/ok.out" "$tmp/ok.err")"
netlist=$tmp/ok/db/t/planned/root_partition.netlist.json
for r in p2c c2p; do
  atom=$(grep -o "{\"id\":[0-9]*,\"name\":\"$r\"[^{]*" "$netlist")
  echo "$atom" | grep -q '"mode":401' || fail "$r is no interconnect register: $atom"
  loc=$(echo "$atom" | grep -o '"loc":\[[0-9]*' | grep -o '[0-9]*$')
  [ -n "$loc" ] && [ "$loc" -ge 2147483648 ] || fail "$r is not on a routing element: $atom"
done
grep -q '"P2C_VELP":"P2C"' "$netlist" && grep -q '"P2C_VELP":"C2P"' "$netlist" || fail "no transfer marks in $netlist"
no_live "$tmp/ok.err"

# Both assignments on one register: the error, exit 1, nothing depopulated.
project "$tmp/both"
printf 'set_instance_assignment -name FORCE_VELA_REGISTER_FOR_PERIPHERY_CORE_TRANSFER ON -to p2c\n' >>"$tmp/both/t.kqsf"
printf 'set_instance_assignment -name FORCE_VELA_REGISTER_FOR_CORE_PERIPHERY_TRANSFER ON -to p2c\n' >>"$tmp/both/t.kqsf"
"$bin/korvane_fit" "$tmp/both" >"$tmp/both.out" 2>"$tmp/both.err"; rc=$?
[ $rc -eq 1 ] || fail "both assignments exited $rc: $(cat "$tmp/both.out" "$tmp/both.err")"
grep -q "Error (20777): Register p2c is targeted with both FORCE_VELA_REGISTER_FOR_PERIPHERY_CORE_TRANSFER and FORCE_VELA_REGISTER_FOR_CORE_PERIPHERY_TRANSFER assignments." \
  "$tmp/both.out" "$tmp/both.err" || fail "no error 20777: $(cat "$tmp/both.out" "$tmp/both.err")"
grep -q "^Placer: " "$tmp/both.out" && fail "both assignments: placed: $(cat "$tmp/both.out")"
no_live "$tmp/both.err"
echo "fit: ok"
