#!/usr/bin/env bash
# The staged fitter's own flow as benchmarks: each run is one korvane_sh
# process of examples/fitx_flow.tcl on a fresh project (stage plan,
# fitx_place_constrained, fitx_place_unplaced_auto, fitx_run_u2b -mode prefit,
# fitx_route_auto, commit), with fitx debugging on for the package's figures.
# Cases: the public EPFL circuits (adder, dec, i2c on duskar_m1 for their
# pins, the others on duskar_s1), five runs each since the placer's picks are
# not seeded; synthetic designs of about 1k and 10k nets on duskar_m1 and
# 100k on duskar_xl (six atoms per LAB), one run each.
# Prints per case place time (clustering, cluster placement, first-fit),
# route time, connections routed per second, iterations, routed wirelength
# (routing elements, tiles), peak memory; EPFL figures as mean ± standard
# deviation of the runs. A run that does not converge prints the kinds of
# the nodes still overused. Each EPFL circuit's routing problem (its nets as
# fitx_route_auto built them, first run) goes to bench/compare_router.py,
# whose nextpnr-generic line is printed beside ours (at most
# KORVANE_COMPARE_TIMEOUT seconds, default 1800: on duskar_m1's graph it
# needs several GB and minutes).
#   fitx_cases.sh <bin-dir> <work-dir> <benchmarks-dir> [pattern]
# A case runs when its name (fitx_<circuit>, fitx_gen_<size>) matches the
# shell pattern (default: all).
set -u
bin=$1 work=$2 benchmarks=$3 pattern=${4:-*}
root=$(cd "$(dirname "$0")/.." && pwd)
epfl=$benchmarks/epfl
runs=${KORVANE_FITX_RUNS:-5}
mkdir -p "$work"
summary=$work/fitx_summary.txt
: >"$summary"

# One run's figures from its output, as "name=value" words.
run_figures() {
  local out=$1
  awk '
    /^FITX::place_unplaced_atoms: clustering/ { cl = $3; cp = $7; ff = $10 }
    /^fitx_flow: place constrained atoms \(/ { pc = substr($5, 2) / 1000 }
    /^fitx_flow: place the other atoms \(/ { pa = substr($6, 2) / 1000 }
    /^fitx_flow: route \(/ { rs = substr($3, 2) / 1000 }
    /^FITX::route_all: [0-9]* nets/ {
      nets = $2; conns = $4; it = $6; rt = $12; cps = substr($14, 2)
      ov = $(NF - 4)
    }
    /^FITX::route_all: routed wirelength/ { we = $4; wt = $6 }
    /peak memory [0-9]* KiB/ { pm = $(NF - 1) / 1024 }
    END {
      printf "place=%s cluster=%s cplace=%s firstfit=%s route=%s router=%s cps=%s iter=%s ov=%s re=%s tiles=%s peak=%.0f nets=%s conns=%s\n",
        (pc != "" && pa != "") ? pc + pa : "-", cl == "" ? "-" : cl, cp == "" ? "-" : cp, ff == "" ? "-" : ff,
        rs == "" ? "-" : rs, rt == "" ? "-" : rt, cps == "" ? "-" : cps, it == "" ? "-" : it, ov == "" ? "-" : ov,
        we == "" ? "-" : we, wt == "" ? "-" : wt, pm, nets == "" ? "-" : nets, conns == "" ? "-" : conns
    }' "$out"
}

# Mean ± standard deviation of one figure over the runs' figure lines.
spread() {
  awk -v key="$2" '{
      for (i = 1; i <= NF; ++i) { split($i, kv, "="); if (kv[1] == key && kv[2] != "-") { s += kv[2]; q += kv[2] * kv[2]; ++n } }
    }
    END {
      if (n == 0) { print "-"; exit }
      m = s / n; v = n > 1 ? (q - n * m * m) / (n - 1) : 0
      f = m >= 1000 ? "%.0f" : "%.4g"
      if (n == 1) printf f, m; else printf(f "±" f, m, (v > 0 ? sqrt(v) : 0))
    }' "$1"
}

run_case() {
  local name=$1 part=$2 count=$3 level=$4
  shift 4
  case $name in $pattern) ;; *) return 0 ;; esac
  local src=$work/fitx_src/$name figures=$work/$name.figures project run out status ok=0
  rm -rf "$src"
  mkdir -p "$work/fitx_src" "$work/fitx_run"
  if ! "$@" --part "$part" "$src" >"$work/$name.gen" 2>&1; then
    echo "== $name ($part): project not made: $(cat "$work/$name.gen")"
    return 0
  fi
  : >"$figures"
  for run in $(seq 1 "$count"); do
    project=$work/fitx_run/$(basename "$src")
    rm -rf "$project"
    cp -r "$src" "$project"
    out=$work/$name.$run.out
    KORVANE_INI="fitx_debug=on;debug_msg=on;debug_msg_level=0;debug_msg_level_FITX=$level" \
      /usr/bin/time -f "fitx_cases: peak memory %M KiB" -a -o "$out" \
      stdbuf -oL "$bin/korvane_sh" "$root/examples/fitx_flow.tcl" "$project" >"$out" 2>&1
    grep -q "^fitx_flow: done" "$out" && ok=$((ok + 1))
    run_figures "$out" >>"$figures"
    rm -rf "$project"
  done
  status="$ok/$count done"
  local first=$work/$name.1.out
  echo "== $name ($part, $(sed -n 's/^FITX::route_all: \([0-9]*\) nets, \([0-9]*\) connections.*/\1 nets, \2 connections/p' \
    "$first" | head -1)): $status"
  printf '   place %s s (clustering %s, cluster placement %s, first-fit %s), route %s s (router %s s)\n' \
    "$(spread "$figures" place)" "$(spread "$figures" cluster)" "$(spread "$figures" cplace)" \
    "$(spread "$figures" firstfit)" "$(spread "$figures" route)" "$(spread "$figures" router)"
  printf '   %s connections routed per s, iterations %s, overused at the end %s, wirelength %s elements / %s tiles, peak memory %s MiB\n' \
    "$(spread "$figures" cps)" "$(spread "$figures" iter)" "$(spread "$figures" ov)" "$(spread "$figures" re)" \
    "$(spread "$figures" tiles)" "$(spread "$figures" peak)"
  # Where the overuse sits when a run did not converge; any failure's text.
  for run in $(seq 1 "$count"); do
    sed -n 's/^FITX::route_all: overused nodes by kind: /   run '"$run"' overused nodes by kind: /p' "$work/$name.$run.out"
    grep -m1 '^fitx_flow: .* failed:' "$work/$name.$run.out" | sed 's/^/   run '"$run"': /'
  done
  local compare="-"
  if [ "$level" = 2 ] && [ -x "$bin/fitx_routing_problem" ]; then
    local problem=$work/$name.problem.txt
    if "$bin/fitx_routing_problem" "$part" "$first" "$problem" 2>"$work/$name.problem.err"; then
      compare=$(timeout "${KORVANE_COMPARE_TIMEOUT:-1800}" python3 "$root/bench/compare_router.py" "$problem" 2>&1 | tail -1)
      [ -n "$compare" ] || compare="$problem: nextpnr-generic did not finish in ${KORVANE_COMPARE_TIMEOUT:-1800} s"
      echo "   compare: $compare"
    else
      echo "   compare: no routing problem: $(cat "$work/$name.problem.err")"
    fi
  fi
  printf '%-16s %-10s %-9s %-14s %-14s %-14s %-14s %-14s %-16s %-9s %-8s %-12s %-12s %-10s\n' "$name" "$part" "$status" \
    "$(spread "$figures" place)" "$(spread "$figures" cluster)" "$(spread "$figures" cplace)" \
    "$(spread "$figures" firstfit)" "$(spread "$figures" router)" "$(spread "$figures" cps)" \
    "$(spread "$figures" iter)" "$(spread "$figures" ov)" "$(spread "$figures" re)" "$(spread "$figures" tiles)" \
    "$(spread "$figures" peak)" >>"$summary"
  [ "$compare" = "-" ] || echo "    ${compare#"$work/"}" >>"$summary"
  return 0
}

if [ -d "$epfl" ]; then
  for circuit in adder dec i2c cavlc ctrl int2float priority router; do
    part=duskar_s1
    case $circuit in adder | dec | i2c) part=duskar_m1 ;; esac
    run_case "fitx_$circuit" "$part" "$runs" 2 "$bin/korvane_gen" project --blif "$epfl/$circuit.blif"
  done
else
  echo "== fitx_<EPFL circuits>: skipped, $epfl not found"
fi
# (Generated designs have about one net per atom.)
for size in 1k:1000:duskar_m1 10k:10000:duskar_m1 100k:100000:duskar_xl; do
  IFS=: read -r label atoms part <<<"$size"
  run_case "fitx_gen_$label" "$part" 1 1 "$bin/korvane_gen" design --atoms "$atoms" --seed 1
done

[ -s "$summary" ] || exit 0
echo
echo "== staged fitter cases (seconds; EPFL: mean±sd of $runs runs; router = the router run alone; re = routing elements)"
printf '%-16s %-10s %-9s %-14s %-14s %-14s %-14s %-14s %-16s %-9s %-8s %-12s %-12s %-10s\n' case part runs place_s \
  cluster_s cplace_s firstfit_s router_s conn_per_s iter overused re tiles peak_MiB
cat "$summary"
