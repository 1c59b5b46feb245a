#!/usr/bin/env bash
# Fuzzes the readers of outside input with libFuzzer.
#   scripts/fuzz.sh [seconds] [target...]
# Builds the fuzz targets with clang into build-fuzz/ and runs each for the
# given time (default 60 s) on a working copy of its seed corpus
# (tests/fuzz/corpus/<target>), KORVANE_FUZZ_PARALLEL targets at a time
# (default 4). A crash, hang or memory blow-up leaves its input in
# build-fuzz/artifacts/<target>/ and fails the run; put that input into the
# seed corpus so that the corpus replay test keeps it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(blif design_json assignments location tcl_options)
build=${KORVANE_FUZZ_BUILD_DIR:-$root/build-fuzz}
# ccache keys on paths relative to the checkout, so that a clone in another
# folder reuses what another checkout's builds compiled.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
# The fuzz build has debug information, for which ccache would key on the
# build folder as well.
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

"$root/scripts/setup.sh" --fuzz
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DKORVANE_FUZZ=ON >/dev/null
cmake --build "$build" -j "${KORVANE_JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
run() {
  local t=$1 work="$build/corpus/$1" artifacts="$build/artifacts/$1/"
  mkdir -p "$work" "$artifacts"
  "$build/bin/fuzz_$t" "$work" "$root/tests/fuzz/corpus/$t" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -malloc_limit_mb=1024 -print_final_stats=1 -artifact_prefix="$artifacts" \
    >"$build/fuzz_$t.log" 2>&1
}
pids=() status=0
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "${KORVANE_FUZZ_PARALLEL:-4}" ]; do sleep 1; done
  run "$t" & pids+=("$!")
done
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then result=ok; else result="FAILED (see $build/fuzz_$t.log)"; status=1; fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/fuzz_$t.log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$build/fuzz_$t.log" | tail -1)
  printf 'fuzz %-12s %s: %s executions, %s per second\n' "$t" "$result" "${execs:-?}" "${rate:-?}"
done
exit $status
