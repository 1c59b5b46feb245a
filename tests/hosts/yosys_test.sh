#!/usr/bin/env bash
# Fits the Verilog design of tests/hosts/yosys through its BLIF as Yosys
# writes it: korvane_gen makes the project, korvane_fit loads and fits it, and
# the written design keeps each register's controls as the Verilog has them.
# Usage: yosys_test.sh <bin-dir> <source-dir> [--regenerate]
#   --regenerate writes the BLIF afresh with yosys (skipped without yosys).
set -u
bin=$1 src=$2 mode=${3:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/lib.sh"

blif="$src/tests/hosts/yosys/counters.blif"
if [ "$mode" = "--regenerate" ]; then
  if ! command -v yosys >/dev/null; then
    echo "yosys not on PATH; skipped regenerating the BLIF"
    exit 0
  fi
  blif="$tmp/counters.blif"
  bash "$src/tests/hosts/yosys/make_blif.sh" "$blif" || fail "yosys exited $?"
fi

"$bin/korvane_gen" project --blif "$blif" --part duskar_t1 "$tmp/counters" >/dev/null || fail "gen exited $?"
out=$("$bin/korvane_fit" "$tmp/counters") || fail "fit exited $?: $out"
grep -qE "^ +FF +14$" <<<"$out" || fail "register count: $out"
grep -q "^Fitter finished: 0 error(s)$" <<<"$out" || fail "end line: $out"

# One atom per line in the written design; a register's inputs are D, CLK,
# then its controls. A clock from an input pin is marked global (5).
net="$tmp/counters/db/counters/synthesized/root_partition.netlist.json"
clk='["CLK",0,"clk","clk~input/O[0]",{"global":5}]'
registers() {  # <bus> <inputs after D> -> how many of its registers have exactly those
  grep -F '"kind":"FF"' "$net" | grep -E "\"name\":\"$1\[[0-9]+\]~reg\"" | grep -cF "\"],$2],\"out\""
}
[ "$(registers count "$clk,[\"ENA\",0,\"ena\",\"en~input/O[0]\"],[\"SCLR\",0,\"sclr\",\"rst~input/O[0]\"]")" = 4 ] ||
  fail "counter registers: $(grep -F 'count[0]~reg' "$net")"
[ "$(registers acc "$clk")" = 6 ] || fail "accumulator registers: $(grep -F 'acc[0]~reg' "$net")"
# An active-high clear drives CLRN inverted.
[ "$(registers held "$clk,[\"CLRN\",0,\"clrn\",\"clr~input/O[0]\",{\"invert\":true}]")" = 4 ] ||
  fail "cleared registers: $(grep -F 'held[0]~reg' "$net")"
echo "yosys: ok"
