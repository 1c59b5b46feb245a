# The staged fitter's own flow on a project, in the suite's shell:
#
#   korvane_sh examples/fitx_flow.tcl <project-dir>
#
# loads ::korvane::fitx, opens the project, loads stage plan, places the
# constrained atoms and then the others automatically, fills the port maps,
# routes every net and commits plan and every later stage (planned to
# final). With fitx debugging on (and the debug lines of other modules off)
# the routing prints the nets it builds and its route trees:
#
#   KORVANE_INI="fitx_debug=on;debug_msg=on;debug_msg_level=0;debug_msg_level_FITX=2" \
#       korvane_sh examples/fitx_flow.tcl <project-dir>
#
# Each step prints one "fitx_flow:" line with its time; a step that fails
# prints its error and ends the script with exit code 1 (usage: 2).
if {[llength $argv] != 1} {
    puts stderr "usage: korvane_sh fitx_flow.tcl <project-dir>"
    exit 2
}
set project [lindex $argv 0]
# Whole lines, so that they keep their place among the package's debug lines
# when the output goes to a file.
fconfigure stdout -buffering line

proc step {label script} {
    set start [clock milliseconds]
    if {[catch {uplevel 1 $script} result]} {
        puts "fitx_flow: $label failed: $result"
        exit 1
    }
    puts "fitx_flow: $label ([expr {[clock milliseconds] - $start}] ms)"
    return $result
}

step "load package" {load_package fitx}
step "open $project" {project_open $project}
step "load stage plan" {fitx_load_stage -stage plan}
step "place constrained atoms" {fitx_place_constrained}
step "place the other atoms" {fitx_place_unplaced_auto}
step "fill port maps" {fitx_run_u2b -mode prefit}
step "route" {fitx_route_auto}
step "commit plan to final" {fitx_commit_stage -stage plan}
project_close
puts "fitx_flow: done"
