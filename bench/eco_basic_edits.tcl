# The basic ECO edits as a benchmark: opens a fitted project, loads its ECO
# design and times pairs of `eco __legacy_make_connection` /
# `eco __legacy_remove_connection` (a seeded logic cell's last input from
# another cell, then that connection removed, which leaves the input
# unconnected), then LUT-mask edits (`eco __legacy_modify_lutmask`, the
# function DATAA and its inverse in turn on cells whose DATAA is connected),
# all in one session.
# Run with debug_msg_level_FTCL=3: the lines "legalize: implement <ms> ms"
# between the "Eco: begin <phase>" and "Eco: end <phase>" lines give the
# share of legalize, and the unload's "Change log: <rows> rows, <bytes>
# bytes" line the log's bytes per row (bench/eco_cases.sh reads them).
# Usage: korvane_sh eco_basic_edits.tcl <project dir> <pairs> <mask edits>
source [file join [file dirname [info script]] eco_bench_lib.tcl]
set dir [lindex $argv 0]
set pairs [lindex $argv 1]
set masks [lindex $argv 2]
project_open $dir
cd $dir
load_package eco
if {[catch {eco load_design} msg]} {
    puts "Eco: load failed: $msg"
    exit 1
}

# Logic cells of the netlist dump with their connected inputs: name -> ports.
eco debug_dump basic
set cells [lcell_inputs basic.netlist]
file delete basic.netlist basic.rt basic.directives
set names [dict keys $cells]
set with_a {}
foreach n $names {
    if {"DATAA" in [dict get $cells $n]} { lappend with_a $n }
}
puts "Eco: [llength $names] logic cells with inputs, [llength $with_a] with DATAA"

proc us {script} { return [lindex [uplevel 1 [list time $script]] 0] }
proc pick {list} { return [lindex $list [expr {int(rand() * [llength $list])}]] }

expr {srand(53)}
eco disable_ista
puts "Eco: begin pairs"
set edit 0; set ok 0
for {set k 0} {$k < $pairs} {incr k} {
    set cell [pick $names]
    set port [lindex [dict get $cells $cell] end]
    set src $cell
    while {$src eq $cell} { set src [pick $names] }
    incr edit [us {set made [eco __legacy_make_connection $src $cell $port]}]
    incr edit [us {set removed [eco __legacy_remove_connection $src $cell $port]}]
    if {$made eq "1" && $removed eq "1"} { incr ok }
}
puts "Eco: end pairs"
puts [format "Eco: pairs %d both 1 %d edit %.3f ms" $pairs $ok [expr {$pairs ? $edit / (2e3 * $pairs) : 0}]]

puts "Eco: begin masks"
set edit 0; set ok 0
set functions {0xAAAAAAAAAAAAAAAA 0x5555555555555555}
for {set k 0} {$k < $masks && [llength $with_a] > 0} {incr k} {
    set cell [pick $with_a]
    set mask [lindex $functions [expr {$k % 2}]]
    incr edit [us {set answer [eco __legacy_modify_lutmask $mask 6 $cell]}]
    if {$answer eq "1"} { incr ok }
}
puts "Eco: end masks"
puts [format "Eco: masks %d answered 1 %d edit %.3f ms" $masks $ok [expr {$masks ? $edit / (1e3 * $masks) : 0}]]
eco enable_ista
eco unload_design
delete_fitter_netlist
cd ..
project_close
