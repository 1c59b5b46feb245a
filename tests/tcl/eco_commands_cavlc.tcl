# The commands of ::korvane::eco on a public circuit in the suite's shell:
# cavlc made by korvane_gen (duskar_s1) and fitted; the port table of a
# LUT, a wire LUT put in front of one of its inputs by create_wirelut at a
# location, the delay and setup slack of that connection, a delay budget
# set on it and read back, legalize with the budget, and the commit with
# the wire LUT's rows; the independent check passes on the committed
# project. Skipped when the circuits (../shared/benchmarks beside the
# source tree) are absent.
# Usage: eco_commands_cavlc.tcl <korvane_gen> <korvane_fit>
source [file join [file dirname [info script]] testlib.tcl]
source [file join [file dirname [info script]] eco_lib.tcl]
source [file join [file dirname [info script]] eco_place_lib.tcl]
source [file join [file dirname [info script]] eco_commands_lib.tcl]

lassign $argv korvane_gen korvane_fit
# The box below lies away from where the constructive start puts the
# circuit.
open_fitted_cavlc eco_commands_cavlc $korvane_gen $korvane_fit {--ini suite_place_start=constructive}
check "eco_load_design" {[catch {eco_load_design} msg] == 0}
check "auto-legalize" {[eco set_auto_legalize on] eq "1"}
eco debug_dump baseline
set cells [read_lcells baseline.netlist]
lassign [lut_with_two_inputs $cells] lut data
check "a LUT" {$lut ne ""}
lassign [lindex $data 0] port src

# The port table: each data input with its source's output, the output
# with the LUT itself.
check "report_ports" {[catch {report_ports -name $lut -return_result} table] == 0}
set lines {}
foreach command $table { lappend lines [lindex $command 3] }
foreach pair $data {
    lassign $pair p s
    check "port row $p" {[lsearch -regexp $lines "^ *Input +$p +[regsub -all {\W} $s {\\&}]\$"] >= 0}
}
check "output row" {[lsearch -regexp $lines "^ *Output +combout +[regsub -all {\W} $lut {\\&}]\$"] >= 0}

# A wire LUT in front of the input, in a 10 x 10 box away from the
# circuit's crowded corner.
set box X15Y10X24Y19
check "create_wirelut" {[outcome [list create_wirelut -from $src -to $lut -port $port -name cavlc_wl -location $box]] eq
                        {0 {}}}
eco debug_dump wired
check "wire LUT in the connection" {[lsearch -exact [dict get [read_lcells wired.netlist] $lut] [list $port cavlc_wl]] >= 0}
check "wire LUT placed in the box" {[loc_of cavlc_wl] ni {"" -} && [regexp {^X(\d+)Y(\d+)$} [eco get_info xy cavlc_wl] -> x y] &&
                                    $x >= 15 && $x <= 24 && $y >= 10 && $y <= 19}
check "is_wirelut" {[eco get_info is_wirelut cavlc_wl] eq "1"}

# The connection from the wire LUT into the input: its delay and slack,
# then a budget on it.
set it $lut/$port
set sink "$it\[0\]"
set delay [eco get_info delay $it]
check "delay ($delay)" {[regexp "^[regsub -all {\W} $sink {\\&}] \\{ \\((-?\\d+), (-?\\d+)\\) \\}$" $delay -> low high] &&
                        $low <= $high}
# The circuit has no clock: no setup check reaches the LUT (the missing
# slack, -2147483647), but the answer is an integer all the same.
check "slack setup" {[string is integer -strict [eco get_info slack setup $it]]}
check "set_delay_budget" {[catch {eco set_delay_budget $it 0 [expr {$high + 1000}]}] == 0}
check "get_delay_budget" {[eco get_delay_budget $it] eq "$sink { (0, [expr {$high + 1000}]) }"}
check "get_single_db" {[eco get_single_db $it] eq "0 [expr {$high + 1000}]"}
check "legalize" {[eco legalize] eq "1"}
check "connection kept" {[eco get_info iterm_driver $it] ne "" &&
                         [string match "cavlc_wl/*" [eco get_info iterm_driver $it]]}
file delete {*}[glob -nocomplain output_files/*.fit.eco.rpt]
check "eco_commit_design" {[catch {eco_commit_design} msg] == 0}
set rpt [read_text [glob output_files/*.fit.eco.rpt]]
check "row: wire LUT" {[has_row $rpt "Node Changes" {Create cavlc_wl {Wire LUT}}]}
check "row: wire LUT placed" {[placed_row $rpt cavlc_wl]}
check "row: into the input" {[has_row $rpt "Connection Changes" [list Create cavlc_wl $lut "$port\[0\]"]]}
delete_fitter_netlist
cd ..
project_close
check "independent check" {[catch {exec $korvane_fit --check-only $dir} msg] == 0}
file delete -force $dir
puts "eco_commands_cavlc: ok"
