#!/usr/bin/env bash
# The whole fit through korvane_fit: plan, place, route and the final stages
# on the sample project, the snapshots each stage commits, and the
# independent check.
# Usage: fit_test.sh <bin-dir> <source-dir> [routed]
# Without "routed" the runs are not checked (the quick form).
set -u
bin=$1 src=$2 mode=${3:-}
check=""
[ "$mode" = routed ] && check="--check"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/lib.sh"

# A fresh copy of the sample project (its db/ left behind).
sample() {
  copy_example default "$1"
}

# The sample, checked: progress of preparation and routing in order, both
# stage messages, placer and router progress, the three snapshots.
sample "$tmp/a"
"$bin/korvane_fit" $check "$tmp/a" >"$tmp/a.out" 2>"$tmp/a.err" || fail "sample exited $?: $(cat "$tmp/a.out" "$tmp/a.err")"
# (Up to routing's end: Finalize's own progress is final_test.sh's.)
progress=$(grep "^Progress: " "$tmp/a.out" | sed '/stage 2, 95%/q' | tr '\n' '|')
[ "$progress" = "Progress: stage 0, 5%|Progress: stage 0, 0%|Progress: stage 0, 60%|Progress: stage 0, 100%|Progress: stage 2, 0%|Progress: stage 2, 95%|" ] ||
  fail "progress lines: $progress"
lines=("^Info (11165): Fitter preparation operations ending: elapsed time is "
  "^Info ([0-9]*): Fitter routing operations ending: elapsed time is "
  "^Info ([0-9]*): Intermediate fitter snapshots will be committed because Formal Verification support is being enabled"
  "^Placer: .* [0-9]*%$" "^Fitter finished: 0 error(s)$")
[ -n "$check" ] && lines+=("^Router: iteration 1, [0-9]* overused element(s), [0-9]* net(s) re-routed$"
  "^Router: iteration [0-9]*, 0 overused element(s), " "^Fit check: passed$")
for line in "${lines[@]}"; do
  grep -q "$line" "$tmp/a.out" || fail "no line '$line' in: $(cat "$tmp/a.out")"
done
[ "$(snapshots "$tmp/a" default)" = "synthesized planned placed routed final " ] ||
  fail "snapshots after the sample: $(snapshots "$tmp/a" default)"
no_live "$tmp/a.err"

# A second fresh copy gives the same snapshots, byte for byte (with --stats
# printing the phases the benchmarks read).
sample "$tmp/b"
"$bin/korvane_fit" --stats $check "$tmp/b" >"$tmp/b.out" 2>&1 || fail "second copy exited $?: $(cat "$tmp/b.out")"
diff -r "$tmp/a/db" "$tmp/b/db" >"$tmp/diff" || fail "snapshots of two fresh copies differ: $(head -20 "$tmp/diff")"
phases=("open project" fdrgn_place fdrgn_route "commit routed")
[ -n "$check" ] && phases+=(check)
for phase in "${phases[@]}"; do
  grep -q "^Stats: $phase  *[0-9.]* s, peak memory  *[0-9.]* MiB$" "$tmp/b.out" || fail "no stats of '$phase': $(cat "$tmp/b.out")"
done
# The figures the benchmarks read: placement and routed wirelength.
routed_elements="[0-9]*"
[ -n "$check" ] && routed_elements="[1-9][0-9]*"
for line in "^Stats: placement wirelength [1-9][0-9]* tile(s)$" \
  "^Stats: routed wirelength $routed_elements element(s), [0-9]* tile(s)$"; do
  grep -q "$line" "$tmp/b.out" || fail "no line '$line' in: $(cat "$tmp/b.out")"
done

# A second run on the same project opens the final snapshot and fits again.
"$bin/korvane_fit" $check "$tmp/a" >"$tmp/a2.out" 2>"$tmp/a2.err" || fail "second run exited $?: $(cat "$tmp/a2.out" "$tmp/a2.err")"
grep -q "^Snapshot: final$" "$tmp/a2.out" || fail "second run did not open final: $(cat "$tmp/a2.out")"
if [ -n "$check" ]; then
  grep -q "^Router: iteration 1, " "$tmp/a2.out" || fail "second run did not route: $(cat "$tmp/a2.out")"
  grep -q "^Fit check: passed$" "$tmp/a2.out" || fail "second run check: $(cat "$tmp/a2.out")"
fi
no_live "$tmp/a2.err"

# Every run installs its utility objects and removes them again, also in
# the fitx flow (nothing installed; the host brings the placer facade).
sample "$tmp/x"
err=$("$bin/korvane_fit" --ini use_fitx_flow=on "$tmp/x" 2>&1 >"$tmp/x.out") || fail "fitx flow exited $?: $err"
grep -q "live at exit" <<<"$err" && fail "live objects at exit in the fitx flow: $err"
grep -q "^Info: Register packing: 0 candidate register(s); packed 0 into I/O, 0 into RAM and 0 into DSP blocks$" "$tmp/a.out" ||
  fail "sample packing counts: $(cat "$tmp/a.out")"

# A registered-I/O circuit with one location assignment runs through the
# post-plan step; with packing off as well.
printf '.model regio\n.inputs a b clk\n.outputs y\n.latch a ra re clk 0\n.latch b rb re clk 0\n.names ra rb n\n11 1\n.latch n y re clk 0\n.end\n' >"$tmp/regio.blif"
"$bin/korvane_gen" project --blif "$tmp/regio.blif" --part duskar_s1 "$tmp/regio" >/dev/null || fail "gen regio"
printf 'set_location_assignment IO_IREG_X0Y1N3 -to ra\n' >>"$tmp/regio/regio.kqsf"
out=$("$bin/korvane_fit" --stop-after route $check "$tmp/regio") || fail "regio exited $?: $out"
grep -q "^Info: Register packing: 3 candidate register(s); packed 3 into I/O, 0 into RAM and 0 into DSP blocks$" <<<"$out" ||
  fail "regio packing counts: $out"
rm -rf "$tmp/regio/db"
# (Unpacked, the assigned register cannot sit on the I/O register site, so
# this run stops after the post-plan step.)
out=$("$bin/korvane_fit" --ini fdrgn_enable_regpack=off --stop-after plan "$tmp/regio") ||
  fail "regio without packing exited $?: $out"
grep -q "Register packing" <<<"$out" && fail "packing counts with packing off: $out"

# The snapshots each --stop-after commits, with intermediate snapshots off
# (a generated project) and on (the sample); the run still shuts down.
printf '.model s\n.inputs a b clk\n.outputs y\n.names a b n\n11 1\n.latch n y re clk 0\n.end\n' >"$tmp/s.blif"
while read -r project stop expected; do
  rm -rf "$tmp/p"
  if [ "$project" = gen ]; then
    "$bin/korvane_gen" project --blif "$tmp/s.blif" --part duskar_t1 "$tmp/p" >/dev/null || fail "gen"
    rev=p
  else
    sample "$tmp/p"
    rev=default
  fi
  "$bin/korvane_fit" --stop-after "$stop" "$tmp/p" >"$tmp/p.out" 2>"$tmp/p.err" ||
    fail "$project --stop-after $stop exited $?: $(cat "$tmp/p.out" "$tmp/p.err")"
  [ "$(snapshots "$tmp/p" "$rev")" = "$expected " ] ||
    fail "$project --stop-after $stop: snapshots '$(snapshots "$tmp/p" "$rev")', expected '$expected '"
  grep -q "^Fitter finished: 0 error(s)$" "$tmp/p.out" || fail "$project --stop-after $stop end: $(cat "$tmp/p.out")"
  no_live "$tmp/p.err"
  case $stop in
    plan) grep -q "^Progress: stage 2" "$tmp/p.out" && fail "routed after --stop-after plan";
          grep -q "^Placer: " "$tmp/p.out" && fail "placed after --stop-after plan" ;;
    place) grep -q "^Router: " "$tmp/p.out" && fail "routed after --stop-after place" ;;
  esac
done <<'CASES'
gen plan synthesized planned
gen place synthesized placed
gen route synthesized routed
sample plan synthesized planned
sample place synthesized planned placed
sample route synthesized planned placed routed
CASES

# More atoms than sites: placement fails with a clear error, exit 1, a clean
# shut-down and the planned snapshot kept.
"$bin/korvane_gen" design --atoms 3000 --seed 1 --part duskar_t1 "$tmp/big" >/dev/null || fail "gen big"
echo "set_global_assignment -name ENABLE_INTERMEDIATE_SNAPSHOTS ON" >>"$tmp/big/big.kqsf"
"$bin/korvane_fit" "$tmp/big" >"$tmp/big.out" 2>"$tmp/big.err"; rc=$?
[ $rc -eq 1 ] || fail "too many atoms exited $rc: $(cat "$tmp/big.out" "$tmp/big.err")"
grep -q "^Error" "$tmp/big.out" || fail "too many atoms: no error message: $(cat "$tmp/big.out")"
grep -q "korvane_fit: fdrgn_place failed" "$tmp/big.err" || fail "too many atoms: $(cat "$tmp/big.err")"
[ "$(snapshots "$tmp/big" big)" = "synthesized planned " ] || fail "too many atoms: snapshots $(snapshots "$tmp/big" big)"
no_live "$tmp/big.err"

# Another family's part, through planning and the post-plan step (the
# public circuits, routed and checked, are fit_epfl_test.sh's).
bench="$src/../shared/benchmarks/epfl"
if [ -d "$bench" ]; then
  "$bin/korvane_gen" project --blif "$bench/ctrl.blif" --part corvel_s1 "$tmp/ctrl_c" >/dev/null || fail "gen ctrl"
  out=$("$bin/korvane_fit" --stop-after plan "$tmp/ctrl_c") || fail "ctrl on corvel_s1 exited $?: $out"
  grep -q "^Device corvel_s1: family 50" <<<"$out" || fail "ctrl device line: $out"
  grep -q "^Info: Register packing: .*; packed 0 into I/O" <<<"$out" || fail "ctrl packing counts: $out"
else
  echo "benchmark circuits not found; skipped the public circuits"
fi
echo "fit: ok"
