# The delay commands of ::korvane::fitter_utilities on a copy of the sample
# project fitted up to routing: the report at grades 6 and 7 (every average
# of grade 7 is 1.12 times grade 6's), the model's delay of a LUT input, and
# the model comparison's error line on a design without "reduce_and_0".
# Usage: korvane_sh ftcl_delay.tcl <korvane_fit>
source [file join [file dirname [info script]] testlib.tcl]
set korvane_fit [lindex $argv 0]

set dir [copy_sample_project ftcl_delay]
check "fit" {[catch {exec $korvane_fit $dir --stop-after route} msg] == 0}
project_open $dir
check "netlist" {[catch {create_fitter_netlist -stage retime} msg] == 0}
check "load" {[catch {load_package fitter_utilities} msg] == 0}
cd $dir

# Averages per wire type of a report, by type name.
proc averages {file} {
    set f [open $file]
    set rows [split [string trim [read $f]] "\n"]
    close $f
    set out {}
    foreach row [lrange $rows 4 end] {
        set fields [split $row ","]
        dict set out [lindex $fields 0] [lindex [string trim [lindex $fields 1] "\""] 0]
    }
    return $out
}
check "report 6" {[catch {fit_report_routing_delays -output_file g6.csv -speedgrade 6} msg] == 0}
check "report 7" {[catch {fit_report_routing_delays -output_file g7.csv -speedgrade 7} msg] == 0}
set g6 [averages g6.csv]
set g7 [averages g7.csv]
check "wire types" {[dict size $g6] > 3 && [dict keys $g6] eq [dict keys $g7]}
dict for {type value} $g6 {
    check "$type 1.12" {abs(double([dict get $g7 $type]) / $value - 1.12) < 1e-4}
}
check "cell file" {[file size cell_g6.csv] > 0}
check "histograms" {[llength [glob -nocomplain *_6_*.csv]] == [dict size $g6]}
check "unwritable" {[catch {fit_report_routing_delays -output_file nowhere/r.csv -speedgrade 6}] == 1}
check "no file" {![file exists nowhere]}

puts "---- dem"
check "dem delay" {[catch {fit_rpt_dem_dly -atom s\[1\] -iterm DATAA -srcx 1 -srcy 1 -dstx 3 -dsty 2} msg] == 0}
check "dem cmp" {[catch {fit_rpt_dem_cmp -x1 1 -x2 2 -y1 1 -y2 2} msg] == 1}
project_close
file delete -force $dir
puts "ftcl_delay: ok"
