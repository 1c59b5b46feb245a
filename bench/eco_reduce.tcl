# The netlist reduction as a benchmark: opens a fitted project, loads its
# ECO design at <snapshot>, picks the first design output of the netlist
# dump, then times `eco reduce <output>` and `eco undo`, each with the
# process's peak memory after it. The journal's bytes come from the
# editor's restore line (SUITE debug level 3).
# Usage: korvane_sh eco_reduce.tcl <project dir> <snapshot>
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
# The design's atoms and its first output pin, from the netlist dump.
eco debug_dump bench
set f [open bench.netlist]
set atoms 0
set output ""
while {[gets $f line] >= 0} {
    if {[regexp {^\d+ (\S+) (.+) loc=\S+$} $line -> kind node]} {
        incr atoms
        if {$output eq "" && $kind eq "PORT_OUT"} { set output $node }
    }
}
close $f
file delete bench.netlist bench.rt bench.directives
if {$output eq ""} {
    puts "Eco: no design output in the netlist dump"
    exit 1
}
puts "Eco: design $atoms atoms, keeping the cone of $output (peak [peak_mib] MiB after load)"
set reduce_s [seconds {set answer [eco reduce $output]}]
puts [format "Eco: reduce %.3f s, answer %s, peak %d MiB" $reduce_s $answer [peak_mib]]
set undo_s [seconds {set answer [eco undo]}]
puts [format "Eco: undo %.3f s, answer %s, peak %d MiB" $undo_s $answer [peak_mib]]
eco unload_design
delete_fitter_netlist
project_close
