# The ECO main road in the suite's shell on a fitted copy of the sample
# project: legacy edits and an engine edit with legalize, one edit taken
# back, the timing update, the commit with the fitter report; then, in a new
# shell, the edits are in the design, one more edit is committed, and the
# change report lists the first commit's rows as "Previous" and the new one
# as "Current" (the undone edit in neither). Then bad input: the timing
# update on a placed design, legacy scripts that fail, a commit without a
# design.
# Usage: eco_commit_road.tcl <korvane_fit>            (the road)
#        eco_commit_road.tcl second <project dir>      (the second shell)
source [file join [file dirname [info script]] testlib.tcl]
source [file join [file dirname [info script]] eco_lib.tcl]

if {[lindex $argv 0] eq "second"} {
    # ---- the second shell: the committed project read back ----
    set dir [lindex $argv 1]
    project_open $dir
    cd $dir
    check "load eco (second)" {[catch {load_package eco} msg] == 0}
    check "load design (second)" {[catch {eco load_design} msg] == 0}
    set f [open road.txt]
    lassign [read $f] lut port new_src mask_lut undone_lut second_lut
    close $f
    eco debug_dump second
    set cells [read_lcells second.netlist]
    check "connection in the design" {[lsearch -exact [dict get $cells $lut] [list $port $new_src]] >= 0}
    check "second edit" {[eco __legacy_modify_lutmask [input_mask [lindex [lindex [dict get $cells $second_lut] 0] 0]] 6 $second_lut] eq "1"}
    check "second commit" {[catch {eco commit_design} msg] == 0}
    set rpt [read_text [glob output_files/*.fit.eco.rpt]]
    check "first commit's connection Previous" {[marked [rows_with $rpt $new_src] Previous]}
    check "first commit's mask Previous" {[marked [rows_with $rpt $mask_lut] Previous]}
    check "second edit Current" {[marked [rows_with $rpt $second_lut] Current]}
    check "undone edit in neither" {[llength [rows_with $rpt $undone_lut]] == 0}
    delete_fitter_netlist
    cd ..
    project_close
    puts "eco_commit_road second: ok"
    exit 0
}

set korvane_fit [lindex $argv 0]
set dir [copy_sample_project eco_road]
# Fitted with the check, so that every snapshot the check reads is committed.
check "fit" {[catch {exec $korvane_fit --check $dir} msg] == 0}
project_open $dir
cd $dir
check "load eco" {[catch {load_package eco} msg] == 0}
check "load design" {[catch {eco load_design} msg] == 0}
eco debug_dump baseline
set cells [read_lcells baseline.netlist]
# Three LUTs with two data inputs or more: one takes a new source, one a new
# mask, one a mask that is undone.
set luts {}
foreach name [dict keys $cells] {
    if {[llength [lsearch -all -regexp [dict get $cells $name] {^DATA[A-F] }]] >= 2} { lappend luts $name }
}
check "LUTs to edit" {[llength $luts] >= 4}
lassign $luts lut mask_lut undone_lut second_lut
set data [lsearch -all -inline -regexp [dict get $cells $lut] {^DATA[A-F] }]
lassign [lindex $data end] port old_src
set new_src ""
foreach name [dict keys $cells] {
    if {$name ni [list $lut $old_src $mask_lut $undone_lut $second_lut]} { set new_src $name; break }
}
set f [open road.txt w]
puts $f [list $lut $port $new_src $mask_lut $undone_lut $second_lut]
close $f

check "legacy make_connection" {[eco __legacy_make_connection $new_src $lut $port] eq "1"}
set kept [lindex [lindex [dict get $cells $mask_lut] 0] 0]
check "legacy modify_lutmask" {[eco __legacy_modify_lutmask [input_mask $kept] 6 $mask_lut] eq "1"}
# An engine edit, then legalize: the mask LUT's first input taken again
# from its own source.
set first [lindex [lindex [dict get $cells $mask_lut] 0] 1]
check "engine edit" {[eco connect $first "$mask_lut/$kept"] eq "1"}
check "legalize" {[eco legalize] eq "1"}
set undone_kept [lindex [lindex [dict get $cells $undone_lut] 0] 0]
set depth [eco checkpoint]
check "edit to take back" {[eco __legacy_modify_lutmask [input_mask $undone_kept] 6 $undone_lut] eq "1"}
check "undo" {[eco undo] eq "1" && [eco checkpoint] == $depth}
check "update_timing" {[eco update_timing] eq "1"}
# The fit wrote a fitter report: the commit's own is the one checked below.
file delete {*}[glob -nocomplain output_files/*.fit.rpt]
check "commit" {[catch {eco commit_design include_fit_rpt} msg] == 0}
check "design committed" {[catch {eco check_design_loaded}] == 1}
set rpt [read_text [glob output_files/*.fit.eco.rpt]]
check "connection Current" {[marked [rows_with $rpt $new_src] Current]}
check "mask Current" {[marked [rows_with $rpt $mask_lut] Current]}
check "undone edit not reported" {[llength [rows_with $rpt $undone_lut]] == 0}
check "fitter report" {[llength [glob -nocomplain output_files/*.fit.rpt]] == 1}
delete_fitter_netlist
project_close
check "second shell" {[catch {exec [info nameofexecutable] [info script] second $dir} out] == 0 &&
                      [string match "*eco_commit_road second: ok*" $out]}
check "independent check" {[catch {exec $korvane_fit --check-only $dir} msg] == 0}

# ---- bad input loses nothing ----
set placed [copy_sample_project eco_road_placed]
check "fit to placed" {[catch {exec $korvane_fit --stop-after place $placed} msg] == 0}
project_open $placed
cd $placed
load_package eco
check "load placed" {[catch {eco load_design placed} msg] == 0}
check "update_timing on a placed design" {[eco update_timing] eq "0"}
set f [open failing.tcl w]
puts $f "eco connect nowhere nothing/DATAA"
close $f
check "failing script" {[catch {eco process_script failing.tcl} r] == 1 && $r eq "0"}
check "missing script" {[catch {eco process_script no_such.tcl} r] == 1 && $r eq "0"}
eco unload_design
delete_fitter_netlist
check "commit without a design" {[catch {eco commit_design}] == 1}
cd ..
project_close
file delete -force $placed $dir
puts "eco_commit_road: ok"
