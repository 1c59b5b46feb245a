# One ECO bench run in the suite's shell: opens the fitted project, times
# `eco load_design [<snapshot>]` (the name lookup's fill included) and
# `eco check_netlist_and_placement`, then unloads.
# Usage: korvane_sh eco_phases.tcl <project dir> [<snapshot>]
set dir [lindex $argv 0]
set snapshot [lindex $argv 1]
project_open $dir
load_package eco
set load_us [lindex [time {set load_code [catch {eco load_design {*}$snapshot} msg]}] 0]
if {$load_code != 0} {
    puts "Eco: load failed: $msg"
    exit 1
}
set check_us [lindex [time {set check [eco check_netlist_and_placement]}] 0]
puts [format "Eco: load %.3f s, check %.3f s, check answer %s" [expr {$load_us / 1e6}] [expr {$check_us / 1e6}] $check]
eco unload_design
delete_fitter_netlist
project_close
