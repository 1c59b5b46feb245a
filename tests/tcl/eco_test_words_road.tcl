# The engine-test words and eco run in the suite's shell. On a fitted copy
# of the sample project, of examples/brisa_velp and (when the circuits
# beside the source tree exist) of the EPFL circuits cavlc, ctrl, int2float,
# priority and router made by korvane_gen
# on brisa_s1 with pipeline registers: each of the five test words runs and
# prints its summary lines (the test's expression checks them, after a
# "---- <project> <word>" line); then physical_synthesis -reroute -retiming
# evaluates "eco run retiming,reroute", which enters clear_tbff,
# bsyn_retiming and bsyn_reroute in this order, answers 1 and leaves a new
# engine without checkpoints.
# Usage: eco_test_words_road.tcl <korvane_gen> <korvane_fit>
source [file join [file dirname [info script]] testlib.tcl]
source [file join [file dirname [info script]] eco_lib.tcl]
source [file join [file dirname [info script]] eco_place_lib.tcl]

lassign $argv korvane_gen korvane_fit
load_package eco
load_package eco_fitter
set ::ran {}
foreach command {clear_tbff optimize_tbff bsyn_resynthesis bsyn_retiming bsyn_reroute bsyn_replace bsyn_bypass_removal} {
    trace add execution $command enter {apply {{cmd op} {lappend ::ran [lindex $cmd 0]}}}
}

# Fits the project in dir, loads its ECO design, runs the test words and
# physical_synthesis, then unloads it.
proc exercise {label dir} {
    set ::dir $dir
    check "$label: fit" {[catch {exec $::korvane_fit $dir} msg] == 0}
    project_open $dir
    cd $dir
    check "$label: load design" {[catch {eco load_design} msg] == 0}
    eco set_ini_on debug_msg
    foreach {word count} {__internal_test 20 __internal_test_plc 10 __internal_test_reroute_velps 10
                          __internal_test_reroute_pins 10 __internal_test_periph_wireluts 5} {
        puts "---- $label $word"
        # The register moves answer 0 when their undo phase fails to
        # legalise (it is taken back); the other words always answer 1.
        set answer [eco $word $count]
        check "$label: $word answers" {$answer eq "1" || ($word eq "__internal_test" && $answer eq "0")}
    }
    puts "---- $label end of the test words"
    eco set_ini_off debug_msg
    check "$label: a checkpoint before the run" {[eco legalize] eq "1" && [eco checkpoint] > 0}
    set ::ran {}
    check "$label: physical_synthesis answers 1" {[physical_synthesis -reroute -retiming] eq "1"}
    check "$label: clear_tbff, bsyn_retiming, bsyn_reroute in order" \
        {$::ran eq {clear_tbff bsyn_retiming bsyn_reroute}}
    check "$label: a new engine without checkpoints" {[eco checkpoint] eq "0" && [eco undo] eq "0"}
    eco unload_design
    delete_fitter_netlist
    project_close
    cd /
    file delete -force $dir
}

exercise sample [copy_sample_project eco_test_words_sample]
exercise brisa_velp [copy_example brisa_velp eco_test_words_velp]
set tmp [expr {[info exists ::env(TMPDIR)] ? $::env(TMPDIR) : "/tmp"}]
foreach circuit {cavlc ctrl int2float priority router} {
    set blif [file normalize [file join [file dirname [info script]] .. .. .. shared benchmarks epfl $circuit.blif]]
    if {![file exists $blif]} {
        puts "---- $circuit skipped, $blif not found"
        continue
    }
    set dir [file join $tmp korvane_eco_test_words_${circuit}_[pid]]
    file delete -force $dir
    set ::dir $dir
    check "$circuit: project" {[catch {exec $korvane_gen project --blif $blif --part brisa_s1 --pipeline 2 $dir} msg] == 0}
    exercise $circuit $dir
}
puts "eco_test_words_road: ok"
