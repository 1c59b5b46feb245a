#!/usr/bin/env bash
# Periphery-core transfers of a public circuit with a register on every pin:
# on corvel_s1 with assignment 839 ON the post-plan step estimates slack,
# prints the clock delays and the windows and targets one path per
# registered input and output (less those it skips); without 839, and on
# parts of other families, nothing is estimated or targeted. Every fit ends
# with exit 0. Skips when the circuits are absent.
#   p2c_test.sh <bin-dir> <source-dir> <circuit>
set -u
bin=$1 src=$2 circuit=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/lib.sh"
epfl_blif "$circuit"
debug=(--ini suite_timing_driven_compile=on --ini debug_msg=on --ini debug_msg_level=2 --ini fdrgn_verbose_p2c_placement=on)

# fit <name> <part> [gen options...]: generated, fitted; the output in $tmp/<name>.out.
fit() {
  local name=$1 part=$2
  shift 2
  "$bin/korvane_gen" project --blif "$blif" --part "$part" --register-io "$@" "$tmp/$name" >/dev/null ||
    fail "gen $name"
  "$bin/korvane_fit" "$tmp/$name" "${debug[@]}" >"$tmp/$name.out" 2>"$tmp/$name.err" ||
    fail "$name exited $?: $(tail -30 "$tmp/$name.out") $(cat "$tmp/$name.err")"
  no_live "$tmp/$name.err"
}
paths() { sed -n "s/^$2: got \([0-9]*\) targeted paths$/\1/p" "$tmp/$1.out"; }

fit on corvel_s1 --assign '#839=2'
for line in "^GCLK average delay for core is [0-9]* [0-9]*$" "^p2c slack window before grouping:$" \
  "^p2c slack window after grouping:$" "^slack estimation takes "; do
  grep -q "$line" "$tmp/on.out" || fail "on: no line '$line': $(grep -i 'p2c\|c2p' "$tmp/on.out" | head -30)"
done
p2c=$(paths on p2c) c2p=$(paths on c2p)
[ -n "$p2c" ] && [ "$p2c" -gt 0 ] || fail "on: no targeted P2C paths: $(grep -i 'p2c\|c2p' "$tmp/on.out" | tail -20)"
[ -n "$c2p" ] || fail "on: no C2P count"
echo "on: $p2c p2c and $c2p c2p paths"

for case in off:corvel_s1 duskar:duskar_s1 corvel_x:corvel_s1x; do
  name=${case%%:*} part=${case#*:}
  if [ "$name" = off ]; then fit "$name" "$part"; else fit "$name" "$part" --assign '#839=2'; fi
  grep -q "^slack estimation takes " "$tmp/$name.out" && fail "$name: slack estimated"
  [ "$(paths "$name" p2c)" = 0 ] && [ "$(paths "$name" c2p)" = 0 ] ||
    fail "$name: paths targeted: $(grep 'targeted paths' "$tmp/$name.out")"
done
echo "fit: ok"
