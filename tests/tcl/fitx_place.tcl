# Placement by hand and by location assignment and the netlist utilities of
# ::korvane::fitx in the suite's shell, on a copy of the sample project; the
# committed snapshot keeps what they did.
source [file join [file dirname [info script]] testlib.tcl]

set dir [copy_sample_project fitx_place]
set f [open [file join $dir default.kqsf] a]
puts $f {set_location_assignment FF_X1Y1N2 -to {acc[1]}}
puts $f {set_location_assignment FF_X1Y1N2 -to {acc[2]}}
close $f

check "load" {[catch {load_package fitx} msg] == 0}
check "before a stage" {[catch {fitx_place_constrained} msg] == 1 &&
                        $msg eq "Error: no fitter netlist is loaded (fitx_load_stage loads one)"}
check "open" {[catch {project_open $dir} msg] == 0}
check "load stage" {[catch {fitx_load_stage -stage plan} msg] == 0}
check "ip available" {[fitx_check_ip_available] == 1}
check "constrained" {[catch {fitx_place_constrained} msg] == 0}
check "by hand" {[catch {fitx_place_atom -atom {acc[0]} -location ff_x1y1n1} msg] == 0}
check "unknown atom" {[catch {fitx_place_atom -atom nobody -location FF_X1Y1N1} msg] == 1 && $msg eq ""}
check "gid beyond the device" {[catch {fitx_place_atom -atom {acc[3]} -dev_element ff -gid 4000000} msg] == 1 &&
    $msg eq "Error: gid 4000000 names no location or routing element of the device"}
check "virtual I/Os" {[catch {fitx_insert_virtual_ios} msg] == 0}
# The I/O buffers' pad terminals now face the fabric, which has no pins for
# them: the port-map run fails and says so.
check "port maps after virtual I/Os" {[catch {fitx_run_u2b -mode prefit} msg] == 1 && $msg eq
    "Error: the prefit port-map run failed: no free pin serves parity~output.PADOUT\[0\] (nor 22 other terminal(s))"}
check "commit" {[catch {fitx_commit_stage -stage plan} msg] == 0 && $msg eq "1"}

set f [open [file join $dir db default planned root_partition.netlist.json]]
set netlist [read $f]
close $f
proc loc {name} {
    set pattern "\"name\":\"[string map {[ \\[ ] \\]} $name]\"\[^\}\]*\"loc\":\\\[(\[0-9\]+,\[0-9\]+)\\\]"
    if {![regexp $pattern $::netlist -> loc]} { return "" }
    return $loc
}
check "placed by hand" {[loc {acc[0]}] ne "" && [lindex [split [loc {acc[0]}] ,] 1] == 643}
check "one assignment, two atoms" {[loc {acc[1]}] ne "" && [loc {acc[1]}] eq [loc {acc[2]}] &&
                                   [loc {acc[1]}] ne [loc {acc[0]}]}
check "left alone" {[loc {acc[3]}] eq ""}
check "a virtual I/O per pin" {[regexp -all {"name":"din\[0\]"} $netlist] == 2}
project_close
file delete -force $dir
puts "fitx_place: ok"
