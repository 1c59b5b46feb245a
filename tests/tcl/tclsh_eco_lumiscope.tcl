# The post-fit tap words of eco in stock tclsh: the suite library and
# libecoshell.so loaded first, then the same road as in the suite's shell.
# Usage: tclsh tclsh_eco_lumiscope.tcl <libkorvane_suite.so> <libecoshell.so> <korvane_fit>
load [lindex $argv 0] Korvane_suite
load [lindex $argv 1] Eco
set ns ::korvane::eco::
set argv [lrange $argv 2 end]
source [file join [file dirname [info script]] eco_lumiscope_road.tcl]
