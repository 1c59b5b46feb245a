# The commands of ::korvane::eco on a fitted copy of the sample project, in
# the suite's shell (or, through tclsh_eco_commands.tcl, in stock tclsh by
# their qualified names): the design loaded with eco_load_design, then each
# command's main road — connections from a source and tied to VCC and GND
# and one removed, LUT masks by value and by equation, the three I/O
# settings of a pad, a new LUT and a new register each connected and placed,
# a wire LUT put in front of an input at a location, the legal locations of
# the register and the unplaced nodes, a node unplaced and placed again, a
# node removed, the port tables; the eco words each command evaluated are
# the option texts, and each answered 1. Then eco get_info over its keys
# (their answers agree with each other and with the netlist dump), the
# part's three timing corners by their exact names, the delay budgets, and
# the commit, whose change report holds each command's rows; the
# independent check passes on the committed project.
# Usage: eco_commands_road.tcl <korvane_fit>
source [file join [file dirname [info script]] testlib.tcl]
source [file join [file dirname [info script]] eco_lib.tcl]
source [file join [file dirname [info script]] eco_place_lib.tcl]
source [file join [file dirname [info script]] eco_commands_lib.tcl]

# The commands' namespace prefix: "" in the suite's shell, where they are
# imported; tclsh_eco_commands.tcl sets ::korvane::eco::.
if {![info exists ns]} { set ns "" }
set korvane_fit [lindex $argv 0]
set dir [copy_sample_project eco_commands_road]
check "fit" {[catch {exec $korvane_fit --check $dir} msg] == 0}
project_open $dir
cd $dir
check "load eco" {[catch {load_package eco} msg] == 0}
check "eco_load_design" {[catch {${ns}eco_load_design} msg] == 0 && [eco check_design_loaded] eq "1"}
check "auto-legalize" {[eco set_auto_legalize on] eq "1"}
check "no last input terminal yet" {[outcome {eco get_info last_iterm}] eq {0 {}}}
record_eco
eco debug_dump baseline
set cells [read_lcells baseline.netlist]
set text [read_text baseline.netlist]

# LUTs with two data inputs or more: one takes a new source, which is then
# removed and the input tied to VCC; one has an input tied to GND; two take
# new masks. A source of none of them, a register's clock, the pads.
set luts {}
foreach name [dict keys $cells] {
    if {[llength [lsearch -all -regexp [dict get $cells $name] {^DATA[A-F] }]] >= 2} { lappend luts $name }
}
check "LUTs" {[llength $luts] >= 4}
lassign $luts lut tie_lut mask_lut eqn_lut
set data [lsearch -all -inline -regexp [dict get $cells $lut] {^DATA[A-F] }]
lassign [lindex $data end] port old_src
set tie_port [lindex [dict get $cells $tie_lut] end 0]
set kept [lindex [dict get $cells $mask_lut] 0 0]
set new_src ""
foreach name [dict keys $cells] {
    if {$name ni [list $lut $old_src $tie_lut $mask_lut $eqn_lut]} { set new_src $name; break }
}
check "a register with its clock" {[regexp {\n\d+ FF (\S+) loc=\d+/\d+\n  D\[0\] <- \S+\n  CLK\[0\] <- (\S+)\.O\[0\]\n} $text -> reg clk]}
check "pads" {[regexp {\n\d+ PORT_OUT (\S+) } $text -> out_pin] && [regexp {\n\d+ PORT_IN (din\S*) } $text -> in_pin]}

# Runs a command of ::korvane::eco: TCL_OK, the result reset, and the eco
# words it evaluated (each answered 1) as expected.
proc command {what words expected} {
    set mark [llength $::eco_calls]
    set out [outcome [list $::ns[lindex $words 0] {*}[lrange $words 1 end]]]
    check "$what: TCL_OK, result reset ($out)" {$out eq {0 {}}}
    check "$what: eco words [words_since $mark]" {[words_since $mark] eq $expected}
    check "$what: each answered 1" {[all_answered_1 $mark]}
}

# The source node of a node's input port now ("" when unconnected or when
# there is no such node).
proc source_of {name port} {
    eco debug_dump now
    set node ""
    foreach line [split [read_text now.netlist] \n] {
        if {[regexp {^\d+ \S+ (.+) loc=\S+$} $line -> node]} continue
        if {$node eq $name && [regexp {^  (\w+)\[0\] <- (.+)\.\w+\[\d+\]$} $line -> p src] && $p eq $port} {
            return $src
        }
    }
    return ""
}

# ---- connections ----
command "make_connection from a source" [list make_connection -from $new_src -to $lut -port $port] \
    [list [list __legacy_make_connection $new_src $lut $port]]
check "new source" {[source_of $lut $port] eq $new_src}
command "remove_connection" [list remove_connection -from $new_src -to $lut -port $port] \
    [list [list __legacy_remove_connection $new_src $lut $port]]
check "removed" {[source_of $lut $port] eq ""}
command "make_connection tied to VCC" [list make_connection -tieoff VCC -to $lut -port $port] \
    [list [list __legacy_make_connection oterm $lut $port vcc]]
check "tied to VCC" {[source_of $lut $port] eq "VCC~ECO_INSERTED"}
command "make_connection tied to GND" [list make_connection -tieoff gnd -to $tie_lut -port $tie_port] \
    [list [list __legacy_make_connection oterm $tie_lut $tie_port gnd]]
check "tied to GND" {[source_of $tie_lut $tie_port] eq "GND~ECO_INSERTED"}

# ---- LUT masks ----
set mask [input_mask $kept]
command "modify_lutmask -mask" [list modify_lutmask -to $mask_lut -mask $mask] \
    [list [list __legacy_modify_lutmask $mask 6 $mask_lut]]
command "modify_lutmask -eqn" [list modify_lutmask -to $eqn_lut -eqn "A & B"] \
    [list [list __legacy_modify_lutmask "EQ:A & B" 6 $eqn_lut]]

# ---- I/O settings of the pads ----
command "modify_io_slew_rate" [list modify_io_slew_rate -to $out_pin 1] \
    [list [list __legacy_modify_io_slew_rate $out_pin 1]]
command "modify_io_current_strength" [list modify_io_current_strength -to $in_pin 8mA] \
    [list [list __legacy_modify_io_current_strength $in_pin 8mA]]
command "modify_io_delay_chain" [list modify_io_delay_chain -to $in_pin -type input 63] \
    [list [list __legacy_modify_io_delay_chain input $in_pin 63]]

# ---- new nodes, each connected and placed before the next ----
set box X10Y10X14Y14
command "create_new_node lut" [list create_new_node -name cmd_lut -type lut] [list {add_node cmd_lut lut}]
check "new LUT unplaced" {[loc_of cmd_lut] eq "-"}
set unplaced [${ns}report_unplaced_nodes -return_result]
check "report_unplaced_nodes lists it" {[llength $unplaced] == 2 && [string match "*LUT*cmd_lut*" [lindex $unplaced 1]]}
command "connect the new LUT" [list make_connection -from $new_src -to cmd_lut -port DATAA] \
    [list [list __legacy_make_connection $new_src cmd_lut DATAA]]
command "place_node the new LUT" [list place_node -name cmd_lut -location $box] \
    [list [list place_node cmd_lut $box 0 0 {}]]
check "new LUT placed" {[loc_of cmd_lut] ni {"" -}}
command "create_new_node ff" [list create_new_node -name cmd_ff -type ff] [list {add_node cmd_ff ff}]
command "clock of the new register" [list make_connection -from $clk -to cmd_ff -port CLK] \
    [list [list __legacy_make_connection $clk cmd_ff CLK]]
command "data of the new register" [list make_connection -from cmd_lut -to cmd_ff -port D] \
    [list {__legacy_make_connection cmd_lut cmd_ff D}]
command "place_node the new register" [list place_node -name cmd_ff -location $box] \
    [list [list place_node cmd_ff $box 0 0 {}]]
check "new register placed" {[loc_of cmd_ff] ni {"" -}}
check "new register's inputs" {[source_of cmd_ff D] eq "cmd_lut" && [source_of cmd_ff CLK] eq $clk}
check "nothing unplaced" {![string match "*cmd_*" [${ns}report_unplaced_nodes -return_result]]}

# ---- a wire LUT in front of the new LUT's input, placed in the box ----
set depth [eco checkpoint]
set mark [llength $eco_calls]
check "create_wirelut" {[outcome [list ${ns}create_wirelut -from $new_src -to cmd_lut -port DATAA -name cmd_wl \
                                      -location $box]] eq {0 {}}}
set wl_words [words_since $mark]
check "create_wirelut: eco words $wl_words" {[lrange $wl_words 1 end] eq
    [list {add_node cmd_wl wirelut} [list __legacy_make_connection $new_src cmd_wl DATAA] \
         {__legacy_make_connection cmd_wl cmd_lut DATAA} [list place_node cmd_wl $box 0 0 {}]]}
check "create_wirelut: a checkpoint first" {[lindex $wl_words 0] eq "checkpoint"}
check "create_wirelut: each answered 1" {[all_answered_1 $mark]}
check "wire LUT in the connection" {[source_of cmd_lut DATAA] eq "cmd_wl" && [source_of cmd_wl DATAA] eq $new_src}
check "wire LUT placed" {[loc_of cmd_wl] ni {"" -}}

# ---- legal locations: the design left as it was ----
eco debug_dump before_report
set legal [${ns}report_legal_locations -name cmd_ff -location $box -return_result]
check "report_legal_locations" {[llength $legal] >= 2 &&
    [lindex $legal 0] eq "Location   Input Setup   Input Hold   Output Setup   Output Hold"}
foreach row [lrange $legal 1 end] {
    check "legal location $row" {[regexp {^X\d+ Y\d+( -?\d+\.\d{3}){4}$} $row]}
}
check "the search left the design as it was" {[same_dump after_report before_report]}
check "report_legal_locations without -return_result" {
    [outcome [list ${ns}report_legal_locations -name cmd_ff -location $box]] eq {0 {}}}

# ---- unplace_node works on the engine: no eco word ----
set ff_loc [loc_of cmd_ff]
set mark [llength $eco_calls]
check "unplace_node" {[outcome {${::ns}unplace_node -name cmd_ff}] eq {0 {}} && [calls_since $mark] eq {}}
check "register unplaced" {[loc_of cmd_ff] eq "-"}
check "listed unplaced" {[string match "*cmd_ff*" [lindex [${ns}report_unplaced_nodes -return_result] 1]]}
command "place_node again" [list place_node -name cmd_ff -location $box] [list [list place_node cmd_ff $box 0 0 {}]]
check "register placed again" {[loc_of cmd_ff] ni {"" -}}

# ---- remove_node of a new placed LUT ----
command "create_new_node to remove" [list create_new_node -name cmd_gone -type lut] [list {add_node cmd_gone lut}]
command "connect it" [list make_connection -from $new_src -to cmd_gone -port DATAA] \
    [list [list __legacy_make_connection $new_src cmd_gone DATAA]]
command "place it" [list place_node -name cmd_gone -location $box] [list [list place_node cmd_gone $box 0 0 {}]]
set mark [llength $eco_calls]
check "remove_node" {[outcome {${::ns}remove_node -name cmd_gone}] eq {0 {}}}
check "remove_node: eco words" {[words_since $mark] eq {{remove_node cmd_gone}}}
check "removed node gone" {[loc_of cmd_gone] eq ""}

# ---- port tables ----
proc port_lines {name} {
    set code [catch {${::ns}report_ports -name $name -return_result} table]
    if {$code != 0} { return [list error $table] }
    set lines {}
    foreach command $table {
        if {[lrange $command 0 2] ne {post_message -type info}} { return [list error $command] }
        lappend lines [lindex $command 3]
    }
    return $lines
}
proc port_row {lines kind port} {
    return [lsearch -inline -regexp $lines "^ *$kind +[regsub -all {\W} $port {\\&}] +"]
}
set lines [port_lines cmd_lut]
check "report_ports heading" {[regexp {^  Type +Port +Signal Name$} [lindex $lines 0]]}
check "report_ports: wire LUT into DATAA" {[regexp { cmd_wl$} [port_row $lines Input DATAA]]}
check "report_ports: DATAB not connected" {[regexp { Not connected$} [port_row $lines Input DATAB]]}
check "report_ports: output" {[regexp { cmd_lut$} [port_row $lines Output combout]]}
set lines [port_lines $lut]
check "report_ports: tied input" {[regexp { VCC~ECO_INSERTED$} [port_row $lines Input $port]]}

# ---- eco get_info over its keys ----
set it "$lut/[lindex $data 0 0]"
set it_src [lindex $data 0 1]
set sink "$lut/[lindex $data 0 0]\[0\]"
proc info_of {args} { return [outcome [list eco get_info {*}$args]] }
proc answer {args} {
    lassign [outcome [list eco get_info {*}$args]] code result
    check "get_info $args answers ($code $result)" {$code == 0 && ($result ne "" ||
                                                   [lindex $args 0] in {last_iterm fanout velp_driver ir_iterms})}
    return $result
}
set locs [locs_now]
check "gid of a node" {[answer gid $lut] eq [dict get $locs $lut]}
check "gid of an input terminal" {[answer gid $it] eq [dict get $locs $lut]}
check "xy" {[regexp {^X\d+Y\d+$} [answer xy $lut]]}
check "partition" {[answer partition $lut] eq [answer partition cmd_lut]}
check "is_wirelut" {[answer is_wirelut cmd_wl] eq "1" && [answer is_wirelut $lut] eq "0"}
check "is_timing_dt" {[answer is_timing_dt $lut] eq "0"}
check "iterms" {$sink in [answer iterms $lut]}
set oterms [answer oterms $it_src]
check "one output terminal" {[llength $oterms] >= 1}
set driver [answer iterm_driver $it]
check "iterm_driver is an output terminal of the source" {$driver in $oterms && [answer fanin $it] eq $driver}
check "fanout of the driver" {$sink in [answer fanout $driver]}
check "tlp_iterms of a plain connection" {[answer tlp_iterms $it] eq [list $sink]}
check "velp_driver of a plain connection" {[answer velp_driver $it] eq ""}
set ids [answer node_ids]
check "node_ids" {[llength $ids] == [dict size $locs] && [string is integer -strict [lindex $ids 0]]}
set names {}
foreach id $ids { lappend names [answer node_name $id] }
check "node_name of every id" {[lsort $names] eq [lsort [dict keys $locs]]}
# The routing tree of the sink: root to sink, each a child of the one before.
set rid [answer routing_id $it]
set path [answer routing_path $it]
check "routing_path ends at routing_id" {[string is integer -strict $rid] && $rid >= 0 && [lindex $path end] == $rid}
check "routing_id of the driver is the root" {[answer routing_id $driver] == [lindex $path 0]}
check "root has no parent" {[answer routing_fanin [lindex $path 0]] == -1}
foreach parent [lrange $path 0 end-1] child [lrange $path 1 end] {
    check "routing_fanin $child" {[answer routing_fanin $child] == $parent}
    check "routing_fanout $parent" {$child in [answer routing_fanout $parent]}
}
check "routing_dests of the root" {$rid in [answer routing_dests [lindex $path 0]]}
check "describe the sink" {[answer describe_routing_id $rid quiet] eq $sink}
check "describe the root" {[answer describe_routing_id [lindex $path 0] quiet] eq $driver}
check "a wire between root and sink" {[llength $path] >= 3}
check "describe a wire" {[string is wideinteger -strict [answer describe_routing_id [lindex $path 1] quiet]]}
check "describe posts without quiet" {[answer describe_routing_id $rid] eq $sink}
# Two sinks of one source share the root's first wire at least.
set other ""
foreach name [dict keys $cells] {
    foreach pair [dict get $cells $name] {
        if {$name ne $lut && [lindex $pair 1] eq $it_src} { set other "$name/[lindex $pair 0]" }
    }
}
check "another sink of the source" {$other ne ""}
check "common_wire" {[string is wideinteger -strict [answer common_wire $it $other]]}
check "print_bypass_ff" {[lindex [info_of print_bypass_ff bypass.txt] 0] == 0 && [file exists bypass.txt]}
check "delay" {[regexp "^[regsub -all {\W} $sink {\\&}] \\{( \\(-?\\d+, -?\\d+\\))+ \\}$" [answer delay $it]]}
check "delay1" {[regexp {^-?\d+ -?\d+$} [answer delay1 $it]]}
check "remove_node_delay" {[answer remove_node_delay $lut] ne ""}
foreach key {slack input_slack} {
    foreach kind {setup hold} {
        check "$key $kind" {[string is integer -strict [answer $key $kind $it]]}
    }
}
check "output_slack" {[string is integer -strict [answer output_slack setup $lut]]}
check "wns_cost" {[string is wideinteger -strict [answer wns_cost]] && [answer wns_cost] <= 0}
check "last_iterm after the edits" {[regexp {^(.+/\w+\[\d+\])?$} [answer last_iterm]]}
# The last implement (legalize of the removal) succeeded.
set ir [answer ir_iterms]
foreach term $ir { check "ir_iterms $term" {[regexp {^.+/\w+\[\d+\]$} $term]} }
if {[llength $ir] > 0} {
    set first [lindex $ir 0]
    check "ir_delay" {[string match "$first \{*\}" [answer ir_delay $first]]}
}
check "clk_pulse_location without a clock-pulse block" {[refused [info_of clk_pulse_location $reg/CLK]]}
check "unknown key" {[refused [info_of no_such_key $lut]]}

# ---- the part's three timing corners ----
set corners {1_slow_900mv_100c 1_slow_900mv_-40c MIN_fast_900mv_-40c}
set first_corner [eco get_corner]
check "current corner" {$first_corner in $corners}
check "available corners" {[lsort [eco get_available_corners]] eq [lsort $corners]}
foreach corner [concat [lrange $corners 1 end] [list [lindex $corners 0]]] {
    check "set_corner $corner" {[eco set_corner $corner] eq "1" && [eco get_corner] eq $corner}
}
check "corner names are case-sensitive" {[refused [outcome {eco set_corner 1_SLOW_900MV_100C}]] &&
                                         [eco get_corner] eq [lindex $corners 0]}

# ---- delay budgets ----
check "set_delay_budget short form" {[catch {eco set_delay_budget $it 100 200}] == 0}
check "get_delay_budget" {[eco get_delay_budget $it] eq "$sink { (100, 200) }"}
check "set_delay_budget list form" {[catch {eco set_delay_budget $it "{ (100, 200) (none, 300) }"}] == 0}
check "get_delay_budget of the list" {[eco get_delay_budget $it] eq "$sink { (100, 200) (2147483647, 300) }"}
check "set_delay_budget short form again" {[catch {eco set_delay_budget $it -100 200}] == 0 &&
                                           [eco get_delay_budget $it] eq "$sink { (-100, 200) }"}
set it2 "$other"
set sink2 "[regsub {\[\d+\]$} $other {}]"
check "set_single_db" {[catch {eco set_single_db $it2 50 none}] == 0}
check "get_single_db" {[eco get_single_db $it2] eq "50 2147483647"}
check "get_delay_budget of the single budget" {[string match "* { (50, 2147483647) }" [eco get_delay_budget $it2]]}
check "legalize with budgets" {[eco legalize] eq "1"}

# ---- the commit and its change report ----
# Only the commit's own change report is read.
file delete {*}[glob -nocomplain output_files/*.fit.eco.rpt]
check "eco_commit_design" {[catch {${ns}eco_commit_design} msg] == 0}
check "design committed" {[catch {eco check_design_loaded}] == 1}
set rpt [read_text [glob output_files/*.fit.eco.rpt]]
check "row: connection from the source" {[has_row $rpt "Connection Changes" [list Create $new_src $lut]]}
check "row: connection removed" {[has_row $rpt "Connection Changes" [list Remove $new_src $lut "$port\[0\]"]]}
check "row: tied to VCC" {[has_row $rpt "Connection Changes" [list Create VCC~ECO_INSERTED $lut "$port\[0\]"]]}
check "row: tied to GND" {[has_row $rpt "Connection Changes" [list Create GND~ECO_INSERTED $tie_lut "$tie_port\[0\]"]]}
check "row: new LUT's input" {[has_row $rpt "Connection Changes" [list Create $new_src cmd_lut {DATAA[0]}]]}
check "row: wire LUT's connections" {[has_row $rpt "Connection Changes" [list Create $new_src cmd_wl {DATAA[0]}]] &&
                                     [has_row $rpt "Connection Changes" {Create cmd_wl cmd_lut {DATAA[0]}}]}
check "row: mask" {[has_row_like $rpt "LUT Mask Changes" [list "Modify Lutmask" $mask_lut] 3 "0x*"]}
check "row: equation" {[has_row_like $rpt "LUT Mask Changes" [list "Modify Lutmask" $eqn_lut] 3 "*(A & B)"]}
check "row: slew rate" {[has_row_like $rpt "I/O Setting Changes" [list "Slew Rate" $out_pin] 3 1]}
check "row: current strength" {[has_row_like $rpt "I/O Setting Changes" [list "Current Strength" $in_pin] 3 "8*"]}
check "row: delay chain" {[has_row_like $rpt "I/O Setting Changes" [list "Input Delay Chain" $in_pin] 3 63]}
check "row: new LUT" {[has_row $rpt "Node Changes" {Create cmd_lut LUT}]}
check "row: new register" {[has_row $rpt "Node Changes" {Create cmd_ff FF}]}
check "row: wire LUT" {[has_row $rpt "Node Changes" {Create cmd_wl {Wire LUT}}]}
check "row: removed LUT" {[has_row $rpt "Node Changes" {Create cmd_gone LUT}] &&
                          [has_row $rpt "Node Changes" {Remove cmd_gone LUT}]}
check "row: LUT placed" {[placed_row $rpt cmd_lut]}
check "row: register unplaced" {[has_row_like $rpt "Placement Changes" cmd_ff 1 "Unplaced from ?*"]}
check "row: register placed" {[placed_row $rpt cmd_ff]}
check "row: wire LUT placed" {[placed_row $rpt cmd_wl]}
delete_fitter_netlist
cd ..
project_close
check "independent check" {[catch {exec $korvane_fit --check-only $dir} msg] == 0}
file delete -force $dir
puts "eco_commands_road: ok"
