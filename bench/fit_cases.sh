#!/usr/bin/env bash
# Whole fits as benchmarks: each case is one `korvane_fit --stats --check`
# process on a fresh project (the public EPFL circuits on their parts,
# synthetic designs of 1k to 100k atoms on duskar_m1), with intermediate
# snapshots on so that the check sees what placement and routing committed.
# Prints per case place and route time, peak memory and the figures the
# placer and router print.
#   fit_cases.sh <bin-dir> <work-dir> <benchmarks-dir> [pattern]
# A case runs when its name (fit_<circuit>, fit_gen_<size>) matches the
# shell pattern (default: all).
set -u
bin=$1 work=$2 benchmarks=$3 pattern=${4:-*}
epfl=$benchmarks/epfl
mkdir -p "$work"

# Seconds of the phase's "Stats:" lines, summed.
phase_seconds() { awk -v p="$2" '$0 ~ "^Stats: " p " " { s += $(NF-5) } END { printf "%.2f", s }' "$1"; }

run_case() {
  local name=$1 part=$2 out rc
  shift 2
  case $name in $pattern) ;; *) return 0 ;; esac
  local dir=$work/$name
  rm -rf "$dir"
  if ! "$@" --part "$part" "$dir" >"$work/$name.gen" 2>&1; then
    echo "== $name ($part): project not made: $(cat "$work/$name.gen")"
    return 0
  fi
  echo "set_global_assignment -name ENABLE_INTERMEDIATE_SNAPSHOTS ON" >>"$dir/$name.kqsf"
  out=$work/$name.out
  "$bin/korvane_fit" --stats --check "$dir" >"$out" 2>&1
  rc=$?
  local status=ok
  [ $rc -eq 0 ] || status="exit $rc"
  grep -q "^Fit check: failed" "$out" && status="$status, check failed"
  local atoms peak iterations
  atoms=$(sed -n 's/^Design .*: \([0-9]*\) atoms.*/\1/p' "$out")
  peak=$(awk '/^Stats: / { p = $(NF-1) } END { print p }' "$out")
  iterations=$(sed -n 's/^Router: iteration \([0-9]*\),.*/\1/p' "$out" | tail -1)
  echo "== $name ($part, ${atoms:-?} atoms): $status"
  printf '   place %s s, route %s s, peak memory %s MiB, router iterations %s\n' \
    "$(phase_seconds "$out" fdrgn_place)" "$(phase_seconds "$out" "fdrgn_(global_)?route")" "${peak:-?}" \
    "${iterations:--}"
  # Whatever figures the placer and router report (wirelength, expansions).
  grep -iE 'hpwl|wirelength|expansion' "$out" | sed 's/^/   /'
  [ $rc -eq 0 ] || tail -5 "$out" | sed 's/^/   | /'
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
