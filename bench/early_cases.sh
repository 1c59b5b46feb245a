#!/usr/bin/env bash
# Early retiming at scale: generated designs of 10 000 and 100 000 atoms on
# brisa_m1 and the EPFL circuits registered with `--pipeline 3` (cavlc,
# ctrl, int2float, priority, router on brisa_s1; adder, dec, i2c on
# brisa_m1), each run by `korvane_fit --stats --stop-after plan` twice on
# fresh copies, with early_retiming_in_plan off and on. Prints the post-plan
# time and peak memory of both runs (timing analysis on, which early retiming
# needs), the retiming's time (the difference),
# its moves and the time per kept move, the critical delay, registers and
# logic depth before and after (the library's rtm line and the WATM stats
# lines).
#   early_cases.sh <bin-dir> <work-dir> <benchmarks-dir> [pattern]
# A case runs when its name (early_gen_<size>, early_<circuit>) matches the
# shell pattern (default: all).
set -u
bin=$1 work=$2 benchmarks=$3 pattern=${4:-*}
. "$(dirname "$0")/lib.sh"
mkdir -p "$work"

seconds() { awk '/^Stats: fdrgn_post_plan_ops .* s, peak memory/ { print $(NF-5) }' "$1" | tail -1; }
peak() { awk '/^Stats: fdrgn_post_plan_ops .* s, peak memory/ { print $(NF-1) }' "$1" | tail -1; }

run_case() {
  local name=$1 src=$2
  local off=$work/$name.off.out on=$work/$name.on.out
  for run in off on; do
    local p=$work/$run/$name
    rm -rf "$p" && mkdir -p "$work/$run" && cp -r "$src" "$p"
    "$bin/korvane_fit" --stats --stop-after plan --ini early_retiming_in_plan=$run --ini suite_timing_driven_compile=on --ini debug_msg=on \
      --ini debug_msg_level=0 --ini debug_msg_level_SUITE=2 --ini debug_msg_level_WATM=2 "$p" >"$work/$name.$run.out" 2>&1
    echo $? >"$work/$name.$run.rc"
    rm -rf "$p"
  done
  echo "== $name: exit $(cat "$work/$name.off.rc") off, $(cat "$work/$name.on.rc") on"
  local t_off t_on
  t_off=$(seconds "$off") t_on=$(seconds "$on")
  printf '   post-plan %s s (peak %s MiB) off, %s s (peak %s MiB) on\n' "${t_off:--}" "$(peak "$off")" "${t_on:--}" "$(peak "$on")"
  local line
  line=$(grep -o 'rtm: early retiming: .*' "$on" | tail -1)
  echo "   ${line:-no rtm line}"
  grep -o 'WATM stats .*' "$on" | sed 's/^/   /'
  local moves
  moves=$(sed -n 's/.*early retiming: \([0-9]*\) moves.*/\1/p' <<<"$line")
  awk -v a="${t_off:-}" -v b="${t_on:-}" -v m="${moves:-0}" 'BEGIN {
    if (a == "" || b == "") { print "   retiming time -"; exit }
    d = b - a; printf "   retiming time %.3f s (on - off)", d
    if (m > 0) printf ", %.1f us per kept move", d * 1e6 / m
    printf "\n" }'
}

for size in 10k:10000 100k:100000; do
  name=early_gen_${size%%:*}
  case $name in $pattern) ;; *) continue ;; esac
  src=$work/src/$name
  gen_project "$name" "${size##*:}" brisa_m1 || continue
  run_case "$name" "$src"
done

for entry in cavlc:brisa_s1 ctrl:brisa_s1 int2float:brisa_s1 priority:brisa_s1 router:brisa_s1 \
  adder:brisa_m1 dec:brisa_m1 i2c:brisa_m1; do
  circuit=${entry%%:*} part=${entry##*:} name=early_${entry%%:*}
  case $name in $pattern) ;; *) continue ;; esac
  src=$work/src/$name
  blif_project "$name" "$benchmarks/epfl/$circuit.blif" "$part" --pipeline 3 || continue
  run_case "$name" "$src"
done
