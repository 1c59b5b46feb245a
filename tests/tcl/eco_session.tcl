# An ECO session in the suite's shell (or in stock tclsh after loading the
# suite library): a fitted copy of the sample project is opened, its ECO
# design loaded, checked, dumped and unloaded; bad input changes nothing.
# Usage: eco_session.tcl <korvane_fit> [<project dir fitted to the end>]
source [file join [file dirname [info script]] testlib.tcl]
set korvane_fit [lindex $argv 0]

# Code and result of a script, as one list.
proc run {script} {
    set code [catch {uplevel #0 $script} result]
    return [list $code $result]
}

proc fitted_copy {name args} {
    set dir [copy_sample_project $name]
    check "fit $name" {[catch {exec $::korvane_fit $dir {*}$args} msg] == 0}
    return $dir
}

# With a project folder given, only the session on it runs.
set own_dirs [expr {[llength $argv] <= 1}]
set dir [expr {$own_dirs ? [fitted_copy eco_session] : [lindex $argv 1]}]

check "load eco" {[catch {load_package eco} msg] == 0}
check "versions" {[package present ::korvane::eco] eq "1.0" && [package present ::korvane::eco_advanced] eq "1.0"}
check "command counts" {[llength [info commands ::korvane::eco::*]] == 22 &&
                        [llength [info commands ::korvane::eco_advanced::*]] == 1}
check "fitter_utilities after eco" {[catch {load_package fitter_utilities} msg] == 0}

# No project, no fitter netlist: nothing loads, the design words refuse.
check "load final" {[run {eco load_design final}] eq {1 {}}}
check "not loaded" {[run {eco check_design_loaded}] eq {1 0}}
foreach word {check_netlist check_placement check_netlist_and_placement {connect a b}} {
    check "$word without design" {[run "eco $word"] eq {1 {}}}
}
check "dump without netlist" {[run {eco dump_routing nf}] eq {1 {no fitter netlist is open}} && ![file exists nf]}

project_open $dir
cd $dir
check "load" {[lindex [run {eco load_design}] 0] == 0}
check "loaded" {[run {eco check_design_loaded}] eq {0 1}}
# The fitted design is routed as its port maps say: the timing update runs.
check "update_timing" {[run {eco update_timing}] eq {0 1}}
foreach word {check_netlist check_placement check_netlist_and_placement} {
    check $word {[run "eco $word"] eq {0 1}}
}
check "dump_routing" {[run {eco dump_routing f}] eq {0 1} && [file size f] > 0}
check "debug_dump" {[run {eco debug_dump p}] eq {0 1} && [file size p.netlist] > 0 && [file size p.rt] > 0}
# The port table of a logic cell, as post_message commands: the heading,
# then a row for its first input.
source [file join [file dirname [info script]] eco_lib.tcl]
set ports_cells [read_lcells p.netlist]
set ports_cell [lindex [dict keys $ports_cells] 0]
set ports_port [lindex [dict get $ports_cells $ports_cell] 0 0]
set ports_code [catch {report_ports -name $ports_cell -return_result} table]
set ports_lines {}
foreach command $table { lappend ports_lines [lindex $command 3] }
check "report_ports" {$ports_code == 0 && [lrange [lindex $table 0] 0 2] eq {post_message -type info} &&
                      [regexp {^  Type +Port +Signal Name$} [lindex $ports_lines 0]] &&
                      [lsearch -regexp $ports_lines "^ Input +$ports_port "] > 0}
check "report_ports unknown node" {[lindex [run {report_ports -name no_such_node}] 0] == 1}
check "dump into a missing folder" {[run {eco dump_routing no_such_dir/f}] eq {1 {cannot write no_such_dir/f}} &&
                                    ![file exists no_such_dir]}
set before [glob -nocomplain output_files/*.eco.rpt]
check "write_report writes nothing" {[lindex [run {eco write_report}] 0] == 0 &&
                                     [glob -nocomplain output_files/*.eco.rpt] eq $before && $before eq ""}
check "help" {[lindex [run {eco help}] 0] == 1}
check "help get_info" {[lindex [run {eco help get_info}] 0] == 1}
check "help connect" {[lindex [run {eco help connect}] 0] == 1}
check "checkpoint" {[run {eco checkpoint}] eq {0 0}}
check "undo abc" {[run {eco undo abc}] eq {0 0}}
check "undo 5" {[run {eco undo 5}] eq {0 0}}
source [file join [file dirname [info script]] eco_edits.tcl]
check "unload" {[lindex [run {eco unload_design}] 0] == 0}
check "unloaded" {[run {eco check_design_loaded}] eq {1 0}}
check "second load" {[lindex [run {eco load_design}] 0] == 0 && [run {eco check_design_loaded}] eq {0 1}}
# A new fitter netlist is not the loaded design, also with edits pending.
check "edit pending" {[eco connect $new_src $sink_cell/$port] eq "1" && [eco checkpoint] eq "1"}
check "delete" {[catch {delete_fitter_netlist} msg] == 0}
check "create" {[catch {create_fitter_netlist -stage finalize -snapshot final} msg] == 0}
check "stale design" {[run {eco check_design_loaded}] eq {1 0}}
check "load again" {[lindex [run {eco load_design}] 0] == 0 && [run {eco check_design_loaded}] eq {0 1}}
check "edit pending again" {[eco connect $new_src $sink_cell/$port] eq "1"}
check "reload with edits pending" {[lindex [run {eco load_design}] 0] == 0 && [run {eco check_design_loaded}] eq {0 1}}
check "through eco_load_design" {[lindex [run {eco_load_design}] 0] == 0 && [run {eco check_design_loaded}] eq {0 1}}
eco unload_design
delete_fitter_netlist
# Without a netlist, eco_load_design creates it.
check "eco_load_design creates" {[lindex [run {eco_load_design}] 0] == 0 && [run {eco check_design_loaded}] eq {0 1}}
eco unload_design
delete_fitter_netlist
cd ..
project_close

if {$own_dirs} {
    # A copy stopped after routing loads its routed snapshot; one stopped
    # after placement has none (create_fitter_netlist's error), and nothing
    # is loaded.
    set routed [fitted_copy eco_session_routed --stop-after route]
    set placed [fitted_copy eco_session_placed --stop-after place]
    project_open $routed
    check "load routed" {[lindex [run {eco load_design routed}] 0] == 0 && [run {eco check_design_loaded}] eq {0 1}}
    check "routed checks" {[run {eco check_netlist_and_placement}] eq {0 1}}
    eco unload_design
    delete_fitter_netlist
    project_close
    project_open $placed
    check "routed missing" {[lindex [run {eco load_design routed}] 0] == 1 && [run {eco check_design_loaded}] eq {1 0}}
    check "load placed" {[lindex [run {eco load_design placed}] 0] == 0 && [run {eco check_design_loaded}] eq {0 1}}
    # An editor of a placed design: legalize routes nothing.
    eco dump_routing placed_before.rt
    check "placed connect" {[eco connect $new_src $sink_cell/$port] eq "1"}
    check "placed legalize" {[eco legalize] eq "1"}
    eco dump_routing placed_after.rt
    set f [open placed_before.rt]; set before_rt [read $f]; close $f
    set f [open placed_after.rt]; set after_rt [read $f]; close $f
    check "placed routes nothing" {$before_rt eq $after_rt}
    # Nothing routed: the full update's pre-check refuses (0, code kept).
    check "placed update_timing refused" {[run {eco update_timing}] eq {0 0}}
    file delete placed_before.rt placed_after.rt
    eco unload_design
    delete_fitter_netlist
    project_close
    file delete -force $dir $routed $placed
}
puts "eco_session: ok"
