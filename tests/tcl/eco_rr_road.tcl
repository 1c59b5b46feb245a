# The rapid recompile in the suite's shell on a fitted copy of the sample
# project: with the project open and no design loaded, the flow word loads
# the design, merges the root partition under an rr script (two atoms
# created and placed, one removed), runs the tap flow (no taps) and commits
# "final"; a reload shows the merge. Then bad input: a refused check and a
# failing rr command unload the design and commit nothing.
# Usage: eco_rr_road.tcl <korvane_fit>
# (tclsh_eco_rr.tcl runs the same in stock tclsh after plain loads.)
source [file join [file dirname [info script]] testlib.tcl]

set korvane_fit [lindex $argv 0]
set dir [copy_sample_project eco_rr]
check "fit" {[catch {exec $korvane_fit $dir} msg] == 0}
if {[info commands eco] eq ""} { load_package eco }

# A project copy with its own rr script (suite_rr_script in its korvane.ini).
proc rr_project {name script} {
    set copy ${::dir}_$name
    file delete -force $copy
    file copy $::dir $copy
    set f [open [file join $copy rr.json] w]
    puts $f $script
    close $f
    set f [open [file join $copy korvane.ini] w]
    puts $f "suite_rr_script = [file join $copy rr.json]"
    close $f
    return $copy
}

# Reads back the committed final snapshot; calls body with the design loaded.
proc with_final {project body} {
    project_open $project
    create_fitter_netlist -stage finalize -snapshot final
    eco load_design
    set code [catch {uplevel 1 $body} msg]
    eco unload_design
    delete_fitter_netlist
    project_close
    if {$code} { error $msg }
}

set bytes_before {}
proc final_bytes {project} {
    set text ""
    foreach f [lsort [glob -nocomplain [file join $project db default final *.json]]] {
        set h [open $f]
        append text [read $h]
        close $h
    }
    return $text
}

# ---- the merge ----
set merge [rr_project merge {
{"changed_partitions": ["root_partition"],
 "create": [{"kind": "LCELL", "name": "rr_lut", "location": "X20Y20N0", "in": [["DATAA", 0, "din[0]~input/O[0]"]]},
            {"kind": "FF", "name": "rr_reg", "location": "X20Y20N1",
             "in": [["D", 0, "rr_lut/COMBOUT[0]"], ["CLK", 0, "clk~input/O[0]"]]}],
 "remove": ["s[23]"]}
}]
project_open $merge
check "no design loaded" {[catch {eco check_design_loaded}] == 1}
check "flow" {[eco rapid_recompile_fitter_flow] eq "1"}
check "tried" {[eco tried_rapid_recompile_fitter_flow] eq "1"}
check "committed" {[catch {eco check_design_loaded}] == 1}
catch {delete_fitter_netlist}
project_close
with_final $merge {
    check "created LUT placed" {[eco get_info xy rr_lut] eq "X20Y20"}
    check "created register placed" {[eco get_info xy rr_reg] eq "X20Y20"}
    check "created connection" {[eco get_info fanin {rr_reg/d[0]}] eq {rr_lut/combout[0]}}
    check "removed atom gone" {[eco get_info xy {s[23]}] eq ""}
    check "untouched atom kept" {[eco get_info xy {s[0]}] ne ""}
}

# ---- bad input: nothing is committed ----
foreach {name script} {
    refused {{"changed_partitions": ["root_partition"], "answers": {"check cloud_diff": 0}}}
    failing {{"failures": {"commit": "the partition database is locked"}}}
} {
    set project [rr_project $name $script]
    set before [final_bytes $project]
    project_open $project
    puts "---- $name"
    check "$name: flow answers 0" {[eco rapid_recompile_fitter_flow] eq "0"}
    check "$name: design unloaded" {[catch {eco check_design_loaded}] == 1}
    project_close
    check "$name: nothing committed" {[final_bytes $project] eq $before}
    file delete -force $project
}

file delete -force $merge $dir
puts "eco_rr_road: ok"
