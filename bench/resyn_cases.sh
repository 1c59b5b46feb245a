#!/usr/bin/env bash
# Timing-driven resynthesis at scale: generated designs of 10 000 and
# 100 000 atoms on duskar_m1, each placed twice on fresh copies by
# `korvane_fit --stats --stop-after place`, without and with
# `--ini watm_resyn=on`. Prints per run the place stage's time and peak
# memory; with resynthesis also the interconnect delays set by the first
# analysis ("Set %d IC delays") per second of the time from the run's
# "RACAD is ON|OFF" line to that line (the timing netlist's build, its
# analysis and the delays: a lower bound of the rate; lines are stamped as
# they come, stdout line-buffered), the mapper's time and its merges, and
# the logic cells and depth before and after ("WATM stats"). The one-minute
# load average at the start and end of each run goes with its time: the
# annealing slows several times over on a machine shared beyond its cores,
# which a figure taken then must show.
#   resyn_cases.sh <bin-dir> <work-dir> [pattern]
# A case runs when its name (resyn_gen_<size>) matches the shell pattern
# (default: all).
set -u
bin=$1 work=$2 pattern=${3:-*}
. "$(dirname "$0")/lib.sh"
mkdir -p "$work"

# Lines carry a time stamp in front.
seconds() { awk '$0 ~ "^[0-9.]+ Stats: fdrgn_place .* s, peak memory" { s += $(NF-5) } END { printf "%.2f", s }' "$1"; }
peak() { awk '$0 ~ "^[0-9.]+ Stats: fdrgn_place .* s, peak memory" { m = $(NF-1) } END { print (m == "" ? "-" : m) }' "$1"; }

for size in 10k:10000 100k:100000; do
  name=resyn_gen_${size%%:*}
  case $name in $pattern) ;; *) continue ;; esac
  src=$work/src/$name
  gen_project "$name" "${size##*:}" duskar_m1 || continue
  for run in without with; do
    p=$work/$run/$name out=$work/$name.$run.out
    rm -rf "$p" && mkdir -p "$work/$run" && cp -r "$src" "$p"
    ini=(--ini debug_msg=on --ini debug_msg_level_SUITE=3)
    [ $run = with ] && ini+=(--ini watm_resyn=on)
    load0=$(cut -d' ' -f1 /proc/loadavg)
    stdbuf -oL "$bin/korvane_fit" --stats --stop-after place "${ini[@]}" "$p" 2>&1 |
      while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done >"$out"
    rc=${PIPESTATUS[0]}
    load1=$(cut -d' ' -f1 /proc/loadavg)
    rm -rf "$p"
    place=$(seconds "$out")
    echo "== $name (duskar_m1, $run resynthesis): exit $rc"
    printf '   place stage %s s (peak %s MiB; load average %s at start, %s at end, %s cores)\n' \
      "$place" "$(peak "$out")" "$load0" "$load1" "$(nproc)"
    if [ $run = with ]; then
      awk '/SYN_TAG: RACAD is (ON|OFF)/ { t0 = $1 } /Set [0-9]+ IC delays/ && !done { n = $3; t = $1 - t0; done = 1 }
        /watm: resynthesize took/ { m += $5 }
        END { printf "   IC delays set %d in %.3f s with the timing build and analysis (at least %s per second), mapper %.3f s\n",
                     n, t, (t > 0 ? sprintf("%.0f", n / t) : "-"), m }' "$out"
      grep -E 'watm: resynthesize type|WATM stats' "$out" | sed 's/^[0-9.]* /   /'
    fi
    [ $rc -eq 0 ] || tail -5 "$out" | sed 's/^/   | /'
  done
done
