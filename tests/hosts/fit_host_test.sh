#!/usr/bin/env bash
# The hosts around the fit, as a user meets them.
#   fit_host_test.sh <bin-dir> <source-dir> order
#     korvane_fit with its standard output in a file: a Tcl command the
#     flow runs prints after the debug line announcing it.
#   fit_host_test.sh <bin-dir> <source-dir> shell
#     two execute_fit in one korvane_sh: the stage driver library stays
#     loaded, so what it prints once per process is printed once.
#   fit_host_test.sh <bin-dir> <source-dir> failures
#     a failure the host reports is an error of the run, counted at its end;
#     more pins than the part's pads names both numbers.
#   fit_host_test.sh <bin-dir> <source-dir> slack
#     a run whose last analysis leaves negative slack says so at its end and
#     in the summary (examples/brisa_hold without SPaR); one that meets
#     timing says nothing.
#   fit_host_test.sh <bin-dir> <source-dir> lock
#     one writer per project: a second korvane_fit, or korvane_sh's
#     project_open, on a project a run holds fails at open naming the
#     holder, exit 2, nothing written; a killed holder leaves no lock;
#     korvane_fit on a project a shell holds fails the same way, and
#     --check-only (a reader) is not blocked.
#   fit_host_test.sh <bin-dir> <source-dir> check_only
#     korvane_fit --check-only: a fitted project passes, nothing written; a
#     snapshot edited into an illegal placement fails (exit 1) naming it; a
#     project with no fit committed, or none at all, is a clear error.
set -u
bin=$1 src=$2 mode=$3
tmp=$(mktemp -d)
holder=""
trap '[ -n "$holder" ] && kill -9 "$holder" 2>/dev/null; rm -rf "$tmp"' EXIT
. "$(dirname "$0")/lib.sh"

# Every file under $1 with its size and modification time, one a line.
tree() { find "$1" -printf '%p %s %T@\n' | sort; }

# Waits (up to 60 s) for a line matching $2 in file $1.
wait_for() {
  local i
  for i in $(seq 600); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "no line '$2' in $1: $(cat "$1")"
}

# A circuit of $1 inputs each driving its own output through an inverter.
pins_blif() {
  local i
  {
    echo ".model pins"
    printf '.inputs'; for ((i = 0; i < $1; i++)); do printf ' a%d' $i; done; echo
    printf '.outputs'; for ((i = 0; i < $1; i++)); do printf ' y%d' $i; done; echo
    for ((i = 0; i < $1; i++)); do printf '.names a%d y%d\n0 1\n' $i $i; done
    echo ".end"
  }
}

case $mode in
order)
  # The resynthesis runs the Tcl command of watm_resyn_sta_cmd after its
  # debug line naming it.
  "$bin/korvane_gen" project --blif "$src/examples/default/src/sample.blif" --part brisa_s1 "$tmp/b" >/dev/null ||
    fail "gen"
  echo "set_global_assignment -name #1169 ON" >>"$tmp/b/"*.kqsf
  "$bin/korvane_fit" "$tmp/b" --stop-after place --ini debug_msg=on --ini suite_timing_driven_compile=on \
    --ini "watm_resyn_sta_cmd=puts {tcl says hello}" >"$tmp/b.out" 2>"$tmp/b.err" ||
    fail "fit exited $?: $(tail -20 "$tmp/b.out") $(cat "$tmp/b.err")"
  order=$(grep -n -e "^The tcl command to run is: puts {tcl says hello}$" -e "^tcl says hello$" "$tmp/b.out" |
    sed 's/^[0-9]*://' | tr '\n' '|')
  [ "$order" = "The tcl command to run is: puts {tcl says hello}|tcl says hello|" ] ||
    fail "order of the lines: $order"
  no_live "$tmp/b.err"
  ;;
shell)
  copy_example default "$tmp/s"
  printf 'debug_msg = on\n' >>"$tmp/s/korvane.ini"
  cat >"$tmp/fit.tcl" <<'TCL'
project_open [lindex $argv 0]
if {[catch {execute_fit} msg]} { puts "FAIL: first execute_fit: $msg" }
puts "shell: first run done"
if {[catch {execute_fit} msg]} { puts "FAIL: second execute_fit: $msg" }
project_close
puts "shell: done"
TCL
  shell_script "$tmp/fit.tcl" "$tmp/s.out" "$tmp/s"
  [ "$(grep -c '^Fitter finished: 0 error(s)$' "$tmp/s.out")" = 2 ] || fail "two runs: $(grep '^Fitter' "$tmp/s.out")"
  # Each of the library's once-printed records: in the first run, once.
  records=$(grep -A1 '^\*\*\*\*\*\* HACK WARNING \*\*\*\*\*\*$' "$tmp/s.out" | grep 'contains a hack')
  [ -n "$records" ] || fail "no record printed: $(head -60 "$tmp/s.out")"
  repeated=$(sort <<<"$records" | uniq -d)
  [ -z "$repeated" ] || fail "records printed again by the second run: $repeated"
  sed '/^shell: first run done$/q' "$tmp/s.out" | grep -q "HACK WARNING" || fail "no record in the first run"
  ;;
failures)
  # Pins against duskar_t1's 32 pads: 16 pairs fit, 17 are two too many.
  while IFS='|' read -r pairs rc message; do
    pins_blif "$pairs" >"$tmp/p$pairs.blif"
    "$bin/korvane_gen" project --blif "$tmp/p$pairs.blif" --part duskar_t1 "$tmp/p$pairs" >/dev/null || fail "gen $pairs"
    "$bin/korvane_fit" "$tmp/p$pairs" >"$tmp/p$pairs.out" 2>"$tmp/p$pairs.err"; got=$?
    [ $got -eq "$rc" ] || fail "$pairs pairs exited $got: $(tail -5 "$tmp/p$pairs.out") $(cat "$tmp/p$pairs.err")"
    if [ -n "$message" ]; then
      grep -qxF "Error: $message" "$tmp/p$pairs.out" || fail "$pairs pairs: no error '$message': $(tail -5 "$tmp/p$pairs.out")"
      grep -qxF "korvane_fit: periphery planning: $message" "$tmp/p$pairs.err" || fail "$pairs pairs: $(cat "$tmp/p$pairs.err")"
      grep -qx "Fitter failed: 1 error(s)" "$tmp/p$pairs.out" || fail "$pairs pairs: $(tail -3 "$tmp/p$pairs.out")"
      grep -qx "Errors: 1" "$tmp/p$pairs/output_files/p$pairs.fit.summary" || fail "$pairs pairs: summary"
      grep -qxF "Error: $message" "$tmp/p$pairs/output_files/p$pairs.fit.rpt" || fail "$pairs pairs: not in the report"
    fi
    no_live "$tmp/p$pairs.err"
  done <<'CASES'
16|0|
17|1|Cannot place the design's I/O: the design has 34 I/O atoms; duskar_t1 has 32 usable pads
CASES
  # A pin held to a site the device excludes: named, and counted.
  pins_blif 2 >"$tmp/q.blif"
  "$bin/korvane_gen" project --blif "$tmp/q.blif" --part duskar_t1 "$tmp/q" >/dev/null || fail "gen q"
  echo "set_location_assignment X1Y0N1 -to a0~input" >>"$tmp/q/q.kqsf"
  "$bin/korvane_fit" --stop-after plan "$tmp/q" >/dev/null 2>&1 || fail "plan q"
  gid=$(grep -o '"a0~input"[^]]*"loc":\[[0-9]*' "$tmp/q/db/q/planned/root_partition.netlist.json" | grep -o '[0-9]*$')
  [ -n "$gid" ] || fail "no location of a0~input"
  "$bin/korvane_fit" --ini suite_blacklist_gids="$gid" "$tmp/q" >"$tmp/q.out" 2>"$tmp/q.err"; got=$?
  [ $got -eq 1 ] || fail "excluded pin exited $got: $(cat "$tmp/q.err")"
  grep -q "^Error: .*a0~input.*excluded" "$tmp/q.out" || fail "excluded pin: no error: $(tail -5 "$tmp/q.out")"
  grep -qx "Fitter failed: 1 error(s)" "$tmp/q.out" || fail "excluded pin: $(tail -3 "$tmp/q.out")"
  ;;
slack)
  copy_example brisa_hold "$tmp/h"
  "$bin/korvane_fit" --ini fdrgn_finalize_irspar=off "$tmp/h" >"$tmp/h.out" 2>"$tmp/h.err" ||
    fail "fit exited $?: $(tail -20 "$tmp/h.out") $(cat "$tmp/h.err")"
  summary=$tmp/h/output_files/brisa_hold.fit.summary
  # Each clock and corner the summary shows failing, in one warning line.
  expected=$(sed -n 's/^    Clock \(.*\): setup \(-\{0,1\}[0-9.]*\), hold \(-\{0,1\}[0-9.]*\)$/\1|\2|\3/p' "$summary" |
    awk -F'|' '{ s = ($2 + 0 < 0) ? " setup " $2 " ns" : ""; h = ($3 + 0 < 0) ? " hold " $3 " ns" : "";
                 if (s != "" || h != "") { line = line (line == "" ? "" : "; ") $1 ":" s (s != "" && h != "" ? "," : "") h } }
               END { print "Timing requirements not met: " line }')
  [ "$(grep -c '^Warning: Timing requirements not met: ' "$tmp/h.out")" = 1 ] || fail "warnings: $(tail -5 "$tmp/h.out")"
  grep -qxF "Warning: $expected" "$tmp/h.out" || fail "warning '$expected': $(grep '^Warning: Timing' "$tmp/h.out")"
  [ "$(grep -o 'hold -' <<<"$expected" | wc -l)" = 3 ] || fail "hold fails at three corners: $expected"
  # Said at the end of the run, before its end line, and in the summary.
  [ "$(tail -2 "$tmp/h.out" | head -1)" = "Warning: $expected" ] || fail "not at the end: $(tail -3 "$tmp/h.out")"
  grep -qxF "$expected" "$summary" || fail "summary: $(cat "$summary")"
  # With SPaR the run meets timing and says nothing of it.
  copy_example brisa_hold "$tmp/g"
  "$bin/korvane_fit" "$tmp/g" >"$tmp/g.out" 2>"$tmp/g.err" || fail "fit with SPaR exited $?: $(tail -20 "$tmp/g.out")"
  grep -q "Timing requirements not met" "$tmp/g.out" "$tmp/g/output_files/brisa_hold.fit.summary" &&
    fail "met timing reported unmet: $(grep 'Timing requirements' "$tmp/g.out")"
  no_live "$tmp/h.err"
  ;;
lock)
  copy_example default "$tmp/p"
  dir=$(cd "$tmp/p" && pwd -P)
  # The first run, held still once the project is open (its summary is out).
  "$bin/korvane_fit" "$tmp/p" >"$tmp/first.out" 2>"$tmp/first.err" &
  holder=$!
  wait_for "$tmp/first.out" "^Load: "
  kill -STOP "$holder"
  before=$(tree "$tmp/p")
  "$bin/korvane_fit" "$tmp/p" >"$tmp/second.out" 2>"$tmp/second.err"; rc=$?
  [ $rc -eq 2 ] || fail "second run exited $rc: $(cat "$tmp/second.err")"
  grep -qxF "korvane_fit: project $dir is in use by process $holder" "$tmp/second.err" ||
    fail "second run message: $(cat "$tmp/second.err")"
  [ ! -s "$tmp/second.out" ] || fail "second run ran: $(cat "$tmp/second.out")"
  printf 'if {[catch {project_open [lindex $argv 0]} msg]} { puts $msg } else { puts opened }\n' >"$tmp/open.tcl"
  out=$("$bin/korvane_sh" "$tmp/open.tcl" "$tmp/p" 2>&1)
  [ "$out" = "Error: project_open: project $dir is in use by process $holder" ] || fail "korvane_sh project_open: $out"
  [ "$(tree "$tmp/p")" = "$before" ] || fail "the refused opens wrote: $(diff <(echo "$before") <(tree "$tmp/p"))"
  # Killed in the middle of its run: the kernel drops its lock.
  kill -9 "$holder"
  wait "$holder" 2>/dev/null
  holder=""
  "$bin/korvane_fit" "$tmp/p" >"$tmp/third.out" 2>"$tmp/third.err" ||
    fail "run after the kill exited $?: $(cat "$tmp/third.err")"
  grep -qx "Fitter finished: 0 error(s)" "$tmp/third.out" || fail "run after the kill: $(tail -3 "$tmp/third.out")"

  # A shell holding the project: a run fails at open naming the shell; a
  # reader is not blocked.
  printf 'project_open [lindex $argv 0]\nputs holding\nvwait forever\n' >"$tmp/hold.tcl"
  "$bin/korvane_sh" "$tmp/hold.tcl" "$tmp/p" >"$tmp/hold.out" 2>&1 &
  holder=$!
  wait_for "$tmp/hold.out" "^holding$"
  err=$("$bin/korvane_fit" --stop-after plan "$tmp/p" 2>&1 >/dev/null); rc=$?
  [ $rc -eq 2 ] || fail "run beside the shell exited $rc: $err"
  [ "$err" = "korvane_fit: project $dir is in use by process $holder" ] || fail "run beside the shell: $err"
  out=$("$bin/korvane_fit" --check-only "$tmp/p" 2>&1) || fail "check beside the shell exited $?: $out"
  [ "$out" = "Fit check: passed" ] || fail "check beside the shell: $out"
  kill "$holder"
  wait "$holder" 2>/dev/null
  holder=""
  out=$("$bin/korvane_sh" "$tmp/open.tcl" "$tmp/p" 2>&1)
  [ "$out" = "opened" ] || fail "project_open after the shell ended: $out"
  ;;
check_only)
  copy_example default "$tmp/p"
  cp -r "$tmp/p" "$tmp/fresh"
  "$bin/korvane_fit" "$tmp/p" >"$tmp/fit.out" 2>&1 || fail "fit exited $?: $(tail -20 "$tmp/fit.out")"
  before=$(tree "$tmp/p")
  out=$("$bin/korvane_fit" --check-only "$tmp/p" 2>"$tmp/c.err") || fail "check exited $?: $out $(cat "$tmp/c.err")"
  [ "$out" = "Fit check: passed" ] || fail "check: $out"
  no_live "$tmp/c.err"
  [ "$(tree "$tmp/p")" = "$before" ] || fail "the check wrote: $(diff <(echo "$before") <(tree "$tmp/p"))"

  # Two pins on one site in routed.
  cp -r "$tmp/p" "$tmp/bad"
  file=$tmp/bad/db/default/routed/root_partition.netlist.json
  gid=$(grep -o '"name":"clk~input"[^}]*"loc":\[[0-9]*' "$file" | grep -o '[0-9]*$')
  [ -n "$gid" ] || fail "no location of clk~input"
  sed -i "/\"name\":\"rst~input\"/s/\"loc\":\[[0-9]*,/\"loc\":[$gid,/" "$file"
  out=$("$bin/korvane_fit" --check-only "$tmp/bad" 2>&1); rc=$?
  [ $rc -eq 1 ] || fail "illegal snapshot exited $rc: $out"
  grep -qx "Fit check: failed" <<<"$out" || fail "illegal snapshot: $out"
  grep -q "^routed: site .* holds clk~input and rst~input$" <<<"$out" || fail "illegal snapshot: $out"
  grep -q "^placed: " <<<"$out" && fail "placed was not edited: $out"

  # No fit committed: a project never opened, one opened only, none at all.
  "$bin/korvane_fit" --stop-after plan "$tmp/fresh" >/dev/null 2>&1 || true
  rm -rf "$tmp/fresh/db/default/placed" "$tmp/fresh/db/default/routed" "$tmp/fresh/db/default/final"
  copy_example default "$tmp/never"
  never=$(cd "$tmp/never" && pwd -P) fresh=$(cd "$tmp/fresh" && pwd -P)
  while IFS='|' read -r project message; do
    err=$("$bin/korvane_fit" --check-only "$project" 2>&1 >/dev/null); rc=$?
    [ $rc -eq 2 ] || fail "--check-only $project exited $rc: $err"
    [ "$err" = "korvane_fit: $message" ] || fail "--check-only $project: $err"
  done <<CASES
$tmp/never|$never: nothing to check: revision default has no committed fit (no placed snapshot)
$tmp/fresh|$fresh: nothing to check: revision default has no committed fit (no placed snapshot)
$tmp/none|$tmp/none: not a project directory
CASES
  [ ! -e "$tmp/never/db" ] || fail "the check wrote $tmp/never/db"
  # It fits nothing: run options do not go with it.
  err=$("$bin/korvane_fit" --check-only --stop-after place "$tmp/p" 2>&1); rc=$?
  [ $rc -eq 2 ] && grep -qxF "korvane_fit: --check-only runs no fit: it takes --revision only" <<<"$err" ||
    fail "--check-only --stop-after exited $rc: $err"
  ;;
*) fail "unknown mode $mode" ;;
esac
echo "fit: ok"
