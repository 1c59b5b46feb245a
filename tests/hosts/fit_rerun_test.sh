#!/usr/bin/env bash
# A second run on a project whose output register the first run packed into
# its I/O block opens the placed snapshot and places again: the port-map fill
# must find pins for a register on an I/O register site.
#   fit_rerun_test.sh <bin-dir> <source-dir>
set -u
bin=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/lib.sh"

printf '.model p\n.inputs a b clk\n.outputs y\n.names a b n\n11 1\n.latch n y re clk 0\n.end\n' >"$tmp/p.blif"
"$bin/korvane_gen" project --blif "$tmp/p.blif" --part duskar_t1 "$tmp/p" >/dev/null || fail "gen"
out=$("$bin/korvane_fit" --stop-after place "$tmp/p" 2>&1) || fail "first run exited $?: $out"
grep -q "^Info: Register packing: 1 candidate register(s); packed 1 into I/O" <<<"$out" || fail "first run packing: $out"
out=$("$bin/korvane_fit" --stop-after place "$tmp/p" 2>&1) || fail "second run exited $?: $out"
grep -q "^Snapshot: placed$" <<<"$out" || fail "second run did not open placed: $out"
grep -q "^Placer: " <<<"$out" || fail "second run did not place: $out"
echo "fit: ok"
