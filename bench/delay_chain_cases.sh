#!/usr/bin/env bash
# Delay-chain work of a fit as a benchmark: a generated design of 100 000
# atoms on duskar_m1, fitted through placement by delay_chain_phases in one
# process: the time of "Delay Chain Operations" against the preparation
# stage's, of "Process delay chains (2)" against placement's, the pad count
# and one build of the PLL delay-chain models.
#   delay_chain_cases.sh <bin-dir> <work-dir> [pattern]
# A case runs when its name (delay_chain_gen_<size>) matches the shell
# pattern (default: all).
set -u
bin=$1 work=$2 pattern=${3:-*}
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"
mkdir -p "$work"

scope() { sed -n "s/^Scope: \"$2\" *\([0-9.]*\) s.*/\1/p" "$1" | head -1; }

run_case() {
  local name=$1 atoms=$2 part=$3
  local dir=$work/src/$name out=$work/$name.out
  case $name in $pattern) ;; *) return 0 ;; esac
  gen_project "$name" "$atoms" "$part" || return 0
  if ! "$bin/delay_chain_phases" "$dir" >"$out" 2>&1; then
    echo "== $name ($part): placement failed: $(tail -1 "$out")"
    return 0
  fi
  echo "== $name ($part)"
  local prep place dco pdc
  prep=$(sed -n 's/^Stage: preparation *\([0-9.]*\) s$/\1/p' "$out")
  place=$(sed -n 's/^Stage: placement *\([0-9.]*\) s$/\1/p' "$out")
  dco=$(scope "$out" "Delay Chain Operations")
  pdc=$(scope "$out" "Process delay chains (2)")
  grep -E '^(Stage|Pads|PLL models|Flow):' "$out" | sed 's/^/   /'
  awk -v a="${dco:-0}" -v b="${prep:-0}" -v c="${pdc:-0}" -v d="${place:-0}" 'BEGIN {
    printf "   \"Delay Chain Operations\"    %9.3f s of preparation %9.3f s (%.3f %%)\n", a, b, (b > 0 ? 100 * a / b : 0)
    printf "   \"Process delay chains (2)\"  %9.3f s of placement   %9.3f s (%.3f %%)\n", c, d, (d > 0 ? 100 * c / d : 0)
  }'
  rm -rf "$dir"
}

run_case delay_chain_gen_100k 100000 duskar_m1
# A small case that checks the program and this script quickly.
run_case delay_chain_gen_2k 2000 duskar_m1
