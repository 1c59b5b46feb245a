#!/usr/bin/env bash
# Installs, builds and runs the fitter on the bundled sample project.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
build=${KORVANE_BUILD_DIR:-$root/build}
exec "$build/bin/korvane_fit" "$root/examples/default" "$@"
