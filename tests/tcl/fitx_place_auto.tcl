# Automatic placement (fitx_place_unplaced_auto) in the suite's shell on
# generated projects: a design that fits is placed whole; one too big for
# duskar_t1 fails with the reason, the shell goes on and what was placed
# stays; an EPFL circuit when ../shared/benchmarks is there.
# Arguments: the korvane_gen program, the benchmarks folder.
source [file join [file dirname [info script]] testlib.tcl]
lassign $argv gen benchmarks
set tmp [expr {[info exists ::env(TMPDIR)] ? $::env(TMPDIR) : "/tmp"}]
set dir [file join $tmp korvane_fitx_place_auto_[pid]]
file delete -force $dir
file mkdir $dir

# The atoms of the committed planned snapshot: {name kind located} each.
proc planned_atoms {project} {
    set name [file tail $project]
    set f [open [file join $project db $name planned root_partition.netlist.json]]
    set text [read $f]
    close $f
    set atoms {}
    foreach line [split $text \n] {
        if {[regexp {"name":"([^"]*)","kind":"([A-Z_]+)"} $line -> atom kind]} {
            lappend atoms [list $atom $kind [regexp {"loc":\[} $line]]
        }
    }
    return $atoms
}
proc unplaced {project} {
    set out {}
    foreach a [planned_atoms $project] {
        lassign $a atom kind located
        if {$kind ni {PORT_IN PORT_OUT} && !$located} { lappend out $atom }
    }
    return $out
}
# Loads, places automatically, commits; the code and text of the placement.
proc place_auto {project} {
    project_open $project
    fitx_load_stage -stage plan
    set code [catch {fitx_place_unplaced_auto} msg]
    fitx_commit_stage -stage plan
    project_close
    return [list $code $msg]
}

check "load" {[catch {load_package fitx} msg] == 0}

exec $gen design --atoms 40 --seed 3 --part duskar_t1 [file join $dir fits]
check "fits" {[place_auto [file join $dir fits]] eq {0 {}}}
check "fits: all placed" {[unplaced [file join $dir fits]] eq {}}

exec $gen design --atoms 300 --seed 1 --part duskar_t1 [file join $dir big]
lassign [place_auto [file join $dir big]] code msg
check "too big" {$code == 1 && [string match "Error: no free LAB location of an allowed implementation inside its region for the cluster of *; nothing of this placement pass was placed" $msg]}
set io 0
foreach a [planned_atoms [file join $dir big]] {
    lassign $a atom kind located
    if {$kind in {IO_IBUF IO_OBUF}} { check "too big: $atom stays placed" {$located}; incr io }
}
check "too big: planned I/O kept" {$io > 0}
check "the shell goes on" {[catch {fitx_place_constrained} msg] == 1 &&
                           $msg eq "Error: no fitter netlist is loaded (fitx_load_stage loads one)"}

set blif [file join $benchmarks epfl cavlc.blif]
if {[file exists $blif]} {
    exec $gen project --blif $blif --part duskar_s1 [file join $dir cavlc]
    check "cavlc" {[place_auto [file join $dir cavlc]] eq {0 {}}}
    check "cavlc: all placed" {[unplaced [file join $dir cavlc]] eq {}}
} else {
    puts "fitx_place_auto: cavlc skipped (no $benchmarks)"
}
file delete -force $dir
puts "fitx_place_auto: ok"
