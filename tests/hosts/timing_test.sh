#!/usr/bin/env bash
# korvane_fit's timing-netlist write-out: on the sample the current snapshot
# gets timing.json with the snapshot's design cookie; a constraints file
# with an unknown command ends the run with an error naming file and line, a
# port name matching no pin is a warning naming them.
# Usage: timing_test.sh <bin-dir> <source-dir>
set -u
bin=$1 src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/lib.sh"

copy_example default "$tmp/p"
out=$("$bin/korvane_fit" "$tmp/p" 2>&1) || fail "sample exited $?: $out"
timing=$(ls "$tmp"/p/db/default/*/timing.json 2>/dev/null)
[ "$(wc -l <<<"$timing")" = 1 ] && [ -n "$timing" ] || fail "timing.json: '$timing'"
grep -q '"format": "korvane-timing"' "$timing" || fail "format: $(cat "$timing")"
cookie() { grep -o '"cookie": *[0-9]*' "$1" | grep -o '[0-9]*$'; }
[ "$(cookie "$timing")" = "$(cookie "$(dirname "$timing")/design.json")" ] ||
  fail "cookie $(cookie "$timing") against the snapshot's $(cookie "$(dirname "$timing")/design.json")"

copy_example default "$tmp/bad"
printf 'create_clock -name clk -period 5.0 [get_ports clk]\nset_max_skew 3\n' >"$tmp/bad/default.sdc"
out=$("$bin/korvane_fit" "$tmp/bad" 2>&1)
code=$?
[ $code = 1 ] || fail "bad constraints exited $code: $out"
grep -qx "Error: $(cd "$tmp/bad" && pwd -P)/default.sdc:2: invalid command name \"set_max_skew\"" <<<"$out" ||
  fail "bad constraints: $out"
[ "$(grep -c 'default.sdc:2' <<<"$out")" = 1 ] || fail "the error more than once: $out"

# A port name that names no pin is said once, as a warning naming file and
# line, and the fit goes on.
copy_example default "$tmp/typo"
printf 'create_clock -name clk -period 5.0 [get_ports clk]\n\nset_input_delay -clock clk 1 [get_ports {en nosuch}]\n' \
  >"$tmp/typo/default.sdc"
out=$("$bin/korvane_fit" "$tmp/typo" 2>&1) || fail "unmatched port exited $?: $out"
grep -qx "Warning: $(cd "$tmp/typo" && pwd -P)/default.sdc:3: port 'nosuch' matches no port of the design" <<<"$out" ||
  fail "unmatched port: $out"
[ "$(grep -c "matches no port" <<<"$out")" = 1 ] || fail "unmatched ports said $(grep -c "matches no port" <<<"$out") times: $out"
echo "timing: ok"
