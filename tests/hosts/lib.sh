# Sourced by the host tests after they set $src (the source tree).

fail() { echo "FAIL: $*"; exit 1; }

# A fresh copy of examples/<name> at <dir>, without its db/, output files and
# verification scripts (with its korvane.ini, when it has one).
copy_example() {
  mkdir -p "$2" && (cd "$src/examples/$1" && cp -r ./*.kproj ./*.kqsf ./*.sdc src "$2/" &&
    if [ -f korvane.ini ]; then cp korvane.ini "$2/"; fi)
}

# A run's stderr ($1) names no suite object left alive at exit.
no_live() { grep -q "live at exit" "$1" && fail "live objects at exit: $(cat "$1")"; true; }

# The snapshots of project $1's revision $2, in stage order, as one line.
snapshots() {
  local s out=""
  for s in synthesized planned early_placed placed routed retimed fastforward final; do
    [ -f "$1/db/$2/$s/design.json" ] && out="$out$s "
  done
  echo "$out"
}
