# The ECO session in stock tclsh: the suite library first, then the session.
# Usage: tclsh tclsh_eco_session.tcl <libkorvane_suite.so> <korvane_fit>
load [lindex $argv 0] Korvane_suite
set argv [lrange $argv 1 end]
source [file join [file dirname [info script]] eco_session.tcl]
