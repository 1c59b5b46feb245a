#!/usr/bin/env bash
# Installs the Debian packages the build needs (with --fuzz also those of the
# fuzz build); does nothing when all are present.
set -euo pipefail
packages=(cmake g++ make tcl-dev libboost-dev libboost-regex-dev libtbb-dev qtbase5-dev
          nlohmann-json3-dev googletest libgtest-dev libbenchmark-dev ccache)
# scripts/fuzz.sh builds with clang and its libFuzzer runtime.
[ "${1:-}" = "--fuzz" ] && packages+=(clang libclang-rt-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "setup: installing ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
