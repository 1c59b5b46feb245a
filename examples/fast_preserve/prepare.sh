#!/usr/bin/env bash
# prepare.sh <dir> [part]: copies this project to <dir> (on another part
# when one is given), fits the earlier design (first/) there up to its final
# snapshot and puts the current design (src/) in place. No snapshot is kept
# with the example: it would name elements of the generated device fabric,
# which keeps changing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=${KORVANE_BIN:-${KORVANE_BUILD_DIR:-$root/build}/bin}
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: prepare.sh <dir> [part]" >&2; exit 2; }
dir=$1
[ ! -e "$dir" ] || [ -z "$(ls -A "$dir")" ] || { echo "prepare.sh: $dir is not empty" >&2; exit 2; }
mkdir -p "$dir/src"
cp "$here/fast_preserve.kproj" "$here/fast_preserve.kqsf" "$dir/"
if [ $# -eq 2 ]; then
    sed -i "s/^set_part .*/set_part $2/" "$dir/fast_preserve.kqsf"
fi
cp "$here/first/fast_preserve.json" "$dir/src/"
"$bin/korvane_fit" "$dir" >"$dir/prepare.log" 2>&1 || { echo "prepare.sh: the first fit failed (see $dir/prepare.log)" >&2; exit 1; }
cp "$here/src/fast_preserve.json" "$dir/src/"
