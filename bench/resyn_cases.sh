#!/usr/bin/env bash
# Timing-driven resynthesis at scale: generated designs of 10 000 and
# 100 000 atoms on duskar_m1, each placed twice on fresh copies by
# `korvane_fit --stats --stop-after place`, without and with
# `--ini watm_resyn=on`. Prints per run the place stage's time and peak
# memory; with resynthesis also the interconnect delays set (the debug
# lines "Set %d IC delays", summed over the run's analyses) per second of
# the resynthesis overhead (the place stage's time above the run without,
# less the mapper's own time), the mapper's time and its merges, and the
# logic cells and depth before and after ("WATM stats").
#   resyn_cases.sh <bin-dir> <work-dir> [pattern]
# A case runs when its name (resyn_gen_<size>) matches the shell pattern
# (default: all).
set -u
bin=$1 work=$2 pattern=${3:-*}
mkdir -p "$work"

seconds() { awk '$0 ~ "^Stats: fdrgn_place .* s, peak memory" { s += $(NF-5) } END { printf "%.2f", s }' "$1"; }
peak() { awk '$0 ~ "^Stats: fdrgn_place .* s, peak memory" { m = $(NF-1) } END { print (m == "" ? "-" : m) }' "$1"; }

for size in 10k:10000 100k:100000; do
  name=resyn_gen_${size%%:*}
  case $name in $pattern) ;; *) continue ;; esac
  src=$work/src/$name
  rm -rf "$src"
  if ! "$bin/korvane_gen" design --atoms "${size##*:}" --seed 1 --part duskar_m1 "$src" >"$work/$name.gen" 2>&1; then
    echo "== $name (duskar_m1): project not made: $(cat "$work/$name.gen")"
    continue
  fi
  base=""
  for run in without with; do
    p=$work/$run/$name out=$work/$name.$run.out
    rm -rf "$p" && mkdir -p "$work/$run" && cp -r "$src" "$p"
    ini=(--ini debug_msg=on --ini debug_msg_level_SUITE=3)
    [ $run = with ] && ini+=(--ini watm_resyn=on)
    "$bin/korvane_fit" --stats --stop-after place "${ini[@]}" "$p" >"$out" 2>&1
    rc=$?
    rm -rf "$p"
    place=$(seconds "$out")
    echo "== $name (duskar_m1, $run resynthesis): exit $rc"
    printf '   place stage %s s (peak %s MiB)\n' "$place" "$(peak "$out")"
    if [ $run = with ]; then
      delays=$(grep -o 'Set [0-9]* IC delays' "$out" | awk '{ s += $2 } END { print s + 0 }')
      mapper=$(grep -o 'watm: resynthesize took [0-9.]* s' "$out" | awk '{ s += $4 } END { printf "%.3f", s }')
      awk -v d="$delays" -v a="$place" -v b="$base" -v m="$mapper" 'BEGIN {
        o = a - b - m; printf "   IC delays set %d (%s per second of the %.2f s overhead), mapper %s s\n", d, (o > 0 ? sprintf("%.0f", d / o) : "-"), o, m }'
      grep -E 'watm: resynthesize type|WATM stats' "$out" | sed 's/^.*\(watm: \|WATM stats\)/   \1/'
    else
      base=$place
    fi
    [ $rc -eq 0 ] || tail -5 "$out" | sed 's/^/   | /'
  done
done
