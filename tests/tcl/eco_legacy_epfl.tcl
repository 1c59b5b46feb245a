# The basic ECO edits on a fitted public circuit: a LUT-mask edit and a
# connect / remove pair through their "__legacy_" words give 1, and
# "eco undo 0" gives back the committed files and the design dump exactly.
# Usage: eco_legacy_epfl.tcl <project dir fitted to the end>
source [file join [file dirname [info script]] testlib.tcl]
source [file join [file dirname [info script]] eco_lib.tcl]
set project [lindex $argv 0]
project_open $project
cd $project
check "load eco" {[catch {load_package eco} msg] == 0}
check "load design" {[catch {eco load_design} msg] == 0}
check "baseline commit" {[catch {commit_fitter_netlist} msg] == 0}
set base [snapshot_bytes]
eco debug_dump baseline
set cells [read_lcells baseline.netlist]
set lut ""
foreach name [dict keys $cells] {
    set data [lsearch -all -inline -regexp [dict get $cells $name] {^DATA[A-F] }]
    if {[llength $data] >= 2} { set lut $name; break }
}
check "a LUT to edit" {$lut ne ""}
lassign [lindex $data end] port old_src
set kept [lindex [lindex $data 0] 0]
set new_src ""
foreach name [dict keys $cells] {
    if {$name ne $lut && $name ne $old_src} { set new_src $name; break }
}
check "modify_lutmask" {[eco __legacy_modify_lutmask [input_mask $kept] 6 $lut] eq "1"}
check "make_connection" {[eco __legacy_make_connection $new_src $lut $port] eq "1"}
check "remove_connection" {[eco __legacy_remove_connection $new_src $lut $port] eq "1"}
check "undo 0" {[eco undo 0] eq "1" && [eco checkpoint] eq "0"}
check "commit after undo" {[catch {commit_fitter_netlist} msg] == 0}
check "files as the baseline's" {[same_snapshot $base]}
check "design dump as the baseline's" {[same_dump undone]}
eco unload_design
delete_fitter_netlist
cd ..
project_close
puts "eco_legacy_epfl: ok"
