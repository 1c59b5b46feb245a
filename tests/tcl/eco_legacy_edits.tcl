# The basic ECO edits through their "__legacy_" words in the suite's shell,
# on a fitted copy of the sample project: a connection made, routed and
# removed, a tie-off that is refused and one through the constant node;
# "eco undo 0" gives back the loaded
# design exactly. Then bad
# input: each word answers 0, says why and changes nothing. Each refusal is
# preceded by a "---- <what>" line, so the test's expression can check the
# messages that follow it.
# Usage: eco_legacy_edits.tcl <korvane_fit>
source [file join [file dirname [info script]] testlib.tcl]
source [file join [file dirname [info script]] eco_lib.tcl]
set korvane_fit [lindex $argv 0]

set dir [copy_sample_project eco_legacy]
check "fit" {[catch {exec $korvane_fit $dir} msg] == 0}
project_open $dir
cd $dir
check "load eco" {[catch {load_package eco} msg] == 0}
check "load design" {[catch {eco load_design} msg] == 0}
check "baseline commit" {[catch {commit_fitter_netlist} msg] == 0}
set base [snapshot_bytes]
eco debug_dump baseline

# A placed LUT with two connected DATA inputs or more: the last takes a new
# source (another LUT), the first stays connected for the masks.
set cells [read_lcells baseline.netlist]
set lut ""
foreach name [dict keys $cells] {
    set data [lsearch -all -inline -regexp [dict get $cells $name] {^DATA[A-F] }]
    if {[llength $data] >= 2} { set lut $name; break }
}
check "a LUT to edit" {$lut ne ""}
lassign [lindex $data end] port old_src
set kept [lindex [lindex $data 0] 0]
set new_src ""
foreach name [dict keys $cells] {
    if {$name ne $lut && $name ne $old_src} { set new_src $name; break }
}
# An output pin and an output buffer of the sample: the first of each.
set f [open baseline.netlist]
set text [read $f]
close $f
regexp {\n\d+ IO_OBUF (\S+) } $text -> obuf
regexp {\n\d+ PORT_OUT (\S+) } $text -> out_pin
regexp {\n\d+ PORT_IN (din\S*) } $text -> in_pin
check "pins" {[info exists obuf] && [info exists out_pin] && [info exists in_pin]}

check "make_connection" {[eco __legacy_make_connection $new_src $lut $port] eq "1"}
check "dump_routing" {[eco dump_routing legacy.rt] eq "1"}
check "sink routed from the new source" {[routed_from legacy.rt $new_src "$lut|$port\[0\]"]}
check "remove_connection" {[eco __legacy_remove_connection $new_src $lut $port] eq "1"}
# The removal left $port unconnected: a mask over it is refused.
check "lutmask over a connected input" {[eco __legacy_modify_lutmask [input_mask $kept] 6 $lut] eq "1"}
puts "---- lutmask over an unconnected input"
check "lutmask over an unconnected input" {[eco __legacy_modify_lutmask [input_mask $port] 6 $lut] eq "0"}
check "current strength by an input pin" {[eco __legacy_modify_io_current_strength $in_pin 8mA] eq "1"}
check "slew rate on an output pin" {[eco __legacy_modify_io_slew_rate $out_pin 1] eq "1"}
check "input delay chain at its maximum" {[eco __legacy_modify_io_delay_chain input $in_pin 63] eq "1"}
puts "---- input delay chain above its maximum"
check "input delay chain above its maximum" {[eco __legacy_modify_io_delay_chain input $in_pin 64] eq "0"}
check "commit of the settings" {[catch {commit_fitter_netlist} msg] == 0}
set in_params [committed_params "$in_pin~input"]
check "settings on the pins' buffers" {[string match {*"INPUT_DELAY_CHAIN":63*} $in_params] &&
    [string match {*"CURRENT_STRENGTH":*} $in_params] &&
    [string match {*"SLEW_RATE":1*} [committed_params "$out_pin~output"]]}
puts "---- tie of an output buffer's input"
check "tie of an output buffer" {[eco __legacy_make_connection oterm $obuf I vcc] eq "0"}
puts "---- tie of a LUT input"
check "tie of a LUT input through the constant node" {[eco __legacy_make_connection oterm $lut $kept GND] eq "1"}
puts "---- undo"
check "undo 0" {[eco undo 0] eq "1" && [eco checkpoint] eq "0"}
check "commit after undo" {[catch {commit_fitter_netlist} msg] == 0}
check "files as the baseline's" {[same_snapshot $base]}
check "design dump as the baseline's" {[same_dump undone]}

# Bad input: 0, the reason, and nothing changed (no undo needed).
set bad [list \
    [list eco __legacy_make_connection $new_src no_such_lut DATAA] \
    [list eco __legacy_make_connection $new_src $lut NO_SUCH_PORT] \
    [list eco __legacy_make_connection no_such_source $lut $port] \
    [list eco __legacy_modify_io_slew_rate $out_pin abc] \
    [list eco __legacy_modify_io_slew_rate $out_pin 99999999999] \
    [list eco __legacy_remove_connection $new_src "n {x}\[1\] \$y" DATAA] \
    [list eco __legacy_modify_lutmask 0x1 0 $lut] \
    [list eco __legacy_modify_lutmask 0x1 7 $lut] \
    [list eco __legacy_modify_lutmask 0x1 abc $lut] \
    [list eco __legacy_modify_lutmask 0x1FFFFFFFFFFFFFFFF 6 $lut] \
    [list eco __legacy_modify_lutmask 0x1F 2 $lut] \
    [list eco __legacy_modify_io_delay_chain output $in_pin 1] \
]
foreach words $bad {
    puts "---- bad: [lindex $words 1]"
    check "bad: $words" {[eval $words] eq "0"}
}
check "depth after bad input" {[eco checkpoint] == [llength $bad]}
check "commit after bad input" {[catch {commit_fitter_netlist} msg] == 0}
check "files as the baseline's after bad input" {[same_snapshot $base]}
check "design dump as the baseline's after bad input" {[same_dump bad]}

eco unload_design
delete_fitter_netlist
cd ..
project_close
file delete -force $dir
puts "eco_legacy_edits: ok"
