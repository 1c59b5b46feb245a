#!/usr/bin/env bash
# The ECO design's load and check as benchmarks: each case makes a fresh
# project, fits it with korvane_fit (the EPFL circuits on their parts to the
# end; a generated 100 000-atom design on duskar_m1 stopped after placement,
# loaded as `eco load_design placed`), then one korvane_sh process times
# `eco load_design` (name lookup included) and `eco check_netlist_and_placement`.
# Prints per case both times, peak memory and the name lookup's bytes per
# atom (from its debug line at FTCL level 3); then one table.
#   eco_cases.sh <bin-dir> <work-dir> <benchmarks-dir> [pattern]
# A case runs when its name (eco_<circuit>, eco_gen_100k) matches the shell
# pattern (default: all).
set -u
bin=$1 work=$2/eco benchmarks=$3 pattern=${4:-*}
here=$(cd "$(dirname "$0")" && pwd)
epfl=$benchmarks/epfl
mkdir -p "$work"
summary=$work/summary.txt
: >"$summary"

field() { sed -n "$2" "$1" | head -1; }

run_case() {
  local name=$1 part=$2 stop=$3 snapshot=$4
  local dir=$work/$name
  shift 4
  case $name in $pattern) ;; *) return 0 ;; esac
  rm -rf "$dir"
  if ! "$@" --part "$part" "$dir" >"$work/$name.gen" 2>&1; then
    echo "== $name ($part): project not made: $(cat "$work/$name.gen")"
    return 0
  fi
  local stop_args=()
  [ "$stop" != final ] && stop_args=(--stop-after "$stop")
  if ! "$bin/korvane_fit" "${stop_args[@]}" "$dir" >"$work/$name.fit" 2>&1; then
    echo "== $name ($part): fit failed: $(tail -1 "$work/$name.fit")"
    return 0
  fi
  local out=$work/$name.out
  KORVANE_INI="debug_msg=on;debug_msg_level=0;debug_msg_level_FTCL=3" \
    /usr/bin/time -f "Eco: process %e s, peak memory %M KiB" \
    "$bin/korvane_sh" "$here/eco_phases.tcl" "$dir" $snapshot >"$out" 2>&1
  echo "== $name ($part; fitted to $stop)"
  grep '^Eco: \|^Design has\|^Name lookup' "$out" | sed 's/^/   /'
  local load check peak bytes atoms
  load=$(field "$out" 's/^Eco: load \([0-9.]*\) s.*/\1/p')
  check=$(field "$out" 's/^Eco: load [0-9.]* s, check \([0-9.]*\) s.*/\1/p')
  peak=$(field "$out" 's/^Eco: process .* peak memory \([0-9]*\) KiB/\1/p')
  bytes=$(field "$out" 's/^Name lookup: \([0-9]*\) bytes for \([0-9]*\) atoms.*/\1/p')
  atoms=$(field "$out" 's/^Name lookup: [0-9]* bytes for \([0-9]*\) atoms.*/\1/p')
  local per_atom=?
  [ -n "$bytes" ] && [ "${atoms:-0}" -gt 0 ] && per_atom=$(awk -v b="$bytes" -v a="$atoms" 'BEGIN { printf "%.1f", b / a }')
  printf '%-16s %-10s %9s %8s %8s %9s %8s\n' "$name" "$part" "${atoms:-?}" "${load:-?}" "${check:-?}" "$per_atom" \
    "$(( ${peak:-0} / 1024 ))" >>"$summary"
  rm -rf "$dir"
}

if [ -d "$epfl" ]; then
  for circuit in adder dec i2c; do
    run_case "eco_$circuit" duskar_m1 final "" "$bin/korvane_gen" project --blif "$epfl/$circuit.blif"
  done
  for circuit in cavlc ctrl int2float priority router; do
    run_case "eco_$circuit" duskar_s1 final "" "$bin/korvane_gen" project --blif "$epfl/$circuit.blif"
  done
else
  echo "== eco_<EPFL circuits>: skipped, $epfl not found"
fi
run_case eco_gen_100k duskar_m1 place placed "$bin/korvane_gen" design --atoms 100000 --seed 1

echo "== eco summary"
printf '%-16s %-10s %9s %8s %8s %9s %8s\n' case part atoms "load s" "check s" "B/atom" "peak MiB"
cat "$summary"
