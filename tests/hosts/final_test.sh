#!/usr/bin/env bash
# korvane_fit to the final snapshot and what the run writes.
#   final_test.sh <bin-dir> <source-dir> sample
#     the sample (formal verification on) fitted once with --stats: the
#     planned, placed, routed and final snapshots, final's timing netlist,
#     the verification scripts of the planned, placed and routed stages, the
#     report database and the fit report, the fit summary with the clock clk
#     per corner; a second run on the same
#     copy opens final and fits again (--stop-after final).
#   final_test.sh <bin-dir> <source-dir> failing
#     a stage that fails (the router given one iteration): exit 1 after a
#     clean shut-down, no snapshot of that stage, the summary saying so.
#   final_test.sh <bin-dir> <source-dir> finalize
#     what Finalize itself adds to the run: its progress, its closing
#     message and, with fdrgn_finalize_create_sta_reports on, the timing
#     report panels.
#   final_test.sh <bin-dir> <source-dir> shell
#     korvane_sh's execute_fit on the sample: the same flow on the shell's
#     open project; refused without one and beside the staged fitter's
#     netlist.
set -u
bin=$1 src=$2 mode=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/lib.sh"
cookie() { grep -o '"cookie": *[0-9]*' "$1" | grep -o '[0-9]*$'; }
# The whole fit's outputs in project $1 (run output $2).
check_outputs() {
  local p=$1 out=$2 stage golden revised
  [ "$(snapshots "$p" default)" = "synthesized planned placed routed final " ] || fail "snapshots: $(snapshots "$p" default)"
  [ -f "$p/db/default/final/timing.json" ] || fail "no timing.json in final: $(ls "$p/db/default/final")"
  [ "$(cookie "$p/db/default/final/timing.json")" = "$(cookie "$p/db/default/final/design.json")" ] ||
    fail "final's timing.json cookie $(cookie "$p/db/default/final/timing.json")"
  # One script per stage, comparing the previous stage's netlist with its own.
  while read -r stage golden revised; do
    local script=$p/verification/$stage/onespin.tcl
    [ -f "$script" ] || fail "no $script: $(find "$p/verification" 2>&1)"
    grep -qx "read_verilog -golden verification/$golden/\*.vo" "$script" || fail "$stage script: $(cat "$script")"
    grep -qx "read_verilog -revised verification/$revised/\*.vo" "$script" || fail "$stage script: $(cat "$script")"
  done <<'STAGES'
planned synthesized planned
placed planned placed
routed placed routed
STAGES
  # The report database, a copy in final, and the report as text with the run's messages.
  grep -q '"format": "korvane-report"' "$p/db/default/report.json" || fail "report.json: $(cat "$p/db/default/report.json" 2>&1)"
  cmp -s "$p/db/default/report.json" "$p/db/default/final/report.json" || fail "final's copy of report.json differs"
  local rpt=$p/output_files/default.fit.rpt
  for line in "Report of project default, revision default" "== Messages ==" \
    "Info ([0-9]*): Fitter routing operations ending: elapsed time is [0-9:]*"; do
    grep -qx "$line" "$rpt" || fail "no line '$line' in the fit report: $(cat "$rpt" 2>&1)"
  done
  local summary=$p/output_files/default.fit.summary corners
  [ -f "$summary" ] || fail "no fit summary: $(ls "$p/output_files" 2>&1)"
  for line in "Status: Successful" "Errors: 0" "Part: duskar_s1" "Design: sample" "Atoms: 225" \
    "Timing: worst slack per clock and corner (ns)"; do
    grep -qxF "$line" "$summary" || fail "no line '$line' in the summary: $(cat "$summary")"
  done
  grep -qx "Blocks used: [1-9][0-9]* of [1-9][0-9]*" "$summary" || fail "blocks: $(cat "$summary")"
  grep -qx "Sites used: [1-9][0-9]* of [1-9][0-9]*" "$summary" || fail "sites: $(cat "$summary")"
  # Each corner of the timing netlist has clk's worst setup and hold slack.
  corners=$(grep -c '"temperature"' "$p/db/default/final/timing.json")
  [ "$corners" -ge 1 ] || fail "no corners in timing.json"
  [ "$(grep -c '^    Clock clk, [0-9A-Z]*_[a-z_]*_[0-9]*mv_-\{0,1\}[0-9]*c: setup -\{0,1\}[0-9]*\.[0-9]\{3\}, hold -\{0,1\}[0-9]*\.[0-9]\{3\}$' \
    "$summary")" = "$corners" ] || fail "clk per corner ($corners): $(cat "$summary")"
  grep -q "^Fitter finished: 0 error(s)$" "$out" || fail "end line: $(tail -20 "$out")"
}

case $mode in
sample)
  copy_example default "$tmp/a"
  "$bin/korvane_fit" --stats "$tmp/a" >"$tmp/a.out" 2>"$tmp/a.err" ||
    fail "sample exited $?: $(tail -30 "$tmp/a.out") $(cat "$tmp/a.err")"
  check_outputs "$tmp/a" "$tmp/a.out"
  grep -q "^Info ([0-9]*): Intermediate fitter snapshots will be committed because Formal Verification support is being enabled" \
    "$tmp/a.out" || fail "no intermediate snapshot line: $(grep -i snapshot "$tmp/a.out")"
  for phase in fdrgn_finalize fdrgn_check_and_report fdrgn_write_out_tdb_netlist "commit final" reports \
    fdrgn_shutdown_fitter; do
    grep -q "^Stats: $phase  *[0-9.]* s, peak memory  *[0-9.]* MiB$" "$tmp/a.out" || fail "no stats of '$phase'"
  done
  no_live "$tmp/a.err"
  # A second run opens final and fits again; --stop-after final is the whole flow.
  rm -rf "$tmp/a/verification" "$tmp/a/output_files"
  "$bin/korvane_fit" --stop-after final "$tmp/a" >"$tmp/a2.out" 2>"$tmp/a2.err" ||
    fail "second run exited $?: $(tail -30 "$tmp/a2.out") $(cat "$tmp/a2.err")"
  grep -q "^Snapshot: final$" "$tmp/a2.out" || fail "second run did not open final: $(head -20 "$tmp/a2.out")"
  grep -q "^Router: iteration 1, " "$tmp/a2.out" || fail "second run did not route: $(tail -30 "$tmp/a2.out")"
  check_outputs "$tmp/a" "$tmp/a2.out"
  no_live "$tmp/a2.err"
  ;;
failing)
  # (The sample needs several router iterations.)
  copy_example default "$tmp/f"
  "$bin/korvane_fit" --ini suite_route_max_iterations=1 "$tmp/f" >"$tmp/f.out" 2>"$tmp/f.err"
  rc=$?
  [ $rc = 1 ] || fail "a failing route exited $rc: $(tail -30 "$tmp/f.out") $(cat "$tmp/f.err")"
  grep -qx "korvane_fit: fdrgn_route failed" "$tmp/f.err" || fail "failure line: $(cat "$tmp/f.err")"
  grep -q "^Fitter failed: [0-9]* error(s)$" "$tmp/f.out" || fail "end line: $(tail -20 "$tmp/f.out")"
  [ "$(snapshots "$tmp/f" default)" = "synthesized planned placed " ] || fail "snapshots after a failing route: $(snapshots "$tmp/f" default)"
  [ -d "$tmp/f/verification/routed" ] && fail "a routed script after a failing route"
  for line in "Status: Failed (fdrgn_route)" "Timing: not analysed"; do
    grep -qxF "$line" "$tmp/f/output_files/default.fit.summary" ||
      fail "no line '$line' in the summary: $(cat "$tmp/f/output_files/default.fit.summary")"
  done
  no_live "$tmp/f.err"
  ;;
finalize)
  copy_example default "$tmp/z"
  "$bin/korvane_fit" --ini fdrgn_finalize_create_sta_reports=on "$tmp/z" >"$tmp/z.out" 2>"$tmp/z.err" ||
    fail "sample exited $?: $(tail -30 "$tmp/z.out") $(cat "$tmp/z.err")"
  progress=$(grep "^Progress: stage 2," "$tmp/z.out" | tr '\n' '|')
  [ "$progress" = "Progress: stage 2, 0%|Progress: stage 2, 95%|Progress: stage 2, 100%|" ] || fail "progress: $progress"
  grep -q "^Info ([0-9]*): Fitter post-fit operations ending: " "$tmp/z.out" ||
    fail "no post-fit line: $(tail -30 "$tmp/z.out")"
  # The timing report panels, in the fit report's "Timing Analyzer" folder.
  rpt=$tmp/z/output_files/default.fit.rpt
  grep -q "^== .*Timing Analyzer ==$" "$rpt" || fail "no Timing Analyzer folder: $(cat "$rpt")"
  for panel in "Clocks" "Fmax Summary" "Setup Summary" "Hold Summary" "Recovery Summary" "Removal Summary" \
    "Minimum Pulse Width Summary"; do
    grep -q "^; .*Timing Analyzer.*$panel$" "$rpt" || fail "no panel '$panel': $(cat "$rpt")"
  done
  ;;
shell)
  copy_example default "$tmp/s"
  cat >"$tmp/fit.tcl" <<'TCL'
set project [lindex $argv 0]
if {![catch {execute_fit} msg]} { puts "FAIL: execute_fit without a project" }
puts "no project: $msg"
project_open $project
if {![catch {execute_fit -stop_after finish} msg]} { puts "FAIL: execute_fit with an unknown stage" }
puts "unknown stage: $msg"
create_fitter_netlist -stage plan
if {![catch {execute_fit} msg]} { puts "FAIL: execute_fit beside a fitter netlist" }
puts "fitter netlist: $msg"
delete_fitter_netlist
if {[catch {execute_fit} msg]} { puts "FAIL: execute_fit: $msg" }
project_close
puts "shell: done"
TCL
  shell_script "$tmp/fit.tcl" "$tmp/s.out" "$tmp/s"
  grep -qx "no project: Error: execute_fit: no open project (open one with project_open)" "$tmp/s.out" ||
    fail "no project: $(grep '^no project' "$tmp/s.out")"
  grep -qx "unknown stage: Error: execute_fit: unknown stage \"finish\" for -stop_after (plan, place, route, retime or final)" \
    "$tmp/s.out" || fail "unknown stage: $(grep '^unknown stage' "$tmp/s.out")"
  grep -qx "fitter netlist: Error: execute_fit: a fitter netlist is open (delete_fitter_netlist first)" "$tmp/s.out" ||
    fail "fitter netlist: $(grep '^fitter netlist' "$tmp/s.out")"
  check_outputs "$tmp/s" "$tmp/s.out"
  ;;
*) fail "unknown mode $mode" ;;
esac
echo "fit: ok"
