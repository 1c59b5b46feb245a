#!/usr/bin/env bash
# examples/brisa_p2c with a transfer the post-plan step cannot serve: the run
# stops with exit 1 and the error, and commits no planned snapshot, so the
# failing atoms stay unplaced.
#   region: ur0 held by a range assignment far from its UIB port: Error
#     (20368) with the range and ur0 in its list.
#   cutoff: every routing element of the UIB tile but its pins excluded
#     (suite_blacklist_gids), so no LAB output reaches the port relay feeds:
#     Error (20371) naming relay.
#   p2c_errors_test.sh <bin-dir> <source-dir>
set -u
bin=$1 src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/lib.sh"

# stops <name> <id> <atom> [korvane_fit options...]
stops() {
  local name=$1 id=$2 atom=$3
  shift 3
  "$bin/korvane_fit" "$@" "$tmp/$name" >"$tmp/$name.out" 2>"$tmp/$name.err"
  local rc=$?
  [ $rc -eq 1 ] || fail "$name exited $rc: $(tail -30 "$tmp/$name.out") $(cat "$tmp/$name.err")"
  grep -q "^Error ($id): " "$tmp/$name.out" || fail "$name: no error $id: $(tail -30 "$tmp/$name.out")"
  grep -A12 "^Error ($id): " "$tmp/$name.out" | grep -q "$atom" || fail "$name: $atom not named: $(cat "$tmp/$name.out")"
  [ -f "$tmp/$name/db/brisa_p2c/planned/design.json" ] && fail "$name: a planned snapshot was committed"
  grep -q "^Placer: \|^Router: " "$tmp/$name.out" && fail "$name: placed or routed: $(cat "$tmp/$name.out")"
  no_live "$tmp/$name.err"
}

copy_example brisa_p2c "$tmp/region"
echo "set_location_assignment X30Y20X34Y24 -to ur0" >>"$tmp/region/brisa_p2c.kqsf"
stops region 20368 ur0
grep -A4 "^Error (20368): " "$tmp/region.out" | grep -q "X30Y20.*X34Y24\|(30, 20).*(34, 24)\|30.*20.*34.*24" ||
  fail "region: the range is not listed: $(grep -A6 "^Error (20368)" "$tmp/region.out")"

# The UIB sits at X3Y0: its locals and the wires starting there.
cat >"$tmp/gids.tcl" <<'TCL'
project_open [lindex $argv 0]
load_package fitter_utilities
set out {}
foreach gid [fit_find_gid -x 3 -y 0] {
  if {($gid & 0x80000000) == 0} continue
  if {[fit_rpt_gid -gid $gid -type] eq "PERIPHERY_RE"} continue
  lappend out $gid
}
puts "gids: [join $out ,]"
TCL
copy_example brisa_p2c "$tmp/cutoff"
"$bin/korvane_sh" "$tmp/gids.tcl" "$tmp/cutoff" >"$tmp/gids.out" 2>&1 || fail "korvane_sh exited $?: $(tail -20 "$tmp/gids.out")"
gids=$(sed -n 's/^gids: //p' "$tmp/gids.out")
[ -n "$gids" ] || fail "no routing elements at the UIB: $(tail -20 "$tmp/gids.out")"
rm -rf "$tmp/cutoff/db"
stops cutoff 20371 relay --ini suite_blacklist_gids="$gids"
echo "fit: ok"
