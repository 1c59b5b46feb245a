# Sourced by the host tests after they set $src (the source tree).

fail() { echo "FAIL: $*"; exit 1; }

# A fresh copy of examples/<name> at <dir>, without its db/, output files and
# verification scripts (with its korvane.ini, when it has one).
copy_example() {
  mkdir -p "$2" && (cd "$src/examples/$1" && cp -r ./*.kproj ./*.kqsf ./*.sdc src "$2/" &&
    if [ -f korvane.ini ]; then cp korvane.ini "$2/"; fi)
}
