#!/usr/bin/env bash
# A million atoms: a generated design of 1 000 000 atoms on duskar_xl through
# `korvane_fit --stop-after route --check --stats` (one process), beside the
# same command on generated 100 000 atoms on duskar_m1 for the time ratio.
# Per case: the netlist's heap bytes per atom (netlist_bytes on the design
# file), the load's and the placement's bytes per atom (place_bytes: the
# device alone, the design, the placer's peak above them, the process's
# peak; one placement run of its own), then wall time and peak memory of
# each phase the fit reports (load, plan, place, route, commit, check), the
# placer's own phases by the time of its progress lines, so to within a
# tenth of a phase (global placement to its 50 %, legalisation to its last
# line, the annealing's refinement to the end of fdrgn_place; a start that
# falls back to construction counts in the legalisation), each
# router round's wall time, the process's wall and CPU time (user + system:
# the machine is shared, so CPU is the figure to compare) and peak, and the
# router's own line; at the end the 1M/100k ratios of the fit's wall and CPU
# time.
#   scale_cases.sh <bin-dir> <work-dir> [pattern]
# A case runs when its name (scale_gen_100k, scale_gen_1m) matches the shell
# pattern (default: all). KORVANE_SCALE_START picks the placer's start
# (suite_place_start; default analytic, the start that makes a million atoms
# feasible); each korvane_fit run stops after KORVANE_CASE_SECONDS (default
# 14400). KORVANE_SCALE_1M_PART names the million-atom case's part (default
# duskar_xl, 326 x 326 tiles: its 93 960 blocks of LUT sites take the
# generated design's 749 000 logic cells at 8.0 a block, as duskar_m1's
# 9 328 take the 100 000 atoms' 74 800; a block admits 40 outside signals,
# about 10 of these cells; see suite/place/README.md).
# Measured (release build with safe checks, a shared machine at load 3 to
# 13; CPU is the process's user + system): 100k on duskar_m1 placed in 62.8
# s of place stage (global placement 10.9 s, refinement about 45 s; 101 s
# at load 13), routed in 12 rounds; peak 1 247 MiB with the route. 1M on
# duskar_xl: load 24 to 58 s, peak 3 340 MiB; planning 11 to 27 s (the
# device's fan-in, 1.3 GB, built by the post-plan port-map fill), 4 204
# MiB; placement 1 131 s at load 7 to 13 (set-up 14 s, global 174 s,
# legalisation 13 s, the refinement's set-up 46 s, refinement 833 s,
# write-back 50 s; 5 482 MiB; 1 295 s before the global placement's
# parallel products), wire 34.6 million tiles, 28 times the 100k's (the
# generator's far reads span a device 3.2 times wider); commit 20 s, 6 480
# MiB; process CPU to there 1 356 s. The route's first
# round takes 124 to 145 s as a routing problem in bench/router_bench's
# standin/problem case, its second round floods on the long connections
# (suite/route/README.md, "The search at scale"), so this case does not
# yet end in reasonable time. The refinement's largest cost at 1M is the
# LAB line-class check (a third of it; 12 % at 100k).
set -u
bin=$1 work=$2 pattern=${3:-*}
start=${KORVANE_SCALE_START:-analytic}
part_1m=${KORVANE_SCALE_1M_PART:-duskar_xl}
limit=${KORVANE_CASE_SECONDS:-14400}
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"
mkdir -p "$work"
summary=$work/summary.txt
: >"$summary"

# Copies the fit's output to $1 and writes to $2 the clock (seconds since
# the epoch) at each placer progress line, router round and "Stats:" line.
stamp_lines() {
  local line
  while IFS= read -r line; do
    printf '%s\n' "$line"
    case $line in "Placer: "* | "Router: iteration "* | "Stats: "*) printf '%s %s\n' "$EPOCHREALTIME" "$line" >&3 ;; esac
  done >"$1" 3>"$2"
}

# The placer's phases and the router's rounds in wall seconds, from the
# clock lines $1 of stamp_lines.
placer_phases() {
  awk '{ sub(",", ".", $1) }
    $2 == "Placer:" && start == "" { start = $1 }
    $2 == "Placer:" && $3 == "constructive" && $4 + 0 >= 50 && global == "" { global = $1 }
    $2 == "Placer:" && $3 == "annealing" { seen = 1 }
    $2 == "Placer:" && $3 == "constructive" && !seen { legal = $1 }
    $2 == "Stats:" && $3 == "fdrgn_place" { done = $1 }
    function span(a, b) { return a == "" || b == "" ? "?" : sprintf("%.1f", b - a) }
    END { printf "placer (wall s): global %s, legalise %s, refinement %s\n", span(start, global), span(global, legal),
            span(legal, done) }' "$1"
  awk '{ sub(",", ".", $1) }
    $2 == "Stats:" && $3 == "fdrgn_global_route" { last = $1 }
    $2 == "Router:" { rounds = rounds sprintf(" %.1f", $1 - last); last = $1 }
    END { if (rounds != "") print "router rounds (wall s):" rounds }' "$1"
}

# Seconds of the "Stats:" lines whose phase matches, summed.
phase_seconds() { awk -v p="$2" '$0 ~ "^Stats: (" p ") .* s, peak memory" { s += $(NF-5) } END { printf "%.1f", s }' "$1"; }

run_case() {
  local name=$1 atoms=$2 part=$3
  case $name in $pattern) ;; *) return 0 ;; esac
  gen_project "$name" "$atoms" "$part" || return 0
  local dir=$work/src/$name out=$work/$name.out rc
  echo "== $name ($part, $atoms atoms, --ini suite_place_start=$start)"
  "$bin/netlist_bytes" "$dir"/src/*.blif 2>&1 | sed 's/^/   netlist: /'
  # On a copy: opening the project commits its import, which the fit would then load instead.
  rm -rf "$dir.bytes" && cp -a "$dir" "$dir.bytes"
  timeout "$limit" "$bin/place_bytes" "$dir.bytes" "$part" "$start" 2>&1 | grep -E '^(atoms|heap|placement|peak)' |
    sed 's/^/   load and place: /'
  rm -rf "$dir.bytes"
  echo "set_global_assignment -name ENABLE_INTERMEDIATE_SNAPSHOTS ON" >>"$dir/$name.kqsf"
  timeout "$limit" /usr/bin/time -f "Process: %e s, cpu %U s user %S s system, peak memory %M KiB" \
    "$bin/korvane_fit" --stop-after route --check --stats --ini suite_place_start="$start" "$dir" 2>&1 |
    stamp_lines "$out" "$out.clock"
  rc=${PIPESTATUS[0]}
  local status=ok
  [ "$rc" -eq 0 ] || status="exit $rc"
  [ "$rc" -eq 124 ] && status="timed out after $limit s"
  grep -q "^Fit check: passed" "$out" || status="$status, check not passed"
  echo "   $status"
  grep -E '^(Stats: |Load: |Process: |Fit check: )' "$out" | sed 's/^/   /'
  placer_phases "$out.clock" | sed 's/^/   /'
  local load plan place route commit check total cpu peak
  load=$(phase_seconds "$out" "open project")
  plan=$(phase_seconds "$out" "periphery planning|fdrgn_post_plan_ops")
  place=$(phase_seconds "$out" "fdrgn_place|fdrgn_post_place_operation")
  route=$(phase_seconds "$out" "fdrgn_global_route|fdrgn_route")
  commit=$(phase_seconds "$out" "commit [a-z]*")
  check=$(phase_seconds "$out" "check")
  total=$(sed -n 's/^Process: \([0-9.]*\) s.*/\1/p' "$out")
  cpu=$(sed -n 's/^Process: .* cpu \([0-9.]*\) s user \([0-9.]*\) s system.*/\1 \2/p' "$out" |
    awk '{ printf "%.1f", $1 + $2 }')
  peak=$(sed -n 's/^Process: .* peak memory \([0-9]*\) KiB/\1/p' "$out")
  printf '%-16s %-10s %8s %8s %8s %8s %8s %8s %9s %9s %7s  %s\n' "$name" "$part" "$load" "$plan" "$place" "$route" \
    "$commit" "$check" "${total:-?}" "${cpu:-?}" "$(( ${peak:-0} / 1024 ))" "$status" >>"$summary"
  rm -rf "$dir"
}

run_case scale_gen_100k 100000 duskar_m1
run_case scale_gen_1m 1000000 "$part_1m"

[ -s "$summary" ] || exit 0
echo
echo "== scale cases (wall s, process CPU s; peak MiB)"
printf '%-16s %-10s %8s %8s %8s %8s %8s %8s %9s %9s %7s  %s\n' case part load plan place route commit check process cpu \
  peak status
cat "$summary"
awk '$1 == "scale_gen_100k" { w = $9; c = $10 } $1 == "scale_gen_1m" { W = $9; C = $10 }
  END { if (w > 0 && c > 0 && W + 0 > 0 && C + 0 > 0)
          printf "1M against 100k: %.1fx the process wall time, %.1fx its CPU time\n", W / w, C / c }' "$summary"
