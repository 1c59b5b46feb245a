# Interconnect registers in the suite's shell on a fitted copy of
# examples/brisa_velp, auto-legalize on: a register converted where it
# stands (move_to_velp convert) is legalised onto an element of its route;
# its legal locations along the routing come with their slacks, and the
# search leaves the design as it was; legalize and the commit pass.
# Usage: eco_place_velp.tcl <korvane_fit>
source [file join [file dirname [info script]] testlib.tcl]
source [file join [file dirname [info script]] eco_lib.tcl]
source [file join [file dirname [info script]] eco_place_lib.tcl]

set korvane_fit [lindex $argv 0]
set dir [copy_example brisa_velp eco_place_velp]
# The register picked below has a route with a free capable element where
# the constructive start places the example.
check "fit" {[catch {exec $korvane_fit --ini suite_place_start=constructive $dir} msg] == 0}
project_open $dir
cd $dir
check "load eco" {[catch {load_package eco} msg] == 0}
check "load design" {[catch {eco load_design} msg] == 0}
check "auto-legalize" {[eco set_auto_legalize on] eq "1"}
eco debug_dump baseline
set locs [read_locs baseline.netlist]
# A register in an ALE whose inputs are its data and clock only, driving one
# LUT.
set f [open baseline.netlist]
set text [read $f]
close $f
check "a register to convert" {[regexp {\n\d+ FF (\S+) loc=(\d+)/\d+\n  D\[0\] <- \S+\n  CLK\[0\] <- \S+\n  Q\[0\] -> 1 fanouts\n} $text -> reg gid]}
check "in an ALE" {$gid < 2147483648}
check "convert" {[eco move_to_velp $reg convert] eq "1"}
set loc [loc_of $reg]
check "on an element of its route" {$loc ne "-" && $loc >= 2147483648}
eco debug_dump converted
set legal [eco report_legal_locations $reg routing 1]
check "legal locations along the routing" {[llength $legal] >= 2 &&
    [lindex $legal 0] eq "Location   Input Setup   Input Hold   Output Setup   Output Hold"}
foreach row [lrange $legal 1 end] {
    check "row $row" {[regexp {^\S+( -?\d+\.\d{3}){4}$} $row]}
}
check "search left the design as it was" {[same_dump searched converted]}
check "legalize" {[eco legalize] eq "1"}
check "commit" {[catch {eco commit_design} msg] == 0}
delete_fitter_netlist
cd ..
project_close
file delete -force $dir
puts "eco_place_velp: ok"
