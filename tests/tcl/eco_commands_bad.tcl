# Bad input to the commands of ::korvane::eco and to the eco queries in the
# suite's shell, on a fitted copy of the sample project. Option texts with
# braces (balanced or not), brackets, dollars, backslashes, quotes,
# semicolons and blanks reach eco as one word each, unchanged, and no
# command inside them runs; unknown nodes and terminals, wrong types, bad
# budgets and corners, files that cannot be written: each gets its message
# or debug line and the result 0 or TCL_ERROR, never an abort, and the
# design stays as it was (its netlist, routing and directive dumps equal
# the loaded design's). Cases whose messages the test's expression checks
# are preceded by a "---- <what>" line.
# Usage: eco_commands_bad.tcl <korvane_fit>
source [file join [file dirname [info script]] testlib.tcl]
source [file join [file dirname [info script]] eco_lib.tcl]
source [file join [file dirname [info script]] eco_place_lib.tcl]
source [file join [file dirname [info script]] eco_commands_lib.tcl]

set korvane_fit [lindex $argv 0]
set dir [copy_sample_project eco_commands_bad]
check "fit" {[catch {exec $korvane_fit $dir} msg] == 0}
project_open $dir
cd $dir
check "load eco" {[catch {load_package eco} msg] == 0}
check "load design" {[catch {eco_load_design} msg] == 0}
check "auto-legalize" {[eco set_auto_legalize on] eq "1"}
eco debug_dump baseline
set cells [read_lcells baseline.netlist]
set text [read_text baseline.netlist]
set lut [lindex [dict keys $cells] 0]
lassign [lindex [dict get $cells $lut] 0] port src
set new_src [lindex [dict keys $cells] end]
set it $lut/$port
check "a register with its clock" {[regexp {\n\d+ FF (\S+) loc=\d+/\d+\n  D\[0\] <- \S+\n  CLK\[0\] <- (\S+)\.O\[0\]\n} $text -> reg clk]}
check "pads" {[regexp {\n\d+ PORT_IN (din\S*) } $text -> in_pin]}
set box X10Y10X14Y14
record_eco

# ---- option texts reach eco as one word each ----
# Each row: the command with @ for the text, the eco words one of its calls
# must be (@ again for the text, EQ:@ for it after "EQ:"), and whether the
# command answers TCL_ERROR (the commands that work on the design directly)
# or TCL_OK with the result reset (or 0 where the command keeps it).
set texts [list "a\{b" "a\}b" "\{braced\}" {[set ::pwned 1]} {$::pwned} {$nope(x)} {a\b} "ab\\" "two words" \
               "\"quoted" {x; set ::pwned 2} "\}\{" "\\\{" "a\nb"]
set table {
    {{make_connection -from @ -to $lut -port $port} {__legacy_make_connection @ $lut $port} 0}
    {{make_connection -from $new_src -to @ -port $port} {__legacy_make_connection $new_src @ $port} 0}
    {{make_connection -from $new_src -to $lut -port @} {__legacy_make_connection $new_src $lut @} 0}
    {{make_connection -tieoff vcc -to @ -port $port} {__legacy_make_connection oterm @ $port vcc} 0}
    {{make_connection -tieoff GND -to $lut -port @} {__legacy_make_connection oterm $lut @ gnd} 0}
    {{make_connection -tieoff @ -to $lut -port NO_SUCH} {__legacy_make_connection {} $lut NO_SUCH} 0}
    {{remove_connection -from @ -to $lut -port $port} {__legacy_remove_connection @ $lut $port} 0}
    {{remove_connection -from $src -to @ -port $port} {__legacy_remove_connection $src @ $port} 0}
    {{modify_lutmask -to $lut -eqn @} {__legacy_modify_lutmask EQ:@ 6 $lut} 0}
    {{modify_lutmask -to $lut -mask @ -num 2} {__legacy_modify_lutmask @ 2 $lut} 0}
    {{modify_lutmask -to @ -mask 0x1} {__legacy_modify_lutmask 0x1 6 @} 0}
    {{modify_io_slew_rate -to @ 1} {__legacy_modify_io_slew_rate @ 1} 0}
    {{modify_io_current_strength -to $in_pin @} {__legacy_modify_io_current_strength $in_pin @} 0}
    {{modify_io_current_strength -to @ 8mA} {__legacy_modify_io_current_strength @ 8mA} 0}
    {{modify_io_delay_chain -to @ -type input 3} {__legacy_modify_io_delay_chain input @ 3} 0}
    {{create_wirelut -from @ -to $lut -port $port -name $wl} {__legacy_make_connection @ $wl DATAA} 0}
    {{create_wirelut -from $new_src -to @ -port $port -name $wl} {__legacy_make_connection $wl @ $port} 0}
    {{create_wirelut -from $new_src -to $lut -port $port -name $wl -location @} {place_node $wl @ 0 0 {}} 0}
    {{place_node -name @ -location $box} {place_node @ $box 0 0 {}} 0}
    {{place_node -name $lut -location @} {place_node $lut @ 0 0 {}} 0}
    {{place_node -name $lut -location $box -sample @ -timing_driven} {place_node $lut $box 1 0 @} 0}
    {{report_legal_locations -name @ -location $box -return_result} {report_legal_locations @ $box 1 0} 0}
    {{report_legal_locations -name $reg -location @ -patient} {report_legal_locations $reg @ 0 0 1} 0}
    {{remove_node -name @} {} 1}
    {{unplace_node -name @} {} 1}
    {{report_ports -name @} {} 1}
}
proc fill {template t} {
    set words {}
    foreach w [uplevel #0 [list subst -nocommands $template]] {
        if {$w eq "@"} {
            lappend words $t
        } elseif {$w eq "EQ:@"} {
            lappend words "EQ:$t"
        } else {
            lappend words $w
        }
    }
    return $words
}
# Each wire LUT gets a name of its own: an undone node's name stays taken.
set wl_count 0
foreach t $texts {
    foreach row $table {
        set wl bad_wl_[incr wl_count]
        lassign $row command expected error
        set words [fill $command $t]
        set expected [fill $expected $t]
        set what "[lindex $words 0] with [list $t]"
        set mark [llength $eco_calls]
        set out [outcome [list ::korvane::eco::[lindex $words 0] {*}[lrange $words 1 end]]]
        if {$error} {
            check "$what: TCL_ERROR ($out)" {[lindex $out 0] == 1}
            check "$what: no eco word" {[calls_since $mark] eq {}}
        } else {
            check "$what: TCL_OK, result reset or 0 ($out)" {[lindex $out 0] == 0 && [lindex $out 1] in {"" 0}}
            set call [lsearch -inline -index 0 -exact [calls_since $mark] $expected]
            check "$what: eco got [list $expected] ([words_since $mark])" {$call ne ""}
            check "$what: eco answered 0" {[lrange $call 1 2] eq {0 0}}
        }
        check "$what: nothing ran" {![info exists ::pwned]}
        if {[lindex $words 0] eq "create_wirelut"} {
            check "$what: rolled back" {[loc_of $wl] eq ""}
        }
    }
}
check "design as loaded after the texts" {[same_dump texts]}

# A new node takes the text as its name, unchanged; undone.
foreach t $texts {
    set depth [eco checkpoint]
    set mark [llength $eco_calls]
    check "create_new_node with [list $t]" {[outcome [list create_new_node -name $t -type lut]] eq {0 {}}}
    check "create_new_node with [list $t]: eco got it" {[words_since $mark] eq [list [list add_node $t lut]]}
    lassign [lindex [calls_since $mark] 0] words code result
    if {$result eq "1"} {
        check "named [list $t]" {[eco get_info gid $t] eq "4294967295"}
        check "undo" {[eco undo $depth] eq "1" && [refused [outcome [list eco get_info gid $t]]]}
    }
    check "create_new_node with [list $t]: nothing ran" {![info exists ::pwned]}
}
check "design as loaded after the new nodes" {[same_dump names]}

# ---- commands: unknown nodes, wrong types, the input count ----
proc bad {what script expected} {
    puts "---- $what"
    set out [outcome $script]
    check "$what: $expected ($out)" {[string match $expected $out]}
}
bad "unknown node: remove_node" {remove_node -name no_such} {1 *}
bad "unknown node: unplace_node" {unplace_node -name no_such} {1 *}
bad "unknown node: report_ports" {report_ports -name no_such -return_result} {1 *}
bad "unknown node: place_node" {place_node -name no_such -location X10Y10X14Y14} {0 {}}
bad "unknown terminal: make_connection" [list make_connection -from $new_src -to $lut -port NO_SUCH_PORT] {0 {}}
bad "remove_node of a pin's buffer" [list remove_node -name $in_pin~input] {1 *}
bad "unplace_node of a pin's buffer" [list unplace_node -name $in_pin~input] {1 *}
check "unplaced LUT" {[eco add_node bad_lut lut] eq "1"}
bad "unplace_node of an unplaced LUT" {unplace_node -name bad_lut} {1 *}
check "undo the LUT" {[eco undo] eq "1" && [loc_of bad_lut] eq ""}
set mark [llength $eco_calls]
bad "modify_lutmask -num 7" [list modify_lutmask -to $lut -mask 0x1 -num 7] {1 *}
bad "modify_io_delay_chain -type lut" [list modify_io_delay_chain -to $in_pin -type lut 3] \
    {1 {Error: Illegal value "lut" for the option -type of modify_io_delay_chain*}}
bad "create_new_node -type input" {create_new_node -name bad_in -type input} \
    {1 {Error: Illegal value "input" for the option -type of create_new_node*}}
check "no eco word" {[calls_since $mark] eq {}}
check "design as loaded after the commands" {[same_dump commands]}

# ---- commands that keep their placeholders ----
set mark [llength $eco_calls]
bad "physical_synthesis" {physical_synthesis -reroute -retiming} {0 1}
check "physical_synthesis: eco run in the list's order" {[words_since $mark] eq {{run retiming,reroute}}}
check "physical_synthesis: the run leaves no checkpoint" {[eco checkpoint] eq "0"}
set mark [llength $eco_calls]
check "update_mif_files" {[outcome update_mif_files] eq {0 {}} && [words_since $mark] eq {__legacy_update_mif_files}}
bad "print_tappable_registers -count abc" \
    [list print_tappable_registers -clock $clk -count abc -file tappable.txt] {1 *}
bad "print_tappable_iterms into a missing folder" \
    [list print_tappable_iterms -clock $clk -count 3 -file no_such_dir/tappable.txt] {1 *}
check "no list written" {![file exists no_such_dir/tappable.txt] && ![file exists tappable.txt]}

# ---- get_info ----
eco set_ini_on debug_msg
proc refuses {what args} {
    puts "---- get_info $what"
    check "get_info $what refused" {[refused [outcome [list eco get_info {*}$args]]]}
}
refuses "gid of nothing" gid no_such
refuses "xy of nothing" xy no_such
refuses "common_wire of one terminal" common_wire $it
refuses "print_bypass_ff without a file" print_bypass_ff ""
refuses "print_bypass_ff into a missing folder" print_bypass_ff no_such_dir/bypass.txt
refuses "iterms of nothing" iterms no_such
refuses "fanout of nothing" fanout no_such
refuses "node_name of a number beyond the ids" node_name 4294967295
refuses "routing_fanin abc" routing_fanin abc
refuses "routing_fanout -1" routing_fanout -1
refuses "describe_routing_id beyond the tree" describe_routing_id 99999999999
refuses "routing_dests abc" routing_dests abc
refuses "slack of neither" slack sideways $it
refuses "unknown key" no_such_key $lut
refuses "name with blanks and braces" iterms "a {b} c"
eco set_ini_off debug_msg
check "no file in a missing folder" {![file exists no_such_dir]}

# ---- corners and budgets ----
set corner [eco get_corner]
foreach name [list "" no_such [string toupper $corner] "$corner " {[set ::pwned 1]}] {
    check "set_corner [list $name] refused" {[refused [outcome [list eco set_corner $name]]] && [eco get_corner] eq $corner}
}
eco set_ini_on debug_msg
puts "---- set_delay_budget of nothing"
check "set_delay_budget of nothing" {[refused [outcome {eco set_delay_budget no_such 1 2}]]}
puts "---- set_single_db of nothing"
check "set_single_db of nothing" {[refused [outcome {eco set_single_db no_such 1 2}]]}
puts "---- get_delay_budget without an entry"
check "get_delay_budget without an entry" {[refused [outcome [list eco get_delay_budget $it]]]}
puts "---- get_single_db without an entry"
check "get_single_db without an entry" {[refused [outcome [list eco get_single_db $it]]]}
eco set_ini_off debug_msg
set sink "$it\[0\]"
set budgets {
    {abc def} {2147483647 2147483647}
    {none none} {2147483647 2147483647}
    {99999999999 -99999999999} {2147483647 2147483647}
    {12ns 7x} {12 7}
    {+5 -0} {5 0}
    {{[set ::pwned 1]} {$x}} {2147483647 2147483647}
}
foreach {pair expected} $budgets {
    check "set_delay_budget $pair" {[catch {eco set_delay_budget $it {*}$pair}] == 0}
    check "get_delay_budget after $pair" {[eco get_delay_budget $it] eq "$sink { ([join $expected {, }]) }"}
}
foreach {list expected} {
    "{ (-100, 200) (none, -300) }" "(-100, 200) (2147483647, -300)"
    "{ }" ""
    "(1,2)(3 4))" "(1, 2) (3, 4)"
} {
    check "set_delay_budget [list $list]" {[catch {eco set_delay_budget $it $list}] == 0}
    check "get_delay_budget after [list $list]" {[eco get_delay_budget $it] eq [string map {"  " " "} "$sink { $expected }"]}
}
# A word that reads as an option, not a number, is eco's own refusal.
check "set_delay_budget $it 1 -7x refused" {[lindex [outcome [list eco set_delay_budget $it 1 -7x]] 0] == 1 &&
                                          [eco get_delay_budget $it] eq "$sink { (1, 2) (3, 4) }"}
check "nothing ran" {![info exists ::pwned]}
check "legalize with budgets" {[eco legalize] eq "1"}
check "design as loaded at the end" {[same_dump end]}

puts "---- end"
eco unload_design

# ---- without a design: eco's TCL_ERROR comes back from every command ----
set commands [list \
    [list make_connection -from $new_src -to $lut -port $port] \
    [list remove_connection -from $src -to $lut -port $port] \
    [list modify_lutmask -to $lut -eqn A] \
    [list modify_io_slew_rate -to $in_pin 1] \
    [list modify_io_current_strength -to $in_pin 8mA] \
    [list modify_io_delay_chain -to $in_pin -type input 3] \
    {create_new_node -name gone -type lut} \
    [list create_wirelut -from $new_src -to $lut -port $port -name gone] \
    [list place_node -name $lut -location $box] \
    [list report_legal_locations -name $reg -location $box] \
    report_unplaced_nodes update_mif_files physical_synthesis \
    [list remove_node -name $lut] [list unplace_node -name $lut] [list report_ports -name $lut]]
foreach command $commands {
    check "[lindex $command 0] without a design" {[lindex [outcome $command] 0] == 1}
}
delete_fitter_netlist
cd ..
project_close
file delete -force $dir
puts "eco_commands_bad: ok"
