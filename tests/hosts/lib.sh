# Sourced by the host tests after they set $src (the source tree).

fail() { echo "FAIL: $*"; exit 1; }

# A fresh copy of examples/<name> at <dir>, without its db/ and output files.
copy_example() {
  mkdir -p "$2" && (cd "$src/examples/$1" && cp -r ./*.kproj ./*.kqsf ./*.sdc src "$2/")
}
