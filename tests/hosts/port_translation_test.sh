#!/usr/bin/env bash
# Port translation end to end through korvane_fit and korvane_sh.
#   port_translation_test.sh <bin-dir> <source-dir> epfl <circuit> <part>
#     a public circuit: the placed snapshot holds each chained pin's chain in
#     its net's tree, joined to the rest by a virtual node; after routing no
#     virtual node is left, every such net still runs through its chain, the
#     check passes and a second run writes the same snapshots. Skips when the
#     circuits (../shared/benchmarks/epfl beside the source tree) are absent.
#   port_translation_test.sh <bin-dir> <source-dir> emif <part>
#     examples/corvel_emif on its part: with the LPCLK clean-up no tree of
#     the LPCLK clock buffer ends at a routing element while its registers
#     stay reached, without it such ends stay; the verbose settings print
#     the clean-up's and the translation's lines.
#   port_translation_test.sh <bin-dir> <source-dir> shell
#     korvane_sh's port_translation on the planned snapshot of
#     examples/corvel_emif (loaded as the post-plan stage's netlist) pre-routes
#     the chains as the fit's own pass does and keeps the transfer chains the
#     post-plan step published from them, the commit keeps them and a second
#     call changes nothing; on a brisa_s1 design it changes nothing; without
#     a design it returns TCL_OK.
set -u
bin=$1 src=$2 mode=$3
shift 3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/lib.sh"

# Every tree of routing file $1 holding a virtual node has its chain in the
# routed file $2: an input pin's tree keeps its root, an output pin's tree is
# the one reaching its sink. Fails when $1 holds no virtual node.
chains_routed() {
  # One awk pass over both files: thousands of chains make a grep per
  # element far too slow on a loaded machine.
  local out
  out=$(awk '
    function elements(line, list,   n, rest) {
      n = 0; rest = line
      while (match(rest, /\[[0-9]+,/)) { list[++n] = substr(rest, RSTART + 1, RLENGTH - 2); rest = substr(rest, RSTART + RLENGTH) }
      return n
    }
    FNR == NR {
      if (match($0, /\{"root":"[^"]*",/)) root_of[substr($0, RSTART + 9, RLENGTH - 11)] = FNR
      rest = $0
      while (match(rest, /\["[^"]*",/)) { sinks[substr(rest, RSTART + 2, RLENGTH - 4)] = sinks[substr(rest, RSTART + 2, RLENGTH - 4)] " " FNR; rest = substr(rest, RSTART + RLENGTH) }
      k = elements($0, list)
      for (i = 1; i <= k; i++) has[FNR, list[i]] = 1
      next
    }
    index($0, "\"root\":null") || index($0, "[null,") {
      n++
      if (index($0, "\"root\":null")) {
        if (!match($0, /\["[^"]*",[0-9]*\]/)) { print "virtual source without a sink: " $0; failed = 1; exit 1 }
        sink = substr($0, RSTART + 2); sub(/".*/, "", sink)
        ids = sinks[sink]
      } else {
        match($0, /"root":"[^"]*"/); root = substr($0, RSTART + 8, RLENGTH - 9)
        ids = (root in root_of) ? root_of[root] : ""
      }
      if (ids == "") { print "no routed tree for: " $0; failed = 1; exit 1 }
      k = elements($0, list)
      if (k < 2) { print "no chain before the virtual node: " $0; failed = 1; exit 1 }
      m = split(ids, cand, " ")
      for (i = 1; i <= k; i++) {
        found = 0
        for (j = 1; j <= m && !found; j++) if ((cand[j], list[i]) in has) found = 1
        if (!found) { print "element " list[i] " of " $0 " is not in the routed tree(s) " ids " of the routed file"; failed = 1; exit 1 }
      }
    }
    END { if (n == 0 && !failed) print "no virtual node in " ARGV[2] }
  ' "$2" "$1") || fail "$out"
  [ -z "$out" ] || fail "$out"
}

# No virtual node in routing file $1.
no_virtual() {
  grep -qF -e '"root":null' -e '[null,' "$1" && fail "virtual nodes left in $1: $(grep -F -e '"root":null' -e '[null,' "$1" | head -3)"
  true
}

# The number of routing elements without children in tree line $1.
element_leaves() {
  sed 's/"nodes":/\n/; s/"[^"]*"/S/g' <<<"$1" | tail -1 | grep -o '\[[^][]*\]' | tr -d '[]' |
    awk -F, '{ element[NR] = ($1 ~ /^[0-9]+$/); parent[$2] = 1 }
      END { n = 0; for (i = 1; i <= NR; i++) if (element[i] && !(i in parent)) n++; print n }'
}

# The trees of routing file $1 without the separators between them.
trees() { sed 's/^ *,\?{/{/' "$1"; }

case $mode in
epfl)
  circuit=$1 part=$2
  epfl_blif "$circuit"
  for run in a b; do
    p=$tmp/$run/$circuit
    "$bin/korvane_gen" project --blif "$blif" --part "$part" "$p" >/dev/null || fail "gen $circuit"
    cp "$src/examples/default/korvane.ini" "$p/"
  done
  p=$tmp/a/$circuit
  cp -r "$p" "$tmp/placed"
  "$bin/korvane_fit" --stop-after place "$tmp/placed" >"$tmp/placed.out" 2>&1 ||
    fail "$circuit on $part, --stop-after place, exited $?: $(tail -30 "$tmp/placed.out")"
  for run in a b; do
    fit_checked "$tmp/$run/$circuit" "$tmp/$run"
  done
  db=$p/db/$circuit
  for s in routed final; do
    no_virtual "$db/$s/root_partition.routing.json"
    chains_routed "$tmp/placed/db/$circuit/placed/root_partition.routing.json" "$db/$s/root_partition.routing.json"
  done
  for f in root_partition.netlist.json root_partition.routing.json; do
    cmp -s "$db/final/$f" "$tmp/b/$circuit/db/$circuit/final/$f" || fail "two runs differ in $f"
  done
  ;;
emif)
  part=$1
  declare -A leaves
  for cleanup in on off; do
    p=$tmp/$cleanup
    copy_example corvel_emif "$p"
    sed -i "s/^set_part .*/set_part $part/" "$p/corvel_emif.kqsf"
    printf '%s\n' "fdrgn_perform_dangling_lpclk_routing_cleanup = $cleanup" "debug_msg = on" \
      "debug_msg_level_FDRGN = 2" "fdrgn_verbose_dangling_routing_cleanupaf = on" \
      "fdrgn_verbose_port_translation = on" >>"$p/korvane.ini"
    fit_checked "$p" "$p"
    routing=$p/db/corvel_emif/final/root_partition.routing.json
    tree=$(grep -F '{"root":"lpclk_buf/OUTCLK[0]",' "$routing")
    for k in 0 1 2 3; do
      grep -qF "\"capture$k/CLK[0]\"" <<<"$tree" || fail "clean-up $cleanup: capture$k not reached: $tree"
    done
    no_virtual "$routing"
    leaves[$cleanup]=$(element_leaves "$tree")
  done
  [ "${leaves[on]}" -eq 0 ] || fail "the clean-up left ${leaves[on]} element end(s): $(grep -F lpclk_buf/ "$tmp/on/db/corvel_emif/final/root_partition.routing.json")"
  [ "${leaves[off]}" -gt 0 ] || fail "without the clean-up the LPCLK tree has no element end"
  id=$(grep -F '"name":"lpclk_buf"' "$tmp/on/db/corvel_emif/final/root_partition.netlist.json" |
    sed 's/.*"id":\([0-9]*\),.*/\1/')
  [ "$(grep -c "^Processing LPCLK CLKBUF atom: " "$tmp/on.out")" -eq 1 ] &&
    grep -qx "Processing LPCLK CLKBUF atom: $id" "$tmp/on.out" ||
    fail "clean-up lines: $(grep "Processing LPCLK" "$tmp/on.out")"
  grep -q "Processing LPCLK" "$tmp/off.out" && fail "clean-up lines without the clean-up"
  for line in "Port translation begins" "\* Now SISO walking" "	- PIN_CHAIN_X[0-9]*_Y[0-9]*_N0_I[0-9]*:PIN_CHAIN" \
    "Port translation ends"; do
    grep -q "^$line" "$tmp/on.out" || fail "no line '$line'"
  done
  ;;
shell)
  copy_example corvel_emif "$tmp/c"
  # The pass's debug lines and the script's own lines share stdout.
  printf '%s\n' "debug_msg = on" "debug_msg_level_FDRGN = 2" "fdrgn_verbose_port_translation = on" >>"$tmp/c/korvane.ini"
  "$bin/korvane_fit" --stop-after place "$tmp/c" >"$tmp/c.out" 2>&1 || fail "--stop-after place: $(tail -30 "$tmp/c.out")"
  trees "$tmp/c/db/corvel_emif/placed/root_partition.routing.json" | grep -F EMIF >"$tmp/fit.emif"
  rm -rf "$tmp/c/db"
  "$bin/korvane_fit" --stop-after plan "$tmp/c" >"$tmp/c.out" 2>&1 || fail "--stop-after plan: $(tail -30 "$tmp/c.out")"
  copy_example brisa_pipeline "$tmp/b"
  "$bin/korvane_fit" --stop-after plan "$tmp/b" >"$tmp/b.out" 2>&1 || fail "brisa --stop-after plan: $(tail -30 "$tmp/b.out")"
  cp "$tmp/b/db/brisa_pipeline/planned/root_partition.routing.json" "$tmp/brisa.before"
  # Run in the project folder: each call's routing after its commit.
  cat >"$tmp/pt.tcl" <<'TCL'
load_package eco_fitter
puts "no design: [catch port_translation msg] <$msg>"
foreach {project revision} $argv {
  project_open $project
  for {set i 1} {$i <= 2} {incr i} {
    # The planned snapshot is the post-plan stage's input (the plan stage's
    # is the synthesized one).
    create_fitter_netlist -stage post_plan
    puts "call $i begins"
    port_translation
    puts "call $i ends"
    commit_fitter_netlist
    delete_fitter_netlist
    file copy -force $project/db/$revision/planned/root_partition.routing.json $project.$i
  }
  project_close
}
puts "shell: done"
TCL
  (cd "$tmp" && "$bin/korvane_sh" pt.tcl c corvel_emif b brisa_pipeline >"$tmp/s.out" 2>&1) ||
    fail "korvane_sh exited $?: $(tail -30 "$tmp/s.out")"
  grep -qx "shell: done" "$tmp/s.out" || fail "script did not end: $(tail -30 "$tmp/s.out")"
  grep -qx "no design: 0 <>" "$tmp/s.out" || fail "without a design: $(grep "^no design" "$tmp/s.out")"
  # Each call's debug lines come out whole, between the call's own lines.
  grep -E '^call [12] (begins|ends)$|^Port translation (begins|ends)$' "$tmp/s.out" | head -8 >"$tmp/s.order"
  printf '%s\n' "call 1 begins" "Port translation begins" "Port translation ends" "call 1 ends" \
    "call 2 begins" "Port translation begins" "Port translation ends" "call 2 ends" | cmp -s - "$tmp/s.order" ||
    fail "debug lines and script lines out of order: $(cat "$tmp/s.order")"
  grep -E '.call [12] (begins|ends)' "$tmp/s.out" && fail "a script line inside a debug line"
  [ "$(wc -l <"$tmp/fit.emif")" -eq 8 ] || fail "the fit pre-routed $(wc -l <"$tmp/fit.emif") EMIF chain(s)"
  # The capture registers' transfer chains run on from the EMIF's output pin chains.
  for k in 0 1 2 3; do
    grep -F "\"root\":\"mem/EMIFDATAOUT[$k]\"" "$tmp/c.1" | grep -qF "[\"capture$k/D[0]\"," ||
      fail "the transfer chain to capture$k is lost: $(grep -F "EMIFDATAOUT[$k]" "$tmp/c.1")"
  done
  trees "$tmp/c.1" | grep -F EMIF | cmp -s - "$tmp/fit.emif" ||
    fail "the shell's EMIF chains differ from the fit's: $(grep -F EMIF "$tmp/c.1")"
  grep -qF '"root":null' "$tmp/c.1" && grep -qF '[null,' "$tmp/c.1" || fail "no I/O chain: $(cat "$tmp/c.1")"
  cmp -s "$tmp/c.1" "$tmp/c.2" || fail "the second call changed the routing: $(diff "$tmp/c.1" "$tmp/c.2")"
  for i in 1 2; do
    cmp -s "$tmp/brisa.before" "$tmp/b.$i" || fail "call $i changed brisa_s1's routing: $(diff "$tmp/brisa.before" "$tmp/b.$i")"
  done
  ;;
*) fail "unknown mode $mode" ;;
esac
echo "fit: ok"
