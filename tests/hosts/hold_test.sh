#!/usr/bin/env bash
# Hold repair after routing on examples/brisa_hold.
#   hold_test.sh <bin-dir> <source-dir> fit
#     fitted with no SPaR iteration, the worst hold slack of the summary is
#     negative; with the defaults Finalize's SPaR repairs it (at least 0),
#     and setup keeps its margin in both; the debug lines and fmax reports
#     of the pass.
set -u
bin=$1 src=$2 mode=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/lib.sh"

# The worst setup ($2 = setup) or hold ($2 = hold) slack in ps over the
# lines of summary $1.
worst() {
  sed -n "s/.*: setup \(-\{0,1\}[0-9.]*\), hold \(-\{0,1\}[0-9.]*\)\$/\1 \2/p" "$1" |
    awk -v k="$2" 'BEGIN { w = "" } { v = (k == "setup" ? $1 : $2) * 1000; if (w == "" || v < w) w = v }
                   END { if (w == "") print "none"; else printf "%d\n", w }'
}

case $mode in
fit)
  copy_example brisa_hold "$tmp/a"
  copy_example brisa_hold "$tmp/b"
  timeout 600 "$bin/korvane_fit" --ini fdrgn_spar_num_iter=0 "$tmp/a" >"$tmp/out_a" 2>"$tmp/err_a" ||
    fail "fit without iterations exited $?: $(tail -30 "$tmp/out_a") $(cat "$tmp/err_a")"
  summary=$tmp/a/output_files/brisa_hold.fit.summary
  hold=$(worst "$summary" hold) setup=$(worst "$summary" setup)
  [ "$hold" != none ] && [ "$hold" -lt 0 ] || fail "no hold failure to repair: $(cat "$summary")"
  [ "$setup" -ge 0 ] || fail "setup fails without repair: $(cat "$summary")"
  no_live "$tmp/err_a"

  timeout 600 "$bin/korvane_fit" --ini debug_msg=on --ini fdrgn_spar_debug=on --ini report_fmax_per_phase=on \
    "$tmp/b" >"$tmp/out_b" 2>"$tmp/err_b" || fail "fit exited $?: $(tail -30 "$tmp/out_b") $(cat "$tmp/err_b")"
  summary=$tmp/b/output_files/brisa_hold.fit.summary
  hold=$(worst "$summary" hold) setup=$(worst "$summary" setup)
  [ "$hold" -ge 0 ] || fail "hold still fails after SPaR ($hold ps): $(grep IRSPAR "$tmp/out_b" | tail -40)"
  [ "$setup" -ge 0 ] || fail "SPaR broke setup ($setup ps): $(cat "$summary")"
  for line in "IRSPAR iteration 0" "IRSPAR Failing hold new/total: " "IRSPAR hold clean! Ending iteration" \
    "Before IR SPaR" "After IR SPaR"; do
    grep -qF "$line" "$tmp/out_b" || fail "no line '$line' in: $(grep -E 'IRSPAR|IR SPaR' "$tmp/out_b" | tail -40)"
  done
  no_live "$tmp/err_b"
  ;;
*) fail "unknown mode $mode" ;;
esac
echo "fit: ok"
