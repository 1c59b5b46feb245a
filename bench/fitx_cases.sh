#!/usr/bin/env bash
# The staged fitter's own flow as benchmarks: each run is one korvane_sh
# process of examples/fitx_flow.tcl on a fresh project (stage plan,
# fitx_place_constrained, fitx_place_unplaced_auto, fitx_run_u2b -mode prefit,
# fitx_route_auto, commit), with fitx debugging on for the package's figures.
# Cases: the public EPFL circuits (adder, dec, i2c on duskar_m1 for their
# pins, the others on duskar_s1), five runs each since the placer's picks are
# not seeded; synthetic designs of about 1k and 10k nets on duskar_m1 and
# 100k on duskar_xl (about one atom per LAB), one run each. The 100k case runs
# the flow until fitx_route_auto has built its nets (printed at FITX debug
# level 2), stops it there and routes those nets in bench_router_bench's
# fitx_nets case under the smaller bound KORVANE_FITX_100K_BOUND (default
# 1 iteration, about 13 minutes on a loaded machine; the later,
# congested iterations take many times longer; fitx_route_auto's own
# bound is 100). A generated case's run
# is stopped after KORVANE_FITX_TIMEOUT seconds (default 14400); its
# per-iteration lines (FITX debug level 1) show how far it came.
# Prints per case place time (clustering, cluster placement, first-fit),
# route time, connections routed per second, iterations, routed wirelength
# (routing elements, tiles), peak memory; EPFL figures as mean ± standard
# deviation of the runs. A run that does not converge prints the kinds of
# the nodes still overused, iteration by iteration. Each EPFL circuit's routing problem (its nets as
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
      ov = $(NF - 4); epc = $8 > 0 ? $17 / $8 : "-"
    }
    /^FITX::route_all: iteration / { last = $0 }
    /^fitx_nets +duskar/ { nets = $3; conns = $4; it = $5; ov = $6; rt = $7; cps = $8; epc = $11 }
    /router peak memory [0-9]* KiB/ { rpm = $(NF - 1) / 1024 }
    /^FITX::route_all: routed wirelength/ { we = $4; wt = $6 }
    /^fitx_cases: peak memory [0-9]* KiB/ { pm = $(NF - 1) / 1024 }
    END {
      if (rpm > pm) pm = rpm
      # A run stopped in the router: how far it came.
      if (it == "" && last != "") { split(last, w, " "); it = w[3] + 1; ov = w[13] }
      printf "place=%s cluster=%s cplace=%s firstfit=%s route=%s router=%s cps=%s iter=%s ov=%s re=%s tiles=%s peak=%.0f nets=%s conns=%s epc=%s\n",
        (pc != "" && pa != "") ? pc + pa : "-", cl == "" ? "-" : cl, cp == "" ? "-" : cp, ff == "" ? "-" : ff,
        rs == "" ? "-" : rs, rt == "" ? "-" : rt, cps == "" ? "-" : cps, it == "" ? "-" : it, ov == "" ? "-" : ov,
        we == "" ? "-" : we, wt == "" ? "-" : wt, pm, nets == "" ? "-" : nets, conns == "" ? "-" : conns,
        epc == "" ? "-" : epc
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

# Runs the flow on a project into out; with a bound, stops it once the
# router starts (the nets are printed then) and routes those nets in
# bench_router_bench under that bound, its output appended to out.
run_flow() {
  local project=$1 out=$2 level=$3 bound=$4 limit=$5 pid
  # timeout runs the flow in a process group of its own and passes a
  # signal it gets on to the whole group.
  KORVANE_INI="fitx_debug=on;debug_msg=on;debug_msg_level=0;debug_msg_level_FITX=$level" \
    timeout "$limit" /usr/bin/time -f "fitx_cases: peak memory %M KiB" -a -o "$out" \
    stdbuf -oL "$bin/korvane_sh" "$root/examples/fitx_flow.tcl" "$project" >"$out" 2>&1 &
  pid=$!
  if [ "$bound" = - ]; then
    wait "$pid"
    return 0
  fi
  while kill -0 "$pid" 2>/dev/null && ! grep -q "^Starting routing iteration 0" "$out"; do sleep 2; done
  kill "$pid" 2>/dev/null
  wait "$pid"
  echo "fitx_cases: flow stopped at the router; its nets routed by bench_router_bench under bound $bound" >>"$out"
  KORVANE_FITX_NETS=$out KORVANE_FITX_PART=$part KORVANE_FITX_BOUND=$bound \
    /usr/bin/time -f "fitx_cases: router peak memory %M KiB" -a -o "$out.bench" \
    "$bin/bench_router_bench" --benchmark_filter='^fitx_nets' >"$out.bench" 2>&1
  cat "$out.bench" >>"$out"
}

run_case() {
  local name=$1 part=$2 count=$3 level=$4 bound=$5 limit=$6
  shift 6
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
    run_flow "$project" "$out" "$level" "$bound" "$limit"
    grep -q "^fitx_flow: done" "$out" && ok=$((ok + 1))
    run_figures "$out" >>"$figures"
    rm -rf "$project"
  done
  status="$ok/$count done"
  [ "$bound" = - ] || status="bound $bound"
  local first=$work/$name.1.out
  echo "== $name ($part, $(spread "$figures" nets) nets, $(spread "$figures" conns) connections): $status"
  printf '   place %s s (clustering %s, cluster placement %s, first-fit %s), route %s s (router %s s)\n' \
    "$(spread "$figures" place)" "$(spread "$figures" cluster)" "$(spread "$figures" cplace)" \
    "$(spread "$figures" firstfit)" "$(spread "$figures" route)" "$(spread "$figures" router)"
  printf '   %s connections routed per s, %s expansions per connection, iterations %s, overused at the end %s, wirelength %s elements / %s tiles, peak memory %s MiB\n' \
    "$(spread "$figures" cps)" "$(spread "$figures" epc)" "$(spread "$figures" iter)" "$(spread "$figures" ov)" \
    "$(spread "$figures" re)" "$(spread "$figures" tiles)" "$(spread "$figures" peak)"
  # Where the overuse sits when a run did not converge, iteration by
  # iteration (and how far a run stopped in the router came); any failure's
  # text.
  for run in $(seq 1 "$count"); do
    out=$work/$name.$run.out
    sed -n 's/^FITX::route_all: overused nodes by kind: /   run '"$run"' overused nodes by kind: /p' "$out"
    if ! grep -q '^FITX::route_all: [0-9]* nets.* 0 overused at the end' "$out"; then
      grep '^FITX::route_all: iteration \|^router_bench: .* iteration [0-9]*: [0-9]* expansions' "$out" |
        sed 's/^FITX::route_all: //; s/^router_bench: fitx_nets //; s/^/   run '"$run"' /'
      grep '^router_bench: .* so far' "$out" | tail -1 | sed 's/^router_bench: fitx_nets /   run '"$run"' last: /'
    fi
    grep -m1 '^fitx_flow: .* failed:' "$out" | sed 's/^/   run '"$run"': /'
  done
  local compare="-"
  if [ "$level" = 2 ] && [ "$bound" = - ] && [ -x "$bin/fitx_routing_problem" ]; then
    local problem=$work/$name.problem.txt
    if "$bin/fitx_routing_problem" "$part" "$first" "$problem" 2>"$work/$name.problem.err"; then
      compare=$(timeout "${KORVANE_COMPARE_TIMEOUT:-1800}" python3 "$root/bench/compare_router.py" "$problem" 2>&1 | tail -1)
      [ -n "$compare" ] || compare="$problem: nextpnr-generic did not finish in ${KORVANE_COMPARE_TIMEOUT:-1800} s"
      echo "   compare: $compare"
    else
      echo "   compare: no routing problem: $(cat "$work/$name.problem.err")"
    fi
  fi
  printf '%-16s %-10s %-9s %-14s %-14s %-14s %-14s %-14s %-16s %-12s %-9s %-8s %-12s %-12s %-10s\n' "$name" "$part" \
    "$status" "$(spread "$figures" place)" "$(spread "$figures" cluster)" "$(spread "$figures" cplace)" \
    "$(spread "$figures" firstfit)" "$(spread "$figures" router)" "$(spread "$figures" cps)" \
    "$(spread "$figures" epc)" "$(spread "$figures" iter)" "$(spread "$figures" ov)" "$(spread "$figures" re)" \
    "$(spread "$figures" tiles)" "$(spread "$figures" peak)" >>"$summary"
  [ "$compare" = "-" ] || echo "    ${compare#"$work/"}" >>"$summary"
  return 0
}

if [ -d "$epfl" ]; then
  for circuit in adder dec i2c cavlc ctrl int2float priority router; do
    part=duskar_s1
    case $circuit in adder | dec | i2c) part=duskar_m1 ;; esac
    run_case "fitx_$circuit" "$part" "$runs" 2 - 0 "$bin/korvane_gen" project --blif "$epfl/$circuit.blif"
  done
else
  echo "== fitx_<EPFL circuits>: skipped, $epfl not found"
fi
# (Generated designs have about one net per atom.)
for size in 1k:1000:duskar_m1:- 10k:10000:duskar_m1:- 100k:100000:duskar_xl:${KORVANE_FITX_100K_BOUND:-1}; do
  IFS=: read -r label atoms part bound <<<"$size"
  level=1
  [ "$bound" = - ] || level=2
  run_case "fitx_gen_$label" "$part" 1 "$level" "$bound" "${KORVANE_FITX_TIMEOUT:-14400}" \
    "$bin/korvane_gen" design --atoms "$atoms" --seed 1
done

[ -s "$summary" ] || exit 0
echo
echo "== staged fitter cases (seconds; EPFL: mean±sd of $runs runs; router = the router run alone; re = routing elements)"
printf '%-16s %-10s %-9s %-14s %-14s %-14s %-14s %-14s %-16s %-12s %-9s %-8s %-12s %-12s %-10s\n' case part runs \
  place_s cluster_s cplace_s firstfit_s router_s conn_per_s exp_per_conn iter overused re tiles peak_MiB
cat "$summary"
