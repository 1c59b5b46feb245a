#!/usr/bin/env bash
# Post-fit taps at scale: cavlc, priority and router of the EPFL circuits on
# brisa_s1, registered with `--pipeline 2`, made once with `--taps 8` (an
# instrumentation partition of eight boundary ports behind three pipeline
# registers each, and an LMSC file tapping eight registers) and once
# without, each fitted by `korvane_fit --stats` with the ECO packages' debug
# lines on (the other modules' off, in both runs alike). Prints per circuit
# and run the time and peak memory of Finalize, which runs the tap flow;
# for the tapped run also the flow's attempts (its "ITER" lines), the taps
# made ("ECO_LUMISCOPE: made"), the pipeline registers re-placed and those
# converted into interconnect registers, the registers the box search placed
# with the locations it tried per register, and the fix-up's taps walked,
# the candidate wires it found per interconnect register, the taps that
# went back to their old placement and the failures of its closing
# legalisation (which put every tap back).
#   tap_cases.sh <bin-dir> <work-dir> [pattern] [benchmarks-dir]
# A case runs when its name (tap_<circuit>) matches the shell pattern
# (default: all). The circuits are read from <benchmarks-dir>/epfl (default:
# the shared benchmarks beside the checkout); without them they are skipped.
set -u
bin=$1 work=$2 pattern=${3:-*}
benchmarks=${4:-$(cd "$(dirname "$0")/.." && pwd)/../shared/benchmarks}
. "$(dirname "$0")/lib.sh"
mkdir -p "$work"

# Lines of output $1 holding the text $2.
count() { grep -c -- "$2" "$1"; }

# Fits project $2 as run $3 of case $1; prints its line and leaves the
# output in $work/$1.$3.out.
fit_run() {
  local name=$1 src=$2 run=$3 p out rc
  p=$work/$run/$name out=$work/$name.$run.out
  rm -rf "$p" && mkdir -p "$work/$run" && cp -r "$src" "$p"
  timeout "${KORVANE_TAP_TIMEOUT:-3600}" "$bin/korvane_fit" --stats --ini debug_msg=on --ini debug_msg_level=0 \
    --ini debug_msg_level_FTCL=2 "$p" >"$out" 2>&1
  rc=$?
  rm -rf "$p"
  printf '== %s (brisa_s1, %s): exit %s; Finalize %s s (peak %s MiB)\n' "$name" "$run" "$rc" \
    "$(phase_seconds "$out" fdrgn_finalize)" "$(phase_peak "$out" fdrgn_finalize)"
  [ $rc -ne 0 ] && tail -5 "$out" | sed 's/^/   | /'
}

for circuit in cavlc priority router; do
  name=tap_$circuit
  case $name in $pattern) ;; *) continue ;; esac
  blif_project "$name" "$benchmarks/epfl/$circuit.blif" brisa_s1 --pipeline 2 || continue
  mv "$work/src/$name" "$work/src/$name.plain"
  blif_project "$name" "$benchmarks/epfl/$circuit.blif" brisa_s1 --pipeline 2 --taps 8 || continue
  fit_run "$name" "$work/src/$name.plain" plain
  fit_run "$name" "$work/src/$name" taps
  out=$work/$name.taps.out
  # "make_connections use_idat=U num_replaced_ffs=R/F" closes each attempt.
  replaced=$(sed -n 's/.*make_connections use_idat=[01] num_replaced_ffs=\([0-9]*\)\/\([0-9]*\).*/\1 of \2/p' "$out" | tail -1)
  # Registers the box search placed, and the locations it moved them to.
  placed=$(count "$out" '^place_pipeline_ff_in_box ok=1 ')
  moves=$(count "$out" '(eco move_node [^ ]* X[0-9]*Y[0-9]*)')
  printf '   taps: attempts %s; %s; pipeline registers re-placed %s (last attempt), converted %s (all attempts); box search: %s registers placed, %s locations tried per register\n' \
    "$(count "$out" 'make_connections use_idat=')" \
    "$(grep -o 'ECO_LUMISCOPE: made [0-9]* of [0-9]* requested connections' "$out" | tail -1 | sed 's/ECO_LUMISCOPE: //')" \
    "${replaced:--}" "$(count "$out" 'TCL: 1 (eco move_to_velp .* convert)')" "$placed" \
    "$(awk -v m="$moves" -v r="$placed" 'BEGIN { print (r > 0 ? sprintf("%.1f", m / r) : "-") }')"
  # The fix-up's "Found C locations ... (G gids on routing path, V velps)":
  # candidate wires per interconnect register over all taps walked.
  printf '   fix-up: %s taps walked, %s candidate wires per interconnect register, %s taps went back (%s for too few wires, %s for a register off the route), common legalisation failed %s time(s)\n' \
    "$(count "$out" 'locations that could support velp on current routing')" \
    "$(sed -n 's/^Found \([0-9]*\) locations that could support velp on current routing ([0-9]* gids on routing path, \([0-9]*\) velps)/\1 \2/p' "$out" |
      awk '{ c += $1; v += $2 } END { print (v > 0 ? sprintf("%.1f", c / v) : "-") }')" \
    "$(count "$out" 'Manual VELP replacement failed for tap ')" \
    "$(count "$out" 'Fail - insufficient gids found')" "$(count "$out" 'Fail - not all velps encountered on path')" \
    "$(count "$out" 'Manual VELP replacement failed to legalize')"
done
