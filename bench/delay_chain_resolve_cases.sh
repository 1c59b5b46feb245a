#!/usr/bin/env bash
# The slack-driven delay-chain resolution (step 8) as a benchmark: each case
# makes a project with the resolution's option 907 on, fits it with
# korvane_fit up to routing (generated designs that do not route are timed
# placed) and runs delay_chain_resolve on that snapshot: the EPFL circuits
# cavlc, ctrl, int2float, priority and router with registered I/O on
# duskar_s1 and brisa_s1, generated designs of 10 000 and 100 000 atoms on
# duskar_m1. Prints per case the part times, counts, peak memory and the
# clocks' worst slacks before and after.
#   delay_chain_resolve_cases.sh <bin-dir> <work-dir> <benchmarks-dir> [pattern]
# A case runs when its name (resolve_<circuit>_<part>, resolve_gen_<size>)
# matches the shell pattern (default: all).
set -u
bin=$1 work=$2/delay-chain-resolve benchmarks=$3 pattern=${4:-*}
epfl=$benchmarks/epfl
mkdir -p "$work"

run_case() {
  local name=$1 part=$2
  local dir=$work/$name
  shift 2
  case $name in $pattern) ;; *) return 0 ;; esac
  rm -rf "$dir"
  if ! "$@" --part "$part" "$dir" >"$work/$name.gen" 2>&1; then
    echo "== $name ($part): project not made: $(cat "$work/$name.gen")"
    return 0
  fi
  local qsf
  qsf=$(ls "$dir"/*.kqsf | head -1)
  echo "set_global_assignment -name #907 ON" >>"$qsf"
  local snapshot=routed start=$SECONDS
  if ! "$bin/korvane_fit" --stop-after route "$dir" >"$work/$name.fit" 2>&1; then
    snapshot=placed
    if [ ! -f "$dir/db/$(basename "$qsf" .kqsf)/placed/design.json" ]; then
      echo "== $name ($part): fit failed: $(tail -1 "$work/$name.fit")"
      return 0
    fi
  fi
  local fit_s=$((SECONDS - start)) out=$work/$name.out
  if ! "$bin/delay_chain_resolve" "$dir" "$snapshot" >"$out" 2>&1; then
    echo "== $name ($part): $(tail -1 "$out")"
    return 0
  fi
  echo "== $name ($part; $snapshot; fit ${fit_s} s)"
  sed 's/^/   /' "$out"
  rm -rf "$dir"
}

if [ -d "$epfl" ]; then
  for part in duskar_s1 brisa_s1; do
    for circuit in cavlc ctrl int2float priority router; do
      run_case "resolve_${circuit}_$part" "$part" "$bin/korvane_gen" project --blif "$epfl/$circuit.blif" --register-io
    done
  done
else
  echo "== resolve_<EPFL circuits>: skipped, $epfl not found"
fi
run_case resolve_gen_10k duskar_m1 "$bin/korvane_gen" design --atoms 10000 --seed 1
run_case resolve_gen_100k duskar_m1 "$bin/korvane_gen" design --atoms 100000 --seed 1
