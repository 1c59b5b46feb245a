# The ECO main road on a fitted public circuit: a seeded list of legacy
# connection and LUT-mask edits, the timing update and the commit with the
# fitter report; the change report lists every edit that answered 1 as
# "Current", and the fitter report is written.
# Usage: eco_commit_epfl.tcl <project dir fitted to the end> <seed>
source [file join [file dirname [info script]] testlib.tcl]
source [file join [file dirname [info script]] eco_lib.tcl]
set project [lindex $argv 0]
expr {srand([lindex $argv 1])}
project_open $project
cd $project
check "load eco" {[catch {load_package eco} msg] == 0}
check "load design" {[catch {eco load_design} msg] == 0}
eco debug_dump baseline
set cells [read_lcells baseline.netlist]
set luts {}
foreach name [dict keys $cells] {
    if {[llength [lsearch -all -regexp [dict get $cells $name] {^DATA[A-F] }]] >= 2} { lappend luts $name }
}
check "LUTs to edit" {[llength $luts] >= 2}
proc pick {list} { return [lindex $list [expr {int(rand() * [llength $list])}]] }

# Each LUT is edited once, so that its rows belong to one edit.
set edited {}
for {set k 0} {$k < 8} {incr k} {
    set lut [pick $luts]
    if {$lut in $edited} continue
    lappend edited $lut
    set data [lsearch -all -inline -regexp [dict get $cells $lut] {^DATA[A-F] }]
    if {$k % 2 == 0} {
        lassign [lindex $data end] port old_src
        set src [pick [dict keys $cells]]
        if {$src eq $lut || $src eq $old_src} continue
        set answer [eco __legacy_make_connection $src $lut $port]
    } else {
        set answer [eco __legacy_modify_lutmask [input_mask [lindex [lindex $data 0] 0]] 6 $lut]
    }
    if {$answer eq "1"} { lappend kept $lut }
}
check "edits made" {[info exists kept]}
check "update_timing" {[eco update_timing] eq "1"}
# The fit wrote a fitter report: the commit's own is the one checked below.
file delete {*}[glob -nocomplain output_files/*.fit.rpt]
check "commit" {[catch {eco commit_design include_fit_rpt} msg] == 0}
set rpt [read_text [glob output_files/*.fit.eco.rpt]]
foreach lut $kept {
    check "$lut Current" {[marked [rows_with $rpt $lut] Current]}
}
check "fitter report" {[llength [glob -nocomplain output_files/*.fit.rpt]] == 1}
delete_fitter_netlist
cd ..
project_close
puts "eco_commit_epfl: ok ([llength $kept] edits)"
