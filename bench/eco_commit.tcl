# The ECO commit as a benchmark: opens a fitted project, loads its ECO
# design, makes <edits> legacy edits (seeded: a logic cell's last input from
# another cell, and LUT masks on cells whose DATAA is connected), then times
# `eco update_timing force_dat` and `eco commit_design`, each with the
# process's peak memory after it. Then a second session records <rows>
# change-log rows (LUT-mask edits in batch mode) and commits them:
# time per row recorded, and the commit's time against the first one's.
# Usage: korvane_sh eco_commit.tcl <project dir> <edits> <rows>
source [file join [file dirname [info script]] eco_bench_lib.tcl]
set dir [lindex $argv 0]
set edits [lindex $argv 1]
set rows [lindex $argv 2]
project_open $dir
cd $dir
load_package eco

proc pick {list} { return [lindex $list [expr {int(rand() * [llength $list])}]] }
proc load {} {
    if {[catch {eco load_design} msg]} {
        puts "Eco: load failed: $msg"
        exit 1
    }
}

load
# Logic cells of the netlist dump with their connected inputs: name -> ports.
eco debug_dump bench
set cells [lcell_inputs bench.netlist]
file delete bench.netlist bench.rt bench.directives
set names [dict keys $cells]
set with_a {}
foreach n $names {
    if {"DATAA" in [dict get $cells $n]} { lappend with_a $n }
}
puts "Eco: [llength $names] logic cells with inputs, [llength $with_a] with DATAA"

expr {srand(56)}
set masks {0xAAAAAAAAAAAAAAAA 0x5555555555555555}
set ok 0
for {set k 0} {$k < $edits} {incr k} {
    if {$k % 2 == 0} {
        set cell [pick $names]
        set src $cell
        while {$src eq $cell} { set src [pick $names] }
        set answer [eco __legacy_make_connection $src $cell [lindex [dict get $cells $cell] end]]
    } else {
        set answer [eco __legacy_modify_lutmask [lindex $masks [expr {$k % 4 == 1}]] 6 [pick $with_a]]
    }
    if {$answer eq "1"} { incr ok }
}
puts "Eco: $edits legacy edits, $ok answered 1"
set t [seconds {set answer [eco update_timing force_dat]}]
puts [format "Eco: update_timing force_dat %.3f s (answer %s), peak memory %d MiB" $t $answer [peak_mib]]
set first [seconds {set code [catch {eco commit_design} msg]}]
puts [format "Eco: commit_design %.3f s (code %d), peak memory %d MiB" $first $code [peak_mib]]

load
eco begin_batch_mode
set recorded 0
set t [seconds {
    for {set k 0} {$k < $rows && [llength $with_a] > 0} {incr k} {
        if {[eco __legacy_modify_lutmask [lindex $masks [expr {$k % 2}]] 6 [pick $with_a]] eq "1"} { incr recorded }
    }
}]
puts [format "Eco: %d rows recorded, %.3f ms per row" $recorded [expr {$recorded ? $t * 1e3 / $recorded : 0}]]
eco end_batch_mode
set second [seconds {set code [catch {eco commit_design} msg]}]
puts [format "Eco: commit_design with %d rows %.3f s (code %d), %.4f ms per row over the first commit, peak memory %d MiB" \
          $recorded $second $code [expr {$recorded ? ($second - $first) * 1e3 / $recorded : 0}] [peak_mib]]
if {[file exists [set rpt output_files/[file rootname [lindex [glob *.kproj] 0]].fit.eco.rpt]]} {
    puts "Eco: change report [file size $rpt] bytes"
}
delete_fitter_netlist
cd ..
project_close
