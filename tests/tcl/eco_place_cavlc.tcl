# ECO placement on a public circuit in the suite's shell: cavlc made by
# korvane_gen (duskar_s1) and fitted; a wire LUT put into a connection and
# placed by place_node in a 10 x 10 box, its legal locations in the box,
# legalize and the commit; the independent check passes on
# the committed project. Skipped when the circuits (../shared/benchmarks
# beside the source tree) are absent.
# Usage: eco_place_cavlc.tcl <korvane_gen> <korvane_fit>
source [file join [file dirname [info script]] testlib.tcl]
source [file join [file dirname [info script]] eco_lib.tcl]
source [file join [file dirname [info script]] eco_place_lib.tcl]

lassign $argv korvane_gen korvane_fit
# The points and the box below lie away from where the constructive start
# puts the circuit.
open_fitted_cavlc eco_place_cavlc $korvane_gen $korvane_fit {--ini suite_place_start=constructive}
check "load design" {[catch {eco load_design} msg] == 0}
check "auto-legalize" {[eco set_auto_legalize on] eq "1"}
eco debug_dump baseline
set cells [read_lcells baseline.netlist]
lassign [lut_with_two_inputs $cells] lut data
check "a LUT" {$lut ne ""}
lassign [lindex $data 0] port src
# Placed at a point away from the circuit's crowded corner, then placed
# again inside the box.
check "wire LUT into a connection" {[eco add_wirelut $lut/$port cavlc_wl X20Y15] eq "1"}
check "wire LUT unplaced" {[eco move_node cavlc_wl unplaced] eq "1" && [loc_of cavlc_wl] eq "-"}
check "wire LUT placed in a 10 x 10 box" {[eco place_node cavlc_wl X15Y10X24Y19] eq "1"}
check "wire LUT placed" {[loc_of cavlc_wl] ni {"" -}}
eco debug_dump wired
check "wire LUT in the connection" {[lsearch -exact [dict get [read_lcells wired.netlist] $lut] [list $port cavlc_wl]] >= 0}
# The wire LUT's: the circuit's other LUTs sit in full LABs, which take no
# further signal from outside.
set legal [eco report_legal_locations cavlc_wl X15Y10X24Y19 1]
check "legal locations of a LUT" {[llength $legal] >= 2}
check "search left the design as it was" {[same_dump searched wired]}
check "legalize" {[eco legalize] eq "1"}
check "commit" {[catch {eco commit_design} msg] == 0}
delete_fitter_netlist
cd ..
project_close
check "independent check" {[catch {exec $korvane_fit --check-only $dir} msg] == 0}
file delete -force $dir
puts "eco_place_cavlc: ok"
