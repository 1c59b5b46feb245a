# The staged fitter's netlist commands on a copy of the sample project:
# create_fitter_netlist loads a stage, commit_fitter_netlist -khd writes the
# stage's snapshot, delete_fitter_netlist drops the netlist.
source [file join [file dirname [info script]] testlib.tcl]
proc fails_with {script text} {
    if {![catch {uplevel 1 $script} msg]} { return "no error" }
    if {$msg ne $text} { return $msg }
    return ""
}

set dir [copy_sample_project fitter_netlist]
set planned [file join $dir db default planned design.json]

set r [fails_with {create_fitter_netlist -stage plan} "Error: create_fitter_netlist: no open project"]
check "no project: $r" {$r eq ""}

project_open $dir
check "imported" {[file exists [file join $dir db default synthesized design.json]]}
set r [fails_with {create_fitter_netlist -stage planning} \
    "Error: create_fitter_netlist: unknown stage \"planning\" (known: plan, post_plan, early_place, place, post_place, route, retime, fastforward, finalize)"]
check "unknown stage: $r" {$r eq ""}
set r [fails_with {create_fitter_netlist -stage place} \
    "Error: create_fitter_netlist: revision default has no snapshot planned for stage place"]
check "stage before its snapshot: $r" {$r eq ""}
set r [fails_with {commit_fitter_netlist -khd} "Error: commit_fitter_netlist: no fitter netlist"]
check "commit without netlist: $r" {$r eq ""}
check "help" {[catch {create_fitter_netlist -help}] == 0}

check "create plan" {[catch {create_fitter_netlist -stage plan} msg] == 0 && $msg eq ""}
check "nothing committed yet" {![file exists $planned]}
check "commit plan" {[catch {commit_fitter_netlist -khd} msg] == 0 && $msg eq ""}
check "planned written" {[file exists $planned]}

# The next stage starts from what the last one committed.
check "create place" {[catch {create_fitter_netlist -stage place} msg] == 0}
check "commit place" {[catch {commit_fitter_netlist -khd} msg] == 0}
check "placed written" {[file exists [file join $dir db default placed design.json]]}

check "delete" {[catch {delete_fitter_netlist} msg] == 0 && $msg eq ""}
set r [fails_with {commit_fitter_netlist -khd} "Error: commit_fitter_netlist: no fitter netlist"]
check "commit after delete: $r" {$r eq ""}
check "delete again" {[catch {delete_fitter_netlist}] == 0}

# Closing the project drops an open fitter netlist.
check "create route" {[catch {create_fitter_netlist -stage route} msg] == 0}
project_close
set r [fails_with {commit_fitter_netlist -khd} "Error: commit_fitter_netlist: no fitter netlist"]
check "netlist gone with the project: $r" {$r eq ""}

file delete -force $dir
puts "fitter_netlist: ok"
