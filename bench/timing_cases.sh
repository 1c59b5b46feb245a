#!/usr/bin/env bash
# The timing netlist's build and the setup and hold analysis as benchmarks:
# each case makes a fresh project, fits it with korvane_fit up to the stage
# whose delays it times, then runs timing_phases on the committed snapshot
# (one process): the routed EPFL circuits on their parts, generated designs
# of 10 000 and 100 000 atoms on duskar_m1 placed but not routed (random
# designs do not route yet), and 1 000 000 atoms on duskar_xl (placed by
# the start alone, without the refinement's moves, or unplaced when that
# placement fails).
# Prints per case the phase times (all corners, each corner alone), bytes
# per node and edge against the budgets, peak memory; then one table and
# the time per tenfold size.
#   timing_cases.sh <bin-dir> <work-dir> <benchmarks-dir> [pattern]
# A case runs when its name (timing_<circuit>, timing_gen_<size>) matches the
# shell pattern (default: all).
set -u
bin=$1 work=$2/timing benchmarks=$3 pattern=${4:-*}
epfl=$benchmarks/epfl
mkdir -p "$work"
summary=$work/summary.txt
: >"$summary"

field() { sed -n "$2" "$1" | head -1; }

run_case() {
  local name=$1 part=$2 stop=$3
  local dir=$work/$name
  shift 3
  case $name in $pattern) ;; *) return 0 ;; esac
  rm -rf "$dir"
  if ! "$@" --part "$part" "$dir" >"$work/$name.gen" 2>&1; then
    echo "== $name ($part): project not made: $(cat "$work/$name.gen")"
    return 0
  fi
  local delays=routed
  case $stop in
    place) delays="placed, unrouted" ;;
    place0) delays="placed without refinement, unrouted" ;;
  esac
  local fit_s=-
  if [ "$stop" != none ]; then
    local start=$SECONDS ini=()
    [ "$stop" = place0 ] && ini=(--ini suite_place_moves_per_atom=0)
    if ! "$bin/korvane_fit" --stop-after "${stop%0}" "${ini[@]}" "$dir" >"$work/$name.fit" 2>&1; then
      delays="unplaced (the fit up to ${stop%0} failed: $(tail -1 "$work/$name.fit"))"
      rm -rf "$dir" && "$@" --part "$part" "$dir" >/dev/null 2>&1
    fi
    fit_s=$((SECONDS - start))
  fi
  local out=$work/$name.out
  /usr/bin/time -f "Timing: process %e s, peak memory %M KiB" "$bin/timing_phases" "$dir" >"$out" 2>&1
  echo "== $name ($part; delays: $delays; fit to ${stop%0} ${fit_s} s)"
  sed 's/^/   /' "$out"
  local nodes edges build analysis node_b edge_b peak
  nodes=$(field "$out" 's/^Timing: \([0-9]*\) nodes.*/\1/p')
  edges=$(field "$out" 's/^Timing: [0-9]* nodes, \([0-9]*\) edges.*/\1/p')
  build=$(field "$out" 's/^Timing: build \([0-9.]*\) s.*/\1/p')
  analysis=$(field "$out" 's/^Timing: build [0-9.]* s, analysis \([0-9.]*\) s.*/\1/p')
  node_b=$(field "$out" 's/^Timing: bytes per node \([0-9.]*\).*/\1/p')
  edge_b=$(field "$out" 's/.*per edge \([0-9.]* + [0-9.]*\) per corner.*/\1/p' | tr -d ' ')
  peak=$(field "$out" 's/^Timing: process .* peak memory \([0-9]*\) KiB/\1/p')
  printf '%-18s %-10s %9s %9s %8s %8s %7s %9s %8s\n' "$name" "$part" "${nodes:-?}" "${edges:-?}" "${build:-?}" \
    "${analysis:-?}" "${node_b:-?}" "${edge_b:-?}" "$(( ${peak:-0} / 1024 ))" >>"$summary"
  rm -rf "$dir"
}

if [ -d "$epfl" ]; then
  for circuit in adder dec i2c; do
    run_case "timing_$circuit" duskar_m1 route "$bin/korvane_gen" project --blif "$epfl/$circuit.blif"
  done
  for circuit in cavlc ctrl int2float priority router; do
    run_case "timing_$circuit" duskar_s1 route "$bin/korvane_gen" project --blif "$epfl/$circuit.blif"
  done
else
  echo "== timing_<EPFL circuits>: skipped, $epfl not found"
fi
run_case timing_gen_10k duskar_m1 place "$bin/korvane_gen" design --atoms 10000 --seed 1
run_case timing_gen_100k duskar_m1 place "$bin/korvane_gen" design --atoms 100000 --seed 1
run_case timing_gen_1m duskar_xl place0 "$bin/korvane_gen" design --atoms 1000000 --seed 1

[ -s "$summary" ] || exit 0
echo
echo "== all timing cases (build and analysis over all corners, s; bytes per node, per edge + per corner; peak MiB)"
printf '%-18s %-10s %9s %9s %8s %8s %7s %9s %8s\n' case part nodes edges build_s sta_s node_B edge_B peak
cat "$summary"
echo
echo "== time per tenfold size (generated designs; linear gives 10x)"
awk '$1 ~ /^timing_gen_/ { n[$1] = $3; b[$1] = $5; a[$1] = $6 }
  END {
    split("timing_gen_10k timing_gen_100k timing_gen_1m", s, " ")
    for (i = 1; i < 3; i++) if ((s[i] in n) && (s[i+1] in n) && b[s[i]] > 0 && a[s[i]] > 0)
      printf "%s -> %s: nodes %.1fx, build %.1fx, analysis %.1fx\n", s[i], s[i+1], n[s[i+1]] / n[s[i]],
        b[s[i+1]] / b[s[i]], a[s[i+1]] / a[s[i]]
  }' "$summary"
