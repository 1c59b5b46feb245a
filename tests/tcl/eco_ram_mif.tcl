# The memory-initialisation update and the shared RAM ports in the suite's
# shell, on a fitted copy of examples/ram_mif: update_mif_files takes
# src/rom.mif into both RAM slices, stamps and digests it (kept in
# db/ram_mif/source_files.json), and eco undo takes that back; a
# make_connection on the slices' shared clock input of rom_lo reaches
# rom_hi and is taken back by undo; kept, it shows in the change report as
# an "Auto RAM ECO" row. Then a broken MIF: it is left out with a debug
# line. Each update is preceded by a "---- <what>" line, so the test's
# expression can check the messages that follow it.
# Usage: eco_ram_mif.tcl <korvane_fit>
source [file join [file dirname [info script]] testlib.tcl]
source [file join [file dirname [info script]] eco_lib.tcl]
set korvane_fit [lindex $argv 0]

set example [file normalize [file join [file dirname [info script]] .. .. examples ram_mif]]
set tmp [expr {[info exists ::env(TMPDIR)] ? $::env(TMPDIR) : "/tmp"}]
set dir [file join $tmp korvane_eco_ram_mif_[pid]]
file delete -force $dir
file mkdir $dir
foreach file {ram_mif.kproj ram_mif.kqsf ram_mif.sdc src} { file copy [file join $example $file] $dir }

check "fit" {[catch {exec $korvane_fit $dir} msg] == 0}
project_open $dir
cd $dir
check "load eco" {[catch {load_package eco} msg] == 0}
check "load design" {[catch {eco load_design} msg] == 0}

# The kept stamp and digest of a source file, {} while it has none.
proc kept {name} {
    set store db/ram_mif/source_files.json
    if {![file exists $store]} { return {} }
    set text [read_text $store]
    if {![regexp "\"name\":\"[string map {. \\.} $name]\",\"stamp\":(\\d+),\"digest\":\"(\[0-9a-f\]*)\"" \
              $text -> stamp digest]} {
        return {}
    }
    return [list $stamp $digest]
}
proc slice {prefix name} {
    set lines [split [read_text $prefix.netlist] \n]
    set at [lsearch -regexp $lines "^\\d+ RAM $name "]
    return [lrange $lines $at [expr {$at + 4}]]
}
set md5 [lindex [exec md5sum src/rom.mif] 0]

set depth [eco checkpoint]
puts "---- update"
check "update_mif_files" {[catch {update_mif_files} msg] == 0}
check "rom.mif stamped and digested" {[lindex [kept src/rom.mif] 0] > 0 && [lindex [kept src/rom.mif] 1] eq $md5}
check "table.hex left alone" {[kept src/table.hex] eq {}}
check "undo the update" {[eco undo $depth] eq "1"}
check "stamp and digest taken back" {[kept src/rom.mif] eq {}}
puts "---- update again"
check "update_mif_files again" {[catch {update_mif_files} msg] == 0}
check "kept" {[lindex [kept src/rom.mif] 1] eq $md5}

eco debug_dump before_connect
set depth [eco checkpoint]
check "make_connection on the shared clock" {
    [catch {make_connection -from addr~input -to rom_lo -port RAM_SHARED_39} msg] == 0}
eco debug_dump connected
foreach name {rom_lo rom_hi} {
    check "$name takes addr" {[lsearch -exact [slice connected $name] "  RAM_SHARED_39\[0\] <- addr~input.O\[0\]"] >= 0}
}
check "undo the connection" {[eco undo $depth] eq "1"}
eco debug_dump undone
foreach name {rom_lo rom_hi} {
    check "$name as before" {[slice undone $name] eq [slice before_connect $name]}
}
check "make_connection kept" {[catch {make_connection -from addr~input -to rom_lo -port RAM_SHARED_39} msg] == 0}
file delete {*}[glob -nocomplain output_files/*.eco.rpt]
check "commit" {[catch {eco commit_design include_fit_rpt} msg] == 0}
set rpt [read_text [glob output_files/*.fit.eco.rpt]]
check "auto row for rom_hi" {[llength [lsearch -all -regexp [rows_with $rpt rom_hi] {Auto RAM ECO}]] == 1}
check "own row for rom_lo" {[llength [lsearch -all -regexp [rows_with $rpt rom_lo] {; ECO +;}]] == 1}
set committed [read_text [glob db/ram_mif/final/*.netlist.json]]
check "contents committed" {[string first {"words":["0x0","0x1","0x4","0x9","0x10",} $committed] >= 0}

# A broken MIF in place of the table: left out, the others still go.
check "reload" {[catch {eco load_design} msg] == 0}
set f [open src/rom.mif w]
puts $f "WIDTH = 8;\nDEPTH = 2;\nCONTENT BEGIN\n  0 : 100;\nEND;"
close $f
puts "---- broken"
check "update_mif_files with a broken file" {[catch {update_mif_files} msg] == 0}
check "unload" {[catch {eco unload_design} msg] == 0}
delete_fitter_netlist
project_close
cd $tmp
file delete -force $dir
puts "eco_ram_mif: ok"
