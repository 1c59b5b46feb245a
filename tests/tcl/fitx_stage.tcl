# The staged fitter in the suite's shell on a copy of the sample project:
# load the fitx package, load a stage, run a command, commit; the commit
# walks plan, place, route and finalize and writes their snapshots.
source [file join [file dirname [info script]] testlib.tcl]

set dir [copy_sample_project fitx_stage]

check "load" {[catch {load_package fitx} msg] == 0}
check "open" {[catch {project_open $dir} msg] == 0}
check "load stage" {[catch {fitx_load_stage -stage plan} msg] == 0 && $msg eq ""}
check "print_route without targets" {[catch {fitx_print_route -src_re_gid 12} msg] == 0}
check "commit" {[catch {fitx_commit_stage -stage plan} msg] == 0 && $msg eq "1"}
foreach snapshot {planned placed routed final} {
    check "snapshot $snapshot" {[file exists [file join $dir db default $snapshot design.json]]}
}
check "commit before the current stage" {[catch {fitx_commit_stage -stage plan} msg] == 1}
project_close
file delete -force $dir
puts "fitx_stage: ok"
