# Sourced by the host tests after they set $src (the source tree).

fail() { echo "FAIL: $*"; exit 1; }

# A fresh copy of examples/<name> at <dir>, without its db/, output files and
# verification scripts (with its korvane.ini and tap files, when it has them).
copy_example() {
  mkdir -p "$2" && (cd "$src/examples/$1" && cp -r ./*.kproj ./*.kqsf ./*.sdc src "$2/" &&
    if [ -f korvane.ini ]; then cp korvane.ini "$2/"; fi &&
    for f in ./*.lmsc; do if [ -f "$f" ]; then cp "$f" "$2/"; fi; done)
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

# Runs korvane_sh script $1 (uses $bin) with the arguments after $2, its
# output in $2: exit 0, no "FAIL:" line, and the script's last line
# "shell: done" reached.
shell_script() {
  local script=$1 out=$2
  shift 2
  "$bin/korvane_sh" "$script" "$@" >"$out" 2>&1 || fail "korvane_sh exited $?: $(tail -30 "$out")"
  grep -q "^FAIL:" "$out" && fail "$(grep "^FAIL:" "$out")"
  grep -q "^shell: done$" "$out" || fail "script did not end: $(tail -30 "$out")"
}

# Sets $blif to public circuit $1 (../shared/benchmarks/epfl beside the
# source tree); ends the test as skipped when the circuits are absent.
epfl_blif() {
  blif=$src/../shared/benchmarks/epfl/$1.blif
  if [ ! -f "$blif" ]; then
    echo "skipped: $blif not found"
    exit 0
  fi
}

# korvane_fit --check on project $1 (uses $bin), its output in $2.out and
# $2.err: exit 0, the check passed, no suite object left alive.
fit_checked() {
  "$bin/korvane_fit" --check "$1" >"$2.out" 2>"$2.err" || fail "$1 exited $?: $(tail -30 "$2.out") $(cat "$2.err")"
  grep -q "^Fit check: passed$" "$2.out" || fail "$1: check: $(tail -30 "$2.out")"
  no_live "$2.err"
}

# The worst setup ($2 = setup) or hold ($2 = hold) slack in ps over the
# lines of summary $1.
worst() {
  sed -n "s/.*: setup \(-\{0,1\}[0-9.]*\), hold \(-\{0,1\}[0-9.]*\)\$/\1 \2/p" "$1" |
    awk -v k="$2" 'BEGIN { w = "" } { v = (k == "setup" ? $1 : $2) * 1000; if (w == "" || v < w) w = v }
                   END { if (w == "") print "none"; else printf "%d\n", w }'
}
