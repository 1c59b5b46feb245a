#!/usr/bin/env bash
# Fits the Verilog designs of tests/hosts/yosys through their BLIF as Yosys
# writes it: korvane_gen makes the project, korvane_fit loads and fits it, and
# the written design keeps each register's controls as the Verilog has them;
# registers that set to 1 hold their complement.
# Usage: yosys_test.sh <bin-dir> <source-dir> [--regenerate]
#   --regenerate writes the BLIF afresh with yosys (skipped without yosys).
set -u
bin=$1 src=$2 mode=${3:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/lib.sh"

blif="$src/tests/hosts/yosys/counters.blif"
sets="$src/tests/hosts/yosys/setregs.blif"
if [ "$mode" = "--regenerate" ]; then
  if ! command -v yosys >/dev/null; then
    echo "yosys not on PATH; skipped regenerating the BLIF"
    exit 0
  fi
  blif="$tmp/counters.blif" sets="$tmp/setregs.blif"
  bash "$src/tests/hosts/yosys/make_blif.sh" counters "$blif" || fail "yosys exited $?"
  bash "$src/tests/hosts/yosys/make_blif.sh" setregs "$sets" || fail "yosys exited $? on setregs"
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

# Registers that set to 1, asynchronously or synchronously, fit with the
# plain recipe and pass the post-fit check (52 pins: more than duskar_t1 has).
"$bin/korvane_gen" project --blif "$sets" --part duskar_s1 "$tmp/setregs" >/dev/null || fail "gen setregs exited $?"
fit_checked "$tmp/setregs" "$tmp/setregs"
grep -qE "^ +FF +43$" "$tmp/setregs.out" || fail "setregs register count: $(cat "$tmp/setregs.out")"
net="$tmp/setregs/db/setregs/synthesized/root_partition.netlist.json"
# The shift register holds the complement of din[0] in its first stage and
# passes it on uninverted; the output pin of a set register reads it inverted.
d_of() { grep -F "\"name\":\"$1\"" "$net" | grep -o '\["D",0,"d","[^"]*"[^]]*\]'; }
[ "$(d_of 'r_shift[0]')" = '["D",0,"d","din[0]~input/O[0]",{"invert":true}]' ] ||
  fail "first stage: $(grep -F 'r_shift[0]' "$net")"
[ "$(d_of 'r_shift[1]')" = '["D",0,"d","r_shift[0]/Q[0]"]' ] || fail "second stage: $(grep -F 'r_shift[1]' "$net")"
grep -F '"name":"ready_n~output"' "$net" | grep -qF '"ready_n~reg/Q[0]",{"invert":true}]' ||
  fail "set output: $(grep -F 'ready_n~output' "$net")"
echo "yosys: ok"
