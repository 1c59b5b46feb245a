# The tappable-signal lists on public circuits in the suite's shell: each
# circuit made by korvane_gen on brisa_s1 with two pipeline registers in
# front of each output (their outputs tappable), fitted, its design loaded;
# two runs of each list on clock clk write identical, non-empty files, and
# the register list names pipeline registers only. Skipped when the
# circuits (../shared/benchmarks beside the source tree) are absent.
# Usage: eco_tappable_epfl.tcl <korvane_gen> <korvane_fit> [circuit ...]
source [file join [file dirname [info script]] testlib.tcl]

proc file_text {path} {
    set f [open $path]
    set text [read $f]
    close $f
    return $text
}

set korvane_gen [lindex $argv 0]
set korvane_fit [lindex $argv 1]
set circuits [lrange $argv 2 end]
if {[llength $circuits] == 0} { set circuits {cavlc ctrl int2float priority router} }
check "load eco" {[catch {load_package eco} msg] == 0}
# No project open: an error, no file.
check "no project" {[catch {print_tappable_iterms -count 5 -clock clk -file no_project.txt} msg] == 1}
check "no project: no file" {![file exists no_project.txt]}
set epfl [file normalize [file join [file dirname [info script]] .. .. .. shared benchmarks epfl]]
if {![file isdirectory $epfl]} {
    puts "eco_tappable_epfl: skipped, $epfl not found"
    exit 0
}
set tmp [expr {[info exists ::env(TMPDIR)] ? $::env(TMPDIR) : "/tmp"}]
set here [pwd]
foreach circuit $circuits {
    set dir [file join $tmp korvane_eco_tappable_${circuit}_[pid]]
    file delete -force $dir
    set blif [file join $epfl $circuit.blif]
    check "$circuit: project" {[catch {exec $korvane_gen project --blif $blif --part brisa_s1 --pipeline 2 $dir} msg] == 0}
    check "$circuit: fit" {[catch {exec $korvane_fit $dir} msg] == 0}
    project_open $dir
    cd $dir
    check "$circuit: load design" {[catch {eco load_design} msg] == 0}
    foreach list {iterms registers} {
        foreach run {1 2} {
            check "$circuit: $list run $run" {[catch {print_tappable_$list -count 200 -clock clk -file $list$run.txt} msg] == 0}
        }
        set first [file_text ${list}1.txt]
        check "$circuit: $list not empty" {[string length $first] > 0}
        check "$circuit: $list the same twice" {$first eq [file_text ${list}2.txt]}
        puts "eco_tappable_epfl: $circuit $list [llength [split [string trimright $first \n] \n]] lines"
    }
    # A file in a missing folder: an error, no file.
    check "$circuit: missing folder" {[catch {print_tappable_registers -count 5 -clock clk -file no_dir/r.txt} msg] == 1}
    check "$circuit: missing folder: no file" {![file exists no_dir/r.txt]}
    foreach line [split [string trimright [file_text registers1.txt] \n] \n] {
        check "$circuit: $line is a pipeline register" {[string match *~pipe* $line] || [string match *~reg $line]}
    }
    check "$circuit: unload" {[catch {eco unload_design} msg] == 0}
    cd $here
    project_close
    file delete -force $dir
}
puts "eco_tappable_epfl: ok"
