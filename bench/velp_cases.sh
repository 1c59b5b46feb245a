#!/usr/bin/env bash
# Interconnect registers at scale: generated designs of 1 000, 3 000, 10 000
# and 100 000 atoms on brisa_m1, and the EPFL circuits registered with
# `--pipeline 2` (cavlc, ctrl, int2float, priority, router on brisa_s1;
# adder, dec, i2c on brisa_m1), each fitted twice on fresh copies by
# `korvane_fit --stats`, without and with `--ini skip_early_depop=off`
# (early depopulation of the library's choice). Prints per run the time and
# peak memory of the post-plan operations, of the route stage with the
# route-stage operations after it, of the retime stage (with the registers
# it moved onto routing elements) and of Finalize, and the registers
# depopulated and repopulated per second of the phase that did it (counted
# in the committed snapshots: interconnect registers in planned, and in
# routed, where the route-stage operations have placed them); then the
# registers left on routing elements and turned back into core registers in
# the final snapshot, the LAB register sites used, the routed wire length and
# the router's iterations. A run stops
# after KORVANE_VELP_TIMEOUT seconds (default 3600): the phases it finished
# are printed with the phase it was in, and when that was the route stage,
# the router's last iteration and the elements it left overused (the
# retime stage's incremental routes print router iterations too; they are
# not the route stage's). The one-minute load average at the start and
# end of each run goes with its times.
# KORVANE_VELP_RUNS picks the runs (default "default early"), so that two
# copies of the script can fit a large design's two runs side by side.
#   velp_cases.sh <bin-dir> <work-dir> [pattern] [benchmarks-dir]
# A case runs when its name (velp_gen_<size>, velp_<circuit>) matches the
# shell pattern (default: all). The EPFL circuits are read from
# <benchmarks-dir>/epfl (default: the shared benchmarks beside the checkout);
# without them those cases are skipped.
set -u
bin=$1 work=$2 pattern=${3:-*}
benchmarks=${4:-$(cd "$(dirname "$0")/.." && pwd)/../shared/benchmarks}
. "$(dirname "$0")/lib.sh"
mkdir -p "$work"

# Interconnect registers (mode 401) in a committed snapshot of project $1.
velps() { cat "$1"/db/*/"$2"/*.netlist.json 2>/dev/null | grep -o '"mode": *401' | wc -l; }
# Atoms of the kind in the final snapshot of project $1, and those the
# repopulation turned back into core registers in snapshot $2.
final_atoms() { cat "$1"/db/*/final/*.netlist.json 2>/dev/null | grep -o "\"kind\": *\"$2\"" | wc -l; }
repop_core() { cat "$1"/db/*/"$2"/*.netlist.json 2>/dev/null | grep -o '"name": *"[^"]*~REPOP_CORE"' | wc -l; }
# Registers per second, "-" without a count or a time.
rate() { awk -v n="$1" -v s="$2" 'BEGIN { print (n != "" && s != "-" && s > 0) ? sprintf("%.0f", n / s) : "-" }'; }

# Fits project $2 on part $3 as case $1 without and with early depopulation.
run_pair() {
  local name=$1 src=$2 part=$3 run p out ini load0 load1 rc depopulated repopulated on_elements in_core lab_regs
  local post_plan route stage_ops retime moved finalize status last merged
  for run in ${KORVANE_VELP_RUNS:-default early}; do
    p=$work/$run/$name out=$work/$name.$run.out
    rm -rf "$p" && mkdir -p "$work/$run" && cp -r "$src" "$p"
    ini=()
    [ $run = early ] && ini=(--ini skip_early_depop=off)
    load0=$(cut -d' ' -f1 /proc/loadavg)
    timeout "${KORVANE_VELP_TIMEOUT:-3600}" "$bin/korvane_fit" --stats "${ini[@]}" "$p" >"$out" 2>&1
    rc=$?
    load1=$(cut -d' ' -f1 /proc/loadavg)
    depopulated=$(velps "$p" planned) repopulated=$(velps "$p" routed)
    on_elements=$(final_atoms "$p" INTERCONNECT_REG) in_core=$(repop_core "$p" final) lab_regs=$(final_atoms "$p" FF)
    # Depopulated registers neither placed on an element nor made a core
    # register by the route-stage operations were merged into equivalent ones.
    merged=-
    compgen -G "$p/db/*/routed" >/dev/null && merged=$((depopulated - repopulated - $(repop_core "$p" routed)))
    rm -rf "$p"
    post_plan=$(phase_seconds "$out" fdrgn_post_plan_ops)
    route=$(phase_seconds "$out" "(fdrgn_route|route-stage operations)")
    stage_ops=$(phase_seconds "$out" "route-stage operations")
    retime=$(phase_seconds "$out" fdrgn_retime)
    moved=$(sed -n 's/^Retiming: \([0-9]*\) register(s) moved.*/\1/p' "$out" | tail -1)
    finalize=$(phase_seconds "$out" fdrgn_finalize)
    status="exit $rc"
    if [ $rc -eq 124 ]; then
      # The stage after the last one whose time was printed.
      last=$(sed -n 's/^Stats: \(fdrgn_[a-z_]*\) .* s, peak memory.*/\1/p' "$out" | tail -1)
      case $last in
        fdrgn_global_route) last=route ;;
        fdrgn_route) last=retime; grep -q '^Stats: route-stage operations' "$out" || last="route-stage operations" ;;
        fdrgn_retime) last=finalize ;;
        "") last="planning" ;;
        *) last="the stage after $last" ;;
      esac
      status="stopped after ${KORVANE_VELP_TIMEOUT:-3600} s in $last"
    fi
    echo "== $name ($part, $run): $status (load average $load0 at start, $load1 at end, $(nproc) cores)"
    printf '   post-plan %s s (peak %s MiB), route with route-stage operations %s s (of which those %s s; peak %s MiB), retime %s s (%s moved; peak %s MiB), Finalize %s s (peak %s MiB)\n' \
      "$post_plan" "$(phase_peak "$out" fdrgn_post_plan_ops)" "$route" "$stage_ops" \
      "$(phase_peak "$out" "route-stage operations")" "$retime" "${moved:--}" "$(phase_peak "$out" fdrgn_retime)" \
      "$finalize" "$(phase_peak "$out" fdrgn_finalize)"
    printf '   registers depopulated %s (%s per second of post-plan), repopulated %s (%s per second of the route-stage operations), merged %s\n' \
      "${depopulated:--}" "$(rate "$depopulated" "$post_plan")" "${repopulated:--}" "$(rate "$repopulated" "$stage_ops")" "$merged"
    printf '   final: %s on routing elements, %s turned back into core registers, %s LAB register sites; routed %s; router %s\n' \
      "$on_elements" "$in_core" "$lab_regs" \
      "$(sed -n 's/^Stats: routed wirelength \(.*\)/\1/p' "$out" | tail -1)" \
      "$(sed -n 's/^Stats: router \([0-9]* iteration(s)\).*/\1/p' "$out" | tail -1)"
    if [ $rc -eq 124 ] && [ "$last" = route ] && grep -q "^Router: iteration" "$out"; then
      printf '   routing stopped at %s; overuse per iteration: %s\n' \
        "$(grep "^Router: iteration" "$out" | tail -1 | sed 's/^Router: //')" \
        "$(sed -n 's/^Router: iteration [0-9]*, \([0-9]*\) overused.*/\1/p' "$out" | tr '\n' ' ')"
    elif [ $rc -ne 0 ]; then
      tail -5 "$out" | sed 's/^/   | /'
    fi
  done
}

for size in 1k:1000 3k:3000 10k:10000 100k:100000; do
  name=velp_gen_${size%%:*}
  case $name in $pattern) ;; *) continue ;; esac
  src=$work/src/$name
  gen_project "$name" "${size##*:}" brisa_m1 || continue
  echo "set_global_assignment -name ENABLE_INTERMEDIATE_SNAPSHOTS ON" >>"$src/$name.kqsf"
  run_pair "$name" "$src" brisa_m1
done

for entry in cavlc:brisa_s1 ctrl:brisa_s1 int2float:brisa_s1 priority:brisa_s1 router:brisa_s1 \
  adder:brisa_m1 dec:brisa_m1 i2c:brisa_m1; do
  circuit=${entry%%:*} part=${entry##*:} name=velp_${entry%%:*}
  case $name in $pattern) ;; *) continue ;; esac
  src=$work/src/$name
  blif_project "$name" "$benchmarks/epfl/$circuit.blif" "$part" --pipeline 2 || continue
  echo "set_global_assignment -name ENABLE_INTERMEDIATE_SNAPSHOTS ON" >>"$src/$name.kqsf"
  run_pair "$name" "$src" "$part"
done
