# The device, block, sector, port-map and placement commands of
# ::korvane::fitter_utilities on fitted projects: a copy of the sample
# project and, when ../shared/benchmarks is there, cavlc on duskar_s1 and
# adder on duskar_m1. The commands print on the process's standard output,
# so each project is inspected by a second korvane_sh running this script
# with "inspect", and its output is checked here.
# Arguments: korvane_fit, korvane_gen, the benchmarks folder; or inspect,
# the project folder.
source [file join [file dirname [info script]] testlib.tcl]

# A placed logic cell of the routed snapshot: {name gid}.
proc placed_lut {dir} {
    set name [file tail $dir]
    foreach revision [glob -tails -directory [file join $dir db] *] {
        set file [file join $dir db $revision routed root_partition.netlist.json]
        if {![file exists $file]} continue
        set f [open $file]
        set text [read $f]
        close $f
        foreach line [split $text \n] {
            if {[regexp {"name":"([^"]*)","kind":"LCELL[^"]*".*"loc":\[([0-9]+),} $line -> atom gid]} {
                return [list $atom $gid]
            }
        }
    }
    return {}
}

if {[lindex $argv 0] eq "inspect"} {
    set dir [lindex $argv 1]
    check "open" {[catch {project_open $dir} msg] == 0}
    check "netlist" {[catch {create_fitter_netlist -stage retime} msg] == 0}
    check "package" {[catch {load_package fitter_utilities} msg] == 0}
    lassign [placed_lut $dir] lut gid
    check "a placed logic cell" {$lut ne ""}
    # The LAB holding it.
    set lab ""
    for {set x 0} {$x < 300 && $lab eq ""} {incr x} {
        for {set y 0} {$y < 300} {incr y} {
            set ids [fit_find_gid -x $x -y $y -z 0 -t LAB]
            if {[llength $ids] != 1 || [lindex $ids 0] >= $gid} continue
            # A site of this LAB when the LAB has a block at its offset.
            if {$gid in [fit_find_gid -x $x -y $y -z [expr {$gid - [lindex $ids 0] - 1}]]} {
                set lab [list $x $y [lindex $ids 0]]
                break
            }
        }
    }
    check "its LAB" {$lab ne ""}
    lassign $lab x y labgid
    puts "lut $lut at $x $y in $labgid"
    puts "== verify"
    check "verify passes" {[catch {fit_rpt_bcm_atoms -verify} msg] == 0}
    puts "== atoms"
    fit_rpt_bcm_atoms -gid $labgid
    puts "== portmap"
    check "portmap" {[catch {fit_rpt_portmap -atom $lut -term DATAA} msg] == 0}
    # Node names of the LAB's input pins lead back to the LAB.
    set leims [fit_find_gid -x $x -y $y -t LAB_RE -in]
    check "LAB inputs" {[llength $leims] >= 40}
    set name [lindex [fit_rpt_gid -gid [lindex $leims 0] -name] 0]
    check "node name $name" {[fit_find_node_loc -name $name] eq [list $x $y]}
    check "mux location" {[fit_rpt_gid -gid [lindex $leims 0] -mux_loc] eq [list $x $y]}
    check "route nodes" {[lsort [fit_rpt_route_nodes -x $x -y $y]] eq
                         [lsort [fit_find_gid -x $x -y $y -i 0]]}
    puts "== blocks"
    fit_rpt_blocks -x $x -y $y -z 0
    puts "== sectors"
    fit_rpt_sectors
    puts "== debug"
    fit_debug -rt_summary V4
    # The delay commands on the same design: the search from one of the
    # LAB's outputs finds LAB inputs, and the comparison needs an atom
    # "reduce_and_0" that these designs lack.
    puts "== delay"
    set outs [fit_find_gid -x $x -y $y -t LAB_RE -out]
    check "LAB outputs" {[llength $outs] > 0}
    check "search" {[catch {fit_rpt_opt_dly -begid [lindex $outs 0] -wx 3 -wy 3} msg] == 0}
    check "comparison refused" {[catch {fit_rpt_dem_cmp -x1 $x -y1 $y -x2 $x -y2 $y} msg] == 1}
    check "other device" {[catch {fit_debug -device duskar_t1} msg] == 0}
    puts "inspect: done"
    exit 0
}

lassign $argv fit gen benchmarks
set tmp [expr {[info exists ::env(TMPDIR)] ? $::env(TMPDIR) : "/tmp"}]

# Fits the project to the route stage and inspects it; the inspection's
# output.
proc fit_and_inspect {dir} {
    exec -ignorestderr $::fit $dir --stop-after route
    return [exec -ignorestderr [info nameofexecutable] [info script] inspect $dir]
}

proc expect {label output pattern} {
    check "$label: [string range $pattern 0 60]" {[regexp -line -- $pattern $output]}
}

proc checks {label output} {
    check "$label inspected" {[string match "*inspect: done*" $output]}
    regexp {lut (\S+) at ([0-9]+) ([0-9]+) in ([0-9]+)} $output -> lut x y lab
    expect $label $output {^verify_placedb #bad_gids: 0 #bad_sets: 0$}
    expect $label $output {^PlaceDB verification completed. Status PASSED$}
    expect $label $output "^ftcl_rpt_bcm_atoms for gid $lab\$"
    expect $label $output "^Atoms \[1-9\]\[0-9\]* : .*[string map {[ \\[ ] \\] | \\|} $lut]"
    expect $label $output "^RtElem \[0-9\]+ LAB_RE_X${x}_Y${y}_N0_I\[0-9\]+ L0 NODIR \\($x,$y\\) LAB_RE  LAB\\.leim"
    expect $label $output "^Found \[0-9\]+ blocks at \\($x,$y\\)\$"
    # The LUT's block: a LAB or an MLAB (a logic cell takes either).
    expect $label $output "^  (M?LAB)_X${x}Y$y level 0 blkTypName \\1 Composite\\? Y BlcHandled\\? Y"
    expect $label $output {^Region \[0\] : \(0,0\) -> }
    expect $label $output {^Sniffed (\(#2\) )?maximal LAB row at [0-9]+ with [1-9][0-9]* LABs$}
    expect $label $output {^ftcl_rpt_opt_dly found [1-9][0-9]* reachable leims}
    expect $label $output {^ERROR: no atom reduce_and_0 with an input }
    expect $label $output {^V4 gid:[0-9]+ X:[0-9]+ Y:[0-9]+ L:[0-9]+ M:1 D:(UP|DOWN) FO:[0-9]+$}
    expect $label $output "^Device \[^\n\]*\\(duskar_t1\\)\$"
    expect $label $output {^ Cols:8 Rows:6 REs: [0-9]+$}
    expect $label $output {^Count of LAB_RE :[0-9]+$}
}

set dir [copy_sample_project fitter_utilities_device]
set output [fit_and_inspect $dir]
checks default $output
file delete -force $dir

foreach {circuit part} {cavlc duskar_s1 adder duskar_m1} {
    set blif [file join $benchmarks epfl $circuit.blif]
    if {![file exists $blif]} {
        puts "fitter_utilities_device: $circuit skipped (no $benchmarks)"
        continue
    }
    set dir [file join $tmp korvane_fud_${circuit}_[pid]]
    file delete -force $dir
    exec $gen project --blif $blif --part $part $dir
    set output [fit_and_inspect $dir]
    checks $circuit $output
    file delete -force $dir
}
puts "fitter_utilities_device: ok"
