#!/usr/bin/env bash
# The engine-test words as benchmarks (eco_test_words_*): a generated
# 10 000-atom design fitted with `korvane_fit --stop-after route` (from the
# analytic placement start), loaded with `eco load_design routed` in one
# korvane_sh process (bench/eco_test_words.tcl), then the words:
# - eco_test_words_brisa (brisa_m1): __internal_test (register moves into
#   interconnect registers, their undo and the bypass removals) and the two
#   reroute samples;
# - eco_test_words_duskar (duskar_m1): __internal_test_plc in direct and Tcl
#   mode, and the periphery wire LUTs.
# Per word: edits attempted and legalised (from the word's summary lines),
# both per second, legalize's mean implement time, and the peak memory.
#   eco_test_words_cases.sh <bin-dir> <work-dir> [pattern] [atoms]
# A case runs when its name matches the shell pattern (default: all); atoms
# defaults to 10 000.
set -u
bin=$1 work=$2/eco_test_words pattern=${3:-*} atoms=${4:-10000}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"

# Prints one line for the word whose output sits between its begin and end
# lines in $out.
report_word() {
  local out=$1 word=$2 mode=$3 count=$4
  local part
  part=$(awk -v b="Eco: begin $word $mode $count" -v e="Eco: end $word $mode $count:" \
    'index($0, b) == 1 { on = 1; next } index($0, e) == 1 { print; on = 0 } on' "$out")
  local seconds peak attempted legalised
  seconds=$(printf '%s\n' "$part" | sed -n 's/^Eco: end .*: \([0-9.]*\) s, answer.*/\1/p')
  peak=$(printf '%s\n' "$part" | sed -n 's/^Eco: end .* peak \([0-9]*\) MiB/\1/p')
  case $word in
    __internal_test)
      attempted=$(printf '%s\n' "$part" | sed -n 's/.*Attempted to move \([0-9]*\) FFs.*/\1/p')
      legalised=$(printf '%s\n' "$part" | sed -n 's/.*num_moved=\([0-9]*\),.*/\1/p') ;;
    __internal_test_plc)
      attempted=$(printf '%s\n' "$part" | grep -c 'Finding new placement for node ')
      legalised=$(printf '%s\n' "$part" | grep -c 'Successfully moved node ') ;;
    __internal_test_reroute_*)
      attempted=$(printf '%s\n' "$part" | sed -n 's/.*Successfully rerouted [0-9]* of \([0-9]*\) attempted.*/\1/p')
      legalised=$(printf '%s\n' "$part" | sed -n 's/.*Successfully rerouted \([0-9]*\) of .*/\1/p') ;;
    __internal_test_periph_wireluts)
      # Added and removed without a legalisation of their own.
      attempted=$(printf '%s\n' "$part" | sed -n 's/.*ECO_TEST_INTERNAL tried to add \([0-9]*\) wireluts.*/\1/p')
      legalised=- ;;
  esac
  local implement
  implement=$(printf '%s\n' "$part" | sed -n 's/.*legalize: implement \([0-9.]*\) ms.*/\1/p' |
    awk '{ s += $1; n++ } END { if (n) printf "%.2f ms x %d", s / n, n; else print "none" }')
  local rates
  rates=$(awk -v a="${attempted:-0}" -v l="${legalised:-0}" -v s="${seconds:-0}" \
    'BEGIN { if (s <= 0) print "?"; else if (l == "-") printf "%.1f/s attempted", a / s;
             else printf "%.1f/s attempted, %.1f/s legalised", a / s, l / s }')
  printf '   %-32s %-6s n=%-5s %8s s  attempted %-5s legalised %-5s %s; implement %s; peak %s MiB\n' \
    "$word" "$mode" "$count" "${seconds:-?}" "${attempted:-?}" "${legalised:-?}" "$rates" "$implement" "${peak:-?}"
}

run_case() {
  local name=$1 part=$2
  shift 2
  case $name in $pattern) ;; *) return 0 ;; esac
  local dir=$work/$name
  rm -rf "$dir"
  if ! "$bin/korvane_gen" design --atoms "$atoms" --seed 1 --part "$part" "$dir" >"$work/$name.gen" 2>&1; then
    echo "== $name: project not made: $(cat "$work/$name.gen")"
    return 0
  fi
  local fit_start fit_s
  fit_start=$(date +%s)
  if ! "$bin/korvane_fit" --ini suite_place_start=analytic --stop-after route "$dir" >"$work/$name.fit" 2>&1; then
    echo "== $name: fit failed: $(tail -1 "$work/$name.fit")"
    return 0
  fi
  fit_s=$(( $(date +%s) - fit_start ))
  local out=$work/$name.out
  KORVANE_INI="debug_msg=on;debug_msg_level=0;debug_msg_level_FTCL=3" \
    /usr/bin/time -f "Eco: process %e s, peak memory %M KiB" \
    "$bin/korvane_sh" "$here/eco_test_words.tcl" "$dir" routed "$@" >"$out" 2>&1
  echo "== $name ($part, $atoms atoms, fitted to route in $fit_s s)"
  grep '^Eco: loaded\|^Eco: load failed\|^Eco: process' "$out" | sed 's/^/   /'
  while [ $# -gt 0 ]; do
    local word=$1 count=$2 mode=tcl
    shift 2
    case $word in *:direct) word=${word%:direct} mode=direct ;; esac
    report_word "$out" "$word" "$mode" "$count"
  done
  rm -rf "$dir"
}

run_case eco_test_words_brisa brisa_m1 __internal_test 200 __internal_test_reroute_velps 200 \
  __internal_test_reroute_pins 200
run_case eco_test_words_duskar duskar_m1 __internal_test_plc:direct 500 __internal_test_plc 200 \
  __internal_test_periph_wireluts 50
