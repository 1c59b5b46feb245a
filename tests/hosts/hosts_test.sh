#!/usr/bin/env bash
# Runs the hosts as a user would: korvane_gen makes projects, korvane_fit
# opens them. Usage: hosts_test.sh <bin-dir> <source-dir>
set -u
bin=$1 src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/lib.sh"

# The summary comes before the fitter flow (fit_test.sh runs the flow).
cp -r "$src/examples/default" "$tmp/sample" && rm -rf "$tmp/sample/db" "$tmp/sample/output_files"
out=$("$bin/korvane_fit" --stop-after plan "$tmp/sample" 2>/dev/null)
grep -q "^Design sample: 225 atoms in 1 partition(s)" <<<"$out" || fail "sample summary: $out"
grep -q "^Routing graph: [0-9]* elements, [0-9]* edges" <<<"$out" || fail "routing graph line: $out"

# Command lines that are no run: exit 2, the reason and the usage.
while IFS='|' read -r args message; do
  # shellcheck disable=SC2086
  err=$("$bin/korvane_fit" $args 2>&1 >/dev/null); rc=$?
  [ $rc -eq 2 ] || fail "korvane_fit $args exited $rc"
  grep -qF "korvane_fit: $message" <<<"$err" || fail "korvane_fit $args: $err"
  grep -q "^usage: korvane_fit <project-dir>" <<<"$err" || fail "korvane_fit $args: no usage: $err"
done <<CASES
|no project directory
$tmp/sample --stop-after finish|unknown stage 'finish' for --stop-after (plan, place, route, retime or final)
$tmp/sample --stop-after|--stop-after needs a value
$tmp/sample --ini foo|--ini expects NAME=VALUE, got 'foo'
$tmp/sample --ini =on|--ini expects NAME=VALUE, got '=on'
$tmp/sample --ini|--ini needs a value
$tmp/sample --revision|--revision needs a value
$tmp/sample --bogus|unknown option '--bogus'
$tmp/sample $tmp/other|a second project '$tmp/other'
CASES

# --ini is in force before the stage driver loads and wins over the
# project's settings.
err=$("$bin/korvane_fit" --ini suite_stagerun_library_name=libkorvane_none.so "$tmp/sample" 2>&1 >/dev/null); rc=$?
[ $rc -eq 2 ] || fail "--ini library exited $rc: $err"
grep -q "libkorvane_none.so" <<<"$err" || fail "--ini library message: $err"
printf 'suite_stagerun_library_name = libkorvane_none.so\n' >"$tmp/sample/korvane.ini"
out=$("$bin/korvane_fit" --ini suite_stagerun_library_name=libstagerun.so "$tmp/sample" 2>&1); rc=$?
[ $rc -ne 2 ] || fail "--ini did not win over korvane.ini: $out"
grep -q "^Progress: stage 0, 5%" <<<"$out" || fail "--ini run did not start the flow: $out"
rm "$tmp/sample/korvane.ini"

# A snapshot the project cannot read is refused at open, the file named.
# (The newest snapshot is the one opened: the run above committed final.)
mkdir -p "$tmp/sample/db/default/final"
printf '{"format": "korvane-snapshot", "version": 99}\n' >"$tmp/sample/db/default/final/design.json"
err=$("$bin/korvane_fit" "$tmp/sample" 2>&1 >/dev/null); rc=$?
[ $rc -eq 2 ] || fail "unreadable snapshot exited $rc: $err"
grep -q "db/default/final/design.json" <<<"$err" || fail "unreadable snapshot message: $err"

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
# the stage driver, loaded after the project's settings, fails the run with
# the setting's error.
"$bin/korvane_gen" project --blif "$tmp/ok.blif" --part duskar_t1 "$tmp/p2" >/dev/null || fail "gen p2 failed"
printf 'fitapi_library_name = libkorvane_fitapi_noentry.so\n' >"$tmp/p2/korvane.ini"
err=$(cd "$tmp" && "$bin/korvane_fit" "$tmp/p2" 2>&1); code=$?
[ $code = 1 ] || fail "missing factory exited $code: $err"
grep -q "^Error (21990): Cannot use setting fitapi_library_name=libkorvane_fitapi_noentry.so: the fitter API library cannot be used: .*undefined symbol: fitapi_fitcc_factory$" <<<"$err" ||
  fail "loader error: $err"

# A synthetic design for a part: the same seed gives the same circuit, the
# project opens with about the asked number of atoms.
while read -r name seed; do
  "$bin/korvane_gen" design --atoms 1000 --seed "$seed" --part duskar_m1 "$tmp/$name" >"$tmp/gen.out" ||
    fail "gen design $name: $(cat "$tmp/gen.out")"
  grep -q "^korvane_gen: project $tmp/$name (part duskar_m1, [0-9]* atoms" "$tmp/gen.out" || fail "gen design: $(cat "$tmp/gen.out")"
  [ -f "$tmp/$name/src/$name.blif" ] || fail "gen design: no src/$name.blif"
done <<'CASES'
ga 1
gb 1
gc 2
CASES
atoms=$(sed -n 's/.*, \([0-9]*\) atoms: .*/\1/p' "$tmp/gen.out")
[ "$atoms" -ge 990 ] && [ "$atoms" -le 1010 ] || fail "asked for 1000 atoms, made $atoms"
cmp -s "$tmp/ga/src/ga.blif" "$tmp/gb/src/gb.blif" || fail "seed 1 gave two circuits"
cmp -s "$tmp/ga/src/ga.blif" "$tmp/gc/src/gc.blif" && fail "seeds 1 and 2 gave the same circuit"
out=$("$bin/korvane_fit" --stop-after plan "$tmp/ga" 2>/dev/null)
grep -q "^Project ga, revision ga, part duskar_m1$" <<<"$out" || fail "gen design project: $out"
grep -q "^Design gen1: $atoms atoms in 1 partition(s)" <<<"$out" || fail "gen design atoms: $out"
while IFS='|' read -r args message; do
  # shellcheck disable=SC2086
  err=$("$bin/korvane_gen" design $args 2>&1); rc=$?
  [ $rc -eq 2 ] || fail "korvane_gen design $args exited $rc"
  grep -qF -- "$message" <<<"$err" || fail "korvane_gen design $args: $err"
done <<CASES
--atoms 0 $tmp/g|--atoms expects a positive number, got '0'
--atoms 1k $tmp/g|--atoms expects a positive number, got '1k'
--atoms 10 --seed -1 $tmp/g|--seed expects a number below 2^32, got '-1'
--atoms 10 --seed 4294967296 $tmp/g|--seed expects a number below 2^32, got '4294967296'
--seed 3 $tmp/g|usage: korvane_gen
--atoms 10|usage: korvane_gen
CASES
[ ! -e "$tmp/g" ] || fail "a project made from a refused command line"
echo "hosts: ok"
