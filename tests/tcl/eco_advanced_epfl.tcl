# The advanced ECO edits on a public circuit in the suite's shell: ctrl
# made by korvane_gen on brisa_s1 with a pipeline register in front of
# each output, fitted; auto-legalize on: a pipeline register moved forward
# into an interconnect register and the bypassed original removed,
# clock-pulse atoms on the clock, a connection rerouted; each word undone
# to the checkpoint before it (design dump and committed netlist and
# routing files as they were there) and run again. Then legalize and the
# commit; the independent check passes on the committed project. Skipped
# when the circuits (../shared/benchmarks beside the source tree) are
# absent.
# Usage: eco_advanced_epfl.tcl <korvane_gen> <korvane_fit>
source [file join [file dirname [info script]] testlib.tcl]
source [file join [file dirname [info script]] eco_lib.tcl]
source [file join [file dirname [info script]] eco_place_lib.tcl]

lassign $argv korvane_gen korvane_fit
set blif [file normalize [file join [file dirname [info script]] .. .. .. shared benchmarks epfl ctrl.blif]]
if {![file exists $blif]} {
    puts "eco_advanced_epfl: skipped, $blif not found"
    exit 0
}
set tmp [expr {[info exists ::env(TMPDIR)] ? $::env(TMPDIR) : "/tmp"}]
set dir [file join $tmp korvane_eco_advanced_epfl_[pid]]
file delete -force $dir
check "project" {[catch {exec $korvane_gen project --blif $blif --part brisa_s1 --pipeline 1 $dir} msg] == 0}
# The register moves below look for registers the constructive start
# placed where a move is legal.
check "fit" {[catch {exec $korvane_fit --ini suite_place_start=constructive --check $dir} msg] == 0}
project_open $dir
cd $dir
check "load eco" {[catch {load_package eco} msg] == 0}
check "load design" {[catch {eco load_design} msg] == 0}
check "auto-legalize" {[eco set_auto_legalize on] eq "1"}
check "baseline commit" {[catch {commit_fitter_netlist} msg] == 0}

# The first pipeline register (data and clock only) that moves forward.
eco debug_dump baseline
set text [read_text baseline.netlist]
set moved ""
foreach {-> reg} [regexp -all -inline {\n\d+ FF (\S+~pipe) loc=\d+/\d+\n  D\[0\] <- \S+\n  CLK\[0\] <- \S+\n  Q\[0\] -> \d+ fanouts\n} $text] {
    set depth [eco checkpoint]
    if {[eco move_to_velp $reg forward] eq "1"} {
        check "undo of the trial" {[eco undo $depth] eq "1"}
        set moved $reg
        break
    }
    check "refusal of $reg changed nothing" {[same_dump refused]}
}
check "a pipeline register that moves forward" {$moved ne ""}
set before [locs_now]
kept_after_undo "$moved forward" [list eco move_to_velp $moved forward]
set added {}
dict for {name loc} [locs_now] {
    if {![dict exists $before $name]} { lappend added $name }
}
check "new interconnect registers" {[llength $added] > 0}
foreach reg $added {
    check "$reg on an interconnect register" {[loc_of $reg] >= 2147483648}
}
kept_after_undo "remove_bypass_ff $moved" [list eco remove_bypass_ff $moved]
check "$moved gone" {[loc_of $moved] eq ""}

set before [locs_now]
kept_after_undo "insert_clk_pulse" {eco insert_clk_pulse clk~input}
set pulses {}
dict for {name loc} [locs_now] {
    if {![dict exists $before $name]} { lappend pulses $name }
}
check "clock-pulse atoms" {[llength $pulses] > 0}
foreach atom $pulses {
    check "$atom placed at its block" {[loc_of $atom] ni {"" -}}
}

# A data input of the first LUT with two inputs or more.
eco debug_dump rerouting
lassign [lut_with_two_inputs [read_lcells rerouting.netlist]] lut data
check "a LUT" {$lut ne ""}
set port [lindex [lindex $data 0] 0]
kept_after_undo "reroute $lut/$port" [list eco reroute $lut/$port]

check "legalize" {[eco legalize] eq "1"}
check "commit" {[catch {eco commit_design} msg] == 0}
delete_fitter_netlist
cd ..
project_close
check "independent check of the commit" {[catch {exec $korvane_fit --check-only $dir} msg] == 0}
file delete -force $dir
puts "eco_advanced_epfl: ok"
