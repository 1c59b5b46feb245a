# The ECO placement road in the suite's shell on a fitted copy of the sample
# project (duskar_s1), auto-legalize on: a node of each type added and
# placed before the next (the interconnect register and the clock-pulse
# atom, which this part cannot place, taken back); wire LUTs put into
# connections at a point and anywhere on the chip; a LUT moved by gid, full
# location, point, box and to unplaced; nodes placed at a device location,
# in a box, over the die and timing-driven; the legal locations of a
# register with their slacks (the design left as it was) and the unplaced
# nodes; LUT inputs tied to VCC through the constant node, for a placed LUT
# and for a new one not yet placed; legalize and the commit. A second shell
# reads the committed project back: every node stands where it was put.
# Usage: eco_place_road.tcl <korvane_fit>               (the road)
#        eco_place_road.tcl second <project dir>         (the second shell)
source [file join [file dirname [info script]] testlib.tcl]
source [file join [file dirname [info script]] eco_lib.tcl]
source [file join [file dirname [info script]] eco_place_lib.tcl]

if {[lindex $argv 0] eq "second"} {
    set dir [lindex $argv 1]
    project_open $dir
    cd $dir
    check "load eco (second)" {[catch {load_package eco} msg] == 0}
    check "load design (second)" {[catch {eco load_design} msg] == 0}
    set f [open placed.txt]
    set placed [read $f]
    close $f
    set locs [locs_now]
    dict for {name loc} $placed {
        check "$name read back at $loc" {[dict exists $locs $name] && [dict get $locs $name] eq $loc}
    }
    eco unload_design
    delete_fitter_netlist
    cd ..
    project_close
    puts "eco_place_road second: ok"
    exit 0
}

set korvane_fit [lindex $argv 0]
set dir [copy_sample_project eco_place_road]
check "fit" {[catch {exec $korvane_fit --check $dir} msg] == 0}
project_open $dir
cd $dir
check "load eco" {[catch {load_package eco} msg] == 0}
check "load fitter utilities" {[catch {load_package fitter_utilities} msg] == 0}
check "load design" {[catch {eco load_design} msg] == 0}
check "auto-legalize" {[eco set_auto_legalize on] eq "1"}
eco debug_dump baseline
set cells [read_lcells baseline.netlist]
set base_locs [read_locs baseline.netlist]

# LUTs with two data inputs or more, and a register with its clock.
set luts {}
foreach name [dict keys $cells] {
    if {[llength [lsearch -all -regexp [dict get $cells $name] {^DATA[A-F] }]] >= 2} { lappend luts $name }
}
check "LUTs" {[llength $luts] >= 2}
lassign $luts lut tie_lut
set f [open baseline.netlist]
set text [read $f]
close $f
check "a register with its clock" {[regexp {\n\d+ FF (\S+) loc=\d+/\d+\n  D\[0\] <- \S+\n  CLK\[0\] <- (\S+)\.O\[0\]\n} $text -> reg clk]}

# Nodes placed by the road, with the gid each must keep: name -> gid.
set placed [dict create]
proc placed {name} {
    set loc [loc_of $name]
    if {$loc eq "-" || $loc eq ""} { return 0 }
    dict set ::placed $name $loc
    return 1
}

# ---- add_node: each type, placed before the next ----
check "add lut" {[eco add_node road_lut lut] eq "1" && [loc_of road_lut] eq "-"}
check "unplaced nodes listed" {[llength [eco report_unplaced_nodes 1]] == 2 &&
                               [string match "*LUT*road_lut*" [lindex [eco report_unplaced_nodes 1] 1]]}
check "place lut over the die" {[eco place_node road_lut ""] eq "1" && [placed road_lut]}
check "add ff" {[eco add_node road_ff ff] eq "1"}
check "clock of the ff" {[eco connect $clk road_ff/CLK] eq "1"}
check "place ff in a box" {[eco place_node road_ff X10Y10X14Y14] eq "1" && [placed road_ff]}
foreach type {vela_ff velp clk_pulse} {
    set depth [eco checkpoint]
    check "add $type" {[eco add_node road_$type $type] eq "1" && [loc_of road_$type] eq "-"}
    check "undo $type" {[eco undo] eq "1" && [eco checkpoint] == $depth && [loc_of road_$type] eq ""}
}
check "add vcc" {[eco add_node road_vcc vcc] eq "1"}
check "place vcc over the die" {[eco place_node road_vcc] eq "1" && [placed road_vcc]}
check "add gnd in the netlist of a node" {[eco add_node road_gnd gnd $lut] eq "1"}
check "place gnd in a one-tile box" {[eco place_node road_gnd X14Y20X14Y20] eq "1" && [placed road_gnd]}
check "add wirelut" {[eco add_node road_wirelut wirelut] eq "1"}
check "place wirelut over the die" {[eco place_node road_wirelut ""] eq "1" && [placed road_wirelut]}
check "add duplicate" {[eco add_node road_dup duplicate $lut] eq "1"}
check "place duplicate timing-driven" {[eco place_node road_dup X5Y5X14Y14 1 0 50] eq "1" && [placed road_dup]}
check "add copy by name" {[eco add_node road_copy $lut] eq "1"}
check "place copy at a point" {[eco move_node road_copy X20Y10] eq "1" && [placed road_copy]}
check "nothing unplaced" {![string match "*Node Name*" [eco report_unplaced_nodes 1]]}

# ---- add_wirelut: at a point, anywhere on the chip ----
# Into the duplicate's inputs: the sample's own LUTs sit in full LABs,
# which take no further signal from outside.
eco debug_dump placed
set wire_lut road_dup
set data [lsearch -all -inline -regexp [dict get [read_lcells placed.netlist] $wire_lut] {^DATA[A-F] }]
check "duplicate's inputs" {[llength $data] >= 2}
lassign [lindex $data 0] port src
check "add_wirelut at a point" {[eco add_wirelut $wire_lut/$port road_wl_point X22Y8] eq "1" &&
                                [placed road_wl_point]}
lassign [lindex $data 1] port2 src2
check "add_wirelut anywhere on the chip" {[eco add_wirelut $wire_lut/$port2 road_wl_chip search_chip] eq "1" &&
                                          [placed road_wl_chip]}
eco debug_dump wired
set wired [read_lcells wired.netlist]
set f [open wired.netlist]
set text [read $f]
close $f
set at [string first " WIRE_LUT road_wl_point loc=" $text]
check "wire LUTs in the connections" {[lsearch -exact [dict get $wired $wire_lut] [list $port road_wl_point]] >= 0 &&
                                      [lsearch -exact [dict get $wired $wire_lut] [list $port2 road_wl_chip]] >= 0 &&
                                      $at >= 0 && [string first "\n  DATAA\[0\] <- $src." $text $at] ==
                                                  [string first "\n" $text $at]}

# ---- move_node: point, box, gid, full location, unplaced ----
check "move to a point" {[eco move_node road_copy X25Y20] eq "1"}
set at_point [loc_of road_copy]
set site [site_text 25 20 $at_point]
check "move into a box" {[eco move_node road_copy X30Y5X32Y7] eq "1"}
set in_box [loc_of road_copy]
check "box is not the point" {$in_box ne $at_point && $in_box ne "-"}
check "move by full location" {[eco move_node road_copy $site] eq "1" && [loc_of road_copy] eq $at_point}
check "move by gid" {[eco move_node road_copy GID:$in_box] eq "1" && [loc_of road_copy] eq $in_box}
check "move by name and location in one operand" {[eco move_node "road_copy,X25Y20"] eq "1" &&
                                                  [loc_of road_copy] eq $at_point}
check "move to unplaced" {[eco move_node road_copy unplaced] eq "1" && [loc_of road_copy] eq "-"}
check "listed unplaced" {[string match "*road_copy*" [lindex [eco report_unplaced_nodes 1] 1]]}
# The freed point's site is a device location for place_node.
check "place at a device location" {[eco place_node road_copy $site] eq "1" && [loc_of road_copy] eq $at_point &&
                                    [placed road_copy]}

# ---- report_legal_locations: slacks, the illegal ones, nothing changed ----
# Of the new register: the sample's own registers feed full LABs.
eco debug_dump before_report
set legal [eco report_legal_locations road_ff X10Y10X14Y14 1 1]
check "legal locations" {[llength $legal] >= 2 &&
                         [lindex $legal 0] eq "Location   Input Setup   Input Hold   Output Setup   Output Hold"}
foreach row [lrange $legal 1 end] {
    check "row $row" {[regexp {^X\d+ Y\d+( -?\d+\.\d{3}){4}$} $row]}
}
check "search left the design as it was" {[same_dump after_report before_report]}
set header "Location   Input Setup   Input Hold   Output Setup   Output Hold"
check "ten by ten without patient" {[lindex [eco report_legal_locations road_ff X10Y10X19Y19 1 0] 0] eq $header}
check "ten by eleven with patient" {[lindex [eco report_legal_locations road_ff X10Y10X19Y20 1 0 1] 0] eq $header}
check "searches left the design as it was" {[same_dump after_reports before_report]}

# ---- tie-offs through the constant node ----
set tie_port [lindex [lindex [dict get $cells $tie_lut] 0] 0]
set depth [eco checkpoint]
check "tie a placed LUT's input to VCC" {[eco __legacy_make_connection oterm $tie_lut $tie_port vcc] eq "1" &&
                                         [loc_of VCC~ECO_INSERTED] ni {"" -}}
check "undo the tie" {[eco undo $depth] eq "1" && [loc_of VCC~ECO_INSERTED] eq ""}
check "add a LUT for the tie" {[eco add_node road_tied lut] eq "1"}
check "tie the new LUT's input to VCC" {[eco __legacy_make_connection oterm road_tied DATAA vcc] eq "1" &&
                                        [placed VCC~ECO_INSERTED]}
check "place the tied LUT" {[eco place_node road_tied X8Y8X11Y11] eq "1" && [placed road_tied]}
eco debug_dump tied
check "tied through the constant node" {[lsearch -exact [dict get [read_lcells tied.netlist] road_tied] \
                                             [list DATAA VCC~ECO_INSERTED]] >= 0}

# ---- legalize, commit, read back ----
check "legalize" {[eco legalize] eq "1"}
check "every placed node where it was put" {[apply {{placed} {
    set locs [locs_now]
    dict for {name loc} $placed { if {[dict get $locs $name] ne $loc} { return 0 } }
    return 1
}} $placed]}
set f [open placed.txt w]
puts $f $placed
close $f
check "commit" {[catch {eco commit_design} msg] == 0}
delete_fitter_netlist
project_close
check "second shell" {[catch {exec [info nameofexecutable] [info script] second $dir} out] == 0 &&
                      [string match "*eco_place_road second: ok*" $out]}
check "independent check" {[catch {exec $korvane_fit --check-only $dir} msg] == 0}
cd ..
file delete -force $dir
puts "eco_place_road: ok"
