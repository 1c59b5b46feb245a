#!/usr/bin/env bash
# The ECO session (tests/tcl/eco_session.tcl) on one public circuit fitted
# as bench/fit_cases.sh fits it: load, checks, dumps, a seeded list of
# edits undone to the committed files, and unload pass. Skips
# when the circuits (../shared/benchmarks/epfl beside the source tree) are
# absent.
#   eco_epfl_test.sh <bin-dir> <source-dir> <circuit> <part>
set -u
bin=$1 src=$2 circuit=$3 part=$4
. "$(dirname "$0")/lib.sh"
epfl_blif "$circuit"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

p=$tmp/$circuit
"$bin/korvane_gen" project --blif "$blif" --part "$part" "$p" >/dev/null || fail "gen $circuit"
echo "set_global_assignment -name ENABLE_INTERMEDIATE_SNAPSHOTS ON" >>"$p/$circuit.kqsf"
"$bin/korvane_fit" "$p" >"$tmp/fit" 2>&1 || fail "$circuit on $part exited $?: $(tail -30 "$tmp/fit")"
(cd "$tmp" && "$bin/korvane_sh" "$src/tests/tcl/eco_session.tcl" "$bin/korvane_fit" "$p") >"$tmp/out" 2>"$tmp/err" ||
  fail "$circuit: session exited $?: $(grep -v '^Info' "$tmp/out" | tail -20) $(cat "$tmp/err")"
grep -q "^eco_session: ok$" "$tmp/out" || fail "$circuit: $(grep -v '^Info' "$tmp/out" | tail -20)"
grep -q "live at exit" "$tmp/err" && fail "$circuit: live objects at exit: $(cat "$tmp/err")"
# The seeded edit list's figures.
grep "^eco_edits:" "$tmp/out"
echo "fit: ok"
