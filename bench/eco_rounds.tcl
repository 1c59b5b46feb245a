# ECO edit rounds as a benchmark: opens a fitted project, loads its ECO
# design and, after `eco disable_ista`, runs rounds of `eco connect` (a
# seeded logic cell's last input to another cell's output), `eco legalize`
# and `eco undo`, timing each word; then a few rounds with the timing update
# on. `eco undo` restores and rebuilds the name lookup: the rebuild alone is
# timed by undoing words that change nothing (clear_loc of a node without
# constraints). The journal's bytes come from the editor's debug line at
# SUITE level 3 (run with debug_msg_level_SUITE=3).
# Usage: korvane_sh eco_rounds.tcl <project dir> <rounds> <timed rounds>
source [file join [file dirname [info script]] eco_bench_lib.tcl]
set dir [lindex $argv 0]
set rounds [lindex $argv 1]
set timed_rounds [lindex $argv 2]
project_open $dir
cd $dir
load_package eco
if {[catch {eco load_design} msg]} {
    puts "Eco: load failed: $msg"
    exit 1
}

# Logic cells of the netlist dump with their inputs: name -> ports.
eco debug_dump rounds
set cells [lcell_inputs rounds.netlist]
# Connections routed (sinks in the routing dump), for the full route's time
# per connection.
set f [open rounds.rt]
set sinks 0
while {[gets $f line] >= 0} {
    if {[regexp {^\s+\d+ \S+\|\w+\[\d+\]$} $line]} { incr sinks }
}
close $f
puts "Eco: $sinks routed sinks"
file delete rounds.netlist rounds.rt rounds.directives
set names [dict keys $cells]
puts "Eco: [llength $names] logic cells with inputs"

proc us {script} { return [lindex [uplevel 1 [list time $script]] 0] }

# One round: {connect legalize undo answer}.
proc round {k} {
    global cells names
    set cell [lindex $names [expr {int(rand() * [llength $names])}]]
    set port [lindex [dict get $cells $cell] end]
    set src $cell
    while {$src eq $cell} { set src [lindex $names [expr {int(rand() * [llength $names])}]] }
    set edit [us {set answer [eco connect $src $cell/$port]}]
    set legal [us {set legalized [eco legalize]}]
    set undo [us {eco undo 0}]
    return [list $edit $legal $undo $legalized]
}

proc run_rounds {label n} {
    if {$n <= 0} return
    set edit 0; set legal 0; set undo 0; set ok 0
    set totals {}
    for {set k 0} {$k < $n} {incr k} {
        lassign [round $k] e l u answer
        incr edit $e; incr legal $l; incr undo $u
        lappend totals [expr {$e + $l + $u}]
        if {$answer eq "1"} { incr ok }
    }
    # A few hopeless connections can take most of the time: the median too.
    set totals [lsort -integer $totals]
    set median [lindex $totals [expr {[llength $totals] / 2}]]
    # The name lookup's rebuild alone, as often.
    set lookup 0
    set none [lindex $::names 0]
    for {set k 0} {$k < $n} {incr k} {
        eco clear_loc $none
        incr lookup [us {eco undo 0}]
    }
    set per [expr {double($n) * 1e3}]
    puts [format "Eco: %s rounds %d legalized %d edit %.3f ms implement %.3f ms undo %.3f ms lookup %.3f ms round %.3f ms median %.3f ms max %.3f ms" \
              $label $n $ok [expr {$edit / $per}] [expr {$legal / $per}] [expr {$undo / $per}] \
              [expr {$lookup / $per}] [expr {($edit + $legal + $undo) / $per}] [expr {$median / 1e3}] \
              [expr {[lindex $totals end] / 1e3}]]
}

expr {srand(49)}
eco disable_ista
run_rounds untimed $rounds
eco enable_ista
run_rounds timed $timed_rounds
eco unload_design
delete_fitter_netlist
cd ..
project_close
