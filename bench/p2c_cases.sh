#!/usr/bin/env bash
# Periphery-core transfer placement on the EPFL circuits with a register on
# every pin (korvane_gen project --register-io), timing analysis on:
#   p2c_duskar_<circuit>: maximum-wire assignments on both sides (841 and
#     846 = 2) with routing published for wire-based groups; cavlc, ctrl,
#     int2float, priority, router on duskar_s1, adder, dec, i2c on duskar_m1;
#   p2c_corvel_<circuit>: transfer optimisation from slack windows (839 = 2)
#     on corvel_s1 (the five small circuits);
#   p2c_gen_corvel, p2c_gen_duskar: generated designs of 100 000 atoms with
#     200 transfers (korvane_gen design --transfers; 300 leave too few pads
#     for the design's own 200 pins) on corvel_m1 (839 = 2)
#     and duskar_m1 (841 and 846 = 2), fitted up to the post-plan step
#     (--stop-after plan, where the transfer placer runs): post-plan time
#     and peak memory, the placer's figures as above, connections placed
#     per second of the step's time (the post-plan time less that of a
#     second run with the flow off; their projects get a 10 ns clock and
#     I/O delays on the transfers' pins, so that the transfers are timed,
#     and register packing is off, so that the registers stay in the core).
# Each case is fitted twice on fresh copies with `korvane_fit --check
# --stats`, the transfer flow on and off (fdrgn_perform_p2c_c2p_auto=off),
# then p2c_slacks reads each final snapshot. From the placer's debug lines
# (fdrgn_verbose_p2c_placement, FDRGN debug level 2) it prints per case the
# targeted P2C and C2P paths, groups, registers placed and placed and
# routed, leftovers per level (the first solve's leftovers are level 0's),
# solver calls (one per group, two per level) and the placement's time (the
# finish messages), exit codes and check results; the estimated windows
# (Corvel); and the worst and total negative setup and hold slack over the
# transfer paths in the final analysis, on and off. Then one table.
#   p2c_cases.sh <bin-dir> <work-dir> <benchmarks-dir> [pattern]
# A case runs when its name matches the shell pattern (default: all).
set -u
bin=$1 work=$2/p2c benchmarks=$3 pattern=${4:-*}
epfl=$benchmarks/epfl
mkdir -p "$work"
debug=(--ini suite_timing_driven_compile=on --ini debug_msg=on --ini debug_msg_level=0 --ini debug_msg_level_FDRGN=2
  --ini fdrgn_verbose_p2c_placement=on)

count() { grep -c "$1" "$2"; }
# Sum of the numbers in the lines matching sed expression $1 of file $2.
sum() { sed -n "$1" "$2" | awk '{ s += $1 } END { print s + 0 }'; }

# fit <project> <out> [korvane_fit options...]: exit code into <out>.rc.
fit() {
  local project=$1 out=$2
  shift 2
  "$bin/korvane_fit" --check --stats "$project" "${debug[@]}" "$@" >"$out" 2>&1
  echo $? >"$out.rc"
}

check() { if grep -q "^Fit check: passed$" "$1"; then echo passed; else echo failed; fi; }

run_case() {
  local name=$1 circuit=$2 part=$3
  shift 3
  case $name in $pattern) ;; *) return 0 ;; esac
  local blif=$epfl/$circuit.blif
  if [ ! -f "$blif" ]; then
    echo "== $name: skipped ($blif not found)"
    return 0
  fi
  local src=$work/src/$name
  rm -rf "$src"
  mkdir -p "$work/src"
  if ! "$bin/korvane_gen" project --blif "$blif" --part "$part" --register-io "${gen[@]}" "$src" >"$work/$name.gen" 2>&1; then
    echo "== $name: project not made: $(cat "$work/$name.gen")"
    return 0
  fi
  local run
  for run in on off; do
    local p=$work/$run/$name
    rm -rf "$p" && mkdir -p "$work/$run" && cp -r "$src" "$p"
    if [ $run = on ]; then fit "$p" "$work/$name.$run.out" "$@"; else
      fit "$p" "$work/$name.$run.out" "$@" --ini fdrgn_perform_p2c_c2p_auto=off
    fi
    "$bin/p2c_slacks" "$p" >"$work/$name.$run.slacks" 2>&1
  done
  local on=$work/$name.on.out off=$work/$name.off.out
  local p2c c2p gp gc routed placed total levels calls time
  p2c=$(sed -n 's/^p2c: got \([0-9]*\) targeted paths$/\1/p' "$on" | tail -1)
  c2p=$(sed -n 's/^c2p: got \([0-9]*\) targeted paths$/\1/p' "$on" | tail -1)
  gp=$(sed -n 's/^# of p2c groups: \([0-9]*\)$/\1/p' "$on" | tail -1)
  gc=$(sed -n 's/^# of c2p groups: \([0-9]*\)$/\1/p' "$on" | tail -1)
  # One line per group, or the totals (slack estimation).
  routed=$(sum 's/.*Placed and routed \([0-9]*\) of [0-9]* core register(s).*/\1/p' "$on")
  placed=$(sum 's/.*Placed \([0-9]*\) of [0-9]* core register(s).*/\1/p' "$on")
  placed=$((placed + $(sum 's/.*Placed (but not routed) \([0-9]*\) of [0-9]* core register(s).*/\1/p' "$on")))
  total=$(sum 's/.*Placed[^0-9]* [0-9]* of \([0-9]*\) core register(s).*/\1/p' "$on")
  levels=$(sed -n 's/^LEVEL \([0-9]*\), we got \([0-9]*\) leftovers.*/\1 \2/p' "$on" |
    awk '{ n[$1] += $2; if ($1 > m) m = $1 } END { if (NR == 0) { print "none"; exit }
      for (l = 0; l <= m; ++l) printf "%s%d:%d", l ? " " : "", l, n[l]; printf "\n" }')
  calls=$(($(count '^\(p2c\|c2p\) matrix: ' "$on") + 2 * $(count '^LEVEL [0-9]*, we got ' "$on")))
  time=$(sed -n 's/.*transfers ending: elapsed time is \(.*\)$/\1/p' "$on" | tr '\n' ' ')
  echo "== $name ($part): exit $(cat "$on.rc") on ($(check "$on")), $(cat "$off.rc") off ($(check "$off"))"
  echo "   targeted p2c ${p2c:--} c2p ${c2p:--}, groups p2c ${gp:-0} c2p ${gc:-0}"
  echo "   placed and routed $routed, placed only $placed, of $total; leftovers per level: $levels"
  echo "   solver calls $calls, placement time ${time:--}; messages" \
    "$(grep -o 'Info (\(1623[789]\|1624[06]\|1826[89]\|18270\))' "$on" | sort -u | tr -d 'Info()' | tr '\n' ' ')"
  local window
  window=$(sed -n 's/^P2C: GENERAL WINDOW (\(.*\))$/\1/p' "$on" | tail -1)
  [ -n "$window" ] && echo "   estimated window P2C ($window) ps (hold requirement -> setup slack)," \
    "per transfer after grouping: $(awk '/^p2c slack window after grouping:$/ { on = 1; next }
      on && /^   \(/ { if (lo == "" || $4 < lo) lo = $4; if (hi == "" || $5 > hi) hi = $5; n++; next }
      on { on = 0 } END { if (n) printf "%d windows, %s..%s ps", n, lo, hi; else print "none" }' "$on")"
  local run
  for run in on off; do
    sed -n "s/^P2C slacks: /   $run: /p" "$work/$name.$run.slacks"
  done
  printf '%-22s %-9s %3s %3s %3s %3s %4s %4s %5s %-14s %s/%s\n' "$name" "$part" "${p2c:--}" "${c2p:--}" "${gp:-0}" \
    "${gc:-0}" "$routed" "$placed" "$calls" "$(echo "$levels" | tr ' ' ',')" "$(cat "$on.rc")" "$(cat "$off.rc")" \
    >>"$work/summary.txt"
}

: >"$work/summary.txt"
gen=(--assign '#841=2' --assign '#846=2')
for entry in cavlc:duskar_s1 ctrl:duskar_s1 int2float:duskar_s1 priority:duskar_s1 router:duskar_s1 \
  adder:duskar_m1 dec:duskar_m1 i2c:duskar_m1; do
  run_case "p2c_duskar_${entry%%:*}" "${entry%%:*}" "${entry##*:}" --ini fdrgn_p2c_publish_routing_for_wire_based=on
done
gen=(--assign '#839=2')
for circuit in cavlc ctrl int2float priority router; do
  run_case "p2c_corvel_$circuit" "$circuit" corvel_s1
done
run_scale() {
  local name=$1 part=$2
  shift 2
  case $name in $pattern) ;; *) return 0 ;; esac
  local src=$work/src/$name out=$work/$name.out
  rm -rf "$src"
  mkdir -p "$work/src"
  if ! "$bin/korvane_gen" design --atoms 100000 --seed 1 --part "$part" --transfers 200 "${gen[@]}" "$src" \
    >"$work/$name.gen" 2>&1; then
    echo "== $name: project not made: $(cat "$work/$name.gen")"
    return 0
  fi
  # Generated projects have no constraints: a 10 ns clock, and I/O delays on
  # the transfers' new pins (tin*, tout*) so that their paths are timed.
  local ins outs
  ins=$(grep -o '"name":"tin[0-9]*","kind":"PORT_IN"' "$src"/src/*.json | cut -d'"' -f4 | tr '\n' ' ')
  outs=$(grep -o '"name":"tout[0-9]*","kind":"PORT_OUT"' "$src"/src/*.json | cut -d'"' -f4 | tr '\n' ' ')
  {
    echo "create_clock -name clk -period 10 [get_ports clk]"
    [ -n "$ins" ] && echo "set_input_delay -clock clk 4 [get_ports {$ins}]"
    [ -n "$outs" ] && echo "set_output_delay -clock clk 4 [get_ports {$outs}]"
  } >"$src/$name.sdc"
  # Register packing off, as korvane_gen does for registered pins: packed
  # into I/O blocks the transfer registers would not be transfer registers.
  # A second run with the flow off: the difference of the post-plan times is
  # the step's time (its messages give whole seconds only).
  local off=$work/$name.off.out
  "$bin/korvane_fit" --stats --stop-after plan "$src" "${debug[@]}" --ini fdrgn_enable_regpack=off "$@" >"$out" 2>&1
  echo $? >"$out.rc"
  rm -rf "$src/db"
  "$bin/korvane_fit" --stats --stop-after plan "$src" "${debug[@]}" --ini fdrgn_enable_regpack=off "$@" \
    --ini fdrgn_perform_p2c_c2p_auto=off >"$off" 2>&1
  local p2c c2p routed placed levels calls time
  p2c=$(sed -n 's/^p2c: got \([0-9]*\) targeted paths$/\1/p' "$out" | tail -1)
  c2p=$(sed -n 's/^c2p: got \([0-9]*\) targeted paths$/\1/p' "$out" | tail -1)
  routed=$(sum 's/.*Placed and routed \([0-9]*\) of [0-9]* core register(s).*/\1/p' "$out")
  placed=$(($(sum 's/.*Placed \([0-9]*\) of [0-9]* core register(s).*/\1/p' "$out") +
    $(sum 's/.*Placed (but not routed) \([0-9]*\) of [0-9]* core register(s).*/\1/p' "$out")))
  levels=$(sed -n 's/^LEVEL \([0-9]*\), we got \([0-9]*\) leftovers.*/\1 \2/p' "$out" |
    awk '{ n[$1] += $2; if ($1 > m) m = $1 } END { if (NR == 0) { print "none"; exit }
      for (l = 0; l <= m; ++l) printf "%s%d:%d", l ? " " : "", l, n[l]; printf "\n" }')
  calls=$(($(count '^\(p2c\|c2p\) matrix: ' "$out") + 2 * $(count '^LEVEL [0-9]*, we got ' "$out")))
  time=$(sed -n 's/.*transfers ending: elapsed time is \(.*\)$/\1/p' "$out" | tr '\n' ' ')
  echo "== $name ($part, 100 000 atoms, 200 transfers): exit $(cat "$out.rc")"
  sed -n 's/^Stats: \(fdrgn_post_plan_ops .*\)/   \1/p' "$out"
  echo "   targeted p2c ${p2c:--} c2p ${c2p:--}; placed and routed $routed, placed only $placed;" \
    "leftovers per level: $levels; solver calls $calls"
  local t_on t_off
  t_on=$(awk '/^Stats: fdrgn_post_plan_ops / { print $3 }' "$out" | tail -1)
  t_off=$(awk '/^Stats: fdrgn_post_plan_ops / { print $3 }' "$off" | tail -1)
  sed -n 's/^Stats: \(fdrgn_post_plan_ops .*\)/   flow off: \1/p' "$off"
  awk -v n=$((routed + placed)) -v on="${t_on:-0}" -v off="${t_off:-0}" -v t="$time" 'BEGIN {
    d = on - off; rate = "-"; if (d > 0) rate = sprintf("%.0f", n / d)
    printf "   placement time %s(messages), %.3f s (post-plan on - off), %s connections placed per second\n", t, d, rate }'
  printf '%-22s %-9s %3s %3s %3s %3s %4s %4s %5s %-14s %s\n' "$name" "$part" "${p2c:--}" "${c2p:--}" - - \
    "$routed" "$placed" "$calls" "$(echo "$levels" | tr ' ' ',')" "$(cat "$out.rc")" >>"$work/summary.txt"
}

gen=(--assign '#839=2')
run_scale p2c_gen_corvel corvel_m1
gen=(--assign '#841=2' --assign '#846=2')
run_scale p2c_gen_duskar duskar_m1 --ini fdrgn_p2c_publish_routing_for_wire_based=on

echo "== p2c summary (case, part, targeted p2c c2p, groups p2c c2p, routed, placed only, solver calls, level:leftovers, exit on/off)"
cat "$work/summary.txt"
