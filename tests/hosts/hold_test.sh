#!/usr/bin/env bash
# Hold repair after routing on examples/brisa_hold.
#   hold_test.sh <bin-dir> <source-dir> fit
#     fitted with no SPaR iteration and no parasitic hold fixing, the worst
#     hold slack of the summary is negative; with the defaults Finalize's
#     SPaR repairs it (at least 0), and setup keeps its margin in both; the
#     debug lines and fmax reports of the pass; the parasitic hold fixer
#     then examines each corner once and adds nothing.
#   hold_test.sh <bin-dir> <source-dir> parasitics
#     with no SPaR iteration the parasitic hold fixer of the post-finalize
#     operations hangs wires off the nets that miss hold by less than 200 ps
#     and skips the larger failures: its debug lines, nothing left to fix in
#     its second round, a worst hold slack no worse than without it, and the
#     final snapshot's dangling wires and preserved router slacks.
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
  timeout 600 "$bin/korvane_fit" --ini fdrgn_spar_num_iter=0 --ini fit_finalize_runs_parasitics_hold_fixing=off \
    "$tmp/a" >"$tmp/out_a" 2>"$tmp/err_a" ||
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
  # Nothing left for the parasitic hold fixer: one look at each corner.
  grep -qF "0 dangling wires were added to fix hold failures." "$tmp/out_b" ||
    fail "the fixer added wires after SPaR: $(grep -E 'dangling|Checking corner' "$tmp/out_b")"
  [ "$(grep -c '^Checking corner ' "$tmp/out_b")" = "$(grep -c '^Performing post finalize hold fixing' "$tmp/out_b" |
    awk '{ print $1 * 3 }')" ] || fail "corners examined more than once: $(grep -E 'Checking corner' "$tmp/out_b")"
  no_live "$tmp/err_b"
  ;;
parasitics)
  copy_example brisa_hold "$tmp/a"
  copy_example brisa_hold "$tmp/b"
  timeout 600 "$bin/korvane_fit" --ini fdrgn_spar_num_iter=0 --ini fit_finalize_runs_parasitics_hold_fixing=off \
    "$tmp/a" >"$tmp/out_a" 2>"$tmp/err_a" || fail "fit without the fixer exited $?: $(tail -30 "$tmp/out_a")"
  off=$(worst "$tmp/a/output_files/brisa_hold.fit.summary" hold)
  timeout 600 "$bin/korvane_fit" --ini fdrgn_spar_num_iter=0 --ini debug_msg=on "$tmp/b" >"$tmp/out_b" 2>"$tmp/err_b" ||
    fail "fit exited $?: $(tail -30 "$tmp/out_b") $(cat "$tmp/err_b")"
  on=$(worst "$tmp/b/output_files/brisa_hold.fit.summary" hold)
  # The worst failures miss hold by more than the fixer takes on (200 ps):
  # they stay; the small ones are gone in the second round.
  [ "$off" != none ] && [ "$on" != none ] && [ "$on" -ge "$off" ] ||
    fail "the fixer worsened hold ($off ps without, $on ps with): $(grep -E 'dangling|Added' "$tmp/out_b")"
  for line in "Performing post finalize hold fixing operations..." "Checking corner slow_0.9V_100cc" \
    "Not fixing big hold violations. Skip."; do
    grep -qF "$line" "$tmp/out_b" || fail "no line '$line' in: $(grep -E 'Checking|Added|dangling' "$tmp/out_b")"
  done
  grep -qE '^Added [1-9][0-9]* wires to fix this failure\.$' "$tmp/out_b" || fail "no failure got wires"
  small=$(awk '/^Performing post finalize hold fixing/ { round++ }
    round == 2 && /^Fixing hold slack of / { print }' "$tmp/out_b")
  [ -z "$small" ] || fail "failures left for the second round: $small"
  added=$(sed -n 's/^\([0-9]*\) dangling wires were added to fix hold failures\.$/\1/p' "$tmp/out_b" | head -1)
  [ -n "$added" ] && [ "$added" -gt 0 ] || fail "no wires added: $(grep -E 'dangling' "$tmp/out_b")"
  # The first round's corners and the second round's.
  [ "$(grep -c '^Performing post finalize hold fixing operations' "$tmp/out_b")" = 2 ] ||
    fail "no second round: $(grep -E 'Performing post finalize|Checking corner' "$tmp/out_b")"
  snap=$tmp/b/db/brisa_hold/final/design.json
  grep -q '"dangling_wires"' "$snap" || fail "no dangling-wire list in the final snapshot"
  grep -q '"preserved_router_slacks"' "$snap" || fail "no preserved router slacks in the final snapshot"
  no_live "$tmp/err_b"
  ;;
*) fail "unknown mode $mode" ;;
esac
echo "fit: ok"
