# Stock tclsh: the suite first, then a plain `load` of libstagerun.so and
# `package require` of both of its packages.
# Usage: tclsh tclsh_stagerun_load.tcl <libkorvane_suite.so> <libstagerun.so>
load [lindex $argv 0] Korvane_suite
load [lindex $argv 1] Fdrgn
puts "fdrgn [package require ::korvane::fdrgn]"
# Fdrgn_Init declared the library's second package as a static package.
load {} Eco_fitter
puts "eco_fitter [package require ::korvane::eco_fitter]"
if {[info commands ::korvane::eco_fitter::bsyn_resynthesis] eq ""} { puts "FAIL: no eco_fitter commands" }
puts "tclsh stagerun: ok"
