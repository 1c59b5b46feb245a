# The commands of ::korvane::eco in stock tclsh, by their qualified names:
# the suite library and libecoshell.so loaded first, then the same road as
# in the suite's shell.
# Usage: tclsh tclsh_eco_commands.tcl <libkorvane_suite.so> <libecoshell.so> <korvane_fit>
load [lindex $argv 0] Korvane_suite
load [lindex $argv 1] Eco
set ns ::korvane::eco::
set argv [lrange $argv 2 end]
source [file join [file dirname [info script]] eco_commands_road.tcl]
