#!/usr/bin/env bash
# The delay commands of the fitter utilities as benchmarks (ftcl_*): wall
# time and peak memory of the routing and cell delay report on duskar_s1,
# duskar_m1 and duskar_xl, and nodes popped per second of the
# optimistic-delay search from LAB outputs with windows of 5, 20 and 80
# tiles on duskar_m1, each one ftcl_phases process.
#   ftcl_cases.sh <bin-dir> <work-dir> [pattern]
set -u
bin=$1 work=$2/ftcl pattern=${3:-*}
mkdir -p "$work"
[ -x "$bin/ftcl_phases" ] || { echo "== ftcl: ftcl_phases not built"; exit 0; }
for part in duskar_s1 duskar_m1 duskar_xl; do
  name=ftcl_report_$part
  case $name in $pattern) ;; *) continue ;; esac
  echo "== $name"
  (cd "$work" && /usr/bin/time -f "   process %e s, peak memory %M KiB" "$bin/ftcl_phases" report "$part" "$part.csv" 2>&1 |
    grep -E '^Ftcl: (device|report)|process' | sed 's/^Ftcl: /   /')
done
name=ftcl_search_duskar_m1
case $name in $pattern)
  echo "== $name"
  "$bin/ftcl_phases" search duskar_m1 2>&1 | grep -E '^Ftcl: window' | sed 's/^Ftcl: /   /' ;;
esac
