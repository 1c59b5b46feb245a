#!/usr/bin/env bash
# The parasitic hold fixer on the EPFL circuits that fit brisa_s1: each case
# makes a project with korvane_gen under the minimum-delay constraints of
# bench/spar_cases.sh (a virtual clock whose negative output delay makes the
# shortest input-to-output paths miss hold by about 150 ps), fits it with no
# SPaR iteration once with the fixer of the post-finalize operations off and
# once with it on (debug lines on), and prints per case: the failures the
# first round's search met, those that got wires, those skipped by reason,
# the wires added over all rounds, the failures left for the second round,
# and the worst hold slack of the summary without and with the fixer.
#   parasitics_cases.sh <bin-dir> <work-dir> <benchmarks-dir> [pattern]
# A case runs when its name (parasitics_<circuit>) matches the shell pattern.
set -u
bin=$1 work=$2/parasitics benchmarks=$3 pattern=${4:-*}
epfl=$benchmarks/epfl
mkdir -p "$work"
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"
summary=$work/summary.txt
: >"$summary"


# Worst hold slack (ns) over the lines of a summary.
worst_hold() {
  sed -n 's/.*: setup -\{0,1\}[0-9.]*, hold \(-\{0,1\}[0-9.]*\)$/\1/p' "$1" | sort -g | head -1
}

run_case() {
  local circuit=$1 part=brisa_s1
  local name=parasitics_$circuit dir=$work/$circuit
  case $name in $pattern) ;; *) return 0 ;; esac
  local blif=$epfl/$circuit.blif
  if [ ! -f "$blif" ]; then
    echo "== $name: skipped ($blif not found)"
    return 0
  fi
  # Calibration (as bench/spar_cases.sh): output delay 0, a 20 ns period.
  local cal=$work/cal/$circuit
  rm -rf "$dir" "$cal" "$work/off/$circuit"
  "$bin/korvane_gen" project --blif "$blif" --part "$part" "$cal" >/dev/null 2>&1 || {
    echo "== $name: project not made"
    return 0
  }
  write_min_delay_sdc "$blif" 0.0 "$cal/$circuit.sdc" 20.0
  "$bin/korvane_fit" --ini fdrgn_spar_num_iter=0 --ini fit_finalize_runs_parasitics_hold_fixing=off "$cal" \
    >"$work/$name.cal.out" 2>&1 || {
    echo "== $name: calibration fit failed: $(tail -3 "$work/$name.cal.out")"
    return 0
  }
  local slacks=$cal/output_files/$circuit.fit.summary shortest setup out_delay period
  shortest=$(worst_hold "$slacks")
  setup=$(sed -n 's/.*: setup \(-\{0,1\}[0-9.]*\), hold -\{0,1\}[0-9.]*$/\1/p' "$slacks" | sort -g | head -1)
  out_delay=$(awk -v s="${shortest:-0}" 'BEGIN { printf "%.3f", -(s + 0.15) }')
  period=$(awk -v s="${setup:-0}" 'BEGIN { p = int(20 - s + 5.999); if (p < 20) p = 20; printf "%.1f", p }')
  rm -rf "$cal"

  # Without the fixer (the folder names the revision: a separate parent).
  local off=$work/off/$circuit
  mkdir -p "$work/off"
  "$bin/korvane_gen" project --blif "$blif" --part "$part" "$off" >/dev/null 2>&1
  write_min_delay_sdc "$blif" "$out_delay" "$off/$circuit.sdc" "$period"
  "$bin/korvane_fit" --ini fdrgn_spar_num_iter=0 --ini fit_finalize_runs_parasitics_hold_fixing=off "$off" \
    >"$work/$name.off.out" 2>&1 || {
    echo "== $name: fit without the fixer failed: $(tail -3 "$work/$name.off.out")"
    return 0
  }
  "$bin/korvane_gen" project --blif "$blif" --part "$part" "$dir" >/dev/null 2>&1
  write_min_delay_sdc "$blif" "$out_delay" "$dir/$circuit.sdc" "$period"
  local t0=$SECONDS out=$work/$name.out
  "$bin/korvane_fit" --ini fdrgn_spar_num_iter=0 --ini debug_msg=on "$dir" >"$out" 2>&1 || {
    echo "== $name: fit failed: $(tail -3 "$out")"
    return 0
  }
  local fit_s=$((SECONDS - t0))
  local before after
  before=$(worst_hold "$off/output_files/$circuit.fit.summary")
  after=$(worst_hold "$dir/output_files/$circuit.fit.summary")
  # Counts in the first round (up to the second "Performing ..." line).
  local r1=$work/$name.round1 r2=$work/$name.round2
  awk '/^Performing post finalize hold fixing operations/ { round++ } round == 1' "$out" >"$r1"
  awk '/^Performing post finalize hold fixing operations/ { round++ } round == 2' "$out" >"$r2"
  count() { grep -c -- "$2" "$1"; }
  local met fixed partly big cross global none bbic preserved pr nosrc nopair limit wires left
  met=$(count "$r1" '^Thread [0-9]*: Fixing hold slack of ')
  fixed=$(grep -cE '^Added [1-9][0-9]* wires to fix this failure\.$' "$r1")
  partly=$(count "$r1" 'Suggested dangling wires are not sufficient')
  big=$(count "$r1" 'Not fixing big hold violations')
  cross=$(count "$r1" 'Not fixing hold violations crossing partitions')
  global=$(count "$r1" 'Not fixing hold on global clock routing')
  none=$(count "$r1" 'Found no dangling wire to fix hold')
  bbic=$(count "$r1" 'is in BBIC region')
  preserved=$(count "$r1" 'not fixable in this partition')
  pr=$(count "$r1" 'not fixable by PR requirement')
  nosrc=$(count "$r1" 'No effective source')
  nopair=$(count "$r1" 'No partition owns both ends')
  limit=$(count "$r1" 'Seeing fanout limit')
  wires=$(sed -n 's/^\([0-9]*\) dangling wires were added to fix hold failures\.$/\1/p' "$out" | awk '{ s += $1 } END { print s + 0 }')
  left=$(count "$r2" '^Thread [0-9]*: Fixing hold slack of ')
  echo "== $name ($part): period $period ns, output delay $out_delay ns, fit ${fit_s} s"
  grep -E '^(Checking corner|Added [0-9]+ wires to fix this corner|[0-9]+ dangling wires were added|All hold|Some hold)' \
    "$out" | sed 's/^/   /'
  echo "   skipped: big $big, crossing $cross, global clock $global, no wire $none, BBIC parents $bbic," \
    "preserved $preserved, PR $pr, no effective source $nosrc, no partition pair $nopair; fan-out limits met $limit"
  printf '%-22s %6s %6s %7s %5s %5s %6s %7s %8s %8s\n' "$name" "$met" "$fixed" "$partly" "$big" "$none" "$wires" \
    "$left" "${before:-?}" "${after:-?}" >>"$summary"
  rm -rf "$off"
}

for c in cavlc ctrl int2float priority router; do run_case "$c"; done
echo "== all parasitic fixer cases on brisa_s1 (first round; worst hold ns)"
printf '%-22s %6s %6s %7s %5s %5s %6s %7s %8s %8s\n' case met fixed insuff big nowire wires left hold_b hold_a
cat "$summary"
