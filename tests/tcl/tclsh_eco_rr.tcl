# The rapid-recompile road in stock tclsh: plain loads of the ECO packages
# (the suite comes with the first), then the same script as in the shell.
# Usage: tclsh tclsh_eco_rr.tcl <libecoshell.so> <korvane_fit>
load [lindex $argv 0] Eco
load {} Eco_advanced
namespace import ::korvane::eco::* ::korvane::eco_advanced::*
set argv [lrange $argv 1 end]
source [file join [file dirname [info script]] eco_rr_road.tcl]
