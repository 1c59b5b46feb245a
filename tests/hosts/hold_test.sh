#!/usr/bin/env bash
# Hold repair after routing on examples/brisa_hold.
#   hold_test.sh <bin-dir> <source-dir> fit
#     fitted with no SPaR iteration and no parasitic hold fixing, the worst
#     hold slack of the summary is negative; with the defaults Finalize's
#     SPaR repairs it (at least 0), and setup keeps its margin in both; the
#     debug lines and fmax reports of the pass; the parasitic hold fixer
#     then examines each corner once and adds nothing.
#   hold_test.sh <bin-dir> <source-dir> shell
#     fitted with no SPaR iteration and no parasitic hold fixing;
#     korvane_sh loads the final snapshot, then the retimed one (each with
#     its timing netlist):
#     test_route_hold_fixup repairs hold without breaking setup,
#     commit_fitter_netlist stores the repair (a reload of final gives the
#     same slacks); without a fitter netlist or a timing netlist the command
#     fails and the routing stays as it was.
#   hold_test.sh <bin-dir> <source-dir> parasitics
#     with no SPaR iteration the parasitic hold fixer of the post-finalize
#     operations hangs wires off the nets that miss hold by less than 200 ps
#     and skips the larger failures: its debug lines, none it gave wires
#     back in its second round, a worst hold slack no worse than without it, the
#     final snapshot's dangling wires and preserved router slacks, and the
#     same slacks from that snapshot loaded in korvane_sh.
#   hold_test.sh <bin-dir> <source-dir> incremental
#     with the recompile state's post-SPaR update on, the connections SPaR
#     re-routes reach the update: it rebuilds the timing of exactly their
#     atoms and of the interconnect registers its scan finds moved.
#   hold_test.sh <bin-dir> <source-dir> epfl <circuit>
#     a public circuit on brisa_s1 with --pipeline 2 and minimum-delay
#     constraints (bench/lib.sh's virtual clock on the pins, the pipeline
#     clock declared): the registers behind the inputs miss hold, some of
#     them retimed onto routing wires; SPaR repairs every failing
#     connection, ends hold clean before its last iteration, and the
#     summary's analysis agrees (no hold slack below 0). Skips when the
#     circuits are absent.
set -u
bin=$1 src=$2 mode=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/lib.sh"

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
  # Without intermediate snapshots Finalize pushes the routing into the
  # recompiled root partition before SPaR.
  grep -qx "Push routing to partition root_partition" "$tmp/out_b" || fail "no push in Finalize"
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
  # The window: every failure given wires misses by less than 200 ps, every
  # one skipped as big by more (a worker's skip follows its own search line).
  outside=$(awk '/^Fixing hold slack of / && $5 + 0 < -2e-10 { print "fixed: " $0 }
    /^Thread [0-9]+: Fixing hold slack of / { last[$2] = $7 }
    /^Thread [0-9]+: Not fixing big hold violations/ && last[$2] + 0 >= -2e-10 { print "skipped: " last[$2] }' "$tmp/out_b")
  [ -z "$outside" ] || fail "failures handled against the 200 ps window: $outside"
  # A failure given wires in a corner is gone from that corner in the second
  # round (one the first round skipped as big may come back small there).
  small=$(awk '/^Performing post finalize hold fixing/ { round++ }
    /^Checking corner / { corner = $3 }
    /^Fixing hold slack of / { key = corner " " $11 " " $17 }
    round == 1 && /^Added [1-9][0-9]* wires to fix this failure/ { fixed[key] = 1 }
    round == 2 && /^Fixing hold slack of / && (key in fixed) { print corner ": " $0 }' "$tmp/out_b")
  [ -z "$small" ] || fail "failures fixed in the first round back in the second: $small"
  added=$(sed -n 's/^\([0-9]*\) dangling wires were added to fix hold failures\.$/\1/p' "$tmp/out_b" | head -1)
  [ -n "$added" ] && [ "$added" -gt 0 ] || fail "no wires added: $(grep -E 'dangling' "$tmp/out_b")"
  # The first round's corners and the second round's.
  [ "$(grep -c '^Performing post finalize hold fixing operations' "$tmp/out_b")" = 2 ] ||
    fail "no second round: $(grep -E 'Performing post finalize|Checking corner' "$tmp/out_b")"
  snap=$tmp/b/db/brisa_hold/final/design.json
  grep -q '"dangling_wires"' "$snap" || fail "no dangling-wire list in the final snapshot"
  grep -q '"preserved_router_slacks"' "$snap" || fail "no preserved router slacks in the final snapshot"
  no_live "$tmp/err_b"
  # The final snapshot loaded in the shell times the dangling wires as the
  # fit did: the same slack per clock and corner as the summary.
  cat >"$tmp/reload.tcl" <<'TCL'
project_open [lindex $argv 0]
load_package eco_fitter
create_fitter_netlist -stage finalize -snapshot final
foreach kind {hold setup} {
    puts "panel $kind"
    flush stdout
    create_timing_summary -$kind -stdout
}
TCL
  timeout 300 "$bin/korvane_sh" "$tmp/reload.tcl" "$tmp/b" >"$tmp/out_r" 2>"$tmp/err_r" ||
    fail "shell exited $?: $(tail -30 "$tmp/out_r") $(cat "$tmp/err_r")"
  for kind in hold setup; do
    # "<clock> <corner> <ns>" per row: the summary's and the shell panel's.
    fitted=$(sed -n "s/^ *Clock \(.*\), \(.*\): setup \(-\{0,1\}[0-9.]*\), hold \(-\{0,1\}[0-9.]*\)\$/\1 \2 \3 \4/p" \
      "$tmp/b/output_files/brisa_hold.fit.summary" | awk -v k=$kind '{ print $1, $2, (k == "setup" ? $3 : $4) }' | sort)
    loaded=$(awk -v tag="panel $kind" '/^panel / { on = $0 == tag }
      on && /^; [^;]*; [^;]*; -?[0-9.]+ / { split($0, f, ";"); gsub(/ /, "", f[2]); gsub(/ /, "", f[3]); gsub(/ /, "", f[4])
        print f[2], f[3], f[4] }' "$tmp/out_r" | sort)
    [ -n "$loaded" ] || fail "no $kind panel from the reloaded snapshot: $(cat "$tmp/out_r")"
    missing=$(comm -13 <(echo "$fitted") <(echo "$loaded"))
    [ -z "$missing" ] || fail "the reloaded snapshot gives other $kind slacks: $missing; fitted: $fitted"
  done
  no_live "$tmp/err_r"
  ;;
shell)
  copy_example brisa_hold "$tmp/a"
  # Intermediate snapshots on: the retimed snapshot is kept too.
  echo "set_global_assignment -name ENABLE_INTERMEDIATE_SNAPSHOTS ON" >>"$tmp/a/brisa_hold.kqsf"
  # No parasitic hold fixing either: the final snapshot keeps the retimed
  # one's hold failures, so both give the shell the same repair to make.
  timeout 600 "$bin/korvane_fit" --ini fdrgn_spar_num_iter=0 --ini fit_finalize_runs_parasitics_hold_fixing=off \
    "$tmp/a" >"$tmp/out_a" 2>"$tmp/err_a" ||
    fail "fit without iterations exited $?: $(tail -30 "$tmp/out_a") $(cat "$tmp/err_a")"
  final=$tmp/a/db/brisa_hold/final
  # repair.tcl <project> <snapshot>: the Finalize stage's netlist of the
  # snapshot, repaired and committed (into final), then final reloaded.
  cat >"$tmp/repair.tcl" <<'TCL'
project_open [lindex $argv 0]
load_package eco_fitter
proc slacks {label} {
    # The panel goes to the process's stdout, the label through Tcl's.
    foreach kind {hold setup} {
        puts "$label $kind"
        flush stdout
        create_timing_summary -$kind -stdout
    }
}
puts "no netlist: [catch {test_route_hold_fixup} msg] $msg"
create_fitter_netlist -stage finalize -snapshot [lindex $argv 1]
slacks before
puts "repair: [catch {test_route_hold_fixup} msg] $msg"
slacks after
commit_fitter_netlist
delete_fitter_netlist
create_fitter_netlist -stage finalize -snapshot final
slacks reload
TCL
  # Worst slack in ps of the panel printed after "<label> <kind>" in $3.
  shell_worst() {
    awk -v tag="$1 $2" '/^(before|after|reload) (hold|setup)$/ { on = index($0, tag) == 1 }
      on && /^; [^;]*; [^;]*; -?[0-9.]+ / { split($0, f, ";"); v = f[4] * 1000; if (w == "" || v < w) w = v }
      END { if (w == "") print "none"; else printf "%d\n", w }' "$3"
  }
  # The final snapshot, then the retimed one with final gone: the commit
  # makes final anew, with its timing netlist.
  first_hold=""
  for snap in final retimed; do
    [ "$snap" = retimed ] && rm -rf "$final"
    out=$tmp/out_$snap
    timeout 300 "$bin/korvane_sh" "$tmp/repair.tcl" "$tmp/a" "$snap" >"$out" 2>"$tmp/err_s" ||
      fail "$snap: shell exited $?: $(tail -30 "$out") $(cat "$tmp/err_s")"
    grep -qxF "no netlist: 1 Error: no fitter netlist is loaded" "$out" ||
      fail "without a fitter netlist: $(grep '^no netlist' "$out")"
    grep -qxF "repair: 0 " "$out" || fail "$snap: repair: $(grep '^repair' "$out") $(cat "$tmp/err_s")"
    hb=$(shell_worst before hold "$out") ha=$(shell_worst after hold "$out") hr=$(shell_worst reload hold "$out")
    sb=$(shell_worst before setup "$out") sa=$(shell_worst after setup "$out") sr=$(shell_worst reload setup "$out")
    [ "$hb" != none ] && [ "$hb" -lt 0 ] || fail "$snap: no hold failure to repair ($hb): $(cat "$out")"
    [ -z "$first_hold" ] || [ "$hb" = "$first_hold" ] || fail "$snap: other violations ($hb, $first_hold ps)"
    first_hold=$hb
    [ "$ha" != none ] && [ "$ha" -ge 0 ] || fail "$snap: hold still fails after the repair ($ha): $(cat "$out")"
    [ "$sb" -ge 0 ] && [ "$sa" -ge 0 ] || fail "$snap: setup before $sb, after $sa ps"
    [ "$hr" = "$ha" ] && [ "$sr" = "$sa" ] ||
      fail "$snap: the reload gives other slacks: hold $ha/$hr, setup $sa/$sr ps: $(cat "$out")"
    no_live "$tmp/err_s"
  done

  # Without the timing netlist's disk copy nothing is repaired or changed.
  rm "$final/timing.json"
  cp "$final/root_partition.routing.json" "$tmp/routing_before.json"
  cat >"$tmp/none.tcl" <<'TCL'
project_open [lindex $argv 0]
load_package eco_fitter
create_fitter_netlist -stage finalize -snapshot final
puts "no timing: [catch {test_route_hold_fixup} msg] $msg"
commit_fitter_netlist
TCL
  timeout 300 "$bin/korvane_sh" "$tmp/none.tcl" "$tmp/a" >"$tmp/out_n" 2>"$tmp/err_n" ||
    fail "shell exited $?: $(cat "$tmp/out_n" "$tmp/err_n")"
  grep -qxF "no timing: 1 Error: the loaded design has no timing netlist" "$tmp/out_n" ||
    fail "without a timing netlist: $(cat "$tmp/out_n")"
  cmp -s "$tmp/routing_before.json" "$final/root_partition.routing.json" ||
    fail "the routing changed without a timing netlist"
  no_live "$tmp/err_n"
  ;;
incremental)
  copy_example brisa_hold "$tmp/a"
  timeout 600 "$bin/korvane_fit" --ini debug_msg=on --ini fdrgn_spar_debug=on \
    --ini suite_rr_post_spar_incremental_dat=on "$tmp/a" >"$tmp/out" 2>"$tmp/err" ||
    fail "fit exited $?: $(tail -30 "$tmp/out") $(cat "$tmp/err")"
  # The atoms whose input connections SPaR routed again, by name.
  rerouted=$(sed -n 's/^IRSPAR iterm \(.*\):[^:]* (atom [0-9]*) achieved hydra delays .*/\1/p' "$tmp/out" | sort -u)
  [ -n "$rerouted" ] || fail "SPaR re-routed nothing: $(grep -E 'IRSPAR (iteration|Re-routing)' "$tmp/out")"
  moved=$(sed -n 's/^SPAR found modified VELP atom id [0-9]*: //p' "$tmp/out")
  expected=$(printf '%s\n%s\n' "$rerouted" "$moved" | sed '/^$/d' | sort -u)
  # The update after SPaR, and the one rebuild it runs.
  update=$(awk '/^Incremental DAT after SPAR\.$/ { on = 1 } on && /^incremental taint rebuild of / { print; exit }' \
    "$tmp/out")
  [ -n "$update" ] || fail "no incremental update after SPaR: $(grep -E 'Incremental DAT|taint rebuild' "$tmp/out")"
  covered=$(sed 's/^incremental taint rebuild of [0-9]* atom(s)://' <<<"$update" | tr ' ' '\n' | sed '/^$/d' | sort -u)
  [ "$covered" = "$expected" ] ||
    fail "the update covered $(echo $covered), SPaR changed $(echo $rerouted) (moved: $(echo $moved))"
  no_live "$tmp/err"
  ;;
epfl)
  circuit=$4
  epfl_blif "$circuit"
  . "$src/bench/lib.sh"
  p=$tmp/$circuit
  "$bin/korvane_gen" project --blif "$blif" --part brisa_s1 --pipeline 2 "$p" >/dev/null || fail "gen $circuit"
  write_min_delay_sdc "$blif" 0.0 "$p/$circuit.sdc" 20.0
  echo "create_clock -name clk -period 20.0 [get_ports clk]" >>"$p/$circuit.sdc"
  timeout 600 "$bin/korvane_fit" --ini debug_msg=on --ini fdrgn_spar_debug=on "$p" >"$tmp/out" 2>"$tmp/err" ||
    fail "fit exited $?: $(tail -30 "$tmp/out") $(cat "$tmp/err")"
  failing=$(sed -n 's/^IRSPAR Failing hold new\/total: [0-9]*\/\([0-9]*\)$/\1/p' "$tmp/out" | head -1)
  [ "${failing:-0}" -gt 0 ] || fail "nothing for SPaR to repair: $(grep -E 'IRSPAR (iteration|Failing)' "$tmp/out")"
  grep -q "^IRSPAR: visiting failing iterm .*~pipe:d\[0\]" "$tmp/out" ||
    fail "no failing connection into a pipeline register: $(grep 'visiting failing' "$tmp/out")"
  # Every connection SPaR asks to route again is routed again: each
  # iteration's re-routed count is its count of achieved delays.
  counts=$(awk '/^IRSPAR iteration / { if (n != "") print n, a; n = ""; a = 0 }
    /^IRSPAR Re-routing [0-9]+ connections/ { n = $3 }
    /^IRSPAR iterm .* achieved hydra delays / { a++ }
    END { if (n != "") print n, a }' "$tmp/out" | awk '$1 != $2')
  [ -z "$counts" ] || fail "connections marked but not routed again (marked, routed): $counts"
  iterations=$(grep -c '^IRSPAR iteration [0-9]*$' "$tmp/out")
  grep -qxF "IRSPAR hold clean! Ending iteration" "$tmp/out" && [ "$iterations" -lt 10 ] ||
    fail "SPaR not hold clean within its iterations ($iterations): $(grep -E 'IRSPAR (iteration|Failing hold)' "$tmp/out")"
  summary=$p/output_files/$circuit.fit.summary
  hold=$(worst "$summary" hold) setup=$(worst "$summary" setup)
  [ "$hold" != none ] && [ "$hold" -ge 0 ] || fail "SPaR ended hold clean, the summary says $hold ps: $(cat "$summary")"
  [ "$setup" -ge 0 ] || fail "setup fails ($setup ps): $(cat "$summary")"
  no_live "$tmp/err"
  ;;
*) fail "unknown mode $mode" ;;
esac
echo "fit: ok"
