# The post-fit tap words of eco on a fitted copy of examples/lumiscope, in
# the suite's shell (or, through tclsh_eco_lumiscope.tcl, in stock tclsh):
# check_lmsc, process_lmsc with an explicit list that moves the tap of bp0
# from r0 to the input pin x (a piece it cannot read is skipped) and
# spreads the pipeline's interconnect registers along the new route,
# report_lmsc and the commit, which passes the fit check; a reload finds
# the tap in the design and in the committed snapshot. A second list answers 0 and changes nothing, and
# with an ECO-modified node left unplaced the run refuses, naming the node
# as written, and changes nothing. The debug lines each word prints follow
# its "---- <what>" line (the test's pass expression reads them).
# Usage: eco_lumiscope_road.tcl <korvane_fit>
source [file join [file dirname [info script]] testlib.tcl]
source [file join [file dirname [info script]] eco_place_lib.tcl]

if {![info exists ns]} { set ns "" }
set korvane_fit [lindex $argv 0]
set dir [copy_example lumiscope eco_lumiscope_road]
file copy [file join [file dirname [info script]] .. .. examples lumiscope lumiscope.lmsc] $dir
check "fit" {[catch {exec $korvane_fit --check $dir} msg] == 0}
project_open $dir
cd $dir
check "load eco" {[catch {load_package eco} msg] == 0}
check "eco_load_design" {[catch {${ns}eco_load_design} msg] == 0 && [eco check_design_loaded] eq "1"}

# The driver of a box input in the root partition's netlist of the final
# snapshot on disk ("" when the file or the terminal is not there).
proc committed_driver {box port} {
    set file [file join db lumiscope final root_partition.netlist.json]
    if {![file exists $file]} { return "" }
    set f [open $file]
    set text [read $f]
    close $f
    set quoted [string map {| \\|} $box]
    if {![regexp "\"name\":\"$quoted\",\"kind\":\"BOX\"\[^\n\]*" $text entry]} { return "" }
    if {![regexp "\\\[\"D\",\\d+,\"$port\",\"(\[^\"\]+)\"\\\]" $entry -> driver]} { return "" }
    return $driver
}

# The netlist dump of the loaded design as text.
proc netlist_now {} {
    eco debug_dump lmsc_now
    set f [open lmsc_now.netlist]
    set text [read $f]
    close $f
    file delete lmsc_now.netlist lmsc_now.rt lmsc_now.directives
    return $text
}

check "fitted with the file's tap" {[committed_driver lmsc bp0] eq "r0/Q\[0\]"}
eco set_ini_on debug_msg
puts "---- check_lmsc"
check "check_lmsc" {[eco check_lmsc] eq "1"}
puts "---- explicit list"
check "process_lmsc list" {[eco process_lmsc "lmsc|bp0/x~input,c"] eq "1"}
puts "---- report_lmsc"
check "report_lmsc" {[eco report_lmsc] eq "1"}
puts "---- second list"
set before [netlist_now]
check "second list refused" {[eco process_lmsc "lmsc|bp1/x~input"] eq "0"}
check "second list changed nothing" {[netlist_now] eq $before}
puts "---- end"
eco set_ini_off debug_msg
check "commit" {[catch {eco commit_design} msg] == 0}
check "committed tap" {[committed_driver lmsc bp0] eq "x~input/O\[0\]"}
check "other tap kept" {[committed_driver lmsc bp1] ne ""}
# The committed snapshot, the spread interconnect registers on their routes
# included, reads back and passes the fit check.
check "committed snapshot passes the check" {[catch {exec $korvane_fit --check-only $dir} msg] == 0}

# Read back: the tap state of this process finds its port again by name.
check "unload" {[catch {eco unload_design} msg] == 0}
check "reload" {[catch {eco load_design} msg] == 0}
eco set_ini_on debug_msg
puts "---- report after reload"
check "report_lmsc after reload" {[eco report_lmsc] eq "1"}
puts "---- end"

# An ECO-modified node without a place: the run refuses before any change.
set odd {n {x}[1] $y}
check "new LUT" {[eco add_node $odd lut] eq "1"}
check "its input" {[eco connect r0 "$odd/DATAA"] eq "1"}
set before [netlist_now]
puts "---- unplaced node"
check "refused" {[eco process_lmsc] eq "0"}
check "refusal changed nothing" {[netlist_now] eq $before}
puts "---- end"
eco set_ini_off debug_msg
check "unload at the end" {[catch {eco unload_design} msg] == 0}
cd ..
project_close
file delete -force $dir
puts "eco_lumiscope_road: ok"
