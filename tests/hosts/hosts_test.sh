#!/usr/bin/env bash
# Runs the hosts as a user would: korvane_gen makes projects, korvane_fit
# opens them. Usage: hosts_test.sh <bin-dir> <source-dir>
set -u
bin=$1 src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

out=$("$bin/korvane_fit" "$src/examples/default") || fail "sample run exited $?"
grep -q "^Design sample: 225 atoms in 1 partition(s)" <<<"$out" || fail "sample summary: $out"
grep -q "^Routing graph: [0-9]* elements, [0-9]* edges" <<<"$out" || fail "routing graph line: $out"
# The fitter flow: progress of preparation in order, its message, the end.
progress=$(grep "^Progress: " <<<"$out" | tr '\n' '|')
[ "$progress" = "Progress: stage 0, 5%|Progress: stage 0, 0%|Progress: stage 0, 60%|Progress: stage 0, 100%|" ] ||
  fail "progress lines: $progress"
grep -q "^Info (11165): Fitter preparation operations ending: elapsed time is [0-9][0-9]:[0-9][0-9]:[0-9][0-9]$" <<<"$out" ||
  fail "preparation message: $out"
grep -q "^Fitter finished: 0 error(s)$" <<<"$out" || fail "end line: $out"
grep -q "^Info: Register packing: 0 candidate register(s); packed 0 into I/O, 0 into RAM and 0 into DSP blocks$" <<<"$out" ||
  fail "sample packing counts: $out"

# The run installs its utility objects and removes them again: nothing of
# the suite is alive at exit, also in the fitx flow (nothing installed).
for ini in "" "use_fitx_flow=on"; do
  err=$(KORVANE_INI="$ini" "$bin/korvane_fit" "$src/examples/default" 2>&1 >/dev/null) ||
    fail "sample run with KORVANE_INI='$ini' exited $?: $err"
  grep -q "live at exit" <<<"$err" && fail "live objects at exit with KORVANE_INI='$ini': $err"
done

"$bin/korvane_fit" "$tmp/none" 2>/dev/null; [ $? -eq 2 ] || fail "missing project must exit 2"
"$bin/korvane_fit" 2>/dev/null; [ $? -eq 2 ] || fail "usage must exit 2"

# A malformed circuit is refused with its file and line.
printf '.model bad\n.inputs a\n.outputs y\n.names a b c d e f g y\n1111111 1\n' >"$tmp/bad.blif"
err=$("$bin/korvane_gen" project --blif "$tmp/bad.blif" --part duskar_s1 "$tmp/bad" 2>&1) && fail "bad BLIF accepted"
grep -q "bad.blif:4: .names with 7 inputs" <<<"$err" || fail "bad BLIF message: $err"

# Circuits that korvane_fit would refuse make no project: file, line, reason.
while IFS='|' read -r text message; do
  printf "$text" >"$tmp/refused.blif"
  err=$("$bin/korvane_gen" project --blif "$tmp/refused.blif" --part duskar_t1 "$tmp/refused" 2>&1) &&
    fail "refused circuit accepted: $text"
  grep -qF "refused.blif:$message" <<<"$err" || fail "refused circuit message: $err"
  [ ! -e "$tmp/refused" ] || fail "project written for a refused circuit: $text"
done <<'CASES'
.model m\n.inputs a\n.outputs y\n.names a y\n1 1\n.names a y\n0 1\n|6: signal 'y' has several drivers (first at line 4)
.model m\n.inputs a\n.outputs y\n.names b y\n1 1\n|4: signal 'b' has no driver
.model m\n.inputs a\n.outputs y\n.names y a\n1 1\n.names a y\n1 1\n|4: primary input 'a' is driven again (listed at line 2)
CASES

# A project from a circuit with an unknown part fails at open.
printf '.model ok\n.inputs a\n.outputs y\n.names a y\n0 1\n.end\n' >"$tmp/ok.blif"
"$bin/korvane_gen" project --blif "$tmp/ok.blif" --part nopart "$tmp/p1" >/dev/null || fail "gen failed"
err=$("$bin/korvane_fit" "$tmp/p1" 2>&1); [ $? -eq 2 ] || fail "unknown part must exit 2"
grep -q "unknown part 'nopart'" <<<"$err" || fail "unknown part message: $err"

# A project whose settings name a fitter API library without its factory:
# the stage driver, loaded after the project's settings, stops the run.
"$bin/korvane_gen" project --blif "$tmp/ok.blif" --part duskar_t1 "$tmp/p2" >/dev/null || fail "gen p2 failed"
printf 'fitapi_library_name = libkorvane_fitapi_noentry.so\n' >"$tmp/p2/korvane.ini"
err=$(cd "$tmp" && "$bin/korvane_fit" "$tmp/p2" 2>&1 >/dev/null) && fail "missing factory accepted"
grep -q "Internal Error: Sub-system: FDRGN, File: fitter/fdrgn/fdrgn_expert" <<<"$err" || fail "loader error: $err"
grep -q "undefined symbol: fitapi_fitcc_factory" <<<"$err" || fail "loader text: $err"

# A registered-I/O circuit with one location assignment runs through the
# post-plan step; with packing off as well.
printf '.model regio\n.inputs a b clk\n.outputs y\n.latch a ra re clk 0\n.latch b rb re clk 0\n.names ra rb n\n11 1\n.latch n y re clk 0\n.end\n' >"$tmp/regio.blif"
"$bin/korvane_gen" project --blif "$tmp/regio.blif" --part duskar_s1 "$tmp/regio" >/dev/null || fail "gen regio"
printf 'set_location_assignment IO_IREG_X0Y1N3 -to ra\n' >>"$tmp/regio/regio.kqsf"
out=$("$bin/korvane_fit" "$tmp/regio") || fail "regio exited $?"
grep -q "^Info: Register packing: 3 candidate register(s); packed 3 into I/O, 0 into RAM and 0 into DSP blocks$" <<<"$out" ||
  fail "regio packing counts: $out"
out=$(KORVANE_INI=fdrgn_enable_regpack=off "$bin/korvane_fit" "$tmp/regio") || fail "regio without packing exited $?"
grep -q "Register packing" <<<"$out" && fail "packing counts with packing off: $out"

# Public circuits, when they are there.
bench="$src/../shared/benchmarks/epfl"
if [ -d "$bench" ]; then
  "$bin/korvane_gen" project --blif "$bench/ctrl.blif" --part corvel_s1 "$tmp/ctrl" >/dev/null || fail "gen ctrl"
  out=$("$bin/korvane_fit" "$tmp/ctrl") || fail "fit ctrl exited $?"
  grep -q "^Device corvel_s1: family 50" <<<"$out" || fail "ctrl device line: $out"
  grep -q "^Info: Register packing: .*; packed 0 into I/O" <<<"$out" || fail "ctrl packing counts: $out"
  # The post-plan step (register packing) on the larger part.
  for c in adder dec i2c ctrl; do
    "$bin/korvane_gen" project --blif "$bench/$c.blif" --part duskar_m1 "$tmp/${c}_m1" >/dev/null || fail "gen $c"
    "$bin/korvane_fit" "$tmp/${c}_m1" >"$tmp/${c}_m1.out" || fail "fit $c on duskar_m1 exited $?"
    grep -q "^Info: Register packing: .*; packed 0 into I/O, 0 into RAM and 0 into DSP blocks$" "$tmp/${c}_m1.out" ||
      fail "$c packing counts: $(cat "$tmp/${c}_m1.out")"
  done
else
  echo "benchmark circuits not found; skipped the public circuits"
fi
echo "hosts: ok"
