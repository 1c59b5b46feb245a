#!/usr/bin/env bash
# Inputs a fit cannot take, through korvane_fit: a pin held to a pad the
# device excludes, or (with "routed") a block pin the router must take that
# the device excludes, fails its stage with a clear error, exit 1, a clean
# shut-down and the earlier snapshots untouched; a routed snapshot naming a
# routing element the device lacks is refused at open, the file named, exit 2.
#   fit_bad_input_test.sh <bin-dir> <source-dir> [routed]
set -u
bin=$1 mode=${3:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/lib.sh"

# (The output comes from a logic cell: no register goes into an I/O block.)
printf '.model p\n.inputs a b clk\n.outputs y\n.names a b n\n11 1\n.latch n r re clk 0\n.names r a y\n11 1\n.end\n' \
  >"$tmp/p.blif"
"$bin/korvane_gen" project --blif "$tmp/p.blif" --part duskar_t1 "$tmp/p" >/dev/null || fail "gen"
echo "set_global_assignment -name ENABLE_INTERMEDIATE_SNAPSHOTS ON" >>"$tmp/p/p.kqsf"
# Input a's buffer held to the input buffer site of the pad at X1Y0 (sub-location 1).
echo "set_location_assignment X1Y0N1 -to a~input" >>"$tmp/p/p.kqsf"
cp -r "$tmp/p" "$tmp/fresh"

# A first run commits the synthesized, planned and placed snapshots; the
# gid the planned one gives the buffer is that site's.
"$bin/korvane_fit" --stop-after place "$tmp/p" >"$tmp/p.out" 2>&1 || fail "first run exited $?: $(cat "$tmp/p.out")"
gid=$(grep -o '"a~input"[^]]*"loc":\[[0-9]*' "$tmp/p/db/p/planned/root_partition.netlist.json" | grep -o '[0-9]*$')
[ -n "$gid" ] || fail "no location of a~input in the planned snapshot"
[ "$(snapshots "$tmp/p" p)" = "synthesized planned placed " ] || fail "first run: snapshots $(snapshots "$tmp/p" p)"

# The same site excluded, a second run: planning fails naming the pin,
# nothing is placed or routed, and the snapshots stay as they were.
cp -r "$tmp/p/db" "$tmp/db.before"
"$bin/korvane_fit" --ini suite_blacklist_gids="$gid" "$tmp/p" >"$tmp/x.out" 2>"$tmp/x.err"; rc=$?
[ $rc -eq 1 ] || fail "excluded pin exited $rc: $(cat "$tmp/x.out" "$tmp/x.err")"
grep -q "^korvane_fit: periphery planning: .*a~input.*X1Y0N1.*excluded" "$tmp/x.err" ||
  fail "excluded pin message: $(cat "$tmp/x.err")"
grep -q "^Fitter failed: " "$tmp/x.out" || fail "excluded pin: no failure line: $(cat "$tmp/x.out")"
grep -q "^Placer: \|^Router: " "$tmp/x.out" && fail "excluded pin: placed or routed: $(cat "$tmp/x.out")"
diff -r "$tmp/db.before" "$tmp/p/db" >"$tmp/diff" || fail "excluded pin changed the snapshots: $(head -20 "$tmp/diff")"
no_live "$tmp/x.err"

# A routed snapshot with a tree over an element the device lacks: refused
# when the project opens, the file named, nothing run.
cp -r "$tmp/fresh" "$tmp/r"
"$bin/korvane_fit" --stop-after route "$tmp/r" >"$tmp/r.out" 2>&1 || fail "route exited $?: $(cat "$tmp/r.out")"
file=$tmp/r/db/p/routed/root_partition.routing.json
# (The element that a~input's net leaves its pad by, for the routed case below.)
pin=$(grep -o '"root":"[^"]*a~input/O\[0\]","nodes":\[\[[0-9]*' "$file" | grep -o '[0-9]*$')
tree='{"root":null,"nodes":[[4294967280,0]]}'
if grep -q '"trees":\[\]' "$file"; then
  sed -i "s/\"trees\":\[\]/\"trees\":[$tree]/" "$file"
else
  sed -i "s/\"trees\":\[/\"trees\":[$tree,/" "$file"
fi
grep -q "4294967280" "$file" || fail "could not edit $file: $(cat "$file")"
"$bin/korvane_fit" "$tmp/r" >"$tmp/r2.out" 2>"$tmp/r2.err"; rc=$?
[ $rc -eq 2 ] || fail "missing element exited $rc: $(cat "$tmp/r2.out" "$tmp/r2.err")"
grep -q "db/p/routed/root_partition.routing.json.*no routing element 4294967280 on duskar_t1" "$tmp/r2.err" ||
  fail "missing element message: $(cat "$tmp/r2.err")"
grep -q "^Progress: " "$tmp/r2.out" && fail "missing element: the flow ran: $(cat "$tmp/r2.out")"
no_live "$tmp/r2.err"
# The pin that a~input's net leaves its pad by excluded on a fresh copy: the route stage fails naming the
# connection; planned and placed are committed as a run without the
# exclusion commits them, routed is not.
if [ "$mode" = routed ]; then
  [ -n "$pin" ] || fail "no tree of a~input in the routed snapshot: $(cat "$tmp/r.out")"
  cp -r "$tmp/fresh" "$tmp/q"
  "$bin/korvane_fit" --ini suite_blacklist_gids="$pin" "$tmp/q" >"$tmp/q.out" 2>"$tmp/q.err"; rc=$?
  [ $rc -eq 1 ] || fail "excluded block pin exited $rc: $(cat "$tmp/q.out" "$tmp/q.err")"
  grep -q "^Error.*a~input" "$tmp/q.out" || fail "excluded block pin: no error naming a~input: $(cat "$tmp/q.out")"
  grep -q "^korvane_fit: fdrgn_route failed$" "$tmp/q.err" || fail "excluded block pin: $(cat "$tmp/q.err")"
  [ "$(snapshots "$tmp/q" p)" = "synthesized planned placed " ] || fail "excluded block pin: snapshots $(snapshots "$tmp/q" p)"
  diff -r "$tmp/p/db/p/placed" "$tmp/q/db/p/placed" >"$tmp/diff" ||
    fail "excluded block pin: placed snapshot differs from the first run's: $(head -20 "$tmp/diff")"
  no_live "$tmp/q.err"
fi
echo "fit: ok"
