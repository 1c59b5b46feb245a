#!/usr/bin/env bash
# The normal against the physical DSP merge end to end: korvane_gen's
# duskar_m1 design of 10 000 atoms with 300 MACs (more than the part's 264
# DSP locations), one `korvane_fit --stats --check` each, the physical one
# with use_physical_mac_merge=on. Per run: DSP blocks used, the merged
# pairs' distance in the early placement (median, worst; the physical
# merge's dump), the early pass's time, placement and routed wirelength,
# place and route time, peak memory.
#   dsp_merge_cases.sh <bin-dir> <work-dir> [pattern]
# Runs when dsp_merge_e2e matches the shell pattern (default: all).
set -u
bin=$(cd "$1" && pwd) work=$2 pattern=${3:-*}
case dsp_merge_e2e in $pattern) ;; *) exit 0 ;; esac
limit=${KORVANE_CASE_SECONDS:-1800}
mkdir -p "$work"
src=$work/src/dsp_merge_e2e
rm -rf "$src"
mkdir -p "$work/src"
"$bin/korvane_gen" design --atoms 10000 --seed 1 --macs 300 --part duskar_m1 "$src" >/dev/null || {
  echo "== dsp_merge_e2e: project not made"
  exit 0
}
seconds() { awk -v p="$2" '$0 ~ "^Stats: " p " .* s, peak memory" { s += $(NF-5) } END { printf "%.2f", s }' "$1"; }
peak() { awk '/^Stats: .* s, peak memory/ { p = $(NF-1) } END { print p }' "$1"; }
printf '%-9s %-6s %-9s %-14s %9s %9s %18s %8s %8s %8s\n' merge exit dsp_used "distance m/w" early_s hpwl routed \
  place_s route_s peak_MiB
for merge in normal physical; do
  run=$work/$merge/dsp_merge_e2e
  rm -rf "$run" && mkdir -p "$work/$merge" && cp -r "$src" "$run"
  extra=""
  [ $merge = physical ] && extra="--ini use_physical_mac_merge=on --ini fdrgn_mac_merge_debug=on"
  out=$work/$merge.out
  # The merge's dumps go to the working folder.
  (cd "$work/$merge" && timeout "$limit" "$bin/korvane_fit" --stats --check --ini debug_msg=on $extra "$run" >"$out" 2>&1)
  rc=$?
  used=$(sed -n 's/^DSP blocks used: \([0-9]*\) of.*/\1/p' "$run/output_files/dsp_merge_e2e.fit.summary" 2>/dev/null)
  median=$(sed -n 's/^Median distance among all merged pairs: \([0-9]*\)$/\1/p' "$out" | tail -1)
  worst=$(sed -n 's/^Worst distance among all merged pairs: \([0-9]*\)$/\1/p' "$out" | tail -1)
  hpwl=$(sed -n 's/^Stats: placement wirelength \([0-9]*\) .*/\1/p' "$out" | tail -1)
  routed=$(sed -n 's/^Stats: routed wirelength \([0-9]*\) element(s), \([0-9]*\) tile(s)/\1\/\2/p' "$out" | head -1)
  printf '%-9s %-6s %-9s %-14s %9s %9s %18s %8s %8s %8s\n' $merge $rc "${used:--}" "${median:--}/${worst:--}" \
    "$(seconds "$out" "early placement")" "${hpwl:--}" "${routed:--}" "$(seconds "$out" fdrgn_place)" \
    "$(seconds "$out" fdrgn_route)" "$(peak "$out")"
  rm -rf "$run"
done
