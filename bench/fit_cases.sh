#!/usr/bin/env bash
# Whole fits as benchmarks: each case is one `korvane_fit --stats --check`
# process on a fresh project (the public EPFL circuits on their parts,
# synthetic designs of 1k to 100k atoms on duskar_m1), with intermediate
# snapshots on so that the check sees what placement and routing committed.
# Two more placement-only runs per case on fresh copies give the wirelength
# after the start (no annealing moves) and with five times the default
# annealing moves per atom; one more whole fit with the other start
# (suite_place_start) gives both starts' place time, wire and router rounds
# side by side.
# Placement alone, per start and per seed of KORVANE_CASE_SEEDS (default
# "1"; the starts' comparison takes "1 2 3 4 5 6"): `--stop-after place`
# runs timed as process CPU (user + sys, less that of a `--stop-after plan`
# run: the placement's own CPU, whatever else loads the machine) with their
# placement wirelength, and the mean over the seeds.
# Prints per case place and route time, wirelength after construction, after
# annealing and with five times the moves, routed wirelength, router
# iterations and expansions, peak memory; then one table of all cases and the
# time per tenfold size of the synthetic designs.
#   fit_cases.sh <bin-dir> <work-dir> <benchmarks-dir> [pattern]
# A case runs when its name (fit_<circuit>, fit_gen_<size>) matches the
# shell pattern (default: all). Each korvane_fit run stops after
# KORVANE_CASE_SECONDS (default 1800), so that a case whose routing does not
# converge ends the bench ("timed out") with its overuse per iteration.
set -u
bin=$1 work=$2 benchmarks=$3 pattern=${4:-*}
limit=${KORVANE_CASE_SECONDS:-1800}
seeds=${KORVANE_CASE_SEEDS:-1}
epfl=$benchmarks/epfl
# The placer's default moves per atom (suite_place_moves_per_atom) and its
# default start and the other one (suite_place_start).
moves=2000
start=analytic other=constructive
mkdir -p "$work"
summary=$work/summary.txt sizes=$work/sizes.txt
: >"$summary"
: >"$sizes"
starts=$work/starts.txt
: >"$starts"

# Seconds of the phase's "Stats:" lines, summed.
phase_seconds() { awk -v p="$2" '$0 ~ "^Stats: " p " .* s, peak memory" { s += $(NF-5) } END { printf "%.2f", s }' "$1"; }
# The last peak memory a "Stats:" line reports, in MiB.
peak_mib() { awk '/^Stats: .* s, peak memory/ { p = $(NF-1) } END { print p }' "$1"; }
# The wirelength the host prints after placement.
hpwl() { sed -n 's/^Stats: placement wirelength \([0-9]*\) .*/\1/p' "$1" | tail -1; }
# Process CPU (user + sys) that /usr/bin/time -f '%U %S' wrote.
cpu_seconds() { awk 'NF == 2 { s = $1 + $2 } END { printf "%.2f", s }' "$1" 2>/dev/null; }
# The mean of the numbers given ("?" without any).
mean() { echo "$@" | awk '{ for (k = 1; k <= NF; ++k) if ($k ~ /^-?[0-9.]+$/) { s += $k; ++n } } END { if (n) printf "%.2f", s / n; else print "?" }'; }
# Whether a is within 10 % of b.
within_10() { awk -v a="$1" -v b="$2" 'BEGIN { print (b > 0 && (a - b) / b <= 0.10 && (b - a) / b <= 0.10) ? "yes" : "no" }'; }

run_case() {
  local name=$1 part=$2 out rc
  shift 2
  case $name in $pattern) ;; *) return 0 ;; esac
  # The project, then a fresh copy of it for each run (same folder name).
  local src=$work/src/$name run
  rm -rf "$src"
  mkdir -p "$work/src"
  if ! "$@" --part "$part" "$src" >"$work/$name.gen" 2>&1; then
    echo "== $name ($part): project not made: $(cat "$work/$name.gen")"
    return 0
  fi
  echo "set_global_assignment -name ENABLE_INTERMEDIATE_SNAPSHOTS ON" >>"$src/$name.kqsf"
  for run in fit c x5 other; do
    rm -rf "${work:?}/$run/$name"
    mkdir -p "$work/$run"
    cp -r "$src" "$work/$run/$name"
  done
  out=$work/$name.out
  timeout "$limit" "$bin/korvane_fit" --stats --check "$work/fit/$name" >"$out" 2>&1
  rc=$?
  timeout "$limit" "$bin/korvane_fit" --stats --stop-after place --ini suite_place_moves_per_atom=0 "$work/c/$name" \
    >"$out.c" 2>&1
  timeout "$limit" "$bin/korvane_fit" --stats --stop-after place --ini suite_place_moves_per_atom=$((5 * moves)) \
    "$work/x5/$name" >"$out.x5" 2>&1
  timeout "$limit" "$bin/korvane_fit" --stats --check --ini suite_place_start=$other "$work/other/$name" >"$out.other" 2>&1
  for run in fit c x5 other; do rm -rf "${work:?}/$run/$name"; done
  # Placement alone per start and seed, its CPU less that of the run to
  # the end of planning.
  local plan_cpu st seed_no wires cpus summary_of_start w seed_lines=""
  rm -rf "${work:?}/p/$name"
  mkdir -p "$work/p"
  cp -r "$src" "$work/p/$name"
  /usr/bin/time -f '%U %S' -o "$out.plan.time" timeout "$limit" "$bin/korvane_fit" --stop-after plan "$work/p/$name" \
    >"$out.plan" 2>&1
  plan_cpu=$(cpu_seconds "$out.plan.time")
  for st in $start $other; do
    wires="" cpus=""
    for seed_no in $seeds; do
      rm -rf "${work:?}/p/$name"
      cp -r "$src" "$work/p/$name"
      /usr/bin/time -f '%U %S' -o "$out.$st.$seed_no.time" timeout "$limit" "$bin/korvane_fit" --stats \
        --stop-after place --ini suite_seed="$seed_no" --ini suite_place_start="$st" "$work/p/$name" \
        >"$out.$st.$seed_no" 2>&1
      w=$(hpwl "$out.$st.$seed_no")
      wires="$wires ${w:-?}"
      cpus="$cpus $(awk -v a="$(cpu_seconds "$out.$st.$seed_no.time")" -v b="$plan_cpu" 'BEGIN { printf "%.2f", a - b }')"
    done
    summary_of_start="$(mean $cpus) $(mean $wires)"
    [ "$st" = "$start" ] && local by_seed_d=$summary_of_start
    [ "$st" = "$other" ] && local by_seed_o=$summary_of_start
    seed_lines="$seed_lines$(printf '   %s start, seeds %s: placement CPU%s s (mean %s), wirelength%s (mean %s)' "$st" \
      "$seeds" "$cpus" "$(mean $cpus)" "$wires" "$(mean $wires)")
"
  done
  rm -rf "${work:?}/p/$name"

  local status=ok routed=yes
  [ $rc -eq 0 ] || status="exit $rc"
  [ $rc -eq 124 ] && status="timed out after $limit s"
  grep -q "^Fit check: failed" "$out" && status="$status, check failed"
  grep -q "^Router: iteration" "$out" || routed=no
  local atoms peak iterations overused expansions searches place place_c place_5 route h0 h1 h5 wl
  atoms=$(sed -n 's/^Design .*: \([0-9]*\) atoms.*/\1/p' "$out")
  peak=$(peak_mib "$out")
  place=$(phase_seconds "$out" fdrgn_place)
  place_c=$(phase_seconds "$out.c" fdrgn_place) place_5=$(phase_seconds "$out.x5" fdrgn_place)
  route=$(phase_seconds "$out" "fdrgn_(global_)?route")
  h0=$(hpwl "$out.c") h1=$(hpwl "$out") h5=$(hpwl "$out.x5")
  iterations=$(sed -n 's/^Router: iteration \([0-9]*\),.*/\1/p' "$out" | tail -1)
  overused=$(sed -n 's/^Router: iteration [0-9]*, \([0-9]*\) overused.*/\1/p' "$out" | tail -1)
  # Expansions per connection search, when the router reports them.
  expansions=$(grep -io 'expansions per [a-z]*[^,]*[0-9.]*' "$out" | grep -o '[0-9.]*$' | tail -1)
  # Seconds the route stage spent in its searches (the rest is set-up).
  searches=$(sed -n 's/^Stats: router .*, searches \([0-9.]*\) s$/\1/p' "$out" | tail -1)
  wl=$(sed -n 's/^Stats: routed wirelength \([0-9]*\) element(s), \([0-9]*\) tile(s)$/\1 \2/p' "$out" | tail -1)
  # (No routed snapshot after a router that ran: the routing failed.)
  [ "$routed" = yes ] || wl="not routed"
  [ -n "$wl" ] || wl="failed"
  echo "== $name ($part, ${atoms:-?} atoms): $status"
  printf '   place %s s (without annealing %s s, with five times the moves, %d per atom, %s s), route %s s (searches %s s), peak memory %s MiB\n' "$place" \
    "$place_c" $((5 * moves)) "$place_5" "$route" "${searches:-?}" "${peak:-?}"
  printf '   wirelength: start %s, annealed %s, %d moves per atom %s (annealed within 10 %%: %s)\n' \
    "${h0:-?}" "${h1:-?}" $((5 * moves)) "${h5:-?}" "$(within_10 "${h1:-0}" "${h5:-0}")"
  printf '   routed: %s; iterations %s, overused at the end %s, expansions per search %s\n' \
    "${wl:-?}" "${iterations:--}" "${overused:--}" "${expansions:--}"
  # The overuse after each iteration: whether the negotiation is settling.
  sed -n 's/^Router: iteration [0-9]*, \([0-9]*\) overused.*/\1/p' "$out" | tr '\n' ' ' |
    sed 's/^./   overused per iteration: &/; s/ $/\n/'
  # Whatever the router reports by element kind (overuse when it does not converge).
  grep -iE 'overuse.* by (element )?kind|^Router: .*kind' "$out" | sed 's/^/   /'
  [ $rc -eq 0 ] || tail -5 "$out" | sed 's/^/   | /'
  printf '%-16s %-10s %7s %-22s %8s %8s %10s %10s %10s %4s %18s %5s %8s %8s\n' "$name" "$part" "${atoms:-?}" \
    "$status" "$place" "$([ "$routed" = yes ] && echo "$route" || echo -)" "${h0:-?}" "${h1:-?}" "${h5:-?}" \
    "$(within_10 "${h1:-0}" "${h5:-0}")" "$([ "$routed" = yes ] && echo "${wl:-?}" | tr ' ' '/' || echo -)" "${iterations:--}" "${expansions:--}" \
    "${peak:-?}" >>"$summary"
  # Both starts side by side: place time, wire (placed and routed tiles), router rounds.
  local place_o h_o wl_o iterations_o
  place_o=$(phase_seconds "$out.other" fdrgn_place) h_o=$(hpwl "$out.other")
  wl_o=$(sed -n 's/^Stats: routed wirelength [0-9]* element(s), \([0-9]*\) tile(s)$/\1/p' "$out.other" | tail -1)
  iterations_o=$(sed -n 's/^Router: iteration \([0-9]*\),.*/\1/p' "$out.other" | tail -1)
  printf '   %s start: place %s s, wirelength %s, routed %s tiles, iterations %s\n' "$other" "$place_o" "${h_o:-?}" \
    "${wl_o:-?}" "${iterations_o:--}"
  printf '%s' "$seed_lines"
  printf '%-16s %8s %8s %8s %8s %10s %10s %10s %10s %5s %5s\n' "$name" "$place" "$place_o" ${by_seed_d%% *} \
    ${by_seed_o%% *} ${by_seed_d##* } ${by_seed_o##* } "$(echo "$wl" | awk '{print $NF}')" "${wl_o:-?}" \
    "${iterations:--}" "${iterations_o:--}" >>"$starts"
  case $name in
    fit_gen_*) echo "${atoms:-0} $place $place_c $([ "$routed" = yes ] && echo "$route" || echo -)" >>"$sizes" ;;
  esac
  return 0
}

if [ -d "$epfl" ]; then
  for circuit in adder dec i2c; do
    run_case "fit_$circuit" duskar_m1 "$bin/korvane_gen" project --blif "$epfl/$circuit.blif"
  done
  for circuit in cavlc ctrl int2float priority router; do
    run_case "fit_$circuit" duskar_s1 "$bin/korvane_gen" project --blif "$epfl/$circuit.blif"
  done
else
  echo "== fit_<EPFL circuits>: skipped, $epfl not found"
fi
for size in 1k:1000 3k:3000 10k:10000 30k:30000 100k:100000; do
  run_case "fit_gen_${size%%:*}" duskar_m1 "$bin/korvane_gen" design --atoms "${size##*:}" --seed 1
done
# DSP merging: 300 MACs on duskar_m1's 264 DSP locations fit only merged.
run_case fit_macs_10k duskar_m1 "$bin/korvane_gen" design --atoms 10000 --seed 1 --macs 300

[ -s "$summary" ] || exit 0
echo
echo "== all cases (wirelength in tiles: c = construction, a = annealed, 5x = five times the moves; routed = elements/tiles)"
printf '%-16s %-10s %7s %-22s %8s %8s %10s %10s %10s %4s %18s %5s %8s %8s\n' case part atoms status place_s route_s \
  hpwl_c hpwl_a hpwl_5x 10% routed iter exp/srch peak_MiB
cat "$summary"
echo
echo "== starts side by side ($start = d, the default; $other = o): place s of the whole fit (wall), placement CPU s and"
echo "   placement wirelength (means over seeds $seeds, placement alone), routed tiles and router iterations (whole fit)"
printf '%-16s %8s %8s %8s %8s %10s %10s %10s %10s %5s %5s\n' case place_d place_o cpu_d cpu_o hpwl_d hpwl_o routed_d \
  routed_o it_d it_o
cat "$starts"
# Time per tenfold size: each synthetic size against the one a tenth of it.
echo
echo "== time per tenfold size (synthetic designs on duskar_m1; n log n gives about 11.5x from 1k to 10k)"
# (The synthetic designs have a few atoms more than asked for, so sizes
# pair by their rounded thousands.)
awk 'function ratio(a, b) { return (a != "-" && b != "-" && b > 0) ? sprintf("%.1fx", a / b) : "-" }
  { k = int($1 / 1000 + 0.5); atoms[k] = $1; place[k] = $2; constructive[k] = $3; route[k] = $4 }
  END {
    for (k in place) if ((k / 10) in place) {
      s = k / 10
      printf "%7d -> %7d atoms: place %s (without annealing %s), route %s\n", atoms[s], atoms[k], ratio(place[k], place[s]),
        ratio(constructive[k], constructive[s]), ratio(route[k], route[s])
    }
  }' "$sizes" | sort -n
