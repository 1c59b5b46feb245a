#!/usr/bin/env bash
# Timing-driven resynthesis through korvane_fit: the sample with the mapper
# (fewer logic cells, the same function per the simulator of the equivalence
# check is the unit tests' part), without it, on Brisa with the
# retiming-aware analysis and its files, and the bad inputs.
#   fit_resyn_test.sh <bin-dir> <source-dir>
set -u
bin=$1 src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/lib.sh"

# Lines of a run's output ($1) that match the pattern, or a failure.
has() { grep -qF -- "$2" "$1" || fail "no '$2' in $1: $(tail -40 "$1")"; }
stats_cells() { grep -o "WATM stats $2: [0-9]* logic cells" "$1" | head -1 | grep -o '[0-9]* logic' | grep -o '[0-9]*'; }

# The sample with the mapper: it runs in placement pre-processing and fits.
copy_example default "$tmp/d"
(cd "$tmp/d" && "$bin/korvane_fit" . --ini watm_resyn=on --ini debug_msg=on >"$tmp/d.out" 2>&1) ||
  fail "sample with resynthesis exited $?: $(tail -20 "$tmp/d.out")"
for line in "SYN_TAG: RACAD mapper is running " \
  "SYN_TAG: Not running RACAD because vela-aware timing optimization is OFF" "SYN_TAG: RACAD is OFF" \
  "SYN_TAG: FDRGN_RESYN Step RESYN - running map with area recovery" " 0 physical, " "watm: resynthesize type 0: "; do
  has "$tmp/d.out" "$line"
done
grep -q "Set [1-9][0-9]* IC delays\. 0 physical, [1-9][0-9]* non-physical" "$tmp/d.out" || fail "no IC delays set"
grep -q "Added [1-9][0-9]* new lcells" "$tmp/d.out" || fail "no cells added"
grep -q "Deleted [1-9][0-9]* existing lcells" "$tmp/d.out" || fail "no cells deleted"
before=$(stats_cells "$tmp/d.out" BEFORE_RACAD_MAPPER) after=$(stats_cells "$tmp/d.out" AFTER_RACAD_MAPPER)
[ -n "$before" ] && [ -n "$after" ] && [ "$after" -lt "$before" ] || fail "logic cells $before -> $after"
no_live "$tmp/d.out"

# Without the assignment and the setting: one line, nothing else.
copy_example default "$tmp/n"
(cd "$tmp/n" && "$bin/korvane_fit" . --stop-after place --ini debug_msg=on >"$tmp/n.out" 2>&1) ||
  fail "sample without resynthesis exited $?"
[ "$(grep -c "SYN_TAG" "$tmp/n.out")" -eq 1 ] && has "$tmp/n.out" "SYN_TAG: RACAD mapper is not running. ACF is OFF" ||
  fail "without resynthesis: $(grep SYN_TAG "$tmp/n.out")"

# Brisa with the assignment: the retiming-aware analysis, skews, dumps and a
# don't-touch file (a listed cell is never merged; a 5 000-character name and
# binary junk are read without harm).
"$bin/korvane_gen" project --blif "$src/examples/default/src/sample.blif" --part brisa_s1 "$tmp/b" >/dev/null ||
  fail "gen brisa sample"
echo "set_global_assignment -name #1169 ON" >>"$tmp/b/"*.kqsf
{ printf 's[0] %s\n' "$(head -c 5000 /dev/zero | tr '\0' n)"; printf '\001\377\376junk\n'; } >"$tmp/b/dont_touch.txt"
(cd "$tmp/b" && "$bin/korvane_fit" . --stop-after place --ini debug_msg=on --ini suite_timing_driven_compile=on \
  --ini suite_racad_skew_ps=50 --ini fdrgn_resyn_show_skews=on --ini watm_dump=on \
  --ini fdrgn_read_dont_touch_atom_names=on --ini "watm_resyn_sta_cmd=no_such_command" >"$tmp/b.out" 2>&1) ||
  fail "brisa sample exited $?: $(tail -20 "$tmp/b.out")"
has "$tmp/b.out" "SYN_TAG: RACAD is ON"
# The registers the mapper sees (early retiming in the post-plan operations
# may have moved some).
registers=$(grep -o "WATM stats BEFORE_RACAD_MAPPER: [0-9]* logic cells, [0-9]* registers" "$tmp/b.out" |
  grep -o "[0-9]* registers" | grep -o "[0-9]*")
[ -n "$registers" ] || fail "no register count"
has "$tmp/b.out" "Saved skew on $registers ($registers non zero) clock iterms"
has "$tmp/b.out" "Found 3 don't touch names"
has "$tmp/b.out" "Found $((registers + 1)) restricted lcell combs. 1 from user file"
has "$tmp/b.out" "no_such_command failed"
for f in skews.txt synth_dumps/before_watm.atom synth_dumps/after_watm.atom; do
  [ -s "$tmp/b/$f" ] || fail "no $f"
done
grep -q '^[0-9]* LCELL s\[0\] ' "$tmp/b/synth_dumps/after_watm.atom" || fail "s[0] was merged"
no_live "$tmp/b.out"

# A timing utility that fails to initialise (a bad constraints line) stops
# placement pre-processing.
copy_example default "$tmp/e"
echo "create_clock -name" >>"$tmp/e/default.sdc"
(cd "$tmp/e" && "$bin/korvane_fit" . --ini watm_resyn=on >"$tmp/e.out" 2>&1); rc=$?
[ $rc -eq 1 ] || fail "bad constraints exited $rc"
[ -f "$tmp/e/db/default/placed/design.json" ] && fail "placed despite the failed resynthesis"
no_live "$tmp/e.out"
echo "fit: ok"
