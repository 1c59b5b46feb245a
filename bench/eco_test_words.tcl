# The engine-test words as a benchmark: opens a fitted project, loads its
# ECO design at <snapshot>, then runs each "<word> <count>" pair given, with
# the wall time and the process's peak memory after each. The words' own
# summary lines (FTCL debug level 2) and legalize's implement times (level
# 3) come between a word's begin and end lines.
# Usage: korvane_sh eco_test_words.tcl <project dir> <snapshot> <word> <count> ...
source [file join [file dirname [info script]] eco_bench_lib.tcl]
set dir [lindex $argv 0]
set snapshot [lindex $argv 1]
project_open $dir
cd $dir
load_package eco
if {[catch {eco load_design $snapshot} msg]} {
    puts "Eco: load failed: $msg"
    exit 1
}
puts "Eco: loaded (peak [peak_mib] MiB)"
foreach {word count} [lrange $argv 2 end] {
    # A word name may carry a mode: <word>:direct runs the placement trials
    # through direct calls.
    set mode tcl
    if {[string match *:direct $word]} {
        set word [string range $word 0 end-7]
        set mode direct
    }
    if {$mode eq "direct"} { eco set_ini_off vcm_internal_test_use_tcl_api } else { eco set_ini_on vcm_internal_test_use_tcl_api }
    puts "Eco: begin $word $mode $count"
    set s [seconds {set answer [eco $word $count]}]
    puts [format "Eco: end %s %s %s: %.3f s, answer %s, peak %d MiB" $word $mode $count $s $answer [peak_mib]]
}
eco unload_design
delete_fitter_netlist
project_close
