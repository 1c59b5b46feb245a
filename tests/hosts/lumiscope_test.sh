#!/usr/bin/env bash
# examples/lumiscope fitted and checked: an instrumentation partition whose
# two boundary ports the LMSC file taps from a register of the top and one
# of a partition two levels below it. The same design without its
# LMSC_FILE assignment fits as well.
#   lumiscope_test.sh <bin-dir> <source-dir>
set -u
bin=$(cd "$1" && pwd)
src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/lib.sh"
cd "$tmp" || fail "no temporary folder"

copy_example lumiscope "$tmp/ex" && cp "$src/examples/lumiscope/lumiscope.lmsc" "$tmp/ex/" || fail "copy"
fit_checked "$tmp/ex" "$tmp/ex"
case "$(snapshots "$tmp/ex" lumiscope)" in *" final ") ;; *) fail "snapshots: $(snapshots "$tmp/ex" lumiscope)" ;; esac
python3 - "$tmp/ex/db/lumiscope/final/design.json" <<'PY' || fail "partitions of the final snapshot"
import json, sys
doc = json.load(open(sys.argv[1]))
names = [p["name"] for p in doc["partitions"]]
assert names == ["root_partition", "U", "V", "lmsc"], names
PY

copy_example lumiscope "$tmp/plain" || fail "copy"
sed -i '/LMSC_FILE/d' "$tmp/plain/lumiscope.kqsf"
fit_checked "$tmp/plain" "$tmp/plain"
echo "lumiscope fit: ok"
