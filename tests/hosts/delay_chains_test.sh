#!/usr/bin/env bash
# examples/delay_chains through korvane_fit: the pins' delay-chain
# assignments reach the pads before placement, with a warning for the value
# above its maximum and one for the kind an input pin does not use; the
# final snapshot carries the applied values, defaults and paired booleans;
# din's pad-to-input-register chain moves its clock's setup slack down and
# hold slack up by the same amount in every corner against a copy with the
# assignment at 0; an output enable's chain moves its clock's setup slack.
# Bad assignments stop the project at open (exit 2); a negative value fits
# with the warning naming it. On Brisa the delay-chain
# switch off prints the work-around record once and sets nothing. With the
# cell-delay debug on, the I/O PLL's six chains print their cell delays,
# the slow model's before the fast one's.
#   delay_chains_test.sh <bin-dir> <source-dir>
set -u
bin=$1 src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/lib.sh"

copy_example delay_chains "$tmp/a"
fit_checked "$tmp/a" "$tmp/a"
for w in \
  "Warning (16159): Can't set option Pad to Core 0 on pin b1~input to 9 -- legal setting range is from 0 to 7 -- changed to the default 0" \
  "Warning (16157): Can't set option TCO Chain to 2 -- option is not used in pin b1~input -- changed to 0"; do
  [ "$(grep -cxF "$w" "$tmp/a.out")" = 1 ] || fail "not once: $w: $(grep -F 'Warning (161' "$tmp/a.out")"
done
[ "$(grep -c 'Warning (161\|Error (161' "$tmp/a.out")" = 2 ] || fail "other delay-chain messages: $(grep '(161' "$tmp/a.out")"
netlist=$tmp/a/db/delay_chains/final/root_partition.netlist.json
params() { grep -o "\"name\":\"$1\"[^}]*\"params\":{[^}]*}" "$netlist" | sed 's/.*"params"://'; }
for expect in \
  'din~input {"bool#65516":true,"uint#12":0,"uint#13":0,"uint#15":31}' \
  'b0~input {"bool#65518":true,"bool#65519":true,"uint#12":3,"uint#13":1,"uint#15":0}' \
  'b1~input {"bool#65517":false,"bool#65519":false,"uint#12":0,"uint#13":0,"uint#14":0,"uint#15":0}' \
  'qb~output {"bool#65517":true,"uint#14":1,"uint#16":0}'; do
  pad=${expect%% *}
  [ "$(params "$pad")" = "${expect#* }" ] || fail "$pad: $(params "$pad")"
done

# The same project with din's chain at 0: clk_a's slacks per corner.
copy_example delay_chains "$tmp/z"
sed -i 's/PAD_TO_INPUT_REGISTER_DELAY 31/PAD_TO_INPUT_REGISTER_DELAY 0/' "$tmp/z/delay_chains.kqsf"
fit_checked "$tmp/z" "$tmp/z"
clk_a() { sed -n 's/^    Clock clk_a, \([^:]*\): setup \([-0-9.]*\), hold \([-0-9.]*\)$/\1 \2 \3/p' "$1/output_files/delay_chains.fit.summary"; }
paste -d' ' <(clk_a "$tmp/a") <(clk_a "$tmp/z") >"$tmp/slacks"
[ "$(wc -l <"$tmp/slacks")" = 3 ] || fail "clk_a corners: $(cat "$tmp/slacks")"
while read -r corner setup hold corner0 setup0 hold0; do
  [ "$corner" = "$corner0" ] || fail "corners differ: $corner $corner0"
  down=$(awk -v a="$setup0" -v b="$setup" 'BEGIN { printf "%d", (a - b) * 1000 + 0.5 }')
  up=$(awk -v a="$hold" -v b="$hold0" 'BEGIN { printf "%d", (a - b) * 1000 + 0.5 }')
  [ "$down" -gt 0 ] && [ "$down" = "$up" ] || fail "$corner: setup down $down ps, hold up $up ps"
  echo "clk_a $corner: setup $setup0 -> $setup, hold $hold0 -> $hold ($down ps)"
done <"$tmp/slacks"

# An output enable on qb, driven by rb: its output-enable chain moves clk_b's
# setup slack down and leaves its hold slack; the fit routes the enable.
for tcoe in 0 3; do
  copy_example delay_chains "$tmp/oe$tcoe"
  sed -i 's|\["I",0,"i","rb/Q\[0\]"\]|&,["OE",0,"oe","rb/Q[0]"]|' "$tmp/oe$tcoe/src/delay_chains.json"
  grep -qF '["OE",0,"oe","rb/Q[0]"]' "$tmp/oe$tcoe/src/delay_chains.json" || fail "no output enable in the copy"
  echo "set_instance_assignment -name TCOE_DELAY $tcoe -to qb~output" >>"$tmp/oe$tcoe/delay_chains.kqsf"
  fit_checked "$tmp/oe$tcoe" "$tmp/oe$tcoe"
done
netlist=$tmp/oe3/db/delay_chains/final/root_partition.netlist.json
[ "$(params qb~output)" = '{"bool#65515":true,"bool#65517":true,"uint#14":1,"uint#16":3}' ] || fail "qb with enable: $(params qb~output)"
clk_b() { sed -n 's/^    Clock clk_b, \([^:]*\): setup \([-0-9.]*\), hold \([-0-9.]*\)$/\1 \2 \3/p' "$1/output_files/delay_chains.fit.summary"; }
paste -d' ' <(clk_b "$tmp/oe3") <(clk_b "$tmp/oe0") >"$tmp/oe_slacks"
[ "$(wc -l <"$tmp/oe_slacks")" = 3 ] || fail "clk_b corners: $(cat "$tmp/oe_slacks")"
while read -r corner setup hold corner0 setup0 hold0; do
  down=$(awk -v a="$setup0" -v b="$setup" 'BEGIN { printf "%d", (a - b) * 1000 + 0.5 }')
  [ "$down" -gt 0 ] && [ "$hold" = "$hold0" ] || fail "$corner: enable chain: setup $setup0 -> $setup, hold $hold0 -> $hold"
  echo "clk_b $corner with enable chain 3: setup $setup0 -> $setup, hold $hold0 -> $hold"
done <"$tmp/oe_slacks"

# Bad assignments: refused at project open with file and line, no snapshot.
# The slack-driven resolution's switch (907) is a boolean, the per-pin 1035
# a number.
n=0
for line in "set_instance_assignment -name PAD_TO_CORE_DELAY abc -to b0~input" \
  "set_instance_assignment -name PAD_TO_CORE_DELAY 4294967296 -to b0~input" \
  "set_instance_assignment -name PAD_TO_CORE_DELAYS 3 -to b0~input" \
  "set_global_assignment -name #907 maybe" "set_instance_assignment -name #1035 0x1g -to b0~input"; do
  n=$((n + 1))
  copy_example delay_chains "$tmp/bad$n"
  echo "$line" >>"$tmp/bad$n/delay_chains.kqsf"
  "$bin/korvane_fit" "$tmp/bad$n" >"$tmp/bad$n.out" 2>&1
  rc=$?
  [ $rc = 2 ] || fail "$line: exit $rc: $(tail -5 "$tmp/bad$n.out")"
  grep -q "delay_chains.kqsf:[0-9]*" "$tmp/bad$n.out" || fail "$line: no file and line: $(tail -5 "$tmp/bad$n.out")"
  [ -z "$(snapshots "$tmp/bad$n" delay_chains)" ] || fail "$line: snapshots written"
done
copy_example delay_chains "$tmp/neg"
echo "set_instance_assignment -name PAD_TO_INPUT_REGISTER_DELAY -3 -to b0~input" >>"$tmp/neg/delay_chains.kqsf"
fit_checked "$tmp/neg" "$tmp/neg"
grep -qxF "Warning (16159): Can't set option Pad to Input Register on pin b0~input to -3 -- legal setting range is from 0 to 31 -- changed to the default 0" \
  "$tmp/neg.out" || fail "negative value: $(grep -F '(161' "$tmp/neg.out")"

# The PLL model's chain cell delays: per chain slow (larger) then fast.
copy_example delay_chains "$tmp/dbg"
"$bin/korvane_fit" "$tmp/dbg" --ini fitcc_fdi_cell_delay_debug_msg=on >"$tmp/dbg.out" 2>&1 ||
  fail "cell-delay debug run exited $?: $(tail -20 "$tmp/dbg.out")"
cells=$(sed -n "s/^FITCC_FDI_CELL_DELAY_DEBUG: init_fdi_cell_delay for delay_chain '\([a-z_]*\)' : 	(\([0-9.]*\),.*/\1 \2/p" \
  "$tmp/dbg.out" | tr '\n' ' ')
echo "$cells" | awk '{
  want = "n_buf n_coarse n_fine m_buf m_coarse m_fine"; split(want, w, " ")
  if (NF != 24) exit 1
  for (i = 0; i < 6; i++) {
    if ($(4*i+1) != w[i+1] || $(4*i+3) != w[i+1] || $(4*i+2) + 0 <= $(4*i+4) + 0) exit 1
  }
}' || fail "cell-delay lines: $cells"

# Brisa: the switch off leaves the pads alone, on they get their settings.
for switch in off on; do
  copy_example brisa_velp "$tmp/velp_$switch"
  "$bin/korvane_fit" "$tmp/velp_$switch" --ini enable_p10_io_delay_chain=$switch --ini debug_msg=on \
    >"$tmp/velp_$switch.out" 2>&1 || fail "brisa_velp ($switch) exited $?: $(tail -20 "$tmp/velp_$switch.out")"
  records=$(grep -c "Description: Brisa Delay Chain Support." "$tmp/velp_$switch.out")
  settings=$(grep -o '"uint#[0-9]*":' "$tmp/velp_$switch/db/brisa_velp/final/root_partition.netlist.json" | wc -l)
  case $switch in
    off) [ "$records" = 1 ] && [ "$settings" = 0 ] || fail "switch off: $records records, $settings settings" ;;
    on) [ "$records" = 0 ] && [ "$settings" -gt 0 ] || fail "switch on: $records records, $settings settings" ;;
  esac
done
echo "fit: ok"
