#!/usr/bin/env bash
# The ECO main road (tests/tcl/eco_commit_epfl.tcl) on one public circuit
# made by korvane_gen and fitted by korvane_fit with the check; then the
# independent check on the committed project. Skips when the circuits
# (../shared/benchmarks/epfl beside the source tree) are absent.
#   eco_commit_epfl_test.sh <bin-dir> <source-dir> <circuit> <part> <seed>
set -u
bin=$1 src=$2 circuit=$3 part=$4 seed=$5
. "$(dirname "$0")/lib.sh"
epfl_blif "$circuit"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

p=$tmp/$circuit
"$bin/korvane_gen" project --blif "$blif" --part "$part" "$p" >/dev/null || fail "gen $circuit"
"$bin/korvane_fit" --check "$p" >"$tmp/fit" 2>&1 || fail "$circuit on $part exited $?: $(tail -30 "$tmp/fit")"
(cd "$tmp" && "$bin/korvane_sh" "$src/tests/tcl/eco_commit_epfl.tcl" "$p" "$seed") >"$tmp/out" 2>"$tmp/err" ||
  fail "$circuit: session exited $?: $(grep -v '^Info' "$tmp/out" | tail -20) $(cat "$tmp/err")"
grep -q "^eco_commit_epfl: ok" "$tmp/out" || fail "$circuit: $(grep -v '^Info' "$tmp/out" | tail -20)"
grep -q "live at exit" "$tmp/err" && fail "$circuit: live objects at exit: $(cat "$tmp/err")"
"$bin/korvane_fit" --check-only "$p" >"$tmp/check" 2>&1 || fail "$circuit: check after the commit: $(tail -20 "$tmp/check")"
echo "fit: ok"
