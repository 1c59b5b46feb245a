#!/usr/bin/env bash
# An ECO connect that cannot route: on a copy of examples/default fitted by
# korvane_fit, the pins of a logic cell's block are excluded
# (suite_blacklist_gids) and a cell from elsewhere is connected to one of
# its inputs with auto-legalize on. The connect answers 0 and the design (netlist and
# routing dumps) and the checkpoint depth stay as they were.
#   eco_excluded_pin_test.sh <bin-dir> <source-dir>
set -u
bin=$1 src=$2
. "$(dirname "$0")/lib.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
copy_example default "$tmp/p"
"$bin/korvane_fit" "$tmp/p" >"$tmp/fit" 2>&1 || fail "fit exited $?: $(tail -30 "$tmp/fit")"

cat >"$tmp/edit.tcl" <<'TCL'
# Usage: edit.tcl <project> <mode>: "pick" names a logic cell input, its
# pin and another cell; "connect" tries that connect.
lassign $argv dir mode
proc check {what cond} {
    if {![uplevel 1 [list expr $cond]]} { puts "FAIL: $what"; exit 1 }
}
proc contents {file} {
    set f [open $file rb]; set bytes [read $f]; close $f
    return $bytes
}
project_open $dir
cd $dir
load_package eco
check "load" {[catch {eco load_design} msg] == 0}
eco debug_dump before
if {$mode eq "pick"} {
    set cells {}
    set cell ""
    set sink ""
    set f [open before.netlist]
    while {[gets $f line] >= 0} {
        if {[regexp {^\d+ (\S+) (.+) loc=\S+$} $line -> kind node]} {
            set cell [expr {$kind eq "LCELL" ? $node : ""}]
            if {$cell ne ""} { lappend cells $cell; set inputs($cell) {} }
        } elseif {$cell ne "" && [regexp {^  (\w+)\[0\] <- (.+)\.\w+\[\d+\]$} $line -> port from]} {
            lappend inputs($cell) [list $port $from]
        }
    }
    close $f
    # The committed routing: each sink's pin (the node above it; parents
    # count from 1, 0 is the tree's root) and how many sinks that pin feeds.
    set json [contents [lindex [glob db/*/final/root_partition.routing.json] 0]]
    foreach tree [regexp -all -inline {\{"root":[^\}]*\}} $json] {
        set values {}
        set nodes [regexp -all -inline {\[("[^"]*"|\d+),(\d+)\]} $tree]
        foreach {all value parent} $nodes { lappend values $value }
        foreach {all value parent} $nodes {
            if {[string index $value 0] ne "\""} continue
            if {$parent == 0} continue
            set pin [lindex $values [expr {$parent - 1}]]
            set pin_of([string trim $value \"]) $pin
            incr fed($pin)
        }
    }
    # The first logic cell with two inputs whose last input has a pin of
    # its own; a source that is neither the cell nor that input's driver.
    foreach cell $cells {
        if {[llength $inputs($cell)] < 2} continue
        lassign [lindex $inputs($cell) end] port old
        if {[info exists pin_of($cell/$port\[0\])] && $fed($pin_of($cell/$port\[0\])) == 1} {
            set sink $cell
            break
        }
    }
    check "a cell input with a pin of its own" {$sink ne "" && [string is digit -strict $pin_of($sink/$port\[0\])]}
    set pin $pin_of($sink/$port\[0\])
    # A source whose signal enters no block pin of the sink's block (else
    # the fill hands the input the pin that signal takes already): the
    # trees of the routing dump, by root.
    eco dump_routing before.rt
    set root ""
    set f [open before.rt]
    while {[gets $f line] >= 0} {
        if {[regexp {^\d+ (.+)\|\w+\[\d+\]$} $line -> name]} { set root $name }
        if {[regexp {^\s+\d+ (\S+)$} $line -> element]} { lappend trees($root) $element }
        if {[string trim [regsub {^\s*\d+ } $line ""]] eq "$sink|$port\[0\]"} {
            regexp {^(.+)_N\d+_I(\d+)$} $last -> block index
        }
        set last [string trim [regsub {^\s*\d+ } $line ""]]
    }
    close $f
    set from ""
    foreach cell $cells {
        if {$cell eq $sink || $cell eq $old || ![info exists trees($cell)]} continue
        if {[lsearch -glob $trees($cell) "${block}_*"] < 0} { set from $cell; break }
    }
    check "a source from outside the block" {$from ne ""}
    # A block's pins are consecutive routing gids in the order of their
    # names' indices: every pin of the sink's block up to the highest the
    # routing names.
    set top 0
    foreach root [array names trees] {
        foreach element $trees($root) {
            if {[regexp {^(.+)_N\d+_I(\d+)$} $element -> b i] && $b eq $block && $i > $top} { set top $i }
        }
    }
    set first [expr {$pin - $index}]
    set pins {}
    for {set i 0} {$i <= $top} {incr i} { lappend pins [expr {$first + $i}] }
    puts "pick: $from $sink/$port [join $pins ,]"
} else {
    lassign [lrange $argv 2 end] from to
    check "auto-legalize" {[eco set_auto_legalize on] eq "1"}
    set depth [eco checkpoint]
    check "connect refused" {[eco connect $from $to] eq "0"}
    check "depth unchanged" {[eco checkpoint] eq $depth}
    eco debug_dump after
    check "netlist unchanged" {[contents before.netlist] eq [contents after.netlist]}
    check "routing unchanged" {[contents before.rt] eq [contents after.rt]}
    puts "connect: refused"
}
eco unload_design
delete_fitter_netlist
cd ..
project_close
puts "shell: done"
TCL

shell_script "$tmp/edit.tcl" "$tmp/pick.out" "$tmp/p" pick
read -r from to pin <<<"$(sed -n 's/^pick: //p' "$tmp/pick.out")"
[ -n "$pin" ] || fail "nothing picked: $(tail -20 "$tmp/pick.out")"
echo "suite_blacklist_gids = $pin" >"$tmp/excluded.ini"
KORVANE_INI_FILE=$tmp/excluded.ini shell_script "$tmp/edit.tcl" "$tmp/connect.out" "$tmp/p" connect "$from" "$to"
grep -q "^connect: refused$" "$tmp/connect.out" || fail "connect: $(tail -20 "$tmp/connect.out")"
no_live "$tmp/connect.out"
echo "fit: ok"
