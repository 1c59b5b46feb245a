# ::korvane::fitter_utilities in the suite's shell: the package and its
# siblings, the commands that need no project, the no-project text, and the
# netlist commands on a copy of the sample project fitted up to routing.
# Usage: korvane_sh fitter_utilities.tcl <korvane_fit>
source [file join [file dirname [info script]] testlib.tcl]
set korvane_fit [lindex $argv 0]
set no_project "ERROR: No project is currently open. Open an existing project or create a new project."

# The ECO packages load from the same library, before or after this one.
check "eco packages" {[catch {load_package eco} msg] == 0 && [package present ::korvane::eco] eq "1.0" &&
                      [package present ::korvane::eco_advanced] eq "1.0"}
check "load" {[catch {load_package fitter_utilities} msg] == 0}
check "version" {[package present ::korvane::fitter_utilities] eq "1.0"}
check "21 commands" {[llength [info commands ::korvane::fitter_utilities::*]] == 21}
# The package's init declared the library's other package.
check "sibling" {[catch {load {} Eco_advanced} msg] == 0 && [package require ::korvane::eco_advanced] eq "1.0"}

check "cookie without facade" {[fit_get_netlist_cookie] eq "0"}
check "dump without facade" {[catch {fit_dump_atom_netlist -name x}] == 0}
# The report needs only a device: after fit_debug -device it runs on the
# framework's fake facade.
set tmpdir [file join [expr {[info exists ::env(TMPDIR)] ? $::env(TMPDIR) : "/tmp"}] ftcl_noproject_[pid]]
file mkdir $tmpdir
check "device without project" {[catch {fit_debug -device duskar_s1} msg] == 0}
check "report without project" {[catch {fit_report_routing_delays -output_file [file join $tmpdir r.csv] -speedgrade 6} msg] == 0 &&
                                 [file size [file join $tmpdir r.csv]] > 0}
file delete -force $tmpdir
foreach command {fit_rpt_summary {fit_place_atom -atom a -gid 1}} {
    check "$command: no project" {[catch $command msg] == 1 && $msg eq $no_project}
}

set dir [copy_sample_project fitter_utilities]
check "fit" {[catch {exec $korvane_fit $dir --stop-after route} msg] == 0}
project_open $dir
check "netlist" {[catch {create_fitter_netlist -stage retime} msg] == 0}
check "cookie" {[fit_get_netlist_cookie] > 0}
cd $dir
check "dump" {[catch {fit_dump_atom_netlist -name check} msg] == 0}
check "dump files" {[file size default.check.atom_netlist] > 0 && [file size default.check.atm] > 0}
check "dump name is no path" {[catch {fit_dump_atom_netlist -name ../check}] == 1}
puts "---- summary"
check "summary" {[catch {fit_rpt_summary -netlist} msg] == 0}
puts "---- end of summary"
check "place_atom" {[catch {fit_place_atom -atom a -gid 2147483649} msg] == 0}
check "place_atom gid" {[catch {fit_place_atom -atom a -gid x} msg] == 1}
project_close
file delete -force $dir
puts "fitter_utilities: ok"
