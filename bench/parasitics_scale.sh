#!/usr/bin/env bash
# The parasitic hold fixer as a benchmark: each case makes a generated design
# on duskar_m1 (size in atoms), fits it with korvane_fit with the fixer of the
# post-finalize operations off, then runs parasitics_phases on the final
# snapshot, one process per run: with 1, 2 and 8 workers, once with the
# defaults and once forced with the failure limit above the edge count (every
# timed connection asks the annotator). Per run: the whole call, the parallel
# searches ("Find parasitic wires"), the speed-up of the search over one
# worker, the incremental timing update ("Incremental DAT"), the wires, the
# routing hash (the same for every worker count) and the peak memory.
#   parasitics_scale.sh <bin-dir> <work-dir> [pattern] [sizes]
# A case runs when its name (parasitics_gen_<size>) matches the shell pattern
# (default: all); sizes is a list of atom counts (default "1000 3000 100000").
set -u
bin=$1 work=$2 pattern=${3:-*} sizes=${4:-1000 3000 100000}
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"
mkdir -p "$work"
summary=$work/summary.txt
: >"$summary"
echo "== parasitic hold fixer at scale on $(nproc) cores (load: $(cut -d' ' -f1-3 /proc/loadavg))"

field() { sed -n "$2" "$1" | head -1; }

run_case() {
  local atoms=$1 part=duskar_m1
  local name=parasitics_gen_$atoms dir=$work/src/parasitics_gen_$atoms
  case $name in $pattern) ;; *) return 0 ;; esac
  gen_project "$name" "$atoms" "$part" || return 0
  local start=$SECONDS
  if ! "$bin/korvane_fit" --ini fit_finalize_runs_parasitics_hold_fixing=off "$dir" >"$work/$name.fit" 2>&1; then
    echo "== $name ($part): fit failed: $(tail -3 "$work/$name.fit")"
    return 0
  fi
  echo "== $name ($part; fitted in $((SECONDS - start)) s)"
  local mode workers out base call search dat wires hash peak speedup limit
  for mode in off on; do
    base=""
    for workers in 1 2 8; do
      out=$work/$name.$mode.$workers.out
      # Forced: a limit above any edge count.
      limit=()
      [ "$mode" = on ] && limit=(2000000000)
      /usr/bin/time -f "Parasitics: process %e s, peak memory %M KiB" \
        "$bin/parasitics_phases" "$dir" "$workers" "$mode" "${limit[@]}" >"$out" 2>&1
      sed 's/^/   /' "$out"
      call=$(field "$out" 's/^Parasitics: call \([0-9.]*\) s.*/\1/p')
      search=$(field "$out" 's/.*, search \([0-9.]*\) s.*/\1/p')
      dat=$(field "$out" 's/.*incremental timing \([0-9.]*\) s.*/\1/p')
      wires=$(field "$out" 's/^Parasitics: wires \([0-9]*\),.*/\1/p')
      hash=$(field "$out" 's/.*routing hash \([0-9a-f]*\),.*/\1/p')
      peak=$(field "$out" 's/^Parasitics: process .* peak memory \([0-9]*\) KiB/\1/p')
      [ -z "$base" ] && base=${search:-0}
      speedup=$(awk -v b="$base" -v s="${search:-0}" 'BEGIN { if (s > 0) printf "%.2f", b / s; else print "?" }')
      printf '%-22s %-5s %3s %9s %9s %7s %7s %8s %-16s %7s\n' "$name" "$mode" "$workers" "${call:-?}" \
        "${search:-?}" "$speedup" "${dat:-?}" "${wires:-?}" "${hash:-?}" "$(( ${peak:-0} / 1024 ))" >>"$summary"
    done
  done
  rm -rf "$dir"
}

for atoms in $sizes; do run_case "$atoms"; done

[ -s "$summary" ] || exit 0
echo
echo "== all parasitic fixer cases (force off/on; s; peak MiB)"
printf '%-22s %-5s %3s %9s %9s %7s %7s %8s %-16s %7s\n' case force thr call_s search_s speedup dat_s wires routing_hash peak
cat "$summary"
