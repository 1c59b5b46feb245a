# The ECO session in stock tclsh: the suite library first, then the session.
# Here fitter_utilities is loaded before eco (the shell's session loads eco
# first), so both orders run.
# Usage: tclsh tclsh_eco_session.tcl <libkorvane_suite.so> <korvane_fit>
load [lindex $argv 0] Korvane_suite
if {[catch {load_package fitter_utilities} msg]} {
    puts "FAIL: fitter_utilities before eco: $msg"
    exit 1
}
set argv [lrange $argv 1 end]
source [file join [file dirname [info script]] eco_session.tcl]
