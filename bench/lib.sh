# Sourced by the bench scripts after they set $bin (the build's bin folder)
# and $work (their scratch folder).

# A fresh generated design, project $1 with $2 atoms (seed 1) on part $3, at
# $work/src/$1; false, with a line saying why, when korvane_gen refuses.
gen_project() {
  local src=$work/src/$1
  rm -rf "$src"
  mkdir -p "$work/src"
  if ! "$bin/korvane_gen" design --atoms "$2" --seed 1 --part "$3" "$src" >"$work/$1.gen" 2>&1; then
    echo "== $1 ($3): project not made: $(cat "$work/$1.gen")"
    return 1
  fi
}

# A fresh project $1 of the BLIF circuit $2 on part $3 at $work/src/$1,
# with korvane_gen's further options $4...; false, with a line saying why,
# when the circuit is absent or korvane_gen refuses.
blif_project() {
  local name=$1 blif=$2 part=$3 src=$work/src/$1
  shift 3
  [ -f "$blif" ] || { echo "== $name: skipped, no $blif"; return 1; }
  rm -rf "$src"
  mkdir -p "$work/src"
  if ! "$bin/korvane_gen" project --blif "$blif" --part "$part" "$@" "$src" >"$work/$name.gen" 2>&1; then
    echo "== $name: project not made: $(cat "$work/$name.gen")"
    return 1
  fi
}

# Minimum-delay constraints for a BLIF circuit $1, written to $3: a virtual
# clock of period $4 whose inputs change at its edge and whose outputs are
# captured $2 ns around it (negative: after it), so short input-to-output
# paths miss hold.
write_min_delay_sdc() {
  local blif=$1 out_delay=$2 sdc=$3 period=$4
  local ins outs
  ins=$(sed -e ':a' -e '/\\$/N; s/\\\n//; ta' "$blif" | sed -n 's/^\.inputs //p' | tr '\n' ' ')
  outs=$(sed -e ':a' -e '/\\$/N; s/\\\n//; ta' "$blif" | sed -n 's/^\.outputs //p' | tr '\n' ' ')
  {
    echo "# Virtual clock: the inputs change at its edge, the outputs are"
    echo "# captured ${out_delay} ns around it (negative: after it), so short"
    echo "# input-to-output paths miss hold."
    echo "create_clock -name vclk -period $period"
    echo "set_input_delay -clock vclk 0.0 [get_ports {$ins}]"
    echo "set_output_delay -clock vclk $out_delay [get_ports {$outs}]"
  } >"$sdc"
}

# Seconds of phase $2's "Stats:" lines in output $1, summed; "-" when it
# did not run.
phase_seconds() {
  awk -v p="$2" '$0 ~ "^Stats: " p " .* s, peak memory" { s += $(NF-5); n++ } END { if (n) printf "%.2f", s; else print "-" }' "$1"
}
# The peak memory after phase $2's last "Stats:" line in output $1, in MiB.
phase_peak() { awk -v p="$2" '$0 ~ "^Stats: " p " .* s, peak memory" { m = $(NF-1) } END { print (m == "" ? "-" : m) }' "$1"; }
