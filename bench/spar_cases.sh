#!/usr/bin/env bash
# Post-route hold repair (test_route_hold_fixup) on the EPFL circuits: each
# case makes a project with korvane_gen (brisa_s1 where the circuit's pins
# fit, else duskar_m1), constrains it with a virtual clock (input delay 0 on
# every input, a negative output delay on every output, so that the short
# input-to-output paths miss hold), fits it with no SPaR iteration and
# without the post-finalize parasitic hold fixer (which would repair these
# misses of less than 200 ps before SPaR sees them), then
# loads its final snapshot in one korvane_sh process and runs the repair
# with SPaR's debug lines on.
# The output delay and period: a first fit with output delay 0 and a 20 ns
# period gives the shortest input-to-output path (its worst hold slack) and
# the longest (20 ns less its worst setup slack); the case's output delay
# is the shortest plus 0.15 ns, negated, so that the shortest paths miss
# hold by about 150 ps, and its period the longest plus 5 ns (at least
# 20 ns), so that setup keeps a margin that SPaR's detours must respect.
# Prints per case the hold-failing connections (SPaR's count at its first
# iteration), the worst hold and setup slack before and after (over all
# corners), the iterations, SPaR's time and the shell's peak memory; then
# the time of each SPaR phase from a second pass on the same snapshot
# (spar_phases: its profiling scopes, summed over the iterations); then a
# table of all cases.
#   spar_cases.sh <bin-dir> <work-dir> <benchmarks-dir> [pattern]
# A case runs when its name (spar_<circuit>) matches the shell pattern.
set -u
bin=$1 work=$2/spar benchmarks=$3 pattern=${4:-*}
epfl=$benchmarks/epfl
fit_ini=(--ini fdrgn_spar_num_iter=0 --ini fit_finalize_runs_parasitics_hold_fixing=off)
mkdir -p "$work"
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"
summary=$work/summary.txt
: >"$summary"

# The worst slack (ns, over all corners) of the panel printed after the line
# "<label> <kind>" in korvane_sh's output $1.
worst() {
  awk -v tag="$2 $3" '/^(before|after) (hold|setup)$/ { on = $0 == tag }
    on && /^; [^;]*; [^;]*; -?[0-9.]+ / { split($0, f, ";"); v = f[4] + 0; if (w == "" || v < w) w = v }
    END { if (w == "") print "?"; else printf "%.3f\n", w }' "$1"
}


run_case() {
  local circuit=$1 part=$2
  local name=spar_$circuit dir=$work/$circuit
  case $name in $pattern) ;; *) return 0 ;; esac
  local blif=$epfl/$circuit.blif
  if [ ! -f "$blif" ]; then
    echo "== $name: skipped ($blif not found)"
    return 0
  fi
  # The project's folder names its revision: the calibration copy sits in
  # a folder of the same name elsewhere.
  local cal=$work/cal/$circuit
  rm -rf "$dir" "$cal"
  # Calibration: output delay 0.
  "$bin/korvane_gen" project --blif "$blif" --part "$part" "$cal" >/dev/null 2>&1 || {
    echo "== $name: project not made"
    return 0
  }
  write_min_delay_sdc "$blif" 0.0 "$cal/$circuit.sdc" 20.0
  "$bin/korvane_fit" "${fit_ini[@]}" "$cal" >"$work/$name.cal.out" 2>&1 || {
    echo "== $name: calibration fit failed: $(tail -3 "$work/$name.cal.out")"
    return 0
  }
  local slacks=$cal/output_files/$circuit.fit.summary
  local shortest setup
  shortest=$(sed -n 's/.*: setup -\{0,1\}[0-9.]*, hold \(-\{0,1\}[0-9.]*\)$/\1/p' "$slacks" | sort -g | head -1)
  setup=$(sed -n 's/.*: setup \(-\{0,1\}[0-9.]*\), hold -\{0,1\}[0-9.]*$/\1/p' "$slacks" | sort -g | head -1)
  local out_delay period
  out_delay=$(awk -v s="${shortest:-0}" 'BEGIN { printf "%.3f", -(s + 0.15) }')
  period=$(awk -v s="${setup:-0}" 'BEGIN { p = int(20 - s + 5.999); if (p < 20) p = 20; printf "%.1f", p }')
  rm -rf "$cal"

  "$bin/korvane_gen" project --blif "$blif" --part "$part" "$dir" >/dev/null 2>&1
  write_min_delay_sdc "$blif" "$out_delay" "$dir/$circuit.sdc" "$period"
  local t0=$SECONDS
  "$bin/korvane_fit" "${fit_ini[@]}" "$dir" >"$work/$name.fit.out" 2>&1 || {
    echo "== $name: fit failed: $(tail -3 "$work/$name.fit.out")"
    return 0
  }
  local fit_s=$((SECONDS - t0))
  cat >"$work/$name.tcl" <<'EOF'
project_open [lindex $argv 0]
load_package eco_fitter
create_fitter_netlist -stage finalize -snapshot final
# The panel goes to the process's stdout, the label through Tcl's (stdio
# runs line-buffered, see below).
proc panels {label} {
    foreach kind {hold setup} {
        puts "$label $kind"
        flush stdout
        create_timing_summary -$kind -stdout
    }
}
panels before
set t [clock microseconds]
set code [catch {test_route_hold_fixup} msg]
puts "SPaR: [expr {([clock microseconds] - $t) / 1e6}] s, code $code $msg"
flush stdout
panels after
EOF
  # stdio line-buffered: the debug lines and Tcl's own output do not cut
  # into each other's lines.
  KORVANE_INI="debug_msg=on;fdrgn_spar_debug=on" /usr/bin/time -f "Shell: peak memory %M KiB" \
    stdbuf -oL "$bin/korvane_sh" "$work/$name.tcl" "$dir" >"$work/$name.out" 2>&1
  local spar_s failing iters hb ha sb sa peak
  spar_s=$(sed -n 's/^SPaR: \([0-9.]*\) s.*/\1/p' "$work/$name.out")
  failing=$(sed -n 's/.*IRSPAR Failing hold new\/total: [0-9]*\/\([0-9]*\).*/\1/p' "$work/$name.out" | head -1)
  iters=$(grep -c "IRSPAR iteration [0-9]" "$work/$name.out")
  hb=$(worst "$work/$name.out" before hold) ha=$(worst "$work/$name.out" after hold)
  sb=$(worst "$work/$name.out" before setup) sa=$(worst "$work/$name.out" after setup)
  peak=$(sed -n 's/^Shell: peak memory \([0-9]*\) KiB/\1/p' "$work/$name.out")
  echo "== $name ($part): period $period ns, output delay $out_delay ns, fit ${fit_s} s"
  sed -n 's/^SPaR: /   SPaR: /p' "$work/$name.out"
  grep -E "IRSPAR (iteration|Failing|hold clean|Re-routing)|VCM implement result|Maximum number" "$work/$name.out" |
    sed 's/^/   /' | head -20
  # The shell committed nothing: the same final snapshot, SPaR once more,
  # timed per phase.
  if [ -x "$bin/spar_phases" ]; then
    "$bin/spar_phases" "$dir" >"$work/$name.phases" 2>&1 || echo "   spar_phases failed: $(tail -1 "$work/$name.phases")"
    sed 's/^/   /' "$work/$name.phases"
  fi
  printf '%-16s %-10s %7s %8s %8s %8s %8s %5s %8s %7s\n' "$name" "$part" "${failing:-0}" "${hb:-?}" "${ha:-?}" \
    "${sb:-?}" "${sa:-?}" "$iters" "${spar_s:-?}" "$(( ${peak:-0} / 1024 ))" >>"$summary"
}

for c in cavlc ctrl int2float priority router; do run_case "$c" brisa_s1; done
for c in adder dec i2c; do run_case "$c" duskar_m1; done
echo "== all SPaR cases (worst over the corners; ns, s, MiB)"
printf '%-16s %-10s %7s %8s %8s %8s %8s %5s %8s %7s\n' case part failing hold_b hold_a setup_b setup_a iter spar_s peak
cat "$summary"
