#!/usr/bin/env bash
# Fast preservation at scale: a generated design of N atoms in 8 partitions
# on duskar_m1 (korvane_gen design --partitions 8) fitted once; then the top
# and P0 .. P6 preserved with FAST_PRESERVE = AUTO and P7 changed (its logic
# cells' masks inverted), fitted again with --stats --check, beside the same
# refit without FAST_PRESERVE. Prints the wall time and peak memory of
# fast preservation's initialize, of the switches around each commit and of
# the Finalize restore, each with its scopes, the kept percentage, the
# router's rounds and overused elements, both checks, and both refits' wall
# time and peak memory.
# The 100 000-atom case places with the analytic start
# (--ini suite_place_start=analytic) in its first fit and in both refits, so
# that it runs within an hour; the 10 000-atom case places as by default.
#   bbic_cases.sh <bin-dir> <work-dir> [pattern]
# A case runs when its name (bbic_gen_<size>) matches the shell pattern
# (default: all).
set -u
bin=$1 work=$2 pattern=${3:-*}
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"
mkdir -p "$work"

seconds() { sed -n 's/^Fit time: *\([0-9.]*\) s.*/\1/p' "$1" | head -1; }

# The current design: the top and P0 .. P6 preserved, P7's cells changed.
preserve_all_but_p7() {
  python3 - "$1" <<'PY'
import json, sys
path = sys.argv[1]
d = json.load(open(path))
for p in d["partitions"]:
    p["preserved"] = p["name"] != "P7"
    if p["name"] == "P7":
        for a in p["atoms"]:
            if "lutmask" in a:
                bits = 1 << (1 << a["lutmask"]["inputs"])
                a["lutmask"]["mask"] = hex((bits - 1) ^ int(a["lutmask"]["mask"], 16))
json.dump(d, open(path, "w"))
PY
}

# Wall time and peak memory of a /usr/bin/time -f '%e %M' line in $1.
wall_peak() { tail -1 "$1" | awk '{ printf "%9.3f s, peak %7.1f MiB", $1, $2 / 1024 }'; }

run_case() {
  local name=$1 atoms=$2 start=${3:-} part=duskar_m1
  local dir=$work/src/$name
  case $name in $pattern) ;; *) return 0 ;; esac
  # The placer's start, the same for the first fit and both refits.
  local place=()
  [ -n "$start" ] && place=(--ini "suite_place_start=$start")
  rm -rf "$dir"
  mkdir -p "$work/src"
  if ! "$bin/korvane_gen" design --atoms "$atoms" --seed 7 --partitions 8 --part "$part" "$dir" >"$work/$name.gen" 2>&1; then
    echo "== $name: project not made: $(cat "$work/$name.gen")"
    return 0
  fi
  if ! /usr/bin/time -f "%e %M" "$bin/korvane_fit" "$dir" "${place[@]}" >"$work/$name.first" 2>&1; then
    echo "== $name: the first fit failed: $(tail -1 "$work/$name.first")"
    return 0
  fi
  local design
  design=$(ls "$dir"/src/*.json | head -1)
  preserve_all_but_p7 "$design"
  rm -rf "$dir.off"
  cp -r "$dir" "$dir.off"
  echo "set_global_assignment -name FAST_PRESERVE AUTO" >>"$(ls "$dir"/*.kqsf | head -1)"
  # debug_msg shows the result banner with the kept share.
  /usr/bin/time -f "%e %M" "$bin/korvane_fit" "$dir" --stats --check --ini debug_msg=on "${place[@]}" >"$work/$name.fast" 2>&1
  local rc=$?
  /usr/bin/time -f "%e %M" "$bin/korvane_fit" "$dir.off" --stats --check "${place[@]}" >"$work/$name.off" 2>&1
  local rc_off=$?
  echo "== $name ($part, $atoms atoms, 8 partitions; placer start ${start:-default}; exit $rc with, $rc_off without fast preservation)"
  echo "   first fit $(wall_peak "$work/$name.first")"
  grep -E '^Stats: (fdrgn_bbic_initialize|  [a-z_]*|fdrgn_bbic_restore_state|fdrgn_bbic_empty_state)' "$work/$name.fast" | sed 's/^/   /'
  grep -F '(_  B B i C' "$work/$name.fast" | sed 's/^/   kept: /'
  grep -E '^(\| Before|\| After)' "$work/$name.fast" | sed 's/^/   /'
  local f
  for f in fast off; do
    local label="with:   "
    [ $f = off ] && label="without:"
    grep -E '^Router: iteration' "$work/$name.$f" | tail -1 | sed "s/^/   $label /"
    grep -E '^Fit check' "$work/$name.$f" | sed "s/^/   $label /"
    echo "   $label refit $(wall_peak "$work/$name.$f")"
  done
  rm -rf "$dir" "$dir.off"
}

run_case bbic_gen_10k 10000
run_case bbic_gen_100k 100000 analytic
