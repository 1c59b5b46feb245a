# Edits of a loaded ECO design through the eco words, undone with "eco undo
# 0": the committed snapshot files come back byte for byte (design.json but
# for its cookie). Sourced by eco_session.tcl; runs in the project folder
# with the design loaded.

source [file join [file dirname [info script]] eco_lib.tcl]

# A seeded list of connects, disconnects and removals with auto-legalize;
# returns {tried legalized microseconds-per-edit}.
proc seeded_edits {seed rounds} {
    expr {srand($seed)}
    eco debug_dump seeded
    set cells [read_lcells seeded.netlist]
    set names [dict keys $cells]
    set tried 0
    set legalized 0
    set time 0
    for {set k 0} {$k < $rounds && [llength $names] > 2} {incr k} {
        set cell [lindex $names [expr {int(rand() * [llength $names])}]]
        set inputs [dict get $cells $cell]
        set pick [expr {rand()}]
        if {$pick < 0.5 && [llength $inputs] > 0} {
            set port [lindex [lindex $inputs [expr {int(rand() * [llength $inputs])}]] 0]
            set src $cell
            while {$src eq $cell} { set src [lindex $names [expr {int(rand() * [llength $names])}]] }
            set script [list eco connect $src $cell/$port]
        } elseif {$pick < 0.8 && [llength $inputs] > 0} {
            set port [lindex [lindex $inputs end] 0]
            set script [list eco disconnect $cell/$port]
        } else {
            set script [list eco remove_node $cell]
            set names [lsearch -all -inline -exact -not $names $cell]
        }
        set start [clock microseconds]
        set answer [uplevel #0 $script]
        incr time [expr {[clock microseconds] - $start}]
        incr tried
        if {$answer eq "1"} { incr legalized }
    }
    return [list $tried $legalized [expr {$tried > 0 ? $time / $tried : 0}]]
}

check "baseline commit" {[catch {commit_fitter_netlist} msg] == 0}
set base [snapshot_bytes]
# What the snapshot leaves out of the comparison too: the netlist, routing
# and cluster data as the ECO design holds them.
eco debug_dump baseline
eco debug_dump edits
set cells [read_lcells edits.netlist]
# A cell with two inputs or more takes a new source on its last input from
# another cell; a third cell goes, a fourth loses its location constraints.
set names [dict keys $cells]
set sink_cell ""
foreach name $names {
    if {[llength [dict get $cells $name]] >= 2} { set sink_cell $name; break }
}
check "a cell to edit" {$sink_cell ne "" && [llength $names] >= 4}
lassign [lindex [dict get $cells $sink_cell] end] port old_src
set new_src ""
foreach name $names {
    if {$name ne $sink_cell && $name ne $old_src} { set new_src $name; break }
}
set others [lsearch -all -inline -exact -not [lsearch -all -inline -exact -not $names $sink_cell] $new_src]
set removed [lindex $others 0]
set cleared [lindex $others 1]
check "auto-legalize" {[eco set_auto_legalize on] eq "1"}
# On the sample the connect routes; another design may leave it no route
# (0: rolled back, its entry gone).
set connected [eco connect $new_src $sink_cell/$port]
check "connect" {$connected eq "1" || (!$::own_dirs && $connected eq "0")}
check "dump after connect" {[eco dump_routing edits.rt] eq "1"}
check "sink routed" {!$connected || [routed_from edits.rt $new_src "$sink_cell|$port\[0\]"]}
check "disconnect" {[eco disconnect $sink_cell/$port] eq "1"}
check "disconnect - again" {[eco disconnect -] eq "0"}
check "remove_node" {[eco remove_node $removed] eq "1"}
check "clear_loc" {[eco clear_loc $cleared] eq "1"}
check "check_pl" {[eco check_pl $cleared] in {0 1}}
check "recorded words" {[eco checkpoint] == 4 + $connected}
# Unknown names and bad undo targets change nothing.
check "unknown disconnect" {[eco disconnect no_such_cell/DATAA] eq "0"}
check "unknown clear_loc" {[eco clear_loc no_such_cell] eq "0"}
check "unknown connect" {[eco connect no_such_cell $sink_cell/$port] eq "0"}
set depth [eco checkpoint]
check "undo abc" {[eco undo abc] eq "0" && [eco checkpoint] == $depth}
check "undo past the depth" {[eco undo [expr {$depth + 1}]] eq "0" && [eco checkpoint] == $depth}
check "undo 0" {[eco undo 0] eq "1" && [eco checkpoint] eq "0"}
check "commit after undo" {[catch {commit_fitter_netlist} msg] == 0}
check "files as the baseline's" {[same_snapshot $base]}
check "design dump as the baseline's" {[same_dump undone]}

# Without the timing update after each edit: the list is about what the
# edits and their undo do to the netlist and the routing (the words above
# ran with it).
eco disable_ista
lassign [seeded_edits 4049 [expr {[info exists ::eco_rounds] ? $::eco_rounds : 12}]] tried legalized per_edit
eco enable_ista
puts "eco_edits: tried $tried legalized $legalized us_per_edit $per_edit"
check "seeded undo 0" {[eco undo 0] eq "1" || [eco checkpoint] eq "0"}
check "commit after seeded undo" {[catch {commit_fitter_netlist} msg] == 0}
check "seeded files as the baseline's" {[same_snapshot $base]}
check "seeded design dump as the baseline's" {[same_dump seeded_undone]}
eco set_auto_legalize off
foreach prefix {edits seeded baseline undone seeded_undone} {
    file delete $prefix.netlist $prefix.rt $prefix.directives
}
