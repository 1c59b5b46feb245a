# The rapid-recompile sequence on a fitted project whose rr script removes
# <percent> % of the atoms (logic cells, every so many in netlist order) and
# creates as many logic cells on their sites, each fed by a kept one.
# Prints the outcome and the wall time of the flow word; the driver's own
# times (atom bookkeeping, engine renewal, full timing update) are its FTCL
# level-3 lines.
# Usage: korvane_sh eco_rr.tcl <project dir> <percent>
# The project's korvane.ini names <project dir>/rr.json as suite_rr_script.
lassign $argv dir percent
project_open $dir
cd $dir
load_package eco
create_fitter_netlist -stage finalize -snapshot final
eco load_design
eco debug_dump rr_base
set atoms 0
set cells {}
set f [open rr_base.netlist]
while {[gets $f line] >= 0} {
    if {[regexp {^[0-9]+ (\S+) (.*) loc=([0-9]+)/[0-9]+$} $line -> kind name gid]} {
        incr atoms
        if {$kind eq "LCELL" && $gid < 0x80000000} { lappend cells [list $name $gid] }
    }
}
close $f
file delete rr_base.netlist rr_base.rt
proc json {text} { return "\"[string map {\\ \\\\ \" \\\"} $text]\"" }
set count [expr {max(1, $atoms * $percent / 100)}]
set step [expr {max(2, [llength $cells] / $count)}]
set removed {}
set created {}
for {set i 0} {$i < [llength $cells] && [llength $removed] < $count} {incr i $step} {
    lassign [lindex $cells $i] name gid
    set feeder [lindex [lindex $cells [expr {$i + 1}]] 0]
    lappend removed [json $name]
    lappend created "{\"kind\": \"LCELL\", \"name\": [json rr_new_$i], \"location\": $gid,\
        \"in\": \[\[\"DATAA\", 0, [json $feeder/COMBOUT\[0\]]\]\]}"
}
set f [open rr.json w]
puts $f "{\"changed_partitions\": \[\"root_partition\"\],\n \"remove\": \[[join $removed ", "]\],\n\
    \"create\": \[[join $created ",\n  "]\]}"
close $f
puts "Eco rr: $atoms atoms, [llength $removed] removed, [llength $created] created"
set started [clock milliseconds]
set result [eco rapid_recompile_fitter_flow]
puts "Eco rr: flow [expr {([clock milliseconds] - $started) / 1000.0}] s, result $result"
catch {delete_fitter_netlist}
project_close
