# Bad input to the ECO placement words in the suite's shell, on a fitted
# copy of the sample project: unknown nodes, location texts that name
# nothing, huge, negative, reversed and off-die boxes, bad samples, a
# region over 100 locations without patient, timing-driven work without
# timing updates, searches while a modified node is unplaced. Each answers
# 0 after its message, never aborts, and the design stays as it was (the
# netlist, routing and directive dumps equal the loaded design's). Each
# case is preceded by a "---- <what>" line, so the test's expression can
# check the messages that follow it.
# Usage: eco_place_bad.tcl <korvane_fit>
source [file join [file dirname [info script]] testlib.tcl]
source [file join [file dirname [info script]] eco_lib.tcl]
source [file join [file dirname [info script]] eco_place_lib.tcl]

set korvane_fit [lindex $argv 0]
set dir [copy_sample_project eco_place_bad]
check "fit" {[catch {exec $korvane_fit $dir} msg] == 0}
project_open $dir
cd $dir
check "load eco" {[catch {load_package eco} msg] == 0}
check "load design" {[catch {eco load_design} msg] == 0}
check "auto-legalize" {[eco set_auto_legalize on] eq "1"}
eco debug_dump baseline
set cells [read_lcells baseline.netlist]
set lut [lindex [dict keys $cells] 0]
set port [lindex [lindex [dict get $cells $lut] 0] 0]
set f [open baseline.netlist]
set text [read $f]
close $f
check "a register with its clock" {[regexp {\n\d+ FF (\S+) loc=\d+/\d+\n  D\[0\] <- \S+\n  CLK\[0\] <- (\S+)\.O\[0\]\n} $text -> reg clk]}
check "an input buffer" {[regexp {\n\d+ IO_IBUF (\S+) loc=} $text -> ibuf]}

proc bad {what words} {
    puts "---- $what"
    set code [catch {uplevel #0 $words} result]
    check "$what: answers 0" {$code == 0 && $result eq "0"}
}

set region X10Y10X14Y14
bad "unknown node: move_node" [list eco move_node no_such X1Y1]
bad "unknown node: place_node" [list eco place_node no_such X1Y1]
bad "unknown node: report_legal_locations" [list eco report_legal_locations no_such $region]
bad "unknown node: add_wirelut" [list eco add_wirelut no_such/DATAA wl X1Y1]
bad "unknown node: duplicate" [list eco add_node dup duplicate no_such]
bad "unknown node: move_to_velp" [list eco move_to_velp no_such convert]
bad "name taken: add_node" [list eco add_node $lut lut]
bad "location: move_node X text of neither form" [list eco move_node $lut Xabc]
bad "location: move_node reversed box" [list eco move_node $lut X20Y5X10Y9]
bad "location: move_node box off the die" [list eco move_node $lut X100Y100X120Y120]
bad "location: move_node two commas" [list eco move_node "$lut,X1Y1,X2Y2"]
bad "location: place_node text that names nothing" [list eco place_node $lut nowhere]
bad "location: place_node reversed box" [list eco place_node $lut X20Y5X10Y9]
bad "location: place_node box off the die" [list eco place_node $lut X100Y100X120Y120]
bad "location: place_node negative box" [list eco place_node $lut X-1Y0X3Y3]
bad "location: place_node huge box" [list eco place_node $lut X0Y0X4294967296Y4]
bad "location: place_node on an input buffer" [list eco place_node $ibuf X1Y1X3Y3]
bad "region: empty" [list eco report_legal_locations $reg ""]
bad "region: text that names nothing" [list eco report_legal_locations $reg nowhere]
bad "region: reversed" [list eco report_legal_locations $reg {x20 y5 x10 y9}]
bad "region: off the die" [list eco report_legal_locations $reg X100Y100X120Y120]
bad "region: huge" [list eco report_legal_locations $reg X0Y0X99999999999Y5 0 0 1]
bad "region: routing of a LUT" [list eco report_legal_locations $lut routing]
bad "region: ten by eleven without patient" [list eco report_legal_locations $reg X10Y10X19Y20]
bad "sample: not a number" [list eco place_node $lut $region 0 0 abc]
bad "sample: beyond 32 bits" [list eco place_node $lut $region 0 0 99999999999]
bad "sample: none" [list eco place_node $lut $region 0 0 0]
check "disable_ista" {[eco disable_ista] eq "1"}
bad "timing-driven without timing updates" [list eco place_node $lut $region 1]
bad "report without timing updates" [list eco report_legal_locations $reg $region]
check "enable_ista" {[eco enable_ista] eq "1"}
check "disable_idat" {[eco disable_idat] eq "1"}
bad "timing-driven without delay updates" [list eco place_node $lut $region 1]
bad "report without delay updates" [list eco report_legal_locations $reg $region]
check "enable_idat" {[eco enable_idat] eq "1" && [eco enable_ista] eq "1"}
# A new register without a clock, then a new LUT left unplaced.
set depth [eco checkpoint]
check "register without a clock" {[eco add_node bad_ff ff] eq "1"}
bad "register without a clock: report" [list eco report_legal_locations bad_ff $region]
bad "register without a clock: place" [list eco place_node bad_ff $region]
check "unplaced LUT" {[eco add_node bad_lut lut] eq "1"}
bad "unplaced modified nodes: report" [list eco report_legal_locations $reg $region]
bad "unplaced modified nodes: timing-driven place" [list eco place_node $reg $region 1]
check "undo the new nodes" {[eco undo $depth] eq "1" && [eco checkpoint] == $depth}
puts "---- end"
check "design as loaded" {[same_dump after]}
check "still usable" {[eco report_legal_locations $reg X10Y10X11Y11 0 0] ne "0"}
eco unload_design
delete_fitter_netlist
cd ..
project_close
file delete -force $dir
puts "eco_place_bad: ok"
