#!/usr/bin/env bash
# korvane_fit through check and report: on the sample, with the debug channel
# on, the final checks run after routing and say so, and the run ends clean.
# Usage: check_report_test.sh <bin-dir> <source-dir>
set -u
bin=$1 src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/lib.sh"

copy_example default "$tmp/p"
out=$("$bin/korvane_fit" "$tmp/p" --ini debug_msg=on 2>&1) || fail "sample exited $?: $out"
order=$(grep -E "^(Progress: stage 2, 95%|Checking the final fit\.\.\.|Final-fit check passed\.|It fits!|Fitter finished: .*)$" \
  <<<"$out" | tr '\n' '|')
[ "$order" = "Progress: stage 2, 95%|Checking the final fit...|Final-fit check passed.|It fits!|Fitter finished: 0 error(s)|" ] ||
  fail "check and report lines: $order"
echo "check and report: ok"
