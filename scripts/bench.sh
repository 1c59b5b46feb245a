#!/usr/bin/env bash
# Builds the benchmarks in an optimised tree and runs them (never run by CI):
# the Google Benchmark programs (bench_*), then the whole fits of
# bench/fit_cases.sh (fit_*), each one korvane_fit --stats --check process
# through Finalize and the final snapshot (their figures after routing are
# listed per case),
# then the staged fitter's flow of bench/fitx_cases.sh (fitx_*), each run one
# korvane_sh process, beside nextpnr-generic on the same routing problems.
# An argument is a shell pattern over those names (default: all).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# ccache keys on paths relative to the checkout, so that a clone in another
# folder reuses what another checkout's builds compiled.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
"$root/scripts/setup.sh"
# nextpnr-generic routes the fitx cases' problems for comparison (optional).
if ! command -v nextpnr-generic >/dev/null; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "bench: installing nextpnr-generic"
  { $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
      nextpnr-generic; } >/dev/null 2>&1 ||
    echo "bench: nextpnr-generic not installed; the router comparison is skipped"
fi
build=${KORVANE_BENCH_DIR:-$root/build-bench}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_BENCH=ON -DKORVANE_SAFE_CHECKS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
for b in "$build"/bin/bench_*; do
  [ -x "$b" ] || continue
  case "$(basename "$b")" in
    ${1:-*}) echo "== $(basename "$b")"; "$b" ;;
  esac
done
bash "$root/bench/fit_cases.sh" "$build/bin" "$build/fit-cases" "$root/../shared/benchmarks" "${1:-*}"
# The stages after routing in those fits, per case that reached them: time
# and peak memory of Finalize, check and report, the timing-netlist
# write-out, the final snapshot's commit and the reports.
for out in "$build"/fit-cases/fit_*.out; do
  [ -f "$out" ] || continue
  name=$(basename "$out" .out)
  case $name in ${1:-*}) ;; *) continue ;; esac
  lines=$(grep -E '^Stats: (fdrgn_finalize|fdrgn_check_and_report|fdrgn_write_out_tdb_netlist|commit final|reports) ' "$out")
  echo "== $name after routing"
  if [ -n "$lines" ]; then sed 's/^Stats: /   /' <<<"$lines"; else echo "   not reached"; fi
done
bash "$root/bench/fitx_cases.sh" "$build/bin" "$build/fit-cases" "$root/../shared/benchmarks" "${1:-*}"
# The normal against the physical DSP merge end to end (dsp_merge_e2e).
bash "$root/bench/dsp_merge_cases.sh" "$build/bin" "$build/fit-cases/dsp_merge" "${1:-*}"
# Then the timing netlist's build and analysis (timing_*), each case on a
# project fitted up to route or place: bench/timing_cases.sh.
bash "$root/bench/timing_cases.sh" "$build/bin" "$build/fit-cases" "$root/../shared/benchmarks" "${1:-*}"
# ---- ECO design load and checks, edits, commit and placement (bench/eco_cases.sh, eco_*) ----
bash "$root/bench/eco_cases.sh" "$build/bin" "$build/fit-cases" "$root/../shared/benchmarks" "${1:-*}"
# ---- ECO netlist reduction (bench/eco_reduce_cases.sh, eco_reduce_*) ----
# A generated 100 000-atom design on brisa_m1 fitted to route: eco reduce to
# one output's cone, then eco undo (wall time, journal bytes, peak memory).
bash "$root/bench/eco_reduce_cases.sh" "$build/bin" "$build/fit-cases" "${1:-*}"
# ---- end of ECO netlist reduction ----
# ---- ECO engine-test words (bench/eco_test_words_cases.sh, eco_test_words_*) ----
# Generated 10 000-atom designs fitted to route (brisa_m1 for the register
# moves and reroutes, duskar_m1 for the placement trials and wire LUTs): per
# word the edits attempted and legalised per second, legalize's implement
# time and the peak memory.
bash "$root/bench/eco_test_words_cases.sh" "$build/bin" "$build/fit-cases" "${1:-*}"
# ---- end of ECO engine-test words ----
# ---- ECO rapid recompile (bench/eco_rr_cases.sh, eco_rr_*) ----
bash "$root/bench/eco_rr_cases.sh" "$build/bin" "$build/fit-cases" "${1:-*}"
# ---- end of ECO rapid recompile ----
# ---- interconnect registers at scale ----
# Generated designs on brisa_m1 with and without early depopulation: post-plan,
# route with the route-stage operations, Finalize, registers per second
# (bench/velp_cases.sh, velp_*).
bash "$root/bench/velp_cases.sh" "$build/bin" "$build/velp-cases" "${1:-*}"
# ---- end of interconnect registers at scale ----
# ---- post-fit taps (bench/tap_cases.sh, tap_*) ----
# The pipelined EPFL circuits on brisa_s1 with eight taps and without:
# Finalize time and peak memory, attempts, taps made, registers re-placed
# and converted, locations tried per register.
bash "$root/bench/tap_cases.sh" "$build/bin" "$build/tap-cases" "${1:-*}"
# ---- end of post-fit taps ----
# ---- timing-driven resynthesis at scale (bench/resyn_cases.sh, resyn_*) ----
bash "$root/bench/resyn_cases.sh" "$build/bin" "$build/resyn-cases" "${1:-*}"
# ---- end of timing-driven resynthesis at scale ----
# ---- early retiming ----
# Generated designs and the pipelined EPFL circuits with early retiming off
# and on: post-plan time, moves, time per kept move, critical delay
# (bench/early_cases.sh, early_*).
bash "$root/bench/early_cases.sh" "$build/bin" "$build/early-cases" "$root/../shared/benchmarks" "${1:-*}"
# ---- end of early retiming ----
# ---- fitter utilities: the delay report and the optimistic-delay search ----
bash "$root/bench/ftcl_cases.sh" "$build/bin" "$build/fit-cases" "${1:-*}"

# ---- post-route hold repair on the EPFL circuits (bench/spar_cases.sh, spar_*) ----
# Fitted without SPaR iterations under a virtual clock whose negative output
# delay makes short paths miss hold; then test_route_hold_fixup in korvane_sh.
bash "$root/bench/spar_cases.sh" "$build/bin" "$build/spar-cases" "$root/../shared/benchmarks" "${1:-*}"
# ---- end of post-route hold repair ----

# ---- parasitic hold fixing after Finalize ----
# The EPFL circuits on brisa_s1 under the same minimum-delay constraints,
# fitted without and with the fixer (bench/parasitics_cases.sh, parasitics_*),
# then the fixer's search with 1, 2 and 8 workers on generated designs
# (bench/parasitics_scale.sh, parasitics_gen_*).
bash "$root/bench/parasitics_cases.sh" "$build/bin" "$build/parasitics-cases" "$root/../shared/benchmarks" "${1:-*}"
bash "$root/bench/parasitics_scale.sh" "$build/bin" "$build/parasitics-scale" "${1:-*}"
# ---- end of parasitic hold fixing ----

# ---- port translation on placed generated designs (bench/ptrans_cases.sh, ptrans_*) ----
bash "$root/bench/ptrans_cases.sh" "$build/bin" "$build/ptrans-cases" "${1:-*}"
# ---- end of port translation ----

# ---- periphery-core transfers (bench/p2c_cases.sh, p2c_*) ----
# The EPFL circuits with registered pins on Duskar (maximum-wire
# assignments) and Corvel (slack windows), flow on and off, and generated
# designs of 100 000 atoms up to the post-plan step.
bash "$root/bench/p2c_cases.sh" "$build/bin" "$build/p2c-cases" "$root/../shared/benchmarks" "${1:-*}"
# ---- end of periphery-core transfers ----

# ---- delay chains of a fit through placement (bench/delay_chain_cases.sh, delay_chain_*) ----
bash "$root/bench/delay_chain_cases.sh" "$build/bin" "$build/delay-chain-cases" "${1:-*}"
# ---- slack-driven delay-chain resolution (bench/delay_chain_resolve_cases.sh, resolve_*) ----
bash "$root/bench/delay_chain_resolve_cases.sh" "$build/bin" "$build" "$root/../shared/benchmarks" "${1:-*}"
# ---- end of delay chains ----

# ---- a million atoms (bench/scale_cases.sh, scale_*) ----
# Generated 1 000 000 atoms on duskar_xl and 100 000 on duskar_m1, each one
# korvane_fit --stop-after route --check --stats: per phase wall and peak,
# the netlist's bytes per atom, the 1M/100k time.
bash "$root/bench/scale_cases.sh" "$build/bin" "$build/scale-cases" "${1:-*}"
# ---- end of a million atoms ----

# ---- fast preservation at scale (bench/bbic_cases.sh, bbic_*) ----
# Generated designs of 10 000 and 100 000 atoms in 8 partitions on
# duskar_m1, refitted with the top and seven partitions preserved, with and
# without FAST_PRESERVE.
bash "$root/bench/bbic_cases.sh" "$build/bin" "$build/bbic-cases" "${1:-*}"
# ---- end of fast preservation at scale ----
