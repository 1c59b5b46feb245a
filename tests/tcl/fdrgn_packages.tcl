# The two packages of libstagerun.so in a shell of the suite: korvane_sh has
# the suite's commands from the start; stock tclsh gets them from
# libkorvane_suite.so, the script's argument.
source [file join [file dirname [info script]] testlib.tcl]

if {[info commands load_package] eq ""} {
    load [lindex $argv 0] Korvane_suite
}

check "load_package fdrgn" {[catch {load_package fdrgn} msg] == 0}
# Fdrgn_Init declared the other package of the library as a static package.
check "Eco_fitter is a static package" {[lsearch -exact [info loaded] {{} Eco_fitter}] >= 0}
check "load_package eco_fitter" {[catch {load_package eco_fitter} msg] == 0}
check "package require fdrgn" {[package require ::korvane::fdrgn] eq "1.0"}
check "package require eco_fitter" {[package require ::korvane::eco_fitter] eq "1.0"}

foreach command {
    bsyn_resynthesis test_resynthesis bsyn_retiming test_retiming bsyn_reroute test_reroute
    bsyn_replace test_replace bsyn_bypass_removal test_bypass_removal bsyn_useful_skew
    test_useful_skew bsyn_remove_wireluts test_remove_wireluts fdrgn_irspar
    test_route_hold_fixup optimize_tbff test_tbff clear_tbff port_translation
} {
    check "command $command" {[info commands ::korvane::eco_fitter::$command] ne "" && [info commands $command] ne ""}
}
foreach command {fdrgn_do_dsp_sign_ext fdrgn_do_ram_op} {
    check "command $command" {[info commands ::korvane::fdrgn::$command] ne "" && [info commands $command] ne ""}
}

# Help through a prefix prints the usage line and returns nothing.
check "help" {[catch {bsyn_remove_wireluts -he} msg] == 0 && $msg eq ""}
check "unknown option" {[catch {clear_tbff -hold_guard 5} msg] == 1 && $msg eq "Error: Unknown option -hold_guard of clear_tbff"}
# Prefixes of both guard options; the setup guard is no number.
check "guards" {[catch {test_remove_wireluts -s abc -ho 40} msg] == 0}
# Without a fitter run the environment commands do nothing.
check "no fitter run" {[catch {test_tbff} msg] == 1 && $msg eq "Error: no fitter netlist is loaded" && [catch {fdrgn_do_ram_op} msg] == 0}
puts "fdrgn packages: ok"
