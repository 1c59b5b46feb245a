#!/usr/bin/env bash
# The port translation pass as a benchmark: each case makes a generated
# design on duskar_m1 (10 000 and 100 000 atoms), places it with korvane_fit
# with the fit's own port translation switched off, then runs ptrans_phases
# on the placed snapshot (one process): the pass's time, a second pass over
# its own result, memory, and what it added to the routing.
#   ptrans_cases.sh <bin-dir> <work-dir> [pattern]
# A case runs when its name (ptrans_gen_<size>) matches the shell pattern
# (default: all).
set -u
bin=$1 work=$2 pattern=${3:-*}
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"
mkdir -p "$work"
summary=$work/summary.txt
: >"$summary"

field() { sed -n "$2" "$1" | head -1; }

run_case() {
  local name=$1 atoms=$2 part=$3
  local dir=$work/src/$name
  case $name in $pattern) ;; *) return 0 ;; esac
  gen_project "$name" "$atoms" "$part" || return 0
  local start=$SECONDS
  if ! "$bin/korvane_fit" --stop-after place --ini fdrgn_perform_port_translation=off "$dir" >"$work/$name.fit" 2>&1; then
    echo "== $name ($part): placement failed: $(tail -1 "$work/$name.fit")"
    return 0
  fi
  local fit_s=$((SECONDS - start)) out=$work/$name.out
  /usr/bin/time -f "Ptrans: process %e s, peak memory %M KiB" "$bin/ptrans_phases" "$dir" >"$out" 2>&1
  echo "== $name ($part; placed in ${fit_s} s)"
  sed 's/^/   /' "$out"
  local pass second nets elements virtuals peak
  pass=$(field "$out" 's/^Ptrans: pass \([0-9.]*\) s.*/\1/p')
  second=$(field "$out" 's/.*second pass \([0-9.]*\) s.*/\1/p')
  nets=$(field "$out" 's/.*nets changed \([0-9]*\).*/\1/p')
  elements=$(field "$out" 's/.*elements inserted \([0-9-]*\).*/\1/p')
  virtuals=$(field "$out" 's/.*virtual nodes inserted \([0-9-]*\).*/\1/p')
  peak=$(field "$out" 's/^Ptrans: process .* peak memory \([0-9]*\) KiB/\1/p')
  printf '%-18s %-10s %8s %8s %7s %9s %9s %8s\n' "$name" "$part" "${pass:-?}" "${second:-?}" "${nets:-?}" \
    "${elements:-?}" "${virtuals:-?}" "$(( ${peak:-0} / 1024 ))" >>"$summary"
  rm -rf "$dir"
}

run_case ptrans_gen_10k 10000 duskar_m1
run_case ptrans_gen_100k 100000 duskar_m1

[ -s "$summary" ] || exit 0
echo
echo "== all port translation cases (s; peak MiB)"
printf '%-18s %-10s %8s %8s %7s %9s %9s %8s\n' case part pass_s again_s nets elements virtual peak
cat "$summary"
