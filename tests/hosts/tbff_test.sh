#!/usr/bin/env bash
# Pulse-width optimisation of time-borrowing registers on examples/brisa_hold.
#   tbff_test.sh <bin-dir> <source-dir> fit
#     the full pass runs after Finalize (its trace lines, one level per
#     group in the final snapshot); the pipeline clock's worst setup slack
#     beats the run with fdrgn_disable_optimal_borrow, and hold does not get
#     worse; examples/default runs the analysis-only class and writes no level.
#   tbff_test.sh <bin-dir> <source-dir> shell
#     korvane_sh on the fit's final snapshot: clear_tbff takes the borrow
#     away (less setup slack), test_tbff gives the fit's again, and both
#     answer "Error: no fitter netlist is loaded" without a netlist.
set -u
bin=$1 src=$2 mode=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/lib.sh"

# The pulse level (parameter 72, absent for 0) of every interconnect register
# of the final snapshot, one "name level" per line.
levels() {
  grep -h '"kind":"INTERCONNECT_REG"' "$1"/db/brisa_hold/final/*.netlist.json |
    sed -E 's/.*"name":"([^"]*)".*/\1/' >"$tmp/names"
  grep -h '"kind":"INTERCONNECT_REG"' "$1"/db/brisa_hold/final/*.netlist.json |
    sed -E 's/.*"DELAY_CHAIN_STEPS":([0-9]+).*/\1/; t; s/.*/0/' | paste -d' ' "$tmp/names" -
}

case $mode in
fit)
  copy_example brisa_hold "$tmp/a"
  copy_example brisa_hold "$tmp/b"
  timeout 600 "$bin/korvane_fit" --ini debug_msg=on --ini fdrgn_debug_tbff_optimization=on "$tmp/a" \
    >"$tmp/out_a" 2>"$tmp/err_a" || fail "fit exited $?: $(tail -30 "$tmp/out_a") $(cat "$tmp/err_a")"
  for line in "TBFF: Starting TBFF optimization" "TBFF: found [1-9][0-9]* pmux groups to set pulse width" \
    "TBFF: pmux [0-9]* group pulse width is set to level [0-2]" "TBFF: Done calculating optimal borrow values"; do
    grep -q "$line" "$tmp/out_a" || fail "no line '$line' in: $(grep TBFF "$tmp/out_a" | tail -40)"
  done
  no_live "$tmp/err_a"
  # The snapshot carries each group's last level, on every register.
  level=$(grep -o "TBFF: pmux [0-9]* group pulse width [a-z ]* level [0-2]" "$tmp/out_a" | tail -1 | grep -o '[0-2]$')
  levels "$tmp/a" >"$tmp/levels_a"
  [ -s "$tmp/levels_a" ] || fail "no interconnect register in the final snapshot"
  awk -v l="$level" '$2 != l {bad=1} END {exit bad}' "$tmp/levels_a" ||
    fail "levels $(tr '\n' ' ' <"$tmp/levels_a"), the pass chose $level"
  timeout 600 "$bin/korvane_fit" --ini fdrgn_disable_optimal_borrow=on "$tmp/b" >"$tmp/out_b" 2>"$tmp/err_b" ||
    fail "disabled fit exited $?: $(tail -30 "$tmp/out_b") $(cat "$tmp/err_b")"
  grep -q "TBFF:" "$tmp/out_b" && fail "TBFF ran while disabled"
  levels "$tmp/b" | awk '$2 != 0 {bad=1} END {exit bad}' || fail "levels written while disabled"
  sa=$(worst "$tmp/a/output_files/brisa_hold.fit.summary" setup)
  sb=$(worst "$tmp/b/output_files/brisa_hold.fit.summary" setup)
  ha=$(worst "$tmp/a/output_files/brisa_hold.fit.summary" hold)
  hb=$(worst "$tmp/b/output_files/brisa_hold.fit.summary" hold)
  [ "$sa" -gt "$sb" ] || fail "setup with TBFF $sa ps, without $sb ps"
  [ "$ha" -ge 0 ] || [ "$ha" -ge "$hb" ] || fail "hold with TBFF $ha ps, without $hb ps"
  echo "brisa_hold: setup $sa ps (disabled $sb), hold $ha ps (disabled $hb)"

  copy_example default "$tmp/d"
  timeout 600 "$bin/korvane_fit" --ini debug_msg=on --ini suite_timing_driven_compile=on "$tmp/d" \
    >"$tmp/out_d" 2>"$tmp/err_d" || fail "default fit exited $?: $(tail -30 "$tmp/out_d")"
  grep -q "TBFF: Optimization running in analysis-only mode" "$tmp/out_d" ||
    fail "no analysis-only run: $(grep TBFF "$tmp/out_d")"
  grep -q "Changing pulse width" "$tmp/out_d" && fail "levels written on duskar_s1"
  ;;
shell)
  copy_example brisa_hold "$tmp/a"
  timeout 600 "$bin/korvane_fit" "$tmp/a" >"$tmp/out_a" 2>&1 || fail "fit exited $?: $(tail -30 "$tmp/out_a")"
  fit=$(worst "$tmp/a/output_files/brisa_hold.fit.summary" setup)
  levels "$tmp/a" >"$tmp/levels_fit"
  cat >"$tmp/t.tcl" <<'TCL'
load_package eco_fitter
puts "no design: [catch clear_tbff m1] <$m1> [catch test_tbff m2] <$m2>"
project_open a
create_fitter_netlist -stage finalize -snapshot final
puts "clear: [catch clear_tbff m] <$m>"
create_timing_summary -setup -stdout
puts "test: [catch test_tbff m] <$m>"
create_timing_summary -setup -stdout
commit_fitter_netlist
delete_fitter_netlist
project_close
puts "shell: done"
TCL
  (cd "$tmp" && "$bin/korvane_sh" t.tcl >"$tmp/s.out" 2>&1) || fail "korvane_sh exited $?: $(tail -30 "$tmp/s.out")"
  grep -qx "shell: done" "$tmp/s.out" || fail "script did not end: $(tail -30 "$tmp/s.out")"
  grep -qxF "no design: 1 <Error: no fitter netlist is loaded> 1 <Error: no fitter netlist is loaded>" "$tmp/s.out" ||
    fail "without a netlist: $(grep '^no design' "$tmp/s.out")"
  # The worst slack (ps) of the panel printed after line $1.
  panel() { sed -n "/^$1/,/^[a-z]/p" "$tmp/s.out" | awk -F';' '/ clk /{v=$4*1000; if(w==""||v<w)w=v} END{printf "%d\n", w}'; }
  cleared=$(panel "clear: 0") tested=$(panel "test: 0")
  [ "$tested" -eq "$fit" ] || fail "test_tbff gives $tested ps, the fit $fit ps"
  [ "$cleared" -lt "$fit" ] || fail "clear_tbff gives $cleared ps, the fit $fit ps"
  # The committed snapshot holds test_tbff's levels: the fit's.
  levels "$tmp/a" >"$tmp/levels_shell"
  cmp -s "$tmp/levels_fit" "$tmp/levels_shell" ||
    fail "committed levels $(tr '\n' ' ' <"$tmp/levels_shell"), the fit's $(tr '\n' ' ' <"$tmp/levels_fit")"
  echo "shell: cleared $cleared ps, optimised $tested ps"
  ;;
*) fail "unknown mode $mode" ;;
esac
echo "fit: ok"
