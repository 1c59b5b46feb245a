# The advanced ECO edits in the suite's shell on a fitted copy of
# examples/brisa_velp, auto-legalize on: a register moved backward and two
# forward into interconnect registers, one interconnect register moved
# back into an ALE; bypassed originals removed (one by name, the others by
# remove_all_bypass_ff 2, which keeps the retimed register with open
# enable and clear inputs), a register fed inside its ALE removed there;
# clock-pulse atoms on clk2 (clk also feeds the partition "part", where
# an insertion is refused); an input terminal rerouted; a wire LUT
# added and removed; a power-up value and a taint set; the netlist reduced
# to a keep list. Each word is undone to the checkpoint before it (design
# dump and committed netlist and routing files as they were there) and run
# again to keep it. Then legalize and the commit; the design loaded again
# from the snapshot holds every kept edit, and the independent check
# passes on the committed project.
# Usage: eco_advanced_road.tcl <korvane_fit>
source [file join [file dirname [info script]] testlib.tcl]
source [file join [file dirname [info script]] eco_lib.tcl]
source [file join [file dirname [info script]] eco_place_lib.tcl]

# Nodes of the dump <prefix> now that are not in the locations base
# (read_locs).
proc new_nodes {base} {
    set added {}
    dict for {name loc} [locs_now] {
        if {![dict exists $base $name]} { lappend added $name }
    }
    return $added
}

# The source node of each connected input of the netlist dump, as
# {node port source} triples.
proc connections {file} {
    set rows {}
    set node ""
    set f [open $file]
    while {[gets $f line] >= 0} {
        if {[regexp {^\d+ \S+ (.+) loc=\S+$} $line -> node]} continue
        if {[regexp {^  (\w+)\[\d+\] <- (.+)\.\w+\[\d+\]$} $line -> port src]} { lappend rows [list $node $port $src] }
    }
    close $f
    return $rows
}

proc source_of {node port} {
    eco debug_dump sources
    set rows [connections sources.netlist]
    file delete sources.netlist sources.rt sources.directives
    foreach row $rows {
        if {[lindex $row 0] eq $node && [lindex $row 1] eq $port} { return [lindex $row 2] }
    }
    return ""
}

set korvane_fit [lindex $argv 0]
set dir [copy_example brisa_velp eco_advanced_road]
# The register moves below need the example's registers where the
# constructive start places them.
check "fit" {[catch {exec $korvane_fit --ini suite_place_start=constructive --check $dir} msg] == 0}
project_open $dir
cd $dir
check "load eco" {[catch {load_package eco} msg] == 0}
check "load design" {[catch {eco load_design} msg] == 0}
check "auto-legalize" {[eco set_auto_legalize on] eq "1"}
check "baseline commit" {[catch {commit_fitter_netlist} msg] == 0}
# The example's registers used below: nr (one clock, a LUT in front, one
# LUT behind), b2~rtm_fwd (the retimed register in front of b3), cr (two
# fan-outs: a LUT and ar's clear), pr (fed by the LUT of its ALE), ar and
# the LUT dl behind it, m fed by the pin c, the output cez's cone
# (ce_use, ce_reg), and k0 and k1, the registers of clk2.
set base_locs [locs_now]
foreach name {nr b2~rtm_fwd cr pr ar dl m ce_reg ce_use cez cez~output clk~input clk2~input k0 k1} {
    check "$name in the example" {[dict exists $base_locs $name]}
}
set params_before [list [committed_params ar] [committed_params dl]]

# ---- register moves ----
kept_after_undo "nr backward" {eco move_to_velp nr backward}
set back [new_nodes $base_locs]
check "one new register in front of nr" {[llength $back] == 1 && [source_of nr D] eq [lindex $back 0]}
check "on an interconnect register" {[loc_of [lindex $back 0]] >= 2147483648}
set locs [locs_now]
kept_after_undo "b2~rtm_fwd forward" {eco move_to_velp b2~rtm_fwd forward}
set fwd_b2 [new_nodes $locs]
check "one new register behind b2~rtm_fwd" {[llength $fwd_b2] == 1 && [source_of b3 DATAA] eq [lindex $fwd_b2 0]}
set locs [locs_now]
kept_after_undo "cr forward" {eco move_to_velp cr forward}
set fwd_cr [new_nodes $locs]
check "a new register per branch behind cr" {[llength $fwd_cr] == 2 &&
    [source_of dl DATAA] in $fwd_cr && [source_of ar CLRN] in $fwd_cr}
foreach reg [concat $back $fwd_b2 $fwd_cr] {
    check "$reg on an interconnect register" {[loc_of $reg] >= 2147483648}
}
# The register behind b2~rtm_fwd back into an ALE, at a site the placer
# finds for it: the move without a location leaves it unplaced, place_node
# gives the site, and the move to that site is the edit kept.
set velp [lindex $fwd_b2 0]
set depth [eco checkpoint]
check "move_to_ale unplaced" {[eco move_to_ale $velp] eq "1" && [loc_of $velp] eq "-"}
check "a site for it" {[eco place_node $velp] eq "1"}
set site [loc_of $velp]
check "an ALE site" {$site ne "-" && $site < 2147483648}
check "back to the start" {[eco undo $depth] eq "1"}
kept_after_undo "$velp to an ALE" [list eco move_to_ale $velp GID:$site]
check "$velp in the ALE" {[loc_of $velp] == $site}

# ---- bypass removal ----
kept_after_undo "remove_bypass_ff nr" {eco remove_bypass_ff nr}
check "nr gone" {[loc_of nr] eq "" && [source_of il DATAA] eq [lindex $back 0]}
# The retiming made b2~rtm_fwd with open enable and clear inputs, so it is
# no plain bypass register and stays; cr goes.
kept_after_undo "remove_all_bypass_ff 2" {eco remove_all_bypass_ff 2}
check "cr gone, b2~rtm_fwd kept" {[loc_of cr] eq "" && [loc_of b2~rtm_fwd] ne ""}
check "cr's driver joined to its new registers" {
    [source_of [lindex $fwd_cr 0] D] eq "pc" && [source_of [lindex $fwd_cr 1] D] eq "pc"}
# A register fed by the LUT of its own ALE: the first register whose
# inputs are its data and clock only that the internal removal takes.
eco debug_dump internal
set text [read_text internal.netlist]
set inside ""
foreach {-> reg gid} [regexp -all -inline {\n\d+ FF (\S+) loc=(\d+)/\d+\n  D\[0\] <- \S+\n  CLK\[0\] <- \S+\n  Q\[0\] -> \d+ fanouts\n} $text] {
    if {$gid >= 2147483648} continue
    set depth [eco checkpoint]
    if {[eco remove_internal_bypass_ff $reg] eq "1"} {
        check "undo of the trial" {[eco undo $depth] eq "1"}
        set inside $reg
        break
    }
    check "refusal of $reg changed nothing" {[same_dump refused internal]}
}
check "a register fed inside its ALE" {$inside ne ""}
set locs [locs_now]
kept_after_undo "remove_internal_bypass_ff $inside" [list eco remove_internal_bypass_ff $inside]
check "$inside gone" {[loc_of $inside] eq ""}

# ---- clock pulses ----
set locs [locs_now]
kept_after_undo "insert_clk_pulse" {eco insert_clk_pulse clk2~input}
set pulses [new_nodes $locs]
check "clock-pulse atoms" {[llength $pulses] > 0}
eco debug_dump pulsed
set clocked {}
foreach row [connections pulsed.netlist] {
    lassign $row node port src
    if {$port eq "CLK" && $src in $pulses} { lappend clocked $node }
}
check "registers clocked through them" {[llength $clocked] > 0}
foreach atom $pulses {
    check "$atom placed at its block" {[loc_of $atom] ni {"" -}}
}

# ---- reroute, wire LUT, settings ----
kept_after_undo "reroute dl/DATAB" {eco reroute dl/DATAB}
check "dl/DATAB still from ar" {[source_of dl DATAB] eq "ar"}
kept_after_undo "add_wirelut" {eco add_wirelut m/DATAD road_wl search_chip}
check "wire LUT in front of m/DATAD" {[source_of m DATAD] eq "road_wl" && [loc_of road_wl] ni {"" -}}
kept_after_undo "remove_wirelut" {eco remove_wirelut road_wl}
check "m/DATAD from the pin again" {[source_of m DATAD] eq "c~input" && [loc_of road_wl] eq ""}
kept_after_undo "set_powers_up" {eco set_powers_up ar 1}
kept_after_undo "taint" {eco taint dl}

# ---- reduce: every node kept but the output cez's cone ----
set cone {cez cez~output ce_use ce_reg}
set keep [lsearch -all -inline -exact -not [dict keys [locs_now]] cez]
foreach name [lrange $cone 1 end] { set keep [lsearch -all -inline -exact -not $keep $name] }
kept_after_undo "reduce" [list eco reduce [join $keep ,]]
set locs [locs_now]
foreach name $cone { check "$name removed" {![dict exists $locs $name]} }
foreach name $keep { check "$name kept" {[dict exists $locs $name]} }

# ---- legalize, commit, load again ----
check "legalize" {[eco legalize] eq "1"}
set kept [locs_now]
check "commit" {[catch {eco commit_design} msg] == 0}
set params_after [list [committed_params ar] [committed_params dl]]
check "power-up committed" {[lindex $params_after 0] ne [lindex $params_before 0]}
check "taint committed" {[lindex $params_after 1] ne [lindex $params_before 1]}
delete_fitter_netlist
check "load the committed design" {[catch {eco load_design} msg] == 0}
check "every kept edit in the snapshot" {[lsort -stride 2 [locs_now]] eq [lsort -stride 2 $kept]}
eco debug_dump reloaded
set through 0
foreach row [connections reloaded.netlist] {
    lassign $row node port src
    if {$port eq "CLK" && $src in $pulses} { incr through }
}
check "registers clocked through the pulse atoms" {$through > 0}
delete_fitter_netlist
cd ..
project_close
check "independent check of the commit" {[catch {exec $korvane_fit --check-only $dir} msg] == 0}
file delete -force $dir
puts "eco_advanced_road: ok"
