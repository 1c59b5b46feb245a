#!/usr/bin/env bash
# `cmake --install` of a build into a fresh prefix: stock tclsh takes every
# package through auto_path from <prefix>/lib, and the installed korvane_sh
# loads the libraries beside its own suite library.
# Usage: install_test.sh <cmake> <build dir> <tclsh> <tclsh preload> <first package> <package>...
set -uo pipefail
cmake=$1 build=$2 tclsh=$3 preload=$4 first=$5
shift 5
here=$(cd "$(dirname "$0")" && pwd)
prefix=$(mktemp -d "${TMPDIR:-/tmp}/korvane_install_XXXXXX")
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || { cat "$prefix.log"; rm -f "$prefix.log"; fail "cmake --install"; }
rm -f "$prefix.log"
for f in bin/korvane_fit bin/korvane_sh bin/korvane_gen lib/pkgIndex.tcl lib/libkorvane_suite.so lib/libstagerun.so; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
LD_PRELOAD=$preload "$tclsh" "$here/tclsh_package_require.tcl" "$prefix/lib" "$first" "$@"

cat >"$prefix/loaded.tcl" <<'TCL'
load_package fdrgn
foreach entry [info loaded] { if {[lindex $entry 1] eq "Fdrgn"} { puts "loaded [file normalize [lindex $entry 0]]" } }
TCL
out=$("$prefix/bin/korvane_sh" "$prefix/loaded.tcl" 2>&1) || fail "installed korvane_sh: $out"
grep -qx "loaded $(cd "$prefix/lib" && pwd -P)/libstagerun.so" <<<"$out" || fail "installed korvane_sh loaded: $out"
echo "install: ok"
