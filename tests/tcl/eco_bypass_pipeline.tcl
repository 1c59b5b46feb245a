# Bypass-register removal in the suite's shell on a fitted copy of
# examples/brisa_pipeline: a register fed by the LUT of its ALE is removed
# inside the ALE (its routing, an interconnect register on it included,
# goes to the LUT) and undone exactly; removed again with auto-legalize on,
# it legalises, the design commits and the independent check passes.
# Usage: eco_bypass_pipeline.tcl <korvane_fit>
source [file join [file dirname [info script]] testlib.tcl]
source [file join [file dirname [info script]] eco_lib.tcl]
source [file join [file dirname [info script]] eco_place_lib.tcl]

set korvane_fit [lindex $argv 0]
set dir [copy_example brisa_pipeline eco_bypass_pipeline]
check "fit" {[catch {exec $korvane_fit --check $dir} msg] == 0}
project_open $dir
cd $dir
check "load eco" {[catch {load_package eco} msg] == 0}
check "load design" {[catch {eco load_design} msg] == 0}
eco debug_dump baseline
set f [open baseline.netlist]
set text [read $f]
close $f
# Registers in an ALE whose inputs are their data and clock only.
set regs {}
foreach {-> reg gid} [regexp -all -inline {\n\d+ FF (\S+) loc=(\d+)/\d+\n  D\[0\] <- \S+\n  CLK\[0\] <- \S+\n  Q\[0\] -> \d+ fanouts\n} $text] {
    if {$gid < 2147483648} { lappend regs $reg }
}
check "registers in ALEs" {[llength $regs] > 0}
# The first one fed inside its ALE; the others answer 0 and change nothing.
set inside ""
foreach reg $regs {
    set depth [eco checkpoint]
    if {[eco remove_internal_bypass_ff $reg] eq "1"} {
        set inside $reg
        break
    }
    check "refusal of $reg changed nothing" {[same_dump refused]}
}
check "a register fed inside its ALE" {$inside ne ""}
check "gone" {[loc_of $inside] eq ""}
check "undo" {[eco undo $depth] eq "1"}
check "undo gave everything back" {[same_dump undone]}
check "auto-legalize" {[eco set_auto_legalize on] eq "1"}
check "removal legalised" {[eco remove_internal_bypass_ff $inside] eq "1"}
check "gone again" {[loc_of $inside] eq ""}
check "none marked" {[eco remove_all_bypass_ff] eq "1"}
check "legalize" {[eco legalize] eq "1"}
check "commit" {[catch {eco commit_design} msg] == 0}
delete_fitter_netlist
cd ..
project_close
check "independent check of the commit" {[catch {exec $korvane_fit --check-only $dir} msg] == 0}
file delete -force $dir
puts "eco_bypass_pipeline: ok"
